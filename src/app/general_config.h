#pragma once

#include <cstddef>
#include <cstdint>

// "general.cfg": the 4-byte magic and a 344-byte record, little-endian.
constexpr uint32_t kGeneralConfigMagic = 0x20131009;
constexpr size_t kGeneralConfigRecordSize = 344;
constexpr size_t kGeneralConfigFileSize = 348;
constexpr const char* kGeneralConfigFileName = "general.cfg";

// The record; bytes the game does not use are kept and written back.
struct SGeneralConfig
{
    uint8_t m_aUnused00[60] = {};
    int32_t m_nDetailLevelInUse = 0; // 0x3C, takes the configured level at start-up
    int32_t m_nScreenWidth = 0;      // 0x40
    int32_t m_nScreenHeight = 0;     // 0x44
    int32_t m_nColourDepth = 0;      // 0x48
    uint8_t m_aUnused4C[4] = {};
    int32_t m_nVSync = 0;             // 0x50, full screen only
    int32_t m_nNoDeviceScan = 0;      // 0x54, the input chooser does not scan
    int32_t m_nDetailLevel = 0;       // 0x58, configured 0..2
    int32_t m_nWindowed = 0;          // 0x5C
    uint8_t m_aUnused60[16] = {};
    int32_t m_nSoundFlagA = 0;        // 0x70
    int32_t m_nSoundFlagB = 0;        // 0x74
    int32_t m_nSoundSetting78 = 0;    // 0x78, also the video's audio device
    int32_t m_nSoundSetting7C = 0;    // 0x7C
    uint8_t m_aUnused80[32] = {};
    int32_t m_nSoundSettingA0 = 0;    // 0xA0
    uint8_t m_aUnusedA4[164] = {};
    int32_t m_nOptionsDefaultA = 0;   // 0x148
    int32_t m_nOptionsDefaultB = 0;   // 0x14C
    uint8_t m_aUnused150[8] = {};
};

extern SGeneralConfig g_GeneralConfig;

// Field-by-field codec of the 344-byte record (the bytes after the magic).
void DecodeGeneralConfig(const uint8_t* p_pRecord, SGeneralConfig& p_rConfig);
void EncodeGeneralConfig(const SGeneralConfig& p_rConfig, uint8_t* p_pRecord);
// The whole 348-byte file image.
void EncodeGeneralConfigFile(const SGeneralConfig& p_rConfig, uint8_t* p_pFile);
// A file image is usable when it holds the magic and a whole record.
bool DecodeGeneralConfigFile(const uint8_t* p_pFile, size_t p_nSize, SGeneralConfig& p_rConfig);

// 1280 x 720, 32-bit, windowed, vsync off, detail 1, sound on.
void SetDefaultGeneralConfig(SGeneralConfig& p_rConfig);
// The settings' option value: 0 when B is 1, else 2 when A is 0, else 1.
int GetOptionsDefault(const SGeneralConfig& p_rConfig);
bool IsSoundEnabled(const SGeneralConfig& p_rConfig);

// Writes a file image to a path (our own writer, also used by the tool).
bool WriteGeneralConfigFile(const char* p_szPath, const SGeneralConfig& p_rConfig);
// Reads the file at the literal path; false with p_rMissing set when it does
// not exist, false alone when it is not a whole, current configuration file
// (or not a regular file).
bool ReadGeneralConfigFile(const char* p_szPath, SGeneralConfig& p_rConfig, bool& p_rMissing);

// Path of the settings folder's "general.cfg".
bool GetGeneralConfigPath(char* p_szOut, size_t p_nOutSize);

// Reads "general.cfg" into g_GeneralConfig. When the file is missing the
// configuration tool is run once with "-createCFG"; still missing: a box and
// exit code 1. False (with "Configuration file is Obsolete...") on a wrong
// magic or a short record, and false (with "Can't read <path>: <reason>") on
// a file that is there but cannot be read; such a file is left alone.
bool ReadGeneralConfig(const char* p_szFileName);
// Writes g_GeneralConfig back; false (reported) when it cannot be written.
bool WriteGeneralConfig(const char* p_szFileName);
// How many times WriteGeneralConfig ran in this process (the run report).
int GetGeneralConfigWriteCount();

// Where the configuration tool is (default: "qelbrin-config" beside the game).
void SetConfigToolPath(const char* p_szPath);
