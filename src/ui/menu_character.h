#pragma once

// The character selection (menu 30) and the program's character list: the
// character folders probed for "Info.xml" at construction, one entry per
// character found, and the characters and outfits the players chose.

#include <cstddef>
#include <cstdint>

#include "ui/game_menu.h"

namespace Saves
{
struct SPlayerRecord;
}

struct SCharacterEntry
{
    char m_szFolder[64] = {};
    char m_szName[32] = {};
    int8_t m_anStats[4] = {50, 50, 50, 50}; // health, rush, aim, strength
    int32_t m_nPack = -1;                   // -1 the base game, else the content pack that brings it
    uint8_t m_bPresent = 0;
};

// A folder of the character list and the content pack that brings it.
struct SCharacterFolder
{
    const char* m_szFolder;
    int32_t m_nPack;
};

// Reads a character description ("Info.xml" of the folder under the data
// root): its "char_name" and its four statistics. False when the file
// cannot be read or lacks them.
bool ReadCharacterInfo(const char* p_szFolder, char (&p_rName)[32], int8_t (&p_rStats)[4]);

class CMenuCharacter : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 30;
    static constexpr int k_nMaxEntries = 128;
    static constexpr int k_nOutfitButtonGoal = 14;
    static constexpr int k_nChoiceSound = 139;

    CMenuCharacter();
    ~CMenuCharacter() override;

    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    // Fills the list from the folders, in order; returns the count.
    int LoadCharacterEntries(const SCharacterFolder* p_pFolders, int p_nCount);
    int LoadCharacterEntries();

    // Present, and of the base game or of a content pack that is available.
    bool IsAvailable(int p_nEntry) const;
    // The next available entry from p_nFrom going by p_nStep (+1 or -1),
    // wrapping, skipping p_nSkip; at most count steps, -1 when none.
    int StepAvailable(int p_nFrom, int p_nStep, int p_nSkip) const;
    int GetShownOutfitPack() const;
    void RefreshSelector();
    void RefreshOutfit();
    void ApplyPortraitElement();

    const SCharacterEntry& GetEntry(int p_nEntry) const { return m_aEntries[p_nEntry]; }
    int GetCount() const { return m_nCount; }
    int GetShown() const { return m_nShown; }
    // The shown character's save record (null outside the list).
    Saves::SPlayerRecord* GetShownRecord() const;

    SCharacterEntry m_aEntries[k_nMaxEntries];
    int32_t m_nCount = 0;
    int32_t m_nShown = 2;
    int32_t m_anPlayerCharacter[2] = {0, 0};
    int32_t m_anPlayerOutfitPack[2] = {-1, -1};
    int32_t m_anOutfitPack[8] = {-1, 0, -1, 1, -1, 2, -1, -1};
    int32_t m_anOutfitIndex[4] = {};
    uint8_t m_bTwoPlayers = 0;
    uint8_t m_bFirstPlayerChoosing = 1;

private:
    int ChoosingPlayer() const;
    void StepShown(int p_nStep);
};

// The character selection of the run (null before the menus are built).
extern CMenuCharacter* g_pMenuCharacter;

// The program-wide accessors of the list and the choices. The copies are
// terminated and cut to the destination's size; an entry outside the list
// copies an empty string.
void GetCharacterEntryName(char* p_szDestination, size_t p_nSize, int p_nEntry);
void GetCharacterEntryFolder(char* p_szDestination, size_t p_nSize, int p_nEntry);
// The folder player 0 or 1's character loads from: its outfit pack's folder
// when the player chose one, else the character's own.
void GetPlayerCharacterFolder(char* p_szDestination, size_t p_nSize, int p_nPlayer);
// The character number player 0 or 1 chose: its entry in the list (0
// Maren, 1 Brody, 2 Idris, 3 Ivana while all are present); -1 before the
// menus are built, for another player or outside the list.
int GetPlayerCharacterNumber(int p_nPlayer);
int GetCharacterEntryCount();
