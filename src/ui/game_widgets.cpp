/*
 * Provides buttons with preset looks and matrices that turn directions and actions into a button
 * press or the closing of a menu. The buttons fill their sprite and text layers in the
 * constructor, and the list entry recolours them on each Render from its lock flag. The selector
 * and dialog matrices act on the menu in m_pMenu and do nothing while it is null. A press is a
 * ChangeState on a cell; a dialog ends through Close with a result code.
 */
#include "ui/game_widgets.h"

#include "ui/game_menu_services.h"
#include "ui/input_status.h"
#include "ui/menu.h"
#include "ui/menu_draw.h"

namespace
{
void SetFirstLayerColour(CEIHM_Button& p_rButton, int p_nState, uint32_t p_nColor)
{
    // A state without sprites has no layer 0 to recolour and is left alone.
    if (!p_rButton.m_aaSprites[p_nState].empty())
        p_rButton.m_aaSprites[p_nState][0].m_nColor = p_nColor;
}
} // namespace

CButtonSpecial::CButtonSpecial(int p_nGoal, int p_nPlayer)
{
    SetHotKey(p_nGoal, p_nPlayer);
    m_fPressTime = 0.05f;
}

// With a label, the glyph and the text move apart around p_fX: for 640 the glyph stands at 590 and
// the text at 690. With text id -1 the glyph stays at 640.
CButtonSpecial::CButtonSpecial(int p_nGoal, int p_nTextId, int p_nSprite, float p_fX, float p_fY)
    : CButtonSpecial(p_nGoal, -1)
{
    float fGlyphX = p_fX;
    if (p_nTextId != -1)
    {
        SButtonText sText;
        sText.m_nTextId = p_nTextId;
        sText.m_nColor = 0xFF000000u;
        sText.m_fX = p_fX + 50.0f;
        sText.m_fY = p_fY;
        sText.m_nFont = k_nDefaultFont;
        sText.m_fSize = 24.0f;
        sText.m_fMaxWidth = 150.0f;
        sText.m_nAlignment = 1;
        SetText(0, sText);
        fGlyphX = p_fX - 50.0f;
    }
    SButtonSprite sSprite;
    sSprite.m_nSprite = p_nSprite;
    sSprite.m_nColor = 0xFF808080u;
    sSprite.m_fX = fGlyphX;
    sSprite.m_fY = p_fY;
    sSprite.m_fScaleX = sSprite.m_fScaleY = 0.3f;
    sSprite.m_nCentred = 1;
    AddSprite(0, sSprite);
    SetRect({p_fX - 75.0f, p_fY, 200.0f, 40.0f}, e_Anchor_Centre);
}

CButtonGameList::CButtonGameList(int p_nTextId, float p_fX, float p_fY, bool p_bShadow)
{
    // The three states share one layout; states 2 and 3 swap the backing and label colours of
    // state 0.
    for (int nState : {0, 2, 3})
    {
        SButtonSprite sSprite;
        sSprite.m_nSprite = 0;
        sSprite.m_nColor = nState == 0 ? 0xFF541810u : 0xFF000000u;
        sSprite.m_fX = p_fX;
        sSprite.m_fY = p_fY;
        sSprite.m_fScaleX = 366.0f;
        sSprite.m_fScaleY = 57.0f;
        sSprite.m_nCentred = 1;
        AddSprite(nState, sSprite);
        SButtonText sText;
        sText.m_nTextId = p_nTextId;
        sText.m_nColor = nState == 0 ? 0xFF000000u : 0xFF541810u;
        sText.m_fX = p_fX - 158.0f;
        sText.m_fY = p_fY;
        sText.m_nFont = k_nDefaultFont;
        sText.m_fSize = 24.0f;
        sText.m_fMaxWidth = 310.0f;
        sText.m_nFlags = 1;
        SetText(nState, sText);
    }
    m_bShadow = p_bShadow;
    SetSounds(138, 136);
    SetRect({p_fX, p_fY, 366.0f, 57.0f}, e_Anchor_Centre);
    m_fPressTime = 0.05f;
}

void CButtonGameList::Render()
{
    // Draws with the colours left by the previous call and recolours afterwards, so a change of
    // m_bLocked reaches the label one frame later, while the lock sprite follows at once.
    CBaseButtonGame::Render();
    // The colour set for the next frames.
    const float fX = m_aaSprites[0].empty() ? 0.0f : m_aaSprites[0][0].m_fX;
    const float fY = m_aaSprites[0].empty() ? 0.0f : m_aaSprites[0][0].m_fY;
    if (m_bLocked)
    {
        for (int nState : {0, 2, 3})
        {
            SetFirstLayerColour(*this, nState, 0xFF3C3C32u);
            m_asText[nState].m_nColor = nState == 0 ? 0xFF191919u : 0xFF505046u;
        }
        const bool bLit = m_nState == e_State_Focused || m_nState == e_State_Pressed;
        GetMenuDraw()->DrawSpriteCentred(fX + 150.0f, fY, k_nLockSprite, 0.5f, 0.5f, bLit ? 0xFF505046u : 0xFF191919u,
                                         true, m_nAlignMode, 8, false);
    }
    else
    {
        for (int nState : {0, 2, 3})
        {
            SetFirstLayerColour(*this, nState, nState == 0 ? 0xFF541810u : 0xFF000000u);
            m_asText[nState].m_nColor = nState == 0 ? 0xFF000000u : 0xFF7F7F7Fu;
        }
    }
}

bool CMatrixSelector::AcceptsSource(int p_nSource) const
{
    // Source -1 uses bit 0 and source 30 uses bit 31. The range test keeps the shift within the
    // 32-bit mask, and a source outside it is refused.
    const int nBit = p_nSource + 1;
    return nBit >= 0 && nBit < 32 && (m_nAcceptedSources & (1u << nBit)) != 0;
}

void CMatrixSelector::SetSourceAccepted(int p_nSource, bool p_bAccepted)
{
    const int nBit = p_nSource + 1;
    if (nBit < 0 || nBit >= 32)
        return;
    if (p_bAccepted)
        m_nAcceptedSources |= 1u << nBit;
    else
        m_nAcceptedSources &= ~(1u << nBit);
}

// Sets the focus and presses a cell in one step. The two positions are passed separately because
// they can differ; the focus moves even when GetCell finds no button.
void CMatrixSelector::PressCell(int p_nFocusRow, int p_nFocusColumn, int p_nRow, int p_nColumn)
{
    if (m_pMenu == nullptr || !AcceptsSource(m_pMenu->m_nInputSource))
        return;
    if (g_pInputStatus != nullptr)
        g_pInputStatus->ClearPointerMoved();
    m_nFocusRow = p_nFocusRow;
    m_nFocusColumn = p_nFocusColumn;
    if (CEIHM_Button* pButton = GetCell(p_nRow, p_nColumn))
        pButton->ChangeState(CEIHM_Button::e_State_Pressed);
}

void CMatrixSelector::MoveUp()
{
    // The focus keeps its column, but the pressed cell is the first of row 0. With a single row
    // the move is ignored.
    if (m_nRows > 1)
        PressCell(0, m_nFocusColumn, 0, 0);
}

void CMatrixSelector::MoveDown()
{
    if (m_nRows > 1)
        PressCell(1, m_nFocusColumn, 1, 0);
}

void CMatrixSelector::MoveLeft()
{
    if (m_nColumns > 1)
        PressCell(m_nFocusRow, 0, 0, 0);
}

void CMatrixSelector::MoveRight()
{
    // From focus row 1 the focus goes to (1, 1), while the cell pressed is (0, 1).
    if (m_nColumns > 1)
        PressCell(m_nFocusRow, 1, 0, 1);
}

void CMatrixSelector::Validate()
{
    if (m_pMenu != nullptr)
        m_pMenu->Close(CEIHM_Menu::e_Result_Validate);
}

void CMatrixValidation::Back()
{
    // Only Back waits for the opening to end; Validate below asks for the close in any state.
    if (m_pMenu == nullptr || m_pMenu->GetState() == CEIHM_Menu::e_State_Opening)
        return;
    m_pMenu->Close(CEIHM_Menu::e_Result_Back);
}

void CMatrixValidation::Validate()
{
    if (m_pMenu != nullptr)
        m_pMenu->Close(CEIHM_Menu::e_Result_Validate);
}

namespace
{
bool SwapsValidateAndExtra()
{
    const int nVariant = GetGameMenuServices().GetPlatformVariant();
    return nVariant == 5 || nVariant == 6;
}
} // namespace

void CMatrixStart::Validate()
{
    // Validate and Extra use the same test with opposite outcomes, so for a given variant just one
    // of them acts. Changing the test in one place only would make both act or neither.
    if (SwapsValidateAndExtra())
        CEIHM_ButtonMatrix::Validate();
}

void CMatrixStart::Extra()
{
    if (SwapsValidateAndExtra())
        return;
    if (CEIHM_Button* pButton = GetFocusedButton())
        pButton->ChangeState(CEIHM_Button::e_State_Pressed);
}
