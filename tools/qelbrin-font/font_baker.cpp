/*
 * Renders a list of characters with FreeType and packs them into square pages, giving the glyph
 * records and page texels a font file is built from. The glyph list follows the order of the
 * characters, so a glyph's index is its code. A pen position and the list of pages are shared by
 * the whole packing loop: a full row moves the pen down, a full page starts a new one. Pages are
 * filled top row first and turned over at the end. The library and the face are released by hand
 * on each return after they are opened.
 */
#include "font_baker.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

std::vector<uint32_t> DefaultCodePage()
{
    std::vector<uint32_t> a;
    // Stops at 126, so the ASCII part has 95 entries and a character's place is its code minus 32:
    // 'A' (65) is entry 33.
    for (uint32_t c = 32; c < 127; ++c)
        a.push_back(c);
    for (uint32_t c : {0xE0u, 0xE2u, 0xE4u, 0xE7u, 0xE8u, 0xE9u, 0xEAu, 0xEBu, 0xEEu, 0xEFu, 0xF4u, 0xF6u, 0xF9u, 0xFBu,
                       0xFCu, 0xF1u, 0xDFu, 0xC0u, 0xC9u, 0xC8u, 0xC7u, 0xD6u, 0xDCu, 0xC4u, 0xBFu, 0xA1u, 0xABu, 0xBBu})
        a.push_back(c);
    return a;
}

// The size of the value picks the number of bytes: 0xE9 takes two, 0xC3 0xA9, and 0x20AC takes
// three, 0xE2 0x82 0xAC.
std::string EncodeUtf8(const std::vector<uint32_t>& p_aCharacters)
{
    std::string s;
    for (uint32_t c : p_aCharacters)
    {
        if (c < 0x80)
            s += char(c);
        else if (c < 0x800)
        {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
        else
        {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

bool BakeFont(const SFontBakeOptions& p_Options, ResourceWriter::SFontSource& p_Font, std::string* p_pError)
{
    auto Fail = [&](const std::string& p_sWhy) {
        if (p_pError != nullptr)
            *p_pError = p_sWhy;
        return false;
    };
    const int32_t S = p_Options.m_nPageSize;
    // S & (S - 1) clears the lowest set bit, so it is 0 only for a power of two: 256 & 255 is 0,
    // 300 & 299 is 296.
    if (S < 16 || S > 4096 || (S & (S - 1)) != 0)
        return Fail("the page size is a power of two from 16 to 4096");
    if (p_Options.m_nPixelSize < 4 || p_Options.m_nPixelSize > S / 2)
        return Fail("the pixel size must be 4 up to half the page size");
    if (p_Options.m_aCharacters.empty() || p_Options.m_aCharacters.size() > 2000)
        return Fail("the code page holds 1 to 2000 characters");
    FT_Library Library = nullptr;
    if (FT_Init_FreeType(&Library) != 0)
        return Fail("FreeType did not start");
    FT_Face Face = nullptr;
    if (FT_New_Face(Library, p_Options.m_sFontPath.c_str(), 0, &Face) != 0)
    {
        FT_Done_FreeType(Library);
        return Fail("can't load the font '" + p_Options.m_sFontPath + "'");
    }
    FT_Set_Pixel_Sizes(Face, 0, FT_UInt(p_Options.m_nPixelSize));
    // FreeType gives these in 1/64 pixel, with the descender negative below the baseline. Both
    // round up: 1850 and -480 make 29 and 8, a line of 37 texels.
    const int32_t nAscent = int32_t(std::ceil(Face->size->metrics.ascender / 64.0));
    const int32_t nDescent = int32_t(std::ceil(-Face->size->metrics.descender / 64.0));
    const int32_t nLine = nAscent + nDescent;
    // A row of glyphs, with the clear row above it, must fit in a page.
    if (nLine < 1 || nLine + 2 > S)
    {
        FT_Done_Face(Face);
        FT_Done_FreeType(Library);
        return Fail("a line of " + std::to_string(nLine) + " texels does not fit a page of " + std::to_string(S));
    }
    // The caller's font is untouched until here; a failure further on leaves it with the glyphs
    // packed so far and no pages.
    p_Font = ResourceWriter::SFontSource();
    p_Font.m_nPageSize = S;
    p_Font.m_fLineHeight = float(nLine);
    p_Font.m_fCapOffset = 0.0f;
    p_Font.m_fMargin = 0.0f;

    // Glyph cells are laid out in rows, top first, one texel apart; the top row
    // of each page stays clear (the page is stored bottom row first and
    // sampled with wrapping).
    std::vector<std::vector<uint32_t>> aDisplay;  // pages, top row first
    int32_t nPenX = 1, nPenY = 1;
    auto NewPage = [&]() {
        aDisplay.emplace_back(size_t(S) * size_t(S), 0x00FFFFFFu);
        nPenX = 1;
        nPenY = 1;
    };
    NewPage();
    for (uint32_t c : p_Options.m_aCharacters)
    {
        if (FT_Load_Char(Face, c, FT_LOAD_RENDER) != 0)
        {
            FT_Done_Face(Face);
            FT_Done_FreeType(Library);
            return Fail("FreeType can't render character " + std::to_string(c));
        }
        const FT_GlyphSlot G = Face->glyph;
        const float fAdvance = float(G->advance.x) / 64.0f;
        // A glyph that starts left of the pen widens its cell by that much. With bitmap_left -2,
        // width 12 and advance 9 the cell is max(9, 10) + 2 = 12 texels, and the bitmap starts at
        // its left edge.
        const int32_t nLeft = std::min<int32_t>(0, G->bitmap_left);
        const int32_t nCellW = std::max<int32_t>(1, std::max<int32_t>(int32_t(std::ceil(fAdvance)),
                                                                       G->bitmap_left + int32_t(G->bitmap.width)) - nLeft);
        if (nCellW + 2 > S)
        {
            FT_Done_Face(Face);
            FT_Done_FreeType(Library);
            return Fail("a glyph is wider than a page");
        }
        // One clear texel must remain to the right. After the wrap the cell fits, since its width
        // was checked against the page above.
        if (nPenX + nCellW + 1 > S)
        {
            nPenX = 1;
            nPenY += nLine + 1;
        }
        if (nPenY + nLine + 1 > S)
        {
            if (aDisplay.size() >= 64)
            {
                FT_Done_Face(Face);
                FT_Done_FreeType(Library);
                return Fail("the glyphs need more than 64 pages");
            }
            NewPage();
        }
        std::vector<uint32_t>& aPage = aDisplay.back();
        for (uint32_t row = 0; row < G->bitmap.rows; ++row)
            for (uint32_t col = 0; col < G->bitmap.width; ++col)
            {
                const int32_t x = nPenX + G->bitmap_left - nLeft + int32_t(col);
                const int32_t y = nPenY + nAscent - G->bitmap_top + int32_t(row);
                // Texels outside the cell are dropped, which keeps the clear gap between
                // neighbours.
                if (x < nPenX || x >= nPenX + nCellW || y < nPenY || y >= nPenY + nLine || x >= S || y >= S)
                    continue;
                // Rows are stepped by the pitch, the stored row length, which can be larger than
                // the width.
                const uint8_t a = G->bitmap.buffer[size_t(row) * size_t(std::abs(G->bitmap.pitch)) + col];
                aPage[size_t(y) * size_t(S) + size_t(x)] = (uint32_t(a) << 24) | 0x00FFFFFFu;
            }
        ResourceWriter::SGlyphSource Glyph;
        Glyph.m_fDrawWidth = float(nCellW);
        Glyph.m_fAdvance = fAdvance;
        // The position counts from the top of the page, although the page is stored bottom row
        // first.
        Glyph.m_nX = uint16_t(nPenX);
        Glyph.m_nY = uint16_t(nPenY);
        Glyph.m_nWidth = uint16_t(nCellW);
        Glyph.m_nHeight = uint16_t(nLine);
        Glyph.m_nPage = uint16_t(aDisplay.size() - 1);
        p_Font.m_aGlyphs.push_back(Glyph);
        nPenX += nCellW + 1;
    }
    FT_Done_Face(Face);
    FT_Done_FreeType(Library);
    // Pages go out bottom row first.
    for (const auto& aPage : aDisplay)
    {
        std::vector<uint32_t> aFile(aPage.size());
        for (int32_t y = 0; y < S; ++y)
            std::copy_n(aPage.begin() + ptrdiff_t(y) * S, S, aFile.begin() + ptrdiff_t(S - 1 - y) * S);
        p_Font.m_aPages.push_back(std::move(aFile));
    }
    return true;
}
