/*
 * Packs a checkpoint into one fixed-size byte block and reads it back, in memory or through a
 * file. The block is a 12-byte header (tag, player count, level), two player records, the level
 * save and a CRC-32 of all that precedes it. Saving gathers the global character copies and
 * checkpoint record, packs them and writes the file. Loading runs the other way and checks size,
 * tag, checksum, header and each part in turn, and the globals are replaced only once everything
 * has passed.
 */
#include "script/gameplay/checkpoint_block.h"

#include "network/saves/saved_game_manager.h"
#include "platform/whole_file.h"
#include "script/gameplay/escape_rules.h"
#include "script/object_descriptor_manager.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr int32_t kCharacterSlots = 8;
constexpr int32_t kLevelTableSize = 24;
// The escape run's three islands are levels 19, 20 and 21.
constexpr int32_t kFirstIslandLevel = 19;

uint32_t Crc(const uint8_t* p_pData, size_t p_nSize)
{
    return static_cast<uint32_t>(crc32(0L, p_pData, static_cast<uInt>(p_nSize)));
}

// Stores the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// GetU32 reads the same order back.
void PutU32(uint8_t* p_pOut, uint32_t p_nValue)
{
    for (int i = 0; i < 4; ++i)
        p_pOut[i] = static_cast<uint8_t>(p_nValue >> (8 * i));
}

uint32_t GetU32(const uint8_t* p_pData)
{
    return uint32_t(p_pData[0]) | uint32_t(p_pData[1]) << 8 | uint32_t(p_pData[2]) << 16 | uint32_t(p_pData[3]) << 24;
}

int16_t GetI16(const uint8_t* p_pData)
{
    // The cast restores the sign, so bytes FF FF read as -1, a value the quest-item rows may hold.
    return static_cast<int16_t>(uint16_t(p_pData[0]) | uint16_t(p_pData[1]) << 8);
}

// Returns a short name of the first bad field for the caller's error text, or null when the record
// is accepted. The order matters: the quest-item count is bounded before it drives the loop over
// the rows.
const char* CheckRecord(const Saves::SPlayerRecord& p_rRecord)
{
    if (p_rRecord.m_nTag != Saves::kCharacterTag)
        return "version tag";
    if (p_rRecord.m_nCharacterIndex < 0 || p_rRecord.m_nCharacterIndex >= kCharacterSlots)
        return "character entry";
    if (p_rRecord.m_nLevelIndex < 0 || p_rRecord.m_nLevelIndex >= kLevelTableSize)
        return "level index";
    if (p_rRecord.m_nQuestItemCount < 0 || p_rRecord.m_nQuestItemCount > Saves::kQuestItemRows)
        return "quest-item count";
    // Without a descriptor manager there is no catalogue size to test against, so any 16-bit id
    // from -1 up to 32766 passes.
    const int32_t nItems = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetCount() : 0x7FFF;
    for (int32_t i = 0; i < p_rRecord.m_nQuestItemCount; ++i)
    {
        // A row holds the item id in its first two bytes and the count in the next two.
        const int16_t nItem = GetI16(p_rRecord.m_aQuestItems[i]);
        const int16_t nCount = GetI16(p_rRecord.m_aQuestItems[i] + 2);
        if (nItem < -1 || nItem >= nItems || nCount < 0)
            return "quest-item row";
    }
    const float afValues[] = {p_rRecord.m_fHour, p_rRecord.m_fHealth, p_rRecord.m_afGauges[0],
                              p_rRecord.m_afGauges[1], p_rRecord.m_afGauges[2], p_rRecord.m_fTorchTime};
    // Refuses NaN and infinities only; a finite value passes whatever its size.
    for (float f : afValues)
        if (!std::isfinite(f))
            return "number";
    // The one-shot-escape run is applied to the clock and the players as it
    // is: its numbers are held to the record's own rules, its island order
    // to the three island levels.
    SEscapeRunState Run;
    // The run is kept in the record as raw bytes, so they are copied into a real object before its
    // fields are read.
    std::memcpy(&Run, p_rRecord.m_aEscapeRun, sizeof(Run));
    // 3 is accepted although the island order has entries 0 to 2 only, so code that indexes the
    // order with this value must handle 3 itself.
    if (Run.m_nIsland < 0 || Run.m_nIsland > 3)
        return "escape island";
    // A reset record holds no order (three zeros); a run holds each island
    // once.
    const bool bNoOrder = Run.m_anIslandOrder[0] == 0 && Run.m_anIslandOrder[1] == 0 && Run.m_anIslandOrder[2] == 0;
    bool abIsland[3] = {false, false, false};
    for (int32_t nLevel : Run.m_anIslandOrder)
    {
        if (bNoOrder)
            break;
        // The range tests come first because they keep the abIsland index within 0 to 2. An order
        // of 20, 19, 21 marks entries 1, 0, 2 and passes; 19, 19, 21 is refused at the second 19,
        // and 0, 19, 20 at the 0, since only three zeros count as no order.
        if (nLevel < kFirstIslandLevel || nLevel > kFirstIslandLevel + 2 || abIsland[nLevel - kFirstIslandLevel])
            return "escape island order";
        abIsland[nLevel - kFirstIslandLevel] = true;
    }
    if (!std::isfinite(Run.m_fHour))
        return "escape number";
    for (const SEscapePlayerState& rPlayer : Run.m_aPlayers)
    {
        const float afRun[] = {rPlayer.m_fHealth, rPlayer.m_afGauges[0], rPlayer.m_afGauges[1], rPlayer.m_afGauges[2],
                               rPlayer.m_fTorchTime};
        for (float f : afRun)
            if (!std::isfinite(f))
                return "escape number";
    }
    // The inventories themselves are checked slot by slot where they are read
    // back into a character (CInventory::ReadSave).
    return nullptr;
}
} // namespace

// Copies the record's memory as it stands, so its layout is the saved format: moving or resizing a
// field breaks existing blocks. p_pOut needs room for kPlayerRecordSize bytes.
void WritePlayerRecordBlock(const Saves::SPlayerRecord& p_rRecord, uint8_t* p_pOut)
{
    std::memcpy(p_pOut, &p_rRecord, Saves::kPlayerRecordSize);
}

bool ReadPlayerRecordBlock(const uint8_t* p_pData, size_t p_nSize, Saves::SPlayerRecord& p_rOut,
                           std::string& p_rsError)
{
    if (p_nSize != Saves::kPlayerRecordSize)
    {
        p_rsError = "Player record refused: " + std::to_string(p_nSize) + " bytes";
        return false;
    }
    // Checked in a local copy, so a refused record leaves p_rOut untouched.
    Saves::SPlayerRecord Record;
    std::memcpy(&Record, p_pData, Saves::kPlayerRecordSize);
    if (const char* szFault = CheckRecord(Record))
    {
        p_rsError = std::string("Player record refused: bad ") + szFault;
        return false;
    }
    p_rOut = Record;
    return true;
}

std::vector<uint8_t> WriteCheckpointBlock(const SCheckpointBlock& p_rBlock)
{
    std::vector<uint8_t> aOut(kCheckpointBlockSize, 0);
    uint8_t* p = aOut.data();
    PutU32(p, kCheckpointTag);
    PutU32(p + 4, static_cast<uint32_t>(p_rBlock.m_nPlayers));
    PutU32(p + 8, static_cast<uint32_t>(p_rBlock.m_nLevel));
    p += 12;
    for (const Saves::SPlayerRecord& rCopy : p_rBlock.m_aCopies)
    {
        WritePlayerRecordBlock(rCopy, p);
        p += Saves::kPlayerRecordSize;
    }
    const std::vector<uint8_t> aLevel = Saves::WriteLevelSaveFile(p_rBlock.m_Level);
    std::memcpy(p, aLevel.data(), Saves::kLevelSaveFileSize);
    p += Saves::kLevelSaveFileSize;
    // Written last, as it covers the header and every part before it. Any byte changed after this
    // makes the block unreadable.
    PutU32(p, Crc(aOut.data(), kCheckpointBlockSize - 4));
    return aOut;
}

bool ReadCheckpointBlock(const uint8_t* p_pData, size_t p_nSize, SCheckpointBlock& p_rOut, std::string& p_rsError)
{
    // The exact size is settled first because every later read uses fixed offsets without a bounds
    // test of its own.
    if (p_nSize != kCheckpointBlockSize)
    {
        p_rsError = "Checkpoint refused: " + std::to_string(p_nSize) + " bytes";
        return false;
    }
    if (GetU32(p_pData) != kCheckpointTag)
    {
        p_rsError = "Checkpoint refused: not a checkpoint";
        return false;
    }
    if (GetU32(p_pData + p_nSize - 4) != Crc(p_pData, p_nSize - 4))
    {
        p_rsError = "Checkpoint refused: damaged (checksum)";
        return false;
    }
    const uint32_t nPlayers = GetU32(p_pData + 4);
    // The count is compared unsigned, so a stored -1 reads as 4294967295 and is refused too. Zero
    // players is accepted.
    if (nPlayers > 2)
    {
        p_rsError = "Checkpoint refused: " + std::to_string(nPlayers) + " players";
        return false;
    }
    const int32_t nLevel = static_cast<int32_t>(GetU32(p_pData + 8));
    if (nLevel < 0 || nLevel >= kLevelTableSize)
    {
        p_rsError = "Checkpoint refused: level " + std::to_string(nLevel);
        return false;
    }
    // Read into a copy first: a refused part leaves the target as it was.
    auto pBlock = std::make_unique<SCheckpointBlock>();
    pBlock->m_nPlayers = static_cast<int32_t>(nPlayers);
    pBlock->m_nLevel = nLevel;
    const uint8_t* p = p_pData + 12;
    // Both records are checked whatever the player count, so the copy of an absent second player
    // must also be valid. The loop leaves p at the level save.
    for (int32_t i = 0; i < 2; ++i, p += Saves::kPlayerRecordSize)
        if (!ReadPlayerRecordBlock(p, Saves::kPlayerRecordSize, pBlock->m_aCopies[i], p_rsError))
            return false;
    if (!Saves::ReadLevelSaveFile(p, Saves::kLevelSaveFileSize, pBlock->m_Level, p_rsError))
        return false;
    p_rOut.m_nPlayers = pBlock->m_nPlayers;
    p_rOut.m_nLevel = pBlock->m_nLevel;
    p_rOut.m_aCopies[0] = pBlock->m_aCopies[0];
    p_rOut.m_aCopies[1] = pBlock->m_aCopies[1];
    p_rOut.m_Level = pBlock->m_Level;
    return true;
}

// Saves the global copies as they are at the call, so they must be up to date beforehand. Nothing
// is checked here: a player count outside 0 to 2 or a level outside 0 to 23 gives a file that
// ReadCheckpointBlock refuses.
bool SaveCheckpointFile(const char* p_szPath, int32_t p_nPlayers, int32_t p_nLevel)
{
    auto pBlock = std::make_unique<SCheckpointBlock>();
    pBlock->m_nPlayers = p_nPlayers;
    pBlock->m_nLevel = p_nLevel;
    pBlock->m_aCopies[0] = Saves::GetCharacterSaveCopy(0);
    pBlock->m_aCopies[1] = Saves::GetCharacterSaveCopy(1);
    pBlock->m_Level = Saves::GetCheckpointRecord();
    const std::vector<uint8_t> aBytes = WriteCheckpointBlock(*pBlock);
    return WriteWholeFile(p_szPath, aBytes.data(), aBytes.size());
}

bool LoadCheckpointFile(const char* p_szPath, int32_t p_nLevel, int32_t* p_pnPlayers, std::string& p_rsError)
{
    std::vector<uint8_t> aBytes;
    if (!ReadWholeFile(p_szPath, aBytes, kCheckpointBlockSize))
    {
        // errno describes the failed read only until another library call changes it, so no other
        // work belongs between the two.
        p_rsError = std::string("Checkpoint not read: ") + std::strerror(errno);
        return false;
    }
    auto pBlock = std::make_unique<SCheckpointBlock>();
    if (!ReadCheckpointBlock(aBytes.data(), aBytes.size(), *pBlock, p_rsError))
        return false;
    // A sound checkpoint is still refused when it belongs to another level than the one the caller
    // names.
    if (pBlock->m_nLevel != p_nLevel)
    {
        p_rsError = "Checkpoint refused: taken in level " + std::to_string(pBlock->m_nLevel) + ", not level " +
                    std::to_string(p_nLevel);
        return false;
    }
    // Nothing can be refused from here on, so a failed load never leaves a mix of old and new
    // state, and *p_pnPlayers is written only on success.
    Saves::GetCharacterSaveCopy(0) = pBlock->m_aCopies[0];
    Saves::GetCharacterSaveCopy(1) = pBlock->m_aCopies[1];
    Saves::GetCheckpointRecord() = pBlock->m_Level;
    if (p_pnPlayers != nullptr)
        *p_pnPlayers = pBlock->m_nPlayers;
    return true;
}
