// What the main game's game-flow helpers (game over, pause, challenge
// results, the return to the menu scene, the record resets) need of the
// menus, the saves, the quests and the level session. Those arrive with
// their own subsystems; until then the default services do nothing and
// answer "none" (no session players, no menus), and tests install fakes.
#pragma once

#include <cstdint>

class IGameFlowServices
{
public:
    virtual ~IGameFlowServices() = default;

    // Level session: its players in order (local player indices), the
    // character of one, its difficulty, checkpoint.
    virtual int32_t GetSessionPlayerCount() { return 0; }
    virtual int32_t GetSessionPlayer(int32_t p_nOrder) { return p_nOrder; }
    virtual bool IsPlayerLocallyOwned(int32_t /*p_nPlayer*/) { return false; }
    virtual bool GetPlayerPosition(int32_t /*p_nPlayer*/, float p_afOut[3])
    {
        p_afOut[0] = p_afOut[1] = p_afOut[2] = 0.0f;
        return false;
    }
    virtual int32_t GetDifficulty() { return 0; }
    virtual void TakeCheckpoint() {}

    // Online services: the tomb board and the statistics store.
    virtual void RecordTomb(int32_t /*p_nLevel*/, float /*p_fX*/, float /*p_fY*/, float /*p_fZ*/) {}
    virtual void StoreStats() {}

    // Menus.
    virtual void ResetInGameStatsMenu(int32_t /*p_nMenu*/) {}
    virtual void CloseAllMenus() {}
    virtual void OpenMenu(int32_t /*p_nMenu*/, int32_t /*p_nA*/, int32_t /*p_nB*/) {}
    virtual void CentrePointers(float /*p_fX*/, float /*p_fY*/) {}
    virtual int32_t ComputeScore() { return 0; }
    // The input-receiver holder: the first receiver becomes the current one.
    virtual void ActivateFirstInputReceiver() {}

    // Saves.
    virtual void RecordChallenge(int32_t /*p_nScore*/, int32_t /*p_nEndValue*/, int32_t /*p_nDifficulty*/,
                                 int32_t /*p_nPlayers*/)
    {
    }
    virtual int32_t GetChallengeMedalTotal() { return 0; }
    virtual void SetRank(int32_t /*p_nPlayer*/, int32_t /*p_nRank*/) {}
    // The save slot that a local player's character copy names (-1 none).
    virtual int32_t GetCharacterSaveSlot(int32_t /*p_nPlayer*/) { return -1; }
    // Copies a local player's character copy over a character slot (0-7).
    virtual void CopyCharacterToSlot(int32_t /*p_nPlayer*/, int32_t /*p_nSlot*/) {}
    // The saved game manager's save request.
    virtual void RequestSave(int32_t /*p_nAllCharacters*/, int32_t /*p_nSlotA*/, int32_t /*p_nSlotB*/,
                             int32_t /*p_nLevelSaves*/, int32_t /*p_nCurrentLevel*/, int32_t /*p_nOptions*/)
    {
    }
    // Record resets, each keeping its slot number.
    virtual void ResetPlayerRecord(int32_t /*p_nPlayer*/) {}
    virtual int32_t GetPlayerRecordSlot(int32_t /*p_nPlayer*/) { return -1; }
    virtual void ResetCharacterCopy(int32_t /*p_nCopy*/) {}
    virtual void ResetCharacterSlot(int32_t /*p_nSlot*/) {}
    virtual void ResetOptionsSave() {}
    virtual void ResetLevelSave(int32_t /*p_nRecord*/) {}
    // Quests.
    virtual void ResetQuestTable() {}
};

// The services in use (never null); null installs the defaults again.
IGameFlowServices& GetGameFlowServices();
void SetGameFlowServices(IGameFlowServices* p_pServices);

// Character slots of the save record, copies and player records.
constexpr int32_t k_nCharacterSlotCount = 8;
constexpr int32_t k_nCharacterCopyCount = 2;
constexpr int32_t k_nPlayerRecordCount = 2;
// Our add-on store page, opened in the overlay's web view.
extern const char* const k_szAddOnStorePage;

class MainGame;

// The goal a player presses to pause the game.
constexpr int32_t k_nPauseGoal = 18;
// The game clock must show this much of the level before a pause is taken.
constexpr float k_fPauseAfterLevelTime = 2.0f;

// The gameplay frame's pause request: when a local player has just pressed
// the pause goal during gameplay (frame mode 1) in a played level that has
// run 2 s and whose day title card is over, the pause menu opens over the
// level (in a level two players share on this machine, every open menu is
// closed first). The press is read from the pad manager unless the caller
// gives its own reading. True when the pause menu opened.
bool UpdatePauseRequest(MainGame& p_rGame, bool (*p_pfnPressed)(int32_t p_nPlayer) = nullptr);
