// The travel map shown between islands: which level changes have a route,
// the order and timing of its dots, its fades, and which screen the loading
// thread shows for which load.

#include <gtest/gtest.h>

#include "app/loading_thread.h"
#include "EngineExtensions/2D/sprite_list.h"
#include "ui/travel_map.h"

namespace
{
// A queued sprite's centre on the 960 x 720 screen.
void Centre(const S2DSpriteCommand& p_rCommand, float& p_rX, float& p_rY)
{
    p_rX = p_rY = 0.0f;
    for (const S2DQuadVertex& V : p_rCommand.m_Quad.m_aVertices)
    {
        p_rX += V.m_fX * 960.0f / 4.0f;
        p_rY += V.m_fY * 720.0f / 4.0f;
    }
}
} // namespace

TEST(TravelMapTest, RoutesJoinIslandsEitherWay)
{
    struct SCase
    {
        int32_t m_nFrom, m_nTo, m_nMatch;
        int32_t m_nRoute; // -1: none
        bool m_bReversed;
    };
    const SCase aCases[] = {
        {4, 5, 0, 0, false}, {5, 4, 0, 0, true},  {4, 2, 0, 1, false}, {2, 3, 0, 5, true},
        {3, 5, 0, 4, true},  {2, 15, 0, -1, false}, {10, 1, 0, -1, false},
        // Each pair has one route: the second match never exists.
        {4, 5, 1, -1, false},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_nFrom << " to " << c.m_nTo << " match " << c.m_nMatch);
        CTravelMap Map;
        EXPECT_EQ(Map.Start(c.m_nFrom, c.m_nTo, c.m_nMatch), c.m_nRoute >= 0);
        EXPECT_EQ(Map.GetRoute(), c.m_nRoute);
        EXPECT_EQ(Map.IsBusy(), c.m_nRoute >= 0);
        EXPECT_EQ(Map.GetState(), c.m_nRoute >= 0 ? CTravelMap::e_Intro : CTravelMap::e_Off);
        if (c.m_nRoute >= 0)
        {
            EXPECT_EQ(Map.IsReversed(), c.m_bReversed);
        }
    }
}

TEST(TravelMapTest, DotsAppearOneByOneThenTheMapFadesOut)
{
    CTravelMap Map;
    ASSERT_TRUE(Map.Start(4, 2, 0)); // route 1, 25 points
    ASSERT_EQ(Map.GetRouteEntry(1).m_nPointCount, 25);
    // Steps of 0.05 s: the first dot about 0.6 s after the start (0.5 s of
    // intro, then 0.1 s), each next one 0.5 s later.
    int32_t nSteps = 0;
    auto RunUntilDots = [&](int32_t p_nDots)
    {
        while (Map.GetDotsShown() != p_nDots && nSteps < 2000)
        {
            Map.Update(0.05f);
            ++nSteps;
        }
        return float(nSteps) * 0.05f;
    };
    EXPECT_NEAR(RunUntilDots(1), 0.6f, 0.051f);
    EXPECT_NEAR(RunUntilDots(2), 1.1f, 0.051f);
    EXPECT_NEAR(RunUntilDots(25), 12.6f, 0.051f);
    // 0.5 s after the 25th dot the count starts again from none.
    EXPECT_NEAR(RunUntilDots(0), 13.1f, 0.051f);
    EXPECT_EQ(Map.GetState(), CTravelMap::e_Stepping);
    // Ended: busy for its 0.5 s fade-out, then off with no route.
    Map.End();
    float fEnding = 0.0f;
    while (Map.IsBusy() && fEnding < 2.0f)
    {
        Map.Update(0.05f);
        fEnding += 0.05f;
    }
    EXPECT_NEAR(fEnding, 0.55f, 0.051f);
    EXPECT_EQ(Map.GetState(), CTravelMap::e_Off);
    EXPECT_EQ(Map.GetRoute(), -1);
}

TEST(TravelMapTest, AReversedRouteDrawsItsDotsFromItsEnd)
{
    CTravelMap Map;
    ASSERT_TRUE(Map.Start(5, 4, 0)); // route 0 read backwards
    // Into the stepping, three dots shown.
    while (Map.GetDotsShown() < 3)
        Map.Update(0.05f);
    C2DSpriteList List;
    Map.Draw(List);
    // The map, three dots, the icon, and a clear cover while stepping.
    ASSERT_EQ(List.GetCount(), 6);
    EXPECT_EQ(List.GetCommand(5).m_Quad.m_aVertices[0].m_nColor, 0u);
    const int32_t anExpected[3][2] = {{698, 543}, {727, 544}, {755, 533}};
    for (int k = 0; k < 3; ++k)
    {
        float x, y;
        Centre(List.GetCommand(1 + k), x, y);
        EXPECT_NEAR(x, float(anExpected[k][0]) - 160.0f, 0.05f) << k;
        EXPECT_NEAR(y, float(anExpected[k][1]), 0.05f) << k;
    }
    // Ending: a black cover whose alpha grows from none to full.
    Map.End();
    List.Clear();
    Map.Draw(List);
    ASSERT_EQ(List.GetCount(), 6);
    EXPECT_EQ(List.GetCommand(5).m_Quad.m_aVertices[0].m_nColor, 0u);
    Map.Update(0.25f);
    List.Clear();
    Map.Draw(List);
    EXPECT_EQ(List.GetCommand(5).m_Quad.m_aVertices[0].m_nColor >> 24, 128u);
}

TEST(TravelMapTest, TheLoadingThreadShowsTheMapOnlyForARouteAndEndsItWithTheLoad)
{
    CTravelMap Routed, Plain;
    ASSERT_TRUE(Routed.Start(4, 5, 0));
    ASSERT_FALSE(Plain.Start(2, 15, 0));
    struct SCase
    {
        bool m_bStartup, m_bWanted, m_bMenu;
        const CTravelMap* m_pMap;
        ELoadingScreenKind m_eKind;
    };
    const SCase aCases[] = {
        {true, true, false, &Routed, e_LoadingScreen_Startup},
        {false, true, false, &Routed, e_LoadingScreen_TravelMap},
        {false, false, false, &Routed, e_LoadingScreen_Plain},
        {false, true, true, &Routed, e_LoadingScreen_Plain},
        {false, true, false, &Plain, e_LoadingScreen_Plain},
        {false, true, false, nullptr, e_LoadingScreen_Plain},
    };
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); ++i)
    {
        const SCase& c = aCases[i];
        EXPECT_EQ(ChooseLoadingScreen(c.m_bStartup, c.m_bWanted, c.m_bMenu, c.m_pMap), c.m_eKind) << i;
    }
    // A pass keeps the map while loading, ends it when the load is done (or
    // after its longest show), and reports it busy through its fade-out.
    struct SEnd
    {
        bool m_bLoadDone;
        float m_fShown;
    };
    for (const SEnd& e : {SEnd{true, 1.0f}, SEnd{false, 5.0f}})
    {
        CTravelMap Map;
        ASSERT_TRUE(Map.Start(4, 5, 0));
        C2DSpriteList List;
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(DrawTravelMapScreen(List, Map, 0.1f, false, 0.1f * float(i)));
        EXPECT_EQ(Map.GetState(), CTravelMap::e_Stepping);
        EXPECT_GT(List.GetCount(), 0);
        EXPECT_TRUE(DrawTravelMapScreen(List, Map, 0.1f, e.m_bLoadDone, e.m_fShown));
        EXPECT_EQ(Map.GetState(), CTravelMap::e_Ending);
        int nPasses = 0;
        while (DrawTravelMapScreen(List, Map, 0.1f, e.m_bLoadDone, e.m_fShown) && nPasses < 100)
            ++nPasses;
        // Its 0.5 s fade-out at 0.1 s a pass.
        EXPECT_GE(nPasses, 5);
        EXPECT_LE(nPasses, 6);
        EXPECT_EQ(Map.GetRoute(), -1);
    }
}
