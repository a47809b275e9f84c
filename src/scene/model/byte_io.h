// Little-endian reading with a failure flag (every read past the end fails
// and yields zeros) and writing, for the model store's files.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// A little-endian word from bytes known to be there.
[[gnu::always_inline]] inline uint32_t LoadLe32(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        uint32_t n;
        std::memcpy(&n, p, 4);
        return n;
    }
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

[[gnu::always_inline]] inline float FloatFromBits(uint32_t p_n)
{
    float f;
    std::memcpy(&f, &p_n, 4);
    return f;
}

// A colour word as the model files hold it (alpha in the top byte), each
// channel rounded and kept within 0..255.
inline uint32_t PackColourWord(float a, float r, float g, float b)
{
    auto Channel = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 255.0f))); };
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

class CModelByteReader
{
  public:
    CModelByteReader(const uint8_t* p_pBytes, size_t p_nSize) : m_pBytes(p_pBytes), m_nSize(p_nSize) {}
    explicit CModelByteReader(std::span<const uint8_t> p_a) : CModelByteReader(p_a.data(), p_a.size()) {}

    bool Ok() const { return m_bOk; }
    void Fail() { m_bOk = false; }
    size_t Left() const { return m_nSize - m_nPos; }
    size_t Position() const { return m_nPos; }
    [[gnu::always_inline]] bool CanRead(uint64_t p_nCount, uint64_t p_nSize) const
    {
        return m_bOk && p_nCount <= Left() / (p_nSize ? p_nSize : 1);
    }
    // Read for every field of every record: kept inline.
    [[gnu::always_inline]] uint32_t U32()
    {
        if (!m_bOk || Left() < 4)
        {
            m_bOk = false;
            return 0;
        }
        const uint8_t* p = m_pBytes + m_nPos;
        m_nPos += 4;
        return LoadLe32(p);
    }
    [[gnu::always_inline]] int32_t I32() { return static_cast<int32_t>(U32()); }
    [[gnu::always_inline]] float F32() { return FloatFromBits(U32()); }
    // An empty block takes nothing (its buffer may be null).
    [[gnu::always_inline]] bool Take(void* p_pOut, size_t p_n)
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
    // The next p_n bytes when they are all there (nothing is taken), else
    // null: a record read whole after one check.
    [[gnu::always_inline]] const uint8_t* Peek(size_t p_n) const
    {
        return m_bOk && Left() >= p_n ? m_pBytes + m_nPos : nullptr;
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
    template <typename Vector> bool Words(uint64_t p_nCount, Vector& p_rOut)
    {
        if (!CanRead(p_nCount, 4))
        {
            m_bOk = false;
            return false;
        }
        p_rOut.resize(size_t(p_nCount));
        return Values(p_rOut.data(), p_rOut.size());
    }
    // count words appended to the table, after checking they are there.
    template <typename Vector> bool AppendWords(uint64_t p_nCount, Vector& p_rTable)
    {
        if (!CanRead(p_nCount, 4))
        {
            m_bOk = false;
            return false;
        }
        const size_t nAt = p_rTable.size();
        p_rTable.resize(nAt + size_t(p_nCount));
        return Values(p_rTable.data() + nAt, size_t(p_nCount));
    }
    // count words into the buffer, after checking they are there.
    [[gnu::always_inline]] bool WordsInto(uint32_t* p_pOut, size_t p_nCount)
    {
        if (!CanRead(p_nCount, 4))
        {
            m_bOk = false;
            return false;
        }
        return Values(p_pOut, p_nCount);
    }
    // count floats into the buffer, the same way.
    [[gnu::always_inline]] bool Floats(float* p_pOut, size_t p_nCount)
    {
        if (!CanRead(p_nCount, 4))
        {
            m_bOk = false;
            return false;
        }
        return Values(p_pOut, p_nCount);
    }

  private:
    // Words stored little-endian: one copy on a little-endian machine.
    template <typename T> [[gnu::always_inline]] bool Values(T* p_pOut, size_t p_nCount)
    {
        static_assert(sizeof(T) == 4);
        if constexpr (std::endian::native == std::endian::little)
            return Take(p_pOut, 4 * p_nCount);
        for (size_t i = 0; i < p_nCount; ++i)
        {
            const uint32_t n = U32();
            std::memcpy(p_pOut + i, &n, 4);
        }
        return m_bOk;
    }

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
    void Words(std::span<const uint32_t> p_a)
    {
        for (uint32_t n : p_a)
            U32(n);
    }
    std::vector<uint8_t> m_ab;
};
