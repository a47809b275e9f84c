// Slots, stacking, removal, moves, growth, backup and the save block; the
// weapon hands, ammunition links, fuel and charge.
#include "script/gameplay/inventory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/log.h"
#include "script/gameplay/level_session_queries.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"

namespace
{

// Answers null for a negative item number and while no catalogue is loaded, so callers need one
// null test for both cases.
const SObjectDescriptor* Descriptor(int32_t p_nItem)
{
    return g_pObjectDescriptorManager && p_nItem >= 0 ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

int32_t Find(const char* p_pszName)
{
    return g_pObjectDescriptorManager ? g_pObjectDescriptorManager->FindByName(p_pszName) : -1;
}

// Writes the low byte first whatever the machine's own byte order, so stored blocks read the same
// everywhere: 300 (0x012C) becomes 2C 01, and -1 becomes FF FF.
void PutI16(uint8_t* p, int16_t v)
{
    const uint16_t u = uint16_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
}
void PutU32(uint8_t* p, uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(u >> (8 * i));
}
// The step through uint16_t brings negative values back: the bytes FF FF become 0xFFFF and then
// -1, which the slot fields use for "none".
int16_t GetI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
// Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

CInventoryDrawRecorder s_Recorder;

// The perk flag that doubles the item's stack limit, 0 for none: 29 the
// molotov, 30 the special mixes, 31 the bomb.
uint32_t StackPerkFlag(const SObjectDescriptor* p_pItem)
{
    // The codes are worked out on the first call and kept. Comparing name codes rather than item
    // numbers makes the answer independent of where the catalogue places these items.
    static const int32_t s_nMolotov = ItemNameCode("MOLOTOV");
    static const int32_t s_nBomb = ItemNameCode("BOMB");
    static const int32_t s_anMixes[6] = {ItemNameCode("SPECIAL_MIX_GREEN"), ItemNameCode("SPECIAL_MIX_2_GREEN"),
                                         ItemNameCode("SPECIAL_MIX_RED"),   ItemNameCode("SPECIAL_MIX_2_RED"),
                                         ItemNameCode("SPECIAL_MIX_BLUE"),  ItemNameCode("SPECIAL_MIX_2_BLUE")};
    const int32_t nCode = p_pItem->m_nCode;
    if (nCode == s_nMolotov)
        return 29;
    if (nCode == s_nBomb)
        return 31;
    for (int32_t n : s_anMixes)
        if (n == nCode)
            return 30;
    return 0;
}

} // namespace

CInventoryDrawRecorder* GetInventoryDrawRecorder() { return &s_Recorder; }

// Looks the names up once per catalogue and hands out the same static record each time. References
// to it stay valid, but their contents change when another catalogue, or one with a different item
// count, is in place at the next call.
const SInventoryNames& GetInventoryNames()
{
    static SInventoryNames s_Names;
    static const CObjectDescriptorManager* s_pFor = nullptr;
    static int32_t s_nForCount = -1;
    // The middle test matters when there is no catalogue: both pointers are then null and equal,
    // and GetCount would be called through null. Without a catalogue the lookups therefore run on
    // each call and give -1.
    if (s_pFor == g_pObjectDescriptorManager && g_pObjectDescriptorManager &&
        s_nForCount == g_pObjectDescriptorManager->GetCount())
        return s_Names;
    s_pFor = g_pObjectDescriptorManager;
    s_nForCount = g_pObjectDescriptorManager ? g_pObjectDescriptorManager->GetCount() : -1;
    SInventoryNames& n = s_Names;
    n.m_nTorch = Find("TORCH");
    n.m_nLamp = Find("LAMP");
    n.m_nFishingRod = Find("FISHING_ROD");
    n.m_nMonkeyBag = Find("MONKEY_BAG");
    n.m_nMolotov = Find("MOLOTOV");
    n.m_nBomb = Find("BOMB");
    n.m_nCogwheel = Find("COGWHEEL");
    n.m_nBottleEmpty = Find("BOTTLE_EMPTY");
    n.m_nJerrycanEmpty = Find("JERRYCAN_EMPTY");
    n.m_nJerrycanFull = Find("JERRYCAN_FULL_GASOLINE");
    n.m_nJerrycan66 = Find("JERRYCAN_66_PERCENT_GASOLINE");
    n.m_nJerrycan33 = Find("JERRYCAN_33_PERCENT_GASOLINE");
    n.m_nBowStd = Find("AMMO_BOW_STD");
    n.m_nBowStdFeather = Find("AMMO_BOW_STD_FEATHER");
    n.m_nBowFire = Find("AMMO_BOW_FIRE");
    n.m_nBowFireFeather = Find("AMMO_BOW_FIRE_FEATHER");
    n.m_nBowExplo = Find("AMMO_BOW_EXPLO");
    n.m_nBowExploFeather = Find("AMMO_BOW_EXPLO_FEATHER");
    n.m_nRheaFeathers = Find("RHEA_FEATHERS");
    n.m_nSeagullFeathers = Find("SEAGULL_FEATHERS");
    n.m_nMagicStone = Find("WEAPON_PART_MAGIC_STONE");
    n.m_nExplosiveMeat = Find("EXPLOSIVE_FRESH_MEAT");
    n.m_nAttractiveMolotov = Find("ATTRACTIVE_MOLOTOV");
    n.m_nHandmadeScope = Find("HANDMADE_SCOPE");
    n.m_nGunFire = Find("AMMO_GUN_FIRE");
    n.m_anMixGreen[0] = Find("SPECIAL_MIX_GREEN");
    n.m_anMixGreen[1] = Find("SPECIAL_MIX_2_GREEN");
    n.m_anMixRed[0] = Find("SPECIAL_MIX_RED");
    n.m_anMixRed[1] = Find("SPECIAL_MIX_2_RED");
    n.m_anMixBlue[0] = Find("SPECIAL_MIX_BLUE");
    n.m_anMixBlue[1] = Find("SPECIAL_MIX_2_BLUE");
    // The names are built from the index: i = 0 gives part 2 and the upgrade from WEAPON_ID_67 to
    // WEAPON_ID_75, i = 3 gives part 5 and the upgrade from WEAPON_ID_73 to WEAPON_ID_81. Entry i
    // of the two upgrade arrays belongs together.
    for (int i = 0; i < 4; ++i)
    {
        const std::string sPart = "UNCOMPLETED_FLAMETHROWER_PART" + std::to_string(i + 2);
        n.m_anFlamethrowerParts[i] = Find(sPart.c_str());
        const std::string sFrom = "WEAPON_ID_" + std::to_string(67 + 2 * i);
        const std::string sTo = "WEAPON_ID_" + std::to_string(75 + 2 * i);
        n.m_anUpgradeFrom[i] = Find(sFrom.c_str());
        n.m_anUpgradeTo[i] = Find(sTo.c_str());
    }
    return s_Names;
}

// What a slot's value may be depends on its item: 0 up to the magazine capacity for a fuel weapon,
// 0 to 1 for an electrogun or the lamp, and no limit but finiteness for the rest. An item the
// catalogue does not know passes, so a caller that needs a known item must test that itself, as
// CheckSlotRules does.
bool IsItemValueInRange(int32_t p_nItem, float p_fValue)
{
    if (!std::isfinite(p_fValue))
        return false;
    const SObjectDescriptor* p = Descriptor(p_nItem);
    if (!p)
        return true;
    if (p->IsFuelWeapon())
        return p_fValue >= 0.0f && p_fValue <= float(p->m_nMagazineCapacity);
    if (p->IsElectrogun() || p_nItem == GetInventoryNames().m_nLamp)
        return p_fValue >= 0.0f && p_fValue <= 1.0f;
    return true;
}

// Compares the name with each variable in turn, so a call costs a walk through the table. An
// unknown name gives 0.0f, which a caller cannot tell from a variable set to zero.
float GetInventoryTuning(const char* p_pszName)
{
    for (int i = 0; i < k_nGeneralVarCount; ++i)
        if (std::strcmp(GetGeneralVarName(i), p_pszName) == 0)
            return GetGeneralVar(i);
    return 0.0f;
}

// ---- Save block ----

void SInventorySave::Reset()
{
    m_nSelectedSlot = 0;
    // -1 stands for "no slot" in the three hand fields. The selected slot has no such value:
    // ReadSave refuses a block whose selected slot is below 0, which is why it starts at 0.
    m_nEquippedSlot = -1;
    m_nMeleeSlot = -1;
    m_nRangedSlot = -1;
    m_nQuickIndex = 0;
    m_nWeaponSet = 0;
    for (SInventorySlot& r : m_aSlots)
        r.Clear();
    m_nSlotCount = kInventoryStartSlots;
}

// Layout: four one-byte slot numbers, two 32-bit words at 4 and 8, then 12 bytes per slot from
// offset 12, and the slot count at 732. Sixty slots fill 12 + 60 * 12 = 732 bytes, so a change to
// the slot size or number would also move that last word. Slots beyond the count are written too,
// which keeps the block at one size.
void SInventorySave::ToBytes(uint8_t p_aBytes[kInventorySaveSize]) const
{
    p_aBytes[0] = uint8_t(m_nSelectedSlot);
    p_aBytes[1] = uint8_t(m_nEquippedSlot);
    p_aBytes[2] = uint8_t(m_nMeleeSlot);
    p_aBytes[3] = uint8_t(m_nRangedSlot);
    PutU32(p_aBytes + 4, uint32_t(m_nQuickIndex));
    PutU32(p_aBytes + 8, uint32_t(m_nWeaponSet));
    for (int32_t i = 0; i < kInventorySlots; ++i)
    {
        uint8_t* p = p_aBytes + 12 + 12 * i;
        PutI16(p, m_aSlots[i].m_nItem);
        PutI16(p + 2, m_aSlots[i].m_nCount);
        PutI16(p + 4, m_aSlots[i].m_nLinkedSlot);
        PutI16(p + 6, m_aSlots[i].m_nMagazineCount);
        PutU32(p + 8, m_aSlots[i].m_nValueBits);
    }
    PutU32(p_aBytes + 732, uint32_t(m_nSlotCount));
}

// Only unpacks, in the layout of ToBytes, and checks nothing: the numbers may be out of range
// until ReadSave has looked at them. The int8_t casts turn a stored FF back into -1.
void SInventorySave::FromBytes(const uint8_t p_aBytes[kInventorySaveSize])
{
    m_nSelectedSlot = int8_t(p_aBytes[0]);
    m_nEquippedSlot = int8_t(p_aBytes[1]);
    m_nMeleeSlot = int8_t(p_aBytes[2]);
    m_nRangedSlot = int8_t(p_aBytes[3]);
    m_nQuickIndex = int32_t(GetU32(p_aBytes + 4));
    m_nWeaponSet = int32_t(GetU32(p_aBytes + 8));
    for (int32_t i = 0; i < kInventorySlots; ++i)
    {
        const uint8_t* p = p_aBytes + 12 + 12 * i;
        m_aSlots[i].m_nItem = GetI16(p);
        m_aSlots[i].m_nCount = GetI16(p + 2);
        m_aSlots[i].m_nLinkedSlot = GetI16(p + 4);
        m_aSlots[i].m_nMagazineCount = GetI16(p + 6);
        m_aSlots[i].m_nValueBits = GetU32(p + 8);
    }
    m_nSlotCount = int32_t(GetU32(p_aBytes + 732));
}

// ---- Construction ----

CInventory::CInventory(int32_t p_nPlayerIndex, CInventoryOwner* p_pOwner)
    : m_pOwner(p_pOwner), m_nPlayerIndex(p_nPlayerIndex)
{
    Refresh();
    // The owner is asked from inside the constructor, so it must be a valid object able to answer
    // these questions by then.
    if (m_pOwner->IsDebugStartInventory())
        StartDebugInventory();
    if (m_pOwner->IsOneShotEscapeLevel())
        AddItem(Find("WEAPON_ID_01"), 1);
    GetInventoryNames();
}

// Writes the slots directly instead of going through AddItem, so the stack limits do not cut the
// counts and no hand is filled on the way. The ammunition links that AddItem would have set are
// made by the RelinkWeapons call afterwards.
void CInventory::StartDebugInventory()
{
    static const struct
    {
        const char* m_pszName;
        int32_t m_nCount;
    } s_aStart[25] = {{"WEAPON_ID_69", 1},        {"WEAPON_ID_61", 1},
                      {"ARMOR_CHEST_01", 1},      {"EXPLOSIVE_FRESH_MEAT", 300},
                      {"WEAPON_ID_27", 1},        {"WEAPON_ID_13", 1},
                      {"WEAPON_ID_52", 1},        {"WEAPON_ID_55", 1},
                      {"AMMO_HANDMADE_GUNS", 1000}, {"WEAPON_PART_IMPROVED_CHAIN", 10},
                      {"BOTTLE_WATER", 10},       {"BOMB", 1000},
                      {"SPECIAL_MIX_2_GREEN", 1}, {"WEAPON_ID_39", 1},
                      {"AMMO_BOW_STD", 90},       {"WEAPON_ID_01", 100},
                      {"WEAPON_ID_47", 60},       {"SPECIAL_MIX_RED", 10},
                      {"SPECIAL_MIX_BLUE", 10},   {"WEAPON_ID_54", 10},
                      {"LAMP", 1},                {"COOKED_MEAT", 500},
                      {"MOLOTOV", 100},           {"MEAL_02", 100},
                      {"JERRYCAN_FULL_WATER", 1}};
    for (int32_t i = 0; i < 25; ++i)
    {
        SInventoryItem& r = m_aSlots[i];
        r.Clear();
        r.m_nItem = Find(s_aStart[i].m_pszName);
        // A name the catalogue does not have gives count 0, so no units are left without an item;
        // CheckStoredFields would refuse such a slot in a save.
        r.m_nCount = r.m_nItem >= 0 ? s_aStart[i].m_nCount : 0;
        const SObjectDescriptor* p = Descriptor(r.m_nItem);
        if (p && p->IsFuelWeapon())
            r.m_fValue = 2.7f;
        else if (p && p->IsElectrogun())
            r.m_fValue = 0.8f;
        else if (r.m_nItem >= 0 && r.m_nItem == GetInventoryNames().m_nLamp)
            r.m_fValue = 0.2f;
    }
    RelinkWeapons();
    if (m_pOwner->IsTowerDefenceLevel())
    {
        const struct
        {
            int32_t m_nSlot;
            const char* m_pszName;
            int32_t m_nCount;
        } aTower[] = {{0, "BARRICADE_WOOD", 50},
                      {1, "BARRICADE_FENCE", 50},
                      {2, "BARRICADE_METAL", 50},
                      {7, "BARRICADE_RESSOURCE_WOOD", 500},
                      {8, "BARRICADE_RESSOURCE_FENCE", 500},
                      {9, "BARRICADE_RESSOURCE_METAL", 500},
                      {10, "TURRET", 50},
                      {23, "AMMO_HANDMADE_GUNS", 5000},
                      {20, "WEAPON_PART_BOTTLE", 500},
                      {21, "COGWHEEL", 500},
                      {22, "REMOTE_SPARE_PART", 500},
                      {19, "CROWBAR", 1},
                      {18, "WEAPON_PART_SHORT_TUBE", 1}};
        for (const auto& r : aTower)
        {
            m_aSlots[r.m_nSlot].m_nItem = Find(r.m_pszName);
            m_aSlots[r.m_nSlot].m_nCount = m_aSlots[r.m_nSlot].m_nItem >= 0 ? r.m_nCount : 0;
        }
        // The list above put one WEAPON_ID_27 in slot 4, and asking for 1000 units empties the
        // slot whatever it holds. This has to come before the add, which needs a free slot in a
        // grid the list has otherwise filled.
        RemoveFromSlot(4, 1000);
        AddItem(Find("WEAPON_ID_35"), 1);
    }
    UpdateEmptyFlag();
}

// Empties the whole array, including slots beyond the current count, and returns to the starting
// size. It does not refresh the equipment or tell the owner; ReadSave, which calls it, does both
// afterwards.
void CInventory::ClearAll()
{
    for (SInventoryItem& r : m_aSlots)
        r.Clear();
    m_nSlotCount = kInventoryStartSlots;
    m_nEquippedSlot = m_nMeleeSlot = m_nRangedSlot = -1;
    m_nWeaponSet = 0;
    m_bHandCleared = 0;
    m_nQuickIndex = 0;
    SetSelectedSlot(0);
    m_bOfferPending = 0;
    m_bEmpty = 1;
}

// ---- Slots ----

bool CInventory::HasFlag(uint32_t p_nFlag) const
{
    return GetLevelSessionQueries()->HasPlayerFlag(m_pOwner->GetPlayerNumber(), p_nFlag);
}

// Gives null for a number outside the array, an empty slot or an item unknown to the catalogue.
// Callers can therefore pass a hand or link of -1 without a test of their own. The bound is the
// whole array, not the slots in use.
const SObjectDescriptor* CInventory::GetSlotItem(int32_t p_nSlot) const
{
    if (p_nSlot < 0 || p_nSlot >= kInventorySlots || m_aSlots[p_nSlot].IsEmpty())
        return nullptr;
    return Descriptor(m_aSlots[p_nSlot].m_nItem);
}

// The lowest slot wins when several stacks hold the item, so EquipItem and the lamp test in
// ApplyCharge act on the first one.
int32_t CInventory::FindItem(int32_t p_nItem) const
{
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        if (!m_aSlots[i].IsEmpty() && m_aSlots[i].m_nItem == p_nItem)
            return i;
    return -1;
}

int32_t CInventory::FindEmptySlot(int32_t p_nNth) const
{
    // The number counts down only at empty slots, since && skips its right side for the others.
    // With slots 2 and 5 empty, p_nNth = 0 gives 2; for p_nNth = 1, slot 2 lowers it to 0 and slot
    // 5 is returned.
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        if (m_aSlots[i].IsEmpty() && p_nNth-- == 0)
            return i;
    return -1;
}

int32_t CInventory::CountEmptySlots() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        n += m_aSlots[i].IsEmpty() ? 1 : 0;
    return n;
}

// The limit depends on the player as well as on the item: with the matching perk flag a limit of 5
// becomes 10. An unknown item has limit 0.
int32_t CInventory::GetStackLimit(const SObjectDescriptor* p_pItem) const
{
    if (!p_pItem)
        return 0;
    const uint32_t nFlag = StackPerkFlag(p_pItem);
    return nFlag != 0 && HasFlag(nFlag) ? p_pItem->m_nStackLimit * 2 : p_pItem->m_nStackLimit;
}

// Returns 0 with a slot in p_pSlot, -1 for an unknown item or a full grid, and -2 when the item
// already fills as many stacks as it may have. A stack with room comes first, then the preferred
// slot, the second choice and the first empty one. With limit 10 and two stacks allowed, stacks of
// 10 and 7 lead to the second, while 10 and 10 give -2.
int32_t CInventory::FindSlotForAdd(int32_t p_nItem, int32_t* p_pSlot, int32_t p_nPreferred, int32_t p_nSecond) const
{
    const SObjectDescriptor* pItem = Descriptor(p_nItem);
    *p_pSlot = -1;
    if (!pItem)
        return -1;
    const int32_t nLimit = GetStackLimit(pItem);
    int32_t nFull = 0;
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        if (m_aSlots[i].IsEmpty() || m_aSlots[i].m_nItem != p_nItem)
            continue;
        // One free unit is enough for a stack to be chosen, whatever the amount to add. AddItem
        // then cuts the surplus: with limit 10 and 8 in the stack, adding 5 leaves 10.
        if (m_aSlots[i].m_nCount < nLimit)
        {
            *p_pSlot = i;
            return 0;
        }
        ++nFull;
    }
    // Counting full stacks is enough here, because a stack with room has already ended the search
    // above.
    if (nFull >= pItem->m_nMaxSlots)
        return -2;
    if (InUse(p_nPreferred) && m_aSlots[p_nPreferred].IsEmpty())
        *p_pSlot = p_nPreferred;
    else if (InUse(p_nSecond) && m_aSlots[p_nSecond].IsEmpty())
        *p_pSlot = p_nSecond;
    else
        *p_pSlot = FindEmptySlot(0);
    return *p_pSlot < 0 ? -1 : 0;
}

// True means that a slot took the item, not that the whole count fitted; AddItemSpread is the one
// that reports what is left over. On failure m_nLastAddResult keeps the reason given by
// FindSlotForAdd. p_fValue is used for a new stack only; a stack that grows keeps its own value.
bool CInventory::AddItem(int32_t p_nItem, int32_t p_nCount, int32_t p_nPreferred, int32_t p_nSecond, float p_fValue)
{
    int32_t nSlot = -1;
    // Read before anything is placed: PlaceInEmptySlot updates the flag, yet still has to know
    // whether this is the first item.
    const bool bWasEmpty = m_bEmpty != 0;
    if (p_nCount < 1)
    {
        // Nothing to place: an empty slot must never become a hand.
        m_nLastAddResult = -1;
        return false;
    }
    m_nLastAddResult = FindSlotForAdd(p_nItem, &nSlot, p_nPreferred, p_nSecond);
    if (nSlot < 0)
        return false;
    SInventoryItem& r = m_aSlots[nSlot];
    if (!r.IsEmpty())
    {
        // The sum is made in 64 bits and held at INT32_MAX, so a huge p_nCount cannot wrap to a
        // negative count before ClampStack sees it.
        const int64_t nSum = int64_t(r.m_nCount) + p_nCount;
        r.m_nCount = nSum > INT32_MAX ? INT32_MAX : int32_t(nSum);
        ClampStack(nSlot);
        return true;
    }
    PlaceInEmptySlot(nSlot, p_nItem, p_nCount, p_fValue, bWasEmpty);
    return true;
}

// Fills a slot, then settles what follows from it: the hands, the ammunition links, the cursor and
// the empty flag. The item must be in the catalogue, since its descriptor is used without a test;
// AddItem and AddItemSpread have both made sure of that. Hands already filled are left alone.
void CInventory::PlaceInEmptySlot(int32_t p_nSlot, int32_t p_nItem, int32_t p_nCount, float p_fValue, bool p_bWasEmpty)
{
    const SObjectDescriptor* pItem = Descriptor(p_nItem);
    SInventoryItem& r = m_aSlots[p_nSlot];
    r.Clear();
    r.m_nItem = p_nItem;
    r.m_nCount = p_nCount;
    r.m_fValue = p_fValue;
    ClampStack(p_nSlot);
    bool bRefreshed = false;
    if (!HasLitTorch() && m_nEquippedSlot < 0 && pItem->IsWeapon())
    {
        m_nEquippedSlot = p_nSlot;
        Refresh();
        bRefreshed = true;
    }
    if (pItem->IsRangedWeapon() && m_nRangedSlot < 0)
    {
        m_nRangedSlot = p_nSlot;
        // The set changes only if no weapon is current. With the melee set chosen, a melee weapon
        // held and the hand not cleared, a new bow just fills the ranged hand; with no melee
        // weapon the current slot is -1, and the ranged set takes over.
        if (GetCurrentWeaponSlot() < 0)
        {
            m_nWeaponSet = 1;
            if (!HasLitTorch())
            {
                m_bHandCleared = 0;
                Refresh();
            }
        }
    }
    else if (pItem->IsMeleeWeapon() && m_nMeleeSlot < 0)
    {
        m_nMeleeSlot = p_nSlot;
        if (GetCurrentWeaponSlot() < 0)
        {
            m_nWeaponSet = 0;
            if (!HasLitTorch())
            {
                m_bHandCleared = 0;
                Refresh();
            }
        }
    }
    if (pItem->IsAmmo())
        LinkAmmoToWeapons(p_nSlot);
    else if (pItem->IsWeapon())
    {
        // The walk does not stop at a match, so the last fitting stack is linked: with ammunition
        // in slots 3 and 9 the weapon gets 9. RelinkWeapons, in contrast, takes the first.
        for (int32_t i = 0; i < m_nSlotCount; ++i)
        {
            const SObjectDescriptor* p = GetSlotItem(i);
            if (i != p_nSlot && p && pItem->UsesAmmo(p->m_nType))
                r.m_nLinkedSlot = i;
        }
        // The first refresh ran before the weapon had its ammunition link, so it is repeated now
        // that the slot is complete.
        if (bRefreshed)
            Refresh();
    }
    // The first item in an empty inventory takes the cursor with it; later ones leave the player's
    // selection where it is.
    if (p_bWasEmpty)
        SetSelectedSlot(p_nSlot);
    UpdateEmptyFlag();
}

// Spreads the units over several slots and returns how many found no place. The walk goes in slot
// order, filling empty slots and topping up stacks until the item's number of stacks is reached.
// With limit 10, two stacks allowed, slot 0 empty and 7 units in slot 1, adding 15 puts 10 in slot
// 0 and 3 in slot 1 and returns 2. An unknown item returns the whole count.
int32_t CInventory::AddItemSpread(int32_t p_nItem, int32_t p_nCount)
{
    const SObjectDescriptor* pItem = Descriptor(p_nItem);
    if (!pItem)
        return p_nCount;
    const int32_t nLimit = pItem->m_nStackLimit;
    int32_t nStacks = 0;
    for (int32_t i = 0; i < m_nSlotCount && p_nCount > 0 && nStacks < pItem->m_nMaxSlots; ++i)
    {
        SInventoryItem& r = m_aSlots[i];
        if (r.IsEmpty())
        {
            const int32_t n = p_nCount < nLimit ? p_nCount : nLimit;
            if (n <= 0)
                break;
            // The units go into this slot itself: a partly filled stack
            // further on is met by the walk, and a search would pour them
            // there and cut what does not fit.
            m_nLastAddResult = 0;
            PlaceInEmptySlot(i, p_nItem, n, 0.0f, m_bEmpty != 0);
            p_nCount -= r.m_nCount; // what the slot kept
            ++nStacks;
        }
        else if (r.m_nItem == p_nItem)
        {
            ++nStacks;
            const int32_t nRoom = nLimit - r.m_nCount;
            // The room is negative for a stack already above the plain limit, as the perk or the
            // debug list allows. Such a stack counts as one of the item's stacks but is not cut
            // down.
            if (nRoom > 0)
            {
                const int32_t n = p_nCount < nRoom ? p_nCount : nRoom;
                r.m_nCount += n;
                p_nCount -= n;
            }
        }
    }
    UpdateEmptyFlag();
    return p_nCount;
}

// Returns the limit, not the count that is left, and 0 for a slot without a known item. The count
// is only ever lowered here.
int32_t CInventory::ClampStack(int32_t p_nSlot)
{
    const SObjectDescriptor* p = GetSlotItem(p_nSlot);
    if (!p)
        return 0;
    const int32_t nLimit = GetStackLimit(p);
    if (m_aSlots[p_nSlot].m_nCount > nLimit)
        m_aSlots[p_nSlot].m_nCount = nLimit;
    return nLimit;
}

// The result is not the number of units taken: it is 0 for a slot not in use, 1 for an empty one
// and otherwise the count asked for. Asking for 5 from a stack of 3 clears the slot and returns 5.
// A stack used up goes through ClearSlot, so hands and links are put right.
int32_t CInventory::RemoveFromSlot(int32_t p_nSlot, int32_t p_nCount)
{
    if (!InUse(p_nSlot))
        return 0;
    SInventoryItem& r = m_aSlots[p_nSlot];
    if (r.IsEmpty())
        return 1;
    if (p_nCount >= r.m_nCount)
    {
        ClearSlot(p_nSlot);
        return p_nCount;
    }
    r.m_nCount -= p_nCount;
    return p_nCount;
}

void CInventory::PublishCurrent()
{
    const int32_t nSlot = GetCurrentWeaponSlot();
    // The owner gets the item number, not the slot; -1 says that no weapon is current.
    m_pOwner->PublishHeldItem(int16_t(nSlot >= 0 ? m_aSlots[nSlot].m_nItem : -1));
}

// The order matters. The old content is copied first, because the hand repair needs its type after
// the slot is empty. Links to a cleared ammunition stack are cut before RelinkWeapons runs, since
// that only looks at firearms without a link and can then give them another stack.
void CInventory::ClearSlot(int32_t p_nSlot)
{
    if (p_nSlot < 0 || p_nSlot >= kInventorySlots)
        return;
    const SInventoryItem Old = m_aSlots[p_nSlot];
    const SObjectDescriptor* pOld = Old.IsEmpty() ? nullptr : Descriptor(Old.m_nItem);
    if (pOld && Old.m_nItem == GetInventoryNames().m_nLamp)
        m_pOwner->SendLampState(false);
    if (pOld && pOld->IsAmmo())
    {
        for (int32_t i = 0; i < m_nSlotCount; ++i)
        {
            if (m_aSlots[i].m_nLinkedSlot == p_nSlot)
            {
                // The magazine goes with the link, so a firearm keeps no loaded rounds from a
                // stack that is gone.
                m_aSlots[i].m_nLinkedSlot = -1;
                m_aSlots[i].m_nMagazineCount = 0;
            }
        }
    }
    m_aSlots[p_nSlot].Clear();
    RepairHands(p_nSlot, Old);
    RelinkWeapons();
    UpdateEmptyFlag();
}

// Called after the slot has been emptied, with a copy of what it held. A hand that pointed at the
// slot moves to the next weapon of its kind; failing that, the other weapon set takes over if this
// set was current and the other hand is filled. If not, the owner is told that nothing is held.
// Slots that were in neither hand need nothing.
void CInventory::RepairHands(int32_t p_nSlot, const SInventoryItem& p_rOld)
{
    const SObjectDescriptor* pOld = Descriptor(p_rOld.m_nItem);
    if (p_nSlot == m_nRangedSlot)
    {
        // A boomerang is not replaced by another ranged weapon: the hand and the equipped slot
        // both become empty.
        if (pOld && pOld->m_nType == e_ItemType_Boomerang)
        {
            m_nEquippedSlot = -1;
            m_nRangedSlot = -1;
            Refresh();
            m_pOwner->PublishHeldItem(-1);
        }
        else if (!SelectNextRangedWeapon(p_nSlot))
        {
            m_nRangedSlot = -1;
            // While a torch is lit, only the hand's slot number is dropped; the weapon set stays
            // and nothing is published.
            if (!HasLitTorch())
            {
                // For example, the last ranged weapon goes while the ranged set is current and the
                // melee hand is slot 2: the set becomes 0 and the item in slot 2 is published.
                if (m_nWeaponSet == 1 && m_nMeleeSlot >= 0)
                {
                    m_nWeaponSet = 0;
                    Refresh();
                    PublishCurrent();
                }
                else
                {
                    Refresh();
                    m_pOwner->PublishHeldItem(-1);
                }
            }
        }
    }
    else if (p_nSlot == m_nMeleeSlot)
    {
        if (!SelectNextMeleeWeapon(p_nSlot))
        {
            m_nMeleeSlot = -1;
            if (!HasLitTorch())
            {
                if (m_nWeaponSet == 0 && m_nRangedSlot >= 0)
                {
                    m_nWeaponSet = 1;
                    Refresh();
                    PublishCurrent();
                }
                else
                {
                    Refresh();
                    m_pOwner->PublishHeldItem(-1);
                }
            }
        }
    }
}

void CInventory::ConsumeSelected()
{
    if (!InUse(m_nSelectedSlot))
        return;
    SInventoryItem& r = m_aSlots[m_nSelectedSlot];
    // Uses one unit and clears the slot directly at the last one, without the hand and link repair
    // of ClearSlot. An open menu then goes back to state 1, as it does after a move or an equip.
    if (--r.m_nCount <= 0)
    {
        r.Clear();
        if (IsMenuOpen())
            m_nMenuState = 1;
    }
    UpdateEmptyFlag();
}

void CInventory::RemoveItemEverywhere(int32_t p_nItem)
{
    bool bEquipped = false;
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        if (m_aSlots[i].m_nItem == p_nItem && !m_aSlots[i].IsEmpty())
        {
            m_aSlots[i].Clear();
            bEquipped = bEquipped || i == m_nEquippedSlot;
        }
    }
    // The loop only notes that the equipped slot was hit, so the refresh runs once, after the last
    // stack is gone.
    if (bEquipped)
    {
        m_nEquippedSlot = -1;
        Refresh();
    }
    UpdateEmptyFlag();
}

// Swaps the selected slot with the target, then corrects the numbers that named either of them:
// links, both hands and the equipped slot. Without that, a weapon moved from slot 2 to slot 5
// would leave its hand pointing at whatever came into slot 2. The cursor follows the moved item.
void CInventory::MoveSelectedTo()
{
    const int32_t a = m_nSelectedSlot;
    const int32_t b = m_nTargetSlot;
    if (!InUse(b) || !InUse(a))
        return;
    const SInventoryItem Tmp = m_aSlots[a];
    m_aSlots[a] = m_aSlots[b];
    m_aSlots[b] = Tmp;
    SetSelectedSlot(b);
    m_nMenuState = 1;
    // The else is essential: with a = 2 and b = 5, two separate tests would turn a 2 into 5 and
    // straight back into 2. Other numbers, -1 included, pass unchanged.
    auto Swap = [a, b](int32_t& r) {
        if (r == a)
            r = b;
        else if (r == b)
            r = a;
    };
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        Swap(m_aSlots[i].m_nLinkedSlot);
    const int32_t nMelee = m_nMeleeSlot, nRanged = m_nRangedSlot, nEquipped = m_nEquippedSlot;
    Swap(m_nMeleeSlot);
    Swap(m_nRangedSlot);
    Swap(m_nEquippedSlot);
    // A refresh is needed only if the hand of the current set or the equipped slot got a new
    // number; moving other items changes nothing that is held.
    if ((nMelee != m_nMeleeSlot && m_nWeaponSet == 0) || (nRanged != m_nRangedSlot && m_nWeaponSet == 1) ||
        nEquipped != m_nEquippedSlot)
        Refresh();
}

// The column and row are derived from the slot, so the selection should change through here to
// keep the three in step. With 5 columns, for instance, slot 7 is column 2 of row 1.
void CInventory::SetSelectedSlot(int32_t p_nSlot)
{
    m_nSelectedSlot = p_nSlot;
    m_nCursorColumn = p_nSlot % kInventoryColumns;
    m_nCursorRow = p_nSlot / kInventoryColumns;
}

bool CInventory::Grow()
{
    if (m_nSlotCount >= kInventoryMaxSlots)
        return false;
    // Growth goes in steps, first to 30 and then to the maximum. Both are sizes that
    // CheckStoredFields accepts; another size would make the inventory's own saves unreadable.
    m_nSlotCount = m_nSlotCount < 30 ? 30 : kInventoryMaxSlots;
    return true;
}

// Has to run after slots are filled or cleared: AddItem and AddItemSpread read the flag to decide
// whether a new item takes the cursor. The loop stops at the first occupied slot.
void CInventory::UpdateEmptyFlag()
{
    bool bEmpty = true;
    for (int32_t i = 0; i < m_nSlotCount && bEmpty; ++i)
        bEmpty = m_aSlots[i].IsEmpty();
    m_bEmpty = bEmpty ? 1 : 0;
}

void CInventory::Backup(SInventoryBackup* p_pRecord) const
{
    // Only the slots in use are copied, so what lies beyond them in the record stays as the caller
    // left it. The cursor is not part of the record.
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        p_pRecord->m_aSlots[i] = m_aSlots[i];
    p_pRecord->m_nEquippedSlot = m_nEquippedSlot;
    p_pRecord->m_nQuickIndex = m_nQuickIndex;
    p_pRecord->m_nMeleeSlot = int8_t(m_nMeleeSlot);
    p_pRecord->m_nRangedSlot = int8_t(m_nRangedSlot);
    p_pRecord->m_nWeaponSet = m_nWeaponSet;
    p_pRecord->m_nSlotCount = m_nSlotCount;
}

// Puts a record back without checking its fields; RestoreCheckedBackup is the way for one that
// came over the network. The refresh waits until the slots and the hands belong to the same record
// again.
void CInventory::RestoreBackup(const SInventoryBackup& p_rRecord)
{
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        m_aSlots[i] = p_rRecord.m_aSlots[i];
    m_nEquippedSlot = p_rRecord.m_nEquippedSlot;
    m_nMeleeSlot = p_rRecord.m_nMeleeSlot;
    m_nRangedSlot = p_rRecord.m_nRangedSlot;
    m_nWeaponSet = p_rRecord.m_nWeaponSet;
    m_nQuickIndex = p_rRecord.m_nQuickIndex;
    m_nSlotCount = p_rRecord.m_nSlotCount;
    Refresh();
    UpdateEmptyFlag();
}

int32_t CInventory::WriteSave(SInventorySave* p_pSave) const
{
    p_pSave->m_nSelectedSlot = int8_t(m_nSelectedSlot);
    p_pSave->m_nEquippedSlot = int8_t(m_nEquippedSlot);
    p_pSave->m_nMeleeSlot = int8_t(m_nMeleeSlot);
    p_pSave->m_nRangedSlot = int8_t(m_nRangedSlot);
    p_pSave->m_nQuickIndex = m_nQuickIndex;
    p_pSave->m_nWeaponSet = m_nWeaponSet;
    // Slots beyond the count keep what the block held before, and ToBytes writes them as well.
    // ReadSave does not look at them.
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        const SInventoryItem& r = m_aSlots[i];
        SInventorySlot& s = p_pSave->m_aSlots[i];
        // Counts are 16 bits in the block: a larger count is kept at the
        // largest that fits rather than wrapped to a negative one.
        auto Cut = [](int32_t n) { return int16_t(n > INT16_MAX ? INT16_MAX : n < INT16_MIN ? INT16_MIN : n); };
        s.m_nItem = int16_t(r.m_nItem);
        // A count of 70000 is stored as 32767; a bare cast would have kept only its low 16 bits.
        s.m_nCount = Cut(r.m_nCount);
        s.m_nLinkedSlot = int16_t(r.m_nLinkedSlot);
        s.m_nMagazineCount = Cut(r.m_nMagazineCount);
        s.m_nValueBits = FloatBits(r.m_fValue);
    }
    p_pSave->m_nSlotCount = m_nSlotCount;
    return kInventorySaveSize;
}

// A slot of the save block as the inventory holds it.
static SInventoryItem ItemOfSlot(const SInventorySlot& p_rSlot)
{
    SInventoryItem r;
    r.m_nItem = p_rSlot.m_nItem;
    r.m_nCount = p_rSlot.m_nCount;
    r.m_nLinkedSlot = p_rSlot.m_nLinkedSlot;
    r.m_nMagazineCount = p_rSlot.m_nMagazineCount;
    r.m_fValue = BitsFloat(p_rSlot.m_nValueBits);
    return r;
}

// Checks the whole block, clears the inventory and only then takes the values over. Either way the
// former content is gone: a refused save leaves an empty inventory, whereas RestoreCheckedBackup
// keeps the old one.
bool CInventory::ReadSave(const SInventorySave& p_rSave)
{
    // The block comes from save files and from the partner's save transfer:
    // every field is checked before anything is taken.
    int32_t nFaultSlot = -1;
    const char* pszFault =
        CheckStoredFields(p_rSave.m_nSlotCount, p_rSave.m_nEquippedSlot, p_rSave.m_nMeleeSlot, p_rSave.m_nRangedSlot,
                          p_rSave.m_nWeaponSet, p_rSave.m_nQuickIndex,
                          [&p_rSave](int32_t i) { return ItemOfSlot(p_rSave.m_aSlots[i]); }, nFaultSlot);
    const int32_t nSlots = p_rSave.m_nSlotCount;
    // Tested here and not in CheckStoredFields, because the backup record that shares those checks
    // has no cursor. Unlike a hand, the cursor must name a slot, so -1 is refused.
    if (pszFault == nullptr && (p_rSave.m_nSelectedSlot < 0 || p_rSave.m_nSelectedSlot >= nSlots))
        pszFault = "selected slot";
    ClearAll();
    if (pszFault)
    {
        LogPrint("Inventory save refused: bad %s (slot %d); the inventory is left empty\n", pszFault,
                 int(nFaultSlot));
        Refresh();
        m_pOwner->SetCurrentWeaponSlot(-1);
        return false;
    }
    m_nEquippedSlot = p_rSave.m_nEquippedSlot;
    m_nMeleeSlot = p_rSave.m_nMeleeSlot;
    m_nRangedSlot = p_rSave.m_nRangedSlot;
    m_nQuickIndex = p_rSave.m_nQuickIndex;
    m_nWeaponSet = p_rSave.m_nWeaponSet;
    m_bHandCleared = 0;
    // Must come after ClearAll, which resets the count, and before DropUnfitReferences, which
    // walks this many slots.
    m_nSlotCount = nSlots;
    for (int32_t i = 0; i < nSlots; ++i)
        m_aSlots[i] = ItemOfSlot(p_rSave.m_aSlots[i]);
    const int32_t nDropped = DropUnfitReferences();
    if (nDropped > 0)
        LogPrint("Inventory save: %d hand or ammunition reference(s) to a slot without a fitting item dropped\n",
                 int(nDropped));
    SetSelectedSlot(p_rSave.m_nSelectedSlot);
    Refresh();
    // The owner is told last, after unfit hands were dropped, so it is not given a slot that holds
    // no matching weapon.
    m_pOwner->SetCurrentWeaponSlot(GetCurrentWeaponSlot());
    UpdateEmptyFlag();
    m_bOfferPending = 0;
    return true;
}

// Returns the name of the first bad field, or null when the record can be taken. The slots come
// through a function, so the save block and the backup record share one set of rules despite their
// different forms. p_rFaultSlot is set only by the slot loop; for a bad hand or slot count it
// keeps the caller's value.
const char* CInventory::CheckStoredFields(int32_t p_nSlots, int32_t p_nEquipped, int32_t p_nMelee, int32_t p_nRanged,
                                          int32_t p_nWeaponSet, int32_t p_nQuickIndex,
                                          const std::function<SInventoryItem(int32_t)>& p_rSlot,
                                          int32_t& p_rFaultSlot) const
{
    // Without a catalogue the number of items is 0, so a record with an item in it is refused and
    // only empty slots can pass.
    const int32_t nItems = g_pObjectDescriptorManager ? g_pObjectDescriptorManager->GetCount() : 0;
    // -1 is allowed as "none"; with 25 slots the range is -1 to 24. The count itself is tested
    // first, so these bounds rest on an accepted size.
    auto SlotOk = [p_nSlots](int32_t n) { return n >= -1 && n < p_nSlots; };
    if (p_nSlots != 25 && p_nSlots != 30 && p_nSlots != kInventoryMaxSlots)
        return "slot count";
    if (!SlotOk(p_nEquipped) || !SlotOk(p_nMelee) || !SlotOk(p_nRanged))
        return "hand slot";
    if (p_nWeaponSet != 0 && p_nWeaponSet != 1)
        return "weapon set";
    // The quick-use index is held against the whole array and not against the slots in use, so it
    // may lie beyond the current count.
    if (p_nQuickIndex < 0 || p_nQuickIndex >= kInventorySlots)
        return "quick-use index";
    for (int32_t i = 0; i < p_nSlots; ++i)
    {
        const SInventoryItem r = p_rSlot(i);
        // Noted before the tests so that a fault is reported with its slot; it goes back to -1
        // once the loop has passed.
        p_rFaultSlot = i;
        const char* pszFault = nullptr;
        if (r.m_nItem < -1 || r.m_nItem >= nItems)
            pszFault = "item";
        else if (r.m_nCount < 0 || (r.m_nItem < 0 && r.m_nCount > 0))
            pszFault = "count";
        else if (!SlotOk(r.m_nLinkedSlot))
            pszFault = "linked slot";
        else if (r.m_nMagazineCount < 0)
            pszFault = "magazine count";
        else if (!std::isfinite(r.m_fValue))
            pszFault = "value";
        else
            pszFault = CheckSlotRules(r.m_nItem, r.m_nCount, r.m_nMagazineCount, r.m_fValue);
        if (pszFault != nullptr)
            return pszFault;
    }
    p_rFaultSlot = -1;
    return nullptr;
}

// Runs after the field checks. An empty slot has no rules to break and passes. The order inside
// matters too: IsItemValueInRange accepts unknown items, so the missing descriptor has to be
// refused before it is asked.
const char* CInventory::CheckSlotRules(int32_t p_nItem, int32_t p_nCount, int32_t p_nMagazine, float p_fValue) const
{
    if (p_nItem < 0 || p_nCount < 1)
        return nullptr;
    // The catalogue's rules: no add keeps more than the stack limit (doubled
    // at most by a perk; the debug start list alone writes larger stacks), a
    // magazine holds at most its capacity, fuel and charge stay within what
    // the item carries.
    const SObjectDescriptor* p = Descriptor(p_nItem);
    if (p == nullptr)
        return "item";
    // The doubled limit applies to each item that has a perk, whether or not this player has it
    // now. With a catalogue limit of 10, a molotov stack passes up to 20, while an item without a
    // perk stops at 10. The product is made in 64 bits so that it cannot overflow.
    const int64_t nLimit = int64_t(p->m_nStackLimit) * (StackPerkFlag(p) != 0 ? 2 : 1);
    if (p_nCount > nLimit && !m_pOwner->IsDebugStartInventory())
        return "count over the stack limit";
    if (p->IsWeapon() && p_nMagazine > p->m_nMagazineCapacity)
        return "magazine count";
    if (!IsItemValueInRange(p_nItem, p_fValue))
        return "value";
    return nullptr;
}

// Expects the slots, the count and the hands to be in place already, and returns how many
// references were cut so that the caller can log it. It neither refreshes nor publishes, so
// callers do that afterwards.
int32_t CInventory::DropUnfitReferences()
{
    // Play can leave a hand or a link naming a slot whose item was used up
    // (using the last unit repairs no hand and unlinks nothing) or replaced
    // since: such a reference is dropped rather than handed to the equipment.
    // The equipped slot is kept as it was: clearing a slot leaves it by rule,
    // naming whatever is put there next.
    auto Fits = [this](int32_t p_nSlot, bool (SObjectDescriptor::*p_fnIs)() const) {
        // An empty slot and an item of the wrong kind both fail here. The test is passed as a
        // member function, so one helper serves both hands.
        const SObjectDescriptor* p = GetSlotItem(p_nSlot);
        return p && (p->*p_fnIs)();
    };
    int32_t nDropped = 0;
    auto Drop = [&nDropped](int32_t& r) {
        r = -1;
        ++nDropped;
    };
    if (m_nMeleeSlot >= 0 && !Fits(m_nMeleeSlot, &SObjectDescriptor::IsMeleeWeapon))
        Drop(m_nMeleeSlot);
    if (m_nRangedSlot >= 0 && !Fits(m_nRangedSlot, &SObjectDescriptor::IsRangedWeapon))
        Drop(m_nRangedSlot);
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        SInventoryItem& r = m_aSlots[i];
        if (r.m_nLinkedSlot < 0)
            continue;
        const SObjectDescriptor* pWeapon = GetSlotItem(i);
        const SObjectDescriptor* pAmmo = GetSlotItem(r.m_nLinkedSlot);
        // Say a bow in slot 3 is linked to slot 8, which now holds food: the link becomes -1, the
        // magazine 0, and one more reference is counted. The weapon may find new ammunition at a
        // later relink.
        if (!pWeapon || !pAmmo || !pWeapon->UsesAmmo(pAmmo->m_nType))
        {
            Drop(r.m_nLinkedSlot);
            r.m_nMagazineCount = 0;
        }
    }
    return nDropped;
}

// ---- The backup record's wire form ----

void InventoryBackupToBytes(const SInventoryBackup& p_rRecord, uint8_t p_aBytes[kInventoryBackupSize])
{
    // Each slot takes 20 bytes, five 32-bit fields, so slot 3 starts at byte 60; a tail of 20
    // bytes follows the last one. Counts keep their full 32 bits here, unlike in the save block,
    // where they are cut to 16.
    for (int32_t i = 0; i < kInventorySlots; ++i)
    {
        const SInventoryItem& r = p_rRecord.m_aSlots[i];
        uint8_t* p = p_aBytes + 20 * i;
        PutU32(p, uint32_t(r.m_nItem));
        PutU32(p + 4, uint32_t(r.m_nCount));
        PutU32(p + 8, uint32_t(r.m_nLinkedSlot));
        PutU32(p + 12, uint32_t(r.m_nMagazineCount));
        PutU32(p + 16, FloatBits(r.m_fValue));
    }
    uint8_t* p = p_aBytes + 20 * kInventorySlots;
    PutU32(p, uint32_t(p_rRecord.m_nEquippedSlot));
    PutU32(p + 4, uint32_t(p_rRecord.m_nQuickIndex));
    p[8] = uint8_t(p_rRecord.m_nMeleeSlot);
    p[9] = uint8_t(p_rRecord.m_nRangedSlot);
    // These two bytes carry nothing. Setting them to zero gives equal records equal bytes, and the
    // next word starts at offset 12 of the tail.
    p[10] = p[11] = 0;
    PutU32(p + 12, uint32_t(p_rRecord.m_nWeaponSet));
    PutU32(p + 16, uint32_t(p_rRecord.m_nSlotCount));
}

// Reads and checks the form of a record only: sizes, ranges and finite values. Whether an item
// exists or a stack is too large takes the catalogue, and RestoreCheckedBackup tests that. The
// caller's record is written only if the whole input passes. Both output pointers may be null,
// which leaves a plain yes or no.
bool InventoryBackupFromBytes(const uint8_t* p_pBytes, size_t p_nSize, SInventoryBackup* p_pRecord,
                              const char** p_ppFault)
{
    const char* pszFault = nullptr;
    // Captures by reference, so it reports the fault as it stands when called, not when the lambda
    // was made.
    auto Done = [&]() {
        if (p_ppFault != nullptr)
            *p_ppFault = pszFault;
        return pszFault == nullptr;
    };
    // The exact size is required before the first byte is read; the fixed offsets below rely on
    // it.
    if (p_pBytes == nullptr || p_nSize != size_t(kInventoryBackupSize))
    {
        pszFault = "record size";
        return Done();
    }
    SInventoryBackup Record;
    // The tail is read before the slots, because its slot count decides which of them are in use
    // and how far a link may reach.
    const uint8_t* pTail = p_pBytes + 20 * kInventorySlots;
    Record.m_nEquippedSlot = int32_t(GetU32(pTail));
    Record.m_nQuickIndex = int32_t(GetU32(pTail + 4));
    Record.m_nMeleeSlot = int8_t(pTail[8]);
    Record.m_nRangedSlot = int8_t(pTail[9]);
    Record.m_nWeaponSet = int32_t(GetU32(pTail + 12));
    Record.m_nSlotCount = int32_t(GetU32(pTail + 16));
    const int32_t nSlots = Record.m_nSlotCount;
    auto SlotOk = [nSlots](int32_t n) { return n >= -1 && n < nSlots; };
    if (nSlots != 25 && nSlots != 30 && nSlots != kInventoryMaxSlots)
        pszFault = "slot count";
    else if (!SlotOk(Record.m_nEquippedSlot) || !SlotOk(Record.m_nMeleeSlot) || !SlotOk(Record.m_nRangedSlot))
        pszFault = "hand slot";
    else if (Record.m_nWeaponSet != 0 && Record.m_nWeaponSet != 1)
        pszFault = "weapon set";
    else if (Record.m_nQuickIndex < 0 || Record.m_nQuickIndex >= kInventorySlots)
        pszFault = "quick-use index";
    // Stops at the first fault, whether from the tail or from a slot, so the first one found is
    // the one reported.
    for (int32_t i = 0; i < kInventorySlots && pszFault == nullptr; ++i)
    {
        const uint8_t* p = p_pBytes + 20 * i;
        SInventoryItem& r = Record.m_aSlots[i];
        r.m_nItem = int32_t(GetU32(p));
        r.m_nCount = int32_t(GetU32(p + 4));
        r.m_nLinkedSlot = int32_t(GetU32(p + 8));
        r.m_nMagazineCount = int32_t(GetU32(p + 12));
        r.m_fValue = BitsFloat(GetU32(p + 16));
        if (i >= nSlots)
        {
            // Not in use: nothing of it is kept.
            r.Clear();
            continue;
        }
        if (r.m_nItem < -1)
            pszFault = "item";
        else if (r.m_nCount < 0 || (r.m_nItem < 0 && r.m_nCount > 0))
            pszFault = "count";
        else if (!SlotOk(r.m_nLinkedSlot))
            pszFault = "linked slot";
        else if (r.m_nMagazineCount < 0)
            pszFault = "magazine count";
        else if (!std::isfinite(r.m_fValue))
            pszFault = "value";
    }
    if (pszFault == nullptr && p_pRecord != nullptr)
        *p_pRecord = Record;
    return Done();
}

bool CInventory::RestoreCheckedBackup(const SInventoryBackup& p_rRecord)
{
    // The record crossed the network: the structural checks of its reader
    // hold, the catalogue's are made here before anything changes.
    int32_t nFaultSlot = -1;
    const char* pszFault = CheckStoredFields(p_rRecord.m_nSlotCount, p_rRecord.m_nEquippedSlot, p_rRecord.m_nMeleeSlot,
                                             p_rRecord.m_nRangedSlot, p_rRecord.m_nWeaponSet, p_rRecord.m_nQuickIndex,
                                             [&p_rRecord](int32_t i) { return p_rRecord.m_aSlots[i]; }, nFaultSlot);
    const int32_t nSlots = p_rRecord.m_nSlotCount;
    // The refusal comes before the first write, so a bad record leaves slots, hands and equipment
    // as they are.
    if (pszFault != nullptr)
    {
        LogPrint("Inventory record refused: bad %s (slot %d); the inventory is kept\n", pszFault, int(nFaultSlot));
        return false;
    }
    // Every slot the record holds is taken, even beyond this inventory's
    // count, so a partner's grown inventory arrives whole.
    for (int32_t i = 0; i < kInventorySlots; ++i)
    {
        if (i < nSlots)
            m_aSlots[i] = p_rRecord.m_aSlots[i];
        else
            m_aSlots[i].Clear();
    }
    m_nEquippedSlot = p_rRecord.m_nEquippedSlot;
    m_nMeleeSlot = p_rRecord.m_nMeleeSlot;
    m_nRangedSlot = p_rRecord.m_nRangedSlot;
    m_nWeaponSet = p_rRecord.m_nWeaponSet;
    m_nQuickIndex = p_rRecord.m_nQuickIndex;
    m_nSlotCount = nSlots;
    const int32_t nDropped = DropUnfitReferences();
    if (nDropped > 0)
        LogPrint("Inventory record: %d hand or ammunition reference(s) to a slot without a fitting item dropped\n",
                 int(nDropped));
    // The record has no cursor, so the present one stays unless the new grid is too small for it:
    // slot 28 goes back to 0 when a record of 25 slots arrives.
    if (m_nSelectedSlot >= m_nSlotCount)
        SetSelectedSlot(0);
    Refresh();
    m_pOwner->SetCurrentWeaponSlot(GetCurrentWeaponSlot());
    UpdateEmptyFlag();
    return true;
}

// ---- Weapons, ammunition, fuel and charge ----

int32_t CInventory::GetCurrentWeaponSlot() const
{
    // A cleared hand hides the weapon without forgetting it: with set 1 and ranged slot 4 the
    // answer is -1 until m_bHandCleared is 0 again, then 4. It is also -1 when the hand of the
    // current set is empty.
    if (m_bHandCleared != 0)
        return -1;
    return m_nWeaponSet == 0 ? m_nMeleeSlot : m_nWeaponSet == 1 ? m_nRangedSlot : -1;
}

// Refuses a set whose hand is empty and then changes nothing, so a caller that fills a hand must
// store its slot first, as EquipItem does. Refreshing and publishing are left to the caller.
bool CInventory::SelectWeaponSet(int32_t p_nSet)
{
    if ((p_nSet == 1 && m_nRangedSlot < 0) || (p_nSet == 0 && m_nMeleeSlot < 0) || (p_nSet != 0 && p_nSet != 1))
        return false;
    m_nWeaponSet = p_nSet;
    m_bHandCleared = 0;
    return true;
}

void CInventory::EquipItem(int32_t p_nItem)
{
    const int32_t nSlot = FindItem(p_nItem);
    if (nSlot < 0)
        return;
    m_nEquippedSlot = nSlot;
    const SObjectDescriptor* p = Descriptor(p_nItem);
    // An item that is neither melee nor ranged only becomes the equipped slot; hands, weapon set
    // and the published item stay as they were.
    if (p->IsMeleeWeapon() || p->IsRangedWeapon())
    {
        m_bHandCleared = 0;
        if (p->IsMeleeWeapon())
        {
            m_nMeleeSlot = nSlot;
            SelectWeaponSet(0);
        }
        else
        {
            m_nRangedSlot = nSlot;
            SelectWeaponSet(1);
        }
        PublishCurrent();
    }
    Refresh();
}

void CInventory::EquipSelectedWeapon()
{
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p)
        return;
    const int32_t nBefore = m_nEquippedSlot;
    m_nEquippedSlot = m_nSelectedSlot;
    if (p->IsRangedWeapon())
    {
        m_nRangedSlot = m_nSelectedSlot;
        m_nWeaponSet = 1;
        m_bHandCleared = 0;
    }
    else if (p->IsMeleeWeapon())
    {
        m_nMeleeSlot = m_nSelectedSlot;
        m_nWeaponSet = 0;
        m_bHandCleared = 0;
    }
    // The torch is dropped and the owner told only if another slot was equipped; choosing the same
    // one again just refreshes.
    if (nBefore != m_nEquippedSlot)
    {
        m_pOwner->DropTorch();
        m_pOwner->OnWeaponChange();
    }
    Refresh();
    if (IsMenuOpen())
        m_nMenuState = 1;
}

void CInventory::Unequip()
{
    m_nEquippedSlot = -1;
    Refresh();
}

bool CInventory::EquipBestWeapon()
{
    // The index is the preference, lowest first, and not the slot. Both Batte kinds come before
    // the bow and the firearms types below it, so a Batte of subtype 1 in slot 6 beats a loaded
    // Ak47 in slot 2. Within one kind the last slot wins, because later finds overwrite earlier
    // ones.
    int32_t anBest[7] = {-1, -1, -1, -1, -1, -1, -1};
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        const SObjectDescriptor* p = GetSlotItem(i);
        if (!p)
            continue;
        bool bAmmo = false;
        if (p->IsFirearm())
        {
            const int32_t nLink = m_aSlots[i].m_nLinkedSlot;
            // A firearm counts only if its linked stack still has a unit; rounds already in the
            // magazine are not considered.
            bAmmo = InUse(nLink) && m_aSlots[nLink].m_nCount >= 1;
        }
        if (p->m_nType == e_ItemType_Batte && p->m_nSubType == 0)
            anBest[0] = i;
        else if (p->m_nType == e_ItemType_Batte && p->m_nSubType == 1)
            anBest[1] = i;
        else if (bAmmo && p->m_nType == e_ItemType_Bow)
            anBest[2] = i;
        else if (bAmmo && p->m_nType == e_ItemType_Gun)
            anBest[3] = i;
        else if (bAmmo && p->m_nType == e_ItemType_Ak47)
            anBest[4] = i;
        else if (bAmmo && p->m_nType == e_ItemType_Shotgun)
            anBest[5] = i;
        else if (bAmmo && p->m_nType == e_ItemType_Snipe)
            anBest[6] = i;
    }
    for (int32_t n : anBest)
    {
        if (n >= 0)
        {
            // The hands take it: its weapon set becomes the current one.
            m_nEquippedSlot = n;
            m_bHandCleared = 0;
            const SObjectDescriptor* p = GetSlotItem(n);
            if (p->IsMeleeWeapon())
            {
                m_nMeleeSlot = n;
                SelectWeaponSet(0);
            }
            else if (p->IsRangedWeapon())
            {
                m_nRangedSlot = n;
                SelectWeaponSet(1);
            }
            PublishCurrent();
            Refresh();
            return true;
        }
    }
    return false;
}

bool CInventory::SelectNextWeapon(int32_t p_nSlot, bool p_bMelee, int32_t p_nStep)
{
    if (m_nSlotCount <= 0)
        return false;
    // Starts one step away and, with a step of 1 or -1, comes back to p_nSlot last. A lone weapon
    // thus finds itself again, while a slot just emptied by ClearSlot is passed over.
    for (int32_t k = 1; k <= m_nSlotCount; ++k)
    {
        // The remainder of a negative number is negative in C++, so the count is added and the
        // remainder taken again. From slot 0 with step -1 and 25 slots: -1 % 25 is -1, plus 25 is
        // 24, the last slot.
        const int32_t i = ((p_nSlot + p_nStep * k) % m_nSlotCount + m_nSlotCount) % m_nSlotCount;
        const SObjectDescriptor* p = GetSlotItem(i);
        if (!p || (p_bMelee ? !p->IsMeleeWeapon() : !p->IsRangedWeapon()))
            continue;
        (p_bMelee ? m_nMeleeSlot : m_nRangedSlot) = i;
        // The hand changes in any case, but the equipment and the owner hear of it only when that
        // hand's set is the current one.
        if (m_nWeaponSet == (p_bMelee ? 0 : 1))
        {
            Refresh();
            PublishCurrent();
        }
        return true;
    }
    return false;
}

void CInventory::LinkAmmoToWeapons(int32_t p_nAmmoSlot)
{
    const SObjectDescriptor* pAmmo = GetSlotItem(p_nAmmoSlot);
    if (!pAmmo || !pAmmo->IsAmmo())
        return;
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        const SObjectDescriptor* p = GetSlotItem(i);
        // Only weapons without a link are given the new stack, so one that already draws from
        // another stack keeps it.
        if (p && p->IsWeapon() && m_aSlots[i].m_nLinkedSlot < 0 && p->UsesAmmo(pAmmo->m_nType))
        {
            m_aSlots[i].m_nLinkedSlot = p_nAmmoSlot;
            Refresh();
        }
    }
}

// Gives each firearm without a link the first fitting stack and starts it with an empty magazine.
// Existing links are not tested here, which is why ClearSlot cuts the stale ones first.
void CInventory::RelinkWeapons()
{
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        const SObjectDescriptor* p = GetSlotItem(i);
        if (!p || !p->IsFirearm() || m_aSlots[i].m_nLinkedSlot >= 0)
            continue;
        for (int32_t j = 0; j < m_nSlotCount; ++j)
        {
            const SObjectDescriptor* pAmmo = GetSlotItem(j);
            if (pAmmo && p->UsesAmmo(pAmmo->m_nType))
            {
                m_aSlots[i].m_nLinkedSlot = j;
                m_aSlots[i].m_nMagazineCount = 0;
                break;
            }
        }
    }
    // Runs even if no link changed, and ClearSlot relies on it to refresh after a slot is emptied.
    // With a lit torch it is skipped.
    if (!HasLitTorch())
        Refresh();
}

// Cuts the links but leaves the magazine counts, unlike ClearSlot, which empties the magazines as
// well.
void CInventory::UnlinkAmmoSlot(int32_t p_nAmmoSlot)
{
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        if (m_aSlots[i].m_nLinkedSlot == p_nAmmoSlot)
            m_aSlots[i].m_nLinkedSlot = -1;
}

void CInventory::GetSlotEffectFlags(int32_t p_nSlot, bool* p_pIncendiary, bool* p_pExplosive, bool* p_pWeapon) const
{
    *p_pIncendiary = *p_pExplosive = *p_pWeapon = false;
    const SObjectDescriptor* p = GetSlotItem(p_nSlot);
    if (!p)
        return;
    *p_pWeapon = p->IsWeapon();
    // A firearm takes its effect from the linked ammunition, other items from themselves. A
    // firearm without a link therefore reports neither fire nor explosion, though still a weapon.
    const SObjectDescriptor* pFrom = p;
    if (p->IsFirearm())
    {
        const int32_t nLink = m_aSlots[p_nSlot].m_nLinkedSlot;
        pFrom = InUse(nLink) ? GetSlotItem(nLink) : nullptr;
    }
    if (pFrom)
    {
        *p_pIncendiary = pFrom->m_bIncendiary;
        *p_pExplosive = pFrom->m_bExplosive;
    }
}

void CInventory::ApplyCharge(float p_fAmount)
{
    if (!m_bCharging)
        return;
    // The charge is used up before the slot is tested, so one whose slot has since become empty
    // also ends here and is not applied later.
    m_bCharging = 0;
    if (!InUse(m_nChargeSlot) || m_aSlots[m_nChargeSlot].IsEmpty())
        return;
    float& rValue = m_aSlots[m_nChargeSlot].m_fValue;
    // The lamp counts the other way: its value is what has been used, and 0 is fully charged. An
    // amount of 0.5 takes a lamp at 0.2 to 0 and another device at 0.8 to 1.0, each held at its
    // end of the range.
    if (m_nChargeSlot == FindItem(GetInventoryNames().m_nLamp))
        rValue = rValue - p_fAmount < 0.0f ? 0.0f : rValue - p_fAmount;
    else
        rValue = rValue + p_fAmount > 1.0f ? 1.0f : rValue + p_fAmount;
}

// Fills one device per call, the first in slot order that needs it, and returns false when none
// does. Lamps take part only on the Brankel difficulty. Full means 0 for a lamp and 1 for an
// electrogun, as in ApplyCharge.
bool CInventory::RechargeFirstDevice()
{
    const bool bBrankel = GetLevelSessionQueries()->IsBrankelDifficulty();
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        const SObjectDescriptor* p = GetSlotItem(i);
        if (!p)
            continue;
        SInventoryItem& r = m_aSlots[i];
        const bool bLamp = bBrankel && r.m_nItem == GetInventoryNames().m_nLamp && r.m_fValue > 0.0f;
        const bool bGun = p->IsElectrogun() && r.m_fValue < 1.0f;
        if (!bLamp && !bGun)
            continue;
        r.m_fValue = bLamp ? 0.0f : 1.0f;
        m_pOwner->SendSound(1131, 300.0f, 2.0f);
        return true;
    }
    return false;
}

// ---- Text form ----

std::string CInventory::FormatGrid() const
{
    std::string s;
    for (int32_t nRow = 0; nRow * kInventoryColumns < m_nSlotCount; ++nRow)
    {
        for (int32_t c = 0; c < kInventoryColumns; ++c)
        {
            const int32_t i = nRow * kInventoryColumns + c;
            // The last row may be short when the slot count is no multiple of the columns.
            if (i >= m_nSlotCount)
                break;
            std::string sCell = ".";
            if (const SObjectDescriptor* p = GetSlotItem(i))
            {
                sCell = std::string(p->GetName()) + " x" + std::to_string(m_aSlots[i].m_nCount);
                // A value of 0 is left out. A selected lamp at 0.2 reads "*LAMP x1 (0.2)", and an
                // empty slot is a single dot.
                if (m_aSlots[i].m_fValue != 0.0f)
                {
                    char szValue[32];
                    std::snprintf(szValue, sizeof(szValue), " (%g)", double(m_aSlots[i].m_fValue));
                    sCell += szValue;
                }
            }
            if (i == m_nSelectedSlot)
                sCell = "*" + sCell;
            s += (c ? " | " : "") + sCell;
        }
        s += "\n";
    }
    s += "slots " + std::to_string(m_nSlotCount) + ", equipped " + std::to_string(m_nEquippedSlot) + ", melee " +
         std::to_string(m_nMeleeSlot) + ", ranged " + std::to_string(m_nRangedSlot) + ", set " +
         std::to_string(m_nWeaponSet) + "\n";
    return s;
}
