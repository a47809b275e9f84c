// Player 0 starts on a game pad (the account manager's start-up makes it a
// pad player); the keyboard reaches its goals once a key is let go, the
// device switch handing it the keyboard and mouse.
#include <gtest/gtest.h>

#include <SDL.h>

#include "input/default_layouts.h"
#include "input/direct_input.h"
#include "input/input_snapshot.h"
#include "input/paddle_manager.h"
#include "network/saves/control_bindings.h"
#include "support/input_events.h"

namespace
{
constexpr int kForwardGoal = 0;

class InputDeviceSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateDirectInput();
        ASSERT_TRUE(IsDirectInputAvailable()) << SDL_GetError();
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
        m_sKept = Saves::GetControlBindings();
        m_pManager = Saves::CreatePadManagerAndBindings();
        ASSERT_NE(m_pManager, nullptr);
        // As the start-up does once the account manager exists.
        Saves::GetControlBindings().m_anUsePad[0] = 1;
        Saves::ApplyControlBindings();
    }
    void TearDown() override
    {
        DestroyPaddleManager();
        Saves::GetControlBindings() = m_sKept;
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
    }
    // One frame of the game's input update.
    void Frame(bool p_bAllowed = true)
    {
        InputTest::PumpIntoSnapshot();
        m_pManager->Update(1.0f / 60.0f);
        m_Switch.Update(*m_pManager, Saves::GetControlBindings(), p_bAllowed);
    }

    Saves::SControlBindings m_sKept;
    CPaddleManager* m_pManager = nullptr;
    Saves::CInputDeviceSwitch m_Switch;
};
} // namespace

TEST_F(InputDeviceSwitchTest, ALetGoKeyGivesPlayerZeroTheKeyboardAndItsMovementGoals)
{
    Frame();
    InputTest::PushKey(SDL_SCANCODE_W, true);
    Frame();
    // Still the pad's: the held key moves nothing yet.
    EXPECT_EQ(Saves::GetControlBindings().m_anUsePad[0], 1);
    EXPECT_FLOAT_EQ(m_pManager->GetPressure(0, kForwardGoal), 0.0f);
    InputTest::PushKey(SDL_SCANCODE_W, false);
    Frame();
    EXPECT_EQ(Saves::GetControlBindings().m_anUsePad[0], 0);
    EXPECT_EQ(Saves::GetControlBindings().m_anUsePad[1], 1);
    // New links take no press for their first tenth of a second.
    for (int i = 0; i < 8; ++i)
        Frame();
    InputTest::PushKey(SDL_SCANCODE_W, true);
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(m_pManager->GetPressure(0, kForwardGoal), 1.0f);
    EXPECT_TRUE(m_pManager->IsDown(0, kForwardGoal));
    // Player 1 keeps a pad: the keyboard does not move it.
    EXPECT_FALSE(m_pManager->IsDown(1, kForwardGoal));
    InputTest::PushKey(SDL_SCANCODE_W, false);
    Frame();
    EXPECT_FALSE(m_pManager->IsDown(0, kForwardGoal));
}

TEST_F(InputDeviceSwitchTest, WhatSwitchesAndWhatDoesNot)
{
    struct SCase
    {
        const char* m_szWhat;
        SDL_Scancode m_eKey; // tapped, or none
        bool m_bMouseMove;
        bool m_bAllowed;
        bool m_bSwitches;
    } aCases[] = {
        {"a letter key", SDL_SCANCODE_K, false, true, true},
        {"Escape (the menus' key)", SDL_SCANCODE_ESCAPE, false, true, false},
        {"Enter (the menus' key)", SDL_SCANCODE_RETURN, false, true, false},
        {"the mouse moved", SDL_SCANCODE_UNKNOWN, true, true, true},
        {"a key in a shared two-player level", SDL_SCANCODE_K, false, false, false},
        {"nothing", SDL_SCANCODE_UNKNOWN, false, true, false},
    };
    for (const SCase& C : aCases)
    {
        Saves::GetControlBindings().m_anUsePad[0] = 1;
        Saves::ApplyControlBindings();
        Frame();
        if (C.m_eKey != SDL_SCANCODE_UNKNOWN)
        {
            InputTest::PushKey(C.m_eKey, true);
            Frame(C.m_bAllowed);
            InputTest::PushKey(C.m_eKey, false);
        }
        if (C.m_bMouseMove)
            InputTest::PushMouseMotion(300, 200, 12, -4);
        Frame(C.m_bAllowed);
        EXPECT_EQ(Saves::GetControlBindings().m_anUsePad[0], C.m_bSwitches ? 0 : 1) << C.m_szWhat;
        Frame(C.m_bAllowed);
    }
}
