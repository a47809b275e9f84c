#pragma once

// CPU-side facts about pixel formats: texel or block sizes and the byte
// size of a level, shared by both backends.

#include <cstdint>

#include "render/gpu/gpu_types.h"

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

// Number of vertices a draw of p_nPrimitiveCount primitives reads (0 for
// none or an unknown primitive type). Inline: every draw asks.
inline uint32_t GetVertexCount(uint32_t p_nPrimitiveType, uint32_t p_nPrimitiveCount)
{
    // Vertices per primitive and extra vertices, by type (point list = 1 ... triangle fan = 6).
    static constexpr uint8_t kPerPrimitive[7] = {0, 1, 2, 1, 3, 1, 1};
    static constexpr uint8_t kExtra[7] = {0, 0, 0, 1, 0, 2, 2};
    static_assert(e_Prim_PointList == 1 && e_Prim_LineList == 2 && e_Prim_LineStrip == 3 &&
                  e_Prim_TriangleList == 4 && e_Prim_TriangleStrip == 5 && e_Prim_TriangleFan == 6);
    if (p_nPrimitiveCount == 0 || p_nPrimitiveType > e_Prim_TriangleFan)
        return 0;
    return p_nPrimitiveCount * kPerPrimitive[p_nPrimitiveType] + kExtra[p_nPrimitiveType];
}

// Vertex stride of a flexible vertex format.
uint32_t GetFVFStride(uint32_t p_nFVF);

}  // namespace Gpu
