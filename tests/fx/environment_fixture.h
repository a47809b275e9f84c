// Shared set-up of the environment tests: tuning variables back to their
// defaults with the day's hours set, a game clock of the test's own, the
// environment services and weather hooks reset, the effects' time step 0.
#pragma once

#include <gtest/gtest.h>

#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "fx/weather.h"
#include "platform/game_clock.h"
#include "script/general_vars.h"

inline void SetTuning(int p_nIndex, float p_fValue)
{
    GetGeneralVarTable()[p_nIndex].m_fValue = p_fValue;
}

class CEnvironmentTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetGeneralVars();
        ResetEnvironmentServices();
        ResetWeatherHooks();
        m_pSavedClock = g_pGameClock;
        g_pGameClock = &m_Clock;
        m_Clock.m_dGameTime = 0.0;
        g_fFxTimeStep = 0.0f;
        SetTuning(0, 6.0f);
        SetTuning(1, 20.0f);
        SetTuning(2, 1200.0f);
        SetTuning(3, 8.0f);
        SetTuning(4, 0.0f);
        SetTuning(5, 0.0f);
        GetFxParticlePools().MakeCurrent();
        GetFxParticlePools().Clear();
        // Sounds go nowhere unless a test counts them.
        GetWeatherHooks().m_pfnPlayLoop = [](int32_t, float) -> SSoundVoice* { return nullptr; };
        GetWeatherHooks().m_pfnPlayThunder = [](int32_t, float, float) { return -1.0f; };
        GetWeatherHooks().m_pfnDrawFlash = [](int32_t) {};
    }
    void TearDown() override
    {
        GetFxParticlePools().Clear();
        g_pGameClock = m_pSavedClock;
        g_fFxTimeStep = 0.0f;
        ResetEnvironmentServices();
        ResetWeatherHooks();
        ResetGeneralVars();
    }

    CGameClock m_Clock{0, 0, 4, nullptr};
    CGameClock* m_pSavedClock = nullptr;
};
