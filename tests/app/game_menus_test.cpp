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
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
}
