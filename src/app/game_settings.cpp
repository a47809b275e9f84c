/*
 * Registers the newest settings object globally and installs its sound flag as a callback, which
 * answers off while no object exists.
 */
#include "app/game_settings.h"

#include <cstring>

#include "media/play_sound.h"

CGameSettings* g_pGameSettings = nullptr;

namespace
{
bool SoundEnabledInSettings()
{
    return g_pGameSettings != nullptr && g_pGameSettings->m_nSoundEnabled != 0;
}
} // namespace

CGameSettings::CGameSettings()
{
    g_pGameSettings = this;
    SetGameSoundSwitch(&SoundEnabledInSettings);
}

const char* CGameSettings::GetDataRootPath(char* p_szOut) const
{
    std::strcpy(p_szOut, m_szDataRootPath);
    return p_szOut;
}
