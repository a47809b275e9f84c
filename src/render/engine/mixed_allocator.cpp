#include "render/engine/mixed_allocator.h"

#include "platform/vantor_mutex.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sched.h>
#include <thread>

namespace SarvelEngine
{

CMixedAllocator* g_pFramePool = nullptr;
CMixedAllocator* g_pLevelPool = nullptr;
CMixedAllocator* g_pPersistentPool = nullptr;

size_t CMixedAllocator::FloorPowerOfTwo(size_t p_nValue)
{
    if (p_nValue == 0)
        return 0;
    size_t l_nPower = 1;
    while (l_nPower <= p_nValue / 2)
        l_nPower <<= 1;
    return l_nPower;
}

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
    m_pTop = nullptr;
    m_pRecordBoundary = nullptr;
    m_nRecordCount = 0;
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
    m_pTop = l_pStart;
    m_pRecordBoundary = reinterpret_cast<uint8_t*>(l_nEnd);
    if (m_pRecordBoundary < m_pTop)
        m_pRecordBoundary = m_pTop;
    m_nRecordCount = 0;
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

uint8_t* CMixedAllocator::PlaceBlock(size_t p_nBytes, size_t p_nAlignment, const uint8_t* p_pLimit,
                                     bool p_bStrict) const
{
    if (p_nAlignment == 0)
        p_nAlignment = 1;
    uintptr_t l_nTop = reinterpret_cast<uintptr_t>(m_pTop);
    uintptr_t l_nLimit = reinterpret_cast<uintptr_t>(p_pLimit);
    uintptr_t l_nStart = (l_nTop + p_nAlignment - 1) & ~uintptr_t(p_nAlignment - 1);
    if (l_nStart < l_nTop || l_nStart > l_nLimit)
        return nullptr;
    size_t l_nRoom = l_nLimit - l_nStart;
    if (p_bStrict ? p_nBytes >= l_nRoom : p_nBytes > l_nRoom)
        return nullptr;
    return m_pTop + (l_nStart - l_nTop);
}

void* CMixedAllocator::AllocAligned(uint32_t p_nBytes, uint32_t p_nAlignment, void** p_ppOut)
{
    if (p_nBytes == 0)
    {
        if (p_ppOut != nullptr)
            *p_ppOut = nullptr;
        return nullptr;
    }
    size_t l_nAlignment = FloorPowerOfTwo(p_nAlignment != 0 ? p_nAlignment : p_nBytes);
    Lock();
    uint8_t* l_pBlock = nullptr;
    if (m_pTop != nullptr)
    {
        l_pBlock = PlaceBlock(p_nBytes, l_nAlignment, m_pRecordBoundary, true);
        if (l_pBlock != nullptr)
            m_pTop = l_pBlock + p_nBytes;
    }
    Unlock();
    if (l_pBlock != nullptr && p_ppOut != nullptr)
        *p_ppOut = l_pBlock;
    return l_pBlock;
}

void CMixedAllocator::DestroyRecords()
{
    // Newest record first: the records sit from the boundary upward in that order.
    uint8_t* l_pRecord = m_pRecordBoundary;
    for (uint32_t i = 0; i < m_nRecordCount; ++i)
    {
        CVirtualDestructor* l_pDestructor = reinterpret_cast<CVirtualDestructor*>(l_pRecord);
        uint32_t l_nSize = l_pDestructor->GetSize();
        l_pDestructor->Destroy(0);
        l_pRecord += l_nSize;
    }
    m_nRecordCount = 0;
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
