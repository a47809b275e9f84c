// The game with sound switched on and no audio device: it starts, writes one
// log line about it and runs silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/general_config.h"
#include "support/app_process.h"

namespace
{
// The game binary is looked up beside the data folder: everything from the last slash on is cut,
// so a data folder "/build/data" gives "/build/qelbrin".
std::string GamePath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin";
}

// Each search resumes one character after the previous match, so overlapping matches count
// separately.
size_t CountOf(const std::string& p_sText, const std::string& p_sWhat)
{
    size_t nCount = 0;
    for (size_t nAt = p_sText.find(p_sWhat); nAt != std::string::npos; nAt = p_sText.find(p_sWhat, nAt + 1))
        ++nCount;
    return nCount;
}
} // namespace

TEST(GameSoundProcess, SoundOnWithoutAudioDeviceStartsAndRunsSilent)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder sFolder;
    SGeneralConfig sConfig;
    SetDefaultGeneralConfig(sConfig);
    sConfig.m_nScreenWidth = 640;
    sConfig.m_nScreenHeight = 480;
    sConfig.m_nSoundFlagA = 1;
    sConfig.m_nSoundFlagB = 1;
    std::vector<unsigned char> aFile(kGeneralConfigFileSize);
    EncodeGeneralConfigFile(sConfig, aFile.data());
    ASSERT_TRUE(AppTest::WriteBinaryFile(sFolder.File("general.cfg"), aFile));
    // The child takes this process's environment: an output that does not exist.
    setenv("ALSOFT_DRIVERS", "no_such_output", 1);
    // OpenAL Soft also reads settings from the file this variable names, so an inherited value
    // would reach the child as well. Both changes stay in this process's environment after the
    // test.
    unsetenv("ALSOFT_CONF");
    const AppTest::SProcessResult sResult =
        AppTest::RunProcess(GamePath(), {"--user-dir", sFolder.Path()}, {"QELBRIN_QUIT_AFTER_FRAMES=30"}, 60.0);
    // An exit code means something only after a normal exit, so this check has to stop the test
    // first.
    ASSERT_TRUE(sResult.m_bExited) << sResult.m_sStderr;
    EXPECT_EQ(sResult.m_nExitCode, 0) << sResult.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(sFolder.File("Log.txt"));
    EXPECT_NE(sLog.find("MainGame Init sound"), std::string::npos) << sLog;
    // Exactly one line over the whole 30-frame run: a report repeated for each frame or each sound
    // would fail here.
    EXPECT_EQ(CountOf(sLog, "no audio device"), 1u) << sLog;
    EXPECT_EQ(sLog.find("SFML:"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("MainGame End Init"), std::string::npos) << sLog;
}
