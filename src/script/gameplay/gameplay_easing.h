// Small shared helpers of gameplay code: scalar remapping and easing, the
// blend of two orientations, the pool of pre-created model instances the
// boomerang drawing takes its models from, and the startle call of noise
// sources.
#pragma once

#include <cstdint>

// t clamped to [min, max] and mapped linearly: min gives b, max gives a.
float RemapClamped(float p_fA, float p_fB, float p_fT, float p_fMax, float p_fMin);
// As RemapClamped with an ease in and out (2u^2, then 1 - 2(1 - u)^2).
float RemapEaseInOut(float p_fA, float p_fB, float p_fT, float p_fMax, float p_fMin);
// [min, max] cut into steps: even steps ease from a to b, odd steps back.
float PingPongEase(float p_fA, float p_fB, float p_fT, int32_t p_nSteps, float p_fMax, float p_fMin);
// The rotations of two 3 x 4 matrices (rows) blended by f; out is a 3 x 3 matrix, row by row.
void BuildOrientationFromPoints(float p_afOut[9], const float p_afM1[12], const float p_afM2[12], float p_fFactor);

// What a pool entry holds: the game creates model instances through this
// (a copy of local player 0's instance given the model by script message 470,
// parked under the world); tests hand in their own.
class IPooledInstanceFactory
{
  public:
    virtual ~IPooledInstanceFactory() = default;
    // The i-th instance of a row (0-based), null when none could be made.
    virtual void* CreatePooledInstance(int32_t p_nRow, int32_t p_nIndex, const char* p_szModelPath) = 0;
};

struct SPooledInstance
{
    void* m_pInstance = nullptr;
    int32_t m_bFree = 1;
};

// A row is addressed by the index of its first element: row r uses
// positions r and r + 1 of the descriptor array.
struct SInstancePoolRow
{
    SPooledInstance* m_pEntries = nullptr;
    int32_t m_nCount = 0;
};

struct SInstancePool
{
    static constexpr int32_t kRows = 2;
    SInstancePoolRow m_aRows[kRows];
    ~SInstancePool();
};

// The entries' instances are not destroyed: they end with the level's world.
void FillInstancePool(SInstancePool& p_rPool, int32_t p_nRow, int32_t p_nCount, const char* p_szModelPath,
                      IPooledInstanceFactory& p_rFactory);
void* AcquirePooledInstance(SInstancePool& p_rPool, int32_t p_nRow);
// The entry's index; the row's count for an instance not in it, 0 for an empty row.
int32_t ReleasePooledInstance(SInstancePool& p_rPool, int32_t p_nRow, const void* p_pInstance);

// Seagulls seen within the last two frames that rest take off 0.4 s later.
class IStartleListener
{
  public:
    virtual ~IStartleListener() = default;
    virtual void StartleVisibleAnimals() = 0;
};
// The animals' layer installs its listener (null: none, nothing to startle).
void SetStartleListener(IStartleListener* p_pListener);
void StartleVisibleAnimals();
