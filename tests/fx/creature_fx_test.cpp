// The crab zombie's dust: four grains every 0.1 s for a second, greyer at
// night, thrown up and falling back.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/creature_fx.h"
#include "fx/fx_manager.h"
#include "fx/lava_and_breaks.h"
#include "fx/particle_pools.h"

namespace
{
float g_fNight = 0.0f;

TEST(CrabDustTest, FourGrainsEveryTenthOfASecondGreyerAtNight)
{
    CFxParticlePools& rPools = GetFxParticlePools();
    rPools.MakeCurrent();
    SetFxNightFactorSource([] { return g_fNight; });
    g_fFxTimeStep = 0.05f;
    const struct
    {
        float m_fNight;
        uint8_t m_nGrey;
    } kCases[] = {{0.0f, 128}, {0.5f, 77}, {1.0f, 26}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.m_fNight);
        rPools.Clear();
        g_fNight = c.m_fNight;
        SpawnCrabDustBurst({10, 20, 30});
        rPools.Update(); // the first four at once
        ASSERT_EQ(rPools.GetLiveCount(e_FxPool_Particle), 4);
        for (int32_t i = 0; i < 4; ++i)
        {
            const SFxParticle* p = rPools.GetParticle(i);
            EXPECT_EQ(p->m_aColor[0], c.m_nGrey);
            EXPECT_EQ(p->m_nTextureId, kFxTexCrabDust);
            const float* v = const_cast<SFxParticle*>(p)->m_aEffectData.Floats();
            EXPECT_GT(v[1], 0.0f) << "thrown up";
        }
        for (int i = 0; i < 40; ++i) // the burst's second and its last grains' 0.7 s
            rPools.Update();
        EXPECT_EQ(rPools.GetLiveCount(e_FxPool_Timed), 0);
        EXPECT_EQ(rPools.GetLiveCount(e_FxPool_Particle), 0);
    }
    SpawnCrabDustBurst({NAN, 0, 0});
    EXPECT_EQ(rPools.GetLiveCount(e_FxPool_Timed), 0);
    SetFxNightFactorSource(nullptr);
    g_fFxTimeStep = 0.0f;
    rPools.Clear();
}
} // namespace
