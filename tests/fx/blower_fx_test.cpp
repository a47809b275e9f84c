// The blower's engine sounds and the dust and leaves it blows, which fade at
// once when it stops, or when the blower itself is gone.
#include <gtest/gtest.h>

#include <memory>

#include "fx/blower_fx.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "platform/game_clock.h"
#include "script/gameplay/loop_sound_table.h"
#include "support/fx_item_recorder.h"

namespace
{
// Drives a blower frame by frame against the shared particle pools and a loop sound table of its
// own. Each Frame call updates the blower, then the pools, and advances the clock by the 0.05 s
// step, so tests express durations as frame counts. The pools, the table pointer and the time step
// are global, so SetUp puts them in a known state and TearDown clears the pools, restores the
// pointer and zeroes the step.
class BlowerFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_rPools.MakeCurrent();
        m_rPools.Clear();
        m_pSavedLoops = g_pLoopSoundTable;
        g_pLoopSoundTable = &m_Loops;
        g_fFxTimeStep = 0.05f;
    }
    void TearDown() override
    {
        m_rPools.Clear();
        // m_Loops dies with the fixture, so the global pointer must stop referring to it here.
        g_pLoopSoundTable = m_pSavedLoops;
        g_fFxTimeStep = 0.0f;
    }
    // One frame: the blower, then the pools, the clock moving on.
    void Frame(SBlowerFx& p_rFx, bool p_bBlowing, bool p_bEmpty = false)
    {
        p_rFx.Update({0, 100, 0}, {1, 0, 0}, p_bBlowing, p_bEmpty);
        m_rPools.Update();
        // Advanced last, so a sound started in this frame is stamped with the time before the
        // step.
        m_Clock.m_fGameTime += g_fFxTimeStep;
    }
    // Counts a pool's live records, or with p_bPastFade only those whose age has reached the fade
    // point: half the life for timed effects, 0.7 of it for particles. With a life of 2 s that is
    // 1.0 s and 1.4 s.
    int32_t Count(int32_t p_nPool, bool p_bPastFade)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < m_rPools.GetLiveCount(p_nPool); ++i)
        {
            const float fAge = p_nPool == e_FxPool_Timed ? m_rPools.GetTimedEffect(i)->m_fAge
                                                          : m_rPools.GetParticle(i)->m_fAge;
            const float fLife = p_nPool == e_FxPool_Timed ? m_rPools.GetTimedEffect(i)->m_fLifeTime
                                                           : m_rPools.GetParticle(i)->m_fLifeTime;
            const float fFade = p_nPool == e_FxPool_Timed ? 0.5f : 0.7f;
            // The small tolerance keeps a record set exactly to its fade point from being missed
            // through float rounding.
            n += !p_bPastFade || fAge >= fFade * fLife - 1e-4f ? 1 : 0;
        }
        return n;
    }
    CGameClock m_Clock{0, 0, 4, nullptr};
    CFxParticlePools& m_rPools = GetFxParticlePools();
    CLoopSoundTable m_Loops;
    CLoopSoundTable* m_pSavedLoops = nullptr;
    FxTest::CItemRecorder m_Recorder;
};

TEST_F(BlowerFxTest, IdleThenBlowingThenIdleLoops)
{
    SBlowerFx Fx;
    Frame(Fx, false);
    // An assertion rather than an expectation, because the index is used on the table next and -1
    // means no loop.
    ASSERT_GE(Fx.m_nIdleLoop, 0);
    EXPECT_EQ(m_Loops.GetSlot(Fx.m_nIdleLoop).m_nKey, kFxSoundBlowerIdle);
    EXPECT_NEAR(m_Loops.GetSlot(Fx.m_nIdleLoop).m_fVolume, 0.3f * 0.1f, 1e-5f);
    Frame(Fx, true);
    EXPECT_EQ(Fx.m_nIdleLoop, -1);
    ASSERT_GE(Fx.m_nBlowLoop, 0);
    EXPECT_EQ(m_Loops.GetSlot(Fx.m_nBlowLoop).m_nKey, kFxSoundBlowerBlow);
    EXPECT_NEAR(m_Loops.GetSlot(Fx.m_nBlowLoop).m_fVolume, 0.05f / 0.7f, 1e-5f);
    Frame(Fx, false);
    EXPECT_EQ(Fx.m_nBlowLoop, -1);
    EXPECT_GE(Fx.m_nIdleLoop, 0);
    Fx.StopSounds();
    EXPECT_EQ(m_Loops.CountUsed(), 0);
}

TEST_F(BlowerFxTest, QuickPressesPlayOneStartAndOneStopSound)
{
    SBlowerFx Fx;
    m_Clock.m_fGameTime = 10.0f;
    Frame(Fx, true); // 10.0: start sound
    Frame(Fx, false); // 10.05: stop sound
    Frame(Fx, true); // 10.1: within 0.4 s, no second start sound
    Frame(Fx, false); // 10.15: within 0.3 s, no second stop sound
    EXPECT_FLOAT_EQ(Fx.m_fLastStartSound, 10.0f);
    EXPECT_FLOAT_EQ(Fx.m_fLastStopSound, 10.05f);
    // The clock stands at 10.2 here and eight idle frames bring it to 10.6. The next start and
    // stop then come about 0.6 s after the last ones that sounded, beyond both limits.
    for (int i = 0; i < 8; ++i)
        Frame(Fx, false);
    Frame(Fx, true);
    Frame(Fx, false);
    EXPECT_GT(Fx.m_fLastStartSound, 10.4f);
    EXPECT_GT(Fx.m_fLastStopSound, 10.4f);
}

TEST_F(BlowerFxTest, AnEmptyBlowerHasNoIdleLoopButStillBlows)
{
    SBlowerFx Fx;
    Frame(Fx, false, true);
    EXPECT_EQ(Fx.m_nIdleLoop, -1);
    Frame(Fx, true, true);
    EXPECT_GE(Fx.m_nBlowLoop, 0);
    EXPECT_GT(m_rPools.GetLiveCount(e_FxPool_Timed), 0);
}

TEST_F(BlowerFxTest, BlowingEmitsDustAndLeavesThatFadeAtOnceWhenItStops)
{
    SBlowerFx Fx;
    for (int i = 0; i < 10; ++i) // 0.5 s: one cloud and one leaf at once, then every 0.1 s
        Frame(Fx, true);
    const int32_t nLeaves = m_rPools.GetLiveCount(e_FxPool_Timed);
    // Releases at 0, 0.1, 0.2, 0.3 and 0.4 s make five; the upper bound leaves room for one more.
    EXPECT_GE(nLeaves, 5);
    EXPECT_LE(nLeaves, 6);
    int32_t nClouds = 0;
    // Clouds share this pool with their swirls, so the update function is what tells them apart.
    for (int32_t i = 0; i < m_rPools.GetLiveCount(e_FxPool_Particle); ++i)
        if (m_rPools.GetParticle(i)->m_pfnUpdate == &UpdateBlowerDust)
        {
            ++nClouds;
            EXPECT_EQ(m_rPools.GetParticle(i)->m_aColor[3], 0) << "dust shows only through its blend";
            EXPECT_GT(m_rPools.GetParticle(i)->m_vPosition.x, 40.0f) << "blown along the direction";
        }
    EXPECT_EQ(nClouds, nLeaves);
    EXPECT_GT(m_rPools.GetLiveCount(e_FxPool_Particle), nClouds) << "the clouds' swirls";
    Frame(Fx, false);
    // Equal counts mean that every live leaf is already past its fade point one frame after the
    // stop.
    EXPECT_EQ(Count(e_FxPool_Timed, true), Count(e_FxPool_Timed, false));
    int32_t nFading = 0;
    for (int32_t i = 0; i < m_rPools.GetLiveCount(e_FxPool_Particle); ++i)
    {
        // Count would include the swirls, so the clouds' ages are checked here directly.
        const SFxParticle* p = m_rPools.GetParticle(i);
        if (p->m_pfnUpdate == &UpdateBlowerDust)
            nFading += p->m_fAge >= 0.7f * p->m_fLifeTime - 1e-4f ? 1 : 0;
    }
    EXPECT_EQ(nFading, nClouds);
}

TEST_F(BlowerFxTest, RecordsOfABlowerThatIsGoneFadeAsIfItStopped)
{
    auto pFx = std::make_unique<SBlowerFx>();
    for (int i = 0; i < 4; ++i)
        Frame(*pFx, true);
    // Copied before the blower is destroyed, since the pair must still be answerable once the
    // object is gone.
    const int32_t nSlot = pFx->m_nSlot;
    const uint32_t nGeneration = pFx->m_nGeneration;
    ASSERT_FALSE(IsFxBlowerStopped(nSlot, nGeneration));
    pFx.reset();
    EXPECT_TRUE(IsFxBlowerStopped(nSlot, nGeneration));
    // A new blower in the same slot is not the old one.
    SBlowerFx Next;
    Frame(Next, true);
    // The slot number is reused, so only the generation separates the new blower from records left
    // by the old one.
    EXPECT_EQ(Next.m_nSlot, nSlot);
    EXPECT_TRUE(IsFxBlowerStopped(nSlot, nGeneration));
    EXPECT_FALSE(IsFxBlowerStopped(nSlot, Next.m_nGeneration));
    // Slot numbers outside the table, on either side, count as stopped.
    EXPECT_TRUE(IsFxBlowerStopped(-1, 0));
    EXPECT_TRUE(IsFxBlowerStopped(kFxBlowerSlots, 0));
}
} // namespace
