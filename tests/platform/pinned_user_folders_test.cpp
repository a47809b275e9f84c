/*
 * Starts this test program a second time with HOME set to an empty temporary folder, and expects
 * that folder to be still empty afterwards. The child runs just the first test, which resets the
 * user folders and writes an engine log, so a stray write would land in HOME and be seen.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/user_folders.h"
#include "render/engine/engine_log.h"
#include "support/app_process.h"

// Writes the engine's logs and resets the user folders to their defaults, as
// tests do; run on its own below to show where that lands.
TEST(PinnedUserFolders, EngineLogAndDefaultFoldersStayInTheTestFolder)
{
    SetupUserFolders(nullptr);
    SarvelEngine::EngineLogPlain("pinned folders\n");
    SarvelEngine::FlushLogChannel(0);
    const std::string sHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    EXPECT_EQ(GetUserFolder(e_UserFolderState).rfind(sHome, 0), 0u) << GetUserFolder(e_UserFolderState);
}

TEST(PinnedUserFolders, ATestProcessLeavesAnEmptyHomeEmpty)
{
    AppTest::CTempFolder sHome;
    ASSERT_FALSE(sHome.Path().empty());
    char szSelf[4096] = {};
    // readlink adds no terminator. The zeroed buffer and the byte held back from the size supply
    // it.
    const ssize_t nLength = ::readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    ASSERT_GT(nLength, 0);
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    // The filter names the other test, so the child does not start a child of its own.
    const AppTest::SProcessResult sResult = AppTest::RunProcess(
        szSelf, {"--gtest_filter=PinnedUserFolders.EngineLogAndDefaultFoldersStayInTheTestFolder"},
        {"HOME=" + sHome.Path(), "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=", "XDG_CACHE_HOME=",
         "XDG_RUNTIME_DIR=", "QELBRIN_TEST_HOME="},
        60.0);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 0) << sResult.m_sStderr;
    EXPECT_TRUE(std::filesystem::is_empty(sHome.Path())) << "the test wrote into HOME";
}
