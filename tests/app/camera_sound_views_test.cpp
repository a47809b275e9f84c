// The sound listeners' views follow the player cameras once the game installs them.
#include <gtest/gtest.h>

#include <memory>

#include "app/camera_sound_views.h"
#include "media/play_sound.h"
#include "media/sound_view.h"
#include "render/raster/rasterizer.h"
#include "render/device/viewports.h"
#include "scene/camera/cameras.h"

namespace
{
class CameraSoundViewsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetViewports();
        SetCameraBackBufferSize(640, 480);
        ResetAllCameras();
        ResetSoundViews();
        InstallCameraSoundViews();
    }
    void TearDown() override
    {
        SetSoundViewSource(SSoundViewSource());
        ResetSoundViews();
        ResetAllCameras();
    }
};
} // namespace

TEST_F(CameraSoundViewsTest, ListenersTakeTheCameraPlacementAndProjection)
{
    const SVector3 vLook = {0, 100, 1000};
    CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
    SetCameraMode(0, e_CameraModeTarget);
    rCamera.m_Motion.SetType(e_CameraMotionFixe);
    const SVector3 vEye = {0, 100, 0};
    rCamera.m_Motion.m_Params.m_pFixePosition = &vEye;
    FollowWithTargetCamera(0, &vLook, 0.0f);
    UpdateCamera(0, 0.1f);
    InvalidateViewMatrices();
    UpdateViewMatrices();
    UpdateSoundListeners(1);
    const SSoundView* pView = GetSoundView(0);
    EXPECT_TRUE(pView->m_bEnabled);
    EXPECT_FLOAT_EQ(pView->m_vPosition[1], 100.0f);
    EXPECT_FLOAT_EQ(pView->m_aRotation[8], 1.0f);
    EXPECT_FALSE(GetSoundView(1)->m_bEnabled);
    float x = 0, y = 0;
    const float afAhead[3] = {0, 100, 1000};
    EXPECT_TRUE(ProjectToSoundView(afAhead, &x, &y));
    EXPECT_NEAR(x, 0.5f, 1e-5f);
    EXPECT_NEAR(y, 0.5f, 1e-5f);
    // Behind the camera: mirrored in front, reported as behind.
    const float afBehind[3] = {0, 300, -1000};
    EXPECT_FALSE(ProjectToSoundView(afBehind, &x, &y));
    EXPECT_LT(y, 0.5f);
    // A disabled viewport hides its view.
    DisableViewport(0);
    UpdateSoundListeners(1);
    EXPECT_FALSE(GetSoundView(0)->m_bEnabled);
}

// With the game's perspective views (projection mode 1), a sound on the
// camera's right lies on the right of the listener's screen, where the frame
// draws its source, and is panned to the right; one on its left to the left.
TEST_F(CameraSoundViewsTest, ASoundOnTheCamerasRightIsPannedRight)
{
    std::unique_ptr<CVantorRasterizer> pRaster(CreatePCRasterizer(16, 4096));
    pRaster->SetProjectionMode(1);
    const SVector3 vLook = {0, 100, 1000};
    CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
    SetCameraMode(0, e_CameraModeTarget);
    rCamera.m_Motion.SetType(e_CameraMotionFixe);
    const SVector3 vEye = {0, 100, 0};
    rCamera.m_Motion.m_Params.m_pFixePosition = &vEye;
    FollowWithTargetCamera(0, &vLook, 0.0f);
    UpdateCamera(0, 0.1f);
    InvalidateViewMatrices();
    UpdateViewMatrices();
    UpdateSoundListeners(1);
    // The camera's right (its first rotation row) is +x here.
    ASSERT_NEAR(rCamera.m_afRotation[0], 1.0f, 1e-5f);
    const float afRight[3] = {400, 100, 500}, afLeft[3] = {-400, 100, 500};
    float x = 0, y = 0;
    EXPECT_TRUE(ProjectToSoundView(afRight, &x, &y));
    EXPECT_GT(x, 0.75f);
    EXPECT_TRUE(ProjectToSoundView(afLeft, &x, &y));
    EXPECT_LT(x, 0.25f);
    float fPan = 0.0f, fGain = 0.0f;
    ComputeScreenPanAndGain(afRight, &fPan, &fGain);
    EXPECT_GT(fPan, 0.3f);
    ComputeScreenPanAndGain(afLeft, &fPan, &fGain);
    EXPECT_LT(fPan, -0.3f);
    pRaster.reset();
    InvalidateViewMatrices();
}
