// Matchmaking over the online layer's lobbies: the service object with its
// state word, the server, world and room searches, read-only views of rooms
// and members, and the request layer that creates, joins and leaves lobbies
// through three lobby session records and turns the lobby callbacks into
// room events for an event manager. A room's settings travel as lobby data
// "Int_<index>" with decimal values.
#pragma once

#include <cstdint>
#include <memory>

#include "network/online/callback_dispatcher.h"
#include "network/online/online_types.h"

namespace MatchMaking {

// --- The service ---
class CMatchMaking {
public:
    enum EState : int32_t { e_Disconnected = 0, e_Connected = 2, e_LoggedOn = 4 };
    virtual ~CMatchMaking() = default;
    virtual bool Connect(int32_t p_nParameter) = 0;
    virtual bool LogOn() = 0;
    virtual int32_t GetState() = 0;
    virtual void Update() = 0;
    virtual void LogOff() = 0;
    virtual void Disconnect() = 0;
};

class CMatchMakingSteam : public CMatchMaking {
public:
    bool Connect(int32_t) override { m_nState = e_Connected; return true; }
    bool LogOn() override { m_nState = e_LoggedOn; return true; }
    int32_t GetState() override { return m_nState; }
    void Update() override {}
    void LogOff() override { m_nState = e_Connected; }
    void Disconnect() override { m_nState = e_Disconnected; }

private:
    int32_t m_nState = e_Disconnected;
};

CMatchMaking* CreateMatchMaking();
// The service the main game created at start-up (null before).
CMatchMaking* GetMatchMaking();
void SetMatchMaking(CMatchMaking* p_pService);

// 3 when the platform user interface is there, else 0.
int32_t GetPlatformState();

// --- Errors ---
// The exchangeable error handler: answers true when it showed the error (the
// save and account layer installs its handler's report here); without one,
// or when it shows nothing, the error goes to the log.
void SetErrorReportHook(bool (*p_pfnReport)(int32_t p_nCode));
void ReportError(const char* p_szText, uint32_t p_nCode);

constexpr uint32_t kErrorInviteNoData = 0x80001;
constexpr uint32_t kErrorLobbyList = 0x80002;
constexpr uint32_t kErrorCreateNoResult = 0x80003;
constexpr uint32_t kErrorJoinNoResult = 0x80004;
constexpr uint32_t kErrorEnterNoData = 0x80005;
constexpr uint32_t kErrorEnterNoSession = 0x80006;
constexpr uint32_t kErrorChatNoData = 0x80007;
constexpr uint32_t kErrorChatNoSession = 0x80008;
constexpr uint32_t kErrorSessionRequestNoData = 0x80009;
constexpr uint32_t kErrorJoinRefusedBase = 0x60000;

// --- Users and members ---
namespace User {
class UserInfoSteam {
public:
    void GetId(uint64_t* p_pId) const { *p_pId = m_nId; }
    // The persona name, cut to p_nCapacity - 1 and to 255 characters; returns its length.
    int32_t GetName(char* p_szText, int32_t p_nCapacity) const;
    const char* GetIdText() const { return m_szIdText; }
    uint64_t m_nId = 0;
    char m_szIdText[24] = {};
};
class MemberInfoSteam {
public:
    void GetId(uint64_t* p_pId) const { *p_pId = m_User.m_nId; }
    uint64_t GetIdValue() const { return m_User.m_nId; }
    const char* GetAddressText() const { return m_User.m_szIdText; }
    UserInfoSteam m_User;
};
void SetMemberId(MemberInfoSteam& p_rMember, uint64_t p_nId);
}  // namespace User

// --- Rooms ---
namespace Room {

constexpr int32_t kMemberRecordCount = 4;
constexpr int32_t kSearchResultCapacity = 50;
constexpr int32_t kSessionCount = 3;
constexpr int32_t kAddressTextSize = 128;

// Where the game connection is to connect: address text, first and second number.
struct SConnectionRecord {
    char m_szAddress[kAddressTextSize] = {};
    int32_t m_nFirst = 0;
    int32_t m_nSecond = 0;
};

class InfoRoom {
public:
    void GetId(uint64_t* p_pId) const { *p_pId = m_nLobby; }
    int32_t GetMemberLimit() const;
    int32_t GetMemberCount() const;
    int32_t GetAttributeCount() const;
    // The value of the lobby's i-th data entry, read as a decimal integer (0 when none).
    int32_t GetAttribute(int32_t p_nIndex) const;
    uint64_t m_nLobby = 0;
};

class InternalInfoRoom {
public:
    void GetId(uint64_t* p_pId) const { *p_pId = m_nLobby; }
    uint64_t GetIdValue() const { return m_nLobby; }
    int32_t GetMemberLimit() const;
    int32_t GetMemberCount() const;
    User::MemberInfoSteam* GetMember(int32_t p_nIndex);
    // The index among the filled member records (at most 4), or -1.
    int32_t FindMember(uint64_t p_nId) const;
    User::MemberInfoSteam* GetOwner() { return m_pOwner; }
    User::MemberInfoSteam* GetLocalMember() { return m_pLocal; }
    int32_t GetFilledCount() const { return m_nFilled; }
    void Clear();

    uint64_t m_nLobby = 0;
    User::MemberInfoSteam m_aMembers[kMemberRecordCount];
    int32_t m_nFilled = 0;
    User::MemberInfoSteam* m_pOwner = nullptr;
    User::MemberInfoSteam* m_pLocal = nullptr;
};

// The room events, in the order of the event manager's operations.
class EventManager {
public:
    virtual ~EventManager() = default;
    virtual void Join(InternalInfoRoom* p_pRoom) = 0;
    virtual void Leave(InternalInfoRoom* p_pRoom) = 0;
    virtual void MemberJoined(InternalInfoRoom* p_pRoom, User::MemberInfoSteam* p_pMember) = 0;
    virtual void MemberLeft(InternalInfoRoom* p_pRoom, User::MemberInfoSteam* p_pMember) = 0;
    virtual void Kicked(InternalInfoRoom* p_pRoom) = 0;
    virtual void UpdatedMemberInfo(InternalInfoRoom*) {}
    virtual void RoomDestroyed(InternalInfoRoom* p_pRoom) = 0;
    virtual void OwnerChanged(InternalInfoRoom* p_pRoom) = 0;
    virtual void ConnectionEstablished(InternalInfoRoom* p_pRoom, uint64_t p_nMember, int32_t p_nFlag,
                                       SConnectionRecord p_Record) = 0;
    virtual void ConnectionDead(InternalInfoRoom* p_pRoom) = 0;
    virtual void UpdatedConnectionInfo(InternalInfoRoom*) {}
    virtual void Unknown(InternalInfoRoom*) {}
};

// Filter entry: comparison code (0 equal, 1 not equal, 2 less, 3 less or
// equal, 4 greater, 5 greater or equal), attribute index, value.
struct SFilter {
    int32_t m_nCompare = 0;
    int32_t m_nAttribute = 0;
    int32_t m_nValue = 0;
};
// The online layer's comparison for a code (equal for an unknown code).
int32_t ToLobbyComparison(int32_t p_nCode);
// "Int_<index>".
void FormatAttributeKey(char (&p_rKey)[256], int32_t p_nIndex);

class SearchRoom {
public:
    int32_t GetResultCount() const { return m_nCount; }
    void Start();
    void Reset() { m_bBusy = false; m_nCount = 0; }
    bool IsBusy() const { return m_bBusy; }
    void SetWorld(void*) {}
    void SetOptions(uint32_t) {}
    void AddFilters(const SFilter* p_pFilters, int32_t p_nCount);
    InfoRoom* GetResult(int32_t p_nIndex);
    void OnLobbyList(Online::SLobbyMatchList* p_pResult, bool p_bIOFailure);

private:
    InfoRoom m_aResults[kSearchResultCapacity];
    int32_t m_nCount = 0;
    Online::CCallResult<Online::SLobbyMatchList, SearchRoom> m_Call;
    bool m_bBusy = false;
};

}  // namespace Room

namespace Server {
struct InfoServer {
    uint64_t m_nId = 0;
};
class SearchServer {
public:
    int32_t GetResultCount() const { return 1; }
    void Start() {}
    void Reset() {}
    bool IsBusy() const { return false; }
    InfoServer* GetResult(int32_t p_nIndex);
};
}  // namespace Server

namespace World {
struct InfoWorld {
    uint64_t m_nId = 0;
};
class SearchWorld {
public:
    int32_t GetResultCount() const { return 1; }
    void Start() {}
    void Reset() {}
    bool IsBusy() const { return false; }
    void SetServer(Server::InfoServer*) {}
    InfoWorld* GetResult(int32_t p_nIndex);
};
void Connect(uint64_t p_nId);
void Disconnect(uint64_t p_nId);
int32_t GetState();
}  // namespace World

namespace Room {
namespace Request {

enum ESessionState : int32_t { e_SessionFree = 0, e_SessionInFlight = 2, e_SessionInLobby = 3 };
enum EStatus : int32_t { e_StatusNone = 0, e_StatusPending = 1, e_StatusDone = 2, e_StatusFailed = 3 };
constexpr int32_t kCreatePrivate = 8;

struct CreateDesc {
    int32_t m_nWorldId = 0;
    int32_t m_nMemberLimit = 0;
    int32_t m_nFlags = 0;
    const int32_t* m_pAttributes = nullptr;
    int32_t m_nAttributeCount = 0;
    int32_t m_nOption = 0;
    EventManager* m_pEventManager = nullptr;
};
struct JoinDesc {
    uint64_t m_nLobby = 0;
    EventManager* m_pEventManager = nullptr;
};

class Session {
public:
    bool Create(const CreateDesc& p_rDesc, int32_t* p_pStatus);
    bool Join(const JoinDesc& p_rDesc, int32_t* p_pStatus);
    bool Leave(int32_t* p_pStatus);
    void RefreshMembers();
    void NotifyConnection(uint64_t p_nMember);
    void OnLobbyCreated(Online::SLobbyCreated* p_pResult, bool p_bIOFailure);
    void OnLobbyJoined(Online::SLobbyEnter* p_pResult, bool p_bIOFailure);
    void OnEntered();
    void OnMemberChange(uint64_t p_nMember, uint32_t p_nFlags);
    void OnLocalChange(uint32_t p_nFlags);

    bool m_bBusy = false;
    int32_t* m_pStatus = nullptr;
    InternalInfoRoom m_Room;
    EventManager* m_pEventManager = nullptr;
    int32_t m_nState = e_SessionFree;
    CreateDesc m_Create;
    int32_t m_anAttributes[16] = {};
    Online::CCallResult<Online::SLobbyCreated, Session> m_CreateCall;
    JoinDesc m_Join;
    Online::CCallResult<Online::SLobbyEnter, Session> m_JoinCall;

private:
    void Finish(int32_t p_nStatus);
};

bool Create(const CreateDesc& p_rDesc, int32_t* p_pStatus);
bool Join(const JoinDesc& p_rDesc, int32_t* p_pStatus);
bool Leave(uint64_t p_nLobby, int32_t* p_pStatus);
void Release(int32_t p_nIndex);
InternalInfoRoom* GetSessionRoom(int32_t p_nIndex);
Session* FindSession(uint64_t p_nLobby);
Session* GetSession(int32_t p_nIndex);
// Frees every record (tests, shutdown).
void ResetSessions();

// The lobby callbacks of this player: lobby entered, chat update, and the
// peer-to-peer session request (accepted only from members of a room in use).
class GlobalEventManager {
public:
    GlobalEventManager();
    void OnLobbyEnter(Online::SLobbyEnter* p_pData);
    void OnLobbyChatUpdate(Online::SLobbyChatUpdate* p_pData);
    void OnP2PSessionRequest(Online::SP2PSessionRequest* p_pData);

private:
    Online::CCallback<Online::SLobbyEnter, GlobalEventManager> m_Enter;
    Online::CCallback<Online::SLobbyChatUpdate, GlobalEventManager> m_Chat;
    Online::CCallback<Online::SP2PSessionRequest, GlobalEventManager> m_Request;
};
// Built at start-up, removed at exit.
void StartGlobalEventManager();
void StopGlobalEventManager();

}  // namespace Request
}  // namespace Room
}  // namespace MatchMaking
