// Thrown bottles and the molotov's fire: flights, impacts and their save
// record; the fire's staggered flames, rain, the ignition of the characters
// in it, and the fire loop that follows a point of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fx/attached_fx.h"
#include "fx/character_fx.h"
#include "fx/fx_manager.h"
#include "fx/molotov_fx.h"
#include "fx/particle_pools.h"
#include "fx/weather.h"
#include "script/gameplay/loop_sound_table.h"
#include "support/fx_item_recorder.h"

namespace
{
struct SImpact
{
    int32_t m_nThrower, m_nItem;
    SVector3 m_vAt;
};
std::vector<SImpact> g_aImpacts;
std::vector<int32_t> g_aIgnited;
// The segment test returns this for whatever segment it is given, so a test chooses the moment of
// landing by setting it between updates.
float g_fGroundAt = -1.0f; // fraction of a segment where the ground is met, -1 none

// A character without bones that is always visible. The tests place it, number it and decide
// whether it is alive.
class CBystander : public IFxCharacter
{
  public:
    int32_t FindFxBone(const char*) const override { return -1; }
    SMatrix34 GetFxBoneMatrix(int32_t) const override { return {}; }
    SVector3 GetFxPosition() const override { return m_vAt; }
    const float* GetFxFollowedPoint() const override { return &m_vAt.x; }
    float GetFxHeight() const override { return 180.0f; }
    bool IsFxVisible() const override { return true; }
    bool IsFxAlive() const override { return m_bAlive; }
    int32_t GetFxInstanceId() const override { return m_nId; }
    SVector3 m_vAt = {0, 0, 0};
    int32_t m_nId = 0;
    bool m_bAlive = true;
};
// Does not own the bystanders: they live on a test's stack, so SetUp empties the list before the
// next test.
std::vector<CBystander*> g_apCharacters;

class MolotovFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_rPools.MakeCurrent();
        m_rPools.Clear();
        // The weather and loop table used here are members of the fixture and die after TearDown,
        // so the previous pointers are kept to be put back by then.
        m_pSavedMeteo = g_pFxMeteo;
        g_pFxMeteo = &m_Meteo;
        m_pSavedLoops = g_pLoopSoundTable;
        g_pLoopSoundTable = &m_Loops;
        g_aImpacts.clear();
        g_aIgnited.clear();
        g_apCharacters.clear();
        g_fGroundAt = -1.0f;
        SFxMolotovHooks& h = GetFxMolotovHooks();
        h.m_pfnImpact = [](int32_t t, int32_t i, const SVector3& p) { g_aImpacts.push_back({t, i, p}); };
        h.m_pfnIgnite = [](IFxCharacter& c, int32_t) { g_aIgnited.push_back(c.GetFxInstanceId()); };
        // Puts the ground 50 below the queried point. A fire at height 200 that probes from 250
        // therefore finds its ground at 200 again.
        h.m_pfnProbeGround = [](const SVector3& p) { return p.y - 50.0f; };
        SetFxSegmentTest([](const SVector3&, const SVector3&) { return g_fGroundAt; });
        // The lambdas read the vector when they are called, so bystanders added after SetUp are
        // still seen.
        GetFxCharacterList() = {[] { return int32_t(g_apCharacters.size()); },
                                [](int32_t i) -> IFxCharacter* { return g_apCharacters[size_t(i)]; }};
        // One update is 0.02 s. The frame counts in the tests rest on this: 50 updates make a
        // second.
        g_fFxTimeStep = 1.0f / 50.0f;
    }
    void TearDown() override
    {
        m_rPools.Clear();
        g_pFxMeteo = m_pSavedMeteo;
        g_pLoopSoundTable = m_pSavedLoops;
        GetFxMolotovHooks() = {};
        SetFxSegmentTest(nullptr);
        GetFxCharacterList() = {};
        g_fFxTimeStep = 0.0f;
        // One test raises this global; left set, it would reach the fires of later tests.
        g_bLevelStateRestored = 0;
    }
    // Flame records of the fire (the timed records that draw flame strips).
    int32_t CountFlames()
    {
        int32_t n = 0;
        // The timed pool also holds the ignition and the fire's sound, so the update callback is
        // what tells a flame apart.
        for (int32_t i = 0; i < m_rPools.GetLiveCount(e_FxPool_Timed); ++i)
            n += m_rPools.GetTimedEffect(i)->m_pfnUpdate == &UpdateMolotovFlame ? 1 : 0;
        return n;
    }
    // Seconds until the last flame record ends (at most p_fLimit).
    float BurnTime(float p_fLimit)
    {
        float t = 0.0f;
        // The limit keeps the loop finite if a flame never ends. The caller passes more than its
        // longest allowed time, so such a fire fails the upper bound instead of hanging.
        while (CountFlames() > 0 && t < p_fLimit)
        {
            m_rPools.Update();
            t += g_fFxTimeStep;
        }
        return t;
    }

    CFxParticlePools& m_rPools = GetFxParticlePools();
    CFX_Meteo m_Meteo;
    CFX_Meteo* m_pSavedMeteo = nullptr;
    CLoopSoundTable m_Loops;
    CLoopSoundTable* m_pSavedLoops = nullptr;
    FxTest::CItemRecorder m_Recorder;
};

TEST(MolotovPattern, TwentyOnePointsInsideTheDiscAndNoneOnItsSides)
{
    const float(*p)[2] = GetMolotovPattern();
    int32_t nCentre = 0;
    for (int32_t i = 0; i < kFxMolotovPatternPoints; ++i)
    {
        // On a grid of thirds, (2/3, 1/3) has a squared distance of 5/9 and belongs to the
        // pattern, while (2/3, 2/3) with 8/9 is left out.
        EXPECT_LT(p[i][0] * p[i][0] + p[i][1] * p[i][1], 0.8f);
        EXPECT_LT(std::fabs(p[i][0]), 0.9f) << "no point for j = -3 or 3";
        nCentre += p[i][0] == 0.0f && p[i][1] == 0.0f ? 1 : 0;
    }
    EXPECT_EQ(nCentre, 1);
    // 5 + 2 x 5 + 2 x 3 points per column from the centre outwards.
    int32_t anColumn[3] = {};
    // Columns lie a third apart, so x = -2/3 becomes 2 after rounding. Left and right share an
    // index, hence the doubled counts for the outer columns.
    for (int32_t i = 0; i < kFxMolotovPatternPoints; ++i)
        ++anColumn[int32_t(std::lround(std::fabs(p[i][0]) * 3.0f))];
    EXPECT_EQ(anColumn[0], 5);
    EXPECT_EQ(anColumn[1], 10);
    EXPECT_EQ(anColumn[2], 6);
}

TEST_F(MolotovFxTest, TheFireLightsTwentyOneFlamesFromTheCentreOutwards)
{
    SpawnMolotovFire({1000.0f, 200.0f, -500.0f});
    ASSERT_EQ(CountFlames(), 21);
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Surface), 2);  // rings
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Particle), 3); // flashes
    float fLatest = 0.0f;
    for (int32_t i = 0; i < m_rPools.GetLiveCount(e_FxPool_Timed); ++i)
    {
        const SFxTimedEffect* r = m_rPools.GetTimedEffect(i);
        if (r->m_pfnUpdate != &UpdateMolotovFlame)
            continue;
        EXPECT_NEAR(r->m_vPosition.y, 200.0f, 1e-3f) << "dropped to the ground under P + 50";
        EXPECT_GE(r->m_fLifeTime, 5.5f);
        EXPECT_LE(r->m_fLifeTime, 7.0f);
        fLatest = std::min(fLatest, r->m_fAge);
    }
    // A negative starting age is the flame's delay: 0.8 s times its distance from the centre. The
    // farthest points, such as (1/3, 2/3), lie 0.745 away and wait 0.596 s.
    EXPECT_NEAR(fLatest, -0.8f * std::sqrt(1.0f / 9.0f + 2.0f / 3.0f * 2.0f / 3.0f), 1e-4f);
    // Each lit flame draws four strips (two of the first texture) and a
    // glow; unlit ones draw nothing.
    auto Lit = [&] {
        // Each call runs one whole frame, so the calls inside the expectations move time on as
        // well. The items are cleared first to count that frame alone.
        m_Recorder.m_aItems.clear();
        m_rPools.Update();
        int32_t n = 0;
        for (const SFxDrawItem& it : m_Recorder.m_aItems)
            n += it.m_Header.m_nTextureId == kFxTexMolotovStripA ? 1 : 0;
        return n / 2;
    };
    EXPECT_EQ(Lit(), 0) << "records are aged after their update";
    EXPECT_EQ(Lit(), 1) << "the centre at once";
    for (int i = 0; i < 20; ++i) // 0.42 s
        Lit();
    // This is the 23rd pass and sees 0.44 s. The nearest points light after 0.8 x 1/3 = 0.27 s and
    // the farthest after 0.6 s, so only part of the fire burns.
    const int32_t nMiddle = Lit();
    EXPECT_GT(nMiddle, 1);
    EXPECT_LT(nMiddle, 21);
    for (int i = 0; i < 15; ++i) // past 0.7 s
        Lit();
    EXPECT_EQ(Lit(), 21);
}

TEST_F(MolotovFxTest, RainShortensTheFlamesAndTheIgnition)
{
    // Rain of 0.5 still burns like dry weather and 0.6 does not. The dry upper bound holds the
    // longest life of 7.0 s, the longest delay of 0.6 s and a few frames.
    const struct
    {
        float m_fRain;
        float m_fMinBurn, m_fMaxBurn, m_fIgnition;
    } kCases[] = {{0.0f, 6.2f, 7.8f, 6.0f}, {0.5f, 6.2f, 7.8f, 6.0f}, {0.6f, 1.9f, 2.9f, 0.3f}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.m_fRain);
        m_rPools.Clear();
        // Must be set before the fire and the ignition start: the ignition's lifetime is checked
        // below before any update has run.
        m_Meteo.m_fRain = c.m_fRain;
        SpawnMolotovFire({0, 0, 0});
        StartMolotovIgnition({0, 0, 0}, 3);
        int32_t nIgnition = -1;
        for (int32_t i = 0; i < m_rPools.GetLiveCount(e_FxPool_Timed); ++i)
            if (m_rPools.GetTimedEffect(i)->m_pfnUpdate == &UpdateMolotovIgnition)
                nIgnition = i;
        ASSERT_GE(nIgnition, 0);
        EXPECT_FLOAT_EQ(m_rPools.GetTimedEffect(nIgnition)->m_fLifeTime, c.m_fIgnition);
        const float t = BurnTime(10.0f);
        EXPECT_GE(t, c.m_fMinBurn);
        EXPECT_LE(t, c.m_fMaxBurn);
    }
}

TEST_F(MolotovFxTest, ARestoredSaveEndsTheFlamesAndTheIgnitionAtOnce)
{
    SpawnMolotovFire({0, 0, 0});
    StartMolotovIgnition({0, 0, 0}, 3);
    // After 1.2 s the flames are past their delays and far from their shortest life of 5.5 s, so a
    // later loss can only come from the restored flag.
    for (int i = 0; i < 60; ++i)
        m_rPools.Update();
    ASSERT_EQ(CountFlames(), 21);
    g_bLevelStateRestored = 1;
    // Two passes, because the pool compares age with lifetime before it calls the update: a life
    // cut short during one pass is acted on in the next.
    m_rPools.Update();
    m_rPools.Update();
    EXPECT_EQ(CountFlames(), 0);
    for (int32_t i = 0; i < m_rPools.GetLiveCount(e_FxPool_Timed); ++i)
        EXPECT_NE(m_rPools.GetTimedEffect(i)->m_pfnUpdate, &UpdateMolotovIgnition);
}

TEST_F(MolotovFxTest, TheIgnitionBurnsTheLivingWithinItsReachEveryFrame)
{
    CBystander aPeople[4];
    // The first two stand on either side of a reach of 300. The third is about 173 away, measured
    // over all three axes, and the fourth is close but dead.
    const SVector3 aAt[4] = {{0, 0, 299}, {0, 0, 301}, {100, 100, 100}, {10, 0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        aPeople[i].m_vAt = aAt[i];
        aPeople[i].m_nId = i;
        g_apCharacters.push_back(&aPeople[i]);
    }
    aPeople[3].m_bAlive = false;
    StartMolotovIgnition({0, 0, 0}, 9);
    m_rPools.Update();
    m_rPools.Update();
    // The same two appear once per update, in list order: being ignited does not take a character
    // out of the next frame's search.
    EXPECT_EQ(g_aIgnited, (std::vector<int32_t>{0, 2, 0, 2}));
}

TEST_F(MolotovFxTest, TheFireLoopFollowsAPointOutsideThePools)
{
    SpawnMolotovFire({100, 0, 0});
    SpawnMolotovFire({900, 0, 0});
    std::vector<int32_t> aSlots;
    // The slots are collected before any record has ended, so their order is still that of the two
    // spawns and index k below belongs to fire k.
    for (int32_t i = 0; i < m_rPools.GetLiveCount(e_FxPool_Timed); ++i)
        if (m_rPools.GetTimedEffect(i)->m_pfnUpdate == &UpdateMolotovFireSound)
            aSlots.push_back(m_rPools.GetTimedEffect(i)->m_aEffectData.As<SMolotovSoundData>().m_nLoopSlot);
    ASSERT_EQ(aSlots.size(), 2u);
    // Flames end from 5.5 s on and later records move down over them; each
    // loop keeps its own fire's point, fading out over the last 2 s.
    for (int i = 0; i < 300; ++i)
        m_rPools.Update();
    for (size_t k = 0; k < 2; ++k)
    {
        const SLoopSound& s = m_Loops.GetSlot(aSlots[k]);
        ASSERT_EQ(s.m_nKey, kFxSoundMolotovFireLoop);
        const float* p = s.m_pPosition;
        const auto* pPools = reinterpret_cast<const uint8_t*>(&m_rPools);
        // A record that ends is overwritten by the pool's last one, so a pointer into the pools
        // could come to show another effect's position. The address is compared with the whole
        // pools object.
        EXPECT_FALSE(reinterpret_cast<const uint8_t*>(p) >= pPools &&
                     reinterpret_cast<const uint8_t*>(p) < pPools + sizeof(CFxParticlePools));
        EXPECT_FLOAT_EQ(p[0], k == 0 ? 100.0f : 900.0f);
        // After 300 updates, 6 of the loop's 7 s are gone. One second of the two-second fade is
        // left, giving 1 / 2 = 0.5; the tolerance covers two frames of 0.01.
        EXPECT_NEAR(s.m_fVolume, 0.5f, 0.02f);
    }
    // After 7 s both loops are given back.
    for (int i = 0; i < 60; ++i)
        m_rPools.Update();
    EXPECT_NE(m_Loops.GetSlot(aSlots[0]).m_nKey, kFxSoundMolotovFireLoop);
    EXPECT_NE(m_Loops.GetSlot(aSlots[1]).m_nKey, kFxSoundMolotovFireLoop);
}

TEST_F(MolotovFxTest, AFlightLandsWhereItMeetsTheGroundOrEndsAfterTwoSeconds)
{
    CFX_Molotov Molotov;
    Molotov.Throw(4, 12, {0, 100, 0}, {300, 0, 0}, 1.0f);
    ASSERT_EQ(Molotov.GetFlyingCount(), 1);
    // Nothing met: gone after 2 s with no impact.
    for (int i = 0; i < 101; ++i)
        Molotov.Update();
    EXPECT_EQ(Molotov.GetFlyingCount(), 0);
    EXPECT_TRUE(g_aImpacts.empty());
    // Met at a quarter of the frame's segment: the impact there.
    Molotov.Throw(4, 12, {0, 100, 0}, {300, 0, 0}, 1.0f);
    g_fFxTimeStep = 0.05f; // two steps of 0.02, 0.01 left over
    g_fGroundAt = 0.25f;
    Molotov.Update();
    ASSERT_EQ(g_aImpacts.size(), 1u);
    EXPECT_EQ(g_aImpacts[0].m_nThrower, 4);
    EXPECT_EQ(g_aImpacts[0].m_nItem, 12);
    // Two steps: x 6 then 12, y 100 - 0.4 then - 0.8 more.
    EXPECT_NEAR(g_aImpacts[0].m_vAt.x, 0.25f * 12.0f, 1e-4f);
    // Speed changes before position: each 0.02 s step adds 20 to the falling speed, so the drops
    // are 20 x 0.02 = 0.4 and 40 x 0.02 = 0.8.
    EXPECT_NEAR(g_aImpacts[0].m_vAt.y, 100.0f - 0.25f * 1.2f, 1e-4f);
    EXPECT_EQ(Molotov.GetFlyingCount(), 0);
}

TEST_F(MolotovFxTest, ABombsArcRunsOnePointThreeTimesFaster)
{
    CFX_Molotov Molotov;
    Molotov.Throw(1, 12, {0, 0, 0}, {100, 0, 0}, 1.0f);
    Molotov.Throw(1, 12, {0, 0, 0}, {100, 0, 0}, 1.3f);
    g_fFxTimeStep = 0.02f;
    for (int i = 0; i < 101; ++i) // 2.02 s
    {
        if (i == 100)
        {
            // 2 s of frames: 1.3 x 2 s of steps, less than one step pending.
            EXPECT_NEAR(Molotov.GetFlight(0).m_vPosition.x, 100.0f * 99 * 0.02f, 3.0f);
            // The two-second limit counts frame time, not scaled time. Otherwise the faster flight
            // would stop after 2 / 1.3 = 1.54 s near x = 200, instead of reaching about 257.
            EXPECT_NEAR(Molotov.GetFlight(1).m_vPosition.x, 1.3f * Molotov.GetFlight(0).m_vPosition.x, 3.0f);
        }
        Molotov.Update();
    }
}

TEST_F(MolotovFxTest, AnEleventhThrowReplacesTheFirstFlight)
{
    CFX_Molotov Molotov;
    // The thrower number doubles as a mark: throws 0 to 9 fill the ten slots in order, and number
    // 10 finds none free and takes slot 0.
    for (int i = 0; i < 11; ++i)
        Molotov.Throw(i, 12, {float(i), 0, 0}, {0, 0, 0}, 1.0f);
    EXPECT_EQ(Molotov.GetFlyingCount(), 10);
    EXPECT_EQ(Molotov.GetFlight(0).m_nThrower, 10);
    EXPECT_EQ(Molotov.GetFlight(9).m_nThrower, 9);
}

TEST_F(MolotovFxTest, TheSaveRecordRoundTripsAndRefusesWhatNoThrowMakes)
{
    CFX_Molotov Molotov;
    Molotov.Throw(5, 2, {1, 2, 3}, {4, 5, 6}, 1.3f);
    Molotov.Update();
    uint8_t aRecord[kFxMolotovSaveSize];
    ASSERT_EQ(Molotov.Save(aRecord, sizeof(aRecord)), kFxMolotovSaveSize);
    // The fields of flight 0 in order, little-endian.
    float afFirst[8];
    // A flight takes 44 bytes: position at 0, velocity at 12, pending step time at 24, age at 28,
    // item at 32, thrower at 36 and time scale at 40.
    std::memcpy(afFirst, aRecord, sizeof(afFirst));
    EXPECT_FLOAT_EQ(afFirst[0], Molotov.GetFlight(0).m_vPosition.x);
    EXPECT_FLOAT_EQ(afFirst[7], Molotov.GetFlight(0).m_fAge);
    int32_t anIds[2];
    std::memcpy(anIds, aRecord + 32, 8);
    EXPECT_EQ(anIds[0], 2);
    EXPECT_EQ(anIds[1], 5);

    CFX_Molotov Restored;
    ASSERT_TRUE(Restored.ReadSave(aRecord, sizeof(aRecord)));
    EXPECT_EQ(Restored.GetFlyingCount(), 1);
    EXPECT_FLOAT_EQ(Restored.GetFlight(0).m_vVelocity.y, Molotov.GetFlight(0).m_vVelocity.y);
    EXPECT_FLOAT_EQ(Restored.GetFlight(0).m_fTimeScale, 1.3f);
    // The spin has no place in the record, so reading chooses a new one and only its range can be
    // checked.
    EXPECT_GE(Restored.GetFlight(0).m_fSpin, 3.0f);
    EXPECT_LE(Restored.GetFlight(0).m_fSpin, 10.0f);

    // A flying slot whose numbers no throw makes would never finish its
    // steps or would fly through nothing: the record is refused whole.
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* m_szName;
        int32_t m_nOffset;
        float m_fValue;
    } kBad[] = {{"position not finite", 0, kNan},        {"velocity infinite", 16, INFINITY},
                {"step time huge", 24, 1e30f},           {"step time negative", 24, -1.0f},
                {"age not finite", 28, kNan},            {"time scale huge", 40, 1e9f},
                {"flight 9's time scale", 9 * 44 + 40, 1e9f}};
    for (const auto& b : kBad)
    {
        SCOPED_TRACE(b.m_szName);
        uint8_t aBad[kFxMolotovSaveSize];
        std::memcpy(aBad, aRecord, sizeof(aBad));
        // Only flight 0 was thrown, so slot 9 is free and its numbers would be ignored. An age of
        // 0.5 makes it a flying slot whose time scale has to be checked.
        if (b.m_nOffset >= 44)
        {
            const float fAge = 0.5f;
            std::memcpy(aBad + 9 * 44 + 28, &fAge, 4);
        }
        std::memcpy(aBad + b.m_nOffset, &b.m_fValue, 4);
        CFX_Molotov Target;
        // The target already holds a flight, so a refusal that had copied part of the record first
        // would show in the thrower or the count.
        Target.Throw(7, 1, {9, 9, 9}, {0, 0, 0}, 1.0f);
        EXPECT_FALSE(Target.ReadSave(aBad, sizeof(aBad)));
        EXPECT_EQ(Target.GetFlight(0).m_nThrower, 7);
        EXPECT_EQ(Target.GetFlyingCount(), 1);
    }
    CFX_Molotov Short;
    EXPECT_FALSE(Short.ReadSave(aRecord, kFxMolotovSaveSize - 1));
    // A free slot's other numbers are not read.
    uint8_t aFree[kFxMolotovSaveSize];
    std::memcpy(aFree, aRecord, sizeof(aFree));
    const float fFree = -1.0f;
    // A negative age marks a slot as free. With it, the NaN step time that was refused for a
    // flying slot no longer matters.
    std::memcpy(aFree + 28, &fFree, 4);
    std::memcpy(aFree + 24, &kNan, 4);
    EXPECT_TRUE(Short.ReadSave(aFree, sizeof(aFree)));
    EXPECT_EQ(Short.GetFlyingCount(), 0);
}
} // namespace
