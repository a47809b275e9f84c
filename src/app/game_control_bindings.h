#pragma once

// The game's controls record as the prompts see it: the bound code of each
// goal, the names of keys and mouse inputs (the game text where the bank has
// one, else the keyboard layout's own key name from SDL) and the key cap of
// a keyboard action.

#include <cstdint>
#include <string>

#include "ui/hud_widgets.h"

// The name shown for a keyboard code (kind 0: a key index) or a mouse input
// (kind 1); empty for other kinds.
std::basic_string<TextCode> GetControlKeyName(int32_t p_nCode, int32_t p_nKind);

class CGameControlBindings final : public IControlBindings
{
public:
    int32_t GetInputConfiguration(int32_t p_nPlayer) const override;
    bool GetBinding(int32_t p_nPlayer, int32_t p_nGoal, int32_t& p_rCode, int32_t& p_rKind) const override;
    std::basic_string<TextCode> GetKeyName(int32_t p_nCode, int32_t p_nKind) const override
    {
        return GetControlKeyName(p_nCode, p_nKind);
    }
    void DrawKeyboardBinding(int32_t p_nRow, float p_fX, float p_fY, int32_t p_nMode, uint32_t p_nColor,
                             float p_fSize) override;
};
