/*
 * Gathers item, part and camera values into the float arrays that model techniques upload as
 * shader constants, and sets a few states they share. Arrays are addressed in floats, four to a
 * register, so register n starts at float 4n. The fill functions take a part geometry read
 * beforehand, except FillMultiLayerConstants, which reads it itself and combines the others. They
 * write only their own slots and leave the rest of the array to the caller.
 */
#include "EngineExtensions/Framework/model_constants.h"

#include <cmath>
#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/TextureSwap/texture_swap_table.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
// These are game semantic numbers, which GetGameFloat passes through GameSemantic.
// kEngineStencilValue is an engine number used directly, so it does not clash with kBloomLimit
// although both are 8.
constexpr int32_t kSpecularAlpha = 3;
constexpr int32_t kBloomLimit = 8;
constexpr int32_t kBloomIntensity = 9;
constexpr int32_t kAlphaDistanceFactor = 10;
constexpr int32_t kBumpHeight = 11;
constexpr int32_t kSelfIllumination = 15;
constexpr int32_t kEngineStencilValue = 8;
} // namespace

float GetGameFloat(const STechniqueContext* p_pContext, int32_t p_nRelative, float p_fMissing)
{
    return GetTechniqueFloat(p_pContext, GameSemantic(p_nRelative), p_fMissing);
}

void FillModelBlock(const STechniqueContext* p_pContext, const SPartGeometry& p_Part, float* p_afOut)
{
    float afColor[4], afSecond[4];
    GetItemColors(p_pContext, afColor, afSecond);
    // 16 matrix floats, two colours of 4 and two vector sets of 8 make 40 floats; the second
    // colour, for example, starts at float 20, which is c5.
    std::memcpy(p_afOut, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(p_afOut + 16, afColor, sizeof(afColor));
    std::memcpy(p_afOut + 20, afSecond, sizeof(afSecond));
    std::memcpy(p_afOut + 24, p_Part.m_afVectorsA, 8 * sizeof(float));
    std::memcpy(p_afOut + 32, p_Part.m_afVectorsB, 8 * sizeof(float));
}

int32_t FillPartBones(const STechniqueContext* p_pContext, const SPartGeometry& p_Part, float* p_afOut)
{
    if (p_Part.m_nBoneCount == 0)
    {
        // A null context makes GetItemBone write the identity, so a shader that reads a bone still
        // gets a valid one; hence 3 registers, not 0.
        GetItemBone(nullptr, -1, p_afOut);
        return 3;
    }
    // Two bones fill floats 0 to 23 and return 6. The array must hold 12 floats per bone, up to
    // 960 for kPartBoneMax.
    for (int32_t i = 0; i < p_Part.m_nBoneCount; ++i)
        GetItemBone(p_pContext, p_Part.m_anBones[i], p_afOut + 12 * i);
    return 3 * p_Part.m_nBoneCount;
}

void FillFirstBone(const STechniqueContext* p_pContext, const SPartGeometry& p_Part, float p_afOut[12])
{
    // An empty bone list has no first entry: the identity stands for it.
    GetItemBone(p_Part.m_nBoneCount > 0 ? p_pContext : nullptr, p_Part.m_nBoneCount > 0 ? p_Part.m_anBones[0] : -1,
                p_afOut);
}

void FillSurfaceAndBloomRows(const STechniqueContext* p_pContext, float* p_afPixel)
{
    // Floats 20 to 23 are c5, 80 is c20.x, 84 is c21.x and 87 is c21.w. The other components of
    // c20 and c21 are not written here. The last argument of each call is used when the semantic
    // has no value.
    p_afPixel[20] = GetGameFloat(p_pContext, e_GameSemantic_Shininess, 20.0f);
    p_afPixel[21] = GetGameFloat(p_pContext, kBumpHeight, 0.5f);
    p_afPixel[22] = GetGameFloat(p_pContext, kSpecularAlpha, 1.0f);
    p_afPixel[23] = GetGameFloat(p_pContext, kSelfIllumination, 1.0f);
    p_afPixel[80] = GetGameFloat(p_pContext, kBloomLimit, 0.0f);
    p_afPixel[84] = GetGameFloat(p_pContext, kBloomIntensity, 1.0f);
    p_afPixel[87] = GetGameFloat(p_pContext, kAlphaDistanceFactor, 0.01f);
}

void FillMultiLayerConstants(const STechniqueContext* p_pContext, float p_afVertex[13 * 4], float p_afPixel[23 * 4])
{
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    FillModelBlock(p_pContext, Part, p_afVertex);
    // Float 40 is c10, right after the model block; the 12 floats of the bone end at 52, the size
    // of the array.
    FillFirstBone(p_pContext, Part, p_afVertex + 40);
    GetCameraPosition(p_afPixel);
    float afAmbient[4], afScene[4];
    GetGameVector(p_pContext, e_GameSemantic_Ambient, afAmbient);
    GetGameVector(p_pContext, e_GameSemantic_SceneAmbient, afScene);
    // Multiplied per component: 0.5 and 0.4 give 0.2. A missing vector reads as zeros and makes
    // the whole product zero.
    for (int i = 0; i < 4; ++i)
        p_afPixel[4 + i] = afAmbient[i] * afScene[i];
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, p_afPixel + 8);
    GetGameVector(p_pContext, e_GameSemantic_Specular, p_afPixel + 12);
    FillSurfaceAndBloomRows(p_pContext, p_afPixel);
}

void SetReplaceStencil(int32_t p_nRef)
{
    // Adds to the current flags, so the other render flags keep their state.
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_StencilTest | e_RenderFlag_DepthWrite);
    SetStencilOps(Gpu::e_Cmp_Always, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Keep,
                  uint32_t(p_nRef), 0xFFFFFFFFu, 0xFFFFFFFFu);
}

int32_t GetItemStencilValue(const STechniqueContext* p_pContext)
{
    const int32_t n = GetTechniqueHandle(p_pContext, kEngineStencilValue);
    // A missing value arrives as -1; as 0 it can go to SetReplaceStencil, whose unsigned cast
    // would otherwise set every bit.
    return n < 0 ? 0 : n;
}

int32_t GetSwappedDiffuse(const STechniqueContext* p_pContext)
{
    const SSemanticSource* pItem = GetTechniqueItem(p_pContext);
    int32_t n = -1;
    if (g_pTextureSwapTable != nullptr && pItem != nullptr)
        n = g_pTextureSwapTable->GetSelectedTexture(pItem->m_nGameInstance, p_pContext->m_nPart);
    // Only -1 means that no alternative is selected; it is also the start value when there is no
    // table or no item.
    return n != -1 ? n : GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap);
}

void BindClampedBitmap(int32_t p_nBitmap, uint32_t p_nStage, bool p_bLinear)
{
    SetSamplerAddress(p_nStage, kAddressClamp, kAddressClamp, kAddressClamp);
    SetSamplerFilter(p_nStage, p_bLinear ? 2 : 1, p_bLinear ? 2 : 1, 0);
    BindBitmap(p_nBitmap, p_nStage);
}

float GetTransparencyType(const STechniqueContext* p_pContext)
{
    return GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f);
}

float Fraction(float p_fValue)
{
    // The sign is kept: 2.75 gives 0.75 and -1.25 gives -0.25, not 0.75.
    return p_fValue - std::trunc(p_fValue);
}
