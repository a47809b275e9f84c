/*
 * Blurs one bitmap into another in a single direction, and chains both directions through an
 * intermediate bitmap. The two techniques differ in shaders and weights and share one helper,
 * which sets the state and returns a code while the screen pass runner takes care of the draw. The
 * mask depth target is a separate matter: it is taken from the pool at creation and held in a
 * static pointer until it is released.
 */
#include "EngineExtensions/Blur/blur.h"

#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/render_state_cache.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexHorizontal("BlurHorizontal");
SPixelShaderSlot s_PixelHorizontal("BlurHorizontal");
SVertexShaderSlot s_VertexVertical("BlurVertical");
SPixelShaderSlot s_PixelVertical("BlurVertical");

// Owned by the pool. Null before creation, after release, or when no matching target was free.
SPooledRenderTarget* s_pMaskDepthTarget = nullptr;

int32_t Blur(STechniqueContext* p_pContext, SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel, bool p_bHorizontal)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    // Tested before any texture or target is changed, so a declined blur leaves both as they were.
    if (!BindScreenShaders(p_Vertex, p_Pixel))
        return e_Technique_Decline;
    const int32_t nSource = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    const int32_t nDestination = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    BindBitmap(nSource, 0);
    SetBitmapRenderTarget(nDestination, 0, 0, 0);
    // The viewport follows the destination, so source and destination may differ in size; the row
    // below carries the texel steps of both.
    const float fWidth = GetBitmapWidthF(nDestination), fHeight = GetBitmapHeightF(nDestination);
    SetEngineViewport(0, 0, int32_t(fWidth), int32_t(fHeight));
    SetSamplerFilter(0, 2, 2, 0);
    SetSamplerAddress(0, 2, 2, 2);
    const float afVertex[4] = {1.0f / GetBitmapWidthF(nSource), 1.0f / GetBitmapHeightF(nSource), 1.0f / fWidth,
                               1.0f / fHeight};
    SetVertexShaderConstants(0, afVertex, 1);
    float afPixel[4];
    GetBlurWeights(p_bHorizontal, afPixel);
    SetPixelShaderConstants(0, afPixel, 1);
    return e_Technique_Draw;
}
} // namespace

void GetBlurWeights(bool p_bHorizontal, float p_afOut[4])
{
    // The directions are not alike: the horizontal weights are about 0.502, 0.322 and 0.149, the
    // vertical ones about 0.282, 0.188 and 0.055. Using one set for both would change the
    // brightness of the result.
    if (p_bHorizontal)
    {
        p_afOut[0] = 128.0f / 255.0f;
        p_afOut[1] = 82.0f / 255.0f;
        p_afOut[2] = 38.0f / 255.0f;
    }
    else
    {
        p_afOut[0] = 72.0f / 255.0f;
        p_afOut[1] = 48.0f / 255.0f;
        p_afOut[2] = 14.0f / 255.0f;
    }
    p_afOut[3] = 0.0f;
}

int32_t BlurHorizontalTechnique(STechniqueContext* p_pContext)
{
    return Blur(p_pContext, s_VertexHorizontal, s_PixelHorizontal, true);
}

int32_t BlurVerticalTechnique(STechniqueContext* p_pContext)
{
    return Blur(p_pContext, s_VertexVertical, s_PixelVertical, false);
}

// The middle bitmap is overwritten with the vertical result and must differ from the other two.
// The last may be the same as the first, which is no longer read by then.
void BlurRenderTarget(int32_t p_nA, int32_t p_nB, int32_t p_nC)
{
    PushRenderState();
    STechniqueItem Item;
    Item.ClearValues();
    Item.SetGameHandle(e_GameSemantic_PassInput0, p_nA);
    Item.SetGameHandle(e_GameSemantic_PassOutput, p_nB);
    RunScreenPass(&BlurVerticalTechnique, Item);
    // The item is reused, so the first pass's handles are cleared before the second pass gets its
    // own.
    Item.ClearValues();
    Item.SetGameHandle(e_GameSemantic_PassInput0, p_nB);
    Item.SetGameHandle(e_GameSemantic_PassOutput, p_nC);
    RunScreenPass(&BlurHorizontalTechnique, Item);
    PopRenderState();
}

void CreateBlurTargets()
{
    if (g_pRenderTargetPool == nullptr)
        return;
    SRenderTargetRequest Request;
    Request.m_nWidth = kBlurTargetSize;
    Request.m_nHeight = kBlurTargetSize;
    Request.m_nFormat = 2;
    g_pRenderTargetPool->AddPooledRenderTarget(Request);
    // Only the format changes; the size carries over to the depth and stencil request.
    Request.m_nFormat = 22;
    g_pRenderTargetPool->AddPooledRenderTarget(Request);
    // The colour target stays free in the pool for other users; just the depth one is taken here.
    s_pMaskDepthTarget = g_pRenderTargetPool->FindFreeRenderTarget(kBlurTargetSize, kBlurTargetSize, 22);
}

SPooledRenderTarget* GetMaskDepthTarget()
{
    return s_pMaskDepthTarget;
}

void ReleaseMaskDepthTarget()
{
    ReleasePooledRenderTarget(s_pMaskDepthTarget);
    // Forgotten at once, so the getter cannot return an entry that the pool may hand to someone
    // else.
    s_pMaskDepthTarget = nullptr;
}
