/*
 * Checks a pool that hands out blocks from the start of a buffer and keeps a destructor record for
 * each typed allocation made with Alloc, while plain blocks get none. Tracked objects add their
 * tag to a shared list as they die, so a test reads the number and order of destructions there
 * after NextBuffer or after a pool is replaced. That list and the tag counters outlive a single
 * test, so tests that compare tags reset them first. The frame, level and persistent pools are
 * globals that are created, replaced and deleted here. The remaining tests cover the module
 * defaults and the sleep helper.
 */
#include "platform/vantor_mutex.h"
#include "render/engine/engine_module_config.h"
#include "render/engine/mixed_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace SarvelEngine;

std::vector<std::string> g_Destroyed;

// Logs its destruction; reads its own bytes then, so that a record run after the memory was
// freed shows up under the address sanitizer.
template <int N> struct STracked
{
    // The tag is N, a # and a running number. Each N has its own counter, so after a reset the
    // third STracked<1> is "1#2" and the first STracked<2> is "2#0".
    STracked() { snprintf(m_szTag, sizeof(m_szTag), "%d#%d", N, s_nNext++); }
    ~STracked() { g_Destroyed.push_back(m_szTag); }
    char m_szTag[16];
    static inline int s_nNext = 0;
};

// Exactly N bytes with a natural alignment of 1, so a stricter alignment seen in a test comes from
// the pool and not from the type.
template <size_t N> struct SBytes
{
    uint8_t m_Data[N];
};

// Resets the counters of N = 1 and N = 2 only. A test using another N has to add its counter here,
// or its tags depend on which tests ran before.
void ResetTracking()
{
    g_Destroyed.clear();
    STracked<1>::s_nNext = 0;
    STracked<2>::s_nNext = 0;
}

TEST(MixedAllocator, AlignsToTheLargestPowerOfTwoNotAboveTheSize)
{
    CMixedAllocator l_Pool;
    ASSERT_TRUE(l_Pool.Init(64 * 1024, 1));
    struct SCase
    {
        size_t m_nSize;
        size_t m_nAlignment;
    };
    // Sizes between two powers fall to the lower one: 48 lies between 32 and 64 and gives 32,
    // while 64 keeps 64 and 100 also gives 64.
    const SCase l_Table[] = {{1, 1}, {12, 8}, {48, 32}, {64, 64}, {72, 64}, {100, 64}, {4100, 4096}};
    for (const SCase& l_Case : l_Table)
        EXPECT_EQ(CMixedAllocator::FloorPowerOfTwo(l_Case.m_nSize), l_Case.m_nAlignment) << l_Case.m_nSize;

    // Misalign the top by one byte each time and check where the next block lands.
    auto l_Check = [&](auto* p_pBlock, size_t p_nAlignment) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p_pBlock) % p_nAlignment, 0u) << sizeof(*p_pBlock);
    };
    l_Pool.AllocArray<SBytes<1>>(1);
    l_Check(l_Pool.AllocArray<SBytes<12>>(1), 8);
    l_Pool.AllocArray<SBytes<1>>(1);
    l_Check(l_Pool.AllocArray<SBytes<48>>(2), 32);
    l_Pool.AllocArray<SBytes<1>>(1);
    l_Check(l_Pool.Alloc<SBytes<64>>(1), 64);
    l_Pool.AllocArray<SBytes<1>>(1);
    // Only the start of the array gets the 64-byte alignment. The elements follow each other at 72
    // bytes, so the second one is not on such a boundary.
    l_Check(l_Pool.Alloc<SBytes<72>>(3), 64);
    l_Pool.AllocArray<SBytes<1>>(1);
    // An alignment of 0 means that it is derived from the size, here 24 to 16.
    l_Check(static_cast<uint8_t*>(l_Pool.AllocAligned(24, 0)), 16);
    l_Pool.AllocArray<SBytes<1>>(1);
    l_Check(static_cast<uint8_t*>(l_Pool.AllocAligned(8, 32)), 32);
    l_Pool.AllocArray<SBytes<1>>(1);
    // A requested alignment that is no power of two is rounded down as well, 48 to 32.
    l_Check(static_cast<uint8_t*>(l_Pool.AllocAligned(8, 48)), 32);
}

TEST(MixedAllocator, CountZeroStoresNullAndFullBuffersLeaveTheOutPointer)
{
    CMixedAllocator l_Pool;
    ASSERT_TRUE(l_Pool.Init(256, 1));
    // The marker's address serves as a non-null value that shows whether an out pointer was
    // written. The object pointer made from it below is compared but not dereferenced.
    int l_nMarker = 0;
    int* l_pOut = &l_nMarker;
    EXPECT_EQ(l_Pool.AllocArray<int>(0, &l_pOut), nullptr);
    EXPECT_EQ(l_pOut, nullptr);
    STracked<1>* l_pObject = reinterpret_cast<STracked<1>*>(&l_nMarker);
    EXPECT_EQ(l_Pool.Alloc<STracked<1>>(0, &l_pObject), nullptr);
    EXPECT_EQ(l_pObject, nullptr);
    void* l_pBlock = &l_nMarker;
    EXPECT_EQ(l_Pool.AllocAligned(0, 0, &l_pBlock), nullptr);
    EXPECT_EQ(l_pBlock, nullptr);

    l_pOut = &l_nMarker;
    // 1000 ints need 4000 bytes and the buffer has 256. Unlike a count of zero, this failure
    // leaves the out pointer as it was, so a caller has to check the return value.
    EXPECT_EQ(l_Pool.AllocArray<int>(1000, &l_pOut), nullptr);
    EXPECT_EQ(l_pOut, &l_nMarker) << "a failed allocation writes nothing";
    // 0x80000000 ints are 2^33 bytes, which would wrap to 0 in 32 bits and seem to fit.
    EXPECT_EQ(l_Pool.AllocArray<int>(0x80000000u), nullptr) << "no size overflow";
    // Neither the empty nor the refused requests have used up a byte.
    EXPECT_EQ(l_Pool.GetFreeSize(), 256u);
}

TEST(MixedAllocator, ABlockEndingExactlyOnTheRecordBoundaryFails)
{
    CMixedAllocator l_Pool;
    ASSERT_TRUE(l_Pool.Init(256, 1));
    // With no records the boundary is the end of the buffer. 256 bytes would end right on it and
    // are refused, while 255 fit and leave 1.
    EXPECT_EQ(l_Pool.AllocArray<SBytes<1>>(256), nullptr) << "strict comparison";
    EXPECT_NE(l_Pool.AllocArray<SBytes<1>>(255), nullptr);
    EXPECT_EQ(l_Pool.GetFreeSize(), 1u);

    // An object and its record fit when they fill the buffer exactly. The
    // object is 16 bytes, an alignment every buffer the pool mallocs has (a
    // 48-byte one asks for 32, which depends on where malloc puts it).
    CMixedAllocator l_Objects;
    ASSERT_TRUE(l_Objects.Init(32, 1));
    size_t l_nRecord = sizeof(CMixedAllocator::CMemberVirtualDestructor<SBytes<16>>);
    // 16 bytes of object and 16 of record fill the 32-byte buffer exactly, which leaves 0 free.
    ASSERT_EQ(l_nRecord, 16u);
    EXPECT_NE(l_Objects.Alloc<SBytes<16>>(1), nullptr);
    EXPECT_EQ(l_Objects.GetFreeSize(), 0u);
    EXPECT_EQ(l_Objects.Alloc<SBytes<1>>(1), nullptr);
    // The refused object must leave no record behind, or recycling would destroy something that
    // was never built.
    EXPECT_EQ(l_Objects.GetRecordCount(), 1u);
}

TEST(MixedAllocator, RecyclingDestroysArraysInIndexOrderAndAllocationsNewestFirst)
{
    ResetTracking();
    CMixedAllocator l_Pool;
    ASSERT_TRUE(l_Pool.Init(4096, 1));
    STracked<1>* l_pArray = nullptr;
    ASSERT_NE(l_Pool.Alloc<STracked<1>>(3, &l_pArray), nullptr);
    EXPECT_EQ(std::string(l_pArray[2].m_szTag), "1#2");
    l_Pool.AllocAligned(100, 0); // plain blocks carry no record
    ASSERT_NE(l_Pool.Alloc<STracked<2>>(1), nullptr);
    ASSERT_NE(l_Pool.Alloc<STracked<2>>(2), nullptr);
    // One record covers a whole array: the calls for 3, 1 and 2 objects give three records for six
    // objects.
    EXPECT_EQ(l_Pool.GetRecordCount(), 3u);
    EXPECT_TRUE(g_Destroyed.empty());

    l_Pool.NextBuffer();
    // The last call made 2#1 and 2#2, so they go first in index order, then 2#0, and the oldest
    // array 1#0 to 1#2 comes last.
    EXPECT_EQ(g_Destroyed, (std::vector<std::string>{"2#1", "2#2", "2#0", "1#0", "1#1", "1#2"}));
    EXPECT_EQ(l_Pool.GetRecordCount(), 0u);
    EXPECT_EQ(l_Pool.GetFreeSize(), 4096u) << "one buffer: NextBuffer is a reset";

    g_Destroyed.clear();
    l_Pool.Alloc<STracked<1>>(1);
    l_Pool.NextBuffer();
    l_Pool.NextBuffer();
    EXPECT_EQ(g_Destroyed.size(), 1u) << "records run once";
}

TEST(MixedAllocator, ATwoBufferFramePoolKeepsThePreviousFramesBlocks)
{
    ASSERT_TRUE(CreateFramePool(4096, 2));
    CMixedAllocator* l_pFrame = GetFramePool();
    ASSERT_NE(l_pFrame, nullptr);
    l_pFrame->SetLock(CreateFastMutex());
    EXPECT_TRUE(l_pFrame->GetUseLock());
    EXPECT_EQ(l_pFrame->GetFlags() & CMixedAllocator::kFlagLongLivedPool, 0u);

    ResetTracking();
    char* l_pText[3] = {};
    // Frames 0, 1 and 2 fill buffers 0, 1 and 0. The text is the first claim in each frame, which
    // is why frame 2 gets the address of frame 0 again.
    for (int f = 0; f < 3; ++f)
    {
        l_pText[f] = l_pFrame->AllocArray<char>(32);
        ASSERT_NE(l_pText[f], nullptr);
        snprintf(l_pText[f], 32, "frame %d", f);
        l_pFrame->Alloc<STracked<1>>(1);
        if (f > 0)
        {
            EXPECT_STREQ(l_pText[f - 1], (std::string("frame ") + std::to_string(f - 1)).c_str())
                << "the drawn frame's blocks stay while the next one fills the other buffer";
            EXPECT_NE(l_pText[f], l_pText[f - 1]);
        }
        EXPECT_EQ(l_pFrame->GetCurrentBuffer(), uint32_t(f % 2));
        l_pFrame->NextBuffer();
        // One object per frame dies in the very call that leaves its buffer, while plain bytes
        // stay readable for one more frame. A pointer to a typed object must therefore not be used
        // after NextBuffer.
        EXPECT_EQ(g_Destroyed.size(), size_t(f + 1)) << "objects die when the pool leaves their buffer";
    }
    EXPECT_EQ(l_pText[2], l_pText[0]) << "buffer 0 comes back after two rotations";

    l_pFrame->Alloc<STracked<2>>(1);
    g_Destroyed.clear();
    // The old pool is destroyed here, so l_pFrame is stale from now on and the pool has to be
    // fetched again with GetFramePool.
    ASSERT_TRUE(CreateFramePool(4096, 1));
    EXPECT_EQ(g_Destroyed, (std::vector<std::string>{"2#0"})) << "replacing a pool runs its records first";
    EXPECT_NE(GetFramePool(), nullptr);
    delete g_pFramePool;
    // Cleared after the delete so that GetFramePool does not hand a freed pool to a later test.
    g_pFramePool = nullptr;
}

TEST(MixedAllocator, LevelAndPersistentPoolsResetAndReplace)
{
    ResetTracking();
    ASSERT_TRUE(CreateLevelPool(64 * 1024));
    ASSERT_TRUE(CreatePersistentPool(64 * 1024));
    CMixedAllocator* l_pLevel = GetLevelPool();
    CMixedAllocator* l_pPersistent = GetPersistentPool();
    EXPECT_EQ(l_pLevel->GetBufferCount(), 1u);
    EXPECT_NE(l_pLevel->GetFlags() & CMixedAllocator::kFlagLongLivedPool, 0u);
    EXPECT_NE(l_pPersistent->GetFlags() & CMixedAllocator::kFlagLongLivedPool, 0u);
    EXPECT_FALSE(l_pLevel->GetUseLock());

    // This object outlives the three level rounds and dies only when the persistent pool is
    // replaced at the end.
    l_pPersistent->Alloc<STracked<1>>(1);
    for (int l_nLevel = 0; l_nLevel < 3; ++l_nLevel)
    {
        g_Destroyed.clear();
        l_pLevel->Alloc<STracked<2>>(4);
        uint8_t* l_pBefore = static_cast<uint8_t*>(l_pLevel->AllocAligned(1000, 16));
        l_pLevel->NextBuffer(); // level close
        EXPECT_EQ(g_Destroyed.size(), 4u);
        EXPECT_EQ(l_pLevel->GetFreeSize(), 64u * 1024);
        // After the reset the first block lands at the very start of the buffer again.
        EXPECT_EQ(l_pLevel->AllocAligned(64, 16), l_pLevel->GetCurrentBufferStart());
        EXPECT_GE(l_pBefore, l_pLevel->GetCurrentBufferStart());
        // Empties the pool once more, so each round starts from a full buffer and the refused
        // creation below finds no level object left to destroy.
        l_pLevel->NextBuffer();
    }
    g_Destroyed.clear();
    EXPECT_FALSE(CreateLevelPool(0)) << "a failed creation still drops the old pool";
    EXPECT_EQ(GetLevelPool(), nullptr);
    EXPECT_TRUE(g_Destroyed.empty());
    ASSERT_TRUE(CreatePersistentPool(1024));
    EXPECT_EQ(g_Destroyed, (std::vector<std::string>{"1#0"}));
    delete g_pPersistentPool;
    g_pPersistentPool = nullptr;
}

TEST(MixedAllocator, InitRefusesAnEmptyPool)
{
    CMixedAllocator l_Pool;
    EXPECT_FALSE(l_Pool.Init(0, 1));
    EXPECT_FALSE(l_Pool.Init(1024, 0));
    // After a refused Init the pool has no buffer: a claim returns null and NextBuffer has nothing
    // to recycle. The same object can still be initialised afterwards.
    EXPECT_EQ(l_Pool.AllocAligned(8, 8), nullptr);
    l_Pool.NextBuffer();
    EXPECT_TRUE(l_Pool.Init(1000, 3)); // odd sizes still place records on 8-byte boundaries
    EXPECT_NE(l_Pool.Alloc<STracked<1>>(1), nullptr);
    l_Pool.NextBuffer();
    EXPECT_EQ(l_Pool.GetCurrentBuffer(), 1u);
    EXPECT_NE(l_Pool.Alloc<STracked<1>>(2), nullptr);
}

TEST(EngineModuleConfig, DefaultsMatchTheEngine)
{
    SEngineModuleConfig l_Config;
    EXPECT_EQ(SetDefaultEngineModuleConfig(&l_Config), &l_Config);
    EXPECT_EQ(l_Config.m_nFramePoolSize, 8u * 1024 * 1024);
    EXPECT_EQ(l_Config.m_nFramePoolBufferCount, 1u);
    EXPECT_EQ(l_Config.m_nLevelPoolSize, 120u * 1024 * 1024);
    EXPECT_EQ(l_Config.m_nPersistentPoolSize, 30u * 1024 * 1024);
    EXPECT_EQ(l_Config.m_nMeshCapacity, 500);
    EXPECT_EQ(l_Config.m_nNameTableCapacity, 1024);
    EXPECT_EQ(l_Config.m_nBitmapCapacity, 1000);
    EXPECT_EQ(l_Config.m_nMaterialCapacity, 500);
    EXPECT_EQ(l_Config.m_nAnimationComposerPoolSize, 2000000);
    EXPECT_EQ(l_Config.m_nDynamicVertexBufferSize, 2u * 1024 * 1024);
    // The default seed is the low 32 bits of the config's own address, so it differs with where
    // the config lives and can only be compared with that address.
    EXPECT_EQ(l_Config.m_nRandomSeed, uint32_t(reinterpret_cast<uintptr_t>(&l_Config)));
    EXPECT_FALSE(l_Config.m_bThreadedRendering);
    EXPECT_EQ(SetDefaultEngineModuleConfig(nullptr), nullptr);
}

TEST(EngineThreadHelpers, SleepTruncatesToWholeMilliseconds)
{
    auto l_Start = std::chrono::steady_clock::now();
    // 0.9 is cut to 0 and the negative time must return too. 20.7 becomes 20, so only the lower
    // bound of 20 ms is checked, as the scheduler may make any sleep longer.
    SleepMilliseconds(0.9f);
    SleepMilliseconds(-5.0f);
    YieldThread();
    SleepMilliseconds(20.7f);
    auto l_nElapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - l_Start).count();
    EXPECT_GE(l_nElapsed, 20);
}

} // namespace
