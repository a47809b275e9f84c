/*
 * Connects room, user and search views to the Steam lobby service. A request to create or join a
 * room takes the first free entry of a fixed session table, starts an asynchronous service call
 * and sets a pending status, which the call's result later settles. GlobalEventManager receives
 * the service's broadcast events, finds the session by lobby id and lets it inform the event
 * manager that came with the request. Member records are a copy taken by RefreshMembers, so
 * lookups are only as fresh as its last run. The server search and world parts hold just fixed
 * local results and a state number.
 */
#include "network/match_making.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "network/steamworks_services.h"
#include "platform/log.h"

namespace MatchMaking {

namespace {
CMatchMaking* g_pMatchMaking = nullptr;
// Optional hook that sees each error code first; ReportError logs only when it is unset or returns
// false.
bool (*g_pfnErrorReport)(int32_t) = nullptr;
int32_t g_nWorldState = 0;
}  // namespace

// Only builds the object, which the caller then owns; GetMatchMaking does not return it until it
// is passed to SetMatchMaking.
CMatchMaking* CreateMatchMaking() { return new CMatchMakingSteam(); }
CMatchMaking* GetMatchMaking() { return g_pMatchMaking; }
// Stores the pointer without deleting the one it replaces, so ownership stays with the caller.
void SetMatchMaking(CMatchMaking* p_pService) { g_pMatchMaking = p_pService; }

int32_t GetPlatformState() { return SteamUser() != nullptr ? 3 : 0; }

void SetErrorReportHook(bool (*p_pfnReport)(int32_t)) { g_pfnErrorReport = p_pfnReport; }

void ReportError(const char* p_szText, uint32_t p_nCode)
{
    if (g_pfnErrorReport && g_pfnErrorReport(static_cast<int32_t>(p_nCode))) return;
    LogPrint("%s() failled: 0x%08X\n", p_szText ? p_szText : "", p_nCode);
}

// --- Users ---
int32_t User::UserInfoSteam::GetName(char* p_szText, int32_t p_nCapacity) const
{
    // Without space for the terminator nothing is written, not even an empty string.
    if (!p_szText || p_nCapacity <= 0) return 0;
    Online::COnlineService* pFriends = SteamFriends();
    const char* szName = pFriends ? pFriends->GetPersonaName(m_nId) : "";
    size_t nLength = std::strlen(szName);
    // Cut to the buffer less its terminator, then to 255: a name of 20 bytes in a buffer of 16 is
    // stored as 15 bytes, and 15 is returned.
    nLength = std::min<size_t>(nLength, static_cast<size_t>(p_nCapacity - 1));
    nLength = std::min<size_t>(nLength, 255);
    std::memcpy(p_szText, szName, nLength);
    p_szText[nLength] = 0;
    return static_cast<int32_t>(nLength);
}

// Sets the number and its decimal text together; assigning m_nId alone would leave the old text
// behind.
void User::SetMemberId(MemberInfoSteam& p_rMember, uint64_t p_nId)
{
    p_rMember.m_User.m_nId = p_nId;
    std::snprintf(p_rMember.m_User.m_szIdText, sizeof(p_rMember.m_User.m_szIdText), "%llu",
                  static_cast<unsigned long long>(p_nId));
}

// --- Room views ---
int32_t Room::InfoRoom::GetMemberLimit() const
{
    Online::COnlineService* p = SteamMatchmaking();
    return p ? p->GetLobbyMemberLimit(m_nLobby) : 0;
}
int32_t Room::InfoRoom::GetMemberCount() const
{
    Online::COnlineService* p = SteamMatchmaking();
    return p ? p->GetNumLobbyMembers(m_nLobby) : 0;
}
int32_t Room::InfoRoom::GetAttributeCount() const
{
    Online::COnlineService* p = SteamMatchmaking();
    return p ? p->GetLobbyDataCount(m_nLobby) : 0;
}
int32_t Room::InfoRoom::GetAttribute(int32_t p_nIndex) const
{
    Online::COnlineService* p = SteamMatchmaking();
    if (!p) return 0;
    // Attribute i is the value stored under "Int_<i>".
    char szKey[256];
    FormatAttributeKey(szKey, p_nIndex);
    const char* szValue = p->GetLobbyData(m_nLobby, szKey);
    // Text that does not start with a number reads as 0, so a stored 0 and an unusable value look
    // the same to the caller.
    return szValue ? static_cast<int32_t>(std::strtol(szValue, nullptr, 10)) : 0;
}

int32_t Room::InternalInfoRoom::GetMemberLimit() const
{
    Online::COnlineService* p = SteamMatchmaking();
    return p ? p->GetLobbyMemberLimit(m_nLobby) : 0;
}
int32_t Room::InternalInfoRoom::GetMemberCount() const
{
    Online::COnlineService* p = SteamMatchmaking();
    return p ? p->GetNumLobbyMembers(m_nLobby) : 0;
}
User::MemberInfoSteam* Room::InternalInfoRoom::GetMember(int32_t p_nIndex)
{
    // Bounded by the records filled, not by the array: entries past m_nFilled may hold members
    // from an earlier refresh.
    return p_nIndex >= 0 && p_nIndex < m_nFilled ? &m_aMembers[p_nIndex] : nullptr;
}
int32_t Room::InternalInfoRoom::FindMember(uint64_t p_nId) const
{
    // The service's member limit may exceed the records held: scan only those filled.
    for (int32_t i = 0; i < m_nFilled && i < kMemberRecordCount; ++i)
        if (m_aMembers[i].GetIdValue() == p_nId) return i;
    return -1;
}
void Room::InternalInfoRoom::Clear()
{
    m_nLobby = 0;
    for (auto& r : m_aMembers) User::SetMemberId(r, 0);
    m_nFilled = 0;
    // Both point into m_aMembers, so they must not outlive the records they were set for.
    m_pOwner = m_pLocal = nullptr;
}

// The table is indexed by the filter's own code, so its order is part of the meaning: code 2
// becomes e_CompareLess. A code outside 0 to 5 is treated as equality.
int32_t Room::ToLobbyComparison(int32_t p_nCode)
{
    static const int32_t s_aMap[6] = {Online::e_CompareEqual,   Online::e_CompareNotEqual,
                                      Online::e_CompareLess,    Online::e_CompareLessOrEqual,
                                      Online::e_CompareGreater, Online::e_CompareGreaterOrEqual};
    return p_nCode >= 0 && p_nCode < 6 ? s_aMap[p_nCode] : Online::e_CompareEqual;
}

// Writing, reading and filtering attributes all build their keys here; a change to the format must
// hold for every machine that shares a lobby.
void Room::FormatAttributeKey(char (&p_rKey)[256], int32_t p_nIndex)
{
    std::snprintf(p_rKey, sizeof(p_rKey), "%s%d", "Int_", p_nIndex);
}

// The filters are handed to the service and not kept here, so they have to be added before Start
// sends the request they narrow.
void Room::SearchRoom::AddFilters(const SFilter* p_pFilters, int32_t p_nCount)
{
    Online::COnlineService* p = SteamMatchmaking();
    if (!p || !p_pFilters) return;
    for (int32_t i = 0; i < p_nCount; ++i) {
        char szKey[256];
        FormatAttributeKey(szKey, p_pFilters[i].m_nAttribute);
        p->AddNumericalFilter(szKey, p_pFilters[i].m_nValue, ToLobbyComparison(p_pFilters[i].m_nCompare));
    }
}

void Room::SearchRoom::Start()
{
    Reset();
    Online::COnlineService* p = SteamMatchmaking();
    // Without the service the search ends here, not busy and with no call pending.
    if (!p) return;
    m_bBusy = true;
    p->AddResultCountFilter(kSearchResultCapacity);
    // The object must stay alive until the result arrives or the call is cancelled, since the
    // result is delivered to this address.
    m_Call.Set(p->RequestLobbyList(), this, &SearchRoom::OnLobbyList);
}

Room::InfoRoom* Room::SearchRoom::GetResult(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < m_nCount ? &m_aResults[p_nIndex] : nullptr;
}

void Room::SearchRoom::OnLobbyList(Online::SLobbyMatchList* p_pResult, bool p_bIOFailure)
{
    m_bBusy = false;
    if (!p_pResult || p_bIOFailure) {
        ReportError("SteamMatchmaking()->RequestLobbyList", kErrorLobbyList);
        if (!p_pResult) return;
    }
    Online::COnlineService* p = SteamMatchmaking();
    // The service may report more matches than the array holds; the rest are left out.
    const int32_t nMatching = static_cast<int32_t>(std::min<uint32_t>(p_pResult->m_nLobbiesMatching, kSearchResultCapacity));
    // A count of 0 without the service also keeps the loop below from using the null pointer.
    m_nCount = p ? nMatching : 0;
    for (int32_t i = 0; i < m_nCount; ++i) m_aResults[i].m_nLobby = p->GetLobbyByIndex(i);
}

// Every index gives the same static object, so the result is never null and callers share whatever
// is written to it.
Server::InfoServer* Server::SearchServer::GetResult(int32_t)
{
    static InfoServer s_Info;
    return &s_Info;
}

World::InfoWorld* World::SearchWorld::GetResult(int32_t)
{
    static InfoWorld s_Info;
    return &s_Info;
}
// The state changes at once, with no request behind it; the id is ignored.
void World::Connect(uint64_t) { g_nWorldState = 3; }
void World::Disconnect(uint64_t) { g_nWorldState = 0; }
int32_t World::GetState() { return g_nWorldState; }

// --- Request layer ---
namespace Room {
namespace Request {

namespace {
// One entry per room. A session goes from free to in flight to in lobby, and back to free on
// failure, Leave, Release or reset. The free functions below pick entries by state or by lobby id.
Session g_aSessions[kSessionCount];
// Raw: removed by StopGlobalEventManager, never by the exit destructors (the
// callback dispatcher may be gone by then).
GlobalEventManager* g_pGlobalEvents = nullptr;
}  // namespace

// The status variable belongs to the caller and must live until this runs. The pointer is dropped
// afterwards, so a later change of the session cannot write to it.
void Session::Finish(int32_t p_nStatus)
{
    if (m_pStatus) *m_pStatus = p_nStatus;
    m_bBusy = false;
    m_pStatus = nullptr;
}

bool Session::Create(const CreateDesc& p_rDesc, int32_t* p_pStatus)
{
    Online::COnlineService* p = SteamMatchmaking();
    // Refused before anything is changed, so p_pStatus is left untouched when this returns false.
    if (m_bBusy || !p) return false;
    m_Create = p_rDesc;
    // The attributes are copied: the caller's array may not outlive the request.
    m_Create.m_nAttributeCount = std::max(0, std::min<int32_t>(p_rDesc.m_nAttributeCount, 16));
    for (int32_t i = 0; i < m_Create.m_nAttributeCount; ++i) m_anAttributes[i] = p_rDesc.m_pAttributes[i];
    // Points the stored description at the copy, which OnLobbyCreated reads once the lobby exists.
    m_Create.m_pAttributes = m_anAttributes;
    m_pEventManager = p_rDesc.m_pEventManager;
    m_pStatus = p_pStatus;
    if (m_pStatus) *m_pStatus = e_StatusPending;
    m_bBusy = true;
    m_nState = e_SessionInFlight;
    // Drops the previous lobby id, so that FindSession cannot match this session to an old room
    // while the call is in flight.
    m_Room.Clear();
    const int32_t nKind = (p_rDesc.m_nFlags & kCreatePrivate) ? Online::e_LobbyPrivate : Online::e_LobbyPublic;
    m_CreateCall.Set(p->CreateLobby(nKind, p_rDesc.m_nMemberLimit), this, &Session::OnLobbyCreated);
    return true;
}

void Session::OnLobbyCreated(Online::SLobbyCreated* p_pResult, bool p_bIOFailure)
{
    Online::COnlineService* p = SteamMatchmaking();
    if (p_pResult && p_pResult->m_nResult == Online::e_ResultOk && !p_bIOFailure && p) {
        // Stored under the keys that GetAttribute and AddFilters use, so searching machines can
        // read and filter them.
        for (int32_t i = 0; i < m_Create.m_nAttributeCount; ++i) {
            char szKey[256];
            char szValue[256];
            FormatAttributeKey(szKey, i);
            std::snprintf(szValue, sizeof(szValue), "%d", m_Create.m_pAttributes[i]);
            p->SetLobbyData(p_pResult->m_nLobby, szKey, szValue);
        }
        // The id has to be set before RefreshMembers, which queries the service with it.
        m_Room.m_nLobby = p_pResult->m_nLobby;
        RefreshMembers();
        m_nState = e_SessionInLobby;
        Finish(e_StatusDone);
        return;
    }
    // The entry becomes free again, so a later request can take it.
    m_nState = e_SessionFree;
    Finish(e_StatusFailed);
    ReportError("SteamMatchmaking()->CreateLobby", p_pResult ? p_pResult->m_nResult : kErrorCreateNoResult);
}

bool Session::Join(const JoinDesc& p_rDesc, int32_t* p_pStatus)
{
    Online::COnlineService* p = SteamMatchmaking();
    if (m_bBusy || !p) return false;
    m_Join = p_rDesc;
    m_pEventManager = p_rDesc.m_pEventManager;
    m_pStatus = p_pStatus;
    if (m_pStatus) *m_pStatus = e_StatusPending;
    m_bBusy = true;
    m_nState = e_SessionInFlight;
    m_Room.Clear();
    m_JoinCall.Set(p->JoinLobby(p_rDesc.m_nLobby), this, &Session::OnLobbyJoined);
    return true;
}

void Session::OnLobbyJoined(Online::SLobbyEnter* p_pResult, bool p_bIOFailure)
{
    bool bFailed = false;
    if (!p_pResult || p_bIOFailure) {
        ReportError("SteamMatchmaking()->OnLobbyJoin", kErrorJoinNoResult);
        bFailed = true;
    }
    // Checked apart from the transport failure above, so one result can report both errors. The
    // service's response is merged into the base code to keep the reason in the reported number.
    if (p_pResult && p_pResult->m_nResponse != Online::e_EnterSuccess) {
        ReportError("SteamMatchmaking()->OnLobbyJoin", p_pResult->m_nResponse | kErrorJoinRefusedBase);
        bFailed = true;
    }
    // Past this point the result is known to be non-null, as a missing one has set bFailed.
    if (bFailed) {
        m_nState = e_SessionFree;
        Finish(e_StatusFailed);
        return;
    }
    m_Room.m_nLobby = p_pResult->m_nLobby;
    RefreshMembers();
    m_nState = e_SessionInLobby;
    Finish(e_StatusDone);
}

// Completes within the call: the status goes straight to done without ever being pending. A
// session still waiting for its create or join result refuses to leave.
bool Session::Leave(int32_t* p_pStatus)
{
    if (m_bBusy) return false;
    m_pStatus = p_pStatus;
    if (Online::COnlineService* p = SteamMatchmaking()) p->LeaveLobby(m_Room.m_nLobby);
    Finish(e_StatusDone);
    m_nState = e_SessionFree;
    // Sent last, when the session is already free; the room still holds its lobby id and members,
    // so the handler can read them.
    if (m_pEventManager) m_pEventManager->Leave(&m_Room);
    return true;
}

void Session::RefreshMembers()
{
    Online::COnlineService* p = SteamMatchmaking();
    if (!p) return;
    const uint64_t nOwner = p->GetLobbyOwner(m_Room.m_nLobby);
    const uint64_t nLocal = p->GetLocalUserId();
    const int32_t nCount = std::min(p->GetNumLobbyMembers(m_Room.m_nLobby), kMemberRecordCount);
    // Cleared first, so an owner or local user who is not among the records read below leaves a
    // null pointer and not a stale one.
    m_Room.m_pOwner = m_Room.m_pLocal = nullptr;
    // A negative count from the service becomes 0; a count above kMemberRecordCount was cut to it
    // in the line above.
    m_Room.m_nFilled = std::max(0, nCount);
    for (int32_t i = 0; i < m_Room.m_nFilled; ++i) {
        User::MemberInfoSteam& r = m_Room.m_aMembers[i];
        User::SetMemberId(r, p->GetLobbyMemberByIndex(m_Room.m_nLobby, i));
        if (r.GetIdValue() == nOwner) m_Room.m_pOwner = &r;
        if (r.GetIdValue() == nLocal) m_Room.m_pLocal = &r;
    }
}

void Session::NotifyConnection(uint64_t p_nMember)
{
    if (!m_pEventManager) return;
    // Works only for members already in the records, so RefreshMembers must have run since the
    // member entered; an unknown id is dropped silently.
    const int32_t nIndex = m_Room.FindMember(p_nMember);
    if (nIndex < 0) return;
    SConnectionRecord sRecord;
    std::snprintf(sRecord.m_szAddress, sizeof(sRecord.m_szAddress), "%s", m_Room.m_aMembers[nIndex].GetAddressText());
    sRecord.m_nFirst = 0;
    sRecord.m_nSecond = 1;
    m_pEventManager->ConnectionEstablished(&m_Room, p_nMember, 1, sRecord);
}

void Session::OnEntered()
{
    if (!m_pEventManager) return;
    m_pEventManager->Join(&m_Room);
    // The owner entering its own lobby has no one to connect to; any other member gets a
    // connection to the owner.
    if (m_Room.m_pOwner && m_Room.m_pLocal != m_Room.m_pOwner) NotifyConnection(m_Room.m_pOwner->GetIdValue());
}

// Leaving and disconnecting are both passed on as Leave, being kicked or banned as Kicked.
void Session::OnLocalChange(uint32_t p_nFlags)
{
    if (!m_pEventManager) return;
    if (p_nFlags & Online::e_MemberLeft) m_pEventManager->Leave(&m_Room);
    if (p_nFlags & Online::e_MemberDisconnected) m_pEventManager->Leave(&m_Room);
    if (p_nFlags & Online::e_MemberKicked) m_pEventManager->Kicked(&m_Room);
    if (p_nFlags & Online::e_MemberBanned) m_pEventManager->Kicked(&m_Room);
}

void Session::OnMemberChange(uint64_t p_nMember, uint32_t p_nFlags)
{
    if (!m_pEventManager) return;
    // A temporary record is used because a member who left is already gone from the refreshed
    // records. The pointer given to the handler is valid only during the call.
    User::MemberInfoSteam sMember;
    User::SetMemberId(sMember, p_nMember);
    if (p_nFlags & Online::e_MemberEntered) {
        m_pEventManager->MemberJoined(&m_Room, &sMember);
        NotifyConnection(p_nMember);
    }
    // One departure, however many of its reasons are set.
    const uint32_t nGone = Online::e_MemberLeft | Online::e_MemberDisconnected | Online::e_MemberKicked |
                           Online::e_MemberBanned;
    if (p_nFlags & nGone) m_pEventManager->MemberLeft(&m_Room, &sMember);
}

// Returns the chosen session's own answer and does not try another one; false also means that
// every session is in use.
bool Create(const CreateDesc& p_rDesc, int32_t* p_pStatus)
{
    for (Session& s : g_aSessions)
        if (s.m_nState == e_SessionFree) return s.Create(p_rDesc, p_pStatus);
    return false;
}

bool Join(const JoinDesc& p_rDesc, int32_t* p_pStatus)
{
    for (Session& s : g_aSessions)
        if (s.m_nState == e_SessionFree) return s.Join(p_rDesc, p_pStatus);
    return false;
}

bool Leave(uint64_t p_nLobby, int32_t* p_pStatus)
{
    Session* p = FindSession(p_nLobby);
    return p && p->Leave(p_pStatus);
}

// Only marks the table entry free: the service is not told and no event is sent. Leave is the call
// that does both.
void Release(int32_t p_nIndex)
{
    if (p_nIndex >= 0 && p_nIndex < kSessionCount && g_aSessions[p_nIndex].m_nState != e_SessionFree)
        g_aSessions[p_nIndex].m_nState = e_SessionFree;
}

InternalInfoRoom* GetSessionRoom(int32_t p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= kSessionCount || g_aSessions[p_nIndex].m_nState == e_SessionFree) return nullptr;
    return &g_aSessions[p_nIndex].m_Room;
}

Session* FindSession(uint64_t p_nLobby)
{
    // A cleared room has the lobby id 0, so without this test a lookup of 0 would find an unused
    // session.
    if (p_nLobby == 0) return nullptr;
    for (Session& s : g_aSessions)
        if (s.m_Room.m_nLobby == p_nLobby) return &s;
    return nullptr;
}

// Unlike GetSessionRoom, this also returns sessions that are free.
Session* GetSession(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kSessionCount ? &g_aSessions[p_nIndex] : nullptr;
}

void ResetSessions()
{
    for (Session& s : g_aSessions) {
        // Pending calls are cancelled first, so that a late result cannot put a reset session back
        // into use.
        s.m_CreateCall.Cancel();
        s.m_JoinCall.Cancel();
        s.m_bBusy = false;
        s.m_pStatus = nullptr;
        s.m_pEventManager = nullptr;
        s.m_nState = e_SessionFree;
        s.m_Room.Clear();
    }
}

// Each member ties one service event to its handler for as long as this object lives, which is why
// StartGlobalEventManager keeps a single instance: a second would deliver every event twice.
GlobalEventManager::GlobalEventManager()
    : m_Enter(this, &GlobalEventManager::OnLobbyEnter),
      m_Chat(this, &GlobalEventManager::OnLobbyChatUpdate),
      m_Request(this, &GlobalEventManager::OnP2PSessionRequest)
{
}

void GlobalEventManager::OnLobbyEnter(Online::SLobbyEnter* p_pData)
{
    if (!p_pData) {
        ReportError("GlobalEventManager::OnLobbyEnter", kErrorEnterNoData);
        return;
    }
    if (p_pData->m_nResponse != Online::e_EnterSuccess) {
        ReportError("SteamMatchmaking()->OnLobbyJoin", p_pData->m_nResponse | kErrorJoinRefusedBase);
        return;
    }
    // A session can be found only after OnLobbyCreated or OnLobbyJoined has stored the lobby id;
    // an enter event without a matching session is reported and dropped.
    Session* pSession = FindSession(p_pData->m_nLobby);
    if (!pSession) {
        ReportError("GlobalEventManager::OnLobbyEnter no session", kErrorEnterNoSession);
        return;
    }
    pSession->OnEntered();
}

void GlobalEventManager::OnLobbyChatUpdate(Online::SLobbyChatUpdate* p_pData)
{
    if (!p_pData) {
        ReportError("SteamMatchmaking()->OnLobbyChatUpdate", kErrorChatNoData);
        return;
    }
    Session* pSession = FindSession(p_pData->m_nLobby);
    if (!pSession) {
        ReportError("GetSessionFromID", kErrorChatNoSession);
        return;
    }
    // Has to come before the dispatch: NotifyConnection looks up the new member in the records
    // refreshed here.
    pSession->RefreshMembers();
    const User::MemberInfoSteam* pLocal = pSession->m_Room.GetLocalMember();
    Online::COnlineService* p = SteamUser();
    // When the local user is no longer listed, for example after being removed, the id comes from
    // the user service, so the event is still recognized as the local one.
    const uint64_t nLocal = pLocal ? pLocal->GetIdValue() : (p ? p->GetLocalUserId() : 0);
    if (p_pData->m_nUserChanged == nLocal)
        pSession->OnLocalChange(p_pData->m_nChangeFlags);
    else
        pSession->OnMemberChange(p_pData->m_nUserChanged, p_pData->m_nChangeFlags);
}

void GlobalEventManager::OnP2PSessionRequest(Online::SP2PSessionRequest* p_pData)
{
    if (!p_pData) {
        ReportError("SteamMatchmaking()->OnSessionRequest", kErrorSessionRequestNoData);
        return;
    }
    for (Session& s : g_aSessions) {
        // A session that was left keeps its old member records, so free ones are skipped;
        // otherwise former room mates would still be accepted.
        if (s.m_nState == e_SessionFree) continue;
        if (s.m_Room.FindMember(p_pData->m_nRemote) >= 0) {
            if (Online::COnlineService* p = SteamNetworking()) p->AcceptP2PSessionWithUser(p_pData->m_nRemote);
            return;
        }
    }
    LogPrint("MatchMaking: session request from %llu refused: not a member of a room in use",
             static_cast<unsigned long long>(p_pData->m_nRemote));
}

void StartGlobalEventManager()
{
    // Repeated calls keep the existing instance.
    if (!g_pGlobalEvents) g_pGlobalEvents = new GlobalEventManager();
}
void StopGlobalEventManager()
{
    // Deleting null does nothing, so stopping twice or without a start is harmless; clearing the
    // pointer lets a later start create a new instance.
    delete g_pGlobalEvents;
    g_pGlobalEvents = nullptr;
}

}  // namespace Request
}  // namespace Room
}  // namespace MatchMaking
