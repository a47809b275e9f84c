/*
 * Runs the two screens that bind inputs to actions, one for keyboard and mouse and one for a pad.
 * Both show a window of k_nRows rows over a longer action list, and scrolling moves the focus or
 * the window start. A pressed row listens in Update, and its first input goes through Capture to
 * the menu's OnInputCaptured, which removes the same input from other actions. Each menu edits its
 * own copy of the bindings, loaded in Open and written to the shared record in OnClosed, which
 * then saves it and returns to the choice menu.
 */
#include "ui/menu_config.h"

#include <cmath>
#include <cstdio>

#include "input/pc_paddle.h"
#include "network/saves/control_bindings.h"
#include "ui/game_menu_services.h"
#include "ui/hud_widgets.h"
#include "ui/input_status.h"
#include "ui/menu_choose_input.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"

namespace
{
// Pressures below these values count as released; a reading equal to the threshold is already a
// press.
constexpr float k_fPressThresholdPad = 700.0f;
constexpr float k_fPressThresholdKey = 500.0f;
constexpr int k_nFirstPadText = 138693;
constexpr int k_nArrowRegion = 364;
constexpr int k_nDefaultsRegion = 450;
constexpr int k_nFrameRegion = 193;
constexpr uint32_t k_nLight = 0xFF541810u;
constexpr uint32_t k_nDark = 0xFF420D06u;
constexpr uint32_t k_nGrey = 0xFF7F7F7Fu;

// The 21 pad actions: goal, default button and label texts (0: none).
struct SPadAction
{
    int m_nGoal;
    int m_nDefault;
    int m_nText;
    int m_nSecondText;
};
// The position in this table is the action number used by m_anCodes and the labels, while the goal
// is the index into the saved pad codes. Action 2, for example, has goal 3 and default button 36.
// Goals and defaults must each stay unique: two actions with one goal would overwrite each other
// when saved.
constexpr SPadAction k_asPadActions[CMenuConfigPaddle::k_nActionCount] = {
    {0, 38, 133913, 0},       {1, 39, 133914, 0},  {3, 36, 133911, 0},  {2, 37, 133912, 0},
    {4, 44, 133917, 0},       {5, 45, 133918, 0},  {7, 42, 133915, 0},  {6, 43, 133916, 0},
    {22, 40, 134041, 0},      {43, 41, 134051, 0}, {24, 5, 134039, 0},  {25, 4, 134031, 134032},
    {33, 0, 134047, 0},       {29, 1, 134045, 0},  {20, 3, 134043, 0},  {23, 9, 134049, 0},
    {32, 2, 134029, 134030},  {30, 32, 134033, 0}, {31, 33, 134033, 0}, {34, 6, 134027, 0},
    {18, 7, 134037, 0},
};
// Actions 17 and 18 (the quick items' two directions) end with the escape
// code and the direction's picture tag.
constexpr int k_nTagEscapeText = 131102;
// The action number itself is added to this base, so action 17 uses text 131129 and action 18 uses
// 131130.
constexpr int k_nFirstDirectionTag = 131112;

void DrawPanel(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}

uint32_t WithAlpha(uint32_t p_nRgb, float p_fAlpha)
{
    const float fAlpha = p_fAlpha < 0.0f ? 0.0f : p_fAlpha > 1.0f ? 1.0f : p_fAlpha;
    return (uint32_t(fAlpha * 255.0f) << 24) | (p_nRgb & 0xFFFFFFu);
}

// The separator of two label texts: the second character of the space class.
std::u16string Separator()
{
    const std::u16string sSpaces = GetGameMenuServices().GetText(0x20004);
    // With fewer than two characters in the text there is nothing to pick, and a plain space is
    // used.
    return sSpaces.size() >= 2 ? sSpaces.substr(1, 1) : std::u16string(u" ");
}

// A plain button of the list screens: a region centred at (x, y) with a hit
// rectangle, press sound 133 and the zoom of a focused or pressed button.
CBaseButtonGame* MakeRegionButton(int p_nRegion, float p_fX, float p_fY, float p_fScaleY, float p_fHitX,
                                  float p_fHitWidth, float p_fHitHeight)
{
    auto* pButton = new CBaseButtonGame();
    // The sprite is added for states 0, 2 and 3 only; state 1 gets none.
    for (int nState : {0, 2, 3})
    {
        SButtonSprite sSprite;
        sSprite.m_nSprite = p_nRegion;
        sSprite.m_nColor = 0xFF808080u;
        sSprite.m_fX = p_fX;
        sSprite.m_fY = p_fY;
        sSprite.m_fScaleX = 1.0f;
        sSprite.m_fScaleY = p_fScaleY;
        sSprite.m_nCentred = 1;
        pButton->AddSprite(nState, sSprite);
    }
    // The hit rectangle has its own x, so it can reach beyond the picture. The defaults button is
    // drawn at 781, but its hit area is centred on 699 with width 256 and spans 571 to 827, which
    // takes in the texts drawn at 653.
    pButton->SetRect({p_fHitX, p_fY, p_fHitWidth, p_fHitHeight}, CEIHM_Button::e_Anchor_Centre);
    pButton->SetSounds(133, -1);
    pButton->m_afStateScale[0] = pButton->m_afStateScale[1] = 1.0f;
    pButton->m_afStateScale[2] = pButton->m_afStateScale[3] = 1.2f;
    return pButton;
}

// Sources 2 to 5, both ends included, count as the pointer.
bool IsPointerSource(int p_nSource)
{
    return p_nSource >= 2 && p_nSource <= 5;
}
} // namespace

// --- The capturing row ----------------------------------------------------------------

CButtonInput::CButtonInput(int p_nTextId, float p_fX, float p_fY)
{
    // Each state gets a label box and a value box that meet without a gap: the label is centred at
    // 317 with width 510 and ends at 572, where the value box, centred at 745 with width 346,
    // begins.
    for (int nState : {0, 2, 3})
    {
        SButtonText sText;
        sText.m_nTextId = p_nTextId;
        sText.m_nColor = nState == 0 ? 0xFF000000u : k_nGrey;
        sText.m_fX = p_fX;
        sText.m_fY = p_fY;
        sText.m_nFont = k_nDefaultFont;
        sText.m_fSize = 24.0f;
        sText.m_fMaxWidth = 310.0f;
        sText.m_nAlignment = 1;
        SetText(nState, sText);
        SButtonSprite sLabel;
        sLabel.m_nSprite = 0;
        sLabel.m_nColor = nState == 2 ? 0xFF000000u : k_nLight;
        sLabel.m_fX = p_fX;
        sLabel.m_fY = p_fY;
        sLabel.m_fScaleX = 510.0f;
        sLabel.m_fScaleY = 57.0f;
        sLabel.m_nCentred = 1;
        AddSprite(nState, sLabel);
        SButtonSprite sValue = sLabel;
        sValue.m_nColor = nState == 0 ? k_nLight : 0xFF000000u;
        sValue.m_fX = 904.0f - 159.0f;
        sValue.m_fScaleX = 346.0f;
        AddSprite(nState, sValue);
    }
    m_bShadow = true;
    m_fRowY = p_fY;
    // One hit rectangle serves both boxes: for x 317 it is centred at 497 and spans 69 to 925.
    SetRect({p_fX + 180.0f, p_fY, 856.0f, 57.0f}, e_Anchor_Centre);
    m_fPressTime = 0.05f;
}

// Changes just the text ID in the states the constructor filled; position, size and colours stay.
void CButtonInput::SetLabel(int p_nTextId)
{
    for (int nState : {0, 2, 3})
        m_asText[nState].m_nTextId = p_nTextId;
}

void CButtonInput::SetCustomText(const std::u16string& p_sText)
{
    m_sCustomText = p_sText;
    m_bCustomText = true;
}

void CButtonInput::SetState(int p_nState)
{
    CBaseButtonGame::SetState(p_nState);
    if (p_nState != e_State_Pressed)
        return;
    // The start of a capture: what the pad holds now must be let go first.
    IGameMenuServices& rServices = GetGameMenuServices();
    const int nPad = [this] {
        const auto* pOwner = dynamic_cast<const IInputCaptureOwner*>(GetMenu());
        return pOwner != nullptr ? pOwner->GetCapturePad() : 0;
    }();
    // Records each button already down, such as the one that validated the row, so that CapturePad
    // does not take it at once. Entries past the inputs a pad has are set to false without being
    // read.
    for (int j = 0; j < k_nPadButtons; ++j)
        m_abHeldAtStart[j] = j < CPCPaddle::e_InputCount && rServices.GetPadButtonPressure(nPad, j) >= k_fPressThresholdPad;
}

// The row's own code and kind must be set before the menu is told, because
// CMenuConfig::OnInputCaptured reads them back from the rows. The time is kept so that Update can
// hold the row for k_fReturnDelay before it returns to the focused state.
void CButtonInput::Capture(int p_nCode, int p_nKind)
{
    m_nCode = p_nCode;
    m_nKind = p_nKind;
    if (auto* pOwner = dynamic_cast<IInputCaptureOwner*>(GetMenu()))
        pOwner->OnInputCaptured(m_nId, p_nCode, p_nKind);
    m_fCaptureTime = m_fTimer;
    m_bCaptured = true;
}

// Takes the lowest numbered button that is newly pressed, and only that one. A button held at the
// start is skipped until a reading below the threshold clears its flag. If button 0 opened the
// row, it has to be released and pressed again to be bound.
void CButtonInput::CapturePad(int p_nPad)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    // Only the inputs a pad has: reading past them would read nothing real.
    for (int j = 0; j < CPCPaddle::e_InputCount; ++j)
    {
        if (rServices.GetPadButtonPressure(p_nPad, j) < k_fPressThresholdPad)
        {
            m_abHeldAtStart[j] = false;
            continue;
        }
        if (m_abHeldAtStart[j])
            continue;
        Capture(j, k_nKindPad);
        return;
    }
}

// Scans the mouse first, then the keys in rising order, and stops at the first hit, so one call
// binds at most one input.
void CButtonInput::CaptureKeyboard()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    // A mouse button wins over a key of the same frame. Only the winner is
    // taken, so a key pressed with it is not removed from its own action.
    // The movement inputs 4-7 are not buttons.
    for (int i = 0; i < k_nMouseCount; ++i)
    {
        if ((i >= 4 && i <= 7) || rServices.GetMousePressure(i) < k_fPressThresholdKey)
            continue;
        Capture(i, k_nKindMouse);
        return;
    }
    // Escape and Enter close and validate the menus: never bound here.
    for (int k = 1; k < k_nKeyCount; ++k)
    {
        if (k == 27 || rServices.GetKeyPressure(k) < k_fPressThresholdKey)
            continue;
        Capture(k, k_nKindKey);
        return;
    }
}

void CButtonInput::Update(float p_fTimeStep)
{
    CBaseButtonGame::Update(p_fTimeStep);
    // Listening waits until m_fTimer has passed k_fCaptureDelay. After a hit, m_bCaptured blocks a
    // second capture while the row is still in the pressed state.
    if (m_nState == e_State_Pressed && !m_bCaptured && m_fTimer > k_fCaptureDelay)
    {
        if (m_nPadMode == e_Mode_Pad)
        {
            const auto* pOwner = dynamic_cast<const IInputCaptureOwner*>(GetMenu());
            CapturePad(pOwner != nullptr ? pOwner->GetCapturePad() : 0);
        }
        else
            CaptureKeyboard();
    }
    // Ends the capture after the return delay. The matrix is opened before the state is set, so
    // focused is the last state written to this row. Clearing m_bCaptured lets the row listen
    // again the next time it is pressed.
    if (m_bCaptured && m_fTimer - m_fCaptureTime > k_fReturnDelay)
    {
        if (m_pMatrix != nullptr)
            m_pMatrix->Open();
        SetState(e_State_Focused);
        m_bCaptured = false;
    }
}

void CButtonInput::Render()
{
    if (m_bCustomText)
    {
        // The text IDs are set to -1 while the base class renders, so that it does not draw them
        // under the custom text. They are put back straight after, because the style lookup below
        // and later frames need them.
        int anIds[e_StateCount];
        for (int s = 0; s < e_StateCount; ++s)
        {
            anIds[s] = m_asText[s].m_nTextId;
            m_asText[s].m_nTextId = -1;
        }
        CBaseButtonGame::Render();
        for (int s = 0; s < e_StateCount; ++s)
            m_asText[s].m_nTextId = anIds[s];
        const int nState = m_nState >= 0 && m_nState < e_StateCount ? m_nState : 0;
        // The state's own style is used if it has a text ID, else that of state 0.
        const SButtonText& rText = m_asText[nState].m_nTextId != -1 ? m_asText[nState] : m_asText[0];
        if (m_bEnabled)
            DrawLabel(m_sCustomText, rText);
    }
    else
        CBaseButtonGame::Render();
    if (!m_bEnabled)
        return;
    auto* pMenu = dynamic_cast<CBaseMenuGame*>(GetMenu());
    if (pMenu == nullptr)
        return;
    if (m_nState == e_State_Pressed)
    {
        // The blinking "press a key" prompt.
        const float fAlpha = std::fabs(std::sin(4.0f * m_fTimer));
        pMenu->DrawTextIdFitted(k_nPromptText, 780.0f - 159.0f, m_fRowY, 24.0f, k_nDefaultFont, 260.0f,
                                WithAlpha(0x7F7F7Fu, fAlpha), 1);
        return;
    }
    // Only keys and mouse buttons are named here. A pad row stops at this test, and
    // CMenuConfigPaddle::Render draws its button name instead.
    if ((m_nKind != k_nKindKey && m_nKind != k_nKindMouse) || m_nCode < 0)
        return;
    IControlBindings* pBindings = GetControlBindings();
    if (pBindings == nullptr)
        return;
    const auto sName = pBindings->GetKeyName(m_nCode, m_nKind);
    // The name is copied element by element into UTF-16 units, with no code page conversion.
    const std::u16string sText(sName.begin(), sName.end());
    pMenu->DrawStringFitted(sText, 780.0f - 159.0f, m_fRowY - 16.0f, 24.0f, k_nDefaultFont, 260.0f,
                            m_nState == e_State_Focused ? k_nGrey : 0xFF000000u, 1);
}

// Codes from 32 up have a text of their own: 38 reads text 138731. Lower ones are spelled out, so
// 5 becomes "B5". Callers must leave out -1, the unbound code, which would come out as "B-1".
std::u16string GetPadButtonName(int p_nCode)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    if (p_nCode >= 32)
        return rServices.GetText(k_nFirstPadText + p_nCode);
    char acName[16];
    std::snprintf(acName, sizeof(acName), "B%d", p_nCode);
    return rServices.ConvertCodePage(acName, sizeof(acName));
}

// --- The arrows' matrix ------------------------------------------------------------------

void CMatrixInput::MoveUp()
{
    auto* pMenu = dynamic_cast<CInputListMenu*>(m_pMenu);
    if (pMenu != nullptr && !pMenu->IsCapturing())
        pMenu->ScrollUp();
}

void CMatrixInput::MoveDown()
{
    auto* pMenu = dynamic_cast<CInputListMenu*>(m_pMenu);
    if (pMenu != nullptr && !pMenu->IsCapturing())
        pMenu->ScrollDown();
}

// Passes the validation on as a menu result, which CloseListCommand turns into a press of the
// focused row.
void CMatrixInput::Validate()
{
    if (m_pMenu != nullptr)
        m_pMenu->Close(CEIHM_Menu::e_Result_Validate);
}

// --- What both lists share -------------------------------------------------------------

CInputListMenu::CInputListMenu(int p_nActions, int p_nDefaultsId, int p_nPadMode) : m_nActions(p_nActions)
{
    m_pDecor = new CDecorMenuPattern21();
    Init(4);
    auto* pArrows = new CMatrixInput();
    pArrows->Init(2, 1);
    AddMatrix(pArrows, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    auto* pRows = new CEIHM_ButtonMatrix();
    pRows->Init(k_nRows, 1);
    AddMatrix(pRows, 2, false);
    auto* pDefaults = new CEIHM_ButtonMatrix();
    pDefaults->Init(1, 1);
    AddMatrix(pDefaults, 3, false);

    CBaseButtonGame* pUp = MakeRegionButton(k_nArrowRegion, 317.0f, 164.0f, 1.0f, 317.0f, 366.0f, 57.0f);
    if (AddButton(pUp, 0, k_nResultUp, 0, 0) != 0)
        delete pUp;
    // The same picture as the up arrow, mirrored by a vertical scale of -1.
    CBaseButtonGame* pDown = MakeRegionButton(k_nArrowRegion, 317.0f, 563.0f, -1.0f, 317.0f, 366.0f, 57.0f);
    if (AddButton(pDown, 0, k_nResultDown, 1, 0) != 0)
        delete pDown;
    AddStockButtons(0, 1, -1);
    for (int i = 0; i < k_nRows; ++i)
    {
        // Rows start without a text; RefreshRows labels them when the screen opens.
        auto* pRow = new CButtonInput(-1, 317.0f, 221.0f + 57.0f * float(i));
        pRow->m_nPadMode = p_nPadMode;
        if (AddButton(pRow, 2, i, i, 0) != 0)
            delete pRow;
    }
    CBaseButtonGame* pReset = MakeRegionButton(k_nDefaultsRegion, 781.0f, 90.0f, 1.0f, 699.0f, 256.0f, 92.0f);
    if (AddButton(pReset, 3, p_nDefaultsId, 0, 0) != 0)
        delete pReset;
}

// The cast relies on matrix 2 holding nothing but CButtonInput. The result is null if the matrix
// or the cell is missing, and callers test for that.
CButtonInput* CInputListMenu::GetRow(int p_nRow) const
{
    const CEIHM_ButtonMatrix* pRows = GetMatrix(2);
    return pRows != nullptr ? static_cast<CButtonInput*>(pRows->GetCell(p_nRow, 0)) : nullptr;
}

bool CInputListMenu::IsCapturing() const
{
    for (int i = 0; i < k_nRows; ++i)
        if (const CButtonInput* pRow = GetRow(i); pRow != nullptr && pRow->IsCapturing())
            return true;
    return false;
}

void CInputListMenu::Update(float p_fTimeStep)
{
    CBaseMenuGame::Update(p_fTimeStep);
    // The base update may have closed the menu, and then no row must be focused again.
    if (m_nState == e_State_Closed)
        return;
    // The pointer may have moved the focus to another row.
    for (int i = 0; i < k_nRows; ++i)
        if (const CButtonInput* pRow = GetRow(i);
            pRow != nullptr && i != m_nFocusedRow && pRow->GetState() == CEIHM_Button::e_State_Focused)
        {
            m_nFocusedRow = i;
            break;
        }
    // Keeps the current row focused when something else took its state away. A pressed row is left
    // alone, since focusing it would cut off its capture.
    CButtonInput* pFocused = GetRow(m_nFocusedRow);
    if (pFocused != nullptr && pFocused->GetState() != CEIHM_Button::e_State_Focused &&
        pFocused->GetState() != CEIHM_Button::e_State_Pressed)
        pFocused->SetState(CEIHM_Button::e_State_Focused);
}

// Moves the focus one row, and at the edge of the window moves the window instead. With the window
// at 5, going up from row 0 keeps row 0 and starts the window at 4. At either end of the list it
// wraps: up from row 0 of window 0 goes to the last row of the last window. The window moves by
// one whatever the size of the delta, so pass 1 or -1, and the list needs at least k_nRows
// actions.
void CInputListMenu::StepFocus(int p_nDelta)
{
    const int nLastWindow = m_nActions - k_nRows;
    m_nFocusedRow += p_nDelta;
    if (m_nFocusedRow < 0)
    {
        if (m_nWindowStart == 0)
        {
            m_nFocusedRow = k_nRows - 1;
            m_nWindowStart = nLastWindow;
        }
        else
        {
            m_nFocusedRow = 0;
            --m_nWindowStart;
        }
    }
    else if (m_nFocusedRow >= k_nRows)
    {
        if (m_nWindowStart == nLastWindow)
        {
            m_nFocusedRow = 0;
            m_nWindowStart = 0;
        }
        else
        {
            m_nFocusedRow = k_nRows - 1;
            ++m_nWindowStart;
        }
    }
    FocusAfterScroll();
}

// Clears the old row's state before focusing the new one, then reloads the row contents, since the
// window start may have changed.
void CInputListMenu::FocusAfterScroll()
{
    if (CEIHM_ButtonMatrix* pRows = GetMatrix(2))
        pRows->ResetButtons();
    if (CButtonInput* pRow = GetRow(m_nFocusedRow))
        pRow->SetState(CEIHM_Button::e_State_Focused);
    RefreshRows();
}

// Handles the results common to both lists and returns true when nothing is left to do. On false,
// the caller still has to deal with the defaults button, the row IDs and anything else. The matrix
// a command came from is opened again because the menu itself stays open.
bool CInputListMenu::CloseListCommand(int p_nResult)
{
    const bool bCapturing = IsCapturing();
    switch (p_nResult)
    {
    case e_Result_Back:
    case e_Result_BackKey:
        // Back while a row listens is dropped: the capture goes on.
        if (bCapturing)
        {
            if (CEIHM_ButtonMatrix* pStock = GetMatrix(1))
                pStock->Open();
            return true;
        }
        // The qualified call goes past the derived Close, which would otherwise lead back here.
        CBaseMenuGame::Close(p_nResult);
        return true;
    case e_Result_Validate:
    {
        if (CEIHM_ButtonMatrix* pStock = GetMatrix(1))
            pStock->Open();
        CButtonInput* pRow = GetRow(m_nFocusedRow);
        // Pressing the row is what starts its capture, through CButtonInput::SetState. A
        // validation during a capture changes no row.
        if (!bCapturing && pRow != nullptr && pRow->GetState() == CEIHM_Button::e_State_Focused)
            pRow->SetState(CEIHM_Button::e_State_Pressed);
        return true;
    }
    case k_nResultUp:
    case k_nResultDown:
        if (!bCapturing)
        {
            if (p_nResult == k_nResultUp)
                ScrollUp();
            else
                ScrollDown();
        }
        if (CEIHM_ButtonMatrix* pArrows = GetMatrix(0))
            pArrows->Open();
        return true;
    default: return false;
    }
}

// Has to run before the base Render, so that the buttons are drawn over these panels.
void CInputListMenu::DrawListBackground()
{
    DrawPanel(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    DrawPanel(220.0f - 159.0f, 45.0f, 509.0f, 91.0f, k_nLight, 0);
    DrawPanel(1074.0f - 159.0f, 0.0f, 242.0f, 269.0f, k_nLight, 0);
    DrawPanel(730.0f - 159.0f, 0.0f, 345.0f, 592.0f, k_nDark, 0);
    // The list frame: the arrows' backings, the frame's corners and the
    // defaults button's box.
    DrawPanel(220.0f - 159.0f, 136.0f, 509.0f, 57.0f, k_nDark, 0);
    DrawPanel(220.0f - 159.0f, 534.0f, 509.0f, 58.0f, k_nDark, 0);
    GetMenuDraw()->DrawSprite(412.0f - 159.0f, 110.0f, k_nFrameRegion, 1.0f, 1.0f, 0xFF808080u, true, 0, 8, false);
    GetMenuDraw()->DrawSprite(412.0f - 159.0f, 500.0f, k_nFrameRegion, 1.0f, 1.0f, 0xFF808080u, true, 0, 8, false);
    DrawPanel(895.0f - 159.0f, 45.0f, 92.0f, 92.0f, k_nDark, 0);
    GetMenuDraw()->DrawSprite(879.0f - 159.0f, 39.0f, k_nFrameRegion, 1.0f, 1.0f, 0xFF808080u, true, 0, 8, false);
    DrawDecorUnderButtons(false);
}

// Runs after the buttons and the binding names. The closing fade comes last so that it covers the
// whole screen.
void CInputListMenu::DrawListTexts(int p_nTitle)
{
    DrawDecorOverButtons(true, true);
    const float fFade = GetFadeFactor();
    DrawTextIdFitted(138637, 653.0f, 72.0f, 21.0f, k_nDefaultFont, 115.0f, WithAlpha(0, fFade), 0);
    DrawTextIdFitted(138638, 653.0f, 102.0f, 21.0f, k_nDefaultFont, 115.0f, WithAlpha(0, fFade), 0);
    const bool bMenuLevel = GetGameMenuServices().IsMenuLevel();
    DrawTextIdFitted(bMenuLevel ? 133191 : 133222, 83.0f, 14.0f, 16.0f, k_nDefaultFont, 480.0f,
                     WithAlpha(0x7F7F7Fu, fFade), 1);
    DrawTitle(p_nTitle, 0xFF000000u);
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}

// --- Key remapping ---------------------------------------------------------------------

CMenuConfig::CMenuConfig() : CInputListMenu(Saves::kKeyboardGoalCount, k_nDefaultsId, CButtonInput::e_Mode_Keyboard)
{
}

// A negative player falls back to pad 0. Keyboard rows use this pad only for the held buttons
// recorded in SetState.
int CMenuConfig::GetCapturePad() const
{
    return m_nPlayer < 0 ? 0 : m_nPlayer;
}

// Rebuilds the whole working copy from the player's record, so edits not yet written there are
// lost. A goal out of range or a negative code leaves the pair unbound.
void CMenuConfig::LoadPairs()
{
    const Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    for (int a = 0; a < m_nActions; ++a)
    {
        const int nGoal = GetKeyboardActionGoal(a);
        SPair& rPair = m_aPairs[size_t(a)];
        rPair = {-1, CButtonInput::k_nKindNone};
        if (nGoal < 0 || nGoal >= Saves::kGoalCount || rBindings.m_anCodes[m_nPlayer][nGoal] < 0)
            continue;
        rPair.m_nCode = rBindings.m_anCodes[m_nPlayer][nGoal];
        // OnClosed writes the kind back as the device, so a pair reloads unchanged only while
        // k_nKindKey is 0 and k_nKindMouse is not.
        rPair.m_nKind = rBindings.m_anDevices[m_nPlayer][nGoal] != 0 ? CButtonInput::k_nKindMouse
                                                                     : CButtonInput::k_nKindKey;
    }
    RefreshRows();
}

// Copies the visible part of the pairs into the rows. The label texts are consecutive, so row i
// shows the text of action m_nWindowStart + i.
void CMenuConfig::RefreshRows()
{
    for (int i = 0; i < k_nRows; ++i)
    {
        CButtonInput* pRow = GetRow(i);
        if (pRow == nullptr)
            continue;
        const SPair& rPair = m_aPairs[size_t(m_nWindowStart + i)];
        pRow->m_nCode = rPair.m_nCode;
        pRow->m_nKind = rPair.m_nKind;
        pRow->SetLabel(k_nFirstLabel + m_nWindowStart + i);
    }
}

void CMenuConfig::Open()
{
    CBaseMenuGame::Open();
    const SKeyRemapRequest& rRequest = GetKeyRemapRequest();
    // Any player number other than 1 becomes 0. The player and the window start must be set before
    // LoadPairs, which indexes the record by one and fills the rows from the other.
    m_nPlayer = rRequest.m_nPlayer == 1 ? 1 : 0;
    m_nConfiguration = rRequest.m_nConfiguration;
    m_nWindowStart = 0;
    m_nFocusedRow = 0;
    LoadPairs();
}

// First copies the rows back, which brings the new binding into the pairs, then clears its
// duplicates. With the window at 3, a capture in row 2 belongs to action 5; if action 9 had the
// same code and kind, it becomes unbound. A key and a mouse button with equal codes do not clash,
// as the kinds differ.
void CMenuConfig::OnInputCaptured(int p_nRowId, int p_nCode, int p_nKind)
{
    for (int i = 0; i < k_nRows; ++i)
        if (const CButtonInput* pRow = GetRow(i))
            m_aPairs[size_t(m_nWindowStart + i)] = {pRow->m_nCode, pRow->m_nKind};
    // The last assignment wins: another action bound to the same input is left unbound.
    const int nTaken = m_nWindowStart + (p_nRowId >= 0 && p_nRowId < k_nRows ? p_nRowId : m_nFocusedRow);
    for (int a = 0; a < m_nActions; ++a)
    {
        SPair& rPair = m_aPairs[size_t(a)];
        if (a != nTaken && rPair.m_nCode == p_nCode && rPair.m_nKind == p_nKind)
            rPair = {-1, -1};
    }
    RefreshRows();
}

void CMenuConfig::Close(int p_nResult)
{
    if (CloseListCommand(p_nResult))
        return;
    if (p_nResult == k_nDefaultsId)
    {
        if (!IsCapturing())
        {
            // The defaults go straight into the shared record, not just into the working copy, and
            // the pairs are then reloaded from it.
            Saves::WriteKeyboardDefaults(Saves::GetControlBindings(), m_nPlayer);
            LoadPairs();
        }
        if (CEIHM_ButtonMatrix* pDefaults = GetMatrix(3))
            pDefaults->Open();
        return;
    }
    // A click on a row arrives here as its ID and must not close the menu.
    if (p_nResult >= 0 && p_nResult < k_nRows)
        return;
    CBaseMenuGame::Close(p_nResult);
}

// Writes the pairs whatever the result was, so leaving with back keeps the changes too. Unbound
// actions store -1 as both code and device, and goals outside the keyboard list are not touched.
void CMenuConfig::OnClosed()
{
    CBaseMenuGame::OnClosed();
    Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    for (int a = 0; a < m_nActions; ++a)
    {
        const int nGoal = GetKeyboardActionGoal(a);
        if (nGoal < 0 || nGoal >= Saves::kGoalCount)
            continue;
        const SPair& rPair = m_aPairs[size_t(a)];
        const bool bBound = rPair.m_nCode >= 0 &&
                            (rPair.m_nKind == CButtonInput::k_nKindKey || rPair.m_nKind == CButtonInput::k_nKindMouse);
        rBindings.m_anCodes[m_nPlayer][nGoal] = bBound ? rPair.m_nCode : -1;
        rBindings.m_anDevices[m_nPlayer][nGoal] = bBound ? rPair.m_nKind : -1;
    }
    // The configuration comes from the request; the input choice sets it to 0 for this screen, so
    // the player ends up on the keyboard.
    rBindings.m_anUsePad[m_nPlayer] = m_nConfiguration == 1 ? 1 : 0;
    GetGameMenuServices().SaveControlBindings();
    if (m_pOwner != nullptr)
        m_pOwner->OpenMenu(k_nChoiceMenu, false, false);
}

void CMenuConfig::Render()
{
    DrawListBackground();
    CBaseMenuGame::Render();
    DrawListTexts(138633);
}

// --- Pad configuration -----------------------------------------------------------------

CMenuConfigPaddle::CMenuConfigPaddle() : CInputListMenu(k_nActionCount, k_nDefaultsId, CButtonInput::e_Mode_Pad)
{
    // -1 marks an action without a button.
    m_anCodes.fill(-1);
}

int CMenuConfigPaddle::GetActionGoal(int p_nAction)
{
    return p_nAction >= 0 && p_nAction < k_nActionCount ? k_asPadActions[p_nAction].m_nGoal : -1;
}

int CMenuConfigPaddle::GetActionDefault(int p_nAction)
{
    return p_nAction >= 0 && p_nAction < k_nActionCount ? k_asPadActions[p_nAction].m_nDefault : -1;
}

// Joins the one or two texts of each action, adds the direction picture for actions 17 and 18,
// which share the same text, and cuts the result to 127 UTF-16 units.
void CMenuConfigPaddle::BuildLabels()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    const std::u16string sSeparator = Separator();
    for (int a = 0; a < k_nActionCount; ++a)
    {
        const SPadAction& rAction = k_asPadActions[a];
        std::u16string sLabel = rServices.GetText(rAction.m_nText);
        if (rAction.m_nSecondText != 0)
            sLabel += sSeparator + rServices.GetText(rAction.m_nSecondText);
        if (a == 17 || a == 18)
            sLabel += sSeparator + rServices.GetText(k_nTagEscapeText) + rServices.GetText(k_nFirstDirectionTag + a);
        if (sLabel.size() > 127)
            sLabel.resize(127);
        m_asLabels[size_t(a)] = sLabel;
    }
}

void CMenuConfigPaddle::RefreshRows()
{
    for (int i = 0; i < k_nRows; ++i)
        if (CButtonInput* pRow = GetRow(i))
        {
            // Render borrows the style of the text entry for the state, and falls back to state 0
            // while its ID is -1. The label ID is therefore set along with the custom text.
            pRow->SetLabel(k_nRowLabel);
            pRow->SetCustomText(m_asLabels[size_t(m_nWindowStart + i)]);
        }
}

void CMenuConfigPaddle::Open()
{
    CBaseMenuGame::Open();
    // The texts are read when the screen opens: the game's text bank is
    // loaded by then.
    BuildLabels();
    m_nFocusedRow = 0;
    m_nWindowStart = 0;
    m_anCodes.fill(-1);
    const Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    m_nPlayer = GetKeyRemapRequest().m_nPlayer == 1 ? 1 : 0;
    // Player 1 takes the first pad while player 0 plays on the keyboard.
    m_nPadIndex = m_nPlayer == 1 && rBindings.m_anUsePad[0] == 0 ? 0 : m_nPlayer;
    for (int a = 0; a < k_nActionCount; ++a)
    {
        const int nCode = rBindings.m_anPadCodes[m_nPlayer][GetActionGoal(a)];
        if (nCode >= 0)
            m_anCodes[size_t(a)] = nCode;
    }
    RefreshRows();
}

// In pointer mode the window itself moves by one, from the last window back to 0, and row 0 takes
// the focus. Otherwise the focus steps as in the key list.
void CMenuConfigPaddle::ScrollDown()
{
    const int nLastWindow = k_nActionCount - k_nRows;
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode)
    {
        m_nWindowStart = m_nWindowStart >= nLastWindow ? 0 : m_nWindowStart + 1;
        m_nFocusedRow = 0;
        FocusAfterScroll();
        return;
    }
    StepFocus(1);
}

// In pointer mode a window near the top moves directly, with 0 wrapping to the last one. From
// further down StepFocus does the work, and with row 0 focused that also moves the window up by
// one.
void CMenuConfigPaddle::ScrollUp()
{
    const int nLastWindow = k_nActionCount - k_nRows;
    if (g_pInputStatus != nullptr && g_pInputStatus->m_bPointerMode && m_nWindowStart < k_nRows)
    {
        m_nWindowStart = m_nWindowStart == 0 ? nLastWindow : m_nWindowStart - 1;
        m_nFocusedRow = 0;
        FocusAfterScroll();
        return;
    }
    StepFocus(-1);
}

void CMenuConfigPaddle::OnInputCaptured(int p_nRowId, int p_nCode, int)
{
    // The button is cleared everywhere before it is assigned; the other way round, the loop would
    // erase the new binding. The rows need no refresh, as Render reads m_anCodes directly.
    for (int& rCode : m_anCodes)
        if (rCode == p_nCode)
            rCode = -1;
    const int nRow = p_nRowId >= 0 && p_nRowId < k_nRows ? p_nRowId : m_nFocusedRow;
    m_anCodes[size_t(m_nWindowStart + nRow)] = p_nCode;
}

// The rows are opened before CloseListCommand asks whether one is capturing, so a pointer click on
// back can close the menu instead of being dropped. The defaults only fill m_anCodes here and
// reach the record in OnClosed.
void CMenuConfigPaddle::Close(int p_nResult)
{
    // A pointer click outside the rows drops a capture in progress.
    if (IsPointerSource(m_nInputSource) && (p_nResult < 0 || p_nResult >= k_nRows))
        if (CEIHM_ButtonMatrix* pRows = GetMatrix(2))
            pRows->Open();
    if (CloseListCommand(p_nResult))
        return;
    if (p_nResult == k_nDefaultsId)
    {
        if (!IsCapturing())
            for (int a = 0; a < k_nActionCount; ++a)
                m_anCodes[size_t(a)] = GetActionDefault(a);
        if (CEIHM_ButtonMatrix* pDefaults = GetMatrix(3))
            pDefaults->Open();
        return;
    }
    if (p_nResult >= 0 && p_nResult < k_nRows)
        return;
    CBaseMenuGame::Close(p_nResult);
}

// Stores the codes whatever the result was and puts the player on a pad. All goals are cleared
// first, so an action left unbound does not keep its old button.
void CMenuConfigPaddle::OnClosed()
{
    CBaseMenuGame::OnClosed();
    Saves::SControlBindings& rBindings = Saves::GetControlBindings();
    rBindings.m_anUsePad[m_nPlayer] = 1;
    for (int32_t& rCode : rBindings.m_anPadCodes[m_nPlayer])
        rCode = -1;
    for (int a = 0; a < k_nActionCount; ++a)
        if (m_anCodes[size_t(a)] >= 0)
            rBindings.m_anPadCodes[m_nPlayer][GetActionGoal(a)] = m_anCodes[size_t(a)];
    // Applying writes the fixed pad links over the table.
    GetGameMenuServices().SaveControlBindings();
    if (m_pOwner != nullptr)
        m_pOwner->OpenMenu(k_nChoiceMenu, false, false);
}

// The button names come after the base Render, to lie on top of the value boxes, and before
// DrawListTexts, so that the closing fade covers them.
void CMenuConfigPaddle::Render()
{
    DrawListBackground();
    CBaseMenuGame::Render();
    for (int i = 0; i < k_nRows; ++i)
    {
        const int nCode = m_anCodes[size_t(m_nWindowStart + i)];
        if (nCode < 0)
            continue;
        const bool bFocused = i == m_nFocusedRow;
        DrawStringFitted(GetPadButtonName(nCode), 621.0f, 221.0f + 57.0f * float(i) - 16.0f, 24.0f, k_nDefaultFont,
                         260.0f, bFocused ? k_nGrey : 0xFF000000u, 1);
    }
    DrawListTexts(138636);
}
