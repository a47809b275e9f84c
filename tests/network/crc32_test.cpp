#include "network/crc32.h"
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Bit-by-bit reference: the remainder of (start * x^(8n) + message) modulo the polynomial.
uint32_t ReferenceCrc(const std::vector<uint8_t>& p_aBytes, uint32_t p_nStart)
{
    if (p_aBytes.size() < 4)
        return p_nStart;
    uint32_t l_nReg = p_nStart;
    for (uint8_t l_nByte : p_aBytes)
    {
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
