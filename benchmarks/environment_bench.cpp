// The environment's per-frame cost: the clock's lighting and fog, the weather
// step, the night fog and the rain's preparation with no rain; and the rain at
// amount 1: the drop and splash vertex builds (run inline, no job pool) and
// their hand-over to the effect renderers (items counted by a sink).
#include <benchmark/benchmark.h>

#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/night_fog.h"
#include "fx/rain_fx.h"
#include "fx/weather.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "platform/game_clock.h"
#include "script/general_vars.h"

namespace
{
// The rain's vertex sets: one count per draw (a tile's drops or the splashes).
void CountDraws(const SFxBatch& p_rBatch, void* p_pUser)
{
    *static_cast<int64_t*>(p_pUser) += p_rBatch.m_nDrawCount;
}

bool StoryLevel()
{
    return true;
}

bool Corners(SVector3* a, SVector3* b)
{
    *a = {-10000.0f, 0.0f, -10000.0f};
    *b = {10000.0f, 0.0f, 10000.0f};
    return true;
}

int32_t FlatGround(const SVector3&, float* h, float* n)
{
    *h = 0.0f;
    *n = 1.0f;
    return 2;
}

struct SEnvironmentScope
{
    Network::CNetworkContext m_Context;
    Network::CScopedContext m_Scope{&m_Context};
    CGameClock m_Clock{0, 0, 4, nullptr};
    CGameClock* m_pSaved = g_pGameClock;
    SEnvironmentScope()
    {
        Network::Start(2);
        g_pGameClock = &m_Clock;
        GetWeatherHooks().m_pfnPlayLoop = [](int32_t, float) -> SSoundVoice* { return nullptr; };
        GetWeatherHooks().m_pfnPlayThunder = [](int32_t, float, float) { return -1.0f; };
        GetRainHooks().m_pfnGetIslandCorners = &Corners;
        GetRainHooks().m_pfnProbeGround = &FlatGround;
        g_fFxTimeStep = 1.0f / 60.0f;
    }
    ~SEnvironmentScope()
    {
        g_pGameClock = m_pSaved;
        g_fFxTimeStep = 0.0f;
        ResetWeatherHooks();
        GetRainHooks() = SRainHooks();
    }
};

void BM_EnvironmentFrame(benchmark::State& p_State)
{
    SEnvironmentScope Scope;
    GetEnvironmentServices().m_pfnIsStoryLevel = &StoryLevel;
    CDayNightClock Clock;
    CFX_Meteo Meteo;
    CFogOverride Fog;
    CFxRain Rain;
    Clock.m_nDay = 4;
    int64_t nItems = 0;
    SetFxBatchSink(&CountDraws, &nItems);
    for (auto _ : p_State)
    {
        Scope.m_Clock.m_dGameTime += 1.0 / 60.0;
        Meteo.StepStateMachine();
        Fog.Update();
        Clock.UpdateLighting();
        Rain.PrepareDraw();
        Rain.SubmitDraw();
        benchmark::DoNotOptimize(g_FogSettings);
    }
    SetFxBatchSink(nullptr, nullptr);
    ResetEnvironmentServices();
}
BENCHMARK(BM_EnvironmentFrame);

void BM_RainAtAmountOne(benchmark::State& p_State)
{
    SEnvironmentScope Scope;
    CFX_Meteo Meteo;
    CFxRain Rain;
    int64_t nItems = 0;
    SetFxBatchSink(&CountDraws, &nItems);
    for (auto _ : p_State)
    {
        Meteo.m_fRain = 1.0f;
        Rain.PrepareDraw();
        Rain.SubmitDraw();
    }
    p_State.counters["draws/frame"] = double(nItems) / double(p_State.iterations());
    SetFxBatchSink(nullptr, nullptr);
}
BENCHMARK(BM_RainAtAmountOne);
} // namespace
