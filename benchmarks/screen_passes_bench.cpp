// A full-screen blur (vertical then horizontal, BlurRenderTarget) of a
// 1280 x 720 target against a plain copy of the same target (the copy
// technique), both through the engine on Mesa's software renderer
// (offscreen unless SDL_VIDEODRIVER says otherwise). Each pass ends with a
// 1 x 1 read of its result, so the time includes the drawing itself.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_module_config.h"
#include "render/engine/engine_modules.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_registration.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"

using namespace SarvelEngine;

namespace
{

// Draws full-screen passes between 1280 x 720 render targets and times each one until a texel of
// its result is back in memory. CScreenPassScope holds the device, the engine modules and the
// targets for the length of one benchmark. A benchmark checks IsReady, calls Begin, then in its
// loop draws a pass and calls Finish on the result; EndScene comes after the loop, before the
// scope is destroyed.
constexpr uint32_t kWidth = 1280, kHeight = 720;

class CScreenPassScope
{
  public:
    CScreenPassScope()
    {
        // The last argument 0 means no overwrite, so a driver already chosen in the environment
        // stays in force.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetDataRoot(QELBRIN_DATA_DIR);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        // Create returns 0 on success. An early return leaves m_bReady false, which is how a
        // benchmark learns that the setup failed.
        if (m_pWrapper->Create(nullptr, int(kWidth), int(kHeight), 32, 1, 1, 0, 1) != 0)
            return;
        SEngineModuleConfig Config;
        SetDefaultEngineModuleConfig(&Config);
        if (!InitEngineModules(&Config))
            return;
        for (int32_t i = 0; i < kShaderFolderCount; ++i)
            SetShaderPath(i, i == 0 ? "/Shaders/" : nullptr);
        RegisterGameSemantics();
        m_nA = Target(kWidth, kHeight);
        m_nB = Target(kWidth, kHeight);
        m_nC = Target(kWidth, kHeight);
        m_nProbe = Target(1, 1);
        // Target gives -1 on failure, so a single missing target makes the whole scope not ready.
        m_bReady = m_nA >= 0 && m_nB >= 0 && m_nC >= 0 && m_nProbe >= 0;
        if (m_bReady)
        {
            // Something to blur: a ramp copied in once.
            SetBitmapRenderTarget(m_nA, 0, 0, 0);
            ClearRenderTarget(1, 0.2f, 0.6f, 0.9f, 1.0f, 1.0f, 0);
            RestoreBackBuffer();
        }
    }
    ~CScreenPassScope()
    {
        // The modules shut down while the device wrapper still exists, so the reset has to stay
        // after this call.
        ShutdownEngineModules();
        m_pWrapper.reset();
    }
    bool IsReady() const { return m_bReady; }
    int32_t Target(uint32_t w, uint32_t h)
    {
        SBitmapDesc Desc;
        Desc.m_nHandle = CreateBitmap(nullptr);
        Desc.m_nFlags = e_BitmapFlag_Create | e_BitmapFlag_RenderTarget;
        Desc.m_nWidth = w;
        Desc.m_nHeight = h;
        // The handle is tested first, so no resource is asked for with a negative one; a failure
        // of either step gives -1.
        return Desc.m_nHandle >= 0 && CreateBitmapResource(&Desc) ? Desc.m_nHandle : -1;
    }
    void Copy(int32_t p_nSource, int32_t p_nDestination)
    {
        STechniqueItem Item;
        Item.SetGameHandle(e_GameSemantic_PassInput0, p_nSource);
        Item.SetGameHandle(e_GameSemantic_PassOutput, p_nDestination);
        RunScreenPass(&CopyShaderTechnique, Item);
    }
    // Waits for the pass: one texel of its result read back.
    void Finish(int32_t p_nResult)
    {
        // The probe depends on the finished result, so reading it back waits for the pass while
        // only one texel is transferred. This small copy is part of the time of both benchmarks.
        Copy(p_nResult, m_nProbe);
        Gpu::CSurface* pSurface = nullptr;
        if (Gpu::Succeeded(GetBitmap(m_nProbe)->m_pResource->GetSurfaceLevel(0, &pSurface)))
        {
            m_pWrapper->GetDevice()->ReadSurface(pSurface, m_aProbe);
            pSurface->Release();
        }
        // The passes' item values come from the frame pool.
        GetFramePool()->NextBuffer();
    }
    // Opens the scene the passes draw in. The caller must close it with EndScene, as the
    // destructor does not.
    void Begin()
    {
        SetVertexComponentType(7, -1);
        BeginScene();
    }

    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    int32_t m_nA = -1, m_nB = -1, m_nC = -1, m_nProbe = -1;
    bool m_bReady = false;
    std::vector<uint32_t> m_aProbe;
};

void BM_ScreenBlur1280x720(benchmark::State& p_State)
{
    CScreenPassScope Scope;
    if (!Scope.IsReady())
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    Scope.Begin();
    for (auto _ : p_State)
    {
        BlurRenderTarget(Scope.m_nA, Scope.m_nB, Scope.m_nC);
        Scope.Finish(Scope.m_nC);
    }
    // Scope is destroyed at the closing brace, so the scene ends while the device still exists.
    EndScene();
}
BENCHMARK(BM_ScreenBlur1280x720)->Unit(benchmark::kMillisecond);

void BM_ScreenCopy1280x720(benchmark::State& p_State)
{
    CScreenPassScope Scope;
    if (!Scope.IsReady())
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    Scope.Begin();
    for (auto _ : p_State)
    {
        Scope.Copy(Scope.m_nA, Scope.m_nC);
        Scope.Finish(Scope.m_nC);
    }
    EndScene();
}
BENCHMARK(BM_ScreenCopy1280x720)->Unit(benchmark::kMillisecond);

} // namespace
