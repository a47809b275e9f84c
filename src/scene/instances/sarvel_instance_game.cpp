/*
 * Creates render instances on compiled models, owns them and finds them again by world instance
 * id. A path first goes through the prefix list, then CreateInstance takes a shared model handle
 * or loads one, resets the instance and stores it in m_apCreated, which holds ownership; m_apTable
 * and m_apDecor keep plain pointers into it. CreateInstanceTable has to run before ids can be
 * stored or found, since the table starts empty. Decor models take the same creation route with
 * the material and texture paths switched around it. Closing the current world cuts the links from
 * the instances to their owners.
 */
#include "scene/instances/sarvel_instance_game.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/sarvel_file.h"
#include "render/engine/texture_loading.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/model/capture_store.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/run_time_instances.h"
#include "scene/world/vantor_world.h"

CSarvelInstanceGameManager* g_pSarvelInstanceGameManager = nullptr;

namespace
{
// Holds at least one entry at all times, the empty prefix, so a path is also tried exactly as
// given.
std::vector<std::string> g_asPrefixes = {std::string()};
int32_t g_nDecorFrameMode = 0;
constexpr size_t kDecorFolderCapacity = 512;
const char* Text(const char* p_sz) { return p_sz != nullptr ? p_sz : ""; }
} // namespace

// Game instance.

void CSarvelInstanceGame::OnAnimCustomKey(float p_fTime, uint16_t p_nValue, const uint8_t* p_pData, size_t p_nSize)
{
    // The cast gives null both for a missing owner and for one that is not a mocap key player; the
    // key is then dropped.
    if (auto* pPlayer = dynamic_cast<CVantorMocapCustomKeyPlayer*>(m_pOwner))
        pPlayer->OnAnimCustomKey(p_fTime, p_nValue, p_pData, p_nSize);
}

bool CSarvelInstanceGame::GetTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlendTime, int32_t p_nArgument)
{
    // The game owner is asked here, not m_pOwner. On false without a source, p_pfBlendTime is left
    // unwritten, so the caller needs its own default.
    if (auto* pSource = dynamic_cast<IAnimTransitionSource*>(m_pGameOwner))
        return pSource->GetAnimTransition(p_nFrom, p_nTo, p_pfBlendTime, p_nArgument);
    return false;
}

void CSarvelInstanceGame::RefreshRecord()
{
    // The owner goes first so that its own evaluation can bring this record up to date. An
    // instance that is its own owner skips this step, because the frame check below already
    // evaluates it when needed.
    if (m_pOwner != nullptr && m_pOwner != this)
        m_pOwner->UpdateVisual(kVisualEvaluatePose);
    // The owner may not evaluate its model this frame: the record must be current.
    if (m_nEvaluatedFrame != SarvelEngine::GetEngineFrameCounter())
        UpdateVisual(kVisualEvaluatePose);
}

// Path prefixes.

bool PushPathPrefix(const char* p_szPrefix)
{
    // The initial empty prefix counts towards the limit of 8, so seven pushes succeed after a
    // clear and the eighth is refused.
    if (int32_t(g_asPrefixes.size()) >= kPathPrefixCapacity)
    {
        LogPrint("Path prefix %s refused: %d prefixes already\n", p_szPrefix ? p_szPrefix : "", kPathPrefixCapacity);
        return false;
    }
    std::string s = p_szPrefix ? p_szPrefix : "";
    // A prefix longer than 255 characters is cut, not refused, and the call still returns true.
    if (s.size() > size_t(kPathPrefixLength))
        s.resize(size_t(kPathPrefixLength));
    g_asPrefixes.push_back(s);
    return true;
}

// Resets to the single empty prefix instead of emptying the list, so the count afterwards is 1.
void ClearPathPrefixes() { g_asPrefixes.assign(1, std::string()); }
int32_t GetPathPrefixCount() { return int32_t(g_asPrefixes.size()); }

void ResolveCompiledPath(std::string& p_rOut, const char* p_szPath)
{
    // Copied before p_rOut is written, so p_szPath may point into the same string.
    const std::string sPath = p_szPath ? p_szPath : "";
    // Earlier prefixes win: with the empty prefix and then "b/", the path "x" is tested as "x"
    // before "b/x".
    for (const std::string& sPrefix : g_asPrefixes)
    {
        std::string s = sPrefix + sPath;
        if (SarvelEngine::FileExists(s.c_str()))
        {
            p_rOut = s;
            return;
        }
    }
    // Falling back to the bare path lets the later load fail and report the name the caller gave.
    p_rOut = sPath;
}

bool BuildDecorFolder(const std::string& p_sPath, std::string& p_rOut)
{
    // Separators are collected from the end of the path, so index 0 is the one just before the
    // file name. For "a/b/c/d" they are at 5, 3 and 1.
    size_t anSeparators[3];
    int32_t nFound = 0;
    for (size_t i = p_sPath.size(); i-- > 0 && nFound < 3;)
        if (p_sPath[i] == '/' || p_sPath[i] == '\\')
            anSeparators[nFound++] = i;
    if (nFound < 3)
        return false;
    // The wanted folder name lies between the third and the second separator from the end. In
    // "a/b/c/d", h is 1 and j is 3, which gives "b" and the result "../../b_hd/compiled/".
    const size_t j = anSeparators[1], h = anSeparators[2];
    const std::string sFolder = "../../" + p_sPath.substr(h + 1, j - h - 1) + "_hd/compiled/";
    // The limit leaves room for a terminating zero: 511 characters pass and 512 fail. p_rOut is
    // untouched on either failure.
    if (sFolder.size() >= kDecorFolderCapacity)
        return false;
    p_rOut = sFolder;
    return true;
}

void SetDecorFrameMode(int32_t p_nMode) { g_nDecorFrameMode = p_nMode; }

CSarvelInstanceGame* GetSarvelInstanceGame(uint32_t p_nId)
{
    return g_pSarvelInstanceGameManager != nullptr ? g_pSarvelInstanceGameManager->Get(p_nId) : nullptr;
}

// Manager.

CSarvelInstanceGameManager::CSarvelInstanceGameManager()
{
    g_pSarvelInstanceGameManager = this;
    CVantorWorld::AddCloseHook(&OnWorldClose, this);
}

void CSarvelInstanceGameManager::OnWorldClose(CVantorWorld* p_pWorld, void* p_pContext)
{
    if (p_pWorld != g_pVantorWorld)
        return; // the instances follow the current world's instances only
    auto* pManager = static_cast<CSarvelInstanceGameManager*>(p_pContext);
    // The instances themselves survive the close, since m_apCreated owns them; what is cleared is
    // what refers to the closed world.
    for (auto& p : pManager->m_apCreated)
    {
        p->m_pOwner = nullptr;
        p->m_pGameOwner = nullptr;
        p->m_nPlacementCell = -1; // the cells go with the world
    }
}

CSarvelInstanceGameManager::~CSarvelInstanceGameManager()
{
    // The hook carries this object as its context, so it must be removed before the object goes,
    // or a later world close would call into freed memory.
    CVantorWorld::RemoveCloseHook(&OnWorldClose, this);
    // A manager constructed later may have taken over the global pointer, which must then stay as
    // it is.
    if (g_pSarvelInstanceGameManager == this)
        g_pSarvelInstanceGameManager = nullptr;
    m_apTable.clear();
    // Every instance leaves its world cell while all of them still exist; destruction starts only
    // after this loop.
    for (auto& p : m_apCreated)
        p->RemoveFromWorldCell();
    m_apCreated.clear();
}

void CSarvelInstanceGameManager::CreateInstanceTable()
{
    const int32_t nWorld = g_pVantorWorld != nullptr ? g_pVantorWorld->m_nInstanceCount : 0;
    // With 300 world instances the table gets 1324 entries and run-time ids start at 300. Without
    // a world it has 1024, starting at 0. Making the table again forgets the id links, but the
    // instances stay owned by m_apCreated.
    m_apTable.assign(size_t(std::max(nWorld, 0) + kInstanceTableExtra), nullptr);
    m_nNextRunTimeIndex = size_t(std::max(nWorld, 0));
}

uint32_t CSarvelInstanceGameManager::TakeRunTimeId()
{
    // Past entries a level's objects took for themselves (none should), and
    // those the world already holds an instance at.
    static_assert(kInstanceTableExtra == kWorldRunTimeInstances);
    while (m_nNextRunTimeIndex < m_apTable.size() &&
           (m_apTable[m_nNextRunTimeIndex] != nullptr ||
            (g_pVantorWorld != nullptr && g_pVantorWorld->GetInstance(uint32_t(m_nNextRunTimeIndex)) != nullptr)))
        ++m_nNextRunTimeIndex;
    if (m_nNextRunTimeIndex >= m_apTable.size())
        return kVantorInstanceNoId;
    // The index moves on at once, so two calls in a row give different ids even if nothing has
    // been stored at the first one yet.
    return uint32_t(m_nNextRunTimeIndex++);
}

CSarvelInstanceGame* CSarvelInstanceGameManager::CreateInstance(const std::string& p_sPath, int32_t p_nLayers,
                                                                int32_t p_nQueueSize,
                                                                CSarvelInstanceGame* p_pInstance)
{
    // A second unique_ptr on the same object would delete it twice, hence the search before
    // anything is changed. On refusal the instance keeps its state and its existing place in
    // m_apCreated.
    if (p_pInstance != nullptr)
        for (const auto& pOwned : m_apCreated)
            if (pOwned.get() == p_pInstance)
            {
                LogPrint("CSarvelInstanceGameManager : instance given again for %s, refused (already owned)\n",
                         p_sPath.c_str());
                return nullptr;
            }
    CSarvelInstanceGame* p = p_pInstance != nullptr ? p_pInstance : new CSarvelInstanceGame();
    int32_t nModel = -1;
    // The level's table shares the handle (a failed load too); without a
    // table every instance loads its own model.
    SarvelEngine::ColladaFileManager* pTable = SarvelEngine::GetColladaFileManager();
    if (pTable == nullptr || !pTable->FindModel(p_sPath.c_str(), &nModel))
    {
        // A failed load does not stop the creation: the instance is still made, with model -1, and
        // callers that need a model must test the handle.
        nModel = SarvelEngine::LoadMeshFile(p_sPath.c_str());
        if (nModel < 0)
        {
            ErrorBox("Impossible de charger %s", p_sPath.c_str());
            LogPrint("Impossible de charger %s\n", p_sPath.c_str());
            nModel = -1;
        }
        if (pTable != nullptr)
            pTable->AddModel(p_sPath.c_str(), nModel);
    }
    // A given instance may carry earlier state, so it is put back to the same start as a new one.
    // This also clears m_nId, which is why CreateForInstance writes the id after this call.
    p->m_nFlags = 0;
    p->m_nEvaluatedFrame = kSarvelNeverEvaluated;
    p->m_vPosition = {0, 0, 0};
    // Row 2, (0, 1, 0), sends the file's z axis to the world's y; row 1, (0, 0, -1), sends the
    // file's facing of -y to +z.
    std::memcpy(p->m_aafRotation, kMeshFileToWorldRows, sizeof(p->m_aafRotation));
    p->m_afScale[0] = p->m_afScale[1] = p->m_afScale[2] = 1.0f;
    p->m_fMaxScale = 1.0f;
    p->m_nId = kVantorInstanceNoId;
    p->SetModel(nModel);
    // Both numbers must be positive to set up a player here. AddDecor passes -1 for both, and
    // LoadAnimFileFor can ask for a player later.
    if (p_nLayers > 0 && p_nQueueSize > 0)
        p->SetupAnimPlayer(p_nLayers, p_nQueueSize);
    p->Init();
    p->m_nPlacementCell = 0;
    p->m_nZone = 0;
    p->m_nFlags = e_VantorKindRenderInstance | 0x20u;
    // Ownership passes to the manager here, so the caller must not delete an instance it gave.
    m_apCreated.insert(m_apCreated.begin(), std::unique_ptr<CSarvelInstanceGame>(p));
    return p;
}

CSarvelInstanceGame* CSarvelInstanceGameManager::LoadMesh(const char* p_szPath, int32_t p_nLayers,
                                                          int32_t p_nQueueSize, CSarvelInstanceGame* p_pInstance)
{
    std::string sPath;
    ResolveCompiledPath(sPath, p_szPath);
    return CreateInstance(sPath, p_nLayers, p_nQueueSize, p_pInstance);
}

CSarvelInstanceGame* CSarvelInstanceGameManager::CreateForInstance(uint32_t p_nId, const char* p_szPath,
                                                                   int32_t p_nLayers, int32_t p_nQueueSize,
                                                                   CSarvelInstanceGame* p_pInstance)
{
    std::string sPath;
    ResolveCompiledPath(sPath, p_szPath);
    CSarvelInstanceGame* p = CreateInstance(sPath, p_nLayers, p_nQueueSize, p_pInstance);
    if (p == nullptr)
        return nullptr;
    const uint32_t nIndex = p_nId & kVantorInstanceIndexMask;
    // Storing comes before SyncFromWorldInstance, which finds the instance through the table. If
    // the index does not fit, the instance is still returned and owned, but Get will not find it
    // and the sync does nothing.
    if (!SetInstance(p_nId, p))
        LogPrint("CreateForInstance: instance %x is beyond the table of %d entries\n", p_nId, GetCapacity());
    // An instance given by the caller keeps the m_pOwner it came with; one made here takes the
    // world instance at the same index, or null.
    if (p_pInstance == nullptr)
    {
        CVantorWorld* pWorld = g_pVantorWorld;
        p->m_pOwner = pWorld != nullptr && nIndex < pWorld->m_apInstances.size() ? pWorld->m_apInstances[nIndex]
                                                                                 : nullptr;
    }
    SyncFromWorldInstance(p_nId);
    p->m_nId = p_nId;
    return p;
}

CSarvelInstanceGame* CSarvelInstanceGameManager::Get(uint32_t p_nId) const
{
    // The table is indexed by the masked part of the id, so ids that differ only in the other bits
    // reach the same entry. The "no id" value is tested unmasked.
    const uint32_t nIndex = p_nId & kVantorInstanceIndexMask;
    if (p_nId == kVantorInstanceNoId || nIndex >= m_apTable.size())
        return nullptr;
    return m_apTable[nIndex];
}

bool CSarvelInstanceGameManager::SetInstance(uint32_t p_nId, CSarvelInstanceGame* p_pInstance)
{
    const uint32_t nIndex = p_nId & kVantorInstanceIndexMask;
    if (nIndex >= m_apTable.size())
        return false;
    m_apTable[nIndex] = p_pInstance;
    return true;
}

void CSarvelInstanceGameManager::SetOwner(uint32_t p_nId, CVantorInstance* p_pObject)
{
    CSarvelInstanceGame* p = Get(p_nId);
    if (p == nullptr)
        return;
    p->m_pOwner = p_pObject;
    // Only an object with a game class code becomes the game owner, the one GetTransition asks for
    // blend times.
    if (p_pObject != nullptr && p_pObject->GetGameClassCode() != nullptr)
        p->m_pGameOwner = p_pObject;
}

void CSarvelInstanceGameManager::SyncFromWorldInstance(uint32_t p_nId)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    const uint32_t nIndex = p_nId & kVantorInstanceIndexMask;
    CSarvelInstanceGame* p = Get(p_nId);
    // The index must be below both the world's instance count and the size of its array. An entry
    // at or past the count is left with its own placement even if the array holds something there.
    if (p == nullptr || pWorld == nullptr || int64_t(nIndex) >= int64_t(pWorld->m_nInstanceCount) ||
        nIndex >= pWorld->m_apInstances.size())
        return;
    CVantorInstance* pSource = pWorld->m_apInstances[nIndex];
    if (pSource == nullptr)
        return;
    p->m_vPosition = pSource->m_vPosition;
    if (auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(pSource))
    {
        std::memcpy(p->m_aafRotation, pPolygonal->m_aafRotation, sizeof(p->m_aafRotation));
        std::memcpy(p->m_afScale, pPolygonal->m_afScale, sizeof(p->m_afScale));
        // This source's largest scale is worked out from the axes, with absolute values so that
        // mirrored ones count: (1, -3, 2) gives 3.
        p->m_fMaxScale = std::max({std::fabs(p->m_afScale[0]), std::fabs(p->m_afScale[1]), std::fabs(p->m_afScale[2])});
    }
    else if (auto* pRender = dynamic_cast<CSarvelInstance*>(pSource))
    {
        std::memcpy(p->m_aafRotation, pRender->m_aafRotation, sizeof(p->m_aafRotation));
        std::memcpy(p->m_afScale, pRender->m_afScale, sizeof(p->m_afScale));
        p->m_fMaxScale = pRender->m_fMaxScale;
        p->SetViewMask(pRender->GetViewMask());
    }
}

bool CSarvelInstanceGameManager::LoadAnimFile(uint32_t p_nId, const char* p_szPath, int32_t p_nFirstAnimation)
{
    CSarvelInstanceGame* p = Get(p_nId);
    if (p == nullptr)
    {
        LogPrint("pas d'instance Collada pour %x", p_nId);
        return false;
    }
    return LoadAnimFileFor(p, p_szPath, p_nFirstAnimation);
}

bool CSarvelInstanceGameManager::LoadAnimFileFor(CSarvelInstanceGame* p_pInstance, const char* p_szPath,
                                                 int32_t p_nFirstAnimation)
{
    if (p_pInstance == nullptr)
    {
        LogPrint("pas d'instance Collada pour %x", kVantorInstanceNoId);
        return false;
    }
    std::string sPath;
    ResolveCompiledPath(sPath, p_szPath);
    // The player must exist before the load below, as instances made with no layers or queue size
    // have not been given one by CreateInstance.
    p_pInstance->CreateAnimPlayer();
    SarvelEngine::CSarvelAnimPlayer* pPlayer = p_pInstance->GetAnimPlayer();
    pPlayer->LoadAnimSet(sPath.c_str(), p_nFirstAnimation);
    // Attached when the first id now names one of the file's animations.
    int32_t nFirst = -1;
    // Finding a set that covers the id is not enough: if the set found starts at 100 and the
    // request was 120, the result is false.
    return pPlayer->FindAnimSet(p_nFirstAnimation, &nFirst) != nullptr && nFirst == p_nFirstAnimation;
}

bool CSarvelInstanceGameManager::AddDecor(const char* p_szPath)
{
    // The test comes before the slot is used: a count of 63 still fills the last entry, 64 is
    // refused.
    if (m_nDecorCount > kDecorCapacity - 1)
    {
        ErrorBox("Trop d'\xEF\xBF\xBDl\xEF\xBF\xBDments de d\xEF\xBF\xBD"
                 "cor");
        LogPrint("Trop d'\xEF\xBF\xBDl\xEF\xBF\xBDments de d\xEF\xBF\xBD"
                 "cor\n");
        return false;
    }
    std::string sPath;
    ResolveCompiledPath(sPath, p_szPath);
    std::string sFolder;
    if (!BuildDecorFolder(sPath, sFolder))
    {
        LogPrint("AddDecor: %s has no folder two levels above the file\n", sPath.c_str());
        return false;
    }
    // Saved as string copies, so the values to put back do not depend on storage behind the
    // returned pointers that the setters may change.
    const std::string asSaved[4] = {Text(SarvelEngine::GetMaterialPath(0)), Text(SarvelEngine::GetMaterialPath(1)),
                                    Text(SarvelEngine::GetTexturePath(0)), Text(SarvelEngine::GetTexturePath(1))};
    SarvelEngine::SetMaterialPath(0, sFolder.c_str());
    SarvelEngine::SetTexturePath(0, sFolder.c_str());
    SarvelEngine::SetMaterialPath(1, "");
    SarvelEngine::SetTexturePath(1, "");
    // The changed paths are in force just for this call. A model that fails to load still takes a
    // slot and AddDecor still returns true; DrawDecor skips it by its negative handle.
    m_apDecor[m_nDecorCount++] = CreateInstance(sPath, -1, -1, nullptr);
    SarvelEngine::SetMaterialPath(0, asSaved[0].c_str());
    SarvelEngine::SetMaterialPath(1, asSaved[1].c_str());
    SarvelEngine::SetTexturePath(0, asSaved[2].c_str());
    SarvelEngine::SetTexturePath(1, asSaved[3].c_str());
    return true;
}

void CSarvelInstanceGameManager::DrawDecor()
{
    if (g_nDecorFrameMode == 1)
        return;
    for (int32_t i = 0; i < m_nDecorCount; ++i)
    {
        CSarvelInstanceGame* p = m_apDecor[i];
        if (p == nullptr || p->GetModel() < 0)
            continue;
        // The mask is opened to all views before the evaluation and read again after it; the model
        // is submitted only if one of the low 16 bits is still set.
        p->SetViewMask(0xFFFFFFFFu);
        p->UpdateVisual(kVisualEvaluatePose);
        if (p->GetViewMask() & 0xFFFFu)
            p->UpdateVisual(kVisualSubmit);
    }
}
