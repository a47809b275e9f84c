// The techniques on the recording device: answers per pass, bound shaders,
// samplers, states and constant registers, and the material chains' fallbacks
// when shader files are missing.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "EngineExtensions/2D/shader_2d.h"
#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Frame/selection_outline.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "EngineExtensions/Video/video_alpha.h"
#include "EngineExtensions/ZPass/zpass_shaders.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "scene/instances/sarvel_instance.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using TechniqueTest::MakeContext;

namespace
{

// Runs techniques on a device that records calls, then compares the device's registers and
// textures, the engine's state record and the recorded calls with expected values. A technique
// answers 1 when a draw should follow, 0 when it declines and -1 when it has no such pass, and the
// material chains build on these answers. State and recorded calls carry over from one run to the
// next within a test, so tests set a known state or clear the recording where that matters. The
// derived fixture adds material files and a draw loop for testing whole chains.
class TechniquesTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    const Gpu::SDeviceState& State() { return m_Scope.Device()->GetState(); }
    const float* VertexRegister(int n) { return State().m_afVertexConstants[n]; }
    const float* PixelRegister(int n) { return State().m_afPixelConstants[n]; }
    // The (start, count) of the last vertex-constant upload.
    std::pair<uint32_t, uint32_t> LastVertexUpload()
    {
        // Walks the whole recording and keeps the latest match, or (0, 0) if there is none.
        // Uploads from before the last Clear can't be seen, so a test that clears first knows
        // which draw the answer belongs to.
        std::pair<uint32_t, uint32_t> Last(0, 0);
        for (const Gpu::SCallRecord& R : m_Scope.Log()->GetRecords())
            if (R.m_eCall == Gpu::e_Call_SetVertexShaderConstant)
                Last = {R.m_anArgs[0], R.m_anArgs[1]};
        return Last;
    }
    // Tests compare the record's address to tell shaders apart, which says nothing once the
    // shaders have been released.
    const SPixelShaderRecord* PixelShader() { return GetCurrentStateRecord()->m_pPixelShader; }
    // Goes from texture to bitmap to device resource, since the device state knows only the last
    // of these.
    Gpu::CTexture* BitmapResource(int32_t p_nTexture) { return GetBitmap(GetTextureBitmap(p_nTexture))->m_pResource; }

    TechniqueTest::CTechniqueScope m_Scope{QELBRIN_DATA_DIR "/Shaders"};
};

TEST_F(TechniquesTest, OnePassTechniquesAnswerNoPassAfterTheFirst)
{
    const PFN_Technique apTechniques[] = {&DefaultNoDiffuseTechnique, &ZPassTechnique,  &Sprite2DTechnique,
                                          &FontAlphaTechnique,        &VideoAlphaTechnique, &CopyShaderTechnique,
                                          &CopyReduceTechnique,       &BlurHorizontalTechnique, &BlurVerticalTechnique,
                                          &SelectionOutlineTechnique};
    for (PFN_Technique pfn : apTechniques)
    {
        STechniqueItem Item;
        // Pass 1 is asked first, on a context of its own, so its -1 must come from the pass number
        // and not from an earlier call.
        STechniqueContext Pass1 = MakeContext(Item, 1);
        EXPECT_EQ(pfn(&Pass1), -1);
        STechniqueContext Pass0 = MakeContext(Item, 0);
        EXPECT_EQ(pfn(&Pass0), 1);
    }
}

TEST_F(TechniquesTest, SpriteBlendFollowsTheTransparencyType)
{
    struct SCase
    {
        float m_fType;
        int32_t m_nBlend;  // -1: left as it was (preset 16)
    };
    const SCase aCases[] = {{0, 0}, {1, 1}, {4, 1}, {6, 1}, {2, 2}, {3, 2}, {5, 2}, {7, -1}, {10, -1}};
    for (const SCase& C : aCases)
    {
        // 16 is a marker that no row of the table sets, which lets types 7 and 10 prove that the
        // blend was left alone. The flags and the alpha reference also start at values where a
        // change shows.
        SetBlendMode(16, false);
        SetRenderFlags(0x1F);
        SetAlphaTest(128.0f);
        STechniqueItem Item;
        Item.SetFloat(e_Semantic_TransparencyType, C.m_fType);
        STechniqueContext Context = MakeContext(Item);
        ASSERT_EQ(Sprite2DTechnique(&Context), 1);
        EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, C.m_nBlend < 0 ? 16 : C.m_nBlend) << C.m_fType;
        // The technique adds 0x3000 to the flags and must not replace them: 0x1F becomes a value
        // that still holds all of 0x1F.
        EXPECT_EQ(GetRenderFlags() & 0x3000u, 0x3000u);
        EXPECT_EQ(GetRenderFlags() & 0x1Fu, 0x1Fu);
        EXPECT_LT(GetCurrentStateRecord()->m_fAlphaRef, 1.0f);
        EXPECT_EQ(GetCurrentStateRecord()->m_nVertexTypes, uint64_t(2) << 28);  // texcoord0 as two floats
    }
}

TEST_F(TechniquesTest, FontPicksItsPixelShaderTextureAndBlendByType)
{
    // Two separate textures, so the bound resource tells which of the two sources was used.
    const int32_t nPage = m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    const int32_t nDiffuse = m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
    // Value 3 of the item carries the engine texture; -1 leaves it unset, which is the case where
    // the diffuse map takes over. The item ends with each call, but the device and engine state
    // stay for the next one.
    auto Run = [&](float t, int32_t p_nEngineTexture) {
        STechniqueItem Item;
        Item.SetFloat(e_Semantic_TransparencyType, t);
        Item.SetGameHandle(e_GameSemantic_DiffuseMap, nDiffuse);
        if (p_nEngineTexture != -1)
            Item.SetValue(3, &p_nEngineTexture);
        STechniqueContext Context = MakeContext(Item);
        return FontAlphaTechnique(&Context);
    };
    // The fractional types show that ranges are tested and not exact values: 0.5 gives blend 0
    // with the shader that 2.0 uses too, and 1.5 gives blend 1 with the other shader.
    ASSERT_EQ(Run(0.5f, nPage), 1);
    const SPixelShaderRecord* p2D = PixelShader();
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 0);
    EXPECT_EQ(State().m_apTextures[0], BitmapResource(nPage));
    ASSERT_EQ(Run(1.5f, nPage), 1);
    const SPixelShaderRecord* pFont = PixelShader();
    EXPECT_NE(pFont, p2D);
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 1);
    ASSERT_EQ(Run(2.0f, -1), 1);  // no engine texture: the diffuse map
    EXPECT_EQ(PixelShader(), p2D);
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 2);
    EXPECT_EQ(State().m_apTextures[0], BitmapResource(nDiffuse));
    // Relies on the run just before it: the 2D shader and blend 2 checked here are what type 2.0
    // left behind.
    ASSERT_EQ(Run(3.0f, nPage), 1);  // shader and blend left as they are
    EXPECT_EQ(PixelShader(), p2D);
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 2);
}

TEST_F(TechniquesTest, MissingShadersMakeTheSpriteDeclineButTheVideoStillDraws)
{
    // Both files of the video shader go, but only the pixel shader of the sprite, so one missing
    // half must be enough for the sprite to decline.
    ASSERT_TRUE(m_Scope.RemoveShader("2DShader.psh"));
    ASSERT_TRUE(m_Scope.RemoveShader("VideoAlpha.vsh"));
    ASSERT_TRUE(m_Scope.RemoveShader("VideoAlpha.psh"));
    STechniqueItem Item;
    Item.SetFloat(e_Semantic_TransparencyType, 1.0f);
    // Pass 1 would answer -1 with the shaders present. The 0 shows that the missing file is
    // noticed first, which lets a chain move on to its next technique.
    STechniqueContext Sprite = MakeContext(Item, 1);
    EXPECT_EQ(Sprite2DTechnique(&Sprite), 0);  // shaders first, then the pass
    STechniqueContext Video = MakeContext(Item);
    EXPECT_EQ(VideoAlphaTechnique(&Video), 1);
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 1);
    const std::string sLog = m_Scope.Resources().ReadDebugLog();
    EXPECT_NE(sLog.find("Cannot find pixel shader file : 2DShader\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Cannot find vertex shader file : VideoAlpha\n"), std::string::npos);
}

TEST_F(TechniquesTest, DefaultColourFromTheItemAndTheMaterial)
{
    struct SCase
    {
        float m_afTransparent[4];
        bool m_bMap;
        float m_afExpected[4];
    };
    const float afItem[4] = {1, 1, 1, 1};
    const float afDiffuse[4] = {0.5f, 0.5f, 0.5f, 1};
    // In the last row red becomes 1 * 0.5 * 1 = 0.5 and TRANSPARENT clears green and blue, while
    // its fourth component of 0 does not reach the result, which keeps 1.
    const SCase aCases[] = {
        {{0, 0, 0, 1}, false, {0.5f, 0.5f, 0.5f, 1}},  // no map: times DIFFUSE
        {{0, 0, 0, 1}, true, {1, 1, 1, 1}},            // TRANSPARENT zero: unchanged
        {{1, 0, 0, 1}, true, {1, 0, 0, 1}},            // keeps red only
        {{1, 0, 0, 0}, false, {0.5f, 0, 0, 1}},        // both; the fourth component stays
    };
    for (const SCase& C : aCases)
    {
        float afOut[4];
        ComputeDefaultColor(afItem, C.m_afTransparent, C.m_bMap, afDiffuse, afOut);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(afOut[i], C.m_afExpected[i]) << i;
    }
}

TEST_F(TechniquesTest, DefaultUploadsTheModelBlockAndThePixelRow)
{
    STechniqueItem Item;
    // Only red is changed, the other components stay at 1. With DIFFUSE at 0.5 this gives 0.25 *
    // 0.5 = 0.125 in red and 1 * 0.5 = 0.5 in green.
    Item.m_afColor[0] = 0.25f;
    Item.m_afSecond[2] = 3.0f;
    const float afDiffuse[4] = {0.5f, 0.5f, 0.5f, 1};
    Item.SetValue(GameSemantic(e_GameSemantic_Diffuse), afDiffuse);
    STechniqueContext Context = MakeContext(Item);
    ASSERT_EQ(DefaultNoDiffuseTechnique(&Context), 1);
    // Start 0 and count 13 cover c0 to c12, so the three rows of the bone are sent even for an
    // item without bones.
    EXPECT_EQ(LastVertexUpload(), std::make_pair(0u, 13u));  // no bones: identity in c10-c12
    EXPECT_FLOAT_EQ(VertexRegister(4)[0], 0.125f);
    EXPECT_FLOAT_EQ(VertexRegister(4)[1], 0.5f);
    EXPECT_FLOAT_EQ(VertexRegister(4)[3], 1.0f);
    EXPECT_FLOAT_EQ(VertexRegister(5)[2], 3.0f);
    EXPECT_FLOAT_EQ(VertexRegister(6)[0], 1.0f);   // position scale
    EXPECT_FLOAT_EQ(VertexRegister(7)[0], 0.0f);   // and offset
    EXPECT_FLOAT_EQ(VertexRegister(10)[0], 1.0f);  // identity bone
    EXPECT_FLOAT_EQ(VertexRegister(11)[1], 1.0f);
    EXPECT_FLOAT_EQ(PixelRegister(1)[0], 0.1f);
    EXPECT_FLOAT_EQ(PixelRegister(1)[3], 0.001f);
    EXPECT_FLOAT_EQ(PixelRegister(2)[0], 4.4444447f);
    EXPECT_FLOAT_EQ(PixelRegister(2)[1], 1.0f);
    EXPECT_FLOAT_EQ(PixelRegister(2)[2], 1.0f);
    EXPECT_FLOAT_EQ(PixelRegister(3)[0], 0.0f);  // no diffuse map
}

TEST_F(TechniquesTest, ZPassUsesTheFirstBoneAndPushesDepthBack)
{
    const float afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float afBone[12] = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7};  // a quarter turn and a move
    // The first four values hold the scale and the last four the offset: 1 * 2 + 10 = 12, 1 * 3 +
    // 20 = 23, 1 * 4 + 30 = 34. The bone then gives x = -23 + 5 = -18, y = 12 + 6 = 18 and z = 34
    // + 7 = 41.
    const float afA[8] = {2, 3, 4, 1, 10, 20, 30, 0};
    float afOut[16];
    ComputeZPassMatrix(afIdentity, afBone, afA, afOut);
    // Position (1, 1, 1) decodes to (12, 23, 34) and the bone maps it to (-18, 18, 41).
    const float afP[4] = {1, 1, 1, 1};
    float afClip[4];
    // The matrix is read by rows, with the translation in the fourth column, so each result is a
    // row times the position.
    for (int r = 0; r < 4; ++r)
        afClip[r] = afOut[r * 4] * afP[0] + afOut[r * 4 + 1] * afP[1] + afOut[r * 4 + 2] * afP[2] + afOut[r * 4 + 3];
    EXPECT_FLOAT_EQ(afClip[0], -18.0f);
    EXPECT_FLOAT_EQ(afClip[1], 18.0f);
    // Only z is scaled, to 41.0041, while w stays 1. After the division the depth lies slightly
    // farther away, and x and y are not moved.
    EXPECT_FLOAT_EQ(afClip[2], 41.0f * 1.0001f);
    EXPECT_FLOAT_EQ(afClip[3], 1.0f);

    STechniqueItem Item;
    STechniqueContext Context = MakeContext(Item);
    ASSERT_EQ(ZPassTechnique(&Context), 1);
    // Four registers hold the finished matrix. Scale, offset and bone are already multiplied into
    // it, so no bone rows follow as they do for the default technique.
    EXPECT_EQ(LastVertexUpload(), std::make_pair(0u, 4u));
    EXPECT_EQ(State().m_apTextures[0], nullptr);  // binds no texture
}

TEST_F(TechniquesTest, CopyConstantsFollowTheDestination)
{
    const int32_t nSource = m_Scope.MakeTarget(32, 16);
    // The size differs on purpose: if the copy took the destination's texel size, the last two
    // constants would be 1/8 and 1/4 and not 1/32 and 1/16.
    const int32_t nDestination = m_Scope.MakeTarget(8, 4);  // the source's texel size all the same
    STechniqueItem Item;
    Item.SetGameHandle(e_GameSemantic_PassInput0, nSource);
    Item.SetGameHandle(e_GameSemantic_PassOutput, nDestination);
    STechniqueContext Context = MakeContext(Item);
    ASSERT_EQ(CopyShaderTechnique(&Context), 1);
    const float afBitmap[4] = {1.0f / 32, 1.0f / 16, 1.0f / 32, 1.0f / 16};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(VertexRegister(0)[i], afBitmap[i]);
        EXPECT_FLOAT_EQ(PixelRegister(0)[i], afBitmap[i]);
    }
    EXPECT_EQ(GetCurrentStateRecord()->m_apRenderTargets[0], GetBitmap(nDestination)->m_pResource);
    // The device holds the texture itself, while the state record beside it holds the sampler
    // settings; both have to be right for the copy.
    EXPECT_EQ(State().m_apTextures[0], GetBitmap(nSource)->m_pResource);
    const SSamplerRecord& S = GetCurrentStateRecord()->m_aSamplers[0];
    EXPECT_EQ(S.m_nAddressU, 2u);
    EXPECT_EQ(S.m_nAddressV, 2u);
    EXPECT_EQ(S.m_nMagFilter, 2u);
    EXPECT_EQ(S.m_nMipFilter, 0u);

    // To the back buffer: its texel size, and the back buffer as target 0 again.
    Item.ClearValues();
    Item.SetGameHandle(e_GameSemantic_PassInput0, nSource);
    // -1 as the output stands for the back buffer, and only then do the last two constants follow
    // the destination.
    Item.SetGameHandle(e_GameSemantic_PassOutput, -1);
    Context = MakeContext(Item);
    ASSERT_EQ(CopyShaderTechnique(&Context), 1);
    EXPECT_FLOAT_EQ(PixelRegister(0)[2], 1.0f / float(GetBackBufferWidth()));
    EXPECT_FLOAT_EQ(PixelRegister(0)[3], 1.0f / float(GetBackBufferHeight()));
    // Null in the record means the back buffer; a leftover pointer would send the next draw into
    // the old target.
    EXPECT_EQ(GetCurrentStateRecord()->m_apRenderTargets[0], nullptr);

    ASSERT_EQ(CopyReduceTechnique(&Context), 1);
    EXPECT_EQ(LastVertexUpload(), std::make_pair(0u, 2u));
    EXPECT_FLOAT_EQ(VertexRegister(1)[0], 0.0f);
    EXPECT_FLOAT_EQ(VertexRegister(1)[1], 0.0f);
}

TEST_F(TechniquesTest, BlurDirectionsUploadTheirOwnWeightsAndViewport)
{
    const int32_t nSource = m_Scope.MakeTarget(64, 32);
    const int32_t nDestination = m_Scope.MakeTarget(16, 8);
    STechniqueItem Item;
    Item.SetGameHandle(e_GameSemantic_PassInput0, nSource);
    Item.SetGameHandle(e_GameSemantic_PassOutput, nDestination);
    STechniqueContext Context = MakeContext(Item);
    ASSERT_EQ(BlurHorizontalTechnique(&Context), 1);
    // Source texel size first, then the destination's own: 1/16 and 1/8 here, unlike the copy,
    // which repeats the source size for a bitmap.
    const float afVertex[4] = {1.0f / 64, 1.0f / 32, 1.0f / 16, 1.0f / 8};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(VertexRegister(0)[i], afVertex[i]);
    // Centre, first and second neighbour, as bytes over 255. The drawn picture can be checked
    // against their ratios, 82/128 across and 48/72 down.
    EXPECT_FLOAT_EQ(PixelRegister(0)[0], 128.0f / 255);
    EXPECT_FLOAT_EQ(PixelRegister(0)[1], 82.0f / 255);
    EXPECT_FLOAT_EQ(PixelRegister(0)[2], 38.0f / 255);
    // The viewport must shrink to the destination, or the quad would be scaled for the size of
    // some other target.
    EXPECT_EQ(State().m_Viewport.m_nWidth, 16u);
    EXPECT_EQ(State().m_Viewport.m_nHeight, 8u);
    Context = MakeContext(Item);
    ASSERT_EQ(BlurVerticalTechnique(&Context), 1);
    EXPECT_FLOAT_EQ(PixelRegister(0)[0], 72.0f / 255);
    EXPECT_FLOAT_EQ(PixelRegister(0)[1], 48.0f / 255);
    EXPECT_FLOAT_EQ(PixelRegister(0)[2], 14.0f / 255);
}

// A then B then C: vertical into B, horizontal into C, one quad each, with
// the caller's state back afterwards.
TEST_F(TechniquesTest, BlurRenderTargetRunsVerticalThenHorizontalAndRestoresTheState)
{
    const int32_t nA = m_Scope.MakeTarget(16, 16), nB = m_Scope.MakeTarget(16, 16), nC = m_Scope.MakeTarget(16, 16);
    SetBlendMode(1, false);
    // Taken before the blur, so an unbalanced push or pop shows as a different depth afterwards.
    const int nDepth = GetStateStackDepth();
    // Drops the calls made while setting up, so the first targets and draws found below belong to
    // the blur.
    m_Scope.Log()->Clear();
    // The source is also the final target. That works because the vertical pass has finished
    // reading A into B before the horizontal one writes A.
    BlurRenderTarget(nA, nB, nA);
    std::vector<uint32_t> aTargets;
    uint32_t nDraws = 0;
    for (const Gpu::SCallRecord& R : m_Scope.Log()->GetRecords())
    {
        // The first argument is the target slot and the second the serial of the texture bound
        // there; other slots are not of interest.
        if (R.m_eCall == Gpu::e_Call_SetRenderTarget && R.m_anArgs[0] == 0)
            aTargets.push_back(R.m_anArgs[1]);
        if (R.m_eCall == Gpu::e_Call_DrawIndexedPrimitive)
            ++nDraws;
    }
    EXPECT_EQ(nDraws, 2u);
    // At least two and not exactly two, since putting the caller's state back may bind slot 0 once
    // more.
    ASSERT_GE(aTargets.size(), 2u);
    EXPECT_EQ(aTargets[0], uint32_t(GetBitmap(nB)->m_pResource->GetSerial()));
    EXPECT_EQ(aTargets[1], uint32_t(GetBitmap(nA)->m_pResource->GetSerial()));
    EXPECT_EQ(GetStateStackDepth(), nDepth);
    // Blend 1 was set by the test and the null target is the back buffer; either would differ if
    // the blur left its own state behind.
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 1);
    EXPECT_EQ(GetCurrentStateRecord()->m_apRenderTargets[0], nullptr);
    (void)nC;
}

class MaterialTypesTest : public TechniquesTest
{
  protected:
    // Writes a material file of the given type and loads it, so the type name goes through the
    // loader and not straight to the lookup. The counter gives each file a new name, and no call
    // overwrites the file of an earlier one.
    int32_t Bound(const char* p_szType)
    {
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = p_szType;
        const std::string sName = std::string("m") + std::to_string(m_nNext++);
        EXPECT_TRUE(MaterialTest::WriteTextFile(m_Scope.Resources().Data(sName + ".mat"), MaterialTest::MaterialXmlText(Xml)));
        const int32_t m = CreateMaterial(sName.c_str());
        EXPECT_TRUE(LoadMaterialFile(m, sName.c_str(), nullptr));
        return m;
    }
    // Draws an item as the engine does: one draw per positive answer.
    int32_t Draws(PFN_Technique p_pfnType, STechniqueItem& p_Item)
    {
        STechniqueContext Context = MakeContext(p_Item);
        Context.m_pfnType = p_pfnType;
        int32_t nDraws = 0;
        // Stops at ten draws, so a chain that never ends fails the comparison with 1 and doesn't
        // hang the test.
        while (CallMaterialRender(&Context) > 0 && nDraws < 10)
            ++nDraws;
        return nDraws;
    }
    int m_nNext = 0;
};

TEST_F(MaterialTypesTest, LibraryNamesOrderAndSharedRenderFunctions)
{
    int32_t nCount = 0;
    // The table ends with an entry whose name is null, which is the mark that stops this walk.
    while (g_GameMaterialTypes[nCount].m_szName != nullptr)
        ++nCount;
    // An ASSERT, because the fixed indexes below are only worth reading once the table has the
    // expected length.
    ASSERT_EQ(nCount, kGameMaterialTypeCount);
    EXPECT_STREQ(g_GameMaterialTypes[0].m_szName, "default");
    EXPECT_STREQ(g_GameMaterialTypes[3].m_szName, "straight");
    EXPECT_STREQ(g_GameMaterialTypes[31].m_szName, "Lava");
    EXPECT_STREQ(g_GameMaterialTypes[32].m_szName, "Sky");
    auto Find = [](const char* p_szName) { return FindMaterialType(p_szName, nullptr); };
    EXPECT_EQ(Find("default"), &MaterialChainDefault);
    EXPECT_EQ(Find("VertexColorLight"), Find("MultiDiffuseNormalSpec"));
    EXPECT_EQ(Find("Diffuse"), Find("DiffuseNormalSpec"));
    EXPECT_EQ(Find("Diffuse"), Find("DiffuseNormalSpecBloomSkin"));
    EXPECT_NE(Find("Diffuse"), Find("default"));
    EXPECT_NE(Find("straight"), nullptr);
    // The lookup minds upper and lower case and answers null for an unknown name; falling back to
    // "default" happens only when a material file is loaded.
    EXPECT_EQ(Find("Straight"), nullptr);

    // Through material files: an unknown name binds "default".
    EXPECT_EQ(GetMaterialTypeHandler(Bound("Straight")), &MaterialChainDefault);
    EXPECT_EQ(GetMaterialTypeHandler(Bound("straight")), Find("straight"));
    EXPECT_EQ(GetMaterialTypeHandler(Bound("DiffuseNormalSpec")), &MaterialChainDiffuse);

    // A library registered later is searched first.
    static const SMaterialTypeEntry s_aLater[] = {{"Diffuse", &ZPassTechnique}, {nullptr, nullptr}};
    // The array is static so that it outlives this call, as later lookups still read from it. It
    // ends with a null name like the game's own table.
    RegisterMaterialLibrary(s_aLater);
    EXPECT_EQ(Find("Diffuse"), &ZPassTechnique);
    // The later library hides only the names it carries; the others are still found in the one
    // registered before.
    EXPECT_EQ(Find("DiffuseNormalSpec"), &MaterialChainDiffuse);
}

// The shock look lights the parts the diffuse chain draws (any of its three
// type names) and leaves every other part to its own material, where the
// dissolve's glowing override takes every part.
TEST_F(MaterialTypesTest, TheShockLookTakesOnlyPartsOfTheDiffuseTypes)
{
    // The folder must exist before the first mesh is written into it; the two search paths then
    // let the mesh and the material it names be loaded from the test's own data.
    std::filesystem::create_directories(m_Scope.Resources().Data("Meshes"));
    SetMeshPath(0, "/Meshes/");
    SetMaterialPath(0, "/");
    struct SCase
    {
        const char* m_szType;
        bool m_bShock;
    };
    const SCase aCases[] = {{"Diffuse", true},  {"DiffuseNormalSpec", true}, {"DiffuseNormalSpecBloomSkin", true},
                            {"default", false}, {"Water", false},            {"DaridLightShader", false}};
    // Room for 8, while the six cases use the node ids 1 to 6.
    CreateMaterialOverrideTable(8);
    uint32_t nId = 1;
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szType);
        // Mesh and material share one name per case: the cube is built with that name as its
        // material, so its part gets the type under test.
        const std::string sName = std::string("part") + std::to_string(nId);
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = c.m_szType;
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Resources().Data(sName + ".mat"), MaterialTest::MaterialXmlText(Xml)));
        const std::string sMesh = sName + ".msh";
        ASSERT_TRUE(DeferredScene::WriteFile(m_Scope.Resources().Data("Meshes/" + sMesh), DeferredScene::BuildCubeMesh(sName)));
        const int32_t nModel = LoadMeshFile(sMesh.c_str());
        ASSERT_GE(nModel, 0);
        const int32_t nOwn = GetPolygonalPartMaterial(nModel, 0);
        ASSERT_GE(nOwn, 0);
        // The node needs its override entry, sized by its model, before an override can be set on
        // it.
        AllocNodeMaterialOverrides(nId, nModel);

        EXPECT_EQ(GetNodeOverrideMaterial(int32_t(nId), 0, nOwn), -1) << "no override";
        SetNodeMaterialOverride(&g_ShockLookNodeFunction, nId, -1);
        // The part's own material goes in because its type decides the answer; -1 means that the
        // part keeps drawing with it.
        const int32_t nShock = GetNodeOverrideMaterial(int32_t(nId), 0, nOwn);
        if (c.m_bShock)
        {
            ASSERT_GE(nShock, 0);
            EXPECT_EQ(GetMaterialTypeHandler(nShock), g_ShockLookNodeFunction.m_pfnRender);
        }
        else
            EXPECT_EQ(nShock, -1);
        // Set straight over the shock look without clearing it first, and it must answer for all
        // six types, also where the shock look gave -1.
        SetNodeMaterialOverride(&g_DaridLightNodeFunction, nId, -1);
        EXPECT_GE(GetNodeOverrideMaterial(int32_t(nId), 0, nOwn), 0) << "the dissolve's glow";
        SetNodeMaterialOverride(nullptr, nId, -1);
        EXPECT_EQ(GetNodeOverrideMaterial(int32_t(nId), 0, nOwn), -1);
        ++nId;
    }
    // A part without a material of its own takes no shock look.
    SetNodeMaterialOverride(&g_ShockLookNodeFunction, 1, -1);
    // Node 1 holds the "Diffuse" cube, which took the shock look above. With -1 for its own
    // material the same call must give nothing.
    EXPECT_EQ(GetNodeOverrideMaterial(1, 0, -1), -1);
    DestroyMaterialOverrideTable();
}

// "DiffuseNormalSpec" has no diffuse technique yet: the default technique
// draws it; without the "Default" shader the depth-only one does; without
// that too nothing draws. Each way the item is drawn exactly once.
TEST_F(MaterialTypesTest, ChainsFallBackWhenShaderFilesAreMissing)
{
    const PFN_Technique pfnDiffuse = FindMaterialType("DiffuseNormalSpec", nullptr);
    STechniqueItem Item;
    EXPECT_EQ(Draws(pfnDiffuse, Item), 1);
    // The number of uploaded registers shows which technique drew: 14 for diffuse, 13 for default
    // and 4 for depth only.
    EXPECT_EQ(LastVertexUpload(), std::make_pair(0u, 14u));  // the diffuse technique: model block and a bone

    ASSERT_TRUE(m_Scope.RemoveShader("Diffuse.vsh"));
    // Without this the loaded shader would stay in use and the removed file would go unnoticed.
    // The recording is cleared next, so that the upload count can't come from the draw before.
    ReleaseRegisteredShaders();
    m_Scope.Log()->Clear();
    EXPECT_EQ(Draws(pfnDiffuse, Item), 1);
    EXPECT_EQ(LastVertexUpload(), std::make_pair(0u, 13u));  // the default technique's block

    ASSERT_TRUE(m_Scope.RemoveShader("Default.vsh"));
    ReleaseRegisteredShaders();
    m_Scope.Log()->Clear();
    EXPECT_EQ(Draws(pfnDiffuse, Item), 1);
    EXPECT_EQ(LastVertexUpload(), std::make_pair(0u, 4u));  // depth only

    // Here only the pixel shader goes, and that is enough to make the depth technique decline.
    ASSERT_TRUE(m_Scope.RemoveShader("ZPass.psh"));
    ReleaseRegisteredShaders();
    // Outside a shadow map nothing is left to draw the item; the shadow
    // caster technique at the end of the chain only answers inside one.
    STechniqueContext Context = MakeContext(Item);
    // The chain answers -1, which the draw loop takes as the end, so the item is drawn zero times.
    EXPECT_EQ(MaterialChainDefault(&Context), -1);
    EXPECT_EQ(Draws(&MaterialChainDefault, Item), 0);
    {
        // The shadow caster state lasts as long as this object, up to the closing brace; the same
        // chain that drew nothing a moment ago now draws once.
        const CShadowCasterScope Casters;
        EXPECT_EQ(Draws(&MaterialChainDefault, Item), 1);
        // Both the plain and the alpha-tested variants go, since a variant left over could still
        // draw the item.
        for (const char* szFile : {"Shadow.vsh", "ShadowAlphatestNoSkin.vsh", "Shadow.psh", "ShadowAlphatest.psh"})
            ASSERT_TRUE(m_Scope.RemoveShader(szFile));
        ReleaseRegisteredShaders();
        // A new context, so the -1 is the answer for pass 0 and not for a pass reached by earlier
        // calls.
        Context = MakeContext(Item);
        EXPECT_EQ(MaterialChainDefault(&Context), -1);
        EXPECT_EQ(Draws(&MaterialChainDefault, Item), 0);
    }

    const std::string sLog = m_Scope.Resources().ReadDebugLog();
    EXPECT_NE(sLog.find("Cannot find vertex shader file : Default\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Cannot find pixel shader file : ZPass\n"), std::string::npos);
}

} // namespace

namespace
{
// Lives for the whole program and so outlasts each engine in the test below; a record kept past
// shutdown would point into a pool that is gone.
SVertexShaderSlot s_TestSlot("CopyShader");

// The slots hold records of the engine's persistent pool: an engine shut down
// empties them, and the next engine loads the file again.
TEST(TechniqueSlotsTest, EngineShutdownEmptiesTheRegisteredSlots)
{
    // The second round is the real check: its slot was filled in the first, so finding it null
    // proves that the shutdown between them emptied it.
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        ResourceTest::CResourceScope Scope(Gpu::e_Backend_Recording, 64, 64, QELBRIN_DATA_DIR "/Shaders");
        ASSERT_TRUE(Scope.IsReady());
        EXPECT_EQ(s_TestSlot.m_pRecord, nullptr) << nRun;
        SetVertexComponentType(7, 1);
        EXPECT_GE(BindVertexShaderSlot(s_TestSlot), 0);
        SetVertexComponentType(7, -1);
        EXPECT_NE(s_TestSlot.m_pRecord, nullptr);
    }
    // The scope of the last round ended with the loop body, so this covers the final shutdown too.
    EXPECT_EQ(s_TestSlot.m_pRecord, nullptr);
}
} // namespace
