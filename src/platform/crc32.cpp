#include "platform/crc32.h"

#include "platform/zun_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QELBRIN_CRC_CLMUL 1
#endif

// The register holds (start * x^(8n) + message) mod P, the message read most significant byte
// first. Three ways to get there, all giving the same bits:
// - one byte a step through the 256-entry table (short inputs and the ends of long ones);
// - eight bytes a step with eight tables. Writing Q = R * x^32 mod P for the register R, one
//   4-byte word B turns R into R * x^32 + B, so Q becomes (Q ^ B) * x^32 mod P: the usual
//   slicing recurrence. The last word is added without the multiplication to get back to R.
// - 64 bytes a step with carry-less multiplication: four 128-bit accumulators, each congruent to
//   its share of the message, are multiplied by x^512 and the next blocks added; the result is a
//   128-bit value congruent to the whole prefix, reduced by the table at the end.
namespace
{
constexpr uint32_t kPolynomial = 0x04C11DB7u;

// s_anSlice[k][i] = i * x^(32 + 8k) mod P. s_anSlice[0] is the byte table.
uint32_t s_anSlice[8][256];
std::once_flag s_CrcTableBuilt;
std::atomic<bool> s_bTablesBuilt{false};
std::atomic<bool> s_bAllowClmul{true};

uint32_t MulX(uint32_t p_nValue, int p_nTimes)
{
    for (int i = 0; i < p_nTimes; ++i)
        p_nValue = (p_nValue & 0x80000000u) ? (p_nValue << 1) ^ kPolynomial : (p_nValue << 1);
    return p_nValue;
}

void BuildTables()
{
    for (uint32_t i = 0; i < 256; ++i)
        s_anSlice[0][i] = MulX(i << 24, 8);
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
        {
            const uint32_t l_nPrev = s_anSlice[k - 1][i];
            s_anSlice[k][i] = (l_nPrev << 8) ^ s_anSlice[0][l_nPrev >> 24];
        }
}

inline uint32_t LoadBigEndian32(const uint8_t* p_pBytes)
{
    return (uint32_t(p_pBytes[0]) << 24) | (uint32_t(p_pBytes[1]) << 16) | (uint32_t(p_pBytes[2]) << 8) |
           uint32_t(p_pBytes[3]);
}

inline uint32_t BytewiseStep(uint32_t p_nCrc, const uint8_t* p_pBytes, size_t p_nLength)
{
    for (size_t i = 0; i < p_nLength; ++i)
        p_nCrc = ((p_nCrc << 8) | p_pBytes[i]) ^ s_anSlice[0][p_nCrc >> 24];
    return p_nCrc;
}

// Value * x^32 mod P.
inline uint32_t MulX32(uint32_t p_nValue)
{
    return s_anSlice[3][p_nValue >> 24] ^ s_anSlice[2][(p_nValue >> 16) & 0xFF] ^
           s_anSlice[1][(p_nValue >> 8) & 0xFF] ^ s_anSlice[0][p_nValue & 0xFF];
}

// Any length; no short-input rule here.
uint32_t SlicedCrc(const uint8_t* p_pBytes, size_t p_nLength, uint32_t p_nCrc)
{
    if (p_nLength < 16)
        return BytewiseStep(p_nCrc, p_pBytes, p_nLength);
    // Bytes before the 8-byte blocks, so that exactly four bytes remain after them.
    const size_t l_nBody = p_nLength - 4;
    const size_t l_nHead = l_nBody % 8;
    p_nCrc = BytewiseStep(p_nCrc, p_pBytes, l_nHead);
    p_pBytes += l_nHead;
    // Q = R * x^32 mod P.
    uint32_t l_nQ = MulX32(p_nCrc);
    for (size_t l_nLeft = l_nBody - l_nHead; l_nLeft >= 8; l_nLeft -= 8, p_pBytes += 8)
    {
        const uint32_t l_nHigh = l_nQ ^ LoadBigEndian32(p_pBytes);
        const uint32_t l_nLow = LoadBigEndian32(p_pBytes + 4);
        l_nQ = s_anSlice[7][l_nHigh >> 24] ^ s_anSlice[6][(l_nHigh >> 16) & 0xFF] ^
               s_anSlice[5][(l_nHigh >> 8) & 0xFF] ^ s_anSlice[4][l_nHigh & 0xFF] ^ s_anSlice[3][l_nLow >> 24] ^
               s_anSlice[2][(l_nLow >> 16) & 0xFF] ^ s_anSlice[1][(l_nLow >> 8) & 0xFF] ^
               s_anSlice[0][l_nLow & 0xFF];
    }
    return l_nQ ^ LoadBigEndian32(p_pBytes);
}

#ifdef QELBRIN_CRC_CLMUL
constexpr size_t kClmulMinimum = 256;

// SlicedCrc(p_pBytes, 16, 0): from a zero start the first four bytes enter the register as they are.
inline uint32_t Remainder16(const uint8_t* p_pBytes)
{
    const uint32_t l_nHigh = MulX32(LoadBigEndian32(p_pBytes)) ^ LoadBigEndian32(p_pBytes + 4);
    const uint32_t l_nLow = LoadBigEndian32(p_pBytes + 8);
    const uint32_t l_nQ = s_anSlice[7][l_nHigh >> 24] ^ s_anSlice[6][(l_nHigh >> 16) & 0xFF] ^
                          s_anSlice[5][(l_nHigh >> 8) & 0xFF] ^ s_anSlice[4][l_nHigh & 0xFF] ^
                          s_anSlice[3][l_nLow >> 24] ^ s_anSlice[2][(l_nLow >> 16) & 0xFF] ^
                          s_anSlice[1][(l_nLow >> 8) & 0xFF] ^ s_anSlice[0][l_nLow & 0xFF];
    return l_nQ ^ LoadBigEndian32(p_pBytes + 12);
}

struct SFoldConstants
{
    uint64_t m_nBy128Low, m_nBy128High; // x^128, x^192 mod P
    uint64_t m_nBy512Low, m_nBy512High; // x^512, x^576 mod P
};

SFoldConstants MakeFoldConstants()
{
    return SFoldConstants{MulX(1u, 128), MulX(1u, 192), MulX(1u, 512), MulX(1u, 576)};
}

__attribute__((target("pclmul,ssse3"))) inline __m128i FoldBlock(__m128i p_Acc, __m128i p_Constants,
                                                                  __m128i p_Next)
{
    const __m128i l_Low = _mm_clmulepi64_si128(p_Acc, p_Constants, 0x00);
    const __m128i l_High = _mm_clmulepi64_si128(p_Acc, p_Constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(l_Low, l_High), p_Next);
}

// Byte-reverses a block so that bit 127 is the top bit of its first byte.
__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlock(const uint8_t* p_pAt)
{
    const __m128i l_Reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_pAt)), l_Reverse);
}

// LoadBlock at p_pBytes + p_nAt; the copying form also stores the block, as read, at p_pCopy + p_nAt.
template <bool t_bCopy>
__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlockAt(const uint8_t* p_pBytes, uint8_t* p_pCopy,
                                                                    size_t p_nAt)
{
    if constexpr (!t_bCopy)
        return LoadBlock(p_pBytes + p_nAt);
    const __m128i l_Reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i l_Raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_pBytes + p_nAt));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p_pCopy + p_nAt), l_Raw);
    return _mm_shuffle_epi8(l_Raw, l_Reverse);
}

__attribute__((target("pclmul,ssse3"))) uint32_t ClmulCrc(const uint8_t* p_pBytes, size_t p_nLength, uint32_t p_nCrc)
{
    static const SFoldConstants s_Constants = MakeFoldConstants();
    const __m128i l_Reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i l_By128 = _mm_set_epi64x(int64_t(s_Constants.m_nBy128High), int64_t(s_Constants.m_nBy128Low));
    const __m128i l_By512 = _mm_set_epi64x(int64_t(s_Constants.m_nBy512High), int64_t(s_Constants.m_nBy512Low));

    // start * x^(8n) = (start * x^32 mod P) * x^96 * x^(8n - 128): added to the top word of the
    // first block.
    p_nCrc = MulX32(p_nCrc);
    __m128i l_Acc0 = _mm_xor_si128(LoadBlock(p_pBytes + 0), _mm_set_epi32(int(p_nCrc), 0, 0, 0));
    __m128i l_Acc1 = LoadBlock(p_pBytes + 16);
    __m128i l_Acc2 = LoadBlock(p_pBytes + 32);
    __m128i l_Acc3 = LoadBlock(p_pBytes + 48);
    size_t l_nAt = 64;
    while (p_nLength - l_nAt >= 64)
    {
        l_Acc0 = FoldBlock(l_Acc0, l_By512, LoadBlock(p_pBytes + l_nAt));
        l_Acc1 = FoldBlock(l_Acc1, l_By512, LoadBlock(p_pBytes + l_nAt + 16));
        l_Acc2 = FoldBlock(l_Acc2, l_By512, LoadBlock(p_pBytes + l_nAt + 32));
        l_Acc3 = FoldBlock(l_Acc3, l_By512, LoadBlock(p_pBytes + l_nAt + 48));
        l_nAt += 64;
    }
    __m128i l_Acc = FoldBlock(l_Acc0, l_By128, l_Acc1);
    l_Acc = FoldBlock(l_Acc, l_By128, l_Acc2);
    l_Acc = FoldBlock(l_Acc, l_By128, l_Acc3);
    while (p_nLength - l_nAt >= 16)
    {
        l_Acc = FoldBlock(l_Acc, l_By128, LoadBlock(p_pBytes + l_nAt));
        l_nAt += 16;
    }
    // The accumulator as 16 message bytes; its remainder comes from a zero start.
    uint8_t l_aFolded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l_aFolded), _mm_shuffle_epi8(l_Acc, l_Reverse));
    uint32_t l_nCrc = Remainder16(l_aFolded);
    return SlicedCrc(p_pBytes + l_nAt, p_nLength - l_nAt, l_nCrc);
}

bool CpuHasClmul()
{
    static const bool s_bHas = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return s_bHas;
}
#endif
} // namespace

void Crc32BuildTable()
{
    // Every checksum call comes here: once built, a load and a branch.
    if (s_bTablesBuilt.load(std::memory_order_acquire))
        return;
    std::call_once(s_CrcTableBuilt, [] {
        BuildTables();
        s_bTablesBuilt.store(true, std::memory_order_release);
    });
}

const uint32_t* Crc32GetTable()
{
    Crc32BuildTable();
    return s_anSlice[0];
}

bool Crc32SetAcceleration(bool p_bAllow)
{
    s_bAllowClmul.store(p_bAllow, std::memory_order_relaxed);
#ifdef QELBRIN_CRC_CLMUL
    return p_bAllow && CpuHasClmul();
#else
    return false;
#endif
}

uint32_t Crc32(const void* p_pData, size_t p_nLength, uint32_t p_nStart)
{
    Crc32BuildTable();
    if (!p_pData || p_nLength < 4)
        return p_nStart;
    const uint8_t* l_pBytes = static_cast<const uint8_t*>(p_pData);
#ifdef QELBRIN_CRC_CLMUL
    if (p_nLength >= kClmulMinimum && s_bAllowClmul.load(std::memory_order_relaxed) && CpuHasClmul())
        return ClmulCrc(l_pBytes, p_nLength, p_nStart);
#endif
    return SlicedCrc(l_pBytes, p_nLength, p_nStart);
}

uint32_t Crc32Continue(const void* p_pData, size_t p_nLength, uint32_t p_nCrc)
{
    CCrc32Stream l_Stream(p_nCrc);
    l_Stream.Add(p_pData, p_nLength);
    return l_Stream.Value();
}

uint32_t Crc32Copy(void* p_pDestination, const void* p_pSource, size_t p_nLength, uint32_t p_nCrc)
{
    CCrc32Stream l_Stream(p_nCrc);
    l_Stream.Copy(p_pDestination, p_pSource, p_nLength);
    return l_Stream.Value();
}

CCrc32Stream::CCrc32Stream(uint32_t p_nStart) : m_nCrc(p_nStart)
{
    Crc32BuildTable();
#ifdef QELBRIN_CRC_CLMUL
    m_bClmul = s_bAllowClmul.load(std::memory_order_relaxed) && CpuHasClmul();
#else
    m_bClmul = false;
#endif
}

void CCrc32Stream::Add(const void* p_pData, size_t p_nLength)
{
    Take(static_cast<const uint8_t*>(p_pData), nullptr, p_nLength);
}

void CCrc32Stream::Copy(void* p_pDestination, const void* p_pSource, size_t p_nLength)
{
    Take(static_cast<const uint8_t*>(p_pSource), static_cast<uint8_t*>(p_pDestination), p_nLength);
}

void CCrc32Stream::Take(const uint8_t* p_pBytes, uint8_t* p_pCopy, size_t p_nLength)
{
    if (p_nLength == 0)
        return;
    if (!m_bClmul)
    {
        if (p_pCopy)
        {
            std::memcpy(p_pCopy, p_pBytes, p_nLength);
            m_nCrc = SlicedCrc(p_pCopy, p_nLength, m_nCrc);
        }
        else
            m_nCrc = SlicedCrc(p_pBytes, p_nLength, m_nCrc);
        return;
    }
    // Bytes waiting from the runs before: complete their block first.
    if (m_nPending > 0 || p_nLength < 64)
    {
        const size_t l_nTake = std::min<size_t>(64 - m_nPending, p_nLength);
        std::memcpy(m_aPending + m_nPending, p_pBytes, l_nTake);
        if (p_pCopy)
        {
            std::memcpy(p_pCopy, p_pBytes, l_nTake);
            p_pCopy += l_nTake;
        }
        m_nPending += static_cast<uint32_t>(l_nTake);
        p_pBytes += l_nTake;
        p_nLength -= l_nTake;
        if (m_nPending < 64)
            return;
        Fold(m_aPending, nullptr, 64);
        m_nPending = 0;
    }
    const size_t l_nWhole = p_nLength & ~size_t(63);
    if (l_nWhole > 0)
        Fold(p_pBytes, p_pCopy, l_nWhole);
    const size_t l_nLeft = p_nLength - l_nWhole;
    if (l_nLeft > 0)
    {
        std::memcpy(m_aPending, p_pBytes + l_nWhole, l_nLeft);
        if (p_pCopy)
            std::memcpy(p_pCopy + l_nWhole, p_pBytes + l_nWhole, l_nLeft);
        m_nPending = static_cast<uint32_t>(l_nLeft);
    }
}

#ifdef QELBRIN_CRC_CLMUL
namespace
{
// The accumulators of a stream folded into one and reduced: its register.
__attribute__((target("pclmul,ssse3"))) uint32_t ReduceAccumulators(const uint64_t* p_pAcc)
{
    static const SFoldConstants s_Constants = MakeFoldConstants();
    const __m128i l_Reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i l_By128 = _mm_set_epi64x(int64_t(s_Constants.m_nBy128High), int64_t(s_Constants.m_nBy128Low));
    const __m128i* l_pAcc = reinterpret_cast<const __m128i*>(p_pAcc);
    __m128i l_Acc = FoldBlock(_mm_load_si128(l_pAcc), l_By128, _mm_load_si128(l_pAcc + 1));
    l_Acc = FoldBlock(l_Acc, l_By128, _mm_load_si128(l_pAcc + 2));
    l_Acc = FoldBlock(l_Acc, l_By128, _mm_load_si128(l_pAcc + 3));
    uint8_t l_aFolded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l_aFolded), _mm_shuffle_epi8(l_Acc, l_Reverse));
    return Remainder16(l_aFolded);
}

// Folds whole 64-byte blocks into the accumulators (the first block starts them from the
// register); p_pCopy, when set, takes every byte read.
template <bool t_bCopy>
__attribute__((target("pclmul,ssse3"))) void FoldStream(uint64_t* p_pAcc, bool* p_pFolding, uint32_t p_nCrc,
                                                        const uint8_t* p_pBytes, uint8_t* p_pCopy, size_t p_nLength)
{
    static const SFoldConstants s_Constants = MakeFoldConstants();
    const __m128i l_By512 = _mm_set_epi64x(int64_t(s_Constants.m_nBy512High), int64_t(s_Constants.m_nBy512Low));
    __m128i* l_pAcc = reinterpret_cast<__m128i*>(p_pAcc);
    __m128i l_Acc0, l_Acc1, l_Acc2, l_Acc3;
    size_t l_nAt = 0;
    if (!*p_pFolding)
    {
        // As in ClmulCrc: the start value enters the top word of the first block.
        l_Acc0 = _mm_xor_si128(LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, 0), _mm_set_epi32(int(MulX32(p_nCrc)), 0, 0, 0));
        l_Acc1 = LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, 16);
        l_Acc2 = LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, 32);
        l_Acc3 = LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, 48);
        l_nAt = 64;
        *p_pFolding = true;
    }
    else
    {
        l_Acc0 = _mm_load_si128(l_pAcc);
        l_Acc1 = _mm_load_si128(l_pAcc + 1);
        l_Acc2 = _mm_load_si128(l_pAcc + 2);
        l_Acc3 = _mm_load_si128(l_pAcc + 3);
    }
    for (; l_nAt < p_nLength; l_nAt += 64)
    {
        l_Acc0 = FoldBlock(l_Acc0, l_By512, LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, l_nAt));
        l_Acc1 = FoldBlock(l_Acc1, l_By512, LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, l_nAt + 16));
        l_Acc2 = FoldBlock(l_Acc2, l_By512, LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, l_nAt + 32));
        l_Acc3 = FoldBlock(l_Acc3, l_By512, LoadBlockAt<t_bCopy>(p_pBytes, p_pCopy, l_nAt + 48));
    }
    _mm_store_si128(l_pAcc, l_Acc0);
    _mm_store_si128(l_pAcc + 1, l_Acc1);
    _mm_store_si128(l_pAcc + 2, l_Acc2);
    _mm_store_si128(l_pAcc + 3, l_Acc3);
}
} // namespace
#endif

void CCrc32Stream::Fold(const uint8_t* p_pBytes, uint8_t* p_pCopy, size_t p_nLength)
{
#ifdef QELBRIN_CRC_CLMUL
    if (p_pCopy)
        FoldStream<true>(m_anAcc, &m_bFolding, m_nCrc, p_pBytes, p_pCopy, p_nLength);
    else
        FoldStream<false>(m_anAcc, &m_bFolding, m_nCrc, p_pBytes, nullptr, p_nLength);
#else
    (void)p_pBytes;
    (void)p_pCopy;
    (void)p_nLength;
#endif
}

uint32_t CCrc32Stream::Value() const
{
    uint32_t l_nCrc = m_nCrc;
#ifdef QELBRIN_CRC_CLMUL
    if (m_bFolding)
        l_nCrc = ReduceAccumulators(m_anAcc);
#endif
    return SlicedCrc(m_aPending, m_nPending, l_nCrc);
}

uint32_t Crc32File(const char* p_pszPath)
{
    if (!p_pszPath)
        return CRC32_FILE_ERROR;
    CZunFile l_File;
    if (!l_File.Open(p_pszPath, e_ZunFileRead | e_ZunFileBinary, false))
        return CRC32_FILE_ERROR;
    std::unique_ptr<uint8_t[]> l_pBuffer = std::make_unique<uint8_t[]>(CRC32_FILE_CHUNK);
    uint32_t l_nCrc = CRC32_START_VALUE;
    for (;;)
    {
        // Always a full chunk: a short read before the end must not shrink later chunks.
        const size_t l_nRead = l_File.ReadBytes(l_pBuffer.get(), CRC32_FILE_CHUNK);
        if (l_nRead == 0)
            break;
        l_nCrc = Crc32(l_pBuffer.get(), l_nRead, l_nCrc);
    }
    l_File.Close();
    return l_nCrc;
}
