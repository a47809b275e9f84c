#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/online/discovery_socket.h"
#include "network/online/online_settings.h"
#include "network/online/online_types.h"
#include "network/online/online_wire.h"
#include "network/online/remote_storage.h"
#include "network/online/stats_store.h"

struct _ENetHost;
struct _ENetPeer;

// The online-service layer, in process: the player's identity, lobbies held by
// their creator and found on the local network, peer-to-peer traffic between
// lobby members over ENet, statistics, achievements and leaderboards, and remote
// storage. Lobby and peer-to-peer calls are made on the main thread, except the
// packet calls (send, available, read), which any thread may make. Results come
// as callbacks and call results from RunFrame (the main loop's pump), never
// from inside the call that asked.
namespace Online
{
constexpr int kPeerCapacity = 64;             // connections to other players
constexpr int kHeldPacketCapacity = 256;      // packets of one unaccepted session
constexpr size_t kHeldBytesMax = 4u * 1024 * 1024;  // bytes of one unaccepted session
constexpr size_t kEarlyBytesMax = 256u * 1024;      // bytes a connection sends before its hello
constexpr size_t kJoinWaitBytesMax = 4u * 1024 * 1024; // bytes the owner sends before our join reply
constexpr int kRemoteBoardsPerPeer = 256;     // boards one other player may add scores to in a run
constexpr int kPeerLogLines = 16;             // lines one connection may put in the log
constexpr int kPeerLogLinesPerMinute = 64;    // lines all connections together may put in the log
constexpr int kRefusalAddressCapacity = 64;   // remote addresses whose malformed messages are counted apart
constexpr double kRefusalSummarySeconds = 60.0; // malformed messages of one address are summed over this
constexpr size_t kReceiveQueueBytesMax = 16u * 1024 * 1024;
constexpr int kPendingSendCapacity = 256;     // packets waiting for a connection
constexpr int kDiscoveryRounds = 3;           // queries one search or join sends per port
constexpr int kEventsPerPump = 4096;
constexpr int kDatagramsPerPump = 256;
constexpr double kIdlePeerSeconds = 60.0;     // a connection nothing uses is closed after this

class COnlineService
{
public:
    // Starts the layer (identity, member port, statistics, storage). False when
    // it cannot start; the game then goes on offline.
    static bool Start(const SOnlineSettings& p_Settings);
    static void Stop();
    static COnlineService* Get();
    // A separate instance (benchmarks, tests that hold two players in one
    // process); null when it cannot start. Its callbacks share the one dispatcher.
    static COnlineService* CreateInstance(const SOnlineSettings& p_Settings);
    static void DestroyInstance(COnlineService* p_pService);

    // The per-frame pump: network, discovery, time-outs; then the callbacks.
    void RunFrame();
    // The network part of the pump alone.
    void Pump();

    // --- Users, names, utilities ---
    UserId GetLocalUserId() const { return m_nUser; }
    bool IsLoggedOn() const { return true; }
    const char* GetLocalPersonaName() const { return m_sPersonaName.c_str(); }
    // A player's persona name, "" when this user never met that player.
    const char* GetPersonaName(UserId p_nUser);
    // True while a name is still being fetched (never: names come with the players).
    bool RequestUserInformation(UserId p_nUser, bool p_bNameOnly);
    uint32_t GetAppId() const { return m_Settings.m_nAppId; }
    // The language the player chose for the game ("english" unless set).
    const char* GetCurrentGameLanguage() const { return m_Settings.m_sLanguage.c_str(); }
    // There is no overlay: its pages and dialogs do not open.
    bool IsOverlayEnabled() const { return false; }
    bool ActivateOverlay(const char* p_szDialog);
    bool ActivateOverlayToUser(const char* p_szDialog, UserId p_nUser);
    bool ActivateOverlayToWebPage(const char* p_szUrl);
    uint32_t GetServerRealTime() const;
    const SOnlineSettings& GetSettings() const { return m_Settings; }
    uint16_t GetMemberPort() const;
    uint16_t GetDiscoveryPort() const { return m_Responder.GetLocalPort(); }

    // --- Lobbies ---
    CallHandle CreateLobby(int32_t p_nKind, int32_t p_nMaxMembers);
    // Joins by id; p_nToken is the invitation of a private lobby (0: none, or the
    // one an invite brought).
    CallHandle JoinLobby(LobbyId p_nLobby, uint64_t p_nToken = 0);
    // Joins at a known address (the owner's member port) when discovery cannot
    // reach it, for instance across networks.
    CallHandle JoinLobbyAt(uint32_t p_nAddress, uint16_t p_nPort, LobbyId p_nLobby, uint64_t p_nToken = 0);
    void LeaveLobby(LobbyId p_nLobby);
    void AddNumericalFilter(const char* p_szKey, int32_t p_nValue, int32_t p_nCompare);
    void AddResultCountFilter(int32_t p_nCount);
    CallHandle RequestLobbyList();
    LobbyId GetLobbyByIndex(int32_t p_nIndex) const;
    bool SetLobbyData(LobbyId p_nLobby, const char* p_szKey, const char* p_szValue);
    const char* GetLobbyData(LobbyId p_nLobby, const char* p_szKey) const;
    int32_t GetLobbyDataCount(LobbyId p_nLobby) const;
    bool GetLobbyDataByIndex(LobbyId p_nLobby, int32_t p_nIndex, char* p_szKey, int32_t p_nKeySize, char* p_szValue,
                             int32_t p_nValueSize) const;
    void SetLobbyMemberData(LobbyId p_nLobby, const char* p_szKey, const char* p_szValue);
    const char* GetLobbyMemberData(LobbyId p_nLobby, UserId p_nUser, const char* p_szKey) const;
    int32_t GetNumLobbyMembers(LobbyId p_nLobby) const;
    UserId GetLobbyMemberByIndex(LobbyId p_nLobby, int32_t p_nIndex) const;
    UserId GetLobbyOwner(LobbyId p_nLobby) const;
    int32_t GetLobbyMemberLimit(LobbyId p_nLobby) const;
    bool SetLobbyMemberLimit(LobbyId p_nLobby, int32_t p_nLimit);
    // The invitation of one player to a private lobby this user holds: a token
    // only that player can use, once (0 when the lobby is not ours or public).
    // Asking again before it is used gives the same token.
    uint64_t GetLobbyInviteToken(LobbyId p_nLobby, UserId p_nUser);
    // Hands the invitation to a connected player, who gets a join request.
    bool InviteUserToLobby(LobbyId p_nLobby, UserId p_nUser);
    // The invite dialog, where the player chooses whom to invite, does not
    // exist: nobody is invited.
    bool ActivateInviteDialog(LobbyId p_nLobby);
    // Invitations are heard from players this user shares a lobby with, and
    // from players named here (the player chose to hear them).
    void HearInvitesFrom(UserId p_nUser);

    // --- Peer-to-peer ---
    bool SendP2PPacket(UserId p_nUser, const void* p_pData, uint32_t p_nSize, int32_t p_nSendKind, int32_t p_nChannel);
    bool IsP2PPacketAvailable(uint32_t* p_pnSize, int32_t p_nChannel);
    bool ReadP2PPacket(void* p_pBuffer, uint32_t p_nCapacity, uint32_t* p_pnSize, UserId* p_pnRemote,
                       int32_t p_nChannel);
    // Accepted only for a member of a lobby this user is in.
    bool AcceptP2PSessionWithUser(UserId p_nUser);
    bool CloseP2PSessionWithUser(UserId p_nUser);

    // Bytes held for other players that the game has not read yet: packets
    // before a hello, before a join answer, of unaccepted sessions, and the
    // receive queues.
    size_t GetHeldBytes() const;

    COnlineStats* GetStats() { return &m_Stats; }
    COnlineStorage* GetStorage() { return &m_Storage; }

    // The broadcast path and tests: where a search would send, without sending.
    static bool DescribeSearchTargets(const SOnlineSettings& p_Settings, bool& p_bBroadcast,
                                      std::vector<sockaddr_in>& p_aTargets);

private:
    struct SPacket
    {
        UserId m_nUser = 0;
        std::vector<uint8_t> m_aData;
    };
    struct SOutgoing
    {
        uint8_t m_nChannel = 0;
        uint32_t m_nFlags = 0;
        std::vector<uint8_t> m_aData;
    };
    struct SPeer
    {
        _ENetPeer* m_pPeer = nullptr;
        UserId m_nUser = 0; // 0 until its hello arrives
        UserId m_nExpectedUser = 0; // who we meant to reach, for a connection we opened
        std::string m_sName;
        uint32_t m_nAddress = 0;
        uint16_t m_nListenPort = 0;
        bool m_bConnected = false;
        bool m_bRefusalSent = false;
        double m_fIdleSince = 0.0;              // no lobby, session or join uses it since
        double m_fLastHeard = 0.0;              // a datagram of this connection last arrived
        std::vector<SOutgoing> m_aPending;      // until connected
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> m_aEarly; // packets before the hello
        size_t m_nEarlyBytes = 0;
        // Packets of the owner we asked to join, come before its answer.
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> m_aJoinWait;
        size_t m_nJoinWaitBytes = 0;
        int m_nLogLines = 0;
    };
    struct SMember
    {
        SMemberInfo m_Info;
        SPeer* m_pPeer = nullptr; // the connection the owner verified (owner side)
    };
    struct SLobby
    {
        LobbyId m_nLobby = 0;
        bool m_bOwned = false;
        UserId m_nOwner = 0;
        int32_t m_nKind = e_LobbyPublic;
        int32_t m_nMemberLimit = 2;
        SDataEntries m_aData;
        std::vector<SMember> m_aMembers;
        SPeer* m_pOwnerPeer = nullptr; // member side
        std::map<UserId, uint64_t> m_Invitations; // owner side: the token of each invited player
    };
    struct SSession
    {
        bool m_bAccepted = false;
        bool m_bSent = false;
        bool m_bRequested = false;
        double m_fHeldSince = 0.0;
        size_t m_nHeldBytes = 0;
        std::vector<SPacket> m_aHeld;
        std::vector<int32_t> m_aHeldChannels;
    };
    struct SListed
    {
        SDiscoveryReply m_Reply;
        uint32_t m_nAddress = 0;
    };
    struct SFilter
    {
        std::string m_sKey;
        int32_t m_nValue = 0;
        int32_t m_nCompare = 0;
    };
    struct SListRequest
    {
        CallHandle m_nCall = kNoCall;
        uint64_t m_nNonce = 0;
        double m_fStart = 0.0;
        double m_fFirstSent = 0.0;  // when its first query went out
        double m_fLastSent = 0.0;   // when its last query went out
        int m_nRounds = 0;
        std::vector<SFilter> m_aFilters;
        int32_t m_nMaxResults = kLobbyListCapacity;
        std::vector<SListed> m_aFound;
    };
    struct SJoinRequest
    {
        CallHandle m_nCall = kNoCall;
        LobbyId m_nLobby = 0;
        uint64_t m_nToken = 0;
        uint64_t m_nNonce = 0;
        double m_fStart = 0.0;
        int m_nRounds = 0;
        bool m_bFound = false;
        bool m_bMigrate = false;
        bool m_bProbe = false; // the owner's link dropped: is it still there?
        UserId m_nExpectedOwner = 0;
        SPeer* m_pPeer = nullptr;
        bool m_bSent = false;
        double m_fSent = 0.0; // when the request went to the owner
    };

    explicit COnlineService(const SOnlineSettings& p_Settings);
    ~COnlineService();
    bool Init();

    double Now() const;
    SPeer* FindPeerByUser(UserId p_nUser);
    SPeer* FindOtherPeer(const SPeer* p_pPeer, UserId p_nUser);
    SPeer* ConnectTo(uint32_t p_nAddress, uint16_t p_nPort);
    SPeer* AddPeer(_ENetPeer* p_pPeer, bool p_bConnected);
    void SendRaw(SPeer* p_pPeer, uint8_t p_nChannel, uint32_t p_nFlags, const std::vector<uint8_t>& p_aData);
    void SendMessage(SPeer* p_pPeer, const SLobbyMessage& p_Message);
    void DisconnectPeer(SPeer* p_pPeer);
    void ForgetPeer(SPeer* p_pPeer);

    void ServiceHost();
    void OnConnected(SPeer* p_pPeer);
    void OnReceive(SPeer* p_pPeer, uint8_t p_nChannel, const uint8_t* p_pData, size_t p_nSize);
    void OnPeerGone(SPeer* p_pPeer);
    void OnMessage(SPeer* p_pPeer, const SLobbyMessage& p_Message);
    void OnHello(SPeer* p_pPeer, const SLobbyMessage& p_Message);
    void OnJoinRequest(SPeer* p_pPeer, const SLobbyMessage& p_Message);
    void OnJoinReply(SPeer* p_pPeer, const SLobbyMessage& p_Message);
    void OnLobbyState(SPeer* p_pPeer, const SLobbyMessage& p_Message);
    void OnLeave(SPeer* p_pPeer, const SLobbyMessage& p_Message);
    void OnP2PPacket(SPeer* p_pPeer, int32_t p_nChannel, std::vector<uint8_t>&& p_aData);
    void SendJoinRequest(SJoinRequest& p_rJoin);
    void ProbeOwner(SLobby& p_Lobby);
    uint32_t NoAnswerResponse(const SJoinRequest& p_Join) const;
    bool IsAwaitingJoinReply(const SPeer* p_pPeer) const;
    void ReleaseHeld(SSession& p_rSession);
    // A line about something a connection did: at most kPeerLogLines per
    // connection and kPeerLogLinesPerMinute for all of them.
    void PeerLog(SPeer* p_pPeer, const char* p_szFormat, ...) __attribute__((format(printf, 3, 4)));
    // A malformed message: the first of an address in a minute has a line of
    // its own, the rest are counted and summed up in one line at the end of
    // that minute (or when the layer stops), whatever the connections.
    void NoteMalformed(SPeer* p_pPeer);
    void ReportMalformed(bool p_bAll);

    void ServiceDiscovery();
    void AnswerQuery(const SDiscoveryQuery& p_Query, const sockaddr_in& p_From);
    void OnDiscoveryReply(const SDiscoveryReply& p_Reply, uint32_t p_nAddress);
    void UpdateRequests();
    void FinishList();
    void FinishJoin(size_t p_nIndex, uint32_t p_nResponse);
    void UpdateHeldSessions();
    void CloseIdlePeers();
    // Notes a datagram from the address (any connection of it is alive).
    void HearFrom(uint32_t p_nAddress, uint16_t p_nPort);
    // Drops the connections nothing arrived from for the peer timeout.
    void DropSilentPeers();

    SLobby* FindLobby(LobbyId p_nLobby);
    const SLobby* FindLobby(LobbyId p_nLobby) const;
    const SListed* FindListed(LobbyId p_nLobby) const;
    SLobbyState BuildState(const SLobby& p_Lobby) const;
    SDiscoveryReply BuildReply(const SLobby& p_Lobby, uint64_t p_nNonce) const;
    void BroadcastState(SLobby& p_Lobby, SPeer* p_pExcept);
    void BroadcastChat(SLobby& p_Lobby, UserId p_nChanged, UserId p_nMaker, uint32_t p_nFlags, SPeer* p_pExcept);
    void PostChat(LobbyId p_nLobby, UserId p_nChanged, UserId p_nMaker, uint32_t p_nFlags);
    void PostDataUpdate(LobbyId p_nLobby, UserId p_nMember);
    void RemoveMember(SLobby& p_Lobby, UserId p_nUser, uint32_t p_nFlags);
    void OwnerGone(SLobby& p_Lobby, uint32_t p_nFlags);
    void TakeOwnership(SLobby& p_Lobby);
    bool EnsureResponder();
    void ReleaseResponderWhenIdle();
    bool IsVerifiedMember(const SPeer* p_pPeer) const;
    bool SharesLobby(UserId p_nUser) const;
    void SendOwnScores(SPeer* p_pPeer);
    void OnLocalScore(const SScoreRecord& p_Record);
    void FailSession(UserId p_nUser, uint8_t p_nError);
    void RememberName(UserId p_nUser, const std::string& p_sName, bool p_bKeep);

    SOnlineSettings m_Settings;
    UserId m_nUser = 0;
    std::string m_sPersonaName;
    std::chrono::steady_clock::time_point m_Start;
    _ENetHost* m_pHost = nullptr;
    mutable std::recursive_mutex m_Lock; // the ENet host, peers, sessions, queues
    std::vector<std::unique_ptr<SPeer>> m_aPeers;
    std::map<UserId, SSession> m_Sessions;
    std::deque<SPacket> m_aReceive[kP2PChannelCount];
    size_t m_nReceiveBytes = 0;
    std::vector<SLobby> m_aLobbies;
    std::vector<SListed> m_aListed;
    std::vector<SFilter> m_aNextFilters;
    int32_t m_nNextMaxResults = kLobbyListCapacity;
    std::unique_ptr<SListRequest> m_pList;
    // The questions of the lists that ended last, with when they ended: an
    // answer to one of them that comes late still counts for the list
    // gathering now.
    std::deque<std::pair<uint64_t, double>> m_aRecentListNonces;
    std::vector<SJoinRequest> m_aJoins;
    std::map<LobbyId, uint64_t> m_InviteTokens;
    std::map<UserId, std::string> m_Names;
    std::map<UserId, std::vector<std::string>> m_RemoteBoards; // boards each other player added to
    std::vector<UserId> m_aInvitesHeard;
    double m_fLogMinute = 0.0;
    int m_nLogMinuteLines = 0;
    struct SRefusals
    {
        double m_fSince = 0.0;
        int m_nCount = 0;
    };
    std::map<uint32_t, SRefusals> m_Malformed; // by remote address; 0: every address past the capacity
    std::map<UserId, std::pair<uint32_t, uint16_t>> m_KnownAddresses;
    CDiscoverySocket m_Responder;
    CDiscoverySocket m_Searcher;
    COnlineStats m_Stats;
    COnlineStorage m_Storage;
    std::string m_sNameText; // the text GetPersonaName last returned
    double m_fLastIdleCheck = 0.0;
};
} // namespace Online
