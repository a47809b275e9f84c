// The road from the title screen to a level start as the game draws it (its
// menus with the baked fonts, the bank's texts and pictures) on Mesa's
// software renderer, walked with menu actions: each screen shows what a
// player must see, and the level start asks the main game for the level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_control_bindings.h"
#include "app/game_menus.h"
#include "app/game_settings.h"
#include "app/loading_thread.h"
#include "app/main_game.h"
#include "network/saves/control_bindings.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "support/gl_2d_frame.h"
#include "ui/menu_character.h"
#include "ui/menu_choose_input.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"

namespace
{
constexpr uint32_t kBackground = 0xFF53606Du;
constexpr int kValidate = 12;
constexpr int kRight = 11;
constexpr int kExtra = 18;

SarvelEngine::SDrawItem* Discard(const SOverlayQuad&, void*)
{
    return nullptr;
}

class FrontEndFrames : public TestSupport::Gl2DFrameTest
{
protected:
    void Start()
    {
        Open(1280, 720, 2, kBackground);
        for (int i = 0; i < Saves::kCharacterSlotCount; ++i)
            Saves::GetCharacterSaveSlot(i).Reset(true);
        m_pGame = new MainGame();
        m_pGame->m_nCurrentLevel = 1; // the menu level, under the title
        CreateGameMenus(*m_pGame);
        m_pMenus = GetGameMenus();
        ASSERT_NE(m_pMenus, nullptr);
        m_pMenus->GetInputStatus()->SetSource(&m_Input);
        m_Input.m_nPlayers = 1;
        SetOverlayQuadSink(Discard, nullptr);
    }
    void TearDown() override
    {
        if (m_pMenus != nullptr)
            m_pMenus->GetInputStatus()->SetSource(nullptr);
        DestroyGameMenus();
        DestroyLevelLoadingScreen();
        if (m_pGame != nullptr)
        {
            delete m_pGame->m_pSettings;
            delete m_pGame;
        }
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
        TestSupport::Gl2DFrameTest::TearDown();
    }
    void Frames(int p_nCount)
    {
        for (int i = 0; i < p_nCount; ++i)
        {
            RunGameMenus(1.0f / 60.0f);
            m_Input.ReleaseAll();
        }
    }
    void Press(int p_nGoal, int p_nFrames = 45)
    {
        m_Input.Press(0, p_nGoal);
        Frames(p_nFrames);
    }
    // The next frame drawn and read back.
    std::vector<uint32_t> Shot(const char* p_szPng)
    {
        Clear(kBackground);
        SetOverlayQuadSink(DrawNow, nullptr);
        RunGameMenus(1.0f / 60.0f);
        SetOverlayQuadSink(Discard, nullptr);
        return ReadBack(p_szPng);
    }
    // Pixels of a box, in menu-screen units (the 960 x 720 screen is drawn
    // at x 160..1120), darker than a level on every channel.
    int CountDark(const std::vector<uint32_t>& p_a, int x0, int y0, int x1, int y1, int p_nMax) const
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0 + 160; x <= x1 + 160; ++x)
            {
                const uint32_t c = At(p_a, x, y);
                if (TestSupport::Red(c) <= p_nMax && TestSupport::Green(c) <= p_nMax && TestSupport::Blue(c) <= p_nMax)
                    ++n;
            }
        return n;
    }
    // Grey pixels (the screens' light texts and bars, 0x7F7F7F) of a box.
    int CountGrey(const std::vector<uint32_t>& p_a, int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0 + 160; x <= x1 + 160; ++x)
            {
                const uint32_t c = At(p_a, x, y);
                if (TestSupport::Red(c) >= 100 && TestSupport::Green(c) >= 100 && TestSupport::Blue(c) >= 100)
                    ++n;
            }
        return n;
    }

    MainGame* m_pGame = nullptr;
    CMenuListGame* m_pMenus = nullptr;
    MenuTest::CFakeInput m_Input;
};
} // namespace

TEST_F(FrontEndFrames, TheStoryRoadShowsEachScreenAndStartsTheLevel)
{
    Start();
    ASSERT_EQ(m_pMenus->GetTopMenu(), 22);
    // Three seconds in, the prompt's blink is at its height.
    Frames(179);
    const std::vector<uint32_t> aTitle = Shot("front_end_title.png");
    ASSERT_FALSE(aTitle.empty());
    // The logo, drawn darker than its panel (0xFF541810), and the prompt's
    // grey glyphs.
    EXPECT_GT(CountDiffering(aTitle, 420 + 160, 263, 540 + 160, 383, 0xFF541810u, 8), 1500) << "the logo";
    EXPECT_GT(CountGrey(aTitle, 300, 505, 660, 550), 200) << "the prompt";
    EXPECT_GT(CountDark(aTitle, 251, 598, 700, 650, 20), 200) << "the small print";

    Press(kExtra);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 25);
    Frames(20);
    const std::vector<uint32_t> aMain = Shot("front_end_main_menu.png");
    // "Local game" focused: its black backing with light text.
    EXPECT_GT(CountDark(aMain, 70, 140, 410, 186, 8), 8000) << "the focused entry's backing";
    EXPECT_GT(CountGrey(aMain, 90, 140, 400, 186), 100) << "the focused entry's text";

    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 27);
    Frames(20);
    const std::vector<uint32_t> aLocal = Shot("front_end_local_game.png");
    EXPECT_GT(CountGrey(aLocal, 90, 250, 400, 300), 100) << "the story entry, focused";

    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 30);
    Frames(20);
    const std::vector<uint32_t> aCharacter = Shot("front_end_character_2.png");
    // The silhouette in black on its panel, the name under it.
    EXPECT_GT(CountDark(aCharacter, 300, 150, 360, 330, 10), 2000) << "the silhouette";
    EXPECT_GT(CountDark(aCharacter, 400, 515, 560, 565, 10), 200) << "the name";
    // The stat bars' base parts in grey (Idris's health, speed and aim are
    // above 40; his strength of 40 has none).
    for (int y : {359, 397, 435})
        EXPECT_GT(CountGrey(aCharacter, 226, y + 2, 240, y + 7), 50) << "the bar at " << y;

    Press(kRight);
    ASSERT_EQ(g_pMenuCharacter->GetShown(), 3);
    const std::vector<uint32_t> aNext = Shot("front_end_character_3.png");
    EXPECT_GT(CountDark(aNext, 300, 150, 360, 330, 10), 2000) << "the next silhouette";
    Press(10); // back to character 2
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 28);
    Frames(20);
    const std::vector<uint32_t> aDifficulty = Shot("front_end_difficulty.png");
    EXPECT_GT(CountGrey(aDifficulty, 90, 250, 400, 300), 100) << "the first difficulty, focused";

    // The level start: black from its first frame.
    m_Input.Press(0, kValidate);
    for (int i = 0; i < 120 && m_pMenus->GetTopMenu() != 36; ++i)
        Frames(1);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 36);
    const std::vector<uint32_t> aBlack = Shot("front_end_black.png");
    EXPECT_EQ(CountDiffering(aBlack, 0, 0, 1279, 719, 0xFF000000u, 2), 0) << "all black";
    Frames(10);
    // The first story level with the chosen character.
    EXPECT_TRUE(m_pGame->IsLevelClosing());
    EXPECT_EQ(m_pGame->m_nLevelToLoad, Saves::SPlayerRecord().m_nLevelIndex);
    EXPECT_EQ(m_pGame->m_nLevelKind, 10);
    EXPECT_EQ(m_pGame->m_nFrameModeAfter, MainGame::e_FrameMode_GameplayVideo);
    EXPECT_EQ(m_pGame->m_nMenuAfter, 36);
    EXPECT_EQ(m_pGame->m_nDifficulty, 4);
    char acFolder[64] = {};
    GetPlayerCharacterFolder(acFolder, sizeof(acFolder), 0);
    EXPECT_STREQ(acFolder, "dlc/characters/idris");
}

// The screens off the main road: the challenge choice and the story in
// progress, each with its texts and pictures.
TEST_F(FrontEndFrames, TheChallengeAndStoryScreensShowTheirChoices)
{
    Start();
    m_pMenus->CloseAllMenus();
    m_pGame->m_nNewGameKind = 1;
    m_pMenus->OpenMenu(29, true, false);
    Frames(30);
    const std::vector<uint32_t> aChallenge = Shot("front_end_challenge.png");
    EXPECT_GT(CountDark(aChallenge, 380, 515, 580, 565, 10), 200) << "the challenge's name";

    m_pMenus->CloseAllMenus();
    m_pGame->m_nNewGameKind = 0;
    m_pMenus->OpenMenu(38, true, false);
    Frames(30);
    const std::vector<uint32_t> aStory = Shot("front_end_story.png");
    EXPECT_GT(CountGrey(aStory, 90, 250, 400, 300), 100) << "continue, focused";
}

// The screens over a game: the pause menu with its first entry focused, the
// help hub it leads to, the controls picture with the pad, the general
// options' sliders and the credits moving up between 0 s and 10 s.
TEST_F(FrontEndFrames, ThePauseHelpOptionsAndCreditsScreensShowTheirPages)
{
    Start();
    m_pMenus->CloseAllMenus();
    m_pGame->m_nCurrentLevel = 10;
    m_pGame->m_nFrameMode = MainGame::e_FrameMode_Gameplay;
    m_pGame->OpenPauseMenu();
    Frames(45);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 14);
    const std::vector<uint32_t> aPause = Shot("pause_menu.png");
    EXPECT_GT(CountDark(aPause, 70, 140, 410, 186, 8), 8000) << "the focused resume entry's backing";
    EXPECT_GT(CountGrey(aPause, 90, 140, 400, 186), 100) << "its text";
    EXPECT_GT(CountGrey(aPause, 306, 136, 760, 268), 100) << "its description";

    for (int i = 0; i < 3; ++i)
        Press(9); // down to help and options
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 52);
    Frames(20);
    const std::vector<uint32_t> aHub = Shot("help_hub.png");
    EXPECT_GT(CountGrey(aHub, 90, 140, 400, 186), 100) << "how to play, focused";

    m_pMenus->CloseAllMenus();
    m_pMenus->OpenMenu(55, true, false);
    Frames(45);
    const std::vector<uint32_t> aControls = Shot("controls_picture.png");
    // The pad's body, light on the dark panel.
    EXPECT_GT(CountDiffering(aControls, 460, 250, 810, 400, 0xFF420D06u, 40), 20000) << "the pad picture";
    EXPECT_GT(CountDark(aControls, 150, 180, 280, 480, 10), 100) << "the labels left of it";

    m_pMenus->CloseAllMenus();
    m_pMenus->OpenMenu(18, true, false);
    Frames(45);
    const std::vector<uint32_t> aOptions = Shot("general_options.png");
    EXPECT_GT(CountGrey(aOptions, 225, 170, 730, 200), 100) << "the music slider's ticks";

    // The key remapping and the pad configuration: the first row focused,
    // its label and the bound input's name grey on black.
    Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    Saves::WriteKeyboardDefaults(rBindings, 0);
    Saves::WritePadDefaults(rBindings, 0);
    rBindings.m_anUsePad[0] = 0;
    CGameControlBindings sNames; // as the game's overlays install it
    SetControlBindings(&sNames);
    for (const int nMenu : {15, 83})
    {
        m_pMenus->CloseAllMenus();
        GetKeyRemapRequest() = {0, 0};
        m_pMenus->OpenMenu(nMenu, true, false);
        Frames(45);
        const std::vector<uint32_t> aList = Shot(nMenu == 15 ? "key_remapping.png" : "pad_configuration.png");
        EXPECT_GT(CountGrey(aList, 150, 200, 500, 245), 100) << nMenu << ": the focused row's label";
        EXPECT_GT(CountGrey(aList, 615, 195, 900, 245), 30) << nMenu << ": the bound input's name";
        EXPECT_GT(CountDark(aList, 150, 255, 500, 300, 10), 100) << nMenu << ": the next row's label";
    }
    SetControlBindings(nullptr);

    m_pMenus->CloseAllMenus();
    m_pMenus->SetLaunchMenu(52);
    m_pMenus->OpenMenu(20, true, false);
    Frames(12);
    const std::vector<uint32_t> aStart = Shot("credits_0s.png");
    EXPECT_GT(CountGrey(aStart, 300, 285, 660, 320), 50) << "the first line at y 300";
    // The background picture fills the 4:3 screen from its top edge.
    EXPECT_GT(CountDiffering(aStart, 170, 2, 1110, 60, At(aStart, 10, 10), 10), 50000) << "the background picture";
    Frames(600);
    const std::vector<uint32_t> aLater = Shot("credits_10s.png");
    EXPECT_LT(CountGrey(aLater, 300, 285, 660, 320), CountGrey(aStart, 300, 285, 660, 320) + 2000);
    EXPECT_NE(aStart, aLater) << "the lines moved";
}
