#pragma once

// Help and options: the hub (menu 52) that leads to the how-to-play pages,
// the input choice, the general and game options and the credits; the
// how-to-play pages (48), turned with two arrows; and the controls picture
// (55), the pad with a label at each of its controls.

#include "ui/game_menu.h"

class CButtonGameList;

// The hint line at the top left: one text over the menu level, another
// during a game.
void DrawMenuHint(CBaseMenuGame& p_rMenu, int p_nMenuLevelText, int p_nGameText);

class CMenuHelpOption : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 52;
    static constexpr int k_nRows = 5;

    CMenuHelpOption();
    void Render() override;
    void Open() override;
    void OnClosed() override;

    CButtonGameList* GetEntry(int p_nRow) const;
    // The first focused or pressed entry's row, -1 none.
    int FocusedRow() const;
};

class CMenuHowToPlay : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 48;
    static constexpr int k_nPageCount = 4;
    static constexpr int k_nHeadingBase = 142677;

    CMenuHowToPlay();
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    int m_nPage = 0;
    int m_nPageCount = k_nPageCount;
    int m_nHeadingBase = k_nHeadingBase;
};

class CMenuControls : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 55;
    static constexpr int k_nLabelSlots = 13;
    static constexpr int k_nFirstLabel = 134027;
    // The platform table's row of the pad picture's texture.
    static constexpr int k_nPadPictureRow = 34;

    CMenuControls();
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;
};
