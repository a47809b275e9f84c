/*
 * Runs the title screen, where releasing a pad button or key, or pressing a transparent button
 * that spans the grid, closes the menu and leads to the main menu. Update compares current
 * pressures with those kept in static arrays, records the input source and calls Close(0). Close
 * moves the starting pad to slot 0 before options and characters are reloaded, and OnClosed asks
 * the owner for the next menu. Render draws the prompt with the blink level that Update left
 * behind.
 */
#include "ui/menu_start.h"

#include <algorithm>

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"
#include "ui/warnings.h"

float CMenuStart::ms_fBlinkClock = 0.0f;
float CMenuStart::ms_aafPadPressure[k_nMaxPads][k_nPadButtons] = {};
float CMenuStart::ms_afKeyPressure[k_nKeys] = {};

namespace
{
// Escape and Enter start the game through the extra action; the left system
// key never does.
bool IsExcludedKey(int p_nKey)
{
    return p_nKey == 0 || p_nKey == 27 || p_nKey == 129;
}

// Sprite 0 takes the width and height in units where the logo passes a scale of 1, so it serves as
// a plain filled rectangle with its corner at the given position.
void DrawRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}
} // namespace

const std::u16string& CMenuStart::GetBuildText()
{
    // Built on the first call and kept, so later frames reuse the converted string. The date and
    // time are those at which this source file was compiled.
    static const std::u16string s_sText = GetGameMenuServices().ConvertCodePage("Build: " __DATE__ ", " __TIME__, 256);
    return s_sText;
}

CMenuStart::CMenuStart()
{
    m_pDecor = new CDecorMenuPattern10();
    SetFadeTimes(1.5f, 0.3f);
    Init(1);
    auto* pMatrix = new CMatrixStart();
    pMatrix->Init(1, 1);
    AddMatrix(pMatrix, 0, true);
    m_pStartButton = new CBaseButtonGame();
    SButtonSprite sSprite;
    // Zero alpha and zero scale leave nothing to see. What matters is the rectangle centred on
    // (480, 360), which reaches from (0, 0) to (960, 720).
    sSprite.m_nSprite = 0;
    sSprite.m_nColor = 0x00808080u;
    sSprite.m_fScaleX = sSprite.m_fScaleY = 0.0f;
    sSprite.m_nCentred = 1;
    m_pStartButton->AddSprite(0, sSprite);
    m_pStartButton->SetRect({480.0f, 360.0f, 960.0f, 720.0f}, CEIHM_Button::e_Anchor_Centre);
    m_pStartButton->SetSounds(135, -1);
    if (AddButton(m_pStartButton, 0, 0, 0, 0) != 0)
    {
        // A button that was not added has no matrix to own it, so it is freed here. The pointer
        // then stays null, which is why Update and Close test it.
        delete m_pStartButton;
        m_pStartButton = nullptr;
    }
}

void CMenuStart::Update(float p_fTimeStep)
{
    if (m_pStartButton != nullptr)
    {
        // A shown warning disables the button and shrinks its rectangle to nothing; both are
        // restored once the warning is gone. This comes before the base Update so that the base
        // works with this frame's setting.
        ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager();
        const bool bWarning = pWarnings != nullptr && pWarnings->GetShownWarning(0) != nullptr;
        m_pStartButton->SetEnabled(!bWarning);
        m_pStartButton->SetRect(bWarning ? SMenuRect{0.0f, 0.0f, 0.0f, 0.0f} : SMenuRect{480.0f, 360.0f, 960.0f, 720.0f},
                                CEIHM_Button::e_Anchor_Centre);
    }
    CBaseMenuGame::Update(p_fTimeStep);

    if (m_nState == e_State_Open)
    {
        const IGameMenuServices& rServices = GetGameMenuServices();
        // A release: above half the full pressure last update, below it now.
        const int nPads = std::clamp(rServices.GetPadCount(), 0, k_nMaxPads);
        bool bStarted = false;
        for (int i = 0; i < nPads && !bStarted; ++i)
        {
            // The inner loop runs on after a start, so the remaining buttons of this pad still
            // have their pressures recorded.
            for (int b = 0; b < k_nPadButtons; ++b)
            {
                const float fPressure = rServices.GetPadButtonPressure(i, b);
                // For example, 800 last update and 100 now is a release, while 800 followed by 600
                // is still a hold.
                if (!bStarted && ms_aafPadPressure[i][b] > k_fReleasePressure && fPressure < k_fReleasePressure)
                {
                    // Sources from 6 up stand for pads, and Close subtracts the 6 again. The
                    // source must be set before the call because Close reads it at once.
                    m_nInputSource = 6 + i;
                    Close(0);
                    bStarted = true;
                }
                ms_aafPadPressure[i][b] = fPressure;
            }
        }
        bool bKeyStarted = false;
        for (int k = 0; k < k_nKeys; ++k)
        {
            // Skipping the key here also skips the store below, so its entry stays at 0.
            if (IsExcludedKey(k))
                continue;
            const float fPressure = rServices.GetKeyPressure(k);
            if (!bKeyStarted && ms_afKeyPressure[k] > k_fReleasePressure && fPressure < k_fReleasePressure)
            {
                // A source below 6 makes Close leave the controllers as they are.
                m_nInputSource = 2;
                Close(0);
                bKeyStarted = true;
            }
            ms_afKeyPressure[k] = fPressure;
        }
    }

    // The prompt's blink: a triangle wave over 2 s.
    ms_fBlinkClock += p_fTimeStep;
    // A clock of 0.5 and one of 1.5 both give a level of 0.5. On the update that wraps the clock,
    // the level keeps its previous value.
    if (ms_fBlinkClock >= 2.0f)
        ms_fBlinkClock = 0.0f;
    else
        m_fBlinkLevel = ms_fBlinkClock < 1.0f ? ms_fBlinkClock : 2.0f - ms_fBlinkClock;
}

void CMenuStart::Open()
{
    CBaseMenuGame::Open();
    SetMatrixPlayer(-1, -1);
}

void CMenuStart::Close(int p_nResult)
{
    // Update passes 0 and gets through; another result counts only while the start button is
    // pressed, and is refused when there is no button.
    if (p_nResult != 0 && (m_pStartButton == nullptr || m_pStartButton->GetState() != CEIHM_Button::e_State_Pressed))
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    // The state is tested before the base Close runs, so a repeated call on a closing menu neither
    // swaps nor reloads. The swap comes first, so the reload runs with the starting pad already in
    // slot 0.
    if (m_nState != e_State_Closing && m_nInputSource >= 6)
        rServices.SwapControllers(m_nInputSource - 6, 0);
    if (m_nState != e_State_Closing)
        rServices.ReloadOptionsAndCharacters();
    CBaseMenuGame::Close(p_nResult);
    rServices.ReportSystemStats();
}

void CMenuStart::OnClosed()
{
    CBaseMenuGame::OnClosed();
    if (m_pOwner != nullptr)
        m_pOwner->OpenMenu(k_nMainMenu, true, false);
}

void CMenuStart::Render()
{
    // The background: the wide screen's fill and the panels, on the 960 x 720
    // grid drawn 159 units to the left.
    DrawRect(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    const struct
    {
        float x, y, w, h;
        uint32_t c;
    } aPanels[] = {
        {382.0f, 66.0f, 514.0f, 516.0f, 0xFF541810u}, {0.0f, 375.0f, 383.0f, 208.0f, 0xFF541810u},
        {0.0f, 582.0f, 1280.0f, 186.0f, 0xFF541810u}, {0.0f, 0.0f, 382.0f, 375.0f, 0xFF420D06u},
        {896.0f, 66.0f, 384.0f, 226.0f, 0xFF420D06u},
    };
    // The shift turns a panel's x of 382 into 223; y and the sizes are unchanged.
    for (const auto& r : aPanels)
        DrawRect(r.x - 159.0f, r.y, r.w, r.h, r.c, 0);
    GetMenuDraw()->DrawSpriteCentred(480.0f, 323.0f, k_nLogoRegion, 1.0f, 1.0f, 0xFF420D06u, true, 0, 8, false);

    if (m_pDecor != nullptr)
        m_pDecor->UpdateElements(m_fTimer);
    CBaseMenuGame::Render();
    if (m_pDecor != nullptr)
    {
        // The overlay and lines follow the base Render, so they are drawn after the buttons.
        m_pDecor->DrawOverlay(1.0f);
        m_pDecor->DrawLines(1.0f, 8);
    }

    IGameMenuServices& rServices = GetGameMenuServices();
    const int nPromptFont = rServices.GetLanguage() == 5 ? 0x30000 : 0x30001;
    // A level of 0.5 gives 127.5, cut to 127, so the colour becomes 0x7F7F7F7F. The clamp keeps
    // the alpha within its eight bits.
    const uint32_t nPromptAlpha = uint32_t(std::clamp(m_fBlinkLevel * 255.0f, 0.0f, 255.0f));
    DrawTextIdFitted(138723, 481.0f, 528.0f, 50.0f, nPromptFont, 400.0f, (nPromptAlpha << 24) | 0x7F7F7Fu, 0);
    const float afY[3] = {598.0f, 618.0f, 638.0f};
    for (int i = 0; i < 3; ++i)
        DrawTextIdFitted(131132 + i, 251.0f, afY[i], 15.0f, k_nDefaultFont, 500.0f, 0xFF000000u, 1);
    DrawStringFitted(GetBuildText(), 396.0f, 678.0f, 15.0f, k_nDefaultFont, 500.0f, 0xFF000000u, 1);

    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
    else if (m_nState == e_State_Opening)
        DrawCloseFade(1.0f);
}
