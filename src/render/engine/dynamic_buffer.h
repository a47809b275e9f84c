#pragma once

#include <cstdint>

namespace SarvelEngine
{

// Flags of a dynamic geometry record.
constexpr uint32_t e_DynamicBuffer_PrimitiveMask = 0x3F; // 1 = lines
constexpr uint32_t e_DynamicBuffer_CallerMask = 0x3FFFF; // bits 0-17 kept from the caller
constexpr uint32_t e_DynamicBuffer_LevelPool = 0x800;
constexpr uint32_t e_DynamicBuffer_FramePool = 0x1000;
constexpr uint32_t e_DynamicBuffer_CallerVertices = 0x40000000;
constexpr uint32_t e_DynamicBuffer_InUse = 0x80000000;

constexpr int32_t kDefaultDynamicBufferCapacity = 100;

using PFN_DynamicBufferCallback = bool (*)(struct SDynamicBufferDatas* p_pRecord);

// Geometry built on the CPU for drawing; arrays are allocated lazily in the
// record's pool.
struct SDynamicBufferDatas
{
    uint64_t m_nValue0 = 0;
    uint64_t m_nValue1 = 0;
    uint32_t m_nVertexCount = 0; // 0: free
    uint32_t m_nIndexCount = 0;
    uint32_t m_nFlags = 0;
    void* m_pVertices = nullptr; // the caller's array
    void* m_pSecond = nullptr;
    void* m_pColours = nullptr; // 16 bytes per vertex
    void* m_pVectors = nullptr; // 16 bytes per vertex
    void* m_pFurther = nullptr;
    uint32_t* m_pIndices = nullptr;
    void* m_apExtra[3] = {};
    PFN_DynamicBufferCallback m_pfnCallback = nullptr; // null: the default one, answering false
    uint32_t m_nCallerValue = 0;
    uint32_t m_anValues[4] = {0, 0, 1, 0};
};

// Allocates the table (replacing any earlier one).
bool InitDynamicBuffers(int32_t p_nCapacity);
void ShutdownDynamicBuffers();
// Index of a free record, -1 when the table is full (reported).
int32_t CreateDynamicBuffer(uint32_t p_nVertexCount, uint32_t p_nPrimitiveCount, uint32_t p_nFlags);
void SetDynamicBufferVertices(int32_t p_nRecord, void* p_pVertices);
void* GetDynamicBufferColours(int32_t p_nRecord);
void* GetDynamicBufferVectors(int32_t p_nRecord);
uint32_t* GetDynamicBufferIndices(int32_t p_nRecord);
SDynamicBufferDatas* GetDynamicBuffer(int32_t p_nRecord);
void SetDynamicBufferValue(int32_t p_nRecord, uint32_t p_nValue);
// Frees the frame records and lowers the count in use past trailing free ones.
void EndDynamicBufferFrame();
int32_t GetDynamicBufferCountInUse();

} // namespace SarvelEngine
