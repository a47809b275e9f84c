/*
 * Maps values between ranges, linearly, eased or in alternating steps, blends two rotations
 * through quaternions, and lends out model instances from a two-row pool. A row must be filled
 * before use: acquiring marks its first free entry as taken, and releasing finds the entry again
 * by its instance pointer. The startle call goes to one installed listener and does nothing
 * without it.
 */
#include "script/gameplay/gameplay_easing.h"

#include "render/engine/matrix.h"
#include "scene/model/node_tracks.h"

#include <algorithm>
#include <cmath>

namespace
{
float Clamp(float p_fT, float p_fMin, float p_fMax) { return std::min(std::max(p_fT, p_fMin), p_fMax); }

float EaseInOut(float p_fU) { return p_fU <= 0.5f ? 2.0f * p_fU * p_fU : 1.0f - 2.0f * (1.0f - p_fU) * (1.0f - p_fU); }

IStartleListener* s_pStartle = nullptr;

SQuaternion RotationOf(const float p_afM[12])
{
    SMatrix33 Rows;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            Rows.m_af[r][c] = p_afM[r * 4 + c];
    SQuaternion Q;
    QuaternionFromMatrix(&Q, &Rows);
    return Q;
}
} // namespace

float RemapClamped(float p_fA, float p_fB, float p_fT, float p_fMax, float p_fMin)
{
    // An empty range would divide by zero, so it acts as a step: p_fA from the limit on, p_fB
    // below it.
    if (p_fMax == p_fMin)
        return p_fT >= p_fMax ? p_fA : p_fB;
    const float t = Clamp(p_fT, p_fMin, p_fMax);
    // p_fA belongs to the maximum: A = 10, B = 20 and t = 0.25 on [0, 1] give -10 * 0.25 + 20 =
    // 17.5.
    return (p_fA - p_fB) * (t - p_fMin) / (p_fMax - p_fMin) + p_fB;
}

float RemapEaseInOut(float p_fA, float p_fB, float p_fT, float p_fMax, float p_fMin)
{
    if (p_fMax == p_fMin)
        return p_fT >= p_fMax ? p_fA : p_fB;
    const float u = (Clamp(p_fT, p_fMin, p_fMax) - p_fMin) / (p_fMax - p_fMin);
    return (p_fA - p_fB) * EaseInOut(u) + p_fB;
}

float PingPongEase(float p_fA, float p_fB, float p_fT, int32_t p_nSteps, float p_fMax, float p_fMin)
{
    if (p_nSteps < 1)
        p_nSteps = 1;
    const float fStep = (p_fMax - p_fMin) / static_cast<float>(p_nSteps);
    float a = p_fA;
    float b = p_fB;
    float fLower = p_fMin;
    float fUpper = p_fMin + fStep;
    for (int32_t i = 0; i < p_nSteps; ++i)
    {
        fLower = p_fMin + fStep * static_cast<float>(i);
        // The last step ends exactly at p_fMax, so rounding in fStep cannot leave the maximum
        // outside.
        fUpper = i + 1 == p_nSteps ? p_fMax : fLower + fStep;
        // A shared boundary belongs to the earlier step; the very minimum is added to step 0. With
        // two steps on [0, 1], a = 0 and b = 10, t = 0.5 gives 10 and t = 0.75 is halfway back, 5.
        const bool bInside = (p_fT > fLower && p_fT <= fUpper) || (i == 0 && p_fT == p_fMin);
        if (bInside)
            return RemapEaseInOut(b, a, p_fT, fUpper, fLower);
        std::swap(a, b);
    }
    // Undoes the swap made after the last step, so a value past p_fMax ends where that step ends.
    std::swap(a, b);
    return RemapEaseInOut(b, a, p_fT, fUpper, fLower);
}

void BuildOrientationFromPoints(float p_afOut[9], const float p_afM1[12], const float p_afM2[12], float p_fFactor)
{
    const SQuaternion Q1 = RotationOf(p_afM1);
    const SQuaternion Q2 = RotationOf(p_afM2);
    SQuaternion P;
    QuaternionSlerp(&P, Q1, Q2, p_fFactor);
    const float x = -P.x, y = -P.y, z = -P.z, w = P.w;
    const float fLen = x * x + y * y + z * z + w * w;
    // Dividing by the squared length keeps the matrix a rotation when the quaternion is not of
    // unit length; a zero quaternion gives the identity.
    const float s = fLen == 0.0f ? 1.0f : 2.0f / fLen;
    p_afOut[0] = 1.0f - s * (y * y + z * z);
    p_afOut[1] = s * (x * y + w * z);
    p_afOut[2] = s * (x * z - w * y);
    p_afOut[3] = s * (x * y - w * z);
    p_afOut[4] = 1.0f - s * (x * x + z * z);
    p_afOut[5] = s * (y * z + w * x);
    p_afOut[6] = s * (x * z + w * y);
    p_afOut[7] = s * (y * z - w * x);
    p_afOut[8] = 1.0f - s * (x * x + y * y);
}

SInstancePool::~SInstancePool()
{
    for (SInstancePoolRow& rRow : m_aRows)
        delete[] rRow.m_pEntries;
}

namespace
{
SInstancePoolRow* RowOf(SInstancePool& p_rPool, int32_t p_nRow)
{
    return p_nRow >= 0 && p_nRow < SInstancePool::kRows ? &p_rPool.m_aRows[p_nRow] : nullptr;
}
} // namespace

void FillInstancePool(SInstancePool& p_rPool, int32_t p_nRow, int32_t p_nCount, const char* p_szModelPath,
                      IPooledInstanceFactory& p_rFactory)
{
    SInstancePoolRow* pRow = RowOf(p_rPool, p_nRow);
    if (pRow == nullptr || p_nCount < 0)
        return;
    // Refilling drops the old entries, so an instance acquired before can no longer be released
    // into this row.
    delete[] pRow->m_pEntries;
    pRow->m_pEntries = p_nCount > 0 ? new SPooledInstance[p_nCount] : nullptr;
    pRow->m_nCount = p_nCount;
    for (int32_t i = 0; i < p_nCount; ++i)
        pRow->m_pEntries[i].m_pInstance = p_rFactory.CreatePooledInstance(p_nRow, i, p_szModelPath);
}

void* AcquirePooledInstance(SInstancePool& p_rPool, int32_t p_nRow)
{
    SInstancePoolRow* pRow = RowOf(p_rPool, p_nRow);
    if (pRow == nullptr)
        return nullptr;
    for (int32_t i = 0; i < pRow->m_nCount; ++i)
        if (pRow->m_pEntries[i].m_bFree != 0)
        {
            pRow->m_pEntries[i].m_bFree = 0;
            return pRow->m_pEntries[i].m_pInstance;
        }
    return nullptr;
}

int32_t ReleasePooledInstance(SInstancePool& p_rPool, int32_t p_nRow, const void* p_pInstance)
{
    SInstancePoolRow* pRow = RowOf(p_rPool, p_nRow);
    if (pRow == nullptr)
        return 0;
    for (int32_t i = 0; i < pRow->m_nCount; ++i)
        if (pRow->m_pEntries[i].m_pInstance == p_pInstance)
        {
            pRow->m_pEntries[i].m_bFree = 1;
            return i;
        }
    return pRow->m_nCount;
}

void SetStartleListener(IStartleListener* p_pListener) { s_pStartle = p_pListener; }

void StartleVisibleAnimals()
{
    if (s_pStartle != nullptr)
        s_pStartle->StartleVisibleAnimals();
}
