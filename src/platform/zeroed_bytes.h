#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// A fixed-size block of bytes that reads as zeros until written. The memory
// comes from calloc, so a large block is fresh pages from the system and no
// page is taken before its first write (a std::vector of the same size writes
// every byte at construction).
class CZeroedBytes
{
  public:
    explicit CZeroedBytes(size_t p_nSize)
        : m_pBytes(static_cast<uint8_t*>(std::calloc(p_nSize != 0 ? p_nSize : 1, 1))), m_nSize(p_nSize)
    {
        if (m_pBytes == nullptr)
            throw std::bad_alloc();
    }
    ~CZeroedBytes() { std::free(m_pBytes); }
    CZeroedBytes(const CZeroedBytes&) = delete;
    CZeroedBytes& operator=(const CZeroedBytes&) = delete;

    uint8_t* data() { return m_pBytes; }
    const uint8_t* data() const { return m_pBytes; }
    size_t size() const { return m_nSize; }
    uint8_t* begin() { return m_pBytes; }
    uint8_t* end() { return m_pBytes + m_nSize; }
    const uint8_t* begin() const { return m_pBytes; }
    const uint8_t* end() const { return m_pBytes + m_nSize; }
    uint8_t& operator[](size_t p_nIndex) { return m_pBytes[p_nIndex]; }
    const uint8_t& operator[](size_t p_nIndex) const { return m_pBytes[p_nIndex]; }

  private:
    uint8_t* m_pBytes;
    size_t m_nSize;
};
