// The bank tool's dump: every item with its texts decoded through the code
// page, its texture and font sizes, and damaged files refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank_dump.h"
#include "platform/log.h"
#include "support/resource_file_writer.h"

namespace
{

using namespace ResourceWriter;

TEST(BankDumpTest, ItemsWithTheirTextsAndSizes)
{
    SetErrorBoxEnabled(false);
    std::vector<uint32_t> aCodePage;
    // A character's code is its place in the page counted from 1, so H is 1, é is 2 and l is 3.
    ASSERT_TRUE(DecodeUtf8("Hélo wr\"d", aCodePage));
    std::vector<uint16_t> aCodes;
    std::string sWhy;
    ASSERT_TRUE(TextToCodes("Héllo \"wörld\"\nlo", aCodePage, aCodes, &sWhy) == false);  // no ö in the page
    // The line break passes although the page doesn't list it; the round trip below shows it has a
    // code of its own.
    ASSERT_TRUE(TextToCodes("Héllo \"wrld\"\nlo", aCodePage, aCodes, &sWhy)) << sWhy;
    EXPECT_EQ(DecodeGameText(aCodes.data(), aCodes.size(), aCodePage), "Héllo \"wrld\"\nlo");

    std::vector<SItem> aItems(6);
    // The tag picks how a data block is shown: TEXT as a quoted string, CODE as numbers, the
    // unknown DATA as hex bytes.
    aItems[0].m_nType = 2, aItems[0].m_sTag = "TEXT", aItems[0].m_aPayload = BuildTextPayload(aCodes);
    aItems[1].m_nType = 2, aItems[1].m_sTag = "CODE", aItems[1].m_aPayload = BuildTextPayload({3500, 7, 65535});
    // Raw little-endian codes 1 and 2 ("Hé"), written without BuildTextPayload so that the closing
    // 0 is absent.
    aItems[2].m_nType = 2, aItems[2].m_sTag = "TEXT", aItems[2].m_aPayload = {1, 0, 2, 0};
    aItems[3].m_nType = 2, aItems[3].m_sTag = "DATA", aItems[3].m_aPayload = {0xAB, 0xCD};
    aItems[4].m_nType = 1, aItems[4].m_sTag = "ARGB", aItems[4].m_aPayload = BuildTexturePayload(8, 4, true, std::vector<uint32_t>(32, 0x80FF0000u));
    SFontSource Font;
    Font.m_nPageSize = 16;
    Font.m_fLineHeight = 29.0f;
    Font.m_aGlyphs.resize(3);
    Font.m_aPages.emplace_back(16 * 16, 0xFFFFFFFFu);
    aItems[5].m_nType = 3, aItems[5].m_sTag = "FONT", aItems[5].m_aPayload = BuildFontPayload(Font);
    SFileOptions Options;
    // The bank is the top byte of each id, followed by the type and an index counted per type: the
    // second data block of bank 7 is 0x07020001.
    Options.m_nBank = 7;
    const std::vector<uint8_t> aFile = BuildResourceFile(aItems, Options);

    std::string sOut, sError;
    ASSERT_TRUE(DumpResourceFile(aFile, aCodePage, sOut, &sError)) << sError;
    for (const char* szLine : {"bank 7, version 0, 0 sounds, 1 textures, 4 data blocks, 1 fonts",
                               "0x07010000  texture  ARGB  8 x 4 ARGB, alpha forced opaque\n",
                               "0x07020000  data     TEXT  \"Héllo \\\"wrld\\\"\\nlo\"\n",
                               "0x07020001  data     CODE  3500 7 65535\n",
                               "0x07020002  data     TEXT  \"Hé\" (no terminating 0)\n",
                               "0x07020003  data     DATA  2 bytes: AB CD\n",
                               "0x07030000  font     FONT  3 glyphs, 1 pages of 16 texels, line height 29\n"})
        EXPECT_NE(sOut.find(szLine), std::string::npos) << szLine << "\nin:\n" << sOut;
    // Without a code page the codes are shown as numbers.
    ASSERT_TRUE(DumpResourceFile(aFile, {}, sOut, &sError));
    // The same block as "Hé" above, now as its bare codes.
    EXPECT_NE(sOut.find("0x07020002  data     TEXT  1 2 (no terminating 0)"), std::string::npos) << sOut;

    // With three bytes gone from the end, the file no longer holds all it declares; the dump must
    // fail with a message saying that something lies outside the file.
    std::vector<uint8_t> aCut = aFile;
    aCut.resize(aCut.size() - 3);
    EXPECT_FALSE(DumpResourceFile(aCut, aCodePage, sOut, &sError));
    EXPECT_NE(sError.find("hors du fichier"), std::string::npos) << sError;
}

} // namespace
