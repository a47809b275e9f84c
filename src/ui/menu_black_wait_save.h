#pragma once

// The black level-start screen (menu 36): blanks the picture, waits for the
// save system (and, in a level, loads that level's save), then decides the
// next level and asks the main game for it as it closes.

#include <cstdint>

#include "ui/game_menu.h"

class CMenuBlackWaitSave : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 36;
    static constexpr int k_nChallengeCount = 9;
    static constexpr int k_nStoryKind = 10;
    static constexpr int k_nEscapeKind = 29;

    CMenuBlackWaitSave();
    ~CMenuBlackWaitSave() override;

    void Update(float p_fTimeStep) override;
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    void SetCloseMode(int32_t p_nMode) { m_nCloseMode = p_nMode; }
    void SetSkipLevelSaveLoad(bool p_bHold) { m_bHold = p_bHold ? 1 : 0; }

    // The level-table index and kind of challenge n (false outside the table).
    static bool GetChallengeLevel(int p_nIndex, int& p_rLevel, int& p_rKind);
    // False (nothing requested) for an index outside the table.
    static bool StartChallenge(int p_nIndex);
    static void StartOneShotIsland();
    static void StartStoryLevel();

    uint8_t m_bHold = 0;
    uint8_t m_bLevelSavePending = 0;
    uint8_t m_bCloseWhenReady = 0;
    int32_t m_nCloseMode = 0;
    float m_fWaitTime = 0.0f;

private:
    void BackToMenus();
};

// The level-start screen of the run (null before the menus are built).
extern CMenuBlackWaitSave* g_pMenuBlackWaitSave;
