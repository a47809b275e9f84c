/*
 * Keeps a fixed table of CPU-built geometry records that callers address by index, a vertex count
 * of zero marking a free slot. Creating a record only fills in its counts and flags; the colour,
 * vector and index arrays are allocated when first asked for, from the pool its flags select.
 * Ending the frame clears the frame-pool records so that their slots can be claimed again. Until
 * the table is initialised, creation gives -1 and lookups give null.
 */
#include "render/engine/dynamic_buffer.h"

#include "render/engine/engine_log.h"
#include "render/engine/mixed_allocator.h"

namespace SarvelEngine
{

namespace
{
SDynamicBufferDatas* g_pRecords = nullptr;
int32_t g_nCapacity = 0;
// One past the highest claimed slot, not a tally of live records: with only slots 0 and 4 taken it
// is 5.
int32_t g_nInUse = 0;

SDynamicBufferDatas* Record(int32_t p_nRecord)
{
    if (g_pRecords == nullptr || p_nRecord < 0 || p_nRecord >= g_nCapacity)
        return nullptr;
    SDynamicBufferDatas* pRecord = &g_pRecords[p_nRecord];
    return pRecord->m_nVertexCount != 0 ? pRecord : nullptr;
}

CMixedAllocator* RecordPool(const SDynamicBufferDatas& p_Record)
{
    // The frame flag wins when both pool flags are set, which matches EndDynamicBufferFrame: it
    // clears a record on that flag alone.
    if (p_Record.m_nFlags & e_DynamicBuffer_FramePool)
        return GetFramePool();
    if (p_Record.m_nFlags & e_DynamicBuffer_LevelPool)
        return GetLevelPool();
    return GetPersistentPool();
}

void* AllocateArray(const SDynamicBufferDatas& p_Record, uint64_t p_nBytes, uint32_t p_nAlignment)
{
    CMixedAllocator* pPool = RecordPool(p_Record);
    // Sizes arrive in 64 bits, so an oversized request is refused here before the cast below could
    // cut it short.
    if (pPool == nullptr || p_nBytes > UINT32_MAX)
        return nullptr;
    return pPool->AllocAligned(uint32_t(p_nBytes), p_nAlignment);
}
} // namespace

bool InitDynamicBuffers(int32_t p_nCapacity)
{
    ShutdownDynamicBuffers();
    if (p_nCapacity <= 0)
        return false;
    g_pRecords = new SDynamicBufferDatas[size_t(p_nCapacity)];
    g_nCapacity = p_nCapacity;
    return true;
}

void ShutdownDynamicBuffers()
{
    delete[] g_pRecords;
    g_pRecords = nullptr;
    g_nCapacity = 0;
    g_nInUse = 0;
}

int32_t CreateDynamicBuffer(uint32_t p_nVertexCount, uint32_t p_nPrimitiveCount, uint32_t p_nFlags)
{
    if (g_pRecords == nullptr || p_nVertexCount == 0)
        return -1;
    int32_t nIndex = 0;
    while (nIndex < g_nCapacity && g_pRecords[nIndex].m_nVertexCount != 0)
        ++nIndex;
    if (nIndex >= g_nCapacity)
    {
        EngineLog(true, true, "Dynamic buffers full (%d)\n", g_nCapacity);
        return -1;
    }
    // Ten primitives need 20 indices when the masked value is 1 and 30 otherwise. Widening before
    // the multiplication lets the check below see an overflow.
    const uint64_t nIndexCount =
        uint64_t(p_nPrimitiveCount) * ((p_nFlags & e_DynamicBuffer_PrimitiveMask) == 1 ? 2u : 3u);
    if (nIndexCount > UINT32_MAX)
        return -1;
    SDynamicBufferDatas& Record = g_pRecords[nIndex];
    // Clears the array pointers left by the slot's previous use, so the getters allocate afresh
    // for the new counts.
    Record = SDynamicBufferDatas();
    Record.m_nVertexCount = p_nVertexCount;
    Record.m_nIndexCount = uint32_t(nIndexCount);
    Record.m_nFlags = (p_nFlags & e_DynamicBuffer_CallerMask) | e_DynamicBuffer_InUse;
    if (nIndex + 1 > g_nInUse)
        g_nInUse = nIndex + 1;
    return nIndex;
}

void SetDynamicBufferVertices(int32_t p_nRecord, void* p_pVertices)
{
    if (SDynamicBufferDatas* pRecord = Record(p_nRecord))
    {
        pRecord->m_pVertices = p_pVertices;
        pRecord->m_nFlags |= e_DynamicBuffer_CallerVertices;
    }
}

void* GetDynamicBufferColours(int32_t p_nRecord)
{
    SDynamicBufferDatas* pRecord = Record(p_nRecord);
    if (pRecord == nullptr)
        return nullptr;
    // A failed allocation leaves the pointer null, so the next call tries again; after a success
    // the same array is returned.
    if (pRecord->m_pColours == nullptr)
        pRecord->m_pColours = AllocateArray(*pRecord, uint64_t(pRecord->m_nVertexCount) * 16u, 16);
    return pRecord->m_pColours;
}

void* GetDynamicBufferVectors(int32_t p_nRecord)
{
    SDynamicBufferDatas* pRecord = Record(p_nRecord);
    if (pRecord == nullptr)
        return nullptr;
    if (pRecord->m_pVectors == nullptr)
        pRecord->m_pVectors = AllocateArray(*pRecord, uint64_t(pRecord->m_nVertexCount) * 16u, 16);
    return pRecord->m_pVectors;
}

uint32_t* GetDynamicBufferIndices(int32_t p_nRecord)
{
    SDynamicBufferDatas* pRecord = Record(p_nRecord);
    if (pRecord == nullptr || pRecord->m_nIndexCount == 0)
        return nullptr;
    if (pRecord->m_pIndices == nullptr)
        pRecord->m_pIndices =
            static_cast<uint32_t*>(AllocateArray(*pRecord, uint64_t(pRecord->m_nIndexCount) * 4u, 4));
    return pRecord->m_pIndices;
}

SDynamicBufferDatas* GetDynamicBuffer(int32_t p_nRecord)
{
    return Record(p_nRecord);
}

void SetDynamicBufferValue(int32_t p_nRecord, uint32_t p_nValue)
{
    if (SDynamicBufferDatas* pRecord = Record(p_nRecord))
        pRecord->m_nCallerValue = p_nValue;
}

void EndDynamicBufferFrame()
{
    if (g_pRecords == nullptr)
        return;
    // Only the records are reset; their arrays stay with the pool.
    for (int32_t i = 0; i < g_nInUse; ++i)
        if (g_pRecords[i].m_nVertexCount != 0 && (g_pRecords[i].m_nFlags & e_DynamicBuffer_FramePool) != 0)
            g_pRecords[i] = SDynamicBufferDatas();
    // Stops at the last live record: if slots 0 and 2 were live and 2 was just cleared, the value
    // drops from 3 to 1.
    while (g_nInUse > 0 && g_pRecords[g_nInUse - 1].m_nVertexCount == 0)
        --g_nInUse;
}

int32_t GetDynamicBufferCountInUse()
{
    return g_nInUse;
}

} // namespace SarvelEngine
