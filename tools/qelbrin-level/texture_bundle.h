// A level's texture bundle ("<level>.dds.mcc"), little-endian: a word not
// used, the entry count n, n entries of a 1024-byte zero-padded path and a
// 4-byte size, then the data of each entry in entry order (a DDS file each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kTextureBundlePathBytes = 1024;
constexpr uint32_t kTextureBundleEntryBytes = kTextureBundlePathBytes + 4;

struct STextureBundleEntry
{
    std::string m_sPath;
    std::vector<uint8_t> m_abData;
};

// Writes the bundle field by field. A path of 1024 bytes or more (no room
// for its zero byte) or holding a zero byte is refused with the reason.
bool WriteTextureBundle(const std::vector<STextureBundleEntry>& p_aEntries, std::vector<uint8_t>& p_rOut,
                        std::string& p_rError);

// Reads a bundle back (for the listing): the count and every size are
// checked against the bytes there are, a path must end within its field.
bool ReadTextureBundle(const std::vector<uint8_t>& p_aBytes, std::vector<STextureBundleEntry>& p_rOut,
                       std::string& p_rError);

// A DDS file (32-bit, with alpha) of the given size: one colour, or a
// chequer of two colours in squares of p_nChecker texels (0: plain).
// Colours are 0 to 1 per channel.
std::vector<uint8_t> MakeLevelTexture(uint32_t p_nWidth, uint32_t p_nHeight, const float p_afColour[3],
                                      const float p_afColour2[3], uint32_t p_nChecker);

// The level's texture bank ("<level>.mat") holding the given DDS images, one
// group each (group i is image i, one sequence of one frame, no key colour,
// no animation), each frame stored as format 6 (a byte size and the DDS).
// Field by field: 8 bytes not used, the group and texture counts; per
// group 8 bytes, a word, the sequence count, the frame counts, the 60-byte
// group record; per frame 8 bytes, width, height, format.
std::vector<uint8_t> WriteTextureBankFile(const std::vector<std::vector<uint8_t>>& p_aImages);
