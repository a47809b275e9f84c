/*
 * Registers the fields of the zombie message records and decides which received bodies are
 * accepted. Each constructor lists its fields through AddField, and the order of those calls is
 * part of the wire format, so sender and receiver must agree on it. Each UnpackChecked hands
 * UnpackInto a test of the values, and a false result means the handler has nothing to use.
 */
#include "game/npc/zombie_payloads.h"

#include <cmath>

#include "game/npc/checked_unpack.h"
#include "game/npc/generic_npc_events.h"

namespace
{
bool IsUnitOrLess(const SVector3& v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return false;
    // The limit is 1.01 squared, so a unit vector with up to one percent of rounding error passes;
    // a zero vector passes too.
    return v.x * v.x + v.y * v.y + v.z * v.z <= 1.0201f;
}
} // namespace

SPointMsg::SPointMsg() { AddField(&m_vPoint, 12, &m_NodePoint); }

bool SPointMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SPointMsg& m) { return Network::IsNpcEventPointInRange(m.m_vPoint); });
}

bool SNetMsgBytePair::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SNetMsgBytePair& m) { return m.m_nA <= 1 && m.m_nB <= 1; });
}

SBytePointMsg::SBytePointMsg()
{
    AddField(&m_nIndex, 1, &m_NodeIndex);
    AddField(&m_vVector, 12, &m_NodeVector);
}

bool SBytePointMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SBytePointMsg& m) {
        // The index is unsigned, so one upper bound is enough: 4 passes, 5 is refused.
        return m.m_nIndex < kZombieBodyPartCount && Network::IsNpcEventPointInRange(m.m_vVector);
    });
}

SIntShortMsg::SIntShortMsg()
{
    AddField(&m_nValue, 4, &m_NodeValue);
    AddField(&m_nIndex, 2, &m_NodeIndex);
}

bool SIntShortMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SIntShortMsg& m) {
        // Both -1 values are the defaults and stand for none; 0x1000000 no longer fits 24 bits and
        // is refused.
        return (m.m_nValue == -1 || (m.m_nValue >= 0 && m.m_nValue <= 0xFFFFFF)) && m.m_nIndex >= -1;
    });
}

SShortFloatMsg::SShortFloatMsg()
{
    AddField(&m_nIndex, 2, &m_NodeIndex);
    AddField(&m_fValue, 4, &m_NodeValue);
}

bool SShortFloatMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SShortFloatMsg& m) {
        return m.m_nIndex >= 0 && std::isfinite(m.m_fValue) && m.m_fValue >= 0.0f &&
               m.m_fValue <= kZombieMaxWatchDelay;
    });
}

SFinishMoveMsg::SFinishMoveMsg()
{
    // The body is 2 + 12 + 2 + 2 + 1 = 19 bytes; a field added here changes the size that is
    // accepted.
    AddField(&m_nAttacker, 2, &m_NodeAttacker);
    AddField(&m_vDirection, 12, &m_NodeDirection);
    AddField(&m_nAnim, 2, &m_NodeAnim);
    AddField(&m_nMoverAnim, 2, &m_NodeMoverAnim);
    AddField(&m_nFlag, 1, &m_NodeFlag);
}

bool SFinishMoveMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    return UnpackInto(*this, p_pData, p_nSize, [](const SFinishMoveMsg& m) {
        return m.m_nAttacker >= 0 && m.m_nAnim >= 0 && m.m_nMoverAnim >= 0 && m.m_nFlag <= 1 &&
               IsUnitOrLess(m.m_vDirection);
    });
}
