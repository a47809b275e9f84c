// The save transfer's data side: what the host sends, what the client applies
// and what it writes to its own storage through the save manager.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "network/online/remote_storage.h"
#include "network/save_sync.h"
#include "network/save_sync_data.h"
#include "network/saves/saved_game_manager.h"
#include "support/app_process.h"
#include "support/memory_stream.h"
#include "support/save_file_writer.h"

using namespace Saves;

namespace {

constexpr uint32_t kLevelBytes = 184352;
constexpr uint32_t kRecordBytes = 24592;
constexpr int32_t kHostEntry = 2;     // "Brody"
constexpr int32_t kClientEntry = 3;   // "Sela"

std::vector<uint8_t> ReadWhole(const std::string& p_sPath)
{
    std::ifstream s(p_sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(s), {});
}

// One machine: its transfer object and buffers, and its own storage.
struct SMachine {
    Network::CSaveSync m_Sync{false};
    CSaveSyncData m_Data;
    Online::COnlineStorage m_Storage;
    SPlayerRecord m_aPlayers[2];
    std::vector<std::vector<uint8_t>> m_aSent;
    SMachine(const std::string& p_sFolder, uint64_t p_nUser)
    {
        EXPECT_TRUE(m_Storage.Open(p_sFolder, p_nUser));
        EXPECT_TRUE(m_Data.Attach(m_Sync));
        SSaveSyncGame sGame;
        sGame.m_apPlayerRecords[0] = &m_aPlayers[0];
        sGame.m_apPlayerRecords[1] = &m_aPlayers[1];
        sGame.m_pfnGetFreshHealth = [] { return 55.0f; };
        m_Data.SetGame(sGame);
        m_Sync.m_fnSend = [this] {
            QelbrinTest::CMemoryOut sOut;
            m_Sync.WriteFields(sOut, false);
            m_aSent.push_back(sOut.m_aBytes);
        };
    }
    std::string File(const std::string& p_sName) const { return m_Storage.GetRoot() + "/" + p_sName; }
};

class SaveSyncDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pManager = std::make_unique<CSavedGameManagerSteam>();
        CSavedGameManagerSteam::SetCharacterEntries({"Idris", "Maren", "Brody", "Sela"});
        std::vector<std::string> aLevels;
        for (int i = 0; i < 18; ++i) aLevels.push_back("Isle/Level_" + std::to_string(i) + ".gel");
        CSavedGameManagerSteam::SetLevelTable(aLevels);
        for (int i = 0; i < kCharacterSlotCount; ++i) {
            GetCharacterSaveSlot(i).Reset(true);
            GetCharacterSaveSlot(i).m_nCharacterIndex = i;
        }
    }
    void TearDown() override { CSavedGameManagerSteam::SetLevelTable({}); }

    // A level save of the host's character in the host's storage.
    std::vector<uint8_t> WriteHostLevel(int p_nLevel, uint8_t p_nSeed)
    {
        CLevelSaveRecord& rFile = GetLevelFileBuffer();
        for (size_t i = 0; i < kLevelSaveDataSize; ++i) rFile.m_aData[i] = static_cast<uint8_t>(i * p_nSeed + p_nLevel);
        rFile.m_nObjectCount = 3;
        rFile.m_bValid = 1;
        rFile.m_fClockTotal1 = 12.5 + p_nLevel;
        m_pManager->SetStorage(&m_Host.m_Storage);
        EXPECT_TRUE(m_pManager->WriteLevelSave(kHostEntry, p_nLevel, false));
        return ReadWhole(m_Host.File("Brody/Level_" + std::to_string(p_nLevel) + ".sav"));
    }

    // Frames of both sides until nothing moves (bounded); the host's messages
    // may be changed on the way.
    void RunFrames(const std::function<void(std::vector<uint8_t>&)>& p_fnTamper = nullptr)
    {
        for (int nFrame = 0; nFrame < 2000; ++nFrame)
            if (!Frame(p_fnTamper) && !m_Host.m_Sync.IsActive() && !m_Client.m_Sync.IsActive()) return;
    }

    // One frame of the transfer objects: each side sends, then reads what the
    // other sent. True when anything moved.
    bool Frame(const std::function<void(std::vector<uint8_t>&)>& p_fnTamper = nullptr)
    {
        m_Host.m_Sync.Update(true);
        m_Client.m_Sync.Update(true);
        bool bMoved = false;
        for (SMachine* pFrom : {&m_Host, &m_Client}) {
            SMachine& rTo = pFrom == &m_Host ? m_Client : m_Host;
            for (std::vector<uint8_t>& aMessage : pFrom->m_aSent) {
                if (p_fnTamper && pFrom == &m_Host) p_fnTamper(aMessage);
                QelbrinTest::CMemoryIn sIn(aMessage);
                rTo.m_Sync.ReadFields(sIn, 0.0f, false);
                bMoved = true;
            }
            pFrom->m_aSent.clear();
        }
        return bMoved;
    }

    // The host's story with levels 3 and 16 visited; the client starts its game.
    void StartStoryTransfer()
    {
        SPlayerRecord& rHostSlot = GetCharacterSaveSlot(kHostEntry);
        rHostSlot.m_abVisited[3] = 1;
        rHostSlot.m_abVisited[16] = 1;
        rHostSlot.m_bHasWorldState = 1;
        rHostSlot.m_nDay = 41;
        rHostSlot.m_nLevelIndex = 16;
        rHostSlot.m_nExperience = 900;
        m_aLevel3 = WriteHostLevel(3, 7);
        m_aLevel16 = WriteHostLevel(16, 13);
        ASSERT_EQ(m_aLevel3.size(), kLevelBytes);

        m_Host.m_Data.Reset();
        for (int nLevel : {3, 16}) EXPECT_TRUE(m_Host.m_Data.LoadLevelBuffer(kHostEntry, nLevel));
        EXPECT_FALSE(m_Host.m_Data.LoadLevelBuffer(kHostEntry, 7));   // no entry for that level
        ASSERT_TRUE(m_Host.m_Data.SendStoryState(kHostEntry));
        EXPECT_EQ(m_Host.m_Sync.GetTotal(), 8u + 2u * (kLevelBytes + 8u) + (kRecordBytes + 8u) + 8u);

        SPlayerRecord& rClientSlot = GetCharacterSaveSlot(kClientEntry);
        rClientSlot.m_nExperience = 250;
        m_Client.m_Data.Reset();
        m_Client.m_aPlayers[1] = rClientSlot;
        ASSERT_TRUE(m_Client.m_Data.SendCharacterSave(kClientEntry));
        // The client's own save of a level the host has not visited.
        m_aClientLevel4 = {1, 2, 3};
        m_pManager->SetStorage(&m_Client.m_Storage);
        ASSERT_TRUE(m_Client.m_Storage.FileWrite("Sela/Level_4.sav", m_aClientLevel4.data(), 3));
    }

    AppTest::CTempFolder m_Folder;
    std::unique_ptr<CSavedGameManagerSteam> m_pManager;
    SMachine m_Host{m_Folder.Path(), 11};
    SMachine m_Client{m_Folder.Path(), 12};
    std::vector<uint8_t> m_aLevel3, m_aLevel16, m_aClientLevel4;
};

}  // namespace

TEST_F(SaveSyncDataTest, HostStoryLandsInTheClientsStorageByteForByte)
{
    StartStoryTransfer();
    RunFrames();
    ASSERT_TRUE(m_Host.m_Data.IsTransferFinished());
    ASSERT_TRUE(m_Client.m_Data.IsTransferFinished());

    // The host takes the client's record as entry 8 and stores nothing.
    m_Host.m_Data.ApplyReceived(kHostEntry, kSaveSyncGameModeStory, false);
    EXPECT_TRUE(m_Host.m_Data.IsReceived(kSaveSyncClientEntry));
    EXPECT_EQ(m_Host.m_Data.GetCharacterRecord(1).m_nExperience, 250);
    EXPECT_FALSE(m_Host.m_Data.IsTransferFinished());   // applied once

    m_Client.m_Data.ApplyReceived(kClientEntry, kSaveSyncGameModeStory, false);
    for (int32_t nEntry : {1, 5, kSaveSyncHostEntry}) EXPECT_TRUE(m_Client.m_Data.IsReceived(nEntry)) << nEntry;
    for (int32_t nEntry : {0, 2, kSaveSyncClientEntry, kSaveSyncRunEntry}) EXPECT_FALSE(m_Client.m_Data.IsReceived(nEntry)) << nEntry;
    // Both local records and the character slot take the host's world and keep their own progress.
    const SPlayerRecord& rSlot = GetCharacterSaveSlot(kClientEntry);
    EXPECT_EQ(rSlot.m_nDay, 41);
    EXPECT_EQ(rSlot.m_abVisited[16], 1);
    EXPECT_EQ(rSlot.m_nExperience, 250);
    EXPECT_FLOAT_EQ(m_Client.m_aPlayers[1].m_fHealth, 55.0f);   // first world state: fresh health
    EXPECT_EQ(GetCharacterSaveCopy(1).m_nDay, 41);
    EXPECT_EQ(m_Client.m_aPlayers[0].m_nLevelIndex, 16);

    ASSERT_TRUE(m_Client.m_Data.StoreReceived(kClientEntry));
    EXPECT_TRUE(m_Client.m_Data.IsStorePending());
    EXPECT_FALSE(m_Client.m_Data.StoreReceived(kClientEntry));   // nothing while a store is pending
    m_Client.m_Data.PollStore();
    EXPECT_FALSE(m_Client.m_Data.IsStorePending());

    EXPECT_EQ(ReadWhole(m_Client.File("Sela/Level_3.sav")), m_aLevel3);
    EXPECT_EQ(ReadWhole(m_Client.File("Sela/Level_16.sav")), m_aLevel16);
    // Reset counts nothing as received: the client's save of a level the host
    // did not send stays as it was, and no reset buffer is written.
    EXPECT_EQ(ReadWhole(m_Client.File("Sela/Level_4.sav")), m_aClientLevel4);
    EXPECT_FALSE(m_Client.m_Storage.FileExists("Sela/Level_2.sav"));
    SPlayerRecord sStored;
    sStored.m_nCharacterIndex = kClientEntry;
    ASSERT_TRUE(m_pManager->ReadCharacterSave(kClientEntry, sStored));
    EXPECT_EQ(sStored.m_nDay, 41);
    EXPECT_EQ(sStored.m_nExperience, 250);
    // Everything stored once: a second store has nothing to write.
    EXPECT_FALSE(m_Client.m_Data.StoreReceived(kClientEntry));
}

TEST_F(SaveSyncDataTest, CorruptedStoryChangesNothingAndStoresNothing)
{
    StartStoryTransfer();
    int nMessage = 0;
    RunFrames([&](std::vector<uint8_t>& p_aMessage) {
        if (++nMessage == 20 && p_aMessage.size() > 100) p_aMessage[100] ^= 0x5A;
    });
    ASSERT_TRUE(m_Client.m_Data.IsTransferFinished());
    EXPECT_TRUE(m_Host.m_Data.IsTransferFinished());   // the refusal still ends the host's side
    EXPECT_EQ(m_Client.m_Sync.GetFailure(), "checksum mismatch");
    m_Client.m_Data.ApplyReceived(kClientEntry, kSaveSyncGameModeStory, true);
    for (int32_t nEntry = 0; nEntry < kSaveSyncEntryCount; ++nEntry) EXPECT_FALSE(m_Client.m_Data.IsReceived(nEntry));
    EXPECT_EQ(GetCharacterSaveSlot(kClientEntry).m_nDay, 1); // still the reset record
    EXPECT_FALSE(m_Client.m_Data.GetLevelBuffer(1).IsValid());
    EXPECT_FALSE(m_Client.m_Data.StoreReceived(kClientEntry));
    EXPECT_FALSE(m_Client.m_Storage.FileExists("Sela/Level_3.sav"));
    EXPECT_FALSE(m_Client.m_Storage.FileExists("Sela/SaveChar.sav"));
}

// A refused story state, frame by frame as the game steps it: after its
// objects' frame each side applies a finished transfer (which resets the
// transfer object), the client asks again for a refused one, and the host
// answers a request with the story state read again, a few frames later
// (one level save a frame) or at once (no level visited). The copy sent
// again lands whole whether the host's apply of the refused transfer's end
// came in the frame of the request, before it, or after the answer went out.
TEST_F(SaveSyncDataTest, ARefusedStoryStateIsSentAgainAndLandsWhole)
{
    for (const int nAnswerDelay : {0, 1, 3}) {
        SCOPED_TRACE("answer after " + std::to_string(nAnswerDelay) + " frames");
        StartStoryTransfer();
        m_Host.m_Sync.DamageNextTransfers(1);
        int nAnswerAt = -1, nAsked = 0, nSentAgain = 0;
        bool bApplied = false;
        for (int nFrame = 0; nFrame < 4000 && !bApplied; ++nFrame) {
            Frame();
            if (m_Host.m_Data.IsTransferFinished()) m_Host.m_Data.ApplyReceived(kHostEntry, kSaveSyncGameModeStory, false);
            if (m_Host.m_Sync.TakeResendRequest()) nAnswerAt = nFrame + nAnswerDelay;
            if (nFrame == nAnswerAt) {
                m_pManager->SetStorage(&m_Host.m_Storage);
                for (int nLevel : {3, 16}) m_Host.m_Data.LoadLevelBuffer(kHostEntry, nLevel);
                m_pManager->SetStorage(&m_Client.m_Storage);
                ASSERT_TRUE(m_Host.m_Data.SendStoryState(kHostEntry));
                ++nSentAgain;
            }
            if (m_Client.m_Data.IsTransferFinished()) {
                if (!m_Client.m_Sync.GetFailure().empty()) {
                    ASSERT_TRUE(m_Client.m_Sync.RequestResend());
                    ++nAsked;
                } else {
                    m_Client.m_Data.ApplyReceived(kClientEntry, kSaveSyncGameModeStory, false);
                    bApplied = true;
                }
            }
        }
        EXPECT_EQ(nAsked, 1);
        EXPECT_EQ(nSentAgain, 1);
        ASSERT_TRUE(bApplied) << "the copy sent again never arrived";
        EXPECT_TRUE(m_Client.m_Sync.GetFailure().empty());
        ASSERT_TRUE(m_Client.m_Data.StoreReceived(kClientEntry));
        m_Client.m_Data.PollStore();
        EXPECT_EQ(ReadWhole(m_Client.File("Sela/Level_3.sav")), m_aLevel3);
        EXPECT_EQ(ReadWhole(m_Client.File("Sela/Level_16.sav")), m_aLevel16);
        EXPECT_EQ(GetCharacterSaveSlot(kClientEntry).m_nDay, 41);
        // The next start begins from nothing on both sides.
        m_Host.m_Sync.Reset();
        m_Client.m_Sync.Reset();
        for (const char* szName : {"Sela/Level_3.sav", "Sela/Level_16.sav", "Sela/SaveChar.sav"})
            m_Client.m_Storage.FileDelete(szName);
    }
}

TEST_F(SaveSyncDataTest, HostWithNoVisitedLevelAnnouncesRecordAndHeadersOnly)
{
    m_Host.m_Data.Reset();
    ASSERT_TRUE(m_Host.m_Data.SendStoryState(kHostEntry));
    EXPECT_EQ(m_Host.m_Sync.GetTotal(), 24616u);
    EXPECT_EQ(m_Host.m_Sync.GetQueuedCount(), 3u);
    // A character entry outside the 8 slots, or no transfer object, sends nothing.
    EXPECT_FALSE(m_Host.m_Data.SendStoryState(8));
    EXPECT_FALSE(m_Host.m_Data.SendCharacterSave(-1));
    CSaveSyncData sDetached;
    EXPECT_FALSE(sDetached.SendHostRecord());
    EXPECT_FALSE(sDetached.IsTransferFinished());
}

TEST_F(SaveSyncDataTest, LevelTableAndSingleLevelSends)
{
    const struct {
        int32_t m_nLevel;
        bool m_bSingle;
        int32_t m_nEntry;
    } aCases[] = {{2, false, 0}, {5, false, 3}, {15, false, 4}, {17, false, 6}, {1, false, -1}, {6, false, -1},
                  {19, false, -1}, {19, true, 0}, {22, true, 3}, {23, true, -1}, {16, true, 5}};
    for (const auto& c : aCases) EXPECT_EQ(CSaveSyncData::GetLevelEntry(c.m_nLevel, c.m_bSingle), c.m_nEntry) << c.m_nLevel;

    // After a save on level 21 the host sends that level as entry 2 and its record.
    SSaveSyncGame sGame;
    sGame.m_pfnGetCurrentLevel = [] { return 21; };
    m_Host.m_Data.SetGame(sGame);
    CLevelSaveRecord& rFile = GetLevelFileBuffer();
    rFile.m_aData[0] = 0xAB;
    rFile.m_bValid = 1;
    ASSERT_TRUE(m_Host.m_Data.SendCurrentLevel(kHostEntry, kSaveSyncGameModeStory));
    EXPECT_EQ(m_Host.m_Sync.GetTotal(), 8u + (kLevelBytes + 8u) + (kRecordBytes + 8u) + 8u);
    EXPECT_EQ(m_Host.m_Data.GetLevelBuffer(2).m_aData[0], 0xAB);
    // In the one-shot-escape mode no level goes.
    ASSERT_TRUE(m_Host.m_Data.SendCurrentLevel(kHostEntry, kSaveSyncGameModeEscape));
    EXPECT_EQ(m_Host.m_Sync.GetTotal(), 24616u);
}

TEST_F(SaveSyncDataTest, EscapeRunReachesPlayerZero)
{
    SSaveSyncGame sGame;
    sGame.m_pfnCopyLiveRunState = [](uint8_t* p_pOut) {
        for (int i = 0; i < kSaveSyncRunBlockBytes; ++i) p_pOut[i] = static_cast<uint8_t>(i % 251);
    };
    m_Host.m_Data.SetGame(sGame);
    SPlayerRecord& rHostSlot = GetCharacterSaveSlot(kHostEntry);
    for (int i = 0; i < kEscapeRunSize; ++i) rHostSlot.m_aEscapeRun[i] = static_cast<uint8_t>(i * 3);
    EXPECT_FALSE(m_Host.m_Data.SendEscapeRun(kHostEntry, 8));   // no such block
    ASSERT_TRUE(m_Host.m_Data.SendEscapeRun(kHostEntry, 2));
    EXPECT_EQ(m_Host.m_Sync.GetTotal(), 8u + (kRecordBytes + 8u) + (kSaveSyncRunBlockBytes + 8u) + 8u);
    m_Client.m_Data.SendCharacterSave(kClientEntry);
    RunFrames();
    m_Client.m_Data.ApplyReceived(kClientEntry, kSaveSyncGameModeEscape, true);
    EXPECT_TRUE(m_Client.m_Data.IsReceived(kSaveSyncRunEntry));
    EXPECT_EQ(0, std::memcmp(m_Client.m_Data.GetRunBlock(0), m_Host.m_Data.GetRunBlock(2), kSaveSyncRunBlockBytes));
    EXPECT_EQ(0, std::memcmp(m_Client.m_aPlayers[0].m_aEscapeRun, rHostSlot.m_aEscapeRun, kEscapeRunSize));
    EXPECT_EQ(0, std::memcmp(GetCharacterSaveCopy(0).m_aEscapeRun, rHostSlot.m_aEscapeRun, kEscapeRunSize));
    // The escape mode leaves the character slot alone.
    EXPECT_EQ(GetCharacterSaveSlot(kClientEntry).m_aEscapeRun[3], 0);
}
