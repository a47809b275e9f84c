/*
 * Swaps a recorder in for the default sprite drawing to check where menu rectangles go and how
 * fading changes their alpha.
 */
#include <gtest/gtest.h>

#include "ui/menu_draw.h"
#include "ui/sprite2d.h"

TEST(MenuDrawTest, RectanglesGoToTheBoundDrawingWithFadedAlpha)
{
    // Unbound, the 2D sprite layer draws (nothing here: no texture is loaded).
    EXPECT_NE(dynamic_cast<CMenuDrawSprite2D*>(GetMenuDraw()), nullptr);
    DrawMenuRect(1, 2, 3, 4, 0xFF00FF00u);
    CMenuDrawRecorder sRecorder;
    SetMenuDraw(&sRecorder);
    DrawMenuRect(480.0f, 360.0f, 100.0f, 50.0f, FadeColor(0xFF336699u, 0.5f));
    // Unbound before the asserts, because a failed ASSERT_EQ returns at once and the recorder is a
    // local.
    SetMenuDraw(nullptr);
    EXPECT_NE(dynamic_cast<CMenuDrawSprite2D*>(GetMenuDraw()), nullptr);
    ASSERT_EQ(sRecorder.GetSprites().size(), 1u);
    const CMenuDrawRecorder::SSprite& r = sRecorder.GetSprites()[0];
    EXPECT_EQ(r.m_nRegion, 0);
    EXPECT_FLOAT_EQ(r.m_fScaleX, 100.0f);
    // Alpha 255 * 0.5 = 127.5 comes out as 0x80; the colour bytes stay.
    EXPECT_EQ(r.m_nColor, 0x80336699u);
    EXPECT_EQ(r.m_nList, 8);
    EXPECT_EQ(r.m_nTransparency, GetTransparencyType(8, true, false));
    EXPECT_EQ(r.m_nTransparency, 1);
    EXPECT_EQ(FadeColor(0xC0FFFFFFu, 0.0f), 0x00FFFFFFu);
    EXPECT_EQ(FadeColor(0xC0FFFFFFu, 2.0f), 0xC0FFFFFFu);
}
