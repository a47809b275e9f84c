// The texture bank: groups, sequences, colour keys, stored mip levels,
// animation modes, and banks that claim more than they hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "render/engine/texture_image.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"
#include "render/raster/texture_bank.h"
#include "support/dds_writer.h"
#include "support/render_resources_fixture.h"

namespace
{

// Builds small texture banks byte by byte and checks what the bank reader makes of them. A group
// description is turned into a stream, the bank reads it into consecutive texture records, and the
// built-in textures follow the last group it kept. Animation then works on those records: the
// first frame holds the frame count, and a slot holds the mode and the duration. Other tests
// compare device texels with decoded images, with averages worked out here or with the cube map's
// own formula. Tests that look at device textures need a live resource scope, declared ahead of
// the banks so that it outlives them.
void Put32(std::vector<uint8_t>& a, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        a.push_back(uint8_t(n >> (8 * i)));
}

// Describes one group for BuildBank. The defaults give a plain group of 2 x 2 textures without an
// animation slot, so a test sets just the fields it is about.
struct SGroupSource
{
    // One entry per sequence, holding its number of frames; the group's texture count is their
    // sum.
    std::vector<int32_t> m_aFrames;
    int32_t m_nType = 0, m_nFlags = 0, m_nSlot = -1, m_nMode = 0;
    float m_fDuration = 0.0f;
    uint32_t m_nKey = 0, m_nReplace = 0;
    // Side of the square textures, written as both width and height.
    int32_t m_nSize = 2;
    // First texel of each texture; the others hold the frame number.
    uint32_t m_nTexel = 0xFF112233u;
    int32_t m_nFirstFormat = 4;  // of the group's first texture
    std::vector<uint8_t> m_aFirstImage;  // format 6: the DDS of the group's first texture
};

// Writes the groups in the order the reader expects. A p_nTextureCount of 0 or more replaces the
// true total, which lets a test claim fewer textures than the groups contain.
std::vector<uint8_t> BuildBank(const std::vector<SGroupSource>& p_aGroups, int32_t p_nTextureCount = -1)
{
    // Eight bytes of name, so the group count lies at bytes 8 to 11 and the texture count at 12 to
    // 15.
    std::vector<uint8_t> a(8, 'T');
    int32_t nTextures = 0;
    for (const auto& G : p_aGroups)
        for (int32_t n : G.m_aFrames)
            nTextures += n;
    Put32(a, uint32_t(p_aGroups.size()));
    Put32(a, uint32_t(p_nTextureCount >= 0 ? p_nTextureCount : nTextures));
    for (const auto& G : p_aGroups)
    {
        a.insert(a.end(), 8, 'G');
        Put32(a, 0);
        Put32(a, uint32_t(G.m_aFrames.size()));
        for (int32_t n : G.m_aFrames)
            Put32(a, uint32_t(n));
        Put32(a, uint32_t(G.m_nType));
        Put32(a, uint32_t(G.m_nFlags));
        Put32(a, 0);
        Put32(a, G.m_nKey);
        Put32(a, G.m_nReplace);
        Put32(a, 0);
        Put32(a, 0);
        Put32(a, uint32_t(G.m_nSlot));
        Put32(a, uint32_t(G.m_nMode));
        uint32_t nDuration;
        // Copies the float's bits, since the stream stores it as four raw bytes.
        std::memcpy(&nDuration, &G.m_fDuration, 4);
        Put32(a, nDuration);
        Put32(a, 0);
        a.insert(a.end(), 16, 0);
        int32_t nFrame = 0;
        // nFrame runs on across the sequences, so "first texture" means the first of the group,
        // not of each sequence.
        for (int32_t n : G.m_aFrames)
            for (int32_t f = 0; f < n; ++f, ++nFrame)
            {
                a.insert(a.end(), 8, 'X');
                Put32(a, uint32_t(G.m_nSize));
                Put32(a, uint32_t(G.m_nSize));
                Put32(a, uint32_t(nFrame == 0 ? G.m_nFirstFormat : 4));
                if (nFrame == 0 && G.m_nFirstFormat == 6)
                {
                    Put32(a, uint32_t(G.m_aFirstImage.size()));
                    a.insert(a.end(), G.m_aFirstImage.begin(), G.m_aFirstImage.end());
                    // The image brings its own length and data; texels written after it would be
                    // taken for the next record.
                    continue;
                }
                if (nFrame == 0 && G.m_nFirstFormat == 0x4EF)
                    continue;  // an unknown format: no texels follow
                size_t nTexels = size_t(G.m_nSize) * size_t(G.m_nSize);
                // With this flag the halved levels follow, down to 8. A side of 64 adds 32, 16 and
                // 8: 4096 + 1024 + 256 + 64 = 5440 texels. Sides of 8 or less add none.
                if (G.m_nFlags & 0x10)
                    for (int32_t s = G.m_nSize; s > 8; s /= 2)
                        nTexels += size_t(s / 2) * size_t(s / 2);
                for (size_t t = 0; t < nTexels; ++t)
                    Put32(a, t == 0 ? G.m_nTexel : uint32_t(nFrame));
            }
    }
    return a;
}

// Puts four unlike groups in one bank. A group read with the wrong length would shift those after
// it, so the later groups also check the earlier ones.
TEST(TextureBankTest, GroupsSequencesKeysAndStoredMipsAreRead)
{
    SetErrorBoxEnabled(false);
    SGroupSource Plain;
    Plain.m_aFrames = {1};
    SGroupSource Keyed;
    Keyed.m_aFrames = {1};
    Keyed.m_nType = 3;
    Keyed.m_nKey = 0xFF00FF;
    // The first texel equals the group's key colour with full alpha, so the key has a texel to
    // match.
    Keyed.m_nTexel = 0xFFFF00FFu;
    SGroupSource Mipped;
    Mipped.m_aFrames = {1};
    Mipped.m_nFlags = 0x10;
    Mipped.m_nSize = 64;
    SGroupSource Animated;
    Animated.m_aFrames = {4};
    Animated.m_nFlags = 0x100;
    Animated.m_nSlot = 3;
    Animated.m_nMode = 6;
    Animated.m_fDuration = 1.0f;
    const std::vector<uint8_t> aBank = BuildBank({Plain, Keyed, Mipped, Animated});
    CVantorTextureManager Bank(aBank.data(), aBank.size());
    EXPECT_TRUE(Bank.IsValid()) << Bank.GetMessage();
    EXPECT_EQ(Bank.GetGroupCount(), 4);
    // One texture in each of the first three groups and four in the last make 7.
    EXPECT_EQ(Bank.GetTextureCount(), 7 + kTextureBankBuiltins);
    EXPECT_EQ(Bank.GetGroupStart(2)->m_nWidth, 64);  // the stored 32, 16, 8 levels were skipped
    STexture2D* pFirst = Bank.GetGroupStart(3);
    // The first frame's record carries the number of frames in its sequence.
    EXPECT_EQ(pFirst->m_anScratch[1], 4);
    EXPECT_EQ(pFirst->m_nAnimationSlot, 3);
    // Loading the bank also filled the global slot named by the group.
    EXPECT_EQ(GetAnimationSlot(3)->m_nMode, 6);
    EXPECT_EQ(g_pVantorTextureManager, &Bank);
    // Mode 6 over one second: 0 1 2 3 3 2 1 in seven equal steps.
    const int anExpected[7] = {0, 1, 2, 3, 3, 2, 1};
    // Samples the middle of each step, so rounding at a boundary cannot choose the neighbour: k =
    // 4 is at 4.5 / 7 = 0.643, the fifth step, frame 3 on the way back.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(GetAnimationFrameAt(pFirst, GetAnimationSlot(3), (k + 0.5) / 7.0) - pFirst, anExpected[k]) << k;
}

// Runs the frame choice on bare records, without a bank or a device.
TEST(TextureBankTest, AnimationModesPickTheirFrames)
{
    STexture2D aFrames[4];
    // The function takes the sequence length from the first record, so the other three need
    // nothing set.
    aFrames[0].m_anScratch[1] = 4;
    struct SCase
    {
        int32_t m_nMode;
        double m_dTime;
        int m_nFrame;
    };
    // With 4 frames in 1 second, mode 1 at 0.6 is at 2.4, frame 2, and holds frame 3 after the
    // end. Mode 2 runs backwards and ends on 0. Mode 3 goes forth and back once: 0.9 x 7 = 6.3,
    // the seventh step, frame 1. Modes 4, 5 and 6 repeat these, so 2.3 counts as 0.3: frame 1
    // forwards, 2 backwards. The unknown mode 9 gives frame 0.
    const SCase aCases[] = {{0, 0.6, 0}, {1, 0.6, 2}, {1, 5.0, 3}, {2, 0.1, 3}, {2, 5.0, 0}, {3, 0.5, 3},
                            {3, 0.9, 1}, {3, 5.0, 0}, {4, 2.3, 1}, {5, 2.3, 2}, {6, 3.99, 1}, {9, 0.5, 0}};
    for (const SCase& Case : aCases)
    {
        SAnimationSlot Slot;
        Slot.m_nMode = Case.m_nMode;
        Slot.m_fDuration = 1.0f;
        // Subtracting the array's start turns the returned pointer into a frame number.
        EXPECT_EQ(GetAnimationFrameAt(aFrames, &Slot, Case.m_dTime) - aFrames, Case.m_nFrame)
            << "mode " << Case.m_nMode << " at " << Case.m_dTime;
    }
    SAnimationSlot Zero;
    Zero.m_nMode = 4;
    EXPECT_EQ(GetAnimationFrameAt(aFrames, &Zero, 0.5), aFrames);  // no duration: the first frame
    // Tiny or endless durations, and clocks far from the start, stay on a frame.
    uint32_t nTinyBits = 0x08BD9800u;
    float fTiny;
    std::memcpy(&fTiny, &nTinyBits, 4);
    // The quotient of time and duration can reach 1e30 / 1e-30 = 1e60, beyond any integer type,
    // and a NaN fails ordinary comparisons. Converting such a value straight to a frame number is
    // undefined in C++, so the range has to be settled first.
    for (float fDuration : {fTiny, 1e-30f, INFINITY, NAN})
        for (int32_t nMode = 1; nMode <= 6; ++nMode)
            for (double dTime : {-10.0, 0.5, 1e30})
            {
                SAnimationSlot Slot;
                Slot.m_nMode = nMode;
                Slot.m_fDuration = fDuration;
                const ptrdiff_t nFrame = GetAnimationFrameAt(aFrames, &Slot, dTime) - aFrames;
                // Accepts any of the four frames: what matters here is that the pointer stays
                // inside the array.
                EXPECT_TRUE(nFrame >= 0 && nFrame < 4) << "mode " << nMode << " duration " << fDuration;
            }
    // Backwards play before its start holds the last frame, however short the duration.
    SAnimationSlot Backwards;
    Backwards.m_nMode = 2;
    Backwards.m_fDuration = fTiny;
    EXPECT_EQ(GetAnimationFrameAt(aFrames, &Backwards, -10.0) - aFrames, 3);
    EXPECT_EQ(GetAnimationSlot(-2), nullptr);
    EXPECT_EQ(GetAnimationSlot(19), nullptr);
    // 18 is the last slot; 19 and negative numbers give null.
    EXPECT_NE(GetAnimationSlot(18), nullptr);
}

// Each case breaks the stream in a different place. The bank must become invalid with a message,
// yet remain usable enough to be asked for its counts.
TEST(TextureBankTest, BanksThatClaimMoreThanTheyHoldStopWithAMessage)
{
    SetErrorBoxEnabled(false);
    SGroupSource Group;
    Group.m_aFrames = {3};
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
    };
    SGroupSource Huge;
    Huge.m_aFrames = {1};
    Huge.m_nSize = 8192;
    Huge.m_nFirstFormat = 0x4EF;  // no texels written: the size alone is refused
    std::vector<uint8_t> aTruncated = BuildBank({Group});
    // Takes one whole texel and one byte of another from the end of the last texture.
    aTruncated.resize(aTruncated.size() - 5);
    std::vector<uint8_t> aNegative = BuildBank({Group});
    // Overwrites the group count with -1, low byte first.
    aNegative[8] = 0xFF, aNegative[9] = 0xFF, aNegative[10] = 0xFF, aNegative[11] = 0xFF;
    const SCase aCases[] = {
        {"frames beyond the texture count", BuildBank({Group}, 2)},
        {"truncated texels", aTruncated},
        {"negative group count", aNegative},
        {"short header", std::vector<uint8_t>(10, 0)},
        {"side past 4096", BuildBank({Huge})},
    };
    for (const SCase& Case : aCases)
    {
        CVantorTextureManager Bank(Case.m_aBytes.data(), Case.m_aBytes.size());
        EXPECT_FALSE(Bank.IsValid()) << Case.m_szName;
        // One case also checks its particular reason, since a later failure in the same stream
        // would give the common prefix as well.
        if (std::strcmp(Case.m_szName, "side past 4096") == 0)
            EXPECT_NE(std::strstr(Bank.GetMessage(), "au-dela de 4096"), nullptr) << Bank.GetMessage();
        EXPECT_NE(std::strstr(Bank.GetMessage(), "Banque de textures invalide"), nullptr) << Case.m_szName;
        // At most the three frames of a group, plus the built-ins, which a refused bank still
        // receives.
        EXPECT_LE(Bank.GetTextureCount(), 3 + kTextureBankBuiltins) << Case.m_szName;
    }
}

// A bank refused inside a group keeps only the groups it read whole; the
// built-ins take the records after them, and no frame leads past the bank.
TEST(TextureBankTest, AGroupStoppedPartWayIsNotKept)
{
    SetErrorBoxEnabled(false);
    SGroupSource First;
    First.m_aFrames = {1};
    SGroupSource Animated;
    Animated.m_aFrames = {3};
    Animated.m_nFlags = 0x100;
    Animated.m_nSlot = 8;
    Animated.m_nMode = 4;
    Animated.m_fDuration = 1.0f;
    // The second group's first texture has an unknown format, so reading stops after the group's
    // header has been taken in, when its frame count and slot are already known.
    Animated.m_nFirstFormat = 0x4EF;
    const std::vector<uint8_t> aBytes = BuildBank({First, Animated});
    CVantorTextureManager Bank(aBytes.data(), aBytes.size());
    EXPECT_FALSE(Bank.IsValid());
    EXPECT_EQ(Bank.GetGroupCount(), 1);
    EXPECT_EQ(Bank.GetGroupStart(1), nullptr);
    ASSERT_EQ(Bank.GetTextureCount(), 1 + kTextureBankBuiltins);
    // Index 1 is the place the refused group's first frame would have had; the white texture now
    // stands there.
    EXPECT_EQ(g_pBankWhiteTexture, Bank.GetTexture(1));
    for (int32_t i = 0; i < Bank.GetTextureCount(); ++i)
    {
        STexture2D* pTexture = Bank.GetTexture(i);
        // A frame count left over from the refused group would reach past the last record: record
        // i may lead to no more than count - i frames.
        EXPECT_LE(pTexture->m_anScratch[1], Bank.GetTextureCount() - i) << i;
        // In a looping sequence of three frames over 1 second these times pick frames 0, 1 and 2,
        // so a stale count of 3 would be followed to its end.
        for (double dTime : {0.0, 0.4, 0.8})
        {
            const STexture2D* pFrame = GetAnimationFrameAt(pTexture, GetAnimationSlot(8), dTime);
            EXPECT_TRUE(pFrame >= Bank.GetTexture(0) && pFrame <= Bank.GetTexture(Bank.GetTextureCount() - 1)) << i;
        }
    }
    // The reused record must not keep pointing at the group that was dropped.
    EXPECT_EQ(Bank.GetTexture(1)->m_pGroup, nullptr);
}

// Format 6 holds a DDS image: the texture takes the image's size; one that
// does not decode stops the bank.
TEST(TextureBankTest, DdsTexturesAreDecodedAndBrokenOnesStopTheBank)
{
    SetErrorBoxEnabled(false);
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    DdsTest::SDdsDesc Desc;
    Desc.m_nWidth = 16;
    Desc.m_nHeight = 8;
    SGroupSource Group;
    // Two frames: the first a 16 x 8 image, the second plain 2 x 2 texels.
    Group.m_aFrames = {2};
    Group.m_nFirstFormat = 6;
    Group.m_aFirstImage = DdsTest::MakeDds(Desc, DdsTest::SolidPayload(Desc, 0xFF336699u));
    const std::vector<uint8_t> aBytes = BuildBank({Group});
    {
        CVantorTextureManager Bank(aBytes.data(), aBytes.size());
        EXPECT_TRUE(Bank.IsValid()) << Bank.GetMessage();
        ASSERT_EQ(Bank.GetTextureCount(), 2 + kTextureBankBuiltins);
        // The bank's own header says 2 x 2 for this texture; the size inside the image wins.
        EXPECT_EQ(Bank.GetTexture(0)->m_nWidth, 16);
        EXPECT_EQ(Bank.GetTexture(0)->m_nHeight, 8);
        ASSERT_NE(Bank.GetTexture(0)->m_pDeviceTexture, nullptr);
        EXPECT_EQ(Bank.GetTexture(0)->m_pDeviceTexture->GetWidth(), 16u);
        EXPECT_EQ(Bank.GetTexture(1)->m_nWidth, 2);  // the next frame read after the image
        // The built-ins: white, the normalisation cube map, the reflection ramp.
        EXPECT_EQ(g_pBankWhiteTexture, Bank.GetTexture(2));
        EXPECT_EQ(g_pNormalisationCubeMap, Bank.GetTexture(3));
        EXPECT_EQ(g_pReflectionRamp, Bank.GetTexture(4));
        ASSERT_NE(g_pNormalisationCubeMap->m_pDeviceTexture, nullptr);
        EXPECT_EQ(g_pNormalisationCubeMap->m_pDeviceTexture->GetFaceCount(), 6u);
        EXPECT_EQ(g_pNormalisationCubeMap->m_pDeviceTexture->GetWidth(), 256u);
        // Uploaded straight from the faces made once, and the ramp from its
        // pixels made once: the device holds exactly those texels.
        for (uint32_t f = 0; f < 6; ++f)
            EXPECT_TRUE(g_pNormalisationCubeMap->m_pDeviceTexture->GetLevelData(f, 0) == NormalisationCubeFaces()[f])
                << "face " << f;
        ASSERT_NE(g_pReflectionRamp->m_pDeviceTexture, nullptr);
        ASSERT_EQ(g_pReflectionRamp->m_pDeviceTexture->GetLevelCount(), 1u);
        const auto& aRamp = g_pReflectionRamp->m_pDeviceTexture->GetLevelData(0, 0);
        ASSERT_EQ(aRamp.size(), 256u * 256u * 4u);
        // Columns on both sides of the middle and at both edges. The left half is 0xCC, 204 or 0.8
        // of full, the right half white, so reading at u = 0.25, column 64, gives the darker
        // value.
        for (uint32_t x : {0u, 127u, 128u, 255u})
        {
            uint32_t nTexel = 0;
            std::memcpy(&nTexel, &aRamp[(size_t(200) * 256 + x) * 4], 4);
            EXPECT_EQ(nTexel, x < 128 ? 0xFFCCCCCCu : 0xFFFFFFFFu) << "column " << x;
        }
    }
    // Spoils the first byte of the DDS signature, so decoding fails at once.
    Group.m_aFirstImage[0] = 'X';
    const std::vector<uint8_t> aBroken = BuildBank({Group});
    CVantorTextureManager Broken(aBroken.data(), aBroken.size());
    EXPECT_FALSE(Broken.IsValid());
    // The very first texture failed, so no record of the group is kept and the built-ins start at
    // index 0.
    EXPECT_EQ(Broken.GetTextureCount(), kTextureBankBuiltins);
}

// An image file's texture holds, level by level, the texels the image decodes
// to: a DDS stored as the device keeps it (uploaded from the file's bytes) and
// one that is converted or holds part of its chain alike.
TEST(TextureBankTest, ImageFileTexturesHoldTheDecodedLevels)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    struct SCase
    {
        DdsTest::EDdsKind m_eKind;
        uint32_t m_nWidth, m_nHeight, m_nMips;
    };
    // A full chain halves down to 1 x 1: 16 x 8 has five levels and 8 x 4 has four. The 8 x 8 case
    // stores two of its four.
    const SCase aCases[] = {
        {DdsTest::e_Dds_A8R8G8B8, 16, 8, 5}, // the whole chain, as the device keeps it
        {DdsTest::e_Dds_DXT1, 16, 16, 5},
        {DdsTest::e_Dds_A8R8G8B8, 8, 8, 2},  // part of the chain
        {DdsTest::e_Dds_R8G8B8, 8, 4, 4},    // converted
        {DdsTest::e_Dds_L8, 4, 4, 1},
    };
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t nSeed = 12345;
    for (const SCase& c : aCases)
    {
        DdsTest::SDdsDesc Desc;
        Desc.m_eKind = c.m_eKind;
        Desc.m_nWidth = c.m_nWidth;
        Desc.m_nHeight = c.m_nHeight;
        Desc.m_nMipCount = c.m_nMips;
        std::vector<uint8_t> aPayload;
        for (uint32_t l = 0; l < c.m_nMips; ++l)
            for (uint32_t i = 0; i < DdsTest::DdsLevelBytes(Desc, l); ++i)
            {
                nSeed = nSeed * 1103515245u + 12345u;
                // Takes bits 16 to 23, because the low bits of such a generator repeat after a
                // short cycle.
                aPayload.push_back(uint8_t(nSeed >> 16));
            }
        const std::vector<uint8_t> aFile = DdsTest::MakeDds(Desc, aPayload);
        SarvelEngine::SImageData Image;
        // The decoder's result is the reference: the texture must match it level by level,
        // whichever way the texels were uploaded.
        ASSERT_TRUE(SarvelEngine::DecodeImage(aFile.data(), aFile.size(), Image)) << c.m_eKind;
        STexture2D Texture;
        ASSERT_TRUE(CreateTextureFromImageFile(aFile.data(), aFile.size(), &Texture)) << c.m_eKind;
        ASSERT_NE(Texture.m_pDeviceTexture, nullptr);
        EXPECT_EQ(Texture.m_nWidth, int32_t(c.m_nWidth));
        ASSERT_EQ(Texture.m_pDeviceTexture->GetLevelCount(), Image.m_nLevels) << c.m_eKind;
        for (uint32_t l = 0; l < Image.m_nLevels; ++l)
            EXPECT_TRUE(Texture.m_pDeviceTexture->GetLevelData(0, l) == Image.Level(0, l))
                << "kind " << c.m_eKind << ", level " << l;
        // The record is a plain local, so its device texture is given up by hand while the scope
        // still has its device.
        DestroyTexture2D(&Texture);
    }
}

// Made mip levels are the rounded 2x2 box average of the level above, an odd
// side repeating its last row or column: random texels on even, odd and mixed
// sides, read back level by level.
TEST(TextureBankTest, MadeMipLevelsAverageTheLevelAbove)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    uint32_t nSeed = 7;
    // The chains differ: 12 x 20 goes through 6 x 10, 3 x 5 and 1 x 2 to 1 x 1, and 1 x 8 starts
    // with a side that cannot be halved.
    for (const auto& [nWidth0, nHeight0] : {std::pair{64, 32}, std::pair{12, 20}, std::pair{7, 5}, std::pair{1, 8}})
    {
        std::vector<uint32_t> aLevel(size_t(nWidth0) * size_t(nHeight0));
        for (uint32_t& c : aLevel)
            c = nSeed = nSeed * 1664525u + 1013904223u;
        STexture2D Texture;
        ASSERT_TRUE(CreateTextureFromPixels(aLevel.data(), nWidth0, nHeight0, 0, 4, &Texture, false));
        Gpu::CTexture* pDevice = Texture.m_pDeviceTexture;
        ASSERT_NE(pDevice, nullptr);
        uint32_t nWidth = uint32_t(nWidth0), nHeight = uint32_t(nHeight0);
        for (uint32_t nLevel = 0; nLevel < pDevice->GetLevelCount(); ++nLevel)
        {
            Gpu::SLockedRect Locked;
            ASSERT_EQ(pDevice->LockRect(nLevel, &Locked, 0), Gpu::e_Result_Ok);
            size_t nWrong = 0;
            for (uint32_t y = 0; y < nHeight; ++y)
                for (uint32_t x = 0; x < nWidth; ++x)
                {
                    uint32_t n;
                    // Rows are stepped by the locked pitch, which need not equal 4 bytes times the
                    // width.
                    std::memcpy(&n, static_cast<const uint8_t*>(Locked.m_pBits) + size_t(y) * Locked.m_nPitch + 4 * x, 4);
                    // Counts the mismatches, so a bad level reports one failure instead of one per
                    // texel.
                    nWrong += n != aLevel[size_t(y) * nWidth + x];
                }
            pDevice->UnlockRect(nLevel);
            EXPECT_EQ(nWrong, 0u) << nWidth0 << "x" << nHeight0 << " level " << nLevel;
            // The last level has nothing below it to predict.
            if (nWidth == 1 && nHeight == 1)
                break;
            // A side of 1 stays 1 while the other goes on shrinking.
            const uint32_t nNextW = std::max(1u, nWidth / 2), nNextH = std::max(1u, nHeight / 2);
            std::vector<uint32_t> aNext(size_t(nNextW) * nNextH);
            for (uint32_t y = 0; y < nNextH; ++y)
                for (uint32_t x = 0; x < nNextW; ++x)
                    for (uint32_t b = 0; b < 32; b += 8)
                    {
                        // Starting at 2 rounds to nearest: channels 1, 1, 0, 0 give (2 + 2) / 4 =
                        // 1 instead of 0.
                        uint32_t nSum = 2;
                        // k / 2 picks the row and k % 2 the column of the 2 x 2 block. The clamp
                        // takes effect on a side of 1, where index 1 becomes 0 and the texel
                        // counts twice; a width of 7 gives 3 texels that read columns 0 to 5.
                        for (uint32_t k = 0; k < 4; ++k)
                            nSum += aLevel[size_t(std::min(nHeight - 1, 2 * y + k / 2)) * nWidth +
                                           std::min(nWidth - 1, 2 * x + k % 2)] >> b & 0xFF;
                        // The largest sum is 4 x 255 + 2 = 1022, and 1022 / 4 is 255, so a channel
                        // cannot spill into the next one.
                        aNext[size_t(y) * nNextW + x] |= nSum / 4 << b;
                    }
            // The next round compares with the average worked out here, not with the texels read
            // back, so an error in one level is not carried into the expectation for the next.
            aLevel.swap(aNext);
            nWidth = nNextW;
            nHeight = nNextH;
        }
        DestroyTexture2D(&Texture);
    }
}

// Each texel of the cube map holds the unit direction through it, 127 + 127 x.
TEST(TextureBankTest, NormalisationCubeTexelsPointAlongTheirFace)
{
    struct SCase
    {
        int32_t m_nFace, m_nRow, m_nColumn;
        uint32_t m_nTexel;
    };
    // Red, green and blue hold x, y and z. A component of 1 gives 127 + 127 = 254 or 0xFE, -1
    // gives 0 and one near 0 gives 127 or 0x7F; the faces run +X, -X, +Y, -Y, +Z, -Z. In the
    // corner each component is 0.577, and 127 + 127 x 0.577 = 200, or 0xC8.
    const SCase aCases[] = {{0, 128, 128, 0xFFFE7F7Fu}, {1, 128, 128, 0xFF007F7Fu}, {2, 128, 128, 0xFF7FFE7Fu},
                            {3, 128, 128, 0xFF7F007Fu}, {4, 128, 128, 0xFF7F7FFEu}, {5, 128, 128, 0xFF7F7F00u},
                            // +X at the top-left corner: (1, 1, 1) / sqrt 3.
                            {0, 0, 0, 0xFFC8C8C8u}};
    for (const SCase& Case : aCases)
        EXPECT_EQ(NormalisationCubeTexel(Case.m_nFace, Case.m_nRow, Case.m_nColumn), Case.m_nTexel)
            << "face " << Case.m_nFace << " row " << Case.m_nRow;
}

// The faces worked out once per run hold exactly the texels above, each face
// row by row, and every bank gets the same ones.
TEST(TextureBankTest, TheCubeFacesMadeOnceHoldEveryTexel)
{
    // Kept as a reference, so that the address can be compared at the end.
    const std::vector<std::vector<uint8_t>>& aFaces = NormalisationCubeFaces();
    ASSERT_EQ(aFaces.size(), 6u);
    size_t nWrong = 0;
    for (int32_t f = 0; f < 6; ++f)
    {
        // Checked before the loops, which would otherwise read past a short face.
        ASSERT_EQ(aFaces[size_t(f)].size(), size_t(kNormalisationCubeEdge) * kNormalisationCubeEdge * 4);
        for (int32_t r = 0; r < kNormalisationCubeEdge; ++r)
            for (int32_t c = 0; c < kNormalisationCubeEdge; ++c)
            {
                uint32_t n;
                std::memcpy(&n, &aFaces[size_t(f)][(size_t(r) * kNormalisationCubeEdge + size_t(c)) * 4], 4);
                nWrong += n != NormalisationCubeTexel(f, r, c);
            }
    }
    EXPECT_EQ(nWrong, 0u);
    // The same address on a second call shows that the faces are kept, not worked out again.
    EXPECT_EQ(&NormalisationCubeFaces(), &aFaces);
}

// The built-ins are the same device textures in every bank made on one
// device (a level load uploads none), outlive the bank that made them, and
// are made again on a new device.
TEST(TextureBankTest, BuiltinsAreSharedBetweenBanksOfOneDevice)
{
    SetErrorBoxEnabled(false);
    SGroupSource Group;
    Group.m_aFrames = {1};
    const std::vector<uint8_t> aBytes = BuildBank({Group});
    // Collects the built-ins' device textures in record order: white, cube map, ramp.
    std::vector<Gpu::CTexture*> apFirstDevice;
    {
        ResourceTest::CResourceScope Scope;
        ASSERT_TRUE(Scope.IsReady());
        // Made with new so that it can be deleted while the second bank is still in use.
        auto* pFirst = new CVantorTextureManager(aBytes.data(), aBytes.size());
        CVantorTextureManager Second(aBytes.data(), aBytes.size());
        ASSERT_EQ(Second.GetTextureCount(), 1 + kTextureBankBuiltins);
        for (int32_t i = 1; i <= kTextureBankBuiltins; ++i)
        {
            Gpu::CTexture* p = Second.GetTexture(i)->m_pDeviceTexture;
            ASSERT_NE(p, nullptr) << "built-in " << i;
            EXPECT_EQ(p, pFirst->GetTexture(i)->m_pDeviceTexture) << "built-in " << i;
            EXPECT_EQ(p->GetRefCount(), 3u) << "the kept one's reference and each bank's";
            apFirstDevice.push_back(p);
        }
        // Sharing stops at the built-ins: the group's own texture is created separately for each
        // bank.
        EXPECT_NE(Second.GetTexture(0)->m_pDeviceTexture, pFirst->GetTexture(0)->m_pDeviceTexture);
        // Drops one reference from each built-in; the kept one and the second bank's remain, so
        // the texels must still be readable.
        delete pFirst;
        // The second bank's built-ins still hold their texels.
        EXPECT_EQ(apFirstDevice[0]->GetRefCount(), 2u);
        EXPECT_EQ(Second.GetTexture(1)->m_nWidth, 32);
        uint32_t nWhite = 0;
        std::memcpy(&nWhite, Second.GetTexture(1)->m_pDeviceTexture->GetLevelData(0, 0).data(), 4);
        EXPECT_EQ(nWhite, 0xFFFFFFFFu);
        for (uint32_t f = 0; f < 6; ++f)
            EXPECT_TRUE(Second.GetTexture(2)->m_pDeviceTexture->GetLevelData(f, 0) == NormalisationCubeFaces()[f]);
        EXPECT_EQ(Second.GetTexture(3)->m_pDeviceTexture->GetWidth(), 256u);
    }
    // The first device has ended with its scope, so textures kept from it cannot serve here.
    ResourceTest::CResourceScope Other;
    ASSERT_TRUE(Other.IsReady());
    CVantorTextureManager Bank(aBytes.data(), aBytes.size());
    for (int32_t i = 1; i <= kTextureBankBuiltins; ++i)
    {
        Gpu::CTexture* p = Bank.GetTexture(i)->m_pDeviceTexture;
        ASSERT_NE(p, nullptr);
        // Compares the owning device rather than the old pointers, since a new texture may be
        // given the address of a freed one.
        EXPECT_EQ(p->GetDevice(), Other.Device()) << "made on the device the bank is made on";
    }
    EXPECT_EQ(Bank.GetTexture(2)->m_pDeviceTexture->GetFaceCount(), 6u);
    // Gives up the references held outside the banks while their device still exists. The bank
    // keeps its own, so its textures stay valid.
    ReleaseKeptBankBuiltins();
    EXPECT_EQ(Bank.GetTexture(2)->m_pDeviceTexture->GetRefCount(), 1u) << "the bank's own reference";
}

} // namespace

