#pragma once

#include "platform/matrix_types.h"

#include <cstdint>
#include <memory>

// The game's frame count, times and time step, with the per-frame transform table.
class CGameClock
{
  public:
    static constexpr float INITIAL_TIME_STEP = 1.0f / 30.0f;
    static constexpr int BLOCK_CLASS_COUNT = 6;
    // (block count, block size) pairs ended by a zero count.
    static const int32_t DEFAULT_BLOCK_CLASSES[BLOCK_CLASS_COUNT * 2 + 2];

    // The first two arguments are not used.
    CGameClock(int p_nUnused0, int p_nUnused1, int p_nTransformCapacity, const int32_t* p_pBlockClasses);
    ~CGameClock();
    CGameClock(const CGameClock&) = delete;
    CGameClock& operator=(const CGameClock&) = delete;

    void Reset();
    void ReleaseTransforms() { m_nTransformsInUse = 0; }

    // Takes p_nCount consecutive transform records; returns the index of the first,
    // or -1 (nothing taken) when the table cannot hold them.
    int TakeTransforms(int p_nCount);

    int32_t m_nFrameCount = 0;
    double m_dGameTime = 0.0;
    double m_dTotalTime = 0.0;
    float m_fGameTime = 0.0f;
    float m_fTotalTime = 0.0f;
    float m_fTimeStep = INITIAL_TIME_STEP;
    std::unique_ptr<SMatrix34[]> m_pTransforms;
    int m_nTransformCapacity = 0;
    int m_nTransformsInUse = 0;
};

extern CGameClock* g_pGameClock;
