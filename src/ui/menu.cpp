/*
 * Takes a menu screen through its four states: Open starts the fade-in, Update moves it on and
 * feeds the matrices, Close starts the fade-out, and OnClosed takes the menu off its owner's list.
 * The menu owns the matrices in its slots and frees them on Init, on replacement and on
 * destruction. Init has to come before AddMatrix, and AddMatrix before AddButton, because each
 * step checks its indices against what the one before set up. One timer serves both fades and
 * restarts at each change of state.
 */
#include "ui/menu.h"

#include <algorithm>

#include "ui/button.h"
#include "ui/button_matrix.h"
#include "ui/input_status.h"
#include "ui/menu_list.h"

// Starts true so that the first menu to open plays its sound. Only an Update in the Open state
// sets it again, so a menu that opens straight after another has closed stays silent.
bool CEIHM_Menu::ms_bSoundLatch = true;

namespace
{
// Whether a fade of this length has run its course (a zero or negative
// length is over at once instead of dividing by zero).
bool IsFadeDone(float p_fTimer, float p_fLength)
{
    return p_fLength <= 0.0f || p_fTimer / p_fLength >= 1.0f;
}
} // namespace

CEIHM_Menu::CEIHM_Menu() = default;

CEIHM_Menu::~CEIHM_Menu()
{
    FreeMatrices();
}

void CEIHM_Menu::FreeMatrices()
{
    for (int i = 0; i < m_nMatrixCount; ++i)
        delete m_ppMatrices[i];
    delete[] m_ppMatrices;
    m_ppMatrices = nullptr;
    m_nMatrixCount = 0;
}

void CEIHM_Menu::Init(int p_nMatrixCount)
{
    // A second Init deletes the old matrices, so a pointer taken from GetMatrix earlier must not
    // be used after it.
    FreeMatrices();
    m_nMatrixCount = p_nMatrixCount > 0 ? p_nMatrixCount : 0;
    // The trailing parentheses null the slots, which is how the other methods tell an empty one. A
    // count of 0 still allocates one pointer.
    m_ppMatrices = new CEIHM_ButtonMatrix*[m_nMatrixCount > 0 ? m_nMatrixCount : 1]();
    m_nState = e_State_Closed;
    m_fTimer = 0.0f;
}

CEIHM_ButtonMatrix* CEIHM_Menu::GetMatrix(int p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < m_nMatrixCount ? m_ppMatrices[p_nIndex] : nullptr;
}

int CEIHM_Menu::AddMatrix(CEIHM_ButtonMatrix* p_pMatrix, int p_nIndex, bool p_bActive)
{
    if (p_nIndex < 0 || p_nIndex >= m_nMatrixCount || p_pMatrix == nullptr)
        return 1;
    // Putting a matrix into its own slot again must not delete it. When 1 is returned above, the
    // menu has not taken the matrix over.
    if (m_ppMatrices[p_nIndex] != nullptr && m_ppMatrices[p_nIndex] != p_pMatrix)
        delete m_ppMatrices[p_nIndex];
    p_pMatrix->SetActive(p_bActive);
    p_pMatrix->SetSelected(p_bActive);
    p_pMatrix->m_nIndex = p_nIndex;
    p_pMatrix->SetMenu(this);
    m_ppMatrices[p_nIndex] = p_pMatrix;
    return 0;
}

int CEIHM_Menu::AddButton(CEIHM_Button* p_pButton, int p_nMatrix, int p_nId, int p_nRow, int p_nColumn)
{
    CEIHM_ButtonMatrix* pMatrix = GetMatrix(p_nMatrix);
    if (pMatrix == nullptr || p_pButton == nullptr)
        return 1;
    if (p_nRow < 0 || p_nRow >= pMatrix->GetRows() || p_nColumn < 0 || p_nColumn >= pMatrix->GetColumns())
        return 1;
    p_pButton->m_pMatrix = pMatrix;
    pMatrix->SetCell(p_pButton, p_nId, p_nRow, p_nColumn);
    return 0;
}

int CEIHM_Menu::SelectMatrix(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= m_nMatrixCount)
        return 1;
    CEIHM_ButtonMatrix* pMatrix = m_ppMatrices[p_nIndex];
    // An empty or inactive slot leaves the selection as it was and still returns 0; only an index
    // out of range returns 1.
    if (pMatrix == nullptr || !pMatrix->IsActive())
        return 0;
    for (int i = 0; i < m_nMatrixCount; ++i)
    {
        if (m_ppMatrices[i] != nullptr)
            m_ppMatrices[i]->SetSelected(i == p_nIndex);
    }
    return 0;
}

void CEIHM_Menu::SetMatrixPlayer(int p_nPlayer, int p_nMatrix)
{
    for (int i = 0; i < m_nMatrixCount; ++i)
    {
        // A p_nMatrix of -1 reaches every matrix.
        if (m_ppMatrices[i] != nullptr && (p_nMatrix == -1 || p_nMatrix == i))
            m_ppMatrices[i]->SetPlayer(p_nPlayer);
    }
}

void CEIHM_Menu::SetMatrixPressOnFirstTouch(bool p_bFlag, int p_nMatrix)
{
    if (CEIHM_ButtonMatrix* pMatrix = GetMatrix(p_nMatrix))
        pMatrix->SetPressOnFirstTouch(p_bFlag);
}

bool CEIHM_Menu::IsButtonFocused(int p_nMatrix, int p_nRow, int p_nColumn) const
{
    const CEIHM_ButtonMatrix* pMatrix = GetMatrix(p_nMatrix);
    const CEIHM_Button* pButton = pMatrix != nullptr ? pMatrix->GetCell(p_nRow, p_nColumn) : nullptr;
    return pButton != nullptr && pButton->GetState() == CEIHM_Button::e_State_Focused;
}

bool CEIHM_Menu::IsOnTop() const
{
    return m_pOwner != nullptr && m_pOwner->IsTopMenu(m_nMenuId);
}

float CEIHM_Menu::GetFadeFactor() const
{
    // With fade times of 0.2 and a timer of 0.05, an opening menu gives 0.25 and a closing one
    // 0.75. The other states keep 1.
    float fFactor = 1.0f;
    if (m_nState == e_State_Opening)
        fFactor = m_fFadeInTime > 0.0f ? m_fTimer / m_fFadeInTime : 1.0f;
    else if (m_nState == e_State_Closing)
        fFactor = m_fFadeOutTime > 0.0f ? 1.0f - m_fTimer / m_fFadeOutTime : 0.0f;
    return std::clamp(fFactor, 0.0f, 1.0f);
}

void CEIHM_Menu::Update(float p_fTimeStep)
{
    m_fTimer += p_fTimeStep;
    switch (m_nState)
    {
    case e_State_Opening:
        if (ms_bSoundLatch)
        {
            PlayOpenSound(1.0f);
            ms_bSoundLatch = false;
        }
        if (IsFadeDone(m_fTimer, m_fFadeInTime))
        {
            // The matrices get their first Update on the next call, not in the step that ends the
            // fade.
            m_nState = e_State_Open;
            m_fTimer = 0.0f;
        }
        break;
    case e_State_Open:
        ms_bSoundLatch = true;
        // A matrix that closes the menu stops the loop.
        for (int i = 0; i < m_nMatrixCount && m_nState == e_State_Open; ++i)
        {
            if (m_ppMatrices[i] != nullptr)
                m_ppMatrices[i]->Update(p_fTimeStep);
        }
        break;
    case e_State_Closing:
        if (ms_bSoundLatch)
        {
            PlayCloseSound(1.0f);
            ms_bSoundLatch = false;
        }
        // OnClosed runs again on each step while the state stays Closing, so an override can put
        // off the end by returning early.
        if (IsFadeDone(m_fTimer, m_fFadeOutTime))
            OnClosed();
        break;
    default: break;
    }
}

void CEIHM_Menu::Render()
{
    for (int i = 0; i < m_nMatrixCount; ++i)
    {
        if (m_ppMatrices[i] != nullptr)
            m_ppMatrices[i]->Render();
    }
}

void CEIHM_Menu::ResetMatrices()
{
    for (int i = 0; i < m_nMatrixCount; ++i)
    {
        if (m_ppMatrices[i] != nullptr)
            m_ppMatrices[i]->Open();
    }
}

void CEIHM_Menu::Open()
{
    m_fTimer = 0.0f;
    m_nState = e_State_Opening;
    m_nResult = -1;
    ResetMatrices();
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode)
        return;
    CEIHM_ButtonMatrix* pFirst = GetMatrix(0);
    if (pFirst == nullptr)
        return;
    SelectMatrix(0);
    if (m_bResetFocus)
        pFirst->SetFocus(0, 0);
    // Read back from the matrix because, without m_bResetFocus, it still holds the position of the
    // last visit.
    const int nRow = pFirst->GetFocusRow();
    const int nColumn = pFirst->GetFocusColumn();
    CEIHM_Button* pButton = pFirst->GetCell(nRow, nColumn);
    if (pButton != nullptr && pButton->IsEnabled())
    {
        pButton->SetState(CEIHM_Button::e_State_Focused);
        pFirst->SetFocus(nRow, nColumn);
    }
}

void CEIHM_Menu::Close(int p_nResult)
{
    m_nResult = p_nResult;
    // A second Close replaces the result but does not restart the fade.
    if (m_nState != e_State_Closing)
    {
        m_nState = e_State_Closing;
        m_fTimer = 0.0f;
    }
}

void CEIHM_Menu::OnClosed()
{
    // Members are written after the removal, so RemoveMenu must leave this object alive.
    if (m_pOwner != nullptr)
        m_pOwner->RemoveMenu(m_nMenuId);
    m_fTimer = 0.0f;
    m_nState = e_State_Closed;
}
