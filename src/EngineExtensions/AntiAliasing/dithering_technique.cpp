#include "EngineExtensions/AntiAliasing/dithering_technique.h"

#include <cmath>
#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "EngineExtensions/TextureSwap/texture_swap_table.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_Vertex("DitheringSkinNormalSpec");
SPixelShaderSlot s_Pixel("DitheringSkinNormalSpec");

// Relative game semantics read beside the named ones.
constexpr int32_t kSpecularAlpha = 3;
constexpr int32_t kBloomLimit = 8;
constexpr int32_t kBloomIntensity = 9;
constexpr int32_t kAlphaDistanceFactor = 10;
constexpr int32_t kBumpHeight = 11;
constexpr int32_t kSelfIllumination = 15;
constexpr int32_t kCastShadowOnly = 16;
constexpr int32_t kBloomMap = 25;
constexpr int32_t kEngineStencilValue = 8;

float GameFloat(const STechniqueContext* p_pContext, int32_t p_nRelative, float p_fMissing)
{
    return GetTechniqueFloat(p_pContext, GameSemantic(p_nRelative), p_fMissing);
}
} // namespace

float GetDitherLevel(const float p_afLevels[16], float p_fMaterialId)
{
    // Out of range (or not a number) before the conversion: drawn whole.
    if (!(p_fMaterialId >= 0.0f && p_fMaterialId < 16.0f))
        return 1.0f;
    return p_afLevels[int32_t(p_fMaterialId)];
}

int32_t DitheringSkinNormalSpecTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    if (GameFloat(p_pContext, kCastShadowOnly, 0.0f) != 0.0f)
        return e_Technique_NoPass;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    const int32_t nNormalMap = GetGameHandle(p_pContext, e_GameSemantic_NormalMap);
    const int32_t nBloomMap = GetGameHandle(p_pContext, kBloomMap);
    const float fScrollU = GameFloat(p_pContext, e_GameSemantic_ScrollU, 0.0f);
    const float fScrollV = GameFloat(p_pContext, e_GameSemantic_ScrollV, 0.0f);
    const bool bScroll = fScrollU > 0.0f || fScrollV > 0.0f;
    const bool bSkinned = Part.m_nBoneCount > 1;
    const SSemanticSource* pItem = GetTechniqueItem(p_pContext);
    int32_t nDiffuse = -1;
    if (g_pTextureSwapTable != nullptr && pItem != nullptr)
        nDiffuse = g_pTextureSwapTable->GetSelectedTexture(pItem->m_nGameInstance, p_pContext->m_nPart);
    if (nDiffuse == -1)
        nDiffuse = GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap);
    if (!BindShaderSlots(s_Vertex, s_Pixel))
        return e_Technique_Decline;

    BindTextureToSamplerKey(nDiffuse, GameSemantic(e_GameSemantic_DiffuseMap));
    if (nNormalMap != -1)
        BindTextureToSamplerKey(nNormalMap, GameSemantic(e_GameSemantic_NormalMap));
    if (nBloomMap != -1)
        BindTextureToSamplerKey(nBloomMap, GameSemantic(kBloomMap));

    float afVertex[(11 + 3 * kPartBoneMax) * 4] = {};
    float afColor[4], afSecond[4];
    GetItemColors(p_pContext, afColor, afSecond);
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(afVertex + 16, afColor, sizeof(afColor));
    std::memcpy(afVertex + 20, afSecond, sizeof(afSecond));
    std::memcpy(afVertex + 24, Part.m_afVectorsA, 8 * sizeof(float));
    std::memcpy(afVertex + 32, Part.m_afVectorsB, 8 * sizeof(float));
    if (bScroll)
    {
        afVertex[40] = fScrollU;
        afVertex[41] = fScrollV;
        afVertex[42] = GetEngineTime();
    }
    afVertex[43] = bSkinned ? 1.0f : 0.0f;
    int32_t nBoneRegisters = 3;
    GetItemBone(nullptr, -1, afVertex + 44);
    if (Part.m_nBoneCount > 0)
    {
        nBoneRegisters = 3 * Part.m_nBoneCount;
        for (int32_t i = 0; i < Part.m_nBoneCount; ++i)
            GetItemBone(p_pContext, Part.m_anBones[i], afVertex + 44 + 12 * i);
    }
    SetVertexShaderConstants(0, afVertex, uint32_t(bSkinned ? 11 + nBoneRegisters : 14));

    float afPixel[24 * 4] = {};
    GetCameraPosition(afPixel);
    afPixel[4] = nDiffuse != -1 ? 1.0f : 0.0f;
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afPixel + 8);
    afPixel[12] = 208.0f / 255.0f;
    afPixel[13] = 141.0f / 255.0f;
    afPixel[14] = 32.0f / 255.0f;
    afPixel[15] = GameFloat(p_pContext, e_GameSemantic_Highlight, 0.0f) != 0.0f ? 1.0f : 0.0f;
    afPixel[20] = GameFloat(p_pContext, e_GameSemantic_Shininess, 20.0f);
    afPixel[21] = GameFloat(p_pContext, kBumpHeight, 0.5f);
    afPixel[22] = GameFloat(p_pContext, kSpecularAlpha, 1.0f);
    afPixel[23] = GameFloat(p_pContext, kSelfIllumination, 1.0f);
    afPixel[80] = GameFloat(p_pContext, kBloomLimit, 0.0f);
    afPixel[84] = GameFloat(p_pContext, kBloomIntensity, 1.0f);
    afPixel[87] = GameFloat(p_pContext, kAlphaDistanceFactor, 0.01f);
    afPixel[88] = 0.7f;
    afPixel[89] = 40.0f / 255.0f;
    afPixel[90] = 2.2f;
    const float* pfLevels =
        static_cast<const float*>(GetTechniqueValue(p_pContext, GameSemantic(e_GameSemantic_FadeLevels)));
    const float fMaterialId = GetTechniqueFloat(p_pContext, e_Semantic_EngineMatIdFromMatFile, 0.0f);
    afPixel[92] = pfLevels != nullptr ? GetDitherLevel(pfLevels, fMaterialId) : 1.0f;
    SetPixelShaderConstants(0, afPixel, 24);

    const int32_t nType = int32_t(GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f));
    if (bSkinned || nBloomMap != -1 || nType == 0 || nType == 5)
    {
        SetSeparateAlphaBlend(false);
        SetBlendMode(0, true);
    }
    else if (nType == 1 || nType == 6)
    {
        const float f = GameFloat(p_pContext, kBloomIntensity, 1.0f);
        SetBlendFactor(f, f, f, f);
        SetBlendMode(1, true);
        SetSeparateAlphaBlend(true);
    }
    SetAlphaTest(0.0f);
    const int32_t nStencil = GetTechniqueHandle(p_pContext, kEngineStencilValue);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_StencilTest | e_RenderFlag_DepthWrite);
    SetStencilOps(Gpu::e_Cmp_Always, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Keep,
                  uint32_t(nStencil < 0 ? 0 : nStencil), 0xFFFFFFFFu, 0xFFFFFFFFu);
    return e_Technique_Draw;
}
