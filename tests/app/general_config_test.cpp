/*
 * Checks the general configuration at two levels: encoding and decoding in memory, then loading
 * and saving through real files. The tests build on a patterned file image whose fields are read
 * back by a small reader of their own, so the decoder is not checked against itself. The file
 * tests work in temporary folders and share the global g_GeneralConfig, which each of them fills
 * before it saves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/general_config.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "support/app_process.h"

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>

namespace
{
// Since 37 is odd, 256 consecutive offsets hold 256 different values, so a field taken from a
// wrong offset shows up. The first four bytes are then overwritten with the magic, without which
// decoding refuses the file.
std::vector<uint8_t> PatternFile()
{
    std::vector<uint8_t> aFile(kGeneralConfigFileSize);
    for (size_t i = 0; i < aFile.size(); ++i)
        aFile[i] = static_cast<uint8_t>(i * 37 + 11);
    aFile[0] = 0x09;
    aFile[1] = 0x10;
    aFile[2] = 0x13;
    aFile[3] = 0x20;
    return aFile;
}

// Little-endian read without a bounds check: four bytes must follow from p_nOffset. At offset 68
// the pattern holds DF 04 29 4E, which gives 0x4E2904DF. The top byte is made unsigned before its
// shift, as a value of 0x80 or more would not fit in an int.
int32_t ReadInt(const std::vector<uint8_t>& p_aFile, size_t p_nOffset)
{
    return static_cast<int32_t>(p_aFile[p_nOffset] | p_aFile[p_nOffset + 1] << 8 | p_aFile[p_nOffset + 2] << 16 |
                                static_cast<uint32_t>(p_aFile[p_nOffset + 3]) << 24);
}

// A file that cannot be opened gives the same empty result as an empty one. The byte is kept in an
// int so that 0xFF stays distinct from EOF.
std::vector<uint8_t> ReadWhole(const std::string& p_sPath)
{
    std::vector<uint8_t> aData;
    FILE* pFile = std::fopen(p_sPath.c_str(), "rb");
    if (pFile == nullptr)
        return aData;
    int nByte;
    while ((nByte = std::fgetc(pFile)) != EOF)
        aData.push_back(static_cast<uint8_t>(nByte));
    std::fclose(pFile);
    return aData;
}
} // namespace

TEST(GeneralConfig, RecordRoundTripKeepsEveryByte)
{
    const std::vector<uint8_t> aFile = PatternFile();
    SGeneralConfig sConfig;
    ASSERT_TRUE(DecodeGeneralConfigFile(aFile.data(), aFile.size(), sConfig));
    EXPECT_EQ(sConfig.m_nDetailLevelInUse, ReadInt(aFile, 64));
    EXPECT_EQ(sConfig.m_nScreenWidth, ReadInt(aFile, 68));
    EXPECT_EQ(sConfig.m_nScreenHeight, ReadInt(aFile, 72));
    EXPECT_EQ(sConfig.m_nColourDepth, ReadInt(aFile, 76));
    EXPECT_EQ(sConfig.m_nVSync, ReadInt(aFile, 84));
    EXPECT_EQ(sConfig.m_nNoDeviceScan, ReadInt(aFile, 88));
    EXPECT_EQ(sConfig.m_nDetailLevel, ReadInt(aFile, 92));
    EXPECT_EQ(sConfig.m_nWindowed, ReadInt(aFile, 96));
    EXPECT_EQ(sConfig.m_nSoundFlagA, ReadInt(aFile, 116));
    EXPECT_EQ(sConfig.m_nSoundFlagB, ReadInt(aFile, 120));
    // For the three numbered settings, the file offset is the hexadecimal number in the name plus
    // 4: 0x78 is 120, read at 124.
    EXPECT_EQ(sConfig.m_nSoundSetting78, ReadInt(aFile, 124));
    EXPECT_EQ(sConfig.m_nSoundSetting7C, ReadInt(aFile, 128));
    EXPECT_EQ(sConfig.m_nSoundSettingA0, ReadInt(aFile, 164));
    EXPECT_EQ(sConfig.m_nOptionsDefaultA, ReadInt(aFile, 332));
    EXPECT_EQ(sConfig.m_nOptionsDefaultB, ReadInt(aFile, 336));

    std::vector<uint8_t> aWritten(kGeneralConfigFileSize);
    EncodeGeneralConfigFile(sConfig, aWritten.data());
    // Compares the whole file, so bytes that belong to none of the fields above must also survive
    // decoding and encoding.
    EXPECT_EQ(aWritten, aFile);
}

TEST(GeneralConfig, WrongMagicOrShortFileIsRefused)
{
    std::vector<uint8_t> aFile = PatternFile();
    SGeneralConfig sConfig;
    EXPECT_FALSE(DecodeGeneralConfigFile(aFile.data(), kGeneralConfigFileSize - 1, sConfig));
    EXPECT_FALSE(DecodeGeneralConfigFile(aFile.data(), 4, sConfig));
    // The size is right this time, so only the changed magic byte can cause the refusal.
    aFile[3] = 0x21;
    EXPECT_FALSE(DecodeGeneralConfigFile(aFile.data(), aFile.size(), sConfig));
}

TEST(GeneralConfig, DefaultsAndOptionValue)
{
    SGeneralConfig sConfig;
    SetDefaultGeneralConfig(sConfig);
    EXPECT_EQ(sConfig.m_nScreenWidth, 1280);
    EXPECT_EQ(sConfig.m_nScreenHeight, 720);
    EXPECT_EQ(sConfig.m_nColourDepth, 32);
    EXPECT_NE(sConfig.m_nWindowed, 0);
    EXPECT_EQ(sConfig.m_nVSync, 0);
    EXPECT_EQ(sConfig.m_nDetailLevel, 1);
    EXPECT_TRUE(IsSoundEnabled(sConfig));
    // In these cases B equal to 1 gives 0 whatever A is; otherwise A decides, 2 for zero and 1 for
    // nonzero. The last case shows that a B of 2 does not act like 1.
    const struct
    {
        int32_t m_nA;
        int32_t m_nB;
        int m_nValue;
    } aCases[] = {{0, 1, 0}, {1, 1, 0}, {0, 0, 2}, {1, 0, 1}, {5, 2, 1}};
    for (const auto& sCase : aCases)
    {
        sConfig.m_nOptionsDefaultA = sCase.m_nA;
        sConfig.m_nOptionsDefaultB = sCase.m_nB;
        EXPECT_EQ(GetOptionsDefault(sConfig), sCase.m_nValue) << sCase.m_nA << " " << sCase.m_nB;
    }
}

TEST(GeneralConfig, ReadAndWriteThroughTheFileLayer)
{
    AppTest::CTempFolder sTemp;
    ASSERT_FALSE(sTemp.Path().empty());
    ASSERT_TRUE(SetupUserFolders(sTemp.Path().c_str()));
    const std::string sPath = sTemp.File("general.cfg");
    const std::vector<uint8_t> aFile = PatternFile();
    FILE* pFile = std::fopen(sPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    std::fwrite(aFile.data(), 1, aFile.size(), pFile);
    std::fclose(pFile);

    ASSERT_TRUE(ReadGeneralConfig(sPath.c_str()));
    EXPECT_EQ(g_GeneralConfig.m_nScreenWidth, ReadInt(aFile, 68));
    // The two levels differ in the pattern, so the save has a visible effect: the byte at offset
    // 64 goes from 75 to 87, the value at 92. All bytes outside 64 to 67 must stay the same.
    g_GeneralConfig.m_nDetailLevelInUse = g_GeneralConfig.m_nDetailLevel;
    ASSERT_TRUE(WriteGeneralConfig(sPath.c_str()));
    std::vector<uint8_t> aExpected = aFile;
    for (int i = 0; i < 4; ++i)
        aExpected[64 + i] = aFile[92 + i];
    EXPECT_EQ(ReadWhole(sPath), aExpected);

    // A cut file stops like a wrong version and stays as it was.
    pFile = std::fopen(sPath.c_str(), "wb");
    // The first 200 bytes include a valid magic, so the length alone makes the read fail.
    std::fwrite(aFile.data(), 1, 200, pFile);
    std::fclose(pFile);
    EXPECT_FALSE(ReadGeneralConfig(sPath.c_str()));
    EXPECT_EQ(ReadWhole(sPath).size(), 200u);
    SetupUserFolders(nullptr);
}

TEST(GeneralConfig, FailedSaveIsReportedAndKeepsTheOldFile)
{
    AppTest::CTempFolder sFolder;
    ASSERT_FALSE(sFolder.Path().empty());
    const std::string sPath = sFolder.File("general.cfg");
    const std::vector<uint8_t> aOld = PatternFile();
    ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, std::vector<unsigned char>(aOld.begin(), aOld.end())));
    // The defaults have a width of 1280, unlike the pattern file, which lets the last check tell
    // the new content from the old.
    SetDefaultGeneralConfig(g_GeneralConfig);

    // A full device: past 100 bytes every write fails (as ENOSPC would, at the flush).
    const auto SaveOnAFullDevice = [&sPath]
    {
        // By default this signal kills the process at the size limit; when it is ignored, the
        // write returns an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit sLimit{};
        sLimit.rlim_cur = sLimit.rlim_max = 100;
        ::setrlimit(RLIMIT_FSIZE, &sLimit);
        // Leaves without running exit handlers or flushing streams. Code 3 stands for a save that
        // returned false, 0 for one that claimed success.
        std::_Exit(WriteGeneralConfig(sPath.c_str()) ? 0 : 3);
    };
    // The statement runs in a child process, so the signal setting and the lowered limit do not
    // affect the saves below.
    EXPECT_EXIT(SaveOnAFullDevice(),
        ::testing::ExitedWithCode(3), "Can't save .*general\\.cfg\\.");
    EXPECT_EQ(ReadWhole(sPath), aOld);

    // A folder the new file cannot be made in.
    const std::string sGone = sFolder.File("gone/general.cfg");
    // The folder "gone" is never created, so both ways of saving must fail.
    EXPECT_FALSE(WriteGeneralConfig(sGone.c_str()));
    EXPECT_FALSE(WriteGeneralConfigFile(sGone.c_str(), g_GeneralConfig));

    // Nothing but the old file is left behind.
    int nEntries = 0;
    if (DIR* pDir = ::opendir(sFolder.Path().c_str()))
    {
        // Names starting with a dot are skipped, "." and ".." among them. A visible temporary file
        // left by a failed save would raise the count to 2.
        while (dirent* pEntry = ::readdir(pDir))
            nEntries += pEntry->d_name[0] != '.' ? 1 : 0;
        ::closedir(pDir);
    }
    EXPECT_EQ(nEntries, 1);

    // A good save replaces the file whole.
    ASSERT_TRUE(WriteGeneralConfig(sPath.c_str()));
    EXPECT_EQ(ReadWhole(sPath).size(), kGeneralConfigFileSize);
    SGeneralConfig sRead;
    const std::vector<uint8_t> aNew = ReadWhole(sPath);
    ASSERT_TRUE(DecodeGeneralConfigFile(aNew.data(), aNew.size(), sRead));
    EXPECT_EQ(sRead.m_nScreenWidth, 1280);
}
