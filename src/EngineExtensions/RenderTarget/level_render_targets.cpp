#include "EngineExtensions/RenderTarget/level_render_targets.h"

#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "EngineExtensions/TextureSwap/texture_swap_table.h"

void CreateLevelRenderTargets(bool p_bDebugTuning)
{
    if (g_pRenderTargetPool == nullptr)
        new CRenderTargetPool();
    // The frame's targets (they add the blur targets too), the volume-fog
    // map and the level's (empty) texture swap table.
    if (g_pFrameTargets == nullptr)
        new SFrameTargets();
    SetupFrameTargets(p_bDebugTuning);
    if (g_pVolumeFogMap == nullptr)
        new SVolumeFogMap();
    SetupVolumeFogMap();
    if (g_pTextureSwapTable == nullptr)
        new CTextureSwapTable();
}

void ReleaseLevelRenderTargets()
{
    SFrameTargets* pTargets = g_pFrameTargets;
    ReleaseFrameTargets();
    delete pTargets;
    delete g_pVolumeFogMap;
    delete g_pTextureSwapTable;
    ReleaseMaskDepthTarget();
    delete g_pRenderTargetPool;  // clears the global
}
