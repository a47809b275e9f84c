#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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

  private:
    CKeptBlocks& m_rStore;
    uint8_t* m_pBytes = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nSize = 0;
};
