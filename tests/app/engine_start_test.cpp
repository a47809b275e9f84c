// The game starts the engine's modules through their own initialisation and
// lets them go at shutdown: engine.log gets the tables' use and the game
// services the engine still lacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{

TEST(GameEngineStart, ModulesComeUpThroughTheirInitialisationAndReportAtShutdown)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    ASSERT_FALSE(Folder.Path().empty());
    ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::SmallWindowConfig()));
    const std::string sData = QELBRIN_DATA_DIR;
    const std::string sGame = sData.substr(0, sData.rfind('/')) + "/qelbrin";
    const AppTest::SProcessResult Result =
        AppTest::RunProcess(sGame, {"--user-dir", Folder.Path()}, {"QELBRIN_QUIT_AFTER_FRAMES=3"}, 240.0);
    ASSERT_TRUE(Result.m_bExited) << Result.m_sStderr;
    EXPECT_EQ(Result.m_nExitCode, 0) << Result.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("engine.log"));
    // The game's capacities, in the tables the module initialisation made:
    // the default bitmap and texture are left (the level's render targets
    // went with the level's close before the report).
    EXPECT_NE(sLog.find("Bitmap Handles\t\t= 1 / 2500  (Max ID = 0)\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Texture Handles\t\t= 1 / 2500  (Max ID = 0)\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("CPU Mesh Handles\t= 0 / 500  (Max ID = -1)\n"), std::string::npos) << sLog;
    // The game gives the engine every hook: the player cameras its views,
    // the game instances their shader-value lists, and the rest.
    EXPECT_EQ(sLog.find("Engine hook not set : camera views\n"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Engine hook not set : instance semantic lists\n"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Engine hook not set : "), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Engine modules initialisation failed"), std::string::npos);
    const std::string sGameLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    EXPECT_NE(sGameLog.find("Engine modules initialized\n"), std::string::npos) << sGameLog;
}

} // namespace
