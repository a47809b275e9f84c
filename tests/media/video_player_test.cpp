// The video player without any audio context (no sound manager, as on a
// machine without an audio device) and without a renderer.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "video_fixture.h"

using namespace VideoTest;

TEST(VideoPlayerWithoutAudio, ClipWithSoundPlaysSilentOnTheWallClockAndSkipsPromptly)
{
    CVantorVideoLibav* pPlayer = CreateVideoPlayer(0, -1, -1);
    pPlayer->SetVolume(80.0f);
    ASSERT_EQ(pPlayer->Open(Clip("ramp.mp4").c_str(), 1), 1);
    EXPECT_FALSE(pPlayer->HasSound());
    EXPECT_EQ(pPlayer->GetTexture(), -1);
    EXPECT_EQ(pPlayer->GetDisplayMode(), 0);
    EXPECT_NEAR(pPlayer->GetDuration(), 2.0f, 0.1f);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PlayUntilFinished(pPlayer, 0.8));
    // The wall clock paces the pictures: about 25 a second, never ahead.
    EXPECT_GT(pPlayer->GetPresentedCount(), 10);
    EXPECT_LE(pPlayer->GetPresentedCount(), int(Seconds(Start) * 25.0) + 2);
    const auto Skip = std::chrono::steady_clock::now();
    DestroyVideoPlayer();
    EXPECT_LT(Seconds(Skip), 0.1);
    EXPECT_EQ(g_pVideoPlayer, nullptr);
}

TEST(VideoPlayerWithoutAudio, PlaysToTheEndThenReportsFinished)
{
    CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
    ASSERT_EQ(pPlayer->Open(Clip("silent.mp4").c_str(), 1), 1);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PlayUntilFinished(pPlayer, 6.0));
    EXPECT_GT(Seconds(Start), 1.7);
    EXPECT_GE(pPlayer->GetPresentedCount(), 40);
    EXPECT_EQ(pPlayer->m_bPlaying, 0);
    // A finished player closes again, stops again and is destroyed without trouble.
    pPlayer->Stop();
    pPlayer->Close();
    DestroyVideoPlayer();
}

// A FIFO (or any file that is not a regular one) named like a video is
// refused at once: opening it must not wait for a writer.
TEST(VideoPlayerWithoutAudio, FifoIsRefusedWithoutBlocking)
{
    const std::string sFifo = "/tmp/qelbrin_video_fifo_" + std::to_string(::getpid()) + ".mp4";
    ::unlink(sFifo.c_str());
    ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
    CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(pPlayer->Open(sFifo.c_str(), 0), -2);
    EXPECT_LT(Seconds(Start), 1.0);
    DestroyVideoPlayer();
    ::unlink(sFifo.c_str());
}
