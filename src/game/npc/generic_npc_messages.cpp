/*
 * Defines the fields and acceptance rules of the NPC message payloads. Each constructor registers
 * its members with their byte sizes, and UnpackChecked gives UnpackInto the raw data together with
 * a rule the decoded values must meet. The integer pair serves several uses, so its own rule
 * accepts any values and the receiver has to apply the IsUsable check that fits.
 */
#include "game/npc/generic_npc_messages.h"

#include <cmath>

#include "fx/fx_decal.h"
#include "game/npc/checked_unpack.h"
#include "game/npc/generic_npc_events.h"

namespace
{
bool IsFiniteVector(const SVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// The length need not be 1, only above about 1e-6: (0, 0, 5) passes, the zero vector does not. The
// limit per axis also refuses values whose squares overflowed.
bool IsUsableDirection(const SVector3& v)
{
    return IsFiniteVector(v) && v.x * v.x + v.y * v.y + v.z * v.z > 1e-12f &&
           std::fabs(v.x) <= 1e6f && std::fabs(v.y) <= 1e6f && std::fabs(v.z) <= 1e6f;
}
// Both bounds are included; NaN and infinities fail.
bool InRange(float f, float p_fMin, float p_fMax) { return std::isfinite(f) && f >= p_fMin && f <= p_fMax; }
} // namespace

SNpcPointValueMsg::SNpcPointValueMsg()
{
    AddField(&m_vPoint, 12, &m_NodePoint);
    AddField(&m_fValue, 4, &m_NodeValue);
}

bool SNpcPointValueMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SNpcPointValueMsg& m) {
        return Network::IsNpcEventPointInRange(m.m_vPoint) && std::isfinite(m.m_fValue);
    });
}

SNpcIntPairMsg::SNpcIntPairMsg()
{
    AddField(&m_nA, 4, &m_aNodes[0]);
    AddField(&m_nB, 4, &m_aNodes[1]);
}

bool SNpcIntPairMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SNpcIntPairMsg&) { return true; });
}

// Both limits are included, so 6000 with 1000 passes and 6001 or any negative value fails.
bool SNpcIntPairMsg::IsUsableShake() const { return m_nA >= 0 && m_nA <= 6000 && m_nB >= 0 && m_nB <= 1000; }

// The first value has to fit a signed 16-bit integer: 32767 passes, 32768 does not.
bool SNpcIntPairMsg::IsUsableAttachedItem() const { return m_nA >= 0 && m_nA <= INT16_MAX && m_nB >= 0; }

SNetMsgDecal::SNetMsgDecal()
{
    // The sizes add up to 51 bytes of field data, so a changed member type needs its size changed
    // here too.
    AddField(&m_vPosition, 12, &m_aNodes[0]);
    AddField(&m_vNormal, 12, &m_aNodes[1]);
    AddField(&m_fRotation, 4, &m_aNodes[2]);
    AddField(&m_nTexture, 4, &m_aNodes[3]);
    AddField(&m_fSize, 4, &m_aNodes[4]);
    AddField(&m_bFlag1, 1, &m_aNodes[5]);
    AddField(&m_bFlag2, 1, &m_aNodes[6]);
    AddField(&m_bFlag3, 1, &m_aNodes[7]);
    AddField(&m_fValue1, 4, &m_aNodes[8]);
    AddField(&m_fValue2, 4, &m_aNodes[9]);
    AddField(&m_fValue3, 4, &m_aNodes[10]);
}

bool SNetMsgDecal::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SNetMsgDecal& m) {
        // A size of exactly 0 is refused by the separate test, as InRange alone would let it
        // through.
        return Network::IsNpcEventPointInRange(m.m_vPosition) && IsUsableDirection(m.m_vNormal) &&
               std::isfinite(m.m_fRotation) && m.m_nTexture >= 0 && m.m_fSize > 0.0f &&
               InRange(m.m_fSize, 0.0f, kFxDecalMaxSize) && m.m_bFlag1 <= 1 && m.m_bFlag2 <= 1 &&
               m.m_bFlag3 <= 1 && InRange(m.m_fValue1, 0.0f, kFxDecalMaxGrowthSpeed) &&
               InRange(m.m_fValue2, 0.0f, kFxDecalMaxLifeTime) && InRange(m.m_fValue3, 0.0f, kFxDecalMaxLifeTime);
    });
}

SNetMsgArrow::SNetMsgArrow()
{
    AddField(&m_nItem, 2, &m_aNodes[0]);
    AddField(&m_bAtBleedBone, 1, &m_aNodes[1]);
    AddField(&m_vDirection, 12, &m_aNodes[2]);
    AddField(&m_fSpread, 4, &m_aNodes[3]);
    AddField(&m_fHeightMin, 4, &m_aNodes[4]);
    AddField(&m_fHeightMax, 4, &m_aNodes[5]);
}

bool SNetMsgArrow::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SNetMsgArrow& m) {
        // Heights may be negative and may be equal, but not swapped: -5 to -5 passes, 3 to 2
        // fails.
        return m.m_nItem >= 0 && m.m_bAtBleedBone <= 1 && IsUsableDirection(m.m_vDirection) &&
               InRange(m.m_fSpread, 0.0f, kNpcMaxArrowOffset) &&
               InRange(m.m_fHeightMin, -kNpcMaxArrowOffset, kNpcMaxArrowOffset) &&
               InRange(m.m_fHeightMax, -kNpcMaxArrowOffset, kNpcMaxArrowOffset) && m.m_fHeightMin <= m.m_fHeightMax;
    });
}
