// Game text: code classes, measuring, drawing through a recording quad sink,
// tags, number formatting, 8-bit conversion and the text helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/log.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "support/resource_file_writer.h"

using namespace ResourceWriter;

namespace
{

std::vector<STextQuad> s_aQuads;
void Record(const STextQuad& p_Quad, void*)
{
    s_aQuads.push_back(p_Quad);
}

class GameTextTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetErrorBoxEnabled(false);
        ResetResourceBanks();
        InstallResourceReaders(0, false);
        SetFontWidthScale(1.0f);
        SetDirectTextQuadSink(Record, nullptr);
        SetHudTextQuadSink(Record, nullptr);
        s_aQuads.clear();
        // Glyphs: code 1 advance 10, code 2 advance 20; line height 50, cap offset 10.
        SFontSource Font;
        Font.m_nPageSize = 64;
        Font.m_fLineHeight = 50.0f;
        Font.m_fCapOffset = 10.0f;
        for (int i = 0; i < 2; ++i)
        {
            SGlyphSource G;
            G.m_fDrawWidth = float(10 * (i + 1));
            G.m_fAdvance = float(10 * (i + 1));
            G.m_nX = uint16_t(i * 20);
            G.m_nWidth = uint16_t(10 * (i + 1));
            G.m_nHeight = 50;
            Font.m_aGlyphs.push_back(G);
        }
        Font.m_aPages.emplace_back(64 * 64, 0x80123456u);
        SItem FontItem;
        FontItem.m_nType = 3;
        FontItem.m_aPayload = BuildFontPayload(Font);
        SItem Digits;
        Digits.m_nType = 2;
        Digits.m_aPayload = BuildTextPayload({100, 101, 102, 103, 104, 105, 106, 107, 108, 109});
        SItem Lower, Upper, Space, Default;
        Lower.m_aPayload = BuildTextPayload({201, 202, 203});
        Upper.m_aPayload = BuildTextPayload({301, 302});
        Space.m_aPayload = BuildTextPayload({401, 402});
        Default.m_aPayload = BuildTextPayload({501});
        const std::vector<uint8_t> aFile =
            BuildResourceFile({Digits, Lower, Upper, Space, Default, FontItem}, SFileOptions());
        ASSERT_TRUE(ReadResourceMemory(aFile.data(), aFile.size(), 0xFFFFFFFFu, -1));
        m_pFont = static_cast<CZunFont*>(GetResource(0x30000));
        ASSERT_NE(m_pFont, nullptr);
        SetDigitsTextId(0x20000);
        SetAllCharacterTextIds(0x20004);
        SetCharacterTextId(0, 0x20001);
        SetCharacterTextId(1, 0x20002);
        SetCharacterTextId(2, 0x20000);
        SetCharacterTextId(3, 0x20003);
    }
    void TearDown() override
    {
        SetTextTagTable(nullptr);
        SetTextTagCode(0);
        FreeResourceBank(0, 0xFFFFFFFFu);
        SetDirectTextQuadSink(nullptr, nullptr);
        SetHudTextQuadSink(nullptr, nullptr);
        SetFontWidthScale(1.3333334f);
    }
    CZunFont* m_pFont = nullptr;
};

TEST_F(GameTextTest, LoadSetsModeThreeAndHeightThirtyAndWhitensPages)
{
    EXPECT_FLOAT_EQ(m_pFont->m_fCharHeight, 30.0f);
    EXPECT_FLOAT_EQ(m_pFont->m_fGlyphScale, 30.0f / 40.0f);
    EXPECT_FLOAT_EQ(m_pFont->m_afScale[0], 1.0f);
    EXPECT_EQ(SCodePage::GetCodeClass(0), 0);
    EXPECT_EQ(SCodePage::GetCodeClass(2000), 1);
    EXPECT_EQ(SCodePage::GetCodeClass(2001), 3000);
    EXPECT_EQ(SCodePage::GetCodeClass(4000), 4000);
    EXPECT_EQ(SCodePage::GetCodeClass(4001), 4001);
    EXPECT_NE(m_pFont->GetGlyph(2), nullptr);
    EXPECT_EQ(m_pFont->GetGlyph(3), nullptr);
}

TEST_F(GameTextTest, MeasuringCountsAdvancesAndNewLines)
{
    const float s = 0.75f;
    const TextCode aOne[] = {1, 2, 0};
    float w, h;
    m_pFont->MeasureTextPlain(aOne, &w, &h);
    EXPECT_FLOAT_EQ(w, 30.0f * s);
    EXPECT_FLOAT_EQ(h, 50.0f * s);
    const TextCode aNewLine[] = {1, kTextNewLine, 0};
    m_pFont->MeasureTextPlain(aNewLine, &w, &h);
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_FLOAT_EQ(h, 100.0f * s);
    const TextCode aNothing[] = {3001, 3999, 4001, 9000, 0};
    m_pFont->MeasureTextPlain(aNothing, &w, &h);
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_FLOAT_EQ(h, 0.0f);
}

TEST_F(GameTextTest, DrawingEmitsShadowThenTextAndReturnsThePen)
{
    const TextCode aText[] = {1, 3500, kTextNewLine, 2, 0};
    float x = 100.0f, y = 50.0f;
    const float fPen = m_pFont->DrawText(&x, &y, aText, true, 1, true, true);
    // Code 3500 and the new line draw nothing; the new line returns the pen to 0.
    ASSERT_EQ(s_aQuads.size(), 4u);
    EXPECT_EQ(s_aQuads[0].m_nColor, 0xFF000000u);
    EXPECT_EQ(s_aQuads[1].m_nColor, 0xFEFFFFFFu);
    EXPECT_FLOAT_EQ(fPen, 20.0f * 0.75f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    // Without a device the back buffer is taken as 640 x 480: virtual = pixels.
    EXPECT_NEAR(s_aQuads[1].m_afX[0], 100.0f, 1e-3);
    EXPECT_NEAR(s_aQuads[1].m_afX[1] - s_aQuads[1].m_afX[0], 10.0f * 0.75f, 1e-3);
    EXPECT_NEAR(s_aQuads[1].m_afY[2] - s_aQuads[1].m_afY[0], 50.0f * 0.75f, 1e-3);
    EXPECT_NEAR(s_aQuads[3].m_afX[0], 0.0f, 1e-3);
    EXPECT_GT(s_aQuads[0].m_afX[0], s_aQuads[1].m_afX[0]);
    // Texture coordinates from the page rectangle: u = (x + 0.5) / S, v = 1 - (y - S) / S.
    EXPECT_FLOAT_EQ(s_aQuads[1].m_afU[0], 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(s_aQuads[1].m_afU[1], 9.5f / 64.0f);
    EXPECT_FLOAT_EQ(s_aQuads[1].m_afV[0], 2.0f);
    EXPECT_FLOAT_EQ(s_aQuads[1].m_afV[2], 1.0f - (0.0f - 64.0f + 50.0f) / 64.0f);
}

TEST_F(GameTextTest, ColourTagSwitchesAndRestoresColours)
{
    const TextCode aRed[] = {7, 0};
    STextTag aTags[2] = {};
    aTags[0].m_pName = aRed;
    aTags[0].m_nType = 4;
    aTags[0].m_nColor = 0xFFFF0000u;
    aTags[1].m_nType = 6;
    SetTextTagTable(aTags);
    SetTextTagCode(3500);
    const TextCode aText[] = {1, 3500, 7, 2, 3500, 7, 1, 0};
    float x = 0, y = 0;
    m_pFont->DrawText(&x, &y, aText, true, 1, true, true);
    ASSERT_EQ(s_aQuads.size(), 6u);
    EXPECT_EQ(s_aQuads[3].m_nColor, 0xFEFF0000u);  // text colour keeps the start alpha
    EXPECT_EQ(s_aQuads[2].m_nColor, 0xFE7F0000u);  // shadow: the entry halved
    EXPECT_EQ(s_aQuads[5].m_nColor, 0xFEFFFFFFu);  // the same tag again switches back
    EXPECT_EQ(m_pFont->GetColor(), 0xFEFFFFFFu);
    float w, h;
    m_pFont->MeasureText(aText, &w, &h);
    EXPECT_FLOAT_EQ(w, 40.0f * 0.75f);
}

// An image tag with a negative scale is the picture mirrored in its own box
// after the pen; an entry whose name is empty matches no tag.
TEST_F(GameTextTest, MirroredImageTagsKeepTheirBoxAndEmptyNamesMatchNothing)
{
    const TextCode aEmpty[] = {0}, aName[] = {7, 0};
    STextTag aTags[3] = {};
    aTags[0].m_pName = aEmpty;
    aTags[0].m_nType = 4;
    aTags[0].m_nColor = 0xFFFF0000u;
    aTags[1].m_pName = aName;
    aTags[1].m_nType = 1;
    aTags[1].m_nTextureId = 0x10000;
    const float afUV[4] = {0.25f, 0.0f, 0.75f, 0.5f};
    std::copy(afUV, afUV + 4, aTags[1].m_afUV);
    aTags[1].m_nTint = 0xFF808080u;
    aTags[2].m_nType = 6;
    SetTextTagTable(aTags);
    SetTextTagCode(3500);
    SetFontWidthScale(1.0f);
    const TextCode aText[] = {1, 3500, 7, 1, 0};
    // Width 0.5 x 1 x 30 = 15 and height 0.5 x 2 x 30 = 30 whatever the signs.
    struct SCase
    {
        float m_fScaleX, m_fScaleY;
        bool m_bSwapU, m_bSwapV;
    };
    for (const SCase& Case : {SCase{1, 2, false, false}, SCase{-1, 2, true, false}, SCase{1, -2, false, true},
                              SCase{-1, -2, true, true}})
    {
        s_aQuads.clear();
        aTags[1].m_afScale[0] = Case.m_fScaleX;
        aTags[1].m_afScale[1] = Case.m_fScaleY;
        float x = 0, y = 0;
        const float fPen = m_pFont->DrawText(&x, &y, aText, false, 1, true, true);
        ASSERT_EQ(s_aQuads.size(), 3u) << Case.m_fScaleX << Case.m_fScaleY;
        const STextQuad& Image = s_aQuads[1];
        EXPECT_EQ(s_aQuads[0].m_nColor, 0xFEFFFFFFu);  // no colour switch from the empty name
        EXPECT_EQ(Image.m_nColor, 0xFE808080u);
        EXPECT_NEAR(Image.m_afX[0], 7.5f, 1e-3);
        EXPECT_NEAR(Image.m_afX[1], 22.5f, 1e-3);
        EXPECT_NEAR(Image.m_afY[2] - Image.m_afY[0], 30.0f, 1e-3);
        EXPECT_FLOAT_EQ(Image.m_afU[0], Case.m_bSwapU ? 0.75f : 0.25f);
        EXPECT_FLOAT_EQ(Image.m_afU[1], Case.m_bSwapU ? 0.25f : 0.75f);
        EXPECT_FLOAT_EQ(Image.m_afV[0], Case.m_bSwapV ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(Image.m_afV[2], Case.m_bSwapV ? 0.0f : 0.5f);
        // The glyph after the picture starts at its right edge.
        EXPECT_NEAR(s_aQuads[2].m_afX[0], 22.5f, 1e-3);
        EXPECT_NEAR(fPen, 30.0f, 1e-3);
        float w = 0, h = 0;
        m_pFont->MeasureText(aText, &w, &h);
        EXPECT_NEAR(w, 30.0f, 1e-3);
    }
}

TEST_F(GameTextTest, FormatNumberAndAsciiConversion)
{
    TextCode a[16];
    ASSERT_NE(m_pFont->FormatNumber(-5, a), nullptr);
    EXPECT_EQ(TextLength(a), 1);
    EXPECT_EQ(a[0], 100);
    m_pFont->FormatNumber(1200, a);
    EXPECT_EQ(TextLength(a), 4);
    EXPECT_EQ(a[0], 101);
    EXPECT_EQ(a[3], 100);
    m_pFont->FormatNumber(2147483647, a);
    EXPECT_EQ(TextLength(a), 10);
    EXPECT_EQ(a[0], 102);
    EXPECT_EQ(a[9], 107);
    ConvertAsciiToText("A b", a);
    ASSERT_EQ(TextLength(a), 3);
    EXPECT_EQ(a[0], 301);
    EXPECT_EQ(a[1], 402);
    EXPECT_EQ(a[2], 202);
    // A class text shorter than the index, and a class without a text, give no code.
    ConvertAsciiToText("z", a);
    EXPECT_EQ(TextLength(a), 0);
    // A missing digits text, and one shorter than ten codes, count as missing.
    for (uint32_t nId : {0x20099u, 0x20003u})
    {
        SetDigitsTextId(nId);
        EXPECT_EQ(m_pFont->FormatNumber(9, a), nullptr) << std::hex << nId;
        EXPECT_EQ(a[0], 0);
    }
}

// Batched text with an outline: every glyph's four outline quads come
// before any fill, so no outline covers the glyph before it.
TEST_F(GameTextTest, BatchedTextDrawsAllOutlinesFirst)
{
    const TextCode aText[] = {1, 2, 1, 0};
    m_pFont->SetColor(0xFF00FF00u);
    float x = 0.0f, y = 0.0f;
    m_pFont->DrawTextBatched(&x, &y, aText, 0.05f, 0xFF000000u, true, 1);
    ASSERT_EQ(s_aQuads.size(), 15u);
    for (size_t i = 0; i < s_aQuads.size(); ++i)
        EXPECT_EQ(s_aQuads[i].m_nColor, i < 12 ? 0xFF000000u : 0xFF00FF00u) << i;
    // The fills keep the glyph order, left to right.
    EXPECT_LT(s_aQuads[12].m_afX[0], s_aQuads[13].m_afX[0]);
    EXPECT_LT(s_aQuads[13].m_afX[0], s_aQuads[14].m_afX[0]);
    EXPECT_EQ(m_pFont->GetColor(), 0xFF00FF00u);
}

TEST(TextHelpersTest, LengthCompareCopyAppend)
{
    EXPECT_EQ(TextLength(nullptr), 0);
    const TextCode a[] = {1, 2, 0}, b[] = {1, 2, 3, 0}, c[] = {0xFFFF, 0};
    EXPECT_EQ(TextCompare(a, b), -1);
    EXPECT_EQ(TextCompare(b, a), 1);
    EXPECT_EQ(TextCompare(a, a), 0);
    EXPECT_EQ(TextCompare(c, a), 1);  // unsigned codes
    TextCode d[8];
    TextCopy(a, d);
    TextAppend(b, d);
    TextAppendChar(9, d);
    const TextCode aExpected[] = {1, 2, 1, 2, 3, 9, 0};
    EXPECT_EQ(TextCompare(d, aExpected), 0);
}

} // namespace
