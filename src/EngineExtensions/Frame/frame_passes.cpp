/*
 * Runs the deferred frame of a level: geometry is drawn into a set of shared targets, lit,
 * composed into one scene picture, then fogged, outlined, bloomed, focused and anti-aliased on its
 * way to the screen. RenderLevelFrame fixes the order, and each pass finds its inputs through
 * g_pFrameTargets and does nothing while that pointer is null. Set-up has to come before the first
 * frame, because it takes the targets and hands their bitmaps to the bloom and the selection
 * outline. The specular-light target is used three times in a frame: as light, as a copy of the
 * scene and as scratch space for the post passes.
 */
#include "EngineExtensions/Frame/frame_passes.h"

#include <cstdio>

#include "EngineExtensions/AntiAliasing/morphological_aa.h"
#include "EngineExtensions/Bloom/bloom.h"
#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/DepthOfField/depth_of_field.h"
#include "EngineExtensions/Frame/composition.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/pending_techniques.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "EngineExtensions/ZPass/zpass_shaders.h"
#include "input/keyboard.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_types.h"
#include "render/raster/debug_overlay.h"
#include "render/raster/rasterizer.h"

using namespace SarvelEngine;

SFrameTargets* g_pFrameTargets = nullptr;
SVolumeFogMap* g_pVolumeFogMap = nullptr;

namespace
{
constexpr int32_t kFrameFormat = 2;
constexpr int32_t kMaskSize = 512;

// Order in which the seven targets take the pooled targets.
constexpr int32_t kTakeOrder[e_FrameTarget_Count] = {0, 1, 2, 3, 6, 4, 5};

// Bitmap handles that the getters further down hand out, -1 meaning none. The getters load them
// relaxed, so a reader gets a whole handle but no ordering with any other data.
std::atomic<int32_t> s_nSceneColor{-1};
std::atomic<int32_t> s_nPostSource{-1};
std::atomic<int32_t> s_nDepthSource{-1};
std::atomic<int32_t> s_nSceneCopy{-1};
SPooledRenderTarget* s_pMaskTarget = nullptr;
// Raised at the end of the geometry pass and lowered by the first DrawLateGeometry after it, which
// is what limits list 5 to one draw per frame.
bool s_bLateGeometryPending = false;

std::atomic<bool> s_bDebugViewOn{false};
std::atomic<bool> s_bDepthOfFieldOn{true};
std::atomic<bool> s_bBloomOn{true};
std::atomic<int32_t> s_nDebugView{0};

PFN_LightPass s_pfnLightPass = &RunStandInLightPass;
float s_fStandInLight = 0.5f;
PFN_ExtraGeometry s_pfnExtraGeometry = nullptr;
PFN_FrameViewport s_pfnViewport = nullptr;
PFN_FramePassTrace s_pfnTrace = nullptr;

// Must hold kDebugViewCount entries: a shorter list would still compile and leave null pointers at
// the end, which would then go to a %s.
const char* const kDebugLabels[kDebugViewCount] = {"Couleurs", "Normales", "Z Buffer", "Infos specular", "Diffuse",
                                                   "Specular", "Selection map", "MLAA1", "MLAA2", "Original",
                                                   "AA-ed", "Dummy", "Dummy"};

} // namespace

// Picks the first source that exists: the installed function, then the rasterizer's viewport 0
// with its transforms, then the whole back buffer without transforms.
void ApplyFrameViewport()
{
    if (s_pfnViewport != nullptr)
        s_pfnViewport();
    else if (g_pVantorRasterizer != nullptr)
    {
        g_pVantorRasterizer->SetViewport(0);
        g_pVantorRasterizer->ApplyViewTransforms(0);
    }
    else
        SetEngineViewport(0, 0, GetBackBufferWidth(), GetBackBufferHeight());
}

namespace
{

// A missing target resolves to -1, which makes this the same call as Unbind. The callers check
// g_pFrameTargets first.
void BindTarget(int32_t p_nTarget, uint32_t p_nIndex)
{
    SetBitmapRenderTarget(g_pFrameTargets->Bitmap(p_nTarget), p_nIndex, 0, -1);
}

void Unbind(uint32_t p_nIndex)
{
    SetBitmapRenderTarget(-1, p_nIndex, 0, -1);
}

// p_nListMask has one bit per indexed list, so list 4 is 1u << 4 = 16. The plain layers pass 0.
void Draw(uint32_t p_nLayers, uint32_t p_nListMask, int32_t p_nMode)
{
    if (g_pDrawList != nullptr)
        g_pDrawList->Draw(p_nLayers, p_nListMask, p_nMode);
}

// The screen-quad chain of the composition.
int32_t ComposeChain(STechniqueContext* p_pContext)
{
    static const PFN_Technique kChain[] = {&DeferredShaderTechnique, &DefaultNoDiffuseTechnique, &ZPassTechnique,
                                           &ShadowTechnique};
    // The count is written by hand and must match the length of kChain.
    return RunTechniqueChain(p_pContext, kChain, 4);
}

// The technique learns its inputs and its output only from the handles in the item, so the caller
// fills the item before the call.
void RunQuad(PFN_Technique p_pfnTechnique, STechniqueItem& p_Item)
{
    STechniqueContext Context;
    Context.m_pInstance = &p_Item;
    Context.m_nPass = 0;
    Context.m_nPart = 0;
    p_pfnTechnique(&Context);
    // The quad is drawn whatever the chain answered: a failed chain leaves
    // the states of the last technique that ran.
    DrawScreenQuad(true);
}

// The overlay receives the addresses of F's own members, so they are valid only as long as F
// lives. The depth of field values take effect on the next frame, since the post pass copies them
// out of F each time it runs.
void RegisterTuning(SFrameTargets& F)
{
    g_DebugOverlay.AddFloatVariable(&F.m_fLuminosity, "Luminosity x1", 1.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fLuminosity, "Luminosity x10", 10.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fContrast, "Contrast x1", 1.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fContrast, "Contrast x10", 10.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fSaturation, "Saturation", 0.05f);
    g_DebugOverlay.AddFloatVariable(&F.m_fDofFocusDistance, "DOF Focus Dist", 50.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fDofFocusRange, "DOF Focus Range", 50.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fDofFarToMax, "DOF Far Dist to Max DOF X 10Meters", 1000.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fDofFarToMax, "DOF Far Dist to Max DOF", 50.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fDofNearToMax, "DOF Near Dist to Max DOF", 25.0f);
    g_DebugOverlay.AddFloatVariable(&F.m_fFarAlwaysVisible, "% of FAR always Visible", 0.05f);
    g_DebugOverlay.AddFloatVariable(&F.m_fNearAlwaysVisible, "% of NEAR always Visible", 0.05f);
}
} // namespace

SFrameTargets::SFrameTargets()
{
    m_Selection.Clear();
    g_pFrameTargets = this;
}

// Clears the global only while it still names this object, so a newer instance that has already
// published itself stays published.
SFrameTargets::~SFrameTargets()
{
    if (g_pFrameTargets == this)
        g_pFrameTargets = nullptr;
}

// Turns a bad index and a target that was never taken into the same -1, so passes can bind or
// sample the result without checks of their own.
int32_t SFrameTargets::Bitmap(int32_t p_nTarget) const
{
    if (p_nTarget < 0 || p_nTarget >= e_FrameTarget_Count || m_apTargets[p_nTarget] == nullptr)
        return -1;
    return m_apTargets[p_nTarget]->m_nBitmap;
}

namespace
{
// Kept apart from SFrameTargets and copied into it only at set-up. A change during a level
// therefore cannot make ComposeFrame ask for occlusion when no occlusion object was made.
bool s_bAmbientOcclusionSetting = false;
} // namespace

void SetAmbientOcclusionEnabled(bool p_bOn)
{
    s_bAmbientOcclusionSetting = p_bOn;
}

bool IsAmbientOcclusionEnabled()
{
    return s_bAmbientOcclusionSetting;
}

// Needs a constructed SFrameTargets and the pool, and does nothing without either. The seven
// targets are taken first because the bloom and the selection set-up below store their bitmap
// handles.
void SetupFrameTargets(bool p_bDebugTuning)
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr || g_pRenderTargetPool == nullptr)
        return;
    F->m_bAmbientOcclusion = s_bAmbientOcclusionSetting;
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    SRenderTargetRequest Request;
    Request.m_nWidth = w;
    Request.m_nHeight = h;
    Request.m_nFormat = kFrameFormat;
    Request.m_bRenderTarget = true;
    for (int32_t nTarget : kTakeOrder)
    {
        // The pointer that is kept comes from the search by size and format, not from the add.
        // Each index has to occur once in kTakeOrder, or one slot would be overwritten and another
        // left null.
        g_pRenderTargetPool->AddPooledRenderTarget(Request);
        F->m_apTargets[nTarget] = g_pRenderTargetPool->FindFreeRenderTarget(w, h, kFrameFormat);
    }
    SetupBloomTargets();
    g_BloomTargets.m_nSource = F->Bitmap(e_FrameTarget_SceneColor);
    s_nPostSource = F->Bitmap(e_FrameTarget_SceneColor);
    F->m_Selection.CreateTargets();
    F->m_Selection.m_nDepthTexture = F->Bitmap(e_FrameTarget_Depth);
    if (p_bDebugTuning)
        RegisterTuning(*F);
    CreateBlurTargets();
    ReservePostTargets();
    // The new object is not stored here: it is reached, and later deleted, through
    // g_pAmbientOcclusion.
    if (F->m_bAmbientOcclusion)
        new SAmbientOcclusion();
    // Made whatever the switch says, so that turning it on in a level needs
    // no new targets on the drawing thread.
    delete g_pMorphologicalAA;
    (new SMorphologicalAA())->Setup(w, h);
    // The old object goes before the new one is built, so a second set-up with another back-buffer
    // size does not keep targets of the old size.
    delete g_pDepthOfField;
    (new SDepthOfField(w, h))->CreateTargets(w, h);
}

void ReleaseFrameTargets()
{
    SFrameTargets* F = g_pFrameTargets;
    // Cleared before anything is released, so that a pass called from here on returns at its null
    // check. F keeps the object reachable for the last step.
    g_pFrameTargets = nullptr;
    s_nPostSource = -1;
    s_nSceneColor = -1;
    s_nDepthSource = -1;
    s_nSceneCopy = -1;
    ReleasePooledRenderTarget(s_pMaskTarget);
    s_pMaskTarget = nullptr;
    ReleaseMaskDepthTarget();
    delete g_pAmbientOcclusion;
    delete g_pDepthOfField;
    delete g_pMorphologicalAA;
    ReleaseBloomTargets();
    s_bLateGeometryPending = false;
    // Only the selection is cleared. The object itself still belongs to its owner, and its
    // destructor will find that the global no longer names it.
    if (F != nullptr)
        F->m_Selection.Clear();
}

// Fills the albedo, normals, packed depth and specular information, then runs the selection and
// light passes and draws the mask. ComposeFrame relies on all the light being in place when this
// returns.
void RenderGeometryPass()
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr)
        return;
    TraceFramePass("geometry");
    s_nSceneColor = F->Bitmap(e_FrameTarget_SceneColor);
    F->m_bInGeometryPass = true;
    // The packed depth is cleared alone because it starts at 1 while the other three targets start
    // at 0, and one clear call carries a single colour.
    BindTarget(e_FrameTarget_Depth, 0);
    ApplyFrameViewport();
    ClearRenderTarget(1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0);
    BindTarget(e_FrameTarget_Color, 0);
    BindTarget(e_FrameTarget_Normals, 1);
    Unbind(2);
    BindTarget(e_FrameTarget_SpecularInfo, 2);
    ApplyFrameViewport();
    ClearRenderTarget(7, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
    // Bound only after the second clear, which would otherwise overwrite the ones just written
    // with zeros.
    BindTarget(e_FrameTarget_Depth, 3);

    // From here to the extra geometry, draws can write all four targets. GetDrawListPlacement
    // sends transparency types 0 and 5 to the first layer, type 7 to list 4 and type 1 to
    // e_DrawLayer_2.
    Draw(e_DrawLayer_1, 0, 2);
    Draw(e_DrawLayer_Indexed, 1u << 4, 2);
    Draw(e_DrawLayer_Indexed, 1u << 1, 0);
    Draw(e_DrawLayer_2, 0, 0);
    if (s_pfnExtraGeometry != nullptr)
        s_pfnExtraGeometry();

    // With only the albedo left bound, list 2 (transparency type 6) can change the surface colour
    // but not the normals, depth or specular information beneath it.
    Unbind(1);
    Unbind(2);
    Unbind(3);
    Draw(e_DrawLayer_Indexed, 1u << 2, 0);
    RestoreBackBuffer();
    // List 24 (transparency type 201) goes to the back buffer instead of the geometry buffer,
    // hence the restore just before it.
    Draw(e_DrawLayer_Indexed, 1u << 24, 0);

    TraceFramePass("selection");
    F->m_Selection.Render();
    TraceFramePass("lights");
    // The pass has to write both light targets every frame: the specular one still holds a picture
    // of the previous frame's scene, left there by ComposeFrame or the post pass.
    if (s_pfnLightPass != nullptr)
        s_pfnLightPass();

    // The light pass is a replaceable callback, so whatever it left at the upper indices is
    // unbound before the smaller mask target goes to index 0.
    Unbind(1);
    Unbind(2);
    Unbind(3);
    // Taken on the first frame that finds a free one and then kept until ReleaseFrameTargets.
    // While there is none, the mask is skipped and the search is repeated next frame.
    if (s_pMaskTarget == nullptr && g_pRenderTargetPool != nullptr)
        s_pMaskTarget = g_pRenderTargetPool->FindFreeRenderTarget(kMaskSize, kMaskSize, kFrameFormat);
    if (s_pMaskTarget != nullptr)
    {
        TraceFramePass("mask");
        SetBitmapRenderTarget(s_pMaskTarget->m_nBitmap, 0, 0, -1);
        SPooledRenderTarget* pDepth = GetMaskDepthTarget();
        SetBitmapDepthStencil(pDepth != nullptr ? pDepth->m_nBitmap : -1);
        SetEngineViewport(0, 0, kMaskSize, kMaskSize);
        ClearRenderTarget(3, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
        // Without depth writes the items of list 23 cannot hide one another, whatever order they
        // are drawn in.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_DepthWrite);
        Draw(e_DrawLayer_Indexed, 1u << 23, 0);
        // The 512 x 512 depth buffer belongs to the mask alone and must not stay bound for the
        // full-size passes that follow.
        SetBitmapDepthStencil(-1);
    }
    F->m_bInGeometryPass = false;
    s_bLateGeometryPending = true;
}

void DrawLateGeometry()
{
    if (!s_bLateGeometryPending || g_pFrameTargets == nullptr)
        return;
    // Lowered before drawing, so a second call in the same frame returns at once.
    s_bLateGeometryPending = false;
    TraceFramePass("late geometry");
    PushRenderState();
    BindTarget(e_FrameTarget_Color, 0);
    BindTarget(e_FrameTarget_Normals, 1);
    BindTarget(e_FrameTarget_SpecularInfo, 2);
    // Index 3 stays empty, so list 5 (transparency type 8) adds colour, normals and specular
    // information but leaves the packed depth as the geometry pass wrote it.
    Unbind(3);
    ApplyFrameViewport();
    Draw(e_DrawLayer_Indexed, 1u << 5, 0);
    PopRenderState();
}

// Combines albedo and light into the scene colour, applies the occlusion, adds list 27, takes a
// copy and finally draws list 3 on top.
void ComposeFrame()
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr)
        return;
    TraceFramePass("compose");
    PushRenderState();
    STechniqueItem& Q = F->m_QuadItem;
    // The quad item is shared by several passes, so old handles are dropped before each use.
    // Otherwise an input set for one quad would still be there for the next.
    Q.ClearValues();
    Q.SetGameHandle(e_GameSemantic_PassInput0, F->Bitmap(e_FrameTarget_Color));
    Q.SetGameHandle(e_GameSemantic_PassInput1, F->Bitmap(e_FrameTarget_DiffuseLight));
    Q.SetGameHandle(e_GameSemantic_PassInput2, F->Bitmap(e_FrameTarget_SpecularLight));
    Q.SetGameHandle(e_GameSemantic_PassInput3, F->Bitmap(e_FrameTarget_SpecularInfo));
    Q.SetGameHandle(e_GameSemantic_PassOutput, F->Bitmap(e_FrameTarget_SceneColor));
    RunQuad(&ComposeChain, Q);
    if (F->m_bAmbientOcclusion && F->m_apTargets[e_FrameTarget_SceneColor] != nullptr)
    {
        TraceFramePass("ambient occlusion");
        ApplySSAO(F->m_apTargets[e_FrameTarget_SceneColor]);
    }
    SetCullMode(Gpu::e_Cull_None);
    SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_DepthWrite);
    Draw(e_DrawLayer_Indexed, 1u << 27, 1);
    SetBlendMode(0, false);
    if (Gpu::CDevice* pDevice = GetEngineDevice())
        pDevice->SetRenderState(Gpu::e_RS_CullMode, Gpu::e_Cull_CW);
    SetCullMode(Gpu::e_Cull_None);

    Q.ClearValues();
    Q.SetGameHandle(e_GameSemantic_PassInput0, F->Bitmap(e_FrameTarget_SceneColor));
    // The composition above has already consumed the specular light, so its target is free to hold
    // the scene copy.
    Q.SetGameHandle(e_GameSemantic_PassOutput, F->Bitmap(e_FrameTarget_SpecularLight));
    RunQuad(&CopyShaderTechnique, Q);
    s_nDepthSource = F->Bitmap(e_FrameTarget_Depth);
    s_nSceneCopy = F->Bitmap(e_FrameTarget_SpecularLight);

    // List 3 (transparency type 200) is drawn after the copy was taken, so a reader of
    // GetSceneCopyBitmap sees the scene without these items.
    BindTarget(e_FrameTarget_SceneColor, 0);
    Draw(e_DrawLayer_Indexed, 1u << 3, 0);
    PopRenderState();
}

// Takes one of three routes: back into the scene colour, straight to another destination, or
// through the free target when anti-aliasing is on. If the depth of field is off, not ready or
// fails, the unblurred scene still arrives.
void RenderDepthOfFieldAndAntiAliasing(int32_t p_nDestination)
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr)
        return;
    TraceFramePass("post");
    const int32_t nScene = F->Bitmap(e_FrameTarget_SceneColor);
    // The same target that ComposeFrame published as the scene copy. Once a route below writes to
    // it, that copy is gone for the rest of the frame.
    const int32_t nFree = F->Bitmap(e_FrameTarget_SpecularLight);
    const int32_t nDepth = F->Bitmap(e_FrameTarget_Depth);
    SDepthOfField* pDof = g_pDepthOfField;
    // Both switches are read once here, so a change from another thread in the middle of the pass
    // cannot mix two routes.
    const bool bDof = IsDepthOfFieldEnabled() && pDof != nullptr && pDof->IsReady();
    SMorphologicalAA* pAntiAliasing = IsAntiAliasingEnabled() ? g_pMorphologicalAA : nullptr;
    if (bDof)
    {
        pDof->m_fFocusDistance = F->m_fDofFocusDistance;
        pDof->m_fFocusRange = F->m_fDofFocusRange;
        pDof->m_fNearToMax = F->m_fDofNearToMax;
        pDof->m_fFarToMax = F->m_fDofFarToMax;
        pDof->m_fNearAlwaysVisible = F->m_fNearAlwaysVisible;
        pDof->m_fFarAlwaysVisible = F->m_fFarAlwaysVisible;
        TraceFramePass("depth of field");
    }
    STechniqueItem& Q = F->m_QuadItem;
    // Sets blending and culling on every call, because a depth of field Apply may have run since
    // the states were last set.
    auto Copy = [&](int32_t p_nFrom, int32_t p_nTo) {
        SetBlendMode(0, false);
        SetCullMode(Gpu::e_Cull_None);
        Q.ClearValues();
        Q.SetGameHandle(e_GameSemantic_PassInput0, p_nFrom);
        Q.SetGameHandle(e_GameSemantic_PassOutput, p_nTo);
        RunQuad(&CopyShaderTechnique, Q);
    };
    if (pAntiAliasing == nullptr)
    {
        // A missing scene target also reads as -1, the code for the back buffer. The first test
        // keeps that case from being taken for a copy onto itself.
        if (p_nDestination != -1 && p_nDestination == nScene)
        {
            // The depth of field never writes the picture it samples: into
            // the free full-size target, then back into the scene colour.
            if (bDof && pDof->Apply(nFree, nScene, nDepth))
                Copy(nFree, nScene);
            // Nothing is left to do when the depth of field did not run: the scene already is its
            // own destination.
            return;
        }
        // Without a ready depth of field the scene still reaches its
        // destination, as a plain copy.
        if (!bDof || !pDof->Apply(p_nDestination, nScene, nDepth))
            Copy(nScene, p_nDestination);
        return;
    }
    // Anti-aliasing reads the free target: the depth of field's result, or
    // the scene itself when there is none.
    if (!bDof || !pDof->Apply(nFree, nScene, nDepth))
        Copy(nScene, nFree);
    // The destination holds the complete picture before the anti-aliasing works on it with nFree
    // as its source. With the back buffer as destination, the path is scene to nFree, nFree to the
    // back buffer, then the anti-aliasing over it.
    Copy(nFree, p_nDestination);
    TraceFramePass("anti-aliasing");
    PushRenderState();
    pAntiAliasing->Apply(p_nDestination, nFree);
    PopRenderState();
}

void SetDepthOfFieldEnabled(bool p_bOn)
{
    s_bDepthOfFieldOn.store(p_bOn);
}

bool IsDepthOfFieldEnabled()
{
    return s_bDepthOfFieldOn.load();
}

void SetBloomEnabled(bool p_bOn)
{
    s_bBloomOn.store(p_bOn);
}

bool IsBloomEnabled()
{
    return s_bBloomOn.load();
}

int32_t GetDebugViewSource(int32_t p_nIndex)
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr)
        return -1;
    auto BitmapOf = [](const SPooledRenderTarget* p) { return p != nullptr ? p->m_nBitmap : -1; };
    // While occlusion is on and has a target, view 0 shows that target, and the albedo cannot be
    // viewed.
    if (p_nIndex == 0)
        return F->m_bAmbientOcclusion && g_pAmbientOcclusion != nullptr && g_pAmbientOcclusion->m_pTarget != nullptr
                   ? g_pAmbientOcclusion->m_pTarget->m_nBitmap
                   : F->Bitmap(e_FrameTarget_Color);
    // These view numbers are used directly as EFrameTarget values, so reordering that enum would
    // change what the views show.
    if (p_nIndex >= 1 && p_nIndex <= 5)
        return F->Bitmap(p_nIndex);
    if (p_nIndex >= 6 && p_nIndex <= 8)
    {
        // The sun's shadow record (sun slot 0): its three cascade targets.
        LightsManager* M = g_pLightsManager;
        // Views 6, 7 and 8 become cascades 0, 1 and 2. Without a lights manager or a shadow record
        // for the sun the answer is -1.
        const SShadowLight* pRecord = M != nullptr ? M->GetShadowLight(M->m_anSunLight[0]) : nullptr;
        return pRecord != nullptr ? BitmapOf(pRecord->m_apColorTargets[p_nIndex - 6]) : -1;
    }
    // The anti-aliasing's edge and blend targets; it has no third or fourth.
    if ((p_nIndex == 9 || p_nIndex == 10) && g_pMorphologicalAA != nullptr)
        return BitmapOf(p_nIndex == 9 ? g_pMorphologicalAA->m_pEdgeTarget : g_pMorphologicalAA->m_pBlendTarget);
    return -1;
}

void DrawDebugView()
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr || !s_bDebugViewOn.load(std::memory_order_relaxed))
        return;
    // A view whose target does not exist (no shadow maps, no anti-aliasing,
    // the two spare slots) draws nothing.
    const int32_t nSource = GetDebugViewSource(s_nDebugView.load(std::memory_order_relaxed));
    if (nSource < 0)
        return;
    TraceFramePass("debug view");
    static STechniqueItem s_Item;
    PushRenderState();
    SetBlendMode(0, false);
    s_Item.ClearValues();
    s_Item.SetGameHandle(e_GameSemantic_PassInput0, nSource);
    // -1 sends the copy to the back buffer, over the finished scene.
    s_Item.SetGameHandle(e_GameSemantic_PassOutput, -1);
    RunQuad(&CopyShaderTechnique, s_Item);
    PopRenderState();
}

void DrawSelectionOutline()
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr || !HasSelectionThisFrame())
        return;
    const SSelectionOutline& S = F->m_Selection;
    // The outline needs both the sharp mask and its blurred version, so it is skipped if either
    // target is missing.
    if (S.m_pMask == nullptr || S.m_pBlurred == nullptr)
        return;
    TraceFramePass("selection outline");
    PushRenderState();
    STechniqueItem& Q = F->m_QuadItem;
    Q.ClearValues();
    Q.SetGameHandle(e_GameSemantic_PassInput0, S.m_pBlurred->m_nBitmap);
    Q.SetGameHandle(e_GameSemantic_PassInput1, S.m_pMask->m_nBitmap);
    Q.SetGameHandle(e_GameSemantic_PassOutput, F->Bitmap(e_FrameTarget_SceneColor));
    // Unlike the frame's own quads, a failed outline draws nothing.
    STechniqueContext Context;
    Context.m_pInstance = &Q;
    if (SelectionOutlineTechnique(&Context) == e_Technique_Draw)
        DrawScreenQuad(true);
    PopRenderState();
}

void RenderLevelFrame(const SLevelFrameSteps& p_Steps)
{
    if (g_pFrameTargets == nullptr)
        return;
    SetCullMode(Gpu::e_Cull_CW);
    SetBlendMode(0, false);
    // The bloom adds its result onto the scene colour; its source was set to the same target in
    // SetupFrameTargets.
    g_BloomTargets.m_nDestination = g_pFrameTargets->Bitmap(e_FrameTarget_SceneColor);
    RenderGeometryPass();
    // The cache says counter-clockwise while the device culls clockwise: the
    // next technique that asks for clockwise culling writes it again.
    SetCullMode(Gpu::e_Cull_CCW);
    ApplyFrameViewport();
    if (Gpu::CDevice* pDevice = GetEngineDevice())
        pDevice->SetRenderState(Gpu::e_RS_CullMode, Gpu::e_Cull_CW);
    ComposeFrame();
    SetCullMode(Gpu::e_Cull_None);
    RenderFogPass();
    DrawSelectionOutline();
    // The bloom chain adds onto the scene colour once a frame, before the
    // depth of field takes its alpha.
    if (IsBloomEnabled())
    {
        TraceFramePass("bloom");
        RenderBloom();
    }
    // With screen-deform items the finished scene stays in the scene colour
    // (the transparent list draws into it) for the deform pass, which the
    // game's transparent step runs and which writes the screen.
    RenderDepthOfFieldAndAntiAliasing(HasScreenDeformItems() ? GetSceneColorBitmap() : -1);
    ForgetDeviceState();
    TraceFramePass("transparent");
    if (p_Steps.m_pfnTransparent != nullptr)
        p_Steps.m_pfnTransparent();
    // Runs after the transparent step, so the view covers the whole scene, and before the 2D step,
    // so the interface stays on top.
    DrawDebugView();
    TraceFramePass("2d");
    if (p_Steps.m_pfn2D != nullptr)
        p_Steps.m_pfn2D();
}

// Steps wrap in both directions over the 13 views: forward from 12 gives 0 and back from 0 gives
// 12. With both flags set the index ends where it began. The index moves even while the view is
// off.
void StepDebugView(bool p_bToggle, bool p_bForward, bool p_bBack)
{
    if (p_bToggle)
        s_bDebugViewOn.store(!s_bDebugViewOn.load());
    int32_t n = s_nDebugView.load();
    if (p_bForward)
        n = (n + 1) % kDebugViewCount;
    if (p_bBack)
        n = n - 1 < 0 ? kDebugViewCount - 1 : n - 1;
    s_nDebugView.store(n);
}

void PollDebugViewKeys()
{
    CKeyboardNexGen* pKeyboard = CKeyboardNexGen::GetInstanceCount() > 0 ? CKeyboardNexGen::GetInstance(0) : nullptr;
    if (pKeyboard == nullptr)
        return;
    const bool bToggle = pKeyboard->IsKeyPressed(kDebugViewToggleKey);
    const bool bForward = pKeyboard->IsKeyPressed(kDebugViewNextKey);
    const bool bBack = pKeyboard->IsKeyPressed(kDebugViewPreviousKey);
    // Leaves before the message below, which would otherwise be printed on every poll while the
    // view is on.
    if (!bToggle && !bForward && !bBack)
        return;
    StepDebugView(bToggle, bForward, bBack);
    if (IsDebugViewOn())
        g_DebugOverlay.AddMessage("Debug draw: %s", GetDebugViewLabel(GetDebugViewIndex()));
}

bool IsDebugViewOn()
{
    return s_bDebugViewOn.load(std::memory_order_relaxed);
}

int32_t GetDebugViewIndex()
{
    return s_nDebugView.load(std::memory_order_relaxed);
}

// An index out of range selects view 0 instead of the nearest valid one, so both -1 and 13 give 0.
void SetDebugView(bool p_bOn, int32_t p_nIndex)
{
    s_bDebugViewOn.store(p_bOn);
    s_nDebugView.store(p_nIndex >= 0 && p_nIndex < kDebugViewCount ? p_nIndex : 0);
}

const char* GetDebugViewLabel(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kDebugViewCount ? kDebugLabels[p_nIndex] : "";
}

int32_t GetSceneColorBitmap()
{
    return s_nSceneColor.load(std::memory_order_relaxed);
}

// Stays -1 until the first ComposeFrame of a level has run, as does the scene copy below.
int32_t GetDepthSourceBitmap()
{
    return s_nDepthSource.load(std::memory_order_relaxed);
}

int32_t GetSceneCopyBitmap()
{
    return s_nSceneCopy.load(std::memory_order_relaxed);
}

int32_t GetFrameMaskBitmap()
{
    return s_pMaskTarget != nullptr ? s_pMaskTarget->m_nBitmap : -1;
}

// Set once in SetupFrameTargets, so unlike the scene colour handle it is valid before the first
// frame.
int32_t GetPostProcessSourceBitmap()
{
    return s_nPostSource.load(std::memory_order_relaxed);
}

// Null is accepted and makes the geometry pass skip the lighting step.
void SetLightPass(PFN_LightPass p_pfnPass)
{
    s_pfnLightPass = p_pfnPass;
}

void SetStandInLightLevel(float p_fLevel)
{
    s_fStandInLight = p_fLevel;
}

// Lights the scene with two clears and no drawing: the specular light becomes 0 and the diffuse
// light the set level, 0.5 by default, in all three colours.
void RunStandInLightPass()
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr)
        return;
    PushRenderState();
    BindTarget(e_FrameTarget_SpecularLight, 0);
    Unbind(1);
    Unbind(2);
    Unbind(3);
    ClearRenderTarget(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
    BindTarget(e_FrameTarget_DiffuseLight, 0);
    const float f = s_fStandInLight;
    ClearRenderTarget(1, f, f, f, 1.0f, 1.0f, 0);
    PopRenderState();
}

void SetExtraGeometryDrawer(PFN_ExtraGeometry p_pfnDraw)
{
    s_pfnExtraGeometry = p_pfnDraw;
}

// Null returns to the default choice in ApplyFrameViewport.
void SetFrameViewportFunction(PFN_FrameViewport p_pfnViewport)
{
    s_pfnViewport = p_pfnViewport;
}

void GetDrawListPlacement(int32_t p_nTransparencyType, int32_t* p_pLayer, int32_t* p_pList)
{
    *p_pList = 0;
    // The list number chosen here is the bit a pass tests for: type 8 gets list 5, which
    // DrawLateGeometry draws with 1u << 5. A new number needs a pass that draws it. For an
    // unlisted type the list is still set to 0, while the caller's layer value is left alone.
    switch (p_nTransparencyType)
    {
    case 0: case 5: *p_pLayer = int32_t(e_DrawLayer_1); return;
    case 1: *p_pLayer = int32_t(e_DrawLayer_2); return;
    case 2: *p_pLayer = int32_t(e_DrawLayer_4); return;
    case 6: *p_pLayer = int32_t(e_DrawLayer_Indexed); *p_pList = 2; return;
    case 7: *p_pLayer = int32_t(e_DrawLayer_Indexed); *p_pList = 4; return;
    case 8: *p_pLayer = int32_t(e_DrawLayer_Indexed); *p_pList = 5; return;
    case 10: case 11: case 20: *p_pLayer = int32_t(e_DrawLayer_Indexed); *p_pList = 7; return;
    case 200: *p_pLayer = int32_t(e_DrawLayer_Indexed); *p_pList = 3; return;
    case 201: *p_pLayer = int32_t(e_DrawLayer_Indexed); *p_pList = 24; return;
    case 150: *p_pLayer = -1; *p_pList = -1; return;
    default: return;  // the layer stays as the engine gave it
    }
}

void SetFramePassTrace(PFN_FramePassTrace p_pfnTrace)
{
    s_pfnTrace = p_pfnTrace;
}

void TraceFramePass(const char* p_szPass)
{
    if (s_pfnTrace != nullptr)
        s_pfnTrace(p_szPass);
}

SVolumeFogMap::SVolumeFogMap()
{
    g_pVolumeFogMap = this;
}

SVolumeFogMap::~SVolumeFogMap()
{
    // The map owns its CPU copy, which must therefore come from new[] or be null.
    delete[] m_pCopy;
    ReleasePooledRenderTarget(m_pTarget);
    if (g_pVolumeFogMap == this)
        g_pVolumeFogMap = nullptr;
}

// Maps x and z linearly from the square around the centre to texels; y plays no part. With the
// defaults, position (0, y, 0) gives u = v = 128 and reads byte (128 + 256 * 128) * 4 + 2 =
// 131586. The edge at -4000 is inside (texel 0), the one at +4000 is outside (256) and returns 0.
int32_t SVolumeFogMap::SampleAt(const float p_afPosition[3]) const
{
    const float n = float(m_nSize);
    const float fu = n * ((p_afPosition[0] - m_afCentre[0]) / m_fHalfExtent * 0.5f + 0.5f);
    const float fv = n * ((p_afPosition[2] - m_afCentre[2]) / m_fHalfExtent * 0.5f + 0.5f);
    // Outside (or not a number) before the conversion, which would be undefined.
    if (!(fu >= 0.0f && fu < n && fv >= 0.0f && fv < n) || m_pCopy == nullptr)
        return 0;
    const int32_t u = int32_t(fu), v = int32_t(fv);
    return m_pCopy[(size_t(u) + size_t(m_nSize) * size_t(v)) * size_t(m_nBytesPerTexel) + 2];
}

// Target and texture are each guarded by their own check, so a repeated call makes only what is
// still absent. The sizes of 256 repeat the default of m_nSize, from which SampleAt computes its
// index.
void SetupVolumeFogMap()
{
    SVolumeFogMap* M = g_pVolumeFogMap;
    if (M == nullptr)
        return;
    if (g_pRenderTargetPool != nullptr && M->m_pTarget == nullptr)
    {
        SRenderTargetRequest Request;
        Request.m_nWidth = Request.m_nHeight = 256;
        Request.m_nFormat = kFrameFormat;
        Request.m_bReserved = true;
        Request.m_bRenderTarget = true;
        M->m_pTarget = g_pRenderTargetPool->AddPooledRenderTarget(Request);
    }
    if (M->m_nTexture < 0)
    {
        SBitmapDesc Desc;
        Desc.m_nHandle = CreateBitmap(nullptr);
        Desc.m_nFlags = e_BitmapFlag_Create;
        Desc.m_nFormat = e_BitmapFormat_A8R8G8B8;
        Desc.m_nWidth = 256;
        Desc.m_nHeight = 256;
        Desc.m_nLevels = 1;
        // m_nTexture is set only when both the handle and the resource exist; otherwise it keeps
        // its -1.
        if (Desc.m_nHandle >= 0 && CreateBitmapResource(&Desc))
            M->m_nTexture = CreateTexture(Desc.m_nHandle);
    }
}
