/*
 * Draws 2D quads through the techniques in batches that share three dynamic vertex buffers, one
 * each for positions, texture coordinates and colours. Draw2DQuads fills the buffers for a batch,
 * then for each quad runs the technique, puts the quad's texture on the diffuse sampler and draws
 * two triangles from that quad's own four vertices. The buffers stay in s_Buffers between calls,
 * together with the device they were made on, until Release2DQuadBuffers drops them or another
 * device turns up.
 */
#include "EngineExtensions/2D/draw_2d.h"

#include <cstring>

#include "EngineExtensions/2D/shader_2d.h"
#include "EngineExtensions/Video/video_alpha.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"

using namespace SarvelEngine;

namespace
{
constexpr int32_t kBatchQuads = 256;

struct SQuadBuffers
{
    Gpu::CBuffer* m_pPositions = nullptr;
    Gpu::CBuffer* m_pTexCoords = nullptr;
    Gpu::CBuffer* m_pColors = nullptr;
    Gpu::CDevice* m_pDevice = nullptr;
};
SQuadBuffers s_Buffers;

bool EnsureBuffers()
{
    Gpu::CDevice* pDevice = GetEngineDevice();
    if (pDevice == nullptr)
        return false;
    if (s_Buffers.m_pDevice != pDevice)
    {
        // Buffers of another device are gone with it.
        s_Buffers = SQuadBuffers();
        s_Buffers.m_pDevice = pDevice;
    }
    if (s_Buffers.m_pPositions != nullptr)
        return true;
    // Room for one full batch: 256 quads of 4 vertices are 1024 vertices, so 12288 bytes of
    // positions, 8192 of texture coordinates and 4096 of colours.
    return CreateDynamicVertexBuffer(&s_Buffers.m_pPositions, kBatchQuads * 4 * 12, 0) &&
           CreateDynamicVertexBuffer(&s_Buffers.m_pTexCoords, kBatchQuads * 4 * 8, 0) &&
           CreateDynamicVertexBuffer(&s_Buffers.m_pColors, kBatchQuads * 4 * 4, 0);
}

// Writes p_nCount quads to the start of the buffers, so quad q owns vertices q * 4 to q * 4 + 3;
// the draw loop relies on that. The count must not exceed kBatchQuads, which the batching in
// Draw2DQuads ensures.
bool Fill(const S2DTechniqueQuad* p_pQuads, int32_t p_nCount)
{
    void *pPositions = nullptr, *pTexCoords = nullptr, *pColors = nullptr;
    const uint32_t nVertices = uint32_t(p_nCount) * 4;
    if (!LockBuffer(s_Buffers.m_pPositions, 0, nVertices * 12, &pPositions, Gpu::e_Lock_Discard))
        return false;
    // From here on a failed lock has to undo the locks taken before it, or those buffers would
    // stay locked for the next batch.
    if (!LockBuffer(s_Buffers.m_pTexCoords, 0, nVertices * 8, &pTexCoords, Gpu::e_Lock_Discard))
    {
        UnlockBuffer(s_Buffers.m_pPositions);
        return false;
    }
    if (!LockBuffer(s_Buffers.m_pColors, 0, nVertices * 4, &pColors, Gpu::e_Lock_Discard))
    {
        UnlockBuffer(s_Buffers.m_pPositions);
        UnlockBuffer(s_Buffers.m_pTexCoords);
        return false;
    }
    auto* pfPositions = static_cast<float*>(pPositions);
    auto* pfTexCoords = static_cast<float*>(pTexCoords);
    auto* pnColors = static_cast<uint32_t*>(pColors);
    for (int32_t q = 0; q < p_nCount; ++q)
        for (const S2DTechniqueVertex& V : p_pQuads[q].m_aVertices)
        {
            *pfPositions++ = V.m_fX;
            *pfPositions++ = V.m_fY;
            *pfPositions++ = V.m_fZ;
            *pfTexCoords++ = V.m_fU;
            *pfTexCoords++ = V.m_fV;
            *pnColors++ = V.m_nColor;
        }
    const bool bOk = UnlockBuffer(s_Buffers.m_pPositions);
    return UnlockBuffer(s_Buffers.m_pTexCoords) && UnlockBuffer(s_Buffers.m_pColors) && bOk;
}

bool SetStreams()
{
    // The strides match what Fill writes per vertex: three floats, two floats and one packed
    // colour. Stream 7 has the same number as kTexcoord0 in shader_2d.cpp.
    SStreamDesc Positions, TexCoords, Colors;
    Positions.m_pBuffer = s_Buffers.m_pPositions;
    Positions.m_nStride = 12;
    TexCoords.m_pBuffer = s_Buffers.m_pTexCoords;
    TexCoords.m_nStride = 8;
    Colors.m_pBuffer = s_Buffers.m_pColors;
    Colors.m_nStride = 4;
    return SetStream(0, Positions) && SetStream(7, TexCoords) && SetStream(9, Colors);
}
} // namespace

// p_pnDrawn, when given, receives how many quads were drawn from the front, so after a failure the
// caller can go on at that index.
bool Draw2DQuads(const S2DTechniqueQuad* p_pQuads, int32_t p_nCount, Gpu::CTexture* p_pWhite, int32_t* p_pnDrawn)
{
    if (p_pnDrawn != nullptr)
        *p_pnDrawn = 0;
    if (p_nCount <= 0)
        return true;
    RegisterGameSemantics();
    if (!EnsureBuffers())
        return false;
    // The fixed-function drawing around these quads changes the device
    // behind the state cache.
    ForgetDeviceState();
    SetCullMode(1);  // mirrored quads show too
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_DiffuseMap);
    bool bOk = true;
    int32_t nDrawn = 0;
    // For example, 300 quads go out as a batch of 256 and one of 44. A failure inside the batch
    // clears bOk, which ends this loop too.
    for (int32_t nFirst = 0; nFirst < p_nCount && bOk; nFirst += kBatchQuads)
    {
        const int32_t nBatch = p_nCount - nFirst < kBatchQuads ? p_nCount - nFirst : kBatchQuads;
        if (!Fill(p_pQuads + nFirst, nBatch))
        {
            bOk = false;
            break;
        }
        for (int32_t q = 0; q < nBatch; ++q)
        {
            const S2DTechniqueQuad& Quad = p_pQuads[nFirst + q];
            STechniqueItem Item;
            // The item carries nothing but the transparency type; the technique reads it back to
            // choose the blending.
            Item.SetFloat(e_Semantic_TransparencyType, Quad.m_fTransparencyType);
            STechniqueContext Context;
            Context.m_pInstance = &Item;
            const PFN_Technique pfnTechnique = Quad.m_eTechnique == e_2DQuad_Font    ? &FontAlphaTechnique
                                               : Quad.m_eTechnique == e_2DQuad_Video ? &VideoAlphaTechnique
                                                                                     : &Sprite2DTechnique;
            if (pfnTechnique(&Context) <= 0)
            {
                bOk = false;
                break;
            }
            // The quad's own device texture on the diffuse sampler.
            const int nStage = FindSamplerForKey(nDiffuse);
            // This comes after the technique because the technique binds its own texture to the
            // same sampler, and the quad's texture has to replace it. Without such a sampler the
            // quad is drawn with no texture set here.
            if (nStage >= 0)
            {
                SetSamplerBitmap(Quad.m_pTexture != nullptr ? Quad.m_pTexture : p_pWhite, uint32_t(nStage));
                SetSamplerFilter(uint32_t(nStage), 2, 2, 0);
                SetSamplerAddress(uint32_t(nStage), 0, 0, 0);
            }
            // The fan starts at the quad's first vertex: quad 3 of a batch starts at vertex 12.
            if (!SetStreams() || !DrawTriangleFan(uint32_t(q * 4), 2))
            {
                bOk = false;
                break;
            }
            ++nDrawn;
        }
    }
    // Failures break out of the loops instead of returning, so this and the count below are
    // reached in every case once drawing has begun.
    ForgetDeviceState();
    if (p_pnDrawn != nullptr)
        *p_pnDrawn = nDrawn;
    return bOk;
}

void Release2DQuadBuffers()
{
    Gpu::SafeRelease(s_Buffers.m_pPositions);
    Gpu::SafeRelease(s_Buffers.m_pTexCoords);
    Gpu::SafeRelease(s_Buffers.m_pColors);
    s_Buffers = SQuadBuffers();
}
