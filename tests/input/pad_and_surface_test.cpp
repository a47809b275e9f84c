/*
 * Drives pads, the touch surface and the on-screen pad with synthetic SDL input and checks what
 * goals and devices report. Input is queued in SDL, pumped into the shared CInputSnapshot, and
 * read from there when the manager updates its devices, so a test queues first, then steps, then
 * looks. Goals report pressure from 0 to 1, devices from 0 to 1000. The snapshot outlives each
 * test, so the fixture empties it before and after.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <utility>
#include <vector>

#include "input/direct_input.h"
#include "input/input_snapshot.h"
#include "input/keyboard.h"
#include "input/paddle_manager.h"
#include "input/pc_paddle.h"
#include "input/surface.h"
#include "input/virtual_paddle_on_surface.h"
#include "support/input_events.h"

namespace
{
constexpr float k_fStep = 0.1f;
constexpr int k_nLayout = 4;

// Filled by the rumble callback and shared by the whole program, so a test clears it before it
// counts entries.
std::vector<std::pair<Uint16, Uint16>> g_aRumbles;

// Returning 0 tells SDL that the rumble succeeded.
int RecordRumble(void*, Uint16 p_nLow, Uint16 p_nHigh)
{
    g_aRumbles.emplace_back(p_nLow, p_nHigh);
    return 0;
}

class InputDeviceTest : public ::testing::Test
{
protected:
    // Events left in SDL's queue are pumped first and then wiped by Reset; the other way round
    // they would reach the new manager. The dead zone is set through a free function and not
    // through the manager, so it is set again for each test.
    void SetUp() override
    {
        CreateDirectInput();
        ASSERT_TRUE(IsDirectInputAvailable()) << SDL_GetError();
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
        m_pManager = std::make_unique<CPaddleManager>();
        SetStickDeadZone(0.15f);
    }
    // The manager and its devices go before the joystick they may be reading. The last pump takes
    // in the events caused by detaching, and Reset then drops them.
    void TearDown() override
    {
        m_pManager.reset();
        // An index of -1 means that no controller was attached, which is also what SDL returns
        // when attaching fails.
        if (m_nVirtualIndex >= 0)
        {
            // The joystick is closed before its device is detached; it is null if opening failed.
            if (m_pJoystick != nullptr)
                SDL_JoystickClose(m_pJoystick);
            SDL_JoystickDetachVirtual(m_nVirtualIndex);
        }
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
    }
    // Pumps before updating, so that input queued just before the call is seen in this very
    // update.
    void Step(float p_fStep = k_fStep)
    {
        InputTest::PumpIntoSnapshot();
        m_pManager->Update(p_fStep);
    }
    // A virtual game controller in pad slot 0.
    void AttachController()
    {
        // The description starts zeroed, and SDL rejects one whose version is not filled in. The
        // game controller type with the full set of axes and buttons lets SDL treat the device as
        // a standard controller, so SDL_CONTROLLER_ constants can serve as raw axis and button
        // numbers.
        SDL_VirtualJoystickDesc sDesc{};
        sDesc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        sDesc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        sDesc.naxes = SDL_CONTROLLER_AXIS_MAX;
        sDesc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        sDesc.Rumble = &RecordRumble;
        m_nVirtualIndex = SDL_JoystickAttachVirtualEx(&sDesc);
        ASSERT_GE(m_nVirtualIndex, 0) << SDL_GetError();
        m_pJoystick = SDL_JoystickOpen(m_nVirtualIndex);
        ASSERT_NE(m_pJoystick, nullptr) << SDL_GetError();
        // Lets SDL and the snapshot take in the new device before the controllers are opened.
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().OpenAttachedControllers();
        ASSERT_NE(CInputSnapshot::Get().GetController(0), nullptr) << SDL_GetError();
    }

    // Declared before the manager, so it is already recording when the manager is built and is
    // destroyed after it.
    InputTest::CReportRecorder m_sReports;
    std::unique_ptr<CPaddleManager> m_pManager;
    int m_nVirtualIndex = -1;
    SDL_Joystick* m_pJoystick = nullptr;
};
} // namespace

TEST_F(InputDeviceTest, VirtualControllerDrivesGoals)
{
    AttachController();
    m_pManager->SetPadLink(k_nLayout, 0, 36); // left stick left
    m_pManager->SetPadLink(k_nLayout, 1, 37); // left stick right
    m_pManager->SetPadLink(k_nLayout, 2, 40); // right trigger
    m_pManager->SetPadLink(k_nLayout, 3, 0);  // A
    m_pManager->SetPadLink(k_nLayout, 4, 38); // left stick up
    // No pad was created by hand: giving player 0 pad 0 of this layout supplies it, which is why
    // GetInstance(0) can be used below.
    m_pManager->SetPlayerPaddle(0, k_nLayout, 0);

    SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_A, 1);
    // Virtual axis and button values take effect at the next joystick update, so this must come
    // before the step.
    SDL_JoystickUpdate();
    Step();
    EXPECT_FLOAT_EQ(m_pManager->GetPressure(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(m_pManager->GetPressure(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(m_pManager->GetPressure(0, 2), 1.0f);
    // The tolerance leaves room for the uneven 16-bit range: -32768 turned round can be at most
    // 32767, and 32767 / 32768 is about 0.99997.
    EXPECT_NEAR(m_pManager->GetPressure(0, 4), 1.0f, 1e-4f); // SDL's up is XInput's positive Y
    // State 2 is the update in which the goal goes down, and state 4 below the one in which it
    // comes up.
    EXPECT_EQ(m_pManager->GetState(0, 3), 2);
    EXPECT_TRUE(CPCPaddle::GetInstance(0)->IsConnected());

    SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickUpdate();
    Step();
    EXPECT_FLOAT_EQ(m_pManager->GetPressure(0, 0), 0.0f);
    EXPECT_EQ(m_pManager->GetState(0, 3), 4);
}

// The pad is updated directly in 0.1 s steps. With 0.5 s of hold and 0.5 s of fade the speed is
// 1.0, then 0.8, 0.6, 0.4, 0.2 and 0, which makes six different values. The 14 updates last 1.4 s,
// so a repeated stop would show up as a seventh entry.
TEST_F(InputDeviceTest, VibrationHoldsFadesAndStopsOnce)
{
    AttachController();
    m_pManager->CreatePeripheral(11, 1);
    CPCPaddle* pPad = CPCPaddle::GetInstance(0);
    g_aRumbles.clear();
    pPad->SetVibration(1.0f, 1.0f, 0.5f, 0.5f);
    for (int i = 0; i < 14; ++i)
        pPad->Update(k_fStep);
    // SDL passes a value on only when it changes: full speed for 0.5 s, four
    // falling steps, then the single stop.
    ASSERT_EQ(g_aRumbles.size(), 6u);
    EXPECT_EQ(g_aRumbles[0], std::make_pair(Uint16(65535), Uint16(65535)));
    for (int i = 1; i < 5; ++i)
        EXPECT_LT(g_aRumbles[i].first, g_aRumbles[i - 1].first) << i;
    // The last step before the stop is a fifth of full speed, about 13107; the margin of 2 absorbs
    // rounding.
    EXPECT_NEAR(g_aRumbles[4].first, 65535 * 0.2, 2.0);
    EXPECT_EQ(g_aRumbles[5], std::make_pair(Uint16(0), Uint16(0)));
}

// Feeds hand-made states to DecodeState, so neither SDL events nor a controller is involved. Each
// stick direction is an input of its own: pushing one way must leave the opposite code at 0.
TEST(PadDecode, SticksAndTriggersFollowXInput)
{
    CreateDirectInput();
    CPaddleManager sManager;
    sManager.CreatePeripheral(11, 1);
    CPCPaddle* pPad = CPCPaddle::GetInstance(0);
    SetStickDeadZone(0.15f);
    const struct
    {
        int16_t m_nThumbLX;
        uint8_t m_nRightTrigger;
        float m_fLeft;
        float m_fRight;
        float m_fTrigger;
    } aCases[] = {
        {-32768, 255, 1000.0f, 0.0f, 1000.0f},
        {0, 0, 0.0f, 0.0f, 0.0f},
        {4000, 0, 0.0f, 0.0f, 0.0f}, // inside the dead zone
        {16384, 0, 0.0f, 500.0f, 0.0f},
    };
    // With a dead zone of 0.15, 4000 / 32768 is about 0.12 and reads 0. Beyond the zone the value
    // is not stretched: 16384 / 32768 gives 500, where rescaling from the edge of the zone would
    // give about 412.
    for (const auto& sCase : aCases)
    {
        SPadState sState;
        sState.m_nThumbLX = sCase.m_nThumbLX;
        sState.m_nRightTrigger = sCase.m_nRightTrigger;
        pPad->DecodeState(sState);
        EXPECT_FLOAT_EQ(pPad->GetPressure(36), sCase.m_fLeft) << sCase.m_nThumbLX;
        EXPECT_FLOAT_EQ(pPad->GetPressure(37), sCase.m_fRight) << sCase.m_nThumbLX;
        EXPECT_FLOAT_EQ(pPad->GetPressure(40), sCase.m_fTrigger) << int(sCase.m_nRightTrigger);
    }
    // Several bits in one state are decoded side by side, and code 1, whose button is not set,
    // stays at 0.
    SPadState sButtons;
    sButtons.m_nButtons = e_PadBit_A | e_PadBit_DPadDown | e_PadBit_Start;
    pPad->DecodeState(sButtons);
    EXPECT_EQ(pPad->GetPressure(0), 1000.0f);
    EXPECT_EQ(pPad->GetPressure(7), 1000.0f);
    EXPECT_EQ(pPad->GetPressure(35), 1000.0f);
    EXPECT_EQ(pPad->GetPressure(1), 0.0f);
}

// A controller that appears is not noticed at once: 1.5 s after the first update the pad still
// counts as absent, and the next 1.5 s carry it past the two-second poll.
TEST_F(InputDeviceTest, DisconnectedPadReadsZeroAndIsPolledEveryTwoSeconds)
{
    m_pManager->CreatePeripheral(11, 1);
    CPCPaddle* pPad = CPCPaddle::GetInstance(0);
    pPad->Update(k_fStep);
    EXPECT_FALSE(pPad->IsConnected());
    AttachController();
    pPad->Update(1.5f);
    EXPECT_FALSE(pPad->IsConnected());
    pPad->Update(1.5f);
    EXPECT_TRUE(pPad->IsConnected());
}

TEST_F(InputDeviceTest, HeldClickOnTheSurfaceBecomesAPressAfterOneSecond)
{
    m_pManager->CreatePeripheral(1, 1);
    m_pManager->CreatePeripheral(2, 1);
    // The arguments are layout, goal, code and device type; type 3 is the surface, whose codes are
    // movements. One click can therefore feed both goal 6 and goal 7.
    m_pManager->SetLink(k_nLayout, 6, CSurface::e_Movement_Taps, 3);
    m_pManager->SetLink(k_nLayout, 7, CSurface::e_Movement_Press, 3);
    m_pManager->SetPlayerPaddle(0, k_nLayout, 0);
    // The surface was not created by hand either; assigning the player made it. Mouse and keyboard
    // were created before it.
    ASSERT_EQ(CSurface::GetCurrentNumberOfSurface(), 1);
    const CSurface* pSurface = CSurface::GetCurrent(0);

    InputTest::PushMouseButton(SDL_BUTTON_LEFT, true, 320, 240);
    Step();
    EXPECT_EQ(pSurface->GetTouch(0).m_nState, CSurface::e_Touch_JustDown);
    EXPECT_EQ(m_pManager->GetState(0, 6), 2);
    EXPECT_EQ(m_pManager->GetState(0, 7), 0);
    EXPECT_EQ(pSurface->GetOrder(0), 0);
    // Positions are given on a scale of 1000: 320 of 640 pixels is 500.
    EXPECT_NEAR(pSurface->GetXAccordingToTouchAndMovement(CSurface::e_Movement_Taps, 0, 0), 500.0f, 0.01f);
    // Starts at 1 because the step that saw the click counts. The limit of 20 ends the loop if the
    // press never comes.
    int nUpdates = 1;
    while (m_pManager->GetState(0, 7) == 0 && nUpdates < 20)
    {
        Step();
        ++nUpdates;
    }
    EXPECT_EQ(m_pManager->GetState(0, 7), 2);
    // The tap goal stays held while the press goal begins; one does not replace the other.
    EXPECT_EQ(m_pManager->GetState(0, 6), 3);
    // Down at update 1; more than 1.0 s in the down state from update 2 on.
    EXPECT_GE(nUpdates, 12);
    // Updates 2 to 11 add up to 1.0 s, which is not yet more than the limit, so update 12 is the
    // earliest. Update 13 allows for rounding in the sum of 0.1 s steps.
    EXPECT_LE(nUpdates, 13);
    Step();
    EXPECT_EQ(m_pManager->GetState(0, 7), 3);

    InputTest::PushMouseButton(SDL_BUTTON_LEFT, false, 320, 240);
    // The release takes several updates to work through the touch and its movements before the
    // slot is free and its order is back to -1.
    for (int i = 0; i < 6; ++i)
        Step();
    EXPECT_EQ(pSurface->GetTouch(0).m_nState, CSurface::e_Touch_Up);
    EXPECT_EQ(pSurface->GetOrder(0), -1);
    EXPECT_EQ(pSurface->GetActiveMovementCount(CSurface::e_Movement_Taps), 0);
    EXPECT_EQ(m_pManager->GetState(0, 7), 0);
    EXPECT_TRUE(m_sReports.Reports().empty());
}

// Both button events arrive in a single pump, yet the touch must show down and up in separate
// updates, so a click shorter than one frame is not lost.
TEST_F(InputDeviceTest, ShortClickIsATapThatEnds)
{
    m_pManager->CreatePeripheral(1, 1);
    m_pManager->CreatePeripheral(3, 1);
    CSurface* pSurface = CSurface::GetCurrent(0);
    InputTest::PushMouseButton(SDL_BUTTON_LEFT, true, 100, 100);
    InputTest::PushMouseButton(SDL_BUTTON_LEFT, false, 100, 100);
    const int aExpected[] = {CSurface::e_Touch_JustDown, CSurface::e_Touch_JustUp, CSurface::e_Touch_Up};
    for (int nState : aExpected)
    {
        Step();
        EXPECT_EQ(pSurface->GetTouch(0).m_nState, nState);
    }
    // The movement outlasts its touch: the touch is already up while the tap is in progress, then
    // it is released for one update and free in the next.
    EXPECT_EQ(pSurface->GetMovementStateAccordingToTouchAndMovement(CSurface::e_Movement_Taps, 0),
              CSurface::e_MovementState_InProgress);
    Step();
    EXPECT_EQ(pSurface->GetMovementStateAccordingToTouchAndMovement(CSurface::e_Movement_Taps, 0),
              CSurface::e_MovementState_Released);
    Step();
    EXPECT_EQ(pSurface->GetMovementStateAccordingToTouchAndMovement(CSurface::e_Movement_Taps, 0),
              CSurface::e_MovementState_Free);
    EXPECT_EQ(pSurface->GetOrder(0), -1);
    EXPECT_EQ(pSurface->GetActiveMovementCount(CSurface::e_Movement_Press), 0);

    // Cleared so that the count below covers just these four queries. A refused state query
    // answers 6, the others -1, and there are four reports in all.
    m_sReports.Clear();
    EXPECT_EQ(pSurface->GetMovementStateAccordingToTouchAndMovement(5, 0), 6);
    EXPECT_EQ(pSurface->GetMovementStateAccordingToTouchAndMovement(2, 32), 6);
    EXPECT_EQ(pSurface->GetXAccordingToTouchAndMovement(CSurface::e_Movement_Taps, 0, 1), -1.0f);
    EXPECT_EQ(pSurface->GetMovementIdActivated(-1, 0), -1);
    EXPECT_EQ(m_sReports.Reports().size(), 4u);
}

TEST_F(InputDeviceTest, MouseAndKeyboardPointsPinchApart)
{
    m_pManager->CreatePeripheral(1, 1);
    m_pManager->CreatePeripheral(2, 1);
    m_pManager->CreatePeripheral(3, 1);
    CSurface* pSurface = CSurface::GetCurrent(0);
    // Touch 0 at x 320 of 640; touch 2 (Z) stays at (30000, 30000).
    InputTest::PushMouseButton(SDL_BUTTON_LEFT, true, 320, 240);
    InputTest::PushKey(SDL_SCANCODE_Z, true);
    // Two steps take both touches past their first update. Two resting points are not a pinch yet.
    Step();
    Step();
    EXPECT_EQ(pSurface->GetTouchCount(), 2);
    EXPECT_EQ(pSurface->GetActiveMovementCount(CSurface::e_Movement_Pinch), 0);
    // Moves the mouse point from 320 to 440 pixels, away from the resting keyboard point, so that
    // the distance between the two grows. The moving touch counts as a pan as well.
    int nX = 320;
    for (int i = 0; i < 3; ++i)
    {
        nX += 40;
        InputTest::PushMouseMotion(nX, 240, 40, 0);
        Step();
    }
    EXPECT_GT(pSurface->GetActiveMovementCount(CSurface::e_Movement_Pan), 0);
    ASSERT_EQ(pSurface->GetActiveMovementCount(CSurface::e_Movement_Pinch), 1);
    // The assertion above guarantees that this first element exists.
    const CSurface::SMovement& rPinch = pSurface->GetMovements(CSurface::e_Movement_Pinch)[0];
    EXPECT_EQ(rPinch.m_anTouch[0], 0);
    EXPECT_EQ(rPinch.m_anTouch[1], 2);
}

// Holds both keys for 1600 steps of 0.01 s, 16 s in all, long enough for the point to reach the
// right edge. It must stop exactly at 65535 and not run past it or wrap round.
TEST_F(InputDeviceTest, KeyboardPointStaysInsideTheSurface)
{
    m_pManager->CreatePeripheral(2, 1);
    m_pManager->CreatePeripheral(3, 1);
    CSurface* pSurface = CSurface::GetCurrent(0);
    InputTest::PushKey(SDL_SCANCODE_V, true);
    InputTest::PushKey(SDL_SCANCODE_F, true);
    for (int i = 0; i < 1600; ++i)
        Step(0.01f);
    EXPECT_FLOAT_EQ(pSurface->GetTouch(3).m_sCursor.GetX(), 65535.0f);
    EXPECT_FLOAT_EQ(pSurface->GetTouch(3).m_sCursor.GetY(), 10000.0f);
}

TEST_F(InputDeviceTest, VirtualPadStickFollowsATap)
{
    m_pManager->CreatePeripheral(1, 1);
    m_pManager->CreatePeripheral(3, 1);
    m_pManager->CreatePeripheral(15, 1);
    // Index 2 is the third device created, so the cast is right only while the on-screen pad is
    // created after the mouse and the surface.
    auto* pPad = static_cast<CVirtualPaddleOnSurface*>(m_pManager->GetPeripheral(2));
    pPad->EnableStickZone(0, 0.0f, 0.0f, 500.0f, 500.0f);
    pPad->EnableButtonZone(3, 600.0f, 600.0f, 900.0f, 900.0f);
    // One on-screen pad exists already, so asking for two goes over the limit and is reported.
    m_pManager->CreatePeripheral(15, 2);
    EXPECT_TRUE(m_sReports.Contains("CVirtualPaddleOnSurface :: CVirtualPaddleOnSurface() - Too many instance"));

    InputTest::PushMouseButton(SDL_BUTTON_LEFT, true, 160, 120); // (250, 250) of 1000
    Step();
    Step();
    InputTest::PushMouseMotion(260, 120, 100, 0);
    Step();
    // The tap lands in the middle of the stick zone. Moving to pixel 260 of 640 is 406.25 on the
    // scale of 1000, so the offset of 156.25 over the half width of 250 gives a pressure of 625.
    EXPECT_NEAR(pPad->GetPressure(42), 1000.0f * (406.25f - 250.0f) / 250.0f, 1.0f);
    EXPECT_EQ(pPad->GetPressure(41), 0.0f);
    InputTest::PushMouseButton(SDL_BUTTON_LEFT, false, 260, 120);
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_EQ(pPad->GetPressure(42), 0.0f);
    // Button 3 has a zone of its own, which the touch never entered.
    EXPECT_EQ(pPad->GetPressure(3), 0.0f);
}
