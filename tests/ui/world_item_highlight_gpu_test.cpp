// The pick-up highlight of a ground item on real pixels (1280 x 720): region
// 186 centred where view 0 sees the item, and nothing for an item behind the
// camera, far off to the side, or while the level's camera is in
// third-person mode.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "scene/camera/cameras.h"
#include "script/gameplay/game_camera.h"
#include "support/fixed_view_camera.h"
#include "support/gl_2d_frame.h"
#include "ui/hud_widgets.h"

namespace
{
constexpr uint32_t kBackground = 0xFF203080u;

class WorldItemHighlightFramesTest : public TestSupport::Gl2DFrameTest
{
protected:
    void SetUp() override
    {
        Open(1280, 720, 2, kBackground);
        // View 0 at (0, 100, 0) looking along +z.
        TestSupport::AimFixedViewCamera(&m_vEye, &m_vLook, 1280, 720);
    }
    void TearDown() override
    {
        TestSupport::ReleaseFixedViewCamera();
        TestSupport::Gl2DFrameTest::TearDown();
    }
    std::vector<uint32_t> Frame(const SVector3& p_vItem, const char* p_szPng)
    {
        Clear(kBackground);
        DrawWorldItemHighlight(p_vItem);
        return ReadBack(p_szPng);
    }

    SVector3 m_vEye = {0.0f, 100.0f, 0.0f};
    SVector3 m_vLook = {0.0f, 100.0f, 1000.0f};
};
} // namespace

TEST_F(WorldItemHighlightFramesTest, DrawnOverTheItemAndNowhereElse)
{
    // Straight ahead: the middle of the screen; then off to one side and below.
    const SVector3 avItems[2] = {{0.0f, 100.0f, 1000.0f}, {200.0f, 0.0f, 1000.0f}};
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(ProjectToView(0, avItems[1], &x, &y));
    const int anX[2] = {640, int(x * 1280.0f)}, anY[2] = {360, int(y * 720.0f)};
    ASSERT_GT(std::abs(anX[1] - 640), 60);
    ASSERT_GT(anY[1], 400);
    for (int i = 0; i < 2; ++i)
    {
        const std::vector<uint32_t> a = Frame(avItems[i], i == 0 ? "highlight_ahead.png" : "highlight_side.png");
        // The highlight is a ring around the item's point.
        EXPECT_GT(CountDiffering(a, anX[i] - 32, anY[i] - 32, anX[i] + 32, anY[i] + 32, kBackground), 150)
            << "around the item " << i;
        // Only around the item: the far corners and the other item's place
        // stay the background.
        EXPECT_EQ(CountDiffering(a, 0, 0, 200, 200, kBackground), 0) << i;
        EXPECT_EQ(CountDiffering(a, anX[1 - i] - 5, anY[1 - i] - 5, anX[1 - i] + 5, anY[1 - i] + 5, kBackground), 0)
            << i;
    }

    // Behind the camera (it would project mirrored onto the screen), far to
    // the side, and in third-person mode: nothing at all.
    const std::vector<uint32_t> aBehind = Frame({0.0f, 100.0f, -1000.0f}, "highlight_behind.png");
    EXPECT_EQ(CountDiffering(aBehind, 0, 0, 1279, 719, kBackground), 0);
    const std::vector<uint32_t> aAside = Frame({8000.0f, 100.0f, 1000.0f}, "highlight_aside.png");
    EXPECT_EQ(CountDiffering(aAside, 0, 0, 1279, 719, kBackground), 0);
    {
        CMirrodyneCameraKillzone Camera;
        Camera.SetThirdPersonMode(true);
        const std::vector<uint32_t> aThird = Frame({0.0f, 100.0f, 1000.0f}, "highlight_third_person.png");
        EXPECT_EQ(CountDiffering(aThird, 0, 0, 1279, 719, kBackground), 0);
    }
}
