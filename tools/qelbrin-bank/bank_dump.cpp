/*
 * Turns the bytes of a bank file into a text listing: a summary line, then one line per entry.
 * DumpResourceFile lets ListResourceFile check the file and fill the entry list, then hands each
 * payload to a describer chosen by the entry's type. The texture and font describers test the
 * payload's length before reading header fields and return a short note when it is cut. Text
 * payloads become 16-bit codes, which DecodeGameText maps through the code page to UTF-8. Nothing
 * is kept here between calls.
 */
#include "bank_dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/resources/resource_banks.h"

namespace
{
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Picks one to four bytes by the size of the character. U+00E9 takes two: 0xC0 | 3 and 0x80 |
// 0x29, giving C3 A9.
void AppendUtf8(std::string& p_s, uint32_t c)
{
    if (c < 0x80)
        p_s += char(c);
    else if (c < 0x800)
    {
        p_s += char(0xC0 | (c >> 6));
        p_s += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        p_s += char(0xE0 | (c >> 12));
        p_s += char(0x80 | ((c >> 6) & 0x3F));
        p_s += char(0x80 | (c & 0x3F));
    }
    else
    {
        p_s += char(0xF0 | (c >> 18));
        p_s += char(0x80 | ((c >> 12) & 0x3F));
        p_s += char(0x80 | ((c >> 6) & 0x3F));
        p_s += char(0x80 | (c & 0x3F));
    }
}

std::string Format(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* p_szFormat, ...)
{
    // Longer results are cut to 255 characters, so callers append text of open length outside
    // Format.
    char szLine[256];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat, Args);
    va_end(Args);
    return szLine;
}

std::string DescribeTexture(const char* p_szTag, const uint8_t* p, size_t n)
{
    if (n < 8)
        return "texture header cut short";
    const unsigned w = Le16(p), h = Le16(p + 2), nOpaque = Le16(p + 6);
    // Only a DDSX payload has a size field at offset 8, so it needs 12 bytes where the common
    // header needs 8.
    if (std::strncmp(p_szTag, "DDSX", 4) == 0)
        return n < 12 ? Format("%u x %u, DDS size missing", w, h) : Format("%u x %u, DDS of %u bytes", w, h, Le32(p + 8));
    // Four bytes per texel after the 8-byte header: 64 x 64 needs 16392. The 64-bit product cannot
    // overflow with 16-bit sides.
    const uint64_t nNeed = 8 + uint64_t(w) * h * 4;
    return Format("%u x %u ARGB%s%s", w, h, nOpaque == 0 ? ", alpha forced opaque" : "",
                  n < nNeed ? ", texels cut short" : "");
}

std::string DescribeFont(const uint8_t* p, size_t n)
{
    if (n < 28)
        return "font header cut short";
    float fLine;
    // Copied because the payload may not be aligned for a float.
    std::memcpy(&fLine, p + 12, 4);
    return Format("%d glyphs, %d pages of %d texels, line height %g", int32_t(Le32(p)), int32_t(Le32(p + 4)),
                  int32_t(Le32(p + 8)), double(fLine));
}

std::string DescribeData(const char* p_szTag, const uint8_t* p, size_t n, const std::vector<uint32_t>& p_aCodePage)
{
    const bool bText = std::strncmp(p_szTag, "TEXT", 4) == 0;
    const bool bCodes = std::strncmp(p_szTag, "CODE", 4) == 0;
    // An odd size cannot be whole 16-bit codes, so such a block falls through to the hex dump.
    if ((bText || bCodes) && n % 2 == 0)
    {
        std::vector<uint16_t> aCodes(n / 2);
        for (size_t i = 0; i < aCodes.size(); ++i)
            aCodes[i] = Le16(p + 2 * i);
        // Only one final 0 is removed; a missing one is noted in the result.
        const bool bEnds = !aCodes.empty() && aCodes.back() == 0;
        if (bEnds)
            aCodes.pop_back();
        std::string s;
        if (bText && !p_aCodePage.empty())
        {
            s = "\"";
            // Quotes and new lines are escaped so that each entry stays on one line.
            for (char c : DecodeGameText(aCodes.data(), aCodes.size(), p_aCodePage))
                s += c == '"' ? std::string("\\\"") : c == '\n' ? std::string("\\n") : std::string(1, c);
            s += "\"";
        }
        else
            for (size_t i = 0; i < aCodes.size(); ++i)
                s += (i > 0 ? " " : "") + std::to_string(aCodes[i]);
        return s + (bEnds ? "" : " (no terminating 0)");
    }
    std::string s = Format("%zu bytes:", n);
    for (size_t i = 0; i < n && i < 16; ++i)
        s += Format(" %02X", p[i]);
    return s + (n > 16 ? " ..." : "");
}
} // namespace

std::string DecodeGameText(const uint16_t* p_pCodes, size_t p_nCount, const std::vector<uint32_t>& p_aCodePage)
{
    std::string s;
    for (size_t i = 0; i < p_nCount; ++i)
    {
        const uint32_t c = p_pCodes[i];
        // Tested before the code page, so no page can redefine 4000. A page entry of 0 means no
        // character: with the page {65, 0}, codes 1, 2, 3 give A{2}{3}.
        if (c == 4000)
            s += '\n';
        else if (c >= 1 && c <= p_aCodePage.size() && p_aCodePage[c - 1] != 0)
            AppendUtf8(s, p_aCodePage[c - 1]);
        else
            s += "{" + std::to_string(c) + "}";
    }
    return s;
}

bool DumpResourceFile(const std::vector<uint8_t>& p_aBytes, const std::vector<uint32_t>& p_aCodePage,
                      std::string& p_sOut, std::string* p_pError)
{
    static const char* s_aszTypes[4] = {"sound", "texture", "data", "font"};
    SResourceFileHeader Header{};
    int32_t nCount = 0;
    // Counted first, then listed.
    std::vector<SResourceListEntry> aEntries;
    // A null list with capacity 0 yields just the count, which sizes the list for the second call.
    bool bListed = ListResourceFile(p_aBytes.data(), p_aBytes.size(), &Header, nullptr, 0, &nCount);
    if (bListed)
    {
        aEntries.resize(size_t(nCount));
        bListed = ListResourceFile(p_aBytes.data(), p_aBytes.size(), &Header, aEntries.data(), nCount, &nCount);
    }
    if (!bListed)
    {
        if (p_pError != nullptr)
            *p_pError = GetLastResourceMessage();
        return false;
    }
    // The output is replaced only from here on; a refused file leaves it untouched.
    p_sOut = Format("bank %d, version %d, %d sounds, %d textures, %d data blocks, %d fonts\n", int(Header.m_nBank),
                    Header.m_nVersion, Header.m_anCounts[0], Header.m_anCounts[1], Header.m_anCounts[2],
                    Header.m_anCounts[3]);
    for (int32_t i = 0; i < nCount && size_t(i) < aEntries.size(); ++i)
    {
        const SResourceListEntry& E = aEntries[size_t(i)];
        // The payload begins 8 bytes after the entry's offset.
        const uint8_t* pPayload = p_aBytes.data() + E.m_nOffset + 8;
        const size_t nPayload = E.m_nBytes;
        std::string sWhat;
        switch (E.m_nType)
        {
        case 1: sWhat = DescribeTexture(E.m_acTag, pPayload, nPayload); break;
        case 2: sWhat = DescribeData(E.m_acTag, pPayload, nPayload, p_aCodePage); break;
        case 3: sWhat = DescribeFont(pPayload, nPayload); break;
        default: sWhat = Format("%zu bytes", nPayload); break;
        }
        // The mask keeps the index inside the four names whatever the type value is.
        p_sOut += Format("0x%08X  %-7s  %-4s  ", E.m_nId, s_aszTypes[E.m_nType & 3], E.m_acTag) + sWhat + "\n";
    }
    return true;
}
