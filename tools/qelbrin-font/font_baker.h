#pragma once

// Bakes a TrueType outline into the game's font format: glyphs on square
// pages of 32-bit texels (white, coverage in alpha), code c = the c-th
// character of the code page.

#include <cstdint>
#include <string>
#include <vector>

#include "support/resource_file_writer.h"

struct SFontBakeOptions
{
    std::string m_sFontPath;
    int32_t m_nPixelSize = 32;
    int32_t m_nPageSize = 256;
    std::vector<uint32_t> m_aCharacters;   // the code page
};

// The default code page: printable ASCII, then the accented letters of French,
// German, Italian and Spanish texts.
std::vector<uint32_t> DefaultCodePage();

// False with a reason when FreeType can't load the face or a glyph, or the
// glyphs don't fit on the pages (at most 64).
bool BakeFont(const SFontBakeOptions& p_Options, ResourceWriter::SFontSource& p_Font, std::string* p_pError);
std::string EncodeUtf8(const std::vector<uint32_t>& p_aCharacters);
