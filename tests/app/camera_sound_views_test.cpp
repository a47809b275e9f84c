// The sound listeners' views follow the player cameras once the game installs them.
#include <gtest/gtest.h>

#include "app/camera_sound_views.h"
#include "media/sound_view.h"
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
