#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

#include "scene/world/run_time_instances.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "support/world_fixture.h"

using namespace WorldTest;

namespace
{
class WorldTestBase : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SWorldGeometryFile w = TwoCellWorld();
        WriteLevel(m_Scope, "Levels/Two", &w, nullptr);
    }
    FilesTest::CFolderScope m_Scope;
};
} // namespace

TEST_F(WorldTestBase, LoadsTheFileAndWalksTheTree)
{
    CVantorWorld oWorld("Levels/Two");
    EXPECT_EQ(g_pVantorWorld, &oWorld);
    ASSERT_EQ(oWorld.m_aFaces.size(), size_t(e_TwoCellFaceCount));
    EXPECT_EQ(oWorld.m_aFaces[3].m_nVisitStamp, -1);
    ASSERT_EQ(oWorld.m_aZones.size(), 1u);
    EXPECT_EQ(oWorld.m_aZones[0].m_nLastFace, 5);
    EXPECT_EQ(oWorld.m_aZones[0].m_nActiveStamp, -1);
    EXPECT_EQ(oWorld.m_aZones[0].m_abLinks, std::vector<uint8_t>{255});
    // Colour kept as 5:5:5: red 0xF8, green 0x80, blue 0x10.
    EXPECT_EQ(oWorld.m_anVertexColours[0], (0x1F << 10) | (0x10 << 5) | 0x02);
    // A point on the splitting plane goes to the child for side values of 0 or below.
    EXPECT_EQ(oWorld.FindCollisionCell({0, 5, 0}), 0);
    EXPECT_EQ(oWorld.FindCollisionCell({0.001f, 5, 0}), 1);
    EXPECT_EQ(oWorld.FindCollisionCell({-3, 5, 0}), 0);
    EXPECT_EQ(oWorld.FindPlacementCell({1e6f, 5, 0}), 0);
    EXPECT_EQ(oWorld.FindZone({700, 100, 0}, -1), 0);
    // Below the floor, and outside it: no face under the point.
    EXPECT_EQ(oWorld.FindZone({0, -5, 0}, -1), -1);
    EXPECT_EQ(oWorld.FindZone({3000, 10, 0}, -1), -1);
    oWorld.ResetZoneLinks();
    oWorld.OpenZoneLink(0, 0);
    EXPECT_EQ(oWorld.m_aZones[0].m_abLinks[0], 1);
}

TEST_F(WorldTestBase, TheLaterQualifyingFaceGivesTheZoneEvenWhenLower)
{
    SWorldGeometryFile w = TwoCellWorld();
    // Zone 0: the floor; zone 1: the step top. The step top comes before the
    // floor in cell 1's list, so the floor (lower, later) gives the zone.
    w.m_anZoneEnds = {2, e_TwoCellFaceCount};
    w.SetCellFaces(w.m_aCollisionCells[1], {e_StepTop, e_FloorA, e_FloorB, e_StepRiser, e_WallA, e_WallB});
    CVantorWorld oWorld(nullptr);
    ASSERT_TRUE(oWorld.SetGeometry(w));
    EXPECT_EQ(oWorld.FindZone({700, 100, 0}, -1), 0);
    w.SetCellFaces(w.m_aCollisionCells[1], {e_FloorA, e_FloorB, e_StepTop, e_StepRiser, e_WallA, e_WallB});
    ASSERT_TRUE(oWorld.SetGeometry(w));
    EXPECT_EQ(oWorld.FindZone({700, 100, 0}, -1), 1);
}

TEST_F(WorldTestBase, MissingGeometryGivesTheDefaultWorld)
{
    CVantorWorld oWorld("Levels/Nothing");
    EXPECT_TRUE(oWorld.m_aFaces.empty());
    ASSERT_EQ(oWorld.m_aCollisionCells.size(), 1u);
    EXPECT_FLOAT_EQ(oWorld.m_aCollisionCells[0].m_afBounds[0], -1e32f);
    EXPECT_EQ(oWorld.m_aCollisionCells[0].m_anLinks[2], kWorldLinkNone);
    EXPECT_EQ(oWorld.FindCollisionCell({1e20f, 0, -1e20f}), 0);
    EXPECT_EQ(oWorld.FindPlacementCell({1e20f, 0, -1e20f}), 0);
    EXPECT_EQ(oWorld.FindZone({3, 4, 5}, -1), 0);
    CVantorWorld oEmpty(nullptr);
    EXPECT_EQ(g_pVantorWorld, &oEmpty);
    EXPECT_EQ(oEmpty.FindZone({3, 4, 5}, -1), 0);
}

TEST_F(WorldTestBase, VisibilityFileGeneralAndSingleZoneForms)
{
    CVantorWorld oWorld("Levels/Two");
    SVisibilityFile v;
    v.AddCell();
    v.AddEntry(0, {0, 0});
    WriteLevel(m_Scope, "Levels/Two", nullptr, &v);
    EXPECT_TRUE(oWorld.LoadVisibility("Levels/Two"));
    const SVisibilityEntry* p = oWorld.FindVisibilityList({10, 71, 10});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPairCount(), 1);
    // Below every face: no zone, no list.
    EXPECT_EQ(oWorld.FindVisibilityList({10, -50, 10}), nullptr);

    v = SVisibilityFile();
    v.AddCell();
    WriteLevel(m_Scope, "Levels/Two", nullptr, &v);
    EXPECT_TRUE(oWorld.LoadVisibility("Levels/Two"));
    ASSERT_EQ(oWorld.m_aZones.size(), 1u);
    EXPECT_EQ(oWorld.m_aZones[0].m_nFirstFace, 0);
    EXPECT_EQ(oWorld.m_aZones[0].m_nLastFace, e_TwoCellFaceCount - 1);
    ASSERT_NE(oWorld.FindVisibilityList({10, 71, 10}), nullptr);
}

TEST(WorldDeathTest, MissingVisibilityEndsTheProgramWithTheFileMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FilesTest::CFolderScope oScope;
    EXPECT_EXIT(
        {
            CVantorWorld oWorld(nullptr);
            oWorld.LoadVisibility("Levels/Gone");
        },
        ::testing::ExitedWithCode(1), "Can't open file .*Levels/Gone.vis");
}

TEST_F(WorldTestBase, PlacementInCellsFollowsTheInstances)
{
    SWorldGeometryFile w = TwoCellWorld();
    // Two placement cells: x <= 0 and x > 0 (bounds), the second ending at x = 5000.
    w.m_aPlacementCells.push_back(w.m_aPlacementCells[0]);
    w.m_aPlacementCells[0].m_afBounds[1] = 0;
    w.m_aPlacementCells[1].m_afBounds[0] = 0;
    w.m_aPlacementCells[1].m_afBounds[1] = 5000;
    w.m_aTree[0].m_nPlacementCell = -1;
    w.m_aTree[0].m_anChild[0] = 1;
    w.m_aTree[0].m_anChild[1] = 2;
    w.m_aTree.push_back(STreeNode{0, 0, 0.0f, {-1, -1}});
    w.m_aTree.push_back(STreeNode{0, 1, 0.0f, {-2, -2}});
    CVantorWorld oWorld(nullptr);
    ASSERT_TRUE(oWorld.SetGeometry(w));

    CFakeInstance a(0x01000000), b(0x01000001), c(0x01000002);
    a.m_vPosition = {-100, 10, 0};
    a.AddToWorldCell(nullptr);
    EXPECT_EQ(a.m_nPlacementCell, 0);
    EXPECT_EQ(a.m_nZone, 0);
    // Already placed: a point in another cell changes nothing.
    const SVector3 vOther = {100, 10, 0};
    b.m_vPosition = vOther;
    a.AddToWorldCell(&vOther);
    EXPECT_EQ(a.m_nPlacementCell, 0);
    a.UpdateWorldCell(&vOther);
    EXPECT_EQ(a.m_nPlacementCell, 1);
    EXPECT_EQ(oWorld.m_aPlacementCells[1].m_pFirstInstance, &a);
    EXPECT_EQ(oWorld.m_aPlacementCells[0].m_pFirstInstance, nullptr);
    b.AddToWorldCell(nullptr);
    EXPECT_EQ(oWorld.m_aPlacementCells[1].m_pFirstInstance, &b);
    EXPECT_EQ(b.m_pNextInCell, &a);
    // Outside every placement cell: unplaced, but its zone is looked up.
    c.m_vPosition = {1800, 10, 0};
    w.m_aPlacementCells[1].m_afBounds[1] = 1000;
    ASSERT_TRUE(oWorld.SetGeometry(w));
    c.AddToWorldCell(nullptr);
    EXPECT_EQ(c.m_nPlacementCell, -1);
    EXPECT_EQ(c.m_nZone, 0);
    // Removing: middle of a list, the only one, an unplaced one.
    a.RemoveFromWorldCell();
    b.RemoveFromWorldCell();
    EXPECT_EQ(oWorld.m_aPlacementCells[1].m_pFirstInstance, nullptr);
    EXPECT_EQ(oWorld.m_aPlacementCells[1].m_nInstanceCount, 0);
    c.RemoveFromWorldCell();
    EXPECT_EQ(c.m_nPlacementCell, -1);
    EXPECT_EQ(b.m_nZone, -1);
}

TEST_F(WorldTestBase, InstanceTableReservationsAndActivity)
{
    CVantorWorld oWorld("Levels/Two");
    oWorld.AllocateInstanceTable(3);
    oWorld.AllocateInstanceTable(50);
    EXPECT_EQ(oWorld.m_nInstanceCapacity, 3);
    EXPECT_EQ(oWorld.m_nInstanceCount, 3);
    auto* pA = new CFakeInstance(0x01000001);
    pA->m_vPosition = {100, 10, 0};
    ASSERT_TRUE(oWorld.SetInstance(pA));
    pA->AddToWorldCell(nullptr);
    EXPECT_EQ(oWorld.GetInstance(0x05000001), pA);
    EXPECT_EQ(oWorld.GetInstance(kVantorInstanceNoId), nullptr);
    EXPECT_EQ(oWorld.GetInstance(7), nullptr);
    CFakeInstance oOutside(0x01000009);
    EXPECT_FALSE(oWorld.SetInstance(&oOutside));

    auto* pB = new CFakeInstance(0);
    auto* pC = new CFakeInstance(0);
    oWorld.ReserveInstanceId(pB);
    oWorld.ReserveInstanceId(pC);
    EXPECT_EQ(pB->GetIndex(), 3u);
    EXPECT_EQ(pC->GetIndex(), 4u);
    EXPECT_EQ(oWorld.GetInstance(3), nullptr);
    pB->m_vPosition = pC->m_vPosition = {300, 10, 0};

    oWorld.BeginVisibility(nullptr, nullptr, nullptr, nullptr);
    oWorld.ActivateAllZonesNear({0, 0, 0}, 9000);
    oWorld.UpdateActiveList();
    EXPECT_EQ(pA->m_nActivated, 1);
    EXPECT_EQ(pA->m_nDistanceMask, -1);
    oWorld.CommitReservedInstances();
    EXPECT_EQ(oWorld.m_nInstanceCount, 5);
    EXPECT_EQ(oWorld.m_nInstanceCapacity, 3);
    EXPECT_EQ(oWorld.GetInstance(4), pC);
    pB->AddToWorldCell(nullptr);
    pC->AddToWorldCell(nullptr);
    // The activity flags were cleared: A is activated again, B and C for the first time.
    oWorld.BeginVisibility(nullptr, nullptr, nullptr, nullptr);
    oWorld.ActivateAllZonesNear({0, 0, 0}, 9000);
    oWorld.UpdateActiveList();
    EXPECT_EQ(pA->m_nActivated, 2);
    EXPECT_EQ(pB->m_nActivated, 1);
    // Out of reach: deactivated.
    oWorld.BeginVisibility(nullptr, nullptr, nullptr, nullptr);
    oWorld.ActivateAllZonesNear({150, 0, 0}, 60);
    oWorld.UpdateActiveList();
    EXPECT_EQ(pA->m_nDeactivated, 0);
    EXPECT_EQ(pB->m_nDeactivated, 1);
    EXPECT_EQ(pC->m_nDeactivated, 1);
    // The world deletes its instances (all three).
}

// Instances made while the level runs take ids beyond the level's own: the
// table grows to hold each (over ids passed over), the world finds, places,
// activates and deletes them as its own, and refuses ids inside the level's
// range, beyond the run-time range or already taken.
TEST_F(WorldTestBase, RunTimeInstancesTakeTheIdsBeyondTheLevelsOwn)
{
    CVantorWorld oWorld("Levels/Two");
    oWorld.AllocateInstanceTable(3);
    auto* pLevel = new CFakeInstance(0x01000002);
    ASSERT_TRUE(oWorld.SetInstance(pLevel));
    auto* pFirst = new CFakeInstance(3);
    auto* pLater = new CFakeInstance(0x01000006); // 4 and 5 passed over
    ASSERT_TRUE(AddRunTimeInstance(oWorld, pFirst));
    ASSERT_TRUE(AddRunTimeInstance(oWorld, pLater));
    EXPECT_EQ(oWorld.m_nInstanceCount, 7);
    EXPECT_EQ(oWorld.m_nInstanceCapacity, 3);
    EXPECT_EQ(oWorld.GetInstance(3), pFirst);
    EXPECT_EQ(oWorld.GetInstance(5), nullptr);
    EXPECT_EQ(oWorld.GetInstance(6), pLater);
    EXPECT_TRUE(oWorld.HoldsInstance(pLater));
    // Refused: nothing changes.
    CFakeInstance oLevelRange(0x01000001), oTaken(6), oBeyond(3 + kWorldRunTimeInstances), oNone(kVantorInstanceNoId);
    for (CFakeInstance* p : {&oLevelRange, &oTaken, &oBeyond, &oNone})
        EXPECT_FALSE(AddRunTimeInstance(oWorld, p)) << std::hex << p->m_nId;
    EXPECT_FALSE(AddRunTimeInstance(oWorld, nullptr));
    EXPECT_EQ(oWorld.m_nInstanceCount, 7);
    EXPECT_EQ(oWorld.GetInstance(6), pLater);
    // The last id of the range is still taken.
    auto* pLast = new CFakeInstance(2 + kWorldRunTimeInstances);
    ASSERT_TRUE(AddRunTimeInstance(oWorld, pLast));
    EXPECT_EQ(oWorld.m_nInstanceCount, 3 + kWorldRunTimeInstances);
    // Placed and activated as the level's own.
    pLater->m_vPosition = {300, 10, 0};
    pLater->AddToWorldCell(nullptr);
    oWorld.BeginVisibility(nullptr, nullptr, nullptr, nullptr);
    oWorld.ActivateAllZonesNear({0, 0, 0}, 9000);
    oWorld.UpdateActiveList();
    EXPECT_EQ(pLater->m_nActivated, 1);
    // A run-time instance deleted frees its id for another.
    ASSERT_TRUE(oWorld.DeleteInstance(pFirst));
    auto* pAgain = new CFakeInstance(3);
    EXPECT_TRUE(AddRunTimeInstance(oWorld, pAgain));
    // The world deletes the rest.
}

// A cell crowded with moving instances: each move leaves the cell and joins
// it again in constant time (40,000 moves walking the list would take
// seconds), and the list keeps every instance once.
TEST(WorldCells, MovesInACrowdedCellCostTheSameWhateverTheCellHolds)
{
    CVantorWorld oWorld(nullptr);
    constexpr uint32_t kCount = 40000;
    std::vector<std::unique_ptr<CFakeInstance>> apInstances;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        apInstances.push_back(std::make_unique<CFakeInstance>(0x01000000u | i));
        apInstances.back()->m_vPosition = {float(i % 200), 10.0f, float(i / 200)};
        apInstances.back()->AddToWorldCell(nullptr);
    }
    ASSERT_EQ(oWorld.m_aPlacementCells[0].m_nInstanceCount, int32_t(kCount));
    timespec Start{}, End{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Start);
    // The first placed is the last of the list: each move takes the tail.
    for (auto& p : apInstances)
    {
        p->m_vPosition.y += 1.0f;
        p->UpdateWorldCell(nullptr);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &End);
    const double fSeconds = double(End.tv_sec - Start.tv_sec) + double(End.tv_nsec - Start.tv_nsec) * 1e-9;
    EXPECT_LT(fSeconds, 0.5);
    // Every other one leaves; the rest are in the list once, in order.
    for (uint32_t i = 0; i < kCount; i += 2)
        apInstances[i]->RemoveFromWorldCell();
    const CVantorCell& rCell = oWorld.m_aPlacementCells[0];
    EXPECT_EQ(rCell.m_nInstanceCount, int32_t(kCount / 2));
    std::vector<const CVantorInstance*> apSeen;
    for (const CVantorInstance* p = rCell.m_pFirstInstance; p != nullptr && apSeen.size() <= kCount; p = p->m_pNextInCell)
        apSeen.push_back(p);
    ASSERT_EQ(apSeen.size(), size_t(kCount / 2));
    for (size_t k = 0; k < apSeen.size(); ++k)
        EXPECT_EQ(apSeen[k], apInstances[kCount - 1 - 2 * k].get()) << k;
    for (auto& p : apInstances)
        p->RemoveFromWorldCell();
    EXPECT_EQ(rCell.m_pFirstInstance, nullptr);
    EXPECT_EQ(rCell.m_nInstanceCount, 0);
}
