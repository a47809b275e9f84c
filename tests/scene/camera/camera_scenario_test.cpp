// Scenarios of the cameras in the test world: the circle around the door
// with the wall behind, the hand camera following a character, a timed
// blend, projections, and the hand-over of the views to the rasterizer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "render/raster/rasterizer.h"
#include "scene/camera/camera_fixture.h"

using namespace CameraTest;

namespace
{
std::vector<int32_t> g_anHandedViews;
void RecordView(int32_t p_nView, const float*, const float*, const float*) { g_anHandedViews.push_back(p_nView); }
} // namespace

// The door stands 200 in front of the wall; the circle's 300 radius would put
// the camera behind it. Every frame the camera stays 5 units in front.
TEST_F(CameraWorldTest, CircleAroundTheDoorStaysInFrontOfTheWall)
{
    // Off the wall's diagonal, so that one face alone presses on the camera.
    m_apInstances[1]->m_vPosition = {1300, 100, 300};
    GetCameraSet(0)->m_Free.m_vPosition = {1400, 100, 300};
    Post(e_CameraEventCircle, {0, 1});
    CVantorCamera& rCamera = GetCameraSet(0)->m_Free;
    ASSERT_EQ(rCamera.m_Motion.GetType(), e_CameraMotionCircle);
    EXPECT_NEAR(rCamera.m_Motion.m_vOutput.x, 1495.0f, 0.01f);
    for (int32_t i = 0; i < 90; ++i)
    {
        UpdateCamera(0, 1.0f / 30.0f);
        ASSERT_LE(rCamera.m_vPosition.x, 1495.01f) << "frame " << i;
        ASSERT_GT(rCamera.m_vPosition.x, 1300.0f);
        EXPECT_NEAR(rCamera.m_vPosition.z, 300.0f, 0.01f);
    }
    std::printf("circle: camera (%.2f, %.2f, %.2f), radius %.2f\n", double(rCamera.m_vPosition.x),
                double(rCamera.m_vPosition.y), double(rCamera.m_vPosition.z),
                double(rCamera.m_Motion.m_Circle.m_fRadius));
    EXPECT_NEAR(rCamera.m_vPosition.x, 1495.0f, 0.01f);
    // The radius is cut where the line from the centre meets the wall.
    EXPECT_NEAR(rCamera.m_Motion.m_Circle.m_fRadius, 200.0f, 0.01f);
    // Turning the camera away from the wall lets the radius grow back to its goal.
    rCamera.m_Motion.m_Params.m_Circle.m_fAngularSpeed = 2.0f; // pi per second
    Run(30, 1.0f / 30.0f);
    EXPECT_NEAR(rCamera.m_Motion.m_Circle.m_fAngle, 3.1415927f, 0.01f);
    rCamera.m_Motion.m_Params.m_Circle.m_fAngularSpeed = 0.0f;
    Run(30, 1.0f / 30.0f);
    EXPECT_NEAR(rCamera.m_Motion.m_Circle.m_fRadius, 300.0f, 0.01f);
}

TEST_F(CameraWorldTest, CircleWithAnInvalidInstanceIsReportedAndChangesNothing)
{
    for (int32_t nId : {-1, kInstances, 0x01000000 | kInstances})
    {
        Boxes().clear();
        Post(e_CameraEventCircle, {0, nId});
        ASSERT_EQ(Boxes().size(), 1u) << nId;
        EXPECT_EQ(Boxes()[0], "SET_CAMERA_MOTION_CIRCLE : IdInstance non valide !!!");
        EXPECT_EQ(GetCameraSet(0)->m_Free.m_Motion.GetType(), e_CameraMotionNone);
    }
    Boxes().clear();
    Post(e_CameraEvent2DCamera, {0, -5});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "SET_CAMERA_MOTION_2DCAMERA : IdInstance non valide !!!");
}

// The character faces +x; the camera starts 200 back and 150 up and settles
// 400 behind and 100 above the point 150 above the character.
TEST_F(CameraWorldTest, HandCameraSettlesBehindAndAboveThenTakesTheTrailBehindAWall)
{
    CInstance_Polygonal& rCharacter = *m_apInstances[2];
    rCharacter.m_vPosition = {-1000, 0, 0};
    Post(e_CameraEventMode, {0, e_CameraModeTarget});
    Post(e_CameraEventHandCamera, {0, 2});
    CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
    ASSERT_EQ(rCamera.m_Motion.GetType(), e_CameraMotionHandCamera);
    Run(150, 1.0f / 30.0f);
    std::printf("hand: camera (%.2f, %.2f, %.2f) looking at (%.2f, %.2f, %.2f)\n", double(rCamera.m_vPosition.x),
                double(rCamera.m_vPosition.y), double(rCamera.m_vPosition.z), double(rCamera.m_vTarget.x),
                double(rCamera.m_vTarget.y), double(rCamera.m_vTarget.z));
    EXPECT_NEAR(rCamera.m_vPosition.x, -1400.0f, 0.5f);
    EXPECT_NEAR(rCamera.m_vPosition.y, 250.0f, 0.5f);
    EXPECT_NEAR(rCamera.m_vPosition.z, 0.0f, 0.5f);
    EXPECT_NEAR(rCamera.m_vTarget.x, -1000.0f, 0.01f);
    EXPECT_NEAR(rCamera.m_vTarget.y, 150.0f, 0.01f);
    // The camera looks at the character: forward is the third rotation row.
    EXPECT_NEAR(rCamera.m_afRotation[6], 400.0f / std::sqrt(400.0f * 400.0f + 100.0f * 100.0f), 1e-3f);

    // The character walks through the wall (nothing stops it here); once the
    // wall cuts the line of sight the camera takes the trail.
    const CVantorCameraMotion_HandCamera& rHand = rCamera.m_Motion.m_HandCamera;
    int32_t nFrame = 0;
    while (rHand.m_nState != CVantorCameraMotion_HandCamera::e_Trail && nFrame < 400)
    {
        rCharacter.m_vPosition.x += 10.0f;
        UpdateCamera(0, 1.0f / 30.0f);
        ++nFrame;
    }
    std::printf("hand: trail after %d frames, character at x = %.1f, camera x = %.1f\n", nFrame,
                double(rCharacter.m_vPosition.x), double(rCamera.m_vPosition.x));
    ASSERT_EQ(rHand.m_nState, CVantorCameraMotion_HandCamera::e_Trail);
    EXPECT_GT(rCharacter.m_vPosition.x, 1500.0f);
    EXPECT_LT(rCamera.m_vPosition.x, 1500.0f);
    EXPECT_GE(rHand.m_nTrailCount, 3);
    // On the trail the camera heads for the points the character passed.
    const float fBefore = rCamera.m_vPosition.x;
    UpdateCamera(0, 1.0f / 30.0f);
    EXPECT_GT(rCamera.m_vPosition.x, fBefore);
    EXPECT_LT(rCamera.m_vPosition.x, 1500.0f);
}

// Event 503 with kind 2 and 150: 1.5 seconds on the exponential curve, from
// where the camera stood to its motion's output.
TEST_F(CameraWorldTest, TimedBlendFollowsItsCurve)
{
    m_apInstances[1]->m_vPosition = {300, 0, 0};
    Post(e_CameraEventFixe, {0, 1});
    CVantorCamera& rCamera = GetCameraSet(0)->m_Free;
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.x, 0.0f);
    Post(e_CameraEventBlend, {0, 2, 150});
    ASSERT_EQ(rCamera.m_nBlendState, 1);
    EXPECT_FLOAT_EQ(rCamera.m_PositionBlend.m_fDurationOrSpeed, 1.5f);
    EXPECT_EQ(rCamera.m_PositionBlend.m_nCurve, e_CurveExponential);
    for (int32_t i = 1; i <= 5; ++i)
    {
        UpdateCamera(0, 0.25f);
        const float f = 0.25f * float(i) / 1.5f;
        EXPECT_NEAR(rCamera.m_vPosition.x, 300.0f * (std::exp(f) - 1.0f) / (std::exp(1.0f) - 1.0f), 0.01f) << i;
    }
    UpdateCamera(0, 0.25f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.x, 300.0f);
    EXPECT_EQ(rCamera.m_nBlendState, 0);

    // Kind 0: 150 units per second.
    m_apInstances[1]->m_vPosition = {0, 0, 0};
    Post(e_CameraEventBlend, {0, 0, 150});
    UpdateCamera(0, 1.0f);
    EXPECT_NEAR(rCamera.m_vPosition.x, 150.0f, 0.01f);
    UpdateCamera(0, 1.0f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.x, 0.0f);
}

// The look-at point projects to the screen centre and a screen point at a
// depth comes back where it was, in both projection modes.
TEST_F(CameraWorldTest, ProjectionOfTheLookAtIsTheCentreAndUnprojectRoundTrips)
{
    auto pRaster = std::make_unique<CVantorRasterizer>(8, 4096);
    const SVector3 vLook = {100, 100, 50};
    m_apInstances[1]->m_vPosition = {-300, 350, -400};
    Post(e_CameraEventMode, {0, e_CameraModeTarget});
    Post(e_CameraEventFixe, {0, 1});
    FollowWithTargetCamera(0, &vLook, 0.0f);
    UpdateCamera(0, 0.1f);
    for (int32_t nMode : {0, 1})
    {
        pRaster->SetProjectionMode(nMode);
        InvalidateViewMatrices();
        UpdateViewMatrices();
        float x = 0, y = 0;
        ASSERT_TRUE(ProjectToVirtualScreen(0, vLook, &x, &y));
        EXPECT_NEAR(x, 320.0f, 1e-3f) << nMode;
        EXPECT_NEAR(y, 240.0f, 1e-3f) << nMode;
        const float afPoints[][3] = {{100, 50, 700}, {600, 400, 120}, {320, 240, 2000}, {5, 470, 64}};
        for (const auto& p : afPoints)
        {
            SVector3 w;
            ASSERT_TRUE(UnprojectScreenPoint(0, p[0], p[1], p[2], &w));
            ASSERT_TRUE(ProjectToVirtualScreen(0, w, &x, &y));
            EXPECT_NEAR(x, p[0], 0.01f) << nMode;
            EXPECT_NEAR(y, p[1], 0.01f) << nMode;
        }
    }
    // A view whose viewport is a quarter of the screen projects into that quarter.
    pRaster->SetProjectionMode(0);
    SetViewportPosition(0, 50, 50);
    SetViewportSize(0, 50, 50);
    InvalidateViewMatrices();
    UpdateViewMatrices();
    float x = 0, y = 0;
    ASSERT_TRUE(ProjectToVirtualScreen(0, vLook, &x, &y));
    EXPECT_NEAR(x, 480.0f, 1e-3f);
    EXPECT_NEAR(y, 360.0f, 1e-3f);
}

TEST_F(CameraWorldTest, ViewsReachTheRasterizerFromThreeDownToZeroEveryFrame)
{
    auto pRaster = std::make_unique<CVantorRasterizer>(8, 4096);
    g_anHandedViews.clear();
    SetViewCameraObserver(&RecordView);
    GetCameraSet(2)->m_Free.m_vPosition = {7, 8, 9};
    UpdateCamerasForFrame(0.1f);
    UpdateCamerasForFrame(0.1f);
    EXPECT_EQ(g_anHandedViews, (std::vector<int32_t>{3, 2, 1, 0, 3, 2, 1, 0}));
    const SRasterViewState& rView = pRaster->GetGameViewState(2);
    EXPECT_FLOAT_EQ(rView.m_afPosition[0], 7.0f);
    EXPECT_FLOAT_EQ(rView.m_afPosition[2], 9.0f);
    // Mode 0 scale of an 80-degree camera on a 4:3 viewport.
    EXPECT_NEAR(rView.m_afScale[0], 1.0f / std::tan(40.0f * 3.1415927f / 180.0f), 1e-5f);
}

// The drawn (perspective) view of the rasterizer looks where the game's
// camera looks, with the camera's field of view and clip planes: a camera at
// (10, 20, 30) looking along +x sees a point 100 ahead at the centre of its
// view, a point on its right to the right, and nothing behind it.
TEST_F(CameraWorldTest, ThePerspectiveViewLooksWhereTheCameraLooks)
{
    auto pRaster = std::make_unique<CVantorRasterizer>(8, 4096);
    pRaster->SetProjectionMode(1);
    CVantorCamera_Free& rCamera = GetCameraSet(0)->m_Free;
    // Rows: right (up x forward), up, forward.
    const float afRows[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    std::copy(afRows, afRows + 9, rCamera.m_afRotation);
    rCamera.m_vPosition = {10, 20, 30};
    rCamera.m_fFov = 80.0f;
    rCamera.SetClipPlanes(10.0f, 15000.0f);
    UpdateCamerasForFrame(0.0f);
    pRaster->CopyViewsForRender();
    pRaster->ApplyViewTransforms(0);
    const float* m = pRaster->GetRenderCurrentView().m_afView;
    auto ViewPoint = [&](float x, float y, float z, float* p_pOut) {
        for (int j = 0; j < 3; ++j)
            p_pOut[j] = m[j] * x + m[4 + j] * y + m[8 + j] * z + m[12 + j];
    };
    float a[3];
    ViewPoint(110, 20, 30, a);
    EXPECT_NEAR(a[0], 0.0f, 1e-3f);
    EXPECT_NEAR(a[1], 0.0f, 1e-3f);
    EXPECT_NEAR(a[2], 100.0f, 1e-3f) << "ahead";
    ViewPoint(110, 20, -20, a);
    EXPECT_GT(a[0], 0.0f) << "the camera's right is the view's right";
    ViewPoint(110, 70, 30, a);
    EXPECT_GT(a[1], 0.0f) << "up stays up";
    const float afAhead[3] = {500, 20, 30}, afBehind[3] = {-500, 20, 30};
    EXPECT_EQ(pRaster->GetSphereViewMask(afAhead, 10.0f) & 1u, 1u);
    EXPECT_EQ(pRaster->GetSphereViewMask(afBehind, 10.0f) & 1u, 0u);
    // The projection: 1 / tan(half the field of view), and the clip planes.
    const float* P = pRaster->GetProjectionMatrix();
    EXPECT_NEAR(P[5], 1.0f / std::tan(40.0f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_NEAR(-P[14] / P[10], 10.0f, 1e-3f);
    EXPECT_NEAR(P[10], 15000.0f / (15000.0f - 10.0f), 1e-5f);
}

// Level close: a camera following a world instance (a fixed point, the
// instance camera, the hand camera; also a camera following a point that the
// world's instance holds) runs its next frame after the world is gone without
// reading it, and comes back reset.
TEST_F(CameraWorldTest, ACameraFrameAfterTheWorldIsGoneReadsNothingOfIt)
{
    const struct
    {
        int32_t m_nCode;
        std::initializer_list<int32_t> m_anArgs;
    } kCases[] = {{e_CameraEventFixe, {0, 1}}, {e_CameraEventInstanceCamera, {0, 1}}, {e_CameraEventHandCamera, {0, 1}},
                  {e_CameraEventCircle, {0, 1, 200, 0}}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.m_nCode);
        if (m_pWorld == nullptr)
        {
            SetUp();
            ASSERT_NE(m_pWorld, nullptr);
        }
        m_apInstances[1]->m_vPosition = {-600, 0, 200};
        Post(e_CameraEventMode, {0, c.m_nCode == e_CameraEventFixe ? e_CameraModeFree : e_CameraModeTarget});
        Post(c.m_nCode, c.m_anArgs);
        FollowWithTargetCamera(1, &m_apInstances[1]->m_vPosition, 0.0f);
        UpdateCamerasForFrame(1.0f / 30.0f);
        delete m_pWorld;
        m_pWorld = nullptr;
        UpdateCamerasForFrame(1.0f / 30.0f);
        for (int32_t n = 0; n < kCameraPlayerCount; ++n)
        {
            const SCameraSet& rSet = *GetCameraSet(n);
            EXPECT_EQ(rSet.m_nMode, e_CameraModeFree);
            EXPECT_EQ(rSet.m_Target.m_pFollowed, nullptr);
            EXPECT_EQ(rSet.m_Instance.m_pInstance, nullptr);
            EXPECT_EQ(rSet.m_Free.m_Motion.GetType(), e_CameraMotionNone);
            EXPECT_EQ(rSet.m_Target.m_Motion.m_Params.m_Hand.m_pInstance, nullptr);
        }
    }
}

// A Target camera at (0, 100, 0) looking at a point 500 away at several
// headings: through the rasterizer's own view the point is straight ahead
// (centre of the screen) and in front, in both projection modes.
TEST_F(CameraWorldTest, TheRasterizerLooksWhereTheCameraLooks)
{
    auto pRaster = std::make_unique<CVantorRasterizer>(8, 4096);
    m_apInstances[1]->m_vPosition = {0, 100, 0};
    Post(e_CameraEventMode, {0, e_CameraModeTarget});
    Post(e_CameraEventFixe, {0, 1});
    for (int32_t nMode : {0, 1})
        for (float fHeading : {0.0f, 30.0f, 90.0f, 250.0f})
        {
            pRaster->SetProjectionMode(nMode);
            const float a = fHeading * 3.1415927f / 180.0f;
            const SVector3 vLook = {500.0f * std::sin(a), 100.0f, 500.0f * std::cos(a)};
            FollowWithTargetCamera(0, &vLook, 0.0f);
            UpdateCamerasForFrame(0.1f);
            InvalidateViewMatrices();
            UpdateViewMatrices();
            pRaster->CopyViewsForRender();
            pRaster->ComputeRenderView(0);
            auto Along = [&](const float* m, int j) {
                return vLook.x * m[j] + vLook.y * m[4 + j] + vLook.z * m[8 + j] + m[12 + j];
            };
            const float* pRaster0 = pRaster->GetRenderCurrentView().m_afView;
            const float* pCamera = GetCameraViewRecord(0)->m_afView;
            std::printf("mode %d heading %g: depth camera %.1f, rasterizer %.1f (side %.1f, up %.1f)\n", nMode,
                        fHeading, Along(pCamera, 2), Along(pRaster0, 2), Along(pRaster0, 0), Along(pRaster0, 1));
            EXPECT_NEAR(Along(pRaster0, 0), 0.0f, 0.5f) << nMode << " " << fHeading;
            EXPECT_NEAR(Along(pRaster0, 1), 0.0f, 0.5f) << nMode << " " << fHeading;
            // Ahead in the rasterizer's projection (left-handed in both modes:
            // depth grows into the screen), whatever the sign of the camera
            // record's own (right-handed in mode 1) depth.
            EXPECT_NEAR(Along(pRaster0, 2), 500.0f, 0.5f) << nMode << " " << fHeading;
        }
}
