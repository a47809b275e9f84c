// The controls screens that take a new binding: the key remapping and the
// pad configuration. A validated row listens for the next input; what it
// takes is removed from the action that had it; Back during a capture is
// dropped; leaving stores, saves and applies the bindings.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "network/online/remote_storage.h"
#include "network/saves/control_bindings.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "ui/game_menu_services.h"
#include "ui/hud_widgets.h"
#include "ui/menu_choose_input.h"
#include "ui/menu_config.h"
#include "ui/menu_draw.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"

namespace
{
constexpr int kValidate = 12;
constexpr int kBack = 13;
constexpr int kUp = 8;
constexpr int kDown = 9;
constexpr int kKeyEnter = 27;
constexpr int kKeyF = 32; // also the default interact key
constexpr int kInteractRow = 11;

// Device pressures set by the test; counts what the screens save.
class CRemapServices final : public IGameMenuServices
{
public:
    float GetKeyPressure(int p_nKey) const override { return Find(m_aKeys, p_nKey); }
    float GetMousePressure(int p_nInput) const override { return Find(m_aMouse, p_nInput); }
    float GetPadButtonPressure(int p_nPad, int p_nButton) const override
    {
        m_nHighestPadButton = std::max(m_nHighestPadButton, p_nButton);
        return p_nPad == m_nPad ? Find(m_aPad, p_nButton) : 0.0f;
    }
    void SaveControlBindings() override
    {
        ++m_nSaves;
        m_sSaved = Saves::GetControlBindings();
        if (m_bRealSave)
            IGameMenuServices::SaveControlBindings();
    }
    void DrawText(int, const std::u16string& p_sText, float p_fX, float p_fY, float, uint32_t, int, int) override
    {
        m_aTexts.push_back({p_sText, p_fX, p_fY});
    }

    struct SText
    {
        std::u16string m_sText;
        float m_fX, m_fY;
    };
    std::map<int, float> m_aKeys, m_aMouse, m_aPad;
    int m_nPad = 0;
    mutable int m_nHighestPadButton = -1;
    int m_nSaves = 0;
    bool m_bRealSave = false;
    Saves::SControlBindings m_sSaved;
    std::vector<SText> m_aTexts;

private:
    static float Find(const std::map<int, float>& p_rMap, int p_nIndex)
    {
        auto it = p_rMap.find(p_nIndex);
        return it != p_rMap.end() ? it->second : 0.0f;
    }
};

// Names keys "K<code>" and mouse inputs "M<code>".
class CNamingBindings final : public IControlBindings
{
public:
    int32_t GetInputConfiguration(int32_t) const override { return 0; }
    bool GetBinding(int32_t, int32_t, int32_t&, int32_t&) const override { return false; }
    std::basic_string<TextCode> GetKeyName(int32_t p_nCode, int32_t p_nKind) const override
    {
        const std::string s = (p_nKind == 0 ? "K" : "M") + std::to_string(p_nCode);
        return std::basic_string<TextCode>(s.begin(), s.end());
    }
    void DrawKeyboardBinding(int32_t, float, float, int32_t, uint32_t, float) override {}
};

std::u16string U16(const std::string& p_s)
{
    return std::u16string(p_s.begin(), p_s.end());
}

class KeyRemapMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sKept = Saves::GetControlBindings();
        Saves::SControlBindings& rBindings = Saves::GetControlBindings();
        Saves::WriteKeyboardDefaults(rBindings, 0);
        Saves::WriteKeyboardDefaults(rBindings, 1);
        Saves::WritePadDefaults(rBindings, 0);
        Saves::WritePadDefaults(rBindings, 1);
        rBindings.m_anUsePad[0] = 0;
        rBindings.m_anUsePad[1] = 1;
        SetGameMenuServices(&m_Services);
        SetMenuDraw(&m_Draw);
        SetControlBindings(&m_Names);
        m_pMenus = new CMenuListGame();
        m_pMenus->GetInputStatus()->SetSource(&m_Input);
        m_Input.m_nPlayers = 1;
    }
    void TearDown() override
    {
        m_pMenus->GetInputStatus()->SetSource(nullptr);
        delete m_pMenus;
        SetControlBindings(nullptr);
        SetMenuDraw(nullptr);
        SetGameMenuServices(nullptr);
        Saves::GetControlBindings() = m_sKept;
    }
    void Step(int p_nFrames)
    {
        for (int i = 0; i < p_nFrames; ++i)
        {
            m_pMenus->Update(1.0f / 60.0f);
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
        Step(2);
    }
    // Opens a screen the way the input choice does, for player 0.
    void Open(int p_nMenu)
    {
        GetKeyRemapRequest() = {0, 0};
        ASSERT_EQ(m_pMenus->OpenMenu(p_nMenu, true, false), 0);
        Step(45);
        ASSERT_EQ(m_pMenus->GetTopMenu(), p_nMenu);
    }
    // Starts a capture on the focused row and lets its first 0.2 s pass.
    void StartCapture()
    {
        Press(kValidate);
        Step(15);
    }
    CMenuConfig* Keys() const { return static_cast<CMenuConfig*>(m_pMenus->GetMenu(CMenuConfig::k_nMenuId)); }
    CMenuConfigPaddle* Pad() const
    {
        return static_cast<CMenuConfigPaddle*>(m_pMenus->GetMenu(CMenuConfigPaddle::k_nMenuId));
    }
    bool Drawn(const std::u16string& p_sText) const
    {
        for (const auto& r : m_Services.m_aTexts)
            if (r.m_sText == p_sText)
                return true;
        return false;
    }

    Saves::SControlBindings m_sKept;
    CRemapServices m_Services;
    CMenuDrawRecorder m_Draw;
    CNamingBindings m_Names;
    MenuTest::CFakeInput m_Input;
    CMenuListGame* m_pMenus = nullptr;
};
} // namespace

// Forward takes F from interact: the interact row shows no key any more, and
// Back (there is no cancel) stores, saves once and returns to the input choice.
TEST_F(KeyRemapMenus, ATakenKeyLeavesItsOldActionUnboundAndBackSavesIt)
{
    Open(CMenuConfig::k_nMenuId);
    EXPECT_EQ(Keys()->GetPair(kInteractRow).m_nCode, kKeyF);
    StartCapture();
    EXPECT_TRUE(Keys()->IsCapturing());
    EXPECT_TRUE(Drawn(U16("#133903"))); // the blinking prompt
    m_Services.m_aKeys[kKeyF] = 1000.0f;
    Step(1);
    m_Services.m_aKeys.clear();
    EXPECT_EQ(Keys()->GetPair(0).m_nCode, kKeyF);
    EXPECT_EQ(Keys()->GetPair(0).m_nKind, CButtonInput::k_nKindKey);
    EXPECT_EQ(Keys()->GetPair(kInteractRow).m_nCode, -1);
    Step(10);
    EXPECT_FALSE(Keys()->IsCapturing());
    EXPECT_TRUE(Drawn(U16("K32")));
    EXPECT_EQ(Keys()->GetRow(0)->GetState(), CEIHM_Button::e_State_Focused);

    Press(kBack);
    Step(45);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuChooseInput::k_nMenuId);
    EXPECT_EQ(m_Services.m_nSaves, 1);
    EXPECT_EQ(m_Services.m_sSaved.m_anCodes[0][0], kKeyF);
    EXPECT_EQ(m_Services.m_sSaved.m_anDevices[0][0], 0);
    EXPECT_EQ(m_Services.m_sSaved.m_anCodes[0][33], -1);
    EXPECT_EQ(m_Services.m_sSaved.m_anUsePad[0], 0);
}

// The same through the game's own save: the controls file holds the new key.
TEST_F(KeyRemapMenus, TheControlsFileHoldsTheNewKeyAfterBack)
{
    Online::COnlineStorage sStorage;
    ASSERT_TRUE(sStorage.Open(::testing::TempDir() + "key_remap_storage", 7));
    Saves::CSavedGameManagerSteam sManager;
    sManager.SetStorage(&sStorage);
    Saves::CSavedGameManager* pKept = Saves::g_pSavedGameManager;
    Saves::g_pSavedGameManager = &sManager;
    m_Services.m_bRealSave = true;
    Open(CMenuConfig::k_nMenuId);
    StartCapture();
    m_Services.m_aKeys[kKeyF] = 1000.0f;
    Step(1);
    m_Services.m_aKeys.clear();
    Step(10);
    Press(kBack);
    Step(45);
    Saves::g_pSavedGameManager = pKept;

    std::vector<uint8_t> aFile(65536);
    aFile.resize(size_t(std::max(0, sStorage.FileRead("/Controls.dat", aFile.data(), int32_t(aFile.size())))));
    Saves::SControlBindings sRead;
    std::string sError;
    ASSERT_TRUE(Saves::ReadControlsFile(aFile.data(), aFile.size(), "/Controls.dat", sRead, sError)) << sError;
    EXPECT_EQ(sRead.m_anCodes[0][0], kKeyF);
    EXPECT_EQ(sRead.m_anCodes[0][33], -1);
}

// Enter and Escape are never taken; Back during a capture does not leave;
// a mouse button and a key in the same frame bind the mouse button.
TEST_F(KeyRemapMenus, MenuKeysAreNeverBoundBackWaitsAndTheMouseWinsAFrame)
{
    Open(CMenuConfig::k_nMenuId);
    m_Services.m_aKeys[kKeyEnter] = 1000.0f;
    m_Services.m_aKeys[0] = 1000.0f;
    StartCapture();
    Step(5);
    EXPECT_TRUE(Keys()->IsCapturing());
    m_Services.m_aKeys.clear();
    Press(kBack);
    Step(20);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuConfig::k_nMenuId);
    EXPECT_TRUE(Keys()->IsCapturing());
    m_Services.m_aKeys[kKeyF] = 1000.0f;
    m_Services.m_aMouse[12] = 1000.0f;
    m_Services.m_aMouse[5] = 1000.0f; // a movement, never a binding
    Step(1);
    m_Services.m_aKeys.clear();
    m_Services.m_aMouse.clear();
    EXPECT_EQ(Keys()->GetPair(0).m_nCode, 12);
    EXPECT_EQ(Keys()->GetPair(0).m_nKind, CButtonInput::k_nKindMouse);
    // The mouse's old row (weapon set, middle button) lost it; interact keeps F.
    EXPECT_EQ(Keys()->GetPair(7).m_nCode, -1);
    EXPECT_EQ(Keys()->GetPair(kInteractRow).m_nCode, kKeyF);
}

// Seventeen actions in a window of six: down past the last wraps to the
// first, up past the first to the last; the rows' labels follow.
TEST_F(KeyRemapMenus, TheListScrollsAndWrapsBothWays)
{
    Open(CMenuConfig::k_nMenuId);
    for (int i = 0; i < 16; ++i)
        Press(kDown);
    EXPECT_EQ(Keys()->GetWindowStart(), 11);
    EXPECT_EQ(Keys()->GetFocusedRow(), 5);
    EXPECT_EQ(Keys()->GetRow(5)->GetText(0).m_nTextId, CMenuConfig::k_nFirstLabel + 16);
    EXPECT_EQ(Keys()->GetRow(5)->GetState(), CEIHM_Button::e_State_Focused);
    Press(kDown);
    EXPECT_EQ(Keys()->GetWindowStart(), 0);
    EXPECT_EQ(Keys()->GetFocusedRow(), 0);
    Press(kUp);
    EXPECT_EQ(Keys()->GetWindowStart(), 11);
    EXPECT_EQ(Keys()->GetFocusedRow(), 5);
    EXPECT_EQ(Keys()->GetRow(0)->GetText(0).m_nTextId, CMenuConfig::k_nFirstLabel + 11);
}

// The defaults button followed by Back writes the keyboard defaults for the
// configured player with the keyboard as its device.
TEST_F(KeyRemapMenus, DefaultsThenBackStoreTheDefaultKeys)
{
    Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    rBindings.m_anCodes[0][0] = 77;
    rBindings.m_anCodes[0][33] = -1;
    Open(CMenuConfig::k_nMenuId);
    EXPECT_EQ(Keys()->GetPair(0).m_nCode, 77);
    Keys()->Close(CMenuConfig::k_nDefaultsId);
    EXPECT_EQ(Keys()->GetPair(0).m_nCode, 16);
    EXPECT_EQ(Keys()->GetPair(kInteractRow).m_nCode, kKeyF);
    Press(kBack);
    Step(45);
    Saves::SControlBindings sDefaults;
    Saves::WriteKeyboardDefaults(sDefaults, 0);
    for (int g = 0; g < Saves::kGoalCount; ++g)
    {
        EXPECT_EQ(m_Services.m_sSaved.m_anCodes[0][g], sDefaults.m_anCodes[0][g]) << g;
        EXPECT_EQ(m_Services.m_sSaved.m_anDevices[0][g], sDefaults.m_anDevices[0][g]) << g;
    }
}

// A pad button held when the row is validated is taken only once let go and
// pressed again. Button 0 given to action 5 leaves action 12 (interact)
// unbound; the player becomes a pad player. The capture never reads past
// the pad's 46 inputs.
TEST_F(KeyRemapMenus, APadButtonHeldAtTheStartBindsOnlyWhenPressedAgain)
{
    Open(CMenuConfigPaddle::k_nMenuId);
    EXPECT_EQ(Pad()->GetCode(12), 0);
    for (int i = 0; i < 5; ++i)
        Press(kDown);
    ASSERT_EQ(Pad()->GetFocusedRow(), 5);
    m_Services.m_aPad[0] = 1000.0f;
    StartCapture();
    Step(10);
    EXPECT_TRUE(Pad()->IsCapturing());
    m_Services.m_aPad[0] = 0.0f;
    Step(1);
    EXPECT_TRUE(Pad()->IsCapturing());
    m_Services.m_aPad[0] = 1000.0f;
    Step(1);
    m_Services.m_aPad.clear();
    EXPECT_EQ(Pad()->GetCode(5), 0);
    EXPECT_EQ(Pad()->GetCode(12), -1);
    EXPECT_LT(m_Services.m_nHighestPadButton, 46);
    Step(10);
    EXPECT_TRUE(Drawn(U16("B0")));

    Press(kBack);
    Step(45);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuChooseInput::k_nMenuId);
    EXPECT_EQ(m_Services.m_nSaves, 1);
    EXPECT_EQ(m_Services.m_sSaved.m_anUsePad[0], 1);
    EXPECT_EQ(m_Services.m_sSaved.m_anPadCodes[0][5], 0);
    EXPECT_EQ(m_Services.m_sSaved.m_anPadCodes[0][33], -1);
}

// Defaults then Back store the 21 default buttons; in pointer mode sixteen
// scrolls down pass every window and come back to the first.
TEST_F(KeyRemapMenus, PadDefaultsAndPointerScrolling)
{
    Saves::GetControlBindings().m_anPadCodes[0][22] = 9;
    Open(CMenuConfigPaddle::k_nMenuId);
    EXPECT_EQ(Pad()->GetCode(8), 9);
    Pad()->Close(CMenuConfigPaddle::k_nDefaultsId);
    Press(kBack);
    Step(45);
    for (int a = 0; a < CMenuConfigPaddle::k_nActionCount; ++a)
        EXPECT_EQ(m_Services.m_sSaved.m_anPadCodes[0][CMenuConfigPaddle::GetActionGoal(a)],
                  CMenuConfigPaddle::GetActionDefault(a))
            << a;

    Open(CMenuConfigPaddle::k_nMenuId);
    g_pInputStatus->m_bPointerMode = true;
    std::set<int> aWindows;
    for (int i = 0; i < 16; ++i)
    {
        Pad()->ScrollDown();
        aWindows.insert(Pad()->GetWindowStart());
    }
    EXPECT_EQ(Pad()->GetWindowStart(), 0);
    EXPECT_EQ(aWindows.size(), 16u);
    g_pInputStatus->m_bPointerMode = false;
}

TEST(PadButtonNames, ButtonsBelowTheCrossAreNumberedTheOthersAreGameText)
{
    EXPECT_EQ(GetPadButtonName(0), U16("B0"));
    EXPECT_EQ(GetPadButtonName(9), U16("B9"));
    EXPECT_EQ(GetPadButtonName(32), U16("#138725"));
    EXPECT_EQ(GetPadButtonName(45), U16("#138738"));
}
