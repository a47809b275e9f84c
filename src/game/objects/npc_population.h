// What the level's NPC populations (spawners on polylines, spawn volumes,
// waves, tainted meals) ask of the characters' layer, and the table of the
// NPCs they produced. The objects hold their NPCs as game instances; the
// characters' layer installs the operations at start-up (the tests put
// fakes in their place). Without an operation nothing is taken or moved.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/vector3.h"

class CInstance_Game;

// What became of an NPC a population holds.
enum class ENpcFate : int32_t
{
    e_InPlay = 0, // alive in the world
    e_Killed,     // dying or dead
    e_Left        // out of play without being killed (sent back to the pool)
};

struct SNpcPopulationHooks
{
    // A pooled NPC of the kind (variant -1 any), off the screen only when asked.
    std::function<CInstance_Game*(int32_t, int32_t, bool)> m_fnTake;
    // Appears at the point facing the horizontal direction, with the related
    // instance (a spawn volume) or none.
    std::function<void(CInstance_Game&, const SVector3&, const SVector3&, CInstance_Game*)> m_fnAppear;
    // Placed at the point, then appears on the path (its points copied into
    // the NPC's path buffer) and walks it.
    std::function<void(CInstance_Game&, const SVector3&, const std::vector<SVector3>&)> m_fnAppearOnPath;
    // Takes the character as its target and goes idle.
    std::function<void(CInstance_Game&, CInstance_Game*)> m_fnSetTarget;
    // A walker's armour parts (A, B).
    std::function<void(CInstance_Game&, bool, bool)> m_fnSetArmour;
    std::function<ENpcFate(CInstance_Game&)> m_fnFate;
    // Sent back to the pool when 2000 units or more from every player.
    std::function<void(CInstance_Game&)> m_fnRecycleIfFar;
    // A tuning variable by name.
    std::function<float(const char*)> m_fnTuning;
    // The level session's time and hold flag.
    std::function<float()> m_fnSessionTime;
    std::function<bool()> m_fnLevelHeld;
    // The main game's mission id.
    std::function<int32_t()> m_fnMissionId;
    // Whether a sphere is in the first player's view.
    std::function<bool(const SVector3&, float)> m_fnSphereInView;
    // Tells a walker that a wave or an arena sent to run (message 88).
    std::function<void(CInstance_Game&)> m_fnWalkerAlert;
    // Runs a level-script gameplay command with one text or number argument.
    std::function<void(int32_t, const char*, int32_t)> m_fnGameplayCommand;
};
SNpcPopulationHooks& GetNpcPopulationHooks();

// The script's NPC types by kind: -1 for a type outside the table.
int32_t GetNpcKindOfType(int32_t p_nType);

// The spawned NPCs, 50 per kind from 6 to 33.
constexpr int32_t kSpawnedKindFirst = 6;
constexpr int32_t kSpawnedKindRows = 28;
constexpr int32_t kSpawnedPerKind = 50;
void RecordSpawnedNpc(CInstance_Game& p_rNpc);
void ResetSpawnedNpcTable();
// The kind's row, or every row for -1; a kind outside the table counts 0.
int32_t CountLivingSpawnedNpcs(int32_t p_nKind);
int32_t CountDeadSpawnedNpcs(int32_t p_nKind);
// A pooled NPC of the type appears at the point facing the direction and
// is recorded; null when the type has no kind or none is free.
CInstance_Game* SpawnNpcOfTypeAt(const SVector3& p_rPoint, const SVector3& p_rDirection, int32_t p_nType);
// The same at an instance's position, facing its forward axis.
CInstance_Game* SpawnNpcOfTypeAtInstance(int32_t p_nInstance, int32_t p_nType);
// The same forms by kind (-1 none).
CInstance_Game* SpawnNpcOfKindAt(const SVector3& p_rPoint, const SVector3& p_rDirection, int32_t p_nKind);
CInstance_Game* SpawnNpcOfKindAtInstance(int32_t p_nInstance, int32_t p_nKind);

// Shared helpers of the population objects.
bool NpcPopulationIsHost();
float NpcPopulationSessionTime();
float NpcPopulationTuning(const char* p_szName, float p_fDefault);
// A horizontal unit vector at an angle.
SVector3 HeadingDirection(float p_fAngle);
