#pragma once

// What the day/night clock, the weather, the rain, the night fog and the
// lightning ask of the game: the level kind and index, quest states, the
// authority test, the level session's play time and players' centre, and the
// debug-overlay flag. Each entry has a default that reads the game's own
// state (or answers as a level with no such service would); the main game
// fills the ones it owns and tests replace any of them.

#include <cstdint>

#include "platform/vector3.h"

struct SEnvironmentServices
{
    bool (*m_pfnIsStoryLevel)() = nullptr;
    int32_t (*m_pfnLevelIndex)() = nullptr;
    // Quest n of the quest table is done (state 2).
    bool (*m_pfnIsQuestDone)(int32_t p_nQuest) = nullptr;
    bool (*m_pfnIsHostOrOffline)() = nullptr;
    bool (*m_pfnIsBrankelDifficulty)() = nullptr;
    // Play time of the level session in seconds.
    float (*m_pfnPlayTime)() = nullptr;
    void (*m_pfnPlayersCentre)(SVector3* p_pOut) = nullptr;
    // The tower-defence manager's hour offset (0 when there is none).
    float (*m_pfnTowerDefenseHourOffset)() = nullptr;
    bool (*m_pfnIsDebugEnabled)() = nullptr;
};
SEnvironmentServices& GetEnvironmentServices();
// Back to the defaults.
void ResetEnvironmentServices();

bool EnvIsStoryLevel();
int32_t EnvLevelIndex();
bool EnvIsQuestDone(int32_t p_nQuest);
bool EnvIsHostOrOffline();
bool EnvIsBrankelDifficulty();
float EnvPlayTime();
SVector3 EnvPlayersCentre();
float EnvTowerDefenseHourOffset();
bool EnvIsDebugEnabled();
