#pragma once

// Keyboard key indices: the 145 keys numbered by their PC set-1 key codes in
// ascending order (index 0 is Escape, code 0x01); 144 stands for no key.
constexpr int e_KeyIndexCount = 145;
constexpr int e_KeyIndexNone = 144;

int KeyIndexFromKeyCode(int p_nKeyCode);
int KeyCodeFromKeyIndex(int p_nKeyIndex); // 0 for index 144 or out of range
int KeyIndexFromScancode(int p_nSdlScancode);
int ScancodeFromKeyIndex(int p_nKeyIndex); // SDL_SCANCODE_UNKNOWN when none
