// Target choice of 200 NPCs in one frame: each weighs two players and two
// remembered attackers (sight with its segment test, hearing, threat) in the
// NPC sandbox's world. The goal is a quarter of a 60 Hz frame (4.17 ms).
#include <benchmark/benchmark.h>

#include "npc_sandbox.h"

namespace
{
void BM_NpcTargetChoice200(benchmark::State& p_rState)
{
    NpcSandbox::CTargetChoiceBench oBench(200);
    int64_t nChosen = 0;
    for (auto _ : p_rState)
        nChosen += oBench.Frame();
    benchmark::DoNotOptimize(nChosen);
    p_rState.counters["targets/frame"] =
        benchmark::Counter(static_cast<double>(nChosen) / static_cast<double>(p_rState.iterations()));
}
BENCHMARK(BM_NpcTargetChoice200)->Unit(benchmark::kMicrosecond);
} // namespace
