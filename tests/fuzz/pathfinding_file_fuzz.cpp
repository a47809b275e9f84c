// libFuzzer target: the pathfinding file reader on arbitrary bytes. An
// accepted file writes back to an image that reads the same, and the graph
// made from it answers walks of its next-hop table and searches without
// leaving its tables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/gameplay/pathfinding_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    SPathFile File;
    std::string sWhy;
    if (!ParsePathfindingFile(p_pData, p_nSize, File, &sWhy))
        return 0;
    const std::vector<uint8_t> aBytes = SerializePathfindingFile(File);
    SPathFile Again;
    if (!ParsePathfindingFile(aBytes.data(), aBytes.size(), Again, &sWhy) || SerializePathfindingFile(Again) != aBytes)
        __builtin_trap();
    CPathfindingGraph Graph;
    if (!Graph.LoadFromImage(aBytes.data(), aBytes.size()))
        __builtin_trap();
    const int32_t n = Graph.GetNodeCount();
    SPathWaypoint aWay[17];
    float fSum = 0.0f;
    for (int32_t a = 0; a < n && a < 8; ++a)
    {
        for (int32_t b = n - 1; b >= 0 && b >= n - 8; --b)
        {
            fSum += Graph.GetNodePathLength(a, b);
            const int32_t nWay = Graph.SearchPath(a, b, aWay, 16);
            if (nWay > 16)
                __builtin_trap();
        }
    }
    int16_t anList[64];
    int32_t nCount = 0;
    Graph.GetAllNodes(anList, &nCount, 64);
    Graph.KeepPointNodes(anList, &nCount);
    Graph.KeepNodesInHeightRange(anList, &nCount, -1000.0f, 1000.0f);
    return fSum == 1.0f ? 0 : 0;
}
