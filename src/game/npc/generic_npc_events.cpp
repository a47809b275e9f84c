/*
 * Carries an NPC's life changes, from appearing to being killed, between its owner and the peers.
 * Send stores any arguments in the event's members on the owning machine before firing, and
 * WriteFields puts those members on the stream. ReadFields parses into locals and copies them over
 * only once the event's own group was accepted, so a refused group leaves the earlier values in
 * place. OnTrigger then hands the members to the attached CGenericNpc, if there is one. The effect
 * events instead call OnTrigger themselves, after being written as well as after being read.
 */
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
// Brings an id into the form the readers accept: a negative one becomes -1, others keep their low
// 24 bits, so 0x02000015 gives 0x15.
int32_t PackedIndex(int32_t p_nId) { return p_nId < 0 ? -1 : (p_nId & 0xFFFFFF); }
} // namespace

// ---- Appear ----

void GenericNpcStartAppearEvent::Send(const SVector3& p_rPoint, bool p_bFlag, int32_t p_nRelated)
{
    // Elsewhere than on the owner the arguments are ignored, and Fire goes out with the members as
    // they stand.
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
        // The owner's impulse goes with the event (and plays here too).
        if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
            m_vImpulse = pNpc->m_vDeathImpulse;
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
    // The impulse is fetched again at write time, so a change made to the NPC after Send still
    // reaches the peers. Without a target the last stored value is written.
    if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
        m_vImpulse = pNpc->m_vDeathImpulse;
    f.m_vImpulse = m_vImpulse;
    WriteNpcDeadFields(p_rStream, f, false);
}

void GenericNpcStartDeadEvent::OnTrigger()
{
    if (CGenericNpc* pNpc = GetCallbackTarget<CGenericNpc>())
    {
        // Has to precede the call, which passes only the killer and the flag: the NPC finds the
        // impulse in its own member.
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
        // The style is captured here only; unlike the impulse of the start dead event, WriteFields
        // does not refresh it.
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

// Mirrors OnRead, so the sender plays the effect when the event is written and a receiver when it
// is read.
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
    // Stops at the first field that fails. The section is closed before the result is looked at,
    // so a truncated message does not leave it open.
    const bool bRead = ReadNpcEventPoint(p_rStream, &a) && ReadNpcEventPoint(p_rStream, &b) && WireReadI32(p_rStream, &n);
    p_rStream.ToggleSection();
    if (!bRead)
        return FailRead("truncated NPC effect event");
    if (!IsNpcEventPointInRange(a) || !IsNpcEventPointInRange(b))
        return FailRead("NPC effect point out of range");
    m_vFirst = a;
    m_vSecond = b;
    m_nValue = n;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void FxFreezedEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    // Same order as in ReadFields: first point, second point, value. Both sides have to change
    // together.
    WriteNpcEventPoint(p_rStream, m_vFirst);
    WriteNpcEventPoint(p_rStream, m_vSecond);
    WireWriteI32(p_rStream, m_nValue);
    p_rStream.ToggleSection();
}

} // namespace Network

