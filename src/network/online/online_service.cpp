/*
 * Runs one player's side of a lobby system without a central server, over ENet connections and UDP
 * discovery. Pump drives it: it reads the host and the discovery sockets, then advances pending
 * lists and joins by the clock, while results go out through the callback dispatcher. A lobby's
 * owner holds its true state and sends it whole to the members; when the owner goes, the first
 * remaining member takes over. Lobbies, joins and ENet itself point at peer records, so a lost
 * connection must pass through OnPeerGone. Without regular pumping nothing is received and no
 * deadline is noticed.
 */
#include "network/online/online_service.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <enet/enet.h>

#include "network/online/callback_dispatcher.h"
#include "network/online/online_identity.h"
#include "network/online/online_log.h"
#include "platform/user_folders.h"

namespace Online
{
namespace
{
// The one instance behind Start, Stop and Get. The deleter is null only while the pointer is, and
// unique_ptr does not call it then; Start supplies a real one.
std::unique_ptr<COnlineService, void (*)(COnlineService*)> g_pService(nullptr, nullptr);
// Instances may be made and destroyed on any thread (tests, benchmarks).
std::mutex g_EnetLock;
int g_nEnetUsers = 0;

// Channel 0 carries lobby messages; peer-to-peer channel n travels as ENet channel n + 1, which is
// why the host and its connections are opened with 1 + kP2PChannelCount channels.
constexpr uint8_t kControlChannel = 0;
constexpr double kQueryInterval = 0.2; // seconds between the rounds of one search or join
constexpr double kLateAnswerSeconds = 5.0; // an answer to a list that ended counts this long after
constexpr size_t kRecentListCount = 4;     // lists whose late answers still count
constexpr size_t kEarlyPacketCapacity = 64;
// The largest packet a connection may send: a reliable peer-to-peer packet (a
// lobby message is smaller). ENet refuses larger ones before keeping them.
constexpr size_t kWirePacketMax = kReliablePacketMax > kLobbyMessageMax ? kReliablePacketMax : kLobbyMessageMax;
constexpr int kCloseWaitMs = 300;
// ENet's bounds on one packet's resends (see AddPeer).
constexpr uint32_t kEnetTimeoutLimit = 1024;
constexpr uint32_t kEnetTimeoutMaximumMs = 60000;
// The service whose host is being serviced on this thread (for the intercept).
thread_local COnlineService* t_pServicing = nullptr;

// The packet throttle stays fully open (see ServiceHost).
void KeepThrottleOpen(_ENetPeer* p_pPeer)
{
    // With a deceleration of 0 ENet has nothing to lower the throttle by, and setting the current
    // value to the limit undoes what was lost before.
    p_pPeer->packetThrottleDeceleration = 0;
    p_pPeer->packetThrottle = p_pPeer->packetThrottleLimit;
}

// The silence allowed to a peer, in milliseconds, with a floor of 500: a setting of 200 gives 500,
// and 8000 stays 8000. AddPeer, DropSilentPeers and the join deadlines share it, so they stay in
// step.
uint32_t PeerTimeoutMs(const SOnlineSettings& p_Settings)
{
    return std::max<uint32_t>(p_Settings.m_nPeerTimeoutMs, 500);
}

// Takes one use of the ENet library. The count rises only after a successful start, so a failed
// call must not be paired with ReleaseEnet.
bool AcquireEnet()
{
    std::lock_guard<std::mutex> sGuard(g_EnetLock);
    if (g_nEnetUsers == 0 && enet_initialize() != 0)
        return false;
    ++g_nEnetUsers;
    return true;
}

void ReleaseEnet()
{
    std::lock_guard<std::mutex> sGuard(g_EnetLock);
    if (g_nEnetUsers > 0 && --g_nEnetUsers == 0)
        enet_deinitialize();
}

// Accepts a decimal number that fills the text to its end: "12" gives 12, while an empty text,
// "12a" and a number beyond long long fail and leave p_nOut alone. errno is cleared first because
// strtoll sets it on overflow but does not reset it.
bool ParseWholeNumber(const std::string& p_sText, long long& p_nOut)
{
    if (p_sText.empty())
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const long long nValue = std::strtoll(p_sText.c_str(), &pEnd, 10);
    if (errno != 0 || pEnd == p_sText.c_str() || *pEnd != '\0')
        return false;
    p_nOut = nValue;
    return true;
}

// The lobby's value stands on the left: with e_CompareGreater a lobby value of 5 against a filter
// value of 3 matches. An unknown comparison matches nothing.
bool Compare(long long p_nLobbyValue, long long p_nValue, int32_t p_nCompare)
{
    switch (p_nCompare)
    {
    case e_CompareLessOrEqual: return p_nLobbyValue <= p_nValue;
    case e_CompareLess: return p_nLobbyValue < p_nValue;
    case e_CompareEqual: return p_nLobbyValue == p_nValue;
    case e_CompareGreater: return p_nLobbyValue > p_nValue;
    case e_CompareGreaterOrEqual: return p_nLobbyValue >= p_nValue;
    case e_CompareNotEqual: return p_nLobbyValue != p_nValue;
    default: return false;
    }
}

const std::string* FindEntry(const SDataEntries& p_aData, const std::string& p_sKey)
{
    for (const auto& rEntry : p_aData)
        if (rEntry.first == p_sKey)
            return &rEntry.second;
    return nullptr;
}

// Overwrites the value of a key that is present, even when the list is full; p_nCapacity limits
// new keys only. False means the key was new and there was no room.
bool SetEntry(SDataEntries& p_aData, const std::string& p_sKey, const std::string& p_sValue, size_t p_nCapacity)
{
    for (auto& rEntry : p_aData)
        if (rEntry.first == p_sKey)
        {
            rEntry.second = p_sValue;
            return true;
        }
    if (p_aData.size() >= p_nCapacity)
        return false;
    p_aData.emplace_back(p_sKey, p_sValue);
    return true;
}

// Cuts the text to p_nSize - 1 bytes and ends it with a zero: "Player" into a size of 4 gives
// "Pla". A null buffer or a size of 0 or less writes nothing.
void CopyText(const std::string& p_sText, char* p_szOut, int32_t p_nSize)
{
    if (p_szOut == nullptr || p_nSize <= 0)
        return;
    const size_t nCopy = std::min(p_sText.size(), static_cast<size_t>(p_nSize - 1));
    std::memcpy(p_szOut, p_sText.data(), nCopy);
    p_szOut[nCopy] = '\0';
}

// Anything but a public lobby counts as private: it is kept out of lists and asks newcomers for an
// invitation token.
bool IsPrivateKind(int32_t p_nKind)
{
    return p_nKind != e_LobbyPublic;
}
} // namespace

// --- Start and stop ------------------------------------------------------------

bool COnlineService::Start(const SOnlineSettings& p_Settings)
{
    // The old service goes first, so its lobbies are left and its host closed before the new one
    // opens. If Init then fails, no service is running.
    Stop();
    COnlineService* pService = new COnlineService(p_Settings);
    if (!pService->Init())
    {
        delete pService;
        return false;
    }
    g_pService = std::unique_ptr<COnlineService, void (*)(COnlineService*)>(
        pService, [](COnlineService* p_pService) { delete p_pService; });
    return true;
}

void COnlineService::Stop()
{
    g_pService.reset();
}

COnlineService* COnlineService::Get()
{
    return g_pService.get();
}

COnlineService* COnlineService::CreateInstance(const SOnlineSettings& p_Settings)
{
    COnlineService* pService = new COnlineService(p_Settings);
    if (!pService->Init())
    {
        delete pService;
        return nullptr;
    }
    return pService;
}

void COnlineService::DestroyInstance(COnlineService* p_pService)
{
    delete p_pService;
}

COnlineService::COnlineService(const SOnlineSettings& p_Settings)
    : m_Settings(p_Settings), m_Start(std::chrono::steady_clock::now())
{
}

COnlineService::~COnlineService()
{
    {
        std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
        // Counts still waiting for their minute to end are written now, as no later pump will do
        // it.
        ReportMalformed(true);
        // Members hear of our leaving at once rather than by a time-out.
        while (!m_aLobbies.empty())
            LeaveLobby(m_aLobbies.front().m_nLobby);
        if (m_pHost != nullptr)
        {
            // A graceful close delivers what is queued (the leave messages)
            // first; the wait for the acknowledgements is short and bounded.
            size_t nOpen = 0;
            for (auto& rPeer : m_aPeers)
                if (rPeer->m_pPeer != nullptr)
                {
                    // The records are cleared further down, so ENet's user pointer is cut now;
                    // events in the closing loop are judged by their type alone.
                    rPeer->m_pPeer->data = nullptr;
                    if (rPeer->m_bConnected)
                    {
                        // Connected peers get a queued disconnect and are counted; the others have
                        // no link to close politely and are reset, which raises no event and so is
                        // not waited for.
                        enet_peer_disconnect_later(rPeer->m_pPeer, 0);
                        ++nOpen;
                    }
                    else
                        enet_peer_reset(rPeer->m_pPeer);
                }
            const auto sEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
            ENetEvent sEvent;
            while (nOpen > 0 && std::chrono::steady_clock::now() < sEnd)
            {
                const int nResult = enet_host_service(m_pHost, &sEvent, 10);
                if (nResult < 0)
                    break;
                if (nResult > 0 && sEvent.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(sEvent.packet);
                else if (nResult > 0 && sEvent.type == ENET_EVENT_TYPE_DISCONNECT)
                    --nOpen;
            }
            enet_host_destroy(m_pHost);
            m_pHost = nullptr;
            ReleaseEnet();
        }
        m_aPeers.clear();
    }
    // Done once m_Lock is released, since the listener's OnLocalScore takes that lock itself.
    m_Stats.SetScoreListener(nullptr);
}

// Runs in the order folder, identity, ENet, host, then statistics and storage, which are opened
// with the user id the identity gave. After false the object has no host, and both callers delete
// it.
bool COnlineService::Init()
{
    std::string sFolder = m_Settings.m_sDataFolder;
    if (sFolder.empty())
        sFolder = GetUserFolder(e_UserFolderData);
    if (sFolder.empty())
    {
        OnlineLog("Online: no data folder");
        return false;
    }
    m_Settings.m_sDataFolder = sFolder;
    SOnlineIdentity sIdentity;
    if (!LoadOrCreateIdentity(sFolder, m_Settings.m_nUserId, m_Settings.m_sPersonaName, sIdentity))
        return false;
    m_nUser = sIdentity.m_nUserId;
    m_sPersonaName = sIdentity.m_sPersonaName;
    if (m_Settings.m_nDiscoveryPortCount == 0 || m_Settings.m_nDiscoveryPortCount > kDiscoveryPortCountMax)
        return false;

    if (!AcquireEnet())
    {
        OnlineLog("Online: the network library cannot start");
        return false;
    }
    ENetAddress sAddress{};
    // ENet wants the host address in network order and the port in host order; this class keeps
    // addresses in host order, hence the htonl and ntohl at the border. Port 0 lets the system
    // choose, and GetMemberPort reports the choice.
    sAddress.host = htonl(GetBindAddress(m_Settings));
    sAddress.port = 0;
    m_pHost = enet_host_create(&sAddress, kPeerCapacity, 1 + kP2PChannelCount, 0, 0);
    if (m_pHost == nullptr)
    {
        OnlineLog("Online: the member port cannot be opened");
        // The destructor gives ENet back only when there is a host, so this path must do it here.
        ReleaseEnet();
        return false;
    }
    // Every datagram carries a checksum (both ends set it): a damaged one is
    // dropped and sent again rather than delivered as it came.
    m_pHost->checksum = enet_crc32;
    // Every datagram that arrives shows its sender alive, whatever it holds.
    m_pHost->intercept = [](ENetHost* p_pHost, ENetEvent*) -> int {
        // The intercept gets no pointer to the service, so it is found through t_pServicing.
        // Returning 0 lets ENet handle the datagram as usual.
        if (t_pServicing != nullptr)
            t_pServicing->HearFrom(ntohl(p_pHost->receivedAddress.host), p_pHost->receivedAddress.port);
        return 0;
    };
    m_pHost->maximumPacketSize = kWirePacketMax;
    m_Names[m_nUser] = m_sPersonaName;
    // Statistics and storage problems are reported and the layer goes on.
    m_Stats.Open(sFolder + "/online_stats.db", m_nUser, m_sPersonaName, m_Settings.m_nAppId);
    m_Stats.SetScoreListener([this](const SScoreRecord& p_Record) { OnLocalScore(p_Record); });
    m_Storage.Open(sFolder, m_nUser);
    OnlineLog("Online: user %llu \"%s\", member port %u", static_cast<unsigned long long>(m_nUser),
             m_sPersonaName.c_str(), static_cast<unsigned>(GetMemberPort()));
    return true;
}

double COnlineService::Now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
}

uint16_t COnlineService::GetMemberPort() const
{
    return m_pHost != nullptr ? m_pHost->address.port : 0;
}

uint32_t COnlineService::GetServerRealTime() const
{
    return static_cast<uint32_t>(std::time(nullptr));
}

bool COnlineService::DescribeSearchTargets(const SOnlineSettings& p_Settings, bool& p_bBroadcast,
                                           std::vector<sockaddr_in>& p_aTargets)
{
    CDiscoverySocket sSocket;
    if (!sSocket.OpenSearcher(p_Settings))
        return false;
    p_bBroadcast = sSocket.IsBroadcastEnabled();
    p_aTargets = sSocket.GetQueryTargets();
    return true;
}

// --- Names ----------------------------------------------------------------------

void COnlineService::RememberName(UserId p_nUser, const std::string& p_sName, bool p_bKeep)
{
    if (p_nUser == 0 || !IsValidPersonaName(p_sName))
        return;
    // Kept in the database only for players met in a lobby: a hello or a
    // discovery answer is a claim anyone on the network can make.
    if (p_bKeep)
        m_Stats.RememberUser(p_nUser, p_sName);
    // An unchanged name posts no callback, which keeps the repeated lobby states from reporting
    // the same names again.
    auto it = m_Names.find(p_nUser);
    if (it != m_Names.end() && it->second == p_sName)
        return;
    m_Names[p_nUser] = p_sName;
    SPersonaStateChange sRecord;
    sRecord.m_nUser = p_nUser;
    sRecord.m_nChangeFlags = e_PersonaChangeName;
    CCallbackDispatcher::Get().PostCallback(sRecord);
}

// Looks in the names of this run first and then in the database, keeping what it finds there. The
// returned text belongs to the map and holds until that name changes; an unknown player gives an
// empty text, not null.
const char* COnlineService::GetPersonaName(UserId p_nUser)
{
    auto it = m_Names.find(p_nUser);
    if (it != m_Names.end())
        return it->second.c_str();
    m_sNameText = m_Stats.GetKnownName(p_nUser);
    if (!m_sNameText.empty())
    {
        m_Names[p_nUser] = m_sNameText;
        return m_Names[p_nUser].c_str();
    }
    return "";
}

bool COnlineService::RequestUserInformation(UserId, bool)
{
    return false;
}

bool COnlineService::ActivateOverlay(const char* p_szDialog)
{
    OnlineLog("Online: no overlay for \"%s\"", p_szDialog != nullptr ? p_szDialog : "");
    return false;
}

bool COnlineService::ActivateOverlayToUser(const char* p_szDialog, UserId p_nUser)
{
    OnlineLog("Online: no overlay for \"%s\" of user %llu", p_szDialog != nullptr ? p_szDialog : "",
              static_cast<unsigned long long>(p_nUser));
    return false;
}

bool COnlineService::ActivateOverlayToWebPage(const char* p_szUrl)
{
    OnlineLog("Online: no overlay for the page \"%s\"", p_szUrl != nullptr ? p_szUrl : "");
    return false;
}

// --- Peers ----------------------------------------------------------------------

void COnlineService::PeerLog(SPeer* p_pPeer, const char* p_szFormat, ...)
{
    // Two limits apply: kPeerLogLinesPerMinute for the whole service in a running minute, and
    // kPeerLogLines for one connection over its life, so a peer that keeps causing messages cannot
    // fill the log. The minute starts anew with the first call 60 s or more after its last start.
    const double fNow = Now();
    if (fNow >= m_fLogMinute + 60.0)
    {
        m_fLogMinute = fNow;
        m_nLogMinuteLines = 0;
    }
    if (m_nLogMinuteLines >= kPeerLogLinesPerMinute)
        return;
    if (p_pPeer != nullptr && p_pPeer->m_nLogLines >= kPeerLogLines)
        return;
    char szLine[768];
    va_list args;
    va_start(args, p_szFormat);
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat, args);
    va_end(args);
    ++m_nLogMinuteLines;
    // The line that uses up a limit says so itself, since those after it are dropped silently. The
    // peer's count rises inside this condition, so its test must stay before the minute's test.
    const bool bLast = (p_pPeer != nullptr && ++p_pPeer->m_nLogLines == kPeerLogLines) ||
                       m_nLogMinuteLines == kPeerLogLinesPerMinute;
    OnlineLog("%s%s", szLine, bLast ? " (further lines like this are left out)" : "");
}

// Counts bad messages by sender address and logs just the first. Once kRefusalAddressCapacity
// entries exist, new addresses share entry 0, so the table stays bounded however many addresses
// send; an address already in it keeps its own entry.
void COnlineService::NoteMalformed(SPeer* p_pPeer)
{
    uint32_t nKey = p_pPeer->m_nAddress;
    if (nKey == 0 || (m_Malformed.count(nKey) == 0 && m_Malformed.size() >= static_cast<size_t>(kRefusalAddressCapacity)))
        nKey = 0;
    auto [it, bNew] = m_Malformed.try_emplace(nKey);
    if (bNew)
        it->second.m_fSince = Now();
    if (++it->second.m_nCount == 1)
        PeerLog(p_pPeer,
                "Online: a malformed lobby message from %s is dropped and the connection closed; "
                "more from there are counted for a minute",
                nKey != 0 ? FormatAddress(nKey).c_str() : "further addresses");
}

// Writes the totals of entries older than kRefusalSummarySeconds, or of the whole table when
// p_bAll is set, and removes them. An entry with a count of 1 goes without a line, since its one
// message was passed to PeerLog at the time.
void COnlineService::ReportMalformed(bool p_bAll)
{
    if (m_Malformed.empty())
        return;
    const double fNow = Now();
    for (auto it = m_Malformed.begin(); it != m_Malformed.end();)
    {
        if (!p_bAll && fNow < it->second.m_fSince + kRefusalSummarySeconds)
        {
            ++it;
            continue;
        }
        if (it->second.m_nCount > 1)
            OnlineLog("Online: %d malformed messages from %s in the last minute", it->second.m_nCount,
                      it->first != 0 ? FormatAddress(it->first).c_str() : "further addresses");
        it = m_Malformed.erase(it);
    }
}

// Also finds a connection still waiting for its hello, by the player it was opened for, so that
// callers reuse it instead of opening a second one. Callers that need an id the other side has
// stated must check m_nUser, as InviteUserToLobby does.
COnlineService::SPeer* COnlineService::FindPeerByUser(UserId p_nUser)
{
    if (p_nUser == 0)
        return nullptr;
    for (auto& rPeer : m_aPeers)
        if (rPeer->m_nUser == p_nUser || (rPeer->m_nUser == 0 && rPeer->m_nExpectedUser == p_nUser))
            return rPeer.get();
    return nullptr;
}

// Unlike FindPeerByUser this counts only players who said hello; OnPeerGone asks it whether
// another connection still carries the session.
COnlineService::SPeer* COnlineService::FindOtherPeer(const SPeer* p_pPeer, UserId p_nUser)
{
    for (auto& rPeer : m_aPeers)
        if (rPeer.get() != p_pPeer && rPeer->m_nUser == p_nUser)
            return rPeer.get();
    return nullptr;
}

// Makes the record of an ENet connection and ties the two together: the record keeps the ENet
// peer, and the peer's data points back to the record. m_aPeers owns the records through
// unique_ptr, so their addresses stay fixed as the vector grows, which lobbies, joins and ENet
// rely on.
COnlineService::SPeer* COnlineService::AddPeer(_ENetPeer* p_pPeer, bool p_bConnected)
{
    auto pPeer = std::make_unique<SPeer>();
    pPeer->m_pPeer = p_pPeer;
    pPeer->m_bConnected = p_bConnected;
    pPeer->m_nAddress = ntohl(p_pPeer->address.host);
    pPeer->m_fIdleSince = Now();
    p_pPeer->data = pPeer.get();
    pPeer->m_fLastHeard = pPeer->m_fIdleSince;
    // A silent member is dropped by DropSilentPeers. ENet's own rule drops a
    // link once one packet's resend delay, doubled at each loss, passes its
    // bound: with round trips stretched by slow frames a few losses in a row
    // of one packet reach it while the other side still answers, so its
    // bound is kept well above the silence one.
    const uint32_t nTimeout = PeerTimeoutMs(m_Settings);
    enet_peer_timeout(p_pPeer, kEnetTimeoutLimit, nTimeout, std::max<uint32_t>(nTimeout * 3, kEnetTimeoutMaximumMs));
    // For a limit of 8000 ms the interval is 1000 ms; for 500 ms the floor of 100 ms applies and
    // five intervals fit. Having several within the limit means that one lost ping does not look
    // like silence.
    enet_peer_ping_interval(p_pPeer, std::max<uint32_t>(nTimeout / 8, 100));
    m_aPeers.push_back(std::move(pPeer));
    return m_aPeers.back().get();
}

// Starts a connection and returns at once; sends are queued until OnConnected. Null means a
// missing address or port, or that ENet gave no connection. Callers that know whom they expect set
// m_nExpectedUser afterwards, which OnHello checks.
COnlineService::SPeer* COnlineService::ConnectTo(uint32_t p_nAddress, uint16_t p_nPort)
{
    if (p_nAddress == 0 || p_nPort == 0)
        return nullptr;
    ENetAddress sAddress{};
    sAddress.host = htonl(p_nAddress);
    sAddress.port = p_nPort;
    ENetPeer* pPeer = enet_host_connect(m_pHost, &sAddress, 1 + kP2PChannelCount, 0);
    if (pPeer == nullptr)
    {
        OnlineLog("Online: no free connection for %s:%u", FormatAddress(p_nAddress).c_str(), static_cast<unsigned>(p_nPort));
        return nullptr;
    }
    SPeer* pRecord = AddPeer(pPeer, false);
    pRecord->m_nListenPort = p_nPort;
    return pRecord;
}

// Until the connection is up, packets wait in m_aPending in the order sent; beyond
// kPendingSendCapacity they are dropped silently, so SendP2PPacket checks that limit beforehand. A
// null or unlinked peer is ignored, so callers may pass an owner link that is gone.
void COnlineService::SendRaw(SPeer* p_pPeer, uint8_t p_nChannel, uint32_t p_nFlags, const std::vector<uint8_t>& p_aData)
{
    if (p_pPeer == nullptr || p_pPeer->m_pPeer == nullptr || p_aData.empty())
        return;
    if (!p_pPeer->m_bConnected)
    {
        if (p_pPeer->m_aPending.size() < static_cast<size_t>(kPendingSendCapacity))
            p_pPeer->m_aPending.push_back(SOutgoing{p_nChannel, p_nFlags, p_aData});
        return;
    }
    ENetPacket* pPacket = enet_packet_create(p_aData.data(), p_aData.size(), p_nFlags);
    // ENet owns the packet only after a successful send; on failure it must be freed here.
    if (pPacket != nullptr && enet_peer_send(p_pPeer->m_pPeer, p_nChannel, pPacket) != 0)
        enet_packet_destroy(pPacket);
}

void COnlineService::SendMessage(SPeer* p_pPeer, const SLobbyMessage& p_Message)
{
    SendRaw(p_pPeer, kControlChannel, ENET_PACKET_FLAG_RELIABLE, EncodeLobbyMessage(p_Message));
}

// Lets queued packets go out before the disconnect, such as a refusal just sent. The record is not
// removed here.
void COnlineService::DisconnectPeer(SPeer* p_pPeer)
{
    if (p_pPeer != nullptr && p_pPeer->m_pPeer != nullptr)
        enet_peer_disconnect_later(p_pPeer->m_pPeer, 0);
}

// Clears the pointers to the record in lobbies, members and joins before deleting it; a new place
// that keeps an SPeer pointer has to be added here.
void COnlineService::ForgetPeer(SPeer* p_pPeer)
{
    for (SLobby& rLobby : m_aLobbies)
    {
        if (rLobby.m_pOwnerPeer == p_pPeer)
            rLobby.m_pOwnerPeer = nullptr;
        for (SMember& rMember : rLobby.m_aMembers)
            if (rMember.m_pPeer == p_pPeer)
                rMember.m_pPeer = nullptr;
    }
    for (SJoinRequest& rJoin : m_aJoins)
        if (rJoin.m_pPeer == p_pPeer)
            rJoin.m_pPeer = nullptr;
    // An event still to come for this ENet peer then finds no record instead of a deleted one.
    if (p_pPeer->m_pPeer != nullptr)
        p_pPeer->m_pPeer->data = nullptr;
    m_aPeers.erase(std::remove_if(m_aPeers.begin(), m_aPeers.end(),
                                  [p_pPeer](const std::unique_ptr<SPeer>& p_rPeer) { return p_rPeer.get() == p_pPeer; }),
                   m_aPeers.end());
}

// --- The pump -------------------------------------------------------------------

void COnlineService::RunFrame()
{
    // The pump runs first, so results it posts are there when the callbacks run in the same frame.
    // Pump has released its lock by then.
    Pump();
    CCallbackDispatcher::Get().RunCallbacks();
}

void COnlineService::Pump()
{
    // Order matters: the host is read before silence is judged, and discovery answers are read
    // before UpdateRequests tests deadlines and sends new queries. The final flush sends what the
    // steps before it queued instead of leaving it for the next pump.
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    ServiceHost();
    DropSilentPeers();
    ServiceDiscovery();
    UpdateRequests();
    UpdateHeldSessions();
    CloseIdlePeers();
    ReportMalformed(false);
    if (m_pHost != nullptr)
        enet_host_flush(m_pHost);
}

void COnlineService::CloseIdlePeers()
{
    const double fNow = Now();
    if (fNow < m_fLastIdleCheck + 1.0)
        return;
    m_fLastIdleCheck = fNow;
    for (auto& rPeer : m_aPeers)
    {
        // A connection counts as used while its player shares a lobby or has a session with this
        // user, or while a join or an owner link points to it. Before the hello the expected
        // player stands in.
        const UserId nUser = rPeer->m_nUser != 0 ? rPeer->m_nUser : rPeer->m_nExpectedUser;
        bool bUsed = nUser != 0 && (SharesLobby(nUser) || m_Sessions.count(nUser) != 0);
        for (const SJoinRequest& rJoin : m_aJoins)
            bUsed = bUsed || rJoin.m_pPeer == rPeer.get();
        for (const SLobby& rLobby : m_aLobbies)
            bUsed = bUsed || rLobby.m_pOwnerPeer == rPeer.get();
        if (bUsed)
            rPeer->m_fIdleSince = fNow;
        else if (fNow > rPeer->m_fIdleSince + kIdlePeerSeconds)
        {
            DisconnectPeer(rPeer.get());
            rPeer->m_fIdleSince = fNow; // asked once a minute at most
        }
    }
}

void COnlineService::HearFrom(uint32_t p_nAddress, uint16_t p_nPort)
{
    // Reached from ENet's intercept while ServiceHost runs. The time noted here is the one
    // DropSilentPeers measures from, so small pings keep a quiet connection alive as well as game
    // data does.
    const double fNow = Now();
    for (auto& rPeer : m_aPeers)
        if (rPeer->m_pPeer != nullptr && ntohl(rPeer->m_pPeer->address.host) == p_nAddress &&
            rPeer->m_pPeer->address.port == p_nPort)
            rPeer->m_fLastHeard = fNow;
}

void COnlineService::DropSilentPeers()
{
    // Checked after the host was serviced: what arrived while this side was
    // busy (a long frame) counts, and only the other side's silence drops it.
    const double fNow = Now();
    const double fTimeout = PeerTimeoutMs(m_Settings) / 1000.0;
    for (size_t i = 0; i < m_aPeers.size();)
    {
        SPeer* pPeer = m_aPeers[i].get();
        // Records without a live ENet peer are left alone here. For the rest, a limit of 8000 ms
        // and a last datagram at 20.0 s mean a drop once the clock reads 28.0 s.
        if (pPeer->m_pPeer == nullptr || pPeer->m_pPeer->state == ENET_PEER_STATE_DISCONNECTED ||
            pPeer->m_pPeer->state == ENET_PEER_STATE_ZOMBIE || fNow < pPeer->m_fLastHeard + fTimeout)
        {
            ++i;
            continue;
        }
        PeerLog(pPeer, "Online: nothing arrived from %s for %.1f s; the connection is dropped",
                FormatAddress(pPeer->m_nAddress).c_str(), fNow - pPeer->m_fLastHeard);
        // A reset raises no disconnect event, so OnPeerGone has to be called by hand.
        enet_peer_reset(pPeer->m_pPeer);
        // As when ENet drops it: the record goes, and a probe may add another.
        OnPeerGone(pPeer);
        // OnPeerGone removes this record and may add others, so the indexes are stale and the scan
        // starts again.
        i = 0;
    }
}

void COnlineService::ServiceHost()
{
    if (m_pHost == nullptr)
        return;
    // Sets t_pServicing for the length of this call and clears it on the way out, so the intercept
    // finds this service.
    struct SServicing
    {
        explicit SServicing(COnlineService* p_pService) { t_pServicing = p_pService; }
        ~SServicing() { t_pServicing = nullptr; }
    } sServicing(this);
    ENetEvent sEvent;
    // kEventsPerPump bounds the work of one frame under heavy traffic; the rest waits for the next
    // pump. A wait of 0 makes the call return at once.
    for (int nEvents = 0; nEvents < kEventsPerPump && enet_host_service(m_pHost, &sEvent, 0) > 0; ++nEvents)
    {
        SPeer* pPeer = sEvent.peer != nullptr ? static_cast<SPeer*>(sEvent.peer->data) : nullptr;
        switch (sEvent.type)
        {
        // A connection opened by this side already has its record in data from ConnectTo; null is
        // taken as one the other side opened.
        case ENET_EVENT_TYPE_CONNECT:
            if (pPeer == nullptr)
                pPeer = AddPeer(sEvent.peer, true);
            // ENet's packet throttle lowers itself whenever a round trip
            // comes back slower than the last ones, which slow or uneven
            // frames do all the time: it then throws away unreliable packets
            // before they are sent and shrinks the reliable window to one
            // datagram. A large reliable transfer over a lossy link then
            // leaves whole seconds in which nothing is sent at all (lost
            // pieces wait for their doubled resend delay, pings wait behind
            // them), and the other side's clock and silence check starve. The
            // game's traffic is small and paced by its frames: the throttle
            // never lowers. Set on this side only, once connected (the
            // handshake checks the values each side announced).
            KeepThrottleOpen(sEvent.peer);
            OnConnected(pPeer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (pPeer != nullptr)
                OnReceive(pPeer, sEvent.channelID, sEvent.packet->data, sEvent.packet->dataLength);
            // The packet is freed here for known and unknown peers alike, so OnReceive must copy
            // what it keeps.
            enet_packet_destroy(sEvent.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (pPeer != nullptr)
                OnPeerGone(pPeer);
            break;
        default:
            break;
        }
    }
}

void COnlineService::OnConnected(SPeer* p_pPeer)
{
    // The hello goes first because the other side treats another control message before it as
    // malformed. m_bConnected must be set before that, or SendRaw would queue the hello as well.
    p_pPeer->m_bConnected = true;
    SLobbyMessage sHello;
    sHello.m_nType = e_MsgHello;
    sHello.m_nUser = m_nUser;
    sHello.m_sName = m_sPersonaName;
    sHello.m_nPort = GetMemberPort();
    SendMessage(p_pPeer, sHello);
    std::vector<SOutgoing> aPending;
    aPending.swap(p_pPeer->m_aPending);
    for (const SOutgoing& rOut : aPending)
        SendRaw(p_pPeer, rOut.m_nChannel, rOut.m_nFlags, rOut.m_aData);
}

void COnlineService::OnReceive(SPeer* p_pPeer, uint8_t p_nChannel, const uint8_t* p_pData, size_t p_nSize)
{
    // A control message that does not decode, or one that precedes the hello, closes the
    // connection. Past this test the handlers can rely on m_nUser, except OnHello, which sets it.
    if (p_nChannel == kControlChannel)
    {
        SLobbyMessage sMessage;
        if (!DecodeLobbyMessage(p_pData, p_nSize, sMessage) || (p_pPeer->m_nUser == 0 && sMessage.m_nType != e_MsgHello))
        {
            NoteMalformed(p_pPeer);
            DisconnectPeer(p_pPeer);
            return;
        }
        OnMessage(p_pPeer, sMessage);
        return;
    }
    if (p_nChannel > kP2PChannelCount || p_nSize == 0)
        return;
    std::vector<uint8_t> aData(p_pData, p_pData + p_nSize);
    if (p_pPeer->m_nUser == 0)
    {
        // Channels are not ordered with each other: data may overtake the hello.
        if (p_pPeer->m_aEarly.size() < kEarlyPacketCapacity && p_pPeer->m_nEarlyBytes + aData.size() <= kEarlyBytesMax)
        {
            p_pPeer->m_nEarlyBytes += aData.size();
            p_pPeer->m_aEarly.emplace_back(p_nChannel, std::move(aData));
        }
        return;
    }
    OnP2PPacket(p_pPeer, p_nChannel - 1, std::move(aData));
}

void COnlineService::OnMessage(SPeer* p_pPeer, const SLobbyMessage& p_Message)
{
    switch (p_Message.m_nType)
    {
    case e_MsgHello: OnHello(p_pPeer, p_Message); break;
    case e_MsgJoinRequest: OnJoinRequest(p_pPeer, p_Message); break;
    case e_MsgJoinReply: OnJoinReply(p_pPeer, p_Message); break;
    case e_MsgLobbyState: OnLobbyState(p_pPeer, p_Message); break;
    case e_MsgLeave: OnLeave(p_pPeer, p_Message); break;
    case e_MsgChatUpdate:
    {
        SLobby* pLobby = FindLobby(p_Message.m_nLobby);
        // Changes of membership are believed only from the lobby's owner, over the owner link; the
        // same message from another member is ignored.
        if (pLobby != nullptr && !pLobby->m_bOwned && pLobby->m_pOwnerPeer == p_pPeer)
            PostChat(p_Message.m_nLobby, p_Message.m_nChanged, p_Message.m_nMaker, p_Message.m_nChangeFlags);
        break;
    }
    case e_MsgMemberData:
    {
        SLobby* pLobby = FindLobby(p_Message.m_nLobby);
        // A member may change only its own entry, over the connection the lobby knows it by. The
        // owner stores it and sends the whole state on, and the sender learns of the result from
        // that state too.
        if (pLobby == nullptr || !pLobby->m_bOwned)
            break;
        for (SMember& rMember : pLobby->m_aMembers)
        {
            if (rMember.m_Info.m_nUser != p_pPeer->m_nUser || rMember.m_pPeer != p_pPeer)
                continue;
            if (SetEntry(rMember.m_Info.m_aData, p_Message.m_sKey, p_Message.m_sValue, kMemberDataCapacity))
            {
                BroadcastState(*pLobby, nullptr);
                PostDataUpdate(pLobby->m_nLobby, p_pPeer->m_nUser);
            }
            break;
        }
        break;
    }
    case e_MsgP2PRefused:
        PeerLog(p_pPeer, "Online: user %llu refused our peer-to-peer session (%u)",
                static_cast<unsigned long long>(p_pPeer->m_nUser), static_cast<unsigned>(p_Message.m_nError));
        FailSession(p_pPeer->m_nUser, p_Message.m_nError);
        break;
    case e_MsgScore:
    {
        // A player sends only its own scores, under the name of its connection,
        // and only while it shares a lobby with this user; it may fill a
        // bounded number of boards.
        if (p_Message.m_nUser != p_pPeer->m_nUser || !SharesLobby(p_pPeer->m_nUser))
            break;
        // The list of boards outlives the connection, so reconnecting gives no fresh allowance; a
        // score for a board already listed goes through however full the list is.
        std::vector<std::string>& rBoards = m_RemoteBoards[p_pPeer->m_nUser];
        if (std::find(rBoards.begin(), rBoards.end(), p_Message.m_sBoard) == rBoards.end())
        {
            if (rBoards.size() >= static_cast<size_t>(kRemoteBoardsPerPeer))
            {
                PeerLog(p_pPeer, "Online: user %llu sent scores for too many boards; the others are dropped",
                        static_cast<unsigned long long>(p_pPeer->m_nUser));
                break;
            }
            rBoards.push_back(p_Message.m_sBoard);
        }
        SScoreRecord sRecord;
        sRecord.m_sBoard = p_Message.m_sBoard;
        sRecord.m_nUser = p_pPeer->m_nUser;
        sRecord.m_sName = p_pPeer->m_sName;
        sRecord.m_nScore = p_Message.m_nScore;
        sRecord.m_aDetails = p_Message.m_aDetails;
        m_Stats.StoreRemoteScore(sRecord);
        break;
    }
    case e_MsgInvite:
    {
        // Only from players this user plays with or chose to hear: anyone else
        // on the network could otherwise pull the game into a lobby of theirs.
        if (!SharesLobby(p_pPeer->m_nUser) &&
            std::find(m_aInvitesHeard.begin(), m_aInvitesHeard.end(), p_pPeer->m_nUser) == m_aInvitesHeard.end())
        {
            PeerLog(p_pPeer, "Online: an invitation from user %llu, who shares no lobby with this user, is ignored",
                    static_cast<unsigned long long>(p_pPeer->m_nUser));
            break;
        }
        // Kept so that JoinLobby can find the token by lobby id when the game passes none.
        m_InviteTokens[p_Message.m_nLobby] = p_Message.m_nToken;
        SGameLobbyJoinRequested sRecord;
        sRecord.m_nLobby = p_Message.m_nLobby;
        sRecord.m_nFriend = p_pPeer->m_nUser;
        CCallbackDispatcher::Get().PostCallback(sRecord);
        break;
    }
    default:
        break;
    }
}

void COnlineService::OnHello(SPeer* p_pPeer, const SLobbyMessage& p_Message)
{
    // The first accepted hello binds the connection to a user id; later ones are ignored, so the
    // id does not change.
    if (p_pPeer->m_nUser != 0)
        return;
    // Refused are this user's own id, an id other than the one the connection was opened for, and
    // an id another connection already holds. One connection for one user keeps lookups by user
    // unambiguous.
    const bool bWrongUser = p_pPeer->m_nExpectedUser != 0 && p_pPeer->m_nExpectedUser != p_Message.m_nUser;
    SPeer* pOther = nullptr;
    for (auto& rPeer : m_aPeers)
        if (rPeer.get() != p_pPeer && rPeer->m_nUser == p_Message.m_nUser)
            pOther = rPeer.get();
    if (p_Message.m_nUser == m_nUser || bWrongUser || pOther != nullptr)
    {
        PeerLog(p_pPeer, "Online: a connection from %s claiming user %llu is refused",
                FormatAddress(p_pPeer->m_nAddress).c_str(), static_cast<unsigned long long>(p_Message.m_nUser));
        DisconnectPeer(p_pPeer);
        return;
    }
    p_pPeer->m_nUser = p_Message.m_nUser;
    p_pPeer->m_sName = p_Message.m_sName;
    p_pPeer->m_nListenPort = p_Message.m_nPort;
    RememberName(p_Message.m_nUser, p_Message.m_sName, false);
    // The join request goes first, so that data the owner sent before the
    // hello is held for the answer rather than refused.
    for (SJoinRequest& rJoin : m_aJoins)
        if (rJoin.m_pPeer == p_pPeer && !rJoin.m_bSent)
            SendJoinRequest(rJoin);
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> aEarly;
    aEarly.swap(p_pPeer->m_aEarly);
    p_pPeer->m_nEarlyBytes = 0;
    // m_nUser is set and the join requests are out, so the early packets now take the normal path;
    // the wire channel drops by one as in OnReceive.
    for (auto& rPacket : aEarly)
        OnP2PPacket(p_pPeer, rPacket.first - 1, std::move(rPacket.second));
}

void COnlineService::SendJoinRequest(SJoinRequest& p_rJoin)
{
    // Does nothing before the other side's hello or when the request is already out, so it may be
    // called at each step of a join: at the start, when discovery answers and from OnHello.
    if (p_rJoin.m_pPeer == nullptr || p_rJoin.m_pPeer->m_nUser == 0 || p_rJoin.m_bSent)
        return;
    SLobbyMessage sRequest;
    sRequest.m_nType = e_MsgJoinRequest;
    sRequest.m_nLobby = p_rJoin.m_nLobby;
    sRequest.m_nToken = p_rJoin.m_nToken;
    // The flag 1 marks a member returning after an owner change or a lost link, as opposed to a
    // newcomer; OnJoinRequest then lets in only players it already lists.
    sRequest.m_nFlag = p_rJoin.m_bMigrate ? 1 : 0;
    SendMessage(p_rJoin.m_pPeer, sRequest);
    p_rJoin.m_bSent = true;
    p_rJoin.m_fSent = Now();
}

// --- Lobbies: owner side ----------------------------------------------------------

COnlineService::SLobby* COnlineService::FindLobby(LobbyId p_nLobby)
{
    for (SLobby& rLobby : m_aLobbies)
        if (rLobby.m_nLobby == p_nLobby)
            return &rLobby;
    return nullptr;
}

const COnlineService::SLobby* COnlineService::FindLobby(LobbyId p_nLobby) const
{
    for (const SLobby& rLobby : m_aLobbies)
        if (rLobby.m_nLobby == p_nLobby)
            return &rLobby;
    return nullptr;
}

const COnlineService::SListed* COnlineService::FindListed(LobbyId p_nLobby) const
{
    for (const SListed& rListed : m_aListed)
        if (rListed.m_Reply.m_nLobby == p_nLobby)
            return &rListed;
    return nullptr;
}

SLobbyState COnlineService::BuildState(const SLobby& p_Lobby) const
{
    // Members are copied in order, which matters: OwnerGone makes the first remaining one the next
    // owner.
    SLobbyState sState;
    sState.m_nLobby = p_Lobby.m_nLobby;
    sState.m_nOwner = p_Lobby.m_nOwner;
    sState.m_nKind = p_Lobby.m_nKind;
    sState.m_nMemberLimit = static_cast<uint16_t>(p_Lobby.m_nMemberLimit);
    sState.m_aData = p_Lobby.m_aData;
    for (const SMember& rMember : p_Lobby.m_aMembers)
        sState.m_aMembers.push_back(rMember.m_Info);
    return sState;
}

SDiscoveryReply COnlineService::BuildReply(const SLobby& p_Lobby, uint64_t p_nNonce) const
{
    SDiscoveryReply sReply;
    sReply.m_nNonce = p_nNonce;
    sReply.m_nLobby = p_Lobby.m_nLobby;
    sReply.m_nOwner = m_nUser;
    sReply.m_sOwnerName = m_sPersonaName;
    sReply.m_nPort = GetMemberPort();
    sReply.m_nKind = p_Lobby.m_nKind;
    sReply.m_nMemberLimit = static_cast<uint16_t>(p_Lobby.m_nMemberLimit);
    sReply.m_nMemberCount = static_cast<uint16_t>(p_Lobby.m_aMembers.size());
    sReply.m_aData = p_Lobby.m_aData;
    return sReply;
}

void COnlineService::BroadcastState(SLobby& p_Lobby, SPeer* p_pExcept)
{
    if (!p_Lobby.m_bOwned)
        return;
    SLobbyMessage sMessage;
    sMessage.m_nType = e_MsgLobbyState;
    sMessage.m_State = BuildState(p_Lobby);
    // The state is encoded once and the same bytes go to each linked member. p_pExcept leaves out
    // a member who has just had the state in its join reply.
    const std::vector<uint8_t> aBytes = EncodeLobbyMessage(sMessage);
    for (SMember& rMember : p_Lobby.m_aMembers)
        if (rMember.m_pPeer != nullptr && rMember.m_pPeer != p_pExcept)
            SendRaw(rMember.m_pPeer, kControlChannel, ENET_PACKET_FLAG_RELIABLE, aBytes);
}

void COnlineService::BroadcastChat(SLobby& p_Lobby, UserId p_nChanged, UserId p_nMaker, uint32_t p_nFlags,
                                   SPeer* p_pExcept)
{
    // Callers send this after the state, so a member has the new list before it hears who came or
    // went.
    SLobbyMessage sMessage;
    sMessage.m_nType = e_MsgChatUpdate;
    sMessage.m_nLobby = p_Lobby.m_nLobby;
    sMessage.m_nChanged = p_nChanged;
    sMessage.m_nMaker = p_nMaker;
    sMessage.m_nChangeFlags = p_nFlags;
    for (SMember& rMember : p_Lobby.m_aMembers)
        if (rMember.m_pPeer != nullptr && rMember.m_pPeer != p_pExcept)
            SendMessage(rMember.m_pPeer, sMessage);
}

void COnlineService::PostChat(LobbyId p_nLobby, UserId p_nChanged, UserId p_nMaker, uint32_t p_nFlags)
{
    SLobbyChatUpdate sRecord;
    sRecord.m_nLobby = p_nLobby;
    sRecord.m_nUserChanged = p_nChanged;
    sRecord.m_nUserMakingChange = p_nMaker;
    sRecord.m_nChangeFlags = p_nFlags;
    CCallbackDispatcher::Get().PostCallback(sRecord);
}

void COnlineService::PostDataUpdate(LobbyId p_nLobby, UserId p_nMember)
{
    // A p_nMember equal to the lobby id means the lobby's own data changed; otherwise it is the
    // member whose data did.
    SLobbyDataUpdate sRecord;
    sRecord.m_nLobby = p_nLobby;
    sRecord.m_nMember = p_nMember;
    sRecord.m_bSuccess = 1;
    CCallbackDispatcher::Get().PostCallback(sRecord);
}

bool COnlineService::EnsureResponder()
{
    return m_Responder.IsOpen() || m_Responder.OpenResponder(m_Settings);
}

void COnlineService::ReleaseResponderWhenIdle()
{
    for (const SLobby& rLobby : m_aLobbies)
        if (rLobby.m_bOwned)
            return;
    m_Responder.Close();
}

CallHandle COnlineService::CreateLobby(int32_t p_nKind, int32_t p_nMaxMembers)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    // Success and failure both come back through the returned handle as a call result; wrong
    // arguments or a responder that does not open post sCreated as it was constructed. On success
    // an SLobbyEnter callback follows, as the creator is in the lobby at once.
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    SLobbyCreated sCreated;
    if (p_nKind < e_LobbyPrivate || p_nKind > e_LobbyInvisible || p_nMaxMembers < 1 ||
        p_nMaxMembers > kLobbyMemberCapacity || !EnsureResponder())
    {
        CCallbackDispatcher::Get().PostCallResult(nCall, sCreated, false);
        return nCall;
    }
    SLobby sLobby;
    sLobby.m_nLobby = RandomNonZero64();
    sLobby.m_bOwned = true;
    sLobby.m_nOwner = m_nUser;
    sLobby.m_nKind = p_nKind;
    sLobby.m_nMemberLimit = p_nMaxMembers;
    SMember sSelf;
    sSelf.m_Info.m_nUser = m_nUser;
    sSelf.m_Info.m_sName = m_sPersonaName;
    sSelf.m_Info.m_nPort = GetMemberPort();
    // The owner is the first member and has no peer link or address here; members fill in the
    // address from their connection.
    sLobby.m_aMembers.push_back(sSelf);
    m_aLobbies.push_back(sLobby);
    sCreated.m_nResult = e_ResultOk;
    sCreated.m_nLobby = sLobby.m_nLobby;
    CCallbackDispatcher::Get().PostCallResult(nCall, sCreated, false);
    SLobbyEnter sEnter;
    sEnter.m_nLobby = sLobby.m_nLobby;
    sEnter.m_nResponse = e_EnterSuccess;
    CCallbackDispatcher::Get().PostCallback(sEnter);
    OnlineLog("Online: lobby %llu created (kind %d, %d members)", static_cast<unsigned long long>(sLobby.m_nLobby),
             p_nKind, p_nMaxMembers);
    return nCall;
}

void COnlineService::OnJoinRequest(SPeer* p_pPeer, const SLobbyMessage& p_Message)
{
    // Decides a request in stages: the lobby must be owned here, a listed member may return, an
    // unlisted one must not claim to be returning, a private lobby asks for the player's token,
    // and a newcomer needs a free place.
    SLobby* pLobby = FindLobby(p_Message.m_nLobby);
    const UserId nUser = p_pPeer->m_nUser;
    uint32_t nResponse = e_EnterSuccess;
    SMember* pExisting = nullptr;
    if (pLobby != nullptr)
        for (SMember& rMember : pLobby->m_aMembers)
            if (rMember.m_Info.m_nUser == nUser)
                pExisting = &rMember;
    if (pLobby == nullptr || !pLobby->m_bOwned)
        nResponse = e_EnterDoesNotExist;
    else if (pExisting != nullptr)
    {
        // A member coming back after an owner change, or asking twice: the
        // connection it asks on becomes its verified one only when it is the
        // same player at the same address.
        if (pExisting->m_pPeer != nullptr && pExisting->m_pPeer != p_pPeer)
            nResponse = e_EnterNotAllowed;
        else if (p_Message.m_nFlag == 1 && pExisting->m_Info.m_nAddress != 0 &&
                 pExisting->m_Info.m_nAddress != p_pPeer->m_nAddress)
            nResponse = e_EnterNotAllowed;
    }
    else if (p_Message.m_nFlag == 1)
        nResponse = e_EnterNotAllowed;
    else if (IsPrivateKind(pLobby->m_nKind))
    {
        // The invitation of this very player, used once.
        auto itToken = pLobby->m_Invitations.find(nUser);
        // A token of 0 is refused whatever is stored, since 0 means that none was given.
        if (itToken == pLobby->m_Invitations.end() || p_Message.m_nToken == 0 || itToken->second != p_Message.m_nToken)
            nResponse = e_EnterNotAllowed;
    }
    // A returning member is not counted again, so a full lobby takes back its own players: with a
    // limit of 4 and 4 members, a listed one enters and a fifth player gets e_EnterFull.
    if (nResponse == e_EnterSuccess && pExisting == nullptr &&
        pLobby->m_aMembers.size() >= static_cast<size_t>(pLobby->m_nMemberLimit))
        nResponse = e_EnterFull;

    SLobbyMessage sReply;
    sReply.m_nType = e_MsgJoinReply;
    sReply.m_nLobby = p_Message.m_nLobby;
    sReply.m_nResponse = nResponse;
    if (nResponse != e_EnterSuccess)
    {
        PeerLog(p_pPeer, "Online: user %llu may not enter lobby %llu (%u)", static_cast<unsigned long long>(nUser),
                static_cast<unsigned long long>(p_Message.m_nLobby), nResponse);
        SendMessage(p_pPeer, sReply);
        return;
    }
    const bool bNew = pExisting == nullptr;
    // Spent only on entry: a player turned away because the lobby was full keeps the invitation.
    pLobby->m_Invitations.erase(nUser);
    if (bNew)
    {
        // Address and port come from the connection and the hello. They reach the other members
        // through the state, who use them to connect directly.
        SMember sMember;
        sMember.m_Info.m_nUser = nUser;
        sMember.m_Info.m_sName = p_pPeer->m_sName;
        sMember.m_Info.m_nAddress = p_pPeer->m_nAddress;
        sMember.m_Info.m_nPort = p_pPeer->m_nListenPort;
        sMember.m_pPeer = p_pPeer;
        pLobby->m_aMembers.push_back(sMember);
    }
    else
    {
        pExisting->m_pPeer = p_pPeer;
        pExisting->m_Info.m_nAddress = p_pPeer->m_nAddress;
        pExisting->m_Info.m_nPort = p_pPeer->m_nListenPort;
    }
    // The reply holds the state with the newcomer already in it, which OnJoinReply checks for; the
    // others get the state next, then the chat change.
    sReply.m_State = BuildState(*pLobby);
    SendMessage(p_pPeer, sReply);
    BroadcastState(*pLobby, p_pPeer);
    if (bNew)
    {
        PostChat(pLobby->m_nLobby, nUser, nUser, e_MemberEntered);
        BroadcastChat(*pLobby, nUser, nUser, e_MemberEntered, p_pPeer);
    }
    // The scores follow the reply on the same ordered channel, so the newcomer is already in the
    // lobby when they arrive; before that its e_MsgScore case would ignore them.
    SendOwnScores(p_pPeer);
}

void COnlineService::RemoveMember(SLobby& p_Lobby, UserId p_nUser, uint32_t p_nFlags)
{
    // The erase shifts the member list, so callers stop walking it after the call, as OnLeave and
    // OnPeerGone do. A user who is not listed changes nothing and is not announced.
    const size_t nBefore = p_Lobby.m_aMembers.size();
    p_Lobby.m_aMembers.erase(std::remove_if(p_Lobby.m_aMembers.begin(), p_Lobby.m_aMembers.end(),
                                            [p_nUser](const SMember& p_rMember) { return p_rMember.m_Info.m_nUser == p_nUser; }),
                             p_Lobby.m_aMembers.end());
    if (p_Lobby.m_aMembers.size() == nBefore)
        return;
    PostChat(p_Lobby.m_nLobby, p_nUser, p_nUser, p_nFlags);
    BroadcastState(p_Lobby, nullptr);
    BroadcastChat(p_Lobby, p_nUser, p_nUser, p_nFlags, nullptr);
}

// --- Lobbies: member side ---------------------------------------------------------

CallHandle COnlineService::JoinLobby(LobbyId p_nLobby, uint64_t p_nToken)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    SJoinRequest sJoin;
    sJoin.m_nCall = nCall;
    sJoin.m_nLobby = p_nLobby;
    sJoin.m_nToken = p_nToken;
    if (sJoin.m_nToken == 0)
    {
        auto it = m_InviteTokens.find(p_nLobby);
        if (it != m_InviteTokens.end())
            sJoin.m_nToken = it->second;
    }
    sJoin.m_nNonce = RandomNonZero64();
    sJoin.m_fStart = Now();
    // Asking for lobby 0 fails, and asking for one this user is in succeeds, both at once and
    // without an SLobbyEnter callback; the answer is the call result alone.
    if (p_nLobby == 0 || FindLobby(p_nLobby) != nullptr)
    {
        SLobbyEnter sEnter;
        sEnter.m_nLobby = p_nLobby;
        sEnter.m_nResponse = p_nLobby == 0 ? e_EnterDoesNotExist : e_EnterSuccess;
        CCallbackDispatcher::Get().PostCallResult(nCall, sEnter, false);
        return nCall;
    }
    // A lobby from the last list has a known owner and address, so the search is skipped.
    // Otherwise m_bFound stays false and UpdateRequests asks the network until OnDiscoveryReply
    // finds the owner. When no connection can be opened, m_bFound with a null peer makes
    // UpdateRequests end the join.
    if (const SListed* pListed = FindListed(p_nLobby))
    {
        sJoin.m_bFound = true;
        sJoin.m_nExpectedOwner = pListed->m_Reply.m_nOwner;
        sJoin.m_pPeer = FindPeerByUser(pListed->m_Reply.m_nOwner);
        if (sJoin.m_pPeer == nullptr)
        {
            sJoin.m_pPeer = ConnectTo(pListed->m_nAddress, pListed->m_Reply.m_nPort);
            if (sJoin.m_pPeer != nullptr)
                sJoin.m_pPeer->m_nExpectedUser = pListed->m_Reply.m_nOwner;
        }
    }
    m_aJoins.push_back(sJoin);
    // Goes out now only over a connection whose hello has come; for a fresh one OnHello sends it.
    SendJoinRequest(m_aJoins.back());
    return nCall;
}

CallHandle COnlineService::JoinLobbyAt(uint32_t p_nAddress, uint16_t p_nPort, LobbyId p_nLobby, uint64_t p_nToken)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    // Joins by address without a search, so no nonce is drawn and m_bFound is set from the start.
    // The expected owner stays unknown; the join reply must still name the player on that
    // connection as the owner.
    SJoinRequest sJoin;
    sJoin.m_nCall = nCall;
    sJoin.m_nLobby = p_nLobby;
    sJoin.m_nToken = p_nToken;
    sJoin.m_fStart = Now();
    sJoin.m_bFound = true;
    if (p_nLobby != 0 && FindLobby(p_nLobby) == nullptr)
    {
        // A connection already open to that player serves (a second one
        // would be refused as the same user twice).
        for (auto& rPeer : m_aPeers)
            if (rPeer->m_nUser != 0 && rPeer->m_nAddress == p_nAddress && rPeer->m_nListenPort == p_nPort)
                sJoin.m_pPeer = rPeer.get();
        if (sJoin.m_pPeer == nullptr)
            sJoin.m_pPeer = ConnectTo(p_nAddress, p_nPort);
    }
    // No connection was made or none was wanted: the lobby is joined already, the id is 0 or the
    // connection could not start. The result is posted here and no join is stored.
    if (sJoin.m_pPeer == nullptr)
    {
        SLobbyEnter sEnter;
        sEnter.m_nLobby = p_nLobby;
        sEnter.m_nResponse = p_nLobby != 0 && FindLobby(p_nLobby) != nullptr ? e_EnterSuccess : e_EnterError;
        CCallbackDispatcher::Get().PostCallResult(nCall, sEnter, false);
        return nCall;
    }
    m_aJoins.push_back(sJoin);
    SendJoinRequest(m_aJoins.back());
    return nCall;
}

void COnlineService::FinishJoin(size_t p_nIndex, uint32_t p_nResponse)
{
    // Copied, because the next line erases the original. The erase must also come before
    // IsAwaitingJoinReply, or this request would count as still waiting.
    const SJoinRequest sJoin = m_aJoins[p_nIndex];
    m_aJoins.erase(m_aJoins.begin() + static_cast<std::ptrdiff_t>(p_nIndex));
    if (sJoin.m_pPeer != nullptr && p_nResponse != e_EnterSuccess && !IsAwaitingJoinReply(sJoin.m_pPeer))
    {
        sJoin.m_pPeer->m_aJoinWait.clear();
        sJoin.m_pPeer->m_nJoinWaitBytes = 0;
    }
    // Outcomes differ by kind. A probe that succeeds changes nothing for the game; a probe without
    // an answer moves the lobby on through OwnerGone; a refused probe or a failed migration loses
    // the lobby and posts a disconnect of this user. An ordinary join posts a call result and a
    // callback.
    if (sJoin.m_bProbe && p_nResponse == e_EnterSuccess)
    {
        OnlineLog("Online: the owner of lobby %llu answered; the link is back", static_cast<unsigned long long>(sJoin.m_nLobby));
        return;
    }
    if (sJoin.m_bProbe && p_nResponse == e_EnterError)
    {
        // No answer: the owner is gone and the lobby moves on.
        if (SLobby* pLobby = FindLobby(sJoin.m_nLobby))
            OwnerGone(*pLobby, e_MemberDisconnected);
        return;
    }
    if (sJoin.m_bMigrate)
    {
        if (p_nResponse != e_EnterSuccess)
        {
            OnlineLog(sJoin.m_bProbe ? "Online: lobby %llu is lost: its owner no longer counts this user"
                                     : "Online: lobby %llu is lost after its owner left",
                      static_cast<unsigned long long>(sJoin.m_nLobby));
            m_aLobbies.erase(std::remove_if(m_aLobbies.begin(), m_aLobbies.end(),
                                            [&sJoin](const SLobby& p_rLobby) { return p_rLobby.m_nLobby == sJoin.m_nLobby; }),
                             m_aLobbies.end());
            PostChat(sJoin.m_nLobby, m_nUser, m_nUser, e_MemberDisconnected);
        }
        return;
    }
    SLobbyEnter sEnter;
    sEnter.m_nLobby = sJoin.m_nLobby;
    sEnter.m_nResponse = p_nResponse;
    if (sJoin.m_nCall != kNoCall)
        CCallbackDispatcher::Get().PostCallResult(sJoin.m_nCall, sEnter, false);
    CCallbackDispatcher::Get().PostCallback(sEnter);
}

void COnlineService::OnJoinReply(SPeer* p_pPeer, const SLobbyMessage& p_Message)
{
    for (size_t i = 0; i < m_aJoins.size(); ++i)
    {
        SJoinRequest& rJoin = m_aJoins[i];
        // A reply counts only for a request sent over this very connection and for this lobby; a
        // stray one matches nothing and is ignored.
        if (rJoin.m_pPeer != p_pPeer || rJoin.m_nLobby != p_Message.m_nLobby || !rJoin.m_bSent)
            continue;
        if (p_Message.m_nResponse != e_EnterSuccess)
        {
            FinishJoin(i, p_Message.m_nResponse);
            return;
        }
        const SLobbyState& rState = p_Message.m_State;
        bool bListed = false;
        for (const SMemberInfo& rMember : rState.m_aMembers)
            bListed = bListed || rMember.m_nUser == m_nUser;
        if (rState.m_nOwner != p_pPeer->m_nUser || !bListed)
        {
            // An owner that answers is there, whatever it answers.
            FinishJoin(i, rJoin.m_bProbe ? e_EnterNotAllowed : e_EnterError);
            return;
        }
        // A lobby coming back after a probe or an owner change is already stored; its old record
        // is replaced by the fresh state.
        m_aLobbies.erase(std::remove_if(m_aLobbies.begin(), m_aLobbies.end(),
                                        [&rState](const SLobby& p_rLobby) { return p_rLobby.m_nLobby == rState.m_nLobby; }),
                         m_aLobbies.end());
        SLobby sLobby;
        sLobby.m_nLobby = rState.m_nLobby;
        sLobby.m_nOwner = rState.m_nOwner;
        sLobby.m_nKind = rState.m_nKind;
        sLobby.m_nMemberLimit = rState.m_nMemberLimit;
        sLobby.m_aData = rState.m_aData;
        sLobby.m_pOwnerPeer = p_pPeer;
        for (const SMemberInfo& rInfo : rState.m_aMembers)
        {
            SMember sMember;
            sMember.m_Info = rInfo;
            if (rInfo.m_nUser == rState.m_nOwner)
            {
                // The owner does not enter its own address in the state, so it is taken from the
                // connection, and the port from its hello.
                sMember.m_Info.m_nAddress = p_pPeer->m_nAddress;
                sMember.m_Info.m_nPort = p_pPeer->m_nListenPort;
            }
            RememberName(rInfo.m_nUser, rInfo.m_sName, true);
            sLobby.m_aMembers.push_back(sMember);
        }
        m_aLobbies.push_back(sLobby);
        // The lobby must be stored before this, as IsVerifiedMember has to find it when the
        // waiting packets are handed on below. i and rJoin are stale afterwards.
        FinishJoin(i, e_EnterSuccess);
        SendOwnScores(p_pPeer);
        // What the owner sent before its answer (channels are not ordered
        // with each other) is taken now, as if it came after.
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> aWaiting;
        aWaiting.swap(p_pPeer->m_aJoinWait);
        p_pPeer->m_nJoinWaitBytes = 0;
        for (auto& rPacket : aWaiting)
            OnP2PPacket(p_pPeer, rPacket.first, std::move(rPacket.second));
        return;
    }
}

void COnlineService::OnLobbyState(SPeer* p_pPeer, const SLobbyMessage& p_Message)
{
    const SLobbyState& rState = p_Message.m_State;
    SLobby* pLobby = FindLobby(rState.m_nLobby);
    // Accepted from the linked owner alone, naming itself; a former owner or an ordinary member
    // cannot change the lobby this way.
    if (pLobby == nullptr || pLobby->m_bOwned || pLobby->m_pOwnerPeer != p_pPeer || rState.m_nOwner != p_pPeer->m_nUser)
        return;
    bool bListed = false;
    for (const SMemberInfo& rMember : rState.m_aMembers)
        bListed = bListed || rMember.m_nUser == m_nUser;
    if (!bListed)
    {
        // A state without this user means the owner no longer counts it. The id is copied first,
        // as the erase leaves pLobby pointing at something else.
        const LobbyId nLobby = pLobby->m_nLobby;
        m_aLobbies.erase(m_aLobbies.begin() + (pLobby - m_aLobbies.data()));
        PostChat(nLobby, m_nUser, p_pPeer->m_nUser, e_MemberKicked);
        return;
    }
    // Changes are found by comparing with the old state before it is overwritten: one update for
    // the lobby's data and one for each member whose data differs. New members have no old entry
    // and cause none.
    if (pLobby->m_aData != rState.m_aData)
        PostDataUpdate(pLobby->m_nLobby, pLobby->m_nLobby);
    std::vector<SMember> aMembers;
    for (const SMemberInfo& rInfo : rState.m_aMembers)
    {
        SMember sMember;
        sMember.m_Info = rInfo;
        if (rInfo.m_nUser == rState.m_nOwner)
        {
            sMember.m_Info.m_nAddress = p_pPeer->m_nAddress;
            sMember.m_Info.m_nPort = p_pPeer->m_nListenPort;
        }
        for (const SMember& rOld : pLobby->m_aMembers)
            if (rOld.m_Info.m_nUser == rInfo.m_nUser && rOld.m_Info.m_aData != rInfo.m_aData)
                PostDataUpdate(pLobby->m_nLobby, rInfo.m_nUser);
        RememberName(rInfo.m_nUser, rInfo.m_sName, true);
        aMembers.push_back(std::move(sMember));
    }
    pLobby->m_aMembers = std::move(aMembers);
    pLobby->m_aData = rState.m_aData;
    pLobby->m_nKind = rState.m_nKind;
    pLobby->m_nMemberLimit = rState.m_nMemberLimit;
}

void COnlineService::OnLeave(SPeer* p_pPeer, const SLobbyMessage& p_Message)
{
    SLobby* pLobby = FindLobby(p_Message.m_nLobby);
    if (pLobby == nullptr)
        return;
    // On the owner's side a leave message removes the sender, if it is the linked member. On a
    // member's side it counts only from the owner and with flag 1, which LeaveLobby sets when the
    // owner goes.
    if (pLobby->m_bOwned)
    {
        for (const SMember& rMember : pLobby->m_aMembers)
            if (rMember.m_pPeer == p_pPeer && rMember.m_Info.m_nUser == p_pPeer->m_nUser)
            {
                RemoveMember(*pLobby, p_pPeer->m_nUser, e_MemberLeft);
                return;
            }
        return;
    }
    if (pLobby->m_pOwnerPeer == p_pPeer && p_Message.m_nFlag == 1)
        OwnerGone(*pLobby, e_MemberLeft);
}

void COnlineService::OwnerGone(SLobby& p_Lobby, uint32_t p_nFlags)
{
    // Moves a lobby on after its owner left or stopped answering. The next owner is the first
    // member left in the list, so members holding the same list choose the same player without a
    // vote. With A, B and C in joining order and A gone, B calls TakeOwnership while C sends B a
    // join request with m_bMigrate set.
    const UserId nOld = p_Lobby.m_nOwner;
    p_Lobby.m_aMembers.erase(std::remove_if(p_Lobby.m_aMembers.begin(), p_Lobby.m_aMembers.end(),
                                            [nOld](const SMember& p_rMember) { return p_rMember.m_Info.m_nUser == nOld; }),
                             p_Lobby.m_aMembers.end());
    p_Lobby.m_pOwnerPeer = nullptr;
    PostChat(p_Lobby.m_nLobby, nOld, nOld, p_nFlags);
    if (p_Lobby.m_aMembers.empty())
        return;
    // The member who joined first holds the lobby from now on.
    const SMemberInfo sNext = p_Lobby.m_aMembers.front().m_Info;
    p_Lobby.m_nOwner = sNext.m_nUser;
    if (sNext.m_nUser == m_nUser)
    {
        TakeOwnership(p_Lobby);
        return;
    }
    SJoinRequest sJoin;
    sJoin.m_nLobby = p_Lobby.m_nLobby;
    sJoin.m_nNonce = RandomNonZero64();
    sJoin.m_fStart = Now();
    sJoin.m_bFound = true;
    sJoin.m_bMigrate = true;
    sJoin.m_nExpectedOwner = sNext.m_nUser;
    sJoin.m_pPeer = FindPeerByUser(sNext.m_nUser);
    if (sJoin.m_pPeer == nullptr)
    {
        sJoin.m_pPeer = ConnectTo(sNext.m_nAddress, sNext.m_nPort);
        if (sJoin.m_pPeer != nullptr)
            sJoin.m_pPeer->m_nExpectedUser = sNext.m_nUser;
    }
    // A failed connection is stored too: UpdateRequests sees the null peer and lets FinishJoin
    // report the lobby as lost.
    m_aJoins.push_back(sJoin);
    SendJoinRequest(m_aJoins.back());
}

uint32_t COnlineService::NoAnswerResponse(const SJoinRequest& p_Join) const
{
    // A probe that reached the owner's machine (it took the connection, or
    // said its hello) found the owner there, even when it then refused.
    const SPeer* pPeer = p_Join.m_pPeer;
    // The answer decides the lobby's fate in FinishJoin: e_EnterError for a probe means the owner
    // is gone and starts OwnerGone, while e_EnterNotAllowed drops the lobby for this user without
    // choosing a new owner. Joins that are no probe get e_EnterError.
    if (p_Join.m_bProbe && pPeer != nullptr && pPeer->m_bConnected &&
        (pPeer->m_nUser == 0 || pPeer->m_nUser == p_Join.m_nExpectedOwner))
        return e_EnterNotAllowed;
    return e_EnterError;
}

void COnlineService::ProbeOwner(SLobby& p_Lobby)
{
    // A dropped link is no proof that the owner is gone (loss alone can drop
    // it): the lobby moves to another member only when the owner does not
    // answer a connection of its own either.
    const UserId nOwner = p_Lobby.m_nOwner;
    // With the link cleared, states over the old connection are no longer accepted, and the loss
    // of the probe's own connection does not start another probe in OnPeerGone.
    p_Lobby.m_pOwnerPeer = nullptr;
    SJoinRequest sJoin;
    sJoin.m_nLobby = p_Lobby.m_nLobby;
    sJoin.m_nNonce = RandomNonZero64();
    sJoin.m_fStart = Now();
    sJoin.m_bFound = true;
    sJoin.m_bMigrate = true;
    sJoin.m_bProbe = true;
    sJoin.m_nExpectedOwner = nOwner;
    for (const SMember& rMember : p_Lobby.m_aMembers)
        if (rMember.m_Info.m_nUser == nOwner)
            sJoin.m_pPeer = ConnectTo(rMember.m_Info.m_nAddress, rMember.m_Info.m_nPort);
    if (sJoin.m_pPeer != nullptr)
        sJoin.m_pPeer->m_nExpectedUser = nOwner;
    OnlineLog("Online: the link to the owner of lobby %llu dropped; asking the owner directly",
              static_cast<unsigned long long>(p_Lobby.m_nLobby));
    // No request is sent here: the connection is fresh, and OnHello sends it once the owner has
    // introduced itself. Without a connection UpdateRequests ends the probe.
    m_aJoins.push_back(sJoin);
}

void COnlineService::TakeOwnership(SLobby& p_Lobby)
{
    // The members stay listed, so their returning requests pass OnJoinRequest without a token or a
    // free place, and are linked again there.
    p_Lobby.m_bOwned = true;
    p_Lobby.m_nOwner = m_nUser;
    p_Lobby.m_Invitations.clear(); // invitations are the old owner's to give
    for (SMember& rMember : p_Lobby.m_aMembers)
        rMember.m_pPeer = nullptr; // each member proves itself again on its own connection
    if (!EnsureResponder())
        OnlineLog("Online: lobby %llu can no longer be found by others", static_cast<unsigned long long>(p_Lobby.m_nLobby));
    OnlineLog("Online: this user now holds lobby %llu", static_cast<unsigned long long>(p_Lobby.m_nLobby));
}

void COnlineService::LeaveLobby(LobbyId p_nLobby)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    SLobby* pLobby = FindLobby(p_nLobby);
    if (pLobby == nullptr)
        return;
    SLobbyMessage sLeave;
    sLeave.m_nType = e_MsgLeave;
    sLeave.m_nLobby = p_nLobby;
    if (pLobby->m_bOwned)
    {
        // Flag 1 tells members that the owner is leaving, so they move the lobby on through
        // OwnerGone without waiting for a time-out.
        sLeave.m_nFlag = 1;
        for (SMember& rMember : pLobby->m_aMembers)
            if (rMember.m_pPeer != nullptr)
                SendMessage(rMember.m_pPeer, sLeave);
    }
    else if (pLobby->m_pOwnerPeer != nullptr)
        SendMessage(pLobby->m_pOwnerPeer, sLeave);
    m_aLobbies.erase(m_aLobbies.begin() + (pLobby - m_aLobbies.data()));
    // A rejoin or probe still running for this lobby would otherwise bring it back or choose a new
    // owner after the player left.
    m_aJoins.erase(std::remove_if(m_aJoins.begin(), m_aJoins.end(),
                                  [p_nLobby](const SJoinRequest& p_rJoin) { return p_rJoin.m_bMigrate && p_rJoin.m_nLobby == p_nLobby; }),
                   m_aJoins.end());
    ReleaseResponderWhenIdle();
    if (m_pHost != nullptr)
        enet_host_flush(m_pHost);
}

// --- Lobby list -------------------------------------------------------------------

void COnlineService::AddNumericalFilter(const char* p_szKey, int32_t p_nValue, int32_t p_nCompare)
{
    // Filters gather for the next RequestLobbyList, which takes them and starts with none again.
    // Invalid keys, unknown comparisons and filters beyond kLobbyFilterCapacity are dropped
    // without notice.
    if (p_szKey == nullptr || !IsValidLobbyKey(p_szKey) || p_nCompare < e_CompareLessOrEqual ||
        p_nCompare > e_CompareNotEqual || m_aNextFilters.size() >= static_cast<size_t>(kLobbyFilterCapacity))
        return;
    m_aNextFilters.push_back(SFilter{p_szKey, p_nValue, p_nCompare});
}

void COnlineService::AddResultCountFilter(int32_t p_nCount)
{
    m_nNextMaxResults = std::clamp<int32_t>(p_nCount, 1, kLobbyListCapacity);
}

CallHandle COnlineService::RequestLobbyList()
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    if (m_pList != nullptr)
    {
        // A new list replaces the one still gathering (whose late answers count for it).
        SLobbyMatchList sRecord;
        // The replaced request still gets a call result, so its caller is not left waiting. Its
        // nonce goes to the recent ones, of which the oldest gives way at kRecentListCount.
        CCallbackDispatcher::Get().PostCallResult(m_pList->m_nCall, sRecord, true);
        if (m_aRecentListNonces.size() >= kRecentListCount)
            m_aRecentListNonces.pop_front();
        m_aRecentListNonces.emplace_back(m_pList->m_nNonce, Now());
        m_pList.reset();
    }
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    auto pList = std::make_unique<SListRequest>();
    pList->m_nCall = nCall;
    pList->m_nNonce = RandomNonZero64();
    pList->m_fStart = Now();
    pList->m_aFilters.swap(m_aNextFilters);
    pList->m_nMaxResults = m_nNextMaxResults;
    m_nNextMaxResults = kLobbyListCapacity;
    if (!m_Searcher.IsOpen() && !m_Searcher.OpenSearcher(m_Settings))
    {
        OnlineLog("Online: the lobby search socket cannot be opened");
        SLobbyMatchList sRecord;
        CCallbackDispatcher::Get().PostCallResult(nCall, sRecord, true);
        return nCall;
    }
    m_pList = std::move(pList);
    return nCall;
}

void COnlineService::FinishList()
{
    std::vector<SListed> aResults;
    // Private or full lobbies are skipped, then the filters must all match; the first
    // m_nMaxResults matches are kept in the order their answers came.
    for (const SListed& rFound : m_pList->m_aFound)
    {
        const SDiscoveryReply& rReply = rFound.m_Reply;
        if (IsPrivateKind(rReply.m_nKind) || rReply.m_nMemberCount >= rReply.m_nMemberLimit)
            continue;
        bool bMatch = true;
        for (const SFilter& rFilter : m_pList->m_aFilters)
        {
            // A filter needs the key present with a whole number as its value: for a filter of 3
            // with e_CompareGreaterOrEqual, "5" passes, while a missing key, "five" or "5 players"
            // rejects the lobby.
            const std::string* pValue = FindEntry(rReply.m_aData, rFilter.m_sKey);
            long long nValue = 0;
            if (pValue == nullptr || !ParseWholeNumber(*pValue, nValue) || !Compare(nValue, rFilter.m_nValue, rFilter.m_nCompare))
            {
                bMatch = false;
                break;
            }
        }
        if (bMatch && aResults.size() < static_cast<size_t>(m_pList->m_nMaxResults))
            aResults.push_back(rFound);
    }
    // Replaced in one step at the end, so the previous list stays readable through GetLobbyByIndex
    // and FindListed while a new search runs.
    m_aListed = std::move(aResults);
    SLobbyMatchList sRecord;
    sRecord.m_nLobbiesMatching = static_cast<uint32_t>(m_aListed.size());
    CCallbackDispatcher::Get().PostCallResult(m_pList->m_nCall, sRecord, false);
    if (m_aRecentListNonces.size() >= kRecentListCount)
        m_aRecentListNonces.pop_front();
    m_aRecentListNonces.emplace_back(m_pList->m_nNonce, Now());
    m_pList.reset();
}

LobbyId COnlineService::GetLobbyByIndex(int32_t p_nIndex) const
{
    if (p_nIndex < 0 || static_cast<size_t>(p_nIndex) >= m_aListed.size())
        return 0;
    return m_aListed[static_cast<size_t>(p_nIndex)].m_Reply.m_nLobby;
}

// --- Discovery ---------------------------------------------------------------------

void COnlineService::ServiceDiscovery()
{
    uint8_t aBuffer[kDiscoveryDatagramMax];
    sockaddr_in sFrom{};
    // Both loops read a bounded number of datagrams, so a busy network cannot hold up the frame.
    // Datagrams that do not decode are skipped and still count towards the bound.
    for (int i = 0; i < kDatagramsPerPump && m_Responder.IsOpen(); ++i)
    {
        const int nSize = m_Responder.Receive(aBuffer, sizeof(aBuffer), sFrom);
        if (nSize < 0)
            break;
        SDiscoveryQuery sQuery;
        if (DecodeDiscoveryQuery(aBuffer, static_cast<size_t>(nSize), sQuery))
            AnswerQuery(sQuery, sFrom);
    }
    for (int i = 0; i < kDatagramsPerPump && m_Searcher.IsOpen(); ++i)
    {
        const int nSize = m_Searcher.Receive(aBuffer, sizeof(aBuffer), sFrom);
        if (nSize < 0)
            break;
        SDiscoveryReply sReply;
        if (DecodeDiscoveryReply(aBuffer, static_cast<size_t>(nSize), sReply))
            OnDiscoveryReply(sReply, ntohl(sFrom.sin_addr.s_addr));
    }
}

void COnlineService::AnswerQuery(const SDiscoveryQuery& p_Query, const sockaddr_in& p_From)
{
    for (const SLobby& rLobby : m_aLobbies)
    {
        if (!rLobby.m_bOwned)
            continue;
        // A query for no particular lobby (0) is answered for public lobbies with a free place. A
        // query naming a lobby is answered for that one even when it is private or full, because a
        // join needs its address; OnJoinRequest then decides on entry.
        const bool bListed = !IsPrivateKind(rLobby.m_nKind) && rLobby.m_aMembers.size() < static_cast<size_t>(rLobby.m_nMemberLimit);
        if ((p_Query.m_nWantedLobby == 0 && bListed) || p_Query.m_nWantedLobby == rLobby.m_nLobby)
            m_Responder.SendTo(p_From, EncodeDiscoveryReply(BuildReply(rLobby, p_Query.m_nNonce)));
    }
}

void COnlineService::OnDiscoveryReply(const SDiscoveryReply& p_Reply, uint32_t p_nAddress)
{
    if (p_nAddress == 0)
        return;
    // Only answers to a question this user is asking now, or asked for a list
    // that ended a moment ago: an owner busy with a long frame answers late,
    // and a search that asks again must not throw those answers away.
    bool bListAnswer = m_pList != nullptr && p_Reply.m_nNonce == m_pList->m_nNonce;
    // The nonce ties an answer to a question. An answer with a recent list's nonce counts only
    // while a new list is gathering, since there is nowhere to put it otherwise.
    for (const auto& rRecent : m_aRecentListNonces)
        bListAnswer = bListAnswer || (m_pList != nullptr && rRecent.first == p_Reply.m_nNonce);
    bool bAsked = bListAnswer;
    for (const SJoinRequest& rJoin : m_aJoins)
        bAsked = bAsked || (!rJoin.m_bFound && rJoin.m_nNonce == p_Reply.m_nNonce);
    if (!bAsked)
        return;
    RememberName(p_Reply.m_nOwner, p_Reply.m_sOwnerName, false);
    // The address is kept for SendP2PPacket, which falls back on it when no shared lobby gives
    // one.
    m_KnownAddresses[p_Reply.m_nOwner] = std::make_pair(p_nAddress, p_Reply.m_nPort);
    if (bListAnswer)
    {
        bool bSeen = false;
        // The same lobby can answer several query rounds; the newest answer replaces the older
        // one, so its count and data are current and the lobby appears once.
        for (SListed& rFound : m_pList->m_aFound)
            if (rFound.m_Reply.m_nLobby == p_Reply.m_nLobby)
            {
                rFound.m_Reply = p_Reply;
                rFound.m_nAddress = p_nAddress;
                bSeen = true;
            }
        // Room for four times the longest list, since FinishList still drops what does not match.
        if (!bSeen && m_pList->m_aFound.size() < static_cast<size_t>(kLobbyListCapacity) * 4)
            m_pList->m_aFound.push_back(SListed{p_Reply, p_nAddress});
    }
    for (SJoinRequest& rJoin : m_aJoins)
    {
        if (rJoin.m_bFound || rJoin.m_nNonce != p_Reply.m_nNonce || rJoin.m_nLobby != p_Reply.m_nLobby)
            continue;
        rJoin.m_bFound = true;
        rJoin.m_nExpectedOwner = p_Reply.m_nOwner;
        rJoin.m_pPeer = FindPeerByUser(p_Reply.m_nOwner);
        if (rJoin.m_pPeer == nullptr)
        {
            rJoin.m_pPeer = ConnectTo(p_nAddress, p_Reply.m_nPort);
            if (rJoin.m_pPeer != nullptr)
                rJoin.m_pPeer->m_nExpectedUser = p_Reply.m_nOwner;
        }
        SendJoinRequest(rJoin);
    }
}

void COnlineService::UpdateRequests()
{
    const double fNow = Now();
    while (!m_aRecentListNonces.empty() && fNow > m_aRecentListNonces.front().second + kLateAnswerSeconds)
        m_aRecentListNonces.pop_front();
    if (m_pList != nullptr)
    {
        // The gathering time counts from the first query, which goes out on
        // the pump after the request; the answers to the last query are
        // given a round's time and are read on a later pump than the one that
        // sent it, however long the frames are.
        SListRequest& rList = *m_pList;
        // Query rounds follow the first at 0.2 s, 0.4 s and so on until kDiscoveryRounds have gone
        // out, since a datagram may be lost. One pump sends one round at most, even after a long
        // frame.
        if (rList.m_nRounds < kDiscoveryRounds &&
            (rList.m_nRounds == 0 || fNow >= rList.m_fFirstSent + rList.m_nRounds * kQueryInterval))
        {
            SDiscoveryQuery sQuery;
            sQuery.m_nNonce = rList.m_nNonce;
            m_Searcher.SendToTargets(EncodeDiscoveryQuery(sQuery));
            if (rList.m_nRounds == 0)
                rList.m_fFirstSent = fNow;
            rList.m_fLastSent = fNow;
            ++rList.m_nRounds;
        }
        else if (rList.m_nRounds == kDiscoveryRounds && fNow >= rList.m_fFirstSent + m_Settings.m_fSearchSeconds &&
                 fNow >= rList.m_fLastSent + kQueryInterval)
        {
            FinishList();
        }
    }
    // Walked from the back: FinishJoin erases entry i and, through OwnerGone, may append new ones,
    // which leaves the lower indexes intact.
    for (size_t i = m_aJoins.size(); i-- > 0;)
    {
        SJoinRequest& rJoin = m_aJoins[i];
        if (!rJoin.m_bFound && rJoin.m_nRounds < kDiscoveryRounds && fNow >= rJoin.m_fStart + rJoin.m_nRounds * kQueryInterval)
        {
            if (m_Searcher.IsOpen() || m_Searcher.OpenSearcher(m_Settings))
            {
                SDiscoveryQuery sQuery;
                sQuery.m_nNonce = rJoin.m_nNonce;
                sQuery.m_nWantedLobby = rJoin.m_nLobby;
                m_Searcher.SendToTargets(EncodeDiscoveryQuery(sQuery));
            }
            ++rJoin.m_nRounds;
        }
        // The owner is known but there is no connection to it, either because none could be opened
        // or because ForgetPeer cleared it; waiting longer is of no use.
        const bool bLost = rJoin.m_bFound && rJoin.m_pPeer == nullptr;
        double fDeadline = rJoin.m_fStart + m_Settings.m_fJoinSeconds;
        // An owner that answered the search, busy with a long frame, may
        // take its connection late: the connection is given as long as the
        // owner may stay silent before it is dropped. A request that reached
        // a connection that is up comes through its resends: its answer is
        // awaited as long again.
        const double fSilence = PeerTimeoutMs(m_Settings) / 1000.0;
        if (rJoin.m_bFound && rJoin.m_pPeer != nullptr)
            fDeadline += fSilence;
        // For example, with m_fJoinSeconds at 3, a silence limit of 5 s and a start at 10 s, the
        // deadline is 13 s while searching, 18 s once a connection exists, and 20 s when the
        // request went out at 12 s.
        if (rJoin.m_bSent)
            fDeadline = std::max(fDeadline, rJoin.m_fSent + m_Settings.m_fJoinSeconds + fSilence);
        if (bLost || fNow >= fDeadline)
        {
            if (!bLost && rJoin.m_bSent && !rJoin.m_bMigrate && rJoin.m_pPeer != nullptr)
            {
                // The owner may take the request after this side gave up:
                // it must not keep a member that is not there.
                SLobbyMessage sLeave;
                sLeave.m_nType = e_MsgLeave;
                sLeave.m_nLobby = rJoin.m_nLobby;
                SendMessage(rJoin.m_pPeer, sLeave);
            }
            // A search that found no owner reports that the lobby does not exist; later failures
            // get their code from NoAnswerResponse. rJoin is invalid after this call.
            FinishJoin(i, rJoin.m_bFound ? NoAnswerResponse(rJoin) : e_EnterDoesNotExist);
        }
    }
}

// --- Lobby data and members ------------------------------------------------------------

bool COnlineService::SetLobbyData(LobbyId p_nLobby, const char* p_szKey, const char* p_szValue)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    SLobby* pLobby = FindLobby(p_nLobby);
    if (pLobby == nullptr || !pLobby->m_bOwned || p_szKey == nullptr || p_szValue == nullptr ||
        !IsValidLobbyKey(p_szKey) || !IsValidLobbyValue(p_szValue))
        return false;
    // The change is made on a copy, put in place to measure the discovery answer it leads to, and
    // taken back if that exceeds kDiscoveryDatagramMax: a lobby whose answer does not fit one
    // datagram could not be found.
    SDataEntries aData = pLobby->m_aData;
    if (!SetEntry(aData, p_szKey, p_szValue, kLobbyDataCapacity))
        return false;
    SDataEntries aOld;
    aOld.swap(pLobby->m_aData);
    pLobby->m_aData = aData;
    if (EncodeDiscoveryReply(BuildReply(*pLobby, 0)).size() > kDiscoveryDatagramMax)
    {
        pLobby->m_aData.swap(aOld);
        return false;
    }
    BroadcastState(*pLobby, nullptr);
    PostDataUpdate(p_nLobby, p_nLobby);
    return true;
}

// Reads a joined lobby first, then one from the last list. The returned text belongs to the stored
// data and is good until that changes; a missing lobby or key gives an empty text, so callers
// cannot tell it from an empty value.
const char* COnlineService::GetLobbyData(LobbyId p_nLobby, const char* p_szKey) const
{
    if (p_szKey == nullptr)
        return "";
    const SDataEntries* pData = nullptr;
    if (const SLobby* pLobby = FindLobby(p_nLobby))
        pData = &pLobby->m_aData;
    else if (const SListed* pListed = FindListed(p_nLobby))
        pData = &pListed->m_Reply.m_aData;
    const std::string* pValue = pData != nullptr ? FindEntry(*pData, p_szKey) : nullptr;
    return pValue != nullptr ? pValue->c_str() : "";
}

int32_t COnlineService::GetLobbyDataCount(LobbyId p_nLobby) const
{
    if (const SLobby* pLobby = FindLobby(p_nLobby))
        return static_cast<int32_t>(pLobby->m_aData.size());
    if (const SListed* pListed = FindListed(p_nLobby))
        return static_cast<int32_t>(pListed->m_Reply.m_aData.size());
    return 0;
}

bool COnlineService::GetLobbyDataByIndex(LobbyId p_nLobby, int32_t p_nIndex, char* p_szKey, int32_t p_nKeySize,
                                         char* p_szValue, int32_t p_nValueSize) const
{
    const SDataEntries* pData = nullptr;
    if (const SLobby* pLobby = FindLobby(p_nLobby))
        pData = &pLobby->m_aData;
    else if (const SListed* pListed = FindListed(p_nLobby))
        pData = &pListed->m_Reply.m_aData;
    if (pData == nullptr || p_nIndex < 0 || static_cast<size_t>(p_nIndex) >= pData->size())
        return false;
    CopyText((*pData)[static_cast<size_t>(p_nIndex)].first, p_szKey, p_nKeySize);
    CopyText((*pData)[static_cast<size_t>(p_nIndex)].second, p_szValue, p_nValueSize);
    return true;
}

void COnlineService::SetLobbyMemberData(LobbyId p_nLobby, const char* p_szKey, const char* p_szValue)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    SLobby* pLobby = FindLobby(p_nLobby);
    if (pLobby == nullptr || p_szKey == nullptr || p_szValue == nullptr || !IsValidLobbyKey(p_szKey) ||
        !IsValidLobbyValue(p_szValue))
        return;
    // The owner changes its own entry at once. A member only sends the change to the owner, so its
    // own copy is unchanged until the owner's next state arrives and OnLobbyState reports the
    // update.
    if (pLobby->m_bOwned)
    {
        for (SMember& rMember : pLobby->m_aMembers)
            if (rMember.m_Info.m_nUser == m_nUser && SetEntry(rMember.m_Info.m_aData, p_szKey, p_szValue, kMemberDataCapacity))
            {
                BroadcastState(*pLobby, nullptr);
                PostDataUpdate(p_nLobby, m_nUser);
            }
        return;
    }
    SLobbyMessage sMessage;
    sMessage.m_nType = e_MsgMemberData;
    sMessage.m_nLobby = p_nLobby;
    sMessage.m_sKey = p_szKey;
    sMessage.m_sValue = p_szValue;
    SendMessage(pLobby->m_pOwnerPeer, sMessage);
}

const char* COnlineService::GetLobbyMemberData(LobbyId p_nLobby, UserId p_nUser, const char* p_szKey) const
{
    const SLobby* pLobby = FindLobby(p_nLobby);
    if (pLobby == nullptr || p_szKey == nullptr)
        return "";
    for (const SMember& rMember : pLobby->m_aMembers)
        if (rMember.m_Info.m_nUser == p_nUser)
        {
            const std::string* pValue = FindEntry(rMember.m_Info.m_aData, p_szKey);
            return pValue != nullptr ? pValue->c_str() : "";
        }
    return "";
}

int32_t COnlineService::GetNumLobbyMembers(LobbyId p_nLobby) const
{
    if (const SLobby* pLobby = FindLobby(p_nLobby))
        return static_cast<int32_t>(pLobby->m_aMembers.size());
    if (const SListed* pListed = FindListed(p_nLobby))
        return pListed->m_Reply.m_nMemberCount;
    return 0;
}

UserId COnlineService::GetLobbyMemberByIndex(LobbyId p_nLobby, int32_t p_nIndex) const
{
    const SLobby* pLobby = FindLobby(p_nLobby);
    if (pLobby == nullptr || p_nIndex < 0 || static_cast<size_t>(p_nIndex) >= pLobby->m_aMembers.size())
        return 0;
    return pLobby->m_aMembers[static_cast<size_t>(p_nIndex)].m_Info.m_nUser;
}

UserId COnlineService::GetLobbyOwner(LobbyId p_nLobby) const
{
    if (const SLobby* pLobby = FindLobby(p_nLobby))
        return pLobby->m_nOwner;
    if (const SListed* pListed = FindListed(p_nLobby))
        return pListed->m_Reply.m_nOwner;
    return 0;
}

int32_t COnlineService::GetLobbyMemberLimit(LobbyId p_nLobby) const
{
    if (const SLobby* pLobby = FindLobby(p_nLobby))
        return pLobby->m_nMemberLimit;
    if (const SListed* pListed = FindListed(p_nLobby))
        return pListed->m_Reply.m_nMemberLimit;
    return 0;
}

bool COnlineService::SetLobbyMemberLimit(LobbyId p_nLobby, int32_t p_nLimit)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    SLobby* pLobby = FindLobby(p_nLobby);
    // The limit may not fall below the members already in: with 3 members, 2 is refused and 3
    // closes the lobby to newcomers.
    if (pLobby == nullptr || !pLobby->m_bOwned || p_nLimit < 1 || p_nLimit > kLobbyMemberCapacity ||
        static_cast<size_t>(p_nLimit) < pLobby->m_aMembers.size())
        return false;
    pLobby->m_nMemberLimit = p_nLimit;
    BroadcastState(*pLobby, nullptr);
    return true;
}

uint64_t COnlineService::GetLobbyInviteToken(LobbyId p_nLobby, UserId p_nUser)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    SLobby* pLobby = FindLobby(p_nLobby);
    if (pLobby == nullptr || !pLobby->m_bOwned || !IsPrivateKind(pLobby->m_nKind) || p_nUser == 0 || p_nUser == m_nUser)
        return 0;
    // The map makes a zero entry for a new player, which is then filled. Asking again before the
    // player enters returns the same token, so an invitation sent twice stays valid; OnJoinRequest
    // erases it on entry.
    uint64_t& rToken = pLobby->m_Invitations[p_nUser];
    if (rToken == 0)
        rToken = RandomNonZero64();
    return rToken;
}

bool COnlineService::InviteUserToLobby(LobbyId p_nLobby, UserId p_nUser)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    const SLobby* pLobby = FindLobby(p_nLobby);
    SPeer* pPeer = FindPeerByUser(p_nUser);
    // The player must be connected and have said hello; FindPeerByUser alone would also return a
    // connection that is merely meant for them.
    if (pLobby == nullptr || pPeer == nullptr || pPeer->m_nUser == 0)
        return false;
    SLobbyMessage sInvite;
    sInvite.m_nType = e_MsgInvite;
    sInvite.m_nLobby = p_nLobby;
    sInvite.m_nToken = GetLobbyInviteToken(p_nLobby, p_nUser);
    SendMessage(pPeer, sInvite);
    return true;
}

bool COnlineService::ActivateInviteDialog(LobbyId p_nLobby)
{
    OnlineLog("Online: no invite dialog for lobby %llu; invite a player by name", static_cast<unsigned long long>(p_nLobby));
    return false;
}

void COnlineService::HearInvitesFrom(UserId p_nUser)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    if (p_nUser != 0 && std::find(m_aInvitesHeard.begin(), m_aInvitesHeard.end(), p_nUser) == m_aInvitesHeard.end())
        m_aInvitesHeard.push_back(p_nUser);
}

// --- Peer-to-peer ---------------------------------------------------------------------

bool COnlineService::IsVerifiedMember(const SPeer* p_pPeer) const
{
    // A claimed id alone does not make a member. An owner is proven by the owner link, a member of
    // an owned lobby by the connection its join came in on, and one member to another by the
    // address and port the owner passed on.
    const UserId nUser = p_pPeer->m_nUser;
    if (nUser == 0)
        return false;
    for (const SLobby& rLobby : m_aLobbies)
    {
        if (!rLobby.m_bOwned && rLobby.m_pOwnerPeer == p_pPeer && rLobby.m_nOwner == nUser)
            return true;
        for (const SMember& rMember : rLobby.m_aMembers)
        {
            if (rMember.m_Info.m_nUser != nUser)
                continue;
            if (rLobby.m_bOwned && rMember.m_pPeer == p_pPeer)
                return true;
            // Between members, the address the owner saw is the proof.
            if (!rLobby.m_bOwned && rMember.m_Info.m_nAddress == p_pPeer->m_nAddress &&
                rMember.m_Info.m_nPort == p_pPeer->m_nListenPort && rMember.m_Info.m_nAddress != 0)
                return true;
        }
    }
    return false;
}

bool COnlineService::IsAwaitingJoinReply(const SPeer* p_pPeer) const
{
    for (const SJoinRequest& rJoin : m_aJoins)
        if (rJoin.m_pPeer == p_pPeer && rJoin.m_bSent)
            return true;
    return false;
}

bool COnlineService::SharesLobby(UserId p_nUser) const
{
    // This user and the id 0 do not count, even though this user is in its own lists. Only ids are
    // compared; whether a connection really belongs to the member is for IsVerifiedMember.
    if (p_nUser == 0 || p_nUser == m_nUser)
        return false;
    for (const SLobby& rLobby : m_aLobbies)
        for (const SMember& rMember : rLobby.m_aMembers)
            if (rMember.m_Info.m_nUser == p_nUser)
                return true;
    return false;
}

// Sorts an incoming packet: into the receive queue when the session is open, into the join wait
// list while the sender's join answer is due, into the session's held list while the game has not
// accepted, or away with a refusal when the sender is no member.
void COnlineService::OnP2PPacket(SPeer* p_pPeer, int32_t p_nChannel, std::vector<uint8_t>&& p_aData)
{
    const UserId nUser = p_pPeer->m_nUser;
    if (p_nChannel < 0 || p_nChannel >= kP2PChannelCount)
        return;
    // Looking up with find keeps a stranger's packet from creating a session entry.
    auto itSession = m_Sessions.find(nUser);
    const bool bAccepted = itSession != m_Sessions.end() && itSession->second.m_bAccepted;
    if (!bAccepted && !IsVerifiedMember(p_pPeer))
    {
        if (IsAwaitingJoinReply(p_pPeer))
        {
            // The owner we asked to join, whose answer is still on its way.
            if (p_pPeer->m_nJoinWaitBytes + p_aData.size() <= kJoinWaitBytesMax)
            {
                p_pPeer->m_nJoinWaitBytes += p_aData.size();
                p_pPeer->m_aJoinWait.emplace_back(p_nChannel, std::move(p_aData));
            }
            return;
        }
        // The refusal goes out once per connection, so a stream of packets does not draw a stream
        // of answers.
        if (!p_pPeer->m_bRefusalSent)
        {
            PeerLog(p_pPeer, "Online: a peer-to-peer session from user %llu is refused: not a member of our lobby",
                    static_cast<unsigned long long>(nUser));
            SLobbyMessage sRefused;
            sRefused.m_nType = e_MsgP2PRefused;
            sRefused.m_nError = e_P2PErrorRefused;
            SendMessage(p_pPeer, sRefused);
            p_pPeer->m_bRefusalSent = true;
        }
        return;
    }
    SSession& rSession = m_Sessions[nUser];
    if (!rSession.m_bAccepted && rSession.m_bSent)
        rSession.m_bAccepted = true; // this user sent to them first: the session is open
    if (rSession.m_bAccepted)
    {
        // m_nReceiveBytes covers the channels together; ReadP2PPacket and CloseP2PSessionWithUser
        // take their share off again, and a new path that removes packets has to do the same.
        if (m_nReceiveBytes + p_aData.size() > kReceiveQueueBytesMax)
        {
            PeerLog(p_pPeer, "Online: the peer-to-peer receive queue is full; a packet is dropped");
            return;
        }
        m_nReceiveBytes += p_aData.size();
        m_aReceive[p_nChannel].push_back(SPacket{nUser, std::move(p_aData)});
        return;
    }
    if (rSession.m_aHeld.size() >= static_cast<size_t>(kHeldPacketCapacity) ||
        rSession.m_nHeldBytes + p_aData.size() > kHeldBytesMax)
        return;
    rSession.m_nHeldBytes += p_aData.size();
    // m_aHeld and m_aHeldChannels run in parallel: entry i of one belongs to entry i of the other,
    // so they must grow and be cleared together.
    rSession.m_aHeld.push_back(SPacket{nUser, std::move(p_aData)});
    rSession.m_aHeldChannels.push_back(p_nChannel);
    // The game is asked once for a session, with the first held packet, and UpdateHeldSessions
    // counts m_fHoldSeconds from that moment.
    if (!rSession.m_bRequested)
    {
        rSession.m_bRequested = true;
        rSession.m_fHeldSince = Now();
        SP2PSessionRequest sRecord;
        sRecord.m_nRemote = nUser;
        CCallbackDispatcher::Get().PostCallback(sRecord);
    }
}

void COnlineService::UpdateHeldSessions()
{
    const double fNow = Now();
    for (auto& rEntry : m_Sessions)
    {
        SSession& rSession = rEntry.second;
        if (rSession.m_bAccepted || rSession.m_aHeld.empty() || fNow < rSession.m_fHeldSince + m_Settings.m_fHoldSeconds)
            continue;
        OnlineLog("Online: the peer-to-peer session of user %llu was never accepted; its packets are dropped",
                 static_cast<unsigned long long>(rEntry.first));
        // The entry itself stays and m_bRequested is reset, so a later packet from the same player
        // asks the game anew. Not erasing it also keeps the loop over m_Sessions valid.
        rSession.m_aHeld.clear();
        rSession.m_aHeldChannels.clear();
        rSession.m_nHeldBytes = 0;
        rSession.m_bRequested = false;
        if (SPeer* pPeer = FindPeerByUser(rEntry.first))
        {
            SLobbyMessage sRefused;
            sRefused.m_nType = e_MsgP2PRefused;
            sRefused.m_nError = e_P2PErrorTimeout;
            SendMessage(pPeer, sRefused);
        }
    }
}

void COnlineService::FailSession(UserId p_nUser, uint8_t p_nError)
{
    m_Sessions.erase(p_nUser);
    SP2PSessionConnectFail sRecord;
    sRecord.m_nRemote = p_nUser;
    sRecord.m_nError = p_nError;
    CCallbackDispatcher::Get().PostCallback(sRecord);
}

bool COnlineService::AcceptP2PSessionWithUser(UserId p_nUser)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    if (!SharesLobby(p_nUser))
    {
        OnlineLog("Online: no peer-to-peer session with user %llu: not a member of our lobby",
                 static_cast<unsigned long long>(p_nUser));
        return false;
    }
    // The entry is made when there is none yet, so a session can be accepted before its first
    // packet comes.
    ReleaseHeld(m_Sessions[p_nUser]);
    return true;
}

void COnlineService::ReleaseHeld(SSession& p_rSession)
{
    p_rSession.m_bAccepted = true;
    p_rSession.m_bRequested = false;
    // Packets keep their order of arrival within a channel, and their bytes move from the held
    // count to the receive count.
    for (size_t i = 0; i < p_rSession.m_aHeld.size(); ++i)
    {
        m_nReceiveBytes += p_rSession.m_aHeld[i].m_aData.size();
        m_aReceive[p_rSession.m_aHeldChannels[i]].push_back(std::move(p_rSession.m_aHeld[i]));
    }
    p_rSession.m_aHeld.clear();
    p_rSession.m_aHeldChannels.clear();
    p_rSession.m_nHeldBytes = 0;
}

bool COnlineService::CloseP2PSessionWithUser(UserId p_nUser)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    const bool bHad = m_Sessions.erase(p_nUser) != 0;
    // Unread packets of the player go too, from the queues of all channels, so nothing from a
    // closed session is read later. The return value tells whether a session existed, not whether
    // packets were removed.
    for (std::deque<SPacket>& rQueue : m_aReceive)
        for (auto it = rQueue.begin(); it != rQueue.end();)
        {
            if (it->m_nUser == p_nUser)
            {
                m_nReceiveBytes -= it->m_aData.size();
                it = rQueue.erase(it);
            }
            else
                ++it;
        }
    return bHad;
}

// Finds or opens a connection and sends over it. True means the packet was passed on or queued,
// not that it arrived. The size limit depends on the kind: kReliablePacketMax for the two reliable
// kinds, kUnreliablePacketMax for the others.
bool COnlineService::SendP2PPacket(UserId p_nUser, const void* p_pData, uint32_t p_nSize, int32_t p_nSendKind,
                                   int32_t p_nChannel)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    const bool bReliable = p_nSendKind == e_SendReliable || p_nSendKind == e_SendReliableBuffered;
    const uint32_t nMax = bReliable ? kReliablePacketMax : kUnreliablePacketMax;
    if (m_pHost == nullptr || p_nUser == 0 || p_nUser == m_nUser || p_pData == nullptr || p_nSize == 0 ||
        p_nSize > nMax || p_nChannel < 0 || p_nChannel >= kP2PChannelCount || p_nSendKind < e_SendUnreliable ||
        p_nSendKind > e_SendReliableBuffered)
        return false;
    SPeer* pPeer = FindPeerByUser(p_nUser);
    if (pPeer == nullptr)
    {
        // Without a connection the address comes from a shared lobby, or failing that from an
        // earlier discovery answer. If neither knows the player both values stay 0 and ConnectTo
        // returns null.
        uint32_t nAddress = 0;
        uint16_t nPort = 0;
        for (const SLobby& rLobby : m_aLobbies)
            for (const SMember& rMember : rLobby.m_aMembers)
                if (rMember.m_Info.m_nUser == p_nUser && rMember.m_Info.m_nAddress != 0)
                {
                    nAddress = rMember.m_Info.m_nAddress;
                    nPort = rMember.m_Info.m_nPort;
                }
        auto it = m_KnownAddresses.find(p_nUser);
        if (nAddress == 0 && it != m_KnownAddresses.end())
        {
            nAddress = it->second.first;
            nPort = it->second.second;
        }
        pPeer = ConnectTo(nAddress, nPort);
        if (pPeer == nullptr)
            return false;
        pPeer->m_nExpectedUser = p_nUser;
    }
    // SendRaw would drop the packet silently at this point, so the full queue is reported here.
    if (!pPeer->m_bConnected && pPeer->m_aPending.size() >= static_cast<size_t>(kPendingSendCapacity))
        return false;
    const uint8_t* pBytes = static_cast<const uint8_t*>(p_pData);
    // Unreliable packets are sent unsequenced, so ENet may deliver them out of order but does not
    // hold one back for another.
    SendRaw(pPeer, static_cast<uint8_t>(1 + p_nChannel), bReliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED,
            std::vector<uint8_t>(pBytes, pBytes + p_nSize));
    SSession& rSession = m_Sessions[p_nUser];
    // With this set, OnP2PPacket opens the session on a verified member's next packet without
    // asking the game.
    rSession.m_bSent = true;
    if (!rSession.m_bAccepted && SharesLobby(p_nUser) && !rSession.m_aHeld.empty())
        ReleaseHeld(rSession); // sending to a player who asked for a session accepts it
    enet_host_flush(m_pHost);
    return true;
}

size_t COnlineService::GetHeldBytes() const
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    size_t nBytes = m_nReceiveBytes;
    for (const auto& rPeer : m_aPeers)
        nBytes += rPeer->m_nEarlyBytes + rPeer->m_nJoinWaitBytes;
    for (const auto& rEntry : m_Sessions)
        nBytes += rEntry.second.m_nHeldBytes;
    return nBytes;
}

bool COnlineService::IsP2PPacketAvailable(uint32_t* p_pnSize, int32_t p_nChannel)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    if (p_nChannel < 0 || p_nChannel >= kP2PChannelCount || m_aReceive[p_nChannel].empty())
        return false;
    if (p_pnSize != nullptr)
        *p_pnSize = static_cast<uint32_t>(m_aReceive[p_nChannel].front().m_aData.size());
    return true;
}

// Takes the oldest packet off the channel. A buffer smaller than the packet gets the first
// p_nCapacity bytes and the rest is lost, with *p_pnSize giving the bytes copied: 100 bytes read
// into 60 give 60. A null buffer fails and leaves the packet queued.
bool COnlineService::ReadP2PPacket(void* p_pBuffer, uint32_t p_nCapacity, uint32_t* p_pnSize, UserId* p_pnRemote,
                                   int32_t p_nChannel)
{
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    if (p_nChannel < 0 || p_nChannel >= kP2PChannelCount || m_aReceive[p_nChannel].empty() || p_pBuffer == nullptr)
        return false;
    SPacket sPacket = std::move(m_aReceive[p_nChannel].front());
    m_aReceive[p_nChannel].pop_front();
    m_nReceiveBytes -= sPacket.m_aData.size();
    const uint32_t nCopy = std::min<uint32_t>(p_nCapacity, static_cast<uint32_t>(sPacket.m_aData.size()));
    std::memcpy(p_pBuffer, sPacket.m_aData.data(), nCopy);
    if (p_pnSize != nullptr)
        *p_pnSize = nCopy;
    if (p_pnRemote != nullptr)
        *p_pnRemote = sPacket.m_nUser;
    return true;
}

// --- Peers going away -----------------------------------------------------------------

void COnlineService::OnPeerGone(SPeer* p_pPeer)
{
    // ENet has freed the connection's slot: a connection opened from here on
    // (a probe, a new owner) may take it, and must not be unlinked with this one.
    if (p_pPeer->m_pPeer != nullptr)
        p_pPeer->m_pPeer->data = nullptr;
    p_pPeer->m_pPeer = nullptr;
    const UserId nUser = p_pPeer->m_nUser;
    // Finishing a join can append a new one through OwnerGone, so this loop runs from the back as
    // in UpdateRequests.
    for (size_t i = m_aJoins.size(); i-- > 0;)
        if (m_aJoins[i].m_pPeer == p_pPeer)
            FinishJoin(i, NoAnswerResponse(m_aJoins[i]));
    // A connection that never came up fails the sessions of the player it was meant for.
    const UserId nSessionUser = nUser != 0 ? nUser : p_pPeer->m_nExpectedUser;
    // A session survives when another connection of that player is known. A player who had said
    // hello gives a time-out error, and one who was only expected gives an unreachable error.
    if (nSessionUser != 0 && m_Sessions.count(nSessionUser) != 0 && FindOtherPeer(p_pPeer, nSessionUser) == nullptr)
        FailSession(nSessionUser, nUser != 0 ? e_P2PErrorTimeout : e_P2PErrorUnreachable);
    if (nUser != 0)
    {
        // The two sides part here: an owner removes the member at once, while a member who lost
        // the owner asks again through ProbeOwner before giving the owner up.
        for (size_t i = 0; i < m_aLobbies.size(); ++i)
        {
            SLobby& rLobby = m_aLobbies[i];
            if (rLobby.m_bOwned)
            {
                for (const SMember& rMember : rLobby.m_aMembers)
                    if (rMember.m_pPeer == p_pPeer)
                    {
                        RemoveMember(rLobby, nUser, e_MemberDisconnected);
                        break;
                    }
            }
            else if (rLobby.m_pOwnerPeer == p_pPeer)
                ProbeOwner(rLobby);
        }
    }
    ForgetPeer(p_pPeer);
}

// --- Scores between players -------------------------------------------------------------

void COnlineService::SendOwnScores(SPeer* p_pPeer)
{
    // Sends this user's stored scores, one message for each, when two players meet in a lobby: the
    // owner calls it after letting someone in, the member after being let in.
    for (const SScoreRecord& rScore : m_Stats.GetOwnScores())
    {
        SLobbyMessage sMessage;
        sMessage.m_nType = e_MsgScore;
        sMessage.m_sBoard = rScore.m_sBoard;
        sMessage.m_nUser = m_nUser;
        sMessage.m_sName = m_sPersonaName;
        sMessage.m_nScore = rScore.m_nScore;
        sMessage.m_aDetails = rScore.m_aDetails;
        SendMessage(p_pPeer, sMessage);
    }
}

void COnlineService::OnLocalScore(const SScoreRecord& p_Record)
{
    // Reached from the statistics' listener, whichever thread calls it, hence the lock. The score
    // goes to players who have said hello; a receiver keeps it only while it shares a lobby with
    // this user.
    std::lock_guard<std::recursive_mutex> sGuard(m_Lock);
    SLobbyMessage sMessage;
    sMessage.m_nType = e_MsgScore;
    sMessage.m_sBoard = p_Record.m_sBoard;
    sMessage.m_nUser = m_nUser;
    sMessage.m_sName = m_sPersonaName;
    sMessage.m_nScore = p_Record.m_nScore;
    sMessage.m_aDetails = p_Record.m_aDetails;
    for (auto& rPeer : m_aPeers)
        if (rPeer->m_nUser != 0)
            SendMessage(rPeer.get(), sMessage);
}
} // namespace Online
