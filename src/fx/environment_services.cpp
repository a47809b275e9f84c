/*
 * Answers the environment code's questions about the running game through one table of optional
 * function pointers. Each Env function calls its entry when that is set and otherwise falls back
 * to a fixed answer, the network state or the level session. The table is a single object shared
 * by all callers and is read again on each call, so an entry filled through the reference counts
 * from the next question on.
 */
#include "fx/environment_services.h"

#include "network/object_manager.h"
#include "script/gameplay/level_session.h"

namespace
{
SEnvironmentServices s_Services;
} // namespace

SEnvironmentServices& GetEnvironmentServices()
{
    return s_Services;
}

void ResetEnvironmentServices()
{
    // Drops the entries the game filled as well as those a test replaced; they must be set again
    // afterwards.
    s_Services = SEnvironmentServices();
}

bool EnvIsStoryLevel()
{
    return s_Services.m_pfnIsStoryLevel != nullptr && s_Services.m_pfnIsStoryLevel();
}

int32_t EnvLevelIndex()
{
    return s_Services.m_pfnLevelIndex != nullptr ? s_Services.m_pfnLevelIndex() : 0;
}

bool EnvIsQuestDone(int32_t p_nQuest)
{
    return s_Services.m_pfnIsQuestDone != nullptr && s_Services.m_pfnIsQuestDone(p_nQuest);
}

bool EnvIsHostOrOffline()
{
    return s_Services.m_pfnIsHostOrOffline != nullptr ? s_Services.m_pfnIsHostOrOffline()
                                                        : Network::IsHostOrOffline();
}

bool EnvIsBrankelDifficulty()
{
    if (s_Services.m_pfnIsBrankelDifficulty != nullptr)
        return s_Services.m_pfnIsBrankelDifficulty();
    return g_pLevelSession != nullptr && g_pLevelSession->IsBrankelDifficulty();
}

float EnvPlayTime()
{
    if (s_Services.m_pfnPlayTime != nullptr)
        return s_Services.m_pfnPlayTime();
    return g_pLevelSession != nullptr ? g_pLevelSession->GetTime() : 0.0f;
}

SVector3 EnvPlayersCentre()
{
    // With neither an entry nor a session the centre stays at the origin.
    SVector3 v = {0.0f, 0.0f, 0.0f};
    if (s_Services.m_pfnPlayersCentre != nullptr)
        s_Services.m_pfnPlayersCentre(&v);
    else if (g_pLevelSession != nullptr)
        v = g_pLevelSession->GetPlayersCentre();
    return v;
}

float EnvTowerDefenseHourOffset()
{
    return s_Services.m_pfnTowerDefenseHourOffset != nullptr ? s_Services.m_pfnTowerDefenseHourOffset() : 0.0f;
}

bool EnvIsDebugEnabled()
{
    return s_Services.m_pfnIsDebugEnabled != nullptr && s_Services.m_pfnIsDebugEnabled();
}
