// Using an item: placing and serving defences, fires, the lamp, fishing,
// the bag, weapons, ammunition, armour, throwing, food and drink with their
// effects, transformations and repairs.
#include <cmath>

#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session_queries.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"

namespace
{

// Gives null for a negative item or before the manager exists, so callers can test the result
// alone.
const SObjectDescriptor* Descriptor(int32_t p_nItem)
{
    return g_pObjectDescriptorManager && p_nItem >= 0 ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

const SRecipe* FindRecipe(int32_t p_nA, int32_t p_nB) { return g_pRecipeBook ? g_pRecipeBook->Find(p_nA, p_nB) : nullptr; }

} // namespace

// Tries the possible uses in a fixed order, and nearly every branch returns, so an item that fits
// several gets the first one. Branches that send a request leave the stack alone; the units of
// barricade and turret upgrades are taken later by EndBarricadeUpgrade and EndTurretUse.
void CInventory::UseSelected(bool p_bAtSource)
{
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p || !InUse(m_nSelectedSlot))
        return;
    const int32_t nViewMode = GetLevelSessionQueries()->GetViewMode();
    // A source is used only when the caller asks for it and one is set. With the menu open this is
    // skipped, except in view mode 1.
    if (p_bAtSource && m_nSourceToken != e_RecipeToken_NoSource && (!IsMenuOpen() || nViewMode == 1))
    {
        UseAtSource(m_nSourceToken);
        return;
    }
    if (p->m_nSoundUse >= 0)
        m_pOwner->SendSound(p->m_nSoundUse, 300.0f, 1.0f);
    const int32_t nQuick = GetQuickIndexOfSelected();
    if (nQuick >= 0)
        m_nQuickIndex = nQuick;
    const SInventoryNames& rNames = GetInventoryNames();
    const int32_t nItem = m_aSlots[m_nSelectedSlot].m_nItem;
    switch (p->m_nType)
    {
    case e_ItemType_Barricade:
        m_pOwner->StartBarricadePlacement(nItem);
        return;
    case e_ItemType_BarricadeUpgrade:
        if (m_pBarricadeSpot)
        {
            m_pOwner->SendBarricadeUpgrade(m_pBarricadeSpot, nItem);
            // Remembers which slot the request came from, because the selection may have moved by
            // the time EndBarricadeUpgrade takes the unit.
            m_nBarricadeSlot = m_nSelectedSlot;
        }
        return;
    case e_ItemType_Turret:
        m_pOwner->StartTurretPlacement(nItem);
        return;
    default:
        break;
    }
    // Returns even with no turret at hand, so plain handmade ammunition does not get as far as the
    // ammunition branch below. The whole stack count is offered, and EndTurretUse is told how many
    // units were used.
    if (p->m_nType == e_ItemType_TurretUpgrade || p->IsPlainHandmadeAmmo())
    {
        if (m_pTurret)
        {
            m_pOwner->SendTurretItem(m_pTurret, nItem, m_aSlots[m_nSelectedSlot].m_nCount);
            m_nTurretSlot = m_nSelectedSlot;
        }
        return;
    }
    // Outside dismantling mode the item falls through and is treated by its other properties, for
    // instance as a weapon.
    if (p->m_bDismantlesDefences && m_bDismantling)
    {
        if (m_pDismantleTarget)
            m_pOwner->SendDismantle(m_pDismantleTarget);
        return;
    }
    if (p->m_bLightsFires && m_Source.m_pSource && m_Source.m_bFireOut)
    {
        m_pOwner->SendLightFire();
        return;
    }
    if (nItem == rNames.m_nLamp)
    {
        // On Brankel difficulty an m_fValue of 1 means a spent lamp, matching the bar of 0 that
        // MakeCell shows for it. The lamp then gives a warning instead of switching.
        if (GetLevelSessionQueries()->IsBrankelDifficulty() && m_aSlots[m_nSelectedSlot].m_fValue >= 1.0f)
            m_pOwner->ShowWarning(138891);
        else
            m_pOwner->SendLampState(!m_pOwner->IsLampOn());
        return;
    }
    if (p->m_bSpeedsWeather)
    {
        m_pOwner->SendSpeedWeather();
        return;
    }
    if (nItem == rNames.m_nFishingRod)
    {
        m_pOwner->StartFishing();
        return;
    }
    if (nItem == rNames.m_nMonkeyBag)
    {
        // The bag is used up only if Grow succeeds.
        if (Grow())
        {
            ConsumeSelected();
            if (IsMenuOpen())
                m_nMenuState = 1;
        }
        return;
    }
    if (p->IsWeapon())
    {
        EquipSelectedWeapon();
        return;
    }
    if (p->IsAmmo())
    {
        const SObjectDescriptor* pWeapon = GetSlotItem(m_nEquippedSlot);
        // Linking another stack sets the magazine to 0. The check for the stack already linked
        // matters: without it, using the same ammunition again would empty the magazine.
        if (pWeapon && pWeapon->UsesAmmo(p->m_nType) && m_aSlots[m_nEquippedSlot].m_nLinkedSlot != m_nSelectedSlot)
        {
            m_aSlots[m_nEquippedSlot].m_nLinkedSlot = m_nSelectedSlot;
            m_aSlots[m_nEquippedSlot].m_nMagazineCount = 0;
            Refresh();
        }
        return;
    }
    if (p->IsArmour())
    {
        if (m_pOwner->CanEditStatPoints())
            EquipArmour(p);
        return;
    }
    // Only resources go on from here to throwing, transformation, effects and repair.
    if (p->m_nType != e_ItemType_Ressource)
        return;
    if (p->m_nThrowable)
    {
        if (m_pOwner->GetThrowBlockTime() > 0.0f)
            return;
        SVector3 vStart = m_pOwner->GetPosition();
        vStart.y += 160.0f;
        SVector3 vAim = m_pOwner->GetAimDirection();
        vAim.y = 0.0f;
        const float fLength = std::sqrt(vAim.x * vAim.x + vAim.z * vAim.z);
        SVector3 vVelocity = {0, 0, 0};
        // Height is dropped from the aim and the rest scaled to a speed of 1100: an aim of x 3 and
        // z 4 has length 5 and gives 660 and 880. A zero length keeps the velocity at zero and
        // avoids dividing by it.
        if (fLength > 0.0f)
            vVelocity = {vAim.x / fLength * 1100.0f, 0.0f, vAim.z / fLength * 1100.0f};
        m_pOwner->SendThrow(nItem, vStart, vVelocity);
        ConsumeSelected();
        return;
    }

    // Transformation.
    const int32_t nSelected = m_nSelectedSlot;
    const SRecipe* pRecipe = nullptr;
    bool bSourceRecipe = false;
    // With the menu closed, a recipe for the current source goes before the plain use recipe,
    // which is the fallback.
    if (!IsMenuOpen() && m_nSourceToken != e_RecipeToken_NoSource)
    {
        pRecipe = FindRecipe(nItem, m_nSourceToken);
        bSourceRecipe = pRecipe != nullptr;
    }
    if (!pRecipe)
        pRecipe = FindRecipe(nItem, e_RecipeToken_Use);
    bool bProduced = false;
    bool bIntoSelected = false;
    if (pRecipe && pRecipe->m_nC >= 0 && Descriptor(pRecipe->m_nC))
    {
        const int32_t c = pRecipe->m_nC;
        bProduced = true;
        int32_t nInto = FindItem(c);
        // The product goes onto an existing stack first. Failing that, the last unit of the
        // selected stack gives up its slot, then an empty slot is tried, and at last the product
        // is dropped at the owner's position. Using a single unit therefore works with a full bag.
        if (nInto < 0 && m_aSlots[nSelected].m_nCount == 1)
        {
            m_aSlots[nSelected].Clear();
            nInto = nSelected;
        }
        if (nInto < 0)
            nInto = FindEmptySlot(0);
        if (nInto >= 0)
        {
            ++m_aSlots[nInto].m_nCount;
            m_aSlots[nInto].m_nItem = c;
            bIntoSelected = nInto == nSelected;
        }
        else
        {
            SInventoryWorldDrop Drop;
            Drop.m_nItem = c;
            Drop.m_nCount = 1;
            Drop.m_vPosition = m_pOwner->GetPosition();
            Drop.m_bQuest = Descriptor(c)->m_bQuestItem;
            m_pOwner->DropWorldItem(Drop);
        }
        UpdateEmptyFlag();
        // A source recipe ends here and gives no effects. A plain use recipe goes on, so one item
        // can leave a product and also feed the player.
        if (bSourceRecipe)
        {
            if (!bIntoSelected)
                ConsumeSelected();
            return;
        }
    }

    // Effects.
    bool bChanged = false;
    if (p->m_fHealthBonus != 0.0f)
    {
        // The bonus is a percentage of maximum health: 25 with a maximum of 200 heals 50.
        m_pOwner->Heal(m_pOwner->GetMaxHealth() * 0.01f * p->m_fHealthBonus);
        bChanged = true;
    }
    // The array order fixes the gauge numbers: 0 hunger, 1 thirst, 2 fatigue. WouldHaveEffect uses
    // the same order. A bonus of 30 adds 0.3.
    const float afGauges[3] = {p->m_fHungerBonus, p->m_fThirstBonus, p->m_fFatigueBonus};
    for (int32_t g = 0; g < 3; ++g)
    {
        if (afGauges[g] != 0.0f)
        {
            m_pOwner->AddToGauge(g, afGauges[g] * 0.01f);
            bChanged = true;
        }
    }
    if (p->m_fThirstBonus != 0.0f)
        m_pOwner->TellWellDrank();
    const float afBuffs[3] = {p->m_fAttackBuff, p->m_fDefenceBuff, p->m_fPrecisionBuff};
    for (int32_t b = 0; b < 3; ++b)
        if (afBuffs[b] != 0.0f)
            m_pOwner->StartBuff(b, afBuffs[b]);

    // Consumption.
    bool bConsumed = false;
    // For an item without buffs, a unit is taken if it had an effect and made nothing, or if its
    // product went to another slot. When the product took over the cleared selected slot, the used
    // unit is already gone.
    if (p->m_fPrecisionBuff != 0.0f || p->m_fAttackBuff != 0.0f || p->m_fDefenceBuff != 0.0f ||
        (!bProduced && bChanged) || (bProduced && !bIntoSelected))
    {
        ConsumeSelected();
        bConsumed = true;
    }
    // Repair is tried only for an item that made nothing and was not consumed.
    if (bProduced || bConsumed)
        return;

    // Repair.
    void* pElement = m_pOwner->FindBrokenElementFor(nItem);
    if (!pElement)
        return;
    const SRecipe* pRepair = FindRecipe(nItem, e_RecipeToken_Repair);
    // With more than one unit the slot stays occupied after the repair, so the returned item needs
    // a stack of its kind or an empty slot. A single unit frees its own slot and skips this check.
    if (pRepair && m_aSlots[nSelected].m_nCount > 1 && FindItem(pRepair->m_nC) < 0 && CountEmptySlots() == 0)
        return; // no room for what the repair gives back
    m_nMenuState = IsMenuOpen() ? 7 : 6;
    m_pOwner->SendRepair(pElement, nItem);
}

// Counts positive bonuses only, and only where there is something to fill: health below its
// maximum or a gauge below 1. Buffs count regardless of the player's condition. UseSelected is
// looser and applies any bonus that is not zero.
bool CInventory::WouldHaveEffect(const SObjectDescriptor* p_pItem) const
{
    if (!p_pItem)
        return false;
    if (p_pItem->m_fHealthBonus > 0.0f && m_pOwner->GetHealth() < m_pOwner->GetMaxHealth())
        return true;
    const float afGauges[3] = {p_pItem->m_fHungerBonus, p_pItem->m_fThirstBonus, p_pItem->m_fFatigueBonus};
    for (int32_t g = 0; g < 3; ++g)
        if (afGauges[g] > 0.0f && m_pOwner->GetGauge(g) < 1.0f)
            return true;
    return p_pItem->m_fAttackBuff > 0.0f || p_pItem->m_fDefenceBuff > 0.0f || p_pItem->m_fPrecisionBuff > 0.0f;
}

void CInventory::EquipArmour(const SObjectDescriptor* p_pItem)
{
    if (!p_pItem || !p_pItem->IsArmour())
        return;
    SInventoryBackup Saved;
    Backup(&Saved);
    // The armour types must follow one another from e_ItemType_ArmureTete, because the distance
    // from it is the body position, with 0 for that first type.
    const int32_t nPosition = p_pItem->m_nType - e_ItemType_ArmureTete;
    const int32_t nOld = m_pOwner->GetArmourPiece(nPosition);
    m_pOwner->SetArmourPiece(nPosition, m_aSlots[m_nSelectedSlot].m_nItem);
    // The new piece leaves the bag before the old one enters, so a single piece frees the slot its
    // predecessor may need. If the old piece still does not fit, both the worn piece and the slots
    // go back to the saved state.
    RemoveFromSlot(m_nSelectedSlot, 1);
    if (nOld >= 0 && !AddItem(nOld, 1))
    {
        m_pOwner->SetArmourPiece(nPosition, nOld);
        RestoreBackup(Saved);
    }
    m_pOwner->RecomputeEquipment();
}

// Returns 0 if there was nothing to take, otherwise the number of units asked for. A count that
// drops below 1 clears the slot, so no item stays behind with zero units.
int32_t CInventory::ConsumeSlot(int32_t p_nSlot, int32_t p_nUnits)
{
    if (!InUse(p_nSlot) || m_aSlots[p_nSlot].IsEmpty())
        return 0;
    SInventoryItem& r = m_aSlots[p_nSlot];
    r.m_nCount -= p_nUnits;
    if (r.m_nCount < 1)
        ClearSlot(p_nSlot);
    UpdateEmptyFlag();
    return p_nUnits;
}

void CInventory::EndBarricadeUpgrade(bool p_bSuccess)
{
    // The slot may hold something else by the time the answer comes, so the item type is checked
    // again before a unit is taken. The pending state is reset on failure too.
    const SObjectDescriptor* p = InUse(m_nBarricadeSlot) ? GetSlotItem(m_nBarricadeSlot) : nullptr;
    if (p_bSuccess && p && p->m_nType == e_ItemType_BarricadeUpgrade)
        ConsumeSlot(m_nBarricadeSlot, 1);
    m_bPlacingBarricade = 0;
    m_nBarricadeSlot = -1;
}

// Takes as many units as the turret used, provided the remembered slot still holds an item a
// turret accepts. Zero units leave the stack whole, but the turret state is cleared all the same.
void CInventory::EndTurretUse(int32_t p_nUnits)
{
    const SObjectDescriptor* p = InUse(m_nTurretSlot) ? GetSlotItem(m_nTurretSlot) : nullptr;
    if (p_nUnits > 0 && p && (p->m_nType == e_ItemType_TurretUpgrade || p->IsPlainHandmadeAmmo()))
        ConsumeSlot(m_nTurretSlot, p_nUnits);
    m_bUsingTurret = 0;
    m_nTurretSlot = -1;
}
