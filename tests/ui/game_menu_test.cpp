/*
 * Drives the game's menu list one frame at a time and checks the screens, dialogs, buttons and
 * panels it holds. A fixture installs a recording services object and a draw recorder as the
 * globals the menus use, then builds the list and gives it a fake input. A test opens menus,
 * presses goals or calls a menu directly, runs frames, and compares what was recorded with exact
 * ids, positions and colours. The recorders keep adding to their lists, so a test clears them
 * right before the action it measures. Answers such as player count, device type and online state
 * are plain fields that stay set until the test changes them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/menu_draw.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"
#include "ui/menu_validation.h"
#include "ui/sprite2d.h"

using MenuTest::CFakeInput;

namespace
{
// One step of the simulated clock. Waits are counted in these steps, so 31 frames come to about
// 0.52 s and 6 frames to 0.1 s.
constexpr float k_fFrame = 1.0f / 60.0f;
// Codes handed to the fake input. The first test finds the same codes in the list's action table:
// 13 at index 5, 12 at index 6 and 11 at index 3.
constexpr int k_nGoalBack = 13, k_nGoalValidate = 12, k_nGoalRight = 11;

// Records every request as a short line; answers from settable fields.
class CRecordingServices : public IGameMenuServices
{
public:
    int PlaySoundOutsideGameplay(int p_nId, float, float) override
    {
        // The id doubles as the returned handle, so a caller gets a different value for each
        // different sound and a test can compare the plain ids.
        m_aSounds.push_back(p_nId);
        return p_nId;
    }
    int GetLocalPlayerCount() const override { return m_nLocalPlayers; }
    // The mask keeps the index inside the two-entry array for whatever player number comes in:
    // player 2 reads slot 0 and -1 reads slot 1.
    int GetInputDeviceType(int p_nPlayer) const override { return m_anDevice[p_nPlayer & 1]; }
    // std::to_string writes six decimals, so a delay of 1 becomes "1.000000" and is cut to "1.0".
    // A delay of ten or more would lose its decimals in the log.
    void RequestQuit(float p_fDelay) override { Log("quit " + std::to_string(p_fDelay).substr(0, 3)); }
    void RequestMenuLevel(int p_nMenu) override { Log("level " + std::to_string(p_nMenu)); }
    void SetFrameMode(int p_nMode) override { Log("frame " + std::to_string(p_nMode)); }
    bool IsMenuLevel() const override { return m_bMenuLevel; }
    bool IsStoryLevel() const override { return m_bStory; }
    void SetTwoPlayerFlag(bool p_bFlag) override { Log("twoplayer " + std::to_string(p_bFlag)); }
    void ResetCharactersForNewGame() override { Log("reset characters"); }
    void SaveControlBindings() override { Log("save bindings"); }
    bool IsOnline() const override { return m_bOnline; }
    void LeaveRoom() override { Log("leave room"); }
    void Disconnect() override { Log("disconnect"); }
    void SwapControllers(int p_nPad, int p_nSlot) override
    {
        Log("swap " + std::to_string(p_nPad) + " " + std::to_string(p_nSlot));
    }
    void SetStoreReceived(int p_nValue) override { Log("store " + std::to_string(p_nValue)); }
    bool IsFirstConditionMet() const override { return m_bConditions; }
    bool IsSecondConditionMet() const override { return m_bConditions; }
    int GetOnlineDisplayState() const override { return m_nOnlineState; }
    void ShowOnlineSettings() override { Log("online settings"); }
    void ResetSkillsAndReopen() override { Log("reset skills"); }
    // The width depends on the size alone, not on the number of characters: with a factor of 10,
    // any non-empty text at size 55 is 550 wide. Empty text is 0 wide but still has the height of
    // its size. This keeps the expected layout numbers free of real font data.
    void MeasureText(int, const std::u16string& p_sText, float p_fSize, float& p_rWidth,
                     float& p_rHeight) const override
    {
        p_rWidth = m_fWidthPerSize * p_fSize * static_cast<float>(p_sText.empty() ? 0 : 1);
        p_rHeight = p_fSize;
    }

    void DrawText(int, const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize, uint32_t p_nColor,
                  int p_nMode, int) override
    {
        // Six values are given here and the two outline members keep their defaults, so a plain
        // draw can be told from an outlined one by an outline of 0.
        m_aTexts.push_back({p_sText, p_fX, p_fY, p_fSize, p_nColor, p_nMode});
    }
    void DrawTextOutlined(int, const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize, uint32_t p_nColor,
                          float p_fOutline, uint32_t p_nOutlineColor, int p_nMode, int) override
    {
        m_aTexts.push_back({p_sText, p_fX, p_fY, p_fSize, p_nColor, p_nMode, p_fOutline, p_nOutlineColor});
    }
    bool ShowMenuPrompts() const override { return m_bPrompts; }
    int GetFrameMode() const override { return m_nFrameMode; }
    // One row has a glyph, as region 300, and the rest answer -1. The legend test looks for region
    // 300 to see that the answer reached the drawing.
    int GetPlatformGlyph(int p_nRow) const override { return p_nRow == 20 ? 300 : -1; }
    std::u16string GetPlatformGlyphText(int p_nRow) const override
    {
        return p_nRow == 30 ? u"L" : p_nRow == 32 ? u"R" : u"";
    }
    bool GetPlayerStatus(int p_nPlayer, SPlayerStatus& p_rStatus) const override
    {
        // For a player without a status the output is left untouched and false is returned, so the
        // caller must look at the result before it reads the struct.
        if (!m_bHasStatus || p_nPlayer != 0)
            return false;
        p_rStatus = m_sStatus;
        return true;
    }

    void Log(const std::string& p_sLine)
    {
        if (!m_sLog.empty())
            m_sLog += "; ";
        // Requests are joined in the order they arrive, so one string comparison checks both which
        // requests were made and their order, as in "leave room; disconnect; level 40".
        m_sLog += p_sLine;
    }

    struct SText
    {
        std::u16string m_sText;
        float m_fX, m_fY, m_fSize;
        uint32_t m_nColor;
        int m_nMode;
        // The members with defaults must stay at the end, because both draw calls fill this struct
        // by position.
        float m_fOutline = 0.0f;
        uint32_t m_nOutlineColor = 0;
    };
    std::vector<SText> m_aTexts;
    bool m_bPrompts = false;
    int m_nFrameMode = 0;
    bool m_bHasStatus = false;
    SPlayerStatus m_sStatus;
    std::string m_sLog;
    std::vector<int> m_aSounds;
    int m_nLocalPlayers = 1;
    int m_anDevice[2] = {0, 0};
    bool m_bMenuLevel = true;
    bool m_bStory = false;
    bool m_bOnline = false;
    bool m_bConditions = true;
    int m_nOnlineState = 0;
    // At the default of 1 a text is as wide as its size, which lets tests work out right-aligned
    // positions and box widths by hand.
    float m_fWidthPerSize = 1.0f;
};

class GameMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These latches and the dots clock are static, so they outlive a fixture. They are put
        // back here so that a test does not depend on which tests ran before it in the same
        // process.
        CEIHM_Menu::ms_bSoundLatch = true;
        CBaseMenuGame::ms_bBackSoundLatch = true;
        CMenuValidation::ms_bValidateSoundLatch = true;
        CMenuValidation::ms_fDotsClock = 0.0f;
        SetGameMenuServices(&m_sServices);
        SetMenuDraw(&m_sDraw);
        // The list is built after the services and the draw recorder are installed, and TearDown
        // destroys it before taking them away, so it exists only while both globals point at live
        // objects.
        m_pList = std::make_unique<CMenuListGame>();
        m_pList->GetInputStatus()->SetSource(&m_sInput);
    }
    void TearDown() override
    {
        m_pList.reset();
        SetMenuDraw(nullptr);
        SetGameMenuServices(nullptr);
    }
    void Frame(float p_fStep = k_fFrame)
    {
        m_pList->Update(p_fStep);
        // Released after the update, so a press made before Frame is seen by that one update.
        // Goals put into m_aHeld are expected to survive this, since the tab key test still finds
        // its goal held after waiting for another menu.
        m_sInput.ReleaseAll();
    }
    void OpenFully(int p_nId)
    {
        // An ASSERT inside a helper leaves the helper alone, not the test that called it. After a
        // failed open the test runs on, so its later failures may only be consequences of this
        // one.
        ASSERT_EQ(m_pList->OpenMenu(p_nId, true, false), 0) << p_nId;
        WaitOpen(p_nId);
    }
    void WaitOpen(int p_nId)
    {
        // Gives a menu at most 60 frames, one second at the default step, to finish opening. The
        // loop runs no frame when the menu is already open.
        for (int i = 0; i < 60 && m_pList->GetMenu(p_nId)->GetState() != CEIHM_Menu::e_State_Open; ++i)
            Frame();
        ASSERT_EQ(m_pList->GetMenu(p_nId)->GetState(), CEIHM_Menu::e_State_Open) << p_nId;
    }
    // Runs frames until the menu has left the stack (at most 3 s).
    void RunUntilClosed(int p_nId)
    {
        // Reaching the frame limit is not reported here. Callers notice a dialog that did not
        // close through the stack or the log they compare next.
        for (int i = 0; i < 200 && m_pList->GetMenu(p_nId)->GetState() != CEIHM_Menu::e_State_Closed; ++i)
            Frame();
    }
    // The cast is unchecked, so the id must be one that holds a validation dialog. The first test
    // confirms which ids do, comparing a dynamic_cast with FindValidationKind.
    CMenuValidation* Dialog(int p_nId) { return static_cast<CMenuValidation*>(m_pList->GetMenu(p_nId)); }
    std::vector<int> Stack() const
    {
        // Entries come out from the bottom of the stack up: with menu 42 open and dialog 0 asked
        // over it, the result is {42, 0}.
        std::vector<int> a;
        for (int i = 0; i < m_pList->GetOpenCount(); ++i)
            a.push_back(m_pList->GetStackEntry(i));
        return a;
    }

    // The recorders and the input are declared before the list, so they are destroyed after it
    // even if TearDown has not already released the list.
    CRecordingServices m_sServices;
    CMenuDrawRecorder m_sDraw;
    CFakeInput m_sInput;
    std::unique_ptr<CMenuListGame> m_pList;
};
} // namespace

TEST_F(GameMenuTest, ManagerBuildsEveryScreenAndBindsTheActions)
{
    EXPECT_EQ(m_pList->GetTopMenu(), -1);
    EXPECT_EQ(g_pMenuList, m_pList.get());
    int nCount = 0;
    const int* pIds = GetGameMenuIds(nCount);
    // Starts with no id expected, then marks those the id table names. The loop below walks the
    // whole range, so it catches a screen that is missing as well as one that should not be there.
    std::vector<bool> abHeld(CMenuListGame::k_nMenuCount, false);
    for (int i = 0; i < nCount; ++i)
        abHeld[pIds[i]] = true;
    for (int nId = 0; nId < CMenuListGame::k_nMenuCount; ++nId)
    {
        EXPECT_EQ(m_pList->GetMenu(nId) != nullptr, abHeld[nId]) << nId;
        // A dynamic_cast of a null menu gives null, so this also demands that an id without a menu
        // has no validation kind.
        EXPECT_EQ(dynamic_cast<CMenuValidation*>(m_pList->GetMenu(nId)) != nullptr,
                  FindValidationKind(nId) != nullptr)
            << nId;
    }
    const int anCodes[7] = {8, 9, 10, 11, 18, 13, 12};
    for (int a = 0; a < 7; ++a)
        EXPECT_EQ(m_pList->GetInputStatus()->GetActionCode(a), anCodes[a]);
    // Nothing is held at id 12 in the list as built, so opening it is refused. Other tests use
    // that free id to register screens of their own.
    EXPECT_NE(m_pList->OpenMenu(12, true, false), 0);
    EXPECT_EQ(m_pList->m_nLaunchMenu, -1);
    EXPECT_EQ(m_pList->m_nPreviousMenu, -1);
    m_pList->SetLaunchMenu(29);
    EXPECT_EQ(m_pList->m_nLaunchMenu, 29);
}

// Opens each dialog and compares its kind, button texts, enabled buttons, draw layer, bound player
// and opening sound with one row of the table.
TEST_F(GameMenuTest, DialogIdTable)
{
    struct SRow
    {
        int m_nId, m_nKind, m_nBack, m_nValidate;
        bool m_bBack, m_bValidate;
        int m_nLayer;
        bool m_bAny;
    };
    // The text ids that most rows share for the Back and Validate buttons. Rows with other wording
    // give their own numbers.
    const int B = 133180, V = 133179;
    const SRow k_aRows[] = {
        {23, 0, B, V, true, true, 8, false},         {24, 0, B, V, true, true, 8, false},
        {39, 1, B, V, true, true, 8, false},         {0, 2, B, V, true, true, 8, false},
        {16, 3, B, V, true, true, 8, false},         {17, 4, B, V, true, true, 8, false},
        {6, 5, B, V, true, true, 8, false},          {11, 6, B, V, true, true, 8, false},
        {21, 7, B, V, true, true, 8, false},         {49, 8, B, V, true, false, 8, false},
        {62, 11, B, V, true, true, 8, false},        {64, 13, B, V, true, true, 8, false},
        {65, 14, B, V, true, true, 8, false},        {66, 15, 133905, 133904, true, true, 8, false},
        {67, 16, B, V, true, true, 8, false},        {68, 17, 142776, 142122, true, false, 8, false},
        {69, 18, 142776, 142122, true, false, 9, false}, {72, 19, 142124, 142126, true, true, 8, false},
        {73, 20, 142124, 142126, true, true, 8, false}, {70, 21, 142124, 142126, true, true, 8, false},
        {71, 22, 142124, 142126, true, true, 8, false}, {74, 23, 142124, V, false, true, 9, true},
        {76, 24, 142124, V, true, true, 9, true},    {75, 25, 142124, V, false, true, 9, false},
        {77, 26, 142124, V, true, true, 9, false},   {78, 27, 142124, V, true, true, 9, true},
        {79, 28, 142124, V, true, false, 8, false},  {84, 29, B, V, false, true, 8, false},
        {85, 30, B, V, false, true, 8, false},       {86, 31, B, V, false, true, 8, false},
    };
    // Ties the table to the number of kinds in the code, so a kind added without a row here stops
    // the build. The m_nKind column is not the row index: kind 0 is listed twice, for ids 23 and
    // 24, and 9, 10 and 12 do not occur.
    static_assert(sizeof(k_aRows) / sizeof(k_aRows[0]) == k_nValidationKindCount);
    m_sServices.m_nOnlineState = 7; // keeps the searching dialog open
    for (const SRow& r : k_aRows)
    {
        m_pList->CloseAllMenus();
        ASSERT_EQ(m_pList->OpenMenu(r.m_nId, true, false), 0) << r.m_nId;
        CMenuValidation* p = Dialog(r.m_nId);
        EXPECT_EQ(p->GetKind(), r.m_nKind) << r.m_nId;
        EXPECT_EQ(p->GetBackButton()->GetText(0).m_nTextId, r.m_nBack) << r.m_nId;
        EXPECT_EQ(p->GetValidateButton()->GetText(0).m_nTextId, r.m_nValidate) << r.m_nId;
        EXPECT_EQ(p->GetBackButton()->IsEnabled(), r.m_bBack) << r.m_nId;
        EXPECT_EQ(p->GetValidateButton()->IsEnabled(), r.m_bValidate) << r.m_nId;
        EXPECT_EQ(p->m_nDrawLayer, r.m_nLayer) << r.m_nId;
        // One local player: bound to player 0 unless any player may answer.
        EXPECT_EQ(p->GetMatrix(0)->GetPlayer(), r.m_bAny ? -1 : 0) << r.m_nId;
        EXPECT_EQ(p->GetMatrix(1)->GetPlayer(), r.m_bAny ? -1 : 0) << r.m_nId;
        // The condition covers both ids before the choice is made: 23 and 24 open with sound 134,
        // and the other rows must leave the sound at -1.
        EXPECT_EQ(p->m_nOpenSound, r.m_nId == 23 || r.m_nId == 24 ? 134 : -1) << r.m_nId;
    }
}

// Answers each dialog with a given result and checks two effects: the requests that reached the
// services and the menus left on the stack.
TEST_F(GameMenuTest, KindAndResultConsequences)
{
    struct SCase
    {
        int m_nId;
        int m_nResult;
        bool m_bOnline;
        bool m_bMenuLevel;
        bool m_bConditions;
        // The input source recorded on the dialog before it closes. In the rows that swap
        // controllers, the pad logged is the source less 6: dialog 74 answered from 7 logs "swap 1
        // 0", and dialog 76 answered from 6 logs "swap 0 1".
        int m_nSource;
        const char* m_szLog;
        std::vector<int> m_aStack; // with 25 open beneath the dialog before the answer
    };
    // Rows with the same id and result differ in one condition, to show which one decides. Dialog
    // 72 validated with the conditions met leaves {25}; with them unmet it leaves {25, 72}, so the
    // question is still on the stack.
    const SCase k_aCases[] = {
        {0, 1001, false, true, true, 6, "quit 1.0", {25}},
        {0, 1000, false, true, true, 6, "", {25}},
        {39, 1001, false, true, true, 6, "reset characters", {25, 28}},
        {16, 1001, false, true, true, 6, "save bindings", {25, 19}},
        {16, 1000, false, true, true, 6, "", {25, 19}},
        {6, 1001, false, true, true, 6, "reset skills", {25}},
        {21, 1001, false, false, true, 6, "level 29", {}},
        {21, 1001, true, false, true, 6, "leave room; disconnect; level 40", {}},
        {62, 1001, false, false, true, 6, "level 25", {}},
        {65, 1001, false, true, true, 6, "store 1", {25}},
        {66, 1000, false, true, true, 6, "store 0", {25}},
        {72, 1001, false, true, true, 6, "", {25}},
        {72, 1001, false, true, false, 6, "", {25, 72}},
        {73, 1001, false, true, true, 6, "frame 1", {25}},
        {73, 1001, false, true, false, 6, "", {25, 73}},
        {71, 1001, false, true, true, 6, "frame 1", {25}},
        {72, 1000, false, true, true, 6, "", {22}},
        {73, 1000, false, true, true, 6, "level 22", {}},
        {68, 1000, false, true, true, 6, "", {22}},
        {69, 1000, false, true, true, 6, "level 22", {}},
        {74, 1001, false, true, true, 7, "swap 1 0", {25}},
        {74, 1001, false, true, true, 2, "", {25}}, // a pointer answer swaps nothing
        {76, 1001, false, true, true, 6, "swap 0 1", {25}},
        {75, 1001, false, true, true, 6, "frame 1; swap 0 0", {25}},
        {77, 1001, false, true, true, 6, "frame 1; swap 0 1", {25}},
        {76, 1000, false, true, true, 6, "twoplayer 0", {25}},
        {77, 1000, false, true, true, 6, "twoplayer 0; level 25", {}},
        {84, 1001, false, true, true, 6, "online settings", {25}}, // leaving the room came with its opening,
        {86, 1001, false, true, true, 6, "", {25}},
    };
    for (const SCase& c : k_aCases)
    {
        // All three answers are written for every case, since the services object is shared by the
        // whole loop and would otherwise carry over the values of the previous row.
        m_sServices.m_bOnline = c.m_bOnline;
        m_sServices.m_bMenuLevel = c.m_bMenuLevel;
        m_sServices.m_bConditions = c.m_bConditions;
        m_pList->CloseAllMenus();
        OpenFully(25);
        OpenFully(c.m_nId);
        // Opening can make requests of its own, as dialog 84 does, so the log is emptied between
        // opening and answering. What remains comes from the answer.
        m_sServices.m_sLog.clear();
        CMenuValidation* p = Dialog(c.m_nId);
        // Set before Close because the consequences depend on it: the same answer to dialog 74
        // swaps controllers from source 7 and does nothing from source 2.
        p->m_nInputSource = c.m_nSource;
        p->Close(c.m_nResult);
        RunUntilClosed(c.m_nId);
        EXPECT_EQ(m_sServices.m_sLog, c.m_szLog) << c.m_nId << " " << c.m_nResult;
        EXPECT_EQ(Stack(), c.m_aStack) << c.m_nId << " " << c.m_nResult;
        if (p->GetState() != CEIHM_Menu::e_State_Closed)
            m_pList->CloseAllMenus();
    }
}

// Some dialogs refuse one of the two answers. A refused Close must leave no trace: the state stays
// open and the result stays -1, so the other answer can still be given.
TEST_F(GameMenuTest, CloseRefusals)
{
    m_sServices.m_nOnlineState = 7;
    struct SCase
    {
        int m_nId;
        int m_nResult;
    };
    for (const SCase& c : {SCase{49, 1001}, SCase{68, 1001}, SCase{69, 1001}, SCase{74, 1000}, SCase{75, 1000},
                           SCase{84, 1000}, SCase{86, 1000}})
    {
        m_pList->CloseAllMenus();
        OpenFully(c.m_nId);
        Dialog(c.m_nId)->Close(c.m_nResult);
        EXPECT_EQ(Dialog(c.m_nId)->GetState(), CEIHM_Menu::e_State_Open) << c.m_nId;
        EXPECT_EQ(Dialog(c.m_nId)->GetResult(), -1) << c.m_nId;
    }
    // Back by key, pad and right click on menu 74 changes nothing either.
    m_pList->CloseAllMenus();
    OpenFully(74);
    // Tries the refused answer through real input as well, first as a pressed goal and then as a
    // right click, and lets the click go again so that its release is covered too.
    m_sInput.Press(0, k_nGoalBack);
    Frame();
    m_sInput.m_aPointers[0].m_fSecondary = 1000.0f;
    Frame();
    m_sInput.m_aPointers[0].m_fSecondary = 0.0f;
    Frame();
    EXPECT_EQ(Dialog(74)->GetState(), CEIHM_Menu::e_State_Open);
}

TEST_F(GameMenuTest, SearchingDialogCyclesDotsAndClosesWhenTheSearchEnds)
{
    m_sServices.m_nOnlineState = 7;
    OpenFully(40);
    OpenFully(49);
    std::vector<int> aDots;
    // Five samples 31 frames apart span about 2.1 s, long enough to see the count reach 3 and wrap
    // to 0. Sampling comes before the wait, so the first value is the one the dialog shows once
    // open.
    for (int i = 0; i < 5; ++i)
    {
        aDots.push_back(Dialog(49)->GetDots());
        for (int k = 0; k < 31; ++k)
            Frame();
    }
    EXPECT_EQ(aDots, (std::vector<int>{0, 1, 2, 3, 0}));
    // The end of the search takes two frames to show: the first gives the dialog its result with a
    // fade of 0, and the second takes it off the stack, leaving menu 40.
    m_sServices.m_nOnlineState = 2;
    Frame();
    EXPECT_EQ(Dialog(49)->GetResult(), 1001);
    EXPECT_FLOAT_EQ(Dialog(49)->m_fFadeOutTime, 0.0f);
    Frame();
    EXPECT_EQ(Stack(), (std::vector<int>{40}));
}

// Checks the fade length right after Close, without running a frame, so it sees what the answer
// chose and not how the fade plays out.
TEST_F(GameMenuTest, FadeOutChosenByKindAndKept)
{
    struct SCase
    {
        int m_nId;
        float m_fFade;
        bool m_bCloseFade;
    };
    for (const SCase& c : {SCase{0, 0.0f, false}, SCase{65, 0.3f, false}, SCase{76, 0.5f, false},
                           SCase{84, 0.4f, true}, SCase{86, 0.4f, false}, SCase{17, 1.0f, true}})
    {
        m_pList->CloseAllMenus();
        OpenFully(c.m_nId);
        Dialog(c.m_nId)->Close(1001);
        EXPECT_FLOAT_EQ(Dialog(c.m_nId)->m_fFadeOutTime, c.m_fFade) << c.m_nId;
        EXPECT_EQ(Dialog(c.m_nId)->GetCloseFade(), c.m_bCloseFade) << c.m_nId;
    }
    // Dialog 17 validated once later also takes 1 s after Back.
    m_pList->CloseAllMenus();
    // This relies on the loop above having validated dialog 17. The 1 s it chose then is still
    // there after Back, while the close-fade flag is not kept and reads false.
    OpenFully(17);
    Dialog(17)->Close(1000);
    EXPECT_FLOAT_EQ(Dialog(17)->m_fFadeOutTime, 1.0f);
    EXPECT_FALSE(Dialog(17)->GetCloseFade());
}

TEST_F(GameMenuTest, SoundsPlayOncePerClosing)
{
    OpenFully(25);
    OpenFully(17);
    m_sServices.m_aSounds.clear();
    // Five frames are about 0.08 s and this dialog takes 1 s to fade, so the repeated answers all
    // arrive while it is still closing. Only the first may sound.
    for (int i = 0; i < 5; ++i)
    {
        Dialog(17)->Close(1001);
        Frame();
    }
    RunUntilClosed(17);
    EXPECT_EQ(m_sServices.m_aSounds, (std::vector<int>{138}));

    // A right click acts as Back: result 1000, sound 130 once, also when clicked again.
    OpenFully(17);
    m_sServices.m_aSounds.clear();
    // The dialog still has the 1 s fade from its earlier validation, so the second click reaches
    // it during closing and must neither change the result nor sound again.
    for (int i = 0; i < 2; ++i)
    {
        m_sInput.m_aPointers[0].m_fSecondary = 1000.0f;
        Frame();
        EXPECT_EQ(Dialog(17)->GetResult(), 1000);
        m_sInput.m_aPointers[0].m_fSecondary = 0.0f;
        Frame();
    }
    EXPECT_EQ(m_sServices.m_aSounds, (std::vector<int>{130}));
}

// Follows the zoom at the start, middle and end of a state change. It runs in a straight line: id
// 5 going from 1.0 to 1.2 in 0.2 s stands at 1.1 after 0.1 s. Ids 1000 and 1001 take half the time
// of id 5, and going back takes half the time of going up.
TEST_F(GameMenuTest, ButtonZoomTiming)
{
    struct SCase
    {
        int m_nId;
        int m_nFrom, m_nTo;
        float m_fDuration;
        float m_fEnd;
    };
    for (const SCase& c : {SCase{5, 1, 2, 0.2f, 1.2f}, SCase{5, 2, 1, 0.1f, 1.0f}, SCase{1000, 1, 2, 0.1f, 1.2f},
                           SCase{1001, 2, 1, 0.05f, 1.0f}})
    {
        CBaseButtonGame sButton;
        sButton.m_nId = c.m_nId;
        sButton.m_afStateScale[2] = sButton.m_afStateScale[3] = 1.2f;
        // The starting state is written straight into the member so that no change is under way
        // yet; SetState then begins the one being measured.
        sButton.m_nState = c.m_nFrom;
        sButton.SetState(c.m_nTo);
        const float fStart = c.m_nFrom == 2 ? 1.2f : 1.0f;
        EXPECT_FLOAT_EQ(sButton.GetZoom(), fStart) << c.m_nId;
        sButton.m_fTimer = c.m_fDuration / 2.0f;
        EXPECT_NEAR(sButton.GetZoom(), (fStart + c.m_fEnd) / 2.0f, 1e-5f) << c.m_nId;
        sButton.m_fTimer = c.m_fDuration;
        EXPECT_FLOAT_EQ(sButton.GetZoom(), c.m_fEnd) << c.m_nId;
    }
}

TEST_F(GameMenuTest, InputAcceptanceTable)
{
    CMenuStandIn sMenu;
    struct SCase
    {
        int m_nPlayers, m_nDevice, m_nPlayer, m_nSource;
        bool m_bAccepts;
    };
    // With two players and device type 1, player 0 takes source 6 and player 1 takes source 7.
    // With type 0, player 0 takes 2, 5 and 6 and player 1 takes 3. A single player is not
    // filtered, nor is device type 3 or a player number of 2.
    const SCase k_aCases[] = {
        {1, 1, 0, 7, true},  {2, 1, 0, 6, true},  {2, 1, 0, 7, false}, {2, 1, 0, 2, false},
        {2, 0, 0, 2, true},  {2, 0, 0, 5, true},  {2, 0, 0, 6, true},  {2, 0, 0, 7, false},
        {2, 1, 1, 7, true},  {2, 1, 1, 6, false}, {2, 0, 1, 3, true},  {2, 0, 1, 6, false},
        {2, 3, 0, 9, true},  {2, 1, 2, 9, true},
    };
    for (const SCase& c : k_aCases)
    {
        m_sServices.m_nLocalPlayers = c.m_nPlayers;
        // Both slots get the same type, so a row's outcome does not depend on which player's
        // device is asked for.
        m_sServices.m_anDevice[0] = m_sServices.m_anDevice[1] = c.m_nDevice;
        sMenu.m_nInputSource = c.m_nSource;
        EXPECT_EQ(sMenu.AcceptsInputFrom(c.m_nPlayer), c.m_bAccepts)
            << c.m_nPlayers << " " << c.m_nDevice << " " << c.m_nPlayer << " " << c.m_nSource;
    }
    // Two local players: any pad drives a menu; one: player 0 only.
    m_sServices.m_nLocalPlayers = 2;
    OpenFully(25);
    EXPECT_EQ(m_pList->GetMenu(25)->GetMatrix(0)->GetPlayer(), -1);
}

TEST_F(GameMenuTest, FittedTextShrinksInStepsDownToTheFloor)
{
    float fWidth = 0.0f, fHeight = 0.0f;
    // Width = size x 10: a title of 550 at size 55 fits 440 at size 44.
    m_sServices.m_fWidthPerSize = 10.0f;
    // The size comes down in steps, so the result is compared with a tolerance of 0.01. The width
    // handed back belongs to the final size, which is why it can be checked against the limit on
    // the next line.
    EXPECT_NEAR(FitTextSize(0x30000, u"T", 55.0f, 440.0f, fWidth, fHeight), 44.0f, 0.01f);
    EXPECT_LE(fWidth, 440.0f);
    EXPECT_NEAR(FitTextSize(0x30000, u"T", 55.0f, 600.0f, fWidth, fHeight), 55.0f, 1e-5f);
    // Nothing fits a zero width: the size stops at the floor instead of looping on.
    EXPECT_FLOAT_EQ(FitTextSize(0x30000, u"T", 55.0f, 0.0f, fWidth, fHeight), k_fFittedTextFloor);
    // A negative starting size must end at the floor too, not stay below it.
    EXPECT_FLOAT_EQ(FitTextSize(0x30000, u"T", -3.0f, 0.0f, fWidth, fHeight), k_fFittedTextFloor);
}

TEST_F(GameMenuTest, QuitDialogDrivenByInput)
{
    // A screen not built yet (the survival guide's) stands in at its id.
    OpenFully(42);
    // Escape on the stand-in asks the quit question over it.
    m_sInput.Press(0, k_nGoalBack);
    Frame();
    // The dialog is on the stack after a single frame but is not yet fully open, so the test waits
    // for it before giving the next answer.
    EXPECT_EQ(Stack(), (std::vector<int>{42, 0}));
    WaitOpen(0);
    // Back returns to the screen with the same entry focused.
    m_sInput.Press(0, k_nGoalBack);
    Frame();
    RunUntilClosed(0);
    EXPECT_EQ(Stack(), (std::vector<int>{42}));
    EXPECT_TRUE(m_pList->GetMenu(42)->IsButtonFocused(0, 0, 0));
    // Going back must send nothing to the services, and the empty log also means that the "quit
    // 1.0" checked below can come from the validation alone.
    EXPECT_EQ(m_sServices.m_sLog, "");
    // Validate asks the main game to quit after 1 s.
    m_sInput.Press(0, k_nGoalBack);
    Frame();
    WaitOpen(0);
    m_sInput.Press(0, k_nGoalValidate);
    Frame();
    RunUntilClosed(0);
    EXPECT_EQ(m_sServices.m_sLog, "quit 1.0");
    (void)k_nGoalRight;
}

TEST_F(GameMenuTest, DialogDrawsCoverBoxAndZoomedButtons)
{
    OpenFully(0);
    // The state and the timer are set by hand: a timer of 1 s is well past the zoom times tested
    // above, so the button is drawn at its full 1.2 without running frames.
    Dialog(0)->GetMatrix(1)->GetCell(0, 1)->SetState(CEIHM_Button::e_State_Focused);
    Dialog(0)->GetValidateButton()->m_fTimer = 1.0f;
    m_sDraw.Clear();
    Dialog(0)->Render();
    const auto& a = m_sDraw.GetSprites();
    ASSERT_GE(a.size(), 4u);
    // Sprites are recorded in drawing order, so index 0 is the cover behind everything and index 1
    // the box on top of it. The buttons are searched for instead, as their place in the list is
    // not fixed here.
    EXPECT_FLOAT_EQ(a[0].m_fScaleX, 960.0f);
    EXPECT_EQ(a[0].m_nColor, 0x7F000000u); // cover at half strength
    EXPECT_FLOAT_EQ(a[1].m_fScaleX, 850.0f);
    EXPECT_EQ(a[1].m_nColor, 0xBE000000u);
    bool bZoomed = false;
    for (const auto& r : a)
        bZoomed = bZoomed || (r.m_nRegion == 362 && std::abs(r.m_fScaleX - 1.2f) < 1e-5f && r.m_fX == 850.0f);
    EXPECT_TRUE(bZoomed);
}

namespace
{
// A screen holding one matrix of the given class, 1 x 2, with two plain game buttons.
template <class TMatrix>
class CWidgetMenu : public CBaseMenuGame
{
public:
    // The buttons get ids 1002 and 1003 for columns 0 and 1, so the menu's result tells which one
    // was pressed.
    CWidgetMenu()
    {
        Init(1);
        // The matrix must be added to the menu before its buttons, since AddButton names it by
        // index 0. These tests hand over matrices, buttons and registered menus and do not delete
        // them afterwards.
        m_pMatrix = new TMatrix();
        m_pMatrix->Init(1, 2);
        AddMatrix(m_pMatrix, 0, true);
        for (int c = 0; c < 2; ++c)
        {
            auto* pButton = new CBaseButtonGame();
            // A press lasts 0.05 s, which is 3 frames. Tests that wait for the menu's result must
            // run at least that long.
            pButton->m_fPressTime = 0.05f;
            AddButton(pButton, 0, 1002 + c, 0, c);
        }
    }
    TMatrix* m_pMatrix;
};
} // namespace

TEST_F(GameMenuTest, SelectorPressesItsCellOnlyForAcceptedSources)
{
    auto* pMenu = new CWidgetMenu<CMatrixSelector>();
    m_pList->RegisterMenu(pMenu, 12);
    OpenFully(12);
    pMenu->m_nInputSource = 7;
    // First the source is refused: moving must not press the neighbour. The check on cell (0, 0)
    // further down shows that the focus did not move either, so the later MoveRight starts from
    // the same cell.
    pMenu->m_pMatrix->SetSourceAccepted(7, false);
    pMenu->m_pMatrix->MoveRight();
    EXPECT_NE(pMenu->m_pMatrix->GetCell(0, 1)->GetState(), CEIHM_Button::e_State_Pressed);
    pMenu->m_pMatrix->SetSourceAccepted(7, true);
    pMenu->m_pMatrix->MoveUp(); // one row: nothing
    EXPECT_EQ(pMenu->m_pMatrix->GetCell(0, 0)->GetState(), CEIHM_Button::e_State_Focused);
    pMenu->m_pMatrix->MoveRight();
    EXPECT_EQ(pMenu->m_pMatrix->GetCell(0, 1)->GetState(), CEIHM_Button::e_State_Pressed);
    // Six frames are 0.1 s, twice the press time, after which the menu reports the id of the
    // pressed button.
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(pMenu->GetResult(), 1003);
}

TEST_F(GameMenuTest, ValidationAndStartMatrices)
{
    auto* pDialog = new CWidgetMenu<CMatrixValidation>();
    m_pList->RegisterMenu(pDialog, 12);
    ASSERT_EQ(m_pList->OpenMenu(12, true, false), 0);
    pDialog->m_pMatrix->Back(); // still opening: ignored
    EXPECT_EQ(pDialog->GetResult(), -1);
    // Unlike Back, Validate is taken while the menu is still opening, and it gives 1001 without
    // naming a button.
    pDialog->m_pMatrix->Validate();
    EXPECT_EQ(pDialog->GetResult(), 1001);

    auto* pTitle = new CWidgetMenu<CMatrixStart>();
    m_pList->CloseAllMenus();
    m_pList->RegisterMenu(pTitle, 13);
    OpenFully(13);
    // This matrix does not act on Validate: the first cell keeps its focus. Extra is what presses
    // it.
    pTitle->m_pMatrix->Validate();
    EXPECT_EQ(pTitle->m_pMatrix->GetCell(0, 0)->GetState(), CEIHM_Button::e_State_Focused);
    pTitle->m_pMatrix->Extra();
    EXPECT_EQ(pTitle->m_pMatrix->GetCell(0, 0)->GetState(), CEIHM_Button::e_State_Pressed);
}

TEST_F(GameMenuTest, LockedListEntryShowsItsColoursFromTheNextFrame)
{
    CButtonGameList sEntry(100, 480.0f, 300.0f, false);
    sEntry.m_bLocked = true;
    m_sDraw.Clear();
    // The entry draws first and applies its locked colours afterwards, so a change of m_bLocked
    // reaches the screen one Render later. The lock itself appears at once, 150 to the right of
    // the entry's x of 480.
    sEntry.Render();
    const auto& a = m_sDraw.GetSprites();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].m_nColor, 0xFF541810u); // this frame: still the old colours
    EXPECT_EQ(a[1].m_nRegion, CButtonGameList::k_nLockSprite);
    EXPECT_FLOAT_EQ(a[1].m_fX, 630.0f);
    m_sDraw.Clear();
    sEntry.Render();
    EXPECT_EQ(m_sDraw.GetSprites()[0].m_nColor, 0xFF3C3C32u);
    EXPECT_EQ(sEntry.GetText(0).m_nColor, 0xFF191919u);
}

TEST_F(GameMenuTest, TabArrowsAndTimeFormat)
{
    CMenuStandIn sMenu;
    auto* pMatrix = new CEIHM_ButtonMatrix();
    pMatrix->Init(1, 2);
    sMenu.Init(1);
    sMenu.AddMatrix(pMatrix, 0, true);
    // The arrows become ordinary buttons in the matrix: the next-tab arrow is in column 1 with id
    // 1003, the id a tab key reports as well.
    sMenu.AddTabArrows(0, 1);
    CEIHM_Button* pNext = pMatrix->GetCell(0, 1);
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(pNext->GetId(), 1003);
    EXPECT_FLOAT_EQ(pNext->GetSprites(0)[0].m_fX, 539.0f + 415.5f);
    EXPECT_FLOAT_EQ(pNext->GetSprites(0)[0].m_fScaleY, -1.0f);
    // Placing them for the other side moves the existing sprites instead of adding new ones, and
    // turns the vertical scale from -1 to 1.
    sMenu.PlaceTabArrows(0, 0);
    EXPECT_FLOAT_EQ(pNext->GetSprites(0)[0].m_fX, 13.0f + 416.0f);
    EXPECT_FLOAT_EQ(pNext->GetSprites(0)[0].m_fScaleY, 1.0f);
    // In the C locale "%X" is HH:MM:SS.
    EXPECT_EQ(CBaseMenuGame::FormatHourMinute(7, 5), u"07:05");
}

TEST_F(GameMenuTest, TabKeysStepWhileHeldOnceNothingFades)
{
    auto* pTab = new CWidgetMenu<CEIHM_ButtonMatrix>();
    m_pList->RegisterMenu(pTab, 12);
    OpenFully(12);
    // Nothing held: nothing happens.
    pTab->CheckTabKeys(1);
    EXPECT_EQ(pTab->GetResult(), -1);
    // Another menu still opening on the stack holds the keys back.
    ASSERT_EQ(m_pList->OpenMenu(4, true, false), 0);
    // Held goals are stored per player. This entry belongs to player 1, and the step it causes is
    // reported as source 7; the same kind of step by player 0 gives 6.
    m_sInput.m_aHeld.insert({1, CBaseMenuGame::k_nGoalNextTab});
    pTab->CheckTabKeys(1);
    EXPECT_EQ(pTab->GetResult(), -1);
    WaitOpen(4);
    // Held (not just pressed) is enough.
    pTab->CheckTabKeys(1);
    EXPECT_EQ(pTab->GetResult(), 1003);
    EXPECT_EQ(pTab->m_nInputSource, 7);

    // Closing and opening again gives the menu a fresh start, since it already carries the result
    // of the first step.
    m_pList->CloseAllMenus();
    OpenFully(12);
    m_sInput.m_aHeld.insert({0, CBaseMenuGame::k_nGoalPreviousTab});
    m_sInput.m_aHeld.insert({0, CBaseMenuGame::k_nGoalNextTab});
    // With both tab goals held by player 0, the previous tab wins: the result is 1002.
    pTab->CheckTabKeys(0);
    EXPECT_EQ(pTab->GetResult(), 1002);
    EXPECT_EQ(pTab->m_nInputSource, 6);
}

TEST_F(GameMenuTest, GaugeBarColoursRunFromGreenToRed)
{
    struct SRow
    {
        float m_fValue;
        uint32_t m_nLeft, m_nRight;
    };
    // Channels are blended and cut down to whole numbers. The left red goes from 20 at full to 90
    // at empty, so 0.75 gives 37.5, stored as 0x25. The right end is no single blend: its red is
    // 0x96 at 0.5, falls to 0x70 at 0.125 and is 0x80 at 0, so changes need checking at several
    // values.
    const SRow k_aRows[] = {
        {1.0f, 0xFF143D1Au, 0xFF2D9E00u},   {0.75f, 0xFF252D13u, 0xFF618A00u}, {0.5f, 0xFF371E0Du, 0xFF967600u},
        {0.125f, 0xFF510703u, 0xFF701000u}, {0.0f, 0xFF5A0000u, 0xFF800000u},
        // Out of range values are held to the bar's ends.
        {2.0f, 0xFF143D1Au, 0xFF2D9E00u},   {-1.0f, 0xFF5A0000u, 0xFF800000u},
    };
    CMenuStandIn sMenu;
    for (const SRow& r : k_aRows)
    {
        m_sDraw.Clear();
        sMenu.DrawGaugeBar(10.0f, 20.0f, 0, 30.0f, 4.0f, r.m_fValue);
        ASSERT_EQ(m_sDraw.GetQuads().size(), 1u);
        const SMenuQuad& q = m_sDraw.GetQuads()[0];
        EXPECT_EQ(q.m_nColorLeft, r.m_nLeft) << r.m_fValue;
        EXPECT_EQ(q.m_nColorRight, r.m_nRight) << r.m_fValue;
        EXPECT_FLOAT_EQ(q.m_fX, 10.0f);
        EXPECT_FLOAT_EQ(q.m_fY, 20.0f);
        EXPECT_FLOAT_EQ(q.m_fWidth, 30.0f);
        EXPECT_FLOAT_EQ(q.m_fHeight, 4.0f);
        EXPECT_EQ(q.m_nList, 8);
    }
}

TEST_F(GameMenuTest, PlayerStatusPanelRows)
{
    CMenuStandIn sMenu;
    sMenu.DrawPlayerStatusPanel(true, 0);
    EXPECT_TRUE(m_sDraw.GetSprites().empty()); // no character: nothing
    m_sServices.m_bHasStatus = true;
    IGameMenuServices::SPlayerStatus& rStatus = m_sServices.m_sStatus;
    rStatus.m_fHealth = 50.0f;
    rStatus.m_fMaxHealth = 100.0f;
    rStatus.m_afGauge[0] = 0.0f;
    rStatus.m_afGauge[1] = 0.25f;
    rStatus.m_afGauge[2] = 0.8f;
    // Unlocking decides whether a gauge gets a row at all: the third has a value of 0.8 but must
    // draw nothing, which leaves the health row and two gauge rows.
    rStatus.m_abUnlocked[0] = rStatus.m_abUnlocked[1] = true; // third gauge still locked
    sMenu.DrawPlayerStatusPanel(true, 0);

    struct SRow
    {
        float m_fY;
        uint32_t m_nFrame;
        float m_fBarWidth;
        int m_nIcon;
        uint32_t m_nIconColor;
    };
    // Rows are 25 apart. A full bar is 270 wide, so health of 50 out of 100 gives 135 and a gauge
    // of 0.25 gives 67.5.
    const SRow k_aRows[] = {
        {5.0f, 0xFF000000u, 135.0f, 160, 0xFF280703u},  // health: a gauge is empty
        {30.0f, 0xFF190000u, 0.0f, 162, 0xFF280703u},   // empty gauge
        {55.0f, 0xFF000000u, 67.5f, 161, 0xFF7F7F7Fu},  // at or below the warning level
    };
    const auto& a = m_sDraw.GetSprites();
    const auto& q = m_sDraw.GetQuads();
    // Three sprites per row, in the order background, frame, icon, plus one quad for the bar. The
    // loop below relies on this when it reads index 3 * i and the two after it.
    ASSERT_EQ(a.size(), 9u);
    ASSERT_EQ(q.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const SRow& r = k_aRows[i];
        EXPECT_FLOAT_EQ(a[3 * i].m_fX, 549.0f);
        EXPECT_FLOAT_EQ(a[3 * i].m_fY, r.m_fY);
        EXPECT_EQ(a[3 * i].m_nColor, 0xFF420D06u);
        EXPECT_FLOAT_EQ(a[3 * i + 1].m_fX, 670.0f);
        EXPECT_EQ(a[3 * i + 1].m_nColor, r.m_nFrame) << i;
        EXPECT_FLOAT_EQ(q[i].m_fWidth, r.m_fBarWidth) << i;
        EXPECT_FLOAT_EQ(q[i].m_fY, r.m_fY + 6.5f);
        EXPECT_EQ(a[3 * i + 2].m_nRegion, r.m_nIcon);
        EXPECT_EQ(a[3 * i + 2].m_nColor, r.m_nIconColor) << i;
        EXPECT_FLOAT_EQ(a[3 * i + 2].m_fX, 644.0f);
    }
    ASSERT_EQ(m_sServices.m_aTexts.size(), 3u);
    EXPECT_EQ(m_sServices.m_aTexts[0].m_sText, u"#131155");
    EXPECT_EQ(m_sServices.m_aTexts[2].m_sText, u"#131157");
    EXPECT_FLOAT_EQ(m_sServices.m_aTexts[1].m_fX, 555.0f);
    EXPECT_FLOAT_EQ(m_sServices.m_aTexts[1].m_fY, 28.0f);
}

TEST_F(GameMenuTest, LegendShowsThePadHintsOfTheOpenTabs)
{
    // The hints come from the menus on the stack, so two tabs are opened to get two different
    // texts.
    OpenFully(4);
    ASSERT_EQ(m_pList->OpenMenu(7, true, false), 0);
    WaitOpen(7);
    auto* pMenu = static_cast<CBaseMenuGame*>(m_pList->GetMenu(7));
    // Player 0 on keyboard and mouse: the bar alone. The 2D layer's view is
    // given back afterwards.
    Set2DView(2);
    pMenu->DrawLegend(0, false);
    EXPECT_EQ(Get2DView(), 2);
    Reset2DView();
    ASSERT_EQ(m_sDraw.GetSprites().size(), 1u);
    EXPECT_FLOAT_EQ(m_sDraw.GetSprites()[0].m_fY, 673.0f);
    EXPECT_FLOAT_EQ(m_sDraw.GetSprites()[0].m_fScaleX, 960.0f);
    EXPECT_EQ(m_sDraw.GetSprites()[0].m_nColor, 0xB4000000u);
    EXPECT_TRUE(m_sServices.m_aTexts.empty());

    // On a pad: each open tab's hint, then the last one again.
    m_sDraw.Clear();
    m_sServices.m_anDevice[0] = 1;
    pMenu->DrawLegend(0, true);
    // A reference to the recorder's live list: it follows later draws and clears, so the check at
    // the end of the test needs no new variable.
    const auto& t = m_sServices.m_aTexts;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].m_sText, u"#133945");
    EXPECT_EQ(t[1].m_sText, u"#138012");
    EXPECT_EQ(t[2].m_sText, u"#138012");
    EXPECT_FLOAT_EQ(t[0].m_fX, 366.0f);
    EXPECT_FLOAT_EQ(t[0].m_fY, 686.0f);
    EXPECT_FLOAT_EQ(t[0].m_fSize, 17.0f);
    EXPECT_EQ(t[0].m_nMode, 4);
    EXPECT_EQ(t[0].m_nColor, 0xFF808080u);
    const auto& a = m_sDraw.GetSprites();
    // The bar and one glyph for each of the three hints. The glyph sits 34 to the left of its
    // text.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[1].m_nRegion, 300);
    EXPECT_FLOAT_EQ(a[1].m_fX, 332.0f);
    EXPECT_FLOAT_EQ(a[1].m_fScaleX, 0.25f);
    EXPECT_EQ(a[1].m_nMode, 4);

    // Legend text right of the middle uses mode 5.
    m_sServices.m_aTexts.clear();
    pMenu->DrawLegendText(5, 600.0f, 10.0f, false, 300.0f, 1);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].m_nMode, 5);
}

TEST_F(GameMenuTest, TabFooterAndPartnerWaitOverlay)
{
    CMenuStandIn sMenu;
    // Player 1 is on a pad and player 0 is not, so drawing the same footer for both sides shows
    // that the glyphs depend on that side's device.
    m_sServices.m_anDevice[1] = 1;
    sMenu.DrawTabFooter(77, 1);
    const auto& a = m_sDraw.GetSprites();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_FLOAT_EQ(a[0].m_fX, 549.0f);
    EXPECT_FLOAT_EQ(a[0].m_fScaleY, 54.0f);
    const auto& t = m_sServices.m_aTexts;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].m_sText, u"#77");
    EXPECT_EQ(t[0].m_nColor, 0xFF7F7F7Fu);
    EXPECT_EQ(t[1].m_sText, u"L");
    EXPECT_FLOAT_EQ(t[1].m_fX, 557.0f);
    EXPECT_EQ(t[2].m_sText, u"R");
    EXPECT_FLOAT_EQ(t[2].m_fX + t[2].m_fSize, 932.0f); // right edge at 406 + 526
    const auto& q = m_sDraw.GetQuads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].m_fX, 573.0f);
    EXPECT_FLOAT_EQ(q[1].m_fX, 856.0f);
    EXPECT_EQ(q[1].m_nTexture, CBaseMenuGame::k_nFooterStripeTexture);
    EXPECT_FLOAT_EQ(q[1].m_fVBottom, 1.421875f);
    // Player 0 on keyboard: no glyphs on the left footer.
    m_sServices.m_aTexts.clear();
    sMenu.DrawTabFooter(77, 0);
    EXPECT_EQ(t.size(), 1u);

    // The overlay: never in the menu frame.
    m_sDraw.Clear();
    m_sServices.m_aTexts.clear();
    sMenu.DrawPartnerWaitOverlay();
    // The frame mode is still 0 here, and the overlay must stay away. It appears once the mode is
    // 1.
    EXPECT_TRUE(a.empty());
    m_sServices.m_nFrameMode = 1;
    // Starts from a value the overlay does not use, so that the check for 1 at the end proves the
    // overlay set the view itself.
    sMenu.m_nView = 3;
    sMenu.DrawPartnerWaitOverlay();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].m_nColor, 0xCC000000u);
    EXPECT_FLOAT_EQ(a[1].m_fScaleX, 24.0f + 75.0f); // the text measured at 24
    EXPECT_FLOAT_EQ(a[1].m_fY, 362.0f);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].m_nColor, 0xFF000000u);
    EXPECT_EQ(sMenu.m_nView, 1);
    // Two players with player 1's inventory open: nothing.
    m_sDraw.Clear();
    // The frame mode is still 1, so it is not what holds the overlay back this time.
    m_sServices.m_nLocalPlayers = 2;
    OpenFully(5);
    static_cast<CBaseMenuGame*>(m_pList->GetMenu(5))->DrawPartnerWaitOverlay();
    EXPECT_TRUE(a.empty());
}

TEST_F(GameMenuTest, AnsiTextAndPromptOnlyLayers)
{
    CMenuStandIn sMenu;
    const auto& t = m_sServices.m_aTexts;
    struct SRow
    {
        bool m_bBlack, m_bShadow;
        std::vector<uint32_t> m_anColors;
    };
    // With a shadow there are two draws, the shadow first and the text on top. Both then use fixed
    // colours, so the coloured and the black variant give the same pair whatever colour was
    // passed.
    const SRow k_aRows[] = {
        {false, false, {0xFF112233u}},
        {false, true, {0xAA1E0000u, 0x7F808080u}},
        {true, false, {0x7F000000u}},
        {true, true, {0xAA1E0000u, 0x7F808080u}},
    };
    for (const SRow& r : k_aRows)
    {
        m_sServices.m_aTexts.clear();
        if (r.m_bBlack)
            sMenu.DrawAnsiStringFittedBlack("ab\xE9", 100.0f, 50.0f, 10.0f, 0x30000, 500.0f, 0.5f, r.m_bShadow, 1);
        else
            sMenu.DrawAnsiStringFitted("ab\xE9", 100.0f, 50.0f, 10.0f, 0x30000, 500.0f, 0.5f, 0xFF112233u,
                                       r.m_bShadow, 1);
        ASSERT_EQ(t.size(), r.m_anColors.size());
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(t[i].m_nColor, r.m_anColors[i]) << r.m_bBlack << r.m_bShadow << i;
        // Each 8-bit character becomes the 16-bit one of the same value, so byte 0xE9 arrives as
        // U+00E9. The last draw is the text itself; the shadow, when there is one, comes first and
        // 7 further right.
        EXPECT_EQ(t.back().m_sText, u"ab\u00E9");
        EXPECT_FLOAT_EQ(t.back().m_fX, 100.0f);
        EXPECT_FLOAT_EQ(t.front().m_fX, r.m_bShadow ? 107.0f : 100.0f);
    }
    // Long 8-bit text is cut at 200 characters.
    m_sServices.m_aTexts.clear();
    const std::string sLong(300, 'x');
    // The huge width limit keeps the fitting out of the way, so the length is the one thing under
    // test.
    sMenu.DrawAnsiStringFitted(sLong.c_str(), 0.0f, 0.0f, 10.0f, 0x30000, 1e6f, 1.0f, 0xFF000000u, false, 1);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].m_sText.size(), 200u);

    // A prompts-only layer shows only while the menus show their prompts.
    CBaseButtonGame sButton;
    SButtonSprite sSprite;
    sSprite.m_nSprite = 304;
    sButton.AddSprite(0, sSprite);
    sButton.m_bPromptsOnly = true;
    m_sDraw.Clear();
    sButton.Render();
    EXPECT_TRUE(m_sDraw.GetSprites().empty());
    // The same button is drawn again with only the services' answer changed, which shows that the
    // flag is asked for at each Render. No clearing is needed, since the first draw recorded
    // nothing.
    m_sServices.m_bPrompts = true;
    sButton.Render();
    EXPECT_EQ(m_sDraw.GetSprites().size(), 1u);
}

// A button with the outline flag draws its text once, outlined (width 0.1 in
// its outline colour); without it, plainly.
TEST_F(GameMenuTest, OutlinedButtonTextIsDrawnWithItsOutline)
{
    auto* pMenu = new CWidgetMenu<CMatrixSelector>();
    m_pList->RegisterMenu(pMenu, 12);
    OpenFully(12);
    auto* pButton = static_cast<CBaseButtonGame*>(pMenu->m_pMatrix->GetCell(0, 0));
    SButtonText sText;
    sText.m_nTextId = 133179;
    sText.m_nColor = 0xFF7F7F7Fu;
    sText.m_fSize = 26.0f;
    // Far wider than the measured 26, so the text is not shrunk to fit.
    sText.m_fMaxWidth = 1000.0f;
    pButton->SetText(0, sText);
    for (const bool bOutline : {true, false})
    {
        pButton->m_bOutline = bOutline;
        pButton->m_nOutlineColor = 0xFF102030u;
        m_sServices.m_aTexts.clear();
        pButton->Render();
        // Exactly one draw either way: the outline goes along with the text call and is not a
        // second copy of the text behind it.
        ASSERT_EQ(m_sServices.m_aTexts.size(), 1u) << bOutline;
        const auto& r = m_sServices.m_aTexts[0];
        EXPECT_EQ(r.m_sText, u"#133179");
        EXPECT_FLOAT_EQ(r.m_fOutline, bOutline ? 0.1f : 0.0f);
        // The alpha byte is masked out, so the check covers the colour alone. Without the outline
        // the recorded value is the struct's default of 0.
        EXPECT_EQ(r.m_nOutlineColor & 0xFFFFFFu, bOutline ? 0x102030u : 0u);
    }
}
