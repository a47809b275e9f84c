/*
 * Fills an engine configuration record with the default pool sizes and capacities, so a caller can
 * change single values before starting the modules.
 */
#include "render/engine/engine_module_config.h"

namespace SarvelEngine
{

SEngineModuleConfig* SetDefaultEngineModuleConfig(SEngineModuleConfig* p_pConfig)
{
    if (p_pConfig == nullptr)
        return nullptr;
    p_pConfig->m_nFramePoolSize = kDefaultFramePoolSize;
    // One buffer goes with the unthreaded rendering set below; whoever turns threading on has to
    // raise this to 2 as well.
    p_pConfig->m_nFramePoolBufferCount = kDefaultFramePoolBufferCount;
    p_pConfig->m_nLevelPoolSize = kDefaultLevelPoolSize;
    p_pConfig->m_nPersistentPoolSize = kDefaultPersistentPoolSize;
    p_pConfig->m_nMeshCapacity = kDefaultMeshCapacity;
    p_pConfig->m_nPolygonalSlotCount = kDefaultPolygonalSlotCount;
    p_pConfig->m_nCPUMeshNameCapacity = kDefaultCPUMeshNameCapacity;
    p_pConfig->m_nNameTableCapacity = kDefaultNameTableCapacity;
    p_pConfig->m_nBitmapCapacity = kDefaultBitmapCapacity;
    p_pConfig->m_nTextureCapacity = kDefaultTextureCapacity;
    p_pConfig->m_nMaterialCapacity = kDefaultMaterialCapacity;
    p_pConfig->m_nAnimationComposers = kDefaultAnimationComposers;
    p_pConfig->m_nAnimationComposerPoolSize = kDefaultAnimationComposerPoolSize;
    p_pConfig->m_nDynamicMeshRecords = kDefaultDynamicMeshRecords;
    // The low 32 bits of the record's address, so the random sequence can differ between runs;
    // store a fixed value afterwards for a repeatable one.
    p_pConfig->m_nRandomSeed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p_pConfig));
    p_pConfig->m_nDynamicVertexBufferSize = kDefaultDynamicVertexBufferSize;
    p_pConfig->m_nDrawListValue = kDefaultDrawListValue;
    p_pConfig->m_nDrawListFrameSets = kDefaultDrawListFrameSets;
    p_pConfig->m_bThreadedRendering = false;
    return p_pConfig;
}

} // namespace SarvelEngine
