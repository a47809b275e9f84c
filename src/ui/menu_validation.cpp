/*
 * Implements the game's yes-or-no dialogs with one class, whose behaviour depends on a kind looked
 * up from the menu id. Open applies the table row to the two answer buttons, and Close may refuse
 * an answer or choose the fade for an accepted one. Once the dialog has closed, OnClosed runs the
 * validate or back consequence, which changes the menu list or calls the game services. Kinds
 * therefore have to agree across the table, Close, both consequence methods and Render.
 */
#include "ui/menu_validation.h"

#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"
#include "ui/sprite2d.h"

float CMenuValidation::ms_fDotsClock = 0.0f;
bool CMenuValidation::ms_bValidateSoundLatch = true;

namespace
{
constexpr int B = 133180; // stock Back label
constexpr int V = 133179; // stock Validate label

// Maps a menu id to its kind, labels, enabled answers, draw layer and player rule. Several ids may
// share a kind, as 23 and 24 share kind 0. The rows are not sorted by id, so lookup scans them in
// turn.
const SValidationKind k_aKinds[k_nValidationKindCount] = {
    {23, 0, B, V, true, true, 8, false},           {24, 0, B, V, true, true, 8, false},
    {39, 1, B, V, true, true, 8, false},           {0, 2, B, V, true, true, 8, false},
    {16, 3, B, V, true, true, 8, false},           {17, 4, B, V, true, true, 8, false},
    {6, 5, B, V, true, true, 8, false},            {11, 6, B, V, true, true, 8, false},
    {21, 7, B, V, true, true, 8, false},           {49, 8, B, V, true, false, 8, false},
    {62, 11, B, V, true, true, 8, false},          {64, 13, B, V, true, true, 8, false},
    {65, 14, B, V, true, true, 8, false},          {66, 15, 133905, 133904, true, true, 8, false},
    {67, 16, B, V, true, true, 8, false},          {68, 17, 142776, 142122, true, false, 8, false},
    {69, 18, 142776, 142122, true, false, 9, false}, {72, 19, 142124, 142126, true, true, 8, false},
    {73, 20, 142124, 142126, true, true, 8, false}, {70, 21, 142124, 142126, true, true, 8, false},
    {71, 22, 142124, 142126, true, true, 8, false}, {74, 23, 142124, V, false, true, 9, true},
    {76, 24, 142124, V, true, true, 9, true},      {75, 25, 142124, V, false, true, 9, false},
    {77, 26, 142124, V, true, true, 9, false},     {78, 27, 142124, V, true, true, 9, true},
    {79, 28, 142124, V, true, false, 8, false},    {84, 29, B, V, false, true, 8, false},
    {85, 30, B, V, false, true, 8, false},         {86, 31, B, V, false, true, 8, false},
};

// Builds either answer, with Back on the left and Validate mirrored on the right. The labels set
// here are the stock ones, and Open replaces them when the table has a row for the menu.
CBaseButtonGame* MakeAnswerButton(bool p_bBack)
{
    auto* pButton = new CBaseButtonGame();
    pButton->m_afStateScale[2] = pButton->m_afStateScale[3] = 1.2f;
    SButtonText sText;
    sText.m_nTextId = p_bBack ? B : V;
    sText.m_nColor = 0xFF7F7F7Fu;
    sText.m_nFont = k_nDefaultFont;
    sText.m_fSize = 26.0f;
    sText.m_fMaxWidth = 130.0f;
    sText.m_fX = p_bBack ? 157.0f : 800.0f;
    sText.m_fY = 480.0f;
    sText.m_nAlignment = p_bBack ? 0 : 2;
    pButton->SetText(0, sText);
    SButtonSprite sSprite;
    sSprite.m_nCentred = 1;
    sSprite.m_fX = p_bBack ? 115.0f : 850.0f;
    sSprite.m_fY = 480.0f;
    sSprite.m_nSprite = 193;
    sSprite.m_nColor = p_bBack ? 0xFF800000u : 0xFF008000u;
    pButton->AddSprite(0, sSprite);
    // The same sprite record is reused, so the second sprite lands on the centre of the first,
    // with its own image and colour.
    sSprite.m_nSprite = p_bBack ? 365 : 362;
    sSprite.m_nColor = p_bBack ? 0xFF7F1B1Bu : 0xFF1B7F1Bu;
    pButton->AddSprite(0, sSprite);
    // The 210 x 80 rectangle covers both icon and label: x runs from 20 to 230 for Back and from
    // 725 to 935 for Validate.
    pButton->SetRect({p_bBack ? 125.0f : 830.0f, 480.0f, 210.0f, 80.0f}, CEIHM_Button::e_Anchor_Centre);
    return pButton;
}
} // namespace

const SValidationKind* GetValidationKinds()
{
    return k_aKinds;
}

// Returns null for an id without a row; Open then falls back to kind 0.
const SValidationKind* FindValidationKind(int p_nMenuId)
{
    for (const SValidationKind& r : k_aKinds)
    {
        if (r.m_nMenuId == p_nMenuId)
            return &r;
    }
    return nullptr;
}

CMenuValidation::CMenuValidation()
{
    Init(2);
    auto* pKeys = new CMatrixValidation();
    pKeys->Init(1, 1);
    AddMatrix(pKeys, 0, true);
    // Matrix 0 holds one button with a transparent sprite and an empty rectangle, so it has
    // nothing to show and no area to point at. The visible answers live in matrix 1.
    auto* pHidden = new CBaseButtonGame();
    SButtonSprite sSprite;
    sSprite.m_nSprite = 0;
    sSprite.m_nColor = 0x00FFFFFFu;
    sSprite.m_nCentred = 1;
    pHidden->AddSprite(0, sSprite);
    pHidden->SetRect({0.0f, 0.0f, 0.0f, 0.0f}, CEIHM_Button::e_Anchor_Centre);
    pHidden->SetSounds(135, -1);
    AddButton(pHidden, 0, 0, 0, 0);

    auto* pAnswers = new CMatrixValidation();
    pAnswers->Init(1, 2);
    AddMatrix(pAnswers, 1, false);
    m_pBack = MakeAnswerButton(true);
    m_pValidate = MakeAnswerButton(false);
    // Each answer carries its result code, and the last two arguments place it in the single row:
    // Back in column 0, Validate in column 1.
    AddButton(m_pBack, 1, e_Result_Back, 0, 0);
    AddButton(m_pValidate, 1, e_Result_Validate, 0, 1);
}

void CMenuValidation::Open()
{
    CBaseMenuGame::Open();
    m_bCloseFade = false;
    // The same object can be opened again, so Validate is enabled before the table row has its
    // say.
    m_pValidate->SetEnabled(true);
    const SValidationKind* pKind = FindValidationKind(m_nMenuId);
    m_nKind = pKind != nullptr ? pKind->m_nKind : 0;
    if (m_nMenuId == 23 || m_nMenuId == 24)
        m_nOpenSound = 134;
    if (pKind != nullptr)
    {
        m_pBack->SetEnabled(pKind->m_bBackEnabled);
        m_pValidate->SetEnabled(pKind->m_bValidateEnabled);
        m_pBack->m_asText[0].m_nTextId = pKind->m_nBackLabel;
        m_pValidate->m_asText[0].m_nTextId = pKind->m_nValidateLabel;
        m_nDrawLayer = pKind->m_nDrawLayer;
        // With this flag the dialog makes the same call as the title screen, which accepts any
        // pad.
        if (pKind->m_bAnyPlayer)
            SetMatrixPlayer(-1, -1);
    }
    m_nDots = 0;
    // For this kind the connection is dropped as soon as the dialog opens, whatever the answer
    // will be. The room is left first, while the connection still exists.
    if (m_nKind == 29)
    {
        IGameMenuServices& rServices = GetGameMenuServices();
        rServices.LeaveRoom();
        rServices.Disconnect();
        rServices.ShowOnlineSettings();
    }
}

void CMenuValidation::Update(float p_fTimeStep)
{
    ms_fDotsClock += p_fTimeStep;
    // The dot count steps through 0, 1, 2, 3 and back to 0, moving on each time more than half a
    // second has built up.
    if (ms_fDotsClock > 0.5f)
    {
        ms_fDotsClock = 0.0f;
        m_nDots = (m_nDots + 1) % 4;
    }
    CBaseMenuGame::Update(p_fTimeStep);
    // The search dialog keeps the other menus running beneath it and leaves itself out, since it
    // is already being updated. When the display state is no longer the searching one, it
    // validates itself; its Validate button is disabled in the table.
    if (m_nKind == 8 && (m_nState == e_State_Opening || m_nState == e_State_Open))
    {
        if (m_pOwner != nullptr)
            m_pOwner->UpdateAllExcept(p_fTimeStep, m_nMenuId);
        if (GetGameMenuServices().GetOnlineDisplayState() != k_nSearchingState)
            Close(e_Result_Validate);
    }
    // The latch limits the sound to one play per validated closing, although this test runs on
    // every update. An update in any state other than closing arms it again.
    if (ms_bValidateSoundLatch && m_nState == e_State_Closing && m_nResult == e_Result_Validate)
    {
        ms_bValidateSoundLatch = false;
        GetGameMenuServices().PlaySoundOutsideGameplay(k_nValidateSound, 1.0f, 1.0f);
    }
    else if (m_nState != e_State_Closing)
        ms_bValidateSoundLatch = true;
}

// An early return means the answer is refused and the dialog stays open. The fade settings are
// changed only for an accepted Validate.
void CMenuValidation::Close(int p_nResult)
{
    if (p_nResult == e_Result_Validate)
    {
        // While the search is still going on, Validate is turned down and the answers are opened
        // again so that the player can still choose Back.
        if (m_nKind == 8 && GetGameMenuServices().GetOnlineDisplayState() == k_nSearchingState)
        {
            if (CEIHM_ButtonMatrix* pAnswers = GetMatrix(1))
                pAnswers->Open();
            return;
        }
        if (m_nKind == 17 || m_nKind == 18)
            return;
    }
    // Kinds 23 and 25 need a controller to be confirmed, so they cannot be backed out of; the same
    // goes for any dialog whose Back button is disabled.
    if (p_nResult == e_Result_Back && (m_nKind == 23 || m_nKind == 25 || !m_pBack->IsEnabled()))
        return;
    CBaseMenuGame::Close(p_nResult);
    if (p_nResult != e_Result_Validate)
        return;
    // These values are set after the base Close, so they have the last word. Kinds 2, 8 and 16 end
    // with no fade time, kinds 14 and 15 keep the time they have, and unlisted kinds take one
    // second with the closing fade drawn.
    switch (m_nKind)
    {
    case 2:
    case 8:
    case 16:
        m_fFadeOutTime = 0.0f;
        m_bCloseFade = false;
        break;
    case 14:
    case 15: m_bCloseFade = false; break;
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        m_fFadeOutTime = 0.5f;
        m_bCloseFade = false;
        break;
    case 29:
        m_fFadeOutTime = 0.4f;
        // The fade is drawn only on the menu level, the case in which the consequence goes on to
        // replace all menus with menu 25.
        m_bCloseFade = GetGameMenuServices().IsMenuLevel();
        break;
    case 31:
        m_fFadeOutTime = 0.4f;
        m_bCloseFade = false;
        break;
    default:
        m_fFadeOutTime = 1.0f;
        m_bCloseFade = true;
        break;
    }
}

void CMenuValidation::OnClosed()
{
    CBaseMenuGame::OnClosed();
    // Any result other than Validate is handled as Back.
    if (m_nResult == e_Result_Validate)
        ValidateConsequence();
    else
        BackConsequence();
}

// Clears the menu list before asking for the menu level, so no menu of the current level stays
// open behind the request.
void CMenuValidation::LeaveTo(int p_nMenu)
{
    if (m_pOwner != nullptr)
        m_pOwner->CloseAllMenus();
    GetGameMenuServices().RequestMenuLevel(p_nMenu);
}

// Leaves the running game for a menu. An online game overrides the argument with the online menu;
// offline, a value of 0 or more is used as given, and a negative one is replaced according to the
// kind of level.
void CMenuValidation::AbandonGame(int p_nLocalMenu)
{
    IGameMenuServices& rServices = GetGameMenuServices();
    if (m_pOwner != nullptr)
        m_pOwner->CloseAllMenus();
    int nMenu = p_nLocalMenu;
    if (rServices.IsOnline())
    {
        rServices.LeaveRoom();
        rServices.Disconnect();
        nMenu = k_nOnlineMenu;
    }
    else if (nMenu < 0)
    {
        // With -1, an escape or tower defence level leads to menu 27, a story level or a set
        // online-game flag to 25, and anything else to 29.
        if (rServices.IsOneShotEscapeLevel() || rServices.IsTowerDefenseLevel())
            nMenu = 27;
        else if (rServices.IsStoryLevel() || rServices.GetOnlineGameFlag())
            nMenu = 25;
        else
            nMenu = 29;
    }
    rServices.RequestMenuLevel(nMenu);
    DrawBlackCover(1.0f);
}

void CMenuValidation::SwapControllers(int p_nSlot)
{
    // Only a pad's answer names an account slot; a pointer or touch answer swaps nothing.
    IGameMenuServices& rServices = GetGameMenuServices();
    // Source 7, for example, is pad 1. Sources below 6 give a negative number and fail the test.
    const int nPad = m_nInputSource - 6;
    if (nPad >= 0 && nPad < rServices.GetPadCount())
        rServices.SwapControllers(nPad, p_nSlot);
}

// Runs after the dialog has closed. Menus that asked the question are removed before the next one
// opens, so that Back from there does not return to them.
void CMenuValidation::ValidateConsequence()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    CEIHM_MenuList* pList = m_pOwner;
    switch (m_nKind)
    {
    case 1:
        // Menu 38 is the story menu, which stayed open under this dialog.
        rServices.ResetCharactersForNewGame();
        if (pList != nullptr)
        {
            pList->RemoveMenu(38);
            pList->OpenMenu(28, true, false);
        }
        break;
    case 2: rServices.RequestQuit(1.0f); break;
    case 3:
        if (pList != nullptr)
        {
            pList->RemoveMenu(15);
            pList->OpenMenu(19, true, false);
        }
        rServices.SaveControlBindings();
        break;
    case 5:
        if (pList != nullptr)
            pList->RemoveMenu(4);
        // Menu 4 is taken out first, since the service is the one that opens it again.
        rServices.ResetSkillsAndReopen();
        break;
    case 7:
    case 13:
    case 16: AbandonGame(-1); break;
    case 11: AbandonGame(25); break;
    case 14:
    case 15: rServices.SetStoreReceived(1); break;
    case 19:
        // Kinds 19 to 22 reopen their own dialog until their condition is met: 19 is menu 72, 20
        // is 73, 21 is 70 and 22 is 71. Kinds 20 and 22 also set frame mode 1 once it is.
        if (!rServices.IsSecondConditionMet() && pList != nullptr)
            pList->OpenMenu(72, true, false);
        break;
    case 20:
        if (rServices.IsSecondConditionMet())
            rServices.SetFrameMode(1);
        else if (pList != nullptr)
            pList->OpenMenu(73, true, false);
        break;
    case 21:
        if (!rServices.IsFirstConditionMet() && pList != nullptr)
            pList->OpenMenu(70, true, false);
        break;
    case 22:
        if (rServices.IsFirstConditionMet())
            rServices.SetFrameMode(1);
        else if (pList != nullptr)
            pList->OpenMenu(71, true, false);
        break;
    case 23:
    case 27: SwapControllers(0); break;
    // Kinds 24 and 26 assign the answering pad to slot 1; kinds 23, 25 and 27 use slot 0.
    case 24: SwapControllers(1); break;
    case 25:
        rServices.SetFrameMode(1);
        SwapControllers(0);
        break;
    case 26:
        rServices.SetFrameMode(1);
        SwapControllers(1);
        break;
    case 29:
        rServices.ShowOnlineSettings();
        if (rServices.IsMenuLevel() && pList != nullptr)
        {
            pList->CloseAllMenus();
            pList->OpenMenu(25, false, false);
        }
        break;
    default: break;
    }
}

void CMenuValidation::BackConsequence()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    CEIHM_MenuList* pList = m_pOwner;
    // With this dialog closed, the menu on top of the list is taken to be the one that asked. It
    // can be null, so each use below tests it.
    CEIHM_Menu* pAsking = pList != nullptr ? pList->GetMenu(pList->GetTopMenu()) : nullptr;
    auto Refocus = [pAsking]() {
        CEIHM_ButtonMatrix* pMatrix = pAsking != nullptr ? pAsking->GetMatrix(0) : nullptr;
        // Putting the focused button back into the focused state lets the asking menu take input
        // again where it left off.
        if (CEIHM_Button* pButton = pMatrix != nullptr ? pMatrix->GetFocusedButton() : nullptr)
            pButton->SetState(CEIHM_Button::e_State_Focused);
    };
    switch (m_nKind)
    {
    case 1:
    case 2:
        Refocus();
        // The menus behind kinds 1 and 2 may have a second matrix, which is opened again too.
        if (CEIHM_ButtonMatrix* pMatrix = pAsking != nullptr ? pAsking->GetMatrix(1) : nullptr)
            pMatrix->Open();
        break;
    case 3:
        if (pList != nullptr)
        {
            pList->RemoveMenu(15);
            pList->OpenMenu(19, true, false);
        }
        break;
    case 6:
        if (CEIHM_ButtonMatrix* pMatrix = pAsking != nullptr ? pAsking->GetMatrix(0) : nullptr)
        {
            // Both the matrix's press flag and the state of the button in cell (1, 1) are cleared,
            // so the press that led here is not left pending.
            pMatrix->m_bPressing = false;
            if (CEIHM_Button* pButton = pMatrix->GetCell(1, 1))
                pButton->ResetState();
        }
        break;
    case 7:
    case 11:
    case 13:
    case 16: Refocus(); break;
    case 8:
    case 14:
        if (pAsking != nullptr)
            pAsking->Close(m_nResult);
        break;
    case 15: rServices.SetStoreReceived(0); break;
    case 17:
    case 19:
    case 21:
        if (pList != nullptr)
        {
            // Kinds 17, 19 and 21 return to the title screen, menu 22, within the current list.
            // Kinds 18, 20 and 22 reach it by requesting the menu level.
            pList->CloseAllMenus();
            pList->OpenMenu(22, true, false);
        }
        break;
    case 18:
    case 20:
    case 22: LeaveTo(22); break;
    case 24:
        // Declining the second player clears the two-player flag before menu 25 opens. Kind 26
        // does the same but goes through a level request.
        rServices.SetTwoPlayerFlag(false);
        if (pList != nullptr)
        {
            pList->CloseAllMenus();
            pList->OpenMenu(25, true, false);
        }
        break;
    case 26:
        rServices.SetTwoPlayerFlag(false);
        LeaveTo(25);
        break;
    case 28:
        // The asking menu's closing step is called directly, without a Close and its fade.
        if (pAsking != nullptr)
            pAsking->OnClosed();
        break;
    default: break;
    }
}

void CMenuValidation::DrawLine(int p_nTextId, float p_fY, float p_fMaxWidth)
{
    DrawTextIdFitted(p_nTextId, 481.0f, p_fY, 22.0f, k_nDefaultFont, p_fMaxWidth,
                     FadeColor(0xFF7F7F7Fu, GetFadeFactor()), 0);
}

void CMenuValidation::Render()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    // The text layer is shared state, so it is saved here and restored at the end; a return added
    // in between would leave later text on this dialog's layer.
    const int32_t nPreviousLayer = Get2DTextLayer();
    Set2DTextLayer(m_nDrawLayer);
    const float fCover = m_nKind == 8 ? 0.8f : 0.5f;
    DrawBlackCover(fCover);
    // The box spans 55 to 905 across and 180 to 540 down, which holds the title at 230, the text
    // from 300 and the answers at 480.
    GetMenuDraw()->DrawSpriteCentred(480.0f, 360.0f, 0, 850.0f, 360.0f, FadeColor(0xBE000000u, GetFadeFactor()), true,
                                     0, m_nDrawLayer, false);
    CBaseMenuGame::Render();

    // Each case may drop the title or ask for the note, and both are drawn once after the switch.
    bool bTitle = true;
    bool bNote = false;
    switch (m_nKind)
    {
    case 0: bNote = true; break;
    case 1:
    case 14:
        DrawLine(rServices.GetGameType() == 2 ? 141045 : 133476, 300.0f, 500.0f);
        bNote = true;
        break;
    case 2:
    case 13:
        DrawLine(rServices.IsMenuLevel() ? 133265 : 133482, 300.0f, 500.0f);
        bNote = true;
        break;
    case 3: DrawLine(133478, 300.0f, 500.0f), bNote = true; break;
    case 4: DrawLine(133479, 300.0f, 500.0f), bNote = true; break;
    case 5: DrawLine(133480, 300.0f, 500.0f), bNote = true; break;
    case 6: DrawLine(133481, 300.0f, 500.0f), bNote = true; break;
    case 7:
    case 11: DrawLine(133482, 300.0f, 500.0f), bNote = true; break;
    case 8:
    {
        // The dots are appended to a copy of the text on each frame, so a count of 2 adds text
        // 133901 twice.
        std::u16string sText = rServices.GetText(133483);
        for (int i = 0; i < m_nDots; ++i)
            sText += rServices.GetText(133901);
        DrawStringFitted(sText, 481.0f, 300.0f, 22.0f, k_nDefaultFont, 300.0f,
                         FadeColor(0xFF7F7F7Fu, GetFadeFactor()), 0);
        bTitle = false;
        break;
    }
    case 15:
    case 16:
    {
        // Three consecutive ids are drawn at 300, 330 and 360. The note is left out because its
        // place at 350 would run into the third line.
        const int nFirst = m_nKind == 15 ? 138751 : 138762;
        for (int i = 0; i < 3; ++i)
            DrawLine(nFirst + i, 300.0f + 30.0f * static_cast<float>(i), 700.0f);
        bTitle = m_nKind == 16;
        break;
    }
    case 17: DrawLine(142119, 300.0f, 500.0f); break;
    case 18:
        DrawLine(142121, 300.0f, 500.0f);
        DrawLine(142120, 330.0f, 500.0f);
        break;
    case 19:
    case 20: DrawLine(142128, 300.0f, 500.0f), bNote = true; break;
    case 21:
    case 22: DrawLine(142125, 300.0f, 500.0f), bNote = true; break;
    case 23:
    case 25:
    case 27: DrawLine(142672, 300.0f, 500.0f), bTitle = false; break;
    case 24:
    case 26: DrawLine(142673, 300.0f, 500.0f), bTitle = false; break;
    case 28: break; // the per-platform texts come with the platform table
    case 29: DrawLine(142721, 300.0f, 500.0f), bTitle = false; break;
    case 30: DrawLine(138715, 300.0f, 500.0f), bTitle = false; break;
    case 31: DrawLine(142773, 300.0f, 830.0f), bTitle = false; break;
    default: break;
    }
    const uint32_t nColor = FadeColor(0xFF7F7F7Fu, GetFadeFactor());
    if (bTitle)
        DrawTextIdFitted(133474, 481.0f, 230.0f, 27.0f, k_nDefaultFont, 200.0f, nColor, 0);
    if (bNote)
        DrawTextIdFitted(133475, 481.0f, 350.0f, 22.0f, k_nDefaultFont, 500.0f, nColor, 0);

    // Drawn last so that the fade also covers the text and buttons.
    if (m_bCloseFade)
        DrawCloseFade(fCover);
    Set2DTextLayer(nPreviousLayer);
}
