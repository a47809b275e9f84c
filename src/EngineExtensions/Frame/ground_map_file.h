// The level's ground map file (".gmp"), written by the level build beside
// the world: the top-down map the volume-fog map keeps on the CPU, one value
// per texel. The value sampled at a point tells what the ground is there;
// 80 or more shelters the place from toxic clouds.
//
// Layout (little-endian): "QGMP", u32 version (1), u32 map size n (256),
// then n x n bytes, texel (u + n v), u along x and v along z from the map's
// -x, -z corner (the map spans its half extent either side of its centre).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SVolumeFogMap;

constexpr uint32_t kGroundMapFileVersion = 1;
constexpr uint32_t kGroundMapFileSize = 256;
constexpr size_t kGroundMapFileHeader = 12;

// The n x n values of a file; false with the fault in p_pWhy (one line) and
// p_rOut untouched when the bytes are not a whole, well-formed map.
bool ReadGroundMapFile(const uint8_t* p_pData, size_t p_nSize, std::vector<uint8_t>& p_rOut, std::string* p_pWhy);
// The file of n x n values (an empty result when the count is not n x n).
std::vector<uint8_t> WriteGroundMapFile(const std::vector<uint8_t>& p_aValues);
// The map's CPU copy takes the values (byte 2 of each texel).
void SetGroundMapValues(SVolumeFogMap& p_rMap, const std::vector<uint8_t>& p_aValues);
// At level load: the bytes of the level's file (named in the log) into the
// current volume-fog map. Without a file the map has no values (nothing is
// sheltered); a damaged one is reported in the log and ignored. True when
// values were set.
bool LoadGroundMap(const uint8_t* p_pData, size_t p_nSize, const char* p_szName);
