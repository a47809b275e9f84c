/*
 * Keeps a fixed-size array of object pointers and runs the updates the current frame has not run
 * yet. Add and Remove both go through the same linear search, so an object is held at most once.
 */
#include "game/objects/forced_update_list.h"

#include "game/objects/instance_game.h"
#include "platform/game_clock.h"

int32_t CForcedUpdateList::Find(const CInstance_Game* p_pObject) const
{
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_apObjects[i] == p_pObject)
            return i;
    return -1;
}

int32_t CForcedUpdateList::Add(CInstance_Game* p_pObject)
{
    const int32_t nIndex = Find(p_pObject);
    if (nIndex >= 0)
        return nIndex;
    if (p_pObject == nullptr || m_nCount >= kCapacity)
        return kCapacity;
    m_apObjects[m_nCount] = p_pObject;
    return m_nCount++;
}

int32_t CForcedUpdateList::Remove(const CInstance_Game* p_pObject)
{
    const int32_t nIndex = Find(p_pObject);
    if (nIndex < 0)
        return -1;
    // Order is not kept: removing index 1 of 4 entries moves entry 3 into slot 1.
    m_apObjects[nIndex] = m_apObjects[m_nCount - 1];
    --m_nCount;
    return nIndex;
}

void CForcedUpdateList::UpdateAll()
{
    const int32_t nFrame = g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        CInstance_Game* pObject = m_apObjects[i];
        // CInstance_Game::Update writes this stamp.
        if (pObject != nullptr && pObject->m_nUpdateFrame != nFrame)
            pObject->Update();
    }
}
