#include "game/player/perso_save.h"

#include <cmath>
#include <cstring>

namespace
{
// Positions further than this from the origin are not in any level.
constexpr float kPositionLimit = 1.0e6f;
constexpr float kValueLimit = 1.0e9f;

void PutF32(uint8_t* p, float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    p[0] = uint8_t(n);
    p[1] = uint8_t(n >> 8);
    p[2] = uint8_t(n >> 16);
    p[3] = uint8_t(n >> 24);
}

float GetF32(const uint8_t* p)
{
    const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

void PutVector(uint8_t* p, const SVector3& v)
{
    PutF32(p, v.x);
    PutF32(p + 4, v.y);
    PutF32(p + 8, v.z);
}

SVector3 GetVector(const uint8_t* p) { return {GetF32(p), GetF32(p + 4), GetF32(p + 8)}; }

bool Within(float f, float p_fLimit) { return std::isfinite(f) && std::fabs(f) <= p_fLimit; }
bool VectorWithin(const SVector3& v, float p_fLimit)
{
    return Within(v.x, p_fLimit) && Within(v.y, p_fLimit) && Within(v.z, p_fLimit);
}
} // namespace

void WritePersoSaveRecord(const SPersoSaveRecord& r, uint8_t p_aOut[kPersoSaveRecordSize])
{
    std::memset(p_aOut, 0, kPersoSaveRecordSize);
    PutVector(p_aOut + 0, r.m_vPosition);
    PutVector(p_aOut + 12, r.m_vFacing);
    PutF32(p_aOut + 24, r.m_fHealth);
    for (int i = 0; i < 3; ++i)
        PutF32(p_aOut + 28 + 4 * i, r.m_afGauges[i]);
    PutF32(p_aOut + 40, r.m_fEvadeGauge);
    p_aOut[44] = r.m_nLampOn;
    p_aOut[45] = r.m_nTorchLit;
    p_aOut[46] = r.m_nTextureAlternatives;
    p_aOut[47] = r.m_nLeavingLevel;
    PutF32(p_aOut + 48, r.m_fTorchTime);
    for (int i = 0; i < 3; ++i)
        PutF32(p_aOut + 52 + 4 * i, r.m_afStats[i]);
    PutF32(p_aOut + 64, r.m_fLastFishTime);
    for (int i = 0; i < 3; ++i)
    {
        PutF32(p_aOut + 68 + 8 * i, r.m_aTimedEffects[i].m_fTotal);
        PutF32(p_aOut + 72 + 8 * i, r.m_aTimedEffects[i].m_fRemaining);
    }
}

bool ReadPersoSaveRecord(const uint8_t p_aIn[kPersoSaveRecordSize], SPersoSaveRecord* p_pRecord,
                         const char** p_pReason)
{
    SPersoSaveRecord r;
    r.m_vPosition = GetVector(p_aIn + 0);
    r.m_vFacing = GetVector(p_aIn + 12);
    r.m_fHealth = GetF32(p_aIn + 24);
    for (int i = 0; i < 3; ++i)
        r.m_afGauges[i] = GetF32(p_aIn + 28 + 4 * i);
    r.m_fEvadeGauge = GetF32(p_aIn + 40);
    r.m_nLampOn = p_aIn[44];
    r.m_nTorchLit = p_aIn[45];
    r.m_nTextureAlternatives = p_aIn[46];
    r.m_nLeavingLevel = p_aIn[47];
    r.m_fTorchTime = GetF32(p_aIn + 48);
    for (int i = 0; i < 3; ++i)
        r.m_afStats[i] = GetF32(p_aIn + 52 + 4 * i);
    r.m_fLastFishTime = GetF32(p_aIn + 64);
    for (int i = 0; i < 3; ++i)
    {
        r.m_aTimedEffects[i].m_fTotal = GetF32(p_aIn + 68 + 8 * i);
        r.m_aTimedEffects[i].m_fRemaining = GetF32(p_aIn + 72 + 8 * i);
    }
    const char* szReason = nullptr;
    bool bGauges = true, bStats = true, bEffects = true;
    for (int i = 0; i < 3; ++i)
    {
        bGauges = bGauges && Within(r.m_afGauges[i], kValueLimit);
        bStats = bStats && Within(r.m_afStats[i], kValueLimit);
        bEffects = bEffects && Within(r.m_aTimedEffects[i].m_fTotal, kValueLimit) &&
                   r.m_aTimedEffects[i].m_fTotal >= 0.0f && Within(r.m_aTimedEffects[i].m_fRemaining, kValueLimit);
    }
    if (!VectorWithin(r.m_vPosition, kPositionLimit))
        szReason = "position out of range";
    else if (!VectorWithin(r.m_vFacing, kValueLimit))
        szReason = "facing out of range";
    else if (!Within(r.m_fHealth, kValueLimit) || r.m_fHealth < 0.0f)
        szReason = "health out of range";
    else if (!bGauges || !Within(r.m_fEvadeGauge, kValueLimit))
        szReason = "gauge out of range";
    else if (r.m_nLampOn > 1 || r.m_nTorchLit > 1 || r.m_nTextureAlternatives > 1 || r.m_nLeavingLevel > 1)
        szReason = "flag byte out of range";
    else if (!Within(r.m_fTorchTime, kValueLimit) || !Within(r.m_fLastFishTime, kValueLimit))
        szReason = "time out of range";
    else if (!bStats)
        szReason = "statistic out of range";
    else if (!bEffects)
        szReason = "timed effect out of range";
    if (p_pReason != nullptr)
        *p_pReason = szReason;
    if (szReason != nullptr)
        return false;
    *p_pRecord = r;
    return true;
}

void WritePersoSnapshotBlock(const SPersoSnapshotBlock& b, uint8_t p_aOut[kPersoSnapshotBlockSize])
{
    std::memset(p_aOut, 0, kPersoSnapshotBlockSize);
    std::memcpy(p_aOut, b.m_aInventory, kPersoSnapshotInventorySize);
    PutF32(p_aOut + 736, b.m_fHealth);
    for (int i = 0; i < 3; ++i)
        PutF32(p_aOut + 740 + 4 * i, b.m_afGauges[i]);
    p_aOut[752] = b.m_nTorchLit;
    PutF32(p_aOut + 756, b.m_fTorchTime);
    p_aOut[760] = b.m_nLampOn;
}

bool ReadPersoSnapshotBlock(const uint8_t p_aIn[kPersoSnapshotBlockSize], SPersoSnapshotBlock* p_pBlock,
                            const char** p_pReason)
{
    SPersoSnapshotBlock b;
    std::memcpy(b.m_aInventory, p_aIn, kPersoSnapshotInventorySize);
    b.m_fHealth = GetF32(p_aIn + 736);
    for (int i = 0; i < 3; ++i)
        b.m_afGauges[i] = GetF32(p_aIn + 740 + 4 * i);
    b.m_nTorchLit = p_aIn[752];
    b.m_fTorchTime = GetF32(p_aIn + 756);
    b.m_nLampOn = p_aIn[760];
    const char* szReason = nullptr;
    if (!Within(b.m_fHealth, kValueLimit) || b.m_fHealth < 0.0f)
        szReason = "health out of range";
    else if (!Within(b.m_afGauges[0], kValueLimit) || !Within(b.m_afGauges[1], kValueLimit) ||
             !Within(b.m_afGauges[2], kValueLimit))
        szReason = "gauge out of range";
    else if (b.m_nTorchLit > 1 || b.m_nLampOn > 1)
        szReason = "flag byte out of range";
    else if (!Within(b.m_fTorchTime, kValueLimit))
        szReason = "time out of range";
    if (p_pReason != nullptr)
        *p_pReason = szReason;
    if (szReason != nullptr)
        return false;
    *p_pBlock = b;
    return true;
}
