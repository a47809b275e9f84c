#include "app/run_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "app/game_settings.h"
#include "app/main_game.h"
#include "platform/game_clock.h"
#include "platform/log.h"

namespace
{
bool g_bLogTimeSteps = false;
bool g_bQuitLogged = false;
int32_t g_nRunLevel = -1;
int32_t g_nRunLevelCycles = 0;
int32_t g_nRunLevelRequests = 0;

void RequestRunLevel(MainGame& p_rGame)
{
    ++g_nRunLevelRequests;
    LogPrint("Level change %d of %d requested: level %d\n", g_nRunLevelRequests, g_nRunLevelCycles, g_nRunLevel);
    p_rGame.RequestLevelChange(0.0f, g_nRunLevel, 0, MainGame::e_FrameMode_Gameplay, 0, -1, 0, 1);
}

// A number from the environment; false when unset or not a number.
bool EnvFloat(const char* p_szName, float& p_rValue)
{
    const char* szValue = std::getenv(p_szName);
    if (szValue == nullptr || *szValue == '\0')
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const float fValue = std::strtof(szValue, &pEnd);
    if (errno != 0 || *pEnd != '\0')
        return false;
    p_rValue = fValue;
    return true;
}
} // namespace

void ApplyRunOptions(MainGame& p_rGame)
{
    float fValue = 0.0f;
    if (EnvFloat("QELBRIN_REPLAY_MODE", fValue) && p_rGame.m_pSettings != nullptr)
    {
        p_rGame.m_pSettings->m_nReplayMode = static_cast<int32_t>(fValue);
        LogPrint("Replay mode %d, %d frames a second\n", p_rGame.m_pSettings->m_nReplayMode,
                 p_rGame.m_pSettings->m_nFixedFrameRate);
    }
    g_bLogTimeSteps = EnvFloat("QELBRIN_LOG_TIME_STEPS", fValue) && fValue != 0.0f;
    if (EnvFloat("QELBRIN_LEVEL", fValue) && fValue >= 0.0f)
    {
        g_nRunLevel = static_cast<int32_t>(fValue);
        g_nRunLevelCycles = EnvFloat("QELBRIN_LEVEL_CYCLES", fValue) && fValue >= 1.0f ? static_cast<int32_t>(fValue) : 1;
        RequestRunLevel(p_rGame);
    }
    if (EnvFloat("QELBRIN_QUIT_DELAY", fValue) && fValue >= 0.0f)
    {
        LogPrint("Quit requested in %.3f s\n", fValue);
        p_rGame.RequestQuit(fValue);
    }
}

void LogFrameTimeStep(const MainGame& p_rGame)
{
    const CGameClock* pClock = g_pGameClock;
    if (g_bLogTimeSteps && pClock != nullptr)
        LogPrint("Frame %d time step %.6f total %.6f\n", p_rGame.GetFrameCounter(), pClock->m_fTimeStep,
                 pClock->m_dTotalTime);
    if (p_rGame.GetQuitRequest() != 0 && !g_bQuitLogged)
    {
        g_bQuitLogged = true;
        LogPrint("Quit at frame %d, game clock %.6f s\n", p_rGame.GetFrameCounter(),
                 pClock != nullptr ? pClock->m_dTotalTime : 0.0);
    }
}

void StepRunOptions(MainGame& p_rGame)
{
    if (g_nRunLevel < 0 || p_rGame.IsLevelClosing() || p_rGame.GetQuitRequest() != 0)
        return;
    // Each change is carried out at the end of a frame; the next is asked for
    // once a frame of the loaded level has run.
    if (p_rGame.GetLevelChangeCount() < g_nRunLevelRequests || p_rGame.GetFrameCounter() < 2)
        return;
    if (g_nRunLevelRequests < g_nRunLevelCycles)
        RequestRunLevel(p_rGame);
    else
    {
        g_nRunLevel = -1;
        p_rGame.RequestQuit(0.0f);
    }
}
