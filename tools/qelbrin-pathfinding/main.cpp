// qelbrin-pathfinding: builds a level's pathfinding graph file, prints one,
// and answers path searches on a level's graph.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pathfinding_source.h"
#include "platform/data_paths.h"
#include "platform/program_options.h"
#include "script/gameplay/pathfinding_file.h"

namespace
{

const char* const k_pszUsage =
    "usage: qelbrin-pathfinding [--data DIR] SOURCE.pathfinding.toml -o OUT.pfd\n"
    "           builds the graph of the level's world (DIR: the built data folder) and writes it\n"
    "       qelbrin-pathfinding --dump FILE.pfd\n"
    "           prints the nodes, connections, probe masks and next-hop rows of a graph file\n"
    "       qelbrin-pathfinding [--data DIR] SOURCE.pathfinding.toml --graph FILE.pfd\n"
    "           [--cost-around X,Y,Z RADIUS COST]... --find X,Y,Z X,Y,Z\n"
    "           reads the graph file on the level's world, raises the costs around points\n"
    "           and prints the waypoints of a path search (-1 when there is no way)\n"
    "\n"
    "The source is TOML: world (the world's data path without extension), [[path]]\n"
    "(name, points: every point becomes a node 60 above the ground), [[link]] (points,\n"
    "two_way: joins the nodes nearest to consecutive points) and [[ladder]] (id, bottom, top).\n"
    "  --help, -h   print this help and exit\n"
    "  --version    print the version and exit\n";

// The trailing %c exists to catch leftovers: "1,2,3" converts three items and passes, while
// "1,2,3x" converts four and fails. The finite checks are needed because %f also accepts "inf" and
// "nan". On failure p_rOut may already be partly overwritten.
bool ReadTriple(const char* p_sz, SVector3& p_rOut)
{
    char cEnd = 0;
    return p_sz && std::sscanf(p_sz, "%f,%f,%f%c", &p_rOut.x, &p_rOut.y, &p_rOut.z, &cEnd) == 3 &&
           std::isfinite(p_rOut.x) && std::isfinite(p_rOut.y) && std::isfinite(p_rOut.z);
}

// Replaces whatever p_rOut held. An empty file still returns true with no bytes, so judging the
// content is left to the caller's parser.
bool ReadFileBytes(const char* p_szPath, std::vector<uint8_t>& p_rOut)
{
    std::ifstream In(p_szPath, std::ios::binary);  // outside-file: a file named on the command line
    if (!In)
        return false;
    p_rOut.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return true;
}

// Works from the graph file alone, with no level source or data folder. The return value becomes
// the exit code.
int Dump(const char* p_szPath)
{
    std::vector<uint8_t> aBytes;
    if (!ReadFileBytes(p_szPath, aBytes))
    {
        std::fprintf(stderr, "qelbrin-pathfinding: %s cannot be read\n", p_szPath);
        return 1;
    }
    SPathFile File;
    std::string sWhy;
    if (!ParsePathfindingFile(aBytes.data(), aBytes.size(), File, &sWhy))
    {
        std::fprintf(stderr, "qelbrin-pathfinding: %s: %s\n", p_szPath, sWhy.c_str());
        return 1;
    }
    std::fputs(DumpPathfindingFile(File).c_str(), stdout);
    return 0;
}

// One --cost-around request, held back because the graph it applies to is loaded only after the
// whole command line has been read.
struct SCostAround
{
    SVector3 m_vPoint;
    float m_fRadius;
    float m_fCost;
};

} // namespace

int main(int argc, char** argv)
{
    // A result of zero or more is the exit code of an already finished run; a negative one means
    // carry on.
    if (const int nDone = HandleHelpAndVersion(argc, argv, "qelbrin-pathfinding", k_pszUsage); nDone >= 0)
        return nDone;
    const char* szData = nullptr;
    const char* szSource = nullptr;
    const char* szOut = nullptr;
    const char* szGraph = nullptr;
    const char* szDump = nullptr;
    bool bFind = false;
    SVector3 vFrom = {0, 0, 0}, vTo = {0, 0, 0};
    std::vector<SCostAround> aCosts;
    // An option matches only when enough arguments follow it. A trailing "-o" therefore falls
    // through to the last branch and is refused, as is a second source name. A repeated --data,
    // -o, --dump, --graph or --find replaces the earlier one, while --cost-around adds up.
    for (int i = 1; i < argc; ++i)
    {
        const bool bNext = i + 1 < argc;
        if (!std::strcmp(argv[i], "--data") && bNext)
            szData = argv[++i];
        else if (!std::strcmp(argv[i], "-o") && bNext)
            szOut = argv[++i];
        else if (!std::strcmp(argv[i], "--dump") && bNext)
            szDump = argv[++i];
        else if (!std::strcmp(argv[i], "--graph") && bNext)
            szGraph = argv[++i];
        else if (!std::strcmp(argv[i], "--find") && i + 2 < argc)
        {
            bFind = ReadTriple(argv[i + 1], vFrom) && ReadTriple(argv[i + 2], vTo);
            if (!bFind)
                return RefuseArgument("qelbrin-pathfinding", argv[i + 1], k_pszUsage);
            i += 2;
        }
        else if (!std::strcmp(argv[i], "--cost-around") && i + 3 < argc)
        {
            SCostAround Cost;
            char* pEnd1 = nullptr;
            char* pEnd2 = nullptr;
            Cost.m_fRadius = std::strtof(argv[i + 2], &pEnd1);
            Cost.m_fCost = std::strtof(argv[i + 3], &pEnd2);
            // strtof stops at the first character it cannot use, so "5x" leaves the end pointer on
            // 'x' and is refused.
            if (!ReadTriple(argv[i + 1], Cost.m_vPoint) || *pEnd1 || *pEnd2)
                return RefuseArgument("qelbrin-pathfinding", argv[i + 1], k_pszUsage);
            // A radius is a length; a cost a number.
            if (!std::isfinite(Cost.m_fRadius) || Cost.m_fRadius < 0.0f)
                return RefuseArgument("qelbrin-pathfinding", argv[i + 2], k_pszUsage);
            // Only finiteness is checked here, so a negative cost passes, unlike a negative
            // radius.
            if (!std::isfinite(Cost.m_fCost))
                return RefuseArgument("qelbrin-pathfinding", argv[i + 3], k_pszUsage);
            aCosts.push_back(Cost);
            i += 3;
        }
        else if (argv[i][0] != '-' && !szSource)
            szSource = argv[i];
        else
            return RefuseArgument("qelbrin-pathfinding", argv[i], k_pszUsage);
    }
    // Comes before the check for a source because a dump needs none; other options given with it
    // have no effect.
    if (szDump)
        return Dump(szDump);
    // Two combinations get through: a source with -o, or a source with --graph and --find. Exit
    // code 2 marks wrong usage, 1 marks work that failed.
    if (!szSource || (!szOut && !bFind) || (bFind && !szGraph))
    {
        std::fputs(k_pszUsage, stderr);
        return 2;
    }
    // Must precede Level.Load, which has to find the world under the chosen root.
    if (szData)
        SetDataRoot(szData);
    SPathfindingSource Source;
    std::string sError;
    if (!ParsePathfindingSourceFile(szSource, Source, sError))
    {
        std::fprintf(stderr, "%s\n", sError.c_str());
        return 1;
    }
    CPathfindingLevel Level;
    if (!Level.Load(Source, sError))
    {
        std::fprintf(stderr, "qelbrin-pathfinding: %s\n", sError.c_str());
        return 1;
    }
    CPathfindingGraph Graph;
    // The search wins if -o was given too: this branch always returns before anything is written.
    if (bFind)
    {
        std::vector<uint8_t> aBytes;
        if (!ReadFileBytes(szGraph, aBytes) || !Graph.LoadFromImage(aBytes.data(), aBytes.size()))
        {
            std::fprintf(stderr, "qelbrin-pathfinding: %s cannot be used\n", szGraph);
            return 1;
        }
        Graph.Prepare();
        // Costs change only the graph in memory, applied in command-line order after Prepare and
        // before the search; the graph file stays as it was.
        for (const SCostAround& rCost : aCosts)
            Graph.AddCostAround(rCost.m_vPoint, rCost.m_fRadius, rCost.m_fCost);
        // The array holds one entry more than the limit passed to FindPath; change the two numbers
        // together.
        SPathWaypoint aWay[101];
        const int32_t nCount = Graph.FindPath(vFrom, vTo, aWay, 100);
        std::printf("path (%g %g %g) -> (%g %g %g): %d\n", vFrom.x, vFrom.y, vFrom.z, vTo.x, vTo.y, vTo.z, nCount);
        // Each waypoint is resolved against the one before it: the first against vFrom, the second
        // against the first one's position, and so on.
        SVector3 vReference = vFrom;
        // With a count of -1 or 0 the loop prints nothing and the exit code is still 0, so a
        // script has to read the count from the line above.
        for (int32_t i = 0; i < nCount; ++i)
        {
            SVector3 v;
            aWay[i].GetPosition(v, &vReference);
            std::printf("  %d: %s (%.2f %.2f %.2f)\n", i, aWay[i].m_nKind == e_PathNodeInstance ? "ladder" : "point",
                        v.x, v.y, v.z);
            vReference = v;
        }
        return 0;
    }
    Graph.LoadOrBuild(true);
    // The level's content has to be registered before Build, and Serialize has to come after
    // Build, to get the finished graph into the file.
    Level.Register(Graph);
    Graph.Build();
    const std::vector<uint8_t> aBytes = Graph.Serialize();
    FILE* pFile = std::fopen(szOut, "wb");  // outside-file: the output named on the command line
    // The order matters: nothing is written unless the open succeeded, and fclose is checked
    // because buffered bytes may fail only when flushed. Opening with "wb" empties an existing
    // file, so a failed write does not keep the old one.
    if (!pFile || std::fwrite(aBytes.data(), 1, aBytes.size(), pFile) != aBytes.size() || std::fclose(pFile) != 0)
    {
        std::fprintf(stderr, "qelbrin-pathfinding: %s cannot be written\n", szOut);
        return 1;
    }
    // Blocked pairs count as the useful tests: 30 clear and 10 blocked print 25 percent. Without
    // the check for a zero sum, a graph with no tested pairs would divide zero by zero.
    const int32_t nClear = Graph.GetClearPairCount(), nBlocked = Graph.GetBlockedPairCount();
    std::printf("%s: %d nodes, %zu bytes\nSeg Test inutiles %d, seg test utiles %d, pourcentage utiles %f\n", szOut,
                Graph.GetNodeCount(), aBytes.size(), nClear, nBlocked,
                nClear + nBlocked > 0 ? double(nBlocked) / double(nClear + nBlocked) * 100.0 : 0.0);
    return 0;
}
