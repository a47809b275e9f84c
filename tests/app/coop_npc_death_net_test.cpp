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
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/coop_copies.h"
#include "support/game_frame_capture.h"

namespace
{

using AppTest::CountText;
using AppTest::WaitForText;

// The run's own settings; the host kills p_szKillAt seconds after the other
// player is here (the nearest NPC of kind p_szKillKind when given).
std::vector<std::string> CopyEnvironment(const AppTest::CCoopCopy& p_rCopy, const char* p_szKillAt,
                                         const char* p_szKillKind = nullptr)
{
    std::vector<std::string> aEnv = {"QELBRIN_START_HOUR=13", "QELBRIN_NPC_TRACE=1",
                                     // The level runs until the test ends it.
                                     "QELBRIN_CAPTURE_FRAME=" + p_rCopy.File("frame.ppm"),
                                     "QELBRIN_CAPTURE_AFTER=100000"};
    if (p_szKillAt != nullptr)
    {
        aEnv.push_back(std::string("QELBRIN_NPC_KILL_AT=") + p_szKillAt);
        aEnv.push_back("QELBRIN_NPC_KILL_AFTER_PARTNER=1");
        if (p_szKillKind != nullptr)
            aEnv.push_back(std::string("QELBRIN_NPC_KILL_KIND=") + p_szKillKind);
    }
    return aEnv;
}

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
unsigned MeetAndKill(AppTest::CCoopCopy& p_rHost, AppTest::CCoopCopy& p_rJoiner, const char* p_szLevel,
                     const char* p_szKillAt, const char* p_szKillKind = nullptr)
{
    const std::string sPort = AppTest::CoopDiscoveryPort(30028);
    if (!p_rHost.Start(p_szLevel, sPort, "7431", "Alpha", true, CopyEnvironment(p_rHost, p_szKillAt, p_szKillKind)))
        return 0;
    EXPECT_TRUE(WaitForText(p_rHost.LogPath(), "Game :: Join", 300.0)) << p_rHost.Log();
    if (!p_rJoiner.Start(p_szLevel, sPort, "7432", "Beta", false, CopyEnvironment(p_rJoiner, nullptr)))
        return 0;
    EXPECT_TRUE(WaitForText(p_rJoiner.LogPath(), "GameOnline: the host plays level 10 (kind 0); it loads here", 300.0))
        << p_rJoiner.Log();
    if (!WaitForText(p_rHost.LogPath(), "Debug: killing generic NPC ", 400.0))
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
        EXPECT_EQ(CountText(*p, p_sNpc + " death animation 300"), 1) << szWho << "\n" << *p;
    }
    const std::string sDraw = std::string("Generic NPC ") + p_szId + ": loot draw";
    EXPECT_EQ(CountText(p_sHost, p_sNpc + " loot item ") + CountText(p_sHost, sDraw), p_bLootLogged ? 1 : 0) << p_sHost;
    EXPECT_EQ(CountText(p_sJoiner, p_sNpc + " loot item ") + CountText(p_sJoiner, sDraw), 0) << p_sJoiner;
}
} // namespace

TEST(CoopNpcDeath, BothMachinesSeeTheHostsKillDieAndDissolveAndTheLootDropsOnce)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::CCoopCopy Host, Joiner;
    const unsigned nKilled = MeetAndKill(Host, Joiner, "Levels/NpcTest/NpcTest.gel", "5");
    ASSERT_NE(nKilled, 0u) << Host.Log() << "\n******** joiner\n" << Joiner.Log();
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%x", nKilled);
    const std::string sNpc = std::string("NPC trace: ") + szId;
    // The body leaves the world on both machines.
    const std::string sGone = sNpc + " pool: removed";
    ASSERT_TRUE(WaitForText(Host.LogPath(), sGone.c_str(), 240.0)) << Host.Log();
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), sGone.c_str(), 120.0)) << Joiner.Log() << "\n******** host\n" << Host.Log();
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
        EXPECT_EQ(CountText(*p, sNpc + " pool: removed"), 1) << szWho;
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
    AppTest::CCoopCopy Host, Joiner;
    // Early, while the walkers are still coming: the body falls clear of
    // the players. A walker (kind 10): the level's electric zombies get up
    // again by its pylons.
    const unsigned nKilled = MeetAndKill(Host, Joiner, "Levels/WalkerTest/WalkerTest.gel", "1", "10");
    ASSERT_NE(nKilled, 0u) << Host.Log() << "\n******** joiner\n" << Joiner.Log();
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%x", nKilled);
    const std::string sNpc = std::string("NPC trace: ") + szId;
    const std::string sFrozen = sNpc + " ragdoll frozen";
    ASSERT_TRUE(WaitForText(Host.LogPath(), sFrozen.c_str(), 240.0)) << Host.Log();
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), sFrozen.c_str(), 120.0)) << Joiner.Log() << "\n******** host\n" << Host.Log();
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
