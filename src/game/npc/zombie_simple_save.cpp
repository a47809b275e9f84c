#include "game/npc/zombie_simple_save.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kWorldReach = 1.0e6f;

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutF(uint8_t* p, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(p, v);
}
float GetF(const uint8_t* p)
{
    const uint32_t v = GetU32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
void PutV(uint8_t* p, const SVector3& v)
{
    PutF(p, v.x);
    PutF(p + 4, v.y);
    PutF(p + 8, v.z);
}
SVector3 GetV(const uint8_t* p) { return {GetF(p), GetF(p + 4), GetF(p + 8)}; }
int32_t GetI(const uint8_t* p) { return int32_t(GetU32(p)); }

bool InReach(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= kWorldReach &&
           std::fabs(v.y) <= kWorldReach && std::fabs(v.z) <= kWorldReach;
}
bool IsFlag(uint8_t b) { return b <= 1; }
bool IsIdOrNone(int32_t n) { return n >= -1; }
bool IsArrowCount(int32_t n) { return n >= 0 && n <= kWalkerMaxStuckArrows; }
} // namespace

void WriteWalkerSaveRecord(const SWalkerSaveRecord& r, uint8_t p_aOut[kWalkerSaveSize])
{
    std::memset(p_aOut, 0, kWalkerSaveSize);
    PutF(p_aOut + 0, r.m_fHealth);
    PutV(p_aOut + 4, r.m_vPosition);
    PutV(p_aOut + 16, r.m_vDirection);
    PutU32(p_aOut + 28, uint32_t(r.m_nTarget));
    p_aOut[32] = r.m_bRunning;
    p_aOut[33] = r.m_bSeeFirst;
    p_aOut[34] = r.m_bHeadshotKill;
    p_aOut[36] = uint8_t(uint16_t(r.m_nCell));
    p_aOut[37] = uint8_t(uint16_t(r.m_nCell) >> 8);
    PutU32(p_aOut + 40, uint32_t(r.m_nSpawner));
    PutU32(p_aOut + 44, uint32_t(r.m_nDeathStyle));
    PutU32(p_aOut + 48, uint32_t(r.m_nFireArrows));
    PutU32(p_aOut + 52, uint32_t(r.m_nPlainArrows));
    PutU32(p_aOut + 56, uint32_t(r.m_nNormalArrows));
    PutU32(p_aOut + 60, uint32_t(r.m_nFeatherArrows));
    PutU32(p_aOut + 64, uint32_t(r.m_nHelmetItem));
    PutU32(p_aOut + 68, uint32_t(r.m_nJacketItem));
    p_aOut[72] = r.m_bJacket;
    p_aOut[73] = r.m_bHelmet;
    p_aOut[74] = r.m_bBloodSent;
    p_aOut[75] = r.m_bHelmetIsItem;
}

bool ReadWalkerSaveRecord(const uint8_t* p, uint32_t p_nSize, SWalkerSaveRecord* p_pOut, const char** p_pszReason)
{
    const char* szDummy = nullptr;
    const char*& rReason = p_pszReason != nullptr ? *p_pszReason : szDummy;
    if (p == nullptr || p_nSize < kWalkerSaveSize)
    {
        rReason = "short record";
        return false;
    }
    SWalkerSaveRecord r;
    r.m_fHealth = GetF(p);
    r.m_vPosition = GetV(p + 4);
    r.m_vDirection = GetV(p + 16);
    r.m_nTarget = GetI(p + 28);
    r.m_bRunning = p[32];
    r.m_bSeeFirst = p[33];
    r.m_bHeadshotKill = p[34];
    r.m_nCell = int16_t(uint16_t(p[36] | p[37] << 8));
    r.m_nSpawner = GetI(p + 40);
    r.m_nDeathStyle = GetI(p + 44);
    r.m_nFireArrows = GetI(p + 48);
    r.m_nPlainArrows = GetI(p + 52);
    r.m_nNormalArrows = GetI(p + 56);
    r.m_nFeatherArrows = GetI(p + 60);
    r.m_nHelmetItem = GetI(p + 64);
    r.m_nJacketItem = GetI(p + 68);
    r.m_bJacket = p[72];
    r.m_bHelmet = p[73];
    r.m_bBloodSent = p[74];
    r.m_bHelmetIsItem = p[75];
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
    r.m_fHealth = GetF(p);
    r.m_nCell = int16_t(uint16_t(p[36] | p[37] << 8));
    return std::isfinite(r.m_fHealth) && WalkerRecordHasCorpse(r);
}
