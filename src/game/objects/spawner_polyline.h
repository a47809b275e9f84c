// Spawners on polylines: points of the level where NPCs come into play. The
// level script (message 420) and the automatic spawn managers queue
// requests of a number of NPCs of one kind; the spawner serves the first
// request one NPC at a time, at most one every 0.7 s (the first 2 s after
// the restart), sending each along its polyline. A spawner glued to the
// object under it (message 421) follows that object and its NPCs appear
// facing the object's way. Each spawn fires the spawner's event, which
// consumes one unit of the request on every machine.
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"
#include "network/perso_control.h"

constexpr int32_t kSpawnerPolylineType = 1000;
constexpr int32_t kSpawnerRequestCapacity = 20;
constexpr int32_t kSpawnerRequestMessage = 420;
constexpr int32_t kSpawnerFollowMessage = 421;

struct SSpawnRequest
{
    int32_t m_nKind = -1;
    int16_t m_nCount = -1;
};

class CSpawner : public CInstance_Game
{
  public:
    explicit CSpawner(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}
    virtual void AddSpawnRequest(int32_t p_nKind, int32_t p_nCount) = 0;
};

class CSpawnerPolyline : public CSpawner
{
  public:
    // The spawn event: fired by the host with the NPC spawned.
    class SpawnEvent : public Network::CVantorInstanceEvent
    {
      public:
        void OnTrigger() override;
        const char* GetClassName() override { return "SpawnerSpawnEvent"; }
    };

    explicit CSpawnerPolyline(bool p_bWithVirtualBase = true);
    ~CSpawnerPolyline() override;

    void Init() override;
    void Restart() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    const char* GetLevelClassName() const override { return "CSpawnerPolyline"; }

    // Stored in the first entry whose count is below 1; dropped when none is.
    void AddSpawnRequest(int32_t p_nKind, int32_t p_nCount) override;
    // A pooled NPC of the kind sent along the polyline at once (no request
    // consumed, no event); null when none is free.
    CInstance_Game* SpawnNow(int32_t p_nKind, int32_t p_nValue);
    // Glues the spawner to the object under it (message 421).
    bool FollowObjectBelow();
    // The event's handler: one unit of the first request is consumed.
    void ConsumeOneRequest();

    CSpawnerPolyline* GetNext() const { return m_pNextSpawner; }
    int32_t GetLastActiveFrame() const { return m_nLastActiveFrame; }
    static CSpawnerPolyline* GetFirst();
    static int32_t Count();
    static CSpawnerPolyline* GetAt(int32_t p_nIndex);

    SSpawnRequest m_aRequests[kSpawnerRequestCapacity];
    float m_fSpawnTimer = 2.0f;
    bool m_bFollowsObject = false;
    int32_t m_nFollowedInstance = -1;
    int32_t m_nFollowedNode = -1;
    SVector3 m_vLocalPoint = {0, 0, 0};
    SVector3 m_vLocalAhead = {0, 0, 0};
    SpawnEvent m_SpawnEvent;

  private:
    void SendAlongPath(CInstance_Game& p_rNpc);
    CInstance_Polygonal* FollowedInstance() const;

    CSpawnerPolyline* m_pNextSpawner = nullptr;
    int32_t m_nLastActiveFrame = -1000;
};

// Registers the spawner's builder with the level-object factory and the
// spawners' operations with the automatic spawn managers' hook.
void RegisterSpawnerPolylines();
