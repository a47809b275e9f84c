/*
 * Hits are kept in a circular array and not cleared between queries: an entry counts only while
 * its stamp equals g_nCollisionQuery, so a change of that counter empties the ring at no cost.
 * Once all 16 slots are used, Record overwrites the oldest. FirstHit must run before NextHit,
 * because it sets the cursor, the slot where the walk stops and the list of instances already
 * reported.
 */
#include "scene/model/collision_hit_ring.h"

#include "scene/model/level_model_store.h"
#include "scene/world/collision.h"

namespace
{
CCollisionHitRing g_SpareHitRing;
}

void CCollisionHitRing::Record(int32_t p_nInstance, int32_t p_nPart)
{
    SEntry& e = m_aEntries[m_nNext];
    e.m_nStamp = g_nCollisionQuery;
    e.m_nInstance = p_nInstance;
    e.m_nPart = p_nPart;
    m_nNext = (m_nNext + 1) % kCollisionHitRingSize;
}

bool CCollisionHitRing::Holds(int32_t p_nInstance, int32_t p_nPart) const
{
    for (const SEntry& e : m_aEntries)
        if (e.m_nStamp == g_nCollisionQuery && e.m_nInstance == p_nInstance && e.m_nPart == p_nPart)
            return true;
    return false;
}

bool CCollisionHitRing::Reported(int32_t p_nInstance) const
{
    for (int32_t i = 0; i < m_nReportedCount; ++i)
        if (m_anReported[i] == p_nInstance)
            return true;
    return false;
}

int32_t CCollisionHitRing::FirstHit()
{
    // Adding size - 1 steps back one slot without a negative remainder: m_nNext 0 gives slot 15,
    // m_nNext 5 gives slot 4.
    m_nCursor = m_nFirstCursor = (m_nNext + kCollisionHitRingSize - 1) % kCollisionHitRingSize;
    m_nReportedCount = 0;
    const SEntry& e = m_aEntries[m_nCursor];
    if (e.m_nStamp != g_nCollisionQuery)
        return -1;
    m_anReported[m_nReportedCount++] = e.m_nInstance;
    return e.m_nInstance;
}

int32_t CCollisionHitRing::GetHitPart() const { return m_aEntries[m_nCursor].m_nPart; }

int32_t CCollisionHitRing::NextHit()
{
    for (;;)
    {
        m_nCursor = (m_nCursor + kCollisionHitRingSize - 1) % kCollisionHitRingSize;
        const SEntry& e = m_aEntries[m_nCursor];
        // Back at the first slot, the whole ring has been seen; at a different stamp, the
        // remaining slots are from other queries.
        if (m_nCursor == m_nFirstCursor || e.m_nStamp != g_nCollisionQuery)
            return -1;
        if (Reported(e.m_nInstance))
            continue;
        if (m_nReportedCount < kCollisionHitRingSize)
            m_anReported[m_nReportedCount++] = e.m_nInstance;
        return e.m_nInstance;
    }
}

void CCollisionHitRing::Reset()
{
    for (SEntry& e : m_aEntries)
        e = SEntry();
    m_nNext = m_nCursor = m_nFirstCursor = m_nReportedCount = 0;
}

CCollisionHitRing& GetCollisionHitRing()
{
    return g_pLevelModelStore != nullptr ? g_pLevelModelStore->m_HitRing : g_SpareHitRing;
}
