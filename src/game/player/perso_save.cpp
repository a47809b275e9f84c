/*
 * Converts the player's save record and snapshot block to fixed byte layouts and back. The writers
 * clear the output and put each field at a set offset without checking it. The readers decode into
 * a local copy, test the ranges, and hand the copy over only when every test passes, with a short
 * reason otherwise. Each offset appears in both the writer and the reader of its pair, so the two
 * must change together.
 */
#include "game/player/perso_save.h"

#include <cmath>
#include <cstring>

#include "game/objects/record_bytes.h"

namespace
{
// Positions further than this from the origin are not in any level.
constexpr float kPositionLimit = 1.0e6f;
// This is a coarse screen for values that are not positions, not the range of play: a gauge of 5
// passes here, and RestoreRecord then clamps it to 1.
constexpr float kValueLimit = 1.0e9f;

// The limit itself is accepted, on either side of zero; NaN and the infinities fail.
bool Within(float f, float p_fLimit) { return std::isfinite(f) && std::fabs(f) <= p_fLimit; }
bool VectorWithin(const SVector3& v, float p_fLimit)
{
    return Within(v.x, p_fLimit) && Within(v.y, p_fLimit) && Within(v.z, p_fLimit);
}
} // namespace

void WritePersoSaveRecord(const SPersoSaveRecord& r, uint8_t p_aOut[kPersoSaveRecordSize])
{
    // The fields fill bytes 0 to 91. Clearing first gives any byte beyond them a fixed value, so
    // equal records give equal bytes.
    std::memset(p_aOut, 0, kPersoSaveRecordSize);
    RecordBytes::WriteVector(p_aOut + 0, r.m_vPosition);
    RecordBytes::WriteVector(p_aOut + 12, r.m_vFacing);
    RecordBytes::WriteFloat(p_aOut + 24, r.m_fHealth);
    for (int i = 0; i < 3; ++i)
        RecordBytes::WriteFloat(p_aOut + 28 + 4 * i, r.m_afGauges[i]);
    RecordBytes::WriteFloat(p_aOut + 40, r.m_fEvadeGauge);
    // The four flags take one byte each, 44 to 47, which keeps the next float on a multiple of 4.
    p_aOut[44] = r.m_nLampOn;
    p_aOut[45] = r.m_nTorchLit;
    p_aOut[46] = r.m_nTextureAlternatives;
    p_aOut[47] = r.m_nLeavingLevel;
    RecordBytes::WriteFloat(p_aOut + 48, r.m_fTorchTime);
    for (int i = 0; i < 3; ++i)
        RecordBytes::WriteFloat(p_aOut + 52 + 4 * i, r.m_afStats[i]);
    RecordBytes::WriteFloat(p_aOut + 64, r.m_fLastFishTime);
    for (int i = 0; i < 3; ++i)
    {
        // Total and remaining time alternate, 8 bytes per effect: effect 1 has its total at 76 and
        // its remaining time at 80.
        RecordBytes::WriteFloat(p_aOut + 68 + 8 * i, r.m_aTimedEffects[i].m_fTotal);
        RecordBytes::WriteFloat(p_aOut + 72 + 8 * i, r.m_aTimedEffects[i].m_fRemaining);
    }
}

bool ReadPersoSaveRecord(const uint8_t p_aIn[kPersoSaveRecordSize], SPersoSaveRecord* p_pRecord,
                         const char** p_pReason)
{
    // Decoding goes into a local record, so the caller's record stays as it was when a test fails.
    SPersoSaveRecord r;
    r.m_vPosition = RecordBytes::ReadVector(p_aIn + 0);
    r.m_vFacing = RecordBytes::ReadVector(p_aIn + 12);
    r.m_fHealth = RecordBytes::ReadFloat(p_aIn + 24);
    for (int i = 0; i < 3; ++i)
        r.m_afGauges[i] = RecordBytes::ReadFloat(p_aIn + 28 + 4 * i);
    r.m_fEvadeGauge = RecordBytes::ReadFloat(p_aIn + 40);
    r.m_nLampOn = p_aIn[44];
    r.m_nTorchLit = p_aIn[45];
    r.m_nTextureAlternatives = p_aIn[46];
    r.m_nLeavingLevel = p_aIn[47];
    r.m_fTorchTime = RecordBytes::ReadFloat(p_aIn + 48);
    for (int i = 0; i < 3; ++i)
        r.m_afStats[i] = RecordBytes::ReadFloat(p_aIn + 52 + 4 * i);
    r.m_fLastFishTime = RecordBytes::ReadFloat(p_aIn + 64);
    for (int i = 0; i < 3; ++i)
    {
        r.m_aTimedEffects[i].m_fTotal = RecordBytes::ReadFloat(p_aIn + 68 + 8 * i);
        r.m_aTimedEffects[i].m_fRemaining = RecordBytes::ReadFloat(p_aIn + 72 + 8 * i);
    }
    const char* szReason = nullptr;
    bool bGauges = true, bStats = true, bEffects = true;
    for (int i = 0; i < 3; ++i)
    {
        // The results accumulate over the three entries, so one bad entry is enough to fail its
        // group.
        bGauges = bGauges && Within(r.m_afGauges[i], kValueLimit);
        bStats = bStats && Within(r.m_afStats[i], kValueLimit);
        // Only the total must not be negative. A remaining time below 0 or above the total passes,
        // and RestoreRecord clamps it.
        bEffects = bEffects && Within(r.m_aTimedEffects[i].m_fTotal, kValueLimit) &&
                   r.m_aTimedEffects[i].m_fTotal >= 0.0f && Within(r.m_aTimedEffects[i].m_fRemaining, kValueLimit);
    }
    // The first test that fails names the reason: a record with both a bad position and a bad
    // health reports the position.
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
    // The reason is optional for the caller. It is also written on success, as null, so an old
    // message does not linger.
    if (p_pReason != nullptr)
        *p_pReason = szReason;
    if (szReason != nullptr)
        return false;
    *p_pRecord = r;
    return true;
}

void WritePersoSnapshotBlock(const SPersoSnapshotBlock& b, uint8_t p_aOut[kPersoSnapshotBlockSize])
{
    // Unlike the save record, this layout has gaps between its fields, such as bytes 753 to 755;
    // clearing gives them a fixed value.
    std::memset(p_aOut, 0, kPersoSnapshotBlockSize);
    // The inventory lies at the front, so its size must not go past 736, where the health begins.
    std::memcpy(p_aOut, b.m_aInventory, kPersoSnapshotInventorySize);
    RecordBytes::WriteFloat(p_aOut + 736, b.m_fHealth);
    for (int i = 0; i < 3; ++i)
        RecordBytes::WriteFloat(p_aOut + 740 + 4 * i, b.m_afGauges[i]);
    p_aOut[752] = b.m_nTorchLit;
    // The torch flag takes only byte 752; the time starts at 756 to stay on a multiple of 4.
    RecordBytes::WriteFloat(p_aOut + 756, b.m_fTorchTime);
    p_aOut[760] = b.m_nLampOn;
}

bool ReadPersoSnapshotBlock(const uint8_t p_aIn[kPersoSnapshotBlockSize], SPersoSnapshotBlock* p_pBlock,
                            const char** p_pReason)
{
    SPersoSnapshotBlock b;
    // The inventory bytes are copied without any check here. ApplySnapshotBlock learns whether
    // they are usable when the inventory reads them.
    std::memcpy(b.m_aInventory, p_aIn, kPersoSnapshotInventorySize);
    b.m_fHealth = RecordBytes::ReadFloat(p_aIn + 736);
    for (int i = 0; i < 3; ++i)
        b.m_afGauges[i] = RecordBytes::ReadFloat(p_aIn + 740 + 4 * i);
    b.m_nTorchLit = p_aIn[752];
    b.m_fTorchTime = RecordBytes::ReadFloat(p_aIn + 756);
    b.m_nLampOn = p_aIn[760];
    const char* szReason = nullptr;
    // Negative health is refused, but health above the player's maximum passes, since that maximum
    // is not known here; ApplySnapshotBlock clamps it.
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
    // As with the save record, a refusal leaves the caller's block unchanged.
    if (szReason != nullptr)
        return false;
    *p_pBlock = b;
    return true;
}
