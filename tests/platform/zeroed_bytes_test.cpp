/*
 * Checks that a large zeroed block costs resident memory only for the pages written, by comparing
 * the process's resident size before and after.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/zeroed_bytes.h"

namespace
{
// Resident bytes of this process.
long ResidentBytes()
{
    long nPages = 0, nResident = 0;
    FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (pFile == nullptr)
        return -1;
    // statm counts in pages, with the resident count second. A failure gives -1, which the test's
    // first assertion catches.
    const int nRead = std::fscanf(pFile, "%ld %ld", &nPages, &nResident);
    std::fclose(pFile);
    return nRead == 2 ? nResident * ::sysconf(_SC_PAGESIZE) : -1;
}
} // namespace

TEST(ZeroedBytes, ReadsAsZerosKeepsWritesAndTakesMemoryOnlyWhenWritten)
{
    constexpr size_t kSize = size_t(64) << 20;
    const long nBefore = ResidentBytes();
    ASSERT_GT(nBefore, 0);
    CZeroedBytes aBlock(kSize);
    ASSERT_EQ(aBlock.size(), kSize);
    // Made but not written: far less than the block is resident.
    EXPECT_LT(ResidentBytes() - nBefore, long(16) << 20);

    // Writes 8 MiB from offset 1 MiB up to 9 MiB. The 7 MiB bound leaves slack for other changes
    // in the process, and the bytes on both sides must stay zero.
    std::memset(aBlock.data() + (1 << 20), 0x5A, 8 << 20);
    EXPECT_GT(ResidentBytes() - nBefore, long(7) << 20);
    EXPECT_EQ(aBlock[0], 0);
    EXPECT_EQ(aBlock[(1 << 20) - 1], 0);
    EXPECT_EQ(aBlock[1 << 20], 0x5A);
    EXPECT_EQ(aBlock[(9 << 20) - 1], 0x5A);
    EXPECT_EQ(aBlock[9 << 20], 0);
    EXPECT_EQ(aBlock[kSize - 1], 0);
    EXPECT_EQ(aBlock.end() - aBlock.begin(), std::ptrdiff_t(kSize));

    // An empty block is still a valid pointer.
    CZeroedBytes aEmpty(0);
    EXPECT_NE(aEmpty.data(), nullptr);
    EXPECT_EQ(aEmpty.size(), 0u);
}
