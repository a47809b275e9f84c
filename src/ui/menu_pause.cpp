/*
 * Builds the pause list, draws it and routes the chosen row. Open sets the locks from the online
 * flag. Close decides first: some choices are refused or open another menu on top while this one
 * stays open, and the rest go to the base Close. OnClosed then either resumes the game or opens
 * the menu that belongs to the row. The entry table ties these steps together, because its row
 * number is at once the cell, the button id and the result.
 */
#include "ui/menu_pause.h"

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/input_status.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"

namespace
{
// One list entry. The row numbers have gaps, so code that walks the entries goes through the table
// and does not count rows.
struct SEntry
{
    int m_nRow;
    int m_nText;
    float m_fY;
    int m_nDescription; // the first of four lines
};
constexpr SEntry k_asEntries[] = {
    {0, 133791, 163.0f, 133792}, {2, 133261, 220.0f, 138014}, {3, 133801, 277.0f, 133802},
    {4, 133806, 334.0f, 133807}, {5, 133811, 391.0f, 133812}, {10, 133821, 448.0f, 133822},
};
constexpr int k_nTitle = 133790;
constexpr int k_nNoticeMenu = 53;
constexpr int k_nAbandonDialog = 21;
constexpr int k_nAbandonDuringTransferDialog = 67;
constexpr int k_nResumeFrameMode = 1;

void DrawRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}

// Null for a row without an entry, such as 1 or -1; DrawDescription then draws nothing.
const SEntry* FindEntry(int p_nRow)
{
    for (const SEntry& rEntry : k_asEntries)
        if (rEntry.m_nRow == p_nRow)
            return &rEntry;
    return nullptr;
}
} // namespace

CMenuPause::CMenuPause()
{
    m_pDecor = new CDecorMenuPattern09();
    Init(2);
    auto* pList = new CEIHM_ButtonMatrix();
    pList->Init(k_nRows, 1);
    AddMatrix(pList, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    for (const SEntry& rEntry : k_asEntries)
    {
        auto* pButton = new CButtonGameList(rEntry.m_nText, 244.0f, rEntry.m_fY, false);
        // The row is passed both as id and as cell, which lets Chose compare a result with a row
        // directly.
        if (AddButton(pButton, 0, rEntry.m_nRow, rEntry.m_nRow, 0) != 0)
            delete pButton;
    }
    AddStockButtons(2, 1, 138);
}

CButtonGameList* CMenuPause::GetEntry(int p_nRow) const
{
    return p_nRow < k_nRows ? GetListEntry(p_nRow) : nullptr;
}

int CMenuPause::FocusedRow() const
{
    for (const SEntry& rEntry : k_asEntries)
    {
        const CButtonGameList* pEntry = GetEntry(rEntry.m_nRow);
        if (pEntry != nullptr && (pEntry->GetState() == CEIHM_Button::e_State_Focused ||
                                  pEntry->GetState() == CEIHM_Button::e_State_Pressed))
            return rEntry.m_nRow;
    }
    return -1;
}

bool CMenuPause::IsRowLocked(int p_nRow) const
{
    const CButtonGameList* pEntry = GetEntry(p_nRow);
    return pEntry != nullptr && pEntry->m_bLocked;
}

// True when the entry itself was pressed or when it has the focus, so the Validate button, whose
// result is no row, still acts on the focused entry. A focused row also matches when the result
// names another, so the order of the tests in Close matters.
bool CMenuPause::Chose(int p_nResult, int p_nRow) const
{
    return p_nResult == p_nRow || IsButtonFocused(0, p_nRow, 0);
}

// Used where a choice leaves the menu open: the list is reset, then the chosen entry gets the
// focus back, as the reset would otherwise undo it.
void CMenuPause::Refocus(int p_nRow)
{
    if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
        pList->ResetButtons();
    if (CButtonGameList* pEntry = GetEntry(p_nRow))
        pEntry->SetState(CEIHM_Button::e_State_Focused);
}

void CMenuPause::Open()
{
    if (g_pInputStatus != nullptr)
        g_pInputStatus->SyncPointerPositions();
    CBaseMenuGame::Open();
    const bool bOnline = GetGameMenuServices().GetOnlineGameFlag();
    for (int nRow : k_anLockedRows)
    {
        CButtonGameList* pEntry = GetEntry(nRow);
        if (pEntry == nullptr)
            continue;
        if (bOnline)
        {
            // A disabled entry is passed over and keeps the lock and sounds it had.
            if (!pEntry->IsEnabled())
                continue;
            pEntry->m_bLocked = true;
            pEntry->SetSounds(444, 136);
        }
        else
        {
            // The lock has to be taken off again, since the same entries may have been locked at
            // an earlier opening.
            pEntry->m_bLocked = false;
            pEntry->SetSounds(138, 136);
        }
    }
}

void CMenuPause::Update(float p_fTimeStep)
{
    CBaseMenuGame::Update(p_fTimeStep);
}

void CMenuPause::Close(int p_nResult)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    if (p_nResult == e_Result_Back || p_nResult == e_Result_BackKey)
    {
        // Back is handled before the focus tests below. Otherwise a focused row 10 would make
        // Chose true and bring up the abandon question.
        CBaseMenuGame::Close(p_nResult);
        const CEIHM_ButtonMatrix* pStock = GetMatrix(1);
        if (CEIHM_Button* pBack = pStock != nullptr ? pStock->GetCell(0, 0) : nullptr)
            pBack->PlayPressSound(1.0f);
        return;
    }
    const bool bOnline = rServices.GetOnlineGameFlag();
    if (bOnline)
    {
        // In an online game these rows only get their focus back; the menu neither closes nor
        // opens anything.
        for (int nRow : {2, 3, 5})
        {
            if (Chose(p_nResult, nRow))
            {
                Refocus(nRow);
                return;
            }
        }
    }
    else if (Chose(p_nResult, 2))
    {
        Refocus(2);
        // The notice is stacked on top. The base Close is not called, so the pause menu is still
        // there when the notice ends.
        if (m_pOwner != nullptr)
            m_pOwner->OpenMenu(k_nNoticeMenu, true, false);
        return;
    }
    if (Chose(p_nResult, 10))
    {
        // Set by hand because this path returns before the base Close.
        m_nResult = 10;
        Refocus(10);
        // A save transfer has its own question (offline rule only: an online
        // game asks the plain one).
        const int nDialog =
            !bOnline && rServices.IsSaveTransferActive() ? k_nAbandonDuringTransferDialog : k_nAbandonDialog;
        if (m_pOwner != nullptr)
            m_pOwner->OpenMenu(nDialog, true, false);
        return;
    }
    // Rows 0 and 4 come through here in both kinds of game, rows 3 and 5 only offline. What they
    // lead to is settled in OnClosed.
    CBaseMenuGame::Close(p_nResult);
}

void CMenuPause::OnClosed()
{
    CBaseMenuGame::OnClosed();
    IGameMenuServices& rServices = GetGameMenuServices();
    // The focus test covers Validate on the first entry. This comes before the owner check, so the
    // game resumes even without an owner.
    if (m_nResult == 0 || m_nResult == e_Result_Back || m_nResult == e_Result_BackKey || IsButtonFocused(0, 0, 0))
    {
        rServices.SetFrameMode(k_nResumeFrameMode);
        return;
    }
    if (m_pOwner == nullptr)
        return;
    // After Validate m_nResult names no row, and the focused entry decides through Chose.
    if (Chose(m_nResult, 3))
        m_pOwner->OpenMenu(42, true, false);
    else if (Chose(m_nResult, 4))
        m_pOwner->OpenMenu(52, true, false);
    else if (Chose(m_nResult, 5))
        m_pOwner->OpenMenu(26, true, false);
}

void CMenuPause::DrawDescription(int p_nRow, bool p_bLocked)
{
    const SEntry* pEntry = FindEntry(p_nRow);
    if (pEntry == nullptr)
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    int anLines[4] = {};
    int nLines = 0;
    // Collects the ids of the lines that have text, closing the gaps: if only the first and last
    // do, they become anLines[0] and anLines[1], drawn at y 171 and 201. Without any text nothing
    // is drawn.
    for (int i = 0; i < 4; ++i)
        if (!rServices.GetText(pEntry->m_nDescription + i).empty())
            anLines[nLines++] = pEntry->m_nDescription + i;
    const uint32_t nAlpha = uint32_t(GetFadeFactor() * 255.0f) << 24;
    const uint32_t nColor = nAlpha | (p_bLocked ? 0x191919u : 0x7F7F7Fu);
    switch (nLines)
    {
    case 1:
        DrawTextIdFitted(anLines[0], 465.0f, 186.0f, 24.0f, k_nDefaultFont, 360.0f, nColor, 1);
        break;
    case 2:
        DrawTextIdFitted(anLines[0], 465.0f, 171.0f, 24.0f, k_nDefaultFont, 360.0f, nColor, 1);
        DrawTextIdFitted(anLines[1], 465.0f, 201.0f, 24.0f, k_nDefaultFont, 360.0f, nColor, 1);
        break;
    case 3:
    case 4:
        // Every line of the group keeps its slot, empty ones included.
        for (int i = 0; i < 4; ++i)
            DrawTextIdFitted(pEntry->m_nDescription + i, 465.0f, (nLines == 3 ? 156.0f : 141.0f) + 30.0f * float(i),
                             24.0f, k_nDefaultFont, 360.0f, nColor, 1);
        break;
    default:
        break;
    }
}

void CMenuPause::Render()
{
    const CEIHM_ButtonMatrix* pStock = GetMatrix(1);
    CEIHM_Button* pValidate = pStock != nullptr ? pStock->GetCell(0, 1) : nullptr;
    const int nFocused = FocusedRow();
    // The lock goes by the button states, so with no entry focused or pressed the panel keeps its
    // normal colour.
    const bool bLocked = nFocused >= 0 && IsRowLocked(nFocused);
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode)
    {
        if (pValidate != nullptr)
            pValidate->SetEnabled(false);
    }
    else
    {
        UpdateValidateButton(1);
        // Must follow UpdateValidateButton, which could otherwise enable the button again for a
        // locked row.
        if (bLocked && pValidate != nullptr && GetGameMenuServices().GetOnlineGameFlag())
            pValidate->SetEnabled(false);
    }

    DrawRect(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    DrawRect(220.0f - 159.0f, 45.0f, 509.0f, 91.0f, 0xFF541810u, 0);
    DrawRect(1040.0f - 159.0f, 0.0f, 242.0f, 269.0f, 0xFF541810u, 0);
    DrawRect(585.0f - 159.0f, 268.0f, 489.0f, 324.0f, 0xFF541810u, 0);
    DrawRect(220.0f - 159.0f, 360.0f, 366.0f, 232.0f, 0xFF420D06u, 0);
    DrawRect(585.0f - 159.0f, 136.0f, 455.0f, 133.0f, bLocked ? 0xFF3C3C32u : 0xFF420D06u, 0);

    DrawDecorUnderButtons(false);
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, true);
    DrawTitle(k_nTitle, 0xFF000000u);
    // The description follows the matrix's focus row.
    const CEIHM_ButtonMatrix* pList = GetMatrix(0);
    if (pList != nullptr)
        DrawDescription(pList->GetFocusRow(), IsRowLocked(pList->GetFocusRow()));
    // Drawn last so that the fade covers the whole screen.
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}
