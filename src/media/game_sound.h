// The main game's sound start-up and per-frame sound step, kept together so
// that the main game calls two functions.
#pragma once

#include "media/sound_manager.h"

class CMusicManager;
class CVantorDefaultSoundController;

// The file that holds the game's sounds (bank 0, type 0).
constexpr const char* k_pszGameSoundBankFile = "Layer1/Sounds_PC.rck";

// Creates the sound manager (150 voices, 4 streams), the default controller,
// opens the audio device, registers the 15 music tracks, creates the music
// manager and registers the sound reader with the resource banks. Without an
// audio device the game goes on silent (one log line).
void InitGameSound(const SSoundOptions& p_rOptions, bool p_bSoundOn);
// Reads the game's sound bank into bank 0 through the resource banks (after
// the global bank, whose load resets the bank's sound slot); nothing unless
// sound was switched on and the device is open.
bool LoadGameSounds();
// The frame's sound step: listeners from the views, the sound bank's
// requests, then the sound manager's update when any sound option is on.
void UpdateGameSound(int p_nFrameMode, float p_fDt);
// Frame-mode change: the gameplay state in frame mode 1, the menu state in
// modes 0 and 3; mode 2 (a video alone) keeps the state.
void SetGameSoundState(int p_nFrameMode);
void ShutdownGameSound();
