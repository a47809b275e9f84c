// Save records: round trips, version upgrades, refused files and what a
// failed or interrupted write leaves behind.
#include <gtest/gtest.h>

#include <limits>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/resource.h>

#include "network/online/remote_storage.h"
#include "network/saved_object.h"
#include "network/saves/control_bindings.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "support/app_process.h"
#include "support/save_file_writer.h"

using namespace Saves;

namespace
{
// A missing file gives an empty vector, the same as an empty file, so callers check the size or
// the read result.
std::vector<uint8_t> ReadWhole(const std::string& p_sPath)
{
    std::ifstream s(p_sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(s), {});
}

// Writes past the storage object straight to disk, replacing the old contents. This is how the
// tests plant old, cut or wrongly tagged files.
void WriteRaw(const std::string& p_sPath, const std::vector<uint8_t>& p_a)
{
    std::ofstream s(p_sPath, std::ios::binary | std::ios::trunc);
    s.write(reinterpret_cast<const char*>(p_a.data()), static_cast<std::streamsize>(p_a.size()));
}

// Gives each test a fresh folder, storage and manager. The manager holds a pointer to the storage,
// so it is declared last and destroyed first. Of the global save state SetUp resets just the
// options; character slots and control bindings carry over, so a test sets the ones it depends on.
class SaveManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Storage.Open(m_Folder.Path(), 7));
        m_pManager = std::make_unique<CSavedGameManagerSteam>();
        m_pManager->SetStorage(&m_Storage);
        CSavedGameManagerSteam::SetCharacterEntries({"Idris", "Maren", "Brody"});
        // Entries 2 and 3 end in the same file name under different folders, which the level save
        // name test relies on.
        CSavedGameManagerSteam::SetLevelTable({"Menu.gel", "Title.gel", "Island_01_C/WldExportation/Layer1/Island_01.gel",
                                               "Island_01/WldExportation/Layer1/Island_01.gel", "Island_05.gel"});
        g_SaveOptions = SSaveOptions();
    }
    std::string FilePath(const char* p_szName) const { return m_Storage.GetRoot() + "/" + p_szName; }

    AppTest::CTempFolder m_Folder;
    Online::COnlineStorage m_Storage;
    std::unique_ptr<CSavedGameManagerSteam> m_pManager;
};
} // namespace

TEST(SaveRecords, CharacterOptionsControlsAndLevelRoundTripByteForByte)
{
    SPlayerRecord sRecord = SaveFixtures::MakeFilledRecord(3);
    const std::vector<uint8_t> aFile = WriteCharacterFile(sRecord);
    ASSERT_EQ(aFile.size(), kCharacterFileSize);
    SPlayerRecord sBack;
    std::string sError;
    ASSERT_TRUE(ReadCharacterFile(aFile.data(), aFile.size(), sBack, sError)) << sError;
    // Writing the read record again and comparing bytes covers what the file holds without naming
    // the fields. A field skipped by both the writer and the reader would go unseen, so the quest
    // table is also compared in memory.
    EXPECT_EQ(WriteCharacterFile(sBack), aFile);
    EXPECT_EQ(0, std::memcmp(sBack.m_aQuests, sRecord.m_aQuests, sizeof(sRecord.m_aQuests)));
    // The forced quest id comes before the quest table in the file.
    int32_t nForced = 0;
    std::memcpy(&nForced, aFile.data() + 148, 4);
    EXPECT_EQ(nForced, sRecord.m_nForcedQuest);

    SSaveOptions sOptions;
    // The values differ from the defaults, because a reader that left the defaults in place would
    // otherwise pass.
    sOptions.m_nMusicVolume = 12;
    sOptions.AddChallengeScore(7000, 3, 1, 2);
    sOptions.SetHerbariumEntryFound(4);
    sOptions.m_aSecondBlock[2].m_nDuo = 9;
    const std::vector<uint8_t> aOptions = WriteOptionsFile(sOptions);
    ASSERT_EQ(aOptions.size(), kOptionsFileSize);
    SSaveOptions sOptionsBack;
    ASSERT_EQ(ReadOptionsFile(aOptions.data(), aOptions.size(), sOptionsBack, sError), e_OptionsCurrent);
    EXPECT_EQ(WriteOptionsFile(sOptionsBack), aOptions);

    SControlBindings sBindings;
    // One player on the keyboard and one on a pad, so both kinds of binding go through the file.
    WriteKeyboardDefaults(sBindings, 0);
    WritePadDefaults(sBindings, 1);
    const std::vector<uint8_t> aControls = WriteControlsFile(sBindings);
    ASSERT_EQ(aControls.size(), kControlsFileSize);
    SControlBindings sControlsBack;
    ASSERT_TRUE(ReadControlsFile(aControls.data(), aControls.size(), "/Controls.dat", sControlsBack, sError));
    EXPECT_EQ(WriteControlsFile(sControlsBack), aControls);

    // Kept on the heap because the record holds a data area of over 184,000 bytes.
    auto pLevel = std::make_unique<CLevelSaveRecord>();
    pLevel->m_aData[100] = 7;
    pLevel->m_nObjectCount = 3;
    pLevel->m_bValid = 1;
    pLevel->m_fClockTotal1 = 12.5;
    const std::vector<uint8_t> aLevel = WriteLevelSaveFile(*pLevel);
    ASSERT_EQ(aLevel.size(), kLevelSaveFileSize);
    auto pLevelBack = std::make_unique<CLevelSaveRecord>();
    ASSERT_TRUE(ReadLevelSaveFile(aLevel.data(), aLevel.size(), *pLevelBack, sError));
    EXPECT_EQ(WriteLevelSaveFile(*pLevelBack), aLevel);

    SGameSaveImage sImage;
    sImage.m_aRecords[2][5] = 0x42;
    const std::vector<uint8_t> aImage = WriteGameSaveFile(sImage);
    ASSERT_EQ(aImage.size(), kGameSaveFileSize);
    SGameSaveImage sImageBack;
    ASSERT_TRUE(ReadGameSaveFile(aImage.data(), aImage.size(), sImageBack, sError));
    EXPECT_EQ(WriteGameSaveFile(sImageBack), aImage);
}

TEST(SaveRecords, OlderVersionsAreUpgraded)
{
    std::string sError;
    // Options 0x140318: both score blocks zeroed, current tag.
    SSaveOptions sOld;
    // The old scores are set to non-zero values so that their reset to 0 can be seen, while the
    // sensitivity and tomb setting have to come through unchanged.
    sOld.m_aTowerDefense[1].m_nSolo = 500;
    sOld.m_aSecondBlock[0].m_nSolo = 3;
    sOld.m_nPointerSensitivity = 80;
    sOld.m_nTombDisplay = 1;
    std::vector<uint8_t> a = SaveFixtures::WriteOptionsVersion(sOld, kOptionsTagV3);
    SSaveOptions sRead;
    ASSERT_EQ(ReadOptionsFile(a.data(), a.size(), sRead, sError), e_OptionsUpgraded);
    EXPECT_EQ(sRead.m_nTag, kOptionsTag);
    EXPECT_EQ(sRead.m_aTowerDefense[1].m_nSolo, 0);
    EXPECT_EQ(sRead.m_aSecondBlock[0].m_nSolo, 0);
    EXPECT_EQ(sRead.m_nPointerSensitivity, 80);
    EXPECT_EQ(sRead.m_nTombDisplay, 1);
    // 0x130806 (shorter, without the sensitivity): sensitivity, tutorials and tombs reset.
    sOld.m_bShowTutorials = 0;
    a = SaveFixtures::WriteOptionsVersion(sOld, kOptionsTagV1);
    // Starts from defaults again so that nothing from the previous read is left in the record.
    sRead = SSaveOptions();
    ASSERT_EQ(ReadOptionsFile(a.data(), a.size(), sRead, sError), e_OptionsUpgraded);
    EXPECT_EQ(sRead.m_nPointerSensitivity, 50);
    EXPECT_EQ(sRead.m_bShowTutorials, 1);
    EXPECT_EQ(sRead.m_nTombDisplay, 2);
    a = SaveFixtures::WriteOptionsVersion(sOld, kOptionsTagV1, 4052);
    ASSERT_EQ(ReadOptionsFile(a.data(), a.size(), sRead, sError), e_OptionsUpgraded) << sError;

    // Character 0x140402: no escape-run state in the file.
    SPlayerRecord sFilled = SaveFixtures::MakeFilledRecord(9);
    a = SaveFixtures::WriteCharacterV2(sFilled);
    ASSERT_EQ(a.size(), kCharacterFileSizeV2);
    SPlayerRecord sV2;
    ASSERT_TRUE(ReadCharacterFile(a.data(), a.size(), sV2, sError)) << sError;
    EXPECT_EQ(sV2.m_nExperience, sFilled.m_nExperience);
    EXPECT_FALSE(sV2.HasEscapeRun());
    EXPECT_EQ(sV2.m_aEscapeRun[0], 0);

    // Character 0x130715: quests 0-49 and inventory slots 0-24 kept, the rest reset.
    a = SaveFixtures::WriteCharacterOld(sFilled);
    SPlayerRecord sOldRead;
    ASSERT_TRUE(ReadCharacterFile(a.data(), a.size(), sOldRead, sError)) << sError;
    EXPECT_EQ(sOldRead.m_nTag, kCharacterTag);
    EXPECT_EQ(0, std::memcmp(sOldRead.m_aQuests, sFilled.m_aQuests, 50 * kQuestEntrySize));
    // A default record is the reference for the parts the old file does not supply.
    const SPlayerRecord sReset;
    // Quests 50 to 255 are compared here: 50 + 206 makes 256 entries.
    EXPECT_EQ(0, std::memcmp(sOldRead.m_aQuests[50], sReset.m_aQuests[50], 206 * kQuestEntrySize));
    EXPECT_EQ(0, std::memcmp(sOldRead.m_aInventory, sFilled.m_aInventory, 312));
    EXPECT_EQ(0, std::memcmp(sOldRead.m_aSkills, sFilled.m_aSkills, 36));
    // Skill group 6 and the visited levels from 11 on are not taken from the old file and stay 0.
    for (int i = 0; i < kSkillsPerGroup; ++i)
        EXPECT_EQ(sOldRead.m_aSkills[6][i], 0);
    for (int i = 11; i < kVisitedLevels; ++i)
        EXPECT_EQ(sOldRead.m_abVisited[i], 0);
    EXPECT_EQ(0, std::memcmp(sOldRead.m_aWeather, sReset.m_aWeather, kWeatherSize));
    EXPECT_EQ(sOldRead.m_nForcedQuest, sFilled.m_nForcedQuest);
}

// Every reader refuses a file that is cut, too long or of another version, and
// leaves the record it was given as it was.
TEST(SaveRecords, BadFilesAreRefusedWithAMessage)
{
    SPlayerRecord sFilled = SaveFixtures::MakeFilledRecord(5);
    const std::vector<uint8_t> aCharacter = WriteCharacterFile(sFilled);
    const std::vector<uint8_t> aOptions = WriteOptionsFile(SSaveOptions());
    const std::vector<uint8_t> aControls = WriteControlsFile(SControlBindings());
    auto pLevel = std::make_unique<CLevelSaveRecord>();
    pLevel->m_bValid = 1;
    const std::vector<uint8_t> aLevel = WriteLevelSaveFile(*pLevel);
    const std::vector<uint8_t> aImage = WriteGameSaveFile(SGameSaveImage());

    // One refused file: which reader gets it, its bytes, and a piece of text the error message
    // must contain.
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aData;
        const char* m_szMessage;
    };
    auto Cut = [](std::vector<uint8_t> a, size_t n) { a.resize(n); return a; };
    auto Grow = [](std::vector<uint8_t> a) { a.push_back(0); return a; };
    // XOR with a non-zero value is certain to change the byte, so the tag at that offset cannot
    // match any more while the size stays right.
    auto Retag = [](std::vector<uint8_t> a, size_t o) { a[o] ^= 0x5A; return a; };
    std::vector<uint8_t> aBadCount = aLevel;
    // The 4-byte tag and the data area of 184,320 bytes put the count at 184324. Its fourth byte
    // is the highest in little-endian order, so 0x40 there makes the count at least 1,073,741,824.
    aBadCount[184324 + 3] = 0x40; // a huge object count
    // Numbers no save holds: NaN and infinities in clocks, gauges and options.
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    // Builds a complete, valid level file whose second clock is the one bad value, so a refusal
    // can only come from the clock.
    auto LevelWithClock = [](double p_fClock) {
        auto pRecord = std::make_unique<CLevelSaveRecord>();
        pRecord->m_bValid = 1;
        pRecord->m_fClockTotal2 = p_fClock;
        return WriteLevelSaveFile(*pRecord);
    };
    // Each of these is a good record with one field spoiled, written by the normal writer. Size
    // and tag are right, so the reader has to look at the number itself.
    SPlayerRecord sNaNHealth = sFilled;
    sNaNHealth.m_fHealth = fNaN;
    SPlayerRecord sInfHour = sFilled;
    sInfHour.m_fHour = fInf;
    SPlayerRecord sInfGauge = sFilled;
    sInfGauge.m_afGauges[2] = -fInf;
    SSaveOptions sNaNScale;
    sNaNScale.m_fScreenScale = fNaN;
    // The first case has no bytes at all, and data() of an empty vector may be null, so the reader
    // must check the size before touching the bytes. Wrong sizes and impossible numbers are
    // reported as damaged, a wrong tag as obsolete.
    const std::vector<SCase> aCases = {
        {"character", Cut(aCharacter, 0), "damaged"},
        {"character", Cut(aCharacter, 3), "damaged"},
        {"character", Cut(aCharacter, 24572), "damaged"},
        {"character", Grow(aCharacter), "damaged"},
        {"character", Retag(aCharacter, 0), "Save file SaveChar.sav is obsolete..."},
        {"character", Cut(SaveFixtures::WriteCharacterOld(sFilled), 5108), "damaged"},
        {"options", Cut(aOptions, 4147), "damaged"},
        {"options", Grow(aOptions), "damaged"},
        {"options", Retag(aOptions, 1), "Save file SaveOptions.sav is obsolete..."},
        {"options", SaveFixtures::WriteOptionsVersion(SSaveOptions(), kOptionsTagV3, 4000), "damaged"},
        {"controls", Cut(aControls, 6155), "damaged"},
        {"controls", Grow(aControls), "damaged"},
        {"controls", Retag(aControls, 2), "Save file /Controls.dat is obsolete..."},
        {"level", Cut(aLevel, 184351), "damaged"},
        {"level", Grow(aLevel), "damaged"},
        {"level", Retag(aLevel, 0), "obsolete"},
        {"level", aBadCount, "damaged"},
        {"level", LevelWithClock(std::numeric_limits<double>::quiet_NaN()), "damaged"},
        {"level", LevelWithClock(std::numeric_limits<double>::infinity()), "damaged"},
        {"character", WriteCharacterFile(sNaNHealth), "damaged"},
        {"character", WriteCharacterFile(sInfGauge), "damaged"},
        {"character", SaveFixtures::WriteCharacterOld(sInfHour), "damaged"},
        {"options", WriteOptionsFile(sNaNScale), "damaged"},
        {"game", Cut(aImage, 3711), "damaged"},
        {"game", Retag(aImage, 12), "Save file game.sav is obsolete..."},
    };
    for (const SCase& rCase : aCases)
    {
        SCOPED_TRACE(std::string(rCase.m_szName) + " " + std::to_string(rCase.m_aData.size()) + " bytes");
        std::string sError;
        bool bRead = true;
        const std::string sName = rCase.m_szName;
        if (sName == "character")
        {
            // Filled from another seed than the file, so even a partial copy into the target would
            // change its bytes.
            SPlayerRecord sTarget = SaveFixtures::MakeFilledRecord(77);
            const std::vector<uint8_t> aBefore = WriteCharacterFile(sTarget);
            bRead = ReadCharacterFile(rCase.m_aData.data(), rCase.m_aData.size(), sTarget, sError);
            EXPECT_EQ(WriteCharacterFile(sTarget), aBefore);
        }
        else if (sName == "options")
        {
            SSaveOptions sTarget;
            sTarget.m_nMusicVolume = 33;
            // The options reader has three results, and an upgrade also counts as read; only
            // e_OptionsRefused is a refusal.
            bRead = ReadOptionsFile(rCase.m_aData.data(), rCase.m_aData.size(), sTarget, sError) != e_OptionsRefused;
            EXPECT_EQ(sTarget.m_nMusicVolume, 33);
        }
        else if (sName == "controls")
        {
            SControlBindings sTarget;
            sTarget.m_anCodes[0][5] = 99;
            bRead = ReadControlsFile(rCase.m_aData.data(), rCase.m_aData.size(), "/Controls.dat", sTarget, sError);
            EXPECT_EQ(sTarget.m_anCodes[0][5], 99);
        }
        else if (sName == "level")
        {
            // A new record is not valid but the level files here carry the valid flag, so a record
            // filled before the refusal would show as valid.
            auto pTarget = std::make_unique<CLevelSaveRecord>();
            bRead = ReadLevelSaveFile(rCase.m_aData.data(), rCase.m_aData.size(), *pTarget, sError);
            EXPECT_FALSE(pTarget->IsValid());
        }
        else
        {
            SGameSaveImage sTarget;
            bRead = ReadGameSaveFile(rCase.m_aData.data(), rCase.m_aData.size(), sTarget, sError);
        }
        EXPECT_FALSE(bRead);
        EXPECT_NE(sError.find(rCase.m_szMessage), std::string::npos) << sError;
    }
}

// Tries every length from 0 to one byte short of the whole file. The reader must refuse each one
// before storing anything, which the untouched experience of 0 shows. ASSERT stops at the first
// bad length instead of reporting thousands.
TEST(SaveRecords, CutCharacterFilesAreNeverLoadedHalf)
{
    const std::vector<uint8_t> aFile = WriteCharacterFile(*std::make_unique<SPlayerRecord>(SaveFixtures::MakeFilledRecord(2)));
    for (size_t n = 0; n < aFile.size(); ++n)
    {
        SPlayerRecord sTarget;
        std::string sError;
        ASSERT_FALSE(ReadCharacterFile(aFile.data(), n, sTarget, sError)) << n;
        ASSERT_EQ(sTarget.m_nExperience, 0);
    }
}

TEST(SaveRecords, ScoresGradesAndRecordHelpers)
{
    EXPECT_EQ(GetChallengeGrade(7000, 2), 4);
    EXPECT_EQ(GetChallengeGrade(2499, 1), 1);
    EXPECT_EQ(GetChallengeGradeTextId(2), 133883);
    // An argument with no text of its own comes back unchanged: 7 gives 7.
    EXPECT_EQ(GetChallengeGradeTextId(7), 7);
    SSaveOptions s;
    EXPECT_EQ(s.GetChallengeMedalTotal(), 0); // every pair at -1 adds nothing
    s.AddChallengeScore(3200, 0, 1, 1);
    s.AddChallengeScore(100, 0, 1, 3); // wrong player count: nothing changes
    // The score goes first when adding, but both calls end with the player count. The rejected
    // call with 3 players has not replaced 3200 by 100.
    EXPECT_EQ(s.GetChallengeScore(0, 1, 1), 3200);
    EXPECT_EQ(s.GetChallengeMedalTotal(), 4);
    s.AddTowerDefenseScore(40, 2, 2);
    s.AddTowerDefenseScore(40, 1, 1);
    // Index 5 is outside the table, so 99 does not become the best score. The two entries of 40
    // tie, and index 1 is expected although index 2 was stored first.
    s.AddTowerDefenseScore(99, 5, 1);
    EXPECT_EQ(s.GetBestTowerDefenseScore(), 40);
    EXPECT_EQ(s.GetBestTowerDefenseIndex(), 1);
    s.SetScreenScale(0.5f);
    // 0.5 is below the smallest scale and is raised to 0.85.
    EXPECT_FLOAT_EQ(s.m_fScreenScale, 0.85f);
    EXPECT_FLOAT_EQ(GetPointerSensitivityFactor(50), 1.0f);
    SPlayerRecord r;
    EXPECT_EQ(r.GetEquipSlot(4), -1);
    r.SetEquipSlot(4, 9);
    r.SetEquipSlot(0, 9);
    EXPECT_EQ(r.GetEquipSlot(0), 9);
    r.m_nLevel = 5;
    r.m_aSkills[0][0] = 1;
    // Level 5 gives 4 points and one is spent, leaving 3. At level 1 the same sum is 0 - 1, which
    // is held at 0.
    EXPECT_EQ(r.GetFreeSkillPoints(), 3);
    r.m_nLevel = 1;
    EXPECT_EQ(r.GetFreeSkillPoints(), 0);

    // Plays the part of the game's live quest table; static storage starts out zeroed.
    static uint8_t s_aLive[kQuestCount][kQuestEntrySize] = {};
    int32_t nForced = 3;
    EXPECT_FALSE(r.RestoreQuestTable(s_aLive, nForced)); // no world state yet
    r.m_bHasWorldState = 1;
    r.m_aQuests[7][4] = 1;
    r.m_nForcedQuest = 12;
    // With world state present, the record's quest entries and forced quest overwrite the live
    // values, so 3 becomes 12.
    EXPECT_TRUE(r.RestoreQuestTable(s_aLive, nForced));
    EXPECT_EQ(s_aLive[7][4], 1);
    EXPECT_EQ(nForced, 12);

    // The flag is set in the save copy of character 1 and not in a slot, which is why the answer
    // depends on the level passed in.
    GetCharacterSaveCopy(1).SetFlag25(24);
    EXPECT_TRUE(IsFlag25SetAnywhere(24, 3));
    EXPECT_FALSE(IsFlag25SetAnywhere(24, 1)); // the menu level looks at the slots only
    // The copies are shared by the whole process, so the flag is wiped before another test can see
    // it.
    GetCharacterSaveCopy(1).Reset(true);
}

namespace
{
// A saved object whose size can be changed after it has registered. Save fills its bytes with one
// value, and Restore notes how many bytes it was offered and the first of them, so a test can tell
// whose bytes arrived. With m_bRefuse set, Restore takes nothing and returns 0.
class CSizedObject : public CSavedObject
{
public:
    explicit CSizedObject(int32_t p_nSize, uint8_t p_nFill) : m_nSize(p_nSize), m_nFill(p_nFill) {}
    int32_t GetSaveSize() override { return m_nSize; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override
    {
        // Never writes past the capacity, even when the object claims a larger size.
        const uint32_t n = std::min<uint32_t>(p_nCapacity, static_cast<uint32_t>(m_nSize));
        std::memset(p_pBuffer, m_nFill, n);
        return static_cast<int32_t>(n);
    }
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override
    {
        if (m_bRefuse)
            return 0;
        m_nSeen = std::min<uint32_t>(p_nSize, static_cast<uint32_t>(m_nSize));
        // With no bytes on offer the buffer is not read at all.
        m_nFirst = m_nSeen > 0 ? p_pBuffer[0] : 0;
        return static_cast<int32_t>(m_nSeen);
    }
    int32_t m_nSize;
    uint8_t m_nFill;
    uint32_t m_nSeen = 0;
    uint8_t m_nFirst = 0;
    bool m_bRefuse = false;
};
} // namespace

TEST(SaveRecords, SnapshotKeepsToTheDataAreaAndRestoreToTheRegistry)
{
    // No context of its own is opened here, so entries left behind by earlier tests would be
    // counted in the snapshot.
    CSavedObject::ClearRegistry();
    auto pRecord = std::make_unique<CLevelSaveRecord>();
    {
        // 184,000 + 320 = 184,320 bytes, which fills the data area exactly.
        CSizedObject a(184000, 1), b(320, 2);
        ASSERT_TRUE(pRecord->Snapshot(1.0, 2.0));
        EXPECT_TRUE(pRecord->IsValid());
        EXPECT_EQ(pRecord->m_nObjectCount, 2);
        b.m_nSize = 321; // one byte too many: refused, the record as it was
        EXPECT_FALSE(pRecord->Snapshot(5.0, 6.0));
        // The clock still reads 1.0 and not 5.0, so the size check comes before any change to the
        // record.
        EXPECT_EQ(pRecord->m_fClockTotal1, 1.0);
        double f1 = 0.0, f2 = 0.0;
        // b still claims 321 bytes here, but only 184,320 - 184,000 = 320 are left for it.
        ASSERT_TRUE(pRecord->Restore(&f1, &f2));
        EXPECT_EQ(b.m_nFirst, 2);
        EXPECT_EQ(b.m_nSeen, 320u); // bounded by the bytes left
        EXPECT_EQ(f2, 2.0);
    }
    // Destroyed objects still count as entries, and the restore compares counts, so the registry
    // is emptied between the steps.
    CSavedObject::ClearRegistry();
    {
        // An object that refuses its record leaves the next one its own bytes.
        CSizedObject a(12, 4), b(8, 5);
        ASSERT_TRUE(pRecord->Snapshot(1.0, 2.0));
        a.m_bRefuse = true;
        // a returns 0, yet b must start at byte 12 and read 5, not a's 4. The record therefore
        // cannot step by what Restore returns. Null clock pointers are accepted when the caller
        // does not want the times.
        ASSERT_TRUE(pRecord->Restore(nullptr, nullptr));
        EXPECT_EQ(b.m_nFirst, 5);
    }
    CSavedObject::ClearRegistry();
    CSizedObject c(10, 3);
    EXPECT_FALSE(pRecord->Restore(nullptr, nullptr)); // 2 saved, 1 registered
    CSavedObject::ClearRegistry();
}

TEST_F(SaveManagerTest, FullLoadFillsTheSlotsAndKeepsAMissingOne)
{
    // Characters 0 and 2 get a file; character 1 has none on purpose.
    for (int i : {0, 2})
    {
        SPlayerRecord& rSlot = GetCharacterSaveSlot(i);
        rSlot = SaveFixtures::MakeFilledRecord(static_cast<uint32_t>(20 + i));
        rSlot.m_nCharacterIndex = i;
        ASSERT_TRUE(m_pManager->WriteCharacterSave(rSlot));
    }
    const std::vector<uint8_t> aSlot0 = WriteCharacterFile(GetCharacterSaveSlot(0));
    // Slot 0 is wiped and slot 1 marked with 4242 before the load, so the checks can tell a slot
    // that was filled from the file from one that was left alone.
    GetCharacterSaveSlot(0).Reset(false);
    GetCharacterSaveSlot(1).m_nExperience = 4242;
    g_SaveOptions.m_nMusicVolume = 17;
    ASSERT_TRUE(m_pManager->WriteOptions());
    // Back to defaults in memory, so a volume of 17 can only have come from the file.
    g_SaveOptions = SSaveOptions();
    m_pManager->LoadSaves(true, -1, false);
    // One missing character file is enough for the load not to count as complete, though the other
    // slots are filled.
    EXPECT_FALSE(m_pManager->IsAllLoaded());
    EXPECT_EQ(WriteCharacterFile(GetCharacterSaveSlot(0)), aSlot0);
    EXPECT_EQ(GetCharacterSaveSlot(1).m_nExperience, 4242);
    EXPECT_EQ(g_SaveOptions.m_nMusicVolume, 17);
    EXPECT_EQ(ReadWhole(FilePath("Idris/SaveChar.sav")).size(), kCharacterFileSize);
}

TEST_F(SaveManagerTest, LevelSaveNamesAndOldOptionsWrittenBack)
{
    // The name is the character's folder plus the world file's name with .sav in place of .gel. A
    // challenge save has a fixed name and needs no level, hence the -1.
    EXPECT_EQ(m_pManager->GetLevelSaveName(0, 4, false), "Idris/Island_05.sav");
    EXPECT_EQ(m_pManager->GetLevelSaveName(1, -1, true), "Maren/challenge.sav");
    // Two table entries with the same world file name keep separate files.
    EXPECT_NE(m_pManager->GetLevelSaveName(0, 2, false), m_pManager->GetLevelSaveName(0, 3, false));

    SSaveOptions sOld;
    sOld.m_aTowerDefense[0].m_nDuo = 12;
    WriteRaw(FilePath("SaveOptions.dat"), SaveFixtures::WriteOptionsVersion(sOld, kOptionsTagV3));
    // Reading an old options file also rewrites it on disk in the current size and with the
    // current tag, so the upgrade happens once. The duo score of 12 is gone afterwards, as the old
    // scores are zeroed.
    ASSERT_TRUE(m_pManager->ReadOptions());
    const std::vector<uint8_t> aBack = ReadWhole(FilePath("SaveOptions.dat"));
    ASSERT_EQ(aBack.size(), kOptionsFileSize);
    uint32_t nTag = 0;
    std::memcpy(&nTag, aBack.data(), 4);
    EXPECT_EQ(nTag, kOptionsTag);
    EXPECT_EQ(g_SaveOptions.m_aTowerDefense[0].m_nDuo, 0);

    // A controls file of another version leaves the record and names the file.
    SControlBindings sBad;
    // The file is complete and only its tag differs, so it has to be called obsolete and not
    // damaged.
    sBad.m_nTag = 0x140101;
    WriteRaw(FilePath("Controls.dat"), WriteControlsFile(sBad));
    // Marks the live record, which a refused read must not touch.
    GetControlBindings().m_anCodes[0][0] = 55;
    EXPECT_FALSE(m_pManager->ReadControls("/Controls.dat"));
    EXPECT_EQ(GetControlBindings().m_anCodes[0][0], 55);
    EXPECT_EQ(m_pManager->GetLastMessage(), "Save file /Controls.dat is obsolete...");
}

TEST_F(SaveManagerTest, NoControlsFileWritesTheDefaults)
{
    // Not handed a manager, yet the file lands in this test's storage, so it depends on the
    // manager made in SetUp.
    LoadOrCreateControls();
    SControlBindings sRead;
    std::string sError;
    // Reads the file back from disk instead of the live bindings, which proves that the defaults
    // were saved as well as set.
    const std::vector<uint8_t> a = ReadWhole(FilePath("Controls.dat"));
    ASSERT_TRUE(ReadControlsFile(a.data(), a.size(), "/Controls.dat", sRead, sError)) << sError;
    EXPECT_EQ(sRead.m_anUsePad[0], 0);
    EXPECT_EQ(sRead.m_anUsePad[1], 1);
    EXPECT_EQ(sRead.m_anCodes[0][0], 16);
    EXPECT_EQ(sRead.m_anDevices[0][43], 1);
    EXPECT_EQ(sRead.m_anPadCodes[1][22], 40);
}

// A write that stops anywhere before the rename leaves the last complete save
// loadable; a failed write is reported once and keeps the old file.
TEST_F(SaveManagerTest, InterruptedAndFailedWritesKeepTheLastSave)
{
    SPlayerRecord& rSlot = GetCharacterSaveSlot(0);
    rSlot = SaveFixtures::MakeFilledRecord(1);
    rSlot.m_nCharacterIndex = 0;
    ASSERT_TRUE(m_pManager->WriteCharacterSave(rSlot));
    const std::vector<uint8_t> aFirst = WriteCharacterFile(rSlot);
    // The content of the save that gets interrupted. It is never put in place whole, so a load
    // must always give the first record.
    SPlayerRecord sNext = SaveFixtures::MakeFilledRecord(2);
    sNext.m_nCharacterIndex = 0;
    const std::vector<uint8_t> aSecond = WriteCharacterFile(sNext);
    // The new bytes stopped at every offset in a temporary file beside the save.
    for (size_t n = 0; n < aSecond.size(); n += 97)
    {
        WriteRaw(FilePath("Idris/SaveChar.sav.tmp"), std::vector<uint8_t>(aSecond.begin(), aSecond.begin() + n));
        SPlayerRecord sLoaded;
        ASSERT_TRUE(m_pManager->ReadCharacterSave(0, sLoaded)) << n;
        ASSERT_EQ(WriteCharacterFile(sLoaded), aFirst) << n;
    }
    // The save itself cut at any offset is refused as damaged, not loaded half.
    for (size_t n = 1; n < aSecond.size(); n += 1531)
    {
        WriteRaw(FilePath("Idris/SaveChar.sav"), std::vector<uint8_t>(aSecond.begin(), aSecond.begin() + n));
        SPlayerRecord sLoaded;
        EXPECT_FALSE(m_pManager->ReadCharacterSave(0, sLoaded)) << n;
        EXPECT_NE(m_pManager->GetLastMessage().find("damaged"), std::string::npos);
        // A damaged file counts as a failed read, so the caller learns of it apart from the
        // message text.
        EXPECT_EQ(m_pManager->GetReadError(), kSaveErrorFailed);
    }
    // The loop above overwrote the real save with cut data, so the complete one is put back for
    // the last part.
    WriteRaw(FilePath("Idris/SaveChar.sav"), aFirst);

    // A write the file system refuses (file size limit) is reported once.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    rlimit sOld{};
    getrlimit(RLIMIT_FSIZE, &sOld);
    rlimit sLimit = sOld;
    // Only the soft limit is lowered, so it can be raised again without special rights. 4096 bytes
    // is less than a character file needs.
    sLimit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &sLimit);
    m_pManager->WriteSaves(false, 0, -1, false, false, false);
    // The limit holds for the whole process, so it is lifted before the checks and before anything
    // else writes a file.
    setrlimit(RLIMIT_FSIZE, &sOld);
    EXPECT_EQ(m_pManager->GetWriteError(), kSaveErrorFailed);
    // Asking for the error clears it, so the second call finds none and a failure is shown to the
    // player once.
    EXPECT_EQ(m_pManager->GetWriteError(), kSaveErrorNone);
    SPlayerRecord sLoaded;
    ASSERT_TRUE(m_pManager->ReadCharacterSave(0, sLoaded));
    EXPECT_EQ(WriteCharacterFile(sLoaded), aFirst);
}

// An options file whose duo score is the largest integer: the totals hold at
// the largest total instead of overflowing.
TEST(SaveRecords, ScoreTotalsOfDamagedScoresHoldAtTheLargestTotal)
{
    SSaveOptions sOptions;
    sOptions.AddChallengeScore(1234, 0, 0, 2);
    std::vector<uint8_t> aFile = WriteOptionsFile(sOptions);
    const uint8_t aLargest[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    // Overwrites a duo score in the finished file with 0x7FFFFFFF, stored lowest byte first.
    // Adding any positive score to 2147483647 leaves the 32-bit range, so the total has to stop
    // there.
    std::memcpy(aFile.data() + 1348, aLargest, 4);
    SSaveOptions sRead;
    std::string sError;
    // The reader accepts the value, unlike NaN or infinity in other fields, so the guard has to
    // sit in the summing.
    ASSERT_NE(ReadOptionsFile(aFile.data(), aFile.size(), sRead, sError), e_OptionsRefused) << sError;
    EXPECT_EQ(sRead.GetDuoScoreTotal(), std::numeric_limits<int32_t>::max());
    // Solo and duo are summed apart, and solo scores still at -1 add nothing.
    EXPECT_EQ(sRead.GetSoloScoreTotal(), 0);
}
