#pragma once

#include <cstdint>
#include <vector>

#include "network/saves/save_records.h"

// Writers of the older save forms, for fixtures: the game itself only writes
// the current versions.
namespace SaveFixtures
{
// An options file of an older version: the current layout cut to p_nSize bytes
// (4148 when 0) with the given tag.
std::vector<uint8_t> WriteOptionsVersion(const Saves::SSaveOptions& p_Options, uint32_t p_nTag, size_t p_nSize = 0);
// A 0x140402 character file (the current one without the escape-run state).
std::vector<uint8_t> WriteCharacterV2(const Saves::SPlayerRecord& p_Record);
// A 0x130715 character file: the old record's raw image (p_nSize bytes, at
// least 5109) with the fields at their old offsets.
std::vector<uint8_t> WriteCharacterOld(const Saves::SPlayerRecord& p_Record, size_t p_nSize = 5112);
// A record with every saved field filled from a seed.
Saves::SPlayerRecord MakeFilledRecord(uint32_t p_nSeed);
} // namespace SaveFixtures
