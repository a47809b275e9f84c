// The player test level (data/Levels/PlayerTest) run in the game headless on
// Mesa's software renderer: its script makes the placed start the player
// character, the level start counts it, and the keyboard walks it. A key let
// go first hands player 0 the keyboard (it starts on a game pad), then the
// forward key is held for two seconds; the captured frame tells where the
// player and the game camera are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
struct SPoint
{
    float x = 0, y = 0, z = 0;
};

bool ReadLoggedPoint(const std::string& p_sLog, const std::string& p_sPrefix, SPoint& p_rOut)
{
    const size_t nAt = p_sLog.rfind(p_sPrefix);
    return nAt != std::string::npos &&
           std::sscanf(p_sLog.c_str() + nAt + p_sPrefix.size(), "(%f, %f, %f)", &p_rOut.x, &p_rOut.y, &p_rOut.z) == 3;
}
} // namespace

TEST(PlayerTestLevelTest, TheKeyboardWalksThePlayerAndTheGameCameraFollowsFromBehind)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    const std::string sFrame = Folder.File("player_walk.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 560, "13");
    // K is let go three times (any one after the level has started hands
    // player 0 the keyboard), then W is held for 50 frames: two seconds at
    // the fixed 25 frames a second, after the title card.
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=150:K,250:K,350:K,400:W:50");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("play starts with 1 player(s)"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Controls: player 0 plays on the keyboard and mouse"), std::string::npos) << sLog;
    SPoint Player, Eye;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: player 0 at ", Player)) << sLog;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: camera 0 mode 1 at ", Eye)) << sLog;
    // It started at (0, 1, -800) facing +z, the way it walked.
    EXPECT_GT(Player.z, -800.0f + 300.0f) << sLog;
    EXPECT_LT(std::fabs(Player.x), 150.0f) << sLog;
    EXPECT_NEAR(Player.y, 0.0f, 5.0f) << sLog;
    // The game camera stands behind it (on the side it came from) and above.
    EXPECT_LT(Eye.z, Player.z - 100.0f) << sLog;
    EXPECT_GT(Eye.y, Player.y + 50.0f) << sLog;
    AppTest::SCapturedImage Image;
    if (AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image))
        AppTest::KeepCapturedImage(Image, "player_test_level_walked.png");
}
