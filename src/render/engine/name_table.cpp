/*
 * Turns node names into small integer ids and builds per-model node trees whose nodes carry those
 * ids. Adding a name hashes it to a bucket, looks for an equal text and, if there is none, copies
 * the text into the level pool at the slot the free hint points to. A hierarchy is built from name
 * indexes in one pass that resolves parents, one that links the nodes and one that writes a flat
 * array, and the queries then read either the tree or the flat array. The name table must be
 * initialised before any name or hierarchy is added, and it is reset together with the hierarchies
 * because both point into the level pool.
 */
#include "render/engine/name_table.h"

#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "render/engine/engine_log.h"
#include "render/engine/mixed_allocator.h"

namespace SarvelEngine
{

// Bytes are added as signed values, so a byte above 127 subtracts from the hash, whatever the
// platform's plain char is. Callers keep only the low bits as the bucket: with 512 buckets, "a"
// gives (217 * 461 + 135) mod 512 = 332.
uint32_t HashName(const char* p_szName)
{
    uint32_t h = 0x12345678u;
    for (const char* p = p_szName; *p != '\0'; ++p)
        h = (h + uint32_t(int32_t(static_cast<signed char>(*p)))) * 69069u + 1234567u;
    return h;
}

// Only the arrays are freed: the texts they point to belong to the level pool.
CNameTable::~CNameTable()
{
    delete[] m_pszNames;
    delete[] m_pSlotBytes;
    delete[] m_pBucketSizes;
    delete[] m_pBucketEntries;
}

bool CNameTable::Create(int32_t p_nCapacity, int32_t p_nBucketCount)
{
    // The mask in Find and Insert works only for a power of two. The capacity limit keeps every
    // slot number within 16 bits and below 0xFFFF. A refused call leaves the current arrays
    // untouched.
    if (p_nCapacity <= 0 || p_nCapacity > 0xFFFF || p_nBucketCount <= 0 || (p_nBucketCount & (p_nBucketCount - 1)) != 0)
        return false;
    delete[] m_pszNames;
    delete[] m_pSlotBytes;
    delete[] m_pBucketSizes;
    delete[] m_pBucketEntries;
    m_nCapacity = uint16_t(p_nCapacity);
    m_nBucketCount = uint32_t(p_nBucketCount);
    m_nBucketMask = m_nBucketCount - 1;
    m_pszNames = new const char*[size_t(p_nCapacity)]();
    m_pSlotBytes = new uint8_t[size_t(p_nCapacity)]();
    m_pBucketSizes = new uint16_t[m_nBucketCount]();
    m_pBucketEntries = new uint16_t[size_t(m_nBucketCount) * kNameBucketListed]();
    m_nFreeHint = 0;
    return true;
}

void CNameTable::Reset()
{
    // With capacity 0 the arrays were never allocated, so there is nothing to clear.
    if (m_nCapacity == 0)
        return;
    std::memset(m_pszNames, 0, sizeof(*m_pszNames) * m_nCapacity);
    std::memset(m_pSlotBytes, 0, m_nCapacity);
    std::memset(m_pBucketSizes, 0, sizeof(uint16_t) * m_nBucketCount);
    std::memset(m_pBucketEntries, 0, sizeof(uint16_t) * m_nBucketCount * kNameBucketListed);
    m_nFreeHint = 0;
}

int32_t CNameTable::CountNames() const
{
    int32_t n = 0;
    for (uint32_t i = 0; i < m_nCapacity; ++i)
        n += m_pszNames[i] != nullptr;
    return n;
}

// Returns the slot of an equal text, or -1. The stored bucket size decides whether any text has to
// be compared.
int32_t CNameTable::Find(const char* p_szName) const
{
    if (m_nCapacity == 0 || p_szName == nullptr)
        return -1;
    const uint32_t nBucket = HashName(p_szName) & m_nBucketMask;
    const int32_t nSize = m_pBucketSizes[nBucket];
    if (nSize == 0)
        return -1;
    const uint16_t* pEntries = m_pBucketEntries + size_t(nBucket) * kNameBucketListed;
    // The size counts every name in the bucket, the list holds at most 64 of them. With 70 names
    // in one bucket, 64 are compared here and the other 6 can be reached only by the scan below.
    const int32_t nListed = nSize < kNameBucketListed ? nSize : kNameBucketListed;
    for (int32_t i = 0; i < nListed; ++i)
    {
        const char* szName = m_pszNames[pEntries[i]];
        if (szName != nullptr && std::strcmp(szName, p_szName) == 0)
            return pEntries[i];
    }
    // Walks all slots, so a miss in a bucket that holds names costs a pass over the whole table,
    // while an empty bucket has returned already.
    for (uint32_t n = 0; n < m_nCapacity; ++n)
        if (m_pszNames[n] != nullptr && std::strcmp(m_pszNames[n], p_szName) == 0)
            return int32_t(n);
    return -1;
}

const char* CNameTable::Get(int32_t p_nId) const
{
    if (p_nId < 0 || p_nId >= m_nCapacity)
        return nullptr;
    return m_pszNames[p_nId];
}

// Looks after the current hint first, then wraps to slot 0. With 4 slots, hint 3 and only slot 1
// free, the first loop has no turn and the second finds 1. When nothing is free the hint stays on
// a used slot, which is how Add recognises a full table.
void CNameTable::MoveHint()
{
    for (uint32_t n = uint32_t(m_nFreeHint) + 1; n < m_nCapacity; ++n)
        if (m_pszNames[n] == nullptr)
        {
            m_nFreeHint = uint16_t(n);
            return;
        }
    for (uint32_t n = 0; n < m_nCapacity; ++n)
        if (m_pszNames[n] == nullptr)
        {
            m_nFreeHint = uint16_t(n);
            return;
        }
}

// The slot must be free and in range, and the text must live as long as the entry, since only the
// pointer is stored.
void CNameTable::Insert(int32_t p_nSlot, const char* p_szText)
{
    m_pszNames[p_nSlot] = p_szText;
    const uint32_t nBucket = HashName(p_szText) & m_nBucketMask;
    uint16_t& nSize = m_pBucketSizes[nBucket];
    // Beyond the listed limit only the count grows, which tells Find that the list is incomplete.
    if (nSize < kNameBucketListed)
        m_pBucketEntries[size_t(nBucket) * kNameBucketListed + nSize] = uint16_t(p_nSlot);
    if (nSize < 0xFFFF)
        ++nSize;
}

void CNameTable::Remove(int32_t p_nSlot)
{
    const char* szName = m_pszNames[p_nSlot];
    if (szName == nullptr)
        return;
    const uint32_t nBucket = HashName(szName) & m_nBucketMask;
    uint16_t& nSize = m_pBucketSizes[nBucket];
    uint16_t* pEntries = m_pBucketEntries + size_t(nBucket) * kNameBucketListed;
    const int32_t nListed = nSize < kNameBucketListed ? nSize : kNameBucketListed;
    for (int32_t i = 0; i < nListed; ++i)
    {
        if (pEntries[i] != p_nSlot)
            continue;
        if (nSize > 1 && nSize <= kNameBucketListed)
            pEntries[i] = pEntries[nSize - 1];
        else if (nSize > kNameBucketListed)
        {
            // The first slot of the same bucket that is not listed takes the place.
            for (uint32_t n = 0; n < m_nCapacity; ++n)
            {
                if (int32_t(n) == p_nSlot || m_pszNames[n] == nullptr ||
                    (HashName(m_pszNames[n]) & m_nBucketMask) != nBucket)
                    continue;
                bool bListed = false;
                for (int32_t k = 0; k < kNameBucketListed && !bListed; ++k)
                    bListed = pEntries[k] == n;
                if (!bListed)
                {
                    pEntries[i] = uint16_t(n);
                    break;
                }
            }
        }
        break;
    }
    if (nSize > 0)
        --nSize;
    m_pszNames[p_nSlot] = nullptr;
}

// Equal texts share one id, so CreateHierarchy can call this for every node without using up slots
// on repeated names.
int32_t CNameTable::Add(const char* p_szName)
{
    if (m_nCapacity == 0 || p_szName == nullptr)
        return -1;
    const int32_t nFound = Find(p_szName);
    if (nFound >= 0)
        return nFound;
    // A full table keeps the names it holds: giving up a live one would
    // rename the nodes of a loaded hierarchy.
    if (m_pszNames[m_nFreeHint] != nullptr)
        MoveHint();
    if (m_pszNames[m_nFreeHint] != nullptr)
    {
        EngineLog(true, true, "Name table full : %s refused\n", p_szName);
        return -1;
    }
    CMixedAllocator* pPool = GetLevelPool();
    const size_t nLength = std::strlen(p_szName);
    // The length must leave room for the terminator in a 32-bit size. A failed allocation returns
    // before the slot or the hint has changed.
    char* szCopy = pPool != nullptr && nLength < 0xFFFFFFFFu
                       ? static_cast<char*>(pPool->AllocAligned(uint32_t(nLength + 1), 1))
                       : nullptr;
    if (szCopy == nullptr)
        return -1;
    std::memcpy(szCopy, p_szName, nLength + 1);
    const int32_t nSlot = m_nFreeHint;
    // The hint moves while this slot still counts as free. If it is the last free one, the wrap
    // comes back to it, Insert fills it, and the next new name finds the hint on a used slot and
    // is refused.
    MoveHint();
    Insert(nSlot, szCopy);
    return nSlot;
}

namespace
{

// The nodes of a hierarchy lie in one array in the order of the description, and m_nIndex is the
// position there. Nodes without a parent are chained as siblings from node 0.
struct STreeNode
{
    STreeNode* m_pParent;
    STreeNode* m_pNextSibling;
    STreeNode* m_pFirstChild;
    int32_t m_nNameId;
    int32_t m_nIndex;
};

struct SFlatEntry
{
    int32_t m_nNameId;
    // The first node in search order that carries the parent's name. It can differ from the tree's
    // m_pParent when several nodes share that name.
    int32_t m_nParent;
};

struct SHierarchy
{
    STreeNode* m_pRoot = nullptr;
    int32_t m_nNodeCount = 0;
    SFlatEntry* m_pFlat = nullptr;
};

CNameTable g_NameTable;
SHierarchy g_aHierarchies[kHierarchyCapacity];
// A hierarchy's number is its index here, and only entries below this count are valid.
int32_t g_nHierarchyCount = 0;

const SHierarchy* Hierarchy(int32_t p_nHierarchy)
{
    if (p_nHierarchy < 0 || p_nHierarchy >= g_nHierarchyCount)
        return nullptr;
    return &g_aHierarchies[p_nHierarchy];
}

// Search order: a node, then the chain of its next siblings (each with its own
// subtree), then its children.
template <class F> const STreeNode* SearchTree(const STreeNode* p_pRoot, F&& p_Match)
{
    // The nodes still to visit, in stack memory while they are few.
    std::byte aMemory[64 * sizeof(const STreeNode*)];
    std::pmr::monotonic_buffer_resource Memory(aMemory, sizeof(aMemory));
    std::pmr::vector<const STreeNode*> aStack(&Memory);
    // 32 pointers take half of the buffer. The buffer resource does not reuse a block the vector
    // has outgrown, so a longer stack moves to the default memory resource.
    aStack.reserve(32);
    if (p_pRoot != nullptr)
        aStack.push_back(p_pRoot);
    while (!aStack.empty())
    {
        const STreeNode* pNode = aStack.back();
        aStack.pop_back();
        if (p_Match(pNode))
            return pNode;
        // The child is pushed before the sibling so that the sibling is popped first. For A with
        // children B and C, and D under B, the visits are A, B, C, D.
        if (pNode->m_pFirstChild != nullptr)
            aStack.push_back(pNode->m_pFirstChild);
        if (pNode->m_pNextSibling != nullptr)
            aStack.push_back(pNode->m_pNextSibling);
    }
    return nullptr;
}

} // namespace

// Old hierarchies are dropped first, since their name ids refer to the table being replaced.
bool InitNameTable(int32_t, int32_t p_nCapacity)
{
    g_nHierarchyCount = 0;
    return g_NameTable.Create(p_nCapacity, kEngineNameBuckets);
}

int32_t AddName(const char* p_szName) { return g_NameTable.Add(p_szName); }
int32_t FindName(const char* p_szName) { return g_NameTable.Find(p_szName); }
const char* GetNameString(int32_t p_nId) { return g_NameTable.Get(p_nId); }
CNameTable* GetEngineNameTable() { return &g_NameTable; }

void ResetNameTable()
{
    g_NameTable.Reset();
    // The entries point to nodes in the level pool, so they are cleared while the count still
    // tells how many there are.
    for (int32_t i = 0; i < g_nHierarchyCount; ++i)
        g_aHierarchies[i] = SHierarchy();
    g_nHierarchyCount = 0;
}

// The count rises only in the last line, so an earlier return adds no hierarchy, though names
// stored up to then stay in the table.
int32_t CreateHierarchy(const SHierarchyDesc& p_Desc)
{
    const int32_t nCount = p_Desc.m_nNodeCount;
    if (g_nHierarchyCount >= kHierarchyCapacity)
    {
        EngineLog(true, true, "Hierarchy table full (%d)\n", kHierarchyCapacity);
        return -1;
    }
    if (nCount <= 0 || nCount > kHierarchyNodeLimit || p_Desc.m_pszNames == nullptr ||
        p_Desc.m_pnNameIndex == nullptr || p_Desc.m_pnParentNameIndex == nullptr)
    {
        EngineLog(true, true, "Hierarchy refused : %d nodes\n", nCount);
        return -1;
    }
    // Every index is checked before any memory is taken or name added, and the loops below index
    // the lists without further checks.
    for (int32_t i = 0; i < nCount; ++i)
    {
        const int32_t nName = p_Desc.m_pnNameIndex[i];
        const int32_t nParent = p_Desc.m_pnParentNameIndex[i];
        if (nName < 0 || nName >= p_Desc.m_nNameCount || p_Desc.m_pszNames[nName] == nullptr || nParent < -1 ||
            nParent >= p_Desc.m_nNameCount)
        {
            EngineLog(true, true, "Hierarchy refused : bad name index at node %d\n", i);
            return -1;
        }
    }
    CMixedAllocator* pPool = GetLevelPool();
    if (pPool == nullptr)
        return -1;
    STreeNode* pNodes = pPool->AllocArray<STreeNode>(uint32_t(nCount));
    SFlatEntry* pFlat = pPool->AllocArray<SFlatEntry>(uint32_t(nCount));
    if (pNodes == nullptr || pFlat == nullptr)
    {
        EngineLog(true, true, "Hierarchy refused : level pool full\n");
        return -1;
    }
    // The working lists live in stack memory for hierarchies of up to a
    // few hundred nodes.
    std::byte aMemory[4096];
    std::pmr::monotonic_buffer_resource Memory(aMemory, sizeof(aMemory));
    std::pmr::vector<int32_t> aParent(size_t(nCount), -1, &Memory);
    std::pmr::vector<int32_t> aLastWithName(size_t(p_Desc.m_nNameCount), -1, &Memory);
    for (int32_t i = 0; i < nCount; ++i)
    {
        STreeNode& Node = pNodes[i];
        Node = STreeNode{nullptr, nullptr, nullptr, g_NameTable.Add(p_Desc.m_pszNames[p_Desc.m_pnNameIndex[i]]), i};
        if (Node.m_nNameId < 0)
        {
            EngineLog(true, true, "Hierarchy refused : name %s not stored\n", p_Desc.m_pszNames[p_Desc.m_pnNameIndex[i]]);
            return -1;
        }
        const int32_t nParentName = p_Desc.m_pnParentNameIndex[i];
        // The parent is the latest earlier node with the parent's name. If there is none yet, the
        // node becomes a root, so node 0 is always one.
        if (nParentName >= 0)
            aParent[size_t(i)] = aLastWithName[size_t(nParentName)];
        // Set after the parent lookup, so that a node whose parent has the same name is not made
        // its own parent. Parents thus always have a lower index than their children, and the tree
        // has no cycles.
        aLastWithName[size_t(p_Desc.m_pnNameIndex[i])] = i;
    }
    // Links: next sibling = the next node with the same parent; first child =
    // the lowest node whose parent it is.
    std::pmr::vector<int32_t> aNextWithParent(size_t(nCount) + 1, -1, &Memory); // index parent + 1
    // Going backwards makes the lowest child write m_pFirstChild last. With nodes 1 and 2 under
    // node 0, node 2 is linked first with no sibling, then node 1 gets 2 as its sibling and
    // becomes the first child.
    for (int32_t i = nCount - 1; i >= 0; --i)
    {
        const int32_t nParent = aParent[size_t(i)];
        // The shift by one gives the roots, whose parent is -1, entry 0.
        const int32_t nNext = aNextWithParent[size_t(nParent + 1)];
        pNodes[i].m_pNextSibling = nNext >= 0 ? &pNodes[nNext] : nullptr;
        aNextWithParent[size_t(nParent + 1)] = i;
        if (nParent >= 0)
        {
            pNodes[i].m_pParent = &pNodes[nParent];
            pNodes[nParent].m_pFirstChild = &pNodes[i];
        }
    }
    // First node (search order) carrying each name id. The table (one entry
    // per name the name table can hold) is kept on this thread with every
    // entry -1 between calls: only the entries of this hierarchy's names are
    // set, and set back after, where a fresh table cost a large allocation
    // and its clearing per hierarchy.
    thread_local std::vector<int32_t> t_aFirstByName;
    const size_t nNameCapacity = size_t(g_NameTable.GetCapacity());
    if (t_aFirstByName.size() < nNameCapacity)
        t_aFirstByName.assign(nNameCapacity, -1);
    std::vector<int32_t>& aFirstByName = t_aFirstByName;
    {
        // The match always answers false, so the search reaches every node, and the test for a
        // negative entry keeps the first one per name.
        SearchTree(&pNodes[0], [&](const STreeNode* p_pNode) {
            if (p_pNode->m_nNameId >= 0 && size_t(p_pNode->m_nNameId) < nNameCapacity &&
                aFirstByName[size_t(p_pNode->m_nNameId)] < 0)
                aFirstByName[size_t(p_pNode->m_nNameId)] = p_pNode->m_nIndex;
            return false;
        });
    }
    // Take nodes a, b under a, a, b under a. In the tree node 3 hangs under node 2, but its flat
    // parent is 0, the first node named a.
    for (int32_t n = 0; n < nCount; ++n)
    {
        pFlat[n].m_nNameId = pNodes[n].m_nNameId;
        const int32_t nParent = aParent[size_t(n)];
        const int32_t nParentName = nParent >= 0 ? pNodes[nParent].m_nNameId : -1;
        pFlat[n].m_nParent =
            nParentName >= 0 && size_t(nParentName) < nNameCapacity ? aFirstByName[size_t(nParentName)] : -1;
    }
    // Must run after the flat array is filled, and no return may come between: an entry left set
    // would give a later hierarchy on this thread a wrong parent.
    for (int32_t n = 0; n < nCount; ++n)
        if (pNodes[n].m_nNameId >= 0 && size_t(pNodes[n].m_nNameId) < nNameCapacity)
            aFirstByName[size_t(pNodes[n].m_nNameId)] = -1;
    SHierarchy& H = g_aHierarchies[g_nHierarchyCount];
    H.m_pRoot = &pNodes[0];
    H.m_nNodeCount = nCount;
    H.m_pFlat = pFlat;
    return g_nHierarchyCount++;
}

int32_t GetHierarchyCount() { return g_nHierarchyCount; }

int32_t GetHierarchyNodeCount(int32_t p_nHierarchy)
{
    const SHierarchy* pH = Hierarchy(p_nHierarchy);
    return pH != nullptr ? pH->m_nNodeCount : 0;
}

int32_t GetHierarchyNodeNameId(int32_t p_nHierarchy, int32_t p_nNode)
{
    const SHierarchy* pH = Hierarchy(p_nHierarchy);
    if (pH == nullptr || p_nNode < 0 || p_nNode >= pH->m_nNodeCount)
        return -1;
    return pH->m_pFlat[p_nNode].m_nNameId;
}

int32_t GetHierarchyNodeParent(int32_t p_nHierarchy, int32_t p_nNode)
{
    const SHierarchy* pH = Hierarchy(p_nHierarchy);
    if (pH == nullptr || p_nNode < 0 || p_nNode >= pH->m_nNodeCount)
        return -1;
    return pH->m_pFlat[p_nNode].m_nParent;
}

// When several nodes share the name, the first in search order is returned.
int32_t FindHierarchyNode(int32_t p_nHierarchy, int32_t p_nNameId)
{
    const SHierarchy* pH = Hierarchy(p_nHierarchy);
    if (pH == nullptr || p_nNameId < 0)
        return -1;
    const STreeNode* pNode =
        SearchTree(pH->m_pRoot, [&](const STreeNode* p_pNode) { return p_pNode->m_nNameId == p_nNameId; });
    return pNode != nullptr ? pNode->m_nIndex : -1;
}

int32_t GetHierarchyNodeNameIdByIndex(int32_t p_nHierarchy, int32_t p_nNode)
{
    const SHierarchy* pH = Hierarchy(p_nHierarchy);
    if (pH == nullptr)
        return -1;
    const STreeNode* pNode =
        SearchTree(pH->m_pRoot, [&](const STreeNode* p_pNode) { return p_pNode->m_nIndex == p_nNode; });
    return pNode != nullptr ? pNode->m_nNameId : -1;
}

// Follows the tree link of the first node with this name, not the flat parent. A root gives -1, as
// does a name the hierarchy lacks.
int32_t GetHierarchyParentNameId(int32_t p_nHierarchy, int32_t p_nNameId)
{
    const SHierarchy* pH = Hierarchy(p_nHierarchy);
    if (pH == nullptr || p_nNameId < 0)
        return -1;
    const STreeNode* pNode =
        SearchTree(pH->m_pRoot, [&](const STreeNode* p_pNode) { return p_pNode->m_nNameId == p_nNameId; });
    if (pNode == nullptr || pNode->m_pParent == nullptr)
        return -1;
    return pNode->m_pParent->m_nNameId;
}

// p_pOut must hold one byte per node. It is left unwritten when the hierarchy number is invalid.
void GetHierarchySubtreeMask(int32_t p_nHierarchy, int32_t p_nStart, uint8_t* p_pOut)
{
    const SHierarchy* pH = Hierarchy(p_nHierarchy);
    if (pH == nullptr || p_pOut == nullptr)
        return;
    const int32_t nCount = pH->m_nNodeCount;
    // Node 0 or a negative start selects all nodes, other roots included.
    if (p_nStart <= 0)
    {
        std::memset(p_pOut, 1, size_t(nCount));
        return;
    }
    std::memset(p_pOut, 0, size_t(nCount));
    // Nodes below p_nStart stay 0. With flat parents -1, 0, 1, 0 and start 1, node 2 climbs to 1
    // and is marked, node 3 climbs past 0 to -1 and is not, so the mask is 0, 1, 1, 0.
    for (int32_t i = p_nStart; i < nCount; ++i)
    {
        // A parent chain longer than the node count is a cycle: stop there.
        int32_t n = i;
        for (int32_t nSteps = 0; n >= 0 && nSteps <= nCount; ++nSteps)
        {
            if (n == p_nStart)
            {
                p_pOut[i] = 1;
                break;
            }
            n = pH->m_pFlat[n].m_nParent;
        }
    }
}

} // namespace SarvelEngine
