// The lights manager on the recording device: fades and their clock, the
// sun slots, the frame's light items and the pass sequences of the light
// techniques. (The script's light commands are tested with the game's
// message routing.)

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/light_techniques.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_types.h"
#include "scene/instances/sarvel_light.h"
#include "support/deferred_scene.h"
#include "support/lights_fixture.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;

namespace
{

float Smooth(float s)
{
    return s * s * (3.0f - 2.0f * s);
}

using LightsTest = LightsFixture::CLightsFixture;

TEST_F(LightsTest, FadesFollowTheSmoothstepAndLandOnTheirTarget)
{
    const float afAt[3] = {0, 0, 0};
    const int32_t n = AddLight(3, 0.0f, 100.0f, afAt);
    LightsManager& M = *g_pLightsManager;
    M.UpdateFades();
    M.FadeLightIntensity(n, 1.0f, 2.0f);
    M.FadeLightRange(n, 300.0f, 2.0f);
    CSarvelBaseLight* L = GetGameLight(n);
    struct SCase
    {
        float m_fStep, m_fShare;
    } const aCases[] = {{0.5f, Smooth(0.25f)}, {0.5f, Smooth(0.5f)}, {0.5f, Smooth(0.75f)}, {1.0f, 1.0f}};
    for (const SCase& C : aCases)
    {
        Step(C.m_fStep);
        EXPECT_NEAR(L->GetIntensity(), C.m_fShare, 1e-4f);
        EXPECT_NEAR(L->m_fRange1, 100.0f + 200.0f * C.m_fShare, 1e-2f);
    }
    EXPECT_TRUE(M.m_aIntensityFades[0].m_bDone);
    EXPECT_TRUE(M.m_aRangeFades[0].m_bDone);
}

TEST_F(LightsTest, ThirtyFadesAtOnceAndZeroLengthFadesKeepTheClock)
{
    const float afAt[3] = {0, 0, 0};
    const int32_t n = AddLight(3, 0.5f, 100.0f, afAt);
    LightsManager& M = *g_pLightsManager;
    Step(10.0f);
    for (int i = 0; i < kLightFadeCount; ++i)
        M.FadeLightIntensity(n, 1.0f, 5.0f);
    // The 31st is dropped: no entry changes.
    M.FadeLightIntensity(n, 9.0f, 5.0f);
    for (const SLightFade& F : M.m_aIntensityFades)
        EXPECT_EQ(F.m_fTo, 1.0f);
    // A zero-length colour fade lands at the next update; a fade started in
    // the same frame still runs from the last update's clock.
    const float afRed[3] = {1, 0, 0};
    M.FadeLightColor(n, afRed, 0.0f);
    M.FadeLightRange(n, 200.0f, 4.0f);
    EXPECT_EQ(M.m_aRangeFades[0].m_fStart, 10.0f);
    EXPECT_EQ(M.m_aRangeFades[0].m_fEnd, 14.0f);
    GetGameLight(n)->m_afColour[3] = 0.7f;
    Step(0.01f);
    const float* c = GetGameLight(n)->m_afColour;
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[3], 0.0f) << "a colour change keeps alpha at 0";
    EXPECT_LT(GetGameLight(n)->m_fRange1, 101.0f);
    // Unknown lights change nothing and take no entry.
    M.FadeLightRange(-1, 5.0f, 1.0f);
    M.FadeLightRange(n + 50, 5.0f, 1.0f);
    EXPECT_TRUE(M.m_aRangeFades[1].m_bDone);
}

TEST_F(LightsTest, SunSlotsStartAlmostStraightDownAndEmptySlotsChangeNothing)
{
    LightsManager& M = *g_pLightsManager;
    for (int s = 0; s < kSunSlotCount; ++s)
        ASSERT_GE(M.GetSunLight(s), 0);
    const float* d = GetGameLight(M.GetSunLight(0))->m_afDirection;
    EXPECT_NEAR(d[0], -0.0594f, 1e-3f);
    EXPECT_NEAR(d[1], -0.9397f, 1e-3f);
    EXPECT_NEAR(d[2], -0.3368f, 1e-3f);
    EXPECT_EQ(GetGameLight(M.GetSunLight(0))->GetIntensity(), 1.0f);
    EXPECT_EQ(GetGameLight(M.GetSunLight(1))->GetIntensity(), 0.0f);

    // An angle fade turns the direction; slot 1 empty: its commands do nothing.
    M.UpdateFades();
    M.FadeDirLightAngleY(0, 0.5f * 3.14159265f, 1.0f);
    M.m_anSunLight[1] = -1;
    M.FadeDirLightAngleY(1, 0.0f, 1.0f);
    M.FadeDirLightIntensity(1, 1.0f, 0.0f);
    M.FadeDirLightAngleXZ(7, 0.0f, 1.0f);
    Step(2.0f);
    EXPECT_NEAR(d[1], -1.0f, 1e-4f);
    EXPECT_TRUE(M.m_aSunFades[kSunSlotCount + 1].m_bDone);
    EXPECT_TRUE(M.m_aIntensityFades[0].m_bDone);
}

TEST_F(LightsTest, LightItemsGoToTheirListsWithTheirValues)
{
    const float afAt[3] = {0, 0, 0};
    struct SCase
    {
        int32_t m_nType;
        float m_fIntensity;
        float m_fRange;
        int32_t m_nList; // -1: no item
        PFN_Technique m_pfnChain;
    } const aCases[] = {
        {3, 1.0f, 100.0f, e_LightList_Point, &LightChainPoint},
        {3, 1.0f, 100.0f, e_LightList_Point, &LightChainPoint},
        {0, 1.0f, 100.0f, e_LightList_Ambient, &LightChainAmbient},
        {0, -1.0f, 100.0f, e_LightList_NegativeAmbient, &LightChainNegativeAmbient},
        {1, 1.0f, 100.0f, e_LightList_Diffuse, &LightChainDiffuse},
        {2, 1.0f, 100.0f, e_LightList_Specular, &LightChainSpecular},
        {5, 1.0f, 100.0f, e_LightList_Spot, &LightChainSpot},
        {6, 1.0f, 100.0f, e_LightList_Spot, &LightChainSpot},
        {3, 0.0f, 100.0f, -1, nullptr},
        {3, 1.0f, 0.1f, -1, nullptr},
        {9, 1.0f, 100.0f, -1, nullptr},
    };
    int32_t anCount[32] = {};
    for (const SCase& C : aCases)
    {
        AddLight(C.m_nType, C.m_fIntensity, C.m_fRange, afAt);
        if (C.m_nList >= 0)
            ++anCount[C.m_nList];
    }
    const float afFar[3] = {0, 0, -5000};
    AddLight(3, 1.0f, 100.0f, afFar); // behind the camera
    BuildItems();
    for (const SCase& C : aCases)
    {
        if (C.m_nList < 0)
            continue;
        const std::vector<SDrawItem*> a = Items(C.m_nList);
        ASSERT_EQ(int32_t(a.size()), anCount[C.m_nList]) << C.m_nList;
        for (SDrawItem* p : a)
            EXPECT_EQ(LightsManager::GetItemChain(p), C.m_pfnChain) << C.m_nList;
    }
    // Point lights share one sphere of 100 vertices.
    const std::vector<SDrawItem*> aPoints = Items(e_LightList_Point);
    ASSERT_EQ(aPoints.size(), 2u);
    EXPECT_EQ(aPoints[0]->GetPacket()->m_nVertexCount, 100u);
    EXPECT_EQ(aPoints[0]->GetPacket()->m_apStreamBuffers[0], aPoints[1]->GetPacket()->m_apStreamBuffers[0]);
    EXPECT_EQ(aPoints[0]->GetPacket()->m_anStreamOffsets[0], aPoints[1]->GetPacket()->m_anStreamOffsets[0]);
    // The negative light's colour is -h (1 - colour): white gives black.
    float afColor[4];
    STechniqueItem* pNegative = LightsManager::GetItemValues(Items(e_LightList_NegativeAmbient)[0]);
    STechniqueContext Context = TechniqueTest::MakeContext(*pNegative);
    GetGameVector(&Context, e_LightSemantic_Color, afColor);
    EXPECT_EQ(afColor[0], 0.0f);
    // The sun item carries the three slots.
    const std::vector<SDrawItem*> aSun = Items(e_LightList_Sun);
    ASSERT_EQ(aSun.size(), 1u);
    Context = TechniqueTest::MakeContext(*LightsManager::GetItemValues(aSun[0]));
    GetGameVector(&Context, e_LightSemantic_Color, afColor);
    EXPECT_FLOAT_EQ(afColor[0], 0.5f);
    GetGameVector(&Context, e_LightSemantic_Direction, afColor);
    EXPECT_NEAR(afColor[1], -0.9397f, 1e-3f);
    EXPECT_EQ(GetGameHandle(&Context, e_LightSemantic_Depth), g_pFrameTargets->Bitmap(e_FrameTarget_Depth));
}

TEST_F(LightsTest, NoSunItemWithoutSlotZero)
{
    // A manager whose suns could not be registered.
    g_pLightsManager->m_anSunLight[0] = -1;
    g_pLightsManager->m_anSunLight[2] = -1;
    BuildItems();
    EXPECT_TRUE(Items(e_LightList_Sun).empty());
    g_pLightsManager->m_anSunLight[0] = 0;
    BuildItems();
    ASSERT_EQ(Items(e_LightList_Sun).size(), 1u);
    float afColor[4];
    STechniqueContext Context = TechniqueTest::MakeContext(*LightsManager::GetItemValues(Items(e_LightList_Sun)[0]));
    GetGameVector(&Context, e_LightSemantic_Color2, afColor);
    EXPECT_EQ(afColor[0] + afColor[1] + afColor[2], 0.0f);
}

// Draws of a technique run as the draw list makes them: passes while the
// answer is above 0.
int32_t CountDraws(PFN_Technique p_pfnChain, STechniqueItem& p_Item)
{
    STechniqueContext Context = TechniqueTest::MakeContext(p_Item);
    int32_t nDraws = 0;
    for (int nGuard = 0; nGuard < 16 && p_pfnChain(&Context) > 0; ++nGuard)
    {
        ++nDraws;
        ++Context.m_nPass;
    }
    return nDraws;
}

TEST_F(LightsTest, TechniquesRunTheirPassesAndEnd)
{
    STechniqueItem Item;
    Item.SetGameHandle(e_LightSemantic_Index, 3);
    const float afColor[4] = {1, 1, 1, 0};
    Item.SetValue(GameSemantic(e_LightSemantic_Color), afColor);
    struct SCase
    {
        PFN_Technique m_pfnChain;
        int32_t m_nDraws;
    } const aCases[] = {{&LightChainPoint, 3},   {&LightChainSpot, 3},     {&LightChainAmbient, 3},
                        {&LightChainNegativeAmbient, 3}, {&LightChainSpecular, 3}, {&LightChainDiffuse, 2},
                        {&LightChainSun, 1}};
    for (const SCase& C : aCases)
        EXPECT_EQ(CountDraws(C.m_pfnChain, Item), C.m_nDraws);
    // The stencil-front pass: colour writes off, stencil replace on depth fail.
    STechniqueContext Context = TechniqueTest::MakeContext(Item);
    ASSERT_EQ(PointLightAmbientTechnique(&Context), 1);
    const SRenderStateRecord* R = GetCurrentStateRecord();
    EXPECT_EQ(R->m_nRenderFlags & e_RenderFlag_ColorWriteMask, 0u);
    EXPECT_NE(R->m_nRenderFlags & e_RenderFlag_StencilTest, 0u);
    EXPECT_EQ(R->m_nStencilFunc, uint32_t(Gpu::e_Cmp_Always));
    EXPECT_EQ(R->m_nStencilDepthFail, uint32_t(Gpu::e_StencilOp_Replace));
    // The negative light subtracts (blend mode 3).
    Context.m_nPass = 2;
    ASSERT_EQ(PointLightNegativeAmbientTechnique(&Context), 1);
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 3);
    // Shadowed only with shadows on, a shadow map, a strength (not asked of
    // the sun) and a colour that is not black.
    Context = TechniqueTest::MakeContext(Item);
    SShadowLight* pRecord = g_pLightsManager->GetShadowLight(3);
    pRecord->m_bShadowsEnabled = true;
    pRecord->m_fRenderStrength = 0.0f;
    EXPECT_FALSE(IsLightItemShadowed(&Context, true));
    int nStandIn = 0; // only tested against null
    pRecord->m_apDepthTargets[0] = reinterpret_cast<SPooledRenderTarget*>(&nStandIn);
    EXPECT_FALSE(IsLightItemShadowed(&Context, true));
    EXPECT_TRUE(IsLightItemShadowed(&Context, false));
    pRecord->m_fRenderStrength = 1.0f;
    EXPECT_TRUE(IsLightItemShadowed(&Context, true));
    const float afBlack[4] = {0, 0, 0, 1};
    Item.SetValue(GameSemantic(e_LightSemantic_Color), afBlack);
    EXPECT_FALSE(IsLightItemShadowed(&Context, true));
    pRecord->m_apDepthTargets[0] = nullptr;
}

// The static cache goes back to the pool of the level when its light drew no
// map this frame; a record drawn this frame keeps it. Items of still
// instances are not moving casters.
TEST_F(LightsTest, AStaticCacheNotDrawnThisFrameIsGivenBack)
{
    SStaticShadowCache Cache;
    Cache.m_bInUse = true;
    SShadowLight* pRecord = g_pLightsManager->GetShadowLight(7);
    pRecord->m_pStaticCache = &Cache;
    pRecord->m_nCacheFrame = GetEngineFrameCounter();
    pRecord->m_nLastDrawnFrame = GetEngineFrameCounter();
    g_pLightsManager->ReleaseUnusedShadowMaps();
    EXPECT_EQ(pRecord->m_pStaticCache, &Cache);
    EXPECT_TRUE(Cache.m_bInUse);
    pRecord->m_nLastDrawnFrame = GetEngineFrameCounter() - 1;
    g_pLightsManager->ReleaseUnusedShadowMaps();
    EXPECT_EQ(pRecord->m_pStaticCache, nullptr);
    EXPECT_FALSE(Cache.m_bInUse);
    EXPECT_EQ(pRecord->m_nCacheFrame, 0);
    EXPECT_EQ(pRecord->m_nLastDrawnFrame, 0);

    STechniqueItem Item;
    STechniqueContext Context = TechniqueTest::MakeContext(Item);
    EXPECT_TRUE(IsMovingCaster(&Context));
    Item.m_nFlags |= kRenderInstanceStillCaster;
    EXPECT_FALSE(IsMovingCaster(&Context));
}

// A model that names a shadow light (a character's own lamp) casts nothing
// into that light's map, and still casts into every other map.
TEST_F(LightsTest, AModelNamingAShadowLightCastsNothingIntoThatLightsMap)
{
    STechniqueItem Item;
    STechniqueContext Context = TechniqueTest::MakeContext(Item);
    const CShadowCasterScope Casters;
    SetDrawnShadowLight(7);
    EXPECT_FALSE(IsSkippedByDrawnShadowLight(&Context)) << "no light named";
    const int32_t nBefore = ShadowTechnique(&Context);
    const float fLight = 7.0f;
    Item.SetValue(GameSemantic(kGameSemanticSkipShadowLight), &fLight);
    const struct
    {
        int32_t m_nDrawn;
        bool m_bSkipped;
    } aCases[] = {{7, true}, {8, false}, {0, false}, {-1, false}};
    for (const auto& c : aCases)
    {
        SetDrawnShadowLight(c.m_nDrawn);
        EXPECT_EQ(IsSkippedByDrawnShadowLight(&Context), c.m_bSkipped) << "map of light " << c.m_nDrawn;
    }
    SetDrawnShadowLight(7);
    EXPECT_EQ(ShadowTechnique(&Context), e_Technique_NoPass);
    EXPECT_EQ(ShadowParaboloidTechnique(&Context), e_Technique_NoPass);
    SetDrawnShadowLight(8);
    EXPECT_EQ(ShadowTechnique(&Context), nBefore) << "another light's map takes it as before";
    SetDrawnShadowLight(-1);
}

// The per-frame walks over the shadow records stop after the highest record
// handed out; a record bound at the very end of the table is still reached by
// each of them, and lookups outside the table reach nothing.
TEST_F(LightsTest, ThePerFrameShadowWalksReachEveryRecordHandedOut)
{
    const size_t nSunRecords = g_pLightsManager->GetReachedShadowLights().size();
    EXPECT_EQ(nSunRecords, size_t(g_pLightsManager->GetSunLight(0) + 1)) << "the sun's record is bound at set-up";
    const struct
    {
        int32_t m_nRecord;
        size_t m_nReached;
    } aCases[] = {{-1, nSunRecords},
                  {kShadowLightCount, nSunRecords},
                  {40, 41},
                  {12, 41},
                  {kShadowLightCount - 1, size_t(kShadowLightCount)}};
    for (const auto& c : aCases)
    {
        g_pLightsManager->GetShadowLight(c.m_nRecord);
        EXPECT_EQ(g_pLightsManager->GetReachedShadowLights().size(), c.m_nReached) << "record " << c.m_nRecord;
    }

    const float afAt[3] = {0, 0, 0};
    const int32_t nLight = AddLight(3, 1.0f, 100.0f, afAt);
    SShadowLight* pLast = g_pLightsManager->GetShadowLight(kShadowLightCount - 1);
    int nStandIn = 0; // only tested against null
    pLast->m_apDepthTargets[0] = reinterpret_cast<SPooledRenderTarget*>(&nStandIn);
    pLast->SetLight(nLight);
    pLast->SetShadowStrength(0.25f);
    pLast->m_fRenderStrength = 0.0f;
    CopyShadowLightsForRender();
    EXPECT_EQ(pLast->m_fRenderStrength, 0.25f) << "copied for the drawing thread";
    pLast->m_apDepthTargets[0] = nullptr;

    SStaticShadowCache Cache;
    Cache.m_bInUse = true;
    pLast->m_pStaticCache = &Cache;
    pLast->m_nLastDrawnFrame = GetEngineFrameCounter() - 1;
    g_pLightsManager->ReleaseUnusedShadowMaps();
    EXPECT_EQ(pLast->m_pStaticCache, nullptr);
    EXPECT_FALSE(Cache.m_bInUse);
}

// A level script binds its shadow lights while the level loads, before the
// level's targets exist: the record takes its map when the level's lighting
// is set up.
TEST_F(LightsTest, AShadowLightBoundBeforeTheLevelTargetsTakesItsMapAtTheLightingSetUp)
{
    ReleaseLevelRenderTargets();
    DeleteLightsManager();
    SShadowLight* pRecord = GetLightsManager()->GetShadowLight(7);
    pRecord->SetShadowTargets(3, -1, -1, -1);
    pRecord->SetLight(7);
    EXPECT_EQ(pRecord->m_apDepthTargets[0], nullptr);
    CreateLevelRenderTargets();
    SetupLevelLighting();
    ASSERT_EQ(g_pLightsManager->GetShadowLight(7), pRecord);
    ASSERT_NE(pRecord->m_apDepthTargets[0], nullptr);
    ASSERT_NE(pRecord->m_apColorTargets[0], nullptr);
    EXPECT_EQ(pRecord->m_nWidth, 512) << "the table's 512 entry";
    EXPECT_EQ(pRecord->m_apDepthTargets[1], nullptr);
    EXPECT_EQ(g_pLightsManager->GetShadowLight(8)->m_apDepthTargets[0], nullptr) << "unbound records stay so";
}

TEST_F(LightsTest, VolumeGeometry)
{
    float afSphere[300];
    BuildLightSphere(afSphere);
    EXPECT_FLOAT_EQ(afSphere[1], 1.0f);
    EXPECT_NEAR(afSphere[298], -1.0f, 1e-6f);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(std::sqrt(afSphere[3 * i] * afSphere[3 * i] + afSphere[3 * i + 1] * afSphere[3 * i + 1] +
                              afSphere[3 * i + 2] * afSphere[3 * i + 2]),
                    1.0f, 1e-5f);
    // The pyramid: near square at distance 1, far square at the range, the
    // cone's half width.
    const float afPosition[3] = {0, 100, 0}, afDirection[3] = {0, -1, 0}, afUp[3] = {0, 0, 1};
    float afPyramid[108];
    BuildSpotPyramid(afPosition, afDirection, afUp, 1.0f, 50.0f, 1.5707963f, afPyramid);
    float fMinY = 1e9f, fMaxX = 0.0f;
    for (int i = 0; i < 36; ++i)
    {
        fMinY = std::fmin(fMinY, afPyramid[3 * i + 1]);
        fMaxX = std::fmax(fMaxX, std::fabs(afPyramid[3 * i]));
    }
    EXPECT_NEAR(fMinY, 50.0f, 1e-3f);
    EXPECT_NEAR(fMaxX, 50.0f, 1e-3f);
    SMatrix44 P;
    BuildPerspectiveMatrix(&P, 1.5707963f, 1.0f, 101.0f);
    EXPECT_NEAR(P.m_af[0][0], -1.0f, 1e-6f);
    EXPECT_NEAR(P.m_af[2][2], 1.01f, 1e-5f);
    EXPECT_NEAR(P.m_af[3][2], -1.01f, 1e-5f);
    EXPECT_EQ(P.m_af[2][3], 1.0f);
}

} // namespace
