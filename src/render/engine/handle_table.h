#pragma once

#include <cstdint>
#include <memory>

#include "render/engine/mixed_allocator.h"

namespace SarvelEngine
{

// Fixed-size table of integer handles (-1 = none). A handle is in use while its
// object pointer is set; the objects live in the level or persistent pool and
// are destroyed by the pools, so freeing a handle only forgets its pointer.
class CHandleTable
{
  public:
    explicit CHandleTable(uint32_t p_nCapacity);
    CHandleTable(const CHandleTable&) = delete;
    CHandleTable& operator=(const CHandleTable&) = delete;

    // The free hint, which then moves to the next free handle above it (or the
    // lowest free one). -1 when every handle is in use.
    int32_t AllocHandle();
    // The handle's object, constructed on first access from the level pool
    // (level allocation on) or the persistent pool. Null for a bad handle or a
    // full pool.
    template <class T> T* GetOrCreate(int32_t p_nHandle);
    // The object, or null when the handle is free or out of range.
    void* GetObject(int32_t p_nHandle) const;
    void FreeHandle(int32_t p_nHandle);
    // Highest handle in use, -1 when none.
    int32_t MaxId() const;
    int32_t CountInUse() const;
    // Lowest free handle becomes the free hint (unchanged when none is free).
    void ResetFreeHint();

    uint32_t GetCapacity() const { return m_nCapacity; }
    uint32_t GetFreeHint() const { return m_nFreeHint; }
    bool IsValid(int32_t p_nHandle) const { return p_nHandle >= 0 && uint32_t(p_nHandle) < m_nCapacity; }
    bool IsInLevelPool(int32_t p_nHandle) const { return IsValid(p_nHandle) && m_pInLevelPool[p_nHandle] != 0; }
    void SetLevelAllocation(bool p_bOn) { m_bLevelAllocation = p_bOn ? 1 : 0; }
    bool GetLevelAllocation() const { return m_bLevelAllocation != 0; }

  private:
    uint32_t m_nCapacity;
    uint32_t m_nFreeHint = 0;
    std::unique_ptr<void*[]> m_ppObjects;
    std::unique_ptr<uint8_t[]> m_pInLevelPool;
    uint8_t m_bLevelAllocation = 1;
};

template <class T> T* CHandleTable::GetOrCreate(int32_t p_nHandle)
{
    if (!IsValid(p_nHandle))
        return nullptr;
    if (m_ppObjects[p_nHandle] == nullptr)
    {
        CMixedAllocator* pPool = m_bLevelAllocation ? GetLevelPool() : GetPersistentPool();
        if (pPool == nullptr)
            return nullptr;
        T* pObject = pPool->Alloc<T>(1);
        if (pObject == nullptr)
            return nullptr;
        m_ppObjects[p_nHandle] = pObject;
        m_pInLevelPool[p_nHandle] = m_bLevelAllocation;
    }
    return static_cast<T*>(m_ppObjects[p_nHandle]);
}

} // namespace SarvelEngine
