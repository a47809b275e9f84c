// A player character's inventory: 60 item slots of which the first 25, 30
// or 36 are in use (a grid of 6 columns), with stacking, the two weapon
// hands and their ammunition links, fuel and charge values, crafting in the
// grid and at sources, dismantling, dropping, offering to the partner, item
// use, the inventory screen, the quick-use bar and hold-to-use, and the
// 736-byte save block. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "script/gameplay/inventory_draw.h"
#include "script/gameplay/inventory_owner.h"

struct SObjectDescriptor;
struct SRecipe;

constexpr int32_t kInventorySlots = 60;
constexpr int32_t kInventoryColumns = 6;
constexpr int32_t kInventoryStartSlots = 25;
constexpr int32_t kInventoryMaxSlots = 36;
constexpr int32_t kInventorySaveSize = 736;
constexpr int32_t kInventoryExpansionMax = 128;

struct SInventoryItem
{
    int32_t m_nItem = -1;          // catalogue index, -1 cleared
    int32_t m_nCount = 0;          // the slot is empty below 1
    int32_t m_nLinkedSlot = -1;    // a weapon's ammunition slot
    int32_t m_nMagazineCount = 0;  // cartridges in a weapon's magazine
    float m_fValue = 0.0f;         // fuel units, charge, or the lamp's used-up fraction

    void Clear() { *this = SInventoryItem(); }
    bool IsEmpty() const { return m_nCount < 1; }
};

// One slot of the save block (12 bytes).
struct SInventorySlot
{
    int16_t m_nItem = -1;
    int16_t m_nCount = 0;
    int16_t m_nLinkedSlot = -1;
    int16_t m_nMagazineCount = 0;
    uint32_t m_nValueBits = 0;

    void Clear() { *this = SInventorySlot(); }
};

// The compact form that character saves and checkpoints hold: 736 bytes,
// little-endian.
struct SInventorySave
{
    int8_t m_nSelectedSlot = 0;
    int8_t m_nEquippedSlot = -1;
    int8_t m_nMeleeSlot = -1;
    int8_t m_nRangedSlot = -1;
    int32_t m_nQuickIndex = 0;
    int32_t m_nWeaponSet = 0;
    SInventorySlot m_aSlots[kInventorySlots];
    int32_t m_nSlotCount = kInventoryStartSlots;

    SInventorySave() { Reset(); }
    void Reset();
    // The block's bytes; reading takes exactly kInventorySaveSize bytes.
    void ToBytes(uint8_t p_aBytes[kInventorySaveSize]) const;
    void FromBytes(const uint8_t p_aBytes[kInventorySaveSize]);
};

// The whole-inventory copy taken before an operation that may have to be
// undone (in memory only).
struct SInventoryBackup
{
    SInventoryItem m_aSlots[kInventorySlots];
    int32_t m_nEquippedSlot = -1;
    int32_t m_nQuickIndex = 0;
    int8_t m_nMeleeSlot = -1;
    int8_t m_nRangedSlot = -1;
    int32_t m_nWeaponSet = 0;
    int32_t m_nSlotCount = kInventoryStartSlots;
};

// The backup record as the partner's inventory message carries it: 1220
// bytes, little-endian. 60 slots of 20 bytes (item, count, linked slot,
// magazine count as 32-bit integers, then the value's float bits), then the
// equipped slot and the quick-use index (32 bits each), the melee and ranged
// slots (a byte each), two zero bytes, the weapon set and the slot count
// (32 bits each).
constexpr int32_t kInventoryBackupSize = 1220;
void InventoryBackupToBytes(const SInventoryBackup& p_rRecord, uint8_t p_aBytes[kInventoryBackupSize]);
// Reads the record field by field. False, with the fault named in
// *p_ppFault, when the size is not kInventoryBackupSize or the slot count is
// not 25, 30 or 36, a hand slot or link names no slot in use, the weapon set
// is not 0 or 1, the quick-use index lies outside the 60 slots, or a slot in
// use holds a negative count or magazine, a count without an item, an item
// below -1 or a value that is not finite. Slots beyond the slot count are
// read but carry nothing (a restore clears them). *p_pRecord is written
// only when the record is accepted.
bool InventoryBackupFromBytes(const uint8_t* p_pBytes, size_t p_nSize, SInventoryBackup* p_pRecord,
                              const char** p_ppFault);

// Card kind of an item (the frame of its slot in the item pop-ups).
int32_t GetItemCardKind(const SObjectDescriptor* p_pItem);
// Water, fuel and room left of a container item (zeros for none).
void GetItemGaugeValues(const SObjectDescriptor* p_pItem, int32_t* p_pWater, int32_t* p_pFuel, int32_t* p_pRoom);
// Whether a slot value fits the item: fuel units from 0 to the fuel weapon's
// magazine capacity, the electric gun's charge and the lamp's used-up part
// from 0 to 1; any finite value for other items.
bool IsItemValueInRange(int32_t p_nItem, float p_fValue);
// Whether the item goes on the quick-use bar.
bool IsQuickUseItem(int32_t p_nItem, bool p_bTowerDefence);

// The menu's tests on an item's inventory category (false outside 1..18).
bool IsInventoryCategory17(int32_t p_nCategory);
bool IsInventoryCategory8or13(int32_t p_nCategory);
bool IsInventoryCategory6or9or14(int32_t p_nCategory);
bool IsInventoryCategory2or3(int32_t p_nCategory);
bool IsInventoryCategory12(int32_t p_nCategory);
bool IsInventoryCategory15(int32_t p_nCategory);
bool IsInventoryCategory6(int32_t p_nCategory);
bool IsInventoryCategory1(int32_t p_nCategory);
bool IsInventoryCategory5or7or16(int32_t p_nCategory);
bool IsInventoryCategory3or10or11or18(int32_t p_nCategory);
bool IsInventoryCategory11or12or15or18(int32_t p_nCategory);
bool IsInventoryCategory1to3or9or11or14(int32_t p_nCategory);
bool IsInventoryCategory11or18(int32_t p_nCategory);
bool IsInventoryCategory6or8or12or13or17or18(int32_t p_nCategory);

class CInventory
{
  public:
    CInventory(int32_t p_nPlayerIndex, CInventoryOwner* p_pOwner);
    CInventory(const CInventory&) = delete;
    CInventory& operator=(const CInventory&) = delete;

    // Slots.
    SInventoryItem& GetSlot(int32_t p_nSlot) { return m_aSlots[p_nSlot]; }
    const SInventoryItem& GetSlot(int32_t p_nSlot) const { return m_aSlots[p_nSlot]; }
    const SObjectDescriptor* GetSlotItem(int32_t p_nSlot) const;
    int32_t FindItem(int32_t p_nItem) const;
    int32_t FindEmptySlot(int32_t p_nNth) const;
    int32_t CountEmptySlots() const;
    int32_t GetStackLimit(const SObjectDescriptor* p_pItem) const;
    int32_t FindSlotForAdd(int32_t p_nItem, int32_t* p_pSlot, int32_t p_nPreferred, int32_t p_nSecond) const;
    bool AddItem(int32_t p_nItem, int32_t p_nCount, int32_t p_nPreferred = -1, int32_t p_nSecond = -1,
                 float p_fValue = 0.0f);
    int32_t AddItemSpread(int32_t p_nItem, int32_t p_nCount);
    int32_t ClampStack(int32_t p_nSlot);
    int32_t RemoveFromSlot(int32_t p_nSlot, int32_t p_nCount);
    void ClearSlot(int32_t p_nSlot);
    void ConsumeSelected();
    void RemoveItemEverywhere(int32_t p_nItem);
    void MoveSelectedTo();
    void SetSelectedSlot(int32_t p_nSlot);
    bool Grow();
    void UpdateEmptyFlag();
    void Backup(SInventoryBackup* p_pRecord) const;
    void RestoreBackup(const SInventoryBackup& p_rRecord);
    // A record from the partner's machine: refused whole (false, reported,
    // the inventory unchanged) when an item is not in the catalogue or a
    // stack, magazine or value breaks the catalogue's rules; otherwise the
    // record's slots in use replace the inventory's (the others are cleared)
    // with its hands, set, quick-use index and slot count, and a hand or link
    // naming a slot without a fitting item is dropped.
    bool RestoreCheckedBackup(const SInventoryBackup& p_rRecord);
    int32_t WriteSave(SInventorySave* p_pSave) const;
    // Refuses (false, with a report) a block whose slot count, slot numbers,
    // items, counts or values are out of range, or that holds a stack over
    // its limit, a magazine over its capacity or a fuel or charge value the
    // item cannot hold; the inventory is then left empty. A weapon hand or
    // ammunition link that names a slot without a fitting item is cleared.
    bool ReadSave(const SInventorySave& p_rSave);
    static int32_t GetSaveSize() { return kInventorySaveSize; }

    // Weapons, ammunition, fuel and charge.
    // The slot of the current set's weapon, -1 when the hand holds none of
    // the inventory's weapons (no hand, or the hand selection cleared).
    int32_t GetCurrentWeaponSlot() const;
    // Something outside the inventory (a lit torch) takes the hand: no
    // weapon is current until one is chosen again (a set selected, a weapon
    // equipped or the best one picked). The hands and the set are kept, and
    // saved as they are.
    void ClearHandSelection() { m_bHandCleared = 1; }
    bool IsHandSelectionCleared() const { return m_bHandCleared != 0; }
    bool SelectWeaponSet(int32_t p_nSet);
    void EquipItem(int32_t p_nItem);
    void EquipSelectedWeapon();
    void Unequip();
    bool EquipBestWeapon();
    bool SelectNextMeleeWeapon(int32_t p_nSlot) { return SelectNextWeapon(p_nSlot, true, +1); }
    bool SelectNextRangedWeapon(int32_t p_nSlot) { return SelectNextWeapon(p_nSlot, false, +1); }
    bool SelectPreviousMeleeWeapon(int32_t p_nSlot) { return SelectNextWeapon(p_nSlot, true, -1); }
    bool SelectPreviousRangedWeapon(int32_t p_nSlot) { return SelectNextWeapon(p_nSlot, false, -1); }
    void LinkAmmoToWeapons(int32_t p_nAmmoSlot);
    void RelinkWeapons();
    void UnlinkAmmoSlot(int32_t p_nAmmoSlot);
    void GetSlotEffectFlags(int32_t p_nSlot, bool* p_pIncendiary, bool* p_pExplosive, bool* p_pWeapon) const;
    void ApplyCharge(float p_fAmount);
    bool RechargeFirstDevice();

    // Combining, sources, dismantling, dropping and offering.
    bool BeginCombine();
    bool IsRecipeAllowed(const SRecipe* p_pRecipe, int32_t p_nSlotA, int32_t p_nSlotB) const;
    bool Combine();
    void ComputeCombineCounts(const SRecipe& p_rRecipe, int32_t p_nC, int32_t p_nD, int32_t* p_pConsumedA,
                              int32_t* p_pConsumedB, int32_t* p_pCountC, int32_t* p_pCountD) const;
    bool ComputeFuelValues(int32_t p_nC, int32_t p_nD, float* p_pValueC, float* p_pValueD) const;
    void ApplyWeaponUpgradePerk(int32_t* p_pC, int32_t* p_pD) const;
    void UseAtSource(int32_t p_nToken);
    void EndSourceAction(int32_t p_nResult);
    void FinishRepair();
    // The element refused the item: the item stays, the screen goes on.
    void CancelRepair();
    bool Dismantle();
    void DropSelected();
    void DropAll();
    bool OfferToPartner();
    void OnOfferRefused();
    void OnOfferAccepted();
    bool IsOfferedSlot(int32_t p_nSlot) const { return m_bOfferPending && m_nOfferSlot == p_nSlot; }
    // The partner's side of an offer: true (answer 118) when the units fit.
    bool ReceiveOffer(int32_t p_nItem, int32_t p_nCount, float p_fValue);
    // Fills the expansion list of an item (dismantling asks only for recipes
    // without a second result); returns its length.
    int32_t ExpandItem(int32_t p_nItem, float p_fValue, bool p_bDismantle, int32_t p_anList[kInventoryExpansionMax]) const;

    // Use.
    void UseSelected(bool p_bAtSource);
    bool WouldHaveEffect(const SObjectDescriptor* p_pItem) const;
    void EquipArmour(const SObjectDescriptor* p_pItem);
    void EndBarricadeUpgrade(bool p_bSuccess);
    void EndTurretUse(int32_t p_nUnits);

    // Screen.
    void OpenMenu();
    void OpenPlayerMenu();
    void OpenSharedMenu();
    void CloseMenu();
    void ReturnToBrowsing() { m_nMenuState = IsMenuOpen() ? 1 : 0; }
    bool IsMenuOpen() const { return m_nMenuState != 0 && m_nMenuState != 6; }
    bool IsMenuOpenForView() const;
    void OnMenuAction(int32_t p_nSlot, int32_t p_nAction, int32_t p_nSecondSlot);
    void Draw();
    int32_t GetSlotCardKind(const SObjectDescriptor* p_pItem, int32_t p_nSlot) const;
    void GetSlotGaugeValues(int32_t p_nSlot, int32_t* p_pWater, int32_t* p_pFuel, int32_t* p_pRoom) const;
    SInventoryCell MakeCell(int32_t p_nSlot, bool p_bWithBar) const;
    void DrawPartnerName();

    // Quick use.
    void UpdateContextUse();
    void UpdateHoldToUse(bool p_bGuard);
    bool NeedsHoldToUse() const;
    bool IsUsableAtSource() const;
    bool CanUseSelectedHere() const;
    void CancelHoldToUse();
    bool IsHoldingUse() const { return m_fUseTimer > 0.0f && m_nSourceToken != 100006; }
    void OnQuickUseTap(bool p_bPressed, float p_fHealth);
    void WarnContainerFull(bool p_bPressed, float p_fHealth, const SObjectDescriptor* p_pItem);
    int32_t GetQuickSlot() const;
    int32_t GetQuickIndexOfSelected() const;
    int32_t BuildQuickList(int32_t p_anSlots[kInventorySlots]) const;
    void UpdateQuickBarScroll();
    void DrawQuickBarIfShown();
    void DrawQuickBar();
    void DrawQuickBarSlot(int32_t p_nSlot, float p_fX, float p_fY, float p_fFade, bool p_bHighlighted);
    void DrawContextPrompt();

    // The grid as text: one line per row of 6 cells ("NAME xCOUNT" or "."),
    // with the hands and the selection.
    std::string FormatGrid() const;

    // Accessors.
    int32_t GetSlotCount() const { return m_nSlotCount; }
    int32_t GetSelectedSlot() const { return m_nSelectedSlot; }
    int32_t GetEquippedSlot() const { return m_nEquippedSlot; }
    int32_t GetMeleeSlot() const { return m_nMeleeSlot; }
    int32_t GetRangedSlot() const { return m_nRangedSlot; }
    int32_t GetWeaponSet() const { return m_nWeaponSet; }
    int32_t GetLastAddResult() const { return m_nLastAddResult; }
    int32_t GetMenuState() const { return m_nMenuState; }
    void SetMenuState(int32_t p_nState) { m_nMenuState = p_nState; }
    int32_t GetCursorColumn() const { return m_nCursorColumn; }
    int32_t GetCursorRow() const { return m_nCursorRow; }
    int32_t GetQuickIndex() const { return m_nQuickIndex; }
    void SetQuickIndex(int32_t p_nIndex) { m_nQuickIndex = p_nIndex; }
    int32_t GetQuickCount() const { return m_nQuickCount; }
    bool IsEmpty() const { return m_bEmpty != 0; }
    bool IsOfferPending() const { return m_bOfferPending != 0; }
    int32_t GetOfferCount() const { return m_nOfferCount; }
    float GetUseTimer() const { return m_fUseTimer; }
    bool IsUseLocked() const { return m_bUseLocked != 0; }
    int32_t GetSourceToken() const { return m_nSourceToken; }
    bool IsCharging() const { return m_bCharging != 0; }
    float GetQuickScrollOffset() const { return m_fQuickScrollOffset; }
    float GetQuickBarFade(int32_t p_nIndex) const { return m_afQuickBarFade[p_nIndex & 3]; }
    void SetTargetSlot(int32_t p_nSlot) { m_nTargetSlot = p_nSlot; }
    void SetWeaponSet(int32_t p_nSet) { m_nWeaponSet = p_nSet; }
    CInventoryOwner* GetOwner() const { return m_pOwner; }

  private:
    bool InUse(int32_t p_nSlot) const { return p_nSlot >= 0 && p_nSlot < m_nSlotCount; }
    bool HasFlag(uint32_t p_nFlag) const;
    bool HasLitTorch() const { return m_pOwner->GetTorchTime() > 0.0f; }
    void Refresh() { m_pOwner->RefreshEquipment(*this); }
    void PublishCurrent();
    bool SelectNextWeapon(int32_t p_nSlot, bool p_bMelee, int32_t p_nStep);
    void RepairHands(int32_t p_nSlot, const SInventoryItem& p_rOld);
    // Fills an empty slot as an add does: hands, links, the first selection.
    void PlaceInEmptySlot(int32_t p_nSlot, int32_t p_nItem, int32_t p_nCount, float p_fValue, bool p_bWasEmpty);
    int32_t ConsumeSlot(int32_t p_nSlot, int32_t p_nUnits);
    void StartDebugInventory();
    void ClearAll();
    // The catalogue's rules for one slot in use of a block or record: the
    // fault's name, or null when the slot keeps them.
    const char* CheckSlotRules(int32_t p_nItem, int32_t p_nCount, int32_t p_nMagazine, float p_fValue) const;
    // The checks a saved block and a transferred record share: slot count,
    // hands, weapon set, quick-use index and each of the first p_nSlots slots
    // (read through p_rSlot). The fault's name (p_rFaultSlot set to its slot
    // for a slot fault), or null.
    const char* CheckStoredFields(int32_t p_nSlots, int32_t p_nEquipped, int32_t p_nMelee, int32_t p_nRanged,
                                  int32_t p_nWeaponSet, int32_t p_nQuickIndex,
                                  const std::function<SInventoryItem(int32_t)>& p_rSlot, int32_t& p_rFaultSlot) const;
    // Drops a hand or ammunition link that names a slot without a fitting
    // item; returns how many were dropped.
    int32_t DropUnfitReferences();

    int32_t m_nLastAddResult = 0;
    SInventoryItem m_aSlots[kInventorySlots];
    int32_t m_nQuickIndex = 0;
    int32_t m_nQuickCount = 0;
    int32_t m_nCursorColumn = 0;
    int32_t m_nCursorRow = 0;
    int32_t m_nSelectedSlot = 0;
    float m_fQuickScrollTime = 0.0f;
    float m_fQuickScrollOffset = 0.0f;
    float m_afQuickBarFade[4] = {1, 1, 1, 1};
    uint8_t m_bQuickScrollBack = 0;
    uint8_t m_bQuickScrollForward = 0;
    int32_t m_nMenuState = 0;
    uint8_t m_bEmpty = 1;
    int32_t m_nEquippedSlot = -1;
    int32_t m_nMeleeSlot = -1;
    int32_t m_nRangedSlot = -1;
    int32_t m_nWeaponSet = 0;
    uint8_t m_bHandCleared = 0;
    CInventoryOwner* m_pOwner = nullptr;
    int32_t m_nPlayerIndex = 0;
    int32_t m_nTargetSlot = -1;
    uint8_t m_bOfferPending = 0;
    int32_t m_nOfferCount = 0;
    int32_t m_nOfferSlot = -1;
    float m_fUseTimer = 0.0f;
    uint8_t m_bUseLocked = 1;
    uint8_t m_bUsableHere = 0;
    uint8_t m_bRepairing = 0;
    int32_t m_nSourceToken = 100006;
    SInventorySource m_Source;
    uint8_t m_bSourceAction = 0;
    int32_t m_nSourceActionSlot = -1;
    int32_t m_nSlotCount = kInventoryStartSlots;
    void* m_pBarricadeSpot = nullptr;
    void* m_pNearBarricadeSpot = nullptr;
    uint8_t m_bPlacingBarricade = 0;
    int32_t m_nBarricadeSlot = -1;
    void* m_pTurret = nullptr;
    void* m_pNearTurret = nullptr;
    uint8_t m_bUsingTurret = 0;
    int32_t m_nTurretSlot = -1;
    void* m_pDismantleTarget = nullptr;
    uint8_t m_bDismantling = 0;
    uint8_t m_bCharging = 0;
    int32_t m_nChargeSlot = -1;
};

// Catalogue indices of the names the inventory looks up, found once per
// catalogue.
struct SInventoryNames
{
    int32_t m_nTorch, m_nLamp, m_nFishingRod, m_nMonkeyBag, m_nMolotov, m_nBomb, m_nCogwheel, m_nBottleEmpty;
    int32_t m_nJerrycanEmpty, m_nJerrycanFull, m_nJerrycan66, m_nJerrycan33;
    int32_t m_nBowStd, m_nBowStdFeather, m_nBowFire, m_nBowFireFeather, m_nBowExplo, m_nBowExploFeather;
    int32_t m_nRheaFeathers, m_nSeagullFeathers, m_nMagicStone, m_nExplosiveMeat, m_nAttractiveMolotov;
    int32_t m_nHandmadeScope, m_nGunFire;
    int32_t m_anMixGreen[2], m_anMixRed[2], m_anMixBlue[2];
    int32_t m_anFlamethrowerParts[4];
    int32_t m_anUpgradeFrom[4], m_anUpgradeTo[4];
};
const SInventoryNames& GetInventoryNames();
// A tuning variable by its name (0 when the name is unknown).
float GetInventoryTuning(const char* p_pszName);
