// Path search and node queries on the finished graph.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>

#include "platform/log.h"
#include "scene/world/collision.h"
#include "scene/world/collision_shapes.h"
#include "scene/world/vantor_instance.h"
#include "script/gameplay/pathfinding_graph.h"

namespace
{

float Distance(const SVector3& p_rA, const SVector3& p_rB)
{
    const float dx = p_rA.x - p_rB.x, dy = p_rA.y - p_rB.y, dz = p_rA.z - p_rB.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Height is left out, so path lengths measured with it count nothing for a climb up a ladder.
float HorizontalDistance(const SVector3& p_rA, const SVector3& p_rB)
{
    const float dx = p_rA.x - p_rB.x, dz = p_rA.z - p_rB.z;
    return std::sqrt(dx * dx + dz * dz);
}

SVector3 Raised(const SVector3& p_rV, float p_fHeight) { return {p_rV.x, p_rV.y + p_fHeight, p_rV.z}; }

// Shows the pathfinding volumes for one query; hidden again on every return.
class CScopedPathVolumes
{
  public:
    explicit CScopedPathVolumes(const SPathfindingVolumeHooks& p_rHooks) : m_rHooks(p_rHooks)
    {
        if (m_rHooks.m_pfnShowPathfindingVolumes)
            m_rHooks.m_pfnShowPathfindingVolumes(true);
    }
    ~CScopedPathVolumes()
    {
        if (m_rHooks.m_pfnShowPathfindingVolumes)
            m_rHooks.m_pfnShowPathfindingVolumes(false);
    }

  private:
    // Held by reference, so the hooks must outlive the guard; the destructor reads the pointer
    // again instead of remembering what the constructor called.
    const SPathfindingVolumeHooks& m_rHooks;
};

} // namespace

// Solves A0 + s*A = B0 + t*B in x and z by cross products; the segments cross when both s and t
// lie in 0..1, touching ends included. Example in (x, z): A from (0, 0) to (10, 0) and B from (5,
// -5) to (5, 5) give fDen = 100 and s = t = 0.5, a crossing.
bool SegmentsCrossXZ(const SVector3& p_rA0, const SVector3& p_rA1, const SVector3& p_rB0, const SVector3& p_rB1)
{
    const float fAx = p_rA1.x - p_rA0.x, fAz = p_rA1.z - p_rA0.z;
    const float fBx = p_rB1.x - p_rB0.x, fBz = p_rB1.z - p_rB0.z;
    const float fDen = fAx * fBz - fBx * fAz;
    // Near-parallel directions and zero-length segments leave fDen close to 0 and would make the
    // divisions below meaningless. They count as not crossing, even when the segments overlap on
    // one line.
    if (fDen * fDen < 0.0001f)
        return false;
    const float fCx = p_rB0.x - p_rA0.x, fCz = p_rB0.z - p_rA0.z;
    const float s = (fCx * fBz - fBx * fCz) / fDen;
    const float t = (fCx * fAz - fAx * fCz) / fDen;
    return s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

// Tries the straight way first, then goes from the node nearest the start to the node nearest the
// end. Returns the number of waypoints written, or -1 when an end has no node or no way joins the
// two nodes.
int32_t CPathfindingGraph::FindPath(const SVector3& p_rStart, const SVector3& p_rEnd, SPathWaypoint* p_pBuffer,
                                    int32_t p_nMax)
{
    // Created before anything is tested, so the segment tests inside FindNearestNode also run with
    // the pathfinding volumes shown.
    CScopedPathVolumes Volumes(GetPathfindingVolumeHooks());
    const SVector3 S = Raised(p_rStart, 30.0f);
    const SVector3 E = Raised(p_rEnd, 30.0f);
    const float dx = p_rStart.x - p_rEnd.x, dy = p_rStart.y - p_rEnd.y, dz = p_rStart.z - p_rEnd.z;
    // 4000000 is 2000 squared: only ends closer than 2000 units are tried directly. The cheap
    // distance check comes first and saves the collision test for far ends.
    if (dx * dx + dy * dy + dz * dz < 4000000.0f && !PathSegmentBlocked(S, E))
    {
        p_pBuffer[0] = SPathWaypoint::Point(p_rEnd);
        return 1;
    }
    // Ladders are excluded at both ends, so the search starts and finishes at point nodes; it may
    // still pass over ladders in between.
    const int32_t a = FindNearestNode(p_rStart, p_rEnd, false, false);
    const int32_t b = FindNearestNode(p_rEnd, p_rStart, false, false);
    if (a < 0 || b < 0)
        return -1;
    int32_t nCount;
    if (a == b)
    {
        p_pBuffer[0] = m_aNodes[size_t(a)].m_Head;
        nCount = 1;
    }
    else
    {
        // The table lookup turns down unconnected pairs before the search has to exhaust
        // everything reachable from a.
        if (NextHop(a, b) == -1)
            return -1;
        nCount = SearchPath(a, b, p_pBuffer, p_nMax);
        if (nCount == -1)
            return -1;
        // When the waypoint before the last already sees the end, the last node would only be a
        // detour. For nodes A, B, C with the end visible from B, C is dropped.
        if (nCount >= 2)
        {
            SVector3 vBefore;
            p_pBuffer[nCount - 2].GetPosition(vBefore, &p_rEnd);
            if (!PathSegmentBlocked(vBefore, E))
                --nCount;
        }
        // A p_nMax of 0 makes SearchPath return 0, and the index nCount - 1 below needs at least
        // one waypoint.
        if (nCount < 1)
            return nCount;
    }
    SVector3 vLast;
    // The last waypoint can be a ladder once the final node has been dropped; the end point as
    // reference then picks which ladder end is measured.
    p_pBuffer[nCount - 1].GetPosition(vLast, &p_rEnd);
    const float lx = vLast.x - p_rEnd.x, ly = vLast.y - p_rEnd.y, lz = vLast.z - p_rEnd.z;
    if (lx * lx + ly * ly + lz * lz > 225.0f)
        p_pBuffer[nCount++] = SPathWaypoint::Point(p_rEnd);
    return nCount;
}

// A* over the connections: a step costs its length times its run-time weight, and the estimate is
// the straight distance to the goal. Unlike the next-hop table, it follows weight changes. Writes
// the waypoints from start to goal and returns how many, or -1 when the goal is not reached or the
// weights do not exist.
int32_t CPathfindingGraph::SearchPath(int32_t p_nStart, int32_t p_nGoal, SPathWaypoint* p_pBuffer, int32_t p_nMax)
{
    if (!GetNode(p_nStart) || !GetNode(p_nGoal) || m_afWeights.empty())
        return -1;
    // New search: every node not yet met.
    if (m_anEntryStamp.size() != size_t(m_nNodes))
    {
        m_anEntryStamp.assign(size_t(m_nNodes), 0);
        m_anEntryOfNode.assign(size_t(m_nNodes), -1);
        m_nSearchStamp = 0;
    }
    // Raising the stamp makes all entries of earlier searches invalid without clearing the arrays.
    // 0 is the value of never-stamped nodes, so after the counter wraps the stamps are cleared and
    // counting resumes at 1.
    if (++m_nSearchStamp == 0)
    {
        std::fill(m_anEntryStamp.begin(), m_anEntryStamp.end(), 0);
        m_nSearchStamp = 1;
    }
    m_aSearch.clear();
    auto EntryOf = [&](int32_t p_nNode) {
        return m_anEntryStamp[size_t(p_nNode)] == m_nSearchStamp ? m_anEntryOfNode[size_t(p_nNode)] : -1;
    };
    // The open list, ordered as a front-inserted list scanned for the
    // smallest cost + estimate: among equal values the later opened wins.
    // Entries whose cost changed are pushed again; stale ones are skipped.
    using SKey = std::tuple<float, int32_t, float>; // f, -entry, cost when pushed
    // std::greater puts the smallest key on top. The entry number is negated so that a tie goes to
    // the later entry: with equal sums, entries 3 and 7 have keys -3 and -7, and 7 comes out
    // first.
    std::priority_queue<SKey, std::vector<SKey>, std::greater<SKey>> Open;
    SVector3 G;
    m_aNodes[size_t(p_nGoal)].GetPosition(G, nullptr);
    auto OpenNode = [&](int32_t p_nNode, int32_t p_nParent, float p_fCost, float p_fEstimate) {
        const int32_t nEntry = int32_t(m_aSearch.size());
        // The entry's index must equal nEntry, taken from the size just before, because parents
        // and the node map refer to entries by index. Node numbers fit int16_t as a graph has at
        // most 6000.
        m_aSearch.push_back({int16_t(p_nNode), p_nParent, p_fCost, p_fEstimate, false});
        m_anEntryStamp[size_t(p_nNode)] = m_nSearchStamp;
        m_anEntryOfNode[size_t(p_nNode)] = nEntry;
        Open.push({p_fCost + p_fEstimate, -nEntry, p_fCost});
    };
    {
        SVector3 vA;
        m_aNodes[size_t(p_nStart)].GetPosition(vA, nullptr);
        OpenNode(p_nStart, -1, 0.0f, Distance(vA, G));
    }
    int32_t nGoalEntry = -1;
    while (!Open.empty())
    {
        const auto [fF, nNegEntry, fCost] = Open.top();
        Open.pop();
        const int32_t nEntry = -nNegEntry;
        SSearchEntry& rEntry = m_aSearch[size_t(nEntry)];
        // An entry is pushed again each time its cost drops. If it was opened at 300 and lowered
        // to 250, the record carrying 300 no longer matches and is passed over.
        if (rEntry.m_bClosed || fCost != rEntry.m_fCost)
            continue;
        // The goal is accepted when taken from the queue, not when first met, since a cheaper way
        // to it may turn up while it is still open.
        if (rEntry.m_nNode == p_nGoal)
        {
            nGoalEntry = nEntry;
            break;
        }
        rEntry.m_bClosed = true;
        // Node and cost are copied out because OpenNode appends to m_aSearch, which may move its
        // storage and leave rEntry dangling. Do not use rEntry inside the loop below.
        const int32_t n = rEntry.m_nNode;
        const float fCostN = rEntry.m_fCost;
        const SPathNode& rNode = m_aNodes[size_t(n)];
        const float* pWeights = &m_afWeights[size_t(n) * kPathMaxConnections];
        for (int32_t k = 0; k < rNode.m_nCount; ++k)
        {
            const int32_t m = rNode.m_aConnections[k].m_nNeighbour;
            const float w = pWeights[k];
            const float fLength = rNode.m_aConnections[k].m_fLength;
            const int32_t nMet = EntryOf(m);
            if (nMet < 0)
            {
                // A connection above the forbidden weight does not open a new node; exactly 500
                // still passes. The node can still be opened through another connection.
                if (w > kPathForbiddenWeight)
                    continue;
                SVector3 vCentre;
                // A ladder is estimated from its middle, since the end a character will use is not
                // settled at this point.
                m_aNodes[size_t(m)].GetCentre(vCentre);
                OpenNode(m, nEntry, fCostN + fLength * w, Distance(vCentre, G));
            }
            else if (!m_aSearch[size_t(nMet)].m_bClosed)
            {
                // A node met again while open keeps its entry and its estimate; only cost and
                // parent change, and only for a strictly cheaper way. Closed nodes are not
                // reopened.
                const float fNew = fCostN + w * fLength;
                SSearchEntry& rMet = m_aSearch[size_t(nMet)];
                if (fNew < rMet.m_fCost)
                {
                    rMet.m_fCost = fNew;
                    rMet.m_nParent = nEntry;
                    Open.push({fNew + rMet.m_fEstimate, -nMet, fNew});
                }
            }
        }
    }
    if (nGoalEntry < 0)
        return -1;
    // Parents lead from goal to start, so the chain is counted first to know the index at which
    // the goal belongs.
    int32_t c = 0;
    for (int32_t e = nGoalEntry; e >= 0; e = m_aSearch[size_t(e)].m_nParent)
        ++c;
    // Keep the first max entries from the start end.
    const int32_t nKept = c > p_nMax ? p_nMax : c;
    // Walks backwards from index c - 1 and skips what does not fit. With 5 nodes and room for 3,
    // indices 4 and 3 are passed over and 2, 1, 0 are written, which keeps the start of the way.
    int32_t nIndex = c - 1;
    for (int32_t e = nGoalEntry; e >= 0; e = m_aSearch[size_t(e)].m_nParent, --nIndex)
        if (nIndex < nKept)
            p_pBuffer[nIndex] = m_aNodes[size_t(m_aSearch[size_t(e)].m_nNode)].m_Head;
    return nKept;
}

// Collects the three horizontally nearest nodes within 150 units of height, then returns the first
// one with a clear line from the point. If all are blocked the nearest is returned anyway, so -1
// means that no node qualified at all, not that none was visible.
int32_t CPathfindingGraph::FindNearestNode(const SVector3& p_rPoint, const SVector3& /*p_rOther*/,
                                           bool p_bInstanceNodes, bool p_bSkipDearer) const
{
    int32_t anBest[3] = {-1, -1, -1};
    float afBest[3] = {0, 0, 0};
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        // The node is judged by the weight in its first connection slot alone.
        if (p_bSkipDearer && !m_afWeights.empty() && m_afWeights[size_t(i) * kPathMaxConnections] > 1.0f)
            continue;
        const SPathNode& rNode = m_aNodes[size_t(i)];
        if (rNode.GetKind() == e_PathNodeInstance && !p_bInstanceNodes)
            continue;
        SVector3 v;
        rNode.GetPlace(v);
        if (std::fabs(v.y - p_rPoint.y) > 150.0f)
            continue;
        const float dx = v.x - p_rPoint.x, dz = v.z - p_rPoint.z;
        const float d = dx * dx + dz * dz;
        // A node no distance can be measured to is never the nearest.
        if (!std::isfinite(d))
            continue;
        if (anBest[0] < 0 || d < afBest[0])
        {
            // Shifts from the back so that no value is overwritten before it is moved. With 400
            // and 900 held, a new 100 gives 100, 400, 900. Equal distances do not displace, so the
            // lower index stays ahead.
            anBest[2] = anBest[1], afBest[2] = afBest[1];
            anBest[1] = anBest[0], afBest[1] = afBest[0];
            anBest[0] = i, afBest[0] = d;
        }
        else if (anBest[1] < 0 || d < afBest[1])
        {
            anBest[2] = anBest[1], afBest[2] = afBest[1];
            anBest[1] = i, afBest[1] = d;
        }
        else if (anBest[2] < 0 || d < afBest[2])
        {
            anBest[2] = i, afBest[2] = d;
        }
    }
    if (anBest[0] < 0)
        return -1;
    for (int32_t nCandidate : anBest)
    {
        if (nCandidate < 0)
            break;
        SVector3 v;
        // The ranking used the node's place; the line test uses its position, which for a ladder
        // is the entry end chosen for this point.
        m_aNodes[size_t(nCandidate)].GetPosition(v, &p_rPoint);
        if (!PathSegmentBlocked(p_rPoint, Raised(v, 10.0f)))
            return nCandidate;
    }
    return anBest[0];
}

// Follows the next-hop table and adds up horizontal distances, so run-time weights have no
// influence. Returns -1 for a negative index and 1e17 when there is no way.
float CPathfindingGraph::GetNodePathLength(int32_t p_nA, int32_t p_nB) const
{
    if (p_nA < 0 || p_nB < 0)
        return -1.0f;
    if (p_nA == p_nB)
        return 0.0f;
    float fLength = 0.0f;
    int32_t nAt = p_nA;
    SVector3 vAt;
    GetNodePosition(vAt, nAt);
    // A way never has more hops than the graph has nodes.
    for (int32_t nSteps = 0; nAt != p_nB; ++nSteps)
    {
        const int32_t nNext = NextHop(nAt, p_nB);
        // The step limit ends the walk should the table ever lead round in a circle.
        if (nNext < 0 || nSteps >= m_nNodes)
            return 1.0e17f;
        SVector3 vNext;
        // The previous position is the reference, so a ladder is measured at the end that suits
        // where the way comes from.
        m_aNodes[size_t(nNext)].GetPosition(vNext, &vAt);
        fLength += HorizontalDistance(vAt, vNext);
        vAt = vNext;
        nAt = nNext;
    }
    return fLength;
}

// Ladders are allowed as end nodes here, unlike in FindPath. The way always runs through the
// nodes: with both points at one node, 100 and 50 units away, the result is 150 however close the
// points are to each other.
float CPathfindingGraph::GetPathLength(const SVector3& p_rP, const SVector3& p_rQ) const
{
    const int32_t a = FindNearestNode(p_rP, p_rQ, true, false);
    const int32_t b = FindNearestNode(p_rQ, p_rP, true, false);
    // Without a node at either end there is no way through the graph.
    if (a < 0 || b < 0)
        return 1.0e17f;
    SVector3 vA, vB;
    m_aNodes[size_t(a)].GetPosition(vA, &p_rP);
    m_aNodes[size_t(b)].GetPosition(vB, &p_rQ);
    // 1e17 is so large that adding ordinary distances does not change it as a float, so the no-way
    // value survives the sum.
    return GetNodePathLength(a, b) + HorizontalDistance(p_rP, vA) + HorizontalDistance(p_rQ, vB);
}

// The pointer leads into the live weights: writing through it changes later searches, and it holds
// only as long as the weight array is not rebuilt. Node 3's weights start at element 30; only the
// first m_nCount slots belong to connections.
float* CPathfindingGraph::GetConnectionWeights(int32_t p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= m_nNodes || m_afWeights.empty())
        return nullptr;
    return &m_afWeights[size_t(p_nIndex) * kPathMaxConnections];
}

bool CPathfindingGraph::IsAnyNodeWithin(const SVector3& p_rPoint, float p_fRadius) const
{
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        SVector3 v;
        m_aNodes[size_t(i)].GetPlace(v);
        // Strictly less, so a radius of 0 finds nothing.
        if (Distance(v, p_rPoint) < p_fRadius)
            return true;
    }
    return false;
}

// Makes connections in or through a sphere dearer by p_fCost; a negative cost takes an earlier one
// back. Weights belong to one direction, and since the loop visits every node, each direction is
// handled at the node it leaves.
void CPathfindingGraph::AddCostAround(const SVector3& p_rPoint, float p_fRadius, float p_fCost)
{
    if (m_afWeights.empty())
        return;
    if (!std::isfinite(p_fCost) || !std::isfinite(p_fRadius) || p_fRadius < 0.0f || !std::isfinite(p_rPoint.x) ||
        !std::isfinite(p_rPoint.y) || !std::isfinite(p_rPoint.z))
    {
        LogPrint("Pathfinding : cout %g autour de (%g %g %g) rayon %g refuse", double(p_fCost), double(p_rPoint.x),
                 double(p_rPoint.y), double(p_rPoint.z), double(p_fRadius));
        return;
    }
    // A cost taken away never makes a way cheaper than its length: weights
    // stay at or above the default one.
    auto Add = [p_fCost](float& p_rfWeight) {
        // From 1, adding 200 gives 201 and taking 200 away returns to 1. Taking 50 from 1 stays at
        // 1, so removing before adding does not cancel out. A sum that overflows becomes the
        // largest float, which the search treats as forbidden.
        const float f = p_rfWeight + p_fCost;
        p_rfWeight = std::isfinite(f) ? std::max(f, kPathDefaultWeight) : std::numeric_limits<float>::max();
    };
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        const SPathNode& rNode = m_aNodes[size_t(i)];
        SVector3 P;
        rNode.GetPosition(P, nullptr);
        const float d = Distance(P, p_rPoint);
        // Nodes more than 2000 units outside the sphere are skipped without testing their
        // connections: at radius 300, anything beyond 2300.
        if (d > p_fRadius + 2000.0f)
            continue;
        float* pWeights = &m_afWeights[size_t(i) * kPathMaxConnections];
        // From a node inside the sphere every connection is affected, so no intersection test is
        // needed.
        if (d < p_fRadius)
        {
            for (int32_t k = 0; k < rNode.m_nCount; ++k)
                Add(pWeights[k]);
            continue;
        }
        for (int32_t k = 0; k < rNode.m_nCount; ++k)
        {
            SVector3 Q;
            m_aNodes[size_t(rNode.m_aConnections[k].m_nNeighbour)].GetPosition(Q, nullptr);
            const float t = SegmentSphereIntersection(P, Q, p_rPoint, p_fRadius);
            if (t >= 0.0f && t < 1.0f)
                Add(pWeights[k]);
        }
    }
}

// Sets the weight of connections that cross the segment S0-S1 seen from above. Height is ignored,
// so a connection on a floor above or below is affected too.
void CPathfindingGraph::SetCostAcross(const SVector3& p_rS0, const SVector3& p_rS1, float /*p_fUnused*/,
                                      float p_fValue)
{
    if (m_afWeights.empty())
        return;
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        const SPathNode& rNode = m_aNodes[size_t(i)];
        SVector3 P;
        rNode.GetPosition(P, nullptr);
        float* pWeights = &m_afWeights[size_t(i) * kPathMaxConnections];
        for (int32_t k = 0; k < rNode.m_nCount; ++k)
        {
            SVector3 Q;
            m_aNodes[size_t(rNode.m_aConnections[k].m_nNeighbour)].GetPosition(Q, nullptr);
            // The value replaces the weight instead of adding to it, and weights of 10 or more are
            // left as they are. With a value of 20, a weight of 1 becomes 20 and a second call
            // changes nothing.
            if (SegmentsCrossXZ(P, Q, p_rS0, p_rS1) && pWeights[k] < 10.0f)
                pWeights[k] = p_fValue;
        }
    }
}

int32_t CPathfindingGraph::GetAllNodes(int16_t* p_pList, int32_t* p_pCount, int32_t p_nMax) const
{
    // A negative p_nMax runs no loop and ends as a count of 0.
    const int32_t K = std::min(m_nNodes, p_nMax);
    for (int32_t i = 0; i < K; ++i)
        p_pList[i] = int16_t(i);
    *p_pCount = std::max(K, 0);
    return *p_pCount;
}

void CPathfindingGraph::CopyNodeList(int16_t* p_pDestination, int32_t p_nCount, const int16_t* p_pSource)
{
    for (int32_t i = 0; i < p_nCount; ++i)
        p_pDestination[i] = p_pSource[i];
}

// Removes the nodes for which p_fnRemove returns true, along with indices outside the graph, which
// are dropped before the predicate could read a node.
template <typename F> void CPathfindingGraph::FilterList(int16_t* p_pList, int32_t* p_pCount, F p_fnRemove) const
{
    int32_t i = 0;
    while (i < *p_pCount)
    {
        const int32_t nNode = p_pList[i];
        if (nNode >= 0 && nNode < m_nNodes && !p_fnRemove(m_aNodes[size_t(nNode)]))
        {
            ++i;
            continue;
        }
        // The last entry fills the gap and i stays put, so the moved entry is tested next.
        // Removing 4 from 4, 7, 9 leaves 9, 7.
        p_pList[i] = p_pList[*p_pCount - 1];
        --*p_pCount;
    }
}

// Keeps nodes whose offset from the point has a dot product of 0 or more with the direction; those
// exactly sideways stay. Only the sign counts, so the direction need not have unit length.
void CPathfindingGraph::KeepNodesInFront(int16_t* p_pList, int32_t* p_pCount, const SVector3& p_rPoint,
                                         const SVector3& p_rDirection) const
{
    FilterList(p_pList, p_pCount, [&](const SPathNode& rNode) {
        SVector3 P;
        rNode.GetPosition(P, nullptr);
        return (P.x - p_rPoint.x) * p_rDirection.x + (P.y - p_rPoint.y) * p_rDirection.y +
                   (P.z - p_rPoint.z) * p_rDirection.z <
               0.0f;
    });
}

void CPathfindingGraph::KeepNodesInHeightRange(int16_t* p_pList, int32_t* p_pCount, float p_fMin, float p_fMax) const
{
    FilterList(p_pList, p_pCount, [&](const SPathNode& rNode) {
        SVector3 P;
        rNode.GetPosition(P, nullptr);
        // Both limits are inclusive. A ladder counts at its entry point raised by 60, not at its
        // middle.
        return P.y < p_fMin || P.y > p_fMax;
    });
}

void CPathfindingGraph::KeepNodesInDistanceRange(int16_t* p_pList, int32_t* p_pCount, const SVector3& p_rPoint,
                                                 float p_fMin, float p_fMax) const
{
    FilterList(p_pList, p_pCount, [&](const SPathNode& rNode) {
        SVector3 P;
        rNode.GetPosition(P, nullptr);
        const float d = Distance(P, p_rPoint);
        return d < p_fMin || d > p_fMax;
    });
}

void CPathfindingGraph::KeepPointNodes(int16_t* p_pList, int32_t* p_pCount) const
{
    FilterList(p_pList, p_pCount, [](const SPathNode& rNode) { return rNode.GetKind() != e_PathNodePoint; });
}
