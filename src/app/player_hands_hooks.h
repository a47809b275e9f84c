#pragma once

// What the game answers for the player's hands: the prompts and floating
// texts drawn with the HUD's boxes, text and button glyphs. Installed with
// the placed objects' answers when the level objects open.
void InstallPlayerHandsHooks();
// A run option for headless runs (QELBRIN_PLAYER_INTERACT_AT="S1,S2,..."):
// the first player's interact goal is pressed for one frame once the game
// clock reaches each of those seconds.
void SetPlayerInteractTimes(const char* p_szTimes);
