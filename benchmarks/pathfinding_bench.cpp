// Path searches on a graph of 2,000 nodes (a 50 x 40 grid, 100 apart, joined
// to its 8 neighbours, a few blocks of nodes cut out so that ways bend),
// against a plain A* with a binary heap over the same graph and the same
// pairs of nodes as the peer.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <queue>
#include <vector>

#include "script/gameplay/pathfinding_graph.h"

namespace
{

// Times the same node pairs through two searches over one shared graph. BenchGraph builds the
// nodes and pairs on first use and hands back the same object afterwards. One benchmark serializes
// that graph and loads the image into a CPathfindingGraph before timing, while the other lets
// PlainAStar read the nodes directly. Both start at the first pair and step through the list in
// the same order, so their item rates can be compared.
constexpr int32_t kColumns = 50;
constexpr int32_t kRows = 40;
constexpr int32_t kPairs = 64;

struct SBenchGraph
{
    SPathFile m_File;
    std::vector<std::pair<int32_t, int32_t>> m_aPairs;
};

// Cuts walls with gaps. Columns ending in 5 are cut except in rows divisible by 8, so (5, 3) is
// cut and (5, 8) is a gap. Rows ending in 5 are cut where x % 12 is 4 to 8, so (6, 5) is cut and
// (0, 5) is open.
bool IsCut(int32_t x, int32_t z) { return (x % 10 == 5 && z % 8 != 0) || (z % 10 == 5 && x % 12 > 3 && x % 12 < 9); }

const SBenchGraph& BenchGraph()
{
    static SBenchGraph s_Graph;
    if (!s_Graph.m_File.m_aNodes.empty())
        return s_Graph;
    SPathFile& rFile = s_Graph.m_File;
    rFile.m_aNodes.resize(size_t(kColumns * kRows));
    for (int32_t z = 0; z < kRows; ++z)
    {
        for (int32_t x = 0; x < kColumns; ++x)
        {
            // Nodes lie row by row, so column 3 of row 2 is node 103. A cut node keeps its slot
            // with no connections, which keeps this index valid for its neighbours.
            SPathFileNode& rNode = rFile.m_aNodes[size_t(z * kColumns + x)];
            const float af[3] = {100.0f * float(x), 60.0f, 100.0f * float(z)};
            // The position is kept as the raw bytes of three floats. PlainAStar copies them back
            // the same way.
            std::memcpy(rNode.m_anWhere, af, 12);
            if (IsCut(x, z))
                continue;
            for (int32_t dz = -1; dz <= 1; ++dz)
                for (int32_t dx = -1; dx <= 1; ++dx)
                {
                    const int32_t nx = x + dx, nz = z + dz;
                    // Cut nodes are refused at both ends, so no link leads into or out of one.
                    // Only the target is tested, so a diagonal link may pass between two cut
                    // nodes.
                    if ((dx == 0 && dz == 0) || nx < 0 || nz < 0 || nx >= kColumns || nz >= kRows || IsCut(nx, nz))
                        continue;
                    rNode.m_aConnections[rNode.m_nCount++] = {100.0f * std::sqrt(float(dx * dx + dz * dz)),
                                                              int16_t(nz * kColumns + nx), e_PathLinkAutomatic, 0};
                }
        }
    }
    rFile.m_nStride = PathNextHopStride(kColumns * kRows);
    rFile.m_abNextHop.assign(size_t(kColumns * kRows) * size_t(rFile.m_nStride), 0);
    uint32_t nSeed = 12345;
    while (int32_t(s_Graph.m_aPairs.size()) < kPairs)
    {
        // The fixed seed gives the same pairs in every run. The low bits of such a generator
        // repeat quickly, so they are shifted out: the first state, 3554416254, gives 13884438,
        // and modulo 2000 that is node 438, column 38 of row 8.
        nSeed = nSeed * 1103515245u + 12345u;
        const int32_t a = int32_t((nSeed >> 8) % uint32_t(kColumns * kRows));
        nSeed = nSeed * 1103515245u + 12345u;
        const int32_t b = int32_t((nSeed >> 8) % uint32_t(kColumns * kRows));
        // Draws that hit a node without connections, or the same node twice, are thrown away, so
        // the loop can take more than kPairs rounds.
        if (rFile.m_aNodes[size_t(a)].m_nCount > 0 && rFile.m_aNodes[size_t(b)].m_nCount > 0 && a != b)
            s_Graph.m_aPairs.push_back({a, b});
    }
    return s_Graph;
}

// The peer: textbook A* with a binary heap and lazy deletion.
int32_t PlainAStar(const SPathFile& p_rFile, int32_t p_nStart, int32_t p_nGoal, std::vector<float>& p_rCost,
                   std::vector<int32_t>& p_rParent, std::vector<uint8_t>& p_rClosed)
{
    const size_t n = p_rFile.m_aNodes.size();
    // The caller owns the three work arrays, so their memory is reused from search to search, but
    // refilling them is part of each search.
    p_rCost.assign(n, 1.0e30f);
    p_rParent.assign(n, -1);
    p_rClosed.assign(n, 0);
    auto Position = [&](int32_t i) {
        float af[3];
        std::memcpy(af, p_rFile.m_aNodes[size_t(i)].m_anWhere, 12);
        return std::array<float, 3>{af[0], af[1], af[2]};
    };
    const auto G = Position(p_nGoal);
    // The straight line to the goal is never longer than a way along the links, whose lengths are
    // themselves straight distances. That is why a closed node need not be opened again.
    auto Estimate = [&](int32_t i) {
        const auto P = Position(i);
        return std::sqrt((P[0] - G[0]) * (P[0] - G[0]) + (P[1] - G[1]) * (P[1] - G[1]) + (P[2] - G[2]) * (P[2] - G[2]));
    };
    using SKey = std::pair<float, int32_t>;
    // std::greater puts the smallest estimated total on top; equal totals go to the lower node
    // index.
    std::priority_queue<SKey, std::vector<SKey>, std::greater<SKey>> Open;
    p_rCost[size_t(p_nStart)] = 0.0f;
    Open.push({Estimate(p_nStart), p_nStart});
    while (!Open.empty())
    {
        const int32_t u = Open.top().second;
        Open.pop();
        // A node is pushed again whenever a cheaper way to it is found, and the older entry stays
        // in the heap. Once the cheapest has closed the node, the leftovers are skipped here.
        if (p_rClosed[size_t(u)])
            continue;
        // The goal is tested when it is popped, not when it is pushed, because a cheaper way may
        // still turn up while it waits in the heap.
        if (u == p_nGoal)
        {
            int32_t c = 0;
            // Counts the nodes on the way with both ends, stopping at the start's parent of -1.
            // Two joined neighbours give 2.
            for (int32_t e = u; e >= 0; e = p_rParent[size_t(e)])
                ++c;
            return c;
        }
        p_rClosed[size_t(u)] = 1;
        const SPathFileNode& rNode = p_rFile.m_aNodes[size_t(u)];
        for (int32_t k = 0; k < rNode.m_nCount; ++k)
        {
            const int32_t m = rNode.m_aConnections[k].m_nNeighbour;
            const float c = p_rCost[size_t(u)] + rNode.m_aConnections[k].m_fLength;
            if (!p_rClosed[size_t(m)] && c < p_rCost[size_t(m)])
            {
                p_rCost[size_t(m)] = c;
                p_rParent[size_t(m)] = u;
                Open.push({c + Estimate(m), m});
            }
        }
    }
    return -1;
}

void BM_PathSearch_Graph(benchmark::State& p_rState)
{
    const SBenchGraph& rGraph = BenchGraph();
    const std::vector<uint8_t> aBytes = SerializePathfindingFile(rGraph.m_File);
    CPathfindingGraph Graph;
    if (!Graph.LoadFromImage(aBytes.data(), aBytes.size()))
    {
        p_rState.SkipWithError("graph refused");
        return;
    }
    // One waypoint per node is enough for any way that visits no node twice.
    std::vector<SPathWaypoint> aWay(kColumns * kRows);
    size_t i = 0;
    for (auto _ : p_rState)
    {
        const auto& rPair = rGraph.m_aPairs[i++ % rGraph.m_aPairs.size()];
        benchmark::DoNotOptimize(Graph.SearchPath(rPair.first, rPair.second, aWay.data(), int32_t(aWay.size())));
    }
    p_rState.SetItemsProcessed(int64_t(p_rState.iterations()));
}
BENCHMARK(BM_PathSearch_Graph);

void BM_PathSearch_PlainAStar(benchmark::State& p_rState)
{
    const SBenchGraph& rGraph = BenchGraph();
    // Declared outside the loop so that only the first search has to allocate them.
    std::vector<float> afCost;
    std::vector<int32_t> anParent;
    std::vector<uint8_t> abClosed;
    size_t i = 0;
    for (auto _ : p_rState)
    {
        const auto& rPair = rGraph.m_aPairs[i++ % rGraph.m_aPairs.size()];
        benchmark::DoNotOptimize(PlainAStar(rGraph.m_File, rPair.first, rPair.second, afCost, anParent, abClosed));
    }
    p_rState.SetItemsProcessed(int64_t(p_rState.iterations()));
}
BENCHMARK(BM_PathSearch_PlainAStar);

} // namespace
