// Writers of the level's texture bundle (".dds.mcc") and of the replay file,
// for the readers' tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SBundleEntrySource
{
    std::string m_sPath;        // written into the 1024-byte field (cut to 1024 bytes, no terminator then)
    std::vector<uint8_t> m_aData;
};
// u32 unused, u32 count, the entry table, then each entry's data.
std::vector<uint8_t> WriteTextureBundleFile(const std::vector<SBundleEntrySource>& p_aEntries);

// A u32 count as given (it may lie), then the records' bytes as given.
std::vector<uint8_t> WriteReplayFileBytes(uint32_t p_nStoredCount, const std::vector<uint8_t>& p_aRecords);
// n records of 16 bytes, each byte numbered from the record and its place.
std::vector<uint8_t> MakeReplayRecords(uint32_t p_nCount);
