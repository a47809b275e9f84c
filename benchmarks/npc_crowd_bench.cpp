// 200 NPCs following computed paths round a wall with crowd avoidance, one
// frame each iteration, in the NPC sandbox's movement world. With target
// choice the goal is a quarter of a 60 Hz frame (4.17 ms).
#include <benchmark/benchmark.h>

#include "npc_walk.h"

namespace
{
void BM_NpcCrowdFollow200(benchmark::State& p_rState)
{
    NpcSandbox::CCrowdBench oBench(200);
    for (auto _ : p_rState)
        oBench.Frame();
    p_rState.counters["following"] = benchmark::Counter(static_cast<double>(oBench.Following()));
}
BENCHMARK(BM_NpcCrowdFollow200)->Unit(benchmark::kMicrosecond);
} // namespace
