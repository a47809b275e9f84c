#pragma once

// Writes resource files (".rck"), their texture, data-block and font items,
// and game texts from UTF-8 through a code page's character list. No test
// framework needed: the bank and font tools build this file too.

#include <cstdint>
#include <string>
#include <vector>

namespace ResourceWriter
{

struct SItem
{
    int32_t m_nType = 2;           // 0 sounds, 1 textures, 2 data blocks, 3 fonts
    std::string m_sTag = "DATA";   // four characters
    std::vector<uint8_t> m_aPayload;
    std::string m_sName;           // for listings only
};

struct SFileOptions
{
    std::string m_sTag = "RKET";
    int32_t m_nVersion = 0;
    uint8_t m_nBank = 0;
};

// Items go out grouped by type (file order kept within a type).
std::vector<uint8_t> BuildResourceFile(const std::vector<SItem>& p_aItems, const SFileOptions& p_Options);

// 16-bit width, height, unused, opaque flag, then width x height ARGB words.
std::vector<uint8_t> BuildTexturePayload(uint16_t p_nWidth, uint16_t p_nHeight, bool p_bOpaque,
                                         const std::vector<uint32_t>& p_aPixels);
// Codes as 16-bit words; a terminating 0 is added when missing.
std::vector<uint8_t> BuildTextPayload(const std::vector<uint16_t>& p_aCodes);

struct SGlyphSource
{
    float m_fDrawWidth = 0.0f;
    float m_fAdvance = 0.0f;
    uint16_t m_nX = 0, m_nY = 0, m_nWidth = 0, m_nHeight = 0;
    uint16_t m_nPage = 0;
};

struct SFontSource
{
    int32_t m_nPageSize = 256;
    float m_fLineHeight = 50.0f;
    float m_fHeaderValue = 0.0f;
    float m_fCapOffset = 0.0f;
    float m_fMargin = 0.0f;
    std::vector<SGlyphSource> m_aGlyphs;
    std::vector<std::vector<uint32_t>> m_aPages;  // page size squared ARGB words each, in file row order
};
// The 28-byte header, the glyph records and the pages (counts taken from the vectors).
std::vector<uint8_t> BuildFontPayload(const SFontSource& p_Font);

// Code of each character of a code page: its position in the list plus one.
// A UTF-8 text becomes codes; "\n" becomes the new-line code 4000. False,
// with the character's position in the error, for a character the list lacks
// or bad UTF-8.
bool DecodeUtf8(const std::string& p_sText, std::vector<uint32_t>& p_aOut);
bool TextToCodes(const std::string& p_sUtf8, const std::vector<uint32_t>& p_aCodePage, std::vector<uint16_t>& p_aCodes,
                 std::string* p_pError);

bool WriteBytes(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes);
bool ReadBytes(const std::string& p_sPath, std::vector<uint8_t>& p_aBytes);

} // namespace ResourceWriter
