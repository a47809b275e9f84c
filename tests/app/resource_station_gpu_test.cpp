// The sample level's campfire and water source in the game, headless on
// Mesa's software renderer: at half past midnight the player character, who
// starts within reach of both, lights the fire and draws water (run option
// QELBRIN_STATION_USE=1), and the frame seen from behind the player shows the
// fire's flames and light that a run without the option lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
using SImage = AppTest::SCapturedImage;

// Pixels warm in one frame and brighter than in the other by more than 60
// over the three channels.
int CountNewWarmPixels(const SImage& p_rWith, const SImage& p_rWithout)
{
    int n = 0;
    for (int y = 0; y < p_rWith.m_nHeight; ++y)
        for (int x = 0; x < p_rWith.m_nWidth; ++x)
        {
            const unsigned char* p = p_rWith.At(x, y);
            const unsigned char* q = p_rWithout.At(x, y);
            n += p[0] > p[2] + 10 && p[0] + p[1] + p[2] > q[0] + q[1] + q[2] + 60 ? 1 : 0;
        }
    return n;
}
} // namespace

TEST(ResourceStationLevelTest, ThePlayerLightsTheSampleLevelsFireAndDrawsWater)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    SImage aImages[2];
    std::string asLogs[2];
    for (int i = 0; i < 2; ++i)
    {
        const bool bUse = i == 1;
        SCOPED_TRACE(bUse ? "stations used" : "stations left alone");
        AppTest::CTempFolder Folder;
        std::string sData;
        ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
        const std::string sFrame = Folder.File("frame.ppm");
        // 250 frames of 1/25 s run past the day title card; the fire is lit after a second.
        std::vector<std::string> asEnv = AppTest::FrameCaptureEnvironment(sFrame, 250, "0.5");
        if (bUse)
            asEnv.push_back("QELBRIN_STATION_USE=1");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        asLogs[i] = AppTest::ReadTextFile(Folder.File("Log.txt"));
        ASSERT_NE(asLogs[i].find("Frame capture: frame "), std::string::npos) << asLogs[i];
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), aImages[i]));
        AppTest::KeepCapturedImage(aImages[i], bUse ? "resource_station_fire_lit.png" : "resource_station_fire_out.png");
    }
    // The player (instance 0x19) uses each station once; the water source
    // answers it and the player drinks.
    const struct
    {
        const char* m_szLine;
        bool m_bWithout, m_bWith;
    } kLines[] = {
        {"Player 0 lights the fire 100001a", false, true},
        {"Player 0 draws water at 100001b", false, true},
        {"Water source 100001b gives 1 unit(s) to 19", false, true},
        {"CPersonnage 0 : boit 1 unite(s)", false, true},
    };
    for (const auto& l : kLines)
    {
        EXPECT_EQ(asLogs[0].find(l.m_szLine) != std::string::npos, l.m_bWithout) << l.m_szLine << "\n" << asLogs[0];
        EXPECT_EQ(asLogs[1].find(l.m_szLine) != std::string::npos, l.m_bWith) << l.m_szLine << "\n" << asLogs[1];
    }
    const size_t nFirst = asLogs[1].find("Player 0 lights the fire");
    EXPECT_EQ(asLogs[1].find("Player 0 lights the fire", nFirst + 1), std::string::npos) << "lit once";
    // The flames and their light: warm pixels the unlit night lacks.
    const int nNew = CountNewWarmPixels(aImages[1], aImages[0]);
    std::printf("pixels the fire makes warm and bright: %d\n", nNew);
    EXPECT_GT(nNew, 200);
}
