// Game objects that run their update every frame even outside the world's
// active list (replicas of non-player characters on a client, turrets).
// The main game's instance update runs each of them once per frame unless
// the world already did.
#pragma once

#include <cstdint>

class CInstance_Game;

class CForcedUpdateList
{
  public:
    static constexpr int32_t kCapacity = 512;

    CForcedUpdateList() { Clear(); }

    void Clear() { m_nCount = 0; }
    // The object's index, -1 when it is not in the list.
    int32_t Find(const CInstance_Game* p_pObject) const;
    // The object's index (appended when new); kCapacity when the list is full.
    int32_t Add(CInstance_Game* p_pObject);
    // The old index (the last entry takes its place), -1 when absent.
    int32_t Remove(const CInstance_Game* p_pObject);
    // Runs Update of every object not yet updated in this frame, in index order.
    void UpdateAll();

    int32_t GetCount() const { return m_nCount; }
    CInstance_Game* Get(int32_t p_nIndex) const
    {
        return p_nIndex >= 0 && p_nIndex < m_nCount ? m_apObjects[p_nIndex] : nullptr;
    }

  private:
    CInstance_Game* m_apObjects[kCapacity];
    int32_t m_nCount = 0;
};
