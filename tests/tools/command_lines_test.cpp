#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/app_process.h"

namespace
{
std::string BinaryDir()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/'));
}

// Every program the build puts in bin/, one name a line (written by CMake).
std::vector<std::string> BuiltPrograms()
{
    std::vector<std::string> aNames;
    std::istringstream sList(AppTest::ReadTextFile(QELBRIN_PROGRAM_LIST));
    for (std::string sName; std::getline(sList, sName);)
        if (!sName.empty())
            aNames.push_back(sName);
    return aNames;
}
} // namespace

TEST(CommandLines, HelpVersionAndUnknownOptionsOfEveryProgram)
{
    const std::vector<std::string> aPrograms = BuiltPrograms();
    // The list is the build's: the game and the first tools are on it.
    for (const char* szKnown : {"qelbrin", "qelbrin-config", "qelbrin-data", "zsasm"})
        EXPECT_NE(std::find(aPrograms.begin(), aPrograms.end(), szKnown), aPrograms.end()) << szKnown;
    AppTest::CTempFolder sFolder;
    // The programs run in an empty folder of their own: nothing may be written there.
    const std::string sWork = sFolder.File("work");
    ASSERT_TRUE(std::filesystem::create_directory(sWork));
    for (const std::string& sName : aPrograms)
    {
        SCOPED_TRACE(sName);
        const std::string sPath = BinaryDir() + "/" + sName;
        if (::access(sPath.c_str(), X_OK) != 0)
        {
            ADD_FAILURE() << sPath << " is not built";
            continue;
        }
        // The game must not start: a user folder to notice it by.
        const std::vector<std::string> aEnv = {
            "HOME=" + sFolder.Path(), "XDG_CONFIG_HOME=", "XDG_STATE_HOME=",
            "XDG_DATA_HOME=",         "XDG_CACHE_HOME=",  "QELBRIN_QUIT_AFTER_FRAMES=1"};
        AppTest::SProcessResult sResult = AppTest::RunProcess(sPath, {"--help"}, aEnv, 30.0, sWork);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 0) << sResult.m_nExitCode << sResult.m_sStderr;
        EXPECT_NE(sResult.m_sStdout.find("usage: " + sName), std::string::npos) << sResult.m_sStdout;

        sResult = AppTest::RunProcess(sPath, {"--version"}, aEnv, 30.0, sWork);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 0) << sResult.m_nExitCode << sResult.m_sStderr;
        EXPECT_EQ(sResult.m_sStdout.rfind(sName + " ", 0), 0u) << sResult.m_sStdout;

        sResult = AppTest::RunProcess(sPath, {"--no-such-option"}, aEnv, 30.0, sWork);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2) << sResult.m_nExitCode << sResult.m_sStderr;
        EXPECT_NE(sResult.m_sStderr.find("usage: "), std::string::npos) << sResult.m_sStderr;
        EXPECT_EQ(sResult.m_sStdout.find("usage: "), std::string::npos) << sResult.m_sStdout;
        EXPECT_TRUE(std::filesystem::is_empty(sWork)) << "wrote into its working folder";
        std::filesystem::remove_all(sWork);
        std::filesystem::create_directory(sWork);
    }
    // The game started nowhere: no folder, no log.
    EXPECT_FALSE(std::filesystem::exists(sFolder.Path() + "/.local"));
    EXPECT_FALSE(std::filesystem::exists(sFolder.Path() + "/.config"));
}

TEST(CommandLines, GameOptionsStillTakeTheirFolders)
{
    AppTest::CTempFolder sFolder;
    const std::string sGame = BinaryDir() + "/qelbrin";
    // "--data" without its folder is refused with the usage.
    AppTest::SProcessResult sResult = AppTest::RunProcess(sGame, {"--data"}, {}, 30.0);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2);
    EXPECT_NE(sResult.m_sStderr.find("--data needs a folder"), std::string::npos) << sResult.m_sStderr;
    EXPECT_NE(sResult.m_sStderr.find("usage: qelbrin"), std::string::npos) << sResult.m_sStderr;
    // Only "+connect_lobby N" remains for the game: a stray word is refused,
    // and after a lone "--" a word is a word.
    const std::vector<std::string> aHome = {"HOME=" + sFolder.Path(), "XDG_CONFIG_HOME=", "XDG_STATE_HOME=",
                                            "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "QELBRIN_QUIT_AFTER_FRAMES=1"};
    for (const std::vector<std::string>& aArgs : std::vector<std::vector<std::string>>{
             {"foo"}, {"+bogus"}, {"--", "--help"}, {"+connect_lobby", "5", "extra"}})
    {
        SCOPED_TRACE(aArgs.back());
        sResult = AppTest::RunProcess(sGame, aArgs, aHome, 30.0);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2) << sResult.m_nExitCode << sResult.m_sStderr;
        EXPECT_NE(sResult.m_sStderr.find("unexpected argument \"" + aArgs.back() + "\""), std::string::npos)
            << sResult.m_sStderr;
    }
    EXPECT_FALSE(std::filesystem::exists(sFolder.Path() + "/.local"));
    // An empty data folder name for the data tool.
    sResult = AppTest::RunProcess(BinaryDir() + "/qelbrin-data", {""}, {}, 30.0);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2) << sResult.m_sStdout;
    EXPECT_EQ(sResult.m_sStdout.find("CRC Check OK"), std::string::npos);
    sResult = AppTest::RunProcess(BinaryDir() + "/qelbrin-data", {"--data", ""}, {}, 30.0);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2) << sResult.m_sStdout;
}
