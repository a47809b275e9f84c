/*
 * Turns numbers, booleans and fixed-size text into bytes in an order that does not depend on the
 * machine, and back. The functions outside the namespace return the stream so that calls can be
 * chained, which leaves them no way to report a short read; ReadBool and ReadPackedInt return a
 * bool for that. Nothing in the stream marks a value's type or size, so the reader has to make the
 * matching calls in the order of the writer.
 */
#include "network/byte_stream.h"

#include <cstring>

namespace
{
// A null stream or a short read returns false and leaves *p_pValue untouched. The wrappers below
// drop that result, so their callers need a default in the variable beforehand.
template <typename T> bool ReadLittleEndian(INetworkBufferIn* p_pStream, T* p_pValue)
{
    uint8_t l_abBytes[sizeof(T)];
    if (!p_pStream || p_pStream->Read(l_abBytes, uint32_t(sizeof(T))) != uint32_t(sizeof(T)))
        return false;
    uint64_t l_nBits = 0;
    // The first byte is the lowest: 2C 01 00 00 gives 44 + 1 * 256 = 300.
    for (size_t i = 0; i < sizeof(T); ++i)
        l_nBits |= uint64_t(l_abBytes[i]) << (8 * i);
    if constexpr (sizeof(T) == 1)
    {
        const uint8_t l_n = uint8_t(l_nBits);
        std::memcpy(p_pValue, &l_n, 1);
    }
    else if constexpr (sizeof(T) == 2)
    {
        const uint16_t l_n = uint16_t(l_nBits);
        std::memcpy(p_pValue, &l_n, 2);
    }
    else
    {
        // Copying the bits keeps floats and signed values exact: 0x3F800000 becomes 1.0f, with no
        // numeric conversion. This branch expects a type of 4 bytes.
        const uint32_t l_n = uint32_t(l_nBits);
        std::memcpy(p_pValue, &l_n, 4);
    }
    return true;
}

template <typename T> void WriteLittleEndian(INetworkBufferOut* p_pStream, const T* p_pValue)
{
    if (!p_pStream)
        return;
    uint64_t l_nBits = 0;
    if constexpr (sizeof(T) == 1)
    {
        uint8_t l_n;
        std::memcpy(&l_n, p_pValue, 1);
        l_nBits = l_n;
    }
    else if constexpr (sizeof(T) == 2)
    {
        uint16_t l_n;
        std::memcpy(&l_n, p_pValue, 2);
        l_nBits = l_n;
    }
    else
    {
        uint32_t l_n;
        std::memcpy(&l_n, p_pValue, 4);
        l_nBits = l_n;
    }
    // Shifting instead of copying memory fixes the order, so a 16-bit 300 goes out as 2C 01 on any
    // machine.
    uint8_t l_abBytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        l_abBytes[i] = uint8_t(l_nBits >> (8 * i));
    p_pStream->Write(l_abBytes, uint32_t(sizeof(T)));
}
} // namespace

INetworkBufferIn* StreamReadInt8(INetworkBufferIn* p_pStream, int8_t* p_pValue)
{
    ReadLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferIn* StreamReadInt8(INetworkBufferIn* p_pStream, uint8_t* p_pValue)
{
    ReadLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferOut* StreamWriteInt8(INetworkBufferOut* p_pStream, const int8_t* p_pValue)
{
    WriteLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferOut* StreamWriteInt8(INetworkBufferOut* p_pStream, const uint8_t* p_pValue)
{
    WriteLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}

INetworkBufferIn* StreamReadInt16(INetworkBufferIn* p_pStream, int16_t* p_pValue)
{
    ReadLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferIn* StreamReadInt16(INetworkBufferIn* p_pStream, uint16_t* p_pValue)
{
    ReadLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferOut* StreamWriteInt16(INetworkBufferOut* p_pStream, const int16_t* p_pValue)
{
    WriteLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferOut* StreamWriteInt16(INetworkBufferOut* p_pStream, const uint16_t* p_pValue)
{
    WriteLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}

INetworkBufferIn* StreamReadInt32(INetworkBufferIn* p_pStream, int32_t* p_pValue)
{
    ReadLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferIn* StreamReadInt32(INetworkBufferIn* p_pStream, uint32_t* p_pValue)
{
    ReadLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferIn* StreamReadInt32(INetworkBufferIn* p_pStream, float* p_pValue)
{
    ReadLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferOut* StreamWriteInt32(INetworkBufferOut* p_pStream, const int32_t* p_pValue)
{
    WriteLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferOut* StreamWriteInt32(INetworkBufferOut* p_pStream, const uint32_t* p_pValue)
{
    WriteLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}
INetworkBufferOut* StreamWriteInt32(INetworkBufferOut* p_pStream, const float* p_pValue)
{
    WriteLittleEndian(p_pStream, p_pValue);
    return p_pStream;
}

INetworkBufferIn* StreamReadBytes(INetworkBufferIn* p_pStream, void* p_pAddress, int p_nCount)
{
    // The check for a positive count also protects the cast, which would turn -1 into a length of
    // 4294967295.
    if (p_pStream && p_pAddress && p_nCount > 0)
        p_pStream->Read(p_pAddress, uint32_t(p_nCount));
    return p_pStream;
}

INetworkBufferOut* StreamWriteBytes(INetworkBufferOut* p_pStream, const void* p_pAddress, int p_nCount)
{
    if (p_pStream && p_pAddress && p_nCount > 0)
        p_pStream->Write(p_pAddress, uint32_t(p_nCount));
    return p_pStream;
}

INetworkBufferIn* StreamReadTag(INetworkBufferIn* p_pStream, char (*p_pTag)[NETWORK_TAG_SIZE])
{
    return StreamReadBytes(p_pStream, p_pTag, NETWORK_TAG_SIZE);
}

// The whole field is sent with no length before it, so both ends must agree on NETWORK_TAG_SIZE.
INetworkBufferOut* StreamWriteTag(INetworkBufferOut* p_pStream, const char (*p_pTag)[NETWORK_TAG_SIZE])
{
    return StreamWriteBytes(p_pStream, p_pTag, NETWORK_TAG_SIZE);
}

INetworkBufferIn* StreamReadUserName(INetworkBufferIn* p_pStream, char (*p_pName)[NETWORK_USER_NAME_SIZE])
{
    return StreamReadBytes(p_pStream, p_pName, NETWORK_USER_NAME_SIZE);
}

INetworkBufferOut* StreamWriteUserName(INetworkBufferOut* p_pStream,
                                       const char (*p_pName)[NETWORK_USER_NAME_SIZE])
{
    return StreamWriteBytes(p_pStream, p_pName, NETWORK_USER_NAME_SIZE);
}

INetworkBufferIn* StreamReadBool(INetworkBufferIn* p_pStream, bool* p_pValue)
{
    // A failed read sets the value to false, unlike the number reads above, which leave it alone.
    Network::ReadBool(p_pStream, p_pValue);
    return p_pStream;
}

INetworkBufferOut* StreamWriteBool(INetworkBufferOut* p_pStream, const bool* p_pValue)
{
    Network::WriteBool(p_pStream, p_pValue);
    return p_pStream;
}

INetworkBufferIn* StreamReadPackedInt(INetworkBufferIn* p_pStream, int32_t* p_pValue)
{
    Network::ReadPackedInt(p_pStream, p_pValue);
    return p_pStream;
}

INetworkBufferOut* StreamWritePackedInt(INetworkBufferOut* p_pStream, const int32_t* p_pValue)
{
    Network::WritePackedInt(p_pStream, p_pValue);
    return p_pStream;
}

void CopyAddressText(char (*p_pField)[NETWORK_ADDRESS_TEXT_SIZE], const char* p_pszText)
{
    // Clearing first leaves zeros after the text, and the last byte is never written again, so the
    // field stays terminated and longer text is cut. The text must not lie in the field itself, or
    // it would be erased before the copy.
    ClearAddressText(p_pField);
    if (!p_pszText)
        return;
    for (int i = 0; i < NETWORK_ADDRESS_TEXT_SIZE - 1 && p_pszText[i] != '\0'; ++i)
        (*p_pField)[i] = p_pszText[i];
}

void ClearAddressText(char (*p_pField)[NETWORK_ADDRESS_TEXT_SIZE])
{
    std::memset(*p_pField, 0, NETWORK_ADDRESS_TEXT_SIZE);
}

namespace Network
{
bool ReadBool(INetworkBufferIn* p_pStream, bool* p_pValue)
{
    uint8_t l_nByte = 0;
    const bool l_bRead = p_pStream && p_pStream->Read(&l_nByte, 1) == 1;
    *p_pValue = l_bRead && l_nByte != 0;
    return l_bRead;
}

void WriteBool(INetworkBufferOut* p_pStream, const bool* p_pValue)
{
    // Looked at as a byte: only a byte of exactly 1 is sent as true.
    uint8_t l_nByte;
    std::memcpy(&l_nByte, p_pValue, 1);
    const uint8_t l_nOut = l_nByte == 1 ? 1 : 0;
    if (p_pStream)
        p_pStream->Write(&l_nOut, 1);
}

// Reads the flag byte, then just the magnitude bytes whose bits are set, lowest first: 83 2C 01
// gives -300. A value is stored even after a short read, so it counts only when the result is
// true.
bool ReadPackedInt(INetworkBufferIn* p_pStream, int32_t* p_pValue)
{
    uint8_t l_nFlags = 0;
    // With a null stream the flags stay 0, so the loop never uses the pointer.
    bool l_bComplete = p_pStream && p_pStream->Read(&l_nFlags, 1) == 1;
    uint32_t l_nMagnitude = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (l_nFlags & (1u << i))
        {
            uint8_t l_nByte = 0;
            if (p_pStream->Read(&l_nByte, 1) != 1)
                l_bComplete = false;
            l_nMagnitude |= uint32_t(l_nByte) << (8 * i);
        }
    }
    *p_pValue = int32_t((l_nFlags & 0x80) ? 0u - l_nMagnitude : l_nMagnitude);
    return l_bComplete;
}

// Bits 0 to 3 of the flag byte say which magnitude bytes follow, and bit 7 marks a negative
// number. Zero bytes are left out: 0 takes one byte, 65536 goes as 04 01, and -300, with magnitude
// 0x012C, as 83 2C 01.
void WritePackedInt(INetworkBufferOut* p_pStream, const int32_t* p_pValue)
{
    if (!p_pStream)
        return;
    uint8_t l_nFlags = 0;
    uint32_t l_nMagnitude = uint32_t(*p_pValue);
    if (*p_pValue < 0)
    {
        l_nFlags = 0x80;
        // Negating as unsigned cannot overflow: the lowest int32_t gives 0x80000000 and is sent as
        // 88 80.
        l_nMagnitude = 0u - l_nMagnitude;
    }
    // Room for the flag byte and up to four magnitude bytes. Slot 0 is kept free because the flags
    // are complete only after the loop.
    uint8_t l_abOut[5];
    int l_nCount = 1;
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t l_nByte = uint8_t(l_nMagnitude >> (8 * i));
        if (l_nByte != 0)
        {
            l_nFlags |= uint8_t(1u << i);
            l_abOut[l_nCount++] = l_nByte;
        }
    }
    l_abOut[0] = l_nFlags;
    // Sent one byte at a time, as the receiver reads it.
    for (int i = 0; i < l_nCount; ++i)
        p_pStream->Write(&l_abOut[i], 1);
}
} // namespace Network
