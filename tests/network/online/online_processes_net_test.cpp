// Players as separate qelbrin-online processes on 127.0.0.1 (discovery is
// pointed at the loopback; nothing leaves the machine).
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/app_process.h"

namespace
{
// Replaces the last part of the data folder's path with the tool's name: "/x/data" gives
// "/x/qelbrin-online". The folder must come without a trailing slash.
std::string ToolPath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin-online";
}

// A free loopback port for the first discovery port of this test.
int PickDiscoveryPort()
{
    // The port is left at 0 for bind, so the system picks a free one and getsockname reads it
    // back. The result is 0 if either call fails.
    const int nSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sAddress{};
    sAddress.sin_family = AF_INET;
    sAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(sAddress);
    int nPort = 0;
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&sAddress), sizeof(sAddress)) == 0 &&
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&sAddress), &nLength) == 0)
        nPort = ntohs(sAddress.sin_port);
    ::close(nSocket);
    // Keeps room above the first port: 65001, for example, becomes 40000 + 5001 = 45001.
    return nPort > 65000 ? 40000 + nPort % 20000 : nPort;
}

// Gives each test a folder and a discovery address of its own, and keeps track of the processes it
// started. Players of one test find each other because Args passes them the same address.
class OnlineProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
        m_sDiscovery = "127.0.0.1:" + std::to_string(PickDiscoveryPort()) + ":4";
    }
    void TearDown() override
    {
        // Holds what Finish has not collected, for instance after a failed ASSERT left the test
        // early. The wait after the kill reaps the process.
        for (pid_t nPid : m_aRunning)
        {
            ::kill(nPid, SIGKILL);
            AppTest::WaitProcess(nPid, 5.0, "/dev/null");
        }
    }

    // A player (its folder is named after its id); p_szRun names the events file.
    std::vector<std::string> Args(const char* p_szRun, const char* p_szId, const char* p_szName,
                                  std::vector<std::string> p_aCommand)
    {
        // Runs with the same id share a folder and thus their saved data, while each run name gets
        // its own events file. That is how a later process can be checked for what an earlier one
        // stored.
        std::vector<std::string> aArgs = {"--user-dir", m_Folder.File(p_szId), "--user-id", p_szId, "--name", p_szName,
                                          "--discovery", m_sDiscovery, "--events", Events(p_szRun),
                                          "--peer-timeout-ms", "1500", "--search-seconds", "0.8", "--timeout", "40"};
        aArgs.insert(aArgs.end(), p_aCommand.begin(), p_aCommand.end());
        return aArgs;
    }
    std::string Events(const char* p_szUser) const { return m_Folder.Path() + "/" + p_szUser + ".events"; }
    pid_t Start(const std::vector<std::string>& p_aArgs, const char* p_szUser)
    {
        const pid_t nPid = AppTest::StartProcess(ToolPath(), p_aArgs, {}, m_Folder.Path() + "/" + p_szUser + ".stderr");
        // A failed start must not be recorded: kill with 0 or -1 would signal a whole group of
        // processes, the test itself included.
        if (nPid > 0)
            m_aRunning.push_back(nPid);
        return nPid;
    }
    AppTest::SProcessResult Finish(pid_t p_nPid, const char* p_szUser, double p_fSeconds)
    {
        // Forgotten before the wait, because a reaped pid may be given to another process, which
        // TearDown would then kill.
        m_aRunning.erase(std::remove(m_aRunning.begin(), m_aRunning.end(), p_nPid), m_aRunning.end());
        return AppTest::WaitProcess(p_nPid, p_fSeconds, m_Folder.Path() + "/" + p_szUser + ".stderr");
    }
    AppTest::SProcessResult Run(const std::vector<std::string>& p_aArgs)
    {
        // Blocks until the tool has ended, so its events are complete afterwards and the tests
        // look for them with a short limit.
        return AppTest::RunProcess(ToolPath(), p_aArgs, {}, 60.0);
    }
    // Waits (bounded) for a line of the events file that starts with p_sStart.
    std::string WaitLine(const char* p_szUser, const std::string& p_sStart, double p_fSeconds = 20.0)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
        // Reads the file at least once, however short the limit is.
        do
        {
            // Each pass starts again from the top and returns the first match, so a later line
            // with the same start stays hidden behind an earlier one. Callers need a prefix or a
            // run name that is specific enough.
            const std::string sText = AppTest::ReadTextFile(Events(p_szUser));
            size_t nPos = 0;
            while (nPos < sText.size())
            {
                const size_t nEnd = sText.find('\n', nPos);
                // A last line without its newline may still be being written, so it is left for
                // the next pass.
                if (nEnd == std::string::npos)
                    break;
                const std::string sLine = sText.substr(nPos, nEnd - nPos);
                if (sLine.compare(0, p_sStart.size(), p_sStart) == 0)
                    return sLine;
                nPos = nEnd + 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < tEnd);
        // Empty means that no such line came in time.
        return std::string();
    }
    // Fields are counted from 0 and split at single spaces: in "P2P 1002 0 ping", index 1 is
    // "1002" and index 3 is "ping". Past the end the result is empty. For the last field the
    // search for a space finds nothing, and the length then covers the rest of the line.
    std::string Field(const std::string& p_sLine, int p_nIndex)
    {
        size_t nStart = 0;
        for (int i = 0; i < p_nIndex && nStart != std::string::npos; ++i)
        {
            nStart = p_sLine.find(' ', nStart);
            if (nStart != std::string::npos)
                ++nStart;
        }
        if (nStart == std::string::npos)
            return std::string();
        return p_sLine.substr(nStart, p_sLine.find(' ', nStart) - nStart);
    }

    AppTest::CTempFolder m_Folder;
    std::string m_sDiscovery;
    std::vector<pid_t> m_aRunning;
};
} // namespace

// A holds a public lobby; B finds it with a filter, joins and talks to A peer to
// peer; a stranger's session is refused; A's score reaches B with A's name; when
// A dies, B sees A leave and the session fail.
TEST_F(OnlineProcesses, LobbyPeerToPeerScoresAndAKilledOwner)
{
    // Started in the background, because A has to keep serving while the other players run.
    const pid_t nA = Start(Args("a", "1001", "Alpha",
                                {"create", "--data", "Int_4=15", "--data", "Int_0=1", "--accept", "--reply", "pong",
                                 "--score", "Deaths - Island 01", "123", "5", "6", "--serve", "35"}),
                           "a");
    ASSERT_GT(nA, 0);
    const std::string sCreated = WaitLine("a", "LobbyCreated ");
    ASSERT_FALSE(sCreated.empty()) << AppTest::ReadTextFile(m_Folder.Path() + "/a.stderr");
    EXPECT_EQ(Field(sCreated, 2), "1");
    const std::string sLobby = Field(sCreated, 1);
    // The searches that follow last 0.8 s, so A has to be ready before they begin.
    ASSERT_FALSE(WaitLine("a", "Ready ").empty());
    EXPECT_FALSE(WaitLine("a", "LobbyEnter " + sLobby + " 1").empty());

    // Filters: one that matches, one that does not.
    AppTest::SProcessResult sList = Run(Args("b-list", "1002", "Beta", {"list", "--filter", "Int_4==15", "--filter", "Int_0>=1"}));
    ASSERT_EQ(sList.m_nExitCode, 0) << sList.m_sStderr;
    const std::string sListed = WaitLine("b-list", "Lobby ", 1.0);
    EXPECT_EQ(sListed, "Lobby " + sLobby + " owner=Alpha members=1/2 Int_4=15 Int_0=1");
    // The same lobby with the opposite condition. A count of 0 shows that the search ran to its
    // end and left the lobby out.
    sList = Run(Args("b-list2", "1002", "Beta", {"list", "--filter", "Int_4!=15"}));
    ASSERT_EQ(sList.m_nExitCode, 0) << sList.m_sStderr;
    EXPECT_EQ(WaitLine("b-list2", "ListDone ", 1.0), "ListDone 0");

    // A player who is not a member cannot open a session with A.
    const AppTest::SProcessResult sStranger = Run(Args("c", "1003", "Gamma", {"send", sLobby, "hello"}));
    // The refusal comes as an event, not as an exit code: the tool still ends with 0. The event
    // carries 2 here and 4 when A is killed later.
    EXPECT_EQ(sStranger.m_nExitCode, 0) << sStranger.m_sStderr;
    EXPECT_EQ(WaitLine("c", "P2PSessionConnectFail ", 1.0), "P2PSessionConnectFail 1001 2");

    // B stays alive in the background so that it can witness A's end.
    const pid_t nB = Start(Args("b", "1002", "Beta", {"join", sLobby, "--send", "ping", "--serve", "30"}), "b");
    ASSERT_GT(nB, 0);
    EXPECT_EQ(WaitLine("b", "JoinResult "), "JoinResult " + sLobby + " 1");
    EXPECT_EQ(WaitLine("b", "Member 1001"), "Member 1001 Alpha");
    EXPECT_EQ(WaitLine("a", "ChatUpdate "), "ChatUpdate " + sLobby + " 1002 entered");
    EXPECT_EQ(WaitLine("a", "P2PSessionRequest "), "P2PSessionRequest 1002");
    EXPECT_EQ(WaitLine("a", "Accepted "), "Accepted 1002");
    EXPECT_EQ(WaitLine("a", "P2P "), "P2P 1002 0 ping");
    EXPECT_EQ(WaitLine("b", "P2P "), "P2P 1001 0 pong");
    // The stranger never reached A's session requests.
    EXPECT_TRUE(WaitLine("a", "P2PSessionRequest 1003", 0.1).empty());

    ::kill(nA, SIGKILL);
    // Collects A first; B then has to notice the silence by itself, for which Args sets a peer
    // timeout of 1500 ms.
    Finish(nA, "a", 10.0);
    EXPECT_EQ(WaitLine("b", "ChatUpdate "), "ChatUpdate " + sLobby + " 1001 disconnected");
    EXPECT_EQ(WaitLine("b", "P2PSessionConnectFail "), "P2PSessionConnectFail 1001 4");
    ::kill(nB, SIGTERM);
    Finish(nB, "b", 10.0);

    // A's score came to B with the lobby, and stays in B's database.
    const AppTest::SProcessResult sBoard = Run(Args("b-board", "1002", "Beta", {"leaderboard", "read", "Deaths - Island 01"}));
    // Runs under B's id and so on B's folder, with A already dead: the entry cannot come from A
    // any more.
    ASSERT_EQ(sBoard.m_nExitCode, 0) << sBoard.m_sStderr;
    EXPECT_EQ(WaitLine("b-board", "Entry ", 1.0), "Entry 1 1001 Alpha 123 5 6");
}

TEST_F(OnlineProcesses, PrivateLobbyNeedsTheInviteesOwnToken)
{
    const pid_t nA = Start(Args("a", "1001", "Alpha", {"create", "--private", "--invite", "1002", "--max", "2", "--serve", "35"}), "a");
    ASSERT_GT(nA, 0);
    const std::string sLobby = Field(WaitLine("a", "LobbyCreated "), 1);
    // The line reads "Token 1002" followed by the token, hence field 2.
    const std::string sToken = Field(WaitLine("a", "Token 1002 "), 2);
    ASSERT_FALSE(sLobby.empty());
    ASSERT_FALSE(sToken.empty());
    ASSERT_FALSE(WaitLine("a", "Ready ").empty());

    // Never listed.
    Run(Args("list", "1002", "Beta", {"list"}));
    EXPECT_EQ(WaitLine("list", "ListDone ", 1.0), "ListDone 0");

    // Knowing the lobby's id is not enough: without a token the join ends with 3, the same answer
    // a wrong token gets next.
    AppTest::SProcessResult sResult = Run(Args("b1", "1002", "Beta", {"join", sLobby}));
    EXPECT_EQ(sResult.m_nExitCode, 1);
    EXPECT_EQ(WaitLine("b1", "JoinResult ", 1.0), "JoinResult " + sLobby + " 3");
    sResult = Run(Args("b2", "1002", "Beta", {"join", sLobby, "--token", "12345"}));
    EXPECT_EQ(WaitLine("b2", "JoinResult ", 1.0), "JoinResult " + sLobby + " 3");

    // The same player with the right token gets 1. B is left running, so it is still a member when
    // the next player tries its token.
    const pid_t nB = Start(Args("b3", "1002", "Beta", {"join", sLobby, "--token", sToken, "--serve", "30"}), "b3");
    EXPECT_EQ(WaitLine("b3", "JoinResult "), "JoinResult " + sLobby + " 1");
    EXPECT_EQ(WaitLine("a", "ChatUpdate "), "ChatUpdate " + sLobby + " 1002 entered");

    // The token is B's alone: another player holding it is refused.
    sResult = Run(Args("c", "1003", "Gamma", {"join", sLobby, "--token", sToken}));
    EXPECT_EQ(WaitLine("c", "JoinResult ", 1.0), "JoinResult " + sLobby + " 3");

    ::kill(nB, SIGTERM);
    Finish(nB, "b3", 10.0);
    ::kill(nA, SIGTERM);
    Finish(nA, "a", 10.0);
}

TEST_F(OnlineProcesses, StorageAndStatisticsSurviveARestart)
{
    std::vector<unsigned char> aSave(24573);
    // A repeatable pattern that starts 0, 187, 119, so shifted, cut or swapped data would not
    // compare equal. The length is odd, so it does not end on an even block.
    for (size_t i = 0; i < aSave.size(); ++i)
        aSave[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    const std::string sIn = m_Folder.File("in.sav"), sOut = m_Folder.File("out.sav");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sIn, aSave));
    AppTest::SProcessResult sResult = Run(Args("a", "1001", "Alpha", {"storage", "write", "Entry_1/SaveChar.sav", sIn}));
    ASSERT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    // A separate process reads the file back, so it must have reached the disk. The leading slash
    // is deliberate: both spellings have to name the same file.
    sResult = Run(Args("a", "1001", "Alpha", {"storage", "read", "/Entry_1/SaveChar.sav", sOut}));
    ASSERT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    EXPECT_EQ(AppTest::ReadBinaryFile(sOut), aSave);
    // A path that climbs out of the player's storage must be refused.
    sResult = Run(Args("a", "1001", "Alpha", {"storage", "write", "../outside.sav", sIn}));
    EXPECT_EQ(sResult.m_nExitCode, 1);

    // Ends with the statistic to add to, so each run appends just its amount. The first adds 4,
    // below the 10 the achievement asks for. The second adds 7 to the stored 4 and reaches 11;
    // neither amount would unlock it alone.
    const std::vector<std::string> aStats = {"stats", "--define", "Kills", "--achievement", "Kill_10:Kills:10", "--add", "Kills"};
    std::vector<std::string> aFirst = aStats;
    aFirst.push_back("4");
    sResult = Run(Args("s1", "1001", "Alpha", aFirst));
    ASSERT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    EXPECT_EQ(WaitLine("s1", "Stat ", 1.0), "Stat Kills 4");
    EXPECT_EQ(WaitLine("s1", "Achievement ", 1.0), "Achievement Kill_10 0");
    std::vector<std::string> aSecond = aStats;
    aSecond.push_back("7");
    sResult = Run(Args("s2", "1001", "Alpha", aSecond));
    ASSERT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    EXPECT_EQ(WaitLine("s2", "Stat ", 1.0), "Stat Kills 11");
    EXPECT_EQ(WaitLine("s2", "Achievement ", 1.0), "Achievement Kill_10 1");
}

// A timeout out of range is refused, not replaced; "join --at" reaches an
// owner that no lobby search can find (its searches go to a port nobody
// answers on).
TEST_F(OnlineProcesses, OutOfRangeTimeoutsAreRefusedAndJoinAtReachesTheOwner)
{
    for (const char* szTimeout : {"880", "0", "-3", "nan", "ten", "20x"})
    {
        SCOPED_TRACE(szTimeout);
        // Started without Args, which would add a --timeout of its own.
        const AppTest::SProcessResult sResult = AppTest::RunProcess(
                ToolPath(), {"--user-dir", m_Folder.File("t"), "--timeout", szTimeout, "list"}, {}, 60.0);
        // Exit code 2 stands for bad options, apart from the 1 that a refused join or write gives.
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2) << sResult.m_nExitCode;
        EXPECT_NE(sResult.m_sStderr.find("--timeout"), std::string::npos) << sResult.m_sStderr;
        EXPECT_EQ(sResult.m_sStdout.find("User "), std::string::npos) << "the layer started";
    }

    const pid_t nA = Start(Args("a", "1001", "Alpha", {"create", "--serve", "35"}), "a");
    ASSERT_GT(nA, 0);
    const std::string sLobby = Field(WaitLine("a", "LobbyCreated "), 1);
    // Field 4 of the Ready line is the port that --at has to name to reach A directly.
    const std::string sPort = Field(WaitLine("a", "Ready "), 4);
    ASSERT_FALSE(sLobby.empty());
    ASSERT_FALSE(sPort.empty());
    std::vector<std::string> aJoin = Args("b", "1002", "Beta", {"join", sLobby, "--at", "127.0.0.1:" + sPort});
    const std::string sNowhere = "127.0.0.1:" + std::to_string(PickDiscoveryPort()) + ":1";
    // Args passes the discovery address as one separate argument, so swapping the equal element is
    // enough to send B's searches elsewhere.
    std::replace(aJoin.begin(), aJoin.end(), m_sDiscovery, sNowhere);
    AppTest::SProcessResult sResult = Run(aJoin);
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    EXPECT_EQ(WaitLine("b", "JoinResult ", 1.0), "JoinResult " + sLobby + " 1");
    EXPECT_EQ(WaitLine("a", "ChatUpdate "), "ChatUpdate " + sLobby + " 1002 entered");
    // A bad address is refused like a bad option.
    for (const char* szAt : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "nowhere:5", "0.0.0.0:5"})
    {
        // The addresses lack a port, have port 0 or one above 65535, use a name instead of
        // numbers, or give the wildcard address, which names no single peer.
        sResult = Run(Args("c", "1003", "Gamma", {"join", sLobby, "--at", szAt}));
        EXPECT_EQ(sResult.m_nExitCode, 2) << szAt << sResult.m_sStderr;
    }
    ::kill(nA, SIGTERM);
    Finish(nA, "a", 10.0);
}
