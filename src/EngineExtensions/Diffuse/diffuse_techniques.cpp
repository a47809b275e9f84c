/*
 * Draws item parts with the diffuse shader family and with a few simpler shader pairs. The main
 * technique condenses a part's bones, maps and scroll values into a bit mask, turns the mask into
 * shader names and the names into slots, and lets the same mask steer the textures, constants and
 * blending that follow. Pass 0 prepares the states and asks for the draw; in some techniques a
 * later pass puts part of those states back before it reports that no pass is left. The shader
 * slots are shared by the whole file, while the constants are built anew on the stack for each
 * call.
 */
#include "EngineExtensions/Diffuse/diffuse_techniques.h"

#include <cstring>

#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "EngineExtensions/Rain/rain_techniques.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexDiffuse("Diffuse");
SVertexShaderSlot s_VertexDiffuseSkin("DiffuseSkin");
SVertexShaderSlot s_VertexNormalGloss("DiffuseNormalGloss");
SVertexShaderSlot s_VertexSkinNormalGloss("DiffuseSkinNormalGloss");
SVertexShaderSlot s_VertexScrollNormalGloss("DiffuseScrollNormalGloss");
SPixelShaderSlot s_PixelDiffuse("Diffuse");
SPixelShaderSlot s_PixelTransparency("Diffuse_Transparency");
SPixelShaderSlot s_PixelShadow("Diffuse_Shadow");
SPixelShaderSlot s_PixelDiffuseSkin("DiffuseSkin");
SPixelShaderSlot s_PixelNormalGloss("DiffuseNormalGloss");
SPixelShaderSlot s_PixelNormalGlossMask("DiffuseNormalGloss_Mask");
SPixelShaderSlot s_PixelNormalGlossBloom("DiffuseNormalGlossBloom");
SPixelShaderSlot s_PixelSkinNormalGloss("DiffuseSkinNormalGloss");
SPixelShaderSlot s_PixelSkinNormalGlossBloom("DiffuseSkinNormalGlossBloom");

SVertexShaderSlot s_VertexMulti("MultiDiffuse");
SPixelShaderSlot s_PixelMulti("MultiDiffuse");
SVertexShaderSlot s_VertexMultiNormal("MultiDiffuseNormalGloss");
SPixelShaderSlot s_PixelMultiNormal("MultiDiffuseNormalGloss");
SVertexShaderSlot s_VertexPlain("PlainNoSkin");
SPixelShaderSlot s_PixelPlain("PlainNoSkin");
SVertexShaderSlot s_VertexTexColor("NoSkinTexColor");
SPixelShaderSlot s_PixelTexColor("NoSkinTexColor");
SVertexShaderSlot s_VertexStraight("Straight");
SPixelShaderSlot s_PixelStraight("Straight");
SVertexShaderSlot s_VertexBlack("Black");
SPixelShaderSlot s_PixelBlack("Black");

// Relative game semantics read here beside the named ones of the header.
constexpr int32_t kBloomIntensity = 9;
constexpr int32_t kCastShadowOnly = 16;
constexpr int32_t kDoubleSided = 17;
constexpr int32_t kBloomMap = 25;
// First of three consecutive semantics for the extra diffuse layers: 32, 33 and 34 are reached by
// adding an index. The normal maps below run from 38 to 40 in the same way.
constexpr int32_t kDiffuseMap2 = 32;
constexpr int32_t kNormalMap2 = 38;

struct SSlotPair
{
    SVertexShaderSlot* m_pVertex;
    SPixelShaderSlot* m_pPixel;
};

SVertexShaderSlot* VertexSlotByName(const char* p_szName)
{
    // Finds a slot by exact, case-sensitive name. A name added to GetDiffuseShaderNames must also
    // be added to this list, or the part is silently drawn with the plain Diffuse vertex shader.
    for (SVertexShaderSlot* p : {&s_VertexDiffuse, &s_VertexDiffuseSkin, &s_VertexNormalGloss, &s_VertexSkinNormalGloss,
                                 &s_VertexScrollNormalGloss})
        if (std::strcmp(p->m_szName, p_szName) == 0)
            return p;
    return &s_VertexDiffuse;
}

SPixelShaderSlot* PixelSlotByName(const char* p_szName)
{
    // The pixel counterpart with the same rule: a name that is not listed falls back to the plain
    // Diffuse pixel shader.
    for (SPixelShaderSlot* p : {&s_PixelDiffuse, &s_PixelTransparency, &s_PixelShadow, &s_PixelDiffuseSkin,
                                &s_PixelNormalGloss, &s_PixelNormalGlossMask, &s_PixelNormalGlossBloom,
                                &s_PixelSkinNormalGloss, &s_PixelSkinNormalGlossBloom})
        if (std::strcmp(p->m_szName, p_szName) == 0)
            return p;
    return &s_PixelDiffuse;
}

} // namespace

int32_t GetDiffuseVariantMask(int32_t p_nBones, bool p_bNormalMap, bool p_bBloomMap, bool p_bScroll)
{
    // Bit 1 is set from two bones up, so a part with a single bone counts as unskinned. Three
    // bones with a normal map give 1 + 2 = 3; one bone with normal map, bloom map and scrolling
    // gives 2 + 4 + 8 = 14.
    return (p_nBones > 1 ? 1 : 0) | (p_bNormalMap ? 2 : 0) | (p_bBloomMap ? 4 : 0) | (p_bScroll ? 8 : 0);
}

void GetDiffuseShaderNames(int32_t p_nMask, int32_t p_nTransparencyType, float p_fAlphaMask, const char** p_pszVertex,
                           const char** p_pszPixel)
{
    // Only the listed combinations have shaders of their own. The others take the default branch,
    // for example mask 10 (normal map and scrolling without bloom) or mask 4 (bloom without a
    // normal map). The alpha mask matters for mask 2 alone, and the transparency type only in the
    // default branch.
    switch (p_nMask)
    {
    case 1: *p_pszVertex = "DiffuseSkin"; *p_pszPixel = "DiffuseSkin"; return;
    case 2:
        *p_pszVertex = "DiffuseNormalGloss";
        *p_pszPixel = p_fAlphaMask > 0.0f ? "DiffuseNormalGloss_Mask" : "DiffuseNormalGloss";
        return;
    case 3: *p_pszVertex = "DiffuseSkinNormalGloss"; *p_pszPixel = "DiffuseSkinNormalGloss"; return;
    case 6: *p_pszVertex = "DiffuseNormalGloss"; *p_pszPixel = "DiffuseNormalGlossBloom"; return;
    case 7: *p_pszVertex = "DiffuseSkinNormalGloss"; *p_pszPixel = "DiffuseSkinNormalGlossBloom"; return;
    case 14: *p_pszVertex = "DiffuseScrollNormalGloss"; *p_pszPixel = "DiffuseNormalGlossBloom"; return;
    default:
        *p_pszVertex = "Diffuse";
        *p_pszPixel = p_nTransparencyType == 1 ? "Diffuse_Transparency"
                      : p_nTransparencyType == 6 ? "Diffuse_Shadow"
                                                 : "Diffuse";
        return;
    }
}

int32_t DiffuseTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        // Takes back what pass 0 may have left behind: the stencil test, and the culling that a
        // double-sided part switched off. Blend states are not restored here.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        SetCullMode(Gpu::e_Cull_CW);
        return e_Technique_NoPass;
    }
    // Parts that only cast a shadow are skipped before any state is touched.
    if (GetGameFloat(p_pContext, kCastShadowOnly, 0.0f) != 0.0f)
        return e_Technique_NoPass;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    const int32_t nNormalMap = GetGameHandle(p_pContext, e_GameSemantic_NormalMap);
    const int32_t nBloomMap = GetGameHandle(p_pContext, kBloomMap);
    // Only positive values count as scrolling; a part whose two values are zero or negative is
    // treated as still.
    const bool bScroll = GetGameFloat(p_pContext, e_GameSemantic_ScrollU, 0.0f) > 0.0f ||
                         GetGameFloat(p_pContext, e_GameSemantic_ScrollV, 0.0f) > 0.0f;
    // The rain variant below needs a mask of exactly 3, so a skinned part that also has a bloom
    // map (7) keeps its normal shader even when wet. The hand-over happens in pass 0 only; later
    // passes end in the branch at the top of this method.
    const int32_t nMask = GetDiffuseVariantMask(Part.m_nBoneCount, nNormalMap != -1, nBloomMap != -1, bScroll);
    // Wet skin: skinned normal-mapped parts draw through the rain variant.
    if (nMask == 3 && GetMaterialEnvironment().m_fSkinWetness > 0.0f)
        return RainSkinDiffuseNormalSpecTechnique(p_pContext);
    const int32_t nType = int32_t(GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f));
    const float fAlphaMask = GetTechniqueFloat(p_pContext, e_Semantic_AlphaMask, 0.0f);
    const char* szVertex = nullptr;
    const char* szPixel = nullptr;
    GetDiffuseShaderNames(nMask, nType, fAlphaMask, &szVertex, &szPixel);
    // Double-sided drawing is honoured for mask 3 alone. It turns culling off and puts the
    // material's alpha mask into pixel c24.x, where other parts send 0.5.
    const bool bDoubleSided = nMask == 3 && GetGameFloat(p_pContext, kDoubleSided, 0.0f) != 0.0f;
    // Binding is tried before textures, constants and blend states are set, so a decline leaves
    // those as they were for the next technique.
    if (!BindShaderSlots(*VertexSlotByName(szVertex), *PixelSlotByName(szPixel)))
        return e_Technique_Decline;

    // The instance's selected alternative skin replaces the material's map.
    const int32_t nDiffuse = GetSwappedDiffuse(p_pContext);
    const int32_t nDiffuseKey = GameSemantic(e_GameSemantic_DiffuseMap);
    if (nType == 1 && nDiffuse != -1)
        SetTextureFilter(nDiffuse, 0, 0, 0);
    BindTextureToSamplerKey(nDiffuse, nDiffuseKey);
    // Decoration without a game instance (the level's LOD placements) is
    // sampled without anisotropic filtering: on the software renderer an
    // anisotropic map on these placements stalled the frame for minutes.
    if (const SarvelEngine::SSemanticSource* pItem = GetTechniqueItem(p_pContext);
        nDiffuse != -1 && pItem != nullptr && pItem->m_nGameInstance == -1)
        if (const int nStage = FindSamplerForKey(nDiffuseKey); nStage >= 0)
            if (const SarvelEngine::CTextureHandle* pTexture = SarvelEngine::GetTexture(nDiffuse))
                SetSamplerFilter(uint32_t(nStage), pTexture->m_nMagFilter, 2, pTexture->m_nMipFilter);
    if (nMask & 2)
        BindTextureToSamplerKey(nNormalMap, GameSemantic(e_GameSemantic_NormalMap));
    if (nMask & 4)
        BindTextureToSamplerKey(nBloomMap, GameSemantic(kBloomMap));

    // Eleven fixed registers, then three per bone. The zero fill matters: c10 is written only for
    // scrolling parts and must not carry random values otherwise.
    float afVertex[(11 + 3 * kPartBoneMax) * 4] = {};
    FillModelBlock(p_pContext, Part, afVertex);
    if (nMask & 8)
    {
        afVertex[40] = GetGameFloat(p_pContext, e_GameSemantic_ScrollU, 0.0f);
        afVertex[41] = GetGameFloat(p_pContext, e_GameSemantic_ScrollV, 0.0f);
        afVertex[42] = GetEngineTime();
    }
    const int32_t nBoneRegisters = FillPartBones(p_pContext, Part, afVertex + 44);
    // A skinned part sends the eleven fixed registers plus its bone rows, so four bones make 11 +
    // 12 = 23. With no bone or one bone the count is fixed at 14, which covers c11 to c13.
    const int32_t nVertexRegisters = Part.m_nBoneCount > 1 ? 11 + nBoneRegisters : 14;
    SetVertexShaderConstants(0, afVertex, uint32_t(nVertexRegisters));

    // An index divided by four gives the register: 88 is c22.x and 96 is c24.x.
    float afPixel[25 * 4] = {};
    GetCameraPosition(afPixel);
    afPixel[4] = nDiffuse != -1 ? 1.0f : 0.0f;
    GetGameVector(p_pContext, e_GameSemantic_Diffuse, afPixel + 8);
    afPixel[12] = 208.0f / 255.0f;
    afPixel[13] = 141.0f / 255.0f;
    afPixel[14] = 32.0f / 255.0f;
    // The colour in c3.xyz, about (0.82, 0.55, 0.13), is sent for every part; this w component, 1
    // or 0, tells whether the item is highlighted.
    afPixel[15] = GetGameFloat(p_pContext, e_GameSemantic_Highlight, 0.0f) != 0.0f ? 1.0f : 0.0f;
    FillSurfaceAndBloomRows(p_pContext, afPixel);
    // Written after FillSurfaceAndBloomRows, which receives the whole array, so these values are
    // the ones that get uploaded.
    afPixel[88] = 0.7f;
    afPixel[89] = 40.0f / 255.0f;
    afPixel[90] = 2.2f;
    afPixel[96] = bDoubleSided ? fAlphaMask : 0.5f;
    SetPixelShaderConstants(0, afPixel, 25);

    // Skinned parts and parts with a bloom map take this branch whatever their transparency type:
    // mask 3 with type 1 is not blended by the factor below. Types outside 0, 1, 5 and 6 match
    // neither branch when both mask bits are clear, and keep the blend state of the caller.
    if ((nMask & 1) || (nMask & 4) || nType == 0 || nType == 5)
    {
        SetSeparateAlphaBlend(false);
        SetBlendMode(0, true);
    }
    else if (nType == 1 || nType == 6)
    {
        // The bloom intensity acts as the blend factor in all four channels; a material without
        // the value uses 1.
        const float f = GetGameFloat(p_pContext, kBloomIntensity, 1.0f);
        SetBlendFactor(f, f, f, f);
        SetBlendMode(1, true);
        SetSeparateAlphaBlend(true);
    }
    SetAlphaTest(0.0f);
    if (bDoubleSided)
        SetCullMode(Gpu::e_Cull_None);
    // Turns on the stencil write for this item; the next pass clears the stencil test flag again.
    SetReplaceStencil(GetItemStencilValue(p_pContext));
    return e_Technique_Draw;
}

int32_t MultiDiffuseNormalSpecTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    const int32_t nNormal = GetGameHandle(p_pContext, e_GameSemantic_NormalMap);
    // One normal map among the four layers is enough to choose the normal-mapped shader pair for
    // the whole part.
    bool bNormals = nNormal != -1;
    for (int32_t i = 0; i < 3; ++i)
        bNormals = bNormals || GetGameHandle(p_pContext, kNormalMap2 + i) != -1;
    if (!(bNormals ? BindShaderSlots(s_VertexMultiNormal, s_PixelMultiNormal) : BindShaderSlots(s_VertexMulti, s_PixelMulti)))
        return e_Technique_Decline;
    // Stages are fixed here instead of looked up by sampler key: diffuse layers on 0 to 3, normal
    // maps on 4 to 7. The first two diffuse layers are bound unconditionally, the last two only
    // when the material has them.
    BindTexture(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap), 0);
    BindTexture(GetGameHandle(p_pContext, kDiffuseMap2), 1);
    for (int32_t i = 1; i < 3; ++i)
        if (const int32_t n = GetGameHandle(p_pContext, kDiffuseMap2 + i); n != -1)
            BindTexture(n, uint32_t(1 + i));
    if (bNormals)
    {
        BindTexture(nNormal, 4);
        for (int32_t i = 0; i < 3; ++i)
            BindTexture(GetGameHandle(p_pContext, kNormalMap2 + i), uint32_t(5 + i));
    }
    // The array sizes, 13 and 23 registers, must stay equal to the counts uploaded below and large
    // enough for what FillMultiLayerConstants writes.
    float afVertex[13 * 4] = {};
    float afPixel[23 * 4] = {};
    FillMultiLayerConstants(p_pContext, afVertex, afPixel);
    SetVertexShaderConstants(0, afVertex, 13);
    SetPixelShaderConstants(0, afPixel, 23);
    SetSeparateAlphaBlend(false);
    SetBlendMode(0, false);
    SetAlphaTest(0.0f);
    SetReplaceStencil(0);
    return e_Technique_Draw;
}

int32_t PlainNoSkinTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    BindShaderSlots(s_VertexPlain, s_PixelPlain);
    float afVertex[13 * 4] = {};
    if (GetTechniqueItem(p_pContext) != nullptr)
    {
        SPartGeometry Part;
        GetPartGeometry(p_pContext, Part);
        FillModelBlock(p_pContext, Part, afVertex);
        // The first matrix of the item's pose, whatever the part's bones.
        GetItemBone(p_pContext, 0, afVertex + 40);
    }
    else
    {
        // Without an item there is no part to read, so neutral values stand in: ones in c4, c6 and
        // c8, zeros from the initialiser in c5, c7 and c9, and the identity as bone.
        std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
        const float afOne[4] = {1, 1, 1, 1};
        std::memcpy(afVertex + 16, afOne, sizeof(afOne));
        std::memcpy(afVertex + 24, afOne, sizeof(afOne));
        std::memcpy(afVertex + 32, afOne, sizeof(afOne));
        GetItemBone(nullptr, -1, afVertex + 40);
    }
    SetVertexShaderConstants(0, afVertex, 13);
    return e_Technique_Draw;
}

int32_t NoSkinTexColorTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass < 0)
        return e_Technique_Decline;
    if (!BindShaderSlots(s_VertexTexColor, s_PixelTexColor))
        return e_Technique_Decline;
    // The view-projection is the only constant, so the vertices are taken as world positions. No
    // texture is bound here either; the draw uses what the caller has set. A later pass repeats
    // the binding and the upload but asks for no draw.
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    return p_pContext->m_nPass == 0 ? e_Technique_Draw : e_Technique_NoPass;
}

int32_t StraightTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    BindShaderSlots(s_VertexStraight, s_PixelStraight);
    const int32_t nKey = GameSemantic(e_GameSemantic_DiffuseMap);
    BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap), nKey);
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    // M: the diagonal from the first vector, the translation from the second.
    SMatrix44 M = {};
    // A vertex is scaled first and then moved: with a diagonal of 2 and a translation of 5 in x, a
    // vertex at x = 1 lands at 2 * 1 + 5 = 7.
    for (int i = 0; i < 3; ++i)
    {
        M.m_af[i][i] = Part.m_afVectorsA[i];
        M.m_af[i][3] = Part.m_afVectorsA[4 + i];
    }
    M.m_af[3][3] = 1.0f;
    float afBone[12];
    // Only the first bone of the part's list is used, so the part moves as a rigid body. A part
    // without bones asks with a null context and index -1, which yields the identity.
    GetItemBone(Part.m_nBoneCount > 0 ? p_pContext : nullptr, Part.m_nBoneCount > 0 ? Part.m_anBones[0] : -1, afBone);
    SMatrix44 B = {};
    // The bone holds three rows of four floats; the fourth row must be (0, 0, 0, 1) for the
    // translation to survive the product.
    std::memcpy(B.m_af, afBone, sizeof(afBone));
    B.m_af[3][3] = 1.0f;
    // Rows of VP x B x M (the view-projection in its shader row form).
    SMatrix44 VP;
    std::memcpy(VP.m_af, GetShaderViewProjection(), sizeof(VP.m_af));
    SMatrix44 BM = {}, Out = {};
    // Both products add into their result, so BM and Out have to start as zero. Multiplying on the
    // processor lets the shader transform each vertex with a single matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                BM.m_af[r][c] += B.m_af[r][k] * M.m_af[k][c];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                Out.m_af[r][c] += VP.m_af[r][k] * BM.m_af[k][c];
    float afVertex[8 * 4];
    std::memcpy(afVertex, Out.m_af, 16 * sizeof(float));
    std::memcpy(afVertex + 16, Part.m_afVectorsA, 8 * sizeof(float));
    // Together the copies fill all 32 floats, which is why the array needs no initialiser. The
    // last float, c7.w, is replaced afterwards, so that write must stay below this copy: a second
    // colour starting with 0.5 makes it 0.55.
    std::memcpy(afVertex + 24, Part.m_afVectorsB, 8 * sizeof(float));
    float afColor[4], afSecond[4];
    GetItemColors(p_pContext, afColor, afSecond);
    // The float that follows the item's second colour: its first component.
    afVertex[31] = 1.1f * afSecond[0];
    SetVertexShaderConstants(0, afVertex, 8);
    return e_Technique_Draw;
}

int32_t BlackTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        // Pass 0 culls clockwise faces; this turns culling off again once the draw is done.
        SetCullMode(Gpu::e_Cull_None);
        return e_Technique_NoPass;
    }
    const int32_t nKey = GameSemantic(e_GameSemantic_DiffuseMap);
    BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap), nKey);
    if (!BindShaderSlots(s_VertexBlack, s_PixelBlack))
        return e_Technique_Decline;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    float afVertex[(10 + 3 * kPartBoneMax) * 4] = {};
    FillModelBlock(p_pContext, Part, afVertex);
    // Bone rows start at c10 here, one register earlier than in DiffuseTechnique, because there is
    // no scroll register. Two bones at three rows each make 16 registers in the upload.
    const int32_t nBones = FillPartBones(p_pContext, Part, afVertex + 40);
    SetVertexShaderConstants(0, afVertex, uint32_t(10 + nBones));
    float afSilhouette[4];
    GetGameVector(p_pContext, e_GameSemantic_Silhouette, afSilhouette);
    // The silhouette vector in c0 is the only pixel constant, so the material's colours play no
    // part in the pixel constants of this draw.
    SetPixelShaderConstants(0, afSilhouette, 1);
    SetSeparateAlphaBlend(false);
    SetBlendMode(1, true);
    SetCullMode(Gpu::e_Cull_CW);
    SetAlphaTest(0.0f);
    return e_Technique_Draw;
}
