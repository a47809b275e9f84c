// The game run headless on Mesa's software renderer with the sample level
// loaded through the developer's chooser: one presented frame of the loaded
// level is read back through the game's frame capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/general_config.h"
#include "app/level_chooser.h"
#include "support/app_process.h"

namespace
{
std::string GamePath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin";
}

std::vector<unsigned char> SmallConfig()
{
    SGeneralConfig sConfig;
    uint8_t aRecord[kGeneralConfigRecordSize] = {};
    DecodeGeneralConfig(aRecord, sConfig);
    sConfig.m_nScreenWidth = 640;
    sConfig.m_nScreenHeight = 480;
    sConfig.m_nColourDepth = 32;
    sConfig.m_nWindowed = 1;
    std::vector<unsigned char> aFile(kGeneralConfigFileSize);
    EncodeGeneralConfigFile(sConfig, aFile.data());
    return aFile;
}

// A binary PPM (P6, 255) as R, G, B bytes; false when it is not one.
struct SImage
{
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<unsigned char> m_aRGB;
    const unsigned char* At(int x, int y) const { return &m_aRGB[(size_t(y) * size_t(m_nWidth) + size_t(x)) * 3]; }
};

bool ReadPpm(const std::vector<unsigned char>& p_aFile, SImage& p_rOut)
{
    const std::string sText(p_aFile.begin(), p_aFile.begin() + std::min<size_t>(p_aFile.size(), 32));
    int nMax = 0, nUsed = 0;
    if (std::sscanf(sText.c_str(), "P6 %d %d %d%n", &p_rOut.m_nWidth, &p_rOut.m_nHeight, &nMax, &nUsed) != 3 ||
        nMax != 255 || p_rOut.m_nWidth <= 0 || p_rOut.m_nHeight <= 0)
        return false;
    const size_t nStart = size_t(nUsed) + 1;
    const size_t nSize = size_t(p_rOut.m_nWidth) * size_t(p_rOut.m_nHeight) * 3;
    if (p_aFile.size() != nStart + nSize)
        return false;
    p_rOut.m_aRGB.assign(p_aFile.begin() + long(nStart), p_aFile.end());
    return true;
}

} // namespace

TEST(LevelFrameTest, AFrameOfTheLoadedSampleLevelIsCapturedBeforeTheQuit)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("general.cfg"), SmallConfig()));
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    const std::string sSample = "Levels/Sample/Sample.gel";
    std::copy(sSample.begin(), sSample.end(), aNames.begin());
    ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("level.nam"), aNames));
    const std::string sData = Folder.File("data");
    ASSERT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {}));

    const std::string sFrame = Folder.File("frame.ppm");
    const AppTest::SProcessResult r =
        AppTest::RunProcess(GamePath(), {"--user-dir", Folder.Path(), "--data", sData},
                            {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + sFrame, "QELBRIN_CAPTURE_AFTER=10"}, 400.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    ASSERT_NE(sLog.find("Frame capture: frame "), std::string::npos) << sLog;
    // Captured after the level ran, before the quit.
    EXPECT_LT(sLog.find("Level Load 10, mission 0"), sLog.find("Frame capture: frame ")) << sLog;

    SImage Image;
    ASSERT_TRUE(ReadPpm(AppTest::ReadBinaryFile(sFrame), Image));
    ASSERT_EQ(Image.m_nWidth, 640);
    ASSERT_EQ(Image.m_nHeight, 480);
    // The deferred frame's output, not the loading screen's black.
    const unsigned char* pCentre = Image.At(320, 240);
    EXPECT_GT(pCentre[0] + pCentre[1] + pCentre[2], 0);
    // Run again with an unwritable path: the game says so and still quits.
    const AppTest::SProcessResult r2 =
        AppTest::RunProcess(GamePath(), {"--user-dir", Folder.Path(), "--data", sData},
                            {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + Folder.File("none/frame.ppm")}, 400.0);
    ASSERT_TRUE(r2.m_bExited) << r2.m_sStderr;
    EXPECT_EQ(r2.m_nExitCode, 0) << r2.m_sStderr;
    EXPECT_NE(AppTest::ReadTextFile(Folder.File("Log.txt")).find("/none/frame.ppm\" not written"), std::string::npos);
}

namespace
{
// The mean of the three channels over the picture.
double MeanBrightness(const SImage& p_rImage)
{
    double f = 0.0;
    for (unsigned char c : p_rImage.m_aRGB)
        f += c;
    return f / double(p_rImage.m_aRGB.size());
}
} // namespace

// The sample level's clock drives its light: a frame at 13:00 is lit and
// fogged as the day, one at 1:00 as the night.
TEST(LevelFrameTest, TheSampleLevelIsLitByItsHourOfTheDay)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("general.cfg"), SmallConfig()));
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    const std::string sSample = "Levels/Sample/Sample.gel";
    std::copy(sSample.begin(), sSample.end(), aNames.begin());
    ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("level.nam"), aNames));
    const std::string sData = Folder.File("data");
    ASSERT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {}));
    SImage aImages[2];
    const char* apszHours[2] = {"13", "1"};
    for (int i = 0; i < 2; ++i)
    {
        const std::string sFrame = Folder.File(i == 0 ? "day.ppm" : "night.ppm");
        const AppTest::SProcessResult r = AppTest::RunProcess(
            GamePath(), {"--user-dir", Folder.Path(), "--data", sData},
            // Fixed steps of 1/25 s: 200 frames run past the day title card's 7.5 s.
            {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + sFrame, "QELBRIN_CAPTURE_AFTER=200",
             "QELBRIN_REPLAY_MODE=2", std::string("QELBRIN_START_HOUR=") + apszHours[i]},
            400.0);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        EXPECT_NE(sLog.find(std::string("Day/night clock: start hour ") + apszHours[i]), std::string::npos) << sLog;
        ASSERT_TRUE(ReadPpm(AppTest::ReadBinaryFile(sFrame), aImages[i]));
    }
    const double fDay = MeanBrightness(aImages[0]), fNight = MeanBrightness(aImages[1]);
    std::printf("mean brightness: day %.1f, night %.1f\n", fDay, fNight);
    EXPECT_GT(fDay, fNight + 10.0);

    // In the level's first seconds the day card covers it: a dark veil with
    // its dark red panels.
    const std::string sCard = Folder.File("card.ppm");
    const AppTest::SProcessResult r = AppTest::RunProcess(
        GamePath(), {"--user-dir", Folder.Path(), "--data", sData},
        {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + sCard, "QELBRIN_CAPTURE_AFTER=10", "QELBRIN_REPLAY_MODE=2",
         "QELBRIN_START_HOUR=13"},
        400.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    SImage Card;
    ASSERT_TRUE(ReadPpm(AppTest::ReadBinaryFile(sCard), Card));
    int nPanel = 0;
    for (size_t i = 0; i + 2 < Card.m_aRGB.size(); i += 3)
        nPanel += Card.m_aRGB[i] > Card.m_aRGB[i + 1] + 30 ? 1 : 0;
    std::printf("day card: mean brightness %.1f, %d panel pixels\n", MeanBrightness(Card), nPanel);
    EXPECT_LT(MeanBrightness(Card), fDay / 2.0);
    EXPECT_GT(nPanel, 5000);
}
