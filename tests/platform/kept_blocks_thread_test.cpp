#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/kept_blocks.h"

// Threads taking and giving back blocks of one store (the loading and
// rendering threads share the device's; transfers share theirs): every block
// handed out is whole and the kept bytes stay within the bound.
TEST(KeptBlocksThreads, BlocksPassBetweenThreadsWithinTheBound)
{
    CKeptBlocks Kept(64 << 10, 8);
    auto fnWork = [&](uint8_t p_nMark) {
        for (int i = 0; i < 2000; ++i)
        {
            const size_t nSize = 1024 + size_t(i % 7) * 512;
            size_t nCapacity = 0;
            uint8_t* p = Kept.Take(nSize, nSize, &nCapacity);
            if (p == nullptr)
            {
                p = new uint8_t[nSize];
                nCapacity = nSize;
            }
            ASSERT_GE(nCapacity, nSize);
            std::memset(p, p_nMark, nCapacity);
            for (size_t k = 0; k < nCapacity; k += 256)
                ASSERT_EQ(p[k], p_nMark);
            Kept.GiveBack(p, nCapacity);
        }
    };
    std::vector<std::thread> aThreads;
    for (uint8_t n = 1; n <= 4; ++n)
        aThreads.emplace_back(fnWork, n);
    for (std::thread& t : aThreads)
        t.join();
    EXPECT_LE(Kept.Bytes(), size_t(64) << 10);
}
