/*
 * Sets up the draws of the glowing and the animated materials. A technique binds a shader pair
 * picked by the part's bone count, builds its constant rows in local arrays, uploads them and sets
 * the blend state, then answers Draw for pass 0. The two geometry-buffer techniques share
 * SetupEmissive; the two animated ones share FillAnimatedVertex and put their own rows between the
 * part's vectors and its bones. Since an upload copies a whole array, a row has to be written
 * before the Set...ShaderConstants call that sends it.
 */
#include "EngineExtensions/Emissive/emissive_techniques.h"

#include <cstdio>
#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexTeleport("Teleport");
SVertexShaderSlot s_VertexTeleportSkin("TeleportSkin");
SPixelShaderSlot s_PixelTeleport("Teleport");
SVertexShaderSlot s_VertexDarid("DaridLight");
SVertexShaderSlot s_VertexDaridSkin("DaridLightSkin");
SPixelShaderSlot s_PixelDarid("DaridLight");
SVertexShaderSlot s_VertexAnim("AnimShader");
SVertexShaderSlot s_VertexAnimSkin("AnimShaderSkin");
SPixelShaderSlot s_PixelAnim("AnimShader");
SVertexShaderSlot s_VertexScroll("ScrollShader");
SVertexShaderSlot s_VertexScrollSkin("ScrollShaderSkin");
SPixelShaderSlot s_PixelScroll("ScrollShader");
SPixelShaderSlot s_PixelScrollAdditive("ScrollShaderAdditive");

// A part with more than one bone is skinned: its vertices blend up to four
// bones of its list (the bones are uploaded either way), like the diffuse
// family's skinned path; a rigid part follows its first bone.
bool IsSkinnedPart(STechniqueContext* p_pContext)
{
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    return Part.m_nBoneCount > 1;
}

// Hands back one of the two file-level slots by reference, so the caller binds that slot itself
// and not a copy of it.
SVertexShaderSlot& VertexSlot(STechniqueContext* p_pContext, SVertexShaderSlot& p_rRigid, SVertexShaderSlot& p_rSkinned)
{
    return IsSkinnedPart(p_pContext) ? p_rSkinned : p_rRigid;
}

void ReportToErrorBox(const char* p_szMessage)
{
    // The message goes in as an argument, not as the format, so a percent sign inside it is
    // printed and not read as a conversion.
    ErrorBox("%s", p_szMessage);
}
// Holds a callable function at all times: SetMaterialReportFunction puts the default back when it
// is given null.
PFN_MaterialReport s_pfnReport = &ReportToErrorBox;

void ReportType(const char* p_szTechnique, float p_fType)
{
    char acMessage[200];
    // snprintf cuts the text at 199 characters and still ends it with a zero, so a long technique
    // name cannot run past the buffer.
    std::snprintf(acMessage, sizeof(acMessage),
                  "Mauvais e_TRANSPARENCY_TYPE pour %s (%f): Must be 10.0f (e_Transparency) or 11.0f (e_Additive)",
                  p_szTechnique, double(p_fType));
    if (s_pfnReport != nullptr)
        s_pfnReport(acMessage);
}

// Textures, the model block with bones from p_nFirstBone, the emissive pixel
// layout; p_bTeleport adds c6 and vertex c10.
void SetupEmissive(STechniqueContext* p_pContext, bool p_bTeleport)
{
    // Teleport reads the item's own diffuse map, while DaridLight takes the swapped one. Both go
    // to the sampler of the same diffuse key, so the shaders need not know which it was.
    BindTextureToSamplerKey(p_bTeleport ? GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap) : GetSwappedDiffuse(p_pContext),
                            GameSemantic(e_GameSemantic_DiffuseMap));
    BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_NormalMap), GameSemantic(e_GameSemantic_NormalMap));
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    // Room for the longer of the two layouts: 11 rows before the bones, then three rows for each
    // bone, four floats to a row. It starts at zero, so a row that nothing fills goes up as zeros.
    float afVertex[(11 + 3 * kPartBoneMax) * 4] = {};
    FillModelBlock(p_pContext, Part, afVertex);
    // Teleport keeps c10 for its parameter (float 40 = 10 x 4), which pushes its bones to c11,
    // float 44. DaridLight has no such row and its bones start at c10. The vertex shaders must
    // agree with this.
    const int32_t nFirst = p_bTeleport ? 11 : 10;
    if (p_bTeleport)
        afVertex[40] = GetGameFloat(p_pContext, e_GameSemantic_Teleport124, 0.0f);
    // The result is added to nFirst as a number of rows, so the upload ends with the bones and not
    // with the array.
    const int32_t nBones = FillPartBones(p_pContext, Part, afVertex + 4 * nFirst);
    SetVertexShaderConstants(0, afVertex, uint32_t(nFirst + nBones));

    // 23 rows, c0 to c22; the last one carries the glow strength in float 88 (22 x 4).
    float afPixel[23 * 4] = {};
    GetCameraPosition(afPixel);
    afPixel[4] = 0.9f;
    afPixel[5] = 1.0f;
    afPixel[6] = 0.9f;
    GetGameVector(p_pContext, e_GameSemantic_DaridLightColor, afPixel + 8);
    // Takes c2.w, behind the glow colour. It has to follow the vector read above, which is given
    // the same row and could otherwise replace it.
    afPixel[11] = GetGameFloat(p_pContext, e_GameSemantic_DaridLightBloomPercent, 1.0f);
    GetGameVector(p_pContext, e_GameSemantic_Specular, afPixel + 12);
    FillSurfaceAndBloomRows(p_pContext, afPixel);
    if (p_bTeleport)
    {
        // Row c6, with its w (float 27) set afterwards for the same reason as c2.w.
        GetGameVector(p_pContext, e_GameSemantic_Teleport122, afPixel + 24);
        afPixel[27] = GetGameFloat(p_pContext, e_GameSemantic_Teleport123, 0.0f);
    }
    afPixel[88] = GetGameFloat(p_pContext, e_GameSemantic_DaridLightPercent, 0.0f);
    SetPixelShaderConstants(0, afPixel, 23);
    SetSeparateAlphaBlend(false);
    SetBlendMode(0, true);
    SetAlphaTest(0.0f);
}

// Bones from c10 or c9 after the view-projection and the part's vectors.
uint32_t FillAnimatedVertex(STechniqueContext* p_pContext, float* p_af, int32_t p_nFirstBone)
{
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    std::memcpy(p_af, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(p_af + 16, Part.m_afVectorsA, 8 * sizeof(float));
    // There are no colour rows here, unlike in the model block, so vectors B start at float 24
    // (c6) and not at float 32 (c8).
    std::memcpy(p_af + 24, Part.m_afVectorsB, 8 * sizeof(float));
    return uint32_t(p_nFirstBone + FillPartBones(p_pContext, Part, p_af + 4 * p_nFirstBone));
}
} // namespace

void SetMaterialReportFunction(PFN_MaterialReport p_pfnReport)
{
    s_pfnReport = p_pfnReport != nullptr ? p_pfnReport : &ReportToErrorBox;
}

int32_t TeleportTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    // Binding comes first, so a declined draw has not yet touched the constants, the textures or
    // the blend state.
    if (!BindShaderSlots(VertexSlot(p_pContext, s_VertexTeleport, s_VertexTeleportSkin), s_PixelTeleport))
        return e_Technique_Decline;
    SetupEmissive(p_pContext, true);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_DepthWrite);
    return e_Technique_Draw;
}

int32_t DaridLightTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        // The call after the drawn pass clears the stencil-test flag, so the stencil replace set
        // up in pass 0 does not carry on into later draws.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    if (!BindShaderSlots(VertexSlot(p_pContext, s_VertexDarid, s_VertexDaridSkin), s_PixelDarid))
        return e_Technique_Decline;
    SetupEmissive(p_pContext, false);
    SetReplaceStencil(GetItemStencilValue(p_pContext));
    return e_Technique_Draw;
}

int32_t AnimShaderTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    // Drawn with whatever is bound when a shader is missing.
    BindVertexShaderSlot(VertexSlot(p_pContext, s_VertexAnim, s_VertexAnimSkin));
    BindPixelShaderSlot(s_PixelAnim);
    BindTextureToSamplerKey(GetSwappedDiffuse(p_pContext), GameSemantic(e_GameSemantic_DiffuseMap));
    float afVertex[(10 + 3 * kPartBoneMax) * 4] = {};
    const uint32_t nCount = FillAnimatedVertex(p_pContext, afVertex, 10);
    // The bones start at float 40, so floats 32-39 (c8 and c9) are free: c8 is the time and three
    // values, c9 three more, with c9.w left at 0. The loops count on six consecutive semantics
    // from e_GameSemantic_TextureSize; the last, + 5, lands in float 38.
    afVertex[32] = GetEngineTime();
    for (int32_t i = 0; i < 3; ++i)
        afVertex[33 + i] = GetGameFloat(p_pContext, e_GameSemantic_TextureSize + i, 0.0f);
    for (int32_t i = 0; i < 3; ++i)
        afVertex[36 + i] = GetGameFloat(p_pContext, e_GameSemantic_TextureSize + 3 + i, 0.0f);
    SetVertexShaderConstants(0, afVertex, nCount);
    const float fType = GetTransparencyType(p_pContext);
    // Exact comparison works because 10 and 11 have exact float values. Any other type is reported
    // and then drawn with mode 2, as type 11 is.
    if (fType == 10.0f)
        SetBlendMode(1, true);
    else
    {
        if (fType != 11.0f)
            ReportType("AnimShader", fType);
        SetBlendMode(2, true);
    }
    SetSeparateAlphaBlend(false);
    return e_Technique_Draw;
}

int32_t ScrollShaderTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    const float fType = GetTransparencyType(p_pContext);
    // Here an unknown type falls to the other side than in AnimShaderTechnique: a type of 5 is
    // reported, then drawn with the plain pixel shader and mode 1, as type 10 is.
    const bool bAdditive = fType == 11.0f;
    if (fType != 10.0f && !bAdditive)
        ReportType("ScrollShader", fType);
    if (!BindShaderSlots(VertexSlot(p_pContext, s_VertexScroll, s_VertexScrollSkin), bAdditive ? s_PixelScrollAdditive : s_PixelScroll))
        return e_Technique_Decline;
    SetBlendMode(bAdditive ? 2 : 1, true);
    BindTextureToSamplerKey(GetSwappedDiffuse(p_pContext), GameSemantic(e_GameSemantic_DiffuseMap));
    float afVertex[(9 + 3 * kPartBoneMax) * 4] = {};
    const uint32_t nCount = FillAnimatedVertex(p_pContext, afVertex, 9);
    // This material has a single row of its own, c8 (floats 32-34, w stays 0), so its bones begin
    // at c9.
    afVertex[32] = GetEngineTime();
    afVertex[33] = GetGameFloat(p_pContext, e_GameSemantic_ScrollU, 0.0f);
    afVertex[34] = GetGameFloat(p_pContext, e_GameSemantic_ScrollV, 0.0f);
    SetVertexShaderConstants(0, afVertex, nCount);
    SetSeparateAlphaBlend(false);
    SetAlphaTest(1.0f);
    return e_Technique_Draw;
}
