// The level's static world: faces grouped into zones, the collision cells
// that hold faces and the placement cells that hold instances (both found
// through one binary cell tree), the placement cells' visibility lists, the
// instance table and the active list. One world exists at a time
// (g_pVantorWorld). Files: "<level>.gel" and "<level>.vis".
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/vector3.h"
#include "scene/world/world_face_tree.h"
#include "scene/world/world_file.h"

class CVantorInstance;
class CLoadTaskGroup;

struct SVantorFace
{
    int32_t m_nVertexCount;
    int32_t m_nVisitStamp; // face-visit counter when last tested
    int32_t m_nMaterial;
    float m_afPlane[4];    // nx, ny, nz, d: above when n.p + d > 0
    int32_t m_nFirstIndex; // into CVantorWorld::m_anFaceIndices
};

struct SVantorZone
{
    int32_t m_nActiveStamp = -1; // zone-activity counter when last active
    int32_t m_nActiveFlag = 0;
    int32_t m_nIndex = 0;
    int32_t m_nFirstFace = 0;
    int32_t m_nLastFace = -1;
    SVantorZone* m_pNextActive = nullptr;
    std::vector<uint8_t> m_abLinks; // entry j: connected to zone j
};

class CVantorCell
{
  public:
    virtual ~CVantorCell() = default;
    // Visit stamp -1, no instances.
    virtual void Reset();

    int32_t m_nVisitStamp = -1;
    // Face indices, in the world's one block of cell face lists.
    std::span<const int32_t> m_anFaces;
    int32_t m_anLinks[6] = {kWorldLinkNone, kWorldLinkNone, kWorldLinkNone,
                            kWorldLinkNone, kWorldLinkNone, kWorldLinkNone};
    float m_afBounds[6] = {0, 0, 0, 0, 0, 0};
    int32_t m_nInstanceCount = 0;
    // Collision cell: its static-instance references (index low 16 bits,
    // collision mask high 16 bits). Placement cell: its first placed instance.
    const uint32_t* m_pnStaticRefs = nullptr;
    CVantorInstance* m_pFirstInstance = nullptr;
    // Link-tree nodes, in the world's one block of link nodes.
    std::span<const STreeNode> m_aLinkNodes;
};

// Link sides, in the order of the cells' six links.
enum EWorldSide : int32_t
{
    e_SideMinX = 0,
    e_SideMaxX,
    e_SideMinY,
    e_SideMaxY,
    e_SideMinZ,
    e_SideMaxZ
};

class CVantorWorld
{
  public:
    // Publishes the world as the current one, builds the default world, then
    // loads "<path>.gel" (a null path keeps the default world).
    explicit CVantorWorld(const char* p_szLevelPath);
    virtual ~CVantorWorld();
    CVantorWorld(const CVantorWorld&) = delete;
    CVantorWorld& operator=(const CVantorWorld&) = delete;

    void BuildDefaultWorld();
    // A missing, empty or damaged file gives the default world; a damaged
    // one is reported. Returns true when the file's geometry was taken.
    bool LoadGeometry(const char* p_szLevelPath);
    // LoadGeometry on a file the reader has already read and checked (the
    // level's file check parses it): no second read nor check. With a task
    // group, the face tree is built as one of its steps while the caller goes
    // on: the caller waits for the group (or calls FinishFaceTree) before its
    // load returns, and the face-tree queries wait for it too.
    bool LoadCheckedGeometry(SWorldGeometryFile&& p_rFile, CLoadTaskGroup* p_pTreeTasks = nullptr);
    // Returns once a face-tree build handed to a task group has ended
    // (at once when none runs).
    void FinishFaceTree()
    {
        if (m_pFaceTreeTasks.load(std::memory_order_acquire) != nullptr)
            WaitForFaceTree();
    }
    // The geometry of a file already read (the checks of the reader apply).
    bool SetGeometry(const SWorldGeometryFile& p_rFile);
    // The same, taking the file's tables over instead of copying them.
    bool SetGeometry(SWorldGeometryFile&& p_rFile);
    // "<path>.vis", opened with the option that ends the program when it is
    // missing. A damaged file is reported and replaced by the single-zone form.
    bool LoadVisibility(const char* p_szLevelPath);
    bool SetVisibility(const SVisibilityFile& p_rFile);
    // What the level loader does after the visibility: every zone linked to
    // itself only.
    void ResetZoneLinks();

    void AllocateInstanceTable(int32_t p_nCount);
    void ReserveInstanceId(CVantorInstance* p_pInstance);
    void CommitReservedInstances();
    // The instance whose id has this index part; null for none or kVantorInstanceNoId.
    CVantorInstance* GetInstance(uint32_t p_nId) const;
    // Stores an instance at its id's index. False when the index is outside the table.
    // The world owns what its table holds (lights excepted: their list keeps them)
    // and deletes it when it is destroyed.
    bool SetInstance(CVantorInstance* p_pInstance);
    // Takes an instance the table holds out of its cell and the table and
    // deletes it. False (nothing done) for an instance the table does not hold.
    bool DeleteInstance(CVantorInstance* p_pInstance);
    bool HoldsInstance(const CVantorInstance* p_pInstance) const;
    // Puts a new instance in the table entry of one the table holds (the new
    // one carries the same id): the active list follows, every replace hook
    // runs so that whoever keeps pointers to the old instance takes the new
    // one, and the old one is deleted. False (nothing done) when the table
    // does not hold the old one or the ids differ.
    bool ReplaceInstance(CVantorInstance* p_pOld, CVantorInstance* p_pNew);
    using PFN_WorldReplace = void (*)(CVantorWorld* p_pWorld, CVantorInstance* p_pOld, CVantorInstance* p_pNew,
                                      void* p_pContext);
    static void AddReplaceHook(PFN_WorldReplace p_pfnHook, void* p_pContext);
    static void RemoveReplaceHook(PFN_WorldReplace p_pfnHook, void* p_pContext);

    // Level close: every hook runs first thing when a world is destroyed, so
    // whoever keeps pointers to its instances drops them before they go.
    using PFN_WorldClose = void (*)(CVantorWorld* p_pWorld, void* p_pContext);
    static void AddCloseHook(PFN_WorldClose p_pfnHook, void* p_pContext);
    static void RemoveCloseHook(PFN_WorldClose p_pfnHook, void* p_pContext);

    int32_t FindCollisionCell(const SVector3& p_rPoint) const;
    int32_t FindPlacementCell(const SVector3& p_rPoint) const;
    int32_t FindZone(const SVector3& p_rPoint, int32_t p_nCell) const;
    const SVisibilityEntry* FindVisibilityList(const SVector3& p_rPoint) const;
    // The pair words (placement cell, kept value) of an entry of the lists.
    std::span<const int32_t> GetVisibilityPairWords(const SVisibilityEntry& p_rEntry) const
    {
        return m_Visibility.GetPairWords(p_rEntry);
    }

    // Once per frame before the instances update.
    bool BeginVisibility(const SVector3* p_p0, const SVector3* p_p1, const SVector3* p_p2, const SVector3* p_p3);
    void UpdateActiveList();
    // Activity pass stand-in until the level's own pass exists: every zone is
    // active, and every placed instance of a zone within the distance of the
    // reference point joins the active list.
    void ActivateAllZonesNear(const SVector3& p_rReference, float p_fDistance);

    void OpenZoneLink(int32_t p_nA, int32_t p_nB);
    void CloseZoneLink(int32_t p_nA, int32_t p_nB);
    void OpenZoneLinkOneWay(int32_t p_nA, int32_t p_nB);
    // The same under the names the instance messages use (zones are rooms there).
    void SetRoomLink(int32_t p_nA, int32_t p_nB) { OpenZoneLink(p_nA, p_nB); }
    void ClearRoomLink(int32_t p_nA, int32_t p_nB) { CloseZoneLink(p_nA, p_nB); }
    void SetRoomLinkOneWay(int32_t p_nA, int32_t p_nB) { OpenZoneLinkOneWay(p_nA, p_nB); }

    // The static-instance lists of the collision cells, all in one block;
    // counts holds one count per collision cell. False (nothing kept) when
    // the counts do not match the block or the cells.
    bool SetStaticReferences(std::vector<uint32_t> p_anBlock, const std::vector<int32_t>& p_anCounts);

    // The collision cell a neighbour link leads to at a point; -1 for none.
    int32_t FollowLink(const CVantorCell& p_rCell, int32_t p_nSide, const SVector3& p_rPoint) const;
    // Every collision cell a link can lead to (the leaves of its tree).
    void GatherLinkCells(const CVantorCell& p_rCell, int32_t p_nSide, std::vector<int32_t>& p_rOut) const;

    const SVector3& GetFaceVertex(const SVantorFace& p_rFace, int32_t p_nI) const
    {
        return m_avVertices[m_anFaceIndices[p_rFace.m_nFirstIndex + p_nI]];
    }

    // Geometry.
    std::vector<SVector3> m_avVertices;
    std::vector<uint16_t> m_anVertexColours; // 5:5:5
    std::vector<SVantorFace> m_aFaces;
    TWorldTable<int32_t> m_anFaceIndices;
    TWorldTable<STreeNode> m_aTree;
    TWorldTable<int32_t> m_anCellFaceBlock;
    TWorldTable<STreeNode> m_aLinkNodeBlock;
    std::vector<CVantorCell> m_aCollisionCells;
    std::vector<CVantorCell> m_aPlacementCells;
    SVisibilityFile m_Visibility; // no cells until loaded
    std::vector<SVantorZone> m_aZones;
    SVantorZone* m_pActiveZones = nullptr;
    // Built with the geometry, over the faces the collision cells list (see
    // LoadCheckedGeometry for a build on a load worker).
    CWorldFaceTree m_FaceTree;

    // Instances.
    int32_t m_nInstanceCount = 0;
    int32_t m_nInstanceCapacity = 0;
    std::vector<CVantorInstance*> m_apInstances;
    CVantorInstance* m_pActiveList = nullptr;
    std::vector<int32_t> m_anActivity;
    std::vector<int32_t> m_anPreviousActivity;
    std::vector<uint32_t> m_anStaticRefs;
    std::vector<CVantorInstance*> m_apReserved;
    int32_t m_nReservationCount = 0;

    // Frame counters.
    int32_t m_nInstanceVisitCounter = 0;
    int32_t m_nCellVisitCounter = 0;
    int32_t m_nZoneActivityCounter = 0;
    int32_t m_nFaceVisitCounter = 0;

  private:
    void UnplaceAll();
    void PlaceAll();
    void ClearGeometry();
    // Geometry that passed the checks.
    void TakeGeometry(SWorldGeometryFile&& p_rFile, CLoadTaskGroup* p_pTreeTasks = nullptr);
    void WaitForFaceTree();

    // The group building the face tree, while it may still run.
    std::atomic<CLoadTaskGroup*> m_pFaceTreeTasks{nullptr};
    int32_t WalkLinkTree(std::span<const STreeNode> p_aNodes, int32_t p_nStart, const SVector3& p_rPoint) const;
};

extern CVantorWorld* g_pVantorWorld;
