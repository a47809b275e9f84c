/*
 * Runs the choice between continuing and starting over, with one set of text ids for each of two
 * game types. Open relabels the two entries for the current type. Close turns the start-over row
 * into a confirmation dialog and leaves this menu open below it, while other accepted results
 * reach OnClosed, which picks the next menu.
 */
#include "ui/menu_story.h"

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/menu_character.h"
#include "ui/menu_list_game.h"

namespace
{
// Each base id is the first of a run: 133298 leaves four ids before the restart label at 133302.
struct STexts
{
    int m_nTitle, m_nContinue, m_nRestart, m_nContinueBase, m_nRestartBase, m_nCrumbOne, m_nCrumbTwo;
};
constexpr STexts k_sStory = {133296, 133297, 133302, 133298, 133303, 133197, 133198};
constexpr STexts k_sEscape = {141019, 141033, 141034, 141025, 141029, 141023, 141024};

// Gives null for game types other than 0 and 2, so callers must test the result.
const STexts* TextsOf(int p_nGameType)
{
    return p_nGameType == 0 ? &k_sStory : p_nGameType == 2 ? &k_sEscape : nullptr;
}

void SetEntryText(CButtonGameList* p_pEntry, int p_nText)
{
    if (p_pEntry != nullptr)
        p_pEntry->m_asText[0].m_nTextId = p_pEntry->m_asText[2].m_nTextId = p_pEntry->m_asText[3].m_nTextId = p_nText;
}
} // namespace

CMenuStory::CMenuStory()
{
    const int anTexts[2] = {k_sStory.m_nContinue, k_sStory.m_nRestart};
    // The story labels are placeholders until Open knows the game type.
    Build(2, anTexts, 275.0f);
}

void CMenuStory::Open()
{
    CBaseMenuGame::Open();
    if (const STexts* pTexts = TextsOf(GetGameMenuServices().GetGameType()))
    {
        SetEntryText(GetEntry(0), pTexts->m_nContinue);
        SetEntryText(GetEntry(1), pTexts->m_nRestart);
    }
}

void CMenuStory::Close(int p_nResult)
{
    // Back results pass through even when row 1 has the focus.
    if (p_nResult == 1 || (p_nResult != e_Result_BackKey && p_nResult != e_Result_Back && IsButtonFocused(0, 1, 0)))
    {
        // The reset comes before the focus, otherwise it would clear the state just set. The early
        // return keeps this menu in the list, where the dialog's Validate removes it by its id,
        // 38, and its Back restores the focus.
        if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
            pList->ResetButtons();
        if (CButtonGameList* pEntry = GetEntry(1))
            pEntry->SetState(CEIHM_Button::e_State_Focused);
        if (m_pOwner != nullptr)
            m_pOwner->OpenMenu(k_nConfirmation, true, false);
        return;
    }
    CBaseMenuGame::Close(p_nResult);
}

void CMenuStory::OnClosed()
{
    CBaseMenuGame::OnClosed();
    auto* pMenus = dynamic_cast<CMenuListGame*>(m_pOwner);
    if (pMenus == nullptr)
        return;
    pMenus->m_nPreviousMenu = k_nMenuId;
    IGameMenuServices& rServices = GetGameMenuServices();
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        // The flag becomes 1 for a single player and 0 for two.
        if (g_pMenuCharacter != nullptr)
            g_pMenuCharacter->m_bFirstPlayerChoosing = g_pMenuCharacter->m_bTwoPlayers != 0 ? 0 : 1;
        pMenus->OpenMenu(CMenuCharacter::k_nMenuId, true, false);
        return;
    }
    if (m_nResult == 0 || IsButtonFocused(0, 0, 0) || ChosenRow(2) == 0)
    {
        // The quest table is reset before an escape run is restored, so the restore is not undone
        // by the reset.
        rServices.ResetQuestTable();
        if (rServices.GetGameType() == 2)
            rServices.RestoreEscapeRun();
        pMenus->OpenMenu(36, true, false);
    }
}

void CMenuStory::Render()
{
    // Unlike the local game and difficulty screens, no opening element.
    DrawSetupFrame(false);
    const STexts* pTexts = TextsOf(GetGameMenuServices().GetGameType());
    // An unsupported game type still gets the story title, but no breadcrumb or description.
    DrawTitle(pTexts != nullptr ? pTexts->m_nTitle : k_sStory.m_nTitle, 0xFF000000u);
    if (pTexts != nullptr)
        DrawBreadcrumb(GetGameMenuServices().GetTwoPlayerFlag() ? pTexts->m_nCrumbTwo : pTexts->m_nCrumbOne);
    const int nRow = FocusedRow(2);
    if (nRow >= 0 && pTexts != nullptr)
    {
        static constexpr float k_afFirstY[4] = {183.0f, 168.0f, 153.0f, 138.0f};
        DrawDescription(nRow == 0 ? pTexts->m_nContinueBase : pTexts->m_nRestartBase, 4, 20.0f, k_afFirstY,
                        0xFF000000u);
    }
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}
