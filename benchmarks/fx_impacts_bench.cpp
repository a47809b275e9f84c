// 100 impacts in one frame: at each a spark burst (every fourth also blood
// streaks), a smoke ball and a decal, then the frame's pass over the particle pools and
// the decal store (items counted by a sink instead of a draw list).
#include <benchmark/benchmark.h>

#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "fx/world_fx.h"

namespace
{
constexpr int kImpacts = 100;

void CountItem(const SFxDrawItem&, void* p_pUser)
{
    ++*static_cast<int64_t*>(p_pUser);
}

void BM_FxHundredImpacts(benchmark::State& p_State)
{
    int64_t nItems = 0;
    SetFxDrawSink(&CountItem, &nItems);
    CFxParticlePools& rPools = GetFxParticlePools();
    rPools.MakeCurrent();
    rPools.Clear();
    FillFxAngleTables();
    CFX_Decal Store;
    g_fFxTimeStep = 1.0f / 60.0f;
    int nFrame = 0;
    for (auto _ : p_State)
    {
        for (int i = 0; i < kImpacts; ++i)
        {
            const SVector3 P = {float(i % 10) * 50.0f, 0.0f, float(i / 10) * 50.0f + float(nFrame % 7)};
            SpawnSparkBurst(P, {0, 1, 0});
            if (i % 4 == 0)
                SpawnImpactParticles(P, 1.0f);
            SpawnSmokeBall(P, {0, 300, 0}, 0.3f, 0.5f);
            Store.Add(P, {0.1f, 1.0f, 0.2f}, 0.3f, 65536, 20, true, false, true, 10, 1, 5);
        }
        rPools.Update();
        Store.Update();
        ++nFrame;
    }
    g_fFxTimeStep = 0.0f;
    rPools.Clear();
    SetFxDrawSink(nullptr, nullptr);
    p_State.SetItemsProcessed(p_State.iterations() * kImpacts);
    p_State.counters["items/frame"] = p_State.iterations() > 0 ? double(nItems) / double(p_State.iterations()) : 0;
}
BENCHMARK(BM_FxHundredImpacts);
} // namespace
