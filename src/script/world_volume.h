// Trigger volumes (world_volume) and press triggers (world_collision) of a
// level script, with the pool of entries that lists the entities in them.
#pragma once

#include <cstdint>

namespace ZunScript {

constexpr uint32_t k_nEntryPoolSize = 500;
constexpr int32_t k_nNoEntry = -1;

// Volume flags.
enum : uint16_t {
    e_Volume_Left = 0x01,
    e_Volume_Entered = 0x02,
    e_Volume_HadInside = 0x04,
    e_Volume_PersoLeft = 0x08,
    e_Volume_PersoEntered = 0x10,
    e_Volume_PersoInside = 0x20,
    e_Volume_FirstEntered = 0x40
};
// Volume entry flags.
enum : uint32_t { e_VolEntry_Left = 0x01, e_VolEntry_Entered = 0x02, e_VolEntry_In = 0x04, e_VolEntry_Perso = 0x20 };
// Collision flags.
enum : uint16_t {
    e_Collision_In = 0x01,
    e_Collision_Pressed = 0x02,
    e_Collision_Released = 0x04,
    e_Collision_Flag08 = 0x08,
    e_Collision_PersoOn = 0x10,
    e_Collision_PersoPressed = 0x20,
    e_Collision_PersoReleased = 0x40,
    e_Collision_FirstPressed = 0x100
};
// Collision entry flags.
enum : uint32_t { e_ColEntry_In = 0x01, e_ColEntry_Pressed = 0x02, e_ColEntry_Released = 0x04 };

struct SScriptEntry {
    int32_t m_nNext;
    uint32_t m_nEntity;  // 24-bit
    uint32_t m_nFlags;
};

// Entries shared by every volume and collision list. A full pool refuses.
class CScriptEntryPool {
public:
    CScriptEntryPool() { Reset(); }
    void Reset();
    uint32_t GetFreeCount() const { return m_nFreeCount; }
    uint32_t GetOverflowCount() const { return m_nOverflow; }

    // Puts a new entry at the front of the list; false (reported) when full.
    bool Push(int32_t& p_rHead, uint32_t p_nEntity, uint32_t p_nFlags, const char* p_pszOwner);
    // First entry of the list with that entity, or null.
    SScriptEntry* Find(int32_t p_nHead, uint32_t p_nEntity);
    const SScriptEntry* Find(int32_t p_nHead, uint32_t p_nEntity) const;
    // Takes out every entry whose flags share a bit with the mask.
    uint32_t RemoveByMask(int32_t& p_rHead, uint32_t p_nMask);
    // Clears flag bits of every entry of the list.
    void ClearFlags(int32_t p_nHead, uint32_t p_nMask);
    void FreeList(int32_t& p_rHead);

    SScriptEntry& Get(int32_t p_nIndex) { return m_aEntries[p_nIndex]; }
    const SScriptEntry& Get(int32_t p_nIndex) const { return m_aEntries[p_nIndex]; }

private:
    SScriptEntry m_aEntries[k_nEntryPoolSize];
    int32_t m_nFree = k_nNoEntry;
    uint32_t m_nFreeCount = 0;
    uint32_t m_nOverflow = 0;
};

// Run-time state of one trigger volume.
class world_volume {
public:
    uint16_t m_nCount = 0;
    uint16_t m_nFlags = 0;
    uint32_t m_nStamp = 0;     // update counter at the last enter or in
    uint32_t m_nWakeList = 0;  // word index of the wake list in the image
    int32_t m_nEntryHead = k_nNoEntry;

    void MessageEnter(CScriptEntryPool& p_rPool, uint32_t p_nUpdate, uint32_t p_nEntity);
    void MessageIn(CScriptEntryPool& p_rPool, uint32_t p_nUpdate, uint32_t p_nEntity);
    void MessageLeave(CScriptEntryPool& p_rPool, uint32_t p_nEntity);
    void MessagePersoEnter(CScriptEntryPool& p_rPool, uint32_t p_nUpdate, uint32_t p_nEntity);
    void MessagePersoIn(uint32_t p_nUpdate);
    void MessagePersoLeave(CScriptEntryPool& p_rPool, uint32_t p_nEntity);
    void EndUpdate(CScriptEntryPool& p_rPool);
};

// Run-time state of one press trigger.
class world_collision {
public:
    uint16_t m_nCount = 0;
    uint16_t m_nFlags = 0;
    uint32_t m_nWakeList = 0;
    int32_t m_nEntryHead = k_nNoEntry;

    void MessagePress(CScriptEntryPool& p_rPool, uint32_t p_nEntity);
    void MessageIn(CScriptEntryPool& p_rPool, uint32_t p_nEntity);
    void UnPress(CScriptEntryPool& p_rPool, uint32_t p_nEntity);
    void MessagePersoPress(CScriptEntryPool& p_rPool, uint32_t p_nEntity);
    void MessagePersoIn();
    void MessagePersoUnpress(CScriptEntryPool& p_rPool, uint32_t p_nEntity);
    void EndUpdate(CScriptEntryPool& p_rPool);
};

}  // namespace ZunScript
