// The stored checkpoint and player-record blocks: round trips, the records
// they refuse, and a checkpoint file written while its writer is killed.
#include "network/saves/saved_game_manager.h"
#include "script/gameplay/checkpoint_block.h"
#include "script/gameplay/escape_rules.h"
#include "support/gzip_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A record whose fields all differ from a reset one, tagged with v.
void FillRecord(Saves::SPlayerRecord& r, int32_t v)
{
    r.Reset(true);
    // Stays within 0..7 for the values used here; a read refuses 8, as a case below shows.
    r.m_nCharacterIndex = v % 8;
    r.m_nExperience = 1000 * v;
    r.m_nLevel = 3;
    r.m_fHealth = 50.0f + float(v);
    r.m_afGauges[1] = 0.25f;
    r.m_nQuestItemCount = 1;
    r.m_aQuestItems[0][0] = 5;
    r.m_aQuestItems[0][2] = 1;
    std::memset(r.m_aInventory, v, 16);
}

// Builds a whole block from one number, so that two blocks can be told apart by a single field.
// The second player is filled with v + 1: for v = 3 the healths are 53 and 54.
std::unique_ptr<SCheckpointBlock> MakeBlock(int32_t v)
{
    auto p = std::make_unique<SCheckpointBlock>();
    p->m_nPlayers = 2;
    p->m_nLevel = 7;
    FillRecord(p->m_aCopies[0], v);
    FillRecord(p->m_aCopies[1], v + 1);
    // Every data byte holds v, which lets a test learn from one byte which version it read.
    std::memset(p->m_Level.m_aData, v, sizeof(p->m_Level.m_aData));
    p->m_Level.m_nObjectCount = 3;
    p->m_Level.m_bValid = 1;
    p->m_Level.m_fClockTotal1 = v;
    return p;
}

TEST(CheckpointBlock, RoundTripsAndRefusesDamagedBlocks)
{
    const auto pBlock = MakeBlock(3);
    const std::vector<uint8_t> aBytes = WriteCheckpointBlock(*pBlock);
    ASSERT_EQ(aBytes.size(), kCheckpointBlockSize);
    auto pRead = std::make_unique<SCheckpointBlock>();
    std::string sError;
    ASSERT_TRUE(ReadCheckpointBlock(aBytes.data(), aBytes.size(), *pRead, sError)) << sError;
    // Writing the read block again compares all the stored bytes at once, beyond the few fields
    // checked below.
    EXPECT_EQ(WriteCheckpointBlock(*pRead), aBytes);
    EXPECT_EQ(pRead->m_nPlayers, 2);
    EXPECT_EQ(pRead->m_nLevel, 7);
    EXPECT_FLOAT_EQ(pRead->m_aCopies[1].m_fHealth, 54.0f);
    EXPECT_EQ(pRead->m_Level.m_aData[1000], 3);

    // Damaged bytes, then records that index outside their tables.
    struct SCase
    {
        const char* m_szName;
        // Takes both forms of the same block: the first three cases damage the bytes, the others
        // set one field out of range and write the block again, so that the field is refused and
        // not a stale checksum.
        void (*m_pfnBreak)(std::vector<uint8_t>&, SCheckpointBlock&);
    };
    const SCase aCases[] = {
        {"short", [](std::vector<uint8_t>& b, SCheckpointBlock&) { b.pop_back(); }},
        {"tag", [](std::vector<uint8_t>& b, SCheckpointBlock&) { b[0] ^= 1; }},
        {"checksum", [](std::vector<uint8_t>& b, SCheckpointBlock&) { b[50000] ^= 0x40; }},
        {"players", [](std::vector<uint8_t>& b, SCheckpointBlock& k) { k.m_nPlayers = 3; b = WriteCheckpointBlock(k); }},
        {"entry", [](std::vector<uint8_t>& b, SCheckpointBlock& k) { k.m_aCopies[1].m_nCharacterIndex = 8; b = WriteCheckpointBlock(k); }},
        {"rows", [](std::vector<uint8_t>& b, SCheckpointBlock& k) { k.m_aCopies[0].m_nQuestItemCount = 26; b = WriteCheckpointBlock(k); }},
        {"level", [](std::vector<uint8_t>& b, SCheckpointBlock& k) { k.m_aCopies[0].m_nLevelIndex = -1; b = WriteCheckpointBlock(k); }},
        {"health", [](std::vector<uint8_t>& b, SCheckpointBlock& k) { k.m_aCopies[0].m_fHealth = NAN; b = WriteCheckpointBlock(k); }},
        {"objects", [](std::vector<uint8_t>& b, SCheckpointBlock& k) { k.m_Level.m_nObjectCount = -1; b = WriteCheckpointBlock(k); }},
        {"block level", [](std::vector<uint8_t>& b, SCheckpointBlock& k) { k.m_nLevel = 24; b = WriteCheckpointBlock(k); }},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        auto pBroken = MakeBlock(3);
        std::vector<uint8_t> aBroken = aBytes;
        c.m_pfnBreak(aBroken, *pBroken);
        // Filled from 6, unlike the 3 in the bytes, so a refused read that wrote into its target
        // would show: the health has to stay 50 + 6 = 56.
        auto pTarget = MakeBlock(6);
        EXPECT_FALSE(ReadCheckpointBlock(aBroken.data(), aBroken.size(), *pTarget, sError));
        EXPECT_FALSE(sError.empty());
        EXPECT_FLOAT_EQ(pTarget->m_aCopies[0].m_fHealth, 56.0f); // left as it was
    }
}

TEST(CheckpointBlock, PlayerRecordBlockAsTheTransferSendsIt)
{
    Saves::SPlayerRecord Record;
    FillRecord(Record, 5);
    std::vector<uint8_t> aBytes(Saves::kPlayerRecordSize);
    WritePlayerRecordBlock(Record, aBytes.data());
    Saves::SPlayerRecord Read;
    std::string sError;
    ASSERT_TRUE(ReadPlayerRecordBlock(aBytes.data(), aBytes.size(), Read, sError)) << sError;
    EXPECT_EQ(std::memcmp(&Read, &Record, sizeof(Record)), 0);
    SEscapeRunState Run;
    Run.Reset();
    Run.m_nIsland = 4;
    // Patches the run inside bytes already written, so the reader meets a bad island in an
    // otherwise good record.
    std::memcpy(aBytes.data() + 22948, &Run, sizeof(Run));
    EXPECT_FALSE(ReadPlayerRecordBlock(aBytes.data(), aBytes.size(), Read, sError));
    EXPECT_FALSE(ReadPlayerRecordBlock(aBytes.data(), aBytes.size() - 1, Read, sError));

    // The fuzz seed is a reset record as the writer gives it.
    const std::vector<uint8_t> aSeed =
        FilesTest::ReadBytesFile(std::string(QELBRIN_SOURCE_DIR) + "/tests/fuzz/checkpoint_block_seeds/reset_record.bin");
    std::vector<uint8_t> aReset(Saves::kPlayerRecordSize);
    WritePlayerRecordBlock(Saves::SPlayerRecord(), aReset.data());
    // A change in how a reset record is written fails here until the seed file is written anew.
    EXPECT_EQ(aSeed, aReset);
    EXPECT_TRUE(ReadPlayerRecordBlock(aSeed.data(), aSeed.size(), Read, sError)) << sError;
}

TEST(CheckpointBlock, TheEscapeRunIsHeldToTheRecordsRules)
{
    // The run's hour, its players' health, gauges and torch times and its
    // island order are applied to the game as they are read.
    struct SCase
    {
        const char* m_szName;
        void (*m_pfnSet)(SEscapeRunState&);
        bool m_bAccepted;
    };
    // Orders taken: the one from Reset, the same with 21 first and 19 last, and three zeros for a
    // run without an order. A repeated island, 18 and a number past the table are refused, as are
    // the NaN and infinite values tried.
    const SCase aCases[] = {
        {"a fresh run", [](SEscapeRunState&) {}, true},
        {"another order", [](SEscapeRunState& r) { r.m_anIslandOrder[0] = 21, r.m_anIslandOrder[2] = 19; }, true},
        {"no order yet", [](SEscapeRunState& r) { r.m_anIslandOrder[0] = r.m_anIslandOrder[1] = r.m_anIslandOrder[2] = 0; }, true},
        {"NaN hour", [](SEscapeRunState& r) { r.m_fHour = NAN; }, false},
        {"infinite hour", [](SEscapeRunState& r) { r.m_fHour = INFINITY; }, false},
        {"NaN health", [](SEscapeRunState& r) { r.m_aPlayers[0].m_fHealth = NAN; }, false},
        {"infinite gauge", [](SEscapeRunState& r) { r.m_aPlayers[1].m_afGauges[2] = -INFINITY; }, false},
        {"NaN torch time", [](SEscapeRunState& r) { r.m_aPlayers[0].m_fTorchTime = NAN; }, false},
        {"island past the table", [](SEscapeRunState& r) { r.m_anIslandOrder[0] = 0x7FFFFFFF; }, false},
        {"island twice", [](SEscapeRunState& r) { r.m_anIslandOrder[1] = 19; }, false},
        {"not an island", [](SEscapeRunState& r) { r.m_anIslandOrder[2] = 18; }, false},
    };
    for (const SCase& c : aCases)
    {
        Saves::SPlayerRecord Record;
        // The rest of the record is valid, so the run alone decides the outcome.
        FillRecord(Record, 2);
        SEscapeRunState Run;
        Run.Reset();
        c.m_pfnSet(Run);
        std::memcpy(Record.m_aEscapeRun, &Run, sizeof(Run));
        std::vector<uint8_t> aBytes(Saves::kPlayerRecordSize);
        WritePlayerRecordBlock(Record, aBytes.data());
        Saves::SPlayerRecord Read;
        std::string sError;
        EXPECT_EQ(ReadPlayerRecordBlock(aBytes.data(), aBytes.size(), Read, sError), c.m_bAccepted)
            << c.m_szName << ": " << sError;
    }
}

// A child writes the two versions of a checkpoint in turn and is killed at a
// random moment, 20 times: the file always reads back whole, as one of them.
TEST(CheckpointBlock, AKilledWriterLeavesTheOldOrTheNewCheckpoint)
{
    FilesTest::CFilesTestFolder Folder;
    const std::string sPath = Folder.Make("Checkpoint.sav");
    // Puts version v where SaveCheckpointFile takes its data: the two character copies and the
    // checkpoint record, shared by the whole process. The player count and the level go in as
    // arguments instead.
    auto Install = [](int32_t v)
    {
        const auto p = MakeBlock(v);
        Saves::GetCharacterSaveCopy(0) = p->m_aCopies[0];
        Saves::GetCharacterSaveCopy(1) = p->m_aCopies[1];
        Saves::GetCheckpointRecord() = p->m_Level;
    };
    Install(1);
    // A first checkpoint before the first kill: a child stopped before it has written anything
    // still leaves a file to read.
    ASSERT_TRUE(SaveCheckpointFile(sPath.c_str(), 2, 7));
    // A fixed seed repeats the same delays on each run, though how far the child gets still
    // varies.
    std::mt19937 Random(1234);
    for (int32_t nRound = 0; nRound < 20; ++nRound)
    {
        SCOPED_TRACE(nRound);
        // The child works on its own copy of the globals, so its Install calls never reach the
        // parent; the two meet only in the file.
        const pid_t nChild = fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0)
        {
            // Bounded: at most 400 writes or 5 s, whichever comes first.
            const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            for (int32_t i = 0; i < 400 && std::chrono::steady_clock::now() < tEnd; ++i)
            {
                Install(1 + (i % 2));
                SaveCheckpointFile(sPath.c_str(), 2, 7);
            }
            // Leaves at once: a plain return would carry on with the test program in the child,
            // and exit would run the handlers inherited from the parent.
            _exit(0);
        }
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 40000)(Random)));
        // SIGKILL can't be caught, so the child gets no chance to finish or tidy up. If it has
        // already ended, its process number stays reserved until waitpid.
        kill(nChild, SIGKILL);
        int nStatus = 0;
        ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);

        // 9 is neither version, so a load that reports success without filling the globals is
        // caught by the check of v.
        Install(9);
        int32_t nPlayers = 0;
        std::string sError;
        ASSERT_TRUE(LoadCheckpointFile(sPath.c_str(), 7, &nPlayers, sError)) << sError;
        const int32_t v = Saves::GetCheckpointRecord().m_aData[0];
        ASSERT_TRUE(v == 1 || v == 2) << v;
        // The byte read names the version, and the rest must match it: with v = 1 the healths are
        // 51 and 52, with v = 2 they are 52 and 53. A mix of both versions fails.
        const auto pExpected = MakeBlock(v);
        EXPECT_EQ(nPlayers, 2);
        EXPECT_EQ(std::memcmp(&Saves::GetCharacterSaveCopy(0), &pExpected->m_aCopies[0], sizeof(Saves::SPlayerRecord)), 0);
        EXPECT_EQ(std::memcmp(&Saves::GetCharacterSaveCopy(1), &pExpected->m_aCopies[1], sizeof(Saves::SPlayerRecord)), 0);
        EXPECT_EQ(std::memcmp(Saves::GetCheckpointRecord().m_aData, pExpected->m_Level.m_aData,
                              sizeof(pExpected->m_Level.m_aData)),
                  0);
        EXPECT_DOUBLE_EQ(Saves::GetCheckpointRecord().m_fClockTotal1, double(v));
    }
    // These records outlive the test, so they are cleared for whatever runs next in the process.
    Saves::GetCharacterSaveCopy(0).Reset(true);
    Saves::GetCharacterSaveCopy(1).Reset(true);
    Saves::GetCheckpointRecord().Reset();
}
} // namespace
