#pragma once

class CPaddleManager;

// Layout ids of the default bindings.
constexpr int e_Layout_KeyboardMouse = 6;
constexpr int e_Layout_PadA = 0;
constexpr int e_Layout_PadB = 1;
constexpr int e_Layout_PadPlayers = 7;

// Creates the pad manager (kept in g_pPaddleManager) with four mice and one
// keyboard, fills the default layouts and binds player 0 to the keyboard and
// mouse and player 1 to the first pad, until saved bindings replace them.
CPaddleManager* CreatePaddleManager();
// Deletes the pad manager and its devices.
void DestroyPaddleManager();
// The default links of one layout (keyboard and mouse, or pad).
void FillKeyboardMouseLayout(CPaddleManager& p_rManager, int p_nLayoutId);
void FillPadLayout(CPaddleManager& p_rManager, int p_nLayoutId);
// Push thresholds of a player's default goals.
void SetDefaultPushThresholds(CPaddleManager& p_rManager, int p_nPlayer);
