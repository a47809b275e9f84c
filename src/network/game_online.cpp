/*
 * Builds, steps and tears down what the game needs to play online, as one object with a Start,
 * Frame and Stop cycle. Start stacks transport, sockets and connection, then ties the matchmaking
 * service and the room session to them; Frame steps these parts and the network layer. Room
 * requests go to the shared online session, and the room side reaches the connection again through
 * the IGameSessionLink methods and PrepareFromRoom. Start must come first: before it, room
 * requests return without effect.
 */
#include "network/game_online.h"

#include <chrono>

#include "network/hit_events.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/steamworks_services.h"
#include "platform/log.h"

namespace Network {

namespace {
// While a game runs, the network clock is logged with the machine's wall
// clock twice a second, so that two machines' clocks can be compared afterwards.
constexpr double kClockReportSeconds = 0.5;

// Not owned. Stop and the destructor leave it as it is, so whoever set it also has to clear it
// before the object goes.
CGameOnline* g_pGameOnline = nullptr;

// The network clock advances by the real time between two network steps;
// the wall time of the last step goes with the clock report.
std::chrono::steady_clock::time_point g_LastStep;
bool g_bStepped = false;
double g_fStepWall = 0.0;

// Frame-time hook for the network layer. The delta comes from the steady clock, so a change of the
// system time cannot make it jump. With no earlier step to measure from, the first call returns 0.
float MeasuredFrameTime()
{
    const auto Now = std::chrono::steady_clock::now();
    g_fStepWall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const float fDelta = g_bStepped ? std::chrono::duration<float>(Now - g_LastStep).count() : 0.0f;
    g_LastStep = Now;
    g_bStepped = true;
    return fDelta;
}
// The session's hook is a plain function pointer with no user argument, so the object it acts on
// is kept here between Start and Stop.
CGameOnline* g_pPrepareTarget = nullptr;

void PrepareFromRoom(const uint8_t (&p_anBytes)[9])
{
    if (!g_pPrepareTarget || !g_pPrepareTarget->GetConnection()) return;
    Handshake::SConfig sConfig;
    // The room hands over only the nine choice bytes; m_nFlags keeps its default of 0.
    for (int i = 0; i < 9; ++i) sConfig.m_anBytes[i] = p_anBytes[i];
    g_pPrepareTarget->GetConnection()->PrepareGameConfig(sConfig);
}
}  // namespace

CGameOnline* GetGameOnline() { return g_pGameOnline; }
void SetGameOnline(CGameOnline* p_pOnline) { g_pGameOnline = p_pOnline; }

CGameOnline::CGameOnline() = default;

CGameOnline::~CGameOnline() { Stop(); }

// While running, a second call returns true and ignores the new hooks. Only a network layer that
// fails to start makes it return false.
bool CGameOnline::Start(const SGameOnlineHooks& p_rHooks)
{
    if (m_bRunning) return true;
    m_Hooks = p_rHooks;
    if (!IsStarted()) {
        if (!Network::Start(kMaxPeerCount)) {
            LogPrint("GameOnline: the network layer did not start");
            return false;
        }
        // Remembered so that Stop leaves alone a network layer that was already running.
        m_bStartedNetwork = true;
    }
    // Both machines register the hit events in the same order at start.
    RegisterHitEvents(kPeerHost, kPeerClient);
    // A frame-time source set by someone else is kept. Clearing g_bStepped keeps the pause since
    // an earlier run out of the first delta.
    if (!GetContext().m_Hooks.m_pfnGetFrameTime) {
        g_bStepped = false;
        GetContext().m_Hooks.m_pfnGetFrameTime = MeasuredFrameTime;
    }
    // Built from the bottom up, as each layer is handed a raw pointer to the one below it.
    m_pTransport = std::make_unique<COnlineP2PTransport>();
    m_pSockets = std::make_unique<SocketManagerSteam>(m_pTransport.get());
    m_pSockets->Init();
    m_pConnection = std::make_unique<MirrodyneConnection>(m_pSockets.get());
    m_pConnection->SetHooks(m_Hooks.m_Connection);
    m_pSaveSync = std::make_unique<CSaveSync>(true);
    m_pMatchMaking.reset(MatchMaking::CreateMatchMaking());
    MatchMaking::SetMatchMaking(m_pMatchMaking.get());
    m_pMatchMaking->Connect(0);
    MatchMaking::Room::Request::StartGlobalEventManager();
    m_pInvites = std::make_unique<Invite::EventManager>(m_Hooks.m_pfnAcceptLobbyInvite);
    GetGame().SetLink(this);
    g_pPrepareTarget = this;
    GetOnlineSession()->m_pfnPrepareGameConfig = PrepareFromRoom;
    m_bRunning = true;
    LogPrint("GameOnline: started (%s)", AreOnlineServicesRunning() ? "online services running" : "offline");
    return true;
}

// Also run by the destructor; a repeated call returns at once. The ways into this object are cut
// first, then the layers go from the top down, so none outlives one it was given a pointer to.
void CGameOnline::Stop()
{
    if (!m_bRunning) return;
    m_bRunning = false;
    GetGame().SetLink(nullptr);
    GetOnlineSession()->m_pfnPrepareGameConfig = nullptr;
    g_pPrepareTarget = nullptr;
    m_pInvites.reset();
    MatchMaking::Room::Request::StopGlobalEventManager();
    MatchMaking::Room::Request::ResetSessions();
    MatchMaking::SetMatchMaking(nullptr);
    m_pMatchMaking.reset();
    m_pSaveSync.reset();
    m_pConnection.reset();
    m_pSockets.reset();
    m_pTransport.reset();
    // Removed only while it is still ours; a hook that someone installed later stays.
    if (GetContext().m_Hooks.m_pfnGetFrameTime == MeasuredFrameTime) GetContext().m_Hooks.m_pfnGetFrameTime = nullptr;
    UnregisterHitEvents();
    if (m_bStartedNetwork) {
        Network::Stop();
        m_bStartedNetwork = false;
    }
}

void CGameOnline::Frame()
{
    if (!m_bRunning) return;
    m_pMatchMaking->Update();
    m_pSockets->Poll();
    m_pConnection->Update();
    GetGame().Update();
    GetOnlineSession()->Update();
    m_pSaveSync->Update(m_pConnection->IsStarted());
    Network::Update(true);
    // Zero makes the next game's first report due at once, since g_fStepWall counts seconds since
    // the epoch. Under another frame-time hook g_fStepWall does not advance, and the reports stop.
    if (!m_pConnection->IsStarted()) {
        m_fLastClockReport = 0.0;
    } else if (g_fStepWall - m_fLastClockReport >= kClockReportSeconds) {
        m_fLastClockReport = g_fStepWall;
        LogPrint("GameOnline: network clock %.4f at %.4f", static_cast<double>(GetTime()), g_fStepWall);
    }
}

void CGameOnline::HostRoom(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t e, int32_t f, bool p_bPrivate)
{
    if (!m_bRunning) return;
    m_pConnection->SetRoomCreator(true);
    GetOnlineStatusFlags()->m_nDirectConnection = 0;
    COnlineSession* pSession = GetOnlineSession();
    pSession->BeginOnline();
    if (p_bPrivate)
        pSession->CreatePrivateRoom(&GetGame(), a0, a1, a2, a3, e, f);
    else
        pSession->CreateRoom(&GetGame(), a0, a1, a2, a3, e, f);
}

// Lobby id 0 counts as no lobby. The role and this player's configuration are in the connection
// before JoinRoom, so they are ready when the join leads to a connection.
void CGameOnline::JoinLobby(uint64_t p_nLobby, const Handshake::SConfig& p_rConfig)
{
    if (!m_bRunning || p_nLobby == 0) return;
    m_pConnection->SetRoomCreator(false);
    GetOnlineStatusFlags()->m_nDirectConnection = 0;
    m_pConnection->PrepareGameConfig(p_rConfig);
    COnlineSession* pSession = GetOnlineSession();
    pSession->BeginOnline();
    LogPrint("GameOnline: joining lobby %llu", static_cast<unsigned long long>(p_nLobby));
    pSession->JoinRoom(&GetGame(), p_nLobby);
}

void CGameOnline::SearchRooms(int32_t a0, int32_t a1, int32_t a2, int32_t a3)
{
    if (!m_bRunning) return;
    GetOnlineStatusFlags()->m_nDirectConnection = 0;
    COnlineSession* pSession = GetOnlineSession();
    pSession->BeginOnline();
    pSession->SearchRooms(a0, a1, a2, a3);
}

// The m_pConnection test serves as the running check, as the pointer is null before Start and
// after Stop; the other forwarding methods below rely on it too. A null address is logged as empty
// text but passed on as null.
bool CGameOnline::Connect(const char* p_szAddress, uint16_t p_nStreamPort, int32_t p_nUnused, uint16_t p_nLocalPort,
                          uint16_t p_nRemotePort)
{
    LogPrint("GameOnline: connecting to %s", p_szAddress ? p_szAddress : "");
    return m_pConnection && m_pConnection->Connect(p_szAddress, p_nStreamPort, p_nUnused, p_nLocalPort, p_nRemotePort);
}
void CGameOnline::DisconnectAllPeers()
{
    if (m_pConnection) m_pConnection->DisconnectAllPeers(true);
}
void CGameOnline::Close()
{
    if (m_pConnection) m_pConnection->Close();
}
bool CGameOnline::IsRoomCreator() { return m_pConnection && m_pConnection->IsRoomCreator(); }
void CGameOnline::StartGame()
{
    if (m_pConnection) m_pConnection->StartGame();
}
// A hook left null answers false.
bool CGameOnline::IsMenuLevel() { return m_Hooks.m_pfnIsMenuLevel && m_Hooks.m_pfnIsMenuLevel(); }
bool CGameOnline::IsLobbyMenuOnTop() { return m_Hooks.m_pfnIsLobbyMenuOnTop && m_Hooks.m_pfnIsLobbyMenuOnTop(); }
void CGameOnline::ShowLobbyMessage(int32_t p_nTextId)
{
    if (m_Hooks.m_pfnShowLobbyMessage)
        m_Hooks.m_pfnShowLobbyMessage(p_nTextId);
    else
        LogPrint("GameOnline: lobby message %d", p_nTextId);
}

}  // namespace Network
