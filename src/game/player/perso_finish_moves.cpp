// Finish moves: a paired animation in which the player kills a stunned
// walker or electric zombie. The move search runs every frame for the
// context action; the move itself runs in state 20, the player driven
// toward the zombie while the zombie, told by message 76, plays its half.
#include <algorithm>
#include <cmath>

#include "game/npc/zombie_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/player/perso_info.h"
#include "game/player/perso_mover.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
constexpr float kTwoPi = 6.2831853f;
// 30 degrees, about 0.524 radians, allowed to either side of the wanted direction.
constexpr float kFacingTolerance = 30.0f * 3.14159265f / 180.0f;
// Squared distances, to spare a square root: 160000 is 400 units and 360000 below is 600 units.
constexpr float kFinishSearchLimitSq = 160000.0f;
constexpr float kKeepClearRangeSq = 360000.0f;

// Measures the angle from +z toward +x and brings it into 0 to two pi. The direction (1, 0) gives
// 1.57, and (-1, 0) gives -1.57, which becomes about 4.71.
float Heading(float p_fX, float p_fZ)
{
    float h = std::atan2(p_fX, p_fZ);
    if (h < 0.0f)
        h += kTwoPi;
    return h;
}

// fmod keeps the sign of its input, so a negative remainder needs one more turn: -1.57 becomes
// about 4.71.
float Wrap(float p_fAngle)
{
    p_fAngle = std::fmod(p_fAngle, kTwoPi);
    return p_fAngle < 0.0f ? p_fAngle + kTwoPi : p_fAngle;
}

// The angle to add to the zombie's heading to get the direction in which the player must see it.
// For a front move the two face each other, half a turn apart; the default 0 means the player
// stands behind it.
float OrientationOffset(int32_t p_nOrientation)
{
    switch (p_nOrientation)
    {
    case e_FinishFront: return 3.14f;
    case e_FinishLeft: return 1.57f;
    case e_FinishRight: return -1.57f;
    default: return 0.0f;
    }
}

// Kinds outside 0 to 30 give no bit, which also avoids an invalid shift. A move with such a weapon
// therefore matches no mask; kind 3 gives 8.
uint32_t WeaponBit(int32_t p_nKind)
{
    return p_nKind >= 0 && p_nKind < 31 ? 1u << p_nKind : 0u;
}

const SObjectDescriptor* Catalogue(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

float HorizontalDistance(const SVector3& a, const SVector3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}
} // namespace

// Finds the nearest zombie that at least one move fits and returns the number of fitting moves,
// with their indices in p_anCandidates and the zombie's index in p_pTarget. With no match it
// returns 0 and the target stays -1.
int32_t FindFinishMoveCandidates(const SPersoFinishMove* p_pMoves, int32_t p_nMoveCount, uint32_t p_nWeaponKinds,
                                 const SPersoFinishCandidate* p_pTargets, int32_t p_nTargetCount,
                                 const SVector3& p_rPlayer, int32_t* p_pTarget,
                                 int32_t p_anCandidates[kPersoFinishCandidateMax])
{
    *p_pTarget = -1;
    int32_t nCount = 0;
    float fLimit = kFinishSearchLimitSq;
    if (p_pMoves == nullptr || p_nWeaponKinds == 0)
        return 0;
    for (int32_t t = 0; t < p_nTargetCount; ++t)
    {
        const SPersoFinishCandidate& z = p_pTargets[t];
        if (z.m_nKind != e_KindWalkerZombie && z.m_nKind != e_KindElectricZombie)
            continue;
        if ((z.m_nKind == e_KindWalkerZombie && z.m_nVariant == 3) || !z.m_bFinishable)
            continue;
        const float dx = z.m_vPosition.x - p_rPlayer.x, dy = z.m_vPosition.y - p_rPlayer.y,
                    dz = z.m_vPosition.z - p_rPlayer.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // fLimit shrinks only when a move fits, so a near zombie that no move fits does not hide
        // one farther off. At equal distance the later zombie wins. The negated test also rejects
        // a distance that is not a number.
        if (!(d2 <= fLimit))
            continue;
        const float fToZombie = Heading(dx, dz);
        const float fZombieHeading = Heading(z.m_vMoveDirection.x, z.m_vMoveDirection.z);
        for (int32_t m = 0; m < p_nMoveCount && m < kPersoFinishMoveMax; ++m)
        {
            const SPersoFinishMove& M = p_pMoves[m];
            if ((p_nWeaponKinds & WeaponBit(M.m_nWeapon)) == 0)
                continue;
            // Helmet and jacket matter for walkers only; electric zombies skip this test.
            if (z.m_nKind == e_KindWalkerZombie && ((z.m_bHelmet && !M.m_bWorkOnHelmet) || (z.m_bJacket && !M.m_bWorkOnArmor)))
                continue;
            if (z.m_nAnim != M.m_nZombieHitAnim || z.m_fAnimTime < M.m_fZombieHitAnimStartTime - 0.3f ||
                z.m_fAnimTime > M.m_fZombieHitAnimEndTime + 0.3f)
                continue;
            const float fMin = std::max(0.0f, M.m_fDistMin);
            // The far end gets 50 units of slack and the near end none: a table range of 100 to
            // 150 accepts 100 to 200. A negative maximum is refused outright because squaring it
            // would make it look valid.
            const float fMax = M.m_fDistMax + 50.0f;
            if (d2 < fMin * fMin || fMax < 0.0f || d2 > fMax * fMax)
                continue;
            const float h = Wrap(fZombieHeading + OrientationOffset(M.m_nZombieOrientation));
            float fDiff = std::fabs(h - fToZombie);
            // Takes the shorter way round the circle. Angles 6.2 and 0.1 differ by 6.1, but the
            // real gap is about 0.18, which is within the tolerance.
            fDiff = std::min(fDiff, kTwoPi - fDiff);
            if (!(fDiff < kFacingTolerance))
                continue;
            if (*p_pTarget != t)
            {
                // The first fitting move of a nearer zombie discards the moves gathered for the
                // farther one, so the list belongs to a single target.
                nCount = 0;
                *p_pTarget = t;
                fLimit = d2;
            }
            // Further fits beyond the array's size are left out, keeping the write in bounds.
            if (nCount < kPersoFinishCandidateMax)
                p_anCandidates[nCount++] = m;
        }
    }
    return nCount;
}

// Returns the index of a move that can start now, or -1, and leaves the zombie it applies to in
// m_pFinishTarget. The target is cleared first, so every -1 comes with a null target.
int32_t CPersonnage::ChooseFinishMove()
{
    m_pFinishTarget = nullptr;
    if (m_pFinishMoves == nullptr || m_nFinishMoveCount < 1)
        return -1;
    // The weapon kinds at hand: the swinging bat's, else every bat carried.
    uint32_t nKinds = 0;
    const SObjectDescriptor* pMelee = Catalogue(m_Weapons.GetMeleeItem());
    // A bat as the current melee item limits the search to its own kind. Otherwise the bits of all
    // carried bats are combined, and StartFinishMove equips the one needed.
    if (pMelee != nullptr && pMelee->m_nType == e_ItemType_Batte)
        nKinds = WeaponBit(pMelee->m_nSubType);
    else if (CInventory* pInventory = m_Weapons.GetInventory())
        for (int32_t i = 0; i < pInventory->GetSlotCount(); ++i)
        {
            const SObjectDescriptor* p = pInventory->GetSlotItem(i);
            if (p != nullptr && p->m_nType == e_ItemType_Batte)
                nKinds |= WeaponBit(p->m_nSubType);
        }
    if (nKinds == 0)
        return -1;
    SPersoFinishCandidate aTargets[kPersoFinishTargetMax];
    const int32_t nTargets = GetPersoHandsWorld().ListFinishCandidates(aTargets, kPersoFinishTargetMax);
    int32_t anMoves[kPersoFinishCandidateMax];
    int32_t nTarget = -1;
    const int32_t n = FindFinishMoveCandidates(m_pFinishMoves, m_nFinishMoveCount, nKinds, aTargets,
                                               std::clamp(nTargets, 0, kPersoFinishTargetMax), m_vPosition, &nTarget,
                                               anMoves);
    if (n < 1 || nTarget < 0)
        return -1;
    m_pFinishTarget = aTargets[nTarget].m_pCharacter;
    // Picks at random among the fitting moves; the clamp keeps the index inside the n filled
    // entries.
    return anMoves[std::clamp(World().RandomInt(n), 0, n - 1)];
}

void CPersonnage::StartFinishMove(CCharacterMessage* p_pTarget, int32_t p_nIndex)
{
    if (p_pTarget == nullptr || m_pFinishMoves == nullptr || p_nIndex < 0 || p_nIndex >= m_nFinishMoveCount)
        return;
    const SPersoFinishMove& M = m_pFinishMoves[p_nIndex];
    IPersoHandsWorld& h = GetPersoHandsWorld();
    SetState(e_PersoFinishMove);
    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
        pLayers->ResetLayer(9);
    m_MoveController.SetOrbitMode(false);
    // The returned play time is the move's countdown, which UpdateFinishMove runs down to zero.
    m_fFinishTime = PlayOnceOnLayer0(M.m_nAnim + 1000, 1.0f, 2.0f);
    m_pFinishTarget = p_pTarget;
    m_fFinishElapsed = 0.0f;
    m_nFinishIndex = p_nIndex;
    m_bFinishArrived = false;
    // -1 means the distance check is not scheduled; UpdateFinishMove sets the countdown once the
    // interpolation time has passed.
    m_nFinishCheckCountdown = -1;
    // The move's weapon in hand.
    if (m_Weapons.GetHandClass() != e_HandBat)
        if (CInventory* pInventory = m_Weapons.GetInventory())
        {
            // The slot is noted before EquipItem changes the weapon, so that the earlier one can
            // be restored.
            m_Weapons.m_nRestoreWeapon = m_Weapons.GetCurrentWeaponSlot();
            for (int32_t i = 0; i < pInventory->GetSlotCount(); ++i)
            {
                const SObjectDescriptor* p = pInventory->GetSlotItem(i);
                if (p != nullptr && p->m_nType == e_ItemType_Batte && p->m_nSubType == M.m_nWeapon)
                {
                    m_Weapons.m_bRestoreWeapon = true;
                    pInventory->EquipItem(pInventory->GetSlot(i).m_nItem);
                }
            }
        }
    SVector3 vTo{p_pTarget->m_vPosition.x - m_vPosition.x, 0.0f, p_pTarget->m_vPosition.z - m_vPosition.z};
    const float d = std::sqrt(vTo.x * vTo.x + vTo.z * vTo.z);
    // When the two stand on the same spot there is no direction to normalise, so the current
    // facing is used instead of dividing by zero.
    vTo = d > 0.001f ? SVector3{vTo.x / d, 0.0f, vTo.z / d} : m_MoveController.GetFacing();
    SetMoveDirection(vTo);
    // A table whose two interpolation distances are equal approaches fully.
    const float fSpan = M.m_fStartInterpolDist - M.m_fEndInterpolDist;
    // The share of the mover's travel needed to close the gap. With a start distance of 200 and an
    // end distance of 100, a player at 150 gets (150 - 100) / 100 = 0.5, and one at 200 gets the
    // full travel.
    m_fFinishApproach = std::fabs(fSpan) > 0.001f ? (d - M.m_fEndInterpolDist) / fSpan : 1.0f;
    if (!std::isfinite(m_fFinishApproach))
        m_fFinishApproach = 1.0f;
    m_vFinishMotion = {0, 0, 0};
    // The mover carries the player through the move.
    m_bFinishOnMover = HasMover();
    if (m_bFinishOnMover)
    {
        m_pMover->StartAt(this, M.m_nMoverAnim + kPersoFinishMoverSlot, 1.0f);
        m_pMover->m_nAxis = 1;
        m_pMover->m_fAxisScale = -1.0f;
    }
    SFinishMoveMsg Start;
    Start.m_nAttacker = static_cast<int16_t>(GetIndex());
    // The player's index selects the block of animation numbers: animation 12 becomes 1012 for
    // player 0 and 2012 for player 1.
    Start.m_nAnim = static_cast<int16_t>(1000 * m_nPlayerIndex + M.m_nZombieAnim + 1000);
    Start.m_nMoverAnim = static_cast<int16_t>(1000 * m_nPlayerIndex + M.m_nZombieMoverAnim + 1000);
    const float fNow = World().GetGameTime();
    Start.m_nFlag = m_fFinishOfferTime < 0.25f && fNow - m_fLastInteractPress > 1.0f ? 1 : 0;
    // Turns the zombie to fit the move, the inverse of OrientationOffset in the search. With vTo
    // along +z, a right move faces it along +x: heading 1.57 plus the offset of -1.57 gives back
    // the player's heading 0.
    switch (M.m_nZombieOrientation)
    {
    case e_FinishFront: Start.m_vDirection = {-vTo.x, 0.0f, -vTo.z}; break;
    case e_FinishRight: Start.m_vDirection = {vTo.z, 0.0f, -vTo.x}; break;
    case e_FinishLeft: Start.m_vDirection = {-vTo.z, 0.0f, vTo.x}; break;
    default: Start.m_vDirection = vTo; break;
    }
    LogPrint("CPersonnage %d : coup de grace %d sur %x\n", m_nPlayerIndex, p_nIndex, unsigned(p_pTarget->m_nId));
    h.Send(*p_pTarget, e_PersoHandsFinishStart, &Start);
    // Must come before the cut below, as the hold time sent to the others is based on the full
    // play time.
    HoldOffNearbyNpcs();
    // The move ends 0.3 before its animation does: a play time of 3.0 leaves 2.7.
    m_fFinishTime -= 0.3f;
}

void CPersonnage::HoldOffNearbyNpcs()
{
    IPersoHandsWorld& h = GetPersoHandsWorld();
    for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
    {
        CCharacterMessage* p = GetActiveCharacter(i);
        // The victim is left out because it has its own part to play, and so are players and the
        // dead.
        if (p == nullptr || p == m_pFinishTarget || p == this || p->GetCategory() == e_CategoryPlayer || p->IsDead())
            continue;
        const float dx = p->m_vPosition.x - m_vPosition.x, dy = p->m_vPosition.y - m_vPosition.y,
                    dz = p->m_vPosition.z - m_vPosition.z;
        if (!(dx * dx + dy * dy + dz * dz < kKeepClearRangeSq))
            continue;
        SShortFloatMsg Hold;
        Hold.m_nIndex = static_cast<int16_t>(GetIndex());
        // The offset varies the hold so that the others need not resume together: 3.0 left with a
        // random value of 0.25 gives 2.75. It is never negative.
        Hold.m_fValue = std::max(0.0f, m_fFinishTime + World().RandomUnit() - 0.5f);
        h.Send(*p, e_PersoHandsKeepClear, &Hold);
    }
}

void CPersonnage::UpdateFinishMove()
{
    // Cleared on each update so that the early returns below do not leave the previous step's
    // motion behind.
    m_vFinishMotion = {0, 0, 0};
    if (m_pFinishMoves == nullptr || m_nFinishIndex < 0 || m_nFinishIndex >= m_nFinishMoveCount ||
        m_pFinishTarget == nullptr)
    {
        SetState(e_PersoNormal);
        return;
    }
    const SPersoFinishMove& M = m_pFinishMoves[m_nFinishIndex];
    IPersoWorld& w = World();
    IPersoHandsWorld& h = GetPersoHandsWorld();
    const float fDt = m_fDeltaTime;
    // The elapsed time before this step is kept to detect the one update that crosses the
    // interpolation time, and to measure the time left for the straight approach.
    const float fBefore = m_fFinishElapsed;
    m_fFinishTime -= fDt;
    m_fFinishElapsed += fDt;
    SVector3 vMoved = {0, 0, 0};
    if (m_bFinishOnMover && HasMover())
    {
        m_pMover->GetDisplacement(&vMoved);
        if (!(std::isfinite(vMoved.x) && std::isfinite(vMoved.y) && std::isfinite(vMoved.z)))
            vMoved = {0, 0, 0};
    }
    // The player first turns to the zombie, then follows the direction of the mover's travel.
    // Without travel the direction stays as it is.
    if (m_fFinishElapsed < 0.2f)
        TurnTowards(m_pFinishTarget->m_vPosition, 0.01f, 12.56f, 0);
    else if (const float l = std::sqrt(vMoved.x * vMoved.x + vMoved.z * vMoved.z); l > 0.001f)
        SetMoveDirection({vMoved.x / l, 0.0f, vMoved.z / l});
    if (m_nFinishCheckCountdown >= 0)
    {
        --m_nFinishCheckCountdown;
        if (m_nFinishCheckCountdown == 0)
        {
            m_bFinishArrived = true;
            // Only a gap that is too wide fails the check; standing closer than the end distance
            // gives a negative value and passes. With an end distance of 100, a player at 140 has
            // 40 left, which is over 30 but under the wider limit of an online client.
            const float fDelta = HorizontalDistance(m_vPosition, m_pFinishTarget->m_vPosition) - M.m_fEndInterpolDist;
            LogPrint("Finish Move final Dist Delta %f\n", double(fDelta));
            const float fLimit = w.IsHostOrOffline() || !h.IsOnlineGame() ? 30.0f : 110.0f;
            if (fDelta > fLimit)
            {
                SetState(e_PersoNormal);
                h.Send(*m_pFinishTarget, e_PersoHandsFinishAbandon, nullptr);
                return;
            }
        }
    }
    // Placed after the countdown block, so the update that sets 2 does not count: the next one
    // makes it 1 and the one after runs the check.
    if (fBefore < M.m_fInterpolTime && m_fFinishElapsed >= M.m_fInterpolTime)
        m_nFinishCheckCountdown = 2;
    // Tested after the distance check, so a move abandoned in this same update earns no statistic
    // or achievement.
    if (m_fFinishTime <= 0.0f)
    {
        if (m_nPlayerIndex == 0)
        {
            h.CountStatistic(*this, "nbInstantKills");
            const int32_t nDifficulty = w.GetDifficulty();
            h.CountStatistic(*this, nDifficulty == 1 || nDifficulty == 3 ? "nbFinishMove_IronMan"
                                    : nDifficulty == 2                   ? "nbFinishMove_BrankelsWay"
                                                                         : "nbFinishMove_Normal");
            if (m_SumFinish.Add(1, w.GetGameTime()) >= 5)
                h.UnlockAchievement(*this, 22);
        }
        h.UnlockAchievement(*this, 0);
        SetState(e_PersoNormal);
        return;
    }
    if (m_bFinishOnMover)
    {
        // The mover's travel, scaled to the distance to close until the check.
        const float k = m_bFinishArrived ? 1.0f : m_fFinishApproach;
        m_vFinishMotion = {vMoved.x * k, vMoved.y * k, vMoved.z * k};
        return;
    }
    // Without a mover the player closes in on the move's end distance on a
    // straight line by the end of its interpolation time.
    if (!m_bFinishArrived && fBefore < M.m_fInterpolTime)
    {
        SVector3 vTo{m_pFinishTarget->m_vPosition.x - m_vPosition.x, 0.0f,
                     m_pFinishTarget->m_vPosition.z - m_vPosition.z};
        const float d = std::sqrt(vTo.x * vTo.x + vTo.z * vTo.z);
        const float fLeft = M.m_fInterpolTime - fBefore;
        if (d > 0.001f && fLeft > 0.0f)
        {
            // Covers the share of the remaining gap that this step has of the remaining time. With
            // 100 units left, 0.5 to go and a step of 0.1, it moves 20; next time 80 units and 0.4
            // give 20 again. The cap at 1 stops a long last step from overshooting.
            const float fStep = (d - M.m_fEndInterpolDist) * std::min(1.0f, fDt / fLeft);
            m_vFinishMotion = {vTo.x / d * fStep, 0.0f, vTo.z / d * fStep};
        }
    }
}
