// The small geometric tests of game code, and collision nodes of a
// hand-made model: inside starts, masks, report-only nodes, rays.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/game_clock.h"
#include "scene/model/level_model_store.h"
#include "scene/model/model_builder.h"
#include "scene/world/collision.h"
#include "scene/world/collision_shapes.h"
#include "scene/world/vantor_world.h"
#include "support/world_fixture.h"

// The segment helpers all return -1 for a miss, but a hit value means different things: a fraction
// of the segment, a position past its end, a plain 1 or a length. The exact comparisons depend on
// these conventions, so check the helper's own before reusing a result.
TEST(CollisionShapes, CylindersSegmentsSpheresCapsulesAndBoxes)
{
    // The nines show that the push is overwritten: with both axes on the same spot there is no
    // sideways direction, so it must come back as zero although the cylinders overlap.
    SVector3 vPush = {9, 9, 9};
    EXPECT_EQ(CylindersOverlap({0, 0, 0}, 10, 50, {0, 20, 0}, 10, 50, &vPush), 1);
    EXPECT_EQ(vPush.x, 0.0f);
    EXPECT_EQ(vPush.z, 0.0f);
    // The axes are 15 apart and the radii add up to 20, so the push is the missing 5, pointing
    // from the first axis towards the second.
    EXPECT_EQ(CylindersOverlap({0, 0, 0}, 10, 50, {15, 0, 0}, 10, 50, &vPush), 1);
    EXPECT_NEAR(vPush.x, 5.0f, 1e-5f);
    // Exactly 20 apart is touching, which does not count as overlap.
    EXPECT_EQ(CylindersOverlap({0, 0, 0}, 10, 50, {20, 0, 0}, 10, 50, &vPush), 0);
    EXPECT_EQ(CylindersOverlap({0, 0, 0}, 10, 50, {5, 60, 0}, 10, 50, &vPush), 0);

    // The segment meets the surface at x = -10, which would be 0.4; the expected 0.5 is the point
    // nearest the axis.
    EXPECT_EQ(SegmentHitsCylinder({-50, 10, 0}, {50, 10, 0}, {0, 0, 0}, 10, 20), 0.5f);
    EXPECT_EQ(SegmentHitsCylinder({-50, 40, 0}, {50, 40, 0}, {0, 0, 0}, 10, 20), -1.0f);
    EXPECT_EQ(SegmentHitsCylinder({30, -50, 0}, {30, 50, 0}, {0, 0, 0}, 10, 20), -1.0f); // vertical, outside
    EXPECT_EQ(SegmentHitsCylinder({3, -50, 0}, {3, 50, 0}, {0, 0, 0}, 10, 20), 0.5f);

    // Entry at x = -10 is 10 along a 40-unit segment, hence 0.25.
    EXPECT_NEAR(SegmentSphereIntersection({-20, 0, 0}, {20, 0, 0}, {0, 0, 0}, 10), 0.25f, 1e-5f);
    EXPECT_NEAR(SegmentSphereIntersection({0, 0, 0}, {20, 0, 0}, {0, 0, 0}, 10), 0.5f, 1e-5f); // from inside
    EXPECT_EQ(SegmentSphereIntersection({-20, 30, 0}, {20, 30, 0}, {0, 0, 0}, 10), -1.0f);
    // The result is not limited to the segment: the surface is 10 away and the segment is 5 long,
    // giving 2. A caller that needs a hit within the segment must compare with 1 itself.
    EXPECT_NEAR(SegmentSphereIntersection({-20, 0, 0}, {-15, 0, 0}, {0, 0, 0}, 10), 2.0f, 1e-5f); // past 1
    // Unlike the intersection above, which gives the exit point for a start inside, the entry form
    // gives 0 there.
    EXPECT_EQ(SegmentSphereEntry({0, 0, 0}, {20, 0, 0}, {0, 0, 0}, 10), 0.0f);
    EXPECT_EQ(SegmentSphereEntry({30, 0, 0}, {40, 0, 0}, {0, 0, 0}, 10), -1.0f);

    EXPECT_EQ(SegmentHitsCapsule({-20, 5, 0}, {20, 5, 0}, {0, 0, 0}, {0, 10, 0}, 3), 1.0f);
    // The line passes 2 above the upper end's centre, so half the chord is sqrt(9 - 4); taken from
    // the middle of a 40-unit segment, that gives about 0.444.
    EXPECT_NEAR(SegmentHitsCapsule({-20, 12, 0}, {20, 12, 0}, {0, 0, 0}, {0, 10, 0}, 3), 0.5f - std::sqrt(5.0f) / 40,
                1e-4f);
    EXPECT_EQ(SegmentHitsCapsule({-20, 20, 0}, {20, 20, 0}, {0, 0, 0}, {0, 10, 0}, 3), -1.0f);
    EXPECT_NEAR(SegmentHitsCapsule({0, -20, 0}, {0, 20, 0}, {0, 0, 0}, {0, 10, 0}, 3), 17.0f / 40, 1e-4f);

    const SOrientedBox Box = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 0, 0}};
    const float afHalf[3] = {2, 2, 2};
    // This is a length, not a fraction: the near face is at 10 - 2 = 8, while the fraction would
    // be 0.4.
    EXPECT_NEAR(SegmentHitsBox({0, 0, 0}, {20, 0, 0}, Box, afHalf), 8.0f, 1e-4f);
    EXPECT_EQ(SegmentHitsBox({0, 5, 0}, {20, 5, 0}, Box, afHalf), -1.0f);

    EXPECT_EQ(SweptSphereHitsCapsule({-50, 50, 0}, {50, 50, 0}, 5, {0, 0, 0}, 10, 100), 1);
    EXPECT_EQ(SweptSphereHitsCapsule({-50, 150, 0}, {50, 150, 0}, 5, {0, 0, 0}, 10, 100), 0);
    EXPECT_EQ(SweptSphereHitsCapsule({-50, 103, 0}, {50, 103, 0}, 5, {0, 0, 0}, 10, 100), 1); // the top sphere
    // A sweep of zero length. Each axis offset of 14 is below the radii's sum of 15, but the true
    // sideways distance is about 19.8, so a per-axis test would wrongly hit.
    EXPECT_EQ(SweptSphereHitsCapsule({14, 103, 14}, {14, 103, 14}, 5, {0, 0, 0}, 10, 100), 0);
}

TEST(CollisionShapes, MatrixLayouts)
{
    float a34[12], a43[12], b[12];
    for (int i = 0; i < 12; ++i)
        a34[i] = float(i + 1);
    Matrix34ToMatrix43(a34, a43);
    EXPECT_EQ(a43[0], 1.0f);
    EXPECT_EQ(a43[1], 5.0f);
    // The translation, every fourth value in the 3x4 layout, moves to the last three places of the
    // 4x3 one.
    EXPECT_EQ(a43[9], 4.0f);
    Matrix43ToMatrix34(a43, b);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(b[i], a34[i]);
    // (rotation about y by 90 degrees, moved by (1, 2, 3)) then moved by (10, 0, 0).
    const float R[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 1, 2, 3};
    const float T[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
    float o[12];
    // The left matrix applies first, so the moves add up to x = 11. In the other order the 10
    // would be rotated into z, giving x = 1 and z = -7.
    MultiplyMatrix43(o, R, T);
    EXPECT_EQ(o[2], -1.0f);
    EXPECT_EQ(o[9], 11.0f);
    EXPECT_EQ(o[11], 3.0f);
}

namespace
{
// A 100-unit collision box at (0, 50, 0) on the two-cell world, referenced by both cells.
class NodeCollisionTest : public ::testing::Test
{
  protected:
    // The order matters: the static lists are sized from the world's collision cells, so the
    // geometry must be set before they and the store are built.
    void SetUp() override
    {
        m_pWorld = new CVantorWorld(nullptr);
        InitCollision(kCollisionGatheredCells);
        ASSERT_TRUE(m_pWorld->SetGeometry(WorldTest::TwoCellWorld()));
        m_pClock = new CGameClock(0, 0, 4096, nullptr);
        SMeshBlockFile Blocks;
        SInsFile Ins;
        Ins.m_nInstanceTableSize = 8;
        const float afHalf[3] = {50, 50, 50};
        SInsModel Box = MakeBoxModel(Blocks, "box", 1, afHalf);
        Box.m_aNodes[0].m_anFlagWords[0] = 1;
        Box.m_aInstances.push_back(MakeInstance(0x01000002u, 0, 50, 0));
        Ins.m_aModels.push_back(Box);
        // Each cell lists the box once: the low half is its instance number, and the high half
        // sets every query bit, so no mask filters it out.
        std::vector<std::vector<uint32_t>> aStatic(m_pWorld->m_aCollisionCells.size(), {2u | 0xFFFF0000u});
        m_pStore = new CVantorInstancePolygonalManager(&Blocks, &Ins, &aStatic);
        m_pBox = static_cast<CInstance_Polygonal*>(m_pWorld->GetInstance(2));
        ++m_pClock->m_nFrameCount;
    }
    void TearDown() override
    {
        // Reverse order of creation, so the store goes while the clock and the world still exist.
        delete m_pStore;
        delete m_pClock;
        delete m_pWorld;
    }
    // Null from the start, so that TearDown can delete them even when an assertion ends SetUp
    // early.
    CVantorWorld* m_pWorld = nullptr;
    CGameClock* m_pClock = nullptr;
    CVantorInstancePolygonalManager* m_pStore = nullptr;
    // Borrowed from the world's instance table, so TearDown does not delete it.
    CInstance_Polygonal* m_pBox = nullptr;
};
} // namespace

TEST_F(NodeCollisionTest, SegmentsRaysProbesAndNodeSpace)
{
    ASSERT_NE(m_pBox, nullptr);
    CollideSegment({-200, 50, 0}, {200, 50, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    // The box's face is at x = -50, which is 150 along the 400-unit segment.
    EXPECT_NEAR(g_CollisionResult.m_fDistance, 150.0f / 400.0f, 1e-5f);
    EXPECT_NEAR(g_CollisionResult.m_vNormal.x, -1.0f, 1e-5f);
    // The plane is normal · point + D = 0: at x = -50 with normal -1 the product is 50, so D is
    // -50.
    EXPECT_NEAR(g_CollisionResult.m_fPlaneD, -50.0f, 1e-3f);
    // From inside: distance 0.
    CollideSegment({0, 50, 0}, {200, 50, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_EQ(g_CollisionResult.m_fDistance, 0.0f);
    // A ray farther than the record's distance is ignored.
    g_CollisionResult.m_nKind = e_CollisionFace;
    g_CollisionResult.m_fDistance = 0.1f;
    // Without a new count the box would still carry the previous query's stamp, and an unchanged
    // record would not prove that the distance was what rejected the hit.
    ++m_pWorld->m_nInstanceVisitCounter;
    // The second argument is the ray's direction, not its end point; the hit at 0.375 lies beyond
    // the recorded 0.1.
    m_pBox->CollideRay({-200, 50, 0}, {400, 0, 0}, AllCollisionsQueryId(2));
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    ProbeGround({0, 300, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_NEAR(g_CollisionResult.m_fGroundHeight, 100.0f, 1e-3f);
    SVector3 v;
    // Node space has its origin at the box's centre, so y = 60 becomes 10.
    ASSERT_TRUE(m_pBox->WorldToNodeSpace({10, 60, 20}, &v, 0));
    EXPECT_NEAR(v.x, 10.0f, 1e-4f);
    EXPECT_NEAR(v.y, 10.0f, 1e-4f);
    ASSERT_TRUE(m_pBox->NodeSpaceToWorld(v, &v, 0));
    EXPECT_NEAR(v.y, 60.0f, 1e-4f);
    EXPECT_FALSE(m_pBox->WorldToNodeSpace({0, 0, 0}, &v, 1));
}

TEST_F(NodeCollisionTest, AQueryMaskWithoutThePhaseBitLeavesTheInstanceUnstamped)
{
    // Calling the instance directly skips the setup of a world query, so the counter and the
    // record are prepared by hand.
    ++m_pWorld->m_nInstanceVisitCounter;
    g_CollisionResult.m_nKind = e_CollisionNone;
    g_CollisionResult.m_fDistance = 1.0f;
    // Phase 0: collision word bit 16; a mask of bit 17 only.
    m_pBox->CollideSegment({-200, 50, 0}, {200, 50, 0}, 2u | 0x20000u);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionNone);
    EXPECT_NE(m_pBox->m_nVisitStamp, m_pWorld->m_nInstanceVisitCounter);
    // The counter is deliberately left alone: had the rejected call stamped the box, this one
    // could not hit it.
    m_pBox->CollideSegment({-200, 50, 0}, {200, 50, 0}, 2u | 0x10000u);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_EQ(m_pBox->m_nVisitStamp, m_pWorld->m_nInstanceVisitCounter);
}

TEST_F(NodeCollisionTest, AReportOnlyNodeStopsNothingButReportsSpheres)
{
    m_pBox->m_pModel->m_aNodes[0].m_nFlags |= kCollisionNodeReportOnly;
    CollideSegment({-200, 50, 0}, {200, 50, 0}, -1);
    EXPECT_NE(g_CollisionResult.m_nKind, e_CollisionInstance);
    // The sphere reaches x = -40, 10 deep into the box. The report-only node names the instance
    // but leaves the push at zero; with the flag cleared, the same sphere is pushed back by 10.
    CollideSphere({-60, 50, 0}, 20, true, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_EQ(g_CollisionResult.m_vPushOut.x, 0.0f);
    m_pBox->m_pModel->m_aNodes[0].m_nFlags &= ~kCollisionNodeReportOnly;
    CollideSphere({-60, 50, 0}, 20, true, -1);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.x, -10.0f, 1e-3f);
    // A standing cylinder beside the box is pushed out sideways.
    CollideSweptSphere({-60, 20, 0}, 20, 60, 10, true, nullptr);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_LT(g_CollisionResult.m_vPushOut.x, -5.0f);
    // Contacts: the faces the sphere touches, clipped by no plane, with the capacity kept.
    SClipPolygon aOut[2];
    const SClipPlanes NoPlanes = {0, nullptr};
    ++m_pWorld->m_nInstanceVisitCounter; // a query of its own
    // The sphere touches two faces: the side is 5 away and the top's edge about 7.1, both within
    // 10. The capacity of 1 keeps the count at one although the array has room for two.
    EXPECT_EQ(m_pBox->GatherSphereContacts({-55, 95, 0}, 10, NoPlanes, aOut, 1, AllCollisionsQueryId(2)), 1);
    EXPECT_EQ(aOut[0].m_anWords[0], 3u);
}

TEST_F(NodeCollisionTest, APolygonalInstanceHitGoesIntoTheOneRingOnceAQuery)
{
    // The level's store holds the ring the character queries read.
    CCollisionHitRing& Ring = GetCollisionHitRing();
    EXPECT_EQ(&Ring, &m_pStore->m_HitRing);
    CollideSphere({-60, 50, 0}, 20, true, -1);
    ASSERT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_EQ(Ring.FirstHit(), 2);
    EXPECT_EQ(Ring.GetHitPart(), 0);
    EXPECT_EQ(Ring.NextHit(), -1);
    // The same node touched again in this query is not noted twice.
    ++m_pWorld->m_nInstanceVisitCounter;
    SVector3 vMax = {0, 0, 0}, vMin = {0, 0, 0};
    EXPECT_TRUE(m_pBox->CollideSphere({-60, 50, 0}, 20, vMax, vMin, AllCollisionsQueryId(2)));
    EXPECT_TRUE(Ring.Holds(2, 0));
    EXPECT_EQ(Ring.FirstHit(), 2);
    EXPECT_EQ(Ring.NextHit(), -1);
    // A new query: the old hits have expired.
    CollideSphere({-300, 50, 0}, 20, true, -1);
    EXPECT_FALSE(Ring.Holds(2, 0));
    EXPECT_EQ(Ring.FirstHit(), -1);
}
