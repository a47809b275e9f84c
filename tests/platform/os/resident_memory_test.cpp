#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os/process.h"

TEST(ResidentMemory, TheSecondNumberOfStatmInPagesGivesKilobytes)
{
    struct SCase
    {
        const char* m_szText;
        int64_t m_nPageBytes;
        int64_t m_nKb;
    };
    const SCase aCases[] = {
        {"12345 678 90 1 0 2000 0\n", 4096, 678 * 4},
        {"12345 678 90 1 0 2000 0", 16384, 678 * 16},
        {"1 0 0 0 0 0 0\n", 4096, 0},
        {"  7   9 ", 4096, 36},
        // Not a statm text: refused rather than read as a small number.
        {"", 4096, -1},
        {"12345\n", 4096, -1},
        {"12345 x 3", 4096, -1},
        {"12345 67x 3", 4096, -1},
        {"-1 -2 3", 4096, -1},
        {"1 99999999999999999999 0", 4096, -1},
        {"1 4611686018427387904 0", 4096, -1},
        {"1 2 3", 0, -1},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szText);
        EXPECT_EQ(Os::ParseStatmResidentKb(c.m_szText, std::strlen(c.m_szText), c.m_nPageBytes), c.m_nKb);
    }
    // The text ends at its size, not at a terminator.
    EXPECT_EQ(Os::ParseStatmResidentKb("10 20", 4, 4096), 8);
    EXPECT_EQ(Os::ParseStatmResidentKb(nullptr, 0, 4096), -1);
}

TEST(ResidentMemory, GrowsWithMemoryThisProcessTouches)
{
    const int64_t nBefore = Os::GetResidentMemoryKb();
    ASSERT_GT(nBefore, 0);
    // 64 MB written page by page is resident until freed.
    std::vector<uint8_t> aBlock(64u << 20);
    for (size_t n = 0; n < aBlock.size(); n += 4096)
        aBlock[n] = uint8_t(n >> 12);
    const int64_t nAfter = Os::GetResidentMemoryKb();
    EXPECT_GE(nAfter - nBefore, 60 * 1024) << nBefore << " kB then " << nAfter << " kB";
    EXPECT_EQ(aBlock[4096], 1);
}
