// Character sweeps, the sphere slide, the ground probes of characters and
// thrown objects on level ground, and the hit ring.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "scene/instances/character_collision.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "support/world_fixture.h"

namespace
{

class CharacterCollisionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld(nullptr);
        ASSERT_TRUE(m_pWorld->SetGeometry(WorldTest::TwoCellWorld()));
    }
    void TearDown() override { delete m_pWorld; }
    // The player character's move: radius 40, height 160, step-up 20, step 10.
    SVector3 Walk(const SVector3& p_rFrom, const SVector3& p_rTo)
    {
        SVector3 vOut = {0, 0, 0};
        EXPECT_EQ(MoveCharacter(vOut, p_rFrom, p_rTo, 40, 160, 20, 10, 0, nullptr, -2), 0);
        std::printf("walk (%g, %g, %g) -> (%g, %g, %g): foot at (%g, %g, %g)\n", p_rFrom.x, p_rFrom.y, p_rFrom.z,
                    p_rTo.x, p_rTo.y, p_rTo.z, vOut.x, vOut.y, vOut.z);
        return vOut;
    }
    CVantorWorld* m_pWorld = nullptr;
};

} // namespace

TEST_F(CharacterCollisionTest, MoveCharacterWalksTheFloorAndIsHeldByTheRiserAndTheWall)
{
    // The open floor: the foot arrives where it was sent, on the ground.
    SVector3 v = Walk({-1000, 0, 0}, {-700, 0, 100});
    EXPECT_NEAR(v.x, -700.0f, 0.01f);
    EXPECT_NEAR(v.z, 100.0f, 0.01f);
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
    // The 40-unit riser at x = 500 is higher than the step-up: held short of it, on the floor.
    v = Walk({300, 0, 0}, {700, 0, 0});
    EXPECT_LT(v.x, 495.0f);
    EXPECT_GT(v.x, 440.0f);
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
    // The wall at x = 1500 (beside the step): held about a radius short.
    v = Walk({1200, 0, -300}, {1700, 0, -300});
    EXPECT_NEAR(v.x, 1460.0f, 6.0f);
    EXPECT_NEAR(v.z, -300.0f, 5.0f); // the wall's edges may push a little sideways
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
    // On the step's top, walking off its far edge: the foot does not drop 40 at once
    // (more than the step-up), and going down a ramp of moves it lands on the floor.
    v = Walk({700, 40, 0}, {800, 40, 0});
    EXPECT_NEAR(v.y, 40.0f, 0.01f);
    v = Walk({950, 40, 0}, {960, 0, 0});
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
}

TEST_F(CharacterCollisionTest, MoveCharacterKeepsItsHeightWhereThereIsNoGround)
{
    // Off the floor's edge (x = -2000) nothing is below: the foot keeps its height
    // on every step instead of climbing.
    for (const SVector3& vTo : {SVector3{-11000, 0, 0}, SVector3{-2600, 0, 300}})
    {
        const SVector3 v = Walk({-1000, 0, 0}, vTo);
        EXPECT_NEAR(v.x, vTo.x, 0.5f);
        EXPECT_NEAR(v.y, 0.0f, 0.01f);
    }
    SVector3 v;
    MoveCharacterNoSlope(v, {-2500, 0, 0}, {-2600, 0, 0}, 45, 150, 30, 10, 0, nullptr);
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
    // Going down off the edge: no ground to land on, the foot follows the move.
    v = Walk({-2500, 100, 0}, {-2600, 50, 0});
    EXPECT_NEAR(v.y, 50.0f, 0.01f);
}

TEST_F(CharacterCollisionTest, StepCountsAndOneQueryPerMove)
{
    EXPECT_EQ(CollisionStepCount(0.0f, 10.0f), 1);  // a move of length 0 makes one step
    EXPECT_EQ(CollisionStepCount(25.0f, 10.0f), 3); // 3 steps of 8.33
    EXPECT_EQ(CollisionStepCount(25.0f, 0.0f), 1);  // no step length: one step, no division by zero
    EXPECT_EQ(CollisionStepCount(25.0f, -3.0f), 1);
    const int32_t nQuery = g_nCollisionQuery;
    SVector3 v;
    MoveCharacter(v, {-1000, 0, 0}, {-975, 0, 0}, 40, 160, 20, 10, 0, nullptr, -2);
    EXPECT_EQ(g_nCollisionQuery, nQuery + 1);
    EXPECT_NEAR(v.x, -975.0f, 0.01f);
    // The standing-place check: from = to.
    MoveCharacterNoSlope(v, {-1000, 0, 0}, {-1000, 0, 0}, 45, 150, 30, 10, 0, nullptr);
    EXPECT_EQ(g_nCollisionQuery, nQuery + 2);
    EXPECT_NEAR(v.x, -1000.0f, 0.01f);
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
}

TEST_F(CharacterCollisionTest, SlideSphereAlongGroundIsPushedByTheWallAndRisesOntoTheStep)
{
    SVector3 v;
    // Open floor: not pushed, ends on the target.
    EXPECT_FALSE(SlideSphereAlongGround(v, {-1500, 0, 0}, {-1200, 0, 50}, 50, 0, 35, false));
    EXPECT_NEAR(v.x, -1200.0f, 0.01f);
    EXPECT_NEAR(v.z, 50.0f, 0.01f);
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
    // Into the wall (beside the step): pushed, held a radius short.
    EXPECT_TRUE(SlideSphereAlongGround(v, {1300, 0, -300}, {1600, 0, -300}, 50, 0, 35, false));
    EXPECT_NEAR(v.x, 1450.0f, 1.0f);
    EXPECT_NEAR(v.y, 0.0f, 0.01f);
    // With a lift of 30 the sphere clears the 40-unit step's edge and rides up onto it.
    SlideSphereAlongGround(v, {300, 0, 0}, {700, 0, 0}, 20, 30, 10, false);
    EXPECT_NEAR(v.x, 700.0f, 10.0f); // the edge pushed it back a little on the way up
    EXPECT_NEAR(v.y, 40.0f, 0.01f);
}

namespace
{
std::vector<std::vector<int32_t>> g_aEvents;
void Record(int32_t k, int32_t a, int32_t b) { g_aEvents.push_back({k, a, b}); }
const SCollisionScriptEvents kRecorder = {
    [](int32_t a, int32_t b) { Record(1, a, b); }, [](int32_t a, int32_t b) { Record(2, a, b); },
    [](int32_t a, int32_t b) { Record(3, a, b); }, [](int32_t a, int32_t b) { Record(4, a, b); },
    [](int32_t a, int32_t b) { Record(5, a, b); }, [](int32_t a, int32_t b) { Record(6, a, b); },
    [](int32_t a, int32_t b) { Record(7, a, b); }, [](int32_t, int32_t) { return false; },
    [](int32_t, int32_t) { return false; }};
} // namespace

TEST_F(CharacterCollisionTest, GroundMarginsOfCharactersAndObjects)
{
    SetCollisionScriptEvents(&kRecorder);
    g_aEvents.clear();
    CGroundContact Contact;
    struct SCase
    {
        float m_fY;
        bool m_bCharacter;
        int32_t m_nResult;
    };
    const SCase aCases[] = {{1.19f, true, 1}, {1.2f, true, 0}, {1.99f, false, 1}, {2.0f, false, 0}};
    for (const SCase& c : aCases)
    {
        const int32_t n = c.m_bCharacter ? Contact.ProbeCharacterGround({-800, c.m_fY, 0}, 1.0f, 7, nullptr)
                                         : Contact.ProbeObjectGround({-800, c.m_fY, 0}, 1.0f, 7);
        EXPECT_EQ(n, c.m_nResult) << c.m_fY << (c.m_bCharacter ? " character" : " object");
        EXPECT_EQ(Contact.m_nState, e_GroundLevel);
        EXPECT_EQ(Contact.m_pInstance, nullptr);
    }
    // With a normal the probe follows it: the step's top, along -y from above it.
    SVector3 vNormal = {0, 1, 0};
    EXPECT_EQ(Contact.ProbeCharacterGround({700, 41, 0}, 1.0f, 7, &vNormal), 1);
    EXPECT_NEAR(Contact.m_vWorldPoint.y, 40.0f, 0.01f);
    // Nothing below at all is off the ground.
    EXPECT_EQ(Contact.ProbeObjectGround({-800, -50, 0}, 1.0f, 7), 0);
    // Held by the owner: the probes leave the state alone.
    Contact.m_nState = e_GroundHeld;
    EXPECT_EQ(Contact.ProbeCharacterGround({-800, 5, 0}, 1.0f, 7, nullptr), 0);
    EXPECT_EQ(Contact.m_nState, e_GroundHeld);
    EXPECT_TRUE(g_aEvents.empty()); // level ground presses nothing
    SVector3 vMotion = {1, 1, 1};
    Contact.Clear();
    Contact.GetGroundMotion(vMotion);
    EXPECT_EQ(vMotion.x, 0.0f);
    EXPECT_EQ(vMotion.y, 0.0f);
    SetCollisionScriptEvents(nullptr);
}

TEST_F(CharacterCollisionTest, ForwardFollowsTheGroundPlane)
{
    CGroundContact Contact;
    const float s = 0.70710678f;
    Contact.m_vNormal = {-s, s, 0}; // a 45-degree slope rising along +x
    Contact.UpdateForward({1, 0, 0});
    EXPECT_NEAR(Contact.m_vForward.x, s, 1e-5f);
    EXPECT_NEAR(Contact.m_vForward.y, s, 1e-5f);
    float aaf[3][3];
    ASSERT_TRUE(Contact.GetGroundFrame(aaf));
    EXPECT_NEAR(aaf[2][0], -s, 1e-6f); // third row: the normal
    EXPECT_NEAR(aaf[1][1], s, 1e-6f);  // second row: the forward
    // A vertical normal (a wall) leaves the forward as it was.
    Contact.m_vNormal = {1, 0, 0};
    Contact.UpdateForward({0, 0, 1});
    EXPECT_NEAR(Contact.m_vForward.x, s, 1e-5f);
}

TEST(CollisionHitRingTest, EachInstanceOnceNewestFirst)
{
    CCollisionHitRing Ring;
    ++g_nCollisionQuery;
    Ring.Record(3, 0);
    Ring.Record(5, 1);
    Ring.Record(3, 2);
    Ring.Record(8, 0);
    EXPECT_EQ(Ring.FirstHit(), 8);
    EXPECT_EQ(Ring.GetHitPart(), 0);
    EXPECT_EQ(Ring.NextHit(), 3);
    EXPECT_EQ(Ring.GetHitPart(), 2); // the newest hit of instance 3
    EXPECT_EQ(Ring.NextHit(), 5);
    EXPECT_EQ(Ring.NextHit(), -1);
    // The counter moves on: the hits of the previous query are not reported.
    ++g_nCollisionQuery;
    EXPECT_EQ(Ring.FirstHit(), -1);
    Ring.Record(4, 0);
    EXPECT_EQ(Ring.FirstHit(), 4);
    EXPECT_EQ(Ring.NextHit(), -1);
}

TEST(CollisionHitRingTest, SeventeenHitsKeepTheSixteenNewest)
{
    CCollisionHitRing Ring;
    ++g_nCollisionQuery;
    for (int32_t i = 0; i < 17; ++i)
        Ring.Record(100 + i, i);
    std::vector<int32_t> an;
    for (int32_t n = Ring.FirstHit(); n != -1; n = Ring.NextHit())
        an.push_back(n);
    ASSERT_EQ(an.size(), 16u); // stops on reaching the first cursor again
    EXPECT_EQ(an.front(), 116);
    EXPECT_EQ(an.back(), 101);
    // One instance filling the ring is reported once, and the walk ends.
    for (int32_t i = 0; i < 16; ++i)
        Ring.Record(9, i);
    EXPECT_EQ(Ring.FirstHit(), 9);
    EXPECT_EQ(Ring.NextHit(), -1);
}
