#include "network/crc32.h"
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Bit-by-bit reference: the remainder of (start * x^(8n) + message) modulo the polynomial.
// ReferenceRegister takes every byte, however few (as Crc32Continue does); ReferenceCrc
// leaves inputs under 4 bytes out (as Crc32 does).
uint32_t ReferenceRegister(const uint8_t* p_pBytes, size_t p_nLength, uint32_t p_nStart)
{
    uint32_t l_nReg = p_nStart;
    for (size_t i = 0; i < p_nLength; ++i)
    {
        const uint8_t l_nByte = p_pBytes[i];
        for (int b = 7; b >= 0; --b)
        {
            const bool l_bTop = (l_nReg & 0x80000000u) != 0;
            l_nReg = (l_nReg << 1) | ((l_nByte >> b) & 1u);
            if (l_bTop)
                l_nReg ^= 0x04C11DB7u;
        }
    }
    return l_nReg;
}

uint32_t ReferenceCrc(const std::vector<uint8_t>& p_aBytes, uint32_t p_nStart)
{
    if (p_aBytes.size() < 4)
        return p_nStart;
    return ReferenceRegister(p_aBytes.data(), p_aBytes.size(), p_nStart);
}

std::vector<uint8_t> Bytes(const std::string& p_s)
{
    return std::vector<uint8_t>(p_s.begin(), p_s.end());
}

class Crc32FileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_Dir = std::filesystem::temp_directory_path() /
                ("qelbrin_crc_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Dir);
        m_sOldRoot = GetDataRoot();
        SetDataRoot(m_Dir.string().c_str());
    }
    void TearDown() override
    {
        SetDataRoot(m_sOldRoot.c_str());
        std::filesystem::remove_all(m_Dir);
    }

    std::string Write(const char* p_pszName, const std::vector<uint8_t>& p_aBytes)
    {
        const std::string l_sPath = (m_Dir / p_pszName).string();
        std::FILE* l_pFile = std::fopen(l_sPath.c_str(), "wb");
        EXPECT_NE(l_pFile, nullptr);
        if (l_pFile)
        {
            if (!p_aBytes.empty())
                std::fwrite(p_aBytes.data(), 1, p_aBytes.size(), l_pFile);
            std::fclose(l_pFile);
        }
        return p_pszName; // opened under the data root
    }

    std::filesystem::path m_Dir;
    std::string m_sOldRoot;
};
} // namespace

TEST(Crc32, TableIsTheMsbFirstTableOfThePolynomial)
{
    const uint32_t* l_pTable = Crc32GetTable();
    EXPECT_EQ(l_pTable[0], 0u);
    EXPECT_EQ(l_pTable[1], 0x04C11DB7u);
    EXPECT_EQ(l_pTable[0x80], 0x690CE0EEu);
    EXPECT_EQ(l_pTable[255], 0xB1F740B4u);
}

TEST(Crc32, CheckValues)
{
    const std::string l_s = "123456789";
    // Hand-derived values: the register holds start * x^72 + message modulo the polynomial.
    EXPECT_EQ(Crc32(l_s.data(), l_s.size(), 0), 0xCCBD34E2u);
    EXPECT_EQ(Crc32(l_s.data(), l_s.size(), 0xFFFFFFFFu), 0x466A5B7Au);
    EXPECT_EQ(Crc32(l_s.data(), l_s.size(), CRC32_START_VALUE), ReferenceCrc(Bytes(l_s), CRC32_START_VALUE));

    // Tie to a published catalogue value: with four zero bytes appended and the
    // output inverted, this register is CRC-32/CKSUM (check 0x765E7680).
    const std::string l_sAugmented = l_s + std::string(4, '\0');
    EXPECT_EQ(Crc32(l_sAugmented.data(), l_sAugmented.size(), 0) ^ 0xFFFFFFFFu, 0x765E7680u);

    // zlib's crc32 is the reflected variant with a final XOR: a different function.
    EXPECT_EQ(crc32(0L, reinterpret_cast<const Bytef*>(l_s.data()), uInt(l_s.size())), 0xCBF43926u);
    EXPECT_NE(Crc32(l_s.data(), l_s.size(), 0xFFFFFFFFu), 0xCBF43926u);
}

TEST(Crc32, ShortInputsLeaveTheStartValue)
{
    const uint8_t l_abData[4] = {0x01, 0x02, 0x03, 0x04};
    for (size_t l_nLength = 0; l_nLength < 4; ++l_nLength)
        EXPECT_EQ(Crc32(l_abData, l_nLength, 0x12345678u), 0x12345678u) << l_nLength;
    // Four bytes are folded: with start 0 they stay as the big-endian word.
    EXPECT_EQ(Crc32(l_abData, 4, 0), 0x01020304u);
    EXPECT_NE(Crc32(l_abData, 4, 0x12345678u), 0x12345678u);
}

TEST(Crc32, MatchesTheBitwiseReferenceAndContinues)
{
    std::vector<uint8_t> l_aData(1000);
    for (size_t i = 0; i < l_aData.size(); ++i)
        l_aData[i] = uint8_t(i * 131 + 7);
    const uint32_t l_nWhole = Crc32(l_aData.data(), l_aData.size(), CRC32_START_VALUE);
    EXPECT_EQ(l_nWhole, ReferenceCrc(l_aData, CRC32_START_VALUE));
    const uint32_t l_nFirst = Crc32(l_aData.data(), 400, CRC32_START_VALUE);
    EXPECT_EQ(Crc32(l_aData.data() + 400, 600, l_nFirst), l_nWhole);
}

// Every path (bytewise, eight bytes a step, carry-less folding where the CPU has it) gives the
// reference bits, at every length around the block sizes and at unaligned starts.
TEST(Crc32, EveryPathMatchesTheReferenceAtEveryLengthAndOffset)
{
    std::vector<uint8_t> l_aData(4096 + 64);
    uint32_t l_nState = 7;
    for (uint8_t& l_rByte : l_aData)
    {
        l_nState = l_nState * 214013u + 2531011u;
        l_rByte = uint8_t(l_nState >> 16);
    }
    const size_t l_anLengths[] = {4,   5,   15,  16,  17,  31,  63,  64,  65,  127, 255,
                                  256, 257, 319, 320, 321, 335, 511, 777, 1024, 4095, 4096};
    for (bool l_bAccelerate : {false, true})
    {
        Crc32SetAcceleration(l_bAccelerate);
        for (size_t l_nOffset : {size_t(0), size_t(1), size_t(3), size_t(13)})
            for (size_t l_nLength : l_anLengths)
            {
                const std::vector<uint8_t> l_aSlice(l_aData.begin() + long(l_nOffset),
                                                    l_aData.begin() + long(l_nOffset + l_nLength));
                for (uint32_t l_nStart : {0u, CRC32_START_VALUE, 0xFFFFFFFFu})
                    ASSERT_EQ(Crc32(l_aSlice.data(), l_aSlice.size(), l_nStart), ReferenceCrc(l_aSlice, l_nStart))
                        << "accelerate " << l_bAccelerate << " offset " << l_nOffset << " length " << l_nLength;
            }
    }
    Crc32SetAcceleration(true);
}

// Crc32Continue and Crc32Copy take every byte, so runs of any lengths (1 to 3 bytes
// included) chain to the whole message's value. The copy writes exactly the destination
// range, from unaligned source and destination alike, on every path.
TEST(Crc32, ContinueAndCopyTakeEveryByteAndChainOverRunsOfAnyLength)
{
    std::vector<uint8_t> l_aData(5000 + 64);
    uint32_t l_nState = 11;
    for (uint8_t& l_rByte : l_aData)
    {
        l_nState = l_nState * 214013u + 2531011u;
        l_rByte = uint8_t(l_nState >> 16);
    }
    const size_t l_anLengths[] = {0,   1,   2,   3,   4,   5,   15,  16,  17,  63,  64,  65,
                                  255, 256, 257, 319, 320, 321, 335, 777, 4096, 5000};
    constexpr size_t kGuard = 32;
    for (bool l_bAccelerate : {false, true})
    {
        Crc32SetAcceleration(l_bAccelerate);
        for (size_t l_nOffset : {size_t(0), size_t(1), size_t(13)})
            for (size_t l_nLength : l_anLengths)
            {
                const uint8_t* l_pSource = l_aData.data() + l_nOffset;
                const uint32_t l_nStart = 0x9E3779B9u;
                const uint32_t l_nExpected = ReferenceRegister(l_pSource, l_nLength, l_nStart);
                EXPECT_EQ(Crc32Continue(l_pSource, l_nLength, l_nStart), l_nExpected)
                    << "accelerate " << l_bAccelerate << " offset " << l_nOffset << " length " << l_nLength;
                // The destination sits at another offset mod 16 than the source.
                std::vector<uint8_t> l_aTo(l_nLength + 2 * kGuard + 5, 0xA5);
                uint8_t* l_pTo = l_aTo.data() + kGuard + 5;
                EXPECT_EQ(Crc32Copy(l_pTo, l_pSource, l_nLength, l_nStart), l_nExpected)
                    << "accelerate " << l_bAccelerate << " offset " << l_nOffset << " length " << l_nLength;
                EXPECT_TRUE(std::equal(l_pSource, l_pSource + l_nLength, l_pTo)) << l_nLength;
                EXPECT_TRUE(std::all_of(l_aTo.begin(), l_aTo.begin() + long(kGuard + 5), [](uint8_t b) { return b == 0xA5; }));
                EXPECT_TRUE(std::all_of(l_pTo + l_nLength, l_aTo.data() + l_aTo.size(), [](uint8_t b) { return b == 0xA5; }))
                    << l_nLength;
            }

        // One message cut into runs of the given lengths, in turn, by both calls alternately.
        const uint32_t l_nWhole = Crc32(l_aData.data(), 5000, CRC32_START_VALUE);
        for (const std::vector<size_t>& l_aCuts :
             {std::vector<size_t>{1}, std::vector<size_t>{3, 1, 2}, std::vector<size_t>{5120},
              std::vector<size_t>{255, 1, 257, 3, 1000, 2}})
        {
            std::vector<uint8_t> l_aTo(5000);
            uint32_t l_nCrc = CRC32_START_VALUE;
            for (size_t l_nAt = 0, l_nCut = 0; l_nAt < 5000; ++l_nCut)
            {
                const size_t l_n = std::min(l_aCuts[l_nCut % l_aCuts.size()], 5000 - l_nAt);
                l_nCrc = l_nCut % 2 ? Crc32Continue(l_aData.data() + l_nAt, l_n, l_nCrc)
                                    : Crc32Copy(l_aTo.data() + l_nAt, l_aData.data() + l_nAt, l_n, l_nCrc);
                if (l_nCut % 2)
                    std::copy_n(l_aData.data() + l_nAt, l_n, l_aTo.data() + l_nAt);
                l_nAt += l_n;
            }
            EXPECT_EQ(l_nCrc, l_nWhole) << "accelerate " << l_bAccelerate << ", first cut " << l_aCuts[0];
            EXPECT_TRUE(std::equal(l_aTo.begin(), l_aTo.end(), l_aData.begin()));
        }
    }
    Crc32SetAcceleration(true);
}

// A stream over runs of any lengths, by adds and copies in turn, keeps the register of the
// bytes so far (read at any point without changing it), on every path: runs short of a
// block, runs that complete one, runs of many blocks.
TEST(Crc32, StreamKeepsTheRegisterOverRunsOfAnyLength)
{
    std::vector<uint8_t> l_aData(20000);
    uint32_t l_nState = 5;
    for (uint8_t& l_rByte : l_aData)
    {
        l_nState = l_nState * 214013u + 2531011u;
        l_rByte = uint8_t(l_nState >> 16);
    }
    for (bool l_bAccelerate : {false, true})
    {
        Crc32SetAcceleration(l_bAccelerate);
        for (const std::vector<size_t>& l_aCuts :
             {std::vector<size_t>{1}, std::vector<size_t>{3, 1, 2}, std::vector<size_t>{5120},
              std::vector<size_t>{63, 1, 64, 65, 127, 5112, 2}, std::vector<size_t>{20000},
              std::vector<size_t>{40, 30, 200, 0, 17}})
            for (uint32_t l_nStart : {0u, CRC32_START_VALUE})
            {
                // The reference register after each prefix.
                std::vector<uint32_t> l_anPrefix(1, l_nStart);
                for (size_t i = 0; i < l_aData.size(); ++i)
                    l_anPrefix.push_back(ReferenceRegister(l_aData.data() + i, 1, l_anPrefix.back()));
                CCrc32Stream l_Stream(l_nStart);
                EXPECT_EQ(l_Stream.Value(), l_nStart);
                std::vector<uint8_t> l_aTo(l_aData.size() + 1, 0xA5);
                size_t l_nAt = 0;
                for (size_t l_nCut = 0; l_nAt < l_aData.size(); ++l_nCut)
                {
                    const size_t l_n = std::min(l_aCuts[l_nCut % l_aCuts.size()], l_aData.size() - l_nAt);
                    if (l_nCut % 2)
                        l_Stream.Add(l_aData.data() + l_nAt, l_n);
                    else
                        l_Stream.Copy(l_aTo.data() + l_nAt, l_aData.data() + l_nAt, l_n);
                    if (l_nCut % 2)
                        std::copy_n(l_aData.data() + l_nAt, l_n, l_aTo.data() + l_nAt);
                    l_nAt += l_n;
                    if (l_nCut % 7 == 0)
                        ASSERT_EQ(l_Stream.Value(), l_anPrefix[l_nAt])
                            << "accelerate " << l_bAccelerate << ", first cut " << l_aCuts[0] << ", at " << l_nAt;
                }
                EXPECT_EQ(l_Stream.Value(), l_anPrefix.back())
                    << "accelerate " << l_bAccelerate << ", first cut " << l_aCuts[0];
                EXPECT_TRUE(std::equal(l_aData.begin(), l_aData.end(), l_aTo.begin()));
                EXPECT_EQ(l_aTo.back(), 0xA5);
            }
    }
    Crc32SetAcceleration(true);
}

TEST_F(Crc32FileTest, FileDigestFoldsWholeChunksAndSkipsShortTails)
{
    std::vector<uint8_t> l_aData(0x4002);
    for (size_t i = 0; i < l_aData.size(); ++i)
        l_aData[i] = uint8_t(i ^ (i >> 7));
    const std::string l_sPath = Write("data.bin", l_aData);
    const uint32_t l_nFirstChunk = Crc32(l_aData.data(), 0x4000, CRC32_START_VALUE);
    EXPECT_EQ(Crc32File(l_sPath.c_str()), l_nFirstChunk);

    std::vector<uint8_t> l_aLonger(l_aData);
    l_aLonger.resize(0x4000 + 9, 0x5A);
    const std::string l_sLonger = Write("longer.bin", l_aLonger);
    EXPECT_EQ(Crc32File(l_sLonger.c_str()), Crc32(l_aLonger.data(), l_aLonger.size(), CRC32_START_VALUE));

    const std::string l_sEmpty = Write("empty.bin", {});
    EXPECT_EQ(Crc32File(l_sEmpty.c_str()), CRC32_START_VALUE);
    EXPECT_EQ(Crc32File("missing.bin"), CRC32_FILE_ERROR);
}
