#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

class CVantorMutex;

namespace SarvelEngine
{

// Arena allocator. Plain blocks and typed objects share one buffer: blocks grow upward from the
// buffer's start, destructor records of typed objects grow downward from its end. Nothing is freed
// singly; NextBuffer destroys the recorded objects and moves to the next rotating buffer.
class CMixedAllocator
{
public:
    // Set by the level and persistent pool creators (pools that are reset, never rotated).
    static constexpr uint32_t kFlagLongLivedPool = 0x1u;
    // The buffers are not freed when the allocator is destroyed.
    static constexpr uint32_t kFlagKeepBuffers = 0x80000000u;

    class CVirtualDestructor
    {
    public:
        // Destroys the recorded object(s). Bit 0 of the flag would free the record itself; never asked.
        virtual void Destroy(uint32_t p_nFlags) = 0;
        // Size of this record, by which the recycling walk steps to the next one.
        virtual uint32_t GetSize() const = 0;

    protected:
        ~CVirtualDestructor() = default;
    };

    template <class T> class CMemberVirtualDestructor final : public CVirtualDestructor
    {
    public:
        explicit CMemberVirtualDestructor(T* p_pObject) : m_pObject(p_pObject) {}
        void Destroy(uint32_t) override { m_pObject->~T(); }
        uint32_t GetSize() const override { return sizeof(*this); }

    private:
        T* m_pObject;
    };

    template <class T> class CArrayVirtualDestructor final : public CVirtualDestructor
    {
    public:
        CArrayVirtualDestructor(T* p_pFirst, uint32_t p_nCount) : m_pFirst(p_pFirst), m_nCount(p_nCount) {}
        void Destroy(uint32_t) override
        {
            for (uint32_t i = 0; i < m_nCount; ++i)
                m_pFirst[i].~T();
        }
        uint32_t GetSize() const override { return sizeof(*this); }

    private:
        T* m_pFirst;
        uint32_t m_nCount;
    };

    CMixedAllocator() = default;
    // Destroys the objects still recorded, frees the buffers (unless kFlagKeepBuffers) and the lock.
    ~CMixedAllocator();
    CMixedAllocator(const CMixedAllocator&) = delete;
    CMixedAllocator& operator=(const CMixedAllocator&) = delete;

    // One heap block of buffer size x buffer count bytes. False when it can't be taken or a value is 0.
    bool Init(uint32_t p_nBufferSize, uint32_t p_nBufferCount);

    // Constructs count objects of T and records their destruction. Null when they don't fit.
    template <class T> T* Alloc(uint32_t p_nCount, T** p_ppOut = nullptr);
    // Room for count elements of T; nothing constructed, nothing recorded.
    template <class T> T* AllocArray(uint32_t p_nCount, T** p_ppOut = nullptr);
    // Plain block; alignment 0 aligns as the size.
    void* AllocAligned(uint32_t p_nBytes, uint32_t p_nAlignment, void** p_ppOut = nullptr);

    void NextBuffer();

    // Takes ownership of the lock (the previous one is deleted) and sets the use-lock flag.
    void SetLock(CVantorMutex* p_pLock, bool p_bUseLock = true);
    void SetUseLock(bool p_bUseLock) { m_bUseLock.store(p_bUseLock, std::memory_order_release); }
    bool GetUseLock() const { return m_bUseLock.load(std::memory_order_acquire); }

    uint32_t GetFlags() const { return m_nFlags; }
    void SetFlags(uint32_t p_nFlags) { m_nFlags = p_nFlags; }
    uint32_t GetBufferSize() const { return m_nBufferSize; }
    uint32_t GetBufferCount() const { return m_nBufferCount; }
    uint32_t GetCurrentBuffer() const { return m_nCurrentBuffer; }
    uint32_t GetRecordCount() const { return m_nRecordCount; }
    // Bytes between the top and the record boundary of the current buffer.
    size_t GetFreeSize() const { return static_cast<size_t>(m_pRecordBoundary - m_pTop); }
    uint8_t* GetCurrentBufferStart() const { return m_pBuffers + size_t(m_nCurrentBuffer) * m_nBufferSize; }

    // Largest power of two not greater than the value (0 for 0).
    static size_t FloorPowerOfTwo(size_t p_nValue);

private:
    static constexpr size_t kRecordAlignment = 8;

    void Lock();
    void Unlock();
    void DestroyRecords();
    void ResetCurrentBuffer();
    // Aligned start of a block of p_nBytes, or null when it does not end strictly below p_pLimit.
    uint8_t* PlaceBlock(size_t p_nBytes, size_t p_nAlignment, const uint8_t* p_pLimit, bool p_bStrict) const;

    uint8_t* m_pBuffers = nullptr;
    uint32_t m_nBufferSize = 0;
    uint32_t m_nBufferCount = 0;
    uint32_t m_nCurrentBuffer = 0;
    uint32_t m_nFlags = 0;
    uint8_t* m_pTop = nullptr;
    uint8_t* m_pRecordBoundary = nullptr;
    uint32_t m_nRecordCount = 0;
    std::atomic<bool> m_bUseLock{false};
    CVantorMutex* m_pLock = nullptr;
};

template <class T> T* CMixedAllocator::AllocArray(uint32_t p_nCount, T** p_ppOut)
{
    if (p_nCount == 0)
    {
        if (p_ppOut != nullptr)
            *p_ppOut = nullptr;
        return nullptr;
    }
    Lock();
    T* l_pStart = nullptr;
    if (m_pTop != nullptr && size_t(p_nCount) <= SIZE_MAX / sizeof(T))
    {
        uint8_t* l_pBlock =
            PlaceBlock(size_t(p_nCount) * sizeof(T), FloorPowerOfTwo(sizeof(T)), m_pRecordBoundary, true);
        if (l_pBlock != nullptr)
        {
            m_pTop = l_pBlock + size_t(p_nCount) * sizeof(T);
            l_pStart = reinterpret_cast<T*>(l_pBlock);
        }
    }
    Unlock();
    if (l_pStart != nullptr && p_ppOut != nullptr)
        *p_ppOut = l_pStart;
    return l_pStart;
}

template <class T> T* CMixedAllocator::Alloc(uint32_t p_nCount, T** p_ppOut)
{
    if (p_nCount == 0)
    {
        if (p_ppOut != nullptr)
            *p_ppOut = nullptr;
        return nullptr;
    }
    const size_t l_nRecordSize =
        p_nCount == 1 ? sizeof(CMemberVirtualDestructor<T>) : sizeof(CArrayVirtualDestructor<T>);
    static_assert(sizeof(CMemberVirtualDestructor<T>) % kRecordAlignment == 0 &&
                  sizeof(CArrayVirtualDestructor<T>) % kRecordAlignment == 0);
    Lock();
    T* l_pStart = nullptr;
    if (m_pTop != nullptr && size_t(p_nCount) <= SIZE_MAX / sizeof(T) &&
        static_cast<size_t>(m_pRecordBoundary - m_pTop) >= l_nRecordSize)
    {
        uint8_t* l_pNewBoundary = m_pRecordBoundary - l_nRecordSize;
        uint8_t* l_pBlock =
            PlaceBlock(size_t(p_nCount) * sizeof(T), FloorPowerOfTwo(sizeof(T)), l_pNewBoundary, false);
        if (l_pBlock != nullptr)
        {
            m_pTop = l_pBlock + size_t(p_nCount) * sizeof(T);
            m_pRecordBoundary = l_pNewBoundary;
            l_pStart = reinterpret_cast<T*>(l_pBlock);
            if (p_nCount == 1)
            {
                new (l_pBlock) T();
                new (l_pNewBoundary) CMemberVirtualDestructor<T>(l_pStart);
            }
            else
            {
                for (uint32_t i = 0; i < p_nCount; ++i)
                    new (l_pBlock + size_t(i) * sizeof(T)) T();
                new (l_pNewBoundary) CArrayVirtualDestructor<T>(l_pStart, p_nCount);
            }
            ++m_nRecordCount;
        }
    }
    Unlock();
    if (l_pStart != nullptr && p_ppOut != nullptr)
        *p_ppOut = l_pStart;
    return l_pStart;
}

// The three global arenas.
extern CMixedAllocator* g_pFramePool;
extern CMixedAllocator* g_pLevelPool;
extern CMixedAllocator* g_pPersistentPool;

// Each first destroys the pool it replaces. False when the new pool can't be created.
bool CreateFramePool(uint32_t p_nBytesPerBuffer, uint32_t p_nBufferCount);
bool CreateLevelPool(uint32_t p_nBytes);
bool CreatePersistentPool(uint32_t p_nBytes);
CMixedAllocator* GetFramePool();
CMixedAllocator* GetLevelPool();
CMixedAllocator* GetPersistentPool();

// Gives up the rest of the time slice.
void YieldThread();
// Sleeps for the value truncated to whole milliseconds.
void SleepMilliseconds(float p_fMilliseconds);

} // namespace SarvelEngine
