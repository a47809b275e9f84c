// A molotov's fire in the sample level, headless on Mesa's software
// renderer: player 0 carries molotovs (QELBRIN_PLAYER_ITEMS) and at 7 s uses
// one from its inventory (QELBRIN_PLAYER_USE_ITEM_AT); its throw lets the
// bottle go from the hand, the bottle flies and lands in front of it, and
// the frames seen from behind the player show the pool of flames that a run
// without the throw lacks. The flames flicker and rise and fall, so the
// pixels they brighten change from frame to frame: each run captures a
// series of frames and the fire is judged on the brightest of them.
#include <gtest/gtest.h>

#include <algorithm>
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

// The series: kFrames frames, kEvery frames (0.6 s) apart, from frame 250
// (10 s on a quiet machine; the flames lit near 8 s burn 5.5 s or more).
// The throw comes at 7 s of game clock while the capture counts frames, and
// on a loaded machine the pixels the fire brightens at a given frame vary
// more, from frame to frame and from run to run: the series spans 3.6 s so
// that the grown fire is in it either way.
constexpr int kFrames = 7;
constexpr int kEvery = 15;

// A frame of the series: "frame.ppm", then "frame-1.ppm", ...
std::string SeriesFile(const AppTest::CTempFolder& p_rFolder, int p_nIndex)
{
    const std::string sName = p_nIndex == 0 ? std::string("frame.ppm") : "frame-" + std::to_string(p_nIndex) + ".ppm";
    return p_rFolder.File(sName.c_str());
}
} // namespace

TEST(MolotovFireLevelTest, PlayerZerosMolotovLightsAPoolOfFlamesInTheSampleLevel)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    std::vector<SImage> aImages[2];
    std::string asLogs[2];
    for (int i = 0; i < 2; ++i)
    {
        const bool bThrow = i == 1;
        SCOPED_TRACE(bThrow ? "molotov thrown" : "nothing thrown");
        AppTest::CTempFolder Folder;
        std::string sData;
        ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
        // 250 frames of 1/25 s; the throw at 7 s lands within a second.
        std::vector<std::string> asEnv = AppTest::FrameCaptureEnvironment(SeriesFile(Folder, 0), 250, "0.5");
        asEnv.push_back("QELBRIN_CAPTURE_COUNT=" + std::to_string(kFrames));
        asEnv.push_back("QELBRIN_CAPTURE_EVERY=" + std::to_string(kEvery));
        asEnv.push_back("QELBRIN_PLAYER_ITEMS=MOLOTOV:2");
        if (bThrow)
            asEnv.push_back("QELBRIN_PLAYER_USE_ITEM_AT=7:MOLOTOV");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        asLogs[i] = AppTest::ReadTextFile(Folder.File("Log.txt"));
        ASSERT_NE(asLogs[i].find("Frame capture: frame "), std::string::npos) << asLogs[i];
        aImages[i].resize(kFrames);
        for (int f = 0; f < kFrames; ++f)
            ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(SeriesFile(Folder, f)), aImages[i][f]))
                << "frame " << f << " of the series\n" << asLogs[i];
        AppTest::KeepCapturedImage(aImages[i][0], bThrow ? "molotov_fire_lit.png" : "molotov_fire_none.png");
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
    // Where player 0 and the camera stood at each captured frame of each run
    // (the player stands between the camera and the fire).
    for (int i = 0; i < 2; ++i)
        for (const char* szLine : {"Frame capture: player 0 at ", "Frame capture: camera 0 mode "})
            for (size_t n = asLogs[i].find(szLine); n != std::string::npos; n = asLogs[i].find(szLine, n + 1))
                std::printf("%s: %s\n", i == 1 ? "thrown" : "none", asLogs[i].substr(n, asLogs[i].find('\n', n) - n).c_str());
    // The pool of flames fills a patch ahead of the player: each frame of the
    // throw's series against the same frame of the run without it, judged on
    // the brightest. Each run seeds its random draws from the clock, so the
    // flames' sizes and spread, and how much of them the player hides, differ
    // from run to run, and from machine to machine the brightest frame has
    // brightened from about 1,700 to 4,000 pixels. The other way round
    // (pixels the run without the throw has brighter) measures what differs
    // between two runs anyway: none so far.
    int nBrightest = 0, nNoise = 0;
    for (int f = 0; f < kFrames; ++f)
    {
        const int nNew = CountNewBrightPixels(aImages[1][f], aImages[0][f]);
        const int nOther = CountNewBrightPixels(aImages[0][f], aImages[1][f]);
        std::printf("frame %d: pixels the molotov's fire brightens: %d (the other way: %d)\n", 250 + f * kEvery, nNew,
                    nOther);
        nBrightest = std::max(nBrightest, nNew);
        nNoise = std::max(nNoise, nOther);
    }
    EXPECT_GT(nBrightest, 500);
    EXPECT_GT(nBrightest, 4 * nNoise);
}
