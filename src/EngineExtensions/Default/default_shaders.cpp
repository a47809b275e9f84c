/*
 * Draws an item with the Default vertex shader, either as the general fallback or as the sky. Both
 * techniques act on pass 0 alone, bind their shaders before they change constants or states, and
 * decline when binding fails. They load the vertex registers through one helper, so a change to
 * that layout reaches both. The fallback leaves blending, culling and depth to its caller, while
 * the sky sets them itself.
 */
#include "EngineExtensions/Default/default_shaders.h"

#include <cstring>

#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexDefault("Default");
SPixelShaderSlot s_PixelDefaultNoDiffuse("DefaultNoDiffuse");
SPixelShaderSlot s_PixelSky("Sky");

// Vertex constants of the Default vertex shader for the item's part, with the
// given colour and second colour (c4, c5): the view-projection, the part's
// vectors and its bone rows. A part without bones gets the identity in the
// first bone's registers, so the shader never reads rows left by another
// technique.
void SetDefaultVertexConstants(STechniqueContext* p_pContext, const float p_afColor[4], const float p_afSecond[4])
{
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    // Ten fixed registers (40 floats) come first, then three registers (12 floats) per bone, so
    // the part's bone count must not exceed kPartBoneMax.
    float afVertex[kPartBoneMax * 3 * 4 + 10 * 4] = {};
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(afVertex + 16, p_afColor, 4 * sizeof(float));
    std::memcpy(afVertex + 20, p_afSecond, 4 * sizeof(float));
    std::memcpy(afVertex + 24, Part.m_afVectorsA, 8 * sizeof(float));
    std::memcpy(afVertex + 32, Part.m_afVectorsB, 8 * sizeof(float));
    for (int32_t i = 0; i < Part.m_nBoneCount; ++i)
        GetItemBone(p_pContext, Part.m_anBones[i], afVertex + 40 + 12 * i);
    // Only the filled registers are uploaded: two bones give 3 * 2 + 10 = 16. The boneless case
    // below sends 13, the ten fixed ones and the three identity rows.
    int32_t nRegisters = 3 * Part.m_nBoneCount + 10;
    if (Part.m_nBoneCount == 0)
    {
        GetItemBone(nullptr, -1, afVertex + 40);
        nRegisters = 13;
    }
    SetVertexShaderConstants(0, afVertex, uint32_t(nRegisters));
}
} // namespace

void ComputeDefaultColor(const float p_afItemColor[4], const float p_afTransparent[4], bool p_bHasDiffuseMap,
                         const float p_afDiffuse[4], float p_afOut[4])
{
    std::memcpy(p_afOut, p_afItemColor, 4 * sizeof(float));
    // A transparent colour of exactly (0, 0, 0) counts as not set; one non-zero component is
    // enough to apply all three. With item red 0.8 and transparent (0.5, 0, 0) the result is (0.4,
    // 0, 0). Alpha stays the item's own.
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
    // A handle of -1 means no diffuse map. It decides twice below: whether the material's diffuse
    // colour tints c4, and the flag in c3.x.
    const int32_t nDiffuse = GetTechniqueHandle(p_pContext, nDiffuseMap);
    BindTextureToSamplerKey(nDiffuse, nDiffuseMap);
    BindTextureToSamplerKey(GetTechniqueHandle(p_pContext, nModulateMap), nModulateMap);

    float afItemColor[4], afSecond[4], afTransparent[4], afDiffuse[4];
    GetItemColors(p_pContext, afItemColor, afSecond);
    GetGameVector(p_pContext, e_GameSemantic_Transparent, afTransparent);
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afDiffuse);

    float afColor[4];
    ComputeDefaultColor(afItemColor, afTransparent, nDiffuse != -1, afDiffuse, afColor);
    SetDefaultVertexConstants(p_pContext, afColor, afSecond);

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

int32_t SkyTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    // The depth bitmap is checked before the shaders are bound, because the sky shader needs it to
    // tell where the frame is empty.
    const int32_t nDepth = GetDepthSourceBitmap();
    if (nDepth < 0 || !BindShaderSlots(s_VertexDefault, s_PixelSky))
        return e_Technique_Decline;
    const float afWhite[4] = {1, 1, 1, 1};
    SetDefaultVertexConstants(p_pContext, afWhite, afWhite);
    BindClampedBitmap(nDepth, 1, false);
    SetBlendMode(0, false);
    SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_DepthWrite);
    if (Gpu::CDevice* pDevice = GetEngineDevice())
    {
        // The render flags above only drop depth writing; the depth test is switched off here,
        // directly on the device.
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 0);
    }
    SetCullMode(Gpu::e_Cull_None);
    // A clear day's blue, the horizon paler; the night takes most of it.
    const float fLight = 1.0f - 0.85f * GetMaterialEnvironment().m_fNightLight;
    // The third row starts with the light factor: a night value of 0 gives 1, a value of 1 gives 1
    // - 0.85 = 0.15, so the sky never turns fully black within that range.
    const float afPixel[12] = {0.24f, 0.45f, 0.80f, 1.0f, 0.62f, 0.74f, 0.88f, 1.0f, fLight, 0.0f, 0.0f, 0.0f};
    SetPixelShaderConstants(0, afPixel, 3);
    return e_Technique_Draw;
}
