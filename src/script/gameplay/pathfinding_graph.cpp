/*
 * Builds, loads and answers questions about a level's walking graph. In build mode nodes and path
 * sources are registered first; Prepare then links the nodes, probes their surroundings, works out
 * the next step between pairs of nodes and writes the file. A graph taken from a file skips all
 * that and only has its instances looked up in the world. Point nodes carry their own position,
 * while instance nodes ask the live object. Collision tests answer through the shared
 * g_CollisionResult, which must be read before the next test.
 */
#include "script/gameplay/pathfinding_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <utility>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/whole_file.h"
#include "platform/zun_file.h"
#include "scene/instances/character_collision.h"
#include "scene/model/instance_polygonal.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"

CPathfindingGraph* g_pPathfindingGraph = nullptr;

namespace
{

SPathfindingVolumeHooks s_VolumeHooks;

float Distance(const SVector3& p_rA, const SVector3& p_rB)
{
    const float dx = p_rA.x - p_rB.x, dy = p_rA.y - p_rB.y, dz = p_rA.z - p_rB.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float HorizontalSquared(const SVector3& p_rA, const SVector3& p_rB)
{
    const float dx = p_rA.x - p_rB.x, dz = p_rA.z - p_rB.z;
    return dx * dx + dz * dz;
}

// The eight probe directions, built once: angle k x 6.28 x 0.125.
const SVector3* ProbeDirections()
{
    static SVector3 s_av[8];
    static bool s_bBuilt = false;
    if (!s_bBuilt)
    {
        for (int32_t k = 0; k < 8; ++k)
        {
            // Direction 0 lies along +x and direction 2, at 1.57 radians, almost along +z. The
            // index k is also the bit number in a node's probe masks.
            const float a = float(k) * 6.28f * 0.125f;
            s_av[k] = {std::cos(a), 0.0f, std::sin(a)};
        }
        s_bBuilt = true;
    }
    return s_av;
}

// Gives null for a null instance, for one of another type and for one without a polyline mover.
const SPolyline* InstancePolyline(CVantorInstance* p_pInstance)
{
    auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(p_pInstance);
    return pPolygonal ? pPolygonal->GetPolylineMover() : nullptr;
}

[[noreturn]] void FatalLimit(const char* p_szText)
{
    // Reported where it is seen even after start-up, then the program ends.
    ErrorBoxAndLog("%s", p_szText);
    std::exit(1);
}

void ReportNotControl(uint32_t p_nId)
{
    ErrorBox("Pathfinding : Instance %x n'est pas controller. Bug d\xf9 a suppression d'objet sans recreation de "
             "pathfinding.\n Solution : recreer pathfinding",
             p_nId);
}

} // namespace

void SetPathfindingVolumeHooks(const SPathfindingVolumeHooks& p_rHooks) { s_VolumeHooks = p_rHooks; }
const SPathfindingVolumeHooks& GetPathfindingVolumeHooks() { return s_VolumeHooks; }

static void ShowPathfindingVolumes(bool p_bShow)
{
    if (s_VolumeHooks.m_pfnShowPathfindingVolumes)
        s_VolumeHooks.m_pfnShowPathfindingVolumes(p_bShow);
}

IPathControlInstance* GetPathControl(CVantorInstance* p_pInstance)
{
    if (!p_pInstance)
        return nullptr;
    // The class code is tested before the cast, so an instance without one is refused even if its
    // type implements the control interface.
    const uint16_t* pCode = p_pInstance->GetGameClassCode();
    if (!pCode || *pCode == 0)
        return nullptr;
    return dynamic_cast<IPathControlInstance*>(p_pInstance);
}

bool PathSegmentBlocked(const SVector3& p_rA, const SVector3& p_rB)
{
    // Overwrites g_CollisionResult, so a caller must take what it needs from an earlier ground
    // probe before calling this. Hits of other kinds do not block.
    CollideSegment(p_rA, p_rB, -1);
    return g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance;
}

// ---------------------------------------------------------------------------
// Nodes and waypoints

SPathWaypoint SPathWaypoint::Point(const SVector3& p_rPoint)
{
    SPathWaypoint Waypoint;
    // The floats go in as raw bits, into the same words that hold the id of an instance node. The
    // kind must be checked before they are read back as a point.
    std::memcpy(Waypoint.m_anWhere, &p_rPoint, 12);
    return Waypoint;
}

SVector3 SPathWaypoint::GetPoint() const
{
    SVector3 v;
    std::memcpy(&v, m_anWhere, 12);
    return v;
}

// Falls back in steps: a missing instance gives the origin, and one that is no control gives its
// own position, each with a report. A control is asked for its entry point relative to the
// reference, or to its own position when there is none. Only that last result is raised by
// kPathNodeLift.
static void ControlPosition(CVantorInstance* p_pInstance, uint32_t p_nId, const SVector3* p_pReference,
                            SVector3& p_rOut)
{
    if (!p_pInstance)
    {
        ReportNotControl(p_nId);
        p_rOut = {0, 0, 0};
        return;
    }
    IPathControlInstance* pControl = GetPathControl(p_pInstance);
    if (!pControl)
    {
        ReportNotControl(p_pInstance->m_nId);
        p_rOut = p_pInstance->m_vPosition;
        return;
    }
    pControl->GetControlEntryPoint(p_pReference ? *p_pReference : p_pInstance->m_vPosition, p_rOut);
    p_rOut.y += kPathNodeLift;
}

void SPathWaypoint::GetPosition(SVector3& p_rOut, const SVector3* p_pReference) const
{
    if (m_nKind != e_PathNodeInstance)
    {
        p_rOut = GetPoint();
        return;
    }
    // Looked up by id on each call because a waypoint keeps no pointer, unlike SPathNode, which
    // uses the one found earlier.
    CVantorInstance* pInstance = g_pVantorWorld ? g_pVantorWorld->GetInstance(m_anWhere[0]) : nullptr;
    ControlPosition(pInstance, m_anWhere[0], p_pReference, p_rOut);
}

void SPathNode::GetPosition(SVector3& p_rOut, const SVector3* p_pReference) const
{
    if (GetKind() != e_PathNodeInstance)
        p_rOut = m_Head.GetPoint();
    else
        ControlPosition(m_pInstance, m_Head.m_anWhere[0], p_pReference, p_rOut);
}

void SPathNode::GetCentre(SVector3& p_rOut) const
{
    if (GetKind() != e_PathNodeInstance)
    {
        p_rOut = m_Head.GetPoint();
        return;
    }
    // Without a control this goes through GetPosition, which reports the problem and still fills
    // the result.
    if (IPathControlInstance* pControl = GetPathControl(m_pInstance))
        pControl->GetControlMiddle(p_rOut);
    else
        GetPosition(p_rOut, nullptr);
}

// The plain stored or instance position: no control is asked, nothing is lifted and nothing is
// reported. The nearest-node search and the path links use this one.
void SPathNode::GetPlace(SVector3& p_rOut) const
{
    if (GetKind() == e_PathNodeInstance)
        p_rOut = m_pInstance ? m_pInstance->m_vPosition : SVector3{0, 0, 0};
    else
        p_rOut = m_Head.GetPoint();
}

// Looks in one direction only, as the neighbour may have no connection back. If two slots name the
// same neighbour, the lower one is found.
int32_t SPathNode::FindConnectionTo(int32_t p_nNeighbour) const
{
    for (int32_t k = 0; k < m_nCount; ++k)
        if (m_aConnections[k].m_nNeighbour == p_nNeighbour)
            return k;
    return -1;
}

// ---------------------------------------------------------------------------
// Life and file

CPathfindingGraph::CPathfindingGraph() { g_pPathfindingGraph = this; }

CPathfindingGraph::~CPathfindingGraph()
{
    // A newer graph may have taken over the global; it must not be cleared then.
    if (g_pPathfindingGraph == this)
        g_pPathfindingGraph = nullptr;
}

void CPathfindingGraph::SetFileName(const char* p_szBaseName)
{
    std::snprintf(m_szFileName, sizeof(m_szFileName), "%s.pfd", p_szBaseName ? p_szBaseName : "");
}

void CPathfindingGraph::EnterBuildMode()
{
    m_bBuildMode = true;
    // Every possible node is allocated at once, so the vector does not move while nodes are
    // registered. The vector's size says nothing here: m_nNodes tells how many are in use.
    m_aNodes.assign(size_t(kPathMaxNodes), SPathNode{});
    m_nNodes = 0;
    m_aPathSources.clear();
    m_abNextHop.clear();
    m_nNextHopSize = 0;
    m_nNextHopBits = kPathNextHopBits;
    m_nNextHopStride = 0;
    m_afWeights.clear();
}

void CPathfindingGraph::LoadOrBuild(bool p_bForce)
{
    // Through the level load's held files: a file it has checked is not read again.
    std::vector<uint8_t> aBytes;
    // Either outcome is complete: a loaded graph, or an empty one in build mode. The Add methods
    // do nothing on a loaded graph, so the level can make the same calls both ways before Prepare.
    if (p_bForce || !ReadWholeZunFile(m_szFileName, false, aBytes))
    {
        EnterBuildMode();
        return;
    }
    if (!LoadFromImage(aBytes.data(), aBytes.size()))
        EnterBuildMode();
}

bool CPathfindingGraph::LoadFromImage(const uint8_t* p_pData, size_t p_nSize)
{
    SPathFile File;
    std::string sWhy;
    // Nothing in the graph has changed when this fails, so LoadOrBuild can go straight to build
    // mode.
    if (!ParsePathfindingFile(p_pData, p_nSize, File, &sWhy))
    {
        // A damaged or foreign file is built again rather than trusted.
        LogPrint("Pathfinding : fichier %s refuse (%s), le graphe sera reconstruit", m_szFileName, sWhy.c_str());
        return false;
    }
    return TakeFile(File);
}

bool CPathfindingGraph::TakeFile(const SPathFile& p_rFile)
{
    m_bBuildMode = false;
    m_aPathSources.clear();
    m_nNodes = int32_t(p_rFile.m_aNodes.size());
    m_aNodes.assign(size_t(m_nNodes), SPathNode{});
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        const SPathFileNode& rIn = p_rFile.m_aNodes[size_t(i)];
        SPathNode& rNode = m_aNodes[size_t(i)];
        rNode.m_Head.m_nKind = rIn.m_nKind;
        // For an instance node this brings only the id. ResolveInstances finds the pointer during
        // Prepare, which has to run before such nodes can give a real position.
        std::memcpy(rNode.m_Head.m_anWhere, rIn.m_anWhere, 12);
        std::memcpy(rNode.m_aConnections, rIn.m_aConnections, sizeof(rNode.m_aConnections));
        rNode.m_nCount = rIn.m_nCount;
        rNode.m_nLowMask = rIn.m_nLowMask;
        rNode.m_nHighMask = rIn.m_nHighMask;
    }
    m_nNextHopBits = p_rFile.m_nBits;
    m_nNextHopStride = p_rFile.m_nStride;
    m_abNextHop = p_rFile.m_abNextHop;
    m_nNextHopSize = int32_t(m_abNextHop.size());
    // Needs the new node count, so it comes after the nodes are in place.
    CreateWeights();
    return true;
}

SPathFile CPathfindingGraph::ToFile() const
{
    SPathFile File;
    File.m_aNodes.resize(size_t(m_nNodes));
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        const SPathNode& rNode = m_aNodes[size_t(i)];
        SPathFileNode& rOut = File.m_aNodes[size_t(i)];
        rOut.m_nKind = rNode.GetKind();
        std::memcpy(rOut.m_anWhere, rNode.m_Head.m_anWhere, 12);
        // The live instance's current id takes precedence over the one stored at registration.
        if (rNode.GetKind() == e_PathNodeInstance && rNode.m_pInstance)
            rOut.m_anWhere[0] = rNode.m_pInstance->m_nId;
        std::memcpy(rOut.m_aConnections, rNode.m_aConnections, sizeof(rOut.m_aConnections));
        rOut.m_nCount = rNode.m_nCount;
        rOut.m_nLowMask = rNode.m_nLowMask;
        rOut.m_nHighMask = rNode.m_nHighMask;
    }
    File.m_nBits = m_nNextHopBits;
    File.m_nStride = PathNextHopStride(m_nNodes);
    File.m_abNextHop = m_abNextHop;
    // Pads a missing or short table with zeros, which read as no route.
    File.m_abNextHop.resize(size_t(m_nNodes) * size_t(File.m_nStride), 0);
    return File;
}

bool CPathfindingGraph::WriteFile() const
{
    // Where a data file's write goes, through a temporary file and a rename
    // like the saves: a write cut short leaves the last whole graph.
    char szComposed[kZunPathCapacity];
    std::string sPath;
    if (!BuildDataPath(szComposed, m_szFileName, nullptr) || !ResolveDataPath(szComposed, true, sPath))
        return false;
    const std::vector<uint8_t> aBytes = Serialize();
    return WriteWholeFile(sPath.c_str(), aBytes.data(), aBytes.size());
}

// ---------------------------------------------------------------------------
// Registration

int32_t CPathfindingGraph::NewNode()
{
    if (m_nNodes >= kPathMaxNodes)
        FatalLimit("MAX DE NOEUDS ATTEINT POUR CREATION DE GRAPHE");
    // Growing the vector invalidates references to nodes, so callers get an index and take their
    // reference after this call.
    if (m_aNodes.size() <= size_t(m_nNodes))
        m_aNodes.resize(size_t(kPathMaxNodes));
    SPathNode& rNode = m_aNodes[size_t(m_nNodes)];
    rNode = SPathNode{};
    return m_nNodes++;
}

void CPathfindingGraph::AddPolylinePath(CVantorInstance* p_pInstance)
{
    // A loaded graph already contains these nodes, so registering them again would duplicate them.
    if (!m_bBuildMode)
        return;
    const SPolyline* pPolyline = InstancePolyline(p_pInstance);
    if (!pPolyline)
    {
        ErrorBox("WARNING : Add Path for Instance that don't have a polyline %x", p_pInstance ? p_pInstance->m_nId : 0u);
        return;
    }
    AddPolylinePathPoints(*pPolyline);
}

void CPathfindingGraph::AddPolylinePathPoints(const SPolyline& p_rPolyline)
{
    if (!m_bBuildMode)
        return;
    // The smaller of the declared count and the points really stored keeps every index in range.
    const int32_t n = std::min<int32_t>(p_rPolyline.GetCount(), int32_t(p_rPolyline.m_aPoints.size()));
    for (int32_t k = 0; k < n; ++k)
    {
        const SVector3& rPoint = p_rPolyline.m_aPoints[size_t(k)].m_vPosition;
        const int32_t m = NewNode();
        SVector3 vGround = rPoint;
        // The node goes to the height of the ground found below the point; with no hit the point
        // keeps its own height. Either way kPathNodeLift is then added.
        ProbeGround(rPoint, -1);
        if (g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance)
            vGround.y = g_CollisionResult.m_fGroundHeight;
        SPathNode& rNode = m_aNodes[size_t(m)];
        rNode.m_Head = SPathWaypoint::Point({vGround.x, vGround.y + kPathNodeLift, vGround.z});
        // The points of one polyline get consecutive indices, so a neighbour is m - 1 or m + 1,
        // and the forward link names a node that the next turn creates. Three points starting at
        // node 10 give 10 to 11, 11 to 10 and 12, and 12 to 11.
        auto Link = [&](int32_t p_nOther) {
            SPathConnection& rC = rNode.m_aConnections[rNode.m_nCount++];
            // Measured from the grounded point to the neighbour's original polyline point, so the
            // two directions of a link can differ in length.
            rC.m_fLength = Distance(vGround, p_rPolyline.m_aPoints[size_t(k + p_nOther)].m_vPosition);
            rC.m_nNeighbour = int16_t(m + p_nOther);
            rC.m_nKind = e_PathLinkChain;
        };
        if (n < 2)
            continue;
        if (k > 0)
            Link(-1);
        if (k < n - 1)
            Link(+1);
    }
}

void CPathfindingGraph::AddPolylineLink(CVantorInstance* p_pInstance, bool p_bTwoWay)
{
    if (!m_bBuildMode)
        return;
    if (int32_t(m_aPathSources.size()) >= kPathMaxSources)
        FatalLimit("MAX DE CONNEXIONS ATTEINT POUR CREATION DE GRAPHE");
    // Only recorded for now: the nodes it will join may not be registered yet, so BuildPathLinks
    // resolves it during Build.
    m_aPathSources.push_back({p_pInstance, nullptr, p_bTwoWay});
}

void CPathfindingGraph::AddPolylineLinkPoints(const SPolyline& p_rPolyline, bool p_bTwoWay)
{
    if (!m_bBuildMode)
        return;
    if (int32_t(m_aPathSources.size()) >= kPathMaxSources)
        FatalLimit("MAX DE CONNEXIONS ATTEINT POUR CREATION DE GRAPHE");
    // Keeps the polyline's address and no copy, so the polyline must stay alive until Build has
    // run.
    m_aPathSources.push_back({nullptr, &p_rPolyline, p_bTwoWay});
}

int32_t CPathfindingGraph::AddInstanceNode(CVantorInstance* p_pInstance)
{
    if (!m_bBuildMode)
        return -1;
    const int32_t m = NewNode();
    SPathNode& rNode = m_aNodes[size_t(m)];
    rNode.m_Head.m_nKind = e_PathNodeInstance;
    // A null instance still takes a node, under the id reserved for none, so the numbering of
    // nodes does not depend on it.
    rNode.m_Head.m_anWhere[0] = p_pInstance ? p_pInstance->m_nId : kVantorInstanceNoId;
    rNode.m_pInstance = p_pInstance;
    return m;
}

// ---------------------------------------------------------------------------
// Build

int32_t CPathfindingGraph::ChooseSlot(int32_t p_nNode, float p_fLength, uint8_t p_nKind) const
{
    const SPathNode& rNode = m_aNodes[size_t(p_nNode)];
    // A free slot is used first. Its index equals the count, which is how callers tell an append
    // from a replacement.
    if (rNode.m_nCount < kPathMaxConnections)
        return rNode.m_nCount;
    int32_t nBest = -1;
    for (int32_t k = 0; k < kPathMaxConnections; ++k)
    {
        const SPathConnection& rC = rNode.m_aConnections[k];
        // On a full node only a lower kind, or a longer link of the same kind, may give way;
        // automatic is lowest, then chain, then path. A new automatic link of 400 can replace an
        // automatic one of 600, but not a chain link of 900.
        if (!(rC.m_nKind < p_nKind || (rC.m_nKind == p_nKind && rC.m_fLength > p_fLength)))
            continue;
        if (nBest < 0)
        {
            nBest = k;
            continue;
        }
        const SPathConnection& rB = rNode.m_aConnections[nBest];
        // Among the candidates the lowest kind goes first, and within it the longest.
        if (rC.m_nKind < rB.m_nKind || (rC.m_nKind == rB.m_nKind && rC.m_fLength > rB.m_fLength))
            nBest = k;
    }
    // Still -1 when no existing connection may give way, and the new link must then be dropped.
    return nBest;
}

int32_t CPathfindingGraph::NearestNodeHorizontal(const SVector3& p_rPoint) const
{
    int32_t nBest = -1;
    float fBest = 0.0f;
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        SVector3 v;
        m_aNodes[size_t(i)].GetPlace(v);
        // Height is ignored, so a polyline drawn above the ground still finds its nodes. Equal
        // distances keep the lowest index, and an empty graph gives -1.
        const float d = HorizontalSquared(v, p_rPoint);
        if (nBest < 0 || d < fBest)
        {
            nBest = i;
            fBest = d;
        }
    }
    return nBest;
}

void CPathfindingGraph::BuildPathLinks()
{
    for (const SPathSource& rSource : m_aPathSources)
    {
        const SPolyline* pPolyline = rSource.m_pPolyline ? rSource.m_pPolyline : InstancePolyline(rSource.m_pInstance);
        if (!pPolyline)
            continue;
        const int32_t n = std::min<int32_t>(pPolyline->GetCount(), int32_t(pPolyline->m_aPoints.size()));
        for (int32_t k = 0; k + 1 < n; ++k)
        {
            const int32_t a = NearestNodeHorizontal(pPolyline->m_aPoints[size_t(k)].m_vPosition);
            const int32_t b = NearestNodeHorizontal(pPolyline->m_aPoints[size_t(k + 1)].m_vPosition);
            // Neighbouring points can fall on one node, which needs no link to itself. Points
            // nearest to nodes 4, 4 and 9 produce just the link from 4 to 9.
            if (a < 0 || b < 0 || a == b)
                continue;
            SVector3 vA, vB;
            m_aNodes[size_t(a)].GetPlace(vA);
            m_aNodes[size_t(b)].GetPlace(vB);
            const float d = Distance(vA, vB);
            const int32_t nSlotA = ChooseSlot(a, d, e_PathLinkPath);
            const int32_t nSlotB = ChooseSlot(b, d, e_PathLinkPath);
            auto Put = [&](int32_t p_nNode, int32_t p_nSlot, int32_t p_nOther) {
                SPathNode& rNode = m_aNodes[size_t(p_nNode)];
                rNode.m_aConnections[p_nSlot] = {d, int16_t(p_nOther), e_PathLinkPath, 0};
                // An append lands exactly at the count, which grows by one; a replacement leaves
                // it alone.
                if (p_nSlot >= rNode.m_nCount)
                    rNode.m_nCount = int8_t(p_nSlot + 1);
            };
            if (nSlotA != -1)
                Put(a, nSlotA, b);
            // A one-way source gets only the link from a to b, in the order of the polyline's
            // points.
            if (rSource.m_bTwoWay && nSlotB != -1)
                Put(b, nSlotB, a);
        }
    }
}

void CPathfindingGraph::BuildAutomaticConnections()
{
    m_nClearPairs = 0;
    m_nBlockedPairs = 0;
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        // Starting at i + 1 visits each pair once: four nodes make six pairs. The work grows with
        // the square of the node count, so the cheap tests come before the collision tests.
        for (int32_t j = i + 1; j < m_nNodes; ++j)
        {
            SPathNode& rI = m_aNodes[size_t(i)];
            SPathNode& rJ = m_aNodes[size_t(j)];
            // A pair that i already reaches by a chain or path link needs no automatic one.
            if (rI.FindConnectionTo(j) >= 0)
                continue;
            // The first positions are taken without a reference. Each end is then asked again with
            // the other as reference, since the entry point of a control can depend on the side it
            // is approached from.
            SVector3 vI0, vJ0, vI, vJ;
            rI.GetPosition(vI0, nullptr);
            rJ.GetPosition(vJ0, nullptr);
            rI.GetPosition(vI, &vJ0);
            rJ.GetPosition(vJ, &vI0);
            // This comes on top of the lift ControlPosition gives to an entry point, and it counts
            // in the distance as well as in the segment test.
            if (rI.GetKind() == e_PathNodeInstance)
                vI.y += kPathNodeLift;
            if (rJ.GetKind() == e_PathNodeInstance)
                vJ.y += kPathNodeLift;
            const float d = Distance(vI, vJ);
            if (d > kPathPairDistanceLimit)
                continue;
            const int32_t nSlotI = ChooseSlot(i, d, e_PathLinkAutomatic);
            const int32_t nSlotJ = ChooseSlot(j, d, e_PathLinkAutomatic);
            // Automatic links are made in both directions, so both nodes need room or neither is
            // changed.
            if (nSlotI == -1 || nSlotJ == -1)
                continue;
            if (PathSegmentBlocked(vI, vJ))
            {
                ++m_nBlockedPairs;
                continue;
            }
            ++m_nClearPairs;
            SVector3 vOut;
            // A clear straight line is not enough: a true result from the sphere slide also drops
            // the pair.
            if (SlideSphereAlongGround(vOut, vI, vJ, 50.0f, 0.0f, 35.0f, false))
                continue;
            auto Put = [&](int32_t p_nNode, int32_t p_nSlot, int32_t p_nOther) {
                SPathNode& rNode = m_aNodes[size_t(p_nNode)];
                // ChooseSlot was asked with the lowest kind, so an occupied slot can only hold a
                // longer automatic link. Such links come in pairs, and replacing one half means
                // removing the other.
                if (p_nSlot < rNode.m_nCount)
                {
                    // The displaced neighbour loses its way back: its last
                    // connection moves into that slot.
                    const int32_t nOld = rNode.m_aConnections[p_nSlot].m_nNeighbour;
                    SPathNode& rOld = m_aNodes[size_t(nOld)];
                    const int32_t nBack = rOld.FindConnectionTo(p_nNode);
                    if (nBack >= 0)
                    {
                        // Filling the gap from the end keeps the used slots contiguous. With 5
                        // connections and the way back in slot 2, slot 4 moves to slot 2, slot 4
                        // is cleared and the count becomes 4.
                        rOld.m_aConnections[nBack] = rOld.m_aConnections[rOld.m_nCount - 1];
                        rOld.m_aConnections[rOld.m_nCount - 1] = SPathConnection{};
                        --rOld.m_nCount;
                    }
                }
                else
                {
                    ++rNode.m_nCount;
                }
                rNode.m_aConnections[p_nSlot] = {d, int16_t(p_nOther), e_PathLinkAutomatic, 0};
            };
            // The slot chosen for j still holds after the first call: i had no connection to j, so
            // j cannot be the neighbour displaced from i.
            Put(i, nSlotI, j);
            Put(j, nSlotJ, i);
        }
    }
    // The percentage is the share of tested segments that were blocked: 30 blocked and 90 clear
    // give 25. No tests at all would divide by zero, hence the check.
    const int32_t nTotal = m_nBlockedPairs + m_nClearPairs;
    LogPrint("Seg Test inutiles %d, seg test utiles %d, pourcentage utiles %f\n", m_nClearPairs, m_nBlockedPairs,
             nTotal > 0 ? double(m_nBlockedPairs) / double(nTotal) * 100.0 : 0.0);
}

void CPathfindingGraph::BuildProbeMasks()
{
    const SVector3* pDirections = ProbeDirections();
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        SPathNode& rNode = m_aNodes[size_t(i)];
        // Instance nodes keep their masks as they are; only fixed points are probed.
        if (rNode.GetKind() != e_PathNodePoint)
            continue;
        const SVector3 vPosition = rNode.m_Head.GetPoint();
        ProbeGround(vPosition, -1);
        // Taking the lift off again gives the expected ground, used when the probe finds none. The
        // probe's height must be read before the segment tests below overwrite g_CollisionResult.
        float fGround = vPosition.y - kPathNodeLift;
        if (g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance)
            fGround = g_CollisionResult.m_fGroundHeight;
        rNode.m_nLowMask = 0;
        rNode.m_nHighMask = 0;
        // Each level casts eight segments of length 200, at 90 and then 140 above the ground, and
        // sets bit k where direction k is blocked. Hits in directions 0 and 3 give 1 + 8 = 9.
        for (int32_t nLevel = 0; nLevel < 2; ++nLevel)
        {
            const SVector3 vFrom = {vPosition.x, fGround + (nLevel == 0 ? 90.0f : 140.0f), vPosition.z};
            uint32_t& rMask = nLevel == 0 ? rNode.m_nLowMask : rNode.m_nHighMask;
            for (int32_t k = 0; k < 8; ++k)
            {
                const SVector3 vTo = {vFrom.x + 200.0f * pDirections[k].x, vFrom.y, vFrom.z + 200.0f * pDirections[k].z};
                if (PathSegmentBlocked(vFrom, vTo))
                    rMask |= 1u << k;
            }
        }
    }
}

void CPathfindingGraph::BuildNextHopTable()
{
    // Entry (v, t) tells which connection v takes to get closer to t. Links can be one-way, so the
    // search starts at each target and follows connections backwards, which settles every source
    // for that target in one pass.
    const int32_t N = m_nNodes;
    m_nNextHopStride = PathNextHopStride(N);
    m_nNextHopBits = kPathNextHopBits;
    m_nNextHopSize = N * m_nNextHopStride;
    // Zero means no route, so unreached pairs and the target itself need no writing. Five nodes
    // take rows of 3 bytes, 15 in all.
    m_abNextHop.assign(size_t(m_nNextHopSize), 0);
    // For each u, the nodes v with a connection to u and the length of that
    // step (v's position taken with u's as reference).
    struct SIncoming
    {
        int32_t m_nFrom;
        float m_fLength;
    };
    std::vector<std::vector<SIncoming>> aIncoming(static_cast<size_t>(N));
    std::vector<SVector3> aPositions(static_cast<size_t>(N));
    for (int32_t u = 0; u < N; ++u)
        m_aNodes[size_t(u)].GetPosition(aPositions[size_t(u)], nullptr);
    for (int32_t v = 0; v < N; ++v)
    {
        const SPathNode& rV = m_aNodes[size_t(v)];
        for (int32_t k = 0; k < rV.m_nCount; ++k)
        {
            const int32_t u = rV.m_aConnections[k].m_nNeighbour;
            // If v has two connections to u, such as a chain and a path link, only the first
            // counts. It is the one FindConnectionTo returns when the entry is written.
            if (u < 0 || u >= N || rV.FindConnectionTo(u) != k)
                continue;
            // Steps are measured anew from node positions; the lengths stored in the connections
            // play no part in choosing routes.
            SVector3 vV;
            rV.GetPosition(vV, &aPositions[size_t(u)]);
            aIncoming[size_t(u)].push_back({v, Distance(vV, aPositions[size_t(u)])});
        }
    }
    // A shortest-path pass toward each target. Entries are taken by smallest
    // distance, the lowest index first among equals, as a scan in index order
    // would take them.
    std::vector<float> afDistance(static_cast<size_t>(N));
    std::vector<int32_t> anToward(static_cast<size_t>(N));
    std::vector<uint8_t> abDone(static_cast<size_t>(N));
    using SKey = std::pair<float, int32_t>;
    std::priority_queue<SKey, std::vector<SKey>, std::greater<SKey>> Open;
    for (int32_t t = 0; t < N; ++t)
    {
        // Marks each node as not reached, far above the 1.0e8 limit on distances that are
        // followed; -1 below means no next node is known.
        std::fill(afDistance.begin(), afDistance.end(), 1.0e9f);
        std::fill(anToward.begin(), anToward.end(), -1);
        std::fill(abDone.begin(), abDone.end(), 0);
        afDistance[size_t(t)] = 0.0f;
        Open.push({0.0f, t});
        while (!Open.empty())
        {
            const SKey Top = Open.top();
            Open.pop();
            const int32_t u = Top.second;
            // A node is queued again each time a shorter way is found, and old entries stay
            // behind. One queued at 500 and later at 300 is settled at 300, and the 500 is skipped
            // here.
            if (abDone[size_t(u)] || Top.first != afDistance[size_t(u)])
                continue;
            if (!(Top.first < 1.0e8f))
                break;
            abDone[size_t(u)] = 1;
            for (const SIncoming& rIn : aIncoming[size_t(u)])
            {
                if (abDone[size_t(rIn.m_nFrom)])
                    continue;
                const float w = afDistance[size_t(u)] + rIn.m_fLength;
                if (w < afDistance[size_t(rIn.m_nFrom)])
                {
                    // The search runs from the target, so u is the next node on the way there. In
                    // a chain 0, 1, 2 with target 2, node 1 gets 2 as its next node and node 0
                    // gets 1.
                    afDistance[size_t(rIn.m_nFrom)] = w;
                    anToward[size_t(rIn.m_nFrom)] = u;
                    Open.push({w, rIn.m_nFrom});
                }
            }
        }
        // The break above can leave entries behind, which must not leak into the next target's
        // search.
        while (!Open.empty())
            Open.pop();
        for (int32_t v = 0; v < N; ++v)
        {
            const int32_t nToward = anToward[size_t(v)];
            if (nToward < 0)
                continue;
            // Stored as slot plus one because 0 is taken: slot 2 becomes 3. The highest slot, 9,
            // becomes 10 and still fits in four bits.
            const int32_t nSlot = m_aNodes[size_t(v)].FindConnectionTo(nToward);
            if (nSlot >= 0)
                SetPathNextHopEntry(m_abNextHop.data(), m_nNextHopStride, v, t, uint8_t(nSlot + 1));
        }
    }
}

void CPathfindingGraph::CreateWeights()
{
    // One flat array with ten weights for each node; slot 2 of node 3 is at 3 x 10 + 2 = 32.
    m_afWeights.assign(size_t(m_nNodes) * kPathMaxConnections, kPathDefaultWeight);
}

void CPathfindingGraph::Build()
{
    // Cuts off the unused nodes that EnterBuildMode allocated.
    m_aNodes.resize(size_t(std::max(m_nNodes, 0)));
    if (s_VolumeHooks.m_pfnShowCameraVolumes)
        s_VolumeHooks.m_pfnShowCameraVolumes(false);
    ShowPathfindingVolumes(true);
    // Path links go in before the automatic ones, which skip pairs already linked and cannot
    // displace a higher kind. The next-hop table must come after both, since it stores slot
    // numbers that linking may still move.
    BuildPathLinks();
    BuildAutomaticConnections();
    // The volumes are switched off before the probes and on again after them, so links are tested
    // with them shown and masks are gathered with them hidden.
    ShowPathfindingVolumes(false);
    BuildProbeMasks();
    ShowPathfindingVolumes(true);
    BuildNextHopTable();
    // From here on the Add methods do nothing. Clearing the sources also drops the borrowed
    // instance and polyline pointers.
    m_bBuildMode = false;
    m_aPathSources.clear();
    CreateWeights();
    ShowPathfindingVolumes(false);
}

void CPathfindingGraph::ResolveInstances()
{
    for (int32_t i = 0; i < m_nNodes; ++i)
    {
        SPathNode& rNode = m_aNodes[size_t(i)];
        if (rNode.GetKind() != e_PathNodeInstance)
            continue;
        const uint32_t nId = rNode.m_Head.m_anWhere[0];
        rNode.m_pInstance = g_pVantorWorld ? g_pVantorWorld->GetInstance(nId) : nullptr;
        if (rNode.m_pInstance)
            continue;
        // The ladder is gone since the file was built: nothing may enter the
        // node, and the file should be built again.
        LogPrint("Pathfinding : instance %x absente, noeud %d ferme. Solution : recreer pathfinding", nId, i);
        for (int32_t j = 0; j < m_nNodes; ++j)
        {
            // The high weight goes on the connections leading into the node, so every other node
            // has to be searched. Only the weights change; the next-hop table keeps its entries.
            const int32_t k = m_aNodes[size_t(j)].FindConnectionTo(i);
            if (k >= 0)
                m_afWeights[size_t(j) * kPathMaxConnections + size_t(k)] = 1.0e9f;
        }
    }
}

void CPathfindingGraph::Prepare()
{
    // A loaded graph has its links, masks and table already and lacks only the instance pointers.
    if (!m_bBuildMode)
    {
        ResolveInstances();
        return;
    }
    Build();
    ShowPathfindingVolumes(true);
    // A failed write is only logged; the graph just built stays complete in memory.
    if (!WriteFile())
        LogPrint("Pathfinding : fichier %s non ecrit, le graphe sera reconstruit au prochain chargement", m_szFileName);
    ShowPathfindingVolumes(false);
}

// ---------------------------------------------------------------------------
// Accessors

SPathNode* CPathfindingGraph::GetNode(int32_t p_nIndex)
{
    // Checked against the count, since the vector can hold many unused nodes in build mode.
    return p_nIndex >= 0 && p_nIndex < m_nNodes ? &m_aNodes[size_t(p_nIndex)] : nullptr;
}

const SPathNode* CPathfindingGraph::GetNode(int32_t p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < m_nNodes ? &m_aNodes[size_t(p_nIndex)] : nullptr;
}

void CPathfindingGraph::GetNodePosition(SVector3& p_rOut, int32_t p_nIndex) const
{
    // A bad index leaves p_rOut unchanged, so the caller should set it beforehand.
    if (const SPathNode* pNode = GetNode(p_nIndex))
        pNode->GetPosition(p_rOut, nullptr);
}

uint8_t CPathfindingGraph::GetNextHopEntry(int32_t p_nFrom, int32_t p_nTo) const
{
    // A bad index or a missing table answers 0, the same as no route.
    if (p_nFrom < 0 || p_nTo < 0 || p_nFrom >= m_nNodes || p_nTo >= m_nNodes || m_abNextHop.empty())
        return 0;
    return PathNextHopEntry(m_abNextHop.data(), m_nNextHopStride, p_nFrom, p_nTo);
}

int32_t CPathfindingGraph::NextHop(int32_t p_nFrom, int32_t p_nTo) const
{
    const int32_t nEntry = GetNextHopEntry(p_nFrom, p_nTo);
    // An entry other than 0 also proves p_nFrom is in range, so the node can be indexed directly.
    // The count test rejects an entry naming an unused slot.
    if (nEntry == 0 || nEntry > m_aNodes[size_t(p_nFrom)].m_nCount)
        return -1;
    // Gives a single step: to walk a whole route, call again with the result as p_nFrom until it
    // equals p_nTo or is -1.
    return m_aNodes[size_t(p_nFrom)].m_aConnections[nEntry - 1].m_nNeighbour;
}
