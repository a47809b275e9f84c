#include "EngineExtensions/Default/default_shaders.h"

#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexDefault("Default");
SPixelShaderSlot s_PixelDefaultNoDiffuse("DefaultNoDiffuse");
} // namespace

void ComputeDefaultColor(const float p_afItemColor[4], const float p_afTransparent[4], bool p_bHasDiffuseMap,
                         const float p_afDiffuse[4], float p_afOut[4])
{
    std::memcpy(p_afOut, p_afItemColor, 4 * sizeof(float));
    if (p_afTransparent[0] != 0.0f || p_afTransparent[1] != 0.0f || p_afTransparent[2] != 0.0f)
        for (int i = 0; i < 3; ++i)
            p_afOut[i] *= p_afTransparent[i];
    if (!p_bHasDiffuseMap)
        for (int i = 0; i < 3; ++i)
            p_afOut[i] *= p_afDiffuse[i];
}

int32_t DefaultNoDiffuseTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindShaderSlots(s_VertexDefault, s_PixelDefaultNoDiffuse))
        return e_Technique_Decline;
    const int32_t nDiffuseMap = GameSemantic(e_GameSemantic_DiffuseMap);
    const int32_t nModulateMap = GameSemantic(e_GameSemantic_ModulateMap);
    const int32_t nDiffuse = GetTechniqueHandle(p_pContext, nDiffuseMap);
    BindTextureToSamplerKey(nDiffuse, nDiffuseMap);
    BindTextureToSamplerKey(GetTechniqueHandle(p_pContext, nModulateMap), nModulateMap);

    float afItemColor[4], afSecond[4], afTransparent[4], afDiffuse[4];
    GetItemColors(p_pContext, afItemColor, afSecond);
    GetGameVector(p_pContext, e_GameSemantic_Transparent, afTransparent);
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afDiffuse);

    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    float afVertex[kPartBoneMax * 3 * 4 + 10 * 4] = {};
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    ComputeDefaultColor(afItemColor, afTransparent, nDiffuse != -1, afDiffuse, afVertex + 16);
    std::memcpy(afVertex + 20, afSecond, 4 * sizeof(float));
    std::memcpy(afVertex + 24, Part.m_afVectorsA, 8 * sizeof(float));
    std::memcpy(afVertex + 32, Part.m_afVectorsB, 8 * sizeof(float));
    for (int32_t i = 0; i < Part.m_nBoneCount; ++i)
        GetItemBone(p_pContext, Part.m_anBones[i], afVertex + 40 + 12 * i);
    // A part without bones gets the identity in the first bone's registers,
    // so the shader never reads rows left by another technique.
    int32_t nRegisters = 3 * Part.m_nBoneCount + 10;
    if (Part.m_nBoneCount == 0)
    {
        GetItemBone(nullptr, -1, afVertex + 40);
        nRegisters = 13;
    }
    SetVertexShaderConstants(0, afVertex, uint32_t(nRegisters));

    float afPixel[16] = {};
    GetCameraPosition(afPixel);
    afPixel[4] = 0.1f;
    afPixel[7] = 0.001f;
    afPixel[8] = 4.4444447f;
    afPixel[9] = 1.0f;
    afPixel[10] = 1.0f;
    // c3, free in the fixed layout, tells the shader whether a diffuse map is bound.
    afPixel[12] = nDiffuse != -1 ? 1.0f : 0.0f;
    SetPixelShaderConstants(0, afPixel, 4);
    return e_Technique_Draw;
}
