#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "platform/kept_blocks.h"

namespace
{

// Which kept block a take gets: big enough, within the spare it allows, the
// smallest, and of equal ones the last given back.
TEST(KeptBlocks, ATakeGetsTheSmallestFittingBlockGivenBackLast)
{
    struct SCase
    {
        const char* m_szCase;
        size_t m_nSize, m_nSpare;
        int m_nExpected; // index into the blocks given back, -1 for none
    } const aCases[] = {
        {"exact size", 1000, 0, 1},
        {"smallest that holds it", 900, 1000, 1},
        {"of two equal, the later", 1500, 1000, 3},
        {"too much to spare", 100, 50, -1},
        {"none big enough", 3000, 5000, -1},
    };
    for (const SCase& c : aCases)
    {
        CKeptBlocks Kept(1 << 20, 16);
        const size_t anSizes[] = {2000, 1000, 1500, 1500};
        uint8_t* apBlocks[4];
        for (int i = 0; i < 4; ++i)
        {
            apBlocks[i] = new uint8_t[anSizes[i]];
            Kept.GiveBack(apBlocks[i], anSizes[i]);
        }
        size_t nCapacity = 0;
        uint8_t* p = Kept.Take(c.m_nSize, c.m_nSpare, &nCapacity);
        if (c.m_nExpected < 0)
        {
            EXPECT_EQ(p, nullptr) << c.m_szCase;
            EXPECT_EQ(Kept.Bytes(), 6000u) << c.m_szCase;
            continue;
        }
        EXPECT_EQ(p, apBlocks[c.m_nExpected]) << c.m_szCase;
        EXPECT_EQ(nCapacity, anSizes[c.m_nExpected]) << c.m_szCase;
        EXPECT_EQ(Kept.Bytes(), 6000u - nCapacity) << c.m_szCase;
        delete[] p;
    }
}

// The bounds: the oldest go first when bytes or count would pass them, and a
// block over the byte bound by itself is not kept.
TEST(KeptBlocks, TheOldestAreDroppedToStayWithinTheBounds)
{
    CKeptBlocks Kept(1000, 3);
    uint8_t* pFirst = new uint8_t[400];
    Kept.GiveBack(pFirst, 400);
    Kept.GiveBack(new uint8_t[400], 400);
    Kept.GiveBack(new uint8_t[400], 400); // 1200 > 1000: the first goes
    EXPECT_EQ(Kept.Bytes(), 800u);
    size_t nCapacity = 0;
    Kept.GiveBack(new uint8_t[10], 10);
    Kept.GiveBack(new uint8_t[10], 10); // a fourth block: the oldest goes
    EXPECT_EQ(Kept.Bytes(), 420u);
    Kept.GiveBack(new uint8_t[2000], 2000); // freed at once
    EXPECT_EQ(Kept.Bytes(), 420u);
    EXPECT_EQ(Kept.Take(2000, 0, &nCapacity), nullptr);
}

// A block read to its end holds exactly what its source gave, whether the
// source gives what it stated, more (the block grows, keeping its bytes) or
// less; its memory goes back to the store and the next read reuses it.
TEST(KeptBlock, ReadToEndHoldsWhatTheSourceGaveAndGivesItsMemoryBack)
{
    struct SCase
    {
        const char* m_szCase;
        size_t m_nStated, m_nGiven, m_nChunk;
    } const aCases[] = {
        {"as stated", 1000, 1000, 1000},
        {"as stated, in small reads", 1000, 1000, 7},
        {"longer than stated", 10, 5000, 64},
        {"nothing stated", 0, 300, 100},
        {"shorter than stated", 4096, 100, 4096},
        {"empty", 0, 0, 16},
    };
    CKeptBlocks Store(1 << 20, 2);
    for (const SCase& c : aCases)
    {
        size_t nGiven = 0;
        {
            CKeptBlock Block(Store);
            Block.ReadToEnd(c.m_nStated, [&](uint8_t* p_p, size_t p_nRoom) {
                const size_t n = std::min({p_nRoom, c.m_nChunk, c.m_nGiven - nGiven});
                for (size_t i = 0; i < n; ++i)
                    p_p[i] = uint8_t((nGiven + i) * 7);
                nGiven += n;
                return n;
            });
            ASSERT_EQ(Block.Size(), c.m_nGiven) << c.m_szCase;
            for (size_t i = 0; i < c.m_nGiven; ++i)
                ASSERT_EQ(Block.Data()[i], uint8_t(i * 7)) << c.m_szCase << " byte " << i;
        }
        EXPECT_GT(Store.Bytes(), 0u) << c.m_szCase;
    }
    // A kept block of about the size asked is taken from the store, not made
    // anew (the "shorter than stated" case left one of 4,097 bytes).
    const size_t nKept = Store.Bytes();
    CKeptBlock Block(Store);
    Block.Reserve(4000);
    EXPECT_LT(Store.Bytes(), nKept);
    Block.Clear();
    EXPECT_EQ(Block.Size(), 0u);
}

// A regular file read whole from its descriptor: whatever size was stated,
// the block ends up holding exactly the bytes from the position to the end.
TEST(KeptBlock, ReadFileToEndHoldsTheFileFromThePositionToItsEnd)
{
    struct SCase
    {
        const char* m_szCase;
        size_t m_nFile, m_nStated, m_nFrom;
    } const aCases[] = {
        {"as stated", 5000, 5000, 0},
        {"longer than stated", 70000, 100, 0},
        {"nothing stated", 3000, 0, 0},
        {"shorter than stated", 100, 4096, 0},
        {"empty", 0, 0, 0},
        {"from a position", 9000, 8000, 1000},
    };
    CKeptBlocks Store(1 << 20, 2);
    for (const SCase& c : aCases)
    {
        std::vector<uint8_t> ab(c.m_nFile);
        for (size_t i = 0; i < ab.size(); ++i)
            ab[i] = uint8_t(i * 13 + i / 251);
        FILE* pFile = std::tmpfile();
        ASSERT_NE(pFile, nullptr);
        if (!ab.empty())
        {
            ASSERT_EQ(std::fwrite(ab.data(), 1, ab.size(), pFile), ab.size());
        }
        ASSERT_EQ(std::fflush(pFile), 0);
        const int nFd = fileno(pFile);
        ASSERT_EQ(::lseek(nFd, off_t(c.m_nFrom), SEEK_SET), off_t(c.m_nFrom));
        {
            CKeptBlock Block(Store);
            EXPECT_TRUE(Block.ReadFileToEnd(nFd, c.m_nStated)) << c.m_szCase;
            ASSERT_EQ(Block.Size(), c.m_nFile - c.m_nFrom) << c.m_szCase;
            EXPECT_TRUE(std::equal(ab.begin() + std::ptrdiff_t(c.m_nFrom), ab.end(), Block.Data()))
                << c.m_szCase;
        }
        std::fclose(pFile);
    }
    // A descriptor that cannot be read is refused, with nothing read.
    CKeptBlock Block(Store);
    EXPECT_FALSE(Block.ReadFileToEnd(-1, 100));
    EXPECT_EQ(Block.Size(), 0u);
}

} // namespace

// A block's bytes handed over stay where they are, through moves, and go
// back to the block's store only when their last owner goes; a vector's
// bytes are owned from the first one asked for on.
TEST(OwnedBytes, AHandedOverBlockStaysInPlaceAndGoesBackWithItsLastOwner)
{
    CKeptBlocks Store(1 << 20, 2);
    COwnedBytes Later;
    {
        CKeptBlock Block(Store);
        uint8_t* const p = Block.SetSizeUnset(100, 200);
        p[99] = 42;
        COwnedBytes Owned(Block);
        EXPECT_EQ(Block.Size(), 0u);
        EXPECT_EQ(Block.Data(), nullptr);
        Later = std::move(Owned);
        EXPECT_TRUE(Owned.Get().empty());
        ASSERT_EQ(Later.Get().size(), 100u);
        EXPECT_EQ(Later.Get().data(), p);
        EXPECT_EQ(Later.Get()[99], 42);
    }
    // The block object went without its bytes.
    EXPECT_EQ(Store.Bytes(), 0u);
    Later = COwnedBytes(std::vector<uint8_t>{1, 2, 3, 4, 5}, 2);
    EXPECT_GE(Store.Bytes(), 200u);
    ASSERT_EQ(Later.Get().size(), 3u);
    EXPECT_EQ(Later.Get()[0], 3);
    EXPECT_TRUE(COwnedBytes(std::vector<uint8_t>{1, 2}, 5).Get().empty());
}
