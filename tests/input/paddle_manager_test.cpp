/*
 * Checks how CPaddleManager turns keyboard, mouse and pad input into the goals of a player. A test
 * links device codes to goals in a layout, assigns the layout to a player, then queues SDL events
 * and steps. Goal states run 1 up, 2 just pressed, 3 held, 4 just released, and 0 when there is
 * nothing to report. Refused calls are checked through the recorded reports as well as through
 * their return values.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "input/default_layouts.h"
#include "input/direct_input.h"
#include "input/input_snapshot.h"
#include "input/key_index.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/paddle_manager.h"
#include "input/pc_paddle.h"
#include "input/surface.h"
#include "support/input_events.h"

namespace
{
constexpr float k_fStep = 0.1f;
constexpr int k_nLayout = 3;

// Gives each test a fresh manager over the shared snapshot, with a recorder that is in place
// before the manager exists.
class PaddleManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateDirectInput();
        ASSERT_TRUE(IsDirectInputAvailable()) << SDL_GetError();
        // Pump first, then Reset: events left by an earlier test are taken off the queue and
        // discarded.
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
        m_pManager = std::make_unique<CPaddleManager>();
    }
    void TearDown() override
    {
        // Destroys the devices before the snapshot they read is cleared.
        m_pManager.reset();
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
    }
    // One frame: queued events go into the snapshot, then the devices and goals are updated from
    // it.
    void Step(float p_fStep = k_fStep)
    {
        InputTest::PumpIntoSnapshot();
        m_pManager->Update(p_fStep);
    }

    InputTest::CReportRecorder m_sReports;
    std::unique_ptr<CPaddleManager> m_pManager;
};
} // namespace

TEST_F(PaddleManagerTest, KeyGoalGoesThroughEveryStateAndHonoursTheInhibit)
{
    const int nKey = KeyIndexFromScancode(SDL_SCANCODE_W);
    m_pManager->SetKeyboardLink(k_nLayout, 5, nKey);
    m_pManager->SetPlayerPaddle(0, k_nLayout, 0);

    Step();
    EXPECT_EQ(m_pManager->GetState(0, 5), 1);
    InputTest::PushKey(SDL_SCANCODE_W, true);
    Step();
    EXPECT_EQ(m_pManager->GetState(0, 5), 2);
    EXPECT_TRUE(m_pManager->IsJustPressed(0, 5));
    // IsKeyPressed holds just for the update in which the key goes down; it is false again while
    // the key stays held.
    EXPECT_TRUE(CKeyboardNexGen::GetInstance(0)->IsKeyPressed(nKey));
    Step();
    EXPECT_EQ(m_pManager->GetState(0, 5), 3);
    EXPECT_FALSE(CKeyboardNexGen::GetInstance(0)->IsKeyPressed(nKey));
    Step();
    EXPECT_EQ(m_pManager->GetState(0, 5), 3);
    EXPECT_FLOAT_EQ(m_pManager->GetPressure(0, 5), 1.0f);
    InputTest::PushKey(SDL_SCANCODE_W, false);
    Step();
    EXPECT_EQ(m_pManager->GetState(0, 5), 4);
    EXPECT_TRUE(m_pManager->IsJustReleased(0, 5));
    // A step of half the inhibit time, so that the second press below comes while the goal is
    // still blocked.
    Step(0.05f);
    EXPECT_EQ(m_pManager->GetState(0, 5), 1);

    // Pressed again within 0.1 s of the release: still up.
    InputTest::PushKey(SDL_SCANCODE_W, true);
    // The time since the release is now 0.05 + 0.05 = 0.10 s, which does not yet pass the limit;
    // the next step makes it 0.15 s. The key stays down throughout, so the press is delayed and
    // not lost.
    Step(0.05f);
    EXPECT_EQ(m_pManager->GetState(0, 5), 1);
    Step(0.05f);
    EXPECT_EQ(m_pManager->GetState(0, 5), 2);
    EXPECT_TRUE(m_sReports.Reports().empty());
}

// Both buttons of the goal come from the same A key, linked once by each call.
TEST_F(PaddleManagerTest, KeyAndPadOnOneGoalReportTheStrongestState)
{
    m_pManager->SetKeyboardLink(k_nLayout, 2, KeyIndexFromScancode(SDL_SCANCODE_A));
    m_pManager->SetLink(k_nLayout, 2, KeyIndexFromScancode(SDL_SCANCODE_A), 2);
    // The report is only a notice: the second link is still added, as the button count of 2 shows.
    EXPECT_TRUE(m_sReports.Contains("This paddle also get a Button linked to this Goal."));
    m_pManager->SetPlayerPaddle(0, k_nLayout, 0);
    EXPECT_EQ(m_pManager->FindGoal(0, 2)->m_nButtonCount, 2);

    InputTest::PushKey(SDL_SCANCODE_A, true);
    Step();
    Step();
    EXPECT_EQ(m_pManager->GetState(0, 2), 3);
}

// No key-up event is sent. The release comes from the focus loss alone and still passes through
// state 4, so code waiting for a release gets one.
TEST_F(PaddleManagerTest, LosingFocusReleasesEveryKey)
{
    m_pManager->SetKeyboardLink(k_nLayout, 1, KeyIndexFromScancode(SDL_SCANCODE_SPACE));
    m_pManager->SetPlayerPaddle(0, k_nLayout, 0);
    InputTest::PushKey(SDL_SCANCODE_SPACE, true);
    Step();
    EXPECT_TRUE(m_pManager->IsDown(0, 1));

    // The zeroed event sets just its type and the window event.
    SDL_Event sEvent{};
    sEvent.type = SDL_WINDOWEVENT;
    sEvent.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&sEvent);
    Step();
    EXPECT_FALSE(CKeyboardNexGen::GetInstance(0)->IsAcquired());
    EXPECT_EQ(m_pManager->GetState(0, 1), 4);
    Step();
    EXPECT_EQ(m_pManager->GetState(0, 1), 1);
}

// Player 0 is given mouse 2, but the same movement, buttons and cursor must be read from each of
// the four instances.
TEST_F(PaddleManagerTest, MouseSnapshotIsSharedByEveryMouse)
{
    m_pManager->CreatePeripheral(1, 4);
    ASSERT_EQ(CMouseNexGen::GetInstanceCount(), 4);
    m_pManager->SetMouseLink(k_nLayout, 3, 3); // moved right
    m_pManager->SetMouseLink(k_nLayout, 4, 4); // left button
    m_pManager->SetPlayerPaddle(0, k_nLayout, 2);

    InputTest::PushMouseMotion(400, 300, 655, -10);
    InputTest::PushMouseButton(SDL_BUTTON_LEFT, true, 400, 300);
    Step();
    for (int i = 0; i < 4; ++i)
    {
        CMouseNexGen* pMouse = CMouseNexGen::GetInstance(i);
        EXPECT_FLOAT_EQ(pMouse->GetDeltaX(), 655.0f);
        EXPECT_FLOAT_EQ(pMouse->GetDeltaY(), -10.0f);
        EXPECT_FLOAT_EQ(pMouse->GetPressure(4), 1000.0f);
        // Moving up has its own code, and its pressure is the distance without the sign: 10 on a
        // range of 65535 is about 0.15 of 1000.
        EXPECT_FLOAT_EQ(pMouse->GetPressure(0), Remap(0, 65535, 0, 1000, 10));
        EXPECT_FLOAT_EQ(pMouse->GetCursor().GetX(), 400.0f);
    }
    // 655 / 65535 is about 0.009995, which is inside the tolerance. Mouse movement gives very
    // small goal pressures compared with a button.
    EXPECT_NEAR(m_pManager->GetPressure(0, 3), 0.01f, 1e-5f);
    EXPECT_TRUE(m_pManager->IsJustPressed(0, 4));

    // A value outside the limits is reported but still stored, as the getter shows.
    CMouseNexGen::GetInstance(1)->GetCursor().SetSensibility(20.0f);
    EXPECT_TRUE(m_sReports.Contains(
        "CCursor :: SetSensibility() - p_fSensibility < MIN_SENS_MOUSE || p_fSensibility > m_fSensibility_Max"));
    EXPECT_FLOAT_EQ(CMouseNexGen::GetInstance(1)->GetCursor().GetSensibility(), 20.0f);
    m_sReports.Clear();

    // Off the client area: back on its edge.
    InputTest::PushMouseMotion(-10, 100, -410, -200);
    Step();
    EXPECT_FLOAT_EQ(CMouseNexGen::GetInstance(0)->GetCursor().GetX(), 0.0f);
    // The cursor is stopped at the edge, but the movement is not cut: the full 410 to the left
    // still counts.
    EXPECT_FLOAT_EQ(CMouseNexGen::GetInstance(0)->GetPressure(2), Remap(0, 65535, 0, 1000, 410));
}

// The table holds type and then code, while SetLink takes the code first. Each pair must be
// refused with a report, whether the code or the type is the bad part.
TEST_F(PaddleManagerTest, BadCodesFromBindingsAreRefused)
{
    const struct
    {
        int m_nType;
        int m_nCode;
    } aCases[] = {{2, 145}, {2, -1}, {1, 18}, {11, 46}, {11, -2}, {3, 0}, {3, 5}, {15, 50}, {16, 21}, {7, 0}, {0, 1}};
    for (const auto& sCase : aCases)
    {
        m_sReports.Clear();
        m_pManager->SetLink(k_nLayout, 9, sCase.m_nCode, sCase.m_nType);
        EXPECT_FALSE(m_sReports.Reports().empty()) << sCase.m_nType << " " << sCase.m_nCode;
    }
    // A refused link must not leave an empty layout behind.
    EXPECT_EQ(m_pManager->FindLayout(k_nLayout), nullptr);
    m_sReports.Clear();
    // Here the key is valid and the goal number is too large. CreateGoal signals the same failure
    // by returning e_Goal_MaxNumber, so callers must compare with that before using the result as
    // an index.
    m_pManager->SetLink(k_nLayout, 256, 1, 2);
    EXPECT_FALSE(m_sReports.Reports().empty());
    EXPECT_EQ(m_pManager->CreateGoal(k_nLayout, 300), CPaddleManager::e_Goal_MaxNumber);

    // Direct device queries out of range answer 0.
    m_pManager->CreatePeripheral(2, 1);
    m_pManager->CreatePeripheral(1, 1);
    m_pManager->CreatePeripheral(11, 1);
    m_sReports.Clear();
    // Devices are numbered in order of creation: 0 is the keyboard, 1 the mouse and 2 the pad.
    EXPECT_EQ(m_pManager->GetPeripheral(0)->GetPressure(500), 0.0f);
    EXPECT_EQ(m_pManager->GetPeripheral(1)->GetPressure(18), 0.0f);
    EXPECT_EQ(m_pManager->GetPeripheral(2)->GetPressure(-1), 0.0f);
    // Three bad queries give two reports, so an answer of 0 does not always come with a report.
    EXPECT_EQ(m_sReports.Reports().size(), 2u);

    // One exercise-bike pad at most.
    m_pManager->CreatePeripheral(16, 2);
    EXPECT_TRUE(m_sReports.Contains("CPedaluxPaddle :: CPedaluxPaddle() - Too many instance"));
    // Three devices from above and the single bike pad that was accepted.
    EXPECT_EQ(m_pManager->GetNumberOfPeripherals(), 4);
}

TEST_F(PaddleManagerTest, PlayersAndTableLimits)
{
    m_pManager->SetPadLink(k_nLayout, 0, 0);
    m_pManager->CreatePeripheral(11, 1);
    // Only pad 0 exists here, so asking for index 1 adds a second pad, and the player's button is
    // tied to that one.
    m_pManager->SetPlayerPaddle(1, k_nLayout, 1);
    EXPECT_EQ(CPCPaddle::GetInstanceCount(), 2);
    EXPECT_EQ(m_pManager->FindGoal(1, 0)->m_asButton[0].GetDevice(), CPCPaddle::GetInstance(1));

    m_sReports.Clear();
    m_pManager->SetPlayerPaddle(8, k_nLayout, 0);
    EXPECT_TRUE(m_sReports.Contains("CPaddleManager :: SetPlayerPaddle() - too many players"));
    // The count follows the highest player set, so player 1 alone makes 2. The refused player 8
    // does not change it.
    EXPECT_EQ(m_pManager->GetNumberOfPlayers(), 2);

    // A missing index adds one pad; past a full pad table the creation is
    // refused and the button has no device.
    m_pManager->SetPlayerPaddle(2, k_nLayout, 3);
    EXPECT_EQ(CPCPaddle::GetInstanceCount(), 3);
    m_pManager->SetPlayerPaddle(4, k_nLayout, 5);
    EXPECT_EQ(CPCPaddle::GetInstanceCount(), 4);
    m_sReports.Clear();
    m_pManager->SetPlayerPaddle(3, k_nLayout, 7);
    EXPECT_EQ(CPCPaddle::GetInstanceCount(), 4);
    EXPECT_TRUE(m_sReports.Contains("CPCPaddle :: Create() - Too many instance"));
    EXPECT_EQ(m_pManager->FindGoal(3, 0)->m_asButton[0].GetDevice(), nullptr);
    // A button without a device is harmless to query and reads 0.
    EXPECT_EQ(m_pManager->GetPressure(3, 0), 0.0f);

    m_sReports.Clear();
    EXPECT_EQ(m_pManager->GetState(0, 77), 0);
    EXPECT_TRUE(m_sReports.Contains("CPaddleManager :: GetState(,) - The goal is not found on the paddle used by player"));
    EXPECT_FALSE(m_pManager->IsDown(-1, 0));
    // Creates as many layouts as the table can hold, on top of the one already in it, so the table
    // is certainly full. Reports from overfilling it are cleared before the real check.
    for (int i = 0; i < CPaddleManager::e_MaxPad; ++i)
        m_pManager->CreateGoal(100 + i, 1);
    m_sReports.Clear();
    EXPECT_EQ(m_pManager->CreateGoal(999, 1), CPaddleManager::e_Goal_MaxNumber);
    EXPECT_TRUE(m_sReports.Contains("CPaddleManager :: CreateGoal() - m_nNumberOfPaddles >= e_MaxPad"));
}

TEST_F(PaddleManagerTest, DefaultLayoutsBindKeyboardAndPad)
{
    // The fixture's manager goes first, so the instance counts below belong to the manager made
    // here.
    m_pManager.reset();
    CPaddleManager* pManager = CreatePaddleManager();
    ASSERT_NE(pManager, nullptr);
    EXPECT_EQ(CMouseNexGen::GetInstanceCount(), 4);
    EXPECT_EQ(CKeyboardNexGen::GetInstanceCount(), 1);
    EXPECT_TRUE(pManager->HasGoal(0, 19));
    EXPECT_TRUE(pManager->HasGoal(1, 22));
    // Thresholds are on the device scale of 1000, so goal 0 needs a harder push than goal 22.
    EXPECT_FLOAT_EQ(pManager->FindGoal(0, 0)->m_asButton[0].GetMinPressureForPush(), 700.0f);
    EXPECT_FLOAT_EQ(pManager->FindGoal(0, 22)->m_asButton[0].GetMinPressureForPush(), 500.0f);
    InputTest::PushKey(SDL_SCANCODE_RETURN, true);
    // Step would update the fixture's manager, which no longer exists, so the frame is run by
    // hand.
    InputTest::PumpIntoSnapshot();
    pManager->Update(k_fStep);
    EXPECT_TRUE(pManager->IsJustPressed(0, 19));
    // Return is bound to two goals, and one key press must trigger both.
    EXPECT_TRUE(pManager->IsJustPressed(0, 12));
    EXPECT_TRUE(m_sReports.Reports().empty());
    // The pointer from CreatePaddleManager must not be used after this.
    DestroyPaddleManager();
}

namespace
{
// Position of the pretend pointer and the number of warps, shared by the two functions below and
// set by the test before use.
int g_nPointerX = 0;
int g_nPointerY = 0;
int g_nWarps = 0;

bool FakePointer(SDL_Window*, int& p_rX, int& p_rY)
{
    p_rX = g_nPointerX;
    p_rY = g_nPointerY;
    return true;
}

// Moves the pretend pointer as a real warp would, so the next reading finds it inside the window.
void FakeWarp(SDL_Window*, int p_nX, int p_nY)
{
    ++g_nWarps;
    g_nPointerX = p_nX;
    g_nPointerY = p_nY;
}
} // namespace

TEST_F(PaddleManagerTest, MouseStartsAtThePointerAndIsKeptInTheWindowWithoutEvents)
{
    m_pManager->CreatePeripheral(1, 1);
    ASSERT_EQ(CMouseNexGen::GetInstanceCount(), 1);
    g_nPointerX = 320;
    g_nPointerY = 120;
    g_nWarps = 0;
    // The replacements go in before SetWindow, which already reads the pointer: the frame has x
    // 320 before any step. They ignore the window, so null will do.
    CInputSnapshot::Get().SetPointerFunctions(&FakePointer, &FakeWarp);
    CInputSnapshot::Get().SetWindow(nullptr);
    EXPECT_EQ(CInputSnapshot::Get().GetMouseFrame().m_nX, 320);

    // The first update puts the cursor where the pointer is, not in the corner.
    Step();
    EXPECT_FLOAT_EQ(CMouseNexGen::GetInstance(0)->GetCursor().GetX(), 320.0f);
    EXPECT_FLOAT_EQ(CMouseNexGen::GetInstance(0)->GetCursor().GetY(), 120.0f);
    EXPECT_EQ(g_nWarps, 0);

    // Left the window with no motion event: brought back to the edge.
    g_nPointerX = -200;
    g_nPointerY = 900;
    // No event is queued, so the update has to ask for the pointer itself. In a 640 by 480 area,
    // -200 becomes 0 and 900 becomes 479, the last row.
    Step();
    EXPECT_EQ(g_nWarps, 1);
    EXPECT_EQ(g_nPointerX, 0);
    EXPECT_EQ(g_nPointerY, 479);
    EXPECT_FLOAT_EQ(CMouseNexGen::GetInstance(0)->GetCursor().GetX(), 0.0f);
    EXPECT_FLOAT_EQ(CMouseNexGen::GetInstance(0)->GetCursor().GetY(), 479.0f);
    Step();
    // The pointer is now inside, so it must not be warped again on each frame.
    EXPECT_EQ(g_nWarps, 1);
}
