#include <gtest/gtest.h>

#include <vector>

#include "app/game_menus.h"
#include "app/game_settings.h"
#include "app/main_game.h"
#include "ui/game_menu_services.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"

// The game starts on the title stand-in; Escape asks the quit question over
// it and Validate asks the main game to quit after 1 s.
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
    Frames(30);
    sInput.Press(0, 13); // back
    Frames(30);
    EXPECT_EQ(pMenus->GetTopMenu(), 0);
    EXPECT_EQ(pMenus->GetStackEntry(0), 22);
    sInput.Press(0, 12); // validate
    Frames(30);
    EXPECT_EQ(pMenus->GetTopMenu(), 22);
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
    EXPECT_EQ(m_pMenus->GetTopMenu(), 29);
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
