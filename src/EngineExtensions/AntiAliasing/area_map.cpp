#include "EngineExtensions/AntiAliasing/area_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Height of the boundary at an end: toward the far row (+), the near row
// (-), or on the edge itself.
float EndHeight(int32_t p_nShape)
{
    switch (p_nShape)
    {
    case 1: return 0.5f;
    case 2: return -0.5f;
    default: return 0.0f;
    }
}

// The boundary's height at x along a run of length p_fLength.
float Height(float x, float p_fLength, float h1, float h2)
{
    if (h1 == 0.0f && h2 == 0.0f)
        return 0.0f;
    if (h1 != 0.0f && h2 != 0.0f && (h1 > 0.0f) == (h2 > 0.0f))
    {
        // Same side: down to the edge at the middle and back up.
        const float m = 0.5f * p_fLength;
        return x < m ? h1 * (1.0f - x / m) : h2 * ((x - m) / m);
    }
    if (h2 == 0.0f)
        return h1 * (1.0f - x / p_fLength);
    if (h1 == 0.0f)
        return h2 * (x / p_fLength);
    return h1 + (h2 - h1) * (x / p_fLength);
}

void PutWord(std::vector<uint8_t>& p_a, size_t p_nOffset, uint32_t p_nValue)
{
    for (int i = 0; i < 4; ++i)
        p_a[p_nOffset + size_t(i)] = uint8_t(p_nValue >> (8 * i));
}
} // namespace

void ComputeEdgeArea(int32_t p_nLeftShape, int32_t p_nRightShape, int32_t p_nLeft, int32_t p_nRight, float p_afOut[2])
{
    p_afOut[0] = p_afOut[1] = 0.0f;
    const float fLength = float(p_nLeft + p_nRight + 1);
    const float h1 = EndHeight(p_nLeftShape), h2 = EndHeight(p_nRightShape);
    // The pixel covers [d1, d1 + 1] of the run; integrate over it finely.
    constexpr int kSteps = 64;
    for (int i = 0; i < kSteps; ++i)
    {
        const float x = float(p_nLeft) + (float(i) + 0.5f) / float(kSteps);
        const float h = Height(x, fLength, h1, h2);
        if (h < 0.0f)
            p_afOut[0] -= h / float(kSteps);
        else
            p_afOut[1] += h / float(kSteps);
    }
    p_afOut[0] = std::min(p_afOut[0], 1.0f);
    p_afOut[1] = std::min(p_afOut[1], 1.0f);
}

std::vector<uint32_t> BuildAreaMapPixels()
{
    std::vector<uint32_t> aPixels(size_t(kAreaMapSize) * kAreaMapSize, 0xFF000000u);
    for (int32_t e1 = 0; e1 < kAreaMapShapes; ++e1)
        for (int32_t e2 = 0; e2 < kAreaMapShapes; ++e2)
            for (int32_t d1 = 0; d1 < kAreaMapSteps; ++d1)
                for (int32_t d2 = 0; d2 < kAreaMapSteps; ++d2)
                {
                    float af[2];
                    ComputeEdgeArea(e1, e2, d1, d2, af);
                    const uint32_t r = uint32_t(std::lround(af[0] * 255.0f));
                    const uint32_t g = uint32_t(std::lround(af[1] * 255.0f));
                    const size_t x = size_t(e1 * kAreaMapSteps + d1), y = size_t(e2 * kAreaMapSteps + d2);
                    aPixels[y * kAreaMapSize + x] = 0xFF000000u | (r << 16) | (g << 8);
                }
    return aPixels;
}

std::vector<uint8_t> BuildAreaMapFile()
{
    const std::vector<uint32_t> aPixels = BuildAreaMapPixels();
    std::vector<uint8_t> aFile(128 + aPixels.size() * 4, 0);
    std::memcpy(aFile.data(), "DDS ", 4);
    PutWord(aFile, 4, 124);                              // header size
    PutWord(aFile, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);   // caps, height, width, pitch, pixel format
    PutWord(aFile, 12, kAreaMapSize);                    // height
    PutWord(aFile, 16, kAreaMapSize);                    // width
    PutWord(aFile, 20, kAreaMapSize * 4);                // pitch
    PutWord(aFile, 28, 1);                               // levels
    PutWord(aFile, 76, 32);                              // pixel format size
    PutWord(aFile, 80, 0x1 | 0x40);                      // alpha and RGB
    PutWord(aFile, 88, 32);                              // bits
    PutWord(aFile, 92, 0x00FF0000u);
    PutWord(aFile, 96, 0x0000FF00u);
    PutWord(aFile, 100, 0x000000FFu);
    PutWord(aFile, 104, 0xFF000000u);
    PutWord(aFile, 108, 0x1000);                         // texture
    for (size_t i = 0; i < aPixels.size(); ++i)
        PutWord(aFile, 128 + 4 * i, aPixels[i]);
    return aFile;
}
