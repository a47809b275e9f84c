// FFmpeg opened at run time: the sonames from the headers, the all-or-nothing
// open (one load shared by every thread: ffmpeg_load_thread_test.cpp), and a
// player that skips its videos when FFmpeg cannot be loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/ffmpeg_library.h"
#include "video_fixture.h"

TEST(FfmpegLibrary, OpensTheLibrariesTheHeadersNameAndResolvesEveryFunction)
{
    const FfmpegLibraryNames Names = DefaultFfmpegLibraryNames();
    EXPECT_EQ(Names[size_t(EFfmpegLibrary::Codec)], "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(Names[size_t(EFfmpegLibrary::Resample)],
              "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));

    CFfmpegLibraries Libraries;
    std::string sError;
    ASSERT_TRUE(Libraries.Open(Names, sError)) << sError;
    EXPECT_TRUE(sError.empty());
    const SFfmpegFunctions& Av = Libraries.Functions();
#define QELBRIN_EXPECT_RESOLVED(p_Library, p_Name) EXPECT_NE(Av.p_Name, nullptr) << #p_Name;
    QELBRIN_FFMPEG_FUNCTIONS(QELBRIN_EXPECT_RESOLVED)
#undef QELBRIN_EXPECT_RESOLVED
    EXPECT_EQ(Av.avformat_version() >> 16, unsigned(LIBAVFORMAT_VERSION_MAJOR));
    // The functions work: a frame made and freed through the table.
    AVFrame* pFrame = Av.av_frame_alloc();
    ASSERT_NE(pFrame, nullptr);
    Av.av_frame_free(&pFrame);
    EXPECT_EQ(pFrame, nullptr);
}

TEST(FfmpegLibrary, FailedOpenNamesTheLibraryAndKeepsNothing)
{
    struct SCase
    {
        EFfmpegLibrary m_eLibrary;
        const char* m_szName;
        const char* m_szError; // must appear in the error
    };
    const SCase aCases[] = {
        {EFfmpegLibrary::Format, "libqelbrin_missing_avformat.so.1", "cannot load libqelbrin_missing_avformat.so.1"},
        {EFfmpegLibrary::Util, "libqelbrin_missing_avutil.so.1", "cannot load libqelbrin_missing_avutil.so.1"},
        // A library that loads but is not the one asked for.
        {EFfmpegLibrary::Scale, "libz.so.1", "libz.so.1 has no swscale_version"},
    };
    CFfmpegLibraries Libraries;
    for (const SCase& rCase : aCases)
    {
        SCOPED_TRACE(rCase.m_szName);
        FfmpegLibraryNames Names = DefaultFfmpegLibraryNames();
        Names[size_t(rCase.m_eLibrary)] = rCase.m_szName;
        std::string sError;
        EXPECT_FALSE(Libraries.Open(Names, sError));
        EXPECT_NE(sError.find(rCase.m_szError), std::string::npos) << sError;
        EXPECT_FALSE(Libraries.IsOpen());
        EXPECT_EQ(Libraries.Functions().avutil_version, nullptr);
        EXPECT_EQ(Libraries.Functions().av_read_frame, nullptr);
    }
    // The same object opens the right names afterwards.
    std::string sError;
    EXPECT_TRUE(Libraries.Open(DefaultFfmpegLibraryNames(), sError)) << sError;
}

// Run in a fresh copy of the test program, so that FFmpeg is not loaded yet.
TEST(FfmpegLibraryDeathTest, PlayerWithoutFfmpegRefusesItsVideosAndSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FfmpegLibraryNames Names = DefaultFfmpegLibraryNames();
            Names[size_t(EFfmpegLibrary::Codec)] = "libqelbrin_missing_avcodec.so.1";
            SetFfmpegLibraryNamesBeforeLoad(Names);
            CVantorVideoLibav* pPlayer = CreateVideoPlayer(0, -1, -1);
            const int nFirst = pPlayer->Open(VideoTest::Clip("ramp.mp4").c_str(), 1);
            const int nSecond = pPlayer->Open(VideoTest::Clip("silent.mp4").c_str(), 0);
            const bool bIdle = pPlayer->m_bPlaying == 0;
            pPlayer->UpdateByClock();
            DestroyVideoPlayer();
            std::exit(nFirst == -2 && nSecond == -2 && bIdle && LoadedFfmpeg() == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "FFmpeg is not available.*libqelbrin_missing_avcodec\\.so\\.1");
}
