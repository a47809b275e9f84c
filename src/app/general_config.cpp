/*
 * Loads, saves and converts the general.cfg image and keeps the configuration in use in
 * g_GeneralConfig. Reading goes from the file through DecodeGeneralConfigFile, which checks size
 * and magic, and then field by field into a record. Writing takes the reverse path through
 * EncodeGeneralConfigFile and WriteWholeFile. Decoder and encoder both advance by a running
 * position, so the order of their calls is the file layout and must match. A tool path has to be
 * set before ReadGeneralConfig, which may run the tool.
 */
#include "app/general_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/log.h"
#include "platform/os/process.h"
#include "platform/user_folders.h"
#include "platform/whole_file.h"
#include "platform/zun_file.h"

SGeneralConfig g_GeneralConfig;

namespace
{
std::string g_sConfigToolPath;

// Steps through a record by a running position. It knows no length, so the caller must supply all
// 344 bytes.
class CRecordReader
{
public:
    explicit CRecordReader(const uint8_t* p_pData) : m_pData(p_pData) {}
    int32_t Int()
    {
        // Shifts make the result independent of the host's byte order: 00 05 00 00 gives 0x500,
        // which is 1280.
        const uint32_t nValue = static_cast<uint32_t>(m_pData[m_nPos]) | static_cast<uint32_t>(m_pData[m_nPos + 1]) << 8 |
                                static_cast<uint32_t>(m_pData[m_nPos + 2]) << 16 |
                                static_cast<uint32_t>(m_pData[m_nPos + 3]) << 24;
        m_nPos += 4;
        return static_cast<int32_t>(nValue);
    }
    // N comes from the array's type, so resizing an unused block in SGeneralConfig moves the
    // offset of each field after it.
    template <size_t N> void Bytes(uint8_t (&p_aOut)[N])
    {
        std::memcpy(p_aOut, m_pData + m_nPos, N);
        m_nPos += N;
    }
    size_t Position() const { return m_nPos; }

private:
    const uint8_t* m_pData;
    size_t m_nPos = 0;
};

// Counterpart of CRecordReader; the destination must have room for everything written.
class CRecordWriter
{
public:
    explicit CRecordWriter(uint8_t* p_pData) : m_pData(p_pData) {}
    void Int(int32_t p_nValue)
    {
        // Shifting an unsigned copy keeps negative values well defined: -1 goes out as four 0xFF
        // bytes.
        const uint32_t nValue = static_cast<uint32_t>(p_nValue);
        for (int i = 0; i < 4; ++i)
            m_pData[m_nPos++] = static_cast<uint8_t>(nValue >> (8 * i));
    }
    template <size_t N> void Bytes(const uint8_t (&p_aIn)[N])
    {
        std::memcpy(m_pData + m_nPos, p_aIn, N);
        m_nPos += N;
    }

private:
    uint8_t* m_pData;
    size_t m_nPos = 0;
};

// A path that was set wins; an empty one selects the default beside the executable.
std::string ConfigToolPath()
{
    if (!g_sConfigToolPath.empty())
        return g_sConfigToolPath;
    return Os::GetExecutableFolder() + "/qelbrin-config";
}
} // namespace

// The call order alone fixes the offsets: the 60 unused bytes put the first integer at 0x3C, and
// four integers later the position is 0x4C. A field moved here must move in EncodeGeneralConfig
// too.
void DecodeGeneralConfig(const uint8_t* p_pRecord, SGeneralConfig& p_rConfig)
{
    CRecordReader sReader(p_pRecord);
    sReader.Bytes(p_rConfig.m_aUnused00);
    p_rConfig.m_nDetailLevelInUse = sReader.Int();
    p_rConfig.m_nScreenWidth = sReader.Int();
    p_rConfig.m_nScreenHeight = sReader.Int();
    p_rConfig.m_nColourDepth = sReader.Int();
    sReader.Bytes(p_rConfig.m_aUnused4C);
    p_rConfig.m_nVSync = sReader.Int();
    p_rConfig.m_nNoDeviceScan = sReader.Int();
    p_rConfig.m_nDetailLevel = sReader.Int();
    p_rConfig.m_nWindowed = sReader.Int();
    sReader.Bytes(p_rConfig.m_aUnused60);
    p_rConfig.m_nSoundFlagA = sReader.Int();
    p_rConfig.m_nSoundFlagB = sReader.Int();
    p_rConfig.m_nSoundSetting78 = sReader.Int();
    p_rConfig.m_nSoundSetting7C = sReader.Int();
    sReader.Bytes(p_rConfig.m_aUnused80);
    p_rConfig.m_nSoundSettingA0 = sReader.Int();
    sReader.Bytes(p_rConfig.m_aUnusedA4);
    p_rConfig.m_nOptionsDefaultA = sReader.Int();
    p_rConfig.m_nOptionsDefaultB = sReader.Int();
    sReader.Bytes(p_rConfig.m_aUnused150);
}

// The blocks and integers add up to 344 bytes, all of which are written to p_pRecord.
void EncodeGeneralConfig(const SGeneralConfig& p_rConfig, uint8_t* p_pRecord)
{
    CRecordWriter sWriter(p_pRecord);
    sWriter.Bytes(p_rConfig.m_aUnused00);
    sWriter.Int(p_rConfig.m_nDetailLevelInUse);
    sWriter.Int(p_rConfig.m_nScreenWidth);
    sWriter.Int(p_rConfig.m_nScreenHeight);
    sWriter.Int(p_rConfig.m_nColourDepth);
    sWriter.Bytes(p_rConfig.m_aUnused4C);
    sWriter.Int(p_rConfig.m_nVSync);
    sWriter.Int(p_rConfig.m_nNoDeviceScan);
    sWriter.Int(p_rConfig.m_nDetailLevel);
    sWriter.Int(p_rConfig.m_nWindowed);
    sWriter.Bytes(p_rConfig.m_aUnused60);
    sWriter.Int(p_rConfig.m_nSoundFlagA);
    sWriter.Int(p_rConfig.m_nSoundFlagB);
    sWriter.Int(p_rConfig.m_nSoundSetting78);
    sWriter.Int(p_rConfig.m_nSoundSetting7C);
    sWriter.Bytes(p_rConfig.m_aUnused80);
    sWriter.Int(p_rConfig.m_nSoundSettingA0);
    sWriter.Bytes(p_rConfig.m_aUnusedA4);
    sWriter.Int(p_rConfig.m_nOptionsDefaultA);
    sWriter.Int(p_rConfig.m_nOptionsDefaultB);
    sWriter.Bytes(p_rConfig.m_aUnused150);
}

void EncodeGeneralConfigFile(const SGeneralConfig& p_rConfig, uint8_t* p_pFile)
{
    // Low byte first, so the magic is stored as 09 10 13 20.
    for (int i = 0; i < 4; ++i)
        p_pFile[i] = static_cast<uint8_t>(kGeneralConfigMagic >> (8 * i));
    EncodeGeneralConfig(p_rConfig, p_pFile + 4);
}

bool DecodeGeneralConfigFile(const uint8_t* p_pFile, size_t p_nSize, SGeneralConfig& p_rConfig)
{
    // The size is checked before the magic is touched. Bytes past 348 are ignored, and a refusal
    // leaves p_rConfig unchanged.
    if (p_nSize < kGeneralConfigFileSize)
        return false;
    const uint32_t nMagic = static_cast<uint32_t>(p_pFile[0]) | static_cast<uint32_t>(p_pFile[1]) << 8 |
                            static_cast<uint32_t>(p_pFile[2]) << 16 | static_cast<uint32_t>(p_pFile[3]) << 24;
    if (nMagic != kGeneralConfigMagic)
        return false;
    DecodeGeneralConfig(p_pFile + 4, p_rConfig);
    return true;
}

void SetDefaultGeneralConfig(SGeneralConfig& p_rConfig)
{
    // Starting from a fresh record also zeroes the unused blocks and the fields not set below, so
    // nothing of the old contents survives.
    p_rConfig = SGeneralConfig();
    p_rConfig.m_nScreenWidth = 1280;
    p_rConfig.m_nScreenHeight = 720;
    p_rConfig.m_nColourDepth = 32;
    p_rConfig.m_nVSync = 0;
    p_rConfig.m_nDetailLevel = 1;
    p_rConfig.m_nDetailLevelInUse = 1;
    p_rConfig.m_nWindowed = 1;
    p_rConfig.m_nSoundFlagA = 1;
    p_rConfig.m_nSoundFlagB = 1;
    p_rConfig.m_nOptionsDefaultA = 1;
    p_rConfig.m_nOptionsDefaultB = 0;
}

int GetOptionsDefault(const SGeneralConfig& p_rConfig)
{
    // B outranks A: B = 1 gives 0 whatever A holds. The defaults A = 1, B = 0 give 1, and A = 0, B
    // = 0 gives 2.
    if (p_rConfig.m_nOptionsDefaultB == 1)
        return 0;
    return p_rConfig.m_nOptionsDefaultA == 0 ? 2 : 1;
}

bool IsSoundEnabled(const SGeneralConfig& p_rConfig)
{
    return p_rConfig.m_nSoundFlagA != 0 || p_rConfig.m_nSoundFlagB != 0;
}

bool WriteGeneralConfigFile(const char* p_szPath, const SGeneralConfig& p_rConfig)
{
    uint8_t aFile[kGeneralConfigFileSize];
    EncodeGeneralConfigFile(p_rConfig, aFile);
    return WriteWholeFile(p_szPath, aFile, sizeof(aFile));
}

// Quiet relative of ReadGeneralConfig: it runs no tool, shows no box itself and fills the caller's
// record instead of the global one.
bool ReadGeneralConfigFile(const char* p_szPath, SGeneralConfig& p_rConfig, bool& p_rMissing)
{
    p_rMissing = false;
    struct stat St{};
    // ENOENT alone counts as missing; after another stat failure the open below decides.
    if (::stat(p_szPath, &St) != 0 && errno == ENOENT)
    {
        p_rMissing = true;
        return false;
    }
    CZunFile sFile;
    // Must come before Open, so that the path is taken literally.
    sFile.SetIgnoreRoot(true);
    if (!sFile.Open(p_szPath, e_ZunFileRead | e_ZunFileBinary, false))
        return false;
    uint8_t aFile[kGeneralConfigFileSize];
    // A short read needs no test here: the decoder refuses on nRead before it looks at the
    // unfilled bytes.
    const size_t nRead = sFile.ReadBytes(aFile, sizeof(aFile));
    sFile.Close();
    return DecodeGeneralConfigFile(aFile, nRead, p_rConfig);
}

bool GetGeneralConfigPath(char* p_szOut, size_t p_nOutSize)
{
    std::string sPath;
    // The >= keeps room for the terminator: a path of 10 characters needs a buffer of 11.
    if (!BuildUserFilePath(e_UserFolderSettings, kGeneralConfigFileName, sPath) || sPath.size() >= p_nOutSize)
        return false;
    std::memcpy(p_szOut, sPath.c_str(), sPath.size() + 1);
    return true;
}

void SetConfigToolPath(const char* p_szPath)
{
    g_sConfigToolPath = p_szPath != nullptr ? p_szPath : "";
}

namespace
{
int g_nConfigWrites = 0;
}

bool ReadGeneralConfig(const char* p_szFileName)
{
    CZunFile sFile;
    bool bToolRun = false;
    // The loop makes at most one tool run; if the file is still missing after that, the program
    // ends.
    while (!sFile.Open(p_szFileName, e_ZunFileRead | e_ZunFileBinary, false))
    {
        // Only a missing file is made by the tool: one that is there but
        // cannot be read (no access, a FIFO, a folder) is the user's and is
        // left as it is.
        const int nOpenError = errno;
        // The open's errno was saved first because this stat can overwrite it.
        struct stat St{};
        if (::stat(p_szFileName, &St) == 0 || errno != ENOENT)
        {
            // Something other than a regular file is reported as EINVAL, whatever the open left in
            // errno. A saved value of 0 becomes EIO, so the message still names an error.
            const int nError = ::stat(p_szFileName, &St) == 0 && !S_ISREG(St.st_mode) ? EINVAL : nOpenError;
            ErrorBoxAndLog("Can't read %s: %s", p_szFileName, std::strerror(nError != 0 ? nError : EIO));
            return false;
        }
        if (bToolRun)
        {
            char szText[kZunBoxBufferSize];
            std::snprintf(szText, sizeof(szText), "file does not exist (%s)!!!", p_szFileName);
            ShowMessageBox("Cfg not found !!!", szText);
            std::exit(1);
        }
        // The tool's result is just logged; the next open decides whether it made the file.
        bToolRun = true;
        const int nResult = Os::RunProgramAndWait(ConfigToolPath(), {"-createCFG", "--file", p_szFileName});
        LogPrint("Configuration tool \"%s -createCFG\" ended with %d", ConfigToolPath().c_str(), nResult);
    }

    uint8_t aFile[kGeneralConfigFileSize];
    const size_t nRead = sFile.ReadBytes(aFile, sizeof(aFile));
    sFile.Close();
    // Decoding into a local record leaves g_GeneralConfig as it was when the file is refused.
    SGeneralConfig sConfig;
    // A cut record is as unusable as a wrong version.
    if (!DecodeGeneralConfigFile(aFile, nRead, sConfig))
    {
        ErrorBoxAndLog("Configuration file is Obsolete...");
        return false;
    }
    g_GeneralConfig = sConfig;
    return true;
}

bool WriteGeneralConfig(const char* p_szFileName)
{
    // Counted before the write, so failed attempts are included.
    ++g_nConfigWrites;
    // The old file stays whole unless the new one reached the disk.
    if (!WriteGeneralConfigFile(p_szFileName, g_GeneralConfig))
    {
        ErrorBoxAndLog("Can't save %s.", p_szFileName);
        return false;
    }
    return true;
}

int GetGeneralConfigWriteCount()
{
    return g_nConfigWrites;
}
