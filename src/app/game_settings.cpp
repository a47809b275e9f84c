#include "app/game_settings.h"

#include <cstring>

CGameSettings* g_pGameSettings = nullptr;

CGameSettings::CGameSettings()
{
    g_pGameSettings = this;
}

const char* CGameSettings::GetDataRootPath(char* p_szOut) const
{
    std::strcpy(p_szOut, m_szDataRootPath);
    return p_szOut;
}
