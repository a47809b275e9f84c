/*
 * Keeps a fixed table of typed semantics indexed by id, and finds the value in force for an id by
 * trying several parameter lists before the table's default. A list of names joins the chain
 * through RegisterSemanticList, which returns its first id and leaves the definition open;
 * DefineSemantic then fills the entries and EndSemanticDefinition closes it. Names become ids by
 * walking that chain, newest list first. The setters share SetSemanticValueInPool, which copies a
 * value into a list node taken from a memory pool. Sizes come from the type in the table, so an id
 * must be defined before it can be set.
 */
#include "render/engine/shader_semantics.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "render/engine/engine_log.h"
#include "render/engine/material.h"
#include "render/engine/mixed_allocator.h"

namespace SarvelEngine
{

namespace
{
// Must be at least the largest size GetSemanticTypeSize returns, because DefineSemantic copies
// that many bytes into buffers of this length.
constexpr uint32_t kSemanticValueMax = 64; // a 4 x 4 matrix

struct SSemanticEntry
{
    int32_t m_nType;
    // Starts false in the static table; until it is set, the type reads as 0 and the default as
    // null.
    bool m_bDefined;
    uint8_t m_nFlag;
    alignas(16) uint8_t m_aDefault[kSemanticValueMax];
    alignas(16) uint8_t m_aValue1[kSemanticValueMax];
    alignas(16) uint8_t m_aValue2[kSemanticValueMax];
};

SSemanticEntry g_aSemantics[kSemanticCapacity];
// One past the highest id defined so far, which is also the first id the next registered list
// receives.
std::atomic<int32_t> g_nIdsInUse{0};
std::atomic<bool> g_bFirstRegistration{true};
// True from RegisterSemanticList until EndSemanticDefinition, so that the ids of two lists cannot
// interleave.
std::atomic<bool> g_bDefining{false};
// Guards the chain's head and links, and stays held while names are being resolved.
std::mutex g_ChainLock;
SSemanticLoadChain* g_pChain = nullptr;
SSemanticParam* g_pGlobalList = nullptr;
PFN_GetInstanceSemanticList g_pfnInstanceList = nullptr;
PFN_GetPolygonalSemanticList g_pfnModelList = nullptr;
PFN_GetModelPartMaterial g_pfnPartMaterial = nullptr;

// Offset 10 has two spellings because names are compared case-sensitively; GetName returns the
// first of them. Offsets 2 to 6 and 8 have values but no name, so they are reached by id alone.
// The null name ends every search.
const SSemanticName kEngineNames[] = {
    {0, "TRANSPARENCY_TYPE"}, {1, "ALPHA_MASK"},         {7, "ENGINE_MAT_ID_FROM_MAT_FILE"},
    {9, "TRANSLATIONLIMIT"},  {10, "ROTATIONXLIMITMIN"}, {10, "RotationXLimitMin"},
    {11, "ROTATIONXLIMITMAX"}, {12, "ROTATIONYLIMITMIN"}, {13, "ROTATIONYLIMITMAX"},
    {14, "ROTATIONZLIMITMIN"}, {15, "ROTATIONZLIMITMAX"}, {0, nullptr}};

SSemanticListEngineSemantics g_EngineSemantics;
bool g_bEngineDefined = false;

// Copies the bits unchanged instead of converting the number, so an integer can travel through a
// float field.
float BitsToFloat(uint32_t p_nBits)
{
    float f;
    std::memcpy(&f, &p_nBits, 4);
    return f;
}

// Returns the address of the link that points to the node, or null when the id is absent. The head
// pointer must not be null.
SSemanticParam** FindNode(int32_t p_nId, SSemanticParam** p_ppHead)
{
    for (SSemanticParam** pp = p_ppHead; *pp != nullptr; pp = &(*pp)->m_pNext)
        if ((*pp)->m_nSemantic == p_nId)
            return pp;
    return nullptr;
}

// A negative index or a missing provider gives null, which lookups treat as an empty list and
// setters refuse.
SSemanticParam** InstanceList(int32_t p_nInstance)
{
    return (p_nInstance >= 0 && g_pfnInstanceList != nullptr) ? g_pfnInstanceList(p_nInstance) : nullptr;
}

SSemanticParam** ModelList(int32_t p_nModel)
{
    return (p_nModel >= 0 && g_pfnModelList != nullptr) ? g_pfnModelList(p_nModel) : nullptr;
}

const void* FromList(int32_t p_nId, SSemanticParam** p_ppHead)
{
    return p_ppHead != nullptr ? FindSemanticValue(p_nId, *p_ppHead) : nullptr;
}
} // namespace

// A 3 x 4 matrix of floats takes 48 bytes and a 4 x 4 one 64. The 0 for other types makes
// SetSemanticValueInPool refuse ids that have no definition.
uint32_t GetSemanticTypeSize(int32_t p_nType)
{
    switch (p_nType)
    {
    case e_SemanticType_Float:
    case e_SemanticType_Word:
    case e_SemanticType_Texture:
    case e_SemanticType_Word2: return 4;
    case e_SemanticType_Float4: return 16;
    case e_SemanticType_Matrix34: return 48;
    case e_SemanticType_Matrix44: return 64;
    default: return 0;
    }
}

// Both name and type must match. With first id 0, "ALPHA_MASK" as type 2 calls back with 1, while
// as type 5 it finds nothing.
void CSemanticNameTableList::ResolveName(const char* p_szName, int32_t p_nType, PFN_SemanticResolved p_pfnCallback,
                                         void* p_pContext)
{
    // A list enters the chain before its owner stores the returned first id; until then it is
    // still -1 and the list is passed over.
    if (p_szName == nullptr || m_nFirstId < 0)
        return;
    for (const SSemanticName* pName = GetNameTable(); pName->m_szName != nullptr; ++pName)
        if (std::strcmp(pName->m_szName, p_szName) == 0 && GetSemanticType(m_nFirstId + pName->m_nOffset) == p_nType)
        {
            if (p_pfnCallback != nullptr)
                p_pfnCallback(m_nFirstId + pName->m_nOffset, p_pContext);
            return;
        }
}

const char* CSemanticNameTableList::GetName(int32_t p_nId)
{
    for (const SSemanticName* pName = GetNameTable(); pName->m_szName != nullptr; ++pName)
        if (m_nFirstId + pName->m_nOffset == p_nId)
            return pName->m_szName;
    return nullptr;
}

const char* CSemanticNameTableList::GetNextAlias(int32_t p_nId, const char* p_szName)
{
    if (p_szName == nullptr)
        return nullptr;
    bool bAfter = false;
    for (const SSemanticName* pName = GetNameTable(); pName->m_szName != nullptr; ++pName)
    {
        // Tested before the starting entry is marked below, so that entry can never be returned as
        // its own alias.
        if (bAfter && std::strcmp(pName->m_szName, p_szName) == 0)
            return pName->m_szName;
        if (pName->m_szName == p_szName || (m_nFirstId + pName->m_nOffset == p_nId && !bAfter &&
                                            std::strcmp(pName->m_szName, p_szName) == 0))
            bAfter = true;
    }
    return nullptr;
}

const SSemanticName* SSemanticListEngineSemantics::GetNameTable() const
{
    return kEngineNames;
}

// Runs once; a second call returns at once, so flags set since then are not reset by
// DefineSemantic.
void SSemanticListEngineSemantics::Define()
{
    if (g_bEngineDefined)
        return;
    g_bEngineDefined = true;
    if (m_nFirstId == -1)
        m_nFirstId = RegisterSemanticList(this);
    struct SRow
    {
        float m_fDefault, m_fValue1, m_fValue2;
        int32_t m_nType;
    };
    // Row i becomes id first + i. Row 3 holds bit patterns: all ones is -1 as an int32_t but NaN
    // as a float. Row 8 has type 8, and its 0.0f is the same four zero bytes as integer 0.
    const SRow aRows[kEngineSemanticCount] = {
        {0.0f, 0.0f, 18.0f, 2},  {0.0f, 0.0f, 256.0f, 2}, {0.0f, 0.0f, 1.0f, 2},
        {BitsToFloat(0xFFFFFFFFu), 0.0f, BitsToFloat(999u), 2},
        {-1.0f, 0.0f, 0.0f, 2},  {0.0f, 0.0f, 0.0f, 2},   {0.0f, 0.0f, 0.0f, 2},   {0.0f, 0.0f, 0.0f, 2},
        {0.0f, 0.0f, 0.0f, 8},   {0.0f, 0.0f, 1.0f, 2},   {0.0f, 0.0f, 1.0f, 2},   {0.0f, 0.0f, 1.0f, 2},
        {0.0f, 0.0f, 1.0f, 2},   {0.0f, 0.0f, 1.0f, 2},   {0.0f, 0.0f, 1.0f, 2},   {0.0f, 0.0f, 1.0f, 2}};
    for (int32_t i = 0; i < kEngineSemanticCount; ++i)
        DefineSemantic(m_nFirstId + i, aRows[i].m_nType, &aRows[i].m_fDefault, &aRows[i].m_fValue1,
                       &aRows[i].m_fValue2);
    EndSemanticDefinition();
}

SSemanticListEngineSemantics* GetEngineSemantics()
{
    return &g_EngineSemantics;
}

// Returns with the definition still open. The caller must call EndSemanticDefinition, or the next
// registration waits forever, even on the same thread.
int32_t RegisterSemanticList(SSemanticLoadChain* p_pList)
{
    bool bFirst = true;
    // The engine's list goes in ahead of any other, so its ids come first. This must precede the
    // wait below, since Define registers and closes its own definition and would otherwise wait on
    // this call.
    if (g_bFirstRegistration.compare_exchange_strong(bFirst, false) && p_pList != &g_EngineSemantics)
        g_EngineSemantics.Define();
    bool bIdle = false;
    while (!g_bDefining.compare_exchange_weak(bIdle, true))
    {
        // A failed exchange writes the current true into bIdle; without the reset, the next try
        // would match true and enter during another list's definition.
        bIdle = false;
        YieldThread();
    }
    std::lock_guard<std::mutex> Guard(g_ChainLock);
    if (p_pList != nullptr)
    {
        p_pList->m_pNextList = g_pChain;
        g_pChain = p_pList;
    }
    // Stable until this list defines its entries, as other registrations wait. After the sixteen
    // engine semantics it is 16.
    return g_nIdsInUse.load();
}

// Each non-null source must hold as many bytes as the type needs. An unknown type copies nothing
// but still marks the entry defined.
bool DefineSemantic(int32_t p_nId, int32_t p_nType, const void* p_pDefault, const void* p_pValue1,
                    const void* p_pValue2)
{
    if (p_nId < 0 || p_nId >= kSemanticCapacity)
    {
        EngineLog(true, true, "Semantic table full: id %d refused\n", p_nId);
        return false;
    }
    SSemanticEntry& Entry = g_aSemantics[p_nId];
    const uint32_t nSize = GetSemanticTypeSize(p_nType);
    Entry.m_nType = p_nType;
    Entry.m_bDefined = true;
    // Redefining clears the flag, so SetSemanticFlag has to come after this call.
    Entry.m_nFlag = 0;
    std::memset(Entry.m_aDefault, 0, kSemanticValueMax);
    std::memset(Entry.m_aValue1, 0, kSemanticValueMax);
    std::memset(Entry.m_aValue2, 0, kSemanticValueMax);
    if (p_pDefault != nullptr)
        std::memcpy(Entry.m_aDefault, p_pDefault, nSize);
    if (p_pValue1 != nullptr)
        std::memcpy(Entry.m_aValue1, p_pValue1, nSize);
    if (p_pValue2 != nullptr)
        std::memcpy(Entry.m_aValue2, p_pValue2, nSize);
    int32_t nInUse = g_nIdsInUse.load();
    // Raises the count but never lowers it: with 3 in use, id 5 makes it 6 and id 1 leaves it
    // alone. A failed exchange reloads nInUse, so the test is repeated against the newer count.
    while (p_nId + 1 > nInUse && !g_nIdsInUse.compare_exchange_weak(nInUse, p_nId + 1))
    {
    }
    return true;
}

void SetSemanticFlag(int32_t p_nId, uint8_t p_nFlag)
{
    if (p_nId >= 0 && p_nId < kSemanticCapacity)
        g_aSemantics[p_nId].m_nFlag = p_nFlag;
}

uint8_t GetSemanticFlag(int32_t p_nId)
{
    return (p_nId >= 0 && p_nId < kSemanticCapacity) ? g_aSemantics[p_nId].m_nFlag : 0;
}

void EndSemanticDefinition()
{
    g_bDefining.store(false);
}

// Callbacks run under the chain lock, which is not recursive, so they must not resolve names or
// register lists. Each list using the name table calls back at most once.
void ResolveSemanticName(const char* p_szName, int32_t p_nType, PFN_SemanticResolved p_pfnCallback,
                         void* p_pContext)
{
    std::lock_guard<std::mutex> Guard(g_ChainLock);
    for (SSemanticLoadChain* pList = g_pChain; pList != nullptr; pList = pList->m_pNextList)
        pList->ResolveName(p_szName, p_nType, p_pfnCallback, p_pContext);
}

int32_t FindSemanticId(const char* p_szName, int32_t p_nType)
{
    int32_t nId = -1;
    ResolveSemanticName(
        p_szName, p_nType,
        [](int32_t p_nId, void* p_pContext) {
            int32_t* pnId = static_cast<int32_t*>(p_pContext);
            // Later matches come from older lists, so keeping the first lets the newest list win.
            if (*pnId < 0)
                *pnId = p_nId;
        },
        &nId);
    return nId;
}

int32_t GetSemanticType(int32_t p_nId)
{
    return (p_nId >= 0 && p_nId < kSemanticCapacity && g_aSemantics[p_nId].m_bDefined) ? g_aSemantics[p_nId].m_nType
                                                                                         : 0;
}

// Points into the table itself, so defining the id again changes what the pointer shows.
const void* GetSemanticDefault(int32_t p_nId)
{
    return (p_nId >= 0 && p_nId < kSemanticCapacity && g_aSemantics[p_nId].m_bDefined) ? g_aSemantics[p_nId].m_aDefault
                                                                                         : nullptr;
}

// Counts ids skipped between definitions too, so an id below it may still be undefined.
int32_t GetSemanticCount()
{
    return g_nIdsInUse.load();
}

const void* FindSemanticValue(int32_t p_nId, const SSemanticParam* p_pList)
{
    // A node without a value does not end the search; it counts as missing.
    for (const SSemanticParam* p = p_pList; p != nullptr; p = p->m_pNext)
        if (p->m_nSemantic == p_nId && p->m_pValue != nullptr)
            return p->m_pValue;
    return nullptr;
}

// An existing value is overwritten in place, so pointers returned earlier see the new one and the
// pool is not used. The source must hold the full size of the type.
bool SetSemanticValueInPool(int32_t p_nId, const void* p_pValue, SSemanticParam** p_ppHead, CMixedAllocator* p_pPool)
{
    const uint32_t nSize = GetSemanticTypeSize(GetSemanticType(p_nId));
    if (p_ppHead == nullptr || p_pValue == nullptr || nSize == 0)
        return false;
    SSemanticParam** ppNode = FindNode(p_nId, p_ppHead);
    if (ppNode == nullptr || (*ppNode)->m_pValue == nullptr)
    {
        CMixedAllocator* pPool = p_pPool != nullptr ? p_pPool : GetFramePool();
        if (pPool == nullptr)
            return false;
        // Storage is obtained before the list is touched, so a full pool leaves the list as it
        // was.
        void* pValue = pPool->AllocAligned(nSize, 16);
        if (pValue == nullptr)
            return false;
        if (ppNode == nullptr)
        {
            SSemanticParam* pNode = static_cast<SSemanticParam*>(pPool->AllocAligned(sizeof(SSemanticParam), 8));
            if (pNode == nullptr)
                return false;
            pNode->m_nSemantic = p_nId;
            pNode->m_pNext = *p_ppHead;
            *p_ppHead = pNode;
            ppNode = p_ppHead;
        }
        (*ppNode)->m_pValue = pValue;
    }
    std::memcpy((*ppNode)->m_pValue, p_pValue, nSize);
    return true;
}

void SetSemanticListProviders(PFN_GetInstanceSemanticList p_pfnInstance, PFN_GetPolygonalSemanticList p_pfnModel,
                              PFN_GetModelPartMaterial p_pfnPartMaterial)
{
    g_pfnInstanceList = p_pfnInstance;
    g_pfnModelList = p_pfnModel;
    g_pfnPartMaterial = p_pfnPartMaterial;
}

// The nearest source wins: item, instance, model, the part's material, global list, default. A
// value of 0.5 on the model hides 1.0 in the global list. The result is null only for an undefined
// id.
const void* GetSemanticValue(int32_t p_nId, const SSemanticSource* p_pItem, int32_t p_nPart)
{
    // Without an item the global list is skipped as well, and only the default is returned.
    if (p_pItem == nullptr)
        return GetSemanticDefault(p_nId);
    if (const void* pValue = FindSemanticValue(p_nId, p_pItem->m_pParams))
        return pValue;
    // An item without a game instance (the level's LOD decoration) still
    // reads its model's and its part materials' values.
    if (const void* pValue = FromList(p_nId, InstanceList(p_pItem->m_nGameInstance)))
        return pValue;
    if (const void* pValue = FromList(p_nId, ModelList(p_pItem->m_nPolygonalModel)))
        return pValue;
    // Part -1 means no particular part, so no material is consulted.
    if (p_nPart != -1 && g_pfnPartMaterial != nullptr && p_pItem->m_nPolygonalModel >= 0)
        if (const void* pValue =
                GetMaterialSemanticValue(p_nId, g_pfnPartMaterial(p_pItem->m_nPolygonalModel, p_nPart)))
            return pValue;
    if (const void* pValue = FindSemanticValue(p_nId, g_pGlobalList))
        return pValue;
    return GetSemanticDefault(p_nId);
}

const void* GetMaterialSemanticValue(int32_t p_nId, int32_t p_nMaterial)
{
    return FromList(p_nId, GetMaterialSemanticList(p_nMaterial));
}

const void* GetPolygonalSemanticValue(int32_t p_nId, int32_t p_nModel)
{
    return FromList(p_nId, ModelList(p_nModel));
}

const void* GetInstanceSemanticValue(int32_t p_nId, int32_t p_nGameInstance)
{
    return FromList(p_nId, InstanceList(p_nGameInstance));
}

const void* GetGlobalSemanticValue(int32_t p_nId)
{
    return FindSemanticValue(p_nId, g_pGlobalList);
}

const void* GetRenderItemSemanticValue(int32_t p_nId, const SSemanticSource* p_pItem)
{
    return p_pItem != nullptr ? FindSemanticValue(p_nId, p_pItem->m_pParams) : nullptr;
}

bool SetMaterialSemanticValue(int32_t p_nId, int32_t p_nMaterial, const void* p_pValue)
{
    // Chosen so that a persistent material's list does not receive nodes from the level pool.
    CMixedAllocator* pPool = IsMaterialPersistent(p_nMaterial) ? GetPersistentPool() : GetLevelPool();
    return SetSemanticValueInPool(p_nId, p_pValue, GetMaterialSemanticList(p_nMaterial), pPool);
}

bool SetPolygonalSemanticValue(int32_t p_nId, int32_t p_nModel, const void* p_pValue)
{
    return SetSemanticValueInPool(p_nId, p_pValue, ModelList(p_nModel), GetLevelPool());
}

bool SetInstanceSemanticValue(int32_t p_nId, int32_t p_nGameInstance, const void* p_pValue)
{
    return SetSemanticValueInPool(p_nId, p_pValue, InstanceList(p_nGameInstance), GetLevelPool());
}

bool SetGlobalSemanticValue(int32_t p_nId, const void* p_pValue)
{
    return SetSemanticValueInPool(p_nId, p_pValue, &g_pGlobalList, GetLevelPool());
}

bool SetSemanticValue(int32_t p_nId, const void* p_pValue, SSemanticParam** p_ppHead)
{
    return SetSemanticValueInPool(p_nId, p_pValue, p_ppHead, GetFramePool());
}

bool SetRenderItemSemanticValue(int32_t p_nId, SSemanticSource* p_pItem, const void* p_pValue)
{
    // Render items refuse 3 x 4 matrices, which the other setters accept.
    if (p_pItem == nullptr || GetSemanticType(p_nId) == e_SemanticType_Matrix34)
        return false;
    return SetSemanticValueInPool(p_nId, p_pValue, &p_pItem->m_pParams, GetFramePool());
}

// Drops the list without freeing its nodes, whose memory stays with the pool. Lookups then fall
// through to the defaults.
void ClearGlobalSemantics()
{
    g_pGlobalList = nullptr;
}

} // namespace SarvelEngine
