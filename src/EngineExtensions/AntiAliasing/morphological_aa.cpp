/*
 * Smooths the edges of a finished image with three full-screen draws that hand their results on
 * through two pooled targets and one stencil mask. Setup must run first, because it stores the
 * image size, reserves the targets and loads the area table that Apply uses. Apply returns false
 * before touching any state when either target is missing. The object gives its targets back to
 * the pool when destroyed, and the on/off setting is a separate flag that Apply does not read.
 */
#include "EngineExtensions/AntiAliasing/morphological_aa.h"

#include <atomic>
#include <string>

#include "EngineExtensions/AntiAliasing/area_map.h"
#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Framework/technique.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

// Does not own the object: the constructor sets it, and the destructor clears it.
SMorphologicalAA* g_pMorphologicalAA = nullptr;

namespace
{
// Atomic, so one thread may change the setting while another reads it.
std::atomic<bool> s_bEnabled{false};

SVertexShaderSlot s_Vertex("MLAA");
SPixelShaderSlot s_PixelEdges("MLAA_EdgeDetectionColor");
SPixelShaderSlot s_PixelArea("MLAA_AreaCalculation");
SPixelShaderSlot s_PixelBlend("MLAA_Blend");

constexpr uint32_t kClearFlags = e_RenderFlag_ColorWriteMask | e_RenderFlag_StencilReadMask |
                                 e_RenderFlag_DepthTestOff | e_RenderFlag_StencilTest;

// Filter 2 is the linear one, and the last filter argument of 0 is the same for both kinds.
// Address 2 clamps, so a fetch past the border repeats the edge texel instead of wrapping to the
// opposite side.
void Sample(uint32_t p_nStage, int32_t p_nBitmap, bool p_bLinear)
{
    const uint32_t nFilter = p_bLinear ? 2 : 1;
    SetSamplerFilter(p_nStage, nFilter, nFilter, 0);
    SetSamplerAddress(p_nStage, 2, 2, 2);
    BindBitmap(p_nBitmap, p_nStage);
}

void SetTarget(int32_t p_nBitmap)
{
    if (p_nBitmap == -1)
        RestoreBackBuffer();
    else
        SetBitmapRenderTarget(p_nBitmap, 0, 0, -1);
}

// Returns null without a pool or with a size of zero or less. The request is marked reserved, so
// the entry belongs to the caller at once and no search for a free one follows.
SPooledRenderTarget* Reserve(int32_t p_nWidth, int32_t p_nHeight, int32_t p_nFormat)
{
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

void SetAntiAliasingEnabled(bool p_bOn)
{
    s_bEnabled.store(p_bOn);
}

bool IsAntiAliasingEnabled()
{
    return s_bEnabled.load();
}

SMorphologicalAA::SMorphologicalAA()
{
    g_pMorphologicalAA = this;
}

SMorphologicalAA::~SMorphologicalAA()
{
    ReleasePooledRenderTarget(m_pEdgeTarget);
    ReleasePooledRenderTarget(m_pBlendTarget);
    // If a second object was made before this one is destroyed, the pointer already names the
    // newer one and must stay.
    if (g_pMorphologicalAA == this)
        g_pMorphologicalAA = nullptr;
}

void SMorphologicalAA::Setup(int32_t p_nWidth, int32_t p_nHeight)
{
    // Apply derives its texel steps and viewport from this size, so it has to match the image that
    // will be filtered.
    m_nWidth = p_nWidth;
    m_nHeight = p_nHeight;
    m_nFormat = 2;
    // Either pointer may come back null; nothing is reported here, and Apply tests both.
    m_pEdgeTarget = Reserve(p_nWidth, p_nHeight, m_nFormat);
    m_pBlendTarget = Reserve(p_nWidth, p_nHeight, m_nFormat);
    // Copied into a string before the folder changes, because the returned pointer may refer to
    // storage that the next SetTexturePath overwrites.
    const std::string sSaved = GetTexturePath(0) != nullptr ? GetTexturePath(0) : "";
    // Under the data root, whatever folder the level set.
    const std::string sFolder = std::string("/") + kAreaMapFolder;
    SetTexturePath(0, sFolder.c_str());
    m_nAreaTexture = FindOrLoadTexture(kAreaMapFileName, kAreaMapFileName);
    // Restored straight after the load, so later textures are again looked up in the level's
    // folder.
    SetTexturePath(0, sSaved.c_str());
}

bool SMorphologicalAA::Apply(int32_t p_nDestination, int32_t p_nSource)
{
    if (m_pEdgeTarget == nullptr || m_pBlendTarget == nullptr)
        return false;
    const int32_t nEdges = m_pEdgeTarget->m_nBitmap, nBlend = m_pBlendTarget->m_nBitmap;
    const float w = float(m_nWidth), h = float(m_nHeight);

    // 1 Both targets cleared (their stencil starts at 0 with the frame's clear
    // of the default depth-stencil surface).
    SetRenderFlags(kClearFlags);
    SetBitmapRenderTarget(nEdges, 0, 0, -1);
    // Slot 1 is emptied so that the clears and draws write to the bitmap on slot 0 alone.
    SetBitmapRenderTarget(-1, 1, 0, -1);
    ClearRenderTarget(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
    SetBitmapRenderTarget(nBlend, 0, 0, -1);
    ClearRenderTarget(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
    // All three draws share the default depth-stencil surface; the mask written by the edge step
    // has to survive until the last blend.
    SetBitmapDepthStencil(-1);
    SetBlendMode(0, true);
    SetRenderFlags(kClearFlags);

    // Half a texel in texture coordinates: at a width of 1280, 0.5 / 1280 is about 0.00039.
    const float afHalfTexel[4] = {0.5f / w, 0.5f / h, 0.0f, 0.0f};
    // 2 Edges; every kept pixel gets stencil 32.
    if (!BindScreenShaders(s_Vertex, s_PixelEdges))
        return false;
    SetTarget(nEdges);
    SetEngineViewport(0, 0, m_nWidth, m_nHeight);
    Sample(0, p_nSource, false);
    SetVertexShaderConstants(0, afHalfTexel, 1);
    const float afEdges[4] = {1.0f / w, 1.0f / h, 0.25f, 0.0f};
    SetPixelShaderConstants(0, afEdges, 1);
    // The test always passes and replaces the whole stencil value. A pixel the shader discards
    // writes no stencil, so the mask marks just the kept ones.
    SetStencilOps(Gpu::e_Cmp_Always, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Replace,
                  kAntiAliasingStencil, 0xFFFFFFFFu, 0xFFFFFFFFu);
    DrawScreenQuad(false);

    // 3 Blend weights where the stencil says 32.
    if (!BindScreenShaders(s_Vertex, s_PixelArea))
        return false;
    // Linear filtering lets a fetch between two texels combine both edge values; the area table is
    // read without it, so neighbouring entries do not mix.
    Sample(0, nEdges, true);
    Sample(1, m_nAreaTexture, false);
    SetTarget(nBlend);
    SetVertexShaderConstants(0, afHalfTexel, 1);
    const float afTexel[4] = {1.0f / w, 1.0f / h, 0.0f, 0.0f};
    SetPixelShaderConstants(0, afTexel, 1);
    // The read mask of 32 compares that single bit: a stored 32 or 33 passes, 16 fails. The write
    // mask of 0 leaves the mask untouched for the blend step, which uses the same test.
    SetStencilOps(Gpu::e_Cmp_Equal, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep,
                  kAntiAliasingStencil, kAntiAliasingStencil, 0);
    DrawScreenQuad(false);

    // 4 The blend into the destination, same stencil.
    if (!BindScreenShaders(s_Vertex, s_PixelBlend))
        return false;
    Sample(0, nBlend, false);
    // The source is read while the destination is written, so the two must be different surfaces.
    // The destination should already hold the image, since unmasked pixels are not drawn.
    Sample(1, p_nSource, false);
    SetTarget(p_nDestination);
    SetVertexShaderConstants(0, afHalfTexel, 1);
    SetPixelShaderConstants(0, afTexel, 1);
    SetStencilOps(Gpu::e_Cmp_Equal, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep,
                  kAntiAliasingStencil, kAntiAliasingStencil, 0);
    DrawScreenQuad(false);

    // 5 The stencil back to keeping every value.
    SetStencilOps(Gpu::e_Cmp_Always, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep,
                  kAntiAliasingStencil, kAntiAliasingStencil, 0xFFFFFFFFu);
    return true;
}
