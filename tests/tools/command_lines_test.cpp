#include <gtest/gtest.h>

#include <filesystem>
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

struct SProgram
{
    const char* m_szName;
    const char* m_szUsageWord; // a word the usage must hold
};

const SProgram k_aPrograms[] = {
    {"qelbrin", "+connect_lobby"}, {"qelbrin-config", "-createCFG"},
    {"qelbrin-data", "DIR"},       {"qelbrin-data-digests", "OUTPUT"},
    {"zsasm", "SOURCE"},           {"zsrun", "--ticks"},
    {"qelbrin-mesh", "--anim"},    {"qelbrin-level", "--dump"},
};
} // namespace

TEST(CommandLines, HelpVersionAndUnknownOptionsOfEveryProgram)
{
    AppTest::CTempFolder sFolder;
    for (const SProgram& sProgram : k_aPrograms)
    {
        SCOPED_TRACE(sProgram.m_szName);
        const std::string sPath = BinaryDir() + "/" + sProgram.m_szName;
        if (::access(sPath.c_str(), X_OK) != 0)
        {
            ADD_FAILURE() << sPath << " is not built";
            continue;
        }
        // The game must not start: a user folder to notice it by.
        const std::vector<std::string> aEnv = {
            "HOME=" + sFolder.Path(), "XDG_CONFIG_HOME=", "XDG_STATE_HOME=",
            "XDG_DATA_HOME=",         "XDG_CACHE_HOME=",  "QELBRIN_QUIT_AFTER_FRAMES=1"};
        AppTest::SProcessResult sResult = AppTest::RunProcess(sPath, {"--help"}, aEnv, 30.0);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 0) << sResult.m_sStderr;
        EXPECT_NE(sResult.m_sStdout.find("usage: " + std::string(sProgram.m_szName)), std::string::npos)
            << sResult.m_sStdout;
        EXPECT_NE(sResult.m_sStdout.find(sProgram.m_szUsageWord), std::string::npos) << sResult.m_sStdout;

        sResult = AppTest::RunProcess(sPath, {"--version"}, aEnv, 30.0);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 0) << sResult.m_sStderr;
        EXPECT_EQ(sResult.m_sStdout.rfind(std::string(sProgram.m_szName) + " ", 0), 0u) << sResult.m_sStdout;

        sResult = AppTest::RunProcess(sPath, {"--no-such-option"}, aEnv, 30.0);
        EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2)
            << sResult.m_nExitCode << sResult.m_sStderr;
        EXPECT_NE(sResult.m_sStderr.find("usage: "), std::string::npos) << sResult.m_sStderr;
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
    // An empty data folder name for the data tool.
    sResult = AppTest::RunProcess(BinaryDir() + "/qelbrin-data", {""}, {}, 30.0);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2) << sResult.m_sStdout;
    EXPECT_EQ(sResult.m_sStdout.find("CRC Check OK"), std::string::npos);
    sResult = AppTest::RunProcess(BinaryDir() + "/qelbrin-data", {"--data", ""}, {}, 30.0);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 2) << sResult.m_sStdout;
}
