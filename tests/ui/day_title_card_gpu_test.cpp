// The day title card on real pixels (Mesa's software renderer, 1280 x 720)
// with the built Common bank: its two pictures fade in over the black veil,
// and its texts (title, hour, players line, status line) are written on the
// panels.

#include <gtest/gtest.h>

#include <vector>

#include "fx/day_night_clock.h"
#include "ui/day_title_card.h"
#include "fx/fx_manager.h"
#include "support/gl_2d_frame.h"
#include "ui/hud_widgets.h"

namespace
{
using TestSupport::Blue;
using TestSupport::Green;
using TestSupport::Red;

class DayTitleCardFramesTest : public TestSupport::Gl2DFrameTest
{
  protected:
    void SetUp() override { Open(1280, 720, 2, 0xFF203080u); }
    void TearDown() override
    {
        GetDayTitleCardHooks() = SDayTitleCardHooks();
        g_fFxTimeStep = 0.0f;
        Gl2DFrameTest::TearDown();
    }
    int Count(const std::vector<uint32_t>& a, int x0, int y0, int x1, int y1, bool (*p_pfnTest)(uint32_t)) const
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += p_pfnTest(At(a, x, y)) ? 1 : 0;
        return n;
    }
    // The dawn picture's sky and sea: blue over the black veil.
    static bool Bluish(uint32_t c) { return Blue(c) > 45 && Blue(c) > Red(c) + 10; }
    // Grey text over the dark red panels (green 24 or less) or the veil.
    static bool Text(uint32_t c) { return Green(c) > 60 && Red(c) - Green(c) < 40; }
};
} // namespace

TEST_F(DayTitleCardFramesTest, PicturesFadeInAndTheTextsAreWritten)
{
    GetDayTitleCardHooks().m_pfnEscapeRunHour = [] { return 9; };
    GetDayTitleCardHooks().m_pfnPlayerCount = [] { return 2; };
    GetDayTitleCardHooks().m_pfnPressingNeeds = [] { return 3; };
    CDayTitleCard Card;

    // At the start: veil and panels only, no picture and no text yet.
    Card.Draw(1);
    const std::vector<uint32_t> aStart = ReadBack("day_card_start.png");
    // The veil covers the background.
    EXPECT_EQ(Count(aStart, 0, 600, 150, 719, [](uint32_t c) { return Blue(c) > 20; }), 0);
    const int nPictureStart = Count(aStart, 190, 133, 318, 170, &Bluish);
    EXPECT_LT(nPictureStart, 20);
    EXPECT_LT(Count(aStart, 540, 368, 700, 400, &Text), 10);

    // Three seconds in: both pictures shown whole, the texts at full alpha.
    g_fFxTimeStep = 0.1f;
    for (int i = 0; i < 30; ++i)
        Card.Update();
    ASSERT_EQ(Card.m_nState, 0);
    Clear(0xFF203080u);
    Card.Draw(1);
    const std::vector<uint32_t> aShown = ReadBack("day_card_shown.png");
    EXPECT_GT(Count(aShown, 190, 133, 318, 170, &Bluish), 1500) << "the dawn picture";
    EXPECT_GT(Count(aShown, 400, 186, 620, 218, &Text), 60) << "the title";
    EXPECT_GT(Count(aShown, 770, 280, 822, 299, &Text), 20) << "the hour";
    EXPECT_GT(Count(aShown, 560, 312, 700, 340, &Text), 40) << "the players line";
    EXPECT_GT(Count(aShown, 540, 368, 700, 400, &Text), 60) << "the status line";
    EXPECT_EQ(Card.m_nHourShown, 9);
    // The hour is the locale's "09:00": digits, and the colon's own glyph
    // (neither a digit nor the unknown character's question mark).
    const std::basic_string<TextCode> sHour = FormatDayCardHour(9);
    const std::basic_string<TextCode> sDigits = AsciiToGameText("0900?");
    ASSERT_EQ(sHour.size(), 5u);
    EXPECT_EQ(sHour.substr(0, 2), sDigits.substr(0, 2));
    EXPECT_EQ(sHour.substr(3, 2), sDigits.substr(2, 2));
    EXPECT_EQ(sDigits.find(sHour[2]), std::basic_string<TextCode>::npos);

    // Over a video (frame mode 3) and once finished: nothing.
    Clear(0xFF203080u);
    Card.Draw(3);
    const std::vector<uint32_t> aVideo = ReadBack("day_card_video.png");
    EXPECT_EQ(CountDiffering(aVideo, 0, 0, 1279, 719, 0xFF203080u), 0);
}
