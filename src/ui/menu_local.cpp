/*
 * Runs the menus that set up a local game: the choice of mode, the difficulty and the challenge
 * with its scores. Each screen acts on its result in OnClosed, where it stores the choice and
 * opens the next menu or starts a video. They share state through the game services (game type,
 * two-player flag), the menu manager (launch and previous menu) and the character screen's global.
 * Back from the difficulty leads to the challenge page for game type 1 and to the character screen
 * for the others. The mode and difficulty screens use one list layout, and each page draws its
 * backdrop first, then decorations and buttons, then its texts.
 */
#include "ui/menu_local.h"

#include <cstdio>
#include <cstring>

#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "script/gameplay/level_session.h"
#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/input_status.h"
#include "ui/menu_character.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list_game.h"

// Names the challenge page while it exists. The difficulty screen reads the chosen challenge
// through it and has to allow for null.
CMenuChallenge* g_pMenuChallenge = nullptr;

namespace
{
void DrawRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}

CMenuListGame* GameMenus(CEIHM_MenuList* p_pOwner)
{
    // Gives null when the owner is null or another kind of manager; the OnClosed methods then
    // return without opening anything.
    return dynamic_cast<CMenuListGame*>(p_pOwner);
}

uint32_t Faded(uint32_t p_nColor, float p_fFactor)
{
    return FadeColor(p_nColor, p_fFactor);
}
} // namespace

// Overwrites each player's live record and save copy with the save slot of the character that
// player chose. The second player's data is left alone in a one-player game.
void CopyChosenCharactersToPlayers()
{
    if (g_pMenuCharacter == nullptr)
        return;
    const int nPlayers = g_pMenuCharacter->m_bTwoPlayers != 0 ? 2 : 1;
    for (int p = 0; p < nPlayers; ++p)
    {
        const int nCharacter = g_pMenuCharacter->m_anPlayerCharacter[p];
        // A player without a valid choice keeps the records already there.
        if (nCharacter < 0 || nCharacter >= Saves::kCharacterSlotCount)
            continue;
        const Saves::SPlayerRecord& rSlot = Saves::GetCharacterSaveSlot(nCharacter);
        GetLocalPlayerRecord(p) = rSlot;
        Saves::GetCharacterSaveCopy(p) = rSlot;
    }
}

// --- The shared list screens --------------------------------------------------

void CMenuSetupList::Build(int p_nRows, const int* p_pnTexts, float p_fFirstY)
{
    m_pDecor = new CDecorMenuPattern00();
    // Two matrices: 0 holds the list, one entry to a row, and 1 holds the stock buttons side by
    // side. ChosenRow and DrawSetupFrame rely on these numbers.
    Init(2);
    auto* pList = new CEIHM_ButtonMatrix();
    pList->Init(p_nRows, 1);
    AddMatrix(pList, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    for (int r = 0; r < p_nRows; ++r)
    {
        // Rows stand 57 units apart: from a first y of 275 they come at 275, 332, 389 and 446.
        auto* pButton = new CButtonGameList(p_pnTexts[r], 244.0f, p_fFirstY + 57.0f * float(r), false);
        // A nonzero return means the button was not taken, so it is deleted here.
        if (AddButton(pButton, 0, r, r, 0) != 0)
            delete pButton;
    }
    AddStockButtons(2, 1, 138);
}

CButtonGameList* CMenuSetupList::GetEntry(int p_nRow) const
{
    return GetListEntry(p_nRow);
}

// A result that is a row number is the answer itself. For any other result, such as Validate, the
// row with the focus in the list counts, and -1 means there is none. Callers handle Back first,
// since it could otherwise pass for a choice of the focused row.
int CMenuSetupList::ChosenRow(int p_nRows) const
{
    if (m_nResult >= 0 && m_nResult < p_nRows)
        return m_nResult;
    for (int r = 0; r < p_nRows; ++r)
        if (IsButtonFocused(0, r, 0))
            return r;
    return -1;
}

// Picks the row whose description is shown. Unlike ChosenRow it looks at the button states and
// skips disabled entries, so a disabled row gets no description.
int CMenuSetupList::FocusedRow(int p_nRows) const
{
    for (int r = 0; r < p_nRows; ++r)
    {
        const CButtonGameList* pEntry = GetEntry(r);
        if (pEntry != nullptr && pEntry->IsEnabled() &&
            (pEntry->GetState() == CEIHM_Button::e_State_Focused || pEntry->GetState() == CEIHM_Button::e_State_Pressed))
            return r;
    }
    return -1;
}

void CMenuSetupList::DrawSetupFrame(bool p_bOpening)
{
    // Runs at each drawing, so a change between pointer and other input shows on the next frame.
    // In pointer mode the Validate button, cell (0, 1) of the stock matrix, is switched off.
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode)
    {
        const CEIHM_ButtonMatrix* pStock = GetMatrix(1);
        if (CEIHM_Button* pValidate = pStock != nullptr ? pStock->GetCell(0, 1) : nullptr)
            pValidate->SetEnabled(false);
    }
    else
        UpdateValidateButton(1);

    // The backdrop is opaque and covers the whole screen, so it has to be drawn before the
    // coloured panels and everything else.
    DrawRect(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    DrawRect(61.0f, 45.0f, 509.0f, 91.0f, 0xFF541810u, 0);
    DrawRect(881.0f, 0.0f, 242.0f, 269.0f, 0xFF541810u, 0);
    DrawRect(426.0f, 268.0f, 489.0f, 324.0f, 0xFF541810u, 0);
    DrawRect(61.0f, 360.0f, 366.0f, 232.0f, 0xFF420D06u, 0);
    DrawRect(426.0f, 136.0f, 455.0f, 133.0f, 0xFF420D06u, 0);

    DrawDecorUnderButtons(false);
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, p_bOpening);
}

// Looks for texts that are not empty among consecutive ids from p_nBase, four at most, and sets
// the height of the block by how many it finds. p_pfFirstY holds the first line's y for one line,
// then for two, and so on. On the mode screen two lines start at 168, so they are drawn at 168 and
// 198.
void CMenuSetupList::DrawDescription(int p_nBase, int p_nMaxLines, float p_fSize, const float* p_pfFirstY,
                                     uint32_t p_nColor)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    int anLines[4] = {};
    int nLines = 0;
    for (int i = 0; i < p_nMaxLines && i < 4; ++i)
        if (!rServices.GetText(p_nBase + i).empty())
            anLines[nLines++] = p_nBase + i;
    // With no text there is nothing to draw, and the lookup below would read index -1.
    if (nLines == 0)
        return;
    const float fFirstY = p_pfFirstY[nLines - 1];
    if (nLines <= 2)
    {
        // Draws the ids that were collected, so an empty text in between leaves no gap.
        for (int i = 0; i < nLines; ++i)
            DrawTextIdFitted(anLines[i], 465.0f, fFirstY + 30.0f * float(i), p_fSize, k_nDefaultFont, 360.0f,
                             Faded(p_nColor, GetFadeFactor()), 1);
        return;
    }
    // Three or four lines: every line of the block in turn.
    for (int i = 0; i < nLines; ++i)
        DrawTextIdFitted(p_nBase + i, 465.0f, fFirstY + 30.0f * float(i), p_fSize, k_nDefaultFont, 360.0f,
                         Faded(p_nColor, GetFadeFactor()), 1);
}

void CMenuSetupList::DrawBreadcrumb(int p_nTextId)
{
    DrawTextIdFitted(p_nTextId, 83.0f, 14.0f, 16.0f, k_nDefaultFont, 480.0f, Faded(0xFF7F7F7Fu, GetFadeFactor()), 1);
}

// --- Local game (27) -------------------------------------------------------------

namespace
{
// Row r uses entry r of both local tables and is also the game type passed on, so the order of the
// rows cannot change in one place alone.
constexpr int k_anLocalTexts[4] = {133281, 133286, 141019, 141352};
// Each id is the first of up to three consecutive description lines: 133282 to 133284 for row 0,
// just short of row 1's name at 133286.
constexpr int k_anLocalDescriptions[4] = {133282, 133287, 141020, 141353};
constexpr int k_anDifficultyTexts[3] = {141366, 141372, 141378};
constexpr int k_anDifficultyDescriptions[3] = {141367, 141373, 141379};
// The value given to SetDifficulty for each row: row 0 gives 4 and row 2 gives 2. The challenge
// page pairs the same values with the same labels as its score columns, so both tables must agree.
constexpr int k_anDifficultyValues[3] = {4, 3, 2};
} // namespace

CMenuLocal::CMenuLocal()
{
    Build(4, k_anLocalTexts, 275.0f);
}

void CMenuLocal::Open()
{
    CBaseMenuGame::Open();
    if (CButtonGameList* pEntry = GetEntry(2))
        pEntry->SetEnabled(true);
    // Build made four entries, but the last is disabled and the decoration is set to three rows to
    // match.
    if (CButtonGameList* pEntry = GetEntry(3))
        pEntry->SetEnabled(false);
    if (auto* pDecor = dynamic_cast<CDecorMenuPattern00*>(m_pDecor))
        pDecor->SetRowCount(3);
}

void CMenuLocal::OnClosed()
{
    CBaseMenuGame::OnClosed();
    CMenuListGame* pMenus = GameMenus(m_pOwner);
    if (pMenus == nullptr)
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        // Back leads to menu 25 and asks it to keep its focus.
        pMenus->OpenMenu(25, false, false);
        return;
    }
    const int nRow = ChosenRow(4);
    if (nRow == 0)
    {
        pMenus->SetLaunchMenu(38);
        rServices.SetGameType(0);
        // Set before OpenMenu so that the character screen's Open already finds it. The two-player
        // values are cleared after OpenMenu, so Open still sees the earlier ones.
        if (g_pMenuCharacter != nullptr)
            g_pMenuCharacter->m_bFirstPlayerChoosing = 1;
        pMenus->OpenMenu(CMenuCharacter::k_nMenuId, true, false);
        if (g_pMenuCharacter != nullptr)
            g_pMenuCharacter->m_bTwoPlayers = 0;
        rServices.SetTwoPlayerFlag(false);
    }
    else if (nRow >= 1 && nRow <= 3)
    {
        // Indexed by row. Row 0 is handled above, so its entry is not used; row 1 plays video 9.
        static constexpr int k_anVideos[4] = {0, 9, 14, 16};
        // No menu opens here: 29 is just recorded, and the difficulty screen later tests it when
        // it picks its breadcrumb.
        pMenus->SetLaunchMenu(29);
        rServices.PlayVideo(k_anVideos[nRow]);
        rServices.SetGameType(nRow);
        // Black until the video shows.
        DrawBlackCover(1.0f);
    }
}

void CMenuLocal::Render()
{
    DrawSetupFrame(true);
    DrawTitle(133280, 0xFF000000u);
    const int nRow = FocusedRow(4);
    if (nRow >= 0)
    {
        // First y for one to four lines. At most three lines are asked for, so the last entry is
        // spare.
        static constexpr float k_afFirstY[4] = {183.0f, 168.0f, 153.0f, 153.0f};
        DrawDescription(k_anLocalDescriptions[nRow], 3, 24.0f, k_afFirstY, 0xFF7F7F7Fu);
    }
    DrawBreadcrumb(133195);
    // Drawn last so that the fade covers the whole page.
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}

// --- Difficulty (28) -------------------------------------------------------------

CMenuDifficulty::CMenuDifficulty()
{
    Build(3, k_anDifficultyTexts, 275.0f);
}

void CMenuDifficulty::Open()
{
    CBaseMenuGame::Open();
    if (auto* pDecor = dynamic_cast<CDecorMenuPattern00*>(m_pDecor))
        pDecor->SetRowCount(3);
    if (CButtonGameList* pEntry = GetEntry(2))
        pEntry->SetEnabled(true);
    // Without a pointer the list has to start with a focused row: the list matrix is selected, old
    // button states are reset, and the first row gets the focus in both the matrix and the button.
    // In pointer mode no row is focused here.
    if (g_pInputStatus == nullptr || !g_pInputStatus->m_bPointerMode)
    {
        SelectMatrix(0);
        if (CEIHM_ButtonMatrix* pList = GetMatrix(0))
        {
            pList->ResetButtons();
            pList->SetFocus(0, 0);
        }
        if (CButtonGameList* pEntry = GetEntry(0))
            pEntry->SetState(CEIHM_Button::e_State_Focused);
        if (g_pInputStatus != nullptr)
            g_pInputStatus->ClearPointerMoved();
    }
}

void CMenuDifficulty::OnClosed()
{
    CBaseMenuGame::OnClosed();
    CMenuListGame* pMenus = GameMenus(m_pOwner);
    if (pMenus == nullptr)
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    // Recorded before the branches, so the next menu finds it whether the player went back or on.
    pMenus->m_nPreviousMenu = k_nMenuId;
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        if (rServices.GetGameType() == 1)
            pMenus->OpenMenu(CMenuChallenge::k_nMenuId, false, false);
        else
        {
            // Going back returns to the last player who chose: 0 with two players, 1 with one.
            if (g_pMenuCharacter != nullptr)
                g_pMenuCharacter->m_bFirstPlayerChoosing = g_pMenuCharacter->m_bTwoPlayers != 0 ? 0 : 1;
            pMenus->OpenMenu(CMenuCharacter::k_nMenuId, true, false);
        }
        return;
    }
    const int nRow = ChosenRow(3);
    if (nRow >= 0)
    {
        rServices.SetDifficulty(k_anDifficultyValues[nRow]);
        pMenus->OpenMenu(36, true, false);
        if (nRow == 2)
            DrawBlackCover(1.0f);
    }
    // Reached on every way out but Back, which has returned above, and even when no row was
    // chosen.
    rServices.ResetQuestTable();
    rServices.StartNewEscapeRun();
}

void CMenuDifficulty::Render()
{
    DrawSetupFrame(true);
    DrawTitle(133269, 0xFF000000u);
    const int nRow = FocusedRow(3);
    if (nRow >= 0)
    {
        static constexpr float k_afFirstY[4] = {186.0f, 171.0f, 156.0f, 141.0f};
        DrawDescription(k_anDifficultyDescriptions[nRow], 4, 20.0f, k_afFirstY, 0xFF7F7F7Fu);
    }
    IGameMenuServices& rServices = GetGameMenuServices();
    const bool bTwo = rServices.GetTwoPlayerFlag();
    const int nType = rServices.GetGameType();
    const CMenuListGame* pMenus = GameMenus(m_pOwner);
    // The default depends on the number of players, and game types 2 and 3 have a pair of their
    // own. When the launch menu is 29, the eight challenges have consecutive ids, from 133204 for
    // one player and 133212 for two: challenge 3 with two players gives 133215. The index is
    // checked so that it stays inside those eight.
    int nCrumb = bTwo ? 133200 : 133199;
    if (nType == 2)
        nCrumb = bTwo ? 141024 : 141023;
    else if (nType == 3)
        nCrumb = bTwo ? 141359 : 141358;
    else if (pMenus != nullptr && pMenus->m_nLaunchMenu == 29 && g_pMenuChallenge != nullptr &&
             g_pMenuChallenge->m_nIndex >= 0 && g_pMenuChallenge->m_nIndex < 8)
        nCrumb = (bTwo ? 133212 : 133204) + g_pMenuChallenge->m_nIndex;
    DrawBreadcrumb(nCrumb);
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}

// --- Challenge (29) --------------------------------------------------------------

CMenuChallenge::CMenuChallenge()
{
    g_pMenuChallenge = this;
    m_pDecor = new CDecorMenuPattern01();
    Init(2);
    auto* pArrows = new CMatrixSelector();
    pArrows->Init(1, 2);
    AddMatrix(pArrows, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    // Fills the one-row selector; Close reads the left arrow from cell 0 and the right one from
    // cell 1.
    AddPageArrows(0);
    AddStockButtons(2, 1, -1);
}

CMenuChallenge::~CMenuChallenge()
{
    if (g_pMenuChallenge == this)
        g_pMenuChallenge = nullptr;
}

void CMenuChallenge::Open()
{
    CBaseMenuGame::Open();
    m_nCount = 8;
    // The index survives from the last visit, so the page reopens on the same challenge; it is
    // held within 0 to 7.
    if (m_nIndex >= m_nCount)
        m_nIndex = m_nCount - 1;
    if (m_nIndex < 0)
        m_nIndex = 0;
    ResetMatrices();
}

// An arrow press arrives here too and turns the page instead of closing the screen. The pressed
// state is therefore tested before the result, and both arrow branches return before the base
// Close.
void CMenuChallenge::Close(int p_nResult)
{
    CEIHM_ButtonMatrix* pArrows = GetMatrix(0);
    const CEIHM_Button* pLeft = pArrows != nullptr ? pArrows->GetCell(0, 0) : nullptr;
    const CEIHM_Button* pRight = pArrows != nullptr ? pArrows->GetCell(0, 1) : nullptr;
    if (pLeft != nullptr && pLeft->GetState() == CEIHM_Button::e_State_Pressed)
    {
        // Reset before leaving: an arrow still marked as pressed would make the next Close, even a
        // Back, turn the page again.
        pArrows->ResetButtons();
        // Wraps round: from challenge 0 the left arrow leads to 7, and from 7 the right arrow
        // leads to 0.
        m_nIndex = m_nIndex - 1 < 0 ? m_nCount - 1 : m_nIndex - 1;
        return;
    }
    if (pRight != nullptr && pRight->GetState() == CEIHM_Button::e_State_Pressed)
    {
        pArrows->ResetButtons();
        m_nIndex = m_nIndex + 1 >= m_nCount ? 0 : m_nIndex + 1;
        return;
    }
    if (p_nResult != e_Result_BackKey && p_nResult != e_Result_Back)
        GetGameMenuServices().PlaySoundOutsideGameplay(138, 1.0f, 1.0f);
    CBaseMenuGame::Close(p_nResult);
}

void CMenuChallenge::OnClosed()
{
    CBaseMenuGame::OnClosed();
    CMenuListGame* pMenus = GameMenus(m_pOwner);
    if (pMenus == nullptr)
        return;
    pMenus->m_nPreviousMenu = k_nMenuId;
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        if (g_pMenuCharacter != nullptr)
            g_pMenuCharacter->m_bFirstPlayerChoosing = g_pMenuCharacter->m_bTwoPlayers != 0 ? 0 : 1;
        pMenus->OpenMenu(CMenuCharacter::k_nMenuId, false, false);
        return;
    }
    // Validate and the two tab results all go on to the difficulty. Any other result leaves the
    // screen without opening a menu.
    if (m_nResult == e_Result_Validate || m_nResult == e_Result_PreviousTab || m_nResult == e_Result_NextTab)
    {
        pMenus->OpenMenu(CMenuDifficulty::k_nMenuId, true, false);
        // Runs only on the way forward, so going back leaves the players' records untouched.
        CopyChosenCharactersToPlayers();
    }
}

void CMenuChallenge::Render()
{
    const float fFade = GetFadeFactor();
    DrawRect(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    DrawRect(62.0f, 45.0f, 508.0f, 90.0f, 0xFF541810u, 0);
    DrawRect(225.0f, 496.0f, 510.0f, 96.0f, 0xFF541810u, 0);
    DrawRect(569.0f, 135.0f, 345.0f, 361.0f, 0xFF541810u, 0);
    DrawRect(59.0f, 135.0f, 510.0f, 361.0f, 0xFF420D06u, 0);
    DrawRect(569.0f, 0.0f, 345.0f, 135.0f, 0xFF420D06u, 0);
    DrawDecorUnderButtons(true);
    CBaseMenuGame::Render();
    DrawDecorOverButtons(false, false);
    DrawTitle(133307, 0xFF000000u);

    const int nIndex = m_nIndex;
    // Each challenge has a block of six texts, a title and five lines of description. Challenge 2
    // has its title at 133320 and its lines at 133321 to 133325.
    DrawTextIdFitted(133308 + 6 * nIndex, 477.0f, 540.0f, 46.0f, k_nDefaultFont, 420.0f, Faded(0xFF000000u, fFade), 0);
    for (int i = 0; i < 5; ++i)
        DrawTextIdFitted(133309 + 6 * nIndex + i, 309.0f, 235.0f + 30.0f * float(i), 24.0f, k_nDefaultFont, 425.0f,
                         Faded(0xFF000000u, fFade), 0);
    IGameMenuServices& rServices = GetGameMenuServices();
    // Selects the score table as well as the breadcrumb: one-player and two-player scores are
    // looked up separately.
    const int nPlayers = rServices.GetTwoPlayerFlag() ? 2 : 1;
    DrawTextIdFitted(nPlayers == 2 ? 133203 : 133202, 83.0f, 14.0f, 16.0f, k_nDefaultFont, 480.0f,
                     Faded(0xFF7F7F7Fu, fFade), 1);

    struct SPanel
    {
        int m_nColumn, m_nLabel;
        float m_fPanelY, m_fPanelH, m_fScoreY, m_fGradeY, m_fLabelY;
        int m_nMedal;
        float m_fMedalY;
    };
    // One panel for each difficulty, from top to bottom. The first number is the score column and
    // equals the value that the difficulty screen sets for the same label.
    static constexpr SPanel k_asPanels[3] = {
        {4, 141366, 135.0f, 120.0f, 219.0f, 249.0f, 149.0f, 381, 209.0f},
        {3, 141372, 255.0f, 120.0f, 340.0f, 369.0f, 269.0f, 478, 329.0f},
        {2, 141378, 375.0f, 121.0f, 460.0f, 489.0f, 389.0f, 367, 449.0f},
    };
    for (const SPanel& rPanel : k_asPanels)
    {
        const int32_t nScore = Saves::g_SaveOptions.GetChallengeScore(nIndex, rPanel.m_nColumn, nPlayers);
        const bool bScored = nScore >= 1;
        // A score below 1 counts as not played: the label and the medal are still drawn, but in
        // black at about half opacity (0x82 is 130 of 255), without panel, score or grade.
        const uint32_t nInk = bScored ? 0xFF7F7F7Fu : 0x82000000u;
        if (bScored)
        {
            DrawRect(569.0f, rPanel.m_fPanelY, 346.0f, rPanel.m_fPanelH, Faded(0xFF000000u, fFade), 0);
            // Sixteen characters hold any 32-bit value: at most eleven with the sign, and the
            // final zero.
            char acScore[16];
            std::snprintf(acScore, sizeof(acScore), "%d", nScore);
            DrawStringFitted(rServices.ConvertCodePage(acScore, 15), 701.0f, rPanel.m_fScoreY, 35.0f, k_nDefaultFont,
                             100.0f, Faded(0xFF7F7F7Fu, fFade), 2);
            // Two players' scores are graded on half their value.
            const int32_t nGraded = nPlayers == 2 ? nScore / 2 : nScore;
            // Grades change at 2500, 3000 and 3500. Two players with 5400 are graded on 2700,
            // which gives grade 2 and text 133883; 4999 halves to 2499 and stays at grade 1.
            const int nGrade = nGraded < 2500 ? 1 : nGraded < 3000 ? 2 : nGraded < 3500 ? 3 : 4;
            // Entry 0 is a filler, as grades start at 1. The ids do not rise with the grade, so
            // they cannot be worked out by adding to a base.
            static constexpr int k_anGradeTexts[5] = {0, 133881, 133883, 133882, 133884};
            DrawTextIdFitted(k_anGradeTexts[nGrade], 900.0f, rPanel.m_fGradeY, 55.0f, k_nDefaultFont, 55.0f,
                             Faded(0xFF7F7F7Fu, fFade), 2);
        }
        DrawTextIdFitted(rPanel.m_nLabel, 826.0f, rPanel.m_fLabelY, 18.0f, k_nDefaultFont, 120.0f, Faded(nInk, fFade),
                         0);
        DrawTextIdFitted(bScored ? 133362 : 133363, 594.0f, rPanel.m_fLabelY, 19.0f, k_nDefaultFont, 120.0f,
                         Faded(nInk, fFade), 1);
        GetMenuDraw()->DrawSpriteCentred(826.0f, rPanel.m_fMedalY, rPanel.m_nMedal, 0.75f, 0.75f, Faded(nInk, fFade),
                                         true, 0, 8, false);
    }
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}
