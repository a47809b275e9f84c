// The online session controller (going online, searching, creating, joining
// and leaving rooms, stepped once a frame), the game's room event manager
// (the current room, the peer addresses to connect to, leaving when the other
// player goes) and the invite state (a friend's invitation or a lobby given
// on the command line).
#pragma once

#include <cstdint>
#include <memory>

#include "network/match_making.h"

namespace Network {

// What the room event manager needs of the game connection and the game.
class IGameSessionLink {
public:
    virtual ~IGameSessionLink() = default;
    virtual bool Connect(const char* p_szAddress, uint16_t p_nStreamPort, int32_t p_nUnused, uint16_t p_nLocalPort,
                         uint16_t p_nRemotePort) = 0;
    virtual void DisconnectAllPeers() = 0;
    virtual void Close() = 0;
    virtual bool IsRoomCreator() = 0;
    virtual void StartGame() = 0;
    // The loaded level is the menu level.
    virtual bool IsMenuLevel() = 0;
    // The lobby menu is on top of the menu stack.
    virtual bool IsLobbyMenuOnTop() = 0;
    // Shows a text of the game's text files in a message on the lobby menu.
    virtual void ShowLobbyMessage(int32_t p_nTextId) = 0;
};

// The online status record: four bytes (1, 0, 0, 1) and the direct-connection flag.
struct SOnlineStatusFlags {
    uint8_t m_anBytes[4] = {1, 0, 0, 1};
    int32_t m_nDirectConnection = 0;
};
SOnlineStatusFlags* GetOnlineStatusFlags();

constexpr int32_t kConnectionQueueCapacity = 2;
constexpr int32_t kPartnerLeftTextId = 138712;

class Communication {
public:
    enum EState : int32_t { e_None = 0, e_Joining = 1, e_Joined = 2 };
    void Start(uint64_t p_nRoom, int32_t p_nLimit);
    void Step() { if (m_nState == e_Joining) m_nState = e_Joined; }
    void Stop() { m_nState = e_None; }
    void SetFirstFlag(bool p_b) { m_bFirst = p_b; }
    void SetSecondFlag(bool p_b) { m_bSecond = p_b; }
    void SetLevel(int32_t p_n) { m_nLevel = p_n; }
    int32_t GetState() const { return m_nState; }

private:
    int32_t m_nState = e_None;
    uint64_t m_nRoom = 0;
    int32_t m_anParameters[5] = {};
    bool m_bFirst = false;
    bool m_bSecond = false;
    int32_t m_nLevel = 0;
};

class Game : public MatchMaking::Room::EventManager {
public:
    using Room = MatchMaking::Room::InternalInfoRoom;
    using Member = MatchMaking::User::MemberInfoSteam;

    void SetLink(IGameSessionLink* p_pLink) { m_pLink = p_pLink; }

    void Join(Room* p_pRoom) override;
    void Leave(Room* p_pRoom) override;
    void MemberJoined(Room* p_pRoom, Member* p_pMember) override;
    void MemberLeft(Room* p_pRoom, Member* p_pMember) override;
    void Kicked(Room* p_pRoom) override;
    void UpdatedMemberInfo(Room* p_pRoom) override;
    void RoomDestroyed(Room* p_pRoom) override;
    void OwnerChanged(Room* p_pRoom) override;
    void ConnectionEstablished(Room* p_pRoom, uint64_t p_nMember, int32_t p_nFlag,
                               MatchMaking::Room::SConnectionRecord p_Record) override;
    void ConnectionDead(Room* p_pRoom) override;
    void UpdatedConnectionInfo(Room* p_pRoom) override;
    void Unknown(Room* p_pRoom) override;

    void Update();
    void SetRoom(Room* p_pRoom);
    void LeaveRoom();
    bool IsOnline() const { return m_bOnline; }
    void SetOnline(bool p_b) { m_bOnline = p_b; }
    int32_t IsInRoom() const { return m_bInRoom; }
    int32_t GetMemberCount() const { return m_nMemberCount; }
    void SetInviteJoin(bool p_b) { m_bInviteJoin = p_b; }
    void SetCommunicationEnabled(bool p_b) { m_bCommunicationEnabled = p_b; }
    Communication& GetCommunication() { return m_Communication; }
    void ShowPartnerLeft();
    Room* GetRoom() const { return m_pRoom; }
    int32_t GetQueuedConnections() const { return m_nQueueCount; }
    uint32_t GetDroppedConnections() const { return m_nDroppedConnections; }
    // Back to the start-up state (tests).
    void ResetState();

private:
    MatchMaking::Room::SConnectionRecord m_aQueue[kConnectionQueueCapacity];
    int32_t m_nQueueCount = 0;
    uint32_t m_nDroppedConnections = 0;
    bool m_bConnectionDead = false;
    int32_t m_bInRoom = 0;
    Communication m_Communication;
    Room* m_pRoom = nullptr;
    int32_t m_nLeaveStatus = 0;
    int32_t m_nMemberCount = 0;
    bool m_bOnline = false;
    bool m_bInviteJoin = false;
    bool m_bCommunicationEnabled = true;
    IGameSessionLink* m_pLink = nullptr;
};

Game& GetGame();

namespace Invite {
struct SState {
    uint64_t m_nPendingLobby = 0;
    int32_t m_nPendingValue = 0;
    bool m_bPending = false;
    int32_t m_nResult = 0;
    int32_t m_nCounter = 0;
    bool m_bSeen = true;
};
SState& GetState();
void SetPendingLobby(uint64_t p_nLobby, int32_t p_nValue);
void SetPending(bool p_b);
void SetResult(int32_t p_n);
void SetCounter(int32_t p_n);
void ClearSeen();
void OpenInviteDialog(uint64_t p_nLobby);
// The overlay's join request: the lobby becomes the pending one and the
// accept function (the main game's) runs.
class EventManager {
public:
    explicit EventManager(void (*p_pfnAccept)());
    void OnJoinRequest(Online::SGameLobbyJoinRequested* p_pData);

private:
    void (*m_pfnAccept)();
    Online::CCallback<Online::SGameLobbyJoinRequested, EventManager> m_Callback;
};
}  // namespace Invite

}  // namespace Network

class COnlineSession {
public:
    COnlineSession();
    int32_t Update();
    void BeginOnline();
    void Reset();
    void SearchServers();
    void SearchWorlds();
    void SearchRooms(int32_t p_nA0, int32_t p_nA1, int32_t p_nA2, int32_t p_nA3);
    void CreateRoom(MatchMaking::Room::EventManager* p_pEvents, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                    int32_t e, int32_t f);
    void CreatePrivateRoom(MatchMaking::Room::EventManager* p_pEvents, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                           int32_t e, int32_t f);
    void JoinRoom(MatchMaking::Room::EventManager* p_pEvents, uint64_t p_nLobby);
    void InviteFriend();
    void LeaveRoom();
    int32_t GetRequestStatus() const { return m_nRequestStatus; }
    void ClearRequestStatus() { m_nRequestStatus = 0; }
    int32_t GetSearchState() const { return m_nSearchState; }
    int32_t GetConnectState() const { return m_nConnectState; }
    int32_t GetMode() const { return m_nMode; }
    bool IsConnected() const { return m_nConnectState == 7; }
    MatchMaking::Room::SearchRoom* GetRoomSearch() { return m_pSearchRoom.get(); }
    // Receives the configuration a room creation prepares (the game connection's).
    void (*m_pfnPrepareGameConfig)(const uint8_t (&p_anBytes)[9]) = nullptr;

private:
    void CreateRoomWith(MatchMaking::Room::EventManager* p_pEvents, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                        int32_t e, int32_t f, bool p_bPrivate);
    void ConnectingStep();
    void DisconnectingStep();
    void SearchStep();

    std::unique_ptr<MatchMaking::Server::SearchServer> m_pSearchServer;
    std::unique_ptr<MatchMaking::World::SearchWorld> m_pSearchWorld;
    std::unique_ptr<MatchMaking::Room::SearchRoom> m_pSearchRoom;
    int32_t m_nRequestStatus = 0;
    uint32_t m_nSearchFlagsSet = 0;
    uint32_t m_nSearchFlagsClear = 0;
    int32_t m_aRoomAttributes[5] = {};
    MatchMaking::Room::SFilter m_aRoomFilters[8];
    int32_t m_nRoomFilterCount = 0;
    int32_t m_nSearchState = 6;
    bool m_bSearchWorlds = false;
    bool m_bSearchRooms = false;
    int32_t m_nConnectState = 0;
    int32_t m_nMode = 1;
};

COnlineSession* GetOnlineSession();
