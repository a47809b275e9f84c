// The screen fader's alpha sequence and the full-screen fill.

#include <gtest/gtest.h>

#include <vector>

#include "ui/screen_fader.h"
#include "ui/ui_recorder.h"

namespace
{

using ScreenFaderTest = UiTest::RecorderTest;

// Alphas drawn frame by frame (-1 for a frame without a fill).
std::vector<int32_t> RunFrames(SScreenFader& p_Fader, float p_fStep, int p_nFrames)
{
    std::vector<int32_t> a;
    for (int i = 0; i < p_nFrames; ++i)
        a.push_back(p_Fader.Update(p_fStep));
    return a;
}

TEST_F(ScreenFaderTest, FadeFromBlackFallsAndStopsDrawingWhenItsTimeIsOut)
{
    SScreenFader Fader;
    Fader.Start(2.0f, false, 0xFF000000u);
    EXPECT_TRUE(Fader.IsRunning());
    // At 60 frames per second the first fill is 254 x (2 - 1/60) / 2.
    const std::vector<int32_t> a = RunFrames(Fader, 1.0f / 60.0f, 130);
    EXPECT_EQ(a[0], 251);
    EXPECT_EQ(m_aQuads.front().m_aVertices[0].m_nColor, 0xFB000000u);
    int nDrawn = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] < 0)
            continue;
        ++nDrawn;
        if (i > 0)
        {
            EXPECT_LE(a[i], a[i - 1]) << i;
        }
    }
    EXPECT_GE(nDrawn, 120);
    EXPECT_LE(nDrawn, 121);
    EXPECT_LE(a[size_t(nDrawn - 1)], 1);
    EXPECT_EQ(a.back(), -1);
    EXPECT_FALSE(Fader.IsRunning());
    EXPECT_EQ(m_aQuads.size(), size_t(nDrawn));
}

TEST_F(ScreenFaderTest, FadeToBlackEndsAt254AndCoversTwoTenthsOfASecondMore)
{
    SScreenFader Fader;
    Fader.Start(1.0f, true, 0x12000000u);  // only the colour's RGB is used
    const float fStep = 1.0f / 64.0f;       // exact steps
    const std::vector<int32_t> a = RunFrames(Fader, fStep, 90);
    // Rising to 254 at the 64th frame (1 s)...
    EXPECT_EQ(a[0], int32_t(254.0f - 63.0f / 64.0f * 254.0f));
    EXPECT_EQ(a[63], 254);
    for (int i = 1; i < 64; ++i)
        EXPECT_GE(a[size_t(i)], a[size_t(i - 1)]);
    // ...then 254 for 13 more frames (0.2 s), while no longer running.
    for (int i = 64; i < 77; ++i)
        EXPECT_EQ(a[size_t(i)], 254) << i;
    for (int i = 77; i < 90; ++i)
        EXPECT_EQ(a[size_t(i)], -1) << i;
    EXPECT_FALSE(Fader.IsRunning());
    EXPECT_EQ(m_aQuads.back().m_aVertices[1].m_nColor, 0xFE000000u);
}

TEST_F(ScreenFaderTest, StopEndsAFadeToAColourAtOnce)
{
    SScreenFader Fader;
    Fader.Start(1.0f, true, 0x00FFFFFFu);
    EXPECT_GE(Fader.Update(0.5f), 0);
    Fader.Stop();
    EXPECT_FALSE(Fader.IsRunning());
    EXPECT_EQ(Fader.Update(0.016f), -1);
    // A zero duration draws the end state once and stops.
    SScreenFader Zero;
    Zero.Start(0.0f, false, 0);
    EXPECT_EQ(Zero.Update(0.016f), -1);
}

TEST_F(ScreenFaderTest, FillCoversTheBackBufferOnItsList)
{
    SetScreen(1280.0f, 720.0f, 2, 2);  // stretched even where the default is 4:3
    DrawOverlayFill(0x80102030u, false);
    DrawOverlayFill(0xFF000000u, true);
    ASSERT_EQ(m_aQuads.size(), 2u);
    EXPECT_EQ(m_aQuads[0].m_nListIndex, 8u);
    EXPECT_EQ(m_aQuads[1].m_nListIndex, 10u);
    for (const SOverlayQuad& Q : m_aQuads)
    {
        EXPECT_EQ(Q.m_nTexture, 0x10000u);
        EXPECT_EQ(Q.m_nTransparency, 1);
        EXPECT_FLOAT_EQ(Q.m_aVertices[0].m_fX, 0.0f);
        EXPECT_FLOAT_EQ(Q.m_aVertices[0].m_fY, 0.0f);
        EXPECT_FLOAT_EQ(Q.m_aVertices[2].m_fX, 1.0f);
        EXPECT_FLOAT_EQ(Q.m_aVertices[2].m_fY, 1.0f);
        EXPECT_FLOAT_EQ(Q.m_aVertices[2].m_fU, 1.0f);
    }
    EXPECT_EQ(m_aQuads[0].m_aVertices[3].m_nColor, 0x80102030u);
}

}  // namespace
