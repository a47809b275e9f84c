/*
 * Draws the selected items into a small mask, blurs it, and later blends an outline from both over
 * the scene. CreateTargets has to succeed before Render does anything, and m_nDepthTexture must be
 * set by then because Render hands it to the items as a semantic. During Render the material
 * override sends the items through MaterialChainSelection, where SelectionTechnique sets up each
 * draw and raises a flag. HasSelectionThisFrame reports that flag, which tells whether
 * SelectionOutlineTechnique has anything to show.
 */
#include "EngineExtensions/Frame/selection_outline.h"

#include <atomic>
#include <cstring>

#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "EngineExtensions/Framework/pending_techniques.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "EngineExtensions/ZPass/zpass_shaders.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexSelection("SelectionShader");
SVertexShaderSlot s_VertexSelectionSkin("SelectionSkinShader");
SPixelShaderSlot s_PixelSelection("SelectionShader");
SVertexShaderSlot s_VertexOutline("SelectionOutline");
SPixelShaderSlot s_PixelOutline("SelectionOutline");

// Written and read on the drawing thread; the colour is a setting that the
// main thread may change at any time (each component on its own).
std::atomic<bool> s_bSelectionDrawn{false};
std::atomic<float> s_afOutlineColour[4] = {{1.0f}, {0.85f}, {0.2f}, {1.0f}};
constexpr float kOutlineGain = 4.0f;

// Each call adds a request of its own before it searches, so the scratch and blurred targets,
// which share one size, put two requests into the pool.
SPooledRenderTarget* TakeTarget(int32_t p_nWidth, int32_t p_nHeight)
{
    SRenderTargetRequest Request;
    Request.m_nWidth = p_nWidth;
    Request.m_nHeight = p_nHeight;
    Request.m_nFormat = 2;
    Request.m_bRenderTarget = true;
    g_pRenderTargetPool->AddPooledRenderTarget(Request);
    return g_pRenderTargetPool->FindFreeRenderTarget(p_nWidth, p_nHeight, 2);
}
} // namespace

void GetSelectionMaskSize(int32_t p_nWidth, int32_t p_nHeight, int32_t* p_pMaskWidth, int32_t* p_pMaskHeight,
                          int32_t* p_pBlurWidth, int32_t* p_pBlurHeight)
{
    *p_pMaskWidth = int32_t(float(p_nWidth) * 0.05f);
    *p_pMaskHeight = int32_t(float(p_nHeight) * 0.05f);
    // The height alone picks the branch, and the casts cut off fractions. 1920 x 1080 gives a 96 x
    // 54 mask and a 9 x 5 blur; 640 x 480 gives a 32 x 24 mask and a 512 x 512 blur.
    if (p_nHeight >= 720)
    {
        *p_pBlurWidth = int32_t(float(*p_pMaskWidth) * 0.1f);
        *p_pBlurHeight = int32_t(float(*p_pMaskHeight) * 0.1f);
    }
    else
        *p_pBlurWidth = *p_pBlurHeight = 512;
}

void SSelectionOutline::CreateTargets()
{
    // On an early return the three pointers keep their values, which are null in a new or cleared
    // object.
    if (g_pRenderTargetPool == nullptr)
        return;
    int32_t mw, mh, bw, bh;
    GetSelectionMaskSize(GetBackBufferWidth(), GetBackBufferHeight(), &mw, &mh, &bw, &bh);
    // A size of 0 (a tiny screen) makes no target: the pass is then skipped.
    if (mw <= 0 || mh <= 0 || bw <= 0 || bh <= 0)
        return;
    m_pMask = TakeTarget(mw, mh);
    m_pScratch = TakeTarget(bw, bh);
    m_pBlurred = TakeTarget(bw, bh);
}

void SSelectionOutline::Render()
{
    // Lowered before the mask is tested, so a frame without a mask cannot report the selection of
    // an earlier one.
    s_bSelectionDrawn.store(false, std::memory_order_relaxed);
    if (m_pMask == nullptr)
        return;
    PushRenderState();
    SetMaterialRenderOverride(&MaterialChainSelection);
    SetBitmapRenderTarget(m_pMask->m_nBitmap, 0, 0, -1);
    // This runs inside the geometry pass, which may have more targets bound; emptying slots 1 to 3
    // leaves the mask as the only one written.
    for (uint32_t i = 1; i < 4; ++i)
        SetBitmapRenderTarget(-1, i, 0, -1);
    SetEngineViewport(0, 0, m_pMask->m_nWidth, m_pMask->m_nHeight);
    ClearRenderTarget(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
    // Set before the draw because SelectionTechnique reads this handle back for each selected
    // item.
    SetGlobalSemanticValue(GameSemantic(e_GameSemantic_SelectionDepth), &m_nDepthTexture);
    if (g_pDrawList != nullptr)
        g_pDrawList->Draw(e_DrawLayer_1 | e_DrawLayer_2 | e_DrawLayer_Indexed, 1u << 1, 0);
    // The override is meant for the draw list alone, so it ends before the blur draws anything.
    SetMaterialRenderOverride(nullptr);
    Blur();
    PopRenderState();
}

void SSelectionOutline::Blur()
{
    if (m_pMask == nullptr || m_pBlurred == nullptr || m_pScratch == nullptr)
        return;
    SetBitmapRenderTarget(m_pBlurred->m_nBitmap, 0, 0, -1);
    for (uint32_t i = 1; i < 4; ++i)
        SetBitmapRenderTarget(-1, i, 0, -1);
    // The old write mask is cleared before bit 0 is set, which limits writes to red, the one
    // channel the mask uses.
    SetRenderFlags((GetRenderFlags() & ~e_RenderFlag_ColorWriteMask) | 0x1u);
    SetCullMode(Gpu::e_Cull_None);
    SetBlendMode(0, true);
    SetAlphaTest(0.0f);
    BlurRenderTarget(m_pMask->m_nBitmap, m_pScratch->m_nBitmap, m_pBlurred->m_nBitmap);
}

int32_t SelectionTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    // Semantic 125 defaults to 0, so an item that never sets it is unselected; any other value,
    // even 0.1, selects it.
    if (GetTechniqueFloat(p_pContext, GameSemantic(e_GameSemantic_Selected), 0.0f) == 0.0f)
        return e_Technique_NoPass;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    if (!BindShaderSlots(Part.m_nBoneCount > 1 ? s_VertexSelectionSkin : s_VertexSelection, s_PixelSelection))
        return e_Technique_Decline;
    // Six registers hold the matrix and the two vectors, and each bone adds three. Bone i starts
    // at float 24 + 12 * i, so bone 2 starts at float 48, register c12. The part's bone count must
    // not exceed kPartBoneMax.
    float afVertex[(6 + 3 * kPartBoneMax) * 4] = {};
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(afVertex + 16, Part.m_afVectorsA, 8 * sizeof(float));
    int32_t nBones = Part.m_nBoneCount;
    // A part without bones still gets one matrix in c6-c8, since the plain shader serves both zero
    // and one bone.
    if (nBones == 0)
    {
        GetItemBone(nullptr, -1, afVertex + 24);
        nBones = 1;
    }
    else
        for (int32_t i = 0; i < nBones; ++i)
            GetItemBone(p_pContext, Part.m_anBones[i], afVertex + 24 + 12 * i);
    // Only the registers in use are uploaded: 9 for one bone, 18 for four.
    SetVertexShaderConstants(0, afVertex, uint32_t(6 + 3 * nBones));
    int32_t nDepth = -1;
    if (const void* pValue = GetTechniqueValue(p_pContext, GameSemantic(e_GameSemantic_SelectionDepth)))
        std::memcpy(&nDepth, pValue, sizeof(nDepth));
    SetSamplerAddress(0, 2, 2, 2);
    SetSamplerFilter(0, 1, 1, 0);
    BindBitmap(nDepth, 0);
    float afPixel[8] = {};
    GetCameraPosition(afPixel);
    // Half a texel is the distance from a texel's edge to its centre: a width of 1024 gives 0.5 /
    // 1024, about 0.00049.
    afPixel[4] = 0.5f / GetBitmapWidthF(nDepth);
    afPixel[5] = 0.5f / GetBitmapHeightF(nDepth);
    SetPixelShaderConstants(0, afPixel, 2);
    SetBlendMode(0, true);
    SetAlphaTest(0.0f);
    SetRenderFlags((GetRenderFlags() & ~(e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthWrite)) | 0x1u |
                   e_RenderFlag_DepthTestOff);
    SetCullMode(Gpu::e_Cull_None);
    // Raised only here, past every early return, so unselected or declined items do not cause an
    // outline.
    s_bSelectionDrawn.store(true, std::memory_order_relaxed);
    return e_Technique_Draw;
}

int32_t MaterialChainSelection(STechniqueContext* p_pContext)
{
    // SelectionTechnique must stay first: it ends the chain for unselected items before the
    // general techniques could draw them into the mask. The count passed below has to match this
    // array.
    static const PFN_Technique kChain[] = {&SelectionTechnique, &DefaultNoDiffuseTechnique, &ZPassTechnique,
                                           &ShadowTechnique};
    return RunTechniqueChain(p_pContext, kChain, 4);
}

int32_t SelectionOutlineTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindScreenShaders(s_VertexOutline, s_PixelOutline))
        return e_Technique_Decline;
    const int32_t nBlurred = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    const int32_t nMask = GetGameHandle(p_pContext, e_GameSemantic_PassInput1);
    const int32_t nDestination = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    for (uint32_t nStage = 0; nStage < 2; ++nStage)
    {
        SetSamplerAddress(nStage, 2, 2, 2);
        SetSamplerFilter(nStage, 2, 2, 0);
    }
    BindBitmap(nBlurred, 0);
    BindBitmap(nMask, 1);
    float afVertex[4] = {0, 0, 0, 0};
    // The last two components take the size of one destination pixel, so they must come from the
    // target really drawn to: 1920 x 1080 gives about 0.00052 and 0.00093.
    if (nDestination == -1)
    {
        afVertex[2] = 1.0f / float(GetBackBufferWidth());
        afVertex[3] = 1.0f / float(GetBackBufferHeight());
        RestoreBackBuffer();
    }
    else
    {
        afVertex[2] = 1.0f / GetBitmapWidthF(nDestination);
        afVertex[3] = 1.0f / GetBitmapHeightF(nDestination);
        SetBitmapRenderTarget(nDestination, 0, 0, 0);
    }
    SetVertexShaderConstants(0, afVertex, 1);
    float afPixel[8] = {};
    for (int i = 0; i < 4; ++i)
        afPixel[i] = s_afOutlineColour[i].load(std::memory_order_relaxed);
    afPixel[4] = kOutlineGain;
    SetPixelShaderConstants(0, afPixel, 2);
    SetBlendMode(1, false);
    SetAlphaTest(0.0f);
    // Colour only: the scene's alpha belongs to the depth of field.
    SetRenderFlags((GetRenderFlags() & ~(e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthWrite)) | 0x7u |
                   e_RenderFlag_DepthTestOff);
    SetCullMode(Gpu::e_Cull_None);
    return e_Technique_Draw;
}

// Meaningful for the current frame only once Render has run; before that it still holds the
// previous frame's answer.
bool HasSelectionThisFrame()
{
    return s_bSelectionDrawn.load(std::memory_order_relaxed);
}

void SetSelectionOutlineColour(float p_fRed, float p_fGreen, float p_fBlue, float p_fAlpha)
{
    // The values are stored without clamping, and the next SelectionOutlineTechnique draw picks
    // them up.
    const float af[4] = {p_fRed, p_fGreen, p_fBlue, p_fAlpha};
    for (int i = 0; i < 4; ++i)
        s_afOutlineColour[i].store(af[i], std::memory_order_relaxed);
}
