/*
 * Runs the two-player handshake as a chain of records. When a peer connects, the room's creator
 * sends its host record with a seed; reading it makes the client apply the seed and answer with
 * its own record, from which the creator works out the level epoch and merges and sends the game
 * configuration. Each side checks the tag of the other's record, and the per-frame update starts
 * the game once that check has passed. Refusals and restarts are only noted when they arise and
 * are carried out by that update. Stop undoes the connection state so that a new handshake can
 * begin.
 */
#include "network/mirrodyne_connection.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/online_session.h"
#include "platform/log.h"

namespace Network {

using namespace Handshake;

namespace {
// Both ends are included: for 3 and 5 the divisor is 3, the remainder 0 to 2 and the result 3 to
// 5. The high end must not lie below the low one, and the range must not cover all 32-bit values,
// for which the divisor would wrap to 0.
uint32_t DefaultRandomRange(uint32_t p_nLow, uint32_t p_nHigh)
{
    return p_nLow + static_cast<uint32_t>(std::rand()) % (p_nHigh - p_nLow + 1);
}
}  // namespace

// --- Handshake objects ---
MirrodyneConnection::AuthentificationObject::AuthentificationObject(MirrodyneConnection* p_pConnection)
    : NetworkObject(true, kPeerNone), m_pConnection(p_pConnection)
{
}

void MirrodyneConnection::AuthentificationObject::SetExpectedTag(const char* p_szTag)
{
    std::memset(m_szExpectedTag, 0, sizeof(m_szExpectedTag));
    // The last byte stays zero from the line above, so the stored tag is terminated whatever the
    // source holds there.
    std::memcpy(m_szExpectedTag, p_szTag, kTagSize - 1);
}

void MirrodyneConnection::AuthentificationObject::Reset()
{
    if (m_nIndex >= 0) SetObjectOwner(*m_pContext, m_nIndex, kPeerNone);
    std::memset(m_szReceivedTag, 0, sizeof(m_szReceivedTag));
    m_bCompared = false;
    m_bAuthenticated = false;
    // The link is cut during the call, so two objects that name each other as partner do not
    // recurse for ever. SetupObjects links only host to peer: resetting a ConfigHost also resets
    // the ConfigPeer of its slot, but not the other way round.
    if (m_pPartner && m_pPartner != this) {
        AuthentificationObject* pPartner = m_pPartner;
        m_pPartner = nullptr;   // no loop back
        pPartner->Reset();
        m_pPartner = pPartner;
    }
}

// Expects only e_ReadOk or e_ReadBadTag, as the callers turn away other results first. A bad tag
// refuses the peer, yet true is returned in both cases, because the record itself could be read.
bool MirrodyneConnection::AuthentificationObject::Conclude(int32_t p_nResult, const char* p_szTag)
{
    m_bCompared = true;
    std::memcpy(m_szReceivedTag, p_szTag, kTagSize);
    if (p_nResult == e_ReadBadTag) {
        m_bAuthenticated = false;
        m_pConnection->RefusePeer(kIncompatibleVersion);
        return true;
    }
    m_bAuthenticated = std::memcmp(p_szTag, m_szExpectedTag, kTagSize - 1) == 0;
    return true;
}

void MirrodyneConnection::ConfigHost::Reset()
{
    AuthentificationObject::Reset();
    std::memset(m_szUserName, 0, sizeof(m_szUserName));
}

// The host uses the seed it sends for its own random numbers too, so both sides start from the
// same one. Its own name is kept here as well, which lets GetHostUserName answer on either side.
void MirrodyneConnection::ConfigHost::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    SHostHello sHello;
    sHello.m_nSeed = static_cast<int32_t>(std::time(nullptr));
    const char* szName = m_pConnection->GetHooks().m_pfnGetUserName ? m_pConnection->GetHooks().m_pfnGetUserName() : "";
    CopyUserName(sHello.m_szUserName, szName);
    std::memcpy(m_szUserName, sHello.m_szUserName, kUserNameSize);
    sHello.m_nEpoch = m_nEpoch;
    WriteHostHello(p_rStream, sHello);
    LogPrint("MirrodyneConnection: seed %d", sHello.m_nSeed);
    if (m_pConnection->GetHooks().m_pfnSetRandomSeed) m_pConnection->GetHooks().m_pfnSetRandomSeed(sHello.m_nSeed);
    // Only queued here; the next OnUpdate sets the local peer id and resets the clocks.
    m_pConnection->RequestRestart(0);
}

bool MirrodyneConnection::ConfigHost::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    SHostHello sHello;
    const int32_t nResult = ReadHostHello(p_rStream, sHello);
    // A malformed record is refused before any field is taken over. A bad tag passes this check so
    // that Conclude can store the tag and refuse the peer as an incompatible version; its fields
    // are not applied either.
    if (nResult != e_ReadOk && nResult != e_ReadBadTag) {
        m_pConnection->RefusePeer(DescribeReadResult(nResult));
        return FailRead(DescribeReadResult(nResult));
    }
    if (nResult == e_ReadOk) {
        std::memcpy(m_szUserName, sHello.m_szUserName, kUserNameSize);
        m_nEpoch = sHello.m_nEpoch;
        LogPrint("MirrodyneConnection: seed %d", sHello.m_nSeed);
        if (m_pConnection->GetHooks().m_pfnSetRandomSeed) m_pConnection->GetHooks().m_pfnSetRandomSeed(sHello.m_nSeed);
        SetLocalPeerId(kPeerClient);
        m_pConnection->ResetClocks();
        m_pConnection->RestartGameMode(true);
    }
    Conclude(nResult, sHello.m_szTag);
    // This is the client's answer: its own record goes out only after the host's tag has matched,
    // which is what drives the handshake on to its second step.
    if (m_bAuthenticated && m_pPartner) m_pPartner->SendNow(kAllPeers);
    return true;
}

void MirrodyneConnection::ConfigPeer::Reset()
{
    AuthentificationObject::Reset();
    std::memset(m_szUserName, 0, sizeof(m_szUserName));
}

void MirrodyneConnection::ConfigPeer::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    SPeerHello sHello;
    const char* szName = m_pConnection->GetHooks().m_pfnGetUserName ? m_pConnection->GetHooks().m_pfnGetUserName() : "";
    CopyUserName(sHello.m_szUserName, szName);
    std::memcpy(m_szUserName, sHello.m_szUserName, kUserNameSize);
    sHello.m_Config = m_Config;
    sHello.m_nEpoch = m_nEpoch;
    WritePeerHello(p_rStream, sHello);
    SConfig sAgreed;
    // Until a game configuration is valid, the client works out the level epoch here and the host
    // does so in ReadFields. Both pass the host's epoch first and the client's second, so they
    // must keep that order to arrive at the same value.
    if (!m_pConnection->GetGameConfig(&sAgreed) && m_pHost) {
        SetLevelEpoch(AgreedEpoch(m_pHost->m_nEpoch, m_nEpoch));
        LogPrint("MirrodyneConnection: level epoch %u", GetLevelEpoch());
    }
}

bool MirrodyneConnection::ConfigPeer::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    SPeerHello sHello;
    const int32_t nResult = ReadPeerHello(p_rStream, sHello);
    if (nResult != e_ReadOk && nResult != e_ReadBadTag) {
        m_pConnection->RefusePeer(DescribeReadResult(nResult));
        return FailRead(DescribeReadResult(nResult));
    }
    if (nResult == e_ReadOk) {
        m_Config = sHello.m_Config;
        std::memcpy(m_szUserName, sHello.m_szUserName, kUserNameSize);
        m_nEpoch = sHello.m_nEpoch;
        SConfig sAgreed;
        // Runs only until the merged configuration has been written, since ConfigGame::WriteFields
        // sets the valid flag. A later client record then changes neither the epoch nor the agreed
        // configuration.
        if (!m_pConnection->GetGameConfig(&sAgreed)) {
            SetLevelEpoch(AgreedEpoch(m_pHost ? m_pHost->m_nEpoch : 0, m_nEpoch));
            LogPrint("MirrodyneConnection: level epoch %u", GetLevelEpoch());
            m_pConnection->m_ConfigGame.Merge(m_pConnection->m_HostBase, m_Config);
        }
    }
    Conclude(nResult, sHello.m_szTag);
    return true;
}

MirrodyneConnection::ConfigGame::ConfigGame(MirrodyneConnection* p_pConnection)
    : NetworkObject(true, kPeerNone), m_pConnection(p_pConnection)
{
}

// Combines both players' wishes with the picks drawn in PrepareGameConfig. The result is sent
// rather than worked out on each side, because the random picks exist only where they were drawn.
void MirrodyneConnection::ConfigGame::Merge(const SConfig& p_rHost, const SConfig& p_rClient)
{
    m_Config = Handshake::Merge(p_rHost, p_rClient, m_pConnection->m_RandomPicks);
    SendNow(kAllPeers);
}

void MirrodyneConnection::ConfigGame::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WriteGameConfig(p_rStream, m_Config);
    if (!m_bValid) LogPrint("MirrodyneConnection: game configuration %s", m_Config.ToText().c_str());
    // On the sending side the configuration counts as agreed from its first write, so the log line
    // above appears once and not again for each resend.
    m_bValid = true;
}

bool MirrodyneConnection::ConfigGame::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    SConfig sConfig;
    const int32_t nResult = ReadGameConfig(p_rStream, sConfig);
    if (nResult != e_ReadOk) {
        m_pConnection->RefusePeer(DescribeReadResult(nResult));
        return FailRead(DescribeReadResult(nResult));
    }
    // The record is read into a local first, so a failed read leaves the previous configuration
    // and its valid flag as they were.
    m_Config = sConfig;
    m_bValid = true;
    LogPrint("MirrodyneConnection: game configuration %s", m_Config.ToText().c_str());
    return true;
}

MirrodyneConnection::AskClock::AskClock() : NetworkObject(true, kPeerNone) {}

// The measuring state lives in the paired SendClock, which receives the answers; it decides when
// the next question is due.
void MirrodyneConnection::AskClock::Tick(float p_fFrameTime)
{
    if (m_pSendClock && m_pSendClock->m_Sync.Tick(p_fFrameTime)) SendNow(kAllPeers);
}

void MirrodyneConnection::AskClock::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    const float fNow = GetTime();
    WriteClock(p_rStream, fNow);
    // The time noted must be the very one that was sent, as the answer carries it back and the
    // latency is worked out from it.
    if (m_pSendClock) m_pSendClock->m_Sync.OnAsked(fNow);
}

bool MirrodyneConnection::AskClock::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    float fAsked = 0.0f;
    const int32_t nResult = ReadClock(p_rStream, fAsked);
    if (nResult != e_ReadOk) return FailRead(DescribeReadResult(nResult));
    // The time asked is stored before sending, because SendClock::WriteFields echoes it next to
    // this side's own time.
    if (m_pSendClock) {
        m_pSendClock->m_fAsked = fAsked;
        m_pSendClock->SendNow(kAllPeers);
    }
    return true;
}

MirrodyneConnection::SendClock::SendClock() : NetworkObject(true, kPeerNone) {}

void MirrodyneConnection::SendClock::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WriteClockReply(p_rStream, GetTime(), m_fAsked);
    m_Sync.m_fBestLatency = 1.0f;
}

bool MirrodyneConnection::SendClock::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    float fRemote = 0.0f, fAsked = 0.0f;
    const int32_t nResult = ReadClockReply(p_rStream, fRemote, fAsked);
    if (nResult != e_ReadOk) return FailRead(DescribeReadResult(nResult));
    float fSet = 0.0f;
    // The network clock moves only when the sync state accepts the answer; other answers leave it
    // alone.
    if (m_Sync.OnReply(GetTime(), fRemote, fAsked, fSet)) {
        SetTime(fSet);
        LogPrint("MirrodyneConnection: clock set to %.3f (latency %.3f)", fSet, m_Sync.m_fLastLatency);
    }
    return true;
}

// --- The connection ---
MirrodyneConnection::MirrodyneConnection(ISocketManager* p_pManager)
    : BaseConnection(2, p_pManager),
      m_aConfigPeer{this, this},
      m_aConfigHost{this, this},
      m_ConfigGame(this)
{
    // Covers the time before SetHooks, which replaces the whole structure and may bring a null
    // here; PrepareGameConfig therefore tests the pointer again.
    m_Hooks.m_pfnRandomRange = DefaultRandomRange;
    SetupObjects();
    // Stop prepares this base again, so it also serves when no configuration was ever given.
    m_HostBase.m_anBytes[0] = 0;
    for (int i = 1; i < kConfigByteCount; ++i) m_HostBase.m_anBytes[i] = 255;
}

MirrodyneConnection::~MirrodyneConnection() = default;

// Objects are paired by slot: host record i with peer record i, question i with answer i. Each
// record expects the tag of the side that writes it. A host record without its partner link would
// never trigger the client's answer.
void MirrodyneConnection::SetupObjects()
{
    for (int32_t i = 0; i < 2; ++i) {
        m_aConfigHost[i].SetExpectedTag(kHostTag);
        m_aConfigHost[i].m_pPartner = &m_aConfigPeer[i];
        m_aConfigHost[i].m_nSlot = i;
        m_aConfigPeer[i].SetExpectedTag(kClientTag);
        m_aConfigPeer[i].m_pHost = &m_aConfigHost[i];
        m_aAskClock[i].m_pSendClock = &m_aSendClock[i];
        m_aSwitchA[i].SetOwner(static_cast<int16_t>(i));
        m_aSwitchB[i].SetOwner(static_cast<int16_t>(i));
        m_aAskClock[i].SetOwner(kPeerClient);
    }
}

bool MirrodyneConnection::HasScript() const
{
    return m_Hooks.m_pfnHasScriptMachine && m_Hooks.m_pfnHasScriptMachine();
}

// The script's sync is restarted in both directions, on freezing as well as on release.
void MirrodyneConnection::ScriptFreeze(bool p_b)
{
    if (!HasScript()) return;
    if (m_Hooks.m_pfnFreezeScript) m_Hooks.m_pfnFreezeScript(p_b);
    if (m_Hooks.m_pfnResetScriptSync) m_Hooks.m_pfnResetScriptSync();
}

// Sets this player's proposal and draws new random picks. The valid flag is left alone, so before
// a handshake GetGameConfig hands out the proposal but returns false.
void MirrodyneConnection::PrepareGameConfig(const SConfig& p_rConfig)
{
    const SConfig sPicks = MakeRandomPicks(m_Hooks.m_pfnRandomRange ? m_Hooks.m_pfnRandomRange : DefaultRandomRange);
    m_RandomPicks = sPicks;
    for (ConfigPeer& r : m_aConfigPeer) {
        r.m_Config = p_rConfig;
        r.SendNow(kAllPeers);
    }
    m_HostBase = p_rConfig;
    m_ConfigGame.m_Config = m_HostBase;
}

// The configuration is copied even when the answer is false. A null pointer is allowed and asks
// only whether it has been agreed.
bool MirrodyneConnection::GetGameConfig(SConfig* p_pConfig) const
{
    if (p_pConfig) *p_pConfig = m_ConfigGame.m_Config;
    return m_ConfigGame.m_bValid;
}

void MirrodyneConnection::ResetClocks()
{
    for (int32_t i = 0; i < 2; ++i) {
        m_aAskClock[i].SetOwner(kPeerNone);
        m_aSendClock[i].SetOwner(kPeerNone);
        m_aSendClock[i].m_Sync.Reset();
    }
}

// The mode is used as the local peer id in OnUpdate. A second request before that update replaces
// the first.
void MirrodyneConnection::RequestRestart(int32_t p_nMode)
{
    m_bRestartPending = true;
    m_nRestartMode = p_nMode;
}

void MirrodyneConnection::RestartGameMode(bool)
{
    if (m_Hooks.m_pfnClearPlayerFlag) m_Hooks.m_pfnClearPlayerFlag(1);
    if (HasScript() && m_Hooks.m_pfnResetScriptSync) m_Hooks.m_pfnResetScriptSync();
}

void MirrodyneConnection::StartGame()
{
    if (GetLocalPeerId() != kPeerNone) {
        SetReadWriteEnabled(true, true);
        SetAllObjectsSynchronised();
    }
    if (HasScript() && m_Hooks.m_pfnSetScriptStackActive) {
        // Offline only stack 0 runs, and both are turned off first so that stack 1 does not stay
        // on from an online game. Online both run.
        if (GetLocalPeerId() == kPeerNone) {
            m_Hooks.m_pfnSetScriptStackActive(0, false);
            m_Hooks.m_pfnSetScriptStackActive(1, false);
            m_Hooks.m_pfnSetScriptStackActive(0, true);
        } else {
            m_Hooks.m_pfnSetScriptStackActive(0, true);
            m_Hooks.m_pfnSetScriptStackActive(1, true);
        }
    }
    const bool bWasStarted = m_bStarted;
    m_bStarted = true;
    if (HasScript()) {
        if (m_Hooks.m_pfnFreezeScript) m_Hooks.m_pfnFreezeScript(false);
        if (m_Hooks.m_pfnIsDirectMode && m_Hooks.m_pfnIsDirectMode() && m_Hooks.m_pfnLeaveScriptDirectMode)
            m_Hooks.m_pfnLeaveScriptDirectMode();
    }
    if (!bWasStarted || m_bPeerConnected) LogPrint("MirrodyneConnection: StartGame (peer id %d)", GetLocalPeerId());
}

// Online, the level epoch moves on and the clocks are measured afresh before the start; offline it
// is a plain StartGame.
void MirrodyneConnection::RestartSession()
{
    if (GetLocalPeerId() != kPeerNone) {
        AdvanceLevelEpoch();
        ResetClocks();
    }
    StartGame();
}

void MirrodyneConnection::Stop()
{
    // Must be cleared for the next connection: ConfigPeer agrees on an epoch and merges a
    // configuration only while this is false.
    m_ConfigGame.m_bValid = false;
    PrepareGameConfig(m_HostBase);
    // What follows runs once per connection, since the flag is cleared below. OnPeerDisconnected
    // and OnClosed can both call Stop without reporting a dead connection twice.
    if (!m_bPeerConnected) return;
    MarkAllObjectsForResend();
    SetLocalPeerId(kPeerNone);
    // Clears the ConfigPeer records too, through their partner links.
    for (ConfigHost& r : m_aConfigHost) r.Reset();
    ResetClocks();
    if (HasScript() && m_Hooks.m_pfnSetScriptStackActive) {
        m_Hooks.m_pfnSetScriptStackActive(0, false);
        m_Hooks.m_pfnSetScriptStackActive(1, false);
    }
    if (m_Hooks.m_pfnSetPlayerFlag) m_Hooks.m_pfnSetPlayerFlag(1);
    m_bPeerConnected = false;
    m_bPeerConfig = false;
    m_bStarted = false;
    // Comes last, with the flags already cleared, so a Stop called from this event ends at the
    // check above.
    GetGame().ConnectionDead(nullptr);
}

// Offline counts as host and as client alike, so both of these tests are true without a
// connection.
bool MirrodyneConnection::IsHostOrOffline() const
{
    const int16_t n = GetLocalPeerId();
    return n == kPeerHost || n == kPeerNone;
}
bool MirrodyneConnection::IsClientOrOffline() const
{
    const int16_t n = GetLocalPeerId();
    return n == kPeerClient || n == kPeerNone;
}
bool MirrodyneConnection::CanHostAct() const
{
    const uint32_t nFlags = m_Hooks.m_pfnGetStateFlags ? m_Hooks.m_pfnGetStateFlags() : 0;
    // The bit of value 8 blocks the host: flags 10 (8 + 2) give false, flags 5 (4 + 1) do not.
    // Without the hook the flags are 0 and only the role counts.
    return IsHostOrOffline() && (nFlags & 8u) == 0;
}
bool MirrodyneConnection::IsOnline() const { return GetLocalPeerId() != kPeerNone; }

// Takes the first active slot, or returns null when there is none. The pointer leads into the
// record itself, whose text is cleared by Reset.
const char* MirrodyneConnection::GetHostUserName() const
{
    for (int32_t i = 0; i < 2; ++i)
        if (IsPeerActive(i)) return m_aConfigHost[i].m_szUserName;
    return nullptr;
}
const char* MirrodyneConnection::GetPeerUserName() const
{
    for (int32_t i = 0; i < 2; ++i)
        if (IsPeerActive(i)) return m_aConfigPeer[i].m_szUserName;
    return nullptr;
}

bool MirrodyneConnection::IsNearReference(const float* p_pPoint) const
{
    float aReference[3] = {0.0f, 0.0f, 0.0f};
    if (!p_pPoint || !m_Hooks.m_pfnGetReferencePosition || !m_Hooks.m_pfnGetReferencePosition(aReference)) return false;
    // Tests a square on x and z and ignores the height. Offsets of 1999 on both axes are near,
    // although the straight distance is about 2827; an offset of exactly 2000 is not.
    return std::fabs(p_pPoint[0] - aReference[0]) < kNearReferenceDistance &&
           std::fabs(p_pPoint[2] - aReference[2]) < kNearReferenceDistance;
}

// Only notes the reason, so a record's read can call it without the connection being torn down
// under it. A later reason replaces an earlier one, and the text stays readable until the next
// peer connects.
void MirrodyneConnection::RefusePeer(const char* p_szReason)
{
    m_sRefusal = p_szReason ? p_szReason : "";
    m_bRefusePending = true;
}

void MirrodyneConnection::OnPeerConnected(int32_t p_nPeer)
{
    LogPrint("MirrodyneConnection: peer %d connected (%s)", p_nPeer, m_bRoomCreator ? "host" : "client");
    // Saved before ResetLevelEpoch below, as the handshake needs the epoch this side had until
    // now. Both records of the slot get it; the other side's value is overwritten when its record
    // arrives.
    const uint8_t nEpoch = GetLevelEpoch();
    m_aConfigHost[p_nPeer & 1].m_nEpoch = nEpoch;
    m_aConfigPeer[p_nPeer & 1].m_nEpoch = nEpoch;
    ResetLevelEpoch();
    m_sRefusal.clear();
    m_bRefusePending = false;
    m_fHandshakeTime = 0.0f;
    m_bPeerConnected = true;   // before the host's record goes out, so that the restart sees a peer
    // Whatever slot the other player took, its messages are checked against its own id.
    if (p_nPeer >= 0 && p_nPeer < kMaxPeerCount)
        GetContext().m_anSlotPeerIds[static_cast<size_t>(p_nPeer)] = m_bRoomCreator ? kPeerClient : kPeerHost;
    // Only the creator speaks first; the client takes its id and answers once the host's record
    // has been read.
    if (m_bRoomCreator) {
        SetLocalPeerId(kPeerHost);
        m_aConfigHost[p_nPeer & 1].SendNow(kAllPeers);
    } else {
        SetLocalPeerId(m_nClientPeerId);
        MarkAllObjectsForResend();
    }
    m_nCurrentPeer = p_nPeer;
    // Clearing this lets OnUpdate run the handshake timer and call StartGame, which also releases
    // the script frozen below.
    m_bStarted = false;
    m_bPeerConfig = false;
    ScriptFreeze(true);
    if (GetOnlineStatusFlags()->m_nDirectConnection) GetGame().MemberJoined(nullptr, nullptr);
}

void MirrodyneConnection::OnDisconnected()
{
    LogPrint("MirrodyneConnection: disconnected");
    // Sent before Stop, so the game hears that the member left before it hears that the connection
    // is dead.
    if (GetOnlineStatusFlags()->m_nDirectConnection) GetGame().MemberLeft(nullptr, nullptr);
    Stop();
    if (HasScript() && m_Hooks.m_pfnResetScriptSync) m_Hooks.m_pfnResetScriptSync();
}

void MirrodyneConnection::OnClosed() { Stop(); }

void MirrodyneConnection::OnPeerDisconnected(int32_t p_nPeer)
{
    LogPrint("MirrodyneConnection: peer %d dropped", p_nPeer);
    Stop();
    if (HasScript() && m_Hooks.m_pfnResetScriptSync) m_Hooks.m_pfnResetScriptSync();
}

void MirrodyneConnection::OnConnectFailed(int32_t p_nPeer)
{
    LogPrint("MirrodyneConnection: connect to peer %d failed", p_nPeer);
    if (GetOnlineStatusFlags()->m_nDirectConnection) GetGame().LeaveRoom();
}

void MirrodyneConnection::OnUpdate()
{
    const float fFrame = GetFrameTime();
    for (int32_t i = 0; i < 2; ++i) {
        if (!IsPeerActive(i)) continue;
        // A host record is authenticated only where it was read, so it is the client that asks for
        // the time.
        if (m_aConfigHost[i].IsAuthenticated()) m_aAskClock[i].Tick(fFrame);
        if (m_aConfigPeer[i].IsAuthenticated()) m_bPeerConfig = true;
        // Each side waits for the other's record: the creator for the client's, the client for the
        // host's. StartGame sets the started flag, so the block below runs once per handshake.
        const bool bAuthenticated =
            m_bRoomCreator ? m_aConfigPeer[i].IsAuthenticated() : m_aConfigHost[i].IsAuthenticated();
        if (bAuthenticated && !m_bStarted) {
            SetAllObjectsSynchronised();
            if (HasScript() && m_Hooks.m_pfnSetScriptPeerSynced) m_Hooks.m_pfnSetScriptPeerSynced(1);
            StartGame();
        }
    }
    // Acts only when both switches are on. The creator then resets its records and sends a new
    // host record, and with it a new seed; the configuration stays valid, so epoch and
    // configuration are kept.
    if (m_aSwitchA[0].Get() && m_aSwitchA[1].Get()) {
        m_aSwitchA[0].Set(false);
        m_aSwitchA[1].Set(false);
        if (m_bRoomCreator) {
            m_bStarted = false;
            m_bPeerConfig = false;
            for (int32_t i = 0; i < 2; ++i) {
                if (!IsPeerActive(i)) continue;
                m_aConfigHost[i].Reset();
                m_aConfigHost[i].SendNow(kAllPeers);
            }
        }
    }
    if (m_bRestartPending) {
        SetLocalPeerId(static_cast<int16_t>(m_nRestartMode));
        ResetClocks();
        RestartGameMode(m_nRestartMode == 1);
        m_bRestartPending = false;
    }
    // A peer that is refused, or that does not finish the handshake in time, is dropped.
    if (m_bPeerConnected && !m_bStarted && !m_bRefusePending) {
        // Frames of zero or negative length add nothing. With frames of 0.5 s the 40th reaches
        // exactly 20 s and is still allowed; the 41st refuses the peer, and the block below drops
        // it in the same update.
        m_fHandshakeTime += fFrame > 0.0f ? fFrame : 0.0f;
        if (m_fHandshakeTime > kHandshakeTimeoutSeconds) RefusePeer("handshake timed out");
    }
    if (m_bRefusePending) {
        // Cleared before the disconnect, so one refusal asks for one drop.
        m_bRefusePending = false;
        LogPrint("MirrodyneConnection: peer refused: %s", m_sRefusal.c_str());
        DisconnectAllPeers(true);
    }
}

}  // namespace Network
