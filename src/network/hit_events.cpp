/*
 * Carries character and physics hits between the two machines so that both apply them. SendHit
 * decides what a local hit becomes: a broadcast event, or on the client a request to the host for
 * its own player's hit. The host checks a request in OnRead and runs it through the target with
 * the broadcast marked as forwarded; when a broadcast triggers, the target is called with
 * m_bApplying set, and SendHit then answers true. Each network context has its own set of events,
 * created on first use and sharing one hit world for lookups. Small accessors for the pending
 * invitation close the file.
 */
#include "network/hit_events.h"

#include <cmath>
#include <cstring>

#include "network/online_session.h"
#include "network/wire_io.h"

namespace Network {

namespace {

// Kept inside a function so that the map exists whenever it is first asked for, whatever the order
// of static initialisation. The key is the context's address, so DestroyHitEvents has to run
// before a context goes, or a later one at the same address would inherit its set.
std::map<CNetworkContext*, std::unique_ptr<SHitEvents>>& HitEventSets()
{
    static std::map<CNetworkContext*, std::unique_ptr<SHitEvents>> s_Sets;
    return s_Sets;
}

// Without a network game there is no local peer id, and the machine decides its own hits as the
// host does.
bool IsHostOrOfflineIn(const CNetworkContext& p_rContext)
{
    return p_rContext.m_nLocalPeerId == kPeerNone || p_rContext.m_nLocalPeerId == kPeerHost;
}

// Stops at the first missing value with the earlier ones already stored. The caller reads into a
// local record, so a half-read vector goes no further.
bool ReadFloats(INetworkBufferIn& p_rStream, float* p_pValues, int p_nCount)
{
    for (int i = 0; i < p_nCount; ++i) {
        if (!WireReadF32(p_rStream, &p_pValues[i])) return false;
    }
    return true;
}

bool AllFinite(const float* p_pValues, int p_nCount)
{
    for (int i = 0; i < p_nCount; ++i) {
        if (!std::isfinite(p_pValues[i])) return false;
    }
    return true;
}

void WriteFloats(INetworkBufferOut& p_rStream, const float* p_pValues, int p_nCount)
{
    for (int i = 0; i < p_nCount; ++i) WireWriteF32(p_rStream, p_pValues[i]);
}

// This order is the wire format, and ReadHit has to match it field by field. It is not the array's
// order: value 1 goes before the two vectors, then 2 and 4 packed, then 3 and 0.
void WriteCharacterHit(INetworkBufferOut& p_rStream, int32_t p_nTarget, const SCharacterHitRecord& p_rRecord)
{
    p_rStream.ToggleSection();
    WireWriteI32(p_rStream, p_nTarget);
    WireWriteI32(p_rStream, p_rRecord.m_nAttacker);
    WireWriteI32(p_rStream, p_rRecord.m_anValue[1]);
    WriteFloats(p_rStream, p_rRecord.m_afA, 3);
    WriteFloats(p_rStream, p_rRecord.m_afB, 3);
    WireWritePackedInt(p_rStream, p_rRecord.m_anValue[2]);
    WireWritePackedInt(p_rStream, p_rRecord.m_anValue[4]);
    WireWriteI32(p_rStream, p_rRecord.m_anValue[3]);
    WireWriteI32(p_rStream, p_rRecord.m_anValue[0]);
    p_rStream.ToggleSection();
}

// A client asks the host only for the hits of its own player character
// (kind 2, the second player: the one the requesting client runs); a
// request in anyone else's name is not the client's to make.
const char* CheckRequest(IHitWorld* p_pWorld, int32_t p_nAttacker)
{
    if (!p_pWorld) return "no hit world here";
    // An attacker of -1 is ruled out before GetKind is asked about it. The text returned ends up
    // in the drop report; null means the request may go ahead.
    if (p_nAttacker == -1 || p_pWorld->GetKind(p_nAttacker) != 2) return "the attacker is not the client's player";
    return nullptr;
}

}  // namespace

bool BaseHitEvent::CheckSender()
{
    // The peer being read is a buffer slot: the sender is the machine in it.
    const int32_t nPeer =
        m_pContext->m_nReadingPeer == kPeerNone ? kPeerNone : m_pContext->GetSlotPeerId(m_pContext->m_nReadingPeer);
    // Keeps one machine from sending the events that the other owns: a broadcast owned by the host
    // fails when it arrives from the client. A negative owner, or a read that belongs to no peer,
    // passes without the test.
    if (m_nOwner >= 0 && nPeer != kPeerNone && nPeer != m_nOwner) return FailRead("hit event from a peer that does not own it");
    return true;
}

// The second ToggleSection runs even when a field is missing, so the section is closed again
// before the failure is reported. Target and record are stored only after the last check, so a
// failed read keeps the event's previous hit.
bool BaseCharacterHitEvent::ReadHit(INetworkBufferIn& p_rStream)
{
    if (!CheckSender()) return false;
    int32_t nTarget = -1;
    SCharacterHitRecord Record;
    p_rStream.ToggleSection();
    const bool bRead = WireReadI32(p_rStream, &nTarget) && WireReadI32(p_rStream, &Record.m_nAttacker) &&
                       WireReadI32(p_rStream, &Record.m_anValue[1]) && ReadFloats(p_rStream, Record.m_afA, 3) &&
                       ReadFloats(p_rStream, Record.m_afB, 3) && WireReadPackedInt(p_rStream, &Record.m_anValue[2]) &&
                       WireReadPackedInt(p_rStream, &Record.m_anValue[4]) &&
                       WireReadI32(p_rStream, &Record.m_anValue[3]) && WireReadI32(p_rStream, &Record.m_anValue[0]);
    p_rStream.ToggleSection();
    if (!bRead) return FailRead("truncated character hit");
    // The ids come from the other machine, so their range is checked before they are used to look
    // up a character.
    if (!IsValidWireInstanceId(nTarget) || !IsValidWireInstanceId(Record.m_nAttacker))
        return FailRead("character hit names an instance id out of range");
    if (!AllFinite(Record.m_afA, 3) || !AllFinite(Record.m_afB, 3)) return FailRead("character hit vector is not finite");
    m_nTarget = nTarget;
    m_Record = Record;
    return true;
}

bool BaseCharacterHitEvent::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    return ReadHit(p_rStream);
}

void BaseCharacterHitEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WriteCharacterHit(p_rStream, m_nTarget, m_Record);
}

// Works like the character version, except that the body travels as raw bytes which are not
// interpreted here; both machines must lay it out alike.
bool BasePhysicHitEvent::ReadHit(INetworkBufferIn& p_rStream)
{
    if (!CheckSender()) return false;
    int32_t nTarget = -1;
    SPhysicHitRecord Record;
    p_rStream.ToggleSection();
    const bool bRead = WireReadI32(p_rStream, &nTarget) && WireReadI32(p_rStream, &Record.m_nAttacker) &&
                       WireRead(p_rStream, Record.m_aBody, sizeof(Record.m_aBody));
    p_rStream.ToggleSection();
    if (!bRead) return FailRead("truncated physics hit");
    if (!IsValidWireInstanceId(nTarget) || !IsValidWireInstanceId(Record.m_nAttacker))
        return FailRead("physics hit names an instance id out of range");
    m_nTarget = nTarget;
    m_Record = Record;
    return true;
}

bool BasePhysicHitEvent::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    return ReadHit(p_rStream);
}

void BasePhysicHitEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WireWriteI32(p_rStream, m_nTarget);
    WireWriteI32(p_rStream, m_Record.m_nAttacker);
    WireWrite(p_rStream, m_Record.m_aBody, sizeof(m_Record.m_aBody));
    p_rStream.ToggleSection();
}

// Applies a broadcast hit on this machine. m_bApplying tells SendHit that a call made from inside
// OnImpact is the hit already agreed on; without it the target's call would fire the event again.
// If the target is not found, m_pResult stays null and nothing is counted.
void NewHitEvent::OnTrigger()
{
    SHitEvents& rSet = GetHitEvents(*m_pContext);
    m_bApplying = true;
    m_pResult = nullptr;
    if (IHitCharacter* pTarget = rSet.m_pWorld ? rSet.m_pWorld->FindCharacter(m_nTarget) : nullptr) {
        m_pResult = pTarget->OnImpact(m_Record);
        ++m_nAppliedCount;
    }
    m_bApplying = false;
}

void WallHitEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    // Never fired; kept registered so that both object tables stay in step.
    p_rStream.ToggleSection();
    p_rStream.ToggleSection();
}

// The applying flag belongs to this event alone, so a character hit that the target causes
// meanwhile still goes through the whole of SendHit.
void PhysicHitEvent::OnTrigger()
{
    SHitEvents& rSet = GetHitEvents(*m_pContext);
    m_bApplying = true;
    m_pResult = nullptr;
    if (IHitPhysicsObject* pTarget = rSet.m_pWorld ? rSet.m_pWorld->FindPhysicsObject(m_nTarget) : nullptr) {
        m_pResult = pTarget->OnPhysicHit(m_Record);
        ++m_nAppliedCount;
    }
    m_bApplying = false;
}

void RequestHitEvent::Send(int32_t p_nTarget, const SCharacterHitRecord& p_rRecord)
{
    // A machine that does not own the request leaves the fields alone, so a local hit cannot
    // overwrite what was last received.
    if (IsLocallyOwned()) {
        m_nTarget = p_nTarget;
        m_Record = p_rRecord;
    }
    ++m_nSentCount;
    Fire(kAllPeers);
}

bool RequestHitEvent::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    // Cleared before anything is read, so that OnRead cannot act on an earlier request when this
    // read fails.
    m_bReceived = false;
    if (!ReadHit(p_rStream)) return false;
    // Only the host decides hits.
    if (!IsHostOrOfflineIn(*m_pContext)) return FailRead("hit request read on a machine that is not the host");
    m_bReceived = true;
    return true;
}

// Runs a client's request on the host. m_bReceived is used up at once, so one successful read
// leads to one application at most.
void RequestHitEvent::OnRead()
{
    if (!m_bReceived) return;
    m_bReceived = false;
    ++m_nReceivedCount;
    SHitEvents& rSet = GetHitEvents(*m_pContext);
    if (const char* szRefusal = CheckRequest(rSet.m_pWorld, m_Record.m_nAttacker)) {
        ++m_nRefusedCount;
        m_pContext->ReportDrop("hit request on %d refused: %s", m_nTarget, szRefusal);
        return;
    }
    // CheckRequest has already turned away a null world, so the pointer needs no test here.
    IHitCharacter* pTarget = rSet.m_pWorld->FindCharacter(m_nTarget);
    if (!pTarget) {
        // It may have gone a moment ago: nothing to apply, but counted.
        m_pContext->ReportDrop("hit request on %d, a character this machine does not have", m_nTarget);
        return;
    }
    // The attacker is of kind 2, and SendHit drops such hits on the host unless they are
    // forwarded. The mark lets the target's own SendCharacterHit call through to the broadcast. It
    // is taken back right away, so that hits the host works out itself for that player are dropped
    // again.
    rSet.m_NewHit.SetForwarded(true);
    pTarget->OnImpact(m_Record);
    rSet.m_NewHit.SetForwarded(false);
}

void RequestPhysicHitEvent::Send(int32_t p_nTarget, const SPhysicHitRecord& p_rRecord)
{
    if (IsLocallyOwned()) {
        m_nTarget = p_nTarget;
        m_Record = p_rRecord;
    }
    ++m_nSentCount;
    Fire(kAllPeers);
}

// When the host test fails, the target and record are already stored, but m_bReceived stays false
// and OnRead ignores them.
bool RequestPhysicHitEvent::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    m_bReceived = false;
    if (!ReadHit(p_rStream)) return false;
    if (!IsHostOrOfflineIn(*m_pContext)) return FailRead("hit request read on a machine that is not the host");
    m_bReceived = true;
    return true;
}

void RequestPhysicHitEvent::OnRead()
{
    // The host applies a client's physics hit like a character hit, so that
    // it takes effect on both machines.
    if (!m_bReceived) return;
    m_bReceived = false;
    SHitEvents& rSet = GetHitEvents(*m_pContext);
    if (const char* szRefusal = CheckRequest(rSet.m_pWorld, m_Record.m_nAttacker)) {
        ++m_nRefusedCount;
        m_pContext->ReportDrop("physics hit request on %d refused: %s", m_nTarget, szRefusal);
        return;
    }
    IHitPhysicsObject* pTarget = rSet.m_pWorld->FindPhysicsObject(m_nTarget);
    if (!pTarget) {
        m_pContext->ReportDrop("physics hit request on %d, an object this machine does not have", m_nTarget);
        return;
    }
    // The mark has to be on m_PhysicHit, the event that SendPhysicHit looks at; a mark on m_NewHit
    // would not let this hit through.
    rSet.m_PhysicHit.SetForwarded(true);
    pTarget->OnPhysicHit(m_Record);
    rSet.m_PhysicHit.SetForwarded(false);
}

// Map entries do not move when others are added, so the returned reference stays valid until
// DestroyHitEvents erases the entry.
SHitEvents& GetHitEvents(CNetworkContext& p_rContext)
{
    auto& rSets = HitEventSets();
    std::unique_ptr<SHitEvents>& rSet = rSets[&p_rContext];
    if (!rSet) {
        // The events belong to the context they are built in.
        CScopedContext Scope(&p_rContext);
        rSet = std::make_unique<SHitEvents>();
    }
    return *rSet;
}

SHitEvents& GetHitEvents()
{
    return GetHitEvents(GetContext());
}

// References to this context's events are invalid afterwards. The next GetHitEvents call builds a
// fresh set, unregistered and without a hit world.
void DestroyHitEvents()
{
    HitEventSets().erase(&GetContext());
}

// Once registered, a further call is ignored even if it names other owners; UnregisterHitEvents
// has to come first. The order of the six calls must be the same on both machines, so a new event
// needs the same place on each.
void RegisterHitEvents(int16_t p_nBroadcastOwner, int16_t p_nRequestOwner)
{
    SHitEvents& rSet = GetHitEvents();
    if (rSet.m_bRegistered) return;
    rSet.m_NewHit.Register(p_nBroadcastOwner);
    rSet.m_WallHit.Register(p_nBroadcastOwner);
    rSet.m_PhysicHit.Register(p_nBroadcastOwner);
    rSet.m_RequestHit.Register(p_nRequestOwner);
    rSet.m_RequestWallHit.Register(p_nRequestOwner);
    rSet.m_RequestPhysicHit.Register(p_nRequestOwner);
    rSet.m_bRegistered = true;
}

void UnregisterHitEvents()
{
    SHitEvents& rSet = GetHitEvents();
    if (!rSet.m_bRegistered) return;
    rSet.m_NewHit.Unregister();
    rSet.m_WallHit.Unregister();
    rSet.m_PhysicHit.Unregister();
    rSet.m_RequestHit.Unregister();
    rSet.m_RequestWallHit.Unregister();
    rSet.m_RequestPhysicHit.Unregister();
    rSet.m_bRegistered = false;
}

bool AreHitEventsRegistered()
{
    return GetHitEvents().m_bRegistered;
}

// Belongs to the current context and is not owned. With null, triggered hits find no target and
// incoming requests are refused.
void SetHitWorld(IHitWorld* p_pWorld)
{
    GetHitEvents().m_pWorld = p_pWorld;
}

namespace {

// The common gate: Request is the request event of the broadcast.
template <class TBroadcast, class TRequest, class TRecord>
bool SendHit(TBroadcast& p_rEvent, TRequest& p_rRequest, IHitWorld* p_pWorld, int32_t p_nTarget, const TRecord& p_rRecord)
{
    // Cleared on each call, so a caller cannot take an earlier hit's result for this one's.
    // SendHit returns true when the caller is to apply the hit itself now, and false when it was
    // sent or dropped.
    p_rEvent.m_pResult = nullptr;
    if (p_rEvent.IsApplying()) return true;   // the broadcast's own handler applies it
    CNetworkContext& rContext = p_rEvent.GetNetworkContext();
    const bool bNetworkGame = rContext.m_nLocalPeerId != kPeerNone;
    // Hits by the second player's character are the client's to report. If both machines notice
    // the same one, the host drops its own version at the first test below and the client sends a
    // request, so the hit is applied once. With no network game this block is skipped and the
    // event is fired directly.
    if (bNetworkGame && p_pWorld && p_rRecord.m_nAttacker != -1 && p_pWorld->GetKind(p_rRecord.m_nAttacker) == 2) {
        const bool bHost = IsHostOrOfflineIn(rContext);
        if (!p_rEvent.IsForwarded() && bHost) return false;
        if (!bHost) {
            p_rRequest.Send(p_nTarget, p_rRecord);
            return false;
        }
    }
    // Only the owner fills in the event; on another machine it keeps the hit last received.
    if (p_rEvent.IsLocallyOwned()) {
        p_rEvent.m_nTarget = p_nTarget;
        p_rEvent.m_Record = p_rRecord;
    }
    p_rEvent.Fire(kAllPeers);
    return false;
}

}  // namespace

namespace {
// Shared by all contexts and not reset when events are registered again, so the ids keep rising
// from one game to the next.
int32_t g_nHitCounter = 0;
}

// Hands out the current value, then advances: the first call gives 0, the second 1.
int32_t TakeHitId()
{
    return g_nHitCounter++;
}

// The id that the next TakeHitId will hand out, without using it up.
int32_t PeekHitId()
{
    return g_nHitCounter;
}

bool SendCharacterHit(int32_t p_nTarget, const SCharacterHitRecord& p_rRecord)
{
    SHitEvents& rSet = GetHitEvents();
    return SendHit(rSet.m_NewHit, rSet.m_RequestHit, rSet.m_pWorld, p_nTarget, p_rRecord);
}

bool SendPhysicHit(int32_t p_nTarget, const SPhysicHitRecord& p_rRecord)
{
    SHitEvents& rSet = GetHitEvents();
    return SendHit(rSet.m_PhysicHit, rSet.m_RequestPhysicHit, rSet.m_pWorld, p_nTarget, p_rRecord);
}

}  // namespace Network

namespace Network::Invite {

int32_t GetResult()
{
    return GetState().m_nResult;
}

void ClearResult()
{
    GetState().m_nResult = 0;
}

bool IsSeen()
{
    return GetState().m_bSeen;
}

// Copies the pending lobby as it stands and returns true whatever its value; JoinLobby is where an
// id of 0 is turned away. p_pRequest must not be null.
bool MakeJoinRequest(SJoinRequest* p_pRequest)
{
    p_pRequest->m_anZero[0] = 0;
    p_pRequest->m_anZero[1] = 0;
    p_pRequest->m_nLobby = GetState().m_nPendingLobby;
    p_pRequest->m_nKind = 15;
    return true;
}

}  // namespace Network::Invite
