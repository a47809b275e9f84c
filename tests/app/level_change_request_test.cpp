// A level change request prepares the travel map the loading thread shows:
// a route between the two islands, none for the menu level or for the
// missions that take the second route of a pair.

#include <gtest/gtest.h>

#include "app/loading_thread.h"
#include "app/main_game.h"
#include "app/game_settings.h"
#include "platform/frame_timer.h"
#include "platform/game_clock.h"
#include "ui/travel_map.h"

TEST(LevelChangeRequest, TheTravelMapTakesTheRouteBetweenTheIslands)
{
    struct SCase
    {
        int32_t m_nCurrent, m_nRequested, m_nIslandPart;
        int32_t m_nRoute; // -1: the plain loading screen
        bool m_bReversed;
    };
    const SCase aCases[] = {
        {4, 5, -1, 0, false}, {5, 4, -1, 0, true}, {2, 3, -1, 5, true},
        // The menu level shows no map; nor do islands without a route.
        {4, 1, -1, -1, false}, {2, 15, -1, -1, false},
        // Island parts 13 and 14 ask for a second route, which no pair has.
        {4, 5, 13, -1, false},
    };
    CGameClock* pClock = g_pGameClock != nullptr ? g_pGameClock : new CGameClock(0, 0, 16, nullptr);
    InitFrameTimer();
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_nCurrent << " to " << c.m_nRequested);
        MainGame* pGame = new MainGame();
        DestroyLevelLoadingScreen();
        pGame->m_nCurrentLevel = c.m_nCurrent;
        pGame->m_nIslandPart = c.m_nIslandPart;
        pGame->RequestLevelChange(0.0f, c.m_nRequested, 0, 0, 0, -1, 0, -1);
        const bool bMap = g_pTravelMap != nullptr && g_pTravelMap->IsBusy();
        EXPECT_EQ(bMap, c.m_nRoute >= 0);
        if (bMap)
        {
            EXPECT_EQ(g_pTravelMap->GetRoute(), c.m_nRoute);
            EXPECT_EQ(g_pTravelMap->IsReversed(), c.m_bReversed);
            EXPECT_EQ(ChooseLoadingScreen(false, IsTravelMapWanted(), false, g_pTravelMap),
                      e_LoadingScreen_TravelMap);
        }
        DestroyLevelLoadingScreen();
        delete pGame->m_pSettings;
        delete pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
    }
    delete pClock;
}
