/*
 * Runs depth of field as a chain of full-screen draws over five pooled targets. CreateTargets must
 * succeed before Apply does anything, since Apply reads the bitmaps out of the reserved targets.
 * Each draw first sets its inputs through Sample and then goes through Step, which binds shaders,
 * target, viewport and pixel c0; the composite does this by hand. Blend mode, render flags and
 * vertex c0 are set outside Step and carry over from one draw to the next, so the order of the
 * steps matters.
 */
#include "EngineExtensions/DepthOfField/depth_of_field.h"

#include <algorithm>
#include <cmath>

#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Framework/technique.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"

using namespace SarvelEngine;

SDepthOfField* g_pDepthOfField = nullptr;

namespace
{
SVertexShaderSlot s_Vertex("DOF");
SPixelShaderSlot s_PixelCoC("DOF_CoCCalculation");
SPixelShaderSlot s_PixelNearExtract("DOF_Extract_Downsized_NearMaxPrecision");
SPixelShaderSlot s_PixelBlur("DOF_SeparateBlur");
SPixelShaderSlot s_PixelFarExtract("DOF_Extract_Downsized_Far");
SPixelShaderSlot s_PixelDownsize("DOF_Downsize");
SPixelShaderSlot s_PixelComposite("DOF_Composite");

// The shortest focus-to-full-blur distance the pass takes (world units).
constexpr float kMinDistanceToMax = 1.0f;
// Write mask with alpha alone, so the first step can draw into the scene colour without changing
// its red, green and blue.
constexpr uint32_t kAlphaOnly = 0x8u | e_RenderFlag_DepthTestOff;
constexpr uint32_t kAllColours = e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthTestOff;

enum ESampling
{
    e_Point,
    e_Linear
};

void Sample(uint32_t p_nStage, int32_t p_nBitmap, ESampling p_eSampling)
{
    const uint32_t nFilter = p_eSampling == e_Linear ? 2 : 1;
    SetSamplerFilter(p_nStage, nFilter, nFilter, 0);
    SetSamplerAddress(p_nStage, 2, 2, 2);
    BindBitmap(p_nBitmap, p_nStage);
}

// One step: its shaders, target 0 (target 1 unbound), pixel c0, the quad.
bool Step(SPixelShaderSlot& p_Pixel, int32_t p_nTarget, const float p_afPixel[4])
{
    // Binding comes first, so a failure leaves the render targets and the viewport as the previous
    // step set them.
    if (!BindScreenShaders(s_Vertex, p_Pixel))
        return false;
    SetBitmapRenderTarget(p_nTarget, 0, 0, -1);
    SetBitmapRenderTarget(-1, 1, 0, -1);
    // The viewport follows the target, because the sizes change along the chain from full to half,
    // quarter by full and quarter.
    SetEngineViewport(0, 0, int32_t(GetBitmapWidth(p_nTarget)), int32_t(GetBitmapHeight(p_nTarget)));
    SetPixelShaderConstants(0, p_afPixel, 1);
    DrawScreenQuad(false);
    return true;
}

SPooledRenderTarget* Reserve(int32_t p_nWidth, int32_t p_nHeight, int32_t p_nFormat)
{
    // Null is a normal answer here: a screen 3 pixels wide has a quarter width of 0. CreateTargets
    // then keeps the object not ready.
    if (g_pRenderTargetPool == nullptr || p_nWidth <= 0 || p_nHeight <= 0)
        return nullptr;
    SRenderTargetRequest Request;
    Request.m_nWidth = p_nWidth;
    Request.m_nHeight = p_nHeight;
    Request.m_nFormat = p_nFormat;
    Request.m_bReserved = true;
    Request.m_bRenderTarget = true;
    return g_pRenderTargetPool->AddPooledRenderTarget(Request);
}
} // namespace

void GetDepthOfFieldSizes(int32_t p_nWidth, int32_t p_nHeight, int32_t p_anHalf[2], int32_t p_anQuarter[2])
{
    // Both divisions round down: 1366 x 768 gives a half size of 683 x 384 and a quarter size of
    // 341 x 192.
    p_anHalf[0] = int32_t(float(p_nWidth) * 0.5f);
    p_anHalf[1] = int32_t(float(p_nHeight) * 0.5f);
    p_anQuarter[0] = p_nWidth / 4;
    p_anQuarter[1] = p_nHeight / 4;
}

SDepthOfField::SDepthOfField(int32_t p_nWidth, int32_t p_nHeight) : m_nWidth(p_nWidth), m_nHeight(p_nHeight)
{
    g_pDepthOfField = this;
}

SDepthOfField::~SDepthOfField()
{
    for (SPooledRenderTarget* p : {m_pNearA, m_pFarWide, m_pNearB, m_pFarA, m_pFarB})
        ReleasePooledRenderTarget(p);
    // If a newer object has published itself in the meantime, the pointer belongs to that one and
    // must stay.
    if (g_pDepthOfField == this)
        g_pDepthOfField = nullptr;
}

void SDepthOfField::CreateTargets(int32_t p_nWidth, int32_t p_nHeight)
{
    m_nWidth = p_nWidth;
    m_nHeight = p_nHeight;
    int32_t anHalf[2], anQuarter[2];
    GetDepthOfFieldSizes(p_nWidth, p_nHeight, anHalf, anQuarter);
    m_pNearA = Reserve(anHalf[0], anHalf[1], m_nFormat);
    // Full height is kept here because the far extract narrows the image in x only; the downsize
    // step then reduces y.
    m_pFarWide = Reserve(anQuarter[0], p_nHeight, m_nFormat);
    m_pNearB = Reserve(anHalf[0], anHalf[1], m_nFormat);
    m_pFarA = Reserve(anQuarter[0], anQuarter[1], m_nFormat);
    m_pFarB = Reserve(anQuarter[0], anQuarter[1], m_nFormat);
    // A missing target (full pool, tiny screen) leaves the pass off rather
    // than drawing into nothing.
    const bool bAll = m_pNearA != nullptr && m_pFarWide != nullptr && m_pNearB != nullptr && m_pFarA != nullptr &&
                      m_pFarB != nullptr;
    m_nNotReady = bAll ? 0 : -1;
}

bool SDepthOfField::Apply(int32_t p_nDestination, int32_t p_nColorSource, int32_t p_nDepthSource)
{
    // Also guards the pointers read below, which may be null until CreateTargets has reserved
    // every target.
    if (m_nNotReady != 0)
        return false;
    const float w = float(m_nWidth), h = float(m_nHeight);
    const float fHalfW = w * 0.5f, fHalfH = h * 0.5f;
    const float fQuarterW = float(m_nWidth / 4), fQuarterH = float(m_nHeight / 4);
    const int32_t nNearA = m_pNearA->m_nBitmap, nNearB = m_pNearB->m_nBitmap;
    const int32_t nFarWide = m_pFarWide->m_nBitmap, nFarA = m_pFarA->m_nBitmap, nFarB = m_pFarB->m_nBitmap;
    SetBlendMode(0, true);

    // 1 Circle of confusion into the alpha of the colour source.
    SetRenderFlags(kAlphaOnly);
    // Point sampling, since a filtered mix of packed depth values would not be the depth of any
    // surface.
    Sample(0, p_nDepthSource, e_Point);
    // The half-texel offset in vertex c0 serves this step alone; it is set back to zero before the
    // second one.
    const float afHalfTexel[4] = {0.5f / w, 0.5f / h, 0.0f, 0.0f};
    SetVertexShaderConstants(0, afHalfTexel, 1);
    // The debug overlay can bring both distances to 0: a tiny distance keeps
    // the shader's scale finite.
    const float fNearToMax = std::isfinite(m_fNearToMax) ? std::max(m_fNearToMax, kMinDistanceToMax) : kMinDistanceToMax;
    // The finite test is needed besides the clamp: std::max returns its first argument when that
    // is NaN, and an infinite distance would give a scale of 0.
    const float fFarToMax = std::isfinite(m_fFarToMax) ? std::max(m_fFarToMax, kMinDistanceToMax) : kMinDistanceToMax;
    // The distances go up as reciprocals: the defaults 300 and 4000 become about 0.0033 and
    // 0.00025.
    const float afCoC[4] = {m_fFocusDistance, m_fFocusRange, 1.0f / fNearToMax, 1.0f / fFarToMax};
    if (!Step(s_PixelCoC, p_nColorSource, afCoC))
        return false;

    SetRenderFlags(kAllColours);
    const float afZero[4] = {};
    SetVertexShaderConstants(0, afZero, 1);
    // 2 Near extract at half size.
    Sample(0, p_nColorSource, e_Point);
    const float afNear[4] = {0.5f / w, 0.5f / h, 1.0f / w, 1.0f / h};
    if (!Step(s_PixelNearExtract, nNearB, afNear))
        return false;
    // 3 Near blur, horizontal then vertical.
    Sample(0, nNearB, e_Linear);
    // The first two values are half a texel of the source, the last two the step between samples.
    // A zero in one of them fixes the blur direction: at a width of 1920 the step is 1 / 960 in x
    // and 0 in y.
    const float afNearH[4] = {0.5f / fHalfW, 0.5f / fHalfH, 1.0f / fHalfW, 0.0f};
    if (!Step(s_PixelBlur, nNearA, afNearH))
        return false;
    // Stage 0 moves to near A before near B becomes the target again, so the vertical pass does
    // not read the texture it writes. The extract in near B is overwritten by the finished blur.
    Sample(0, nNearA, e_Linear);
    const float afNearV[4] = {0.5f / fHalfW, 0.5f / fHalfH, 0.0f, 1.0f / fHalfH};
    if (!Step(s_PixelBlur, nNearB, afNearV))
        return false;
    // 4 Far extract, a quarter of the width.
    Sample(0, p_nColorSource, e_Point);
    const float afFar[4] = {0.5f / w, 0.5f / h, 1.0f / w, 0.0f};
    if (!Step(s_PixelFarExtract, nFarWide, afFar))
        return false;
    // 5 Far downsize, a quarter of the height.
    Sample(0, nFarWide, e_Linear);
    // The source is the far wide target, so its half texel mixes the quarter width with the full
    // height, and the step runs in y only.
    const float afDown[4] = {0.5f / fQuarterW, 0.5f / h, 0.0f, 1.0f / h};
    if (!Step(s_PixelDownsize, nFarA, afDown))
        return false;
    // 6 Far blur, horizontal then vertical.
    Sample(0, nFarA, e_Linear);
    const float afFarH[4] = {0.5f / fQuarterW, 0.5f / fQuarterH, 1.0f / fQuarterW, 0.0f};
    if (!Step(s_PixelBlur, nFarB, afFarH))
        return false;
    Sample(0, nFarB, e_Linear);
    const float afFarV[4] = {0.5f / fQuarterW, 0.5f / fQuarterH, 0.0f, 1.0f / fQuarterH};
    if (!Step(s_PixelBlur, nFarA, afFarV))
        return false;
    // 7 Composite into the destination.
    Sample(0, p_nColorSource, e_Point);
    // The layers are smaller than the destination, so they are enlarged with linear filtering,
    // while the sharp scene on stage 0 is read point by point.
    Sample(1, nNearB, e_Linear);
    Sample(2, nFarA, e_Linear);
    // Step cannot be used here: the destination may be -1, the back buffer, which has its own
    // restore call and its own size functions.
    if (!BindScreenShaders(s_Vertex, s_PixelComposite))
        return false;
    if (p_nDestination == -1)
        RestoreBackBuffer();
    else
        SetBitmapRenderTarget(p_nDestination, 0, 0, -1);
    SetBitmapRenderTarget(-1, 1, 0, -1);
    if (p_nDestination == -1)
        SetEngineViewport(0, 0, GetBackBufferWidth(), GetBackBufferHeight());
    else
        SetEngineViewport(0, 0, int32_t(GetBitmapWidth(p_nDestination)), int32_t(GetBitmapHeight(p_nDestination)));
    const float afComposite[4] = {0.5f / w, 0.5f / h, m_fNearAlwaysVisible, m_fFarAlwaysVisible};
    SetPixelShaderConstants(0, afComposite, 1);
    DrawScreenQuad(false);
    return true;
}
