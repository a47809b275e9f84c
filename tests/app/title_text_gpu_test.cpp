// A menu screen not built yet, as the game draws it (its menus, its menu
// services with the baked font) on Mesa's software renderer: the stand-in's
// heading is there as separate glyphs a player can read, legible over the
// menu level behind it.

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
constexpr int kStandInMenu = 42;
// The menu level's sky, as the title screen shows over it.
constexpr uint32_t kMenuLevel = 0xFF53606Du;

SarvelEngine::SDrawItem* Discard(const SOverlayQuad&, void*)
{
    return nullptr;
}

class TitleTextTest : public TestSupport::Gl2DFrameTest
{
protected:
    // The title screen once faded in, drawn over a plain scene.
    std::vector<uint32_t> DrawTitle(uint32_t p_nScene, const char* p_szPng)
    {
        Open(1280, 720, 2, p_nScene);
        MainGame* pGame = new MainGame();
        CreateGameMenus(*pGame);
        CMenuListGame* pMenus = GetGameMenus();
        std::vector<uint32_t> a;
        EXPECT_NE(pMenus, nullptr);
        if (pMenus != nullptr)
        {
            MenuTest::CFakeInput Input;
            pMenus->GetInputStatus()->SetSource(&Input);
            EXPECT_EQ(pMenus->GetTopMenu(), CMenuListGame::k_nTitleMenu);
            // The survival guide's screen stands in at its id.
            pMenus->CloseAllMenus();
            pMenus->OpenMenu(kStandInMenu, true, false);
            // The menu fades in; only the last frame is drawn.
            SetOverlayQuadSink(Discard, nullptr);
            for (int i = 0; i < 40; ++i)
                RunGameMenus(1.0f / 60.0f);
            SetOverlayQuadSink(DrawNow, nullptr);
            RunGameMenus(1.0f / 60.0f);
            a = ReadBack(p_szPng);
            pMenus->GetInputStatus()->SetSource(nullptr);
        }
        DestroyGameMenus();
        delete pGame->m_pSettings;
        delete pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
        return a;
    }
};
} // namespace

TEST_F(TitleTextTest, TheTitleMenuTextIsDrawnInGlyphs)
{
    const std::vector<uint32_t> a = DrawTitle(kBackground, "title_menu_text.png");
    ASSERT_FALSE(a.empty());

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
    // "Menu 42": six glyphs with ink, each its own run of columns, and as
    // wide as the font measures that text (the measure runs on to the last
    // glyph's advance, somewhat more than the ink).
    EXPECT_EQ(nRuns, 6) << "the glyphs of \"Menu 42\"";
    int nLeft = -1, nRight = -1;
    for (int x = 160; x < 1120; ++x)
        for (int y = 57; y < 115; ++y)
            if (TestSupport::Red(At(a, x, y)) > 90)
            {
                nLeft = nLeft < 0 ? x : nLeft;
                nRight = x;
            }
    TextCode aCodes[16] = {};
    ConvertAsciiToText("Menu 42", aCodes);
    const std::u16string sText(aCodes, aCodes + TextLength(aCodes));
    float fWidth = 0.0f, fHeight = 0.0f;
    // Measured on the menu screen, where the menus write.
    const int32_t nSpace = SetTextCoordinateSpace(1);
    GetGameMenuServices().MeasureText(0x30000, sText, 55.0f, fWidth, fHeight);
    SetTextCoordinateSpace(nSpace);
    EXPECT_NEAR(double(nRight - nLeft), double(fWidth), double(fWidth) * 0.2);
}

// Over the menu level's grey-blue sky, the title and the "Validate" button's
// text stand out from what is right behind them by at least 4.5:1.
TEST_F(TitleTextTest, TheTitleTextIsLegibleOverTheMenuLevel)
{
    const std::vector<uint32_t> a = DrawTitle(kMenuLevel, "title_menu_level.png");
    ASSERT_FALSE(a.empty());
    struct SArea
    {
        const char* m_pszWhat;
        int x0, y0, x1, y1;
    } aAreas[] = {
        {"title", 240, 57, 700, 114},
        {"Validate", 850, 625, 980, 660},
    };
    for (const SArea& A : aAreas)
    {
        const uint32_t nBehind = DominantColor(a, A.x0, A.y0, A.x1, A.y1, 0);
        EXPECT_GT(CountContrasting(a, A.x0, A.y0, A.x1, A.y1, nBehind, 4.5), 40)
            << A.m_pszWhat << " over " << std::hex << nBehind;
    }
}
