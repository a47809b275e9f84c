// The names the game shows for bound keys and mouse inputs: the keyboard
// layout's key names (through SDL) and the bank's mouse texts, never a bare
// code.

#include <gtest/gtest.h>

#include <string>

#include "app/game_control_bindings.h"
#include "input/key_index.h"
#include "network/saves/control_bindings.h"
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

// A keyboard action's prompt draws its key on a cap: the cap picture sized to
// the text, and the key's name (its place on the cap needs the device's
// alignment, which the recorder does not have).
TEST_F(ControlKeyNameTest, AKeyboardBindingIsDrawnOnItsCap)
{
    Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    const Saves::SControlBindings Kept = rBindings;
    Saves::WriteKeyboardDefaults(rBindings, 0);
    rBindings.m_anUsePad[0] = 0;
    CGameControlBindings Bindings;
    SetControlBindings(&Bindings);
    SetScreen(1280.0f, 720.0f, 1, 1);
    const int32_t nGoal = GetKeyboardActionGoal(0);
    DrawInputBinding(200.0f, 300.0f, nGoal, 0, 24.0f, 1);
    SetControlBindings(nullptr);
    rBindings = Kept;

    int nCaps = 0, nGlyphs = 0;
    float afCap[4] = {};
    for (const SOverlayQuad& Q : m_aQuads)
        if (Q.m_nTexture >= 0x1026Fu && Q.m_nTexture <= 0x10271u)
            ++nCaps, Bounds(Q, afCap);
    ASSERT_EQ(nCaps, 1);
    // One and a half text heights tall on the 720-unit screen.
    EXPECT_NEAR((afCap[3] - afCap[1]) * 720.0f, 36.0f, 3.0f);
    for (const SOverlayQuad& Q : m_aQuads)
        nGlyphs += Q.m_nTechnique == e_2DTechnique_FontAlpha ? 1 : 0;
    EXPECT_GT(nGlyphs, 0) << "the key's name";
}
