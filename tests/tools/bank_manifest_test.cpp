// The bank tool's manifest: ids in order, texts through the code page, and
// the lines it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bank_manifest.h"
#include "support/resource_file_writer.h"

namespace
{

// Writes a page where a, b, c and é have the codes 1 to 4 and returns its path. The tests'
// expected codes rest on this order, so a character added in front would shift them.
std::string WriteCodePage()
{
    // In the test process's own home folder, which goes when the process ends.
    const char* szHome = std::getenv("HOME");
    const std::string sPath = std::string(szHome != nullptr ? szHome : ".") + "/bank_manifest_codepage.chars";
    const std::string sChars = "abcé\n";
    ResourceWriter::WriteBytes(sPath, std::vector<uint8_t>(sChars.begin(), sChars.end()));
    return sPath;
}

TEST(BankManifestTest, TextsBecomeCodesOfTheCodePage)
{
    SBankManifest Manifest;
    std::string sError;
    // The doubled backslash reaches the parser as \n inside the quotes. Text and codes lines share
    // one run of indices, hence 0 and then 1.
    const std::string sText = "bank 4\ncodepage " + WriteCodePage() + "\ntext 0 \"cab\\né\"  # comment\ncodes 1 3500 7\n";
    ASSERT_TRUE(ParseBankManifest(sText, ".", Manifest, &sError)) << sError;
    EXPECT_EQ(Manifest.m_nBank, 4);
    ASSERT_EQ(Manifest.m_aItems.size(), 2u);
    // c, a, b give 3, 1, 2; the line break has the fixed code 4000, outside the page's own
    // numbering, and é gives 4.
    const std::vector<uint8_t> aExpected = ResourceWriter::BuildTextPayload({3, 1, 2, 4000, 4});
    EXPECT_EQ(Manifest.m_aItems[0].m_aPayload, aExpected);
    EXPECT_EQ(Manifest.m_aItems[1].m_aPayload, ResourceWriter::BuildTextPayload({3500, 7}));
}

// "\e" in a quoted text is the escape code of the inline tags, set by a
// "tagescape" line before it; without one the text is refused.
TEST(BankManifestTest, TagEscapesInTextsBecomeTheEscapeCode)
{
    const std::string sPage = "codepage " + WriteCodePage() + "\n";
    SBankManifest Manifest;
    std::string sError;
    // The parser sees \eab\e\ec: each \e becomes 3500 by itself, even two in a row, and the
    // letters after it are looked up as usual.
    ASSERT_TRUE(ParseBankManifest(sPage + "tagescape 3500\ntext 0 \"\\eab\\e\\ec\"\n", ".", Manifest, &sError))
        << sError;
    ASSERT_EQ(Manifest.m_aItems.size(), 1u);
    EXPECT_EQ(Manifest.m_aItems[0].m_aPayload, ResourceWriter::BuildTextPayload({3500, 1, 2, 3500, 3500, 3}));
    // This text has the code page but no tagescape line, so the setting of the parse above must
    // not carry over.
    SBankManifest Refused;
    EXPECT_FALSE(ParseBankManifest(sPage + "text 0 \"a\\eb\"\n", ".", Refused, &sError));
    EXPECT_NE(sError.find("tagescape"), std::string::npos) << sError;
}

// The character map gives each byte its character's code (Windows-1252 above
// 0x7F); characters the page lacks show as its question mark.
TEST(BankManifestTest, CharacterMapGivesEachByteItsGlyphCode)
{
    const char* szHome = std::getenv("HOME");
    const std::string sPath = std::string(szHome != nullptr ? szHome : ".") + "/bank_manifest_charmap.chars";
    // The page numbers a, colon, question mark, é and the euro sign 1 to 5.
    const std::string sChars = "a:?\u00e9\u20ac\n";
    ResourceWriter::WriteBytes(sPath, std::vector<uint8_t>(sChars.begin(), sChars.end()));
    SBankManifest Manifest;
    std::string sError;
    ASSERT_TRUE(ParseBankManifest("codepage " + sPath + "\ncharmap 0\n", ".", Manifest, &sError)) << sError;
    ASSERT_EQ(Manifest.m_aItems.size(), 1u);
    const std::vector<uint8_t>& a = Manifest.m_aItems[0].m_aPayload;
    // 256 entries of two bytes each. This must stop the test on failure, since Code reads the
    // payload without checking its length.
    ASSERT_GE(a.size(), 512u);
    auto Code = [&](int b) { return int(a[size_t(b) * 2]) | int(a[size_t(b) * 2 + 1]) << 8; };
    // 0xE9 and 0x80 are é and the euro sign in Windows-1252. The letter b, the unassigned 0x81 and
    // control byte 1 aren't in the page, so they get the question mark's 3, while 0 and the line
    // break keep codes of their own.
    const struct
    {
        int m_nByte;
        int m_nCode;
    } aCases[] = {{0, 0}, {'a', 1}, {':', 2}, {'?', 3}, {0xE9, 4}, {0x80, 5}, {'\n', 4000}, {'b', 3}, {0x81, 3}, {1, 3}};
    for (const auto& c : aCases)
        EXPECT_EQ(Code(c.m_nByte), c.m_nCode) << c.m_nByte;
    std::string sBad;
    SBankManifest Other;
    EXPECT_FALSE(ParseBankManifest("charmap 0\n", ".", Other, &sBad));
    EXPECT_EQ(sBad, "line 1: a character map needs a code page first");
}

TEST(BankManifestTest, GeneratedTexturesInOrder)
{
    SBankManifest Manifest;
    std::string sError;
    // The placeholders line makes two 16 x 8 textures from index 1 on, labelled from 40, so the
    // three lines yield four items and the rule must take index 3.
    const std::string sText = "solid 0 2 1 FF102030\nplaceholders 1 2 16 8 40\nrule 3 v\n";
    ASSERT_TRUE(ParseBankManifest(sText, ".", Manifest, &sError)) << sError;
    ASSERT_EQ(Manifest.m_aItems.size(), 4u);
    for (const auto& Item : Manifest.m_aItems)
        EXPECT_EQ(Item.m_nType, 1);
    EXPECT_EQ(Manifest.m_aItems[0].m_aPayload,
              ResourceWriter::BuildTexturePayload(2, 1, false, {0xFF102030u, 0xFF102030u}));
    // The second placeholder carries the next label.
    EXPECT_EQ(Manifest.m_aItems[2].m_aPayload,
              ResourceWriter::BuildTexturePayload(16, 8, false, MakePlaceholderPixels(16, 8, 41)));
    // A placeholder is opaque, with the number printed in black where it fits.
    const std::vector<uint32_t> aBig = MakePlaceholderPixels(32, 32, 7);
    // Pixels are stored row by row as ARGB, so this is the middle of the 32 x 32 image and the
    // shift leaves its alpha.
    EXPECT_EQ(aBig[16 * 32 + 16] >> 24, 0xFFu);
    EXPECT_NE(std::count(aBig.begin(), aBig.end(), 0xFF000000u), 0);
    // A vertical rule: opaque in columns 31 and 32 only.
    const std::vector<uint32_t> aRule = MakeRulePixels(true);
    EXPECT_EQ(aRule[10 * 64 + 31], 0xFFFFFFFFu);
    EXPECT_EQ(aRule[10 * 64 + 30] >> 24, 0u);
}

TEST(BankManifestTest, BadLinesAreRefusedWithTheirReason)
{
    const std::string sCodePage = "codepage " + WriteCodePage() + "\n";
    const struct
    {
        std::string m_sText;
        const char* m_szError;
    } aCases[] = {
        {sCodePage + "text 0 \"a\"\ntext 0 \"b\"\n", "line 3: duplicate resource id 0x00020000"},
        {sCodePage + "text 1 \"a\"\n", "line 2: resource id 0x00020001 leaves a gap"},
        {"bank 2\nmovie 0 a.mp4\n", "line 2: unknown resource type 'movie'"},
        {sCodePage + "text 0 \"abz\"\n", "line 2: character U+007A at 2 is not in the code page"},
        {"codes 0 70000\n", "line 1: code 70000 is out of range 0..65535"},
        {"text 0 \"a\"\n", "line 1: a text needs a code page first"},
        {"bank 16\n", "line 1: bank number must be 0..15"},
        {"font 0 /no/such/file.fnt\n", "line 1: can't read '/no/such/file.fnt'"},
        {"placeholders 1 3 8 8 0\n", "line 1: texture index 1 must be 0"},
        {"solid 0 8 8 red\n", "line 1: a solid colour is eight hexadecimal digits"},
        {"placeholders 0 3 0 8 0\n", "line 1: a generated texture is 1..4096 texels"},
        {"rule 0 x\n", "line 1: bad rule line"},
    };
    for (const auto& Case : aCases)
    {
        // A fresh manifest for each case, so no items or settings remain from the one before.
        SBankManifest Manifest;
        std::string sError;
        EXPECT_FALSE(ParseBankManifest(Case.m_sText, ".", Manifest, &sError)) << Case.m_sText;
        // rfind with position 0 matches only at the start, so a message may go on after the
        // expected text.
        EXPECT_EQ(sError.rfind(Case.m_szError, 0), 0u) << sError;
    }
}

} // namespace
