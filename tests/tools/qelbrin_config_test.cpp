/*
 * Runs the built qelbrin-config program as a child process and judges it by its exit code, its
 * output and the bytes it leaves in general.cfg. Each test has its own temporary folder, so no
 * settings pass from one to another. The exit codes are kept apart: 0 for success, 2 for refused
 * arguments, 1 for a file that is refused. The last test goes one step further and starts the game
 * on the settings the tool wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/general_config.h"
#include "support/app_process.h"

namespace
{
// Cuts the data folder's last path part to reach the folder beside it: "/b/data" gives
// "/b/qelbrin-config". The macro must not end in a slash, or only that slash would be cut.
std::string ToolPath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin-config";
}

// The size must match exactly, so a file with extra bytes fails even if its start would decode.
// Use p_rConfig only after a true result.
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
    // A mark outside the ranges skipped below: a tool that rebuilt the file from decoded fields or
    // defaults would lose it.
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
        // Only bytes 68 to 71 and 116 to 123 may differ after setting width and sound; 67 and 72
        // are still compared.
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

TEST(QelbrinConfig, ShowingLeavesAMissingFileMissingAndAFifoIsRefusedPromptly)
{
    AppTest::CTempFolder sFolder;
    const std::string sPath = sFolder.File("general.cfg");
    AppTest::SProcessResult sResult = AppTest::RunProcess(ToolPath(), {"--file", sPath, "--show"}, {}, 30.0);
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    EXPECT_NE(sResult.m_sStdout.find("1280"), std::string::npos) << sResult.m_sStdout;
    // Must stay before mkfifo, which fails when the path already exists.
    EXPECT_FALSE(std::filesystem::exists(sPath));

    ASSERT_EQ(::mkfifo(sPath.c_str(), 0600), 0);
    // Opening a FIFO to read normally blocks until a writer comes, and none does here, so a hang
    // shows as a timeout.
    sResult = AppTest::RunProcess(ToolPath(), {"--file", sPath, "width=800"}, {}, 10.0);
    EXPECT_FALSE(sResult.m_bTimedOut);
    EXPECT_EQ(sResult.m_nExitCode, 1) << sResult.m_sStderr;
}

TEST(QelbrinConfig, WindowThatCannotBeMadeEndsTheGameWithCodeOne)
{
    AppTest::CTempFolder sFolder;
    const std::string sTool = ToolPath();
    const std::string sGame = sTool.substr(0, sTool.rfind('/')) + "/qelbrin";
    for (const char* szWidth : {"width=0", "width=-1", "width=100000"})
    {
        // Code 0 is required even for -1 and 100000: the tool stores such widths, and it is the
        // game that turns them down.
        ASSERT_EQ(AppTest::RunProcess(sTool, {"--user-dir", sFolder.Path(), "-createCFG", szWidth}, {}, 30.0).m_nExitCode,
                  0);
        const AppTest::SProcessResult sResult =
            AppTest::RunProcess(sGame, {"--user-dir", sFolder.Path()}, {"QELBRIN_QUIT_AFTER_FRAMES=2"}, 60.0);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 1) << szWidth << sResult.m_sStderr;
        EXPECT_NE(sResult.m_sStderr.find("The main window cannot be created."), std::string::npos) << sResult.m_sStderr;
    }
}
