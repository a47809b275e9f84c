#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"
#include "support/world_fixture.h"

namespace
{

struct SRandom
{
    uint32_t m_n = 2024;
    float Next(float p_fMin, float p_fMax)
    {
        m_n = m_n * 1664525u + 1013904223u;
        return p_fMin + (p_fMax - p_fMin) * static_cast<float>(m_n >> 8) / 16777216.0f;
    }
    int32_t Index(int32_t p_nCount) { return static_cast<int32_t>(Next(0.0f, static_cast<float>(p_nCount))) % p_nCount; }
};

constexpr float kStep = 50.0f;
constexpr int32_t kSquares = 24;

// A rough height field with walls, a ramp, a bridge and two floors 0.05
// apart, in cells of at most 4 faces whose lists run in varied orders.
SWorldGeometryFile RoughLevel()
{
    CWorldBuilder b;
    std::string sWhy;
    SRandom r;
    std::vector<float> afHeights((kSquares + 1) * (kSquares + 1));
    for (float& h : afHeights)
        h = std::floor(r.Next(-30.0f, 30.0f));
    EXPECT_TRUE(b.AddHeightField({0, 0, 0}, kStep, kSquares, kSquares, afHeights, 0, 0, &sWhy)) << sWhy;
    EXPECT_TRUE(b.AddBox({300, -40, 100}, {320, 200, 900}, 1, 0, &sWhy)) << sWhy;
    EXPECT_TRUE(b.AddBox({600, 80, 200}, {1000, 90, 260}, 1, 0, &sWhy)) << sWhy;
    EXPECT_TRUE(b.AddRamp(700, 1100, 800, 1000, 20, 0, 150, 2, 0, &sWhy)) << sWhy;
    EXPECT_TRUE(b.AddPolygon({{100, 120, 100}, {100, 120, 300}, {300, 120, 300}, {300, 120, 100}}, 0, 0, &sWhy));
    EXPECT_TRUE(
        b.AddPolygon({{100, 120.05f, 100}, {100, 120.05f, 300}, {300, 120.05f, 300}, {300, 120.05f, 100}}, 0, 0, &sWhy));
    SWorldBuildOptions o;
    o.m_nMaxFacesPerCell = 4;
    o.m_nMaxDepth = 20;
    SWorldGeometryFile g;
    SVisibilityFile v;
    EXPECT_TRUE(b.Build(o, g, v, sWhy)) << sWhy;
    for (size_t c = 0; c < g.m_aCollisionCells.size(); c += 2)
    {
        const std::span<int32_t> anFaces = g.GetCellFaces(g.m_aCollisionCells[c]);
        std::reverse(anFaces.begin(), anFaces.end());
    }
    return g;
}

struct SAnswer
{
    SCollisionResult m_Result;
    std::vector<int32_t> m_anCells;
};

template <class F> SAnswer Ask(F p_fnQuery)
{
    ResetCollisionResult();
    g_CollisionResult.m_nHitCell = 777; // a miss inside the world keeps it
    g_CollisionResult.m_fPlaneD = 5.0f;
    p_fnQuery();
    SAnswer a;
    a.m_Result = g_CollisionResult;
    a.m_anCells.assign(GetGatheredCells(), GetGatheredCells() + GetGatheredCellCount());
    return a;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The fields the queries write, compared bit for bit, and the visited cells.
void ExpectSame(const SAnswer& p_rWalk, const SAnswer& p_rTree, const char* p_szWhat, int p_nIndex)
{
    const SCollisionResult &a = p_rWalk.m_Result, &b = p_rTree.m_Result;
    EXPECT_EQ(a.m_nKind, b.m_nKind) << p_szWhat << " " << p_nIndex;
    EXPECT_EQ(a.m_nFace, b.m_nFace) << p_szWhat << " " << p_nIndex;
    EXPECT_EQ(a.m_nHitCell, b.m_nHitCell) << p_szWhat << " " << p_nIndex;
    EXPECT_TRUE(SameBits(a.m_fDistance, b.m_fDistance) && SameBits(a.m_fGroundHeight, b.m_fGroundHeight) &&
                SameBits(a.m_fPlaneD, b.m_fPlaneD) && SameBits(a.m_vNormal.x, b.m_vNormal.x) &&
                SameBits(a.m_vNormal.y, b.m_vNormal.y) && SameBits(a.m_vNormal.z, b.m_vNormal.z))
        << p_szWhat << " " << p_nIndex << ": " << a.m_fDistance << " / " << b.m_fDistance;
    EXPECT_EQ(p_rWalk.m_anCells, p_rTree.m_anCells) << p_szWhat << " " << p_nIndex;
}

class WorldFaceTreeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitCollision(kCollisionGatheredCells);
        m_pWorld = std::make_unique<CVantorWorld>(nullptr);
    }
    void TearDown() override { m_pWorld.reset(); }
    std::unique_ptr<CVantorWorld> m_pWorld;
};

} // namespace

TEST_F(WorldFaceTreeTest, BuiltWithTheGeometryAndFreedWithIt)
{
    EXPECT_TRUE(m_pWorld->m_FaceTree.IsEmpty()); // the default world has no faces
    ASSERT_TRUE(m_pWorld->SetGeometry(RoughLevel()));
    EXPECT_FALSE(m_pWorld->m_FaceTree.IsEmpty());
    m_pWorld->BuildDefaultWorld();
    EXPECT_TRUE(m_pWorld->m_FaceTree.IsEmpty());
    // Cells that do not meet their neighbours: no tree, the walk answers.
    SWorldGeometryFile g = WorldTest::TwoCellWorld();
    ASSERT_TRUE(m_pWorld->SetGeometry(g));
    EXPECT_FALSE(m_pWorld->m_FaceTree.IsEmpty());
    g.m_aCollisionCells[1].m_afBounds[0] = 10.0f;
    ASSERT_TRUE(m_pWorld->SetGeometry(g));
    EXPECT_TRUE(m_pWorld->m_FaceTree.IsEmpty());
    CollideSegment({-500, 100, 0}, {2500, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
}

// Four cells of a world round the origin, split at x = 0, then each half
// at its own height, the two heights one float apart (as the medians of two
// subtrees can fall): the cells across x = 0 share a rectangle one float
// high, whose middle rounds onto its low side. The link still reaches the
// cell there, so the cells tile the world and the tree is built; the
// queries across the thin rectangle give the walk's answers.
TEST_F(WorldFaceTreeTest, CellsMeetingOnASideOneFloatHighStillTileTheWorld)
{
    float fLow = -453.85f;
    float fHigh = std::nextafter(fLow, 0.0f);
    if (0.5f * (fLow + fHigh) != fLow)
    {
        fLow = fHigh;
        fHigh = std::nextafter(fLow, 0.0f);
    }
    ASSERT_EQ(0.5f * (fLow + fHigh), fLow);
    SWorldGeometryFile g = WorldTest::TwoCellWorld();
    const std::vector<int32_t> anAll = {WorldTest::e_FloorA, WorldTest::e_FloorB, WorldTest::e_StepTop,
                                        WorldTest::e_StepRiser, WorldTest::e_WallA, WorldTest::e_WallB};
    const float fSide = 3000.0f, fUp = 1000.0f;
    // Left below, left above, right below, right above.
    const float afBounds[4][6] = {{-fSide, 0, -fUp, fLow, -fSide, fSide},
                                  {-fSide, 0, fLow, fUp, -fSide, fSide},
                                  {0, fSide, -fUp, fHigh, -fSide, fSide},
                                  {0, fSide, fHigh, fUp, -fSide, fSide}};
    g.m_aCollisionCells.assign(4, SWorldFileCell());
    g.m_aLinkNodes.clear();
    for (int c = 0; c < 4; ++c)
    {
        SWorldFileCell& rCell = g.m_aCollisionCells[static_cast<size_t>(c)];
        std::copy(afBounds[c], afBounds[c] + 6, rCell.m_afBounds);
        g.SetCellFaces(rCell, anAll);
        rCell.m_nFirstLinkNode = static_cast<uint32_t>(g.m_aLinkNodes.size());
        rCell.m_anLinks[c % 2 ? 2 : 3] = -1 - (c ^ 1); // the other cell of its half
        if (c == 0)
            rCell.m_anLinks[1] = -3; // +x: right below reaches above left below's top
        if (c == 3)
            rCell.m_anLinks[0] = -2; // -x: left above starts below right above's bottom
        if (c == 1 || c == 2)
        {
            // The side across x = 0 meets both cells of the other half.
            const float fSplit = c == 1 ? fHigh : fLow;
            const int32_t nFirst = c == 1 ? 2 : 0;
            rCell.m_anLinks[c == 1 ? 1 : 0] = 0;
            g.m_aLinkNodes.push_back(STreeNode{1, -1, -fSplit, {-1 - nFirst, -2 - nFirst}});
            rCell.m_nLinkNodeCount = 1;
        }
    }
    g.m_aTree = {STreeNode{0, 0, 0.0f, {1, 2}}, STreeNode{1, -1, -fLow, {-1, -2}},
                 STreeNode{1, -1, -fHigh, {-3, -4}}};
    ASSERT_TRUE(m_pWorld->SetGeometry(g));
    CVantorWorld& w = *m_pWorld;
    // The one height of the shared rectangle past its low side lies in both
    // cells: each link finds the other there.
    EXPECT_EQ(w.FollowLink(w.m_aCollisionCells[2], 0, {0.0f, fHigh, 0.0f}), 1);
    EXPECT_EQ(w.FollowLink(w.m_aCollisionCells[1], 1, {0.0f, fHigh, 0.0f}), 2);
    ASSERT_FALSE(w.m_FaceTree.IsEmpty());
    int nHits = 0;
    for (float y : {fLow, fHigh, 0.0f, 20.0f})
        for (float fFrom : {-2500.0f, 2500.0f})
        {
            const SVector3 a = {fFrom, y, 0.0f}, b = {-fFrom, y + 100.0f, 0.0f};
            const SAnswer oWalk = Ask([&] { CollideSegmentByCells(a, b, -1); });
            const SAnswer oTree = Ask([&] { CollideSegment(a, b, -1); });
            ExpectSame(oWalk, oTree, "segment across x = 0", static_cast<int>(y));
            nHits += oWalk.m_Result.m_nKind == e_CollisionFace;
            const SVector3 p = {fFrom * 0.1f, y + 200.0f, 0.0f};
            const SAnswer oWalkProbe = Ask([&] { ProbeGroundByCells(p, -1); });
            const SAnswer oTreeProbe = Ask([&] { ProbeGround(p, -1); });
            ExpectSame(oWalkProbe, oTreeProbe, "probe", static_cast<int>(y));
            nHits += oWalkProbe.m_Result.m_nKind == e_CollisionFace;
        }
    EXPECT_GE(nHits, 4);
}

// Random segments in every direction and length, from anywhere (outside the
// world too), and axis-aligned ones through the grid's vertices and edges
// where faces tie; probes anywhere and on the grid lines; start cells
// unknown, right or wrong.
TEST_F(WorldFaceTreeTest, QueriesGiveTheCellWalksAnswers)
{
    ASSERT_TRUE(m_pWorld->SetGeometry(RoughLevel()));
    ASSERT_FALSE(m_pWorld->m_FaceTree.IsEmpty());
    CVantorWorld& w = *m_pWorld;
    const int32_t nCells = static_cast<int32_t>(w.m_aCollisionCells.size());
    const float fSize = kSquares * kStep;
    SRandom r;
    auto fnStartCell = [&](const SVector3& p, int k) {
        return k % 4 == 1 ? w.FindCollisionCell(p) : k % 4 == 3 ? r.Index(nCells) : -1;
    };
    int nHits = 0;
    for (int k = 0; k < 2000; ++k)
    {
        SVector3 a, b;
        if (k % 5 == 4)
        {
            // Along an axis through grid vertices.
            a = {kStep * r.Index(kSquares + 1), std::floor(r.Next(-40.0f, 140.0f)), kStep * r.Index(kSquares + 1)};
            b = a;
            const float fLength = r.Next(-600.0f, 600.0f);
            (k % 3 == 0 ? b.x : k % 3 == 1 ? b.y : b.z) += fLength;
        }
        else
        {
            a = {r.Next(-100.0f, fSize + 100.0f), r.Next(-60.0f, 200.0f), r.Next(-100.0f, fSize + 100.0f)};
            const float fLength = k % 2 ? r.Next(1.0f, 100.0f) : r.Next(100.0f, 2000.0f);
            SVector3 d = {r.Next(-1.0f, 1.0f), r.Next(-1.0f, 1.0f), r.Next(-1.0f, 1.0f)};
            const float fNorm = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + 1e-6f;
            b = {a.x + fLength * d.x / fNorm, a.y + fLength * d.y / fNorm, a.z + fLength * d.z / fNorm};
        }
        const int32_t nCell = fnStartCell(a, k);
        const SAnswer oWalk = Ask([&] { CollideSegmentByCells(a, b, nCell); });
        const SAnswer oTree = Ask([&] { CollideSegment(a, b, nCell); });
        ExpectSame(oWalk, oTree, "segment", k);
        nHits += oWalk.m_Result.m_nKind == e_CollisionFace;
    }
    EXPECT_GT(nHits, 250);
    nHits = 0;
    for (int k = 0; k < 2000; ++k)
    {
        SVector3 p = {r.Next(-100.0f, fSize + 100.0f), r.Next(-50.0f, 250.0f), r.Next(-100.0f, fSize + 100.0f)};
        if (k % 3 == 2)
            p.x = kStep * r.Index(kSquares + 1);
        if (k % 6 == 5)
            p.z = kStep * r.Index(kSquares + 1);
        const int32_t nCell = fnStartCell(p, k);
        const SAnswer oWalk = Ask([&] { ProbeGroundByCells(p, nCell); });
        const SAnswer oTree = Ask([&] { ProbeGround(p, nCell); });
        ExpectSame(oWalk, oTree, "probe", k);
        nHits += oWalk.m_Result.m_nKind == e_CollisionFace;
    }
    EXPECT_GT(nHits, 1000);
}

// The ground probe walks the binary tree folded four children a node: on
// every point of a table (random, on the grid lines, on cell corners and
// sides, on a wall's face plane) the folded walk must list the binary walk's
// hits, in its order, with the same floats.
TEST_F(WorldFaceTreeTest, FoldedNodesGiveTheBinaryWalksGroundHits)
{
    ASSERT_TRUE(m_pWorld->SetGeometry(RoughLevel()));
    // The world's tree drops its binary nodes once folded.
    EXPECT_TRUE(m_pWorld->m_FaceTree.HasWideNodes());
    EXPECT_FALSE(m_pWorld->m_FaceTree.HasBinaryNodes());
    CWorldFaceTree Tree;
    ASSERT_TRUE(Tree.Build(*m_pWorld, true));
    ASSERT_TRUE(Tree.HasWideNodes());
    ASSERT_TRUE(Tree.HasBinaryNodes());
    std::vector<SVector3> avPoints;
    SRandom r;
    const float fSize = kSquares * kStep;
    for (int k = 0; k < 3000; ++k)
        avPoints.push_back({r.Next(-100.0f, fSize + 100.0f), r.Next(-50.0f, 250.0f), r.Next(-100.0f, fSize + 100.0f)});
    for (int k = 0; k < 600; ++k)
        avPoints.push_back({kStep * r.Index(kSquares + 1), r.Next(-50.0f, 250.0f), kStep * r.Index(kSquares + 1)});
    for (const CVantorCell& c : m_pWorld->m_aCollisionCells)
    {
        const float* b = c.m_afBounds;
        avPoints.push_back({b[0], b[3], b[4]});
        avPoints.push_back({b[1], 0.5f * (b[2] + b[3]), 0.5f * (b[4] + b[5])});
    }
    for (float z : {100.0f, 500.0f, 900.0f})
        for (float y : {-40.0f, 0.0f, 200.0f, 250.0f})
            for (float x : {300.0f, 320.0f})
                avPoints.push_back({x, y, z});
    std::vector<SFaceTreeHit> aWide, aBinary;
    size_t nHits = 0;
    for (size_t k = 0; k < avPoints.size(); ++k)
    {
        const SVector3& p = avPoints[k];
        ASSERT_TRUE(Tree.CollectGroundHits(p, aWide));
        ASSERT_TRUE(Tree.CollectGroundHitsBinary(p, aBinary));
        ASSERT_EQ(aWide.size(), aBinary.size()) << k;
        for (size_t i = 0; i < aWide.size(); ++i)
        {
            EXPECT_EQ(aWide[i].m_nRecord, aBinary[i].m_nRecord) << k;
            EXPECT_TRUE(SameBits(aWide[i].m_fT, aBinary[i].m_fT) && SameBits(aWide[i].m_fND, aBinary[i].m_fND)) << k;
        }
        nHits += aWide.size();
    }
    EXPECT_GT(nHits, avPoints.size());
}

// Probes where the tree's answer has to find the walk's cell from a point
// on a side: on every cell's corners and side centres, at its top, bottom and
// middle; on the walls' face planes (a probe down a vertical face); and a
// world of one leaf (three faces listed).
TEST_F(WorldFaceTreeTest, ProbesOnCellSidesAndFacePlanesGiveTheCellWalksAnswers)
{
    ASSERT_TRUE(m_pWorld->SetGeometry(RoughLevel()));
    CVantorWorld& w = *m_pWorld;
    std::vector<SVector3> avPoints;
    for (const CVantorCell& c : w.m_aCollisionCells)
    {
        const float* b = c.m_afBounds;
        for (float y : {b[2], 0.5f * (b[2] + b[3]), b[3]})
        {
            avPoints.push_back({b[0], y, b[4]});
            avPoints.push_back({b[1], y, b[5]});
            avPoints.push_back({b[0], y, 0.5f * (b[4] + b[5])});
            avPoints.push_back({0.5f * (b[0] + b[1]), y, b[5]});
        }
    }
    // The wall from (300, -40, 100) to (320, 200, 900): its sides, its top
    // and its edges.
    for (float x : {300.0f, 310.0f, 320.0f})
        for (float z : {100.0f, 400.0f, 900.0f})
            for (float y : {-40.0f, 10.0f, 200.0f, 300.0f})
                avPoints.push_back({x, y, z});
    int nHits = 0;
    for (size_t k = 0; k < avPoints.size(); ++k)
    {
        const SVector3& p = avPoints[k];
        for (int32_t nCell : {-1, w.FindCollisionCell(p)})
        {
            const SAnswer oWalk = Ask([&] { ProbeGroundByCells(p, nCell); });
            const SAnswer oTree = Ask([&] { ProbeGround(p, nCell); });
            ExpectSame(oWalk, oTree, "probe", static_cast<int>(k));
            nHits += oWalk.m_Result.m_nKind == e_CollisionFace;
        }
    }
    EXPECT_GT(nHits, static_cast<int>(avPoints.size() / 2));

    SWorldGeometryFile g = WorldTest::TwoCellWorld();
    g.SetCellFaces(g.m_aCollisionCells[1], {WorldTest::e_FloorA, WorldTest::e_FloorB, WorldTest::e_StepTop});
    ASSERT_TRUE(w.SetGeometry(g));
    ASSERT_TRUE(w.m_FaceTree.HasWideNodes());
    int nLeafHits = 0;
    for (float x : {-100.0f, 0.0f, 499.0f, 500.0f, 700.0f, 900.0f, 1500.0f})
        for (float y : {-1.0f, 0.0f, 20.0f, 40.0f, 100.0f})
        {
            const SVector3 p = {x, y, 0.0f};
            const SAnswer oWalk = Ask([&] { ProbeGroundByCells(p, -1); });
            const SAnswer oTree = Ask([&] { ProbeGround(p, -1); });
            ExpectSame(oWalk, oTree, "one-leaf probe", static_cast<int>(x + y));
            nLeafHits += oWalk.m_Result.m_nKind == e_CollisionFace;
        }
    EXPECT_GT(nLeafHits, 10);
}

// Segments the wide nodes' slab test meets edge-on: along cells' edges and
// through their corners in each axis, straight down the walls' face planes,
// flat on a wall's top, and of no length.
TEST_F(WorldFaceTreeTest, SegmentsAlongCellSidesAndFacePlanesGiveTheCellWalksAnswers)
{
    ASSERT_TRUE(m_pWorld->SetGeometry(RoughLevel()));
    CVantorWorld& w = *m_pWorld;
    std::vector<std::pair<SVector3, SVector3>> aSegments;
    for (size_t c = 0; c < w.m_aCollisionCells.size(); c += 3)
    {
        const float* b = w.m_aCollisionCells[c].m_afBounds;
        aSegments.push_back({{b[0], b[3], b[4]}, {b[0], b[2] - 50.0f, b[4]}});
        aSegments.push_back({{b[0], 0.5f * (b[2] + b[3]), b[4]}, {b[1] + 300.0f, 0.5f * (b[2] + b[3]), b[4]}});
        aSegments.push_back({{b[1], b[2], b[4]}, {b[1], b[2], b[5] + 300.0f}});
        aSegments.push_back({{b[0], b[3], b[4]}, {b[1], b[2], b[5]}});
    }
    for (float x : {300.0f, 320.0f})
        for (float z : {100.0f, 500.0f, 900.0f})
            aSegments.push_back({{x, 250.0f, z}, {x, -100.0f, z}});
    aSegments.push_back({{290.0f, 200.0f, 500.0f}, {330.0f, 200.0f, 500.0f}});
    aSegments.push_back({{310.0f, 200.0f, 50.0f}, {310.0f, 200.0f, 950.0f}});
    aSegments.push_back({{310.0f, 210.0f, 500.0f}, {310.0f, 210.0f, 500.0f}});
    aSegments.push_back({{500.0f, 0.0f, 500.0f}, {500.0f, 0.0f, 500.0f}});
    int nHits = 0;
    for (size_t k = 0; k < aSegments.size(); ++k)
    {
        const auto& [a, b] = aSegments[k];
        for (int32_t nCell : {-1, w.FindCollisionCell(a)})
        {
            const SAnswer oWalk = Ask([&] { CollideSegmentByCells(a, b, nCell); });
            const SAnswer oTree = Ask([&] { CollideSegment(a, b, nCell); });
            ExpectSame(oWalk, oTree, "segment", static_cast<int>(k));
            nHits += oWalk.m_Result.m_nKind == e_CollisionFace;
        }
    }
    EXPECT_GT(nHits, 20);
}

// A face listed more than once by a cell (next to itself or not) names that
// cell once; a face two cells list names both, in the cells' order.
TEST_F(WorldFaceTreeTest, RecordsNameEachListingCellOnce)
{
    using namespace WorldTest;
    SWorldGeometryFile g = TwoCellWorld();
    g.SetCellFaces(g.m_aCollisionCells[0], {e_FloorA, e_FloorB, e_FloorA, e_FloorA});
    g.SetCellFaces(g.m_aCollisionCells[1],
                   {e_StepTop, e_FloorA, e_StepTop, e_StepTop, e_FloorB, e_StepRiser, e_WallA, e_WallB, e_WallA});
    ASSERT_TRUE(m_pWorld->SetGeometry(g));
    ASSERT_FALSE(m_pWorld->m_FaceTree.IsEmpty());
    const CWorldFaceTree& t = m_pWorld->m_FaceTree;
    std::vector<std::vector<int32_t>> aanCells(e_TwoCellFaceCount);
    for (int32_t r = 0; r < e_TwoCellFaceCount; ++r)
    {
        const SFaceTreeRecord& rRecord = t.GetRecord(r);
        ASSERT_GE(rRecord.m_nFace, 0);
        ASSERT_LT(rRecord.m_nFace, e_TwoCellFaceCount);
        for (int32_t k = 0; k < rRecord.m_nCellCount; ++k)
        {
            aanCells[static_cast<size_t>(rRecord.m_nFace)].push_back(t.GetRecordCells(r)[k]);
        }
    }
    const std::vector<int32_t> anBoth = {0, 1}, anSecond = {1};
    EXPECT_EQ(aanCells[e_FloorA], anBoth);
    EXPECT_EQ(aanCells[e_FloorB], anBoth);
    for (int32_t f : {e_StepTop, e_StepRiser, e_WallA, e_WallB})
        EXPECT_EQ(aanCells[static_cast<size_t>(f)], anSecond) << f;
    EXPECT_TRUE(t.RecordInCell(0, t.GetRecordCells(0)[0]));
}

namespace
{

// The tiling check as a reader would first write it: each link's cells
// gathered, then each one walked to again at the middle of the rectangle it
// shares with the side.
bool TilesByGatherAndFollow(const CVantorWorld& w)
{
    const auto& aCells = w.m_aCollisionCells;
    float afBox[6];
    for (int k = 0; k < 6; ++k)
        afBox[k] = aCells[0].m_afBounds[k];
    for (const CVantorCell& c : aCells)
        for (int k = 0; k < 6; ++k)
            afBox[k] = k % 2 ? std::max(afBox[k], c.m_afBounds[k]) : std::min(afBox[k], c.m_afBounds[k]);
    double fVolume = 0.0;
    std::vector<int32_t> anLinked;
    for (size_t i = 0; i < aCells.size(); ++i)
    {
        const CVantorCell& c = aCells[i];
        const float* b = c.m_afBounds;
        if (w.FindCollisionCell({0.5f * (b[0] + b[1]), 0.5f * (b[2] + b[3]), 0.5f * (b[4] + b[5])}) !=
            static_cast<int32_t>(i))
            return false;
        fVolume += (double(b[1]) - b[0]) * (double(b[3]) - b[2]) * (double(b[5]) - b[4]);
        for (int s = 0; s < 6; ++s)
        {
            anLinked.clear();
            w.GatherLinkCells(c, s, anLinked);
            if (anLinked.empty() && (c.m_anLinks[s] != kWorldLinkNone || b[s] != afBox[s]))
                return false;
            const int a = s / 2, u = (a + 1) % 3, v = (a + 2) % 3;
            for (int32_t n : anLinked)
            {
                if (n < 0 || n >= static_cast<int32_t>(aCells.size()))
                    return false;
                const float* nb = aCells[static_cast<size_t>(n)].m_afBounds;
                const float u0 = std::max(b[2 * u], nb[2 * u]), u1 = std::min(b[2 * u + 1], nb[2 * u + 1]);
                const float v0 = std::max(b[2 * v], nb[2 * v]), v1 = std::min(b[2 * v + 1], nb[2 * v + 1]);
                if (nb[s ^ 1] != b[s] || !(u0 < u1) || !(v0 < v1))
                    return false;
                float afAt[3];
                afAt[a] = b[s];
                afAt[u] = 0.5f * (u0 + u1);
                afAt[v] = 0.5f * (v0 + v1);
                if (w.FollowLink(c, s, {afAt[0], afAt[1], afAt[2]}) != n)
                    return false;
            }
        }
    }
    const double fBox = (double(afBox[1]) - afBox[0]) * (double(afBox[3]) - afBox[2]) * (double(afBox[5]) - afBox[4]);
    return std::fabs(fVolume - fBox) <= 1.0e-6 * fBox;
}

// A small rough height field with a wall, in cells of at most two faces:
// many sides with a link tree of their own.
SWorldGeometryFile SmallLevel()
{
    CWorldBuilder b;
    std::string sWhy;
    SRandom r;
    std::vector<float> afHeights(7 * 7);
    for (float& h : afHeights)
        h = std::floor(r.Next(-30.0f, 30.0f));
    EXPECT_TRUE(b.AddHeightField({0, 0, 0}, kStep, 6, 6, afHeights, 0, 0, &sWhy)) << sWhy;
    EXPECT_TRUE(b.AddBox({100, -40, 20}, {120, 200, 250}, 1, 0, &sWhy)) << sWhy;
    SWorldBuildOptions o;
    o.m_nMaxFacesPerCell = 2;
    o.m_nMaxDepth = 20;
    SWorldGeometryFile g;
    SVisibilityFile v;
    EXPECT_TRUE(b.Build(o, g, v, sWhy)) << sWhy;
    return g;
}

} // namespace

// Link trees no file check lets through, or that reach a cell twice: split
// again above their root with both branches the same (shared nodes, twin
// leaves), with a branch to a wrong cell, outside the nodes or back up the
// tree, a ladder of nodes deeper than the walk's stack, or their splits
// moved. The build takes the world exactly when the gather-then-walk check
// does, and both answers occur.
TEST_F(WorldFaceTreeTest, OddLinkTreesAreJudgedAsTheGatherAndTheWalkJudgeThem)
{
    ASSERT_TRUE(m_pWorld->SetGeometry(SmallLevel()));
    CVantorWorld& w = *m_pWorld;
    ASSERT_FALSE(w.m_FaceTree.IsEmpty());
    ASSERT_TRUE(TilesByGatherAndFollow(w));
    enum EKind
    {
        e_Twin,
        e_WrongCell,
        e_Outside,
        e_Back,
        e_Ladder,
        e_Moved,
        e_KindCount
    };
    int32_t nTaken = 0, nRefused = 0, nInner = 0;
    for (size_t i = 0; i < w.m_aCollisionCells.size(); i += 9)
        for (int s = 0; s < 6; ++s)
            for (int nKind = 0; nKind < e_KindCount; ++nKind)
                for (float fAt : {0.5f, 0.3f, -0.5f})
                {
                    CVantorCell& c = w.m_aCollisionCells[i];
                    const int32_t nOld = c.m_anLinks[s];
                    if (nOld == kWorldLinkNone)
                        continue;
                    const std::span<const STreeNode> aKept = c.m_aLinkNodes;
                    const float* b = c.m_afBounds;
                    const int16_t u = static_cast<int16_t>((s / 2 + 1) % 3);
                    // The side's u range at fAt (below it when negative).
                    const float fSplit = b[2 * u] + fAt * (b[2 * u + 1] - b[2 * u]);
                    const int32_t K = nKind == e_Ladder ? 70 : nKind == e_Moved ? 0 : 1;
                    std::vector<STreeNode> aOwn(aKept.begin(), aKept.end());
                    const int32_t nStart = static_cast<int32_t>(aOwn.size());
                    const int32_t nRoot = nOld < 0 ? nOld : K;
                    for (int32_t k = 0; k < K; ++k)
                    {
                        STreeNode n{u, -1, -fSplit, {nRoot, nRoot}};
                        if (nKind == e_WrongCell)
                            n.m_anChild[1] = -1 - static_cast<int32_t>(i);
                        else if (nKind == e_Outside)
                            n.m_anChild[0] = 100000;
                        else if (nKind == e_Back)
                            n.m_anChild[0] = 0;
                        else if (nKind == e_Ladder)
                        {
                            // Every point takes the first branch; the gather
                            // climbs the ladder first.
                            n.m_nAxis = static_cast<int16_t>(k % 5);
                            n.m_fOffset = fAt < 0.0f ? 1.0e9f : -1.0e9f;
                            n.m_anChild[1] = k + 1 < K ? k + 1 : nRoot;
                        }
                        aOwn.push_back(n);
                    }
                    if (nOld >= 0)
                    {
                        ++nInner;
                        for (size_t j = static_cast<size_t>(nOld); j < aKept.size(); ++j)
                        {
                            STreeNode n = aKept[j];
                            for (int32_t& nChild : n.m_anChild)
                                nChild += nChild >= 0 ? K : 0;
                            if (nKind == e_Moved)
                                n.m_fOffset += fAt * (b[2 * n.m_nAxis + 1] - b[2 * n.m_nAxis]);
                            aOwn.push_back(n);
                        }
                    }
                    else if (nKind == e_Moved)
                        continue;
                    c.m_aLinkNodes = aOwn;
                    c.m_anLinks[s] = K == 0 && nOld < 0 ? nOld : nStart;
                    const bool bExpected = TilesByGatherAndFollow(w);
                    CWorldFaceTree t;
                    EXPECT_EQ(t.Build(w), bExpected) << "cell " << i << " side " << s << " kind " << nKind << " at " << fAt;
                    ++(bExpected ? nTaken : nRefused);
                    c.m_aLinkNodes = aKept;
                    c.m_anLinks[s] = nOld;
                }
    EXPECT_GT(nInner, 0);
    EXPECT_GT(nTaken, 0);
    EXPECT_GT(nRefused, 0);
}
