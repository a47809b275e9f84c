// The material gallery level (data/Levels/MaterialGallery) run in the game
// headless on Mesa's software renderer through the developer's chooser: one
// presented frame is read back through the game's frame capture and probed:
// ground, wall and sky, the row of cubes one by one, the flat row and the
// wet ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
using SImage = AppTest::SCapturedImage;
using AppTest::ReadCapturedPpm;

// The channels' mean over the same square.
void MeanAround(const SImage& p_rImage, int x, int y, int r, double p_afMean[3])
{
    double af[3] = {0, 0, 0};
    for (int j = y - r; j <= y + r; ++j)
        for (int i = x - r; i <= x + r; ++i)
            for (int c = 0; c < 3; ++c)
                af[c] += p_rImage.At(i, j)[c];
    const double fCount = double((2 * r + 1) * (2 * r + 1));
    for (int c = 0; c < 3; ++c)
        p_afMean[c] = af[c] / fCount;
}

// The spread of R + G + B over the same square: the far checker of the
// ground varies from pixel to pixel, an object's face hardly.
int SpreadAround(const SImage& p_rImage, int x, int y, int r)
{
    int nMin = 3 * 255, nMax = 0;
    for (int j = y - r; j <= y + r; ++j)
        for (int i = x - r; i <= x + r; ++i)
        {
            const unsigned char* p = p_rImage.At(i, j);
            const int n = p[0] + p[1] + p[2];
            nMin = std::min(nMin, n);
            nMax = std::max(nMax, n);
        }
    return nMax - nMin;
}
} // namespace

TEST(MaterialGalleryTest, TheGalleryLevelLoadsThroughTheChooserWithEveryMaterialFound)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/MaterialGallery/MaterialGallery.gel", sData));

    // Fixed steps of 1/25 s at 13:00: 200 frames run past the day title card.
    const std::string sFrame = Folder.File("gallery.ppm");
    const AppTest::SProcessResult r =
        AppTest::RunGameOnFolder(Folder, sData, AppTest::FrameCaptureEnvironment(sFrame, 200, "13"), 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Level load refused"), std::string::npos) << sLog;
    // Every gallery model, its material and the textures it names are found
    // by the game's own search folders.
    for (const char* szMissing : {"Can't load mat file", "Cannot find texture", "Load Mesh Error"})
        EXPECT_EQ(r.m_sStderr.find(szMissing), std::string::npos) << r.m_sStderr;

    SImage Image;
    ASSERT_TRUE(ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    ASSERT_EQ(Image.m_nWidth, 640);
    ASSERT_EQ(Image.m_nHeight, 480);
    AppTest::KeepCapturedImage(Image, "material_gallery.png");
    // The level script's start camera stands south of the gallery looking
    // at its middle: the ground fills the lower half and the back wall
    // stands on the horizon, both apart from the fogged sky. The wall faces
    // the camera and turns its back to the sun: lit by the ambient light
    // alone, it stands out of the sky less than the sunlit ground.
    double afSky[3], afGround[3], afWall[3];
    MeanAround(Image, 320, 30, 4, afSky);
    MeanAround(Image, 320, 440, 4, afGround);
    MeanAround(Image, 320, 160, 2, afWall);
    auto Distance = [](const double* a, const double* b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    EXPECT_GT(afSky[0] + afSky[1] + afSky[2], 0.0) << "the deferred frame's output, not the loading screen's black";
    EXPECT_GT(Distance(afGround, afSky), 60.0);
    EXPECT_GT(Distance(afWall, afSky), 25.0);
    EXPECT_GT(Distance(afWall, afGround), 60.0);

    // The row of cubes stands on the ground below the wall, left to right:
    // each one's face is even where the ground's checker is not, and its
    // colour stands apart from the ground on its row (taken at both edges of
    // the frame, where no object stands).
    constexpr int kCubeRow = 225;
    double afLeft[3], afRight[3], afRowGround[3];
    MeanAround(Image, 30, kCubeRow, 4, afLeft);
    MeanAround(Image, 610, kCubeRow, 4, afRight);
    for (int c = 0; c < 3; ++c)
        afRowGround[c] = (afLeft[c] + afRight[c]) / 2.0;
    const struct
    {
        const char* m_szMaterial;
        int m_nX;
    } kCubes[] = {{"grass", 80}, {"leaves", 165}, {"glowing", 240}, {"teleport", 320},
                  {"flip-book", 400}, {"scrolling", 480}, {"default", 560}};
    for (const auto& Cube : kCubes)
    {
        double afCube[3];
        MeanAround(Image, Cube.m_nX, kCubeRow, 4, afCube);
        EXPECT_GT(Distance(afCube, afRowGround), 60.0)
            << Cube.m_szMaterial << " cube (" << afCube[0] << ", " << afCube[1] << ", " << afCube[2] << ")";
        // The scrolling material's texture is stripes: its face is not even.
        if (std::string(Cube.m_szMaterial) != "scrolling")
        {
            EXPECT_LT(SpreadAround(Image, Cube.m_nX, kCubeRow, 4), 120) << Cube.m_szMaterial << " cube";
        }
    }
    // The flat row lies on the ground in front of the cubes, seen from above:
    // the tinted water on the left, the swamp in the middle (absent on its
    // left half, where the mask wrote its stencil) and the lava on the right.
    // The ground's yellow checker has its blue well below its red: the water
    // and the swamp's visible half raise it, the masked half keeps the
    // ground's, and the lava's red stands far above its green.
    constexpr int kFlatRow = 295;
    double afFlatLeft[3], afFlatRight[3];
    MeanAround(Image, 30, kFlatRow, 4, afFlatLeft);
    MeanAround(Image, 610, kFlatRow, 4, afFlatRight);
    const double fGroundBlueOverRed = (afFlatLeft[2] - afFlatLeft[0] + afFlatRight[2] - afFlatRight[0]) / 2.0;
    const double fGroundRedOverGreen = (afFlatLeft[0] - afFlatLeft[1] + afFlatRight[0] - afFlatRight[1]) / 2.0;
    const struct
    {
        const char* m_szObject;
        int m_nX;
        double m_fMinBlueOverRed, m_fMaxBlueOverRed; // relative to the ground's
    } kFlat[] = {{"water", 175, 40.0, 1e9}, {"swamp", 342, 30.0, 1e9}, {"masked half of the swamp", 298, -1e9, 20.0}};
    for (const auto& Flat : kFlat)
    {
        double af[3];
        MeanAround(Image, Flat.m_nX, kFlatRow, 4, af);
        const double fRise = af[2] - af[0] - fGroundBlueOverRed;
        EXPECT_GT(fRise, Flat.m_fMinBlueOverRed) << Flat.m_szObject << " (" << af[0] << ", " << af[1] << ", " << af[2] << ")";
        EXPECT_LT(fRise, Flat.m_fMaxBlueOverRed) << Flat.m_szObject << " (" << af[0] << ", " << af[1] << ", " << af[2] << ")";
    }
    double afLava[3];
    MeanAround(Image, 460, kFlatRow, 4, afLava);
    EXPECT_GT(afLava[0] - afLava[1] - fGroundRedOverGreen, 60.0)
        << "lava (" << afLava[0] << ", " << afLava[1] << ", " << afLava[2] << ")";
    // The wet ground (the rain's terrain material, dry in this weather) lies
    // in front of the water at the lower left: its earth is even where the
    // near checker is not, and brown, not the grey of another texture. Dry
    // earth is matte: the sun lights it with the earth's own hue (its
    // texture's green and blue are 0.73 and 0.45 of its red) and no channel
    // reaches white, where a full specular level laid the sun's highlight
    // over it, glaring (255, 242, 153).
    const struct
    {
        int m_nX, m_nY;
    } kWetPoints[] = {{100, 365}, {70, 385}, {157, 335}};
    for (const auto& Point : kWetPoints)
    {
        double afWet[3];
        MeanAround(Image, Point.m_nX, Point.m_nY, 4, afWet);
        const std::string sWet = "wet ground at (" + std::to_string(Point.m_nX) + ", " + std::to_string(Point.m_nY) +
                                 "): (" + std::to_string(afWet[0]) + ", " + std::to_string(afWet[1]) + ", " +
                                 std::to_string(afWet[2]) + ")";
        EXPECT_LT(SpreadAround(Image, Point.m_nX, Point.m_nY, 4), 60) << sWet;
        EXPECT_GT(afWet[0] - afWet[2], 20.0) << sWet;
        EXPECT_LT(afWet[0], 235.0) << sWet;
        EXPECT_NEAR(afWet[1] / std::max(afWet[0], 1.0), 80.0 / 110.0, 0.08) << sWet;
        EXPECT_NEAR(afWet[2] / std::max(afWet[0], 1.0), 50.0 / 110.0, 0.08) << sWet;
    }
}
