// The video player on OpenAL Soft's null or wave output, its pictures in an
// engine texture on the recording backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "real_sound.h"
#include "support/render_resources_fixture.h"
#include "video_fixture.h"

using namespace RealSoundTest;
using namespace VideoTest;

namespace
{
// Zero crossings per second of one channel over a stretch: twice the frequency.
double ToneFrequency(const SWavData& p_rWav, float p_fFrom, float p_fTo)
{
    const int nFrom = int(p_fFrom * float(p_rWav.m_nRate));
    // The divisor below is the asked stretch, not the clamped one, so the stretch should end
    // inside the recording; cut short it would give too low a frequency.
    const int nTo = std::min(p_rWav.Frames(), int(p_fTo * float(p_rWav.m_nRate)));
    int nCrossings = 0;
    for (int i = nFrom + 1; i < nTo; ++i)
    {
        const float a = p_rWav.m_aSamples[size_t(i - 1) * size_t(p_rWav.m_nChannels)];
        const float b = p_rWav.m_aSamples[size_t(i) * size_t(p_rWav.m_nChannels)];
        // Zero counts as not negative, so a swing from minus through an exact 0 to plus is one
        // crossing, not two.
        if ((a < 0.0f) != (b < 0.0f))
            ++nCrossings;
    }
    // A 440 Hz tone over 1.4 s crosses zero 1232 times; 1232 / 2 / 1.4 is 440 again.
    return double(nCrossings) / 2.0 / double(p_fTo - p_fFrom);
}

// Seconds from the first to the last frame louder than the level on channel 0.
float SoundLength(const SWavData& p_rWav, float p_fLevel)
{
    int nFirst = -1;
    int nLast = -1;
    for (int i = 0; i < p_rWav.Frames(); ++i)
        if (std::fabs(p_rWav.m_aSamples[size_t(i) * size_t(p_rWav.m_nChannels)]) > p_fLevel)
        {
            // The first loud frame is kept and the last one moved along, so the quiet moments
            // inside each wave do not end the sound.
            if (nFirst < 0)
                nFirst = i;
            nLast = i;
        }
    return nFirst < 0 ? 0.0f : float(nLast - nFirst) / float(p_rWav.m_nRate);
}
} // namespace

TEST(VideoPlayerAudio, ClipShowsItsFramesInOrderAndItsToneLastsTwoSeconds)
{
    // The output has to be chosen before audio is opened in the process; an empty name means it is
    // too late, and the test is skipped.
    const std::string sWave = UseWaveOutput("video");
    if (sWave.empty())
        GTEST_SKIP() << "audio already opened in this process";
    std::vector<int> aFrames;
    float fClock = 0.0f;
    // (25 pictures a second.)
    CStepGaps Gaps(1.0 / 25.0);
    {
        // The sound lives in this inner block so that it is gone before the wave file is read;
        // what is checked afterwards is declared outside.
        CRealSound sSound;
        ResourceTest::CResourceScope sScope;
        ASSERT_TRUE(sScope.IsReady());
        CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
        ASSERT_EQ(pPlayer, g_pVideoPlayer);
        pPlayer->SetVolume(100.0f);
        ASSERT_EQ(pPlayer->Open(Clip("ramp.mp4").c_str(), 1), 1);
        EXPECT_TRUE(pPlayer->HasSound());
        EXPECT_EQ(pPlayer->GetWidth(), 64);
        EXPECT_EQ(pPlayer->GetHeight(), 48);
        ASSERT_GE(pPlayer->GetTexture(), 0);
        EXPECT_EQ(g_nCurrentVideoTexture, pPlayer->GetTexture());
        int nSeen = 0;
        const bool bFinished = PlayUntilFinished(pPlayer, 8.0, [&]() {
            Gaps.Step();
            // The loop steps about every 4 ms and a picture lasts 40 ms, so a picture is read only
            // when the presented count has moved; otherwise each would be listed many times over.
            if (pPlayer->GetPresentedCount() != nSeen)
            {
                nSeen = pPlayer->GetPresentedCount();
                aFrames.push_back(ReadRampFrame(pPlayer->GetBitmap()));
            }
            return true;
        });
        EXPECT_TRUE(bFinished);
        fClock = pPlayer->GetAudioClock();
        DestroyVideoPlayer();
        EXPECT_EQ(g_pVideoPlayer, nullptr);
        EXPECT_EQ(g_nCurrentVideoTexture, -1);
    }
    // Frames in order, all but a couple of the 50 shown (and those a loaded
    // machine kept the loop from stepping for), the last one among them.
    ASSERT_GE(int(aFrames.size()), 48 - Gaps.Missable());
    // Equal neighbours pass. A picture that cannot be read counts as -1 and breaks the order
    // anywhere after a valid frame.
    EXPECT_TRUE(std::is_sorted(aFrames.begin(), aFrames.end()));
    EXPECT_LE(aFrames.front(), 2);
    EXPECT_GE(aFrames.back(), 47);
    EXPECT_NEAR(fClock, 2.0f, 0.15f);

    SWavData sWav;
    ASSERT_TRUE(ReadWavFile(sWave, sWav));
    std::remove(sWave.c_str());
    const float fStart = FirstSoundTime(sWav, 0.01f);
    ASSERT_GE(fStart, 0.0f);
    EXPECT_NEAR(SoundLength(sWav, 0.01f), 2.0f, 0.25f);
    // The stretch keeps 0.2 s or more from either end of the 2 s tone. Over its 1.4 s the allowed
    // 10 Hz are 28 crossings.
    EXPECT_NEAR(ToneFrequency(sWav, fStart + 0.2f, fStart + 1.6f), 440.0, 10.0);
}

TEST(VideoPlayerAudio, SkipMidClipReturnsWithin100Milliseconds)
{
    UseNullOutput();
    CRealSound sSound;
    ResourceTest::CResourceScope sScope;
    for (const char* szClip : {"ramp.mp4", "silent.mp4"})
    {
        CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
        ASSERT_EQ(pPlayer->Open(Clip(szClip).c_str(), 1), 1) << szClip;
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_FALSE(PlayUntilFinished(pPlayer, 0.6));
        EXPECT_GT(pPlayer->GetPresentedCount(), 3) << szClip;
        // Nobody presents any more: the decoders sit on full queues.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Only the destroy is timed: it has to stop decoders that are waiting for room in their
        // queues.
        const auto Skip = std::chrono::steady_clock::now();
        DestroyVideoPlayer();
        EXPECT_LT(Seconds(Skip), 0.1) << szClip;
        EXPECT_LT(Seconds(Start), 2.0);
    }
}

TEST(VideoPlayerAudio, LoopingClipRewinds)
{
    UseNullOutput();
    CRealSound sSound;
    ResourceTest::CResourceScope sScope;
    for (const char* szClip : {"silent.mp4", "ramp.mp4"})
    {
        CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
        pPlayer->SetLoop(true);
        ASSERT_EQ(pPlayer->Open(Clip(szClip).c_str(), 1), 1);
        int64_t nLast = -1;
        int nLastFrame = -1;
        bool bRewound = false;
        // A value above the limit of 5 checked below, so a clip that does not rewind cannot pass
        // by default.
        int nFrameAfter = 99;
        // A looping clip does not finish: false comes from the callback at the rewind or from the
        // 6 s limit, and bRewound tells which.
        EXPECT_FALSE(PlayUntilFinished(pPlayer, 6.0, [&]() {
            const int64_t nNow = pPlayer->GetPresentedTimestamp();
            // Tested before nLast is updated, and it leaves at once, so nLastFrame still holds the
            // last picture from before the rewind.
            if (nNow < nLast)
            {
                bRewound = true;
                nFrameAfter = ReadRampFrame(pPlayer->GetBitmap());
                return false;
            }
            if (nNow != nLast)
                nLastFrame = ReadRampFrame(pPlayer->GetBitmap());
            nLast = nNow;
            return true;
        })) << szClip;
        EXPECT_TRUE(bRewound) << szClip;
        EXPECT_GE(nLastFrame, 40) << szClip;
        EXPECT_LE(nFrameAfter, 5) << szClip;
        DestroyVideoPlayer();
    }
}

// Odd files play to their end (or are refused) and leave no thread behind.
TEST(VideoPlayerAudio, OddAndDamagedFilesEndTheClip)
{
    UseNullOutput();
    CRealSound sSound;
    ResourceTest::CResourceScope sScope;
    const struct
    {
        const char* m_szFile;
        // -2 demands that Open answer -2; for other values the checks below go by what Open
        // answered.
        int m_nOpen;
        int m_nSound; // 1 with sound, 0 silent, -1 either
    } aCases[] = {
        {"missing.mp4", -2, 0},        {"not_video.mp4", -2, 0},      {"empty.mp4", -2, 0},
        {"audio_only.m4a", -2, 0},     {"truncated_no_index.mp4", -2, 0}, {"corrupt_index.mp4", 0, -1},
        {"truncated_data.mp4", 1, -1}, {"corrupt_data.mp4", 1, -1},   {"silent.mp4", 1, 0},
        {"two_video.mp4", 1, 1},       {"six_channel.mp4", 1, 1},     {"three_channel.mp4", 1, 1},
        {"odd_width.mp4", 1, 0},
    };
    for (const auto& sCase : aCases)
    {
        CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
        const int nOpen = pPlayer->Open(Clip(sCase.m_szFile).c_str(), 1);
        if (sCase.m_nOpen == -2)
        {
            EXPECT_EQ(nOpen, -2) << sCase.m_szFile;
        }
        // A damaged index may still open: it must then end like the others.
        if (nOpen == 1)
        {
            if (sCase.m_nSound >= 0)
            {
                EXPECT_EQ(pPlayer->HasSound(), sCase.m_nSound == 1) << sCase.m_szFile;
            }
            EXPECT_TRUE(PlayUntilFinished(pPlayer, 10.0)) << sCase.m_szFile;
        }
        else
        {
            // A refused file must not leave the player in the playing state, or a caller would
            // wait for a clip that has not begun.
            EXPECT_TRUE(pPlayer->IsFinished() || pPlayer->m_bPlaying == 0) << sCase.m_szFile;
        }
        DestroyVideoPlayer();
    }
}

// Valid files whose timing is unusual: sound long before the first picture,
// timestamps far from 0. Each shows nearly all its 50 pictures in order, on
// the sound clock and on the wall clock, and ends within its length + 2 s.
TEST(VideoPlayerAudio, LateFirstPictureAndLateTimestampsPlayToTheEnd)
{
    UseNullOutput();
    CRealSound sSound;
    ResourceTest::CResourceScope sScope;
    ASSERT_TRUE(sScope.IsReady());
    const struct
    {
        const char* m_szFile;
        // Passed to Open: 0 asks for no sound even where the file has it, which puts the pictures
        // on the wall clock.
        int m_nWithSound;
        // Seconds. 50 pictures at 25 a second fill 2 s, so in the 4 s file about 2 s pass before
        // the first one.
        double m_dLength;
    } aCases[] = {
        {"late_first_picture.mkv", 1, 4.0}, {"late_first_picture.mkv", 0, 4.0}, {"offset.mp4", 1, 2.0},
        {"offset.mp4", 0, 2.0},             {"late_start.ts", 0, 2.0},
    };
    for (const auto& sCase : aCases)
    {
        SCOPED_TRACE(std::string(sCase.m_szFile) + (sCase.m_nWithSound != 0 ? " with sound" : " silent"));
        CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
        ASSERT_EQ(pPlayer->Open(Clip(sCase.m_szFile).c_str(), sCase.m_nWithSound), 1);
        EXPECT_EQ(pPlayer->HasSound(), sCase.m_nWithSound != 0);
        std::vector<int> aFrames;
        int nSeen = 0;
        // Counted afresh for each case. A single 100 ms gap allows for int(2.5) = 2 missing
        // pictures, so 46 would then do.
        CStepGaps Gaps(1.0 / 25.0);
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_TRUE(PlayUntilFinished(pPlayer, sCase.m_dLength + 2.0, [&]() {
            Gaps.Step();
            if (pPlayer->GetPresentedCount() != nSeen)
            {
                nSeen = pPlayer->GetPresentedCount();
                aFrames.push_back(ReadRampFrame(pPlayer->GetBitmap()));
            }
            return true;
        }));
        EXPECT_LT(Seconds(Start), sCase.m_dLength + 2.0);
        DestroyVideoPlayer();
        EXPECT_GE(int(aFrames.size()), 48 - Gaps.Missable());
        EXPECT_TRUE(std::is_sorted(aFrames.begin(), aFrames.end()));
        // EXPECT does not leave the test, so an empty list can get here, and back() on it is
        // undefined.
        if (!aFrames.empty())
            EXPECT_GE(aFrames.back(), 47);
    }
}
