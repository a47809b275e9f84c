/*
 * Checks the log file, the debug output, the error boxes and the debug text list by what really
 * reaches them. Hooks catch debug output and message boxes in global strings, while log text is
 * read back from the file once it is closed. The hooks, the box switch and the debug text list are
 * shared by the process, so tests clear them first and put them back at the end.
 */
#include "platform/log.h"
#include "platform/debug_text_kept.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "support/gzip_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace FilesTest;

namespace
{
const char* const kStars = "**************************************************************\n";

// Held by both hooks while they append to the captures below.
std::mutex g_CaptureLock;
std::string g_sDebug;
std::vector<std::string> g_aBoxes;

void CaptureDebug(const char* p_szText)
{
    std::lock_guard<std::mutex> Guard(g_CaptureLock);
    g_sDebug += p_szText;
}

// Joins title and text with a bar, so that one comparison checks both.
void CaptureBox(const char* p_szTitle, const char* p_szText)
{
    std::lock_guard<std::mutex> Guard(g_CaptureLock);
    g_aBoxes.push_back(std::string(p_szTitle) + "|" + p_szText);
}

// Log.txt opened in a temporary state folder for one test.
class LogFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_sDebug.clear();
        g_aBoxes.clear();
        ClearDebugText(true);
        SetDebugOutputHook(CaptureDebug);
        SetMessageBoxHook(CaptureBox);
        OpenLogFile(&m_LogFile);
        ASSERT_TRUE(m_LogFile.IsOpen());
    }
    void TearDown() override
    {
        // Many tests have closed the log by now, so a second close has to be harmless. Boxes are
        // turned on again in case a test stopped while they were off.
        CloseLogFile();
        SetErrorBoxEnabled(true);
        SetMessageBoxHook(nullptr);
        SetDebugOutputHook(nullptr);
    }

    std::string LogPath() const { return GetUserFolder(e_UserFolderState) + "/Log.txt"; }
    // The text between the banner and the closing lines.
    std::string Body()
    {
        // Closing comes first, as it writes the closing lines that are searched for below.
        CloseLogFile();
        std::string sText = ReadTextFile(LogPath());
        std::string sOpen = std::string(kStars) + "\n\n\n";
        std::string sClose = std::string("\n\n\n") + kStars + "******************** Close log file.\n";
        // The first row of stars is followed by the "Log file" line, so this finds the second row,
        // the one that ends the banner.
        size_t nStart = sText.find(sOpen);
        size_t nEnd = sText.rfind(sClose);
        // A missing banner or ending gives an empty body. The last condition also keeps the length
        // below from wrapping round when the two matches overlap.
        if (nStart == std::string::npos || nEnd == std::string::npos || nEnd < nStart + sOpen.size())
            return std::string();
        return sText.substr(nStart + sOpen.size(), nEnd - nStart - sOpen.size());
    }

    // Declared before the file, so the folder is set up first and goes last.
    CFolderScope m_Scope;
    CZunFile m_LogFile;
};
} // namespace

TEST_F(LogFileTest, BannerClosingLinesAndOneNewlinePerLine)
{
    LogPrint("abc");
    LogPrint("abc\n");
    LogPrint("%d%%", 50);
    CloseLogFile();
    // Must leave no trace: the tail compared below ends with the closing lines.
    LogPrint("after close");
    EXPECT_FALSE(m_LogFile.IsOpen());

    std::string sText = ReadTextFile(LogPath());
    // The date is the logging library's own compilation date, which a cached
    // object may keep from another day than this test's: only its form is
    // checked ("Mmm dd yyyy - ").
    std::string sBanner = std::string(kStars) + "******************** Log file\n" +
                          "******************** Compilation date : ";
    EXPECT_EQ(sText.rfind(sBanner, 0), 0u) << sText;
    ASSERT_GE(sText.size(), sBanner.size() + 14);
    const std::string sDate = sText.substr(sBanner.size(), 14);
    EXPECT_EQ(sDate.substr(11), " - ") << sDate;
    EXPECT_EQ(sDate[3], ' ') << sDate;
    EXPECT_EQ(sDate[6], ' ') << sDate;
    std::string sTail = std::string(" \n") + kStars + "\n\n\nabc\nabc\n50%\n\n\n\n" + kStars +
                        "******************** Close log file.\n" + kStars;
    ASSERT_GE(sText.size(), sTail.size());
    EXPECT_EQ(sText.substr(sText.size() - sTail.size()), sTail);
}

TEST_F(LogFileTest, LinesStayWholeWhenEightThreadsLogAtOnce)
{
    const int kThreads = 8;
    const int kLines = 400;
    // Long lines make it likelier that two threads' writes would mix if they were not kept apart.
    const std::string sPad(300, '#');
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t)
        aThreads.emplace_back(
            [t, &sPad]
            {
                for (int i = 0; i < kLines; ++i)
                {
                    LogPrint("thread %d line %d %s", t, i, sPad.c_str());
                    AddDebugText("t%d %d", t, i);
                }
            });
    for (std::thread& Thread : aThreads)
        Thread.join();

    std::istringstream In(Body());
    std::string sLine;
    // The next line number expected from each thread. Threads may interleave freely, but the lines
    // of one thread must keep their order without gaps.
    std::vector<int> aNext(kThreads, 0);
    const std::regex Pattern("thread ([0-7]) line ([0-9]+) #{300}");
    int nCount = 0;
    while (std::getline(In, sLine))
    {
        std::smatch Match;
        ASSERT_TRUE(std::regex_match(sLine, Match, Pattern)) << sLine.substr(0, 80);
        int nThread = std::stoi(Match[1]);
        EXPECT_EQ(std::stoi(Match[2]), aNext[nThread]++);
        ++nCount;
    }
    EXPECT_EQ(nCount, kThreads * kLines);

    // The debug text list kept its 255 lines whole as well.
    ClearDebugText(false);
    int nTexts = 0;
    while (const char* szText = GetNextDebugText())
    {
        EXPECT_TRUE(std::regex_match(szText, std::regex("t[0-7] [0-9]+"))) << szText;
        ++nTexts;
    }
    // 3200 lines were added but only the first 255 fit; the rest were dropped.
    EXPECT_EQ(nTexts, kDebugTextLineCount);
    ClearDebugText(true);
}

TEST_F(LogFileTest, OverLongMessagesAreCutWithTheirNewline)
{
    std::string sLong(20000, 'z');
    LogPrint("%s", sLong.c_str());
    std::string sBody = Body();
    // Two places of the buffer are left for the newline and the end of the string, so even a cut
    // message ends its line.
    EXPECT_EQ(sBody, std::string(kZunLogBufferSize - 2, 'z') + "\n");
}

TEST_F(LogFileTest, ErrorBoxShowsUntilBoxesAreTurnedOff)
{
    ErrorBox("box %d", 1);
    SetErrorBoxEnabled(false);
    ErrorBox("box %d", 2);
    ErrorBoxAndLog("fatal %d", 3);
    SetErrorBoxEnabled(true);
    ASSERT_EQ(g_aBoxes.size(), 1u);
    EXPECT_EQ(g_aBoxes[0], "ZunIO message|box 1");
    // With boxes off, ErrorBox neither shows nor logs, so "box 2" is missing, whereas
    // ErrorBoxAndLog still logs.
    EXPECT_EQ(Body(), "box 1\nfatal 3\n");
}

TEST(DebugOutput, NewlineRules)
{
    g_sDebug.clear();
    SetDebugOutputHook(CaptureDebug);
    DebugPrint("x");
    DebugPrint("y\n");
    DebugPrintLine("x");
    DebugPrintLine("y\n");
    SetDebugOutputHook(nullptr);
    // DebugPrint puts a newline in front as well, DebugPrintLine only at the end, and neither
    // doubles a newline already there: "\nx\n", "\ny\n", "x\n", "y\n".
    EXPECT_EQ(g_sDebug, "\nx\n\ny\nx\ny\n");
}

TEST(DebugText, CapacityOrderAndRewind)
{
    ClearDebugText(true);
    for (int i = 0; i < kDebugTextLineCount + 1; ++i)
        AddDebugText("line %d", i);
    AddDebugText("%s", std::string(400, 'w').c_str()); // full: dropped
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        for (int i = 0; i < kDebugTextLineCount; ++i)
        {
            const char* szText = GetNextDebugText();
            ASSERT_NE(szText, nullptr);
            EXPECT_EQ(std::string(szText), "line " + std::to_string(i));
        }
        EXPECT_EQ(GetNextDebugText(), nullptr);
        // With false the lines stay and reading starts again at the first, so the second pass sees
        // the same list; true empties it.
        ClearDebugText(false);
    }
    ClearDebugText(true);
    AddDebugText("%s", std::string(400, 'w').c_str());
    // The last place of a line's buffer holds the end of the string.
    EXPECT_EQ(std::string(GetNextDebugText()), std::string(kDebugTextLineSize - 1, 'w'));
    EXPECT_EQ(GetNextDebugText(), nullptr);
    ClearDebugText(true);
}

// Turned off, the list takes no line (the game turns it off while nothing
// shows the lines); what was kept before stays, and turned on again it keeps
// lines as before.
TEST(DebugText, LinesAddedWhileNotKeptAreDropped)
{
    ClearDebugText(true);
    // The switch is shared by the process, so this test relies on earlier ones leaving it on.
    ASSERT_TRUE(IsDebugTextKept());
    AddDebugText("kept %d", 1);
    SetDebugTextKept(false);
    EXPECT_FALSE(IsDebugTextKept());
    AddDebugText("dropped %d", 2);
    SetDebugTextKept(true);
    AddDebugText("kept %d", 3);
    std::vector<std::string> aLines;
    while (const char* szText = GetNextDebugText())
        aLines.push_back(szText);
    EXPECT_EQ(aLines, (std::vector<std::string>{"kept 1", "kept 3"}));
    ClearDebugText(true);
}
