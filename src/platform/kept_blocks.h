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
