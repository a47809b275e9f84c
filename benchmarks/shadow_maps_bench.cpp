// The shadow maps on Mesa's software renderer (offscreen unless
// SDL_VIDEODRIVER says otherwise), on a small scene: a ground plane and a
// 4 x 4 grid of cubes seen from above at 640 x 360. Rows: the sun's three
// cascades (1024 x 1024 each), one spot light's 512 x 512 map drawn every
// frame, and the same spot light holding the static cache with every caster
// still (its own map then takes no caster). Each iteration draws the map(s)
// of one frame and ends with a 1 x 1 read of the last map, so that the time
// includes the drawing; building the frame's draw list is not counted.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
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
#include "render/gpu/gpu_resources.h"
#include "scene/instances/sarvel_light.h"
#include "support/bench_scene.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

using SClock = std::chrono::steady_clock;
constexpr int32_t kCubes = 16;

enum EShadowCase
{
    e_Case_SunCascades,
    e_Case_SpotEveryFrame,
    e_Case_SpotCached
};

class CShadowScope
{
  public:
    explicit CShadowScope(EShadowCase p_eCase)
        : m_Scope(DeferredScene::OffscreenBackend(), 640, 360, QELBRIN_DATA_DIR "/Shaders")
    {
        if (!m_Scope.IsReady())
            return;
        std::vector<int32_t> aModels;
        if (!DeferredScene::SetUpPlainScene(m_Scope,
                                            {{"ground.msh", DeferredScene::BuildGroundMesh("plain")},
                                             {"cube.msh", DeferredScene::BuildCubeMesh("plain")}},
                                            aModels))
            return;
        m_nGround = aModels[0];
        m_nCube = aModels[1];
        ResetLights();
        CreateLevelRenderTargets();
        SetupLevelLighting();
        m_nWidth = GetBackBufferWidth();
        m_nHeight = GetBackBufferHeight();
        m_nProbe = DeferredScene::MakeProbeTarget();
        if (g_pLightsManager == nullptr)
            return;
        const float afWhite[3] = {1, 1, 1};
        g_pLightsManager->SetSunValues(0, 0.0f, 0.7853982f, afWhite, 1.0f);
        if (p_eCase == e_Case_SunCascades)
            m_pRecord = g_pLightsManager->GetShadowLight(g_pLightsManager->GetSunLight(0));
        else
        {
            auto* p = new CSarvelBaseLight();
            p->m_nType = 6;
            p->m_fRange1 = 900.0f;
            p->m_afPosition[1] = 400.0f;
            p->m_afPosition[3] = 1.0f;
            p->m_afDirection[1] = -1.0f;
            p->m_fSpotValue1 = p->m_fSpotValue2 = 1.7f;
            p->m_afColour[0] = p->m_afColour[1] = p->m_afColour[2] = 1.0f;
            p->SetIntensity(1.0f);
            const int32_t nLight = RegisterLight(p, 0xFFFFFFFFu);
            if (nLight < 0)
            {
                delete p;
                return;
            }
            m_pRecord = g_pLightsManager->GetShadowLight(nLight);
            m_pRecord->SetLight(nLight);
            m_pRecord->SetShadowTargets(3, -1, -1, -1);
            m_pRecord->m_bUpdateEveryFrame = p_eCase == e_Case_SpotEveryFrame;
        }
        m_aGround = DeferredScene::Placement(3000.0f, 0, 0, 0);
        m_Ground.m_pPalette = &m_aGround;
        m_Ground.m_fRadius = 5000.0f;
        m_Ground.m_nFlags = kRenderInstanceStillCaster;
        for (int32_t i = 0; i < kCubes; ++i)
        {
            m_aCubes[i] = DeferredScene::Placement(30.0f, 120.0f * float(i % 4) - 180.0f, 30.0f,
                                                   120.0f * float(i / 4) - 180.0f);
            m_Cubes[i].m_pPalette = &m_aCubes[i];
            m_Cubes[i].m_nGameInstance = 1 + i;
            m_Cubes[i].m_fRadius = 5000.0f;
            m_Cubes[i].m_nFlags = kRenderInstanceStillCaster;
        }
        m_bReady = m_nGround >= 0 && m_nCube >= 0 && m_nProbe >= 0 && g_pFrameTargets != nullptr &&
                   m_pRecord != nullptr && m_pRecord->m_apColorTargets[0] != nullptr;
        // The first frames load the shaders and, for the cached case, fill the cache.
        for (int k = 0; m_bReady && k < 3; ++k)
            Frame();
    }
    ~CShadowScope()
    {
        if (g_pRenderTargetPool != nullptr)
            ReleaseLevelRenderTargets();
        DeleteLightsManager();
        ResetLights();
    }
    bool IsReady() const { return m_bReady; }

    // One frame's maps of the record: the seconds they took.
    double Frame()
    {
        const float afEye[3] = {0.0f, 700.0f, -200.0f}, afAt[3] = {0.0f, 0.0f, 0.0f};
        DeferredScene::SetCamera(afEye, afAt, m_nWidth, m_nHeight);
        HandOffFogSettings();
        EngineUpdate(true);
        m_Ground.m_pParams = nullptr;
        SubmitPolygonalInstance(m_nGround, &m_Ground, 1, nullptr);
        for (SRenderInstance& Cube : m_Cubes)
        {
            Cube.m_pParams = nullptr;
            SubmitPolygonalInstance(m_nCube, &Cube, 1, nullptr);
        }
        UpdateFrameLights();
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        BeginScene();
        ResetRenderState();
        const SClock::time_point Start = SClock::now();
        m_pRecord->RenderShadowMap();
        Read(m_pRecord->m_apColorTargets[0]->m_nBitmap);
        const double d = std::chrono::duration<double>(SClock::now() - Start).count();
        EndScene();
        return d;
    }

  private:
    // A 1 x 1 copy of the map read back: waits for the map's drawing.
    void Read(int32_t p_nMap)
    {
        m_Item.ClearValues();
        m_Item.SetGameHandle(e_GameSemantic_PassInput0, p_nMap);
        m_Item.SetGameHandle(e_GameSemantic_PassOutput, m_nProbe);
        RunScreenPass(&CopyShaderTechnique, m_Item);
        DeferredScene::ReadProbe(m_nProbe);
    }

    ResourceTest::CResourceScope m_Scope;
    bool m_bReady = false;
    int32_t m_nGround = -1, m_nCube = -1, m_nProbe = -1;
    int32_t m_nWidth = 0, m_nHeight = 0;
    SShadowLight* m_pRecord = nullptr;
    SMatrix34 m_aGround;
    SRenderInstance m_Ground;
    SMatrix34 m_aCubes[kCubes];
    SRenderInstance m_Cubes[kCubes];
    STechniqueItem m_Item;
};

void BM_ShadowMaps(benchmark::State& p_rState)
{
    CShadowScope Scope(EShadowCase(p_rState.range(0)));
    if (!Scope.IsReady())
    {
        p_rState.SkipWithError("no GL device or scene");
        return;
    }
    for (auto _ : p_rState)
        p_rState.SetIterationTime(Scope.Frame());
}
BENCHMARK(BM_ShadowMaps)
    ->ArgName("case")
    ->Arg(e_Case_SunCascades)
    ->Arg(e_Case_SpotEveryFrame)
    ->Arg(e_Case_SpotCached)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

} // namespace
