// The running game, headless, with its sound written to a WAV file by OpenAL
// Soft's wave output: after the start-up videos the title screen's quit
// question is opened and answered by injected keys. Its title and answer
// labels must reach the draw list as glyphs and its sounds the audio device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/general_config.h"
#include "support/app_process.h"
#include "support/sound_test_data.h"

namespace
{
std::string GamePath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin";
}

// The glyph quads the trace reports for a menu text, -1 when it never drew.
int QueuedGlyphs(const std::string& p_sLog, int p_nTextId)
{
    const std::string sKey = "Menu text " + std::to_string(p_nTextId) + ": ";
    const size_t nAt = p_sLog.find(sKey);
    return nAt == std::string::npos ? -1 : std::atoi(p_sLog.c_str() + nAt + sKey.size());
}

float Loudest(const SWavData& p_rWav)
{
    float fMax = 0.0f;
    for (float f : p_rWav.m_aSamples)
        fMax = std::max(fMax, std::fabs(f));
    return fMax;
}
} // namespace

TEST(TitleQuitQuestion, ShowsItsTextAndPlaysItsSoundsInTheRunningGame)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder sFolder;
    SGeneralConfig sConfig;
    SetDefaultGeneralConfig(sConfig);
    sConfig.m_nScreenWidth = 640;
    sConfig.m_nScreenHeight = 480;
    sConfig.m_nWindowed = 1;
    sConfig.m_nSoundFlagA = 1;
    sConfig.m_nSoundFlagB = 1;
    std::vector<unsigned char> aFile(kGeneralConfigFileSize);
    EncodeGeneralConfigFile(sConfig, aFile.data());
    ASSERT_TRUE(AppTest::WriteBinaryFile(sFolder.File("general.cfg"), aFile));
    const std::string sWave = sFolder.File("game.wav");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", QELBRIN_SOURCE_DIR "/tests/media/alsoft-wave.conf", 1);
    setenv("WAVEOUT", sWave.c_str(), 1);
    // Return on the title opens the main menu, whose last entry (five rows
    // down) asks the quit question; Return answers Validate and the game
    // quits a second later. The frame limit only ends a run whose keys went
    // nowhere.
    const AppTest::SProcessResult sResult =
        AppTest::RunProcess(GamePath(), {"--user-dir", sFolder.Path()},
                            {"QELBRIN_MENU_TEXT_TRACE=1", "QELBRIN_TEST_MENU_KEYS=150:Return,200:Down,220:Down,240:Down,260:Down,280:Down,320:Return,420:Return",
                             "QELBRIN_QUIT_AFTER_FRAMES=2000"},
                            180.0);
    unsetenv("WAVEOUT");
    unsetenv("ALSOFT_CONF");
    setenv("ALSOFT_DRIVERS", "null", 1);
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(sFolder.File("Log.txt"));

    // The question's title ("Are you sure?"), its line and both answers.
    for (int nText : {133474, 133265, 133179, 133180})
        EXPECT_GT(QueuedGlyphs(sLog, nText), 3) << "text " << nText << "\n" << sLog;
    // It quit through the answer, long before the frame limit.
    int nFrame = 0;
    const size_t nQuit = sLog.find("Quit at frame ");
    ASSERT_NE(nQuit, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nQuit, "Quit at frame %d", &nFrame), 1);
    EXPECT_LT(nFrame, 1900) << sLog;

    // The menus' sounds reached the device (the start-up videos play silent
    // and nothing else sounds on the title).
    SWavData sWav;
    ASSERT_TRUE(ReadWavFile(sWave, sWav));
    EXPECT_GT(Loudest(sWav), 0.01f);
}
