/*
 * Builds resource files and their payloads byte by byte in growing vectors, so the layout never
 * depends on struct padding. The Put helpers append little-endian values, the payload builders use
 * them to form the body of one item, and BuildResourceFile puts a header in front and a size and
 * tag before each body. Game text takes its own route: TextToCodes decodes UTF-8 and looks each
 * character up in a code page, and its codes suit BuildTextPayload. WriteBytes and ReadBytes move
 * whole images to and from disk.
 */
#include "support/resource_file_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ResourceWriter
{
namespace
{
void Put16(std::vector<uint8_t>& p_a, uint32_t p_n)
{
    // Low byte first: 0x1234 goes out as 34 12. Bits above the lower 16 are dropped.
    p_a.push_back(uint8_t(p_n));
    p_a.push_back(uint8_t(p_n >> 8));
}
void Put32(std::vector<uint8_t>& p_a, uint32_t p_n)
{
    Put16(p_a, p_n & 0xFFFF);
    Put16(p_a, p_n >> 16);
}
void PutF(std::vector<uint8_t>& p_a, float p_f)
{
    uint32_t n;
    // Copies the float's bit pattern, where a cast would convert the value: 1.0f is stored as
    // 0x3F800000.
    std::memcpy(&n, &p_f, 4);
    Put32(p_a, n);
}
void PutTag(std::vector<uint8_t>& p_a, const std::string& p_sTag)
{
    // A tag takes exactly four bytes, short ones padded with spaces and long ones cut, so the
    // fields after it keep their offsets.
    for (size_t i = 0; i < 4; ++i)
        p_a.push_back(i < p_sTag.size() ? uint8_t(p_sTag[i]) : uint8_t(' '));
}
} // namespace

std::vector<uint8_t> BuildResourceFile(const std::vector<SItem>& p_aItems, const SFileOptions& p_Options)
{
    std::vector<uint8_t> a;
    PutTag(a, p_Options.m_sTag);
    Put32(a, uint32_t(p_Options.m_nVersion));
    Put32(a, 0x01234567u);
    a.push_back(0);
    a.push_back(p_Options.m_nBank);
    // Fourteen bytes are written so far; zeros fill the gap up to offset 24, where the totals
    // start.
    a.resize(24, 0);
    uint32_t nDataBytes = 0, anCounts[4] = {0, 0, 0, 0};
    for (const SItem& Item : p_aItems)
    {
        // Any other type would index outside anCounts. The write loop below matches only 0 to 3,
        // so such an item is missing from both the counts and the body.
        if (Item.m_nType < 0 || Item.m_nType > 3)
            continue;
        ++anCounts[Item.m_nType];
        // Only data blocks add to this total, each with its 8-byte size and tag: a 10-byte payload
        // adds 18.
        if (Item.m_nType == 2)
            nDataBytes += 8 + uint32_t(Item.m_aPayload.size());
    }
    Put32(a, nDataBytes);
    Put32(a, 0);
    for (uint32_t n : anCounts)
        Put32(a, n);
    // The counts end at offset 48; the first item has to start at 56.
    a.resize(56, 0);
    for (int32_t t = 0; t < 4; ++t)
        for (const SItem& Item : p_aItems)
            if (Item.m_nType == t)
            {
                Put32(a, uint32_t(Item.m_aPayload.size()));
                PutTag(a, Item.m_sTag);
                a.insert(a.end(), Item.m_aPayload.begin(), Item.m_aPayload.end());
            }
    return a;
}

std::vector<uint8_t> BuildTexturePayload(uint16_t p_nWidth, uint16_t p_nHeight, bool p_bOpaque,
                                         const std::vector<uint32_t>& p_aPixels)
{
    std::vector<uint8_t> a;
    Put16(a, p_nWidth);
    Put16(a, p_nHeight);
    Put16(a, 0);
    // An opaque texture stores 0 here, any other stores 1.
    Put16(a, p_bOpaque ? 0u : 1u);
    for (uint32_t c : p_aPixels)
        Put32(a, c);
    return a;
}

std::vector<uint8_t> BuildTextPayload(const std::vector<uint16_t>& p_aCodes)
{
    std::vector<uint8_t> a;
    for (uint16_t c : p_aCodes)
        Put16(a, c);
    if (p_aCodes.empty() || p_aCodes.back() != 0)
        Put16(a, 0);
    return a;
}

std::vector<uint8_t> BuildFontPayload(const SFontSource& p_Font)
{
    std::vector<uint8_t> a;
    Put32(a, uint32_t(p_Font.m_aGlyphs.size()));
    Put32(a, uint32_t(p_Font.m_aPages.size()));
    Put32(a, uint32_t(p_Font.m_nPageSize));
    PutF(a, p_Font.m_fLineHeight);
    PutF(a, p_Font.m_fHeaderValue);
    PutF(a, p_Font.m_fCapOffset);
    PutF(a, p_Font.m_fMargin);
    for (const SGlyphSource& G : p_Font.m_aGlyphs)
    {
        // Each glyph record is 20 bytes: two floats, five 16-bit fields and a zero word.
        PutF(a, G.m_fDrawWidth);
        PutF(a, G.m_fAdvance);
        Put16(a, G.m_nX);
        Put16(a, G.m_nY);
        Put16(a, G.m_nWidth);
        Put16(a, G.m_nHeight);
        Put16(a, G.m_nPage);
        Put16(a, 0);
    }
    for (const auto& aPage : p_Font.m_aPages)
        for (uint32_t c : aPage)
            Put32(a, c);
    return a;
}

bool DecodeUtf8(const std::string& p_sText, std::vector<uint32_t>& p_aOut)
{
    p_aOut.clear();
    for (size_t i = 0; i < p_sText.size();)
    {
        const uint8_t c = uint8_t(p_sText[i]);
        uint32_t nCode = 0;
        size_t nMore = 0;
        if (c < 0x80)
            nCode = c;
        else if ((c & 0xE0) == 0xC0)
            nCode = c & 0x1F, nMore = 1;
        else if ((c & 0xF0) == 0xE0)
            nCode = c & 0x0F, nMore = 2;
        else if ((c & 0xF8) == 0xF0)
            nCode = c & 0x07, nMore = 3;
        else
            return false;
        // i + nMore is the index of the sequence's last byte, so a character cut off by the end of
        // the text fails before the loop reads past it.
        if (nMore > 0 && i + nMore >= p_sText.size())
            return false;
        for (size_t k = 1; k <= nMore; ++k)
        {
            const uint8_t d = uint8_t(p_sText[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts with 0x03 and becomes (0x03 << 6)
            // | 0x29 = 0xE9.
            nCode = (nCode << 6) | (d & 0x3F);
        }
        p_aOut.push_back(nCode);
        i += 1 + nMore;
    }
    return true;
}

bool TextToCodes(const std::string& p_sUtf8, const std::vector<uint32_t>& p_aCodePage, std::vector<uint16_t>& p_aCodes,
                 std::string* p_pError)
{
    std::vector<uint32_t> aChars;
    p_aCodes.clear();
    if (!DecodeUtf8(p_sUtf8, aChars))
    {
        if (p_pError != nullptr)
            *p_pError = "bad UTF-8";
        return false;
    }
    for (size_t i = 0; i < aChars.size(); ++i)
    {
        const uint32_t c = aChars[i];
        // New lines are handled before the lookup, so the code page need not list them. Since '\r'
        // yields no code, a CR LF pair becomes a single 4000.
        if (c == '\n')
        {
            p_aCodes.push_back(4000);
            continue;
        }
        if (c == '\r')
            continue;
        size_t k = 0;
        while (k < p_aCodePage.size() && p_aCodePage[k] != c)
            ++k;
        // The first match wins when a character is listed twice. Codes run from 1 to 3000, which
        // keeps them apart from the terminating 0 and from 4000. On failure p_aCodes still holds
        // the codes found so far.
        if (k == p_aCodePage.size() || k + 1 > 3000)
        {
            if (p_pError != nullptr)
            {
                char sz[96];
                std::snprintf(sz, sizeof(sz), "character U+%04X at %zu is not in the code page", c, i);
                *p_pError = sz;
            }
            return false;
        }
        p_aCodes.push_back(uint16_t(k + 1));
    }
    return true;
}

bool WriteBytes(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes)
{
    std::ofstream File(p_sPath, std::ios::binary);
    File.write(reinterpret_cast<const char*>(p_aBytes.data()), std::streamsize(p_aBytes.size()));
    return bool(File);
}

bool ReadBytes(const std::string& p_sPath, std::vector<uint8_t>& p_aBytes)
{
    std::ifstream File(p_sPath, std::ios::binary);
    // A failed open leaves p_aBytes as it was; an empty file succeeds and empties it.
    if (!File)
        return false;
    p_aBytes.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    return true;
}

} // namespace ResourceWriter
