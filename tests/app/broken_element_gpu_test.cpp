// The sample level's broken cart in the game, headless on Mesa's software
// renderer: the player starts at the landing point in the cart with three
// cogwheels (QELBRIN_PLAYER_ITEMS), gives one at each press of the interact
// goal, and the cart's repair panel counts them up to its leaving panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

TEST(BrokenElementLevelTest, ThePlayerRepairsTheSampleLevelsCartWithTheCogwheelsItAsksFor)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    const std::string sFrame = Folder.File("frame.ppm");
    // Past the day title card, one press a second; the frame after the last.
    std::vector<std::string> asEnv = {"QELBRIN_LANDING_POINT=3", "QELBRIN_PLAYER_ITEMS=COGWHEEL:3",
                                      "QELBRIN_PLAYER_INTERACT_AT=8,9,10"};
    const std::vector<std::string> asCapture = AppTest::FrameCaptureEnvironment(sFrame, 300, "13");
    asEnv.insert(asEnv.end(), asCapture.begin(), asCapture.end());
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image)) << sLog;
    AppTest::KeepCapturedImage(Image, "broken_element_repaired.png");
    // The panel counts each cogwheel given, in order, then leaves the needs for the leaving panel.
    size_t nAt = 0;
    for (const char* szLine :
         {"Broken element 10000a0: repair panel COGWHEEL 0/3", "Broken element 10000a0: repair panel COGWHEEL 1/3",
          "Broken element 10000a0: repair panel COGWHEEL 2/3", "Broken element 10000a0: leaving panel"})
    {
        nAt = sLog.find(szLine, nAt);
        ASSERT_NE(nAt, std::string::npos) << szLine << "\n" << sLog;
    }
    // Each press gave one cogwheel, which the cart took.
    int nAccepted = 0;
    for (size_t n = sLog.find("reparation acceptee"); n != std::string::npos;
         n = sLog.find("reparation acceptee", n + 1))
        ++nAccepted;
    EXPECT_EQ(nAccepted, 3) << sLog;
}
