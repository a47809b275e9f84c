// The names the game shows for bound keys and mouse inputs: the keyboard
// layout's key names (through SDL) and the bank's mouse texts, never a bare
// code.

#include <gtest/gtest.h>

#include <string>

#include "app/game_control_bindings.h"
#include "input/key_index.h"
#include "ui/hud_widgets.h"
#include "ui/ui_recorder.h"

#include <SDL_scancode.h>

namespace
{
class ControlKeyNameTest : public UiTest::RecorderTest
{
protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        for (int32_t i = 0; i < 24; ++i)
            SetCharacterTextId(i, 0x20001u + uint32_t(i));
    }
};
} // namespace

TEST_F(ControlKeyNameTest, KeysAndMouseInputsShowTheirNames)
{
    struct SCase
    {
        int32_t m_nCode, m_nKind;
        const char* m_pszName;
    } aCases[] = {
        {KeyIndexFromScancode(SDL_SCANCODE_W), 0, "W"},
        {KeyIndexFromScancode(SDL_SCANCODE_SPACE), 0, "Space"},
        {KeyIndexFromScancode(SDL_SCANCODE_LSHIFT), 0, "Left Shift"},
        {KeyIndexFromScancode(SDL_SCANCODE_UP), 0, "Up"},
        {KeyIndexFromScancode(SDL_SCANCODE_F5), 0, "F5"},
        {10, 1, "Left button"},
        {11, 1, "Right button"},
        {9, 1, "Wheel down"},
    };
    for (const SCase& C : aCases)
    {
        ASSERT_GE(C.m_nCode, 0) << C.m_pszName;
        EXPECT_EQ(GetControlKeyName(C.m_nCode, C.m_nKind), AsciiToGameText(C.m_pszName))
            << "code " << C.m_nCode << " kind " << C.m_nKind;
    }
    // Pad codes and codes out of range have no keyboard name.
    EXPECT_TRUE(GetControlKeyName(3, 2).empty());
    EXPECT_TRUE(GetControlKeyName(40, 1).empty());
}
