/*
 * Scrolls a run of text lines up the screen over a full-screen picture. The constructor builds two
 * button matrices and counts the lines. Open puts the scroll back to its start, Update advances it
 * while the screen is open, and Render places each line from that one scroll value, fades it near
 * the top and starts the closing once the last line has gone by. OnClosed then picks the menu that
 * follows.
 */
#include "ui/menu_credits.h"

#include <algorithm>

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/menu_draw.h"
#include "ui/menu_list_game.h"

namespace
{
constexpr int k_nBackgroundRegion = 469;
constexpr int k_nHubMenu = 52;
constexpr int k_nTitleMenu = 22;
constexpr int k_nOnlineMenu = 40;
} // namespace

CMenuCredits::CMenuCredits()
{
    Init(2);
    auto* pScreen = new CEIHM_ButtonMatrix();
    pScreen->Init(1, 1);
    AddMatrix(pScreen, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 1);
    AddMatrix(pStock, 1, false);
    // An invisible button over the whole screen gives the matrix its focus.
    auto* pCover = new CBaseButtonGame();
    SButtonSprite sSprite;
    sSprite.m_nSprite = 0;
    sSprite.m_nColor = 0x00000000u;
    sSprite.m_fX = 480.0f;
    sSprite.m_fY = 360.0f;
    sSprite.m_fScaleX = sSprite.m_fScaleY = 0.0f;
    sSprite.m_nCentred = 1;
    pCover->AddSprite(0, sSprite);
    pCover->SetRect({480.0f, 360.0f, 960.0f, 720.0f}, CEIHM_Button::e_Anchor_Centre);
    // A nonzero result means the matrix did not take the button, so it still belongs to this
    // constructor and is deleted here.
    if (AddButton(pCover, 0, 0, 0, 0) != 0)
        delete pCover;
    AddStockButtons(0, 1, -1);
    if (CEIHM_Button* pBack = pStock->GetCell(0, 0))
        pBack->m_asText[0].m_nColor = 0xFF420D06u;
    CountLines();
}

void CMenuCredits::CountLines()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    m_nLineCount = k_nMaxLines;
    // Counting runs down from the end, so empty texts inside the run keep their line of space:
    // with text only at offsets 0 to 9 and 12, the count is 13.
    while (m_nLineCount > 0 && rServices.GetText(k_nFirstLine + m_nLineCount - 1).empty())
        --m_nLineCount;
}

void CMenuCredits::Open()
{
    CBaseMenuGame::Open();
    m_fScroll = 0.0f;
    // Render only ever lowers these values, so without the refill the lines faded on one visit
    // would stay invisible on the next.
    std::fill(std::begin(m_afAlpha), std::end(m_afAlpha), 1.0f);
}

void CMenuCredits::Update(float p_fTimeStep)
{
    CBaseMenuGame::Update(p_fTimeStep);
    if (m_nState == e_State_Open)
    {
        m_fLastTimeStep = p_fTimeStep;
        m_fScroll += k_fScrollSpeed * p_fTimeStep;
    }
}

void CMenuCredits::Close(int p_nResult)
{
    if (p_nResult == e_Result_Back || p_nResult == e_Result_BackKey)
    {
        CBaseMenuGame::Close(p_nResult);
        return;
    }
    // Other results never reach the base Close, so the text keeps rolling and the matrix is opened
    // again.
    if (CEIHM_ButtonMatrix* pScreen = GetMatrix(0))
        pScreen->Open();
}

void CMenuCredits::OnClosed()
{
    CBaseMenuGame::OnClosed();
    int nNext = k_nHubMenu;
    auto* pMenus = dynamic_cast<CMenuListGame*>(m_pOwner);
    if (pMenus != nullptr && pMenus->m_nLaunchMenu == k_nTitleMenu)
    {
        nNext = k_nTitleMenu;
        IGameMenuServices& rServices = GetGameMenuServices();
        if (rServices.IsOnline())
        {
            rServices.LeaveRoom();
            rServices.Disconnect();
            nNext = k_nOnlineMenu;
        }
    }
    if (m_pOwner != nullptr)
        m_pOwner->OpenMenu(nNext, true, false);
}

void CMenuCredits::Render()
{
    // The picture is stored upside down.
    GetMenuDraw()->DrawSpriteCentred(480.5f, 360.5f, k_nBackgroundRegion, 1.0023438f, -1.0041667f, 0xFF808080u, false,
                                     0, m_nDrawLayer, true);
    CBaseMenuGame::Render();
    for (int k = 0; k < m_nLineCount; ++k)
    {
        const float fY = LineY(k);
        if (fY > 800.0f)
            break; // the lines below are lower still
        if (fY <= 180.0f)
        {
            // The 40 units take 40 / 35 = 1.14 s, longer than the one second of fading, so a line
            // is already invisible when it stops being drawn here.
            if (fY <= 140.0f)
                continue;
            // Crossing from 180 to 140 the line fades out over a second, and stays faded.
            m_afAlpha[k] = std::max(0.0f, m_afAlpha[k] - m_fLastTimeStep);
        }
        const uint32_t nColor = (uint32_t(m_afAlpha[k] * 255.0f) << 24) | 0x7F7F7Fu;
        DrawTextIdFitted(k_nFirstLine + k, 480.0f, fY, 26.0f, k_nDefaultFont, 450.0f, nColor, 0);
    }
    // Once the last line has passed the top the screen leaves at once: the
    // state timer is past the fade-out, so the close follows on the next update.
    if (m_nState == e_State_Open && LineY(m_nLineCount - 1) < 90.0f)
        m_nState = e_State_Closing;
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}
