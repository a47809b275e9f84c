#pragma once

// The pause menu (menu 14), shown over a running level: resume, the
// online-services notice, the survival guide, help and options, the
// leaderboards and abandoning the game, with the focused entry's
// description. In an online game the notice, the guide and the leaderboards
// are locked. Back resumes the game.

#include "ui/game_menu.h"

class CButtonGameList;

class CMenuPause : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 14;
    static constexpr int k_nRows = 11;
    // Rows locked in an online game (row 6 holds no entry).
    static constexpr int k_anLockedRows[4] = {2, 3, 5, 6};

    CMenuPause();

    void Update(float p_fTimeStep) override;
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    CButtonGameList* GetEntry(int p_nRow) const;
    // The first focused or pressed entry's row, -1 none.
    int FocusedRow() const;
    bool IsRowLocked(int p_nRow) const;

private:
    // The result names the row, or its entry has the focus.
    bool Chose(int p_nResult, int p_nRow) const;
    void Refocus(int p_nRow);
    void DrawDescription(int p_nRow, bool p_bLocked);
};
