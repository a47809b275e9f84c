// Scenario tests on the sample level that the build makes from
// data/Levels/Sample/Sample.level.toml. Each prints what it found.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/data_paths.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
class SampleLevelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld("Levels/Sample/Sample");
        ASSERT_FALSE(m_pWorld->m_aFaces.empty()) << "the sample level is not built";
        ASSERT_TRUE(m_pWorld->LoadVisibility("Levels/Sample/Sample"));
        m_pWorld->ResetZoneLinks();
    }
    void TearDown() override
    {
        delete m_pWorld;
        SetDataRoot(nullptr);
    }
    void Probe(float x, float y, float z, float p_fHeight, int32_t p_nZone)
    {
        ProbeGround({x, y, z}, -1);
        const SCollisionResult& r = g_CollisionResult;
        int32_t nZone = m_pWorld->FindZone({x, y, z}, -1);
        std::printf("probe (%g %g %g): kind %d, ground %g, face %d, zone %d, normal (%g %g %g)\n", x, y, z, r.m_nKind,
                    r.m_fGroundHeight, r.m_nFace, nZone, r.m_vNormal.x, r.m_vNormal.y, r.m_vNormal.z);
        EXPECT_EQ(r.m_nKind, e_CollisionFace);
        EXPECT_NEAR(r.m_fGroundHeight, p_fHeight, 1e-3f);
        EXPECT_EQ(nZone, p_nZone);
    }
    CVantorWorld* m_pWorld = nullptr;
};
} // namespace

TEST_F(SampleLevelTest, GroundProbesAnswerTheFloorAndTheStep)
{
    Probe(0, 100, 0, 0, 0);
    Probe(700, 100, 0, 40, 0);
    Probe(-450, 200, -900, 30, 0); // half way up the ramp
    Probe(1150, 200, 1350, 30, 0); // the height field's top
}

TEST_F(SampleLevelTest, APointBetweenStackedFloorsGetsTheUpperOfThoseBelow)
{
    Probe(-1200, 300, 0, 200, 1);
    Probe(-1200, 500, 0, 400, 1);
    Probe(-1200, 100, 0, 0, 0); // under both: the ground
}

TEST_F(SampleLevelTest, ASegmentIntoTheWallStopsHalfWay)
{
    CollideSegment({1400, 100, 0}, {1600, 100, 0}, -1);
    const SCollisionResult& r = g_CollisionResult;
    std::printf("segment (1400 100 0)-(1600 100 0): kind %d, fraction %g, normal (%g %g %g), cells %d\n", r.m_nKind,
                r.m_fDistance, r.m_vNormal.x, r.m_vNormal.y, r.m_vNormal.z, GetGatheredCellCount());
    EXPECT_EQ(r.m_nKind, e_CollisionFace);
    EXPECT_NEAR(r.m_fDistance, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(r.m_vNormal.x, -1.0f);
    // Through the door opening nothing is hit; into a post, the post.
    CollideSegment({0, 100, 700}, {0, 100, 900}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionNone);
    CollideSegment({-90, 100, 700}, {-90, 100, 900}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_NEAR(g_CollisionResult.m_fDistance, 0.45f, 1e-5f);
    // A long segment across the level walks many cells and finds the wall
    // (it passes over the step and under the stacked floors).
    CollideSegment({-2500, 50, 0}, {2500, 50, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_NEAR(-2500 + g_CollisionResult.m_fDistance * 5000, 1500, 0.1f);
    EXPECT_GT(GetGatheredCellCount(), 3);
}

TEST_F(SampleLevelTest, ACapsuleThirtyUnitsIntoTheWallIsPushedOut)
{
    CollideSweptSphere({1480, 100, 0}, 50, 100, 40, true, nullptr);
    const SCollisionResult& r = g_CollisionResult;
    std::printf("capsule at (1480 100 0), radius 50: kind %d, push (%g %g %g)\n", r.m_nKind, r.m_vPushOut.x,
                r.m_vPushOut.y, r.m_vPushOut.z);
    EXPECT_EQ(r.m_nKind, e_CollisionFace);
    EXPECT_NEAR(r.m_vPushOut.x, -30.0f, 0.05f);
    EXPECT_NEAR(r.m_vPushOut.y, 0.0f, 0.05f);
    EXPECT_NEAR(r.m_vPushOut.z, 0.0f, 0.05f);
    // Standing on the floor in the open: touching, no push.
    CollideSweptSphere({0, 20, -1500}, 40, 160, 40, true, nullptr);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.x, 0.0f, 1e-4f);
    // A sphere 10 into the wall.
    CollideSphere({1460, 150, 0}, 50, true, -1);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.x, -10.0f, 1e-3f);
}

TEST_F(SampleLevelTest, VisibilityListsAndPlacement)
{
    EXPECT_EQ(m_pWorld->m_aPlacementCells.size(), 2u);
    const SVisibilityEntry* p = m_pWorld->FindVisibilityList({0, 71, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_nZone, 0);
    EXPECT_EQ(p->GetPairCount(), 2);
    EXPECT_EQ(m_pWorld->m_aZones[1].m_abLinks, (std::vector<uint8_t>{0, 1}));
}
