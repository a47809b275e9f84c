// The pathfinding test level (data/Levels/PathTest): flat ground, a wall
// with one doorway, two paths, a ladder up a block. The graph is built here
// the way the tool builds it, and compared with the file the build made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "pathfinding_source.h"
#include "platform/data_paths.h"
#include "scene/world/collision.h"
#include "support/app_process.h"

namespace
{

constexpr const char* kSource = QELBRIN_SOURCE_DIR "/data/Levels/PathTest/PathTest.pathfinding.toml";

// Exit code of the tool, its standard output in the string when given.
int RunTool(const std::vector<std::string>& p_aArgs, std::string* p_pOut)
{
    const std::string sTool = std::string(QELBRIN_DATA_DIR) + "/../qelbrin-pathfinding";
    const AppTest::SProcessResult Result = AppTest::RunProcess(sTool, p_aArgs, {}, 60.0);
    if (p_pOut)
        *p_pOut = Result.m_sStdout;
    return Result.m_bExited ? Result.m_nExitCode : -1;
}

std::vector<uint8_t> ReadBytes(const std::string& p_sPath)
{
    std::ifstream In(p_sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class PathTestLevel : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        std::string sError;
        ASSERT_TRUE(ParsePathfindingSourceFile(kSource, m_Source, sError)) << sError;
        ASSERT_TRUE(m_Level.Load(m_Source, sError)) << sError;
        m_pGraph = std::make_unique<CPathfindingGraph>();
        m_pGraph->LoadOrBuild(true);
        m_Level.Register(*m_pGraph);
        m_pGraph->Build();
    }
    void TearDown() override
    {
        m_pGraph.reset();
        SetDataRoot(nullptr);
    }
    int32_t Find(const SVector3& p_rFrom, const SVector3& p_rTo)
    {
        m_nWay = m_pGraph->FindPath(p_rFrom, p_rTo, m_aWay, 100);
        std::printf("path (%g %g %g) -> (%g %g %g): %d\n", p_rFrom.x, p_rFrom.y, p_rFrom.z, p_rTo.x, p_rTo.y, p_rTo.z,
                    m_nWay);
        SVector3 vReference = p_rFrom;
        for (int32_t i = 0; i < m_nWay; ++i)
        {
            m_aWay[i].GetPosition(m_avWay[i], &vReference);
            vReference = m_avWay[i];
            std::printf("  (%g %g %g)\n", m_avWay[i].x, m_avWay[i].y, m_avWay[i].z);
        }
        return m_nWay;
    }
    // Whether the way crosses the wall line (z = 0) and where.
    bool CrossesWallAt(float p_fMinX, float p_fMaxX) const
    {
        for (int32_t i = 0; i + 1 < m_nWay; ++i)
        {
            const SVector3& a = m_avWay[i];
            const SVector3& b = m_avWay[i + 1];
            if ((a.z < 0) == (b.z < 0))
                continue;
            const float x = a.x + (b.x - a.x) * (0 - a.z) / (b.z - a.z);
            if (x > p_fMinX && x < p_fMaxX)
                return true;
        }
        return false;
    }

    SPathfindingSource m_Source;
    CPathfindingLevel m_Level;
    std::unique_ptr<CPathfindingGraph> m_pGraph;
    SPathWaypoint m_aWay[101];
    SVector3 m_avWay[101];
    int32_t m_nWay = 0;
};

} // namespace

TEST_F(PathTestLevel, TheBuiltGraphCrossesTheWallOnlyThroughTheDoorway)
{
    // South path 8 nodes, north path 8, the block's node and the ladder.
    ASSERT_EQ(m_pGraph->GetNodeCount(), 18);
    EXPECT_EQ(m_pGraph->GetNode(17)->GetKind(), e_PathNodeInstance);
    SVector3 v;
    m_pGraph->GetNodePosition(v, 16);
    EXPECT_FLOAT_EQ(v.y, 260.0f); // on the block, 60 above its top
    EXPECT_GT(m_pGraph->GetBlockedPairCount(), 0);
    int32_t nThroughDoor = 0;
    for (int32_t i = 0; i < m_pGraph->GetNodeCount(); ++i)
    {
        const SPathNode* pNode = m_pGraph->GetNode(i);
        SVector3 a;
        pNode->GetPosition(a, nullptr);
        for (int32_t k = 0; k < pNode->m_nCount; ++k)
        {
            SVector3 b;
            m_pGraph->GetNodePosition(b, pNode->m_aConnections[k].m_nNeighbour);
            if ((a.z < 0) == (b.z < 0))
                continue;
            const float x = a.x + (b.x - a.x) * (0 - a.z) / (b.z - a.z);
            EXPECT_LT(std::fabs(x), 100.0f) << "connection " << i << " -> " << pNode->m_aConnections[k].m_nNeighbour;
            ++nThroughDoor;
        }
    }
    EXPECT_GT(nThroughDoor, 0);
    // The doorway nodes see the wall's posts in the diagonal directions.
    EXPECT_NE(m_pGraph->GetNode(7)->m_nLowMask, 0u);
    EXPECT_EQ(m_pGraph->GetNode(0)->m_nLowMask, 0u);
    // Every node reaches every other.
    for (int32_t a = 0; a < 18; ++a)
        for (int32_t b = 0; b < 18; ++b)
            EXPECT_EQ(m_pGraph->NextHop(a, b) == -1, a == b) << a << " -> " << b;
}

TEST_F(PathTestLevel, APathGoesThroughTheDoorwayUntilItsCostIsRaised)
{
    const SVector3 vFrom = {-1500, 0, -1200}, vTo = {-1500, 0, 1200};
    ASSERT_GT(Find(vFrom, vTo), 1);
    EXPECT_TRUE(CrossesWallAt(-100, 100));
    EXPECT_FLOAT_EQ(m_avWay[m_nWay - 1].x, vTo.x);
    EXPECT_FLOAT_EQ(m_avWay[m_nWay - 1].z, vTo.z);

    // Closing the doorway: nothing may enter its nodes, and there is no other way.
    m_pGraph->AddCostAround({0, 60, 0}, 150, 900000);
    EXPECT_EQ(Find(vFrom, vTo), -1);
    // A way on one side still works.
    EXPECT_GT(Find(vFrom, {1500, 0, -700}), 0);
    m_pGraph->AddCostAround({0, 60, 0}, 150, -900000);
    ASSERT_GT(Find(vFrom, vTo), 1);
    EXPECT_TRUE(CrossesWallAt(-100, 100));
}

TEST_F(PathTestLevel, TheLadderLeadsOntoTheBlock)
{
    // From the ground beside the block to its top: up the ladder, whose
    // waypoint resolves to the end nearer each reference.
    ASSERT_GT(Find({1000, 0, -1500}, {1750, 200, -1300}), 1);
    bool bLadder = false;
    for (int32_t i = 0; i < m_nWay; ++i)
        bLadder = bLadder || m_aWay[i].m_nKind == e_PathNodeInstance;
    EXPECT_TRUE(bLadder);
    SVector3 vBottom, vTop;
    SPathWaypoint Ladder;
    Ladder.m_nKind = e_PathNodeInstance;
    Ladder.m_anWhere[0] = 0x01000010;
    const SVector3 vLow = {0, 0, 0}, vHigh = {0, 500, 0};
    Ladder.GetPosition(vBottom, &vLow);
    Ladder.GetPosition(vTop, &vHigh);
    EXPECT_FLOAT_EQ(vBottom.y, 60.0f);
    EXPECT_FLOAT_EQ(vTop.y, 260.0f);
}

TEST_F(PathTestLevel, TheFileReadsBackToTheSameGraphAndMatchesTheBuildsFile)
{
    const std::vector<uint8_t> aBytes = m_pGraph->Serialize();
    SPathFile Built;
    ASSERT_TRUE(ParsePathfindingFile(aBytes.data(), aBytes.size(), Built, nullptr));
    const std::string sBefore = DumpPathfindingFile(Built);

    CPathfindingGraph Read;
    ASSERT_TRUE(Read.LoadFromImage(aBytes.data(), aBytes.size()));
    EXPECT_FALSE(Read.IsBuildMode());
    EXPECT_EQ(Read.AddInstanceNode(m_Level.m_apLadders[0].get()), -1);
    Read.Prepare(); // the ladder's id finds the ladder in the world's table
    EXPECT_EQ(Read.GetNode(17)->m_pInstance, m_Level.m_apLadders[0].get());
    EXPECT_EQ(DumpPathfindingFile(Read.ToFile()), sBefore);
    EXPECT_EQ(Read.Serialize(), aBytes);

    // The file the build made from the same source is the same graph.
    const std::vector<uint8_t> aShipped = ReadBytes(std::string(QELBRIN_DATA_DIR) + "/Levels/PathTest/PathTest.pfd");
    SPathFile Shipped;
    ASSERT_TRUE(ParsePathfindingFile(aShipped.data(), aShipped.size(), Shipped, nullptr));
    EXPECT_EQ(DumpPathfindingFile(Shipped), sBefore);
}

TEST_F(PathTestLevel, TheGameLoadsTheFileAndBuildsOneWhenItIsMissing)
{
    // Read from the data folder: no build.
    CPathfindingGraph Graph;
    Graph.SetFileName("Levels/PathTest/PathTest");
    EXPECT_STREQ(Graph.GetFileName(), "Levels/PathTest/PathTest.pfd");
    Graph.LoadOrBuild(false);
    EXPECT_FALSE(Graph.IsBuildMode());
    EXPECT_EQ(Graph.GetNodeCount(), 18);
    // The option asks for a build.
    Graph.LoadOrBuild(true);
    EXPECT_TRUE(Graph.IsBuildMode());
    // No file: build mode, and Prepare writes one (to the cache folder).
    CPathfindingGraph Missing;
    Missing.SetFileName("Levels/PathTest/NoSuchLevel");
    Missing.LoadOrBuild(false);
    ASSERT_TRUE(Missing.IsBuildMode());
    m_Level.Register(Missing);
    Missing.Prepare();
    EXPECT_EQ(Missing.GetNodeCount(), 18);
    CPathfindingGraph Again;
    Again.SetFileName("Levels/PathTest/NoSuchLevel");
    Again.LoadOrBuild(false);
    EXPECT_FALSE(Again.IsBuildMode());
    EXPECT_EQ(Again.Serialize(), Missing.Serialize());
}

TEST(PathfindingTool, AnswersHelpDumpsAFileAndRefusesADamagedOne)
{
    std::string sOut;
    EXPECT_EQ(RunTool({"--help"}, &sOut), 0);
    EXPECT_NE(sOut.find("--dump"), std::string::npos);
    EXPECT_EQ(RunTool({"--bogus"}, nullptr), 2);
    const std::string sFile = std::string(QELBRIN_DATA_DIR) + "/Levels/PathTest/PathTest.pfd";
    EXPECT_EQ(RunTool({"--dump", sFile}, &sOut), 0);
    EXPECT_NE(sOut.find("nodes 18"), std::string::npos);
    EXPECT_NE(sOut.find("instance 01000010"), std::string::npos);
    const std::string sSource = QELBRIN_SOURCE_DIR "/data/Levels/PathTest/PathTest.pathfinding.toml";
    EXPECT_EQ(RunTool({"--data", QELBRIN_DATA_DIR, sSource, "--graph", sFile, "--find", "-1500,0,-1200",
                       "-1500,0,1200"},
                      &sOut),
              0);
    EXPECT_NE(sOut.find("path (-1500 0 -1200) -> (-1500 0 1200):"), std::string::npos);
    // Costs and radii that are not numbers, negative radii and points that
    // are not numbers are refused as arguments.
    for (const std::vector<std::string>& aCost : std::vector<std::vector<std::string>>{
             {"0,60,0", "150", "nan"}, {"0,60,0", "150", "inf"}, {"0,60,0", "-150", "900"},
             {"0,60,0", "nan", "900"}, {"nan,60,0", "150", "900"}})
    {
        std::vector<std::string> aArgs = {"--data", QELBRIN_DATA_DIR, sSource, "--graph", sFile, "--cost-around"};
        aArgs.insert(aArgs.end(), aCost.begin(), aCost.end());
        aArgs.insert(aArgs.end(), {"--find", "-1500,0,-1200", "-1500,0,1200"});
        EXPECT_EQ(RunTool(aArgs, nullptr), 2) << aCost[0] << " " << aCost[1] << " " << aCost[2];
    }
    const std::string sSample = std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/Sample.pfd";
    EXPECT_EQ(RunTool({"--dump", sSample}, &sOut), 0);
    EXPECT_EQ(RunTool({"--dump", std::string(QELBRIN_DATA_DIR) + "/Levels/PathTest/PathTest.gel"}, nullptr),
              1);
}

TEST_F(PathTestLevel, ALadderGoneSinceTheBuildClosesItsNode)
{
    const std::vector<uint8_t> aBytes = m_pGraph->Serialize();
    CPathfindingGraph Read;
    ASSERT_TRUE(Read.LoadFromImage(aBytes.data(), aBytes.size()));
    CPathLadderPoints* pLadder = m_Level.m_apLadders[0].get();
    m_Level.m_pWorld->m_apInstances[pLadder->GetIndex()] = nullptr;
    Read.Prepare();
    m_Level.m_pWorld->SetInstance(pLadder);
    EXPECT_EQ(Read.GetNode(17)->m_pInstance, nullptr);
    // No connection may enter the node any more.
    for (int32_t i = 0; i < Read.GetNodeCount(); ++i)
    {
        const int32_t k = Read.GetNode(i)->FindConnectionTo(17);
        if (k >= 0)
            EXPECT_GT(Read.GetConnectionWeights(i)[k], kPathForbiddenWeight) << i;
    }
    SPathWaypoint aWay[8];
    EXPECT_EQ(Read.SearchPath(5, 17, aWay, 8), -1);
}
