// The light pass on Mesa's software renderer (offscreen unless
// SDL_VIDEODRIVER says otherwise): CPU time per frame of the lights with 1,
// 16 and 64 point lights in view over a ground plane, that is the main
// thread's light items (fades and volumes) plus the drawing thread's light
// pass calls (stencil and light passes of every volume, the suns' quad).
// The iteration time is that sum; the rest of the frame is not counted.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "scene/instances/sarvel_light.h"
#include "support/bench_scene.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

using SClock = std::chrono::steady_clock;
// Seconds spent inside the light pass during the frame in progress. Frame clears it just before it
// renders and reads it just after, so it never carries time from one frame into the next.
double s_dPassSeconds = 0.0;

// Stands in for the plain light pass through SetLightPass, so the frame code calls it with no
// knowledge of the timing. It takes no arguments, which is why the time goes out through
// s_dPassSeconds.
void TimedLightPass()
{
    const SClock::time_point Start = SClock::now();
    RunLightPass();
    // Added and not assigned, so that several light passes within one frame would all count.
    s_dPassSeconds += std::chrono::duration<double>(SClock::now() - Start).count();
}

class CLightsScope
{
  public:
    // Builds the scene, the targets and the lights, then draws one untimed frame. Each early
    // return leaves m_bReady false, which the benchmark reports as a skip.
    explicit CLightsScope(int32_t p_nLights)
        : m_Scope(DeferredScene::OffscreenBackend(), 640, 360, QELBRIN_DATA_DIR "/Shaders")
    {
        if (!m_Scope.IsReady())
            return;
        std::vector<int32_t> aModels;
        if (!DeferredScene::SetUpPlainScene(m_Scope, {{"ground.msh", DeferredScene::BuildGroundMesh("plain")}},
                                            aModels))
            return;
        m_nGround = aModels[0];
        ResetLights();
        CreateLevelRenderTargets();
        SetupLevelLighting();
        // Set before the first Frame call, since the pass time stays zero unless the frame goes
        // through this wrapper.
        SetLightPass(&TimedLightPass);
        m_nWidth = GetBackBufferWidth();
        m_nHeight = GetBackBufferHeight();
        // A grid of point lights over the ground in front of the camera.
        for (int32_t i = 0; i < p_nLights; ++i)
        {
            // Rows of eight, 100 units apart: light 0 stands at x -350, z 100 and light 9 at x
            // -250, z 200. With 64 lights the grid spans x -350 to 350 and z 100 to 800.
            auto* p = new CSarvelBaseLight();
            p->m_nType = 3;
            p->m_fRange1 = 150.0f;
            p->m_afPosition[0] = 100.0f * float(i % 8) - 350.0f;
            p->m_afPosition[1] = 60.0f;
            p->m_afPosition[2] = 100.0f * float(i / 8) + 100.0f;
            p->m_afColour[0] = p->m_afColour[1] = p->m_afColour[2] = 1.0f;
            p->SetIntensity(1.0f);
            // A negative result means the light was not taken, so it is still owned here and must
            // be deleted. Lights that were taken are left to the engine and are not deleted by
            // this class.
            if (RegisterLight(p, 0xFFFFFFFFu) < 0)
            {
                delete p;
                return;
            }
        }
        m_aGround = DeferredScene::Placement(3000.0f, 0, 0, 2500.0f);
        // The instance holds the address of a member of this same object, so a copied or moved
        // scope would point at the old object's matrix.
        m_Ground.m_pPalette = &m_aGround;
        m_Ground.m_fRadius = 5000.0f;
        m_bReady = m_nGround >= 0 && g_pFrameTargets != nullptr && g_pLightsManager != nullptr;
        // The first frame loads the shaders: not counted.
        int32_t nVolumes = 0;
        if (m_bReady)
            Frame(&nVolumes);
    }
    ~CLightsScope()
    {
        SetLightPass(&RunStandInLightPass);
        if (g_pRenderTargetPool != nullptr)
            ReleaseLevelRenderTargets();
        DeleteLightsManager();
        ResetLights();
    }
    bool IsReady() const { return m_bReady; }

    // One level frame: the seconds the lights took on both sides.
    double Frame(int32_t* p_pnVolumes)
    {
        // The camera looks at z 450, the middle of the full grid's rows (100 to 800), from above
        // and behind the first row.
        const float afEye[3] = {0.0f, 600.0f, -300.0f}, afAt[3] = {0.0f, 0.0f, 450.0f};
        DeferredScene::SetCamera(afEye, afAt, m_nWidth, m_nHeight);
        HandOffFogSettings();
        EngineUpdate(true);
        // The same instance is submitted every frame, so whatever an earlier frame left in this
        // pointer is dropped first.
        m_Ground.m_pParams = nullptr;
        SubmitPolygonalInstance(m_nGround, &m_Ground, 1, nullptr);
        // The first timed part covers UpdateFrameLights alone; submitting the ground and unlocking
        // the vertices stay outside it.
        const SClock::time_point Start = SClock::now();
        UpdateFrameLights();
        const double dBuild = std::chrono::duration<double>(SClock::now() - Start).count();
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        *p_pnVolumes = g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_Indexed, 1u << e_LightList_Point);
        BeginScene();
        ResetRenderState();
        RestoreBackBuffer();
        Gpu::CDevice* pDevice = GetEngineDevice();
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
        SetEngineViewport(0, 0, m_nWidth, m_nHeight);
        ClearRenderTarget(7, 0.0f, 0.0f, 0.1f, 1.0f, 1.0f, 0);
        // Cleared as late as possible, so that only the passes of the RenderLevelFrame call below
        // are summed.
        s_dPassSeconds = 0.0;
        RenderLevelFrame(SLevelFrameSteps());
        EndScene();
        return dBuild + s_dPassSeconds;
    }

  private:
    // Declared first, so it is built before the other members and destroyed after them.
    ResourceTest::CResourceScope m_Scope;
    bool m_bReady = false;
    int32_t m_nGround = -1;
    int32_t m_nWidth = 0, m_nHeight = 0;
    SMatrix34 m_aGround;
    SRenderInstance m_Ground;
};

void BM_LightPassPointLights(benchmark::State& p_rState)
{
    CLightsScope Scope(int32_t(p_rState.range(0)));
    if (!Scope.IsReady())
    {
        p_rState.SkipWithError("no GL device or scene");
        return;
    }
    int32_t nVolumes = 0;
    // With manual time the library takes the seconds given here and ignores its own clock for the
    // iteration time, so the untimed parts of Frame do not show in the result.
    for (auto _ : p_rState)
        p_rState.SetIterationTime(Scope.Frame(&nVolumes));
    // The count of the last frame; the camera and the lights do not move, so one frame stands for
    // all.
    p_rState.counters["volumes_per_frame"] = double(nVolumes);
}
BENCHMARK(BM_LightPassPointLights)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

} // namespace
