/*
 * Shared behaviour of the game's screens and their buttons, drawn in coordinates where the screen
 * is 960 by 720. A menu's update advances the open timer, turns pointer input into a close with a
 * result and plays the back sound through a latch that all menus share. Helpers fill the button
 * matrices with stock buttons and arrows whose close results come from the menu base. Text drawing
 * goes through one fitting routine that measures and shrinks, and most colours get their alpha
 * from the menu's fade factor. Buttons read the fade and draw layer back from the menu that holds
 * them, and interpolate their own zoom between state scales.
 */
#include "ui/game_menu.h"

#include <algorithm>
#include <ctime>

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/input_status.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"

// Starts armed, so the first Back of the session is heard. Update clears it when the sound plays
// and arms it again when it runs on a menu that is not closing.
bool CBaseMenuGame::ms_bBackSoundLatch = true;
int CBaseMenuGame::ms_nLastMenuSound = -1;

namespace
{
// Replaces the top byte of the colour, so an alpha already in p_nColor is lost. The alpha is on a
// 0 to 255 scale and is cut to a whole number: 0x808080 with 127.5 gives 0x7F808080. The clamp
// comes before the cast because converting a negative float to an unsigned type is undefined.
uint32_t WithAlpha(uint32_t p_nColor, float p_fAlpha255)
{
    const float fAlpha = std::clamp(p_fAlpha255, 0.0f, 255.0f);
    return (p_nColor & 0x00FFFFFFu) | (static_cast<uint32_t>(fAlpha) << 24);
}

constexpr size_t k_nAnsiTextLimit = 200;

// 8-bit text widened to game text, at most 200 characters.
std::u16string AnsiToText(const char* p_szText)
{
    return GetGameMenuServices().ConvertCodePage(p_szText, k_nAnsiTextLimit);
}

// Top-left corner of a box of that size placed by alignment at (x, y).
void PlaceText(int p_nAlignment, float p_fX, float p_fY, float p_fWidth, float p_fHeight, float& p_rX, float& p_rY)
{
    if (p_nAlignment == 1)
    {
        p_rX = p_fX;
        p_rY = p_fY;
    }
    else if (p_nAlignment == 2)
    {
        p_rX = p_fX - p_fWidth;
        p_rY = p_fY - p_fHeight;
    }
    else
    {
        p_rX = p_fX - p_fWidth / 2.0f;
        p_rY = p_fY - p_fHeight / 2.0f;
    }
}
} // namespace

// Measures again after each step because the caller places the text by the width and height of the
// final size. A text that is still too wide at the floor is returned at the floor, so the result
// can exceed p_fMaxWidth.
float FitTextSize(int p_nFont, const std::u16string& p_sText, float p_fSize, float p_fMaxWidth, float& p_rWidth,
                  float& p_rHeight)
{
    const IGameMenuServices& rServices = GetGameMenuServices();
    float fSize = std::max(p_fSize, k_fFittedTextFloor);
    rServices.MeasureText(p_nFont, p_sText, fSize, p_rWidth, p_rHeight);
    // The step is clamped to the floor and the comparison is strict, so the loop ends even when
    // the text never fits. A size of 20 that is too wide is tried at 19.8, then 19.6, and so on.
    while (p_rWidth > p_fMaxWidth && fSize > k_fFittedTextFloor)
    {
        fSize = std::max(fSize - k_fFittedTextStep, k_fFittedTextFloor);
        rServices.MeasureText(p_nFont, p_sText, fSize, p_rWidth, p_rHeight);
    }
    return fSize;
}

CBaseMenuGame::CBaseMenuGame()
{
    m_fFadeOutTime = 0.3f;
    m_nView = 0;
}

// The menu owns its decor through a raw pointer, so whoever sets m_pDecor must hand over a heap
// object that nothing else deletes.
CBaseMenuGame::~CBaseMenuGame()
{
    delete m_pDecor;
}

void CBaseMenuGame::Update(float p_fTimeStep)
{
    // The base runs first, so the checks below see the state it leaves behind for this frame.
    CEIHM_Menu::Update(p_fTimeStep);
    // Time counts only while the menu is fully open. The limit is tested before the addition, so
    // the timer can end up past 42 by at most one step and then stays there until Open resets it.
    if (m_nState == e_State_Open && m_fOpenTimer < k_fOpenTimerLimit)
        m_fOpenTimer += p_fTimeStep;

    if (m_bPointerEnabled && g_pInputStatus != nullptr)
    {
        // The count reported by the input source is capped to the size of the pointer table, which
        // keeps the index below in range.
        const int nPointers = std::min(g_pInputStatus->GetSource().GetPointerCount(), CEIHM_InputStatus::e_MaxPointer);
        for (int i = 0; i < nPointers; ++i)
        {
            const CEIHM_InputStatus::SPointer& rPointer = g_pInputStatus->m_asPointer[i];
            // An edge on button 1 while it is not held is the moment of its release, so holding
            // the button down does not close the menu.
            if (rPointer.m_abEdge[1] && !rPointer.m_abHeld[1])
            {
                // Pointers use input sources from 2 upwards, which is the range AcceptsInputFrom
                // tests for. The source is stored before Close so that it is in place when the
                // close is handled.
                m_nInputSource = 2 + i;
                Close(e_Result_Back);
            }
        }
    }

    const bool bClosing = m_nState == e_State_Closing;
    // A closing menu passes here on each update of its fade, and the latch keeps the sound to one
    // play. Closing with another result, such as Validate, leaves the latch alone and plays
    // nothing here.
    if (ms_bBackSoundLatch && bClosing && (m_nResult == e_Result_BackKey || m_nResult == e_Result_Back))
    {
        ms_bBackSoundLatch = false;
        GetGameMenuServices().PlaySoundOutsideGameplay(k_nBackSound, 1.0f, 1.0f);
    }
    else if (!bClosing)
        ms_bBackSoundLatch = true;
}

// Restarts the decor and sets the timer to zero, so a menu that is opened again runs its opening
// from the start. With one local player or none the matrices are given to player 0, otherwise -1
// is passed in place of a player.
void CBaseMenuGame::Open()
{
    if (m_pDecor != nullptr)
        m_pDecor->Restart();
    CEIHM_Menu::Open();
    m_fOpenTimer = 0.0f;
    SetMatrixPlayer(GetGameMenuServices().GetLocalPlayerCount() <= 1 ? 0 : -1, -1);
}

// The last voice is shared by all menus, so the open sound of one screen cuts off the close sound
// of the screen before it. A menu without an open sound returns before the stop and lets the
// earlier sound ring out.
void CBaseMenuGame::PlayOpenSound(float p_fVolume)
{
    if (m_nOpenSound == -1)
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    rServices.StopGameSound(ms_nLastMenuSound);
    ms_nLastMenuSound = rServices.PlaySoundOutsideGameplay(m_nOpenSound, p_fVolume, 1.0f);
}

// Uses the same shared voice as PlayOpenSound, so at most one of these open and close sounds is
// tracked at a time.
void CBaseMenuGame::PlayCloseSound(float p_fVolume)
{
    if (m_nCloseSound == -1)
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    rServices.StopGameSound(ms_nLastMenuSound);
    ms_nLastMenuSound = rServices.PlaySoundOutsideGameplay(m_nCloseSound, p_fVolume, 1.0f);
}

bool CBaseMenuGame::PlayerUsesPad(int p_nPlayer) const
{
    return GetGameMenuServices().GetInputDeviceType(p_nPlayer) == 1;
}

// Ownership matters only on platform variant 0 with at least two local players, and only for
// players 0 and 1. Every other case accepts the input. The answer depends on m_nInputSource, so
// that must be set before this is asked.
bool CBaseMenuGame::AcceptsInputFrom(int p_nPlayer) const
{
    const IGameMenuServices& rServices = GetGameMenuServices();
    if (rServices.GetPlatformVariant() != 0 || rServices.GetLocalPlayerCount() <= 1)
        return true;
    if (p_nPlayer != 0 && p_nPlayer != 1)
        return true;
    // Pads are numbered from 6: player 0 is source 6 and player 1 is source 7.
    const int nPadSource = 6 + p_nPlayer;
    switch (rServices.GetInputDeviceType(p_nPlayer))
    {
    case 1: return m_nInputSource == nPadSource;
    // A player on device type 0 may use one of the pointer sources 2 to 5 and also the pad of the
    // same number. A player on device type 1 is held to that pad alone.
    case 0: return (m_nInputSource >= 2 && m_nInputSource <= 5) || m_nInputSource == nPadSource;
    default: return true;
    }
}

bool CBaseMenuGame::IsMenuStacked(int p_nId) const
{
    return m_pOwner != nullptr && m_pOwner->IsMenuOpen(p_nId);
}

// Enables the Validate button only while an entry of the list has the focus or is pressed. Expects
// the list in matrix 0 and the stock buttons in matrix 1, with Validate in row 0 at p_nColumn.
// With fewer matrices or an empty cell nothing changes.
void CBaseMenuGame::UpdateValidateButton(int p_nColumn)
{
    if (m_nMatrixCount < 2)
        return;
    CEIHM_ButtonMatrix* pList = GetMatrix(0);
    CEIHM_ButtonMatrix* pStock = GetMatrix(1);
    if (pList == nullptr || pStock == nullptr)
        return;
    bool bAny = false;
    // Both loop conditions test bAny, so the first match ends the whole search and is not
    // overwritten by a later cell.
    for (int r = 0; r < pList->GetRows() && !bAny; ++r)
    {
        for (int c = 0; c < pList->GetColumns() && !bAny; ++c)
        {
            const CEIHM_Button* pButton = pList->GetCell(r, c);
            bAny = pButton != nullptr && (pButton->GetState() == CEIHM_Button::e_State_Focused ||
                                          pButton->GetState() == CEIHM_Button::e_State_Pressed);
        }
    }
    if (CEIHM_Button* pValidate = pStock->GetCell(0, p_nColumn))
        pValidate->SetEnabled(bAny);
}

// Back goes to row 0, column 0, and Validate beside it. Sprites and text are set for state 0 only,
// and Render falls back to them for the other states.
void CBaseMenuGame::AddStockButtons(int p_nWhich, int p_nMatrix, int p_nPressSound)
{
    auto Make = [](bool p_bBack) {
        auto* pButton = new CBaseButtonGame();
        // States 2 and 3 are drawn 1.2 times larger. GetZoom animates the change.
        pButton->m_afStateScale[2] = pButton->m_afStateScale[3] = 1.2f;
        SButtonText sText;
        sText.m_nTextId = p_bBack ? 133180 : 133179;
        sText.m_nColor = 0xFF7F7F7Fu;
        sText.m_nFont = k_nDefaultFont;
        sText.m_fSize = 26.0f;
        sText.m_fMaxWidth = 130.0f;
        sText.m_fX = p_bBack ? 145.0f : 810.0f;
        sText.m_fY = p_bBack ? 640.0f : 641.0f;
        sText.m_nAlignment = p_bBack ? 0 : 2;
        pButton->SetText(0, sText);
        SButtonSprite sSprite;
        sSprite.m_nCentred = 1;
        sSprite.m_fX = p_bBack ? 91.0f : 870.0f;
        sSprite.m_fY = 645.0f;
        sSprite.m_nSprite = 193;
        sSprite.m_nColor = p_bBack ? 0xFF800000u : 0xFF008000u;
        // AddSprite is called in drawing order, so sprite 193 lies under the icon added next. The
        // same struct is reused to keep position and centring equal for both.
        pButton->AddSprite(0, sSprite);
        sSprite.m_nSprite = p_bBack ? 365 : 362;
        sSprite.m_nColor = p_bBack ? 0xFF7F1B1Bu : 0xFF1B7F1Bu;
        pButton->AddSprite(0, sSprite);
        pButton->SetRect({p_bBack ? 135.0f : 825.0f, 641.0f, 180.0f, 100.0f}, CEIHM_Button::e_Anchor_Centre);
        return pButton;
    };
    const CEIHM_ButtonMatrix* pMatrix = GetMatrix(p_nMatrix);
    // Validate takes column 1 next to Back, but column 0 in a matrix that has a single column.
    const int nValidateColumn = pMatrix != nullptr && pMatrix->GetColumns() == 1 ? 0 : 1;
    if (p_nWhich == 0 || p_nWhich == 2)
    {
        CBaseButtonGame* pBack = Make(true);
        // A result other than 0 means the menu did not take the button, so it still belongs to
        // this function and is deleted here. The other Add functions follow the same rule.
        if (AddButton(pBack, p_nMatrix, e_Result_Back, 0, 0) != 0)
            delete pBack;
    }
    if (p_nWhich == 1 || p_nWhich == 2)
    {
        CBaseButtonGame* pValidate = Make(false);
        pValidate->SetSounds(p_nWhich == 1 ? p_nPressSound : -1, -1);
        if (AddButton(pValidate, p_nMatrix, e_Result_Validate, 0, nValidateColumn) != 0)
            delete pValidate;
    }
}

// The arrows sit side by side in row 0, the first closing with the previous tab result and the
// second with the one after it. This relies on the next tab value directly following the previous
// tab value.
void CBaseMenuGame::AddPageArrows(int p_nMatrix)
{
    for (int i = 0; i < 2; ++i)
    {
        auto* pButton = new CBaseButtonGame();
        pButton->m_afStateScale[2] = pButton->m_afStateScale[3] = 1.2f;
        const float fX = i == 0 ? 180.0f : 780.0f;
        SButtonSprite sSprite;
        sSprite.m_nCentred = 1;
        sSprite.m_nColor = 0xFF808080u;
        sSprite.m_fX = fX;
        sSprite.m_fY = 544.0f;
        sSprite.m_nSprite = 193;
        pButton->AddSprite(0, sSprite);
        sSprite.m_nSprite = 363;
        // Both arrows use one picture. Negative scales on both axes turn it by half a turn, so the
        // second arrow points the other way.
        if (i == 1)
            sSprite.m_fScaleX = sSprite.m_fScaleY = -1.0f;
        pButton->AddSprite(0, sSprite);
        pButton->SetRect({fX, 544.0f, 93.0f, 95.0f}, CEIHM_Button::e_Anchor_Centre);
        pButton->SetSounds(133, -1);
        if (AddButton(pButton, p_nMatrix, e_Result_PreviousTab + i, 0, i) != 0)
            delete pButton;
    }
}

// Same scheme as AddPageArrows, but the arrows are stacked in rows 0 and 1 of column 0, and the
// second is mirrored on the vertical axis only.
void CBaseMenuGame::AddVerticalPageArrows(int p_nMatrix)
{
    for (int i = 0; i < 2; ++i)
    {
        auto* pButton = new CBaseButtonGame();
        pButton->m_afStateScale[2] = pButton->m_afStateScale[3] = 1.2f;
        const float fY = i == 0 ? 164.0f : 563.0f;
        SButtonSprite sSprite;
        sSprite.m_nCentred = 1;
        sSprite.m_nColor = 0xFF808080u;
        sSprite.m_fX = 244.0f;
        sSprite.m_fY = fY;
        sSprite.m_nSprite = 364;
        if (i == 1)
            sSprite.m_fScaleY = -1.0f;
        pButton->AddSprite(0, sSprite);
        pButton->SetRect({244.0f, fY, 366.0f, 57.0f}, CEIHM_Button::e_Anchor_Centre);
        pButton->SetSounds(133, -1);
        if (AddButton(pButton, p_nMatrix, e_Result_PreviousTab + i, i, 0) != 0)
            delete pButton;
    }
}

void CBaseMenuGame::AddTabArrows(int p_nMatrix, int p_nSide)
{
    // Each side has its own pair of arrows: the left pair starts at 13 and the right pair at 539.
    const float fX0 = p_nSide == 1 ? 539.0f : 13.0f;
    for (int i = 0; i < 2; ++i)
    {
        auto* pButton = new CBaseButtonGame();
        pButton->m_afStateScale[2] = pButton->m_afStateScale[3] = 1.2f;
        const float fX = i == 0 ? fX0 : fX0 + 415.5f;
        SButtonSprite sSprite;
        sSprite.m_nCentred = 1;
        sSprite.m_nColor = 0xFF808080u;
        sSprite.m_fX = fX;
        sSprite.m_fY = 642.0f;
        sSprite.m_nSprite = 363;
        if (i == 1)
            sSprite.m_fScaleX = sSprite.m_fScaleY = -1.0f;
        pButton->AddSprite(0, sSprite);
        pButton->SetRect({fX, 642.0f, 64.0f, 64.0f}, CEIHM_Button::e_Anchor_Centre);
        pButton->SetSounds(132, -1);
        if (AddButton(pButton, p_nMatrix, e_Result_PreviousTab + i, 0, i) != 0)
            delete pButton;
    }
}

// Moves arrows that already exist in cells (0, 0) and (0, 1) to the given side without creating
// new ones. Cells without a button are skipped.
void CBaseMenuGame::PlaceTabArrows(int p_nMatrix, int p_nSide)
{
    CEIHM_ButtonMatrix* pMatrix = GetMatrix(p_nMatrix);
    if (pMatrix == nullptr)
        return;
    const float fX0 = p_nSide == 1 ? 539.0f : 13.0f;
    for (int i = 0; i < 2; ++i)
    {
        CEIHM_Button* pButton = pMatrix->GetCell(0, i);
        if (pButton == nullptr)
            continue;
        const float fX = i == 0 ? fX0 : fX0 + 416.0f;
        // Sprite positions are screen positions, not offsets from the button, so they have to be
        // moved together with the rectangle that is set after this loop. Only the sprites of state
        // 0 are touched, which Render also uses for states without sprites of their own.
        for (SButtonSprite& rSprite : pButton->m_aaSprites[0])
        {
            rSprite.m_fX = fX;
            rSprite.m_fY = 642.0f;
            rSprite.m_fScaleX = i == 0 ? 1.0f : -1.0f;
            rSprite.m_fScaleY = 1.0f;
        }
        pButton->SetRect({fX, 642.0f, 64.0f, 64.0f}, CEIHM_Button::e_Anchor_Centre);
    }
}

// The alpha here is 0 to 1 and does not include the menu's fade, so a caller that wants the fade
// must multiply it in.
void CBaseMenuGame::DrawTextIdFittedAlpha(int p_nTextId, float p_fX, float p_fY, float p_fSize, int p_nFont,
                                          float p_fMaxWidth, float p_fAlpha, int p_nAlignment)
{
    DrawTextIdFitted(p_nTextId, p_fX, p_fY, p_fSize, p_nFont, p_fMaxWidth,
                     WithAlpha(0x808080u, 255.0f * std::clamp(p_fAlpha, 0.0f, 1.0f)), p_nAlignment);
}

// Black text centred on (x, y). A fade factor of 0.5 with strength 1 gives alpha 127.
void CBaseMenuGame::DrawFadedTextId(int p_nTextId, float p_fX, float p_fY, float p_fSize, float p_fStrength)
{
    DrawTextIdFitted(p_nTextId, p_fX, p_fY, p_fSize, k_nDefaultFont, 420.0f,
                     WithAlpha(0u, GetFadeFactor() * p_fStrength * 255.0f), 0);
}

void CBaseMenuGame::DrawTitleGrey(int p_nTextId)
{
    DrawTitle(p_nTextId, 0xFF808080u);
}

// Formats through the C library, so the result follows the locale set for the program. In the C
// locale 14 and 5 give 14:05:00, eight characters, of which five are kept: 14:05. If strftime
// returns 0 the length stays 0 instead of wrapping below zero.
std::u16string CBaseMenuGame::FormatHourMinute(int p_nHour, int p_nMinute)
{
    std::tm sTime{};
    sTime.tm_hour = p_nHour;
    sTime.tm_min = p_nMinute;
    char acBuffer[64] = {};
    size_t nLength = std::strftime(acBuffer, sizeof(acBuffer), "%X", &sTime);
    // Drop the seconds: the last three characters.
    nLength = nLength >= 3 ? nLength - 3 : 0;
    return GetGameMenuServices().ConvertCodePage(acBuffer, nLength);
}

void CBaseMenuGame::DrawStringFitted(const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize, int p_nFont,
                                     float p_fMaxWidth, uint32_t p_nColor, int p_nAlignment)
{
    float fWidth = 0.0f, fHeight = 0.0f, fX = 0.0f, fY = 0.0f;
    const float fSize = FitTextSize(p_nFont, p_sText, p_fSize, p_fMaxWidth, fWidth, fHeight);
    PlaceText(p_nAlignment, p_fX, p_fY, fWidth, fHeight, fX, fY);
    GetGameMenuServices().DrawText(p_nFont, p_sText, fX, fY, fSize, p_nColor, 0, m_nDrawLayer);
}

// Does the same as DrawStringFitted, but passes a mode on to the text drawing. DrawStringFitted is
// the case of mode 0.
void CBaseMenuGame::DrawFittedText(const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize, int p_nFont,
                                   float p_fMaxWidth, uint32_t p_nColor, int p_nAlignment, int p_nMode)
{
    float fWidth = 0.0f, fHeight = 0.0f, fX = 0.0f, fY = 0.0f;
    const float fSize = FitTextSize(p_nFont, p_sText, p_fSize, p_fMaxWidth, fWidth, fHeight);
    PlaceText(p_nAlignment, p_fX, p_fY, fWidth, fHeight, fX, fY);
    GetGameMenuServices().DrawText(p_nFont, p_sText, fX, fY, fSize, p_nColor, p_nMode, m_nDrawLayer);
}

// With a shadow the text is grey, its alpha is the menu fade times p_fAlpha, and p_nColor is not
// used. Without one p_nColor is drawn as passed, so its top byte must already hold the wanted
// alpha.
void CBaseMenuGame::DrawAnsiStringFitted(const char* p_szText, float p_fX, float p_fY, float p_fSize, int p_nFont,
                                         float p_fMaxWidth, float p_fAlpha, uint32_t p_nColor, bool p_bShadow,
                                         int p_nAlignment)
{
    const std::u16string sText = AnsiToText(p_szText);
    const float fFade = GetFadeFactor();
    if (p_bShadow)
    {
        float fWidth = 0.0f, fHeight = 0.0f, fX = 0.0f, fY = 0.0f;
        // Text and shadow share one fitted size and one position, so the shadow stays exactly 7
        // units to the right and below.
        const float fSize = FitTextSize(p_nFont, sText, p_fSize, p_fMaxWidth, fWidth, fHeight);
        PlaceText(p_nAlignment, p_fX, p_fY, fWidth, fHeight, fX, fY);
        IGameMenuServices& rServices = GetGameMenuServices();
        rServices.DrawText(p_nFont, sText, fX + 7.0f, fY + 7.0f, fSize, WithAlpha(0x1E0000u, 170.0f * fFade), 0,
                           m_nDrawLayer);
        rServices.DrawText(p_nFont, sText, fX, fY, fSize, WithAlpha(0x808080u, 255.0f * fFade * p_fAlpha), 0,
                           m_nDrawLayer);
        return;
    }
    DrawFittedText(sText, p_fX, p_fY, p_fSize, p_nFont, p_fMaxWidth, p_nColor, p_nAlignment, 0);
}

// Passes the alpha twice: as a factor for the shadowed text and inside the black colour for the
// plain text.
void CBaseMenuGame::DrawAnsiStringFittedBlack(const char* p_szText, float p_fX, float p_fY, float p_fSize,
                                              int p_nFont, float p_fMaxWidth, float p_fAlpha, bool p_bShadow,
                                              int p_nAlignment)
{
    DrawAnsiStringFitted(p_szText, p_fX, p_fY, p_fSize, p_nFont, p_fMaxWidth, p_fAlpha,
                         WithAlpha(0u, 255.0f * p_fAlpha), p_bShadow, p_nAlignment);
}

// The mode depends on the half of the screen: texts that start right of the middle, x above 480,
// use mode 5 and the others mode 4.
void CBaseMenuGame::DrawLegendText(int p_nTextId, float p_fX, float p_fY, bool p_bFade, float p_fMaxWidth,
                                   int p_nAlignment)
{
    const float fFactor = p_bFade ? GetFadeFactor() : 1.0f;
    DrawFittedText(GetGameMenuServices().GetText(p_nTextId), p_fX, p_fY, 17.0f, k_nDefaultFont, p_fMaxWidth,
                   WithAlpha(0x808080u, 255.0f * fFactor), p_nAlignment, p_fX > 480.0f ? 5 : 4);
}

// While both goals are down, the previous tab wins. The pad source is stored before Close, as with
// pointers in Update.
void CBaseMenuGame::CheckTabKeys(int p_nPlayer)
{
    if (g_pInputStatus == nullptr)
        return;
    if (m_pOwner != nullptr)
    {
        // The goals are read as held, not as pressed this frame. Waiting until no menu on the
        // stack is opening or closing keeps a held key from requesting another tab in the middle
        // of a change.
        for (int i = 0; i < m_pOwner->GetOpenCount(); ++i)
        {
            const CEIHM_Menu* pMenu = m_pOwner->GetMenu(m_pOwner->GetStackEntry(i));
            if (pMenu != nullptr && (pMenu->GetState() == e_State_Opening || pMenu->GetState() == e_State_Closing))
                return;
        }
    }
    if (g_pInputStatus->IsGoalDown(p_nPlayer, k_nGoalPreviousTab))
    {
        m_nInputSource = 6 + p_nPlayer;
        Close(e_Result_PreviousTab);
    }
    else if (g_pInputStatus->IsGoalDown(p_nPlayer, k_nGoalNextTab))
    {
        m_nInputSource = 6 + p_nPlayer;
        Close(e_Result_NextTab);
    }
}

void CBaseMenuGame::DrawLegend(int p_nView, bool p_bFade)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    if (rServices.GetPlatformVariant() != 0)
        return;
    // The legend goes to the given player view only; the layer's view is
    // given back afterwards.
    const int32_t nPreviousView = Get2DView();
    Set2DView(p_nView);
    DrawLegendIn(p_bFade);
    Set2DView(nPreviousView);
}

// Draws the strip first, so it also appears for a menu without an owner, and then a hint for each
// open tab whose player uses a pad. p_bFade controls only the strip, as the hints follow the fade
// in either case.
void CBaseMenuGame::DrawLegendIn(bool p_bFade)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    const float fFactor = p_bFade ? GetFadeFactor() : 1.0f;
    GetMenuDraw()->DrawSprite(0.0f, 673.0f, 0, 960.0f, 48.0f, WithAlpha(0u, 180.0f * fFactor), true, 1,
                              m_nDrawLayer, false);
    int nHintText = -1, nHintPlayer = 0;
    // The lambda reads the hint variables by reference, so both must be set before it is called.
    // Player 0 gets the text at 366 and the glyph at 332, player 1 gets 606 and 892.
    auto DrawHint = [&]() {
        DrawLegendText(nHintText, nHintPlayer == 0 ? 366.0f : 606.0f, 686.0f, true, 300.0f, 1);
        const int nGlyph = rServices.GetPlatformGlyph(20);
        if (nGlyph != -1)
            GetMenuDraw()->DrawSprite(nHintPlayer == 0 ? 332.0f : 892.0f, 680.0f, nGlyph, 0.25f, 0.25f,
                                      WithAlpha(0x808080u, 255.0f * GetFadeFactor()), true, 4, m_nDrawLayer, false);
    };
    if (m_pOwner == nullptr)
        return;
    for (int i = 0; i < m_pOwner->GetOpenCount(); ++i)
    {
        const int nId = m_pOwner->GetStackEntry(i);
        // Stack entries 4 and 7 belong to player 0, and 5 and 8 to player 1. Other menus give no
        // hint.
        const int nPlayer = nId == 4 || nId == 7 ? 0 : nId == 5 || nId == 8 ? 1 : -1;
        if (nPlayer == -1 || !PlayerUsesPad(nPlayer))
            continue;
        nHintText = nId == 4 || nId == 5 ? 133945 : 138012;
        nHintPlayer = nPlayer;
        DrawHint();
    }
    if (nHintText != -1)
        DrawHint();
}

// The value sets only the colours. The width is drawn as given, so the caller must scale it, as
// DrawPlayerStatusPanel does.
void CBaseMenuGame::DrawGaugeBar(float p_fX, float p_fY, int p_nRegion, float p_fWidth, float p_fHeight,
                                 float p_fValue)
{
    // The clamp keeps each colour channel below within 0 to 255, which the shifts in Argb need to
    // avoid spilling into the neighbouring channel.
    const float fValue = std::clamp(p_fValue, 0.0f, 1.0f);
    const float g = 1.0f - fValue;
    auto Argb = [](float r, float gr, float b) {
        return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(gr) << 8) |
               static_cast<uint32_t>(b);
    };
    // Red and green of the right end. At 0.15 and above they run from 45 and 158 when full to
    // about 150 and 118 at half. Below 0.15 a darker pair takes over that ends at 128 and 0 when
    // empty.
    const float fK = fValue < 0.15f ? 128.0f * g : 45.0f + 210.0f * g;
    const float fL = fValue < 0.15f ? 128.0f - 128.0f * g : 158.0f - 80.0f * g;
    SMenuQuad sQuad{};
    sQuad.m_fX = p_fX;
    sQuad.m_fY = p_fY;
    sQuad.m_fWidth = p_fWidth;
    sQuad.m_fHeight = p_fHeight;
    const SSpriteRegion* pRegion = GetSpriteRegion(p_nRegion);
    // Without a region the zeroed texture fields stay as they are and the quad is still drawn.
    if (pRegion != nullptr)
    {
        sQuad.m_nTexture = pRegion->m_nTexture;
        sQuad.m_fULeft = pRegion->m_fULeft;
        sQuad.m_fVTop = pRegion->m_fVTop;
        sQuad.m_fURight = pRegion->m_fURight;
        sQuad.m_fVBottom = pRegion->m_fVBottom;
    }
    // The left end goes from 0xFF143D1A when full to 0xFF5A0000 when empty, so the bar is a
    // gradient from a dark to a brighter end.
    sQuad.m_nColorLeft = Argb(20.0f + 70.0f * g, 61.0f - 61.0f * g, 26.0f - 26.0f * g);
    sQuad.m_nColorRight = Argb(fK, fL, 0.0f);
    sQuad.m_nMode = 0;
    sQuad.m_nList = m_nDrawLayer;
    GetMenuDraw()->DrawQuad(sQuad);
}

// Row 0 is health and rows 1 to 3 are the gauges, stored at index row - 1. Nothing is drawn when
// the services have no status for the player.
void CBaseMenuGame::DrawPlayerStatusPanel(bool p_bRightSide, int p_nPlayer)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    IGameMenuServices::SPlayerStatus sStatus;
    if (!rServices.GetPlayerStatus(p_nPlayer, sStatus))
        return;
    static constexpr int k_anLabel[4] = {131155, 131156, 131157, 131158};
    static constexpr int k_anIcon[4] = {160, 162, 161, 163};
    bool bAnyEmpty = false;
    // Only unlocked gauges count. The result darkens the health icon, so that icon reports an
    // empty gauge and not empty health.
    for (int i = 0; i < 3; ++i)
        bAnyEmpty = bAnyEmpty || (sStatus.m_abUnlocked[i] && sStatus.m_afGauge[i] <= 0.0f);
    const float fX = p_bRightSide ? 549.0f : 23.0f;
    for (int nRow = 0; nRow < 4; ++nRow)
    {
        // A locked gauge leaves its row blank. The others do not move up, because the height comes
        // from the row number: 5, 30, 55 and 80.
        if (nRow > 0 && !sStatus.m_abUnlocked[nRow - 1])
            continue;
        const float fY = 5.0f + 25.0f * static_cast<float>(nRow);
        float fValue = 0.0f;
        // A maximum health of zero counts as an empty bar and avoids the division.
        if (nRow == 0)
            fValue = sStatus.m_fMaxHealth > 0.0f ? sStatus.m_fHealth / sStatus.m_fMaxHealth : 0.0f;
        else
            fValue = sStatus.m_afGauge[nRow - 1];
        fValue = std::clamp(fValue, 0.0f, 1.0f);
        const bool bEmpty = nRow == 0 ? bAnyEmpty : fValue <= 0.0f;
        IMenuDraw* pDraw = GetMenuDraw();
        pDraw->DrawSprite(fX, fY, 0, 396.0f, 23.0f, 0xFF420D06u, true, 0, m_nDrawLayer, false);
        DrawTextIdFittedAlpha(k_anLabel[nRow], fX + 6.0f, fY - 2.0f, 20.0f, k_nDefaultFont, 90.0f, 1.0f, 1);
        pDraw->DrawSprite(fX + 121.0f, fY + 6.5f, 0, 270.0f, 10.0f,
                          nRow > 0 && bEmpty ? 0xFF190000u : 0xFF000000u, true, 0, m_nDrawLayer, false);
        // Drawn after the dark bar of the full 270 units, so the unfilled part stays visible. A
        // value of 0.5 covers 135 units.
        DrawGaugeBar(fX + 121.0f, fY + 6.5f, 0, fValue * 270.0f, 10.0f, fValue);
        uint32_t nIconColor = 0xFF808080u;
        if (bEmpty)
            nIconColor = 0xFF280703u;
        else if (fValue <= sStatus.m_fWarningLevel)
            nIconColor = 0xFF7F7F7Fu;
        // Scales the 64-unit cell to 28 units, a factor of 0.4375.
        const float fIconScale = 28.0f / k_fStatusIconCell;
        pDraw->DrawSprite(fX + 95.0f, fY - 1.8f, k_anIcon[nRow], fIconScale, fIconScale, nIconColor, true, 0,
                          m_nDrawLayer, false);
    }
}

// Draws nothing when frame mode is 0, or when menu 5 is open with more than one local player.
void CBaseMenuGame::DrawPartnerWaitOverlay()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    if (rServices.GetLocalPlayerCount() > 1 && IsMenuStacked(5))
        return;
    if (rServices.GetFrameMode() == 0)
        return;
    // The view is 0 while the overlay is drawn and 1 afterwards, whatever it was before. The early
    // returns above leave it unchanged.
    m_nView = 0;
    GetMenuDraw()->DrawSpriteCentred(480.0f, 360.0f, 0, 960.0f, 720.0f, 0xCC000000u, true, 1, m_nDrawLayer, false);
    float fWidth = 0.0f, fHeight = 0.0f;
    // The measured size sets the box behind the text, with 75 units added to the width and 5 to
    // the height. A text 200 units wide gets a box of 275.
    rServices.MeasureText(k_nDefaultFont, rServices.GetText(133790), 24.0f, fWidth, fHeight);
    GetMenuDraw()->DrawSpriteCentred(480.0f, 362.0f, 0, fWidth + 75.0f, fHeight + 5.0f, 0xFF420D06u, true, 1,
                                     m_nDrawLayer, false);
    DrawTextIdFitted(133790, 480.0f, 360.0f, 24.0f, k_nDefaultFont, 350.0f, 0xFF000000u, 0);
    m_nView = 1;
}

void CBaseMenuGame::DrawTabFooter(int p_nTextId, int p_nSide)
{
    // The right footer is the left one moved by 526 units, so each position below is written for
    // the left side.
    const float o = p_nSide == 1 ? 526.0f : 0.0f;
    IMenuDraw* pDraw = GetMenuDraw();
    pDraw->DrawSprite(23.0f + o, 615.0f, 0, 396.0f, 54.0f, 0xFF420D06u, true, 0, m_nDrawLayer, false);
    DrawTextIdFitted(p_nTextId, 221.0f + o, 640.0f, 36.0f, k_nDefaultFont, 240.0f, 0xFF7F7F7Fu, 0);
    // The glyphs for the tab keys appear only for a pad player. They are anchored at opposite
    // corners of the bar, the first by its top left and the second by its bottom right.
    if (PlayerUsesPad(p_nSide == 1 ? 1 : 0))
    {
        const IGameMenuServices& rServices = GetGameMenuServices();
        DrawStringFitted(rServices.GetPlatformGlyphText(30), 31.0f + o, 618.0f, 36.0f, k_nDefaultFont, 40.0f,
                         0xFF808080u, 1);
        DrawStringFitted(rServices.GetPlatformGlyphText(32), 406.0f + o, 658.0f, 36.0f, k_nDefaultFont, 40.0f,
                         0xFF808080u, 2);
    }
    for (float fX : {47.0f, 330.0f})
    {
        SMenuQuad sQuad{};
        sQuad.m_fX = fX + o;
        sQuad.m_fY = 614.0f;
        sQuad.m_nTexture = k_nFooterStripeTexture;
        sQuad.m_fULeft = 0.0078125f;
        sQuad.m_fURight = 0.9921875f;
        sQuad.m_fVTop = 0.6015625f;
        sQuad.m_fVBottom = 1.421875f;
        // The size is taken from the texture coordinates so that one texel covers one unit:
        // 0.984375 times 64 is 63 wide and 0.8203125 times 64 is 52.5 high. Changing a coordinate
        // therefore also changes the size on screen.
        sQuad.m_fWidth = (sQuad.m_fURight - sQuad.m_fULeft) * k_fFooterStripeTextureSize;
        sQuad.m_fHeight = (sQuad.m_fVBottom - sQuad.m_fVTop) * k_fFooterStripeTextureSize;
        sQuad.m_nColorLeft = sQuad.m_nColorRight = 0xFF7F7F7Fu;
        sQuad.m_nList = m_nDrawLayer;
        pDraw->DrawQuad(sQuad);
    }
}

void CBaseMenuGame::DrawTextIdFitted(int p_nTextId, float p_fX, float p_fY, float p_fSize, int p_nFont,
                                     float p_fMaxWidth, uint32_t p_nColor, int p_nAlignment)
{
    DrawStringFitted(GetGameMenuServices().GetText(p_nTextId), p_fX, p_fY, p_fSize, p_nFont, p_fMaxWidth, p_nColor,
                     p_nAlignment);
}

void CBaseMenuGame::DrawTitle(int p_nTextId, uint32_t p_nColor)
{
    DrawTextIdFitted(p_nTextId, 90.0f, 57.0f, 55.0f, k_nDefaultFont, 440.0f, p_nColor, 1);
}

void CBaseMenuGame::DrawDecorUnderButtons(bool p_bSideBoxes)
{
    if (m_pDecor == nullptr)
        return;
    m_pDecor->DrawButtonBackings(true, true);
    if (p_bSideBoxes)
        m_pDecor->DrawSideBoxes();
    // The time passed on stops growing once the open timer reaches its limit.
    m_pDecor->UpdateElements(m_fOpenTimer);
    m_pDecor->DrawBackground();
}

void CBaseMenuGame::DrawDecorOverButtons(bool p_bLines, bool p_bOpening)
{
    if (m_pDecor == nullptr)
        return;
    m_pDecor->DrawOverlay(1.0f);
    if (p_bLines)
        m_pDecor->DrawLines(1.0f, 8);
    if (p_bOpening)
        m_pDecor->DrawOpening(m_fOpenTimer);
}

// Grows darker as the fade factor rises: a factor of 0.25 with strength 1 gives alpha 63. The
// alpha byte in the colour constant is replaced by WithAlpha.
void CBaseMenuGame::DrawBlackCover(float p_fStrength)
{
    GetMenuDraw()->DrawSpriteCentred(480.0f, 360.0f, 0, 960.0f, 720.0f,
                                     WithAlpha(0xFF000000u, 255.0f * GetFadeFactor() * p_fStrength), true, 1,
                                     m_nDrawLayer, false);
}

// The reverse of DrawBlackCover: fully black at a fade factor of 0 and clear at 1 with strength 1.
// A factor of 0.25 gives alpha 191.
void CBaseMenuGame::DrawCloseFade(float p_fStrength)
{
    GetMenuDraw()->DrawSpriteCentred(480.0f, 360.0f, 0, 960.0f, 720.0f,
                                     WithAlpha(0xFF000000u, 255.0f - 255.0f * GetFadeFactor() * p_fStrength), true,
                                     1, m_nDrawLayer, false);
}

CBaseButtonGame::CBaseButtonGame() = default;

// Interpolates from the previous state's scale to the current one. From 1.0 to 1.2 at a progress
// of 0.5 the zoom is 1.1. Growing takes twice as long as shrinking, and stock buttons take half
// the time of others. The clamps keep both states inside the scale table.
float CBaseButtonGame::GetZoom() const
{
    const float fFrom = m_afStateScale[std::clamp(m_nPreviousState, 0, e_StateCount - 1)];
    const float fTo = m_afStateScale[std::clamp(m_nState, 0, e_StateCount - 1)];
    const bool bGrowing = fTo > fFrom;
    const float fDuration = IsStockButton() ? (bGrowing ? 0.1f : 0.05f) : (bGrowing ? 0.2f : 0.1f);
    return fFrom + (fTo - fFrom) * GetPressProgress(fDuration);
}

// Stock buttons ignore the menu's fade. With fewer than two local players they also vanish while
// another menu lies on top, so stacked menus do not show several sets at once.
void CBaseButtonGame::Render()
{
    if (!m_bEnabled)
        return;
    const CEIHM_Menu* pMenu = GetMenu();
    const auto* pGameMenu = dynamic_cast<const CBaseMenuGame*>(pMenu);
    IGameMenuServices& rServices = GetGameMenuServices();
    if (IsStockButton() && pMenu != nullptr && !pMenu->IsOnTop() && rServices.GetLocalPlayerCount() < 2)
        return;
    const float fAlpha = IsStockButton() || pMenu == nullptr ? 1.0f : pMenu->GetFadeFactor();
    const float fZoom = GetZoom();
    // The cast gives null for a button without a menu or in a menu of another kind, and the
    // default layer 8 is used then.
    const int nLayer = pGameMenu != nullptr ? pGameMenu->m_nDrawLayer : 8;

    const int nState = std::clamp(m_nState, 0, e_StateCount - 1);
    // Sprites and text fall back to state 0 separately, so a state may have its own sprites and
    // still show the common text.
    const std::vector<SButtonSprite>& rLayers = m_aaSprites[nState].empty() ? m_aaSprites[0] : m_aaSprites[nState];
    for (const SButtonSprite& rLayer : rLayers)
    {
        // Sprite -1 ends the list, and layers after it are not drawn. A prompt that is switched
        // off is only skipped, and the label is still drawn in that case.
        if (rLayer.m_nSprite == -1)
            break;
        if (m_bPromptsOnly && !rServices.ShowMenuPrompts())
            continue;
        const uint32_t nColor = FadeColor(rLayer.m_nColor, fAlpha);
        if (rLayer.m_nCentred != 0)
            GetMenuDraw()->DrawSpriteCentred(rLayer.m_fX, rLayer.m_fY, rLayer.m_nSprite, rLayer.m_fScaleX * fZoom,
                                             rLayer.m_fScaleY * fZoom, nColor, rLayer.m_bAlphaBlend, m_nAlignMode,
                                             nLayer, false);
        else
            GetMenuDraw()->DrawSprite(rLayer.m_fX, rLayer.m_fY, rLayer.m_nSprite, rLayer.m_fScaleX * fZoom,
                                      rLayer.m_fScaleY * fZoom, nColor, rLayer.m_bAlphaBlend, m_nAlignMode, nLayer,
                                      false);
    }

    const SButtonText& rText = m_asText[nState].m_nTextId != -1 ? m_asText[nState] : m_asText[0];
    if (rText.m_nTextId == -1)
        return;
    DrawLabel(rServices.GetText(rText.m_nTextId), rText);
}

void CBaseButtonGame::DrawLabel(const std::u16string& p_sText, const SButtonText& p_rText) const
{
    const CEIHM_Menu* pMenu = GetMenu();
    const auto* pGameMenu = dynamic_cast<const CBaseMenuGame*>(pMenu);
    IGameMenuServices& rServices = GetGameMenuServices();
    const float fAlpha = IsStockButton() || pMenu == nullptr ? 1.0f : pMenu->GetFadeFactor();
    const float fZoom = GetZoom();
    const int nLayer = pGameMenu != nullptr ? pGameMenu->m_nDrawLayer : 8;
    float fWidth = 0.0f, fHeight = 0.0f;
    // Size and maximum width grow by the same zoom, so the label keeps its proportion to the
    // button. At zoom 1.2 a size of 26 within 130 becomes 31.2 within 156.
    const float fSize = FitTextSize(p_rText.m_nFont, p_sText, p_rText.m_fSize * fZoom, p_rText.m_fMaxWidth * fZoom,
                                    fWidth, fHeight);
    // The label is centred vertically on its y for every alignment. Horizontally 1 centres, 2 ends
    // at x and other values start at x, unlike PlaceText.
    const float fY = p_rText.m_fY - fHeight / 2.0f;
    float fX = p_rText.m_fX;
    if (p_rText.m_nAlignment == 1)
        fX -= fWidth / 2.0f;
    else if (p_rText.m_nAlignment == 2)
        fX -= fWidth;
    if (m_bShadow)
        rServices.DrawText(p_rText.m_nFont, p_sText, fX + 7.0f, fY + 7.0f, fSize, FadeColor(0xAA1E0000u, fAlpha),
                           m_nAlignMode, nLayer);
    if (m_bOutline)
        rServices.DrawTextOutlined(p_rText.m_nFont, p_sText, fX, fY, fSize, FadeColor(p_rText.m_nColor, fAlpha), 0.1f,
                                   FadeColor(m_nOutlineColor, fAlpha), m_nAlignMode, nLayer);
    else
        rServices.DrawText(p_rText.m_nFont, p_sText, fX, fY, fSize, FadeColor(p_rText.m_nColor, fAlpha), m_nAlignMode,
                           nLayer);
}

// Silent while the menu is opening, so a state change during that time makes no noise. The sound
// takes the route outside gameplay when the services ask for it, else it plays as a 2D game sound.
void CBaseButtonGame::PlayPressSound(float p_fVolume)
{
    const CEIHM_Menu* pMenu = GetMenu();
    if (m_nPressSound == -1 || (pMenu != nullptr && pMenu->GetState() == CEIHM_Menu::e_State_Opening))
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    if (rServices.IsSoundOutsideGameplay())
        rServices.PlaySoundOutsideGameplay(m_nPressSound, p_fVolume, 1.0f);
    else
        rServices.PlayGameSound2D(m_nPressSound, p_fVolume, 0.0f, 1.0f);
}

// Follows the same rules as PlayPressSound, with the focus sound.
void CBaseButtonGame::PlayFocusSound(float p_fVolume)
{
    const CEIHM_Menu* pMenu = GetMenu();
    if (m_nFocusSound == -1 || (pMenu != nullptr && pMenu->GetState() == CEIHM_Menu::e_State_Opening))
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    if (rServices.IsSoundOutsideGameplay())
        rServices.PlaySoundOutsideGameplay(m_nFocusSound, p_fVolume, 1.0f);
    else
        rServices.PlayGameSound2D(m_nFocusSound, p_fVolume, 0.0f, 1.0f);
}

CButtonGameList* CBaseMenuGame::GetListEntry(int p_nRow) const
{
    const CEIHM_ButtonMatrix* pList = GetMatrix(0);
    // The cast is not checked at run time, so this may be used only on menus whose first matrix
    // holds CButtonGameList entries in column 0. An empty cell stays null.
    return pList != nullptr ? static_cast<CButtonGameList*>(pList->GetCell(p_nRow, 0)) : nullptr;
}

int CBaseMenuGame::FocusedListRow(int p_nRows) const
{
    for (int r = 0; r < p_nRows; ++r)
    {
        const CButtonGameList* pEntry = GetListEntry(r);
        // Rows without an entry are skipped, so p_nRows may count rows that are not filled.
        if (pEntry != nullptr &&
            (pEntry->GetState() == CEIHM_Button::e_State_Focused || pEntry->GetState() == CEIHM_Button::e_State_Pressed))
            return r;
    }
    return -1;
}
