// Image files that ask for far more memory than they hold: refused from
// their headers and chunk lengths, before the decoder takes any.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render/engine/bitmap.h"
#include "render/engine/texture_image.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_formats.h"
#include "render/gpu/gpu_resources.h"
#include "support/dds_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Turns pairs of hex digits into bytes, so "0d0a" gives 13 and 10. An odd last digit is dropped by
// the loop condition, and std::stoul throws on a pair without a hex digit.
std::vector<uint8_t> FromHex(const char* p_szHex)
{
    std::vector<uint8_t> aBytes;
    for (size_t i = 0; p_szHex[i] && p_szHex[i + 1]; i += 2)
        aBytes.push_back(uint8_t(std::stoul(std::string(p_szHex + i, 2), nullptr, 16)));
    return aBytes;
}

// PNG stores its numbers with the highest byte first, so the shift runs from 24 down to 0: 13 is
// written as 0, 0, 0, 13.
void PutU32BE(std::vector<uint8_t>& p_aOut, uint32_t p_nValue)
{
    for (int i = 3; i >= 0; --i)
        p_aOut.push_back(uint8_t(p_nValue >> (8 * i)));
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers type and data, which is why the start of the type is remembered. The type must have four
// characters.
void PutChunk(std::vector<uint8_t>& p_aOut, const char* p_szType, const std::vector<uint8_t>& p_aData)
{
    PutU32BE(p_aOut, uint32_t(p_aData.size()));
    const size_t nTypeAt = p_aOut.size();
    p_aOut.insert(p_aOut.end(), p_szType, p_szType + 4);
    p_aOut.insert(p_aOut.end(), p_aData.begin(), p_aData.end());
    PutU32BE(p_aOut, uint32_t(crc32(0, p_aOut.data() + nTypeAt, uInt(p_aOut.size() - nTypeAt))));
}

// A grey PNG (bit depth 1, 8 or 16; colour type 6 for RGBA) of one flat
// value, optionally with an empty image-data chunk before the real one.
std::vector<uint8_t> MakeGreyPng(uint32_t p_nWidth, uint32_t p_nHeight, uint8_t p_nBitDepth, bool p_bEmptyFirst,
                                 uint8_t p_nColourType = 0)
{
    std::vector<uint8_t> aFile = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> aHeader;
    PutU32BE(aHeader, p_nWidth);
    PutU32BE(aHeader, p_nHeight);
    // After depth and colour type come the compression, filter and interlace methods; zero is the
    // standard method for the first two and means no interlacing for the third.
    aHeader.insert(aHeader.end(), {p_nBitDepth, p_nColourType, 0, 0, 0});
    PutChunk(aFile, "IHDR", aHeader);
    const size_t nChannels = p_nColourType == 6 ? 4 : 1;
    // A row is one filter byte plus its bits rounded up to whole bytes. A 1-bit row of 8192 pixels
    // takes 1 + 1024 = 1025 bytes, an 8-bit grey row of 7 pixels takes 8.
    const size_t nRow = 1 + (size_t(p_nWidth) * nChannels * p_nBitDepth + 7) / 8;
    // Both bytes of a 16-bit sample become 0x80, so it still comes out as 0x80 when reduced to 8
    // bits. At depth 1 the image is black.
    std::vector<uint8_t> aRaw(nRow * p_nHeight, p_nBitDepth >= 8 ? 0x80 : 0);
    for (size_t y = 0; y < p_nHeight; ++y)
        aRaw[y * nRow] = 0;  // filter: none
    // compressBound gives the largest size the packed data can have; compress2 then stores the
    // real size in nPacked, and the buffer is cut to it.
    uLongf nPacked = compressBound(uLong(aRaw.size()));
    std::vector<uint8_t> aPacked(nPacked);
    // EXPECT is used because a function that returns a value cannot contain a fatal ASSERT.
    EXPECT_EQ(compress2(aPacked.data(), &nPacked, aRaw.data(), uLong(aRaw.size()), 9), Z_OK);
    aPacked.resize(nPacked);
    if (p_bEmptyFirst)
        PutChunk(aFile, "IDAT", {});
    PutChunk(aFile, "IDAT", aPacked);
    PutChunk(aFile, "IEND", {});
    return aFile;
}

// Each case is tried twice. Decoding from memory shows the exact reason for the refusal; loading
// from a file shows what a caller gets, which is -1, a bitmap without a resource and a line in the
// log.
TEST(TextureLimits, BombsAreRefusedBeforeDecodingAndLoadAsTheDefault)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        // Compared in full, so a file refused for another reason than the intended one fails the
        // test.
        const char* m_szReason;
    } const aCases[] = {
        // A data chunk claiming a gigabyte after a one-byte one (60 bytes).
        {"claims2gib.png",
         FromHex("89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e00000001494441547876e684e6"
                 "40000000494441549c0102030000"),
         "PNG chunk runs past the end of the data"},
        {"claims318mb.png",
         FromHex("89504e470d0a1a0a0000000d494844520000001000000004080600000087b4bf011300001649444154"),
         "truncated PNG chunk"},
        // An empty data chunk without its CRC (41 bytes).
        {"emptydata.png",
         FromHex("89504e470d0a1a0a0000000d4948445200000007000000050806000000899af6d80000000049444154"),
         "truncated PNG chunk"},
        // Valid 1-bit files of 8192 and 16384 squared: a few kilobytes each.
        {"side8192.png", MakeGreyPng(8192, 8192, 1, false), "image too large"},
        {"side16384.png", MakeGreyPng(16384, 16384, 1, false), "image too large"},
        {"wide.png", MakeGreyPng(4097, 1, 8, false), "image too large"},
        // 16-bit RGBA decodes at 8 bytes a pixel: 4096 x 2049 is past the budget.
        {"rgba16.png", MakeGreyPng(4096, 2049, 16, false, 6), "image too large"},
    };
    for (const SCase& c : aCases)
    {
        SImageData Image;
        std::string sError;
        EXPECT_FALSE(DecodeImage(c.m_aBytes.data(), c.m_aBytes.size(), Image, &sError)) << c.m_szName;
        EXPECT_EQ(sError, c.m_szReason) << c.m_szName;
        // A refused image must not leave levels behind that a caller could take for a decoded
        // picture.
        EXPECT_TRUE(Image.m_aLevels.empty()) << c.m_szName;

        ASSERT_TRUE(DdsTest::WriteFile(Scope.Data(c.m_szName), c.m_aBytes));
        // The handle is made before the load and stays valid after a failure, so GetBitmap can be
        // used on it below.
        const int32_t h = CreateBitmap(c.m_szName);
        EXPECT_EQ(LoadTextureFile(h, c.m_szName), -1) << c.m_szName;
        EXPECT_EQ(GetBitmap(h)->m_pResource, nullptr) << c.m_szName;  // binds the default bitmap
        const std::string sLine = std::string("Loading texture : ") + c.m_szName + " (Failed)\n";
        EXPECT_NE(Scope.ReadDebugLog().find(sLine), std::string::npos) << sLine;
    }
}

// The accepted side of the limits: 4096 is the widest image that loads, while 4097 is refused in
// the test above. The 7 x 5 case starts with an empty image-data chunk, which must not spoil the
// data that follows.
TEST(TextureLimits, EmptyDataChunksAreDroppedAndTheLargestSideStillLoads)
{
    const struct
    {
        uint32_t nWidth, nHeight;
        uint8_t nDepth;
        bool bEmptyFirst;
        uint8_t nColourType;
    } aCases[] = {{7, 5, 8, true, 0}, {4096, 2, 8, false, 0}, {3, 3, 8, false, 0}, {3, 3, 16, false, 0},
                  {512, 512, 16, false, 0}};
    for (const auto& c : aCases)
    {
        const std::vector<uint8_t> aFile = MakeGreyPng(c.nWidth, c.nHeight, c.nDepth, c.bEmptyFirst, c.nColourType);
        SImageData Image;
        std::string sError;
        ASSERT_TRUE(DecodeImage(aFile.data(), aFile.size(), Image, &sError)) << c.nWidth << " " << sError;
        EXPECT_EQ(Image.m_nWidth, c.nWidth);
        EXPECT_EQ(Image.m_nHeight, c.nHeight);
        // Decoding gives the top level alone; smaller levels come from GenerateMipChain.
        ASSERT_EQ(Image.m_aLevels.size(), 1u);
        // Grey is widened to four bytes a texel: byte 0 carries the grey value, and byte 3 is
        // alpha, which is opaque because the file has none.
        EXPECT_EQ(Image.m_aLevels[0][0], 0x80);
        EXPECT_EQ(Image.m_aLevels[0][3], 0xFF);
    }
}

}  // namespace

// Mip chains: float formats get a full chain like the 32-bit colour formats;
// DXT keeps the levels its file stores.
namespace
{

// An 8 x 4 image has the levels 8x4, 4x2, 2x1 and 1x1, so the formats that can be filtered end
// with four. The block-compressed one stays at the single level it was made with.
TEST(TextureMips, FloatFormatsGetAFullChainAndDxtKeepsItsLevels)
{
    using namespace DdsTest;
    struct SCase
    {
        EDdsKind eKind;
        uint32_t nLevels;
    } const aCases[] = {{e_Dds_A8R8G8B8, 4}, {e_Dds_R32F, 4}, {e_Dds_A16B16G16R16F, 4}, {e_Dds_DXT1, 1}};
    for (const SCase& c : aCases)
    {
        SDdsDesc Desc;
        Desc.m_eKind = c.eKind;
        Desc.m_nWidth = 8;
        Desc.m_nHeight = 4;
        const std::vector<uint8_t> aFile = MakeDds(Desc, SolidPayload(Desc, 0x80FF4020u));
        SImageData Image;
        ASSERT_TRUE(DecodeImage(aFile.data(), aFile.size(), Image)) << c.eKind;
        // A copy, not a reference, because GenerateMipChain changes the level storage of the same
        // image.
        const std::vector<uint8_t> aTop = Image.Level(0, 0);
        // The return value tells whether levels were added, so it is false for the DXT1 image.
        EXPECT_EQ(GenerateMipChain(Image), c.nLevels > 1) << c.eKind;
        ASSERT_EQ(Image.m_nLevels, c.nLevels) << c.eKind;
        // A solid image stays the same texel down the chain.
        const std::vector<uint8_t>& Last = Image.Level(0, c.nLevels - 1);
        // std::equal reads as many bytes from aTop as Last has, so Last must not be the longer
        // one.
        ASSERT_LE(Last.size(), aTop.size());
        EXPECT_TRUE(std::equal(Last.begin(), Last.end(), aTop.begin())) << c.eKind;
    }

    // Averages: a 2 x 1 float image of 1 and 3 filters to 2; halves of 0.5 and
    // 1.5 to 1.
    SImageData Floats;
    Floats.m_nFormat = Gpu::e_Format_R32F;
    Floats.m_nWidth = 2;
    Floats.m_nHeight = 1;
    Floats.m_nLevels = 1;
    const float afTexels[2] = {1.0f, 3.0f};
    Floats.m_aLevels.assign(1, std::vector<uint8_t>(8));
    std::memcpy(Floats.m_aLevels[0].data(), afTexels, 8);
    ASSERT_TRUE(GenerateMipChain(Floats));
    float fAverage = 0;
    std::memcpy(&fAverage, Floats.Level(0, 1).data(), 4);
    EXPECT_FLOAT_EQ(fAverage, 2.0f);

    // The copy already has the two levels generated above, so the level count and the level data
    // are both set back to one before the new texels go in.
    SImageData Halves = Floats;
    Halves.m_nFormat = Gpu::e_Format_R16F;
    Halves.m_nLevels = 1;
    // Averaging these as plain integers would give 0x3B00, which is 0.875. The expected 0x3C00 is
    // reached only if the values are filtered as half floats.
    const uint16_t anHalves[2] = {0x3800, 0x3E00};  // 0.5, 1.5
    Halves.m_aLevels.assign(1, std::vector<uint8_t>(4));
    std::memcpy(Halves.m_aLevels[0].data(), anHalves, 4);
    ASSERT_TRUE(GenerateMipChain(Halves));
    uint16_t nHalf = 0;
    std::memcpy(&nHalf, Halves.Level(0, 1).data(), 2);
    EXPECT_EQ(nHalf, 0x3C00);  // 1.0
}

}  // namespace

// A DDS whose header says its rows are padded would decode sheared: refused.
namespace
{

// The images are 4 texels wide, so the tight pitch is 16 bytes at four bytes a texel, 12 at three
// and 4 at one. A larger value is refused, and 0 counts as not given.
TEST(TextureLimits, DdsRowPitchMustMatchTheWidth)
{
    using namespace DdsTest;
    const struct
    {
        EDdsKind eKind;
        uint32_t nPitch;
        bool bAccepted;
    } aCases[] = {{e_Dds_A8R8G8B8, 16, true},  {e_Dds_A8R8G8B8, 20, false}, {e_Dds_R8G8B8, 12, true},
                  {e_Dds_R8G8B8, 16, false},   {e_Dds_L8, 4, true},          {e_Dds_R32F, 32, false},
                  {e_Dds_A8R8G8B8, 0, true}};
    for (const auto& c : aCases)
    {
        SDdsDesc Desc;
        Desc.m_eKind = c.eKind;
        std::vector<uint8_t> aFile = MakeDds(Desc, SolidPayload(Desc, 0xFF336699u));
        // The flags are a little-endian word at offset 8, so its low bits are in this first byte.
        // Without the flag the pitch field would not be marked as valid.
        aFile[8] |= 0x8;  // the pitch flag
        // The pitch is stored at offset 20 with the lowest byte first.
        for (int i = 0; i < 4; ++i)
            aFile[20 + i] = uint8_t(c.nPitch >> (8 * i));
        SImageData Image;
        std::string sError;
        EXPECT_EQ(DecodeDDS(aFile.data(), aFile.size(), Image, &sError), c.bAccepted)
            << c.eKind << " pitch " << c.nPitch << " " << sError;
    }
}

}  // namespace

// A bitmap name too long to be found again is refused rather than loaded anew
// at every request.
namespace
{

// A name of kBitmapNameSearchMax characters is still found again; one character more is refused.
// The image file is good in both calls, so the length of the name alone decides.
TEST(TextureLimits, BitmapNamesTooLongToFindAreRefused)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    const std::vector<uint8_t> aFile = MakeGreyPng(2, 2, 8, false);
    ASSERT_TRUE(DdsTest::WriteFile(Scope.Data("moss.png"), aFile));
    const std::string sLongest(size_t(kBitmapNameSearchMax), 'n');
    const int32_t nFirst = FindOrLoadTexture("moss.png", sLongest.c_str());
    ASSERT_GE(nFirst, 0);
    // The same handle shows that the bitmap was found by its name and not loaded a second time.
    EXPECT_EQ(FindOrLoadTexture("moss.png", sLongest.c_str()), nFirst);
    const std::string sTooLong(size_t(kBitmapNameSearchMax) + 1, 'n');
    EXPECT_EQ(FindOrLoadTexture("moss.png", sTooLong.c_str()), -1);
}

}  // namespace
