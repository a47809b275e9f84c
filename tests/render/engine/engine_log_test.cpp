/*
 * Checks the engine's log through the files it writes and the stamp it puts before a line.
 * EngineLog and its plain variants reach debug.log at once, while EngineLogSection lines are held
 * back and come out in engine.log, grouped by section, on a flush or close. A test can thus read
 * debug.log at any moment but has to flush or close before it looks for sections in engine.log.
 * Channels, debug switch and frame source are global, so the fixture sets them up before a test
 * and puts them back after it.
 */
#include "platform/user_folders.h"
#include "render/engine/engine_log.h"
#include "support/gzip_writer.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace FilesTest;
using namespace SarvelEngine;

namespace
{
// A fixed frame number, so the expected stamp can be written out as [F:12].
int32_t FrameTwelve()
{
    return 12;
}

// Fresh "debug.log" and "engine.log" in a temporary state folder.
class EngineLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Channels left open by earlier code are closed first, so that the engine log opens in
        // this test's own folder and gets its expected number.
        CloseLogChannels();
        SetEngineDebugSwitch(true);
        EXPECT_EQ(OpenEngineLog(), kEngineLogChannel);
    }
    void TearDown() override
    {
        CloseLogChannels();
        SetEngineDebugSwitch(true);
        // Without a source the stamp shows frame 0, which the pattern in the threaded test relies
        // on.
        SetEngineLogFrameSource(nullptr);
    }
    std::string Read(const char* p_szName) const
    {
        return ReadTextFile(GetUserFolder(e_UserFolderState) + "/" + p_szName);
    }

    CFolderScope m_Scope;
};
} // namespace

TEST(EngineLogStamp, Format)
{
    struct SCase
    {
        int32_t m_nFlags;
        int32_t m_nFrame;
        double m_dSeconds;
        const char* m_szExpected;
    };
    // Flag 1 adds the frame and flag 2 the time; with 0 the text is empty. 65.25 seconds are 1
    // minute and 5.250. Hours run past 24, as in 25:01:01, and a negative time is shown as zero.
    const SCase aCases[] = {
        {3, 12, 65.25, "[00:01:05.250] [F:12] "},
        {2, 0, 25 * 3600.0 + 61.5, "[25:01:01.500] "},
        {2, 0, 3599.999, "[00:59:59.998] "}, // cut toward zero
        {1, -1, 0.0, "[F:-1] "},
        {0, 5, 10.0, ""},
        {2, 0, -4.0, "[00:00:00.000] "},
    };
    for (const SCase& Case : aCases)
    {
        char szOut[64];
        int n = FormatLogStamp(szOut, sizeof(szOut), Case.m_nFlags, Case.m_nFrame, Case.m_dSeconds);
        EXPECT_STREQ(szOut, Case.m_szExpected);
        // The result is the length without the terminating zero.
        EXPECT_EQ(n, static_cast<int>(std::string(Case.m_szExpected).size()));
    }
}

TEST_F(EngineLogTest, ChannelsSectionsAndStamps)
{
    SetEngineLogFrameSource(FrameTwelve);
    // The sections are sent out of order, memory first, to show that engine.log sorts them while
    // keeping the order within a section.
    EngineLogSection(e_LogSectionMemory, false, false, "Texture Handles\t\t= %d / %d  (Max ID = %d)\n", 3,
                     2500, 2);
    EngineLogSection(e_LogSectionDevice, false, false, "device\n");
    EngineLogSection(e_LogSectionPerformance, false, false, "perf\n");
    EngineLogSection(e_LogSectionDevice, false, false, "device 2\n");
    EngineLog(true, true, "Loading mesh %s", "rock.msh");
    // No stamp is asked for, since this text finishes the line begun by the call before.
    EngineLog(false, false, " (Success)\n");
    // This text is not a format string, so its percent signs come out unchanged.
    EngineLogText("100% as it stands %d\n", false, false);
    EngineLogPlain("plain %d\n", 7);

    // debug.log is written line by line.
    const std::string sDebug = Read("debug.log");
    // A pattern, because the seconds depend on when the test runs.
    EXPECT_TRUE(std::regex_match(
        sDebug, std::regex("\\[00:00:[0-9]{2}\\.[0-9]{3}\\] \\[F:12\\] Loading mesh rock\\.msh"
                           " \\(Success\\)\n100% as it stands %d\nplain 7\n")))
        << sDebug;
    // engine.log is written at close, grouped by section.
    EXPECT_EQ(Read("engine.log"), "");
    CloseLogChannels();
    EXPECT_EQ(Read("engine.log"), "\n[Device Info]\n\ndevice\ndevice 2\n\n[Performance Info]\n\nperf\n"
                                  "\n[Memory Info]\n\nTexture Handles\t\t= 3 / 2500  (Max ID = 2)\n");
    CloseLogChannels(); // harmless
}

TEST_F(EngineLogTest, DebugSwitchOffKeepsOnlyTheEngineLog)
{
    SetEngineDebugSwitch(false);
    EngineLog(false, false, "dropped\n");
    EngineLogText("dropped\n", false, false);
    EngineMessageBox("dropped");
    EngineLogSection(e_LogSectionMemory, false, false, "kept\n");
    FlushLogChannel(kEngineLogChannel);
    EXPECT_EQ(Read("debug.log"), "");
    // The headings are written for empty sections too.
    EXPECT_EQ(Read("engine.log"), "\n[Device Info]\n\n\n[Performance Info]\n\n\n[Memory Info]\n\nkept\n");
}

TEST_F(EngineLogTest, ExtraChannelsAndWholeLinesUnderThreads)
{
    int nChannel = OpenLogChannel("extra.log", 0);
    EXPECT_EQ(nChannel, 2);
    // Opening a name again gives back its existing channel, and the same holds for debug.log.
    EXPECT_EQ(OpenLogChannel("extra.log", 0), 2);
    EXPECT_EQ(OpenLogChannel("debug.log", 0), kDebugLogChannel);
    WriteLogChannel(nChannel, 0, "first\n", false, false);
    EXPECT_EQ(Read("extra.log"), "first\n");
    WriteLogChannel(nChannel + 5, 0, "nowhere\n", false, false); // no such channel: ignored

    const int kThreads = 8;
    const int kLines = 200;
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t)
        aThreads.emplace_back(
            [t]
            {
                for (int i = 0; i < kLines; ++i)
                {
                    // The long tail of dots makes a line that was cut or mixed with another
                    // thread's fail the pattern, which wants exactly 32.
                    EngineLog(true, true, "thread %d line %d %s\n", t, i, "................................");
                    EngineLogSection(t % 3, false, false, "s%d %d %d\n", t % 3, t, i);
                }
            });
    for (std::thread& Thread : aThreads)
        Thread.join();
    CloseLogChannels();

    std::istringstream Debug(Read("debug.log"));
    std::string sLine;
    int nCount = 0;
    const std::regex Pattern("\\[[0-9:.]{12}\\] \\[F:0\\] thread [0-7] line [0-9]+ \\.{32}");
    while (std::getline(Debug, sLine))
    {
        ASSERT_TRUE(std::regex_match(sLine, Pattern)) << sLine;
        ++nCount;
    }
    EXPECT_EQ(nCount, kThreads * kLines);

    // engine.log: every section-0 line before section 1, before section 2.
    std::istringstream Engine(Read("engine.log"));
    int nSection = 0;
    int nLines = 0;
    const std::regex SectionLine("s([0-2]) [0-7] [0-9]+");
    while (std::getline(Engine, sLine))
    {
        // Headings and blank lines do not match and are passed over.
        std::smatch Match;
        if (!std::regex_match(sLine, Match, SectionLine))
            continue;
        int nThis = std::stoi(Match[1]);
        // The section number may stay or rise but not fall, which proves the grouping although the
        // threads wrote in mixed order.
        EXPECT_GE(nThis, nSection);
        nSection = nThis;
        ++nLines;
    }
    // 8 threads x 200 lines are 1600, so no line was lost.
    EXPECT_EQ(nLines, kThreads * kLines);
}
