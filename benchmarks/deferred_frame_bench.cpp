// The deferred level frame on Mesa's software renderer (offscreen unless
// SDL_VIDEODRIVER says otherwise): CPU time of one frame of a small scene
// (a ground, 16 cubes and 8 two-bone strips through "Diffuse" materials)
// with the number of device draws per frame, and the cost of a skinned
// character: 200 strips of 20 bones drawn into the geometry buffer. Each
// frame ends with a 1 x 1 read so that the time includes the drawing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_registration.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "support/bench_scene.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Draws complete level frames offscreen and reports their time, draws and triangles.
// CDeferredScope brings up the device, four generated models, the level's render targets and a
// probe target, and counts as ready only if all of that worked; Frame may be called only then.
// Frame queues either the mixed scene or the characters, renders the queue through the level's
// passes and finishes with the probe read. Poses, placements and instances are members because the
// queued items refer to them by pointer until the drawing is done.
constexpr int32_t kCubes = 16, kStrips = 8, kCharacters = 200, kCharacterBones = 20;

class CDeferredScope
{
  public:
    CDeferredScope() : m_Scope(DeferredScene::OffscreenBackend(), 640, 360, QELBRIN_DATA_DIR "/Shaders")
    {
        // Each early return leaves m_bReady false, which the benchmarks turn into a skip.
        if (!m_Scope.IsReady())
            return;
        using namespace DeferredScene;
        std::vector<int32_t> aModels;
        if (!SetUpPlainScene(m_Scope,
                             {{"ground.msh", BuildGroundMesh("plain")},
                              {"cube.msh", BuildCubeMesh("plain")},
                              {"strip.msh", BuildSkinnedStripMesh("plain", 2, 100.0f)},
                              {"body.msh", BuildSkinnedStripMesh("plain", kCharacterBones, 10.0f)}},
                             aModels))
            return;
        // The indices follow the order of the mesh list above: ground, cube, strip, body.
        m_nGround = aModels[0];
        m_nCube = aModels[1];
        m_nStrip = aModels[2];
        m_nBody = aModels[3];
        CreateLevelRenderTargets();
        // Camera and viewport use the size the engine reports, not the one that was asked for.
        m_nWidth = GetBackBufferWidth();
        m_nHeight = GetBackBufferHeight();
        m_nProbe = MakeProbeTarget();
        m_bReady = m_nGround >= 0 && m_nCube >= 0 && m_nStrip >= 0 && m_nBody >= 0 && g_pFrameTargets != nullptr &&
                   m_nProbe >= 0;
        // Poses: every bone of a character turned a little more than the last.
        m_aPose.resize(size_t(kCharacterBones));
        // Scale 1 with a sideways offset of i % 3 - 1, so the bones go -1, 0, 1, -1 and so on.
        for (int32_t i = 0; i < kCharacterBones; ++i)
            m_aPose[size_t(i)] = DeferredScene::Placement(1.0f, float(i % 3) - 1.0f, 0.0f, 0.0f);
        // Bone 0 stays in place and bone 1 makes a quarter turn about 100, the length the strip
        // mesh was built with.
        m_aTwoBones[0] = DeferredScene::Placement(1.0f, 0, 0, 0);
        m_aTwoBones[1] = DeferredScene::QuarterTurnAbout(100.0f);
    }
    ~CDeferredScope()
    {
        // The pool may be missing when setup failed. This body runs before m_Scope is destroyed,
        // so the device is still there for the release.
        if (g_pRenderTargetPool != nullptr)
            ReleaseLevelRenderTargets();
    }
    bool IsReady() const { return m_bReady; }
    // One level frame; the device draws it made (one per queued item and
    // per screen pass) and the triangles of the items.
    uint32_t Frame(bool p_bCharacters, uint32_t* p_pnTriangles = nullptr)
    {
        const float afEye[3] = {0.0f, 400.0f, -600.0f}, afAt[3] = {0.0f, 0.0f, 400.0f};
        DeferredScene::SetCamera(afEye, afAt, m_nWidth, m_nHeight);
        HandOffFogSettings();
        EngineUpdate(true);
        std::vector<SRenderInstance>& aItems = m_aInstances;
        aItems.clear();
        // 200 characters, or 1 + 16 + 8 = 25 items for the small scene.
        const size_t nCount = p_bCharacters ? size_t(kCharacters) : size_t(1 + kCubes + kStrips);
        // Swapping in a new vector gives every frame freshly initialised instances, with nothing
        // left over from the frame before.
        std::vector<SRenderInstance> aFresh(nCount);
        aItems.swap(aFresh);
        // Sized before the loop, since the palettes point at its elements: growing it later would
        // leave the earlier pointers dangling.
        m_aPlacements.resize(nCount);
        for (size_t i = 0; i < nCount; ++i)
        {
            SRenderInstance& R = aItems[i];
            R.m_fRadius = 5000.0f;
            int32_t nModel = m_nBody;
            // All characters share one palette, so they are drawn on the same spot and in the same
            // pose. The cost measured is the skinning and drawing, not posing.
            if (p_bCharacters)
                R.m_pPalette = m_aPose.data();
            else if (i == 0)
            {
                m_aPlacements[i] = DeferredScene::Placement(3000.0f, 0, 0, 2500.0f);
                R.m_pPalette = &m_aPlacements[i];
                nModel = m_nGround;
            }
            else if (i <= size_t(kCubes))
            {
                // Four columns at x = -225, -75, 75 and 225, with rows 150 apart from z = 100. As
                // i starts at 1, cube 1 lands at (-75, 100) and cube 16 alone in the fifth row at
                // (-225, 700).
                m_aPlacements[i] = DeferredScene::Placement(40.0f, 150.0f * float(i % 4) - 225.0f, 40.0f,
                                                            150.0f * float(i / 4) + 100.0f);
                R.m_pPalette = &m_aPlacements[i];
                nModel = m_nCube;
            }
            else
            {
                // The eight strips likewise share one two-bone palette and one place.
                R.m_pPalette = m_aTwoBones;
                nModel = m_nStrip;
            }
            SubmitPolygonalInstance(nModel, &R, 1, nullptr);
        }
        // Queuing wrote into the dynamic vertices, which must be unlocked before the device draws
        // from them.
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        // Taken once everything is queued and before the frame is rendered, then added to the draw
        // count below.
        const uint32_t nItems = uint32_t(g_pDrawList->CountItems(0xFFFFFFFFu, 15u, 0xFFFFFFFFu));
        BeginScene();
        ResetRenderState();
        RestoreBackBuffer();
        Gpu::CDevice* pDevice = GetEngineDevice();
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
        // Only the differences from these start values are reported. With 40 draws before, 52
        // after and 25 items, the frame made 12 + 25 = 37.
        const uint32_t nBefore = GetFrameDrawCallCount(), nTrianglesBefore = GetFramePrimitiveCount();
        SetEngineViewport(0, 0, m_nWidth, m_nHeight);
        ClearRenderTarget(7, 0.0f, 0.0f, 0.1f, 1.0f, 1.0f, 0);
        RenderLevelFrame(SLevelFrameSteps());
        // The engine counts its screen-pass draws; each queued item is one more.
        const uint32_t nDraws = GetFrameDrawCallCount() - nBefore + nItems;
        // Read before the probe work, so that adds nothing to the counts.
        if (p_pnTriangles != nullptr)
            *p_pnTriangles = GetFramePrimitiveCount() - nTrianglesBefore;
        EndScene();
        // A 1 x 1 read of the result waits for the drawing.
        SetBitmapRenderTarget(m_nProbe, 0, 0, -1);
        ClearRenderTarget(1, 0, 0, 0, 0, 1.0f, 0);
        DeferredScene::ReadProbe(m_nProbe);
        // The next frame must not start with the probe still bound as its target.
        RestoreBackBuffer();
        return nDraws;
    }

  private:
    // Declared first, so it is built before the other members and destroyed after them.
    ResourceTest::CResourceScope m_Scope;
    bool m_bReady = false;
    int32_t m_nGround = -1, m_nCube = -1, m_nStrip = -1, m_nBody = -1, m_nProbe = -1;
    int32_t m_nWidth = 0, m_nHeight = 0;
    std::vector<SMatrix34> m_aPose;
    SMatrix34 m_aTwoBones[2];
    std::vector<SMatrix34> m_aPlacements;
    std::vector<SRenderInstance> m_aInstances;
};

void BM_DeferredFrameSmallScene(benchmark::State& p_rState)
{
    CDeferredScope Scope;
    if (!Scope.IsReady())
    {
        // SkipWithError does not leave the function, so the return is needed to keep Frame from
        // running on a scope that is not ready.
        p_rState.SkipWithError("no GL device or scene");
        return;
    }
    uint32_t nDraws = 0, nTriangles = 0;
    for (auto _ : p_rState)
        nDraws = Scope.Frame(false, &nTriangles);
    p_rState.counters["draws_per_frame"] = double(nDraws);
    p_rState.counters["triangles_per_frame"] = double(nTriangles);
}
// A fixed count spares the library's search for one, which would repeat the whole device and scene
// setup.
BENCHMARK(BM_DeferredFrameSmallScene)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DeferredFrameSkinnedCharacters(benchmark::State& p_rState)
{
    CDeferredScope Scope;
    if (!Scope.IsReady())
    {
        p_rState.SkipWithError("no GL device or scene");
        return;
    }
    uint32_t nDraws = 0;
    for (auto _ : p_rState)
        nDraws = Scope.Frame(true);
    p_rState.counters["draws_per_frame"] = double(nDraws);
    p_rState.counters["characters"] = double(kCharacters);
    // Rate and invert together give seconds per character: 10 frames of 200 in 0.4 s make 5000 per
    // second, reported as 0.0002.
    p_rState.counters["per_character"] =
        benchmark::Counter(double(kCharacters) * double(p_rState.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeferredFrameSkinnedCharacters)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
