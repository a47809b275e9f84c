/*
 * Drives a CEIHM_MenuList with faked key presses and frame steps, and checks which menus it
 * stacks, how they fade and sound, and where focus lands. Each test registers its menus in the
 * list the fixture has built, opens them, then advances time with Frame, because states change
 * during updates rather than at the call that asks for them. A press must come before the Frame
 * that is to see it. Static and global state outlives a test, so it is set anew or put back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "render/device/viewports.h"
#include "ui/menu_fixture.h"

using MenuTest::CCountingButton;
using MenuTest::CFakeInput;
using MenuTest::CTestMenu;

namespace
{
constexpr float k_fFrame = 1.0f / 60.0f;
// Menu actions up, down, left, right, extra, back, validate and their goals.
constexpr int k_anActionGoals[7] = {8, 9, 10, 11, 18, 13, 12};
// Presses are made by goal, so these must match the entries of k_anActionGoals that SetUp
// installs: down is action 1, hence 9, and validate is action 6, hence 12.
constexpr int k_nGoalDown = 9, k_nGoalRight = 11, k_nGoalBack = 13, k_nGoalValidate = 12;

class MenuToolkitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The latch is static, so a value left by an earlier test would otherwise alter the sound
        // counts here.
        CEIHM_Menu::ms_bSoundLatch = true;
        m_pList = std::make_unique<CEIHM_MenuList>();
        // Valid ids are 0 to 7, at most 3 menus stack, and the menu screen is 960 x 720 units; the
        // refusal and pointer tests depend on these numbers.
        m_pList->Init(8, 3, 960.0f, 720.0f);
        Status().SetSource(&m_sInput);
        Status().SetDisplayAspect(4.0f / 3.0f);
        for (int a = 0; a < 7; ++a)
            Status().SetActionCode(a, k_anActionGoals[a]);
    }

    CEIHM_InputStatus& Status() { return *m_pList->GetInputStatus(); }
    CTestMenu* AddMenu(int p_nId, int p_nRows = 3, int p_nColumns = 1)
    {
        auto* pMenu = new CTestMenu(p_nRows, p_nColumns);
        EXPECT_EQ(m_pList->RegisterMenu(pMenu, p_nId), 0);
        return pMenu;
    }
    // One frame: the manager's update, then the frame's key presses end.
    void Frame(float p_fStep = k_fFrame)
    {
        m_pList->Update(p_fStep);
        // Without the release, one Press would still be down in the following updates of a frame
        // loop.
        m_sInput.ReleaseAll();
    }
    // Opens without forcing, so the current top must have finished its fade-in. The cap of 30
    // frames, half a second, turns a menu that never opens into a failure instead of an endless
    // loop. A failed ASSERT leaves only this helper; the calling test goes on.
    void OpenFully(int p_nId)
    {
        ASSERT_EQ(m_pList->OpenMenu(p_nId, true, false), 0);
        for (int i = 0; i < 30 && m_pList->GetMenu(p_nId)->GetState() != CEIHM_Menu::e_State_Open; ++i)
            Frame();
        ASSERT_EQ(m_pList->GetMenu(p_nId)->GetState(), CEIHM_Menu::e_State_Open);
    }

    // Declared before m_pList so that it is destroyed after it: the list's input status holds a
    // pointer to this object.
    CFakeInput m_sInput;
    std::unique_ptr<CEIHM_MenuList> m_pList;
};
} // namespace

TEST_F(MenuToolkitTest, OpenMenuRefusals)
{
    AddMenu(0);
    AddMenu(1);
    AddMenu(2);
    AddMenu(3);
    CTestMenu sStray(1, 1);
    // Id 8 is one past the last slot, so this local object is refused.
    EXPECT_EQ(m_pList->RegisterMenu(&sStray, 8), 1);
    EXPECT_EQ(m_pList->GetTopMenu(), -1);
    EXPECT_FALSE(m_pList->IsTopMenu(0));
    EXPECT_FALSE(m_pList->IsTopMenu(-1));

    EXPECT_EQ(m_pList->OpenMenu(-1, true, true), 1);
    EXPECT_EQ(m_pList->OpenMenu(8, true, true), 1);
    EXPECT_EQ(m_pList->OpenMenu(5, true, true), 1) << "no menu at the id";
    EXPECT_EQ(m_pList->RemoveMenu(0), 1) << "empty stack";

    ASSERT_EQ(m_pList->OpenMenu(0, true, false), 0);
    EXPECT_EQ(m_pList->OpenMenu(1, true, false), 1) << "the top is still fading in";
    EXPECT_EQ(m_pList->OpenMenu(0, true, true), 1) << "never over itself, even forced";
    ASSERT_EQ(m_pList->OpenMenu(1, true, true), 0) << "forced";
    EXPECT_EQ(m_pList->OpenMenu(0, true, true), 1) << "a menu lower on the stack is not stacked twice";

    // 20 frames are a third of a second, enough for the default fade-in to finish.
    for (int i = 0; i < 20; ++i)
        Frame();
    ASSERT_EQ(m_pList->OpenMenu(2, true, false), 0) << "the top has finished its fade-in";
    EXPECT_EQ(m_pList->GetTopMenu(), 2);
    EXPECT_EQ(m_pList->GetOpenCount(), 3);
    for (int i = 0; i < 20; ++i)
        Frame();
    // Menus 0, 1 and 2 fill the three slots, and forcing does not get past that limit.
    EXPECT_EQ(m_pList->OpenMenu(3, true, true), 1) << "full stack";

    // An id out of range is an error, while a registered menu that is merely not open, as on the
    // next line, counts as success.
    EXPECT_EQ(m_pList->RemoveMenu(9), 1);
    EXPECT_EQ(m_pList->RemoveMenu(3), 0) << "not on the stack: nothing changes";
    EXPECT_EQ(m_pList->GetOpenCount(), 3);
    EXPECT_EQ(m_pList->RemoveMenu(2), 0);
    EXPECT_FALSE(m_pList->IsMenuOpen(2));
    // The argument is a stack position, not a menu id: the third slot is empty again.
    EXPECT_EQ(m_pList->GetStackEntry(2), -1);
    EXPECT_TRUE(m_pList->IsTopMenu(1));
    EXPECT_EQ(m_pList->OpenMenu(3, true, false), 0);
}

// Stacking one id twice used to leave a closed copy on top for good.
TEST_F(MenuToolkitTest, ClosingTheTopGivesInputBackToTheMenuBelow)
{
    CTestMenu* pBottom = AddMenu(0);
    CTestMenu* pTop = AddMenu(1);
    OpenFully(0);
    OpenFully(1);
    EXPECT_EQ(m_pList->OpenMenu(0, true, true), 1);
    m_sInput.Press(0, k_nGoalBack);
    Frame();
    // Back only starts the fade-out; the menu leaves the stack once that has ended.
    EXPECT_EQ(pTop->GetState(), CEIHM_Menu::e_State_Closing);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(pTop->GetState(), CEIHM_Menu::e_State_Closed);
    // Comparing the whole vector also proves that the close result was delivered exactly once; -2
    // is what Back yields.
    ASSERT_EQ(pTop->m_aResults, std::vector<int>{-2});
    EXPECT_EQ(m_pList->GetTopMenu(), 0);

    // Focus starts on row 0, so reaching row 1 shows that the lower menu receives keys again.
    m_sInput.Press(0, k_nGoalDown);
    Frame();
    EXPECT_TRUE(pBottom->IsButtonFocused(0, 1, 0));
}

TEST_F(MenuToolkitTest, FadeFactors)
{
    CTestMenu* pMenu = AddMenu(0);
    pMenu->SetFadeTimes(0.2f, 0.3f);
    OpenFully(0);
    pMenu->Close(1234);
    // While closing, the factor is 1 - time / 0.3, so 0.15 s gives 0.5, and 0.45 s is held at 0
    // rather than going negative.
    struct
    {
        float m_fTime;
        float m_fFactor;
    } const k_aCases[] = {{0.0f, 1.0f}, {0.15f, 0.5f}, {0.3f, 0.0f}, {0.45f, 0.0f}};
    for (const auto& rCase : k_aCases)
    {
        // Writing the timer directly samples the curve without an update, which would end the fade
        // at 0.3 s.
        pMenu->m_fTimer = rCase.m_fTime;
        EXPECT_NEAR(pMenu->GetFadeFactor(), rCase.m_fFactor, 1e-5f) << rCase.m_fTime;
    }
    pMenu->m_fTimer = 0.0f;
    Frame(0.15f);
    EXPECT_NEAR(pMenu->GetFadeFactor(), 0.5f, 1e-5f);
    pMenu->Close(77); // a second Close keeps the fade running
    EXPECT_FLOAT_EQ(pMenu->GetTimer(), 0.15f);
    Frame(0.15f);
    EXPECT_EQ(pMenu->GetState(), CEIHM_Menu::e_State_Closed);
    // The second Close replaced the result 1234 with 77 although it left the timer alone.
    EXPECT_EQ(pMenu->m_aResults, std::vector<int>{77});
    EXPECT_FLOAT_EQ(pMenu->GetFadeFactor(), 1.0f);

    // Opening: 0 at the start, half way at 0.1 s.
    ASSERT_EQ(m_pList->OpenMenu(0, true, false), 0);
    EXPECT_FLOAT_EQ(pMenu->GetFadeFactor(), 0.0f);
    Frame(0.1f);
    EXPECT_NEAR(pMenu->GetFadeFactor(), 0.5f, 1e-5f);
}

// A fade of length 0 used to divide by zero: 0 / 0 never reached 1, and
// the menu stayed closing for good.
TEST_F(MenuToolkitTest, ZeroLengthFadesEndAtOnce)
{
    CTestMenu* pMenu = AddMenu(0);
    pMenu->SetFadeTimes(0.0f, 0.0f);
    ASSERT_EQ(m_pList->OpenMenu(0, true, false), 0);
    // A step of 0 adds no time, so the fade has to end by comparing the timer with its length, not
    // by time passing.
    Frame(0.0f);
    EXPECT_EQ(pMenu->GetState(), CEIHM_Menu::e_State_Open);
    pMenu->Close(5);
    EXPECT_FLOAT_EQ(pMenu->GetFadeFactor(), 0.0f);
    Frame(0.0f);
    EXPECT_EQ(pMenu->GetState(), CEIHM_Menu::e_State_Closed);
    EXPECT_EQ(m_pList->GetTopMenu(), -1);
}

TEST_F(MenuToolkitTest, OneMenuSoundForCloseThenOpen)
{
    CTestMenu* pFirst = AddMenu(0);
    CTestMenu* pNext = AddMenu(1);
    CTestMenu* pDialog = AddMenu(2);
    pFirst->m_nNextMenu = 1;
    OpenFully(0);
    EXPECT_EQ(pFirst->m_nOpenSounds, 1);

    m_sInput.Press(0, k_nGoalValidate);
    // 40 frames, two thirds of a second, cover the first menu's fade-out and then the fade-in of
    // the menu its close handler opens.
    for (int i = 0; i < 40; ++i)
        Frame();
    EXPECT_EQ(pFirst->m_aResults, std::vector<int>{100}) << "the focused button's id";
    EXPECT_EQ(pFirst->m_nCloseSounds, 1);
    EXPECT_EQ(m_pList->GetTopMenu(), 1);
    EXPECT_EQ(pNext->GetState(), CEIHM_Menu::e_State_Open);
    EXPECT_EQ(pNext->m_nOpenSounds, 0) << "opened from the close handler: no second sound";

    OpenFully(2);
    EXPECT_EQ(pDialog->m_nOpenSounds, 1) << "opened over an open menu";
}

TEST_F(MenuToolkitTest, CloseAllMenusThenOpenRestartsTheFadeIn)
{
    CTestMenu* pMenu = AddMenu(0);
    OpenFully(0);
    m_pList->CloseAllMenus();
    EXPECT_EQ(m_pList->GetTopMenu(), -1);
    // CloseAllMenus empties the stack without running any fade, so the next OpenMenu has to reset
    // state, timer and result itself.
    EXPECT_EQ(pMenu->GetState(), CEIHM_Menu::e_State_Open) << "keeps its state";
    ASSERT_EQ(m_pList->OpenMenu(0, true, false), 0);
    EXPECT_EQ(pMenu->GetState(), CEIHM_Menu::e_State_Opening);
    EXPECT_FLOAT_EQ(pMenu->GetTimer(), 0.0f);
    EXPECT_EQ(pMenu->GetResult(), -1);
}

TEST_F(MenuToolkitTest, OpenFocusesTheFirstCellUnlessThePointerWorksTheMenu)
{
    CTestMenu* pMenu = AddMenu(0, 2, 2);
    OpenFully(0);
    EXPECT_TRUE(pMenu->IsButtonFocused(0, 0, 0));
    EXPECT_EQ(pMenu->Button(0, 0)->m_nFocusSounds, 1);

    m_sInput.Press(0, k_nGoalRight);
    Frame();
    EXPECT_TRUE(pMenu->IsButtonFocused(0, 0, 1));
    // Reopened without reset: the focus stays on (0, 1).
    m_pList->CloseAllMenus();
    // The second argument asks for a reset; with false the focus from the last visit survives.
    ASSERT_EQ(m_pList->OpenMenu(0, false, false), 0);
    EXPECT_TRUE(pMenu->IsButtonFocused(0, 0, 1));
    EXPECT_FALSE(pMenu->IsButtonFocused(0, 0, 0));

    m_pList->CloseAllMenus();
    // Must be set before opening, since the initial focus is decided there; in pointer mode no
    // cell gets it, even with a reset.
    Status().m_bPointerMode = true;
    ASSERT_EQ(m_pList->OpenMenu(0, true, false), 0);
    EXPECT_EQ(pMenu->Matrix()->CountFocusedButtons(), 0);
}

TEST_F(MenuToolkitTest, ViewAspectsComeFromTheViewportsAndTheDisplay)
{
    // The viewports are global, so they are copied here and restored at the end. The checks
    // between use EXPECT, because a failing ASSERT would return early and skip the restore. The
    // initializer names four entries and must follow any change of kViewportCount.
    const SViewport aSaved[kViewportCount] = {g_aViewports[0], g_aViewports[1], g_aViewports[2], g_aViewports[3]};
    // Split screen: two half-width views of a 1280 x 720 display.
    g_aViewports[0] = SViewport{0.0f, 0.0f, 50.0f, 100.0f, 1, -1};
    g_aViewports[1] = SViewport{50.0f, 0.0f, 50.0f, 100.0f, 1, -1};
    g_aViewports[2] = SViewport{};
    // Viewport sizes are percentages: 50 % of 1280 is 640, and 640 / 720 gives an aspect of about
    // 0.889, against 1.778 for the whole display.
    m_pList->RecordViewAspects(1280.0f, 720.0f);
    EXPECT_NEAR(Status().GetViewAspect(0), 640.0f / 720.0f, 1e-5f);
    EXPECT_NEAR(Status().GetViewAspect(1), 640.0f / 720.0f, 1e-5f);
    EXPECT_NEAR(Status().GetViewAspect(2), 1280.0f / 720.0f, 1e-5f) << "an unset view is the display";
    EXPECT_NEAR(Status().GetDisplayAspect(), 1280.0f / 720.0f, 1e-5f);
    m_pList->RecordViewAspects(0.0f, 0.0f); // no display: nothing changes
    EXPECT_NEAR(Status().GetViewAspect(0), 640.0f / 720.0f, 1e-5f);

    // A pointer in the middle of view 0 lands in the middle of its menu screen.
    float fX = 0.0f, fY = 0.0f;
    // 500 is half way across the view, which maps to 480, half of the 960-unit menu screen.
    Status().PointerToMenuScreen(500.0f, 500.0f, 0, fX, fY);
    EXPECT_NEAR(fX, 480.0f, 0.01f);
    for (int i = 0; i < kViewportCount; ++i)
        g_aViewports[i] = aSaved[i];
}
