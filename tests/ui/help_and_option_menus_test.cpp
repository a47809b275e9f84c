// The help and options screens: the hub and where it leads, the general and
// game options (live volumes and sensitivity, Validate saves, Back
// restores), the how-to-play pages, the controls picture's labels and the
// credits' scrolling and ending.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "network/saves/control_bindings.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/menu_choose_input.h"
#include "ui/menu_credits.h"
#include "ui/menu_draw.h"
#include "ui/menu_fixture.h"
#include "ui/menu_help.h"
#include "ui/menu_list_game.h"
#include "ui/menu_option.h"

namespace
{
constexpr int kValidate = 12;
constexpr int kBack = 13;
constexpr int kDown = 9;
constexpr int kLeft = 10;
constexpr int kRight = 11;

struct SVolumes
{
    int32_t m_nMusic, m_nMaster, m_nEffects;
};
std::vector<SVolumes> g_aApplied;
void RecordVolumes(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects)
{
    g_aApplied.push_back({p_nMusic, p_nMaster, p_nEffects});
}

class CHelpServices final : public IGameMenuServices
{
public:
    bool IsMenuLevel() const override { return m_bMenuLevel; }
    void SaveOptions() override
    {
        ++m_nSaves;
        m_SavedOptions = Saves::g_SaveOptions;
    }
    void SetPointerSensitivity(float p_fFactor) override { m_aFactors.push_back(p_fFactor); }
    bool IsOnline() const override { return m_bOnline; }
    void LeaveRoom() override { m_aOnlineSteps.push_back("leave"); }
    void Disconnect() override { m_aOnlineSteps.push_back("disconnect"); }
    std::u16string GetText(int p_nTextId) const override
    {
        if (m_aEmpty.count(p_nTextId) != 0 || (m_nLastText > 0 && p_nTextId > m_nLastText && p_nTextId < 134703))
            return {};
        return IGameMenuServices::GetText(p_nTextId);
    }
    void DrawText(int, const std::u16string& p_sText, float p_fX, float p_fY, float, uint32_t p_nColor, int,
                  int) override
    {
        m_aTexts.push_back({p_sText, p_fX, p_fY, p_nColor});
    }
    struct SText
    {
        std::u16string m_sText;
        float m_fX, m_fY;
        uint32_t m_nColor;
    };
    bool m_bMenuLevel = true;
    bool m_bOnline = false;
    int m_nSaves = 0;
    Saves::SSaveOptions m_SavedOptions;
    std::vector<float> m_aFactors;
    std::vector<std::string> m_aOnlineSteps;
    std::set<int> m_aEmpty;
    int m_nLastText = 0; // credit lines after it are empty
    std::vector<SText> m_aTexts;
};

std::u16string TextOf(int p_nId)
{
    const std::string s = "#" + std::to_string(p_nId);
    return std::u16string(s.begin(), s.end());
}

class HelpAndOptionMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedRecord = Saves::g_SaveOptions;
        Saves::SetAudioOptionsHook(&RecordVolumes);
        g_aApplied.clear();
        SetGameMenuServices(&m_Services);
        SetMenuDraw(&m_Draw);
        m_pMenus = new CMenuListGame();
        m_pMenus->GetInputStatus()->SetSource(&m_Input);
        m_Input.m_nPlayers = 1;
    }
    void TearDown() override
    {
        m_pMenus->GetInputStatus()->SetSource(nullptr);
        delete m_pMenus;
        SetMenuDraw(nullptr);
        SetGameMenuServices(nullptr);
        Saves::SetAudioOptionsHook(nullptr);
        Saves::g_SaveOptions = m_SavedRecord;
    }
    void Step(int p_nFrames, float p_fStep = 1.0f / 60.0f)
    {
        for (int i = 0; i < p_nFrames; ++i)
        {
            m_pMenus->Update(p_fStep);
            m_Draw.Clear();
            m_Services.m_aTexts.clear();
            m_pMenus->Render();
        }
    }
    void Press(int p_nGoal)
    {
        m_Input.Press(0, p_nGoal);
        Step(1);
        m_Input.ReleaseAll();
        Step(45);
    }
    void Open(int p_nMenu)
    {
        ASSERT_EQ(m_pMenus->OpenMenu(p_nMenu, true, false), 0);
        Step(45);
        ASSERT_EQ(m_pMenus->GetTopMenu(), p_nMenu);
    }
    template <class T>
    T* Menu(int p_nId) const
    {
        return static_cast<T*>(m_pMenus->GetMenu(p_nId));
    }
    const CHelpServices::SText* FindText(int p_nId) const
    {
        for (const auto& r : m_Services.m_aTexts)
            if (r.m_sText == TextOf(p_nId))
                return &r;
        return nullptr;
    }

    Saves::SSaveOptions m_SavedRecord;
    CHelpServices m_Services;
    CMenuDrawRecorder m_Draw;
    MenuTest::CFakeInput m_Input;
    CMenuListGame* m_pMenus = nullptr;
};
} // namespace

// --- General and game options ---------------------------------------------------------

// The master volume raised three steps is heard at once; Back puts the old
// level back and saves nothing, Validate keeps it (doubled) and writes the
// options file once. Both return to the hub.
TEST_F(HelpAndOptionMenus, VolumesAreHeardAtOnceValidateSavesAndBackRestores)
{
    for (const bool bValidate : {false, true})
    {
        SCOPED_TRACE(bValidate ? "validate" : "back");
        Saves::g_SaveOptions.m_nMusicVolume = 80;
        Saves::g_SaveOptions.m_nMasterVolume = 61; // odd: shown as 30
        Saves::g_SaveOptions.m_nEffectsVolume = 40;
        g_aApplied.clear();
        m_Services.m_nSaves = 0;
        Open(CMenuOption::k_nMenuId);
        EXPECT_EQ(Menu<CMenuOption>(CMenuOption::k_nMenuId)->m_Working.m_nMaster, 30);
        Press(kDown); // master row
        for (int i = 0; i < 3; ++i)
            Press(kRight);
        ASSERT_EQ(g_aApplied.size(), 3u);
        EXPECT_EQ(g_aApplied.back().m_nMaster, 72);
        EXPECT_EQ(g_aApplied.back().m_nMusic, 80);
        EXPECT_EQ(g_aApplied.back().m_nEffects, 40);
        EXPECT_EQ(Saves::g_SaveOptions.m_nMasterVolume, 72);
        Press(bValidate ? kValidate : kBack);
        EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuHelpOption::k_nMenuId);
        EXPECT_EQ(g_aApplied.back().m_nMaster, bValidate ? 72 : 60);
        EXPECT_EQ(Saves::g_SaveOptions.m_nMasterVolume, bValidate ? 72 : 60);
        EXPECT_EQ(m_Services.m_nSaves, bValidate ? 1 : 0);
        if (bValidate)
        {
            EXPECT_EQ(m_Services.m_SavedOptions.m_nMasterVolume, 72);
        }
        m_pMenus->CloseAllMenus();
        Step(30);
    }
}

// The sliders stop at their ends: 30 presses from 45 end at 50 (stored 100),
// the left arrow from 1 gives 0.
TEST_F(HelpAndOptionMenus, SlidersStopAtTheirEnds)
{
    Saves::g_SaveOptions.m_nMusicVolume = 90;
    Open(CMenuOption::k_nMenuId);
    auto* pMenu = Menu<CMenuOption>(CMenuOption::k_nMenuId);
    for (int i = 0; i < 30; ++i)
    {
        m_Input.Press(0, kRight);
        Step(1);
        m_Input.ReleaseAll();
        Step(3);
    }
    EXPECT_EQ(pMenu->m_Working.m_nMusic, 50);
    EXPECT_EQ(Saves::g_SaveOptions.m_nMusicVolume, 100);
    pMenu->m_Working.m_nMusic = 1;
    Press(kLeft);
    EXPECT_EQ(pMenu->m_Working.m_nMusic, 0);
}

// Game options: the tomb display wraps from none to both; the sensitivity is
// felt at once and Back gives the old factor back; Validate from any row
// closes the screen.
TEST_F(HelpAndOptionMenus, GameOptionsWrapTheTombDisplayAndApplyTheSensitivity)
{
    Saves::g_SaveOptions.m_nTombDisplay = 0;
    Saves::g_SaveOptions.m_nPointerSensitivity = 50;
    Open(CMenuOptionGame::k_nMenuId);
    auto* pMenu = Menu<CMenuOptionGame>(CMenuOptionGame::k_nMenuId);
    Press(kDown);
    Press(kDown); // tomb display
    Press(kLeft);
    EXPECT_EQ(pMenu->m_Working.m_nTombDisplay, 2);
    EXPECT_NE(FindText(133414), nullptr);
    Press(kDown); // sensitivity
    Press(kRight);
    ASSERT_FALSE(m_Services.m_aFactors.empty());
    EXPECT_FLOAT_EQ(m_Services.m_aFactors.back(), MouseSensitivityFactor(27));
    Press(kBack);
    EXPECT_FLOAT_EQ(m_Services.m_aFactors.back(), 1.0f);
    EXPECT_EQ(Saves::g_SaveOptions.m_nTombDisplay, 0);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuHelpOption::k_nMenuId);

    m_pMenus->CloseAllMenus();
    Step(30);
    Open(CMenuOptionGame::k_nMenuId);
    Press(kDown);
    Press(kDown);
    Press(kRight);
    Press(kValidate);
    EXPECT_EQ(Saves::g_SaveOptions.m_nTombDisplay, 1);
    EXPECT_EQ(m_Services.m_nSaves, 1);
}

TEST(MouseSensitivity, FactorRunsFromATenthThroughOneToThree)
{
    const std::pair<int32_t, float> aCases[] = {{0, 0.1f}, {25, 1.0f}, {50, 3.0f}, {-4, 0.1f}, {80, 3.0f}};
    for (const auto& [nValue, fFactor] : aCases)
        EXPECT_FLOAT_EQ(MouseSensitivityFactor(nValue), fFactor) << nValue;
}

// --- Hub, how to play, controls ------------------------------------------------------

// Back returns to the main menu over the menu level and to the pause menu
// during a game; each entry opens its screen, the credits after recording
// the hub as the launch menu.
TEST_F(HelpAndOptionMenus, HubBackAndEntriesLeadWhereTheySay)
{
    for (const bool bMenuLevel : {true, false})
    {
        m_Services.m_bMenuLevel = bMenuLevel;
        Open(CMenuHelpOption::k_nMenuId);
        Press(kBack);
        EXPECT_EQ(m_pMenus->GetTopMenu(), bMenuLevel ? 25 : 14);
        m_pMenus->CloseAllMenus();
        Step(30);
    }
    const int aOpens[] = {48, 81, 18, 19, 20};
    for (int nRow = 0; nRow < 5; ++nRow)
    {
        SCOPED_TRACE(nRow);
        m_pMenus->m_nLaunchMenu = -1;
        Open(CMenuHelpOption::k_nMenuId);
        for (int i = 0; i < nRow; ++i)
            Press(kDown);
        if (nRow == 3)
        {
            const CHelpServices::SText* pLine = FindText(142923);
            ASSERT_NE(pLine, nullptr);
            EXPECT_FLOAT_EQ(pLine->m_fY, 183.0f);
        }
        Press(kValidate);
        EXPECT_EQ(m_pMenus->GetTopMenu(), aOpens[nRow]);
        EXPECT_EQ(m_pMenus->m_nLaunchMenu, nRow == 4 ? 52 : -1);
        m_pMenus->CloseAllMenus();
        Step(30);
    }
}

// The previous page from the first shows the last; Validate turns nothing;
// Back returns to the hub.
TEST_F(HelpAndOptionMenus, HowToPlayPagesWrap)
{
    Open(CMenuHowToPlay::k_nMenuId);
    auto* pMenu = Menu<CMenuHowToPlay>(CMenuHowToPlay::k_nMenuId);
    Press(kLeft);
    EXPECT_EQ(pMenu->m_nPage, 3);
    EXPECT_NE(FindText(142680), nullptr);
    EXPECT_NE(FindText(142662 + 9), nullptr);
    Press(kValidate);
    EXPECT_EQ(pMenu->m_nPage, 3);
    Press(kRight);
    EXPECT_EQ(pMenu->m_nPage, 0);
    Press(kBack);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuHelpOption::k_nMenuId);
}

// Each slot takes the next pair of label texts: one written text is one
// line at the slot, two are two lines 16 units apart; an empty pair is kept
// for the next slot, so it is never passed.
TEST_F(HelpAndOptionMenus, ControlsLabelsPackByTheirTexts)
{
    m_Services.m_aEmpty = {134028};
    Open(CMenuControls::k_nMenuId);
    const CHelpServices::SText* pSingle = FindText(134027);
    ASSERT_NE(pSingle, nullptr);
    EXPECT_LT(pSingle->m_fX, 300.0f); // slot 0, left of the picture
    const CHelpServices::SText* pFirst = FindText(134029);
    const CHelpServices::SText* pSecond = FindText(134030);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_GT(pFirst->m_fX, 600.0f); // slot 1, right of it
    EXPECT_FLOAT_EQ(pSecond->m_fY - pFirst->m_fY, 16.0f);
    Press(kBack);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 81);

    m_pMenus->CloseAllMenus();
    Step(30);
    m_Services.m_aEmpty = {134027, 134028};
    Open(CMenuControls::k_nMenuId);
    for (int nId = 134027; nId < 134027 + 26; ++nId)
        EXPECT_EQ(FindText(nId), nullptr) << nId;
}

// --- Credits --------------------------------------------------------------------------

// The lines run up to the last written one; after 10 s they have moved 350
// units and the top ones have faded; the last line passing the top ends the
// credits in the hub, or after the game's end in the title screen (online:
// the room is left first and the online menu opens).
TEST_F(HelpAndOptionMenus, CreditsScrollFadeAndEndWhereTheyWereLaunched)
{
    struct SCase
    {
        int m_nLaunch;
        bool m_bOnline;
        int m_nNext;
        size_t m_nOnlineSteps;
    };
    const SCase aCases[] = {{52, false, 52, 0}, {22, false, 22, 0}, {22, true, 40, 2}};
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_nNext);
        delete m_pMenus;
        m_Services.m_nLastText = 134449 + 9; // ten lines
        m_Services.m_bOnline = c.m_bOnline;
        m_Services.m_aOnlineSteps.clear();
        m_pMenus = new CMenuListGame();
        m_pMenus->GetInputStatus()->SetSource(&m_Input);
        m_pMenus->SetLaunchMenu(c.m_nLaunch);
        auto* pCredits = Menu<CMenuCredits>(CMenuCredits::k_nMenuId);
        EXPECT_EQ(pCredits->m_nLineCount, 10);
        Open(CMenuCredits::k_nMenuId);
        const float fStart = pCredits->m_fScroll;
        Step(600); // 10 s
        EXPECT_NEAR(pCredits->m_fScroll - fStart, 350.0f, 1.0f);
        EXPECT_EQ(pCredits->m_afAlpha[0], 0.0f); // passed the top
        EXPECT_EQ(pCredits->m_afAlpha[9], 1.0f);
        Step(60 * 8);
        EXPECT_EQ(m_pMenus->GetTopMenu(), c.m_nNext);
        EXPECT_EQ(m_Services.m_aOnlineSteps.size(), c.m_nOnlineSteps);
    }
}

// Back leaves at once; a click on the screen does nothing.
TEST_F(HelpAndOptionMenus, CreditsBackLeavesAtOnce)
{
    m_pMenus->SetLaunchMenu(52);
    Open(CMenuCredits::k_nMenuId);
    Menu<CMenuCredits>(CMenuCredits::k_nMenuId)->Close(0);
    Step(2);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuCredits::k_nMenuId);
    Press(kBack);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuHelpOption::k_nMenuId);
}

// --- Input choice --------------------------------------------------------------------

// The entry of player 0's device is focused at opening; the key remapping is
// locked while player 1 plays on the keyboard (Validate on it stays put);
// the entries lead to their screens and Back to the hub.
TEST_F(HelpAndOptionMenus, InputChoiceFocusesTheDeviceInUseAndLocksTheSharedKeyboard)
{
    Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    const Saves::SControlBindings sSaved = rBindings;
    struct SCase
    {
        int m_nPlayer0Pad, m_nPlayer1Pad;
        int m_nFocused;
        bool m_bLocked;
        int m_nOpened; // by Validate on the focused entry
    };
    const SCase aCases[] = {{0, 1, 0, false, 15}, {1, 1, 1, false, 55}, {1, 0, 1, true, 55}, {0, 0, 0, true, 81}};
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_nPlayer0Pad << c.m_nPlayer1Pad);
        rBindings.m_anUsePad[0] = c.m_nPlayer0Pad;
        rBindings.m_anUsePad[1] = c.m_nPlayer1Pad;
        Open(CMenuChooseInput::k_nMenuId);
        auto* pMenu = Menu<CMenuChooseInput>(CMenuChooseInput::k_nMenuId);
        EXPECT_EQ(pMenu->FocusedRow(), c.m_nFocused);
        EXPECT_EQ(pMenu->GetEntry(0)->m_bLocked, c.m_bLocked);
        Press(kValidate);
        EXPECT_EQ(m_pMenus->GetTopMenu(), c.m_nOpened);
        m_pMenus->CloseAllMenus();
        Step(30);
    }
    rBindings.m_anUsePad[0] = rBindings.m_anUsePad[1] = 1;
    Open(CMenuChooseInput::k_nMenuId);
    Press(kDown);
    Press(kValidate);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 83);
    m_pMenus->CloseAllMenus();
    Step(30);
    Open(CMenuChooseInput::k_nMenuId);
    Press(kBack);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuHelpOption::k_nMenuId);
    rBindings = sSaved;
}
