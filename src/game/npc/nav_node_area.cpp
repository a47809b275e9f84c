/*
 * Gathers pathfinding nodes around a point and hands out their positions. SearchAround floods
 * cheapest node first under a cost limit, SearchAroundSimple floods with a plain stack, and both
 * pass their list to Keep, which drops nodes too near the point and thins the rest to the
 * capacity. The object keeps node numbers, not positions, so the graph must still be the searched
 * one when positions are asked for. Both searches use one static work area and must not overlap.
 */
#include "game/npc/nav_node_area.h"

#include <cmath>
#include <vector>

#include "render/engine/random.h"
#include "script/gameplay/pathfinding_graph.h"

namespace
{
SNavAreaServices g_Services;
bool g_bReady = false;

// The graph pointer is read at each call, so a change of graph is picked up. The other two
// defaults answer false: no node is left out for a safe room, and every node counts as out of
// view. Callers do not test these functions, so a replacement must not be empty.
void FillDefaults(SNavAreaServices& s)
{
    s.m_fnGraph = [] { return g_pPathfindingGraph; };
    s.m_fnInQuietSafeRoom = [](const SVector3&) { return false; };
    s.m_fnInMainView = [](const SVector3&) { return false; };
}

float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The connection's cost factor (1 when the graph has no weights).
float CostFactor(CPathfindingGraph& g, int32_t p_nNode, int32_t p_nSlot)
{
    // Weights are indexed by the same slot as the node's connections.
    const float* pWeights = g.GetConnectionWeights(p_nNode);
    return pWeights != nullptr ? pWeights[p_nSlot] : 1.0f;
}

// Working storage of one search (main thread only).
struct SWork
{
    uint8_t m_abVisited[kNavAreaWorkNodes];
    float m_afCost[kNavAreaWorkNodes];
    int16_t m_anOpen[kNavAreaWorkNodes];
    int16_t m_anCollected[kNavAreaWorkNodes];
};
// Takes 144,000 bytes (16000 nodes at 1 + 4 + 2 + 2 bytes). Old contents remain between searches,
// so each search clears the visited flags it will use; costs are valid only for visited nodes.
SWork g_Work;
} // namespace

SNavAreaServices& GetNavAreaServices()
{
    // Filling on first use keeps functions that a caller installs through the returned reference
    // afterwards.
    if (!g_bReady)
    {
        FillDefaults(g_Services);
        g_bReady = true;
    }
    return g_Services;
}

void ResetNavAreaServices()
{
    g_Services = SNavAreaServices();
    FillDefaults(g_Services);
    g_bReady = true;
}

// Reorders the caller's list while working. The graph is used without a null test, so the searches
// must check it first.
void CNavNodeArea::Keep(int16_t* p_pList, int32_t p_nCount, const SVector3& p_rPoint, float p_fMinDistance)
{
    CPathfindingGraph& g = *GetNavAreaServices().m_fnGraph();
    // The upper limit is wide open because the flood has already applied the radius to the
    // neighbours it took.
    g.KeepNodesInDistanceRange(p_pList, &p_nCount, p_rPoint, p_fMinDistance, 1e9f);
    if (p_nCount > kNavAreaCapacity)
    {
        // Draws without repeats: the last entry fills the drawn slot and the list shrinks. With
        // 100 nodes, the first draw is among 100, the last among 31, and 30 are left over.
        for (int32_t i = 0; i < kNavAreaCapacity; ++i)
        {
            const int32_t k = RandomInt(p_nCount);
            m_aNodes[i] = p_pList[k];
            p_pList[k] = p_pList[--p_nCount];
        }
        m_nCount = kNavAreaCapacity;
        return;
    }
    for (int32_t i = 0; i < p_nCount; ++i)
        m_aNodes[i] = p_pList[i];
    m_nCount = p_nCount;
}

void CNavNodeArea::SearchAround(const SVector3& p_rPoint, float p_fMinDistance, float p_fRadius, float p_fMaxCost,
                                bool p_bAvoidCostly)
{
    // Emptied first, so each early return leaves an empty area and not the former result.
    m_nCount = 0;
    SNavAreaServices& rServices = GetNavAreaServices();
    CPathfindingGraph* pGraph = rServices.m_fnGraph();
    if (pGraph == nullptr)
        return;
    // Node numbers from 16000 up are ignored, as the work arrays end there.
    const int32_t nNodes = pGraph->GetNodeCount() < kNavAreaWorkNodes ? pGraph->GetNodeCount() : kNavAreaWorkNodes;
    const int32_t nStart = pGraph->FindNearestNode(p_rPoint, p_rPoint, false, true);
    if (nStart < 0 || nStart >= nNodes)
        return;
    SWork& w = g_Work;
    std::fill(w.m_abVisited, w.m_abVisited + nNodes, 0);
    const float fRadiusSq = p_fRadius * p_fRadius;
    // The start node skips the radius and two-way tests that its neighbours must pass.
    w.m_abVisited[nStart] = 1;
    // The starting 0.1 counts towards the limit: links of 5 and 7 give a cost of 12.1.
    w.m_afCost[nStart] = 0.1f;
    int32_t nOpen = 0, nCollected = 0;
    w.m_anOpen[nOpen++] = static_cast<int16_t>(nStart);
    while (nOpen > 0)
    {
        // A linear scan finds the cheapest open node, and the last entry takes its place, so the
        // list's order carries no meaning.
        int32_t nBest = 0;
        for (int32_t i = 1; i < nOpen; ++i)
            if (w.m_afCost[w.m_anOpen[i]] < w.m_afCost[w.m_anOpen[nBest]])
                nBest = i;
        const int32_t N = w.m_anOpen[nBest];
        w.m_anOpen[nBest] = w.m_anOpen[--nOpen];
        const SPathNode& rNode = *pGraph->GetNode(N);
        for (int32_t c = 0; c < rNode.m_nCount && c < kPathMaxConnections; ++c)
        {
            const SPathConnection& rLink = rNode.m_aConnections[c];
            const int32_t M = rLink.m_nNeighbour;
            // Neighbour ids come from the level's file.
            if (M < 0 || M >= nNodes)
                continue;
            // The factor only blocks a link and is not multiplied into the cost: 1.0 passes, 1.5
            // is skipped.
            if (p_bAvoidCostly && CostFactor(*pGraph, N, c) > 1.01f)
                continue;
            const float fCost = w.m_afCost[N] + rLink.m_fLength;
            if (w.m_abVisited[M])
            {
                // A cheaper way to a known node lowers its cost but does not open it twice. Each
                // node is opened at most once, so the list cannot outgrow its array.
                if (fCost < w.m_afCost[M])
                    w.m_afCost[M] = fCost;
                continue;
            }
            SVector3 vM;
            pGraph->GetNodePosition(vM, M);
            // A refused node stays unvisited, so another link may still reach it at a lower cost.
            // The radius is measured straight from the point, and a link without a way back is not
            // followed.
            if (DistanceSq(vM, p_rPoint) >= fRadiusSq || fCost >= p_fMaxCost ||
                pGraph->GetNode(M)->FindConnectionTo(N) < 0)
                continue;
            w.m_abVisited[M] = 1;
            w.m_afCost[M] = fCost;
            w.m_anOpen[nOpen++] = static_cast<int16_t>(M);
        }
    }
    for (int32_t i = 0; i < nNodes; ++i)
    {
        if (!w.m_abVisited[i])
            continue;
        SVector3 v;
        pGraph->GetNodePosition(v, i);
        // Tested after the flood, so the search can pass through a quiet safe room and still keep
        // nodes beyond it.
        if (rServices.m_fnInQuietSafeRoom(v))
            continue;
        w.m_anCollected[nCollected++] = static_cast<int16_t>(i);
    }
    Keep(w.m_anCollected, nCollected, p_rPoint, p_fMinDistance);
}

// Unlike SearchAround, this has no cost limit, follows one-way links and does not ask about safe
// rooms.
void CNavNodeArea::SearchAroundSimple(const SVector3& p_rPoint, float p_fMinDistance, float p_fRadius,
                                      bool p_bAvoidCostly)
{
    m_nCount = 0;
    CPathfindingGraph* pGraph = GetNavAreaServices().m_fnGraph();
    if (pGraph == nullptr)
        return;
    const int32_t nNodes = pGraph->GetNodeCount() < kNavAreaWorkNodes ? pGraph->GetNodeCount() : kNavAreaWorkNodes;
    const int32_t nStart = pGraph->FindNearestNode(p_rPoint, p_rPoint, true, false);
    if (nStart < 0 || nStart >= nNodes)
        return;
    SWork& w = g_Work;
    std::fill(w.m_abVisited, w.m_abVisited + nNodes, 0);
    const float fRadiusSq = p_fRadius * p_fRadius;
    int32_t nStack = 0, nCollected = 0;
    w.m_abVisited[nStart] = 1;
    w.m_anOpen[nStack++] = static_cast<int16_t>(nStart);
    while (nStack > 0)
    {
        const int32_t N = w.m_anOpen[--nStack];
        w.m_anCollected[nCollected++] = static_cast<int16_t>(N);
        const SPathNode& rNode = *pGraph->GetNode(N);
        for (int32_t c = 0; c < rNode.m_nCount && c < kPathMaxConnections; ++c)
        {
            const int32_t M = rNode.m_aConnections[c].m_nNeighbour;
            if (M < 0 || M >= nNodes || w.m_abVisited[M])
                continue;
            if (p_bAvoidCostly && CostFactor(*pGraph, N, c) > 1.01f)
                continue;
            SVector3 vM;
            pGraph->GetNodePosition(vM, M);
            if (DistanceSq(vM, p_rPoint) >= fRadiusSq)
                continue;
            // Marked when pushed, not when popped, so no node gets on the stack or into the result
            // twice.
            w.m_abVisited[M] = 1;
            w.m_anOpen[nStack++] = static_cast<int16_t>(M);
        }
    }
    Keep(w.m_anCollected, nCollected, p_rPoint, p_fMinDistance);
}

// The index counts within this area and is not a graph node number; a bad index or a missing graph
// gives the origin.
void CNavNodeArea::GetNodePosition(int32_t p_nIndex, SVector3* p_pOut) const
{
    CPathfindingGraph* pGraph = GetNavAreaServices().m_fnGraph();
    if (pGraph == nullptr || p_nIndex < 0 || p_nIndex >= m_nCount)
    {
        *p_pOut = {0, 0, 0};
        return;
    }
    pGraph->GetNodePosition(*p_pOut, m_aNodes[p_nIndex]);
}

void CNavNodeArea::GetRandomOffscreenPosition(SVector3* p_pOut) const
{
    // Leaving here also keeps a count of 0 out of the random draw and the modulo below.
    if (m_nCount == 0)
    {
        *p_pOut = {0, 0, 0};
        return;
    }
    const int32_t nStart = RandomInt(m_nCount);
    // Wraps round so that every node is tried once: from 68 of 70 the order is 68, 69, 0, 1 and so
    // on. Callers should set the output beforehand, in case none qualifies.
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        SVector3 v;
        GetNodePosition((nStart + i) % m_nCount, &v);
        if (!GetNavAreaServices().m_fnInMainView(v))
        {
            *p_pOut = v;
            return;
        }
    }
}
