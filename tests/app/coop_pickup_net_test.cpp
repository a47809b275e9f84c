// Two game processes meet on 127.0.0.1 in the sample level: the host plays
// it through the developer's chooser, the joining copy loads the level the
// host tells it. Some seconds into its level the joining copy's player is
// put on the medical kit and presses interact: the host grants the pickup to
// that player, the kit flies to it and leaves the world on both machines,
// and only the joining machine, which owns that player, gives it the kit's
// health — once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
constexpr const char* kSampleLevel = "Levels/Sample/Sample.gel";
// The sample script's player start and its medium medical kit (kind 2).
constexpr const char* kPlayerStart = "0x01000019";
constexpr const char* kKit = "0x01000073";

std::string DiscoveryPort()
{
    static const int s_nPort = 30028 + static_cast<int>(::getpid() % 1000) * 32;
    return std::to_string(s_nPort);
}

bool WaitFor(const std::string& p_sPath, const char* p_szText, double p_fSeconds)
{
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(p_fSeconds * 1000));
    while (std::chrono::steady_clock::now() < Deadline)
    {
        if (AppTest::ReadTextFile(p_sPath).find(p_szText) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

int CountOf(const std::string& p_sLog, const std::string& p_sText)
{
    int n = 0;
    for (size_t i = p_sLog.find(p_sText); i != std::string::npos; i = p_sLog.find(p_sText, i + 1))
        ++n;
    return n;
}

struct SSampleCopy
{
    AppTest::CTempFolder m_Folder;
    std::string m_sData;
    pid_t m_nPid = -1;
    ~SSampleCopy()
    {
        if (m_nPid <= 0)
            return;
        ::kill(m_nPid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
    }
    bool Start(const char* p_szUser, const char* p_szPersona, const char* p_szRole, bool p_bHost)
    {
        if (!AppTest::PrepareLevelRunFolder(m_Folder, kSampleLevel, m_sData))
            return false;
        std::vector<std::string> aEnv = {
            "QELBRIN_ONLINE_DISCOVERY=127.0.0.1:" + DiscoveryPort() + ":1", std::string("QELBRIN_USER_ID=") + p_szUser,
            std::string("QELBRIN_PERSONA=") + p_szPersona, std::string(p_szRole) + "=1",
            // The level runs until the capture frame: long enough to meet.
            "QELBRIN_CAPTURE_FRAME=" + m_Folder.File("frame.ppm"), "QELBRIN_CAPTURE_AFTER=100000"};
        if (p_bHost)
            aEnv.push_back("QELBRIN_LEVEL=10");
        else
        {
            // Its level starts once the host's runs: 5 s in, its player is
            // put on the kit (the script's teleport, camera reset), then it
            // presses interact a few times (a press before the host has the
            // player's new place is refused).
            aEnv.push_back(std::string("QELBRIN_SCRIPT_MESSAGE_AT=5:311,") + kPlayerStart + "," + kKit + ",0");
            aEnv.push_back("QELBRIN_PLAYER_INTERACT_AT=8,10,12,14,16");
        }
        m_nPid = AppTest::StartProcess(AppTest::GameExecutablePath(), {"--user-dir", m_Folder.Path(), "--data", m_sData},
                                       aEnv, m_Folder.File("stderr.txt"));
        return m_nPid > 0;
    }
    std::string LogPath() const { return m_Folder.File("Log.txt"); }
    std::string Log() const { return AppTest::ReadTextFile(LogPath()); }
};
} // namespace

TEST(CoopPickup, TheJoinersPlayerTakesTheKitOnceAndItLeavesBothWorlds)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    SSampleCopy Host, Joiner;
    ASSERT_TRUE(Host.Start("7421", "Alpha", "QELBRIN_ONLINE_HOST", true));
    ASSERT_TRUE(WaitFor(Host.LogPath(), "Game :: Join", 300.0)) << Host.Log();
    ASSERT_TRUE(Joiner.Start("7422", "Beta", "QELBRIN_ONLINE_SEARCH", false));
    ASSERT_TRUE(WaitFor(Joiner.LogPath(), "GameOnline: the host plays level 10 (kind 0); it loads here", 300.0))
        << Joiner.Log();
    // The take, as each machine runs it: the host names the taker as the
    // player of the joining machine (machine 1).
    const std::string sTaken = "Pickup 1000073 (kind 2): taken by ffff01";
    ASSERT_TRUE(WaitFor(Joiner.LogPath(), "Pickup 1000073 leaves the world", 400.0))
        << Joiner.Log() << "\n******** host\n" << Host.Log();
    ASSERT_TRUE(WaitFor(Host.LogPath(), "Pickup 1000073 leaves the world", 60.0)) << Host.Log();
    const std::string sHost = Host.Log(), sJoiner = Joiner.Log();
    EXPECT_NE(sJoiner.find("controle 1000073 active (genre 17)"), std::string::npos) << sJoiner;
    int nMachine = 0;
    for (const std::string* p : {&sHost, &sJoiner})
    {
        const char* szWho = nMachine++ == 0 ? "host" : "joiner";
        EXPECT_NE(p->find("Network game: the other machine's player joins the level"), std::string::npos) << szWho;
        EXPECT_EQ(CountOf(*p, "Pickup 1000073 (kind 2): taken by "), 1) << szWho << "\n" << *p;
        EXPECT_EQ(CountOf(*p, sTaken), 1) << szWho << "\n" << *p;
        EXPECT_EQ(p->find("does not unpack"), std::string::npos) << szWho << ": a record was refused\n" << *p;
    }
    // The joining machine owns the taker: it alone gives the kit, once.
    EXPECT_EQ(CountOf(sJoiner, "CPersonnage 0 : prend le bonus 2"), 1) << sJoiner;
    EXPECT_EQ(CountOf(sJoiner, "prend le bonus"), 1) << sJoiner;
    EXPECT_EQ(CountOf(sHost, "prend le bonus"), 0) << sHost;
}
