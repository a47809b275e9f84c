// One frame of walker zombies chasing two players in the NPC sandbox's world:
// their states, approach points, paths, swings and crowd sounds (goal: 100
// walkers within half of a 60 Hz frame, 8.33 ms).
#include <benchmark/benchmark.h>

#include "npc_walkers.h"

namespace
{
void BM_WalkerFrame(benchmark::State& p_rState)
{
    NpcSandbox::CWalkerBench oBench(static_cast<int32_t>(p_rState.range(0)));
    for (int i = 0; i < 30; ++i) // the first reactions
        oBench.Frame();
    for (auto _ : p_rState)
        oBench.Frame();
    p_rState.counters["with_target"] = benchmark::Counter(static_cast<double>(oBench.WithTarget()));
}
BENCHMARK(BM_WalkerFrame)->Arg(100)->Unit(benchmark::kMicrosecond);
} // namespace
