#include "render/engine/mixed_allocator.h"

#include "platform/job_manager.h"
#include "platform/vantor_mutex.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sched.h>
#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <thread>

namespace SarvelEngine
{

CMixedAllocator* g_pFramePool = nullptr;
CMixedAllocator* g_pLevelPool = nullptr;
CMixedAllocator* g_pPersistentPool = nullptr;

CMixedAllocator::~CMixedAllocator()
{
    if (m_pBuffers != nullptr)
        DestroyRecords();
    if ((m_nFlags & kFlagKeepBuffers) == 0)
        free(m_pBuffers);
    m_pBuffers = nullptr;
    delete m_pLock;
    m_pLock = nullptr;
}

bool CMixedAllocator::Init(uint32_t p_nBufferSize, uint32_t p_nBufferCount)
{
    if (m_pBuffers != nullptr)
    {
        DestroyRecords();
        if ((m_nFlags & kFlagKeepBuffers) == 0)
            free(m_pBuffers);
        m_pBuffers = nullptr;
    }
    m_pBase = nullptr;
    m_nBaseAlignment = 0;
    m_nCursor.store(0, std::memory_order_relaxed);
    m_nRecordCount.store(0, std::memory_order_relaxed);
    m_nCurrentBuffer = 0;
    m_nFlags = 0;
    m_nBufferSize = 0;
    m_nBufferCount = 0;
    if (p_nBufferSize == 0 || p_nBufferCount == 0)
        return false;
    m_pBuffers = static_cast<uint8_t*>(malloc(size_t(p_nBufferSize) * p_nBufferCount));
    if (m_pBuffers == nullptr)
        return false;
    m_nBufferSize = p_nBufferSize;
    m_nBufferCount = p_nBufferCount;
    ResetCurrentBuffer();
    return true;
}

void CMixedAllocator::ResetCurrentBuffer()
{
    uint8_t* l_pStart = GetCurrentBufferStart();
    uintptr_t l_nEnd = reinterpret_cast<uintptr_t>(l_pStart) + m_nBufferSize;
    l_nEnd &= ~uintptr_t(kRecordAlignment - 1);
    uintptr_t l_nBoundary = l_nEnd > reinterpret_cast<uintptr_t>(l_pStart) ? l_nEnd - reinterpret_cast<uintptr_t>(l_pStart) : 0;
    m_pBase = l_pStart;
    m_nBaseAlignment = 0;
    if (m_nBufferSize <= kShortBlock)
    {
        const uintptr_t l_nAddress = reinterpret_cast<uintptr_t>(l_pStart);
        m_nBaseAlignment = l_nAddress == 0 ? kMaxBaseAlignment : size_t(l_nAddress & (~l_nAddress + 1));
        if (m_nBaseAlignment > kMaxBaseAlignment)
            m_nBaseAlignment = kMaxBaseAlignment;
    }
    m_nCursor.store(MakeCursor(0, l_nBoundary), std::memory_order_release);
    m_nRecordCount.store(0, std::memory_order_release);
}

void CMixedAllocator::Lock()
{
    if (m_bUseLock.load(std::memory_order_acquire) && m_pLock != nullptr)
        m_pLock->Lock();
}

void CMixedAllocator::Unlock()
{
    if (m_bUseLock.load(std::memory_order_acquire) && m_pLock != nullptr)
        m_pLock->Unlock();
}

void CMixedAllocator::SetLock(CVantorMutex* p_pLock, bool p_bUseLock)
{
    if (m_pLock != p_pLock)
        delete m_pLock;
    m_pLock = p_pLock;
    m_bUseLock.store(p_bUseLock, std::memory_order_release);
}

namespace
{
// Marks of m_pHolder once a second thread came (being shared, then shared); their addresses are
// the marks, their values differ so that no linker folds them into one.
const char s_cSharing = 1;
const char s_cShared = 2;

// Forces a full memory barrier on every running thread of the process: false when the system
// can't, and then no thread ever holds a pool alone.
bool ProcessBarrier(bool p_bRun)
{
#if defined(__linux__) && defined(SYS_membarrier)
    static const bool s_bAvailable = [] {
        const long l_nCommands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        return l_nCommands > 0 && (l_nCommands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    if (!s_bAvailable)
        return false;
    if (p_bRun && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    {
        // A child made by fork may have to register again; should the barrier still be refused,
        // going on would let two threads claim the same block.
        if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0 ||
            syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
            std::abort();
    }
    return true;
#else
    (void)p_bRun;
    return false;
#endif
}

// The registration above, made while the program is starting and has one
// thread: the system then needs no wait. Made later, with several threads
// running, it waits for a scheduler grace period (10 to 30 ms here), and
// that wait used to fall on the first thread to share a pool, the start-up
// screen's first frame.
[[maybe_unused]] const bool s_bBarrierRegisteredEarly = ProcessBarrier(false);
} // namespace

void CMixedAllocator::AcquireShared()
{
    const void* const l_pToken = ThreadToken();
    for (int l_nRound = 0;; ++l_nRound)
    {
        const void* l_pHolder = m_pHolder.load(std::memory_order_acquire);
        if (l_pHolder == &s_cShared || l_pHolder == l_pToken)
            return;
        if (l_pHolder == nullptr)
        {
            const void* const l_pNext = ProcessBarrier(false) ? l_pToken : &s_cShared;
            if (m_pHolder.compare_exchange_strong(l_pHolder, l_pNext, std::memory_order_acq_rel))
                return;
            continue;
        }
        if (l_pHolder != &s_cSharing &&
            m_pHolder.compare_exchange_strong(l_pHolder, &s_cSharing, std::memory_order_acq_rel))
        {
            // After the barrier the holder's next check sees the mark, and a plain claim it had
            // already begun shows in its busy flag.
            ProcessBarrier(true);
            for (int l_nWait = 0; m_bHolderBusy.load(std::memory_order_acquire); ++l_nWait)
                if (l_nWait >= 64)
                    YieldThread();
            m_pHolder.store(&s_cShared, std::memory_order_release);
            return;
        }
        // Another thread is making the pool shared.
        if (l_nRound >= 64)
            YieldThread();
    }
}

void CMixedAllocator::DestroyRecords()
{
    // Newest record first: the records sit from the boundary upward in that order.
    uint8_t* l_pRecord = m_pBase + CursorBoundary(m_nCursor.load(std::memory_order_acquire));
    const uint32_t l_nCount = m_nRecordCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < l_nCount; ++i)
    {
        CVirtualDestructor* l_pDestructor = reinterpret_cast<CVirtualDestructor*>(l_pRecord);
        uint32_t l_nSize = l_pDestructor->GetSize();
        l_pDestructor->Destroy(0);
        l_pRecord += l_nSize;
    }
    m_nRecordCount.store(0, std::memory_order_release);
}

void CMixedAllocator::NextBuffer()
{
    Lock();
    if (m_pBuffers != nullptr)
    {
        DestroyRecords();
        m_nCurrentBuffer = (m_nCurrentBuffer + 1) % m_nBufferCount;
        ResetCurrentBuffer();
    }
    Unlock();
}

namespace
{
void DestroyPool(CMixedAllocator*& p_pPool)
{
    delete p_pPool;
    p_pPool = nullptr;
}

void* AllocFrameJobRecord(uint32_t p_nBytes, uint32_t p_nAlignment)
{
    CMixedAllocator* l_pPool = GetFramePool();
    return l_pPool != nullptr ? l_pPool->AllocAligned(p_nBytes, p_nAlignment) : nullptr;
}

bool CreatePool(CMixedAllocator*& p_pPool, uint32_t p_nBytes, uint32_t p_nCount, uint32_t p_nFlags)
{
    DestroyPool(p_pPool);
    CMixedAllocator* l_pPool = new (std::nothrow) CMixedAllocator();
    if (l_pPool == nullptr)
        return false;
    if (!l_pPool->Init(p_nBytes, p_nCount))
    {
        delete l_pPool;
        return false;
    }
    l_pPool->SetFlags(l_pPool->GetFlags() | p_nFlags);
    p_pPool = l_pPool;
    return true;
}
} // namespace

bool CreateFramePool(uint32_t p_nBytesPerBuffer, uint32_t p_nBufferCount)
{
    // The job pool queues its records in the frame pool while there is one.
    SetJobRecordAllocator(&AllocFrameJobRecord);
    return CreatePool(g_pFramePool, p_nBytesPerBuffer, p_nBufferCount, 0);
}

bool CreateLevelPool(uint32_t p_nBytes)
{
    return CreatePool(g_pLevelPool, p_nBytes, 1, CMixedAllocator::kFlagLongLivedPool);
}

bool CreatePersistentPool(uint32_t p_nBytes)
{
    return CreatePool(g_pPersistentPool, p_nBytes, 1, CMixedAllocator::kFlagLongLivedPool);
}

CMixedAllocator* GetFramePool()
{
    return g_pFramePool;
}

CMixedAllocator* GetLevelPool()
{
    return g_pLevelPool;
}

CMixedAllocator* GetPersistentPool()
{
    return g_pPersistentPool;
}

void YieldThread()
{
    sched_yield();
}

void SleepMilliseconds(float p_fMilliseconds)
{
    if (!(p_fMilliseconds >= 1.0f))
    {
        sched_yield();
        return;
    }
    // Beyond a day is a bad value, not a wait.
    float l_fClamped = std::fmin(p_fMilliseconds, 86400000.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(l_fClamped)));
}

} // namespace SarvelEngine
