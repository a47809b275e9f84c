// The buffers of the save transfer and what the game does with them: the host
// sends its character record, the level saves its character has visited and
// the one-shot-escape run state; the client sends its own character record;
// what arrives is applied to the local player records and, on a client,
// written to its own storage through the save manager.
//
// Entries (registered in this order on both machines): 0-6 the level buffers,
// 7 the host's character record, 8 the client's, 9 the first run-state block.
// A received entry reaches its buffer only once the transfer's checksum
// matched (the transfer object holds the bytes aside until then).
#pragma once

#include <cstdint>
#include <memory>

#include "network/saves/save_records.h"

namespace Network {
class CSaveSync;
}

constexpr int32_t kSaveSyncLevelEntryCount = 7;
constexpr int32_t kSaveSyncHostEntry = 7;
constexpr int32_t kSaveSyncClientEntry = 8;
constexpr int32_t kSaveSyncRunEntry = 9;
constexpr int32_t kSaveSyncEntryCount = 10;
constexpr int32_t kSaveSyncRunBlockCount = 8;
constexpr int32_t kSaveSyncRunBlockBytes = Saves::kEscapeRunSize;
constexpr int32_t kSaveSyncGameModeStory = 0;
constexpr int32_t kSaveSyncGameModeEscape = 2;

// What the main game provides: its two local player records, the current
// level-table index, the live one-shot-escape run state and the health of a
// record that gets a world state for the first time.
struct SSaveSyncGame {
    Saves::SPlayerRecord* m_apPlayerRecords[2] = {nullptr, nullptr};
    int32_t (*m_pfnGetCurrentLevel)() = nullptr;
    void (*m_pfnCopyLiveRunState)(uint8_t* p_pOut) = nullptr;   // kSaveSyncRunBlockBytes bytes
    float (*m_pfnGetFreshHealth)() = nullptr;
};

class CSaveSyncData {
public:
    // The first one made is the game's (GetSaveSyncData) until it is destroyed.
    CSaveSyncData();
    ~CSaveSyncData();
    CSaveSyncData(const CSaveSyncData&) = delete;
    CSaveSyncData& operator=(const CSaveSyncData&) = delete;

    // Every buffer reset (character indices kept), nothing received, no store pending.
    void Reset();
    // Registers the 10 entries with the transfer object the sends use.
    bool Attach(Network::CSaveSync& p_rSync);
    void Detach() { m_pSync = nullptr; }
    void SetGame(const SSaveSyncGame& p_rGame) { m_Game = p_rGame; }

    // Host sends. False when nothing was queued (no transfer object, a bad entry).
    bool SendStoryState(int32_t p_nCharacterEntry);
    bool SendCurrentLevel(int32_t p_nCharacterEntry, int32_t p_nGameMode);
    bool SendHostRecord();
    bool SendEscapeRun(int32_t p_nCharacterEntry, int32_t p_nBlock);
    // Client send: its character record as entry 8 (also lets the host's transfer flow).
    bool SendCharacterSave(int32_t p_nCharacterEntry);

    // Applies every received entry in order, then resets the transfer object.
    void ApplyReceived(int32_t p_nCharacterEntry, int32_t p_nGameMode, bool p_bIntoSlot);
    // Client: hands the save manager a write of what was received and not yet
    // stored. False when nothing was handed (a store pending, nothing received).
    bool StoreReceived(int32_t p_nCharacterEntry);
    // Client: a pending store ends once the save manager's write is done.
    void PollStore();

    bool IsTransferFinished() const;
    uint8_t GetStoreReceived() const { return m_bStoreReceived; }
    void SetStoreReceived(uint8_t p_bStore) { m_bStoreReceived = p_bStore; }
    bool IsStorePending() const { return m_nStorePending != 0; }
    bool IsReceived(int32_t p_nEntry) const;

    // The game-setup step before a host send: the character's save of the
    // level-table index read through the save manager into its level buffer
    // (a reset buffer when there is none). False when the index has no entry.
    bool LoadLevelBuffer(int32_t p_nCharacterEntry, int32_t p_nLevelIndex);

    // The level entry of a level-table index (-1 when none); single-level
    // sends also map 19-22 to entries 0-3.
    static int32_t GetLevelEntry(int32_t p_nLevelIndex, bool p_bSingleLevel = false);
    static int32_t GetLevelIndexOfEntry(int32_t p_nEntry);
    Saves::CLevelSaveRecord& GetLevelBuffer(int32_t p_nEntry);   // 0..6, clamped
    Saves::SPlayerRecord& GetCharacterRecord(int32_t p_nIndex);   // 0 host, 1 client
    uint8_t* GetRunBlock(int32_t p_nBlock);                       // 0..7, null outside

private:
    bool IsCharacterEntry(int32_t p_nEntry, const char* p_szWhat) const;
    float FreshHealth() const;

    std::unique_ptr<Saves::CLevelSaveRecord[]> m_pLevels;
    Saves::SPlayerRecord m_aCharacters[2];
    uint8_t m_aRunBlocks[kSaveSyncRunBlockCount][kSaveSyncRunBlockBytes] = {};
    uint8_t m_abReceived[kSaveSyncEntryCount] = {};
    uint8_t m_bStoreReceived = 1;
    int32_t m_nStorePending = 0;
    Network::CSaveSync* m_pSync = nullptr;
    SSaveSyncGame m_Game;
};

CSaveSyncData* GetSaveSyncData();
