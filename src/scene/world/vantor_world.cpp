/*
 * Holds the level: geometry from a file or a one-cell default, the lookup of cells and zones for a
 * point, the instance table, and the list of active instances. A geometry change unplaces the
 * instances, clears the old tables, takes the new ones and places the instances again by position.
 * Point lookups walk m_aTree to a cell, and zones follow from the face found below the point. For
 * the active list the order is BeginVisibility, ActivateAllZonesNear, UpdateActiveList; they share
 * the visit counters that mark zones and instances as already taken.
 */
#include "scene/world/vantor_world.h"

#include <algorithm>
#include <cmath>

#include "platform/load_tasks.h"
#include "scene/world/world_report.h"
#include "scene/world/vantor_instance.h"

CVantorWorld* g_pVantorWorld = nullptr;

namespace
{
const float kDefaultBound = 1.0e32f;

float Coordinate(const SVector3& p_rPoint, int32_t p_nAxis)
{
    return p_nAxis == 0 ? p_rPoint.x : p_nAxis == 1 ? p_rPoint.y : p_rPoint.z;
}

// The edge rule seen from above: for every edge a -> b (the first from the
// last vertex), (b.x - p.x)(a.z - p.z) - (b.z - p.z)(a.x - p.x) >= 0.
bool InsideFromAbove(const CVantorWorld& p_rWorld, const SVantorFace& p_rFace, const SVector3& p_rPoint)
{
    const SVector3* pA = &p_rWorld.GetFaceVertex(p_rFace, p_rFace.m_nVertexCount - 1);
    for (int32_t i = 0; i < p_rFace.m_nVertexCount; ++i)
    {
        const SVector3& b = p_rWorld.GetFaceVertex(p_rFace, i);
        float f = (b.x - p_rPoint.x) * (pA->z - p_rPoint.z) - (b.z - p_rPoint.z) * (pA->x - p_rPoint.x);
        // For the edge from (x 0, z 0) to (x 0, z 4), the point (1, 1) gives 1 + 3 = 4 and passes,
        // while (-1, 1) gives -4 and fails. A point on the edge gives 0 and counts as inside; the
        // negated test also refuses a NaN.
        if (!(f >= 0.0f))
            return false;
        pA = &b;
    }
    return true;
}
} // namespace

// Drops the head of the list without touching the instances in it, so they must be unlinked or
// have their neighbours cleared beforehand. The static references belong to the world's block,
// hence nothing is freed here.
void CVantorCell::Reset()
{
    m_nVisitStamp = -1;
    m_nInstanceCount = 0;
    m_pFirstInstance = nullptr;
    m_pnStaticRefs = nullptr;
}

CVantorWorld::CVantorWorld(const char* p_szLevelPath)
{
    // The world constructed last becomes the current one; instances reach their cells through this
    // pointer and not through a member of their own.
    g_pVantorWorld = this;
    BuildDefaultWorld();
    LoadGeometry(p_szLevelPath);
}

namespace
{
struct SWorldCloseHook
{
    CVantorWorld::PFN_WorldClose m_pfnHook;
    void* m_pContext;
};
std::vector<SWorldCloseHook>& CloseHooks()
{
    // A static inside the function is constructed at the first call, so hooks can be added from
    // static initialisers whatever order those run in.
    static std::vector<SWorldCloseHook> s_aHooks;
    return s_aHooks;
}
} // namespace

namespace
{
struct SWorldReplaceHook
{
    CVantorWorld::PFN_WorldReplace m_pfnHook;
    void* m_pContext;
};
std::vector<SWorldReplaceHook>& ReplaceHooks()
{
    static std::vector<SWorldReplaceHook> s_aHooks;
    return s_aHooks;
}
} // namespace

void CVantorWorld::AddReplaceHook(PFN_WorldReplace p_pfnHook, void* p_pContext)
{
    if (p_pfnHook == nullptr)
        return;
    // Removing first keeps each pair of function and context registered once; adding it again
    // moves it to the end of the calling order.
    RemoveReplaceHook(p_pfnHook, p_pContext);
    ReplaceHooks().push_back({p_pfnHook, p_pContext});
}

void CVantorWorld::RemoveReplaceHook(PFN_WorldReplace p_pfnHook, void* p_pContext)
{
    std::erase_if(ReplaceHooks(),
                  [&](const SWorldReplaceHook& h) { return h.m_pfnHook == p_pfnHook && h.m_pContext == p_pContext; });
}

bool CVantorWorld::ReplaceInstance(CVantorInstance* p_pOld, CVantorInstance* p_pNew)
{
    // The ids must match because the new instance takes over the table slot, and ids held
    // elsewhere then lead to it without any change.
    if (p_pNew == nullptr || p_pNew == p_pOld || !HoldsInstance(p_pOld) || p_pNew->m_nId != p_pOld->m_nId)
        return false;
    m_apInstances[p_pOld->m_nId & kVantorInstanceIndexMask] = p_pNew;
    if (m_pActiveList == p_pOld)
        m_pActiveList = p_pNew;
    else
    {
        // The count bounds the walk by the table size, so a chain that loops back on itself still
        // ends.
        size_t nGuard = 0;
        for (CVantorInstance* p = m_pActiveList; p != nullptr && nGuard <= m_apInstances.size();
             p = p->m_pNextActive, ++nGuard)
            if (p->m_pNextActive == p_pOld)
            {
                p->m_pNextActive = p_pNew;
                break;
            }
    }
    // Hooks run once the table names the new instance and before the old one is deleted, so both
    // can still be read. The copy lets a hook change the registrations while the loop runs.
    const std::vector<SWorldReplaceHook> aHooks = ReplaceHooks();
    for (const SWorldReplaceHook& h : aHooks)
        h.m_pfnHook(this, p_pOld, p_pNew, h.m_pContext);
    // Lights are left alive, here as in DeleteInstance and the destructor; the world deletes only
    // the other kinds.
    if (p_pOld->GetKind() != e_VantorKindLight)
    {
        // Out of its placement cell first: the instances after it there
        // link back to it.
        if (g_pVantorWorld == this)
            p_pOld->RemoveFromWorldCell();
        delete p_pOld;
    }
    return true;
}

void CVantorWorld::AddCloseHook(PFN_WorldClose p_pfnHook, void* p_pContext)
{
    if (p_pfnHook == nullptr)
        return;
    RemoveCloseHook(p_pfnHook, p_pContext);
    CloseHooks().push_back({p_pfnHook, p_pContext});
}

void CVantorWorld::RemoveCloseHook(PFN_WorldClose p_pfnHook, void* p_pContext)
{
    std::vector<SWorldCloseHook>& a = CloseHooks();
    std::erase_if(a, [&](const SWorldCloseHook& h) { return h.m_pfnHook == p_pfnHook && h.m_pContext == p_pContext; });
}

CVantorWorld::~CVantorWorld()
{
    // A tree build still running in a load task reads this world's faces and cells, so it has to
    // end before anything is torn down.
    FinishFaceTree();
    // A hook may remove itself (or another) while running: walk a copy.
    const std::vector<SWorldCloseHook> aHooks = CloseHooks();
    for (const SWorldCloseHook& h : aHooks)
    {
        const std::vector<SWorldCloseHook>& aNow = CloseHooks();
        // A hook that an earlier one has unregistered is skipped, as its context may no longer
        // exist. Hooks added during the loop are not called.
        const bool bStill = std::any_of(aNow.begin(), aNow.end(), [&](const SWorldCloseHook& o) {
            return o.m_pfnHook == h.m_pfnHook && o.m_pContext == h.m_pContext;
        });
        if (bStill)
            h.m_pfnHook(this, h.m_pContext);
    }
    // Instances go after the hooks, which can therefore still use them, and before the global
    // pointer is cleared, so their destructors still find the world through it.
    for (CVantorInstance* pInstance : m_apInstances)
        if (pInstance && pInstance->GetKind() != e_VantorKindLight)
            delete pInstance;
    if (g_pVantorWorld == this)
        g_pVantorWorld = nullptr;
}

void CVantorWorld::WaitForFaceTree()
{
    // The pointer is set when a build is handed to a task group. Clearing it after the wait makes
    // later calls return at once.
    if (CLoadTaskGroup* pTasks = m_pFaceTreeTasks.load(std::memory_order_acquire))
    {
        pTasks->Wait();
        m_pFaceTreeTasks.store(nullptr, std::memory_order_release);
    }
}

void CVantorWorld::ClearGeometry()
{
    FinishFaceTree();
    // The cells' instances forget their neighbours: a later removal finds
    // itself in no list and leaves the new cells alone.
    for (CVantorCell& rCell : m_aPlacementCells)
    {
        for (CVantorInstance* p = rCell.m_pFirstInstance; p != nullptr;)
        {
            CVantorInstance* pNext = p->m_pNextInCell;
            p->m_pNextInCell = p->m_pPreviousInCell = nullptr;
            p = pNext;
        }
        rCell.m_pFirstInstance = nullptr;
    }
    m_avVertices.clear();
    m_anVertexColours.clear();
    m_aFaces.clear();
    m_anFaceIndices.clear();
    m_aTree.clear();
    // The cells hold spans into this block and the link node block, so blocks and cells are
    // cleared together and no cell outlives its data.
    m_anCellFaceBlock.clear();
    m_aLinkNodeBlock.clear();
    m_aCollisionCells.clear();
    m_aPlacementCells.clear();
    m_Visibility = SVisibilityFile();
    m_aZones.clear();
    m_pActiveZones = nullptr;
    m_anStaticRefs.clear();
    m_FaceTree.Clear();
}

void CVantorWorld::BuildDefaultWorld()
{
    ClearGeometry();
    // Both children are -1, which decodes to collision cell 0 (-1 - -1 = 0), and the node's own
    // placement cell 0 ends the placement walk at the root. So any point finds cell 0 of either
    // kind.
    m_aTree.push_back(STreeNode{0, 0, 0.0f, {-1, -1}});
    CVantorCell oCell;
    for (int a = 0; a < 3; ++a)
    {
        // Bounds are stored as min and max per axis: x in entries 0 and 1, y in 2 and 3, z in 4
        // and 5.
        oCell.m_afBounds[2 * a] = -kDefaultBound;
        oCell.m_afBounds[2 * a + 1] = kDefaultBound;
    }
    m_aCollisionCells.push_back(oCell);
    m_aPlacementCells.push_back(oCell);
}

void CVantorWorld::UnplaceAll()
{
    for (CVantorInstance* pInstance : m_apInstances)
        if (pInstance)
            pInstance->RemoveFromWorldCell();
}

void CVantorWorld::PlaceAll()
{
    for (CVantorInstance* pInstance : m_apInstances)
        if (pInstance)
            pInstance->AddToWorldCell(nullptr);
}

bool CVantorWorld::LoadGeometry(const char* p_szLevelPath)
{
    // Instances must leave their cells while those cells still exist; PlaceAll links them again at
    // the end, whichever geometry was taken.
    UnplaceAll();
    ClearGeometry();
    bool bTaken = false;
    SWorldGeometryFile oFile;
    std::string sWhy;
    bool bFound = false;
    const bool bRead =
        p_szLevelPath && LoadWorldGeometryFile((std::string(p_szLevelPath) + ".gel").c_str(), oFile, sWhy, bFound);
    // A missing file leads to the default world without a report, a damaged one is reported first,
    // and a readable file with no faces also ends in the default world. The result is false in
    // these three cases.
    if (bFound)
    {
        if (!bRead)
            WorldReport("World file %s.gel is damaged (%s): the default world is used\n", p_szLevelPath, sWhy.c_str());
        else if (!oFile.m_aFaces.empty())
        {
            TakeGeometry(std::move(oFile)); // the reader ran the checks
            bTaken = true;
        }
    }
    if (!bTaken)
        BuildDefaultWorld();
    PlaceAll();
    return bTaken;
}

// The data is taken without a check, so the caller must have run the geometry checks already. When
// a task group is given, the face tree may still be under construction on return, and
// WaitForFaceTree waits for it.
bool CVantorWorld::LoadCheckedGeometry(SWorldGeometryFile&& p_rFile, CLoadTaskGroup* p_pTreeTasks)
{
    UnplaceAll();
    ClearGeometry();
    const bool bTaken = !p_rFile.m_aFaces.empty();
    if (bTaken)
        TakeGeometry(std::move(p_rFile), p_pTreeTasks);
    else
        BuildDefaultWorld();
    PlaceAll();
    return bTaken;
}

bool CVantorWorld::SetGeometry(const SWorldGeometryFile& p_rFile)
{
    std::string sWhy;
    // The check comes before any change, so a refused geometry leaves the present world and its
    // placed instances as they were.
    if (p_rFile.m_aFaces.empty() || !CheckWorldGeometry(p_rFile, sWhy))
        return false;
    // TakeGeometry moves the tables out of its argument; the copy keeps the caller's data whole.
    SWorldGeometryFile oCopy = p_rFile;
    TakeGeometry(std::move(oCopy));
    return true;
}

bool CVantorWorld::SetGeometry(SWorldGeometryFile&& p_rFile)
{
    std::string sWhy;
    if (p_rFile.m_aFaces.empty() || !CheckWorldGeometry(p_rFile, sWhy))
        return false;
    TakeGeometry(std::move(p_rFile));
    return true;
}

void CVantorWorld::TakeGeometry(SWorldGeometryFile&& p_rFile, CLoadTaskGroup* p_pTreeTasks)
{
    // LoadGeometry and LoadCheckedGeometry arrive with all instances unplaced and place them
    // afterwards themselves. SetGeometry does neither, so here a single placed instance is enough
    // to unplace all now and place all at the end.
    bool bPlaced = false;
    for (CVantorInstance* pInstance : m_apInstances)
        bPlaced = bPlaced || (pInstance && pInstance->m_nPlacementCell != -1);
    if (bPlaced)
        UnplaceAll();
    ClearGeometry();

    // The file's tables of indices are the world's: faces and cells keep
    // their runs of them.
    m_anFaceIndices = std::move(p_rFile.m_anFaceIndices);
    m_anCellFaceBlock = std::move(p_rFile.m_anCellFaces);
    m_aLinkNodeBlock = std::move(p_rFile.m_aLinkNodes);
    m_aFaces.resize(p_rFile.m_aFaces.size());
    for (size_t i = 0; i < m_aFaces.size(); ++i)
    {
        const SWorldFileFace& rIn = p_rFile.m_aFaces[i];
        SVantorFace& rFace = m_aFaces[i];
        rFace.m_nVertexCount = static_cast<int32_t>(rIn.m_nIndexCount);
        rFace.m_nVisitStamp = -1;
        rFace.m_nMaterial = rIn.m_nMaterial;
        for (int k = 0; k < 4; ++k)
            rFace.m_afPlane[k] = rIn.m_afPlane[k];
        rFace.m_nFirstIndex = static_cast<int32_t>(rIn.m_nFirstIndex);
    }
    const int32_t nZones = static_cast<int32_t>(p_rFile.m_anZoneEnds.size());
    m_aZones.resize(nZones);
    for (int32_t i = 0; i < nZones; ++i)
    {
        SVantorZone& rZone = m_aZones[i];
        rZone.m_nIndex = i;
        // Zones are consecutive runs of faces, stored by their end: ends of 10 and 25 give zone 0
        // the faces 0 to 9 and zone 1 the faces 10 to 24.
        rZone.m_nFirstFace = i ? p_rFile.m_anZoneEnds[i - 1] : 0;
        rZone.m_nLastFace = p_rFile.m_anZoneEnds[i] - 1;
        rZone.m_nActiveStamp = -1;
        rZone.m_abLinks.assign(nZones, 255);
    }
    m_avVertices.resize(p_rFile.m_aVertices.size());
    m_anVertexColours.resize(p_rFile.m_aVertices.size());
    for (size_t i = 0; i < m_avVertices.size(); ++i)
    {
        const SWorldFileVertex& v = p_rFile.m_aVertices[i];
        m_avVertices[i].Set(v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2]);
        // Each channel loses its low 3 bits, and channel 0 lands in the lowest 5 bits: colour
        // bytes 255, 128, 8 become 1 << 10 | 16 << 5 | 31 = 1567.
        m_anVertexColours[i] = static_cast<uint16_t>((v.m_abColour[2] >> 3) << 10 | (v.m_abColour[1] >> 3) << 5 |
                                                     (v.m_abColour[0] >> 3));
    }
    // The spans point into the two blocks moved into the world above, so the move has to come
    // first, and the blocks must not be resized or replaced while the cells exist.
    auto fnCells = [&](std::span<const SWorldFileCell> p_aIn, std::vector<CVantorCell>& p_aOut) {
        p_aOut.resize(p_aIn.size());
        for (size_t i = 0; i < p_aIn.size(); ++i)
        {
            CVantorCell& c = p_aOut[i];
            const SWorldFileCell& rIn = p_aIn[i];
            c.m_anFaces = std::span<const int32_t>(m_anCellFaceBlock.data() + rIn.m_nFirstFace, rIn.m_nFaceCount);
            c.m_aLinkNodes =
                std::span<const STreeNode>(m_aLinkNodeBlock.data() + rIn.m_nFirstLinkNode, rIn.m_nLinkNodeCount);
            for (int k = 0; k < 6; ++k)
            {
                c.m_afBounds[k] = rIn.m_afBounds[k];
                c.m_anLinks[k] = rIn.m_anLinks[k];
            }
            c.Reset();
        }
    };
    fnCells(p_rFile.m_aCollisionCells, m_aCollisionCells);
    m_aTree = std::move(p_rFile.m_aTree);
    fnCells(p_rFile.m_aPlacementCells, m_aPlacementCells);
    // The tree reads the faces, their vertices and the collision cells' face
    // lists and bounds, which nothing changes until the geometry is cleared
    // (and a clear waits for the build first).
    if (p_pTreeTasks != nullptr)
    {
        // Stored before the task starts, so that a wait issued straight after the start already
        // finds the group.
        m_pFaceTreeTasks.store(p_pTreeTasks, std::memory_order_release);
        p_pTreeTasks->Run([this] { m_FaceTree.Build(*this); });
    }
    else
        m_FaceTree.Build(*this);
    if (bPlaced)
        PlaceAll();
}

// Needs the geometry in place, because the file is checked against the current numbers of
// placement cells and zones. A damaged file returns false, yet leaves a single zone set up.
bool CVantorWorld::LoadVisibility(const char* p_szLevelPath)
{
    std::string sPath = std::string(p_szLevelPath ? p_szLevelPath : "") + ".vis";
    std::vector<uint8_t> aBytes;
    ReadWholeZunFile(sPath.c_str(), true, aBytes);
    SVisibilityFile oFile;
    std::string sWhy;
    if (!ReadVisibilityFile(aBytes, static_cast<int32_t>(m_aPlacementCells.size()),
                            static_cast<int32_t>(m_aZones.size()), oFile, sWhy))
    {
        WorldReport("Visibility file %s is damaged (%s): a single zone is used\n", sPath.c_str(), sWhy.c_str());
        oFile = SVisibilityFile();
        for (size_t c = 0; c < m_aPlacementCells.size(); ++c)
        {
            oFile.AddCell();
            oFile.AddEntry(0, {static_cast<int32_t>(c), 0});
        }
        // The cut to one zone must precede SetVisibility, which stretches a zone over all faces
        // only when it is the sole one.
        m_aZones.resize(1);
        SetVisibility(oFile);
        return false;
    }
    return SetVisibility(oFile);
}

bool CVantorWorld::SetVisibility(const SVisibilityFile& p_rFile)
{
    // Entries are looked up by placement cell index, so the counts must agree; a mismatch is
    // refused before anything changes.
    if (p_rFile.GetCellCount() != m_aPlacementCells.size())
        return false;
    m_Visibility = p_rFile;
    if (m_aPlacementCells.size() == 1 && m_Visibility.GetCellEntries(0).empty())
    {
        // The single-zone form: one zone over every face, one entry.
        m_Visibility.AddEntry(0, {0, 0});
        m_aZones.resize(1);
    }
    // A lone zone is rewritten to span all faces, whatever range it had: 500 faces give 0 to 499,
    // and no faces give a last face of -1. The active zone list is emptied with it, since the
    // zone's link in that list is reset.
    if (m_aZones.size() == 1)
    {
        SVantorZone& rZone = m_aZones[0];
        rZone.m_nIndex = 0;
        rZone.m_nActiveStamp = -1;
        rZone.m_nFirstFace = 0;
        rZone.m_nLastFace = static_cast<int32_t>(m_aFaces.size()) - 1;
        rZone.m_abLinks.assign(1, 255);
        rZone.m_pNextActive = nullptr;
        m_pActiveZones = nullptr;
    }
    return true;
}

// Closes the links between different zones and keeps each zone linked to itself: with three zones,
// zone 1 holds 0, 1, 0.
void CVantorWorld::ResetZoneLinks()
{
    for (size_t i = 0; i < m_aZones.size(); ++i)
    {
        m_aZones[i].m_abLinks.assign(m_aZones.size(), 0);
        m_aZones[i].m_abLinks[i] = 1;
    }
}

void CVantorWorld::AllocateInstanceTable(int32_t p_nCount)
{
    // The table is sized once; a later call, or a count of zero or less, changes nothing. Growth
    // goes through ReserveInstanceId and CommitReservedInstances.
    if (m_nInstanceCapacity != 0 || p_nCount <= 0)
        return;
    m_nInstanceCapacity = m_nInstanceCount = p_nCount;
    m_apInstances.assign(p_nCount, nullptr);
    m_anActivity.assign(p_nCount, 0);
    m_anPreviousActivity.assign(p_nCount, 0);
}

// Gives the instance its id ahead of its table slot; GetInstance does not find it until the
// commit. The upper 8 bits come from the id of the last entry, or are zero when that slot is
// empty. In a table of 100 whose last index is 99, the first two reservations get 100 and 101.
void CVantorWorld::ReserveInstanceId(CVantorInstance* p_pInstance)
{
    ++m_nReservationCount;
    // The id of the table's last entry plus the reservation count: its index
    // part is the index the instance takes when committed.
    uint32_t nLast = static_cast<uint32_t>(m_nInstanceCount - 1) & kVantorInstanceIndexMask;
    if (m_nInstanceCount > 0 && m_apInstances[m_nInstanceCount - 1])
        nLast = m_apInstances[m_nInstanceCount - 1]->m_nId;
    uint32_t nIndex = ((nLast & kVantorInstanceIndexMask) + static_cast<uint32_t>(m_nReservationCount)) &
                      kVantorInstanceIndexMask;
    p_pInstance->m_nId = (nLast & ~kVantorInstanceIndexMask) | nIndex;
    m_apReserved.push_back(p_pInstance);
}

void CVantorWorld::CommitReservedInstances()
{
    if (m_apReserved.empty())
        return;
    m_apInstances.insert(m_apInstances.end(), m_apReserved.begin(), m_apReserved.end());
    m_nInstanceCount = static_cast<int32_t>(m_apInstances.size());
    // Both activity tables restart at zero, so an instance that stays on the active list gets
    // OnActivated at the next UpdateActiveList even if it was active before.
    m_anActivity.assign(m_nInstanceCount, 0);
    m_anPreviousActivity.assign(m_nInstanceCount, 0);
    m_apReserved.clear();
}

CVantorInstance* CVantorWorld::GetInstance(uint32_t p_nId) const
{
    // The reserved id has to be refused by name: its index part is 0x300000, which a large enough
    // table would hold. Otherwise the upper 8 bits are ignored, so 0x05000007 and 7 both lead to
    // slot 7.
    if (p_nId == kVantorInstanceNoId)
        return nullptr;
    uint32_t nIndex = p_nId & kVantorInstanceIndexMask;
    return nIndex < m_apInstances.size() ? m_apInstances[nIndex] : nullptr;
}

// Overwrites the slot without deleting what stood there; that instance remains the caller's to
// deal with. The new one is deleted with the world unless it is a light.
bool CVantorWorld::SetInstance(CVantorInstance* p_pInstance)
{
    uint32_t nIndex = p_pInstance->m_nId & kVantorInstanceIndexMask;
    if (p_pInstance->m_nId == kVantorInstanceNoId || nIndex >= m_apInstances.size())
        return false;
    m_apInstances[nIndex] = p_pInstance;
    return true;
}

// Reads the id through the pointer, so the instance must still exist. Comparing the slot itself
// tells it from another instance with the same index.
bool CVantorWorld::HoldsInstance(const CVantorInstance* p_pInstance) const
{
    if (p_pInstance == nullptr)
        return false;
    const uint32_t nIndex = p_pInstance->m_nId & kVantorInstanceIndexMask;
    return p_pInstance->m_nId != kVantorInstanceNoId && nIndex < m_apInstances.size() &&
           m_apInstances[nIndex] == p_pInstance;
}

bool CVantorWorld::DeleteInstance(CVantorInstance* p_pInstance)
{
    if (!HoldsInstance(p_pInstance))
        return false;
    // The destructor does not unlink, so the neighbours in the cell would keep pointers to a
    // deleted instance. RemoveFromWorldCell works on the current world, hence the second
    // condition.
    if (p_pInstance->m_nPlacementCell >= 0 && g_pVantorWorld == this)
        p_pInstance->RemoveFromWorldCell();
    m_apInstances[p_pInstance->m_nId & kVantorInstanceIndexMask] = nullptr;
    if (p_pInstance->GetKind() != e_VantorKindLight)
        delete p_pInstance;
    return true;
}

// Walks to a leaf and returns its cell, or -1 when an index is out of range. Child numbers count
// from p_nStart; a negative one is a leaf, so -4 means cell 3.
int32_t CVantorWorld::WalkLinkTree(std::span<const STreeNode> p_aNodes, int32_t p_nStart,
                                   const SVector3& p_rPoint) const
{
    // Children always follow their parent (checked at load), so the walk ends.
    int32_t nRel = 0;
    for (;;)
    {
        size_t nIndex = static_cast<size_t>(p_nStart) + static_cast<size_t>(nRel);
        if (nIndex >= p_aNodes.size())
            return -1;
        const STreeNode& n = p_aNodes[nIndex];
        // With an offset of -10 the plane stands at 10: a coordinate of 12 gives 2 and takes child
        // 1, while exactly 10 gives 0 and takes child 0.
        float fSide = Coordinate(p_rPoint, n.m_nAxis) + n.m_fOffset;
        int32_t nChild = fSide > 0.0f ? n.m_anChild[1] : n.m_anChild[0];
        if (nChild < 0)
            return -1 - nChild;
        if (nChild <= nRel)
            return -1;
        nRel = nChild;
    }
}

int32_t CVantorWorld::FindCollisionCell(const SVector3& p_rPoint) const
{
    int32_t nCell = WalkLinkTree(m_aTree, 0, p_rPoint);
    return nCell < static_cast<int32_t>(m_aCollisionCells.size()) ? nCell : -1;
}

int32_t CVantorWorld::FindPlacementCell(const SVector3& p_rPoint) const
{
    int32_t nNode = 0;
    while (nNode >= 0 && static_cast<size_t>(nNode) < m_aTree.size())
    {
        const STreeNode& n = m_aTree[nNode];
        // Walks the same tree as FindCollisionCell but stops at the first node that names a
        // placement cell, so that cell covers the whole subtree below the node.
        if (n.m_nPlacementCell >= 0)
            return n.m_nPlacementCell;
        float fSide = Coordinate(p_rPoint, n.m_nAxis) + n.m_fOffset;
        int32_t nChild = fSide > 0.0f ? n.m_anChild[1] : n.m_anChild[0];
        // Stops at a leaf reached without a placement cell, as its child number is negative, and
        // at a child that points backwards, which could loop.
        if (nChild <= nNode)
            break;
        nNode = nChild;
    }
    return -1;
}

int32_t CVantorWorld::FollowLink(const CVantorCell& p_rCell, int32_t p_nSide, const SVector3& p_rPoint) const
{
    int32_t nLink = p_rCell.m_anLinks[p_nSide];
    if (nLink == kWorldLinkNone)
        return -1;
    // A link takes three forms: none, a negative number that names the neighbour directly (-1 is
    // cell 0), or the start of a small tree in the cell's link nodes that picks the neighbour by
    // the point.
    int32_t nCell = nLink < 0 ? -1 - nLink : WalkLinkTree(p_rCell.m_aLinkNodes, nLink, p_rPoint);
    return nCell < static_cast<int32_t>(m_aCollisionCells.size()) ? nCell : -1;
}

// Collects the neighbours on one side without a point to choose by. Cells are appended to p_rOut,
// which is not cleared, and a cell named by several leaves appears several times.
void CVantorWorld::GatherLinkCells(const CVantorCell& p_rCell, int32_t p_nSide, std::vector<int32_t>& p_rOut) const
{
    int32_t nLink = p_rCell.m_anLinks[p_nSide];
    if (nLink == kWorldLinkNone)
        return;
    if (nLink < 0)
    {
        p_rOut.push_back(-1 - nLink);
        return;
    }
    // Every leaf of the link tree; nodes are visited in increasing order.
    const auto& aNodes = p_rCell.m_aLinkNodes;
    int32_t anStack[64];
    int32_t nTop = 0;
    anStack[nTop++] = 0;
    // A tree has at most one visit per node; shared children are not walked twice over.
    size_t nBudget = 2 * aNodes.size() + 2;
    while (nTop > 0 && nBudget-- > 0)
    {
        int32_t nRel = anStack[--nTop];
        size_t nIndex = static_cast<size_t>(nLink) + static_cast<size_t>(nRel);
        if (nIndex >= aNodes.size())
            continue;
        for (int32_t nChild : aNodes[nIndex].m_anChild)
        {
            if (nChild < 0)
                p_rOut.push_back(-1 - nChild);
            else if (nChild > nRel && nTop < 64)
                anStack[nTop++] = nChild;
        }
    }
}

int32_t CVantorWorld::FindZone(const SVector3& p_rPoint, int32_t p_nCell) const
{
    // Without vertices there is no face to look for, and the point counts as in zone 0.
    if (m_avVertices.empty())
        return 0;
    int32_t nCell = p_nCell >= 0 && p_nCell < static_cast<int32_t>(m_aCollisionCells.size())
                        ? p_nCell
                        : FindCollisionCell(p_rPoint);
    int32_t nFace = -1;
    // Down through the min-y links; at most one visit per cell.
    for (size_t nSteps = 0; nCell >= 0 && nSteps < m_aCollisionCells.size(); ++nSteps)
    {
        const CVantorCell& rCell = m_aCollisionCells[nCell];
        // The cell's last face under the point is the one: the faces are
        // walked from the end and the first found ends the walk.
        const std::span<const int32_t> anFaces = rCell.m_anFaces;
        for (size_t i = anFaces.size(); i-- > 0;)
        {
            const int32_t f = anFaces[i];
            const SVantorFace& rFace = m_aFaces[f];
            const float* n = rFace.m_afPlane;
            if (!(n[1] >= 0.0f))
                continue;
            float h = n[0] * p_rPoint.x + n[1] * p_rPoint.y + n[2] * p_rPoint.z + n[3];
            // h / n[1] is the drop from the point to the face, and it may not reach below the
            // cell's floor; multiplying by n[1] avoids dividing by zero. Take a flat face at y 2
            // and a point at y 5, so h is 3: a cell floor at 0 allows 5.001 and accepts it, a
            // floor at 4 allows 1.001 and leaves it to a cell further down.
            if (!(h > 0.0f) || h > n[1] * (p_rPoint.y - rCell.m_afBounds[2]) + 0.001f)
                continue;
            if (InsideFromAbove(*this, rFace, p_rPoint))
            {
                nFace = f;
                break;
            }
        }
        if (nFace >= 0)
            break;
        nCell = FollowLink(rCell, e_SideMinY, p_rPoint);
    }
    if (nFace < 0)
        return -1;
    // Relies on the zones' face runs being in ascending order: with last faces 9 and 24, face 12
    // passes over zone 0 and stops at zone 1.
    for (const SVantorZone& rZone : m_aZones)
        if (rZone.m_nLastFace >= nFace)
            return rZone.m_nIndex;
    return -1;
}

// A placement cell can hold separate entries for different zones, so both must match. Null comes
// back when the point has no cell, the cell has no visibility data, or no entry names the zone.
const SVisibilityEntry* CVantorWorld::FindVisibilityList(const SVector3& p_rPoint) const
{
    int32_t nCell = FindPlacementCell(p_rPoint);
    if (nCell < 0 || static_cast<size_t>(nCell) >= m_Visibility.GetCellCount())
        return nullptr;
    int32_t nZone = FindZone(p_rPoint, -1);
    for (const SVisibilityEntry& rEntry : m_Visibility.GetCellEntries(static_cast<size_t>(nCell)))
        if (rEntry.m_nZone == nZone)
            return &rEntry;
    return nullptr;
}

// Raising the counters makes the stamps of earlier passes out of date at once, with no walk over
// cells or instances. The four points are not used.
bool CVantorWorld::BeginVisibility(const SVector3*, const SVector3*, const SVector3*, const SVector3*)
{
    for (SVantorZone& rZone : m_aZones)
        rZone.m_nActiveFlag = 0;
    m_pActiveList = nullptr;
    m_pActiveZones = nullptr;
    ++m_nZoneActivityCounter;
    ++m_nInstanceVisitCounter;
    ++m_nCellVisitCounter;
    return true;
}

void CVantorWorld::ActivateAllZonesNear(const SVector3& p_rReference, float p_fDistance)
{
    for (SVantorZone& rZone : m_aZones)
    {
        rZone.m_nActiveFlag = 1;
        rZone.m_nActiveStamp = m_nZoneActivityCounter;
        rZone.m_pNextActive = m_pActiveZones;
        m_pActiveZones = &rZone;
    }
    const float fDistance2 = p_fDistance * p_fDistance;
    for (int32_t i = 0; i < m_nInstanceCount; ++i)
    {
        CVantorInstance* p = m_apInstances[i];
        // The visit stamp is the one AcceptQuery uses: an instance stamped by a query at this
        // counter value is passed over, and one activated here is refused by queries until the
        // counter is raised again.
        if (!p || p->m_nPlacementCell < 0 || p->m_nZone < 0 || p->m_nZone >= static_cast<int32_t>(m_aZones.size()) ||
            m_aZones[p->m_nZone].m_nActiveStamp != m_nZoneActivityCounter || p->m_nVisitStamp == m_nInstanceVisitCounter)
            continue;
        float dx = p->m_vPosition.x - p_rReference.x, dy = p->m_vPosition.y - p_rReference.y,
              dz = p->m_vPosition.z - p_rReference.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        if (!(d2 <= fDistance2))
            continue;
        p->m_pNextActive = m_pActiveList;
        m_pActiveList = p;
        p->m_nVisitStamp = m_nInstanceVisitCounter;
        // Beyond 4000 units only the low 20 bits of the mask are set, up to there all 32: a
        // distance of 5000 gives 25,000,000 against 16,000,000 and gets 0xFFFFF.
        p->m_nDistanceMask = d2 > 4000.0f * 4000.0f ? 0xFFFFF : -1;
        p->m_nFlags &= ~kVantorFlagVisible;
        // Visibility is worked out afresh at each activation. An instance that fails both tests
        // stays on the active list without the visible flag.
        if ((p->m_nFlags & kVantorFlagAlwaysVisible) || p->GetVisibleViewMask() != 0)
            p->m_nFlags |= kVantorFlagVisible;
    }
}

void CVantorWorld::UpdateActiveList()
{
    // The last pass becomes the previous one and its buffer is reused. The resize below covers a
    // table that has grown since, with new entries counting as inactive.
    m_anPreviousActivity.swap(m_anActivity);
    m_anActivity.assign(m_nInstanceCount, 0);
    m_anPreviousActivity.resize(m_nInstanceCount, 0);
    size_t nGuard = 0;
    for (CVantorInstance* p = m_pActiveList; p && nGuard <= m_apInstances.size(); p = p->m_pNextActive, ++nGuard)
    {
        uint32_t nIndex = p->m_nId & kVantorInstanceIndexMask;
        if (nIndex < static_cast<uint32_t>(m_nInstanceCount))
            m_anActivity[nIndex] = 1;
    }
    // Callbacks start only after the whole list is recorded and go by table index, not list order.
    // Only a change is reported: an instance active in both passes gets no call.
    for (int32_t i = 0; i < m_nInstanceCount; ++i)
    {
        if (m_anActivity[i] == m_anPreviousActivity[i] || !m_apInstances[i])
            continue;
        if (m_anActivity[i] == 1)
            m_apInstances[i]->OnActivated();
        else
            m_apInstances[i]->OnDeactivated();
    }
}

// Writes the link into both zones' tables, so it reads the same from either side; an index out of
// range is ignored.
void CVantorWorld::OpenZoneLink(int32_t p_nA, int32_t p_nB)
{
    int32_t n = static_cast<int32_t>(m_aZones.size());
    if (p_nA < 0 || p_nB < 0 || p_nA >= n || p_nB >= n)
        return;
    m_aZones[p_nA].m_abLinks[p_nB] = 1;
    m_aZones[p_nB].m_abLinks[p_nA] = 1;
}

void CVantorWorld::CloseZoneLink(int32_t p_nA, int32_t p_nB)
{
    int32_t n = static_cast<int32_t>(m_aZones.size());
    if (p_nA < 0 || p_nB < 0 || p_nA >= n || p_nB >= n)
        return;
    m_aZones[p_nA].m_abLinks[p_nB] = 0;
    m_aZones[p_nB].m_abLinks[p_nA] = 0;
}

void CVantorWorld::OpenZoneLinkOneWay(int32_t p_nA, int32_t p_nB)
{
    int32_t n = static_cast<int32_t>(m_aZones.size());
    if (p_nA < 0 || p_nB < 0 || p_nA >= n || p_nB >= n)
        return;
    // Only the table of p_nB changes, which is the second of the two writes in OpenZoneLink; the
    // entry in p_nA keeps its value.
    m_aZones[p_nB].m_abLinks[p_nA] = 1;
}

bool CVantorWorld::SetStaticReferences(std::vector<uint32_t> p_anBlock, const std::vector<int32_t>& p_anCounts)
{
    // Counts and block are checked in full before anything is stored, so a refusal keeps the
    // earlier references. The sum is 64 bits wide, so large counts cannot wrap round to match the
    // block size.
    if (p_anCounts.size() != m_aCollisionCells.size())
        return false;
    uint64_t nTotal = 0;
    for (int32_t n : p_anCounts)
    {
        if (n < 0)
            return false;
        nTotal += static_cast<uint64_t>(n);
    }
    if (nTotal != p_anBlock.size())
        return false;
    m_anStaticRefs = std::move(p_anBlock);
    size_t nAt = 0;
    for (size_t c = 0; c < m_aCollisionCells.size(); ++c)
    {
        // The collision cells share one block: counts of 2, 0 and 3 over five ids give offsets 0,
        // 2 and 2. For these cells m_nInstanceCount is the number of static references. The
        // pointers last until the block is replaced or the geometry is cleared.
        m_aCollisionCells[c].m_nInstanceCount = p_anCounts[c];
        m_aCollisionCells[c].m_pnStaticRefs = m_anStaticRefs.data() + nAt;
        nAt += static_cast<size_t>(p_anCounts[c]);
    }
    return true;
}
