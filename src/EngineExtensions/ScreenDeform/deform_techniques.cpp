/*
 * Prepares shaders, textures, blending and constants for two deformation shapes, a shading by view
 * angle and a turret's view area. Each technique sets its state up in pass 0, asks for a draw, and
 * ends with NoPass on a later pass. The two deformation techniques share one texture slot, filled
 * through SetDeformTexture and read at draw time, and one helper for their pixel constants. The
 * turret technique also uses the call after its draw, to switch the stencil test off again.
 */
#include "EngineExtensions/ScreenDeform/deform_techniques.h"

#include <atomic>
#include <cstring>

#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexExplosion("DeformExplosion");
SPixelShaderSlot s_PixelExplosion("DeformExplosion");
SVertexShaderSlot s_VertexShield("DeformWallShield");
SPixelShaderSlot s_PixelShield("DeformWallShield");
SVertexShaderSlot s_VertexNormalFromEye("NormalFromEye");
SPixelShaderSlot s_PixelNormalFromEye("NormalFromEye");
// Has no vertex slot of its own: it is paired with s_VertexNormalFromEye, so both pixel shaders
// must fit that one vertex shader's output.
SPixelShaderSlot s_PixelNormalFromEyeNoDiffuse("NormalFromEyeNoDiffuse");
SVertexShaderSlot s_VertexTurret("TurretViewShader");
SPixelShaderSlot s_PixelTurret("TurretViewShader");

// Atomic, so setting and reading may happen on different threads. Only the handle is kept; nothing
// here acquires or releases the texture.
std::atomic<int32_t> s_nDeformTexture{-1};

// The pixel constant shared by both deformations.
void SetDeformPixelConstants(const STechniqueContext* p_pContext)
{
    // c0.z tells the shaders whether the slot holds a texture: without one
    // the shape is drawn at full strength rather than by the default
    // texture's colour.
    const float afC0[4] = {GetEngineTime(), GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f),
                           GetDeformTexture() >= 0 ? 1.0f : 0.0f, 0};
    SetPixelShaderConstants(0, afC0, 1);
}
} // namespace

void SetDeformTexture(int32_t p_nTexture)
{
    s_nDeformTexture.store(p_nTexture);
}

int32_t GetDeformTexture()
{
    return s_nDeformTexture.load();
}

int32_t DeformExplosionTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    BindShaderSlots(s_VertexExplosion, s_PixelExplosion);
    BindTextureToSamplerKey(GetDeformTexture(), GameSemantic(e_GameSemantic_DiffuseMap));
    SetBlendMode(1, true);
    // Five registers of four floats: the matrix fills floats 0 to 15 (c0-c3), the ambient vector
    // floats 16 to 19 (c4).
    float afVertex[20];
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    GetGameVector(p_pContext, e_GameSemantic_Ambient, afVertex + 16);
    SetVertexShaderConstants(0, afVertex, 5);
    SetDeformPixelConstants(p_pContext);
    return e_Technique_Draw;
}

int32_t DeformWallShieldTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    BindShaderSlots(s_VertexShield, s_PixelShield);
    // The slot holds a texture handle; -1 binds the engine's default.
    const int32_t nTexture = GetDeformTexture();
    // The explosion binds by texture handle, but sampler 0 here takes a bitmap, hence the lookup.
    // Testing the local copy keeps check and lookup on the same handle even if the slot changes
    // meanwhile.
    BindBitmap(nTexture < 0 ? -1 : GetTextureBitmap(nTexture), 0);
    SetBlendMode(1, true);
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    SetDeformPixelConstants(p_pContext);
    return e_Technique_Draw;
}

int32_t NormalFromEyeTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    const int32_t nDiffuse = GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap);
    // The same -1 test picks the shader here and tells ComputeDefaultColor below whether a map is
    // present, so shader and colour agree.
    BindShaderSlots(s_VertexNormalFromEye, nDiffuse == -1 ? s_PixelNormalFromEyeNoDiffuse : s_PixelNormalFromEye);
    BindTextureToSamplerKey(nDiffuse, GameSemantic(e_GameSemantic_DiffuseMap));
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    // Ten fixed registers plus three per bone; the size relies on m_nBoneCount staying within
    // kPartBoneMax.
    float afVertex[(10 + 3 * kPartBoneMax) * 4] = {};
    float afItem[4], afSecond[4], afTransparent[4], afDiffuse[4], afColor[4];
    GetItemColors(p_pContext, afItem, afSecond);
    GetGameVector(p_pContext, e_GameSemantic_Transparent, afTransparent);
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afDiffuse);
    // The same colour rule as the default technique.
    ComputeDefaultColor(afItem, afTransparent, nDiffuse != -1, afDiffuse, afColor);
    // A float index divided by four gives the register: 16 is c4, 20 is c5, 24 is c6, 32 is c8 and
    // 40 is c10, where the bones start.
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(afVertex + 16, afColor, sizeof(afColor));
    std::memcpy(afVertex + 20, afSecond, sizeof(afSecond));
    std::memcpy(afVertex + 24, Part.m_afVectorsA, 8 * sizeof(float));
    std::memcpy(afVertex + 32, Part.m_afVectorsB, 8 * sizeof(float));
    int32_t nBones = 1;
    // A part without bones still needs one matrix in c10-c12; a null context with index -1
    // supplies it. Parts with bones overwrite it below.
    GetItemBone(nullptr, -1, afVertex + 40);
    if (Part.m_nBoneCount > 0)
    {
        nBones = Part.m_nBoneCount;
        for (int32_t i = 0; i < nBones; ++i)
            GetItemBone(p_pContext, Part.m_anBones[i], afVertex + 40 + 12 * i);
    }
    // Uploads just the registers in use: two bones give 10 + 3 x 2 = 16, the second bone starting
    // at float 40 + 12 = 52, or c13.
    SetVertexShaderConstants(0, afVertex, uint32_t(10 + 3 * nBones));
    float afPixel[16] = {};
    GetCameraPosition(afPixel);
    SetPixelShaderConstants(0, afPixel, 4);
    return e_Technique_Draw;
}

int32_t TurretViewTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    // The call after the draw: without it the stencil test from pass 0 would stay on for whatever
    // is drawn next.
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    // The override of component 7 has to be in force while the shaders are bound. It is reset to
    // -1 before the load result is checked, so a failed load does not leave it behind.
    SetVertexComponentType(7, 1);
    SetRenderFlags((GetRenderFlags() & ~e_RenderFlag_DepthWrite) | e_RenderFlag_StencilTest);
    // Only bit 2 is compared: a stencil of 4 gives 4 & 2 = 0 and passes, 6 gives 2 and is
    // rejected. Keep and the zero write mask leave the stencil as it was.
    SetStencilOps(Gpu::e_Cmp_NotEqual, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, 2, 2, 0);
    const bool bLoaded = BindShaderSlots(s_VertexTurret, s_PixelTurret);
    SetVertexComponentType(7, -1);
    SetBlendMode(2, true);
    if (!bLoaded)
        return e_Technique_Decline;
    const int32_t nDepth = g_pFrameTargets != nullptr ? g_pFrameTargets->Bitmap(e_FrameTarget_Depth) : -1;
    SetSamplerAddress(0, 2, 2, 2);
    SetSamplerFilter(0, 1, 1, 0);
    BindBitmap(nDepth, 0);
    SetAlphaTest(1.0f);
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    float afPixel[28];
    std::memcpy(afPixel, GetShaderInverseViewProjection(), 16 * sizeof(float));
    GetGameVector(p_pContext, e_GameSemantic_TurretPoint1, afPixel + 16);
    // Must follow the vector read above, which fills all four floats; the height then replaces the
    // fourth. The angle does the same for c5.
    afPixel[19] = GetTechniqueFloat(p_pContext, GameSemantic(e_GameSemantic_TurretHeight), 0.0f);
    GetGameVector(p_pContext, e_GameSemantic_TurretPoint2, afPixel + 20);
    afPixel[23] = GetTechniqueFloat(p_pContext, GameSemantic(e_GameSemantic_TurretAngle), 0.0f);
    afPixel[24] = GetTechniqueFloat(p_pContext, GameSemantic(e_GameSemantic_TurretRange), 0.0f);
    // Half a texel in texture units: for a width of 1920, 0.5 / 1920 is about 0.00026.
    afPixel[25] = 0.5f / float(GetBackBufferWidth());
    afPixel[26] = 0.5f / float(GetBackBufferHeight());
    afPixel[27] = 0.0f;
    SetPixelShaderConstants(0, afPixel, 7);
    return e_Technique_Draw;
}
