/*
 * Pins the table that links SDL scancodes, byte key codes and key indices. Literal pairs fix the
 * outer values, then a loop over the indices shows that the conversions undo each other.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "input/key_index.h"

// Unmapped scancodes must answer e_KeyIndexNone, as F24 does, and not a neighbouring index.
TEST(KeyIndex, ScancodesLandOnTheirKeyIndices)
{
    const struct
    {
        SDL_Scancode m_eScancode;
        int m_nIndex;
    } aCases[] = {
        {SDL_SCANCODE_ESCAPE, 0},   {SDL_SCANCODE_W, 16},        {SDL_SCANCODE_E, 17},
        {SDL_SCANCODE_RETURN, 27},  {SDL_SCANCODE_S, 30},        {SDL_SCANCODE_D, 31},
        {SDL_SCANCODE_F, 32},       {SDL_SCANCODE_LSHIFT, 41},   {SDL_SCANCODE_Z, 43},
        {SDL_SCANCODE_V, 46},       {SDL_SCANCODE_RSHIFT, 53},   {SDL_SCANCODE_SPACE, 56},
        {SDL_SCANCODE_F1, 58},      {SDL_SCANCODE_KP_3, 80},     {SDL_SCANCODE_KP_PERIOD, 82},
        {SDL_SCANCODE_NONUSBACKSLASH, 83}, {SDL_SCANCODE_F11, 84}, {SDL_SCANCODE_KP_ENTER, 105},
        {SDL_SCANCODE_UP, 120},     {SDL_SCANCODE_LEFT, 122},    {SDL_SCANCODE_RIGHT, 123},
        {SDL_SCANCODE_DOWN, 125},   {SDL_SCANCODE_DELETE, 128},  {SDL_SCANCODE_MEDIASELECT, 143},
        {SDL_SCANCODE_F24, e_KeyIndexNone}, {SDL_SCANCODE_UNKNOWN, e_KeyIndexNone},
    };
    for (const auto& sCase : aCases)
        EXPECT_EQ(KeyIndexFromScancode(sCase.m_eScancode), sCase.m_nIndex) << SDL_GetScancodeName(sCase.m_eScancode);
}

TEST(KeyIndex, CodesAndIndicesAreOneTable)
{
    EXPECT_EQ(KeyIndexFromKeyCode(0x01), 0);
    EXPECT_EQ(KeyIndexFromKeyCode(0x53), 82);
    EXPECT_EQ(KeyIndexFromKeyCode(0x56), 83);
    EXPECT_EQ(KeyIndexFromKeyCode(0xED), 143);
    // The codes have holes where the indices have none: 0x53 is index 82 and 0x56 is 83, so 0x54
    // and 0x55 belong to no key. The values -1 and 256 fall outside a byte.
    for (int nCode : {0x00, 0x54, 0x55, 0xEE, 0xFF, -1, 256})
        EXPECT_EQ(KeyIndexFromKeyCode(nCode), e_KeyIndexNone) << nCode;
    for (int nIndex = 0; nIndex < e_KeyIndexNone; ++nIndex)
    {
        EXPECT_EQ(KeyIndexFromKeyCode(KeyCodeFromKeyIndex(nIndex)), nIndex);
        const int nScancode = ScancodeFromKeyIndex(nIndex);
        // Some indices may have no SDL scancode; the way back is checked just for those that do.
        if (nScancode != SDL_SCANCODE_UNKNOWN)
        {
            EXPECT_EQ(KeyIndexFromScancode(nScancode), nIndex);
        }
    }
    EXPECT_EQ(ScancodeFromKeyIndex(145), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(ScancodeFromKeyIndex(-1), SDL_SCANCODE_UNKNOWN);
}
