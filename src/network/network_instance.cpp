/*
 * Numbers game objects per context and delivers typed messages to them through one shared event.
 * The constructor gives an instance the next registry slot, whose index is word 0 of its
 * reference; SendInstanceMessage packs a message into the event and fires it. OnTrigger looks the
 * reference up and calls the instance's handler. WriteFields and ReadFields translate between a
 * local player index and the machine that plays it, since that index differs between machines.
 * Slots of destroyed instances stay null until the registry is emptied, so a reference is not
 * reused before then.
 */
#include "network/network_instance.h"

#include <array>
#include <cstring>

#include "network/network_trace.h"
#include "network/wire_io.h"
#include "platform/log.h"

using namespace Network;

CNetworkInstance::CNetworkInstance() : m_pInstanceContext(&GetContext())
{
    CNetworkContext& rContext = *m_pInstanceContext;
    if (rContext.m_nInstanceCount >= kInstanceRegistrySize) {
        // The instance keeps no reference (messages to it are dropped); the
        // first refusal of a level is reported.
        if (rContext.m_nInstancesRefused++ == 0) {
            ErrorBox("Trop d'instances dans le level");
            LogPrint("Trop d'instances dans le level (%d), the next ones receive no message\n", kInstanceRegistrySize);
        }
        return;
    }
    // The reference counter and the instance count rise together here and are reset together in
    // ClearRegistryOf, so word 0 is also the index into m_apInstances. The third instance gets
    // word 0 = 2 and sits in slot 2.
    m_Ref.m_anWord[0] = static_cast<uint32_t>(rContext.m_nInstanceRefCounter++);
    m_Ref.m_anWord[1] = 0;
    rContext.m_apInstances[static_cast<size_t>(rContext.m_nInstanceCount++)] = this;
    ++rContext.m_nInstancesAlive;
    TraceInstanceReference(rContext, m_Ref.m_anWord[0], this);
    CScopedContext Scope(m_pInstanceContext);
    CreateInstanceEvent();
}

CNetworkInstance::~CNetworkInstance()
{
    CNetworkContext& rContext = *m_pInstanceContext;
    const uint32_t nIndex = m_Ref.m_anWord[0];
    // An instance that was refused, or that outlives a ClearRegistry, no longer matches its slot.
    // Comparing the pointer keeps it from erasing a newer instance with the same number or
    // lowering the alive count twice.
    if (nIndex < static_cast<uint32_t>(rContext.m_nInstanceCount) && rContext.m_apInstances[nIndex] == this) {
        rContext.m_apInstances[nIndex] = nullptr;
        for (int32_t& rPlayer : rContext.m_anPeerPlayerIndex)
            if (rPlayer == static_cast<int32_t>(nIndex)) rPlayer = -1;
        // The level's instances are gone: the next level starts at 0.
        if (--rContext.m_nInstancesAlive <= 0)
            ClearRegistryOf(rContext);
    }
}

void CNetworkInstance::OnInstanceMessage(uint16_t, const void*, int32_t) {}

CNetworkInstance* CNetworkInstance::GetRegisteredInstance(int32_t p_nIndex)
{
    CNetworkContext& rContext = GetContext();
    if (p_nIndex < 0 || p_nIndex >= rContext.m_nInstanceCount) return nullptr;
    return rContext.m_apInstances[static_cast<size_t>(p_nIndex)];
}

int32_t CNetworkInstance::GetRegisteredCount()
{
    return GetContext().m_nInstanceCount;
}

int32_t CNetworkInstance::GetAliveCount()
{
    return GetContext().m_nInstancesAlive;
}

int32_t CNetworkInstance::GetRefusedCount()
{
    return GetContext().m_nInstancesRefused;
}

// The level close also ends the shared event: the next level's first
// instance makes it afresh, so that it takes its slot in that level's object
// table at the same point on every machine.
void CNetworkInstance::ClearRegistry()
{
    ClearRegistryOf(GetContext());
    DestroyInstanceEvent();
}

// Takes the context as a parameter because the destructor must empty the registry its instance
// belongs to, which need not be the current one.
void CNetworkInstance::ClearRegistryOf(CNetworkContext& p_rContext)
{
    // The waiting trace lines look instances up in the registry, so they have to be written before
    // the slots are cleared.
    if (IsNetworkTraceOn() && p_rContext.m_nInstanceCount > 0) {
        FlushTracedReferences(p_rContext);
        LogPrint("Network trace: the instance registry is emptied (%d references taken)\n", p_rContext.m_nInstanceCount);
    }
    p_rContext.m_apInstances.fill(nullptr);
    p_rContext.m_nInstanceCount = 0;
    p_rContext.m_nInstanceRefCounter = 0;
    p_rContext.m_nInstancesAlive = 0;
    p_rContext.m_nInstancesRefused = 0;
    p_rContext.m_anPeerPlayerIndex.fill(-1);
}

void SetPeerPlayerInstance(int16_t p_nPeer, const CNetworkInstance* p_pInstance)
{
    CNetworkContext& rContext = GetContext();
    if (p_nPeer < 0 || p_nPeer >= static_cast<int16_t>(rContext.m_anPeerPlayerIndex.size())) return;
    int32_t nIndex = -1;
    if (p_pInstance) {
        const uint32_t nWord = p_pInstance->GetInstanceRef().m_anWord[0];
        // The entry is set only for an instance that holds its slot in this context. Null, a
        // refused instance or one of another context leaves nIndex at -1, which forgets the peer's
        // player.
        if (nWord < static_cast<uint32_t>(rContext.m_nInstanceCount) && rContext.m_apInstances[nWord] == p_pInstance)
            nIndex = static_cast<int32_t>(nWord);
    }
    rContext.m_anPeerPlayerIndex[static_cast<size_t>(p_nPeer)] = nIndex;
}

bool GetNetworkInstanceRef(SNetworkInstanceRef* p_pRef, int32_t p_nIndex)
{
    const CNetworkInstance* pInstance = CNetworkInstance::GetRegisteredInstance(p_nIndex);
    *p_pRef = pInstance ? pInstance->GetInstanceRef() : SNetworkInstanceRef{};
    return pInstance != nullptr;
}

// --- The shared event --------------------------------------------------------

namespace {
// The event whose failed send was last reported.
const CNetworkInstanceEvent* g_pReportedNoSlot = nullptr;

CNetworkInstance* FindInstance(CNetworkContext& p_rContext, const SNetworkInstanceRef& p_rRef)
{
    // The reference of none has word 0 all ones and fails the count test. A destroyed instance
    // passes it but its slot holds null, so callers get null in both cases. Word 1 is not looked
    // at.
    const uint32_t nIndex = p_rRef.m_anWord[0];
    if (nIndex >= static_cast<uint32_t>(p_rContext.m_nInstanceCount)) return nullptr;
    return p_rContext.m_apInstances[nIndex];
}
}  // namespace

CNetworkInstanceEvent::CNetworkInstanceEvent() : ReliableEvent(true) {}

bool CNetworkInstanceEvent::Send(const SNetworkInstanceRef& p_rRef, uint16_t p_nType, const CNetworkEventData* p_pPayload)
{
    // In a network game an event without a slot of the object table (made
    // before the network layer started) reaches neither a peer nor the
    // handler here: the send fails, reported once per event.
    if (m_pContext->m_nLocalPeerId != kPeerNone && m_nIndex == -1) {
        if (g_pReportedNoSlot != this) {
            g_pReportedNoSlot = this;
            LogPrint("SendInstanceMessage : the instance event holds no network slot, message %u to instance %u is not "
                     "sent (and no later one)\n",
                     unsigned(p_nType), p_rRef.m_anWord[0]);
        }
        return false;
    }
    if (IsLocallyOwned()) {
        int32_t nLength = 0;
        if (p_pPayload) {
            // A negative result ends the send before the reference, type and length change.
            // Without a payload object the length stays 0.
            nLength = p_pPayload->Pack(m_aPayload, kInstancePayloadSize);
            if (nLength < 0) return false;
        }
        m_Ref = p_rRef;
        m_nType = p_nType;
        m_nPayloadLength = nLength;
    }
    // Sent from here, even from a handler of a peer's message: the handlers
    // that run now must not take it for that peer's.
    const int32_t nReading = m_pContext->m_nReadingPeer;
    m_pContext->m_nReadingPeer = kPeerNone;
    Fire(kAllPeers);
    // Put back rather than left at none, because the caller may be a handler still working on a
    // peer's message.
    m_pContext->m_nReadingPeer = nReading;
    return true;
}

void CNetworkInstanceEvent::OnTrigger()
{
    // Looked up at delivery, since the instance may have been destroyed after the message was
    // stored; such a message is counted as a drop.
    CNetworkInstance* pInstance = FindInstance(*m_pContext, m_Ref);
    if (!pInstance) {
        m_pContext->ReportDrop("instance message %u to unknown instance %u", m_nType, m_Ref.m_anWord[0]);
        return;
    }
    // The handler may send an instance message itself, which refills this
    // shared event: it gets its own copy of type and payload.
    const uint16_t nType = m_nType;
    const int32_t nLength = m_nPayloadLength >= 1 ? m_nPayloadLength : 0;
    std::array<uint8_t, kInstancePayloadSize> aPayload;
    if (nLength > 0) std::memcpy(aPayload.data(), m_aPayload, static_cast<size_t>(nLength));
    pInstance->OnInstanceMessage(nType, nLength > 0 ? aPayload.data() : nullptr, nLength);
}

// Reads into locals and checks them before the event's reference, type and length change. The
// handler is not called from here.
bool CNetworkInstanceEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    SNetworkInstanceRef Ref;
    uint16_t nType = 0;
    int32_t nLength = 0;
    if (!WireReadU32(p_rStream, &Ref.m_anWord[0]) || !WireReadU32(p_rStream, &Ref.m_anWord[1]) ||
        !WireReadU16(p_rStream, &nType) || !WireReadPackedInt(p_rStream, &nLength))
        return FailRead("truncated instance message");
    if (Ref.m_anWord[0] == kPeerPlayerRefWord) {
        // The player of the machine named in word 1, as this machine registered it.
        const uint32_t nPeer = Ref.m_anWord[1];
        if (nPeer >= m_pContext->m_anPeerPlayerIndex.size() || m_pContext->m_anPeerPlayerIndex[nPeer] < 0)
            return FailRead("reference names the player of an unknown machine");
        // Turns the machine's name back into a local index. If peer 1's player is registered here
        // as instance 5, the words 0xFFFFFFFE, 1 become 5, 0.
        Ref.m_anWord[0] = static_cast<uint32_t>(m_pContext->m_anPeerPlayerIndex[nPeer]);
        Ref.m_anWord[1] = 0;
    }
    // The upper bound protects m_aPayload, which is filled directly below. A negative length is
    // taken as no payload.
    if (nLength > static_cast<int32_t>(kInstancePayloadSize)) return FailRead("payload length beyond 1536 bytes");
    if (nLength < 0) nLength = 0;
    if (p_rStream.GetMessageSize() < static_cast<uint32_t>(nLength))
        return FailRead("payload length beyond the message");
    // Checked after the player translation, so that both kinds of reference must lead to a living
    // instance here.
    if (!FindInstance(*m_pContext, Ref)) return FailRead("reference names no registered instance");
    if (!WireRead(p_rStream, m_aPayload, static_cast<uint32_t>(nLength))) return FailRead("truncated payload");
    m_Ref = Ref;
    m_nType = nType;
    m_nPayloadLength = nLength;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CNetworkInstanceEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    SNetworkInstanceRef Ref = m_Ref;
    // Searches for a peer whose player is the target: with peer 1's player at index 5, the
    // reference 5, 0 goes out as 0xFFFFFFFE, 1. The test for >= 0 matters because an unset entry,
    // -1, would become all ones when cast and match the reference of none.
    for (size_t nPeer = 0; nPeer < m_pContext->m_anPeerPlayerIndex.size(); ++nPeer)
        if (m_pContext->m_anPeerPlayerIndex[nPeer] >= 0 &&
            static_cast<uint32_t>(m_pContext->m_anPeerPlayerIndex[nPeer]) == m_Ref.m_anWord[0]) {
            Ref.m_anWord[0] = kPeerPlayerRefWord;
            Ref.m_anWord[1] = static_cast<uint32_t>(nPeer);
            break;
        }
    WireWriteU32(p_rStream, Ref.m_anWord[0]);
    WireWriteU32(p_rStream, Ref.m_anWord[1]);
    WireWriteU16(p_rStream, m_nType);
    WireWritePackedInt(p_rStream, m_nPayloadLength);
    if (m_nPayloadLength > 0) WireWrite(p_rStream, m_aPayload, static_cast<uint32_t>(m_nPayloadLength));
}

// --- Global event --------------------------------------------------------------

void CreateInstanceEvent()
{
    CNetworkContext& rContext = GetContext();
    // Each registered instance comes through here, so only the first one creates the event and the
    // later calls change nothing.
    if (rContext.m_pInstanceEvent) return;
    rContext.m_pInstanceEvent = new CNetworkInstanceEvent();
    rContext.m_pInstanceEvent->SetOwner(kPeerShared);
}

void DestroyInstanceEvent()
{
    CNetworkContext& rContext = GetContext();
    // Forgets the address before the event is deleted. A later event could be allocated at the
    // same address, and its first failed send would then go unreported.
    if (g_pReportedNoSlot == rContext.m_pInstanceEvent) g_pReportedNoSlot = nullptr;
    delete rContext.m_pInstanceEvent;
    rContext.m_pInstanceEvent = nullptr;
}

CNetworkInstanceEvent* GetInstanceEvent()
{
    return GetContext().m_pInstanceEvent;
}

bool SendInstanceMessage(const SNetworkInstanceRef& p_rRef, uint16_t p_nType, const CNetworkEventData* p_pPayload)
{
    CNetworkInstanceEvent* pEvent = GetContext().m_pInstanceEvent;
    // No event exists until an instance registers or CreateInstanceEvent is called, nor after
    // ClearRegistry until one of these happens again.
    if (!pEvent) {
        LogPrint("SendInstanceMessage : no instance event");
        return false;
    }
    return pEvent->Send(p_rRef, p_nType, p_pPayload);
}
