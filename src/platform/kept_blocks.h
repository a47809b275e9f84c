#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

// Freed byte blocks (made with new uint8_t[]) kept for the next block of about
// their size, so a new one reuses memory already mapped instead of faulting in
// and clearing fresh pages. Bounded in bytes and in count; the oldest given
// back are dropped first. Safe to use from several threads.
class CKeptBlocks
{
  public:
    CKeptBlocks(size_t p_nMaxBytes, size_t p_nMaxCount) : m_nMaxBytes(p_nMaxBytes), m_nMaxCount(p_nMaxCount) {}
    ~CKeptBlocks();
    CKeptBlocks(const CKeptBlocks&) = delete;
    CKeptBlocks& operator=(const CKeptBlocks&) = delete;

    // The smallest kept block of p_nSize to p_nSize + p_nMaxSpare bytes (of
    // equal ones, the one given back last, the likeliest to be still cached),
    // with its capacity in *p_pnCapacity; null when none fits. Its bytes are
    // whatever its last user left.
    uint8_t* Take(size_t p_nSize, size_t p_nMaxSpare, size_t* p_pnCapacity);
    // Keeps p_pBytes (p_nCapacity bytes), or frees it when it alone is over
    // the byte bound.
    void GiveBack(uint8_t* p_pBytes, size_t p_nCapacity);
    // The bytes kept now.
    size_t Bytes() const;

  private:
    struct SBlock
    {
        uint8_t* m_pBytes;
        size_t m_nCapacity;
    };
    const size_t m_nMaxBytes;
    const size_t m_nMaxCount;
    mutable std::mutex m_Lock;
    std::vector<SBlock> m_aBlocks; // oldest first
    size_t m_nBytes = 0;
};

// A growable byte block whose memory comes from a store of kept blocks (or is
// made new) and goes back to it when the block grows or goes.
class CKeptBlock
{
  public:
    explicit CKeptBlock(CKeptBlocks& p_rStore) : m_rStore(p_rStore) {}
    ~CKeptBlock() { m_rStore.GiveBack(m_pBytes, m_nCapacity); }
    CKeptBlock(const CKeptBlock&) = delete;
    CKeptBlock& operator=(const CKeptBlock&) = delete;

    const uint8_t* Data() const { return m_pBytes; }
    size_t Size() const { return m_nSize; }
    // Forgets the bytes, keeping the memory.
    void Clear() { m_nSize = 0; }
    // The block sized to p_nSize bytes, with room for p_nCapacity, for a
    // reader that fills it in place (its bytes are whatever its last user
    // left; the earlier ones are dropped).
    uint8_t* SetSizeUnset(size_t p_nSize, size_t p_nCapacity)
    {
        m_nSize = 0;
        Reserve(p_nCapacity > p_nSize ? p_nCapacity : p_nSize);
        m_nSize = p_nSize;
        return m_pBytes;
    }
    // Room for at least p_nCapacity bytes, keeping the first Size().
    void Reserve(size_t p_nCapacity);
    // Appends what p_fnRead(where, room) gives until it gives 0 bytes, with
    // room for p_nStated bytes made first: one byte more, so that the read
    // which meets the end is the one that fills the block no further. A
    // source longer than it said reads on to its end, a shorter one keeps
    // what it holds.
    template <class FnRead> void ReadToEnd(size_t p_nStated, FnRead p_fnRead)
    {
        Reserve(m_nSize + p_nStated + 1);
        for (;;)
        {
            if (m_nSize == m_nCapacity)
                Reserve(2 * m_nCapacity);
            const size_t n = p_fnRead(m_pBytes + m_nSize, m_nCapacity - m_nSize);
            if (n == 0)
                break;
            m_nSize += n;
        }
    }

    // Appends a regular file's bytes from the descriptor's position to its
    // end, as ReadToEnd does, with room for p_nStated bytes and one more made
    // first. A read that fills less than the room it was given has met the
    // end (a regular file's read stops short only there), so a file of the
    // stated size takes one read; a longer one reads on. False on a read
    // error, with the bytes read before it kept.
    bool ReadFileToEnd(int p_nFd, size_t p_nStated);

    // Hands the block over (its size and capacity in the out words) and
    // forgets it: the taker gives it back to Store() when done.
    uint8_t* Release(size_t* p_pnSize, size_t* p_pnCapacity)
    {
        uint8_t* const p = m_pBytes;
        *p_pnSize = m_nSize;
        *p_pnCapacity = m_nCapacity;
        m_pBytes = nullptr;
        m_nSize = 0;
        m_nCapacity = 0;
        return p;
    }
    CKeptBlocks& Store() const { return m_rStore; }

  private:
    CKeptBlocks& m_rStore;
    uint8_t* m_pBytes = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nSize = 0;
};

// Bytes owned by whoever holds this: a vector's, or a kept block's, given
// back to its store when they go. Their address stays as the object moves.
class COwnedBytes
{
  public:
    COwnedBytes() = default;
    // The vector's bytes from p_nFirst on.
    explicit COwnedBytes(std::vector<uint8_t>&& p_ab, size_t p_nFirst = 0)
        : m_aBytes(std::move(p_ab)), m_nFirst(p_nFirst < m_aBytes.size() ? p_nFirst : m_aBytes.size())
    {
    }
    // A kept block of p_nCapacity bytes holding p_nSize.
    COwnedBytes(uint8_t* p_pBlock, size_t p_nSize, size_t p_nCapacity, CKeptBlocks& p_rStore)
        : m_pBlock(p_pBlock), m_nSize(p_nSize), m_nCapacity(p_nCapacity), m_pStore(&p_rStore)
    {
    }
    // The block handed over by p_rBlock.
    explicit COwnedBytes(CKeptBlock& p_rBlock) : m_pStore(&p_rBlock.Store())
    {
        m_pBlock = p_rBlock.Release(&m_nSize, &m_nCapacity);
    }
    ~COwnedBytes() { Free(); }
    COwnedBytes(COwnedBytes&& p_r) noexcept { Take(p_r); }
    COwnedBytes& operator=(COwnedBytes&& p_r) noexcept
    {
        if (this != &p_r)
        {
            Free();
            Take(p_r);
        }
        return *this;
    }
    COwnedBytes(const COwnedBytes&) = delete;
    COwnedBytes& operator=(const COwnedBytes&) = delete;

    std::span<uint8_t> Get()
    {
        return m_pStore ? std::span<uint8_t>(m_pBlock, m_nSize) : std::span<uint8_t>(m_aBytes).subspan(m_nFirst);
    }
    std::span<const uint8_t> Get() const
    {
        return m_pStore ? std::span<const uint8_t>(m_pBlock, m_nSize)
                        : std::span<const uint8_t>(m_aBytes).subspan(m_nFirst);
    }

  private:
    void Free() noexcept
    {
        if (m_pStore != nullptr && m_pBlock != nullptr)
            m_pStore->GiveBack(m_pBlock, m_nCapacity);
        m_pBlock = nullptr;
        m_pStore = nullptr;
        m_aBytes = std::vector<uint8_t>();
        m_nFirst = 0;
    }
    void Take(COwnedBytes& p_r) noexcept
    {
        m_aBytes = std::move(p_r.m_aBytes);
        m_nFirst = std::exchange(p_r.m_nFirst, 0);
        m_pBlock = std::exchange(p_r.m_pBlock, nullptr);
        m_nSize = std::exchange(p_r.m_nSize, 0);
        m_nCapacity = std::exchange(p_r.m_nCapacity, 0);
        m_pStore = std::exchange(p_r.m_pStore, nullptr);
    }

    std::vector<uint8_t> m_aBytes;
    size_t m_nFirst = 0;
    uint8_t* m_pBlock = nullptr;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
    CKeptBlocks* m_pStore = nullptr;
};
