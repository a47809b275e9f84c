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
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_DiffuseMap);
    bool bDrawn = false;
    for (Context.m_nPass = 0; Context.m_nPass < 4; ++Context.m_nPass)
    {
        if (RunTechnique(h.m_nTechnique, &Context) <= 0)
            break;
        // The item's own device texture (white without one) on the diffuse sampler.
        const int nStage = FindSamplerForKey(nDiffuse);
        if (nStage >= 0)
        {
            const STexture2D* pTexture = h.m_pTexture != nullptr ? h.m_pTexture : GetWhiteTexture();
            SetSamplerBitmap(pTexture != nullptr ? pTexture->m_pDeviceTexture : nullptr, uint32_t(nStage));
            SetSamplerFilter(uint32_t(nStage), 2, 2, 0);
            // A decal's texture is clamped at its box's edges (set by its technique).
            if (!bDecal)
                SetSamplerAddress(uint32_t(nStage), 0, 0, 0);
        }
        SStreamDesc Positions, Colors, TexCoords;
        Positions.m_pBuffer = Colors.m_pBuffer = TexCoords.m_pBuffer = s_pBuffer;
        Positions.m_nStride = Colors.m_nStride = TexCoords.m_nStride = uint32_t(sizeof(SFxDrawVertex));
        Colors.m_nOffset = 12;
        TexCoords.m_nOffset = 16;
        if (!(SetStream(0, Positions) && SetStream(7, TexCoords) && SetStream(9, Colors)))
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

void ReleaseFxDrawBuffer()
{
    Gpu::SafeRelease(s_pBuffer);
    s_pBufferDevice = nullptr;
}
