/*
 * Fills the callback tables through which the broken elements, the sheets and the one-shot
 * generators ask the game about players, menus, saved records and the escape run. The callbacks
 * capture nothing and look up the global objects on each call, so they can be installed before
 * those objects exist and then give a fallback answer. The one-shot answers also depend on the
 * island record: UpdateEscapeIslandRecord opens it once the game clock runs, and until then
 * nothing counts as carried. The repair panel is drawn from here too, through one of the
 * callbacks.
 */
#include "app/exit_and_sheet_hooks.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "EngineExtensions/2D/sprite2d.h"
#include "EngineExtensions/2D/sprite_region.h"
#include "app/main_game.h"
#include "fx/environment_services.h"
#include "game/objects/broken_element.h"
#include "game/objects/item_one_shot_generator.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/tuto_element.h"
#include "game/player/perso_weapons.h"
#include "game/player/personnage.h"
#include "network/network_update.h"
#include "platform/game_clock.h"
#include "network/saves/save_records.h"
#include "platform/log.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session.h"
#include "script/object_descriptor_manager.h"
#include "ui/hud_widgets.h"
#include "ui/menu_list.h"

namespace
{
constexpr float kPanelTextHeight = 16.0f;
constexpr int32_t kPanelSprite = 0;
// Colours hold alpha in the top byte, then the colour: 0xC0 here is 192 of 255, about three
// quarters opaque.
constexpr uint32_t kPanelColour = 0xC0541810u;
constexpr uint32_t kMetColour = 0xFF40A040u;
constexpr uint32_t kNotMetColour = 0xFFA04040u;

// Null when the instance is some other kind of character, so each caller has to test the result
// and choose its own answer for that case.
CPersonnage* AsPersonnage(CInstance_Game& p_rCharacter)
{
    return dynamic_cast<CPersonnage*>(&p_rCharacter);
}

// Null while there is no catalogue; callers treat that like an item without a descriptor.
const SObjectDescriptor* Catalogue(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

// What the panel shows, in a line for the log when it changes.
std::string PanelSummary(const SBrokenPanel& p_rPanel)
{
    // Positions, colours and the pulse are left out of the summary. They can change from frame to
    // frame, and each difference in this string writes a log line.
    if (p_rPanel.m_bLeaving)
        return "leaving panel, text " + std::to_string(p_rPanel.m_nText);
    std::string s = "repair panel";
    for (const SBrokenPanelRow& r : p_rPanel.m_aRows)
    {
        // An item without a catalogue name is logged by its number, so the line still tells the
        // rows apart.
        const SObjectDescriptor* p = Catalogue(r.m_nKey);
        s += std::string(" ") + (p != nullptr && p->GetName() != nullptr ? p->GetName() : std::to_string(r.m_nKey)) +
             " " + r.m_szCount;
    }
    return s;
}

// Takes the top left corner, while the sprite call wants the centre, hence the half sizes: x 100
// with width 24 is drawn around 112.
void DrawPanelBox(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColour)
{
    // The scale is the wanted size over the region's size, so a region 100 wide needs scale 3 for
    // a box of 300. The floor of 1 keeps a region without a size from dividing by zero.
    const float fRegionW = std::max(1.0f, GetSpriteRegionWidth(kPanelSprite));
    const float fRegionH = std::max(1.0f, GetSpriteRegionHeight(kPanelSprite));
    DrawSpriteCentredWide(p_fX + p_fWidth * 0.5f, p_fY + p_fHeight * 0.5f, kPanelSprite, p_fWidth / fRegionW,
                          p_fHeight / fRegionH, p_nColour, true, 0, 8, false);
}

void DrawBrokenPanel(const SBrokenPanel& p_rPanel, const CBrokenElement& p_rElement)
{
    // One memory serves all elements, so the id is compared as well: moving to another element
    // logs again even when its panel reads the same.
    static std::string s_sLast;
    static int32_t s_nLastElement = -1;
    const std::string sSummary = PanelSummary(p_rPanel);
    if (sSummary != s_sLast || static_cast<int32_t>(p_rElement.m_nId) != s_nLastElement)
    {
        s_sLast = sSummary;
        s_nLastElement = static_cast<int32_t>(p_rElement.m_nId);
        LogPrint("Broken element %x: %s\n", p_rElement.m_nId, sSummary.c_str());
    }
    // The pulse by the panel.
    const uint32_t nPulse = (static_cast<uint32_t>(p_rPanel.m_nPulseAlpha) << 24) | 0x808080u;
    // Half the box's 24 is taken off each way, which puts its centre on the pulse position.
    DrawPanelBox(p_rPanel.m_fPulseX - 12.0f, p_rPanel.m_fPulseY - 12.0f, 24.0f, 24.0f, nPulse);
    if (p_rPanel.m_bLeaving)
    {
        DrawPanelBox(p_rPanel.m_fPanelX, p_rPanel.m_fPanelY, 420.0f, 48.0f, kPanelColour);
        // Starts at the text's left edge, so that without a text the prompt is placed from there.
        float fTextEnd = p_rPanel.m_fTextX;
        // The sign is tested before the cast, since -1 would otherwise become a huge unsigned text
        // id.
        if (const TextCode* pText =
                p_rPanel.m_nText >= 0 ? GetGameText(static_cast<uint32_t>(p_rPanel.m_nText)) : nullptr)
        {
            float w = 0.0f, h = 0.0f;
            MeasureHudText(pText, kPanelTextHeight, w, h);
            DrawHudText(pText, p_rPanel.m_fTextX, p_rPanel.m_fTextY, kPanelTextHeight, p_rPanel.m_nTextColour, 0, 8);
            fTextEnd += w;
        }
        // The prompt keeps 30 clear of the text but never goes left of its minimum. A text at 100
        // that is 200 wide puts it at 330, or at the minimum if that is larger.
        if (p_rPanel.m_bPrompt)
            DrawActionPrompt(std::max(p_rPanel.m_fPromptMinX, fTextEnd + 30.0f), p_rPanel.m_fPromptY, 33, 0, 0.3f,
                             0);
        return;
    }
    for (const SBrokenPanelRow& r : p_rPanel.m_aRows)
    {
        // The box takes only its alpha from the row, so it fades together with the text: a row
        // colour of 0x80FFFFFF gives 0x80541810.
        DrawPanelBox(r.m_fX, r.m_fY, 300.0f, 44.0f, (r.m_nColour & 0xFF000000u) | 0x541810u);
        std::string sName;
        if (r.m_nKey >= kRepairTokenWater)
        {
            const TextCode* pName = GetGameText(static_cast<uint32_t>(e_BrokenTextTokenName));
            if (pName != nullptr)
                DrawHudText(pName, r.m_fX + 10.0f, r.m_fY + 12.0f, kPanelTextHeight, r.m_nColour, 0, 8);
        }
        else if (const SObjectDescriptor* p = Catalogue(r.m_nKey); p != nullptr && p->GetName() != nullptr)
            sName = p->GetName();
        const std::basic_string<TextCode> sLine = AsciiToGameText((sName + " " + r.m_szCount).c_str());
        DrawHudText(sLine.c_str(), r.m_fX + 10.0f, r.m_fY + 12.0f, kPanelTextHeight, r.m_nColour, 0, 8);
        DrawPanelBox(r.m_fX + 270.0f, r.m_fY + 12.0f, 20.0f, 20.0f, r.m_bMet ? kMetColour : kNotMetColour);
    }
}

// At least 1 even when the player list is empty, so code asking before the players exist sees a
// single-player game.
int32_t PlayerCount()
{
    return std::max(GetPlayerList().m_nCount, 1);
}

bool IsOneShotEscapeLevel()
{
    return g_pMainGame != nullptr && g_pMainGame->IsOneShotEscapeLevel();
}

void InstallBrokenElementHooks()
{
    SBrokenElementHooks& h = GetBrokenElementHooks();
    h.m_fnLevelIndex = [] { return EnvLevelIndex(); };
    h.m_fnIsOneShotEscapeLevel = &IsOneShotEscapeLevel;
    h.m_fnPlayerHasItem = [](CInstance_Game& p_rPlayer, int32_t p_nItem)
    {
        CPersonnage* p = AsPersonnage(p_rPlayer);
        CInventory* pInventory = p != nullptr ? p->GetWeapons().GetInventory() : nullptr;
        // Negative numbers mean no item, as in an empty slot, and are refused before the search.
        return pInventory != nullptr && p_nItem >= 0 && pInventory->FindItem(p_nItem) >= 0;
    };
    h.m_fnIsAlive = [](CInstance_Game& p_rPlayer)
    {
        CPersonnage* p = AsPersonnage(p_rPlayer);
        // A character that is not a CPersonnage counts as alive, whereas the item and local player
        // answers are false for it.
        return p == nullptr || p->m_fHealth > 0.0f;
    };
    h.m_fnIsLocalPlayer = [](CInstance_Game& p_rPlayer)
    {
        CPersonnage* p = AsPersonnage(p_rPlayer);
        return p != nullptr && p->IsLocallyOwned();
    };
    h.m_fnDrawPanel = &DrawBrokenPanel;
}

// Known tutorials and recipes: byte n - 1 of the record's 25 and 100 flags.
Saves::SPlayerRecord& Record(int32_t p_nPlayer)
{
    return GetLocalPlayerRecord(p_nPlayer);
}

// Null both for a missing player and for one without an inventory; IsInventoryOpen reads either as
// closed.
CInventory* InventoryOf(int32_t p_nPlayer)
{
    CPersonnage* p = GetPersonnage(p_nPlayer);
    return p != nullptr ? p->GetWeapons().GetInventory() : nullptr;
}

bool IsInventoryOpen(int32_t p_nPlayer)
{
    const CInventory* p = InventoryOf(p_nPlayer);
    return p != nullptr && p->IsMenuOpen();
}

// The local player whose menus are in use: player 1 while its inventory
// screen is open and player 0's is not, else player 0.
int32_t MenuPlayer()
{
    // With both inventories open player 0 wins, so player 1 is the answer only when it alone has
    // its screen open.
    return PlayerCount() >= 2 && IsInventoryOpen(1) && !IsInventoryOpen(0) ? 1 : 0;
}

void InstallSheetHooks()
{
    SSheetHooks& h = GetSheetHooks();
    // Numbers start at 1: tutorial 25 is flag 24 and, below, recipe 100 is flag 99. The number is
    // not range checked here, so callers must not pass 0.
    h.m_fnKnowsTutorial = [](int32_t p_nPlayer, int32_t p_nTutorial)
    { return Record(p_nPlayer).IsFlag25Set(p_nTutorial - 1); };
    h.m_fnLearnTutorial = [](int32_t p_nPlayer, int32_t p_nTutorial)
    {
        Record(p_nPlayer).SetFlag25(p_nTutorial - 1);
        LogPrint("Player %d learns tutorial %d\n", p_nPlayer, p_nTutorial);
    };
    h.m_fnKnowsRecipe = [](int32_t p_nPlayer, int32_t p_nRecipe)
    { return Record(p_nPlayer).IsFlag100Set(p_nRecipe - 1); };
    h.m_fnLearnRecipe = [](int32_t p_nPlayer, int32_t p_nRecipe)
    {
        Record(p_nPlayer).SetFlag100(p_nRecipe - 1);
        LogPrint("Player %d learns recipe %d\n", p_nPlayer, p_nRecipe);
    };
    h.m_fnIsOnline = [] { return Network::IsStarted(); };
    h.m_fnPlayerCount = &PlayerCount;
    h.m_fnMenuPlayer = &MenuPlayer;
    h.m_fnIsPlayer1InMenu = [] { return IsInventoryOpen(1); };
    // Player 1 opens the recipe book over player 0's inventory screen: the
    // stack keeps only the menus of kinds 2, 4, 7 and 9, and player 0's
    // inventory screen closes.
    h.m_fnClearMenusForPlayer1 = []
    {
        if (!IsInventoryOpen(0))
            return;
        // Walks from the top down because RemoveMenu takes entries out of the stack; going
        // upwards, the entries that move down would be skipped.
        if (g_pMenuList != nullptr)
            for (int i = g_pMenuList->GetOpenCount() - 1; i >= 0; --i)
            {
                const int nMenu = g_pMenuList->GetStackEntry(i);
                if (nMenu >= 0 && nMenu != 2 && nMenu != 4 && nMenu != 7 && nMenu != 9)
                    g_pMenuList->RemoveMenu(nMenu);
            }
        if (CInventory* p = InventoryOf(0))
            p->CloseMenu();
    };
    // Only locally owned players have their inventory closed; the others are left alone. The menu
    // stack is then emptied whatever kinds it holds.
    h.m_fnCloseMenus = []
    {
        for (int32_t i = 0; i < kMaxPlayers; ++i)
            if (CPersonnage* p = GetPersonnage(i); p != nullptr && p->IsLocallyOwned())
                if (CInventory* pInventory = p->GetWeapons().GetInventory(); pInventory != nullptr)
                    pInventory->CloseMenu();
        if (g_pMenuList != nullptr)
            g_pMenuList->CloseAllMenus();
    };
    h.m_fnCloseRecipeMenus = []
    {
        if (g_pMenuList == nullptr)
            return;
        // Menu 2 is one of the kinds kept when player 1 opens the book, but here it closes along
        // with menu 3.
        for (int nMenu : {2, 3})
            if (g_pMenuList->IsMenuOpen(nMenu))
                g_pMenuList->RemoveMenu(nMenu);
    };
    h.m_fnOpenRecipeBook = [](int32_t p_nMenu, int32_t p_nPage)
    {
        LogPrint("Recipe book: menu %d, page %d\n", p_nMenu, p_nPage);
        // Without the menu list, or without that menu in it, the request ends with the log line.
        if (g_pMenuList != nullptr && g_pMenuList->GetMenu(p_nMenu) != nullptr)
            g_pMenuList->OpenMenu(p_nMenu, true, false);
    };
    h.m_fnShowTutorial = [](int32_t p_nTutorial)
    {
        LogPrint("Tutorial %d shown full screen\n", p_nTutorial);
        if (g_pMainGame != nullptr)
            g_pMainGame->PlayVideo(4, 2.0f, 1.0f, 2.0f, p_nTutorial);
    };
}

void InstallOneShotHooks()
{
    SOneShotHooks& h = GetOneShotHooks();
    h.m_fnIsOneShotEscapeLevel = &IsOneShotEscapeLevel;
    h.m_fnCurrentIsland = []
    { return g_pGameRulesOneShotEscape != nullptr ? g_pGameRulesOneShotEscape->GetIsland() : 0; };
    h.m_fnIsTwoPlayers = [] { return PlayerCount() >= 2; };
    // The run's island record is there from the island's first delay on.
    h.m_fnHasIslandRecord = []
    { return g_pGameRulesOneShotEscape != nullptr && g_pGameRulesOneShotEscape->GetIslandRecord() != nullptr; };
    // -1 stands for no locked item, which no valid item number can match.
    h.m_fnLockedItem = []
    { return g_pGameRulesOneShotEscape != nullptr ? g_pGameRulesOneShotEscape->GetLockedItem() : -1; };
    // The position is written only when the answer is true, so the caller must not read it
    // otherwise. It is the record's single position, the same for each carried item.
    h.m_fnIsCarried = [](int32_t p_nItem, SVector3* p_pLeftAt)
    {
        const SEscapeIslandRecord* p =
            g_pGameRulesOneShotEscape != nullptr ? g_pGameRulesOneShotEscape->GetIslandRecord() : nullptr;
        // A record can only come from existing rules, so testing p also covers the rules pointer
        // used next.
        if (p == nullptr || !g_pGameRulesOneShotEscape->IsCarried(p_nItem))
            return false;
        *p_pLeftAt = p->m_vPosition;
        return true;
    };
    // The catalogue's important items: the repair resources, which the exits ask for.
    h.m_fnIsImportant = [](int32_t p_nItem)
    {
        const SObjectDescriptor* p = Catalogue(p_nItem);
        return p != nullptr && p->m_bRepairResource;
    };
}
} // namespace

void UpdateEscapeIslandRecord()
{
    // This runs each frame, and the test for an existing record makes it act once: items picked up
    // while the record is open are not added to it.
    if (g_pGameRulesOneShotEscape == nullptr || !IsOneShotEscapeLevel() ||
        g_pGameRulesOneShotEscape->GetIslandRecord() != nullptr || g_pGameClock == nullptr ||
        g_pGameClock->m_fGameTime <= 0.0f)
        return;
    // Where the run set the players down, and what they brought with them.
    SVector3 vAt = {0.0f, 0.0f, 0.0f};
    // Only player 0's position is recorded; without that player it stays at the origin.
    if (CPersonnage* p = GetPersonnage(0))
        vAt = p->GetPosition();
    std::vector<int32_t> anCarried;
    // Goes through every possible player, and those without an inventory are passed over.
    for (int32_t nPlayer = 0; nPlayer < kMaxPlayers; ++nPlayer)
        if (const CInventory* pInventory = InventoryOf(nPlayer))
            for (int32_t i = 0; i < pInventory->GetSlotCount() && i < kInventorySlots; ++i)
            {
                const int32_t nItem = pInventory->GetSlot(i).m_nItem;
                // Empty slots and repeats are dropped across all players: slots holding 5, -1, 5
                // and 8 give the list 5, 8.
                if (nItem >= 0 && std::find(anCarried.begin(), anCarried.end(), nItem) == anCarried.end())
                    anCarried.push_back(nItem);
            }
    // Must come before the next call, which moves the list away and would leave its size unknown.
    LogPrint("Escape island record: %d carried items, set down at (%.0f, %.0f, %.0f)\n",
             static_cast<int>(anCarried.size()), double(vAt.x), double(vAt.y), double(vAt.z));
    g_pGameRulesOneShotEscape->OpenIslandRecord(vAt, std::move(anCarried));
}

void CloseEscapeIslandRecord()
{
    // Without a run there is nothing to close, so this may be called at the end of any level.
    if (g_pGameRulesOneShotEscape != nullptr)
        g_pGameRulesOneShotEscape->CloseIslandRecord();
}

// Each step only assigns stateless functions, so installing again gives the same answers.
void InstallExitAndSheetHooks()
{
    InstallBrokenElementHooks();
    InstallSheetHooks();
    InstallOneShotHooks();
}
