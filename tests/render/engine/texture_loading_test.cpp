// Texture loading: the folder search, DDS and stb decoding, prefixes and bad files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "render/engine/bitmap.h"
#include "render/engine/texture_image.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "support/dds_writer.h"
#include "support/png_image.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using namespace DdsTest;

namespace
{

// Writes small images of one colour into the scope's data folder and reads a texel back after
// loading. Because the colour is known for each file, it also tells which of several candidate
// files was loaded.
class TextureLoadingTest : public ::testing::Test
{
  protected:
    // Without a ready scope there is no device and no data folder, and the fatal failure here
    // keeps the body from running.
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }

    // The payload is built from the same description as the header, so size, format and level
    // count agree unless a test breaks them on purpose.
    void WriteDdsFile(const std::string& p_sName, const SDdsDesc& p_Desc, uint32_t p_nColor)
    {
        ASSERT_TRUE(WriteFile(m_Scope.Data(p_sName), MakeDds(p_Desc, SolidPayload(p_Desc, p_nColor))));
    }
    // Takes the colour as an ARGB word and repeats it for each pixel; the product is formed in
    // size_t so it cannot overflow 32 bits.
    void WritePng(const std::string& p_sName, uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nColor)
    {
        ASSERT_TRUE(TestSupport::WritePngARGB(m_Scope.Data(p_sName), p_nWidth, p_nHeight,
                                              std::vector<uint32_t>(size_t(p_nWidth) * p_nHeight, p_nColor)));
    }
    // Writes a 2 x 2 image with three bytes a pixel. The alpha of p_nColor is dropped, so callers
    // pass 0xFF there to match the opaque texel that comes back.
    void WriteBmp(const std::string& p_sName, uint32_t p_nColor)
    {
        const uint8_t aRGB[4 * 3] = {uint8_t(p_nColor >> 16), uint8_t(p_nColor >> 8), uint8_t(p_nColor),
                                     uint8_t(p_nColor >> 16), uint8_t(p_nColor >> 8), uint8_t(p_nColor),
                                     uint8_t(p_nColor >> 16), uint8_t(p_nColor >> 8), uint8_t(p_nColor),
                                     uint8_t(p_nColor >> 16), uint8_t(p_nColor >> 8), uint8_t(p_nColor)};
        ASSERT_NE(stbi_write_bmp(m_Scope.Data(p_sName).c_str(), 2, 2, 3, aRGB), 0);
    }
    // Level 0 texel of a loaded bitmap, as an ARGB word.
    uint32_t Texel(int32_t p_nBitmap, uint32_t p_nFace = 0)
    {
        // The bitmap must have loaded, since a failed one has a null resource. The texel must be
        // 32 bits wide, and its bytes lie as blue, green, red, alpha, which a little-endian read
        // turns into an ARGB word.
        const auto& Data = GetBitmap(p_nBitmap)->m_pResource->GetLevelData(p_nFace, 0);
        uint32_t n = 0;
        std::memcpy(&n, Data.data(), 4);
        return n;
    }

    ResourceTest::CResourceScope m_Scope;
};

// The extension in a request is no more than a hint: rock.png loads rock.dds, and sky without an
// extension loads sky.dds. The first file found decides, so stone.png stops at the broken
// stone.tga and does not go on to the good stone.bmp behind it.
TEST_F(TextureLoadingTest, SearchOrderTriesTheExtensionsInTurn)
{
    SDdsDesc Desc;
    WriteDdsFile("rock.dds", Desc, 0xFF102030u);
    // A readable file later in the search order. If the search went on after a failed decode,
    // stone.png would load with this colour.
    WriteBmp("stone.bmp", 0xFF405060u);
    ASSERT_TRUE(WriteFile(m_Scope.Data("stone.tga"), {1, 2, 3})); // found before the bmp, undecodable
    WriteBmp("sand.bmp", 0xFF708090u);
    WriteDdsFile("sky.dds", Desc, 0xFFA0B0C0u);

    struct SCase
    {
        const char* m_szRequest;
        int32_t m_nExpected; // 0: loads
        uint32_t m_nColor;
    } const aCases[] = {{"rock.png", 0, 0xFF102030u},
                        {"ROCK.PNG", 0, 0xFF102030u},
                        {"sand.png", 0, 0xFF708090u},
                        {"sky", 0, 0xFFA0B0C0u},
                        {"stone.png", -1, 0}};
    for (const SCase& c : aCases)
    {
        const int32_t h = CreateBitmap(c.m_szRequest);
        const int32_t nResult = LoadTextureFile(h, c.m_szRequest);
        if (c.m_nExpected < 0)
        {
            EXPECT_EQ(nResult, -1) << c.m_szRequest;
            EXPECT_EQ(GetBitmap(h)->m_pResource, nullptr);
            // There is no resource to read a texel from after a failed load.
            continue;
        }
        // A successful load returns the handle it was given.
        ASSERT_EQ(nResult, h) << c.m_szRequest;
        EXPECT_EQ(Texel(h), c.m_nColor) << c.m_szRequest;
    }
    const std::string sLog = m_Scope.ReadDebugLog();
    EXPECT_NE(sLog.find("Loading texture : rock.dds (Success)\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Loading texture : sky.dds (Success)\n"), std::string::npos);
    EXPECT_NE(sLog.find("Loading texture : stone.tga (Failed)\n"), std::string::npos);
    // stone.png was the last request, so the path is recorded when a file is found, even though it
    // then failed to decode.
    EXPECT_STREQ(GetLastLoadedTexturePath(), "stone.tga");
}

// The log names nowhere.bmp although nowhere.png was asked for, because the message carries the
// last candidate tried. After the failure the handle still exists but has no resource.
TEST_F(TextureLoadingTest, MissingFileIsReportedAndBindsTheDefault)
{
    const int32_t h = CreateBitmap("nowhere.png");
    EXPECT_EQ(LoadTextureFile(h, "nowhere.png"), -1);
    const std::string sLog = m_Scope.ReadDebugLog();
    EXPECT_NE(sLog.find("Cannot find texture : nowhere.bmp (Failed), path "), std::string::npos) << sLog;
    EXPECT_EQ(GetBitmap(h)->m_pResource, nullptr);
    // Here the call makes the bitmap itself, so a failure must leave nothing registered under the
    // name; the next line checks that it cannot be found.
    EXPECT_EQ(FindOrLoadTexture("nowhere.png", "also missing"), -1);
    EXPECT_EQ(FindBitmap("also missing"), -1);

    // A folder where the file should be is no file.
    std::filesystem::create_directories(m_Scope.Data("folder.dds"));
    EXPECT_EQ(LoadTextureFile(CreateBitmap(nullptr), "folder.dds"), -1);
    EXPECT_NE(m_Scope.ReadDebugLog().find("Cannot find texture : folder.bmp (Failed), path "),
              std::string::npos);
}

// The same file name exists in two folders with different colours. The slot number sets the order,
// so slot 1 wins over slot 2.
TEST_F(TextureLoadingTest, FoldersAreSearchedInOrder)
{
    SDdsDesc Desc;
    WriteDdsFile("Levels/A/wall.dds", Desc, 0xFF000011u);
    WriteDdsFile("Common/wall.dds", Desc, 0xFF000022u);
    // A null path empties the slot, so the search begins with slot 1.
    SetTexturePath(0, nullptr);
    SetTexturePath(1, "/Common/");
    SetTexturePath(2, "/Levels/A/");
    const int32_t h = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFile(h, "wall.dds"), h);
    EXPECT_EQ(Texel(h), 0xFF000022u);
    EXPECT_STREQ(GetLastLoadedTexturePath(), "/Common/wall.dds");
    EXPECT_STREQ(GetTexturePath(2), "/Levels/A/");
}

// Uncompressed colour formats are converted to A8R8G8B8, while compressed and float formats keep
// their own. Where the file has no alpha, as with X8R8G8B8, R8G8B8 and L8, the texel comes out
// opaque; L8 repeats its one byte, 0x20, in the three colour channels.
TEST_F(TextureLoadingTest, DdsFormatsDecode)
{
    struct SCase
    {
        EDdsKind m_eKind;
        uint32_t m_nFormat;
        uint32_t m_nExpected; // first texel of level 0 (ARGB), 0 when not checked
    } const aCases[] = {
        {e_Dds_A8R8G8B8, Gpu::e_Format_A8R8G8B8, 0x80FF4020u},
        {e_Dds_X8R8G8B8, Gpu::e_Format_A8R8G8B8, 0xFFFF4020u},
        {e_Dds_R8G8B8, Gpu::e_Format_A8R8G8B8, 0xFFFF4020u},
        {e_Dds_L8, Gpu::e_Format_A8R8G8B8, 0xFF202020u},
        {e_Dds_DXT1, Gpu::e_Format_DXT1, 0},
        {e_Dds_DXT3, Gpu::e_Format_DXT3, 0},
        {e_Dds_DXT5, Gpu::e_Format_DXT5, 0},
        {e_Dds_R32F, Gpu::e_Format_R32F, 0},
        {e_Dds_A16B16G16R16F, Gpu::e_Format_A16B16G16R16F, 0},
    };
    for (const SCase& c : aCases)
    {
        SDdsDesc Desc;
        Desc.m_eKind = c.m_eKind;
        Desc.m_nWidth = 8;
        Desc.m_nHeight = 4;
        // Two levels, 8x4 and 4x2, so the decoder has to find the second one behind the first.
        Desc.m_nMipCount = 2;
        const std::vector<uint8_t> aFile = MakeDds(Desc, SolidPayload(Desc, 0x80FF4020u));
        SImageData Image;
        std::string sError;
        ASSERT_TRUE(DecodeDDS(aFile.data(), aFile.size(), Image, &sError)) << c.m_eKind << " " << sError;
        EXPECT_EQ(Image.m_nFormat, c.m_nFormat);
        EXPECT_EQ(Image.m_nLevels, 2u);
        EXPECT_EQ(Image.m_nWidth, 8u);
        if (c.m_nExpected != 0)
        {
            // Read from level 1 of face 0. The payload is one solid colour, so the expected texel
            // is the same there, and a wrong offset or conversion of the second level would show
            // as well.
            uint32_t n;
            std::memcpy(&n, Image.Level(0, 1).data(), 4);
            EXPECT_EQ(n, c.m_nExpected) << c.m_eKind;
        }
    }
}

// Each file is a good one with a single fault in its length or in its header. Both ways of loading
// must refuse it and leave the bitmap without a resource.
TEST_F(TextureLoadingTest, BadDdsFilesFailWithoutTexture)
{
    SDdsDesc Good;
    // Three levels is the whole chain of a 4 x 4 image: 4x4, 2x2 and 1x1.
    Good.m_nMipCount = 3;
    const std::vector<uint8_t> aGood = MakeDds(Good, SolidPayload(Good, 0xFFFFFFFFu));
    SDdsDesc BadHeader = Good;
    // The format fixes this field at 124 bytes.
    BadHeader.m_nHeaderSize = 128;
    SDdsDesc BadFormat = Good;
    // The format fixes this field at 32 bytes.
    BadFormat.m_nPixelFormatSize = 40;
    SDdsDesc TooManyMips = Good;
    TooManyMips.m_nMipCount = 4; // a 4 x 4 image has 3
    SDdsDesc HalfCube = Good;
    // The header announces a cube map, but the payload made from Good holds one face, so the data
    // ends before the others.
    HalfCube.m_bCube = true;
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
    } aCases[] = {
        {"truncated.dds", std::vector<uint8_t>(aGood.begin(), aGood.end() - 1)},
        {"headeronly.dds", std::vector<uint8_t>(aGood.begin(), aGood.begin() + 128)},
        {"shortheader.dds", std::vector<uint8_t>(aGood.begin(), aGood.begin() + 60)},
        {"badheader.dds", MakeDds(BadHeader, SolidPayload(Good, 0))},
        {"badformat.dds", MakeDds(BadFormat, SolidPayload(Good, 0))},
        {"toomanymips.dds", MakeDds(TooManyMips, SolidPayload(TooManyMips, 0))},
        {"shortcube.dds", MakeDds(HalfCube, SolidPayload(Good, 0))},
    };
    for (const SCase& c : aCases)
    {
        ASSERT_TRUE(WriteFile(m_Scope.Data(c.m_szName), c.m_aBytes));
        const int32_t h = CreateBitmap(c.m_szName);
        EXPECT_EQ(LoadTextureFile(h, c.m_szName), -1) << c.m_szName;
        EXPECT_EQ(GetBitmap(h)->m_pResource, nullptr);
        const std::string sLine = std::string("Loading texture : ") + c.m_szName + " (Failed)\n";
        EXPECT_NE(m_Scope.ReadDebugLog().find(sLine), std::string::npos) << sLine;
        // The same bytes are given straight from memory to the same handle, so the refusal does
        // not depend on the file search.
        EXPECT_EQ(LoadTextureFromMemory(h, c.m_aBytes.data(), c.m_aBytes.size(), nullptr), -1);
    }
}

// Header fields patched into a good 4 x 4 file (offsets from the start of the
// file); the payload is padded so that only the header can be at fault.
TEST_F(TextureLoadingTest, HostileDdsHeadersAreRefused)
{
    // Byte offsets from the start of the file, so the four bytes of the magic number are included.
    constexpr size_t kFlags = 8, kHeight = 12, kWidth = 16, kDepth = 24, kMips = 28, kPixelFlags = 80,
                     kFourCC = 84, kBitCount = 88, kCaps2 = 112;
    constexpr uint32_t kDepthFlag = 0x800000, kMipFlag = 0x20000, kCube = 0x200 | 0xFC00, kVolume = 0x200000;
    SDdsDesc Good;
    const std::vector<uint8_t> aGood = MakeDds(Good, SolidPayload(Good, 0xFF000000u));
    // The flags already in the good file, put together from little-endian bytes. The patches OR
    // their bit into this value, so the fields the file needs stay marked as present.
    const uint32_t nFlags = uint32_t(aGood[kFlags]) | uint32_t(aGood[kFlags + 1]) << 8 |
                            uint32_t(aGood[kFlags + 2]) << 16 | uint32_t(aGood[kFlags + 3]) << 24;
    // One 32-bit header field to overwrite, given by its byte offset.
    struct SPatch
    {
        size_t m_nAt;
        uint32_t m_nValue;
    };
    struct SCase
    {
        // Names the fault in a failure message. The 4 GB case works out as 2^14 x 2^14 x 2^4 =
        // 2^32 bytes, so a size kept in 32 bits would be 0 and seem to fit the file.
        const char* m_szWhat;
        std::vector<SPatch> m_aPatches;
        // Zero bytes added at the end. Where the header claims more data than the good file has,
        // they keep the refusal from being just a matter of missing bytes.
        size_t m_nPadding;
    } const aCases[] = {
        {"zero width", {{kWidth, 0}}, 0},
        {"huge height", {{kHeight, 0x7FFFFFFFu}}, 0},
        // 16384 x 16384 texels of 16 bytes: 4 GB, which a 32-bit size wraps to 0.
        {"4 GB level", {{kWidth, 16384}, {kHeight, 16384}, {kPixelFlags, 0x4}, {kFourCC, 116}}, 0},
        {"mip count", {{kFlags, nFlags | kMipFlag}, {kMips, 0xFFFFFFFFu}}, 4096},
        {"volume depth", {{kFlags, nFlags | kDepthFlag}, {kCaps2, kVolume}, {kDepth, 0xFFFFFFFFu}}, 0},
        {"volume short", {{kFlags, nFlags | kDepthFlag}, {kCaps2, kVolume}, {kDepth, 3}}, 64},
        {"cube faces", {{kCaps2, 0x200 | 0x400}}, 4096},
        {"cube and volume", {{kFlags, nFlags | kDepthFlag}, {kCaps2, kCube | kVolume}, {kDepth, 2}}, 4096},
        {"cube not square", {{kHeight, 2}, {kCaps2, kCube}}, 4096},
        {"bit count", {{kBitCount, 7}}, 0},
        {"DX10 header", {{kPixelFlags, 0x4}, {kFourCC, 0x30315844u}}, 4096},
        {"no pixel format", {{kPixelFlags, 0}}, 0},
    };
    for (const SCase& c : aCases)
    {
        // Patched on a fresh copy, so the faults of one case do not add to those of the next.
        std::vector<uint8_t> aFile = aGood;
        for (const SPatch& Patch : c.m_aPatches)
            for (int i = 0; i < 4; ++i)
                aFile[Patch.m_nAt + i] = uint8_t(Patch.m_nValue >> (8 * i));
        aFile.resize(aFile.size() + c.m_nPadding);
        SImageData Image;
        std::string sError;
        EXPECT_FALSE(DecodeDDS(aFile.data(), aFile.size(), Image, &sError)) << c.m_szWhat;
        // A refusal must also give a reason, though the wording is left open here.
        EXPECT_FALSE(sError.empty()) << c.m_szWhat;
        const int32_t h = CreateBitmap(nullptr);
        // The cube prefix in the name sends the data through the cube path as well, which must
        // refuse it just the same.
        EXPECT_EQ(LoadTextureFromMemory(h, aFile.data(), aFile.size(), "CUBE_x"), -1) << c.m_szWhat;
        EXPECT_EQ(GetBitmap(h)->m_pResource, nullptr) << c.m_szWhat;
    }

    // stb_image inputs: TGA headers wider than the largest texture, or claiming
    // 16384 x 16384 texels (1 GB) in 18 bytes, and garbage.
    const std::vector<uint8_t> aWide = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x4E, 1, 0, 32, 0};
    const std::vector<uint8_t> aHuge = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 32, 0};
    const std::vector<uint8_t> aNoise(300, 0x5A);
    // Pointers are listed because an initializer list of vectors would copy them.
    for (const std::vector<uint8_t>* pFile : {&aWide, &aHuge, &aNoise})
    {
        SImageData Image;
        EXPECT_FALSE(DecodeImage(pFile->data(), pFile->size(), Image));
    }
}

// A file loaded from disk ends with a full chain, even if it stored a part of one. Data loaded
// from memory as a 2D texture keeps the number of levels it came with.
TEST_F(TextureLoadingTest, MipChainsAreCompletedOrKept)
{
    WritePng("grid.png", 16, 4, 0xFF336699u);
    const int32_t hPng = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFile(hPng, "grid.png"), hPng);
    EXPECT_EQ(GetBitmap(hPng)->m_pResource->GetLevelCount(), 5u); // 16x4 .. 1x1
    EXPECT_EQ(GetBitmap(hPng)->m_nWidth, 16u);
    // Level 4 is the 1 x 1 end of the chain 16x4, 8x2, 4x1, 2x1, 1x1, so it must hold a single
    // texel of four bytes.
    std::vector<uint8_t> aLast = GetBitmap(hPng)->m_pResource->GetLevelData(0, 4).ToVector();
    ASSERT_EQ(aLast.size(), 4u);
    // Blue comes first in memory and red third: 0xFF336699 is stored as 99 66 33 FF.
    EXPECT_EQ(aLast[0], 0x99);
    EXPECT_EQ(aLast[2], 0x33);

    SDdsDesc Desc;
    Desc.m_nWidth = 8;
    Desc.m_nHeight = 8;
    // Two of the four levels of an 8 x 8 image, so loading from the file has to add 2x2 and 1x1.
    Desc.m_nMipCount = 2;
    WriteDdsFile("two.dds", Desc, 0xFF010203u);
    const int32_t hDds = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFile(hDds, "two.dds"), hDds);
    EXPECT_EQ(GetBitmap(hDds)->m_pResource->GetLevelCount(), 4u);

    // From memory a 2D texture keeps the levels of its data.
    const std::vector<uint8_t> aFile = MakeDds(Desc, SolidPayload(Desc, 0xFF010203u));
    const int32_t hMemory = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFromMemory(hMemory, aFile.data(), aFile.size(), "two"), hMemory);
    EXPECT_EQ(GetBitmap(hMemory)->m_pResource->GetLevelCount(), 2u);
}

// Levels left in the file's bytes (texels stored as the device keeps them)
// and levels decoded into the image hold the same bytes; a loaded file gives
// the device exactly the levels DecodeDDS gives, whether its chain is whole
// (handed over as read) or completed here.
TEST_F(TextureLoadingTest, DdsLevelsReachTheDeviceAsDecoded)
{
    struct SCase
    {
        EDdsKind m_eKind;
        uint32_t m_nMipCount;
        // True when the texels can be used as they lie in the file. Formats that must be converted
        // are decoded into the image instead and give no views.
        bool m_bViews; // left in the data
    } const aCases[] = {
        {e_Dds_A8R8G8B8, 4, true},  // whole chain of 8x4
        {e_Dds_A8R8G8B8, 2, true},  // completed on load
        {e_Dds_DXT1, 4, true},
        {e_Dds_DXT5, 1, true},
        {e_Dds_R32F, 4, true},
        {e_Dds_R8G8B8, 4, false},  // converted
        {e_Dds_L8, 1, false},
    };
    // Gives each case its own file name, so no case reads a file written for another.
    int nFile = 0;
    for (const SCase& c : aCases)
    {
        SDdsDesc Desc;
        Desc.m_eKind = c.m_eKind;
        Desc.m_nWidth = 8;
        Desc.m_nHeight = 4;
        Desc.m_nMipCount = c.m_nMipCount;
        // Every byte different, so a level taken from the wrong place shows.
        std::vector<uint8_t> aPayload = SolidPayload(Desc, 0xFF000000u);
        // The factor 7 is odd, so the values repeat only after 256 bytes. The largest payload is 8
        // x 4 at four bytes a texel with four levels, 128 + 32 + 8 + 4 = 172 bytes, which stays
        // below that.
        for (size_t i = 0; i < aPayload.size(); ++i)
            aPayload[i] = uint8_t(i * 7 + 3);
        const std::vector<uint8_t> aFile = MakeDds(Desc, aPayload);

        SImageData Decoded;
        ASSERT_TRUE(DecodeDDS(aFile.data(), aFile.size(), Decoded)) << c.m_eKind;
        // The views point into aFile and own nothing, so the file's bytes must live as long as the
        // views are read.
        SImageData Image;
        std::vector<SImageLevelView> aViews;
        ASSERT_TRUE(DecodeImageViews(aFile.data(), aFile.size(), Image, aViews)) << c.m_eKind;
        EXPECT_EQ(Image.m_nLevels, Decoded.m_nLevels);
        EXPECT_EQ(Image.m_nFormat, Decoded.m_nFormat);
        EXPECT_EQ(aViews.empty(), !c.m_bViews) << c.m_eKind;
        for (uint32_t nLevel = 0; nLevel < Decoded.m_nLevels; ++nLevel)
        {
            const std::vector<uint8_t>& Want = Decoded.Level(0, nLevel);
            if (c.m_bViews)
            {
                // Checked before the views are indexed. These images have one face, so the level
                // number alone is the index.
                ASSERT_EQ(aViews.size(), size_t(Decoded.m_nLevels));
                EXPECT_EQ(std::vector<uint8_t>(aViews[nLevel].m_pData, aViews[nLevel].m_pData + aViews[nLevel].m_nSize),
                          Want)
                    << c.m_eKind << " level " << nLevel;
            }
            else
                EXPECT_EQ(Image.Level(0, nLevel), Want) << c.m_eKind << " level " << nLevel;
        }

        const std::string sName = "levels" + std::to_string(nFile++) + ".dds";
        ASSERT_TRUE(WriteFile(m_Scope.Data(sName), aFile));
        const int32_t h = CreateBitmap(nullptr);
        ASSERT_EQ(LoadTextureFile(h, sName.c_str()), h) << c.m_eKind;
        Gpu::CTexture* pTexture = GetBitmap(h)->m_pResource;
        // The stored levels as decoded; a completed chain adds its own.
        GenerateMipChain(Decoded);
        // Decoded has been completed in the same way as the loaded file, so it now serves as the
        // expected chain. The DXT5 image keeps its one level on both sides.
        ASSERT_EQ(pTexture->GetLevelCount(), Decoded.m_nLevels) << c.m_eKind;
        for (uint32_t nLevel = 0; nLevel < Decoded.m_nLevels; ++nLevel)
            EXPECT_EQ(pTexture->GetLevelData(0, nLevel).ToVector(), Decoded.Level(0, nLevel))
                << c.m_eKind << " level " << nLevel;
    }

    // A file that ends inside its levels is refused the same way.
    SDdsDesc Desc;
    Desc.m_nMipCount = 3;
    std::vector<uint8_t> aShort = MakeDds(Desc, SolidPayload(Desc, 0xFF102030u));
    // One byte is missing from the last level, so the first two levels are whole and the end check
    // has to cover the full chain.
    aShort.pop_back();
    SImageData Image;
    std::vector<SImageLevelView> aViews;
    std::string sError;
    EXPECT_FALSE(DecodeImageViews(aShort.data(), aShort.size(), Image, aViews, &sError));
    EXPECT_EQ(sError, "truncated data");
}

// The prefix of the name and the content of the file are judged apart: m_nType follows the prefix,
// while the kind of the device texture depends on what the data can give. From a file only the
// upper-case prefix counts; from memory the lower-case one is enough.
TEST_F(TextureLoadingTest, CubeAndVolumePrefixes)
{
    SDdsDesc Cube;
    Cube.m_bCube = true;
    // A different colour for each face, so the texel read tells which face it came from.
    const std::vector<uint32_t> aFaces = {0xFF110000u, 0xFF220000u, 0xFF330000u,
                                          0xFF440000u, 0xFF550000u, 0xFF660000u};
    const std::vector<uint8_t> aCube = MakeDds(Cube, FacePayload(Cube, aFaces));
    ASSERT_TRUE(WriteFile(m_Scope.Data("cube_sky.dds"), aCube));
    SDdsDesc Plain;
    WriteDdsFile("cube_flat.dds", Plain, 0xFF00FF00u);
    SDdsDesc Volume;
    Volume.m_nDepth = 2;
    WriteDdsFile("3d_fog.dds", Volume, 0xFF0000FFu);

    // Upper-case prefix from a file: a cube map.
    const int32_t hCube = CreateBitmap(nullptr);
    // The file on disk is named cube_sky.dds, so the request finds it whatever the case, while the
    // upper case of the prefix still selects a cube map.
    ASSERT_EQ(LoadTextureFile(hCube, "CUBE_sky.dds"), hCube);
    EXPECT_EQ(GetBitmap(hCube)->m_pResource->GetKind(), Gpu::e_TextureKind_Cube);
    EXPECT_EQ(GetBitmap(hCube)->m_nType, uint32_t(e_BitmapType_Cube));
    // Face 4 is the fifth, whose colour has 0x55 in red.
    EXPECT_EQ(Texel(hCube, 4), 0xFF550000u);

    // A plain image under the prefix: 2D after the warning, flagged as a cube.
    const int32_t hFlat = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFile(hFlat, "CUBE_flat.dds"), hFlat);
    EXPECT_EQ(GetBitmap(hFlat)->m_pResource->GetKind(), Gpu::e_TextureKind_2D);
    // The bitmap stays marked as a cube although its texture is 2D, so code that needs the real
    // kind has to ask the resource.
    EXPECT_EQ(GetBitmap(hFlat)->m_nType, uint32_t(e_BitmapType_Cube));
    EXPECT_NE(m_Scope.ReadDebugLog().find("cube_flat.dds (Warning: not a cube texture) (Success)\n"),
              std::string::npos)
        << m_Scope.ReadDebugLog();

    // Lower-case prefix from a file: 2D; the same name from memory: a cube map.
    const int32_t hLower = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFile(hLower, "cube_sky.dds"), hLower);
    EXPECT_EQ(GetBitmap(hLower)->m_pResource->GetKind(), Gpu::e_TextureKind_2D);
    // A cube file loaded as 2D gives its first face.
    EXPECT_EQ(Texel(hLower), 0xFF110000u);
    const int32_t hMemory = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFromMemory(hMemory, aCube.data(), aCube.size(), "cube_sky.dds"), hMemory);
    EXPECT_EQ(GetBitmap(hMemory)->m_pResource->GetKind(), Gpu::e_TextureKind_Cube);

    const int32_t hVolume = CreateBitmap(nullptr);
    ASSERT_EQ(LoadTextureFile(hVolume, "3D_fog.dds"), hVolume);
    EXPECT_EQ(GetBitmap(hVolume)->m_pResource->GetKind(), Gpu::e_TextureKind_Volume);
    EXPECT_EQ(GetBitmap(hVolume)->m_nDepth, 2u);
    EXPECT_EQ(GetBitmap(hVolume)->m_nType, uint32_t(e_BitmapType_Volume));
    // Locks the second of the two slices, index 1 at level 0, which shows that the data behind the
    // first slice arrived too.
    uint8_t* pSlice = static_cast<uint8_t*>(LockBitmap(hVolume, 0, 1));
    ASSERT_NE(pSlice, nullptr);
    // The lowest byte of 0xFF0000FF is blue, and it is stored first.
    EXPECT_EQ(pSlice[0], 0xFF);
    EXPECT_TRUE(UnlockBitmap(hVolume, 0));
}

// A texture made on the device gets a texture handle, and the bitmap behind it is reached through
// GetTextureBitmap. The two kinds of handle are separate numbers, so t must not be passed to
// GetBitmap directly.
TEST_F(TextureLoadingTest, WrappedTexturesGetAHandle)
{
    Gpu::CTexture* pTexture = nullptr;
    ASSERT_EQ(m_Scope.Device()->CreateTexture(4, 4, 1, 0, Gpu::e_Format_A8R8G8B8, Gpu::e_Pool_Managed, &pTexture),
              Gpu::e_Result_Ok);
    const int32_t t = WrapDeviceTexture(pTexture);
    ASSERT_GE(t, 0);
    // The bitmap refers to the very texture that was passed in, not to a copy, and its width is
    // taken from that texture.
    EXPECT_EQ(GetBitmap(GetTextureBitmap(t))->m_pResource, pTexture);
    EXPECT_EQ(GetBitmap(GetTextureBitmap(t))->m_nWidth, 4u);
}

} // namespace
