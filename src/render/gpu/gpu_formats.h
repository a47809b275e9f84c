#pragma once

// CPU-side facts about pixel formats: texel or block sizes and the byte
// size of a level, shared by both backends.

#include <cstdint>

namespace Gpu
{

struct SFormatInfo
{
    uint32_t m_nBytesPerTexel = 0;  // bytes per texel, or per 4x4 block when compressed
    bool m_bCompressed = false;
    bool m_bDepth = false;
    bool m_bStencil = false;
    bool m_bSupported = false;
};

SFormatInfo GetFormatInfo(uint32_t p_nFormat);

// Row pitch and size in bytes of a w x h level (one slice).
uint32_t GetRowPitch(uint32_t p_nFormat, uint32_t p_nWidth);
uint32_t GetRowCount(uint32_t p_nFormat, uint32_t p_nHeight);
uint32_t GetSliceSize(uint32_t p_nFormat, uint32_t p_nWidth, uint32_t p_nHeight);

// Number of levels of a full chain down to 1 x 1 x 1.
uint32_t GetFullChainLevelCount(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nDepth);

inline uint32_t LevelSize(uint32_t p_nSize, uint32_t p_nLevel)
{
    const uint32_t nSize = p_nLevel < 32 ? (p_nSize >> p_nLevel) : 0;
    return nSize ? nSize : 1;
}

// Number of vertices a draw of p_nPrimitiveCount primitives reads.
uint32_t GetVertexCount(uint32_t p_nPrimitiveType, uint32_t p_nPrimitiveCount);

// Vertex stride of a flexible vertex format.
uint32_t GetFVFStride(uint32_t p_nFVF);

}  // namespace Gpu
