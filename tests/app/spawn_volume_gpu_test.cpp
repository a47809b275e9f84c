// The sample level's spawn volume in the game, headless on Mesa's software
// renderer: the script gives the volume west of the player's start five
// slots of walkers, and the three slots one player uses fill from the
// level's pool; the walkers eat at the carcass lying in the volume, then
// come for the player. The level's ground map shelters part of its toxic
// cloud. A frame is kept as a picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
int Count(const std::string& p_sText, const std::string& p_sWhat)
{
    int n = 0;
    for (size_t i = p_sText.find(p_sWhat); i != std::string::npos; i = p_sText.find(p_sWhat, i + 1))
        ++n;
    return n;
}

} // namespace

TEST(SpawnVolumeLevelTest, TheSampleLevelsVolumeFillsTheSlotsOnePlayerUsesWithWalkers)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    const std::string sFrame = Folder.File("frame.ppm");
    // 10 s of game time at 25 frames a second.
    const std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 250, "13");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 900.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Frame capture: frame "), std::string::npos) << sLog;
    // The script's four walkers and the level start's row of 90.
    EXPECT_NE(sLog.find("NPC pre-creation: row 1, 90 CZombieSimple made"), std::string::npos) << sLog;
    EXPECT_EQ(AppTest::CountPrecreatedParked(sLog), 90) << sLog;
    EXPECT_EQ(Count(sLog, "parked in the pool"), 4 + 90) << sLog;
    EXPECT_NE(sLog.find("Spawn volume 1000020: 5 slot(s) of NPC kind 10, 1 point(s)"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("ne contient pas de points de pathfinding"), std::string::npos) << sLog;
    // Three of the five slots for one player, each filled once, from the pool.
    EXPECT_EQ(Count(sLog, "Spawn volume 1000020: slot"), 3) << sLog;
    EXPECT_GE(Count(sLog, "appears at (-1"), 3) << sLog;
    // The carcass in the volume draws them: they go to eat at it.
    EXPECT_NE(sLog.find("Spawn volume 1000020: tainted meal 1000025"), std::string::npos) << sLog;
    EXPECT_GE(Count(sLog, "eats at tainted meal 1000025"), 3) << sLog;
    // The ground map the level build wrote shelters the toxic cloud's east
    // half: 7 texels by 13.
    EXPECT_NE(sLog.find("Ground map: 91 sheltered texel(s)"), std::string::npos) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "spawn_volume_walkers.png");
}
