/*
 * Polls the platform user status while the menu is open and ends it with result 1 once the status
 * is the available one. Update does the polling; a poll that fails sets m_bShowing, and until then
 * Render returns before drawing the dimming, the buttons or the text. Close holds back result 0
 * and Validate and passes other results to the base class. DrawTextLines is a free helper that
 * works on the menu it is given and takes the fade from it.
 */
#include "ui/menu_online_status.h"

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/menu_draw.h"

namespace
{
// The platform table's filler row text: no line.
constexpr int k_nPlatformNoText = 131075;
constexpr int k_anWaitingRows[4] = {0, 1, 2, 3};
constexpr int k_anBackRows[4] = {8, 9, 10, 11};
} // namespace

void DrawTextLines(CBaseMenuGame& p_rMenu, const int* p_pnTextIds, int p_nCount, uint32_t p_nColor)
{
    const uint32_t nColor = (uint32_t(p_rMenu.GetFadeFactor() * 255.0f) << 24) | (p_nColor & 0xFFFFFFu);
    for (int i = 0; i < p_nCount; ++i)
    {
        // A skipped id keeps its slot, since the height comes from i: four ids stand at y 280,
        // 320, 360 and 400 whichever of them are drawn.
        if (p_pnTextIds[i] <= 0 || p_pnTextIds[i] == k_nPlatformNoText)
            continue;
        p_rMenu.DrawTextIdFitted(p_pnTextIds[i], 480.0f, 360.0f - 20.0f * float(p_nCount) + 40.0f * float(i), 30.0f,
                                 k_nDefaultFont, 716.0f, nColor, 0);
    }
}

CMenuOnlineCheckStatus::CMenuOnlineCheckStatus()
{
    Init(2);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 0, false);
    auto* pHolder = new CEIHM_ButtonMatrix();
    pHolder->Init(1, 1);
    AddMatrix(pHolder, 1, true);
    AddStockButtons(2, 0, -1);
    for (int c = 0; c < 2; ++c)
        if (CEIHM_Button* pButton = pStock->GetCell(0, c))
            pButton->m_asText[0].m_nColor = 0xFF541810u;
    // A button without area, for the pad's validation to press.
    auto* pInvisible = new CEIHM_Button();
    pInvisible->SetRect({0.0f, 0.0f, 0.0f, 0.0f}, CEIHM_Button::e_Anchor_Edges);
    if (AddButton(pInvisible, 1, 0, 0, 0) != 0)
        delete pInvisible;
}

void CMenuOnlineCheckStatus::Open()
{
    CBaseMenuGame::Open();
    m_nPhase = 1;
    m_bLeaving = true;
    m_bShowing = false;
    const CEIHM_ButtonMatrix* pStock = GetMatrix(0);
    if (CEIHM_Button* pBack = pStock != nullptr ? pStock->GetCell(0, 0) : nullptr)
        pBack->ResetState();
}

void CMenuOnlineCheckStatus::Update(float p_fTimeStep)
{
    if (m_nState == e_State_Open)
    {
        if (m_nPhase == 1)
        {
            if (GetGameMenuServices().GetPlatformUserStatus() != k_nUserAvailable)
                m_bShowing = true;
            else
                m_nPhase = 0;
        }
        // Tested after the poll and not as its else, so the update that finds the service also
        // closes the notice. The result must not be 0, which Close holds back.
        if (m_nPhase == 0)
        {
            m_bLeaving = true;
            Close(1);
        }
    }
    CBaseMenuGame::Update(p_fTimeStep);
}

void CMenuOnlineCheckStatus::Close(int p_nResult)
{
    // Result 0 is the id of the button without area. Neither result reaches the base Close, so the
    // menu stays open.
    if (p_nResult == 0 || p_nResult == e_Result_Validate)
    {
        const int nStatus = GetGameMenuServices().GetPlatformUserStatus();
        if (nStatus == 0 || nStatus == 2)
            for (int i = 0; i < 2; ++i)
                if (CEIHM_ButtonMatrix* pMatrix = GetMatrix(i))
                    pMatrix->Open();
        return;
    }
    CBaseMenuGame::Close(p_nResult);
}

void CMenuOnlineCheckStatus::Render()
{
    if (!m_bShowing)
        return;
    // Full fade gives 204.5, cut to alpha 204, so the caller stays faintly visible.
    const float fAlpha = GetFadeFactor() * 255.0f * 0.8f + 0.5f;
    GetMenuDraw()->DrawSprite(0.0f, 0.0f, 0, 1280.0f, 720.0f, uint32_t(fAlpha) << 24, true, 1, 8, false);
    CBaseMenuGame::Render();
    IGameMenuServices& rServices = GetGameMenuServices();
    const int* pnRows = m_nPhase == 1 ? k_anWaitingRows : k_anBackRows;
    int anTexts[4];
    for (int i = 0; i < 4; ++i)
        anTexts[i] = rServices.GetPlatformTextId(pnRows[i]);
    DrawTextLines(*this, anTexts, 4, 0x541810u);
}
