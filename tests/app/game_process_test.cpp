#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "app/general_config.h"
#include "support/app_process.h"

namespace
{
std::string BinaryDir()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/'));
}

std::string GamePath()
{
    return BinaryDir() + "/qelbrin";
}

// A configuration whose unused bytes carry a pattern, 640 x 480 windowed,
// detail 2 configured and 0 in use.
std::vector<unsigned char> PatternConfig()
{
    SGeneralConfig sConfig;
    uint8_t aRecord[kGeneralConfigRecordSize];
    for (size_t i = 0; i < sizeof(aRecord); ++i)
        aRecord[i] = static_cast<uint8_t>(i * 7 + 3);
    DecodeGeneralConfig(aRecord, sConfig);
    sConfig.m_nScreenWidth = 640;
    sConfig.m_nScreenHeight = 480;
    sConfig.m_nColourDepth = 32;
    sConfig.m_nWindowed = 1;
    sConfig.m_nVSync = 0;
    sConfig.m_nDetailLevel = 2;
    sConfig.m_nDetailLevelInUse = 0;
    std::vector<unsigned char> aFile(kGeneralConfigFileSize);
    EncodeGeneralConfigFile(sConfig, aFile.data());
    return aFile;
}

class GameProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
        AppTest::SetCheckLeaks(false);
        ASSERT_FALSE(m_sFolder.Path().empty());
    }
    AppTest::SProcessResult RunGame(const std::vector<std::string>& p_aEnv)
    {
        return AppTest::RunProcess(GamePath(), {"--user-dir", m_sFolder.Path()}, p_aEnv, 60.0);
    }
    bool WaitForLogLine(const char* p_szLine, double p_fSeconds)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
        while (std::chrono::steady_clock::now() < tEnd)
        {
            if (AppTest::ReadTextFile(m_sFolder.File("Log.txt")).find(p_szLine) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    AppTest::CTempFolder m_sFolder;
};
} // namespace

TEST_F(GameProcessTest, QuitRequestWritesTheConfigurationBackWithTheDetailInUse)
{
    const std::vector<unsigned char> aConfig = PatternConfig();
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), aConfig));
    // The whole run, leak check included.
    AppTest::SetCheckLeaks(true);
    const AppTest::SProcessResult sResult = RunGame({"QELBRIN_QUIT_AFTER_FRAMES=5"});
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;

    std::vector<unsigned char> aExpected = aConfig;
    for (int i = 0; i < 4; ++i)
        aExpected[64 + i] = aConfig[92 + i];
    EXPECT_EQ(AppTest::ReadBinaryFile(m_sFolder.File("general.cfg")), aExpected);
    const std::string sLog = AppTest::ReadTextFile(m_sFolder.File("Log.txt"));
    EXPECT_NE(sLog.find("******************** Log file"), std::string::npos);
    EXPECT_NE(sLog.find("MainGame Create Device"), std::string::npos);
    EXPECT_EQ(sLog.find("device creation failed"), std::string::npos);
    EXPECT_NE(sLog.find("MainGame End Init"), std::string::npos);
    EXPECT_NE(sLog.find("******************** Close log file."), std::string::npos);
}

TEST_F(GameProcessTest, DeviceCreationFailureEndsTheRunWithCodeOne)
{
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), PatternConfig()));
    // Without its EGL library the window has no OpenGL and no device can be made on it.
    const AppTest::SProcessResult sResult =
        RunGame({"QELBRIN_QUIT_AFTER_FRAMES=2", "SDL_VIDEO_EGL_DRIVER=/nonexistent/libEGL.so"});
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 1) << sResult.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(m_sFolder.File("Log.txt"));
    EXPECT_NE(sLog.find("D3D9 Device Creation Failed"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("MainGame End Init"), std::string::npos);
}

TEST_F(GameProcessTest, MissingConfigurationRunsTheToolOnce)
{
    const AppTest::SProcessResult sResult = RunGame({"QELBRIN_QUIT_AFTER_FRAMES=2"});
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    const std::vector<unsigned char> aFile = AppTest::ReadBinaryFile(m_sFolder.File("general.cfg"));
    SGeneralConfig sConfig;
    ASSERT_TRUE(DecodeGeneralConfigFile(aFile.data(), aFile.size(), sConfig));
    EXPECT_EQ(aFile.size(), kGeneralConfigFileSize);
    EXPECT_EQ(sConfig.m_nScreenWidth, 1280);
    EXPECT_EQ(sConfig.m_nScreenHeight, 720);
}

TEST_F(GameProcessTest, ObsoleteOrShortConfigurationStopsAndIsLeftAlone)
{
    std::vector<unsigned char> aWrongMagic = PatternConfig();
    aWrongMagic[0] = 0x08;
    std::vector<unsigned char> aShort = PatternConfig();
    aShort.resize(100);
    for (const auto& aFile : {aWrongMagic, aShort})
    {
        ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), aFile));
        const AppTest::SProcessResult sResult = RunGame({"QELBRIN_QUIT_AFTER_FRAMES=2"});
        ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
        EXPECT_NE(sResult.m_nExitCode, 0);
        EXPECT_NE(sResult.m_sStderr.find("Configuration file is Obsolete..."), std::string::npos) << sResult.m_sStderr;
        EXPECT_EQ(AppTest::ReadBinaryFile(m_sFolder.File("general.cfg")), aFile);
    }
}

TEST_F(GameProcessTest, SecondCopyExitsAtOnceAndTheFirstClosesOnRequest)
{
    const std::vector<unsigned char> aConfig = PatternConfig();
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), aConfig));
    const std::string sFirstErr = m_sFolder.File("first.err");
    const pid_t nFirst = AppTest::StartProcess(GamePath(), {"--user-dir", m_sFolder.Path()}, {}, sFirstErr);
    ASSERT_GT(nFirst, 0);
    if (!WaitForLogLine("MainGame End Init", 30.0))
    {
        AppTest::WaitProcess(nFirst, 0.0, sFirstErr);
        FAIL() << AppTest::ReadTextFile(sFirstErr);
    }

    // The second copy leaves the first's files alone (no log truncated).
    const std::string sEngineLogBefore = AppTest::ReadTextFile(m_sFolder.File("engine.log"));
    const auto tStart = std::chrono::steady_clock::now();
    const AppTest::SProcessResult sSecond = RunGame({});
    EXPECT_TRUE(sSecond.m_bExited);
    EXPECT_EQ(sSecond.m_nExitCode, 0) << sSecond.m_sStderr;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count(), 20.0);
    EXPECT_EQ(::kill(nFirst, 0), 0) << "the first copy must still run";
    EXPECT_EQ(AppTest::ReadTextFile(m_sFolder.File("engine.log")), sEngineLogBefore);

    // A close request (SDL turns SIGTERM into one) ends the first copy cleanly.
    ::kill(nFirst, SIGTERM);
    const AppTest::SProcessResult sFirst = AppTest::WaitProcess(nFirst, 30.0, sFirstErr);
    ASSERT_TRUE(sFirst.m_bExited) << sFirst.m_sStderr;
    EXPECT_EQ(sFirst.m_nExitCode, 0) << sFirst.m_sStderr;
    std::vector<unsigned char> aExpected = aConfig;
    for (int i = 0; i < 4; ++i)
        aExpected[64 + i] = aConfig[92 + i];
    EXPECT_EQ(AppTest::ReadBinaryFile(m_sFolder.File("general.cfg")), aExpected);
}

TEST_F(GameProcessTest, CrashLeavesADumpWithABacktrace)
{
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), PatternConfig()));
    const AppTest::SProcessResult sResult = RunGame({"QELBRIN_TEST_CRASH=1"});
    EXPECT_FALSE(sResult.m_bExited && sResult.m_nExitCode == 0);
    EXPECT_EQ(sResult.m_nSignal, SIGSEGV) << sResult.m_sStderr;
    EXPECT_NE(sResult.m_sStderr.find("Game will crash, proc.dmp file will be created."), std::string::npos);
    const std::string sDump = AppTest::ReadTextFile(m_sFolder.File("proc.dmp"));
    EXPECT_NE(sDump.find("Signal: 11 (SIGSEGV)"), std::string::npos) << sDump;
    EXPECT_NE(sDump.find("Backtrace:\n"), std::string::npos) << sDump;
    EXPECT_NE(sDump.find("qelbrin"), std::string::npos) << sDump;
    EXPECT_NE(sDump.find("End of backtrace"), std::string::npos) << sDump;
}
