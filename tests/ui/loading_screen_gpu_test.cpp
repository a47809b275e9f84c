// The level loading screen drawn by its sprite list (through the
// fixed-function stages) on Mesa's software renderer at 960 x 720: the
// background picture upright over the whole screen once faded in, and black
// at the start of the fade-in.

#include <gtest/gtest.h>

#include <algorithm>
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

// What the screen queues keeps to the 4:3 screen it is drawn on (nothing
// spills into the wide screen's side strips or past an edge): the background
// exactly covers it, the turning icon is one picture about 96 units wide in
// the bottom-right corner; and the picture is bright enough to be seen.
TEST_F(LoadingScreenFrameTest, TheBackgroundAndTheIconStayInsideTheScreen)
{
    CLoadingScreen Screen;
    Screen.Restart();
    Screen.Update(1.5f, false);
    ASSERT_EQ(Screen.GetState(), CLoadingScreen::e_Shown);
    for (float fFrame : {0.0f, 0.13f, 0.2f})
    {
        m_pList->Clear();
        Screen.Draw(*m_pList, fFrame);
        ASSERT_EQ(m_pList->GetCount(), 3);
        for (int32_t i = 0; i < m_pList->GetCount(); ++i)
            for (const S2DQuadVertex& V : m_pList->GetCommand(i).m_Quad.m_aVertices)
            {
                EXPECT_GE(V.m_fX, -1e-3f) << "quad " << i;
                EXPECT_LE(V.m_fX, 1.0f + 1e-3f) << "quad " << i;
                EXPECT_GE(V.m_fY, -1e-3f) << "quad " << i;
                EXPECT_LE(V.m_fY, 1.0f + 1e-3f) << "quad " << i;
            }
        // The icon (the second quad): about 96 of the 960 units, centred near (880, 630).
        float fLeft = 2.0f, fRight = -1.0f, fTop = 2.0f, fBottom = -1.0f;
        for (const S2DQuadVertex& V : m_pList->GetCommand(1).m_Quad.m_aVertices)
            fLeft = std::min(fLeft, V.m_fX), fRight = std::max(fRight, V.m_fX), fTop = std::min(fTop, V.m_fY),
            fBottom = std::max(fBottom, V.m_fY);
        EXPECT_NEAR((fLeft + fRight) * 0.5f * 960.0f, 880.0f, 2.0f);
        EXPECT_NEAR((fTop + fBottom) * 0.5f * 720.0f, 630.0f, 2.0f);
        EXPECT_LT((fRight - fLeft) * 960.0f, 140.0f) << "one picture, not a sheet";
    }
    const std::vector<uint32_t> a = DrawQueued(kBackground, "loading_screen_icon.png");
    double dSum = 0.0;
    int n = 0;
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4, ++n)
            dSum += (R(At(a, x, y)) + G(At(a, x, y)) + B(At(a, x, y))) / (3.0 * 255.0);
    EXPECT_GT(dSum / n, 0.18) << "mean brightness";
}
