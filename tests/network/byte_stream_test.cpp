/*
 * Checks the byte format of the network streams by writing values to a memory buffer, comparing
 * the exact bytes and reading them back. Other tests feed hand-made or short input to the readers
 * to fix what happens when a message ends early. Output variables start with a value that differs
 * from the expected result, so a read that wrote nothing is told apart from one that stored a
 * zero. The stream functions return the stream, which allows nested calls; the innermost runs
 * first.
 */
#include "network/byte_stream.h"
#include "support/network_memory_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace
{
struct SPackedCase
{
    int32_t m_nValue;
    std::vector<uint8_t> m_aBytes;
};

// The first byte holds flags: bits 0 to 3 tell which bytes of the magnitude are not zero, and bit
// 7 is the sign. Only those bytes follow, lowest first. 65537 is 0x00010001, so bytes 0 and 2
// follow flags 0x05. INT_MIN has the magnitude 0x80000000, one more than INT_MAX.
const SPackedCase g_aPackedCases[] = {
    {0, {0x00}},
    {1, {0x01, 0x01}},
    {-1, {0x81, 0x01}},
    {255, {0x01, 0xFF}},
    {256, {0x02, 0x01}},
    {65536, {0x04, 0x01}},
    {65537, {0x05, 0x01, 0x01}},
    {0x01000000, {0x08, 0x01}},
    {INT_MAX, {0x0F, 0xFF, 0xFF, 0xFF, 0x7F}},
    {-256, {0x82, 0x01}},
    {INT_MIN, {0x88, 0x80}},
};
} // namespace

TEST(PackedInt, EncodingTableAndRoundTrip)
{
    for (const SPackedCase& l_rCase : g_aPackedCases)
    {
        SCOPED_TRACE(l_rCase.m_nValue);
        CMemoryBufferOut l_Out;
        StreamWritePackedInt(&l_Out, &l_rCase.m_nValue);
        EXPECT_EQ(l_Out.GetBytes(), l_rCase.m_aBytes);

        CMemoryBufferIn l_In(l_Out.GetBytes());
        int32_t l_nRead = 12345;
        EXPECT_TRUE(Network::ReadPackedInt(&l_In, &l_nRead));
        EXPECT_EQ(l_nRead, l_rCase.m_nValue);
        // The reader must take exactly the bytes that were written, or the next value in a message
        // would start at the wrong place.
        EXPECT_EQ(l_In.GetRemaining(), 0);
    }
}

TEST(PackedInt, MissingFlagsByteReadsZeroAndConsumesNothing)
{
    CMemoryBufferIn l_In({});
    int32_t l_nValue = 77;
    StreamReadPackedInt(&l_In, &l_nValue);
    // A packed read stores zero when the message is empty, whereas a fixed-width read leaves its
    // variable alone.
    EXPECT_EQ(l_nValue, 0);
}

TEST(PackedInt, TruncatedMagnitudeStaysInsideTheMessage)
{
    // Flags announce four bytes, only one follows: the missing bytes read as 0.
    CMemoryBufferIn l_In({0x0F, 0x2A});
    int32_t l_nValue = 77;
    // The result reports the cut, although a value is still stored: 0x2A is the lowest byte and
    // the three missing ones count as 0.
    EXPECT_FALSE(Network::ReadPackedInt(&l_In, &l_nValue));
    EXPECT_EQ(l_nValue, 0x2A);
    EXPECT_EQ(l_In.GetRemaining(), 0);
}

TEST(PackedInt, UnusedFlagBitsAreIgnored)
{
    // 0x71 sets bits 0, 4, 5 and 6. Bit 0 announces one byte, bit 7 is clear, so the value is +5,
    // and the other three bits change nothing.
    CMemoryBufferIn l_In({0x71, 0x05});
    int32_t l_nValue = 0;
    StreamReadPackedInt(&l_In, &l_nValue);
    EXPECT_EQ(l_nValue, 5);
}

TEST(ByteStream, FixedWidthValuesAreLittleEndianAndChain)
{
    CMemoryBufferOut l_Out;
    const int8_t l_n8 = -2;
    const uint16_t l_n16 = 0xBEEF;
    const int32_t l_n32 = -123456789;
    const float l_f = 1.5f;
    StreamWriteInt32(StreamWriteInt16(StreamWriteInt8(&l_Out, &l_n8), &l_n16), &l_n32);
    // The four bytes are copied as they are, so a float can pass through: 1.5f is 0x3FC00000,
    // written as 00 00 C0 3F.
    StreamWriteInt32(&l_Out, &l_f);
    const std::vector<uint8_t> l_aExpected = {0xFE, 0xEF, 0xBE, 0xEB, 0x32, 0xA4,
                                              0xF8, 0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(l_Out.GetBytes(), l_aExpected);

    CMemoryBufferIn l_In(l_Out.GetBytes());
    int8_t l_r8 = 0;
    uint16_t l_r16 = 0;
    int32_t l_r32 = 0;
    float l_rf = 0.0f;
    StreamReadInt32(StreamReadInt16(StreamReadInt8(&l_In, &l_r8), &l_r16), &l_r32);
    StreamReadInt32(&l_In, &l_rf);
    EXPECT_EQ(l_r8, l_n8);
    EXPECT_EQ(l_r16, l_n16);
    EXPECT_EQ(l_r32, l_n32);
    EXPECT_EQ(l_rf, l_f);
}

TEST(ByteStream, ReadBeyondTheMessageLeavesTheVariable)
{
    CMemoryBufferIn l_In({0x01, 0x02, 0x03});
    int32_t l_n32 = 99;
    // Four bytes are wanted and three remain, so none is taken, not even a part.
    StreamReadInt32(&l_In, &l_n32);
    EXPECT_EQ(l_n32, 99);
    EXPECT_EQ(l_In.GetRemaining(), 3);

    char l_acTag[NETWORK_TAG_SIZE] = {'k', 'e', 'e', 'p', 0, 0, 0};
    StreamReadTag(&l_In, &l_acTag);
    EXPECT_STREQ(l_acTag, "keep");

    uint16_t l_n16 = 7;
    StreamReadInt16(&l_In, &l_n16);
    // The failed reads did not move the position, so the first two bytes are still there for this
    // one.
    EXPECT_EQ(l_n16, 0x0201);
}

TEST(ByteStream, BoolBytes)
{
    bool l_abValues[3] = {true, false, false};
    // An assignment would turn 2 into true, so the byte is set directly. The writer gives 1 only
    // for a byte of exactly 1, while the reader below takes 7 as true.
    std::memset(&l_abValues[2], 2, 1); // a boolean byte that is neither 0 nor 1
    CMemoryBufferOut l_Out;
    for (const bool& l_rValue : l_abValues)
        StreamWriteBool(&l_Out, &l_rValue);
    EXPECT_EQ(l_Out.GetBytes(), (std::vector<uint8_t>{1, 0, 0}));

    CMemoryBufferIn l_In({0x00, 0x07});
    bool l_bA = true;
    bool l_bB = false;
    bool l_bC = true;
    StreamReadBool(StreamReadBool(StreamReadBool(&l_In, &l_bA), &l_bB), &l_bC);
    EXPECT_FALSE(l_bA);
    EXPECT_TRUE(l_bB);
    EXPECT_FALSE(l_bC); // message exhausted
}

TEST(ByteStream, FixedTextFieldsAreCopiedRaw)
{
    char l_acName[NETWORK_USER_NAME_SIZE];
    for (int i = 0; i < NETWORK_USER_NAME_SIZE; ++i)
        l_acName[i] = char('A' + i % 26);
    // A zero in the middle shows that the whole field is copied; a string copy would stop here.
    l_acName[3] = '\0';
    CMemoryBufferOut l_Out;
    StreamWriteUserName(&l_Out, &l_acName);
    ASSERT_EQ(l_Out.GetBytes().size(), size_t(NETWORK_USER_NAME_SIZE));

    CMemoryBufferIn l_In(l_Out.GetBytes());
    char l_acRead[NETWORK_USER_NAME_SIZE] = {};
    StreamReadUserName(&l_In, &l_acRead);
    EXPECT_EQ(std::memcmp(l_acRead, l_acName, NETWORK_USER_NAME_SIZE), 0);
}

TEST(AddressText, LongTextIsCutAt127AndTerminated)
{
    char l_acField[NETWORK_ADDRESS_TEXT_SIZE];
    // Filling the field first proves that the terminator is written by the copy.
    std::memset(l_acField, 'x', sizeof(l_acField));
    const std::string l_sLong(200, 'a');
    CopyAddressText(&l_acField, l_sLong.c_str());
    EXPECT_EQ(std::string(l_acField), std::string(127, 'a'));
    EXPECT_EQ(l_acField[127], '\0');

    CopyAddressText(&l_acField, "10.0.0.1");
    EXPECT_STREQ(l_acField, "10.0.0.1");
    ClearAddressText(&l_acField);
    // Each byte must be cleared, not just the first one.
    for (char l_c : l_acField)
        EXPECT_EQ(l_c, '\0');
}
