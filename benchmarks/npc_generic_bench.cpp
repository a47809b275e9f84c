// One frame of generic NPCs round two players in the NPC sandbox's world:
// their state machines, target choice, attack-slot booking and movement.
// The goal is 200 NPCs within a quarter of a 60 Hz frame (4.17 ms) on one
// core; 400 and 800 show how it grows.
#include <benchmark/benchmark.h>

#include "npc_generic.h"

namespace
{
void BM_GenericNpcFrame(benchmark::State& p_rState)
{
    NpcSandbox::CGenericNpcBench oBench(static_cast<int32_t>(p_rState.range(0)));
    for (int i = 0; i < 30; ++i) // the first reactions
        oBench.Frame();
    for (auto _ : p_rState)
        oBench.Frame();
    p_rState.counters["with_target"] = benchmark::Counter(static_cast<double>(oBench.WithTarget()));
}
BENCHMARK(BM_GenericNpcFrame)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMicrosecond);
} // namespace
