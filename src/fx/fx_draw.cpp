#include "fx/fx_draw.h"

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Particles/position_color_tex.h"
#include "fx/fx_decal.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"

using namespace SarvelEngine;

namespace
{
Gpu::CBuffer* s_pBuffer = nullptr;
Gpu::CDevice* s_pBufferDevice = nullptr;
// Vertex sets of any size (the rain): grown to the largest set, uploaded once
// per set however many times it is drawn.
Gpu::CBuffer* s_pSetBuffer = nullptr;
Gpu::CDevice* s_pSetBufferDevice = nullptr;
int32_t s_nSetCapacity = 0;
uint32_t s_nSetUploaded = 0;

bool EnsureBuffer()
{
    Gpu::CDevice* pDevice = GetEngineDevice();
    if (pDevice == nullptr)
        return false;
    if (s_pBufferDevice != pDevice)
    {
        // A buffer of another device is gone with it.
        s_pBuffer = nullptr;
        s_pBufferDevice = pDevice;
    }
    return s_pBuffer != nullptr ||
           CreateDynamicVertexBuffer(&s_pBuffer, uint32_t(sizeof(SFxDrawVertex)) * kFxMaxItemVertices, 0);
}

bool UploadSet(const SFxBatch& p_rBatch)
{
    Gpu::CDevice* pDevice = GetEngineDevice();
    if (pDevice == nullptr)
        return false;
    if (s_pSetBufferDevice != pDevice)
    {
        s_pSetBuffer = nullptr;
        s_nSetCapacity = 0;
        s_nSetUploaded = 0;
        s_pSetBufferDevice = pDevice;
    }
    if (s_pSetBuffer != nullptr && s_nSetUploaded == p_rBatch.m_nSerial && p_rBatch.m_nSerial != 0)
        return true;
    if (s_nSetCapacity < p_rBatch.m_nVertexCount)
    {
        Gpu::SafeRelease(s_pSetBuffer);
        s_nSetCapacity = 0;
        if (!CreateDynamicVertexBuffer(&s_pSetBuffer,
                                       uint32_t(sizeof(SFxDrawVertex)) * uint32_t(p_rBatch.m_nVertexCount), 0))
            return false;
        s_nSetCapacity = p_rBatch.m_nVertexCount;
    }
    s_nSetUploaded = 0;
    void* pData = nullptr;
    const uint32_t nBytes = uint32_t(sizeof(SFxDrawVertex)) * uint32_t(p_rBatch.m_nVertexCount);
    if (!LockBuffer(s_pSetBuffer, 0, nBytes, &pData, Gpu::e_Lock_Discard))
        return false;
    std::memcpy(pData, p_rBatch.m_pVertices, nBytes);
    if (!UnlockBuffer(s_pSetBuffer))
        return false;
    s_nSetUploaded = p_rBatch.m_nSerial;
    return true;
}

// The item's own device texture (white without one) on the diffuse sampler.
void BindItemTexture(const STexture2D* p_pTexture, bool p_bWrap)
{
    const int nStage = FindSamplerForKey(GameSemantic(e_GameSemantic_DiffuseMap));
    if (nStage < 0)
        return;
    const STexture2D* pTexture = p_pTexture != nullptr ? p_pTexture : GetWhiteTexture();
    SetSamplerBitmap(pTexture != nullptr ? pTexture->m_pDeviceTexture : nullptr, uint32_t(nStage));
    SetSamplerFilter(uint32_t(nStage), 2, 2, 0);
    if (p_bWrap)
        SetSamplerAddress(uint32_t(nStage), 0, 0, 0);
}

bool SetVertexStreams(Gpu::CBuffer* p_pBuffer)
{
    SStreamDesc Positions, Colors, TexCoords;
    Positions.m_pBuffer = Colors.m_pBuffer = TexCoords.m_pBuffer = p_pBuffer;
    Positions.m_nStride = Colors.m_nStride = TexCoords.m_nStride = uint32_t(sizeof(SFxDrawVertex));
    Colors.m_nOffset = 12;
    TexCoords.m_nOffset = 16;
    return SetStream(0, Positions) && SetStream(7, TexCoords) && SetStream(9, Colors);
}

// The soft and screen techniques answer 0 as "no pass".
int32_t RunTechnique(int32_t p_nTechnique, STechniqueContext* p_pContext)
{
    if (p_nTechnique == e_FxTechnique_PositionColorTex)
        return PositionColorTexTechnique(p_pContext);
    if (p_nTechnique == e_FxTechnique_Decal)
        return DecalItemTechnique(p_pContext);
    const int32_t n = p_nTechnique == e_FxTechnique_Soft ? PositionColorTexZFadeTechnique(p_pContext)
                                                         : PositionColorTexScreenTechnique(p_pContext);
    return n == 0 ? e_Technique_NoPass : n;
}
} // namespace

bool DrawFxItemNow(const SFxDrawHeader& h, const SFxDrawVertex* p_pVertices)
{
    if (h.m_nVertexCount <= 0 || h.m_nVertexCount > kFxMaxItemVertices || p_pVertices == nullptr)
        return false;
    RegisterGameSemantics();
    if (!EnsureBuffer())
        return false;
    void* pData = nullptr;
    const uint32_t nBytes = uint32_t(sizeof(SFxDrawVertex)) * uint32_t(h.m_nVertexCount);
    if (!LockBuffer(s_pBuffer, 0, nBytes, &pData, Gpu::e_Lock_Discard))
        return false;
    std::memcpy(pData, p_pVertices, nBytes);
    if (!UnlockBuffer(s_pBuffer))
        return false;
    STechniqueItem Item;
    Item.SetFloat(e_Semantic_TransparencyType, h.m_fTransparencyType);
    Item.SetGameHandle(e_GameSemantic_DiffuseMap, h.m_nDiffuseHandle != 0 ? h.m_nDiffuseHandle : -1);
    const bool bDecal = h.m_nTechnique == e_FxTechnique_Decal;
    if (bDecal)
    {
        // The box rows are a 3 x 4 value, which only a parameter list carries.
        Item.SetValue(GameSemantic(e_GameSemantic_DecalValues), h.m_afDecalValues);
        if (!SetSemanticValue(GameSemantic(e_GameSemantic_DecalMatrix), h.m_afDecalBox, &Item.m_pParams))
            return false;
    }
    STechniqueContext Context;
    Context.m_pInstance = &Item;
    SetCullMode(Gpu::e_Cull_None);
    bool bDrawn = false;
    for (Context.m_nPass = 0; Context.m_nPass < 4; ++Context.m_nPass)
    {
        if (RunTechnique(h.m_nTechnique, &Context) <= 0)
            break;
        // A decal's texture is clamped at its box's edges (set by its technique).
        BindItemTexture(h.m_pTexture, !bDecal);
        if (!SetVertexStreams(s_pBuffer))
            return false;
        const uint32_t n = uint32_t(h.m_nVertexCount);
        switch (h.m_nPrimitive)
        {
        case 0:
            bDrawn = DrawTriangleList(0, n / 3);
            break;
        case 2:
            bDrawn = DrawTriangleStrip(0, n - 2);
            break;
        default:
            bDrawn = DrawTriangleFan(0, n - 2);
            break;
        }
        if (!bDrawn)
            return false;
    }
    return bDrawn;
}

int32_t RenderFxPacket(SGeometryPacketContext* p_pContext)
{
    if (p_pContext->m_nPass == 0 && p_pContext->m_pUserData != nullptr)
    {
        const auto* pHeader = static_cast<const SFxDrawHeader*>(p_pContext->m_pUserData);
        DrawFxItemNow(*pHeader, reinterpret_cast<const SFxDrawVertex*>(pHeader + 1));
    }
    // The item drew itself: no pass for the draw list.
    return 0;
}

bool DrawFxBatchNow(const SFxBatch& p_rBatch, int32_t p_nDraw)
{
    if (p_rBatch.m_nVertexCount < 3 || p_rBatch.m_pVertices == nullptr || p_rBatch.m_pfnTechnique == nullptr ||
        p_nDraw < 0 || p_nDraw >= p_rBatch.m_nDrawCount || p_nDraw >= kFxBatchMaxDraws)
        return false;
    RegisterGameSemantics();
    if (!UploadSet(p_rBatch))
        return false;
    STechniqueItem Item;
    if (p_rBatch.m_bHasTransparencyType)
        Item.SetFloat(e_Semantic_TransparencyType, p_rBatch.m_fTransparencyType);
    Item.SetGameHandle(e_GameSemantic_DiffuseMap, p_rBatch.m_nDiffuseHandle != 0 ? p_rBatch.m_nDiffuseHandle : -1);
    if (p_rBatch.m_bHasOrigin)
        Item.SetValue(GameSemantic(e_GameSemantic_RainOrigin), p_rBatch.m_aafOrigin[p_nDraw]);
    STechniqueContext Context;
    Context.m_pInstance = &Item;
    SetCullMode(Gpu::e_Cull_None);
    bool bDrawn = false;
    for (Context.m_nPass = 0; Context.m_nPass < 4; ++Context.m_nPass)
    {
        if (p_rBatch.m_pfnTechnique(&Context) <= 0)
            break;
        BindItemTexture(p_rBatch.m_pTexture, true);
        if (!SetVertexStreams(s_pSetBuffer))
            return false;
        bDrawn = DrawTriangleList(0, uint32_t(p_rBatch.m_nVertexCount) / 3);
        if (!bDrawn)
            return false;
    }
    return bDrawn;
}

int32_t RenderFxBatchPacket(SGeometryPacketContext* p_pContext)
{
    if (p_pContext->m_nPass == 0 && p_pContext->m_pUserData != nullptr)
    {
        const auto* pDraw = static_cast<const SFxBatchDraw*>(p_pContext->m_pUserData);
        DrawFxBatchNow(*pDraw->m_pBatch, pDraw->m_nDraw);
    }
    return 0;
}

void ReleaseFxDrawBuffer()
{
    Gpu::SafeRelease(s_pSetBuffer);
    s_pSetBufferDevice = nullptr;
    s_nSetCapacity = 0;
    s_nSetUploaded = 0;
    Gpu::SafeRelease(s_pBuffer);
    s_pBufferDevice = nullptr;
}
