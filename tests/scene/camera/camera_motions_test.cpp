// The free, target and debug cameras, the sliding rail, and the hand
// camera's trail and restart.
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "platform/game_clock.h"
#include "scene/camera/camera_fixture.h"
#include "scene/objects/polyline.h"
#include "scene/world/world_builder.h"

using namespace CameraTest;

TEST_F(CameraWorldTest, FreeAndDebugCamerasMoveWithTheInput)
{
    m_apInstances[1]->m_vPosition = {10, 20, 30};
    Post(e_CameraEventDebug, {0, 1});
    CVantorCamera_Free& rCamera = GetCameraSet(0)->m_Free;
    float* pInput = GetCameraInput(0);
    // No input: the position stays.
    Run(3, 0.1f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.x, 10.0f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.z, 30.0f);
    // Forward moves 100 per update along the third row, whatever the time step.
    pInput[e_InputForward] = 1.0f;
    UpdateCamera(0, 0.5f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.z, 130.0f);
    pInput[e_InputForward] = 0.0f;
    // Yaw input turns the camera by 0.03141593 per unit.
    pInput[e_InputYawIncrease] = 1.0f;
    UpdateCamera(0, 0.1f);
    pInput[e_InputYawIncrease] = 0.0f;
    EXPECT_FLOAT_EQ(rCamera.m_fYaw, 0.03141593f);
    EXPECT_NEAR(rCamera.m_afRotation[0], std::cos(0.03141593f), 1e-6f);
    EXPECT_NEAR(rCamera.m_afRotation[6], -std::sin(0.03141593f), 1e-6f);
    for (float& f : std::span<float>(pInput, e_CameraInputCount))
        f = 0.0f;
}

TEST_F(CameraWorldTest, TargetCameraFramesAndShakes)
{
    const SVector3 vEye = {0, 0, 0};
    m_apInstances[1]->m_vPosition = {0, 0, 1000};
    Post(e_CameraEventMode, {0, e_CameraModeTarget});
    Post(e_CameraEventFollowInstance, {0, 1, 0});
    CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
    rCamera.m_Motion.SetType(e_CameraMotionFixe);
    rCamera.m_Motion.m_Params.m_pFixePosition = &vEye;
    Post(e_CameraEventFraming, {0, 1, 200});
    UpdateCamera(0, 0.1f);
    EXPECT_NEAR(rCamera.m_fFov, 2.0f * std::atan(0.1f) * 180.0f / 3.1415927f, 1e-4f);
    Post(e_CameraEventFraming, {0, 0, 0});
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(rCamera.m_fFov, kCameraDefaultFov);
    EXPECT_NEAR(rCamera.m_afRotation[8], 1.0f, 1e-6f);
    // A shake lifts the look point by distance x amplitude x decay x sin(50 t).
    StartTargetCameraShake(0, 1.0f, 0.1f);
    SetCameraShakeStep(0, 0.02f);
    UpdateCamera(0, 0.1f);
    EXPECT_FLOAT_EQ(rCamera.m_fShakeStep, 0.0f);
    const float k = 0.5f;
    const float s = 1000.0f * 0.1f * (1.0f / 1.02f - k) / (1.0f - k) * std::sin(50.0f * 0.02f);
    EXPECT_NEAR(rCamera.m_afRotation[7], s / std::sqrt(s * s + 1000.0f * 1000.0f), 1e-5f);
    // Past its duration the shake stops.
    SetCameraShakeStep(0, 2.0f);
    UpdateCamera(0, 0.1f);
    EXPECT_NEAR(rCamera.m_afRotation[7], 0.0f, 1e-6f);
    // A target blend eases toward the followed point.
    m_apInstances[1]->m_vPosition = {1000, 0, 1000};
    Post(e_CameraEventTargetBlend, {0, 1, 100});
    UpdateCamera(0, 0.5f);
    EXPECT_NEAR(rCamera.m_vTarget.x, 500.0f, 0.01f);
    UpdateCamera(0, 0.5f);
    EXPECT_FLOAT_EQ(rCamera.m_vTarget.x, 1000.0f);
    EXPECT_EQ(rCamera.m_nFollowState, 0);
}

// A rail along x then z: the camera slides next to the followed point, backed
// off along the rail, and changes segment with a timed transition.
TEST_F(CameraWorldTest, RailPlaneSlidesAndChangesSegment)
{
    auto pLine = std::make_unique<SPolyline>();
    pLine->SetPoints({{0, {0, 0, 0}}, {0, {1000, 0, 0}}, {0, {1000, 0, 1000}}});
    m_apInstances[2]->SetPolylineMover(std::move(pLine));
    m_apInstances[1]->m_vPosition = {500, 0, 300};
    Post(e_CameraEventRailPlaneTimed, {0, 1, 2, 100, 200, 1});
    CVantorCamera& rCamera = GetCameraSet(0)->m_Free;
    ASSERT_EQ(rCamera.m_Motion.GetType(), e_CameraMotionRailPlane);
    const SVector3& vOut = rCamera.m_Motion.m_vOutput;
    EXPECT_FLOAT_EQ(vOut.x, 300.0f);
    EXPECT_FLOAT_EQ(vOut.z, 100.0f);
    m_apInstances[1]->m_vPosition = {1300, 0, 500};
    UpdateCamera(0, 0.5f);
    EXPECT_NEAR(rCamera.m_vPosition.x, 700.0f, 0.01f);
    EXPECT_NEAR(rCamera.m_vPosition.z, 200.0f, 0.01f);
    UpdateCamera(0, 0.5f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.x, 1100.0f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.z, 300.0f);
    UpdateCamera(0, 0.5f);
    EXPECT_FLOAT_EQ(rCamera.m_vPosition.z, 300.0f);
}

TEST_F(CameraWorldTest, HandCameraTrailHoldsItsCapacityAndAStuckCameraRestarts)
{
    CVantorCameraMotion_HandCamera Hand;
    for (int32_t i = 0; i < kHandCameraTrailCapacity + 50; ++i)
        Hand.AppendTrail({float(i), 0, 0});
    EXPECT_EQ(Hand.m_nTrailCount, kHandCameraTrailCapacity);
    EXPECT_FLOAT_EQ(Hand.m_avTrail[kHandCameraTrailCapacity - 1].x, float(kHandCameraTrailCapacity - 1));

    // A solid wall, 20 thick, over the floor.
    CWorldBuilder Builder;
    std::string sWhy;
    ASSERT_TRUE(Builder.AddPolygon({{-3000, 0, -3000}, {-3000, 0, 3000}, {3000, 0, 3000}, {3000, 0, -3000}}, 0, 0,
                                   &sWhy));
    ASSERT_TRUE(Builder.AddBox({1500, -10, -500}, {1520, 300, 500}, 1, 0, &sWhy));
    SWorldGeometryFile Geometry;
    SVisibilityFile Visibility;
    ASSERT_TRUE(Builder.Build(SWorldBuildOptions(), Geometry, Visibility, sWhy)) << sWhy;
    ASSERT_TRUE(m_pWorld->SetGeometry(Geometry));

    // The character goes through the wall and waits there: the camera runs
    // its trail into the wall, is stuck, and starts again on the character's side.
    CInstance_Polygonal& rCharacter = *m_apInstances[2];
    rCharacter.m_vPosition = {1000, 0, 0};
    Post(e_CameraEventMode, {0, e_CameraModeTarget});
    Post(e_CameraEventHandCamera, {0, 2});
    CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
    const CVantorCameraMotion_HandCamera& rHand = rCamera.m_Motion.m_HandCamera;
    Run(60, 1.0f / 30.0f);
    for (int32_t i = 0; i < 60; ++i)
    {
        rCharacter.m_vPosition.x += 10.0f;
        UpdateCamera(0, 1.0f / 30.0f);
    }
    EXPECT_FLOAT_EQ(rCharacter.m_vPosition.x, 1600.0f);
    bool bSawTrail = rHand.m_nState == CVantorCameraMotion_HandCamera::e_Trail;
    int32_t nFrame = 0;
    for (; nFrame < 150 && rCamera.m_vPosition.x < 1520.0f; ++nFrame)
    {
        UpdateCamera(0, 1.0f / 30.0f);
        bSawTrail = bSawTrail || rHand.m_nState == CVantorCameraMotion_HandCamera::e_Trail;
    }
    std::printf("hand: restarted after %d frames at (%.1f, %.1f, %.1f)\n", nFrame, double(rCamera.m_vPosition.x),
                double(rCamera.m_vPosition.y), double(rCamera.m_vPosition.z));
    EXPECT_TRUE(bSawTrail);
    EXPECT_GT(nFrame, 30); // more than a second stuck first
    EXPECT_GT(rCamera.m_vPosition.x, 1520.0f);
    EXPECT_LT(rCamera.m_vPosition.x, 1600.0f);
    // From there it sees the character again and follows it.
    Run(10, 1.0f / 30.0f);
    EXPECT_NE(rHand.m_nState, CVantorCameraMotion_HandCamera::e_Trail);
    EXPECT_GT(rCamera.m_vPosition.x, 1520.0f);
}

namespace
{
uint32_t FloatWord(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

// Two nodes keyed for the filmed camera: its path and its look-at, over one
// animation of 30 key units (1 s).
std::shared_ptr<SLevelModel> FilmedCameraModel()
{
    auto m = std::make_shared<SLevelModel>();
    m->m_nNodeCount = 2;
    m->m_aNodes.resize(2);
    m->m_aAnimations = {{30, 4096}};
    const float aafKeys[2][2][3] = {{{0, 0, 0}, {300, 0, 0}}, {{0, 0, 100}, {0, 0, 400}}};
    for (int n = 0; n < 2; ++n)
    {
        auto t = std::make_shared<SNodeTracks>();
        for (int k = 0; k < 2; ++k)
            t->m_anKeyData.insert(t->m_anKeyData.end(), {FloatWord(30.0f * float(k)), FloatWord(aafKeys[n][k][0]),
                                                         FloatWord(aafKeys[n][k][1]), FloatWord(aafKeys[n][k][2])});
        t->m_aPosition = {{0, 2}};
        m->m_aNodes[size_t(n)].m_pTracks = t;
        m->m_aNodes[size_t(n)].m_anOwnWords[0] = n == 0 ? 128u : 384u;
    }
    return m;
}
} // namespace

TEST_F(CameraWorldTest, CinematicPlaysTheFilmedPathInTheInstanceSpace)
{
    CGameClock Clock(0, 0, 16, nullptr);
    CInstance_Polygonal& rFilm = *m_apInstances[3];
    rFilm.SetModel(FilmedCameraModel());
    rFilm.m_vPosition = {1000, 0, 0};
    rFilm.m_afScale[0] = rFilm.m_afScale[1] = rFilm.m_afScale[2] = 2.0f;
    Clock.m_fGameTime = 0.0f;
    rFilm.PlayAnimation(0, 1.0f);
    // An animation the instance cannot play changes nothing.
    Post(e_CameraEventCinematic, {0, 3, 5});
    EXPECT_EQ(GetCameraSet(0)->m_nMode, e_CameraModeFree);
    Post(e_CameraEventCinematic, {0, 3, 0});
    ASSERT_EQ(GetCameraSet(0)->m_nMode, e_CameraModeTarget);
    CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
    ASSERT_EQ(rCamera.m_Motion.GetType(), e_CameraMotionCinematic);
    Clock.m_fGameTime = 0.5f;
    UpdateCamera(0, 0.5f);
    EXPECT_NEAR(rCamera.m_vPosition.x, 1300.0f, 0.01f);
    EXPECT_NEAR(rCamera.m_vTarget.z, 500.0f, 0.01f);
    // Once played through, the camera keeps its last placement.
    Clock.m_fGameTime = 1.5f;
    UpdateCamera(0, 1.0f);
    EXPECT_NEAR(rCamera.m_vPosition.x, 1300.0f, 0.01f);
}

// A point is projected into the view only when it lies in front of the eye:
// one behind it, or on its plane, has no place on the screen (it used to be
// put in the middle of it, where the player's prompts then showed).
TEST_F(CameraWorldTest, OnlyAPointInFrontOfTheEyeIsProjectedIntoTheView)
{
    CVantorCamera* pCamera = GetActiveCamera(0);
    ASSERT_NE(pCamera, nullptr);
    pCamera->m_vPosition = {0, 0, 0};
    const float afIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(pCamera->m_afRotation, afIdentity, sizeof(afIdentity));
    InvalidateViewMatrices();
    UpdateViewMatrices();
    float x = -1.0f, y = -1.0f;
    ASSERT_TRUE(ProjectToView(0, {0, 0, 1000}, &x, &y));
    EXPECT_NEAR(x, 0.5f, 1e-3f);
    EXPECT_NEAR(y, 0.5f, 1e-3f);
    ASSERT_TRUE(ProjectToView(0, {100, 0, 1000}, &x, &y));
    EXPECT_GT(std::abs(x - 0.5f), 0.02f) << "a point beside the axis lies off the middle";
    for (const SVector3& v : {SVector3{0, 0, -1000}, SVector3{100, 50, -10}, SVector3{300, 0, 0}})
        EXPECT_FALSE(ProjectToView(0, v, &x, &y)) << v.x << " " << v.y << " " << v.z;
}
