#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SarvelEngine
{

enum EImageKind : uint32_t
{
    e_ImageKind_2D = 0,
    e_ImageKind_Cube = 1,
    e_ImageKind_Volume = 2
};

constexpr uint32_t kImageMaxSize = 16384;
constexpr uint32_t kImageMaxDepth = 2048;
// PNG, TGA and BMP decode to 32-bit texels from a few bytes of header: each
// side and the decoded size are bounded before any pixel memory is taken
// (DDS data is stored whole in the file, so its file size bounds it).
constexpr uint32_t kImageMaxDecodedSide = 4096;
constexpr uint64_t kImageMaxDecodedBytes = uint64_t(kImageMaxDecodedSide) * kImageMaxDecodedSide * 4;

// A decoded image in device layout: per face, per level, rows top first,
// slices one after the other, tightly packed.
struct SImageData
{
    uint32_t m_nKind = e_ImageKind_2D;
    uint32_t m_nFormat = 0; // device format
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nDepth = 1;
    uint32_t m_nLevels = 0;
    uint32_t m_nFaces = 1;
    std::vector<std::vector<uint8_t>> m_aLevels; // [face * levels + level]

    std::vector<uint8_t>& Level(uint32_t p_nFace, uint32_t p_nLevel) { return m_aLevels[p_nFace * m_nLevels + p_nLevel]; }
    const std::vector<uint8_t>& Level(uint32_t p_nFace, uint32_t p_nLevel) const
    {
        return m_aLevels[p_nFace * m_nLevels + p_nLevel];
    }
};

// DDS: DXT1/3/5, float formats, uncompressed RGB, luminance and alpha (turned
// into A8R8G8B8), cube maps (all six faces), volumes and stored mips. False,
// with a reason, for a truncated file, sizes that disagree or an unknown format.
bool DecodeDDS(const uint8_t* p_pData, size_t p_nSize, SImageData& p_Image, std::string* p_pError = nullptr);
// One level's bytes inside the data an image was decoded from.
struct SImageLevelView
{
    const uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
};
// DecodeImage that leaves a DDS's levels in the data when its texels are
// stored as the device keeps them: p_aViews then holds each level's bytes
// ([face * levels + level], pointing into p_pData) and p_Image's level vectors
// stay empty. Any other image is decoded into p_Image as DecodeImage does
// (p_aViews empty). The same checks and the same answer as DecodeImage.
bool DecodeImageViews(const uint8_t* p_pData, size_t p_nSize, SImageData& p_Image,
                      std::vector<SImageLevelView>& p_aViews, std::string* p_pError = nullptr);
// Any image: DDS by its magic, else PNG, TGA or BMP through stb_image (A8R8G8B8).
// Sizes are checked from the header first; a PNG's chunks are walked before
// decoding: a chunk running past the end of the data is refused and empty
// image-data chunks are dropped.
bool DecodeImage(const uint8_t* p_pData, size_t p_nSize, SImageData& p_Image, std::string* p_pError = nullptr);
// Adds the missing levels of a full chain (2D and cube, 2x2 box filter) for
// the 32-bit colour formats and the 16- and 32-bit float formats. DXT files
// keep their stored levels (re-encoding each filtered level would lose
// quality): false, levels unchanged.
bool GenerateMipChain(SImageData& p_Image);
// Keeps face 0 only (a cube read as a 2D image).
void KeepFirstFace(SImageData& p_Image);

} // namespace SarvelEngine
