// FFmpeg is opened by whichever thread opens the first video: threads racing
// for the first load all get the one table, loaded once. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "media/ffmpeg_library.h"

TEST(FfmpegLoadThreadTest, EveryThreadGetsTheSameLoad)
{
    std::vector<const SFfmpegFunctions*> apSeen(8, nullptr);
    std::vector<std::thread> aThreads;
    for (size_t i = 0; i < apSeen.size(); ++i)
        aThreads.emplace_back([&apSeen, i] { apSeen[i] = LoadFfmpeg(); });
    for (std::thread& rThread : aThreads)
        rThread.join();
    ASSERT_NE(apSeen[0], nullptr);
    for (const SFfmpegFunctions* pSeen : apSeen)
        EXPECT_EQ(pSeen, apSeen[0]);
    EXPECT_EQ(LoadedFfmpeg(), apSeen[0]);
    EXPECT_EQ(LoadFfmpeg(), apSeen[0]);
}
