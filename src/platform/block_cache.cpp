/*
 * Hands out fixed-size blocks from a single allocation, reusing the least recently used one of a
 * size class. Init carves the storage into classes, TakeBlock and KeepBlock reorder a class's ring
 * and stamp blocks with the current frame, and Shutdown frees everything. The state is shared by
 * the whole process, and every public method holds its mutex while using it. Block pointers become
 * invalid at the next Init or Shutdown.
 */
#include "platform/block_cache.h"

#include "platform/game_clock.h"
#include "platform/log.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// The two vectors keep the same length and order: entry i of one describes entry i of the other,
// so they must be moved together.
struct SBlockClass
{
    int m_nBlockSize = 0;
    int m_nUseCount = 0;
    std::vector<uint8_t*> m_apRing; // most recently used first
    std::vector<int32_t> m_anFrame; // frame of last use, parallel to m_apRing
};

struct SBlockCacheState
{
    std::mutex m_Mutex;
    std::unique_ptr<uint8_t[]> m_pStorage;
    std::vector<SBlockClass> m_aClasses;
};

SBlockCacheState& State()
{
    // Built on first use, so the cache also works when called during static initialization.
    static SBlockCacheState s_State;
    return s_State;
}

int32_t CurrentFrame()
{
    // Without a clock every call sees frame 0, so each block can be taken once and then stays
    // taken until the frame number changes.
    return g_pGameClock ? g_pGameClock->m_nFrameCount : 0;
}

// Blocks of one allocation are capped so that a bad table cannot ask for gigabytes.
constexpr uint64_t MAX_CACHE_BYTES = 256ull * 1024 * 1024;

// Shifts the entries before the index back by one and puts the chosen block in front: A B C D with
// index 2 becomes C A B D. The caller must hold the mutex and pass a valid index.
void MoveToFront(SBlockClass& p_rClass, size_t p_nIndex, int32_t p_nFrame)
{
    uint8_t* l_pBlock = p_rClass.m_apRing[p_nIndex];
    for (size_t i = p_nIndex; i > 0; --i)
    {
        p_rClass.m_apRing[i] = p_rClass.m_apRing[i - 1];
        p_rClass.m_anFrame[i] = p_rClass.m_anFrame[i - 1];
    }
    p_rClass.m_apRing[0] = l_pBlock;
    p_rClass.m_anFrame[0] = p_nFrame;
}
} // namespace

bool CBlockCache::Init(int p_nClassCount, const int32_t* p_pTable)
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    // The old cache goes before the table is checked, so a failed Init leaves no classes at all.
    l_rState.m_aClasses.clear();
    l_rState.m_pStorage.reset();
    if (!p_pTable || p_nClassCount <= 0 || p_nClassCount > MAX_CLASSES)
    {
        LogPrint("CBlockCache::Init() - bad class count %d", p_nClassCount);
        return false;
    }

    uint64_t l_nTotal = 0;
    int l_nClasses = 0;
    for (; l_nClasses < p_nClassCount; ++l_nClasses)
    {
        const int32_t l_nCount = p_pTable[l_nClasses * 2];
        const int32_t l_nSize = p_pTable[l_nClasses * 2 + 1];
        if (l_nCount == 0)
            break;
        // Negative values count as 0 here, since converting them to unsigned would give huge
        // numbers. The product of two int32 values fits in 64 bits, and the total is checked after
        // every class, so the sum cannot wrap.
        l_nTotal += uint64_t(l_nCount > 0 ? l_nCount : 0) * uint64_t(l_nSize > 0 ? l_nSize : 0);
        if (l_nCount < 0 || l_nSize <= 0 || l_nTotal > MAX_CACHE_BYTES)
        {
            LogPrint("CBlockCache::Init() - bad block class %d (%d x %d)", l_nClasses, l_nCount, l_nSize);
            return false;
        }
    }

    // The storage starts zeroed. Blocks follow each other without padding, so their alignment
    // depends on the table's sizes: with 4 x 256 and 2 x 1024 the total is 3072 and the second
    // class starts at byte 1024.
    l_rState.m_pStorage = std::make_unique<uint8_t[]>(size_t(l_nTotal));
    uint8_t* l_pNext = l_rState.m_pStorage.get();
    l_rState.m_aClasses.resize(size_t(l_nClasses));
    for (int c = 0; c < l_nClasses; ++c)
    {
        SBlockClass& l_rClass = l_rState.m_aClasses[size_t(c)];
        const int32_t l_nCount = p_pTable[c * 2];
        l_rClass.m_nBlockSize = p_pTable[c * 2 + 1];
        l_rClass.m_apRing.resize(size_t(l_nCount));
        // The -1 differs from frame 0, so fresh blocks can be taken in the very first frame.
        l_rClass.m_anFrame.assign(size_t(l_nCount), -1);
        for (int32_t b = 0; b < l_nCount; ++b)
        {
            l_rClass.m_apRing[size_t(b)] = l_pNext;
            l_pNext += l_rClass.m_nBlockSize;
        }
    }
    return true;
}

void CBlockCache::Shutdown()
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    l_rState.m_aClasses.clear();
    l_rState.m_pStorage.reset();
}

// A block is protected only in the frame it was last taken or kept. A holder that needs it longer
// must call KeepBlock again in each later frame, before other takers reach it. The contents are
// not cleared on reuse.
void* CBlockCache::TakeBlock(int p_nClass)
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    if (p_nClass < 0 || size_t(p_nClass) >= l_rState.m_aClasses.size())
        return nullptr;
    SBlockClass& l_rClass = l_rState.m_aClasses[size_t(p_nClass)];
    if (l_rClass.m_apRing.empty())
        return nullptr;
    const int32_t l_nFrame = CurrentFrame();
    const size_t l_nLast = l_rClass.m_apRing.size() - 1;
    // The ring's tail is the least recently used block; if even that one was used
    // this frame, every block of the class is taken.
    if (l_rClass.m_anFrame[l_nLast] == l_nFrame)
        return nullptr;
    uint8_t* l_pBlock = l_rClass.m_apRing[l_nLast];
    MoveToFront(l_rClass, l_nLast, l_nFrame);
    // Counts successful takes only; KeepBlock does not add to it, and Init starts it again at 0.
    ++l_rClass.m_nUseCount;
    return l_pBlock;
}

bool CBlockCache::KeepBlock(int p_nClass, void* p_pBlock)
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    if (p_nClass < 0 || size_t(p_nClass) >= l_rState.m_aClasses.size())
        return false;
    SBlockClass& l_rClass = l_rState.m_aClasses[size_t(p_nClass)];
    for (size_t i = 0; i < l_rClass.m_apRing.size(); ++i)
    {
        // Only the exact start address of a block in this class matches; a false result tells the
        // holder that its pointer does not belong here.
        if (l_rClass.m_apRing[i] == p_pBlock)
        {
            MoveToFront(l_rClass, i, CurrentFrame());
            return true;
        }
    }
    return false;
}

int CBlockCache::GetClassCount()
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    return int(l_rState.m_aClasses.size());
}

int CBlockCache::GetBlockSize(int p_nClass)
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    // Also covers the time before Init and after Shutdown, when there are no classes and every
    // index is out of range.
    if (p_nClass < 0 || size_t(p_nClass) >= l_rState.m_aClasses.size())
        return 0;
    return l_rState.m_aClasses[size_t(p_nClass)].m_nBlockSize;
}

int CBlockCache::GetBlockCount(int p_nClass)
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    if (p_nClass < 0 || size_t(p_nClass) >= l_rState.m_aClasses.size())
        return 0;
    return int(l_rState.m_aClasses[size_t(p_nClass)].m_apRing.size());
}

int CBlockCache::GetUseCount(int p_nClass)
{
    SBlockCacheState& l_rState = State();
    std::lock_guard<std::mutex> l_Lock(l_rState.m_Mutex);
    if (p_nClass < 0 || size_t(p_nClass) >= l_rState.m_aClasses.size())
        return 0;
    return l_rState.m_aClasses[size_t(p_nClass)].m_nUseCount;
}
