#pragma once

// Writes decal store records (what a level save holds) for tests and seeds.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fx/fx_decal.h"

namespace FxTest
{
// A record of n decals (n at most 100) with distinct values in every field.
inline std::vector<uint8_t> MakeDecalRecord(int32_t p_nCount)
{
    std::vector<uint8_t> a(kFxDecalSaveSize, 0);
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        SFxDecal d;
        d.m_afPosition[0] = float(i);
        d.m_afPosition[1] = 2.0f * float(i);
        d.m_afPosition[2] = -float(i);
        d.m_nTextureId = 65536 + i;
        d.m_fSize = 10.0f + float(i);
        d.m_fGrowthSpeed = float(i % 3);
        d.m_fGrowthChange = -0.5f * float(i % 3);
        d.m_bLit = uint8_t(i & 1);
        d.m_bFlipA = uint8_t((i >> 1) & 1);
        d.m_bFlipB = 1;
        d.m_fExpiry = 30.0f + float(i);
        d.m_afOrientation[3] = 1.0f;
        std::memcpy(a.data() + i * kFxDecalRecordBytes, &d, sizeof d);
    }
    std::memcpy(a.data() + kFxDecalCapacity * kFxDecalRecordBytes, &p_nCount, 4);
    return a;
}
} // namespace FxTest
