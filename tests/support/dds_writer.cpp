/*
 * Builds DDS files in memory for tests. SolidPayload goes through FacePayload, which lays out the
 * texels of each face and level, and MakeDds puts a header in front of whatever payload it is
 * handed. Both halves read the same SDdsDesc, but nothing compares them, so a test that wants a
 * consistent file must pass the same description to each. WriteFile then stores the bytes.
 */
#include "support/dds_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace DdsTest
{

namespace
{
// Low byte first whatever the host's order: 0x20534444 comes out as 44 44 53 20, the letters "DDS
// ".
void Put32(std::vector<uint8_t>& p_aOut, uint32_t p_nValue)
{
    for (int i = 0; i < 4; ++i)
        p_aOut.push_back(uint8_t(p_nValue >> (8 * i)));
}

// A side stops at 1 while the others go on halving: a width of 4 gives 4, 2, 1, then 1 again at
// level 3.
uint32_t Half(uint32_t p_nSize, uint32_t p_nLevel)
{
    const uint32_t n = p_nSize >> p_nLevel;
    return n ? n : 1;
}

bool IsBlock(EDdsKind p_eKind)
{
    return p_eKind == e_Dds_DXT1 || p_eKind == e_Dds_DXT3 || p_eKind == e_Dds_DXT5;
}

// The default covers both 32-bit colour kinds and R32F. Block kinds have no whole bytes per texel,
// so DdsLevelBytes handles them before calling this.
uint32_t TexelBytes(EDdsKind p_eKind)
{
    switch (p_eKind)
    {
    case e_Dds_R8G8B8: return 3;
    case e_Dds_L8: return 1;
    case e_Dds_A16B16G16R16F: return 8;
    default: return 4;
    }
}

// The bytes added for a level must match what DdsLevelBytes counts for it, so a new kind needs a
// change in both.
void AppendTexels(std::vector<uint8_t>& p_aOut, const SDdsDesc& p_Desc, uint32_t p_nLevel, uint32_t p_nColor)
{
    const uint32_t w = Half(p_Desc.m_nWidth, p_nLevel), h = Half(p_Desc.m_nHeight, p_nLevel),
                   d = Half(p_Desc.m_nDepth, p_nLevel);
    if (IsBlock(p_Desc.m_eKind))
    {
        // Partial blocks count whole: a 5x5 level takes 2x2 blocks, and a 1x1 level still takes
        // one.
        const uint32_t nBlocks = ((w + 3) / 4) * ((h + 3) / 4) * d;
        const uint16_t c = ToRgb565(p_nColor);
        for (uint32_t i = 0; i < nBlocks; ++i)
        {
            if (p_Desc.m_eKind == e_Dds_DXT3)
                for (int k = 0; k < 8; ++k)
                    p_aOut.push_back(0xFF); // explicit alpha, all opaque
            if (p_Desc.m_eKind == e_Dds_DXT5)
            {
                // Both alpha end points are 255 and the six index bytes are 0, so each texel picks
                // the first end point and is opaque.
                p_aOut.push_back(0xFF);
                p_aOut.push_back(0xFF);
                for (int k = 0; k < 6; ++k)
                    p_aOut.push_back(0);
            }
            // Both end points the colour, every index 0.
            p_aOut.push_back(uint8_t(c));
            p_aOut.push_back(uint8_t(c >> 8));
            p_aOut.push_back(uint8_t(c));
            p_aOut.push_back(uint8_t(c >> 8));
            // Equal end points put DXT1 in its three-colour mode, where index 3 is transparent;
            // index 0 still gives the opaque colour.
            for (int k = 0; k < 4; ++k)
                p_aOut.push_back(0);
        }
        return;
    }
    const uint32_t nTexels = w * h * d;
    for (uint32_t i = 0; i < nTexels; ++i)
        switch (p_Desc.m_eKind)
        {
        case e_Dds_R8G8B8:
            // The colour is 0xAARRGGBB, so low byte first gives blue, green, red.
            p_aOut.push_back(uint8_t(p_nColor));
            p_aOut.push_back(uint8_t(p_nColor >> 8));
            p_aOut.push_back(uint8_t(p_nColor >> 16));
            break;
        // Luminance is taken from the blue byte, so use a grey to avoid surprises.
        case e_Dds_L8: p_aOut.push_back(uint8_t(p_nColor)); break;
        case e_Dds_R32F:
        {
            // Only red is kept, scaled to 0..1: 0xFF800000 has red 128 and gives about 0.502.
            const float f = float(uint8_t(p_nColor >> 16)) / 255.0f;
            uint32_t n;
            std::memcpy(&n, &f, 4);
            Put32(p_aOut, n);
            break;
        }
        case e_Dds_A16B16G16R16F:
            for (int k = 0; k < 4; ++k)
            {
                p_aOut.push_back(0x00); // half 1.0 = 0x3C00
                p_aOut.push_back(0x3C);
            }
            break;
        default: Put32(p_aOut, p_nColor); break;
        }
}
} // namespace

uint16_t ToRgb565(uint32_t p_nColor)
{
    const uint32_t r = (p_nColor >> 16) & 0xFF, g = (p_nColor >> 8) & 0xFF, b = p_nColor & 0xFF;
    // The low bits are cut off, not rounded, and alpha is dropped: 0xFFFF8000 gives 31, 32, 0,
    // packed as 0xFC00.
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint32_t FromRgb565(uint16_t p_nColor)
{
    const uint32_t r5 = (p_nColor >> 11) & 31, g6 = (p_nColor >> 5) & 63, b5 = p_nColor & 31;
    // The top bits are repeated in the low ones so that full scale stays full: 31 becomes 255. The
    // round trip is not exact for other values: green 0x80 is stored as 32 and comes back as 130,
    // so compare images with this result and not with the original colour.
    const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

uint32_t DdsLevelBytes(const SDdsDesc& p_Desc, uint32_t p_nLevel)
{
    const uint32_t w = Half(p_Desc.m_nWidth, p_nLevel), h = Half(p_Desc.m_nHeight, p_nLevel),
                   d = Half(p_Desc.m_nDepth, p_nLevel);
    if (IsBlock(p_Desc.m_eKind))
        return ((w + 3) / 4) * ((h + 3) / 4) * d * (p_Desc.m_eKind == e_Dds_DXT1 ? 8u : 16u);
    // A 16x16 A8R8G8B8 image has 8 * 8 * 4 = 256 bytes at level 1.
    return w * h * d * TexelBytes(p_Desc.m_eKind);
}

std::vector<uint8_t> MakeDds(const SDdsDesc& p_Desc, const std::vector<uint8_t>& p_aPayload)
{
    std::vector<uint8_t> aOut;
    Put32(aOut, 0x20534444u); // "DDS "
    // Caps, height, width and pixel format are marked present; mip count and depth add their own
    // bits below.
    uint32_t nFlags = 0x1 | 0x2 | 0x4 | 0x1000;
    if (p_Desc.m_nMipCount > 1)
        nFlags |= 0x20000;
    if (p_Desc.m_nDepth > 1)
        nFlags |= 0x800000;
    // The size fields are claims only: changing them leaves the header at 32 values of 4 bytes,
    // 128 in all.
    Put32(aOut, p_Desc.m_nHeaderSize);
    Put32(aOut, nFlags);
    // The format stores height before width.
    Put32(aOut, p_Desc.m_nHeight);
    Put32(aOut, p_Desc.m_nWidth);
    Put32(aOut, DdsLevelBytes(p_Desc, 0));
    Put32(aOut, p_Desc.m_nDepth > 1 ? p_Desc.m_nDepth : 0);
    Put32(aOut, p_Desc.m_nMipCount);
    for (int i = 0; i < 11; ++i)
        Put32(aOut, 0);
    // Pixel format.
    uint32_t nPixelFlags = 0, nFourCC = 0, nBits = 0, r = 0, g = 0, b = 0, a = 0;
    // The flag selects how a reader finds the format: 0x40 by colour masks (0x41 with alpha),
    // 0x20000 as luminance, 0x4 by FourCC. The DXT codes are their letters read low byte first.
    switch (p_Desc.m_eKind)
    {
    case e_Dds_A8R8G8B8: nPixelFlags = 0x41; nBits = 32; r = 0xFF0000; g = 0xFF00; b = 0xFF; a = 0xFF000000u; break;
    case e_Dds_X8R8G8B8: nPixelFlags = 0x40; nBits = 32; r = 0xFF0000; g = 0xFF00; b = 0xFF; break;
    case e_Dds_R8G8B8: nPixelFlags = 0x40; nBits = 24; r = 0xFF0000; g = 0xFF00; b = 0xFF; break;
    case e_Dds_L8: nPixelFlags = 0x20000; nBits = 8; r = 0xFF; break;
    case e_Dds_DXT1: nPixelFlags = 0x4; nFourCC = 0x31545844u; break;
    case e_Dds_DXT3: nPixelFlags = 0x4; nFourCC = 0x33545844u; break;
    case e_Dds_DXT5: nPixelFlags = 0x4; nFourCC = 0x35545844u; break;
    case e_Dds_R32F: nPixelFlags = 0x4; nFourCC = 114; break;
    case e_Dds_A16B16G16R16F: nPixelFlags = 0x4; nFourCC = 113; break;
    }
    Put32(aOut, p_Desc.m_nPixelFormatSize);
    Put32(aOut, nPixelFlags);
    Put32(aOut, nFourCC);
    Put32(aOut, nBits);
    Put32(aOut, r);
    Put32(aOut, g);
    Put32(aOut, b);
    Put32(aOut, a);
    uint32_t nCaps = 0x1000, nCaps2 = 0;
    if (p_Desc.m_nMipCount > 1)
        nCaps |= 0x400008;
    // Cube and volume are tested separately, so a description with both set gets both marks.
    // 0xFC00 declares all six faces.
    if (p_Desc.m_bCube)
    {
        nCaps |= 0x8;
        nCaps2 |= 0x200 | 0xFC00;
    }
    if (p_Desc.m_nDepth > 1)
    {
        nCaps |= 0x8;
        nCaps2 |= 0x200000;
    }
    Put32(aOut, nCaps);
    Put32(aOut, nCaps2);
    Put32(aOut, 0);
    Put32(aOut, 0);
    Put32(aOut, 0);
    aOut.insert(aOut.end(), p_aPayload.begin(), p_aPayload.end());
    return aOut;
}

std::vector<uint8_t> SolidPayload(const SDdsDesc& p_Desc, uint32_t p_nColor)
{
    return FacePayload(p_Desc, std::vector<uint32_t>(p_Desc.m_bCube ? 6 : 1, p_nColor));
}

std::vector<uint8_t> FacePayload(const SDdsDesc& p_Desc, const std::vector<uint32_t>& p_aFaceColors)
{
    std::vector<uint8_t> aOut;
    const uint32_t nFaces = p_Desc.m_bCube ? 6 : 1;
    // A mip count of 0 still gets its top level, though the header keeps the 0.
    const uint32_t nLevels = p_Desc.m_nMipCount ? p_Desc.m_nMipCount : 1;
    // Faces are outermost, so one face's whole mip chain comes before the next face. A face
    // without a colour of its own takes the first one, so the list must not be empty.
    for (uint32_t f = 0; f < nFaces; ++f)
        for (uint32_t l = 0; l < nLevels; ++l)
            AppendTexels(aOut, p_Desc, l, p_aFaceColors[f < p_aFaceColors.size() ? f : 0]);
    return aOut;
}

bool WriteFile(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes)
{
    // A failure to create the folders is not thrown; it shows up when the file cannot be opened.
    std::error_code Error;
    std::filesystem::create_directories(std::filesystem::path(p_sPath).parent_path(), Error);
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bDone = std::fwrite(p_aBytes.data(), 1, p_aBytes.size(), pFile) == p_aBytes.size();
    // fclose comes first in the test so that the file is closed even after a short write, and
    // errors met while flushing count as failure.
    return std::fclose(pFile) == 0 && bDone;
}

}  // namespace DdsTest
