#pragma once

#include <cstdint>

// The global settings object, as far as the main game reads it. The online
// layer owns the full object and fills it from the saved options; until then
// it holds these defaults.
class CGameSettings
{
public:
    CGameSettings();

    int32_t m_nVersion = 1;
    char m_szDataRootPath[4] = {};    // empty: data paths resolve under the data root
    char m_szReplayPath[1024] = {};
    int32_t m_nRunWhileInactive = 0;
    int32_t m_nSoundEnabled = 1;
    int32_t m_nReplayMode = 0;         // 2: fixed-rate time step
    int32_t m_nFixedFrameRate = 25;
    int32_t m_nDirectLevelStart = 0;
    int32_t m_nStartLevelKind = 0;
    int32_t m_nStartLevel = 0;
    int32_t m_nStartRank = 0;
    int32_t m_nStartDifficulty = 0;
    uint8_t m_nLevelDebug = 0;
    int32_t m_nSkipTextures = 0;       // the level textures are not loaded
    int32_t m_nMouseSensitivity = 500;
    int32_t m_nInvertVerticalAxis = 0;
    uint8_t m_nLargeMemory = 0;
    int32_t m_nOptionValue = 0;        // from general.cfg's options defaults

    // Writes the data root path (empty in this system) into the buffer.
    const char* GetDataRootPath(char* p_szOut) const;
};

extern CGameSettings* g_pGameSettings;
