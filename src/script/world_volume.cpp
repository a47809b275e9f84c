/*
 * Records which entities occupy trigger volumes and press triggers, using linked lists whose
 * entries come from one shared fixed pool. Enter and press messages add an entry, "in" messages
 * refresh it, and leave or release messages only mark it. EndUpdate must follow the messages of
 * each update: it removes the marked entries, lowers the count and clears the flags that last one
 * update. Flags on the trigger sum up what happened, while entry flags tell it per entity.
 */
#include "script/world_volume.h"

#include "script/script_report.h"

namespace ZunScript {

// Rebuilds the free list so that entry 0 is handed out first. The list heads held by volumes and
// collisions are not touched, so their owners must reset them too; an old head would point at a
// free entry.
void CScriptEntryPool::Reset() {
    m_nFree = k_nNoEntry;
    for (int32_t i = k_nEntryPoolSize - 1; i >= 0; --i) {
        m_aEntries[i] = {m_nFree, 0xFFFFFFFF, 0xFFFFFFFF};
        m_nFree = i;
    }
    m_nFreeCount = k_nEntryPoolSize;
    m_nOverflow = 0;
}

bool CScriptEntryPool::Push(int32_t& p_rHead, uint32_t p_nEntity, uint32_t p_nFlags, const char* p_pszOwner) {
    // A full pool leaves the caller's list as it was and counts the refusal; callers raise their
    // own count only on true.
    if (m_nFree == k_nNoEntry) {
        ++m_nOverflow;
        Report("%s: plus d'element libre (%u), entite %u refusee", p_pszOwner, k_nEntryPoolSize, p_nEntity);
        return false;
    }
    const int32_t n = m_nFree;
    m_nFree = m_aEntries[n].m_nNext;
    --m_nFreeCount;
    // Only the low 24 bits of the entity are stored: 0x01000005 becomes 5. Nothing looks for
    // duplicates, so a second push of the same entity adds a second entry, and Find meets the
    // newer one first.
    m_aEntries[n] = {p_rHead, p_nEntity & 0xFFFFFF, p_nFlags};
    p_rHead = n;
    return true;
}

SScriptEntry* CScriptEntryPool::Find(int32_t p_nHead, uint32_t p_nEntity) {
    // Masked as in Push, so that an id with high bits set still matches its entry.
    p_nEntity &= 0xFFFFFF;
    for (int32_t n = p_nHead; n != k_nNoEntry; n = m_aEntries[n].m_nNext) {
        if (m_aEntries[n].m_nEntity == p_nEntity) return &m_aEntries[n];
    }
    return nullptr;
}

const SScriptEntry* CScriptEntryPool::Find(int32_t p_nHead, uint32_t p_nEntity) const {
    // Casting away const is sound because the other overload changes nothing; it only returns a
    // writable pointer, which becomes const again here.
    return const_cast<CScriptEntryPool*>(this)->Find(p_nHead, p_nEntity);
}

uint32_t CScriptEntryPool::RemoveByMask(int32_t& p_rHead, uint32_t p_nMask) {
    uint32_t nRemoved = 0;
    // Points at the index that leads to the current entry, either the head or the previous entry's
    // m_nNext, so removing the first entry needs no special case. In 4, 7, 2, removing 7 writes 2
    // into entry 4's link. The pointer advances only past entries that stay.
    int32_t* pLink = &p_rHead;
    while (*pLink != k_nNoEntry) {
        const int32_t n = *pLink;
        if (m_aEntries[n].m_nFlags & p_nMask) {
            *pLink = m_aEntries[n].m_nNext;
            // The freed entry gets an entity value that no masked 24-bit id can equal.
            m_aEntries[n] = {m_nFree, 0xFFFFFFFF, 0xFFFFFFFF};
            m_nFree = n;
            ++m_nFreeCount;
            ++nRemoved;
        } else {
            pLink = &m_aEntries[n].m_nNext;
        }
    }
    return nRemoved;
}

void CScriptEntryPool::ClearFlags(int32_t p_nHead, uint32_t p_nMask) {
    for (int32_t n = p_nHead; n != k_nNoEntry; n = m_aEntries[n].m_nNext) m_aEntries[n].m_nFlags &= ~p_nMask;
}

// The full mask takes out entries with at least one flag set. Those pushed by the volumes and
// collisions qualify, since their In bit survives EndUpdate.
void CScriptEntryPool::FreeList(int32_t& p_rHead) { RemoveByMask(p_rHead, 0xFFFFFFFF); }

// --- world_volume ---

void world_volume::MessageEnter(CScriptEntryPool& p_rPool, uint32_t p_nUpdate, uint32_t p_nEntity) {
    // Tested before the count rises, so it means that no entry was listed. An entity that left
    // earlier in the same update still counts, because its entry stays until EndUpdate.
    if (m_nCount == 0) m_nFlags |= e_Volume_FirstEntered;
    m_nFlags |= e_Volume_Entered | e_Volume_HadInside;
    // If the pool is full, the volume flags and stamp still change but the count does not, so it
    // keeps matching the entries in the list.
    if (p_rPool.Push(m_nEntryHead, p_nEntity, e_VolEntry_Entered | e_VolEntry_In, "world_volume::MessageEnter")) {
        ++m_nCount;
    }
    m_nStamp = p_nUpdate;
}

void world_volume::MessageIn(CScriptEntryPool& p_rPool, uint32_t p_nUpdate, uint32_t p_nEntity) {
    m_nFlags |= e_Volume_HadInside;
    m_nStamp = p_nUpdate;
    if (SScriptEntry* p = p_rPool.Find(m_nEntryHead, p_nEntity)) {
        p->m_nFlags |= e_VolEntry_In;
    } else {
        Report("world_volume::MessageIn sans Enter prealable\n");
    }
}

void world_volume::MessageLeave(CScriptEntryPool& p_rPool, uint32_t p_nEntity) {
    m_nFlags |= e_Volume_Left;
    if (SScriptEntry* p = p_rPool.Find(m_nEntryHead, p_nEntity)) {
        // Marks the entry instead of removing it, so an entity that enters and leaves within one
        // update is still listed until EndUpdate.
        p->m_nFlags |= e_VolEntry_Left;
    } else {
        Report("world_volume::MessageLeave sans Enter prealable\n");
    }
}

void world_volume::MessagePersoEnter(CScriptEntryPool& p_rPool, uint32_t p_nUpdate, uint32_t p_nEntity) {
    if (m_nCount == 0) m_nFlags |= e_Volume_FirstEntered;
    // PersoEntered lasts until EndUpdate, while PersoInside holds until MessagePersoLeave.
    m_nFlags |= e_Volume_Entered | e_Volume_HadInside | e_Volume_PersoEntered | e_Volume_PersoInside;
    if (p_rPool.Push(m_nEntryHead, p_nEntity, e_VolEntry_Entered | e_VolEntry_In | e_VolEntry_Perso,
                     "world_volume::MessagePersoEnter")) {
        ++m_nCount;
    }
    m_nStamp = p_nUpdate;
}

// Works on the volume's flags and stamp alone, so unlike MessageIn it needs no entry and reports
// nothing when there is none.
void world_volume::MessagePersoIn(uint32_t p_nUpdate) {
    m_nFlags |= e_Volume_HadInside | e_Volume_PersoInside;
    m_nStamp = p_nUpdate;
}

void world_volume::MessagePersoLeave(CScriptEntryPool& p_rPool, uint32_t p_nEntity) {
    // PersoInside drops at once, whereas the entry and the count wait for EndUpdate.
    m_nFlags &= ~e_Volume_PersoInside;
    m_nFlags |= e_Volume_Left | e_Volume_PersoLeft;
    if (SScriptEntry* p = p_rPool.Find(m_nEntryHead, p_nEntity)) {
        p->m_nFlags |= e_VolEntry_Left;
    } else {
        Report("world_volume::MessagePersoLeave sans Enter prealable\n");
    }
}

void world_volume::EndUpdate(CScriptEntryPool& p_rPool) {
    // Bit 0x01 is the entry's Left mark. Removal comes before ClearFlags, which would wipe that
    // mark and leave the entry in the list.
    const uint32_t nRemoved = p_rPool.RemoveByMask(m_nEntryHead, 0x01 | 0x08);
    // Clamped at zero, so the 16-bit count cannot wrap if more entries go than were counted.
    m_nCount = static_cast<uint16_t>(nRemoved > m_nCount ? 0 : m_nCount - nRemoved);
    const uint16_t nClear = e_Volume_Left | e_Volume_Entered | e_Volume_PersoLeft | e_Volume_PersoEntered |
                            e_Volume_FirstEntered;
    m_nFlags &= ~nClear;
    // The volume mask, 0x5B, is applied to entries as well: 0x06 (Entered and In) becomes 0x04,
    // and 0x26 for a Perso entry becomes 0x24. In and Perso therefore last as long as the entry.
    p_rPool.ClearFlags(m_nEntryHead, nClear);
}

// --- world_collision ---

void world_collision::MessagePress(CScriptEntryPool& p_rPool, uint32_t p_nEntity) {
    // Same rule as for volumes: the press is a first one only while no entry is listed, so the
    // test precedes the push.
    if (m_nCount == 0) m_nFlags |= e_Collision_FirstPressed;
    m_nFlags |= e_Collision_In | e_Collision_Pressed;
    if (p_rPool.Push(m_nEntryHead, p_nEntity, e_ColEntry_In | e_ColEntry_Pressed, "world_collision::MessagePress")) {
        ++m_nCount;
    }
}

void world_collision::MessageIn(CScriptEntryPool& p_rPool, uint32_t p_nEntity) {
    m_nFlags |= e_Collision_In;
    if (SScriptEntry* p = p_rPool.Find(m_nEntryHead, p_nEntity)) {
        p->m_nFlags |= e_ColEntry_In;
    } else {
        Report("world_collision::MessageIn sans Press prealable\n");
    }
}

void world_collision::UnPress(CScriptEntryPool& p_rPool, uint32_t p_nEntity) {
    m_nFlags |= e_Collision_Released;
    if (SScriptEntry* p = p_rPool.Find(m_nEntryHead, p_nEntity)) {
        // The entry is only marked, and stays visible with its Released bit until EndUpdate.
        p->m_nFlags |= e_ColEntry_Released;
    } else {
        Report("world_collision::UnPress sans Press prealable\n");
    }
}

void world_collision::MessagePersoPress(CScriptEntryPool& p_rPool, uint32_t p_nEntity) {
    if (m_nCount == 0) m_nFlags |= e_Collision_FirstPressed;
    m_nFlags |= e_Collision_In | e_Collision_Pressed | e_Collision_PersoOn | e_Collision_PersoPressed;
    // The entry carries the same bits as any other press; what sets Perso apart is kept in the
    // trigger's own flags.
    if (p_rPool.Push(m_nEntryHead, p_nEntity, e_ColEntry_In | e_ColEntry_Pressed,
                     "world_collision::MessagePersoPress")) {
        ++m_nCount;
    }
}

void world_collision::MessagePersoIn() { m_nFlags |= e_Collision_In | e_Collision_PersoOn; }

void world_collision::MessagePersoUnpress(CScriptEntryPool& p_rPool, uint32_t p_nEntity) {
    m_nFlags |= e_Collision_Released | e_Collision_PersoReleased;
    if (SScriptEntry* p = p_rPool.Find(m_nEntryHead, p_nEntity)) {
        p->m_nFlags |= e_ColEntry_Released;
    } else {
        Report("world_collision::MessagePersoUnpress sans Press prealable\n");
    }
}

void world_collision::EndUpdate(CScriptEntryPool& p_rPool) {
    // Here 0x04 means Released, while in a volume entry the same bit means In. A list must
    // therefore be ended by its own class, or the entries still inside would be removed.
    const uint32_t nRemoved = p_rPool.RemoveByMask(m_nEntryHead, 0x04 | 0x40);
    m_nCount = static_cast<uint16_t>(nRemoved > m_nCount ? 0 : m_nCount - nRemoved);
    const uint16_t nClear = e_Collision_Pressed | e_Collision_Released | e_Collision_PersoPressed |
                            e_Collision_PersoReleased | e_Collision_FirstPressed;
    m_nFlags &= ~nClear;
    // The mask is 0x166, so an entry with 0x03 (In and Pressed) becomes 0x01 and remains listed as
    // held.
    p_rPool.ClearFlags(m_nEntryHead, nClear);
}

}  // namespace ZunScript
