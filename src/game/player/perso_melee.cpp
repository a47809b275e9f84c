// The melee swings of a bat or machete in hand: charging while the attack
// goal is held, a light or heavy swing on release, and the hit test at a
// fixed moment of the swing.
#include <algorithm>
#include <cmath>

#include "game/npc/npc_pool.h"
#include "game/player/perso_weapons.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/net_msg_damage.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
// Both moments are read on the swing clock, which runs at 1.3 times real time, so 0.25 comes about
// 0.19 s after release and 0.3 about 0.23 s.
constexpr float kSwingHitLight = 0.25f;
constexpr float kSwingHitHeavy = 0.3f;
// Swing lengths while the body has no animation for them.
constexpr float kLightSwingLength = 0.9f;
constexpr float kHeavySwingLength = 1.2f;
// Serves twice: as the length of a charge animation the body lacks, and as the charge time when
// the item gives no usable one.
constexpr float kChargeLength = 1.0f;

// Flattens a vector onto the ground plane at unit length. One too short to normalise comes back
// unscaled, which avoids a division by zero, so callers can't count on length 1.
SVector3 Horizontal(const SVector3& v)
{
    SVector3 h = {v.x, 0.0f, v.z};
    const float f = std::sqrt(h.x * h.x + h.z * h.z);
    if (f > 1e-6f)
        h = {h.x / f, 0.0f, h.z / f};
    return h;
}

// The decks are static, so their state carries over from swing to swing; the mask keeps the index
// at 0 or 1 whatever number is passed.
Npc::CPercentDeck& PercentDeck(int32_t p_nPlayer)
{
    static Npc::CPercentDeck s_aDecks[2];
    return s_aDecks[p_nPlayer & 1];
}
} // namespace

// The item returned may not be the one in the weapon slot, which is why MeleeHitTest compares the
// two before it removes a worn weapon.
int32_t CPersoWeapons::GetMeleeItem()
{
    // A lit torch in hand is what swings.
    if (m_rOwner.m_bTorchLit && g_pObjectDescriptorManager != nullptr)
    {
        const int32_t nTorch = g_pObjectDescriptorManager->FindByName("TORCH");
        if (nTorch >= 0)
            return nTorch;
    }
    return GetWeaponItemIndex();
}

// Returns null without an item or a catalogue, and each caller copes: the charge takes its default
// time, the release its plain sounds, and the hit test gives up.
const SObjectDescriptor* CPersoWeapons::GetMeleeItemDescriptor()
{
    const int32_t nItem = GetMeleeItem();
    return nItem >= 0 && g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(nItem)
                                                               : nullptr;
}

// The order of the steps matters: the night bonus is added after the fourfold effect and halved
// with the rest. A stat of 1 with all three conditions met gives (1 * 4 + 0.5) * 0.5 = 2.25.
float CPersoWeapons::GetMeleeDamageFactor()
{
    // Only a negative or non-finite multiplier is replaced by 1; a multiplier of 0 stands.
    float f = m_rOwner.GetStatMultiplier(3);
    if (!std::isfinite(f) || f < 0.0f)
        f = 1.0f;
    if (m_rOwner.m_aTimedEffect[0].m_fRemaining > 0.0f)
        f *= 4.0f;
    if (Combat().IsNight() && HasFlag(3))
        f += 0.5f;
    if (m_rOwner.m_afGauge[0] <= 0.0f)
        f *= 0.5f;
    return f;
}

// Turns the charge gathered in stage 1 into a swing. It must reset the swing clock and the tested
// flag, or stage 2 would carry on from the previous swing and skip its hit test.
void CPersoWeapons::ReleaseSwing()
{
    const SObjectDescriptor* pItem = GetMeleeItemDescriptor();
    m_nMeleeStage = 2;
    m_fSwingTime = 0.0f;
    m_bSwingTested = false;
    m_vSwingAimPoint = m_vAimPoint;
    // Strictly more than 70% of the charge makes the swing heavy: with a full charge of 2 s, 1.5 s
    // is heavy and 1.4 s or less is light. The first test guards the division.
    m_bHeavySwing = m_fChargeFull > 0.0f && m_fChargeTime / m_fChargeFull > 0.7f;
    IPersoCombatWorld& w = Combat();
    int32_t nAction;
    float fSpeed;
    if (m_bHeavySwing)
    {
        nAction = w.RandomUnit() < 0.5f ? e_ActionHeavySwing1 : e_ActionHeavySwing2;
        fSpeed = 1.0f;
    }
    else
    {
        // The cap matters if RandomUnit returns exactly 1, which would otherwise step past the
        // third light swing. The three light actions must stay consecutive in the enum.
        const int32_t n = std::min(2, int32_t(w.RandomUnit() * 3.0f));
        nAction = e_ActionLightSwing1 + n;
        fSpeed = 1.3f;
    }
    m_nSwingAnim = nAction;
    // Four variants each: 323 to 326 heavy, 327 to 330 light. Subtype 1 moves these down to 295 to
    // 302, an incendiary item up to 331 to 338; an item that is both counts as subtype 1.
    int32_t nSound = (m_bHeavySwing ? 323 : 327) + std::min(3, int32_t(w.RandomUnit() * 4.0f));
    if (pItem != nullptr && pItem->m_nSubType == 1)
        nSound -= 28;
    else if (pItem != nullptr && pItem->m_bIncendiary)
        nSound += 8;
    m_nLastSound = nSound;
    w.PlaySound(nSound, m_rOwner.GetPosition(), 400.0f);
    m_fSwingDuration =
        ActionDuration(nAction, m_bHeavySwing ? kHeavySwingLength : kLightSwingLength) / fSpeed;
    // A light swing's animation starts at a fifth of its length (the phase
    // of the arm layer); the swing's own clock starts at 0.
    m_fSwingPhase = m_bHeavySwing ? 0.0f : 0.2f;
    PlayArmAnim(nAction, fSpeed, kPersoUpperBodyLayer, false);
    if (IPersoAnimLayers* pLayers = m_rOwner.GetBodyAnimLayers())
        pLayers->SetLayerPhase(kPersoUpperBodyLayer, m_fSwingPhase);
}

// Runs the swing as three stages: 0 idle, 1 charging, 2 swinging. Frame mode 0 freezes everything;
// new presses and new swings need mode 1, while a charge or swing already begun goes on in any
// other non-zero mode.
void CPersoWeapons::UpdateMeleeAttack()
{
    IPersoWorld& w = m_rOwner.World();
    const int32_t nMode = w.GetFrameMode();
    if (nMode == 0)
        return;
    const float fDt = m_rOwner.m_fDeltaTime;
    const float fNow = Now();
    const bool bAttackDown = m_bAttackDownNow;
    if (m_bAttackPressedNow && nMode == 1)
        m_fAttackPressTime = fNow;
    const bool bBlocked = IsDown(e_GoalEvade) || m_fActionBlockTime > 0.0f;
    // A press is remembered for half a second, so one made slightly too early, during a block or
    // the end of a swing, still starts the next swing.
    const bool bRecent = nMode == 1 && !bBlocked && fNow - m_fAttackPressTime < 0.5f;
    if (m_nMeleeStage == 0 && !bAttackDown && m_rOwner.m_nState != e_PersoFinishMove)
        m_nRestoreWeapon = -1;
    if (GetHandClass() != e_HandBat && !m_rOwner.m_bTorchLit)
    {
        // The arm layer is stopped only if a swing was under way; this branch runs every frame
        // without a melee weapon and must not cut other animations on that layer.
        if (m_nMeleeStage != 0)
            StopArmLayer(kPersoUpperBodyLayer);
        m_nMeleeStage = 0;
        return;
    }
    // The aim trigger turns the player about its aim point while it swings.
    CPersoMoveController& Move = m_rOwner.GetMoveController();
    const bool bOrbit = m_rOwner.m_nState == e_PersoNormal && IsInventoryFree() && IsDown(e_GoalAimTrigger);
    if (bOrbit != Move.m_bOrbit)
        Move.SetOrbitMode(bOrbit);
    if (bOrbit)
        Move.m_vOrbitPoint = m_vAimPoint;
    // Comes after the orbit update on purpose: leaving the normal state makes bOrbit false, so
    // orbiting is switched off before this return. A swing dropped here before its hit moment
    // strikes nothing.
    if (m_rOwner.m_nState != e_PersoNormal)
    {
        m_nMeleeStage = 0;
        return;
    }
    switch (m_nMeleeStage)
    {
    case 0:
    {
        // A remembered press is enough even if the button is already up: the charge then starts
        // and is released on the next update, normally as a light swing.
        const bool bStart = IsInventoryFree() && ((bAttackDown && nMode == 1 && !bBlocked) || bRecent);
        if (bStart)
        {
            const SObjectDescriptor* pItem = GetMeleeItemDescriptor();
            m_fChargeFull = pItem != nullptr ? pItem->m_fMeleeChargeTime : kChargeLength;
            // A charge time of 0 from the catalogue would make every swing heavy at once.
            if (!std::isfinite(m_fChargeFull) || m_fChargeFull <= 0.0f)
                m_fChargeFull = kChargeLength;
            m_fChargeTime = 0.0f;
            m_nMeleeStage = 1;
            // The speed stretches the animation over the whole charge: a 1 s animation with a 2 s
            // charge plays at 0.5.
            PlayArmAnim(e_ActionCharge, ActionDuration(e_ActionCharge, kChargeLength) / m_fChargeFull,
                        kPersoUpperBodyLayer, false);
            // Uses up the remembered press, so that it can't start a second swing or cut this one
            // short.
            m_fAttackPressTime = -1000.0f;
        }
        break;
    }
    case 1:
        m_fChargeTime += fDt;
        // Letting go releases the swing, and so does holding for more than one second past full
        // charge.
        if (!(bAttackDown && m_fChargeTime <= m_fChargeFull + 1.0f))
            ReleaseSwing();
        break;
    case 2:
    {
        const float fBefore = m_fSwingTime;
        m_fSwingTime += fDt * 1.3f;
        const float fAt = m_bHeavySwing ? kSwingHitHeavy : kSwingHitLight;
        // Tests for crossing the moment, not for equality, so a long frame can't miss it: a step
        // from 0.2 to 0.4 still counts. It precedes the end check, so a frame that also finishes
        // the swing still hits.
        if (!m_bSwingTested && fBefore < fAt && m_fSwingTime >= fAt)
        {
            m_bSwingTested = true;
            MeleeHitTest();
        }
        // A newer press cuts the swing short by moving its clock to the end, which the check below
        // picks up in the same frame. If the hit moment has not come yet, the hit test never runs.
        if (bRecent && m_bRestoreWeapon)
        {
            m_fSwingTime = m_fSwingDuration;
            m_fAttackPressTime = -1.0f;
            m_fActionBlockTime = 0.1f;
        }
        if (m_fSwingTime >= m_fSwingDuration)
        {
            m_nMeleeStage = 0;
            m_nRestoreWeapon = -1;
        }
        break;
    }
    default:
        m_nMeleeStage = 0;
        break;
    }
}

// Gathers the characters in reach, strikes them, then casts rays for objects and thickets. One
// damage message serves all of them, so each pass must rewrite the critical flag and hit point
// left by the one before.
void CPersoWeapons::MeleeHitTest()
{
    const int32_t nItem = GetMeleeItem();
    const SObjectDescriptor* pItem = GetMeleeItemDescriptor();
    if (nItem < 0 || pItem == nullptr)
        return;
    IPersoWorld& w = m_rOwner.World();
    IPersoCombatWorld& c = Combat();
    const SVector3 P = m_rOwner.GetPosition();
    const SVector3 F = Horizontal(m_rOwner.GetMoveController().GetFacing());
    const float fEye = P.y + 130.0f;
    const float fOwnRadius = m_rOwner.GetRadius();
    struct SCandidate
    {
        int32_t m_nTarget;
        float m_fH;
    };
    // Once the list is full, further targets are dropped in the order of m_aTargets, not by
    // distance.
    SCandidate aList[kPersoMeleeCandidates];
    int32_t nCount = 0;
    for (int32_t i = 0; i < m_nTargetCount && nCount < kPersoMeleeCandidates; ++i)
    {
        const SPersoCombatTarget& t = m_aTargets[i];
        if (t.m_bDead || IsSelf(t) || t.m_bOutOfPlay || t.m_nKind == 13 || t.m_nKind == 19)
            continue;
        const SVector3 p = t.m_vGround;
        const float dx = p.x - P.x, dy = p.y - P.y, dz = p.z - P.z;
        // The radius is added to the squared distance.
        if (dx * dx + dy * dy + dz * dz >= t.m_fRadius + 32400.0f)
            continue;
        // With the player's feet at height 0, the target's ground point must lie above -70 and no
        // higher than 160.
        if (fEye < p.y - 30.0f || fEye >= p.y + 200.0f)
            continue;
        const float h = std::sqrt(dx * dx + dz * dz);
        // The cosine of the angle to the facing: above 0 means the front half circle. A target
        // beside or behind counts only when closer than the player's own radius.
        const float fFront = h > 1e-6f ? (dx * F.x + dz * F.z) / h : 0.0f;
        if (!(fFront > 0.0f) && !(h < fOwnRadius))
            continue;
        const SPersoSegmentHit Wall =
            w.CollideSegment({P.x, P.y + 100.0f, P.z}, {p.x, p.y + t.m_fHeight * 0.5f, p.z});
        if (Wall.m_nKind != 0)
            continue;
        aList[nCount++] = {i, h};
    }
    int32_t nNearest = -1;
    for (int32_t i = 0; i < nCount; ++i)
        if (nNearest < 0 || aList[i].m_fH < aList[nNearest].m_fH)
            nNearest = i;
    SNetMsgDamage Damage;
    Damage.m_nAttackerId = int32_t(m_rOwner.m_nId);
    Damage.m_fDamage = pItem->m_fDamage * GetMeleeDamageFactor();
    Damage.m_nDamageType = pItem->m_nSubType == 1 ? 3 : 2;
    Damage.m_bFlag2 = pItem->m_bIncendiary ? 1 : 0;
    Damage.m_bFlag3 = pItem->m_bExplosive ? 1 : 0;
    Damage.m_bFlag4 = pItem->m_bPoison ? 1 : 0;
    Damage.m_nId2 = nItem;
    bool bHitCharacter = false;
    bool bHit = false;
    for (int32_t i = 0; i < nCount; ++i)
    {
        const SPersoCombatTarget& t = m_aTargets[aList[i].m_nTarget];
        bool bHeavy = m_bHeavySwing;
        // In a heavy swing the nearest target always takes a heavy hit and the others draw for it
        // with the item's percentage. A light swing draws no card.
        if (i != nNearest && bHeavy)
        {
            int32_t nPercent = pItem->m_anHeadshotMelee[2];
            if (t.m_nAppearanceSet == 0 || t.m_nAppearanceSet == 1)
                nPercent = pItem->m_anHeadshotMelee[t.m_nAppearanceSet];
            else if (t.m_nAppearanceSet == 3)
                nPercent = 0;
            bHeavy = nPercent >= PercentDeck(m_rOwner.m_nPlayerIndex).Draw();
        }
        Damage.m_bCritical = bHeavy ? 1 : 0;
        const SVector3 d = Horizontal({t.m_vGround.x - P.x, 0.0f, t.m_vGround.z - P.z});
        const float fUp = c.RandomUnit() * 0.6f - 0.3f;
        // With a random unit from 0 to 1 the push runs from 360 to 630, and the vertical part is
        // at most 0.3 of it either way.
        const float fPush = (400.0f + 300.0f * c.RandomUnit()) * 0.9f;
        Damage.m_vVector1 = {d.x * fPush, fUp * fPush, d.z * fPush};
        Damage.m_vVector2 = {t.m_vGround.x, t.m_vGround.y + t.m_fHeight * 0.5f, t.m_vGround.z};
        SendHit(t, Damage);
        if (!t.m_bOutOfPlay)
            bHitCharacter = bHit = true;
    }
    // Objects: three rays ahead of the chest, each instance hit once.
    int32_t anHitObjects[3] = {-1, -1, -1};
    // The heading is measured from +Z, matching the sine for x and cosine for z below. The step of
    // 0.5235988 is 30 degrees, so the rays point at -30, 0 and +30.
    const float fHeading = std::atan2(F.x, F.z);
    for (int32_t k = 0; k < 3; ++k)
    {
        const float a = fHeading + float(k - 1) * 0.5235988f;
        const SVector3 From = {P.x, P.y + 80.0f, P.z};
        const SVector3 To = {From.x + std::sin(a) * 180.0f, From.y, From.z + std::cos(a) * 180.0f};
        const SPersoSegmentHit Hit = w.CollideSegment(From, To);
        if (Hit.m_nKind != 3 || Hit.m_nInstance < 0)
            continue;
        // Comparing with the first two entries is enough, as the third ray is the last. A ray that
        // missed leaves -1, which no valid instance equals.
        if (Hit.m_nInstance == anHitObjects[0] || Hit.m_nInstance == anHitObjects[1])
            continue;
        anHitObjects[k] = Hit.m_nInstance;
        Damage.m_bCritical = m_bHeavySwing ? 1 : 0;
        Damage.m_vVector2 = {From.x + (To.x - From.x) * Hit.m_fFraction, From.y,
                             From.z + (To.z - From.z) * Hit.m_fFraction};
        SendHitToInstance(Hit.m_nInstance, Damage);
        bHit = true;
    }
    // Bramble thickets along the same rays (they stop no ray), each cut once
    // a swing; a wall in front of one keeps it from the blade.
    int32_t anThickets[3] = {-1, -1, -1};
    for (int32_t k = 0; k < 3; ++k)
    {
        const float a = fHeading + float(k - 1) * 0.5235988f;
        const SVector3 From = {P.x, P.y + 80.0f, P.z};
        const SVector3 To = {From.x + std::sin(a) * 180.0f, From.y, From.z + std::cos(a) * 180.0f};
        float fAt = 1.0f;
        const int32_t nThicket = c.FindThicketAlong(From, To, &fAt);
        if (nThicket < 0 || nThicket == anThickets[0] || nThicket == anThickets[1])
            continue;
        const SPersoSegmentHit Wall = w.CollideSegment(From, To);
        // A wall at 0.4 of the ray shields a thicket at 0.6, one at 0.8 does not, and the
        // thicket's own collision never shields it.
        if (Wall.m_nKind != 0 && Wall.m_nInstance != nThicket && Wall.m_fFraction < fAt)
            continue;
        anThickets[k] = nThicket;
        Damage.m_bCritical = m_bHeavySwing ? 1 : 0;
        Damage.m_vVector2 = {From.x + (To.x - From.x) * fAt, From.y, From.z + (To.z - From.z) * fAt};
        SendHitToInstance(nThicket, Damage);
        bHit = true;
    }
    if (bHit)
        c.ShakeCamera(m_rOwner.m_nPlayerIndex, m_bHeavySwing ? 0.4f : 0.3f, m_bHeavySwing ? 0.27f : 0.2f);
    // Every swing that reaches the test with an item counts, hit or miss; a hit counts once
    // however many things were struck.
    m_fMeleeSwings += 1.0f;
    if (bHit)
        m_fMeleeHits += 1.0f;
    // Wear: one use per swing that hit a character, two for a heavy one.
    if (bHitCharacter)
    {
        SObjectDescriptor* pWear = const_cast<SObjectDescriptor*>(pItem);
        bool bWorn = pWear->RegisterUse(int32_t(m_rOwner.m_nId));
        // The second use of a heavy swing is skipped once the first reports the item worn, so that
        // result isn't overwritten.
        if (!bWorn && m_bHeavySwing)
            bWorn = pWear->RegisterUse(int32_t(m_rOwner.m_nId));
        const int32_t nSlot = GetCurrentWeaponSlot();
        // The counter wears weapons out only on the difficulties that do.
        // A worn torch takes nothing from the weapon slot it is not in.
        if (bWorn && nSlot >= 0 && GetWeaponItemIndex() == nItem)
        {
            m_rOwner.ShowMessageId(138893);
            GetInventory()->RemoveFromSlot(nSlot, 1);
            m_nLastSound = 931;
            c.PlaySound(931, P, 300.0f);
            m_rOwner.SendVisibleMessage(e_PersoVisWeaponBroken);
        }
    }
}
