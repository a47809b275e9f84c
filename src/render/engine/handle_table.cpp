/*
 * Hands out integer handles from a fixed array in which a null pointer means free. AllocHandle
 * marks nothing as used: a slot is taken once GetOrCreate stores an object, and until then only
 * the moved hint keeps the next call off that handle, if another is free.
 */
#include "render/engine/handle_table.h"

namespace SarvelEngine
{

// A capacity of zero still allocates one element, though no handle is then valid. The trailing
// parentheses zero both arrays, so every slot starts free.
CHandleTable::CHandleTable(uint32_t p_nCapacity)
    : m_nCapacity(p_nCapacity), m_ppObjects(new void*[p_nCapacity ? p_nCapacity : 1]()),
      m_pInLevelPool(new uint8_t[p_nCapacity ? p_nCapacity : 1]())
{
}

int32_t CHandleTable::AllocHandle()
{
    if (m_nFreeHint >= m_nCapacity || m_ppObjects[m_nFreeHint] != nullptr)
    {
        // The hint is stale: look for any free handle.
        uint32_t i = 0;
        while (i < m_nCapacity && m_ppObjects[i] != nullptr)
            ++i;
        if (i >= m_nCapacity)
            return -1;
        m_nFreeHint = i;
    }
    const uint32_t nHandle = m_nFreeHint;
    uint32_t nNext = nHandle + 1;
    while (nNext < m_nCapacity && m_ppObjects[nNext] != nullptr)
        ++nNext;
    if (nNext >= m_nCapacity)
    {
        nNext = 0;
        while (nNext < m_nCapacity && (nNext == nHandle || m_ppObjects[nNext] != nullptr))
            ++nNext;
    }
    // With capacity 4 and handles 0 to 2 in use, taking 3 finds no other free slot, so the hint
    // stays 3.
    m_nFreeHint = nNext < m_nCapacity ? nNext : nHandle;
    return int32_t(nHandle);
}

void* CHandleTable::GetObject(int32_t p_nHandle) const
{
    return IsValid(p_nHandle) ? m_ppObjects[p_nHandle] : nullptr;
}

void CHandleTable::FreeHandle(int32_t p_nHandle)
{
    if (!IsValid(p_nHandle))
        return;
    m_ppObjects[p_nHandle] = nullptr;
    m_pInLevelPool[p_nHandle] = 0;
}

int32_t CHandleTable::MaxId() const
{
    for (uint32_t i = m_nCapacity; i > 0; --i)
        if (m_ppObjects[i - 1] != nullptr)
            return int32_t(i - 1);
    return -1;
}

int32_t CHandleTable::CountInUse() const
{
    int32_t nCount = 0;
    for (uint32_t i = 0; i < m_nCapacity; ++i)
        nCount += m_ppObjects[i] != nullptr;
    return nCount;
}

void CHandleTable::ResetFreeHint()
{
    for (uint32_t i = 0; i < m_nCapacity; ++i)
        if (m_ppObjects[i] == nullptr)
        {
            m_nFreeHint = i;
            return;
        }
}

} // namespace SarvelEngine
