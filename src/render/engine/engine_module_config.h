#pragma once

#include <cstdint>

#include "render/engine/texture.h" // kDefaultTextureCapacity

namespace SarvelEngine
{

// Pool sizes and manager capacities read by the engine's module initialisation.
struct SEngineModuleConfig
{
    uint32_t m_nFramePoolSize = 0;          // bytes per buffer
    uint32_t m_nFramePoolBufferCount = 0;   // 2 when rendering is threaded
    uint32_t m_nLevelPoolSize = 0;          // bytes
    uint32_t m_nPersistentPoolSize = 0;     // bytes
    int32_t m_nMeshCapacity = 0;            // CPU meshes and polygonal models
    int32_t m_nPolygonalSlotCount = 0;
    int32_t m_nCPUMeshNameCapacity = 0;
    int32_t m_nNameTableCapacity = 0;
    int32_t m_nBitmapCapacity = 0;
    int32_t m_nTextureCapacity = 0;
    int32_t m_nMaterialCapacity = 0;
    int32_t m_nAnimationComposers = 0;
    int32_t m_nAnimationComposerPoolSize = 0; // bytes
    int32_t m_nDynamicMeshRecords = 0;
    uint32_t m_nRandomSeed = 0;
    uint32_t m_nDynamicVertexBufferSize = 0; // bytes, each dynamic vertex buffer of the draw list
    uint32_t m_nDrawListValue = 0;
    int32_t m_nDrawListFrameSets = 0;
    bool m_bThreadedRendering = false;
};

constexpr uint32_t kDefaultFramePoolSize = 8u * 1024 * 1024;
constexpr uint32_t kDefaultFramePoolBufferCount = 1;
constexpr uint32_t kDefaultLevelPoolSize = 120u * 1024 * 1024;
constexpr uint32_t kDefaultPersistentPoolSize = 30u * 1024 * 1024;
constexpr int32_t kDefaultMeshCapacity = 500;
constexpr int32_t kDefaultPolygonalSlotCount = 500;
constexpr int32_t kDefaultCPUMeshNameCapacity = 16;
constexpr int32_t kDefaultNameTableCapacity = 1024;
constexpr int32_t kDefaultBitmapCapacity = 1000;
constexpr int32_t kDefaultMaterialCapacity = 500;
constexpr int32_t kDefaultAnimationComposers = 500;
constexpr int32_t kDefaultAnimationComposerPoolSize = 2000000;
constexpr int32_t kDefaultDynamicMeshRecords = 5000;
constexpr uint32_t kDefaultDynamicVertexBufferSize = 2u * 1024 * 1024;
constexpr uint32_t kDefaultDrawListValue = 512u * 1024;
constexpr int32_t kDefaultDrawListFrameSets = 1;

// Fills the record with the defaults (the seed is the record's own address) and returns it.
SEngineModuleConfig* SetDefaultEngineModuleConfig(SEngineModuleConfig* p_pConfig);

} // namespace SarvelEngine
