#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The records the game keeps from one run to the next and their file forms:
// the options record, the per-character record, the level save record, the
// game-save image and the control bindings record. Every reader takes the
// file's bytes, checks the size and the version tag before anything else and
// reads field by field; a refused file changes nothing of the target record
// and leaves a message saying why.
namespace Saves
{
// Version tags.
constexpr uint32_t kOptionsTag = 0x150529;
constexpr uint32_t kOptionsTagV1 = 0x130806;
constexpr uint32_t kOptionsTagV2 = 0x131114;
constexpr uint32_t kOptionsTagV3 = 0x140318;
constexpr uint32_t kCharacterTag = 0x140704;
constexpr uint32_t kCharacterTagV2 = 0x140402;
constexpr uint32_t kCharacterTagOld = 0x130715;
constexpr uint32_t kLevelSaveTag = 0x121210;
constexpr uint32_t kGameSaveTag = 0x121211;
constexpr uint32_t kControlsTag = 0x150610;

// Sizes of the file forms.
constexpr size_t kOptionsFileSize = 4148;
constexpr size_t kCharacterFileSize = 24573;
constexpr size_t kCharacterFileSizeV2 = 22929;
constexpr size_t kCharacterOldMinSize = 5109;   // the old record's last field ends at byte 5108
constexpr size_t kPlayerRecordSize = 24592;     // also the most a character file may hold
constexpr size_t kLevelSaveDataSize = 184320;
constexpr size_t kLevelSaveFileSize = 184352;
constexpr size_t kGameSaveFileSize = 3712;
constexpr size_t kGameRecordSize = 924;
constexpr int kGameRecordCount = 4;
constexpr size_t kControlsFileSize = 6156;
constexpr size_t kLargestSaveFileSize = kLevelSaveFileSize; // no save, options or bindings file is larger

// Table sizes.
constexpr int kChallengeRows = 100;
constexpr int kChallengePairs = 5;
constexpr int kHerbariumEntries = 20;
constexpr int kTowerDefensePairs = 5;
constexpr int kQuestCount = 256;
constexpr int kQuestEntrySize = 84;
constexpr int kOldQuestCount = 50;
constexpr int kSkillGroups = 7;
constexpr int kSkillsPerGroup = 6;
constexpr int kVisitedLevels = 19;
constexpr int kOldVisitedLevels = 11;
constexpr int kInventorySize = 736;
constexpr int kQuestItemRows = 25;
constexpr int kQuestItemRowSize = 12;
constexpr int kWeatherSize = 92;
constexpr int kEscapeRunSize = 1644;
constexpr int kGoalCount = 256;
constexpr int kBindingPlayers = 2;

// Little-endian field reader over a byte buffer; every read checks what is left.
class CRecordReader
{
public:
    CRecordReader(const uint8_t* p_pData, size_t p_nSize) : m_pData(p_pData), m_nSize(p_nSize) {}
    bool Bytes(void* p_pOut, size_t p_nCount);
    bool U8(uint8_t& p_nOut) { return Bytes(&p_nOut, 1); }
    bool U32(uint32_t& p_nOut);
    bool I32(int32_t& p_nOut);
    bool F32(float& p_fOut);
    bool F64(double& p_fOut);
    bool Skip(size_t p_nCount);
    size_t GetPosition() const { return m_nPosition; }
    size_t GetLeft() const { return m_nSize - m_nPosition; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPosition = 0;
};

// The matching writer; padding is written as zero.
class CRecordWriter
{
public:
    void Bytes(const void* p_pData, size_t p_nCount);
    void U8(uint8_t p_nValue) { Bytes(&p_nValue, 1); }
    void U32(uint32_t p_nValue);
    void I32(int32_t p_nValue) { U32(static_cast<uint32_t>(p_nValue)); }
    void F32(float p_fValue);
    void F64(double p_fValue);
    void Zero(size_t p_nCount) { m_aData.resize(m_aData.size() + p_nCount, 0); }
    std::vector<uint8_t>& Data() { return m_aData; }

private:
    std::vector<uint8_t> m_aData;
};

struct SScorePair
{
    int32_t m_nSolo = 0;
    int32_t m_nDuo = 0;
};

// The options record ("/SaveOptions.dat").
struct SSaveOptions
{
    SSaveOptions(); // zeroes the score pairs and both 5-pair blocks, then the defaults

    uint32_t m_nTag;
    int32_t m_nMusicVolume;
    int32_t m_nMasterVolume;
    int32_t m_nEffectsVolume;
    uint8_t m_bSubtitles;
    uint8_t m_bVoiceChat;
    int32_t m_nVoiceLevel;
    uint8_t m_bGameOptionA;
    float m_fScreenScale;
    SScorePair m_aChallenge[kChallengeRows][kChallengePairs];
    uint8_t m_abHerbarium[kHerbariumEntries];
    int32_t m_nPointerSensitivity;
    uint8_t m_bShowTutorials;
    int32_t m_nTombDisplay;
    uint8_t m_bInvertCamera;
    SScorePair m_aTowerDefense[kTowerDefensePairs];
    SScorePair m_aSecondBlock[kTowerDefensePairs];

    void SetScreenScale(float p_fScale);
    void AddChallengeScore(int32_t p_nScore, int p_nRow, int p_nPair, int p_nPlayers);
    int32_t GetChallengeScore(int p_nRow, int p_nPair, int p_nPlayers) const;
    void AddTowerDefenseScore(int32_t p_nScore, int p_nIndex, int p_nPlayers);
    int32_t GetBestTowerDefenseScore() const;
    int GetBestTowerDefenseIndex() const;
    int GetChallengeMedalTotal() const;
    int32_t GetSoloScoreTotal() const;
    int32_t GetDuoScoreTotal() const;
    bool IsHerbariumEntryFound(int p_nIndex) const;
    // Returns the number of entries found; reports progress or unlocks achievement 5.
    int SetHerbariumEntryFound(int p_nIndex);
};

int GetChallengeGrade(int32_t p_nScore, int p_nPlayers);
int GetChallengeGradeTextId(int p_nGrade);
int GetTitleTagTextId(int p_nIndex);

// What an options read did.
enum EOptionsRead
{
    e_OptionsRefused = 0,
    e_OptionsCurrent = 1,
    e_OptionsUpgraded = 2, // an older version: the caller writes it back at once
};

std::vector<uint8_t> WriteOptionsFile(const SSaveOptions& p_Options); // 4148 bytes, tag as held
// Reads an options file into p_rOut (built with defaults by the caller). The
// current version must be exactly 4148 bytes; an older one may be shorter (its
// missing fields keep the defaults) but never longer.
EOptionsRead ReadOptionsFile(const uint8_t* p_pData, size_t p_nSize, SSaveOptions& p_rOut, std::string& p_sError);

// The per-character record (kept in memory as laid out here; the file holds
// the fields of the version's field table, packed).
struct SPlayerRecord
{
    SPlayerRecord() { Reset(true); }
    uint32_t m_nTag;
    int32_t m_nCharacterIndex;
    uint8_t m_bFresh;
    int32_t m_nExperience;
    int32_t m_nLevel;
    uint8_t m_aSkills[kSkillGroups][kSkillsPerGroup];
    int32_t m_nSkillExtra; // the int after the skills (4 after a reset)
    char m_szSaveDate[20];
    float m_fHour;
    int32_t m_nDay;
    int32_t m_nLevelIndex;
    uint8_t m_bHasWorldState;
    uint8_t m_nDifficulty;
    float m_afGauges[3];
    float m_fHealth;
    uint8_t m_nByteA;
    uint8_t m_nByteB;
    uint8_t m_abVisited[kVisitedLevels];
    int32_t m_nStorySession;
    uint8_t m_bTorchLit;
    float m_fTorchTime;
    uint8_t m_nLampState;
    int32_t m_nOtherSession;
    uint8_t m_aQuests[kQuestCount][kQuestEntrySize];
    int32_t m_nForcedQuest;
    uint8_t m_aInventory[kInventorySize];
    int32_t m_anEquip[4];
    uint8_t m_aQuestItems[kQuestItemRows][kQuestItemRowSize];
    int32_t m_nQuestItemCount;
    uint8_t m_abFlags100[100];
    uint8_t m_abFlags25[25];
    uint8_t m_aWeatherPad[3]; // the weather record starts on a 4-byte boundary
    uint8_t m_aWeather[kWeatherSize];
    uint8_t m_aEscapeRun[kEscapeRunSize]; // ends the record

    void Reset(bool p_bResetCharacterIndex);
    void ResetWeather();
    int GetFreeSkillPoints() const;
    int32_t GetEquipSlot(int p_nSlot) const;
    void SetEquipSlot(int p_nSlot, int32_t p_nValue);
    void SetFlag100(int p_nId);
    bool IsFlag100Set(int p_nId) const;
    void SetFlag25(int p_nId);
    bool IsFlag25Set(int p_nId) const;
    bool HasEscapeRun() const;
    // Copies the world state of p_Source (health becomes p_fFreshHealth when this
    // record has no world state yet).
    void TakeWorldState(const SPlayerRecord& p_Source, float p_fFreshHealth);
    void TakeProgress(const SPlayerRecord& p_Source);
    void TakeEscapeRun(const SPlayerRecord& p_Source);
    // Quests not started here but started in p_aLive are taken from it.
    void MergeStartedQuests(const uint8_t (*p_aLive)[kQuestEntrySize]);
    // With world state, the live quest table and forced quest id take this record's copy.
    bool RestoreQuestTable(uint8_t (*p_aLive)[kQuestEntrySize], int32_t& p_rnForcedQuest) const;
};
static_assert(sizeof(SPlayerRecord) == kPlayerRecordSize, "the character record keeps its size");

struct SFieldEntry
{
    uint32_t m_nFileSize;
    uint32_t m_nOffset; // in the record
    uint32_t m_nMemorySize;
};
// The field table of a version (0x140704 or 0x140402), empty for another tag.
std::vector<SFieldEntry> BuildCharacterFieldTable(uint32_t p_nTag);

std::vector<uint8_t> WriteCharacterFile(SPlayerRecord& p_rRecord); // sets the tag; 24573 bytes
// Converts or copies a character file into p_rRecord (keeping its character
// index). False with a message when the size or the tag is wrong.
bool ReadCharacterFile(const uint8_t* p_pData, size_t p_nSize, SPlayerRecord& p_rRecord, std::string& p_sError);

// A level save ("<entry>/<level>.sav", "<entry>/challenge.sav").
struct CLevelSaveRecord
{
    CLevelSaveRecord() { Reset(); }
    uint32_t m_nTag = kLevelSaveTag;
    uint8_t m_aData[kLevelSaveDataSize];
    int32_t m_nObjectCount = 0;
    uint8_t m_bValid = 0;
    double m_fClockTotal1 = 0.0;
    double m_fClockTotal2 = 0.0;

    void Reset();
    bool IsValid() const { return m_bValid != 0 && m_nTag == kLevelSaveTag; }
    // Lets every registered saved object write its data. A total above the data
    // area is reported and leaves the record untouched. False when refused.
    bool Snapshot(double p_fClockTotal1, double p_fClockTotal2);
    // Lets the registered objects read their data back, each bounded by the bytes
    // left; a stored count above the registered count is refused. False when not restored.
    bool Restore(double* p_pfClockTotal1, double* p_pfClockTotal2);
};

std::vector<uint8_t> WriteLevelSaveFile(const CLevelSaveRecord& p_Record);
bool ReadLevelSaveFile(const uint8_t* p_pData, size_t p_nSize, CLevelSaveRecord& p_rRecord, std::string& p_sError);

extern bool g_bRestoringLevelSave;
extern bool g_bLevelRestoredFromSave;

// The game-save image ("game.sav").
struct SGameSaveImage
{
    SGameSaveImage();
    uint8_t m_aReserved[12];
    uint32_t m_nTag;
    uint8_t m_aRecords[kGameRecordCount][kGameRecordSize];
};
std::vector<uint8_t> WriteGameSaveFile(const SGameSaveImage& p_Image);
bool ReadGameSaveFile(const uint8_t* p_pData, size_t p_nSize, SGameSaveImage& p_rImage, std::string& p_sError);

// The control bindings record ("/Controls.dat").
struct SControlBindings
{
    SControlBindings() { MakeFresh(); }
    uint32_t m_nTag;
    int32_t m_anCodes[kBindingPlayers][kGoalCount];   // key or mouse-button code per goal, -1 none
    int32_t m_anDevices[kBindingPlayers][kGoalCount]; // 0 keyboard, other values mouse
    int32_t m_anPadCodes[kBindingPlayers][kGoalCount];
    int32_t m_anUsePad[kBindingPlayers];

    // Every code and device -1, player 0 on keyboard and mouse, player 1 on a pad.
    void MakeFresh();
};
std::vector<uint8_t> WriteControlsFile(const SControlBindings& p_Bindings);
bool ReadControlsFile(const uint8_t* p_pData, size_t p_nSize, const char* p_szName, SControlBindings& p_rOut,
                      std::string& p_sError);

// What kind of record a file holds, from its size and tag ("" when unknown).
const char* DescribeSaveFile(const uint8_t* p_pData, size_t p_nSize);
} // namespace Saves
