#include <gtest/gtest.h>

#include <vector>

#include "app/game_flow.h"
#include "app/game_menus.h"
#include "app/game_settings.h"
#include "app/main_game.h"
#include "app/main_game_video.h"
#include "ui/sprite2d.h"
#include "ui/game_menu_services.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"

// The game starts on the title screen; the start (the extra action) opens the
// main menu, whose last entry asks the quit question, and Validate asks the
// main game to quit after 1 s.
TEST(GameMenus, QuitDialogReachableFromTheStartScreen)
{
    MainGame* pGame = new MainGame();
    CreateGameMenus(*pGame);
    CMenuListGame* pMenus = GetGameMenus();
    ASSERT_NE(pMenus, nullptr);
    MenuTest::CFakeInput sInput;
    pMenus->GetInputStatus()->SetSource(&sInput);
    EXPECT_EQ(pMenus->GetTopMenu(), 22);

    auto Frames = [&](int p_nCount) {
        for (int i = 0; i < p_nCount; ++i)
        {
            RunGameMenus(1.0f / 60.0f);
            sInput.ReleaseAll();
        }
    };
    Frames(100);
    sInput.Press(0, 18); // extra: start
    Frames(40);
    ASSERT_EQ(pMenus->GetTopMenu(), 25);
    for (int i = 0; i < 5; ++i)
    {
        sInput.Press(0, 9); // down to the quit entry
        Frames(10);
    }
    ASSERT_TRUE(pMenus->GetMenu(25)->IsButtonFocused(0, 9, 0));
    sInput.Press(0, 12); // validate
    Frames(30);
    EXPECT_EQ(pMenus->GetTopMenu(), 0);
    EXPECT_EQ(pMenus->GetStackEntry(0), 25);
    sInput.Press(0, 12); // validate
    Frames(30);
    EXPECT_EQ(pMenus->GetTopMenu(), 25);
    EXPECT_EQ(pGame->m_bHaveToClose, 1);
    EXPECT_FLOAT_EQ(pGame->m_fChangeDelay, 1.0f);

    pMenus->GetInputStatus()->SetSource(nullptr);
    DestroyGameMenus();
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
}

namespace
{
// The main game with its menus and a fake input, stepped by the test.
class GameMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pGame = new MainGame();
        CreateGameMenus(*m_pGame);
        m_pMenus = GetGameMenus();
        ASSERT_NE(m_pMenus, nullptr);
        m_pMenus->GetInputStatus()->SetSource(&m_sInput);
        // The title screen fades in over 1.5 s; no other menu opens over it before.
        Frames(100);
    }
    void TearDown() override
    {
        if (m_pMenus != nullptr)
            m_pMenus->GetInputStatus()->SetSource(nullptr);
        DestroyGameMenus();
        delete m_pGame->m_pSettings;
        delete m_pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
    }
    void Frames(int p_nCount)
    {
        for (int i = 0; i < p_nCount; ++i)
        {
            RunGameMenus(1.0f / 60.0f);
            m_sInput.ReleaseAll();
        }
    }

    MainGame* m_pGame = nullptr;
    CMenuListGame* m_pMenus = nullptr;
    MenuTest::CFakeInput m_sInput;
};
} // namespace

// The game's menus get the platform table's prompt glyphs: the in-game tabs'
// legend (row 20) shows the inventory glyph, the other glyph rows their own
// regions; rows of texts or of other pictures have none.
TEST_F(GameMenusTest, PlatformGlyphRowsAreTheirPromptGlyphRegions)
{
    const IGameMenuServices& rServices = GetGameMenuServices();
    EXPECT_EQ(rServices.GetPlatformGlyph(20), 316);
    EXPECT_EQ(rServices.GetPlatformGlyph(18), 304);
    EXPECT_EQ(rServices.GetPlatformGlyph(19), 306);
    EXPECT_EQ(rServices.GetPlatformGlyph(29), 307);
    for (const int nRow : {0, 30, 34, -1, 40})
        EXPECT_EQ(rServices.GetPlatformGlyph(nRow), -1) << nRow;
}

// Answers that leave to a menu of the menu level open that menu while levels
// do not load yet: the player is never left without a menu.
TEST_F(GameMenusTest, AbandonAnswerLeavesAMenuOpen)
{
    Frames(30);
    ASSERT_EQ(m_pMenus->OpenMenu(21, true, false), 0);
    Frames(30);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 21);
    m_sInput.Press(0, 12); // validate: abandon the game (a 1 s fade-out)
    Frames(90);
    // The menu level is asked for, with the menu to open once it has loaded.
    EXPECT_TRUE(m_pGame->IsLevelClosing());
    EXPECT_EQ(m_pGame->m_nLevelToLoad, 1);
    EXPECT_EQ(m_pGame->m_nMenuAfter, 29);
    EXPECT_EQ(m_pGame->m_nFrameModeAfter, MainGame::e_FrameMode_Menu);
}

// The game-flow sequences open their menus in the game.
TEST_F(GameMenusTest, PauseAndGameOverOpenTheirMenus)
{
    Frames(30);
    m_pGame->m_nFrameMode = MainGame::e_FrameMode_Gameplay;
    m_pGame->OpenPauseMenu();
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_Menu);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 14);
    Frames(30);
    m_pGame->m_nFrameMode = MainGame::e_FrameMode_Gameplay;
    m_pGame->ShowGameOver(0);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 1);
}

namespace
{
bool g_bPausePressed = false;
bool PausePressedByTest(int32_t p_nPlayer)
{
    return p_nPlayer == 0 && g_bPausePressed;
}
} // namespace

// A pause press in a running level stops it under the pause menu once the
// level has run 2 s; Back resumes it. Presses in the menu frame, in the menu
// level or in the level's first seconds pause nothing.
TEST_F(GameMenusTest, PausePressPausesTheLevelAndBackResumesIt)
{
    Frames(30);
    m_pMenus->CloseAllMenus();
    Frames(30);
    struct SCase
    {
        int32_t m_nLevel, m_nFrameMode;
        float m_fLevelTime;
        bool m_bPressed, m_bPauses;
    };
    const SCase aCases[] = {
        {10, MainGame::e_FrameMode_Gameplay, 1.5f, true, false},
        {1, MainGame::e_FrameMode_Gameplay, 5.0f, true, false},
        {10, MainGame::e_FrameMode_Menu, 5.0f, true, false},
        {10, MainGame::e_FrameMode_Gameplay, 5.0f, false, false},
        {10, MainGame::e_FrameMode_Gameplay, 2.0f, true, true},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.m_nLevel << " mode " << c.m_nFrameMode << " time "
                                        << c.m_fLevelTime << " pressed " << c.m_bPressed);
        m_pGame->m_nCurrentLevel = c.m_nLevel;
        m_pGame->m_nFrameMode = c.m_nFrameMode;
        m_pGame->m_fLevelTime = c.m_fLevelTime;
        g_bPausePressed = c.m_bPressed;
        EXPECT_EQ(UpdatePauseRequest(*m_pGame, &PausePressedByTest), c.m_bPauses);
        EXPECT_EQ(m_pMenus->GetTopMenu(), c.m_bPauses ? 14 : -1);
    }
    g_bPausePressed = false;
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_Menu);
    Frames(30);
    m_sInput.Press(0, 13); // back
    Frames(30);
    EXPECT_EQ(m_pMenus->GetTopMenu(), -1);
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_Gameplay);
    m_pGame->m_nCurrentLevel = 0;
}

namespace
{
std::vector<SOverlayQuad> g_aVideoQuads;

SarvelEngine::SDrawItem* RecordVideoQuad(const SOverlayQuad& p_Quad, void*)
{
    g_aVideoQuads.push_back(p_Quad);
    return nullptr;
}
} // namespace

// The game's video services: fills and the picture reach the 2D layer (the
// picture as an engine-texture quad over the whole back buffer), the fade-in
// starts a screen fader and a follow-up menu opens.
TEST_F(GameMenusTest, GameVideoServicesDrawFadeAndOpenMenus)
{
    S2DScreen sScreen;
    Set2DScreenOverride(&sScreen);
    SetOverlayQuadSink(RecordVideoQuad, nullptr);
    BindGameVideoServices();
    SVideoServices& rServices = GetVideoServices();
    rServices.m_pfnDrawFill(0xFF000000u);
    SVideoQuad sQuad;
    BuildVideoQuad(1, 640.0f, 480.0f, 255, &sQuad);
    rServices.m_pfnDrawQuad(sQuad, 7);
    ASSERT_EQ(g_aVideoQuads.size(), 2u);
    EXPECT_EQ(g_aVideoQuads[0].m_aVertices[0].m_nColor, 0xFF000000u);
    EXPECT_EQ(g_aVideoQuads[1].m_nEngineTexture, 7);
    EXPECT_NEAR(g_aVideoQuads[1].m_aVertices[0].m_fX, 0.0f, 1e-4f);
    EXPECT_NEAR(g_aVideoQuads[1].m_aVertices[2].m_fX, 1.0f, 1e-4f);
    EXPECT_NEAR(g_aVideoQuads[1].m_aVertices[2].m_fY, 1.0f, 1e-4f);

    rServices.m_pfnStartFadeIn(1.0f);
    EXPECT_TRUE(m_pGame->GetScreenFader(0).IsRunning());
    Frames(30);
    rServices.m_pfnOpenMenu(30);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 30);

    ResetVideoServices();
    SetOverlayQuadSink(nullptr, nullptr);
    Set2DScreenOverride(nullptr);
    g_aVideoQuads.clear();
}
