#include "ui/menu_list_game.h"

#include <new>
#include <string>

#include "render/text/game_text.h"
#include "ui/button_matrix.h"
#include "ui/input_status.h"
#include "ui/menu_draw.h"
#include "ui/sprite2d.h"
#include "ui/menu_black_wait_save.h"
#include "ui/menu_character.h"
#include "ui/menu_choose_input.h"
#include "ui/menu_config.h"
#include "ui/menu_global_player.h"
#include "ui/menu_credits.h"
#include "ui/menu_help.h"
#include "ui/menu_local.h"
#include "ui/menu_online_status.h"
#include "ui/menu_option.h"
#include "ui/menu_pause.h"
#include "ui/menu_start.h"
#include "ui/menu_story.h"
#include "ui/menu_validation.h"

namespace
{
// The goals of the menu actions up, down, left, right, extra, back, validate.
constexpr int k_anActionGoals[CEIHM_InputStatus::e_ActionCount] = {8, 9, 10, 11, 18, 13, 12};

// Every id that holds a screen; 12, 13 and the others missing hold nothing.
constexpr int k_anScreenIds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 14, 15, 16, 17, 18, 19, 20, 21,
                                 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 38, 39, 40, 41, 42,
                                 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 55, 58, 61, 62, 64, 65, 66, 67, 68,
                                 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 81, 83, 84, 85, 86};
} // namespace

// Returns the static table itself, so the caller must not free it. The count follows from the
// table's size and needs no upkeep when ids are added.
const int* GetGameMenuIds(int& p_rCount)
{
    p_rCount = static_cast<int>(sizeof(k_anScreenIds) / sizeof(k_anScreenIds[0]));
    return k_anScreenIds;
}

CMenuStandIn::CMenuStandIn()
{
    Init(1);
    // The page has one matrix with a single cell, for its stock button.
    auto* pMatrix = new CEIHM_ButtonMatrix();
    pMatrix->Init(1, 1);
    AddMatrix(pMatrix, 0, true);
    AddStockButtons(1, 0, 135);
}

void CMenuStandIn::Close(int p_nResult)
{
    // The stand-in stays: its Back asks whether to quit instead.
    if (p_nResult == e_Result_BackKey || p_nResult == e_Result_Back)
    {
        // Opened without force, so OpenMenu refuses it when the top menu is not in the Open state
        // or the dialog is already on the stack.
        if (m_pOwner != nullptr && m_nState == e_State_Open)
            m_pOwner->OpenMenu(k_nQuitDialog, true, false);
        return;
    }
    if (p_nResult == e_Result_Validate)
        return; // nothing to go on to yet
    CBaseMenuGame::Close(p_nResult);
}

void CMenuStandIn::Render()
{
    // Dark bands behind the heading and the buttons: whatever the scene
    // behind, their texts stay legible.
    const int32_t nPreviousLayer = Get2DTextLayer();
    // The text layer is shared state: it is set to this menu's layer for the drawing here and put
    // back at the end, so that later text is not left on it.
    Set2DTextLayer(m_nDrawLayer);
    // The bands and the title take the menu's fade factor, so they come and go with the page.
    const uint32_t nBand = FadeColor(0xFF220C06u, GetFadeFactor());
    DrawMenuRect(480.0f, 85.0f, 960.0f, 100.0f, nBand);
    DrawMenuRect(480.0f, 645.0f, 960.0f, 110.0f, nBand);
    // Game text is in the font's glyph codes: the title goes through the
    // character classes, not as character values. The title screen shows
    // the game's name, the others the screen they stand for.
    const std::string sAscii = m_nMenuId == CMenuListGame::k_nTitleMenu ? std::string("Qelbrin")
                                                                        : "Menu " + std::to_string(m_nMenuId);
    // Titles such as "Menu 86" have seven characters, well inside the 32 codes. A longer name has
    // to be checked against this size.
    TextCode aCodes[32] = {};
    ConvertAsciiToText(sAscii.c_str(), aCodes);
    const std::u16string sTitle(aCodes, aCodes + TextLength(aCodes));
    DrawStringFitted(sTitle, 90.0f, 57.0f, 55.0f, k_nDefaultFont, 440.0f, FadeColor(0xFFE6E6E6u, GetFadeFactor()), 1);
    // The buttons are drawn after the bands, which would otherwise cover them.
    CBaseMenuGame::Render();
    Set2DTextLayer(nPreviousLayer);
}

CMenuListGame::CMenuListGame()
{
    // Must come before the registrations: until Init has run there are no slots and every id is
    // refused.
    Init(k_nMenuCount, k_nStackDepth, 960.0f, 720.0f);
    if (CEIHM_InputStatus* pInput = GetInputStatus())
    {
        // Action i takes the goal at the same position, so the goal table has to keep the order of
        // the action enum: action 0 gets goal 8 and action 4 gets goal 18.
        for (int i = 0; i < CEIHM_InputStatus::e_ActionCount; ++i)
            pInput->SetActionCode(i, k_anActionGoals[i]);
    }
    for (int nId : k_anScreenIds)
    {
        CEIHM_Menu* pMenu = nullptr;
        // The validation test comes first, so an id it knows becomes a dialog even if a later
        // branch names the same id. A failed allocation gives null, which leaves the slot empty,
        // and OpenMenu then refuses that id.
        if (FindValidationKind(nId) != nullptr)
            pMenu = new (std::nothrow) CMenuValidation();
        else if (nId == CMenuStart::k_nMenuId)
            pMenu = new (std::nothrow) CMenuStart();
        else if (nId == CMenuGlobalPlayer::k_nMenuId)
            pMenu = new (std::nothrow) CMenuGlobalPlayer();
        else if (nId == CMenuOption::k_nMenuId)
            pMenu = new (std::nothrow) CMenuOption();
        else if (nId == CMenuOptionGame::k_nMenuId)
            pMenu = new (std::nothrow) CMenuOptionGame();
        else if (nId == CMenuOnlineCheckStatus::k_nMenuId)
            pMenu = new (std::nothrow) CMenuOnlineCheckStatus();
        else if (nId == CMenuChooseInput::k_nMenuId)
            pMenu = new (std::nothrow) CMenuChooseInput();
        else if (nId == CMenuConfig::k_nMenuId)
            pMenu = new (std::nothrow) CMenuConfig();
        else if (nId == CMenuConfigPaddle::k_nMenuId)
            pMenu = new (std::nothrow) CMenuConfigPaddle();
        else if (nId == CMenuCredits::k_nMenuId)
            pMenu = new (std::nothrow) CMenuCredits();
        else if (nId == CMenuHelpOption::k_nMenuId)
            pMenu = new (std::nothrow) CMenuHelpOption();
        else if (nId == CMenuHowToPlay::k_nMenuId)
            pMenu = new (std::nothrow) CMenuHowToPlay();
        else if (nId == CMenuControls::k_nMenuId)
            pMenu = new (std::nothrow) CMenuControls();
        else if (nId == CMenuPause::k_nMenuId)
            pMenu = new (std::nothrow) CMenuPause();
        else if (nId == CMenuLocal::k_nMenuId)
            pMenu = new (std::nothrow) CMenuLocal();
        else if (nId == CMenuDifficulty::k_nMenuId)
            pMenu = new (std::nothrow) CMenuDifficulty();
        else if (nId == CMenuChallenge::k_nMenuId)
            pMenu = new (std::nothrow) CMenuChallenge();
        else if (nId == CMenuCharacter::k_nMenuId)
            pMenu = new (std::nothrow) CMenuCharacter();
        else if (nId == CMenuBlackWaitSave::k_nMenuId)
            pMenu = new (std::nothrow) CMenuBlackWaitSave();
        else if (nId == CMenuStory::k_nMenuId)
            pMenu = new (std::nothrow) CMenuStory();
        else
            pMenu = new (std::nothrow) CMenuStandIn();
        // Registration sets the menu's id and owner, so the constructors above cannot rely on
        // either. Ids must stay below k_nMenuCount, 87, or RegisterMenu refuses them and does not
        // take the menu over; the highest in the table is 86. A repeated id would delete the menu
        // registered before it.
        RegisterMenu(pMenu, nId);
    }
}
