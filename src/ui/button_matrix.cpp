/*
 * Keeps the buttons in a flat, row-major array that it owns, with the focus held as a row and a
 * column. Update drives the frame: ActionStep turns pressed actions into calls to the move,
 * validate and back methods, HotKeyStep presses buttons directly, then the buttons update. A move
 * searches for a usable cell and hands it to MoveFocusTo, which changes the two button states and
 * the focus together. Init must set the size before SetCell can store anything, and m_pMenu may
 * stay null, since each use tests it.
 */
#include "ui/button_matrix.h"

#include "ui/button.h"
#include "ui/input_status.h"
#include "ui/menu.h"

namespace
{
// Calls p_fVisit for from, from ± 1, ... up to and including to; true as
// soon as a visit is.
template <typename F>
bool Scan(int p_nFrom, int p_nTo, F&& p_fVisit)
{
    // The direction follows from the order of the ends, so Scan(3, 0, ...) visits 3, 2, 1, 0.
    const int nStep = p_nFrom <= p_nTo ? 1 : -1;
    for (int i = p_nFrom;; i += nStep)
    {
        if (p_fVisit(i))
            return true;
        // Tested after the visit, so the last index is visited too and equal ends give exactly one
        // visit.
        if (i == p_nTo)
            return false;
    }
}
} // namespace

CEIHM_ButtonMatrix::CEIHM_ButtonMatrix() = default;

CEIHM_ButtonMatrix::~CEIHM_ButtonMatrix()
{
    FreeGrid();
}

// Deletes the buttons as well as the array. The counts go back to 0 so that a later call, or any
// loop over the cells, finds nothing to touch.
void CEIHM_ButtonMatrix::FreeGrid()
{
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
        delete m_ppGrid[i];
    delete[] m_ppGrid;
    m_ppGrid = nullptr;
    m_nRows = 0;
    m_nColumns = 0;
}

// Throws away the old grid with its buttons, so pointers to them are dead afterwards. Negative
// sizes count as 0, and the focus returns to the first cell.
void CEIHM_ButtonMatrix::Init(int p_nRows, int p_nColumns)
{
    FreeGrid();
    m_nRows = p_nRows > 0 ? p_nRows : 0;
    m_nColumns = p_nColumns > 0 ? p_nColumns : 0;
    const int nCells = m_nRows * m_nColumns;
    // The trailing () sets every cell to null, which the loops and SetCell rely on. An empty grid
    // still gets one slot, so the array pointer is not null after Init.
    m_ppGrid = new CEIHM_Button*[nCells > 0 ? nCells : 1]();
    m_nFocusRow = 0;
    m_nFocusColumn = 0;
}

CEIHM_Button* CEIHM_ButtonMatrix::GetCell(int p_nRow, int p_nColumn) const
{
    if (p_nRow < 0 || p_nRow >= m_nRows || p_nColumn < 0 || p_nColumn >= m_nColumns)
        return nullptr;
    // With 3 columns, row 1 and column 2 give index 1 * 3 + 2 = 5.
    return m_ppGrid[p_nRow * m_nColumns + p_nColumn];
}

// The grid takes ownership of a stored button. Outside the grid nothing happens: the button gets
// no id and stays with the caller. A null button empties the cell.
void CEIHM_ButtonMatrix::SetCell(CEIHM_Button* p_pButton, int p_nId, int p_nRow, int p_nColumn)
{
    if (p_nRow < 0 || p_nRow >= m_nRows || p_nColumn < 0 || p_nColumn >= m_nColumns)
        return;
    CEIHM_Button*& rpCell = m_ppGrid[p_nRow * m_nColumns + p_nColumn];
    // Storing the same button again must not delete it, hence the pointer comparison.
    if (rpCell != nullptr && rpCell != p_pButton)
        delete rpCell;
    rpCell = p_pButton;
    if (p_pButton != nullptr)
    {
        p_pButton->m_nId = p_nId;
        p_pButton->m_pMatrix = this;
    }
}

CEIHM_Button* CEIHM_ButtonMatrix::GetFocusedButton()
{
    return GetCell(m_nFocusRow, m_nFocusColumn);
}

// Moves only the indices, without a range check and without changing any button's state;
// MoveFocusTo does the full change. Outside the grid GetFocusedButton gives null, and a negative
// index also stops ActionStep.
void CEIHM_ButtonMatrix::SetFocus(int p_nRow, int p_nColumn)
{
    m_nFocusRow = p_nRow;
    m_nFocusColumn = p_nColumn;
}

// Matches by id rather than by pointer. The search does not stop at a match, so of several cells
// with the same id the last in row order gets the focus; without a match the focus stays.
void CEIHM_ButtonMatrix::SetFocusTo(const CEIHM_Button* p_pButton)
{
    if (p_pButton == nullptr)
        return;
    for (int r = 0; r < m_nRows; ++r)
    {
        for (int c = 0; c < m_nColumns; ++c)
        {
            const CEIHM_Button* pCell = GetCell(r, c);
            if (pCell != nullptr && pCell->GetId() == p_pButton->GetId())
                SetFocus(r, c);
        }
    }
}

// Reaches only the buttons in the grid now; one stored later keeps its own flag.
void CEIHM_ButtonMatrix::SetPressOnFirstTouch(bool p_bFlag)
{
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        if (m_ppGrid[i] != nullptr)
            m_ppGrid[i]->m_bPressOnFirstTouch = p_bFlag;
    }
}

// Counts by the buttons' own states, not by the focus indices, so the result can differ from 1. A
// pressed button counts as focused, a disabled one does not.
int CEIHM_ButtonMatrix::CountFocusedButtons() const
{
    int nCount = 0;
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        const CEIHM_Button* pButton = m_ppGrid[i];
        if (pButton != nullptr && pButton->IsEnabled() &&
            (pButton->GetState() == CEIHM_Button::e_State_Focused ||
             pButton->GetState() == CEIHM_Button::e_State_Pressed))
            ++nCount;
    }
    return nCount;
}

void CEIHM_ButtonMatrix::SetVisible(bool p_bVisible)
{
    m_bVisible = p_bVisible;
    if (!p_bVisible)
        return;
    if (CEIHM_Button* pButton = GetFocusedButton())
    {
        // Focused at once, without the focus sound.
        if (pButton->m_nState != CEIHM_Button::e_State_Focused)
        {
            pButton->m_nPreviousState = pButton->m_nState;
            pButton->m_nState = CEIHM_Button::e_State_Focused;
            pButton->m_fTimer = 0.0f;
        }
    }
    // Only on showing, and only if the menu asks for it, are earlier pointer movements dropped.
    if (m_pMenu != nullptr && m_pMenu->m_bClearMovesOnShow && g_pInputStatus != nullptr)
        g_pInputStatus->ClearPointerMoved();
}

// The focus returns to the first cell only if the menu asks for it; otherwise the last position
// survives a reopening. Clearing m_bPressing lets Update run ActionStep again.
void CEIHM_ButtonMatrix::Open()
{
    m_bPressing = false;
    if (m_pMenu != nullptr && m_pMenu->m_bResetFocus)
        SetFocus(0, 0);
    ResetButtons();
}

void CEIHM_ButtonMatrix::ResetButtons()
{
    m_bPressing = false;
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        if (m_ppGrid[i] != nullptr)
            m_ppGrid[i]->ResetState();
    }
}

// Every button with the given id keeps its state, but m_bPressing is cleared all the same.
void CEIHM_ButtonMatrix::ResetButtonsExcept(int p_nId)
{
    m_bPressing = false;
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        if (m_ppGrid[i] != nullptr && m_ppGrid[i]->GetId() != p_nId)
            m_ppGrid[i]->ResetState();
    }
}

// Actions and hot keys come before the buttons' own updates, so a button changed by input is
// updated in its new state in the same frame. Hot keys work even while the matrix is inactive or
// pressing; hiding it stops everything.
void CEIHM_ButtonMatrix::Update(float p_fTimeStep)
{
    if (!m_bVisible)
        return;
    if (m_bActive && !m_bPressing)
        ActionStep();
    HotKeyStep();
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        if (m_ppGrid[i] != nullptr)
            m_ppGrid[i]->Update(p_fTimeStep);
    }
}

void CEIHM_ButtonMatrix::ActionStep()
{
    CEIHM_InputStatus* pStatus = g_pInputStatus;
    if (pStatus == nullptr || m_nFocusRow < 0 || m_nFocusColumn < 0)
        return;
    // Each action runs at most once a frame, whoever pressed it. If players 0 and 1 both press
    // down, the focus moves one step and player 1's press is not cleared here.
    bool abDone[CEIHM_InputStatus::e_ActionCount] = {};
    for (int p = 0; p < CEIHM_InputStatus::e_MaxPlayer; ++p)
    {
        if (!AllowsPlayer(p))
            continue;
        for (int a = 0; a < CEIHM_InputStatus::e_ActionCount; ++a)
        {
            if (abDone[a] || !pStatus->IsActionPressed(p, a))
                continue;
            pStatus->ClearAction(p, a);
            // Set before the action runs, so the handler already finds the source: 6 for player 0,
            // 7 for player 1. HotKeyStep uses the same numbering.
            if (m_pMenu != nullptr)
                m_pMenu->m_nInputSource = 6 + p;
            abDone[a] = true;
            switch (a)
            {
            case CEIHM_InputStatus::e_Action_Up: MoveUp(); break;
            case CEIHM_InputStatus::e_Action_Down: MoveDown(); break;
            case CEIHM_InputStatus::e_Action_Left: MoveLeft(); break;
            case CEIHM_InputStatus::e_Action_Right: MoveRight(); break;
            case CEIHM_InputStatus::e_Action_Extra: Extra(); break;
            case CEIHM_InputStatus::e_Action_Back: Back(); break;
            case CEIHM_InputStatus::e_Action_Validate: Validate(); break;
            default: break;
            }
        }
    }
}

// Presses buttons without moving the focus. A negative goal means no hot key. A button with its
// own hot-key player listens to that player alone, even if AllowsPlayer would refuse him; the
// others listen to each allowed player.
void CEIHM_ButtonMatrix::HotKeyStep()
{
    CEIHM_InputStatus* pStatus = g_pInputStatus;
    if (pStatus == nullptr)
        return;
    const IMenuInputSource& rSource = pStatus->GetSource();
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        CEIHM_Button* pButton = m_ppGrid[i];
        if (pButton == nullptr || !pButton->IsEnabled() || pButton->m_nHotKeyGoal < 0)
            continue;
        if (pButton->m_nHotKeyPlayer >= 0)
        {
            if (rSource.IsJustPressed(pButton->m_nHotKeyPlayer, pButton->m_nHotKeyGoal))
            {
                if (m_pMenu != nullptr)
                    m_pMenu->m_nInputSource = 6 + pButton->m_nHotKeyPlayer;
                pButton->ChangeState(CEIHM_Button::e_State_Pressed);
            }
            continue;
        }
        const int nPlayers = rSource.GetPlayerCount();
        for (int p = 0; p < nPlayers; ++p)
        {
            if (AllowsPlayer(p) && rSource.IsJustPressed(p, pButton->m_nHotKeyGoal))
            {
                if (m_pMenu != nullptr)
                    m_pMenu->m_nInputSource = 6 + p;
                pButton->ChangeState(CEIHM_Button::e_State_Pressed);
            }
        }
    }
}

void CEIHM_ButtonMatrix::Render()
{
    if (!m_bVisible)
        return;
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        if (m_ppGrid[i] != nullptr && m_ppGrid[i]->IsEnabled())
            m_ppGrid[i]->Render();
    }
}

// SetFocus can leave the focus on an empty or disabled cell, so both are tested again here.
void CEIHM_ButtonMatrix::Validate()
{
    CEIHM_Button* pButton = GetFocusedButton();
    if (pButton != nullptr && pButton->IsEnabled())
        pButton->ChangeState(CEIHM_Button::e_State_Pressed);
}

// Ignored while the menu is still opening, so a back press cannot close it halfway in.
void CEIHM_ButtonMatrix::Back()
{
    if (m_pMenu == nullptr || m_pMenu->GetState() == CEIHM_Menu::e_State_Opening)
        return;
    m_pMenu->Close(CEIHM_Menu::e_Result_BackKey);
}

bool CEIHM_ButtonMatrix::IsUsable(int p_nRow, int p_nColumn) const
{
    const CEIHM_Button* pButton = GetCell(p_nRow, p_nColumn);
    return pButton != nullptr && pButton->GetId() != -1 && pButton->IsEnabled();
}

void CEIHM_ButtonMatrix::MoveFocusTo(int p_nRow, int p_nColumn)
{
    if (p_nRow == m_nFocusRow && p_nColumn == m_nFocusColumn)
        return;
    // The old button must be fetched before SetFocus, because GetFocusedButton reads the indices
    // that SetFocus overwrites.
    if (CEIHM_Button* pOld = GetFocusedButton())
        pOld->SetState(CEIHM_Button::e_State_Normal);
    SetFocus(p_nRow, p_nColumn);
    if (CEIHM_Button* pNew = GetCell(p_nRow, p_nColumn))
        pNew->ChangeState(CEIHM_Button::e_State_Focused);
}

bool CEIHM_ButtonMatrix::BeginMove()
{
    // A 1 x 1 grid never moves (and leaves the pointers' moved flags alone).
    if (m_nRows <= 0 || m_nColumns <= 0 || m_nRows * m_nColumns <= 1)
        return false;
    // Happens before the search, so the flags are cleared even if no usable cell is found.
    if (g_pInputStatus != nullptr)
        g_pInputStatus->ClearPointerMoved();
    return true;
}

// The moves search the next line in six phases and take the first usable
// cell: the same column (row) of the next line, the rest of that line on
// either side, the focus's own column (row) further on, then every later
// line, then the earlier ones. "Stop at r0" in phase 4 only ever meets the
// focus as the last cell of its range, so skipping it is the same.
void CEIHM_ButtonMatrix::MoveDown()
{
    if (!BeginMove())
        return;
    const int R = m_nRows, C = m_nColumns, r0 = m_nFocusRow, c0 = m_nFocusColumn;
    const int nr = r0 + 1 >= R ? 0 : r0 + 1;
    int fr = -1, fc = -1;
    // The comma expression stores the cell and yields true, so fr and fc change only on success
    // and hold the found cell when the chain of searches stops.
    auto Try = [&](int r, int c) { return IsUsable(r, c) && (fr = r, fc = c, true); };
    // In a 3 x 3 grid with the focus at (0, 1), this tries (1, 1), (1, 2), (1, 0), (2, 1), then
    // rows 1 and 2 from right to left, then row 0. The last phase can meet the focus itself, which
    // MoveFocusTo ignores. In a single row the next row is the same row, so a usable focus stays
    // put.
    if (Try(nr, c0) || Scan(c0, C - 1, [&](int c) { return Try(nr, c); }) ||
        Scan(c0, 0, [&](int c) { return Try(nr, c); }) ||
        Scan(nr, R - 1, [&](int r) { return r != r0 && Try(r, c0); }) ||
        Scan(nr, R - 1, [&](int r) { return Scan(C - 1, 0, [&](int c) { return Try(r, c); }); }) ||
        Scan(0, r0, [&](int r) { return Scan(C - 1, 0, [&](int c) { return Try(r, c); }); }))
        MoveFocusTo(fr, fc);
}

// Mirrors MoveDown, but looks left before right: from (1, 1) with (0, 1) disabled, (0, 0) is tried
// before (0, 2). The top row wraps to the last one.
void CEIHM_ButtonMatrix::MoveUp()
{
    if (!BeginMove())
        return;
    const int R = m_nRows, C = m_nColumns, r0 = m_nFocusRow, c0 = m_nFocusColumn;
    const int nr = r0 - 1 < 0 ? R - 1 : r0 - 1;
    int fr = -1, fc = -1;
    auto Try = [&](int r, int c) { return IsUsable(r, c) && (fr = r, fc = c, true); };
    if (Try(nr, c0) || Scan(c0, 0, [&](int c) { return Try(nr, c); }) ||
        Scan(c0, C - 1, [&](int c) { return Try(nr, c); }) ||
        Scan(nr, 0, [&](int r) { return r != r0 && Try(r, c0); }) ||
        Scan(nr, 0, [&](int r) { return Scan(C - 1, 0, [&](int c) { return Try(r, c); }); }) ||
        Scan(R - 1, r0, [&](int r) { return Scan(0, C - 1, [&](int c) { return Try(r, c); }); }))
        MoveFocusTo(fr, fc);
}

void CEIHM_ButtonMatrix::MoveRight()
{
    if (!BeginMove())
        return;
    const int R = m_nRows, C = m_nColumns, r0 = m_nFocusRow, c0 = m_nFocusColumn;
    const int nc = c0 + 1 >= C ? 0 : c0 + 1;
    int fr = -1, fc = -1;
    auto Try = [&](int r, int c) { return IsUsable(r, c) && (fr = r, fc = c, true); };
    // Rows and columns swap roles here, and cells below come before those above: from (1, 0) in a
    // 3 x 2 grid the order starts (1, 1), (2, 1), (0, 1). If all of column 1 is unusable, the last
    // phase searches column 0 from the top and may move the focus within its own column.
    if (Try(r0, nc) || Scan(r0, R - 1, [&](int r) { return Try(r, nc); }) ||
        Scan(r0, 0, [&](int r) { return Try(r, nc); }) ||
        Scan(nc, C - 1, [&](int c) { return c != c0 && Try(r0, c); }) ||
        Scan(nc, C - 1, [&](int c) { return Scan(0, R - 1, [&](int r) { return Try(r, c); }); }) ||
        Scan(0, c0, [&](int c) { return Scan(0, R - 1, [&](int r) { return Try(r, c); }); }))
        MoveFocusTo(fr, fc);
}

void CEIHM_ButtonMatrix::MoveLeft()
{
    if (!BeginMove())
        return;
    const int R = m_nRows, C = m_nColumns, r0 = m_nFocusRow, c0 = m_nFocusColumn;
    const int nc = c0 - 1 < 0 ? C - 1 : c0 - 1;
    int fr = -1, fc = -1;
    auto Try = [&](int r, int c) { return IsUsable(r, c) && (fr = r, fc = c, true); };
    // The same order as MoveRight towards the left, except that the last phase goes through its
    // columns from the bottom up.
    if (Try(r0, nc) || Scan(r0, R - 1, [&](int r) { return Try(r, nc); }) ||
        Scan(r0, 0, [&](int r) { return Try(r, nc); }) ||
        Scan(nc, 0, [&](int c) { return c != c0 && Try(r0, c); }) ||
        Scan(nc, 0, [&](int c) { return Scan(0, R - 1, [&](int r) { return Try(r, c); }); }) ||
        Scan(C - 1, c0, [&](int c) { return Scan(R - 1, 0, [&](int r) { return Try(r, c); }); }))
        MoveFocusTo(fr, fc);
}
