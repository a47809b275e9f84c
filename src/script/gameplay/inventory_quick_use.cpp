// Quick use without opening the screen: the sources, defences and machines
// around the character, hold-to-use of the quick-use item, the quick-use bar
// with its scrolling, and the context prompt.
#include <cmath>

#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session_queries.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"

namespace
{

// Gives null for a negative id, which is how an empty slot reads, and also while no descriptor
// manager exists, so callers test the result before using it.
const SObjectDescriptor* Descriptor(int32_t p_nItem)
{
    return g_pObjectDescriptorManager && p_nItem >= 0 ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

// The second argument may be a source token as well as an item: standing at a source is looked up
// as combining the item with that token. Null without a recipe book.
const SRecipe* FindRecipe(int32_t p_nA, int32_t p_nB) { return g_pRecipeBook ? g_pRecipeBook->Find(p_nA, p_nB) : nullptr; }

bool IsBrankel() { return GetLevelSessionQueries()->IsBrankelDifficulty(); }

bool HasPositiveEffect(const SObjectDescriptor* p)
{
    return p->m_fHealthBonus > 0.0f || p->m_fHungerBonus > 0.0f || p->m_fThirstBonus > 0.0f ||
           p->m_fFatigueBonus > 0.0f || p->m_fAttackBuff > 0.0f || p->m_fDefenceBuff > 0.0f ||
           p->m_fPrecisionBuff > 0.0f;
}

constexpr uint32_t kUseProgressColour = 0xFF00FF00u;
constexpr int32_t kGoalUse = 32;

} // namespace

// Handmade ammunition passes at once on a tower defence level, whatever its quick-inventory flag
// says; elsewhere it needs that flag like other items. Turret upgrades are refused outside such
// levels even when flagged.
bool IsQuickUseItem(int32_t p_nItem, bool p_bTowerDefence)
{
    const SObjectDescriptor* p = Descriptor(p_nItem);
    if (!p)
        return false;
    if (p->IsPlainHandmadeAmmo() && p_bTowerDefence)
        return true;
    if (p->m_nType == e_ItemType_TurretUpgrade && !p_bTowerDefence)
        return false;
    return p->IsFuelWeapon() || p->IsElectrogun() || p->m_bQuickInventory;
}

// Writes the qualifying slot numbers in ascending order and returns how many there are.
// m_nQuickIndex is a position in this list, not a slot: with slots 2, 5 and 9 qualifying, index 1
// means slot 5. The list is rebuilt on each call, so a stored index can go out of range when items
// leave.
int32_t CInventory::BuildQuickList(int32_t p_anSlots[kInventorySlots]) const
{
    const bool bTower = m_pOwner->IsTowerDefenceLevel();
    int32_t n = 0;
    for (int32_t i = 0; i < m_nSlotCount; ++i)
        if (m_aSlots[i].m_nItem >= 0 && IsQuickUseItem(m_aSlots[i].m_nItem, bTower))
            p_anSlots[n++] = i;
    return n;
}

// An index that no longer fits the list falls back to the first entry, without being corrected
// here; DrawQuickBar does that. Returns -1 when nothing qualifies.
int32_t CInventory::GetQuickSlot() const
{
    int32_t anList[kInventorySlots];
    const int32_t n = BuildQuickList(anList);
    if (n == 0)
        return -1;
    return anList[m_nQuickIndex >= 0 && m_nQuickIndex < n ? m_nQuickIndex : 0];
}

int32_t CInventory::GetQuickIndexOfSelected() const
{
    int32_t anList[kInventorySlots];
    const int32_t n = BuildQuickList(anList);
    for (int32_t i = 0; i < n; ++i)
        if (anList[i] == m_nSelectedSlot)
            return i;
    return -1;
}

void CInventory::UpdateContextUse()
{
    if (!m_pOwner->IsGameplayFrameMode())
        return;
    m_nPlayerIndex = m_pOwner->GetLocalPlayerIndex();
    // The source is looked up only while no hold is running, so a hold finishes against the source
    // it began with. The barricade spot and turret are refreshed on every call, which lets
    // UpdateHoldToUse notice that its target has changed.
    if (!(m_fUseTimer > 0.0f))
    {
        m_Source = m_pOwner->FindSourceAt();
        m_nSourceToken = m_Source.m_nToken;
        if (m_nSourceToken == e_RecipeToken_Fire && m_Source.m_bFireOut)
            m_nSourceToken = e_RecipeToken_NoSource; // a fire that is out is no source, but stays named
    }
    m_pNearBarricadeSpot = m_pOwner->FindNearBarricadeSpot();
    m_pNearTurret = m_pOwner->FindNearTurret();
    const int32_t nViewMode = GetLevelSessionQueries()->GetViewMode();
    // The argument decides whether an open menu blocks quick use: for everyone in view mode 0,
    // only for player index 1 in view mode 1. Other view modes run no hold-to-use at all.
    if (nViewMode == 0)
        UpdateHoldToUse(true);
    else if (nViewMode == 1)
        UpdateHoldToUse(m_nPlayerIndex == 1);
}

// Reads the selected slot, not the quick slot, so UpdateHoldToUse must select first. A throwable
// is a tap item unless the source here can use it; otherwise any activation time above zero means
// a hold.
bool CInventory::NeedsHoldToUse() const
{
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p)
        return false;
    if (p->m_nThrowable && !IsUsableAtSource())
        return false;
    return p->m_fActivationTime > 0.0f;
}

// The order of the tests matters. Handmade ammunition at gasoline is turned down before the recipe
// lookup, so a matching recipe cannot let it through. At a fire that is out, HasFlag(0) alone
// decides for a fire-lighting item and no later test runs.
bool CInventory::IsUsableAtSource() const
{
    const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
    if (!p)
        return false;
    const int32_t nItem = m_aSlots[m_nSelectedSlot].m_nItem;
    const int32_t t = m_nSourceToken;
    if (p->IsFuelWeapon() && t == e_RecipeToken_Gasoline)
        return true;
    if (p->IsPlainHandmadeAmmo() && t == e_RecipeToken_Gasoline)
        return false;
    if (IsBrankel() && p->m_bLightsFires && m_Source.m_pSource && m_Source.m_bFireOut)
        return HasFlag(0);
    if (IsBrankel() && nItem == GetInventoryNames().m_nLamp && t == e_RecipeToken_Electricity)
        return true;
    if (p->IsElectrogun() && t == e_RecipeToken_Electricity)
        return true;
    return t != e_RecipeToken_NoSource && FindRecipe(nItem, t) != nullptr;
}

// Decides whether the context prompt is drawn bright or dim, and changes nothing itself. It looks
// at the quick slot and is stricter than IsUsableAtSource in one case: a fuel weapon with a full
// magazine does not count as usable at gasoline.
bool CInventory::CanUseSelectedHere() const
{
    const int32_t nSlot = GetQuickSlot();
    const SObjectDescriptor* p = GetSlotItem(nSlot);
    if (!p)
        return false;
    const int32_t nItem = m_aSlots[nSlot].m_nItem;
    const int32_t t = m_nSourceToken;
    // A fire that is out also arrives here, because UpdateContextUse replaces its token with the
    // no-source one while m_Source keeps the pointer. This branch returns in every case, so the
    // recipe and refill tests below apply only at a live source.
    if (t == e_RecipeToken_NoSource)
    {
        if (p->m_bLightsFires && m_Source.m_pSource && m_Source.m_bFireOut)
            return true;
        if (HasPositiveEffect(p) || m_pOwner->FindBrokenElementFor(nItem))
            return true;
        if (p->m_nType == e_ItemType_BarricadeUpgrade && m_pNearBarricadeSpot &&
            m_pOwner->SpotAccepts(m_pNearBarricadeSpot, p->m_nSubType))
            return true;
        // Handmade ammunition is offered to the turret as subtype 3 instead of its own subtype.
        // UpdateHoldToUse asks in the same way, and the two must agree or the prompt would promise
        // something the hold refuses.
        if ((p->m_nType == e_ItemType_TurretUpgrade || p->IsPlainHandmadeAmmo()) && m_pNearTurret &&
            m_pOwner->TurretAccepts(m_pNearTurret, p->IsPlainHandmadeAmmo() ? 3 : p->m_nSubType))
            return true;
        return p->m_bDismantlesDefences && m_pOwner->FindNearDefence();
    }
    if (FindRecipe(nItem, t) && !(p->IsPlainHandmadeAmmo() && t == e_RecipeToken_Gasoline))
        return true;
    if (p->IsFuelWeapon() && t == e_RecipeToken_Gasoline && m_aSlots[nSlot].m_fValue < float(p->m_nMagazineCapacity))
        return true;
    return t == e_RecipeToken_Electricity &&
           ((nItem == GetInventoryNames().m_nLamp && IsBrankel()) || p->IsElectrogun());
}

// Ends a running hold and locks use, so a button that is still down does not start a new hold on
// the next frame. UpdateHoldToUse lifts the lock on release, or straight away for chain-use items.
void CInventory::CancelHoldToUse()
{
    m_bUseLocked = 1;
    if (m_fUseTimer > 0.0f)
        m_pOwner->StopUseProgress();
    m_fUseTimer = 0.0f;
}

void CInventory::UpdateHoldToUse(bool p_bGuard)
{
    if (p_bGuard && (m_pOwner->IsHudMenuFlagSet() || m_nMenuState != 0))
        return;
    if (m_bEmpty)
        return;
    // Scrolling comes before the quick slot is read, so the rest of this call already works with
    // the newly chosen item.
    if (!m_bSourceAction && m_pOwner->GetState() != 13)
        UpdateQuickBarScroll();
    const int32_t nQuick = GetQuickSlot();
    if (nQuick < 0)
        return;
    // NeedsHoldToUse, IsUsableAtSource and UseSelected work on the selected slot, so the selection
    // has to follow the bar before any of them is called.
    SetSelectedSlot(nQuick);
    const SObjectDescriptor* p = GetSlotItem(nQuick);
    if (!p)
        return; // an emptied slot still listed until it is cleared
    const int32_t nItem = m_aSlots[nQuick].m_nItem;
    bool bHold = NeedsHoldToUse();
    bool bPressed = m_pOwner->IsGoalPressed(kGoalUse);
    bool bDown = m_pOwner->IsGoalDown(kGoalUse);
    const int32_t nState = m_pOwner->GetState();
    const bool bStateAllows = nState == 0 || nState == 4 || nState == 5 || nState == 11 || nState == 14 ||
                              nState == 15 || nState == 16;
    // The input is cleared instead of returning, so that the release branch at the end can still
    // stop a running hold and lift the lock.
    if (!bStateAllows || !m_pOwner->CanAct())
        bPressed = bDown = false;
    const float fHealth = m_pOwner->GetHealth();
    m_bUsableHere = IsUsableAtSource() ? 1 : 0;
    const int32_t t = m_nSourceToken;
    if (m_bUsableHere)
    {
        // An accumulator without charge or a used-up well has nothing to wait for, so the item
        // becomes a tap and a press acts at once.
        if ((t == e_RecipeToken_Electricity && m_Source.m_nInstanceKind == 55 && m_Source.m_bEmpty) ||
            (t == e_RecipeToken_Water && m_Source.m_nInstanceKind == 54 && m_Source.m_bEmpty))
            bHold = false;
    }
    // Overrides the activation time for this one item: it is held only at electricity on the
    // Brankel difficulty and tapped everywhere else.
    if (nItem == GetInventoryNames().m_nLamp)
        bHold = m_bUsableHere && t == e_RecipeToken_Electricity && IsBrankel();

    // Handmade ammunition near a turret takes the hold path even without an activation time; the
    // hold then completes on its first frame.
    if (!(m_pNearTurret && p->IsPlainHandmadeAmmo()) && !bHold)
    {
        OnQuickUseTap(bPressed, fHealth);
        return;
    }

    // bWork gathers whether a completed hold would achieve anything: an effect on the character, a
    // repair, a defence that accepts the item, or a source. If it stays false, no hold starts.
    bool bWork = HasPositiveEffect(p);
    if (m_pOwner->FindBrokenElementFor(nItem))
    {
        m_bRepairing = 1;
        bWork = true;
    }
    else
    {
        // Stepping away from the broken element in the middle of a repair cancels the hold, so the
        // time already spent cannot finish a different use of the same item.
        if (m_bRepairing && m_fUseTimer > 0.0f)
            CancelHoldToUse();
        m_bRepairing = 0;
    }
    // Ties a hold to the target it started on. If the nearest target changes from one turret to
    // another while the timer runs, the hold is cancelled and the target forgotten; the next call
    // takes the new one. With no hold running, the nearest target is simply adopted.
    auto KeepTarget = [this, &bWork](void*& r_pTarget, void* p_pNear) {
        if (m_fUseTimer > 0.0f && r_pTarget && r_pTarget != p_pNear)
        {
            CancelHoldToUse();
            r_pTarget = nullptr;
            return;
        }
        r_pTarget = p_pNear;
        bWork = true;
    };
    if (p->m_nType == e_ItemType_BarricadeUpgrade && m_pNearBarricadeSpot &&
        m_pOwner->SpotAccepts(m_pNearBarricadeSpot, p->m_nSubType))
        KeepTarget(m_pBarricadeSpot, m_pNearBarricadeSpot);
    if ((p->m_nType == e_ItemType_TurretUpgrade || p->IsPlainHandmadeAmmo()) && m_pNearTurret &&
        m_pOwner->TurretAccepts(m_pNearTurret, p->IsPlainHandmadeAmmo() ? 3 : p->m_nSubType))
        KeepTarget(m_pTurret, m_pNearTurret);
    if (p->m_bDismantlesDefences)
        if (void* pDefence = m_pOwner->FindNearDefence())
            KeepTarget(m_pDismantleTarget, pDefence);
    if (t != e_RecipeToken_NoSource)
    {
        if (FindRecipe(nItem, t) && !(p->IsPlainHandmadeAmmo() && t == e_RecipeToken_Gasoline))
            bWork = true;
        if (p->IsFuelWeapon() && t == e_RecipeToken_Gasoline && m_aSlots[nQuick].m_fValue < float(p->m_nMagazineCapacity))
            bWork = true;
        if (t == e_RecipeToken_Electricity && (nItem == GetInventoryNames().m_nLamp || p->IsElectrogun()))
            bWork = true;
    }
    else if (IsBrankel() && p->m_bLightsFires && m_Source.m_pSource && m_Source.m_bFireOut && HasFlag(0))
        bWork = true;

    if (!bWork)
    {
        WarnContainerFull(bPressed, fHealth, p);
        return;
    }
    // Lifting the lock on each call lets a chain-use item start again while the button stays down.
    // A used-up well is excluded, so there the button must be released first.
    if (p->m_bChainUse && !(t == e_RecipeToken_Water && m_Source.m_nInstanceKind == 54 && m_Source.m_bEmpty))
        m_bUseLocked = 0;
    // Only items that restore health, hunger or thirst are asked whether they would change
    // anything. One that gives just a buff or fatigue passes without the check.
    const bool bEffective =
        (p->m_fHealthBonus > 0.0f || p->m_fHungerBonus > 0.0f || p->m_fThirstBonus > 0.0f) ? WouldHaveEffect(p) : true;
    if (bDown && !m_bUseLocked && bEffective && fHealth > 0.0f)
    {
        // A zero timer marks the first frame of a hold: the progress display, start sound and
        // activity flags are set once here and not repeated while the time adds up.
        if (!(m_fUseTimer > 0.0f))
        {
            m_pOwner->StartUseProgress(p->m_fActivationTime, kUseProgressColour);
            if (p->m_nSoundUseStart != -1)
                m_pOwner->SendSound(p->m_nSoundUseStart, 300.0f, 1.0f);
            if (p->m_nType == e_ItemType_BarricadeUpgrade)
                m_bPlacingBarricade = 1;
            if (p->m_nType == e_ItemType_TurretUpgrade || p->IsPlainHandmadeAmmo())
                m_bUsingTurret = 1;
            if (p->m_bDismantlesDefences)
                m_bDismantling = 1;
        }
        m_fUseTimer += m_pOwner->GetFrameTime();
        // A repair breaks off when the player is threatened within 1200 units or when goal 22 is
        // down. Only the threat shows a warning; goal 22 ends it silently.
        if (m_bRepairing && (m_pOwner->IsPlayerThreatened(1200.0f) || m_pOwner->IsGoalDown(22)))
        {
            CancelHoldToUse();
            if (!m_pOwner->IsGoalDown(22))
                m_pOwner->ShowWarning(138276);
            return;
        }
        // Frame times add up with rounding: a hold is complete within a
        // tenth of a millisecond of the activation time.
        if (m_fUseTimer + 1.0e-4f >= p->m_fActivationTime)
        {
            if (m_bUsableHere && m_Source.m_nInstanceKind == 54 && t == e_RecipeToken_Water)
                UseAtSource(t);
            else
                UseSelected(m_bUsableHere != 0);
            // Locks use after completion so that holding on does not repeat it; chain-use items
            // undo this on their next call.
            m_bUseLocked = 1;
            m_fUseTimer = 0.0f;
        }
    }
    else
    {
        // This branch also runs with the button still down but locked, or when the item would have
        // no effect. The lock is therefore lifted only on a real release.
        if (m_bUseLocked && !bDown)
            m_bUseLocked = 0;
        if (m_fUseTimer > 0.0f)
            m_pOwner->StopUseProgress();
        m_fUseTimer = 0.0f;
    }
}

void CInventory::WarnContainerFull(bool p_bPressed, float p_fHealth, const SObjectDescriptor* p)
{
    if (!p_bPressed || !(p_fHealth > 0.0f) || !p)
        return;
    // The test for a maximum of at least 1 keeps items that hold no liquid out: with maximum and
    // level both 0 they would otherwise compare as full.
    const bool bFuelFull = p->m_nGasolineMax >= 1 && p->m_nGasolineMax == p->m_nGasolineLevel;
    const bool bWaterFull = p->m_nWaterMax >= 1 && p->m_nWaterMax == p->m_nWaterLevel;
    if (bFuelFull || bWaterFull)
        m_pOwner->ShowWarning(132662);
}

// Clears the timer on every call, pressed or not, so switching from a hold item to a tap item
// leaves no partial hold behind.
void CInventory::OnQuickUseTap(bool p_bPressed, float p_fHealth)
{
    m_fUseTimer = 0.0f;
    if (!p_bPressed || !(p_fHealth > 0.0f))
        return;
    const int32_t nQuick = GetQuickSlot();
    if (nQuick < 0)
        return;
    SetSelectedSlot(nQuick);
    UseSelected(m_bUsableHere != 0);
}

void CInventory::UpdateQuickBarScroll()
{
    if (m_pOwner->IsInputLocked())
        return;
    int32_t anList[kInventorySlots];
    const int32_t n = BuildQuickList(anList);
    const bool bBack = m_pOwner->IsGoalPressed(30);
    // Back wins when both scroll goals are pressed in the same frame, so only one direction is
    // ever animated.
    const bool bForward = !bBack && m_pOwner->IsGoalPressed(31);
    if ((bBack || bForward) && n > 0)
    {
        // Wraps at both ends and also recovers an index left too large by a shrunken list. With 4
        // entries, back from 0 gives 3 and back from a stale 7 also gives 3; forward from 3 or 7
        // gives 0.
        if (bBack)
            m_nQuickIndex = m_nQuickIndex <= 0 || m_nQuickIndex >= n ? n - 1 : m_nQuickIndex - 1;
        else
            m_nQuickIndex = m_nQuickIndex + 1 >= n ? 0 : m_nQuickIndex + 1;
        m_bQuickScrollBack = bBack ? 1 : 0;
        m_bQuickScrollForward = bForward ? 1 : 0;
        m_fQuickScrollTime = 0.0f;
        m_fQuickScrollOffset = 0.0f;
        // The hold belonged to the previous item, so its time must not carry over to the new one.
        CancelHoldToUse();
        m_pOwner->PlaySound2D(145, 1.0f);
        m_pOwner->CancelPlacementPreviews();
    }
    if (!m_bQuickScrollBack && !m_bQuickScrollForward)
        return;
    m_fQuickScrollTime += m_pOwner->GetFrameTime();
    const float t = m_fQuickScrollTime;
    // The slide lasts 0.15 seconds. After that the offset returns to zero and all four entries go
    // back to full opacity.
    if (t > 0.15f)
    {
        m_bQuickScrollBack = m_bQuickScrollForward = 0;
        m_fQuickScrollTime = m_fQuickScrollOffset = 0.0f;
        for (float& f : m_afQuickBarFade)
            f = 1.0f;
        return;
    }
    // The slide covers 80 units, the spacing between bar entries, in 0.15 seconds. Halfway, at t =
    // 0.075, the offset is -40, the leaving entry is at 0.15, the old centre and the new one are
    // both at 0.65, and the entering one is at 0.15.
    const float fOffset = std::fmax(-533.3333f * t, -80.0f);
    const float fFade0 = std::fmax(0.3f - 2.0f * t, 0.0f);
    const float fFade1 = std::fmax(1.0f - 4.6666665f * t, 0.3f);
    const float fFade2 = std::fmin(4.6666665f * t + 0.3f, 1.0f);
    const float fFade3 = std::fmin(2.0f * t, 0.3f);
    // Forward moves the entries left. Back mirrors it: the offset changes sign and the two side
    // fades swap, since the entry on the left is then the one becoming the centre.
    if (m_bQuickScrollForward)
    {
        m_fQuickScrollOffset = fOffset;
        m_afQuickBarFade[0] = fFade0;
        m_afQuickBarFade[2] = fFade2;
    }
    else
    {
        m_fQuickScrollOffset = -fOffset;
        m_afQuickBarFade[0] = fFade2;
        m_afQuickBarFade[2] = fFade0;
    }
    m_afQuickBarFade[1] = fFade1;
    m_afQuickBarFade[3] = fFade3;
}

void CInventory::DrawQuickBarIfShown()
{
    if (m_bEmpty || !m_pOwner->IsHudShown() || !m_pOwner->IsDayIntroOver())
        return;
    if (m_pOwner->IsOnlineGame() && m_nPlayerIndex != 0)
        return;
    DrawQuickBar();
}

void CInventory::DrawQuickBar()
{
    int32_t anList[kInventorySlots];
    const int32_t n = BuildQuickList(anList);
    m_nQuickCount = n;
    // Unlike GetQuickSlot, this stores the corrected index, so drawing the bar changes state.
    if (m_nQuickIndex < 0 || m_nQuickIndex >= n)
        m_nQuickIndex = 0;
    if (n == 0)
        return;
    // The remainder of a negative number is negative in C++, hence the second step: with n = 5, -1
    // % 5 is -1, plus 5 is 4. Needs n above zero, which the return above ensures.
    auto Wrap = [n](int32_t i) { return ((i % n) + n) % n; };
    // The index already names the new item when a slide starts, so the bar is laid out around the
    // old one. Going forward, the new item starts at 230 and reaches 150 at offset -80, exactly
    // where it is drawn once the scroll flags clear.
    const int32_t nCentre = Wrap(m_nQuickIndex - (m_bQuickScrollForward ? 1 : 0) + (m_bQuickScrollBack ? 1 : 0));
    const float fBase = m_nPlayerIndex == 0 ? 0.0f : 974.0f;
    const float fY = 640.0f;
    const float fOff = m_fQuickScrollOffset;
    if (n == 1)
        DrawQuickBarSlot(anList[0], fBase + 150.0f, fY, 1.0f, true);
    else
    {
        // With two entries both neighbours wrap to the same one, so it appears on either side of
        // the centre.
        DrawQuickBarSlot(anList[Wrap(nCentre - 1)], fBase + 70.0f + fOff, fY, m_afQuickBarFade[0], false);
        DrawQuickBarSlot(anList[nCentre], fBase + 150.0f + fOff, fY, m_afQuickBarFade[1], true);
        DrawQuickBarSlot(anList[Wrap(nCentre + 1)], fBase + 230.0f + fOff, fY, m_afQuickBarFade[2], false);
        // A fourth entry is needed only during a slide: it comes in from 310 to 230 going forward,
        // or from -10 to 70 going back.
        if (m_bQuickScrollForward)
            DrawQuickBarSlot(anList[Wrap(nCentre + 2)], fBase + 310.0f + fOff, fY, m_afQuickBarFade[3], false);
        else if (m_bQuickScrollBack)
            DrawQuickBarSlot(anList[Wrap(nCentre - 2)], fBase - 10.0f + fOff, fY, m_afQuickBarFade[3], false);
    }
    SInventoryDrawCall Arrows;
    Arrows.m_eKind = e_InventoryDraw_QuickArrows;
    Arrows.m_fX = fBase + 109.0f;
    // For this kind of call m_fY is not a height: it carries the x of the right pair, which is why
    // the player's horizontal base is added to it too.
    Arrows.m_fY = fBase + 191.0f;
    GetInventoryDrawRecorder()->Record(Arrows);

    // The use glyph, when the centre item has something to do here.
    const int32_t nSlot = anList[nCentre];
    const SObjectDescriptor* p = GetSlotItem(nSlot);
    if (!p)
        return;
    const int32_t t = m_nSourceToken;
    // Items that match none of the cases below keep the glyph wherever the character stands.
    bool bUsable = true;
    if (p->m_bLightsFires)
        bUsable = m_Source.m_pSource && m_Source.m_bFireOut && HasFlag(0);
    else if (p->IsFuelWeapon())
        bUsable = t == e_RecipeToken_Gasoline;
    else if (p->m_nWaterMax > 0 || p->m_nGasolineMax > 0)
        bUsable = (t == e_RecipeToken_Water && p->m_nGasolineLevel <= 0) ||
                  (t == e_RecipeToken_Gasoline && p->m_nWaterLevel <= 0);
    else if (m_aSlots[nSlot].m_nItem == GetInventoryNames().m_nBottleEmpty)
        bUsable = t == e_RecipeToken_Water || t == e_RecipeToken_Gasoline;
    if (!bUsable)
        return;
    SInventoryDrawCall Glyph;
    if (m_pOwner->GetPlatformVariant() == 0)
    {
        Glyph.m_eKind = e_InventoryDraw_ActionPrompt;
        Glyph.m_fX = fBase + 129.5f - 12.0f;
        Glyph.m_fY = 589.5f;
        Glyph.m_nText = kGoalUse;
    }
    else
    {
        Glyph.m_eKind = e_InventoryDraw_PadGlyph;
        Glyph.m_fX = fBase + 129.5f;
        Glyph.m_fY = 600.5f;
        Glyph.m_fScale = 0.22f;
    }
    GetInventoryDrawRecorder()->Record(Glyph);
}

void CInventory::DrawQuickBarSlot(int32_t p_nSlot, float p_fX, float p_fY, float p_fFade, bool p_bHighlighted)
{
    SInventoryDrawCall Call;
    Call.m_eKind = e_InventoryDraw_QuickSlot;
    Call.m_fX = p_fX;
    Call.m_fY = p_fY;
    Call.m_fScale = 0.5f;
    Call.m_fFade = p_fFade;
    Call.m_bHighlighted = p_bHighlighted;
    Call.m_Cell = MakeCell(p_nSlot, false);
    if (const SObjectDescriptor* p = GetSlotItem(p_nSlot))
    {
        const float fValue = m_aSlots[p_nSlot].m_fValue;
        // Weapons show their value directly, while other items show what is left of 1: a value of
        // 0.25 gives a bar of 0.75. The two exceptions set -1, the cell's default.
        if (p->m_fBatteryTime == 5.0f)
            Call.m_Cell.m_fBar = -1.0f;
        else if (p->IsWeapon())
            Call.m_Cell.m_fBar = fValue;
        else if (m_aSlots[p_nSlot].m_nItem == GetInventoryNames().m_nLamp && !IsBrankel())
            Call.m_Cell.m_fBar = -1.0f;
        else
            Call.m_Cell.m_fBar = 1.0f - fValue;
    }
    GetInventoryDrawRecorder()->Record(Call);
}

void CInventory::DrawContextPrompt()
{
    const bool bIdle = !(m_fUseTimer > 0.0f);
    const bool bFireToLight = IsBrankel() && m_Source.m_pSource && m_Source.m_bFireOut && HasFlag(0);
    const bool bDefence = m_pNearBarricadeSpot || m_pNearTurret;
    const bool bSource = m_nSourceToken != e_RecipeToken_NoSource;
    // Sources and defences are prompted only while no hold is running; a fire waiting to be lit
    // keeps its prompt during the hold as well.
    if (!((bDefence && bIdle) || bFireToLight || (bSource && bIdle)))
        return;
    if (!m_pOwner->IsLocallyOwned())
        return;
    if (GetLevelSessionQueries()->GetViewMode() == 0 && m_pOwner->IsHudMenuFlagSet())
        return;
    int32_t nText = -1;
    switch (m_nSourceToken)
    {
    case e_RecipeToken_Fire: nText = 132660; break;
    case e_RecipeToken_Water:
    case e_RecipeToken_Gasoline: nText = 132659; break;
    case e_RecipeToken_Electricity: nText = 138892; break;
    default:
    {
        // With no live source, a fire to light takes precedence over a nearby defence. The defence
        // text depends on whether the selected item can dismantle.
        const SObjectDescriptor* p = GetSlotItem(m_nSelectedSlot);
        if (bFireToLight)
            nText = 132646;
        else if (bDefence)
            nText = p && p->m_bDismantlesDefences ? 141384 : 141334;
        break;
    }
    }
    if (nText < 0)
        return;
    SVector3 vAt = m_pOwner->GetPosition();
    vAt.y += m_pOwner->GetHeight() + 20.0f;
    float fX = 0.0f, fY = 0.0f;
    if (!m_pOwner->ProjectToView(vAt, &fX, &fY))
        return;
    // Keeps the prompt in a central band of a 1280 by 720 screen even when the character is near
    // an edge: a projected 0.95 across becomes 0.8, or 1024, and 0.1 down becomes 0.25, or 180.
    fX = std::fmin(std::fmax(fX, 0.2f), 0.8f) * 1280.0f;
    fY = std::fmin(std::fmax(fY, 0.25f), 0.4f) * 720.0f;
    const bool bUsable = CanUseSelectedHere();
    SInventoryDrawCall Text;
    Text.m_eKind = e_InventoryDraw_PromptText;
    Text.m_nText = nText;
    Text.m_fX = fX - 200.0f;
    Text.m_fY = fY + 50.0f;
    Text.m_fFade = bUsable ? 1.0f : (nText == 132646 ? 0.45f : 0.25f);
    GetInventoryDrawRecorder()->Record(Text);
    SInventoryDrawCall Glyph;
    Glyph.m_fFade = Text.m_fFade;
    // The pad glyph is drawn even when the item is of no use here, dimmed like the text. The
    // keyboard glyph appears only when the use would work.
    if (!m_pOwner->UsesKeyboardMouse())
    {
        Glyph.m_eKind = e_InventoryDraw_PadGlyph;
        Glyph.m_fX = Text.m_fX + 8.0f;
        Glyph.m_fY = Text.m_fY - 8.0f;
        Glyph.m_fScale = 0.3f;
        GetInventoryDrawRecorder()->Record(Glyph);
    }
    else if (bUsable && m_pOwner->IsGameplayFrameMode())
    {
        Glyph.m_eKind = e_InventoryDraw_ActionPrompt;
        Glyph.m_fX = Text.m_fX + 3.0f;
        Glyph.m_fY = Text.m_fY;
        Glyph.m_nText = kGoalUse;
        GetInventoryDrawRecorder()->Record(Glyph);
    }
}
