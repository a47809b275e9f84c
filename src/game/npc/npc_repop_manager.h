// The respawn schedule of the NPC kinds that come back where they first
// stood: each dead NPC waits its delay, then appears again at its spawn
// position once no player is near enough to see it. The schedule is part
// of the level save.
#pragma once

#include <cstdint>
#include <functional>

#include "network/saved_object.h"

class CGenericNpc;

constexpr int32_t kRepopCapacity = 512;
constexpr int32_t kRepopSaveSize = 4104;

struct SRepopEntry
{
    int32_t m_nNpcIndex = 0; // low 24 bits of the NPC's instance id
    float m_fDueTime = 0.0f;
};

class CNpcRepopManager : public CSavedObject
{
  public:
    CNpcRepopManager();
    ~CNpcRepopManager() override;

    // A negative delay stands for the NPC's own respawn delay. An NPC
    // already waiting is not scheduled twice; a full schedule reports and
    // leaves the NPC dead.
    void Schedule(CGenericNpc& p_rNpc, float p_fDelay);
    void Update();

    int32_t GetSaveSize() override { return kRepopSaveSize; }
    // Bytes 0-3 reserved, then the entries, the count at offset 4100 (all
    // little-endian); unused bytes are written as zeros.
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    // A short record, a count outside 0..512, an index outside 24 bits or
    // a due time that is not finite refuses the record whole (counted);
    // the schedule is then left as it was.
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;

    int32_t GetCount() const { return m_nCount; }
    const SRepopEntry& GetEntry(int32_t p_nIndex) const { return m_aEntries[p_nIndex]; }
    static int32_t GetRefusedRecords();

    // The level session's clock, the game mode (radius 3000 on modes 15-17,
    // else 5000) and the NPC of an index (null when the index names no
    // generic NPC); the defaults read the session, the main game and the world.
    std::function<float()> m_fnNow;
    std::function<int32_t()> m_fnGameMode;
    std::function<CGenericNpc*(int32_t)> m_fnFindNpc;

  private:
    void RemoveAt(int32_t p_nIndex);

    SRepopEntry m_aEntries[kRepopCapacity];
    int32_t m_nCount = 0;
};

extern CNpcRepopManager* g_pNpcRepopManager;
