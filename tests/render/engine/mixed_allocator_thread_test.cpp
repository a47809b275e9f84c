// The locked pools claimed from by several threads at once (also run under ThreadSanitizer).
#include "platform/vantor_mutex.h"
#include "render/engine/mixed_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using namespace SarvelEngine;

TEST(MixedAllocator, LockedPoolServesManyThreads)
{
    CMixedAllocator l_Pool;
    // 4 threads times 5000 blocks of 32 bytes are 640000 bytes, well within 4 MiB, so no claim
    // should be refused.
    ASSERT_TRUE(l_Pool.Init(4 * 1024 * 1024, 1));
    l_Pool.SetLock(CreateFastMutex());
    constexpr int kThreads = 4;
    constexpr int kBlocks = 5000;
    // Sized before the threads start, so the outer vector never moves. Each thread appends only to
    // its own inner vector, which therefore needs no lock.
    std::vector<std::vector<uint32_t*>> l_Blocks(kThreads);
    std::vector<std::thread> l_Threads;
    for (int t = 0; t < kThreads; ++t)
        l_Threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i)
            {
                uint32_t* l_pBlock = static_cast<uint32_t*>(l_Pool.AllocAligned(32, 32));
                // A thread just stops on a refused claim. The size check after the joins reports
                // the shortfall.
                if (l_pBlock == nullptr)
                    return;
                // Eight 4-byte words fill the whole 32-byte block with a number that no other
                // block has: thread 2, block 7 writes 10007. If two blocks overlapped, the later
                // write would replace the earlier number.
                for (int w = 0; w < 8; ++w)
                    l_pBlock[w] = uint32_t(t * kBlocks + i);
                l_Blocks[t].push_back(l_pBlock);
            }
        });
    // The blocks are read only after all joins, when every write is finished and visible to this
    // thread.
    for (std::thread& l_Thread : l_Threads)
        l_Thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(l_Blocks[t].size(), size_t(kBlocks));
        for (int i = 0; i < kBlocks; ++i)
            for (int w = 0; w < 8; ++w)
                ASSERT_EQ(l_Blocks[t][i][w], uint32_t(t * kBlocks + i)) << "blocks never overlap";
    }
}

// Counts its live objects across threads, so the counter is atomic. Each test leaves it at 0, and
// the next one relies on that when it compares the count with the pool's records.
struct SCounted
{
    SCounted() { s_nLive.fetch_add(1); }
    ~SCounted() { s_nLive.fetch_sub(1); }
    uint64_t m_nStamp = 0;
    static inline std::atomic<int> s_nLive{0};
};

// Typed objects and plain blocks claimed from several threads until the buffer is full: no block
// overlaps a record, and recycling destroys every object that was made.
TEST(MixedAllocator, LockedPoolMixesTypedObjectsAndBlocksUntilFull)
{
    CMixedAllocator l_Pool;
    ASSERT_TRUE(l_Pool.Init(256 * 1024, 1));
    l_Pool.SetLock(CreateFastMutex());
    constexpr int kThreads = 4;
    std::vector<std::vector<std::pair<uint64_t*, uint64_t>>> l_Writes(kThreads);
    std::vector<std::thread> l_Threads;
    for (int t = 0; t < kThreads; ++t)
        l_Threads.emplace_back([&, t] {
            for (uint64_t i = 0;; ++i)
            {
                // The thread number fills the upper 32 bits and the claim number the lower ones,
                // so no two claims write the same stamp.
                const uint64_t l_nStamp = (uint64_t(t) << 32) | i;
                uint64_t* l_pSlot = nullptr;
                if (i % 2 == 0)
                {
                    SCounted* l_pObject = l_Pool.Alloc<SCounted>(1);
                    if (l_pObject != nullptr)
                        l_pSlot = &l_pObject->m_nStamp;
                }
                else
                    l_pSlot = static_cast<uint64_t*>(l_Pool.AllocAligned(24, 8));
                // The first refusal of either kind ends the thread. This is the normal way out
                // here, as the loop has no other end.
                if (l_pSlot == nullptr)
                    return;
                *l_pSlot = l_nStamp;
                l_Writes[t].emplace_back(l_pSlot, l_nStamp);
            }
        });
    for (std::thread& l_Thread : l_Threads)
        l_Thread.join();
    size_t l_nTotal = 0;
    for (const auto& l_Thread : l_Writes)
        for (const auto& [l_pSlot, l_nStamp] : l_Thread)
        {
            ASSERT_EQ(*l_pSlot, l_nStamp) << "a block overlapped another block or a record";
            ++l_nTotal;
        }
    // 262144 bytes over 4000 claims allow about 65 bytes for each, so the check fails if the
    // threads stop long before the buffer is full.
    EXPECT_GT(l_nTotal, size_t(4000));
    // Each Alloc makes a single object with a single record, so a lost or doubled record shows up
    // as a difference between the two counts.
    EXPECT_EQ(uint32_t(SCounted::s_nLive.load()), l_Pool.GetRecordCount());
    l_Pool.NextBuffer();
    EXPECT_EQ(SCounted::s_nLive.load(), 0);
    EXPECT_NE(l_Pool.AllocAligned(16, 16), nullptr);
}

// The first thread to claim holds the pool and claims with plain stores; threads that come while it
// keeps claiming take the pool from it. No block may be handed out twice on the way, typed objects'
// records included, and every record is counted once.
TEST(MixedAllocator, ThreadsJoiningWhileTheFirstKeepsClaimingGetOtherBlocks)
{
    for (int l_nRound = 0; l_nRound < 4; ++l_nRound)
    {
        // A new pool for each round, so that thread 0 is again the first to claim from it.
        CMixedAllocator l_Pool;
        ASSERT_TRUE(l_Pool.Init(1024 * 1024, 1));
        l_Pool.SetLock(CreateFastMutex());
        constexpr int kThreads = 3;
        std::atomic<int> l_nFirstClaims{0};
        std::atomic<bool> l_bJoined{false};
        std::vector<std::vector<std::pair<uint64_t*, uint64_t>>> l_Writes(kThreads);
        std::atomic<int> l_nObjects{0};
        const auto l_fnClaim = [&](int t) {
            for (uint64_t i = 0;; ++i)
            {
                uint64_t* l_pSlot = nullptr;
                // Every third claim is a typed object, starting with claim 0, so both objects with
                // records and plain blocks are under way when the other threads join.
                if (i % 3 == 0)
                {
                    SCounted* l_pObject = l_Pool.Alloc<SCounted>(1);
                    if (l_pObject != nullptr)
                    {
                        l_pSlot = &l_pObject->m_nStamp;
                        l_nObjects.fetch_add(1);
                    }
                }
                else
                    l_pSlot = static_cast<uint64_t*>(l_Pool.AllocAligned(16, 16));
                if (l_pSlot == nullptr)
                    return;
                *l_pSlot = (uint64_t(t) << 32) | i;
                l_Writes[t].emplace_back(l_pSlot, *l_pSlot);
                if (t == 0)
                {
                    // The release store pairs with the acquire load in the main thread's wait
                    // loop.
                    l_nFirstClaims.store(int(i + 1), std::memory_order_release);
                    // Keeps claiming until the others have come, but does not fill the pool alone.
                    while (i > 2000 && !l_bJoined.load(std::memory_order_acquire))
                        std::this_thread::yield();
                }
            }
        };
        std::vector<std::thread> l_Threads;
        l_Threads.emplace_back(l_fnClaim, 0);
        // The others join after at least 100, 200, 300 or 400 claims, depending on the round. This
        // number must stay below the 2000 or so claims after which thread 0 pauses for l_bJoined,
        // or both threads would wait for each other for ever.
        while (l_nFirstClaims.load(std::memory_order_acquire) < 100 * (l_nRound + 1))
            std::this_thread::yield();
        for (int t = 1; t < kThreads; ++t)
            l_Threads.emplace_back(l_fnClaim, t);
        // Set once both threads have been started, though they may not have claimed yet. It lets
        // thread 0 go on until the pool is full.
        l_bJoined.store(true, std::memory_order_release);
        for (std::thread& l_Thread : l_Threads)
            l_Thread.join();
        size_t l_nTotal = 0;
        for (const auto& l_Thread : l_Writes)
            for (const auto& [l_pSlot, l_nStamp] : l_Thread)
            {
                ASSERT_EQ(*l_pSlot, l_nStamp) << "a block overlapped another block or a record";
                ++l_nTotal;
            }
        EXPECT_GT(l_nTotal, size_t(10000));
        EXPECT_EQ(uint32_t(l_nObjects.load()), l_Pool.GetRecordCount());
        // The threads stop only on a refused claim, so hardly anything can be left. Leaving more
        // than 63 bytes would mean that a claim was refused too early.
        EXPECT_LT(l_Pool.GetFreeSize(), size_t(64));
        l_Pool.NextBuffer();
        // Recycling destroys the objects of all three threads, and the next round starts its count
        // from 0.
        EXPECT_EQ(SCounted::s_nLive.load(), 0);
    }
}

} // namespace
