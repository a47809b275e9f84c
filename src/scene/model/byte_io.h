// Little-endian reading with a failure flag (every read past the end fails
// and yields zeros) and writing, for the model store's files.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class CModelByteReader
{
  public:
    CModelByteReader(const uint8_t* p_pBytes, size_t p_nSize) : m_pBytes(p_pBytes), m_nSize(p_nSize) {}
    explicit CModelByteReader(const std::vector<uint8_t>& p_a) : CModelByteReader(p_a.data(), p_a.size()) {}

    bool Ok() const { return m_bOk; }
    void Fail() { m_bOk = false; }
    size_t Left() const { return m_nSize - m_nPos; }
    size_t Position() const { return m_nPos; }
    bool CanRead(uint64_t p_nCount, uint64_t p_nSize) const
    {
        return m_bOk && p_nCount <= Left() / (p_nSize ? p_nSize : 1);
    }
    uint32_t U32()
    {
        uint8_t ab[4];
        if (!Take(ab, 4))
            return 0;
        return uint32_t(ab[0]) | uint32_t(ab[1]) << 8 | uint32_t(ab[2]) << 16 | uint32_t(ab[3]) << 24;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t n = U32();
        float f;
        std::memcpy(&f, &n, 4);
        return f;
    }
    // An empty block takes nothing (its buffer may be null).
    bool Take(void* p_pOut, size_t p_n)
    {
        if (!m_bOk || Left() < p_n)
        {
            m_bOk = false;
            if (p_n > 0)
                std::memset(p_pOut, 0, p_n);
            return false;
        }
        if (p_n == 0)
            return true;
        std::memcpy(p_pOut, m_pBytes + m_nPos, p_n);
        m_nPos += p_n;
        return true;
    }
    bool Skip(uint64_t p_n)
    {
        if (!m_bOk || Left() < p_n)
        {
            m_bOk = false;
            return false;
        }
        m_nPos += size_t(p_n);
        return true;
    }
    // count words, after checking they are there.
    bool Words(uint64_t p_nCount, std::vector<uint32_t>& p_rOut)
    {
        if (!CanRead(p_nCount, 4))
        {
            m_bOk = false;
            return false;
        }
        p_rOut.resize(size_t(p_nCount));
        for (auto& n : p_rOut)
            n = U32();
        return m_bOk;
    }

  private:
    const uint8_t* m_pBytes;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bOk = true;
};

class CModelByteWriter
{
  public:
    void U32(uint32_t p_n)
    {
        for (int i = 0; i < 4; ++i)
            m_ab.push_back(static_cast<uint8_t>(p_n >> (8 * i)));
    }
    void I32(int32_t p_n) { U32(static_cast<uint32_t>(p_n)); }
    void F32(float p_f)
    {
        uint32_t n;
        std::memcpy(&n, &p_f, 4);
        U32(n);
    }
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* pb = static_cast<const uint8_t*>(p);
        m_ab.insert(m_ab.end(), pb, pb + n);
    }
    void Words(const std::vector<uint32_t>& p_a)
    {
        for (uint32_t n : p_a)
            U32(n);
    }
    std::vector<uint8_t> m_ab;
};
