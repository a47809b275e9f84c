#pragma once

// Names of model nodes as 16-bit ids (one hashed table for the engine), and
// the node hierarchies of the loaded models. Both belong to the level.

#include <cstdint>
#include <memory>

namespace SarvelEngine
{

constexpr uint16_t kNoName = 0xFFFF;
constexpr int32_t kNameBucketListed = 64;   // slots listed per bucket
constexpr int32_t kEngineNameBuckets = 512;
constexpr int32_t kHierarchyCapacity = 512;
constexpr int32_t kHierarchyNodeLimit = 10000;

uint32_t HashName(const char* p_szName);

// Slots hold name texts (copies in the level pool); buckets list the first
// 64 slots whose names hash to them.
class CNameTable
{
  public:
    CNameTable() = default;
    ~CNameTable();
    CNameTable(const CNameTable&) = delete;
    CNameTable& operator=(const CNameTable&) = delete;
    // Arrays from the heap (they outlive the level); false when they can't be taken or a
    // value is out of range (bucket count a power of two, capacity 1..65535).
    bool Create(int32_t p_nCapacity, int32_t p_nBucketCount);
    // The id of an equal name, else a new slot (a full table gives up the
    // hinted slot's name). -1 when the text can't be copied.
    int32_t Add(const char* p_szName);
    int32_t Find(const char* p_szName) const;
    const char* Get(int32_t p_nId) const;
    void Reset();

    int32_t GetCapacity() const { return m_nCapacity; }
    uint16_t GetFreeHint() const { return m_nFreeHint; }
    int32_t GetBucketSize(uint32_t p_nBucket) const { return m_pBucketSizes[p_nBucket]; }
    int32_t CountNames() const;

  private:
    void Insert(int32_t p_nSlot, const char* p_szText);
    void Remove(int32_t p_nSlot);
    void MoveHint();

    uint16_t m_nCapacity = 0;
    uint16_t m_nFreeHint = 0;
    const char** m_pszNames = nullptr;
    uint8_t* m_pSlotBytes = nullptr;
    uint32_t m_nBucketMask = 0;
    uint32_t m_nBucketCount = 0;
    uint16_t* m_pBucketSizes = nullptr;
    uint16_t* m_pBucketEntries = nullptr;
};

// The engine's name table.
bool InitNameTable(int32_t p_nUnused, int32_t p_nCapacity);
int32_t AddName(const char* p_szName);
int32_t FindName(const char* p_szName);
const char* GetNameString(int32_t p_nId);
void ResetNameTable();
CNameTable* GetEngineNameTable();

// A hierarchy as the mesh reader gives it: per node the index of its name in
// the name list and the index of its parent's name (-1 none).
struct SHierarchyDesc
{
    int32_t m_nNodeCount = 0;
    const char* const* m_pszNames = nullptr;
    int32_t m_nNameCount = 0;
    const int32_t* m_pnNameIndex = nullptr;
    const int32_t* m_pnParentNameIndex = nullptr;
};

// The new hierarchy's number; -1 (reported) beyond 512 hierarchies or 10000
// nodes, for an empty or inconsistent description, or when the level pool is full.
int32_t CreateHierarchy(const SHierarchyDesc& p_Desc);
int32_t GetHierarchyCount();
int32_t GetHierarchyNodeCount(int32_t p_nHierarchy);
int32_t GetHierarchyNodeNameId(int32_t p_nHierarchy, int32_t p_nNode);
int32_t GetHierarchyNodeParent(int32_t p_nHierarchy, int32_t p_nNode);
int32_t FindHierarchyNode(int32_t p_nHierarchy, int32_t p_nNameId);
int32_t GetHierarchyNodeNameIdByIndex(int32_t p_nHierarchy, int32_t p_nNode);
int32_t GetHierarchyParentNameId(int32_t p_nHierarchy, int32_t p_nNameId);
void GetHierarchySubtreeMask(int32_t p_nHierarchy, int32_t p_nStart, uint8_t* p_pOut);

} // namespace SarvelEngine
