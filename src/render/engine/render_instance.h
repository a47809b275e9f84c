#pragma once

// The per-instance record the engine reads when it draws a model, tests it
// against segments or transforms its CPU mesh. The scene layer owns these
// records; the engine only reads them, apart from the world caches below.

#include <atomic>
#include <cstdint>

#include "render/engine/matrix.h"
#include "render/engine/shader_semantics.h"

namespace SarvelEngine
{

// Bit of m_nFlags: the instance takes no exact (polygon-only) segment queries.
constexpr uint8_t e_RenderInstance_NoExactQuery = 0x1;
// Bit of m_nFlags: the instance never moves (level scenery). Its shadow can be
// drawn once into a light's static cache instead of into every frame's map.
constexpr uint8_t e_RenderInstance_StillCaster = 0x2;

struct SRenderInstance : SSemanticSource
{
    int32_t m_nCPUMesh = -1;                 // CPU-mesh handle, -1 when none
    const SMatrix34* m_pPalette = nullptr;   // one 3x4 matrix per hierarchy node
    float m_afCentre[3] = {0, 0, 0};         // bounding sphere, world space
    float m_fRadius = 0.0f;
    uint8_t m_nFlags = 0;
    uint32_t m_nDrawFlags = 1;               // bit 0: distance culling applies
    float m_fFadeStart = -1.0f;
    float m_fMaxDistance = -1.0f;

    // World caches (frame-pool memory, valid while m_nCacheStamp is the
    // engine frame counter). Filled under m_bCacheLock by the first query of
    // a frame, whichever thread makes it.
    int32_t m_nCacheStamp = -1;
    float* m_pWorldVertices = nullptr;
    float* m_pWorldPlanes = nullptr;
    std::atomic<bool> m_bCacheLock{false};

    SRenderInstance() = default;
    SRenderInstance(const SRenderInstance&) = delete;
    SRenderInstance& operator=(const SRenderInstance&) = delete;
};

} // namespace SarvelEngine
