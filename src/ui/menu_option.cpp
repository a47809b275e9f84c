/*
 * Runs two option screens on one shared base that builds the rows of arrows, draws them and
 * settles the values at the end. Open reads the stored options into a working copy and a backup.
 * An arrow press arrives in Close as a small id, which goes to the screen's OnArrow and leaves the
 * screen open; other results close it. OnClosed then calls Finish, which applies one of the two
 * copies according to m_nResult and opens the hub menu. The derived screens supply the row count,
 * labels, values and the switches they write.
 */
#include "ui/menu_option.h"

#include <algorithm>

#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "ui/game_menu_services.h"
#include "ui/input_status.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_help.h"
#include "ui/menu_list.h"

namespace
{
constexpr int k_nHubMenu = 52;
constexpr int k_nValidateSound = 138;
constexpr int k_nOnText = 133167;
constexpr int k_nOffText = 133168;
constexpr int32_t k_nSliderMax = 50;

int32_t ClampSlider(int32_t p_nValue)
{
    return std::clamp(p_nValue, int32_t(0), k_nSliderMax);
}

// Brings a stored value to the screens' scale: 80 becomes 40, while 120 becomes 60 and is cut to
// 50. The division is whole, so 37 stands for both 74 and 75.
int32_t Halved(int32_t p_nStored)
{
    return ClampSlider(p_nStored / 2);
}

void DrawPlain(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}
} // namespace

// --- The matrix -----------------------------------------------------------------------

void CMatrixOption::Back()
{
    // Back is ignored until the opening phase is over.
    if (m_pMenu != nullptr && m_pMenu->GetState() != CEIHM_Menu::e_State_Opening)
        m_pMenu->Close(CEIHM_Menu::e_Result_Back);
}

void CMatrixOption::Validate()
{
    if (m_pMenu != nullptr)
        m_pMenu->Close(CEIHM_Menu::e_Result_Validate);
}

void CMatrixOption::MoveRight()
{
    PressArrow(1);
}

void CMatrixOption::MoveLeft()
{
    PressArrow(0);
}

// Turns a sideways move into a press of the focused row's arrow: column 0 lowers or steps back,
// column 1 raises or steps on. The row is read before SetFocus, so only the column changes. A
// missing cell leaves just the focus moved.
void CMatrixOption::PressArrow(int p_nColumn)
{
    if (g_pInputStatus != nullptr)
        g_pInputStatus->ClearPointerMoved();
    const int nRow = GetFocusRow();
    SetFocus(nRow, p_nColumn);
    if (CEIHM_Button* pArrow = GetCell(nRow, p_nColumn))
        pArrow->ChangeState(CEIHM_Button::e_State_Pressed);
}

// --- Values ------------------------------------------------------------------------------

SMenuOptionValues SMenuOptionValues::Read()
{
    const Saves::SSaveOptions& r = Saves::g_SaveOptions;
    SMenuOptionValues v;
    v.m_nMusic = Halved(r.m_nMusicVolume);
    v.m_nMaster = Halved(r.m_nMasterVolume);
    v.m_nEffects = Halved(r.m_nEffectsVolume);
    v.m_nVoiceLevel = Halved(r.m_nVoiceLevel);
    v.m_bSubtitles = r.m_bSubtitles != 0;
    v.m_bVoiceChat = r.m_bVoiceChat != 0;
    v.m_bExtraSwitch = r.m_bGameOptionA != 0;
    v.m_bHelpHints = r.m_bShowTutorials != 0;
    // Unlike the levels this is stored as it is, not doubled. The limit keeps it within the three
    // texts of the game screen.
    v.m_nTombDisplay = std::clamp(r.m_nTombDisplay, int32_t(0), int32_t(2));
    v.m_nSensitivity = Halved(r.m_nPointerSensitivity);
    v.m_bInvertCamera = r.m_bInvertCamera != 0;
    return v;
}

void SMenuOptionValues::ApplyAudio() const
{
    // The voice level has no row on either screen, but the call takes all four levels, so it goes
    // along with the value Read found.
    Saves::ApplyAudioOptions(m_nMusic * 2, m_nMaster * 2, m_nEffects * 2, m_nVoiceLevel * 2);
}

float MouseSensitivityFactor(int32_t p_nValue)
{
    // Two straight pieces that meet at 1.0 in the middle, the upper one steeper. Sensitivity 10
    // gives x 0.2 and a factor of 0.46; 40 gives x 0.8 and 2.2.
    const float x = float(ClampSlider(p_nValue)) / float(k_nSliderMax);
    return x < 0.5f ? x * 2.0f * 0.9f + 0.1f : (x - 0.5f) * 2.0f * 2.0f + 1.0f;
}

void SetMouseSensitivity(int32_t p_nValue)
{
    GetGameMenuServices().SetPointerSensitivity(MouseSensitivityFactor(p_nValue));
}

// --- The shared screen ------------------------------------------------------------------

CMenuOptionBase::CMenuOptionBase(int p_nRows, bool p_bCapStep) : m_nRows(p_nRows)
{
    // The gaps divide the spans below, so a screen needs at least two rows.
    const float fGaps = float(p_nRows - 1);
    // The first and last rows stay put and the others spread between them. Four rows without the
    // cap give an arrow step of 391 / 3, about 130.3; five rows give 97.75, which the cap of 130
    // does not touch.
    auto Step = [&](float p_fSpan) { return p_bCapStep ? std::min(130.0f, p_fSpan / fGaps) : p_fSpan / fGaps; };
    m_fBarStep = Step(389.0f);
    m_fArrowStep = Step(391.0f);
    m_fTextStep = Step(392.0f);
    m_fPieceStep = Step(380.0f);

    m_pDecor = new CDecorMenuPattern06();
    Init(3);
    auto* pRows = new CMatrixOption();
    pRows->Init(p_nRows, 2);
    AddMatrix(pRows, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    auto* pEmpty = new CEIHM_ButtonMatrix();
    pEmpty->Init(1, 1);
    AddMatrix(pEmpty, 2, false);
    for (int r = 0; r < p_nRows; ++r)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto* pArrow = new CBaseButtonGame();
            const float fX = c == 0 ? 172.0f : 788.0f;
            const float fY = 169.0f + m_fArrowStep * float(r);
            SButtonSprite sSprite;
            sSprite.m_nSprite = k_nArrowSprite;
            sSprite.m_nColor = 0xFF808080u;
            sSprite.m_fX = fX;
            sSprite.m_fY = fY;
            // The negative scale on both axes turns the sprite by half a turn, so one image serves
            // both sides.
            sSprite.m_fScaleX = sSprite.m_fScaleY = c == 0 ? 0.9f : -0.9f;
            sSprite.m_nCentred = 1;
            pArrow->AddSprite(0, sSprite);
            pArrow->m_afStateScale[0] = pArrow->m_afStateScale[1] = 0.9f;
            pArrow->m_afStateScale[2] = pArrow->m_afStateScale[3] = 1.1f;
            pArrow->SetRect({fX, fY, 65.0f, 65.0f}, CEIHM_Button::e_Anchor_Centre);
            pArrow->SetSounds(445, 133);
            // The id encodes row and column, and Close and OnArrow depend on this: the right arrow
            // of row 2 is 5. A non-zero return means the menu did not take the button, so it must
            // be deleted here.
            if (AddButton(pArrow, 0, 2 * r + c, r, c) != 0)
                delete pArrow;
        }
    }
    AddStockButtons(2, 1, 138);
}

void CMenuOptionBase::Open()
{
    CBaseMenuGame::Open();
    m_Working = SMenuOptionValues::Read();
    // The backup has to be taken before an arrow can change the working copy, as it is what Back
    // returns to.
    m_Backup = m_Working;
}

void CMenuOptionBase::Update(float p_fTimeStep)
{
    CBaseMenuGame::Update(p_fTimeStep);
    // The flag lets the sound play once per closing, though this runs on each update of it. It is
    // cleared in the other states, so a reopened screen can sound again.
    if (m_nState != e_State_Closing)
        m_bValidateSoundPlayed = false;
    else if (m_nResult == e_Result_Validate && !m_bValidateSoundPlayed)
    {
        m_bValidateSoundPlayed = true;
        GetGameMenuServices().PlaySoundOutsideGameplay(k_nValidateSound, 1.0f, 1.0f);
    }
}

void CMenuOptionBase::Close(int p_nResult)
{
    // Results 0 to 2 x rows - 1 are arrow ids, so 0 to 9 with five rows. They end here without the
    // base Close, and the rows' buttons are reset before the value changes.
    if (p_nResult >= 0 && p_nResult < 2 * m_nRows)
    {
        if (CEIHM_ButtonMatrix* pRows = GetMatrix(0))
            pRows->ResetButtons();
        OnArrow(p_nResult);
        return;
    }
    CBaseMenuGame::Close(p_nResult);
}

void CMenuOptionBase::Finish()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    // The working copy must be in the save options before SaveOptions is called. The sensitivity
    // is written here because ApplySwitches leaves it out and SetMouseSensitivity only changes the
    // live factor.
    if (m_nResult == e_Result_Validate)
    {
        m_Working.ApplyAudio();
        ApplySwitches(m_Working);
        Saves::g_SaveOptions.m_nPointerSensitivity = m_Working.m_nSensitivity * 2;
        SetMouseSensitivity(m_Working.m_nSensitivity);
        rServices.SaveOptions();
    }
    else if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        m_Backup.ApplyAudio();
        ApplySwitches(m_Backup);
        SetMouseSensitivity(m_Backup.m_nSensitivity);
    }
    // The hub opens after any result, also one that matched neither branch.
    if (m_pOwner != nullptr)
        m_pOwner->OpenMenu(k_nHubMenu, false, false);
}

void CMenuOptionBase::Render()
{
    const CEIHM_ButtonMatrix* pRows = GetMatrix(0);
    // With -1 no row matches, and all are drawn in the unfocused colours.
    const int nFocusRow = pRows != nullptr ? pRows->GetFocusRow() : -1;

    DrawPlain(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    DrawPlain(220.0f - 159.0f, 45.0f, 509.0f, 91.0f, 0xFF541810u, 0);
    DrawPlain(0.0f - 159.0f, 135.0f, 294.0f, 137.0f, 0xFF541810u, 0);
    DrawPlain(985.0f - 159.0f, 360.0f, 295.0f, 136.0f, 0xFF541810u, 0);
    DrawPlain(728.0f - 159.0f, 0.0f, 345.0f, 136.0f, 0xFF420D06u, 0);
    for (int i = 0; i < m_nRows; ++i)
        DrawPlain(368.0f - 159.0f, 136.0f + m_fBarStep * float(i), 543.0f, 21.0f, 0xFF420D06u, 0);
    for (int i = 0; i < m_nRows; ++i)
        DrawPlain(368.0f - 159.0f, 157.0f + m_fBarStep * float(i), 544.0f, 45.0f,
                  i == nFocusRow ? 0xFF000000u : 0xFF541810u, 0);
    DrawPlain(293.0f - 159.0f, 135.0f, 76.0f, 456.0f, 0xFF420D06u, 0);
    DrawPlain(909.0f - 159.0f, 135.0f, 76.0f, 456.0f, 0xFF420D06u, 0);
    for (int i = 0; i < m_nRows; ++i)
    {
        const float fY = 120.0f + m_fPieceStep * float(i);
        GetMenuDraw()->DrawSprite(268.0f - 159.0f, fY, 193, 1.0f, 1.0f, 0xFF808080u, true, 0, 8, false);
        GetMenuDraw()->DrawSprite(885.0f - 159.0f, fY, 193, 1.0f, 1.0f, 0xFF808080u, true, 0, 8, false);
    }
    // Backgrounds come first, then the decor around the buttons, then the texts, since later
    // drawing covers earlier.
    DrawDecorUnderButtons(false);
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, true);
    DrawTitle(Title(), 0xFF000000u);

    const uint32_t nAlpha = uint32_t(GetFadeFactor() * 255.0f) << 24;
    for (int i = 0; i < m_nRows; ++i)
    {
        const uint32_t nColor = nAlpha | (i == nFocusRow ? 0x7F7F7Fu : 0x000000u);
        const float fY = 143.0f + m_fTextStep * float(i);
        DrawTextIdFitted(RowLabel(i), 480.0f, fY, 18.0f, k_nDefaultFont, 480.0f, nColor, 0);
        const int nValue = ValueText(i);
        if (nValue >= 0)
            DrawTextIdFitted(nValue, 480.0f, fY + 31.0f, 28.0f, k_nDefaultFont, 300.0f, nColor, 0);
        // A row shows a value text, a slider or neither, and a negative value means it has none.
        // The slider needs 0 to be a real value, which is why the test is for less than zero.
        const int nSlider = SliderValue(i);
        if (nSlider < 0)
            continue;
        const float fTickY = 157.0f + m_fBarStep * float(i) + 20.0f;
        for (int k = 0; k < k_nSliderTicks; ++k)
        {
            // The slider is a line of 50 text marks, 10 apart from x 230. At 20, marks 0 to 19 are
            // bright, up to x 420. The rest are black, except on the focused row, whose bar is
            // itself black and would hide them.
            const uint32_t nTick =
                k < nSlider ? 0x7F7F7Fu : (i == nFocusRow ? 0x420D06u : 0x000000u);
            DrawTextIdFitted(k_nSliderTick, 230.0f + 10.0f * float(k), fTickY, 36.0f, k_nDefaultFont, 10.0f,
                             nAlpha | nTick, 0);
        }
    }
    DrawMenuHint(*this, 133191, 133222);
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}

// --- General options (18) ------------------------------------------------------------------

CMenuOption::CMenuOption() : CMenuOptionBase(4, false) {}

void CMenuOption::OnArrow(int p_nId)
{
    // Ids 0 to 5 pair up as the three volumes, even for down and odd for up: 3 raises the master
    // volume. A step of 2 here is 4 in the stored value, and 49 goes up to 50, not 51. Ids 6 and 7
    // get no volume, so both arrows of the last row flip the subtitles.
    int32_t* pnVolume = p_nId < 2 ? &m_Working.m_nMusic : p_nId < 4 ? &m_Working.m_nMaster : p_nId < 6 ? &m_Working.m_nEffects : nullptr;
    if (pnVolume != nullptr)
    {
        *pnVolume = ClampSlider(*pnVolume + (p_nId % 2 == 0 ? -2 : 2));
        // Heard at once.
        m_Working.ApplyAudio();
        return;
    }
    m_Working.m_bSubtitles = !m_Working.m_bSubtitles;
}

int CMenuOption::RowLabel(int p_nRow) const
{
    return 133465 + p_nRow;
}

int CMenuOption::ValueText(int p_nRow) const
{
    return p_nRow == 3 ? (m_Working.m_bSubtitles ? k_nOnText : k_nOffText) : -1;
}

int CMenuOption::SliderValue(int p_nRow) const
{
    switch (p_nRow)
    {
    case 0: return m_Working.m_nMusic;
    case 1: return m_Working.m_nMaster;
    case 2: return m_Working.m_nEffects;
    default: return -1;
    }
}

// Voice chat and the extra switch have no row on this screen, so they are written back as Read
// found them.
void CMenuOption::ApplySwitches(const SMenuOptionValues& p_rValues)
{
    Saves::g_SaveOptions.m_bSubtitles = p_rValues.m_bSubtitles ? 1 : 0;
    Saves::g_SaveOptions.m_bVoiceChat = p_rValues.m_bVoiceChat ? 1 : 0;
    Saves::g_SaveOptions.m_bGameOptionA = p_rValues.m_bExtraSwitch ? 1 : 0;
}

void CMenuOption::OnClosed()
{
    CBaseMenuGame::OnClosed();
    // Finish relies on m_nResult still holding the result the screen was closed with.
    Finish();
}

// --- Game options (19) ---------------------------------------------------------------------

CMenuOptionGame::CMenuOptionGame() : CMenuOptionBase(5, true) {}

void CMenuOptionGame::OnArrow(int p_nId)
{
    switch (p_nId)
    {
    case 0:
    case 1: m_Working.m_bExtraSwitch = !m_Working.m_bExtraSwitch; break;
    case 2:
    case 3: m_Working.m_bHelpHints = !m_Working.m_bHelpHints; break;
    // Adding 2 modulo 3 steps back by one without going negative: 0 goes to 2, then 1, then 0. The
    // right arrow runs 0, 1, 2 and round again.
    case 4: m_Working.m_nTombDisplay = (m_Working.m_nTombDisplay + 2) % 3; break;
    case 5: m_Working.m_nTombDisplay = (m_Working.m_nTombDisplay + 1) % 3; break;
    case 6:
    case 7:
        m_Working.m_nSensitivity = ClampSlider(m_Working.m_nSensitivity + (p_nId == 6 ? -2 : 2));
        // Felt at once.
        SetMouseSensitivity(m_Working.m_nSensitivity);
        break;
    // Only ids 8 and 9 get here, as Close lets through no more than 0 to 9 with five rows.
    default: m_Working.m_bInvertCamera = !m_Working.m_bInvertCamera; break;
    }
}

int CMenuOptionGame::RowLabel(int p_nRow) const
{
    static constexpr int k_anLabels[5] = {138025, 138925, 141060, 138745, 142900};
    return k_anLabels[std::clamp(p_nRow, 0, 4)];
}

int CMenuOptionGame::ValueText(int p_nRow) const
{
    static constexpr int k_anTomb[3] = {k_nOffText, 138924, 133414};
    switch (p_nRow)
    {
    case 0: return m_Working.m_bExtraSwitch ? k_nOnText : k_nOffText;
    case 1: return m_Working.m_bHelpHints ? k_nOnText : k_nOffText;
    case 2: return k_anTomb[std::clamp(m_Working.m_nTombDisplay, int32_t(0), int32_t(2))];
    case 4: return m_Working.m_bInvertCamera ? k_nOnText : k_nOffText;
    default: return -1;
    }
}

int CMenuOptionGame::SliderValue(int p_nRow) const
{
    return p_nRow == 3 ? m_Working.m_nSensitivity : -1;
}

void CMenuOptionGame::ApplySwitches(const SMenuOptionValues& p_rValues)
{
    Saves::g_SaveOptions.m_bGameOptionA = p_rValues.m_bExtraSwitch ? 1 : 0;
    Saves::g_SaveOptions.m_bShowTutorials = p_rValues.m_bHelpHints ? 1 : 0;
    Saves::g_SaveOptions.m_nTombDisplay = p_rValues.m_nTombDisplay;
    Saves::g_SaveOptions.m_bInvertCamera = p_rValues.m_bInvertCamera ? 1 : 0;
}

void CMenuOptionGame::OnClosed()
{
    CBaseMenuGame::OnClosed();
    Finish();
}
