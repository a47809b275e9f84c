/*
 * Prepares the draws of lava, volume fog and decals: shaders, textures, constants and device
 * states. Pass 0 does the work and returns a draw; a later pass ends the run, and for lava and
 * decals it also switches the stencil test off. Pixel constants are gathered in a local float
 * array, four floats to a register, and uploaded in one block, so an array index divided by 4
 * gives the shader register. Fog and decals share the vertex override, the packed depth on stage 1
 * and the half texel.
 */
#include "EngineExtensions/Lava/lava_fog_decal_techniques.h"

#include <algorithm>
#include <cstring>

#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexLava("Lava");
SPixelShaderSlot s_PixelLava("Lava");
SVertexShaderSlot s_VertexFog("VolumeFogDraw");
SPixelShaderSlot s_PixelFog("VolumeFogDraw");
SVertexShaderSlot s_VertexDecal("Decal");
SPixelShaderSlot s_PixelDecal("DecalGeneric");

// Set when LavaTechnique cannot bind its shaders and read before the next bind, so a failing load
// is not repeated for each lava item. Only ResetLavaLatch clears it.
bool s_bLavaFailed = false;

constexpr int32_t kBloomMap = 25;
constexpr int32_t kBumpHeight = 11;
constexpr int32_t kSelfShadow = 12;
constexpr int32_t kSelfIllumination = 15;
constexpr uint32_t kTexcoord0 = 7;
constexpr int32_t kTexcoordFloat2 = 1;
// The volume-fog height ramp and its fallback in bank 0.
constexpr uint32_t kFogHeightRamp = 742;

float Quotient(float p_fTime, float p_fSpeed)
{
    // The speed divides the time, so it works as a period: at time 10 a speed of 4 gives 2.5, and
    // a larger speed scrolls more slowly.
    return p_fSpeed != 0.0f ? p_fTime / p_fSpeed : 0.0f;
}

// Loads both shaders with vertex component 7 read as two floats.
bool LoadWithTexcoordOverride(SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel)
{
    // The override must be in place while the shaders are bound. It goes back to -1 before the
    // result is returned, on failure too, so that later binds do not inherit it.
    SetVertexComponentType(kTexcoord0, kTexcoordFloat2);
    const bool bOk = BindShaderSlots(p_Vertex, p_Pixel);
    SetVertexComponentType(kTexcoord0, -1);
    return bOk;
}

void SetHalfTexel(float* p_af)
{
    // Half a pixel in texture coordinates, such as 0.5 / 1280 = 0.000390625 for a width of 1280. A
    // back buffer without a size gives 0.
    const int32_t nWidth = GetBackBufferWidth(), nHeight = GetBackBufferHeight();
    p_af[0] = nWidth > 0 ? 0.5f / float(nWidth) : 0.0f;
    p_af[1] = nHeight > 0 ? 0.5f / float(nHeight) : 0.0f;
}

// Blend by the transparency type: 0 opaque, 1 alpha, 2 added; others keep it.
void BlendByType(float p_fType)
{
    // The comparisons are exact: a type such as 0.5 matches no branch.
    if (p_fType == 0.0f)
        SetBlendMode(0, true);
    else if (p_fType == 1.0f)
        SetBlendMode(1, true);
    else if (p_fType == 2.0f)
        SetBlendMode(2, true);
}
} // namespace

void GetLavaLayerPhases(float p_fTime, const float p_afSpeeds[6], float p_afOut[8])
{
    for (int i = 0; i < 6; ++i)
        p_afOut[i] = Quotient(p_fTime, p_afSpeeds[i]);
    p_afOut[6] = 0.0f;
    p_afOut[7] = 0.0f;
}

void GetVolumeFogColorScale(float p_fNightFactor, float p_fCloudAmount, float p_afOut[4])
{
    // With a night factor of 0.2 and a cloud amount of 1, k is max(0.2, 0.5) = 0.5 and the scale
    // is (0.65, 0.65, 0.7, 1). Blue is reduced least, so darkened fog also shifts towards blue.
    const float k = std::max(p_fNightFactor, 0.5f * p_fCloudAmount);
    p_afOut[0] = 1.0f - 0.7f * k;
    p_afOut[1] = 1.0f - 0.7f * k;
    p_afOut[2] = 1.0f - 0.6f * k;
    p_afOut[3] = 1.0f;
}

void WidenMatrix34(const float p_afIn[12], float p_afOut[16])
{
    std::memcpy(p_afOut, p_afIn, 12 * sizeof(float));
    p_afOut[12] = 0.0f;
    p_afOut[13] = 0.0f;
    p_afOut[14] = 0.0f;
    p_afOut[15] = 1.0f;
}

void CopyMatrix34(const float p_afIn[12], float p_afOut[12])
{
    std::memcpy(p_afOut, p_afIn, 12 * sizeof(float));
}

void ResetLavaLatch()
{
    s_bLavaFailed = false;
}

int32_t LavaTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass < 0)
        return e_Technique_Decline;
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    // A lava material needs its bloom map.
    if (s_bLavaFailed || GetGameHandle(p_pContext, kBloomMap) == -1)
        return e_Technique_Decline;
    if (!BindShaderSlots(s_VertexLava, s_PixelLava))
    {
        s_bLavaFailed = true;
        return e_Technique_Decline;
    }
    const int32_t anMaps[8] = {e_GameSemantic_DiffuseMap, e_GameSemantic_DiffuseMap2, e_GameSemantic_DiffuseMap3,
                               e_GameSemantic_NormalMap,  e_GameSemantic_NormalMap2,  e_GameSemantic_NormalMap3,
                               kBloomMap,                 e_GameSemantic_DeformMap};
    // The index in anMaps is the texture stage, so reordering the list moves the maps to other
    // stages.
    for (uint32_t i = 0; i < 8; ++i)
        BindTexture(GetGameHandle(p_pContext, anMaps[i]), i);

    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    float afVertex[13 * 4] = {};
    FillModelBlock(p_pContext, Part, afVertex);
    float afTransparent[4], afDiffuse[4];
    GetGameVector(p_pContext, e_GameSemantic_Transparent, afTransparent);
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afDiffuse);
    // A transparent colour whose red, green and blue are 0 counts as not set; multiplying by it
    // would turn the tint in vertex c4 black.
    if (afTransparent[0] != 0.0f || afTransparent[1] != 0.0f || afTransparent[2] != 0.0f)
        for (int i = 0; i < 4; ++i)
            afVertex[16 + i] *= afTransparent[i];
    // The diffuse colour tints the lava only when the first diffuse map is missing.
    if (GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap) == -1)
        for (int i = 0; i < 4; ++i)
            afVertex[16 + i] *= afDiffuse[i];
    // The first matrix of the part's bone list, from the item's pose.
    FillFirstBone(p_pContext, Part, afVertex + 40);
    SetVertexShaderConstants(0, afVertex, 13);

    float afPixel[36 * 4] = {};
    GetCameraPosition(afPixel);
    float afSpeeds[6];
    for (int32_t i = 0; i < 3; ++i)
    {
        float af[4];
        // Two components of each speed vector are used: layer i fills entries 2i and 2i + 1, so
        // the third layer ends at index 5.
        GetGameVector(p_pContext, e_GameSemantic_LavaLayer1Speed + i, af);
        afSpeeds[2 * i] = af[0];
        afSpeeds[2 * i + 1] = af[1];
    }
    GetLavaLayerPhases(GetEngineTime(), afSpeeds, afPixel + 8);
    GetGameVector(p_pContext, e_GameSemantic_LavaLayer1Speed + 3, afPixel + 16);
    // The deform factor is sent as reciprocals, 4 becoming 0.25. A 0 stays 0 and the fourth
    // component passes through unchanged.
    for (int i = 0; i < 3; ++i)
        if (afPixel[16 + i] != 0.0f)
            afPixel[16 + i] = 1.0f / afPixel[16 + i];
    afPixel[20] = GetGameFloat(p_pContext, e_GameSemantic_Shininess, 20.0f);
    afPixel[21] = GetGameFloat(p_pContext, kBumpHeight, 0.5f);
    afPixel[22] = GetGameFloat(p_pContext, kSelfShadow, 0.1f);
    afPixel[23] = GetGameFloat(p_pContext, kSelfIllumination, 1.0f);
    float afRows[22 * 4] = {};
    // The helper works on a block of 22 registers, of which only c20 and c21 are taken (float 80 /
    // 4 = 20), so its other rows cannot overwrite the lava's own constants.
    FillSurfaceAndBloomRows(p_pContext, afRows);
    std::memcpy(afPixel + 80, afRows + 80, 8 * sizeof(float));
    SetPixelShaderConstants(0, afPixel, 36);

    // The decals test the bit of value 2, so pixels marked 4 still take them; the sun's shadow
    // quad skips pixels with the bit of value 4.
    SetReplaceStencil(4);
    SetBlendMode(0, false);
    SetAlphaTest(0.0f);
    return e_Technique_Draw;
}

int32_t VolumeFogDrawTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!LoadWithTexcoordOverride(s_VertexFog, s_PixelFog))
        return e_Technique_Decline;
    // Type 2 is added; each other type, 0 included, is blended by alpha, unlike in BlendByType.
    SetBlendMode(GetTransparencyType(p_pContext) == 2.0f ? 2 : 1, true);

    // Stage 0 holds a 3D texture only: without one the shader uses an even
    // density (pixel c6.y = 0) and the map's 2D texture stays on stage 2.
    const int32_t n3D = GetGameHandle(p_pContext, e_GameSemantic_VolumeFogTexture3D);
    if (n3D != -1)
        BindTexture(n3D, 0);
    // The depth source bitmap wins when there is one, then the frame's depth target; with neither,
    // -1 is passed.
    BindClampedBitmap(GetDepthSourceBitmap() >= 0 ? GetDepthSourceBitmap()
                      : g_pFrameTargets != nullptr ? g_pFrameTargets->Bitmap(e_FrameTarget_Depth)
                                                   : -1,
                      1, false);
    if (g_pVolumeFogMap != nullptr && g_pVolumeFogMap->m_pTarget != nullptr)
        BindBitmap(g_pVolumeFogMap->m_pTarget->m_nBitmap, 2);
    // Bank 0's textures have no engine texture of their own: the ramp's
    // device texture is bound as it is.
    const int32_t nHeight = GetGameHandle(p_pContext, e_GameSemantic_VolumeFogTextureHeight);
    if (nHeight != -1)
        BindTexture(nHeight, 3);
    else
        BindBankZeroTexture(kFogHeightRamp, 3);

    float afVertex[9 * 4] = {};
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    // Vertex c4-c5 take the part's vectors and c6-c8 its first bone, after the view-projection in
    // c0-c3.
    std::memcpy(afVertex + 16, Part.m_afVectorsA, 8 * sizeof(float));
    FillFirstBone(p_pContext, Part, afVertex + 24);
    SetVertexShaderConstants(0, afVertex, 9);

    const int32_t nHeightFirst = e_GameSemantic_VolumeFogHeight;  // 156 height, 157/158 colours, 159-162 coordinates
    float afDown[4], afUp[4];
    GetGameVector(p_pContext, nHeightFirst + 1, afDown);
    GetGameVector(p_pContext, nHeightFirst + 2, afUp);
    // A non-zero value at offset 8 exempts the fog from the darkening by night and clouds.
    if (GetGameFloat(p_pContext, nHeightFirst + 8, 0.0f) == 0.0f)
    {
        const SMaterialEnvironment Env = GetMaterialEnvironment();
        float afScale[4];
        GetVolumeFogColorScale(Env.m_fNightFactorCentred, Env.m_fCloudAmount, afScale);
        for (int i = 0; i < 4; ++i)
        {
            afDown[i] *= afScale[i];
            afUp[i] *= afScale[i];
        }
    }
    float afPixel[12 * 4] = {};
    std::memcpy(afPixel, GetShaderInverseViewProjection(), 16 * sizeof(float));
    afPixel[16] = GetGameFloat(p_pContext, e_GameSemantic_ZFadeDistance, 90.0f);
    SetHalfTexel(afPixel + 17);
    // Without a fog map c5 stays 0, the reciprocal of the extent included.
    if (g_pVolumeFogMap != nullptr)
    {
        afPixel[20] = g_pVolumeFogMap->m_afCentre[0];
        afPixel[21] = g_pVolumeFogMap->m_afCentre[2];
        afPixel[22] = g_pVolumeFogMap->m_fHalfExtent;
        afPixel[23] = g_pVolumeFogMap->m_fHalfExtent != 0.0f ? 1.0f / g_pVolumeFogMap->m_fHalfExtent : 0.0f;
    }
    afPixel[24] = GetGameFloat(p_pContext, nHeightFirst + 7, 1.0f);
    afPixel[25] = n3D != -1 ? 1.0f : 0.0f;
    afPixel[26] = GetGameFloat(p_pContext, nHeightFirst, 0.0f) / 19.0f;
    const float fCoordSize = GetGameFloat(p_pContext, nHeightFirst + 3, 0.0f);
    afPixel[27] = fCoordSize != 0.0f ? 1.0f / fCoordSize : 0.0f;
    std::memcpy(afPixel + 28, afDown, sizeof(afDown));
    std::memcpy(afPixel + 32, afUp, sizeof(afUp));
    const float t = GetEngineTime();
    // The phases are wrapped, while the lava sends whole quotients: at time 10 a value of 4 gives
    // 2.5, sent as 0.5.
    for (int32_t i = 0; i < 3; ++i)
        afPixel[36 + i] = Fraction(Quotient(t, GetGameFloat(p_pContext, nHeightFirst + 4 + i, 0.0f)));
    const SFogSettings Fog = GetFrameFogSettings();
    afPixel[39] = Fog.m_fFogMin;
    GetCameraPosition(afPixel + 40);
    // Shares c10 with the camera position and is set after it, so that the length of the fog range
    // is what remains in w.
    afPixel[43] = Fog.m_fFogMax - Fog.m_fFogMin;
    for (int i = 0; i < 4; ++i)
        afPixel[44 + i] = float(Fog.m_anFogColor[i]) / 255.0f;
    SetPixelShaderConstants(0, afPixel, 12);
    SetAlphaTest(1.0f);
    return e_Technique_Draw;
}

int32_t DecalTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        // Undoes the stencil test that pass 0 switched on, so that it does not carry over into
        // later draws.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    if (!LoadWithTexcoordOverride(s_VertexDecal, s_PixelDecal))
        return e_Technique_Decline;
    SetSamplerAddress(0, kAddressClamp, kAddressClamp, kAddressClamp);
    BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap), GameSemantic(e_GameSemantic_DiffuseMap));
    BindClampedBitmap(GetDepthSourceBitmap() >= 0 ? GetDepthSourceBitmap()
                      : g_pFrameTargets != nullptr ? g_pFrameTargets->Bitmap(e_FrameTarget_Depth)
                                                   : -1,
                      1, false);
    BlendByType(GetTransparencyType(p_pContext));
    SetSeparateAlphaBlend(true);
    SetBlendFactor(0.0f, 0.0f, 0.0f, 0.0f);
    SetAlphaTest(1.0f);
    // A decal is painted onto surfaces already in the depth buffer, so its own geometry must not
    // write depth. The write is cleared in the engine's flags and on the device itself.
    SetRenderFlags((GetRenderFlags() & ~e_RenderFlag_DepthWrite) | e_RenderFlag_StencilTest);
    if (Gpu::CDevice* pDevice = GetEngineDevice())
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 0);
    // A stencil of 4 gives 4 & 2 = 0, which differs from 2, and takes the decal; a stencil of 6
    // gives 2 and is skipped. The write mask of 0 leaves the stencil as it was.
    SetStencilOps(Gpu::e_Cmp_NotEqual, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, 2, 2, 0);
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);

    float afPixel[10 * 4] = {};
    std::memcpy(afPixel, GetShaderInverseViewProjection(), 16 * sizeof(float));
    GetGameVector(p_pContext, e_GameSemantic_DecalValues, afPixel + 16);
    // The fourth decal value is enlarged by 1.3 and sent squared: 10 becomes 13 * 13 = 169.
    afPixel[19] = (afPixel[19] * 1.3f) * (afPixel[19] * 1.3f);
    afPixel[20] = 100.0f;
    SetHalfTexel(afPixel + 21);
    const float* pMatrix = static_cast<const float*>(GetTechniqueValue(p_pContext, GameSemantic(e_GameSemantic_DecalMatrix)));
    // Without a decal matrix the first three rows sent are 0, followed by the row WidenMatrix34
    // adds.
    float afMatrix[12] = {};
    if (pMatrix != nullptr)
        CopyMatrix34(pMatrix, afMatrix);
    WidenMatrix34(afMatrix, afPixel + 24);
    SetPixelShaderConstants(0, afPixel, 10);
    return e_Technique_Draw;
}
