/*
 * Grants the use of a control to a character across machines and carries several small value
 * events over the same event system. TakeControl checks locally, then either fires the activate
 * event (host, or no network) or fires a request, which the host checks again and answers with an
 * activate event holding the use code or -1 for a refusal. Readers put stream values in locals and
 * validate them before storing, and the control events hand over to OnRead through a received
 * flag. Sending applies the effect on the owning machine at once, since OnRead does the same job
 * on the receiving side. Drop events are kept one per network context.
 */
#include "network/perso_control.h"

#include <atomic>
#include <cmath>
#include <map>
#include <memory>

#include "network/hit_events.h"
#include "network/wire_io.h"
#include "platform/log.h"

namespace {

// Source of control ids: fetch_add returns the old value, so the first control built gets 0 and
// the next gets 1.
std::atomic<int32_t> g_nControlCounter{0};
// Not owned here. Each control copies this pointer when it is constructed, so a later change of
// the default does not reach controls that already exist.
IControlUsers* g_pDefaultUsers = nullptr;

// Writes the output only after all three floats were read, so a truncated stream leaves the
// caller's vector as it was.
bool ReadVector(Network::INetworkBufferIn& p_rStream, SVector3* p_pVector)
{
    SVector3 v{0, 0, 0};
    if (!Network::WireReadF32(p_rStream, &v.x) || !Network::WireReadF32(p_rStream, &v.y) ||
        !Network::WireReadF32(p_rStream, &v.z))
        return false;
    *p_pVector = v;
    return true;
}

// The x, y, z order must match ReadVector, as nothing in the stream labels the components.
void WriteVector(Network::INetworkBufferOut& p_rStream, const SVector3& p_rVector)
{
    Network::WireWriteF32(p_rStream, p_rVector.x);
    Network::WireWriteF32(p_rStream, p_rVector.y);
    Network::WireWriteF32(p_rStream, p_rVector.z);
}

bool IsFinite(const SVector3& p_rVector)
{
    return std::isfinite(p_rVector.x) && std::isfinite(p_rVector.y) && std::isfinite(p_rVector.z);
}

// The control fields: i32 instance id, packed player index, in one section.
bool ReadControlFields(Network::INetworkBufferIn& p_rStream, int32_t* p_pUser, int32_t* p_pCode, const char** p_ppError)
{
    int32_t nUser = -1;
    int32_t nCode = 0;
    p_rStream.ToggleSection();
    // The result is kept instead of returning at once, so that the closing toggle below also runs
    // after a failed read and the section calls stay paired.
    const bool bRead = Network::WireReadI32(p_rStream, &nUser) && Network::WireReadPackedInt(p_rStream, &nCode);
    p_rStream.ToggleSection();
    if (!bRead) {
        *p_ppError = "truncated control event";
        return false;
    }
    if (!Network::IsValidWireInstanceId(nUser)) {
        *p_ppError = "control event names an instance id out of range";
        return false;
    }
    // -1 is the only code below 0: the refusal.
    if (nCode < -1) {
        *p_ppError = "control event names a use code out of range";
        return false;
    }
    *p_pUser = nUser;
    *p_pCode = nCode;
    return true;
}

void WriteControlFields(Network::INetworkBufferOut& p_rStream, int32_t p_nUser, int32_t p_nPlayer)
{
    p_rStream.ToggleSection();
    Network::WireWriteI32(p_rStream, p_nUser);
    Network::WireWritePackedInt(p_rStream, p_nPlayer);
    p_rStream.ToggleSection();
}

// Tells whether the packet being read comes from the machine that owns the event. A negative
// owner, or no peer being read, passes. Example: on the host the other machine is in slot 0 and
// GetSlotPeerId gives 1, so an event owned by 1 passes and one owned by 0 is refused; comparing
// the slot itself would turn that round.
bool SenderOwns(Network::CNetworkContext& p_rContext, int16_t p_nOwner)
{
    // The peer being read is a buffer slot: the sender is the machine in it
    // (on the host the other machine, number 1, sits in slot 0).
    const int32_t nPeer = p_rContext.m_nReadingPeer == Network::kPeerNone
                              ? Network::kPeerNone
                              : p_rContext.GetSlotPeerId(p_rContext.m_nReadingPeer);
    return p_nOwner < 0 || nPeer == Network::kPeerNone || nPeer == p_nOwner;
}

}  // namespace

// --- CPersoControl ----------------------------------------------------------

CPersoControl::CPersoControl() : m_nControlId(g_nControlCounter.fetch_add(1)), m_pUsers(g_pDefaultUsers)
{
    m_ActivateEvent.SetCallbackTarget(this);
    m_RequestEvent.SetCallbackTarget(this);
    // The two owners make the exchange one-way each: grants come from the host and requests from
    // the client. SenderOwns checks incoming events against these values.
    m_ActivateEvent.SetOwner(Network::kPeerHost);
    m_RequestEvent.SetOwner(Network::kPeerClient);
}

void CPersoControl::SetDefaultUsers(IControlUsers* p_pUsers)
{
    g_pDefaultUsers = p_pUsers;
}

void CPersoControl::GetCharacterPoint(SVector3* p_pPoint, int32_t p_nUser)
{
    if (m_pUsers)
        *p_pPoint = m_pUsers->GetPosition(p_nUser);
    else
        p_pPoint->Zero();
}

// Distance is measured on the ground plane and height separately; a limit of 0 or less switches
// that test off. The distance output is written only when the distance test is on and passes, and
// it stays written even if height or angle then fails, so callers should initialise it. Example:
// with a maximum of 2, offsets of 1 and 1 give 2, which is within 4.
bool CPersoControl::IsInActivationRange(const SVector3& p_rPosition, const SVector3& p_rUserPosition,
                                        float p_fMaxDistance, float p_fMaxHeight, const SVector3& p_rDirection,
                                        const SVector3& p_rUserDirection, float p_fAngleDegrees,
                                        float* p_pDistanceSquared, float* p_pDot)
{
    if (p_fMaxDistance > 0.0f) {
        const float fDx = p_rUserPosition.x - p_rPosition.x;
        const float fDz = p_rUserPosition.z - p_rPosition.z;
        const float fDistance = fDx * fDx + fDz * fDz;
        if (fDistance > p_fMaxDistance * p_fMaxDistance) return false;
        if (p_pDistanceSquared) *p_pDistanceSquared = fDistance;
    }
    if (p_fMaxHeight > 0.0f && std::fabs(p_rUserPosition.y - p_rPosition.y) > p_fMaxHeight) return false;
    auto Flat = [](const SVector3& p_rV) {
        SVector3 v{p_rV.x, 0.0f, p_rV.z};
        const float fLength = std::sqrt(v.x * v.x + v.z * v.z);
        // A direction without a horizontal part stays zero instead of dividing by zero. Its dot
        // product is then 0, which a limit of 60 degrees refuses.
        if (fLength > 0.0f) {
            v.x /= fLength;
            v.z /= fLength;
        }
        return v;
    };
    const SVector3 vA = Flat(p_rDirection);
    const SVector3 vB = Flat(p_rUserDirection);
    const float fDot = vA.x * vB.x + vA.z * vB.z;
    // The angle limit becomes a cosine, and a larger dot product means a smaller angle. Example:
    // 60 degrees gives about 0.5, so directions 45 degrees apart (about 0.71) pass and 90 degrees
    // apart (0) fail.
    const float fLimit = static_cast<float>(std::cos(p_fAngleDegrees * 0.01745329f));
    if (fDot < fLimit) return false;
    if (p_pDot) *p_pDot = fDot;
    return true;
}

void CPersoControl::TakeControl(int32_t p_nUser, int32_t p_nUseCode)
{
    float fDistance = 0.0f;
    float fDot = 0.0f;
    float fAngleLimit = 0.0f;
    // The three measured values are not used here; only the yes or no counts.
    if (!CanActivate(p_nUser, &fDistance, &fDot, &fAngleLimit)) return;
    const int16_t nLocal = m_ActivateEvent.GetNetworkContext().m_nLocalPeerId;
    // Without a network the activate event still does the work, because its Send applies the
    // activation locally. A client only asks, and its control is activated when the answer is
    // read.
    if (nLocal == Network::kPeerNone || nLocal == Network::kPeerHost)
        m_ActivateEvent.Send(p_nUser, p_nUseCode);
    else
        m_RequestEvent.Send(p_nUser, p_nUseCode);
}

// Shared by the sender and the receiver of a grant, so both machines record and activate alike.
// The use is recorded before Activate runs, and only for player characters.
void CPersoControl::ApplyActivation(int32_t p_nUser, int32_t p_nUseCode)
{
    if (m_pUsers && m_pUsers->IsPlayerCharacter(p_nUser)) m_pUsers->RecordControl(p_nUser, this, p_nUseCode);
    Activate(p_nUser, p_nUseCode);
}

namespace Network {

// --- Control events ----------------------------------------------------------

void CPersoControlActivateEvent::Send(int32_t p_nUser, int32_t p_nUseCode)
{
    if (IsLocallyOwned()) {
        m_nUser = p_nUser;
        m_nPlayerIndex = p_nUseCode;
        // A refusal is stored and fired like a grant, but activates nothing on this machine.
        if (p_nUseCode != -1) {
            if (CPersoControl* pControl = GetCallbackTarget<CPersoControl>()) pControl->ApplyActivation(p_nUser, p_nUseCode);
        }
    }
    Fire(kAllPeers);
}

bool CPersoControlActivateEvent::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    // Cleared before any check, so that a rejected read cannot leave an older grant for OnRead to
    // apply.
    m_bReceived = false;
    // Only the host grants a control.
    if (!SenderOwns(*m_pContext, m_nOwner)) return FailRead("control granted by a peer that does not own it");
    const char* pszError = nullptr;
    if (!ReadControlFields(p_rStream, &m_nUser, &m_nPlayerIndex, &pszError)) return FailRead(pszError);
    m_bReceived = true;
    return true;
}

void CPersoControlActivateEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WriteControlFields(p_rStream, m_nUser, m_nPlayerIndex);
}

void CPersoControlActivateEvent::OnRead()
{
    if (!m_bReceived) return;
    m_bReceived = false;
    CPersoControl* pControl = GetCallbackTarget<CPersoControl>();
    if (!pControl) return;
    if (m_nPlayerIndex != -1) pControl->ApplyActivation(m_nUser, m_nPlayerIndex);
    // Cleared for a refusal as well as a grant. Otherwise the request event's Send would keep
    // returning early and the player could not ask again after being refused.
    pControl->m_RequestEvent.m_bRequestPending = 0;
}

void CPersoControlActivateRequestEvent::Send(int32_t p_nUser, int32_t p_nUseCode)
{
    // One request at a time: further calls are dropped until an activate event has been read for
    // this control.
    if (m_bRequestPending) return;
    if (IsLocallyOwned()) {
        m_nUser = p_nUser;
        m_nPlayerIndex = p_nUseCode;
        m_bRequestPending = 1;
        if (m_pContext->m_nLocalPeerId == kPeerNone) {
            if (CPersoControl* pControl = GetCallbackTarget<CPersoControl>()) pControl->Activate(p_nUser, p_nUseCode);
        }
    }
    ++m_nSentCount;
    Fire(kAllPeers);
}

bool CPersoControlActivateRequestEvent::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    m_bReceived = false;
    if (!SenderOwns(*m_pContext, m_nOwner)) return FailRead("control request from a peer that does not own it");
    const char* pszError = nullptr;
    // Locals hold the values until the role and code checks below have passed, so a rejected
    // request does not overwrite the stored user and code.
    int32_t nUser = -1;
    int32_t nPlayer = 0;
    if (!ReadControlFields(p_rStream, &nUser, &nPlayer, &pszError)) return FailRead(pszError);
    if (m_pContext->m_nLocalPeerId != kPeerHost) return FailRead("control request read on a machine that is not the host");
    // The shared reader accepts -1 because grants use it as the refusal. In a request it would
    // make an allowed use look refused when the code is echoed back.
    if (nPlayer == -1) return FailRead("control request without a player");
    m_nUser = nUser;
    m_nPlayerIndex = nPlayer;
    m_bReceived = true;
    return true;
}

void CPersoControlActivateRequestEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WriteControlFields(p_rStream, m_nUser, m_nPlayerIndex);
}

void CPersoControlActivateRequestEvent::OnRead()
{
    if (!m_bReceived) return;
    m_bReceived = false;
    CPersoControl* pControl = GetCallbackTarget<CPersoControl>();
    if (!pControl) return;
    float fDistance = 0.0f;
    float fDot = 0.0f;
    float fAngleLimit = 0.0f;
    // The client has already run this check on its own state; the host repeats it on its state,
    // and this result decides.
    const bool bAllowed = pControl->CanActivate(m_nUser, &fDistance, &fDot, &fAngleLimit);
    if (!bAllowed)
        LogPrint("Control %d: the other machine's use by %x is refused\n", pControl->GetControlId(),
                 static_cast<unsigned>(m_nUser));
    // Answers in both cases, since the client waits for it. Example: user 5 with code 0 is
    // answered with 5 and 0 if allowed, which also activates the control on the host, or with 5
    // and -1 if not.
    pControl->m_ActivateEvent.Send(m_nUser, bAllowed ? m_nPlayerIndex : -1);
}

// --- Small events --------------------------------------------------------------

void VectorEvent::Send(const SVector3& p_rVector)
{
    if (IsLocallyOwned()) m_vValue = p_rVector;
    Fire(kAllPeers);
}

bool VectorEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    SVector3 v{0, 0, 0};
    p_rStream.ToggleSection();
    const bool bRead = ReadVector(p_rStream, &v);
    p_rStream.ToggleSection();
    if (!bRead) return FailRead("truncated vector event");
    // Keeps NaN and infinity out of the stored vector; the previous value survives a rejected
    // read.
    if (!IsFinite(v)) return FailRead("vector event is not finite");
    m_vValue = v;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void VectorEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WriteVector(p_rStream, m_vValue);
    p_rStream.ToggleSection();
}

void DisplayBonusEvent::Send(const SVector3& p_rVector)
{
    if (IsLocallyOwned()) {
        m_vValue = p_rVector;
        // Shown here at once on the owning machine; the other machines show it from OnRead.
        if (m_pTarget) m_pTarget->ShowAt(m_vValue);
    }
    Fire(kAllPeers);
}

void DisplayBonusEvent::OnRead()
{
    if (m_pTarget) m_pTarget->ShowAt(m_vValue);
    OnTrigger();
}

void HideEvent::OnTrigger()
{
    if (m_pTarget) m_pTarget->RemoveFromWorldCell();
}

void CVantorInstanceEvent::Send(int32_t p_nInstance)
{
    if (IsLocallyOwned()) m_nInstance = p_nInstance;
    Fire(kAllPeers);
}

// The id travels as a packed integer, unlike the plain 32-bit id in the control events, so the
// reader and writer of this event must change together.
bool CVantorInstanceEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nInstance = -1;
    p_rStream.ToggleSection();
    const bool bRead = WireReadPackedInt(p_rStream, &nInstance);
    p_rStream.ToggleSection();
    if (!bRead) return FailRead("truncated instance event");
    if (!IsValidWireInstanceId(nInstance)) return FailRead("instance event names an id out of range");
    m_nInstance = nInstance;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CVantorInstanceEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WireWritePackedInt(p_rStream, m_nInstance);
    p_rStream.ToggleSection();
}

void GetEvent::Send(int32_t p_nTaker)
{
    if (IsLocallyOwned()) {
        m_nInstance = p_nTaker;
        // The taker is reported locally before the event is fired; receivers report it from
        // OnRead.
        if (m_pTarget) m_pTarget->OnTaken(m_nInstance);
    }
    Fire(kAllPeers);
}

void GetEvent::OnRead()
{
    if (m_pTarget) m_pTarget->OnTaken(m_nInstance);
    OnTrigger();
}

// The value has no range rule here: negative numbers are stored as read.
bool CInstanceEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nValue = 0;
    p_rStream.ToggleSection();
    const bool bRead = WireReadPackedInt(p_rStream, &nValue);
    p_rStream.ToggleSection();
    if (!bRead) return FailRead("truncated value event");
    m_nValue = nValue;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CInstanceEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WireWritePackedInt(p_rStream, m_nValue);
    p_rStream.ToggleSection();
}

bool DropEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nKind = 0;
    SVector3 v{0, 0, 0};
    p_rStream.ToggleSection();
    // Kind first, then position, in the order WriteFields uses. The position is not read if the
    // kind fails.
    const bool bRead = WireReadPackedInt(p_rStream, &nKind) && ReadVector(p_rStream, &v);
    p_rStream.ToggleSection();
    if (!bRead) return FailRead("truncated drop event");
    // Kind 0 is valid; -1 and below are rejected before anything is stored.
    if (nKind < 0) return FailRead("drop event of a negative pickup kind");
    if (!IsFinite(v)) return FailRead("drop event position is not finite");
    m_nKind = nKind;
    m_vPosition = v;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void DropEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WireWritePackedInt(p_rStream, m_nKind);
    WriteVector(p_rStream, m_vPosition);
    p_rStream.ToggleSection();
}

void DropEvent::OnTrigger()
{
    if (m_pHandler) m_pHandler->ShowDrop(m_nKind, m_vPosition);
}

namespace {
// Owns the drop events, keyed by context address. An entry lives until DestroyDropEvent is called
// for its context; a new context at the same address would otherwise find the old event.
std::map<CNetworkContext*, std::unique_ptr<DropEvent>>& DropEvents()
{
    static std::map<CNetworkContext*, std::unique_ptr<DropEvent>> s_Events;
    return s_Events;
}
}  // namespace

DropEvent& GetDropEvent()
{
    // Indexing the map inserts an empty entry for a context seen for the first time, which the
    // next line fills. The event is on the heap, so its reference stays valid while other contexts
    // are added.
    std::unique_ptr<DropEvent>& rEvent = DropEvents()[&GetContext()];
    if (!rEvent) rEvent = std::make_unique<DropEvent>();
    return *rEvent;
}

void DestroyDropEvent()
{
    // Acts on the current context, so call it while that context is still the one GetContext
    // returns. Does nothing if no event was created, and ends the validity of references from
    // GetDropEvent.
    DropEvents().erase(&GetContext());
}

}  // namespace Network
