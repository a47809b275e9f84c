// The game's online side in one place: the online service's peer-to-peer
// transport under the peer-to-peer socket back end, the game connection, the
// save transfer object, the matchmaking service, the lobby and invite
// callbacks and the room event manager's link to the connection. The main
// game starts it after the online services, steps it once a frame and turns
// a pending lobby (an invitation or "+connect_lobby <id>") into a join.
#pragma once

#include <cstdint>
#include <memory>

#include "network/mirrodyne_connection.h"
#include "network/online_p2p_transport.h"
#include "network/online_session.h"
#include "network/save_sync.h"
#include "network/socket_manager_steam.h"

namespace Network {

// What the game tells the online side of itself; each may be null.
struct SGameOnlineHooks {
    SConnectionGameHooks m_Connection;
    bool (*m_pfnIsMenuLevel)() = nullptr;
    bool (*m_pfnIsLobbyMenuOnTop)() = nullptr;
    void (*m_pfnShowLobbyMessage)(int32_t p_nTextId) = nullptr;
    void (*m_pfnAcceptLobbyInvite)() = nullptr;
};

class CGameOnline : public IGameSessionLink {
public:
    CGameOnline();
    ~CGameOnline() override;
    CGameOnline(const CGameOnline&) = delete;
    CGameOnline& operator=(const CGameOnline&) = delete;

    // Starts the network layer when it is not running, builds the connection
    // and registers the callbacks. The services may be absent: the game then
    // stays offline and every online request fails.
    bool Start(const SGameOnlineHooks& p_rHooks);
    void Stop();
    // Once a frame, in the game's order: matchmaking service, connection,
    // room events, session controller, save transfer, network step.
    void Frame();

    // Goes online and creates a room (the lobby menu's choices).
    void HostRoom(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t e, int32_t f, bool p_bPrivate);
    // Goes online, and joins a lobby by id.
    void JoinLobby(uint64_t p_nLobby, const Handshake::SConfig& p_rConfig);
    // Goes online and searches rooms with the menu's filters.
    void SearchRooms(int32_t a0, int32_t a1, int32_t a2, int32_t a3);

    MirrodyneConnection* GetConnection() { return m_pConnection.get(); }
    CSaveSync* GetSaveSync() { return m_pSaveSync.get(); }
    COnlineSession* GetSession() { return GetOnlineSession(); }

    // IGameSessionLink
    bool Connect(const char* p_szAddress, uint16_t p_nStreamPort, int32_t p_nUnused, uint16_t p_nLocalPort,
                 uint16_t p_nRemotePort) override;
    void DisconnectAllPeers() override;
    void Close() override;
    bool IsRoomCreator() override;
    void StartGame() override;
    bool IsMenuLevel() override;
    bool IsLobbyMenuOnTop() override;
    void ShowLobbyMessage(int32_t p_nTextId) override;

private:
    SGameOnlineHooks m_Hooks;
    std::unique_ptr<COnlineP2PTransport> m_pTransport;
    std::unique_ptr<SocketManagerSteam> m_pSockets;
    std::unique_ptr<MirrodyneConnection> m_pConnection;
    std::unique_ptr<CSaveSync> m_pSaveSync;
    std::unique_ptr<MatchMaking::CMatchMaking> m_pMatchMaking;
    std::unique_ptr<Invite::EventManager> m_pInvites;
    bool m_bStartedNetwork = false;
    bool m_bRunning = false;
    double m_fLastClockReport = 0.0;   // wall time of the last clock report
};

// The game's instance (null before the main game started it).
CGameOnline* GetGameOnline();
void SetGameOnline(CGameOnline* p_pOnline);

}  // namespace Network
