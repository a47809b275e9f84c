// Resource files read into the bank table: ids, type masks, data blocks,
// fonts, and files that point outside themselves.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"
#include "support/dds_writer.h"
#include "support/render_resources_fixture.h"
#include "support/resource_file_writer.h"

using namespace ResourceWriter;

namespace
{

// Builds small resource files in memory from typed items, reads them into the global bank table
// and looks the results up by id, which is bank << 24 | type << 16 | index. Because the table
// outlives a test, the fixture resets it and installs the readers before each one and frees the
// banks afterwards. Freeing a bank also drops its readers, so loops that free and read again must
// install them again. Damaged files are made by overwriting bytes of a good file or changing its
// source font, then judged by message and by what the table holds.
SItem Text(const std::vector<uint16_t>& p_aCodes)
{
    SItem Item;
    Item.m_nType = 2;
    Item.m_sTag = "TEXT";
    Item.m_aPayload = BuildTextPayload(p_aCodes);
    return Item;
}

// A valid font that the bad-font test damages one field at a time. Its glyphs start at x 0, 5 and
// 10 and are 4 wide, so the last ends at 14 on a 16-texel page, and y 1 plus height 10 ends at 11.
SFontSource SmallFont()
{
    SFontSource Font;
    Font.m_nPageSize = 16;
    Font.m_fLineHeight = 10.0f;
    for (uint16_t i = 0; i < 3; ++i)
    {
        SGlyphSource G;
        G.m_fDrawWidth = 4;
        G.m_fAdvance = 5;
        G.m_nX = uint16_t(i * 5);
        G.m_nY = 1;
        G.m_nWidth = 4;
        G.m_nHeight = 10;
        Font.m_aGlyphs.push_back(G);
    }
    // Builds the page in place as 256 opaque black texels.
    Font.m_aPages.emplace_back(16 * 16, 0xFF000000u);
    return Font;
}

SItem FontItem(const SFontSource& p_Font)
{
    SItem Item;
    Item.m_nType = 3;
    Item.m_sTag = "FONT";
    Item.m_aPayload = BuildFontPayload(p_Font);
    return Item;
}

SItem Sound(size_t p_nBytes)
{
    SItem Item;
    Item.m_nType = 0;
    Item.m_sTag = "SND ";
    Item.m_aPayload.assign(p_nBytes, 0x55);
    return Item;
}

class ResourceBanksTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A refused file must not open a box during the run; the tests read the text through
        // GetLastResourceMessage instead.
        SetErrorBoxEnabled(false);
        ResetResourceBanks();
        for (int b = 0; b < kResourceBankCount; ++b)
            InstallResourceReaders(b, false);
    }
    void TearDown() override
    {
        for (int b = 0; b < kResourceBankCount; ++b)
            FreeResourceBank(b, 0xFFFFFFFFu);
    }
    // By default all types are read and bank -1 leaves the choice to the file's header. A bank of
    // 0 or more takes the place of the header's.
    static bool Read(const std::vector<uint8_t>& p_aBytes, uint32_t p_nMask = 0xFFFFFFFFu, int32_t p_nBank = -1)
    {
        return ReadResourceMemory(p_aBytes.data(), p_aBytes.size(), p_nMask, p_nBank);
    }
};

TEST_F(ResourceBanksTest, RoundTripOfTextsAndFontsByResourceId)
{
    SFileOptions Options;
    Options.m_nBank = 3;
    // An index counts within its own type, not over the file: the last text is the fourth item but
    // gets data index 1, hence id 0x03020001.
    const std::vector<uint8_t> aFile =
        BuildResourceFile({FontItem(SmallFont()), Text({1, 2, 3}), Sound(10), Text({3})}, Options);
    ASSERT_TRUE(Read(aFile));
    EXPECT_EQ(GetResourceCount(3, e_Resource_Data), 2);
    EXPECT_EQ(GetResourceCount(3, e_Resource_Font), 1);
    const auto* pText = static_cast<const TextCode*>(GetResource(MakeResourceId(3, 2, 0)));
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(TextLength(pText), 3);
    EXPECT_EQ(pText[2], 3);
    const auto* pSecond = static_cast<const TextCode*>(GetResource(0x03020001u));
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond[0], 3);
    // One code and its closing 0, two bytes each.
    EXPECT_EQ(GetResourceDataSize(0x03020001u), 4);
    const auto* pFont = static_cast<const CZunFont*>(GetResource(0x03030000u));
    ASSERT_NE(pFont, nullptr);
    EXPECT_EQ(pFont->m_nGlyphCount, 3);
    // The index equal to the count, an unknown type and an unknown bank read as null.
    EXPECT_EQ(GetResource(0x03020002u), nullptr);
    EXPECT_EQ(GetResource(0x03040000u), nullptr);
    // Bank 0x10 is 16, one past the last bank.
    EXPECT_EQ(GetResource(0x10020000u), nullptr);
    // Sounds had the default reader: read as null but counted.
    EXPECT_EQ(GetResourceCount(3, e_Resource_Sound), 1);
    EXPECT_EQ(GetResource(0x03000000u), nullptr);
}

TEST_F(ResourceBanksTest, WrongTagAndVersionAreReportedAndStillRead)
{
    // A wrong tag or version only leaves a message: the read still succeeds and the text can be
    // fetched. The version cases also check that the number itself appears in the message.
    for (const auto& [sTag, nVersion, sWords] :
         {std::tuple<std::string, int, std::string>{"XXXX", 0, "invalide"}, {"RKET", -2, "trop vielle: -2"},
          {"RKET", 3, "trop recente: 3"}})
    {
        SFileOptions Options;
        Options.m_sTag = sTag;
        Options.m_nVersion = nVersion;
        ASSERT_TRUE(Read(BuildResourceFile({Text({7})}, Options)));
        EXPECT_NE(std::string(GetLastResourceMessage()).find(sWords), std::string::npos) << GetLastResourceMessage();
        ASSERT_NE(GetResource(0x20000), nullptr);
        EXPECT_EQ(static_cast<const TextCode*>(GetResource(0x20000))[0], 7);
        // Freeing puts the slots back to their default callbacks, so without the next line the
        // following pass would not read its text.
        FreeResourceBank(0, 0xFFFFFFFFu);
        InstallResourceReaders(0, false);
    }
}

TEST_F(ResourceBanksTest, TypeMaskReadsOnlyTheSelectedTypesAndStops)
{
    const std::vector<uint8_t> aFile = BuildResourceFile({Sound(5), Text({1}), FontItem(SmallFont())}, SFileOptions());
    // Only the data bit is set, and bank 2 replaces the header's 0, so the text lands at
    // 0x02020000. The sound ahead of it has to be stepped over without being loaded.
    ASSERT_TRUE(Read(aFile, 1u << e_Resource_Data, 2));
    EXPECT_NE(GetResource(0x02020000u), nullptr);
    EXPECT_EQ(GetResourceSlot(2, e_Resource_Sound)->m_bLoaded, 0);
    EXPECT_EQ(GetResourceSlot(2, e_Resource_Font)->m_bLoaded, 0);
    EXPECT_EQ(GetResource(0x02030000u), nullptr);
}

TEST_F(ResourceBanksTest, DataSectionWithoutPayloadGetsNoBuffer)
{
    SItem Empty;
    Empty.m_nType = 2;
    // The items are counted, but with no bytes there is nothing to point at, so both ids read as
    // null.
    ASSERT_TRUE(Read(BuildResourceFile({Empty, Empty}, SFileOptions())));
    EXPECT_EQ(GetResourceCount(0, e_Resource_Data), 2);
    EXPECT_EQ(GetResource(0x20000), nullptr);
    EXPECT_EQ(GetResource(0x20001), nullptr);
}

// Stores the bytes exactly as given, whereas Text goes through BuildTextPayload, which closes the
// text with a 0 code.
SItem Raw(const std::vector<uint8_t>& p_aBytes)
{
    SItem Item;
    Item.m_nType = 2;
    Item.m_sTag = "TEXT";
    Item.m_aPayload = p_aBytes;
    return Item;
}

// Texts are read up to a 0 code: a block without one, or an odd-sized block
// before a text, must not send the readers past the buffer or misaligned.
TEST_F(ResourceBanksTest, DataBlocksEndWithAZeroCodeAndStayAligned)
{
    const std::vector<uint8_t> aFile = BuildResourceFile(
        {Raw({0x01, 0, 0x02, 0, 0x03, 0}), Raw({7, 7, 7}), Raw({0x01, 0, 0x02, 0, 0, 0}), Raw({0x41, 0, 0x42, 0}),
         Raw({9})},
        SFileOptions());
    ASSERT_TRUE(Read(aFile));
    struct SCase
    {
        uint32_t m_nId;
        int32_t m_nLength, m_nSize;
    };
    // The size is what the file held, without any closing 0 the loader adds: six bytes with no 0
    // give length 3 and size 6, while six bytes ending in their own 0 give length 2 and size 6.
    // The text at 0x20002 follows a three-byte block and must still start on an even address. The
    // single byte 9 reads as the whole code 9, so the byte after it must be 0 too.
    for (const SCase& Case : {SCase{0x20000, 3, 6}, SCase{0x20002, 2, 6}, SCase{0x20003, 2, 4}, SCase{0x20004, 1, 1}})
    {
        const auto* pText = static_cast<const TextCode*>(GetResource(Case.m_nId));
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pText) % alignof(TextCode), 0u) << std::hex << Case.m_nId;
        EXPECT_EQ(TextLength(pText), Case.m_nLength) << std::hex << Case.m_nId;
        EXPECT_EQ(GetResourceDataSize(Case.m_nId), Case.m_nSize) << std::hex << Case.m_nId;
    }
    EXPECT_EQ(static_cast<const TextCode*>(GetResource(0x20004))[0], 9);
    EXPECT_EQ(std::memcmp(GetResource(0x20001), "\7\7\7", 3), 0);
}

std::vector<uint8_t> DdsOf(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nColor)
{
    DdsTest::SDdsDesc Desc;
    Desc.m_nWidth = p_nWidth;
    Desc.m_nHeight = p_nHeight;
    return DdsTest::MakeDds(Desc, DdsTest::SolidPayload(Desc, p_nColor));
}

// Appends low byte first, the order of the file's numbers: 0x0102 becomes 02 01 00 00.
void PutU32(std::vector<uint8_t>& p_a, uint32_t p_n)
{
    for (int i = 0; i < 4; ++i)
        p_a.push_back(uint8_t(p_n >> (8 * i)));
}

// "DDSX" textures and fonts whose pages are DDS images ("OGLT") are decoded
// into device textures; a DDS that does not decode, or a page of the wrong
// size, is refused.
TEST_F(ResourceBanksTest, DdsTexturesAndGlyphPagesAreDecoded)
{
    // Decoded images become device textures, so this test needs the device resources the scope
    // sets up.
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    // The item header says 8 x 8 while the image passed in is 4 x 2; the checks below expect 4 and
    // 2, so the DDS decides. Its byte count goes in front of it.
    auto DdsTexture = [](const std::vector<uint8_t>& p_aDds) {
        SItem Item;
        Item.m_nType = 1;
        Item.m_sTag = "DDSX";
        Item.m_aPayload = {8, 0, 8, 0, 0, 0, 1, 0};  // the header's size is the DDS's to give
        PutU32(Item.m_aPayload, uint32_t(p_aDds.size()));
        Item.m_aPayload.insert(Item.m_aPayload.end(), p_aDds.begin(), p_aDds.end());
        return Item;
    };
    // The built payload ends with the raw page, 16 x 16 x 4 = 1024 bytes. Those are cut off and a
    // byte count and a DDS image take their place, leaving the glyph data as it was.
    auto DdsFont = [](const std::vector<uint8_t>& p_aPage) {
        SItem Item;
        Item.m_nType = 3;
        Item.m_sTag = "OGLT";
        Item.m_aPayload = BuildFontPayload(SmallFont());
        Item.m_aPayload.resize(Item.m_aPayload.size() - 16 * 16 * 4);  // the ARGB page goes
        PutU32(Item.m_aPayload, uint32_t(p_aPage.size()));
        Item.m_aPayload.insert(Item.m_aPayload.end(), p_aPage.begin(), p_aPage.end());
        return Item;
    };
    std::vector<uint8_t> aBroken = DdsOf(4, 2, 0xFF00FF00u);
    // Spoils the first letter of the DDS signature, so the image cannot be recognised.
    aBroken[0] = 'X';
    // A bad item does not fail the file: the read returns true, and the refused texture and font
    // keep their index but read as null.
    ASSERT_TRUE(Read(BuildResourceFile({DdsTexture(DdsOf(4, 2, 0xFF00FF00u)), DdsTexture(aBroken),
                                        DdsFont(DdsOf(16, 16, 0xFFFFFFFFu)), DdsFont(DdsOf(8, 8, 0xFFFFFFFFu))},
                                       SFileOptions())));
    const STexture2D* pTexture = static_cast<const STexture2D*>(GetResource(0x10000));
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(pTexture->m_nWidth, 4);
    EXPECT_EQ(pTexture->m_nHeight, 2);
    ASSERT_NE(pTexture->m_pDeviceTexture, nullptr);
    EXPECT_EQ(pTexture->m_pDeviceTexture->GetWidth(), 4u);
    EXPECT_EQ(GetResource(0x10001), nullptr);
    const CZunFont* pFont = static_cast<const CZunFont*>(GetResource(0x30000));
    ASSERT_NE(pFont, nullptr);
    ASSERT_NE(pFont->GetPage(0), nullptr);
    EXPECT_NE(pFont->GetPage(0)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(pFont->GetPage(0)->m_nWidth, 16);
    EXPECT_EQ(GetResource(0x30001), nullptr);  // an 8-texel page where 16 are announced
    EXPECT_NE(std::string(GetLastResourceMessage()).find("page DDS"), std::string::npos) << GetLastResourceMessage();
    // Freed here because Scope is destroyed when the test body ends, before TearDown frees the
    // banks; the device textures must go first.
    FreeResourceBank(0, 0xFFFFFFFFu);
}

int s_nEndCalls = 0;
void CountEnd(void*)
{
    ++s_nEndCalls;
}

TEST_F(ResourceBanksTest, FreeingAnEmptyBankStillCallsItsEndAndResetsTheSlot)
{
    s_nEndCalls = 0;
    // Only the end callback is supplied and nothing is loaded into bank 9, so the count shows that
    // the end runs even for an empty slot.
    SetResourceCallbacks(9, e_Resource_Sound, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, CountEnd, nullptr);
    // Mask 1 is the bit of type 0, the sounds. This call runs CountEnd and resets the slot, so the
    // second free finds the default end and the count stays at 1.
    FreeResourceBank(9, 1u);
    EXPECT_EQ(s_nEndCalls, 1);
    FreeResourceBank(9, 1u);
    EXPECT_EQ(s_nEndCalls, 1);  // back to the default end
}

TEST_F(ResourceBanksTest, SecondLoadIntoALoadedSlotReplacesTheItems)
{
    ASSERT_TRUE(Read(BuildResourceFile({Text({1}), Text({2})}, SFileOptions())));
    // The second file replaces the first instead of adding to it: the count drops from 2 to 1, and
    // the old second text must not remain reachable.
    ASSERT_TRUE(Read(BuildResourceFile({Text({9})}, SFileOptions())));
    EXPECT_EQ(GetResourceCount(0, e_Resource_Data), 1);
    EXPECT_EQ(static_cast<const TextCode*>(GetResource(0x20000))[0], 9);
    EXPECT_EQ(GetResource(0x20001), nullptr);
}

TEST_F(ResourceBanksTest, MissingFileIsSkipped)
{
    EXPECT_FALSE(LoadResourceFile("/Layer1/NoSuchBank", ".rck", 0xFFFFFFFFu, -1));
}

// Bad input: refused with a message, nothing read, never a crash.
TEST_F(ResourceBanksTest, BadFilesAreRefusedWithTheirMessage)
{
    // The cases overwrite fixed offsets of this file: the bank at 13, the data section's size at
    // 24, and from 32 the item counts, four bytes per type, so 32 + 8 is the count for type 2.
    std::vector<uint8_t> aGood = BuildResourceFile({Text({1, 2}), FontItem(SmallFont())}, SFileOptions());
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        const char* m_szMessage;
    };
    std::vector<SCase> aCases;
    {
        std::vector<uint8_t> a = aGood;
        a[32 + 8] = 5;  // five data blocks announced: the directory runs past the end
        aCases.push_back({"count past the end", a, "hors du fichier"});
    }
    {
        std::vector<uint8_t> a = aGood;
        // Makes the size 0x7FFFFFFF, the largest signed 32-bit value. Adding an offset to it in 32
        // bits would overflow, so the bounds check has to hold without that sum wrapping.
        a[56] = 0xFF, a[57] = 0xFF, a[58] = 0xFF, a[59] = 0x7F;  // first item's size
        aCases.push_back({"item size past the end", a, "hors du fichier"});
    }
    {
        std::vector<uint8_t> a = aGood;
        a.resize(a.size() - 1);
        aCases.push_back({"truncated last item", a, "hors du fichier"});
    }
    {
        std::vector<uint8_t> a = aGood;
        a[13] = 16;
        aCases.push_back({"bank above 15", a, "Numero de banque du fichier de ressource incorrect 16 possibilite[0, 15]"});
    }
    {
        std::vector<uint8_t> a = aGood;
        // All bits set reads as -1 in the count for type 3, the fonts.
        a[32 + 12] = 0xFF, a[32 + 13] = 0xFF, a[32 + 14] = 0xFF, a[32 + 15] = 0xFF;
        aCases.push_back({"negative count", a, "Nombre de ressources incorrect -1"});
    }
    // Two bytes short of the 32-byte header.
    aCases.push_back({"short header", std::vector<uint8_t>(aGood.begin(), aGood.begin() + 30), "tronque"});
    {
        std::vector<uint8_t> a = aGood;
        // The size becomes 0xFFFFFFF0, which would be a small negative number if taken as signed.
        a[24] = 0xF0, a[25] = 0xFF, a[26] = 0xFF, a[27] = 0xFF;  // a data section of 4 GiB
        aCases.push_back({"data section past the file", a, "Taille de la section de donnees incorrecte"});
    }
    {
        std::vector<uint8_t> a = aGood;
        a[24] = uint8_t(a[24] + 2);  // two bytes more than its items
        aCases.push_back({"data section beyond its items", a, "Taille de la section de donnees incorrecte"});
    }
    // A damaged header: no items, and a section of 1.16 GB.
    aCases.push_back({"section without items",
                      {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x23, 0x01, 0, 0x01, 0, 0xd7, 0xce, 0, 0x52, 0x4b, 0x45, 0x54, 0,
                       0,    0, 0, 0x67, 0x45, 0x23, 0x01, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0x53, 0x03, 0, 0, 0, 0, 0, 0},
                      "Taille de la section de donnees incorrecte"});
    for (const SCase& Case : aCases)
    {
        EXPECT_FALSE(Read(Case.m_aBytes)) << Case.m_szName;
        // Checked before ListResourceFile runs, because only the latest message is kept.
        EXPECT_NE(std::string(GetLastResourceMessage()).find(Case.m_szMessage), std::string::npos)
            << Case.m_szName << ": " << GetLastResourceMessage();
        EXPECT_EQ(GetResource(0x20000), nullptr) << Case.m_szName;
        SResourceFileHeader Header;
        int32_t nCount = 0;
        SResourceListEntry aEntries[8];
        // The listing parses the same bytes on its own, so it has to refuse each case as well.
        EXPECT_FALSE(ListResourceFile(Case.m_aBytes.data(), Case.m_aBytes.size(), &Header, aEntries, 8, &nCount))
            << Case.m_szName;
    }
}

// With the error boxes off (as the game runs), a refused bank leaves its
// line in the game's log.
TEST_F(ResourceBanksTest, ARefusedBankIsWrittenToTheLogWhenNoBoxShows)
{
    std::vector<uint8_t> a = BuildResourceFile({Text({1, 2}), FontItem(SmallFont())}, SFileOptions());
    a[24] = 0xF0, a[25] = 0xFF, a[26] = 0xFF, a[27] = 0xFF; // a data section of 4 GiB
    CZunFile LogFile;
    OpenLogFile(&LogFile);
    ASSERT_TRUE(LogFile.IsOpen());
    EXPECT_FALSE(Read(a));
    // Closed before the file is read back, so the line is on disk by then.
    CloseLogFile();
    std::ifstream f(GetUserFolder(e_UserFolderState) + "/Log.txt");
    // From here Text is this stream and hides the helper function of the same name used above.
    std::stringstream Text;
    Text << f.rdbuf();
    EXPECT_NE(Text.str().find("Taille de la section de donnees incorrecte"), std::string::npos) << Text.str();
}

TEST_F(ResourceBanksTest, BadFontsAreRefusedAndReadAsNull)
{
    struct SCase
    {
        const char* m_szName;
        void (*m_pfnBreak)(SFontSource&);
        const char* m_szMessage;
    };
    // Each function breaks one limit of SmallFont: x 14 + width 4 = 18 passes the 16-texel edge, y
    // 1 + height 16 = 17 passes the bottom, page 1 does not exist when there is one page, and 10
    // texels stand where 256 are needed.
    const SCase aCases[] = {
        {"glyph past the page's right edge", [](SFontSource& F) { F.m_aGlyphs[1].m_nX = 14; }, "Glyphe 1 hors de sa page"},
        {"glyph past the page's bottom", [](SFontSource& F) { F.m_aGlyphs[2].m_nHeight = 16; }, "Glyphe 2 hors de sa page"},
        {"glyph on a missing page", [](SFontSource& F) { F.m_aGlyphs[0].m_nPage = 1; }, "Glyphe 0 hors de sa page"},
        {"missing page texels", [](SFontSource& F) { F.m_aPages[0].resize(10); }, "Police tronquee"},
        {"no page", [](SFontSource& F) { F.m_aPages.clear(); }, "Police invalide"},
    };
    for (const SCase& Case : aCases)
    {
        SFontSource Font = SmallFont();
        Case.m_pfnBreak(Font);
        // The read succeeds although the font is refused; only that item is lost.
        ASSERT_TRUE(Read(BuildResourceFile({FontItem(Font)}, SFileOptions())));
        EXPECT_EQ(GetResource(0x30000), nullptr) << Case.m_szName;
        EXPECT_NE(std::string(GetLastResourceMessage()).find(Case.m_szMessage), std::string::npos)
            << Case.m_szName << ": " << GetLastResourceMessage();
        FreeResourceBank(0, 0xFFFFFFFFu);
        InstallResourceReaders(0, false);
    }
}

TEST_F(ResourceBanksTest, ListingGivesIdsTagsAndSizes)
{
    SFileOptions Options;
    Options.m_nBank = 15;
    const std::vector<uint8_t> a = BuildResourceFile({Text({1, 2}), FontItem(SmallFont()), Sound(3)}, Options);
    SResourceFileHeader Header;
    SResourceListEntry aEntries[4];
    int32_t nCount = 0;
    // Entries come out in order of type, not in the order the items were given: the sound was
    // added last but is type 0, so it is listed first.
    ASSERT_TRUE(ListResourceFile(a.data(), a.size(), &Header, aEntries, 4, &nCount));
    ASSERT_EQ(nCount, 3);
    EXPECT_EQ(aEntries[0].m_nId, 0x0F000000u);
    EXPECT_EQ(aEntries[0].m_nBytes, 3u);
    EXPECT_EQ(aEntries[1].m_nId, 0x0F020000u);
    EXPECT_STREQ(aEntries[1].m_acTag, "TEXT");
    EXPECT_EQ(aEntries[2].m_nId, 0x0F030000u);
}

} // namespace
