// Rhea herd paths: a placed polyline that keeps a herd of rheas (or of
// zombie rheas) alive along it. The level script gives the herd's size
// (message 338); the host fills each empty slot, once its timer has run
// out and the players are 4000 units or more away, with a rhea from the NPC
// pool that appears near the path's current point; a rhea that leaves the
// world empties its slot until its replacement is due. While the quests
// disable the path its herd disperses. The rheas read the path: its current
// point, the next one, and which rhea leads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/objects/instance_game.h"

constexpr int32_t kNandouPathType = 1659;
constexpr int32_t kZombieNandouPathType = 1660;
constexpr uint32_t kNandouPathKind = 51;
constexpr int32_t kNandouHerdSizeMessage = 338;
constexpr int32_t kRheaKind = 20;
constexpr int32_t kZombieRheaKind = 21;

struct SHerdSlot
{
    CInstance_Game* m_pNpc = nullptr;
    float m_fTimer = 0.0f;
};

class CNandouPath;

// What the herd asks of the rheas and of the level; the rhea kind installs
// its part, the tests put fakes in place.
struct SNandouHooks
{
    std::function<SVector3()> m_fnPlayersCentre;
    // The rhea is in a world cell (not parked, not recycled).
    std::function<bool(CInstance_Game&)> m_fnIsInWorld;
    std::function<bool(CInstance_Game&)> m_fnIsDead;
    // The rhea fled from the players.
    std::function<bool(CInstance_Game&)> m_fnHasFled;
    // The respawn delay of the rhea's tuning block.
    std::function<float(CInstance_Game&)> m_fnRespawnDelay;
    // The rhea follows the path.
    std::function<void(CInstance_Game&, CNandouPath*)> m_fnSetHerdPath;
    std::function<void(CInstance_Game&, float)> m_fnSendSizeFactor;
};
SNandouHooks& GetNandouHooks();
void ResetNandouHooks();

class CNandouPath : public CInstance_Game
{
  public:
    explicit CNandouPath(bool p_bWithVirtualBase = true);
    ~CNandouPath() override;

    void SetZombieHerd() { m_bZombieHerd = true; }
    void Init() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    int32_t GetSaveSize() override { return static_cast<int32_t>(m_aSlots.size()) * 8 + 4; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CNandouPath"; }

    // Every path of the level, each frame after the world's instances.
    static void UpdateAll();
    static CNandouPath* GetFirst();
    CNandouPath* GetNext() const { return m_pNextPath; }
    // The herd's step (host, while the path is in a world cell).
    void UpdateHerd();
    void Disperse();

    int32_t GetLeaderId() const;
    void GetCurrentPoint(SVector3* p_pOut) const;
    void NextPoint();
    int32_t GetPointCount() const;

    std::vector<SHerdSlot> m_aSlots;
    bool m_bZombieHerd = false;
    int32_t m_nPoint = 0;
    int32_t m_nLeaderSlot = -1;
    float m_fDisperseTimer = 0.0f;

  private:
    CNandouPath* m_pNextPath = nullptr;
};

// Registers the herds' builders (types 1659 and 1660) with the factory.
void RegisterNandouPaths();
