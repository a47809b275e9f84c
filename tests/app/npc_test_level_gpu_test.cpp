// The generic NPC test level (data/Levels/NpcTest) run in the game headless
// on Mesa's software renderer through the developer's chooser: its script
// types the four placed bodies as NPCs of the minimal generic kind, parks
// them in the level's pool and makes them appear; one walks the spawner's
// polyline. The log tells each step; a frame is kept as a picture, and the
// bodies must show in it.
#include <gtest/gtest.h>

#include <string>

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

TEST(NpcTestLevelTest, TheScriptParksTheTestNpcsAndMakesThemAppear)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/NpcTest/NpcTest.gel", sData));
    const std::string sFrame = Folder.File("npc_test.ppm");
    const AppTest::SProcessResult r =
        AppTest::RunGameOnFolder(Folder, sData, AppTest::FrameCaptureEnvironment(sFrame, 260, "13"), 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Level load refused"), std::string::npos) << sLog;
    EXPECT_EQ(Count(sLog, "parked in the pool"), 4) << sLog;
    EXPECT_EQ(Count(sLog, "appears at (-300, 0, 500)"), 3) << sLog;
    EXPECT_EQ(Count(sLog, "appears at (600, 0, 1000)"), 1) << sLog;
    EXPECT_EQ(sLog.find("le spawner n'a pas de polyline"), std::string::npos) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "npc_test_level.png");
    // Below the wall only the ground (a dull green) shows, and the bodies,
    // near white in their material.
    int nBright = 0;
    for (int y = Image.m_nHeight * 47 / 100; y < Image.m_nHeight; ++y)
        for (int x = 0; x < Image.m_nWidth; ++x)
        {
            const unsigned char* p = Image.At(x, y);
            nBright += p[0] >= 200 && p[1] >= 200 && p[2] >= 200 ? 1 : 0;
        }
    EXPECT_GT(nBright, 200) << "bright pixels on the ground: " << nBright;
}
