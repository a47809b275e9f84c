// The hand-held follow camera: keeps a distance and a height from a moving
// instance with eased moves, looks at a point above it through the player's
// Target camera, and when the line of sight is cut retraces the trail the
// instance left until it sees it again.
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "scene/camera/camera_math.h"
#include "scene/camera/camera_motions.h"
#include "scene/camera/cameras.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/collision.h"
#include "scene/world/curves.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

namespace
{
constexpr float kHeadHeight = 140.0f;
constexpr float kSweepStep = 35.0f;
constexpr float kTrailSpeed = 1000.0f;
// Larger than kHeadHeight, so a fully lowered look point lies 10 units below the instance's
// position.
constexpr float kLoweringMax = 150.0f;
// Seconds either stuck counter may gather before Update restarts the camera.
constexpr float kStuckLimit = 1.0f;

SVector3 Horizontal(const SVector3& v) { return {v.x, 0.0f, v.z}; }

// The instance's first rotation axis in the horizontal plane.
SVector3 InstanceAxis(CVantorInstance* p_pInstance)
{
    // An instance that is not polygonal has no rotation to read here and gets the world's x axis.
    if (auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(p_pInstance))
        return Normalized({pPolygonal->m_aafRotation[0][0], 0.0f, pPolygonal->m_aafRotation[0][2]});
    return {1, 0, 0};
}
} // namespace

void CVantorCameraMotion_HandCamera::SetDistances(float a, float b, float c)
{
    // Equal near and far limits leave no free band: DistanceKeeping then pulls or pushes toward
    // exactly this distance.
    m_fDistance = m_fNear = m_fFar = a;
    m_fHeight = b;
    m_fTargetHeight = c;
}

void CVantorCameraMotion_HandCamera::SaveDistances()
{
    // There is one set of slots, so a second save replaces the first. The slot order must match
    // RestoreDistances.
    m_afSaved[0] = m_fNear;
    m_afSaved[1] = m_fFar;
    m_afSaved[2] = m_fDistance;
    m_afSaved[3] = m_fHeight;
    m_afSaved[4] = m_fTargetHeight;
}

void CVantorCameraMotion_HandCamera::RestoreDistances()
{
    m_fNear = m_afSaved[0];
    m_fFar = m_afSaved[1];
    m_fDistance = m_afSaved[2];
    m_fHeight = m_afSaved[3];
    m_fTargetHeight = m_afSaved[4];
}

// Places the camera by running Update on simulated time, so the record's instance has to be set
// beforehand. Without one each Update returns early and the output is just the start point.
void CVantorCameraMotion_HandCamera::Start(CVantorCameraMotionManager& p_rManager, const SVector3& p_rStart)
{
    SHandCameraRecord& R = p_rManager.m_Params.m_Hand;
    m_pRecord = &R;
    m_nState = e_Follow;
    m_afStuck[0] = m_afStuck[1] = 0.0f;
    m_nTrailCount = m_nTrailRead = 0;
    m_vCamera = p_rStart;
    m_bFirstStep = 1;
    R.m_nCommand = 0;
    if (R.m_pInstance != nullptr)
    {
        SVector3* pPosition = nullptr;
        R.m_pInstance->GetPositionPtr(&pPosition);
        R.m_pFollowed = pPosition;
        // Nobody has told the camera where the instance faces yet: behind is
        // along its first axis, where the start point lies.
        if (Length(R.m_vDirection) == 0.0f)
            R.m_vDirection = Scaled(InstanceAxis(R.m_pInstance), -1.0f);
    }
    if (R.m_pFollowed != nullptr)
        m_vTarget = m_vPreviousTarget = Sum(*R.m_pFollowed, {0, m_fTargetHeight, 0});
    // The reset request makes the first update snap behind the target, the warm-up flag selects
    // easing toward the wanted point instead of distance keeping, and the fast approach raises
    // that easing from 3 to 7.
    R.m_bResetRequest = R.m_bFastApproach = R.m_bWarmUp = 1;
    R.m_nCellHint = -1;
    SVector3 vOut;
    Update(0.1f, nullptr, p_rManager, vOut);
    // Together with the first call this simulates 0.5 s. Each 0.04 s step covers 0.28 of the
    // remaining horizontal gap when nothing interferes, so ten of them leave about 4 per cent.
    for (int32_t i = 0; i < 10 && m_bWarmUp != 0; ++i)
        Update(0.04f, nullptr, p_rManager, vOut);
    R.m_bResetRequest = R.m_bFastApproach = R.m_bWarmUp = 0;
    p_rManager.m_vOutput = m_vCamera;
}

int32_t CVantorCameraMotion_HandCamera::Update(float p_fDt, const float*, CVantorCameraMotionManager& p_rManager,
                                               SVector3& p_rOut)
{
    SHandCameraRecord& R = p_rManager.m_Params.m_Hand;
    m_pRecord = &R;
    if (R.m_pInstance == nullptr)
        return 1;
    // 1. The player's Target camera looks at the look point.
    FollowWithTargetCamera(R.m_nPlayer, &m_vLookPoint, 0.0f);
    // 2.
    SVector3* pPosition = nullptr;
    R.m_pInstance->GetPositionPtr(&pPosition);
    R.m_pFollowed = pPosition;
    m_fDt = p_fDt;
    // Both flags are derived anew from the record's command in each update, since Step clears them
    // at its end.
    m_bLookLower = R.m_nCommand == 1 ? 1 : 0;
    m_bFollowHeight = R.m_nCommand == 2 ? 1 : 0;
    m_bWarmUp = R.m_bWarmUp;
    // The record's direction points from the instance toward the camera's side, while Step wants
    // the direction from the camera to the target, hence the sign change.
    Step(*R.m_pFollowed, R.m_nCellHint, Scaled(R.m_vDirection, -1.0f));
    // 3.
    m_vLookPoint = m_vTarget;
    p_rOut = m_vCamera;
    // 4. A stuck camera starts again right behind the instance.
    if ((m_afStuck[0] > kStuckLimit || m_afStuck[1] > kStuckLimit) && m_bRestarting == 0)
    {
        // Start calls Update, which could find the camera stuck and come back here; the flag stops
        // that recursion.
        m_bRestarting = 1;
        const SVector3 vAxis = InstanceAxis(R.m_pInstance);
        const SVector3 vStart = {R.m_pFollowed->x - 20.0f * vAxis.x, R.m_pFollowed->y - 15.0f,
                                 R.m_pFollowed->z - 20.0f * vAxis.z};
        const float fHeight = m_fHeight;
        // With no height the restart settles level with the target, close to the instance. The
        // real height is put back afterwards, and the following updates climb to it gradually.
        m_fHeight = 0.0f;
        Start(p_rManager, vStart);
        m_fHeight = fHeight;
        m_bRestarting = 0;
        // Start has moved the camera, so the position written above is out of date.
        p_rOut = m_vCamera;
    }
    return 0;
}

// Runs one update: the current state fills m_vVelocity and m_vCollisionOffset, which are
// displacements for this step and not speeds, their sum moves the camera once, and the orientation
// is computed from where it ends.
void CVantorCameraMotion_HandCamera::Step(const SVector3& p, int32_t p_nCell, const SVector3& p_rDirection)
{
    // 1.
    m_vCollisionOffset.Zero();
    m_vVelocity.Zero();
    SVector3 d = Normalized(p_rDirection);
    // Without a given direction the horizontal line from the camera to the last target is used, so
    // this must run before m_vTarget is replaced.
    if (Length(d) == 0.0f)
        d = Normalized(Horizontal(Difference(m_vTarget, m_vCamera)));
    m_vTarget = Sum(p, {0, m_fTargetHeight, 0});
    m_vHead = Sum(p, {0, kHeadHeight, 0});
    m_vPreviousCamera = m_vCamera;
    if (m_nState == e_FollowWarm && m_bWarmUp == 0)
        m_nState = e_Follow;
    // 2. The line of sight is cut: follow the trail.
    if (m_nState != e_Trail && m_nState != e_Goal && m_nState != 3)
    {
        CollideSegment(m_vCamera, m_vTarget, p_nCell);
        if (g_CollisionResult.m_nKind != e_CollisionNone && !IsCameraTransparentHit())
        {
            m_nState = e_Trail;
            // The trail opens with the camera's own place, then the last target position and the
            // present one, so the camera can walk the way the instance went. The camera is then
            // shifted by the reverse of the target's latest move, after its old place was stored.
            m_avTrail[0] = m_vCamera;
            m_avTrail[1] = m_vPreviousTarget;
            m_avTrail[2] = m_vTarget;
            m_nTrailCount = 3;
            m_nTrailRead = 0;
            m_vCamera.Add(Difference(m_vPreviousTarget, m_vTarget));
        }
    }
    // 3.
    if (m_nState == e_Follow || m_nState == e_FollowWarm)
        FollowStep(d, p_nCell, p);
    else if (m_nState == e_Trail)
    {
        TrailStep(p_nCell);
        // Time on the trail is taken off the counter that FollowStep adds to when it is blocked.
        m_afStuck[1] -= m_fDt;
    }
    else if (m_nState == e_Goal)
    {
        // Covers the fraction m_fDt of the remaining way, so it slows as it nears: 100 units at
        // 0.02 s gives a move of 2. The last 3 units are closed at once, as the easing alone would
        // never arrive.
        const SVector3 vToGoal = Difference(m_vGoal, m_vCamera);
        if (Length(vToGoal) > 3.0f)
            m_vCamera.Add(Scaled(vToGoal, m_fDt));
        else
            m_vCamera = m_vGoal;
        OrientationStep(d, p);
    }
    // 4.
    m_vCamera.Add(Sum(m_vVelocity, m_vCollisionOffset));
    OrientationStep(d, p);
    m_vLastDirection = d;
    // Must come after the state's work, which compares the new target with the previous one and
    // puts the previous one on the trail.
    m_vPreviousTarget = m_vTarget;
    m_bLookLower = m_bFollowHeight = 0;
    m_bFirstStep = 0;
}

void CVantorCameraMotion_HandCamera::FollowStep(const SVector3& d, int32_t p_nCell, const SVector3&)
{
    SHandCameraRecord* R = m_pRecord;
    // 1.
    if (R != nullptr && R->m_bResetRequest != 0)
    {
        // The snap puts the whole way into the velocity, and the return skips the limits and
        // obstacle tests below, so the camera lands there in this step.
        SnapBehind(d, p_nCell);
        R->m_bResetRequest = 0;
        return;
    }
    // 2.
    if (m_bWarmUp != 0)
    {
        const SVector3 vWanted = Difference(m_vTarget, Scaled(d, m_fDistance));
        const float k = (R != nullptr && R->m_bFastApproach != 0) ? 7.0f : 3.0f;
        m_vVelocity = Scaled(Difference(vWanted, m_vCamera), k * m_fDt);
    }
    else
        DistanceKeeping(d);
    // 3. The ring: a settled camera does not cross the line behind the target
    // and ends on the ring of the wanted distance rather than across it.
    const SVector3 vTargetMove = Horizontal(Difference(m_vTarget, m_vPreviousTarget));
    if (m_bWarmUp != 0 && Length(vTargetMove) < 0.5f)
    {
        const SVector3 vFrom = Horizontal(Difference(m_vCamera, m_vTarget));
        const SVector3 vTo = Sum(vFrom, Horizontal(m_vVelocity));
        // The sign of the cross product's y tells on which side of the line through the target the
        // camera is. A change of sign within 10 units of the wanted distance would make it sway
        // around that line, so the horizontal move is dropped.
        if (std::fabs(Length(vFrom) - m_fDistance) < 10.0f &&
            Cross(d, vFrom).y * Cross(d, vTo).y < 0.0f)
            m_vVelocity = {0, m_vVelocity.y, 0};
        const float fFrom = Length(vFrom) - m_fDistance;
        const float fTo = Length(Sum(vFrom, Horizontal(m_vVelocity))) - m_fDistance;
        if ((fFrom < -5.0f && fTo > 5.0f) || (fFrom > 5.0f && fTo < -5.0f))
        {
            // |vFrom + s v| = distance: the root of smaller magnitude.
            const SVector3 v = Horizontal(m_vVelocity);
            // Solves for the part s of the move that ends on the ring. With a distance of 300, a
            // camera 310 away and a straight inward move of 20, a = 400, b = -12400 and c = 6100
            // give roots 30.5 and 0.5; taking 0.5 moves it 10 units, onto the ring.
            const float a = v.Dot(v), b = 2.0f * vFrom.Dot(v), c = vFrom.Dot(vFrom) - m_fDistance * m_fDistance;
            const float fDisc = b * b - 4.0f * a * c;
            if (a > 0.0f && fDisc >= 0.0f)
            {
                const float r1 = (-b + std::sqrt(fDisc)) / (2.0f * a), r2 = (-b - std::sqrt(fDisc)) / (2.0f * a);
                const float s = std::fabs(r1) < std::fabs(r2) ? r1 : r2;
                m_vVelocity.x *= s;
                m_vVelocity.z *= s;
            }
        }
    }
    // 4. Vertical.
    if (m_bFollowHeight != 0)
        m_vVelocity.y = (m_vCamera.y - m_vTarget.y < 300.0f) ? m_vTarget.y - m_vPreviousTarget.y : 0.0f;
    else
        m_vVelocity.y = (m_fHeight + m_vTarget.y - m_vCamera.y) * 6.0f * m_fDt;
    // 5. Obstacles, and the line of sight from where the camera ends.
    const int32_t nHit = ObstacleCheck(p_nCell);
    // Needs the offset ObstacleCheck has just stored; sight is tested from where the camera will
    // really end.
    const SVector3 vEnd = Sum(Sum(m_vCamera, m_vVelocity), m_vCollisionOffset);
    if (!LineOfSight(vEnd, m_vTarget, p_nCell))
    {
        MoveTowardTarget(p_nCell);
        // Only a camera that is both pushed by an obstacle and without sight counts as stuck.
        if (nHit != 0)
            m_afStuck[1] += m_fDt;
    }
}

void CVantorCameraMotion_HandCamera::DistanceKeeping(const SVector3& d)
{
    SVector3 vAway = Horizontal(Difference(m_vCamera, m_vTarget));
    // Directly above or below the target there is no horizontal direction to move along, so a
    // nudge of 0.1 against d creates one.
    if (Length(vAway) < 0.01f)
    {
        m_vCamera.x -= 0.1f * d.x;
        m_vCamera.z -= 0.1f * d.z;
        vAway = Horizontal(Difference(m_vCamera, m_vTarget));
    }
    const float t = Length(vAway);
    const SVector3 u = Normalized(vAway);
    const float fVertical = (m_vTarget.y - m_vCamera.y + m_fHeight) / 50.0f;
    if (t < m_fNear)
    {
        // Pushes harder the closer the camera is, but never past the near limit: near 300,
        // distance 200 and 0.02 s give 20 units, under the cap of 100.
        const float fMove = std::min((m_fNear / std::max(t, 0.01f)) * m_fDt * 1000.0f / 1.5f, m_fNear - t);
        m_vVelocity = Scaled(u, fMove);
        m_bAway = 0;
    }
    else if (t > m_fNear || (t > m_fFar && m_bAway != 0))
    {
        // The cap is the excess over the far limit, so between near and far the camera stays put.
        // With both at 300, distance 400 and 0.02 s it moves in by about 11.6.
        const float fMove = std::min((t / m_fNear) * 6.5f * m_fDt * 100.0f / 1.5f, std::max(t - m_fFar, 0.0f));
        m_vVelocity = Scaled(u, -fMove);
        m_bAway = 1;
    }
    m_vVelocity.y = fVertical;
}

void CVantorCameraMotion_HandCamera::SnapBehind(const SVector3& d, int32_t p_nCell)
{
    SVector3 vGoal = Difference(m_vTarget, Scaled(Normalized(d), m_fDistance));
    vGoal.y += m_fHeight;
    CollideSegment(m_vTarget, vGoal, p_nCell);
    const float f = g_CollisionResult.m_fDistance;
    // The distance is a fraction of the segment from the target. The result is kept slightly short
    // of the hit: 0.5 becomes 0.4995, and anything from 0.999 up ends at about 0.998.
    if (f > 0.0f && f < 1.1f)
        vGoal = Sum(m_vTarget, Scaled(Difference(vGoal, m_vTarget), std::min(f, 0.999f) * 0.999f));
    m_vVelocity = Difference(vGoal, m_vCamera);
}

void CVantorCameraMotion_HandCamera::AppendTrail(const SVector3& p_rPoint)
{
    if (m_nTrailCount >= kHandCameraTrailCapacity)
    {
        // The flag keeps a full trail from writing a log line at each further point.
        if (m_bTrailFullReported == 0)
        {
            m_bTrailFullReported = 1;
            LogPrint("CVantorCameraMotion_HandCamera : trail full (%d points), point dropped\n",
                     kHandCameraTrailCapacity);
        }
        return;
    }
    m_avTrail[size_t(m_nTrailCount++)] = p_rPoint;
}

void CVantorCameraMotion_HandCamera::TrailStep(int32_t p_nCell)
{
    // 1.
    if (m_nTrailCount > 0 && !LineOfSight(m_avTrail[size_t(m_nTrailCount - 1)], m_vTarget, p_nCell))
    {
        // The last trail point has lost the target, so the previous target position becomes the
        // next corner. If even that one cannot see the target, the trail cannot be joined up: the
        // camera is put beside the target and following resumes.
        if (!LineOfSight(m_vPreviousTarget, m_vTarget, p_nCell))
        {
            m_nState = e_Follow;
            m_vCamera = Sum(m_vTarget, {1, 1, 100});
        }
        AppendTrail(m_vPreviousTarget);
    }
    // 2. Along the trail at its speed.
    float fBudget = m_fDt * kTrailSpeed;
    SVector3 vPos = m_vCamera;
    // Spends the step's distance over as many points as it reaches. At 0.02 s that is 20 units: a
    // point 8 away is passed, and the remaining 12 cover 0.4 of a next stretch of 30.
    while (m_nTrailRead < m_nTrailCount)
    {
        const SVector3& q = m_avTrail[size_t(m_nTrailRead)];
        const float fTo = Length(Difference(q, vPos));
        if (fBudget <= fTo)
            break;
        fBudget -= fTo;
        vPos = q;
        ++m_nTrailRead;
    }
    if (m_nTrailRead < m_nTrailCount)
    {
        const SVector3 vTo = Difference(m_avTrail[size_t(m_nTrailRead)], vPos);
        const float fTo = Length(vTo);
        if (fTo > 0.0f)
            vPos.Add(Scaled(vTo, std::min(1.0f, fBudget / fTo)));
    }
    m_vVelocity = Difference(vPos, m_vCamera);
    // 3.
    m_vSmoothedDirection = Normalized(Sum(m_vSmoothedDirection, Scaled(Normalized(m_vVelocity), 0.15f)));
    // 4.
    if (LineOfSight(vPos, m_vTarget, p_nCell))
        m_nState = e_Follow;
    // 5.
    ObstacleCheck(p_nCell);
    // Less than 10 units per second after the obstacle correction counts as not moving; the time
    // adds up until Update restarts the camera.
    if (Length(Sum(m_vVelocity, m_vCollisionOffset)) < 10.0f * m_fDt)
        m_afStuck[0] += m_fDt;
}

// Sweeps a sphere along the planned move. The velocity is left alone and the correction goes into
// m_vCollisionOffset, so the two added together end at the place the sweep allows. Returns 0 for a
// free way and 2 for a hit.
int32_t CVantorCameraMotion_HandCamera::ObstacleCheck(int32_t)
{
    const SVector3 vWanted = Sum(m_vCamera, m_vVelocity);
    CVantorInstance* apExcluded[kHandCameraExcludedCapacity];
    int32_t nExcluded = 0;
    SVector3 vOut = vWanted;
    int32_t nKind = 0;
    for (;;)
    {
        nKind = SweepSphere(vOut, m_vCamera, vWanted, kSweepStep);
        if (nKind != e_CollisionInstance || g_pVantorWorld == nullptr || nExcluded >= kHandCameraExcludedCapacity)
            break;
        CVantorInstance* pHit = g_pVantorWorld->GetInstance(uint32_t(g_CollisionResult.m_nInstance));
        // An opaque instance, or one already flagged by others, ends the loop, so only flags set
        // here are cleared below. Each pass excludes one more transparent instance; once the list
        // is full, the next hit counts as an obstacle.
        if (pHit == nullptr || (pHit->m_nFlags & kVantorFlagCameraTransparent) == 0 ||
            (pHit->m_nFlags & kVantorFlagNoCollision) != 0)
            break;
        pHit->m_nFlags |= kVantorFlagNoCollision;
        apExcluded[nExcluded++] = pHit;
    }
    for (int32_t i = 0; i < nExcluded; ++i)
        apExcluded[i]->m_nFlags &= ~kVantorFlagNoCollision;
    if (nKind == 0)
        return 0;
    m_vCollisionOffset = Difference(vOut, vWanted);
    return 2;
}

bool CVantorCameraMotion_HandCamera::LineOfSight(const SVector3& p_rStart, const SVector3& p_rEnd,
                                                 int32_t p_nCell) const
{
    CollideSegment(p_rStart, p_rEnd, p_nCell);
    // A segment without length (kind 1) has nothing in its way.
    if (g_CollisionResult.m_nKind == e_CollisionNone || g_CollisionResult.m_nKind == e_CollisionLeftWorld)
        return true;
    if (IsCameraTransparentHit())
    {
        // Clears the kind so that later readers of the global result do not see the transparent
        // hit as an obstacle.
        g_CollisionResult.m_nKind = e_CollisionNone;
        return true;
    }
    return false;
}

void CVantorCameraMotion_HandCamera::MoveTowardTarget(int32_t p_nCell)
{
    // Replaces the step FollowStep had built, height included, with a slow pull of a tenth of the
    // gap per second: 300 units away at 0.02 s gives 0.6.
    m_vVelocity = Scaled(Difference(m_vTarget, m_vCamera), 0.1f * m_fDt);
    ObstacleCheck(p_nCell);
    // Drops the correction of this sweep and of the earlier one, so Step applies the bare pull.
    m_vCollisionOffset.Zero();
}

void CVantorCameraMotion_HandCamera::OrientationStep(const SVector3& d, const SVector3& p)
{
    // 1. Lowering of the look point.
    if (m_bLookLower != 0 || m_bFollowHeight != 0)
        m_fLowering = std::min(m_fLowering + 450.0f * m_fDt, kLoweringMax);
    else
        m_fLowering *= 0.94f;
    // The lowering grows by 450 units per second while a command asks for it, reaching its limit
    // in a third of a second, and otherwise shrinks to 0.94 of itself per call.
    float fHeight = m_vHead.y - m_fLowering;
    // 2. Smoothing of large height changes.
    if (m_bLookLower == 0 && m_bFollowHeight == 0 && m_bFirstStep == 0 &&
        std::fabs(fHeight - m_fSmoothedHeight) >= 9.0f)
        m_bSmoothing = 1;
    // Once a jump of 9 or more has started the smoothing, it lasts until the gap is under 0.1. At
    // 0.02 s a fifth of the gap is covered, so a jump of 50 first shows as 10. The first step is
    // exempt, having no earlier height to compare with.
    if (m_bSmoothing != 0)
    {
        const float fDiff = fHeight - m_fSmoothedHeight;
        fHeight = m_fSmoothedHeight + fDiff * std::min(10.0f * m_fDt, 1.0f);
        if (std::fabs(fDiff) < 0.1f)
            m_bSmoothing = 0;
    }
    m_fSmoothedHeight = fHeight;
    const SVector3 vLook = {m_vTarget.x, fHeight, m_vTarget.z};
    // 3. The rotation: side, up and forward as columns.
    const SVector3 vForward = Normalized(Difference(vLook, m_vCamera));
    const SVector3 vDown = {0, -1, 0};
    // Within about 2.6 degrees of vertical the cross product with vDown nearly vanishes and gives
    // no usable side, so the follow direction d stands in.
    SVector3 vSide = std::fabs(vForward.Dot(vDown)) < 0.999f ? Normalized(Cross(vForward, vDown))
                                                             : Normalized(Cross(vForward, d));
    // Already of length 1, as both factors are unit vectors at right angles. Looking level along
    // +z gives side (1, 0, 0) and this axis (0, -1, 0), so it points down in the world.
    const SVector3 vUp = Cross(vSide, vForward);
    for (int i = 0; i < 3; ++i)
    {
        m_afRotation[i * 3 + 0] = (&vSide.x)[i];
        m_afRotation[i * 3 + 1] = (&vUp.x)[i];
        m_afRotation[i * 3 + 2] = (&vForward.x)[i];
    }
    // The view matrix (rows map a world point into camera space).
    for (int r = 0; r < 3; ++r)
    {
        const SVector3 a = r == 0 ? vSide : (r == 1 ? vUp : vForward);
        m_afView[r * 4 + 0] = a.x;
        m_afView[r * 4 + 1] = a.y;
        m_afView[r * 4 + 2] = a.z;
        // This translation maps the camera's own position to the origin, which is why the matrix
        // has to be built after the camera has moved.
        m_afView[r * 4 + 3] = -a.Dot(m_vCamera);
    }
    m_afView[12] = m_afView[13] = m_afView[14] = 0.0f;
    m_afView[15] = 1.0f;
    // The offset is relative to the instance's position, not a world point: without lowering and
    // with the smoothing settled it is (0, 140, 0).
    if (m_pRecord != nullptr)
        m_pRecord->m_vLookOffset = Difference(vLook, p);
}
