// The game's look of the ground items: models only within draw distance of
// view 0's camera, and the pick-up highlight queued where the camera sees
// the item.

#include <gtest/gtest.h>

#include "app/world_item_presenter.h"
#include "render/device/viewports.h"
#include "scene/camera/cameras.h"
#include "ui/hud_widgets.h"
#include "ui/sprite_region.h"
#include "ui/ui_recorder.h"

namespace
{
class WorldItemPresenterTest : public UiTest::RecorderTest
{
  protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        SetScreen(1280.0f, 720.0f, 2, 2);
        ResetViewports();
        SetCameraBackBufferSize(1280, 720);
        ResetAllCameras();
        CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
        SetCameraMode(0, e_CameraModeTarget);
        rCamera.m_Motion.SetType(e_CameraMotionFixe);
        rCamera.m_Motion.m_Params.m_pFixePosition = &m_vEye;
        FollowWithTargetCamera(0, &m_vLook, 0.0f);
        UpdateCamera(0, 0.1f);
        InvalidateViewMatrices();
        UpdateViewMatrices();
    }
    void TearDown() override
    {
        ResetAllCameras();
        SetCameraBackBufferSize(640, 480);
        UiTest::RecorderTest::TearDown();
    }
    SVector3 m_vEye = {0.0f, 100.0f, 0.0f};
    SVector3 m_vLook = {0.0f, 100.0f, 1000.0f};
};
} // namespace

TEST_F(WorldItemPresenterTest, ItemsNearTheCameraAreDrawnAndTheirHighlightSitsOverThem)
{
    OpenWorldItemPresenter();
    CGameWorldItemPresenter* pPresenter = GetWorldItemPresenter();
    ASSERT_NE(pPresenter, nullptr);
    SWorldItem Item;
    Item.m_nType = 100000; // no model: nothing to submit, still within reach
    Item.m_vCentre = {0.0f, 100.0f, 1000.0f};
    EXPECT_TRUE(pPresenter->DrawItem(Item));
    Item.m_vCentre = {0.0f, 100.0f, 4100.0f};
    EXPECT_FALSE(pPresenter->DrawItem(Item)) << "beyond the draw distance";

    m_aQuads.clear();
    pPresenter->ShowIndicator({0.0f, 100.0f, 1000.0f});
    ASSERT_EQ(m_aQuads.size(), 1u);
    EXPECT_EQ(m_aQuads[0].m_nTexture, GetSpriteRegion(kWorldItemHighlightRegion)->m_nTexture);
    EXPECT_EQ(m_aQuads[0].m_nListIndex, 8u);
    float afBounds[4];
    Bounds(m_aQuads[0], afBounds);
    EXPECT_NEAR((afBounds[0] + afBounds[2]) / 2.0f, 0.5f, 1e-3f);
    EXPECT_NEAR((afBounds[1] + afBounds[3]) / 2.0f, 0.5f, 1e-3f);
    for (const SOverlayVertex& v : m_aQuads[0].m_aVertices)
        EXPECT_EQ(v.m_nColor, 0xB4808080u) << "the neutral tint without a clock";

    CloseWorldItemPresenter();
    EXPECT_EQ(GetWorldItemPresenter(), nullptr);
}
