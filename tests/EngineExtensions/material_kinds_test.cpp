// The special materials on the recording device: the water's registers,
// stencil and latched failure, the swamp's time-of-day colour, the
// vegetation's stencil, the animated materials' transparency report, the
// vertex-colour shader and blend choices, the rain's rows and lights, the
// lava's phases and bloom-map rule, the volume fog's night scaling and the
// decal's stencil and constants.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineExtensions/Emissive/emissive_techniques.h"
#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Lava/lava_fog_decal_techniques.h"
#include "EngineExtensions/Particles/position_color_tex.h"
#include "EngineExtensions/Rain/rain_techniques.h"
#include "EngineExtensions/Vegetation/vegetation_techniques.h"
#include "EngineExtensions/Water/water_techniques.h"
#include "render/engine/material.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_device.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using TechniqueTest::MakeContext;

namespace
{

// The collector sits at namespace scope because the report hook is a plain function pointer and
// can't carry a fixture pointer. It outlives a single test, so SetUp empties it, and a test that
// counts reports per case must empty it again itself.
std::vector<std::string> g_aReports;
void KeepReport(const char* p_szMessage)
{
    // Stored as a std::string copy, so the kept text no longer depends on the caller's buffer.
    g_aReports.push_back(p_szMessage);
}

// Counts occurrences of a word in a log text. Each search restarts one character after the last
// hit, so overlapping hits count separately: "aa" is found twice in "aaa".
size_t CountIn(const std::string& p_sText, const char* p_szWord)
{
    size_t n = 0;
    for (size_t p = p_sText.find(p_szWord); p != std::string::npos; p = p_sText.find(p_szWord, p + 1))
        ++n;
    return n;
}

// Shared ground for the tests below. Shader latches, the material environment and the report hook
// live outside the fixture object, so they are put back both before and after each test; otherwise
// a shader failure provoked in one test would switch techniques off in the next.
class SpecialMaterialsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once and googletest skips the test body, so no
        // technique runs without a ready device. TearDown still runs, and its resets must
        // therefore cope with a SetUp that stopped at this point.
        ASSERT_TRUE(m_Scope.IsReady());
        ResetWaterShaderFailure();
        ResetVegetationLatches();
        ResetLavaLatch();
        ResetMaterialEnvironment();
        g_aReports.clear();
        SetMaterialReportFunction(&KeepReport);
    }
    void TearDown() override
    {
        // The hook is detached first, so nothing reported during the resets lands in the
        // collector.
        SetMaterialReportFunction(nullptr);
        ResetWaterShaderFailure();
        ResetVegetationLatches();
        ResetLavaLatch();
        ResetMaterialEnvironment();
    }
    // Reads the value the recording device holds, so a check sees what actually reached the device
    // and not what a technique merely asked for.
    uint32_t RenderState(uint32_t p_nState) { return m_Scope.Device()->GetRenderState(p_nState); }
    // Points straight into the device's state, four floats per register, so the values change with
    // the next upload. The index isn't range-checked.
    const float* PixelRegister(int n) { return m_Scope.Device()->GetState().m_afPixelConstants[n]; }
    // Walks the log from the start and lets later matches overwrite earlier ones, which leaves the
    // first register and the register count of the last upload of that kind. It yields (0, 0) if
    // there was none. It does not clear the log, so a run that uploads nothing can still show the
    // pair of an earlier run.
    std::pair<uint32_t, uint32_t> LastUpload(Gpu::ECall p_eCall)
    {
        std::pair<uint32_t, uint32_t> Last(0, 0);
        for (const Gpu::SCallRecord& R : m_Scope.Log()->GetRecords())
            if (R.m_eCall == p_eCall)
                Last = {R.m_anArgs[0], R.m_anArgs[1]};
        return Last;
    }
    // Calls one pass of a technique with a fresh context. The tests rely on three results: 1 when
    // the pass is to be drawn, -1 when the passes are over, and 0 when the technique declines and
    // the chain should fall back. The item is taken by reference, so values set on it carry over
    // from run to run.
    int32_t Run(PFN_Technique p_pfn, STechniqueItem& p_Item, int32_t p_nPass = 0)
    {
        STechniqueContext Context = MakeContext(p_Item, p_nPass);
        return p_pfn(&Context);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the resets run while
    // the device still exists. Googletest makes a new fixture object for each test, which also
    // gives each one its own scope.
    TechniqueTest::CTechniqueScope m_Scope{QELBRIN_DATA_DIR "/Shaders"};
};

TEST_F(SpecialMaterialsTest, SwampColourFollowsTheTimeOfDay)
{
    struct SCase
    {
        float m_fNight, m_fClock;
        float m_afExpected[3];
    };
    // The day colour goes above 1 (326/255 is about 1.28), so the result must not be clamped. The
    // last row is the plain midpoint of the first two, for example (326 + 130) / 2 = 228 for red:
    // at half night a clock of 0.7 doesn't pull the colour towards the third row yet.
    const SCase aCases[] = {{0.0f, 0.0f, {326.0f / 255, 328.0f / 255, 426.0f / 255}},
                            {1.0f, 0.0f, {130.0f / 255, 113.0f / 255, 90.0f / 255}},
                            {1.0f, 1.0f, {4.9f / 255, 21.0f / 255, 42.0f / 255}},
                            {0.5f, 0.7f, {228.0f / 255, 220.5f / 255, 258.0f / 255}}};
    for (const SCase& C : aCases)
    {
        float af[4];
        GetSwampDayNightColor(C.m_fNight, C.m_fClock, af);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(af[i], C.m_afExpected[i], 1e-5f) << C.m_fNight << " " << C.m_fClock;
        EXPECT_EQ(af[3], 0.0f);
    }

    // The technique takes the day/night colour for a negative first component,
    // and keeps out of stencil bit 8 unless the material overwrites the mask.
    SMaterialEnvironment Env;
    // With both values at 1 the third row of the table applies. Its blue, 42/255, occurs in no
    // other row, so the check on register 18 also proves which colour was picked.
    Env.m_fNightLight = 1.0f;
    Env.m_fNightFactorSwamp = 1.0f;
    SetMaterialEnvironment(Env);
    STechniqueItem Item;
    ASSERT_EQ(Run(&WaterSwampTechnique, Item), 1);
    EXPECT_NEAR(PixelRegister(18)[2], 42.0f / 255.0f, 1e-5f);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetPixelShaderConstant).second, 19u);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 1u);
    // With reference and mask both 8, a pixel passes where (stencil & 8) differs from 8. A stencil
    // value of 4 is drawn, 12 is rejected, and the other bits have no say. Bit 8 is the one
    // WaterMaskTechnique writes.
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilFunc), uint32_t(Gpu::e_Cmp_NotEqual));
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilRef), 8u);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilMask), 8u);
    // The first component is 0, the edge of the rule: it isn't negative, so the given colour must
    // be used as it stands even though the environment still says night.
    const float afGreen[4] = {0, 1, 0, 1};
    Item.SetValue(GameSemantic(e_GameSemantic_SwampColor), afGreen);
    const float fOverwrite = 1.0f;
    Item.SetValue(GameSemantic(e_GameSemantic_WaterOverwriteMask), &fOverwrite);
    ASSERT_EQ(Run(&WaterSwampTechnique, Item), 1);
    EXPECT_EQ(PixelRegister(18)[1], 1.0f);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 0u);
    // The second pass switches the stencil off and ends.
    EXPECT_EQ(Run(&WaterSwampTechnique, Item, 1), -1);
}

TEST_F(SpecialMaterialsTest, WaterRegistersAndItsMask)
{
    STechniqueItem Item;
    const float fTransparency = 0.75f;
    Item.SetValue(GameSemantic(117), &fTransparency);
    // The fourth component is 0 on purpose: c10.w must receive the size set below (321) and not
    // this alpha.
    const float afWaterColor[4] = {0.1f, 0.2f, 0.3f, 0.0f};
    Item.SetValue(GameSemantic(114), afWaterColor);
    const float fSize = 321.0f;
    Item.SetValue(GameSemantic(113), &fSize);
    ASSERT_EQ(Run(&WaterTechnique, Item), 1);
    // A part without two bones: its first bone in c0-c2, 11 registers.
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 11u));
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetPixelShaderConstant), std::make_pair(0u, 19u));
    EXPECT_FLOAT_EQ(PixelRegister(13)[0], 0.75f);
    EXPECT_FLOAT_EQ(PixelRegister(10)[2], 0.3f);
    EXPECT_FLOAT_EQ(PixelRegister(10)[3], 321.0f);
    EXPECT_EQ(RenderState(Gpu::e_RS_AlphaBlendEnable), 1u);
    EXPECT_EQ(RenderState(Gpu::e_RS_ZWriteEnable), 0u);
    EXPECT_EQ(Run(&WaterTechnique, Item, 1), -1);

    // The mask is the other half of the swamp's stencil test: Always with Replace stores the
    // reference value 8 wherever a pixel passes, and the swamp then refuses those pixels.
    STechniqueItem Mask;
    ASSERT_EQ(Run(&WaterMaskTechnique, Mask), 1);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 1u);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilFunc), uint32_t(Gpu::e_Cmp_Always));
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilPass), uint32_t(Gpu::e_StencilOp_Replace));
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilRef), 8u);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 9u));
    // The closing pass has to switch the stencil off, or later draws would go on writing the mask.
    EXPECT_EQ(Run(&WaterMaskTechnique, Mask, 1), -1);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 0u);
}

// Both surfaces share one failure latch. The water trips it, the swamp then declines because of
// it, and the third run shows that the water doesn't recover by itself. Only
// ResetWaterShaderFailure in the fixture clears it for the next test.
TEST_F(SpecialMaterialsTest, AFailedWaterShaderTurnsBothSurfacesOffForGood)
{
    ASSERT_TRUE(m_Scope.RemoveShader("Water.vsh"));
    // Shaders already loaded must be dropped too, since a registered copy could satisfy the
    // technique without the removed file being missed.
    ReleaseRegisteredShaders();
    STechniqueItem Item;
    EXPECT_EQ(Run(&WaterTechnique, Item), 0);
    EXPECT_EQ(Run(&WaterSwampTechnique, Item), 0);
    EXPECT_EQ(Run(&WaterTechnique, Item), 0);
    // The swamp never tried its own shaders; its chain falls back to the default.
    const std::string sLog = m_Scope.Resources().ReadDebugLog();
    // The line break in the searched text pins the name to exactly "Water"; without it a message
    // about "WaterSwamp" would match as well.
    EXPECT_NE(sLog.find("Cannot find vertex shader file : Water\n"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("WaterSwamp"), std::string::npos) << sLog;
    STechniqueContext Context = MakeContext(Item);
    // Going through the material type instead of the technique runs the whole chain: the swamp
    // returns 0 and the default draws. The 13 registers tell the default apart from the water,
    // which uploads 11.
    Context.m_pfnType = FindMaterialType("WaterSwamp", nullptr);
    EXPECT_EQ(CallMaterialRender(&Context), 1);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 13u));  // the default's block
}

TEST_F(SpecialMaterialsTest, LeavesWriteTheirStencilAndGrassKeepsIt)
{
    struct SCase
    {
        PFN_Technique m_pfn;
        bool m_bStencil;
        uint32_t m_nRef;
    };
    const SCase aCases[] = {{&LeavesWithNormalsTechnique, true, 4}, {&LeavesTechnique, true, 0}, {&GrassTechnique, false, 0}};
    for (const SCase& C : aCases)
    {
        STechniqueItem Item;
        const float fAmplitude = 3.0f;
        Item.SetValue(GameSemantic(92), &fAmplitude);
        // Plants values that no technique here sets itself. A reference of 77 after the run means
        // the stencil settings were left alone, and any other value must come from the technique.
        SetStencilOps(Gpu::e_Cmp_Never, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, 77, 0xFF, 0xFF);
        // The stencil test is cleared before each case, so an enabled stencil can't be left over
        // from the leaves that ran before.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        ASSERT_EQ(Run(C.m_pfn, Item), 1);
        EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 16u));
        EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), C.m_bStencil ? 1u : 0u);
        EXPECT_EQ(RenderState(Gpu::e_RS_StencilRef), C.m_bStencil ? C.m_nRef : 77u);
        // All three upload 16 registers, so c15 is the last one written. Grass runs after the
        // leaves have put 3 there, so reading 0 shows that it overwrites the register and ignores
        // the amplitude on the item.
        EXPECT_EQ(m_Scope.Device()->GetState().m_afVertexConstants[15][1], C.m_bStencil ? 3.0f : 0.0f);
    }
    // A missing shader latches the technique off without another load.
    ASSERT_TRUE(m_Scope.RemoveShader("Grass.psh"));
    ReleaseRegisteredShaders();
    STechniqueItem Item;
    EXPECT_EQ(Run(&GrassTechnique, Item), 0);
    const size_t nMentions = CountIn(m_Scope.Resources().ReadDebugLog(), "file : Grass");
    // Guards the comparison below: without at least one mention, equal counts would prove nothing,
    // as 0 equals 0. The second run must add no mention, which shows that it didn't try to load
    // again.
    EXPECT_GE(nMentions, 1u);
    EXPECT_EQ(Run(&GrassTechnique, Item), 0);
    EXPECT_EQ(CountIn(m_Scope.Resources().ReadDebugLog(), "file : Grass"), nMentions);
}

TEST_F(SpecialMaterialsTest, AnimatedMaterialsBlendByTypeAndReportAWrongOne)
{
    struct SCase
    {
        PFN_Technique m_pfn;
        float m_fType;
        uint32_t m_nDestBlend;
        const char* m_szReport;
    };
    // A wrong type is reported but still drawn, and the two techniques fall back differently:
    // AnimShader to additive (One), ScrollShader to alpha blending (InvSrcAlpha). The number in
    // the message is the type printed with six decimals.
    const SCase aCases[] = {
        {&AnimShaderTechnique, 10.0f, Gpu::e_Blend_InvSrcAlpha, nullptr},
        {&AnimShaderTechnique, 11.0f, Gpu::e_Blend_One, nullptr},
        {&AnimShaderTechnique, 0.0f, Gpu::e_Blend_One,
         "Mauvais e_TRANSPARENCY_TYPE pour AnimShader (0.000000): Must be 10.0f (e_Transparency) or 11.0f (e_Additive)"},
        {&ScrollShaderTechnique, 11.0f, Gpu::e_Blend_One, nullptr},
        {&ScrollShaderTechnique, 3.0f, Gpu::e_Blend_InvSrcAlpha,
         "Mauvais e_TRANSPARENCY_TYPE pour ScrollShader (3.000000): Must be 10.0f (e_Transparency) or 11.0f (e_Additive)"},
    };
    for (const SCase& C : aCases)
    {
        // Needed per case, because the comparison below is against the whole list and so also
        // demands that a wrong type is reported exactly once.
        g_aReports.clear();
        STechniqueItem Item;
        Item.SetFloat(e_Semantic_TransparencyType, C.m_fType);
        ASSERT_EQ(Run(C.m_pfn, Item), 1) << C.m_fType;
        EXPECT_EQ(RenderState(Gpu::e_RS_DestBlend), C.m_nDestBlend) << C.m_fType;
        if (C.m_szReport == nullptr)
            EXPECT_TRUE(g_aReports.empty()) << C.m_fType;
        else
            EXPECT_EQ(g_aReports, std::vector<std::string>{C.m_szReport});
    }
    // The flip-book row and the register count (no bones: an identity bone).
    STechniqueItem Item;
    Item.SetFloat(e_Semantic_TransparencyType, 10.0f);
    // Fills six consecutive semantics with 1 to 6, so each value names its own slot. The 4 in c9.x
    // is therefore the semantic at offset 3 and the 6 in c9.z the one at offset 5.
    for (int i = 0; i < 6; ++i)
        Item.SetFloat(GameSemantic(e_GameSemantic_TextureSize + i), float(i + 1));
    ASSERT_EQ(Run(&AnimShaderTechnique, Item), 1);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 13u));
    const float* c9 = m_Scope.Device()->GetState().m_afVertexConstants[9];
    EXPECT_EQ(c9[0], 4.0f);
    EXPECT_EQ(c9[2], 6.0f);
}

TEST_F(SpecialMaterialsTest, DaridLightGlowsByItsPercentage)
{
    STechniqueItem Item;
    const float fPercent = 0.4f;
    Item.SetValue(GameSemantic(e_GameSemantic_DaridLightPercent), &fPercent);
    ASSERT_EQ(Run(&DaridLightTechnique, Item), 1);
    EXPECT_FLOAT_EQ(PixelRegister(22)[0], 0.4f);
    EXPECT_FLOAT_EQ(PixelRegister(1)[0], 0.9f);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 13u));
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 1u);
    // Teleport uploads 14 registers against 13 for the run before it, so the check can't be met by
    // the earlier record in the log.
    ASSERT_EQ(Run(&TeleportTechnique, Item), 1);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 14u));
    EXPECT_EQ(Run(&DaridLightTechnique, Item, 1), -1);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 0u);
}

TEST_F(SpecialMaterialsTest, VertexColourTechniquesChooseShaderAndBlendByType)
{
    struct SCase
    {
        float m_fType;
        bool m_bChanged, m_bAdditive;
        int32_t m_nMode;
    };
    // Types 2 and 5 are additive and share mode 2; 1, 4 and 6 share mode 1. Type 7 stands for an
    // unknown type: the function returns false, and the -1 in that row is a filler that is not
    // compared.
    const SCase aPlain[] = {{0, true, false, 0}, {1, true, false, 1}, {2, true, true, 2}, {3, true, false, 16},
                            {4, true, false, 1}, {5, true, true, 2},  {6, true, false, 1}, {7, false, false, -1}};
    for (const SCase& C : aPlain)
    {
        bool bAdditive = false;
        int32_t nMode = -1;
        EXPECT_EQ(GetPositionColorTexChoice(C.m_fType, &bAdditive, &nMode), C.m_bChanged) << C.m_fType;
        if (C.m_bChanged)
        {
            EXPECT_EQ(bAdditive, C.m_bAdditive) << C.m_fType;
            EXPECT_EQ(nMode, C.m_nMode) << C.m_fType;
        }
    }
    // The soft variant numbers its types differently: 3 is additive with mode 2 here, while the
    // plain table gives it mode 16 without adding.
    const SCase aSoft[] = {{0, true, false, 0}, {1, true, false, 1}, {3, true, true, 2}, {6, true, false, 1}, {9, false, false, -1}};
    for (const SCase& C : aSoft)
    {
        bool bAdditive = false;
        int32_t nMode = -1;
        EXPECT_EQ(GetZFadeChoice(C.m_fType, &bAdditive, &nMode), C.m_bChanged) << C.m_fType;
        if (C.m_bChanged)
            EXPECT_EQ(nMode, C.m_nMode) << C.m_fType;
    }
    // Type 7 keeps the previous blend; the plain coloured technique draws one pass.
    STechniqueItem Item;
    // Type 2 runs first to set the destination blend to One, so there is a known value for type 7
    // to leave in place.
    Item.SetFloat(e_Semantic_TransparencyType, 2.0f);
    ASSERT_EQ(Run(&PositionColorTexTechnique, Item), 1);
    Item.SetFloat(e_Semantic_TransparencyType, 7.0f);
    ASSERT_EQ(Run(&PositionColorTexTechnique, Item), 1);
    EXPECT_EQ(RenderState(Gpu::e_RS_DestBlend), uint32_t(Gpu::e_Blend_One));
    EXPECT_EQ(Run(&PositionColorTechnique, Item), 1);
    EXPECT_EQ(Run(&PositionColorTechnique, Item, 1), -1);
    // A non-zero distance is set so that the 0 expected in c4.x can't simply be the item's own
    // value.
    const float fFade = 33.0f;
    Item.SetValue(GameSemantic(e_GameSemantic_ZFadeDistance), &fFade);
    ASSERT_EQ(Run(&PositionColorTexZFadeTechnique, Item), 1);
    // No frame targets here: without a depth to fade against the fade is off.
    EXPECT_EQ(PixelRegister(4)[0], 0.0f);
}

TEST_F(SpecialMaterialsTest, RainRowsAndCarriedLights)
{
    // The ripples cycle every 5 s of game time, the second 0.14 ahead.
    float af[4];
    GetRainTerrainRow(0.0f, 0.0f, 2.0f, af);
    EXPECT_NEAR(af[0], 0.0f, 1e-6f);
    EXPECT_NEAR(af[1], 0.14f, 1e-6f);
    EXPECT_FLOAT_EQ(af[2], 0.5f);
    EXPECT_FLOAT_EQ(af[3], 0.6f);
    // 7.5 s is one and a half cycles, so the phase is the fraction 0.5 and the second ripple is at
    // 0.5 + 0.14 = 0.64.
    GetRainTerrainRow(7.5f, 1.0f, 0.0f, af);
    EXPECT_NEAR(af[0], 0.5f, 1e-5f);
    EXPECT_NEAR(af[1], 0.64f, 1e-5f);
    EXPECT_NEAR(af[2], 0.3f, 1e-6f);
    // Exactly one full cycle must wrap back to 0 and not stay at 1.
    GetRainTerrainRow(5.0f, 0.0f, 0.0f, af);
    EXPECT_NEAR(af[0], 0.0f, 1e-5f);

    SMaterialEnvironment Env;
    float afRows[20];
    // With no players the function returns false but still fills the rows with neutral values,
    // including a small range of 0.001 instead of 0, so the rows can be uploaded either way.
    EXPECT_FALSE(GetRainLightRows(Env, afRows));
    EXPECT_FLOAT_EQ(afRows[3], 0.001f);
    EXPECT_FLOAT_EQ(afRows[4], 1.0f);
    EXPECT_FLOAT_EQ(afRows[16], 1.0f);
    Env.m_nPlayerCount = 1;
    Env.m_aPlayerLights[0].m_fIntensity = 1.0f;
    Env.m_aPlayerLights[0].m_afPosition[1] = 50.0f;
    Env.m_aPlayerLights[0].m_fRange = 400.0f;
    Env.m_aPlayerLights[0].m_fConeAngle = 1.0f;
    // The second light counts only with a second player.
    Env.m_aPlayerLights[1].m_fIntensity = 1.0f;
    Env.m_aPlayerLights[1].m_fRange = 9.0f;
    EXPECT_TRUE(GetRainLightRows(Env, afRows));
    EXPECT_FLOAT_EQ(afRows[1], 50.0f);
    EXPECT_FLOAT_EQ(afRows[3], 400.0f);
    // The row holds the cosine of half the cone angle: an angle of 1 gives cos(0.5), about 0.88,
    // and the 1 seen without a light is cos(0).
    EXPECT_FLOAT_EQ(afRows[16], std::cos(0.5f));
    // This is the second light's range. It stays at the neutral 0.001 although that light is set
    // to 9, because the player count is 1.
    EXPECT_FLOAT_EQ(afRows[11], 0.001f);

    // The drops take the lit shader and the light rows.
    SetMaterialEnvironment(Env);
    STechniqueItem Item;
    ASSERT_EQ(Run(&RainPartTechnique, Item), 1);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 10u));
    // Float 3 of the light rows arrives in c5.w, so the five rows begin at c5 and fill c5 to c9,
    // the end of the 10 uploaded registers.
    EXPECT_FLOAT_EQ(m_Scope.Device()->GetState().m_afVertexConstants[5][3], 400.0f);
}

TEST_F(SpecialMaterialsTest, LavaNeedsABloomMapAndFreezesStillLayers)
{
    // These values divide the time, so they act as periods: at time 10, 2 gives 5, -4 gives -2.5
    // and 0.5 gives 20, with no wrapping. A 0 must give phase 0 instead of a division by zero,
    // which is what keeps a still layer in place. Six inputs fill eight floats, the last two being
    // 0.
    const float afSpeeds[6] = {2.0f, 0.0f, -4.0f, 8.0f, 0.0f, 0.5f};
    float af[8];
    GetLavaLayerPhases(10.0f, afSpeeds, af);
    const float afExpected[8] = {5.0f, 0.0f, -2.5f, 1.25f, 0.0f, 20.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(af[i], afExpected[i]) << i;

    // Without a bloom map the chain draws the default tail.
    STechniqueItem Item;
    EXPECT_EQ(Run(&LavaTechnique, Item), 0);
    STechniqueContext Context = MakeContext(Item);
    // The technique's 0 above is only half the rule; this run checks that the material type then
    // passes on to the default with its 13 registers.
    Context.m_pfnType = FindMaterialType("Lava", nullptr);
    EXPECT_EQ(CallMaterialRender(&Context), 1);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetVertexShaderConstant), std::make_pair(0u, 13u));
}

TEST_F(SpecialMaterialsTest, VolumeFogDarkensAtNightAndUnderClouds)
{
    struct SCase
    {
        float m_fNight, m_fCloud;
        float m_afScale[3];
    };
    // Full night scales to (0.3, 0.3, 0.4), so blue fades least. Full cloud with little night
    // lands halfway there: 1 - 0.5 * 0.7 = 0.65 and 1 - 0.5 * 0.6 = 0.7.
    const SCase aCases[] = {{0.0f, 0.0f, {1.0f, 1.0f, 1.0f}}, {1.0f, 0.0f, {0.3f, 0.3f, 0.4f}}, {0.2f, 1.0f, {0.65f, 0.65f, 0.7f}}};
    for (const SCase& C : aCases)
    {
        float af[4];
        GetVolumeFogColorScale(C.m_fNight, C.m_fCloud, af);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(af[i], C.m_afScale[i], 1e-6f);
        EXPECT_EQ(af[3], 1.0f);
    }
    // Type 2 adds, any other type blends by alpha; the colours come scaled.
    SMaterialEnvironment Env;
    Env.m_fNightFactorCentred = 1.0f;
    SetMaterialEnvironment(Env);
    STechniqueItem Item;
    // White input makes register 7 show the scale itself, here that of full night.
    const float afDown[4] = {1, 1, 1, 1};
    Item.SetValue(GameSemantic(157), afDown);
    Item.SetFloat(e_Semantic_TransparencyType, 2.0f);
    ASSERT_EQ(Run(&VolumeFogDrawTechnique, Item), 1);
    EXPECT_EQ(RenderState(Gpu::e_RS_DestBlend), uint32_t(Gpu::e_Blend_One));
    EXPECT_NEAR(PixelRegister(7)[0], 0.3f, 1e-6f);
    EXPECT_NEAR(PixelRegister(7)[2], 0.4f, 1e-6f);
    EXPECT_EQ(LastUpload(Gpu::e_Call_SetPixelShaderConstant), std::make_pair(0u, 12u));
    Item.SetFloat(e_Semantic_TransparencyType, 5.0f);
    ASSERT_EQ(Run(&VolumeFogDrawTechnique, Item), 1);
    EXPECT_EQ(RenderState(Gpu::e_RS_DestBlend), uint32_t(Gpu::e_Blend_InvSrcAlpha));
}

TEST_F(SpecialMaterialsTest, DecalKeepsOffStencilTwoAndWidensItsMatrix)
{
    STechniqueItem Item;
    const float afValues[4] = {0.5f, 0.25f, 1.0f, 2.0f};
    Item.SetValue(GameSemantic(e_GameSemantic_DecalValues), afValues);
    // Three rows of four with the translation in the last column: 5, 6 and 7. The third row ends
    // up in c8, hence the 7 in c8.w, and the technique adds the missing fourth row (0, 0, 0, 1) in
    // c9.
    const float afBox[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    // Render items refuse 3 x 4 values; the decal's list carries it.
    ASSERT_TRUE(SetSemanticValue(GameSemantic(e_GameSemantic_DecalMatrix), afBox, &Item.m_pParams));
    ASSERT_EQ(Run(&DecalTechnique, Item), 1);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 1u);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilFunc), uint32_t(Gpu::e_Cmp_NotEqual));
    // Same pattern as the swamp but on bit 2: a pixel whose stencil has that bit set is skipped,
    // whatever the other bits hold.
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilRef), 2u);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilMask), 2u);
    EXPECT_EQ(RenderState(Gpu::e_RS_ZWriteEnable), 0u);
    // The fourth decal value is widened by 1.3 and then squared: 2 * 1.3 = 2.6, and 2.6 * 2.6 =
    // 6.76.
    EXPECT_FLOAT_EQ(PixelRegister(4)[3], (2.0f * 1.3f) * (2.0f * 1.3f));
    EXPECT_FLOAT_EQ(PixelRegister(5)[0], 100.0f);
    EXPECT_FLOAT_EQ(PixelRegister(8)[3], 7.0f);
    const float afLast[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PixelRegister(9)[i], afLast[i]);
    // As with the water mask, the pass after the last draw returns -1 and must leave the stencil
    // disabled for whatever is drawn next.
    EXPECT_EQ(Run(&DecalTechnique, Item, 1), -1);
    EXPECT_EQ(RenderState(Gpu::e_RS_StencilEnable), 0u);
}

} // namespace
