/*
 * Holds the options, character slots and level save records in memory and moves them to and from
 * named storage files. A read goes through ReadFile into a byte buffer, then through the record's
 * parser, and reaches the shared record only when the parser accepts it; a write serialises the
 * shared record and hands it to WriteFile. Level saves pass through one shared file buffer, which
 * must be filled before a write, while a good read also lands in the checkpoint record. An entry
 * index names both a storage folder and a character slot, so the two must stay aligned. Failures
 * are kept as a last message and as read and write error codes that are cleared when fetched.
 */
#include "network/saves/saved_game_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "network/online/remote_storage.h"
#include "network/saved_object.h"
#include "network/saves/control_bindings.h"
#include "network/saves/save_log.h"
#include "network/steamworks_services.h"

namespace Saves
{
CSavedGameManager* g_pSavedGameManager = nullptr;
SSaveOptions g_SaveOptions;

namespace
{
SPlayerRecord g_aCharacterSlots[kCharacterSlotCount];
SPlayerRecord g_aCharacterCopies[kCharacterCopyCount];
std::unique_ptr<CLevelSaveRecord> g_pCheckpoint;
std::unique_ptr<CLevelSaveRecord> g_pFileBuffer;
// The position in this list is the character's slot index and the text is its folder in storage,
// so reordering the names makes slots read and write each other's files.
std::vector<std::string> g_aEntryNames = {"Maren", "Brody", "Idris", "Ivana"};
std::vector<std::string> g_aLevelFiles;
int g_nCurrentLevel = -1;
bool g_bCurrentLevelStory = true;
int g_nLocalPlayerEntry = 0;

// Gives each slot its own index during static initialisation, because WriteCharacterSave picks the
// file from the index inside the record. It must stay below g_aCharacterSlots, as objects in one
// source file are initialised in order of definition.
struct SSlotInit
{
    SSlotInit()
    {
        for (int i = 0; i < kCharacterSlotCount; ++i)
            g_aCharacterSlots[i].m_nCharacterIndex = i;
    }
} g_SlotInit;

// Turns "worlds/cave.gel" into "cave". The last four characters are dropped whatever they are, so
// a name of exactly four characters becomes empty and a shorter one is kept whole.
std::string BaseNameOfLevel(const std::string& p_sPath)
{
    const size_t nSlash = p_sPath.find_last_of("/\\");
    std::string sName = nSlash == std::string::npos ? p_sPath : p_sPath.substr(nSlash + 1);
    if (sName.size() >= 4)
        sName.resize(sName.size() - 4); // the ".gel" extension
    return sName;
}
} // namespace

// An index out of range is clamped, not refused: -1 yields slot 0 and a too large one the last
// slot, so callers must check the index themselves if that matters.
SPlayerRecord& GetCharacterSaveSlot(int p_nIndex)
{
    return g_aCharacterSlots[std::clamp(p_nIndex, 0, kCharacterSlotCount - 1)];
}

SPlayerRecord& GetCharacterSaveCopy(int p_nPlayer)
{
    return g_aCharacterCopies[std::clamp(p_nPlayer, 0, kCharacterCopyCount - 1)];
}

// The record is allocated on the first call and is not replaced afterwards, so the returned
// reference stays usable and only its contents change.
CLevelSaveRecord& GetCheckpointRecord()
{
    if (!g_pCheckpoint)
        g_pCheckpoint = std::make_unique<CLevelSaveRecord>();
    return *g_pCheckpoint;
}

CLevelSaveRecord& GetLevelFileBuffer()
{
    if (!g_pFileBuffer)
        g_pFileBuffer = std::make_unique<CLevelSaveRecord>();
    return *g_pFileBuffer;
}

// The character copies count only when the current level is not 1; on level 1 the slots alone
// decide.
bool IsFlag100SetAnywhere(int p_nId, int p_nCurrentLevel)
{
    for (const SPlayerRecord& rSlot : g_aCharacterSlots)
        if (rSlot.IsFlag100Set(p_nId))
            return true;
    if (p_nCurrentLevel != 1)
        for (const SPlayerRecord& rCopy : g_aCharacterCopies)
            if (rCopy.IsFlag100Set(p_nId))
                return true;
    return false;
}

bool IsFlag25SetAnywhere(int p_nId, int p_nCurrentLevel)
{
    for (const SPlayerRecord& rSlot : g_aCharacterSlots)
        if (rSlot.IsFlag25Set(p_nId))
            return true;
    if (p_nCurrentLevel != 1)
        for (const SPlayerRecord& rCopy : g_aCharacterCopies)
            if (rCopy.IsFlag25Set(p_nId))
                return true;
    return false;
}

// Two straight lines that meet at the middle of the slider: 0 gives 0.1, 50 gives 1.0 and 100
// gives 3.0. The integer halving comes first, so 50 and 51 both become 25 and give the same
// factor.
float GetPointerSensitivityFactor(int32_t p_nSensitivity)
{
    const int nSlider = std::clamp(p_nSensitivity, 0, 100) / 2;
    const float x = static_cast<float>(nSlider) / 50.0f;
    return x < 0.5f ? x * 1.8f + 0.1f : (x - 0.5f) * 4.0f + 1.0f;
}

// --- Base manager ------------------------------------------------------------------

CSavedGameManager::CSavedGameManager()
{
    g_pSavedGameManager = this;
}

CSavedGameManager::~CSavedGameManager()
{
    // Constructing another manager takes over the global pointer, so an older one being destroyed
    // must clear it only if it still points to itself.
    if (g_pSavedGameManager == this)
        g_pSavedGameManager = nullptr;
}

// Fetching the code also clears it, so a second call returns kSaveErrorNone unless another read
// has failed in between. While a read is running the stored code is left untouched.
int32_t CSavedGameManager::GetReadError()
{
    if (!IsReadDone())
        return kSaveErrorBusy;
    const int32_t n = m_nReadError;
    m_nReadError = kSaveErrorNone;
    return n;
}

namespace
{
void (*s_pfnWriteNotice)(bool) = nullptr;
}

void CSavedGameManager::SetWriteNotice(void (*p_pfnNotice)(bool p_bWriting))
{
    s_pfnWriteNotice = p_pfnNotice;
}

void CSavedGameManager::NotifyWrite(bool p_bWriting)
{
    if (s_pfnWriteNotice != nullptr)
        s_pfnWriteNotice(p_bWriting);
}

int32_t CSavedGameManager::GetWriteError()
{
    if (!IsWriteDone())
        return kSaveErrorBusy;
    const int32_t n = m_nWriteError;
    m_nWriteError = kSaveErrorNone;
    return n;
}

int32_t CSavedGameManager::GetMusicVolume() const { return g_SaveOptions.m_nMusicVolume; }
int32_t CSavedGameManager::GetMasterVolume() const { return g_SaveOptions.m_nMasterVolume; }
int32_t CSavedGameManager::GetEffectsVolume() const { return g_SaveOptions.m_nEffectsVolume; }
int32_t CSavedGameManager::GetVoiceLevel() const { return g_SaveOptions.m_nVoiceLevel; }
bool CSavedGameManager::GetSubtitles() const { return g_SaveOptions.m_bSubtitles != 0; }
bool CSavedGameManager::GetVoiceChat() const { return g_SaveOptions.m_bVoiceChat != 0; }
bool CSavedGameManager::GetInvertCamera() const { return g_SaveOptions.m_bInvertCamera != 0; }
bool CSavedGameManager::GetGameOptionA() const { return g_SaveOptions.m_bGameOptionA != 0; }
bool CSavedGameManager::GetShowTutorials() const { return g_SaveOptions.m_bShowTutorials != 0; }
int32_t CSavedGameManager::GetTombDisplay() const { return g_SaveOptions.m_nTombDisplay; }
void CSavedGameManager::SetSubtitles(bool p_bOn) { g_SaveOptions.m_bSubtitles = p_bOn ? 1 : 0; }
void CSavedGameManager::SetInvertCamera(bool p_bOn) { g_SaveOptions.m_bInvertCamera = p_bOn ? 1 : 0; }
void CSavedGameManager::SetGameOptionA(bool p_bOn) { g_SaveOptions.m_bGameOptionA = p_bOn ? 1 : 0; }
void CSavedGameManager::SetShowTutorials(bool p_bOn) { g_SaveOptions.m_bShowTutorials = p_bOn ? 1 : 0; }
void CSavedGameManager::SetTombDisplay(int32_t p_nValue) { g_SaveOptions.m_nTombDisplay = p_nValue; }

namespace
{
void (*g_pfnAudioOptionsHook)(int32_t, int32_t, int32_t) = nullptr;
} // namespace

void SetAudioOptionsHook(void (*p_pfnApply)(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects))
{
    g_pfnAudioOptionsHook = p_pfnApply;
}

// Stores all four values as given, without a range check, but passes only the three volumes to the
// hook; the voice level is just kept in the options.
void ApplyAudioOptions(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects, int32_t p_nVoiceLevel)
{
    g_SaveOptions.m_nMusicVolume = p_nMusic;
    g_SaveOptions.m_nMasterVolume = p_nMaster;
    g_SaveOptions.m_nEffectsVolume = p_nEffects;
    g_SaveOptions.m_nVoiceLevel = p_nVoiceLevel;
    if (g_pfnAudioOptionsHook != nullptr)
        g_pfnAudioOptionsHook(p_nMusic, p_nMaster, p_nEffects);
}

void CSavedGameManager::SetAudioOptions(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects, int32_t p_nVoiceLevel)
{
    ApplyAudioOptions(p_nMusic, p_nMaster, p_nEffects, p_nVoiceLevel);
}

void CSavedGameManager::SetVoiceChat(bool p_bOn)
{
    g_SaveOptions.m_bVoiceChat = p_bOn ? 1 : 0;
}

// Copies a whole record of 924 bytes, so p_pOut must have room for that many. On a bad index or a
// null buffer nothing is written.
bool CSavedGameManager::GetGameSaveRecord(int p_nIndex, uint8_t* p_pOut) const
{
    if (p_nIndex < 0 || p_nIndex >= kGameRecordCount || p_pOut == nullptr)
        return false;
    std::memcpy(p_pOut, m_Image.m_aRecords[p_nIndex], kGameRecordSize);
    return true;
}

// --- Remote-storage manager --------------------------------------------------------

CSavedGameManagerSteam* GetSavedGameManagerSteam()
{
    return dynamic_cast<CSavedGameManagerSteam*>(g_pSavedGameManager);
}

// Names beyond the number of slots are cut off, because each entry index is also used to pick a
// character slot; without the cut, clamping would make several entries share the last slot.
void CSavedGameManagerSteam::SetCharacterEntries(const std::vector<std::string>& p_aNames)
{
    g_aEntryNames = p_aNames;
    if (g_aEntryNames.size() > static_cast<size_t>(kCharacterSlotCount))
        g_aEntryNames.resize(kCharacterSlotCount);
}

void CSavedGameManagerSteam::SetLevelTable(const std::vector<std::string>& p_aWorldFiles)
{
    g_aLevelFiles = p_aWorldFiles;
    if (g_aLevelFiles.size() > static_cast<size_t>(kLevelTableMax))
        g_aLevelFiles.resize(kLevelTableMax);
}

int CSavedGameManagerSteam::GetCharacterEntryCount()
{
    return static_cast<int>(g_aEntryNames.size());
}

// The pointer belongs to the name list and is invalid once SetCharacterEntries replaces that list;
// an unknown entry gives null.
const char* CSavedGameManagerSteam::GetCharacterEntryName(int p_nEntry)
{
    return p_nEntry >= 0 && p_nEntry < GetCharacterEntryCount() ? g_aEntryNames[p_nEntry].c_str() : nullptr;
}

void CSavedGameManagerSteam::SetCurrentLevel(int p_nLevelIndex, bool p_bStoryLevel)
{
    g_nCurrentLevel = p_nLevelIndex;
    g_bCurrentLevelStory = p_bStoryLevel;
}

void CSavedGameManagerSteam::SetLocalPlayerEntry(int p_nEntry)
{
    g_nLocalPlayerEntry = p_nEntry;
}

int CSavedGameManagerSteam::GetLocalPlayerEntry()
{
    return g_nLocalPlayerEntry;
}

int CSavedGameManagerSteam::GetLevelTableSize()
{
    return static_cast<int>(g_aLevelFiles.size());
}

// A storage set on the manager takes precedence over Steam's. The result can be null, so callers
// test it before use.
Online::IOnlineStorage* CSavedGameManagerSteam::Storage() const
{
    return m_pStorage != nullptr ? m_pStorage : SteamRemoteStorage();
}

// Returns the storage's count, or 0 without storage or a name. Callers take zero or less as
// nothing to read and return false without recording an error, so an absent file is not reported
// as damage.
int32_t CSavedGameManagerSteam::ReadFile(const std::string& p_sName, std::vector<uint8_t>& p_rOut, size_t p_nCapacity)
{
    Online::IOnlineStorage* pStorage = Storage();
    p_rOut.clear();
    if (pStorage == nullptr || p_sName.empty())
        return 0;
    // One byte more than the largest form, so that an oversized file is seen.
    p_rOut.resize(p_nCapacity + 1);
    const int32_t nRead = pStorage->FileRead(p_sName.c_str(), p_rOut.data(), static_cast<int32_t>(p_rOut.size()));
    p_rOut.resize(static_cast<size_t>(std::max(0, nRead)));
    return nRead;
}

// Only a write that the storage itself rejects sets the write error. Without storage or with an
// empty name the result is false, but GetWriteError reports nothing.
bool CSavedGameManagerSteam::WriteFile(const std::string& p_sName, const std::vector<uint8_t>& p_aData)
{
    Online::IOnlineStorage* pStorage = Storage();
    if (pStorage == nullptr || p_sName.empty())
        return false; // no storage: the game runs on the records in memory
    if (!pStorage->FileWrite(p_sName.c_str(), p_aData.data(), static_cast<int32_t>(p_aData.size())))
    {
        m_sLastMessage = "Save file " + p_sName + " could not be written";
        SaveLog("%s", m_sLastMessage.c_str());
        m_nWriteError = kSaveErrorFailed;
        return false;
    }
    return true;
}

// The message is logged and kept for every refusal, but only a damaged file raises the read error
// that GetReadError hands out.
void CSavedGameManagerSteam::Refuse(const std::string& p_sMessage, bool p_bDamaged)
{
    m_sLastMessage = p_sMessage;
    SaveLog("%s", p_sMessage.c_str());
    if (p_bDamaged)
        m_nReadError = kSaveErrorFailed;
}

std::string CSavedGameManagerSteam::GetCharacterSaveName(int p_nEntry) const
{
    const char* szEntry = GetCharacterEntryName(p_nEntry);
    return szEntry != nullptr ? std::string(szEntry) + "/SaveChar.sav" : std::string();
}

// Returns an empty name for an unknown entry or level, which ReadFile and WriteFile turn into a
// plain failure. The challenge case comes before the level check, so callers may pass -1 as the
// level there.
std::string CSavedGameManagerSteam::GetLevelSaveName(int p_nEntry, int p_nLevel, bool p_bChallenge) const
{
    const char* szEntry = GetCharacterEntryName(p_nEntry);
    if (szEntry == nullptr)
        return std::string();
    if (p_bChallenge)
        return std::string(szEntry) + "/challenge.sav";
    if (p_nLevel < 0 || p_nLevel >= static_cast<int>(g_aLevelFiles.size()))
        return std::string();
    const std::string sBase = BaseNameOfLevel(g_aLevelFiles[p_nLevel]);
    if (sBase.empty())
        return std::string();
    // Two table entries with the same world file name keep separate saves.
    for (int i = 0; i < static_cast<int>(g_aLevelFiles.size()); ++i)
        if (i != p_nLevel && BaseNameOfLevel(g_aLevelFiles[i]) == sBase)
            return std::string(szEntry) + "/" + sBase + "_" + std::to_string(p_nLevel) + ".sav";
    return std::string(szEntry) + "/" + sBase + ".sav";
}

int CSavedGameManagerSteam::GetGameSaveState()
{
    Online::IOnlineStorage* pStorage = Storage();
    return pStorage != nullptr && pStorage->FileExists("game.sav") ? 0 : 8;
}

bool CSavedGameManagerSteam::ReadGameSave(const char* p_szName)
{
    std::vector<uint8_t> aData;
    if (ReadFile(p_szName != nullptr ? p_szName : "", aData, kGameSaveFileSize) <= 0)
        return false;
    std::string sError;
    // Parsing goes into a copy that replaces m_Image only on success, so a refused file leaves the
    // image in use as it was.
    SGameSaveImage sImage = m_Image;
    if (!ReadGameSaveFile(aData.data(), aData.size(), sImage, sError))
    {
        // Damage is recognised by the word "damaged" in the reader's message, here and in the
        // other read methods. Rewording those messages would stop the read error from being set.
        Refuse(sError, sError.find("damaged") != std::string::npos);
        return false;
    }
    m_Image = sImage;
    return true;
}

bool CSavedGameManagerSteam::WriteGameSave(const char* p_szName)
{
    m_Image.m_nTag = kGameSaveTag;
    return WriteFile(p_szName != nullptr ? p_szName : "", WriteGameSaveFile(m_Image));
}

bool CSavedGameManagerSteam::ReadOptions()
{
    std::vector<uint8_t> aData;
    if (ReadFile("/SaveOptions.dat", aData, kOptionsFileSize) <= 0)
        return false;
    // Starts from default options, not the ones in use, so fields that an older file lacks get
    // defaults instead of leftovers from the session.
    SSaveOptions sLocal;
    std::string sError;
    const EOptionsRead eRead = ReadOptionsFile(aData.data(), aData.size(), sLocal, sError);
    if (eRead == e_OptionsRefused)
    {
        Refuse(sError, sError.find("damaged") != std::string::npos);
        return false;
    }
    // The global must be replaced before the upgrade is written, since WriteOptions serialises
    // g_SaveOptions and not the local copy. SetAudioOptions then sends the loaded volumes to the
    // audio hook.
    g_SaveOptions = sLocal;
    if (eRead == e_OptionsUpgraded)
        WriteOptions();
    SetAudioOptions(sLocal.m_nMusicVolume, sLocal.m_nMasterVolume, sLocal.m_nEffectsVolume, sLocal.m_nVoiceLevel);
    return true;
}

bool CSavedGameManagerSteam::WriteOptions()
{
    g_SaveOptions.m_nTag = kOptionsTag;
    return WriteFile("/SaveOptions.dat", WriteOptionsFile(g_SaveOptions));
}

// Parses straight into the caller's record, without a local copy, and so relies on
// ReadCharacterFile leaving it unchanged when it refuses a file.
bool CSavedGameManagerSteam::ReadCharacterSave(int p_nEntry, SPlayerRecord& p_rRecord)
{
    std::vector<uint8_t> aData;
    if (ReadFile(GetCharacterSaveName(p_nEntry), aData, kPlayerRecordSize) <= 0)
        return false;
    std::string sError;
    if (!ReadCharacterFile(aData.data(), aData.size(), p_rRecord, sError))
    {
        Refuse(sError + " (" + GetCharacterSaveName(p_nEntry) + ")", sError.find("damaged") != std::string::npos);
        return false;
    }
    return true;
}

bool CSavedGameManagerSteam::WriteCharacterSave(SPlayerRecord& p_rRecord)
{
    // The file is chosen by the index stored in the record, not by where the record lives, so a
    // record with the wrong index would overwrite another character's save.
    const std::string sName = GetCharacterSaveName(p_rRecord.m_nCharacterIndex);
    if (sName.empty())
        return false;
    return WriteFile(sName, WriteCharacterFile(p_rRecord));
}

// On success both the file buffer and the checkpoint hold the loaded level. On failure the buffer
// is reset again, so no partly read data can be written out later, and the checkpoint keeps its
// earlier contents.
bool CSavedGameManagerSteam::ReadLevelSave(int p_nEntry, int p_nLevel, bool p_bChallenge)
{
    CLevelSaveRecord& rBuffer = GetLevelFileBuffer();
    rBuffer.Reset();
    std::vector<uint8_t> aData;
    const std::string sName = GetLevelSaveName(p_nEntry, p_nLevel, p_bChallenge);
    if (ReadFile(sName, aData, kLevelSaveFileSize) > 0)
    {
        std::string sError;
        if (ReadLevelSaveFile(aData.data(), aData.size(), rBuffer, sError) && rBuffer.IsValid())
        {
            std::memcpy(static_cast<void*>(&GetCheckpointRecord()), &rBuffer, sizeof(CLevelSaveRecord));
            return true;
        }
        if (!sError.empty())
            Refuse(sError + " (" + sName + ")", sError.find("damaged") != std::string::npos);
    }
    rBuffer.Reset();
    return false;
}

// Writes whatever the shared file buffer holds at the moment; the arguments choose only the file
// name. The caller must put the wanted record there first.
bool CSavedGameManagerSteam::WriteLevelSave(int p_nEntry, int p_nLevel, bool p_bChallenge)
{
    CLevelSaveRecord& rBuffer = GetLevelFileBuffer();
    rBuffer.m_nTag = kLevelSaveTag;
    return WriteFile(GetLevelSaveName(p_nEntry, p_nLevel, p_bChallenge), WriteLevelSaveFile(rBuffer));
}

// The path must not be null, because a std::string is built from it. The bindings in use are
// replaced only after the whole file has been accepted.
bool CSavedGameManagerSteam::ReadControls(const char* p_szPath)
{
    std::vector<uint8_t> aData;
    if (ReadFile(p_szPath, aData, kControlsFileSize) <= 0)
        return false;
    std::string sError;
    SControlBindings sLocal;
    if (!ReadControlsFile(aData.data(), aData.size(), p_szPath, sLocal, sError))
    {
        Refuse(sError, sError.find("damaged") != std::string::npos);
        return false;
    }
    GetControlBindings() = sLocal;
    return true;
}

bool CSavedGameManagerSteam::WriteControls(const char* p_szPath)
{
    GetControlBindings().m_nTag = kControlsTag;
    return WriteFile(p_szPath, WriteControlsFile(GetControlBindings()));
}

// The return value is 0 whatever happens; the outcome of a full load is in m_bLoadedOk. A missing
// character file clears that flag, while a failed options read does not affect it. A level is read
// only for a challenge or a level index of 0 or more.
int CSavedGameManagerSteam::LoadSaves(bool p_bAllCharacters, int p_nLevel, bool p_bChallenge)
{
    bool bOk = true;
    if (p_bAllCharacters)
    {
        ReadOptions();
        // The read stands to the left of && so that it still runs after an earlier entry has
        // failed; swapping the operands would skip the remaining characters.
        for (int i = 0; i < GetCharacterEntryCount(); ++i)
            bOk = ReadCharacterSave(i, GetCharacterSaveSlot(i)) && bOk;
    }
    if (p_bChallenge || p_nLevel >= 0)
        bOk = ReadLevelSave(g_nLocalPlayerEntry, p_nLevel, p_bChallenge) && bOk;
    if (p_bAllCharacters)
        m_bLoadedOk = bOk ? 1 : 0;
    return 0;
}

int CSavedGameManagerSteam::LoadLevelSave(int p_nCharacter, int p_nLevel)
{
    ReadLevelSave(p_nCharacter, p_nLevel, false);
    return 0;
}

// Writes the chosen characters, then the options, then level files. Resetting levels takes
// precedence over saving the current one. Individual failures show only through the write error,
// as the result is 0 in either case.
int CSavedGameManagerSteam::WriteSaves(bool p_bAllCharacters, int p_nCharacterA, int p_nCharacterB,
                                       bool p_bResetLevels, bool p_bCurrentLevel, bool p_bOptions)
{
    SaveLog("Saving...");
    NotifyWrite(true);
    for (int i = 0; i < GetCharacterEntryCount(); ++i)
        if (p_bAllCharacters || i == p_nCharacterA || i == p_nCharacterB)
            WriteCharacterSave(GetCharacterSaveSlot(i));
    if (p_bOptions)
        WriteOptions();
    if (p_bResetLevels)
    {
        // The same buffer contents go to levels 2 to 5 and the challenge file of each entry, so
        // four entries mean up to 20 files. Levels outside the table have no name and are skipped.
        for (int i = 0; i < GetCharacterEntryCount(); ++i)
        {
            for (int nLevel = 2; nLevel <= 5; ++nLevel)
                WriteLevelSave(i, nLevel, false);
            WriteLevelSave(i, -1, true);
        }
    }
    else if (p_bCurrentLevel)
        WriteLevelSave(g_nLocalPlayerEntry, g_nCurrentLevel, !g_bCurrentLevelStory);
    return 0;
}

// This overload announces the write and drops the result; the one with the challenge flag does the
// work and sends no notice.
int CSavedGameManagerSteam::WriteLevelSave(int p_nCharacter, int p_nLevel)
{
    NotifyWrite(true);
    WriteLevelSave(p_nCharacter, p_nLevel, false);
    return 0;
}

// Handles only what the request marks: nonzero flags for options and characters, and a non-null
// record pointer for each level to be written.
int CSavedGameManagerSteam::WriteRequested(const SSaveWriteRequest& p_Request)
{
    NotifyWrite(true);
    if (p_Request.m_bWriteOptions != 0)
        WriteOptions();
    for (int i = 0; i < GetCharacterEntryCount() && i < kRequestCharacters; ++i)
    {
        if (p_Request.m_abWriteCharacter[i] != 0)
            WriteCharacterSave(GetCharacterSaveSlot(i));
        for (int nLevel = 0; nLevel < kRequestLevels; ++nLevel)
            if (const CLevelSaveRecord* pRecord = p_Request.m_apLevels[i][nLevel])
            {
                // WriteLevelSave serialises only the shared buffer, so each record is copied there
                // first. Afterwards the buffer holds the last level written, not what it held
                // before the call.
                std::memcpy(static_cast<void*>(&GetLevelFileBuffer()), pRecord, sizeof(CLevelSaveRecord));
                WriteLevelSave(i, nLevel, false);
            }
    }
    return 0;
}
} // namespace Saves
