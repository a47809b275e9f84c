/*
 * Moves save data between host and client through fixed buffers registered with one transfer
 * object. The sends queue entries from those buffers or straight from a save slot. On arrival,
 * ApplyReceived merges the host's record into the local players and flags each entry it popped,
 * and StoreReceived turns those flags into one write request for the save manager. Attach has to
 * come first, because the sends and ApplyReceived do nothing without a transfer object. After a
 * store, PollStore has to see the write done before the next store is accepted.
 */
#include "network/save_sync_data.h"

#include <algorithm>
#include <cstring>

#include "network/save_sync.h"
#include "network/saves/saved_game_manager.h"
#include "platform/log.h"

using Saves::CLevelSaveRecord;
using Saves::SPlayerRecord;

static_assert(sizeof(CLevelSaveRecord) == Saves::kLevelSaveFileSize, "a level buffer is sent as its file size");
static_assert(sizeof(SPlayerRecord) == Saves::kPlayerRecordSize, "a character record is sent whole");

namespace {

CSaveSyncData* g_pSaveSyncData = nullptr;

// Level-table index to level entry.
struct SLevelPair {
    int32_t m_nLevelIndex;
    int32_t m_nEntry;
};
// Searched in both directions, so each level index and each entry may appear only once. Story
// sends and stores also walk it in this order.
constexpr SLevelPair kLevelPairs[kSaveSyncLevelEntryCount] = {{2, 0}, {3, 1}, {4, 2}, {5, 3}, {15, 4}, {16, 5}, {17, 6}};
constexpr int32_t kSingleLevelFirst = 19;   // 19-22 go to entries 0-3 when one level is sent
constexpr int32_t kSingleLevelLast = 22;

}  // namespace

CSaveSyncData* GetSaveSyncData() { return g_pSaveSyncData; }

// Only the first living instance is published; one made while it exists leaves the shared pointer
// alone.
CSaveSyncData::CSaveSyncData() : m_pLevels(new CLevelSaveRecord[kSaveSyncLevelEntryCount])
{
    // The buffers travel as raw bytes: no undefined padding goes out.
    for (int32_t i = 0; i < kSaveSyncLevelEntryCount; ++i) std::memset(static_cast<void*>(&m_pLevels[i]), 0, sizeof(CLevelSaveRecord));
    Reset();
    if (!g_pSaveSyncData) g_pSaveSyncData = this;
}

CSaveSyncData::~CSaveSyncData()
{
    // A second instance going away must not unpublish the first.
    if (g_pSaveSyncData == this) g_pSaveSyncData = nullptr;
}

void CSaveSyncData::Reset()
{
    for (int32_t i = 0; i < kSaveSyncLevelEntryCount; ++i) m_pLevels[i].Reset();
    for (SPlayerRecord& rRecord : m_aCharacters) rRecord.Reset(false);
    std::memset(m_aRunBlocks, 0, sizeof(m_aRunBlocks));
    // Nothing counts as received until it arrives: a store writes only what
    // the host sent, never a reset buffer over one of this player's saves.
    std::memset(m_abReceived, 0, sizeof(m_abReceived));
    m_nStorePending = 0;
}

bool CSaveSyncData::Attach(Network::CSaveSync& p_rSync)
{
    // Borrowed, not owned: Detach has to be called before the transfer object goes away.
    m_pSync = &p_rSync;
    // Register stands to the left of && below, so the remaining entries are still registered after
    // one fails. The result is true only when all of them succeeded.
    bool bOk = true;
    for (int32_t i = 0; i < kSaveSyncLevelEntryCount; ++i)
        bOk = p_rSync.Register(i, &m_pLevels[i], static_cast<int32_t>(sizeof(CLevelSaveRecord))) && bOk;
    bOk = p_rSync.Register(kSaveSyncHostEntry, &m_aCharacters[0], static_cast<int32_t>(sizeof(SPlayerRecord))) && bOk;
    bOk = p_rSync.Register(kSaveSyncClientEntry, &m_aCharacters[1], static_cast<int32_t>(sizeof(SPlayerRecord))) && bOk;
    // Only block 0 is registered. SendEscapeRun passes the address of the block it was asked for,
    // so block 5 also travels as entry 9.
    bOk = p_rSync.Register(kSaveSyncRunEntry, m_aRunBlocks[0], kSaveSyncRunBlockBytes) && bOk;
    return bOk;
}

// With the single-level flag, 20 gives 20 - 19 = entry 1. Without it, 20 is looked up in the table
// and gives -1, while 15 gives 4 either way.
int32_t CSaveSyncData::GetLevelEntry(int32_t p_nLevelIndex, bool p_bSingleLevel)
{
    if (p_bSingleLevel && p_nLevelIndex >= kSingleLevelFirst && p_nLevelIndex <= kSingleLevelLast)
        return p_nLevelIndex - kSingleLevelFirst;
    for (const SLevelPair& rPair : kLevelPairs)
        if (rPair.m_nLevelIndex == p_nLevelIndex) return rPair.m_nEntry;
    return -1;
}

// Inverse of the table alone: entry 1 gives level index 3, and the single-level indices 19-22 are
// not returned.
int32_t CSaveSyncData::GetLevelIndexOfEntry(int32_t p_nEntry)
{
    for (const SLevelPair& rPair : kLevelPairs)
        if (rPair.m_nEntry == p_nEntry) return rPair.m_nLevelIndex;
    return -1;
}

CLevelSaveRecord& CSaveSyncData::GetLevelBuffer(int32_t p_nEntry)
{
    return m_pLevels[std::clamp(p_nEntry, 0, kSaveSyncLevelEntryCount - 1)];
}

SPlayerRecord& CSaveSyncData::GetCharacterRecord(int32_t p_nIndex) { return m_aCharacters[p_nIndex == 0 ? 0 : 1]; }

uint8_t* CSaveSyncData::GetRunBlock(int32_t p_nBlock)
{
    return p_nBlock >= 0 && p_nBlock < kSaveSyncRunBlockCount ? m_aRunBlocks[p_nBlock] : nullptr;
}

// ApplyReceived raises the flag and StoreReceived drops it once the entry is in a request, so true
// means arrived and not yet handed over for storing.
bool CSaveSyncData::IsReceived(int32_t p_nEntry) const
{
    return p_nEntry >= 0 && p_nEntry < kSaveSyncEntryCount && m_abReceived[p_nEntry] != 0;
}

bool CSaveSyncData::IsTransferFinished() const { return m_pSync && m_pSync->IsFinished(); }

// Guards the sends that index a save slot, and runs before they touch the transfer object.
// p_szWhat only names the refused send in the log.
bool CSaveSyncData::IsCharacterEntry(int32_t p_nEntry, const char* p_szWhat) const
{
    if (!m_pSync) {
        LogPrint("CSaveSyncData: %s without a transfer object", p_szWhat);
        return false;
    }
    if (p_nEntry < 0 || p_nEntry >= Saves::kCharacterSlotCount) {
        LogPrint("CSaveSyncData: %s refused, no character entry %d", p_szWhat, p_nEntry);
        return false;
    }
    return true;
}

// Health handed to TakeWorldState; 100 is used until SetGame supplies a callback.
float CSaveSyncData::FreshHealth() const
{
    return m_Game.m_pfnGetFreshHealth ? m_Game.m_pfnGetFreshHealth() : 100.0f;
}

bool CSaveSyncData::LoadLevelBuffer(int32_t p_nCharacterEntry, int32_t p_nLevelIndex)
{
    const int32_t nEntry = GetLevelEntry(p_nLevelIndex);
    if (nEntry < 0) return false;
    CLevelSaveRecord& rBuffer = m_pLevels[nEntry];
    CLevelSaveRecord& rFile = Saves::GetLevelFileBuffer();
    // The file buffer is shared, so it is reset first: if the load puts nothing there, the copy
    // below delivers a reset record and not the level loaded before. SendCurrentLevel sends from
    // this same buffer, so a call here also changes what that would send.
    rFile.Reset();
    if (Saves::g_pSavedGameManager) Saves::g_pSavedGameManager->LoadLevelSave(p_nCharacterEntry, p_nLevelIndex);
    std::memcpy(static_cast<void*>(&rBuffer), &rFile, sizeof(CLevelSaveRecord));
    return true;
}

// The level entries are queued without an address and so rely on the registered buffers, which
// LoadLevelBuffer has to fill beforehand. A character that visited level indices 2 and 15 queues
// entries 0 and 4, then its record as entry 7.
bool CSaveSyncData::SendStoryState(int32_t p_nCharacterEntry)
{
    if (!IsCharacterEntry(p_nCharacterEntry, "story send")) return false;
    SPlayerRecord& rSlot = Saves::GetCharacterSaveSlot(p_nCharacterEntry);
    m_pSync->BeginSend();
    int32_t nLevels = 0;
    for (const SLevelPair& rPair : kLevelPairs)
        if (rSlot.m_abVisited[rPair.m_nLevelIndex] != 0 && m_pSync->QueueData(rPair.m_nEntry, nullptr)) ++nLevels;
    m_pSync->QueueData(kSaveSyncHostEntry, &rSlot);
    m_pSync->EndSend();
    // Flags left from an earlier transfer are dropped, so a later StoreReceived cannot write level
    // buffers that now serve this send.
    std::memset(m_abReceived, 0, sizeof(m_abReceived));
    LogPrint("CSaveSyncData: story state of entry %d queued (%d level saves, %u bytes)", p_nCharacterEntry, nLevels,
             m_pSync->GetTotal());
    return true;
}

// The level goes along only in story mode, with a valid file buffer and a level index that has an
// entry; otherwise the character record travels alone and the result is still true.
bool CSaveSyncData::SendCurrentLevel(int32_t p_nCharacterEntry, int32_t p_nGameMode)
{
    if (!IsCharacterEntry(p_nCharacterEntry, "level send")) return false;
    m_pSync->BeginSend();
    const CLevelSaveRecord& rFile = Saves::GetLevelFileBuffer();
    if (p_nGameMode == kSaveSyncGameModeStory && rFile.IsValid() && m_Game.m_pfnGetCurrentLevel) {
        // The single-level mapping is on here, so level index 21 is sent as entry 2.
        const int32_t nEntry = GetLevelEntry(m_Game.m_pfnGetCurrentLevel(), true);
        if (nEntry >= 0) m_pSync->QueueData(nEntry, &rFile);
    }
    m_pSync->QueueData(kSaveSyncHostEntry, &Saves::GetCharacterSaveSlot(p_nCharacterEntry));
    m_pSync->EndSend();
    return true;
}

// Sends the host buffer itself, not a save slot, so the caller fills GetCharacterRecord(0) first.
bool CSaveSyncData::SendHostRecord()
{
    if (!m_pSync) return false;
    m_pSync->BeginSend();
    m_pSync->QueueData(kSaveSyncHostEntry, nullptr);
    m_pSync->EndSend();
    return true;
}

bool CSaveSyncData::SendEscapeRun(int32_t p_nCharacterEntry, int32_t p_nBlock)
{
    if (!IsCharacterEntry(p_nCharacterEntry, "run send")) return false;
    // The block is checked before BeginSend, so a refused call leaves the transfer object
    // untouched.
    uint8_t* pBlock = GetRunBlock(p_nBlock);
    if (!pBlock) {
        LogPrint("CSaveSyncData: run send refused, no run-state block %d", p_nBlock);
        return false;
    }
    // Without the callback the block goes out with whatever it already holds.
    if (m_Game.m_pfnCopyLiveRunState) m_Game.m_pfnCopyLiveRunState(pBlock);
    m_pSync->BeginSend();
    m_pSync->QueueData(kSaveSyncHostEntry, &Saves::GetCharacterSaveSlot(p_nCharacterEntry));
    m_pSync->QueueData(kSaveSyncRunEntry, pBlock);
    m_pSync->EndSend();
    return true;
}

bool CSaveSyncData::SendCharacterSave(int32_t p_nCharacterEntry)
{
    if (!IsCharacterEntry(p_nCharacterEntry, "character send")) return false;
    m_pSync->BeginClientSend();
    return m_pSync->QueueData(kSaveSyncClientEntry, &Saves::GetCharacterSaveSlot(p_nCharacterEntry));
}

// Drains the transfer object's list of received entries. Only the host's record needs work here;
// level and run entries are already in their buffers and just get their flag.
void CSaveSyncData::ApplyReceived(int32_t p_nCharacterEntry, int32_t p_nGameMode, bool p_bIntoSlot)
{
    if (!m_pSync) return;
    SPlayerRecord* pPlayer0 = m_Game.m_apPlayerRecords[0];
    SPlayerRecord* pPlayer1 = m_Game.m_apPlayerRecords[1];
    const SPlayerRecord& rHost = m_aCharacters[0];
    int32_t nId = -1;
    while (m_pSync->PopReceived(&nId)) {
        // The id indexes m_abReceived below, so one outside 0-9 is skipped.
        if (nId < 0 || nId >= kSaveSyncEntryCount) continue;
        if (nId == kSaveSyncHostEntry) {
            if (p_nGameMode == kSaveSyncGameModeStory) {
                if (pPlayer0) pPlayer0->TakeWorldState(rHost, FreshHealth());
                if (pPlayer1) pPlayer1->TakeWorldState(rHost, FreshHealth());
            } else if (p_nGameMode == kSaveSyncGameModeEscape && pPlayer0) {
                pPlayer0->TakeEscapeRun(rHost);
            }
            // The copies are taken after the merge above, so they hold the new state.
            if (pPlayer0) Saves::GetCharacterSaveCopy(0) = *pPlayer0;
            if (pPlayer1) Saves::GetCharacterSaveCopy(1) = *pPlayer1;
            if (p_nGameMode == kSaveSyncGameModeStory && p_nCharacterEntry >= 0 &&
                p_nCharacterEntry < Saves::kCharacterSlotCount) {
                SPlayerRecord& rSlot = Saves::GetCharacterSaveSlot(p_nCharacterEntry);
                // Either the slot merges the host's world state itself, or it is replaced whole by
                // player 1's record. With neither the flag nor a player 1 it stays as it was.
                if (p_bIntoSlot)
                    rSlot.TakeWorldState(rHost, FreshHealth());
                else if (pPlayer1)
                    rSlot = *pPlayer1;
            }
        }
        m_abReceived[nId] = 1;
    }
    m_pSync->Reset();
}

bool CSaveSyncData::StoreReceived(int32_t p_nCharacterEntry)
{
    // One store at a time: the request points into the level buffers, and a second one could
    // overlap the write still running.
    if (m_nStorePending != 0) return false;
    if (p_nCharacterEntry < 0 || p_nCharacterEntry >= Saves::kCharacterSlotCount) {
        LogPrint("CSaveSyncData: store refused, no character entry %d", p_nCharacterEntry);
        return false;
    }
    Saves::CSavedGameManager* pManager = Saves::g_pSavedGameManager;
    if (!pManager) return false;
    auto pRequest = std::make_unique<Saves::SSaveWriteRequest>();
    pRequest->m_bWriteOptions = 1;
    bool bAny = false;
    // Flags are cleared as they enter the request, so each arrival is stored once. The character
    // is only marked for writing, with no record attached, so its slot has to be up to date by
    // now.
    if (m_abReceived[kSaveSyncHostEntry] != 0) {
        pRequest->m_abWriteCharacter[p_nCharacterEntry] = 1;
        m_abReceived[kSaveSyncHostEntry] = 0;
        bAny = true;
    }
    int32_t nLevels = 0;
    for (const SLevelPair& rPair : kLevelPairs) {
        if (m_abReceived[rPair.m_nEntry] == 0) continue;
        // A pointer to the buffer, not a copy of it.
        pRequest->m_apLevels[p_nCharacterEntry][rPair.m_nLevelIndex] = &m_pLevels[rPair.m_nEntry];
        m_abReceived[rPair.m_nEntry] = 0;
        ++nLevels;
        bAny = true;
    }
    // The options flag alone does not justify a write.
    if (!bAny) return false;
    m_nStorePending = 1;
    // The request is destroyed when this method returns, so it is valid only for the length of
    // this call.
    pManager->WriteRequested(*pRequest);
    LogPrint("CSaveSyncData: received story state stored for entry %d (%d level saves%s)", p_nCharacterEntry, nLevels,
             pRequest->m_abWriteCharacter[p_nCharacterEntry] ? ", character save" : "");
    return true;
}

// Has to be called repeatedly while a store is pending. If the save manager is gone the store
// stays pending until Reset.
void CSaveSyncData::PollStore()
{
    if (m_nStorePending != 0 && Saves::g_pSavedGameManager && Saves::g_pSavedGameManager->IsWriteDone())
        m_nStorePending = 0;
}
