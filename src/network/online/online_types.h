#pragma once

#include <cstdint>

// Ids, codes and callback records of the online-service layer. Numeric codes
// are the ones the game's online code compares with; the names are ours.
namespace Online
{
using UserId = uint64_t;  // 0 = none
using LobbyId = uint64_t; // 0 = none
using CallHandle = uint64_t;
using LeaderboardHandle = uint64_t;
using EntriesHandle = uint64_t;

constexpr CallHandle kNoCall = 0;

enum ELobbyKind : int32_t
{
    e_LobbyPrivate = 0,     // never listed; joined with its invitation
    e_LobbyFriendsOnly = 1, // treated as private
    e_LobbyPublic = 2,
    e_LobbyInvisible = 3,   // treated as private
};

// "The lobby's value compared with the given value".
enum ECompare : int32_t
{
    e_CompareLessOrEqual = -2,
    e_CompareLess = -1,
    e_CompareEqual = 0,
    e_CompareGreater = 1,
    e_CompareGreaterOrEqual = 2,
    e_CompareNotEqual = 3,
};

enum EEnterResponse : uint32_t
{
    e_EnterSuccess = 1,
    e_EnterDoesNotExist = 2,
    e_EnterNotAllowed = 3,
    e_EnterFull = 4,
    e_EnterError = 5,
};

enum EMemberChange : uint32_t
{
    e_MemberEntered = 1u << 0,
    e_MemberLeft = 1u << 1,
    e_MemberDisconnected = 1u << 2,
    e_MemberKicked = 1u << 3,
    e_MemberBanned = 1u << 4,
};

enum ESendKind : int32_t
{
    e_SendUnreliable = 0,
    e_SendUnreliableNoDelay = 1,
    e_SendReliable = 2,
    e_SendReliableBuffered = 3,
};

enum EP2PError : uint8_t
{
    e_P2PErrorNone = 0,
    e_P2PErrorNotRunning = 1,
    e_P2PErrorRefused = 2, // the remote side does not share a lobby with us
    e_P2PErrorUnreachable = 3,
    e_P2PErrorTimeout = 4,
};

enum EResult : uint32_t
{
    e_ResultOk = 1,
    e_ResultFail = 2,
    e_ResultInvalidParam = 8,
};

enum EUploadMethod : int32_t
{
    e_UploadNone = 0,
    e_UploadKeepBest = 1,
    e_UploadForceUpdate = 2,
};

enum EEntriesRequest : int32_t
{
    e_EntriesGlobal = 0,
    e_EntriesAroundUser = 1,
    e_EntriesFriends = 2,
    e_EntriesUsers = 3,
};

enum EPersonaChange : uint32_t
{
    e_PersonaChangeName = 1u << 0,
};

// Capacities.
constexpr int kLobbyMemberCapacity = 16;  // member limit a lobby may ask for
constexpr int kLobbyDataCapacity = 64;    // lobby data entries
constexpr int kMemberDataCapacity = 16;   // data entries per member
constexpr int kLobbyKeyMax = 255;         // bytes of a data key
constexpr int kLobbyValueMax = 255;       // bytes of a data value
constexpr int kPersonaNameMax = 63;       // bytes of a persona name
constexpr int kLobbyListCapacity = 50;    // lobbies one list answers at most
constexpr int kLobbyFilterCapacity = 16;  // numeric filters of one list request
constexpr int kP2PChannelCount = 4;       // peer-to-peer channels 0..3
constexpr int kReliablePacketMax = 1024 * 1024;
constexpr int kUnreliablePacketMax = 1200;
constexpr int kDetailCapacity = 64;       // detail integers of a leaderboard entry

// Callback numbers. 333, 1202 and 1203 are the numbers the game's callers name.
enum ECallbackId : int32_t
{
    e_CbLobbyCreated = 10,
    e_CbLobbyEnter = 11,
    e_CbLobbyMatchList = 12,
    e_CbLobbyChatUpdate = 13,
    e_CbLobbyDataUpdate = 14,
    e_CbPersonaStateChange = 20,
    e_CbUserStatsReceived = 30,
    e_CbUserStatsStored = 31,
    e_CbLeaderboardFindResult = 40,
    e_CbLeaderboardScoresDownloaded = 41,
    e_CbLeaderboardScoreUploaded = 42,
    e_CbGameLobbyJoinRequested = 333,
    e_CbP2PSessionRequest = 1202,
    e_CbP2PSessionConnectFail = 1203,
};

struct SLobbyCreated
{
    static constexpr int32_t k_nCallbackId = e_CbLobbyCreated;
    uint32_t m_nResult = e_ResultFail;
    LobbyId m_nLobby = 0;
};

struct SLobbyEnter
{
    static constexpr int32_t k_nCallbackId = e_CbLobbyEnter;
    LobbyId m_nLobby = 0;
    uint32_t m_nPermissions = 0;
    uint8_t m_bLocked = 0;
    uint32_t m_nResponse = e_EnterError;
};

struct SLobbyMatchList
{
    static constexpr int32_t k_nCallbackId = e_CbLobbyMatchList;
    uint32_t m_nLobbiesMatching = 0;
};

struct SLobbyChatUpdate
{
    static constexpr int32_t k_nCallbackId = e_CbLobbyChatUpdate;
    LobbyId m_nLobby = 0;
    UserId m_nUserChanged = 0;
    UserId m_nUserMakingChange = 0;
    uint32_t m_nChangeFlags = 0;
};

struct SLobbyDataUpdate
{
    static constexpr int32_t k_nCallbackId = e_CbLobbyDataUpdate;
    LobbyId m_nLobby = 0;
    UserId m_nMember = 0; // the lobby id itself when the lobby's own data changed
    uint8_t m_bSuccess = 0;
};

struct SGameLobbyJoinRequested
{
    static constexpr int32_t k_nCallbackId = e_CbGameLobbyJoinRequested;
    LobbyId m_nLobby = 0;
    UserId m_nFriend = 0;
};

struct SPersonaStateChange
{
    static constexpr int32_t k_nCallbackId = e_CbPersonaStateChange;
    UserId m_nUser = 0;
    uint32_t m_nChangeFlags = 0;
};

struct SP2PSessionRequest
{
    static constexpr int32_t k_nCallbackId = e_CbP2PSessionRequest;
    UserId m_nRemote = 0;
};

struct SP2PSessionConnectFail
{
    static constexpr int32_t k_nCallbackId = e_CbP2PSessionConnectFail;
    UserId m_nRemote = 0;
    uint8_t m_nError = e_P2PErrorNone;
};

struct SUserStatsReceived
{
    static constexpr int32_t k_nCallbackId = e_CbUserStatsReceived;
    uint64_t m_nGameId = 0;
    uint32_t m_nResult = e_ResultFail;
    UserId m_nUser = 0;
};

struct SUserStatsStored
{
    static constexpr int32_t k_nCallbackId = e_CbUserStatsStored;
    uint64_t m_nGameId = 0;
    uint32_t m_nResult = e_ResultFail;
};

struct SLeaderboardFindResult
{
    static constexpr int32_t k_nCallbackId = e_CbLeaderboardFindResult;
    LeaderboardHandle m_nBoard = 0;
    uint8_t m_bFound = 0;
};

struct SLeaderboardScoresDownloaded
{
    static constexpr int32_t k_nCallbackId = e_CbLeaderboardScoresDownloaded;
    LeaderboardHandle m_nBoard = 0;
    EntriesHandle m_nEntries = 0;
    int32_t m_nEntryCount = 0;
};

struct SLeaderboardScoreUploaded
{
    static constexpr int32_t k_nCallbackId = e_CbLeaderboardScoreUploaded;
    uint8_t m_bSuccess = 0;
    LeaderboardHandle m_nBoard = 0;
    int32_t m_nScore = 0;
    uint8_t m_bScoreChanged = 0;
    int32_t m_nGlobalRankNew = 0;
    int32_t m_nGlobalRankPrevious = 0;
};

// One downloaded leaderboard entry.
struct SLeaderboardEntry
{
    UserId m_nUser = 0;
    int32_t m_nGlobalRank = 0;
    int32_t m_nScore = 0;
    int32_t m_nDetailCount = 0;
};
} // namespace Online
