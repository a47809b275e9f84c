#pragma once

// The glyph codes of a level object's floating gain text. The object writes
// it as plain 8-bit characters ("+N"); the font draws the bank's codes.

#include <cstdint>
#include <string>
#include <vector>

// Through the bank's character map, as they are without one (tests, tools);
// zero-terminated.
std::vector<uint16_t> GetGainTextCodes(const std::u16string& p_sText);
