#pragma once

// The bank manifest: one resource per line, read into the items of one
// resource file.
//
//   bank 15                       the file's bank number (0..15)
//   codepage Fonts/Sans.chars     characters of the font's code page, UTF-8
//   font 0 Fonts/Sans.fnt         a baked font (qelbrin-font)
//   text 0 "Chargement..."        a game text from a quoted UTF-8 string
//   textfile 1 Texts/intro.txt    a game text from a UTF-8 file
//   codes 30 4001 0               a data block of raw 16-bit codes
//   charmap 67                    the 256 glyph codes of the 8-bit (Windows-1252) characters
//   data 2 Blobs/table.bin        a raw data block
//   texture 0 Images/logo.png     a 2D texture (PNG, TGA, BMP or DDS decoded to ARGB)
//   sound 0 Sounds/click.wav      a sound item (the file's bytes)
//   solid 0 16 16 FFFFFFFF        a texture of one colour (width, height, AARRGGBB)
//   placeholders 5 9 32 32 100    numbered flat pictures for textures 5..9 (32 x 32), labelled 100..104
//   rule 3 h                      a 64 x 64 tile of a ruled line, horizontal (h) or vertical (v)
//   emptytexts 33 99              empty texts 33..99 (placeholders for texts not written yet)
//
// Indices of one type run from 0 without gaps; '#' starts a comment. Paths
// are relative to the manifest's folder.

#include <cstdint>
#include <string>
#include <vector>

#include "support/resource_file_writer.h"

struct SBankManifest
{
    int32_t m_nBank = 0;
    std::vector<ResourceWriter::SItem> m_aItems;
};

// False with "line N: ..." in the error for a bad line, a duplicate or
// out-of-order id, an unknown type or a file that can't be read.
bool ParseBankManifest(const std::string& p_sText, const std::string& p_sBaseDir, SBankManifest& p_Manifest,
                       std::string* p_pError);
// Folders searched, in order, for a file missing beside the manifest.
void SetBankSearchDirs(const std::vector<std::string>& p_aDirs);
// The pictures of "placeholders" and "rule" lines (ARGB, top row first).
std::vector<uint32_t> MakePlaceholderPixels(int32_t p_nWidth, int32_t p_nHeight, int32_t p_nLabel);
std::vector<uint32_t> MakeRulePixels(bool p_bVertical);
bool LoadBankManifest(const std::string& p_sPath, SBankManifest& p_Manifest, std::string* p_pError);
