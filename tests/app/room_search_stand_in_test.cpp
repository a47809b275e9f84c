// The room list's stand-in: a search that finds nothing is tried again until
// the budget runs out, and then gives up exactly once (so the player is told);
// a room found is joined.

#include <gtest/gtest.h>

#include "app/room_search_stand_in.h"

TEST(RoomSearchStandIn, ASearchEndsWithAJoinOrOneGiveUp)
{
    // A frame of a tenth of a second, starting long after the clock's zero.
    constexpr int32_t kBudget = 120;
    constexpr double kFrame = 0.1, kStart = 5000.0;
    struct SCase
    {
        const char* m_pszName;
        bool m_bConnected;
        int32_t m_nResults;
        int32_t m_nJoins, m_nGiveUps;
    } aCases[] = {
        {"no host", true, 0, 0, 1},
        {"never connected", false, 0, 0, 1},
        {"a host", true, 1, 1, 0},
    };
    for (const SCase& C : aCases)
    {
        CRoomSearchStandIn Search(kBudget * kFrame);
        Search.Begin();
        int32_t nSearches = 0, nJoins = 0, nGiveUps = 0, nLastFrame = -1;
        for (int32_t nFrame = 0; nFrame < 3 * kBudget; ++nFrame)
        {
            // A search runs for 10 frames, then reports its rooms.
            const bool bBusy = nFrame % 12 < 10;
            switch (Search.Step(C.m_bConnected, 6, bBusy, C.m_nResults, kStart + nFrame * kFrame))
            {
            case CRoomSearchStandIn::e_Step_Search: ++nSearches; break;
            case CRoomSearchStandIn::e_Step_Join: ++nJoins, nLastFrame = nFrame; break;
            case CRoomSearchStandIn::e_Step_GiveUp: ++nGiveUps, nLastFrame = nFrame; break;
            default: break;
            }
        }
        EXPECT_EQ(nJoins, C.m_nJoins) << C.m_pszName;
        EXPECT_EQ(nGiveUps, C.m_nGiveUps) << C.m_pszName;
        // Ended by the step whose clock has used the budget up, at the latest.
        EXPECT_LE(nLastFrame, kBudget) << C.m_pszName;
        EXPECT_FALSE(Search.IsActive()) << C.m_pszName;
        if (C.m_bConnected && C.m_nResults == 0)
            EXPECT_GT(nSearches, 2) << "an empty search is tried again";
    }
}
