#include "game/npc/generic_npc_events.h"

#include <cmath>
#include <cstring>

#include "game/npc/generic_npc.h"
#include "network/hit_events.h"
#include "network/network_buffer_in.h"
#include "network/wire_io.h"

namespace Network
{
namespace
{
bool ReadPoint(INetworkBufferIn& p_rStream, SVector3* p_pOut)
{
    return WireReadF32(p_rStream, &p_pOut->x) && WireReadF32(p_rStream, &p_pOut->y) &&
           WireReadF32(p_rStream, &p_pOut->z);
}
void WritePoint(INetworkBufferOut& p_rStream, const SVector3& p_rPoint)
{
    WireWriteF32(p_rStream, p_rPoint.x);
    WireWriteF32(p_rStream, p_rPoint.y);
    WireWriteF32(p_rStream, p_rPoint.z);
}
bool PointInRange(const SVector3& v, float p_fLimit)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= p_fLimit &&
           std::fabs(v.y) <= p_fLimit && std::fabs(v.z) <= p_fLimit;
}
// A flag byte: 0 or 1, anything else refused.
bool ReadFlag(INetworkBufferIn& p_rStream, bool* p_pOut, bool* p_pValid)
{
    uint8_t b = 0;
    if (!WireReadU8(p_rStream, &b))
        return false;
    *p_pValid = b <= 1;
    *p_pOut = b == 1;
    return true;
}
int32_t PackedIndex(int32_t p_nId) { return p_nId < 0 ? -1 : (p_nId & 0xFFFFFF); }
} // namespace

void WriteNpcAppearFields(INetworkBufferOut& p_rStream, const SNpcAppearFields& f)
{
    p_rStream.ToggleSection();
    WireWriteBool(p_rStream, f.m_bFlag);
    p_rStream.ToggleSection();
    WritePoint(p_rStream, f.m_vPoint);
    WireWritePackedInt(p_rStream, f.m_nRelated);
    p_rStream.ToggleSection();
}

bool ReadNpcAppearFields(INetworkBufferIn& p_rStream, SNpcAppearFields* p_pFields, const char** p_pReason)
{
    SNpcAppearFields f;
    bool bFlagValid = false;
    p_rStream.ToggleSection();
    bool bRead = ReadFlag(p_rStream, &f.m_bFlag, &bFlagValid);
    p_rStream.ToggleSection();
    bRead = bRead && ReadPoint(p_rStream, &f.m_vPoint) && WireReadPackedInt(p_rStream, &f.m_nRelated);
    p_rStream.ToggleSection();
    const char* szReason = nullptr;
    if (!bRead)
        szReason = "truncated NPC appear event";
    else if (!bFlagValid)
        szReason = "NPC appear flag out of range";
    else if (!PointInRange(f.m_vPoint, kNpcEventPointLimit))
        szReason = "NPC appear point out of range";
    else if (!IsValidWireInstanceId(f.m_nRelated))
        szReason = "NPC appear names an instance out of range";
    if (szReason != nullptr)
    {
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    *p_pFields = f;
    return true;
}

void WriteNpcDeadFields(INetworkBufferOut& p_rStream, const SNpcDeadFields& f, bool p_bStyle)
{
    p_rStream.ToggleSection();
    WireWriteBool(p_rStream, f.m_bFlag);
    p_rStream.ToggleSection();
    WireWritePackedInt(p_rStream, f.m_nKiller);
    if (p_bStyle)
        WireWritePackedInt(p_rStream, f.m_nDeathStyle);
    else
        WritePoint(p_rStream, f.m_vImpulse);
    p_rStream.ToggleSection();
}

bool ReadNpcDeadFields(INetworkBufferIn& p_rStream, SNpcDeadFields* p_pFields, bool p_bStyle, const char** p_pReason)
{
    SNpcDeadFields f;
    bool bFlagValid = false;
    p_rStream.ToggleSection();
    bool bRead = ReadFlag(p_rStream, &f.m_bFlag, &bFlagValid);
    p_rStream.ToggleSection();
    bRead = bRead && WireReadPackedInt(p_rStream, &f.m_nKiller);
    if (p_bStyle)
        bRead = bRead && WireReadPackedInt(p_rStream, &f.m_nDeathStyle);
    else
        bRead = bRead && ReadPoint(p_rStream, &f.m_vImpulse);
    p_rStream.ToggleSection();
    const char* szReason = nullptr;
    if (!bRead)
        szReason = "truncated NPC death event";
    else if (!bFlagValid)
        szReason = "NPC death flag out of range";
    else if (!IsValidWireInstanceId(f.m_nKiller))
        szReason = "NPC death names a killer out of range";
    else if (p_bStyle && (f.m_nDeathStyle < 0 || f.m_nDeathStyle >= kNpcDeathStyleCount))
        szReason = "NPC death style out of range";
    else if (!p_bStyle && !PointInRange(f.m_vImpulse, kNpcEventPointLimit))
        szReason = "NPC death impulse out of range";
    if (szReason != nullptr)
    {
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    *p_pFields = f;
    return true;
}

// ---- Appear ----

void GenericNpcStartAppearEvent::Send(const SVector3& p_rPoint, bool p_bFlag, int32_t p_nRelated)
{
    if (IsLocallyOwned())
    {
        m_vPoint = p_rPoint;
        m_bFlag = p_bFlag;
        m_nRelated = PackedIndex(p_nRelated);
    }
    Fire(kAllPeers);
}

bool GenericNpcStartAppearEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    SNpcAppearFields f;
    const char* szReason = nullptr;
    if (!ReadNpcAppearFields(p_rStream, &f, &szReason))
        return FailRead(szReason);
    m_bFlag = f.m_bFlag;
    m_vPoint = f.m_vPoint;
    m_nRelated = f.m_nRelated;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void GenericNpcStartAppearEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WriteNpcAppearFields(p_rStream, {m_bFlag, m_vPoint, m_nRelated});
}

void GenericNpcStartAppearEvent::OnTrigger()
{
    if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
        pNpc->AppearAt(m_vPoint, m_bFlag ? 1 : 0, m_nRelated);
}

// ---- Start dead ----

void GenericNpcStartDeadEvent::Send(int32_t p_nKiller, bool p_bFlag)
{
    if (IsLocallyOwned())
    {
        m_nKiller = PackedIndex(p_nKiller);
        m_bFlag = p_bFlag;
    }
    Fire(kAllPeers);
}

bool GenericNpcStartDeadEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    SNpcDeadFields f;
    const char* szReason = nullptr;
    if (!ReadNpcDeadFields(p_rStream, &f, false, &szReason))
        return FailRead(szReason);
    m_bFlag = f.m_bFlag;
    m_nKiller = f.m_nKiller;
    m_vImpulse = f.m_vImpulse;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void GenericNpcStartDeadEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    SNpcDeadFields f;
    f.m_bFlag = m_bFlag;
    f.m_nKiller = m_nKiller;
    if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
        m_vImpulse = pNpc->m_vDeathImpulse;
    f.m_vImpulse = m_vImpulse;
    WriteNpcDeadFields(p_rStream, f, false);
}

void GenericNpcStartDeadEvent::OnTrigger()
{
    if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
    {
        pNpc->m_vDeathImpulse = m_vImpulse;
        pNpc->OnStartDeadEvent(m_nKiller, m_bFlag);
    }
}

// ---- Start dead without animation ----

void GenericNpcStartDeadWithoutAnimEvent::Send(int32_t p_nKiller, bool p_bFlag)
{
    if (IsLocallyOwned())
    {
        m_nKiller = PackedIndex(p_nKiller);
        m_bFlag = p_bFlag;
        if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
            m_nDeathStyle = pNpc->m_nDeathStyle;
    }
    Fire(kAllPeers);
}

bool GenericNpcStartDeadWithoutAnimEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    SNpcDeadFields f;
    const char* szReason = nullptr;
    if (!ReadNpcDeadFields(p_rStream, &f, true, &szReason))
        return FailRead(szReason);
    m_bFlag = f.m_bFlag;
    m_nKiller = f.m_nKiller;
    m_nDeathStyle = f.m_nDeathStyle;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void GenericNpcStartDeadWithoutAnimEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    SNpcDeadFields f;
    f.m_bFlag = m_bFlag;
    f.m_nKiller = m_nKiller;
    f.m_nDeathStyle = m_nDeathStyle;
    WriteNpcDeadFields(p_rStream, f, true);
}

void GenericNpcStartDeadWithoutAnimEvent::OnTrigger()
{
    if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
        pNpc->OnStartDeadWithoutAnimEvent(m_nDeathStyle);
}

void GenericNpcKilledEvent::OnTrigger()
{
    if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
        pNpc->OnKilledEvent();
}

void FxParamEvent::OnRead()
{
    m_abFlags[0] = m_abFlags[1] = 1;
    OnTrigger();
}

void FxParamEvent::OnWritten()
{
    m_abFlags[0] = m_abFlags[1] = 1;
    OnTrigger();
}

bool FxFreezedEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    SVector3 a, b;
    int32_t n = 0;
    p_rStream.ToggleSection();
    const bool bRead = ReadPoint(p_rStream, &a) && ReadPoint(p_rStream, &b) && WireReadI32(p_rStream, &n);
    p_rStream.ToggleSection();
    if (!bRead)
        return FailRead("truncated NPC effect event");
    if (!PointInRange(a, kNpcEventPointLimit) || !PointInRange(b, kNpcEventPointLimit))
        return FailRead("NPC effect point out of range");
    m_vFirst = a;
    m_vSecond = b;
    m_nValue = n;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void FxFreezedEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WritePoint(p_rStream, m_vFirst);
    WritePoint(p_rStream, m_vSecond);
    WireWriteI32(p_rStream, m_nValue);
    p_rStream.ToggleSection();
}

} // namespace Network

// ---- Payloads ----

SHitMessage::SHitMessage()
{
    AddField(&m_nBone, sizeof(m_nBone), &m_NodeBone);
    AddField(&m_vPoint, sizeof(m_vPoint), &m_NodePoint);
    AddField(&m_vDirection, sizeof(m_vDirection), &m_NodeDirection);
    AddField(&m_nFlag1, sizeof(m_nFlag1), &m_NodeFlag1);
    AddField(&m_nFlag2, sizeof(m_nFlag2), &m_NodeFlag2);
    AddField(&m_nFlag3, sizeof(m_nFlag3), &m_NodeFlag3);
    AddField(&m_fScale, sizeof(m_fScale), &m_NodeScale);
}

bool SHitMessage::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    if (p_pData == nullptr || p_nSize != GetDataSize())
        return false;
    SHitMessage m;
    if (!m.Unpack(p_pData, p_nSize))
        return false;
    auto Finite = [](const SVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    const SVector3& d = m.m_vDirection;
    if (m.m_nBone < 0 || m.m_nBone > 255 || !Finite(m.m_vPoint) || std::fabs(m.m_vPoint.x) > 1e6f ||
        std::fabs(m.m_vPoint.y) > 1e6f || std::fabs(m.m_vPoint.z) > 1e6f || !Finite(d) ||
        d.x * d.x + d.y * d.y + d.z * d.z > 1.01f || m.m_nFlag1 > 1 || m.m_nFlag2 > 1 || m.m_nFlag3 > 1 ||
        !std::isfinite(m.m_fScale) || m.m_fScale < 0.0f || m.m_fScale > 100.0f)
        return false;
    m_nBone = m.m_nBone;
    m_vPoint = m.m_vPoint;
    m_vDirection = m.m_vDirection;
    m_nFlag1 = m.m_nFlag1;
    m_nFlag2 = m.m_nFlag2;
    m_nFlag3 = m.m_nFlag3;
    m_fScale = m.m_fScale;
    return true;
}

SShortPairMsg::SShortPairMsg()
{
    AddField(&m_nFirst, sizeof(m_nFirst), &m_NodeFirst);
    AddField(&m_nSecond, sizeof(m_nSecond), &m_NodeSecond);
}

bool SShortPairMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    if (p_pData == nullptr || p_nSize != GetDataSize())
        return false;
    SShortPairMsg m;
    if (!m.Unpack(p_pData, p_nSize) || m.m_nFirst < -1)
        return false;
    m_nFirst = m.m_nFirst;
    m_nSecond = m.m_nSecond;
    return true;
}
