// Keeps the number of living NPCs of one kind from falling too low: when
// the count falls to a threshold the manager waits, then asks spawners near
// the players for a wave of NPCs, one at a time. Only the machine with
// authority runs them; the spawned NPCs reach the other machine through
// the spawners' events.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vector3.h"

// The spawners the managers may ask: how many there are, the spawn point
// and last frame in the world of one, and a spawn request of one NPC of a
// kind. Installed by the spawners' layer; without it no request succeeds.
struct SAutoSpawnSpawners
{
    std::function<int32_t()> m_fnCount;
    std::function<bool(int32_t, SVector3*, int32_t*)> m_fnGet;
    std::function<void(int32_t, int32_t)> m_fnAddSpawnRequest;
};
SAutoSpawnSpawners& GetAutoSpawnSpawners();

class AutoSpawnManager
{
  public:
    explicit AutoSpawnManager(int32_t p_nKind);
    // A check period of 1 s or less becomes 1 s.
    void Setup(int32_t p_nThreshold, int32_t p_nWaveSize, float p_fSpawnInterval, float p_fWaitDelay,
               float p_fCheckPeriod, float p_fMinDistance, float p_fMaxDistance);
    void Update(float p_fFrameTime);

    int32_t m_nKind;
    int32_t m_nThreshold = 0;
    int32_t m_nWaveSize = 0;
    float m_fSpawnInterval = 0.0f;
    float m_fWaitDelay = 0.0f;
    float m_fCheckPeriod = 1.0f;
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    int32_t m_nState = 0; // 0 watching, 1 waiting, 2 spawning
    float m_fTimer = 0.0f;
    int32_t m_nSpawned = 0;
    AutoSpawnManager* m_pNext = nullptr;
};

extern AutoSpawnManager* g_pAutoSpawnManagers;

AutoSpawnManager* FindAutoSpawnManager(int32_t p_nKind);
// Script command 1195: the manager of the kind, found or made, takes the
// ten arguments (threshold 1, wave size 2, wait 3 and interval 4 in
// hundredths of a second, distances 5 and 6, check period 7 in hundredths).
AutoSpawnManager* SetupAutoSpawnFromScript(int32_t p_nKind, const int32_t (&p_anArgs)[10]);
// Once per frame on the host or offline.
void UpdateAutoSpawnManagers(float p_fFrameTime);
void DeleteAutoSpawnManagers();
// Living NPCs of a kind in the world.
int32_t CountLivingNpcsOfKind(int32_t p_nKind);
// Asks one spawner between the two distances from the centre (the first
// player's position without one) for an NPC of the kind; false when no
// candidate spawner has a path to the last living player.
bool SpawnNpcNearPlayers(float p_fMinDistance, float p_fMaxDistance, int32_t p_nKind, const SVector3* p_pCentre);
