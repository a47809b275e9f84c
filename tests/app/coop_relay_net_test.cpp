// Ten co-op starts through faulty relays: two game processes on 127.0.0.1,
// the host playing the sample level and the joining copy loading the level
// the host tells it, with every datagram between them crossing relays that
// lose, repeat and reorder some of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/app_process.h"
#include "support/faulty_join_way.h"
#include "support/game_frame_capture.h"

namespace {

std::string DiscoveryPort()
{
    // A block of its own: ten starts take ten discovery ports.
    static const int s_nPort = 40000 + static_cast<int>(::getpid() % 600) * 32;
    return std::to_string(s_nPort);
}

// The whole run's end: every wait stops there, so that ten starts stay
// within the test's time however slow the machine.
std::chrono::steady_clock::time_point g_RunDeadline = std::chrono::steady_clock::time_point::max();

bool WaitFor(const std::string& p_sPath, const char* p_szText, double p_fSeconds)
{
    const auto Deadline = std::min(
        g_RunDeadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(p_fSeconds * 1000)));
    while (std::chrono::steady_clock::now() < Deadline) {
        if (AppTest::ReadTextFile(p_sPath).find(p_szText) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The lines of a copy's log about its link to the other machine, for a
// start that failed.
std::string LinkLines(const std::string& p_sLog)
{
    std::string sOut;
    size_t nStart = 0;
    while (nStart < p_sLog.size()) {
        size_t nEnd = p_sLog.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = p_sLog.size();
        const std::string sLine = p_sLog.substr(nStart, nEnd - nStart);
        for (const char* szKey : {"Online", "Mirrodyne", "Game ::", "peer", "Level Load", "other machine", "refused"})
            if (sLine.find(szKey) != std::string::npos) {
                sOut += "    " + sLine + "\n";
                break;
            }
        nStart = nEnd + 1;
    }
    return sOut;
}

}  // namespace

namespace {

// One copy of a relayed start: the sample level in a small window, its
// frame captured a while after the other machine's player is here; the
// joiner searches on its own discovery port (a relay's).
struct SRelayedCopy {
    AppTest::CTempFolder m_Folder;
    std::string m_sData;
    pid_t m_nPid = -1;
    ~SRelayedCopy() { AppTest::StopCopy(m_nPid); }
    bool Start(const std::string& p_sUser, const char* p_szPersona, const char* p_szRole, uint16_t p_nDiscovery,
               bool p_bHost)
    {
        if (!AppTest::PrepareLevelRunFolder(m_Folder, "Levels/Sample/Sample.gel", m_sData)) return false;
        std::vector<std::string> aEnv = {
            "QELBRIN_ONLINE_DISCOVERY=127.0.0.1:" + std::to_string(p_nDiscovery) + ":1", "QELBRIN_USER_ID=" + p_sUser,
            std::string("QELBRIN_PERSONA=") + p_szPersona, std::string(p_szRole) + "=1",
            "QELBRIN_CAPTURE_FRAME=" + m_Folder.File("frame.ppm"), "QELBRIN_CAPTURE_AFTER=120",
            "QELBRIN_CAPTURE_WITH_PARTNER=1"};
        if (p_bHost) aEnv.push_back("QELBRIN_LEVEL=10");
        m_nPid = AppTest::StartProcess(AppTest::GameExecutablePath(), {"--user-dir", m_Folder.Path(), "--data", m_sData},
                                       aEnv, m_Folder.File("stderr.txt"));
        return m_nPid > 0;
    }
    std::string LogPath() const { return m_Folder.File("Log.txt"); }
    std::string Log() const { return AppTest::ReadTextFile(LogPath()); }
};

struct SRelayedStart {
    SRelayedCopy m_Host, m_Joiner;
    std::unique_ptr<SFaultyJoinWay> m_pWay;
};

// The other machine's player as this copy showed it at its capture: drawn
// with its body, its chest in view, within p_fSnap of where its own machine
// had it. Empty when all holds, else what failed.
std::string CheckPartner(const std::string& p_sLog, const std::string& p_sOther, float p_fSnap)
{
    const size_t nLine = p_sLog.find("Frame capture: player 1 at (");
    if (nLine == std::string::npos) return "no other player at the capture";
    const std::string sLine = p_sLog.substr(nLine, p_sLog.find('\n', nLine) - nLine);
    if (!sLine.ends_with(", with its body")) return "drawn without its body: " + sLine;
    std::smatch sMatch;
    if (!std::regex_search(p_sLog, sMatch, std::regex("Frame capture: player 1 in view at \\(([-0-9.]+), ([-0-9.]+)\\)")))
        return "the other player is not in front of the view";
    const float fX = std::stof(sMatch[1].str()), fY = std::stof(sMatch[2].str());
    if (!(fX > 0.0f && fX < 1.0f && fY > 0.0f && fY < 1.0f))
        return "the other player is off the screen at " + sMatch[1].str() + ", " + sMatch[2].str();
    AppTest::SLoggedPoint Shown, Own;
    if (!AppTest::ReadLoggedPoint(p_sLog, "Frame capture: player 1 at ", Shown) ||
        !AppTest::ReadLoggedPoint(p_sOther, "Frame capture: player 0 at ", Own))
        return "a position is missing";
    const float fApart = std::hypot(Shown.x - Own.x, Shown.y - Own.y, Shown.z - Own.z);
    std::printf("  the other player shown %.1f from where its machine has it (snap %.0f), in view at %.3f, %.3f\n",
                double(fApart), double(p_fSnap), double(fX), double(fY));
    if (fApart > p_fSnap) return "the replica is " + std::to_string(fApart) + " from its owner";
    return std::string();
}

}  // namespace

// Ten co-op starts, each joiner reaching its host only through relays on
// 127.0.0.1 that drop 10 %, send twice 5 % and hold back 10 % of the
// datagrams both ways, searches included: each start reaches play on both
// copies, each shows the other machine's player with its body in view, and
// the replica stands within the snap distance (400) of where its owner has
// it. The starts run five at a time (a game under the sanitizers spends
// about a minute of one core on its start), and the whole run stops waiting
// after thirteen minutes (under the test's limit of fifteen): a start not in
// play by then has failed.
TEST(CoopPlayers, TenStartsThroughFaultyRelaysShowBothPlayersOnBothScreens)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    constexpr int kStarts = 10;
    constexpr int kAtOnce = 5;
    g_RunDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(13);
    constexpr float kSnapDistance = 400.0f;
    CUdpRelay::SFaults sFaults;
    sFaults.m_fDrop = 0.10;
    sFaults.m_fDuplicate = 0.05;
    sFaults.m_fReorder = 0.10;
    const uint16_t nBase = static_cast<uint16_t>(std::stoi(DiscoveryPort()));
    int nReached = 0;
    for (int nFirst = 0; nFirst < kStarts; nFirst += kAtOnce) {
        std::vector<std::unique_ptr<SRelayedStart>> aStarts;
        for (int k = nFirst; k < nFirst + kAtOnce && k < kStarts; ++k) {
            aStarts.push_back(std::make_unique<SRelayedStart>());
            ASSERT_TRUE(aStarts.back()->m_Host.Start(std::to_string(7801 + 2 * k), "Alpha", "QELBRIN_ONLINE_HOST",
                                                     static_cast<uint16_t>(nBase + k), true));
        }
        for (size_t i = 0; i < aStarts.size(); ++i) {
            SRelayedStart& r = *aStarts[i];
            const int k = nFirst + static_cast<int>(i);
            ASSERT_TRUE(WaitFor(r.m_Host.LogPath(), "Game :: Join", 300.0)) << r.m_Host.Log();
            std::smatch sMatch;
            const std::string sErr = AppTest::ReadTextFile(r.m_Host.m_Folder.File("stderr.txt"));
            ASSERT_TRUE(std::regex_search(sErr, sMatch, std::regex("member port ([0-9]+)"))) << sErr;
            r.m_pWay = std::make_unique<SFaultyJoinWay>(static_cast<uint32_t>(2000 + 31 * k));
            ASSERT_TRUE(r.m_pWay->Start(static_cast<uint16_t>(std::stoi(sMatch[1].str())),
                                        static_cast<uint16_t>(nBase + k), sFaults, sFaults));
            ASSERT_TRUE(r.m_Joiner.Start(std::to_string(7802 + 2 * k), "Beta", "QELBRIN_ONLINE_SEARCH",
                                         r.m_pWay->GetSearchPort(), false));
        }
        for (size_t i = 0; i < aStarts.size(); ++i) {
            SRelayedStart& r = *aStarts[i];
            const int k = nFirst + static_cast<int>(i);
            SCOPED_TRACE("start " + std::to_string(k));
            const bool bJoiner = WaitFor(r.m_Joiner.LogPath(), "Frame capture: camera 0 mode", 500.0);
            const bool bHost = bJoiner && WaitFor(r.m_Host.LogPath(), "Frame capture: camera 0 mode", 200.0);
            r.m_pWay->Stop();
            const CUdpRelay::SCounts sCounts = r.m_pWay->m_Members.GetCounts();
            std::printf("start %d: %u forwarded, %u dropped, %u duplicated, %u reordered\n", k, sCounts.m_nForwarded,
                        sCounts.m_nDropped, sCounts.m_nDuplicated, sCounts.m_nReordered);
            std::fflush(stdout);
            EXPECT_TRUE(bJoiner && bHost) << "no capture with the other player on "
                                          << (bJoiner ? "the host" : "the joiner") << "\n  host:\n"
                                          << LinkLines(r.m_Host.Log()) << "  joiner:\n"
                                          << LinkLines(r.m_Joiner.Log());
            if (!bJoiner || !bHost) continue;
            const std::string sHost = r.m_Host.Log(), sJoiner = r.m_Joiner.Log();
            bool bGood = true;
            for (const std::string* p : {&sHost, &sJoiner}) {
                const char* szWho = p == &sHost ? "host" : "joiner";
                const std::string sFault = CheckPartner(*p, p == &sHost ? sJoiner : sHost, kSnapDistance);
                EXPECT_TRUE(sFault.empty()) << szWho << ": " << sFault;
                EXPECT_EQ(p->find("(CPersonnage)"), std::string::npos) << szWho << ": a player record was refused";
                EXPECT_EQ(p->find("(CPersoVisibleInterface)"), std::string::npos)
                    << szWho << ": a visible state was refused";
                bGood = bGood && sFault.empty();
            }
            EXPECT_NE(sJoiner.find("Level Load 10"), std::string::npos);
            nReached += bGood ? 1 : 0;
        }
    }
    EXPECT_EQ(nReached, kStarts);
}
