#pragma once

// DDS fixtures: a header written field by field and the payload as given
// (faces one after the other, each with its levels, volume slices inside a
// level), so tests can also make files that lie about their sizes.

#include <cstdint>
#include <string>
#include <vector>

namespace DdsTest
{

enum EDdsKind
{
    e_Dds_A8R8G8B8,  // 32-bit BGRA bytes with alpha
    e_Dds_X8R8G8B8,  // 32-bit, no alpha mask
    e_Dds_R8G8B8,    // 24-bit BGR bytes
    e_Dds_L8,        // luminance bytes
    e_Dds_DXT1,
    e_Dds_DXT3,
    e_Dds_DXT5,
    e_Dds_R32F,      // FourCC 114
    e_Dds_A16B16G16R16F  // FourCC 113
};

struct SDdsDesc
{
    EDdsKind m_eKind = e_Dds_A8R8G8B8;
    uint32_t m_nWidth = 4;
    uint32_t m_nHeight = 4;
    uint32_t m_nDepth = 1;    // above 1: a volume
    uint32_t m_nMipCount = 1; // written with the mip-count flag when above 1
    bool m_bCube = false;
    uint32_t m_nHeaderSize = 124;      // what the header claims
    uint32_t m_nPixelFormatSize = 32;  // what the pixel format claims
};

// Header (128 bytes, magic included) followed by the payload.
std::vector<uint8_t> MakeDds(const SDdsDesc& p_Desc, const std::vector<uint8_t>& p_aPayload);
// Bytes one level of one face takes.
uint32_t DdsLevelBytes(const SDdsDesc& p_Desc, uint32_t p_nLevel);
// Payload of every face and level filled with one texel value (the colour is
// 0xAARRGGBB; DXT kinds get single-colour blocks of its 5:6:5 form).
std::vector<uint8_t> SolidPayload(const SDdsDesc& p_Desc, uint32_t p_nColor);
// Same, one colour per face (cube maps).
std::vector<uint8_t> FacePayload(const SDdsDesc& p_Desc, const std::vector<uint32_t>& p_aFaceColors);
// 5:6:5 form of an ARGB colour, and back (as DXT decodes it).
uint16_t ToRgb565(uint32_t p_nColor);
uint32_t FromRgb565(uint16_t p_nColor);

bool WriteFile(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes);

}  // namespace DdsTest
