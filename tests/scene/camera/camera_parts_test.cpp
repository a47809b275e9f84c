// The interpolator, the camera operations' rules, the checks of script
// camera events, and the smaller motions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <memory>

#include "render/raster/rasterizer.h"
#include "scene/camera/camera_fixture.h"
#include "scene/camera/camera_math.h"
#include "scene/objects/polyline.h"

using namespace CameraTest;

TEST(CameraInterpolator, CurvesAtTheMiddle)
{
    EXPECT_FLOAT_EQ(EvaluateInterpolatorCurve(e_CurveLinear, 0.5f), 0.5f);
    EXPECT_NEAR(EvaluateInterpolatorCurve(e_CurveExponential, 0.5f), 0.3775407f, 1e-6f);
    EXPECT_NEAR(EvaluateInterpolatorCurve(e_CurveLogarithmic, 0.5f), 0.7403627f, 1e-6f);
    EXPECT_FLOAT_EQ(EvaluateInterpolatorCurve(e_CurveSmooth, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(EvaluateInterpolatorCurve(e_CurveSmooth, 0.25f), 0.125f);
}

TEST(CameraInterpolator, FinishingStepsAndMovingTargets)
{
    CVantorInterpolator Blend;
    SVector3 vTarget = {10, 0, 0}, vOut = {0, 0, 0};
    // A speed blend to where it starts finishes at once.
    Blend.StartBySpeed(100.0f, e_CurveLinear, vTarget, &vTarget);
    EXPECT_EQ(Blend.Step(0.1f, &vOut), e_InterpolatorFinished);
    EXPECT_FLOAT_EQ(vOut.x, 10.0f);
    // A duration of 0 gives the target at the next step, reported as 2, then 0.
    vOut = {0, 0, 0};
    Blend.StartByDuration(0.0f, e_CurveLinear, {0, 0, 0}, &vTarget);
    EXPECT_EQ(Blend.Step(0.0f, &vOut), e_InterpolatorFinished);
    EXPECT_FLOAT_EQ(vOut.x, 10.0f);
    EXPECT_EQ(Blend.Step(0.1f, &vOut), e_InterpolatorIdle);
    // A target that moves is followed and the output ends on its latest value.
    Blend.StartByDuration(1.0f, e_CurveLinear, {0, 0, 0}, &vTarget);
    EXPECT_EQ(Blend.Step(0.5f, &vOut), e_InterpolatorRunning);
    EXPECT_FLOAT_EQ(vOut.x, 5.0f);
    vTarget = {20, 4, 0};
    EXPECT_EQ(Blend.Step(0.25f, &vOut), e_InterpolatorRunning);
    EXPECT_FLOAT_EQ(vOut.x, 15.0f);
    EXPECT_FLOAT_EQ(vOut.y, 3.0f);
    vTarget = {30, 0, 0};
    EXPECT_EQ(Blend.Step(0.25f, &vOut), e_InterpolatorFinished);
    EXPECT_FLOAT_EQ(vOut.x, 30.0f);
    // Refused values start nothing.
    CVantorInterpolator Other;
    for (float fBad : {-1.0f, std::nanf(""), INFINITY})
        EXPECT_FALSE(StartInterpolatorOfKind(Other, 2, fBad, {0, 0, 0}, &vTarget, "test"));
    EXPECT_FALSE(StartInterpolatorOfKind(Other, 0, 0.0f, {0, 0, 0}, &vTarget, "test"));
    EXPECT_FALSE(StartInterpolatorOfKind(Other, 5, 1.0f, {0, 0, 0}, &vTarget, "test"));
    EXPECT_EQ(Other.GetState(), e_InterpolatorIdle);
}

TEST_F(CameraWorldTest, CameraOperationRules)
{
    // Field of view: outside 0-180 gives 70, the ends are kept.
    const float afCases[][2] = {{181, 70}, {-1, 70}, {0, 0}, {180, 180}, {45, 45}};
    for (const auto& c : afCases)
    {
        SetActiveCameraFov(0, c[0]);
        EXPECT_FLOAT_EQ(GetCameraSet(0)->m_Free.m_fBaseFov, c[1]) << c[0];
    }
    // A camera without a motion keeps its placement; the Instance camera is updated anyway.
    SCameraSet& rSet = *GetCameraSet(0);
    rSet.m_Free.m_vPosition = {1, 2, 3};
    rSet.m_Free.m_Motion.m_vOutput = {9, 9, 9};
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(rSet.m_Free.m_vPosition.x, 1.0f);
    // A disabled viewport's camera is not updated.
    rSet.m_Free.m_Motion.SetType(e_CameraMotionFixe);
    const SVector3 vPoint = {5, 6, 7};
    rSet.m_Free.m_Motion.m_Params.m_pFixePosition = &vPoint;
    DisableViewport(0);
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(rSet.m_Free.m_vPosition.x, 1.0f);
    EnableViewport(0);
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(rSet.m_Free.m_vPosition.x, 5.0f);

    // A Target camera looking straight along its up keeps its previous right axis.
    CVantorCamera_Target& rTarget = rSet.m_Target;
    const SVector3 vAhead = {0, 0, 100}, vAbove = {0, 500, 0};
    rSet.m_nMode = e_CameraModeTarget;
    rTarget.m_Motion.SetType(e_CameraMotionFixe);
    const SVector3 vOrigin = {0, 0, 0};
    rTarget.m_Motion.m_Params.m_pFixePosition = &vOrigin;
    rTarget.m_pFollowed = &vAhead;
    UpdateCamera(0, 0.1f);
    const float afRight[3] = {rTarget.m_afRotation[0], rTarget.m_afRotation[1], rTarget.m_afRotation[2]};
    EXPECT_FLOAT_EQ(afRight[0], 1.0f);
    rTarget.m_pFollowed = &vAbove;
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(rTarget.m_afRotation[0], afRight[0]);
    EXPECT_FLOAT_EQ(rTarget.m_afRotation[7], 1.0f);
    for (float f : rTarget.m_afRotation)
        EXPECT_TRUE(std::isfinite(f));

    // The per-view records are computed once per engine frame.
    InvalidateViewMatrices();
    const int32_t nBefore = GetViewMatrixComputeCount();
    UpdateViewMatrices();
    UpdateViewMatrices();
    EXPECT_EQ(GetViewMatrixComputeCount(), nBefore + 1);
}

TEST_F(CameraWorldTest, EventArgumentsAreChecked)
{
    const int32_t nStart = GetRefusedCameraEventCount();
    CVantorCamera& rFree = GetCameraSet(0)->m_Free;
    // Unknown codes, players out of range, missing arguments, bad durations.
    Post(599, {0});
    Post(e_CameraEventBlend, {4, 2, 150});
    Post(e_CameraEventBlend, {-1, 2, 150});
    Post(e_CameraEventBlend, {0, 2});
    Post(e_CameraEventBlend, {0, 2, -150});
    Post(e_CameraEventBlend, {0, 0, 0});
    Post(e_CameraEventBlend, {0, 9, 150});
    Post(e_CameraEventFixe, {0, kInstances + 3});
    Post(e_CameraEventRailPlaneTimed, {0, 1, 2, 10, 10, -1});
    EXPECT_EQ(GetRefusedCameraEventCount() - nStart, 9);
    EXPECT_EQ(rFree.m_nBlendState, 0);
    EXPECT_EQ(rFree.m_Motion.GetType(), e_CameraMotionNone);
    for (int32_t n = 1; n < kCameraPlayerCount; ++n)
        EXPECT_EQ(GetCameraSet(n)->m_Free.m_nBlendState, 0);
    // Event 500 takes 0 or 1 only.
    Post(e_CameraEventMode, {0, 2});
    EXPECT_EQ(GetCameraSet(0)->m_nMode, e_CameraModeFree);
    Post(e_CameraEventMode, {0, 1});
    EXPECT_EQ(GetCameraSet(0)->m_nMode, e_CameraModeTarget);
    // The late events take player 0 for a number above 3.
    Post(e_CameraEventHandDistances, {7, 500, 120, 160});
    EXPECT_FLOAT_EQ(GetCameraSet(0)->m_Target.m_Motion.m_HandCamera.m_fDistance, 500.0f);
    EXPECT_FLOAT_EQ(GetCameraSet(0)->m_Target.m_Motion.m_HandCamera.m_fTargetHeight, 160.0f);
    // A rail instance without a polyline changes nothing and reports nothing.
    const int32_t nBefore = GetRefusedCameraEventCount();
    Post(e_CameraEventRail, {0, 1, 2, 100});
    EXPECT_EQ(GetRefusedCameraEventCount(), nBefore);
    EXPECT_EQ(GetCameraSet(0)->m_Target.m_Motion.GetType(), e_CameraMotionNone);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CameraWorldTest, RailFollowsTheNearestPointAtItsSpeed)
{
    auto pLine = std::make_unique<SPolyline>();
    pLine->SetPoints({{0, {0, 0, 0}}, {0, {1000, 0, 0}}});
    m_apInstances[2]->SetPolylineMover(std::move(pLine));
    m_apInstances[1]->m_vPosition = {200, 0, 300};
    Post(e_CameraEventRail, {0, 1, 2, 100});
    CVantorCamera& rCamera = GetCameraSet(0)->m_Free;
    ASSERT_EQ(rCamera.m_Motion.GetType(), e_CameraMotionRail);
    EXPECT_FLOAT_EQ(rCamera.m_Motion.m_vOutput.x, 200.0f);
    m_apInstances[1]->m_vPosition = {600, 0, 300};
    UpdateCamera(0, 1.0f);
    EXPECT_NEAR(rCamera.m_vPosition.x, 300.0f, 0.01f);
    Run(5, 1.0f);
    EXPECT_NEAR(rCamera.m_vPosition.x, 600.0f, 0.01f);
}

TEST_F(CameraWorldTest, TwoDimensionalMotionParameters)
{
    // Model axes: x, then z as the second axis (horizontal), then -y.
    m_apInstances[1]->m_vPosition = {0, 0, 0};
    const float aafRows[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    std::memcpy(m_apInstances[1]->m_aafRotation, aafRows, sizeof(aafRows));
    Post(e_CameraEvent2DCamera, {0, 1});
    CVantorCamera& rCamera = GetCameraSet(0)->m_Free;
    CVantorCameraMotion_2DCamera& r2D = rCamera.m_Motion.m_2DCamera;
    ASSERT_EQ(rCamera.m_Motion.GetType(), e_CameraMotion2DCamera);
    // The camera stands 800 off to the side and 200 up, moved 200 back along the view.
    Run(10, 0.1f);
    EXPECT_NEAR(rCamera.m_vPosition.x, -800.0f, 0.01f);
    EXPECT_NEAR(rCamera.m_vPosition.y, 200.0f, 0.01f);
    EXPECT_NEAR(rCamera.m_vPosition.z, -200.0f, 0.01f);
    // Parameter 3: 2 is not above 0.02 once divided; -1 is the default.
    Post(e_CameraEvent2DParameter, {0, 3, 2, 0, 0});
    EXPECT_FLOAT_EQ(r2D.m_fCoefficient, 0.0f);
    Post(e_CameraEvent2DParameter, {0, 3, -1, 0, 0});
    EXPECT_FLOAT_EQ(r2D.m_fCoefficient, 0.5f);
    // Distance camera-target to 400 over 1 s (kind 1, linear), then back to its default.
    Post(e_CameraEvent2DParameter, {0, 0, 400, 1, 100});
    Run(5, 0.1f);
    EXPECT_NEAR(r2D.m_DistanceCameraTarget.m_vValue.x, 600.0f, 0.01f);
    Run(6, 0.1f);
    EXPECT_FLOAT_EQ(r2D.m_DistanceCameraTarget.m_vValue.x, 400.0f);
    Post(e_CameraEvent2DParameter, {0, 0, -1, 1, 0});
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(r2D.m_DistanceCameraTarget.m_vValue.x, 800.0f);
    // The rear flag blends the rear/front switch to the rear distance over 2 s.
    rCamera.m_Motion.m_Params.m_2D.m_bRear = 1;
    UpdateCamera(0, 0.0f);
    EXPECT_EQ(r2D.m_bSide, 1);
    EXPECT_FLOAT_EQ(r2D.m_Switch.m_Blend.m_fDurationOrSpeed, 2.0f);
    Run(19, 0.1f);
    EXPECT_GT(r2D.m_Switch.m_vValue.x, 0.0f);
    Run(2, 0.1f);
    EXPECT_FLOAT_EQ(r2D.m_Switch.m_vValue.x, 0.0f);
    // Locking the height keeps it while the followed point rises.
    Post(e_CameraEvent2DLock, {0, 1});
    const float fHeight = rCamera.m_vPosition.y;
    m_apInstances[1]->m_vPosition.y = 300.0f;
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.y, fHeight);
    Post(e_CameraEvent2DUnlock, {0});
    EXPECT_EQ(rCamera.m_nBlendState, 1);
}

namespace
{
bool ViewFinite(int32_t p_nView)
{
    const SCameraViewRecord* R = GetCameraViewRecord(p_nView);
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(R->m_afView[i]) || !std::isfinite(R->m_afProjection[i]))
            return false;
    return std::isfinite(R->m_fFov) && R->m_fFov > 0.0f && R->m_fFov < 3.1415927f;
}
} // namespace

// Script values that would make the view non-finite or mirrored: the camera
// keeps what the script asked (field of view), the projection holds its angle
// within 1 to 179 degrees; clip planes, framed sizes and far distances are refused.
TEST_F(CameraWorldTest, DegenerateScriptValuesNeverMakeTheViewNonFinite)
{
    m_apInstances[1]->m_vPosition = {0, 100, -400};
    Post(e_CameraEventMode, {0, e_CameraModeTarget});
    Post(e_CameraEventFixe, {0, 1});
    Post(e_CameraEventFollowInstance, {0, 2, 0});
    const int32_t nRefused = GetRefusedCameraEventCount();
    auto pRaster = std::make_unique<CVantorRasterizer>(8, 4096);
    for (int32_t nMode : {0, 1})
    {
        pRaster->SetProjectionMode(nMode);
        for (int32_t nFov : {0, 180, 1, 179})
        {
            Post(e_CameraEventFov, {0, nFov});
            UpdateCamerasForFrame(0.1f);
            InvalidateViewMatrices();
            UpdateViewMatrices();
            EXPECT_TRUE(ViewFinite(0)) << "fov " << nFov << " mode " << nMode;
            float afScale[3];
            GetCameraProjectionScale(*GetActiveCamera(0), 640, 480, afScale, 0);
            EXPECT_TRUE(std::isfinite(afScale[0]) && afScale[0] > 0.0f) << nFov;
        }
    }
    EXPECT_FLOAT_EQ(GetActiveCamera(0)->m_fBaseFov, 179.0f);
    // Framing on a size of 0 or less is refused.
    Post(e_CameraEventFraming, {0, 1, 0});
    Post(e_CameraEventFraming, {0, 1, -200});
    EXPECT_EQ(GetCameraSet(0)->m_Target.m_bFraming, 0);
    // Distances beyond the camera's reach (events 540 and 560).
    Post(e_CameraEventHandDistances, {0, INT32_MAX, 100, 100});
    Post(e_CameraEvent2DParameter, {0, 1, -INT32_MAX, 0, 100});
    EXPECT_EQ(GetRefusedCameraEventCount(), nRefused + 4);
    // Clip planes: finite, 0 <= near < far.
    CVantorCamera& rCamera = *GetActiveCamera(0);
    const float kNan = std::nanf("");
    for (const auto& p : {std::pair<float, float>{6, 6}, {0, 0}, {kNan, 100}, {6, INFINITY}, {100, 10}, {-1, 10}})
        EXPECT_FALSE(rCamera.SetClipPlanes(p.first, p.second)) << p.first << " " << p.second;
    EXPECT_EQ(rCamera.m_fNear, kCameraDefaultNear);
    EXPECT_TRUE(rCamera.SetClipPlanes(1, 5000));
    EXPECT_EQ(rCamera.m_fFar, 5000.0f);
}

// Event 525 from mode 0 puts the hand motion on the Target camera it drives:
// the shown camera follows a character that walks away.
TEST_F(CameraWorldTest, HandCameraFromModeZeroFollows)
{
    for (int32_t nMode : {e_CameraModeFree, e_CameraModeTarget})
    {
        if (m_pWorld == nullptr)
            SetUp();
        CInstance_Polygonal& rCharacter = *m_apInstances[1];
        rCharacter.m_vPosition = {-600, 0, 200};
        Post(e_CameraEventMode, {0, nMode});
        Post(e_CameraEventHandCamera, {0, 1});
        Run(60, 1.0f / 30.0f);
        SVector3 vBefore;
        GetActiveCameraPosition(0, &vBefore);
        for (int i = 0; i < 60; ++i)
        {
            rCharacter.m_vPosition.x += 10.0f;
            UpdateCamera(0, 1.0f / 30.0f);
        }
        SVector3 vAfter;
        GetActiveCameraPosition(0, &vAfter);
        std::printf("mode %d: camera x %.1f -> %.1f\n", nMode, vBefore.x, vAfter.x);
        EXPECT_EQ(GetCameraSet(0)->m_nMode, e_CameraModeTarget);
        EXPECT_GT(vAfter.x - vBefore.x, 400.0f) << "mode " << nMode;
        delete m_pWorld;
        m_pWorld = nullptr;
    }
}

TEST_F(CameraWorldTest, GameCameraServices)
{
    // The fixed motion at a live position.
    SVector3 vEye = {10, 20, 30};
    EXPECT_FALSE(SetCameraMotionFixe(5, &vEye));
    EXPECT_FALSE(SetCameraMotionFixe(0, nullptr));
    SetCameraMode(0, e_CameraModeTarget);
    ASSERT_TRUE(SetCameraMotionFixe(0, &vEye));
    vEye.x = 50;
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(GetActiveCamera(0)->m_vPosition.x, 50.0f);
    // A shake: strength in per cent of the distance to the look-at point.
    const SVector3 vLook = {50, 20, 530};
    FollowWithTargetCamera(0, &vLook, 0.0f);
    EXPECT_FALSE(StartCameraShake(0, std::nanf(""), 20));
    EXPECT_FALSE(StartCameraShake(0, 1.0f, -5));
    EXPECT_FALSE(StartCameraShake(7, 1.0f, 20));
    ASSERT_TRUE(StartCameraShake(0, 0.7f, 60));
    EXPECT_FLOAT_EQ(GetTargetCamera(0)->m_fShakeAmplitude, 0.03f);
    // Each camera frame advances the shake by its step, until the duration has passed.
    UpdateCamerasForFrame(0.03f);
    EXPECT_FLOAT_EQ(GetTargetCamera(0)->m_fShakeElapsed, 0.03f);
    EXPECT_GT(std::fabs(GetTargetCamera(0)->m_afRotation[7]), 0.01f) << "the view tilts with the shake";
    for (int i = 0; i < 40; ++i)
        UpdateCamerasForFrame(0.03f);
    EXPECT_NEAR(GetTargetCamera(0)->m_fShakeElapsed, 0.72f, 0.031f);
    EXPECT_NEAR(GetTargetCamera(0)->m_afRotation[7], 0.0f, 1e-5f) << "the shake is over";
    // No debug camera drives a view unless its camera runs the debug motion.
    bool bDebug = true;
    EXPECT_FALSE(IsDebugCameraOnPlayer(0, &bDebug));
    EXPECT_FALSE(bDebug);
    Post(e_CameraEventDebug, {0, 1});
    EXPECT_TRUE(IsDebugCameraOnPlayer(0, &bDebug));
}

// Game code hands the Target camera a height and a point it keeps reading: a
// height that is not finite is refused, and while the point is not finite (a
// lost body) the camera keeps its last finite look-at point, blending or not.
TEST_F(CameraWorldTest, TheTargetCameraNeverLooksAtANonFinitePoint)
{
    SVector3 vEye = {0, 200, -600};
    SVector3 vPoint = {100, 0, 300};
    SetCameraMode(0, e_CameraModeTarget);
    ASSERT_TRUE(SetCameraMotionFixe(0, &vEye));
    FollowWithTargetCamera(0, &vPoint, 50.0f);
    UpdateCamerasForFrame(1.0f / 30);
    const CVantorCamera_Target& rTarget = GetCameraSet(0)->m_Target;
    EXPECT_FLOAT_EQ(rTarget.m_vTarget.y, 50.0f);
    const float kNan = std::nanf("");
    for (float fHeight : {kNan, INFINITY, -INFINITY})
    {
        FollowWithTargetCamera(0, &vPoint, fHeight);
        for (int i = 0; i < 5; ++i)
            UpdateCamerasForFrame(1.0f / 30);
        EXPECT_FLOAT_EQ(rTarget.m_vOffset.y, 50.0f) << fHeight;
        EXPECT_FLOAT_EQ(rTarget.m_vTarget.y, 50.0f) << fHeight;
    }
    for (bool bBlend : {false, true})
    {
        vPoint = {100, 0, 300};
        UpdateCamerasForFrame(1.0f / 30);
        for (const SVector3& vLost :
             {SVector3{kNan, 0, 300}, SVector3{100, INFINITY, 300}, SVector3{0, 0, -kNan}})
        {
            vPoint = vLost;
            if (bBlend)
            {
                ASSERT_TRUE(StartTargetCameraBlend(0, 0.5f, 1));
            }
            for (int i = 0; i < 5; ++i)
                UpdateCamerasForFrame(1.0f / 30);
            const SVector3& v = rTarget.m_vTarget;
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << bBlend;
            EXPECT_NEAR(v.x, 100.0f, 0.01f) << bBlend;
            EXPECT_NEAR(v.y, 50.0f, 0.01f) << bBlend;
            EXPECT_NEAR(v.z, 300.0f, 0.01f) << bBlend;
            EXPECT_TRUE(FiniteVector(rTarget.m_vGoal)) << bBlend;
        }
    }
    // Found again: followed again.
    vPoint = {-200, 10, 0};
    for (int i = 0; i < 40; ++i)
        UpdateCamerasForFrame(1.0f / 30);
    EXPECT_NEAR(rTarget.m_vTarget.x, -200.0f, 0.01f);
    EXPECT_NEAR(rTarget.m_vTarget.y, 60.0f, 0.01f);
}

// Time steps the game loop never gives (huge, infinite, NaN, negative) neither
// hang the 2D motion's easing nor leave any camera non-finite.
TEST_F(CameraWorldTest, AbsurdTimeStepsNeitherHangNorPoisonTheCameras)
{
    m_apInstances[1]->m_vPosition = {0, 0, 0};
    Post(e_CameraEvent2DCamera, {0, 1});
    Post(e_CameraEventCircle, {1, 2, 300, 0});
    EnableViewport(1);
    Run(5, 0.1f);
    for (float fDt : {1e5f, 1e9f, INFINITY, std::nanf(""), -1.0f, 0.1f})
    {
        UpdateAllCameras(fDt);
        for (int32_t n : {0, 1})
        {
            const CVantorCamera& r = *GetActiveCamera(n);
            EXPECT_TRUE(std::isfinite(r.m_vPosition.x) && std::isfinite(r.m_vPosition.y) &&
                        std::isfinite(r.m_vPosition.z))
                << "player " << n << " after " << fDt;
        }
    }
}

// A level object taking an instance's place (the world's replace) leaves no
// camera on the deleted instance: followed points move to the new one.
TEST_F(CameraWorldTest, CamerasFollowAReplacedInstance)
{
    m_apInstances[2]->m_vPosition = {100, 0, 0};
    Post(e_CameraEventFollowInstance, {0, 2, 50});
    Post(e_CameraEvent2DCamera, {1, 2});
    SCameraSet& rSet = *GetCameraSet(0);
    ASSERT_EQ(rSet.m_Target.m_pFollowed, &m_apInstances[2]->m_vPosition);

    auto* pNew = new CInstance_Polygonal();
    pNew->m_nId = m_apInstances[2]->m_nId;
    pNew->m_vPosition = {300, 40, 0};
    ASSERT_TRUE(m_pWorld->ReplaceInstance(m_apInstances[2], pNew));
    m_apInstances[2] = pNew;
    EXPECT_EQ(rSet.m_Target.m_pFollowed, &pNew->m_vPosition);
    EXPECT_EQ(GetCameraSet(1)->m_Free.m_Motion.m_Params.m_2D.m_pFollowed, &pNew->m_vPosition);
    rSet.m_Target.Update(GetCameraInput(0), 0.1f);
    EXPECT_FLOAT_EQ(rSet.m_Target.m_vTarget.x, 300.0f);
    EXPECT_FLOAT_EQ(rSet.m_Target.m_vTarget.y, 90.0f);
}
