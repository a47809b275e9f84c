/*
 * Offers three input screens and opens the one the player picks. Open fills the shared key
 * remapping request from the bindings record, then sets the first focus and the lock of row 0.
 * Close refuses a locked row, and otherwise turns a validation into a row number where it can.
 * OnClosed then opens the screen of that row, or the hub menu after a back result. The request has
 * to be complete before the remapping opens, because CMenuConfig::Open copies it.
 */
#include "ui/menu_choose_input.h"

#include "network/saves/control_bindings.h"
#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/input_status.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"

namespace
{
constexpr int k_anTexts[CMenuChooseInput::k_nRows] = {138633, 138742, 138635};
// Indexed by row, in step with k_anTexts: row 2 opens menu 83.
constexpr int k_anOpens[CMenuChooseInput::k_nRows] = {15, 55, 83};
constexpr int k_nHubMenu = 52;

// 0 keyboard and mouse, 1 a pad.
int InputConfiguration(int p_nPlayer)
{
    return Saves::GetControlBindings().m_anUsePad[p_nPlayer] != 0 ? 1 : 0;
}

void DrawPanel(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}
} // namespace

// The request is one static object, built on the first call, so what this menu writes is what
// CMenuConfig::Open later reads.
SKeyRemapRequest& GetKeyRemapRequest()
{
    static SKeyRemapRequest s_Request;
    return s_Request;
}

CMenuChooseInput::CMenuChooseInput()
{
    auto* pDecor = new CDecorMenuPattern00();
    pDecor->SetRowCount(3);
    m_pDecor = pDecor;
    Init(2);
    auto* pList = new CEIHM_ButtonMatrix();
    pList->Init(k_nRows, 1);
    AddMatrix(pList, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    for (int r = 0; r < k_nRows; ++r)
    {
        // The rows lie 57 apart, at 275, 332 and 389. Each takes its row number as ID, which
        // OnClosed compares with the result.
        auto* pButton = new CButtonGameList(k_anTexts[r], 244.0f, 275.0f + 57.0f * float(r), false);
        // A nonzero return means the menu did not take the button, so it is deleted here.
        if (AddButton(pButton, 0, r, r, 0) != 0)
            delete pButton;
    }
    AddStockButtons(2, 1, -1);
}

CButtonGameList* CMenuChooseInput::GetEntry(int p_nRow) const
{
    return p_nRow < k_nRows ? GetListEntry(p_nRow) : nullptr;
}

int CMenuChooseInput::FocusedRow() const
{
    return FocusedListRow(k_nRows);
}

void CMenuChooseInput::Open()
{
    CBaseMenuGame::Open();
    if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
        pList->Open();
    // The bindings record in memory is the one in use (the device switch may
    // have changed it since the file was read): it is not read again here.
    const int nConfiguration = InputConfiguration(0);
    SKeyRemapRequest& rRequest = GetKeyRemapRequest();
    rRequest.m_nPlayer = 0;
    rRequest.m_nConfiguration = nConfiguration;
    // The configuration serves as the row number: 0 focuses the key remapping, 1 the controls
    // picture.
    if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
        pList->SetFocus(nConfiguration, 0);
    if (CButtonGameList* pEntry = GetEntry(nConfiguration))
        pEntry->SetState(CEIHM_Button::e_State_Focused);
    if (CButtonGameList* pEntry = GetEntry(0))
        pEntry->m_bLocked = InputConfiguration(1) == 0;
}

void CMenuChooseInput::Close(int p_nResult)
{
    if (p_nResult == e_Result_Back || p_nResult == e_Result_BackKey)
    {
        CBaseMenuGame::Close(p_nResult);
        return;
    }
    const int nFocused = FocusedRow();
    // A locked row keeps the menu open: the list is opened again, the row gets its focus back and
    // the base Close is not called.
    if (nFocused >= 0 && GetEntry(nFocused)->m_bLocked)
    {
        if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
            pList->Open();
        GetEntry(nFocused)->SetState(CEIHM_Button::e_State_Focused);
        return;
    }
    int nResult = p_nResult;
    // A result that names no row takes the number of the focused row 1 or 2. Row 0 has no case
    // here, since OnClosed also finds it by its focus.
    if (nResult != 1)
    {
        if (IsButtonFocused(0, 1, 0))
            nResult = 1;
        else if (nResult == 2 || IsButtonFocused(0, 2, 0))
            nResult = 2;
    }
    CBaseMenuGame::Close(nResult);
}

void CMenuChooseInput::OnClosed()
{
    CBaseMenuGame::OnClosed();
    if (m_pOwner == nullptr)
        return;
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        m_pOwner->OpenMenu(k_nHubMenu, true, false);
        return;
    }
    for (int r = 0; r < k_nRows; ++r)
    {
        if (m_nResult != r && !IsButtonFocused(0, r, 0))
            continue;
        // The remapping stores this value when it closes, so choosing it moves a player who was on
        // a pad to the keyboard.
        if (r == 0)
            GetKeyRemapRequest().m_nConfiguration = 0;
        m_pOwner->OpenMenu(k_anOpens[r], true, false);
        return;
    }
}

void CMenuChooseInput::Render()
{
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode)
    {
        const CEIHM_ButtonMatrix* pStock = GetMatrix(1);
        if (CEIHM_Button* pValidate = pStock != nullptr ? pStock->GetCell(0, 1) : nullptr)
            pValidate->SetEnabled(false);
    }
    else
        UpdateValidateButton(1);
    const int nFocused = FocusedRow();
    const bool bLocked = nFocused >= 0 && GetEntry(nFocused)->m_bLocked;
    DrawPanel(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    DrawPanel(220.0f - 159.0f, 45.0f, 509.0f, 91.0f, 0xFF541810u, 0);
    DrawPanel(1040.0f - 159.0f, 0.0f, 242.0f, 269.0f, 0xFF541810u, 0);
    DrawPanel(585.0f - 159.0f, 268.0f, 489.0f, 324.0f, 0xFF541810u, 0);
    DrawPanel(220.0f - 159.0f, 360.0f, 366.0f, 232.0f, 0xFF420D06u, 0);
    DrawPanel(585.0f - 159.0f, 136.0f, 455.0f, 133.0f, bLocked ? 0xFF3C3C32u : 0xFF420D06u, 0);
    DrawDecorUnderButtons(false);
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, true);
    DrawTitle(134026, 0xFF000000u);
    // The fade becomes the top byte: a factor of 0.5 gives 127, or 0x7F, above the grey.
    const uint32_t nColor = (uint32_t(GetFadeFactor() * 255.0f) << 24) | (bLocked ? 0x191919u : 0x7F7F7Fu);
    if (nFocused >= 0)
        DrawTextIdFitted(nFocused == 0 ? 138634 : 138636, 465.0f, 183.0f, 24.0f, k_nDefaultFont, 360.0f, nColor, 1);
    const bool bMenuLevel = GetGameMenuServices().IsMenuLevel();
    DrawTextIdFitted(bMenuLevel ? 133191 : 133222, 83.0f, 14.0f, 16.0f, k_nDefaultFont, 480.0f, nColor, 1);
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}
