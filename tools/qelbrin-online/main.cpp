// qelbrin-online: drives the online-service layer from the command line, one
// player per process. Every event is printed as one line on stdout (and in the
// --events file when given).
#include <arpa/inet.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <netinet/in.h>
#include <vector>

#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "network/online/online_settings.h"
#include "network/online/online_wire.h"
#include "platform/program_options.h"

using namespace Online;

namespace
{
// Null until --events opens a file. Emit checks it on each line, and main closes it after the
// service has stopped.
FILE* g_pEvents = nullptr;

// The attribute has the compiler check the arguments against the format: parameter 1 is the format
// and the values start at parameter 2.
void Emit(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));
void Emit(const char* p_szFormat, ...)
{
    // The line is formatted once and then written to both outputs, so they carry the same text.
    // vsnprintf cuts it at 2047 characters plus the terminator.
    char szLine[2048];
    va_list args;
    va_start(args, p_szFormat);
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat, args);
    va_end(args);
    std::printf("%s\n", szLine);
    // Flushed line by line, so a script reading through a pipe sees an event when it happens and
    // not when the buffer fills or the process ends.
    std::fflush(stdout);
    if (g_pEvents != nullptr)
    {
        std::fprintf(g_pEvents, "%s\n", szLine);
        std::fflush(g_pEvents);
    }
}

const char* const kUsage =
        "usage: qelbrin-online [options] COMMAND ...\n"
        "       qelbrin-online --help | --version\n"
        "options:\n"
        "  --user-dir DIR          data folder (identity, statistics, storage)\n"
        "  --user-id N             user id (also QELBRIN_USER_ID)\n"
        "  --name NAME             persona name (also QELBRIN_PERSONA)\n"
        "  --discovery A[:P[:N]]   where lobby queries go (also QELBRIN_ONLINE_DISCOVERY)\n"
        "  --events FILE           also write every event line to FILE\n"
        "  --timeout S             longest run in seconds (default 20)\n"
        "  --peer-timeout-ms N     silence after which a player is dropped\n"
        "  --search-seconds S      how long a lobby list gathers answers\n"
        "commands:\n"
        "  create [--private [--invite USER]...] [--max N] [--data KEY=VALUE]... [--accept] [--reply TEXT]\n"
        "         [--score BOARD SCORE [DETAIL...]] [--serve S]\n"
        "  list [--filter KEY(==|!=|<|<=|>|>=)NUMBER]...\n"
        "  join LOBBY [--token T] [--at ADDRESS:PORT] [--send TEXT] [--channel C] [--unreliable] [--accept] [--serve S]\n"
        "  send LOBBY TEXT         send to the owner of a public lobby without joining it\n"
        "  stats [--define NAME]... [--achievement NAME:STAT:THRESHOLD]... [--add NAME N]...\n"
        "        [--progress NAME CURRENT MAX]\n"
        "  leaderboard upload BOARD SCORE [DETAIL...] [--keep-best]\n"
        "  leaderboard read BOARD [--global FIRST LAST | --friends]\n"
        "  storage write NAME FILE | storage read NAME FILE | storage exists NAME\n";

// Splits KEY, operator and NUMBER, and returns false when there is no key, no operator or no clean
// number. The key is written before the number is checked, so the outputs count only when the
// result is true.
bool ParseFilter(const std::string& p_sText, std::string& p_sKey, int32_t& p_nValue, int32_t& p_nCompare)
{
    static const struct
    {
        const char* m_szOp;
        int32_t m_nCompare;
    } s_aOps[] = {{"==", e_CompareEqual}, {"!=", e_CompareNotEqual}, {"<=", e_CompareLessOrEqual},
                  {">=", e_CompareGreaterOrEqual}, {"<", e_CompareLess}, {">", e_CompareGreater}};
    // The table lists the two-character operators first, and the first match wins. "level>=5" is
    // found by ">=" and gives key "level" and value 5; were ">" tried earlier, the value would be
    // "=5" and the filter would be refused.
    for (const auto& rOp : s_aOps)
    {
        const size_t nPos = p_sText.find(rOp.m_szOp);
        if (nPos == std::string::npos || nPos == 0)
            continue;
        p_sKey = p_sText.substr(0, nPos);
        const std::string sValue = p_sText.substr(nPos + std::strlen(rOp.m_szOp));
        char* pEnd = nullptr;
        // strtol stops at the first character it cannot use, so the number is good only if it
        // stopped at the end: "5x" is refused. Empty text would pass that test and needs its own.
        const long nValue = std::strtol(sValue.c_str(), &pEnd, 10);
        if (sValue.empty() || *pEnd != '\0')
            return false;
        p_nValue = static_cast<int32_t>(nValue);
        p_nCompare = rOp.m_nCompare;
        return true;
    }
    return false;
}

// One word for a set of flags: the first match in this order wins, so "entered" hides the others.
// "left" is also the answer when none of the four tested flags is set.
const char* FlagsText(uint32_t p_nFlags)
{
    if (p_nFlags & e_MemberEntered)
        return "entered";
    if (p_nFlags & e_MemberDisconnected)
        return "disconnected";
    if (p_nFlags & e_MemberKicked)
        return "kicked";
    if (p_nFlags & e_MemberBanned)
        return "banned";
    return "left";
}

// Everything the command waits for arrives here.
class CListener
{
public:
    // Each callback is given this object's address, so a listener must stay where it was built.
    // The callbacks are declared after the plain fields and are therefore constructed last and
    // destroyed first, which keeps the state alive for as long as they are.
    explicit CListener(COnlineService* p_pService)
        : m_pService(p_pService), m_ChatUpdate(this, &CListener::OnChat), m_DataUpdate(this, &CListener::OnData),
          m_Request(this, &CListener::OnSessionRequest), m_Fail(this, &CListener::OnSessionFail),
          m_Enter(this, &CListener::OnEnter), m_Invite(this, &CListener::OnInvite)
    {
    }

    void OnChat(SLobbyChatUpdate* p_pRecord)
    {
        Emit("ChatUpdate %llu %llu %s", static_cast<unsigned long long>(p_pRecord->m_nLobby),
             static_cast<unsigned long long>(p_pRecord->m_nUserChanged), FlagsText(p_pRecord->m_nChangeFlags));
        if (p_pRecord->m_nChangeFlags & e_MemberEntered)
            ++m_nEntered;
        if (p_pRecord->m_nUserChanged == m_nOwner && (p_pRecord->m_nChangeFlags & (e_MemberLeft | e_MemberDisconnected)))
            m_bOwnerGone = true;
    }
    void OnData(SLobbyDataUpdate* p_pRecord)
    {
        Emit("DataUpdate %llu %llu", static_cast<unsigned long long>(p_pRecord->m_nLobby),
             static_cast<unsigned long long>(p_pRecord->m_nMember));
    }
    void OnSessionRequest(SP2PSessionRequest* p_pRecord)
    {
        Emit("P2PSessionRequest %llu", static_cast<unsigned long long>(p_pRecord->m_nRemote));
        // Without --accept the request is only printed and the session stays unanswered by this
        // process.
        if (m_bAccept)
        {
            const bool bAccepted = m_pService->AcceptP2PSessionWithUser(p_pRecord->m_nRemote);
            Emit("%s %llu", bAccepted ? "Accepted" : "AcceptRefused", static_cast<unsigned long long>(p_pRecord->m_nRemote));
        }
    }
    void OnSessionFail(SP2PSessionConnectFail* p_pRecord)
    {
        Emit("P2PSessionConnectFail %llu %u", static_cast<unsigned long long>(p_pRecord->m_nRemote),
             static_cast<unsigned>(p_pRecord->m_nError));
        // RunSend watches this flag: a failed session ends its wait before the deadline.
        m_bSessionFailed = true;
    }
    void OnEnter(SLobbyEnter* p_pRecord)
    {
        Emit("LobbyEnter %llu %u", static_cast<unsigned long long>(p_pRecord->m_nLobby), p_pRecord->m_nResponse);
        m_bEntered = true;
        m_nEnterResponse = p_pRecord->m_nResponse;
    }
    void OnInvite(SGameLobbyJoinRequested* p_pRecord)
    {
        Emit("Invite %llu %llu", static_cast<unsigned long long>(p_pRecord->m_nLobby),
             static_cast<unsigned long long>(p_pRecord->m_nFriend));
    }
    // Packets waiting on every channel.
    void DrainPackets()
    {
        // Empties the channels one after the other. The commands call it from their pump
        // predicate, so it runs once per round, right after RunFrame.
        for (int32_t nChannel = 0; nChannel < kP2PChannelCount; ++nChannel)
        {
            uint32_t nSize = 0;
            while (m_pService->IsP2PPacketAvailable(&nSize, nChannel))
            {
                // One byte more than the packet and filled with zeros, so the text ends in a
                // terminator for %s even though the sender sent none. A 5-byte packet gets a
                // 6-byte buffer.
                std::vector<char> aBuffer(nSize + 1, '\0');
                UserId nFrom = 0;
                // nSize goes in as the room available and comes back as the size read. A failed
                // read gives up on this channel for the round and goes on to the next, so the loop
                // cannot spin on one packet.
                if (!m_pService->ReadP2PPacket(aBuffer.data(), nSize, &nSize, &nFrom, nChannel))
                    break;
                Emit("P2P %llu %d %s", static_cast<unsigned long long>(nFrom), nChannel, aBuffer.data());
                ++m_nPackets;
                // The answer goes back on the channel the packet came from. Only the create
                // command sets a reply text; a joiner merely prints what it gets, so the two do
                // not answer each other without end.
                if (!m_sReply.empty())
                    m_pService->SendP2PPacket(nFrom, m_sReply.data(), static_cast<uint32_t>(m_sReply.size()),
                                              e_SendReliable, nChannel);
            }
        }
    }

    COnlineService* m_pService;
    bool m_bAccept = false;
    // Empty means that packets are printed but not answered.
    std::string m_sReply;
    UserId m_nOwner = 0;
    int m_nEntered = 0;
    int m_nPackets = 0;
    bool m_bOwnerGone = false;
    bool m_bSessionFailed = false;
    bool m_bEntered = false;
    uint32_t m_nEnterResponse = 0;

private:
    CCallback<SLobbyChatUpdate, CListener> m_ChatUpdate;
    CCallback<SLobbyDataUpdate, CListener> m_DataUpdate;
    CCallback<SP2PSessionRequest, CListener> m_Request;
    CCallback<SP2PSessionConnectFail, CListener> m_Fail;
    CCallback<SLobbyEnter, CListener> m_Enter;
    CCallback<SGameLobbyJoinRequested, CListener> m_Invite;
};

// Waits for call results.
struct SWaiter
{
    // One flag serves all six handlers, so a waiter is good for one request. Reusing it for a
    // second would find the flag already true and end that wait at once.
    bool m_bDone = false;
    bool m_bIOFailure = false;
    SLobbyCreated m_Created;
    SLobbyEnter m_Enter;
    SLobbyMatchList m_List;
    SLeaderboardFindResult m_Find;
    SLeaderboardScoreUploaded m_Uploaded;
    SLeaderboardScoresDownloaded m_Downloaded;
    // Each handler copies the record before Done raises the flag, so code that sees m_bDone can
    // read the copy after the callback has returned.
    void OnCreated(SLobbyCreated* p, bool b) { m_Created = *p; Done(b); }
    void OnEnter(SLobbyEnter* p, bool b) { m_Enter = *p; Done(b); }
    void OnList(SLobbyMatchList* p, bool b) { m_List = *p; Done(b); }
    void OnFind(SLeaderboardFindResult* p, bool b) { m_Find = *p; Done(b); }
    void OnUploaded(SLeaderboardScoreUploaded* p, bool b) { m_Uploaded = *p; Done(b); }
    void OnDownloaded(SLeaderboardScoresDownloaded* p, bool b) { m_Downloaded = *p; Done(b); }
    void Done(bool p_bIOFailure)
    {
        m_bDone = true;
        m_bIOFailure = p_bIOFailure;
    }
};

// What main gathers for a command. m_aArgs[0] is the command's name, which is why the commands
// start reading their own arguments at index 1.
struct SOptions
{
    SOnlineSettings m_Settings;
    double m_fTimeout = 20.0;
    std::vector<std::string> m_aArgs; // the command and its arguments
};

using Clock = std::chrono::steady_clock;

// Pumps the service until something has happened. The deadline is fixed when the runner is built
// and shared by all of its waits: with 20 seconds, a first request that takes 5 leaves 15 for
// everything after it.
class CRunner
{
public:
    CRunner(COnlineService* p_pService, double p_fTimeout)
        : m_pService(p_pService), m_Deadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(p_fTimeout)))
    {
    }
    // Pumps until the predicate holds or the time is up; false on time-out.
    template <class F> bool PumpUntil(F p_fnDone, double p_fSeconds = 1e9)
    {
        // The nearer of the two limits counts: a 60-second wait under a 20-second timeout ends at
        // 20. The default of 1e9 seconds stands for "no limit of its own" and, at 1e18
        // nanoseconds, still fits a 64-bit clock count.
        const Clock::time_point sEnd = std::min(
            m_Deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(p_fSeconds)));
        while (true)
        {
            // Pump first, then test, then look at the clock: the predicate is tried at least once
            // even when no time is left, and an answer that arrives in the last round still
            // counts.
            m_pService->RunFrame();
            if (p_fnDone())
                return true;
            if (Clock::now() >= sEnd)
                return false;
            // The pause keeps the wait from using a whole processor core; it allows at most about
            // 200 rounds a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    COnlineService* m_pService;
    Clock::time_point m_Deadline;
};

// Gives an empty string for an index past the end, so callers can test for a missing argument with
// empty() or let the number parsers refuse it.
std::string Arg(const std::vector<std::string>& p_aArgs, size_t p_nIndex)
{
    return p_nIndex < p_aArgs.size() ? p_aArgs[p_nIndex] : std::string();
}

// Decimal digits to the very end of the text: "12x" is refused because parsing stops at the x. The
// output is written even then, so it means something only when the result is true.
bool ParseU64(const std::string& p_sText, uint64_t& p_nOut)
{
    if (p_sText.empty())
        return false;
    char* pEnd = nullptr;
    p_nOut = std::strtoull(p_sText.c_str(), &pEnd, 10);
    return *pEnd == '\0';
}

// Same rule as ParseU64 for signed numbers, so "-5" is a number while "--accept" is not. The
// detail loop of RunCreate depends on that difference to find its end.
bool ParseI32(const std::string& p_sText, int32_t& p_nOut)
{
    if (p_sText.empty())
        return false;
    char* pEnd = nullptr;
    const long nValue = std::strtol(p_sText.c_str(), &pEnd, 10);
    p_nOut = static_cast<int32_t>(nValue);
    return *pEnd == '\0';
}

// Goes to stderr and not through Emit, so scripts reading the events do not see it. The returned 2
// is the exit code for bad usage or a missing answer; the commands use 1 when the service itself
// says no.
int Fail(const char* p_szText)
{
    std::fprintf(stderr, "qelbrin-online: %s\n", p_szText);
    return 2;
}

// "A.B.C.D:PORT" to an address in host order and a port; 0.0.0.0 and port 0 refused.
bool ParseAddressAndPort(const std::string& p_sText, uint32_t& p_nAddress, uint16_t& p_nPort)
{
    // The last colon splits address from port, and inet_pton takes nothing but a full dotted
    // address, so host names are refused. Both outputs are written only on success.
    const size_t nColon = p_sText.rfind(':');
    if (nColon == std::string::npos)
        return false;
    in_addr sAddress{};
    if (::inet_pton(AF_INET, p_sText.substr(0, nColon).c_str(), &sAddress) != 1 || sAddress.s_addr == 0)
        return false;
    const std::string sPort = p_sText.substr(nColon + 1);
    // At most five digits and nothing else, which means stoul can neither throw nor overflow.
    // 99999 gets through here and is stopped by the range test below.
    if (sPort.empty() || sPort.size() > 5 || sPort.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long nPort = std::stoul(sPort);
    if (nPort == 0 || nPort > 65535)
        return false;
    p_nAddress = ntohl(sAddress.s_addr);
    p_nPort = static_cast<uint16_t>(nPort);
    return true;
}

// Opens a lobby and serves it: optional score upload, creation, lobby data, invite tokens, the
// Ready line, then packets until the time is up. Exit code 1 means the service refused the lobby.
int RunCreate(COnlineService* p_pService, const SOptions& p_Options)
{
    const std::vector<std::string>& a = p_Options.m_aArgs;
    int32_t nKind = e_LobbyPublic, nMax = 2;
    // Without --serve the lobby stays open for the rest of the timeout.
    double fServe = p_Options.m_fTimeout;
    std::vector<std::pair<std::string, std::string>> aData;
    // Built before the options are read because --accept and --reply are stored in it, and before
    // the first request so that events are heard from the start.
    CListener sListener(p_pService);
    std::string sBoard;
    int32_t nScore = 0;
    std::vector<int32_t> aDetails;
    std::vector<UserId> aInvited;
    // Each branch checks its value inside the condition. An option whose value is missing or
    // malformed therefore matches no branch and ends as an unknown argument.
    for (size_t i = 1; i < a.size(); ++i)
    {
        UserId nInvited = 0;
        if (a[i] == "--private")
            nKind = e_LobbyPrivate;
        else if (a[i] == "--invite" && i + 1 < a.size() && ParseUserId(a[i + 1].c_str(), nInvited))
        {
            aInvited.push_back(nInvited);
            ++i;
        }
        else if (a[i] == "--max" && i + 1 < a.size() && ParseI32(a[i + 1], nMax))
            ++i;
        else if (a[i] == "--data" && i + 1 < a.size() && a[i + 1].find('=') != std::string::npos)
        {
            // The first equals sign splits the pair, so a value may contain more of them:
            // "mode=a=b" gives key "mode" and value "a=b".
            const size_t nEq = a[i + 1].find('=');
            aData.emplace_back(a[i + 1].substr(0, nEq), a[i + 1].substr(nEq + 1));
            ++i;
        }
        else if (a[i] == "--accept")
            sListener.m_bAccept = true;
        else if (a[i] == "--reply" && i + 1 < a.size())
            sListener.m_sReply = a[++i];
        else if (a[i] == "--serve" && i + 1 < a.size())
            fServe = std::atof(a[++i].c_str());
        else if (a[i] == "--score" && i + 2 < a.size() && ParseI32(a[i + 2], nScore))
        {
            // The score was already parsed in the condition. After the jump i stands on it, and
            // the loop takes numbers as details until something else comes: "--score fast 900 3 7
            // --accept" gives score 900 and details 3 and 7.
            sBoard = a[i + 1];
            i += 2;
            int32_t nDetail = 0;
            while (i + 1 < a.size() && ParseI32(a[i + 1], nDetail))
            {
                aDetails.push_back(nDetail);
                ++i;
            }
        }
        else
            return Fail(("create: unknown argument " + a[i]).c_str());
    }
    CRunner sRunner(p_pService, p_Options.m_fTimeout);
    if (!sBoard.empty())
    {
        SWaiter sWaiter;
        CCallResult<SLeaderboardFindResult, SWaiter> sFind;
        // The upload needs the board handle from this answer, so the two requests run one after
        // the other. The outcome is only printed, and the lobby is created whether or not the
        // score was taken.
        sFind.Set(p_pService->GetStats()->FindLeaderboard(sBoard.c_str()), &sWaiter, &SWaiter::OnFind);
        sRunner.PumpUntil([&] { return sWaiter.m_bDone; });
        // A fresh waiter, since the one above is already done and would end the next wait
        // immediately.
        SWaiter sUpload;
        CCallResult<SLeaderboardScoreUploaded, SWaiter> sUploaded;
        sUploaded.Set(p_pService->GetStats()->UploadScore(sWaiter.m_Find.m_nBoard, e_UploadForceUpdate, nScore,
                                                          aDetails.data(), static_cast<int>(aDetails.size())),
                      &sUpload, &SWaiter::OnUploaded);
        sRunner.PumpUntil([&] { return sUpload.m_bDone; });
        Emit("ScoreUploaded %s %d %u", sBoard.c_str(), nScore, static_cast<unsigned>(sUpload.m_Uploaded.m_bSuccess));
    }
    SWaiter sWaiter;
    // Declared after the waiter and so destroyed before it; the call result must not outlive the
    // object it reports to. The other commands keep the same order.
    CCallResult<SLobbyCreated, SWaiter> sCreated;
    sCreated.Set(p_pService->CreateLobby(nKind, nMax), &sWaiter, &SWaiter::OnCreated);
    if (!sRunner.PumpUntil([&] { return sWaiter.m_bDone; }))
        return Fail("create: no answer");
    // Printed for a refusal too, so the reader of the events learns the result code before the
    // process exits with 1.
    Emit("LobbyCreated %llu %u", static_cast<unsigned long long>(sWaiter.m_Created.m_nLobby), sWaiter.m_Created.m_nResult);
    if (sWaiter.m_Created.m_nResult != e_ResultOk)
        return 1;
    const LobbyId nLobby = sWaiter.m_Created.m_nLobby;
    // Lobby data needs the id of the finished lobby. A refused entry is reported by its key and
    // the remaining ones are still set.
    for (const auto& rEntry : aData)
        if (!p_pService->SetLobbyData(nLobby, rEntry.first.c_str(), rEntry.second.c_str()))
            Emit("DataRefused %s", rEntry.first.c_str());
    // Each invited player's own token, for it to bring to its join.
    for (UserId nInvited : aInvited)
        Emit("Token %llu %llu", static_cast<unsigned long long>(nInvited),
             static_cast<unsigned long long>(p_pService->GetLobbyInviteToken(nLobby, nInvited)));
    // Comes after the data and the tokens, so a script that waits for this line has already been
    // given every token and any refused key.
    Emit("Ready %u member port %u", static_cast<unsigned>(p_pService->GetDiscoveryPort()),
         static_cast<unsigned>(p_pService->GetMemberPort()));
    // The predicate is there for its side effect: it drains packets and answers false each time,
    // so only the clock ends this wait.
    sRunner.PumpUntil(
        [&] {
            sListener.DrainPackets();
            return false;
        },
        fServe);
    p_pService->LeaveLobby(nLobby);
    return 0;
}

int RunList(COnlineService* p_pService, const SOptions& p_Options)
{
    const std::vector<std::string>& a = p_Options.m_aArgs;
    // The filters are handed to the service as they are read, so all of them must be in place
    // before RequestLobbyList is called below.
    for (size_t i = 1; i < a.size(); ++i)
    {
        std::string sKey;
        int32_t nValue = 0, nCompare = 0;
        if (a[i] == "--filter" && i + 1 < a.size() && ParseFilter(a[i + 1], sKey, nValue, nCompare))
        {
            p_pService->AddNumericalFilter(sKey.c_str(), nValue, nCompare);
            ++i;
        }
        else
            return Fail(("list: unknown argument " + a[i]).c_str());
    }
    CRunner sRunner(p_pService, p_Options.m_fTimeout);
    SWaiter sWaiter;
    CCallResult<SLobbyMatchList, SWaiter> sList;
    sList.Set(p_pService->RequestLobbyList(), &sWaiter, &SWaiter::OnList);
    if (!sRunner.PumpUntil([&] { return sWaiter.m_bDone; }))
        return Fail("list: no answer");
    // The matches are fetched by index from the service, which holds the list; the answer itself
    // carries only their number.
    for (uint32_t i = 0; i < sWaiter.m_List.m_nLobbiesMatching; ++i)
    {
        const LobbyId nLobby = p_pService->GetLobbyByIndex(static_cast<int32_t>(i));
        std::string sLine = "Lobby " + std::to_string(nLobby) + " owner=" +
                            p_pService->GetPersonaName(p_pService->GetLobbyOwner(nLobby)) + " members=" +
                            std::to_string(p_pService->GetNumLobbyMembers(nLobby)) + "/" +
                            std::to_string(p_pService->GetLobbyMemberLimit(nLobby));
        for (int32_t j = 0; j < p_pService->GetLobbyDataCount(nLobby); ++j)
        {
            // Each buffer has one byte beyond the longest key or value, for the terminator.
            char szKey[kLobbyKeyMax + 1], szValue[kLobbyValueMax + 1];
            if (p_pService->GetLobbyDataByIndex(nLobby, j, szKey, sizeof(szKey), szValue, sizeof(szValue)))
                sLine += std::string(" ") + szKey + "=" + szValue;
        }
        // Passed as an argument and not as the format, because lobby data may contain percent
        // signs.
        Emit("%s", sLine.c_str());
    }
    // Closes the list even when it is empty, so a reader can tell "no lobbies" from "still
    // searching".
    Emit("ListDone %u", sWaiter.m_List.m_nLobbiesMatching);
    return 0;
}

// Enters a lobby, prints its members and data, sends at most one text to the owner, serves packets
// for a while and leaves. A refused entry prints its response code and exits with 1.
int RunJoin(COnlineService* p_pService, const SOptions& p_Options)
{
    const std::vector<std::string>& a = p_Options.m_aArgs;
    uint64_t nLobby = 0, nToken = 0;
    if (!ParseU64(Arg(a, 1), nLobby))
        return Fail("join: a lobby id is needed");
    std::string sSend;
    uint32_t nAtAddress = 0;
    uint16_t nAtPort = 0;
    int32_t nChannel = 0, nKind = e_SendReliable;
    // Zero means a single round of pumping after the join. --serve is what keeps the player in the
    // lobby to wait for packets.
    double fServe = 0.0;
    CListener sListener(p_pService);
    for (size_t i = 2; i < a.size(); ++i)
    {
        if (a[i] == "--token" && i + 1 < a.size() && ParseU64(a[i + 1], nToken))
            ++i;
        else if (a[i] == "--at" && i + 1 < a.size())
        {
            // This option has its own message, as the form of its value is harder to guess than a
            // plain number. A refused value leaves address and port at 0.
            if (!ParseAddressAndPort(a[++i], nAtAddress, nAtPort))
                return Fail("join: --at ADDRESS:PORT (a dotted IPv4 address and a port from 1 to 65535)");
        }
        else if (a[i] == "--send" && i + 1 < a.size())
            sSend = a[++i];
        else if (a[i] == "--channel" && i + 1 < a.size() && ParseI32(a[i + 1], nChannel))
            ++i;
        else if (a[i] == "--unreliable")
            nKind = e_SendUnreliableNoDelay;
        else if (a[i] == "--accept")
            sListener.m_bAccept = true;
        else if (a[i] == "--serve" && i + 1 < a.size())
            fServe = std::atof(a[++i].c_str());
        else
            return Fail(("join: unknown argument " + a[i]).c_str());
    }
    CRunner sRunner(p_pService, p_Options.m_fTimeout);
    SWaiter sWaiter;
    CCallResult<SLobbyEnter, SWaiter> sEnter;
    // Address 0 stands for "no --at given"; the parser never accepts it as a value. The token
    // stays 0 when none was given.
    sEnter.Set(nAtAddress != 0 ? p_pService->JoinLobbyAt(nAtAddress, nAtPort, nLobby, nToken)
                               : p_pService->JoinLobby(nLobby, nToken),
               &sWaiter, &SWaiter::OnEnter);
    if (!sRunner.PumpUntil([&] { return sWaiter.m_bDone; }))
        return Fail("join: no answer");
    Emit("JoinResult %llu %u", static_cast<unsigned long long>(nLobby), sWaiter.m_Enter.m_nResponse);
    if (sWaiter.m_Enter.m_nResponse != e_EnterSuccess)
        return 1;
    // The owner is asked for only after the entry succeeded; the id is the target of --send and is
    // also given to the listener.
    const UserId nOwner = p_pService->GetLobbyOwner(nLobby);
    sListener.m_nOwner = nOwner;
    for (int32_t i = 0; i < p_pService->GetNumLobbyMembers(nLobby); ++i)
    {
        const UserId nMember = p_pService->GetLobbyMemberByIndex(nLobby, i);
        Emit("Member %llu %s", static_cast<unsigned long long>(nMember), p_pService->GetPersonaName(nMember));
    }
    for (int32_t j = 0; j < p_pService->GetLobbyDataCount(nLobby); ++j)
    {
        char szKey[kLobbyKeyMax + 1], szValue[kLobbyValueMax + 1];
        if (p_pService->GetLobbyDataByIndex(nLobby, j, szKey, sizeof(szKey), szValue, sizeof(szValue)))
            Emit("Data %s=%s", szKey, szValue);
    }
    if (!sSend.empty())
    {
        const bool bSent = p_pService->SendP2PPacket(nOwner, sSend.data(), static_cast<uint32_t>(sSend.size()), nKind, nChannel);
        // "Sent" reports what the send call returned and not that the owner has received the text;
        // the pump below gives the service time to work.
        Emit("%s %llu", bSent ? "Sent" : "SendFailed", static_cast<unsigned long long>(nOwner));
    }
    sRunner.PumpUntil(
        [&] {
            sListener.DrainPackets();
            return false;
        },
        fServe);
    p_pService->LeaveLobby(nLobby);
    return 0;
}

int RunSend(COnlineService* p_pService, const SOptions& p_Options)
{
    const std::vector<std::string>& a = p_Options.m_aArgs;
    uint64_t nLobby = 0;
    // Exactly one lobby id and one text: a text with spaces has to be quoted in the shell to
    // arrive as a single argument.
    if (!ParseU64(Arg(a, 1), nLobby) || a.size() != 3)
        return Fail("send: LOBBY TEXT");
    CListener sListener(p_pService);
    CRunner sRunner(p_pService, p_Options.m_fTimeout);
    SWaiter sWaiter;
    CCallResult<SLobbyMatchList, SWaiter> sList;
    // The list is wanted for its side effect. This process never joins, so the search is how the
    // service can come to know the lobby and its owner; owner 0 below means it was not among the
    // answers.
    sList.Set(p_pService->RequestLobbyList(), &sWaiter, &SWaiter::OnList);
    if (!sRunner.PumpUntil([&] { return sWaiter.m_bDone; }))
        return Fail("send: no answer");
    const UserId nOwner = p_pService->GetLobbyOwner(nLobby);
    if (nOwner == 0)
    {
        Emit("NotFound %llu", static_cast<unsigned long long>(nLobby));
        return 1;
    }
    const bool bSent = p_pService->SendP2PPacket(nOwner, a[2].data(), static_cast<uint32_t>(a[2].size()), e_SendReliable, 0);
    Emit("%s %llu", bSent ? "Sent" : "SendFailed", static_cast<unsigned long long>(nOwner));
    // Stops early only when the session fails. Otherwise the process pumps and prints answers
    // until the deadline, 20 seconds by default, and exits with 0 in both cases.
    sRunner.PumpUntil([&] {
        sListener.DrainPackets();
        return sListener.m_bSessionFailed;
    });
    return 0;
}

// Works through its options from left to right, so --define has to stand before an --add for the
// same statistic. A refused argument returns before StoreStats is reached.
int RunStats(COnlineService* p_pService, const SOptions& p_Options)
{
    const std::vector<std::string>& a = p_Options.m_aArgs;
    COnlineStats* pStats = p_pService->GetStats();
    std::vector<std::string> aStats, aAchievements;
    for (size_t i = 1; i < a.size(); ++i)
    {
        if (a[i] == "--define" && i + 1 < a.size())
        {
            pStats->DefineStat(a[i + 1], false);
            aStats.push_back(a[++i]);
        }
        else if (a[i] == "--achievement" && i + 1 < a.size())
        {
            const std::string sAchievement = a[++i];
            // For "WIN:kills:10" the colons are at 3 and 9: the name is "WIN", the statistic is
            // the 9 - 3 - 1 = 5 characters from 4, "kills", and the threshold is 10. A further
            // colon would land in the threshold and be refused as no number.
            const size_t n1 = sAchievement.find(':'), n2 = sAchievement.find(':', n1 == std::string::npos ? 0 : n1 + 1);
            int32_t nThreshold = 0;
            if (n1 == std::string::npos || n2 == std::string::npos || !ParseI32(sAchievement.substr(n2 + 1), nThreshold))
                return Fail("stats: --achievement NAME:STAT:THRESHOLD");
            pStats->DefineAchievement(sAchievement.substr(0, n1), sAchievement.substr(0, n1), sAchievement.substr(n1 + 1, n2 - n1 - 1), nThreshold);
            aAchievements.push_back(sAchievement.substr(0, n1));
        }
        else if (a[i] == "--add" && i + 2 < a.size())
        {
            int32_t nValue = 0, nAdd = 0;
            // Adding is read, sum and write: a statistic at 4 with --add 3 is set to 7. The tests
            // run in this order, so nothing is changed unless the number parsed and the statistic
            // could be read.
            if (!ParseI32(a[i + 2], nAdd) || !pStats->GetStat(a[i + 1].c_str(), &nValue) ||
                !pStats->SetStat(a[i + 1].c_str(), nValue + nAdd))
                return Fail(("stats: unknown statistic " + a[i + 1]).c_str());
            i += 2;
        }
        else if (a[i] == "--progress" && i + 3 < a.size())
        {
            int32_t nCurrent = 0, nMax = 0;
            ParseI32(a[i + 2], nCurrent);
            ParseI32(a[i + 3], nMax);
            if (pStats->IndicateAchievementProgress(a[i + 1].c_str(), static_cast<uint32_t>(nCurrent), static_cast<uint32_t>(nMax)))
                Emit("Achievement: %s [%d / %d]", a[i + 1].c_str(), nCurrent, nMax);
            i += 3;
        }
        else
            return Fail(("stats: unknown argument " + a[i]).c_str());
    }
    // One store after all changes. The values printed below are then read back from the statistics
    // object, not remembered from the options.
    const bool bStored = pStats->StoreStats();
    Emit("StoreStats %u", bStored ? 1u : 0u);
    for (const std::string& rName : aStats)
    {
        int32_t nValue = 0;
        pStats->GetStat(rName.c_str(), &nValue);
        Emit("Stat %s %d", rName.c_str(), nValue);
    }
    for (const std::string& rName : aAchievements)
    {
        bool bAchieved = false;
        pStats->GetAchievement(rName.c_str(), &bAchieved);
        Emit("Achievement %s %d", rName.c_str(), bAchieved ? 1 : 0);
    }
    // This command waits for nothing and has no runner, so this is the one round the service gets
    // before main stops it.
    p_pService->RunFrame();
    return bStored ? 0 : 1;
}

int RunLeaderboard(COnlineService* p_pService, const SOptions& p_Options)
{
    const std::vector<std::string>& a = p_Options.m_aArgs;
    const std::string sVerb = Arg(a, 1), sBoard = Arg(a, 2);
    if (sBoard.empty() || (sVerb != "upload" && sVerb != "read"))
        return Fail("leaderboard: upload BOARD SCORE [DETAIL...] | read BOARD");
    COnlineStats* pStats = p_pService->GetStats();
    CRunner sRunner(p_pService, p_Options.m_fTimeout);
    SWaiter sFound;
    CCallResult<SLeaderboardFindResult, SWaiter> sFind;
    // Both verbs work on the handle from this answer, so the board is looked up before the
    // remaining arguments are read.
    sFind.Set(pStats->FindLeaderboard(sBoard.c_str()), &sFound, &SWaiter::OnFind);
    sRunner.PumpUntil([&] { return sFound.m_bDone; });
    if (!sFound.m_Find.m_bFound)
        return Fail("leaderboard: no such board");
    if (sVerb == "upload")
    {
        int32_t nScore = 0, nMethod = e_UploadForceUpdate;
        if (!ParseI32(Arg(a, 3), nScore))
            return Fail("leaderboard: a score is needed");
        std::vector<int32_t> aDetails;
        // Details keep their order, and --keep-best may stand anywhere among them: "900 3
        // --keep-best 7" uploads score 900 with details 3 and 7.
        for (size_t i = 4; i < a.size(); ++i)
        {
            int32_t nDetail = 0;
            if (a[i] == "--keep-best")
                nMethod = e_UploadKeepBest;
            else if (ParseI32(a[i], nDetail))
                aDetails.push_back(nDetail);
            else
                return Fail("leaderboard: details are numbers");
        }
        SWaiter sWaiter;
        CCallResult<SLeaderboardScoreUploaded, SWaiter> sUploaded;
        sUploaded.Set(pStats->UploadScore(sFound.m_Find.m_nBoard, nMethod, nScore, aDetails.data(), static_cast<int>(aDetails.size())),
                      &sWaiter, &SWaiter::OnUploaded);
        sRunner.PumpUntil([&] { return sWaiter.m_bDone; });
        // The new rank comes from the service's answer. The exit code follows the success flag
        // beside it.
        Emit("ScoreUploaded %s %d %u rank %d", sBoard.c_str(), nScore, static_cast<unsigned>(sWaiter.m_Uploaded.m_bSuccess),
             sWaiter.m_Uploaded.m_nGlobalRankNew);
        return sWaiter.m_Uploaded.m_bSuccess ? 0 : 1;
    }
    // Without options the read covers global ranks 1 to 100. --friends changes only the kind of
    // request; the range is passed along as it stands.
    int32_t nRequest = e_EntriesGlobal, nFirst = 1, nLast = 100;
    for (size_t i = 3; i < a.size(); ++i)
    {
        if (a[i] == "--friends")
            nRequest = e_EntriesFriends;
        else if (a[i] == "--global" && i + 2 < a.size() && ParseI32(a[i + 1], nFirst) && ParseI32(a[i + 2], nLast))
            i += 2;
        else
            return Fail(("leaderboard: unknown argument " + a[i]).c_str());
    }
    SWaiter sWaiter;
    CCallResult<SLeaderboardScoresDownloaded, SWaiter> sDownloaded;
    sDownloaded.Set(pStats->DownloadEntries(sFound.m_Find.m_nBoard, nRequest, nFirst, nLast), &sWaiter, &SWaiter::OnDownloaded);
    sRunner.PumpUntil([&] { return sWaiter.m_bDone; });
    for (int32_t i = 0; i < sWaiter.m_Downloaded.m_nEntryCount; ++i)
    {
        SLeaderboardEntry sEntry;
        int32_t aDetails[kDetailCapacity] = {};
        // An entry that cannot be fetched is passed over, so EntryCount can be higher than the
        // number of Entry lines.
        if (!pStats->GetDownloadedEntry(sWaiter.m_Downloaded.m_nEntries, i, &sEntry, aDetails, kDetailCapacity))
            continue;
        std::string sLine = "Entry " + std::to_string(sEntry.m_nGlobalRank) + " " + std::to_string(sEntry.m_nUser) + " " +
                            p_pService->GetPersonaName(sEntry.m_nUser) + " " + std::to_string(sEntry.m_nScore);
        for (int32_t j = 0; j < sEntry.m_nDetailCount; ++j)
            sLine += " " + std::to_string(aDetails[j]);
        Emit("%s", sLine.c_str());
    }
    Emit("EntryCount %d", sWaiter.m_Downloaded.m_nEntryCount);
    return 0;
}

int RunStorage(COnlineService* p_pService, const SOptions& p_Options)
{
    const std::vector<std::string>& a = p_Options.m_aArgs;
    const std::string sVerb = Arg(a, 1), sName = Arg(a, 2), sFile = Arg(a, 3);
    COnlineStorage* pStorage = p_pService->GetStorage();
    // Handled first because it is the one verb without a FILE argument, which the next test
    // demands. The exit code is the answer: 0 when the name exists, 1 when not.
    if (sVerb == "exists" && !sName.empty())
    {
        const bool bExists = pStorage->FileExists(sName.c_str());
        Emit("Exists %s %d", sName.c_str(), bExists ? 1 : 0);
        return bExists ? 0 : 1;
    }
    if (sName.empty() || sFile.empty() || (sVerb != "write" && sVerb != "read"))
        return Fail("storage: write NAME FILE | read NAME FILE | exists NAME");
    if (sVerb == "write")
    {
        FILE* pFile = std::fopen(sFile.c_str(), "rb");  // outside-file: a file named on the command line
        if (pFile == nullptr)
            return Fail(("storage: cannot read " + sFile).c_str());
        std::vector<uint8_t> aData;
        uint8_t aBuffer[65536];
        size_t nRead = 0;
        // Reads in blocks of 64 KiB and takes no more once kStorageFileMax bytes are held, so a
        // huge file is not pulled into memory whole.
        while ((nRead = std::fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0 && aData.size() < static_cast<size_t>(kStorageFileMax))
            aData.insert(aData.end(), aBuffer, aBuffer + nRead);
        std::fclose(pFile);
        const bool bOk = pStorage->FileWrite(sName.c_str(), aData.data(), static_cast<int32_t>(aData.size()));
        Emit("%s %s %zu", bOk ? "Written" : "WriteFailed", sName.c_str(), aData.size());
        return bOk ? 0 : 1;
    }
    const int32_t nSize = pStorage->GetFileSize(sName.c_str());
    // The extra byte gives the vector a real buffer even for an empty stored file, which is not
    // read at all but still goes through the write below.
    std::vector<uint8_t> aData(static_cast<size_t>(nSize) + 1);
    const int32_t nRead = nSize > 0 ? pStorage->FileRead(sName.c_str(), aData.data(), nSize) : 0;
    FILE* pFile = std::fopen(sFile.c_str(), "wb");  // outside-file: a file named on the command line
    if (pFile == nullptr)
        return Fail(("storage: cannot write " + sFile).c_str());
    std::fwrite(aData.data(), 1, static_cast<size_t>(nRead), pFile);
    std::fclose(pFile);
    Emit("Read %s %d", sName.c_str(), nRead);
    // An empty file and a missing name both read 0 bytes; FileExists tells them apart, giving 0
    // for the first and 1 for the second. The conditional applies to the whole "or".
    return nRead > 0 || pStorage->FileExists(sName.c_str()) ? 0 : 1;
}
} // namespace

int main(int p_nArgc, char** p_aArgv)
{
    // A negative answer means neither --help nor --version was asked for. Both are settled before
    // any setting is read or service started.
    const int nAnswer = HandleHelpAndVersion(p_nArgc, p_aArgv, "qelbrin-online", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    SOptions sOptions;
    // The environment is read first, so options on the command line replace what it set.
    ReadOnlineEnvironment(sOptions.m_Settings);
    for (int i = 1; i < p_nArgc; ++i)
    {
        const std::string sArg = p_aArgv[i];
        const bool bHasValue = i + 1 < p_nArgc;
        // From the command on, everything belongs to the command. In "--timeout 5 join 77 --serve
        // 3" the timeout is read here, and "join", "77", "--serve" and "3" are passed on
        // untouched; a general option after the command would go there too.
        if (!sOptions.m_aArgs.empty())
            sOptions.m_aArgs.push_back(sArg);
        else if (sArg == "--user-dir" && bHasValue)
            sOptions.m_Settings.m_sDataFolder = p_aArgv[++i];
        else if (sArg == "--user-id" && bHasValue)
        {
            if (!ParseUserId(p_aArgv[++i], sOptions.m_Settings.m_nUserId))
                return Fail("--user-id: a non-zero decimal id");
        }
        else if (sArg == "--name" && bHasValue)
        {
            sOptions.m_Settings.m_sPersonaName = p_aArgv[++i];
            if (!IsValidPersonaName(sOptions.m_Settings.m_sPersonaName))
                return Fail("--name: 1 to 63 printable bytes");
        }
        else if (sArg == "--discovery" && bHasValue)
        {
            if (!ParseDiscoverySetting(p_aArgv[++i], sOptions.m_Settings))
                return Fail("--discovery: ADDRESS[:PORT[:COUNT]]");
        }
        else if (sArg == "--events" && bHasValue)
        {
            // Opened for appending, so the lines of earlier runs stay in the file.
            g_pEvents = std::fopen(p_aArgv[++i], "a");  // outside-file: the events file named on the command line
            if (g_pEvents == nullptr)
                return Fail("--events: the file cannot be opened");
        }
        else if (sArg == "--timeout" && bHasValue)
        {
            // Seconds, more than 0 and at most 600: anything else is refused, never replaced.
            char* pEnd = nullptr;
            const char* szValue = p_aArgv[++i];
            sOptions.m_fTimeout = std::strtod(szValue, &pEnd);
            // Written as the negation of the wanted range so that "nan", which strtod accepts,
            // fails as well: every comparison with it is false. "5s" fails on the leftover letter.
            if (pEnd == szValue || *pEnd != '\0' || !(sOptions.m_fTimeout > 0.0 && sOptions.m_fTimeout <= 600.0))
                return Fail("--timeout: seconds, more than 0 and at most 600");
        }
        else if (sArg == "--peer-timeout-ms" && bHasValue)
            sOptions.m_Settings.m_nPeerTimeoutMs = static_cast<uint32_t>(std::atoi(p_aArgv[++i]));
        else if (sArg == "--search-seconds" && bHasValue)
            sOptions.m_Settings.m_fSearchSeconds = static_cast<float>(std::atof(p_aArgv[++i]));
        else if (sArg.rfind("-", 0) == 0)
            return RefuseArgument("qelbrin-online", sArg.c_str(), kUsage);
        else
            sOptions.m_aArgs.push_back(sArg);
    }
    if (sOptions.m_aArgs.empty())
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The folder may also come from the environment settings, so it is checked only after all
    // options have been read.
    if (sOptions.m_Settings.m_sDataFolder.empty())
        return Fail("--user-dir is needed");
    if (!COnlineService::Start(sOptions.m_Settings))
        return Fail("the online services cannot start");
    COnlineService* pService = COnlineService::Get();
    // The first event of a run, with the id and name the service actually uses, which scripts need
    // before they can address this player.
    Emit("User %llu %s", static_cast<unsigned long long>(pService->GetLocalUserId()), pService->GetLocalPersonaName());
    const std::string& rCommand = sOptions.m_aArgs[0];
    // Stays 2 for an unknown command, where Fail prints the message and its return value is not
    // needed.
    int nResult = 2;
    if (rCommand == "create")
        nResult = RunCreate(pService, sOptions);
    else if (rCommand == "list")
        nResult = RunList(pService, sOptions);
    else if (rCommand == "join")
        nResult = RunJoin(pService, sOptions);
    else if (rCommand == "send")
        nResult = RunSend(pService, sOptions);
    else if (rCommand == "stats")
        nResult = RunStats(pService, sOptions);
    else if (rCommand == "leaderboard")
        nResult = RunLeaderboard(pService, sOptions);
    else if (rCommand == "storage")
        nResult = RunStorage(pService, sOptions);
    else
        Fail(("unknown command " + rCommand).c_str());
    // The commands' listeners were locals and are gone by now, so events left over are dropped
    // from the queue and not delivered. The events file closes last.
    COnlineService::Stop();
    CCallbackDispatcher::Get().ClearQueue();
    if (g_pEvents != nullptr)
        std::fclose(g_pEvents);
    return nResult;
}
