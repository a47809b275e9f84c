// Menu decorations: the flicker sequence, the element drawers, the ruled
// lines and each pattern's line list.

#include <gtest/gtest.h>

#include <memory>

#include "render/engine/random.h"
#include "ui/menu_decorations.h"
#include "ui/ui_recorder.h"

namespace
{

using MenuDecorationsTest = UiTest::RecorderTest;

TEST_F(MenuDecorationsTest, FlickerHoldsFiveStepsThenSettlesAndPassesOn)
{
    CDecorMenuPattern02 Decor;
    Decor.Restart();
    // Steps of 1/64 s: a step (more than 0.15 s) every 10 frames.
    const float fStep = 1.0f / 64.0f;
    std::vector<int32_t> aHighlighted;
    for (int n = 1; n <= 60; ++n)
    {
        const int32_t nLit = Decor.UpdateElements(float(n) * fStep);
        aHighlighted.push_back(nLit);
        if (n % 10 == 0 && n < 60)
        {
            // A hold step: element 0 flickers, nothing is highlighted.
            EXPECT_TRUE(Decor.GetFlickerFlag(0)) << n;
            EXPECT_EQ(nLit, -1) << n;
            EXPECT_EQ(Decor.GetActiveElement(), 0);
        }
        if (n % 10 == 7)
        {
            // Every 7th frame of a step the active element settles.
            EXPECT_EQ(nLit, 0) << n;
            EXPECT_FALSE(Decor.GetFlickerFlag(0)) << n;
        }
    }
    EXPECT_EQ(Decor.GetHoldCount(), 0);
    // The sixth step draws element 0 settled and hands over to element 1.
    EXPECT_EQ(aHighlighted[59], 0);
    EXPECT_FALSE(Decor.GetFlickerFlag(0));
    EXPECT_TRUE(Decor.GetFlickerFlag(1));
    EXPECT_EQ(Decor.GetActiveElement(), 1);
    EXPECT_TRUE(Decor.IsHoldPhase());
    // Other frames highlight nothing.
    for (int n : {1, 5, 8, 9, 11})
        EXPECT_EQ(aHighlighted[size_t(n - 1)], -1) << n;
    // Every frame draws every element (copy and main picture).
    m_aQuads.clear();
    Decor.UpdateElements(61.0f * fStep);
    EXPECT_EQ(m_aQuads.size(), 15u);  // 358 also draws its stand (361)
    // A restart begins again with element 0.
    Decor.Restart();
    EXPECT_EQ(Decor.GetActiveElement(), 0);
    EXPECT_FALSE(Decor.GetFlickerFlag(1));
}

TEST_F(MenuDecorationsTest, HighlightedElementsNeverHideTheirCopy)
{
    SeedRandom(7);
    CDecorMenuPattern10 Decor;
    CDecorElement Element(&GetDecorElementDef(e_Decor345));
    bool bHiddenSeen = false;
    for (int i = 0; i < 300; ++i)
    {
        Element.Draw(Decor, 100.0f, 100.0f, true, true);
        ASSERT_NE(Element.GetShift()[0], -1000.0f);
        Element.Draw(Decor, 100.0f, 100.0f, true, false);
        bHiddenSeen = bHiddenSeen || Element.GetShift()[0] == -1000.0f;
    }
    EXPECT_TRUE(bHiddenSeen);
    // Without the flag the choice stays.
    const float fKept = Element.GetShift()[0];
    Element.Draw(Decor, 100.0f, 100.0f, false, false);
    EXPECT_EQ(Element.GetShift()[0], fKept);
    // The worked element: copy at (x - 159 + dx, y + dy) scale (1.4, 1.2),
    // main picture at (x - 159 + 90, y + 5).
    CDecorElement Settled(&GetDecorElementDef(e_Decor345));
    m_aQuads.clear();
    Settled.Draw(Decor, 300.0f, 200.0f, false, false);
    ASSERT_EQ(m_aQuads.size(), 2u);
    EXPECT_EQ(m_aQuads[0].m_aVertices[0].m_nColor, 0x3C6E6E6Eu);
    EXPECT_EQ(m_aQuads[1].m_aVertices[0].m_nColor, 0xFF6E6E6Eu);
    EXPECT_NEAR(m_aQuads[0].m_aVertices[0].m_fX * 960.0f, 141.0f, 1e-3f);
    EXPECT_NEAR(m_aQuads[1].m_aVertices[0].m_fX * 960.0f, 231.0f, 1e-3f);
    EXPECT_NEAR(m_aQuads[1].m_aVertices[0].m_fY * 720.0f, 205.0f, 1e-3f);
    // 64-texel placeholder less one texel, at scale 1.4 for the copy.
    EXPECT_NEAR((m_aQuads[0].m_aVertices[1].m_fX - m_aQuads[0].m_aVertices[0].m_fX) * 960.0f, 63.0f * 1.4f, 1e-2f);
    // With the shadow off only the main pictures are drawn.
    Decor.SetShadowOn(false);
    m_aQuads.clear();
    Settled.Draw(Decor, 300.0f, 200.0f, false, false);
    EXPECT_EQ(m_aQuads.size(), 1u);
}

TEST_F(MenuDecorationsTest, RuledLinesVerticalHorizontalAndSlanted)
{
    // x0 = x1: region 343 from y0 to y1 + 8, its left edge 32 units left of the line.
    ASSERT_TRUE(DrawDecorLine(400.0f, 100.0f, 400.0f, 300.0f, 1.0f, 8));
    ASSERT_EQ(m_aQuads.size(), 1u);
    float b[4];
    Bounds(m_aQuads[0], b);
    EXPECT_EQ(m_aQuads[0].m_nTexture, kRuleVertical);
    EXPECT_EQ(m_aQuads[0].m_aVertices[0].m_nColor, 0xFF000000u);
    EXPECT_NEAR(b[0] * 960.0f, 400.0f - 32.0f - 159.0f, 1e-3f);
    EXPECT_NEAR(b[1] * 720.0f, 100.0f, 1e-3f);
    EXPECT_NEAR(b[3] * 720.0f, 308.0f, 1e-2f);
    EXPECT_NEAR(m_aQuads[0].m_aVertices[0].m_fV, (100.0f - 64.0f + 0.5f) / 64.0f, 1e-6f);
    EXPECT_NEAR(m_aQuads[0].m_aVertices[0].m_fU, 1.0f / 128.0f, 1e-6f);
    // y0 = y1: region 342 from x0 to x1 + 32, its top 32 units above the line.
    m_aQuads.clear();
    ASSERT_TRUE(DrawDecorLine(220.0f, 46.0f, 730.0f, 46.0f, 0.5f, 9));
    ASSERT_EQ(m_aQuads.size(), 1u);
    Bounds(m_aQuads[0], b);
    EXPECT_EQ(m_aQuads[0].m_nTexture, kRuleHorizontal);
    EXPECT_EQ(m_aQuads[0].m_nListIndex, 9u);
    EXPECT_EQ(m_aQuads[0].m_aVertices[0].m_nColor, 0x80000000u);
    EXPECT_NEAR(b[0] * 960.0f, 61.0f, 1e-3f);
    EXPECT_NEAR(b[2] * 960.0f, 61.0f + 542.0f, 1e-2f);
    EXPECT_NEAR(b[1] * 720.0f, 14.0f, 1e-3f);
    EXPECT_NEAR(m_aQuads[0].m_aVertices[0].m_fU, (220.0f - 192.0f + 0.5f) / 64.0f, 1e-6f);
    // Slanted: nothing.
    m_aQuads.clear();
    EXPECT_FALSE(DrawDecorLine(0.0f, 0.0f, 100.0f, 50.0f, 1.0f, 8));
    EXPECT_TRUE(m_aQuads.empty());
}

TEST_F(MenuDecorationsTest, EachPatternDrawsItsLineList)
{
    const int32_t anLines[kDecorPatternCount] = {16, 16, 19, 21, 31, 13, 31, 16, 17, 19, 6,
                                                 15, 16, 21, 1,  2,  3,  21, 2,  18, 14, 20};
    const int32_t anElements[kDecorPatternCount] = {9, 8, 7, 6, 7, 0, 10, 4, 3, 7, 3, 10, 5, 7, 0, 0, 0, 7, 0, 8, 10, 6};
    for (int32_t p = 0; p < kDecorPatternCount; ++p)
    {
        std::unique_ptr<CDecorMenu> pDecor(CreateDecorMenuPattern(p));
        ASSERT_NE(pDecor, nullptr);
        EXPECT_EQ(g_pCurrentDecorMenu, pDecor.get());
        EXPECT_EQ(pDecor->GetElementCount(), anElements[p]) << "pattern " << p;
        m_aQuads.clear();
        pDecor->DrawLines(1.0f, 8);
        EXPECT_EQ(int32_t(m_aQuads.size()), anLines[p]) << "pattern " << p;
        // The other slots run on every pattern.
        pDecor->DrawBackground();
        pDecor->DrawOverlay(1.0f);
        pDecor->DrawOpening(30.0f);
        pDecor->UpdateElements(0.5f);
    }
    EXPECT_EQ(g_pCurrentDecorMenu, nullptr);
    EXPECT_EQ(CreateDecorMenuPattern(22), nullptr);
}

TEST_F(MenuDecorationsTest, PatternOptionsChangeTheirLines)
{
    auto Count = [this](CDecorMenu& p_Decor) {
        m_aQuads.clear();
        p_Decor.DrawLines(1.0f, 8);
        return m_aQuads.size();
    };
    CDecorMenuPattern00 P00;
    P00.SetRowCount(3);
    EXPECT_EQ(Count(P00), 17u);
    EXPECT_FALSE(P00.GetElement(8)->IsEmpty());
    // More rows than the row table holds draw the four it has, and element 8 goes.
    P00.SetRowCount(6);
    EXPECT_EQ(Count(P00), 18u);
    EXPECT_TRUE(P00.GetElement(8)->IsEmpty());
    CDecorMenuPattern03 P03;
    P03.SetOptionSet(true);
    EXPECT_EQ(Count(P03), 20u);
    P03.SetPortrait(2);
    EXPECT_EQ(P03.GetElement(4)->GetDef()->m_nRegion, 251);
    CDecorMenuPattern04 P04;
    P04.SetReduced(true);
    EXPECT_EQ(Count(P04), 27u);
    P04.SetLayoutB(true);
    EXPECT_EQ(Count(P04), 24u);
    P04.SetReduced(false);
    EXPECT_EQ(Count(P04), 28u);
    // The pause pattern draws its 19 table pieces, or as many as it is told.
    CDecorMenuPattern09 P09;
    EXPECT_EQ(Count(P09), 19u);
    P09.SetPieceCount(7);
    EXPECT_EQ(Count(P09), 7u);
    P09.SetPieceCount(40);
    EXPECT_EQ(Count(P09), 19u);
    CDecorMenuPattern08 P08;
    P08.SetOptionSet(true);
    EXPECT_EQ(Count(P08), 18u);
    m_aQuads.clear();
    P08.DrawExtraLines();
    EXPECT_EQ(m_aQuads.size(), 5u);
    CDecorMenuPattern18 P18;
    P18.SetStoryLevel(true);
    EXPECT_EQ(Count(P18), 4u);
}

TEST_F(MenuDecorationsTest, ListLinesOfOneRowSitAtTheMiddle)
{
    CDecorMenuPattern06 Decor;
    Decor.DrawListLines(1, 1.0f, 8);
    ASSERT_EQ(m_aQuads.size(), 21u);
    // The row's three lines at y = 330.5, 351.5 and 397.5 (tops 32 units higher).
    const float afY[3] = {330.5f, 351.5f, 397.5f};
    for (int i = 0; i < 3; ++i)
    {
        float b[4];
        Bounds(m_aQuads[size_t(18 + i)], b);
        EXPECT_NEAR(b[1] * 720.0f, afY[i] - 32.0f, 1e-2f) << i;
    }
    // No rows: only the fixed lines.
    m_aQuads.clear();
    Decor.DrawListLines(0, 1.0f, 8);
    EXPECT_EQ(m_aQuads.size(), 18u);
}

TEST_F(MenuDecorationsTest, LeaderboardsPatternPassesOverItsThirdElement)
{
    CDecorMenuPattern12 Decor;
    const float fStep = 1.0f / 64.0f;
    int n = 0;
    // Two hand-overs: 0 -> 1 -> 3.
    for (; n < 120; ++n)
        Decor.UpdateElements(float(n + 1) * fStep);
    EXPECT_EQ(Decor.GetActiveElement(), 3);
    // Element 2 is never drawn: five elements, four drawn with their copies.
    m_aQuads.clear();
    Decor.UpdateElements(float(n + 1) * fStep);
    EXPECT_EQ(m_aQuads.size(), 2u + 2u + 2u + 4u + 1u);
}

}  // namespace
