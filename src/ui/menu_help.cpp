/*
 * Runs three help screens: a hub list, a set of text pages and a labelled picture of the pad.
 * Tables hold the panels, entries, pages and label positions, and the Render methods walk them,
 * fading text with the menu. The hub opens the menu its table names for the chosen row. The other
 * two close only on a back result and then open a fixed menu, while the pages also use Close to
 * turn forward and back.
 */
#include "ui/menu_help.h"

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/input_status.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list_game.h"

namespace
{
constexpr uint32_t k_nScreenFill = 0xFF220C06u;
constexpr uint32_t k_nPanelLight = 0xFF541810u;
constexpr uint32_t k_nPanelDark = 0xFF420D06u;

struct SPanel
{
    float m_fX, m_fY, m_fWidth, m_fHeight;
    uint32_t m_nColor;
};

// The screen fill, then panels given on the layout 159 units wider on the left.
template <size_t N>
void DrawBackground(const SPanel (&p_asPanels)[N])
{
    IMenuDraw* pDraw = GetMenuDraw();
    // The fill uses mode 1 and covers the whole width without the 159 shift; the panels use mode
    // 0.
    pDraw->DrawSprite(0.0f, 0.0f, 0, 1280.0f, 720.0f, k_nScreenFill, true, 1, 8, false);
    // A panel at 220 is drawn at 61, and one at 0 starts at -159, partly off the left edge.
    for (const SPanel& r : p_asPanels)
        pDraw->DrawSprite(r.m_fX - 159.0f, r.m_fY, 0, r.m_fWidth, r.m_fHeight, r.m_nColor, true, 0, 8, false);
}

uint32_t GreyWithFade(const CBaseMenuGame& p_rMenu, uint32_t p_nRgb)
{
    // The mask drops any alpha in the given colour, so only the fade sets it: 0x7F7F7F at full
    // fade gives 0xFF7F7F7F, and at half fade 0x7F7F7F7F.
    return (uint32_t(p_rMenu.GetFadeFactor() * 255.0f) << 24) | (p_nRgb & 0xFFFFFFu);
}

CMenuListGame* GameMenus(CEIHM_MenuList* p_pOwner)
{
    // Gives null when there is no owner or it is another kind of list, so callers must check.
    return dynamic_cast<CMenuListGame*>(p_pOwner);
}

// --- Hub -------------------------------------------------------------------------

struct SHubEntry
{
    int m_nText;
    float m_fY;
    // The first of m_nLines consecutive text ids: 134011 with 3 lines covers 134011 to 134013.
    int m_nDescription;
    // At most 3, the size of the line array in CMenuHelpOption::Render.
    int m_nLines;
    // Id of the menu that OnClosed opens for this row.
    int m_nOpens;
};
// Indexed by matrix row, which is also the result compared in OnClosed, so reordering the table
// moves the buttons and their targets together.
constexpr SHubEntry k_asHub[CMenuHelpOption::k_nRows] = {
    {134010, 163.0f, 134011, 3, 48}, {134014, 220.0f, 134015, 3, 81}, {138921, 277.0f, 134019, 3, 18},
    {138922, 334.0f, 142923, 1, 19}, {134022, 391.0f, 134023, 3, 20},
};
constexpr SPanel k_asHubPanels[] = {
    {220.0f, 45.0f, 509.0f, 91.0f, k_nPanelLight},   {1040.0f, 0.0f, 242.0f, 269.0f, k_nPanelLight},
    {585.0f, 268.0f, 489.0f, 324.0f, k_nPanelLight}, {220.0f, 240.0f, 366.0f, 352.0f, k_nPanelDark},
    {585.0f, 136.0f, 455.0f, 133.0f, k_nPanelDark},
};

// --- How to play ---------------------------------------------------------------------

struct SPage
{
    int m_nFirstLine;
    int m_nLines;
};
// Lines of a page have consecutive ids: the first page runs from 142632 to 142641. Open copies
// k_nPageCount, the size of this table, into the count used for turning pages.
constexpr SPage k_asPages[CMenuHowToPlay::k_nPageCount] = {{142632, 10}, {142901, 10}, {142911, 4}, {142662, 10}};
constexpr SPanel k_asHowToPlayPanels[] = {
    {220.0f, 45.0f, 509.0f, 91.0f, k_nPanelLight},   {0.0f, 135.0f, 294.0f, 137.0f, k_nPanelLight},
    {294.0f, 135.0f, 691.0f, 361.0f, k_nPanelLight}, {985.0f, 360.0f, 295.0f, 136.0f, k_nPanelLight},
    {384.0f, 496.0f, 510.0f, 96.0f, k_nPanelLight},  {728.0f, 0.0f, 345.0f, 135.0f, k_nPanelDark},
};

// --- Controls --------------------------------------------------------------------------

struct SLabelSlot
{
    float m_fX, m_fY;
    int m_nAlignment; // 1 left, 2 right
};
// The order matters: Render hands out the label texts from the first slot on, so moving a slot
// changes which label it shows.
constexpr SLabelSlot k_asLabelSlots[CMenuControls::k_nLabelSlots] = {
    {441.0f, 222.0f, 2}, {837.0f, 407.0f, 1}, {441.0f, 293.0f, 2}, {441.0f, 458.0f, 2}, {441.0f, 372.0f, 2},
    {837.0f, 202.0f, 1}, {837.0f, 267.0f, 1}, {837.0f, 237.0f, 1}, {837.0f, 328.0f, 1}, {837.0f, 353.0f, 1},
    {837.0f, 377.0f, 1}, {837.0f, 438.0f, 1}, {441.0f, 260.0f, 2},
};
constexpr SPanel k_asControlsPanels[] = {
    {220.0f, 45.0f, 509.0f, 91.0f, k_nPanelLight},  {0.0f, 135.0f, 294.0f, 137.0f, k_nPanelLight},
    {985.0f, 360.0f, 295.0f, 136.0f, k_nPanelLight}, {728.0f, 0.0f, 345.0f, 135.0f, k_nPanelDark},
    {294.0f, 135.0f, 690.0f, 458.0f, k_nPanelDark},
};
// The pad picture is drawn at its texture's size.
constexpr float k_fPadPictureWidth = 512.0f;
constexpr float k_fPadPictureHeight = 256.0f;
} // namespace

void DrawMenuHint(CBaseMenuGame& p_rMenu, int p_nMenuLevelText, int p_nGameText)
{
    // The same screen can be reached from the main menu level or from inside a game, and each has
    // its own hint text.
    const int nText = GetGameMenuServices().IsMenuLevel() ? p_nMenuLevelText : p_nGameText;
    p_rMenu.DrawTextIdFitted(nText, 83.0f, 14.0f, 16.0f, k_nDefaultFont, 480.0f, GreyWithFade(p_rMenu, 0x7F7F7Fu),
                             1);
}

// --- Hub (52) ------------------------------------------------------------------------

CMenuHelpOption::CMenuHelpOption()
{
    m_pDecor = new CDecorMenuPattern19();
    Init(2);
    auto* pList = new CEIHM_ButtonMatrix();
    pList->Init(k_nRows, 1);
    AddMatrix(pList, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    for (int r = 0; r < k_nRows; ++r)
    {
        auto* pButton = new CButtonGameList(k_asHub[r].m_nText, 244.0f, k_asHub[r].m_fY, false);
        if (AddButton(pButton, 0, r, r, 0) != 0)
            delete pButton;
    }
    AddStockButtons(2, 1, 138);
}

CButtonGameList* CMenuHelpOption::GetEntry(int p_nRow) const
{
    // Rows past the table give null, so callers test the result before using it.
    return p_nRow < k_nRows ? GetListEntry(p_nRow) : nullptr;
}

int CMenuHelpOption::FocusedRow() const
{
    // Passes the row count so that only list rows are looked at; Render takes a negative answer as
    // no focused row.
    return FocusedListRow(k_nRows);
}

void CMenuHelpOption::Open()
{
    CBaseMenuGame::Open();
}

void CMenuHelpOption::OnClosed()
{
    CBaseMenuGame::OnClosed();
    if (m_pOwner == nullptr)
        return;
    // Back is handled before the loop, which would otherwise open the menu of the row that still
    // has the focus. It leads to menu 25 at menu level and to menu 14 otherwise.
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        m_pOwner->OpenMenu(GetGameMenuServices().IsMenuLevel() ? 25 : 14, false, false);
        return;
    }
    for (int r = 0; r < k_nRows; ++r)
    {
        const CButtonGameList* pEntry = GetEntry(r);
        const bool bFocused = pEntry != nullptr && pEntry->GetState() == CEIHM_Button::e_State_Focused;
        // A row counts if the result names it or it has the focus. The lowest such row wins,
        // because the loop returns at the first match.
        if (m_nResult != r && !bFocused)
            continue;
        // Menu 20 has to know which menu launched it, so this is set before it is opened.
        if (k_asHub[r].m_nOpens == 20)
            if (CMenuListGame* pMenus = GameMenus(m_pOwner))
                pMenus->SetLaunchMenu(k_nMenuId);
        m_pOwner->OpenMenu(k_asHub[r].m_nOpens, true, false);
        return;
    }
}

void CMenuHelpOption::Render()
{
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode)
    {
        const CEIHM_ButtonMatrix* pStock = GetMatrix(1);
        if (CEIHM_Button* pValidate = pStock != nullptr ? pStock->GetCell(0, 1) : nullptr)
            pValidate->SetEnabled(false);
    }
    else
        UpdateValidateButton(1);

    DrawBackground(k_asHubPanels);
    DrawDecorUnderButtons(false);
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, true);
    DrawTitle(134009, 0xFF000000u);

    const int nRow = FocusedRow();
    if (nRow >= 0)
    {
        IGameMenuServices& rServices = GetGameMenuServices();
        int anLines[3] = {};
        int nLines = 0;
        // Empty texts are left out and the rest close up, so a description with one missing line
        // is laid out as two lines.
        for (int i = 0; i < k_asHub[nRow].m_nLines; ++i)
            if (!rServices.GetText(k_asHub[nRow].m_nDescription + i).empty())
                anLines[nLines++] = k_asHub[nRow].m_nDescription + i;
        // Keeps the block centred on 183 at 30 units a line: one line at 183, two at 168 and 198,
        // three at 153, 183 and 213.
        const float fFirstY = nLines == 1 ? 183.0f : nLines == 2 ? 168.0f : 153.0f;
        for (int i = 0; i < nLines; ++i)
            DrawTextIdFitted(anLines[i], 465.0f, fFirstY + 30.0f * float(i), 24.0f, k_nDefaultFont, 360.0f,
                             GreyWithFade(*this, 0x7F7F7Fu), 1);
    }
    DrawMenuHint(*this, 133190, 133220);
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}

// --- How to play (48) ------------------------------------------------------------------

namespace
{
// Left and right press the page arrows, Validate and Back close.
class CMatrixPageArrows : public CEIHM_ButtonMatrix
{
public:
    // Left and right do more than move the focus: they press the arrow, column 0 for the previous
    // page and 1 for the next.
    void MoveRight() override { Press(1); }
    void MoveLeft() override { Press(0); }
    void Validate() override
    {
        // CMenuHowToPlay::Close sees neither a back nor a page result in this, so it reopens the
        // arrows and the menu stays up.
        if (m_pMenu != nullptr)
            m_pMenu->Close(CEIHM_Menu::e_Result_Validate);
    }
    void Back() override
    {
        // Back is ignored while the menu is still opening.
        if (m_pMenu != nullptr && m_pMenu->GetState() != CEIHM_Menu::e_State_Opening)
            m_pMenu->Close(CEIHM_Menu::e_Result_Back);
    }

private:
    void Press(int p_nColumn)
    {
        // Focus moves first, so the arrow being pressed is also the focused one. A column without
        // a button gets no press.
        SetFocus(0, p_nColumn);
        if (CEIHM_Button* pArrow = GetCell(0, p_nColumn))
            pArrow->ChangeState(CEIHM_Button::e_State_Pressed);
    }
};
} // namespace

CMenuHowToPlay::CMenuHowToPlay()
{
    m_pDecor = new CDecorMenuPattern11();
    Init(2);
    // The derived matrix is what makes left and right turn pages; a plain CEIHM_ButtonMatrix here
    // would lose that.
    auto* pArrows = new CMatrixPageArrows();
    pArrows->Init(1, 2);
    AddMatrix(pArrows, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 1);
    AddMatrix(pStock, 1, false);
    AddPageArrows(0);
    AddStockButtons(0, 1, -1);
}

void CMenuHowToPlay::Open()
{
    CBaseMenuGame::Open();
    if (CEIHM_ButtonMatrix* pArrows = GetMatrix(0))
        pArrows->Open();
    // Each opening starts again at the first page.
    m_nPage = 0;
    m_nPageCount = k_nPageCount;
    m_nHeadingBase = k_nHeadingBase;
}

// Takes every result, but only back reaches the base class and closes the menu. Page results
// change m_nPage, and the rest just reopen the arrows.
void CMenuHowToPlay::Close(int p_nResult)
{
    CEIHM_ButtonMatrix* pArrows = GetMatrix(0);
    if (p_nResult == e_Result_Back || p_nResult == e_Result_BackKey)
    {
        CBaseMenuGame::Close(p_nResult);
        return;
    }
    if (p_nResult == e_Result_PreviousTab || p_nResult == e_Result_NextTab)
    {
        if (pArrows != nullptr)
            pArrows->ResetButtons();
        // Going back adds the count less one, which keeps the sum from going negative: with 4
        // pages, page 0 goes to (0 + 3) % 4 = 3. Going forward from page 3 wraps to 0. A count of
        // zero or less gives page 0 and avoids dividing by zero.
        const int nStep = p_nResult == e_Result_NextTab ? 1 : m_nPageCount - 1;
        m_nPage = m_nPageCount > 0 ? (m_nPage + nStep) % m_nPageCount : 0;
        return;
    }
    if (pArrows != nullptr)
        pArrows->Open();
}

void CMenuHowToPlay::OnClosed()
{
    CBaseMenuGame::OnClosed();
    // Needs no look at the result, since this menu's own Close lets only back through.
    if (m_pOwner != nullptr)
        m_pOwner->OpenMenu(CMenuHelpOption::k_nMenuId, false, false);
}

void CMenuHowToPlay::Render()
{
    DrawBackground(k_asHowToPlayPanels);
    if (m_pDecor != nullptr)
    {
        m_pDecor->DrawButtonBackings(false, true);
        m_pDecor->UpdateElements(m_fOpenTimer);
        m_pDecor->DrawBackground();
    }
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, true);
    DrawTitle(133848, 0xFF000000u);
    // Checked against the table's size rather than m_nPageCount, because m_nPage indexes k_asPages
    // below.
    if (m_nPage >= 0 && m_nPage < k_nPageCount)
    {
        const uint32_t nColor = GreyWithFade(*this, 0x000000u);
        // Headings have consecutive ids, one per page, counted from m_nHeadingBase.
        DrawTextIdFitted(m_nHeadingBase + m_nPage, 480.0f, 540.0f, 48.0f, k_nDefaultFont, 250.0f, nColor, 0);
        const SPage& rPage = k_asPages[m_nPage];
        // Lines are 26 units apart from 190, so the tenth is at 424, inside the panel that ends at
        // 496.
        for (int i = 0; i < rPage.m_nLines; ++i)
            DrawTextIdFitted(rPage.m_nFirstLine + i, 480.0f, 190.0f + 26.0f * float(i), 22.0f, k_nDefaultFont, 600.0f,
                             nColor, 0);
    }
    DrawMenuHint(*this, 133194, 133222);
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}

// --- Controls picture (55) ---------------------------------------------------------------

CMenuControls::CMenuControls()
{
    m_pDecor = new CDecorMenuPattern20();
    Init(2);
    auto* pFocus = new CEIHM_ButtonMatrix();
    pFocus->Init(1, 1);
    AddMatrix(pFocus, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 1);
    AddMatrix(pStock, 1, false);
    // A plain button with no label fills the only cell of matrix 0, so the focus matrix is not
    // empty.
    auto* pHolder = new CEIHM_Button();
    if (AddButton(pHolder, 0, 0, 0, 0) != 0)
        delete pHolder;
    AddStockButtons(0, 1, -1);
}

void CMenuControls::Open()
{
    CBaseMenuGame::Open();
}

void CMenuControls::Close(int p_nResult)
{
    if (p_nResult == e_Result_Back || p_nResult == e_Result_BackKey)
    {
        CBaseMenuGame::Close(p_nResult);
        return;
    }
    // Other results leave the menu up and reopen its focus matrix.
    if (CEIHM_ButtonMatrix* pFocus = GetMatrix(0))
        pFocus->Open();
}

void CMenuControls::OnClosed()
{
    CBaseMenuGame::OnClosed();
    // Goes back to menu 81, the one the hub's second row opens, and not to the hub itself.
    if (m_pOwner != nullptr)
        m_pOwner->OpenMenu(81, false, false);
}

void CMenuControls::Render()
{
    DrawBackground(k_asControlsPanels);
    if (m_pDecor != nullptr)
    {
        m_pDecor->DrawButtonBackings(false, true);
        m_pDecor->UpdateElements(m_fOpenTimer);
        m_pDecor->DrawBackground();
    }
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, true);
    DrawTitle(138742, 0xFF000000u);

    IGameMenuServices& rServices = GetGameMenuServices();
    // The number looked up here serves as a texture id rather than a text; zero or less means no
    // picture is drawn, while the labels still are.
    const int nPicture = rServices.GetPlatformTextId(k_nPadPictureRow);
    if (nPicture > 0)
    {
        // The empty braces zero every field, so one that is not set below is 0 and not garbage.
        SMenuQuad sQuad{};
        // DrawQuad wants the top-left corner, so half the size is taken from the centre (481,
        // 335): the corner is at (225, 207).
        sQuad.m_fX = 481.0f - k_fPadPictureWidth * 0.5f;
        sQuad.m_fY = 335.0f - k_fPadPictureHeight * 0.5f;
        sQuad.m_fWidth = k_fPadPictureWidth;
        sQuad.m_fHeight = k_fPadPictureHeight;
        sQuad.m_nTexture = uint32_t(nPicture);
        // The coordinates stop 1/1024 short of each edge, half a texel across the 512 width, to
        // keep filtering from picking up texels beyond the border.
        sQuad.m_fULeft = sQuad.m_fVTop = 1.0f / 1024.0f;
        sQuad.m_fURight = sQuad.m_fVBottom = 0.99902f;
        // Both sides get the same colour, so there is no gradient and only the fade changes the
        // picture.
        sQuad.m_nColorLeft = sQuad.m_nColorRight = GreyWithFade(*this, 0x808080u);
        sQuad.m_nMode = 0;
        // Uses the menu's own draw layer, unlike the background panels, which are fixed to list 8.
        sQuad.m_nList = m_nDrawLayer;
        GetMenuDraw()->DrawQuad(sQuad);
    }
    DrawMenuHint(*this, 133191, 133222);

    // Each slot takes the next pair of texts that holds a label; a pair with
    // two lines is drawn as two, an empty pair is passed to the next slot.
    const uint32_t nColor = GreyWithFade(*this, 0x000000u);
    int nText = k_nFirstLabel;
    for (const SLabelSlot& rSlot : k_asLabelSlots)
    {
        const bool bFirst = !rServices.GetText(nText).empty();
        const bool bSecond = !rServices.GetText(nText + 1).empty();
        // Slots use the same wider layout as the panels: 441 becomes 282.
        const float fX = rSlot.m_fX - 159.0f;
        if (bFirst && bSecond)
        {
            // Two lines sit 8 units above and below the slot's y, so a slot at 222 draws them at
            // 214 and 230.
            DrawTextIdFitted(nText, fX, rSlot.m_fY - 8.0f, 21.0f, k_nDefaultFont, 150.0f, nColor, rSlot.m_nAlignment);
            DrawTextIdFitted(nText + 1, fX, rSlot.m_fY + 8.0f, 21.0f, k_nDefaultFont, 150.0f, nColor,
                             rSlot.m_nAlignment);
        }
        else if (bFirst || bSecond)
            DrawTextIdFitted(nText, fX, rSlot.m_fY, 21.0f, k_nDefaultFont, 150.0f, nColor, rSlot.m_nAlignment);
        else
            continue;
        nText += 2;
    }
    // These two labels have fixed ids and places outside the slot table, so they are drawn
    // whatever the pairs hold.
    DrawTextIdFitted(142898, 678.0f - 159.0f, 458.0f, 21.0f, k_nDefaultFont, 150.0f, nColor, 1);
    DrawTextIdFitted(142899, 511.0f - 159.0f, 455.0f, 21.0f, k_nDefaultFont, 150.0f, nColor, 1);
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}
