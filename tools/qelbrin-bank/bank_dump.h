#pragma once

// What a bank file holds, item by item: id, type, tag and size; textures with
// their size in texels, fonts with their glyph and page counts, game texts
// decoded (through a code page's characters when one is given, else as code
// numbers), other data blocks as their first bytes.

#include <cstdint>
#include <string>
#include <vector>

// False, with the bank reader's message in the error, for a file the game
// would refuse; an item whose payload is too short is described as such.
bool DumpResourceFile(const std::vector<uint8_t>& p_aBytes, const std::vector<uint32_t>& p_aCodePage,
                      std::string& p_sOut, std::string* p_pError);
// One game text as UTF-8: code c is character c - 1 of the code page, 4000 a
// new line; codes without a character show as {c}.
std::string DecodeGameText(const uint16_t* p_pCodes, size_t p_nCount, const std::vector<uint32_t>& p_aCodePage);
