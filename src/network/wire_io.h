// Checked little-endian field reads and writes over the network streams.
// A read answers false, and leaves the destination untouched, when the
// current message does not hold the field; callers then drop the message.
#pragma once

#include <cstdint>
#include <cstring>

#include "network/byte_stream.h"

namespace Network {

// The size is compared before anything is read: with a message size of 3 and a count of 4, Read is
// not called at all.
inline bool WireRead(INetworkBufferIn& p_rIn, void* p_pDest, uint32_t p_nCount)
{
    // An empty field succeeds without touching the stream or the destination, even when the
    // message has nothing left.
    if (p_nCount == 0) return true;
    if (p_rIn.GetMessageSize() < p_nCount) return false;
    return p_rIn.Read(p_pDest, p_nCount) == p_nCount;
}

inline void WireWrite(INetworkBufferOut& p_rOut, const void* p_pSource, uint32_t p_nCount)
{
    if (p_nCount > 0) p_rOut.Write(p_pSource, p_nCount);
}

inline bool WireReadU8(INetworkBufferIn& p_rIn, uint8_t* p_pValue) { return WireRead(p_rIn, p_pValue, 1); }

inline bool WireReadU16(INetworkBufferIn& p_rIn, uint16_t* p_pValue)
{
    // Both bytes go to a local first, so the caller's value changes only on success. Building the
    // number with shifts gives the same result on any host: bytes 34 12 become 0x1234.
    uint8_t b[2];
    if (!WireRead(p_rIn, b, 2)) return false;
    *p_pValue = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

inline bool WireReadU32(INetworkBufferIn& p_rIn, uint32_t* p_pValue)
{
    uint8_t b[4];
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    if (!WireRead(p_rIn, b, 4)) return false;
    *p_pValue = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// Reads the unsigned pattern and reinterprets it, so 0xFFFE becomes -2.
inline bool WireReadI16(INetworkBufferIn& p_rIn, int16_t* p_pValue)
{
    uint16_t v;
    if (!WireReadU16(p_rIn, &v)) return false;
    *p_pValue = static_cast<int16_t>(v);
    return true;
}

inline bool WireReadI32(INetworkBufferIn& p_rIn, int32_t* p_pValue)
{
    uint32_t v;
    if (!WireReadU32(p_rIn, &v)) return false;
    *p_pValue = static_cast<int32_t>(v);
    return true;
}

inline bool WireReadF32(INetworkBufferIn& p_rIn, float* p_pValue)
{
    uint32_t v;
    if (!WireReadU32(p_rIn, &v)) return false;
    // Copies the bit pattern, not the numeric value; both ends must use the same 32-bit float
    // format.
    std::memcpy(p_pValue, &v, 4);
    return true;
}

inline void WireWriteU8(INetworkBufferOut& p_rOut, uint8_t p_nValue) { p_rOut.Write(&p_nValue, 1); }

inline void WireWriteU16(INetworkBufferOut& p_rOut, uint16_t p_nValue)
{
    // Low byte first, to match WireReadU16: 0x1234 goes out as 34 12.
    const uint8_t b[2] = {static_cast<uint8_t>(p_nValue), static_cast<uint8_t>(p_nValue >> 8)};
    p_rOut.Write(b, 2);
}

inline void WireWriteU32(INetworkBufferOut& p_rOut, uint32_t p_nValue)
{
    const uint8_t b[4] = {static_cast<uint8_t>(p_nValue), static_cast<uint8_t>(p_nValue >> 8),
                          static_cast<uint8_t>(p_nValue >> 16), static_cast<uint8_t>(p_nValue >> 24)};
    p_rOut.Write(b, 4);
}

// The conversion to unsigned keeps the two's complement bits, so -2 is sent as FE FF and
// WireReadI16 restores it.
inline void WireWriteI16(INetworkBufferOut& p_rOut, int16_t p_nValue) { WireWriteU16(p_rOut, static_cast<uint16_t>(p_nValue)); }
inline void WireWriteI32(INetworkBufferOut& p_rOut, int32_t p_nValue) { WireWriteU32(p_rOut, static_cast<uint32_t>(p_nValue)); }

inline void WireWriteF32(INetworkBufferOut& p_rOut, float p_fValue)
{
    uint32_t v;
    std::memcpy(&v, &p_fValue, 4);
    WireWriteU32(p_rOut, v);
}

// Packed integer; false when the flags byte or a byte it announces is missing.
inline bool WireReadPackedInt(INetworkBufferIn& p_rIn, int32_t* p_pValue)
{
    if (p_rIn.GetMessageSize() < 1) return false;
    // Decoded into a local, so a packed integer that breaks off halfway leaves the caller's value
    // as it was.
    int32_t nValue = 0;
    if (!ReadPackedInt(&p_rIn, &nValue)) return false;
    *p_pValue = nValue;
    return true;
}

inline void WireWritePackedInt(INetworkBufferOut& p_rOut, int32_t p_nValue)
{
    WritePackedInt(&p_rOut, &p_nValue);
}

inline bool WireReadBool(INetworkBufferIn& p_rIn, bool* p_pValue)
{
    uint8_t b = 0;
    // Any nonzero byte counts as true, although WireWriteBool sends only 0 or 1.
    if (!WireReadU8(p_rIn, &b)) return false;
    *p_pValue = (b != 0);
    return true;
}

inline void WireWriteBool(INetworkBufferOut& p_rOut, bool p_bValue) { WireWriteU8(p_rOut, p_bValue ? 1 : 0); }

}  // namespace Network
