// Lava-walk effects of a character (driven by a character double), the
// weapon-break burst and the heading helper.
#include <gtest/gtest.h>

#include <array>

#include <cmath>

#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/attached_fx.h"
#include "fx/bramble_fx.h"
#include "fx/lava_and_breaks.h"
#include "fx/part_generator.h"
#include "fx/torch_fx.h"
#include "fx/fx_trail.h"
#include "platform/game_clock.h"
#include "fx/particle_pools.h"
#include "support/fx_item_recorder.h"

namespace
{
// A player character as the lava effects see it.
class CWalkerDouble : public IFxLavaWalker
{
  public:
    SVector3 GetPosition() const override { return m_vPosition; }
    SVector3 GetMotion() const override { return m_vMotion; }
    bool GetBonePosition(int32_t p_nBone, SVector3* p_pOut) const override
    {
        *p_pOut = {m_vPosition.x + float(p_nBone), m_vPosition.y, m_vPosition.z};
        return true;
    }
    bool IsOnLava() const override { return m_bOnLava; }
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vMotion = {300, 0, 0};
    bool m_bOnLava = false;
};
CWalkerDouble g_Walker;
IFxLavaWalker* FindWalker(int32_t p_nId)
{
    return p_nId == 7 ? &g_Walker : nullptr;
}

class LavaAndBreaksTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_Walker = CWalkerDouble{};
        SetFxLavaWalkerLookup(&FindWalker);
        GetFxParticlePools().MakeCurrent();
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        SetFxLavaWalkerLookup(nullptr);
        SetFxNightFactorSource(nullptr);
        GetFxDecalEnvironment() = SFxDecalEnvironment{};
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 0.0f;
    }
    static int32_t Live() { return GetFxParticlePools().GetLiveCount(e_FxPool_Particle); }
    FxTest::CItemRecorder m_Recorder;
};
} // namespace

// Burning: four foot flames (two per foot) at once and every 0.1 s, fading
// in and out at most to 150; standing on lava alone: one haze particle every
// 0.1 s that rises and follows the character sideways.
TEST_F(LavaAndBreaksTest, FootFlamesWhileBurningAndHazeOnLava)
{
    SLavaFootFx fx;
    fx.Init(7, 1, 2);
    fx.Update(true);
    EXPECT_EQ(Live(), 4);
    for (int i = 0; i < 5; ++i)
        fx.Update(true);
    EXPECT_EQ(Live(), 4);
    for (int i = 0; i < 12; ++i)
        fx.Update(true);
    EXPECT_EQ(Live(), 12); // at 0.1 s and again at 0.2 s
    uint8_t nMostAlpha = 0;
    for (int i = 0; i < 90; ++i)
    {
        GetFxParticlePools().Update();
        for (int32_t k = 0; k < Live(); ++k)
            nMostAlpha = std::max(nMostAlpha, GetFxParticlePools().GetParticle(k)->m_aColor[3]);
    }
    EXPECT_EQ(nMostAlpha, 150);
    EXPECT_EQ(Live(), 0);

    g_Walker.m_bOnLava = true;
    fx.Update(false);
    ASSERT_EQ(Live(), 1);
    SFxParticle& rHaze = *GetFxParticlePools().GetParticle(0);
    EXPECT_EQ(rHaze.m_nTextureId, kFxTexHeatHaze);
    const float fY = rHaze.m_vPosition.y;
    const float fDx = rHaze.m_vPosition.x - g_Walker.m_vPosition.x;
    g_Walker.m_vPosition.x += 40.0f;
    GetFxParticlePools().Update();
    EXPECT_NEAR(rHaze.m_vPosition.x - g_Walker.m_vPosition.x, fDx, 1e-3f);
    EXPECT_NEAR(rHaze.m_vPosition.y - fY, 200.0f / 60.0f, 1e-3f);
    for (int i = 0; i < 7; ++i) // 0.1 s later (float steps: the seventh passes it)
        fx.Update(false);
    EXPECT_EQ(Live(), 2);
}

TEST_F(LavaAndBreaksTest, WeaponBreakMakesTwoHalvesAndTwelveFragmentsDarkAtNight)
{
    GetFxDecalEnvironment().m_pfnAmbientColor = [](float c[3]) { c[0] = 0.9f, c[1] = 0.5f, c[2] = 0.1f; };
    SetFxNightFactorSource([] { return 1.0f; });
    SpawnWeaponBreakBurst({0, 0, 0}, {1, 0, 0});
    ASSERT_EQ(Live(), 14);
    int nHalves = 0;
    for (int32_t i = 0; i < Live(); ++i)
    {
        const SFxParticle& p = *GetFxParticlePools().GetParticle(i);
        nHalves += p.m_nTextureId == kFxTexWeaponHalf || p.m_nTextureId == kFxTexWeaponHalf + 1;
        EXPECT_EQ(p.m_aColor[0], 19);
        EXPECT_EQ(p.m_aColor[1], 19);
        EXPECT_EQ(p.m_aColor[2], 19);
        EXPECT_EQ(p.m_aColor[3], 255);
    }
    EXPECT_EQ(nHalves, 2);
}

TEST_F(LavaAndBreaksTest, HeadingsAndStartAngles)
{
    struct SCase
    {
        SVector3 m_v;
        float m_fHeading;
    };
    const SCase aCases[] = {{{1, 0, 0}, 0.0f}, {{0, 0, 1}, 1.5707963f}, {{-1, 0, 0}, 3.1415927f},
                            {{0, 0, -1}, 4.712389f}};
    for (const SCase& c : aCases)
        EXPECT_NEAR(HeadingFromUnitVector(c.m_v), c.m_fHeading, 1e-5f);
    // Start angles in 1/512 turns: a quarter turn is 128.
    EXPECT_EQ(WeaponBreakStartAngle(1, 0), 0);
    EXPECT_EQ(WeaponBreakStartAngle(0, 1), -128);
    EXPECT_EQ(WeaponBreakStartAngle(-1, 0), -256);
}

// ---- Brambles and bonus sparkles (same fixture: the pools and a recorder).

TEST_F(LavaAndBreaksTest, BrambleEffectsAndBonusSparkle)
{
    // Full ambient light with no storm: the leaf tint holds at 255.
    GetFxDecalEnvironment().m_pfnAmbientColor = [](float c[3]) { c[0] = 1.0f, c[1] = 0.5f, c[2] = 0.0f; };
    SpawnBrambleLeafBurst({0, 0, 0});
    ASSERT_EQ(Live(), 30);
    EXPECT_EQ(GetFxParticlePools().GetParticle(0)->m_aColor[0], 255);
    EXPECT_EQ(GetFxParticlePools().GetParticle(0)->m_aColor[1], 128);

    // Dust ends on the frame after a level save is restored.
    GetFxParticlePools().Clear();
    SpawnBrambleDust({0, 0, 0}, 0.5f);
    EXPECT_EQ(GetFxParticlePools().GetParticle(0)->m_aColor[3], 128);
    g_bLevelStateRestored = 1;
    GetFxParticlePools().Update();
    g_bLevelStateRestored = 0;
    GetFxParticlePools().Update();
    EXPECT_EQ(Live(), 0);

    // Direction (0, 1, 0) sends the sparkles downward.
    SpawnBonusSparkle({0, 0, 0}, 10.0f, {0, 1, 0});
    ASSERT_EQ(Live(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        SFxParticle& p = *GetFxParticlePools().GetParticle(i);
        const float fY = p.m_vPosition.y;
        p.m_pfnUpdate(&p);
        EXPECT_LT(p.m_vPosition.y, fY);
    }
}

// A torch burning low makes embers four times as often and half the smoke,
// with a dimmer glow; the hand-held flame emits only in view.
TEST_F(LavaAndBreaksTest, TorchBurningLowMakesMoreEmbersLessSmoke)
{
    auto Count = [](int32_t p_nTexture) {
        int32_t n = 0;
        for (int32_t i = 0; i < GetFxParticlePools().GetLiveCount(e_FxPool_Particle); ++i)
            n += GetFxParticlePools().GetParticle(i)->m_nTextureId == p_nTexture;
        return n;
    };
    int32_t anEmbers[2], anSmoke[2];
    uint32_t anGlow[2];
    for (int nLow = 0; nLow < 2; ++nLow)
    {
        GetFxParticlePools().Clear();
        m_Recorder.m_aItems.clear();
        STorchSmokeFx fx;
        fx.Reset();
        for (int i = 0; i < 60; ++i) // one second, no pool pass: everything made stays counted
            fx.Update({0, 0, 0}, nLow != 0);
        anEmbers[nLow] = Count(kFxTexTorchEmber);
        anSmoke[nLow] = Count(kFxTexTorchSmoke);
        anGlow[nLow] = m_Recorder.m_aItems.back().m_aVertices[0].m_nColor >> 24;
    }
    EXPECT_EQ(anEmbers[0], 5);
    EXPECT_EQ(anEmbers[1], 20);
    EXPECT_EQ(anSmoke[1] * 2, anSmoke[0]);
    EXPECT_EQ(anGlow[0], 30u);
    EXPECT_EQ(anGlow[1], 15u);

    GetFxParticlePools().Clear();
    STorchFlameFx flame;
    flame.Start(100000.0f);
    SetFxGeneratorViewTest([](const float*, float) { return 0u; });
    flame.Update({0, 0, 0});
    EXPECT_EQ(Live(), 0);
    SetFxGeneratorViewTest([](const float*, float) { return 1u; });
    flame.Update({0, 0, 0});
    EXPECT_EQ(Live(), 2);
    SetFxGeneratorViewTest(nullptr);
}

// ---- Attached items (a character double whose bone frame is a shift).

namespace
{
class COwnerDouble : public IFxAttachOwner
{
  public:
    bool IsSkeletonCurrent() const override { return m_bCurrent; }
    void EvaluatePose() override {}
    bool IsInWorldCell() const override { return m_bInWorld; }
    SVector3 WorldToBone(int32_t, const SVector3& v) const override { return {v.x - 100, v.y, v.z}; }
    SVector3 BoneToWorld(int32_t, const SVector3& v) const override { return {v.x + 100, v.y, v.z}; }
    bool m_bCurrent = false;
    bool m_bInWorld = true;
};
int g_nDrawn = 0;
SVector3 g_vDrawnAt = {0, 0, 0};
} // namespace

TEST_F(LavaAndBreaksTest, AttachedItemsWaitForTheSkeletonAndLeaveWithTheirOwner)
{
    ClearAttachedFx();
    g_nDrawn = 0;
    SetFxDrawItemAlong([](const SVector3& p, const SVector3&, int32_t) { ++g_nDrawn, g_vDrawnAt = p; });
    COwnerDouble a, b;
    AddAttachedFx({110, 0, 0}, {0, 0, 1}, &a, 3, 7);
    AddAttachedFx({0, 0, 0}, {1, 0, 0}, nullptr, 0, -1);
    AddAttachedFx({0, 0, 0}, {1, 0, 0}, &b, 0, 5);
    AddAttachedFx({0, 0, 0}, {1, 0, 0}, &a, 0, 9);
    EXPECT_EQ(CountAttachedFx(&a, -5), 2);
    EXPECT_EQ(CountAttachedFx(&a, 7), 1);
    EXPECT_EQ(GetAttachedFx(1).m_nItemCode, g_nStandardArrowItem);

    UpdateAttachedFx(); // a's skeleton not current: pending, undrawn
    UpdateAttachedFx();
    EXPECT_EQ(g_nDrawn, 2); // the level's item only
    EXPECT_EQ(GetAttachedFx(0).m_bPending, 1);
    a.m_bCurrent = b.m_bCurrent = true;
    UpdateAttachedFx(); // moved into the bone frame, still not drawn
    EXPECT_EQ(GetAttachedFx(0).m_bPending, 0);
    EXPECT_EQ(g_nDrawn, 3);
    g_nDrawn = 0;
    UpdateAttachedFx();
    EXPECT_EQ(g_nDrawn, 4);

    RemoveAttachedFx(&a, -1); // also the one at the end of the table
    EXPECT_EQ(GetAttachedFxCount(), 2);
    EXPECT_EQ(CountAttachedFx(&a, -1), 0);
    b.m_bInWorld = false;
    UpdateAttachedFx();
    UpdateAttachedFx();
    EXPECT_EQ(GetAttachedFxCount(), 1);

    for (int i = 0; i < 70; ++i)
        AddAttachedFx({0, 0, 0}, {1, 0, 0}, nullptr, 0, 1);
    EXPECT_EQ(GetAttachedFxCount(), kFxAttachedCapacity);
    ClearAttachedFx();
    SetFxDrawItemAlong(nullptr);
}

// ---- Projectile trails.

TEST_F(LavaAndBreaksTest, TrailKeepsFifteenPointsAtMostTwentyASecond)
{
    CGameClock* pSaved = g_pGameClock;
    CGameClock clock(0, 0, 0, nullptr);
    g_pGameClock = &clock;
    SFxTrail trail;
    trail.Reset();
    clock.m_fGameTime = 1.0f;
    trail.AddPoint({0, 0, 0});
    clock.m_fGameTime = 1.03f;
    trail.AddPoint({10, 0, 0}); // too soon: not stored
    EXPECT_EQ(trail.m_nCount, 1);
    m_Recorder.m_aItems.clear();
    trail.Draw();
    EXPECT_TRUE(m_Recorder.m_aItems.empty()); // one point draws nothing

    for (int i = 1; i <= 15; ++i)
    {
        clock.m_fGameTime = 1.0f + 0.1f * float(i);
        trail.AddPoint({200.0f * float(i), 0, 0});
    }
    EXPECT_EQ(trail.m_nCount, kFxTrailPoints);
    EXPECT_EQ(trail.m_nNewest, 0); // the first point was the oldest: replaced
    EXPECT_NEAR(trail.m_aPoints[0].m_fDistance, -4.0f + 15.0f, 1e-4f);

    m_Recorder.m_aItems.clear();
    clock.m_fGameTime += 0.05f;
    trail.Draw();
    ASSERT_EQ(m_Recorder.m_aItems.size(), 2u);
    const SFxDrawItem& rItem = m_Recorder.m_aItems[0];
    EXPECT_EQ(rItem.m_Header.m_nVertexCount, 30);
    EXPECT_EQ(rItem.m_Header.m_nList, 25);
    EXPECT_EQ(rItem.m_aVertices[0].m_nColor >> 24, 0u);  // newest
    EXPECT_EQ(rItem.m_aVertices[29].m_nColor >> 24, 0u); // oldest
    // The second point of the walk is 0.15 s old: 1 x 0.85 x 255.
    EXPECT_EQ(rItem.m_aVertices[2].m_nColor >> 24, 217u);

    clock.m_fGameTime = 0.5f; // the clock went back (a restore): reset
    trail.Draw();
    EXPECT_EQ(trail.m_nCount, 0);
    g_pGameClock = pSaved;
}

// Each boomerang flight keeps its own ribbon: points while it flies, drawn
// after it lands, started afresh by the next throw; a thing never seen
// moving has none.
TEST_F(LavaAndBreaksTest, ATrailSetKeepsOneRibbonPerFlightAndRestartsItOnTheNextThrow)
{
    CGameClock* pSaved = g_pGameClock;
    CGameClock clock(0, 0, 0, nullptr);
    g_pGameClock = &clock;
    CFxTrailSet Trails;
    int a = 0, b = 0, c = 0;
    for (int i = 0; i < 5; ++i)
    {
        clock.m_fGameTime = 1.0f + 0.1f * float(i);
        Trails.Follow(&a, {100.0f * float(i), 0, 0}, true);
        Trails.Follow(&b, {0, 0, 100.0f * float(i)}, i < 2);
        Trails.Follow(&c, {0, 0, 0}, false);
    }
    ASSERT_NE(Trails.Find(&a), nullptr);
    EXPECT_EQ(Trails.Find(&a)->m_nCount, 5);
    EXPECT_EQ(Trails.Find(&b)->m_nCount, 2) << "no points once it stopped";
    EXPECT_EQ(Trails.Find(&c), nullptr);
    // The landed flight's ribbon is still drawn: two items a frame.
    m_Recorder.m_aItems.clear();
    clock.m_fGameTime += 0.05f;
    Trails.Follow(&b, {0, 0, 0}, false);
    EXPECT_EQ(m_Recorder.m_aItems.size(), 2u);
    // Thrown again: a new ribbon from the new point.
    clock.m_fGameTime += 0.1f;
    Trails.Follow(&b, {500, 0, 0}, true);
    EXPECT_EQ(Trails.Find(&b)->m_nCount, 1);
    EXPECT_EQ(Trails.Find(&b)->m_aPoints[Trails.Find(&b)->m_nNewest].x, 500.0f);
    // More flights than slots: the newest takes the slot of the stalest.
    std::array<int, CFxTrailSet::kCapacity> aMore{};
    for (int& r : aMore)
    {
        clock.m_fGameTime += 0.1f;
        Trails.Follow(&r, {0, 0, 0}, true);
    }
    EXPECT_NE(Trails.Find(&aMore.back()), nullptr);
    EXPECT_EQ(Trails.Find(&a), nullptr) << "the stalest ribbon gave its slot";
    g_pGameClock = pSaved;
}

// A flame pair with a delay draws nothing until the delay is over, then its
// two flames; after a save restore it ends.
TEST_F(LavaAndBreaksTest, FlamePairWaitsForItsDelayAndEndsAfterARestore)
{
    SpawnFlamePair({0, 0, 0}, 1.0f, 5.0f, 1.5f, 0.6f);
    ASSERT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 2);
    m_Recorder.m_aItems.clear();
    for (int i = 0; i < 30; ++i) // 0.5 s
        GetFxParticlePools().Update();
    EXPECT_TRUE(m_Recorder.m_aItems.empty());
    for (int i = 0; i < 12; ++i)
        GetFxParticlePools().Update();
    EXPECT_FALSE(m_Recorder.m_aItems.empty());
    g_bLevelStateRestored = 1;
    GetFxParticlePools().Update();
    g_bLevelStateRestored = 0;
    GetFxParticlePools().Update();
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 0);
}
