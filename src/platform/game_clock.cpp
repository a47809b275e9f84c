/*
 * Publishes the clock through g_pGameClock, sets up the block cache and hands out transform
 * records by advancing an in-use count. Records are not returned singly: Reset or
 * ReleaseTransforms frees the whole table.
 */
#include "platform/game_clock.h"

#include "platform/block_cache.h"

CGameClock* g_pGameClock = nullptr;

const int32_t CGameClock::DEFAULT_BLOCK_CLASSES[BLOCK_CLASS_COUNT * 2 + 2] = {
    256, 256, 32, 1024, 16, 4096, 8, 5120, 8, 6144, 4, 8192, 0, 0,
};

CGameClock::CGameClock(int, int, int p_nTransformCapacity, const int32_t* p_pBlockClasses)
{
    g_pGameClock = this;
    Reset();
    m_nTransformCapacity = p_nTransformCapacity > 0 ? p_nTransformCapacity : 0;
    m_pTransforms = std::make_unique<SMatrix34[]>(size_t(m_nTransformCapacity));
    CBlockCache::Init(BLOCK_CLASS_COUNT, p_pBlockClasses ? p_pBlockClasses : DEFAULT_BLOCK_CLASSES);
}

CGameClock::~CGameClock()
{
    // A clock built later may have taken over the pointer, which must then stay.
    if (g_pGameClock == this)
        g_pGameClock = nullptr;
}

void CGameClock::Reset()
{
    m_dGameTime = 0.0;
    m_dTotalTime = 0.0;
    m_fGameTime = 0.0f;
    m_fTotalTime = 0.0f;
    m_fTimeStep = INITIAL_TIME_STEP;
    m_nTransformsInUse = 0;
}

int CGameClock::TakeTransforms(int p_nCount)
{
    // Compared with the room left, so no sum can overflow: with 90 of 100 in use, 10 fit and 11
    // give -1.
    if (p_nCount < 0 || p_nCount > m_nTransformCapacity - m_nTransformsInUse)
        return -1;
    const int l_nFirst = m_nTransformsInUse;
    m_nTransformsInUse += p_nCount;
    return l_nFirst;
}
