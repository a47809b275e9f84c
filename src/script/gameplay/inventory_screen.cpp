// The inventory screen: its states, opening and closing, the actions of its
// buttons, the cells it is filled with every frame, card kinds, gauges and
// the item categories its labels depend on.
#include <initializer_list>

#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session_queries.h"
#include "script/object_descriptor_manager.h"

namespace
{

// The range check comes before the list, so a category of 0, -1 or 19 gives false in each of the
// category tests built on this, without looking at the list.
bool InCategories(int32_t p_nCategory, std::initializer_list<int32_t> p_aCategories)
{
    if (p_nCategory < 1 || p_nCategory > 18)
        return false;
    for (int32_t n : p_aCategories)
        if (n == p_nCategory)
            return true;
    return false;
}

// Sets just the kind, the menu and a row and column; the cell and the screen position in the call
// keep their defaults. Draw and DrawPartnerName build their own calls because they need those
// fields.
void Record(EInventoryDrawKind p_eKind, int32_t p_nMenu, int32_t p_nRow = 0, int32_t p_nColumn = 0)
{
    SInventoryDrawCall Call;
    Call.m_eKind = p_eKind;
    Call.m_nMenu = p_nMenu;
    Call.m_nRow = p_nRow;
    Call.m_nColumn = p_nColumn;
    GetInventoryDrawRecorder()->Record(Call);
}

// The tests run in order and the first match decides, so moving one changes the card of items that
// fit several. An item with a hunger bonus of 5 and a health bonus of 10 gets 6, not 7, because
// the effect test comes first. A null item and an item that matches nothing both get 2.
int32_t CardKind(const SObjectDescriptor* p, bool p_bGauges)
{
    if (!p)
        return 2;
    if (p->IsAmmo())
        return 3;
    if (p->IsArmour())
        return 10;
    // p_bGauges decides how a container is classed. With m_nWaterMax at 5, GetSlotCardKind passes
    // true and gets 4 here, while GetItemCardKind passes false and lets the item go on to the
    // later tests.
    if (p->m_bRepairResource || p->m_nThrowable || (p_bGauges && (p->m_nWaterMax > 0 || p->m_nGasolineMax > 0)))
        return 4;
    if (p->IsRangedWeapon())
        return 5;
    if (IsInventoryCategory15(p->m_nInventoryType))
        return 9;
    const bool bEffect = p->m_fHungerBonus > 0.0f || p->m_fThirstBonus > 0.0f || p->m_fFatigueBonus > 0.0f ||
                         p->m_fAttackBuff > 0.0f || p->m_fDefenceBuff > 0.0f || p->m_fPrecisionBuff > 0.0f;
    // Items that can hold water or fuel are kept out of kind 6 even if they carry a bonus, so
    // without gauges such an item can still end as 7, 8 or 2.
    if (bEffect && p->m_nWaterMax <= 0 && p->m_nGasolineMax <= 0)
        return 6;
    if (p->m_fHealthBonus > 0.0f)
        return 7;
    if (p->IsMeleeWeapon())
        return 8;
    return 2;
}

} // namespace

bool IsInventoryCategory17(int32_t c) { return InCategories(c, {17}); }
bool IsInventoryCategory8or13(int32_t c) { return InCategories(c, {8, 13}); }
bool IsInventoryCategory6or9or14(int32_t c) { return InCategories(c, {6, 9, 14}); }
bool IsInventoryCategory2or3(int32_t c) { return InCategories(c, {2, 3}); }
bool IsInventoryCategory12(int32_t c) { return InCategories(c, {12}); }
bool IsInventoryCategory15(int32_t c) { return InCategories(c, {15}); }
bool IsInventoryCategory6(int32_t c) { return InCategories(c, {6}); }
bool IsInventoryCategory1(int32_t c) { return InCategories(c, {1}); }
bool IsInventoryCategory5or7or16(int32_t c) { return InCategories(c, {5, 7, 16}); }
bool IsInventoryCategory3or10or11or18(int32_t c) { return InCategories(c, {3, 10, 11, 18}); }
bool IsInventoryCategory11or12or15or18(int32_t c) { return InCategories(c, {11, 12, 15, 18}); }
bool IsInventoryCategory1to3or9or11or14(int32_t c) { return InCategories(c, {1, 2, 3, 9, 11, 14}); }
bool IsInventoryCategory11or18(int32_t c) { return InCategories(c, {11, 18}); }
bool IsInventoryCategory6or8or12or13or17or18(int32_t c) { return InCategories(c, {6, 8, 12, 13, 17, 18}); }

int32_t GetItemCardKind(const SObjectDescriptor* p_pItem) { return CardKind(p_pItem, false); }

// The three outputs are zeroed before the null check, so a caller gets usable numbers for an empty
// slot too. The pointers themselves must not be null.
void GetItemGaugeValues(const SObjectDescriptor* p, int32_t* p_pWater, int32_t* p_pFuel, int32_t* p_pRoom)
{
    *p_pWater = *p_pFuel = *p_pRoom = 0;
    if (!p)
        return;
    *p_pWater = p->m_nWaterLevel;
    *p_pFuel = p->m_nGasolineLevel;
    if (p->m_nWaterMax > 0)
        *p_pRoom = p->m_nWaterMax - p->m_nWaterLevel;
    // Room is the free capacity: a water maximum of 5 at level 2 gives 3. There is one room value
    // for both liquids, so if an item has both maximums the fuel figure replaces the water figure.
    if (p->m_nGasolineMax > 0)
        *p_pRoom = p->m_nGasolineMax - p->m_nGasolineLevel;
}

int32_t CInventory::GetSlotCardKind(const SObjectDescriptor* p_pItem, int32_t /*p_nSlot*/) const
{
    return CardKind(p_pItem, true);
}

void CInventory::GetSlotGaugeValues(int32_t p_nSlot, int32_t* p_pWater, int32_t* p_pFuel, int32_t* p_pRoom) const
{
    GetItemGaugeValues(GetSlotItem(p_nSlot), p_pWater, p_pFuel, p_pRoom);
}

// The player stays on the last cursor cell between openings; only a negative row or column is
// moved to 0. Nothing at all happens while a menu is fading.
void CInventory::OpenMenu()
{
    if (m_pOwner->IsAnyMenuFading())
        return;
    if (m_nCursorColumn < 0)
        m_nCursorColumn = 0;
    if (m_nCursorRow < 0)
        m_nCursorRow = 0;
    m_pOwner->CancelPlacementPreviews();
    Record(e_InventoryDraw_CentrePointers, 0);
    const int32_t nViewMode = GetLevelSessionQueries()->GetViewMode();
    // Player index 1 gets its own menu in every view mode. Others get it in mode 0 and the shared
    // menu in mode 1; in any further mode the method returns before m_nMenuState changes, though
    // previews are already cancelled and the pointers centred.
    if (nViewMode != 0 && m_nPlayerIndex != 1)
    {
        if (nViewMode != 1)
            return;
        OpenSharedMenu();
    }
    else
        OpenPlayerMenu();
    m_nMenuState = 1;
}

void CInventory::OpenPlayerMenu()
{
    // Draw picks between menus 3 and 2 by the same test, so the two must change together or the
    // cells go to a menu that was not opened.
    const int32_t nMenu = m_nPlayerIndex == 1 ? 3 : 2;
    Record(e_InventoryDraw_OpenMenu, nMenu);
    Record(e_InventoryDraw_Cursor, nMenu, m_nCursorRow, m_nCursorColumn);
}

// Records the opening just for player number 0. For another player number it returns without
// recording, and OpenMenu still sets the menu state to 1 afterwards.
void CInventory::OpenSharedMenu()
{
    if (m_pOwner->GetPlayerNumber() != 0)
        return;
    Record(e_InventoryDraw_OpenSharedMenu, 2);
    Record(e_InventoryDraw_Cursor, 2, m_nCursorRow, m_nCursorColumn);
}

void CInventory::CloseMenu()
{
    // Player index 0 in view mode 1 closes without the action block. Otherwise the 0.35 block is
    // set for keyboard and mouse on platform variant 0, and the state goes to 0 in either case.
    const bool bSharedFirst = m_nPlayerIndex == 0 && GetLevelSessionQueries()->GetViewMode() == 1;
    if (!bSharedFirst && m_pOwner->GetPlatformVariant() == 0 && m_pOwner->UsesKeyboardMouse())
        m_pOwner->SetActionBlockTime(0.35f);
    m_nMenuState = 0;
}

// In view mode 1 the answer can be true just for player number 1, and in modes other than 0 and 1
// it is false even if the menu state says open.
bool CInventory::IsMenuOpenForView() const
{
    const int32_t nViewMode = GetLevelSessionQueries()->GetViewMode();
    if (nViewMode == 0)
        return IsMenuOpen();
    if (nViewMode == 1)
        return m_pOwner->GetPlayerNumber() == 1 && IsMenuOpen();
    return false;
}

void CInventory::OnMenuAction(int32_t p_nSlot, int32_t p_nAction, int32_t p_nSecondSlot)
{
    if (p_nSlot < 0 || p_nSlot >= kInventorySlots)
        return;
    // The actions below work on the selected slot, so the selection has to be made before the
    // switch. It stays changed even when the action code is unknown.
    SetSelectedSlot(p_nSlot);
    switch (p_nAction)
    {
    case -1:
        BeginCombine();
        break;
    case 100:
        UseSelected(false);
        break;
    case 101:
        // Combine and MoveSelectedTo take no arguments; the second slot is handed over in
        // m_nTargetSlot, which must be set before the call.
        m_nTargetSlot = p_nSecondSlot;
        Combine();
        break;
    case 102:
        m_nTargetSlot = p_nSecondSlot;
        MoveSelectedTo();
        break;
    case 103:
        DropSelected();
        break;
    case 104:
        OfferToPartner();
        break;
    case 105:
        Dismantle();
        break;
    case 106:
    {
        const int32_t n = GetQuickIndexOfSelected();
        // A negative index means the item has no place among the quick items, and the current
        // quick choice is then kept.
        if (n >= 0)
            m_nQuickIndex = n;
        break;
    }
    default:
        break;
    }
}

SInventoryCell CInventory::MakeCell(int32_t p_nSlot, bool p_bWithBar) const
{
    SInventoryCell Cell;
    // A slot that is not in use or holds no item gives a default cell, so the slot array is read
    // only after this check.
    const SObjectDescriptor* p = InUse(p_nSlot) ? GetSlotItem(p_nSlot) : nullptr;
    if (!p)
        return Cell;
    const SInventoryItem& r = m_aSlots[p_nSlot];
    Cell.m_nIcon = p->m_nIcon;
    Cell.m_nDescription = p->m_nDescription;
    Cell.m_nWaterMax = p->m_nWaterMax;
    Cell.m_nFuelMax = p->m_nGasolineMax;
    GetSlotGaugeValues(p_nSlot, &Cell.m_nWater, &Cell.m_nFuel, &Cell.m_nRoom);
    GetSlotEffectFlags(p_nSlot, &Cell.m_bIncendiary, &Cell.m_bExplosive, &Cell.m_bWeapon);
    Cell.m_nCount = r.m_nCount;
    Cell.m_nCardKind = GetSlotCardKind(p, p_nSlot);
    Cell.m_nCategory = p->m_nInventoryType;
    // A bar of -1 stands for no bar. An electrogun shows m_fValue itself, while other items show
    // the remainder and only on Brankel difficulty: an m_fValue of 0.25 gives 0.75. A battery time
    // of exactly 5 keeps the bar at -1.
    Cell.m_fBar = -1.0f;
    if (p_bWithBar)
    {
        if (p->IsElectrogun())
            Cell.m_fBar = r.m_fValue;
        else if (GetLevelSessionQueries()->IsBrankelDifficulty())
            Cell.m_fBar = p->m_fBatteryTime == 5.0f ? -1.0f : 1.0f - r.m_fValue;
    }
    return Cell;
}

void CInventory::Draw()
{
    const int32_t nViewMode = GetLevelSessionQueries()->GetViewMode();
    const int32_t nPlayer = m_pOwner->GetPlayerNumber();
    auto FillCells = [this](int32_t p_nMenu, bool p_bBars) {
        // Runs over kInventoryMaxSlots and records empty cells as well, so a slot that lost its
        // item is overwritten in the same frame. Slots fill row by row.
        for (int32_t i = 0; i < kInventoryMaxSlots; ++i)
        {
            SInventoryDrawCall Call;
            Call.m_eKind = e_InventoryDraw_Cell;
            Call.m_nMenu = p_nMenu;
            Call.m_nRow = i / kInventoryColumns;
            Call.m_nColumn = i % kInventoryColumns;
            Call.m_Cell = MakeCell(i, p_bBars);
            GetInventoryDrawRecorder()->Record(Call);
        }
    };
    // In this shared case the cells are filled without bars and whether or not the menu is open,
    // and the quick bar is offered as well. In the other branch an open menu replaces the quick
    // bar.
    if (nPlayer == 0 && nViewMode == 1 && m_nPlayerIndex != 1)
    {
        DrawContextPrompt();
        FillCells(2, false);
        DrawQuickBarIfShown();
    }
    else if (nPlayer != 0 || nViewMode == 0 || (nViewMode == 1 && m_nPlayerIndex == 1))
    {
        DrawContextPrompt();
        if (m_nPlayerIndex == 1 && m_pOwner->IsOnlineGame())
            DrawPartnerName();
        if (IsMenuOpen())
            FillCells(m_nPlayerIndex == 1 ? 3 : 2, true);
        else
            DrawQuickBarIfShown();
    }
}

void CInventory::DrawPartnerName()
{
    SInventoryDrawCall Call;
    Call.m_eKind = e_InventoryDraw_PartnerName;
    float fX = 0.5f, fY = 0.3f;
    SVector3 vAt = m_pOwner->GetPosition();
    // The name hangs 20 units above the head. If the point cannot be projected, nothing is
    // recorded.
    vAt.y += m_pOwner->GetHeight() + 20.0f;
    if (!m_pOwner->ProjectToView(vAt, &fX, &fY))
        return;
    // Projected values are fractions of a 1280 by 720 screen, so 0.5 and 0.3 become 640 and 216.
    Call.m_fX = fX * 1280.0f;
    Call.m_fY = fY * 720.0f;
    GetInventoryDrawRecorder()->Record(Call);
}
