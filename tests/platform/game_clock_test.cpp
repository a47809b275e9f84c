/*
 * Drives a game clock and the block cache that its constructor sets up from a table, or from the
 * default classes when the table is null. The cache is static and tells frames apart by the
 * clock's frame count, so the tests move time on by writing that count.
 */
#include "platform/block_cache.h"
#include "platform/game_clock.h"

#include <gtest/gtest.h>

TEST(GameClock, ConstructionAndResetKeepTheFrameCount)
{
    CGameClock l_Clock(16384, 4096, 2048, nullptr);
    EXPECT_EQ(g_pGameClock, &l_Clock);
    EXPECT_EQ(l_Clock.m_fTimeStep, 0.033333335f);
    EXPECT_EQ(l_Clock.m_nTransformCapacity, 2048);
    EXPECT_EQ(l_Clock.m_nTransformsInUse, 0);

    l_Clock.m_nFrameCount = 42;
    l_Clock.m_dGameTime = 3.0;
    l_Clock.m_dTotalTime = 4.0;
    l_Clock.m_fGameTime = 3.0f;
    l_Clock.m_fTotalTime = 4.0f;
    l_Clock.m_fTimeStep = 0.1f;
    // A take returns the index of its first transform: 10 taken from 0, so the next 5 start at 10.
    EXPECT_EQ(l_Clock.TakeTransforms(10), 0);
    EXPECT_EQ(l_Clock.TakeTransforms(5), 10);
    l_Clock.Reset();
    EXPECT_EQ(l_Clock.m_nFrameCount, 42);
    EXPECT_EQ(l_Clock.m_dGameTime, 0.0);
    EXPECT_EQ(l_Clock.m_dTotalTime, 0.0);
    EXPECT_EQ(l_Clock.m_fGameTime, 0.0f);
    EXPECT_EQ(l_Clock.m_fTotalTime, 0.0f);
    EXPECT_EQ(l_Clock.m_fTimeStep, 1.0f / 30.0f);
    EXPECT_EQ(l_Clock.m_nTransformsInUse, 0);
}

TEST(GameClock, TransformTableRefusesOverflow)
{
    CGameClock l_Clock(0, 0, 8, nullptr);
    EXPECT_EQ(l_Clock.TakeTransforms(6), 0);
    // 6 + 3 is over the 8 there are; the refused take leaves the count at 6, so 2 more still fit.
    EXPECT_EQ(l_Clock.TakeTransforms(3), -1);
    EXPECT_EQ(l_Clock.m_nTransformsInUse, 6);
    EXPECT_EQ(l_Clock.TakeTransforms(2), 6);
    l_Clock.ReleaseTransforms();
    EXPECT_EQ(l_Clock.TakeTransforms(8), 0);
}

TEST(GameClock, SetsUpTheDefaultBlockClasses)
{
    CGameClock l_Clock(0, 0, 1, nullptr);
    const int l_anExpected[6][2] = {{256, 256}, {32, 1024}, {16, 4096}, {8, 5120}, {8, 6144}, {4, 8192}};
    ASSERT_EQ(CBlockCache::GetClassCount(), 6);
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_EQ(CBlockCache::GetBlockCount(c), l_anExpected[c][0]);
        EXPECT_EQ(CBlockCache::GetBlockSize(c), l_anExpected[c][1]);
    }
}

TEST(BlockCache, BlocksAreNotHandedOutTwiceInOneFrame)
{
    // Pairs of block count and block size, ended by a pair of zeros: two blocks of 64 and one of
    // 128.
    const int32_t l_anTable[] = {2, 64, 1, 128, 0, 0};
    CGameClock l_Clock(0, 0, 1, l_anTable);
    ASSERT_EQ(CBlockCache::GetClassCount(), 2);

    l_Clock.m_nFrameCount = 1;
    void* l_pA = CBlockCache::TakeBlock(0);
    void* l_pB = CBlockCache::TakeBlock(0);
    ASSERT_NE(l_pA, nullptr);
    ASSERT_NE(l_pB, nullptr);
    EXPECT_NE(l_pA, l_pB);
    EXPECT_EQ(CBlockCache::TakeBlock(0), nullptr);
    EXPECT_EQ(CBlockCache::TakeBlock(2), nullptr);
    EXPECT_EQ(CBlockCache::TakeBlock(-1), nullptr);

    // Next frame: the least recently used block comes back first; a kept block stays.
    l_Clock.m_nFrameCount = 2;
    EXPECT_TRUE(CBlockCache::KeepBlock(0, l_pA));
    EXPECT_EQ(CBlockCache::TakeBlock(0), l_pB);
    EXPECT_EQ(CBlockCache::TakeBlock(0), nullptr);
    // Two takes in frame 1 and one in frame 2; the kept block and the refused takes add nothing.
    EXPECT_EQ(CBlockCache::GetUseCount(0), 3);

    // A negative count makes Init fail, and after that no block is handed out.
    const int32_t l_anBad[] = {-1, 64, 0, 0};
    EXPECT_FALSE(CBlockCache::Init(1, l_anBad));
    EXPECT_EQ(CBlockCache::TakeBlock(0), nullptr);
}
