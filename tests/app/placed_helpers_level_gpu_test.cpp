// The sample level's placed helpers in the running game: the ladder finds
// its foot and top against the east wall, a level started at the landing
// point beside it puts the player there, and the player who takes the ladder
// is carried over the wall to its top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/level_chooser.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
std::string RunSample(const std::vector<std::string>& p_aEnv, AppTest::SCapturedImage* p_pImage = nullptr,
                      const char* p_szShot = nullptr)
{
    AppTest::CTempFolder Folder;
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    const std::string sLevel = "Levels/Sample/Sample.gel";
    std::copy(sLevel.begin(), sLevel.end(), aNames.begin());
    const std::string sData = Folder.File("data");
    if (!AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::SmallWindowConfig()) ||
        !AppTest::WriteBinaryFile(Folder.File("level.nam"), aNames) ||
        !AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {}))
        return "";
    std::vector<std::string> aEnv = {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + Folder.File("frame.ppm"),
                                     "QELBRIN_CAPTURE_AFTER=240", "QELBRIN_REPLAY_MODE=2", "QELBRIN_START_HOUR=13"};
    aEnv.insert(aEnv.end(), p_aEnv.begin(), p_aEnv.end());
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv);
    EXPECT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    if (p_pImage != nullptr)
    {
        EXPECT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(Folder.File("frame.ppm")), *p_pImage));
        if (p_szShot != nullptr)
            AppTest::KeepCapturedImage(*p_pImage, p_szShot);
    }
    return AppTest::ReadTextFile(Folder.File("Log.txt"));
}

// The x of the first "climb ends at (x, y, z)" line, or a large number.
float ClimbEndX(const std::string& p_sLog)
{
    const size_t n = p_sLog.find("climb ends at (");
    float x = 1e9f;
    if (n != std::string::npos)
        std::sscanf(p_sLog.c_str() + n, "climb ends at (%f", &x);
    return x;
}
} // namespace

TEST(PlacedHelpersLevelTest, APlayerStartedAtTheLandingPointClimbsTheLadderOverTheWall)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::SCapturedImage Away;
    const std::string sLog =
        RunSample({"QELBRIN_LADDER_USE=1", "QELBRIN_LANDING_POINT=1"}, &Away, "placed_helpers_ladder.png");
    EXPECT_NE(sLog.find("Ladder 1000060: foot (1422, 0, 0), top (1580, 0, 0)"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Ladder, wrong placement"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Player 0 put at landing point 1 (1350, 0, 30)"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Ladder 1000060: climb up begins"), std::string::npos) << sLog;
    // Carried from the foot in front of the wall to the top behind it.
    EXPECT_GT(ClimbEndX(sLog), 1550.0f) << sLog;
    EXPECT_LT(ClimbEndX(sLog), 1620.0f) << sLog;
    EXPECT_EQ(sLog.find("Erreur pas de poins du chute"), std::string::npos) << sLog;
}

TEST(PlacedHelpersLevelTest, APlayerStartedAtTheLandingPointStandsInTheTutorialZoneAndSeesItsHelp)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::SCapturedImage Image;
    const std::string sLog = RunSample({"QELBRIN_LANDING_POINT=1"}, &Image, "placed_helpers_tutorial.png");
    EXPECT_EQ(sLog.find("sans text defini"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Help text 133427 shown (3 line(s), found)"), std::string::npos) << sLog;
    ASSERT_GT(Image.m_nWidth, 0);
    // The three lines' dark red panels, centred on the screen: counted in
    // the middle half of the picture, around its height's middle.
    int nPanel = 0, nLeft = 0, nRight = 0;
    for (int y = Image.m_nHeight * 45 / 100; y < Image.m_nHeight * 60 / 100; ++y)
        for (int x = Image.m_nWidth / 4; x < Image.m_nWidth * 3 / 4; ++x)
        {
            const unsigned char* p = Image.At(x, y);
            if (p[0] > p[1] + 25 && p[0] > p[2] + 25 && p[0] < 200)
            {
                ++nPanel;
                (x < Image.m_nWidth / 2 ? nLeft : nRight) += 1;
            }
        }
    EXPECT_GT(nPanel, Image.m_nWidth * Image.m_nHeight / 100) << "the help's panels";
    // Centred: about as much of them left of the middle as right of it.
    EXPECT_GT(nLeft, nRight / 2) << "the panels sit right of the text";
}

TEST(PlacedHelpersLevelTest, TheLevelScriptProtectsTeleportsAndWalksThePlayerToTheLadderWhichItClimbs)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::SCapturedImage Image;
    // The sample script's tour starts when its variable 1 is written.
    const std::string sLog = RunSample({"QELBRIN_SCRIPT_VARIABLE=1"}, &Image, "scripted_player_tour.png");
    EXPECT_NE(sLog.find("Script variable 1 set to 1"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("CPersonnage 0 : teleporte en (1350, "), std::string::npos) << sLog;
    EXPECT_NE(sLog.find(", mode 0"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("CPersonnage 0 : chemin de 1 noeud(s) a 120"), std::string::npos) << sLog;
    // Beside the ladder its proposal shows, and the path's end gives the
    // player over to it: the climb carries it over the wall.
    EXPECT_NE(sLog.find("CPersonnage 0 : proposition 6 de 1000060 affichee"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Ladder 1000060: climb up begins"), std::string::npos) << sLog;
    EXPECT_GT(ClimbEndX(sLog), 1550.0f) << sLog;
    EXPECT_EQ(sLog.find("Unknow teleportation mode"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("instance inconnue"), std::string::npos) << sLog;
    ASSERT_GT(Image.m_nWidth, 0);
}
