// The fuel weapons (chainsaw, flamethrower, blower) and the electrogun: the
// test of whether one may run now, their fuel or charge drain, the flags the
// other machine sees, the chainsaw's blade hits and the arm layer (10) that
// plays while the chainsaw or the flamethrower runs.
#include <algorithm>
#include <cmath>

#include "game/player/perso_weapons.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/net_msg_damage.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor.h"

namespace
{
// Squared distance from a point to a vertical segment (a capsule's axis).
float DistanceToAxis2(const SVector3& p_rPoint, const SVector3& p_rBase, float p_fHeight)
{
    // The nearest height on the axis. For a base at 0 and a height of 180, a point at 200 is
    // measured from 180, so dy is 20; a point at 90 has dy 0. The height must not be negative, as
    // clamp needs ordered bounds.
    const float y = std::clamp(p_rPoint.y, p_rBase.y, p_rBase.y + p_fHeight);
    const float dx = p_rPoint.x - p_rBase.x, dy = p_rPoint.y - y, dz = p_rPoint.z - p_rBase.z;
    return dx * dx + dy * dy + dz * dz;
}

// Marks object instances in the blade hit list they share with combat targets: object 5 is stored
// as 0x40000005 and so is not taken for target 5.
constexpr int32_t kObjectHitKey = 0x40000000;
} // namespace

bool CPersoWeapons::CanUseChainsaw()
{
    return CanUseFuelWeapon(e_ItemType_Chainsaw);
}

bool CPersoWeapons::CanUseFlamethrower()
{
    return CanUseFuelWeapon(e_ItemType_Flamethrower);
}

bool CPersoWeapons::CanUseBlower()
{
    return CanUseFuelWeapon(e_ItemType_Blower);
}

bool CPersoWeapons::CanUseElectrogun()
{
    return CanUseFuelWeapon(e_ItemType_Electrogun);
}

// Shared by the four tests above. It only reads state, so the update methods and the arm layer can
// both ask in the same frame without burning fuel.
bool CPersoWeapons::CanUseFuelWeapon(int32_t p_nItemType)
{
    if (!IsDown(e_GoalAttack))
        return false;
    const int32_t nSlot = GetCurrentWeaponSlot();
    const SObjectDescriptor* pItem = GetWeaponItem();
    // The slot must be known to be valid before GetSlot is called with it below.
    if (nSlot < 0 || pItem == nullptr || pItem->m_nType != p_nItemType)
        return false;
    // Written as a negation so that a NaN amount counts as empty.
    if (!(m_pInventory->GetSlot(nSlot).m_fValue > 0.0f))
        return false;
    if (m_rOwner.m_nState != e_PersoNormal)
        return false;
    // An open inventory screen stops the weapon (the shared screen only for
    // the second player).
    return !m_pInventory->IsMenuOpen();
}

// Fuel burns at frame time / (tuning × 1.25 with the perk): a tuning that is
// not a positive number burns nothing rather than dividing by it.
float CPersoWeapons::FuelBurn(int32_t p_nTuning, bool p_bPerk)
{
    // A tuning of 40 gives 50 with the perk, so a frame of 0.02 seconds burns 0.0004 and a full
    // amount of 1 lasts 50 seconds.
    float fDivisor = Combat().GetTuning(p_nTuning) * (p_bPerk ? 1.25f : 1.0f);
    if (!std::isfinite(fDivisor) || fDivisor <= 0.0f)
        return 0.0f;
    return m_rOwner.m_fDeltaTime / fDivisor;
}

void CPersoWeapons::DrainFuel(float p_fAmount)
{
    const int32_t nSlot = GetCurrentWeaponSlot();
    if (nSlot < 0)
        return;
    // Taken by reference, so the new amount is written straight into the inventory slot; the floor
    // at 0 stops the last frame from leaving a negative amount.
    float& f = m_pInventory->GetSlot(nSlot).m_fValue;
    f = std::max(0.0f, f - p_fAmount);
}

void CPersoWeapons::UpdateBlower()
{
    m_bBlowerRunning = false;
    // Empty is the starting assumption, cleared only for a blower with fuel in hand; any other
    // item in hand therefore also reads as empty.
    m_bBlowerEmpty = true;
    const SObjectDescriptor* pItem = GetWeaponItem();
    const int32_t nSlot = GetCurrentWeaponSlot();
    if (pItem != nullptr && pItem->m_nType == e_ItemType_Blower &&
        m_pInventory->GetSlot(nSlot).m_fValue > 0.0f)
        m_bBlowerEmpty = false;
    // Runs after the empty test, so the frame that burns the last fuel still reports fuel and the
    // next one reports empty.
    if (CanUseBlower() && m_fFireDelay <= 0.0f)
    {
        m_bBlowerRunning = true;
        DrainFuel(FuelBurn(111, false));
    }
}

void CPersoWeapons::UpdateFlamethrower()
{
    m_bFlamethrowerRunning = false;
    if (CanUseFlamethrower() && m_fFireDelay <= 0.0f)
    {
        m_bFlamethrowerRunning = true;
        // Flag 40 is the perk here: the same fuel lasts 1.25 times as long.
        DrainFuel(FuelBurn(110, HasFlag(40)));
    }
}

// Compares this frame with the last through m_bElectrogunFiring and sends the mode message only
// when firing starts or stops, not on every frame.
void CPersoWeapons::UpdateElectrogun()
{
    const SObjectDescriptor* pItem = GetWeaponItem();
    const int32_t nSlot = GetCurrentWeaponSlot();
    const bool bHeld = pItem != nullptr && pItem->m_nType == e_ItemType_Electrogun && nSlot >= 0;
    // When this is true pItem is not null, because CanUseElectrogun has required an electrogun in
    // hand; the branch below relies on that.
    const bool bFiring = CanUseElectrogun() && m_fFireDelay <= 0.0f;
    if (bFiring)
    {
        if (!m_bElectrogunFiring)
            m_rOwner.SendVisibleMessage(e_PersoVisElectrogunMode, 1.0f);
        // The charge (1 full) lasts "temps batterie" seconds of fire; a
        // time that is not a positive number drains nothing.
        const float fTime = pItem->m_fBatteryTime;
        // A battery time of 10 and a frame of 0.02 seconds take 0.002 of the charge.
        if (std::isfinite(fTime) && fTime > 0.0f && std::isfinite(m_rOwner.m_fDeltaTime) &&
            m_rOwner.m_fDeltaTime > 0.0f)
            DrainFuel(m_rOwner.m_fDeltaTime / fTime);
    }
    else if (m_bElectrogunFiring)
        m_rOwner.SendVisibleMessage(e_PersoVisElectrogunMode, 0.0f);
    // Stored only after the comparisons above, which need last frame's value.
    m_bElectrogunFiring = bFiring;
    // Read after the drain, so a charge that ran out in this frame is reported at once.
    m_bElectrogunEmpty = !(bHeld && m_pInventory->GetSlot(nSlot).m_fValue > 0.0f);
}

// Sends the off message only if firing was on, so a repeated call sends nothing more.
void CPersoWeapons::StopElectrogun()
{
    if (m_bElectrogunFiring)
        m_rOwner.SendVisibleMessage(e_PersoVisElectrogunMode, 0.0f);
    m_bElectrogunFiring = false;
}

bool CPersoWeapons::IsBladeHit(int32_t p_nId) const
{
    for (int32_t i = 0; i < m_nBladeHitCount; ++i)
        if (m_anBladeHits[i] == p_nId)
            return true;
    return false;
}

// Does not look for duplicates: UpdateChainsaw asks IsBladeHit first, and a repeated id would use
// up a place.
void CPersoWeapons::AddBladeHit(int32_t p_nId)
{
    if (m_nBladeHitCount < kPersoBladeHitList)
        m_anBladeHits[m_nBladeHitCount++] = p_nId;
    else
    {
        // A full list keeps the latest ones.
        std::copy(m_anBladeHits + 1, m_anBladeHits + kPersoBladeHitList, m_anBladeHits);
        // The shift has dropped the oldest id and freed the last place, while the count stays at
        // its maximum.
        m_anBladeHits[kPersoBladeHitList - 1] = p_nId;
    }
}

// The point lies 90 ahead along the facing and 100 above the position; the facing's vertical part
// is ignored, so the blade stays level.
SVector3 CPersoWeapons::GetBladePoint()
{
    const SVector3 P = m_rOwner.GetPosition();
    const SVector3 f = m_rOwner.GetMoveController().GetFacing();
    return {P.x + f.x * 90.0f, P.y + 100.0f, P.z + f.z * 90.0f};
}

// Runs the timers, then the use test, then the hits on combat targets and on one object along the
// blade, and last the feedback. The order matters because the hit flags and the rumble are built
// from the results of both hit tests.
void CPersoWeapons::UpdateChainsaw()
{
    if (!m_rOwner.m_bInputEnabled)
        return;
    const float fDt = m_rOwner.m_fDeltaTime;
    m_fBladeResetTimer -= fDt;
    // Clearing the list every 0.2 seconds lets a target that stays in the blade be hurt again,
    // about five times a second.
    if (m_fBladeResetTimer <= 0.0f)
    {
        m_fBladeResetTimer = 0.2f;
        m_nBladeHitCount = 0;
    }
    const SObjectDescriptor* pItem = GetWeaponItem();
    const SVector3 P = m_rOwner.GetPosition();
    if (GetHandClass() == e_HandChainsaw)
    {
        m_fIdleAlertTimer -= fDt;
        if (m_fIdleAlertTimer <= 0.0f)
        {
            // Adding the period rather than assigning it carries the overshoot on, so the alerts
            // keep their average rate. They go out whenever the chainsaw is in hand, even when it
            // is not cutting.
            m_fIdleAlertTimer += 0.3f;
            SendAlerts(0.001f, 1e6f);
        }
        m_bChainsawEmpty = m_pInventory->GetSlot(GetCurrentWeaponSlot()).m_fValue <= 0.0f;
    }
    if (!CanUseChainsaw())
    {
        // The flags are cleared here so that none of them keeps a value from an earlier frame of
        // cutting.
        m_bChainsawRunning = m_bChainsawHitSomething = m_bChainsawHitFlag = false;
        return;
    }
    IPersoWorld& w = m_rOwner.World();
    IPersoCombatWorld& c = Combat();
    m_fLastUseTime = Now();
    m_bChainsawRunning = true;
    DrainFuel(FuelBurn(109, HasFlag(41)));
    const SVector3 Blade = GetBladePoint();
    // Two samples at 35 and 70 percent of the way to the blade point, at its height: with a level
    // facing, 31.5 and 63 ahead of the player.
    const SVector3 aTest[2] = {{P.x + (Blade.x - P.x) * 0.35f, Blade.y, P.z + (Blade.z - P.z) * 0.35f},
                               {P.x + (Blade.x - P.x) * 0.7f, Blade.y, P.z + (Blade.z - P.z) * 0.7f}};
    SNetMsgDamage Damage;
    Damage.m_nAttackerId = int32_t(m_rOwner.m_nId);
    // The factor matches the 0.2 second window: a hand damage of 50 gives 10 a hit, or about 50 a
    // second before the melee factor.
    Damage.m_fDamage = GetHandDamage() * 0.2f * GetMeleeDamageFactor();
    Damage.m_nItem = GetMeleeItem();
    Damage.m_nId2 = GetMeleeItem();
    Damage.m_nDamageType = pItem->m_bChainsawPassesArmour ? 13 : 12;
    Damage.m_vVector2 = Blade;
    bool bHit = false;
    bool bHitFlag = false;
    for (int32_t i = 0; i < m_nTargetCount; ++i)
    {
        const SPersoCombatTarget& t = m_aTargets[i];
        if (t.m_bDead || IsSelf(t) || t.m_bOutOfPlay || t.m_nKind == 19)
            continue;
        const float dx = t.m_vGround.x - P.x, dy = t.m_vGround.y - P.y, dz = t.m_vGround.z - P.z;
        // 90000 is 300 squared: a cheap rejection before the capsule and wall tests.
        if (dx * dx + dy * dy + dz * dz >= 90000.0f)
            continue;
        // A target of radius 40 is touched when a sample is less than 70 from its axis; both sides
        // are compared squared to spare a root.
        const float fReach = t.m_fRadius + 30.0f;
        bool bTouch = false;
        for (const SVector3& T : aTest)
            bTouch = bTouch || DistanceToAxis2(T, t.m_vGround, t.m_fHeight) < fReach * fReach;
        if (!bTouch)
            continue;
        // Traced from 100 above the player's position to the middle of the target's height; a
        // result other than 0 means something stands between them, and the target is skipped.
        const SPersoSegmentHit Wall = w.CollideSegment(
            {P.x, P.y + 100.0f, P.z}, {t.m_vGround.x, t.m_vGround.y + t.m_fHeight * 0.5f, t.m_vGround.z});
        if (Wall.m_nKind != 0)
            continue;
        float fH = std::sqrt(dx * dx + dz * dz);
        // A target straight above or below has no horizontal direction, so the facing is used
        // instead of dividing by almost zero.
        const SVector3 d =
            fH > 1e-6f ? SVector3{dx / fH, 0.0f, dz / fH} : m_rOwner.GetMoveController().GetFacing();
        const float fUp = c.RandomUnit() * 0.6f - 0.3f;
        // For a random unit from 0 to 1 the push runs from 360 to 630. The vertical share is at
        // most 0.3 of it either way, so a push of 500 has up to 150 up or down.
        const float fPush = (c.RandomUnit() * 300.0f + 400.0f) * 0.9f;
        // One Damage message serves all the targets, so the push must be rewritten before each
        // send.
        Damage.m_vVector1 = {d.x * fPush, fUp * fPush, d.z * fPush};
        if (!IsBladeHit(t.m_nInstanceId))
        {
            SendHit(t, Damage);
            AddBladeHit(t.m_nInstanceId);
        }
        // Set even if the target was already hit in this window, so the feedback does not flicker
        // between damage ticks.
        bHit = true;
        // False for a kind 10 target whose armour this chainsaw does not pass, and for kind 29.
        // Each touched target overwrites it, so the last one decides.
        bHitFlag =
            !((t.m_nKind == 10 && t.m_bArmoured && !pItem->m_bChainsawPassesArmour) || t.m_nKind == 29);
    }
    const SPersoSegmentHit Line = w.CollideSegment(P, Blade);
    if (Line.m_nKind == 3 && Line.m_nInstance >= 0)
    {
        const int32_t nKey = kObjectHitKey | Line.m_nInstance;
        // Objects follow the same once-a-window rule as targets, under their marked key.
        if (!IsBladeHit(nKey))
        {
            SendHitToInstance(Line.m_nInstance, Damage);
            AddBladeHit(nKey);
        }
        bHit = true;
    }
    m_bChainsawHitSomething = bHit;
    m_bChainsawHitFlag = bHitFlag;
    // Both totals grow by 2 for each second, the second one only while something is being hit.
    m_fChainsawUse += 2.0f * fDt;
    if (bHit)
        m_fChainsawHits += 2.0f * fDt;
    // The pad hums while the blade runs and kicks on a hit.
    if (bHit)
    {
        m_fLastRumbleTime = Now();
        m_rOwner.Rumble(0.8f, 0.3f, 0.2f);
    }
    else if (Now() - m_fLastRumbleTime > 0.3f)
        m_rOwner.Rumble(0.4f, 0.1f, 0.5f);
}

// Stage 0 is idle, 1 blends in, 2 plays the shooting action and 3 fades out. The stages only
// choose a wanted weight; the end of the method moves the real weight towards it and stops the
// layer at zero.
void CPersoWeapons::UpdateFuelWeaponLayer()
{
    const SObjectDescriptor* pItem = GetWeaponItem();
    // Another weapon cuts the layer at once. Having no item does not take this exit: the input
    // stays false and the layer goes through its normal fade.
    if (pItem != nullptr && pItem->m_nType != e_ItemType_Chainsaw &&
        pItem->m_nType != e_ItemType_Flamethrower)
    {
        if (m_bFuelLayerPlaying)
            StopArmLayer(kPersoFuelLayer);
        m_nFuelLayerStage = 0;
        m_fFuelLayerWeight = 0.0f;
        m_bFuelLayerPlaying = false;
        return;
    }
    const float fDt = m_rOwner.m_fDeltaTime;
    const float fNow = Now();
    bool bUse = false, bPress = false;
    if (pItem != nullptr && !IsDown(e_GoalAimTrigger) && m_fActionBlockTime <= 0.0f &&
        m_rOwner.m_nState == e_PersoNormal && IsInventoryFree() && m_rOwner.World().GetFrameMode() == 1)
    {
        bPress = m_bAttackPressedNow;
        if (bPress)
            m_fFuelPressTime = fNow;
        bUse = m_bAttackDownNow;
        // Only two types can get here, as the others returned above, so anything but a chainsaw is
        // a flamethrower.
        const bool bCan = pItem->m_nType == e_ItemType_Chainsaw ? CanUseChainsaw() : CanUseFlamethrower();
        if ((bUse || bPress) && !bCan)
        {
            // Limits the empty click to one per firing interval while the trigger is held.
            if (fNow - m_fLastShotTime > m_fFireInterval)
            {
                m_fLastShotTime = fNow;
                m_nLastSound = 206;
                Combat().PlaySound(206, m_rOwner.GetPosition(), 300.0f);
                ++m_nEmptyClicks;
            }
            // Dropping the input keeps a weapon that cannot run from starting or repeating the arm
            // animation.
            bUse = bPress = false;
        }
        if ((bUse || bPress) && fNow - m_fLastShotTime > m_fFireInterval)
            m_fLastShotTime = fNow;
    }
    float fWanted = 0.0f;
    const float fRun = ActionDuration(e_ActionShootStill, 0.5f);
    switch (m_nFuelLayerStage)
    {
    case 0:
        if (bUse)
        {
            m_nFuelLayerStage = 1;
            m_bFuelLayerPlaying = true;
            PlayArmAnim(e_ActionFuelStart, 1.0f, kPersoFuelLayer, true);
            m_bFuelPressPending = false;
            // The weight must start rising in this same call, because a playing layer whose weight
            // is still zero is stopped below.
            fWanted = 1.0f;
        }
        break;
    case 1:
        if (bPress)
            m_bFuelPressPending = true;
        // At 5 a second, a blend from 0 takes 0.2 seconds before the shooting action may start.
        if (m_fFuelLayerWeight >= 1.0f)
        {
            m_nFuelLayerStage = 2;
            m_fFuelLayerTime = m_fFuelLayerRun = fRun;
            PlayArmAnim(e_ActionShootStill, 1.0f, kPersoFuelLayer, true);
        }
        // Held at 1 even if the trigger has been released, so outside orbit mode a short tap still
        // reaches the shooting action.
        fWanted = 1.0f;
        break;
    case 2:
        if (bPress)
            m_bFuelPressPending = true;
        m_fFuelLayerTime -= fDt;
        if (m_fFuelLayerTime <= 0.0f)
        {
            m_bShootLayerTrigger = false;
            // Repeats for a held trigger on an automatic item, or for a press made during the run
            // and less than 0.5 seconds old: one from 0.4 seconds ago counts, one from 0.6 does
            // not.
            const bool bRepeat = (bUse && pItem != nullptr && pItem->m_bAutoFire) ||
                                 (m_bFuelPressPending && fNow - m_fFuelPressTime < 0.5f);
            if (bRepeat)
            {
                m_bFuelPressPending = false;
                m_fFuelLayerTime = m_fFuelLayerRun = fRun;
                PlayArmAnim(e_ActionShootStill, 1.0f, kPersoFuelLayer, false);
                fWanted = 1.0f;
            }
            else if (!bUse)
            {
                m_nFuelLayerStage = 3;
                PlayArmAnim(e_ActionFuelStart, 1.0f, kPersoFuelLayer, true);
                fWanted = 0.0f;
            }
            else
                fWanted = 1.0f;
        }
        else
            fWanted = 1.0f;
        break;
    default:
        // The wanted weight stays 0 here, so a new start has to wait until the fade has finished.
        if (m_fFuelLayerWeight <= 0.0f)
            m_nFuelLayerStage = 0;
        break;
    }
    // Orbit mode overrides every stage's wish and fades the layer out.
    if (m_rOwner.GetMoveController().m_bOrbit)
        fWanted = 0.0f;
    const float fStep = 5.0f * fDt;
    // The min and max stop the step at the target: with a step of 0.1, a weight of 0.95 goes to 1
    // and not to 1.05.
    m_fFuelLayerWeight = fWanted > m_fFuelLayerWeight ? std::min(fWanted, m_fFuelLayerWeight + fStep)
                                                      : std::max(fWanted, m_fFuelLayerWeight - fStep);
    if (m_bFuelLayerPlaying)
    {
        if (m_fFuelLayerWeight <= 0.0f)
        {
            StopArmLayer(kPersoFuelLayer);
            m_bFuelLayerPlaying = false;
        }
        else if (IPersoAnimLayers* pLayers = m_rOwner.GetBodyAnimLayers())
            pLayers->SetLayerWeight(kPersoFuelLayer, m_fFuelLayerWeight);
    }
}
