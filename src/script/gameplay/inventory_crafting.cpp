// Combining two slots, work at a source, repair results, dismantling,
// dropping and offering to the partner.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "platform/log.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session_queries.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"

namespace
{

// Gives null both when no descriptor manager exists and for a negative id, so a recipe's absent
// result (-1 and below) can be passed straight in; callers have to test the pointer.
const SObjectDescriptor* Descriptor(int32_t p_nItem)
{
    return g_pObjectDescriptorManager && p_nItem >= 0 ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

const SRecipe* FindRecipe(int32_t p_nA, int32_t p_nB) { return g_pRecipeBook ? g_pRecipeBook->Find(p_nA, p_nB) : nullptr; }

// A negative id matches nothing, even when the list holds the same negative value. That keeps an
// empty recipe result from being equal to an inventory name whose own id is negative.
bool IsOneOf(int32_t p_nItem, std::initializer_list<int32_t> p_aItems)
{
    if (p_nItem < 0)
        return false;
    for (int32_t n : p_aItems)
        if (n == p_nItem)
            return true;
    return false;
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

} // namespace

// Pairs the selected slot with each slot in use and records one highlight for every partner that
// would work, returning whether there was at least one. It changes no slot; Combine later does the
// work on the selected and target slots.
bool CInventory::BeginCombine()
{
    const SInventoryNames& rNames = GetInventoryNames();
    const SObjectDescriptor* pA = GetSlotItem(m_nSelectedSlot);
    if (!pA)
        return false;
    const int32_t nA = m_aSlots[m_nSelectedSlot].m_nItem;
    if ((nA == rNames.m_nCogwheel && m_pOwner->IsTowerDefenceLevel()) || !m_pOwner->HasGameSaveRecord())
        return false;
    const int32_t nMenu = m_nPlayerIndex == 1 ? 3 : 2;
    bool bAny = false;
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        const SObjectDescriptor* pB = GetSlotItem(i);
        // The selected slot can be its own partner only if it holds two or more, since a
        // combination takes one unit from each side.
        if (!pB || (i == m_nSelectedSlot && m_aSlots[i].m_nCount < 2))
            continue;
        const int32_t nB = m_aSlots[i].m_nItem;
        const bool bRecipe = IsRecipeAllowed(FindRecipe(nA, nB), m_nSelectedSlot, i);
        // Weapon and ammunition count as a pair without a recipe, whichever of the two was
        // selected. Combine answers such a pair by linking the slots rather than producing an
        // item.
        const bool bAmmo = (pA->IsWeapon() && pA->UsesAmmo(pB->m_nType) && pB->IsAmmo()) ||
                           (pB->IsWeapon() && pB->UsesAmmo(pA->m_nType) && pA->IsAmmo());
        if (!bRecipe && !bAmmo)
            continue;
        SInventoryDrawCall Call;
        Call.m_eKind = e_InventoryDraw_Highlight;
        Call.m_nMenu = nMenu;
        // Slots are laid out row by row: with 4 columns, slot 6 would land in row 1, column 2.
        Call.m_nRow = i / kInventoryColumns;
        Call.m_nColumn = i % kInventoryColumns;
        GetInventoryDrawRecorder()->Record(Call);
        bAny = true;
    }
    return bAny;
}

// Works by elimination: each test refuses the recipe when its result needs a flag the inventory
// does not have, and what passes them all is allowed. The two slots matter only for the fuel test
// at the end. A null recipe is refused, so the result of FindRecipe can be passed unchecked.
bool CInventory::IsRecipeAllowed(const SRecipe* p_pRecipe, int32_t p_nSlotA, int32_t p_nSlotB) const
{
    if (!p_pRecipe)
        return false;
    const SInventoryNames& n = GetInventoryNames();
    const int32_t c = p_pRecipe->m_nC;
    const int32_t d = p_pRecipe->m_nD;
    // Looks at both results of the recipe, whereas the mix tests below look at the first result
    // alone.
    auto Result = [c, d](std::initializer_list<int32_t> p_a) { return IsOneOf(c, p_a) || IsOneOf(d, p_a); };
    if (!HasFlag(12) && IsOneOf(c, {n.m_anMixGreen[0], n.m_anMixGreen[1]}))
        return false;
    if (!HasFlag(13) && IsOneOf(c, {n.m_anMixRed[0], n.m_anMixRed[1], n.m_anMixBlue[0], n.m_anMixBlue[1]}))
        return false;
    // This test stacks on the two before it: the second green mix needs flags 12 and 14, the
    // second red or blue mix needs 13 and 14, while the first of each colour needs only its
    // colour's flag.
    if (!HasFlag(14) && IsOneOf(c, {n.m_anMixGreen[1], n.m_anMixRed[1], n.m_anMixBlue[1]}))
        return false;
    if (!HasFlag(15) && Result({n.m_nBowFire, n.m_nBowFireFeather}))
        return false;
    if (!HasFlag(16) && Result({n.m_nBowExplo, n.m_nBowExploFeather}))
        return false;
    if (!HasFlag(10) && Result({n.m_nExplosiveMeat}))
        return false;
    if (!HasFlag(11) && Result({n.m_nAttractiveMolotov}))
        return false;
    if (!HasFlag(17) && Result({n.m_nHandmadeScope}))
        return false;
    // Results from e_RecipeToken_Fire upwards are source tokens, not items, so they must not reach
    // the descriptor lookup. A negative result passes this comparison but comes back null from
    // Descriptor.
    const SObjectDescriptor* pC = c < e_RecipeToken_Fire ? Descriptor(c) : nullptr;
    const SObjectDescriptor* pD = d < e_RecipeToken_Fire ? Descriptor(d) : nullptr;
    if (!HasFlag(18) && ((pC && pC->m_bCrossbowSkill) || (pD && pD->m_bCrossbowSkill)))
        return false;
    if (!HasFlag(37) && Result({n.m_anFlamethrowerParts[0], n.m_anFlamethrowerParts[1], n.m_anFlamethrowerParts[2],
                                n.m_anFlamethrowerParts[3]}))
        return false;
    const int32_t nCharacter = m_pOwner->GetChosenCharacter();
    // Characters 0, 1 and 2 may make this result without flag 35; with the flag, the character
    // index does not matter.
    if (!HasFlag(35) && Result({n.m_nGunFire}) && (nCharacter < 0 || nCharacter > 2))
        return false;
    if (InUse(p_nSlotA) && InUse(p_nSlotB))
    {
        // Two passes, with the slots exchanged in the second, so that the weapon may be on either
        // side. A fuel weapon already at capacity, for example value 3 with a magazine of 3,
        // refuses an item that carries gasoline, which would otherwise be spent for nothing.
        for (int k = 0; k < 2; ++k)
        {
            const int32_t a = k ? p_nSlotB : p_nSlotA;
            const int32_t b = k ? p_nSlotA : p_nSlotB;
            const SObjectDescriptor* pA = GetSlotItem(a);
            const SObjectDescriptor* pB = GetSlotItem(b);
            if (pA && pB && pA->IsFuelWeapon() && m_aSlots[a].m_fValue >= float(pA->m_nMagazineCapacity) &&
                pB->m_nGasolineLevel > 0)
                return false;
        }
    }
    return true;
}

// Exchanges recipe results for their upgraded form when flag 39 is set and neither ingredient is a
// weapon. Combine calls it before the counts and fuel values are computed, so those are worked out
// for the final items.
void CInventory::ApplyWeaponUpgradePerk(int32_t* p_pC, int32_t* p_pD) const
{
    const SInventoryNames& n = GetInventoryNames();
    const SObjectDescriptor* pA = GetSlotItem(m_nSelectedSlot);
    const SObjectDescriptor* pB = GetSlotItem(m_nTargetSlot);
    if (!HasFlag(39) || (pA && pA->IsWeapon()) || (pB && pB->IsWeapon()))
        return;
    for (int32_t* p : {p_pC, p_pD})
        for (int i = 0; i < 4; ++i)
            if (*p >= 0 && *p == n.m_anUpgradeFrom[i] && n.m_anUpgradeTo[i] >= 0)
            {
                *p = n.m_anUpgradeTo[i];
                // Leaving the table after one replacement matters: the new id could itself appear
                // further down in m_anUpgradeFrom, and one result would then climb several steps
                // at once.
                break;
            }
}

// Expects the caller to have set all four outputs to 1 and overwrites only those that differ; if a
// slot is empty they stay as they were. Ammunition is used by the whole stack, then cut down by
// the caps that fit the other ingredient.
void CInventory::ComputeCombineCounts(const SRecipe& /*p_rRecipe*/, int32_t p_nC, int32_t p_nD, int32_t* p_pConsumedA,
                                      int32_t* p_pConsumedB, int32_t* p_pCountC, int32_t* p_pCountD) const
{
    const SInventoryNames& n = GetInventoryNames();
    const int32_t sa = m_nSelectedSlot, sb = m_nTargetSlot;
    const SObjectDescriptor* pA = GetSlotItem(sa);
    const SObjectDescriptor* pB = GetSlotItem(sb);
    if (!pA || !pB)
        return;
    const int32_t a = m_aSlots[sa].m_nItem, b = m_aSlots[sb].m_nItem;
    int32_t& rA = *p_pConsumedA;
    int32_t& rB = *p_pConsumedB;
    if (pA->IsAmmo())
        rA = m_aSlots[sa].m_nCount;
    if (pB->IsAmmo())
        rB = m_aSlots[sb].m_nCount;
    const int32_t nFuelCap = int32_t(GetInventoryTuning("Recette combinaison fleche-essence max"));
    // The caps apply to the consumed side only, so arrows beyond the cap stay in their slot. With
    // 30 plain arrows, a gasoline item and a cap of 10, rA goes from 30 to 10 and 20 arrows
    // remain.
    if (IsOneOf(a, {n.m_nBowStd, n.m_nBowStdFeather}) && pB->m_nGasolineLevel > 0)
        rA = Min(rA, nFuelCap);
    if (IsOneOf(b, {n.m_nBowStd, n.m_nBowStdFeather}) && pA->m_nGasolineLevel > 0)
        rB = Min(rB, nFuelCap);
    const int32_t nExploCap = int32_t(GetInventoryTuning("Recette combinaison fleche-explosifs max"));
    if (a == n.m_nBomb && pB->IsAmmo())
        rB = Min(rB, nExploCap);
    if (b == n.m_nBomb && pA->IsAmmo())
        rA = Min(rA, nExploCap);
    const int32_t nFeatherCap = int32_t(GetInventoryTuning("Recette combinaison fleche-plumes max"));
    if (IsOneOf(a, {n.m_nRheaFeathers, n.m_nSeagullFeathers}) && pB->IsAmmo())
        rB = Min(rB, nFeatherCap);
    if (IsOneOf(b, {n.m_nRheaFeathers, n.m_nSeagullFeathers}) && pA->IsAmmo())
        rA = Min(rA, nFeatherCap);
    // The larger of the two amounts is the size of the ammunition stack, the other side normally
    // being a single item. In the case of 10 arrows and 1 gasoline item, an ammunition result gets
    // a count of 10.
    const int32_t nLarger = rA > rB ? rA : rB;
    const int32_t nArrows = int32_t(GetInventoryTuning("Recette Creation de fleches, nombre"));
    for (int k = 0; k < 2; ++k)
    {
        const int32_t nItem = k ? p_nD : p_nC;
        int32_t& rCount = k ? *p_pCountD : *p_pCountC;
        const SObjectDescriptor* p = Descriptor(nItem);
        if (p && p->IsAmmo())
            rCount = nLarger;
        // Comes after the general ammunition rule on purpose: newly made plain arrows get the
        // tuned number, not the amount of ingredients consumed.
        if (nItem >= 0 && nItem == n.m_nBowStd)
            rCount = nArrows;
    }
    if (const SObjectDescriptor* pC = Descriptor(p_nC))
    {
        // The codes are worked out once, on the first call, and kept. Comparing m_nCode rather
        // than item ids lets one entry stand for each mix.
        static const int32_t s_anMixes[3] = {ItemNameCode("SPECIAL_MIX_GREEN"), ItemNameCode("SPECIAL_MIX_RED"),
                                             ItemNameCode("SPECIAL_MIX_BLUE")};
        const bool bMix = pC->m_nCode == s_anMixes[0] || pC->m_nCode == s_anMixes[1] || pC->m_nCode == s_anMixes[2];
        // Flags 33, 34 and 32 double the first result, replacing whatever count was set above; the
        // consumed amounts are unaffected.
        if ((p_nC == n.m_nMolotov && HasFlag(33)) || (p_nC == n.m_nBomb && HasFlag(34)) || (bMix && HasFlag(32)))
            *p_pCountC = 2;
    }
}

// Works out the fuel the results will hold, from the slot values as they are before anything is
// removed. The outputs must come in initialised: some paths leave them alone and the last step
// adds to them. Returns whether an ingredient was a fuel weapon.
bool CInventory::ComputeFuelValues(int32_t p_nC, int32_t p_nD, float* p_pValueC, float* p_pValueD) const
{
    const SInventoryNames& n = GetInventoryNames();
    const int32_t sa = m_nSelectedSlot, sb = m_nTargetSlot;
    const SObjectDescriptor* pA = GetSlotItem(sa);
    const SObjectDescriptor* pB = GetSlotItem(sb);
    if (!pA || !pB)
        return false;
    float h = 0.0f;
    bool bFuelWeapon = false;
    for (int k = 0; k < 2; ++k)
    {
        const SObjectDescriptor* p = k ? pB : pA;
        if (!p->IsFuelWeapon())
            continue;
        h = m_aSlots[k ? sb : sa].m_fValue;
        // One unit is added up front, but only below capacity: a weapon at 2 of 3 gives h = 3, one
        // at 3 of 3 stays at 3. The branches below then either keep that unit or take it off
        // again.
        if (h < float(p->m_nMagazineCapacity))
            h += 1.0f;
        bFuelWeapon = true;
    }
    const SObjectDescriptor* pC = Descriptor(p_nC);
    const SObjectDescriptor* pD = Descriptor(p_nD);
    // Fuel may come from an item with a gasoline level or from a fuel weapon whose slot value is
    // above zero.
    auto Carries = [this](const SObjectDescriptor* p, int32_t s) {
        return p->m_nGasolineLevel > 0 || (p->IsFuelWeapon() && m_aSlots[s].m_fValue > 0.0f);
    };
    if (bFuelWeapon && (Carries(pA, sa) || Carries(pB, sb)))
    {
        // The limit is the result's own magazine, which may differ from the ingredient's: h = 3.5
        // going into a weapon of capacity 3 is stored as 3.
        if (pC && pC->IsFuelWeapon())
            *p_pValueC = h < float(pC->m_nMagazineCapacity) ? h : float(pC->m_nMagazineCapacity);
        if (pD && pD->IsFuelWeapon())
            *p_pValueD = h < float(pD->m_nMagazineCapacity) ? h : float(pD->m_nMagazineCapacity);
    }
    else if (bFuelWeapon && IsOneOf(n.m_nMagicStone, {m_aSlots[sa].m_nItem, m_aSlots[sb].m_nItem}))
    {
        // Takes back the unit added above, as the stone brings no fuel: a weapon at 0 went to 1
        // and returns to 0.
        if (pC && pC->IsFuelWeapon())
            *p_pValueC = h - 1.0f;
        if (pD && pD->IsFuelWeapon())
            *p_pValueD = h - 1.0f;
    }
    // Here the fuel of both ingredients is summed on top of the value already set. For a finisher
    // that is not a fuel weapon the sum starts at 0, so a gasoline level of 1 and a slot value of
    // 2 give 3. Only the first result receives it.
    if (pC && (pC->m_bChainsawFinisher || (pC->IsFuelWeapon() && (pA->m_bChainsawFinisher || pB->m_bChainsawFinisher))))
    {
        for (int k = 0; k < 2; ++k)
        {
            const SObjectDescriptor* p = k ? pB : pA;
            const float fSlot = m_aSlots[k ? sb : sa].m_fValue;
            if (p->m_nGasolineLevel > 0)
                *p_pValueC += float(p->m_nGasolineLevel);
            if (fSlot > 0.0f)
                *p_pValueC += fSlot;
        }
    }
    return bFuelWeapon;
}

// Turns the selected and target slots into the recipe's results, all or nothing: either every
// result is stored or the slots are put back as they were. Whatever the outcome, the menu state
// ends at 1. False is also returned when there is no recipe, even if a weapon and its ammunition
// were just linked.
bool CInventory::Combine()
{
    const int32_t sa = m_nSelectedSlot, sb = m_nTargetSlot;
    const SObjectDescriptor* pA = InUse(sa) ? GetSlotItem(sa) : nullptr;
    const SObjectDescriptor* pB = InUse(sb) ? GetSlotItem(sb) : nullptr;
    if (!pA || !pB)
    {
        m_nMenuState = 1;
        return false;
    }
    const int32_t a = m_aSlots[sa].m_nItem, b = m_aSlots[sb].m_nItem;
    const SRecipe* pRecipe = FindRecipe(a, b);
    if (!pRecipe)
    {
        // The link is kept on the weapon's slot and points to the ammunition's slot, so the order
        // in which the player picked the two makes no difference. Nothing is consumed.
        if (pA->IsWeapon() && pB->IsAmmo() && pA->UsesAmmo(pB->m_nType))
            m_aSlots[sa].m_nLinkedSlot = sb;
        else if (pB->IsWeapon() && pA->IsAmmo() && pB->UsesAmmo(pA->m_nType))
            m_aSlots[sb].m_nLinkedSlot = sa;
        m_nMenuState = 1;
        return false;
    }
    // The weapon in hand is remembered by item id, because removing and adding may leave it in
    // another slot.
    const int32_t nWeaponSlot = GetCurrentWeaponSlot();
    const int32_t nWeaponItem = InUse(nWeaponSlot) ? m_aSlots[nWeaponSlot].m_nItem : -1;
    int32_t c = pRecipe->m_nC, d = pRecipe->m_nD;
    ApplyWeaponUpgradePerk(&c, &d);
    int32_t nConsumedA = 1, nConsumedB = 1, nCountC = 1, nCountD = 1;
    float fValueC = 0.0f, fValueD = 0.0f;
    // Both computations read the two slots, so they have to run before RemoveFromSlot changes
    // them.
    ComputeFuelValues(c, d, &fValueC, &fValueD);
    ComputeCombineCounts(*pRecipe, c, d, &nConsumedA, &nConsumedB, &nCountC, &nCountD);
    // Keeps an ingredient that survives the recipe with its own slot. With a = 5, b = 9 and
    // results c = 7, d = 5, the swap makes c = 5, which is added with sa named first, and 7 goes
    // with sb. Counts and fuel values must be swapped along, or each item would get the other's.
    if ((d >= 0 && d == a) || (c >= 0 && c == b))
    {
        std::swap(c, d);
        std::swap(nCountC, nCountD);
        std::swap(fValueC, fValueD);
    }
    // The copy is taken before the removal because the first AddItem can succeed and the second
    // fail; undoing that needs the whole slot array, not just the two ingredients.
    SInventoryItem aSaved[kInventorySlots];
    for (int32_t i = 0; i < kInventorySlots; ++i)
        aSaved[i] = m_aSlots[i];
    const int32_t nSavedEquipped = m_nEquippedSlot;
    RemoveFromSlot(sa, nConsumedA);
    RemoveFromSlot(sb, nConsumedB);
    bool bOk = true;
    if (c >= 0)
        bOk = AddItem(c, nCountC, sa, sb, fValueC);
    if (bOk && d >= 0)
        bOk = AddItem(d, nCountD, sb, sa, fValueD);
    if (bOk)
    {
        // If the weapon in hand is also one of the results, it is looked up again and stays
        // selected. Weapon set 0 goes with the melee slot and 1 with the ranged slot; the slot
        // index and the set have to be changed together.
        if (nWeaponItem >= 0 && (nWeaponItem == c || nWeaponItem == d))
        {
            const int32_t nSlot = FindItem(nWeaponItem);
            const SObjectDescriptor* p = GetSlotItem(nSlot);
            if (p && p->IsMeleeWeapon())
            {
                m_nMeleeSlot = nSlot;
                m_nWeaponSet = 0;
            }
            else if (p && p->IsRangedWeapon())
            {
                m_nRangedSlot = nSlot;
                m_nWeaponSet = 1;
            }
            Refresh();
            PublishCurrent();
        }
    }
    else
    {
        for (int32_t i = 0; i < kInventorySlots; ++i)
            m_aSlots[i] = aSaved[i];
        m_nEquippedSlot = nSavedEquipped;
        Refresh();
        UpdateEmptyFlag();
        m_pOwner->ShowInventoryFull(2.0f);
    }
    m_nMenuState = 1;
    return bOk;
}

// Applies the source named by the token to the selected item. The cases are tried in order and the
// first that fits ends the call: drawing from a well, filling a fuel weapon, charging, then the
// recipe. The recipe is therefore used only when no special case applies.
void CInventory::UseAtSource(int32_t p_nToken)
{
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p)
        return;
    const int32_t nItem = m_aSlots[m_nSelectedSlot].m_nItem;
    const SRecipe* pRecipe = FindRecipe(nItem, p_nToken);
    int32_t nSound = p->m_nSoundUse;
    if (p_nToken == e_RecipeToken_Fire)
        nSound = p->m_nSoundUseFire;
    else if (p_nToken == e_RecipeToken_Water)
        nSound = p->m_nSoundUseWater;
    else if (p_nToken == e_RecipeToken_Gasoline)
        nSound = p->m_nSoundUseGasoline;
    else if (p_nToken == e_RecipeToken_Repair)
        nSound = p->m_nSoundUseVehicle;
    // The first call only starts the action and leaves the item untouched. EndSourceAction calls
    // this method again while m_bSourceAction is still set, which is what lets the second call get
    // past this point.
    if (m_bUsableHere && m_Source.m_nInstanceKind == 54 && !m_bSourceAction)
    {
        m_nSourceActionSlot = m_nSelectedSlot;
        m_bSourceAction = 1;
        m_pOwner->StartWellDraw();
        return;
    }
    if (nSound != -1)
        m_pOwner->SendSound(nSound, 300.0f, 1.0f);
    SInventoryItem& r = m_aSlots[m_nSelectedSlot];
    if (p_nToken == e_RecipeToken_Gasoline && p->IsFuelWeapon())
    {
        // Each use adds one unit and stops at the magazine capacity: 2.5 of 3 becomes 3, not 3.5.
        r.m_fValue += 1.0f;
        if (r.m_fValue > float(p->m_nMagazineCapacity))
            r.m_fValue = float(p->m_nMagazineCapacity);
        return;
    }
    // Charging is only requested here; the slot is recorded in m_nChargeSlot and m_bCharging marks
    // it as running. Returning at once keeps the item from being consumed by a recipe as well.
    if (p_nToken == e_RecipeToken_Electricity &&
        (p->IsElectrogun() ||
         (nItem == GetInventoryNames().m_nLamp && GetLevelSessionQueries()->IsBrankelDifficulty())))
    {
        m_pOwner->SendChargeRequest(m_Source.m_pSource);
        m_nChargeSlot = m_nSelectedSlot;
        m_bCharging = 1;
        return;
    }
    if (!pRecipe)
        return;
    // Saved so that a result that does not fit can be undone, including the case where the first
    // was stored and the second was not.
    SInventoryItem aSaved[kInventorySlots];
    for (int32_t i = 0; i < kInventorySlots; ++i)
        aSaved[i] = m_aSlots[i];
    const int32_t nSavedEquipped = m_nEquippedSlot;
    const int32_t nSlot = m_nSelectedSlot;
    RemoveFromSlot(nSlot, 1);
    bool bOk = true;
    if (pRecipe->m_nC >= 0)
        bOk = AddItem(pRecipe->m_nC, 1, nSlot);
    if (bOk && pRecipe->m_nD >= 0)
        bOk = AddItem(pRecipe->m_nD, 1);
    if (bOk)
    {
        const SObjectDescriptor* pC = Descriptor(pRecipe->m_nC);
        if (pC && p_nToken >= e_RecipeToken_Fire && p_nToken <= e_RecipeToken_Gasoline)
            m_pOwner->ShowNotice(132653, pC->m_nDescription);
        return;
    }
    // With no room, the use still goes through, but the results land on the ground. The slots are
    // restored first, so a result already stored does not exist twice, and then the one ingredient
    // is removed again.
    for (int32_t i = 0; i < kInventorySlots; ++i)
        m_aSlots[i] = aSaved[i];
    m_nEquippedSlot = nSavedEquipped;
    Refresh();
    m_pOwner->SendSound(444, 300.0f, 1.0f);
    RemoveFromSlot(nSlot, 1);
    for (int32_t nResult : {pRecipe->m_nC, pRecipe->m_nD})
    {
        if (nResult < 0)
            continue;
        SInventoryWorldDrop Drop;
        Drop.m_nItem = nResult;
        Drop.m_nCount = 1;
        Drop.m_vPosition = m_pOwner->GetPosition();
        const SObjectDescriptor* pR = Descriptor(nResult);
        Drop.m_bQuest = pR && pR->m_bQuestItem;
        m_pOwner->DropWorldItem(Drop);
    }
    UpdateEmptyFlag();
}

// Closes the action begun in UseAtSource. A result below 1 plays a sound and takes nothing; 1 or
// more performs the use with water.
void CInventory::EndSourceAction(int32_t p_nResult)
{
    if (m_bSourceAction && m_nSourceActionSlot >= 0)
    {
        if (p_nResult < 1)
            m_pOwner->PlaySound2D(444, 0.8f);
        else
            UseAtSource(e_RecipeToken_Water); // the action still runs: this time the water is taken
    }
    // Cleared only after the call above: with the flag already at 0, UseAtSource would start a new
    // draw instead of completing this one.
    m_bSourceAction = 0;
    m_nSourceActionSlot = -1;
}

// Takes one unit of the selected item and gives the first result of its repair recipe. The item id
// is copied before the slot may be cleared, since the recipe is looked up by it.
void CInventory::FinishRepair()
{
    if (InUse(m_nSelectedSlot) && !m_aSlots[m_nSelectedSlot].IsEmpty())
    {
        SInventoryItem& r = m_aSlots[m_nSelectedSlot];
        const int32_t nItem = r.m_nItem;
        --r.m_nCount;
        const SRecipe* pRecipe = FindRecipe(nItem, e_RecipeToken_Repair);
        if (r.m_nCount < 1)
            ClearSlot(m_nSelectedSlot);
        if (pRecipe && pRecipe->m_nC >= 0)
        {
            const int32_t c = pRecipe->m_nC;
            const int32_t nHolding = FindItem(c);
            // Order of preference for the result: a slot that already holds the same item, then
            // the selected slot if the last unit just left it, then an empty slot. Only the first
            // case adds to a count; the other two write a new item with a count of 1.
            const int32_t nInto = nHolding >= 0                           ? nHolding
                                  : m_aSlots[m_nSelectedSlot].IsEmpty() ? m_nSelectedSlot
                                                                          : FindEmptySlot(0);
            if (nInto >= 0 && nHolding >= 0)
                ++m_aSlots[nInto].m_nCount;
            else if (nInto >= 0)
            {
                m_aSlots[nInto].m_nItem = c;
                m_aSlots[nInto].m_nCount = 1;
            }
        }
    }
    // State 7 or an open menu leads back to state 1, anything else to 0. CancelRepair follows the
    // same rule, so both ways out of a repair end in the same state.
    m_nMenuState = (m_nMenuState == 7 || IsMenuOpen()) ? 1 : 0;
    UpdateEmptyFlag();
}

void CInventory::CancelRepair()
{
    m_nMenuState = (m_nMenuState == 7 || IsMenuOpen()) ? 1 : 0;
}

// Breaks an item down into its ingredients, repeatedly, and returns how many entries were written
// to p_anList. An item that cannot be split comes back as itself. p_anList must have room for
// kInventoryExpansionMax entries. Dismantle and DropSelected share it and differ in p_bDismantle,
// which is passed on to the recipe search.
int32_t CInventory::ExpandItem(int32_t p_nItem, float p_fValue, bool p_bDismantle,
                               int32_t p_anList[kInventoryExpansionMax]) const
{
    int32_t n = 1;
    p_anList[0] = p_nItem;
    for (int32_t i = 0; i < n;)
    {
        const SObjectDescriptor* p = Descriptor(p_anList[i]);
        const SRecipe* pRecipe =
            p && p->m_bSplitWhenDropped && g_pRecipeBook ? g_pRecipeBook->FindByResult(p_anList[i], p_bDismantle) : nullptr;
        if (pRecipe && n < kInventoryExpansionMax)
        {
            // The first ingredient takes the item's place and the second goes to the end, while i
            // stays put so that the new entry is examined too. If X is A + B and A is C + D, the
            // list goes from X to A, B and then C, B, D. Each split lengthens the list, so the
            // size limit ends the loop even if recipes refer to each other in a circle.
            p_anList[i] = pRecipe->m_nA;
            p_anList[n++] = pRecipe->m_nB;
            continue;
        }
        ++i;
    }
    // A source (fire, water...) among the ingredients is no item: it gives
    // nothing back.
    int32_t nKept = 0;
    for (int32_t i = 0; i < n; ++i)
        if (p_anList[i] >= 0 && p_anList[i] < e_RecipeToken_Fire)
            p_anList[nKept++] = p_anList[i];
    const SObjectDescriptor* pItem = Descriptor(p_nItem);
    // Whole fuel units; a value outside what any weapon carries is cut
    // before the conversion.
    int32_t nFuel = std::isfinite(p_fValue) && p_fValue > 0.0f ? int32_t(std::min(p_fValue, 1.0e6f)) : 0;
    const SInventoryNames& rNames = GetInventoryNames();
    // Fuel left in the item is returned by filling the empty jerrycans among the parts, up to 3
    // units each. With 5 units and two cans, the first becomes full and the second holds 2. Having
    // no empty can in the list means no fuel is returned.
    if (pItem && (pItem->IsFuelWeapon() || pItem->m_bChainsawFinisher) && nFuel > 0)
    {
        for (int32_t i = 0; i < nKept && nFuel > 0; ++i)
        {
            if (p_anList[i] != rNames.m_nJerrycanEmpty || rNames.m_nJerrycanEmpty < 0)
                continue;
            if (nFuel > 2)
            {
                p_anList[i] = rNames.m_nJerrycanFull;
                nFuel -= 3;
            }
            else
            {
                p_anList[i] = nFuel == 2 ? rNames.m_nJerrycan66 : rNames.m_nJerrycan33;
                nFuel = 0;
            }
        }
    }
    return nKept;
}

// Replaces one unit of the selected item by its parts, and restores the backup if any part does
// not fit. The torch is left as it is and reported as success, without touching the menu state.
bool CInventory::Dismantle()
{
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p)
        return false;
    const SInventoryItem Item = m_aSlots[m_nSelectedSlot];
    if (Item.m_nItem == GetInventoryNames().m_nTorch)
        return true;
    int32_t anList[kInventoryExpansionMax];
    // The list is built from a copy of the slot, before the removal, because the slot's fuel value
    // is needed to fill the jerrycans.
    const int32_t nEntries = ExpandItem(Item.m_nItem, Item.m_fValue, true, anList);
    SInventoryBackup Saved;
    Backup(&Saved);
    RemoveFromSlot(m_nSelectedSlot, 1);
    bool bOk = true;
    for (int32_t i = 0; i < nEntries && bOk; ++i)
        bOk = AddItem(anList[i], 1, m_nSelectedSlot);
    m_nLastAddResult = 0;
    if (!bOk)
    {
        RestoreBackup(Saved);
        m_nLastAddResult = -1;
    }
    m_nMenuState = 1;
    return bOk;
}

// Empties the selected slot and places its content in the world at the owner's position. The torch
// is the exception: it leaves the slot but no world item is created.
void CInventory::DropSelected()
{
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p)
        return;
    const SInventoryItem Item = m_aSlots[m_nSelectedSlot];
    if (Item.m_nItem != GetInventoryNames().m_nTorch)
    {
        SInventoryWorldDrop Drop;
        Drop.m_nCount = Item.m_nCount;
        Drop.m_vPosition = m_pOwner->GetPosition();
        // Weapons are dropped whole even if marked for splitting, which also keeps their slot
        // value with them.
        if (!p->m_bSplitWhenDropped || p->IsWeapon())
        {
            Drop.m_nItem = Item.m_nItem;
            Drop.m_fValue = Item.m_fValue;
            Drop.m_bQuest = p->m_bQuestItem;
            m_pOwner->DropWorldItem(Drop);
        }
        else
        {
            int32_t anList[kInventoryExpansionMax];
            const int32_t nEntries = ExpandItem(Item.m_nItem, Item.m_fValue, false, anList);
            // The count of the stack is kept for each part, so a stack of 3 made from two
            // ingredients leaves 3 of one and 3 of the other.
            for (int32_t i = 0; i < nEntries; ++i)
            {
                const SObjectDescriptor* pEntry = Descriptor(anList[i]);
                Drop.m_nItem = anList[i];
                Drop.m_bQuest = pEntry && pEntry->m_bQuestItem;
                m_pOwner->DropWorldItem(Drop);
            }
        }
    }
    ClearSlot(m_nSelectedSlot);
    m_nMenuState = 1;
}

// Scatters the content of all slots around the first player, each stack at its own spot and
// unsplit, and clears the slots one by one.
void CInventory::DropAll()
{
    const SVector3 vPlayer = m_pOwner->GetFirstPlayerPosition();
    for (int32_t i = 0; i < m_nSlotCount; ++i)
    {
        if (m_aSlots[i].IsEmpty())
            continue;
        SVector3 vAt = vPlayer;
        // Up to four random spots are tried, at 30 to 100 units for a random value between 0 and
        // 1. The probe starts 30 above the player, and a spot counts only if its ground is within
        // 30 of the player's height and fUp exceeds 0.9. If none does, vAt keeps the player's
        // position, so the item is dropped in any case.
        for (int nTry = 0; nTry < 4; ++nTry)
        {
            const float fHeading = 6.28f * m_pOwner->RandomUnit();
            const float fDistance = 30.0f + 70.0f * m_pOwner->RandomUnit();
            const SVector3 vFrom = {vPlayer.x + fDistance * std::sin(fHeading), vPlayer.y + 30.0f,
                                    vPlayer.z + fDistance * std::cos(fHeading)};
            SVector3 vGround = vFrom;
            float fUp = 0.0f;
            if (m_pOwner->ProbeGround(vFrom, &vGround, &fUp) && std::fabs(vGround.y - vPlayer.y) <= 30.0f && fUp > 0.9f)
            {
                vAt = vGround;
                break;
            }
        }
        SInventoryWorldDrop Drop;
        Drop.m_nItem = m_aSlots[i].m_nItem;
        Drop.m_nCount = m_aSlots[i].m_nCount;
        Drop.m_vPosition = vAt;
        const SObjectDescriptor* p = Descriptor(Drop.m_nItem);
        Drop.m_bQuest = p && p->m_bQuestItem;
        m_pOwner->DropWorldItem(Drop);
        ClearSlot(i);
    }
}

// Sends an offer but leaves the item in its slot; it is taken out in OnOfferAccepted. Only one
// offer can be open at a time, and the partner must have health above zero.
bool CInventory::OfferToPartner()
{
    float fHealth = 0.0f;
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p || m_bOfferPending || !m_pOwner->FindPartner(&fHealth) || !(fHealth > 0.0f))
        return false;
    m_nMenuState = 5;
    const SInventoryItem& r = m_aSlots[m_nSelectedSlot];
    int32_t nCount = 1;
    // Two kinds of ammunition are offered in batches, everything else one at a time: 150 rounds
    // for the handmade gun are offered as 100, while 12 arrows go as 12.
    if (p->m_nType == e_ItemType_AmmoHandmadeGun)
        nCount = Min(r.m_nCount, 100);
    else if (p->m_nType == e_ItemType_AmmoBow)
        nCount = Min(r.m_nCount, 20);
    // Slot and count are remembered because the answer comes later, when another slot may be
    // selected.
    m_nOfferCount = nCount;
    m_nOfferSlot = m_nSelectedSlot;
    m_bOfferPending = 1;
    m_pOwner->SendOffer(r.m_nItem, nCount, r.m_fValue);
    return true;
}

void CInventory::OnOfferRefused()
{
    m_bOfferPending = 0;
    m_nMenuState = 2;
}

void CInventory::OnOfferAccepted()
{
    if (!m_bOfferPending)
        return; // an answer to no offer of ours
    m_bOfferPending = 0;
    if (InUse(m_nOfferSlot) && !m_aSlots[m_nOfferSlot].IsEmpty())
    {
        SInventoryItem& r = m_aSlots[m_nOfferSlot];
        // A stack of 30 arrows with 20 offered keeps 10 and goes to state 2; if the whole stack
        // was offered, the slot is cleared and the state becomes 1.
        if (r.m_nCount > m_nOfferCount)
        {
            r.m_nCount -= m_nOfferCount;
            m_nMenuState = 2;
        }
        else
        {
            ClearSlot(m_nOfferSlot);
            m_nMenuState = 1;
        }
    }
    UpdateEmptyFlag();
}

// The receiving side of an offer: returns true only when the item was stored, and the notice is
// shown only then.
bool CInventory::ReceiveOffer(int32_t p_nItem, int32_t p_nCount, float p_fValue)
{
    // The partner's message names the item, the count and the slot value: an
    // item outside the catalogue, a count below 1 or a value the item cannot
    // hold (fuel past the weapon's capacity, a charge outside 0..1, no
    // number) is refused.
    const SObjectDescriptor* p = Descriptor(p_nItem);
    if (!p || p_nCount < 1 || !IsItemValueInRange(p_nItem, p_fValue))
    {
        LogPrint("Offer refused: item %d, count %d, value %g out of range\n", int(p_nItem), int(p_nCount),
                 double(p_fValue));
        return false;
    }
    if (!AddItem(p_nItem, p_nCount, -1, -1, p_fValue))
        return false;
    m_pOwner->ShowNotice(139709, p->m_nDescription);
    return true;
}
