// Two processes of the demo on 127.0.0.1: a listening side and a connecting
// side (a connection and its worker) exchange 20,000 messages on each
// channel; killing either side makes the other report the peer dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <libgen.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/app_process.h"

namespace {

// The demo is looked for beside the running test binary, so the working directory does not matter.
// If the link cannot be read, the bare name is returned instead.
std::string DemoPath()
{
    // readlink writes no terminator, so one byte of the buffer is kept back for the zero set
    // below.
    char szSelf[4096] = {};
    const ssize_t nLength = readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    if (nLength <= 0) return "net_link_demo";
    szSelf[nLength] = '\0';
    return std::string(dirname(szSelf)) + "/net_link_demo";
}

// Waits (bounded) until the text file holds the given text; returns the file.
std::string WaitForText(const std::string& p_sPath, const char* p_szText, double p_fSeconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
    for (;;) {
        const std::string sText = AppTest::ReadTextFile(p_sPath);
        // The file is read before the clock is checked, so it is read at least once even with no
        // time left. On a timeout the text comes back without the wanted words, and the caller has
        // to search it again to tell the two apart.
        if (sText.find(p_szText) != std::string::npos || std::chrono::steady_clock::now() > Deadline) return sText;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Owns the two child processes and the folder of their logs. A pid of -1 means there is nothing to
// kill; whoever reaps a child sets its pid back to -1, or the destructor would signal a number the
// system may have given to another process.
struct SPair {
    AppTest::CTempFolder m_Folder;
    pid_t m_nListener = -1;
    pid_t m_nConnector = -1;
    std::string m_sListenerLog;
    std::string m_sConnectorLog;

    SPair() : m_sListenerLog(m_Folder.File("listen.txt")), m_sConnectorLog(m_Folder.File("connect.txt")) {}
    ~SPair()
    {
        for (pid_t nPid : {m_nListener, m_nConnector}) {
            // kill with 0 or -1 addresses a whole group of processes instead of one child, so such
            // values must not get through.
            if (nPid <= 0) continue;
            ::kill(nPid, SIGKILL);
            ::waitpid(nPid, nullptr, 0);
        }
    }

    // Starts both sides; false when the listener never printed its ports.
    bool Start(int p_nCount)
    {
        const std::string sCount = std::to_string(p_nCount);
        m_nListener = AppTest::StartProcess(DemoPath(), {"--listen", "--count", sCount, "--seconds", "60"}, {}, m_sListenerLog);
        const std::string sText = WaitForText(m_sListenerLog, "listening", 20.0);
        unsigned nTcp = 0;
        unsigned nUdp = 0;
        const size_t nAt = sText.find("listening");
        // The connector needs the ports the listener printed: a line "listening tcp=5000 udp=5001"
        // fills both numbers and gives 2. Any other result ends the start before a connector
        // exists.
        if (nAt == std::string::npos || std::sscanf(sText.c_str() + nAt, "listening tcp=%u udp=%u", &nTcp, &nUdp) != 2)
            return false;
        m_nConnector = AppTest::StartProcess(DemoPath(),
                                             {"--connect", "127.0.0.1", "--tcp", std::to_string(nTcp), "--udp",
                                              std::to_string(nUdp), "--count", sCount, "--seconds", "60"},
                                             {}, m_sConnectorLog);
        return m_nConnector > 0;
    }

    // Kills one side; returns the seconds until the other reported the drop (-1: never).
    double KillAndTimeDrop(pid_t& p_rVictim, const std::string& p_sWitnessLog)
    {
        const auto Start = std::chrono::steady_clock::now();
        ::kill(p_rVictim, SIGKILL);
        ::waitpid(p_rVictim, nullptr, 0);
        p_rVictim = -1;
        // The time returned includes the wait for the log, which is polled every 5 ms, so it is
        // slightly longer than the detection itself.
        const std::string sText = WaitForText(p_sWitnessLog, "peer 0 dropped", 10.0);
        if (sText.find("peer 0 dropped") == std::string::npos) return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    }
};

}  // namespace

TEST(NetLinkDemo, TwentyThousandMessagesArriveInOrderAndAKilledConnectorIsDropped)
{
    SPair Pair;
    ASSERT_TRUE(Pair.Start(20000)) << AppTest::ReadTextFile(Pair.m_sListenerLog);
    const std::string sReport = WaitForText(Pair.m_sListenerLog, "received reliable", 120.0);
    const size_t nAt = sReport.find("received reliable");
    ASSERT_NE(nAt, std::string::npos) << sReport << AppTest::ReadTextFile(Pair.m_sConnectorLog);
    unsigned nReliable = 0, nTotal = 0, nUnreliable = 0, nUnreliableTotal = 0, nCrc = 0;
    char szInOrder[8] = {};
    double fRatio = 0.0;
    // Seven values are stored; the dropped datagrams (%*u) are read over and not counted. %3s
    // stops after "yes" and leaves the comma for the format to match.
    ASSERT_EQ(std::sscanf(sReport.c_str() + nAt,
                          "received reliable %u/%u in order %3s, unreliable %u/%u, crc failures %u, dropped datagrams %*u, "
                          "compression ratio %lf",
                          &nReliable, &nTotal, szInOrder, &nUnreliable, &nUnreliableTotal, &nCrc, &fRatio),
              7)
        << sReport;
    EXPECT_EQ(nReliable, 20000u);
    EXPECT_STREQ(szInOrder, "yes");
    EXPECT_EQ(nCrc, 0u);
    EXPECT_GT(nUnreliable, 0u);   // datagrams may be lost, never corrupted
    EXPECT_GT(fRatio, 1.0);
    std::printf("%s", sReport.c_str() + nAt);

    const double fSeconds = Pair.KillAndTimeDrop(Pair.m_nConnector, Pair.m_sListenerLog);
    EXPECT_GE(fSeconds, 0.0) << AppTest::ReadTextFile(Pair.m_sListenerLog);
    EXPECT_LT(fSeconds, 1.0);
    // Having lost its peer, the listener must end by itself with code 0, not be killed by the
    // destructor.
    const AppTest::SProcessResult Result = AppTest::WaitProcess(Pair.m_nListener, 10.0, Pair.m_sListenerLog);
    Pair.m_nListener = -1;
    EXPECT_TRUE(Result.m_bExited && Result.m_nExitCode == 0) << Result.m_sStderr;
}

TEST(NetLinkDemo, AKilledListenerIsDroppedByTheConnection)
{
    SPair Pair;
    ASSERT_TRUE(Pair.Start(200));
    // The listener may be killed only after the connection stands; before that there would be no
    // peer for the connector to report as dropped.
    const std::string sText = WaitForText(Pair.m_sConnectorLog, "connected", 20.0);
    ASSERT_NE(sText.find("connected"), std::string::npos) << sText;
    const double fSeconds = Pair.KillAndTimeDrop(Pair.m_nListener, Pair.m_sConnectorLog);
    EXPECT_GE(fSeconds, 0.0) << AppTest::ReadTextFile(Pair.m_sConnectorLog);
    EXPECT_LT(fSeconds, 1.0);
    const AppTest::SProcessResult Result = AppTest::WaitProcess(Pair.m_nConnector, 10.0, Pair.m_sConnectorLog);
    Pair.m_nConnector = -1;
    EXPECT_TRUE(Result.m_bExited && Result.m_nExitCode == 0) << Result.m_sStderr;
}
