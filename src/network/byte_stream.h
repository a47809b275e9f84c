#pragma once

#include "network/network_buffer.h"

#include <cstdint>

// Little-endian codecs over the network streams. Each operation takes the stream
// and the variable's address and returns the stream. A read that the current
// message cannot satisfy leaves the variable as it was (booleans and packed
// integers excepted: they read as false and 0).

constexpr int NETWORK_TAG_SIZE = 7;
constexpr int NETWORK_USER_NAME_SIZE = 64;
constexpr int NETWORK_ADDRESS_TEXT_SIZE = 128;

using Network::INetworkBufferIn;
using Network::INetworkBufferOut;

INetworkBufferIn* StreamReadInt8(INetworkBufferIn* p_pStream, int8_t* p_pValue);
INetworkBufferIn* StreamReadInt8(INetworkBufferIn* p_pStream, uint8_t* p_pValue);
INetworkBufferOut* StreamWriteInt8(INetworkBufferOut* p_pStream, const int8_t* p_pValue);
INetworkBufferOut* StreamWriteInt8(INetworkBufferOut* p_pStream, const uint8_t* p_pValue);

INetworkBufferIn* StreamReadInt16(INetworkBufferIn* p_pStream, int16_t* p_pValue);
INetworkBufferIn* StreamReadInt16(INetworkBufferIn* p_pStream, uint16_t* p_pValue);
INetworkBufferOut* StreamWriteInt16(INetworkBufferOut* p_pStream, const int16_t* p_pValue);
INetworkBufferOut* StreamWriteInt16(INetworkBufferOut* p_pStream, const uint16_t* p_pValue);

// Signed and unsigned 32-bit integers and 32-bit floats alike.
INetworkBufferIn* StreamReadInt32(INetworkBufferIn* p_pStream, int32_t* p_pValue);
INetworkBufferIn* StreamReadInt32(INetworkBufferIn* p_pStream, uint32_t* p_pValue);
INetworkBufferIn* StreamReadInt32(INetworkBufferIn* p_pStream, float* p_pValue);
INetworkBufferOut* StreamWriteInt32(INetworkBufferOut* p_pStream, const int32_t* p_pValue);
INetworkBufferOut* StreamWriteInt32(INetworkBufferOut* p_pStream, const uint32_t* p_pValue);
INetworkBufferOut* StreamWriteInt32(INetworkBufferOut* p_pStream, const float* p_pValue);

INetworkBufferIn* StreamReadBytes(INetworkBufferIn* p_pStream, void* p_pAddress, int p_nCount);
INetworkBufferOut* StreamWriteBytes(INetworkBufferOut* p_pStream, const void* p_pAddress, int p_nCount);

// Fixed fields, copied raw including whatever follows the terminating zero.
INetworkBufferIn* StreamReadTag(INetworkBufferIn* p_pStream, char (*p_pTag)[NETWORK_TAG_SIZE]);
INetworkBufferOut* StreamWriteTag(INetworkBufferOut* p_pStream, const char (*p_pTag)[NETWORK_TAG_SIZE]);
INetworkBufferIn* StreamReadUserName(INetworkBufferIn* p_pStream, char (*p_pName)[NETWORK_USER_NAME_SIZE]);
INetworkBufferOut* StreamWriteUserName(INetworkBufferOut* p_pStream,
                                       const char (*p_pName)[NETWORK_USER_NAME_SIZE]);

INetworkBufferIn* StreamReadBool(INetworkBufferIn* p_pStream, bool* p_pValue);
INetworkBufferOut* StreamWriteBool(INetworkBufferOut* p_pStream, const bool* p_pValue);

INetworkBufferIn* StreamReadPackedInt(INetworkBufferIn* p_pStream, int32_t* p_pValue);
INetworkBufferOut* StreamWritePackedInt(INetworkBufferOut* p_pStream, const int32_t* p_pValue);

// 128-byte zero-terminated address text: at most 127 characters are kept.
void CopyAddressText(char (*p_pField)[NETWORK_ADDRESS_TEXT_SIZE], const char* p_pszText);
void ClearAddressText(char (*p_pField)[NETWORK_ADDRESS_TEXT_SIZE]);

namespace Network
{
// Any non-zero byte reads as true; a byte the message does not hold reads as false.
bool ReadBool(INetworkBufferIn* p_pStream, bool* p_pValue);
// Sends 1 only when the boolean's byte is exactly 1.
void WriteBool(INetworkBufferOut* p_pStream, const bool* p_pValue);
// Flags byte (bit 7 negative, bit i = magnitude byte i present), then the present
// bytes. Returns false when a byte was missing; missing bytes read as 0.
bool ReadPackedInt(INetworkBufferIn* p_pStream, int32_t* p_pValue);
void WritePackedInt(INetworkBufferOut* p_pStream, const int32_t* p_pValue);
} // namespace Network
