#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scene/world/collision.h"
#include "scene/world/curves.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"
#include "support/world_fixture.h"

using namespace WorldTest;

namespace
{
class CollisionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld(nullptr);
        ASSERT_TRUE(m_pWorld->SetGeometry(TwoCellWorld()));
    }
    void TearDown() override
    {
        FreeAlwaysTestedList();
        ClearDynamicCollisionList();
        delete m_pWorld;
    }
    CVantorWorld* m_pWorld = nullptr;
};

// Two floors over the same ground in one cell, in the given order.
SWorldGeometryFile StackedFloors(bool p_bUpperFirst)
{
    CWorldBuilder b;
    std::string sWhy;
    EXPECT_TRUE(b.AddPolygon({{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}}, 0, 0, &sWhy));
    EXPECT_TRUE(b.AddPolygon({{-100, 50, -100}, {-100, 50, 100}, {100, 50, 100}, {100, 50, -100}}, 0, 0, &sWhy));
    SWorldGeometryFile g;
    SVisibilityFile v;
    EXPECT_TRUE(b.Build(SWorldBuildOptions(), g, v, sWhy)) << sWhy;
    EXPECT_EQ(g.m_aCollisionCells.size(), 1u);
    if (p_bUpperFirst)
    {
        const std::span<int32_t> anFaces = g.GetCellFaces(g.m_aCollisionCells[0]);
        std::swap(anFaces[0], anFaces[1]);
    }
    return g;
}
} // namespace

TEST_F(CollisionTest, ProbeFindsTheGroundAndItsFace)
{
    ProbeGround({0, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fGroundHeight, 0.0f);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fDistance, 100.0f);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_vNormal.y, 1.0f);
    ProbeGround({700, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nFace, e_StepTop);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fGroundHeight, 40.0f);
    EXPECT_EQ(g_CollisionResult.m_nHitCell, 1);
    // No face below: kind 1, the height of the point.
    ProbeGround({0, -50, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionLeftWorld);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fGroundHeight, -50.0f);
    EXPECT_EQ(g_CollisionResult.m_nHitCell, -1);
}

TEST_F(CollisionTest, ProbeOverStackedFloorsReturnsTheHigherWhateverTheOrder)
{
    for (bool bUpperFirst : {false, true})
    {
        ASSERT_TRUE(m_pWorld->SetGeometry(StackedFloors(bUpperFirst)));
        ProbeGround({0, 80, 0}, -1);
        EXPECT_FLOAT_EQ(g_CollisionResult.m_fGroundHeight, 50.0f) << bUpperFirst;
        ProbeGround({0, 30, 0}, -1);
        EXPECT_FLOAT_EQ(g_CollisionResult.m_fGroundHeight, 0.0f) << bUpperFirst;
    }
}

TEST_F(CollisionTest, FacesFacingSidewaysOrDownNeverStopAProbe)
{
    CWorldBuilder b;
    std::string sWhy;
    ASSERT_TRUE(b.AddBox({-100, 100, -100}, {100, 120, 100}, 0, 0, &sWhy)); // a slab: its bottom faces down
    SWorldGeometryFile g;
    SVisibilityFile v;
    ASSERT_TRUE(b.Build(SWorldBuildOptions(), g, v, sWhy));
    ASSERT_TRUE(m_pWorld->SetGeometry(g));
    ProbeGround({0, 110, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionLeftWorld);
    ProbeGround({0, 200, 0}, -1);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fGroundHeight, 120.0f);
}

TEST_F(CollisionTest, SegmentHitsTheWallAcrossCells)
{
    // From cell 0 into cell 1: the wall at x = 1500.
    CollideSegment({-500, 100, 0}, {2500, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_NEAR(g_CollisionResult.m_fDistance, 2000.0f / 3000.0f, 1e-5f);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_vNormal.x, -1.0f);
    EXPECT_EQ(g_CollisionResult.m_nHitCell, 1);
    ASSERT_EQ(GetGatheredCellCount(), 2);
    EXPECT_EQ(GetGatheredCells()[0], 0);
    // Starting exactly on the riser's plane counts as in front: a hit at 0.
    CollideSegment({500, 20, 0}, {600, 20, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_EQ(g_CollisionResult.m_nFace, e_StepRiser);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fDistance, 0.0f);
    CollideSegment({500, 20, 0}, {400, 20, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionNone); // moving with the normal
    CollideSegment({400, 20, 0}, {500.0f, 20, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionNone); // ends on the plane, not behind it
    CollideSegment({400, 20, 0}, {600, 20, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fDistance, 0.5f);
    // Zero length: kind 1 with nothing tested.
    CollideSegment({1, 2, 3}, {1, 2, 3}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionLeftWorld);
    EXPECT_EQ(GetGatheredCellCount(), 0);
}

TEST_F(CollisionTest, AFaceBeyondTheExitPlaneIsTestedAgainFromTheNextCell)
{
    // Cell 0 also lists the wall: from cell 0 its hit lies beyond the exit
    // plane (x = 0), so the stamp is put back and cell 1 tests it.
    SWorldGeometryFile w = TwoCellWorld();
    w.SetCellFaces(w.m_aCollisionCells[0], {e_FloorA, e_FloorB, e_WallA, e_WallB});
    ASSERT_TRUE(m_pWorld->SetGeometry(w));
    CollideSegment({-500, 100, 0}, {2500, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_EQ(g_CollisionResult.m_nHitCell, 1);
    EXPECT_NEAR(g_CollisionResult.m_fDistance, 2000.0f / 3000.0f, 1e-5f);
}

TEST_F(CollisionTest, SegmentInstancePhaseStartsFromTheEndPoint)
{
    m_pWorld->AllocateInstanceTable(2);
    auto* p = new CFakeInstance(0x01000001, e_VantorKindGameObject);
    p->m_vPosition = {100, 10, 0};
    ASSERT_TRUE(m_pWorld->SetInstance(p));
    p->AddToWorldCell(nullptr);
    ASSERT_TRUE(AddToDynamicCollisionList(p));
    // An earlier probe leaves a small distance in the record.
    ProbeGround({0, 0.25f, 0}, -1);
    p->m_anQueries.clear();
    p->m_fSegmentFraction = 0.6f;
    CollideSegment({-100, 100, 0}, {100, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fDistance, 0.6f);
    ASSERT_EQ(p->m_anQueries.size(), 1u);
    EXPECT_EQ(p->m_anQueries[0], 0xFFFF0001u);
}

TEST_F(CollisionTest, InstancesKeepTheCollisionContract)
{
    m_pWorld->AllocateInstanceTable(3);
    auto* pStatic = new CFakeInstance(0x01000001);
    auto* pOff = new CFakeInstance(0x01000002, e_VantorKindGameObject | kVantorFlagNoCollision);
    for (auto* p : {pStatic, pOff})
    {
        p->m_vPosition = {100, 10, 0};
        ASSERT_TRUE(m_pWorld->SetInstance(p));
        p->AddToWorldCell(nullptr);
    }
    pStatic->m_nCollisionBits = 0x00040000u;
    // Cell 1 references the static one twice: a mask it lacks, then one it has.
    ASSERT_FALSE(m_pWorld->SetStaticReferences({1}, {0}));
    ASSERT_TRUE(m_pWorld->SetStaticReferences({0x00010001u, 0x00040001u, 0xFFFF0002u}, {0, 3}));
    pStatic->m_fGroundHeight = 20.0f;
    ProbeGround({100, 100, 0}, -1);
    ASSERT_EQ(pStatic->m_anQueries.size(), 1u);
    EXPECT_EQ(pStatic->m_anQueries[0], 0x00040001u);
    EXPECT_EQ(pStatic->m_nAsked, 2);
    EXPECT_TRUE(pOff->m_anQueries.empty());
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_fGroundHeight, 20.0f);
    // Once per query even when listed again in the dynamic list.
    AddToDynamicCollisionList(pStatic);
    CollideSphere({100, 30, 0}, 60, true, -1);
    EXPECT_EQ(pStatic->m_anQueries.size(), 2u);
    // An unplaced instance answers nothing.
    pStatic->RemoveFromWorldCell();
    CollideSphere({100, 30, 0}, 60, true, -1);
    EXPECT_EQ(pStatic->m_anQueries.size(), 2u);
}

TEST_F(CollisionTest, CylinderStandingOnTheFloorTouchesWithoutPush)
{
    CollideSweptSphere({0, 30, 0}, 40, 100, 50, true, nullptr);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_vPushOut.x, 0.0f);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_vPushOut.y, 0.0f);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_vPushOut.z, 0.0f);
    // High above the floor: nothing.
    CollideSweptSphere({-300, 300, 0}, 40, 100, 50, true, nullptr);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionNone);
}

TEST_F(CollisionTest, CylinderIsPushedOutOfTheWallAndOppositeWallsCancel)
{
    int32_t nQuery = g_nCollisionQuery;
    CollideSweptSphere({1480, 100, 0}, 50, 100, 40, true, nullptr);
    EXPECT_EQ(g_nCollisionQuery, nQuery + 1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.x, -30.0f, 0.01f);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.z, 0.0f, 0.01f);
    CollideSweptSphere({1480, 100, 0}, 50, 100, 40, false, nullptr);
    EXPECT_EQ(g_nCollisionQuery, nQuery + 1);

    CWorldBuilder b;
    std::string sWhy;
    ASSERT_TRUE(b.AddPolygon({{-20, 0, -100}, {-20, 0, 100}, {-20, 200, 100}, {-20, 200, -100}}, 0, 0, &sWhy)); // faces -x
    ASSERT_TRUE(b.AddPolygon({{-60, 0, -100}, {-60, 200, -100}, {-60, 200, 100}, {-60, 0, 100}}, 0, 0, &sWhy)); // faces +x
    SWorldGeometryFile g;
    SVisibilityFile v;
    ASSERT_TRUE(b.Build(SWorldBuildOptions(), g, v, sWhy));
    ASSERT_TRUE(m_pWorld->SetGeometry(g));
    CollideSweptSphere({-40, 100, 0}, 30, 50, 20, true, nullptr);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.x, 0.0f, 1e-4f);
    // Off centre the nearer wall wins: pushed by (30 - 10) - (30 - 30)... toward +x.
    CollideSweptSphere({-50, 100, 0}, 30, 50, 20, true, nullptr);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.x, 20.0f - 0.0f, 1e-3f);
}

TEST_F(CollisionTest, CylinderFaceTestWithTheNarrowingFoot)
{
    // A wall 20 in front of the point: the cylinder (radius 50) reaches it,
    // but the foot narrows to 13.75 at 60 below: pushes come from the upper part.
    const SVector3 av[4] = {{20, -100, -500}, {20, 200, -500}, {20, 200, 500}, {20, -100, 500}};
    const float afPlane[4] = {-1, 0, 0, 20};
    SVector3 P = {9, 9, 9}, N = {9, 9, 9};
    ASSERT_TRUE(CylinderFaceTest(4, av, afPlane, {0, 0, 0}, 50, 100, 60, P, N));
    EXPECT_NEAR(N.x, -30.0f, 0.01f);
    EXPECT_FLOAT_EQ(P.x, 0.0f);
    // A wall only low down, between y -60 and -55: the cone there is narrower than 20.
    const SVector3 avLow[4] = {{20, -60, -500}, {20, -55, -500}, {20, -55, 500}, {20, -60, 500}};
    EXPECT_FALSE(CylinderFaceTest(4, avLow, afPlane, {0, 0, 0}, 50, 100, 60, P, N));
    // Behind the plane: no touch.
    EXPECT_FALSE(CylinderFaceTest(4, av, afPlane, {30, 0, 0}, 50, 100, 60, P, N));
    // A radius at or below the foot radius is a plain cylinder (no division by zero).
    EXPECT_TRUE(CylinderFaceTest(4, av, afPlane, {10, 0, 0}, 13.75f, 100, 60, P, N));
    EXPECT_TRUE(std::isfinite(N.x));
}

TEST_F(CollisionTest, SphereIsPushedAlongTheNormalOrFromAnEdge)
{
    CollideSphere({700, 45, 0}, 10, true, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_EQ(g_CollisionResult.m_nFace, e_StepTop);
    EXPECT_NEAR(g_CollisionResult.m_vPushOut.y, 5.0f, 1e-4f);
    // Over the step's far edge (x = 900, no face beyond): pushed away from the edge.
    CollideSphere({906, 46, 0}, 10, true, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_GT(g_CollisionResult.m_vPushOut.x, 0.0f);
    EXPECT_GT(g_CollisionResult.m_vPushOut.y, 0.0f);
    CollideSphere({0, 500, 0}, 10, true, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionNone);
}

TEST_F(CollisionTest, SlideSphereTakesExactlyNStepsAndEndsOnTheTarget)
{
    SVector3 vOut;
    EXPECT_EQ(SlideSphere(vOut, {-1000, 500, 0}, {-1000, 500, 100}, 40), 0);
    EXPECT_FLOAT_EQ(vOut.z, 100.0f);
    int32_t nQuery = g_nCollisionQuery;
    SlideSphere(vOut, {-1000, 500, 0}, {-1000, 500, 100}, 40);
    EXPECT_EQ(g_nCollisionQuery, nQuery + 3); // n = 3 steps
    // Toward the wall: held about a radius short of it.
    EXPECT_EQ(SlideSphere(vOut, {1300, 100, 0}, {1490, 100, 0}, 35), e_CollisionFace);
    EXPECT_NEAR(vOut.x, 1450.0f, 1.0f);
}

TEST_F(CollisionTest, AlwaysTestedRenderInstancesAreCulledByTheirSphere)
{
    m_pWorld->AllocateInstanceTable(2);
    auto* pWorldInstance = new CFakeInstance(0x01000001);
    pWorldInstance->m_vPosition = {300, 10, 0};
    ASSERT_TRUE(m_pWorld->SetInstance(pWorldInstance));
    pWorldInstance->AddToWorldCell(nullptr);
    CFakeInstance oRender(0x04000001, e_VantorKindRenderInstance | kVantorFlagAlwaysVisible);
    oRender.m_vPosition = {300, 10, 0};
    oRender.AddToWorldCell(nullptr);
    oRender.m_vPush = {3, 0, 0};
    static SVector3 s_vCentre;
    static float s_fRadius;
    s_vCentre = {300, 10, 0};
    s_fRadius = 40;
    CVantorInstance* apTable[2] = {&oRender, nullptr};
    BuildAlwaysTestedList(apTable, 2, [](CVantorInstance*, const SVector3** c, const float** r) {
        *c = &s_vCentre;
        *r = &s_fRadius;
        return true;
    });
    EXPECT_EQ(GetAlwaysTestedCount(), 1);
    CollideSphere({300, 60, 0}, 20, true, -1);
    EXPECT_EQ(oRender.m_anQueries.size(), 1u);
    ASSERT_EQ(g_CollisionResult.m_nRenderHitCount, 1);
    EXPECT_EQ(g_CollisionResult.m_anRenderHits[0], 0x01000001u);
    EXPECT_FLOAT_EQ(g_CollisionResult.m_vPushOut.x, 3.0f);
    CollideSphere({300, 200, 0}, 20, true, -1);
    EXPECT_EQ(oRender.m_anQueries.size(), 1u);
    EXPECT_EQ(g_CollisionResult.m_nRenderHitCount, 0);
    g_bCollideAlwaysTested = false;
    CollideSphere({300, 60, 0}, 20, true, -1);
    g_bCollideAlwaysTested = true;
    EXPECT_EQ(oRender.m_anQueries.size(), 1u);
    oRender.RemoveFromWorldCell();

    // Twenty touching render instances: the list keeps 16 and says so once.
    std::vector<std::unique_ptr<CFakeInstance>> aRender;
    std::vector<CVantorInstance*> apMany;
    for (int i = 0; i < 20; ++i)
    {
        aRender.push_back(std::make_unique<CFakeInstance>(0x04000001u, e_VantorKindRenderInstance));
        aRender.back()->m_vPosition = {300, 10, 0};
        aRender.back()->AddToWorldCell(nullptr);
        apMany.push_back(aRender.back().get());
    }
    BuildAlwaysTestedList(apMany.data(), 20, [](CVantorInstance*, const SVector3** c, const float** r) {
        *c = &s_vCentre;
        *r = &s_fRadius;
        return true;
    });
    CReportCapture oReports;
    CollideSweptSphere({300, 30, 0}, 20, 100, 10, true, nullptr);
    EXPECT_EQ(g_CollisionResult.m_nRenderHitCount, kCollisionRenderHitCapacity);
    EXPECT_TRUE(oReports.Has("more than 16 render instances"));
    for (auto& p : aRender)
        p->RemoveFromWorldCell();
}

TEST_F(CollisionTest, FullListsStopAtTheirCapacity)
{
    CFakeInstance o(0x01000001);
    for (int i = 0; i < kDynamicCollisionPerFrame; ++i)
        ASSERT_TRUE(AddToDynamicCollisionList(&o));
    EXPECT_FALSE(AddToDynamicCollisionList(&o));
    EXPECT_EQ(GetDynamicCollisionCount(), kDynamicCollisionPerFrame);
    ClearDynamicCollisionList();

    CReportCapture oReports;
    InitCollision(1);
    // The cell walk stops at the full list; the face tree still finds the
    // wall, and the list of visited cells stops as the walk's.
    CollideSegmentByCells({-500, 100, 0}, {2500, 100, 0}, -1);
    EXPECT_EQ(GetGatheredCellCount(), 1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionNone);
    EXPECT_TRUE(oReports.Has("more than 1 cells"));
    CollideSegment({-500, 100, 0}, {2500, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_EQ(g_CollisionResult.m_nHitCell, 1);
    EXPECT_EQ(GetGatheredCellCount(), 1);
    InitCollision(kCollisionGatheredCells);
}

TEST(ClipPolygonTest, ClipsByEachPlaneAndDropsWhatIsLeftUnderThreePoints)
{
    SClipPolygon oIn = {4, {1, 2, 3, 4}, {{0, 0, 0, 0}, {10, 0, 0, 1}, {10, 10, 0, 2}, {0, 10, 0, 3}}};
    const float aPlanes[2][4] = {{-1, 0, 0, 5}, {0, 1, 0, -2}}; // x <= 5, y >= 2
    SClipPolygon oOut;
    ClipPolygon(SClipPlanes{2, aPlanes}, oIn, oOut);
    EXPECT_EQ(oOut.m_nCount, 4);
    EXPECT_EQ(oOut.m_anWords[3], 4u);
    float fMaxX = 0, fMinY = 100;
    for (int i = 0; i < oOut.m_nCount; ++i)
    {
        fMaxX = std::max(fMaxX, oOut.m_afVertices[i][0]);
        fMinY = std::min(fMinY, oOut.m_afVertices[i][1]);
    }
    EXPECT_FLOAT_EQ(fMaxX, 5.0f);
    EXPECT_FLOAT_EQ(fMinY, 2.0f);
    // The carried value is interpolated: the crossing of edge (10,0)-(10,10) at y = 2 ... clipped away by x <= 5.
    const float aAway[1][4] = {{1, 0, 0, -20}};
    ClipPolygon(SClipPlanes{1, aAway}, oIn, oOut);
    EXPECT_EQ(oOut.m_nCount, 0);
}
