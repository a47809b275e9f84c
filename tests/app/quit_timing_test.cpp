#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_settings.h"
#include "app/main_game.h"
#include "platform/frame_timer.h"
#include "platform/game_clock.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
struct SFrameLine
{
    int m_nFrame;
    float m_fStep;
    double m_fTotal;
};

// The "Frame N time step S total T" lines of a log.
std::vector<SFrameLine> ReadFrameLines(const std::string& p_sLog)
{
    std::vector<SFrameLine> aLines;
    std::istringstream sStream(p_sLog);
    std::string sLine;
    while (std::getline(sStream, sLine))
    {
        SFrameLine s{};
        if (std::sscanf(sLine.c_str(), "Frame %d time step %f total %lf", &s.m_nFrame, &s.m_fStep, &s.m_fTotal) == 3)
            aLines.push_back(s);
    }
    return aLines;
}

bool ReadQuitLine(const std::string& p_sLog, int& p_rFrame, double& p_rClock)
{
    const size_t nAt = p_sLog.find("Quit at frame ");
    return nAt != std::string::npos &&
           std::sscanf(p_sLog.c_str() + nAt, "Quit at frame %d, game clock %lf", &p_rFrame, &p_rClock) == 2;
}

class QuitTimingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
        AppTest::SetCheckLeaks(false);
        ASSERT_TRUE(AppTest::WriteBinaryFile(m_sFolder.File("general.cfg"), AppTest::SmallWindowConfig()));
    }
    std::string RunGame(const std::vector<std::string>& p_aEnv)
    {
        // The game's start and level load under the sanitizers take most of a
        // minute on a busy machine: the limit only catches a run that never
        // ends, the timing checked is the game clock's.
        const AppTest::SProcessResult sResult =
            AppTest::RunProcess(AppTest::GameExecutablePath(), {"--user-dir", m_sFolder.Path()}, p_aEnv, 240.0);
        EXPECT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
        EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
        return AppTest::ReadTextFile(m_sFolder.File("Log.txt"));
    }
    AppTest::CTempFolder m_sFolder;
};
} // namespace

TEST(MainGameQuit, RequestQuitEndsTheRunAfterItsDelayOfGameTime)
{
    CGameClock* pClock = g_pGameClock != nullptr ? g_pGameClock : new CGameClock(0, 0, 16, nullptr);
    InitFrameTimer();
    MainGame* pGame = new MainGame();
    pGame->m_pSettings->m_nReplayMode = 2;
    pGame->m_pReplayRecord = new SReplayRecord();
    const double dStart = pClock->m_dTotalTime;
    pGame->RequestQuit(1.5f);
    // The picture goes to black over the delay.
    const SScreenFader& rFader = pGame->GetScreenFader(0);
    EXPECT_TRUE(rFader.IsRunning());
    EXPECT_TRUE(rFader.m_bToColour);
    EXPECT_EQ(rFader.m_fDuration, 1.5f);
    EXPECT_EQ(rFader.m_nColour & 0xFFFFFFu, 0u);
    int nFrames = 0;
    while (nFrames < 1000 && pGame->Frame() == 0)
        ++nFrames;
    ++nFrames;
    // 0.04 s a frame: the delay is used up in the 38th frame (1.52 s).
    EXPECT_EQ(nFrames, 38);
    EXPECT_NEAR(pClock->m_dTotalTime - dStart, 1.52, 1e-4);
    delete pGame->m_pReplayRecord;
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
    delete pClock;
}

TEST_F(QuitTimingTest, HeadlessReplayModeTwoStepsBy25thsAndQuitsAfterOneAndAHalfSeconds)
{
    const std::string sLog =
        RunGame({"QELBRIN_REPLAY_MODE=2", "QELBRIN_LOG_TIME_STEPS=1", "QELBRIN_QUIT_DELAY=1.5"});
    const std::vector<SFrameLine> aFrames = ReadFrameLines(sLog);
    ASSERT_EQ(aFrames.size(), 38u) << sLog;
    for (const SFrameLine& s : aFrames)
        EXPECT_FLOAT_EQ(s.m_fStep, 0.04f) << "frame " << s.m_nFrame;
    int nFrame = 0;
    double dClock = 0.0;
    ASSERT_TRUE(ReadQuitLine(sLog, nFrame, dClock)) << sLog;
    EXPECT_EQ(nFrame, 38);
    EXPECT_NEAR(dClock, 1.52, 1e-3);
}

TEST_F(QuitTimingTest, HeadlessQuitRequestEndsTheRunAboutItsDelayLaterOnTheGameClock)
{
    const std::string sLog = RunGame({"QELBRIN_LOG_TIME_STEPS=1", "QELBRIN_QUIT_DELAY=1.5"});
    const std::vector<SFrameLine> aFrames = ReadFrameLines(sLog);
    ASSERT_FALSE(aFrames.empty()) << sLog;
    int nFrame = 0;
    double dClock = 0.0;
    ASSERT_TRUE(ReadQuitLine(sLog, nFrame, dClock)) << sLog;
    EXPECT_EQ(nFrame, aFrames.back().m_nFrame);
    // The quit comes in the frame whose step uses the delay up: never
    // before 1.5 s of game clock, and at most one step (0.1 s) later.
    EXPECT_GE(dClock, 1.5 - 1e-4);
    EXPECT_LE(dClock, 1.6 + 1e-4);
    double dBefore = 0.0;
    for (const SFrameLine& s : aFrames)
    {
        EXPECT_GT(s.m_fStep, 0.0f);
        EXPECT_LE(s.m_fStep, 0.1f + 1e-6f);
        if (s.m_nFrame < nFrame)
            dBefore = s.m_fTotal;
    }
    EXPECT_LT(dBefore, 1.5);
}

// The run's fixed step holds in the level a run option changes to, not only
// on the title screen before it.
TEST_F(QuitTimingTest, ReplayModeTwoHoldsThroughTheRunsLevelChange)
{
    const std::string sLog = RunGame({"QELBRIN_REPLAY_MODE=2", "QELBRIN_LOG_TIME_STEPS=1", "QELBRIN_LEVEL=1"});
    const size_t nChange = sLog.find("Level change 1 of 1 requested");
    ASSERT_NE(nChange, std::string::npos) << sLog;
    const std::vector<SFrameLine> aFrames = ReadFrameLines(sLog.substr(nChange));
    ASSERT_FALSE(aFrames.empty()) << sLog;
    for (const SFrameLine& s : aFrames)
        EXPECT_FLOAT_EQ(s.m_fStep, 0.04f) << "frame " << s.m_nFrame;
}
