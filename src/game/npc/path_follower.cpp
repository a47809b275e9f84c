/*
 * Moves a bound character along a copied list of waypoints, one step per Update. Start picks the
 * first waypoint and resets the walk; each Update then takes one course: a catch-up move outside
 * the active list, a fall step, a landing pause, or a walking step. The walking step moves first,
 * then works out how far the waypoint still is, steers, and last advances the index; a remaining
 * distance of zero is what passes a waypoint. Bind must come before Start, which reads the owner's
 * position.
 */
#include "game/npc/path_follower.h"

#include <algorithm>
#include <cmath>

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "platform/angles.h"
#include "script/gameplay/pathfinding_graph.h"

namespace
{
bool g_bAvoidanceSuspended = false;
constexpr int32_t kMaxPath = 100;

float GroundDistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
// Two points at the same ground position give the zero vector, so callers get a dot product of 0
// instead of a division by zero.
SVector3 GroundUnit(const SVector3& p_rFrom, const SVector3& p_rTo)
{
    SVector3 v = {p_rTo.x - p_rFrom.x, 0.0f, p_rTo.z - p_rFrom.z};
    const float l = std::sqrt(v.x * v.x + v.z * v.z);
    if (l > 0.0f)
        v = {v.x / l, 0.0f, v.z / l};
    return v;
}
float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
void ShowPathfindingVolumes(bool p_bShow)
{
    if (auto pfn = GetPathfindingVolumeHooks().m_pfnShowPathfindingVolumes)
        pfn(p_bShow);
}

// The collision volumes only the pathfinding sees take part in the
// follower's tests while it runs, and are hidden again when it ends.
struct SPathfindingVolumesShown
{
    SPathfindingVolumesShown() { ShowPathfindingVolumes(true); }
    ~SPathfindingVolumesShown() { ShowPathfindingVolumes(false); }
};
} // namespace

void SetCrowdAvoidanceSuspended(bool p_bSuspended) { g_bAvoidanceSuspended = p_bSuspended; }

void CPathFollower::Bind(CCharacterMessage* p_pCharacter)
{
    m_pOwner = p_pCharacter;
    m_bFollowing = false;
    m_bOwnerIsPlayer = p_pCharacter != nullptr && p_pCharacter->GetCategory() == 1;
    m_fLandingPause = 0.6f;
}

void CPathFollower::GetDestination(SVector3* p_pOut) const
{
    *p_pOut = m_bFollowing ? m_pWaypoints[Last()] : m_pOwner->GetPosition();
}

// The slow time grows with the angle between the move direction and the point: none for a cosine
// above 0.2, 0.125 s at -0.4, and 0.25 s when the point lies straight behind. It also zeroes the
// speed, which is why Start restores a kept speed only after this call.
void CPathFollower::TurnSlowDown(const SVector3& p_rPoint)
{
    SVector3 d;
    m_pOwner->GetMoveDirection(&d);
    const float c = Dot(d, GroundUnit(m_pOwner->GetPosition(), p_rPoint));
    m_fTurnSlowTime = c > 0.2f ? 0.0f : (1.0f - (c + 1.0f) / 1.2f) * 0.25f;
    m_fSpeed = 0.0f;
    m_fRemaining = m_fWantedSpeed * 0.5f;
}

void CPathFollower::Start(const SVector3* p_pWaypoints, int32_t p_nCount, float p_fSpeed, int32_t, bool p_bReverse,
                          int32_t p_nStartIndex, bool p_bKeepSpeed, bool p_bPrecise)
{
    const float fSpeedBefore = m_fSpeed;
    // The list is copied: a later search writes into the owner's buffer.
    m_nCount = std::min(std::max(p_nCount, 0), kMaxPath);
    // The owner may pass this follower's own buffer back in; copying a range onto itself is not
    // allowed for std::copy.
    if (p_pWaypoints != m_avPath)
        std::copy(p_pWaypoints, p_pWaypoints + m_nCount, m_avPath);
    m_pWaypoints = m_avPath;
    m_fWantedSpeed = p_fSpeed;
    m_bFollowing = true;
    m_bPrecise = p_bPrecise;
    if (m_nCount < 1)
    {
        m_bFollowing = false;
        return;
    }
    m_bReverse = p_bReverse;
    m_nSearchesHere = 0;
    m_nIndex = p_nStartIndex >= 0 && p_nStartIndex < m_nCount ? p_nStartIndex : (p_bReverse ? m_nCount - 1 : 0);
    // Within 50 units on the ground the first waypoint counts as reached. If it is also the last,
    // the walk ends at once unless it is a precise one.
    if (GroundDistanceSq(m_pOwner->GetPosition(), m_pWaypoints[m_nIndex]) < 2500.0f)
    {
        if (m_nIndex != Last())
            m_nIndex = Next(m_nIndex);
        else if (!p_bPrecise)
        {
            m_bFollowing = false;
            return;
        }
    }
    m_bAfterController = true;
    m_fRemaining = p_fSpeed * 0.5f;
    m_bAtController = false;
    TurnSlowDown(m_pWaypoints[m_nIndex]);
    m_fSpeed = p_bKeepSpeed ? fSpeedBefore : 0.0f;
    m_fSide = m_fLastAvoidTime = m_fAvoidTime = m_fStuckTime = 0.0f;
    m_pAvoidIgnore = nullptr;
    m_fStartTime = CharacterNow();
    m_bFalling = m_bLanding = false;
    m_fFallSpeed = 0.0f;
    if (m_fSpeed < 10.0f)
        m_fFinalTime = 0.0f;
}

void CPathFollower::Replan()
{
    // The old destination is kept before the search; on success the walk
    // starts again from the new list's start, on failure it stops. Searches
    // that keep the owner at one place (a path it cannot walk) end in giving
    // the destination up.
    const SVector3 vLast = m_pWaypoints[Last()];
    const SVector3 vHere = m_pOwner->GetPosition();
    if (m_nSearchesHere > 0 &&
        GroundDistanceSq(vHere, m_vSearchPlace) < kFruitlessSearchDistance * kFruitlessSearchDistance)
        ++m_nSearchesHere;
    else
    {
        m_nSearchesHere = 1;
        m_vSearchPlace = vHere;
    }
    // The place stays that of the first search in the series. Standing still, calls one to three
    // search, and the fourth finds the count at 4 and gives up without searching.
    if (m_nSearchesHere > kFruitlessSearchLimit)
    {
        m_bFollowing = false;
        m_nSearchesHere = 0;
        m_pOwner->OnDestinationUnreachable(vLast);
        return;
    }
    ++m_nSearches;
    SVector3 avNew[kMaxPath];
    const int32_t nMax = std::min(m_pOwner->GetMaxPathNodes() > 0 ? m_pOwner->GetMaxPathNodes() : kMaxPath, kMaxPath);
    const int32_t n = GetCharacterServices().m_fnFindPath(m_pOwner->GetPosition(), vLast, avNew, nMax);
    if (n < 1)
    {
        m_bFollowing = false;
        return;
    }
    // The search's last node is replaced by the exact old destination, so repeated searches do not
    // let it drift. The new list runs from the owner to it, hence the forward walk below even if
    // the old one was reversed.
    avNew[n - 1] = vLast;
    const float fWanted = m_fWantedSpeed;
    const int32_t nSearchesHere = m_nSearchesHere;
    Start(avNew, n, fWanted, 0, false, -1, true, m_bPrecise);
    // Start clears the count, so it is put back here; otherwise the limit would never be reached.
    m_nSearchesHere = nSearchesHere;
}

void CPathFollower::Update()
{
    if (!m_bFollowing || m_pOwner == nullptr)
        return;
    CCharacterMessage& o = *m_pOwner;
    const float dt = CharacterFrameTime();
    m_fWantedSpeed = o.GetWantedSpeed();
    float fAim = 0.0f;
    if (o.GetAimBone(&fAim))
        m_fWantedSpeed = fAim;
    if (!o.m_bInActiveList)
    {
        InactiveFollow();
        return;
    }
    if (m_bFalling)
    {
        FallStep(dt);
        return;
    }
    if (m_bLanding)
    {
        m_fLandingTime += dt;
        if (m_fLandingTime >= m_fLandingPause)
            m_bLanding = false;
        return;
    }
    // Lives until Update returns, so each exit below hides the volumes again.
    const SPathfindingVolumesShown oVolumes;
    if (m_fSpeed < m_fWantedSpeed)
        m_fSpeed = std::min(m_fSpeed + 1200.0f * dt, m_fWantedSpeed);
    else
        m_fSpeed = std::max(m_fSpeed - 1200.0f * dt, m_fWantedSpeed);
    if (m_fTurnSlowTime > 0.0f)
        m_fTurnSlowTime -= dt;
    SVector3 D;
    o.GetMoveDirection(&D);
    const SVector3 vOwner = o.GetPosition();
    const SVector3 w = m_pWaypoints[m_nIndex];
    const SVector3 u = GroundUnit(vOwner, w);
    const float F = GroundDistanceSq(vOwner, w);
    float fStep = dt * m_fSpeed;
    bool bEnds = false;
    const int32_t nLast = Last();
    // The step is cut so that it does not overshoot the last waypoint. Before the first waypoint
    // of a walk has been passed, a step that would reach the last one also ends the walk, even
    // though the index still points one short of it.
    if (m_nIndex == nLast && fStep * fStep >= F)
        fStep = std::sqrt(F);
    else if (Inside(Next(m_nIndex)) && Next(m_nIndex) == nLast && m_bAfterController)
    {
        const float fLastSq = GroundDistanceSq(vOwner, m_pWaypoints[nLast]);
        if (fStep * fStep >= fLastSq)
        {
            fStep = std::sqrt(fLastSq);
            bEnds = true;
        }
    }
    const SVector3 vTarget = {vOwner.x + D.x * fStep, vOwner.y, vOwner.z + D.z * fStep};
    // The move itself, with its ledge test, must not collide with the pathfinding volumes; they
    // return for the sight test and the steering that follow.
    ShowPathfindingVolumes(false);
    MoveStep(vOwner, vTarget);
    ShowPathfindingVolumes(true);
    const float fMoved = std::sqrt(GroundDistanceSq(vOwner, o.GetPosition()));
    if (bEnds)
    {
        m_bFollowing = false;
        return;
    }
    if (m_bFalling)
        return;
    if (Dot(D, u) < 0.0f)
        m_fSpeed = std::max(m_fSpeed - 1000.0f * dt, 0.0f);
    if (m_nIndex != nLast)
        m_fFinalTime = 0.0f;
    // How far the waypoint still is.
    if (F <= fStep * fStep)
        m_fRemaining = 0.0f;
    else
    {
        const float fDist = std::sqrt(F);
        // The first case means the distance has hardly changed since the last frame: with a step
        // of 6, a stored 100 and a measured 98 differ by 2, less than 3. Near the last waypoint
        // this ends an imprecise walk, while a precise one goes on until it is within 30 units.
        // Other waypoints within 500 units get the sight test at any pace.
        if ((fDist < 250.0f && std::fabs(m_fRemaining - fDist) < fStep * 0.5f) || (fDist < 500.0f && m_nIndex != nLast))
        {
            if (m_nIndex == nLast)
            {
                if (!m_bPrecise)
                    m_fRemaining = 0.0f;
                else if (CharacterNow() - m_fStartTime < 0.7f)
                {
                    m_fRemaining = fDist;
                    if (fStep > 0.0f)
                        m_fFinalTime += dt;
                    // This time survives a restart that keeps a speed of 10 or more, so it can add
                    // up over several searches.
                    if (m_fFinalTime > 1.0f)
                        m_fRemaining = 0.0f;
                }
                else
                    m_fRemaining = fDist > 30.0f ? fDist : 0.0f;
            }
            else
            {
                const SVector3 vNext = m_pWaypoints[Next(m_nIndex)];
                const bool bBlocked = GetCharacterServices().m_fnSegmentBlocked(
                    {vOwner.x, vOwner.y + 50.0f, vOwner.z}, {vNext.x, vNext.y + 5.0f, vNext.z});
                if (bBlocked)
                    m_fRemaining = fDist;
                else
                {
                    m_fRemaining = 0.0f;
                    ++m_nShortcuts;
                }
            }
        }
        else
            m_fRemaining = fDist;
    }
    // Progress.
    if (fMoved < fStep * 0.5f)
    {
        m_fStuckTime += dt;
        // Less than half the intended step for 0.7 s counts as stuck, but not in the first second
        // after a start. A step of zero length never counts, so a character told to stand still
        // does not search.
        if (m_fStuckTime > 0.7f && CharacterNow() - m_fStartTime > 1.0f)
        {
            Replan();
            return;
        }
    }
    else
        m_fStuckTime = 0.0f;
    if (m_fTurnSlowTime <= 0.0f && m_fSpeed < m_fWantedSpeed)
        m_fSpeed = std::min(m_fSpeed + 500.0f * dt, m_fWantedSpeed);
    Steer(D);
    // Shortcut along the next leg.
    if (m_nIndex != nLast)
    {
        const SVector3 A = m_pWaypoints[m_nIndex];
        const SVector3 B = m_pWaypoints[Next(m_nIndex)];
        const SVector3 m = GroundUnit(A, B);
        const float L = std::sqrt(GroundDistanceSq(A, B));
        const SVector3 vNow = o.GetPosition();
        // Projects the owner onto the leg from this waypoint to the next. With A at x 0, B at x
        // 300 and the owner at x 40, z 60, t is 40 and the leg is 60 units away, under the limit
        // of 100, so A is passed without being touched.
        const float t = (vNow.x - A.x) * m.x + (vNow.z - A.z) * m.z;
        if (t > 0.0f && t < L && GroundDistanceSq(vNow, {A.x + m.x * t, 0.0f, A.z + m.z * t}) < 10000.0f)
        {
            if (m_fRemaining > 0.0f)
                ++m_nShortcuts;
            m_fRemaining = 0.0f;
        }
    }
    if (m_fRemaining <= 0.0f)
    {
        // Past the final waypoint the index lies outside the list, so following must end here
        // before anything reads it again.
        m_nIndex = Next(m_nIndex);
        m_bAfterController = false;
        if (!Inside(m_nIndex))
            m_bFollowing = false;
    }
}

bool CPathFollower::MoveStep(const SVector3& p_rFrom, const SVector3& p_rTo)
{
    CCharacterMessage& o = *m_pOwner;
    SVector3 N = p_rTo;
    GetCharacterServices().m_fnSlideAlongGround(N, p_rFrom, p_rTo, o.GetRadius(), 30.0f, 100.0f, false);
    const SGroundProbe g = ProbeCharacterGround({N.x, N.y + 80.0f, N.z});
    if (g.m_nKind != 0)
        N.y = g.m_fHeight;
    if (!m_bOwnerIsPlayer)
        o.UpdateSpecialGround(CharacterFrameTime(), true);
    // The test may change N, to begin a fall or to refuse the step, so it has to run before the
    // position is set.
    const bool bSnap = LedgeTest(N, p_rFrom);
    o.SetPosition(N, bSnap);
    return true;
}

void CPathFollower::StartFall(SVector3& p_rNew, const SVector3& p_rOld)
{
    m_bFalling = true;
    m_fFallSpeed = 0.0f;
    SVector3 G;
    m_pOwner->GetGroundPoint(&G);
    p_rNew = {G.x, p_rOld.y, G.z};
    m_fFallStartHeight = p_rOld.y;
}

// Decides whether the step is ordinary, starts a fall or is refused. Ground steeper than about 53
// degrees (normal height below 0.6) starts a fall at once; a drop under 50 units is plain walking.
bool CPathFollower::LedgeTest(SVector3& N, const SVector3& O)
{
    const SGroundProbe g = ProbeCharacterGround({N.x, N.y + 1.0f, N.z});
    if (g.m_nKind != 0 && g.m_fNormalY < 0.6f)
    {
        StartFall(N, O);
        return false;
    }
    const float fDrop = O.y - N.y;
    if (fDrop < 50.0f)
        return false;
    const SVector3 w = m_pWaypoints[m_nIndex];
    // A drop is taken as a fall unless it ends 150 or more below the waypoint and is at least the
    // owner's reach. From 300 down to 100 with the waypoint at 300, a reach of 150 refuses the
    // step and a reach of 250 allows it.
    if (m_pOwner->IsAppearingOnSpawner() || m_pOwner->GetReach() > fDrop || !(N.y <= w.y - 150.0f))
    {
        StartFall(N, O);
        return false;
    }
    // The drop would take the owner away from its path: back to the edge.
    SCharacterServices& rServices = GetCharacterServices();
    SVector3 vHit, vNormal;
    const int32_t nKind = rServices.m_fnSegmentHit({N.x, O.y - 100.0f, N.z}, O, &vHit, &vNormal);
    if (nKind == 0)
    {
        N = O;
        return false;
    }
    SVector3 n = {vNormal.x, 0.0f, vNormal.z};
    const float l = std::sqrt(n.x * n.x + n.z * n.z);
    if (l > 0.0f)
        n = {n.x / l, 0.0f, n.z / l};
    const float k = 1.5f * Dot({vHit.x - O.x, vHit.y - O.y, vHit.z - O.z}, n);
    const SVector3 Q = {N.x + n.x * k, O.y, N.z + n.z * k};
    SVector3 vGround, vGroundNormal;
    const int32_t nGround =
        rServices.m_fnSegmentHit({Q.x, Q.y + 10.0f, Q.z}, {Q.x, Q.y - 50.0f, Q.z}, &vGround, &vGroundNormal);
    // The shifted spot is taken only with walkable ground from 10 above to 50 below it; otherwise
    // the owner stays where it was. This is the one case that returns true.
    if (nGround != 0 && vGroundNormal.y >= 0.6f)
    {
        N = Q;
        return true;
    }
    N = O;
    return false;
}

void CPathFollower::FallStep(float dt)
{
    CCharacterMessage& o = *m_pOwner;
    m_fFallSpeed = std::max(m_fFallSpeed - 800.0f * dt, -1500.0f);
    m_fSpeed = std::max(m_fSpeed - 800.0f * dt, 0.0f);
    SVector3 P, D;
    o.GetGroundPoint(&P);
    o.GetMoveDirection(&D);
    const SVector3 T = {P.x + D.x * m_fSpeed * dt, P.y + m_fFallSpeed * dt, P.z + D.z * m_fSpeed * dt};
    SVector3 R = T;
    GetCharacterServices().m_fnSlideAlongGround(R, P, T, o.GetRadius(), 30.0f, 100.0f, true);
    o.SetPosition(R, false);
    const SGroundProbe g = ProbeCharacterGround({R.x, R.y + 5.0f, R.z});
    if (g.m_nKind != 0 && R.y - g.m_fHeight < 5.0f)
    {
        if (g.m_fNormalY > 0.6f)
        {
            m_bFalling = false;
            o.SetPosition({R.x, g.m_fHeight, R.z}, false);
            // Only a fall of more than 200 units ends in the pause: from 500 to 250 it does, from
            // 500 to 350 it does not. On ground too steep to land on, the speed is held at 150 or
            // more so the fall slides onward.
            if (m_fFallStartHeight - g.m_fHeight > 200.0f)
            {
                m_bLanding = true;
                m_fLandingTime = 0.0f;
            }
        }
        else
            m_fSpeed = std::max(m_fSpeed, 150.0f);
    }
}

// Spends all the time since the owner's move clock in one call, without collision or ground tests.
// At speed 200 after 3 s the budget is 600: waypoints 250 and then 250 further are passed, and the
// last 100 are walked toward the next one.
void CPathFollower::InactiveFollow()
{
    CCharacterMessage& o = *m_pOwner;
    m_fSpeed = m_fWantedSpeed;
    m_fSide = 0.0f;
    m_bAfterController = false;
    m_fRemaining = 0.0f;
    const float fNow = CharacterNow();
    float fBudget = m_fSpeed * (fNow - o.m_fMoveClock);
    o.m_fMoveClock = fNow;
    while (fBudget > 0.0f && m_bFollowing)
    {
        const SVector3 w = m_pWaypoints[m_nIndex];
        const SVector3 p = o.GetPosition();
        const float d = std::sqrt(DistanceSq(p, w));
        if (fBudget > d)
        {
            o.SetPosition(w, false);
            m_nIndex = Next(m_nIndex);
            if (!Inside(m_nIndex))
                m_bFollowing = false;
            fBudget -= d;
            continue;
        }
        const SVector3 u = GroundUnit(p, w);
        o.SetMoveDirection(u);
        o.SetPosition({p.x + u.x * fBudget, p.y, p.z + u.z * fBudget}, false);
        fBudget = 0.0f;
    }
}

void CPathFollower::Steer(const SVector3& D)
{
    CCharacterMessage& o = *m_pOwner;
    const float dt = CharacterFrameTime();
    const float fNow = CharacterNow();
    const SVector3 vOwner = o.GetPosition();
    CCharacterMessage* pObstacle = nullptr;
    SVector3 uObstacle = {0, 0, 0};
    if (m_fSpeed == 0.0f)
        m_fLastAvoidTime = -10.0f;
    else
    {
        float fBest = 22500.0f;
        for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
        {
            CCharacterMessage* p = GetActiveCharacter(i);
            if (p == nullptr || p == &o || p->GetCategory() == 1)
                continue;
            const SVector3 q = p->GetPosition();
            const float d2 = DistanceSq(vOwner, q);
            // The limit starts at 150 units and shrinks to the nearest character accepted so far;
            // of two equally near, the first in the list wins.
            if (d2 > fBest || (pObstacle != nullptr && d2 == fBest))
                continue;
            if (p->IsDead() || !p->IsEnabledByQuests())
                continue;
            const SVector3 u = GroundUnit(vOwner, q);
            if (D.x * u.x + D.z * u.z + D.y * (q.y - vOwner.y) <= 0.6f)
                continue;
            pObstacle = p;
            uObstacle = u;
            fBest = d2;
        }
    }
    // Turn speed from the angle still to turn.
    const SVector3 w = m_pWaypoints[Inside(m_nIndex) ? m_nIndex : Last()];
    const float a = AngleDistance(HeadingFromDirection(D), HeadingBetweenPoints(vOwner, w));
    // The turn rate is 108 degrees per second up to 18 degrees off, 234 at 54 degrees and 360 from
    // 90 degrees on, before the animation factor.
    float fRate = (0.6f * ANGLE_PI + 1.4f * ANGLE_PI * std::clamp((std::fabs(a) - 0.1f * ANGLE_PI) / (0.4f * ANGLE_PI),
                                                                   0.0f, 1.0f)) *
                  o.GetAnimSpeedFactor();
    if (m_fSpeed <= 100.0f || m_fWantedSpeed < 100.0f)
        fRate *= 3.0f;
    if (pObstacle != nullptr && pObstacle != m_pAvoidIgnore && !g_bAvoidanceSuspended)
    {
        // Above zero the avoid time counts how long the owner has been avoiding, below zero how
        // long its way has been clear. The old value is needed further down, after the reset.
        float fOld = m_fAvoidTime;
        if (m_fAvoidTime < 0.0f)
            m_fAvoidTime = 0.0f;
        m_fAvoidTime += dt;
        if (DistanceSq(vOwner, pObstacle->GetPosition()) < 2500.0f)
            m_fSpeed = std::max(m_fSpeed - 1000.0f * dt, 0.0f);
        if (m_fSide != 0.0f)
        {
            if (m_fAvoidTime > 1.0f)
            {
                // Still blocked after a second on one side, the owner tries the other.
                m_fSide = -m_fSide;
                m_fAvoidTime -= 1.0f;
            }
        }
        else if (pObstacle->GetPathFollowValue() == 0.0f)
        {
            const SVector3 p = {D.z, 0.0f, -D.x};
            const float c = p.x * uObstacle.x + p.z * uObstacle.z;
            // Side -1 lowers the heading. Moving along +x with the obstacle toward +z, c is
            // negative, and the owner turns toward -z, away from it.
            m_fSide = c < 0.0f ? -1.0f : 1.0f;
            if (std::fabs(c) < 0.2f)
            {
                // With the obstacle almost dead ahead either side would do, so a segment checks
                // the chosen one and a hit of kind 2 or 3 switches it.
                const float s = m_fSide < 0.0f ? 1.0f : -1.0f;
                const SVector3 vEnd = {vOwner.x + 100.0f * (D.x + s * p.x), vOwner.y + 50.0f,
                                       vOwner.z + 100.0f * (D.z + s * p.z)};
                const int32_t nKind =
                    GetCharacterServices().m_fnSegmentHit({vOwner.x, vOwner.y + 50.0f, vOwner.z}, vEnd, nullptr, nullptr);
                if (nKind == 2 || nKind == 3)
                    m_fSide = -m_fSide;
            }
            if (fOld > -1.0f)
                m_fSide = -m_fSide;
        }
        else
            m_fSide = pObstacle->GetPathFollowValue();
        m_fLastAvoidTime = fNow;
        const float h = HeadingFromDirection(D) + dt * fRate * m_fSide;
        o.SetMoveDirection({std::cos(h), 0.0f, std::sin(h)});
        return;
    }
    m_fSide = 0.0f;
    if (m_fAvoidTime > 0.0f)
        m_fAvoidTime = 0.0f;
    m_fAvoidTime -= dt;
    // After avoiding, the heading is held for the time 100 units take, 0.5 s at speed 200; turning
    // back at once would aim the owner at the obstacle again.
    if (m_fWantedSpeed > 0.0f && fNow - m_fLastAvoidTime < 100.0f / m_fWantedSpeed)
        return;
    o.TurnTowards(w, 0.0f, fRate, 0);
}
