#pragma once

// PNG files for the drawing tests: A8R8G8B8 words, top row first.

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport
{

bool WritePngARGB(const std::string& p_sPath, uint32_t p_nWidth, uint32_t p_nHeight,
                  const std::vector<uint32_t>& p_aPixels);
bool ReadPngARGB(const std::string& p_sPath, uint32_t& p_nWidth, uint32_t& p_nHeight,
                 std::vector<uint32_t>& p_aPixels);

// Largest difference of one channel between two images of the same size
// (256 when the sizes differ), and how many pixels differ by more than the
// tolerance.
struct SImageDiff
{
    int m_nMaxChannelDiff = 0;
    size_t m_nPixelsOver = 0;
};
SImageDiff CompareImages(const std::vector<uint32_t>& p_aA, const std::vector<uint32_t>& p_aB, int p_nTolerance);

// A folder for the images a test run writes (made on first use).
std::string GetImageOutputDir();

}  // namespace TestSupport
