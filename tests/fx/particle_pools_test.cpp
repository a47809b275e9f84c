// The particle pools: capacity, lifetimes, the pass over the pools with
// records added and removed during it.
#include <gtest/gtest.h>

#include <vector>

#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "support/fx_item_recorder.h"

namespace
{
// Checks how pool records are handed out, aged, drawn and removed, by giving them short lifetimes
// and stepping a fixed 0.1 s frame. Record callbacks append numbers to a shared static list, since
// plain function pointers cannot capture the fixture, and the order in that list shows the order
// of the pass. Draw items go to the recorder. A pass compares a record's age with its lifetime
// first, then updates and draws it, and ages it last, which explains most of the counts expected
// here.
class ParticlePoolsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_rPools.MakeCurrent();
        m_rPools.Clear();
        g_fFxTimeStep = 0.1f;
        s_aEvents.clear();
    }
    void TearDown() override
    {
        m_rPools.Clear();
        g_fFxTimeStep = 0.0f;
    }
    CFxParticlePools& m_rPools = GetFxParticlePools();
    FxTest::CItemRecorder m_Recorder;
    static std::vector<int> s_aEvents;
};
std::vector<int> ParticlePoolsTest::s_aEvents;

TEST_F(ParticlePoolsTest, TheThousandAndFirstRecordIsRefusedUntilOneEnds)
{
    for (int i = 0; i < kFxPoolCapacity; ++i)
    {
        SFxParticle* p = m_rPools.AllocParticle();
        ASSERT_NE(p, nullptr);
        // Record 500 sits in the middle of the full pool, so its end has to free a slot there and
        // not just at the tail.
        p->m_fLifeTime = i == 500 ? 0.05f : 10.0f;
        p->m_bNoDefaultDraw = true;
    }
    EXPECT_EQ(m_rPools.AllocParticle(), nullptr);
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Particle), kFxPoolCapacity);
    // Other pools are separate.
    EXPECT_NE(m_rPools.AllocTimedEffect(), nullptr);
    m_rPools.Update(); // age 0 -> 0.1
    m_rPools.Update(); // record 500 ends
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Particle), kFxPoolCapacity - 1);
    EXPECT_NE(m_rPools.AllocParticle(), nullptr);
    // One ended record gives back exactly one slot, so the second request is refused again.
    EXPECT_EQ(m_rPools.AllocParticle(), nullptr);
}

TEST_F(ParticlePoolsTest, LifetimeDecidesTheFramesUpdatedAndDrawn)
{
    static int s_nUpdates, s_nEnds;
    s_nUpdates = s_nEnds = 0;
    struct SCase
    {
        float m_fLife;
        int m_nUpdates; // frames with age 0, dt, 2 dt ... below the lifetime
    } aCases[] = {{0.0f, 0}, {-1.0f, 0}, {0.25f, 3}, {0.31f, 4}};
    for (const SCase& c : aCases)
    {
        m_rPools.Clear();
        m_Recorder.m_aItems.clear();
        s_nUpdates = s_nEnds = 0;
        g_fFxTimeStep = 0.1f;
        SFxParticle* p = m_rPools.AllocParticle();
        p->m_fLifeTime = c.m_fLife;
        p->m_fSize = 1.0f;
        p->m_pfnUpdate = [](SFxParticle*) { ++s_nUpdates; };
        p->m_pfnOnEnd = [](SFxParticle*) { ++s_nEnds; };
        for (int f = 0; f < 10; ++f)
            m_rPools.Update();
        const int nExpected = c.m_nUpdates;
        EXPECT_EQ(s_nUpdates, nExpected) << c.m_fLife;
        EXPECT_EQ(int(m_Recorder.m_aItems.size()), nExpected) << c.m_fLife;
        // The end callback also runs for a record whose lifetime was zero or negative and which
        // was never updated.
        EXPECT_EQ(s_nEnds, 1) << c.m_fLife;
        EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Particle), 0);
    }
}

TEST_F(ParticlePoolsTest, WhilePausedRecordsAreDrawnAndNeverEnd)
{
    // With a step of zero the age stays at 0 and cannot reach even a lifetime of 0.01, while each
    // pass still draws the record.
    g_fFxTimeStep = 0.0f;
    SFxParticle* p = m_rPools.AllocParticle();
    p->m_fLifeTime = 0.01f;
    for (int f = 0; f < 5; ++f)
        m_rPools.Update();
    EXPECT_EQ(m_Recorder.m_aItems.size(), 5u);
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Particle), 1);
}

TEST_F(ParticlePoolsTest, RecordsAddedDuringThePassRunInItWhenTheirPoolIsNotBehind)
{
    // A timed effect adds a particle (later pool: drawn this frame); a surface
    // particle adds a timed effect (earlier pool: next frame).
    SFxTimedEffect* t = m_rPools.AllocTimedEffect();
    // Shorter than one step, so each creator runs in the first pass only and the second pass adds
    // no further records.
    t->m_fLifeTime = 0.05f;
    t->m_pfnUpdate = [](SFxTimedEffect*)
    {
        SFxParticle* p = g_pFxParticlePools->AllocParticle();
        p->m_fLifeTime = 1.0f;
        p->m_fSize = 2.0f;
        s_aEvents.push_back(1);
    };
    SFxSurfaceParticle* s = m_rPools.AllocSurfaceParticle();
    s->m_fLifeTime = 0.05f;
    // Keeps the surface particle out of the recorder, so the single item expected below can only
    // be the new particle.
    s->m_bNoDefaultDraw = true;
    s->m_pfnUpdate = [](SFxSurfaceParticle*)
    {
        SFxTimedEffect* t2 = g_pFxParticlePools->AllocTimedEffect();
        t2->m_fLifeTime = 1.0f;
        t2->m_pfnUpdate = [](SFxTimedEffect*) { s_aEvents.push_back(2); };
    };
    m_rPools.Update();
    EXPECT_EQ(s_aEvents, (std::vector<int>{1}));
    EXPECT_EQ(m_Recorder.m_aItems.size(), 1u); // the new particle, drawn in the same pass
    // The first timed effect has outlived its 0.05 s but is removed only when the next pass checks
    // it, so it still counts beside the new one.
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Timed), 2);
    s_aEvents.clear();
    m_rPools.Update();
    EXPECT_EQ(s_aEvents, (std::vector<int>{2}));
}

TEST_F(ParticlePoolsTest, AnEndingRecordIsReplacedByTheLastAndNoneIsSkipped)
{
    // Five timed records: 1 and 3 end at once; every other one is updated
    // exactly once in the pass, the last one from its new slot.
    for (int i = 0; i < 5; ++i)
    {
        SFxTimedEffect* t = m_rPools.AllocTimedEffect();
        t->m_fLifeTime = (i == 1 || i == 3) ? 0.0f : 1.0f;
        t->m_aEffectData.Words()[0] = i;
        t->m_pfnUpdate = [](SFxTimedEffect* p) { s_aEvents.push_back(p->m_aEffectData.Words()[0]); };
        t->m_pfnOnEnd = [](SFxTimedEffect* p) { s_aEvents.push_back(100 + p->m_aEffectData.Words()[0]); };
    }
    m_rPools.Update();
    // Record 1 ends and 4 moves into slot 1, which is visited again before the pass goes on to 2.
    // Record 3 is by then the last, so nothing replaces it.
    EXPECT_EQ(s_aEvents, (std::vector<int>{0, 101, 4, 2, 103}));
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Timed), 3);
    EXPECT_EQ(m_rPools.GetTimedEffect(1)->m_aEffectData.Words()[0], 4);
}

TEST_F(ParticlePoolsTest, AllocationResetsItsFieldsAndClearCallsNothing)
{
    SFxParticle* p = m_rPools.AllocParticle();
    p->m_nAngle = 77;
    p->m_nBlendMode = 5;
    p->m_bNoDefaultDraw = true;
    p->m_fZFadeDist = 3.0f;
    p->m_pfnOnEnd = [](SFxParticle*) { s_aEvents.push_back(9); };
    SFxSurfaceParticle* s = m_rPools.AllocSurfaceParticle();
    s->m_nAngle = 33;
    s->m_nUVMode = 2;
    s->m_nBlendMode = 4;
    m_rPools.Clear();
    // Clear drops records without their end callbacks; otherwise the 9 would be in the list.
    EXPECT_TRUE(s_aEvents.empty());
    p = m_rPools.AllocParticle();
    EXPECT_EQ(p->m_nAngle, 0);
    EXPECT_EQ(p->m_nBlendMode, 0);
    EXPECT_FALSE(p->m_bNoDefaultDraw);
    EXPECT_EQ(p->m_fZFadeDist, 90.0f);
    EXPECT_EQ(p->m_pfnOnEnd, nullptr);
    s = m_rPools.AllocSurfaceParticle();
    // Whoever allocates a surface particle must set its angle and UV mode, as allocation leaves
    // both as they were; the blend mode is reset.
    EXPECT_EQ(s->m_nAngle, 33); // kept from the slot's previous use
    EXPECT_EQ(s->m_nUVMode, 2);
    EXPECT_EQ(s->m_nBlendMode, 0);
}
} // namespace
