// The game settings' sound switch as the sound tests set it.
#pragma once

#include <cstdint>

#include "media/play_sound.h"

struct STestSoundSettings
{
    int32_t m_nSoundEnabled = 1;
};

inline STestSoundSettings*& TestSoundSettings()
{
    static STestSoundSettings* s_pSettings = nullptr;
    return s_pSettings;
}

inline bool TestSoundOn()
{
    return TestSoundSettings() != nullptr && TestSoundSettings()->m_nSoundEnabled != 0;
}

// Makes p_pSettings the game's sound switch (null: no settings, sound off).
inline void UseTestSoundSettings(STestSoundSettings* p_pSettings)
{
    TestSoundSettings() = p_pSettings;
    SetGameSoundSwitch(&TestSoundOn);
}
