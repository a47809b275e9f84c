#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"
#include "scene/world/world_file.h"
#include "platform/zun_file.h"
#include "support/gzip_writer.h"
#include "support/world_fixture.h"

using namespace WorldTest;

namespace
{

template <typename T, typename U>
bool SameRun(std::span<T> a, std::span<U> b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

// Cells of two files: the same bounds, links, face lists and link nodes.
bool SameCells(const SWorldGeometryFile& fa, std::span<const SWorldFileCell> a, const SWorldGeometryFile& fb,
               std::span<const SWorldFileCell> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameRun(fa.GetCellFaces(a[i]), fb.GetCellFaces(b[i])) ||
            std::memcmp(a[i].m_afBounds, b[i].m_afBounds, 24) != 0 ||
            std::memcmp(a[i].m_anLinks, b[i].m_anLinks, 24) != 0 ||
            !SameRun(fa.GetLinkNodes(a[i]), fb.GetLinkNodes(b[i])))
            return false;
    return true;
}

std::vector<int32_t> PairWords(const SVisibilityFile& v, size_t c, size_t e)
{
    const std::span<const int32_t> an = v.GetPairWords(v.GetCellEntries(c)[e]);
    return std::vector<int32_t>(an.begin(), an.end());
}

void PutU32(std::vector<uint8_t>& p_a, size_t p_nAt, uint32_t p_n)
{
    for (int i = 0; i < 4; ++i)
        p_a[p_nAt + i] = static_cast<uint8_t>(p_n >> (8 * i));
}

} // namespace

TEST(WorldFileTest, GeometryRoundTripsFieldByField)
{
    SWorldGeometryFile w = TwoCellWorld();
    w.SetLinkNodes(w.m_aCollisionCells[1], {STreeNode{2, -1, -5.0f, {-1, -1}}});
    w.m_aCollisionCells[1].m_anLinks[4] = 0;
    std::vector<uint8_t> aBytes = WriteWorldGeometryFile(w);
    // Header, faces (7 words + indices each), zones, vertices, cells, tree, placement.
    size_t nExpected = 8 + (6 * 6 + 3 + 3 + 4 + 4 + 3 + 3) * 4 + 4 + 4 + 4 + 14 * 16 + 4 +
                       (4 + 2 * 4 + 24 + 24 + 4) + (4 + 6 * 4 + 24 + 24 + 4 + 16) + 4 + 16 + 4 + (4 + 24 + 24 + 4);
    EXPECT_EQ(aBytes.size(), nExpected);

    SWorldGeometryFile r;
    std::string sWhy;
    ASSERT_TRUE(ReadWorldGeometryFile(aBytes, r, sWhy)) << sWhy;
    ASSERT_EQ(r.m_aFaces.size(), w.m_aFaces.size());
    for (size_t i = 0; i < w.m_aFaces.size(); ++i)
    {
        EXPECT_TRUE(SameRun(r.GetFaceIndices(r.m_aFaces[i]), w.GetFaceIndices(w.m_aFaces[i]))) << i;
        EXPECT_EQ(std::memcmp(r.m_aFaces[i].m_afPlane, w.m_aFaces[i].m_afPlane, 16), 0);
    }
    EXPECT_EQ(r.m_anZoneEnds, w.m_anZoneEnds);
    ASSERT_EQ(r.m_aVertices.size(), w.m_aVertices.size());
    EXPECT_EQ(std::memcmp(r.m_aVertices[5].m_abColour, w.m_aVertices[5].m_abColour, 4), 0);
    EXPECT_TRUE(SameCells(r, r.m_aCollisionCells, w, w.m_aCollisionCells));
    EXPECT_TRUE(SameCells(r, r.m_aPlacementCells, w, w.m_aPlacementCells));
    ASSERT_EQ(r.m_aTree.size(), 1u);
    EXPECT_EQ(r.m_aTree[0].m_anChild[1], -2);
    EXPECT_EQ(WriteWorldGeometryFile(r), aBytes);
}

// A held set hands each file over once, with the bytes held last under its
// path, through sets of every size (more files than the kept room too); a new
// set lets go of what the one before still held.
TEST(WorldFileTest, HeldFilesAreHandedOverOnceWithTheirLastBytes)
{
    auto Path = [](int n) { return "Levels/Held/Level" + std::to_string(n) + ".bin"; };
    auto Bytes = [](int n, int nRound) { return std::vector<uint8_t>(size_t(n % 7 + 1), uint8_t(n * 3 + nRound)); };
    std::vector<uint8_t> ab;
    for (const int nCount : {1, 14, 40, 3, 40})
    {
        SCOPED_TRACE(nCount);
        CHeldZunFiles Held;
        EXPECT_EQ(Held.GetHeldCount(), 0);
        EXPECT_EQ(Held.GetHandedCount(), 0);
        // What the set before held is gone.
        EXPECT_FALSE(TakeHeldZunFile(Path(nCount - 1).c_str(), ab));
        for (int n = 0; n < nCount; ++n)
            Held.Hold(Path(n), Bytes(n, 0));
        // Held again: the newer bytes are the ones handed over.
        Held.Hold(Path(0), Bytes(0, 1));
        EXPECT_EQ(Held.GetHeldCount(), nCount);
        // The odd ones are taken, then a path held in a slot a taken one left.
        for (int n = 1; n < nCount; n += 2)
        {
            ASSERT_TRUE(TakeHeldZunFile(Path(n).c_str(), ab)) << n;
            EXPECT_EQ(ab, Bytes(n, 0)) << n;
            EXPECT_FALSE(TakeHeldZunFile(Path(n).c_str(), ab)) << n;
        }
        Held.Hold("Levels/Held/Later.bin", Bytes(100, 0));
        const int nTaken = nCount / 2;
        EXPECT_EQ(Held.GetHandedCount(), nTaken);
        EXPECT_EQ(Held.GetHeldCount(), nCount - nTaken + 1);
        ASSERT_TRUE(TakeHeldZunFile(Path(0).c_str(), ab));
        EXPECT_EQ(ab, Bytes(0, 1));
        for (int n = 2; n < nCount; n += 2)
        {
            ASSERT_TRUE(TakeHeldZunFile(Path(n).c_str(), ab)) << n;
            EXPECT_EQ(ab, Bytes(n, 0)) << n;
        }
        ASSERT_TRUE(TakeHeldZunFile("Levels/Held/Later.bin", ab));
        EXPECT_EQ(ab, Bytes(100, 0));
        EXPECT_FALSE(TakeHeldZunFile("Levels/Held/Level", ab));
        EXPECT_EQ(Held.GetHeldCount(), 0);
        EXPECT_EQ(Held.GetHandedCount(), nCount + 1);
        // Left held for the next set to let go of.
        Held.Hold(Path(nCount), Bytes(nCount, 0));
    }
    {
        CHeldZunFiles Held;
        EXPECT_FALSE(TakeHeldZunFile(Path(40).c_str(), ab));
    }
}

TEST(WorldFileTest, VisibilityRoundTripsAndKeepsTheSingleZoneForm)
{
    SVisibilityFile v;
    v.AddCell();
    v.AddEntry(0, {0, 0, 1, 7});
    v.AddCell();
    v.AddEntry(1, {1, 0});
    std::vector<uint8_t> aBytes = WriteVisibilityFile(v);
    EXPECT_EQ(aBytes.size(), (2 + 2 + 4) * 4u + (2 + 2 + 2) * 4u);
    SVisibilityFile r;
    std::string sWhy;
    ASSERT_TRUE(ReadVisibilityFile(aBytes, 2, 2, r, sWhy)) << sWhy;
    ASSERT_EQ(r.GetCellCount(), 2u);
    ASSERT_EQ(r.GetCellEntries(0).size(), 1u);
    ASSERT_EQ(r.GetCellEntries(1).size(), 1u);
    EXPECT_EQ(PairWords(r, 0, 0), (std::vector<int32_t>{0, 0, 1, 7}));
    EXPECT_EQ(r.GetCellEntries(0)[0].GetPairCount(), 2);
    EXPECT_EQ(PairWords(r, 1, 0), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(r.GetCellEntries(1)[0].m_nZone, 1);
    EXPECT_EQ(WriteVisibilityFile(r), aBytes);

    SVisibilityFile oSingle;
    oSingle.AddCell();
    std::vector<uint8_t> aSingle = WriteVisibilityFile(oSingle);
    EXPECT_EQ(aSingle, std::vector<uint8_t>(8, 0));
    ASSERT_TRUE(ReadVisibilityFile(aSingle, 1, 3, r, sWhy));
    ASSERT_EQ(r.GetCellCount(), 1u);
    EXPECT_TRUE(r.GetCellEntries(0).empty());
}

// The reader puts each kind of list in one table, the runs one after the
// other in file order, each table sized once (the cells' tables for as many
// entries as the bytes could hold, then cut to their runs); runs replaced in
// memory leave their old entries unused, and the writer writes only the runs.
TEST(WorldFileTest, ListsReadIntoOneTablePerKindAndReplacedRunsWriteTheSameBytes)
{
    SWorldGeometryFile w = TwoCellWorld();
    w.SetLinkNodes(w.m_aCollisionCells[1], {STreeNode{2, -1, -5.0f, {-1, -1}}});
    w.m_aCollisionCells[1].m_anLinks[4] = 0;
    const std::vector<uint8_t> aBytes = WriteWorldGeometryFile(w);

    SWorldGeometryFile e = w;
    e.SetFaceIndices(e.m_aFaces[2], {4, 7, 6, 5});
    e.SetCellFaces(e.m_aCollisionCells[0], {e_FloorA, e_FloorB});
    e.SetLinkNodes(e.m_aCollisionCells[1], {STreeNode{2, -1, -5.0f, {-1, -1}}});
    ASSERT_GT(e.m_anFaceIndices.size(), w.m_anFaceIndices.size());
    EXPECT_EQ(WriteWorldGeometryFile(e), aBytes);

    SWorldGeometryFile r;
    std::string sWhy;
    ASSERT_TRUE(ReadWorldGeometryFile(aBytes, r, sWhy)) << sWhy;
    EXPECT_EQ(std::vector<int32_t>(r.m_anFaceIndices.begin(), r.m_anFaceIndices.end()), (std::vector<int32_t>{0, 3, 2, 0, 2, 1, 4, 7, 6, 5, 8, 9, 7, 4, 10, 11, 12, 10, 12, 13}));
    uint32_t nNext = 0;
    for (const SWorldFileFace& f : r.m_aFaces)
    {
        EXPECT_EQ(f.m_nFirstIndex, nNext);
        nNext += f.m_nIndexCount;
    }
    EXPECT_EQ(std::vector<int32_t>(r.m_anCellFaces.begin(), r.m_anCellFaces.end()), (std::vector<int32_t>{0, 1, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(r.m_aCollisionCells[1].m_nFirstFace, 2u);
    ASSERT_EQ(r.m_aLinkNodes.size(), 1u);
    EXPECT_EQ(r.m_aCollisionCells[1].m_nFirstLinkNode, 0u);
    EXPECT_EQ(r.m_aCollisionCells[1].m_nLinkNodeCount, 1u);
    EXPECT_EQ(r.m_aPlacementCells[0].m_nFaceCount, 0u);
    EXPECT_EQ(r.m_anFaceIndices.capacity(), r.m_anFaceIndices.size());
    EXPECT_LE(r.m_anCellFaces.capacity() * sizeof(int32_t), aBytes.size());
    EXPECT_LE(r.m_aLinkNodes.capacity() * sizeof(STreeNode), aBytes.size());

    // The world keeps the runs: the same answers from the compact tables and
    // from ones with unused entries.
    CVantorWorld oWorld(nullptr);
    ASSERT_TRUE(oWorld.SetGeometry(e));
    ASSERT_EQ(oWorld.m_aFaces.size(), 6u);
    EXPECT_FLOAT_EQ(oWorld.GetFaceVertex(oWorld.m_aFaces[2], 1).z, 200.0f);
    ASSERT_EQ(oWorld.m_aCollisionCells[0].m_anFaces.size(), 2u);
    EXPECT_EQ(oWorld.m_aCollisionCells[0].m_anFaces[1], e_FloorB);
    EXPECT_EQ(oWorld.FollowLink(oWorld.m_aCollisionCells[1], e_SideMinZ, {10, 10, 10}), 0);
    ASSERT_TRUE(oWorld.SetGeometry(std::move(r)));
    EXPECT_FLOAT_EQ(oWorld.GetFaceVertex(oWorld.m_aFaces[2], 1).z, 200.0f);
    EXPECT_EQ(oWorld.FollowLink(oWorld.m_aCollisionCells[1], e_SideMinZ, {10, 10, 10}), 0);
}

// A run that reaches past its table (data made in memory) is refused by the
// checks and by the world.
TEST(WorldFileTest, RunsOutsideTheirTablesAreRefused)
{
    struct SCase
    {
        const char* m_szName;
        std::function<void(SWorldGeometryFile&)> m_fnEdit;
        const char* m_szWhy;
    };
    const std::vector<SCase> aCases = {
        {"face run past the indices",
         [](auto& w) { w.m_aFaces[5].m_nFirstIndex = uint32_t(w.m_anFaceIndices.size()) - 1; }, "face vertex indices"},
        {"face run wrapping round", [](auto& w) { w.m_aFaces[0].m_nFirstIndex = 0xFFFFFFFFu; }, "face vertex indices"},
        {"cell face run past the table", [](auto& w) { w.m_aCollisionCells[1].m_nFaceCount += 1; }, "collision cell"},
        {"placement link nodes past the table", [](auto& w) { w.m_aPlacementCells[0].m_nLinkNodeCount = 1; },
         "placement cell"},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        SWorldGeometryFile w = TwoCellWorld();
        c.m_fnEdit(w);
        std::string sWhy;
        EXPECT_FALSE(CheckWorldGeometry(w, sWhy));
        EXPECT_NE(sWhy.find(c.m_szWhy), std::string::npos) << sWhy;
        EXPECT_NE(sWhy.find("outside"), std::string::npos) << sWhy;
        CVantorWorld oWorld(nullptr);
        EXPECT_FALSE(oWorld.SetGeometry(w));
    }
}

// Coordinates at the limit are kept, whatever the colour bytes hold.
TEST(WorldFileTest, VertexCoordinatesAtTheLimitAreRead)
{
    SWorldGeometryFile w = TwoCellWorld();
    w.m_aVertices[2].m_afPosition[0] = kWorldMaxCoordinate;
    w.m_aVertices[2].m_afPosition[2] = -kWorldMaxCoordinate;
    for (auto& v : w.m_aVertices)
        std::memset(v.m_abColour, 0xFF, sizeof(v.m_abColour)); // a NaN's bits
    SWorldGeometryFile r;
    std::string sWhy;
    ASSERT_TRUE(ReadWorldGeometryFile(WriteWorldGeometryFile(w), r, sWhy)) << sWhy;
    EXPECT_EQ(r.m_aVertices[2].m_afPosition[2], -kWorldMaxCoordinate);
}

TEST(WorldFileTest, CellBoundsAtTheLimitAreRead)
{
    SWorldGeometryFile w = TwoCellWorld();
    for (int a = 0; a < 3; ++a)
    {
        w.m_aCollisionCells[1].m_afBounds[2 * a] = -kWorldMaxBound;
        w.m_aCollisionCells[1].m_afBounds[2 * a + 1] = kWorldMaxBound;
    }
    w.m_aCollisionCells[0].m_afBounds[3] = w.m_aCollisionCells[0].m_afBounds[2]; // flat in y
    std::string sChecked;
    ASSERT_TRUE(CheckWorldGeometry(w, sChecked)) << sChecked;
    SWorldGeometryFile r;
    std::string sWhy;
    ASSERT_TRUE(ReadWorldGeometryFile(WriteWorldGeometryFile(w), r, sWhy)) << sWhy;
    EXPECT_EQ(r.m_aCollisionCells[1].m_afBounds[5], kWorldMaxBound);
}

// Each damaged file is refused with a reason; the world then keeps the
// default world and reports it, never reading past the data or looping.
TEST(WorldFileTest, DamagedGeometryIsRefusedAndGivesTheDefaultWorld)
{
    const std::vector<uint8_t> aGood = WriteWorldGeometryFile(TwoCellWorld());
    struct SCase
    {
        const char* m_szName;
        std::function<void(SWorldGeometryFile&)> m_fnEdit; // on the data
        std::function<void(std::vector<uint8_t>&)> m_fnBytes; // or on the bytes
        const char* m_szWhy;
    };
    const float fNaN = std::nanf("");
    const std::vector<SCase> aCases = {
        {"truncated header", nullptr, [](auto& b) { b.resize(2); }, "shorter than its header"},
        {"truncated in faces", nullptr, [](auto& b) { b.resize(40); }, "face"},
        {"truncated in cells", nullptr, [&](auto& b) { b.resize(aGood.size() - 90); }, "cell"},
        {"truncated by one byte", nullptr, [&](auto& b) { b.resize(aGood.size() - 1); }, "placement"},
        {"face count past the file", nullptr, [](auto& b) { PutU32(b, 0, 0x7FFFFFFF); }, "past the end"},
        {"index total past the file", nullptr, [](auto& b) { PutU32(b, 4, 0xFFFFFFF0u); }, "past the end"},
        {"vertex count of a face past the file", nullptr, [](auto& b) { PutU32(b, 8, 0x40000000u); }, "past the end"},
        {"index total differs", nullptr, [](auto& b) { PutU32(b, 4, 19); }, "differs"},
        {"face with two vertices", [](auto& w) { w.m_aFaces[0].m_nIndexCount = 2; }, nullptr, "vertex count"},
        {"vertex index out of range", [](auto& w) { w.GetFaceIndices(w.m_aFaces[1])[0] = 14; }, nullptr, "vertex index"},
        {"negative vertex index", [](auto& w) { w.GetFaceIndices(w.m_aFaces[1])[0] = -1; }, nullptr, "vertex index"},
        {"NaN normal", [&](auto& w) { w.m_aFaces[2].m_afPlane[1] = fNaN; }, nullptr, "normal"},
        {"zero normal", [](auto& w) { w.m_aFaces[2].m_afPlane[1] = 0; }, nullptr, "plane"},
        {"NaN vertex", [&](auto& w) { w.m_aVertices[3].m_afPosition[0] = fNaN; }, nullptr, "vertex coordinate"},
        {"huge vertex", [](auto& w) { w.m_aVertices[3].m_afPosition[2] = 3e9f; }, nullptr, "vertex coordinate"},
        {"vertex just past the limit",
         [](auto& w) { w.m_aVertices[5].m_afPosition[1] = -std::nextafter(kWorldMaxCoordinate, 2e7f); }, nullptr,
         "vertex coordinate"},
        {"infinite vertex",
         [](auto& w) { w.m_aVertices[7].m_afPosition[0] = std::numeric_limits<float>::infinity(); }, nullptr,
         "vertex coordinate"},
        {"zones past the faces", [](auto& w) { w.m_anZoneEnds = {7}; }, nullptr, "zone"},
        {"zones short of the faces", [](auto& w) { w.m_anZoneEnds = {3}; }, nullptr, "zones do not cover"},
        {"no zone", [](auto& w) { w.m_anZoneEnds.clear(); }, nullptr, "no zone"},
        {"cell face out of range", [](auto& w) { w.SetCellFaces(w.m_aCollisionCells[0], {0, 1, 6}); }, nullptr,
         "face index"},
        {"link to a missing cell", [](auto& w) { w.m_aCollisionCells[0].m_anLinks[1] = -3; }, nullptr, "link"},
        {"link to a missing node", [](auto& w) { w.m_aCollisionCells[0].m_anLinks[1] = 0; }, nullptr, "link"},
        {"NaN bounds", [&](auto& w) { w.m_aCollisionCells[1].m_afBounds[2] = fNaN; }, nullptr, "bounds"},
        {"inverted bounds", [](auto& w) { w.m_aCollisionCells[1].m_afBounds[0] = 20000; }, nullptr, "bounds"},
        {"inverted z bounds",
         [](auto& w) { w.m_aCollisionCells[0].m_afBounds[4] = w.m_aCollisionCells[0].m_afBounds[5] + 1; }, nullptr,
         "bounds"},
        {"bound past the limit", [](auto& w) { w.m_aCollisionCells[1].m_afBounds[5] = 2e33f; }, nullptr, "bounds"},
        {"infinite low bound",
         [](auto& w) { w.m_aCollisionCells[0].m_afBounds[0] = -std::numeric_limits<float>::infinity(); }, nullptr,
         "bounds"},
        {"NaN last bound", [&](auto& w) { w.m_aCollisionCells[0].m_afBounds[5] = fNaN; }, nullptr, "bounds"},
        {"tree leaf past the cells", [](auto& w) { w.m_aTree[0].m_anChild[1] = -3; }, nullptr, "collision cell"},
        {"tree loops on itself", [](auto& w) { w.m_aTree[0].m_anChild[0] = 0; }, nullptr, "child node"},
        {"tree axis 3", [](auto& w) { w.m_aTree[0].m_nAxis = 3; }, nullptr, "axis"},
        {"placement cell out of range", [](auto& w) { w.m_aTree[0].m_nPlacementCell = 1; }, nullptr, "placement"},
        {"walk without a placement cell",
         [](auto& w) {
             w.m_aTree[0].m_nPlacementCell = -1;
         },
         nullptr, "placement"},
        {"link tree loops",
         [](auto& w) {
             w.SetLinkNodes(w.m_aCollisionCells[0], {STreeNode{2, -1, 0, {0, -2}}});
             w.m_aCollisionCells[0].m_anLinks[1] = 0;
         },
         nullptr, "child node"},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        std::vector<uint8_t> aBytes = aGood;
        if (c.m_fnEdit)
        {
            SWorldGeometryFile w = TwoCellWorld();
            c.m_fnEdit(w);
            aBytes = WriteWorldGeometryFile(w);
        }
        else
            c.m_fnBytes(aBytes);
        SWorldGeometryFile r;
        std::string sWhy;
        EXPECT_FALSE(ReadWorldGeometryFile(aBytes, r, sWhy));
        EXPECT_NE(sWhy.find(c.m_szWhy), std::string::npos) << sWhy;

        FilesTest::CFolderScope oScope;
        WriteLevelBytes(oScope, "Levels/Bad.gel", aBytes);
        CReportCapture oReports;
        CVantorWorld oWorld("Levels/Bad");
        EXPECT_TRUE(oReports.Has("World file Levels/Bad.gel is damaged")) << oReports.Text();
        EXPECT_TRUE(oWorld.m_aFaces.empty());
        EXPECT_EQ(oWorld.m_aCollisionCells.size(), 1u);
        EXPECT_EQ(oWorld.FindZone({5, 5, 5}, -1), 0);
        ProbeGround({0, 10, 0}, -1);
        EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionLeftWorld);
    }
}

// The link-tree walk keeps its marks between files: a node under the start
// is checked again in the next file, whatever the one before held.
TEST(WorldFileTest, EachFileChecksEveryNodeOfItsLinkTrees)
{
    auto World = [](int16_t p_nChildAxis) {
        SWorldGeometryFile w = TwoCellWorld();
        w.SetLinkNodes(w.m_aCollisionCells[1],
                       {STreeNode{2, -1, -5.0f, {1, -1}}, STreeNode{p_nChildAxis, -1, 0.0f, {-1, -2}}});
        w.m_aCollisionCells[1].m_anLinks[4] = 0;
        return WriteWorldGeometryFile(w);
    };
    const std::vector<uint8_t> aGood = World(0), aBad = World(3);
    for (int i = 0; i < 3; ++i)
    {
        SWorldGeometryFile r;
        std::string sWhy;
        EXPECT_TRUE(ReadWorldGeometryFile(aGood, r, sWhy)) << sWhy;
        EXPECT_FALSE(ReadWorldGeometryFile(aBad, r, sWhy)) << i;
        EXPECT_NE(sWhy.find("axis"), std::string::npos) << sWhy;
    }
}

// Link trees laid out in ways the builder never writes: nodes no walk
// reaches (before the first start, between trees), trees that share nodes
// across another tree's start, starts named twice. The reader (which checks
// cells as it reads them) and CheckWorldGeometry give the same answer, and
// they refuse exactly the faults a walk from a link reaches.
TEST(WorldFileTest, LinkTreesAreJudgedByWhatTheirWalksReach)
{
    const float fNaN = std::nanf("");
    const STreeNode Leaves{0, -1, 0.0f, {-1, -2}};
    const STreeNode BadAxis{5, -1, 0.0f, {-1, -2}};
    const STreeNode NaNOffset{0, -1, fNaN, {-1, -2}};
    struct SCase
    {
        const char* m_szName;
        std::vector<STreeNode> m_aNodes;
        std::vector<std::pair<int, int32_t>> m_aLinks; // side, link value
        const char* m_szWhy; // null: accepted
    };
    const std::vector<SCase> aCases = {
        {"unreached nodes before the first start", {BadAxis, NaNOffset, Leaves}, {{1, 2}}, nullptr},
        {"unreached node after a tree", {Leaves, BadAxis}, {{1, 0}}, nullptr},
        {"unreached node between two trees", {Leaves, NaNOffset, Leaves}, {{1, 0}, {4, 2}}, nullptr},
        {"a tree reaching past the next start",
         {STreeNode{2, -1, 0.0f, {2, -1}}, Leaves, Leaves},
         {{1, 0}, {5, 1}},
         nullptr},
        {"a node shared by two trees, children relative to each start",
         {STreeNode{2, -1, 0.0f, {1, -1}}, STreeNode{1, -1, 0.0f, {-2, 2}}, Leaves, Leaves},
         {{1, 0}, {5, 1}},
         nullptr},
        {"a shared node leading the second tree to a bad node",
         {STreeNode{2, -1, 0.0f, {1, -1}}, STreeNode{1, -1, 0.0f, {-2, 2}}, Leaves, BadAxis},
         {{1, 0}, {5, 1}},
         "axis"},
        {"one start named by two sides", {Leaves, STreeNode{2, -1, 0.0f, {-1, -2}}}, {{1, 1}, {4, 1}}, nullptr},
        {"links straight to cells only", {BadAxis}, {{1, -2}, {4, -1}}, nullptr},
        {"a bad node reached across the next start",
         {STreeNode{2, -1, 0.0f, {2, -1}}, Leaves, BadAxis},
         {{1, 0}, {5, 1}},
         "axis"},
        {"a shared node whose child is sound for the second tree only",
         {STreeNode{2, -1, 0.0f, {1, -1}}, STreeNode{1, -1, 0.0f, {-2, 1}}, Leaves},
         {{1, 0}, {5, 1}},
         "child node"},
        {"a bad offset under the second tree", {Leaves, STreeNode{2, -1, 0.0f, {1, -1}}, NaNOffset}, {{1, 0}, {4, 1}},
         "offset"},
        {"a child past the run", {STreeNode{2, -1, 0.0f, {1, -1}}}, {{1, 0}}, "child node"},
        {"a child before its parent", {Leaves, STreeNode{2, -1, 0.0f, {0, -1}}}, {{1, 1}}, "child node"},
        {"a leaf past the cells", {Leaves, STreeNode{2, -1, 0.0f, {-1, -3}}}, {{1, 0}, {4, 1}}, "collision cell"},
        {"a leaf of no cell", {STreeNode{2, -1, 0.0f, {-1, kWorldLinkNone}}}, {{1, 0}}, "collision cell"},
        {"trees named out of side order", {Leaves, Leaves}, {{1, 1}, {4, 0}}, nullptr},
        {"a bad node reached across the next start, trees named out of side order",
         {STreeNode{2, -1, 0.0f, {2, -1}}, Leaves, BadAxis},
         {{1, 1}, {5, 0}},
         "axis"},
        {"a start past the run", {Leaves}, {{1, 1}}, "neighbour link"},
        {"a link to a missing cell", {Leaves}, {{1, -3}}, "neighbour link"},
        // Each side's link is marked on its own.
        {"starts named from the first and the last side", {Leaves, Leaves}, {{0, 0}, {5, 1}}, nullptr},
        {"a start past the run, first side", {Leaves}, {{0, 1}}, "neighbour link"},
        {"a start past the run, last side", {Leaves}, {{5, 1}}, "neighbour link"},
        {"a link to a missing cell, fourth side", {Leaves}, {{3, -3}}, "neighbour link"},
        {"a link to a missing cell, last side", {Leaves}, {{5, -3}}, "neighbour link"},
        {"the largest link", {Leaves}, {{2, INT32_MAX}}, "neighbour link"},
        {"the link just above none", {Leaves}, {{4, kWorldLinkNone + 1}}, "neighbour link"},
        {"every side to a cell", {BadAxis}, {{0, -1}, {1, -2}, {2, -1}, {3, -2}, {4, -1}, {5, -2}}, nullptr},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        SWorldGeometryFile w = TwoCellWorld();
        for (int nSide = 0; nSide < 6; ++nSide)
            w.m_aPlacementCells[0].m_anLinks[nSide] = kWorldLinkNone;
        w.SetLinkNodes(w.m_aPlacementCells[0], c.m_aNodes);
        for (const auto& [nSide, nLink] : c.m_aLinks)
            w.m_aPlacementCells[0].m_anLinks[nSide] = nLink;
        std::string sChecked, sRead;
        const bool bChecked = CheckWorldGeometry(w, sChecked);
        SWorldGeometryFile r;
        const bool bRead = ReadWorldGeometryFile(WriteWorldGeometryFile(w), r, sRead);
        EXPECT_EQ(bChecked, c.m_szWhy == nullptr) << sChecked;
        EXPECT_EQ(bRead, bChecked) << sRead;
        EXPECT_EQ(sRead, sChecked);
        if (c.m_szWhy != nullptr)
        {
            EXPECT_NE(sRead.find(std::string("placement cell: ") + c.m_szWhy), std::string::npos) << sRead;
        }
    }
}

TEST(WorldFileTest, DamagedVisibilityIsRefusedAndGivesOneZone)
{
    struct SCase
    {
        const char* m_szName;
        std::vector<uint32_t> m_anWords;
        const char* m_szWhy;
    };
    // The two-cell world has one placement cell and one zone.
    const std::vector<SCase> aCases = {
        {"empty file", {}, "before a cell"},
        {"entry count past the file", {0x10000000u, 0}, "past the end"},
        {"pair count past the file", {1, 1, 0, 0x7FFFFFFFu}, "past the end"},
        {"zone out of range", {1, 1, 5, 1, 0, 0}, "zone"},
        {"placement cell out of range", {1, 1, 0, 1, 9, 0}, "placement cell"},
        {"pair total differs", {1, 0, 0, 1, 0, 0}, "pair total"},
        {"truncated pairs", {1, 1, 0, 1, 0}, "past the end"},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        std::vector<uint8_t> aBytes(c.m_anWords.size() * 4);
        for (size_t i = 0; i < c.m_anWords.size(); ++i)
            PutU32(aBytes, 4 * i, c.m_anWords[i]);
        SVisibilityFile r;
        std::string sWhy;
        EXPECT_FALSE(ReadVisibilityFile(aBytes, 1, 1, r, sWhy));
        EXPECT_NE(sWhy.find(c.m_szWhy), std::string::npos) << sWhy;

        FilesTest::CFolderScope oScope;
        SWorldGeometryFile w = TwoCellWorld();
        WriteLevel(oScope, "Levels/Vis", &w, nullptr);
        WriteLevelBytes(oScope, "Levels/Vis.vis", aBytes);
        CReportCapture oReports;
        CVantorWorld oWorld("Levels/Vis");
        EXPECT_FALSE(oWorld.LoadVisibility("Levels/Vis"));
        EXPECT_TRUE(oReports.Has("is damaged")) << oReports.Text();
        ASSERT_EQ(oWorld.m_aZones.size(), 1u);
        EXPECT_EQ(oWorld.m_aZones[0].m_nLastFace, e_TwoCellFaceCount - 1);
        ASSERT_NE(oWorld.FindVisibilityList({10, 10, 10}), nullptr);
    }
}

// Damage anywhere in a file: every byte-level change either is refused or
// gives a world whose queries run to the end.
TEST(WorldFileTest, ChangedBytesNeverCrashTheReaderOrTheQueries)
{
    SWorldGeometryFile w = TwoCellWorld();
    const std::vector<uint8_t> aGood = WriteWorldGeometryFile(w);
    uint32_t nSeed = 7;
    auto fnNext = [&]() {
        nSeed = nSeed * 214013u + 2531011u;
        return (nSeed >> 16) & 0x7FFF;
    };
    int nAccepted = 0;
    for (int nCase = 0; nCase < 1500; ++nCase)
    {
        std::vector<uint8_t> aBytes = aGood;
        int nChanges = 1 + static_cast<int>(fnNext() % 4);
        for (int k = 0; k < nChanges; ++k)
        {
            size_t nAt = fnNext() % aBytes.size();
            switch (fnNext() % 3)
            {
            case 0: aBytes[nAt] ^= static_cast<uint8_t>(1u << (fnNext() % 8)); break;
            case 1: aBytes[nAt] = 0xFF; break;
            default: aBytes.resize(nAt); break;
            }
            if (aBytes.empty())
                break;
        }
        SWorldGeometryFile r;
        std::string sWhy;
        if (!ReadWorldGeometryFile(aBytes, r, sWhy) || r.m_aFaces.empty())
            continue;
        ++nAccepted;
        CVantorWorld oWorld(nullptr);
        ASSERT_TRUE(oWorld.SetGeometry(r));
        ProbeGround({100, 50, 0}, -1);
        CollideSegment({-500, 100, 0}, {2500, 100, 0}, -1);
        CollideSweptSphere({1480, 100, 0}, 50, 100, 40, true, nullptr);
        CollideSphere({700, 45, 0}, 10, true, -1);
        oWorld.FindZone({700, 100, 0}, -1);
    }
    EXPECT_GT(nAccepted, 0);
}

namespace
{

// Whole-file reads are sized from the size the file states and read on past
// it: files around the old 64 KiB and the present 256 KiB chunk sizes, an
// empty one, and gzip twins whose stored size is too small or too large all
// come back whole.
TEST(ZunWholeFile, ReadsComeBackWholeWhateverTheStatedSize)
{
    FilesTest::CFolderScope Scope;
    for (size_t nSize : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200001),
                         size_t(262143), size_t(262144), size_t(262145), size_t(600000)})
    {
        SCOPED_TRACE(nSize);
        const std::vector<uint8_t> aContent = FilesTest::MakeTestContent(nSize, uint32_t(nSize) + 1);
        ASSERT_TRUE(FilesTest::WriteBytesFile(Scope.DataRoot() + "/plain.bin", aContent.data(), aContent.size()));
        std::vector<uint8_t> aRead = {1, 2, 3};
        ASSERT_TRUE(ReadWholeZunFile("plain.bin", false, aRead));
        EXPECT_TRUE(aRead == aContent);
    }
    const std::vector<uint8_t> aContent = FilesTest::MakeTestContent(150000, 9);
    SetZunCompressedData(true);
    for (uint32_t nStated : {0u, 1000u, 150000u, 400000u})
    {
        SCOPED_TRACE(nStated);
        std::vector<uint8_t> aGzip = FilesTest::GzipBytes(aContent.data(), aContent.size());
        PutU32(aGzip, aGzip.size() - 4, nStated); // the trailer's stored size
        ASSERT_TRUE(FilesTest::WriteBytesFile(Scope.DataRoot() + "/packed.bin.gz", aGzip.data(), aGzip.size()));
        std::vector<uint8_t> aRead;
        ASSERT_TRUE(ReadWholeZunFile("packed.bin", false, aRead));
        EXPECT_TRUE(aRead == aContent) << aRead.size();
    }
    SetZunCompressedData(false);
    std::vector<uint8_t> aRead;
    EXPECT_FALSE(ReadWholeZunFile("missing.bin", false, aRead));
}

// A generated height-field world of 2 x n x n faces, as the content tool
// builds them.
SWorldGeometryFile HeightFieldWorld(int32_t n)
{
    std::vector<float> afHeights(size_t(n + 1) * size_t(n + 1));
    for (int32_t k = 0; k <= n; ++k)
        for (int32_t i = 0; i <= n; ++i)
            afHeights[size_t(k) * size_t(n + 1) + size_t(i)] =
                20.0f * std::sin(float(i) * 0.3f) * std::cos(float(k) * 0.2f);
    CWorldBuilder Builder;
    std::string sWhy;
    SWorldGeometryFile Geometry;
    SVisibilityFile Visibility;
    SWorldBuildOptions Options;
    Options.m_nMaxFacesPerCell = 16;
    Options.m_nPlacementDepth = 4;
    EXPECT_TRUE(Builder.AddHeightField({0, 0, 0}, 10.0f, n, n, afHeights, 0, 0, &sWhy)) << sWhy;
    EXPECT_TRUE(Builder.Build(Options, Geometry, Visibility, sWhy)) << sWhy;
    return Geometry;
}

// Loading a ".gel" through its path reads what ReadWorldGeometryFile reads
// from the same bytes, with the same refusals: worlds large and small one
// after another (the read block and the tables are kept from one load to
// the next, so stale bytes of a larger world would show), a damaged file, a
// gzip twin, a held set's bytes ahead of the file, and a missing file.
TEST(WorldFileTest, LoadedFilesReadAsTheirBytes)
{
    FilesTest::CFolderScope Scope;
    const std::vector<uint8_t> aLarge = WriteWorldGeometryFile(HeightFieldWorld(48));
    const std::vector<uint8_t> aSmall = WriteWorldGeometryFile(HeightFieldWorld(6));
    const std::vector<uint8_t> aShort(aLarge.begin(), aLarge.begin() + std::ptrdiff_t(aLarge.size() / 2));
    std::vector<uint8_t> aDamaged = aSmall;
    PutU32(aDamaged, 8, 100000u); // the first face's corner count
    const std::vector<const std::vector<uint8_t>*> apFiles = {&aLarge, &aSmall, &aLarge, &aShort, &aDamaged, &aSmall};
    for (size_t i = 0; i < apFiles.size(); ++i)
    {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& aBytes = *apFiles[i];
        ASSERT_TRUE(FilesTest::WriteBytesFile(Scope.DataRoot() + "/Level.gel", aBytes.data(), aBytes.size()));
        SWorldGeometryFile Expected, Loaded;
        std::string sExpected, sLoaded;
        const bool bExpected = ReadWorldGeometryFile(aBytes, Expected, sExpected);
        bool bFound = false;
        EXPECT_EQ(LoadWorldGeometryFile("Level.gel", Loaded, sLoaded, bFound), bExpected);
        EXPECT_TRUE(bFound);
        EXPECT_EQ(sLoaded, sExpected);
        if (bExpected)
        {
            EXPECT_TRUE(WriteWorldGeometryFile(Loaded) == aBytes);
        }
        EXPECT_EQ(bExpected, i < 3 || i == 5) << sExpected;
    }
    // A gzip twin, and a held set's bytes ahead of the file on disk.
    SetZunCompressedData(true);
    const std::vector<uint8_t> aGzip = FilesTest::GzipBytes(aSmall.data(), aSmall.size());
    ASSERT_TRUE(FilesTest::WriteBytesFile(Scope.DataRoot() + "/Packed.gel.gz", aGzip.data(), aGzip.size()));
    SWorldGeometryFile Loaded;
    std::string sWhy;
    bool bFound = false;
    ASSERT_TRUE(LoadWorldGeometryFile("Packed.gel", Loaded, sWhy, bFound)) << sWhy;
    EXPECT_TRUE(WriteWorldGeometryFile(Loaded) == aSmall);
    SetZunCompressedData(false);
    {
        CHeldZunFiles Held;
        Held.Hold("Level.gel", std::vector<uint8_t>(aLarge));
        ASSERT_TRUE(LoadWorldGeometryFile("Level.gel", Loaded, sWhy, bFound)) << sWhy;
        EXPECT_TRUE(WriteWorldGeometryFile(Loaded) == aLarge);
        EXPECT_EQ(Held.GetHandedCount(), 1);
    }
    EXPECT_FALSE(LoadWorldGeometryFile("Missing.gel", Loaded, sWhy, bFound));
    EXPECT_FALSE(bFound);
    EXPECT_TRUE(Loaded.m_aFaces.empty());
}

// Loads the bytes as Level.gel and expects what the one-pass reader gives
// for them: the answer, the message and the tables entry for entry (where
// each run sits too); returns that answer.
bool LoadsAsRead(const FilesTest::CFolderScope& p_rScope, const std::vector<uint8_t>& p_a)
{
    EXPECT_TRUE(FilesTest::WriteBytesFile(p_rScope.DataRoot() + "/Level.gel", p_a.data(), p_a.size()));
    SWorldGeometryFile Expected, Loaded;
    std::string sExpected, sLoaded;
    const bool bExpected = ReadWorldGeometryFile(p_a, Expected, sExpected);
    bool bFound = false;
    EXPECT_EQ(LoadWorldGeometryFile("Level.gel", Loaded, sLoaded, bFound), bExpected);
    EXPECT_EQ(sLoaded, sExpected);
    EXPECT_TRUE(WriteWorldGeometryFile(Loaded) == WriteWorldGeometryFile(Expected));
    EXPECT_EQ(Loaded.m_aFaces.size(), Expected.m_aFaces.size());
    auto fnSame = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    EXPECT_TRUE(fnSame(Loaded.m_aCollisionCells, Expected.m_aCollisionCells));
    EXPECT_TRUE(fnSame(Loaded.m_aPlacementCells, Expected.m_aPlacementCells));
    EXPECT_TRUE(fnSame(Loaded.m_anCellFaces, Expected.m_anCellFaces));
    EXPECT_TRUE(fnSame(Loaded.m_aLinkNodes, Expected.m_aLinkNodes));
    EXPECT_TRUE(fnSame(Loaded.m_aTree, Expected.m_aTree));
    return bExpected;
}

// A large plain file is read in two parts at once (the front, the cells):
// whatever the damage and wherever it sits, the load gives what the reader
// gives for the same bytes, refusals and their reasons too.
TEST(WorldFileTest, LargeFilesLoadAsTheirBytesWhereverTheyAreDamaged)
{
    FilesTest::CFolderScope Scope;
    const SWorldGeometryFile World = HeightFieldWorld(64);
    const std::vector<uint8_t> aBytes = WriteWorldGeometryFile(World);
    ASSERT_GE(aBytes.size(), size_t(256) << 10) << "too small to be read in parts";
    // Where the cells start, and where collision cell i starts.
    const size_t nCellsAt = 8 + 24 * World.m_aFaces.size() + 4 * World.m_anFaceIndices.size() + 4 +
                            4 * World.m_anZoneEnds.size() + 4 + 16 * World.m_aVertices.size();
    auto fnCellAt = [&](size_t i) {
        size_t nAt = nCellsAt + 4;
        for (size_t k = 0; k < i; ++k)
        {
            const SWorldFileCell& c = World.m_aCollisionCells[k];
            nAt += 4 + 4 * size_t(c.m_nFaceCount) + 52 + 16 * size_t(c.m_nLinkNodeCount);
        }
        return nAt;
    };
    const size_t nCells = World.m_aCollisionCells.size();
    ASSERT_GT(nCells, 400u);
    // A late cell (past the first batches of checks), with faces and link
    // nodes.
    size_t nLate = nCells * 3 / 4;
    while (nLate < nCells && (World.m_aCollisionCells[nLate].m_nFaceCount == 0 ||
                              World.m_aCollisionCells[nLate].m_nLinkNodeCount == 0))
        ++nLate;
    ASSERT_LT(nLate, nCells);
    // And one near the end (past where the later walk starts).
    size_t nLast = nCells * 19 / 20;
    while (nLast < nCells && (World.m_aCollisionCells[nLast].m_nFaceCount == 0 ||
                              World.m_aCollisionCells[nLast].m_nLinkNodeCount == 0))
        ++nLast;
    ASSERT_LT(nLast, nCells);
    const size_t nLastAt = fnCellAt(nLast);
    const size_t nLastLinksAt = nLastAt + 4 + 4 * size_t(World.m_aCollisionCells[nLast].m_nFaceCount) + 24;
    const SWorldFileCell& Late = World.m_aCollisionCells[nLate];
    const size_t nLateAt = fnCellAt(nLate);
    const size_t nLateLinksAt = nLateAt + 4 + 4 * size_t(Late.m_nFaceCount) + 24;
    const size_t nLateNodesAt = nLateLinksAt + 24 + 4;
    const size_t nTreeAt = fnCellAt(nCells);
    struct SCase
    {
        const char* m_szWhat;
        std::function<void(std::vector<uint8_t>&)> m_fnDamage;
        bool m_bRead;
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    uint32_t nNaN;
    std::memcpy(&nNaN, &fNaN, 4);
    const std::vector<SCase> aCases = {
        {"sound", [](std::vector<uint8_t>&) {}, true},
        {"a corner past the vertices", [&](std::vector<uint8_t>& a) { PutU32(a, 8 + 24, uint32_t(World.m_aVertices.size())); }, false},
        {"a vertex not finite", [&](std::vector<uint8_t>& a) { PutU32(a, nCellsAt - 16 * 3, nNaN); }, false},
        {"an index total one more", [&](std::vector<uint8_t>& a) { PutU32(a, 4, uint32_t(World.m_anFaceIndices.size() + 1)); }, false},
        {"a zone count past the end", [&](std::vector<uint8_t>& a) { PutU32(a, nCellsAt - 16 * World.m_aVertices.size() - 8 - 4 * World.m_anZoneEnds.size(), 0x7FFFFFFFu); }, false},
        {"a late cell's face past the faces", [&](std::vector<uint8_t>& a) { PutU32(a, nLateAt + 4, uint32_t(World.m_aFaces.size())); }, false},
        {"a late cell's bounds inverted", [&](std::vector<uint8_t>& a) { PutU32(a, nLateLinksAt - 24, 0x4F000000u); }, false},
        {"a late cell's link past its nodes", [&](std::vector<uint8_t>& a) { PutU32(a, nLateLinksAt, Late.m_nLinkNodeCount); }, false},
        {"a late cell's first node's axis", [&](std::vector<uint8_t>& a) { a[nLateNodesAt] = 7; }, false},
        {"a late cell's node count past the end", [&](std::vector<uint8_t>& a) { PutU32(a, nLateNodesAt - 4, 0x10000000u); }, false},
        {"a last cell's face past the faces", [&](std::vector<uint8_t>& a) { PutU32(a, nLastAt + 4, uint32_t(World.m_aFaces.size())); }, false},
        {"a last cell's link past its nodes", [&](std::vector<uint8_t>& a) { PutU32(a, nLastLinksAt, World.m_aCollisionCells[nLast].m_nLinkNodeCount); }, false},
        {"a tree node's placement cell", [&](std::vector<uint8_t>& a) { a[nTreeAt + 4 + 2] = 0x80; }, false},
        {"a tree no walk of which meets a placement cell", [&](std::vector<uint8_t>& a) {
             for (size_t i = 0; i < World.m_aTree.size(); ++i)
                 a[nTreeAt + 4 + 16 * i + 2] = a[nTreeAt + 4 + 16 * i + 3] = 0xFF;
         }, false},
        {"cut inside the placement cells", [&](std::vector<uint8_t>& a) { a.resize(nTreeAt + 8 + 16 * World.m_aTree.size() + 10); }, false},
        {"cut inside the cells", [&](std::vector<uint8_t>& a) { a.resize(nLateAt + 10); }, false},
        {"cut inside the faces", [&](std::vector<uint8_t>& a) { a.resize(nCellsAt / 3); }, false},
        {"cut before the last byte", [&](std::vector<uint8_t>& a) { a.pop_back(); }, false},
        {"a byte past the end", [&](std::vector<uint8_t>& a) { a.push_back(0); }, true},
    };
    // Then with helper threads that start too late (the loading thread reads
    // the front, the back's chunks and every cell itself), and with the split
    // of the cells and the middle walk found before the first walk takes any.
    for (const char* szMode : {"", ", helpers late", ", split early"})
    {
        std::optional<CLateWorldLoadHelpers> Late;
        std::optional<CEarlyWorldLoadSplit> Early;
        if (szMode == std::string(", helpers late"))
            Late.emplace();
        if (szMode == std::string(", split early"))
            Early.emplace();
        for (const SCase& Case : aCases)
        {
            SCOPED_TRACE(std::string(Case.m_szWhat) + szMode);
            std::vector<uint8_t> a = aBytes;
            Case.m_fnDamage(a);
            EXPECT_EQ(LoadsAsRead(Scope, a), Case.m_bRead);
        }
    }
}

// The loader reads the collision cells of a large file in two walks at once,
// the split falling about 85 % into the bytes after the cell count (at the
// first cell past there with 15 cell faces and 12 link nodes between the
// two: the room for the first walk's block copies), and the cells before the
// split in two more (the middle walk starting at the first batch of 128
// cells half way into their bytes): each walk fills its own stretch of the
// tables and marks its own link trees. Damage in the cells on either side of
// the split and of the middle walk's start, and cells with no link nodes at
// the split (an empty run's start is the next cell's), give what the
// one-pass reader gives, tables and all. The split and the middle walk are
// found before the first walk starts, so that they fall there.
TEST(WorldFileTest, LargeFilesLoadAsTheirBytesAroundTheSplitOfTheirCells)
{
    FilesTest::CFolderScope Scope;
    const SWorldGeometryFile World = HeightFieldWorld(64);
    // Where each collision cell starts in the file, and the first cell of
    // the second walk.
    auto fnCellStarts = [](const SWorldGeometryFile& w) {
        size_t nAt = 8 + 24 * w.m_aFaces.size() + 4 * w.m_anFaceIndices.size() + 4 + 4 * w.m_anZoneEnds.size() + 4 +
                     16 * w.m_aVertices.size() + 4;
        std::vector<size_t> anAt;
        for (const SWorldFileCell& c : w.m_aCollisionCells)
        {
            anAt.push_back(nAt);
            nAt += 4 + 4 * size_t(c.m_nFaceCount) + 52 + 16 * size_t(c.m_nLinkNodeCount);
        }
        return anAt;
    };
    auto fnSplit = [&](const SWorldGeometryFile& w, size_t p_nSize) {
        const std::vector<size_t> anAt = fnCellStarts(w);
        const size_t nTarget = anAt[0] + static_cast<size_t>(double(p_nSize - anAt[0]) * 0.85);
        size_t i = std::max<size_t>(std::lower_bound(anAt.begin(), anAt.end(), nTarget) - anAt.begin(), 1);
        for (size_t nFaces = 0, nNodes = 0; i < anAt.size() && (nFaces < 15 || nNodes < 12); ++i)
        {
            nFaces += w.m_aCollisionCells[i].m_nFaceCount;
            nNodes += w.m_aCollisionCells[i].m_nLinkNodeCount;
        }
        return i;
    };
    CEarlyWorldLoadSplit Early;
    const std::vector<uint8_t> aBytes = WriteWorldGeometryFile(World);
    ASSERT_GE(aBytes.size(), size_t(256) << 10) << "too small to be read in two walks";
    const std::vector<size_t> anAt = fnCellStarts(World);
    const size_t nSplit = fnSplit(World, aBytes.size());
    ASSERT_GT(nSplit, 2u);
    ASSERT_LT(nSplit + 2, World.m_aCollisionCells.size());
    size_t nMiddle = 128;
    while (anAt[nMiddle] - anAt[0] < static_cast<size_t>(double(anAt[nSplit] - anAt[0]) * 0.5))
        nMiddle += 128;
    ASSERT_LT(nMiddle + 2, nSplit);
    struct SCase
    {
        const char* m_szWhat;
        std::function<void(std::vector<uint8_t>&, size_t, const SWorldFileCell&)> m_fnDamage;
    };
    // Each given cell i, starting at byte nAt.
    const std::vector<SCase> aCases = {
        {"a face past the faces", [&](std::vector<uint8_t>& a, size_t nAt, const SWorldFileCell& c) {
             if (c.m_nFaceCount > 0)
                 PutU32(a, nAt + 4 + 4 * (c.m_nFaceCount - 1), uint32_t(World.m_aFaces.size()));
         }},
        {"a link past its nodes", [&](std::vector<uint8_t>& a, size_t nAt, const SWorldFileCell& c) {
             PutU32(a, nAt + 4 + 4 * c.m_nFaceCount + 24 + 4 * 5, c.m_nLinkNodeCount);
         }},
        {"its last node's axis", [&](std::vector<uint8_t>& a, size_t nAt, const SWorldFileCell& c) {
             if (c.m_nLinkNodeCount > 0)
                 a[nAt + 4 + 4 * c.m_nFaceCount + 52 + 16 * (c.m_nLinkNodeCount - 1)] = 7;
         }},
        {"a node count one more", [&](std::vector<uint8_t>& a, size_t nAt, const SWorldFileCell& c) {
             PutU32(a, nAt + 4 + 4 * c.m_nFaceCount + 48, c.m_nLinkNodeCount + 1);
         }},
    };
    for (size_t nBoundary : {nMiddle, nSplit})
        for (size_t i = nBoundary - 2; i <= nBoundary + 1; ++i)
            for (const SCase& Case : aCases)
            {
                SCOPED_TRACE(std::string(Case.m_szWhat) + " in cell " + std::to_string(i) + ", middle walk at " +
                             std::to_string(nMiddle) + ", split at " + std::to_string(nSplit));
                std::vector<uint8_t> a = aBytes;
                Case.m_fnDamage(a, anAt[i], World.m_aCollisionCells[i]);
                LoadsAsRead(Scope, a);
            }

    // Cells at the split with empty link runs (their links name cells or
    // nothing), sound and with a link past its empty run: a few cells made
    // bare where the split then falls at the first or second of them.
    auto fnBare = [&](size_t p_nFrom) {
        SWorldGeometryFile w = World;
        for (size_t i = p_nFrom; i < p_nFrom + 4; ++i)
        {
            SWorldFileCell& c = w.m_aCollisionCells[i];
            w.SetLinkNodes(c, {});
            for (int32_t& l : c.m_anLinks)
                l = l >= 0 ? kWorldLinkNone : l;
        }
        return w;
    };
    SWorldGeometryFile Bare;
    std::vector<uint8_t> aBare;
    size_t nBareSplit = 0;
    for (size_t nFrom = nSplit - 8; nFrom <= nSplit + 2 && aBare.empty(); ++nFrom)
    {
        Bare = fnBare(nFrom);
        const std::vector<uint8_t> a = WriteWorldGeometryFile(Bare);
        nBareSplit = fnSplit(Bare, a.size());
        if (nBareSplit >= nFrom && nBareSplit + 1 < nFrom + 4)
            aBare = a;
    }
    ASSERT_FALSE(aBare.empty()) << "no split at bare cells";
    SCOPED_TRACE("bare cells, split at " + std::to_string(nBareSplit));
    EXPECT_TRUE(LoadsAsRead(Scope, aBare));
    const std::vector<size_t> anBareAt = fnCellStarts(Bare);
    for (size_t i = nBareSplit; i <= nBareSplit + 1; ++i)
    {
        std::vector<uint8_t> a = aBare;
        PutU32(a, anBareAt[i] + 4 + 4 * Bare.m_aCollisionCells[i].m_nFaceCount + 24, 0);
        EXPECT_FALSE(LoadsAsRead(Scope, a)) << "cell " << i;
    }
}

// A large table given back is the memory the next table of its size gets;
// the tables still behave as vectors (copies, moves, growth keep the values).
TEST(WorldFileTest, LargeTablesReuseTheMemoryOfTheLastOnes)
{
    const size_t nCount = 100000; // 400 KB, above the kept-table size
    const int32_t* pFirst = nullptr;
    {
        TWorldTable<int32_t> an(nCount, 7);
        pFirst = an.data();
    }
    TWorldTable<int32_t> an(nCount);
    EXPECT_EQ(an.data(), pFirst);
    for (size_t i = 0; i < nCount; ++i)
        an[i] = int32_t(i);
    an.resize(3 * nCount, -1); // a larger block
    TWorldTable<int32_t> Copy = an;
    const TWorldTable<int32_t> Moved = std::move(an);
    for (const TWorldTable<int32_t>* p : std::initializer_list<const TWorldTable<int32_t>*>{&Copy, &Moved})
    {
        ASSERT_EQ(p->size(), 3 * nCount);
        EXPECT_EQ((*p)[nCount - 1], int32_t(nCount - 1));
        EXPECT_EQ((*p)[nCount], -1);
    }
    TWorldTable<STreeNode> aSmall(4); // below it: the heap as usual
    aSmall[3].m_nAxis = 2;
    EXPECT_EQ(TWorldTable<STreeNode>(aSmall)[3].m_nAxis, 2);
}

// The reader does not clear a table ahead of filling it, so a file refused
// inside its faces must not leave the last user's values in the index slots
// it never wrote: the memory of a table of exactly that size is handed over.
TEST(WorldFileTest, RefusedFacesLeaveNoStaleIndices)
{
    const std::vector<uint8_t> aBytes = WriteWorldGeometryFile(HeightFieldWorld(64));
    uint32_t nT = 0;
    std::memcpy(&nT, aBytes.data() + 4, 4);
    ASSERT_GE(size_t(nT) * 4, size_t(64) << 10); // a kept-table size
    // Cut inside the faces, past what the header's counts need at least.
    const std::vector<uint8_t> aCut(aBytes.begin(), aBytes.begin() + 8 + 36 * 5555 + 30);
    {
        TWorldTable<int32_t> anStale(nT, 0x5A5A5A5A);
    }
    SWorldGeometryFile r;
    std::string sWhy;
    EXPECT_FALSE(ReadWorldGeometryFile(aCut, r, sWhy));
    EXPECT_EQ(sWhy, "face vertex count past the end of the file");
    ASSERT_EQ(r.m_anFaceIndices.size(), size_t(nT));
    EXPECT_EQ(std::count(r.m_anFaceIndices.begin(), r.m_anFaceIndices.end(), 0x5A5A5A5A), 0);
}

// The reader checks the cells' face lists and link trees by batches of
// cells as it reads them. Faults and nodes no walk reaches, put in cells on
// either side of a batch's edge and in the first and last cells, are judged
// as CheckWorldGeometry judges them, with the same reason.
TEST(WorldFileTest, CellChecksHoldAcrossTheReadersBatches)
{
    const SWorldGeometryFile Base = HeightFieldWorld(32);
    const size_t nCells = Base.m_aCollisionCells.size();
    ASSERT_GT(nCells, 260u);
    const STreeNode Leaves{0, -1, 0.0f, {-1, -2}};
    const STreeNode BadAxis{5, -1, 0.0f, {-1, -2}};
    struct SCase
    {
        const char* m_szName;
        std::function<void(SWorldGeometryFile&, SWorldFileCell&)> m_fnChange;
        const char* m_szWhy; // null: accepted
    };
    const std::vector<SCase> aCases = {
        {"a bad node reached from a link",
         [&](SWorldGeometryFile& w, SWorldFileCell& c) {
             w.SetLinkNodes(c, {Leaves, BadAxis});
             c.m_anLinks[0] = 1;
         },
         "collision cell: axis out of range"},
        {"a bad node before the first start",
         [&](SWorldGeometryFile& w, SWorldFileCell& c) {
             w.SetLinkNodes(c, {BadAxis, Leaves});
             c.m_anLinks[0] = 1;
         },
         nullptr},
        {"a child past the run",
         [&](SWorldGeometryFile& w, SWorldFileCell& c) {
             w.SetLinkNodes(c, {STreeNode{2, -1, 0.0f, {1, -1}}});
             c.m_anLinks[3] = 0;
         },
         "collision cell: child node out of range"},
        {"an empty run, links to cells only",
         [&](SWorldGeometryFile& w, SWorldFileCell& c) { w.SetLinkNodes(c, {}); },
         nullptr},
        {"a face past the faces",
         [&](SWorldGeometryFile& w, SWorldFileCell& c) {
             w.SetCellFaces(c, {0, int32_t(w.m_aFaces.size())});
         },
         "collision cell: face index out of range"},
    };
    for (const size_t nCell : {size_t(0), size_t(126), size_t(127), size_t(128), size_t(129), size_t(255),
                               size_t(256), nCells - 1})
        for (const SCase& c : aCases)
        {
            SCOPED_TRACE(std::string(c.m_szName) + " in cell " + std::to_string(nCell));
            SWorldGeometryFile w = Base;
            // The cell's own trees go: its links name cell 0 instead.
            for (int32_t& l : w.m_aCollisionCells[nCell].m_anLinks)
                l = l >= 0 ? -1 : l;
            c.m_fnChange(w, w.m_aCollisionCells[nCell]);
            std::string sChecked, sRead;
            const bool bChecked = CheckWorldGeometry(w, sChecked);
            SWorldGeometryFile r;
            const bool bRead = ReadWorldGeometryFile(WriteWorldGeometryFile(w), r, sRead);
            EXPECT_EQ(bChecked, c.m_szWhy == nullptr) << sChecked;
            EXPECT_EQ(bRead, bChecked) << sRead;
            EXPECT_EQ(sRead, c.m_szWhy == nullptr ? "" : c.m_szWhy);
        }
}

} // namespace

namespace
{

// Where a file's collision cells begin: past the faces, zones, vertices and
// the cell count.
size_t CollisionCellsAt(const SWorldGeometryFile& w)
{
    size_t n = 8;
    for (const SWorldFileFace& f : w.m_aFaces)
        n += 24 + 4 * size_t(f.m_nIndexCount);
    return n + 4 + 4 * w.m_anZoneEnds.size() + 4 + 16 * w.m_aVertices.size() + 4;
}

template <typename T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

// The reader leaves the face and cell records unset until it reads them, so
// a file refused inside its faces or its cells must leave member defaults in
// the records it never reached, not the last user's bytes (the memory of a
// table of exactly that size is handed over).
TEST(WorldFileTest, RefusedReadsLeaveDefaultsInTheRecordsNotRead)
{
    const SWorldGeometryFile w = HeightFieldWorld(96);
    const std::vector<uint8_t> aBytes = WriteWorldGeometryFile(w);
    const size_t nFaces = w.m_aFaces.size(), nCells = w.m_aCollisionCells.size();
    ASSERT_GE(nCells * sizeof(SWorldFileCell), size_t(64) << 10); // kept-table sizes
    // Where cell i's bytes begin.
    std::vector<size_t> anCellAt{CollisionCellsAt(w)};
    for (const SWorldFileCell& c : w.m_aCollisionCells)
        anCellAt.push_back(anCellAt.back() + 4 + 4 * size_t(c.m_nFaceCount) + 52 + 16 * size_t(c.m_nLinkNodeCount));
    // Cut in face k's corners (every face has 3), in cell k's face list, or
    // in cell k's nodes: records up to k - 1 are read whole, record k only half.
    const auto fnFaceCut = [](size_t k) { return 8 + 36 * k + 30; };
    const size_t nMid = nCells / 2, nLast = nCells - 1;
    ASSERT_GT(w.m_aCollisionCells[nLast].m_nLinkNodeCount, 0u);
    struct SCase
    {
        const char* m_szName;
        size_t m_nCut;
        const char* m_szWhy;
        size_t m_nFacesRead; // records set from the file, the last only half (the rest: defaults)
        size_t m_nCellsRead;
    };
    const std::vector<SCase> aCases = {
        {"cut in the faces", fnFaceCut(nFaces * 3 / 4), "face vertex count past the end of the file",
         nFaces * 3 / 4 + 1, 0},
        {"cut in the last face", fnFaceCut(nFaces - 1), "face vertex count past the end of the file", nFaces, 0},
        {"cut in a cell's face list", anCellAt[nMid] + 10, "file ends inside the collision cells", nFaces,
         nMid + 1},
        {"cut in the last cell's nodes", anCellAt[nCells] - 6, "file ends inside the collision cells", nFaces,
         nCells},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        const size_t nCut = c.m_nCut;
        {
            // The last user's records, of the sizes the reader asks for.
            TWorldTable<SWorldFileFace> aStaleFaces(nFaces);
            TWorldTable<SWorldFileCell> aStaleCells(nCells);
            std::memset(static_cast<void*>(aStaleFaces.data()), 0x5A, nFaces * sizeof(SWorldFileFace));
            std::memset(static_cast<void*>(aStaleCells.data()), 0x5A, nCells * sizeof(SWorldFileCell));
        }
        SWorldGeometryFile r;
        std::string sWhy;
        EXPECT_FALSE(ReadWorldGeometryFile(std::vector<uint8_t>(aBytes.begin(), aBytes.begin() + nCut), r, sWhy));
        EXPECT_EQ(sWhy, c.m_szWhy);
        ASSERT_EQ(r.m_aFaces.size(), nFaces);
        for (size_t i = 0; i < nFaces; ++i)
        {
            if (i + 1 < c.m_nFacesRead)
            {
                ASSERT_TRUE(SameBytes(r.m_aFaces[i], w.m_aFaces[i])) << "face " << i;
            }
            else if (i >= c.m_nFacesRead)
            {
                ASSERT_TRUE(SameBytes(r.m_aFaces[i], SWorldFileFace())) << "face " << i;
            }
        }
        ASSERT_EQ(r.m_aCollisionCells.size(), c.m_nCellsRead == 0 ? 0 : nCells);
        for (size_t i = c.m_nCellsRead; i < r.m_aCollisionCells.size(); ++i)
            ASSERT_TRUE(SameBytes(r.m_aCollisionCells[i], SWorldFileCell())) << "cell " << i;
        for (size_t i = 0; i + 1 < c.m_nCellsRead; ++i)
        {
            ASSERT_EQ(r.m_aCollisionCells[i].m_nFaceCount, w.m_aCollisionCells[i].m_nFaceCount) << "cell " << i;
            ASSERT_EQ(std::memcmp(r.m_aCollisionCells[i].m_anLinks, w.m_aCollisionCells[i].m_anLinks, 24), 0);
        }
    }
}

// The reader checks the link nodes of a batch of cells several at a time:
// a fault at any place in those groups, and in the nodes left over past
// them, is judged as CheckWorldGeometry judges it, with the same reason.
// Nodes before a tree's start are reached by no walk and pass both ways.
TEST(WorldFileTest, LinkNodeFaultsAreJudgedWhereverTheNodeSits)
{
    const SWorldGeometryFile Base = HeightFieldWorld(32);
    const size_t nNodes = Base.m_aLinkNodes.size();
    ASSERT_GT(Base.m_aCollisionCells.size(), 260u);
    // The nodes at the start, around the first batch edge (the first node of
    // cell 128) and at the end of the table.
    std::vector<size_t> anAt;
    const size_t nEdge = Base.m_aCollisionCells[128].m_nFirstLinkNode;
    for (size_t i = 0; i < 16; ++i)
        anAt.insert(anAt.end(), {i, nEdge - 8 + i});
    for (size_t i = 0; i < 8; ++i)
        anAt.push_back(nNodes - 1 - i);
    const float fNaN = std::nanf("");
    const std::vector<std::pair<const char*, std::function<void(STreeNode&)>>> aFaults = {
        {"axis 3", [](STreeNode& n) { n.m_nAxis = 3; }},
        {"NaN offset", [&](STreeNode& n) { n.m_fOffset = fNaN; }},
        {"child one further", [](STreeNode& n) { n.m_anChild[1] = n.m_anChild[1] >= 0 ? n.m_anChild[1] + 1 : 1; }},
        {"leaf past the cells", [&](STreeNode& n) { n.m_anChild[1] = -1 - int32_t(Base.m_aCollisionCells.size()); }},
    };
    size_t nRefused = 0, nAccepted = 0;
    for (const size_t nAt : anAt)
        for (const auto& [szName, fnFault] : aFaults)
        {
            SCOPED_TRACE(std::string(szName) + " at node " + std::to_string(nAt));
            SWorldGeometryFile w = Base;
            fnFault(w.m_aLinkNodes[nAt]);
            std::string sChecked, sRead;
            const bool bChecked = CheckWorldGeometry(w, sChecked);
            SWorldGeometryFile r;
            const bool bRead = ReadWorldGeometryFile(WriteWorldGeometryFile(w), r, sRead);
            ASSERT_EQ(bRead, bChecked) << sRead << " / " << sChecked;
            ASSERT_EQ(sRead, bChecked ? "" : sChecked);
            ++(bChecked ? nAccepted : nRefused);
        }
    // Both answers are met (most faults are reached, a few are not).
    EXPECT_GT(nRefused, anAt.size());
    EXPECT_GT(nAccepted, 0u);
}

// Faces of up to 4 corners are checked from their bytes in one go: each
// limit of the face checks, just inside and just outside, on faces of 3, 4
// and 5 corners, gives CheckWorldGeometry's answer and reason.
TEST(WorldFileTest, FaceChecksHoldAtTheirLimits)
{
    const SWorldGeometryFile Base = TwoCellWorld();
    const int32_t nVertices = int32_t(Base.m_aVertices.size());
    const float fNaN = std::nanf("");
    const float fInf = std::numeric_limits<float>::infinity();
    const float fDMax = 4.0f * kWorldMaxCoordinate;
    struct SCase
    {
        const char* m_szName;
        std::function<void(SWorldGeometryFile&, SWorldFileFace&)> m_fnChange;
        const char* m_szWhy; // null: accepted
    };
    const std::vector<SCase> aCases = {
        {"the last vertex", [&](auto& w, auto& f) { w.GetFaceIndices(f).back() = nVertices - 1; }, nullptr},
        {"one past the last vertex", [&](auto& w, auto& f) { w.GetFaceIndices(f).back() = nVertices; },
         "face vertex index out of range"},
        {"a negative corner", [](auto& w, auto& f) { w.GetFaceIndices(f)[1] = INT32_MIN; },
         "face vertex index out of range"},
        {"a normal component of 2", [](auto&, auto& f) { f.m_afPlane[0] = 2.0f; }, nullptr},
        {"a normal component just past 2", [](auto&, auto& f) { f.m_afPlane[2] = -std::nextafter(2.0f, 3.0f); },
         "face normal not finite"},
        {"an infinite normal", [&](auto&, auto& f) { f.m_afPlane[1] = fInf; }, "face normal not finite"},
        {"a NaN normal", [&](auto&, auto& f) { f.m_afPlane[0] = fNaN; }, "face normal not finite"},
        {"a distance at the limit", [&](auto&, auto& f) { f.m_afPlane[3] = -fDMax; }, nullptr},
        {"a distance just past the limit", [&](auto&, auto& f) { f.m_afPlane[3] = std::nextafter(fDMax, fInf); },
         "face plane not usable"},
        {"a NaN distance", [&](auto&, auto& f) { f.m_afPlane[3] = fNaN; }, "face plane not usable"},
        {"a normal of length 0.5",
         [](auto&, auto& f) {
             f.m_afPlane[0] = 0.0f, f.m_afPlane[1] = 0.5f, f.m_afPlane[2] = 0.0f;
         },
         nullptr},
        {"a normal just short of 0.5",
         [](auto&, auto& f) {
             f.m_afPlane[0] = 0.0f, f.m_afPlane[1] = std::nextafter(0.5f, 0.0f), f.m_afPlane[2] = 0.0f;
         },
         "face plane not usable"},
    };
    for (const size_t nCorners : {size_t(3), size_t(4), size_t(5)})
        for (const SCase& c : aCases)
        {
            SCOPED_TRACE(std::string(c.m_szName) + " on a face of " + std::to_string(nCorners) + " corners");
            SWorldGeometryFile w = Base;
            // The second face, given that many corners.
            SWorldFileFace& f = w.m_aFaces[1];
            std::vector<int32_t> anCorners(nCorners);
            for (size_t i = 0; i < nCorners; ++i)
                anCorners[i] = int32_t(i);
            w.SetFaceIndices(f, anCorners);
            c.m_fnChange(w, f);
            std::string sChecked, sRead;
            const bool bChecked = CheckWorldGeometry(w, sChecked);
            SWorldGeometryFile r;
            const bool bRead = ReadWorldGeometryFile(WriteWorldGeometryFile(w), r, sRead);
            EXPECT_EQ(bChecked, c.m_szWhy == nullptr) << sChecked;
            EXPECT_EQ(bRead, bChecked) << sRead;
            EXPECT_EQ(sRead, c.m_szWhy == nullptr ? "" : c.m_szWhy);
        }
}
