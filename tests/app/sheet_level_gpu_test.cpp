// The sample level's recipe sheet in the game, headless on Mesa's software
// renderer: the player starts at the landing point beside it (key 4),
// presses the interact goal once, learns the sheet's recipe and the recipe
// book is asked for at its page; the sheet leaves the world and a second
// press teaches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/coop_copies.h"
#include "support/game_frame_capture.h"

TEST(SheetLevelTest, ThePlayerPicksTheSampleLevelsRecipeSheetAndLearnsItsRecipe)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    const std::string sFrame = Folder.File("frame.ppm");
    // Past the day title card: a press, and a second one a second later.
    std::vector<std::string> asEnv = {"QELBRIN_LANDING_POINT=4", "QELBRIN_PLAYER_INTERACT_AT=8,9"};
    const std::vector<std::string> asCapture = AppTest::FrameCaptureEnvironment(sFrame, 300, "11");
    asEnv.insert(asEnv.end(), asCapture.begin(), asCapture.end());
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    AppTest::SCapturedImage Image;
    if (AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image))
        AppTest::KeepCapturedImage(Image, "recipe_sheet_picked.png");
    // Recipe 40 is page 4 of the recipe book's menu 45.
    const size_t nLearned = sLog.find("Player 0 learns recipe 40");
    ASSERT_NE(nLearned, std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Recipe book: menu 45, page 4", nLearned), std::string::npos) << sLog;
    EXPECT_EQ(AppTest::CountText(sLog, "learns recipe"), 1) << "the picked sheet is gone: the second press teaches nothing\n"
                                                    << sLog;
}
