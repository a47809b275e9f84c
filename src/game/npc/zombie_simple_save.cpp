/*
 * Turns a walker's save record into a fixed block of bytes and back. The writer stores the fields
 * as given, while the reader decodes into a local record, tests it field by field, and hands it
 * over only when the whole of it passes. Both sides repeat the same literal offsets, so a field
 * moved in one must move in the other. A separate check looks at health and cell alone to tell
 * whether a corpse record follows, even for bytes the reader refuses.
 */
#include "game/npc/zombie_simple_save.h"

#include <cmath>
#include <cstring>

#include "game/objects/record_bytes.h"

namespace
{
constexpr float kWorldReach = 1.0e6f;

bool InReach(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= kWorldReach &&
           std::fabs(v.y) <= kWorldReach && std::fabs(v.z) <= kWorldReach;
}
bool IsFlag(uint8_t b) { return b <= 1; }
bool IsIdOrNone(int32_t n) { return n >= -1; }
// The bound is inclusive: 64 passes and 65 refuses the whole record. The writer does not clamp, so
// its caller has to keep the counts within it.
bool IsArrowCount(int32_t n) { return n >= 0 && n <= kWalkerMaxStuckArrows; }
} // namespace

void WriteWalkerSaveRecord(const SWalkerSaveRecord& r, uint8_t p_aOut[kWalkerSaveSize])
{
    // The clear must come first: no write below touches bytes 35, 38 and 39, which would otherwise
    // keep whatever the caller's buffer held.
    std::memset(p_aOut, 0, kWalkerSaveSize);
    RecordBytes::WriteFloat(p_aOut + 0, r.m_fHealth);
    RecordBytes::WriteVector(p_aOut + 4, r.m_vPosition);
    RecordBytes::WriteVector(p_aOut + 16, r.m_vDirection);
    RecordBytes::WriteI32(p_aOut + 28, r.m_nTarget);
    p_aOut[32] = r.m_bRunning;
    p_aOut[33] = r.m_bSeeFirst;
    p_aOut[34] = r.m_bHeadshotKill;
    // Low byte first, through an unsigned value: cell 300 (0x012C) gives 2C 01, and -1 gives FF
    // FF, which the reader's int16_t cast turns back into -1.
    p_aOut[36] = uint8_t(uint16_t(r.m_nCell));
    p_aOut[37] = uint8_t(uint16_t(r.m_nCell) >> 8);
    RecordBytes::WriteI32(p_aOut + 40, r.m_nSpawner);
    RecordBytes::WriteI32(p_aOut + 44, r.m_nDeathStyle);
    RecordBytes::WriteI32(p_aOut + 48, r.m_nFireArrows);
    RecordBytes::WriteI32(p_aOut + 52, r.m_nPlainArrows);
    RecordBytes::WriteI32(p_aOut + 56, r.m_nNormalArrows);
    RecordBytes::WriteI32(p_aOut + 60, r.m_nFeatherArrows);
    RecordBytes::WriteI32(p_aOut + 64, r.m_nHelmetItem);
    RecordBytes::WriteI32(p_aOut + 68, r.m_nJacketItem);
    p_aOut[72] = r.m_bJacket;
    p_aOut[73] = r.m_bHelmet;
    p_aOut[74] = r.m_bBloodSent;
    p_aOut[75] = r.m_bHelmetIsItem;
}

bool ReadWalkerSaveRecord(const uint8_t* p, uint32_t p_nSize, SWalkerSaveRecord* p_pOut, const char** p_pszReason)
{
    const char* szDummy = nullptr;
    // Bound to the caller's pointer or to a local dummy, so the branches below can set a reason
    // without testing for null. On success it is left as it was.
    const char*& rReason = p_pszReason != nullptr ? *p_pszReason : szDummy;
    if (p == nullptr || p_nSize < kWalkerSaveSize)
    {
        rReason = "short record";
        return false;
    }
    SWalkerSaveRecord r;
    r.m_fHealth = RecordBytes::ReadFloat(p);
    r.m_vPosition = RecordBytes::ReadVector(p + 4);
    r.m_vDirection = RecordBytes::ReadVector(p + 16);
    r.m_nTarget = RecordBytes::ReadI32(p + 28);
    r.m_bRunning = p[32];
    r.m_bSeeFirst = p[33];
    r.m_bHeadshotKill = p[34];
    r.m_nCell = int16_t(uint16_t(p[36] | p[37] << 8));
    r.m_nSpawner = RecordBytes::ReadI32(p + 40);
    r.m_nDeathStyle = RecordBytes::ReadI32(p + 44);
    r.m_nFireArrows = RecordBytes::ReadI32(p + 48);
    r.m_nPlainArrows = RecordBytes::ReadI32(p + 52);
    r.m_nNormalArrows = RecordBytes::ReadI32(p + 56);
    r.m_nFeatherArrows = RecordBytes::ReadI32(p + 60);
    r.m_nHelmetItem = RecordBytes::ReadI32(p + 64);
    r.m_nJacketItem = RecordBytes::ReadI32(p + 68);
    r.m_bJacket = p[72];
    r.m_bHelmet = p[73];
    r.m_bBloodSent = p[74];
    r.m_bHelmetIsItem = p[75];
    // The finite test is needed because a NaN fails both comparisons and would slip through as a
    // good health.
    if (!std::isfinite(r.m_fHealth) || r.m_fHealth < -1.0f || r.m_fHealth > kWorldReach)
        rReason = "health";
    else if (!InReach(r.m_vPosition))
        rReason = "position";
    else if (!InReach(r.m_vDirection) ||
             r.m_vDirection.x * r.m_vDirection.x + r.m_vDirection.y * r.m_vDirection.y +
                     r.m_vDirection.z * r.m_vDirection.z > 1.0201f)
        rReason = "direction";
    else if (r.m_nTarget < -1 || r.m_nTarget > 0xFFFFFF)
        rReason = "target";
    else if (!IsFlag(r.m_bRunning) || !IsFlag(r.m_bSeeFirst) || !IsFlag(r.m_bHeadshotKill) || !IsFlag(r.m_bJacket) ||
             !IsFlag(r.m_bHelmet) || !IsFlag(r.m_bBloodSent) || !IsFlag(r.m_bHelmetIsItem))
        rReason = "flag";
    else if (r.m_nCell < -1)
        rReason = "cell";
    else if (!IsIdOrNone(r.m_nSpawner) || !IsIdOrNone(r.m_nHelmetItem) || !IsIdOrNone(r.m_nJacketItem))
        rReason = "id";
    else if (!IsArrowCount(r.m_nFireArrows) || !IsArrowCount(r.m_nPlainArrows) || !IsArrowCount(r.m_nNormalArrows) ||
             !IsArrowCount(r.m_nFeatherArrows))
        rReason = "arrows";
    else if (r.m_nDeathStyle < 0 || r.m_nDeathStyle > 255)
        rReason = "death style";
    else
    {
        *p_pOut = r;
        return true;
    }
    return false;
}

bool WalkerBytesHaveCorpse(const uint8_t* p, uint32_t p_nSize)
{
    if (p == nullptr || p_nSize < kWalkerSaveSize)
        return false;
    SWalkerSaveRecord r;
    r.m_fHealth = RecordBytes::ReadFloat(p);
    r.m_nCell = int16_t(uint16_t(p[36] | p[37] << 8));
    // Negative infinity would pass as "at or below zero", hence the finite test. Health -5 with
    // cell 3 still counts as a corpse here, though the reader refuses it.
    return std::isfinite(r.m_fHealth) && WalkerRecordHasCorpse(r);
}
