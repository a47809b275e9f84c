/*
 * Runs a small interactive test of the menu toolkit: a base column and a dialog grid whose buttons
 * and panels are drawn as filled rectangles. Init brings up the input layer, then builds and
 * registers both menus and opens the base one. Each Frame updates the pads, then the menus, then
 * draws. Sounds are only counted on the owning menu, and closing the base menu raises the flag
 * that WantsQuit reads. Init must have succeeded before Frame, WantsQuit or the menu accessors are
 * called, since they dereference the menu list unchecked.
 */
#include "ui_sandbox.h"

#include <SDL.h>

#include "input/default_layouts.h"
#include "input/direct_input.h"
#include "input/input_snapshot.h"
#include "input/paddle_manager.h"
#include "ui/button_matrix.h"
#include "ui/input_status.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"

namespace UiSandbox
{
namespace
{
// The steps exceed the button size by 20 units each way, which is the gap between neighbours.
constexpr float k_fButtonWidth = 180.0f;
constexpr float k_fButtonHeight = 60.0f;
constexpr float k_fButtonStepX = 200.0f;
constexpr float k_fButtonStepY = 80.0f;
constexpr uint32_t k_nPanelColor = 0xC0202020u;
// Indexed by button state; alpha is the top byte, then red, green and blue.
constexpr uint32_t k_anStateColor[4] = {0xFF808080u, 0xFF808080u, 0xFF3070E0u, 0xFFF09020u};
// The menu actions' goals: up, down, left, right, extra, back, validate.
constexpr int k_anActionGoals[CEIHM_InputStatus::e_ActionCount] = {8, 9, 10, 11, 18, 13, 12};

// The cast is unchecked, so these buttons must sit in a CSandboxMenu; a null menu stays null and
// callers test for it.
CSandboxMenu* MenuOf(const CEIHM_Button& p_rButton)
{
    return static_cast<CSandboxMenu*>(p_rButton.GetMenu());
}
} // namespace

CRendererDraw::CRendererDraw(SDL_Renderer* p_pRenderer, int p_nWidth, int p_nHeight) : m_pRenderer(p_pRenderer)
{
    const float fWidth = static_cast<float>(p_nWidth);
    const float fHeight = static_cast<float>(p_nHeight);
    // The tighter window side sets the scale: 1280 x 720 is wider than 4:3, so the scale is 1, the
    // left margin 160 and the top margin 0.
    m_fScale = fWidth / fHeight > 4.0f / 3.0f ? fHeight / 720.0f : fWidth / 960.0f;
    m_fLeft = (fWidth - 960.0f * m_fScale) * 0.5f;
    m_fTop = (fHeight - 720.0f * m_fScale) * 0.5f;
    // Without blending, the alpha of panels and fading buttons would have no effect.
    SDL_SetRenderDrawBlendMode(m_pRenderer, SDL_BLENDMODE_BLEND);
}

void CRendererDraw::DrawSpriteCentred(float p_fX, float p_fY, int, float p_fScaleX, float p_fScaleY,
                                      uint32_t p_nColor, bool, int, int, bool)
{
    // The position is the rectangle's centre and the scale arguments are its full size in menu
    // units, hence the half-size offset.
    const SDL_FRect sRect{m_fLeft + (p_fX - p_fScaleX * 0.5f) * m_fScale, m_fTop + (p_fY - p_fScaleY * 0.5f) * m_fScale,
                          p_fScaleX * m_fScale, p_fScaleY * m_fScale};
    SDL_SetRenderDrawColor(m_pRenderer, (p_nColor >> 16) & 0xFF, (p_nColor >> 8) & 0xFF, p_nColor & 0xFF,
                           p_nColor >> 24);
    SDL_RenderFillRectF(m_pRenderer, &sRect);
}

void CSandboxButton::Render()
{
    const CEIHM_Menu* pMenu = GetMenu();
    const float fFade = pMenu != nullptr ? pMenu->GetFadeFactor() : 1.0f;
    // An out-of-range state falls back to entry 0 rather than reading past the table.
    const int nState = m_nState >= 0 && m_nState < 4 ? m_nState : 0;
    DrawMenuRect(m_sRect.m_fX, m_sRect.m_fY, m_sRect.m_fWidth, m_sRect.m_fHeight,
                 FadeColor(k_anStateColor[nState], fFade));
}

void CSandboxButton::PlayPressSound(float)
{
    if (CSandboxMenu* pMenu = MenuOf(*this))
        ++pMenu->m_nPressSounds;
}

void CSandboxButton::PlayFocusSound(float)
{
    if (CSandboxMenu* pMenu = MenuOf(*this))
        ++pMenu->m_nFocusSounds;
}

void CSandboxButton::Activate()
{
    // The base menu's first button opens the dialog over it instead of closing.
    if (m_nId == e_Button_OpenDialog && m_pMatrix != nullptr)
    {
        CEIHM_Menu* pMenu = GetMenu();
        if (pMenu != nullptr && pMenu->GetOwner() != nullptr)
            pMenu->GetOwner()->OpenMenu(e_Menu_Dialog, true, false);
        // The focused state is set after the matrix-wide reset, so it is the last one written to
        // this button.
        m_pMatrix->ResetButtons();
        SetState(e_State_Focused);
        return;
    }
    CEIHM_Button::Activate();
}

// Three rows by one column give a 240 x 280 panel, which leaves 30 units around the outer buttons.
CSandboxMenu::CSandboxMenu(int p_nRows, int p_nColumns, float p_fCentreX, float p_fCentreY)
    : m_fCentreX(p_fCentreX), m_fCentreY(p_fCentreY), m_fWidth(p_nColumns * k_fButtonStepX + 40.0f),
      m_fHeight(p_nRows * k_fButtonStepY + 40.0f)
{
    Init(1);
    auto* pMatrix = new CEIHM_ButtonMatrix();
    pMatrix->Init(p_nRows, p_nColumns);
    AddMatrix(pMatrix, 0, true);
}

void CSandboxMenu::Render()
{
    // The panel goes first so that the buttons are painted over it.
    DrawMenuRect(m_fCentreX, m_fCentreY, m_fWidth, m_fHeight, FadeColor(k_nPanelColor, GetFadeFactor()));
    CEIHM_Menu::Render();
}

void CSandboxMenu::OnClosed()
{
    CEIHM_Menu::OnClosed();
    m_nLastResult = m_nResult;
    if (m_nMenuId == e_Menu_Base)
        m_bQuit = true;
}

CUiSandbox::CUiSandbox() = default;

CUiSandbox::~CUiSandbox()
{
    // The menus go before the paddle manager, which is destroyed only if Init created it.
    m_pMenus.reset();
    if (m_bOwnsPads)
        DestroyPaddleManager();
}

bool CUiSandbox::Init(int p_nWindowWidth, int p_nWindowHeight)
{
    CreateDirectInput();
    if (!IsDirectInputAvailable())
        return false;
    if (g_pPaddleManager == nullptr)
    {
        CreatePaddleManager();
        m_bOwnsPads = true;
    }
    CInputSnapshot::Get().SetClientSize(p_nWindowWidth, p_nWindowHeight);

    m_pMenus = std::make_unique<CEIHM_MenuList>();
    m_pMenus->Init(e_MenuCount, e_StackDepth, 960.0f, 720.0f);
    CEIHM_InputStatus* pStatus = m_pMenus->GetInputStatus();
    for (int a = 0; a < CEIHM_InputStatus::e_ActionCount; ++a)
        pStatus->SetActionCode(a, k_anActionGoals[a]);
    // A zero height would divide by zero, so the aspect is then left unset.
    if (p_nWindowHeight > 0)
        pStatus->SetDisplayAspect(static_cast<float>(p_nWindowWidth) / static_cast<float>(p_nWindowHeight));

    // The base menu: a column of three buttons on the left.
    auto* pBase = new CSandboxMenu(3, 1, 170.0f, 360.0f);
    for (int r = 0; r < 3; ++r)
    {
        auto* pButton = new CSandboxButton();
        pButton->SetRect({170.0f, 280.0f + r * k_fButtonStepY, k_fButtonWidth, k_fButtonHeight},
                         CEIHM_Button::e_Anchor_Centre);
        pBase->AddButton(pButton, 0, e_Button_OpenDialog + r, r, 0);
        pButton->SetEnabled(r != 1);
    }
    m_pMenus->RegisterMenu(pBase, e_Menu_Base);

    // The dialog: a 2 x 3 grid to the right, its middle cell of the second row disabled.
    auto* pDialog = new CSandboxMenu(2, 3, 620.0f, 400.0f);
    for (int r = 0; r < 2; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            auto* pButton = new CSandboxButton();
            pButton->SetRect({420.0f + c * k_fButtonStepX, 360.0f + r * k_fButtonStepY, k_fButtonWidth,
                              k_fButtonHeight},
                             CEIHM_Button::e_Anchor_Centre);
            // Row 1, column 1 gets id 20 + 3 + 1 = 24, the disabled cell.
            pDialog->AddButton(pButton, 0, e_Button_DialogFirst + r * 3 + c, r, c);
            pButton->SetEnabled(!(r == 1 && c == 1));
        }
    }
    m_pMenus->RegisterMenu(pDialog, e_Menu_Dialog);

    return m_pMenus->OpenMenu(e_Menu_Base, true, false) == 0;
}

CSandboxMenu& CUiSandbox::Base() const
{
    return *static_cast<CSandboxMenu*>(m_pMenus->GetMenu(e_Menu_Base));
}

CSandboxMenu& CUiSandbox::Dialog() const
{
    return *static_cast<CSandboxMenu*>(m_pMenus->GetMenu(e_Menu_Dialog));
}

// The shown flag latches only when OpenMenu returns 0, so a failed opening is retried next frame
// while the base is open; once latched, only the button reopens the dialog.
void CUiSandbox::Frame(float p_fTimeStep)
{
    if (g_pPaddleManager != nullptr)
        g_pPaddleManager->Update(p_fTimeStep);
    m_pMenus->Update(p_fTimeStep);
    // Both menus stacked at start: the dialog opens once the base is open.
    if (!m_bDialogShown && Base().GetState() == CEIHM_Menu::e_State_Open)
        m_bDialogShown = m_pMenus->OpenMenu(e_Menu_Dialog, true, false) == 0;
    m_pMenus->Render();
}

bool CUiSandbox::WantsQuit() const
{
    return Base().m_bQuit;
}
} // namespace UiSandbox
