// The pathfinding graph on hand-made graphs: the file's reader and writer,
// the build's connections and next-hop table, the search rules, the costs
// and the node lists. The graphs stand in an empty world (nothing blocks),
// with their points more than 1500 apart so that only the given paths and
// links connect them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/zun_file.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"
#include "script/gameplay/pathfinding_graph.h"
#include "support/gzip_writer.h"

namespace
{

SPolyline MakePolyline(const std::vector<SVector3>& p_av)
{
    SPolyline Polyline;
    std::vector<SPolylinePoint> aPoints;
    for (const SVector3& v : p_av)
        aPoints.push_back({0, v});
    Polyline.SetPoints(aPoints);
    return Polyline;
}

class PathGraphTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitCollision(kCollisionGatheredCells);
        m_pWorld = std::make_unique<CVantorWorld>(nullptr);
        m_pGraph = std::make_unique<CPathfindingGraph>();
        m_pGraph->LoadOrBuild(true);
    }
    // A path whose points become consecutive nodes.
    void Path(const std::vector<SVector3>& p_av)
    {
        m_aPolylines.push_back(std::make_unique<SPolyline>(MakePolyline(p_av)));
        m_pGraph->AddPolylinePathPoints(*m_aPolylines.back());
    }
    void Link(const std::vector<SVector3>& p_av, bool p_bTwoWay)
    {
        m_aPolylines.push_back(std::make_unique<SPolyline>(MakePolyline(p_av)));
        m_pGraph->AddPolylineLinkPoints(*m_aPolylines.back(), p_bTwoWay);
    }
    // A straight chain of n nodes 1600 apart along x.
    void Chain(int32_t n, float z = 0.0f)
    {
        std::vector<SVector3> av;
        for (int32_t i = 0; i < n; ++i)
            av.push_back({1600.0f * float(i), 0.0f, z});
        Path(av);
    }

    std::unique_ptr<CVantorWorld> m_pWorld;
    std::unique_ptr<CPathfindingGraph> m_pGraph;
    std::vector<std::unique_ptr<SPolyline>> m_aPolylines;
};

SPathFile TwoNodeFile()
{
    SPathFile File;
    File.m_aNodes.resize(2);
    const float af0[3] = {1, 2, 3}, af1[3] = {4, 5, 6};
    std::memcpy(File.m_aNodes[0].m_anWhere, af0, 12);
    std::memcpy(File.m_aNodes[1].m_anWhere, af1, 12);
    File.m_aNodes[0].m_aConnections[0] = {5.2f, 1, e_PathLinkChain, 0};
    File.m_aNodes[0].m_nCount = 1;
    File.m_aNodes[1].m_aConnections[0] = {5.2f, 0, e_PathLinkChain, 0};
    File.m_aNodes[1].m_nCount = 1;
    File.m_aNodes[1].m_nLowMask = 0x81;
    File.m_aNodes[1].m_nHighMask = 0x01;
    File.m_nStride = 1;
    File.m_abNextHop = {0x10, 0x01};
    return File;
}

} // namespace

TEST(PathFile, RoundTripKeepsEveryFieldAndTheByteLayout)
{
    SPathFile File = TwoNodeFile();
    File.m_aNodes.push_back({});
    File.m_aNodes[2].m_nKind = e_PathNodeInstance;
    File.m_aNodes[2].m_anWhere[0] = 0x01000010;
    File.m_nStride = 2; // N = 3: R = 2, S = 6
    File.m_abNextHop = {0x10, 0x00, 0x01, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> aBytes = SerializePathfindingFile(File);
    ASSERT_EQ(aBytes.size(), 16u + 3u * 105u + 6u);
    int32_t anTail[3];
    std::memcpy(anTail, aBytes.data() + 4 + 3 * 105, 12);
    EXPECT_EQ(anTail[0], 6);
    EXPECT_EQ(anTail[1], 4);
    EXPECT_EQ(anTail[2], 2);
    // Node 1's masks at record offsets 97 and 101, its count at 96.
    EXPECT_EQ(aBytes[4 + 105 + 96], 1);
    EXPECT_EQ(aBytes[4 + 105 + 97], 0x81);
    EXPECT_EQ(aBytes[4 + 105 + 101], 0x01);

    SPathFile Read;
    std::string sWhy;
    ASSERT_TRUE(ParsePathfindingFile(aBytes.data(), aBytes.size(), Read, &sWhy)) << sWhy;
    EXPECT_EQ(SerializePathfindingFile(Read), aBytes);
    EXPECT_EQ(DumpPathfindingFile(Read), DumpPathfindingFile(File));
    EXPECT_EQ(Read.m_aNodes[2].m_anWhere[0], 0x01000010u);
    // Column 1 (odd) is the high nibble of byte 0; column 0 the low one.
    EXPECT_EQ(PathNextHopEntry(Read.m_abNextHop.data(), 2, 0, 1), 1);
    EXPECT_EQ(PathNextHopEntry(Read.m_abNextHop.data(), 2, 0, 0), 0);
    EXPECT_EQ(PathNextHopEntry(Read.m_abNextHop.data(), 2, 1, 0), 1);
}

// A level without a pathfinding file runs with an empty graph, which the
// game serialises: no nodes and no next-hop table, read back the same.
TEST(PathFile, AnEmptyGraphRoundTrips)
{
    const SPathFile Empty;
    const std::vector<uint8_t> aBytes = SerializePathfindingFile(Empty);
    SPathFile Read;
    std::string sWhy;
    ASSERT_TRUE(ParsePathfindingFile(aBytes.data(), aBytes.size(), Read, &sWhy)) << sWhy;
    EXPECT_TRUE(Read.m_aNodes.empty());
    EXPECT_EQ(SerializePathfindingFile(Read), aBytes);
}

TEST(PathFile, DamagedImagesAreRefused)
{
    const std::vector<uint8_t> aGood = SerializePathfindingFile(TwoNodeFile());
    auto Patch = [&](size_t p_nAt, std::vector<uint8_t> p_aBytes) {
        std::vector<uint8_t> a = aGood;
        std::memcpy(a.data() + p_nAt, p_aBytes.data(), p_aBytes.size());
        return a;
    };
    auto PatchFloat = [&](size_t p_nAt, float p_f) {
        std::vector<uint8_t> ab(4);
        std::memcpy(ab.data(), &p_f, 4);
        return Patch(p_nAt, ab);
    };
    const float fInf = std::numeric_limits<float>::infinity();
    std::vector<uint8_t> aShort = aGood;
    aShort.pop_back();
    std::vector<uint8_t> aLong = aGood;
    aLong.push_back(0);
    const size_t nTail = 4 + 2 * 105;
    struct SCase
    {
        const char* m_sz;
        std::vector<uint8_t> m_a;
    };
    const SCase aCases[] = {
        {"truncated", aShort},
        {"trailing bytes", aLong},
        {"empty", {}},
        {"6001 nodes", Patch(0, {0x71, 0x17, 0, 0})},
        {"negative count of nodes", Patch(0, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"node kind 2", Patch(4, {2, 0, 0, 0})},
        {"11 connections", Patch(4 + 96, {11})},
        {"negative connections", Patch(4 + 96, {0xFF})},
        {"neighbour outside the graph", Patch(4 + 16 + 4, {2, 0})},
        {"negative neighbour", Patch(4 + 16 + 4, {0xFF, 0xFF})},
        {"5 bits per entry", Patch(nTail + 4, {5, 0, 0, 0})},
        {"wrong stride", Patch(nTail + 8, {2, 0, 0, 0})},
        {"wrong table size", Patch(nTail, {3, 0, 0, 0})},
        {"entry past the node's connections", Patch(nTail + 12, {0x20})},
        // Node 0's place at record offsets 4-15, its first length at 16.
        {"place of NaN", PatchFloat(4 + 4, std::nanf(""))},
        {"infinite height", PatchFloat(4 + 8, -fInf)},
        {"length of NaN", PatchFloat(4 + 16, std::nanf(""))},
        {"infinite length", PatchFloat(4 + 16, fInf)},
        {"negative length", PatchFloat(4 + 16, -5.2f)},
    };
    for (const SCase& rCase : aCases)
    {
        SCOPED_TRACE(rCase.m_sz);
        SPathFile File;
        std::string sWhy;
        EXPECT_FALSE(ParsePathfindingFile(rCase.m_a.data(), rCase.m_a.size(), File, &sWhy));
        EXPECT_FALSE(sWhy.empty());
        // The graph refuses it too and goes back to building.
        CPathfindingGraph Graph;
        EXPECT_FALSE(Graph.LoadFromImage(rCase.m_a.data(), rCase.m_a.size()));
    }
}

TEST_F(PathGraphTest, PathsOfOneAndTwoPointsAndTheInclusivePairLimit)
{
    Path({{0, 0, 0}});                   // node 0, alone
    Path({{0, 0, 5000}, {1000, 0, 5000}}); // nodes 1-2, a chain both ways
    Path({{0, 0, 10000}});               // node 3
    Path({{1500, 0, 10000}});            // node 4: exactly 1500 from node 3
    Path({{0, 0, 15000}});               // node 5
    Path({{1500.01f, 0, 15000}});        // node 6: just beyond
    m_pGraph->Build();
    ASSERT_EQ(m_pGraph->GetNodeCount(), 7);
    EXPECT_EQ(m_pGraph->GetNode(0)->m_nCount, 0);
    const SPathNode* p1 = m_pGraph->GetNode(1);
    ASSERT_EQ(p1->m_nCount, 1);
    EXPECT_EQ(p1->m_aConnections[0].m_nNeighbour, 2);
    EXPECT_EQ(p1->m_aConnections[0].m_nKind, e_PathLinkChain);
    EXPECT_FLOAT_EQ(p1->m_aConnections[0].m_fLength, 1000.0f);
    EXPECT_EQ(m_pGraph->GetNode(2)->m_aConnections[0].m_nNeighbour, 1);
    EXPECT_EQ(m_pGraph->GetNode(3)->FindConnectionTo(4), 0);
    EXPECT_EQ(m_pGraph->GetNode(3)->m_aConnections[0].m_nKind, e_PathLinkAutomatic);
    EXPECT_EQ(m_pGraph->GetNode(5)->m_nCount, 0);
    EXPECT_EQ(m_pGraph->NextHop(1, 2), 2);
    EXPECT_EQ(m_pGraph->NextHop(0, 1), -1);
    EXPECT_EQ(m_pGraph->NextHop(1, 1), -1);
    // Built graphs answer no more registrations.
    EXPECT_EQ(m_pGraph->AddInstanceNode(nullptr), -1);
}

TEST_F(PathGraphTest, SearchTakesTheCheaperWayAndWeightsAbove500ForbidEntry)
{
    // A square: 0 -> 1 -> 2 on one side (a path), 0 -> 3 -> 2 on the other
    // (node 3 joined by a link).
    Path({{0, 0, 0}, {1600, 0, 0}, {1600, 0, 1600}});
    Path({{0, 0, 1600}});
    Link({{0, 0, 0}, {0, 0, 1600}, {1600, 0, 1600}}, true);
    m_pGraph->Build();
    ASSERT_EQ(m_pGraph->GetNodeCount(), 4);
    SPathWaypoint aWay[8];
    auto Way = [&](int32_t n) {
        std::vector<int32_t> an;
        for (int32_t i = 0; i < n; ++i)
        {
            SVector3 v = aWay[i].GetPoint();
            an.push_back(v.z > 0 ? (v.x > 0 ? 2 : 3) : (v.x > 0 ? 1 : 0));
        }
        return an;
    };
    // Both sides cost the same; the later opened side (the link's, slot 1) wins.
    ASSERT_EQ(m_pGraph->SearchPath(0, 2, aWay, 8), 3);
    const std::vector<int32_t> aFirst = Way(3);
    // Raise the side that was taken: the other one is used.
    float* pWeights = m_pGraph->GetConnectionWeights(0);
    ASSERT_NE(pWeights, nullptr);
    const int32_t nTaken = m_pGraph->GetNode(0)->FindConnectionTo(aFirst[1]);
    const int32_t nOther = m_pGraph->GetNode(0)->FindConnectionTo(aFirst[1] == 1 ? 3 : 1);
    pWeights[nTaken] = 2.0f;
    ASSERT_EQ(m_pGraph->SearchPath(0, 2, aWay, 8), 3);
    EXPECT_NE(Way(3)[1], aFirst[1]);
    // 500 on the other side still lets the search in; 501 does not.
    pWeights[nOther] = 500.0f;
    ASSERT_EQ(m_pGraph->SearchPath(0, 2, aWay, 8), 3);
    EXPECT_EQ(Way(3)[1], aFirst[1]);
    pWeights[nTaken] = 501.0f;
    pWeights[nOther] = 501.0f;
    EXPECT_EQ(m_pGraph->SearchPath(0, 2, aWay, 8), -1);
    // The next-hop table ignores weights.
    EXPECT_NE(m_pGraph->NextHop(0, 2), -1);
}

TEST_F(PathGraphTest, LongWaysKeepTheNodesNearestTheStartAndLengthsFollowTheTable)
{
    Chain(150);
    Path({{0, 0, 8000}}); // unreachable
    m_pGraph->Build();
    std::vector<SPathWaypoint> aWay(101);
    ASSERT_EQ(m_pGraph->SearchPath(0, 149, aWay.data(), 100), 100);
    EXPECT_FLOAT_EQ(aWay[0].GetPoint().x, 0.0f);
    EXPECT_FLOAT_EQ(aWay[99].GetPoint().x, 1600.0f * 99);
    EXPECT_FLOAT_EQ(m_pGraph->GetNodePathLength(0, 3), 4800.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetNodePathLength(2, 2), 0.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetNodePathLength(-1, 2), -1.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetNodePathLength(0, 150), 1.0e17f);
    // The end point follows the kept nodes; the last node goes when the end
    // is in sight of the one before.
    SVector3 vStart = {-300, 0, 0}, vEnd = {1600.0f * 149 + 300, 0, 0};
    const int32_t n = m_pGraph->FindPath(vStart, vEnd, aWay.data(), 100);
    ASSERT_EQ(n, 100);
    EXPECT_FLOAT_EQ(aWay[98].GetPoint().x, 1600.0f * 98);
    EXPECT_FLOAT_EQ(aWay[99].GetPoint().x, vEnd.x);
    // The goal unreachable in the table: -1 without a search.
    EXPECT_EQ(m_pGraph->FindPath(vStart, {0, 0, 8000}, aWay.data(), 100), -1);
}

TEST(PathGraphFile, AWalkOfACyclicTableEnds)
{
    // Two nodes that name each other as the way to a third: a file no build
    // writes, but one the reader accepts. The length walk stops.
    SPathFile File = TwoNodeFile();
    File.m_aNodes.push_back({});
    File.m_nStride = 2;
    File.m_abNextHop = {0x10, 0x01, 0x01, 0x01, 0x00, 0x00};
    const std::vector<uint8_t> aBytes = SerializePathfindingFile(File);
    CPathfindingGraph Graph;
    ASSERT_TRUE(Graph.LoadFromImage(aBytes.data(), aBytes.size()));
    EXPECT_EQ(Graph.NextHop(0, 2), 1);
    EXPECT_EQ(Graph.NextHop(1, 2), 0);
    EXPECT_FLOAT_EQ(Graph.GetNodePathLength(0, 2), 1.0e17f);
}

TEST_F(PathGraphTest, DirectWaysAndSharedNearestNodes)
{
    Chain(3);
    m_pGraph->Build();
    SPathWaypoint aWay[4];
    // 1999 apart with nothing between: the end point itself, not raised.
    ASSERT_EQ(m_pGraph->FindPath({0, 0, 5000}, {1999, 0, 5000}, aWay, 3), 1);
    EXPECT_EQ(aWay[0].m_nKind, e_PathNodePoint);
    EXPECT_FLOAT_EQ(aWay[0].GetPoint().x, 1999.0f);
    EXPECT_FLOAT_EQ(aWay[0].GetPoint().y, 0.0f);
    // 2200 apart, both ends nearest to node 0: that node, then the end point.
    ASSERT_EQ(m_pGraph->FindPath({-1500, 0, 0}, {700, 0, 0}, aWay, 3), 2);
    EXPECT_FLOAT_EQ(aWay[0].GetPoint().x, 0.0f);
    EXPECT_FLOAT_EQ(aWay[1].GetPoint().x, 700.0f);
    // Every node more than 150 above or below: none.
    EXPECT_EQ(m_pGraph->FindNearestNode({0, 300, 0}, {0, 0, 0}, true, false), -1);
    EXPECT_EQ(m_pGraph->FindNearestNode({0, 200, 0}, {0, 0, 0}, true, false), 0);
}

TEST_F(PathGraphTest, CostsAndNodeLists)
{
    Chain(4);
    m_pGraph->Build();
    // A cost around node 1 raises all of its connections and those of its
    // neighbours that enter the sphere.
    m_pGraph->AddCostAround({1600, 60, 0}, 150, 900000);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(1)[0], 900001.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(1)[1], 900001.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(0)[0], 900001.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(3)[0], 1.0f);
    m_pGraph->AddCostAround({1600, 60, 0}, 150, -900000);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(0)[0], 1.0f);
    // Across the chain between nodes 2 and 3; a weight of 10 is left alone.
    m_pGraph->GetConnectionWeights(3)[0] = 10.0f;
    m_pGraph->SetCostAcross({4000, 0, -100}, {4000, 0, 100}, 0.0f, 3.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(2)[1], 3.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(3)[0], 10.0f);
    EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(1)[1], 1.0f);
    EXPECT_EQ(m_pGraph->GetConnectionWeights(4), nullptr);
    EXPECT_TRUE(m_pGraph->IsAnyNodeWithin({0, 60, 0}, 1));
    EXPECT_FALSE(m_pGraph->IsAnyNodeWithin({0, 61, 0}, 1));

    int16_t anList[16];
    int32_t nCount = 0;
    EXPECT_EQ(m_pGraph->GetAllNodes(anList, &nCount, 16000), 4);
    EXPECT_EQ(nCount, 4);
    EXPECT_EQ(anList[3], 3);
    // Removing the first of [1, 2, 3]: the last takes its place.
    int16_t anThree[3] = {1, 2, 3};
    nCount = 3;
    m_pGraph->KeepNodesInDistanceRange(anThree, &nCount, {4000, 60, 0}, 0, 1000);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(anThree[0], 3);
    EXPECT_EQ(anThree[1], 2);
    nCount = m_pGraph->GetAllNodes(anList, &nCount, 16);
    m_pGraph->KeepNodesInFront(anList, &nCount, {1600, 0, 0}, {1, 0, 0});
    EXPECT_EQ(nCount, 3);
    m_pGraph->KeepNodesInHeightRange(anList, &nCount, 0, 59);
    EXPECT_EQ(nCount, 0);
}

TEST_F(PathGraphTest, AFullNodeTakesAnAutomaticConnectionOnlyInPlaceOfALongerOne)
{
    Path({{0, 0, 0}});      // node 0, the centre
    Path({{1400, 0, 0}});   // node 1: 1400 away
    Path({{0, 0, -500}});   // node 2: 500 away, joined later
    Path({{-1450, 0, 0}});  // node 3: 1450 away
    for (int32_t i = 1; i <= 9; ++i)
    {
        // Nine far nodes fill the centre's slots through path links.
        Path({{0, 0, 10000.0f * float(i)}});
        Link({{0, 0, 0}, {0, 0, 10000.0f * float(i)}}, true);
    }
    m_pGraph->Build();
    const SPathNode* pCentre = m_pGraph->GetNode(0);
    ASSERT_EQ(pCentre->m_nCount, 10);
    // Node 1 took the tenth slot, node 2 (shorter) displaced it, node 3
    // (longer than every automatic connection left) found no slot.
    EXPECT_EQ(pCentre->FindConnectionTo(1), -1);
    EXPECT_EQ(pCentre->FindConnectionTo(2), 9);
    EXPECT_EQ(pCentre->FindConnectionTo(3), -1);
    EXPECT_EQ(m_pGraph->GetNode(1)->FindConnectionTo(0), -1);
    EXPECT_EQ(m_pGraph->GetNode(2)->FindConnectionTo(0), 0);
    EXPECT_EQ(pCentre->m_aConnections[0].m_nKind, e_PathLinkPath);
}

TEST_F(PathGraphTest, TooManyNodesOrPathLinksEndTheProgramWithAReport)
{
    // The report reaches stderr (and the log) even after start-up, when
    // message boxes show nothing.
    const bool bBoxes = IsErrorBoxEnabled();
    SetErrorBoxEnabled(false);
    std::vector<SVector3> av(kPathMaxNodes, SVector3{0, 0, 0});
    Path(av);
    EXPECT_EQ(m_pGraph->GetNodeCount(), kPathMaxNodes);
    EXPECT_EXIT(Path({{0, 0, 0}}), ::testing::ExitedWithCode(1), "MAX DE NOEUDS ATTEINT POUR CREATION DE GRAPHE");
    for (int32_t i = 0; i < kPathMaxSources; ++i)
        Link({{0, 0, 0}, {1, 0, 0}}, false);
    EXPECT_EXIT(Link({{0, 0, 0}, {1, 0, 0}}, false), ::testing::ExitedWithCode(1),
                "MAX DE CONNEXIONS ATTEINT POUR CREATION DE GRAPHE");
    SetErrorBoxEnabled(bBoxes);
}

TEST_F(PathGraphTest, TheNearestNodeBehindAWallGivesWayToTheNextInSight)
{
    // A wall along z = 0 from x = -500 to 500.
    CWorldBuilder Builder;
    std::string sWhy;
    ASSERT_TRUE(Builder.AddBox({-2000, -20, -2000}, {2000, 0, 2000}, 0, 0, &sWhy)) << sWhy;
    ASSERT_TRUE(Builder.AddBox({-500, 0, -20}, {500, 300, 20}, 0, 0, &sWhy)) << sWhy;
    SWorldGeometryFile Geometry;
    SVisibilityFile Visibility;
    ASSERT_TRUE(Builder.Build(SWorldBuildOptions(), Geometry, Visibility, sWhy)) << sWhy;
    ASSERT_TRUE(m_pWorld->SetGeometry(Geometry));
    Path({{0, 0, -100}});  // node 0: nearest, behind the wall
    Path({{0, 0, 300}});   // node 1: in sight
    Path({{900, 0, 900}}); // node 2: in sight, farther
    m_pGraph->Build();
    EXPECT_EQ(m_pGraph->FindNearestNode({0, 0, 50}, {0, 0, 0}, false, false), 1);
    // From the other side of the wall the nearest is in sight.
    EXPECT_EQ(m_pGraph->FindNearestNode({0, 0, -50}, {0, 0, 0}, false, false), 0);
    // Skipping dearer nodes: a raised slot 0 takes node 1 out.
    m_pGraph->GetConnectionWeights(1)[0] = 2.0f;
    EXPECT_EQ(m_pGraph->FindNearestNode({0, 0, 50}, {0, 0, 0}, false, true), 2);
}

// A node whose place is not a number is never the nearest one, wherever it
// lies in the list.
TEST_F(PathGraphTest, ANodeNoDistanceReachesIsNeverTheNearest)
{
    Path({{std::nanf(""), 0, 0}});
    Chain(3, 5000.0f);
    EXPECT_EQ(m_pGraph->FindNearestNode({1700, 0, 5000}, {0, 0, 0}, true, false), 2);
    EXPECT_EQ(m_pGraph->FindNearestNode({-3000, 0, 0}, {0, 0, 0}, true, false), 1);
}

// Costs never take a weight below the default one (a cost removed that was
// never added), and costs or radii that are not numbers, or negative radii,
// change nothing.
TEST_F(PathGraphTest, CostsKeepWeightsAtTheDefaultOrAboveAndRefuseBadValues)
{
    Chain(4);
    m_pGraph->Build();
    const float fInf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* m_sz;
        float m_fRadius, m_fCost;
    } aCases[] = {{"cost removed", 150, -900000},  {"cost of NaN", 150, std::nanf("")},
                  {"infinite cost", 150, fInf},     {"infinite cost removed", 150, -fInf},
                  {"negative radius", -150, 900000}, {"radius of NaN", std::nanf(""), 900000}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_sz);
        m_pGraph->AddCostAround({1600, 60, 0}, c.m_fRadius, c.m_fCost);
        for (int32_t i = 0; i < m_pGraph->GetNodeCount(); ++i)
            for (int32_t k = 0; k < m_pGraph->GetNode(i)->m_nCount; ++k)
                EXPECT_FLOAT_EQ(m_pGraph->GetConnectionWeights(i)[k], 1.0f) << i << " " << k;
    }
    // Two large costs add up to the largest weight, not to infinity.
    m_pGraph->AddCostAround({1600, 60, 0}, 150, 3e38f);
    m_pGraph->AddCostAround({1600, 60, 0}, 150, 3e38f);
    EXPECT_EQ(m_pGraph->GetConnectionWeights(1)[0], std::numeric_limits<float>::max());
}

// The graph the game builds goes to its file through a temporary file and a
// rename: the file it replaces is never written in place (a second name of
// it keeps the old bytes) and nothing else is left in the folder.
TEST(PathGraphFile, ABuiltGraphReplacesItsFileWhole)
{
    FilesTest::CFolderScope Scope;
    InitCollision(kCollisionGatheredCells);
    CVantorWorld World(nullptr);
    char szComposed[kZunPathCapacity];
    std::string sPath;
    ASSERT_TRUE(BuildDataPath(szComposed, "Levels/T/T.pfd", nullptr));
    ASSERT_TRUE(ResolveDataPath(szComposed, true, sPath));
    const std::string sKept = sPath + ".old";
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    {
        FILE* p = std::fopen(sPath.c_str(), "wb");
        ASSERT_NE(p, nullptr);
        std::fputs("cut", p);
        std::fclose(p);
    }
    std::filesystem::create_hard_link(sPath, sKept);

    CPathfindingGraph Graph;
    Graph.SetFileName("Levels/T/T");
    Graph.LoadOrBuild(false); // the cut file is refused: built again
    const SPolyline Polyline = MakePolyline({{0, 0, 0}, {1000, 0, 0}});
    Graph.AddPolylinePathPoints(Polyline);
    Graph.Prepare();
    EXPECT_EQ(Graph.GetNodeCount(), 2);

    std::vector<uint8_t> ab;
    {
        FILE* p = std::fopen(sPath.c_str(), "rb");
        ASSERT_NE(p, nullptr);
        int c;
        while ((c = std::fgetc(p)) != EOF)
            ab.push_back(uint8_t(c));
        std::fclose(p);
    }
    SPathFile File;
    std::string sWhy;
    ASSERT_TRUE(ParsePathfindingFile(ab.data(), ab.size(), File, &sWhy)) << sWhy;
    EXPECT_EQ(File.m_aNodes.size(), 2u);
    EXPECT_EQ(std::filesystem::file_size(sKept), 3u);
    size_t nEntries = 0;
    for ([[maybe_unused]] const auto& r : std::filesystem::directory_iterator(std::filesystem::path(sPath).parent_path()))
        ++nEntries;
    EXPECT_EQ(nEntries, 2u);
}
