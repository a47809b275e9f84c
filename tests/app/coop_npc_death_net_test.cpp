// Two game processes meet on 127.0.0.1 on a test level of NPCs: the host
// plays it through the developer's chooser, the joining copy loads the
// level the host tells it. Five seconds after the other machine's player is
// here, the host's debug command kills the NPC nearest to its player. Both
// machines then tell the same death: one death animation each, dying, the
// body dissolving and leaving the world; the host alone draws the loot,
// once. Each machine runs the dying states itself from the death on, and
// the host's killed event ends the body everywhere: its dissolve takes 3 s,
// the other machine's, begun on the event's arrival, is as long or cut
// short by the host's end. On the walker level the body falls as a ragdoll
// on each machine instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{

std::string DiscoveryPort()
{
    static const int s_nPort = 30028 + static_cast<int>(::getpid() % 1000) * 32;
    return std::to_string(s_nPort);
}

bool WaitFor(const std::string& p_sPath, const std::string& p_sText, double p_fSeconds)
{
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(p_fSeconds * 1000));
    while (std::chrono::steady_clock::now() < Deadline)
    {
        if (AppTest::ReadTextFile(p_sPath).find(p_sText) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

int CountOf(const std::string& p_sText, const std::string& p_sWhat)
{
    int n = 0;
    for (size_t i = p_sText.find(p_sWhat); i != std::string::npos; i = p_sText.find(p_sWhat, i + 1))
        ++n;
    return n;
}

struct SLevelCopy
{
    AppTest::CTempFolder m_Folder;
    std::string m_sData;
    pid_t m_nPid = -1;
    ~SLevelCopy()
    {
        if (m_nPid <= 0)
            return;
        ::kill(m_nPid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
    }
    // The host kills p_szKillAt seconds after the other player is here.
    bool Start(const char* p_szLevel, const char* p_szUser, const char* p_szPersona, const char* p_szRole,
               const char* p_szKillAt)
    {
        if (!AppTest::PrepareLevelRunFolder(m_Folder, p_szLevel, m_sData))
            return false;
        std::vector<std::string> aEnv = {
            "QELBRIN_ONLINE_DISCOVERY=127.0.0.1:" + DiscoveryPort() + ":1", std::string("QELBRIN_USER_ID=") + p_szUser,
            std::string("QELBRIN_PERSONA=") + p_szPersona, std::string(p_szRole) + "=1", "QELBRIN_START_HOUR=13",
            "QELBRIN_NPC_TRACE=1",
            // The level runs until the test ends it.
            "QELBRIN_CAPTURE_FRAME=" + m_Folder.File("frame.ppm"), "QELBRIN_CAPTURE_AFTER=100000"};
        if (p_szKillAt != nullptr)
        {
            aEnv.push_back("QELBRIN_LEVEL=10");
            aEnv.push_back(std::string("QELBRIN_NPC_KILL_AT=") + p_szKillAt);
            aEnv.push_back("QELBRIN_NPC_KILL_AFTER_PARTNER=1");
        }
        m_nPid = AppTest::StartProcess(AppTest::GameExecutablePath(), {"--user-dir", m_Folder.Path(), "--data", m_sData},
                                       aEnv, m_Folder.File("stderr.txt"));
        return m_nPid > 0;
    }
    std::string LogPath() const { return m_Folder.File("Log.txt"); }
    std::string Log() const { return AppTest::ReadTextFile(LogPath()); }
};

// The dissolve frames traced for one NPC: progress rising to 1, then the
// opacity falling (in order unless either runs backwards), and the
// character clock's time at the first and last.
struct SDissolve
{
    int m_nFrames = 0;
    double m_fProgress = 0.0;
    double m_fOpacity = 1.0;
    bool m_bInOrder = true;
    double m_fFirst = -1.0;
    double m_fLast = -1.0;
};
SDissolve ReadDissolve(const std::string& p_sLog, const std::string& p_sNpc)
{
    SDissolve d;
    std::istringstream In(p_sLog);
    for (std::string sLine; std::getline(In, sLine);)
    {
        const size_t nAt = sLine.find(p_sNpc + " dissolve ");
        double p = 0.0, o = 0.0, t = 0.0;
        if (nAt == std::string::npos ||
            std::sscanf(sLine.c_str() + nAt + p_sNpc.size(), " dissolve %lf opacity %lf at %lf", &p, &o, &t) != 3)
            continue;
        d.m_bInOrder = d.m_bInOrder && p >= d.m_fProgress && o <= d.m_fOpacity;
        if (d.m_fFirst < 0.0)
            d.m_fFirst = t;
        d.m_fLast = t;
        d.m_fProgress = p;
        d.m_fOpacity = o;
        ++d.m_nFrames;
    }
    return d;
}

// Host and joiner on the level; returns the NPC the host's debug command
// killed (0 when it did not).
unsigned MeetAndKill(SLevelCopy& p_rHost, SLevelCopy& p_rJoiner, const char* p_szLevel, const char* p_szKillAt)
{
    if (!p_rHost.Start(p_szLevel, "7431", "Alpha", "QELBRIN_ONLINE_HOST", p_szKillAt))
        return 0;
    EXPECT_TRUE(WaitFor(p_rHost.LogPath(), "Game :: Join", 300.0)) << p_rHost.Log();
    if (!p_rJoiner.Start(p_szLevel, "7432", "Beta", "QELBRIN_ONLINE_SEARCH", nullptr))
        return 0;
    EXPECT_TRUE(WaitFor(p_rJoiner.LogPath(), "GameOnline: the host plays level 10 (kind 0); it loads here", 300.0))
        << p_rJoiner.Log();
    if (!WaitFor(p_rHost.LogPath(), "Debug: killing generic NPC ", 400.0))
        return 0;
    const std::string sHost = p_rHost.Log();
    unsigned nKilled = 0;
    return std::sscanf(sHost.c_str() + sHost.find("Debug: killing generic NPC "), "Debug: killing generic NPC %x",
                       &nKilled) == 1
               ? nKilled
               : 0;
}

// Per machine: the records of its log, the kill's death animation; the
// host alone draws the loot (once when p_bLootLogged: a walker's draw that
// drops nothing says nothing).
void ExpectOneDeathEach(const std::string& p_sHost, const std::string& p_sJoiner, const std::string& p_sNpc,
                        const char* p_szId, bool p_bLootLogged)
{
    int nMachine = 0;
    for (const std::string* p : {&p_sHost, &p_sJoiner})
    {
        const char* szWho = nMachine++ == 0 ? "host" : "joiner";
        EXPECT_NE(p->find("Network game: the other machine's player joins the level"), std::string::npos) << szWho;
        EXPECT_EQ(p->find("does not unpack"), std::string::npos) << szWho << ": a record was refused\n" << *p;
        // One of the four death animations, chosen by each machine.
        EXPECT_EQ(CountOf(*p, p_sNpc + " death animation 300"), 1) << szWho << "\n" << *p;
    }
    const std::string sDraw = std::string("Generic NPC ") + p_szId + ": loot draw";
    EXPECT_EQ(CountOf(p_sHost, p_sNpc + " loot item ") + CountOf(p_sHost, sDraw), p_bLootLogged ? 1 : 0) << p_sHost;
    EXPECT_EQ(CountOf(p_sJoiner, p_sNpc + " loot item ") + CountOf(p_sJoiner, sDraw), 0) << p_sJoiner;
}
} // namespace

TEST(CoopNpcDeath, BothMachinesSeeTheHostsKillDieAndDissolveAndTheLootDropsOnce)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    SLevelCopy Host, Joiner;
    const unsigned nKilled = MeetAndKill(Host, Joiner, "Levels/NpcTest/NpcTest.gel", "5");
    ASSERT_NE(nKilled, 0u) << Host.Log() << "\n******** joiner\n" << Joiner.Log();
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%x", nKilled);
    const std::string sNpc = std::string("NPC trace: ") + szId;
    // The body leaves the world on both machines.
    const std::string sGone = sNpc + " pool: removed";
    ASSERT_TRUE(WaitFor(Host.LogPath(), sGone, 240.0)) << Host.Log();
    ASSERT_TRUE(WaitFor(Joiner.LogPath(), sGone, 120.0)) << Joiner.Log() << "\n******** host\n" << Host.Log();
    const std::string sHost = Host.Log(), sJoiner = Joiner.Log();
    ExpectOneDeathEach(sHost, sJoiner, sNpc, szId, true);
    int nMachine = 0;
    for (const std::string* p : {&sHost, &sJoiner})
    {
        const char* szWho = nMachine++ == 0 ? "host" : "joiner";
        // Dying, then out of the world, once.
        const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(*p);
        ASSERT_EQ(aTrace.count(nKilled), 1u) << szWho << "\n" << *p;
        const std::vector<int>& anStates = aTrace.at(nKilled).m_anStates;
        ASSERT_FALSE(anStates.empty()) << szWho;
        EXPECT_NE(std::find(anStates.begin(), anStates.end(), 1009), anStates.end()) << szWho;
        EXPECT_EQ(CountOf(*p, sNpc + " pool: removed"), 1) << szWho;
        // The dissolve, in order (each machine steps its own frames: their
        // count follows its frame rate): 3 s on the host; the other
        // machine's begins later and ends with the host's killed event.
        const SDissolve d = ReadDissolve(*p, sNpc);
        EXPECT_TRUE(d.m_bInOrder) << szWho;
        EXPECT_GE(d.m_nFrames, 5) << szWho;
        if (p == &sHost)
        {
            EXPECT_NEAR(d.m_fLast - d.m_fFirst, 3.0, 0.35) << szWho;
            EXPECT_LE(d.m_fOpacity, 0.05) << szWho;
        }
        std::printf("%s: NPC %s went through %zu states, dissolved over %.2f s in %d frames\n", szWho, szId,
                    anStates.size(), d.m_fLast - d.m_fFirst, d.m_nFrames);
    }
}

// On the walker level the killed walker falls as a ragdoll on each machine:
// its root piece comes down, then the body freezes.
TEST(CoopNpcDeath, BothMachinesSeeTheHostsKilledWalkerFallAsARagdollAndFreeze)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    SLevelCopy Host, Joiner;
    // Early, while the walkers are still coming: the body falls clear of
    // the players.
    const unsigned nKilled = MeetAndKill(Host, Joiner, "Levels/WalkerTest/WalkerTest.gel", "1");
    ASSERT_NE(nKilled, 0u) << Host.Log() << "\n******** joiner\n" << Joiner.Log();
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%x", nKilled);
    const std::string sNpc = std::string("NPC trace: ") + szId;
    const std::string sFrozen = sNpc + " ragdoll frozen";
    ASSERT_TRUE(WaitFor(Host.LogPath(), sFrozen, 240.0)) << Host.Log();
    ASSERT_TRUE(WaitFor(Joiner.LogPath(), sFrozen, 120.0)) << Joiner.Log() << "\n******** host\n" << Host.Log();
    const std::string sHost = Host.Log(), sJoiner = Joiner.Log();
    ExpectOneDeathEach(sHost, sJoiner, sNpc, szId, false);
    int nMachine = 0;
    for (const std::string* p : {&sHost, &sJoiner})
    {
        const char* szWho = nMachine++ == 0 ? "host" : "joiner";
        std::vector<double> afHeights;
        bool bFrozenAfterFalling = false;
        double fFrozen = 0.0;
        std::istringstream In(*p);
        for (std::string sLine; std::getline(In, sLine);)
        {
            char szWhat[16] = {};
            double fHeight = 0.0;
            const size_t nAt = sLine.find(sNpc + " ragdoll ");
            if (nAt == std::string::npos ||
                std::sscanf(sLine.c_str() + nAt + sNpc.size(), " ragdoll %15s height %lf", szWhat, &fHeight) != 2)
                continue;
            if (std::string(szWhat) == "falls")
                afHeights.push_back(fHeight);
            else
            {
                bFrozenAfterFalling = afHeights.size() >= 2;
                fFrozen = fHeight;
            }
        }
        ASSERT_FALSE(afHeights.empty()) << szWho << "\n" << *p;
        const auto [itLow, itHigh] = std::minmax_element(afHeights.begin(), afHeights.end());
        std::printf("%s: walker %s's ragdoll root between %.1f and %.1f over %zu traced frames, frozen at %.1f\n", szWho,
                    szId, *itLow, *itHigh, afHeights.size(), fFrozen);
        // Thrown up by the death's push, it comes down and rests.
        EXPECT_TRUE(bFrozenAfterFalling) << szWho;
        EXPECT_GT(*itHigh - *itLow, 5.0) << szWho;
        EXPECT_LT(fFrozen, *itHigh) << szWho;
    }
}
