// The level loading screen drawn by its sprite list (through the
// fixed-function stages) on Mesa's software renderer at 960 x 720: the
// background picture upright over the whole screen once faded in, and black
// at the start of the fade-in.

#include <gtest/gtest.h>

#include <vector>

#include "support/sprite_list_frame.h"
#include "ui/loading_screen.h"

namespace
{
constexpr uint32_t kBackground = 0xFF00FF00u;

class LoadingScreenFrameTest : public UiTest::CSpriteListFrameTest
{
protected:
    // One loading-screen frame as the loading thread draws it.
    std::vector<uint32_t> Frame(CLoadingScreen& p_rScreen, const char* p_szPng)
    {
        m_pList->Clear();
        p_rScreen.Draw(*m_pList, 0.1f);
        return DrawQueued(kBackground, p_szPng);
    }
};
} // namespace

TEST_F(LoadingScreenFrameTest, ThePictureFillsTheScreenUprightAfterItsFadeIn)
{
    CLoadingScreen Screen;
    Screen.Restart();
    // At the start of the fade-in the screen is black everywhere.
    const std::vector<uint32_t> aBlack = Frame(Screen, "loading_screen_start.png");
    EXPECT_EQ(At(aBlack, 5, 5) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(aBlack, 480, 360) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(aBlack, 954, 714) & 0xFFFFFFu, 0u);
    Screen.Update(1.5f, false);
    ASSERT_EQ(Screen.GetState(), CLoadingScreen::e_Shown);
    const std::vector<uint32_t> a = Frame(Screen, "loading_screen_shown.png");
    // Nothing of the clear colour is left at the corners or the middle.
    for (const auto& xy : {std::pair<int, int>{2, 2}, {957, 2}, {2, 717}, {480, 200}})
        EXPECT_NE(At(a, xy.first, xy.second), kBackground) << xy.first << "," << xy.second;
    // Upright: a blue-grey sky at the top, the amber horizon in the middle
    // and the dark hills at the bottom.
    const uint32_t nSky = At(a, 480, 40), nHorizon = At(a, 490, 430), nHills = At(a, 200, 660);
    EXPECT_GT(B(nSky), R(nSky)) << std::hex << nSky;
    EXPECT_GT(R(nHorizon), B(nHorizon) + 20) << std::hex << nHorizon;
    EXPECT_LT(R(nHills) + G(nHills) + B(nHills), R(nSky) + G(nSky) + B(nSky)) << std::hex << nHills;
}
