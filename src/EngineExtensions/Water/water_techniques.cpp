/*
 * Sets up the draw state for open water, swamp water and the water mask: shaders, textures,
 * constants, blending, depth and stencil. Each technique rejects passes other than 0, binds its
 * shaders and uploads constants from a zeroed array. The two surfaces share the constant layout,
 * the skinned vertex shader and one failure latch, so a failed bind in either makes both decline.
 * The mask does not use the latch; the swamp tests the stencil value it writes, so the mask only
 * matters when drawn earlier.
 */
#include "EngineExtensions/Water/water_techniques.h"

#include <cstring>

#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexWater("Water");
SVertexShaderSlot s_VertexWaterSkin("WaterSkin");
SVertexShaderSlot s_VertexSwamp("WaterSwamp");
SPixelShaderSlot s_PixelWater("Water");
SPixelShaderSlot s_PixelSwamp("WaterSwamp");
SVertexShaderSlot s_VertexMask("WaterMask");
SPixelShaderSlot s_PixelMask("WaterMask");

bool s_bWaterShadersFailed = false;

constexpr uint32_t kAlphaWrite = 0x8;
constexpr uint32_t kWaterStencil = 8;

// Vertex constants of both surfaces: the registers uploaded.
uint32_t FillWaterVertex(const STechniqueContext* p_pContext, const SPartGeometry& p_Part, float* p_af)
{
    // With fewer than two bones the transform sits in c0-c2 and the upload ends at c10; otherwise
    // c0-c2 keep the caller's zeros. LoadSurfaceShaders picks the shader by the same threshold, so
    // the two must change together.
    if (p_Part.m_nBoneCount < 2)
        FillFirstBone(p_pContext, p_Part, p_af);
    std::memcpy(p_af + 12, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(p_af + 28, p_Part.m_afVectorsA, 8 * sizeof(float));
    std::memcpy(p_af + 36, p_Part.m_afVectorsB, 8 * sizeof(float));
    if (p_Part.m_nBoneCount < 2)
        return 11;
    for (int32_t i = 0; i < p_Part.m_nBoneCount; ++i)
        GetItemBone(p_pContext, p_Part.m_anBones[i], p_af + 44 + 12 * i);
    // Three registers a bone: 4 bones give 11 + 12 = 23. The caller's array has room for
    // kPartBoneMax bones, so the count must not exceed that.
    return uint32_t(11 + 3 * p_Part.m_nBoneCount);
}

float Value(const STechniqueContext* p_pContext, int32_t p_nRelative)
{
    return GetGameFloat(p_pContext, p_nRelative, 0.0f);
}

// Goes through a buffer of four floats because the fourth place of the target register belongs to
// a separate scalar and must not be overwritten.
void Vector3(const STechniqueContext* p_pContext, int32_t p_nRelative, float* p_afOut)
{
    float af[4];
    GetGameVector(p_pContext, p_nRelative, af);
    p_afOut[0] = af[0];
    p_afOut[1] = af[1];
    p_afOut[2] = af[2];
}

// Pixel c0-c17 (c18 left to the swamp).
void FillWaterPixel(const STechniqueContext* p_pContext, float* p_af)
{
    // The array must arrive zeroed: places not written here, such as c1.y to c1.w, are uploaded as
    // they are.
    GetCameraPosition(p_af);
    p_af[4] = GetEngineTime() * 300.0f;
    // 91 GSPEED, 92 GAMPLITUDE, 93 GSPEED2, 94 GAMPLITUDE2
    for (int32_t i = 0; i < 4; ++i)
        p_af[8 + i] = Value(p_pContext, 91 + i);
    Vector3(p_pContext, 95, p_af + 12);
    p_af[15] = Value(p_pContext, 96);
    Vector3(p_pContext, 97, p_af + 16);
    p_af[19] = Value(p_pContext, 98);
    p_af[20] = Value(p_pContext, 99);
    p_af[21] = Value(p_pContext, 100);
    p_af[22] = Value(p_pContext, 101);
    p_af[23] = Value(p_pContext, 102);
    Vector3(p_pContext, 103, p_af + 24);
    p_af[27] = Value(p_pContext, 104);
    Vector3(p_pContext, 105, p_af + 28);
    p_af[31] = Value(p_pContext, 106);
    p_af[32] = Value(p_pContext, 107);
    p_af[33] = Value(p_pContext, 108);
    p_af[34] = Value(p_pContext, 109);
    p_af[35] = Value(p_pContext, 110);
    Vector3(p_pContext, 111, p_af + 36);
    p_af[39] = Value(p_pContext, 112);
    Vector3(p_pContext, 114, p_af + 40);
    p_af[43] = Value(p_pContext, 113);
    GetGameVector(p_pContext, 115, p_af + 44);
    GetGameVector(p_pContext, 116, p_af + 48);
    p_af[52] = Value(p_pContext, 117);
    p_af[53] = Value(p_pContext, 118);
    const int32_t nWidth = GetBackBufferWidth(), nHeight = GetBackBufferHeight();
    // Half a texel of the back buffer, about 0.00026 for a width of 1920; a size of zero gives 0
    // instead of a division by zero.
    p_af[54] = nWidth > 0 ? 0.5f / float(nWidth) : 0.0f;
    p_af[55] = nHeight > 0 ? 0.5f / float(nHeight) : 0.0f;
    std::memcpy(p_af + 56, GetShaderInverseViewProjection(), 16 * sizeof(float));
}

// The depth comparison is a masked field, so the whole mask is cleared before less-or-equal goes
// in. The surfaces are tested against depth without writing it. The stencil test is cleared too,
// so the swamp has to switch it on after this call.
void SetSurfaceFlags()
{
    uint32_t n = GetRenderFlags();
    n &= ~(e_RenderFlag_StencilTest | e_RenderFlag_DepthWrite | kAlphaWrite | e_RenderFlag_DepthTestMask);
    SetRenderFlags(n | e_RenderFlag_DepthTestLessEqual);
}

// A failed bind sets the latch that both surfaces check before they get here; only
// ResetWaterShaderFailure clears it.
bool LoadSurfaceShaders(const SPartGeometry& p_Part, SVertexShaderSlot& p_Rigid, SPixelShaderSlot& p_Pixel)
{
    if (!BindShaderSlots(p_Part.m_nBoneCount < 2 ? p_Rigid : s_VertexWaterSkin, p_Pixel))
    {
        s_bWaterShadersFailed = true;
        return false;
    }
    return true;
}
} // namespace

void GetSwampDayNightColor(float p_fNightLight, float p_fNightFactor, float p_afOut[4])
{
    const float n = p_fNightLight, m = p_fNightFactor;
    // Below 1 the colour is linear in n and m is ignored: n = 0.5 gives (228, 220.5, 258) / 255,
    // so components can exceed 1.
    if (n < 1.0f)
    {
        p_afOut[0] = (326.0f - 196.0f * n) / 255.0f;
        p_afOut[1] = (328.0f - 215.0f * n) / 255.0f;
        p_afOut[2] = (426.0f - 336.0f * n) / 255.0f;
    }
    else
    {
        // The linear branch reaches the same dusk values at n = 1 (326 - 196 = 130), so with m = 0
        // the colour does not jump; m = 1 gives the night colour.
        const float afDusk[3] = {130.0f / 255.0f, 113.0f / 255.0f, 90.0f / 255.0f};
        const float afNight[3] = {4.9f / 255.0f, 21.0f / 255.0f, 42.0f / 255.0f};
        for (int i = 0; i < 3; ++i)
            p_afOut[i] = afDusk[i] + m * (afNight[i] - afDusk[i]);
    }
    p_afOut[3] = 0.0f;
}

void ResetWaterShaderFailure()
{
    s_bWaterShadersFailed = false;
}

int32_t WaterTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (s_bWaterShadersFailed)
        return e_Technique_Decline;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    if (!LoadSurfaceShaders(Part, s_VertexWater, s_PixelWater))
        return e_Technique_Decline;

    BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap), GameSemantic(e_GameSemantic_DiffuseMap));
    const int32_t nKey2 = GameSemantic(e_GameSemantic_DiffuseMap2);
    if (const int nStage = FindSamplerForKey(nKey2); nStage >= 0)
    {
        SetSamplerAddress(uint32_t(nStage), kAddressWrap, kAddressWrap, kAddressWrap);
        SetSamplerFilter(uint32_t(nStage), 2, 2, 2);
        BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap2), nKey2);
    }
    BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_EnvMap), GameSemantic(e_GameSemantic_EnvMap));
    BindClampedBitmap(GetDepthSourceBitmap(), 3, false);
    BindClampedBitmap(GetSceneCopyBitmap(), 5, true);
    BindClampedBitmap(GetFrameMaskBitmap(), 4, true);

    float afVertex[(11 + 3 * kPartBoneMax) * 4] = {};
    SetVertexShaderConstants(0, afVertex, FillWaterVertex(p_pContext, Part, afVertex));
    float afPixel[19 * 4] = {};
    FillWaterPixel(p_pContext, afPixel);
    SetPixelShaderConstants(0, afPixel, 19);

    SetSeparateAlphaBlend(false);
    SetBlendMode(1, true);
    SetSurfaceFlags();
    return e_Technique_Draw;
}

int32_t WaterSwampTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    // A later pass draws nothing but takes back the stencil test that pass 0 may have switched on,
    // which would otherwise stay set for the draws that follow.
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    if (s_bWaterShadersFailed)
        return e_Technique_Decline;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    if (!LoadSurfaceShaders(Part, s_VertexSwamp, s_PixelSwamp))
        return e_Technique_Decline;

    const int32_t nKey2 = GameSemantic(e_GameSemantic_DiffuseMap2);
    if (const int nStage = FindSamplerForKey(nKey2); nStage >= 0)
    {
        SetSamplerAddress(uint32_t(nStage), kAddressWrap, kAddressWrap, kAddressWrap);
        SetSamplerFilter(uint32_t(nStage), 2, 2, 0);
        BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap2), nKey2);
    }
    SetSamplerAddress(2, kAddressWrap, kAddressWrap, kAddressWrap);
    SetSamplerFilter(2, 2, 2, 0);
    BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_EnvMap), GameSemantic(e_GameSemantic_EnvMap));
    BindClampedBitmap(GetDepthSourceBitmap(), 3, false);
    // The scene copy is mirrored here, so its sampler is set by hand and the bitmap bound without
    // clamping. The numbers differ from WaterTechnique, which has the copy on 5 and the frame mask
    // on 4.
    SetSamplerAddress(4, kAddressMirror, kAddressMirror, kAddressMirror);
    SetSamplerFilter(4, 2, 2, 0);
    BindBitmap(GetSceneCopyBitmap(), 4);
    BindClampedBitmap(GetFrameMaskBitmap(), 0, true);

    float afVertex[(11 + 3 * kPartBoneMax) * 4] = {};
    SetVertexShaderConstants(0, afVertex, FillWaterVertex(p_pContext, Part, afVertex));
    float afPixel[19 * 4] = {};
    FillWaterPixel(p_pContext, afPixel);
    GetGameVector(p_pContext, e_GameSemantic_SwampColor, afPixel + 72);
    // A negative first component selects the time-of-day colour, which replaces all four floats of
    // c18; otherwise the material's colour is used as given.
    if (afPixel[72] < 0.0f)
    {
        const SMaterialEnvironment Env = GetMaterialEnvironment();
        GetSwampDayNightColor(Env.m_fNightLight, Env.m_fNightFactorSwamp, afPixel + 72);
    }
    SetPixelShaderConstants(0, afPixel, 19);

    SetBlendMode(0, false);
    SetSurfaceFlags();
    if (Value(p_pContext, e_GameSemantic_WaterOverwriteMask) == 0.0f)
    {
        // A pixel passes when its stencil value ANDed with 8 is not 8: 1 is drawn, 8 and 9 are
        // not. The operations all keep the value, so the mask survives for further swamp parts.
        SetRenderFlags(GetRenderFlags() | e_RenderFlag_StencilTest);
        SetStencilOps(Gpu::e_Cmp_NotEqual, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep,
                      kWaterStencil, kWaterStencil, 0);
    }
    return e_Technique_Draw;
}

int32_t WaterMaskTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    // Binding comes before the state changes, so a decline leaves blending, flags and stencil as
    // they were. The failure is not remembered here.
    if (!BindShaderSlots(s_VertexMask, s_PixelMask))
        return e_Technique_Decline;
    SetBlendMode(0, false);
    uint32_t n = GetRenderFlags() & ~(e_RenderFlag_DepthWrite | e_RenderFlag_DepthTestMask);
    SetRenderFlags(n | e_RenderFlag_DepthTestLessEqual | e_RenderFlag_StencilTest);
    // Replacing under a full write mask stores the whole value 8, so other stencil bits at those
    // pixels are lost.
    SetStencilOps(Gpu::e_Cmp_Always, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Keep,
                  kWaterStencil, 0xFFFFFFFFu, 0xFFFFFFFFu);
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    float afVertex[(6 + 3 * kPartBoneMax) * 4] = {};
    // A shorter layout than that of the surfaces: view-projection in c0-c3, vectors A in c4-c5,
    // bones from c6. FillPartBones returns registers, not bones.
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(afVertex + 16, Part.m_afVectorsA, 8 * sizeof(float));
    const int32_t nBones = FillPartBones(p_pContext, Part, afVertex + 24);
    SetVertexShaderConstants(0, afVertex, uint32_t(6 + nBones));
    return e_Technique_Draw;
}
