// The 2D motion: a side-on view of a followed point, with eased distances
// and heights, a front and a rear view and axis locks.
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "scene/camera/camera_math.h"
#include "scene/camera/camera_motions.h"

namespace
{
// Start loads these values, and ChangeParameter returns to them when it is given -1.
constexpr float kDefaultDistanceCameraTarget = 800.0f;
constexpr float kDefaultHeightTarget = 200.0f;
constexpr float kDefaultHeightCamera = 200.0f;
constexpr float kDefaultDistanceFront = 200.0f;
constexpr float kDefaultDistanceRear = 0.0f;
constexpr float kDefaultCoefficient = 0.5f;
constexpr float kEasingPeriod = 0.002f;

// Value and goal start equal, so the first blend has no distance to cover. The blend receives the
// address of the goal held in the same SValue.
void StartValue(CVantorCameraMotion_2DCamera::SValue& p_rValue, const SVector3& p_rGoal)
{
    p_rValue.m_vGoal = p_rGoal;
    p_rValue.m_vValue = p_rGoal;
    p_rValue.m_Blend.StartByDuration(1.0f, e_CurveLogarithmic, p_rValue.m_vGoal, &p_rValue.m_vGoal);
}

// One easing step of a direction toward the wanted one.
SVector3 EaseDirection(const SVector3& d, const SVector3& w, float k)
{
    // The dot product is read as a cosine, which needs both directions at unit length. Above
    // 0.9999 (under about 0.8 degrees apart) the cross product is too short to give a reliable
    // axis, so the two are mixed linearly and normalized instead.
    const float c = d.Dot(w);
    if (c > 0.9999f)
        return Normalized(Sum(Scaled(d, 1.0f - k), Scaled(w, k)));
    // Opposite directions have no usable cross product either, so the turn is made about the
    // vertical axis.
    SVector3 vAxis = c < -0.9999f ? SVector3{0, 1, 0} : Normalized(Cross(d, w));
    if (Length(vAxis) == 0.0f)
        return d;
    // Rounding can push c slightly below -1, and the clamp keeps the square root from receiving a
    // negative number.
    const float a = std::atan2(std::sqrt(std::max(0.0f, 1.0f - c * c)), c);
    // One step covers 7.5% of the remaining angle times k: with k = 0.5, a gap of 90 degrees
    // closes by about 3.4 degrees. The minimum prevents overshoot when k is large.
    return RotatedAbout(d, vAxis, std::min(a, 0.075f * a * k));
}
} // namespace

void CVantorCameraMotion_2DCamera::Start(CVantorCameraMotionManager& p_rManager, const SVector3& p_rAxis)
{
    S2DCameraParams& P = p_rManager.m_Params.m_2D;
    // Taking the current view as the starting side keeps the first Update from seeing a change of
    // view and reversing the direction.
    m_bSide = P.m_bRear;
    m_fAccumulator = 0.0f;
    m_bLock = 0;
    P.m_fDistanceScale = 1.0f;
    P.m_fHeightScale = 1.0f;
    m_fCoefficient = kDefaultCoefficient;
    m_vDirection = p_rAxis;
    m_vStartSide = RotatedAbout(p_rAxis, {0, -1, 0}, 1.5707964f);
    StartValue(m_HeightTarget, {0, kDefaultHeightTarget, 0});
    StartValue(m_HeightCamera, {0, kDefaultHeightCamera, 0});
    StartValue(m_DistanceCameraTarget, {kDefaultDistanceCameraTarget, 0, 0});
    StartValue(m_DistanceFront, {kDefaultDistanceFront, 0, 0});
    StartValue(m_DistanceRear, {kDefaultDistanceRear, 0, 0});
    StartValue(m_Switch, {kDefaultDistanceFront, 0, 0});
}

// Returns 1 and leaves p_rOut untouched when there is no followed point, otherwise 0. The order
// matters: direction first, then the side offset built from it, then the front or rear shift, and
// the axis locks last.
int32_t CVantorCameraMotion_2DCamera::Update(float p_fDt, const float*, CVantorCameraMotionManager& p_rManager,
                                             SVector3& p_rOut)
{
    S2DCameraParams& P = p_rManager.m_Params.m_2D;
    if (P.m_pFollowed == nullptr)
        return 1;
    const bool bRear = P.m_bRear != 0;
    // m_bSide still holds the view of the previous update here. It is brought up to date further
    // down, where the distance blend starts, so this test must stay ahead of that code.
    if (bRear != (m_bSide != 0))
        m_vDirection = Scaled(m_vDirection, -1.0f);
    m_fAccumulator += p_fDt;
    if (m_fAccumulator > 0.0f)
    {
        // Later steps of one update ease toward the result of the first.
        const SVector3 vFirst = Length(P.m_vWantedDirection) > 0.0f
                                    ? EaseDirection(m_vDirection, P.m_vWantedDirection, m_fCoefficient)
                                    : m_vDirection;
        // Every step takes the same direction: one assignment, and the
        // accumulator brought below zero by whole periods at once (a loop
        // never ends for a step so large that a period no longer changes it).
        m_vDirection = vFirst;
        // The accumulator ends between minus one period and zero. For example, 0.0167 s leaves a
        // remainder of 0.0007 and stores -0.0013, so the next easing waits until more than 0.0013
        // s has passed.
        const float fRemainder = std::fmod(m_fAccumulator, kEasingPeriod);
        m_fAccumulator = std::isfinite(fRemainder) && fRemainder > 0.0f ? fRemainder - kEasingPeriod : 0.0f;
    }
    else if (!std::isfinite(m_fAccumulator))
        m_fAccumulator = 0.0f;
    // The rotation axis flips together with the direction. For a horizontal direction the two
    // reversals cancel, so the camera stays on the same side of the followed point when the view
    // changes.
    const SVector3 vUp = bRear ? SVector3{0, 1, 0} : SVector3{0, -1, 0};
    const SVector3 vSide = RotatedAbout(Normalized(m_vDirection), vUp, 1.5708f);

    m_DistanceCameraTarget.m_Blend.Step(p_fDt, &m_DistanceCameraTarget.m_vValue);
    const SVector3 vOffset = Scaled(vSide, P.m_fDistanceScale * m_DistanceCameraTarget.m_vValue.x);
    m_HeightCamera.m_Blend.Step(p_fDt, &m_HeightCamera.m_vValue);
    m_HeightCamera.m_vValue = Scaled(m_HeightCamera.m_vValue, P.m_fHeightScale);
    SVector3 vFollowed = *P.m_pFollowed;
    SVector3 vCamera = Sum(Sum(vFollowed, m_HeightCamera.m_vValue), vOffset);
    m_HeightTarget.m_Blend.Step(p_fDt, &m_HeightTarget.m_vValue);
    vFollowed.Add(m_HeightTarget.m_vValue);

    // All three distances advance before the view test, because a change of view copies the front
    // or rear value of this update as its goal.
    m_Switch.m_Blend.Step(p_fDt, &m_Switch.m_vValue);
    m_DistanceFront.m_Blend.Step(p_fDt, &m_DistanceFront.m_vValue);
    m_DistanceRear.m_Blend.Step(p_fDt, &m_DistanceRear.m_vValue);
    if (bRear && m_bSide == 0)
    {
        // The shift eases over from its present value instead of jumping. With the defaults, going
        // from front to rear takes it from 200 to 0.
        m_Switch.m_vGoal = m_DistanceRear.m_vValue;
        m_Switch.m_Blend.StartByDuration(2.0f, e_CurveLogarithmic, m_Switch.m_vValue, &m_Switch.m_vGoal);
        m_bSide = 1;
    }
    else if (!bRear && m_bSide != 0)
    {
        m_Switch.m_vGoal = m_DistanceFront.m_vValue;
        m_Switch.m_Blend.StartByDuration(2.0f, e_CurveLogarithmic, m_Switch.m_vValue, &m_Switch.m_vGoal);
        m_bSide = 0;
    }
    else
        m_Switch.m_vGoal = bRear ? m_DistanceRear.m_vValue : m_DistanceFront.m_vValue;

    // The rear view negates the shift again to undo the reversal of m_vDirection, so at a change
    // of view only the length of the shift eases and its direction does not jump.
    SVector3 r = Scaled(m_vDirection, -m_Switch.m_vValue.x);
    if (bRear)
        r = Scaled(r, -1.0f);
    vFollowed.Add(r);
    vCamera.Add(r);

    // Bit 1 locks the height and bit 2 locks x and z together. An unlocked axis records its
    // position on every update, so a lock holds the last position reached before it was set.
    if (m_bLock != 0 && (m_nLockedAxes & 1) != 0)
        vCamera.y = m_vLocked.y;
    else
        m_vLocked.y = vCamera.y;
    if (m_bLock != 0 && (m_nLockedAxes & 2) != 0)
    {
        vCamera.x = m_vLocked.x;
        vCamera.z = m_vLocked.z;
    }
    else
    {
        m_vLocked.x = vCamera.x;
        m_vLocked.z = vCamera.z;
    }
    p_rOut = vCamera;

    AddDebugText("2DCAMERA PARAMS :");
    AddDebugText("   COEFF_INTERPOLATION : %f", double(m_fCoefficient));
    AddDebugText("   HEIGHT_TARGET : %f/%f", double(m_HeightTarget.m_vGoal.y), double(m_HeightTarget.m_vValue.y));
    AddDebugText("   HEIGHT_CAMERA : %f/%f", double(m_HeightCamera.m_vGoal.y), double(m_HeightCamera.m_vValue.y));
    AddDebugText("   DIST_CAMERA_TARGET : %f/%f", double(m_DistanceCameraTarget.m_vGoal.x),
                 double(m_DistanceCameraTarget.m_vValue.x));
    AddDebugText("   DIST_FRONT : %f/%f", double(m_DistanceFront.m_vGoal.x), double(m_DistanceFront.m_vValue.x));
    AddDebugText("   DIST_REAR : %f/%f", double(m_DistanceRear.m_vGoal.x), double(m_DistanceRear.m_vValue.x));
    AddDebugText("   Current Rear/Front : %f", double(m_Switch.m_vValue.x));
    return 0;
}

// Gives null for the coefficient as well as for unknown numbers, since the coefficient is a plain
// float without a blend.
CVantorCameraMotion_2DCamera::SValue* CVantorCameraMotion_2DCamera::ValueOf(int32_t p_nParameter)
{
    switch (p_nParameter)
    {
    case e_DistanceCameraTarget:
        return &m_DistanceCameraTarget;
    case e_HeightTarget:
        return &m_HeightTarget;
    case e_HeightCamera:
        return &m_HeightCamera;
    case e_DistanceFront:
        return &m_DistanceFront;
    case e_DistanceRear:
        return &m_DistanceRear;
    default:
        return nullptr;
    }
}

// A value of -1 asks for the default, so -1 itself cannot be set as a distance or height. Returns
// false only for an unknown parameter.
bool CVantorCameraMotion_2DCamera::ChangeParameter(int32_t p_nParameter, float v, int32_t p_nKind, float p_fTime)
{
    const bool bDefault = v == -1.0f;
    if (p_nParameter == e_Coefficient)
    {
        // The coefficient arrives as a percentage: 50 gives 0.5. Anything at or below 2 becomes 0,
        // which stops the direction from turning toward the wanted one.
        m_fCoefficient = bDefault ? kDefaultCoefficient : v / 100.0f;
        if (m_fCoefficient <= 0.02f)
            m_fCoefficient = 0.0f;
        return true;
    }
    SValue* pValue = ValueOf(p_nParameter);
    if (pValue == nullptr)
        return false;
    // The zero-time step comes before the goal is overwritten, so the new blend sets out from the
    // value the running one has reached.
    pValue->m_Blend.Step(0.0f, &pValue->m_vValue);
    switch (p_nParameter)
    {
    case e_DistanceCameraTarget:
        pValue->m_vGoal = {bDefault ? kDefaultDistanceCameraTarget : v, 0, 0};
        break;
    case e_HeightTarget:
        pValue->m_vGoal = {0, bDefault ? kDefaultHeightTarget : v, 0};
        break;
    case e_HeightCamera:
        pValue->m_vGoal = {0, bDefault ? kDefaultHeightCamera : v, 0};
        break;
    case e_DistanceFront:
        pValue->m_vGoal = {bDefault ? kDefaultDistanceFront : v, 0, 0};
        break;
    // Only the rear distance gets here, as ValueOf has already turned away unknown numbers.
    default:
        pValue->m_vGoal = {bDefault ? kDefaultDistanceRear : v, 0, 0};
        break;
    }
    // Kind 0 passes its time through unchanged, while kinds 1 to 3 divide it by 100, so 150
    // becomes 1.5. With any other kind the goal changes but no new blend is started, and the call
    // still returns true.
    if (p_nKind == 0)
        StartInterpolatorOfKind(pValue->m_Blend, 0, p_fTime, pValue->m_vValue, &pValue->m_vGoal,
                                "CVantorCameraMotion_2DCamera");
    else if (p_nKind >= 1 && p_nKind <= 3)
        StartInterpolatorOfKind(pValue->m_Blend, p_nKind, p_fTime / 100.0f, pValue->m_vValue, &pValue->m_vGoal,
                                "CVantorCameraMotion_2DCamera");
    return true;
}
