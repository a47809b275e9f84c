// Wire layout of the threaded buffers (little-endian).
//
// Framed message: u32 payload length n, u32 Crc32(payload, n, start value), payload.
// Batch (one socket send): u32 compressed length c, then c bytes of LZO1X-1
// compression of a run of whole framed messages. On a stream batches follow
// each other; on a datagram channel each datagram carries one batch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Network {

constexpr uint32_t kFrameHeaderBytes = 8;
constexpr uint32_t kBatchHeaderBytes = 4;
constexpr uint32_t kOutputPageSize = 102400;        // bytes of one output page
constexpr uint32_t kOutputPageRoom = 1023;          // HasRoom: more than this left
constexpr uint32_t kInputAreaSize = 262144;         // ring, payload, receive and staging areas
constexpr uint32_t kMaxFrameLength = 0x40000;       // larger payloads are refused
// A batch's compressed length: at least one byte, and the whole batch fits the receive area.
constexpr uint32_t kMaxBatchLength = kInputAreaSize - kBatchHeaderBytes;

// Room LZO1X-1 may need for n input bytes (incompressible data grows).
constexpr size_t CompressBound(size_t p_nInput) { return p_nInput + p_nInput / 16 + 64 + 3; }

inline uint32_t ReadLE32(const uint8_t* p_pBytes)
{
    return static_cast<uint32_t>(p_pBytes[0]) | (static_cast<uint32_t>(p_pBytes[1]) << 8) |
           (static_cast<uint32_t>(p_pBytes[2]) << 16) | (static_cast<uint32_t>(p_pBytes[3]) << 24);
}

inline void WriteLE32(uint8_t* p_pBytes, uint32_t p_nValue)
{
    p_pBytes[0] = static_cast<uint8_t>(p_nValue);
    p_pBytes[1] = static_cast<uint8_t>(p_nValue >> 8);
    p_pBytes[2] = static_cast<uint8_t>(p_nValue >> 16);
    p_pBytes[3] = static_cast<uint8_t>(p_nValue >> 24);
}

// True when the bytes are a run of whole framed messages, each no longer
// than the frame limit, ending exactly at the end.
bool IsWholeFrameRun(const uint8_t* p_pBytes, size_t p_nSize);

}  // namespace Network
