// The circle motion: a camera on a circle around a centre, turning or
// steering to a heading, its radius easing toward a goal, kept out of walls.
#include <algorithm>
#include <cmath>

#include "platform/angles.h"
#include "scene/camera/camera_math.h"
#include "scene/camera/camera_motions.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

namespace
{
// Units per second for the radius; at a step of 0.02 s it can change by at most 6.
constexpr float kCircleRadiusSpeed = 300.0f;
constexpr float kCircleWallGap = 5.0f;
constexpr float kCircleSphereRadius = 80.0f;
constexpr float kCircleLateralSpeed = 50.0f;

// The segment test with camera-transparent instances looked through; the
// instance left out (flag 0x40) is returned for the caller to give back.
CVantorInstance* SegmentThroughTransparent(const SVector3& p_rA, const SVector3& p_rB, CVantorInstance* p_pExcluded)
{
    // The outcome is left in the global g_CollisionResult, which the next test overwrites, so
    // callers must read it before they collide again.
    CollideSegment(p_rA, p_rB, -1);
    if (g_CollisionResult.m_nKind == e_CollisionInstance && g_pVantorWorld != nullptr && p_pExcluded == nullptr)
    {
        CVantorInstance* pHit = g_pVantorWorld->GetInstance(uint32_t(g_CollisionResult.m_nInstance));
        if (pHit != nullptr && (pHit->m_nFlags & kVantorFlagCameraTransparent) != 0 &&
            (pHit->m_nFlags & kVantorFlagNoCollision) == 0)
        {
            // Reached only when the flag was clear, so the caller may later clear it without
            // undoing a mark somebody else had set. One instance at most is looked through: a
            // caller that passes one in gets a plain test.
            pHit->m_nFlags |= kVantorFlagNoCollision;
            p_pExcluded = pHit;
            CollideSegment(p_rA, p_rB, -1);
        }
    }
    return p_pExcluded;
}

// Judges the last result in g_CollisionResult. An ignored surface of -1 makes every face block; a
// camera-transparent instance never does.
bool IsBlocking(int32_t p_nIgnoredSurface)
{
    if (g_CollisionResult.m_nKind == e_CollisionFace)
        return p_nIgnoredSurface == -1 || GetCameraFaceSurface(g_CollisionResult.m_nFace) != p_nIgnoredSurface;
    if (g_CollisionResult.m_nKind == e_CollisionInstance)
        return !IsCameraTransparentHit();
    return false;
}
} // namespace

void CVantorCameraMotion_Circle::Start(const SVector3& p_rCentre, const SVector3& p_rCamera)
{
    // The real distance of the camera is not used: the radius starts at 300 and Update eases it to
    // the goal.
    m_fRadius = 300.0f;
    m_fAngle = HeadingOfVector({p_rCamera.x - p_rCentre.x, 0.0f, p_rCamera.z - p_rCentre.z});
    m_fLateral = 0.0f;
}

int32_t CVantorCameraMotion_Circle::Update(float p_fDt, const float*, CVantorCameraMotionManager& p_rManager,
                                           SVector3& p_rOut)
{
    SCircleCameraParams& P = p_rManager.m_Params.m_Circle;
    if (P.m_pCentre == nullptr)
        return 1;
    // 1. The angle.
    if ((P.m_bSteerOnce != 0 || P.m_bSteerAlways != 0) && P.m_pHeadingTarget != nullptr)
    {
        const float s = HeadingOfVector(*P.m_pHeadingTarget);
        const float q = AngleTurnDirection(m_fAngle, s);
        // Slows the turn near the heading: an angle distance of pi / 2 gives half speed, and the
        // floor of 0.2 keeps the last stretch from stalling.
        const float c = std::clamp(AngleDistance(m_fAngle, s) / ANGLE_PI, 0.2f, 1.0f);
        m_fAngle = WrapAngle(m_fAngle + P.m_fSteeringSpeed * p_fDt * q * c);
        // A reversed turn direction means the step went past the heading, so the angle is set on
        // it instead of swinging back and forth.
        if (AngleTurnDirection(m_fAngle, s) != q)
            m_fAngle = s;
        const bool bArrived = q > 0.0f ? (s <= m_fAngle && m_fAngle - s < ANGLE_PI)
                                       : (s >= m_fAngle && s - m_fAngle < ANGLE_PI);
        if (P.m_bSnap != 0 || bArrived)
        {
            m_fAngle = s;
            // P refers to the manager's own parameters, so the request is used up here and the
            // next update turns freely unless m_bSteerAlways is set.
            P.m_bSteerOnce = 0;
        }
    }
    else
        m_fAngle += P.m_fSpeedFactor * p_fDt * P.m_fAngularSpeed;
    m_fAngle = WrapAngle(m_fAngle);

    // 2. The direction, raised by the elevation.
    SVector3 d = {std::cos(m_fAngle), 0.0f, std::sin(m_fAngle)};
    // The vector keeps length 1, so m_fRadius stays the true distance: an elevation of pi / 6 at
    // radius 300 gives 150 up and about 260 outward.
    d = {d.x * std::cos(P.m_fElevation), std::sin(P.m_fElevation), d.z * std::cos(P.m_fElevation)};

    // 3. The radius.
    if (P.m_nRadiusSnap != 0)
        m_fRadius = P.m_fRadiusGoal;
    else
    {
        const float fStep = kCircleRadiusSpeed * p_fDt;
        if (m_fRadius < P.m_fRadiusGoal)
            m_fRadius = std::min(m_fRadius + fStep, P.m_fRadiusGoal);
        else
            m_fRadius = std::max(m_fRadius - fStep, P.m_fRadiusGoal);
    }

    // 4. The position.
    SVector3 vBase = *P.m_pCentre;
    vBase.y += P.m_fHeightOffset;
    if (P.m_bFloorOn != 0)
        vBase.y = std::max(vBase.y, P.m_fFloor);
    SVector3 vPos = Sum(vBase, Scaled(d, m_fRadius));
    // The floor is applied again because a negative elevation can take the camera below a base
    // that was already raised.
    if (P.m_bFloorOn != 0)
        vPos.y = std::max(vPos.y, P.m_fFloor);
    if (P.m_bAvoidWalls == 0)
    {
        p_rOut = vPos;
        return 0;
    }

    // 5-7. The wall: pull the camera in front of what blocks the line from the centre.
    CVantorInstance* pExcluded = SegmentThroughTransparent(vBase, vPos, nullptr);
    if (IsBlocking(P.m_nIgnoredSurface))
    {
        // Distance and normal are copied because the second test overwrites them. The distance
        // serves as a fraction of the tested segment, so it must stay paired with that segment's
        // end in vFrom.
        float f = g_CollisionResult.m_fDistance;
        SVector3 vNormal = g_CollisionResult.m_vNormal;
        SVector3 vFar = Sum(vBase, Scaled(d, P.m_fRadiusGoal));
        if (P.m_bFloorOn != 0)
            vFar.y = std::max(vFar.y, P.m_fFloor);
        SVector3 vFrom = vPos;
        pExcluded = SegmentThroughTransparent(vBase, vFar, pExcluded);
        if (IsBlocking(P.m_nIgnoredSurface))
        {
            f = g_CollisionResult.m_fDistance;
            vNormal = g_CollisionResult.m_vNormal;
            vFrom = vFar;
        }
        vPos = Sum(vBase, Scaled(Difference(vFrom, vBase), f));
        // Storing the shortened radius makes the camera ease back out at the radius speed once the
        // wall is gone, instead of jumping. The wall gap is added afterwards and is not part of
        // it.
        m_fRadius = Length(Difference(vPos, vBase));
        vPos.Add(Scaled(vNormal, kCircleWallGap));
    }
    // Both segment tests are done; the instance must collide again for everyone else, the sphere
    // test below included.
    if (pExcluded != nullptr)
        pExcluded->m_nFlags &= ~kVantorFlagNoCollision;

    // 8-9. The sphere: slide sideways away from what presses on the camera.
    CollideSphere(vPos, kCircleSphereRadius, true, -1);
    if (P.m_nIgnoredSurface != -1 && g_CollisionResult.m_nKind == e_CollisionFace &&
        GetCameraFaceSurface(g_CollisionResult.m_nFace) == P.m_nIgnoredSurface)
    {
        p_rOut = vPos;
        return 0;
    }
    const SVector3 vPush = g_CollisionResult.m_nKind != e_CollisionNone ? g_CollisionResult.m_vPushOut
                                                                           : SVector3{0, 0, 0};
    const SVector3 u = Normalized(Difference(vBase, vPos));
    // Horizontal and at right angles to the line toward the centre, so only the sideways share of
    // the push is used.
    const SVector3 vSide = {u.z, 0.0f, -u.x};
    const float fWanted = vSide.Dot(vPush);
    const float fReach = kCircleLateralSpeed * p_fDt;
    // Limits the slide to 50 units per second: at 0.02 s a wanted offset of 12 is reached in
    // twelve updates. Without contact the wanted offset is 0 and the slide eases back the same
    // way.
    if (std::fabs(fWanted - m_fLateral) <= fReach)
        m_fLateral = fWanted;
    else
        m_fLateral += fWanted > m_fLateral ? fReach : -fReach;
    p_rOut = Sum(vPos, Scaled(vSide, m_fLateral));
    return 0;
}
