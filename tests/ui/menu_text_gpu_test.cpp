// 8-bit text of the menus (their 8-bit strings, the locale's hour) through the
// bank's character map on real pixels: punctuation gets the same codes as the
// bank's own texts, and a colon prints as a colon (two dots one above the
// other), not as the glyph its character value happens to index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gl_2d_frame.h"
#include "ui/game_menu.h"
#include "ui/game_menu_services.h"
#include "ui/hud_widgets.h"

namespace
{
constexpr uint32_t kBackground = 0xFF203080u;

class MenuTextFramesTest : public TestSupport::Gl2DFrameTest
{
protected:
    void SetUp() override { Open(1280, 720, 1, kBackground); }
};

std::basic_string<TextCode> Codes(const std::u16string& p_s)
{
    return std::basic_string<TextCode>(p_s.begin(), p_s.end());
}
} // namespace

TEST_F(MenuTextFramesTest, PunctuationAndTheColonPrintAsTheirOwnGlyphs)
{
    ASSERT_TRUE(HasCharacterMap());
    IGameMenuServices& rServices = GetGameMenuServices();
    // The bank's texts of these characters went through the same code page.
    const char* const aszSame[] = {"Ab9", ".,!?", "()[]", "=-+%", "\xE9\xE8"};
    for (const char* sz : aszSame)
        EXPECT_EQ(Codes(rServices.ConvertCodePage(sz, 200)), AsciiToGameText(sz)) << sz;
    // At most the asked count; the locale's hour carries a colon.
    EXPECT_EQ(rServices.ConvertCodePage("abcdef", 3).size(), 3u);
    const std::u16string sHour = CBaseMenuGame::FormatHourMinute(9, 0);
    ASSERT_EQ(sHour.size(), 5u);
    EXPECT_EQ(sHour[2], rServices.ConvertCodePage(":", 1)[0]);

    // A colon 200 units high: along its middle column, two inked runs (the
    // dots) with background between them and none above.
    const std::basic_string<TextCode> sColon = Codes(rServices.ConvertCodePage(":", 200));
    ASSERT_EQ(sColon.size(), 1u);
    float w = 0.0f, h = 0.0f;
    MeasureHudText(sColon.c_str(), 200.0f, w, h);
    ASSERT_GT(w, 0.0f);
    DrawHudText(sColon.c_str(), 600.0f, 200.0f, 200.0f, 0xFFFFFFFFu, 1, 8);
    const std::vector<uint32_t> a = ReadBack("menu_text_colon.png");
    // The glyph's inked columns, then the runs along the middle one.
    int nLeft = -1, nRight = -1;
    for (int x = 560; x < 760; ++x)
        for (int y = 150; y < 500; ++y)
            if (TestSupport::Red(At(a, x, y)) > 150)
            {
                nLeft = nLeft < 0 ? x : nLeft;
                nRight = x;
                break;
            }
    ASSERT_GE(nLeft, 0) << "the colon is drawn";
    EXPECT_LT(nRight - nLeft, 60) << "a narrow glyph";
    const int xMid = (nLeft + nRight) / 2;
    int nRuns = 0;
    bool bInk = false;
    for (int y = 150; y < 500; ++y)
    {
        const bool b = TestSupport::Red(At(a, xMid, y)) > 150;
        nRuns += b && !bInk ? 1 : 0;
        bInk = b;
    }
    EXPECT_EQ(nRuns, 2) << "two dots";
}
