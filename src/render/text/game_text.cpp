/*
 * Loads bitmap fonts, measures text made of codes ended by 0, and turns it into textured quads. A
 * draw call puts its settings in a context; LayOut then walks the codes, resolves tags, moves the
 * pen and calls EmitGlyph, which builds quads through EmitQuad. EmitQuad converts to back-buffer
 * pixels and passes the quad to one of two replaceable sinks, whose default copies it to the draw
 * list for DrawTextQuadNow to draw later. The tag table, escape code, width scale and text ids are
 * globals shared by the fonts, so they have to be set before text is laid out.
 */
#include "render/text/game_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "render/device/vantor_device_d3d.h"
#include "render/device/virtual_screen.h"
#include "render/engine/draw_list.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"

namespace
{
char s_szFontMessage[256] = "";
float s_fFontWidthScale = 1.3333334f;
// 0 turns tags off, because MatchTag then matches nothing.
TextCode s_nTagCode = 0;
STextTag* s_pTagTable = nullptr;
bool s_bKeepGlyphColours = false;
uint32_t s_nDigitsTextId = kDigitsTextId;
uint32_t s_anClassTextIds[kCharacterClassCount] = {};
float s_afWideSpace[2] = {1280.0f, 720.0f};

PFN_TextQuadSink s_pfnDirectSink = QueueTextQuadOnDrawList;
void* s_pDirectUser = nullptr;
PFN_TextQuadSink s_pfnHudSink = QueueTextQuadOnDrawList;
void* s_pHudUser = nullptr;
std::atomic<int32_t> s_nDroppedTextQuads{0};

// The draw list draws the queued quad on the drawing thread.
int32_t RenderTextPacket(SarvelEngine::SGeometryPacketContext* p_pContext)
{
    // Drawing in pass 0 alone puts the quad on screen once when the packet is called for several
    // passes.
    if (p_pContext->m_nPass == 0 && p_pContext->m_pUserData != nullptr)
        DrawTextQuadNow(*static_cast<const STextQuad*>(p_pContext->m_pUserData), nullptr);
    return 0;
}

int32_t BackBufferHeight()
{
    // The fallback of 480 also makes the pixel factor of the shadow in EmitGlyph equal to 1 when
    // there is no device.
    return g_pVantorDevice != nullptr && g_pVantorDevice->GetHeight() > 0 ? g_pVantorDevice->GetHeight() : 480;
}

// Virtual 640 x 480 rectangle to back-buffer pixels (640 x 480 without a device).
void ToScreen(SScreenRect* p_pOut, float p_fX, float p_fY, float p_fW, float p_fH, int32_t p_nMode)
{
    *p_pOut = {p_fX, p_fY, p_fW, p_fH};
    if (g_pVantorDevice != nullptr)
        VirtualToScreenRect(p_pOut, p_fX, p_fY, p_fW, p_fH, p_nMode);
    else
        VirtualToScreenRectFor(p_pOut, p_fX, p_fY, p_fW, p_fH, p_nMode == 0 ? 1 : p_nMode, 640.0f, 480.0f, 0);
}

const TextCode* ClassText(int32_t p_nClass)
{
    return p_nClass >= 0 && p_nClass < kCharacterClassCount
               ? static_cast<const TextCode*>(GetResource(s_anClassTextIds[p_nClass]))
               : nullptr;
}
} // namespace

// ---- Code page ---------------------------------------------------------------

int32_t SCodePage::GetCodeClass(uint32_t p_nCode)
{
    // Sorts codes by range: 1 to 2000 give 1, 2001 to 3000 give 3000, 3001 to 4000 give 4000, and
    // higher ones give 4001. GetGlyph accepts the first range, and the second for a large font.
    if (p_nCode == 0)
        return 0;
    if (p_nCode <= 2000)
        return 1;
    if (p_nCode <= 3000)
        return 3000;
    if (p_nCode <= 4000)
        return 4000;
    return 4001;
}

// Codes start at 1, so code n is glyph n - 1. Codes 2001 to 3000 are glyphs only in a font with
// more than 2000 of them: with 2100 glyphs, code 2050 gives entry 2049, while code 2101 is past
// the end and gives null.
const SGlyph* SCodePage::GetGlyph(uint32_t p_nCode) const
{
    const int32_t nClass = GetCodeClass(p_nCode);
    if (nClass != 1 && !(nClass == 3000 && m_nGlyphCount > 2000))
        return nullptr;
    if (m_pGlyphs == nullptr || p_nCode - 1 >= uint32_t(m_nGlyphCount))
        return nullptr;
    return &m_pGlyphs[p_nCode - 1];
}

void SCodePage::AddCharSize(uint32_t p_nCode, float* p_pWidth, float* p_pHeight) const
{
    if (p_nCode == kTextNewLine)
    {
        *p_pHeight += (m_fLineHeight + m_fExtraSpacing) * m_fGlyphScale;
        *p_pWidth = 0.0f;
        return;
    }
    // The width added is the glyph's advance times three scales: an advance of 12, a glyph scale
    // of 1.25, a width factor of 1 and a font width scale of 4/3 add 20 units. A code with no
    // glyph leaves both sizes alone.
    if (const SGlyph* pGlyph = GetGlyph(p_nCode))
    {
        *p_pWidth += m_fGlyphScale * pGlyph->m_fAdvance * m_fWidthFactor * s_fFontWidthScale;
        *p_pHeight = (m_fLineHeight + m_fExtraSpacing) * m_fGlyphScale;
    }
}

// Tags are not recognised here, so their codes are measured as ordinary ones; MeasureText is the
// method that knows tags. A null text measures 0 by 0.
void SCodePage::MeasureTextPlain(const TextCode* p_pText, float* p_pWidth, float* p_pHeight) const
{
    *p_pWidth = 0.0f;
    *p_pHeight = 0.0f;
    for (const TextCode* p = p_pText; p != nullptr && *p != 0; ++p)
        AddCharSize(*p, p_pWidth, p_pHeight);
}

// The margin is added twice, whatever its sign: a line height of 28, no extra spacing, a margin of
// 1 and a glyph scale of 1.25 give 30 * 1.25 = 37.5.
float SCodePage::GetGlyphBoxHeight() const
{
    return (2.0f * std::fabs(m_fMargin) + m_fExtraSpacing + m_fLineHeight) * m_fGlyphScale;
}

// This and the setters below store a value and then call Relayout. Writing the size members
// directly would leave the derived scales stale.
void SCodePage::SetHeight(float p_fHeight)
{
    m_fCharHeight = p_fHeight;
    Relayout();
}
void SCodePage::SetVirtualSize(float p_fWidth, float p_fHeight)
{
    m_afVirtualSize[0] = p_fWidth;
    m_afVirtualSize[1] = p_fHeight;
    Relayout();
}
void SCodePage::SetReferenceSize(float p_fWidth, float p_fHeight)
{
    m_afReferenceSize[0] = p_fWidth;
    m_afReferenceSize[1] = p_fHeight;
    Relayout();
}
// This offset is added after scaling, while the one from SetTranslation is added before it and so
// gets scaled itself; EmitQuad applies both.
void SCodePage::SetOrigin(float p_fX, float p_fY)
{
    m_afPostOffset[0] = p_fX;
    m_afPostOffset[1] = p_fY;
    Relayout();
}
void SCodePage::SetTranslation(float p_fX, float p_fY)
{
    m_afPreOffset[0] = p_fX;
    m_afPreOffset[1] = p_fY;
    Relayout();
}

// A negative value is written as 0. The buffer needs room for eleven codes: ten digits for
// 2147483647 and the closing 0. On a null return it holds an empty text.
TextCode* SCodePage::FormatNumber(int32_t p_nValue, TextCode* p_pText) const
{
    const TextCode* pDigits = GetDigits();
    p_pText[0] = 0;
    // The digits text is indexed by digit: a shorter one counts as missing.
    if (pDigits == nullptr || TextLength(pDigits) < 10)
        return nullptr;
    // 64-bit divisor: ten-digit values keep every digit.
    uint32_t nValue = p_nValue < 0 ? 0u : uint32_t(p_nValue);
    uint64_t nDivisor = 1;
    // Finds the largest power of ten that is not above the value, so no leading zeros are written:
    // 507 gives 100, and the next loop picks digits 5, 0 and 7. The value 0 keeps the divisor at 1
    // and gives one digit.
    while (nDivisor * 10 <= nValue)
        nDivisor *= 10;
    int32_t n = 0;
    for (; nDivisor > 0; nDivisor /= 10)
        p_pText[n++] = pDigits[(nValue / nDivisor) % 10];
    p_pText[n] = 0;
    return p_pText;
}

// ---- Font --------------------------------------------------------------------

struct CZunFont::SDrawContext
{
    // These fields are the state of one layout pass. LayOut moves the pen in the context it is
    // given, and works on a copy for nested text so that the changed settings do not leak back.
    bool m_bShadow = false;
    int32_t m_nAlignMode = 0;
    bool m_bColorScale = false;
    bool m_bDirect = false;
    bool m_bDraw = true;
    bool m_bTags = true;
    bool m_bRotate = false;
    float m_fAngle = 0.0f;
    // Centre of rotation, in the same units as the pen.
    float m_afOrigin[2] = {0.0f, 0.0f};
    // Outline width as a fraction of the character height; 0 means no outline.
    float m_fOutline = 0.0f;
    uint32_t m_nOutlineColor = 0;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    // Colours at the start of the draw. Colour tags return to them, and DrawText and
    // DrawTextBatched put them back in the font at the end.
    uint32_t m_nStartColor = 0;
    uint32_t m_nStartShadow = 0;
    // Batched text lays a text out twice: outlines only, then the rest, so no
    // glyph's outline covers the fill of the glyph before it.
    bool m_bOutlinesOnly = false;
    bool m_bSkipOutlines = false;
};

CZunFont::~CZunFont()
{
    Clear();
}

// Quads waiting in the draw list point at these pages, so they have to be drawn before the font is
// cleared. Pointers and counts are reset, which lets the font be cleared twice or loaded again.
void CZunFont::Clear()
{
    if (m_pPages != nullptr)
    {
        for (int32_t i = 0; i < m_nPageCount; ++i)
            DestroyTexture2D(&m_pPages[i]);
        delete[] m_pPages;
        m_pPages = nullptr;
    }
    delete[] m_pGlyphs;
    m_pGlyphs = nullptr;
    m_nGlyphCount = m_nPageCount = m_nPageSize = 0;
}

// Clears the font first, so a failed load leaves it without glyphs or pages. The file's values go
// into locals and reach the members once the last check has passed.
bool CZunFont::Load(CResourceItem& p_Item)
{
    Clear();
    int32_t nGlyphs = 0, nPages = 0, nPageSize = 0;
    float fLine = 0, fValue = 0, fCap = 0, fMargin = 0;
    if (!p_Item.ReadI32(&nGlyphs) || !p_Item.ReadI32(&nPages) || !p_Item.ReadI32(&nPageSize) ||
        !p_Item.ReadF32(&fLine) || !p_Item.ReadF32(&fValue) || !p_Item.ReadF32(&fCap) || !p_Item.ReadF32(&fMargin))
    {
        std::snprintf(s_szFontMessage, sizeof(s_szFontMessage), "Police tronquee: en-tete incomplet.\n");
        return false;
    }
    // Relayout divides by fLine - fCap, so a zero or negative difference is refused here. The
    // upper limits bound the allocations below.
    if (nGlyphs < 0 || nGlyphs > kFontMaxGlyphs || nPages < 1 || nPages > kFontMaxPages || nPageSize < 1 ||
        nPageSize > kFontMaxPageSize || !std::isfinite(fLine) || fLine <= 0.0f || fLine - fCap <= 0.0f)
    {
        std::snprintf(s_szFontMessage, sizeof(s_szFontMessage),
                      "Police invalide: %d glyphes, %d pages de %d texels.\n", nGlyphs, nPages, nPageSize);
        return false;
    }
    // The reads in the loop below are unchecked and rely on this test. A glyph takes 20 bytes
    // there: two floats and six 16-bit values.
    if (p_Item.GetRemaining() < size_t(nGlyphs) * kFontGlyphBytes)
    {
        std::snprintf(s_szFontMessage, sizeof(s_szFontMessage), "Police tronquee: %d glyphes annonces.\n", nGlyphs);
        return false;
    }
    std::vector<SGlyph> aGlyphs(static_cast<size_t>(nGlyphs));
    for (int32_t i = 0; i < nGlyphs; ++i)
    {
        SGlyph& G = aGlyphs[size_t(i)];
        p_Item.ReadF32(&G.m_fDrawWidth);
        p_Item.ReadF32(&G.m_fAdvance);
        p_Item.ReadU16(&G.m_nX);
        p_Item.ReadU16(&G.m_nY);
        p_Item.ReadU16(&G.m_nWidth);
        p_Item.ReadU16(&G.m_nHeight);
        p_Item.ReadU16(&G.m_nPage);
        p_Item.ReadU16(&G.m_nUnused);
        // The glyph's rectangle must end inside its page: on a page of 256, X = 250 with a width
        // of 6 is accepted and a width of 7 is refused. The page index is checked too.
        if (G.m_nPage >= nPages || int32_t(G.m_nX) + G.m_nWidth > nPageSize ||
            int32_t(G.m_nY) + G.m_nHeight > nPageSize || !std::isfinite(G.m_fAdvance) ||
            !std::isfinite(G.m_fDrawWidth))
        {
            std::snprintf(s_szFontMessage, sizeof(s_szFontMessage), "Glyphe %d hors de sa page de texture.\n", i);
            return false;
        }
    }
    // With either tag the pages are stored as images; with another tag they are taken as raw
    // 32-bit texels.
    const bool bDds = p_Item.HasTag("DDSX") || p_Item.HasTag("OGLT");
    const size_t nPageBytes = size_t(nPageSize) * size_t(nPageSize) * 4u;
    if (bDds)
        return LoadDdsPages(p_Item, aGlyphs, nPages, nPageSize, fLine, fValue, fCap, fMargin);
    if (p_Item.GetRemaining() < nPageBytes * size_t(nPages))
    {
        std::snprintf(s_szFontMessage, sizeof(s_szFontMessage), "Police tronquee: %d pages de %d texels attendues.\n",
                      nPages, nPageSize);
        return false;
    }
    m_nGlyphCount = nGlyphs;
    m_nPageCount = nPages;
    m_nPageSize = nPageSize;
    m_fLineHeight = fLine;
    m_fHeaderValue = fValue;
    m_fCapOffset = fCap;
    m_fMargin = fMargin;
    m_pGlyphs = new SGlyph[size_t(nGlyphs > 0 ? nGlyphs : 1)];
    if (nGlyphs > 0)
        std::memcpy(m_pGlyphs, aGlyphs.data(), aGlyphs.size() * sizeof(SGlyph));
    m_pPages = new STexture2D[size_t(nPages)];
    std::vector<uint32_t> aTexels(size_t(nPageSize) * size_t(nPageSize));
    for (int32_t n = 0; n < nPages; ++n)
    {
        for (uint32_t& c : aTexels)
        {
            p_Item.ReadU32(&c);
            // Turns the colour white and keeps the alpha byte, so 0x80402010 becomes 0x80FFFFFF
            // and the glyph takes its colour from the quad. The flag is read during the load, so
            // changing it later does not affect pages already made.
            if (!s_bKeepGlyphColours)
                c |= 0x00FFFFFFu;
        }
        CreateTextureFromPixels(aTexels.data(), nPageSize, nPageSize, 1, 4, &m_pPages[n], false);
    }
    // These calls come last because both run Relayout, which needs the line height and cap offset
    // set above.
    SetCoordinateMode(3);
    SetHeight(30.0f);
    return true;
}

bool CZunFont::LoadDdsPages(CResourceItem& p_Item, const std::vector<SGlyph>& p_aGlyphs, int32_t p_nPages,
                            int32_t p_nPageSize, float p_fLine, float p_fValue, float p_fCap, float p_fMargin)
{
    // Each page: a 32-bit byte size and a DDS image of page size squared,
    // kept with its own colours.
    std::unique_ptr<STexture2D[]> pPages(new STexture2D[size_t(p_nPages)]);
    for (int32_t n = 0; n < p_nPages; ++n)
    {
        uint32_t nBytes = 0;
        bool bRead = p_Item.ReadU32(&nBytes) && nBytes <= p_Item.GetRemaining();
        if (bRead)
        {
            // The image is decoded at the cursor, which does not move until Skip. The page must
            // have the header's size on both sides, because glyph coordinates are divided by that
            // size.
            CreateTextureFromImageFile(p_Item.GetCursor(), nBytes, &pPages[size_t(n)]);
            bRead = pPages[size_t(n)].m_nWidth == p_nPageSize && pPages[size_t(n)].m_nHeight == p_nPageSize &&
                    p_Item.Skip(nBytes);
        }
        if (!bRead)
        {
            // Page n is included, since it may have been created with the wrong size.
            for (int32_t k = 0; k <= n; ++k)
                DestroyTexture2D(&pPages[size_t(k)]);
            std::snprintf(s_szFontMessage, sizeof(s_szFontMessage),
                          "Police tronquee: page DDS %d de %d texels attendue.\n", n, p_nPageSize);
            return false;
        }
    }
    m_nGlyphCount = int32_t(p_aGlyphs.size());
    m_nPageCount = p_nPages;
    m_nPageSize = p_nPageSize;
    m_fLineHeight = p_fLine;
    m_fHeaderValue = p_fValue;
    m_fCapOffset = p_fCap;
    m_fMargin = p_fMargin;
    m_pGlyphs = new SGlyph[p_aGlyphs.empty() ? 1 : p_aGlyphs.size()];
    if (!p_aGlyphs.empty())
        std::memcpy(m_pGlyphs, p_aGlyphs.data(), p_aGlyphs.size() * sizeof(SGlyph));
    // Ownership passes to the font here, once the whole set of pages is in; Clear deletes the
    // array later.
    m_pPages = pPages.release();
    SetCoordinateMode(3);
    SetHeight(30.0f);
    return true;
}

// Derives the scales from the values the setters store. A reference size of 0 gives a scale of 1
// and avoids the division. The glyph scale fits the line height less the cap offset to the
// character height: 30 over 28 - 4 = 24 gives 1.25.
void CZunFont::Relayout()
{
    m_afScale[0] = m_afReferenceSize[0] != 0.0f ? m_afVirtualSize[0] / m_afReferenceSize[0] : 1.0f;
    m_afScale[1] = m_afReferenceSize[1] != 0.0f ? m_afVirtualSize[1] / m_afReferenceSize[1] : 1.0f;
    const float fBox = m_fLineHeight - m_fCapOffset;
    m_fGlyphScale = fBox != 0.0f ? m_fCharHeight / fBox : 1.0f;
}

// The device size is read at the call, so modes 0 to 2 have to be set again after it changes. An
// unknown mode keeps the present sizes.
void CZunFont::SetCoordinateMode(int32_t p_nMode)
{
    const float fWidth = g_pVantorDevice != nullptr ? float(g_pVantorDevice->GetWidth()) : 640.0f;
    const float fHeight = float(BackBufferHeight());
    switch (p_nMode)
    {
    case 0:
        m_afReferenceSize[0] = m_afVirtualSize[0] = fWidth;
        m_afReferenceSize[1] = m_afVirtualSize[1] = fHeight;
        m_afPreOffset[0] = m_afPreOffset[1] = m_afPostOffset[0] = m_afPostOffset[1] = 0.0f;
        break;
    case 1:
        // The negative reference height makes the vertical scale -1, and the offset moves the
        // origin to the bottom: with a height of 480 and no pre-offset, y = 100 lands at -100 +
        // 480 = 380. Mode 2 does the same to x.
        m_afReferenceSize[0] = fWidth;
        m_afReferenceSize[1] = -fHeight;
        m_afVirtualSize[0] = fWidth;
        m_afVirtualSize[1] = fHeight;
        m_afPostOffset[0] = 0.0f;
        m_afPostOffset[1] = fHeight;
        break;
    case 2:
        m_afVirtualSize[0] = fWidth;
        m_afVirtualSize[1] = fHeight;
        m_afReferenceSize[0] = -fWidth;
        m_afReferenceSize[1] = fHeight;
        m_afPostOffset[0] = fWidth;
        m_afPostOffset[1] = 0.0f;
        break;
    case 3:
        m_afReferenceSize[0] = m_afVirtualSize[0] = 640.0f;
        m_afReferenceSize[1] = m_afVirtualSize[1] = 480.0f;
        m_afPreOffset[0] = m_afPreOffset[1] = m_afPostOffset[0] = m_afPostOffset[1] = 0.0f;
        break;
    default:
        break;
    }
    Relayout();
}

const TextCode* CZunFont::GetDigits() const
{
    return static_cast<const TextCode*>(GetResource(s_nDigitsTextId));
}

STexture2D* CZunFont::GetPage(int32_t p_nPage) const
{
    return m_pPages != nullptr && p_nPage >= 0 && p_nPage < m_nPageCount ? &m_pPages[p_nPage] : nullptr;
}

// The absolute value is taken because a negative scale mirrors the picture and must not move the
// pen back. U from 0 to 0.5, a scale of 2, a height of 30 and a width scale of 4/3 give 40 units.
// LayOut and MeasureText both use this, so their widths for pictures agree.
float CZunFont::ImageTagWidth(const STextTag& p_Tag) const
{
    return std::fabs((p_Tag.m_afUV[2] - p_Tag.m_afUV[0]) * p_Tag.m_afScale[0]) * m_fCharHeight * s_fFontWidthScale;
}

// Returns how many codes to skip, the escape code included, or 0 for no tag: a name of two codes
// gives 3. The first entry that fits wins, so a name that begins with another entry's name has to
// stand before it in the table.
int32_t CZunFont::MatchTag(const TextCode* p_pText, int32_t* p_pEntry) const
{
    if (s_pTagTable == nullptr || s_nTagCode == 0 || *p_pText != s_nTagCode)
        return 0;
    for (int32_t e = 0; s_pTagTable[e].m_nType != 6 && e < 256; ++e)
    {
        // An entry without a name (or with an empty one) never matches: an
        // empty name would take every escape code for its own.
        const TextCode* pName = s_pTagTable[e].m_pName;
        if (pName == nullptr || pName[0] == 0)
            continue;
        int32_t n = 0;
        // The 0 that ends the text differs from any code of a name, so the comparison stops there
        // and does not run past the text.
        while (pName[n] != 0 && p_pText[1 + n] == pName[n])
            ++n;
        if (pName[n] == 0)
        {
            *p_pEntry = e;
            return 1 + n;
        }
    }
    return 0;
}

void CZunFont::EmitQuad(SDrawContext& C, float p_fX, float p_fY, float p_fW, float p_fH, const float p_afUV[4],
                        uint32_t p_nColor, STexture2D* p_pTexture)
{
    // Font transform, then the virtual screen to pixels.
    const float x = (p_fX + m_afPreOffset[0]) * m_afScale[0] + m_afPostOffset[0];
    const float y = (p_fY + m_afPreOffset[1]) * m_afScale[1] + m_afPostOffset[1];
    const float w = p_fW * m_afScale[0];
    const float h = p_fH * m_afScale[1];
    SScreenRect Rect;
    ToScreen(&Rect, x, y, w, h, C.m_nAlignMode);
    STextQuad Q;
    // The corners go top left, top right, bottom left, bottom right, which DrawTextQuadNow draws
    // as a triangle strip. A sink that draws quads itself has to expect the same order.
    const float afCx[4] = {Rect.m_fX, Rect.m_fX + Rect.m_fWidth, Rect.m_fX, Rect.m_fX + Rect.m_fWidth};
    const float afCy[4] = {Rect.m_fY, Rect.m_fY, Rect.m_fY + Rect.m_fHeight, Rect.m_fY + Rect.m_fHeight};
    for (int k = 0; k < 4; ++k)
    {
        Q.m_afX[k] = afCx[k];
        Q.m_afY[k] = afCy[k];
        if (C.m_bRotate)
        {
            SScreenRect Origin;
            ToScreen(&Origin, C.m_afOrigin[0] * m_afScale[0] + m_afPostOffset[0],
                                C.m_afOrigin[1] * m_afScale[1] + m_afPostOffset[1], 0, 0, C.m_nAlignMode);
            // Turning the corners in pixels, after the screen mapping, keeps unequal horizontal
            // and vertical scales from shearing the glyph. The angle is in radians; with y
            // pointing down, a quarter turn takes (1, 0) to (0, 1).
            const float dx = afCx[k] - Origin.m_fX, dy = afCy[k] - Origin.m_fY;
            Q.m_afX[k] = Origin.m_fX + dx * std::cos(C.m_fAngle) - dy * std::sin(C.m_fAngle);
            Q.m_afY[k] = Origin.m_fY + dx * std::sin(C.m_fAngle) + dy * std::cos(C.m_fAngle);
        }
    }
    Q.m_afU[0] = Q.m_afU[2] = p_afUV[0];
    Q.m_afU[1] = Q.m_afU[3] = p_afUV[2];
    Q.m_afV[0] = Q.m_afV[1] = p_afUV[1];
    Q.m_afV[2] = Q.m_afV[3] = p_afUV[3];
    Q.m_nColor = p_nColor;
    Q.m_pTexture = p_pTexture;
    // DrawTextQuadNow doubles the colour for 2 and not for 1, so setting the flag turns the
    // doubling off.
    Q.m_fColorScale = C.m_bColorScale ? 1.0f : 2.0f;
    if (C.m_bDirect)
        s_pfnDirectSink(Q, s_pDirectUser);
    else
        s_pfnHudSink(Q, s_pHudUser);
}

void CZunFont::EmitGlyph(SDrawContext& C, const SGlyph& G, float p_fX0)
{
    const float S = float(m_nPageSize);
    // U is taken half a texel in on both sides, which keeps linear filtering off the neighbouring
    // glyphs. V lies between 1 and 2 and relies on wrap addressing: on a page of 256, Y = 64 gives
    // 1.75 and a height of 32 ends at 1.625, which wrap to 0.75 and 0.625.
    const float afUV[4] = {(float(G.m_nX) + 0.5f) / S, 1.0f - (float(G.m_nY) - S) / S,
                           (float(G.m_nX) + float(G.m_nWidth) - 0.5f) / S,
                           1.0f - (float(G.m_nY) - S + float(G.m_nHeight)) / S};
    const float fW = m_fGlyphScale * G.m_fDrawWidth * s_fFontWidthScale * m_afSizeFactor[0];
    const float fH = GetGlyphBoxHeight() * m_afSizeFactor[1];
    STexture2D* pPage = GetPage(G.m_nPage);
    if (C.m_fOutline != 0.0f && !C.m_bSkipOutlines)
    {
        // The shifted copies go out before the fill, which then covers their middle. An outline of
        // 0.05 at a height of 30 shifts them by 1.5 units.
        const float d = C.m_fOutline * m_fCharHeight;
        const float afOff[4][2] = {{-d, 0}, {d, 0}, {0, -d}, {0, d}};
        for (const auto& Off : afOff)
            EmitQuad(C, p_fX0 + Off[0], C.m_fY + Off[1], fW, fH, afUV, C.m_nOutlineColor, pPage);
    }
    if (C.m_bOutlinesOnly)
        return;
    if (C.m_bShadow)
    {
        // The offset is in back-buffer pixels: turned back into font units here.
        const float fPixels = float(BackBufferHeight()) / 480.0f;
        SScreenRect Unit;
        ToScreen(&Unit, 0, 0, 1, 1, C.m_nAlignMode);
        // Unit holds the pixel size of one virtual unit. Dividing by it and by the font scale
        // undoes what EmitQuad applies to the position afterwards.
        const float sx = m_afShadowOffset[0] * m_fCharHeight * fPixels / std::max(Unit.m_fWidth * m_afScale[0], 1e-6f);
        const float sy = m_afShadowOffset[1] * m_fCharHeight * fPixels /
                         std::max(Unit.m_fHeight * std::fabs(m_afScale[1]), 1e-6f);
        // A negative vertical scale would turn the offset round on screen, so its sign is changed
        // to keep the shadow on the same side.
        EmitQuad(C, p_fX0 + sx, C.m_fY + (m_afScale[1] < 0 ? -sy : sy), fW, fH, afUV, m_nShadowColor, pPage);
    }
    EmitQuad(C, p_fX0, C.m_fY, fW, fH, afUV, m_nTextColor, pPage);
}

// Returns the pen's x after the last code. Colour tags write to the font's own colour members, so
// a caller that allows tags must restore them. An escape code that matches no entry is handled as
// an ordinary code.
float CZunFont::LayOut(SDrawContext& C, const TextCode* p_pText)
{
    for (const TextCode* p = p_pText; p != nullptr && *p != 0;)
    {
        int32_t nEntry = -1;
        const int32_t nTagLength = C.m_bTags ? MatchTag(p, &nEntry) : 0;
        if (nTagLength > 0)
        {
            const STextTag& T = s_pTagTable[nEntry];
            switch (T.m_nType)
            {
            case 1:
            case 2: {
                // A negative scale mirrors the picture in its own box: the
                // texture coordinates swap, the box keeps its place after
                // the pen and the pen moves on by its width.
                float afUV[4] = {T.m_afUV[0], T.m_afUV[1], T.m_afUV[2], T.m_afUV[3]};
                if (T.m_afScale[0] < 0.0f)
                    std::swap(afUV[0], afUV[2]);
                if (T.m_afScale[1] < 0.0f)
                    std::swap(afUV[1], afUV[3]);
                const float fW = ImageTagWidth(T);
                const float fH = std::fabs((T.m_afUV[3] - T.m_afUV[1]) * T.m_afScale[1]) * m_fCharHeight;
                // The outline pass leaves the picture out but still moves the pen by its width, so
                // the two passes stay in step. The tag gives the tint and the text gives the
                // alpha.
                if (C.m_bDraw && !C.m_bOutlinesOnly)
                    EmitQuad(C, C.m_fX, C.m_fY, fW, fH, afUV, (m_nTextColor & 0xFF000000u) | (T.m_nTint & 0xFFFFFFu),
                             static_cast<STexture2D*>(GetResource(T.m_nTextureId)));
                C.m_fX += fW;
                break;
            }
            case 3:
                // Nested text is laid out with tags off, so the recursion goes one level deep.
                // From the copied context, the pen's x alone is taken back.
                if (T.m_pNested != nullptr && T.m_pNested != p_pText)
                {
                    SDrawContext Nested = C;
                    Nested.m_nAlignMode = 0;
                    Nested.m_bDirect = false;
                    Nested.m_bTags = false;
                    LayOut(Nested, T.m_pNested);
                    C.m_fX = Nested.m_fX;
                }
                break;
            case 4:
                // A colour tag works as a switch: naming the colour in use goes back to the
                // starting colours. Otherwise the text takes the tag's colour with the starting
                // alpha, and the shadow takes half of each channel: 0xFF8040 gives a shadow of
                // 0x7F4020.
                if ((T.m_nColor & 0xFFFFFFu) == (m_nTextColor & 0xFFFFFFu))
                {
                    m_nTextColor = C.m_nStartColor;
                    m_nShadowColor = C.m_nStartShadow;
                }
                else
                {
                    m_nTextColor = (C.m_nStartColor & 0xFF000000u) | (T.m_nColor & 0xFFFFFFu);
                    uint32_t nHalf = 0;
                    for (int b = 0; b < 3; ++b)
                        nHalf |= (((T.m_nColor >> (8 * b)) & 0xFF) / 2) << (8 * b);
                    m_nShadowColor = (C.m_nStartColor & 0xFF000000u) | nHalf;
                }
                break;
            case 5:
                // Leaving the callback out of the outline pass makes it run once for a tag and not
                // twice.
                if (C.m_bDraw && !C.m_bOutlinesOnly && T.m_pfnCallback != nullptr)
                    T.m_pfnCallback(C.m_fX, C.m_fY, T.m_pCallbackData, 8);
                break;
            default:
                break;
            }
            p += nTagLength;
            continue;
        }
        const TextCode c = *p++;
        if (c == kTextNewLine)
        {
            C.m_fX = 0.0f;
            continue;
        }
        const SGlyph* pGlyph = GetGlyph(c);
        // A code without a glyph is dropped and leaves no gap, since the pen does not move.
        if (pGlyph == nullptr)
            continue;
        const float fX0 = C.m_fX;
        C.m_fX = fX0 + m_fGlyphScale * pGlyph->m_fAdvance * m_fWidthFactor * s_fFontWidthScale * m_afSizeFactor[0];
        if (C.m_bDraw)
            EmitGlyph(C, *pGlyph, fX0);
    }
    return C.m_fX;
}

void CZunFont::MeasureText(const TextCode* p_pText, float* p_pWidth, float* p_pHeight, uint32_t) const
{
    // Glyphs measure as in MeasureTextPlain; tags add their own widths.
    *p_pWidth = 0.0f;
    *p_pHeight = 0.0f;
    for (const TextCode* p = p_pText; p != nullptr && *p != 0;)
    {
        int32_t nEntry = -1;
        const int32_t nTagLength = MatchTag(p, &nEntry);
        if (nTagLength > 0)
        {
            const STextTag& T = s_pTagTable[nEntry];
            if (T.m_nType == 1 || T.m_nType == 2)
                *p_pWidth += ImageTagWidth(T);
            else if (T.m_nType == 3 && T.m_pNested != nullptr && T.m_pNested != p_pText)
            {
                float w = 0, h = 0;
                // The plain measure fits here because LayOut also lays nested text out with tags
                // off. Colour and callback tags add nothing to the size.
                MeasureTextPlain(T.m_pNested, &w, &h);
                *p_pWidth += w;
                *p_pHeight = std::max(*p_pHeight, h);
            }
            p += nTagLength;
            continue;
        }
        AddCharSize(*p++, p_pWidth, p_pHeight);
    }
}

// The pen's final x is written back through p_pX, so calls can be chained along a line, while p_pY
// stays as it was. Without the restored colours, a tag left switched on would colour the next
// text.
float CZunFont::DrawText(float* p_pX, float* p_pY, const TextCode* p_pText, bool p_bShadow, int32_t p_nAlignMode,
                         bool p_bColorScale, bool p_bDirect)
{
    SDrawContext C;
    C.m_bShadow = p_bShadow;
    C.m_nAlignMode = p_nAlignMode;
    C.m_bColorScale = p_bColorScale;
    C.m_bDirect = p_bDirect;
    C.m_fX = *p_pX;
    C.m_fY = *p_pY;
    C.m_nStartColor = m_nTextColor;
    C.m_nStartShadow = m_nShadowColor;
    LayOut(C, p_pText);
    m_nTextColor = C.m_nStartColor;
    m_nShadowColor = C.m_nStartShadow;
    *p_pX = C.m_fX;
    return C.m_fX;
}

float CZunFont::DrawTextBatched(float* p_pX, float* p_pY, const TextCode* p_pText, float p_fOutlineSize,
                                uint32_t p_nOutlineColor, bool p_bColorScale, int32_t p_nAlignMode)
{
    // Positions are in the wide text space: scaled to the 640 x 480 space first.
    const float fToX = 640.0f / s_afWideSpace[0], fToY = 480.0f / s_afWideSpace[1];
    const float afKeepPre[2] = {m_afPreOffset[0], m_afPreOffset[1]};
    const float afKeepScale[2] = {m_afScale[0], m_afScale[1]};
    // Scaling the font for this call shrinks positions and glyph sizes alike: a space of 1280 x
    // 720 gives factors of 0.5 and 0.667, so x = 640 lands at 320 in coordinate mode 3. The old
    // scale must be put back before returning, or the next draw would be scaled twice.
    m_afScale[0] *= fToX;
    m_afScale[1] *= fToY;
    SDrawContext C;
    C.m_nAlignMode = p_nAlignMode;
    C.m_bColorScale = p_bColorScale;
    C.m_bDirect = true;
    C.m_fOutline = p_fOutlineSize;
    C.m_nOutlineColor = p_nOutlineColor;
    C.m_fX = *p_pX;
    C.m_fY = *p_pY;
    C.m_nStartColor = m_nTextColor;
    C.m_nStartShadow = m_nShadowColor;
    if (p_fOutlineSize != 0.0f)
    {
        // The outline pass works on a copy, so the pen in C still stands at the start for the
        // second pass. The colours are reset between the two, because a colour tag left on by the
        // first would be switched off by the second.
        SDrawContext Outlines = C;
        Outlines.m_bOutlinesOnly = true;
        LayOut(Outlines, p_pText);
        m_nTextColor = C.m_nStartColor;
        m_nShadowColor = C.m_nStartShadow;
        C.m_bSkipOutlines = true;
    }
    LayOut(C, p_pText);
    m_nTextColor = C.m_nStartColor;
    m_nShadowColor = C.m_nStartShadow;
    m_afPreOffset[0] = afKeepPre[0];
    m_afPreOffset[1] = afKeepPre[1];
    m_afScale[0] = afKeepScale[0];
    m_afScale[1] = afKeepScale[1];
    *p_pX = C.m_fX;
    return C.m_fX;
}

// Glyphs are laid out along a straight line and EmitQuad turns their corners round the starting
// point, so the line turns as a whole. Tags are off, so the colours do not change and need no
// restoring.
float CZunFont::DrawTextRotated(float* p_pX, float* p_pY, float p_fAngle, const TextCode* p_pText,
                                int32_t p_nAlignMode)
{
    SDrawContext C;
    C.m_nAlignMode = p_nAlignMode;
    C.m_bDirect = true;
    C.m_bTags = false;
    C.m_bRotate = true;
    C.m_fAngle = p_fAngle;
    C.m_afOrigin[0] = *p_pX;
    C.m_afOrigin[1] = *p_pY;
    C.m_fX = *p_pX;
    C.m_fY = *p_pY;
    C.m_nStartColor = m_nTextColor;
    C.m_nStartShadow = m_nShadowColor;
    LayOut(C, p_pText);
    *p_pX = C.m_fX;
    return C.m_fX;
}

const char* GetLastFontMessage()
{
    return s_szFontMessage;
}

// ---- Quad submission ---------------------------------------------------------

void SetDirectTextQuadSink(PFN_TextQuadSink p_pfnSink, void* p_pUser)
{
    // Null brings back the draw list. The user pointer is stored either way, and
    // QueueTextQuadOnDrawList ignores it.
    s_pfnDirectSink = p_pfnSink != nullptr ? p_pfnSink : QueueTextQuadOnDrawList;
    s_pDirectUser = p_pUser;
}

// This sink takes the quads of DrawText calls without p_bDirect and those of nested tag texts.
// Batched and rotated text goes to the direct sink.
void SetHudTextQuadSink(PFN_TextQuadSink p_pfnSink, void* p_pUser)
{
    s_pfnHudSink = p_pfnSink != nullptr ? p_pfnSink : QueueTextQuadOnDrawList;
    s_pHudUser = p_pUser;
}

// The quad lives on EmitQuad's stack and is drawn later, so it is copied. The copy holds a bare
// texture pointer, which has to stay valid until the list is drawn. Memory is taken before the
// item is added, so no packet is left in the list without its quad.
void QueueTextQuadOnDrawList(const STextQuad& p_Quad, void*)
{
    SarvelEngine::CDrawList* pList = SarvelEngine::g_pDrawList;
    SarvelEngine::CMixedAllocator* pPool = SarvelEngine::GetFramePool();
    // The quad record lives in the frame pool beside its item.
    void* pMemory = pList != nullptr && pPool != nullptr
                        ? pPool->AllocAligned(uint32_t(sizeof(STextQuad)), uint32_t(alignof(STextQuad)))
                        : nullptr;
    SarvelEngine::SDrawItem* pItem =
        pMemory != nullptr ? pList->AddItem(SarvelEngine::e_DrawItem_GeometryPacket, kTextDrawLayer, kTextDrawList)
                           : nullptr;
    if (pItem == nullptr)
    {
        // Relaxed order is enough, because the counter guards no other data.
        s_nDroppedTextQuads.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    SarvelEngine::SGeometryPacket* pPacket = pItem->GetPacket();
    pPacket->m_nVertexCount = 4;
    pPacket->m_nPrimitiveCount = 2;
    pPacket->m_bPrimitiveCountGiven = 1;
    pPacket->m_nPrimitiveType = SarvelEngine::e_Geometry_TriangleFan;
    pPacket->m_pfnRender = RenderTextPacket;
    pPacket->m_pUserData = new (pMemory) STextQuad(p_Quad);
}

int32_t GetDroppedTextQuadCount()
{
    return s_nDroppedTextQuads.load(std::memory_order_relaxed);
}

// Has the signature of a sink, so it can be installed as one to draw at once on the thread that
// lays the text out. Without a device it does nothing.
void DrawTextQuadNow(const STextQuad& Q, void*)
{
    Gpu::CDevice* pDevice = g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
    if (pDevice == nullptr)
        return;
    struct SVertex
    {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    } aVertices[4];
    // The corners are already in pixels, so they are sent as pre-transformed vertices with an rhw
    // of 1. The depth does not matter because the z test is turned off below.
    for (int k = 0; k < 4; ++k)
        aVertices[k] = {Q.m_afX[k], Q.m_afY[k], 0.5f, 1.0f, Q.m_nColor, Q.m_afU[k], Q.m_afV[k]};
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetFVF(Gpu::e_FVF_XYZRHW | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1);
    pDevice->SetTexture(0, Q.m_pTexture != nullptr ? Q.m_pTexture->m_pDeviceTexture : nullptr);
    const bool bTextured = Q.m_pTexture != nullptr && Q.m_pTexture->m_pDeviceTexture != nullptr;
    // Without a texture the stage passes the vertex colour through, so the quad shows as a plain
    // rectangle. With one, a colour scale of 2 doubles the product, and a channel of 0x80 then
    // leaves the texel about unchanged.
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorOp,
                                  !bTextured ? Gpu::e_TOP_SelectArg2
                                             : (Q.m_fColorScale > 1.5f ? Gpu::e_TOP_Modulate2X : Gpu::e_TOP_Modulate));
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg1, Gpu::e_TA_Texture);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg2, Gpu::e_TA_Diffuse);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaOp, bTextured ? Gpu::e_TOP_Modulate : Gpu::e_TOP_SelectArg2);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg1, Gpu::e_TA_Texture);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg2, Gpu::e_TA_Diffuse);
    pDevice->SetSamplerState(0, Gpu::e_SS_AddressU, Gpu::e_Address_Wrap);
    pDevice->SetSamplerState(0, Gpu::e_SS_AddressV, Gpu::e_Address_Wrap);
    pDevice->SetSamplerState(0, Gpu::e_SS_MagFilter, Gpu::e_Filter_Linear);
    pDevice->SetSamplerState(0, Gpu::e_SS_MinFilter, Gpu::e_Filter_Linear);
    pDevice->SetSamplerState(0, Gpu::e_SS_MipFilter, Gpu::e_Filter_None);
    pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_SrcBlend, Gpu::e_Blend_SrcAlpha);
    pDevice->SetRenderState(Gpu::e_RS_DestBlend, Gpu::e_Blend_InvSrcAlpha);
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
    // A flipped coordinate mode can reverse the winding of the corners, so culling would make such
    // quads vanish.
    pDevice->SetRenderState(Gpu::e_RS_CullMode, Gpu::e_Cull_None);
    pDevice->DrawPrimitiveUP(Gpu::e_Prim_TriangleStrip, 2, aVertices, sizeof(SVertex));
}

// ---- Globals and helpers -------------------------------------------------------

void SetTextTagCode(TextCode p_nCode) { s_nTagCode = p_nCode; }
TextCode GetTextTagCode() { return s_nTagCode; }
// The table is kept by pointer and must outlive its use. It has to end with an entry of type 6,
// where the searches stop.
void SetTextTagTable(STextTag* p_pTable) { s_pTagTable = p_pTable; }
// Sets the tint that LayOut gives to pictures. The walk from the start meets the closing entry
// first, so an index at or past the end changes nothing.
void SetTextTagColor(int32_t p_nEntry, uint32_t p_nColor)
{
    if (s_pTagTable != nullptr && p_nEntry >= 0)
    {
        for (int32_t e = 0; e <= p_nEntry; ++e)
            if (s_pTagTable[e].m_nType == 6)
                return;
        s_pTagTable[p_nEntry].m_nTint = p_nColor;
    }
}
void SetFontWidthScale(float p_fScale) { s_fFontWidthScale = p_fScale; }
float GetFontWidthScale() { return s_fFontWidthScale; }
void SetKeepGlyphColours(bool p_bKeep) { s_bKeepGlyphColours = p_bKeep; }
void SetDigitsTextId(uint32_t p_nId) { s_nDigitsTextId = p_nId; }
void SetCharacterTextId(int32_t p_nClass, uint32_t p_nTextId)
{
    if (p_nClass >= 0 && p_nClass < kCharacterClassCount)
        s_anClassTextIds[p_nClass] = p_nTextId;
}
void SetAllCharacterTextIds(uint32_t p_nTextId)
{
    std::fill(std::begin(s_anClassTextIds), std::end(s_anClassTextIds), p_nTextId);
}
// DrawTextBatched divides by these sizes, so a zero or negative one is refused and the former pair
// stays.
void SetWideTextSpace(float p_fWidth, float p_fHeight)
{
    if (p_fWidth > 0.0f && p_fHeight > 0.0f)
    {
        s_afWideSpace[0] = p_fWidth;
        s_afWideSpace[1] = p_fHeight;
    }
}

// Gives each character a class and an index and picks that code from the class's text: 'c' is
// class 0, index 2. The output needs room for one code per input byte and the closing 0. The class
// texts are resources, so their bank must be loaded first.
TextCode* ConvertAsciiToText(const char* p_szText, TextCode* p_pText)
{
    // The position in this string sets the class, so the order must not change. The fourteen
    // characters take classes 5 to 18, which makes '?' class 8, and the five bytes of s_acLatin
    // take 19 to 23.
    static const char s_acPunctuation[] = ".,!?_()[]=-+%\"";
    static const unsigned char s_acLatin[] = {0xE9, 0xE8, 0xE0, 0xEA, 0xF9};
    int32_t n = 0;
    // Read as unsigned, since a byte from 0x80 up would be negative in a signed char and never
    // equal an s_acLatin value.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(p_szText); p != nullptr && *p != 0; ++p)
    {
        const unsigned char c = *p;
        // Class 4 with index 0 is the fallback for a character that belongs to none of the groups
        // below.
        int32_t nClass = 4, nIndex = 0;
        if (c >= 'a' && c <= 'z')
            nClass = 0, nIndex = c - 'a';
        else if (c >= 'A' && c <= 'Z')
            nClass = 1, nIndex = c - 'A';
        else if (c >= '0' && c <= '9')
            nClass = 2, nIndex = c - '0';
        else if (c == ' ')
            nClass = 3, nIndex = 1;
        else if (const char* pPunct = std::strchr(s_acPunctuation, c); pPunct != nullptr)
            nClass = 5 + int32_t(pPunct - s_acPunctuation);
        else
            for (int32_t k = 0; k < 5; ++k)
                if (c == s_acLatin[k])
                    nClass = 19 + k;
        const TextCode* pClass = ClassText(nClass);
        // A missing class text, or one shorter than the index, leaves the character out.
        if (pClass != nullptr && nIndex < TextLength(pClass))
            p_pText[n++] = pClass[nIndex];
    }
    p_pText[n] = 0;
    return p_pText;
}

// No buffer size is passed, so the caller must leave room for the new code and the 0 after it.
TextCode* TextAppendChar(TextCode p_nCode, TextCode* p_pText)
{
    const int32_t n = TextLength(p_pText);
    p_pText[n] = p_nCode;
    p_pText[n + 1] = 0;
    return p_pText;
}

// The source must not be the destination itself, because the copy would overwrite the 0 that ends
// its loop.
TextCode* TextAppend(const TextCode* p_pSource, TextCode* p_pDestination)
{
    TextCopy(p_pSource, p_pDestination + TextLength(p_pDestination));
    return p_pDestination;
}

// A null source gives an empty text. The destination needs room for the source's codes and the
// closing 0.
TextCode* TextCopy(const TextCode* p_pSource, TextCode* p_pDestination)
{
    int32_t n = 0;
    for (; p_pSource != nullptr && p_pSource[n] != 0; ++n)
        p_pDestination[n] = p_pSource[n];
    p_pDestination[n] = 0;
    return p_pDestination;
}

// Null counts as an empty text. The first difference decides by code value, which follows the
// font's numbering and need not be alphabetical.
int32_t TextCompare(const TextCode* p_pA, const TextCode* p_pB)
{
    for (int32_t n = 0;; ++n)
    {
        const TextCode a = p_pA != nullptr ? p_pA[n] : 0, b = p_pB != nullptr ? p_pB[n] : 0;
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
}

// Counts codes and not bytes, without the closing 0. Null gives 0, which the callers above rely on
// when a class or digits text is absent.
int32_t TextLength(const TextCode* p_pText)
{
    int32_t n = 0;
    while (p_pText != nullptr && p_pText[n] != 0)
        ++n;
    return n;
}
