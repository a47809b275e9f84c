/*
 * Turns the bytes of a DDS, PNG, TGA or BMP file into an SImageData whose levels are laid out as
 * the device formats expect. DecodeImage looks at the first four bytes: DDS data goes to the
 * parser here, the rest to stb_image after its header has passed the size limits. DecodeImageViews
 * does the same but can leave DDS levels in the caller's buffer instead of copying them.
 * GenerateMipChain and KeepFirstFace then reshape an image whose levels are held in m_aLevels.
 * Decoders report failure by returning false with a reason, and the image may then be partly
 * filled, so callers must go by the result.
 */
#include "render/engine/texture_image.h"

#include <cstring>

#include "render/gpu/gpu_formats.h"
#include "render/gpu/gpu_types.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
// stb's own last guard; DecodeImage checks the header against the tighter
// decoded-size bounds first.
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace SarvelEngine
{

// DDS sizes are checked against kImageMaxSize and the other formats by stb's macro as well, so
// changing one limit without the other stops the build.
static_assert(STBI_MAX_DIMENSIONS == kImageMaxSize && kImageMaxDecodedSide <= kImageMaxSize,
              "stb_image refuses what the images refuse");

namespace
{
constexpr uint32_t kDDSMagic = 0x20534444u; // "DDS "
constexpr uint32_t kDDSHeaderSize = 124;
constexpr uint32_t kDDSPixelFormatSize = 32;
constexpr uint32_t kDDPF_AlphaPixels = 0x1;
constexpr uint32_t kDDPF_Alpha = 0x2;
constexpr uint32_t kDDPF_FourCC = 0x4;
constexpr uint32_t kDDPF_RGB = 0x40;
constexpr uint32_t kDDPF_Luminance = 0x20000;
constexpr uint32_t kDDSD_Pitch = 0x8;
constexpr uint32_t kDDSD_MipMapCount = 0x20000;
constexpr uint32_t kDDSD_Depth = 0x800000;
constexpr uint32_t kCaps2_CubeMap = 0x200;
// Six bits, 10 to 15, one for each cube face; all must be set for a cube map to be accepted.
constexpr uint32_t kCaps2_AllFaces = 0xFC00;
constexpr uint32_t kCaps2_Volume = 0x200000;
// Eight 1-bit pixels in a byte, times deflate's best ratio of about 1032 to 1. A 100-byte file can
// therefore claim at most 825,600 pixels.
constexpr uint64_t kMaxPixelsPerByte = 8 * 1032;

// Assembled byte by byte, so the result is little-endian on any host and p needs no alignment.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Returns false so that a caller can report and leave in one statement. The error string is
// optional, and nothing clears it on success, so its text means something only after a failure.
bool Fail(std::string* p_pError, const char* p_szReason)
{
    if (p_pError != nullptr)
        *p_pError = p_szReason;
    return false;
}

uint32_t LevelSize(uint32_t p_nSize, uint32_t p_nLevel)
{
    return Gpu::LevelSize(p_nSize, p_nLevel);
}

// Channel of a packed texel scaled to 8 bits.
uint32_t Channel(uint32_t p_nTexel, uint32_t p_nMask)
{
    if (p_nMask == 0)
        return 0;
    uint32_t nShift = 0;
    while (((p_nMask >> nShift) & 1u) == 0)
        ++nShift;
    // The count of mask bits gives the channel's largest value, and adding half of it before
    // dividing rounds to nearest. With mask 0xF800 and texel 0x8000 the shift is 11, the value 16
    // and the maximum 31, so (16 * 255 + 15) / 31 gives 132. The product is 64-bit because a
    // 32-bit channel would overflow, and a full 32-bit mask is handled apart because shifting by
    // 32 is undefined.
    const uint32_t nBits = uint32_t(__builtin_popcount(p_nMask));
    const uint32_t nValue = (p_nTexel & p_nMask) >> nShift;
    const uint32_t nMax = nBits >= 32 ? 0xFFFFFFFFu : ((1u << nBits) - 1u);
    return nMax == 0 ? 0 : uint32_t((uint64_t(nValue) * 255u + nMax / 2) / nMax);
}

uint32_t ReadU32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Walks a PNG's chunks up to IEND. A chunk (length, type, data, CRC) that
// runs past the bytes left is refused; empty image-data chunks are dropped
// (p_aCopy then holds the file without them, else it stays empty).
bool WalkPngChunks(const uint8_t* p_pData, size_t p_nSize, std::vector<uint8_t>& p_aCopy, std::string* p_pError)
{
    // The caller must have matched the signature already, as the walk starts right behind it.
    // Nothing is copied until an empty IDAT is met, so an ordinary file costs no allocation.
    p_aCopy.clear();
    size_t nOffset = sizeof(kPngSignature);
    size_t nKeptUpTo = 0;  // bytes before this offset are copied when dropping
    bool bDropped = false;
    while (nOffset < p_nSize)
    {
        // 12 is the size of a chunk without its data: length, type and CRC of 4 bytes each. This
        // test comes first so that the subtraction in the next one can't wrap, and comparing
        // against the bytes left avoids adding an untrusted length to the offset.
        if (p_nSize - nOffset < 12)
            return Fail(p_pError, "truncated PNG chunk");
        const uint32_t nLength = ReadU32BE(p_pData + nOffset);
        if (nLength > p_nSize - nOffset - 12)
            return Fail(p_pError, "PNG chunk runs past the end of the data");
        const uint8_t* pType = p_pData + nOffset + 4;
        const size_t nChunkEnd = nOffset + 12 + nLength;
        if (nLength == 0 && std::memcmp(pType, "IDAT", 4) == 0)
        {
            // Copies what has been kept since the last drop. With IHDR ending at 33 and an empty
            // IDAT there, bytes 0 to 32 are copied and nKeptUpTo becomes 45, the start of the next
            // chunk.
            p_aCopy.insert(p_aCopy.end(), p_pData + nKeptUpTo, p_pData + nOffset);
            nKeptUpTo = nChunkEnd;
            bDropped = true;
        }
        nOffset = nChunkEnd;
        if (std::memcmp(pType, "IEND", 4) == 0)
            break;
    }
    // The tail behind the last dropped chunk, IEND included. Data that ends on a chunk boundary
    // without an IEND still passes and is left to the decoder.
    if (bDropped)
        p_aCopy.insert(p_aCopy.end(), p_pData + nKeptUpTo, p_pData + p_nSize);
    return true;
}

// Bytes a pixel takes while decoding: 4 for the 8-bit result, more for a
// 16-bit PNG, which the decoder unpacks at 2 bytes a channel first.
uint64_t DecodedBytesPerPixel(const uint8_t* p_pData, size_t p_nSize)
{
    // In a PNG, IHDR comes first, so its fields have fixed places: bit depth at 24 and colour type
    // at 25. 29 bytes cover the signature, the chunk's length and type, and its 13 data bytes.
    if (p_nSize < 29 || std::memcmp(p_pData, kPngSignature, sizeof(kPngSignature)) != 0 ||
        std::memcmp(p_pData + 12, "IHDR", 4) != 0 || p_pData[24] != 16)
        return 4;
    const uint8_t nColourType = p_pData[25];
    // Type 2 is RGB, 4 grey with alpha, 6 RGBA; the others count as one channel. At 16 bits RGBA
    // needs 8 bytes and RGB 6, while grey stays at the 4 bytes of the final result.
    const uint64_t nChannels = nColourType == 2 ? 3 : nColourType == 4 ? 2 : nColourType == 6 ? 4 : 1;
    return nChannels * 2 > 4 ? nChannels * 2 : 4;
}

// Half floats (IEEE binary16) to and from float, for filtering levels.
float HalfToFloat(uint16_t p_nHalf)
{
    const uint32_t nSign = uint32_t(p_nHalf & 0x8000u) << 16;
    const uint32_t nExponent = (p_nHalf >> 10) & 0x1Fu;
    const uint32_t nMantissa = p_nHalf & 0x3FFu;
    uint32_t nBits;
    if (nExponent == 0x1F)
        nBits = nSign | 0x7F800000u | (nMantissa << 13);  // infinity, NaN
    else if (nExponent != 0)
        nBits = nSign | ((nExponent + 112u) << 23) | (nMantissa << 13);
    else if (nMantissa == 0)
        nBits = nSign;
    else
    {
        // Subnormal: normalise.
        uint32_t e = 113, m = nMantissa;
        // Shifts until the leading one reaches the implicit-bit position, lowering the exponent
        // each time. The smallest half, 0x0001, takes ten shifts, so e ends at 103 and the value
        // is 2^-24.
        while ((m & 0x400u) == 0)
        {
            m <<= 1;
            --e;
        }
        nBits = nSign | (e << 23) | ((m & 0x3FFu) << 13);
    }
    float fValue;
    std::memcpy(&fValue, &nBits, 4);
    return fValue;
}

// Rebiases the exponent and then picks a case: NaN and infinity keep their kind, too large becomes
// infinity, too small becomes a signed zero, and the range between zero and the smallest normal
// half becomes a subnormal. NaN payloads are reduced to one set bit so that they can't turn into
// infinity.
uint16_t FloatToHalf(float p_fValue)
{
    uint32_t nBits;
    std::memcpy(&nBits, &p_fValue, 4);
    const uint16_t nSign = uint16_t((nBits >> 16) & 0x8000u);
    const int32_t nExponent = int32_t((nBits >> 23) & 0xFFu) - 127 + 15;
    uint32_t nMantissa = nBits & 0x7FFFFFu;
    if (((nBits >> 23) & 0xFFu) == 0xFFu)
        return uint16_t(nSign | 0x7C00u | (nMantissa ? 0x200u : 0u));
    if (nExponent >= 0x1F)
        return uint16_t(nSign | 0x7C00u);
    if (nExponent <= 0)
    {
        if (nExponent < -10)
            return nSign;
        // A subnormal has no implicit one, so it is made explicit before shifting. The shift runs
        // from 14 to 24; at 24 only the rounding bit is left, so 2^-25 rounds up to 0x0001.
        nMantissa |= 0x800000u;
        const uint32_t nShift = uint32_t(14 - nExponent);
        uint32_t nHalf = nMantissa >> nShift;
        if ((nMantissa >> (nShift - 1)) & 1u)  // round half up
            ++nHalf;
        return uint16_t(nSign | nHalf);
    }
    uint32_t nHalf = (uint32_t(nExponent) << 10) | (nMantissa >> 13);
    // The carry gives the right result by itself: 65520 yields 0x7BFF, and the increment makes
    // 0x7C00, infinity.
    if (nMantissa & 0x1000u)  // round half up (may carry into the exponent)
        ++nHalf;
    return uint16_t(nSign | nHalf);
}

// Texel layout of the formats whose levels are box-filtered here.
struct SFilterFormat
{
    uint32_t m_nChannels = 0;
    uint32_t m_nChannelBytes = 0;  // 1 unsigned byte, 2 half, 4 float
};

// Zero channels marks a format that is not filtered here, block-compressed ones included;
// GenerateMipChain tests for that.
SFilterFormat FilterFormat(uint32_t p_nFormat)
{
    switch (p_nFormat)
    {
    case Gpu::e_Format_A8R8G8B8:
    case Gpu::e_Format_X8R8G8B8: return {4, 1};
    case Gpu::e_Format_R16F: return {1, 2};
    case Gpu::e_Format_G16R16F: return {2, 2};
    case Gpu::e_Format_A16B16G16R16F: return {4, 2};
    case Gpu::e_Format_R32F: return {1, 4};
    case Gpu::e_Format_G32R32F: return {2, 4};
    case Gpu::e_Format_A32B32G32R32F: return {4, 4};
    default: return {};
    }
}

// Bytes come back as 0 to 255, not scaled to 0 to 1, and WriteChannel expects the same range. The
// wider types go through memcpy because the level is a plain byte array.
float ReadChannel(const uint8_t* p, uint32_t p_nBytes)
{
    if (p_nBytes == 1)
        return float(*p);
    if (p_nBytes == 2)
    {
        uint16_t n;
        std::memcpy(&n, p, 2);
        return HalfToFloat(n);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void WriteChannel(uint8_t* p, uint32_t p_nBytes, float p_fValue)
{
    if (p_nBytes == 1)
        *p = uint8_t(p_fValue);
    else if (p_nBytes == 2)
    {
        const uint16_t n = FloatToHalf(p_fValue);
        std::memcpy(p, &n, 2);
    }
    else
        std::memcpy(p, &p_fValue, 4);
}

// Layout of an uncompressed DDS texel: its bit count and one mask per channel. A zero alpha mask
// means the file has no alpha, and the texel then decodes as opaque unless it is alpha-only.
struct SMaskFormat
{
    uint32_t m_nBits = 0;
    uint32_t m_nR = 0, m_nG = 0, m_nB = 0, m_nA = 0;
    bool m_bLuminance = false;
    bool m_bAlphaOnly = false;
};
} // namespace

namespace
{
// With p_pViews, levels stored as the device keeps them are left in the data.
bool DecodeDDSInto(const uint8_t* p_pData, size_t p_nSize, SImageData& p_Image, std::vector<SImageLevelView>* p_pViews,
                   std::string* p_pError)
{
    p_Image = SImageData();
    if (p_pViews != nullptr)
        p_pViews->clear();
    // 128 bytes: the magic and the header. Every fixed-offset read below lies inside them, so this
    // one test covers them all.
    if (p_pData == nullptr || p_nSize < 4 + kDDSHeaderSize)
        return Fail(p_pError, "truncated header");
    if (ReadU32(p_pData) != kDDSMagic)
        return Fail(p_pError, "not a DDS file");
    const uint8_t* h = p_pData + 4;
    if (ReadU32(h) != kDDSHeaderSize || ReadU32(h + 72) != kDDSPixelFormatSize)
        return Fail(p_pError, "header sizes disagree");
    const uint32_t nFlags = ReadU32(h + 4);
    const uint32_t nHeight = ReadU32(h + 8);
    const uint32_t nWidth = ReadU32(h + 12);
    const uint32_t nDepthField = ReadU32(h + 20);
    const uint32_t nMipField = ReadU32(h + 24);
    const uint32_t nPixelFlags = ReadU32(h + 76);
    const uint32_t nFourCC = ReadU32(h + 80);
    SMaskFormat Mask;
    Mask.m_nBits = ReadU32(h + 84);
    Mask.m_nR = ReadU32(h + 88);
    Mask.m_nG = ReadU32(h + 92);
    Mask.m_nB = ReadU32(h + 96);
    Mask.m_nA = ReadU32(h + 100);
    const uint32_t nCaps2 = ReadU32(h + 108);

    if (nWidth == 0 || nHeight == 0 || nWidth > kImageMaxSize || nHeight > kImageMaxSize)
        return Fail(p_pError, "bad size");
    const bool bCube = (nCaps2 & kCaps2_CubeMap) != 0;
    // A volume needs the caps bit, the depth flag and more than one slice; otherwise the depth
    // field is ignored and the data is read as a single slice.
    const bool bVolume = (nCaps2 & kCaps2_Volume) != 0 && (nFlags & kDDSD_Depth) != 0 && nDepthField > 1;
    if (bCube && (nCaps2 & kCaps2_AllFaces) != kCaps2_AllFaces)
        return Fail(p_pError, "cube map without all six faces");
    if (bCube && nWidth != nHeight)
        return Fail(p_pError, "cube faces are not square");
    if (bCube && bVolume)
        return Fail(p_pError, "both a cube map and a volume");
    const uint32_t nDepth = bVolume ? nDepthField : 1;
    if (nDepth > kImageMaxDepth)
        return Fail(p_pError, "bad depth");
    const uint32_t nFull = Gpu::GetFullChainLevelCount(nWidth, nHeight, nDepth);
    // A missing flag or a count of zero means just the base level.
    uint32_t nLevels = (nFlags & kDDSD_MipMapCount) != 0 && nMipField > 0 ? nMipField : 1;
    if (nLevels > nFull)
        return Fail(p_pError, "more mip levels than the size allows");

    // Source format, and the device format it is stored as.
    uint32_t nSource = 0;
    bool bConvert = false;
    if (nPixelFlags & kDDPF_FourCC)
    {
        switch (nFourCC)
        {
        case Gpu::e_Format_DXT1:
        case Gpu::e_Format_DXT3:
        case Gpu::e_Format_DXT5:
        case Gpu::e_Format_R16F:
        case Gpu::e_Format_G16R16F:
        case Gpu::e_Format_A16B16G16R16F:
        case Gpu::e_Format_R32F:
        case Gpu::e_Format_G32R32F:
        case Gpu::e_Format_A32B32G32R32F: nSource = nFourCC; break;
        default: return Fail(p_pError, "unsupported format");
        }
    }
    else if (nPixelFlags & (kDDPF_RGB | kDDPF_Luminance | kDDPF_Alpha))
    {
        if (Mask.m_nBits != 8 && Mask.m_nBits != 16 && Mask.m_nBits != 24 && Mask.m_nBits != 32)
            return Fail(p_pError, "unsupported bit count");
        Mask.m_bLuminance = (nPixelFlags & kDDPF_Luminance) != 0;
        Mask.m_bAlphaOnly = (nPixelFlags & (kDDPF_RGB | kDDPF_Luminance)) == 0;
        // Without an alpha flag the mask may hold leftovers, so it is cleared. This also makes a
        // 32-bit file without alpha fail the match below and go through conversion, which writes
        // 255 into its alpha byte.
        if (!(nPixelFlags & (kDDPF_AlphaPixels | kDDPF_Alpha)))
            Mask.m_nA = 0;
        nSource = Gpu::e_Format_A8R8G8B8;
        bConvert = !(Mask.m_nBits == 32 && Mask.m_nR == 0x00FF0000u && Mask.m_nG == 0x0000FF00u &&
                     Mask.m_nB == 0x000000FFu && Mask.m_nA == 0xFF000000u && !Mask.m_bLuminance);
    }
    else
        return Fail(p_pError, "unsupported format");

    // Rows are read tightly packed: a file that says its rows are padded
    // would decode sheared, so it is refused.
    const uint32_t nPitchField = ReadU32(h + 16);
    if ((nFlags & kDDSD_Pitch) != 0 && nPitchField != 0 && !Gpu::GetFormatInfo(nSource).m_bCompressed)
    {
        // A 24-bit image 5 pixels wide has tight rows of 15 bytes, so a pitch of 16 is refused.
        // Compressed formats skip the check, and a pitch of zero counts as not given.
        const uint64_t nTight = bConvert ? uint64_t(nWidth) * (Mask.m_nBits / 8) : Gpu::GetRowPitch(nSource, nWidth);
        if (nPitchField != nTight)
            return Fail(p_pError, "row pitch disagrees with the width");
    }

    p_Image.m_nKind = bCube ? e_ImageKind_Cube : (bVolume ? e_ImageKind_Volume : e_ImageKind_2D);
    p_Image.m_nFormat = nSource;
    p_Image.m_nWidth = nWidth;
    p_Image.m_nHeight = nHeight;
    p_Image.m_nDepth = nDepth;
    p_Image.m_nLevels = nLevels;
    p_Image.m_nFaces = bCube ? 6 : 1;
    // Converted texels need storage of their own, so views are possible only if the file already
    // matches the device format. Exactly one of the two arrays is sized; the other stays empty.
    const bool bViews = p_pViews != nullptr && !bConvert;
    if (bViews)
        p_pViews->resize(size_t(p_Image.m_nFaces) * nLevels);
    else
        p_Image.m_aLevels.resize(size_t(p_Image.m_nFaces) * nLevels);

    size_t nOffset = 4 + kDDSHeaderSize;
    const uint32_t nSourceBytes = Mask.m_nBits / 8;
    // DDS stores a whole mip chain for one face before the next face starts, so the loops must
    // nest this way for the running offset to be right.
    for (uint32_t nFace = 0; nFace < p_Image.m_nFaces; ++nFace)
        for (uint32_t nLevel = 0; nLevel < nLevels; ++nLevel)
        {
            const uint32_t w = LevelSize(nWidth, nLevel), hh = LevelSize(nHeight, nLevel), d = LevelSize(nDepth, nLevel);
            uint64_t nBytes;
            if (bConvert)
                nBytes = uint64_t(w) * hh * d * nSourceBytes;
            else
                nBytes = uint64_t(Gpu::GetRowPitch(nSource, w)) * Gpu::GetRowCount(nSource, hh) * d;
            // The offset never passes p_nSize, because each level is checked before it is added,
            // so the subtraction can't wrap. The byte count stays 64-bit until it is known to fit
            // the data.
            if (nBytes > p_nSize - nOffset)
                return Fail(p_pError, "truncated data");
            const uint8_t* pSource = p_pData + nOffset;
            // The view points into the caller's data and owns nothing, so that buffer has to
            // outlive the views.
            if (bViews)
            {
                (*p_pViews)[size_t(nFace) * nLevels + nLevel] = {pSource, size_t(nBytes)};
                nOffset += size_t(nBytes);
                continue;
            }
            std::vector<uint8_t>& Out = p_Image.Level(nFace, nLevel);
            if (!bConvert)
                Out.assign(pSource, pSource + nBytes);
            else
            {
                const size_t nTexels = size_t(w) * hh * d;
                Out.resize(nTexels * 4);
                for (size_t i = 0; i < nTexels; ++i)
                {
                    // The texel's bytes are joined lowest first. For a 5-6-5 texel, bytes 00 F8
                    // become 0xF800, which the red mask 0xF800 scales to 255.
                    uint32_t nTexel = 0;
                    for (uint32_t b = 0; b < nSourceBytes; ++b)
                        nTexel |= uint32_t(pSource[i * nSourceBytes + b]) << (8 * b);
                    uint32_t r, g, bl, a;
                    if (Mask.m_bAlphaOnly)
                    {
                        r = g = bl = 0;
                        a = Channel(nTexel, Mask.m_nA);
                    }
                    else if (Mask.m_bLuminance)
                    {
                        r = g = bl = Channel(nTexel, Mask.m_nR);
                        a = Mask.m_nA ? Channel(nTexel, Mask.m_nA) : 255;
                    }
                    else
                    {
                        r = Channel(nTexel, Mask.m_nR);
                        g = Channel(nTexel, Mask.m_nG);
                        bl = Channel(nTexel, Mask.m_nB);
                        a = Mask.m_nA ? Channel(nTexel, Mask.m_nA) : 255;
                    }
                    // A8R8G8B8 names the channels from the high byte down, so in little-endian
                    // memory the order is blue, green, red, alpha.
                    Out[i * 4 + 0] = uint8_t(bl);
                    Out[i * 4 + 1] = uint8_t(g);
                    Out[i * 4 + 2] = uint8_t(r);
                    Out[i * 4 + 3] = uint8_t(a);
                }
            }
            nOffset += size_t(nBytes);
        }
    return true;
}
} // namespace

bool DecodeDDS(const uint8_t* p_pData, size_t p_nSize, SImageData& p_Image, std::string* p_pError)
{
    return DecodeDDSInto(p_pData, p_nSize, p_Image, nullptr, p_pError);
}

// On success an empty p_aViews means the levels are in p_Image, as for converted DDS data and the
// other file types. Callers have to test for this before picking a source.
bool DecodeImageViews(const uint8_t* p_pData, size_t p_nSize, SImageData& p_Image,
                      std::vector<SImageLevelView>& p_aViews, std::string* p_pError)
{
    p_aViews.clear();
    if (p_pData != nullptr && p_nSize >= 4 && ReadU32(p_pData) == kDDSMagic)
        return DecodeDDSInto(p_pData, p_nSize, p_Image, &p_aViews, p_pError);
    return DecodeImage(p_pData, p_nSize, p_Image, p_pError);
}

bool DecodeImage(const uint8_t* p_pData, size_t p_nSize, SImageData& p_Image, std::string* p_pError)
{
    if (p_pData != nullptr && p_nSize >= 4 && ReadU32(p_pData) == kDDSMagic)
        return DecodeDDS(p_pData, p_nSize, p_Image, p_pError);
    p_Image = SImageData();
    // stb_image takes the length as an int, so anything above INT32_MAX is refused before the
    // casts below.
    if (p_pData == nullptr || p_nSize == 0 || p_nSize > size_t(INT32_MAX))
        return Fail(p_pError, "no data");
    std::vector<uint8_t> aPngCopy;
    if (p_nSize >= sizeof(kPngSignature) && std::memcmp(p_pData, kPngSignature, sizeof(kPngSignature)) == 0)
    {
        if (!WalkPngChunks(p_pData, p_nSize, aPngCopy, p_pError))
            return false;
        if (!aPngCopy.empty())
        {
            // From here on the data pointer may refer to aPngCopy, which must therefore live until
            // the load has finished.
            p_pData = aPngCopy.data();
            p_nSize = aPngCopy.size();
        }
    }
    int nWidth = 0, nHeight = 0, nChannels = 0;
    // Reads only the header, so the limits below are applied before memory for the pixels is
    // allocated.
    if (!stbi_info_from_memory(p_pData, int(p_nSize), &nWidth, &nHeight, &nChannels))
        return Fail(p_pError, stbi_failure_reason() ? stbi_failure_reason() : "cannot decode");
    // No PNG, TGA or BMP packs more pixels per byte than a 1-bit PNG deflated
    // at its best ratio; a header that claims more lies about its size.
    if (nWidth <= 0 || nHeight <= 0 ||
        uint64_t(nWidth) * uint64_t(nHeight) > uint64_t(p_nSize) * kMaxPixelsPerByte)
        return Fail(p_pError, "bad size");
    // Bounds each side and also the total, counted with the decoder's larger working size: a 4096
    // x 4096 RGBA PNG at 16 bits counts as 134,217,728 bytes, twice its 8-bit size.
    if (uint32_t(nWidth) > kImageMaxDecodedSide || uint32_t(nHeight) > kImageMaxDecodedSide ||
        uint64_t(nWidth) * uint64_t(nHeight) * DecodedBytesPerPixel(p_pData, p_nSize) > kImageMaxDecodedBytes)
        return Fail(p_pError, "image too large");
    // The last argument asks for four channels whatever the file holds, so the copy loop can rely
    // on 4 bytes a pixel.
    stbi_uc* pPixels = stbi_load_from_memory(p_pData, int(p_nSize), &nWidth, &nHeight, &nChannels, 4);
    if (pPixels == nullptr)
        return Fail(p_pError, stbi_failure_reason() ? stbi_failure_reason() : "cannot decode");
    // The load writes the size again, so it is checked again before it sizes the output. The
    // pixels belong to stb and must be freed on this path too.
    if (nWidth <= 0 || nHeight <= 0 || uint32_t(nWidth) > kImageMaxDecodedSide ||
        uint32_t(nHeight) > kImageMaxDecodedSide)
    {
        stbi_image_free(pPixels);
        return Fail(p_pError, "bad size");
    }
    p_Image.m_nKind = e_ImageKind_2D;
    p_Image.m_nFormat = Gpu::e_Format_A8R8G8B8;
    p_Image.m_nWidth = uint32_t(nWidth);
    p_Image.m_nHeight = uint32_t(nHeight);
    p_Image.m_nLevels = 1;
    p_Image.m_aLevels.resize(1);
    std::vector<uint8_t>& Out = p_Image.m_aLevels[0];
    const size_t nTexels = size_t(nWidth) * size_t(nHeight);
    Out.resize(nTexels * 4);
    // stb delivers red first while the device format wants blue first, so bytes 0 and 2 trade
    // places.
    for (size_t i = 0; i < nTexels; ++i)
    {
        Out[i * 4 + 0] = pPixels[i * 4 + 2];
        Out[i * 4 + 1] = pPixels[i * 4 + 1];
        Out[i * 4 + 2] = pPixels[i * 4 + 0];
        Out[i * 4 + 3] = pPixels[i * 4 + 3];
    }
    stbi_image_free(pPixels);
    return true;
}

// Returns false, leaving the image untouched, for volumes, images without levels and formats that
// can't be filtered; an already full chain returns true. The stored levels must be in m_aLevels,
// not in views, because they are moved from there.
bool GenerateMipChain(SImageData& p_Image)
{
    if (p_Image.m_nKind == e_ImageKind_Volume || p_Image.m_nLevels == 0)
        return false;
    // Block-compressed levels keep what the file stores: filtering them means
    // decoding, filtering and encoding again, which loses quality at each level.
    const SFilterFormat Texel = FilterFormat(p_Image.m_nFormat);
    if (Texel.m_nChannels == 0)
        return false;
    const uint32_t nTexelBytes = Texel.m_nChannels * Texel.m_nChannelBytes;
    const uint32_t nFull = Gpu::GetFullChainLevelCount(p_Image.m_nWidth, p_Image.m_nHeight, 1);
    if (p_Image.m_nLevels >= nFull)
        return true;
    std::vector<std::vector<uint8_t>> aLevels(size_t(p_Image.m_nFaces) * nFull);
    for (uint32_t nFace = 0; nFace < p_Image.m_nFaces; ++nFace)
    {
        for (uint32_t nLevel = 0; nLevel < nFull; ++nLevel)
        {
            std::vector<uint8_t>& Out = aLevels[size_t(nFace) * nFull + nLevel];
            // Levels from the file are kept and only the missing ones computed. As at least one
            // level exists, level 0 always lands here and the nLevel - 1 below can't wrap.
            if (nLevel < p_Image.m_nLevels)
            {
                Out = std::move(p_Image.Level(nFace, nLevel));
                continue;
            }
            const std::vector<uint8_t>& In = aLevels[size_t(nFace) * nFull + nLevel - 1];
            const uint32_t w0 = LevelSize(p_Image.m_nWidth, nLevel - 1), h0 = LevelSize(p_Image.m_nHeight, nLevel - 1);
            const uint32_t w = LevelSize(p_Image.m_nWidth, nLevel), h = LevelSize(p_Image.m_nHeight, nLevel);
            Out.resize(size_t(w) * h * nTexelBytes);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint32_t x0 = x * 2, y0 = y * 2;
                    // If the level above is only one texel wide or high, the second sample repeats
                    // the first instead of reading past the edge. A 4 x 1 level thus averages
                    // pairs, each counted twice.
                    const uint32_t x1 = x0 + 1 < w0 ? x0 + 1 : x0, y1 = y0 + 1 < h0 ? y0 + 1 : y0;
                    const size_t anSource[4] = {(size_t(y0) * w0 + x0) * nTexelBytes, (size_t(y0) * w0 + x1) * nTexelBytes,
                                                (size_t(y1) * w0 + x0) * nTexelBytes, (size_t(y1) * w0 + x1) * nTexelBytes};
                    uint8_t* pOut = &Out[(size_t(y) * w + x) * nTexelBytes];
                    for (uint32_t c = 0; c < Texel.m_nChannels; ++c)
                    {
                        const size_t nAt = size_t(c) * Texel.m_nChannelBytes;
                        if (Texel.m_nChannelBytes == 1)
                        {
                            const uint32_t nSum = In[anSource[0] + nAt] + In[anSource[1] + nAt] +
                                                  In[anSource[2] + nAt] + In[anSource[3] + nAt];
                            // Adding 2 rounds to nearest: 10, 20, 30 and 42 sum to 102 and give
                            // 26. Four times 255 gives 255, so the cast loses nothing.
                            pOut[nAt] = uint8_t((nSum + 2) / 4);
                            continue;
                        }
                        // Half and float channels are averaged as floats, since their values may
                        // be negative or above 1.
                        float fSum = 0.0f;
                        for (const size_t nSource : anSource)
                            fSum += ReadChannel(&In[nSource + nAt], Texel.m_nChannelBytes);
                        WriteChannel(pOut + nAt, Texel.m_nChannelBytes, fSum * 0.25f);
                    }
                }
        }
    }
    // The level array and the count have to change together, because the count is also the stride
    // from one face to the next.
    p_Image.m_aLevels = std::move(aLevels);
    p_Image.m_nLevels = nFull;
    return true;
}

void KeepFirstFace(SImageData& p_Image)
{
    if (p_Image.m_nFaces <= 1)
        return;
    // Levels are stored face by face, so the first m_nLevels entries are face 0 and cutting the
    // array there drops the rest. A cube with 9 levels goes from 54 entries to 9.
    p_Image.m_aLevels.resize(p_Image.m_nLevels);
    p_Image.m_nFaces = 1;
    p_Image.m_nKind = e_ImageKind_2D;
}

} // namespace SarvelEngine
