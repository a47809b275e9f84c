// The pathfinding graph of a level: up to 6000 nodes (points on the ground
// and ladders), each with at most 10 connections, and a next-hop table that
// says for every pair of nodes which connection starts the shortest way. It
// is built once from the level (the paths the level script names, the
// ladders, and collision tests between every pair of nodes) and kept in the
// level's ".pfd" file; later loads read the file. Searches, node queries and
// the run-time connection weights work on the finished graph. One graph
// exists at a time (g_pPathfindingGraph). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vector3.h"
#include "script/gameplay/pathfinding_file.h"

class CVantorInstance;
struct SPolyline;

constexpr int32_t kPathMaxSources = 150;
constexpr float kPathPairDistanceLimit = 1500.0f;
constexpr float kPathNodeLift = 60.0f;
constexpr float kPathForbiddenWeight = 500.0f;
// The weight of a connection nothing has made dearer; none goes below it.
constexpr float kPathDefaultWeight = 1.0f;

// What a control instance (a ladder) gives the graph: the end a character
// enters from a reference point (the top end when the reference lies higher
// than the middle of the two ends, else the bottom end) and the middle.
class IPathControlInstance
{
  public:
    virtual ~IPathControlInstance() = default;
    virtual void GetControlEntryPoint(const SVector3& p_rReference, SVector3& p_rOut) = 0;
    virtual void GetControlMiddle(SVector3& p_rOut) = 0;
};
// The control part of a game instance (non-zero class code) that is a
// control instance; null otherwise.
IPathControlInstance* GetPathControl(CVantorInstance* p_pInstance);

// A path waypoint: the first 16 bytes of a node. Kind 0 holds a point, kind 1
// the id of the control instance (resolved through the world's table).
struct SPathWaypoint
{
    int32_t m_nKind = e_PathNodePoint;
    uint32_t m_anWhere[3] = {0, 0, 0};

    static SPathWaypoint Point(const SVector3& p_rPoint);
    SVector3 GetPoint() const;
    uint32_t GetInstanceId() const { return m_anWhere[0]; }
    // The node's position rule (see SPathNode::GetPosition).
    void GetPosition(SVector3& p_rOut, const SVector3* p_pReference) const;
};
static_assert(sizeof(SPathWaypoint) == 16, "a waypoint is 16 bytes");

struct SPathNode
{
    SPathWaypoint m_Head;
    CVantorInstance* m_pInstance = nullptr; // an instance node's instance once resolved
    SPathConnection m_aConnections[kPathMaxConnections];
    int8_t m_nCount = 0;
    uint32_t m_nLowMask = 0;
    uint32_t m_nHighMask = 0;

    int32_t GetKind() const { return m_Head.m_nKind; }
    // Point node: its position. Instance node: the control instance's entry
    // point for the reference (or for its own position) raised by 60; an
    // instance that is not a control instance is reported and its own
    // position stands in.
    void GetPosition(SVector3& p_rOut, const SVector3* p_pReference) const;
    // For an instance node the middle of the ladder without the lift.
    void GetCentre(SVector3& p_rOut) const;
    // Where the node counts for nearest-node searches: an instance node at its
    // instance's position.
    void GetPlace(SVector3& p_rOut) const;
    int32_t FindConnectionTo(int32_t p_nNeighbour) const;
};

// The collision volumes that only the pathfinding sees (made visible for the
// build and for each path search) and those only the camera sees (hidden
// during the build). The level objects install them; null does nothing.
struct SPathfindingVolumeHooks
{
    void (*m_pfnShowPathfindingVolumes)(bool p_bShow) = nullptr;
    void (*m_pfnShowCameraVolumes)(bool p_bShow) = nullptr;
};
void SetPathfindingVolumeHooks(const SPathfindingVolumeHooks& p_rHooks);
const SPathfindingVolumeHooks& GetPathfindingVolumeHooks();

class CPathfindingGraph
{
  public:
    // Build mode, empty; publishes itself.
    CPathfindingGraph();
    ~CPathfindingGraph();
    CPathfindingGraph(const CPathfindingGraph&) = delete;
    CPathfindingGraph& operator=(const CPathfindingGraph&) = delete;

    // The file name: the level's path without its extension, then ".pfd".
    void SetFileName(const char* p_szBaseName);
    const char* GetFileName() const { return m_szFileName; }
    // Reads the file unless it cannot be opened, it is refused, or the force
    // flag ("Create PathFinding Data") asks for a build.
    void LoadOrBuild(bool p_bForce);
    // The same from a file image already in memory (tools and tests).
    bool LoadFromImage(const uint8_t* p_pData, size_t p_nSize);

    // Registration while the level initialises (build mode only).
    void AddPolylinePath(CVantorInstance* p_pInstance);
    void AddPolylineLink(CVantorInstance* p_pInstance, bool p_bTwoWay);
    int32_t AddInstanceNode(CVantorInstance* p_pInstance);
    // Forms on a polyline itself, for tools that hold no instances.
    void AddPolylinePathPoints(const SPolyline& p_rPolyline);
    void AddPolylineLinkPoints(const SPolyline& p_rPolyline, bool p_bTwoWay);

    // After the level's objects and script initialised: resolves a read
    // graph's instance nodes, or builds the graph and writes its file.
    void Prepare();
    // The build without writing the file (Prepare writes it afterwards).
    void Build();
    // Writes the file (through the file layer). False when it cannot be opened.
    bool WriteFile() const;

    // The graph as a file image.
    SPathFile ToFile() const;
    std::vector<uint8_t> Serialize() const { return SerializePathfindingFile(ToFile()); }

    bool IsBuildMode() const { return m_bBuildMode; }
    int32_t GetNodeCount() const { return m_nNodes; }
    SPathNode* GetNode(int32_t p_nIndex);
    const SPathNode* GetNode(int32_t p_nIndex) const;
    void GetNodePosition(SVector3& p_rOut, int32_t p_nIndex) const;
    // The neighbour that starts the shortest way from -> to, -1 when none.
    int32_t NextHop(int32_t p_nFrom, int32_t p_nTo) const;
    uint8_t GetNextHopEntry(int32_t p_nFrom, int32_t p_nTo) const;
    // The build's counts of pair tests (clear and blocked).
    int32_t GetClearPairCount() const { return m_nClearPairs; }
    int32_t GetBlockedPairCount() const { return m_nBlockedPairs; }

    // Searches and queries on the finished graph.
    int32_t FindPath(const SVector3& p_rStart, const SVector3& p_rEnd, SPathWaypoint* p_pBuffer, int32_t p_nMax);
    int32_t SearchPath(int32_t p_nStart, int32_t p_nGoal, SPathWaypoint* p_pBuffer, int32_t p_nMax);
    int32_t FindNearestNode(const SVector3& p_rPoint, const SVector3& p_rOther, bool p_bInstanceNodes,
                            bool p_bSkipDearer) const;
    float GetNodePathLength(int32_t p_nA, int32_t p_nB) const;
    float GetPathLength(const SVector3& p_rP, const SVector3& p_rQ) const;
    // The node's 10 weights, null outside 0..N-1 or before the weights exist.
    float* GetConnectionWeights(int32_t p_nIndex);
    bool IsAnyNodeWithin(const SVector3& p_rPoint, float p_fRadius) const;
    void AddCostAround(const SVector3& p_rPoint, float p_fRadius, float p_fCost);
    void SetCostAcross(const SVector3& p_rS0, const SVector3& p_rS1, float p_fUnused, float p_fValue);

    // Node lists (shortened in place; the survivors' order is not kept).
    int32_t GetAllNodes(int16_t* p_pList, int32_t* p_pCount, int32_t p_nMax) const;
    static void CopyNodeList(int16_t* p_pDestination, int32_t p_nCount, const int16_t* p_pSource);
    void KeepNodesInFront(int16_t* p_pList, int32_t* p_pCount, const SVector3& p_rPoint,
                          const SVector3& p_rDirection) const;
    void KeepNodesInHeightRange(int16_t* p_pList, int32_t* p_pCount, float p_fMin, float p_fMax) const;
    void KeepNodesInDistanceRange(int16_t* p_pList, int32_t* p_pCount, const SVector3& p_rPoint, float p_fMin,
                                  float p_fMax) const;
    void KeepPointNodes(int16_t* p_pList, int32_t* p_pCount) const;

  private:
    struct SPathSource
    {
        CVantorInstance* m_pInstance = nullptr;
        const SPolyline* m_pPolyline = nullptr;
        bool m_bTwoWay = false;
    };
    struct SSearchEntry
    {
        int16_t m_nNode;
        int32_t m_nParent;
        float m_fCost;
        float m_fEstimate;
        bool m_bClosed;
    };

    void EnterBuildMode();
    bool TakeFile(const SPathFile& p_rFile);
    int32_t NewNode();
    int32_t ChooseSlot(int32_t p_nNode, float p_fLength, uint8_t p_nKind) const;
    void BuildPathLinks();
    void BuildAutomaticConnections();
    void BuildProbeMasks();
    void BuildNextHopTable();
    void CreateWeights();
    int32_t NearestNodeHorizontal(const SVector3& p_rPoint) const;
    void ResolveInstances();
    template <typename F> void FilterList(int16_t* p_pList, int32_t* p_pCount, F p_fnRemove) const;

    bool m_bBuildMode = true;
    std::vector<SPathNode> m_aNodes;
    int32_t m_nNodes = 0;
    std::vector<uint8_t> m_abNextHop;
    int32_t m_nNextHopSize = 0;
    int32_t m_nNextHopBits = kPathNextHopBits;
    int32_t m_nNextHopStride = 0;
    std::vector<float> m_afWeights;
    std::vector<SPathSource> m_aPathSources;
    char m_szFileName[512] = {};
    int32_t m_nClearPairs = 0;
    int32_t m_nBlockedPairs = 0;
    // Search scratch, reused: entries in open order and the node -> entry map
    // of the current search (valid where the stamp matches).
    std::vector<SSearchEntry> m_aSearch;
    std::vector<int32_t> m_anEntryOfNode;
    std::vector<uint32_t> m_anEntryStamp;
    uint32_t m_nSearchStamp = 0;
};

extern CPathfindingGraph* g_pPathfindingGraph;

// The segment test of the searches: true when a level face or an instance
// lies between the points.
bool PathSegmentBlocked(const SVector3& p_rA, const SVector3& p_rB);
// Whether a-b crosses c-d in the horizontal plane.
bool SegmentsCrossXZ(const SVector3& p_rA0, const SVector3& p_rA1, const SVector3& p_rB0, const SVector3& p_rB1);
