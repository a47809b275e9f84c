// Two game processes meet on 127.0.0.1: the host plays the sample level, the
// joining copy starts on the title screen and loads the level the host tells
// it; each adds the other machine's player beside its own and receives that
// player's replicated fields and visible state, with none of them refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/app_process.h"

namespace {

std::string GamePath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin";
}

std::string DiscoveryPort()
{
    static const int s_nPort = 30016 + static_cast<int>(::getpid() % 1000) * 32;
    return std::to_string(s_nPort);
}

struct SPlayerProcess {
    AppTest::CTempFolder m_Folder;
    std::string m_sData;
    pid_t m_nPid = -1;
    ~SPlayerProcess() { AppTest::StopCopy(m_nPid); }
    bool Start(const char* p_szUser, const char* p_szPersona, const char* p_szRole, bool p_bLevel)
    {
        // The level chooser's file names the sample level for level 10.
        std::vector<unsigned char> aNames(10 * 1024, 0);
        const std::string sLevel = "Levels/Sample/Sample.gel";
        std::copy(sLevel.begin(), sLevel.end(), aNames.begin());
        if (!AppTest::WriteBinaryFile(m_Folder.File("level.nam"), aNames)) return false;
        m_sData = QELBRIN_DATA_DIR;
        std::vector<std::string> aEnv = {
            "QELBRIN_ONLINE_DISCOVERY=127.0.0.1:" + DiscoveryPort() + ":1", std::string("QELBRIN_USER_ID=") + p_szUser,
            std::string("QELBRIN_PERSONA=") + p_szPersona, std::string(p_szRole) + "=1",
            // The level runs until the capture frame: long enough to meet.
            "QELBRIN_CAPTURE_FRAME=" + m_Folder.File("frame.ppm"), "QELBRIN_CAPTURE_AFTER=100000"};
        if (p_bLevel) aEnv.push_back("QELBRIN_LEVEL=10");
        m_nPid = AppTest::StartProcess(GamePath(), {"--user-dir", m_Folder.Path(), "--data", m_sData}, aEnv,
                                       m_Folder.File("stderr.txt"));
        return m_nPid > 0;
    }
    std::string Log() const { return AppTest::ReadTextFile(m_Folder.File("Log.txt")); }
};

}  // namespace

TEST(CoopPlayers, EachMachineShowsTheOtherMachinesPlayer)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    SPlayerProcess Host, Joiner;
    ASSERT_TRUE(Host.Start("7401", "Alpha", "QELBRIN_ONLINE_HOST", true));
    ASSERT_TRUE(AppTest::WaitForText(Host.m_Folder.File("Log.txt"), "Game :: Join", 240.0)) << Host.Log();
    // The joining copy names no level: it plays the one the host tells it.
    ASSERT_TRUE(Joiner.Start("7402", "Beta", "QELBRIN_ONLINE_SEARCH", false));
    ASSERT_TRUE(AppTest::WaitForText(Joiner.m_Folder.File("Log.txt"), "GameOnline: the host plays level 10 (kind 0); it loads here",
                        300.0))
        << Joiner.Log();
    const char* szReplica = "CPersonnage 1 : replica of the other machine's player at";
    ASSERT_TRUE(AppTest::WaitForText(Joiner.m_Folder.File("Log.txt"), szReplica, 300.0)) << Joiner.Log();
    ASSERT_TRUE(AppTest::WaitForText(Host.m_Folder.File("Log.txt"), szReplica, 60.0)) << Host.Log();
    for (const SPlayerProcess* p : {&Host, &Joiner}) {
        const std::string sLog = p->Log();
        EXPECT_NE(sLog.find("Network game: the other machine's player joins the level"), std::string::npos);
        EXPECT_EQ(sLog.find("(CPersonnage)"), std::string::npos) << "a player record was refused:\n" << sLog;
        EXPECT_EQ(sLog.find("(CPersoVisibleInterface)"), std::string::npos) << "a visible state was refused:\n" << sLog;
        EXPECT_EQ(sLog.find("(CLevelStartEvent)"), std::string::npos) << "the level start was refused:\n" << sLog;
    }
    EXPECT_NE(Host.Log().find("GameOnline: level 10 (kind 0) is told to the other player"), std::string::npos);
    EXPECT_NE(Joiner.Log().find("Level Load 10"), std::string::npos);
}
