#include <gtest/gtest.h>

#include "ui/menu_draw.h"

TEST(MenuDrawTest, TransparencyTable)
{
    struct
    {
        int m_nList;
        bool m_bAlphaBlend;
        bool m_bOpaque;
        int m_nType;
    } const k_aCases[] = {
        {25, false, false, 5}, {25, true, false, 6}, {25, true, true, 0}, {26, false, false, 3},
        {26, true, false, 4},  {26, false, true, 0}, {8, false, false, 2}, {8, true, false, 1},
        {9, true, false, 1},   {10, false, false, 2}, {8, true, true, 0},
    };
    for (const auto& r : k_aCases)
        EXPECT_EQ(MenuTransparencyType(r.m_nList, r.m_bAlphaBlend, r.m_bOpaque), r.m_nType)
            << r.m_nList << " " << r.m_bAlphaBlend << " " << r.m_bOpaque;
}

TEST(MenuDrawTest, RectanglesGoToTheBoundDrawingWithFadedAlpha)
{
    DrawMenuRect(1, 2, 3, 4, 0xFF00FF00u); // nothing bound: nowhere
    CMenuDrawRecorder sRecorder;
    SetMenuDraw(&sRecorder);
    DrawMenuRect(480.0f, 360.0f, 100.0f, 50.0f, FadeColor(0xFF336699u, 0.5f));
    SetMenuDraw(nullptr);
    ASSERT_EQ(sRecorder.GetSprites().size(), 1u);
    const CMenuDrawRecorder::SSprite& r = sRecorder.GetSprites()[0];
    EXPECT_EQ(r.m_nRegion, 0);
    EXPECT_FLOAT_EQ(r.m_fScaleX, 100.0f);
    EXPECT_EQ(r.m_nColor, 0x80336699u);
    EXPECT_EQ(r.m_nList, 8);
    EXPECT_EQ(r.m_nTransparency, 1);
    EXPECT_EQ(FadeColor(0xC0FFFFFFu, 0.0f), 0x00FFFFFFu);
    EXPECT_EQ(FadeColor(0xC0FFFFFFu, 2.0f), 0xC0FFFFFFu);
}
