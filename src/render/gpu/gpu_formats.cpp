/*
 * Works out the byte sizes the rest of the layer needs: pitch, row count and slice size of a
 * texture level, the length of a mip chain and the stride of a flexible vertex format. The
 * pixel-format answers come from one switch, which GetFormatInfo fronts with a table filled on its
 * first call. The size functions then choose between texels and 4x4 blocks by the compressed flag.
 * Nothing here touches the device or a resource, and the table does not change once filled.
 */
#include "render/gpu/gpu_formats.h"

#include "render/gpu/gpu_types.h"

#include <array>

namespace Gpu
{

namespace
{
// A format missing from the switch keeps 0 bytes per texel besides being marked unsupported, so
// pitches and sizes computed from it come out as 0 instead of failing.
SFormatInfo LookUpFormat(uint32_t p_nFormat)
{
    SFormatInfo Info;
    Info.m_bSupported = true;
    switch (p_nFormat)
    {
    case e_Format_A8R8G8B8:
    case e_Format_X8R8G8B8:
    case e_Format_A8B8G8R8:
    case e_Format_A2B10G10R10:
    case e_Format_G16R16:
    case e_Format_G16R16F:
    case e_Format_R32F:
        Info.m_nBytesPerTexel = 4;
        break;
    case e_Format_R8G8B8:
        Info.m_nBytesPerTexel = 3;
        break;
    case e_Format_R5G6B5:
    case e_Format_X1R5G5B5:
    case e_Format_A1R5G5B5:
    case e_Format_A4R4G4B4:
    case e_Format_A8L8:
    case e_Format_R16F:
        Info.m_nBytesPerTexel = 2;
        break;
    case e_Format_A8:
    case e_Format_L8:
    case e_Format_P8:
        Info.m_nBytesPerTexel = 1;
        break;
    case e_Format_A16B16G16R16:
    case e_Format_A16B16G16R16F:
    case e_Format_G32R32F:
        Info.m_nBytesPerTexel = 8;
        break;
    case e_Format_A32B32G32R32F:
        Info.m_nBytesPerTexel = 16;
        break;
    case e_Format_DXT1:
        Info.m_nBytesPerTexel = 8;
        Info.m_bCompressed = true;
        break;
    case e_Format_DXT3:
    case e_Format_DXT5:
        Info.m_nBytesPerTexel = 16;
        Info.m_bCompressed = true;
        break;
    case e_Format_D24S8:
    case e_Format_D24X4S4:
    case e_Format_D15S1:
        Info.m_nBytesPerTexel = 4;
        Info.m_bDepth = true;
        Info.m_bStencil = true;
        break;
    case e_Format_D24X8:
    case e_Format_D32:
    case e_Format_D16:
    case e_Format_D16_Lockable:
        Info.m_nBytesPerTexel = 4;
        Info.m_bDepth = true;
        break;
    default:
        Info.m_bSupported = false;
        break;
    }
    return Info;
}
} // namespace

SFormatInfo GetFormatInfo(uint32_t p_nFormat)
{
    // The plain formats number under 128: their answers come from a table
    // (the sizes of each texture level ask for them several times).
    static const std::array<SFormatInfo, 128> s_aSmall = []
    {
        // The initialiser of a function-local static runs once, even when several threads make the
        // first call together, so later reads need no lock.
        std::array<SFormatInfo, 128> aTable{};
        for (uint32_t i = 0; i < aTable.size(); ++i)
            aTable[i] = LookUpFormat(i);
        return aTable;
    }();
    return p_nFormat < s_aSmall.size() ? s_aSmall[p_nFormat] : LookUpFormat(p_nFormat);
}

uint32_t GetRowPitch(uint32_t p_nFormat, uint32_t p_nWidth)
{
    const SFormatInfo Info = GetFormatInfo(p_nFormat);
    // Compressed widths round up to whole blocks: 10 texels of DXT1 take (10 + 3) / 4 = 3 blocks
    // of 8 bytes, a pitch of 24.
    if (Info.m_bCompressed)
        return ((p_nWidth + 3) / 4) * Info.m_nBytesPerTexel;
    return p_nWidth * Info.m_nBytesPerTexel;
}

uint32_t GetRowCount(uint32_t p_nFormat, uint32_t p_nHeight)
{
    // For a compressed format a row is a row of blocks, so a copy loop must step by this count and
    // not by the height: 10 texels high gives 3 rows.
    return GetFormatInfo(p_nFormat).m_bCompressed ? (p_nHeight + 3) / 4 : p_nHeight;
}

uint32_t GetSliceSize(uint32_t p_nFormat, uint32_t p_nWidth, uint32_t p_nHeight)
{
    // Row pitch times row count, with the format looked up once.
    const SFormatInfo Info = GetFormatInfo(p_nFormat);
    if (Info.m_bCompressed)
        return ((p_nWidth + 3) / 4) * Info.m_nBytesPerTexel * ((p_nHeight + 3) / 4);
    return p_nWidth * Info.m_nBytesPerTexel * p_nHeight;
}

uint32_t GetFullChainLevelCount(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nDepth)
{
    uint32_t nLargest = p_nWidth;
    if (p_nHeight > nLargest)
        nLargest = p_nHeight;
    if (p_nDepth > nLargest)
        nLargest = p_nDepth;
    // Halving rounds down until 1 is left: a largest side of 5 goes 5, 2, 1 and gives 3 levels,
    // 256 gives 9. A size of 0 still gives one level.
    uint32_t nLevels = 1;
    while (nLargest > 1)
    {
        nLargest >>= 1;
        ++nLevels;
    }
    return nLevels;
}

uint32_t GetFVFStride(uint32_t p_nFVF)
{
    uint32_t nStride = 0;
    if (p_nFVF & e_FVF_XYZRHW)
        nStride += 16;
    else if (p_nFVF & e_FVF_XYZ)
        nStride += 12;
    if (p_nFVF & e_FVF_Normal)
        nStride += 12;
    if (p_nFVF & e_FVF_Diffuse)
        nStride += 4;
    if (p_nFVF & e_FVF_Specular)
        nStride += 4;
    // Each texture coordinate set counts as two floats: a position without RHW, a normal and two
    // sets give 12 + 12 + 16 = 40 bytes.
    nStride += ((p_nFVF & e_FVF_TexCountMask) >> 8) * 8;
    return nStride;
}

}  // namespace Gpu
