/*
 * Sets up shaders, textures, blend state and constants for rain-wet terrain, wet skinned parts and
 * the falling drops. Each technique draws on pass 0 and builds its constant rows in zeroed local
 * arrays before uploading them. The material environment supplies the weather: game time, night
 * factor and water level feed the terrain row, wetness the skin row and the carried lights the
 * drops. The terrain and skin techniques also set a stencil replace value, and rely on a following
 * pass call to clear the stencil test.
 */
#include "EngineExtensions/Rain/rain_techniques.h"

#include <cmath>
#include <cstring>

#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexTerrain("RainMultiDiffuse");
SPixelShaderSlot s_PixelTerrain("RainMultiDiffuse");
SVertexShaderSlot s_VertexSkin("DiffuseSkinNormalGloss");
SPixelShaderSlot s_PixelSkin("RainSkinDiffuseNormalGloss");
SVertexShaderSlot s_VertexDrops("RainPart");
SVertexShaderSlot s_VertexDropsLit("RainPartLighted");
SPixelShaderSlot s_PixelDrops("RainPart");

constexpr uint32_t kTexcoord0 = 7;
constexpr int32_t kTexcoordFloat2 = 1;
constexpr uint32_t kRainTexture = 740;
// The largest single-precision float below 0.2.
const float kNightScale = std::nextafter(0.2f, 0.0f);

bool LoadWithOverride(SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel)
{
    SetVertexComponentType(kTexcoord0, kTexcoordFloat2);
    const bool bOk = BindShaderSlots(p_Vertex, p_Pixel);
    SetVertexComponentType(kTexcoord0, -1);
    return bOk;
}

void BindByKey(const STechniqueContext* p_pContext, int32_t p_nRelative)
{
    BindTextureToSamplerKey(GetGameHandle(p_pContext, p_nRelative), GameSemantic(p_nRelative));
}

void FillLight(const SCarriedLight& p_Light, float* p_afPosition, float* p_afDirection)
{
    std::memcpy(p_afPosition, p_Light.m_afPosition, 3 * sizeof(float));
    p_afPosition[3] = p_Light.m_fRange;
    // Four floats are copied, but the fourth is then replaced by m_fSecond, so this order matters.
    std::memcpy(p_afDirection, p_Light.m_afDirection, 4 * sizeof(float));
    p_afDirection[3] = p_Light.m_fSecond;
}
} // namespace

// Time 12 gives the phases 0.4 (12 x 0.2 = 2.4) and 0.54 (12.7 x 0.2 = 2.54); night factor 1 gives
// about 0.3 and water level 2 gives 0.6.
void GetRainTerrainRow(float p_fGameTime, float p_fNightFactor, float p_fWaterLevel, float p_afOut[4])
{
    p_afOut[0] = Fraction(p_fGameTime * 0.2f);
    p_afOut[1] = Fraction((p_fGameTime + 0.7f) * 0.2f);
    p_afOut[2] = 0.5f - p_fNightFactor * kNightScale;
    p_afOut[3] = p_fWaterLevel * 0.3f;
}

// Each light owns two fixed rows, starting at floats 0 and 8; the fifth row holds the cosines of
// half the cone angles, so an angle of 1 radian stores cos 0.5, about 0.88. A slot whose light is
// not taken keeps its defaults: with the second player's light alone, the first slot stays at the
// defaults and the result is still true. Intensity only decides whether a light is taken and is
// not stored.
bool GetRainLightRows(const SMaterialEnvironment& p_Env, float p_afOut[20])
{
    const float afDefaults[20] = {0, 0, 0, 0.001f, 1, 0, 0, 0.001f, 0, 0, 0, 0.001f, 1, 0, 0, 0.001f, 1, 1, 1, 1};
    std::memcpy(p_afOut, afDefaults, sizeof(afDefaults));
    bool bTaken = false;
    if (p_Env.m_nPlayerCount >= 1 && p_Env.m_aPlayerLights[0].m_fIntensity > 0.0f)
    {
        FillLight(p_Env.m_aPlayerLights[0], p_afOut, p_afOut + 4);
        p_afOut[16] = std::cos(p_Env.m_aPlayerLights[0].m_fConeAngle * 0.5f);
        bTaken = true;
    }
    if (p_Env.m_nPlayerCount >= 2 && p_Env.m_aPlayerLights[1].m_fIntensity > 0.0f)
    {
        FillLight(p_Env.m_aPlayerLights[1], p_afOut + 8, p_afOut + 12);
        p_afOut[17] = std::cos(p_Env.m_aPlayerLights[1].m_fConeAngle * 0.5f);
        bTaken = true;
    }
    return bTaken;
}

int32_t RainMultiDiffuseTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        // This is the call after the drawn pass: the stencil test must not carry over to the next
        // item.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    if (!BindShaderSlots(s_VertexTerrain, s_PixelTerrain))
        return e_Technique_Decline;
    BindByKey(p_pContext, e_GameSemantic_DiffuseMap);
    BindByKey(p_pContext, e_GameSemantic_DiffuseMap2);
    // Layers 3 and 4 are optional, so a handle of -1 skips the bind; the first two layers are
    // bound unchecked.
    for (int32_t n : {e_GameSemantic_DiffuseMap3, e_GameSemantic_DiffuseMap4})
        if (GetGameHandle(p_pContext, n) != -1)
            BindByKey(p_pContext, n);
    for (int32_t n : {e_GameSemantic_NormalMap, e_GameSemantic_NormalMap2, e_GameSemantic_NormalMap3,
                      e_GameSemantic_NormalMap4, e_GameSemantic_EnvMap})
        BindByKey(p_pContext, n);
    BindBankZeroTexture(kRainTexture, 9, true);

    float afVertex[13 * 4] = {};
    float afPixel[23 * 4] = {};
    FillMultiLayerConstants(p_pContext, afVertex, afPixel);
    SetVertexShaderConstants(0, afVertex, 13);
    const SMaterialEnvironment Env = GetMaterialEnvironment();
    // Float 88 is the start of c22 (22 x 4), written after the layer constants so that these four
    // values stand.
    GetRainTerrainRow(Env.m_fGameTime, Env.m_fNightFactorRain, Env.m_fWaterLevel, afPixel + 88);
    SetPixelShaderConstants(0, afPixel, 23);
    SetSeparateAlphaBlend(false);
    SetBlendMode(0, false);
    SetAlphaTest(0.0f);
    SetReplaceStencil(0);
    return e_Technique_Draw;
}

int32_t RainSkinDiffuseNormalSpecTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass < 0)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    if (!LoadWithOverride(s_VertexSkin, s_PixelSkin))
        return e_Technique_Decline;
    SetSeparateAlphaBlend(false);
    SetBlendMode(0, true);
    SetAlphaTest(0.0f);
    // A missing diffuse map stays -1, the default texture.
    BindTexture(GetSwappedDiffuse(p_pContext), 0);
    BindTexture(GetGameHandle(p_pContext, e_GameSemantic_NormalMap), 1);

    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    // Eleven rows for the model block, then room for three per bone, so the bones start at float
    // 44 (11 x 4).
    float afVertex[(11 + 3 * kPartBoneMax) * 4] = {};
    FillModelBlock(p_pContext, Part, afVertex);
    const int32_t nBones = FillPartBones(p_pContext, Part, afVertex + 44);
    SetVertexShaderConstants(0, afVertex, uint32_t(11 + nBones));

    float afPixel[25 * 4] = {};
    GetCameraPosition(afPixel);
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afPixel + 8);
    GetGameVector(p_pContext, e_GameSemantic_Specular, afPixel + 12);
    FillSurfaceAndBloomRows(p_pContext, afPixel);
    afPixel[96] = GetMaterialEnvironment().m_fSkinWetness;
    SetPixelShaderConstants(0, afPixel, 25);
    // The item's own stencil value, where the terrain technique passes 0.
    SetReplaceStencil(GetItemStencilValue(p_pContext));
    return e_Technique_Draw;
}

int32_t RainPartTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    float afVertex[10 * 4] = {};
    // Taken first because the lights choose the vertex shader. They go to float 20 (c5); the
    // matrix and origin fill c0-c4 later, and all ten rows are uploaded even when unlit, with the
    // defaults.
    const bool bLit = GetRainLightRows(GetMaterialEnvironment(), afVertex + 20);
    if (!LoadWithOverride(bLit ? s_VertexDropsLit : s_VertexDrops, s_PixelDrops))
        return e_Technique_Decline;
    SetBlendMode(2, true);
    BindByKey(p_pContext, e_GameSemantic_DiffuseMap);
    SetAlphaTest(1.0f);
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    GetGameVector(p_pContext, e_GameSemantic_RainOrigin, afVertex + 16);
    SetVertexShaderConstants(0, afVertex, 10);
    return e_Technique_Draw;
}
