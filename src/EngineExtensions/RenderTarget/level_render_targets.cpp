#include "EngineExtensions/RenderTarget/level_render_targets.h"

#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"

void CreateLevelRenderTargets()
{
    if (g_pRenderTargetPool == nullptr)
        new CRenderTargetPool();
    CreateBlurTargets();
}

void ReleaseLevelRenderTargets()
{
    ReleaseMaskDepthTarget();
    delete g_pRenderTargetPool;  // clears the global
}
