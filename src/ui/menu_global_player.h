#pragma once

// The main menu (menu 25): local play, the survival guide, the leaderboards,
// the achievements overlay, help and options and quitting, with the focused
// entry's description. Back returns to the title screen.

#include "ui/game_menu.h"

class CButtonGameList;

class CMenuGlobalPlayer : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 25;
    static constexpr int k_nRows = 11;

    CMenuGlobalPlayer();

    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    CButtonGameList* GetEntry(int p_nRow) const;

private:
    // The entry a result names, or the focused one for any other result.
    bool Chose(int p_nRow) const;
    void Refocus(int p_nRow);
};
