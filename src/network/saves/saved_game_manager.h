#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/saves/save_records.h"

namespace Online
{
class IOnlineStorage;
}

// The save manager: what is read and written for each request, under which
// file names, in the online layer's remote storage. Reads and writes finish
// before the call returns. A write goes through a temporary file renamed over
// the old one, so the previous save stays readable when a write fails; a failed
// write is reported once through GetWriteError (the game then opens its
// save-error menu), a damaged file once through GetReadError.
namespace Saves
{
constexpr int kCharacterSlotCount = 8;
constexpr int kCharacterCopyCount = 2;
constexpr int kLevelTableMax = 24;
constexpr int kRequestLevels = 19;
constexpr int kRequestCharacters = 16;
constexpr int32_t kSaveErrorNone = 0;
constexpr int32_t kSaveErrorBusy = 15;
constexpr int32_t kSaveErrorFailed = 1;

struct SSaveWriteRequest
{
    uint8_t m_bWriteOptions = 0;
    uint8_t m_abWriteCharacter[kRequestCharacters] = {};
    CLevelSaveRecord* m_apLevels[kRequestCharacters][kRequestLevels] = {};
};

class CSavedGameManager
{
public:
    CSavedGameManager();
    virtual ~CSavedGameManager();
    CSavedGameManager(const CSavedGameManager&) = delete;
    CSavedGameManager& operator=(const CSavedGameManager&) = delete;

    virtual int Start() = 0;
    virtual int Reserved2() = 0;
    virtual int GetGameSaveState() = 0; // 0 when "game.sav" exists, 8 when not
    virtual int Reserved4() = 0;
    // (allCharacters, characterA, characterB, resetLevels, currentLevel, options)
    virtual int WriteSaves(bool, int, int, bool, bool, bool) { return 0; }
    virtual int WriteLevelSave(int /*character*/, int /*level*/) { return 0; }
    virtual int WriteRequested(const SSaveWriteRequest&) { return 0; }
    virtual int LoadSaves(bool /*allCharacters*/, int /*level*/, bool /*challenge*/) { return 0; }
    virtual int LoadLevelSave(int /*character*/, int /*level*/) { return 0; }
    virtual void SetProfileFlag(uint8_t p_nFlag) { m_nProfileFlag = p_nFlag; }
    virtual uint8_t GetProfileFlag() const { return m_nProfileFlag; }
    virtual bool IsReady() const { return true; }
    virtual bool IsWriteDone() const { return true; }
    virtual bool IsReadDone() const { return true; }
    // 15 while the read (write) is not done, else the error of the last reads
    // (writes) since the previous call, then 0.
    virtual int32_t GetReadError();
    virtual int32_t GetWriteError();
    virtual bool IsAllLoaded() const { return false; }
    virtual bool HasPendingNotice() const { return false; }
    virtual float GetProgress() const { return 1.0f; }

    // The options record.
    int32_t GetMusicVolume() const;
    int32_t GetMasterVolume() const;
    int32_t GetEffectsVolume() const;
    int32_t GetVoiceLevel() const;
    bool GetSubtitles() const;
    bool GetVoiceChat() const;
    bool GetInvertCamera() const;
    bool GetGameOptionA() const;
    bool GetShowTutorials() const;
    int32_t GetTombDisplay() const;
    void SetSubtitles(bool p_bOn);
    void SetInvertCamera(bool p_bOn);
    void SetGameOptionA(bool p_bOn);
    void SetShowTutorials(bool p_bOn);
    void SetTombDisplay(int32_t p_nValue);
    void SetAudioOptions(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects, int32_t p_nVoiceLevel);
    void SetVoiceChat(bool p_bOn);
    // Copies game record p_nIndex (0..3) into a 924-byte buffer; false for another index.
    bool GetGameSaveRecord(int p_nIndex, uint8_t* p_pOut) const;

    SGameSaveImage& GetGameSaveImage() { return m_Image; }
    // What shows that saves are being written (the HUD's saving notice): called
    // with true when a write starts; none set: nothing.
    static void SetWriteNotice(void (*p_pfnNotice)(bool p_bWriting));
    static void NotifyWrite(bool p_bWriting);
    int32_t m_nSelectedGameRecord = 0;

protected:
    SGameSaveImage m_Image;
    uint8_t m_nProfileFlag = 1;
    int32_t m_nReadError = kSaveErrorNone;
    int32_t m_nWriteError = kSaveErrorNone;
};

class CSavedGameManagerSteam : public CSavedGameManager
{
public:
    CSavedGameManagerSteam() = default;
    int Start() override { return 0; }
    int Reserved2() override { return 0; }
    int GetGameSaveState() override;
    int Reserved4() override { return 0; }
    int WriteSaves(bool p_bAllCharacters, int p_nCharacterA, int p_nCharacterB, bool p_bResetLevels,
                   bool p_bCurrentLevel, bool p_bOptions) override;
    int WriteLevelSave(int p_nCharacter, int p_nLevel) override;
    int WriteRequested(const SSaveWriteRequest& p_Request) override;
    int LoadSaves(bool p_bAllCharacters, int p_nLevel, bool p_bChallenge) override;
    int LoadLevelSave(int p_nCharacter, int p_nLevel) override;
    bool IsAllLoaded() const override { return m_bLoadedOk != 0; }
    virtual bool WriteGameSave(const char* p_szName);
    virtual bool ReadGameSave(const char* p_szName);

    bool ReadOptions();
    bool WriteOptions();
    bool ReadCharacterSave(int p_nEntry, SPlayerRecord& p_rRecord);
    bool WriteCharacterSave(SPlayerRecord& p_rRecord);
    bool ReadLevelSave(int p_nEntry, int p_nLevel, bool p_bChallenge);
    bool WriteLevelSave(int p_nEntry, int p_nLevel, bool p_bChallenge);
    bool ReadControls(const char* p_szPath);
    bool WriteControls(const char* p_szPath);

    // The file name of a level save (empty when the level has no entry or name).
    std::string GetLevelSaveName(int p_nEntry, int p_nLevel, bool p_bChallenge) const;
    std::string GetCharacterSaveName(int p_nEntry) const;
    // The last message of a refused file or a failed write.
    const std::string& GetLastMessage() const { return m_sLastMessage; }

    // Where files go: the online layer's remote storage unless a storage is set.
    void SetStorage(Online::IOnlineStorage* p_pStorage) { m_pStorage = p_pStorage; }

    // What the game around the manager provides: the character entries of the
    // character-selection menu, the level table's world files, the current level
    // and local player 0's character entry.
    static void SetCharacterEntries(const std::vector<std::string>& p_aNames);
    static void SetLevelTable(const std::vector<std::string>& p_aWorldFiles);
    static int GetCharacterEntryCount();
    static const char* GetCharacterEntryName(int p_nEntry);
    static void SetCurrentLevel(int p_nLevelIndex, bool p_bStoryLevel);
    static void SetLocalPlayerEntry(int p_nEntry);
    static int GetLocalPlayerEntry();
    static int GetLevelTableSize();

private:
    Online::IOnlineStorage* Storage() const;
    int32_t ReadFile(const std::string& p_sName, std::vector<uint8_t>& p_rOut, size_t p_nCapacity);
    bool WriteFile(const std::string& p_sName, const std::vector<uint8_t>& p_aData);
    void Refuse(const std::string& p_sMessage, bool p_bDamaged);

    uint8_t m_bLoadedOk = 0;
    Online::IOnlineStorage* m_pStorage = nullptr;
    std::string m_sLastMessage;
};

extern CSavedGameManager* g_pSavedGameManager;
CSavedGameManagerSteam* GetSavedGameManagerSteam();

extern SSaveOptions g_SaveOptions;
SPlayerRecord& GetCharacterSaveSlot(int p_nIndex); // index clamped to 0..7
SPlayerRecord& GetCharacterSaveCopy(int p_nPlayer); // 0..1
CLevelSaveRecord& GetCheckpointRecord();
CLevelSaveRecord& GetLevelFileBuffer();
// Whether flag p_nId is set in any of the 8 character slots or, unless the
// current level is the menu level (index 1), in a local player's record.
bool IsFlag100SetAnywhere(int p_nId, int p_nCurrentLevel);
bool IsFlag25SetAnywhere(int p_nId, int p_nCurrentLevel);
// Stores the music, master, effects and voice levels (0-100) in the options
// record and hands the three volumes to what plays the sound (the hook the
// game installs at start-up; none: only stored).
void ApplyAudioOptions(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects, int32_t p_nVoiceLevel);
void SetAudioOptionsHook(void (*p_pfnApply)(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects));
// The cursor factor of a pointer sensitivity 0-100 (50 gives 1.0).
float GetPointerSensitivityFactor(int32_t p_nSensitivity);
} // namespace Saves
