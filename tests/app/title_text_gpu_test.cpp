// The title screen as the game draws it (its menus, its menu services with
// the baked font) on Mesa's software renderer: the screen's text is there as
// separate glyphs a player can read.

#include <gtest/gtest.h>

#include <vector>

#include "app/game_menus.h"
#include "app/game_settings.h"
#include "app/main_game.h"
#include "support/gl_2d_frame.h"
#include "ui/game_menu_services.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"

namespace
{
constexpr uint32_t kBackground = 0xFF101010u;

SarvelEngine::SDrawItem* Discard(const SOverlayQuad&, void*)
{
    return nullptr;
}

class TitleTextTest : public TestSupport::Gl2DFrameTest
{
};
} // namespace

TEST_F(TitleTextTest, TheTitleMenuTextIsDrawnInGlyphs)
{
    Open(1280, 720, 2, kBackground);
    MainGame* pGame = new MainGame();
    CreateGameMenus(*pGame);
    CMenuListGame* pMenus = GetGameMenus();
    ASSERT_NE(pMenus, nullptr);
    MenuTest::CFakeInput Input;
    pMenus->GetInputStatus()->SetSource(&Input);
    ASSERT_EQ(pMenus->GetTopMenu(), CMenuListGame::k_nTitleMenu);
    // The menu fades in; only the last frame is drawn.
    SetOverlayQuadSink(Discard, nullptr);
    for (int i = 0; i < 40; ++i)
        RunGameMenus(1.0f / 60.0f);
    SetOverlayQuadSink(DrawNow, nullptr);
    RunGameMenus(1.0f / 60.0f);
    const std::vector<uint32_t> a = ReadBack("title_menu_text.png");

    // The title line (menu screen 90..530, 57..112, drawn in the centred 4:3
    // area: pixels 160 + x): bright glyph columns separated by gaps, one run
    // per glyph stroke group.
    int nRuns = 0, nBright = 0;
    bool bInRun = false;
    for (int x = 240; x < 700; ++x)
    {
        bool bColumn = false;
        for (int y = 57; y < 115; ++y)
            if (TestSupport::Red(At(a, x, y)) > 90)
            {
                bColumn = true;
                ++nBright;
            }
        if (bColumn && !bInRun)
            ++nRuns;
        bInRun = bColumn;
    }
    EXPECT_GT(nBright, 300) << "glyph pixels of the title";
    // "Menu 22": six glyphs with ink, each its own run of columns, and as
    // wide as the font measures that text.
    EXPECT_EQ(nRuns, 6) << "the glyphs of \"Menu 22\"";
    int nLeft = -1, nRight = -1;
    for (int x = 160; x < 1120; ++x)
        for (int y = 57; y < 115; ++y)
            if (TestSupport::Red(At(a, x, y)) > 90)
            {
                nLeft = nLeft < 0 ? x : nLeft;
                nRight = x;
            }
    TextCode aCodes[16] = {};
    ConvertAsciiToText("Menu 22", aCodes);
    const std::u16string sText(aCodes, aCodes + TextLength(aCodes));
    float fWidth = 0.0f, fHeight = 0.0f;
    // Measured on the menu screen, where the menus write.
    const int32_t nSpace = SetTextCoordinateSpace(1);
    GetGameMenuServices().MeasureText(0x30000, sText, 55.0f, fWidth, fHeight);
    SetTextCoordinateSpace(nSpace);
    EXPECT_NEAR(double(nRight - nLeft), double(fWidth), double(fWidth) * 0.12);

    pMenus->GetInputStatus()->SetSource(nullptr);
    DestroyGameMenus();
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
}
