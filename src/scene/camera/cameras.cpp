/*
 * Keeps a free, a target and an instance camera for each player view, moves the active one of each
 * enabled view and turns it into rasterizer settings, view records and engine views.
 * UpdateCamerasForFrame sets the order: shake steps are handed over, cameras updated, the
 * rasterizer fed, the records computed and the engine told to read them. The records are computed
 * at most once per engine frame number, so a camera changed later in the same frame needs
 * InvalidateViewMatrices to show. The cameras hold plain pointers into the world, which the close
 * and replace hooks clear or redirect.
 */
#include "scene/camera/cameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/engine_modules.h"
#include "render/raster/rasterizer.h"
#include "scene/camera/camera_math.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/vantor_world.h"

namespace
{
SCameraSet g_aCameraSets[kCameraPlayerCount];
float g_aafCameraInputs[kCameraPlayerCount][e_CameraInputCount] = {};
// Written by ComputeViewRecord for enabled viewports; a view whose viewport is disabled keeps its
// last record.
SCameraViewRecord g_aViewRecords[kCameraPlayerCount];
// Seconds left of each view's game shake (StartCameraShake); the frame hands its step over while some is left.
float g_afShakeLeft[kCameraPlayerCount] = {};
// Engine frame the records were computed for; it means something only while g_bViewFrameValid is
// set.
int32_t g_nViewFrame = -1;
bool g_bViewFrameValid = false;
int32_t g_nViewComputeCount = 0;
// Back buffer size used while there is no device or the device reports a size of 0.
int32_t g_nFallbackWidth = 640;
int32_t g_nFallbackHeight = 480;
PFN_ViewCameraObserver g_pfnViewObserver = nullptr;

// Radians per update at an input of 1, about 1.8 degrees, so a full turn takes 200 updates
// whatever the time step is.
constexpr float kFreeCameraTurnStep = 0.03141593f;

// Gives the player's set, or null with a log line naming the caller, so callers can return early
// on a bad index.
SCameraSet* CheckedSet(int32_t p_nPlayer, const char* p_szWho)
{
    if (p_nPlayer < 0 || p_nPlayer >= kCameraPlayerCount)
    {
        LogPrint("%s : player %d outside 0-3, ignored\n", p_szWho, p_nPlayer);
        return nullptr;
    }
    return &g_aCameraSets[p_nPlayer];
}

// Row-vector helpers: p M with p = (x, y, z, 1).
void TransformRow(const float m[16], const float p[4], float o[4])
{
    // p is read again for each output element, so p and o must not overlap. With w = 1 the
    // translation sits in m[12] to m[14].
    for (int c = 0; c < 4; ++c)
        o[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
}

void SetRotationRows(float r[9], const SVector3& a, const SVector3& b, const SVector3& c)
{
    r[0] = a.x, r[1] = a.y, r[2] = a.z;
    r[3] = b.x, r[4] = b.y, r[5] = b.z;
    r[6] = c.x, r[7] = c.y, r[8] = c.z;
}

SVector3 Row(const float r[9], int i) { return {r[i * 3], r[i * 3 + 1], r[i * 3 + 2]}; }

// Without a rasterizer the answer is mode 0, so records can still be computed.
int32_t ProjectionMode() { return g_pVantorRasterizer != nullptr ? g_pVantorRasterizer->GetProjectionMode() : 0; }

// The device's aspect factor of the mode-0 scales.
float DeviceAspectFactor()
{
    if (g_pVantorDevice == nullptr)
        return 1.0f;
    // Each factor is 4:3 divided by the screen's shape: for 16:9, 1.3333 / 1.7778 = 0.75.
    switch (g_pVantorDevice->GetAspectClass())
    {
    case 2: // 16:9
        return 0.75f;
    case 3: // 16:10
        return 0.8333334f;
    case 4: // 5:3
        return 0.8000001f;
    default: // 4:3, 3:2
        return 1.0f;
    }
}

// Turns the viewport's percentages into back buffer pixels as x, y, width, height. At 640 pixels
// wide, an x of 50 becomes 320. Parents add their offsets, but do not scale the size: width and
// height stay percentages of the whole back buffer.
void ViewportRect(int32_t p_nView, float p_afOut[4])
{
    float fW = 0.0f, fH = 0.0f;
    GetCameraBackBufferSize(&fW, &fH);
    const SViewport& V = g_aViewports[p_nView];
    float x = fW * V.m_fX / 100.0f, y = fH * V.m_fY / 100.0f;
    int32_t nParent = V.m_nParent;
    // The guard ends the walk after kViewportCount steps, so parents that refer to each other in a
    // ring cannot hang it.
    for (int32_t nGuard = 0; nParent >= 0 && nParent < kViewportCount && nGuard < kViewportCount; ++nGuard)
    {
        x += fW * g_aViewports[nParent].m_fX / 100.0f;
        y += fH * g_aViewports[nParent].m_fY / 100.0f;
        nParent = g_aViewports[nParent].m_nParent;
    }
    p_afOut[0] = x;
    p_afOut[1] = y;
    p_afOut[2] = fW * V.m_fWidth / 100.0f;
    p_afOut[3] = fH * V.m_fHeight / 100.0f;
}

// The angle a view projects with: what the camera keeps may be 0, 180 or
// worse (scripts, framing); the projection holds it within 1 to 179 degrees.
float ProjectionFovDegrees(float p_fDegrees)
{
    // Tested before the clamp, because clamping a NaN gives the NaN back.
    if (!std::isfinite(p_fDegrees))
        return kCameraDefaultFov;
    return std::clamp(p_fDegrees, kCameraMinProjectedFov, kCameraMaxProjectedFov);
}

// Fills one view's record from its active camera. The index must be in range, since the camera
// pointer is used unchecked. A projection mode other than 0 or 1 updates the rectangle, rotation,
// position and angle but leaves the two matrices as they were.
void ComputeViewRecord(int32_t n)
{
    SCameraViewRecord& R = g_aViewRecords[n];
    const CVantorCamera& rCamera = *GetActiveCamera(n);
    ViewportRect(n, R.m_afViewport);
    R.m_fAspect = R.m_afViewport[3] > 0.0f ? R.m_afViewport[2] / R.m_afViewport[3] : 1.0f;
    std::memcpy(R.m_afRotation, rCamera.m_afRotation, sizeof(R.m_afRotation));
    R.m_vPosition = rCamera.m_vPosition;
    // The record holds radians, the camera degrees.
    R.m_fFov = ProjectionFovDegrees(rCamera.m_fFov) * 3.1415927f / 180.0f;
    const SVector3 c = R.m_vPosition;
    const float fNear = rCamera.m_fNear, fFar = rCamera.m_fFar;
    const int32_t nMode = ProjectionMode();
    if (nMode == 0)
    {
        // In mode 0 the angle and aspect go into the view matrix, and the projection adds just
        // depth and the x mirror. At 90 degrees on a full 640x480 view, s = 1, so the x scale is 1
        // and the y scale 1.3333.
        const float s = 1.0f / std::tan(R.m_fFov * 0.5f);
        const float b = DeviceAspectFactor();
        const float afScale[3] = {b * s, R.m_fAspect * b * s, 1.0f};
        float* m = R.m_afView;
        for (int j = 0; j < 3; ++j)
        {
            const SVector3 r = Row(R.m_afRotation, j);
            m[0 + j] = afScale[j] * r.x;
            m[4 + j] = afScale[j] * r.y;
            m[8 + j] = afScale[j] * r.z;
            // Minus the axis times the eye position, so the eye itself lands on the origin.
            m[12 + j] = -afScale[j] * r.Dot(c);
        }
        m[3] = m[7] = m[11] = 0.0f;
        m[15] = 1.0f;
        // Reads the clip planes from the active camera again, not from the record, so the mode
        // must not change in between.
        BuildProjectionMatrix(n, R.m_afProjection);
    }
    else if (nMode == 1)
    {
        // Look-at from the rotation, made orthonormal again, with the
        // right-handed perspective below: z is the opposite of the direction
        // looked in, y the camera's up. The cameras' axes are left-handed
        // (first row = second x third) and the frame is drawn that way (the
        // first row towards the screen's right), so x is the first row rebuilt
        // (z x up), not up x z: that one put every projected point at the
        // mirror image of where it is drawn.
        const SVector3 z = Normalized(Scaled(Row(R.m_afRotation, 2), -1.0f));
        const SVector3 x = Normalized(Cross(z, Row(R.m_afRotation, 1)));
        const SVector3 y = Cross(x, z);
        float* m = R.m_afView;
        const SVector3 axes[3] = {x, y, z};
        for (int j = 0; j < 3; ++j)
        {
            m[0 + j] = axes[j].x;
            m[4 + j] = axes[j].y;
            m[8 + j] = axes[j].z;
            m[12 + j] = -axes[j].Dot(c);
        }
        m[3] = m[7] = m[11] = 0.0f;
        m[15] = 1.0f;
        const float ys = 1.0f / std::tan(R.m_fFov * 0.5f);
        float* p = R.m_afProjection;
        std::memset(p, 0, 16 * sizeof(float));
        p[0] = ys / R.m_fAspect;
        p[5] = ys;
        // Visible points have negative z here. With near 1 and far 101 both p[10] and p[14] are
        // -1.01: z = -1 gives depth 0, and z = -101 gives 101 over a w of 101, which is 1.
        p[10] = fFar / (fNear - fFar);
        p[11] = -1.0f;
        p[14] = fNear * fFar / (fNear - fFar);
    }
}
} // namespace

// ---- Cameras ----

void CVantorCamera::Reset()
{
    static const float s_afIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m_afRotation, s_afIdentity, sizeof(m_afRotation));
    m_vPosition.Zero();
    // With this type UpdateCamera skips the camera, unless it is an instance camera, until a
    // motion is set.
    m_Motion.SetType(e_CameraMotionNone);
    m_PositionBlend.Clear();
    m_FovBlend.Clear();
    m_fFov = m_fBaseFov = kCameraDefaultFov;
    m_vFovValue = m_vFovGoal = {kCameraDefaultFov, 0, 0};
    m_fNear = kCameraDefaultNear;
    m_fFar = kCameraDefaultFar;
    m_nBlendState = 0;
}

// Moves the shown angle towards the base angle. The goal is rewritten before the step because
// StartFovBlend hands the blend the goal's address. Of both vectors just x carries the angle.
void CVantorCamera::UpdateFov(float p_fDt)
{
    m_vFovGoal.x = m_fBaseFov;
    if (m_FovBlend.GetState() != e_InterpolatorIdle)
    {
        m_FovBlend.Step(p_fDt, &m_vFovValue);
        m_fFov = m_vFovValue.x;
    }
    else
    {
        // With no blend running the base angle takes effect at once, and the blend value keeps up
        // with it.
        m_fFov = m_fBaseFov;
        m_vFovValue.x = m_fBaseFov;
    }
}

// The motion runs even during a position blend, because StartCameraBlend gives the blend the
// address of the motion's output as its goal.
void CVantorCamera::Update(const float* p_pInput, float p_fDt)
{
    UpdateFov(p_fDt);
    m_Motion.Update(p_pInput, p_fDt);
    if (m_nBlendState == 1)
    {
        // On the step that finishes, the position is still the blend's; from the next update on it
        // is copied from the motion.
        if (m_PositionBlend.Step(p_fDt, &m_vPosition) == e_InterpolatorFinished)
            m_nBlendState = 0;
    }
    else
        m_vPosition = m_Motion.m_vOutput;
}

void CVantorCamera_Free::Reset()
{
    CVantorCamera::Reset();
    m_fPitch = m_fYaw = m_fRoll = 0.0f;
}

// The base class moves the position, then the inputs turn the camera and the rotation is rebuilt
// from the three angles. Pitch and yaw add up without wrapping or limits, and the turn does not
// depend on the time step.
void CVantorCamera_Free::Update(const float* p_pInput, float p_fDt)
{
    CVantorCamera::Update(p_pInput, p_fDt);
    if (p_pInput != nullptr)
    {
        // Increase wins when both directions are pressed.
        if (p_pInput[e_InputPitchIncrease] > 0.0f)
            m_fPitch += kFreeCameraTurnStep * p_pInput[e_InputPitchIncrease];
        else if (p_pInput[e_InputPitchDecrease] > 0.0f)
            m_fPitch -= kFreeCameraTurnStep * p_pInput[e_InputPitchDecrease];
        if (p_pInput[e_InputYawIncrease] > 0.0f)
            m_fYaw += kFreeCameraTurnStep * p_pInput[e_InputYawIncrease];
        else if (p_pInput[e_InputYawDecrease] > 0.0f)
            m_fYaw -= kFreeCameraTurnStep * p_pInput[e_InputYawDecrease];
    }
    // Rz(roll) Rx(pitch) Ry(-yaw), row-vector rotations.
    const float cr = std::cos(m_fRoll), sr = std::sin(m_fRoll);
    // With pitch p alone the look row becomes (0, -sin p, cos p), so a growing pitch looks towards
    // -y.
    const float cp = std::cos(m_fPitch), sp = std::sin(m_fPitch);
    // The yaw goes in negated: with yaw a alone the look row is (-sin a, 0, cos a), so 90 degrees
    // looks along -x.
    const float cy = std::cos(-m_fYaw), sy = std::sin(-m_fYaw);
    const float Rz[9] = {cr, sr, 0, -sr, cr, 0, 0, 0, 1};
    const float Rx[9] = {1, 0, 0, 0, cp, sp, 0, -sp, cp};
    const float Ry[9] = {cy, 0, -sy, 0, 1, 0, sy, 0, cy};
    float t[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i * 3 + j] = Rz[i * 3 + 0] * Rx[0 + j] + Rz[i * 3 + 1] * Rx[3 + j] + Rz[i * 3 + 2] * Rx[6 + j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_afRotation[i * 3 + j] = t[i * 3 + 0] * Ry[0 + j] + t[i * 3 + 1] * Ry[3 + j] + t[i * 3 + 2] * Ry[6 + j];
}

void CVantorCamera_Target::Reset()
{
    CVantorCamera::Reset();
    m_pFollowed = nullptr;
    m_vGoal.Zero();
    m_vOffset.Zero();
    m_vTarget.Zero();
    m_TargetBlend.Clear();
    m_nFollowState = 0;
    m_bFraming = 0;
    m_fFramedSize = 0.0f;
    m_fShakeDuration = m_fShakeElapsed = m_fShakeStep = m_fShakeAmplitude = 0.0f;
    m_vUp = {0, 1, 0};
}

// Updates position and angle first, then the look-at point, the shake and the rotation, since each
// step uses the result of the ones before. The right axis is saved at the start for the case where
// the camera looks almost straight along its up vector.
void CVantorCamera_Target::Update(const float* p_pInput, float p_fDt)
{
    // 1.
    const SVector3 vPreviousRight = Row(m_afRotation, 0);
    CVantorCamera::Update(p_pInput, p_fDt);
    // 2.
    // A followed point that is not finite (a lost body, a bad script value) is
    // not looked at: the last finite look-at point or goal is kept until it is.
    const SVector3 vFollowed = m_pFollowed != nullptr ? *m_pFollowed : SVector3{0, 0, 0};
    // With nothing followed the offset is itself the world point looked at.
    const SVector3 vLook = Sum(vFollowed, m_vOffset);
    const bool bLookUsable = FiniteVector(vLook);
    // State 0 sticks to the followed point; state 1 lets the target blend carry the look-at point
    // towards m_vGoal, which is refreshed before the step so that a moving target is still
    // reached.
    if (m_nFollowState == 0)
    {
        if (bLookUsable)
            m_vTarget = vLook;
    }
    else
    {
        if (bLookUsable)
            m_vGoal = vLook;
        if (m_TargetBlend.Step(p_fDt, &m_vTarget) == e_InterpolatorFinished)
            m_nFollowState = 0;
    }
    // 3. Shake.
    SVector3 vShake = {0, 0, 0};
    // A step is used once and cleared, so an update without a new step leaves the shake where it
    // is.
    if (m_fShakeStep > 0.0f)
    {
        m_fShakeElapsed += m_fShakeStep;
        m_fShakeStep = 0.0f;
    }
    // The test for a duration above 0 also keeps 1 - k below from being 0.
    if (m_fShakeElapsed <= m_fShakeDuration && m_fShakeDuration > 0.0f)
    {
        // Makes the strength fall from 1 at the start to 0 at the end. For a duration of 1, k =
        // 0.5: elapsed 0 gives 1, elapsed 0.5 gives about 0.33 and elapsed 1 gives 0.
        const float k = 1.0f / (m_fShakeDuration + 1.0f);
        // Scaling by the distance keeps the swing about the same angle near and far. The sine runs
        // at 50 radians per second, close to 8 swings a second.
        const float s = Length(Difference(m_vTarget, m_vPosition)) * m_fShakeAmplitude *
                        (1.0f / (m_fShakeElapsed + 1.0f) - k) / (1.0f - k) * std::sin(50.0f * m_fShakeElapsed);
        // Goes into the look direction alone; m_vTarget stays unshaken, so the shake neither piles
        // up nor disturbs the framing.
        vShake.y = s;
    }
    // 4. The rotation toward the target.
    const SVector3 vForward = Normalized(Difference(Sum(m_vTarget, vShake), m_vPosition));
    // When the target lies on the camera there is no direction, and the last rotation stays.
    if (Length(vForward) > 0.0f)
    {
        // Within about 2.6 degrees of the up vector the cross product gets too short to give a
        // steady right axis, so the previous one is used instead.
        if (std::fabs(vForward.Dot(m_vUp)) < 0.999f)
        {
            const SVector3 vRight = Normalized(Cross(m_vUp, vForward));
            // Rows are right, up and forward. With up y and forward z, the right axis is y x z = x
            // and the up row z x x = y.
            SetRotationRows(m_afRotation, vRight, Cross(vForward, vRight), vForward);
        }
        else
            SetRotationRows(m_afRotation, vPreviousRight, Normalized(Cross(vForward, vPreviousRight)), vForward);
    }
    // 5. Framing.
    if (m_bFraming != 0)
    {
        const float d = Length(Difference(m_vPosition, m_vTarget));
        // Full angle in degrees that makes an object of the framed size fill the view: size 2 at
        // distance 1 gives atan(1) * 720 / 6.2831855 = 90. It replaces what UpdateFov set and
        // leaves the base angle alone.
        if (d > 0.0f)
            m_fFov = std::atan((m_fFramedSize / 2.0f) / d) * 720.0f / 6.2831855f;
    }
}

void CVantorCamera_Instance::Reset()
{
    CVantorCamera::Reset();
    m_pInstance = nullptr;
    // Must follow the base reset, which sets the general default angle.
    m_fFov = m_fBaseFov = kInstanceCameraFov;
    m_vFovValue = m_vFovGoal = {kInstanceCameraFov, 0, 0};
}

// Takes its place from a part of the instance instead of the base class update, so motions and
// position blends have no effect here. A missing or non-polygonal instance keeps the last pose,
// while the angle still updates.
void CVantorCamera_Instance::Update(const float*, float p_fDt)
{
    UpdateFov(p_fDt);
    auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(m_pInstance);
    if (pPolygonal == nullptr)
        return;
    // The pose is evaluated before the matrix is read, so the camera sits on the part as it stands
    // now.
    pPolygonal->UpdateVisual(kVisualEvaluatePose);
    // The part's x and z axes become right and up and its -y the look direction. A result other
    // than 0 keeps the last pose.
    SMatrix34 M;
    if (pPolygonal->GetPartMatrix(0x800u, &M, 0) != 0)
        return;
    // Columns: x, y, z axes and the translation.
    SetRotationRows(m_afRotation, {M.m_af[0][0], M.m_af[1][0], M.m_af[2][0]},
                    {M.m_af[0][2], M.m_af[1][2], M.m_af[2][2]}, {-M.m_af[0][1], -M.m_af[1][1], -M.m_af[2][1]});
    m_vPosition = {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]};
}

// ---- Per-player operations ----

SCameraSet* GetCameraSet(int32_t p_nPlayer)
{
    // Same range test as CheckedSet, but a bad index gives null without a log line.
    return p_nPlayer >= 0 && p_nPlayer < kCameraPlayerCount ? &g_aCameraSets[p_nPlayer] : nullptr;
}

float* GetCameraInput(int32_t p_nPlayer)
{
    return p_nPlayer >= 0 && p_nPlayer < kCameraPlayerCount ? g_aafCameraInputs[p_nPlayer] : nullptr;
}

// Null for a bad index alone: a mode that is neither target nor instance gives the free camera.
// The pointer goes into the static sets and so stays valid, but it names the active camera only
// until the mode changes.
CVantorCamera* GetActiveCamera(int32_t p_nPlayer)
{
    SCameraSet* pSet = CheckedSet(p_nPlayer, "GetActiveCamera");
    if (pSet == nullptr)
        return nullptr;
    switch (pSet->m_nMode)
    {
    case e_CameraModeTarget:
        return &pSet->m_Target;
    case e_CameraModeInstance:
        return &pSet->m_Instance;
    default:
        return &pSet->m_Free;
    }
}

CVantorCamera_Target* GetTargetCamera(int32_t p_nPlayer)
{
    SCameraSet* pSet = CheckedSet(p_nPlayer, "GetTargetCamera");
    return pSet != nullptr ? &pSet->m_Target : nullptr;
}

// The camera that blends and fixed motions are started on. In instance mode that is the target
// camera, since the instance camera uses neither.
CVantorCamera* GetBlendCamera(int32_t p_nPlayer)
{
    SCameraSet* pSet = CheckedSet(p_nPlayer, "camera");
    if (pSet == nullptr)
        return nullptr;
    return pSet->m_nMode == e_CameraModeFree ? static_cast<CVantorCamera*>(&pSet->m_Free) : &pSet->m_Target;
}

// Here and in the getters below that write through pointers, a bad player index leaves the output
// untouched.
void GetActiveCameraRotation(int32_t p_nPlayer, float p_afOut[9])
{
    if (const CVantorCamera* p = GetActiveCamera(p_nPlayer))
        std::memcpy(p_afOut, p->m_afRotation, 9 * sizeof(float));
}

void GetActiveCameraRotationTransposed(int32_t p_nPlayer, float p_afOut[9])
{
    if (const CVantorCamera* p = GetActiveCamera(p_nPlayer))
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                p_afOut[i * 3 + j] = p->m_afRotation[j * 3 + i];
}

void GetActiveCameraPosition(int32_t p_nPlayer, SVector3* p_pOut)
{
    if (const CVantorCamera* p = GetActiveCamera(p_nPlayer))
        *p_pOut = p->m_vPosition;
}

// The camera's own angle in degrees, without the limits used for projecting; 0 for a bad player.
float GetActiveCameraFov(int32_t p_nPlayer)
{
    const CVantorCamera* p = GetActiveCamera(p_nPlayer);
    return p != nullptr ? p->m_fFov : 0.0f;
}

void GetActiveCameraClipPlanes(int32_t p_nPlayer, float* p_pNear, float* p_pFar)
{
    if (const CVantorCamera* p = GetActiveCamera(p_nPlayer))
    {
        *p_pNear = p->m_fNear;
        *p_pFar = p->m_fFar;
    }
}

void GetCameraProjectionScale(const CVantorCamera& p_rCamera, float p_fWidth, float p_fHeight, float p_afOut[3],
                              int32_t p_nMode)
{
    if (p_nMode == 0)
    {
        // Dividing by 360 instead of 180 gives the half angle. At 90 degrees and 640x480 the
        // scales are 1, 1.3333 and 1.
        p_afOut[0] = 1.0f / std::tan(ProjectionFovDegrees(p_rCamera.m_fFov) * 3.1415927f / 360.0f);
        p_afOut[1] = (p_fHeight > 0.0f ? p_fWidth / p_fHeight : 1.0f) * p_afOut[0];
        p_afOut[2] = 1.0f;
    }
    else
        p_afOut[0] = p_afOut[1] = p_afOut[2] = 1.0f;
}

bool CVantorCamera::SetClipPlanes(float p_fNear, float p_fFar)
{
    // Equal planes are refused because the projections divide by their difference. Written as
    // !(far > near); a refused pair leaves the old planes in place.
    if (!std::isfinite(p_fNear) || !std::isfinite(p_fFar) || p_fNear < 0.0f || !(p_fFar > p_fNear))
    {
        LogPrint("SetClipPlanes refused: near %g, far %g (0 <= near < far, finite)\n", double(p_fNear),
                 double(p_fFar));
        return false;
    }
    m_fNear = p_fNear;
    m_fFar = p_fFar;
    return true;
}

// Sets the base angle, with 70 for a value outside 0 to 180. The shown angle follows in the
// camera's next update, at once or through a running blend.
void SetActiveCameraFov(int32_t p_nPlayer, float p_fDegrees)
{
    if (CVantorCamera* p = GetActiveCamera(p_nPlayer))
        p->m_fBaseFov = (p_fDegrees > 180.0f || p_fDegrees < 0.0f || !std::isfinite(p_fDegrees)) ? 70.0f : p_fDegrees;
}

// Switches which camera is active and resets nothing, so each camera goes on from where it was
// left.
void SetCameraMode(int32_t p_nPlayer, int32_t p_nMode)
{
    SCameraSet* pSet = CheckedSet(p_nPlayer, "SetCameraMode");
    if (pSet == nullptr)
        return;
    if (p_nMode < e_CameraModeFree || p_nMode > e_CameraModeInstance)
    {
        LogPrint("SetCameraMode : mode %d unknown, ignored\n", p_nMode);
        return;
    }
    pSet->m_nMode = p_nMode;
}

// Keeps the pointer, not the point: it is read at each target camera update and must stay valid
// until replaced or cleared. A null pointer makes the camera look at (0, height, 0).
void FollowWithTargetCamera(int32_t p_nPlayer, const SVector3* p_pPoint, float p_fHeight)
{
    SCameraSet* pSet = CheckedSet(p_nPlayer, "FollowWithTargetCamera");
    if (pSet == nullptr)
        return;
    if (!std::isfinite(p_fHeight))
    {
        LogPrint("FollowWithTargetCamera : height %g refused\n", double(p_fHeight));
        return;
    }
    // The follow state is not touched, so a target blend already running turns towards the new
    // point.
    pSet->m_nMode = e_CameraModeTarget;
    pSet->m_Target.m_pFollowed = p_pPoint;
    pSet->m_Target.m_vOffset = {0, p_fHeight, 0};
}

// Moves the camera from its present position to the motion's output, which goes in by address. The
// state changes only once the interpolator has started, so a refused kind leaves the position on
// the motion.
bool StartCameraBlend(int32_t p_nPlayer, float p_fValue, int32_t p_nKind)
{
    CVantorCamera* p = GetBlendCamera(p_nPlayer);
    if (p == nullptr || !StartInterpolatorOfKind(p->m_PositionBlend, p_nKind, p_fValue, p->m_vPosition,
                                                 &p->m_Motion.m_vOutput, "StartCameraBlend"))
        return false;
    p->m_nBlendState = 1;
    return true;
}

// Glides the look-at point from where it is to the followed one. The goal is filled in before the
// start, so the blend does not begin with an old one.
bool StartTargetCameraBlend(int32_t p_nPlayer, float p_fValue, int32_t p_nKind)
{
    CVantorCamera_Target* p = GetTargetCamera(p_nPlayer);
    if (p == nullptr)
        return false;
    if (p->m_pFollowed != nullptr)
    {
        // A followed point that is not finite: the blend holds the look-at point.
        const SVector3 vLook = Sum(*p->m_pFollowed, p->m_vOffset);
        p->m_vGoal = FiniteVector(vLook) ? vLook : p->m_vTarget;
    }
    if (!StartInterpolatorOfKind(p->m_TargetBlend, p_nKind, p_fValue, p->m_vTarget, &p->m_vGoal,
                                 "StartTargetCameraBlend"))
        return false;
    p->m_nFollowState = 1;
    return true;
}

// Blends from the shown angle to the base angle. Call it after setting the new base and before the
// next update; after an update without a blend the two are already equal.
bool StartFovBlend(int32_t p_nPlayer, float p_fValue, int32_t p_nKind)
{
    CVantorCamera* p = GetBlendCamera(p_nPlayer);
    if (p == nullptr)
        return false;
    p->m_vFovValue.x = p->m_fFov;
    p->m_vFovGoal.x = p->m_fBaseFov;
    return StartInterpolatorOfKind(p->m_FovBlend, p_nKind, p_fValue, p->m_vFovValue, &p->m_vFovGoal, "StartFovBlend");
}

// Restarts the shake from 0 and replaces one still running.
void CVantorCamera_Target::StartShake(float p_fDuration, float p_fAmplitude)
{
    m_fShakeDuration = p_fDuration;
    m_fShakeAmplitude = p_fAmplitude;
    m_fShakeElapsed = 0.0f;
}

// Replaces the pending step rather than adding to it: two calls before an update count as the last
// one.
void CVantorCamera_Target::SetShakeStep(float p_fSeconds) { m_fShakeStep = p_fSeconds; }

// Takes the values unchecked and leaves g_afShakeLeft alone, so the caller has to supply the steps
// through SetCameraShakeStep. StartCameraShake has the frame do this.
void StartTargetCameraShake(int32_t p_nPlayer, float p_fDuration, float p_fAmplitude)
{
    if (CVantorCamera_Target* p = GetTargetCamera(p_nPlayer))
        p->StartShake(p_fDuration, p_fAmplitude);
}

void SetCameraShakeStep(int32_t p_nPlayer, float p_fSeconds)
{
    if (CVantorCamera_Target* p = GetTargetCamera(p_nPlayer))
        p->SetShakeStep(p_fSeconds);
}

void AdvanceCameraShake(int32_t p_nPlayer, float p_fStep) { SetCameraShakeStep(p_nPlayer, p_fStep); }

// Refuses values that are not finite, negative or above the limits; the limits themselves are
// allowed.
bool StartCameraShake(int32_t p_nView, float p_fDuration, float p_fStrength)
{
    if (!std::isfinite(p_fDuration) || !std::isfinite(p_fStrength) || p_fDuration < 0.0f || p_fStrength < 0.0f ||
        p_fDuration > kCameraShakeMaxDuration || p_fStrength > kCameraShakeMaxStrength)
    {
        LogPrint("StartCameraShake refused: view %d, %g s, strength %g\n", p_nView, double(p_fDuration),
                 double(p_fStrength));
        return false;
    }
    CVantorCamera_Target* p = GetTargetCamera(p_nView);
    if (p == nullptr)
        return false;
    // A strength of 100 % gives amplitude 0.05.
    p->StartShake(p_fDuration, p_fStrength * 0.01f * 0.05f);
    // The index is known to be in range here, because GetTargetCamera gave a camera for it.
    g_afShakeLeft[p_nView] = p_fDuration;
    return true;
}

// Hands the frame's step to the target camera while time is left. The rest may end below 0: a
// duration of 1 with steps of 0.4 stops after three, with 1.2 elapsed, which also ends the shake
// in the camera's update.
void UpdateCameraShake(int32_t p_nView, float p_fStep)
{
    if (p_nView < 0 || p_nView >= kCameraPlayerCount || !(g_afShakeLeft[p_nView] > 0.0f))
        return;
    if (std::isfinite(p_fStep) && p_fStep > 0.0f)
    {
        AdvanceCameraShake(p_nView, p_fStep);
        g_afShakeLeft[p_nView] -= p_fStep;
    }
}

// Holds the camera at a point kept by address, so the caller's vector must live on and can be
// moved. The address is stored first, so that it is in place when the type is set and the motion
// primed.
bool SetCameraMotionFixe(int32_t p_nPlayer, const SVector3* p_pPosition)
{
    CVantorCamera* p = GetBlendCamera(p_nPlayer);
    if (p == nullptr || p_pPosition == nullptr)
    {
        LogPrint("SetCameraMotionFixe refused: player %d, position %s\n", p_nPlayer,
                 p_pPosition != nullptr ? "given" : "missing");
        return false;
    }
    p->m_Motion.m_Params.m_pFixePosition = p_pPosition;
    p->m_Motion.SetType(e_CameraMotionFixe);
    p->m_Motion.Prime();
    return true;
}

// Tests the range itself, so a bad view gives false without the log line GetActiveCamera would
// write.
bool IsDebugCameraOnPlayer(int32_t p_nView, bool* p_pOut)
{
    const CVantorCamera* p = p_nView >= 0 && p_nView < kCameraPlayerCount ? GetActiveCamera(p_nView) : nullptr;
    const bool bDebug = p != nullptr && p->m_Motion.GetType() == e_CameraMotionDebug;
    if (p_pOut != nullptr)
        *p_pOut = bDebug;
    return bDebug;
}

void UpdateCamera(int32_t p_nPlayer, float p_fDt)
{
    // A camera whose viewport is disabled stands still, blends included.
    if (p_nPlayer < 0 || p_nPlayer >= kCameraPlayerCount || IsViewportEnabled(p_nPlayer) == 0)
        return;
    // A time step that is not finite or below 0 would poison the motions' state for good: it counts as 0.
    if (!(p_fDt >= 0.0f) || !std::isfinite(p_fDt))
        p_fDt = 0.0f;
    CVantorCamera* p = GetActiveCamera(p_nPlayer);
    // A camera without a motion is not updated at all, so its angle and look-at point stay too.
    // The instance camera needs no motion.
    if (p->m_Motion.GetType() != e_CameraMotionNone || p->IsInstanceCamera())
        p->Update(g_aafCameraInputs[p_nPlayer], p_fDt);
}

void UpdateAllCameras(float p_fDt)
{
    for (int32_t n = 0; n < kCameraPlayerCount; ++n)
        UpdateCamera(n, p_fDt);
}

// Also drops the remaining shake time, so that no steps go to a camera just reset. Inputs,
// projection kinds and view records are kept.
void ResetAllCameras()
{
    for (float& f : g_afShakeLeft)
        f = 0.0f;
    for (SCameraSet& rSet : g_aCameraSets)
    {
        rSet.m_Free.Reset();
        rSet.m_Target.Reset();
        rSet.m_Instance.Reset();
        rSet.m_nMode = e_CameraModeFree;
    }
}

// The reset clears the followed point and the instance; the motions' parameters hold further
// pointers into the world, so each motion goes back to its defaults as well, on inactive cameras
// too.
void ReleaseCameraWorldReferences()
{
    ResetAllCameras();
    for (SCameraSet& rSet : g_aCameraSets)
        for (CVantorCamera* p : {static_cast<CVantorCamera*>(&rSet.m_Free), static_cast<CVantorCamera*>(&rSet.m_Target),
                                 static_cast<CVantorCamera*>(&rSet.m_Instance)})
            p->m_Motion.RestoreDefaults();
}

namespace
{
// Level close: followed points and instances belong to the world going away.
// (A world that is not the current one, a tool's or a test's, leaves the cameras alone.)
void OnWorldClose(CVantorWorld* p_pWorld, void*)
{
    if (p_pWorld == g_pVantorWorld)
        ReleaseCameraWorldReferences();
}
// The comma expression registers the hook while static objects are set up; the constant just gives
// the call a place to run.
[[maybe_unused]] const bool g_bCameraCloseHook = (CVantorWorld::AddCloseHook(&OnWorldClose, nullptr), true);

// The address of the instance's position, which is what followed points are compared with; null if
// the instance supplies none.
const SVector3* PositionPtrOf(CVantorInstance* p_pInstance)
{
    SVector3* p = nullptr;
    p_pInstance->GetPositionPtr(&p);
    return p;
}

const SPolyline* MoverOf(CVantorInstance* p_pInstance)
{
    auto* p = dynamic_cast<CInstance_Polygonal*>(p_pInstance);
    return p != nullptr ? p->GetPolylineMover() : nullptr;
}

// A replaced instance: every point, path and instance the cameras keep from
// the old one is taken from the new one before the old one is deleted.
void OnWorldReplace(CVantorWorld* p_pWorld, CVantorInstance* p_pOld, CVantorInstance* p_pNew, void*)
{
    if (p_pWorld != g_pVantorWorld)
        return;
    const SVector3* pOldPoint = PositionPtrOf(p_pOld);
    const SVector3* pNewPoint = PositionPtrOf(p_pNew);
    const SPolyline* pOldPath = MoverOf(p_pOld);
    const SPolyline* pNewPath = MoverOf(p_pNew);
    // Redirects a pointer only if it is the old instance's own. The null test matters when the old
    // instance has no point or path: unset pointers would otherwise match it and start following
    // the new one.
    auto Point = [&](const SVector3*& r) {
        if (r != nullptr && r == pOldPoint)
            r = pNewPoint;
    };
    auto Path = [&](const SPolyline*& r) {
        if (r != nullptr && r == pOldPath)
            r = pNewPath;
    };
    for (SCameraSet& rSet : g_aCameraSets)
    {
        Point(rSet.m_Target.m_pFollowed);
        if (rSet.m_Instance.m_pInstance == p_pOld)
            rSet.m_Instance.m_pInstance = p_pNew;
        // Inactive cameras are gone through too, since a later mode change would bring their old
        // pointers back into use.
        for (CVantorCamera* p : {static_cast<CVantorCamera*>(&rSet.m_Free), static_cast<CVantorCamera*>(&rSet.m_Target),
                                 static_cast<CVantorCamera*>(&rSet.m_Instance)})
        {
            SCameraMotionParams& P = p->m_Motion.m_Params;
            Point(P.m_pFixePosition);
            Point(P.m_pRailFollowed);
            Point(P.m_pPlaneFollowed);
            Point(P.m_Circle.m_pCentre);
            Point(P.m_Circle.m_pHeadingTarget);
            Point(P.m_Hand.m_pFollowed);
            Point(P.m_2D.m_pFollowed);
            Path(P.m_pRail);
            Path(P.m_pRaceCameraPath);
            Path(P.m_pRacePath);
            Path(P.m_pPlaneRail);
            if (P.m_Hand.m_pInstance == p_pOld)
                P.m_Hand.m_pInstance = p_pNew;
            // Becomes null if the new instance is not polygonal.
            if (P.m_pCinematicInstance != nullptr && P.m_pCinematicInstance == p_pOld)
                P.m_pCinematicInstance = dynamic_cast<CInstance_Polygonal*>(p_pNew);
        }
    }
}
[[maybe_unused]] const bool g_bCameraReplaceHook = (CVantorWorld::AddReplaceHook(&OnWorldReplace, nullptr), true);
} // namespace

// ---- Views ----

void SetCameraBackBufferSize(int32_t p_nWidth, int32_t p_nHeight)
{
    g_nFallbackWidth = p_nWidth;
    g_nFallbackHeight = p_nHeight;
}

void GetCameraBackBufferSize(float* p_pWidth, float* p_pHeight)
{
    if (g_pVantorDevice != nullptr && g_pVantorDevice->GetWidth() > 0 && g_pVantorDevice->GetHeight() > 0)
    {
        *p_pWidth = float(g_pVantorDevice->GetWidth());
        *p_pHeight = float(g_pVantorDevice->GetHeight());
        return;
    }
    *p_pWidth = float(g_nFallbackWidth);
    *p_pHeight = float(g_nFallbackHeight);
}

// The record as last computed; call UpdateViewMatrices first if the current frame's is needed.
const SCameraViewRecord* GetCameraViewRecord(int32_t p_nView)
{
    return p_nView >= 0 && p_nView < kCameraPlayerCount ? &g_aViewRecords[p_nView] : nullptr;
}

// A view outside the range gets the aspect of the whole back buffer, and a height of 0 gives 1.
float GetViewAspect(int32_t p_nView)
{
    float afRect[4];
    if (p_nView >= 0 && p_nView < kCameraPlayerCount)
        ViewportRect(p_nView, afRect);
    else
    {
        afRect[0] = afRect[1] = 0.0f;
        GetCameraBackBufferSize(&afRect[2], &afRect[3]);
    }
    return afRect[3] > 0.0f ? afRect[2] / afRect[3] : 1.0f;
}

// The mode 0 projection. It holds no angle, because ComputeViewRecord puts that into the view
// matrix. A bad view leaves the output untouched.
void BuildProjectionMatrix(int32_t p_nView, float p_afOut[16])
{
    const CVantorCamera* p = GetActiveCamera(p_nView);
    if (p == nullptr)
        return;
    const float n = p->m_fNear, f = p->m_fFar;
    // Maps near to depth 0 and far to 1 after dividing by z. With near 1 and far 101, q = 1.01,
    // and z = 101 gives 102.01 - 1.01 = 101, over 101 is 1.
    const float q = f / (f - n);
    std::memset(p_afOut, 0, 16 * sizeof(float));
    // Mirrors x, so the camera's first row points to the left of the screen; UnprojectScreenPoint
    // counts on the same in mode 0.
    p_afOut[0] = -1.0f;
    p_afOut[5] = 1.0f;
    p_afOut[10] = q;
    p_afOut[11] = 1.0f;
    p_afOut[14] = -q * n;
}

// Several callers may ask in a frame; the first does the work and the others return at the frame
// test.
void UpdateViewMatrices()
{
    const int32_t nFrame = SarvelEngine::GetEngineFrameCounter();
    if (g_bViewFrameValid && nFrame == g_nViewFrame)
        return;
    g_bViewFrameValid = true;
    g_nViewFrame = nFrame;
    ++g_nViewComputeCount;
    for (int32_t n = 0; n < kCameraPlayerCount; ++n)
        if (IsViewportEnabled(n) != 0)
            ComputeViewRecord(n);
}

// Call after changing a camera within a frame whose matrices are already computed.
void InvalidateViewMatrices() { g_bViewFrameValid = false; }

int32_t GetViewMatrixComputeCount() { return g_nViewComputeCount; }

// Gives the point's place inside the viewport, 0 to 1 from the top left corner, with values
// outside that range for points beyond the edges. It uses the records as they are and does not
// refresh them. On false the outputs are untouched.
bool ProjectToView(int32_t p_nView, const SVector3& p_rPoint, float* p_pX, float* p_pY)
{
    if (p_nView < 0 || p_nView >= kCameraPlayerCount)
        return false;
    const SCameraViewRecord& R = g_aViewRecords[p_nView];
    const float p[4] = {p_rPoint.x, p_rPoint.y, p_rPoint.z, 1.0f};
    float v[4], c[4];
    TransformRow(R.m_afView, p, v);
    TransformRow(R.m_afProjection, v, c);
    // A point on or behind the eye's plane has no place on the screen (one
    // on the plane used to land in its middle, one behind it mirrored).
    if (!(c[3] > 0.0f))
        return false;
    float x = 0.0f, y = 0.0f;
    const int32_t nMode = ProjectionMode();
    if (nMode == 1)
    {
        x = c[3] != 0.0f ? c[0] / c[3] : 0.0f;
        y = c[3] != 0.0f ? c[1] / c[3] : 0.0f;
    }
    else if (nMode == 0)
    {
        // Divided by the depth in view space (the projection's w).
        x = c[3] != 0.0f ? c[0] / c[3] : 0.0f;
        y = c[3] != 0.0f ? c[1] / c[3] : 0.0f;
    }
    else
        return false;
    *p_pX = (x + 1.0f) / 2.0f;
    *p_pY = 1.0f - (y + 1.0f) / 2.0f;
    return true;
}

// Place on a virtual 640x480 screen, whatever the real size. On a 1280x960 back buffer with a full
// viewport, x = 0.5 becomes 640 pixels and then 320.
bool ProjectToVirtualScreen(int32_t p_nView, const SVector3& p_rPoint, float* p_pX, float* p_pY)
{
    float x = 0.0f, y = 0.0f;
    if (!ProjectToView(p_nView, p_rPoint, &x, &y))
        return false;
    const SCameraViewRecord& R = g_aViewRecords[p_nView];
    float fW = 0.0f, fH = 0.0f;
    GetCameraBackBufferSize(&fW, &fH);
    if (!(fW > 0.0f) || !(fH > 0.0f))
        return false;
    *p_pX = (x * R.m_afViewport[2] + R.m_afViewport[0]) * 640.0f / fW;
    *p_pY = (y * R.m_afViewport[3] + R.m_afViewport[1]) * 480.0f / fH;
    return true;
}

// The reverse of ProjectToVirtualScreen for a chosen depth. z is measured along the look
// direction, not along the ray through the point. The records are refreshed first.
bool UnprojectScreenPoint(int32_t p_nView, float p_fX, float p_fY, float z, SVector3* p_pOut)
{
    if (p_nView < 0 || p_nView >= kCameraPlayerCount)
        return false;
    UpdateViewMatrices();
    const SCameraViewRecord& R = g_aViewRecords[p_nView];
    float fW = 0.0f, fH = 0.0f;
    GetCameraBackBufferSize(&fW, &fH);
    if (!(R.m_afViewport[2] > 0.0f) || !(R.m_afViewport[3] > 0.0f))
        return false;
    // On the same 1280 pixel buffer 320 becomes 640 pixels, and over the viewport's 1280 that is
    // 0.5.
    const float u = (p_fX * fW / 640.0f - R.m_afViewport[0]) / R.m_afViewport[2];
    const float v = (p_fY * fH / 480.0f - R.m_afViewport[1]) / R.m_afViewport[3];
    const int32_t nMode = ProjectionMode();
    if (nMode == 1)
    {
        // Half the view's height at depth z: 10 at 90 degrees and z = 10. The aspect widens it to
        // 13.33 for 4:3.
        const float t = std::tan(R.m_fFov / 2.0f) * z;
        const float dx = (2.0f * u - 1.0f) * t * R.m_fAspect;
        const float dy = (1.0f - 2.0f * v) * t;
        const float* m = R.m_afView;
        // The view matrix holds the axes as columns, and Z points away from the look direction,
        // which is why it is subtracted below.
        const SVector3 X = {m[0], m[4], m[8]}, Y = {m[1], m[5], m[9]}, Z = {m[2], m[6], m[10]};
        *p_pOut = Sum(R.m_vPosition, Difference(Sum(Scaled(X, dx), Scaled(Y, dy)), Scaled(Z, z)));
        return true;
    }
    if (nMode == 0)
    {
        // Matches the mode 0 scales for a full screen view: at 90 degrees, z = 10 and 4:3, k = 7.5
        // is half the height and 1.3333 * 7.5 = 10 half the width. For 16:9 the width becomes
        // 1.7778 * 7.5 = 13.33, which is 10 / 0.75, the device's factor.
        const float k = std::tan(R.m_fFov / 2.0f) * z * 480.0f / 640.0f;
        *p_pOut = Sum(Sum(R.m_vPosition, Scaled(Row(R.m_afRotation, 2), z)),
                      Sum(Scaled(Row(R.m_afRotation, 0), (1.0f - 2.0f * u) * R.m_fAspect * k),
                          Scaled(Row(R.m_afRotation, 1), (1.0f - 2.0f * v) * k)));
        return true;
    }
    return false;
}

void SetViewCameraObserver(PFN_ViewCameraObserver p_pfn) { g_pfnViewObserver = p_pfn; }

// Sends each view's active camera to the rasterizer and the observer, disabled viewports included,
// from the last view down to 0.
void UpdateViewCameras()
{
    for (int32_t n = kCameraPlayerCount - 1; n >= 0; --n)
    {
        const CVantorCamera& rCamera = *GetActiveCamera(n);
        float afRect[4];
        ViewportRect(n, afRect);
        float afScale[3];
        // The scale depends on the set's own projection kind, not on the rasterizer's mode.
        GetCameraProjectionScale(rCamera, afRect[2], afRect[3], afScale, g_aCameraSets[n].m_nProjectionKind);
        const float afPosition[3] = {rCamera.m_vPosition.x, rCamera.m_vPosition.y, rCamera.m_vPosition.z};
        // The cameras keep their axes as rows (the third one the direction they
        // look in), the rasterizer reads them as columns. Its perspective view
        // (projection mode 1) looks down the third column's opposite with the
        // second as up, so it gets the camera turned half a turn about its up
        // axis: the drawn view then looks where the camera looks.
        const bool bPerspective = g_pVantorRasterizer != nullptr && g_pVantorRasterizer->GetProjectionMode() == 1;
        float afAxes[9];
        for (int i = 0; i < 3; ++i)
        {
            // Negating two axes is a rotation; negating one would mirror the picture.
            const float fSign = bPerspective && i != 1 ? -1.0f : 1.0f;
            for (int j = 0; j < 3; ++j)
                afAxes[j * 3 + i] = fSign * rCamera.m_afRotation[i * 3 + j];
        }
        if (g_pVantorRasterizer != nullptr)
        {
            g_pVantorRasterizer->SetViewCamera(afAxes, afPosition, afScale, n);
            // Its perspective takes the camera's field of view and clip planes.
            g_pVantorRasterizer->SetViewProjection(n, rCamera.m_fFov, rCamera.m_fNear, rCamera.m_fFar);
        }
        // The observer gets the camera's own rows, without the half turn.
        if (g_pfnViewObserver != nullptr)
            g_pfnViewObserver(n, rCamera.m_afRotation, afPosition, afScale);
    }
}

// Enabled views are packed without gaps, so the position in the output is not the view number:
// with views 0 and 2 enabled, entries 0 and 1 carry the indices 0 and 2.
int32_t GetCameraEngineViews(SarvelEngine::SEngineCameraView* p_pOut, int32_t p_nMax)
{
    int32_t nCount = 0;
    for (int32_t n = 0; n < kCameraPlayerCount && nCount < p_nMax; ++n)
    {
        if (IsViewportEnabled(n) == 0)
            continue;
        const SCameraViewRecord& R = g_aViewRecords[n];
        SarvelEngine::SEngineCameraView& rOut = p_pOut[nCount++];
        rOut.m_nIndex = n;
        // Column form is the transpose of the row-vector records.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                rOut.m_View.m_af[i][j] = R.m_afView[j * 4 + i];
                rOut.m_Projection.m_af[i][j] = R.m_afProjection[j * 4 + i];
            }
    }
    return nCount;
}

void InstallCameraViewHook()
{
    // The present hooks are read, changed in one place and written back, so the others stay
    // installed.
    SarvelEngine::SEngineGameHooks Hooks = SarvelEngine::GetEngineGameHooks();
    Hooks.m_pfnCameraViews = &GetCameraEngineViews;
    SarvelEngine::SetEngineGameHooks(Hooks);
}

void UpdateCamerasForFrame(float p_fDt)
{
    // The steps come before the update because the target camera uses them up there; otherwise the
    // shake would lag a frame.
    for (int32_t n = 0; n < kCameraPlayerCount; ++n)
        UpdateCameraShake(n, p_fDt);
    UpdateAllCameras(p_fDt);
    UpdateViewCameras();
    // Must come before the engine call, as GetCameraEngineViews hands out the records without
    // refreshing them.
    UpdateViewMatrices();
    SarvelEngine::UpdateEngineViewsFromCameras();
}
