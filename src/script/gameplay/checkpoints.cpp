// Checkpoints: the players' records filled from the characters and copied
// aside with a snapshot of the level's saved objects, restored the other way;
// and the saves built on them.
#include "script/gameplay/checkpoints.h"

#include "network/saves/saved_game_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "script/gameplay/checkpoint_block.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

#include <cstring>
#include <ctime>
#include <string>

namespace
{
// Filling and applying a record must get the same answer here: a full fill stores the time in
// m_nStorySession, while a partial apply reads m_nOtherSession.
bool IsFullFill(IGameplayHost& p_rHost)
{
    return p_rHost.IsStoryLevel() || p_rHost.IsDeveloperSwitchOn();
}

// The record holds session times in int32 fields, so the float's bits are copied and not
// converted: 1.0f is stored as 0x3F800000. A cast would lose the fraction, and GetFloat could no
// longer read the value back.
void PutFloat(int32_t& p_rnField, float p_fValue)
{
    std::memcpy(&p_rnField, &p_fValue, sizeof(float));
}

float GetFloat(int32_t p_nField)
{
    float f = 0.0f;
    std::memcpy(&f, &p_nField, sizeof(float));
    return f;
}

// Null when there is no level session or the session has no such player; callers have to test the
// result.
ISessionPlayer* Player(int32_t p_nIndex)
{
    return g_pLevelSession != nullptr ? g_pLevelSession->GetSessionPlayer(p_nIndex) : nullptr;
}

// Without a descriptor manager no item counts as a quest item, so CollectQuestItems then leaves
// the inventories as they are.
bool IsQuestItem(int32_t p_nItem)
{
    const SObjectDescriptor* pItem =
        g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
    return pItem != nullptr && pItem->m_bQuestItem;
}

// Stores the low 16 bits, low byte first: 300 becomes 2C 01 and -1 becomes FF FF. Higher bits are
// dropped, so a value has to fit 16 bits to survive GetI16.
void PutI16(uint8_t* p_pOut, int32_t p_nValue)
{
    p_pOut[0] = static_cast<uint8_t>(p_nValue);
    p_pOut[1] = static_cast<uint8_t>(p_nValue >> 8);
}

// The cast to int16_t brings the sign back, so FF FF reads as -1 and not as 65535.
int16_t GetI16(const uint8_t* p_pData)
{
    return static_cast<int16_t>(uint16_t(p_pData[0]) | uint16_t(p_pData[1]) << 8);
}
} // namespace

// Player 0's record also carries what belongs to the whole game: date, level, clock, quests and
// weather. In a partial fill it returns before the character part, and player 1's record then only
// loses its fresh mark. Fields that are not written keep their earlier values, so the caller
// passes the live record and not an empty one.
void FillPlayerRecord(Saves::SPlayerRecord& p_rRecord, int32_t p_nPlayer)
{
    IGameplayHost& rHost = GetGameplayHost();
    const bool bFull = IsFullFill(rHost);
    if (p_nPlayer == 0)
    {
        char szDate[64] = {};
        const std::time_t nNow = std::time(nullptr);
        std::tm Local = {};
        // strftime returns 0 when the text does not fit, and the record then keeps its previous
        // date.
        if (localtime_r(&nNow, &Local) != nullptr && std::strftime(szDate, sizeof(szDate), "%x - %X", &Local) > 0)
        {
            // Clearing first and copying at most size - 1 bytes keeps the field terminated and
            // leaves no tail of a longer earlier date.
            std::memset(p_rRecord.m_szSaveDate, 0, sizeof(p_rRecord.m_szSaveDate));
            std::memcpy(p_rRecord.m_szSaveDate, szDate,
                        std::min(std::strlen(szDate), sizeof(p_rRecord.m_szSaveDate) - 1));
        }
        if (!bFull)
        {
            // The run is copied as it stands in the rules object; nothing here refreshes it from
            // the characters, which is the work of SaveRunState.
            if (rHost.IsOneShotEscapeLevel() && g_pGameRulesOneShotEscape != nullptr)
                std::memcpy(p_rRecord.m_aEscapeRun, &g_pGameRulesOneShotEscape->GetRun(), sizeof(SEscapeRunState));
            else
                PutFloat(p_rRecord.m_nOtherSession, rHost.GetSessionTime());
            p_rRecord.m_bFresh = 0;
            return;
        }
        const int32_t nLevel = rHost.GetLevelIndex();
        p_rRecord.m_nLevelIndex = nLevel;
        p_rRecord.m_bHasWorldState = 1;
        p_rRecord.m_nDifficulty = static_cast<uint8_t>(g_pLevelSession != nullptr ? g_pLevelSession->GetDifficulty() : 0);
        // The record has a visited flag for the first 19 levels only.
        if (nLevel >= 0 && nLevel < Saves::kVisitedLevels)
            p_rRecord.m_abVisited[nLevel] = 1;
        PutFloat(p_rRecord.m_nStorySession, rHost.GetSessionTime());
        p_rRecord.m_fHour = rHost.GetHour();
        p_rRecord.m_nDay = rHost.GetDay();
        rHost.ReadQuestTable(p_rRecord.m_aQuests, p_rRecord.m_nForcedQuest);
        rHost.ReadWeather(p_rRecord.m_aWeather);
    }
    ISessionPlayer* pPlayer = Player(p_nPlayer);
    // A player without a character keeps the condition and inventory already in the record.
    if (bFull && pPlayer != nullptr)
    {
        p_rRecord.m_fHealth = pPlayer->GetHealth();
        for (int32_t g = 0; g < 3; ++g)
            p_rRecord.m_afGauges[g] = pPlayer->GetGauge(g);
        p_rRecord.m_fTorchTime = pPlayer->GetTorchTime();
        // The lit flag is derived from the remaining time, so the two cannot disagree when
        // ApplyPlayerRecordToGame reads them.
        p_rRecord.m_bTorchLit = p_rRecord.m_fTorchTime > 0.0f ? 1 : 0;
        p_rRecord.m_nLampState = pPlayer->GetLampState();
        pPlayer->WriteInventory(p_rRecord.m_aInventory);
        pPlayer->WriteWornItems(p_rRecord.m_anEquip);
    }
    p_rRecord.m_bFresh = 0;
}

// The reverse of FillPlayerRecord. World state comes from player 0's record alone, and only if a
// full fill has marked it with m_bHasWorldState; otherwise the hour, day and quests of the running
// game stay.
void ApplyPlayerRecordToGame(const Saves::SPlayerRecord& p_rRecord, int32_t p_nPlayer)
{
    IGameplayHost& rHost = GetGameplayHost();
    const bool bFull = IsFullFill(rHost);
    if (p_nPlayer == 0 && p_rRecord.m_bHasWorldState != 0)
    {
        rHost.SetHourAndDay(p_rRecord.m_fHour, p_rRecord.m_nDay);
        rHost.WriteQuestTable(p_rRecord.m_aQuests, p_rRecord.m_nForcedQuest);
        if (bFull)
        {
            rHost.SetSessionTime(GetFloat(p_rRecord.m_nStorySession));
            rHost.WriteWeather(p_rRecord.m_aWeather);
        }
        else
            rHost.SetSessionTime(GetFloat(p_rRecord.m_nOtherSession));
    }
    ISessionPlayer* pPlayer = Player(p_nPlayer);
    if (pPlayer == nullptr)
        return;
    // Health, gauges, lamp and torch are set only on the machine that owns the character; the
    // inventory and worn items are applied to a remote character too.
    const bool bOwned = pPlayer->IsLocallyOwned();
    if (bFull && bOwned)
    {
        // The player interface takes changes, not absolute values, so the difference is added: a
        // record of 7.5 against a current 10 gives -2.5.
        pPlayer->AddHealth(p_rRecord.m_fHealth - pPlayer->GetHealth());
        for (int32_t g = 0; g < 3; ++g)
            pPlayer->AddGauge(g, p_rRecord.m_afGauges[g] - pPlayer->GetGauge(g));
        pPlayer->SetLampState(p_rRecord.m_nLampState);
    }
    pPlayer->ReadInventory(p_rRecord.m_aInventory);
    pPlayer->ApplyWornItems(p_rRecord.m_anEquip);
    // An unlit torch is passed as time 0, whatever time the record still holds.
    if (bFull && bOwned)
        pPlayer->SetTorch(p_rRecord.m_bTorchLit != 0 ? p_rRecord.m_fTorchTime : 0.0f);
}

// Works on the copies made by TakeCheckpoint, not on the characters, who keep their items in play.
// Copy 0 is both the target of the rows and the first inventory searched; that works because the
// rows and the inventory are separate fields.
void CollectQuestItems(Saves::SPlayerRecord& p_rCopy0, int32_t p_nPlayers)
{
    if (!GetGameplayHost().IsStoryLevel())
        return;
    // The count starts again at each checkpoint, otherwise the rows of the previous one would be
    // handed out twice at a restore.
    p_rCopy0.m_nQuestItemCount = 0;
    for (int32_t p = 0; p < p_nPlayers && p < 2; ++p)
    {
        Saves::SPlayerRecord& rCopy = Saves::GetCharacterSaveCopy(p);
        SInventorySave Inventory;
        Inventory.FromBytes(rCopy.m_aInventory);
        for (SInventorySlot& rSlot : Inventory.m_aSlots)
        {
            if (p_rCopy0.m_nQuestItemCount >= Saves::kQuestItemRows)
                break; // the rest stays in the copies' inventories
            if (rSlot.m_nCount <= 0 || rSlot.m_nItem < 0 || !IsQuestItem(rSlot.m_nItem))
                continue;
            // A row begins with three 16-bit values: item, count and -1. Item 300 with count 2
            // gives 2C 01 02 00 FF FF, and the rest of the row is zero.
            uint8_t* pRow = p_rCopy0.m_aQuestItems[p_rCopy0.m_nQuestItemCount++];
            std::memset(pRow, 0, Saves::kQuestItemRowSize);
            PutI16(pRow, rSlot.m_nItem);
            PutI16(pRow + 2, rSlot.m_nCount);
            PutI16(pRow + 4, -1);
            // The slot is emptied in the same step as the row is written, so the item exists in
            // one place only and a restore does not double it.
            rSlot.Clear();
        }
        // The slots were changed in a decoded local, so without this write the moved items would
        // still be in the copy's inventory.
        Inventory.ToBytes(rCopy.m_aInventory);
    }
}

// Each row goes to the first player who accepts it, player 0 being asked first, and otherwise into
// the world. It has to run after the inventories have been applied, since it adds to what the
// characters then carry.
void DropQuestItems(const Saves::SPlayerRecord& p_rLive0, int32_t p_nPlayers)
{
    IGameplayHost& rHost = GetGameplayHost();
    if (!rHost.IsStoryLevel())
        return;
    // The limit keeps a count that is too large from reading past the table; a negative one gives
    // no rows.
    const int32_t nRows = std::min(p_rLive0.m_nQuestItemCount, Saves::kQuestItemRows);
    for (int32_t r = 0; r < nRows; ++r)
    {
        const int32_t nItem = GetI16(p_rLive0.m_aQuestItems[r]);
        const int32_t nCount = GetI16(p_rLive0.m_aQuestItems[r] + 2);
        if (nItem < 0 || nCount <= 0)
            continue;
        bool bTaken = false;
        for (int32_t p = 0; p < p_nPlayers && !bTaken; ++p)
            if (ISessionPlayer* pPlayer = Player(p))
                bTaken = pPlayer->AddItem(nItem, nCount);
        if (bTaken)
            continue;
        // A client sends it to the world as the host does, so that it is not lost.
        ISessionPlayer* pFirst = Player(0);
        // The item is offered where player 0 stands, or at the origin when there is no such
        // player.
        const SVector3 vPoint = pFirst != nullptr ? pFirst->GetPosition() : SVector3{0.0f, 0.0f, 0.0f};
        if (!rHost.OfferItemToWorld(nItem, nCount, vPoint))
            LogPrint("Checkpoint restore: quest item %d x%d refused: no world-item manager yet", nItem, nCount);
    }
}

// The order matters. The live records are filled and copied, the level's objects are snapshotted,
// the quest items are moved within the copies, and the copies then go back over the live records.
// StoreCheckpoint comes last, when all buffers agree.
void CLevelSession::TakeCheckpoint()
{
    IGameplayHost& rHost = GetGameplayHost();
    if (!rHost.AreCheckpointsEnabled() || m_rHost.IsMenuLevel())
        return;
    // There are two record copies, so a larger player count is cut to 2.
    const int32_t n = std::min(m_nPlayers, 2);
    for (int32_t i = 0; i < n; ++i)
    {
        FillPlayerRecord(GetLocalPlayerRecord(i), i);
        Saves::GetCharacterSaveCopy(i) = GetLocalPlayerRecord(i);
    }
    const double dTotal1 = g_pGameClock != nullptr ? g_pGameClock->m_dGameTime : 0.0;
    const double dTotal2 = g_pGameClock != nullptr ? g_pGameClock->m_dTotalTime : 0.0;
    if (!Saves::GetCheckpointRecord().Snapshot(dTotal1, dTotal2))
        LogPrint("Checkpoint: the level's objects did not fit the snapshot");
    // This needs both copies in place, because it searches both inventories and puts all rows into
    // copy 0.
    CollectQuestItems(Saves::GetCharacterSaveCopy(0), n);
    // Without this the live records would still list the quest items in the inventories and lack
    // their rows.
    for (int32_t i = 0; i < n; ++i)
        GetLocalPlayerRecord(i) = Saves::GetCharacterSaveCopy(i);
    ++m_nCheckpoints;
    // The next automatic attempt comes two minutes after the last checkpoint,
    // whoever took it.
    m_fCheckpointTimer = 120.0f;
    LogPrint("Checkpoint taken (%d player(s))", n);
    rHost.StoreCheckpoint(n);
}

// Objects come back before the players, and quest items last. The players are restored even when
// the level record yields nothing; only OnObjectsRestored depends on it.
void CLevelSession::RestoreCheckpoint()
{
    IGameplayHost& rHost = GetGameplayHost();
    rHost.EndPhysicsStep();
    rHost.SetSessionTime(GetFloat(Saves::GetCharacterSaveCopy(0).m_nStorySession));
    Saves::SPlayerRecord& rLive0 = GetLocalPlayerRecord(0);
    // The quest table is in place before the objects return. It comes from the live record, which
    // at this point has not yet been replaced by the copy; ApplyPlayerRecordToGame writes the
    // table again from the copy below.
    if (rLive0.m_bHasWorldState != 0)
        rHost.WriteQuestTable(rLive0.m_aQuests, rLive0.m_nForcedQuest);
    double dTotal1 = 0.0;
    double dTotal2 = 0.0;
    if (Saves::GetCheckpointRecord().Restore(&dTotal1, &dTotal2))
        OnObjectsRestored();
    const int32_t n = std::min(m_nPlayers, 2);
    for (int32_t i = 0; i < n; ++i)
    {
        GetLocalPlayerRecord(i) = Saves::GetCharacterSaveCopy(i);
        ApplyPlayerRecordToGame(GetLocalPlayerRecord(i), i);
    }
    // Live record 0 has just been overwritten by copy 0, so it holds the quest rows of this
    // checkpoint.
    DropQuestItems(GetLocalPlayerRecord(0), n);
    LogPrint("Checkpoint restored (%d player(s))", n);
}

// Forcing skips the boomerang test alone; each other condition still refuses.
bool CLevelSession::CanCheckpoint(bool p_bForce)
{
    IGameplayHost& rHost = GetGameplayHost();
    if (m_bCheckpointLock)
        return false;
    if (!p_bForce && rHost.AnyBoomerangInFlight())
        return false;
    if (rHost.IsOccupiedSafeRoomNear(m_vPlayersCentre, 2500.0f))
        return false;
    for (int32_t i = 0; i < m_nPlayers; ++i)
    {
        ISessionPlayer* pPlayer = m_ppPlayers[i];
        if (pPlayer == nullptr)
            continue;
        // One unfit player blocks the checkpoint for everybody. A condition score of 59 refuses,
        // 60 passes.
        if (pPlayer->IsDead() || pPlayer->IsOnSpecialMaterial() || pPlayer->GetConditionScore() < 60)
            return false;
    }
    if (rHost.IsPlayerThreatened(1000.0f) || rHost.IsAnyPlayerInToxicCloud())
        return false;
    return m_rHost.GetFrameMode() == 1;
}

// Sets the timer on both paths: 2 seconds after a refusal, 120 after an accepted attempt.
void CLevelSession::TryCheckpoint(bool p_bLocal)
{
    // Before the main game enables checkpoints nothing would be taken: the
    // attempt is retried as a refused one is, not two minutes later.
    if (!CanCheckpoint(false) || !GetGameplayHost().AreCheckpointsEnabled())
    {
        m_fCheckpointTimer = 2.0f;
        return;
    }
    // While a resume is pending nothing is taken, but the attempt still counts and the full wait
    // begins.
    if (!GetGameplayHost().IsResumePending())
    {
        if (p_bLocal)
            TakeCheckpoint();
        else
            RequestCheckpoint();
    }
    m_fCheckpointTimer = 120.0f;
}

void CLevelSession::RequestCheckpoint()
{
    // On a client the request is dropped without a message; the host asks for all machines.
    if (!m_rHost.IsHostOrOffline())
        return;
    // Every machine answers message 163 with TakeCheckpoint; without the
    // characters' network instances this machine takes it alone.
    if (!GetGameplayHost().SendCheckpointRequest())
        TakeCheckpoint();
}

// Buffers already in memory win over the stored file, which is read only when they are not valid.
void CLevelSession::StartLevelCheckpoints(bool p_bResume, const char* p_szStoredFile)
{
    IGameplayHost& rHost = GetGameplayHost();
    if (p_bResume)
    {
        // The checkpoint buffers outlive a level change; after a new start of
        // the game they are empty and the checkpoint file holds the last one.
        bool bHeld = Saves::GetCheckpointRecord().IsValid();
        if (!bHeld && p_szStoredFile != nullptr)
        {
            std::string sError;
            bHeld = LoadCheckpointFile(p_szStoredFile, rHost.GetLevelIndex(), nullptr, sError);
            if (bHeld)
                LogPrint("Checkpoint read from %s", p_szStoredFile);
            else
                LogPrint("%s (%s); the level starts afresh", sError.c_str(), p_szStoredFile);
        }
        if (bHeld)
            RestoreCheckpoint();
    }
    // Runs on each path, also straight after a restore, so the level starts with a checkpoint of
    // its own; the quest items just handed back are moved into rows again.
    TakeCheckpoint();
}

// One-shot escape and tower defense levels may save at any time; other levels that are not story
// levels may not. The remaining tests apply to story levels.
bool CLevelSession::CanSave()
{
    IGameplayHost& rHost = GetGameplayHost();
    if (rHost.IsOneShotEscapeLevel() || rHost.IsTowerDefenseLevel())
        return true;
    if (!rHost.IsStoryLevel())
        return false;
    if (rHost.GetQuestState(4) == 1)
        return false;
    if (m_nPlayers <= 1)
        return true;
    // With two or more players, saving is refused only when quest 8 is in state 2 and quest 11 is
    // still in state 0.
    if (rHost.GetQuestState(8) != 2)
        return true;
    if (rHost.GetQuestState(11) == 0)
        return false;
    return true;
}

// Takes a checkpoint first and saves from its copies, so a save and the checkpoint show the same
// moment. A client stores its own character only; the host or an offline game also stores the
// level.
void CLevelSession::SaveGame(int32_t)
{
    IGameplayHost& rHost = GetGameplayHost();
    if (rHost.IsSaveTransferActive() || !CanSave())
        return;
    if (!m_rHost.IsHostOrOffline())
    {
        TakeCheckpoint();
        // On a client the character to save is the one in record 1, not record 0.
        const int32_t s = GetLocalPlayerRecord(1).m_nCharacterIndex;
        // The entry index selects one of the eight character slots.
        if (s < 0 || s > 7)
        {
            LogPrint("Save refused: character entry %d outside 0..7", s);
            return;
        }
        if (rHost.IsOneShotEscapeLevel())
        {
            // The escape run merges its progress into the slot instead of replacing the whole
            // character, as the story branch below does.
            Saves::GetCharacterSaveSlot(s).TakeProgress(Saves::GetCharacterSaveCopy(1));
            rHost.WriteSaves(s, -1, false);
        }
        else if (rHost.IsTowerDefenseLevel())
            rHost.WriteSaves(s, -1, false);
        else
        {
            Saves::GetCharacterSaveSlot(s) = Saves::GetCharacterSaveCopy(1);
            if (!rHost.SendCharacterSave(s))
                LogPrint("Save: character save %d not sent: no save transfer", s);
        }
        return;
    }
    TakeCheckpoint();
    const bool bOnline = m_rHost.IsOnlinePlay();
    // An online host stores player 0 only, since the client saves its own character; offline both
    // characters belong to this machine.
    const int32_t n = bOnline ? std::min(m_nPlayers, 1) : std::min(m_nPlayers, 2);
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t nSlot = Saves::GetCharacterSaveCopy(i).m_nCharacterIndex;
        if (nSlot < 0 || nSlot > 7)
        {
            LogPrint("Save refused for player %d: character entry %d outside 0..7", i, nSlot);
            continue;
        }
        Saves::GetCharacterSaveSlot(nSlot) = Saves::GetCharacterSaveCopy(i);
    }
    // The level buffer has to be filled before WriteSaves is called below.
    Saves::GetLevelFileBuffer() = Saves::GetCheckpointRecord();
    const int32_t a = GetLocalPlayerRecord(0).m_nCharacterIndex;
    // -1 stands for no second character to write.
    const int32_t b = (m_nPlayers > 1 && !bOnline) ? GetLocalPlayerRecord(1).m_nCharacterIndex : -1;
    bool bWritten = false;
    if (rHost.IsOneShotEscapeLevel())
        bWritten = rHost.WriteSaves(a, -1, false);
    else if (rHost.IsTowerDefenseLevel())
        bWritten = rHost.WriteSaves(a, b, false);
    else
    {
        bWritten = rHost.WriteSaves(a, b, true);
        if (bOnline)
            rHost.SendCurrentLevel(a);
    }
    if (!bWritten)
        LogPrint("Save: no saved-game manager, nothing written");
}
