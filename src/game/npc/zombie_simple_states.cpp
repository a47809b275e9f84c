// The walker's own states and what it adds to the shared ones.
#include <algorithm>
#include <cmath>

#include "game/npc/character_services.h"
#include "game/npc/npc_pool.h"
#include "game/npc/path_follower.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/level_object_factory.h"
#include "network/net_msg_damage.h"
#include "render/engine/random.h"

namespace
{
float RandomIn(float a, float b) { return a + RandomUnit() * (b - a); }
// Height is ignored. The result is squared, so callers compare it with a squared range and need no
// square root.
float HorizontalDistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
bool IsPlayerCharacter(CCharacterMessage* p) { return p != nullptr && p->GetCategory() == e_CategoryPlayer; }
// The waypoint the path follower heads for, when it follows a path.
bool CurrentWaypoint(const CPathFollower* p_pFollower, SVector3* p_pOut)
{
    // On false the output is not written. Callers join this call to their distance test with &&,
    // so an unset waypoint is not measured.
    if (p_pFollower == nullptr || !p_pFollower->IsFollowing() || p_pFollower->m_pWaypoints == nullptr ||
        p_pFollower->m_nIndex < 0 || p_pFollower->m_nIndex >= p_pFollower->m_nCount)
        return false;
    *p_pOut = p_pFollower->m_pWaypoints[p_pFollower->m_nIndex];
    return true;
}
bool IsObstacleDestroyed(CInstance_Game* p_pObstacle)
{
    // The order matters: a null pointer or an instance without an id counts as destroyed before
    // the service is handed the reference.
    return p_pObstacle == nullptr || p_pObstacle->m_nId == kVantorInstanceNoId ||
           GetZombieSimpleServices().m_fnObstacleDestroyed(*p_pObstacle);
}
} // namespace

// Runs one frame of the walker: its own timers, then the shared NPC step, then the branch for the
// state it was called with. That branch runs only if the shared step left the state alone, so a
// state entered there gets its first walker update on a later call.
void CZombieSimple::UpdateState(int32_t p_nState)
{
    UpdateNearCamera();
    if (m_fSlowTimer > 0.0f)
        m_fSlowTimer = std::max(0.0f, m_fSlowTimer - m_fFrameTime);

    CGenericNpc::UpdateState(p_nState);
    // The shared step may have changed the state (an attack, an idle).
    if (m_nState != p_nState)
        return;

    const float dt = m_fFrameTime;
    CCharacterMessage* pTarget = GetTarget();
    // Takes the new choice even when it is null, which drops the old target. The result of
    // RunOrShamble is ignored, so a failure there brings no fallback to idle from here.
    auto TargetCheck = [this]() {
        CCharacterMessage* pChoice = ChooseTarget();
        SetTarget(pChoice);
        if (pChoice != nullptr)
            RunOrShamble();
    };
    // Acts on what the probe ran into. A quest NPC comes first, and the return after StartAttack
    // keeps an obstacle found by the same probe from replacing that attack in the same frame. If
    // the cast fails, the obstacle is still tried.
    auto UseProbeResults = [this]() {
        if (m_Probe.m_pQuestNpcHit != nullptr)
        {
            if (CCharacterMessage* pQuest = dynamic_cast<CCharacterMessage*>(m_Probe.m_pQuestNpcHit))
            {
                SetTarget(pQuest);
                StartAttack();
                return;
            }
        }
        if (m_Probe.m_pObstacleHit != nullptr)
        {
            m_pObstacle = m_Probe.m_pObstacleHit;
            SetState(e_WalkerAttackObstacle);
            SetWay(m_pNoMoveWay.get());
            PlayAnimation(3000, true);
            // The swing plays on the upper body over the standing loop. Its duration and a clock
            // starting at zero drive the hits in the obstacle branch of UpdateState.
            m_nUpperAnim = 6;
            m_fUpperWeight = 1.0f;
            m_fAttackDuration = GetAnimationDuration(6);
            m_fAttackClock = 0.0f;
            m_fStateTimer = 0.0f;
        }
    };

    switch (p_nState)
    {
    case e_NpcStateIdle:
        UpdateMoan();
        m_fIdleTimer -= dt;
        // The timer alone is not enough: while another animation is current it keeps falling below
        // zero, and the choice waits until 3000 is playing.
        if (m_fIdleTimer <= 0.0f && m_nCurrentAnim == 3000)
        {
            const SPlayerList& rPlayers = GetPlayerList();
            const CInstance_Game* pFirst = rPlayers.m_nCount > 0 ? rPlayers.m_apPlayers[0] : nullptr;
            // The step is spent only where it can be seen: the walker was drawn this frame and the
            // first listed player is within 1500 units. Otherwise a new wait of 1 to 6 is drawn.
            if (m_bDrawnThisFrame && pFirst != nullptr &&
                HorizontalDistanceSq(pFirst->m_vPosition, m_vPosition) < 1500.0f * 1500.0f)
            {
                SetState(e_WalkerStep);
                SetWay(m_pNoMoveWay.get());
                m_nCurrentAnim = -1;
                PlayAnimation(8, false);
                m_fStepTimer = GetAnimationDuration(8);
                m_fTargetSelectTimer = RandomIn(0.5f, 1.5f);
            }
            else
                m_fIdleTimer = RandomIn(1.0f, 6.0f);
        }
        break;
    case e_NpcStateChase:
        // Only the host or an offline game makes this switch. The break skips the probe, since the
        // walker has just been told to shamble instead.
        if (GetCharacterServices().m_fnIsHostOrOffline() && GetZombieSimpleServices().m_fnUnderWater(m_vPosition))
        {
            StartShambling();
            break;
        }
        UpdateGroan();
        UseProbeResults();
        break;
    case e_WalkerWander:
        UpdateMoan();
        if (!m_pPathFollower || m_pPathFollower->IsStopped())
        {
            SetState(e_WalkerStand);
            m_fStateTimer = RandomIn(2.0f, 5.0f);
        }
        else
            TargetCheck();
        break;
    case e_WalkerStand:
        UpdateMoan();
        PlayAnimation(3000, true);
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
        {
            // Set before the search, so a failed or refused path is tried again after a short
            // pause rather than on every frame.
            m_fStateTimer = RandomIn(0.1f, 0.2f);
            // Picks a point on a ring around the walker at its own height: heading 0 with distance
            // 500 gives x + 500 and the same z.
            const float fHeading = RandomIn(0.0f, 6.2831855f);
            const float fDistance = RandomIn(300.0f, 800.0f);
            const SVector3 vTo = {m_vPosition.x + std::cos(fHeading) * fDistance, m_vPosition.y,
                                  m_vPosition.z + std::sin(fHeading) * fDistance};
            const int32_t nResult = SearchPath(vTo);
            if (AcceptPath(m_aPathBuffer, nResult))
            {
                SetState(e_WalkerWander);
                m_bOnComputedPath = true;
                StartPathFollower(m_nPathNodes);
                PlayAnimation(3001, true);
            }
        }
        if (m_nState == e_WalkerStand || m_nState == e_WalkerWander)
            TargetCheck();
        break;
    case e_WalkerShamble:
    {
        UpdateGroan();
        if (!RecheckTarget())
        {
            SetTarget(nullptr);
            m_nUpperAnim = -1;
            GoIdle(2.0f);
            break;
        }
        PlayAnimation(3001, true);
        m_fStateTimer -= dt;
        m_fRunSwitchTimer -= dt;
        // Once per second the walker tries to turn the shamble back into a chase. The timer is
        // reset first, and the break leaves the rest of the branch alone because the attempt may
        // have changed state or target.
        if (m_fRunSwitchTimer <= 0.0f)
        {
            m_fRunSwitchTimer = 1.0f;
            ChaseTarget();
            break;
        }
        pTarget = GetTarget();
        bool bInReach = false;
        if (pTarget != nullptr)
        {
            // Reach runs from centre to centre, so both radii count: radii of 30 and 40 with a
            // reach of 50 give 120, compared as 14400. An upper-body animation still in progress
            // blocks a new attack.
            const float fReach = pTarget->GetRadius() + GetRadius() + GetReach();
            bInReach = HorizontalDistanceSq(m_vPosition, pTarget->GetPosition()) < fReach * fReach &&
                       CanAttackTarget() && m_nUpperAnim < 0;
        }
        SVector3 vWaypoint = {0, 0, 0};
        // The path is out of date once the waypoint being walked to lies more than 500 units from
        // the target.
        const bool bFar = pTarget != nullptr && CurrentWaypoint(m_pPathFollower.get(), &vWaypoint) &&
                          HorizontalDistanceSq(vWaypoint, pTarget->GetPosition()) > 500.0f * 500.0f;
        // On a computed path the walker attacks only after the follower has stopped; without one
        // it attacks as soon as it is in reach. Failing both, the path is searched again when the
        // timer runs out or the path is out of date.
        if (m_bOnComputedPath && m_pPathFollower->IsStopped())
        {
            if (bInReach)
                StartAttack();
            else if (!StartShambling())
                GoIdle(RandomIn(1.0f, 2.0f));
        }
        else if (!m_bOnComputedPath && bInReach)
            StartAttack();
        else if (m_fStateTimer < 0.0f || (m_bOnComputedPath && bFar))
        {
            m_fStateTimer = RandomIn(1.0f, 2.0f);
            if (!StartShambling())
                GoIdle(RandomIn(1.0f, 2.0f));
        }
        // The choices above may have started an attack or gone idle, and the probe must not
        // override that.
        if (m_nState == e_WalkerShamble)
            UseProbeResults();
        break;
    }
    case e_WalkerAttack:
    {
        UpdateGroan();
        // A swing lands in the frame whose span, open at the start and closed at the end, contains
        // its time. For a swing time of 0.5, a frame from 0.48 to 0.51 hits, and the next one,
        // starting at 0.51, does not hit again.
        const float fPrev = m_fAttackClock;
        float fNow = fPrev + dt;
        bool bCrossed = false;
        for (int32_t i = 0; i < 3; ++i)
        {
            const float t = kWalkerSwingTimes[i];
            if (!(fPrev < t && t <= fNow))
                continue;
            // The first swing needs part 0 and the last needs part 1; the middle one lands without
            // either.
            if ((i == 0 && !IsPartAttached(0)) || (i == 2 && !IsPartAttached(1)))
                continue;
            Swing();
            bCrossed = true;
        }
        // Subtracting rather than zeroing keeps the overshoot: with a duration of 1.5, a clock of
        // 1.52 goes on from 0.02. A zero duration does not wrap.
        if (m_fAttackDuration > 0.0f && fNow >= m_fAttackDuration)
            fNow -= m_fAttackDuration;
        m_fAttackClock = fNow;
        // Tested only in a frame where a swing landed on the clock, and it takes a miss count of
        // at least 3.
        if (bCrossed && m_nMissedSwings > 2)
            m_bGiveUp = true;
        if (m_bGiveUp)
        {
            // Fades the swing out at 2 per second, so a full weight of 1 takes half a second. The
            // break holds back target checks and path searches until the fade ends and the walker
            // moves on or goes idle.
            m_fUpperWeight -= 2.0f * dt;
            if (m_fUpperWeight <= 0.0f)
            {
                m_nUpperAnim = -1;
                m_fUpperWeight = 0.0f;
                m_bGiveUp = false;
                if (!RunOrShamble())
                    GoIdle(2.0f);
            }
            break;
        }
        pTarget = GetTarget();
        // A dead player stays a valid target for the shared check: the
        // walker stops swinging at it all the same.
        if (pTarget == nullptr || (IsPlayerCharacter(pTarget) && pTarget->IsDead()) || !RecheckTarget())
        {
            const bool bDeadPlayerNear = pTarget != nullptr && IsPlayerCharacter(pTarget) && pTarget->IsDead() &&
                                         HorizontalDistanceSq(pTarget->m_vPosition, m_vPosition) < 120.0f * 120.0f;
            SetTarget(nullptr);
            m_nUpperAnim = -1;
            if (bDeadPlayerNear)
            {
                SetState(e_WalkerFeeding);
                // The wait is so long that feeding in effect lasts until something other than this
                // timer ends it, such as the target selection that runs while there is no target.
                m_fStateTimer = RandomIn(100000.0f, 200000.0f);
                PlayAnimation(7, true);
                m_fTargetSelectTimer = 0.0f;
            }
            else
                GoIdle(2.0f);
            break;
        }
        m_fStateTimer -= dt;
        const float fDistSq = HorizontalDistanceSq(pTarget->m_vPosition, m_vPosition);
        // Being close is not enough to stand still: the target must also be nearly motionless, or
        // be the quest NPC the probe touches. Otherwise the walker keeps its current way and goes
        // on swinging.
        if (fDistSq < 80.0f * 80.0f && (pTarget->GetMoveWeight2() < 0.2f || m_Probe.m_pQuestNpcHit == pTarget))
        {
            PlayAnimation(3000, true);
            if (m_pPathFollower)
                m_pPathFollower->Stop();
            SetWay(m_pNoMoveWay.get());
            m_pNoMoveWay->SetFaceTarget(true);
        }
        SVector3 vWaypoint = {0, 0, 0};
        const bool bFar = CurrentWaypoint(m_pPathFollower.get(), &vWaypoint) &&
                          HorizontalDistanceSq(vWaypoint, pTarget->GetPosition()) > 500.0f * 500.0f;
        // Uses the same 80 units as the standstill test above, from the other side, so one frame
        // cannot both stop the walker and send it on a new path.
        if ((m_fStateTimer < 0.0f || bFar) && fDistSq >= 80.0f * 80.0f)
        {
            PlayAnimation(3002, true);
            // The target is excluded for this one search only. Include has to follow at once,
            // before the result is looked at, so that no branch leaves the target excluded.
            pTarget->Exclude();
            const int32_t nResult = SearchPath(pTarget->GetPosition());
            pTarget->Include();
            if (AcceptPath(m_aPathBuffer, nResult))
            {
                // A result of 1 needs no computed path: the follow way takes over. Any other
                // accepted result is walked node by node.
                if (nResult == 1)
                {
                    m_bOnComputedPath = false;
                    SetWay(m_pFollowWay.get());
                }
                else
                {
                    m_bOnComputedPath = true;
                    StartPathFollower(m_nPathNodes);
                }
                m_fStateTimer = RandomIn(1.0f, 2.0f);
            }
            else
            {
                SetTarget(nullptr);
                m_nUpperAnim = -1;
                GoIdle(2.0f);
            }
        }
        break;
    }
    case e_WalkerStagger:
        m_fStateTimer -= dt;
        // Unlike TargetCheck, an empty choice keeps the old target.
        if (CCharacterMessage* pChoice = ChooseTarget())
            SetTarget(pChoice);
        if (m_fStateTimer <= 0.0f)
        {
            // A chase needs an attackable target and a variant other than the tall one; the rest
            // shamble. Whichever attempt fails ends in a short idle.
            if (CanAttackTarget() && m_nVariant != kZombieTallVariant && GetTarget() != nullptr)
            {
                if (!ChaseTarget())
                    GoIdle(1.0f);
            }
            else if (!StartShambling())
                GoIdle(1.0f);
        }
        break;
    case e_WalkerStunned:
    {
        m_fStunFidgetTimer -= dt;
        if (m_fStunFidgetTimer <= 0.0f)
        {
            m_fStunFidgetTimer = 0.15f;
            static const int32_t s_anFidgets[7] = {9, 12, 13, 20, 23, 24, 25};
            // The tall variant uses only the first three entries. With n = 3 a random 0.9 gives
            // 2.7, so index 2, which is 13; the min keeps a random value of exactly 1 inside the
            // table.
            const int32_t n = m_nVariant == kZombieTallVariant ? 3 : 7;
            int32_t nAnim = s_anFidgets[std::min(n - 1, int32_t(RandomUnit() * float(n)))];
            // Avoids the same fidget twice running by taking the next entry, wrapping within n:
            // for the tall variant a repeated 13 at index 2 becomes index 0, which is 9.
            if (nAnim == m_nCurrentAnim)
                nAnim = s_anFidgets[(std::find(s_anFidgets, s_anFidgets + n, nAnim) - s_anFidgets + 1) % n];
            m_nCurrentAnim = -1;
            PlayAnimation(nAnim, false);
        }
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
            GoIdle(0.5f);
        break;
    }
    case e_WalkerStep:
        m_fStepTimer -= dt;
        UpdateMoan();
        if (m_fStepTimer <= 0.0f)
        {
            GoIdle(0.0f);
            break;
        }
        UpdateTargetSelection();
        break;
    case e_WalkerLying:
        UpdateMoan();
        UpdateTargetSelection();
        break;
    case e_WalkerFeeding:
        UpdateMoan();
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
        {
            SetState(e_WalkerGetUp);
            PlayAnimation(15, false);
            m_fStateTimer = GetAnimationDuration(15);
        }
        else if (GetTarget() == nullptr)
            UpdateTargetSelection();
        break;
    case e_WalkerGetUp:
        UpdateWaitTimer();
        break;
    case e_WalkerFinishVictim:
        m_fFinishTime += dt;
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
        {
            // Health and impulse are cleared before Die runs. The finisher is kept as an id and
            // looked up only now, at the end of the wait.
            m_fHealth = 0.0f;
            m_vDeathImpulse = {0, 0, 0};
            Die(GetCharacterById(m_nFinisher), 0);
        }
        break;
    case e_WalkerBurningRun:
        m_fStateTimer -= dt;
        // The health test also stops a repeat: once health is zero, later frames do not send the
        // burned message again.
        if (m_fStateTimer <= 0.0f && m_fHealth > 0.0f)
        {
            // The run is over: a fire still burning finishes the walker
            // (its next burn step), a fire gone out leaves it to fall.
            if (m_bFireBurning && GetBurnRate() > 0.0f)
                m_fHealth = std::min(m_fHealth, kWalkerLastBreath);
            else
            {
                m_fHealth = 0.0f;
                m_bSpecialKill = true;
                SendInstanceMessageOrLocal(e_NpcMsgBurnedToDeath, nullptr);
            }
        }
        break;
    case e_WalkerBurningCollapse:
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
        {
            m_bSpecialKill = true;
            Die(m_pInstigator, 0);
        }
        break;
    case e_WalkerWatchFinish:
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
            GoIdle(0.0f);
        break;
    case e_WalkerAttackObstacle:
    {
        UpdateGroan();
        const float fPrev = m_fAttackClock;
        float fNow = fPrev + dt;
        // Destruction is tested before each swing because a hit in this same loop may finish the
        // obstacle, and a null one must not be dereferenced below.
        for (int32_t i = 0; i < 3 && !IsObstacleDestroyed(m_pObstacle); ++i)
        {
            const float t = kWalkerSwingTimes[i];
            if (!(fPrev < t && t <= fNow) || (i == 0 && !IsPartAttached(0)) || (i == 2 && !IsPartAttached(1)))
                continue;
            SNetMsgDamage Hit;
            Hit.m_nAttackerId = static_cast<int32_t>(CVantorInstance::GetIndex());
            Hit.m_fDamage = m_Tuning.m_afAttackDamage[0];
            Hit.m_nDamageType = kWalkerDamageType;
            GetMoveDirection(&Hit.m_vVector1);
            Hit.m_vVector2 = m_vPosition;
            GetZombieSimpleServices().m_fnSendHit(*this, *m_pObstacle, Hit);
        }
        if (m_fAttackDuration > 0.0f && fNow >= m_fAttackDuration)
            fNow -= m_fAttackDuration;
        m_fAttackClock = fNow;
        // The pointer is dropped as soon as the obstacle is gone, so no later swing uses it.
        if (IsObstacleDestroyed(m_pObstacle))
        {
            m_pObstacle = nullptr;
            m_nUpperAnim = -1;
            GoIdle(0.0f);
        }
        break;
    }
    default:
        break;
    }
}

// ---- Burning ----

void CZombieSimple::UpdateBurningRun()
{
    const SCharacterServices& rServices = GetCharacterServices();
    // The walker's host decides on the run; an unset host service counts as being the host. Dead
    // walkers and those whose fire is out are left alone.
    if ((rServices.m_fnIsHostOrOffline && !rServices.m_fnIsHostOrOffline()) || IsDead() || !m_bFireBurning)
        return;
    // Only a walker set fully alight runs; the run is not started again.
    if (m_nFireKind != kWalkerRunningFireKind || m_nState == e_WalkerBurningRun ||
        m_nState == e_WalkerBurningCollapse)
        return;
    StartBurningRun();
}

void CZombieSimple::StartBurningRun()
{
    // One factor drives both pace and playback, and GetAnimationRate returns it only in the
    // burning-run state, so factor and state are both set before the animation starts.
    m_fBurnRunFactor = RandomIn(1.0f, 1.7f);
    SetState(e_WalkerBurningRun);
    m_nUpperAnim = -1;
    m_fUpperWeight = 0.0f;
    m_nCurrentAnim = -1;
    PlayAnimation(kWalkerBurningRunAnim, false);
    const float fDuration = GetAnimationDuration(kWalkerBurningRunAnim);
    // Faster playback ends sooner: an animation of 3.4 at factor 1.7 lasts 2.
    m_fStateTimer = fDuration / m_fBurnRunFactor;
    // No root motion is authored for the run: the walker rushes along its
    // facing at its running speed times the factor, slowing as it burns out
    // (the hit way's speed falls with its time left, so twice the start
    // speed covers the run's distance).
    SVector3 vFacing = {0, 0, 1};
    GetMoveDirection(&vFacing);
    const float fSpeed = m_Tuning.m_fRunSpeed * m_Tuning.m_fSpeedFactor * m_fBurnRunFactor;
    SetWay(m_pHitWay.get());
    // The last argument is the speed lost per unit of time. At speed 300 for 2 it is 300, so the
    // walker starts at 600, ends at zero and covers 600, the same as a steady 300. A zero duration
    // would divide by zero, so it passes 0.
    m_pHitWay->Start(vFacing, m_fStateTimer, m_fStateTimer > 0.0f ? 2.0f * fSpeed / m_fStateTimer : 0.0f);
}

void CZombieSimple::StartBurningCollapse()
{
    SetState(e_WalkerBurningCollapse);
    SetWay(m_pNoMoveWay.get());
    m_fCurrentSpeed = 0.0f;
    m_vDeathImpulse = {0.0f, -300.0f, 0.0f};
    m_fDeathSpin = RandomIn(1.0f, 4.0f);
    const bool bFirst = RandomInt(2) == 0;
    const int32_t nAnim = bFirst ? kWalkerBurningCollapseAnims[0] : kWalkerBurningCollapseAnims[1];
    m_nUpperAnim = -1;
    m_nCurrentAnim = -1;
    PlayAnimation(nAnim, false);
    // The wait is shorter than the animation, so Die is called before the clip ends: a length of 2
    // leaves 1.6 for the first clip and 1.45 for the second. The cut belongs to the clip chosen
    // above and must change with it.
    m_fStateTimer = GetAnimationDuration(nAnim) - (bFirst ? 0.4f : 0.55f);
}

// A burning walker answers false even while it still has health, so callers of this test pass it
// over.
bool CZombieSimple::IsVisibleAndAlive() { return !IsBurning() && CGenericNpc::IsVisibleAndAlive(); }

float CZombieSimple::GetAnimationRate(int32_t p_nAnim)
{
    // Both tests are needed: the factor keeps its last value after the run, and outside that state
    // the shared rate applies.
    if (p_nAnim == kWalkerBurningRunAnim && m_nState == e_WalkerBurningRun)
        return m_fBurnRunFactor;
    return CGenericNpc::GetAnimationRate(p_nAnim);
}
