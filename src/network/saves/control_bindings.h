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
// Rebuilds every binding of the pad manager from the global record.
void ApplyControlBindings();
void ApplyControlBindings(CPaddleManager& p_rManager, SControlBindings& p_rBindings);
// Creates the pad manager with 4 mice and a keyboard, then loads or creates the controls.
CPaddleManager* CreatePadManagerAndBindings();
} // namespace Saves
