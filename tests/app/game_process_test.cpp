#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// Nanoseconds of the file's last change, 0 when it does not exist.
long long ModifiedAt(const std::string& p_sPath)
{
    struct stat St{};
    if (::stat(p_sPath.c_str(), &St) != 0)
        return 0;
    return static_cast<long long>(St.st_mtim.tv_sec) * 1000000000LL + St.st_mtim.tv_nsec;
}

// User and system CPU time of a running process, in seconds.
// CPU time of a whole process, or of its main thread alone.
double ProcessCpuSeconds(pid_t p_nPid, bool p_bMainThreadOnly = false)
{
    const std::string sProc = "/proc/" + std::to_string(p_nPid);
    std::ifstream sFile(p_bMainThreadOnly ? sProc + "/task/" + std::to_string(p_nPid) + "/stat" : sProc + "/stat");
    std::string sLine;
    std::getline(sFile, sLine);
    const size_t nClose = sLine.rfind(')');
    if (nClose == std::string::npos)
        return -1.0;
    std::istringstream sFields(sLine.substr(nClose + 2));
    std::string sField;
    unsigned long long nUser = 0, nSystem = 0;
    // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
    for (int nIndex = 3; nIndex <= 15 && (sFields >> sField); ++nIndex)
    {
        if (nIndex == 14)
            nUser = std::stoull(sField);
        else if (nIndex == 15)
            nSystem = std::stoull(sField);
    }
    return double(nUser + nSystem) / double(::sysconf(_SC_CLK_TCK));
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

// The game's own account of its end (QELBRIN_RUN_REPORT=1) after a clean close.
const char* const kCleanEnd = "Run report: 0 frames after the close, general.cfg written 1 times";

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
        // The game loads the menu level and draws its loading screen and
        // frames: leak-checked runs take minutes on a busy machine.
        return AppTest::RunProcess(GamePath(), {"--user-dir", m_sFolder.Path()}, p_aEnv, 600.0);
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
    const AppTest::SProcessResult sResult = RunGame({"QELBRIN_QUIT_AFTER_FRAMES=5", "QELBRIN_RUN_REPORT=1"});
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    // No frame ran once the close took the device, the window and the log,
    // and the settings were saved once.
    EXPECT_NE(sResult.m_sStderr.find(kCleanEnd), std::string::npos) << sResult.m_sStderr;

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
    // Saved once, before the close took the log away: nothing ran after it.
    EXPECT_LE(ModifiedAt(m_sFolder.File("general.cfg")), ModifiedAt(m_sFolder.File("Log.txt")));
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
    const pid_t nFirst =
        AppTest::StartProcess(GamePath(), {"--user-dir", m_sFolder.Path()}, {"QELBRIN_RUN_REPORT=1"}, sFirstErr);
    ASSERT_GT(nFirst, 0);
    if (!WaitForLogLine("MainGame End Init", 90.0))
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
    EXPECT_NE(sFirst.m_sStderr.find(kCleanEnd), std::string::npos) << sFirst.m_sStderr;
    std::vector<unsigned char> aExpected = aConfig;
    for (int i = 0; i < 4; ++i)
        aExpected[64 + i] = aConfig[92 + i];
    EXPECT_EQ(AppTest::ReadBinaryFile(m_sFolder.File("general.cfg")), aExpected);
    EXPECT_LE(ModifiedAt(m_sFolder.File("general.cfg")), ModifiedAt(m_sFolder.File("Log.txt")));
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
    // Raised, not a fault: the sender is named instead of an address.
    EXPECT_NE(sDump.find("Sent by process: "), std::string::npos) << sDump;
    EXPECT_EQ(sDump.find("Address: "), std::string::npos) << sDump;
    EXPECT_NE(sDump.find("Backtrace:\n"), std::string::npos) << sDump;
    EXPECT_NE(sDump.find("qelbrin"), std::string::npos) << sDump;
    EXPECT_NE(sDump.find("End of backtrace"), std::string::npos) << sDump;
}

TEST_F(GameProcessTest, UnusableFoldersAreReportedWithCodeOne)
{
    // The settings folder under a regular file.
    const std::string sFile = m_sFolder.File("a-file");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sFile, {'x'}));
    const std::vector<std::string> aEnv = {"HOME=" + m_sFolder.Path(), "XDG_CONFIG_HOME=" + sFile,
                                           "XDG_STATE_HOME=" + m_sFolder.File("state"),
                                           "XDG_DATA_HOME=" + m_sFolder.File("data"),
                                           "XDG_CACHE_HOME=" + m_sFolder.File("cache"), "QELBRIN_QUIT_AFTER_FRAMES=2"};
    AppTest::SProcessResult sResult = AppTest::RunProcess(GamePath(), {}, aEnv, 240.0);
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 1);
    EXPECT_NE(sResult.m_sStderr.find("Can't use the folder " + sFile + "/qelbrin: Not a directory"), std::string::npos)
        << sResult.m_sStderr;
    EXPECT_NE(AppTest::ReadTextFile(m_sFolder.File("state/qelbrin/Log.txt")).find("Can't use the folder"),
              std::string::npos);

    // A lock file that cannot be opened (a folder in its place).
    std::filesystem::remove(m_sFolder.File("state/qelbrin/ZUN_GAME_FLUVORIX.lock"));
    ASSERT_TRUE(std::filesystem::create_directories(m_sFolder.File("state/qelbrin/ZUN_GAME_FLUVORIX.lock")));
    std::vector<std::string> aLockEnv = aEnv;
    aLockEnv[1] = "XDG_CONFIG_HOME=" + m_sFolder.File("config");
    sResult = AppTest::RunProcess(GamePath(), {}, aLockEnv, 240.0);
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 1);
    EXPECT_NE(sResult.m_sStderr.find("Can't open the lock file " + m_sFolder.File("state/qelbrin/ZUN_GAME_FLUVORIX.lock") +
                                     ": Is a directory"),
              std::string::npos)
        << sResult.m_sStderr;
}

TEST_F(GameProcessTest, IdleGameSleepsBetweenFrames)
{
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), PatternConfig()));
    const std::string sErr = m_sFolder.File("idle.err");
    const pid_t nGame = AppTest::StartProcess(GamePath(), {"--user-dir", m_sFolder.Path()}, {}, sErr);
    ASSERT_GT(nGame, 0);
    if (!WaitForLogLine("MainGame End Init", 90.0))
    {
        AppTest::WaitProcess(nGame, 0.0, sErr);
        FAIL() << AppTest::ReadTextFile(sErr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The main thread runs the frame loop; the drawing (the rendering thread
    // and software GL's workers) costs what the title screen costs.
    const double dStart = ProcessCpuSeconds(nGame, true);
    const auto tStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double dUsed = ProcessCpuSeconds(nGame, true) - dStart;
    const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    ::kill(nGame, SIGTERM);
    const AppTest::SProcessResult sResult = AppTest::WaitProcess(nGame, 30.0, sErr);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 0) << sResult.m_sStderr;
    ASSERT_GE(dStart, 0.0);
    EXPECT_LT(dUsed / dWall, 0.25) << dUsed << " s of CPU in " << dWall << " s";
    std::printf("idle game main thread: %.3f of a core\n", dUsed / dWall);
}

TEST_F(GameProcessTest, ChangedDataFileEndsTheRunWithTheCheckMessage)
{
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), PatternConfig()));
    const std::string sData = m_sFolder.File("data");
    std::filesystem::copy(QELBRIN_DATA_DIR, sData, std::filesystem::copy_options::recursive);
    {
        std::ofstream sRecipes(sData + "/GeneralReceipes2.dat", std::ios::app | std::ios::binary);
        sRecipes << "// one more comment\n";
    }
    const AppTest::SProcessResult sResult = AppTest::RunProcess(
        GamePath(), {"--user-dir", m_sFolder.Path(), "--data", sData}, {"QELBRIN_QUIT_AFTER_FRAMES=2"}, 240.0);
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 1) << sResult.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(m_sFolder.File("Log.txt"));
    EXPECT_NE(sLog.find("FAIL CRC Check"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("MainGame End Init"), std::string::npos);
}

namespace
{
// How many times p_szLine is in p_sText, and where the first one is.
size_t CountLines(const std::string& p_sText, const char* p_szLine, size_t* p_pFirst = nullptr)
{
    size_t nCount = 0;
    if (p_pFirst != nullptr)
        *p_pFirst = p_sText.find(p_szLine);
    for (size_t nAt = p_sText.find(p_szLine); nAt != std::string::npos; nAt = p_sText.find(p_szLine, nAt + 1))
        ++nCount;
    return nCount;
}
} // namespace

TEST_F(GameProcessTest, LoadingScreenAndFramesDrawOnTheirOwnThreads)
{
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), PatternConfig()));
    const AppTest::SProcessResult sResult =
        RunGame({"QELBRIN_QUIT_AFTER_FRAMES=6", "QELBRIN_RENDER_TRACE=1", "QELBRIN_FIRST_FRAME_REPORT=1"});
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(m_sFolder.File("Log.txt"));
    // The loading screen is drawn by the loading thread while the
    // initialisation runs, before it ends.
    const size_t nLoading = sLog.find("Render trace: loading screen frame 1 drawn on LoadResource");
    const size_t nEndInit = sLog.find("MainGame End Init");
    ASSERT_NE(nLoading, std::string::npos) << sLog;
    ASSERT_NE(nEndInit, std::string::npos);
    EXPECT_LT(nLoading, nEndInit);
    // Its first frame is up before the sound and the rest start beside it.
    const size_t nSound = sLog.find("MainGame Init sound");
    ASSERT_NE(nSound, std::string::npos);
    EXPECT_LT(nLoading, nSound) << sLog;
    // Frames are drawn on the rendering thread, in order, each holding the
    // logic frame handed over before it (the rendering runs one frame behind).
    int nExpected = 1;
    for (size_t nAt = sLog.find("Render trace: frame "); nAt != std::string::npos;
         nAt = sLog.find("Render trace: frame ", nAt + 1))
    {
        int nFrame = 0;
        char szThread[32] = {};
        ASSERT_EQ(std::sscanf(sLog.c_str() + nAt, "Render trace: frame %d drawn on %31s", &nFrame, szThread), 2);
        EXPECT_EQ(nFrame, nExpected);
        EXPECT_STREQ(szThread, "RenderingThread");
        EXPECT_GT(nAt, nEndInit);
        ++nExpected;
    }
    EXPECT_GE(nExpected, 4);
    // The start-up measurements' lines: each once, the first frame's (the
    // start-up screen's) before the title screen's.
    size_t nFirst = 0, nTitle = 0;
    EXPECT_EQ(CountLines(sResult.m_sStderr, "First frame presented\n", &nFirst), 1u) << sResult.m_sStderr;
    EXPECT_EQ(CountLines(sResult.m_sStderr, "Title screen presented\n", &nTitle), 1u) << sResult.m_sStderr;
    EXPECT_LT(nFirst, nTitle);
}

TEST_F(GameProcessTest, FatalDataErrorStopsTheLoadingScreenBeforeItExits)
{
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), PatternConfig()));
    const std::string sData = m_sFolder.File("data");
    ASSERT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {"ItemVars2.dat"}));
    // The first weapon's damage made unreadable: a fatal catalogue error.
    std::string sItems = AppTest::ReadTextFile(std::string(QELBRIN_DATA_DIR) + "/ItemVars2.dat");
    const size_t nAt = sItems.find("Arme d\xe9gats: 15");
    ASSERT_NE(nAt, std::string::npos);
    sItems.replace(nAt + 13, 2, "nan");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sData + "/ItemVars2.dat", {sItems.begin(), sItems.end()}));

    const AppTest::SProcessResult sResult =
        AppTest::RunProcess(GamePath(), {"--user-dir", m_sFolder.Path(), "--data", sData},
                            {"QELBRIN_QUIT_AFTER_FRAMES=2", "QELBRIN_RENDER_TRACE=1", "QELBRIN_FIRST_FRAME_REPORT=1"},
                            240.0);
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 1) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_sStderr.find("Sanitizer"), std::string::npos) << sResult.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(m_sFolder.File("Log.txt"));
    const size_t nReport = sLog.find("parametre illisible");
    ASSERT_NE(nReport, std::string::npos) << sLog;
    // The loading screen ended after the report, before the exit.
    const size_t nEnded = sLog.find("Render trace: loading screen ended");
    ASSERT_NE(nEnded, std::string::npos) << sLog;
    EXPECT_GT(nEnded, nReport);
    EXPECT_EQ(sLog.find("MainGame End Init"), std::string::npos);
    // The start-up screen was the first frame shown (its trace follows its
    // present); no title screen came.
    ASSERT_NE(sLog.find("Render trace: loading screen frame 1 drawn"), std::string::npos) << sLog;
    EXPECT_EQ(CountLines(sResult.m_sStderr, "First frame presented\n"), 1u) << sResult.m_sStderr;
    EXPECT_EQ(CountLines(sResult.m_sStderr, "Title screen presented"), 0u) << sResult.m_sStderr;
}

TEST_F(GameProcessTest, ConfigurationThatCannotBeReadStopsAndIsLeftAlone)
{
    const std::string sConfig = m_sFolder.File("general.cfg");
    struct SCase
    {
        const char* m_szName;
        bool (*m_pfnPlace)(const std::string&);
    };
    std::vector<SCase> aCases = {
        {"a FIFO", [](const std::string& p_sPath) { return ::mkfifo(p_sPath.c_str(), 0600) == 0; }},
    };
    // Access rights do not stop the superuser.
    if (::geteuid() != 0)
        aCases.push_back({"a file without read access", [](const std::string& p_sPath) {
                              return AppTest::WriteBinaryFile(p_sPath, PatternConfig()) &&
                                     ::chmod(p_sPath.c_str(), 0) == 0;
                          }});
    for (const SCase& sCase : aCases)
    {
        SCOPED_TRACE(sCase.m_szName);
        std::filesystem::remove(sConfig);
        ASSERT_TRUE(sCase.m_pfnPlace(sConfig));
        struct stat sBefore{};
        ASSERT_EQ(::lstat(sConfig.c_str(), &sBefore), 0);
        const AppTest::SProcessResult sResult = RunGame({"QELBRIN_QUIT_AFTER_FRAMES=2"});
        ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
        EXPECT_EQ(sResult.m_nExitCode, 1) << sResult.m_sStderr;
        EXPECT_NE(sResult.m_sStderr.find("Can't read " + sConfig + ": "), std::string::npos) << sResult.m_sStderr;
        // Not replaced by the defaults: the same file, of the same kind and mode.
        struct stat sAfter{};
        ASSERT_EQ(::lstat(sConfig.c_str(), &sAfter), 0);
        EXPECT_EQ(sAfter.st_ino, sBefore.st_ino);
        EXPECT_EQ(sAfter.st_mode, sBefore.st_mode);
    }
}

// Files a player or a peer can place, each replaced by a FIFO: the game does
// not wait on it, says so in its log and runs. The control bindings are
// written again with the defaults, as a damaged file of them is; the others
// are left alone.
TEST_F(GameProcessTest, FifoInPlaceOfAnOutsideFileIsReportedAndTheGameRuns)
{
    struct SCase
    {
        bool m_bInData;     // under the data folder, else the user folder
        const char* m_szName;
        const char* m_szReport;
        bool m_bLeftAlone;
    };
    const SCase aCases[] = {
        {true, "Layer1/Sounds_PC.rck", "Sound bank: cannot open", true},
        {false, "online_identity.txt", "the identity file", true},
        {false, "online_stats.db", "online_stats.db\" cannot be opened", true},
        {false, "remote/4242/Controls.dat", "\"/Controls.dat\" cannot be read", false},
    };
    for (const SCase& sCase : aCases)
    {
        SCOPED_TRACE(sCase.m_szName);
        AppTest::CTempFolder sUser;
        ASSERT_TRUE(AppTest::WriteBinaryFile(sUser.File("general.cfg"), PatternConfig()));
        if (std::string(sCase.m_szName) != "online_identity.txt")
        {
            const std::string sIdentity = "user_id=4242\npersona=Tester\n";
            ASSERT_TRUE(AppTest::WriteBinaryFile(sUser.File("online_identity.txt"), {sIdentity.begin(), sIdentity.end()}));
        }
        std::string sData = QELBRIN_DATA_DIR;
        if (sCase.m_bInData)
        {
            sData = sUser.File("data");
            ASSERT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {sCase.m_szName}));
        }
        const std::string sFifo = (sCase.m_bInData ? sData : sUser.Path()) + "/" + sCase.m_szName;
        std::filesystem::create_directories(std::filesystem::path(sFifo).parent_path());
        ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
        // OpenAL's null device, so that the sound bank is loaded.
        const AppTest::SProcessResult sResult =
            AppTest::RunProcess(GamePath(), {"--user-dir", sUser.Path(), "--data", sData},
                                {"QELBRIN_QUIT_AFTER_FRAMES=3", "ALSOFT_DRIVERS=null"}, 240.0);
        EXPECT_FALSE(sResult.m_bTimedOut);
        ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
        EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
        // The online services start before the log opens: their reports are on stderr.
        const std::string sLog = AppTest::ReadTextFile(sUser.File("Log.txt"));
        EXPECT_NE((sLog + sResult.m_sStderr).find(sCase.m_szReport), std::string::npos) << sLog << sResult.m_sStderr;
        EXPECT_NE(sLog.find("MainGame End Init"), std::string::npos);
        struct stat St{};
        ASSERT_EQ(::lstat(sFifo.c_str(), &St), 0);
        EXPECT_EQ(S_ISFIFO(St.st_mode), sCase.m_bLeftAlone);
    }
}

// A game run leaves folders in its user folder (remote/<id>/...): the test's
// temporary folders go whole, and nothing stays in TMPDIR.
TEST(GameProcessCleanup, ProcessTestsLeaveNothingInTheTemporaryFolder)
{
    AppTest::CTempFolder sTemp;
    ASSERT_FALSE(sTemp.Path().empty());
    char szSelf[4096] = {};
    const ssize_t nLength = ::readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    ASSERT_GT(nLength, 0);
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    const AppTest::SProcessResult sResult =
        AppTest::RunProcess(szSelf, {"--gtest_filter=GameProcessTest.MissingConfigurationRunsTheToolOnce"},
                            {"TMPDIR=" + sTemp.Path(), "QELBRIN_TEST_HOME="}, 240.0);
    EXPECT_TRUE(sResult.m_bExited && sResult.m_nExitCode == 0) << sResult.m_sStderr;
    std::vector<std::string> aLeft;
    for (const auto& Entry : std::filesystem::directory_iterator(sTemp.Path()))
        aLeft.push_back(Entry.path().filename().string());
    EXPECT_TRUE(aLeft.empty()) << ::testing::PrintToString(aLeft);
}
