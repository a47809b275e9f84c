#pragma once

#include "network/saves/save_records.h"

class CPaddleManager;

// How the control bindings record becomes the pad manager's layouts: two
// players, each on keyboard and mouse or on a game pad.
namespace Saves
{
constexpr int kFirstPlayerLayout = 7;
constexpr int kKeyboardGoalCount = 17;
constexpr int kPadDefaultCount = 41;
constexpr int kPadFixedCount = 20;

// The global controls record and the copy the controls menu edits.
SControlBindings& GetControlBindings();
SControlBindings& GetEditedControlBindings();

void WritePadDefaults(SControlBindings& p_rBindings, int p_nPlayer);
void WriteKeyboardDefaults(SControlBindings& p_rBindings, int p_nPlayer);
// Reads "/Controls.dat" into the global record; when that fails, the defaults
// (player 0 keyboard and mouse, player 1 pad) are written back. Then applies them.
void LoadOrCreateControls();
// Writes the global record to "/Controls.dat" (nothing without a save manager).
void SaveControlBindings();
// Rebuilds every binding of the pad manager from the global record.
void ApplyControlBindings();
void ApplyControlBindings(CPaddleManager& p_rManager, SControlBindings& p_rBindings);
// Creates the pad manager with 4 mice and a keyboard, then loads or creates the controls.
CPaddleManager* CreatePadManagerAndBindings();

// Hands player 0 to the device it is being played with. Player 0 starts on a
// game pad; a key or mouse button released (or the mouse moved) while it is a
// pad player gives it the keyboard and mouse (player 1 taking a pad), and a
// pad button released while it plays on the keyboard gives it that pad. Each
// change is saved and applied. Runs once per frame, after the pad manager's
// update; the pressures of the frame before are kept for the whole run.
class CInputDeviceSwitch
{
public:
    static constexpr int kKeyCount = 145;
    static constexpr int kMouseCount = 18;
    static constexpr int kPadButtonCount = 52;
    static constexpr int kPadCount = 4;

    // p_bAllowed false (a two-player game level played offline, or the
    // device scan turned off) only keeps the pressures.
    void Update(CPaddleManager& p_rManager, SControlBindings& p_rBindings, bool p_bAllowed);

private:
    float m_afKeys[kKeyCount] = {};
    float m_afMouse[kMouseCount] = {};
    float m_aafPads[kPadCount][kPadButtonCount] = {};
};

// The run's switch on the global pad manager and controls record.
void UpdateInputDeviceSwitch(bool p_bAllowed);
} // namespace Saves
