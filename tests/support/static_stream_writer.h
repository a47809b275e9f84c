#pragma once

// Writes static scenery streams (".std" / ".sts") for the tests: meshes of
// parts, each with positions, texture coordinates, stored colours and strips.
// Counts can be overridden to make broken files.

#include <cstdint>
#include <vector>

namespace TestSupport
{

struct SStreamPartSource
{
    int32_t m_nTextureGroup = 0;
    std::vector<float> m_afPositions;  // x, y, z per vertex
    std::vector<float> m_afUVs;        // u, v per vertex
    std::vector<uint32_t> m_anColors;  // stored words (red, green, blue in the high bytes)
    std::vector<std::vector<int32_t>> m_aStrips;
    int32_t m_nIndexCount = -1;        // -1: the strips' total
    int32_t m_nVertexCount = -1;       // -1: the positions' count
    int32_t m_nStripCount = -1;        // -1: the strips' count
};

struct SStreamMeshSource
{
    std::vector<SStreamPartSource> m_aParts;
    int32_t m_nPartCount = -1;  // -1: the parts' count
};

std::vector<uint8_t> BuildStaticStream(const std::vector<SStreamMeshSource>& p_aMeshes, int32_t p_nMeshCount = -1);

// A flat quad of four vertices at depth z, one strip (0, 1, 2, 3), stored colour c.
SStreamPartSource MakeQuadPart(float p_fX0, float p_fY0, float p_fX1, float p_fY1, float p_fZ, uint32_t p_nColor,
                               int32_t p_nGroup = 0);

} // namespace TestSupport
