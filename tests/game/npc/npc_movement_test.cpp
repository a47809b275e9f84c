// The NPC base, its ways, the path follower with its steering, the
// replicated state, the navigation-node area and the ground probe, in the
// sandbox's movement world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/npc/anim_mover.h"
#include "game/npc/character_services.h"
#include "game/npc/nav_node_area.h"
#include "game/npc/npc_aux.h"
#include "game/npc/npc_base.h"
#include "game/npc/npc_ways.h"
#include "game/npc/path_follower.h"
#include "game/npc/path_walker_npc.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "network/network_update.h"
#include "npc_sandbox.h"
#include "platform/angles.h"
#include "npc_walk.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/pathfinding_graph.h"
#include "scene/world/vantor_world.h"
#include "support/level_object_harness.h"
#include "support/memory_stream.h"

using namespace NpcSandbox;

namespace
{
class NpcMovement : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetSandboxTuning();
        ResetCharacterLists();
        m_World.Install();
    }
    void TearDown() override
    {
        ObjectFrameService() = [](int32_t, int32_t, SObjectFrame*) { return false; };
        SetCrowdAvoidanceSuspended(false);
        ResetCharacterServices();
    }
    void Frame() { m_World.Step(); }
    CWalkWorld m_World;
};

float Ground(const SVector3& a, const SVector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
} // namespace

TEST_F(NpcMovement, TargetsMoveTheAttackerFlagAndAFullTargetGetsNone)
{
    CSandboxNpc a("a", {0, 0, 0}), b("b", {100, 0, 0}), c("c", {200, 0, 0});
    a.SetTarget(&b);
    ASSERT_EQ(a.m_nAttackerFlagIndex, 0);
    EXPECT_EQ(b.m_abAttackerFlags[0], 1);
    a.SetTarget(&b); // the same target: nothing changes
    EXPECT_EQ(a.m_nAttackerFlagIndex, 0);
    a.SetTarget(&c);
    EXPECT_EQ(b.m_abAttackerFlags[0], 0);
    EXPECT_EQ(c.m_abAttackerFlags[0], 1);
    // A target whose eight flags are taken is kept without a flag; a later
    // call with the same target tries again.
    for (uint8_t& f : b.m_abAttackerFlags)
        f = 1;
    a.SetTarget(&b);
    EXPECT_EQ(a.GetTarget(), &b);
    EXPECT_EQ(a.m_nAttackerFlagIndex, -1);
    b.m_abAttackerFlags[5] = 0;
    a.SetTarget(&b);
    EXPECT_EQ(a.m_nAttackerFlagIndex, 5);
}

// A destroyed target is no target: nothing reads or writes the freed
// character, and a character made afterwards is not taken for it.
TEST_F(NpcMovement, ATargetThatIsDestroyedReadsAsNone)
{
    CSandboxNpc a("a", {0, 0, 0});
    auto* b = new CSandboxNpc("b", {100, 0, 0});
    a.SetTarget(b);
    ASSERT_EQ(a.GetTarget(), b);
    ASSERT_EQ(a.m_nAttackerFlagIndex, 0);
    delete b;
    EXPECT_EQ(a.GetTarget(), nullptr);
    SVector3 v;
    a.GetLookAtPoint(&v); // ahead of it, not at the freed character
    EXPECT_NEAR(std::hypot(v.x - a.m_vPosition.x, v.z - a.m_vPosition.z), 100.0f, 0.01f);
    CSandboxNpc c("c", {200, 0, 0});
    EXPECT_EQ(a.GetTarget(), nullptr);
    // The old flag went with the old target: the new one gets a fresh one.
    a.SetTarget(&c);
    EXPECT_EQ(a.GetTarget(), &c);
    EXPECT_EQ(a.m_nAttackerFlagIndex, 0);
    EXPECT_EQ(c.m_abAttackerFlags[0], 1);
    a.Restart();
    EXPECT_EQ(c.m_abAttackerFlags[0], 0);
    // Another character leaving moves the target in the registry: still found.
    auto* pEarly = new CSandboxNpc("early", {300, 0, 0});
    CSandboxNpc d("d", {400, 0, 0});
    a.SetTarget(&d);
    delete pEarly; // d takes its slot
    EXPECT_EQ(a.GetTarget(), &d);
}

TEST_F(NpcMovement, RestartLeavesTheNpcOutOfPlayAtItsSpawnPointAndPausedUpdatesOnlyTheDrawFlag)
{
    CSandboxNpc a("a", {0, 300, 0}); // on the platform
    CSandboxNpc b("b", {50, 0, 0});
    a.SetTarget(&b);
    a.m_fHealth = 1.0f;
    a.SetPosition({-500, 300, 200}, false);
    a.Restart();
    EXPECT_TRUE(a.m_bOutOfPlay);
    EXPECT_EQ(a.GetTarget(), nullptr);
    EXPECT_EQ(a.m_nAttackerFlagIndex, -1);
    EXPECT_EQ(b.m_abAttackerFlags[0], 0);
    EXPECT_FLOAT_EQ(a.m_fHealth, a.m_Tuning.m_fHealth);
    EXPECT_FLOAT_EQ(a.m_vPosition.x, 0.0f);
    EXPECT_FLOAT_EQ(a.m_vPosition.y, 300.0f); // snapped to the platform

    a.ReturnToWorld();
    a.m_pSplineWay->m_fGroundHeight = 0.0f;
    a.SetWay(a.m_pHitWay.get());
    a.m_pHitWay->Start({0, 0, 1}, 0.5f, 600.0f);
    GetCharacterServices().m_fnGamePaused = [] { return true; };
    const SVector3 v = a.m_vPosition;
    a.Update();
    EXPECT_NE(a.m_nFlags & 0x80u, 0u);
    EXPECT_EQ(a.m_vPosition.z, v.z);
    EXPECT_FLOAT_EQ(a.m_pHitWay->m_fTimeLeft, 0.5f);
}

TEST_F(NpcMovement, TheHitWayPushesAtStrengthTimesTimeLeft)
{
    CSandboxNpc a("a", {-3000, 0, -3000});
    a.SetWay(a.m_pHitWay.get());
    a.m_pHitWay->Start({0, 5, 2}, 0.5f, 600.0f);
    const float dt = m_World.m_fTimeStep;
    float fTime = 0.0f, fFirst = -1.0f;
    for (int i = 0; i < 40; ++i)
    {
        Frame();
        const SVector3 v = a.m_vPosition;
        a.Update();
        const float fSpeed = Ground(v, a.m_vPosition) / dt;
        if (fFirst < 0.0f)
            fFirst = fSpeed;
        if (fSpeed > 0.0f)
            fTime += dt;
    }
    EXPECT_NEAR(fFirst, 600.0f * (0.5f - dt), 0.5f); // just under 300
    EXPECT_NEAR(fTime, 0.5f, 2 * dt);
    EXPECT_FLOAT_EQ(a.m_vPosition.x, -3000.0f); // along z only
}

// The grounded move refuses a drop deeper than the offset plus the deepest
// drop, a face steeper than 60 degrees, and a step higher than the lift.
TEST_F(NpcMovement, TheGroundedMoveRefusesLedgesSteepSlopesAndHighSteps)
{
    struct SCase
    {
        const char* m_szName;
        SVector3 m_vStart;
        SVector3 m_vDirection;
        bool m_bMoves;
    };
    const SCase aCases[] = {
        {"off the platform edge", {-5, 300, 0}, {1, 0, 0}, false},
        {"along the platform", {-100, 300, 0}, {0, 0, 1}, true},
        {"onto the steep face", {1490, 0, 0}, {1, 0, 0}, false},
        {"into the platform's side", {10, 0, 0}, {-1, 0, 0}, false},
        {"on flat ground", {200, 0, 1000}, {1, 0, 0}, true},
    };
    for (const SCase& c : aCases)
    {
        CSandboxNpc a(c.m_szName, c.m_vStart);
        a.m_pNoMoveWay->Reset();
        a.SetWay(a.m_pNoMoveWay.get());
        for (int i = 0; i < 10; ++i)
        {
            a.m_fFrameTime = m_World.m_fTimeStep;
            a.m_pNoMoveWay->Move(c.m_vDirection, 300.0f);
        }
        EXPECT_EQ(Ground(c.m_vStart, a.m_vPosition) > 1.0f, c.m_bMoves) << c.m_szName;
    }
}

TEST_F(NpcMovement, AFallingFollowWayIsSlowedAndItsFallSpeedIsBounded)
{
    CSandboxNpc a("a", {-3000, 0, 0});
    a.SetPosition({-3000, 3000, 0}, false);
    a.m_bOnGround = false;
    a.SetWay(a.m_pFollowWay.get());
    a.m_pFollowWay->Reset();
    a.m_pFollowWay->m_bKeepDirection = true;
    float fLowest = 0.0f, fFastest = 0.0f;
    for (int i = 0; i < 300; ++i)
    {
        Frame();
        const SVector3 v = a.m_vPosition;
        a.Update();
        fLowest = std::min(fLowest, a.m_pFollowWay->m_fVerticalSpeed);
        if (i > 1 && !a.m_bOnGround)
            fFastest = std::max(fFastest, Ground(v, a.m_vPosition) / m_World.m_fTimeStep);
    }
    EXPECT_GE(fLowest, -1000.0f);
    EXPECT_LT(fLowest, -900.0f);
    EXPECT_LE(fFastest, 100.5f);
    EXPECT_TRUE(a.m_bOnGround);
    EXPECT_FLOAT_EQ(a.m_vPosition.y, 0.0f);
}

TEST_F(NpcMovement, ASplineWalkerLoopsInEitherSenseAndAnInvalidPathLeavesItStanding)
{
    SNpcPath oPath;
    oPath.m_avVertices = {{-3000, 0, -3000}, {-2000, 0, -3000}, {-2000, 0, -2000}, {-3000, 0, -2000}};
    oPath.m_aRecords.resize(4);
    for (bool bReverse : {false, true})
    {
        CSandboxNpc a("a", oPath.m_avVertices[0]);
        ASSERT_TRUE(a.m_pSplineWay->SetPath(&oPath));
        a.m_pSplineWay->StartAtNearest(bReverse);
        a.SetWay(a.m_pSplineWay.get());
        std::vector<int32_t> anOrder;
        for (int i = 0; i < 60 * 40 && anOrder.size() < 6; ++i)
        {
            Frame();
            a.Update();
            for (int32_t v = 0; v < 4; ++v)
                if (Ground(a.m_vPosition, oPath.m_avVertices[size_t(v)]) < 5.0f &&
                    (anOrder.empty() || anOrder.back() != v))
                    anOrder.push_back(v);
        }
        const std::vector<int32_t> anWant =
            bReverse ? std::vector<int32_t>{0, 3, 2, 1, 0, 3} : std::vector<int32_t>{0, 1, 2, 3, 0, 1};
        EXPECT_EQ(anOrder, anWant) << (bReverse ? "reversed" : "forward");
    }
    SNpcPath oShort;
    oShort.m_avVertices = {{0, 0, 1000}};
    SNpcPath oNoRecords;
    oNoRecords.m_avVertices = oPath.m_avVertices;
    for (const SNpcPath* p : {&oShort, &oNoRecords})
    {
        CSandboxNpc a("a", {-2500, 0, 1000});
        a.m_pSplineWay->SetPath(p);
        a.SetWay(a.m_pSplineWay.get());
        const SVector3 v = a.m_vPosition;
        for (int i = 0; i < 10; ++i)
        {
            Frame();
            a.Update();
        }
        EXPECT_LT(Ground(v, a.m_vPosition), 1.0f);
    }
}

// A path whose points lie at one place is refused and leaves the walker
// standing; a path that shrinks to one place after it was taken costs one
// lap of samples a frame at most. Run under an alarm: a walk that never ends
// is killed by it.
TEST_F(NpcMovement, APathOfNoLengthIsRefusedAndNoFrameWalksMoreThanALap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto Walk = [this]
        {
            alarm(5);
            bool bOk = true;
            SNpcPath oPoint;
            oPoint.m_avVertices = {{-3000, 0, -3000}, {-3000, 0, -3000}};
            oPoint.m_aRecords.resize(2);
            CSandboxNpc a("a", {-2500, 0, 1000});
            bOk = bOk && !a.m_pSplineWay->SetPath(&oPoint);
            a.SetWay(a.m_pSplineWay.get());
            const SVector3 v = a.m_vPosition;
            for (int i = 0; i < 10; ++i)
            {
                Frame();
                a.Update();
            }
            bOk = bOk && Ground(v, a.m_vPosition) < 1.0f;

            SNpcPath oShrunk;
            oShrunk.m_avVertices = {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 1000}};
            oShrunk.m_aRecords.resize(3);
            CSandboxNpc b("b", oShrunk.m_avVertices[0]);
            bOk = bOk && b.m_pSplineWay->SetPath(&oShrunk);
            b.SetWay(b.m_pSplineWay.get());
            oShrunk.m_avVertices.assign(3, SVector3{0, 0, 0});
            for (int i = 0; i < 10; ++i)
            {
                Frame();
                b.Update();
            }
            std::_Exit(bOk ? 0 : 1);
        };
    EXPECT_EXIT(Walk(), ::testing::ExitedWithCode(0), "");
}

TEST_F(NpcMovement, TheFollowerStopsAtOnceNearItsOnlyWaypointAndBrakesWhenWalkingAway)
{
    CSandboxNpc a("a", {0, 0, 1000});
    const SVector3 vNear = {30, 0, 1000};
    a.m_Follower.Start(&vNear, 1, 220, 0, false, -1, true, false);
    EXPECT_TRUE(a.m_Follower.IsStopped());
    a.m_Follower.Start(&vNear, 1, 220, 0, false, -1, true, true); // precise: it keeps trying
    EXPECT_FALSE(a.m_Follower.IsStopped());

    // Walking away from the waypoint brakes at 1000 per second per second.
    const SVector3 vBehind = {-2000, 0, 1000};
    a.SetMoveDirection({1, 0, 0});
    a.m_fWanted = 300.0f;
    a.m_Follower.Start(&vBehind, 1, 220, 0, false, -1, false, false);
    a.m_Follower.m_fSpeed = 200.0f;
    a.m_Follower.m_fTurnSlowTime = 1.0f;
    Frame();
    a.m_Follower.Update();
    // +1200 x dt toward the wanted speed, -1000 x dt for walking away.
    EXPECT_NEAR(a.m_Follower.m_fSpeed, 200.0f + 200.0f * m_World.m_fTimeStep, 0.01f);
}

// A follower blocked for more than 0.7 s, more than 1 s after its start,
// searches again: the walk restarts on the new list, which ends with the
// old destination (the search's buffer is not the list being walked).
TEST_F(NpcMovement, ABlockedFollowerSearchesAgainAndRestartsOnTheNewPath)
{
    CSandboxNpc a("a", {1400, 0, 0});
    a.SetMoveDirection({1, 0, 0});
    const SVector3 aWay[3] = {{1700, 0, 0}, {1750, 0, 600}, {1000, 0, 900}};
    int32_t nSearches = 0;
    GetCharacterServices().m_fnFindPath = [&](const SVector3&, const SVector3&, SVector3* p_pOut, int32_t) {
        ++nSearches;
        // The search writes over the owner's buffer.
        p_pOut[0] = {1300, 0, 500};
        p_pOut[1] = {-9999, 0, -9999};
        return 2;
    };
    std::copy(aWay, aWay + 3, a.m_avPath);
    a.m_Follower.Start(a.m_avPath, 3, 220, 0, false, -1, false, false);
    for (int i = 0; i < 120 && nSearches == 0; ++i)
    {
        Frame();
        a.m_Follower.Update();
    }
    ASSERT_EQ(nSearches, 1);
    EXPECT_TRUE(a.m_Follower.m_bFollowing);
    EXPECT_EQ(a.m_Follower.m_nCount, 2);
    EXPECT_EQ(a.m_Follower.m_nIndex, 0);
    SVector3 vEnd;
    a.m_Follower.GetDestination(&vEnd);
    EXPECT_FLOAT_EQ(vEnd.x, 1000.0f);
    EXPECT_FLOAT_EQ(vEnd.z, 900.0f);
    // A search that finds nothing stops the walk.
    GetCharacterServices().m_fnFindPath = [](const SVector3&, const SVector3&, SVector3*, int32_t) { return 0; };
    a.m_Follower.Start(aWay, 1, 220, 0, false, -1, false, false);
    for (int i = 0; i < 200 && !a.m_Follower.IsStopped(); ++i)
    {
        Frame();
        a.m_Follower.Update();
    }
    EXPECT_TRUE(a.m_Follower.IsStopped());
}

// Sent up the steep face, a follower presses against it and searches again
// a few times from the same place, then gives the destination up and tells
// its NPC.
TEST_F(NpcMovement, AFollowerPressingAgainstASteepFaceGivesUpAndTellsItsNpc)
{
    CSandboxNpc a("a", {1000, 0, 0});
    a.SetMoveDirection({1, 0, 0});
    const SVector3 vTop = {1800, 643, 0};
    const int32_t n = GetCharacterServices().m_fnFindPath(a.m_vPosition, vTop, a.m_avPath, 100);
    a.m_Follower.Start(a.m_avPath, n, a.GetWantedSpeed(), 0, false, -1, true, false);
    float fGaveUp = -1.0f;
    for (int i = 0; i < 60 * 30 && fGaveUp < 0.0f; ++i)
    {
        Frame();
        a.m_fFrameTime = m_World.m_fTimeStep;
        a.m_Follower.Update();
        if (a.m_Follower.IsStopped())
            fGaveUp = m_World.m_fTime;
    }
    EXPECT_GT(fGaveUp, 2.0f);
    EXPECT_LT(fGaveUp, 10.0f);
    EXPECT_EQ(a.m_Follower.m_nSearches, kFruitlessSearchLimit);
    EXPECT_LT(a.m_vPosition.x, m_World.m_fSlopeX0);
    EXPECT_EQ(a.m_nUnreachableCount, 1);
    EXPECT_FLOAT_EQ(a.m_vUnreachableDestination.x, vTop.x);
    EXPECT_FLOAT_EQ(a.m_vUnreachableDestination.z, vTop.z);
}

TEST_F(NpcMovement, ObstaclesAheadAreAvoidedButNotPlayersNorWhileTheHudIsHidden)
{
    struct SCase
    {
        const char* m_szName;
        float m_fDegrees;
        float m_fDistance;
        uint32_t m_nCategory;
        bool m_bHudHidden;
        bool m_bAvoids;
    };
    const SCase aCases[] = {
        {"50 degrees off, 149 away", 50.0f, 149.0f, 3, false, true},
        {"60 degrees off", 60.0f, 120.0f, 3, false, false},
        {"beyond 150", 0.0f, 160.0f, 3, false, false},
        {"a player straight ahead", 0.0f, 100.0f, 1, false, false},
        {"HUD hidden by the script", 0.0f, 100.0f, 3, true, false},
    };
    for (const SCase& c : aCases)
    {
        ResetCharacterLists();
        CSandboxNpc a("a", {-3000, 0, 3000});
        const float r = c.m_fDegrees * 3.1415927f / 180.0f;
        CSandboxNpc o("o", {-3000 + c.m_fDistance * std::cos(r), 0, 3000 + c.m_fDistance * std::sin(r)});
        o.m_nClassCode = MakeGameClassCode(c.m_nCategory, 10);
        SetCrowdAvoidanceSuspended(c.m_bHudHidden);
        const SVector3 vTo = {-1000, 0, 3000};
        a.SetMoveDirection({1, 0, 0});
        a.m_Follower.Start(&vTo, 1, 220, 0, false, -1, false, false);
        a.m_Follower.m_fSpeed = 200.0f;
        o.RegisterActive();
        SwapCharacterFrameLists();
        a.m_Follower.Steer({1, 0, 0});
        EXPECT_EQ(a.m_Follower.m_fSide != 0.0f, c.m_bAvoids) << c.m_szName;
    }
}

TEST_F(NpcMovement, AnAvoidingFollowerAlternatesSidesEverySecond)
{
    CSandboxNpc a("a", {-3000, 0, 3000});
    CSandboxNpc o("o", {-2900, 0, 3000});
    const SVector3 vTo = {-1000, 0, 3000};
    a.SetMoveDirection({1, 0, 0});
    a.m_Follower.Start(&vTo, 1, 220, 0, false, -1, false, false);
    a.m_Follower.m_fSpeed = 200.0f;
    std::vector<float> afSides;
    for (int i = 0; i < 60 * 3; ++i)
    {
        Frame();
        o.RegisterActive();
        SwapCharacterFrameLists();
        a.SetMoveDirection({1, 0, 0});
        a.m_Follower.m_fSpeed = 200.0f;
        a.m_Follower.Steer({1, 0, 0});
        if (afSides.empty() || afSides.back() != a.m_Follower.m_fSide)
            afSides.push_back(a.m_Follower.m_fSide);
    }
    ASSERT_GE(afSides.size(), 3u);
    EXPECT_EQ(afSides[0], -afSides[1]);
    EXPECT_EQ(afSides[1], -afSides[2]);
}

TEST(NpcNetState, RoundTripOfTheWireLayout)
{
    SNpcNetState s;
    s.m_afQuaternion[3] = 1.0f;
    s.m_vPosition = {1, 2, 3};
    s.m_fSpeed = 220.0f;
    s.m_fHeading = 1.5f;
    s.m_fFade = 0.25f;
    s.m_nTarget = 300;
    s.m_bOutOfPlay = true;
    QelbrinTest::CMemoryOut oOut;
    WriteNpcNetState(oOut, s);
    // 16 + 12 + 4 + 4 + 4, the packed index (flags byte and two bytes), 2 flags.
    ASSERT_EQ(oOut.m_aBytes.size(), 40u + 3u + 2u);
    float fX;
    std::memcpy(&fX, oOut.m_aBytes.data() + 16, 4);
    EXPECT_EQ(fX, 1.0f);
    EXPECT_EQ(oOut.m_aBytes[43], 1);
    QelbrinTest::CMemoryIn oIn(oOut.m_aBytes);
    SNpcNetState r;
    ASSERT_TRUE(ReadNpcNetState(oIn, &r, nullptr));
    EXPECT_EQ(r.m_nTarget, 300);
    EXPECT_EQ(r.m_fFade, 0.25f);
    EXPECT_TRUE(r.m_bOutOfPlay);
    EXPECT_FALSE(r.m_bNoExtrapolation);
}

TEST(NpcNetState, OutOfRangeValuesFromAPeerAreRefusedAndCounted)
{
    struct SCase
    {
        const char* m_szName;
        size_t m_nOffset;
        float m_fValue;
    };
    const float fNan = std::nanf(""), fInf = INFINITY;
    const SCase aCases[] = {
        {"NaN quaternion", 0, fNan},     {"tiny quaternion", 12, 1e-20f}, {"NaN x", 16, fNan},
        {"infinite z", 24, fInf},
        {"position far away", 20, 5e6f}, {"NaN speed", 28, fNan},    {"NaN heading", 32, fNan},
        {"fade above 1", 36, 1.5f},      {"negative fade", 36, -0.1f},
    };
    SNpcNetState s;
    QelbrinTest::CMemoryOut oOut;
    WriteNpcNetState(oOut, s);
    for (const SCase& c : aCases)
    {
        std::vector<uint8_t> a = oOut.m_aBytes;
        std::memcpy(a.data() + c.m_nOffset, &c.m_fValue, 4);
        QelbrinTest::CMemoryIn oIn(a);
        SNpcNetState r;
        const uint32_t nBefore = GetRefusedNpcStateCount();
        EXPECT_FALSE(ReadNpcNetState(oIn, &r, nullptr)) << c.m_szName;
        EXPECT_EQ(GetRefusedNpcStateCount(), nBefore + 1) << c.m_szName;
    }
    // A flag byte other than 0 or 1, a target index below -1, a cut message.
    std::vector<uint8_t> aFlag = oOut.m_aBytes;
    aFlag.back() = 7;
    SNpcNetState t;
    t.m_nTarget = -5;
    QelbrinTest::CMemoryOut oBadTarget;
    WriteNpcNetState(oBadTarget, t);
    std::vector<uint8_t> aCut(oOut.m_aBytes.begin(), oOut.m_aBytes.end() - 1);
    for (const std::vector<uint8_t>& a : {aFlag, oBadTarget.m_aBytes, aCut})
    {
        QelbrinTest::CMemoryIn oIn(a);
        SNpcNetState r;
        EXPECT_FALSE(ReadNpcNetState(oIn, &r, nullptr));
    }
}

// The owner's record goes out only when the replica's own guess (the last
// state carried on at its speed along its heading) is off.
TEST(NpcNetState, AStateIsSentOnlyWhenTheReplicasGuessIsOff)
{
    SNpcNetState Sent;
    Sent.m_vPosition = {100, 50, -200};
    Sent.m_fHeading = 0.5f;
    Sent.m_fSpeed = 150.0f;
    const float fAge = 0.3f, k = 150.0f * fAge;
    SNpcNetState Guess = Sent;
    Guess.m_vPosition = {100 + std::cos(0.5f) * k, 50, -200 + std::sin(0.5f) * k};
    struct SCase
    {
        const char* m_szName;
        void (*m_pfnChange)(SNpcNetState&);
        bool m_bDrifted;
    };
    const SCase aCases[] = {
        {"walking on as guessed", [](SNpcNetState&) {}, false},
        {"9 units aside", [](SNpcNetState& s) { s.m_vPosition.y += 9.0f; }, false},
        {"11 units aside", [](SNpcNetState& s) { s.m_vPosition.y += 11.0f; }, true},
        {"NaN position", [](SNpcNetState& s) { s.m_vPosition.x = std::nanf(""); }, true},
        {"heading turned 0.1", [](SNpcNetState& s) { s.m_fHeading += 0.1f; }, false},
        {"heading turned 0.2", [](SNpcNetState& s) { s.m_fHeading += 0.2f; }, true},
        {"heading across 2 pi", [](SNpcNetState& s) { s.m_fHeading += ANGLE_TWO_PI; }, false},
        {"speed +3", [](SNpcNetState& s) { s.m_fSpeed += 3.0f; }, true},
        {"fade 0.1", [](SNpcNetState& s) { s.m_fFade = 0.1f; }, true},
        {"new target", [](SNpcNetState& s) { s.m_nTarget = 4; }, true},
        {"hidden", [](SNpcNetState& s) { s.m_bOutOfPlay = true; }, true},
        {"stopped extrapolating", [](SNpcNetState& s) { s.m_bNoExtrapolation = true; }, true},
        // About the vertical axis: q = (0, sin(a/2), 0, cos(a/2)).
        {"turned 0.1 rad", [](SNpcNetState& s) { s.m_afQuaternion[1] = std::sin(0.05f), s.m_afQuaternion[3] = std::cos(0.05f); }, false},
        {"turned 0.2 rad", [](SNpcNetState& s) { s.m_afQuaternion[1] = std::sin(0.1f), s.m_afQuaternion[3] = std::cos(0.1f); }, true},
        {"same turn, opposite sign", [](SNpcNetState& s) { for (float& f : s.m_afQuaternion) f = -f; }, false},
    };
    for (const SCase& c : aCases)
    {
        SNpcNetState Now = Guess;
        c.m_pfnChange(Now);
        EXPECT_EQ(NpcNetStateDrifted(Sent, Now, fAge), c.m_bDrifted) << c.m_szName;
    }
    // A replica told not to extrapolate stays where it was put.
    Sent.m_bNoExtrapolation = true;
    SNpcNetState Still = Sent;
    EXPECT_FALSE(NpcNetStateDrifted(Sent, Still, fAge));
    Still.m_vPosition.x += 11.0f;
    EXPECT_TRUE(NpcNetStateDrifted(Sent, Still, fAge));
}

// An NPC that goes on as guessed still sends after the refresh interval of
// the network clock, and again at once after a restart.
TEST_F(NpcMovement, AnUnchangedNpcIsSentAgainOnlyAfterTheRefreshInterval)
{
    CSandboxNpc host("host", {-3000, 0, 2000});
    host.m_bOnGround = false; // standing, no extrapolation
    const float fStart = Network::GetTime();
    host.m_bHasDataToSend = true;
    EXPECT_TRUE(host.HasDataToSend());
    QelbrinTest::CMemoryOut oOut;
    host.WriteFields(oOut, false);
    host.m_bHasDataToSend = true; // near the players, as its update says
    EXPECT_FALSE(host.HasDataToSend());
    Network::SetTime(fStart + 0.4f);
    EXPECT_FALSE(host.HasDataToSend());
    host.m_vPosition.z += 20.0f;
    EXPECT_TRUE(host.HasDataToSend());
    host.m_vPosition.z -= 20.0f;
    Network::SetTime(fStart + kNpcNetRefreshSeconds);
    EXPECT_TRUE(host.HasDataToSend());
    host.m_bHasDataToSend = false; // far and unseen: nothing, as before
    EXPECT_FALSE(host.HasDataToSend());
    host.m_bHasDataToSend = true;
    Network::SetTime(fStart);
    host.WriteFields(oOut, false);
    host.m_bHasDataToSend = true;
    EXPECT_FALSE(host.HasDataToSend());
    host.Restart();
    host.m_bHasDataToSend = true;
    EXPECT_TRUE(host.HasDataToSend());
    Network::SetTime(fStart);
}

TEST_F(NpcMovement, AReplicaTakesItsTargetOnlyFromCharactersAndHalvesTheGapEachFrame)
{
    CSandboxNpc host("host", {-3000, 0, 2000});
    CSandboxNpc replica("replica", {-3000, 0, 2000});
    CSandboxNpc other("other", {0, 0, 0});
    other.m_nId = 0x01000000u | 77u;
    host.m_Target = CCharacterRef(&other);
    host.m_vPosition = {-3000, 0, 2100};
    host.m_Mover.SetHeading(0.0f, true);
    host.m_bOnGround = false; // no extrapolation
    QelbrinTest::CMemoryOut oOut;
    host.WriteFields(oOut, false);
    QelbrinTest::CMemoryIn oIn(oOut.m_aBytes);
    ASSERT_TRUE(replica.ReadFields(oIn, 0.0f, false));
    EXPECT_EQ(replica.GetTarget(), &other);
    replica.Interpolate(1.0f / 60.0f);
    EXPECT_NEAR(replica.m_vPosition.z, 2050.0f, 0.01f);
    replica.Interpolate(1.0f / 60.0f);
    EXPECT_NEAR(replica.m_vPosition.z, 2075.0f, 0.01f);

    // An index that names no character gives no target.
    SNpcNetState s;
    s.m_vPosition = replica.m_vPosition;
    s.m_nTarget = 12345;
    QelbrinTest::CMemoryOut oOut2;
    WriteNpcNetState(oOut2, s);
    QelbrinTest::CMemoryIn oIn2(oOut2.m_aBytes);
    ASSERT_TRUE(replica.ReadFields(oIn2, 0.0f, false));
    EXPECT_EQ(replica.GetTarget(), nullptr);
}

// A hidden NPC does not move: its replica stays where the host left it.
TEST_F(NpcMovement, TheReplicaOfAHiddenNpcStaysPut)
{
    CSandboxNpc host("host", {-3000, 0, 2000});
    CSandboxNpc replica("replica", {-3000, 0, 2000});
    host.m_Mover.SetHeading(0.0f, true);
    host.m_bOnGround = true;
    host.RemoveFromWorld();
    ASSERT_TRUE(host.m_bOutOfPlay);
    QelbrinTest::CMemoryOut oOut;
    host.WriteFields(oOut, false);
    QelbrinTest::CMemoryIn oIn(oOut.m_aBytes);
    ASSERT_TRUE(replica.ReadFields(oIn, 0.0f, false));
    for (int i = 0; i < 30; ++i)
        replica.Interpolate(1.0f / 60.0f);
    EXPECT_NEAR(replica.m_vPosition.x, host.m_vPosition.x, 0.01f);
    EXPECT_NEAR(replica.m_vPosition.z, host.m_vPosition.z, 0.01f);
}

TEST(NpcSandboxWalk, SplineWaitsFollowerShortcutsFallsAndGivesUpAtTheSlopeRiderRides)
{
    const SWalkTrace t = RunWalkScenario(nullptr);
    ASSERT_GE(t.m_afWaitStarts.size(), 2u);
    EXPECT_GE(t.m_nSplineLaps, 2);
    EXPECT_GE(t.m_fSlowestNearWait, 20.0f);
    EXPECT_LT(t.m_fSlowestNearWait, 100.0f);
    EXPECT_TRUE(t.m_bFell);
    EXPECT_GT(t.m_fFallHeight, 200.0f);
    EXPECT_NEAR(t.m_fLandingPause, 0.6f, 0.02f);
    EXPECT_TRUE(t.m_bPassedWall);
    EXPECT_TRUE(t.m_bReachedB);
    EXPECT_GE(t.m_nShortcuts, 1);
    EXPECT_LT(t.m_fStopX, t.m_fSlopeFootX);
    EXPECT_GT(t.m_fStopX, t.m_fSlopeFootX - 100.0f);
    // Against the slope the follower searches a few times, then gives up and
    // tells its NPC instead of pressing on for the rest of the run.
    EXPECT_TRUE(t.m_bSlopeGivenUp);
    EXPECT_GT(t.m_fBoxTravel, 700.0f);
    EXPECT_LT(t.m_fRiderGap, 0.01f);
}

TEST(NpcSandboxReplica, TheReplicaTrailsTheHostAndTeleportsOnFirstUpdateHideAndShow)
{
    const SReplicaTrace t = RunReplicaScenario(nullptr);
    EXPECT_TRUE(t.m_bFirstUpdateTeleported);
    EXPECT_TRUE(t.m_bHideTeleported);
    EXPECT_TRUE(t.m_bShowTeleported);
    EXPECT_GT(t.m_fLargestStep, 0.0f);
    // The host sends only when the replica's guess is off by the tolerance,
    // so the replica trails within it and a frame's step.
    EXPECT_LE(t.m_fLargestGapAfterStart, kNpcNetPositionTolerance + 1.5f * t.m_fLargestStep);
    EXPECT_LT(t.m_nRecords, t.m_nFrames / 2);
    EXPECT_EQ(t.m_nRefused, 1u);
}

TEST_F(NpcMovement, TheGroundProbeRidesAMovingBoxUntilItLeavesTheWorld)
{
    CSandboxNpc a("rider", {0, 100, 3000});
    CNpcGroundProbe p;
    p.Bind(&a);
    ASSERT_FALSE(p.m_bNotOnInstance);
    EXPECT_TRUE(p.m_bHasGround);
    // Probed and updated in the same frame: no elapsed time, no velocity.
    p.Update();
    SVector3 v;
    p.GetVelocity(&v);
    EXPECT_TRUE(std::isfinite(v.x));
    EXPECT_EQ(v.x, 0.0f);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
        p.Update();
    }
    EXPECT_NEAR(a.m_vPosition.x, m_World.m_fBoxX, 1e-3f);
    p.GetVelocity(&v);
    EXPECT_GT(v.x, 0.0f);
    ObjectFrameService() = [](int32_t, int32_t, SObjectFrame*) { return false; };
    p.Update();
    EXPECT_TRUE(p.m_bNotOnInstance);

    // On level ground: ground, not on an object, no velocity.
    CSandboxNpc b("b", {-3000, 0, -3000});
    CNpcGroundProbe q;
    q.Bind(&b);
    EXPECT_TRUE(q.m_bHasGround);
    EXPECT_TRUE(q.m_bNotOnInstance);
}

namespace
{
// A graph from nodes and two-way or one-way links.
std::unique_ptr<CPathfindingGraph> MakeGraph(const std::vector<SVector3>& p_avNodes,
                                             const std::vector<std::pair<int, int>>& p_aTwoWay,
                                             const std::vector<std::pair<int, int>>& p_aOneWay = {})
{
    SPathFile File;
    File.m_aNodes.resize(p_avNodes.size());
    for (size_t i = 0; i < p_avNodes.size(); ++i)
        std::memcpy(File.m_aNodes[i].m_anWhere, &p_avNodes[i], 12);
    auto Add = [&](int a, int b) {
        SPathFileNode& n = File.m_aNodes[size_t(a)];
        const float l = std::hypot(p_avNodes[size_t(a)].x - p_avNodes[size_t(b)].x,
                                   p_avNodes[size_t(a)].z - p_avNodes[size_t(b)].z);
        n.m_aConnections[n.m_nCount++] = {l, int16_t(b), e_PathLinkChain, 0};
    };
    for (auto [a, b] : p_aTwoWay)
        Add(a, b), Add(b, a);
    for (auto [a, b] : p_aOneWay)
        Add(a, b);
    File.m_nStride = PathNextHopStride(int32_t(p_avNodes.size()));
    File.m_abNextHop.assign(size_t(File.m_nStride) * p_avNodes.size(), 0);
    auto p = std::make_unique<CPathfindingGraph>();
    const std::vector<uint8_t> aBytes = SerializePathfindingFile(File);
    EXPECT_TRUE(p->LoadFromImage(aBytes.data(), aBytes.size()));
    return p;
}
} // namespace

TEST(NavNodeArea, FloodsReachableNodesWithinTheRadiusAndKeepsAtMostSeventy)
{
    // A chain 0-1-2-3 100 apart, node 4 reached from 3 only one way, node 5
    // isolated.
    auto pGraph = MakeGraph({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {400, 0, 0}, {5000, 0, 0}},
                            {{0, 1}, {1, 2}, {2, 3}}, {{3, 4}});
    GetNavAreaServices().m_fnGraph = [&] { return pGraph.get(); };
    CNavNodeArea a;
    a.SearchAround({0, 0, 0}, 0.0f, 1000.0f, 1e6f, false);
    EXPECT_EQ(a.GetFirstWord(), 4); // not the one-way node
    a.SearchAround({0, 0, 0}, 150.0f, 1000.0f, 1e6f, false);
    EXPECT_EQ(a.m_nCount, 2); // the start node too is dropped when closer
    a.SearchAround({0, 0, 0}, 0.0f, 250.0f, 1e6f, false);
    EXPECT_EQ(a.m_nCount, 3);
    a.SearchAroundSimple({0, 0, 0}, 0.0f, 1000.0f, false);
    EXPECT_EQ(a.m_nCount, 5); // the simple flood follows one-way links
    a.SearchAround({5000, 900, 0}, 0.0f, 1000.0f, 1e6f, false);
    EXPECT_EQ(a.m_nCount, 0);
    SVector3 v = {1, 1, 1};
    a.GetRandomOffscreenPosition(&v);
    EXPECT_EQ(v.x, 0.0f);

    // A grid of 100 nodes gives 70 distinct ones.
    std::vector<SVector3> av;
    std::vector<std::pair<int, int>> aLinks;
    for (int i = 0; i < 100; ++i)
    {
        av.push_back({100.0f * float(i % 10), 0, 100.0f * float(i / 10)});
        if (i % 10)
            aLinks.push_back({i - 1, i});
        if (i >= 10)
            aLinks.push_back({i - 10, i});
    }
    auto pGrid = MakeGraph(av, aLinks);
    GetNavAreaServices().m_fnGraph = [&] { return pGrid.get(); };
    a.SearchAround({0, 0, 0}, 0.0f, 1e5f, 1e6f, false);
    ASSERT_EQ(a.m_nCount, 70);
    EXPECT_EQ(std::set<int16_t>(a.m_aNodes, a.m_aNodes + 70).size(), 70u);
    ResetNavAreaServices();
}

TEST_F(NpcMovement, TheHitFlashFadesOverItsTimeAndTheFactorListAnswersOnesWhenEmpty)
{
    CSandboxNpc a("a", {0, 0, 0});
    CHitFlash f;
    f.Bind(&a);
    f.Start(0.5f, 1.0f, 0.2f, 0.1f, 2.0f, 0.3f);
    EXPECT_FLOAT_EQ(f.GetLevel(), 2.0f);
    int nFrames = 0;
    while (f.m_fTimeLeft > 0.0f && nFrames < 100)
    {
        f.Update();
        ++nFrames;
    }
    EXPECT_EQ(nFrames, 30); // 0.5 s at 60 frames a second
    EXPECT_LE(f.GetLevel(), 0.0f);
    f.Reset();
    EXPECT_EQ(f.m_fDuration, 0.0f);

    SFactorList l;
    float fA = 0.0f, fB = 0.0f;
    EXPECT_TRUE(l.Find(7, &fA, &fB));
    EXPECT_EQ(fA, 1.0f);
    EXPECT_EQ(fB, 1.0f);
    l.Add(3, 0.5f, 2.0f);
    EXPECT_FALSE(l.Find(7, &fA, &fB));
    EXPECT_TRUE(l.Find(3, &fA, &fB));
    EXPECT_EQ(fA, 0.5f);
    EXPECT_EQ(fB, 2.0f);
}

TEST_F(NpcMovement, ThePickingDistanceOfDeadHiddenBehindAndVisibleNpcs)
{
    SLevelObjectServices& rServices = GetLevelObjectServices();
    const SLevelObjectServices oSaved = rServices;
    // Camera at the origin looking along +z; the screen point is (x, y) / 10.
    rServices.m_fnCameraFrame = [](SVector3* p_pEye, SVector3* p_pForward) {
        *p_pEye = {0, 0, 0};
        *p_pForward = {0, 0, 1};
        return true;
    };
    rServices.m_fnProjectToVirtualScreen = [](const SVector3& p, float* x, float* y) {
        *x = p.x / 10.0f;
        *y = p.y / 10.0f;
        return true;
    };
    CSandboxNpc a("a", {100, 0, 500});
    a.m_Tuning.m_fHeight = 200.0f;
    // Feet (10, 0), middle (10, 10), head (10, 20): the nearest to (10, 12) is the middle.
    EXPECT_FLOAT_EQ(a.GetScreenDistanceSq(10.0f, 12.0f), 4.0f);
    a.m_vPosition.z = -500.0f;
    EXPECT_EQ(a.GetScreenDistanceSq(10.0f, 12.0f), 100000000.0f);
    a.m_bScreenTest = false;
    EXPECT_EQ(a.GetScreenDistanceSq(10.0f, 12.0f), 99999.8984375f);
    struct CDead : CSandboxNpc
    {
        CDead() : CSandboxNpc("dead", {0, 0, 0}) {}
        bool IsDead() override { return true; }
    } oDead;
    EXPECT_EQ(oDead.GetScreenDistanceSq(0.0f, 0.0f), 999999.875f);
    rServices = oSaved;
}

namespace
{
// A mover model whose bone walks straight along its facing at a fixed
// stride per engine frame from where it was placed, its axis column 1
// being that facing. Counts the pose evaluations.
class CStrideModel : public IAnimMoverModel
{
  public:
    CStrideModel(const int32_t* p_pFrame, SVector3 p_vFacing, float p_fStride, bool p_bHasModel = true)
        : m_pFrame(p_pFrame), m_vFacing(p_vFacing), m_fStride(p_fStride), m_bHasModel(p_bHasModel)
    {
    }
    bool Load(const char* p_szModel, const char*, int32_t p_nOption) override
    {
        m_sModel = p_szModel;
        m_nOption = p_nOption;
        return m_bHasModel;
    }
    int32_t FindNode(const char* p_szName) override { return std::strcmp(p_szName, "SK_Mover") == 0 ? 3 : -1; }
    void Place(const SVector3& p_rPosition, const SVector3&, float) override { m_vPlaced = p_rPosition; }
    void Play(int32_t, float) override { m_nStartFrame = *m_pFrame; }
    SMatrix34 EvaluateNode(int32_t p_nNode) override
    {
        ++m_nEvaluations;
        m_nLastNode = p_nNode;
        const float k = m_fStride * float(*m_pFrame - m_nStartFrame);
        SMatrix34 m = {};
        m.m_af[0][1] = m_vFacing.x;
        m.m_af[1][1] = m_vFacing.y;
        m.m_af[2][1] = m_vFacing.z;
        m.m_af[0][3] = m_vPlaced.x + k * m_vFacing.x;
        m.m_af[1][3] = m_vPlaced.y + k * m_vFacing.y;
        m.m_af[2][3] = m_vPlaced.z + k * m_vFacing.z;
        return m;
    }
    int32_t FrameStamp() override { return *m_pFrame; }

    const int32_t* m_pFrame;
    SVector3 m_vFacing;
    float m_fStride;
    bool m_bHasModel;
    std::string m_sModel;
    int32_t m_nOption = 0;
    SVector3 m_vPlaced = {0, 0, 0};
    int32_t m_nStartFrame = 0;
    int32_t m_nEvaluations = 0;
    int32_t m_nLastNode = -1;
};
} // namespace

// The bone-mover way covers exactly the bone's displacement of each frame,
// faces the bone's axis at once, evaluates the pose once per frame however
// often it is asked, and still obeys the grounded move's ledge limit.
TEST_F(NpcMovement, TheBoneMoverWalksTheBonesDisplacementAndFacesItsAxis)
{
    const SVector3 vFacing = {0.6f, 0.0f, 0.8f};
    auto pOwned = std::make_unique<CStrideModel>(&m_World.m_nFrame, vFacing, 4.0f);
    CStrideModel* pModel = pOwned.get();
    CAnimMover mover(std::move(pOwned));
    ASSERT_TRUE(mover.Init("Mover_Walker.cmh", "walkerMover.big", k_szMoverBone, k_nMoverAnimOption));
    EXPECT_EQ(pModel->m_nOption, 52);

    CSandboxNpc a("a", {-3000, 0, -3000});
    CWayBoneMover way(&a, &mover);
    EXPECT_EQ(way.GetWayType(), 6);
    way.Reset();
    a.SetWay(&way);
    mover.StartAt(&a, 7, 0.2f);
    const SVector3 vStart = a.m_vPosition;
    for (int i = 0; i < 30; ++i)
    {
        Frame();
        a.Update();
        EXPECT_NEAR(mover.GetSpeed(), 4.0f / m_World.m_fTimeStep, 0.01f);
    }
    EXPECT_EQ(pModel->m_nLastNode, 3);
    EXPECT_EQ(pModel->m_nEvaluations, 30); // once per frame
    EXPECT_NEAR(Ground(vStart, a.m_vPosition), 120.0f, 0.5f);
    EXPECT_NEAR(a.m_vPosition.x - vStart.x, 120.0f * 0.6f, 0.5f);
    SVector3 vDirection;
    a.m_Mover.GetDirection(&vDirection);
    EXPECT_NEAR(vDirection.x, 0.6f, 1e-3f);
    EXPECT_NEAR(vDirection.z, 0.8f, 1e-3f);

    // A new start restarts from the character: no jump by the old pose.
    mover.StartAt(&a, 7, 0.2f);
    Frame();
    SVector3 d;
    mover.GetDisplacement(&d);
    EXPECT_NEAR(std::hypot(d.x, d.z), 4.0f, 1e-3f);

    // At the platform's edge the root motion does not carry it off.
    CSandboxNpc b("b", {-5, 300, 0});
    auto pEdge = std::make_unique<CStrideModel>(&m_World.m_nFrame, SVector3{1, 0, 0}, 4.0f);
    CAnimMover edgeMover(std::move(pEdge));
    ASSERT_TRUE(edgeMover.Init("Mover_Walker.cmh", "walkerMover.big", k_szMoverBone, k_nMoverAnimOption));
    CWayBoneMover edgeWay(&b, &edgeMover);
    edgeWay.Reset();
    b.SetWay(&edgeWay);
    edgeMover.StartAt(&b, 7, 0.2f);
    for (int i = 0; i < 10; ++i)
    {
        Frame();
        b.Update();
    }
    EXPECT_LT(b.m_vPosition.x, 0.0f);
    EXPECT_NEAR(b.m_vPosition.y, 300.0f, 1.0f);
}

// A kind whose mover model is missing keeps a mover that stands still; a
// model without the mover bone reads node 0.
TEST_F(NpcMovement, AMissingMoverModelStandsStillAndAMissingBoneReadsNodeZero)
{
    CSandboxNpc a("a", {-3000, 0, -3000});
    CAnimMover none(std::make_unique<CStrideModel>(&m_World.m_nFrame, SVector3{1, 0, 0}, 4.0f, false));
    EXPECT_FALSE(none.Init("absent.cmh", "absent.big", k_szMoverBone, k_nMoverAnimOption));
    CWayBoneMover way(&a, &none);
    way.Reset();
    a.SetWay(&way);
    none.StartAt(&a, 7, 0.0f);
    const SVector3 vStart = a.m_vPosition;
    for (int i = 0; i < 10; ++i)
    {
        Frame();
        a.Update();
    }
    EXPECT_FLOAT_EQ(Ground(vStart, a.m_vPosition), 0.0f);
    CAnimMover empty; // no model at all
    EXPECT_FALSE(empty.Init("x.cmh", "x.big", k_szMoverBone, k_nMoverAnimOption));

    auto pOwned = std::make_unique<CStrideModel>(&m_World.m_nFrame, SVector3{1, 0, 0}, 4.0f);
    CStrideModel* pModel = pOwned.get();
    CAnimMover other(std::move(pOwned));
    ASSERT_TRUE(other.Init("m.cmh", "m.big", "SK_Other", k_nMoverAnimOption));
    other.StartAt(&a, 7, 0.0f);
    Frame();
    SVector3 p;
    other.GetPosition(&p);
    EXPECT_EQ(pModel->m_nLastNode, 0);
}

// Command 1040 and the random missions read the points of the path an
// instance moves along. The sample's figure becomes a path walker, whose
// start takes the level's path over from the path mover: the gameplay host
// answers with the path it walks.
TEST(PathWalker, TheGameplayHostReadsThePathAWalkerWalks)
{
    LevelObjectTest::CServiceRecorder Services;
    LevelObjectTest::CSampleLevel Level(QELBRIN_DATA_DIR);
    ASSERT_TRUE(Level.IsLoaded()) << "the sample level is not built";
    constexpr int32_t kFigure = 0x0100000A;
    std::vector<SVector3> avPlaced;
    ASSERT_TRUE(GetGameplayHost().GetPolylinePoints(kFigure, avPlaced));
    ASSERT_EQ(avPlaced.size(), 4u);
    RegisterPathWalkerNpcs();
    CreateLevelObject(LevelObjectTest::Message(kSetTypeInstanceMessage, {kFigure, 12}));
    auto* pWalker = dynamic_cast<CPathWalkerNpc*>(Level.m_pWorld->GetInstance(uint32_t(kFigure)));
    ASSERT_NE(pWalker, nullptr);
    ASSERT_EQ(pWalker->GetPolylineMover(), nullptr);
    std::vector<SVector3> avWalked;
    EXPECT_TRUE(GetGameplayHost().GetPolylinePoints(kFigure, avWalked));
    ASSERT_EQ(avWalked.size(), avPlaced.size());
    for (size_t i = 0; i < avWalked.size(); ++i)
    {
        EXPECT_EQ(avWalked[i].x, avPlaced[i].x) << i;
        EXPECT_EQ(avWalked[i].z, avPlaced[i].z) << i;
    }
    ClearLevelObjectBuilders();
}
