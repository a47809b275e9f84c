/*
 * Writes and reads PNG files as packed ARGB words and compares two such images channel by channel.
 * The stb functions work on RGBA bytes, so both directions reorder the channels, and an image
 * written and read back gives the same words. The stb implementation macros are defined here,
 * which puts the library's code in this object file.
 */
#include "support/png_image.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace TestSupport
{

bool WritePngARGB(const std::string& p_sPath, uint32_t p_nWidth, uint32_t p_nHeight,
                  const std::vector<uint32_t>& p_aPixels)
{
    // Too few pixels would make the loop read past the end; extra ones are ignored. Widening to
    // size_t first keeps the product from wrapping at 32 bits.
    if (p_aPixels.size() < size_t(p_nWidth) * p_nHeight)
        return false;
    std::vector<uint8_t> aRGBA(size_t(p_nWidth) * p_nHeight * 4);
    for (size_t i = 0; i < size_t(p_nWidth) * p_nHeight; ++i)
    {
        const uint32_t n = p_aPixels[i];
        // For example, 0x80FF4020 becomes the bytes FF 40 20 80.
        aRGBA[i * 4 + 0] = uint8_t(n >> 16);
        aRGBA[i * 4 + 1] = uint8_t(n >> 8);
        aRGBA[i * 4 + 2] = uint8_t(n);
        aRGBA[i * 4 + 3] = uint8_t(n >> 24);
    }
    // Light compression keeps the tests fast; a temporary file renamed into
    // place keeps two test processes writing the same image from mixing it.
    stbi_write_png_compression_level = 1;
    // The process id keeps the names apart: process 42 writes a.png as a.png.42.tmp first.
    const std::string sTemporary = p_sPath + "." + std::to_string(getpid()) + ".tmp";
    if (!stbi_write_png(sTemporary.c_str(), int(p_nWidth), int(p_nHeight), 4, aRGBA.data(), int(p_nWidth) * 4))
        return false;
    std::error_code Error;
    std::filesystem::rename(sTemporary, p_sPath, Error);
    if (Error)
        std::filesystem::remove(sTemporary, Error);
    return !Error;
}

bool ReadPngARGB(const std::string& p_sPath, uint32_t& p_nWidth, uint32_t& p_nHeight, std::vector<uint32_t>& p_aPixels)
{
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, so an image without alpha
    // comes back with alpha 255. The file's own channel count lands in n and is not used.
    uint8_t* pData = stbi_load(p_sPath.c_str(), &w, &h, &n, 4);
    // The caller's outputs are still untouched at this point.
    if (!pData)
        return false;
    p_nWidth = uint32_t(w);
    p_nHeight = uint32_t(h);
    p_aPixels.resize(size_t(w) * h);
    for (size_t i = 0; i < p_aPixels.size(); ++i)
        p_aPixels[i] = (uint32_t(pData[i * 4 + 3]) << 24) | (uint32_t(pData[i * 4]) << 16) |
                       (uint32_t(pData[i * 4 + 1]) << 8) | pData[i * 4 + 2];
    stbi_image_free(pData);
    return true;
}

SImageDiff CompareImages(const std::vector<uint32_t>& p_aA, const std::vector<uint32_t>& p_aB, int p_nTolerance)
{
    SImageDiff Diff;
    if (p_aA.size() != p_aB.size())
    {
        // One more than two 8-bit channels can differ, so it cannot be taken for a real
        // difference. Only pixel counts are compared, as width and height are not known here.
        Diff.m_nMaxChannelDiff = 256;
        Diff.m_nPixelsOver = p_aA.size() > p_aB.size() ? p_aA.size() : p_aB.size();
        return Diff;
    }
    for (size_t i = 0; i < p_aA.size(); ++i)
    {
        // A pixel counts once, by its worst channel, alpha included: differences of 3, 0, 5 and 1
        // give 5, which is over a tolerance of 4 but not of 5.
        int nPixelMax = 0;
        for (int nShift = 0; nShift < 32; nShift += 8)
        {
            const int d = std::abs(int((p_aA[i] >> nShift) & 0xFF) - int((p_aB[i] >> nShift) & 0xFF));
            if (d > nPixelMax)
                nPixelMax = d;
        }
        if (nPixelMax > Diff.m_nMaxChannelDiff)
            Diff.m_nMaxChannelDiff = nPixelMax;
        if (nPixelMax > p_nTolerance)
            ++Diff.m_nPixelsOver;
    }
    return Diff;
}

std::string GetImageOutputDir()
{
    std::error_code Error;
#ifdef QELBRIN_IMAGE_DIR
    // In the build tree, beside the programs: the temporary folder keeps
    // nothing of a test run.
    std::filesystem::path Dir = QELBRIN_IMAGE_DIR;
#else
    std::filesystem::path Dir = std::filesystem::temp_directory_path(Error);
    if (Error)
        Dir = "/tmp";
    Dir /= "qelbrin-gpu-images";
#endif
    // An existing folder is no error, and the path is returned whether or not creation worked.
    std::filesystem::create_directories(Dir, Error);
    return Dir.string();
}

}  // namespace TestSupport
