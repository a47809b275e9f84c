// The main game's sound start-up and per-frame sound step, kept together so
// that the main game calls two functions.
#pragma once

#include "media/sound_manager.h"

class CMusicManager;
class CVantorDefaultSoundController;

// The sound bank that holds the game's sounds (bank 0, type 0) until the
// resource banks load the common file.
constexpr const char* k_pszGameSoundBankFile = "Layer1/Sounds_PC.rck";

// Creates the sound manager (150 voices, 4 streams), the default controller,
// opens the audio device, registers the 15 music tracks and creates the
// music manager. With p_bSoundOn the game's sound bank is read. Without an
// audio device the game goes on silent (one log line).
void InitGameSound(const SSoundOptions& p_rOptions, bool p_bSoundOn);
// The frame's sound step: listeners from the views, the sound bank's
// requests, then the sound manager's update when any sound option is on.
void UpdateGameSound(int p_nFrameMode, float p_fDt);
// Frame-mode change: 0 gameplay, 1 menus, video and loading.
void SetGameSoundState(int p_nFrameMode);
void ShutdownGameSound();
