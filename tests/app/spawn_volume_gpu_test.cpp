// The sample level's spawn volume in the game, headless on Mesa's software
// renderer: 11 s into the level the script gives the volume by the player's
// start its five slots of walkers, and the three slots one player uses
// fill from the level's pool; the debug kill takes a walker at 13 s and
// its slot fills again once the walkers' respawn delay (2 s in this run's
// tuning variables) has passed. A frame is kept as a picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

// The data's tuning variables with the walkers' respawn delay changed.
bool WriteTuningWithRespawnDelay(const std::string& p_sData, const char* p_szSeconds)
{
    const std::string sPath = p_sData + "/GeneralVars2.dat";
    std::string sText = AppTest::ReadTextFile(std::string(QELBRIN_DATA_DIR) + "/GeneralVars2.dat");
    const std::string sKey = "Zombie temps entre Repopes apres mort: ";
    const size_t nAt = sText.find(sKey);
    if (nAt == std::string::npos)
        return false;
    const size_t nEnd = sText.find('\n', nAt);
    sText.replace(nAt + sKey.size(), nEnd - nAt - sKey.size(), p_szSeconds);
    std::error_code oError;
    std::filesystem::remove(sPath, oError);
    return AppTest::WriteBinaryFile(sPath, std::vector<unsigned char>(sText.begin(), sText.end()));
}
} // namespace

TEST(SpawnVolumeLevelTest, TheSampleLevelsVolumeFillsItsSlotsWithWalkersAndRefillsAKilledOnesSlot)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    ASSERT_TRUE(WriteTuningWithRespawnDelay(sData, "2"));
    const std::string sFrame = Folder.File("frame.ppm");
    // 18 s of game time at 25 frames a second.
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 450, "13");
    aEnv.push_back("QELBRIN_NPC_KILL_AT=13");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 900.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Frame capture: frame "), std::string::npos) << sLog;
    EXPECT_EQ(Count(sLog, "parked in the pool"), 4) << sLog;
    EXPECT_EQ(sLog.find("ne contient pas de points de pathfinding"), std::string::npos) << sLog;
    const size_t nKill = sLog.find("Debug: killing generic NPC");
    ASSERT_NE(nKill, std::string::npos) << sLog;
    // Three slots filled before the kill, one again after it.
    const std::string sBefore = sLog.substr(0, nKill), sAfter = sLog.substr(nKill);
    EXPECT_EQ(Count(sBefore, "Spawn volume 1000020: slot"), 3) << sLog;
    EXPECT_EQ(Count(sAfter, "Spawn volume 1000020: slot"), 1) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "spawn_volume_walkers.png");
}
