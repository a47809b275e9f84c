#pragma once

#include <atomic>
#include <bit>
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

    // Takes ownership of the lock (the previous one is deleted) and sets the use-lock flag. The lock
    // guards buffer changes; allocations themselves claim their room with plain stores while the
    // flag is not set, and while it is, with plain stores from the first thread that claims and
    // one atomic exchange once a second thread has claimed (see HolderDo).
    void SetLock(CVantorMutex* p_pLock, bool p_bUseLock = true);
    void SetUseLock(bool p_bUseLock) { m_bUseLock.store(p_bUseLock, std::memory_order_release); }
    bool GetUseLock() const { return m_bUseLock.load(std::memory_order_acquire); }

    uint32_t GetFlags() const { return m_nFlags; }
    void SetFlags(uint32_t p_nFlags) { m_nFlags = p_nFlags; }
    uint32_t GetBufferSize() const { return m_nBufferSize; }
    uint32_t GetBufferCount() const { return m_nBufferCount; }
    uint32_t GetCurrentBuffer() const { return m_nCurrentBuffer; }
    uint32_t GetRecordCount() const { return m_nRecordCount.load(std::memory_order_acquire); }
    // Bytes between the top and the record boundary of the current buffer.
    size_t GetFreeSize() const
    {
        const uint64_t l_nCursor = m_nCursor.load(std::memory_order_acquire);
        return size_t(CursorBoundary(l_nCursor) - CursorTop(l_nCursor));
    }
    uint8_t* GetCurrentBufferStart() const { return m_pBuffers + size_t(m_nCurrentBuffer) * m_nBufferSize; }

    // Largest power of two not greater than the value (0 for 0).
    static constexpr size_t FloorPowerOfTwo(size_t p_nValue) { return std::bit_floor(p_nValue); }

private:
    static constexpr size_t kRecordAlignment = 8;
    // Largest block and buffer size of the short path in Place.
    static constexpr size_t kShortBlock = size_t(1) << 30;
    static constexpr size_t kMaxBaseAlignment = 4096;

    // The cursor packs the top (low half) and the record boundary (high half) as offsets from the
    // current buffer's start, so one exchange claims a block and a record together.
    static constexpr uint32_t CursorTop(uint64_t p_nCursor) { return uint32_t(p_nCursor); }
    static constexpr uint32_t CursorBoundary(uint64_t p_nCursor) { return uint32_t(p_nCursor >> 32); }
    static constexpr uint64_t MakeCursor(uint64_t p_nTop, uint64_t p_nBoundary) { return (p_nBoundary << 32) | p_nTop; }

    // Where a block of p_nBytes aligned to p_nAlignment (a power of two) and, when p_nRecordBytes is
    // not 0, a destructor record below the boundary would go. A plain block must end strictly below
    // the boundary, a block with a record may end at the record. False when they don't fit.
    bool Place(uint64_t p_nCursor, size_t p_nBytes, size_t p_nAlignment, size_t p_nRecordBytes, uint64_t& p_rNewCursor,
               uint32_t& p_rBlockOffset) const
    {
        if (p_nRecordBytes == 0 && p_nAlignment <= m_nBaseAlignment && p_nBytes <= kShortBlock)
        {
            // Offsets align as addresses do here, and with buffers of at most kShortBlock bytes
            // neither sum can carry into the boundary half.
            const uint64_t l_nAligned = (p_nCursor + (p_nAlignment - 1)) & ~uint64_t(p_nAlignment - 1);
            const uint64_t l_nNew = l_nAligned + p_nBytes;
            if (CursorTop(l_nNew) >= CursorBoundary(l_nNew))
                return false;
            p_rNewCursor = l_nNew;
            p_rBlockOffset = CursorTop(l_nAligned);
            return true;
        }
        const uint32_t l_nTop = CursorTop(p_nCursor);
        uint32_t l_nBoundary = CursorBoundary(p_nCursor);
        if (p_nRecordBytes != 0)
        {
            if (size_t(l_nBoundary - l_nTop) < p_nRecordBytes)
                return false;
            l_nBoundary -= uint32_t(p_nRecordBytes);
        }
        const uintptr_t l_nBase = reinterpret_cast<uintptr_t>(m_pBase);
        const uintptr_t l_nStart = (l_nBase + l_nTop + p_nAlignment - 1) & ~uintptr_t(p_nAlignment - 1);
        if (l_nStart < l_nBase + l_nTop || l_nStart > l_nBase + l_nBoundary)
            return false;
        const size_t l_nRoom = l_nBase + l_nBoundary - l_nStart;
        if (p_nRecordBytes == 0 ? p_nBytes >= l_nRoom : p_nBytes > l_nRoom)
            return false;
        p_rBlockOffset = uint32_t(l_nStart - l_nBase);
        p_rNewCursor = MakeCursor(p_rBlockOffset + p_nBytes, l_nBoundary);
        return true;
    }

    // Claims a block (and a record); null when it doesn't fit. The record, when asked, starts at the
    // new boundary, returned through p_ppRecord. Always inlined: the unlocked claim is a few
    // instructions, and a call would cost as much as the claim.
    [[gnu::always_inline]] uint8_t* Claim(size_t p_nBytes, size_t p_nAlignment, size_t p_nRecordBytes,
                                          uint8_t** p_ppRecord)
    {
        if (m_bUseLock.load(std::memory_order_relaxed)) [[unlikely]]
            return LockedClaim(p_nBytes, p_nAlignment, p_nRecordBytes, p_ppRecord);
        // An empty pool has a zero cursor and a null base: nothing fits, no check needed here.
        uint64_t l_nNew = 0;
        uint32_t l_nOffset = 0;
        if (!PlainClaim(p_nBytes, p_nAlignment, p_nRecordBytes, l_nNew, l_nOffset))
            return nullptr;
        if (p_ppRecord != nullptr)
            *p_ppRecord = m_pBase + CursorBoundary(l_nNew);
        return m_pBase + l_nOffset;
    }

    uint8_t* LockedClaim(size_t p_nBytes, size_t p_nAlignment, size_t p_nRecordBytes, uint8_t** p_ppRecord)
    {
        uint64_t l_nNew = 0;
        uint32_t l_nOffset = 0;
        const int l_nHeld =
            HolderDo([&] { return PlainClaim(p_nBytes, p_nAlignment, p_nRecordBytes, l_nNew, l_nOffset); });
        if (l_nHeld == 0 || (l_nHeld < 0 && !SharedClaim(p_nBytes, p_nAlignment, p_nRecordBytes, l_nNew, l_nOffset)))
            return nullptr;
        if (p_ppRecord != nullptr)
            *p_ppRecord = m_pBase + CursorBoundary(l_nNew);
        return m_pBase + l_nOffset;
    }

    bool PlainClaim(size_t p_nBytes, size_t p_nAlignment, size_t p_nRecordBytes, uint64_t& p_rNew,
                    uint32_t& p_rOffset)
    {
        if (!Place(m_nCursor.load(std::memory_order_relaxed), p_nBytes, p_nAlignment, p_nRecordBytes, p_rNew,
                   p_rOffset))
            return false;
        m_nCursor.store(p_rNew, std::memory_order_relaxed);
        return true;
    }

    bool SharedClaim(size_t p_nBytes, size_t p_nAlignment, size_t p_nRecordBytes, uint64_t& p_rNew,
                     uint32_t& p_rOffset)
    {
        uint64_t l_nCursor = m_nCursor.load(std::memory_order_relaxed);
        do
        {
            if (!Place(l_nCursor, p_nBytes, p_nAlignment, p_nRecordBytes, p_rNew, p_rOffset))
                return false;
        } while (!m_nCursor.compare_exchange_weak(l_nCursor, p_rNew, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed));
        return true;
    }

    void CountRecord()
    {
        const auto l_fnPlain = [this] {
            m_nRecordCount.store(m_nRecordCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return true;
        };
        if (!m_bUseLock.load(std::memory_order_relaxed))
            l_fnPlain();
        else if (HolderDo(l_fnPlain) < 0)
            m_nRecordCount.fetch_add(1, std::memory_order_acq_rel);
    }

    // A locked pool is held by the first thread that claims from it: that thread claims with plain
    // loads and stores (no atomic exchange) between raising and lowering its busy flag. The first
    // other thread that claims makes the pool shared for good (see AcquireShared): it marks the
    // pool, forces a full memory barrier on every thread of the process, so that the holder either
    // sees the mark before a plain claim or has its raised flag seen, and waits for the flag to
    // drop. From then on every claim takes the exchange.
    static const void* ThreadToken() { return &t_cThreadToken; }

    // Runs p_fnPlain inside the holder's busy window and gives its answer (1 or 0) when this
    // thread holds the pool; -1 when the caller must take the shared path.
    template <class F> int HolderDo(const F& p_fnPlain)
    {
        const void* const l_pToken = ThreadToken();
        if (m_pHolder.load(std::memory_order_relaxed) == l_pToken) [[likely]]
        {
            m_bHolderBusy.store(true, std::memory_order_relaxed);
            // Keeps the compiler from moving the check above the flag; the processor's order
            // comes from the barrier that the thread sharing the pool forces on this one.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (m_pHolder.load(std::memory_order_relaxed) == l_pToken) [[likely]]
            {
                const int l_nAnswer = p_fnPlain() ? 1 : 0;
                m_bHolderBusy.store(false, std::memory_order_release);
                return l_nAnswer;
            }
            m_bHolderBusy.store(false, std::memory_order_release);
        }
        // A thread that has just taken the pool still claims with the exchange this once.
        AcquireShared();
        return -1;
    }

    // Takes the pool for this thread when no thread holds it (and the process can force the
    // barrier); otherwise makes it shared and returns once no plain claim can still run.
    void AcquireShared();

    void Lock();
    void Unlock();
    void DestroyRecords();
    void ResetCurrentBuffer();

    uint8_t* m_pBuffers = nullptr;
    uint32_t m_nBufferSize = 0;
    uint32_t m_nBufferCount = 0;
    uint32_t m_nCurrentBuffer = 0;
    uint32_t m_nFlags = 0;
    uint8_t* m_pBase = nullptr;
    // Largest power of two (up to kMaxBaseAlignment) dividing the current buffer's start; 0 when
    // the buffers are too large for the short path.
    size_t m_nBaseAlignment = 0;
    std::atomic<uint64_t> m_nCursor{0};
    std::atomic<uint32_t> m_nRecordCount{0};
    std::atomic<bool> m_bUseLock{false};
    CVantorMutex* m_pLock = nullptr;
    // The holder's thread token; null while no thread holds the pool; one of the two sharing marks
    // of mixed_allocator.cpp once a second thread came.
    std::atomic<const void*> m_pHolder{nullptr};
    std::atomic<bool> m_bHolderBusy{false};

    static inline thread_local char t_cThreadToken = 0;
};

inline void* CMixedAllocator::AllocAligned(uint32_t p_nBytes, uint32_t p_nAlignment, void** p_ppOut)
{
    uint8_t* l_pBlock = nullptr;
    if (p_nBytes != 0)
        l_pBlock = Claim(p_nBytes, FloorPowerOfTwo(p_nAlignment != 0 ? p_nAlignment : p_nBytes), 0, nullptr);
    if (p_ppOut != nullptr && (l_pBlock != nullptr || p_nBytes == 0))
        *p_ppOut = l_pBlock;
    return l_pBlock;
}

template <class T> T* CMixedAllocator::AllocArray(uint32_t p_nCount, T** p_ppOut)
{
    if (p_nCount == 0)
    {
        if (p_ppOut != nullptr)
            *p_ppOut = nullptr;
        return nullptr;
    }
    T* l_pStart = nullptr;
    if (size_t(p_nCount) <= SIZE_MAX / sizeof(T))
        l_pStart = reinterpret_cast<T*>(Claim(size_t(p_nCount) * sizeof(T), FloorPowerOfTwo(sizeof(T)), 0, nullptr));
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
    if (size_t(p_nCount) > SIZE_MAX / sizeof(T))
        return nullptr;
    uint8_t* l_pRecord = nullptr;
    uint8_t* l_pBlock = Claim(size_t(p_nCount) * sizeof(T), FloorPowerOfTwo(sizeof(T)), l_nRecordSize, &l_pRecord);
    if (l_pBlock == nullptr)
        return nullptr;
    T* l_pStart = reinterpret_cast<T*>(l_pBlock);
    if (p_nCount == 1)
    {
        new (l_pBlock) T();
        new (l_pRecord) CMemberVirtualDestructor<T>(l_pStart);
    }
    else
    {
        for (uint32_t i = 0; i < p_nCount; ++i)
            new (l_pBlock + size_t(i) * sizeof(T)) T();
        new (l_pRecord) CArrayVirtualDestructor<T>(l_pStart, p_nCount);
    }
    CountRecord();
    if (p_ppOut != nullptr)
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
