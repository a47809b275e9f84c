// The stored forms of a checkpoint and of a player record.
//
// Player-record block: the 24592 bytes of the record as the save transfer
// sends it. The reader checks the version tag and the fields that index
// tables (character entry, level index, quest-item rows, inventory slots and
// items) and refuses a record that does not hold; a refused block leaves the
// target untouched.
//
// Checkpoint block ("Checkpoint.sav"): little-endian
//   u32 tag 0x43484B32 ("CHK2"), u32 player count (0..2),
//   i32 level-table index of the level it was taken in,
//   two player-record blocks (24592 bytes each),
//   the level save record in its file form (184352 bytes),
//   u32 CRC-32 of everything before it.
// It is written whole (a new file renamed over the old one), so a write cut
// short leaves the previous checkpoint.
#pragma once

#include "network/saves/save_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kCheckpointTag = 0x43484B32u;
constexpr size_t kCheckpointBlockSize = 12 + 2 * Saves::kPlayerRecordSize + Saves::kLevelSaveFileSize + 4;

void WritePlayerRecordBlock(const Saves::SPlayerRecord& p_rRecord, uint8_t* p_pOut);
bool ReadPlayerRecordBlock(const uint8_t* p_pData, size_t p_nSize, Saves::SPlayerRecord& p_rOut,
                           std::string& p_rsError);

struct SCheckpointBlock
{
    int32_t m_nPlayers = 0;
    int32_t m_nLevel = 0;
    Saves::SPlayerRecord m_aCopies[2];
    Saves::CLevelSaveRecord m_Level;
};

std::vector<uint8_t> WriteCheckpointBlock(const SCheckpointBlock& p_rBlock);
bool ReadCheckpointBlock(const uint8_t* p_pData, size_t p_nSize, SCheckpointBlock& p_rOut, std::string& p_rsError);

// The game's checkpoint buffers (copies 0 and 1 and the checkpoint's level
// record) to a file and back. A file taken in another level than p_nLevel is
// refused and leaves the buffers as they were.
bool SaveCheckpointFile(const char* p_szPath, int32_t p_nPlayers, int32_t p_nLevel);
bool LoadCheckpointFile(const char* p_szPath, int32_t p_nLevel, int32_t* p_pnPlayers, std::string& p_rsError);
