// The subtitle reader's rules (a table of files and what each gives) and the
// player's clock, cue changes and fade, with authored files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/zun_file.h"
#include "ui/subtitle_player.h"

namespace
{
// Feeds subtitle text to ParseSubtitleText and whole files to CSubtitlePlayer. This lookup serves
// both: the reader takes it as an argument, the player through the installed services, and a name
// other than its two gives -1, which the reader reports as not found. The table test checks the
// result, the cue count and the start of the message for each text. The player tests write a clip
// into a folder of their own, open it by its video name, then move the clock with Update and read
// the current cue, its alpha and the state.
int32_t FindName(const char* p_szName)
{
    if (std::strcmp(p_szName, "T_ONE") == 0)
        return 0x20101;
    if (std::strcmp(p_szName, "T_TWO") == 0)
        return 0x20102;
    return -1;
}

// One text and what the reader must give for it. The cue count also holds for failures: it is the
// number of cues accepted before the error, so an overlapping second cue leaves 1.
struct SParseCase
{
    const char* m_szName;
    std::string m_sText;
    bool m_bOk;
    int32_t m_nCues;
    const char* m_szMessage; // start of the message, empty for none
};

std::string ManyCues(int p_nCount)
{
    std::string s;
    for (int i = 0; i < p_nCount; ++i)
    {
        char szLine[64];
        std::snprintf(szLine, sizeof(szLine), "00:%02d:%02d,000 --> 00:%02d:%02d,500\nT_ONE\n", (i + 1) / 60,
                      (i + 1) % 60, (i + 1) / 60, (i + 1) % 60);
        s += szLine;
    }
    return s;
}
} // namespace

TEST(SubtitleReaderTest, FilesAndWhatTheyGive)
{
    const SParseCase aCases[] = {
        {"good", "00:00:01,500 --> 00:00:03,000\nT_ONE\n", true, 1, ""},
        {"numbered style", "1\n00:00:01,500 --> 00:00:03,000\nT_ONE\n\n2\n00:00:03,000 --> 00:00:04,000\n\nT_TWO\n",
         true, 2, ""},
        {"trailing spaces", "00:00:01,500 --> 00:00:03,000   \nT_ONE  \n", true, 1, ""},
        {"one-digit fields", "0:0:1,500 --> 0:0:3,000\nT_ONE\n", false, 0,
         "La ligne 1 n'est pas correcte: format attendu 'hh:mm:ss,ccc --> hh:mm:ss,ccc' => 0:0:1,500 --> 0:0:3,000"},
        {"29 characters, not numbers", "00:00:01,500 --> 00:00:xx,000\nT_ONE\n", false, 0,
         "La ligne 1 n'est pas correcte: format attendu"},
        {"CR LF numbering", "1\r\n00:00:01,500 --> 00:00:03,000\r\nX_ONE\r\n", false, 0,
         "La ligne 5 n'est pas correcte: identifiant de text attendu => X_ONE"},
        {"unknown name", "00:00:01,500 --> 00:00:03,000\nT_NONE\n", false, 0,
         "La ligne 2 n'est pas correcte: identifiant de text introuvable => T_NONE"},
        {"starts during its predecessor",
         "00:00:01,000 --> 00:00:03,000\nT_ONE\n00:00:02,000 --> 00:00:04,000\nT_TWO\n", false, 1,
         "La ligne 3 n'est pas correcte: le soustitre commence avant ou pendant son pr"},
        {"end equal to start", "00:00:01,000 --> 00:00:01,000\nT_ONE\n", false, 0,
         "La ligne 1 n'est pas correcte: le soustitre semble avoir des temps incorrectes"},
        {"long line ends the file", "00:00:01,000 --> 00:00:02,000\nT_ONE\n" + std::string(256, 'x') +
                                        "\n00:00:03,000 --> 00:00:02,000\nT_TWO\n",
         true, 1, ""},
        {"128 cues", ManyCues(128), true, 128, ""},
        {"129 cues", ManyCues(129), false, 128, "La ligne 257 n'est pas correcte: trop de soustitres"},
    };
    for (const SParseCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        // The array is four cues longer than the limit handed to the reader, so the limit and not
        // the array's size must stop the 129 cue case.
        SSubtitleCue aCues[CSubtitlePlayer::k_nMaxCues + 4];
        // Starts at -1 so that an expected count of 0 has to be written by the reader.
        int32_t nCount = -1;
        std::string sMessage;
        EXPECT_EQ(ParseSubtitleText(c.m_sText.data(), c.m_sText.size(), FindName, aCues, CSubtitlePlayer::k_nMaxCues,
                                    nCount, sMessage),
                  c.m_bOk);
        EXPECT_EQ(nCount, c.m_nCues);
        // rfind from position 0 tests only the start of the message; an empty expected start
        // matches whatever the message is.
        EXPECT_EQ(sMessage.rfind(c.m_szMessage, 0), 0u) << sMessage;
    }
    // The times of the good file.
    SSubtitleCue Cue;
    int32_t nCount = 0;
    std::string sMessage;
    const std::string sGood = "00:00:01,500 --> 01:02:03,004\nT_TWO\n";
    ASSERT_TRUE(ParseSubtitleText(sGood.data(), sGood.size(), FindName, &Cue, 1, nCount, sMessage));
    EXPECT_FLOAT_EQ(Cue.m_fStart, 1.5f);
    // 1 * 3600 + 2 * 60 + 3 + 0.004 = 3723.004 seconds.
    EXPECT_FLOAT_EQ(Cue.m_fEnd, 3723.004f);
    EXPECT_EQ(Cue.m_nTextId, 0x20102);
}

// Gives each test a data folder and the three subtitle services, and puts the shared settings back
// afterwards.
class SubtitlePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetErrorBoxEnabled(false);
        // A folder of this process and test: the tests run side by side.
        m_sRoot = ::testing::TempDir() + "subtitle_player_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code oError;
        std::filesystem::remove_all(m_sRoot, oError);
        // create_directories returns true only when it creates something, so a folder left from an
        // earlier run has to be removed first.
        ASSERT_TRUE(std::filesystem::create_directories(m_sRoot + "/Video", oError)) << oError.message();
        SetDataRoot(m_sRoot.c_str());
        SSubtitleServices Services;
        Services.m_pfnFindTextId = FindName;
        Services.m_pfnSubtitlesOn = [] { return s_bOn; };
        Services.m_pfnStopVoiceStream = [] { ++s_nStops; };
        SetSubtitleServices(Services);
        // The statics outlive a single test, so they are set again here.
        s_bOn = true;
        s_nStops = 0;
    }
    void TearDown() override
    {
        // The services and the data root are shared by the whole process, so both are restored
        // before the folder they refer to is deleted.
        SetSubtitleServices(SSubtitleServices());
        SetDataRoot(QELBRIN_DATA_DIR);
        std::error_code oError;
        std::filesystem::remove_all(m_sRoot, oError);
    }
    // Replaces the clip's subtitle file, with the bytes unchanged by the binary mode. A failed
    // assertion here leaves only this helper, not the calling test.
    void Write(const std::string& p_sText)
    {
        FILE* pFile = std::fopen((m_sRoot + "/Video/clip.zunsrt").c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fwrite(p_sText.data(), 1, p_sText.size(), pFile);
        std::fclose(pFile);
    }
    std::string m_sRoot;
    // Static because the service lambdas capture nothing and so can't reach a fixture object.
    static inline bool s_bOn = true;
    static inline int s_nStops = 0;
};

TEST_F(SubtitlePlayerTest, CuesFollowTheClockAndFadeInTheirLastThreeTenths)
{
    Write("1\n00:00:01,000 --> 00:00:02,000\nT_ONE\n\n2\n00:00:02,500 --> 00:00:03,000\nT_TWO\n");
    CSubtitlePlayer Player;
    EXPECT_EQ(CSubtitlePlayer::BuildFileName("/../../Video/FMV_BrankelSurvival.mp4"),
              "/../../Video/FMV_BrankelSurvival.zunsrt");
    // Open swaps the video's extension for the subtitle one and finds the file in the Video folder
    // under the data root, despite the leading parent steps.
    ASSERT_TRUE(Player.Open("/../../Video/clip.mp4"));
    EXPECT_TRUE(Player.IsLoaded());
    EXPECT_EQ(Player.GetState(), CSubtitlePlayer::e_State_Opened);
    EXPECT_TRUE(Player.Start());
    EXPECT_FALSE(Player.Start()) << "only the first start counts";
    EXPECT_EQ(Player.GetLineOffset(), 2);

    // Clock 1.5: the cue has 0.5 s left, more than the 0.3 s fade, so it is fully opaque.
    Player.Update(1.5f);
    EXPECT_EQ(Player.GetCurrent(), 0);
    EXPECT_EQ(Player.GetCueAlpha(), 255);
    Player.Update(0.35f); // 0.15 s left of 1.0..2.0
    // 0.15 / 0.3 * 255 = 127.5, so either rounding is accepted.
    EXPECT_NEAR(Player.GetCueAlpha(), 128, 1);
    // Clock 2.05: the first cue ended at 2.0 and the second begins at 2.5, but it is already the
    // current one.
    Player.Update(0.2f); // past the end: the second cue, not started yet
    EXPECT_EQ(Player.GetCurrent(), 1);
    // Clock 3.05, past the last cue's end at 3.0.
    Player.Update(1.0f);
    EXPECT_EQ(Player.GetState(), CSubtitlePlayer::e_State_Idle) << "after the last cue";

    // Stop stops the video's voice only while playing.
    ASSERT_TRUE(Player.Open("/../../Video/clip.mp4"));
    Player.Start();
    Player.Stop();
    Player.Stop();
    // The second Stop finds nothing playing. The count runs from the start of the test, so it also
    // shows that running out of cues did not stop the voice.
    EXPECT_EQ(s_nStops, 1);
}

TEST_F(SubtitlePlayerTest, OffMissingOrDamagedFilesPlayWithoutSubtitles)
{
    CSubtitlePlayer Player;
    // A name too short to hold an extension and one of 600 characters are refused, and the player
    // stays idle.
    EXPECT_FALSE(Player.Open("a.mp"));
    EXPECT_FALSE(Player.Open(std::string(600, 'v').c_str()));
    EXPECT_EQ(Player.GetState(), CSubtitlePlayer::e_State_Idle);

    EXPECT_TRUE(Player.Open("/../../Video/clip.mp4")); // no file
    EXPECT_FALSE(Player.IsLoaded());

    Write("00:00:01,000 --> 00:00:02,000\nT_ONE\n");
    // The file is now there and valid, so only the switch keeps it from being loaded.
    s_bOn = false;
    EXPECT_TRUE(Player.Open("/../../Video/clip.mp4"));
    EXPECT_FALSE(Player.IsLoaded());
    // Start works without cues, so the video's state still goes to playing.
    EXPECT_TRUE(Player.Start());
    EXPECT_EQ(Player.GetState(), CSubtitlePlayer::e_State_Playing);

    // A damaged file keeps none of the cues read before its error.
    s_bOn = true;
    Write("00:00:01,000 --> 00:00:02,000\nT_ONE\n00:00:01,500 --> 00:00:02,500\nT_TWO\n");
    EXPECT_TRUE(Player.Open("/../../Video/clip.mp4"));
    EXPECT_FALSE(Player.IsLoaded());
    // The first cue was valid and would have left 0x20101 here; 0 shows that it was discarded.
    EXPECT_EQ(Player.GetCue(0).m_nTextId, 0);
}
