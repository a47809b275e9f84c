// A molotov's fire in the sample level, headless on Mesa's software
// renderer: player 0 carries molotovs (QELBRIN_PLAYER_ITEMS) and at 7 s uses
// one from its inventory (QELBRIN_PLAYER_USE_ITEM_AT); its throw lets the
// bottle go from the hand, the bottle flies and lands in front of it, and
// the frame seen from behind the player shows the pool of flames that a run
// without the throw lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
using SImage = AppTest::SCapturedImage;

// Pixels brighter in one frame than in the other by more than 60 over the
// three channels (the sample's flame textures are white, tinted grey).
int CountNewBrightPixels(const SImage& p_rWith, const SImage& p_rWithout)
{
    int n = 0;
    for (int y = 0; y < p_rWith.m_nHeight; ++y)
        for (int x = 0; x < p_rWith.m_nWidth; ++x)
        {
            const unsigned char* p = p_rWith.At(x, y);
            const unsigned char* q = p_rWithout.At(x, y);
            n += p[0] + p[1] + p[2] > q[0] + q[1] + q[2] + 60 ? 1 : 0;
        }
    return n;
}
} // namespace

TEST(MolotovFireLevelTest, PlayerZerosMolotovLightsAPoolOfFlamesInTheSampleLevel)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    SImage aImages[2];
    std::string asLogs[2];
    for (int i = 0; i < 2; ++i)
    {
        const bool bThrow = i == 1;
        SCOPED_TRACE(bThrow ? "molotov thrown" : "nothing thrown");
        AppTest::CTempFolder Folder;
        std::string sData;
        ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
        const std::string sFrame = Folder.File("frame.ppm");
        // 250 frames of 1/25 s; the throw at 7 s lands within a second and
        // its flames burn at least 5.5 s.
        std::vector<std::string> asEnv = AppTest::FrameCaptureEnvironment(sFrame, 250, "0.5");
        asEnv.push_back("QELBRIN_PLAYER_ITEMS=MOLOTOV:2");
        if (bThrow)
            asEnv.push_back("QELBRIN_PLAYER_USE_ITEM_AT=7:MOLOTOV");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        asLogs[i] = AppTest::ReadTextFile(Folder.File("Log.txt"));
        ASSERT_NE(asLogs[i].find("Frame capture: frame "), std::string::npos) << asLogs[i];
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), aImages[i]));
        AppTest::KeepCapturedImage(aImages[i], bThrow ? "molotov_fire_lit.png" : "molotov_fire_none.png");
    }
    for (const char* szLine : {"Run option: player 0 uses \"MOLOTOV\"", "Player 0 throws item ",
                               "A molotov thrown by 1000019 lands at"})
    {
        EXPECT_EQ(asLogs[0].find(szLine), std::string::npos) << szLine;
        EXPECT_NE(asLogs[1].find(szLine), std::string::npos) << szLine << "\n" << asLogs[1];
    }
    // Where the bottle left the hand and where it landed.
    for (const char* szLine : {"Player 0 throws item ", "A molotov thrown by "})
        if (const size_t n = asLogs[1].find(szLine); n != std::string::npos)
            std::printf("%s\n", asLogs[1].substr(n, asLogs[1].find('\n', n) - n).c_str());
    // The pool of flames fills a wide patch ahead of the player.
    const int nNew = CountNewBrightPixels(aImages[1], aImages[0]);
    std::printf("pixels the molotov's fire brightens: %d\n", nNew);
    EXPECT_GT(nNew, 2000);
}
