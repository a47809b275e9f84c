/*
 * Turns a level's mesh block, instance and static reference data into shared models and placed
 * instances, and takes them down again. The three constructors differ in where the data comes
 * from, but each loads mesh blocks first, then models and instances, then static references, and
 * ends with Finish, because later steps look things up in what earlier ones left. Enter hands an
 * instance to the world's table or keeps it in the store, so ownership is split between the two.
 * Hooks on the world's closing and replacing let the store follow what happens to instances the
 * world owns.
 */
#include "scene/model/level_model_store.h"

#include "scene/world/room_links.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/zun_file.h"
#include "scene/instances/instance_files.h"
#include "scene/model/model_store_bytes.h"
#include "scene/world/light_system.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"

// Set by a constructor before it loads models, and cleared by the destructor only while it still
// points to that store.
CVantorInstancePolygonalManager* g_pLevelModelStore = nullptr;
// The index is the master mesh number of the file. A model that BuildModel refused stays as a null
// entry so that the later numbers do not shift; check before use.
std::vector<std::shared_ptr<SLevelModel>> g_apLevelModels;

namespace
{
std::vector<std::string> g_asReports;
constexpr size_t kKeptReports = 256;
const char kExportHint[] = "please verify errors while you export with the data builder (KORVEPS)";

// Takes the bits of the word as a float, with no numeric conversion. The copy avoids reading an
// integer through a float pointer, which the language does not allow.
float WordFloat(uint32_t n)
{
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

// The vector sums, differences, cross and dot products of the model build,
// here in line: the same expressions, in the same order, as SVector3's own.
inline SVector3 Difference(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - b.y * a.z, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
} // namespace

void ModelStoreReport(const char* p_szFormat, ...)
{
    // Longer text is cut to the buffer by vsnprintf, which still ends it with a zero.
    char sz[kZunLogBufferSize];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(sz, sizeof(sz), p_szFormat, Args);
    va_end(Args);
    // The finished text goes through "%s", so a percent sign that came in with a path or name is
    // not read as a format again.
    LogPrint("%s", sz);
    DebugOutput(sz);
    // The older lines go a block at a time, not one line each report.
    if (g_asReports.size() >= 2 * kKeptReports)
        g_asReports.erase(g_asReports.begin(), g_asReports.end() - std::ptrdiff_t(kKeptReports - 1));
    // At 512 lines the cut above leaves the newest 255, and this one makes it 256 again.
    g_asReports.emplace_back(sz);
}

// The last kKeptReports lines.
const std::vector<std::string>& GetModelStoreReports()
{
    // Between two block cuts the list can grow to 512 lines, so the surplus is removed on reading.
    // The reference returned is to the live list, which later reports change.
    if (g_asReports.size() > kKeptReports)
        g_asReports.erase(g_asReports.begin(), g_asReports.end() - std::ptrdiff_t(kKeptReports));
    return g_asReports;
}
void ClearModelStoreReports() { g_asReports.clear(); }

// One past the highest instance index the given files name, or 0 when they name none; a null file
// is skipped. Indices 3 and 17 give 18.
uint32_t LevelFileIdsEnd(const SLightFile* p_pLights, const SCinFile* p_pScenery,
                         const SCliFile* p_pSceneryLights)
{
    uint32_t nEnd = 0;
    // The mask leaves only the index part of the id, as the table is sized by index and not by the
    // whole id.
    auto Take = [&nEnd](uint32_t p_nId) { nEnd = std::max(nEnd, (p_nId & kVantorInstanceIndexMask) + 1); };
    if (p_pLights != nullptr)
        for (const SLightFileEntry& r : p_pLights->m_aLights)
            Take(r.m_nId);
    if (p_pScenery != nullptr)
        for (const SCinGroup& g : p_pScenery->m_aGroups)
            for (const SCinInstance& r : g.m_aInstances)
                Take(r.m_nId);
    if (p_pSceneryLights != nullptr)
        for (const SCliLight& r : p_pSceneryLights->m_aLights)
        {
            // A scenery light names two ids, its instance and its light, and both need room in the
            // table.
            Take(r.m_nInstanceId);
            Take(r.m_nLightId);
        }
    return nEnd;
}

// Shrinks the table size the file asks for to what the ids need. With 4000 in the file, a highest
// index of 120 and other files ending at 90, the result is 121.
uint32_t LevelInstanceTableSize(const SInsFile& p_rIns, uint32_t p_nOtherIdsEnd)
{
    constexpr uint32_t kLeastTable = 16;
    uint32_t nEnd = std::max(p_nOtherIdsEnd, kLeastTable);
    for (const SInsModel& m : p_rIns.m_aModels)
        for (const SInsInstance& r : m.m_aInstances)
            nEnd = std::max(nEnd, (r.m_nId & kVantorInstanceIndexMask) + 1);
    for (const SInsCamera& c : p_rIns.m_aCameras)
        nEnd = std::max(nEnd, (c.m_nId & kVantorInstanceIndexMask) + 1);
    // The file's own size is the upper limit and is applied last, so a file that asks for 10
    // entries gets 10 in spite of the least size of 16. Ids beyond it are refused later by
    // LoadLevelModels.
    return std::min(p_rIns.m_nInstanceTableSize, nEnd);
}

namespace
{
// The ids the level's light and scenery files beside the model store name.
uint32_t OtherLevelFileIdsEnd(const std::string& p_sBase)
{
    // Each file when it is there (a missing one is no fault here).
    auto Read = [&p_sBase](const char* p_szExtension, std::vector<uint8_t>& p_rOut)
    {
        const std::string sPath = p_sBase + p_szExtension;
        return ZunFileExists(sPath.c_str()) && ReadWholeZunFile(sPath.c_str(), false, p_rOut);
    };
    std::vector<uint8_t> ab;
    std::string sWhy;
    SLightFile Lights;
    SCinFile Scenery;
    SCliFile SceneryLights;
    // A file that cannot be read or parsed counts as absent: its ids do not enlarge the table, and
    // sWhy is not reported.
    const bool bLights = Read(".lit", ab) && ReadLightFile(ab, Lights, sWhy);
    const bool bScenery = Read(".cin", ab) && ReadCinFile(ab, Scenery, sWhy);
    const bool bSceneryLights = Read(".cli", ab) && ReadCliFile(ab, SceneryLights, sWhy);
    return LevelFileIdsEnd(bLights ? &Lights : nullptr, bScenery ? &Scenery : nullptr,
                           bSceneryLights ? &SceneryLights : nullptr);
}
} // namespace

// Reads the level's files by extension from one base path. The mesh blocks must come before the
// ".ins" data, because BuildModel takes node names and mesh visibility from them.
CVantorInstancePolygonalManager::CVantorInstancePolygonalManager(const char* p_szBasePath, bool p_bShaderPath)
    : m_bShaderPath(p_bShaderPath)
{
    const std::string sBase = p_szBasePath ? p_szBasePath : "";
    // The ".mb2" and ".ins" bytes in one kept block, the ".col" bytes in another.
    CModelStoreBytes Bytes;
    std::string sWhy;
    if (Bytes.Read((sBase + ".mb2").c_str()))
    {
        SMeshBlockFile Blocks;
        if (!ReadMeshBlockFile(Bytes.Get(), Blocks, sWhy))
        {
            // Comparing at position 0 asks whether the reason starts with this text. Such a reason
            // ends the program, while another one is reported and loading goes on without mesh
            // blocks.
            if (sWhy.rfind("BUFFER OVERFLOW", 0) == 0)
            {
                ErrorBoxAndLog("BUFFER OVERFLOW : INSTANCEPOLYGONALMESH_MANAGER\n");
                std::exit(1);
            }
            ModelStoreReport("%s.mb2: %s\n", sBase.c_str(), sWhy.c_str());
        }
        else
            LoadMeshBlocks(std::move(Blocks));
    }
    if (Bytes.Read((sBase + ".ins").c_str()))
    {
        m_sInsPath = sBase + ".ins";
        // Set before the data is parsed, so the pointer names this store even if the instance file
        // is then refused.
        g_pLevelModelStore = this;
        SInsFile Ins;
        // (The models keep the bytes: their tables lie on them where they can.)
        if (!ReadInsFile(Bytes.Take(), Ins, sWhy))
            ModelStoreReport("%s: %s, %s\n", m_sInsPath.c_str(), sWhy.c_str(), kExportHint);
        else
        {
            // The table the world makes holds the ids the level's files use.
            Ins.m_nInstanceTableSize = LevelInstanceTableSize(Ins, OtherLevelFileIdsEnd(sBase));
            std::vector<uint8_t> abHsm;
            const std::string sHsm = sBase + ".hsm";
            // The shader path holds only if it was asked for and the ".hsm" file could be read. It
            // must be settled before LoadLevelModels, since BuildModel passes the flag on when it
            // builds the geometry records.
            const bool bHsm = m_bShaderPath && ReadWholeZunFile(sHsm.c_str(), false, abHsm);
            m_bShaderPath = bHsm;
            LoadLevelModels(Ins, bHsm ? &abHsm : nullptr, sHsm.c_str());
        }
        // Comes after the models, because the references are checked against the instance table
        // that LoadLevelModels allocates.
        ReadStaticReferences(sBase);
    }
    Finish();
}

// A missing ".col" file is only reported and the level runs without static references, but one
// that does not parse for the world's cell count ends the program. Without a world the count is 0.
void CVantorInstancePolygonalManager::ReadStaticReferences(const std::string& p_sBase)
{
    CModelStoreBytes Col;
    const int32_t nCells = g_pVantorWorld ? int32_t(g_pVantorWorld->m_aCollisionCells.size()) : 0;
    SStaticReferences Cells;
    std::string sWhy;
    if (!Col.Read((p_sBase + ".col").c_str()))
        ModelStoreReport("%s.col missing: no static references\n", p_sBase.c_str());
    else if (!ReadStaticReferenceFile(Col.Get(), nCells, Cells, sWhy))
    {
        ErrorBoxAndLog("BUFFER OVERFLOW : INSTANCEPOLYGONALMESH_MANAGER\n");
        std::exit(1);
    }
    else
        LoadStaticReferences(Cells);
}

// Loads files that were parsed beforehand. There is no shader path here, and the instance table
// size is used as p_rChecked brings it.
CVantorInstancePolygonalManager::CVantorInstancePolygonalManager(const char* p_szBasePath,
                                                                 SCheckedModelStoreFiles&& p_rChecked)
    : m_bShaderPath(false)
{
    const std::string sBase = p_szBasePath ? p_szBasePath : "";
    std::vector<uint8_t> abTaken;
    if (p_rChecked.m_bHasBlocks)
    {
        // Nothing here reads abTaken; what gets loaded is the parsed form in p_rChecked.
        TakeHeldZunFile((sBase + ".mb2").c_str(), abTaken);
        LoadMeshBlocks(std::move(p_rChecked.m_Blocks));
    }
    if (p_rChecked.m_bHasIns)
    {
        TakeHeldZunFile((sBase + ".ins").c_str(), abTaken);
        m_sInsPath = sBase + ".ins";
        g_pLevelModelStore = this;
        LoadLevelModels(p_rChecked.m_Ins, nullptr, (sBase + ".hsm").c_str());
        const int32_t nCells = g_pVantorWorld ? int32_t(g_pVantorWorld->m_aCollisionCells.size()) : 0;
        if (!p_rChecked.m_bHasStatic)
            ModelStoreReport("%s.col missing: no static references\n", sBase.c_str());
        else if (p_rChecked.m_nStaticCells == nCells)
        {
            TakeHeldZunFile((sBase + ".col").c_str(), abTaken);
            LoadStaticReferences(p_rChecked.m_Static);
        }
        else
        {
            // Checked against other cells than the world's: read as the
            // reading constructor reads it, for these cells.
            ReadStaticReferences(sBase);
        }
    }
    Finish();
}

// Builds the store from data in memory. Each pointer may be null and its part is then left out,
// but static references are loaded only together with instance data. The presence of p_pHsm
// decides the shader path.
CVantorInstancePolygonalManager::CVantorInstancePolygonalManager(const SMeshBlockFile* p_pBlocks,
                                                                 const SInsFile* p_pIns,
                                                                 const std::vector<std::vector<uint32_t>>* p_pStatic,
                                                                 const std::vector<uint8_t>* p_pHsm)
    : m_bShaderPath(p_pHsm != nullptr)
{
    if (p_pBlocks)
        LoadMeshBlocks(*p_pBlocks);
    if (p_pIns)
    {
        g_pLevelModelStore = this;
        m_sInsPath = "(memory)";
        LoadLevelModels(*p_pIns, p_pHsm, "(memory).hsm");
        if (p_pStatic)
            LoadStaticReferences(SStaticReferences(*p_pStatic));
    }
    Finish();
}

// Undoes the loading in an order that matters: hooks first, then room links, then the instances,
// and the shared models last.
CVantorInstancePolygonalManager::~CVantorInstancePolygonalManager()
{
    // With the hooks gone, deletions made through the world below cannot call back into a store
    // that is being taken down.
    CVantorWorld::RemoveCloseHook(&OnWorldClose, this);
    CVantorWorld::RemoveReplaceHook(&OnWorldReplace, this);
    for (SRoomLink*& pHead : m_apRoomLinks)
    {
        FreeRoomLinkList(pHead);
        pHead = nullptr;
    }
    g_pActiveRoomLinks = nullptr;
    // The world still open deletes the instances it holds; the store deletes the others.
    auto Forget = [&](CVantorInstance* p) {
        // True means the world held the instance and has deleted it, so p must not be touched
        // after that.
        if (m_pWorld != nullptr && m_pWorld->DeleteInstance(p))
            return;
        // A kept instance still stands in a world cell. It has to leave the cell before m_apKept
        // lets go of it, or the cell would point to a deleted object.
        if (p->m_nPlacementCell >= 0 && g_pVantorWorld != nullptr)
            p->RemoveFromWorldCell();
    };
    for (CInstance_Polygonal* p : m_apInstances)
        Forget(p);
    for (CVantorCameraPOV* p : m_apCameras)
        Forget(p);
    m_apInstances.clear();
    m_apCameras.clear();
    m_apKept.clear();
    // A newer store may have taken over the global pointer, and the model list was then refilled
    // by it. Clearing either would take them away from that store.
    if (g_pLevelModelStore == this)
    {
        g_pLevelModelStore = nullptr;
        g_apLevelModels.clear();
    }
}

// Runs while the world can still say what it holds. Afterwards the store is detached, and a later
// Enter can attach it to another world.
void CVantorInstancePolygonalManager::OnWorldClose(CVantorWorld* p_pWorld, void* p_pContext)
{
    auto* pStore = static_cast<CVantorInstancePolygonalManager*>(p_pContext);
    // The hook can be called for a world this store never entered anything into.
    if (pStore->m_pWorld != p_pWorld)
        return;
    // The world deletes what its table holds: only the store's own instances stay listed.
    auto Held = [&](const CVantorInstance* p) { return p_pWorld->HoldsInstance(p); };
    // These pointers are about to go stale, and the destructor would otherwise walk over them.
    std::erase_if(pStore->m_apInstances, Held);
    std::erase_if(pStore->m_apCameras, Held);
    for (auto& p : pStore->m_apKept)
        p->m_nPlacementCell = -1; // the cells go with the world
    g_pActiveRoomLinks = nullptr;
    // With m_pWorld null the destructor asks no world to delete anything, and Enter sets the hooks
    // again when it next attaches.
    pStore->m_pWorld = nullptr;
    CVantorWorld::RemoveCloseHook(&OnWorldClose, pStore);
    CVantorWorld::RemoveReplaceHook(&OnWorldReplace, pStore);
}

// Puts the new instance in the old one's place in m_apInstances, so the destructor later works on
// a live object.
void CVantorInstancePolygonalManager::OnWorldReplace(CVantorWorld* p_pWorld, CVantorInstance* p_pOld,
                                                     CVantorInstance* p_pNew, void* p_pContext)
{
    auto* pStore = static_cast<CVantorInstancePolygonalManager*>(p_pContext);
    if (pStore->m_pWorld != p_pWorld)
        return;
    // The world owns both: the store's reference follows the table.
    auto* pNew = dynamic_cast<CInstance_Polygonal*>(p_pNew);
    for (CInstance_Polygonal*& p : pStore->m_apInstances)
        if (p == p_pOld)
        {
            if (pNew != nullptr)
                p = pNew;
            else
                p = nullptr;
        }
    // An old instance whose successor is not polygonal left a null entry, which is removed here
    // because the destructor uses each entry without a check.
    std::erase(pStore->m_apInstances, nullptr);
}

// Takes over the instance in either case: the world owns it once its table accepts it, otherwise
// the store does through m_apKept. The caller must have set m_nId before.
void CVantorInstancePolygonalManager::Enter(CVantorInstance* p_pInstance)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    // The first instance entered while a world is open ties the store to that world. The hooks are
    // added just once, as m_pWorld is no longer null on later calls.
    if (pWorld != nullptr && m_pWorld == nullptr)
    {
        m_pWorld = pWorld;
        CVantorWorld::AddCloseHook(&OnWorldClose, this);
        CVantorWorld::AddReplaceHook(&OnWorldReplace, this);
    }
    // An index another instance already holds is not taken over: that one stays the world's.
    if (pWorld != nullptr && pWorld->GetInstance(p_pInstance->m_nId) == nullptr && pWorld->SetInstance(p_pInstance))
        return;
    // Without a world, keeping the instance is the normal case and is not reported.
    if (pWorld != nullptr)
        ModelStoreReport("Instance id %x: its table entry is taken or outside the table, kept out of the world "
                         "table\n",
                         p_pInstance->m_nId);
    m_apKept.emplace_back(p_pInstance);
}

// Has to run after the models are loaded: there is one room link list for each table entry, and
// LoadLevelModels may have just changed the capacity. The lists start out empty.
void CVantorInstancePolygonalManager::Finish()
{
    m_HitRing.Reset();
    ResetRoomLinkState();
    const int32_t n = g_pVantorWorld ? g_pVantorWorld->m_nInstanceCapacity : 0;
    m_apRoomLinks.assign(size_t(n > 0 ? n : 0), nullptr);
}

// Takes the file by value, so a caller can move it in or leave its own copy untouched.
void CVantorInstancePolygonalManager::LoadMeshBlocks(SMeshBlockFile p_File)
{
    m_MeshBlocks = std::move(p_File);
    // Tells BuildModel that a table was loaded. Without one, nodes that name a block get no report
    // for each of them.
    m_bHasMeshBlocks = true;
}

// Packs the cells' references into one block with a count per cell. With a table of 512, cells {5,
// 900} and {7} become the block {5, 7} and the counts 1 and 1.
void CVantorInstancePolygonalManager::LoadStaticReferences(const SStaticReferences& p_Cells)
{
    if (!g_pVantorWorld)
        return;
    std::vector<uint32_t> anBlock;
    std::vector<int32_t> anCounts;
    const uint32_t nTable = uint32_t(g_pVantorWorld->m_nInstanceCapacity);
    anBlock.reserve(p_Cells.m_anReferences.size());
    anCounts.reserve(p_Cells.Count());
    for (size_t k = 0; k < p_Cells.Count(); ++k)
    {
        int32_t n = 0;
        for (uint32_t r : p_Cells.Cell(k))
        {
            // The low 16 bits are the instance index. Just these are tested, but the whole word is
            // stored further down, upper bits included.
            if ((r & 0xFFFFu) >= nTable)
            {
                ModelStoreReport("Static reference %u outside the instance table (%u), %s\n", r & 0xFFFFu, nTable,
                                 kExportHint);
                continue;
            }
            anBlock.push_back(r);
            ++n;
        }
        // An empty cell, or one that lost its references, still adds its count. Leaving it out
        // would shift the references of the later cells.
        anCounts.push_back(n);
    }
    if (!g_pVantorWorld->SetStaticReferences(std::move(anBlock), anCounts))
        ModelStoreReport("Static references do not match the world's collision cells\n");
}

// Builds the shared model from its file form; j serves the reports. Too many nodes is the one case
// that gives null. Other faults are reported and the piece concerned is left out, cut off or set
// to a neutral value.
std::shared_ptr<SLevelModel> CVantorInstancePolygonalManager::BuildModel(const SInsModel& f, int32_t j)
{
    const int32_t N = int32_t(f.m_aNodes.size());
    if (N > kMaxModelNodes)
    {
        ModelStoreReport("Master mesh %d has %d nodes: max is %d, %s\n", j, N, kMaxModelNodes, kExportHint);
        return nullptr;
    }
    auto m = std::make_shared<SLevelModel>();
    const int32_t A = int32_t(f.m_aAnimations.size());
    m->m_aAnimations.reserve(f.m_aAnimations.size());
    for (const auto& a : f.m_aAnimations)
        m->m_aAnimations.push_back({a[0], a[1]});
    m->m_nNodeCount = N;
    // A first node out of range falls back to node 1, or to -1 in a model without nodes. With 5
    // nodes, 9 becomes 1.
    m->m_nFirstNode = f.m_nFirstNode >= 1 && f.m_nFirstNode <= uint32_t(N) ? int32_t(f.m_nFirstNode) : (N ? 1 : -1);
    m->m_anValues[0] = f.m_nValue1;
    m->m_anValues[1] = f.m_nValue2;
    for (size_t i = 0; i < f.m_aLists.size(); ++i)
        m->m_aLists[i].assign(f.m_aLists[i].begin(), f.m_aLists[i].end());
    m->m_nList6Extra = f.m_nList6Extra;
    m->m_aNodes.resize(size_t(N));
    // The lights and the node lists get their room once, counted from the
    // nodes, instead of growing one entry at a time.
    {
        // The condition must stay the same as the one that adds lights below, or the reserved room
        // no longer fits.
        size_t nLights = 0;
        for (const SInsNode& s : f.m_aNodes)
            if ((s.m_nFlags & kInsNodeVariantMask) == kInsNodeLight ||
                ((s.m_nFlags & kInsNodeLight) && !(s.m_nFlags & kInsNodeFaceCountOnly)))
                ++nLights;
        m->m_aLights.reserve(std::min(nLights, size_t(kMaxModelLights)));
    }
    const size_t V = f.m_afPositions.size() / 3;
    m->m_avPositions.reserve(V);
    m->m_avNormals.reserve(V);
    m->m_avThirds.reserve(V);
    m->m_aFaces.reserve(f.m_aFaces.size());
    m->m_anFaceIndices.reserve(f.m_anFaceIndices.size());
    for (size_t v = 0; v < V; ++v)
    {
        m->m_avPositions.push_back({f.m_afPositions[3 * v], f.m_afPositions[3 * v + 1], f.m_afPositions[3 * v + 2]});
        SVector3 n = {f.m_afNormals[3 * v], f.m_afNormals[3 * v + 1], f.m_afNormals[3 * v + 2]};
        // A normal of length zero stays zero; dividing by it would give values that are not
        // numbers.
        const float l = std::sqrt(Dot(n, n));
        if (l > 0.0f)
            n = {n.x / l, n.y / l, n.z / l};
        m->m_avNormals.push_back(n);
        m->m_avThirds.push_back({f.m_afThirds[3 * v], f.m_afThirds[3 * v + 1], f.m_afThirds[3 * v + 2]});
    }
    // Valid links are -1 for none and 1 to N. A 0 is refused as well, since node numbers count
    // from 1.
    auto LinkOk = [N](int32_t n) { return n == -1 || (n >= 1 && n <= N); };
    // Both counters run on through the whole model: nodes own consecutive runs of vertices and
    // faces, so the nodes must be handled in file order.
    size_t nVertex = 0;
    size_t nFace = 0;
    for (int32_t k = 0; k < N; ++k)
    {
        const SInsNode& s = f.m_aNodes[size_t(k)];
        SLevelModelNode& n = m->m_aNodes[size_t(k)];
        n.InitNode();
        n.m_nKind = uint8_t(s.m_nFlags & 0xFFu);
        n.m_nFlags = s.m_nFlags;
        std::memcpy(n.m_anOwnWords, s.m_anFlagWords, sizeof(n.m_anOwnWords));
        // An index outside the table is skipped, so a set m_nMeshBlock can be used with
        // m_MeshBlocks without another check.
        if (s.m_nMeshBlock < m_MeshBlocks.Count())
        {
            n.m_nMeshBlock = int32_t(s.m_nMeshBlock);
            const std::span<const uint8_t> b = m_MeshBlocks.Block(s.m_nMeshBlock);
            // The name is the block's text up to the first zero byte, or the whole block if it has
            // none. IsInBetween looks at its first character.
            n.m_sName.assign(b.begin(), std::find(b.begin(), b.end(), uint8_t(0)));
        }
        else if (m_bHasMeshBlocks)
            ModelStoreReport("Mesh block %u of node %d of master mesh %d outside the table (%zu), %s\n",
                             s.m_nMeshBlock, k + 1, j, m_MeshBlocks.Count(), kExportHint);
        // A provisional count: the face step below replaces it with 0 or with the number of faces
        // really built.
        n.m_nFaceCount = (s.m_nFlags & kInsNodeLight) && !(s.m_nFlags & kInsNodeFaceCountOnly)
                             ? 0
                             : int32_t(s.m_nFaceCount);
        if ((s.m_nFlags & kInsNodeVariantMask) == kInsNodeLight ||
            ((s.m_nFlags & kInsNodeLight) && !(s.m_nFlags & kInsNodeFaceCountOnly)))
        {
            // Lights past the limit are reported and dropped, while their nodes stay in the model.
            if (int32_t(m->m_aLights.size()) < kMaxModelLights)
            {
                SLevelModelLight l;
                // The colour word holds red above green above blue: 0xFF8040 gives 255, 128, 64.
                // The casts cut off the higher bits.
                l.m_abColour[0] = uint8_t(s.m_nColour >> 16);
                l.m_abColour[1] = uint8_t(s.m_nColour >> 8);
                l.m_abColour[2] = uint8_t(s.m_nColour);
                l.m_fIntensity = s.m_fIntensity * 3.0f;
                l.m_fRange = s.m_fRange;
                m->m_aLights.push_back(l);
            }
            else
                ModelStoreReport("Too many lights in master mesh %d: max is %d, %s\n", j, kMaxModelLights,
                                 kExportHint);
        }
        else if ((s.m_nFlags & kInsNodeShape) && !(s.m_nFlags & kInsNodeFaceCountOnly))
        {
            // Reciprocals are stored, so 4 becomes 0.25. A 0 stays 0 instead of becoming infinite.
            n.m_afVariant[0] = s.m_fA != 0.0f ? 1.0f / s.m_fA : 0.0f;
            n.m_afVariant[1] = s.m_fB != 0.0f ? 1.0f / s.m_fB : 0.0f;
        }
        n.m_vCentre = {s.m_afCentre[0], s.m_afCentre[1], s.m_afCentre[2]};
        std::memcpy(n.m_anKept, s.m_anKept, sizeof(n.m_anKept));
        n.m_nFirstChild = LinkOk(s.m_nFirstChild) ? s.m_nFirstChild : -1;
        n.m_nNextSibling = LinkOk(s.m_nNextSibling) ? s.m_nNextSibling : -1;
        if (!LinkOk(s.m_nFirstChild) || !LinkOk(s.m_nNextSibling))
            ModelStoreReport("Node links of node %d of master mesh %d outside the %d nodes, %s\n", k + 1, j, N,
                             kExportHint);
        // Tracks: positions as they are, rotation records packed, events.
        const std::span<const uint32_t> aStream1 = f.GetStream(s, e_InsStreamPosition);
        const std::span<const uint32_t> aStream2 = f.GetStream(s, e_InsStreamRotation);
        const std::span<const uint32_t> aStream3 = f.GetStream(s, e_InsStreamEvent);
        // The three streams go into one array: position words first, then rotations packed from
        // five words to three, then event words. Table offsets count from the start of their own
        // stream and are moved to match.
        if (!aStream1.empty() || !aStream2.empty() || !aStream3.empty())
        {
            auto t = std::make_shared<SNodeTracks>();
            const uint32_t W1 = uint32_t(aStream1.size());
            const uint32_t W2 = uint32_t(aStream2.size());
            t->m_anKeyData.reserve(aStream1.size() + aStream2.size() / 5 * 3 + aStream3.size());
            t->m_anKeyData.assign(aStream1.begin(), aStream1.end());
            // Position and rotation words are tested as floats before packing. Event words are not
            // tested.
            bool bFinite = true;
            for (uint32_t w : aStream1)
                bFinite &= std::isfinite(WordFloat(w));
            for (uint32_t w : aStream2)
                bFinite &= std::isfinite(WordFloat(w));
            // An incomplete record at the end of the stream is not packed.
            for (size_t r = 0; r + 5 <= aStream2.size(); r += 5)
            {
                SPackedRotationKey key;
                PackRotationKey(&key, WordFloat(aStream2[r]), WordFloat(aStream2[r + 1]), WordFloat(aStream2[r + 2]),
                                WordFloat(aStream2[r + 3]), WordFloat(aStream2[r + 4]));
                t->m_anKeyData.insert(t->m_anKeyData.end(), key.m_anW, key.m_anW + 3);
            }
            t->m_anKeyData.insert(t->m_anKeyData.end(), aStream3.begin(), aStream3.end());
            bool bOk = true;
            t->m_aPosition.reserve(f.GetTable(s, e_InsStreamPosition).size());
            t->m_aRotation.reserve(f.GetTable(s, e_InsStreamRotation).size());
            t->m_aEvents.reserve(f.GetTable(s, e_InsStreamEvent).size());
            for (const auto& e : f.GetTable(s, e_InsStreamPosition))
                t->m_aPosition.push_back({e.m_nOffset, e.m_nCount});
            for (const auto& e : f.GetTable(s, e_InsStreamRotation))
            {
                // An offset must fall on the start of a five-word record, since one like 7 has no
                // place in the packed form.
                bOk &= e.m_nOffset % 5 == 0;
                // With 8 position words, offset 5 is the second record and moves to 5 / 5 * 3 + 8
                // = 11.
                t->m_aRotation.push_back({e.m_nOffset / 5 * 3 + W1, e.m_nCount});
            }
            // Events lie behind both other parts. With 8 position words and 10 rotation words,
            // offset 2 becomes 2 + 8 + 6 = 16.
            for (const auto& e : f.GetTable(s, e_InsStreamEvent))
                t->m_aEvents.push_back({uint32_t(uint64_t(e.m_nOffset) + W1 + 3 * W2 / 5), e.m_nCount});
            // The reason to print if one of the tests above failed. CheckNodeTracks gets its
            // address and can put its own in place.
            const char* szWhy = bFinite ? "rotation key offset not on a record" : "a key is not a finite number";
            bOk &= bFinite;
            // The check runs only when the earlier tests passed. If it fails the tracks are
            // dropped and the rest of the node is still loaded.
            if (bOk && CheckNodeTracks(*t, A, &szWhy))
                n.m_pTracks = std::move(t);
            else
                ModelStoreReport("Error while loading keys of node %d of master mesh %d (%s), %s\n", k + 1, j, szWhy,
                                 kExportHint);
        }
        // Vertices: the next ones of the model's array, relative to the centre.
        n.m_nFirstVertex = int32_t(nVertex);
        n.m_nVertexCount = int32_t(s.m_nVertexCount);
        // The node then gets no vertices and nVertex does not move, so the next node starts at the
        // same place. With 10 vertices and 8 taken, a node that wants 4 is refused.
        if (nVertex + s.m_nVertexCount > V)
        {
            ModelStoreReport("Node %d of master mesh %d takes vertices past the %zu of the model, %s\n", k + 1, j, V,
                             kExportHint);
            n.m_nVertexCount = 0;
        }
        if (n.m_nKind == kNodeKindCollision && n.m_nVertexCount > kMaxCollisionNodeVertices)
            ModelStoreReport("Too many vertex in a collision mesh (n\xB0%d): max is 63.\n", j);
        SVector3 vSum = {0, 0, 0};
        for (int32_t v = 0; v < n.m_nVertexCount; ++v)
        {
            // Changes the model's array in place. Since the nodes' runs do not overlap, a vertex
            // is moved just once.
            SVector3& p = m->m_avPositions[size_t(n.m_nFirstVertex + v)];
            // Must happen before the faces: their planes are built from these positions and are
            // needed in the node's own space, which is where IsPointInVolumeNode compares its
            // point.
            p = Difference(p, n.m_vCentre);
            n.m_fRadius = std::max(n.m_fRadius, std::sqrt(Dot(p, p)));
            vSum = {vSum.x + p.x, vSum.y + p.y, vSum.z + p.z};
        }
        // Like the radius, the mean is measured from the node's centre. With no vertices the zero
        // sum is used, which avoids dividing by 0.
        n.m_vMean = n.m_nVertexCount ? SVector3{vSum.x / float(n.m_nVertexCount), vSum.y / float(n.m_nVertexCount),
                                                vSum.z / float(n.m_nVertexCount)}
                                     : vSum;
        nVertex += size_t(n.m_nVertexCount);
        // Faces.
        // The node's face count is what was built for it: the collision and
        // volume walks index the model's faces by it.
        n.m_nFirstFace = int32_t(m->m_aFaces.size());
        // A node without faces takes none from the file's list, so nFace stays where the next node
        // needs it.
        if (!s.HasFaces())
        {
            n.m_nFaceCount = 0;
            continue;
        }
        // Stops at the end of the file's faces even when the node claims more.
        for (uint32_t i = 0; i < s.m_nFaceCount && nFace < f.m_aFaces.size(); ++i, ++nFace)
        {
            const SInsFace& src = f.m_aFaces[nFace];
            const std::span<const uint32_t> anIndices = f.GetFaceIndices(src);
            const int32_t nv = int32_t(anIndices.size());
            if (n.m_nKind == kNodeKindCollision && nv > kMaxCollisionFaceVertices)
                ModelStoreReport("Too many vertex (%d) in a face of a collision mesh (n\xB0%d): max is 16.\n", nv, j);
            bool bBad = false;
            // The low 16 bits are the vertex index; the same part is stored for the face below.
            for (uint32_t x : anIndices)
                bBad |= (x & 0xFFFFu) >= V;
            // Skipping the face still moves nFace on through the loop, so the next face read is
            // the right one.
            if (bBad)
            {
                ModelStoreReport("Face vertex outside the %zu vertices of master mesh %d, %s\n", V, j, kExportHint);
                continue;
            }
            SLevelModelFace face;
            face.m_nFirstValue = src.m_nFirstValue;
            face.m_nVertexCount = nv;
            face.m_nFirstIndex = int32_t(m->m_anFaceIndices.size());
            for (uint32_t x : anIndices)
                m->m_anFaceIndices.push_back(uint16_t(x & 0xFFFFu));
            // The plane comes from the corner triple with the largest cross product, which is the
            // least sensitive to rounding. Triples at or below 0.01 are nearly in line and are
            // passed over. If none is larger, the face keeps the default plane (1, 0, 0, 0).
            float fBest = 0.01f;
            // The next two corners after a, wrapped round the face without a division.
            for (int32_t a = 0, nB = nv > 1 ? 1 : 0, nC = nv > 2 ? 2 : 0; a < nv; ++a)
            {
                const SVector3& pA = m->m_avPositions[m->m_anFaceIndices[size_t(face.m_nFirstIndex + a)]];
                const SVector3& pB = m->m_avPositions[m->m_anFaceIndices[size_t(face.m_nFirstIndex + nB)]];
                const SVector3& pC = m->m_avPositions[m->m_anFaceIndices[size_t(face.m_nFirstIndex + nC)]];
                nB = nB + 1 == nv ? 0 : nB + 1;
                nC = nC + 1 == nv ? 0 : nC + 1;
                // The order of the factors fixes the side the normal points to. Corners (0,0,2),
                // (1,0,2), (1,1,2) give c = (0, 0, -1) and d = 2, so z = 3 lies behind the face
                // and z = 1 in front of it.
                const SVector3 c = Cross(Difference(pC, pB), Difference(pC, pA));
                const float l = std::sqrt(Dot(c, c));
                if (l > fBest)
                {
                    fBest = l;
                    face.m_afPlane[0] = c.x / l;
                    face.m_afPlane[1] = c.y / l;
                    face.m_afPlane[2] = c.z / l;
                    face.m_afPlane[3] = -(face.m_afPlane[0] * pC.x + face.m_afPlane[1] * pC.y + face.m_afPlane[2] * pC.z);
                }
            }
            m->m_aFaces.push_back(face);
        }
        // Counts what was stored, not what the file said: six faces with one refused give 5.
        // Taking the file's number would lead the walks into the next node's faces.
        n.m_nFaceCount = int32_t(m->m_aFaces.size()) - n.m_nFirstFace;
    }
    // Optimisation lists.
    for (const SInsOptimisationEntry& e : f.m_aOptimisation)
    {
        // Node numbers here count from 1 as well. If two entries name the same node, the words of
        // the later one replace the earlier ones.
        if (e.m_nNode == 0 || e.m_nNode > uint32_t(N) || e.m_nCount < 0)
        {
            ModelStoreReport("Error while loading optimisation/shadow mesh of master mesh %d, %s\n", j, kExportHint);
            continue;
        }
        SLevelModelNode& n = m->m_aNodes[e.m_nNode - 1];
        n.m_bHasOptimisation = true;
        const std::span<const uint32_t> anWords = f.GetOptimisationWords(e);
        n.m_anOptimisation.assign(anWords.begin(), anWords.end());
    }
    // Parents, with the links checked to form a tree.
    // Scratch of the walk, kept from one model to the next.
    thread_local std::vector<uint8_t> abSeen;
    // Holds node numbers, not record indices. Both vectors must be reset for each model, as they
    // keep the contents of the last one.
    thread_local std::vector<int32_t> anStack;
    abSeen.assign(size_t(N), 0);
    anStack.clear();
    if (m->m_nFirstNode >= 1)
    {
        anStack.push_back(m->m_nFirstNode);
        abSeen[size_t(m->m_nFirstNode - 1)] = 1;
    }
    // Takes the link by reference so that a second link to a node is cut in the node itself. This
    // removes cycles, and as a node is put on the stack once at most, the walk ends.
    auto Visit = [&](int32_t& p_rLink, int32_t p_nParent) {
        if (p_rLink < 1)
            return;
        if (abSeen[size_t(p_rLink - 1)])
        {
            ModelStoreReport("Node %d of master mesh %d is linked twice, %s\n", p_rLink, j, kExportHint);
            p_rLink = -1;
            return;
        }
        abSeen[size_t(p_rLink - 1)] = 1;
        m->m_aNodes[size_t(p_rLink - 1)].m_nParent = p_nParent;
        anStack.push_back(p_rLink);
    };
    // If node 1 has first child 2 and node 2 has next sibling 3, visiting 1 gives node 2 parent
    // record 0, and visiting 2 passes the same 0 on to node 3. Nodes the walk does not reach keep
    // parent -1.
    while (!anStack.empty())
    {
        const int32_t n = anStack.back();
        anStack.pop_back();
        SLevelModelNode& r = m->m_aNodes[size_t(n - 1)];
        Visit(r.m_nFirstChild, n - 1);
        // Siblings share the parent of n.
        Visit(r.m_nNextSibling, r.m_nParent);
    }
    // The order of the tests matters: the index is checked before the block is fetched, and
    // emptiness before its first byte is read.
    auto IsVisibleMesh = [&](const SLevelModelNode& r) {
        return r.m_nMeshBlock >= 0 && !m_MeshBlocks.Block(size_t(r.m_nMeshBlock)).empty() &&
               m_MeshBlocks.Block(size_t(r.m_nMeshBlock))[0] != '~' && r.m_nKind != kNodeKindCollision;
    };
    {
        // A first pass counts, so that the lists below get their room once.
        size_t nVisible = 0, nCollision = 0, nShape = 0;
        for (const SLevelModelNode& r : m->m_aNodes)
        {
            nVisible += IsVisibleMesh(r);
            nCollision += r.m_nKind == kNodeKindCollision;
            nShape += (r.m_nFlags & kInsNodeShape) != 0;
        }
        m->m_anVisibleMeshes.reserve(nVisible);
        m->m_anCollisionNodes.reserve(nCollision);
        m->m_anShapeNodes.reserve(nShape);
    }
    for (int32_t k = 0; k < N; ++k)
    {
        const SLevelModelNode& r = m->m_aNodes[size_t(k)];
        if (IsVisibleMesh(r))
            m->m_anVisibleMeshes.push_back(k);
        if (r.m_nKind == kNodeKindCollision)
            m->m_anCollisionNodes.push_back(k);
        if (r.m_nFlags & kInsNodeShape)
            m->m_anShapeNodes.push_back(k);
        // The first match wins, as the index is no longer negative afterwards.
        if (m->m_nBoundingNode < 0 && r.m_nKind == kNodeKindNotBone && r.m_nVertexCount == 8)
            m->m_nBoundingNode = k;
    }
    BuildGeometryRecords(f, m_bShaderPath, -1, m->m_oGeometry, m->m_anAnimatedTextures, kMaxAnimatedTextures);
    // Comes after the walk above, which has cut links that lead to a node a second time.
    PropagateMasksAndValues(m->m_aNodes, m->m_nFirstNode);
    return m;
}

// Builds the models, then creates, registers and places their instances, then the camera points.
// Items with an index outside the table or already in use are reported and skipped. Instances come
// first, so one of them keeps its index against a camera with the same one.
void CVantorInstancePolygonalManager::LoadLevelModels(const SInsFile& p_rFile, const std::vector<uint8_t>* p_pHsm,
                                                      const char* p_szHsmPath)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld)
        pWorld->AllocateInstanceTable(int32_t(p_rFile.m_nInstanceTableSize));
    // Read after the allocation, so ids are tested against the capacity the world really has.
    // Without a world the file's size is the limit.
    const uint32_t nTable = pWorld ? uint32_t(pWorld->m_nInstanceCapacity) : p_rFile.m_nInstanceTableSize;
    // Drops the list's references to earlier models. Instances that still share one keep it alive.
    g_apLevelModels.clear();
    const size_t M = p_rFile.m_aModels.size();
    if (M > size_t(kMaxLevelModels))
        ModelStoreReport("%zu master meshes: max is %d, %s\n", M, kMaxLevelModels, kExportHint);
    for (size_t j = 0; j < M && j < size_t(kMaxLevelModels); ++j)
        g_apLevelModels.push_back(BuildModel(p_rFile.m_aModels[j], int32_t(j)));
    if (p_pHsm)
    {
        // Gathered in model order, with refused models left out.
        std::vector<SModelGeometry*> apGeometry;
        for (auto& m : g_apLevelModels)
            if (m)
                apGeometry.push_back(&m->m_oGeometry);
        ReadGeometryStreams(*p_pHsm, p_szHsmPath, apGeometry);
    }
    auto Place = [&](CVantorInstance* p, const char* p_szOutside) {
        if (!pWorld)
            return;
        // Set to -1 first, so that a negative value after the call means no cell took the
        // instance. It is then reported but stays in the store's lists.
        p->m_nPlacementCell = -1;
        p->AddToWorldCell(nullptr);
        if (p->m_nPlacementCell < 0)
            ModelStoreReport("%s", p_szOutside);
    };
    for (size_t j = 0; j < g_apLevelModels.size(); ++j)
    {
        const std::shared_ptr<SLevelModel>& pModel = g_apLevelModels[j];
        if (!pModel)
            continue;
        const SInsModel& rModelFile = p_rFile.m_aModels[j];
        for (const SInsInstance& s : rModelFile.m_aInstances)
        {
            const uint32_t nIndex = s.m_nId & kVantorInstanceIndexMask;
            if (nIndex >= nTable)
            {
                ModelStoreReport("Instance id %u of master mesh %zu outside the instance table (%u), %s\n", nIndex, j,
                                 nTable, kExportHint);
                continue;
            }
            // The first instance in the file with an index keeps it, and later ones are not
            // created.
            if (pWorld && nIndex < pWorld->m_apInstances.size() && pWorld->m_apInstances[nIndex] != nullptr)
            {
                ModelStoreReport("Instance id %u of master mesh %zu shares its entry of the instance table, %s\n",
                                 nIndex, j, kExportHint);
                continue;
            }
            auto p = std::make_unique<CInstance_Polygonal>();
            p->m_aPartStates.reserve(pModel->m_anAnimatedTextures.size());
            // Each instance gets its own state for each animated texture of the shared model.
            for (int32_t t : pModel->m_anAnimatedTextures)
            {
                SPartState st;
                st.m_nTexture = t;
                p->m_aPartStates.push_back(st);
            }
            const std::span<const std::array<float, 4>> aLinePoints = rModelFile.GetInstancePoints(s);
            if (!aLinePoints.empty())
            {
                auto pLine = std::make_unique<SPolyline>();
                std::vector<SPolylinePoint> aPoints;
                aPoints.reserve(aLinePoints.size());
                for (const auto& q : aLinePoints)
                {
                    SPolylinePoint pt;
                    // The first of the four values is a plain word stored among floats, so its
                    // bits are copied and not converted.
                    std::memcpy(&pt.m_nWord, &q[0], 4);
                    pt.m_vPosition = {q[1], q[2], q[3]};
                    aPoints.push_back(pt);
                }
                pLine->SetPoints(aPoints);
                if (s.m_nLooped)
                    pLine->m_nWord = 1;
                pLine->Build();
                // m_nWord is set before Build, and m_bClosed after Build but before BuildWalk.
                // Keep this order when changing the steps.
                pLine->m_bClosed = s.m_nLooped != 0;
                pLine->BuildWalk();
                p->SetPolylineMover(std::move(pLine));
            }
            if (!pModel->m_aLists[1].empty())
            {
                p->m_aBuffer = pModel->m_aLights;
                p->m_nBoundingState = 2;
            }
            p->m_nFlags = 0;
            p->m_nPoseFrame = -1;
            p->m_nPaletteBase = -1;
            p->SetAnimRate(0.0f);
            p->m_vPosition = {s.m_afPosition[0], s.m_afPosition[1], s.m_afPosition[2]};
            InstanceRotationRows(s.m_afOrientation, p->m_aafRotation);
            std::memcpy(p->m_afScale, s.m_afScale, sizeof(p->m_afScale));
            // The top four bits of the file's id go here and the lower 28 become the instance id:
            // 0x30000012 gives 3 and 0x12.
            p->m_nOwnField = uint8_t(s.m_nId >> 28);
            p->m_nId = s.m_nId & 0x0FFFFFFFu;
            p->m_anVolumeScriptIds.reserve(rModelFile.GetInstanceWords(s).size());
            // Word i belongs to entry i of the model's third list. The volume checks walk the two
            // side by side, so the order must be kept.
            for (uint32_t w : rModelFile.GetInstanceWords(s))
                p->m_anVolumeScriptIds.push_back(int32_t(w));
            // The model, the transform and the script ids are in place before Init and Restart are
            // called.
            p->SetModel(pModel);
            p->Init();
            p->Restart();
            // Replaces the low six bits with the object kind and leaves the others. Done last, so
            // it overrides whatever Init and Restart put into those bits.
            p->m_nFlags = (p->m_nFlags & ~0x3Fu) | e_VantorKindGameObject;
            // Enter takes over ownership from here on; the pointer in m_apInstances is only a
            // reference.
            CInstance_Polygonal* pInstance = p.release();
            Enter(pInstance);
            Place(pInstance, "An object outside the world\n");
            m_apInstances.push_back(pInstance);
        }
        // The file's count; the instances hold their own references.
        pModel->m_nReferenceCount = int32_t(p_rFile.m_aModels[j].m_aInstances.size());
    }
    for (const SInsCamera& c : p_rFile.m_aCameras)
    {
        const uint32_t nIndex = c.m_nId & kVantorInstanceIndexMask;
        if (nIndex >= nTable)
        {
            ModelStoreReport("Camera point id %u outside the instance table (%u), %s\n", nIndex, nTable, kExportHint);
            continue;
        }
        // An index taken by an instance above or by an earlier camera is not given out again.
        if (pWorld && nIndex < pWorld->m_apInstances.size() && pWorld->m_apInstances[nIndex] != nullptr)
        {
            ModelStoreReport("Camera point id %u shares its entry of the instance table, %s\n", nIndex, kExportHint);
            continue;
        }
        // Points given for a camera bring up the message, but the camera is still created, without
        // them.
        if (!c.m_oPolyline.m_aPoints.empty())
            ErrorBox("Polyligne non utilisee sur sur Camera (instance 0x%x)", c.m_nId);
        auto p = std::make_unique<CVantorCameraPOV>();
        p->m_vPosition = {c.m_afPosition[0], c.m_afPosition[1], c.m_afPosition[2]};
        // The camera keeps the file's id whole, unlike the instances, whose top four bits are
        // split off.
        p->m_nId = c.m_nId;
        CVantorCameraPOV* pCamera = p.release();
        Enter(pCamera);
        Place(pCamera, "A camera outside the world\n");
        m_apCameras.push_back(pCamera);
    }
}
