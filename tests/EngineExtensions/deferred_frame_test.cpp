// The deferred frame on the recording device: the order of its passes, the
// debug-view keys, the draw-list placement of transparency types, the fog
// transition, the volume-fog map's samples, the selection targets, the
// diffuse variants and the composition's and occlusion's constants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineExtensions/AntiAliasing/morphological_aa.h"
#include "EngineExtensions/Diffuse/diffuse_techniques.h"
#include "EngineExtensions/Frame/composition.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/draw_list.h"
#include "render/gpu/gpu_device.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;

namespace
{

// Checks the frame code through what it reports and uploads, without comparing images. While a
// test runs, passes send their names through the trace callback into this shared list, so a test
// clears it, renders a frame and compares the sequence. The constant checks run a technique or
// pass and read the pixel registers back from the recording device, while others feed tables of
// inputs to lookup functions. The fixture makes the level's targets and resets fog and debug view
// before each test, but a test that changes the bloom, anti-aliasing or occlusion switches has to
// put them back itself.
std::vector<std::string> g_aPasses;

// Builds a std::string from the name, so the list does not depend on how long the caller's
// characters live.
void Record(const char* p_szPass)
{
    g_aPasses.push_back(p_szPass);
}

class DeferredFrameTest : public ::testing::Test
{
  protected:
    // The targets must exist before a test body runs, as the tests use g_pFrameTargets without
    // checking it. A failed ASSERT here makes gtest skip the body. Clearing the list before
    // hooking up the trace drops the names an earlier test in the same process left behind.
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        CreateLevelRenderTargets();
        ASSERT_NE(g_pFrameTargets, nullptr);
        g_aPasses.clear();
        SetFramePassTrace(&Record);
        // The default settings must have a non-zero fog alpha, because the full pass list in
        // PassesRunInTheFrameOrder expects the fog pass with them. Every change to g_FogSettings
        // in these tests is followed by a hand-off.
        g_FogSettings = SFogSettings();
        HandOffFogSettings();
        SetDebugView(false, 0);
    }
    // Unhooks the trace before releasing the targets, so nothing more reaches the list. m_Scope is
    // a member and is destroyed only after TearDown, which means the targets go while the device
    // still exists.
    void TearDown() override
    {
        SetFramePassTrace(nullptr);
        SetDebugView(false, 0);
        ReleaseLevelRenderTargets();
    }
    // Gives the floats of pixel constant register n as the last upload left them, so it is only
    // meaningful after the technique or pass under test has run.
    const float* PixelRegister(int n) { return m_Scope.Device()->GetState().m_afPixelConstants[n]; }

    TechniqueTest::CTechniqueScope m_Scope{QELBRIN_DATA_DIR "/Shaders"};
};

TEST_F(DeferredFrameTest, PassesRunInTheFrameOrder)
{
    SLevelFrameSteps Steps;
    // The game's own steps write into the same list as the engine's passes, which is what lets one
    // comparison prove how the two interleave.
    Steps.m_pfnTransparent = [] { g_aPasses.push_back("game transparent"); };
    Steps.m_pfn2D = [] { g_aPasses.push_back("game 2d"); };
    SetDebugView(true, 1);
    RenderLevelFrame(Steps);
    // The debug view comes after the game's transparent step and before both 2D steps, so 2D
    // drawing ends up on top of it. Neither occlusion nor anti-aliasing is listed: the expectation
    // holds only while both settings are off.
    const std::vector<std::string> aWhole = {"geometry", "selection",      "lights",      "mask",
                                             "compose",  "fog",            "bloom",       "post",
                                             "depth of field", "transparent", "game transparent", "debug view",
                                             "2d",       "game 2d"};
    EXPECT_EQ(g_aPasses, aWhole);

    // Fog alpha 0 and the debug view off leave those passes out.
    g_aPasses.clear();
    g_FogSettings.m_anFogColor[3] = 0;
    HandOffFogSettings();
    SetDebugView(false, 1);
    RenderLevelFrame(Steps);
    const std::vector<std::string> aLean = {"geometry",       "selection",   "lights",           "mask",
                                            "compose",        "bloom",       "post",             "depth of field",
                                            "transparent",    "game transparent", "2d",          "game 2d"};
    EXPECT_EQ(g_aPasses, aLean);

    // The late geometry runs once after a geometry pass, however often it is asked.
    g_aPasses.clear();
    // The frame just rendered had a geometry pass but traced no late geometry, so one run is still
    // due. The first call uses it up and the second must add nothing.
    DrawLateGeometry();
    DrawLateGeometry();
    EXPECT_EQ(g_aPasses, std::vector<std::string>{"late geometry"});
}

// The ambient occlusion setting is read when a level's targets are made:
// on, the frame runs the occlusion right after the composition; off, not.
TEST_F(DeferredFrameTest, AmbientOcclusionFollowsTheSettingFromTheNextLevelLoad)
{
    SetSSAOValuesFile((std::filesystem::path(m_Scope.Resources().Data("")) / "SSAOValues.txt").string().c_str());
    // On comes first, so the second round also proves that the occlusion disappears after having
    // run.
    for (const bool bOn : {true, false})
    {
        ReleaseLevelRenderTargets();
        SetAmbientOcclusionEnabled(bOn);
        CreateLevelRenderTargets();
        ASSERT_NE(g_pFrameTargets, nullptr);
        g_aPasses.clear();
        RenderLevelFrame(SLevelFrameSteps());
        const auto itCompose = std::find(g_aPasses.begin(), g_aPasses.end(), "compose");
        ASSERT_NE(itCompose, g_aPasses.end());
        // Tests for the end before reading the neighbour, since the composition could be the last
        // name traced. Position and count are checked separately, so an extra run elsewhere in the
        // frame fails too.
        const bool bRan = std::next(itCompose) != g_aPasses.end() && *std::next(itCompose) == "ambient occlusion";
        EXPECT_EQ(bRan, bOn);
        EXPECT_EQ(std::count(g_aPasses.begin(), g_aPasses.end(), "ambient occlusion"), bOn ? 1 : 0);
    }
    // Later tests in the same process compare pass lists without occlusion, so the setting must
    // not stay on.
    SetAmbientOcclusionEnabled(false);
}

// The quality settings' switches reach the very next frame of the level:
// bloom, depth of field and anti-aliasing leave it when switched off and come
// back when switched on, without the level's targets being made again.
TEST_F(DeferredFrameTest, QualitySwitchesApplyFromTheNextFrame)
{
    const std::vector<std::string> aPost = {"bloom", "depth of field", "anti-aliasing"};
    // Renders one frame and keeps only the three switchable passes, in traced order. The
    // comparison therefore still checks that bloom precedes depth of field and anti-aliasing comes
    // last, but ignores unrelated passes.
    auto PostPasses = [&] {
        g_aPasses.clear();
        RenderLevelFrame(SLevelFrameSteps());
        std::vector<std::string> a;
        for (const std::string& s : g_aPasses)
            if (std::find(aPost.begin(), aPost.end(), s) != aPost.end())
                a.push_back(s);
        return a;
    };
    const bool bAntiAliasing = IsAntiAliasingEnabled();
    // The last row repeats the first to show the passes returning after being off. It also leaves
    // bloom and depth of field on, as the full pass list expects; anti-aliasing gets its saved
    // value back instead.
    const struct
    {
        bool m_bBloom, m_bDepthOfField, m_bAntiAliasing;
        std::vector<std::string> m_aPasses;
    } kSteps[] = {{true, true, true, aPost},
                  {false, false, false, {}},
                  {true, false, false, {"bloom"}},
                  {false, true, false, {"depth of field"}},
                  {false, false, true, {"anti-aliasing"}},
                  {true, true, true, aPost}};
    for (const auto& k : kSteps)
    {
        SetBloomEnabled(k.m_bBloom);
        SetDepthOfFieldEnabled(k.m_bDepthOfField);
        SetAntiAliasingEnabled(k.m_bAntiAliasing);
        EXPECT_EQ(PostPasses(), k.m_aPasses)
            << "bloom " << k.m_bBloom << ", depth of field " << k.m_bDepthOfField << ", anti-aliasing "
            << k.m_bAntiAliasing;
    }
    SetAntiAliasingEnabled(bAntiAliasing);
}

TEST_F(DeferredFrameTest, DebugViewKeysToggleAndWrapTheIndex)
{
    struct SCase
    {
        int32_t m_nFrom;
        bool m_bToggle, m_bForward, m_bBack;
        bool m_bOnAfter;
        int32_t m_nAfter;
    };
    const SCase aCases[] = {
        {0, true, false, false, true, 0},    // toggles on, index kept
        {12, false, true, false, false, 0},  // forward from 12 wraps to 0
        {0, false, false, true, false, 12},  // back from 0 wraps to 12
        {5, false, true, false, false, 6},
        {5, false, false, true, false, 4},
    };
    // Every case starts with the view off, so only the toggle can turn it on. The index moves even
    // while the view is off: 5 with forward gives 6 and stays off.
    for (const SCase& C : aCases)
    {
        SetDebugView(false, C.m_nFrom);
        StepDebugView(C.m_bToggle, C.m_bForward, C.m_bBack);
        EXPECT_EQ(IsDebugViewOn(), C.m_bOnAfter) << C.m_nFrom;
        EXPECT_EQ(GetDebugViewIndex(), C.m_nAfter) << C.m_nFrom;
    }
    EXPECT_STREQ(GetDebugViewLabel(0), "Couleurs");
    EXPECT_STREQ(GetDebugViewLabel(2), "Z Buffer");
    EXPECT_STREQ(GetDebugViewLabel(5), "Specular");
    EXPECT_STREQ(GetDebugViewLabel(12), "Dummy");

    // Off: nothing is drawn whatever the index.
    SetDebugView(false, 3);
    g_aPasses.clear();
    DrawDebugView();
    EXPECT_TRUE(g_aPasses.empty());
}

// The list cannot be computed from the type by an offset: 200 goes to list 3 but 201 to list 24.
// Types 3, -4 and 999 get 0 for both values, whereas 150 gets -1 for both.
TEST_F(DeferredFrameTest, TransparencyTypesGoToTheirLists)
{
    struct SCase
    {
        int32_t m_nType, m_nLayer, m_nList;
    };
    const SCase aCases[] = {{0, 1, 0},  {5, 1, 0},  {1, 2, 0},  {2, 4, 0},   {6, 8, 2},   {7, 8, 4},
                            {8, 8, 5},  {10, 8, 7}, {11, 8, 7}, {20, 8, 7},  {200, 8, 3}, {201, 8, 24},
                            {150, -1, -1}, {3, 0, 0}, {-4, 0, 0}, {999, 0, 0}};
    for (const SCase& C : aCases)
    {
        // No case expects list 99, so a call that leaves the output unwritten fails even where
        // list 0 is wanted.
        int32_t nLayer = 0, nList = 99;
        GetDrawListPlacement(C.m_nType, &nLayer, &nList);
        EXPECT_EQ(nLayer, C.m_nLayer) << C.m_nType;
        EXPECT_EQ(nList, C.m_nList) << C.m_nType;
    }
}

TEST_F(DeferredFrameTest, FogTransitionEasesRestartsAndEndsOnZeroDuration)
{
    // These points fit 2t² up to the middle and its mirror image above: 0.25 gives 2 * 0.0625 =
    // 0.125, and 0.75 gives 1 - 0.125 = 0.875.
    EXPECT_FLOAT_EQ(EaseFogTransition(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(EaseFogTransition(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(EaseFogTransition(0.75f), 0.875f);

    // The sums below rely on the reset putting distance A at 452.
    ResetFogTransition();
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_afPair2[1], 1.0f);
    StartFogTransition(852.0f, 1000.0f, 0.45f, 0.6f, 0.3f, 1.0f, 2.0f);
    // Half a second of a two-second transition; the eased share of the 400 units is 50, so
    // distance A reaches 502.
    UpdateFogTransition(0.5f);  // t = 0.25
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_fDistanceA, 452.0f + 400.0f * 0.125f);
    // A second start begins where the first one got to.
    StartFogTransition(452.0f, 1000.0f, 0.45f, 0.6f, 0.3f, 1.0f, 1.0f);
    UpdateFogTransition(0.5f);
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_fDistanceA, 502.0f - 50.0f * 0.5f);
    // The elapsed time is now 1.1 against a duration of 1, so the step must stop at the target
    // instead of running past it.
    UpdateFogTransition(0.6f);
    EXPECT_FALSE(IsFogTransitionActive());
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_fDistanceA, 452.0f);

    // Duration 0: the first step sets the targets exactly (no division by zero).
    StartFogTransition(100.0f, 200.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.0f);
    UpdateFogTransition(0.016f);
    EXPECT_FALSE(IsFogTransitionActive());
    EXPECT_EQ(g_ScriptedFog.m_fDistanceA, 100.0f);
    EXPECT_EQ(g_ScriptedFog.m_afPair2[1], 0.4f);
    ResetFogTransition();
}

TEST_F(DeferredFrameTest, VolumeFogSamplesReadTheCopyOrZero)
{
    SVolumeFogMap& M = *g_pVolumeFogMap;
    const float afInside[3] = {100.0f, 0.0f, -100.0f};
    EXPECT_EQ(M.SampleAt(afInside), 0);  // no copy yet
    // The trailing parentheses zero the copy, so only the byte set below can produce a non-zero
    // sample.
    M.m_pCopy = new uint8_t[size_t(M.m_nSize) * size_t(M.m_nSize) * 4]();
    // The map spans -4000 to 4000 over 256 texels. Here u is 256 * 0.5125 = 131.2, cut to 131, and
    // v is 256 * 0.4875 = 124.8, cut to 124. The sample is the third of the texel's four bytes.
    const int32_t u = int32_t(256.0f * (100.0f / 4000.0f * 0.5f + 0.5f));
    const int32_t v = int32_t(256.0f * (-100.0f / 4000.0f * 0.5f + 0.5f));
    M.m_pCopy[(size_t(u) + 256 * size_t(v)) * 4 + 2] = 77;
    EXPECT_EQ(M.SampleAt(afInside), 77);
    // The upper edge is already outside, as 4000 would give texel 256. NaN has to be refused as
    // well, since it has no valid texel index.
    const float aafOutside[][3] = {{4000.0f, 0, 0}, {-4000.01f, 0, 0}, {0, 0, 5000.0f}, {NAN, 0, 0}};
    for (const auto& P : aafOutside)
        EXPECT_EQ(M.SampleAt(P), 0) << P[0] << " " << P[2];
}

// The mask is a twentieth of the screen, rounded down: 1024 gives 51. The second pair is a tenth
// of the mask, 64 by 36 giving 6 by 3, except that 1024 by 600 is expected to give 512 by 512.
TEST_F(DeferredFrameTest, SelectionTargetsFollowTheScreenSize)
{
    struct SCase
    {
        int32_t w, h, mw, mh, bw, bh;
    };
    for (const SCase& C : {SCase{1280, 720, 64, 36, 6, 3}, SCase{1024, 600, 51, 30, 512, 512},
                           SCase{1920, 1080, 96, 54, 9, 5}})
    {
        int32_t mw, mh, bw, bh;
        GetSelectionMaskSize(C.w, C.h, &mw, &mh, &bw, &bh);
        EXPECT_EQ(mw, C.mw) << C.w;
        EXPECT_EQ(mh, C.mh) << C.w;
        EXPECT_EQ(bw, C.bw) << C.w;
        EXPECT_EQ(bh, C.bh) << C.w;
    }
}

// Vertex and pixel names are chosen separately: scrolling with a normal map changes only the
// vertex shader, while bloom, an alpha mask of 1 and types 1 and 6 change only the pixel shader.
TEST_F(DeferredFrameTest, DiffuseVariantsPickTheirShaders)
{
    struct SCase
    {
        int32_t m_nBones;
        bool m_bNormal, m_bBloom, m_bScroll;
        int32_t m_nType;
        float m_fAlphaMask;
        const char* m_szVertex;
        const char* m_szPixel;
    };
    const SCase aCases[] = {
        {1, true, false, false, 0, 0, "DiffuseNormalGloss", "DiffuseNormalGloss"},
        {2, true, false, false, 0, 0, "DiffuseSkinNormalGloss", "DiffuseSkinNormalGloss"},
        {2, true, true, false, 0, 0, "DiffuseSkinNormalGloss", "DiffuseSkinNormalGlossBloom"},
        {2, false, true, false, 0, 0, "Diffuse", "Diffuse"},  // mask 5: drawn unskinned
        {1, true, false, false, 0, 1, "DiffuseNormalGloss", "DiffuseNormalGloss_Mask"},
        {2, false, false, false, 0, 0, "DiffuseSkin", "DiffuseSkin"},
        {1, true, true, true, 0, 0, "DiffuseScrollNormalGloss", "DiffuseNormalGlossBloom"},
        {1, false, false, false, 1, 0, "Diffuse", "Diffuse_Transparency"},
        {0, false, false, false, 6, 0, "Diffuse", "Diffuse_Shadow"},
        {1, false, false, true, 0, 0, "Diffuse", "Diffuse"},  // mask 8
    };
    for (const SCase& C : aCases)
    {
        const int32_t nMask = GetDiffuseVariantMask(C.m_nBones, C.m_bNormal, C.m_bBloom, C.m_bScroll);
        const char* szVertex = nullptr;
        const char* szPixel = nullptr;
        GetDiffuseShaderNames(nMask, C.m_nType, C.m_fAlphaMask, &szVertex, &szPixel);
        EXPECT_STREQ(szVertex, C.m_szVertex) << nMask;
        EXPECT_STREQ(szPixel, C.m_szPixel) << nMask;
    }
}

TEST_F(DeferredFrameTest, CompositionAndOcclusionConstants)
{
    STechniqueItem Item;
    Item.SetGameHandle(e_GameSemantic_PassInput0, g_pFrameTargets->Bitmap(e_FrameTarget_Color));
    Item.SetGameHandle(e_GameSemantic_PassOutput, -1);
    STechniqueContext Context = TechniqueTest::MakeContext(Item);
    ASSERT_EQ(DeferredShaderTechnique(&Context), 1);
    EXPECT_FLOAT_EQ(PixelRegister(0)[0], 0.0f);
    EXPECT_FLOAT_EQ(PixelRegister(0)[1], 0.0f);
    EXPECT_FLOAT_EQ(PixelRegister(0)[2], 0.0f);
    // Luminosity and contrast are uploaded divided by 100, so 25 becomes 0.25 and -10 becomes
    // -0.1; saturation goes through unchanged.
    g_pFrameTargets->m_fLuminosity = 25.0f;
    g_pFrameTargets->m_fContrast = -10.0f;
    g_pFrameTargets->m_fSaturation = 0.5f;
    ASSERT_EQ(DeferredShaderTechnique(&Context), 1);
    EXPECT_FLOAT_EQ(PixelRegister(0)[0], 0.25f);
    EXPECT_FLOAT_EQ(PixelRegister(0)[1], -0.1f);
    EXPECT_FLOAT_EQ(PixelRegister(0)[2], 0.5f);
    // The technique has a single pass: index 0 returns 1, and index 1 must return -1.
    Context.m_nPass = 1;
    EXPECT_EQ(DeferredShaderTechnique(&Context), -1);

    // The occlusion's first pass writes its 64 kernel rows once, each ending
    // in 1.000000, and uploads them times the radius.
    const std::string sFile =
        (std::filesystem::path(m_Scope.Resources().Data("")) / "SSAOValues.txt").string();
    SetSSAOValuesFile(sFile.c_str());
    // The kernel outlives a single test. If an earlier one in this process has filled it, this
    // call writes no file, so the file check below is skipped.
    const bool bFilledBefore = IsSSAOKernelFilled();
    SAmbientOcclusion* pOcclusion = new SAmbientOcclusion();
    ApplySSAO(g_pFrameTargets->m_apTargets[e_FrameTarget_SceneColor]);
    ASSERT_TRUE(IsSSAOKernelFilled());
    const float* pKernel = GetSSAOKernel();
    for (int32_t i = 0; i < kSSAOKernelSize; ++i)
    {
        EXPECT_LE(std::fabs(pKernel[4 * i]), 1.0f);
        EXPECT_EQ(pKernel[4 * i + 3], 1.0f);
    }
    const float fRadius = *GetSSAORadius();
    EXPECT_FLOAT_EQ(PixelRegister(10)[0], pKernel[0] * fRadius);
    // The 64 rows occupy registers 10 to 73. The last component of each row is 1, so after scaling
    // it equals the radius itself.
    EXPECT_FLOAT_EQ(PixelRegister(73)[3], fRadius);
    if (!bFilledBefore)
    {
        std::ifstream File(sFile);
        std::string sLine;
        int nLines = 0;
        while (std::getline(File, sLine))
        {
            ++nLines;
            EXPECT_NE(sLine.find(", 1.000000},"), std::string::npos) << sLine;
        }
        EXPECT_EQ(nLines, kSSAOKernelSize);
    }
    delete pOcclusion;
    SetSSAOValuesFile("SSAOValues.txt");
}

} // namespace
