// The game run headless on Mesa's software renderer with the sample level
// loaded through the developer's chooser: one presented frame of the loaded
// level is read back through the game's frame capture.
//
// The player character starts beside the door, on the door wall's far side,
// and the game camera frames it from behind, looking east along the wall.
// The lamps, the fire on the crate and the walking figure are seen from the
// level script's start camera (south of the door wall, looking north at the
// crate), which the run option QELBRIN_SCRIPT_CAMERA=1 keeps; the hour's
// light and the rain are seen from the game camera. (The night fog's sheet
// lies above the game camera's view, which looks along the ground.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/level_chooser.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"
#include "support/script_assembly.h"

namespace
{
using SImage = AppTest::SCapturedImage;
using AppTest::ReadCapturedPpm;

int ColourDistance(const unsigned char* a, const unsigned char* b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The mean red, green and blue of some pixels.
struct SMean
{
    double m_af[3] = {0.0, 0.0, 0.0};
};

std::ostream& operator<<(std::ostream& p_rOut, const SMean& p_rMean)
{
    return p_rOut << "(" << p_rMean.m_af[0] << ", " << p_rMean.m_af[1] << ", " << p_rMean.m_af[2] << ")";
}

// The mean colour over the rectangle [x0, x1] x [y0, y1].
SMean MeanColour(const SImage& p_rImage, int p_nX0, int p_nY0, int p_nX1, int p_nY1)
{
    SMean Mean;
    int n = 0;
    for (int y = p_nY0; y <= p_nY1; ++y)
        for (int x = p_nX0; x <= p_nX1; ++x, ++n)
            for (int c = 0; c < 3; ++c)
                Mean.m_af[c] += p_rImage.At(x, y)[c];
    for (double& f : Mean.m_af)
        f = n > 0 ? f / n : 0.0;
    return Mean;
}

// The mean of the three channels over the rectangle [x0, x1] x [y0, y1].
double MeanBrightness(const SImage& p_rImage, int p_nX0, int p_nY0, int p_nX1, int p_nY1)
{
    const SMean Mean = MeanColour(p_rImage, p_nX0, p_nY0, p_nX1, p_nY1);
    return (Mean.m_af[0] + Mean.m_af[1] + Mean.m_af[2]) / 3.0;
}

// A frame of the sample level seen from its script's start camera.
std::vector<std::string> ScriptCameraEnvironment(const std::string& p_sFrame, int p_nAfter, const std::string& p_sHour)
{
    std::vector<std::string> asEnv = AppTest::FrameCaptureEnvironment(p_sFrame, p_nAfter, p_sHour);
    asEnv.push_back("QELBRIN_SCRIPT_CAMERA=1");
    return asEnv;
}

size_t CountColours(const SImage& p_rImage)
{
    std::vector<uint32_t> aColours;
    for (size_t i = 0; i + 2 < p_rImage.m_aRGB.size(); i += 3)
        aColours.push_back(uint32_t(p_rImage.m_aRGB[i]) << 16 | uint32_t(p_rImage.m_aRGB[i + 1]) << 8 |
                           p_rImage.m_aRGB[i + 2]);
    std::sort(aColours.begin(), aColours.end());
    return size_t(std::unique(aColours.begin(), aColours.end()) - aColours.begin());
}

} // namespace

TEST(LevelFrameTest, AFrameOfTheLoadedSampleLevelIsCapturedBeforeTheQuit)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));

    const std::string sFrame = Folder.File("frame.ppm");
    // 200 frames at 13:00 run past the day title card, in the day's light.
    const AppTest::SProcessResult r =
        AppTest::RunGameOnFolder(Folder, sData, ScriptCameraEnvironment(sFrame, 200, "13"));
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    // The player character is in the level, out of this view behind the door wall.
    EXPECT_NE(sLog.find("play starts with 1 player(s)"), std::string::npos) << sLog;
    ASSERT_NE(sLog.find("Frame capture: frame "), std::string::npos) << sLog;
    // Captured after the level ran, before the quit.
    EXPECT_LT(sLog.find("Level Load 10, mission 0"), sLog.find("Frame capture: frame ")) << sLog;
    // The level's texture swap table is built from the world's instance table.
    EXPECT_NE(sLog.find("Texture swap table: "), std::string::npos) << sLog;

    SImage Image;
    ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    ASSERT_EQ(Image.m_nWidth, 640);
    ASSERT_EQ(Image.m_nHeight, 480);
    AppTest::KeepCapturedImage(Image, "level_frame_sample.png");
    // The level seen from its start camera (the camera point south of the
    // door wall, looking north at the crate): the floor, the door wall, the
    // east wall and the ramp stand out of the sky.
    const unsigned char* pSky = Image.At(320, 30);
    EXPECT_GT(pSky[0] + pSky[1] + pSky[2], 0) << "the deferred frame's output, not the loading screen's black";
    // The door wall faces the camera and turns its back to the 13:00 sun:
    // lit by the ambient light alone, it stands out of the sky less.
    const struct
    {
        const char* m_szWhat;
        int m_nX, m_nY, m_nDistance;
    } kGeometry[] = {{"floor, near", 320, 460, 60},
                     {"floor, far", 320, 250, 60},
                     {"door wall, west of the doorway", 220, 230, 40},
                     {"door wall, east of the doorway", 320, 228, 40},
                     {"east wall", 550, 235, 60},
                     {"ramp", 60, 350, 60}};
    for (const auto& r : kGeometry)
        EXPECT_GT(ColourDistance(Image.At(r.m_nX, r.m_nY), pSky), r.m_nDistance) << r.m_szWhat;
    EXPECT_GT(CountColours(Image), 500);
    // The level's store models stand out of what is behind them: the closed
    // door fills the doorway (the sky showed through it while the models
    // were not drawn) and the crate stands on the floor in front of the wall.
    EXPECT_GT(ColourDistance(Image.At(272, 230), pSky), 60) << "the door in the doorway";
    EXPECT_GT(ColourDistance(Image.At(320, 247), Image.At(320, 300)), 60) << "the crate on the floor";
    // The near floor has the ground texture's hue (its greenish checker under
    // the stream's stored colour), whatever the light's strength: green
    // leads, and the shares of the three channels are the texture's within a
    // tenth. A floor painted by its position (magenta here) fails both.
    const unsigned char* pNearFloor = Image.At(320, 460);
    EXPECT_GT(int(pNearFloor[1]), pNearFloor[0] + 20) << "the near floor's green";
    EXPECT_GT(int(pNearFloor[1]), pNearFloor[2] + 40) << "the near floor's green";
    const double afGround[3] = {0.325, 0.415, 0.225}; // the mean of the ground's two checker colours
    const double fFloorSum = double(pNearFloor[0]) + pNearFloor[1] + pNearFloor[2];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pNearFloor[c] / fFloorSum, afGround[c] / (afGround[0] + afGround[1] + afGround[2]), 0.1)
            << "channel " << c << " of the near floor";
    // The scenery crates stand on the floor in front of the east wall: the
    // upper half of the nearer one stands out of the floor below it (it was
    // lost in the floor while both were painted alike).
    EXPECT_GT(ColourDistance(Image.At(518, 254), Image.At(518, 275)), 60) << "a scenery crate";
    // Models go through the geometry buffer and the light pass: the two
    // side faces the nearer scenery crate shows face different ways and take
    // different light. Drawn without their normals, both had about the same
    // colour (within 5%). The face on the left is turned from the sun.
    const double fLeftFace = MeanBrightness(Image, 507, 252, 522, 264);
    const double fRightFace = MeanBrightness(Image, 529, 252, 538, 264);
    EXPECT_GT(std::max(fLeftFace, fRightFace), std::min(fLeftFace, fRightFace) * 1.25)
        << "the scenery crate's faces: " << fLeftFace << ", " << fRightFace;
    // The scenery crates wear their own material's planks (warm brown: red
    // over green over blue), not the default material's white, which the
    // day's light left bluish grey (about 73, 82, 89).
    const SMean Crate = MeanColour(Image, 529, 252, 538, 264);
    EXPECT_GT(Crate.m_af[0], Crate.m_af[2] + 25.0) << "the crate's planks: " << Crate;
    EXPECT_GT(Crate.m_af[0], Crate.m_af[1] + 10.0) << "the crate's planks: " << Crate;
    // The level's models take their own textures: the door has the door
    // texture's brown (red over green over blue), not the wall's grey.
    const unsigned char* pDoor = Image.At(272, 230);
    EXPECT_GT(int(pDoor[0]), pDoor[1] + 30) << "the door's brown";
    EXPECT_GT(int(pDoor[1]), pDoor[2] + 30) << "the door's brown";
    // The walking figure: the level script gives the path walker its skinned
    // model and animations, and it stands out of the floor in front of the
    // camera (it was an undrawn stand box): a body's worth of pixels in the
    // stretch of floor its path crosses (below the walls and the crates)
    // differ from the floor. Where it is along its path depends on how the
    // level's first frames went, so the whole stretch is searched.
    EXPECT_NE(sLog.find("plays its walk cycle"), std::string::npos) << sLog;
    const unsigned char* pFloor = Image.At(367, 400);
    int nFigure = 0;
    SMean Figure;
    for (int y = 280; y < 380; ++y)
        for (int x = 280; x < 560; ++x)
            if (ColourDistance(Image.At(x, y), pFloor) > 120)
            {
                ++nFigure;
                for (int c = 0; c < 3; ++c)
                    Figure.m_af[c] += Image.At(x, y)[c];
            }
    EXPECT_GT(nFigure, 600) << "the walking figure on the floor";
    // It has its material's slate blue (blue well over red), not the white
    // of a diffuse material without colour (red about equal to blue).
    for (double& f : Figure.m_af)
        f /= std::max(nFigure, 1);
    EXPECT_GT(Figure.m_af[2], Figure.m_af[0] + 25.0) << "the figure's colour: " << Figure;
    // The sky dome behind the level, under the fog of 13:00: a day's blue
    // where the empty far depth showed only the fog over black (83, 96, 109)
    // without it, and paler toward the horizon.
    const unsigned char aFogOverBlack[3] = {83, 96, 109};
    EXPECT_GT(ColourDistance(pSky, aFogOverBlack), 150) << "the sky dome";
    EXPECT_GT(int(pSky[2]), pSky[0] + 60) << "the sky dome's blue";
    const unsigned char* pHorizon = Image.At(320, 190);
    EXPECT_GT(int(pHorizon[0]), int(pSky[0])) << "the sky paler at the horizon";
    // Run again with an unwritable path: the game says so and still quits.
    const AppTest::SProcessResult r2 = AppTest::RunGameOnFolder(
        Folder, sData, {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + Folder.File("none/frame.ppm")});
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
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    SImage aImages[2];
    const char* apszHours[2] = {"13", "1"};
    for (int i = 0; i < 2; ++i)
    {
        const std::string sFrame = Folder.File(i == 0 ? "day.ppm" : "night.ppm");
        // 200 frames run past the day title card's 7.5 s.
        const AppTest::SProcessResult r =
            AppTest::RunGameOnFolder(Folder, sData, AppTest::FrameCaptureEnvironment(sFrame, 200, apszHours[i]));
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        EXPECT_NE(sLog.find(std::string("Day/night clock: start hour ") + apszHours[i]), std::string::npos) << sLog;
        ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), aImages[i]));
        AppTest::KeepCapturedImage(aImages[i], i == 0 ? "level_frame_day.png" : "level_frame_night.png");
    }
    const double fDay = MeanBrightness(aImages[0]), fNight = MeanBrightness(aImages[1]);
    std::printf("mean brightness: day %.1f, night %.1f\n", fDay, fNight);
    EXPECT_GT(fDay, fNight + 10.0);

    // In the level's first seconds the day card covers it: a dark veil with
    // its dark red panels.
    const std::string sCard = Folder.File("card.ppm");
    const AppTest::SProcessResult r =
        AppTest::RunGameOnFolder(Folder, sData, AppTest::FrameCaptureEnvironment(sCard, 10, "13"));
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    SImage Card;
    ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sCard), Card));
    int nPanel = 0;
    for (size_t i = 0; i + 2 < Card.m_aRGB.size(); i += 3)
        nPanel += Card.m_aRGB[i] > Card.m_aRGB[i + 1] + 30 ? 1 : 0;
    std::printf("day card: mean brightness %.1f, %d panel pixels\n", MeanBrightness(Card), nPanel);
    EXPECT_LT(MeanBrightness(Card), fDay / 2.0);
    EXPECT_GT(nPanel, 5000);
}

namespace
{
// How many of the sums are above their median by more than the margin.
int CountAboveMedianOf(const std::vector<int>& p_aSums, int p_nMargin)
{
    std::vector<int> aSorted = p_aSums;
    std::nth_element(aSorted.begin(), aSorted.begin() + long(aSorted.size() / 2), aSorted.end());
    const int nMedian = aSorted[aSorted.size() / 2];
    return int(std::count_if(p_aSums.begin(), p_aSums.end(), [&](int s) { return s > nMedian + p_nMargin; }));
}

// The sums of the channels of the pixels [x0, x1) of row y.
std::vector<int> RowSums(const SImage& p_rImage, int y, int x0, int x1)
{
    std::vector<int> aSums;
    for (int x = x0; x < x1; ++x)
    {
        const unsigned char* p = p_rImage.At(x, y);
        aSums.push_back(p[0] + p[1] + p[2]);
    }
    return aSums;
}

// Pixels brighter than their own row's median by more than the margin: the
// sky dome's colour changes from the horizon up, a streak stands out of its
// row.
int CountAboveRowMedian(const SImage& p_rImage, int x0, int y0, int x1, int y1, int p_nMargin)
{
    int nCount = 0;
    for (int y = y0; y < y1; ++y)
        nCount += CountAboveMedianOf(RowSums(p_rImage, y, x0, x1), p_nMargin);
    return nCount;
}

// Ground pixels (green leading) of the rectangle [x0, x1) x [y0, y1) whose
// blue is more than 0.6 of their green: the grey-white splash rings over
// the green checker (whose blue is under half its green, wet or dry).
int CountRingPixels(const SImage& p_rImage, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const unsigned char* p = p_rImage.At(x, y);
            n += p[1] > 30 && p[2] * 10 > p[1] * 6 ? 1 : 0;
        }
    return n;
}
} // namespace

// A rainy 13:00 on the sample level: the weather starts in full rain, the
// splash grid spans the island map's corners given by the level script, and
// the frame shows streaks over the sky and splash rings on the ground around
// the player (the splashes fall near the players) where a dry 13:00 shows
// neither. Seen from the game camera behind the player. The splashes land at
// random points, so the rings are counted on the best of a short series of
// frames (a single frame held as few as 13 ring pixels on a loaded machine).
TEST(LevelFrameTest, RainFallsAndSplashesOnTheSampleLevel)
{
    constexpr int kFrames = 4;
    constexpr int kEvery = 10;
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    std::vector<SImage> aImages[2];
    for (int i = 0; i < 2; ++i)
    {
        const bool bRain = i == 1;
        const std::string sName = bRain ? "rain" : "dry";
        std::vector<std::string> asEnv = AppTest::FrameCaptureEnvironment(Folder.File((sName + ".ppm").c_str()), 200, "13");
        asEnv.push_back("QELBRIN_CAPTURE_COUNT=" + std::to_string(kFrames));
        asEnv.push_back("QELBRIN_CAPTURE_EVERY=" + std::to_string(kEvery));
        if (bRain)
            asEnv.push_back("QELBRIN_RAIN=1");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        EXPECT_EQ(sLog.find("Weather: lasting rain from the start") != std::string::npos, bRain) << sLog;
        EXPECT_NE(sLog.find("Rain: splash grid from (-2000, -2000) to (2000, 2000)"), std::string::npos) << sLog;
        aImages[i].resize(kFrames);
        for (int f = 0; f < kFrames; ++f)
        {
            const std::string sFrame = f == 0 ? sName + ".ppm" : sName + "-" + std::to_string(f) + ".ppm";
            ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(Folder.File(sFrame.c_str())), aImages[i][f]))
                << "frame " << f << " of the series\n" << sLog;
        }
        AppTest::KeepCapturedImage(aImages[i][0], bRain ? "level_frame_rain.png" : "level_frame_dry.png");
    }
    // Streaks over the sky right of the HUD's bar and above the door wall;
    // rings on the ground left of the player, below the horizon, and left of
    // the grey arrow lying in reach of its start.
    const int nDryStreaks = CountAboveRowMedian(aImages[0][0], 240, 0, 640, 110, 12);
    const int nRainStreaks = CountAboveRowMedian(aImages[1][0], 240, 0, 640, 110, 12);
    int anRings[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        for (const SImage& rImage : aImages[i])
        {
            const int n = CountRingPixels(rImage, 0, 290, 240, 480);
            std::printf("%s frame: %d ring pixels\n", i == 1 ? "rain" : "dry", n);
            anRings[i] = std::max(anRings[i], n);
        }
    std::printf("streak pixels: dry %d, rain %d; ring pixels (best frame): dry %d, rain %d\n", nDryStreaks,
                nRainStreaks, anRings[0], anRings[1]);
    EXPECT_LT(nDryStreaks, 100);
    EXPECT_GT(nRainStreaks, 300);
    EXPECT_LT(anRings[0], 20);
    EXPECT_GT(anRings[1], 40);
}

namespace
{
// The sample level's script with its initialisation code's end (from the
// given line, or the init pass's "stop" when empty) replaced by more set-up.
std::vector<unsigned char> SampleScriptWithSetUp(const std::string& p_sSetUp, const std::string& p_sCutFrom = "")
{
    std::string sSource = ReadSourceFile("data/Levels/Sample/door_volume.zsa");
    const std::string sEnd = "    stop\nb0_run:";
    const size_t nAt = sSource.find(sEnd);
    const size_t nCut = p_sCutFrom.empty() ? nAt : sSource.find(p_sCutFrom);
    EXPECT_NE(nAt, std::string::npos);
    EXPECT_LE(nCut, nAt) << p_sCutFrom;
    if (nAt == std::string::npos || nCut > nAt)
        return {};
    sSource.replace(nCut, nAt - nCut, p_sSetUp);
    const std::vector<uint8_t> ab = AssembleScript(sSource);
    return std::vector<unsigned char>(ab.begin(), ab.end());
}

// Warm pixels (the flames' colours on the night's blue-grey) in the
// rectangle [x0, x1) x [y0, y1).
int CountFlamePixels(const SImage& p_rImage, int p_nX0, int p_nY0, int p_nX1, int p_nY1)
{
    int n = 0;
    for (int y = p_nY0; y < p_nY1; ++y)
        for (int x = p_nX0; x < p_nX1; ++x)
        {
            const unsigned char* p = p_rImage.At(x, y);
            n += p[0] > 30 && p[0] > p[2] + 10 ? 1 : 0;
        }
    return n;
}

// Pixels of one picture that the fire lights and the other does not: warm
// (red not below blue) and brighter by more than 30 over the three channels.
// The crate lamp colours the crates warm in both pictures. The flames are
// particles placed at random, dim and pale at night: how many pixels they
// cover changes from run to run, never to none.
int CountNewFlamePixels(const SImage& p_rWith, const SImage& p_rWithout, int p_nX0, int p_nY0, int p_nX1,
                        int p_nY1)
{
    int n = 0;
    for (int y = p_nY0; y < p_nY1; ++y)
        for (int x = p_nX0; x < p_nX1; ++x)
        {
            const unsigned char* p = p_rWith.At(x, y);
            const unsigned char* q = p_rWithout.At(x, y);
            n += p[0] >= p[2] && p[0] + p[1] + p[2] > q[0] + q[1] + q[2] + 30 ? 1 : 0;
        }
    return n;
}
} // namespace

// What a level script's initialisation code commands is there from the
// level's start: the hour of its mission, the fire on the crate, the hidden
// HUD. The sample level played as mission 1 with its script setting half past
// midnight and the crate on fire, against the level at that hour as the run
// option sets it, without the fire.
TEST(LevelFrameTest, ALevelScriptsInitialisationSetsTheHourAndStartsAFire)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    const std::string sSetUp = "    push 1037\n    push 1\n    push 30\n    post 3\n"          // 0:30 in mission 1
                               "    push 1560\n    push 4\n    push CRATE_INSTANCE\n    post 3\n" // the crate burns
                               "    push 1172\n    post 1\n";                                      // no HUD
    SImage aImages[2];
    for (int i = 0; i < 2; ++i)
    {
        const bool bSetUp = i == 1;
        SCOPED_TRACE(bSetUp ? "with the set-up" : "without");
        AppTest::CTempFolder Folder;
        std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
        const std::string sLevel = "Levels/Sample/Sample.gel";
        std::copy(sLevel.begin(), sLevel.end(), aNames.begin());
        const std::string sData = Folder.File("data");
        ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::SmallWindowConfig()));
        ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("level.nam"), aNames));
        ASSERT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {"Levels/Sample/CODE"}));
        const std::vector<unsigned char> abCode = SampleScriptWithSetUp(bSetUp ? sSetUp : "");
        ASSERT_FALSE(abCode.empty());
        ASSERT_TRUE(AppTest::WriteBinaryFile(sData + "/Levels/Sample/CODE", abCode));
        // 200 frames run past the day title card.
        const std::string sFrame = Folder.File("frame.ppm");
        std::vector<std::string> asEnv = {"QELBRIN_LEVEL=10", "QELBRIN_MISSION=1", "QELBRIN_CAPTURE_FRAME=" + sFrame,
                                          "QELBRIN_CAPTURE_AFTER=200", "QELBRIN_REPLAY_MODE=2",
                                          "QELBRIN_SCRIPT_CAMERA=1"};
        if (!bSetUp)
            asEnv.push_back("QELBRIN_START_HOUR=0.5");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
        ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), aImages[i]));
        AppTest::KeepCapturedImage(aImages[i], bSetUp ? "level_frame_script_setup.png" : "level_frame_half_past_midnight.png");
        if (!bSetUp)
            continue;
        // Each kind of command the initialisation code gave took effect.
        const struct
        {
            const char* m_szKind;
            const char* m_szLine;
            bool m_bPresent;
        } aKinds[] = {
            {"start hour (day/night clock)", "Day/night clock: start hour 0.50 from the level", true},
            {"start hour not refused", "Gameplay command 1037 refused", false},
            {"HUD hidden", "Gameplay command 1172 refused", false},
        };
        for (const auto& k : aKinds)
            EXPECT_EQ(sLog.find(k.m_szLine) != std::string::npos, k.m_bPresent) << k.m_szKind << "\n" << sLog;
    }
    // The hour: the same night as the run option's (the mission's own hour
    // is the day's). The fire (effects): flames over the crate, in the
    // middle of the view, where the dark shows none.
    const double fWithout = MeanBrightness(aImages[0]), fWith = MeanBrightness(aImages[1]);
    const int nWithout = CountFlamePixels(aImages[0], 285, 150, 360, 235);
    const int nWith = CountFlamePixels(aImages[1], 285, 150, 360, 235);
    const int nNew = CountNewFlamePixels(aImages[1], aImages[0], 285, 150, 360, 235);
    std::printf("mean brightness %.1f without, %.1f with; flame pixels: %d without, %d with, %d only with\n",
                fWithout, fWith, nWithout, nWith, nNew);
    EXPECT_NEAR(fWith, fWithout, 10.0);
    EXPECT_LT(fWith, 40.0);
    EXPECT_GT(nNew, 60);
}

// The level's store models (the door, the platform, the crate) go into the
// geometry buffer with the scenery and are lit by the light pass: at half
// past midnight they are as dark as the night around them, and the door in
// front of its lamp takes the lamp's warm light. The level frame's
// transparent pass drew every one of them a second time over the lit scene,
// unlit at twice its texture's colour (means of 140 to 200); a shadowed
// light hid that, so the level's script runs here without its two shadow
// bindings.
TEST(LevelFrameTest, TheSampleLevelsModelsAreLitByTheNightNotDrawnOverIt)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    sData = Folder.File("own-data");
    ASSERT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {"Levels/Sample/CODE"}));
    const std::vector<unsigned char> abCode = SampleScriptWithSetUp("", "    push 491");
    ASSERT_FALSE(abCode.empty());
    ASSERT_TRUE(AppTest::WriteBinaryFile(sData + "/Levels/Sample/CODE", abCode));
    const std::string sFrame = Folder.File("night.ppm");
    // 200 frames run past the day title card's 7.5 s.
    const AppTest::SProcessResult r =
        AppTest::RunGameOnFolder(Folder, sData, ScriptCameraEnvironment(sFrame, 200, "0.5"));
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    SImage Image;
    ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    ASSERT_EQ(Image.m_nWidth, 640);
    AppTest::KeepCapturedImage(Image, "level_frame_models_at_night.png");
    const struct
    {
        const char* m_szModel;
        int m_nX0, m_nY0, m_nX1, m_nY1;
        double m_fMax;
    } kModels[] = {{"the platform", 20, 270, 90, 282, 25.0},
                   {"the crate in the middle", 315, 244, 323, 251, 25.0},
                   {"the door, in its lamp's light", 263, 218, 282, 240, 70.0}};
    for (const auto& m : kModels)
    {
        const SMean Mean = MeanColour(Image, m.m_nX0, m.m_nY0, m.m_nX1, m.m_nY1);
        std::printf("%s: (%.1f, %.1f, %.1f)\n", m.m_szModel, Mean.m_af[0], Mean.m_af[1], Mean.m_af[2]);
        EXPECT_LT(MeanBrightness(Image, m.m_nX0, m.m_nY0, m.m_nX1, m.m_nY1), m.m_fMax) << m.m_szModel << " " << Mean;
    }
    // The door is there, warm in the lamp's light, not the night's grey.
    const SMean Door = MeanColour(Image, 263, 218, 282, 240);
    EXPECT_GT(Door.m_af[0], Door.m_af[2] + 20.0) << Door;
}

// The level store's models draw through their materials' techniques, as the
// scenery does: given a material file for each level material ("Diffuse",
// DIFFUSE 0.5, 0, 0: the texture's red alone), the door and the crate in
// the middle lose their textures' green and blue. The transformed path drew
// the door texture's brown (green well over blue, red about 1.5 green).
TEST(LevelFrameTest, TheSampleLevelsStoreModelsDrawThroughTheirMaterials)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    constexpr int kMaterials = 16;
    std::vector<std::string> asOwn;
    for (int i = 0; i < kMaterials; ++i)
        asOwn.push_back("Levels/Sample/Sample_" + std::to_string(i) + ".mat");
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData, asOwn));
    const std::string sMaterial = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<material type=\"Diffuse\">\n"
                                  "  <parameter semantic=\"DIFFUSE\"><float4>0.5 0 0 1</float4></parameter>\n"
                                  "</material>\n";
    for (const std::string& sOwn : asOwn)
        ASSERT_TRUE(AppTest::WriteBinaryFile(sData + "/" + sOwn,
                                             std::vector<unsigned char>(sMaterial.begin(), sMaterial.end())));
    const std::string sFrame = Folder.File("red.ppm");
    const AppTest::SProcessResult r =
        AppTest::RunGameOnFolder(Folder, sData, ScriptCameraEnvironment(sFrame, 200, "13"));
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    EXPECT_NE(sLog.find("Level material 2: "), std::string::npos) << sLog;
    // The sample level's line (the title's menu level was loaded first).
    const size_t nModels = sLog.rfind("Level models: ");
    ASSERT_NE(nModels, std::string::npos) << sLog;
    EXPECT_GT(std::atoi(sLog.c_str() + nModels + std::strlen("Level models: ")), 0) << sLog.substr(nModels, 80);
    SImage Image;
    ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    ASSERT_EQ(Image.m_nWidth, 640);
    AppTest::KeepCapturedImage(Image, "level_frame_store_models_red.png");
    const struct
    {
        const char* m_szModel;
        int m_nX0, m_nY0, m_nX1, m_nY1;
    } kModels[] = {{"the door", 263, 218, 282, 240}, {"the crate in the middle", 315, 244, 323, 251}};
    for (const auto& m : kModels)
    {
        const SMean Mean = MeanColour(Image, m.m_nX0, m.m_nY0, m.m_nX1, m.m_nY1);
        std::printf("%s: (%.1f, %.1f, %.1f)\n", m.m_szModel, Mean.m_af[0], Mean.m_af[1], Mean.m_af[2]);
        EXPECT_GT(Mean.m_af[0], 30.0) << m.m_szModel << " " << Mean;
        EXPECT_GT(Mean.m_af[0], 2.0 * Mean.m_af[1]) << m.m_szModel << " " << Mean;
        EXPECT_GT(Mean.m_af[0], 2.0 * Mean.m_af[2]) << m.m_szModel << " " << Mean;
    }
}

// At midnight the sample level is lit by its ambient colour and its lamps:
// the floor below the door lamp, below the spot and beside the scenery crates
// under the crates' instance lamp is brighter than open floor in the ambient
// light alone. (Lamps whose volume ended above the floor, or that shaded as
// ambient lights, left all of it at the ambient's level; the instance lamp
// lost its place in the engine's light list when the level's lights were
// loaded after it.) The spot casts shadows (the level script gives it a
// shadow map): the post under it, beside its axis, leaves the part of the lit
// disc beyond it in the dark.
TEST(LevelFrameTest, TheSampleLevelsLampsLightTheFloorBelowThemAtNight)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    // The small window, then the screen's 1280 x 720, whose picture is kept
    // too: the same view, the same vertical field, wider.
    const struct
    {
        int m_nWidth, m_nHeight;
        const char* m_szKept;
    } kSizes[] = {{640, 480, "level_frame_lamps.png"}, {1280, 720, "level_frame_lamps_1280x720.png"}};
    for (const auto& Size : kSizes)
    {
        SCOPED_TRACE(std::to_string(Size.m_nWidth) + " x " + std::to_string(Size.m_nHeight));
        AppTest::CTempFolder Folder;
        std::string sData;
        ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
        ASSERT_TRUE(
            AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::WindowConfig(Size.m_nWidth, Size.m_nHeight)));
        const std::string sFrame = Folder.File("midnight.ppm");
        // 200 frames run past the day title card's 7.5 s.
        const AppTest::SProcessResult r =
            AppTest::RunGameOnFolder(Folder, sData, ScriptCameraEnvironment(sFrame, 200, "0"));
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        SImage Image;
        ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
        ASSERT_EQ(Image.m_nWidth, Size.m_nWidth);
        ASSERT_EQ(Image.m_nHeight, Size.m_nHeight);
        AppTest::KeepCapturedImage(Image, Size.m_szKept);
        // The rectangles are the 640 x 480 frame's; in a wider frame of the
        // same vertical field they scale about the middle with its height.
        const double fScale = Size.m_nHeight / 480.0;
        const auto Mean = [&](int x0, int y0, int x1, int y1) {
            const auto X = [&](int x) { return int(Size.m_nWidth / 2 + (x - 320) * fScale); };
            const auto Y = [&](int y) { return int(Size.m_nHeight / 2 + (y - 240) * fScale); };
            return MeanBrightness(Image, X(x0), Y(y0), X(x1), Y(y1));
        };
        // Open floor between the camera and the lamps: the ambient light alone.
        const double fAmbient = Mean(100, 380, 540, 470);
        const struct
        {
            const char* m_szWhat;
            int m_nX0, m_nY0, m_nX1, m_nY1;
            double m_fMargin;
        } kLit[] = {{"the floor in front of the door, below the door lamp", 240, 244, 300, 250, 6.0},
                    {"the floor below the spot, left of the post", 178, 282, 198, 285, 6.0},
                    {"the floor in front of the scenery crates, below their lamp", 482, 263, 503, 266, 0.0}};
        for (const auto& l : kLit)
        {
            const double fLit = Mean(l.m_nX0, l.m_nY0, l.m_nX1, l.m_nY1);
            std::printf("%s: %.1f (ambient floor %.1f)\n", l.m_szWhat, fLit, fAmbient);
            EXPECT_GT(fLit, 2.0 * fAmbient + l.m_fMargin) << l.m_szWhat;
        }
        const double fDisc = Mean(178, 282, 198, 285);
        // Right of the post's foot (lit as the disc without the shadow map).
        const double fShadow = Mean(214, 277, 219, 280);
        std::printf("the spot's disc: %.1f lit, %.1f in the post's shadow\n", fDisc, fShadow);
        EXPECT_LT(fShadow, 0.6 * fDisc) << "the post's shadow in the spot's light";
    }
}

// The title screen stands over the menu level: the first island seen from
// its camera point out at sea, at 1280 x 720. Bottom up: the sea in front of
// the camera, the beach, and the hut on the beach's top.
TEST(LevelFrameTest, TheTitleStandsOverTheIslandSeenFromTheSea)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::WindowConfig(1280, 720)));
    const std::string sFrame = Folder.File("title.ppm");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(
        Folder, sData,
        {"QELBRIN_LEVEL=1", "QELBRIN_CAPTURE_FRAME=" + sFrame, "QELBRIN_CAPTURE_AFTER=60", "QELBRIN_REPLAY_MODE=2",
         "QELBRIN_START_HOUR=13"});
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    SImage Image;
    ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    ASSERT_EQ(Image.m_nWidth, 1280);
    ASSERT_EQ(Image.m_nHeight, 720);
    AppTest::KeepCapturedImage(Image, "title_island_view.png");
    // The bottom of the picture, row by row: the sea's water, blue over red
    // (where the sea floor's sand, seen through no water, is red over blue).
    for (int y = 560; y < 720; y += 40)
    {
        const SMean Row = MeanColour(Image, 0, y, 1279, y);
        EXPECT_GT(Row.m_af[2], Row.m_af[0] + 12.0) << "the sea at row " << y << ": " << Row;
    }
    // Across the middle, the beach: its sand's red and green well over blue.
    const SMean Beach = MeanColour(Image, 0, 430, 1279, 450);
    EXPECT_GT(Beach.m_af[0], Beach.m_af[2] + 40.0) << "the beach: " << Beach;
    EXPECT_GT(Beach.m_af[1], Beach.m_af[2] + 40.0) << "the beach: " << Beach;
    // The hut on the beach's top, in the middle of the view: its wood's
    // brown, red over blue.
    const SMean Hut = MeanColour(Image, 465, 360, 545, 390);
    EXPECT_GT(Hut.m_af[0], Hut.m_af[2] + 25.0) << "the hut: " << Hut;
    // The crate west of the hut is a placement of the level's LOD file (no
    // game instance): it wears its material's planks like the crates by the
    // doorway, not the untextured white.
    const SMean LodCrate = MeanColour(Image, 405, 385, 412, 393);
    const SMean DoorCrate = MeanColour(Image, 468, 387, 478, 396);
    std::printf("the LOD crate %.1f %.1f %.1f, the doorway's crate %.1f %.1f %.1f\n", LodCrate.m_af[0],
                LodCrate.m_af[1], LodCrate.m_af[2], DoorCrate.m_af[0], DoorCrate.m_af[1], DoorCrate.m_af[2]);
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(LodCrate.m_af[c], 215.0) << "the LOD crate: " << LodCrate;
}

// A story level's nights have their ground fog: the sample level played as a
// story level (kind 10) on day 23 at 1:00, whose row of the fog table is
// thick (35 %) and whole at that hour, sets its night fog in; the same night
// played as a free level has none. The fog is a grey sheet at its height
// (515), above the start camera: it greys the night sky over the level, while the
// ground in front of the camera, below the sheet, is drawn as without it.
TEST(LevelFrameTest, AStoryLevelsNightHasItsGroundFog)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    SImage aImages[2];
    for (int i = 0; i < 2; ++i)
    {
        const bool bStory = i == 1;
        SCOPED_TRACE(bStory ? "story level" : "free level");
        const std::string sFrame = Folder.File(bStory ? "story.ppm" : "free.ppm");
        // 200 frames: past the fade from black and the day title card.
        std::vector<std::string> asEnv = ScriptCameraEnvironment(sFrame, 200, "1");
        asEnv.push_back("QELBRIN_START_DAY=23");
        if (bStory)
            asEnv.push_back("QELBRIN_LEVEL_KIND=10");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        EXPECT_NE(sLog.find(bStory ? "Level Load 10, mission 10" : "Level Load 10, mission 0"), std::string::npos)
            << sLog;
        EXPECT_NE(sLog.find("Day/night clock: start day 23"), std::string::npos) << sLog;
        EXPECT_EQ(sLog.find("Night fog: day 23, density 0.35, from 200 to 515 high") != std::string::npos, bStory)
            << sLog;
        ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), aImages[i]));
        ASSERT_EQ(aImages[i].m_nWidth, 640);
        ASSERT_EQ(aImages[i].m_nHeight, 480);
        AppTest::KeepCapturedImage(aImages[i], bStory ? "level_frame_night_fog.png" : "level_frame_no_night_fog.png");
    }
    // The sky's upper third, band by band: greyed by the sheet (about 18 to
    // 35 without it and with it), and greyer than blue.
    for (int y = 0; y < 160; y += 40)
    {
        const double fFree = MeanBrightness(aImages[0], 0, y, 639, y + 39);
        const SMean Fog = MeanColour(aImages[1], 0, y, 639, y + 39);
        const SMean Free = MeanColour(aImages[0], 0, y, 639, y + 39);
        EXPECT_GT(MeanBrightness(aImages[1], 0, y, 639, y + 39), fFree + 8.0)
            << "the sky at rows " << y << "-" << y + 39 << ": " << Free << " without the fog, " << Fog << " with it";
        EXPECT_LT(Fog.m_af[2] - Fog.m_af[0], Free.m_af[2] - Free.m_af[0]) << "the sky at rows " << y;
    }
    // The ground from the doorway's foot down lies below the sheet.
    const double fGroundFree = MeanBrightness(aImages[0], 0, 280, 639, 479);
    const double fGroundFog = MeanBrightness(aImages[1], 0, 280, 639, 479);
    EXPECT_NEAR(fGroundFog, fGroundFree, 1.0);
}
