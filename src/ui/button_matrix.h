#pragma once

// A rows x columns grid of buttons with one focused cell: turns the frame's
// menu actions into focus moves (wrapping, skipping unusable cells), back and
// validation, and runs the buttons' hot keys and updates.

class CEIHM_Button;
class CEIHM_Menu;

class CEIHM_ButtonMatrix
{
public:
    CEIHM_ButtonMatrix();
    virtual ~CEIHM_ButtonMatrix();
    CEIHM_ButtonMatrix(const CEIHM_ButtonMatrix&) = delete;
    CEIHM_ButtonMatrix& operator=(const CEIHM_ButtonMatrix&) = delete;

    virtual void Update(float p_fTimeStep);
    virtual void Render();
    virtual void Init(int p_nRows, int p_nColumns);
    virtual void Open();
    virtual void ResetButtons();
    virtual void ResetButtonsExcept(int p_nId);
    virtual void Back();
    virtual void MoveUp();
    virtual void MoveDown();
    virtual void MoveRight();
    virtual void MoveLeft();
    virtual void Validate();
    virtual void Extra() {}
    // Gives the button its id and stores it in the cell (deleting a button it replaces).
    virtual void SetCell(CEIHM_Button* p_pButton, int p_nId, int p_nRow, int p_nColumn);
    virtual CEIHM_Button* GetFocusedButton();
    virtual void SetMenu(CEIHM_Menu* p_pMenu) { m_pMenu = p_pMenu; }

    void SetVisible(bool p_bVisible);
    void SetSelected(bool p_bSelected) { m_bSelected = p_bSelected; }
    void SetActive(bool p_bActive) { m_bActive = p_bActive; }
    void SetKeepFocus(bool p_bKeepFocus) { m_bKeepFocus = p_bKeepFocus; }
    void SetPlayer(int p_nPlayer) { m_nPlayer = p_nPlayer; }
    void SetFocusTo(const CEIHM_Button* p_pButton);
    void SetFocus(int p_nRow, int p_nColumn);
    void SetPressOnFirstTouch(bool p_bFlag);
    int CountFocusedButtons() const;
    // The button of a cell, null when empty or outside the grid.
    CEIHM_Button* GetCell(int p_nRow, int p_nColumn) const;
    // Whether the matrix takes this player's actions.
    bool AllowsPlayer(int p_nPlayer) const { return m_nPlayer == -1 || m_nPlayer == p_nPlayer; }

    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nColumns; }
    int GetFocusRow() const { return m_nFocusRow; }
    int GetFocusColumn() const { return m_nFocusColumn; }
    bool IsActive() const { return m_bActive; }
    bool IsSelected() const { return m_bSelected; }
    bool IsPressing() const { return m_bPressing; }
    bool IsVisible() const { return m_bVisible; }
    bool KeepsFocus() const { return m_bKeepFocus; }
    int GetPlayer() const { return m_nPlayer; }
    int GetIndex() const { return m_nIndex; }
    CEIHM_Menu* GetMenu() const { return m_pMenu; }

    int m_nIndex = -1;
    int m_nFocusRow = 0;
    int m_nFocusColumn = 0;
    int m_nRows = 0;
    int m_nColumns = 0;
    bool m_bActive = false;
    bool m_bSelected = false;
    bool m_bPressing = false;
    bool m_bVisible = true;
    bool m_bKeepFocus = false;
    int m_nPlayer = -1;
    CEIHM_Button** m_ppGrid = nullptr;
    CEIHM_Menu* m_pMenu = nullptr;

protected:
    // Whether a cell can take the focus: a button, an id other than -1, enabled.
    bool IsUsable(int p_nRow, int p_nColumn) const;
    // Moves the focus to a found cell: the old button back to normal, the new one focused.
    void MoveFocusTo(int p_nRow, int p_nColumn);
    // Clears the pointers' moved flags; false for a grid without another cell.
    bool BeginMove();
    void ActionStep();
    void HotKeyStep();

private:
    void FreeGrid();
};
