#pragma once

// The screens between the main menu and a level start on this machine: the
// game type (menu 27), the difficulty (28) and the challenge (29), and the
// drawing they share with the story choice (38).

#include <cstdint>

#include "ui/game_menu.h"

class CButtonGameList;

// A list screen of the game setup: matrix 0 a column of list entries at
// x 244, matrix 1 the stock Back and Validate buttons.
class CMenuSetupList : public CBaseMenuGame
{
public:
    CButtonGameList* GetEntry(int p_nRow) const;
    // The row a result names (0..rows-1), else the first focused entry; -1 none.
    int ChosenRow(int p_nRows) const;
    // The first focused or pressed row, -1 none.
    int FocusedRow(int p_nRows) const;

protected:
    void Build(int p_nRows, const int* p_pnTexts, float p_fFirstY);
    // The Validate rule, the background and the decor with the buttons.
    void DrawSetupFrame(bool p_bOpening);
    // Up to four lines base + 0.. at x 465, 30 apart, the block placed by
    // its count of non-empty lines.
    void DrawDescription(int p_nBase, int p_nMaxLines, float p_fSize, const float* p_pfFirstY, uint32_t p_nColor);
    void DrawBreadcrumb(int p_nTextId);
};

class CMenuLocal : public CMenuSetupList
{
public:
    static constexpr int k_nMenuId = 27;
    CMenuLocal();
    void Render() override;
    void Open() override;
    void OnClosed() override;
};

class CMenuDifficulty : public CMenuSetupList
{
public:
    static constexpr int k_nMenuId = 28;
    CMenuDifficulty();
    void Render() override;
    void Open() override;
    void OnClosed() override;
};

class CMenuChallenge : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 29;
    CMenuChallenge();
    ~CMenuChallenge() override;
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    int32_t m_nIndex = 0;
    int32_t m_nCount = 8;
};

// The challenge menu of the run (null before the menus are built).
extern CMenuChallenge* g_pMenuChallenge;

// The character save slots of the chosen characters copied whole into the
// local player records and the snapshots (player 1's only with two players).
void CopyChosenCharactersToPlayers();
