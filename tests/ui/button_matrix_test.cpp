/*
 * These tests drive a menu's grid of buttons, mostly through its menu list. A test puts goals,
 * pointer positions or touches into a fake input, runs a frame, then reads focus, button states
 * and the counters kept by the counting buttons. The navigation table and a few tests call the
 * matrix directly instead, so that one move or one time step is seen alone. Menus are opened
 * through the fixture first, because the checks assume a fully open menu; the last two tests need
 * only bare buttons.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "ui/menu_fixture.h"

using MenuTest::CCountingButton;
using MenuTest::CFakeInput;
using MenuTest::CTestMenu;

namespace
{
constexpr int k_anActionGoals[7] = {8, 9, 10, 11, 18, 13, 12};
// Must stay equal to the entry for action 6 in k_anActionGoals, or the tests that press it no
// longer validate.
constexpr int k_nGoalValidate = 12;

class ButtonMatrixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Static, so a value left by an earlier test would otherwise carry over into this one.
        CEIHM_Menu::ms_bSoundLatch = true;
        m_pList = std::make_unique<CEIHM_MenuList>();
        // 960 x 720 is the menu space behind the factors 0.96 and 0.72 below: menu x 200 is 200 /
        // 0.96 = 208.3 on the input's 0..1000 scale.
        m_pList->Init(4, 4, 960.0f, 720.0f);
        Status().SetSource(&m_sInput);
        Status().SetDisplayAspect(4.0f / 3.0f);
        for (int a = 0; a < 7; ++a)
            Status().SetActionCode(a, k_anActionGoals[a]);
    }
    CEIHM_InputStatus& Status() { return *m_pList->GetInputStatus(); }
    CTestMenu* OpenMenu(int p_nRows, int p_nColumns)
    {
        auto* pMenu = new CTestMenu(p_nRows, p_nColumns);
        // EXPECT rather than ASSERT, since gtest's fatal checks return without a value and so
        // can't be used in a function that returns a pointer.
        EXPECT_EQ(m_pList->RegisterMenu(pMenu, 0), 0);
        EXPECT_EQ(m_pList->OpenMenu(0, true, false), 0);
        // At most 30 frames of 0.05 s, 1.5 s in all, so a menu that never opens fails the check
        // below instead of hanging the test.
        for (int i = 0; i < 30 && pMenu->GetState() != CEIHM_Menu::e_State_Open; ++i)
            Frame(0.05f);
        EXPECT_EQ(pMenu->GetState(), CEIHM_Menu::e_State_Open);
        return pMenu;
    }
    // Goals are released after the update, so a press lasts one frame and must be repeated to be
    // seen again. Tests that use the pointer's primary button or touches clear those themselves.
    void Frame(float p_fStep)
    {
        m_pList->Update(p_fStep);
        m_sInput.ReleaseAll();
    }

    CFakeInput m_sInput;
    // Declared after m_sInput so that it is destroyed first: its input status was given that
    // object's address.
    std::unique_ptr<CEIHM_MenuList> m_pList;
};

// One navigation case: the grid, its usable cells ('#' a button, '.' empty,
// 'd' disabled, 'x' id -1), the focus, the move and where the focus lands.
struct SMoveCase
{
    const char* m_szName;
    int m_nRows, m_nColumns;
    const char* m_szCells; // row by row
    int m_nRow, m_nColumn;
    char m_cMove; // U D L R
    int m_nToRow, m_nToColumn;
};

// The grids read best when split into rows. "####.#" with 3 columns is "###" over "#.#": down from
// (0, 1) finds (1, 1) empty and takes (1, 2) before (1, 0). "#.##.." is "#.#" over "#..": right
// from (1, 0) finds column 1 empty in both rows, then lands on (0, 2), so a sideways move may
// change row. In "#..#.." the search wraps to column 0 and takes the other row's button, not the
// one it started from.
const SMoveCase k_aMoveCases[] = {
    {"column wraps down", 3, 1, "###", 2, 0, 'D', 0, 0},
    {"column skips a disabled row", 3, 1, "d##", 2, 0, 'D', 1, 0},
    {"column wraps up", 3, 1, "###", 0, 0, 'U', 2, 0},
    {"column skips an id -1 row", 3, 1, "#x#", 0, 0, 'D', 2, 0},
    {"sparse 2x2 down finds the next row", 2, 2, "#..#", 0, 0, 'D', 1, 1},
    {"sparse 2x2 right finds the next column", 2, 2, "#..#", 0, 0, 'R', 1, 1},
    {"sparse 2x2 left wraps", 2, 2, "#..#", 1, 1, 'L', 0, 0},
    {"row wraps right", 1, 3, "###", 0, 2, 'R', 0, 0},
    {"row wraps left", 1, 3, "###", 0, 0, 'L', 0, 2},
    {"same column preferred", 3, 3, "#########", 0, 1, 'D', 1, 1},
    {"row's right side before its left side", 2, 3, "####.#", 0, 1, 'D', 1, 2},
    {"up looks left first", 2, 3, "#.####", 1, 1, 'U', 0, 0},
    {"a lone usable cell keeps the focus", 2, 2, "#ddd", 0, 0, 'D', 0, 0},
    {"empty next row goes on down the same column", 3, 2, "#...##", 0, 0, 'D', 2, 0},
    {"down wraps to earlier rows", 3, 2, "##.#..", 1, 1, 'D', 0, 1},
    {"right goes on through later columns", 2, 3, "#.##..", 1, 0, 'R', 0, 2},
    {"right wraps to earlier columns", 2, 3, "#..#..", 1, 0, 'R', 0, 0},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class NavigationTest : public ButtonMatrixTest, public ::testing::WithParamInterface<SMoveCase>
{
};
} // namespace

TEST_P(NavigationTest, MovesToTheExpectedCell)
{
    const SMoveCase& r = GetParam();
    CTestMenu* pMenu = OpenMenu(r.m_nRows, r.m_nColumns);
    CEIHM_ButtonMatrix* pMatrix = pMenu->Matrix();
    for (int i = 0; i < r.m_nRows * r.m_nColumns; ++i)
    {
        const int nRow = i / r.m_nColumns, nColumn = i % r.m_nColumns;
        switch (r.m_szCells[i])
        {
        case '.': pMatrix->SetCell(nullptr, -1, nRow, nColumn); break;
        case 'd': pMenu->Button(nRow, nColumn)->SetEnabled(false); break;
        case 'x': pMenu->Button(nRow, nColumn)->m_nId = -1; break;
        default: break;
        }
    }
    // The reset comes before SetFocus so that the case's own starting cell, not the focus left
    // from opening, is what the move starts from.
    pMatrix->ResetButtons();
    pMatrix->SetFocus(r.m_nRow, r.m_nColumn);
    // Raised by hand so that the check after the move can see it cleared, even in the case where
    // the focus has nowhere to go.
    Status().m_asPointer[0].m_bMoved = true;
    CCountingButton* pTarget = pMenu->Button(r.m_nToRow, r.m_nToColumn);
    // Compared as a difference, because opening the menu may already have played the target's
    // focus sound.
    const int nSoundsBefore = pTarget->m_nFocusSounds;
    switch (r.m_cMove)
    {
    case 'U': pMatrix->MoveUp(); break;
    case 'D': pMatrix->MoveDown(); break;
    case 'L': pMatrix->MoveLeft(); break;
    default: pMatrix->MoveRight(); break;
    }
    EXPECT_EQ(pMatrix->GetFocusRow(), r.m_nToRow);
    EXPECT_EQ(pMatrix->GetFocusColumn(), r.m_nToColumn);
    EXPECT_FALSE(Status().m_asPointer[0].m_bMoved) << "a move clears the pointers' moved flags";
    // When the focus stays put no button is newly entered, so neither a state change nor a sound
    // is expected.
    if (r.m_nToRow != r.m_nRow || r.m_nToColumn != r.m_nColumn)
    {
        EXPECT_EQ(pTarget->GetState(), CEIHM_Button::e_State_Focused);
        EXPECT_EQ(pTarget->m_nFocusSounds, nSoundsBefore + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NavigationTest, ::testing::ValuesIn(k_aMoveCases),
                         [](const ::testing::TestParamInfo<SMoveCase>& p_rInfo) {
                             std::string sName;
                             // gtest accepts only letters, digits and underscores in these names
                             // and needs them unique: "row wraps left" becomes "row_wraps_left".
                             // Two names that differ only in punctuation would clash. The cast is
                             // needed because isalnum is undefined for negative char values.
                             for (const char* p = p_rInfo.param.m_szName; *p != 0; ++p)
                                 sName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return sName;
                         });

// Unlike the 2 x 2 grid with one usable cell, which clears the moved flag without moving, a
// single-cell grid leaves the flag alone.
TEST_F(ButtonMatrixTest, OneByOneGridNeverMovesNorClearsMoves)
{
    CTestMenu* pMenu = OpenMenu(1, 1);
    Status().m_asPointer[0].m_bMoved = true;
    pMenu->Matrix()->MoveDown();
    pMenu->Matrix()->MoveRight();
    EXPECT_TRUE(Status().m_asPointer[0].m_bMoved);
    EXPECT_TRUE(pMenu->IsButtonFocused(0, 0, 0));
}

TEST_F(ButtonMatrixTest, ValidatedButtonActivatesOnceAfterItsPressTime)
{
    CTestMenu* pMenu = OpenMenu(3, 1);
    CCountingButton* pButton = pMenu->Button(0, 0);
    m_sInput.Press(0, k_nGoalValidate);
    Frame(0.05f); // the press
    EXPECT_EQ(pButton->GetState(), CEIHM_Button::e_State_Pressed);
    EXPECT_EQ(pButton->m_nPressSounds, 1);
    EXPECT_TRUE(pMenu->Matrix()->IsPressing());
    EXPECT_EQ(pButton->m_nActivations, 0) << "the press's own update";
    // The press's frame already counts 0.05 s; the next update reaches 0.1 s.
    Frame(0.05f);
    EXPECT_EQ(pButton->m_nActivations, 1);
    EXPECT_EQ(pMenu->GetState(), CEIHM_Menu::e_State_Closing);
    // Button (0, 0) gives result 100; in the one-column menus below, button (1, 0) gives 101.
    EXPECT_EQ(pMenu->GetResult(), 100);
}

TEST_F(ButtonMatrixTest, HugeTimeStepActivatesExactlyOnce)
{
    CTestMenu* pMenu = OpenMenu(2, 1);
    CCountingButton* pButton = pMenu->Button(1, 0);
    pButton->ChangeState(CEIHM_Button::e_State_Pressed);
    CEIHM_ButtonMatrix* pMatrix = pMenu->Matrix();
    // Updates the matrix directly, so the menu's own opening and closing play no part in the
    // count.
    pMatrix->Update(1000.0f);
    EXPECT_EQ(pButton->m_nActivations, 1);
    for (int i = 0; i < 5; ++i)
        pMatrix->Update(1000.0f);
    EXPECT_EQ(pButton->m_nActivations, 1) << "stays pressed, activates no more";
    EXPECT_EQ(pMenu->GetResult(), 101);

    // A press time of 0 used to need the timer to pass 0 from below, which
    // it never does: the button stayed pressed and the matrix locked.
    CCountingButton* pQuick = pMenu->Button(0, 0);
    // Clears the first button's lasting press, so that the second press starts from an unlocked
    // matrix.
    pMatrix->ResetButtons();
    pQuick->SetPressTime(0.0f);
    pQuick->ChangeState(CEIHM_Button::e_State_Pressed);
    pMatrix->Update(0.0f);
    pMatrix->Update(0.0f);
    EXPECT_EQ(pQuick->m_nActivations, 1);
}

TEST_F(ButtonMatrixTest, PointerHoverFocusesLeavesAndClicks)
{
    CTestMenu* pMenu = OpenMenu(2, 1); // buttons centred at (200, 200) and (200, 280), 100 x 50
    CCountingButton* pTop = pMenu->Button(0, 0);
    CCountingButton* pBottom = pMenu->Button(1, 0);
    // The top button has the focus from opening, so its sounds are compared with this count and
    // not with 0.
    const int nTopSounds = pTop->m_nFocusSounds;
    // Menu-screen (x, y) to the 0..1000 scale of a 4:3 display.
    auto PointAt = [&](float p_fX, float p_fY) { m_sInput.PointAt(0, p_fX / 0.96f, p_fY / 0.72f); };

    PointAt(600.0f, 600.0f);
    Frame(0.01f);
    // The bottom button spans y 255 to 305 and the top one 175 to 225, so only the bottom one is
    // hit.
    PointAt(200.0f, 285.0f); // over the bottom button
    Frame(0.01f);
    EXPECT_EQ(pBottom->GetState(), CEIHM_Button::e_State_Focused);
    EXPECT_EQ(pBottom->m_nFocusSounds, 1);
    // The source tells which input acted: here 2 for pointer 0, and in later tests 0 for touch, 6
    // for player 0's goals and 7 for player 1's.
    EXPECT_EQ(pMenu->m_nInputSource, 2);
    EXPECT_EQ(pTop->GetState(), CEIHM_Button::e_State_Normal) << "the pointer left the first focus";
    EXPECT_EQ(pTop->m_nFocusSounds, nTopSounds);
    EXPECT_EQ(pMenu->Matrix()->GetFocusRow(), 1);

    PointAt(600.0f, 600.0f); // off every button
    Frame(0.01f);
    EXPECT_EQ(pBottom->GetState(), CEIHM_Button::e_State_Normal);

    // The same enter and leave as above now ends with the button still focused.
    pMenu->Matrix()->SetKeepFocus(true);
    PointAt(200.0f, 285.0f);
    Frame(0.01f);
    PointAt(600.0f, 600.0f);
    Frame(0.01f);
    EXPECT_EQ(pBottom->GetState(), CEIHM_Button::e_State_Focused) << "keep focus: the only focused button";

    PointAt(200.0f, 285.0f);
    m_sInput.m_aPointers[0].m_fPrimary = 1000.0f;
    Frame(0.01f);
    EXPECT_EQ(pBottom->GetState(), CEIHM_Button::e_State_Pressed);
    EXPECT_EQ(pBottom->m_nPressSounds, 1);
    m_sInput.m_aPointers[0].m_fPrimary = 0.0f;
    // 20 frames of 0.01 s outlast the 0.1 s press time, leaving room for a second activation to
    // show up.
    for (int i = 0; i < 20; ++i)
        Frame(0.01f);
    EXPECT_EQ(pBottom->m_nActivations, 1);
    EXPECT_EQ(pMenu->GetResult(), 101);
}

TEST_F(ButtonMatrixTest, TwoPlayersValidatingInOneFrameMakeOneValidation)
{
    CTestMenu* pMenu = OpenMenu(2, 1);
    m_sInput.Press(0, k_nGoalValidate);
    m_sInput.Press(1, k_nGoalValidate);
    Frame(0.01f);
    EXPECT_EQ(pMenu->Button(0, 0)->m_nPressSounds, 1);
    // Player 0's press is the one credited, though both arrived in the same frame.
    EXPECT_EQ(pMenu->m_nInputSource, 6);

    // A matrix for player 1 only ignores player 0.
    pMenu->Matrix()->ResetButtons();
    pMenu->SetMatrixPlayer(1, -1);
    m_sInput.Press(0, 9);
    Frame(0.01f);
    EXPECT_EQ(pMenu->Matrix()->GetFocusRow(), 0);
    m_sInput.Press(1, 9);
    Frame(0.01f);
    EXPECT_EQ(pMenu->Matrix()->GetFocusRow(), 1);
    EXPECT_EQ(pMenu->m_nInputSource, 7);
}

TEST_F(ButtonMatrixTest, HotKeyPressesEvenWhilePressingAndWithIdMinusOne)
{
    CTestMenu* pMenu = OpenMenu(2, 1);
    CCountingButton* pHot = pMenu->Button(1, 0);
    // An id of -1 makes navigation skip a button, as in the move table, but must not stop its hot
    // key.
    pHot->m_nId = -1;
    pHot->SetHotKey(40, -1);
    // Set by hand to stand for another press in progress.
    pMenu->Matrix()->m_bPressing = true;
    m_sInput.Press(1, 40);
    Frame(0.01f);
    EXPECT_EQ(pHot->GetState(), CEIHM_Button::e_State_Pressed);
    EXPECT_EQ(pMenu->m_nInputSource, 7);

    pMenu->Matrix()->ResetButtons();
    pHot->SetHotKey(40, 0); // only player 0's goal counts now
    m_sInput.Press(1, 40);
    Frame(0.01f);
    EXPECT_EQ(pHot->GetState(), CEIHM_Button::e_State_Normal);
    pHot->SetEnabled(false);
    // Player 0 is the accepted player here, so only the disabled state can keep the button from
    // being pressed.
    m_sInput.Press(0, 40);
    Frame(0.01f);
    EXPECT_EQ(pHot->GetState(), CEIHM_Button::e_State_Normal) << "disabled";
}

TEST_F(ButtonMatrixTest, TouchPressesAtOnceOrAfterAConfirmingTouch)
{
    m_sInput.m_nSurfaces = 1;
    CTestMenu* pMenu = OpenMenu(2, 1);
    CCountingButton* pBottom = pMenu->Button(1, 0);
    const float fX = 200.0f / 0.96f, fY = 280.0f / 0.72f;

    m_sInput.m_aTouches[{0, 0}] = {fX, fY};
    Frame(0.01f);
    m_sInput.m_aTouches.clear();
    EXPECT_EQ(pBottom->GetState(), CEIHM_Button::e_State_Pressed);
    EXPECT_EQ(pMenu->m_nInputSource, 0);

    pMenu->Matrix()->ResetButtons();
    pMenu->SetMatrixPressOnFirstTouch(false, 0);
    // The second number of the key differs between touches, 5 here and 6 below, so the matrix sees
    // two separate touches.
    m_sInput.m_aTouches[{0, 5}] = {fX, fY};
    Frame(0.01f);
    m_sInput.m_aTouches.clear();
    EXPECT_EQ(pBottom->GetState(), CEIHM_Button::e_State_Focused) << "the first touch selects";
    // A frame without any touch ends the first one before the confirming touch begins.
    Frame(0.01f);
    m_sInput.m_aTouches[{0, 6}] = {fX, fY};
    Frame(0.01f);
    EXPECT_EQ(pBottom->GetState(), CEIHM_Button::e_State_Pressed) << "the second confirms";
}

// The copy used to share the layer lists that both buttons then freed.
TEST_F(ButtonMatrixTest, CopiedButtonOwnsItsOwnLayers)
{
    auto pSource = std::make_unique<CEIHM_Button>();
    pSource->AddSprite(1, SButtonSprite{0, 0xFF00FF00u, 1.0f, 2.0f, 3.0f, 4.0f, 1, true});
    pSource->m_nId = 7;
    {
        // The inner scope destroys the copy while the source is still alive; the source is freed
        // afterwards, so a shared list would be released twice.
        CEIHM_Button sCopy;
        sCopy.CopyFrom(*pSource);
        ASSERT_EQ(sCopy.GetSprites(1).size(), 1u);
        EXPECT_EQ(sCopy.GetId(), 7);
        sCopy.AddSprite(1, SButtonSprite{});
        EXPECT_EQ(pSource->GetSprites(1).size(), 1u);
    }
    pSource.reset();
}

TEST_F(ButtonMatrixTest, HitRectangleAnchors)
{
    CEIHM_Button sButton;
    struct
    {
        // The anchor decides how the four numbers are read. With 0, {100, 100, 50, 20} is a corner
        // and a size: x 100 to 150, y 100 to 120. With 1 it is a centre and a size: x 75 to 125, y
        // 90 to 110. With 2, {100, 100, 300, 200} is two opposite corners. Anchor 5 misses at
        // (150, 150), a point inside under all three readings, so an unknown anchor never hits.
        int m_nAnchor;
        SMenuRect m_sRect;
        float m_fX, m_fY;
        bool m_bHit;
    } const k_aCases[] = {
        // Edges are inside (x values chosen to convert exactly).
        {0, {100, 100, 50, 20}, 150, 110, true},  {0, {100, 100, 50, 20}, 151, 110, false},
        {0, {100, 100, 50, 20}, 125, 121, false}, {1, {100, 100, 50, 20}, 75, 95, true},
        {1, {100, 100, 50, 20}, 74, 95, false},   {2, {100, 100, 300, 200}, 300, 150, true},
        {2, {100, 100, 300, 200}, 99, 150, false}, {2, {100, 100, 300, 200}, 200, 201, false},
        {5, {100, 100, 300, 200}, 150, 150, false},
    };
    for (const auto& r : k_aCases)
    {
        sButton.SetRect(r.m_sRect, r.m_nAnchor);
        EXPECT_EQ(sButton.HitTest(r.m_fX / 0.96f, r.m_fY / 0.72f), r.m_bHit) << r.m_nAnchor << " " << r.m_fX;
    }
}
