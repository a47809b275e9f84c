/*
 * Prepares the state for one draw of a part that fades by dither, then leaves the draw itself to
 * the caller through the returned code. Pass 0 reads the part's handles and values, binds the
 * shaders, fills the vertex and pixel constants and ends with blend, alpha and stencil state.
 * Shaders are bound before any texture or constant, so a part that is declined has changed none of
 * those. A later pass draws nothing and just clears the stencil test.
 */
#include "EngineExtensions/AntiAliasing/dithering_technique.h"

#include <cmath>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_Vertex("DitheringSkinNormalGloss");
SPixelShaderSlot s_Pixel("DitheringSkinNormalGloss");

// Relative game semantics read beside the named ones.
constexpr int32_t kBloomIntensity = 9;
constexpr int32_t kCastShadowOnly = 16;
constexpr int32_t kBloomMap = 25;
} // namespace

float GetDitherLevel(const float p_afLevels[16], float p_fMaterialId)
{
    // Out of range (or not a number) before the conversion: drawn whole.
    if (!(p_fMaterialId >= 0.0f && p_fMaterialId < 16.0f))
        return 1.0f;
    // The conversion drops the fraction, so 3.9 reads level 3 and 15.9 reads level 15; the range
    // test above keeps the index inside the sixteen entries.
    return p_afLevels[int32_t(p_fMaterialId)];
}

int32_t DitheringSkinNormalSpecTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        // Pass 0 ends by setting up a stencil value, so the follow-up pass clears the test flag to
        // keep it from later draws.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    // A part without this value reads 0 and is drawn.
    if (GetGameFloat(p_pContext, kCastShadowOnly, 0.0f) != 0.0f)
        return e_Technique_NoPass;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    const int32_t nNormalMap = GetGameHandle(p_pContext, e_GameSemantic_NormalMap);
    const int32_t nBloomMap = GetGameHandle(p_pContext, kBloomMap);
    const float fScrollU = GetGameFloat(p_pContext, e_GameSemantic_ScrollU, 0.0f);
    const float fScrollV = GetGameFloat(p_pContext, e_GameSemantic_ScrollV, 0.0f);
    // One positive value is enough to scroll; both are then uploaded as they are, together with
    // the time.
    const bool bScroll = fScrollU > 0.0f || fScrollV > 0.0f;
    const bool bSkinned = Part.m_nBoneCount > 1;
    const int32_t nDiffuse = GetSwappedDiffuse(p_pContext);
    if (!BindShaderSlots(s_Vertex, s_Pixel))
        return e_Technique_Decline;

    BindTextureToSamplerKey(nDiffuse, GameSemantic(e_GameSemantic_DiffuseMap));
    if (nNormalMap != -1)
        BindTextureToSamplerKey(nNormalMap, GameSemantic(e_GameSemantic_NormalMap));
    if (nBloomMap != -1)
        BindTextureToSamplerKey(nBloomMap, GameSemantic(kBloomMap));

    // Eleven fixed registers (c0-c10) come first, then three per bone from c11, which is why the
    // bones start at float 44. Floats 40-43 are c10: scroll u, scroll v, time and the skinned
    // flag.
    float afVertex[(11 + 3 * kPartBoneMax) * 4] = {};
    FillModelBlock(p_pContext, Part, afVertex);
    if (bScroll)
    {
        afVertex[40] = fScrollU;
        afVertex[41] = fScrollV;
        afVertex[42] = GetEngineTime();
    }
    afVertex[43] = bSkinned ? 1.0f : 0.0f;
    const int32_t nBoneRegisters = FillPartBones(p_pContext, Part, afVertex + 44);
    // An unskinned part uploads 14 registers: the eleven fixed ones and one bone's three. A part
    // with a single bone counts as unskinned.
    SetVertexShaderConstants(0, afVertex, uint32_t(bSkinned ? 11 + nBoneRegisters : 14));

    // Float n lands in register n / 4, so 88 is c22.x and 92 is c23.x.
    float afPixel[24 * 4] = {};
    GetCameraPosition(afPixel);
    afPixel[4] = nDiffuse != -1 ? 1.0f : 0.0f;
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afPixel + 8);
    afPixel[12] = 208.0f / 255.0f;
    afPixel[13] = 141.0f / 255.0f;
    afPixel[14] = 32.0f / 255.0f;
    afPixel[15] = GetGameFloat(p_pContext, e_GameSemantic_Highlight, 0.0f) != 0.0f ? 1.0f : 0.0f;
    FillSurfaceAndBloomRows(p_pContext, afPixel);
    afPixel[88] = 0.7f;
    afPixel[89] = 40.0f / 255.0f;
    afPixel[90] = 2.2f;
    const float* pfLevels =
        static_cast<const float*>(GetTechniqueValue(p_pContext, GameSemantic(e_GameSemantic_FadeLevels)));
    const float fMaterialId = GetTechniqueFloat(p_pContext, e_Semantic_EngineMatIdFromMatFile, 0.0f);
    // Without a level array the part is drawn whole; without a material id the id is 0 and the
    // first level applies.
    afPixel[92] = pfLevels != nullptr ? GetDitherLevel(pfLevels, fMaterialId) : 1.0f;
    SetPixelShaderConstants(0, afPixel, 24);

    const int32_t nType = int32_t(GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f));
    // Skinned parts and parts with a bloom map take this branch whatever their type. For the
    // others, types 1 and 6 blend by the bloom intensity, and a type such as 3 sets no blend state
    // here.
    if (bSkinned || nBloomMap != -1 || nType == 0 || nType == 5)
    {
        SetSeparateAlphaBlend(false);
        SetBlendMode(0, true);
    }
    else if (nType == 1 || nType == 6)
    {
        const float f = GetGameFloat(p_pContext, kBloomIntensity, 1.0f);
        SetBlendFactor(f, f, f, f);
        SetBlendMode(1, true);
        SetSeparateAlphaBlend(true);
    }
    SetAlphaTest(0.0f);
    SetReplaceStencil(GetItemStencilValue(p_pContext));
    return e_Technique_Draw;
}
