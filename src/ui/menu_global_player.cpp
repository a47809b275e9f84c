/*
 * Builds the main menu from a table of entries and turns the player's choice into the next menu to
 * open. The constructor fills the button matrices, and Open resets what may have changed since the
 * last showing. Close deals on the spot with the choices that leave this menu up and passes the
 * rest to the base class; OnClosed then reads the stored result and the focus to pick the next
 * menu. Render finds the active entry in the same table to show its description.
 */
#include "ui/menu_global_player.h"

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/input_status.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"

namespace
{
struct SEntry
{
    // Names the entry everywhere: its matrix row, the result compared in Close and OnClosed, and
    // the argument of GetEntry.
    int m_nRow;
    int m_nText;
    float m_fY;
    bool m_bEnabled;
    int m_anDescription[2]; // 0: none
};
// Rows 0 and 1 share y 163 and rows 7 and 9 share y 448; in each pair one entry starts disabled.
// Rows 6, 8 and 10 have no entry, so row numbers are not table indexes.
constexpr SEntry k_asEntries[] = {
    {0, 142915, 163.0f, true, {142916, 0}},      {1, 133233, 163.0f, false, {133234, 133235}},
    {2, 133237, 220.0f, true, {133238, 133239}}, {3, 133241, 277.0f, true, {133242, 133243}},
    {4, 133245, 334.0f, true, {133246, 133247}}, {5, 133249, 391.0f, true, {133250, 133251}},
    {7, 133257, 448.0f, false, {133258, 133259}}, {9, 133265, 448.0f, true, {133265, 0}},
};

void DrawRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}
} // namespace

CMenuGlobalPlayer::CMenuGlobalPlayer()
{
    m_pDecor = new CDecorMenuPattern02();
    Init(3);
    auto* pList = new CEIHM_ButtonMatrix();
    pList->Init(k_nRows, 1);
    AddMatrix(pList, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    auto* pEmpty = new CEIHM_ButtonMatrix();
    pEmpty->Init(1, 1);
    AddMatrix(pEmpty, 2, false);
    for (const SEntry& rEntry : k_asEntries)
    {
        auto* pButton = new CButtonGameList(rEntry.m_nText, 244.0f, rEntry.m_fY, false);
        pButton->SetEnabled(rEntry.m_bEnabled);
        // A nonzero return means the button was not taken, so it is still ours to free.
        if (AddButton(pButton, 0, rEntry.m_nRow, rEntry.m_nRow, 0) != 0)
            delete pButton;
    }
    AddStockButtons(2, 1, -1);
}

CButtonGameList* CMenuGlobalPlayer::GetEntry(int p_nRow) const
{
    return GetListEntry(p_nRow);
}

void CMenuGlobalPlayer::Open()
{
    CBaseMenuGame::Open();
    // Unlocks these rows on each opening, so a lock from an earlier showing does not carry over.
    for (int nRow : {1, 2, 3, 4})
    {
        if (CButtonGameList* pEntry = GetEntry(nRow))
        {
            pEntry->m_bLocked = false;
            pEntry->SetSounds(138, 136);
        }
    }
    // Puts the label back in text slots 0, 2 and 3; slot 1 is left as it is.
    if (CButtonGameList* pEntry = GetEntry(0))
        pEntry->m_asText[0].m_nTextId = pEntry->m_asText[2].m_nTextId = pEntry->m_asText[3].m_nTextId = 142915;
    if (CButtonGameList* pEntry = GetEntry(7))
        pEntry->m_asText[0].m_nTextId = pEntry->m_asText[2].m_nTextId = pEntry->m_asText[3].m_nTextId = 133257;
}

bool CMenuGlobalPlayer::Chose(int p_nRow) const
{
    // Either match is enough, so the order of the tests in OnClosed matters.
    return m_nResult == p_nRow || IsButtonFocused(0, p_nRow, 0);
}

// For choices that leave the menu open: clears the list's buttons, then gives the focus back to
// the chosen row.
void CMenuGlobalPlayer::Refocus(int p_nRow)
{
    if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
        pList->ResetButtons();
    if (CButtonGameList* pEntry = GetEntry(p_nRow))
        pEntry->SetState(CEIHM_Button::e_State_Focused);
}

void CMenuGlobalPlayer::Close(int p_nResult)
{
    // Back must be tested first: the tests below also accept a focused row, so backing out with
    // row 4 or 9 focused would otherwise count as choosing it.
    if (p_nResult == e_Result_Back || p_nResult == e_Result_BackKey)
    {
        CBaseMenuGame::Close(p_nResult);
        return;
    }
    if (p_nResult == 4 || IsButtonFocused(0, 4, 0))
    {
        Refocus(4);
        GetGameMenuServices().ShowAchievementsOverlay();
        return;
    }
    if (p_nResult == 9 || IsButtonFocused(0, 9, 0))
    {
        Refocus(9);
        // Menu 0 is requested without going through the base Close, so this choice does not start
        // closing the menu here.
        if (m_pOwner != nullptr)
            m_pOwner->OpenMenu(0, true, false);
        return;
    }
    CBaseMenuGame::Close(p_nResult);
}

void CMenuGlobalPlayer::OnClosed()
{
    CBaseMenuGame::OnClosed();
    if (m_pOwner == nullptr)
        return;
    // Back again comes before the rows, because Chose would accept whichever row still has the
    // focus.
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
        m_pOwner->OpenMenu(22, true, false);
    else if (Chose(0))
        m_pOwner->OpenMenu(27, true, false);
    else if (Chose(1))
        m_pOwner->OpenMenu(40, true, false);
    else if (Chose(2))
        m_pOwner->OpenMenu(42, true, false);
    else if (Chose(3))
        m_pOwner->OpenMenu(26, true, false);
    else if (Chose(4))
        m_pOwner->OpenMenu(k_nMenuId, true, false);
    else if (Chose(5))
        m_pOwner->OpenMenu(52, true, false);
    else if (Chose(7))
    {
        // Row 7 opens this same menu again, so its buttons are cleared first.
        if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
            pList->ResetButtons();
        m_pOwner->OpenMenu(k_nMenuId, true, false);
    }
}

void CMenuGlobalPlayer::Render()
{
    CEIHM_ButtonMatrix* pStock = GetMatrix(1);
    // In pointer mode the Validate button is switched off; otherwise UpdateValidateButton decides
    // its state.
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode)
    {
        if (CEIHM_Button* pValidate = pStock != nullptr ? pStock->GetCell(0, 1) : nullptr)
            pValidate->SetEnabled(false);
    }
    else
        UpdateValidateButton(1);

    // The first focused or pressed entry.
    const SEntry* pFocused = nullptr;
    for (const SEntry& rEntry : k_asEntries)
    {
        const CButtonGameList* pEntry = GetEntry(rEntry.m_nRow);
        if (pEntry != nullptr && (pEntry->GetState() == CEIHM_Button::e_State_Focused ||
                                  pEntry->GetState() == CEIHM_Button::e_State_Pressed))
        {
            pFocused = &rEntry;
            break;
        }
    }
    // GetEntry cannot be null here, since pFocused is set only after that check.
    const bool bLocked = pFocused != nullptr && GetEntry(pFocused->m_nRow)->m_bLocked;

    DrawRect(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    // The x values are written as a layout position less 159: 220 - 159 puts this panel at 61.
    DrawRect(220.0f - 159.0f, 45.0f, 509.0f, 91.0f, 0xFF541810u, 0);
    DrawRect(1040.0f - 159.0f, 0.0f, 242.0f, 269.0f, 0xFF541810u, 0);
    DrawRect(585.0f - 159.0f, 268.0f, 489.0f, 324.0f, 0xFF541810u, 0);
    DrawRect(220.0f - 159.0f, 300.0f, 366.0f, 292.0f, 0xFF420D06u, 0);
    DrawRect(585.0f - 159.0f, 136.0f, 455.0f, 133.0f, bLocked ? 0xFF3C3C32u : 0xFF420D06u, 0);

    DrawDecorUnderButtons(false);
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, true);
    DrawTitle(133224, 0xFF000000u);

    if (pFocused != nullptr)
    {
        IGameMenuServices& rServices = GetGameMenuServices();
        int anLines[2] = {};
        int nLines = 0;
        // Absent and empty texts are skipped, so anLines stays packed and nLines picks the layout.
        for (int nText : pFocused->m_anDescription)
            if (nText != 0 && !rServices.GetText(nText).empty())
                anLines[nLines++] = nText;
        // Turns the fade into the top byte: 0.5 gives 127, so 0x7F000000.
        const uint32_t nAlpha = uint32_t(GetFadeFactor() * 255.0f) << 24;
        const uint32_t nColor = nAlpha | (bLocked ? 0x191919u : 0x7F7F7Fu);
        for (int i = 0; i < nLines; ++i)
        {
            // One line sits at 183, midway between the 168 and 198 used for two.
            const float fY = nLines == 1 ? 183.0f : (i == 0 ? 168.0f : 198.0f);
            DrawTextIdFitted(anLines[i], 455.0f, fY, 24.0f, k_nDefaultFont, 410.0f, nColor, 1);
        }
    }
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}
