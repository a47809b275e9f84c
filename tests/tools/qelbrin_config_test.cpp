#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/general_config.h"
#include "support/app_process.h"

namespace
{
std::string ToolPath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin-config";
}

bool ReadConfig(const std::string& p_sPath, SGeneralConfig& p_rConfig)
{
    const std::vector<unsigned char> aFile = AppTest::ReadBinaryFile(p_sPath);
    return aFile.size() == kGeneralConfigFileSize && DecodeGeneralConfigFile(aFile.data(), aFile.size(), p_rConfig);
}
} // namespace

TEST(QelbrinConfig, CreatesTheDefaultFileAndSetsSingleFields)
{
    AppTest::CTempFolder sFolder;
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    const std::string sPath = sFolder.File("general.cfg");
    AppTest::SProcessResult sResult = AppTest::RunProcess(ToolPath(), {"-createCFG", "--file", sPath}, {}, 30.0);
    ASSERT_TRUE(sResult.m_bExited);
    ASSERT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    SGeneralConfig sConfig;
    ASSERT_TRUE(ReadConfig(sPath, sConfig));
    EXPECT_EQ(sConfig.m_nScreenWidth, 1280);
    EXPECT_EQ(sConfig.m_nScreenHeight, 720);
    EXPECT_EQ(sConfig.m_nColourDepth, 32);
    EXPECT_EQ(sConfig.m_nWindowed, 1);
    EXPECT_EQ(sConfig.m_nVSync, 0);
    EXPECT_EQ(sConfig.m_nDetailLevel, 1);
    EXPECT_TRUE(IsSoundEnabled(sConfig));

    // One field changes; every other byte stays.
    std::vector<unsigned char> aBefore = AppTest::ReadBinaryFile(sPath);
    aBefore[200] = 0x5A;
    ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, aBefore));
    sResult = AppTest::RunProcess(ToolPath(), {"--user-dir", sFolder.Path(), "width=1920", "sound=0"}, {}, 30.0);
    ASSERT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    std::vector<unsigned char> aAfter = AppTest::ReadBinaryFile(sPath);
    ASSERT_TRUE(ReadConfig(sPath, sConfig));
    EXPECT_EQ(sConfig.m_nScreenWidth, 1920);
    EXPECT_FALSE(IsSoundEnabled(sConfig));
    for (size_t i = 0; i < aAfter.size(); ++i)
    {
        if ((i < 68 || i >= 72) && (i < 116 || i >= 124))
        {
            EXPECT_EQ(aAfter[i], aBefore[i]) << i;
        }
    }
}

TEST(QelbrinConfig, RefusesBadArgumentsAndForeignFiles)
{
    AppTest::CTempFolder sFolder;
    const std::string sPath = sFolder.File("general.cfg");
    for (const char* szArg : {"colour=3", "width=abc", "--nothing"})
    {
        const AppTest::SProcessResult sResult = AppTest::RunProcess(ToolPath(), {"--file", sPath, szArg}, {}, 30.0);
        EXPECT_EQ(sResult.m_nExitCode, 2) << szArg;
    }
    const std::vector<unsigned char> aForeign(348, 0x11);
    ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, aForeign));
    const AppTest::SProcessResult sResult = AppTest::RunProcess(ToolPath(), {"--file", sPath, "width=800"}, {}, 30.0);
    EXPECT_EQ(sResult.m_nExitCode, 1);
    EXPECT_EQ(AppTest::ReadBinaryFile(sPath), aForeign);
}
