// The player character's frame step on the built sample level: its states,
// movement controller, fall controller and the movement and collision step
// through the engine's collision, walking a circle on the open floor. The
// figure is the thread's CPU time per frame; the goal is 50 microseconds,
// 0.3 % of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "player_sandbox.h"

namespace
{
void BM_PlayerFrameStep(benchmark::State& p_rState)
{
    PlayerSandbox::CSandbox Sandbox;
    if (!Sandbox.IsReady())
    {
        p_rState.SkipWithError("the sample level is not built");
        return;
    }
    Sandbox.Spawn({0, 0, -1000}, {0, 0, 1});
    // Walk a circle: forward and a little to the side, so the facing keeps turning.
    Sandbox.Run(60, 1.0f, 0.5f);
    for (auto _ : p_rState)
    {
        Sandbox.Run(1, 1.0f, 0.5f);
        if (Sandbox.m_aTrace.size() > 4096)
            Sandbox.m_aTrace.clear();
    }
    benchmark::DoNotOptimize(Sandbox.Player().m_vPosition);
}
} // namespace

BENCHMARK(BM_PlayerFrameStep)->Unit(benchmark::kMicrosecond);
