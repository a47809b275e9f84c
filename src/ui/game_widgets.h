#pragma once

// Buttons and button matrices shared by several game screens.

#include <cstdint>

#include "ui/button_matrix.h"
#include "ui/game_menu.h"

// A button pressed by an input goal (of any player the matrix allows, or of one player).
class CButtonSpecial : public CBaseButtonGame
{
public:
    explicit CButtonSpecial(int p_nGoal, int p_nPlayer = -1);
    // Laid out as a glyph and a label (no label when the text id is -1).
    CButtonSpecial(int p_nGoal, int p_nTextId, int p_nSprite, float p_fX, float p_fY);
};

// A list entry: a dark backing with its label; a locked entry is dimmed and shows a lock.
class CButtonGameList : public CBaseButtonGame
{
public:
    static constexpr int k_nLockSprite = 467;
    CButtonGameList(int p_nTextId, float p_fX, float p_fY, bool p_bShadow);
    void Render() override;

    bool m_bLocked = false;
};

// A two-way selector: a direction presses a fixed cell at once (page arrows
// turn the page), for the input sources it accepts.
class CMatrixSelector : public CEIHM_ButtonMatrix
{
public:
    void MoveUp() override;
    void MoveDown() override;
    void MoveRight() override;
    void MoveLeft() override;
    void Validate() override;
    // Bit source + 1 of the mask (bit 0 stands for source -1).
    void SetSourceAccepted(int p_nSource, bool p_bAccepted);
    bool AcceptsSource(int p_nSource) const;

    uint32_t m_nAcceptedSources = 0xFFFFFFFFu;

private:
    void PressCell(int p_nFocusRow, int p_nFocusColumn, int p_nRow, int p_nColumn);
};

// The matrix of yes/no dialogs: Back closes the dialog with 1000 (not while
// it is still opening), Validate closes it with 1001.
class CMatrixValidation : public CEIHM_ButtonMatrix
{
public:
    void Back() override;
    void Validate() override;
};

// The title screen's matrix: the extra action presses the focused button and
// validation does nothing (the other way round on platform variants 5 and 6).
class CMatrixStart : public CEIHM_ButtonMatrix
{
public:
    void Validate() override;
    void Extra() override;
};
