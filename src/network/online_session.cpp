/*
 * Runs the online session from logon through the server, world and room searches to a room, and
 * back down again. COnlineSession::Update advances two coupled state machines: m_nMode picks the
 * connecting or disconnecting step for m_nConnectState, while SearchStep moves m_nSearchState,
 * which those steps also read and write. Game handles the events of the current room, and its own
 * Update later opens queued connections and clears up dead ones. The session reaches it through
 * GetGame, and waits for it to be out of the room before it disconnects.
 */
#include "network/online_session.h"

#include <cstdio>
#include <cstring>

#include "network/steamworks_services.h"
#include "platform/log.h"

namespace Network {

namespace {
SOnlineStatusFlags g_OnlineStatus;
Game g_Game;
Invite::SState g_Invite;
}  // namespace

SOnlineStatusFlags* GetOnlineStatusFlags() { return &g_OnlineStatus; }
Game& GetGame() { return g_Game; }

void Communication::Start(uint64_t p_nRoom, int32_t p_nLimit)
{
    m_nState = e_Joining;
    m_nRoom = p_nRoom;
    m_anParameters[0] = 0;
    m_anParameters[1] = p_nLimit;
    m_anParameters[2] = 100;
    m_anParameters[3] = 2;
}

void Game::Join(Room* p_pRoom)
{
    LogPrint("Game :: Join\n");
    SetRoom(p_pRoom);
    // With a null room SetRoom has just stopped m_Communication, so it must not be started again
    // here.
    if (m_bCommunicationEnabled && p_pRoom) m_Communication.Start(p_pRoom->GetIdValue(), p_pRoom->GetMemberLimit());
}

void Game::Leave(Room*)
{
    LogPrint("Game :: Leave\n");
    // Peers are disconnected first, because SetRoom(nullptr) closes the link.
    if (m_pLink) m_pLink->DisconnectAllPeers();
    SetRoom(nullptr);
}

void Game::MemberJoined(Room* p_pRoom, Member*)
{
    LogPrint("Game :: MemberJoined\n");
    // The lobby's own count, so that a repeated event cannot drift it.
    m_nMemberCount = p_pRoom ? p_pRoom->GetMemberCount() : m_nMemberCount + 1;
}

void Game::MemberLeft(Room* p_pRoom, Member* p_pMember)
{
    LogPrint("Game :: MemberLeft %s\n", p_pMember ? p_pMember->GetAddressText() : "");
    // Without a room to ask, the count goes down by one but stops at 0.
    m_nMemberCount = p_pRoom ? p_pRoom->GetMemberCount() : (m_nMemberCount > 0 ? m_nMemberCount - 1 : 0);
    m_bConnectionDead = true;
    // Read before LeaveRoom, which on a direct connection closes the link at once. In a menu level
    // the creator keeps the room, while a guest leaves and sees the message. In any other level
    // both leave.
    const bool bCreator = m_pLink && m_pLink->IsRoomCreator();
    if (!bCreator) LeaveRoom();
    if (m_pLink && m_pLink->IsMenuLevel()) {
        if (!bCreator) ShowPartnerLeft();
    } else {
        LeaveRoom();
    }
}

void Game::Kicked(Room*)
{
    LogPrint("Game :: Kicked\n");
    SetRoom(nullptr);
}

void Game::UpdatedMemberInfo(Room*) { LogPrint("Game :: UpdatedMemberInfo\n"); }

void Game::RoomDestroyed(Room*)
{
    LogPrint("Game :: RoomDestroyed\n");
    SetRoom(nullptr);
}

void Game::OwnerChanged(Room*)
{
    LogPrint("Game :: OwnerChanged\n");
    LeaveRoom();
}

void Game::ConnectionEstablished(Room*, uint64_t p_nMember, int32_t, MatchMaking::Room::SConnectionRecord p_Record)
{
    LogPrint("Game :: ConnectionEstablished\n");
    // The event just queues the record and Update connects later. A full queue drops the new
    // record and counts it, leaving the queued ones alone.
    if (m_nQueueCount >= kConnectionQueueCapacity) {
        ++m_nDroppedConnections;
        LogPrint("Game: connection queue full, connection to %llu dropped", static_cast<unsigned long long>(p_nMember));
        return;
    }
    // Forces a terminator, since Update hands the address on as a C string.
    p_Record.m_szAddress[sizeof(p_Record.m_szAddress) - 1] = 0;
    m_aQueue[m_nQueueCount++] = p_Record;
}

void Game::ConnectionDead(Room*)
{
    LogPrint("Game :: ConnectionDead\n");
    m_bConnectionDead = true;
}

void Game::UpdatedConnectionInfo(Room*) { LogPrint("Game :: UpdatedConnectionInfo\n"); }
void Game::Unknown(Room*) { LogPrint("Game :: Unknown\n"); }

void Game::ShowPartnerLeft()
{
    if (m_pLink && m_pLink->IsLobbyMenuOnTop()) m_pLink->ShowLobbyMessage(kPartnerLeftTextId);
}

void Game::Update()
{
    m_Communication.Step();
    while (m_nQueueCount > 0) {
        // Records are taken from the end, so A, B, C connect as C, B, A. Without a link they are
        // discarded.
        --m_nQueueCount;
        const MatchMaking::Room::SConnectionRecord& r = m_aQueue[m_nQueueCount];
        // A record with m_nFirst 5000 and m_nSecond 1 is passed on as 5000, 1, 5000, 2.
        if (m_pLink)
            m_pLink->Connect(r.m_szAddress, static_cast<uint16_t>(r.m_nFirst), r.m_nSecond,
                             static_cast<uint16_t>(r.m_nFirst), static_cast<uint16_t>(r.m_nSecond + 1));
    }
    // Runs after the queue, so connections opened in this same pass are cut as well. The creator
    // in a menu level loses the peers but keeps the room.
    if (m_bConnectionDead) {
        if (m_pLink) m_pLink->DisconnectAllPeers();
        const bool bKeep = m_pLink && m_pLink->IsMenuLevel() && m_pLink->IsRoomCreator();
        if (!bKeep) {
            // LeaveRoom must come before SetRoom(nullptr), because it takes the room id from
            // m_pRoom.
            LeaveRoom();
            SetRoom(nullptr);
        }
        m_bConnectionDead = false;
    }
}

void Game::SetRoom(Room* p_pRoom)
{
    m_pRoom = p_pRoom;
    m_bInRoom = p_pRoom ? 1 : 0;
    if (p_pRoom) {
        // A pending status left over from the previous room would make LeaveRoom return early for
        // this one.
        m_nLeaveStatus = 0;
        m_nMemberCount = p_pRoom->GetMemberCount();
        return;
    }
    // The teardown runs even when no room was set, and LeaveRoom closes the link once more after
    // it, so the link's Close has to stand repeated calls.
    m_nMemberCount = 0;
    if (m_pLink) m_pLink->Close();
    m_Communication.Stop();
    if (m_pLink) m_pLink->StartGame();
}

void Game::LeaveRoom()
{
    // A direct connection is ended locally, without a leave request.
    if (g_OnlineStatus.m_nDirectConnection) {
        SetRoom(nullptr);
        if (m_pLink) m_pLink->Close();
        return;
    }
    // While a leave request is pending, further calls do nothing. m_pRoom stays set after the
    // request, until an event or Update calls SetRoom(nullptr).
    if (!m_pRoom || m_nLeaveStatus == MatchMaking::Room::Request::e_StatusPending) return;
    MatchMaking::Room::Request::Leave(m_pRoom->GetIdValue(), &m_nLeaveStatus);
}

// Clears the fields directly instead of through SetRoom, so the link is neither closed nor told to
// start the game. m_pLink itself is kept, and old queue entries are ignored because the count is
// 0.
void Game::ResetState()
{
    m_nQueueCount = 0;
    m_nDroppedConnections = 0;
    m_bConnectionDead = false;
    m_bInRoom = 0;
    m_Communication.Stop();
    m_pRoom = nullptr;
    m_nLeaveStatus = 0;
    m_nMemberCount = 0;
    m_bOnline = false;
    m_bInviteJoin = false;
    m_bCommunicationEnabled = true;
}

namespace Invite {
SState& GetState() { return g_Invite; }
void SetPendingLobby(uint64_t p_nLobby, int32_t p_nValue)
{
    g_Invite.m_nPendingLobby = p_nLobby;
    g_Invite.m_nPendingValue = p_nValue;
}
void SetPending(bool p_b) { g_Invite.m_bPending = p_b; }
void SetResult(int32_t p_n) { g_Invite.m_nResult = p_n; }
void SetCounter(int32_t p_n) { g_Invite.m_nCounter = p_n; }
void ClearSeen() { g_Invite.m_bSeen = false; }
void OpenInviteDialog(uint64_t p_nLobby)
{
    if (Online::COnlineService* p = SteamFriends()) p->ActivateInviteDialog(p_nLobby);
}

EventManager::EventManager(void (*p_pfnAccept)()) : m_pfnAccept(p_pfnAccept), m_Callback(this, &EventManager::OnJoinRequest)
{
}

void EventManager::OnJoinRequest(Online::SGameLobbyJoinRequested* p_pData)
{
    if (!p_pData) {
        MatchMaking::ReportError("invite::EventManager::OnJoinRequest", MatchMaking::kErrorInviteNoData);
        return;
    }
    // Stored before the accept function runs, so that it can read the lobby from the invite state.
    SetPendingLobby(p_pData->m_nLobby, 0);
    if (m_pfnAccept) m_pfnAccept();
}
}  // namespace Invite

}  // namespace Network

// --- The online session controller ---
namespace {
COnlineSession* g_pOnlineSession = nullptr;
}

COnlineSession* GetOnlineSession()
{
    // Built on the first call, so the search objects are not created during static initialisation.
    static COnlineSession s_Session;
    g_pOnlineSession = &s_Session;
    return g_pOnlineSession;
}

COnlineSession::COnlineSession()
    : m_pSearchServer(std::make_unique<MatchMaking::Server::SearchServer>()),
      m_pSearchWorld(std::make_unique<MatchMaking::World::SearchWorld>()),
      m_pSearchRoom(std::make_unique<MatchMaking::Room::SearchRoom>())
{
}

// Mode 0 makes Update run ConnectingStep. m_nConnectState is left alone, so an unfinished
// disconnect is picked up from where it stands.
void COnlineSession::BeginOnline()
{
    m_nMode = 0;
    m_nSearchState = 0;
    Network::GetGame().SetOnline(true);
}

void COnlineSession::Reset()
{
    // State 6 is also where a finished room search ends. SearchStep does nothing in it.
    m_nSearchState = 6;
    m_bSearchWorlds = m_bSearchRooms = false;
}

void COnlineSession::SearchServers()
{
    // The two flags set how far SearchStep goes: servers alone end in state 4, worlds in 5 and
    // rooms in 6.
    m_nSearchState = 0;
    m_bSearchWorlds = m_bSearchRooms = false;
}

void COnlineSession::SearchWorlds()
{
    m_nSearchState = 0;
    m_bSearchWorlds = true;
    m_bSearchRooms = false;
}

void COnlineSession::SearchRooms(int32_t a0, int32_t, int32_t a2, int32_t)
{
    m_nSearchFlagsSet |= 4u;
    m_nSearchFlagsClear &= ~4u;
    int32_t n = 0;
    // The middle numbers line up with the slots of m_aRoomAttributes that CreateRoomWith fills:
    // slot 4 gets 15 and slot 0 gets a0. With a0 = 1 and a2 = 2 there are three filters, otherwise
    // two.
    m_aRoomFilters[n++] = {0, 4, 15};
    m_aRoomFilters[n++] = {0, 0, a0};
    if (a0 == 1 && a2 == 2) m_aRoomFilters[n++] = {0, 2, 2};
    m_nRoomFilterCount = n;
    m_bSearchWorlds = m_bSearchRooms = true;
}

void COnlineSession::CreateRoomWith(MatchMaking::Room::EventManager* p_pEvents, int32_t a0, int32_t a1, int32_t a2,
                                    int32_t a3, int32_t e, int32_t f, bool p_bPrivate)
{
    using namespace MatchMaking::Room::Request;
    CreateDesc sDesc;
    // Needs a world search that has already found something, as the room is created in its first
    // result.
    sDesc.m_nWorldId = static_cast<int32_t>(m_pSearchWorld->GetResult(0)->m_nId);
    sDesc.m_nMemberLimit = 2;
    sDesc.m_nFlags = 1;
    sDesc.m_nOption = 1;
    sDesc.m_pEventManager = p_pEvents;
    // Kept in a member because sDesc holds just a pointer to the values.
    m_aRoomAttributes[0] = a0;
    m_aRoomAttributes[1] = a1;
    m_aRoomAttributes[2] = a2;
    m_aRoomAttributes[3] = a3;
    m_aRoomAttributes[4] = 15;
    sDesc.m_pAttributes = m_aRoomAttributes;
    sDesc.m_nAttributeCount = 5;
    if (p_bPrivate) sDesc.m_nFlags |= kCreatePrivate;
    // The order differs from the parameters: a0 to a3 = 1, 2, 3, 4 with e = 5 and f = 6 give 1, 2,
    // 4, 3, 3, 5, 6, 5, 6. Values are cut to a byte, and the array is local, so the hook must copy
    // what it wants to keep.
    const uint8_t anConfig[9] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1), static_cast<uint8_t>(a3),
                                 static_cast<uint8_t>(a2), static_cast<uint8_t>(a2), static_cast<uint8_t>(e),
                                 static_cast<uint8_t>(f),  static_cast<uint8_t>(e),  static_cast<uint8_t>(f)};
    if (m_pfnPrepareGameConfig) m_pfnPrepareGameConfig(anConfig);
    Create(sDesc, &m_nRequestStatus);
}

void COnlineSession::CreateRoom(MatchMaking::Room::EventManager* p_pEvents, int32_t a0, int32_t a1, int32_t a2,
                                int32_t a3, int32_t e, int32_t f)
{
    CreateRoomWith(p_pEvents, a0, a1, a2, a3, e, f, false);
}

void COnlineSession::CreatePrivateRoom(MatchMaking::Room::EventManager* p_pEvents, int32_t a0, int32_t a1, int32_t a2,
                                       int32_t a3, int32_t e, int32_t f)
{
    CreateRoomWith(p_pEvents, a0, a1, a2, a3, e, f, true);
}

// Needs no earlier search result, since the lobby id is enough.
void COnlineSession::JoinRoom(MatchMaking::Room::EventManager* p_pEvents, uint64_t p_nLobby)
{
    MatchMaking::Room::Request::JoinDesc sDesc;
    sDesc.m_nLobby = p_nLobby;
    sDesc.m_pEventManager = p_pEvents;
    MatchMaking::Room::Request::Join(sDesc, &m_nRequestStatus);
}

void COnlineSession::InviteFriend()
{
    MatchMaking::Room::InternalInfoRoom* pRoom = MatchMaking::Room::Request::GetSessionRoom(0);
    if (pRoom) Network::Invite::OpenInviteDialog(pRoom->GetIdValue());
}

// Starts the way down: mode 1 makes Update run DisconnectingStep, which waits until Game is out of
// the room.
void COnlineSession::LeaveRoom()
{
    Network::GetGame().SetOnline(false);
    Network::GetGame().LeaveRoom();
    m_nMode = 1;
}

// The normal path is 0, 1, 3, 4, 5, 7, at most one state per call, and 7 is the resting state.
// Failures end in 8 when the logon fails, or in 9 for the server search or the world connection.
void COnlineSession::ConnectingStep()
{
    MatchMaking::CMatchMaking* pService = MatchMaking::GetMatchMaking();
    const int32_t nService = pService ? pService->GetState() : 0;
    // From state 3 on the logon was complete, so a service back in state 2 has lost it.
    if (m_nConnectState >= 3 && nService == 2) {
        LeaveRoom();
        return;
    }
    if (MatchMaking::GetPlatformState() == 0) return;
    switch (m_nConnectState) {
    case 0:
        if (nService == 2) {
            if (pService) pService->LogOn();
            m_nConnectState = 1;
        } else if (nService == 4) {
            m_nConnectState = 3;
        }
        break;
    case 1:
        if (nService == 4)
            m_nConnectState = 3;
        else if (nService != 3)
            m_nConnectState = 8;
        break;
    // DisconnectingStep enters states 2 and 6. If BeginOnline interrupts it there, 2 returns to 0
    // for a new logon and 6 returns to 3 for a new search.
    case 2:
        if (nService == 2) m_nConnectState = 0;
        break;
    case 3:
        // Sets m_nSearchState back to 0, so state 4 below cannot mistake an older search's result
        // for this one.
        SearchServers();
        m_nConnectState = 4;
        break;
    case 4:
        if (m_nSearchState == 4) {
            MatchMaking::World::Connect(m_pSearchServer->GetResult(0)->m_nId);
            m_nConnectState = 5;
        } else if (m_nSearchState == 8) {
            m_nConnectState = 9;
        }
        break;
    case 5:
        if (MatchMaking::World::GetState() == 3)
            m_nConnectState = 7;
        else if (MatchMaking::World::GetState() == 0)
            m_nConnectState = 9;
        break;
    case 6:
        if (MatchMaking::World::GetState() == 3)
            m_nConnectState = 9;
        else if (MatchMaking::World::GetState() == 0)
            m_nConnectState = 3;
        break;
    case 8: m_nSearchState = 7; break;
    case 9: m_nSearchState = 8; break;
    default: break;
    }
    // Repeated after the switch so that a failure entered in this pass is returned by the same
    // Update.
    if (m_nConnectState == 8) m_nSearchState = 7;
    if (m_nConnectState == 9) m_nSearchState = 8;
}

// Undoes the connection in reverse: 7 leaves the world, 6 waits for that, 3 logs off, 2 waits for
// the service and 0 is the end.
void COnlineSession::DisconnectingStep()
{
    MatchMaking::CMatchMaking* pService = MatchMaking::GetMatchMaking();
    const int32_t nService = pService ? pService->GetState() : 0;
    if (m_nConnectState >= 3 && nService == 2) {
        LeaveRoom();
        m_nConnectState = 0;
        return;
    }
    if (MatchMaking::GetPlatformState() == 0) return;
    // Leaving a room can take several passes, so the world connection and the logon are held until
    // it is done.
    if (Network::GetGame().IsInRoom()) return;
    switch (m_nConnectState) {
    // A logon under way is allowed to finish, so that state 3 can log it off.
    case 1:
        if (nService == 4) m_nConnectState = 3;
        break;
    case 2:
        if (nService == 2) m_nConnectState = 0;
        break;
    case 3:
        if (nService == 2) {
            m_nConnectState = 0;
        } else if (nService == 4) {
            m_pSearchServer->Reset();
            m_pSearchWorld->Reset();
            m_pSearchRoom->Reset();
            if (pService) pService->LogOff();
            m_nSearchState = 6;
            m_nConnectState = 2;
        }
        break;
    case 4:
        // Waits for the server search to end, found or not, before logging off.
        if (m_nSearchState == 4 || m_nSearchState == 8) m_nConnectState = 3;
        break;
    case 5:
        if (MatchMaking::World::GetState() == 3)
            m_nConnectState = 7;
        else if (MatchMaking::World::GetState() == 0)
            m_nConnectState = 9;
        break;
    case 6:
        if (MatchMaking::World::GetState() == 3)
            m_nConnectState = 9;
        else if (MatchMaking::World::GetState() == 0)
            m_nConnectState = 3;
        break;
    case 7:
        Network::GetGame().SetOnline(false);
        MatchMaking::Room::Request::Release(0);
        m_nRequestStatus = 0;
        // If the world is already disconnected, state 6 sees that on the next pass and moves on to
        // 3.
        if (MatchMaking::World::GetState() == 3) MatchMaking::World::Disconnect(0);
        m_nConnectState = 6;
        break;
    // Replaces the reported failure. State 8 goes straight to 0, while 9 goes to 3 because the
    // logon still has to be ended.
    case 8:
        m_nSearchState = 4;
        m_nConnectState = 0;
        break;
    case 9:
        m_nSearchState = 4;
        m_nConnectState = 3;
        break;
    default: break;
    }
}

void COnlineSession::SearchStep()
{
    MatchMaking::CMatchMaking* pService = MatchMaking::GetMatchMaking();
    // A search makes no progress until the service is in state 4, so one requested earlier simply
    // waits.
    if (!pService || pService->GetState() != 4) return;
    // With both flags set the states run 0, 1, 2, 3, 6. No server gives 8 and no world gives 9,
    // but a room search ends in 6 even with no rooms, so the caller has to check the result count.
    switch (m_nSearchState) {
    case 0:
        m_pSearchServer->Start();
        m_nSearchState = 1;
        break;
    case 1:
        if (m_pSearchServer->IsBusy()) break;
        if (m_pSearchServer->GetResultCount() > 0) {
            if (m_bSearchWorlds) {
                m_pSearchWorld->SetServer(m_pSearchServer->GetResult(0));
                m_pSearchWorld->Start();
                m_nSearchState = 2;
            } else {
                m_nSearchState = 4;
            }
        } else {
            m_nSearchState = 8;
        }
        break;
    case 2:
        if (m_pSearchWorld->IsBusy()) break;
        if (m_pSearchWorld->GetResultCount() > 0) {
            if (m_bSearchRooms) {
                m_pSearchRoom->SetWorld(m_pSearchWorld->GetResult(0));
                m_pSearchRoom->SetOptions(m_nSearchFlagsSet);
                m_pSearchRoom->AddFilters(m_aRoomFilters, m_nRoomFilterCount);
                m_pSearchRoom->Start();
                m_nSearchState = 3;
            } else {
                m_nSearchState = 5;
            }
        } else {
            m_nSearchState = 9;
        }
        break;
    case 3:
        if (!m_pSearchRoom->IsBusy()) m_nSearchState = 6;
        break;
    default: break;
    }
}

int32_t COnlineSession::Update()
{
    // Two separate tests, because ConnectingStep can switch to mode 1 through LeaveRoom, and
    // DisconnectingStep then runs in the same pass. SearchStep comes last, so a search requested
    // by either step starts at once.
    if (m_nMode == 0) ConnectingStep();
    if (m_nMode == 1) DisconnectingStep();
    SearchStep();
    return m_nSearchState;
}
