/*
 * Works out where a camera stands on each update for free flight, a fixed point, a rail, a sliding
 * rail and a filmed track. The manager picks the motion by its type number and hands it the
 * manager itself, from which the motion reads the shared parameters, and the result lands in the
 * manager's output. The rail motions keep their progress in that parameter block, so setting their
 * state to 0 restarts them. Two helpers tell camera code which surface a face has and whether the
 * last collision hit something cameras pass through.
 */
#include "scene/camera/camera_motions.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "scene/camera/camera_math.h"
#include "scene/model/instance_polygonal.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
PFN_CameraFaceSurface g_pfnFaceSurface = nullptr;
} // namespace

void SetCameraFaceSurfaceLookup(PFN_CameraFaceSurface p_pfn) { g_pfnFaceSurface = p_pfn; }

int32_t GetCameraFaceSurface(int32_t p_nFace)
{
    // A registered lookup gets the face number unchecked and must deal with bad ones itself. The
    // range check covers only the fallback on the world's faces.
    if (g_pfnFaceSurface != nullptr)
        return g_pfnFaceSurface(p_nFace);
    if (g_pVantorWorld == nullptr || p_nFace < 0 || p_nFace >= int32_t(g_pVantorWorld->m_aFaces.size()))
        return -1;
    return g_pVantorWorld->m_aFaces[size_t(p_nFace)].m_nMaterial;
}

// Reads the shared collision result, so call it before another collision query replaces that
// result.
bool IsCameraTransparentHit()
{
    if (g_CollisionResult.m_nKind != e_CollisionInstance || g_pVantorWorld == nullptr)
        return false;
    const CVantorInstance* pInstance = g_pVantorWorld->GetInstance(uint32_t(g_CollisionResult.m_nInstance));
    return pInstance != nullptr && (pInstance->m_nFlags & kVantorFlagCameraTransparent) != 0;
}

// The order must match ECameraMotionType, since a type is looked up at its number minus 1: Race is
// 4 and sits at index 3. The pointers refer to this object's own members, so a copied manager
// would run the motions of the original.
CVantorCameraMotionManager::CVantorCameraMotionManager()
    : m_apMotions{&m_Debug,     &m_Fixe,      &m_Rail,
                  &m_Race,      &m_RailPlane, &m_Circle,
                  &m_Cinematic, &m_ArenaInitiative, &m_HandCamera,
                  &m_2DCamera}
{
}

void CVantorCameraMotionManager::Update(const float* p_pInput, float p_fDt)
{
    // Type 0, no motion, is reported here too, so a motion has to be selected before the first
    // update.
    if (m_nType < 1 || m_nType > kCameraMotionCount)
    {
        ErrorBox("CVantorCameraMotionManager : wrong camera motion type");
        return;
    }
    static const float s_afZero[e_CameraInputCount] = {};
    // The motion's return value is not used. A motion that cannot run leaves m_vOutput alone, so
    // the camera keeps its last position.
    m_apMotions[m_nType - 1]->Update(p_fDt, p_pInput != nullptr ? p_pInput : s_afZero, *this, m_vOutput);
}

// The motions not listed here hold no fields of their own; what they use is in m_Params.
void CVantorCameraMotionManager::RestoreDefaults()
{
    m_Params = SCameraMotionParams();
    m_nType = e_CameraMotionNone;
    m_Rail = CVantorCameraMotion_Rail();
    m_RailPlane = CVantorCameraMotion_RailPlane();
    m_Circle = CVantorCameraMotion_Circle();
    m_Cinematic = CVantorCameraMotion_Cinematic();
    m_HandCamera = CVantorCameraMotion_HandCamera();
    m_2DCamera = CVantorCameraMotion_2DCamera();
    m_vOutput.Zero();
}

void CVantorCameraMotionManager::Prime()
{
    static const float s_afZero[e_CameraInputCount] = {};
    Update(s_afZero, 0.0f);
}

// Free flight along the camera's own axes, a fixed amount per update.
int32_t CVantorCameraMotion_Debug::Update(float, const float* p_pInput, CVantorCameraMotionManager& p_rManager,
                                          SVector3& p_rOut)
{
    SCameraMotionParams& P = p_rManager.m_Params;
    static const float s_afIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float* r = P.m_pDebugRotation != nullptr ? P.m_pDebugRotation : s_afIdentity;
    // When both keys of a pair are held the first wins. Only the second held at 1 gives -1.
    auto Pair = [p_pInput](int32_t a, int32_t b)
    {
        if (p_pInput[a] > 0.0f)
            return p_pInput[a];
        if (p_pInput[b] > 0.0f)
            return -p_pInput[b];
        return 0.0f;
    };
    const float fForward = Pair(e_InputForward, e_InputBackward);
    const float fRight = Pair(e_InputRight, e_InputLeft);
    const float fUp = Pair(e_InputUp, e_InputDown);
    // Rows 0, 1 and 2 of the rotation are the right, up and forward axes. With no rotation,
    // forward at 1 adds 100 to z. The sum is not normalized, so forward and right together move
    // about 141.
    SVector3 v = {fRight * r[0] + fUp * r[3] + fForward * r[6], fRight * r[1] + fUp * r[4] + fForward * r[7],
                  fRight * r[2] + fUp * r[5] + fForward * r[8]};
    if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f)
    {
        // The debug camera speed of 500, times 0.1, times 2.
        P.m_vDebugPosition.Add(Scaled(v, 100.0f));
    }
    p_rOut = P.m_vDebugPosition;
    return 0;
}

int32_t CVantorCameraMotion_Fixe::Update(float, const float*, CVantorCameraMotionManager& p_rManager,
                                         SVector3& p_rOut)
{
    const SCameraMotionParams& P = p_rManager.m_Params;
    if (P.m_pFixePosition == nullptr)
        return 1;
    p_rOut = *P.m_pFixePosition;
    return 0;
}

namespace
{
SVector3 NearestRailPoint(const SPolyline& p_rRail, const SVector3& p_rPoint, bool p_bPrecise)
{
    // Starts as the point itself, which is then the result if the search writes nothing.
    SVector3 q = p_rPoint;
    if (p_bPrecise)
        p_rRail.NearestOnCurve(p_rPoint, &q, 0, -1, 50);
    else
        p_rRail.NearestSegment(p_rPoint, &q, 0);
    return q;
}
} // namespace

int32_t CVantorCameraMotion_Rail::Update(float p_fDt, const float*, CVantorCameraMotionManager& p_rManager,
                                         SVector3& p_rOut)
{
    SCameraMotionParams& P = p_rManager.m_Params;
    if (P.m_pRail == nullptr || P.m_pRailFollowed == nullptr || P.m_pRail->GetCount() < 1)
        return 1;
    const bool bPrecise = P.m_bRailPrecise != 0;
    // State 0 places the camera on the rail and falls through to state 1 in the same update. State
    // 1 takes a new target and starts a move to it; state 2 carries on with a move that one step
    // did not finish.
    if (P.m_nRailState == 0)
    {
        P.m_vRailCurrent = P.m_vRailTarget = NearestRailPoint(*P.m_pRail, *P.m_pRailFollowed, bPrecise);
        P.m_RailBlend.Clear();
        P.m_nRailState = 1;
    }
    SVector3 vOut = P.m_vRailCurrent;
    if (P.m_nRailState == 1)
    {
        P.m_vRailTarget = NearestRailPoint(*P.m_pRail, *P.m_pRailFollowed, bPrecise);
        // Kind 0 makes the value a speed. The target is passed by address and lives in the
        // parameter block, so it outlasts this call. If no move can be started, the camera goes
        // straight to the target.
        if (StartInterpolatorOfKind(P.m_RailBlend, 0, P.m_fRailSpeed, P.m_vRailCurrent, &P.m_vRailTarget,
                                    "CVantorCameraMotion_Rail"))
        {
            if (P.m_RailBlend.Step(p_fDt, &vOut) == e_InterpolatorRunning)
                P.m_nRailState = 2;
        }
        else
            vOut = P.m_vRailTarget;
    }
    else if (P.m_nRailState == 2)
    {
        // The target is not searched again during a move. Once the move ends, state 1 looks up
        // where the followed point is by then.
        if (P.m_RailBlend.Step(p_fDt, &vOut) == e_InterpolatorFinished)
            P.m_nRailState = 1;
    }
    P.m_vRailCurrent = vOut;
    p_rOut = vOut;
    return 0;
}

// Takes the nearest rail point, slides it sideways toward the followed point, then pulls it back
// along the matching segment. The height stays that of the rail.
bool CVantorCameraMotion_RailPlane::Place(const SCameraMotionParams& P, const SVector3& p_rFollowed,
                                          SVector3& p_rOut, int32_t& p_rSegment)
{
    const SPolyline& rRail = *P.m_pPlaneRail;
    SVector3 q = p_rFollowed;
    rRail.NearestSegment(p_rFollowed, &q, 0);
    const float d = Length(Difference(p_rFollowed, q));
    SVector3 vMoved = q;
    if (d > 0.0f)
    {
        // The limit of 1 keeps the camera from passing the followed point. With a distance of 400
        // and a pull of 100, k is 0.25, a quarter of the way. A negative pull moves it away
        // instead.
        const float k = std::min(1.0f, P.m_fPlanePull / d);
        vMoved.x += (p_rFollowed.x - q.x) * k;
        vMoved.z += (p_rFollowed.z - q.z) * k;
    }
    const int32_t n = rRail.GetCount();
    for (int32_t i = 0; i + 1 < n; ++i)
    {
        const SVector3& a = rRail.m_aPoints[size_t(i)].m_vPosition;
        const SVector3& b = rRail.m_aPoints[size_t(i + 1)].m_vPosition;
        SVector3 u = Normalized(Difference(b, a));
        SVector3 w = Difference(q, a);
        const float fW = Length(w);
        // A point on a node belongs to the segment that starts there.
        const float fDot = fW > 0.0f ? u.Dot(Scaled(w, 1.0f / fW)) : 1.0f;
        // The direction from the segment's start to the rail point must lie within about 2.6
        // degrees of the segment. The first match wins, so segments in one straight line all count
        // as the first of them. Segment numbers start at 1.
        if (fDot > 0.999f)
        {
            p_rOut.Set(vMoved.x - u.x * P.m_fPlaneBackOff, q.y, vMoved.z - u.z * P.m_fPlaneBackOff);
            p_rSegment = i + 1;
            return true;
        }
    }
    return false;
}

int32_t CVantorCameraMotion_RailPlane::Update(float p_fDt, const float*, CVantorCameraMotionManager& p_rManager,
                                              SVector3& p_rOut)
{
    SCameraMotionParams& P = p_rManager.m_Params;
    if (P.m_pPlaneRail == nullptr || P.m_pPlaneFollowed == nullptr || P.m_pPlaneRail->GetCount() < 2)
        return 1;
    const SVector3& p = *P.m_pPlaneFollowed;
    if (P.m_nPlaneState == 0)
    {
        // Storing the starting segment here lets state 1 find it unchanged and place the camera
        // directly, without a transition.
        SVector3 q = p;
        P.m_pPlaneRail->NearestSegment(p, &q, 0);
        P.m_vPlaneCurrent = P.m_vPlaneCandidate = q;
        SVector3 vIgnored;
        int32_t nSegment = 0;
        if (Place(P, p, vIgnored, nSegment))
            P.m_nPlaneSegment = nSegment;
        P.m_nPlaneState = 1;
    }
    if (P.m_nPlaneState == 1)
    {
        SVector3 vPlace;
        int32_t nSegment = 0;
        if (!Place(P, p, vPlace, nSegment))
            return 1;
        // Within one segment the camera follows directly. A blend is needed only at a corner,
        // where the back-off direction jumps.
        if (nSegment == P.m_nPlaneSegment)
        {
            P.m_vPlaneCurrent = p_rOut = vPlace;
            return 0;
        }
        P.m_vPlaneCandidate = vPlace;
        // The blend gets the address of the candidate, which state 2 keeps up to date.
        P.m_PlaneBlend.StartByDuration(P.m_fPlaneTransition, e_CurveLinear, P.m_vPlaneCurrent, &P.m_vPlaneCandidate);
        if (P.m_PlaneBlend.Step(p_fDt, &p_rOut) == e_InterpolatorRunning)
        {
            // The new segment is stored as the blend starts. Further changes wait until the blend
            // ends, when state 1 compares again and may start another.
            P.m_nPlaneSegment = nSegment;
            P.m_nPlaneState = 2;
        }
        else
        {
            P.m_nPlaneSegment = nSegment;
            P.m_vPlaneCurrent = p_rOut;
        }
        return 0;
    }
    // The transition: the candidate moves with the followed point.
    SVector3 vPlace;
    int32_t nSegment = 0;
    if (Place(P, p, vPlace, nSegment))
        P.m_vPlaneCandidate = vPlace;
    if (P.m_PlaneBlend.Step(p_fDt, &p_rOut) == e_InterpolatorFinished)
    {
        P.m_nPlaneState = 1;
        P.m_vPlaneCurrent = p_rOut;
    }
    return 0;
}

int32_t CVantorCameraMotion_Cinematic::Update(float, const float*, CVantorCameraMotionManager& p_rManager,
                                              SVector3& p_rOut)
{
    SCameraMotionParams& P = p_rManager.m_Params;
    CInstance_Polygonal* pInstance = P.m_pCinematicInstance;
    // The negated comparison also rejects a length that is not a number, which keeps the division
    // below valid.
    if (pInstance == nullptr || !pInstance->m_pModel || !(P.m_fCinematicLength > 0.0f))
        return 1;
    if (P.m_nCinematicAnimation >= kCaptureAnimationBase)
    {
        ErrorBox("CVantorCameraMotion_Cinematic ne gere pas les anims mocap\xEF\xBF\xBD"
                 "es");
        return 1;
    }
    // Progress comes from the instance's own animation clock rather than the time step, so the
    // camera stays in step with the animation.
    const float t = pInstance->GetAnimElapsed() / P.m_fCinematicLength;
    // At the end of the animation the output is left alone and the camera holds its last filmed
    // position.
    if (!(t < 1.0f))
        return 0;
    const SLevelModel& rModel = *pInstance->m_pModel;
    if (P.m_nCinematicAnimation < 0 || P.m_nCinematicAnimation >= rModel.GetAnimationCount())
        return 1;
    // Progress becomes a frame position: 1.5 elapsed of a length of 3 is 0.5, which is frame 60 of
    // 120.
    const float fTime = std::max(t, 0.0f) * float(rModel.m_aAnimations[size_t(P.m_nCinematicAnimation)].m_nFrames);
    // Scales each local coordinate, turns it by the matching rotation row and adds the instance's
    // position, so the filmed path moves with the instance.
    auto ToWorld = [pInstance](const SVector3& l)
    {
        SVector3 w = pInstance->m_vPosition;
        for (int i = 0; i < 3; ++i)
        {
            const float c = (&l.x)[i] * pInstance->m_afScale[i];
            w.x += c * pInstance->m_aafRotation[i][0];
            w.y += c * pInstance->m_aafRotation[i][1];
            w.z += c * pInstance->m_aafRotation[i][2];
        }
        return w;
    };
    // The camera track is kept on the node keyed 128, its look-at on the node keyed 384.
    for (const SLevelModelNode& rNode : rModel.m_aNodes)
    {
        SVector3 l;
        // A sample result of 0 means success. If one track cannot be sampled, its point keeps the
        // previous value while the other still updates.
        if (rNode.m_anOwnWords[0] == kCinematicCameraKey &&
            SamplePosition(rNode, P.m_nCinematicAnimation, fTime, &l) == 0)
            p_rOut = ToWorld(l);
        else if (rNode.m_anOwnWords[0] == kCinematicLookAtKey &&
                 SamplePosition(rNode, P.m_nCinematicAnimation, fTime, &l) == 0)
            P.m_vCinematicLookAt = ToWorld(l);
    }
    return 0;
}
