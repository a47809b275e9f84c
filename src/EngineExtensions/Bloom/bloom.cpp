/*
 * Runs the bloom chain as nested calls: a hook checks its bitmap's frame stamp, fills a technique
 * item from the shared handles, lets the technique set the state and draws a quad. When that
 * technique binds its own source, the hook of that source runs first, so the innermost blur
 * finishes before the outer pass goes on. SetupBloomTargets must come first, and the source and
 * destination handles must be filled in before RenderBloom starts the chain. The pool keeps
 * ownership of the two blur targets, while the result bitmap is created and released here.
 */
#include "EngineExtensions/Bloom/bloom.h"

#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"

using namespace SarvelEngine;

// Setup fills the result and the two blur handles. Source and destination are left for the caller
// to set; a destination of -1 means the back buffer.
SBloomTargets g_BloomTargets;

namespace
{
SVertexShaderSlot s_VertexHorizontal("BloomSeparable15TapHorizontal");
SPixelShaderSlot s_PixelHorizontal("BloomSeparable15TapHorizontal");
SVertexShaderSlot s_VertexVertical("BloomSeparable15TapVertical");
SPixelShaderSlot s_PixelVertical("BloomSeparable15TapVertical");
SVertexShaderSlot s_VertexFinal("FinalRenderBloom");
SPixelShaderSlot s_PixelFinal("FinalRenderBloom");

// The six values add up to about 1 (1.000001), so changing one without the others changes the
// brightness of the blur.
constexpr float kWeights[6] = {0.363435f, 0.311463f, 0.196040f, 0.090623f, 0.030768f, 0.007672f};

// The pool entries behind the two blur handles, kept because releasing needs the entry and not the
// bitmap. They are null while those handles are -1.
SPooledRenderTarget* s_pHorizontal = nullptr;
SPooledRenderTarget* s_pVertical = nullptr;

// The hook's test: false when the bitmap already ran this frame, else marks it.
bool FirstBindThisFrame(int32_t p_nBitmap)
{
    const int32_t nFrame = GetEngineFrameCounter();
    if (GetBitmapBindStamp(p_nBitmap) == nFrame)
        return false;
    // Marked before the pass runs, so binding the same bitmap again during its own pass returns at
    // once instead of recursing.
    SetBitmapBindStamp(p_nBitmap, nFrame);
    return true;
}

void RunPass(PFN_Technique p_pfnTechnique, int32_t p_nSource, int32_t p_nTarget)
{
    // One item serves all passes, even nested ones: a hook that runs inside a technique clears and
    // refills the item that technique was given. A technique must therefore read its handles
    // before it binds its source.
    static STechniqueItem s_Item;
    s_Item.ClearValues();
    s_Item.SetGameHandle(e_GameSemantic_PassInput0, p_nSource);
    s_Item.SetGameHandle(e_GameSemantic_PassOutput, p_nTarget);
    STechniqueContext Context;
    Context.m_pInstance = &s_Item;
    Context.m_nPass = 0;
    Context.m_nPart = 0;
    p_pfnTechnique(&Context);
}

// The blur's shared steps: shaders (a failure is not a stop), source on
// sampler 0, target 0 with the viewport on it; the size row.
void SetupBlur(STechniqueContext* p_pContext, SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel, float p_afSize[4])
{
    BindScreenShaders(p_Vertex, p_Pixel);
    // Both handles are read before BindBitmap, whose hook may run another pass and overwrite the
    // shared item.
    const int32_t nSource = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    const int32_t nTarget = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    BindBitmap(nSource, 0);
    // Set after the bind, because a nested pass puts its own bitmap on target 0. The viewport
    // follows for the same reason.
    SetBitmapRenderTarget(nTarget, 0, 0, -1);
    const float fWidth = GetBitmapWidthF(nTarget), fHeight = GetBitmapHeightF(nTarget);
    SetEngineViewport(0, 0, int32_t(fWidth), int32_t(fHeight));
    SetSamplerFilter(0, 2, 2, 0);
    SetSamplerAddress(0, 2, 2, 2);
    p_afSize[0] = 1.0f / GetBitmapWidthF(nSource);
    p_afSize[1] = 1.0f / GetBitmapHeightF(nSource);
    p_afSize[2] = 1.0f / fWidth;
    p_afSize[3] = 1.0f / fHeight;
}
} // namespace

const float* GetBloomWeights()
{
    return kWeights;
}

void GetBloomPairs(float p_fTargetSize, float p_afOut[12])
{
    for (int k = 0; k < 6; ++k)
    {
        // The samples lie 0.8 texel apart, starting at the centre with offset 0. For a target of
        // 320 the last offset is 5 x 0.8 / 320 = 0.0125.
        p_afOut[2 * k] = float(k) * 0.8f / p_fTargetSize;
        p_afOut[2 * k + 1] = kWeights[k];
    }
}

int32_t GetBloomTargetSize(int32_t p_nScreen)
{
    // A screen of 1366 gives 683, then 341.5, cut to 341. A screen of 3 gives 1, then 0, which
    // SetupBloomTargets refuses.
    return int32_t(float(int32_t(float(p_nScreen) * 0.5f)) * 0.5f);
}

int32_t BloomSeparable15TapHorizontalTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    float afVertex[16];
    // The size row goes to floats 12-15, which is c3. It must be filled before the pairs, since
    // the target width is recovered from float 14 as 1 / (1 / width).
    SetupBlur(p_pContext, s_VertexHorizontal, s_PixelHorizontal, afVertex + 12);
    // The offsets follow the target of this call (a new screen size gives new
    // targets and new steps).
    GetBloomPairs(1.0f / afVertex[14], afVertex);
    SetVertexShaderConstants(0, afVertex, 4);
    // Two pairs share a register: c0 holds offset 0, weight 0, offset 1, weight 1. The size row is
    // not sent to the pixel shader.
    SetPixelShaderConstants(0, afVertex, 3);
    return e_Technique_Draw;
}

int32_t BloomSeparable15TapVerticalTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    float afSize[4];
    SetupBlur(p_pContext, s_VertexVertical, s_PixelVertical, afSize);
    float afPairs[12];
    // A vertical blur steps along the height, so the pairs use the reciprocal of float 3. Here the
    // vertex shader gets the size row and no pairs.
    GetBloomPairs(1.0f / afSize[3], afPairs);
    SetVertexShaderConstants(0, afSize, 1);
    SetPixelShaderConstants(0, afPairs, 3);
    return e_Technique_Draw;
}

int32_t FinalRenderBloomTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    BindScreenShaders(s_VertexFinal, s_PixelFinal);
    // Read before the bind below: binding the source can run the vertical blur, which refills the
    // shared item with its own handles.
    const int32_t nSource = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    const int32_t nDestination = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    SetSamplerAddress(0, 2, 2, 2);
    SetSamplerFilter(0, 2, 2, 0);
    BindBitmap(nSource, 0);
    int32_t nWidth, nHeight;
    // The target is chosen after the bind, so it replaces whatever target the nested blurs left.
    if (nDestination == -1)
    {
        RestoreBackBuffer();
        nWidth = GetBackBufferWidth();
        nHeight = GetBackBufferHeight();
    }
    else
    {
        SetBitmapRenderTarget(nDestination, 0, 0, -1);
        nWidth = int32_t(GetBitmapWidth(nDestination));
        nHeight = int32_t(GetBitmapHeight(nDestination));
    }
    SetEngineViewport(0, 0, nWidth, nHeight);
    const float afC[8] = {1.0f / GetBitmapWidthF(nSource), 1.0f / GetBitmapHeightF(nSource), 0, 0, 0, 0, 0, 0};
    SetVertexShaderConstants(0, afC, 1);
    SetPixelShaderConstants(0, afC, 2);
    return e_Technique_Draw;
}

int32_t OnBindBloomHorizontal(int32_t p_nBitmap)
{
    if (!FirstBindThisFrame(p_nBitmap))
        return 0;
    // This hook runs in the middle of another technique's setup, so the state that technique has
    // already set must come back after the quad.
    PushRenderState();
    // Source and target come from the shared handles; the bitmap passed to the hook serves for the
    // frame stamp alone.
    RunPass(&BloomSeparable15TapHorizontalTechnique, g_BloomTargets.m_nSource, g_BloomTargets.m_nHorizontal);
    DrawScreenQuad(true);
    PopRenderState();
    return 1;
}

int32_t OnBindBloomVertical(int32_t p_nBitmap)
{
    if (!FirstBindThisFrame(p_nBitmap))
        return 0;
    PushRenderState();
    RunPass(&BloomSeparable15TapVerticalTechnique, g_BloomTargets.m_nHorizontal, g_BloomTargets.m_nVertical);
    DrawScreenQuad(true);
    PopRenderState();
    return 1;
}

int32_t OnBindBloomResult(int32_t p_nBitmap)
{
    if (!FirstBindThisFrame(p_nBitmap))
        return 0;
    // RenderBloom saves the state around the bind that leads here, so this hook does not push it
    // again. Both blurs run inside this call.
    RunPass(&FinalRenderBloomTechnique, g_BloomTargets.m_nVertical, g_BloomTargets.m_nDestination);
    SetAlphaTest(0.0f);
    SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_AlphaTest);
    // The additive blend is set after the nested blurs have drawn, so it affects the final quad
    // and not the blur targets, which would otherwise add to their old contents.
    SetBlendMode(2, true);
    DrawScreenQuad(true);
    // At frame 100 both blur targets are stamped 99, so another bind in that frame would blur them
    // again. The result bitmap keeps stamp 100, which still holds the whole chain to one draw.
    const int32_t nPrevious = GetEngineFrameCounter() - 1;
    if (g_BloomTargets.m_nHorizontal >= 0)
        SetBitmapBindStamp(g_BloomTargets.m_nHorizontal, nPrevious);
    if (g_BloomTargets.m_nVertical >= 0)
        SetBitmapBindStamp(g_BloomTargets.m_nVertical, nPrevious);
    return 1;
}

void SetupBloomTargets()
{
    SBloomTargets& T = g_BloomTargets;
    const int32_t w = GetEngineViewportWidth(), h = GetEngineViewportHeight();
    // A result bitmap from an earlier setup is kept and described again, so repeated setups do not
    // create more handles.
    if (T.m_nResult == -1)
        T.m_nResult = CreateBitmap(nullptr);
    if (T.m_nResult >= 0)
    {
        // This bitmap is a trigger: no pass draws into it, and its hook draws into the destination
        // instead. Sizes of zero or less become 1.
        SBitmapDesc Desc;
        Desc.m_nHandle = T.m_nResult;
        Desc.m_nFlags = 0;
        Desc.m_nType = e_BitmapType_2D;
        Desc.m_nFormat = e_BitmapFormat_None;
        Desc.m_nWidth = uint32_t(w > 0 ? w : 1);
        Desc.m_nHeight = uint32_t(h > 0 ? h : 1);
        Desc.m_nDepth = 1;
        Desc.m_nLevels = 1;
        CreateBitmapResource(&Desc);
        SetBitmapBindHook(T.m_nResult, &OnBindBloomResult);
        CreateTexture(T.m_nResult);
        SetFrameQuadBitmap(T.m_nResult);
    }
    // Reset first, so that each early return below leaves the blur handles at -1 and RenderBloom
    // draws nothing. Targets still held must be released before setup runs again.
    T.m_nHorizontal = T.m_nVertical = -1;
    s_pHorizontal = s_pVertical = nullptr;
    if (g_pRenderTargetPool == nullptr)
        return;
    const int32_t nWidth = GetBloomTargetSize(w), nHeight = GetBloomTargetSize(h);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    SRenderTargetRequest Request;
    Request.m_nWidth = nWidth;
    Request.m_nHeight = nHeight;
    Request.m_nFormat = 2;
    Request.m_bRenderTarget = true;
    // The same request twice adds two free entries. Two are needed, as a blur cannot read the
    // target it is writing.
    g_pRenderTargetPool->AddPooledRenderTarget(Request);
    g_pRenderTargetPool->AddPooledRenderTarget(Request);
    s_pHorizontal = g_pRenderTargetPool->FindFreeRenderTarget(nWidth, nHeight, 2);
    s_pVertical = g_pRenderTargetPool->FindFreeRenderTarget(nWidth, nHeight, 2);
    // Both targets or neither: if one was found alone it goes back, so the handles are set as a
    // pair.
    if (s_pHorizontal == nullptr || s_pVertical == nullptr)
    {
        ReleasePooledRenderTarget(s_pHorizontal);
        ReleasePooledRenderTarget(s_pVertical);
        s_pHorizontal = s_pVertical = nullptr;
        return;
    }
    T.m_nHorizontal = s_pHorizontal->m_nBitmap;
    T.m_nVertical = s_pVertical->m_nBitmap;
    SetBitmapBindHook(T.m_nHorizontal, &OnBindBloomHorizontal);
    SetBitmapBindHook(T.m_nVertical, &OnBindBloomVertical);
}

void ReleaseBloomTargets()
{
    SBloomTargets& T = g_BloomTargets;
    // R was made at level load, like every bitmap the level close frees: it
    // goes now, so the next level never describes a freed (or reused) handle.
    if (T.m_nResult >= 0)
    {
        // Detached before the release so the engine does not keep a dead handle; another bitmap
        // set there in the meantime is left alone.
        if (GetFrameQuadBitmap() == T.m_nResult)
            SetFrameQuadBitmap(-1);
        ReleaseBitmap(T.m_nResult);
        T.m_nResult = -1;
    }
    ReleasePooledRenderTarget(s_pHorizontal);
    ReleasePooledRenderTarget(s_pVertical);
    s_pHorizontal = s_pVertical = nullptr;
    T.m_nHorizontal = T.m_nVertical = T.m_nSource = T.m_nDestination = -1;
}

// The bind is made for its hook, not to sample the bitmap, and a second call in the same frame
// draws nothing. The horizontal target needs no test, as setup sets it together with the vertical
// one, and a destination of -1 is valid.
void RenderBloom()
{
    // Without its blur targets the chain would draw from nothing.
    if (g_BloomTargets.m_nResult < 0 || g_BloomTargets.m_nVertical < 0 || g_BloomTargets.m_nSource < 0)
        return;
    PushRenderState();
    BindBitmap(g_BloomTargets.m_nResult, 0);
    PopRenderState();
}
