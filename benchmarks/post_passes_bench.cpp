// The frame's post passes at 1280 x 720 on Mesa's software renderer
// (offscreen unless SDL_VIDEODRIVER says otherwise), each against a plain
// full-screen copy of the same picture: depth of field, morphological
// anti-aliasing, bloom and the screen deformation. The picture is a
// checkerboard of 8-pixel squares with depths spread over the range, so the
// anti-aliasing finds edges and every layer of the depth of field has work.
// Each pass ends with a 1 x 1 read so that the time includes the drawing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "EngineExtensions/AntiAliasing/area_map.h"
#include "EngineExtensions/AntiAliasing/morphological_aa.h"
#include "EngineExtensions/Bloom/bloom.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/DepthOfField/depth_of_field.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Builds a full set of post-pass targets and input pictures on an offscreen GL device, then times
// one pass per benchmark. CPostScope owns the device, the bitmaps and the effects, and has one
// method per pass. RunPass makes a fresh scope for each benchmark, refills the scene target with
// timing paused, and then times the pass together with the one-pixel read in Finish. The passes
// share the scene target as input and leave their result in the free target, apart from bloom,
// which writes back into the scene.
constexpr int32_t kWidth = 1280, kHeight = 720;

Gpu::EBackend Offscreen()
{
    // The last argument 0 keeps a value already set in the environment, so a run can be shown on a
    // real display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return Gpu::e_Backend_GL;
}

// Takes a handle first and then the resource behind it. When either step fails the result is -1,
// which the constructor tests for at its end.
int32_t MakeBitmap(uint32_t p_nFlags, int32_t p_nWidth, int32_t p_nHeight)
{
    SBitmapDesc Desc;
    Desc.m_nHandle = CreateBitmap(nullptr);
    Desc.m_nFlags = p_nFlags;
    Desc.m_nWidth = uint32_t(p_nWidth);
    Desc.m_nHeight = uint32_t(p_nHeight);
    Desc.m_nLevels = 1;
    return Desc.m_nHandle >= 0 && CreateBitmapResource(&Desc) ? Desc.m_nHandle : -1;
}

// A texture bitmap holding the pixels (top row first).
int32_t MakeTexture(const std::vector<uint32_t>& p_aPixels)
{
    const int32_t n = MakeBitmap(e_BitmapFlag_Create, kWidth, kHeight);
    CBitmap* pBitmap = GetBitmap(n);
    void* pBits = n >= 0 ? LockBitmap(n, 0, 0) : nullptr;
    if (pBitmap == nullptr || pBits == nullptr)
        return -1;
    // A row in the locked memory may be longer than 1280 * 4 = 5120 bytes, so rows are copied one
    // at a time. A pitch of 0 is taken as tightly packed.
    const uint32_t nPitch = pBitmap->m_nRowPitch != 0 ? pBitmap->m_nRowPitch : kWidth * 4;
    for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(pBits) + size_t(y) * nPitch, &p_aPixels[size_t(y) * kWidth], kWidth * 4);
    // The pixels are written and the lock is gone before the texture is made from the bitmap.
    UnlockBitmap(n, 0);
    CreateTexture(n);
    return n;
}

// Everything a pass needs, set up once and kept for the whole benchmark. Callers must test IsReady
// before running a pass.
class CPostScope
{
  public:
    CPostScope() : m_Scope(Offscreen(), kWidth, kHeight, QELBRIN_DATA_DIR "/Shaders")
    {
        // m_bReady is still false here, so RunPass skips the benchmark with an error.
        if (!m_Scope.IsReady())
            return;
        RegisterGameSemantics();
        // No pointer is kept here: the object is reached through g_pRenderTargetPool, which the
        // destructor deletes. The two effects below work the same way through their own globals.
        new CRenderTargetPool();
        std::vector<uint32_t> aColor, aDepth, aMap;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
            {
                // Odd sums of the square indices are light: (8, 0) gives 1 and is light, (0, 0)
                // and (8, 8) give 0 and 2 and are dark.
                aColor.push_back(((x / 8 + y / 8) & 1) ? 0xFFF0F0F0u : 0xFF202020u);
                // Depth rises from left to right and goes into bits 16 to 23: x = 0 gives 0, x =
                // 640 gives 127 and x = 1279 gives 254.
                const uint32_t nDepth = uint32_t(255 * x / kWidth);
                aDepth.push_back(0xFF000000u | (nDepth << 16));
                // Columns 401 to 879 get a different value from the rest, so the deformation map
                // has two regions with hard edges.
                aMap.push_back(x > 400 && x < 880 ? 0x40C08000u : 0x00808000u);
            }
        m_nScene = MakeBitmap(e_BitmapFlag_Create | e_BitmapFlag_RenderTarget, kWidth, kHeight);
        m_nFree = MakeBitmap(e_BitmapFlag_Create | e_BitmapFlag_RenderTarget, kWidth, kHeight);
        m_nColor = MakeTexture(aColor);
        m_nDepth = MakeTexture(aDepth);
        m_nMap = MakeTexture(aMap);
        m_nProbe = MakeBitmap(e_BitmapFlag_Create | e_BitmapFlag_RenderTarget, 1, 1);
        // The area map is written to disk before the anti-aliasing is set up. Its texture handle
        // is among the things tested for m_bReady.
        std::filesystem::create_directories(m_Scope.Data(kAreaMapFolder));
        const std::vector<uint8_t> aArea = BuildAreaMapFile();
        if (FILE* pFile = std::fopen(m_Scope.Data(std::string(kAreaMapFolder) + kAreaMapFileName).c_str(), "wb"))
        {
            std::fwrite(aArea.data(), 1, aArea.size(), pFile);
            std::fclose(pFile);
        }
        // The scene stays open for the life of the object and is closed by the destructor.
        BeginScene();
        SetEngineViewport(0, 0, kWidth, kHeight);
        (new SDepthOfField(kWidth, kHeight))->CreateTargets(kWidth, kHeight);
        (new SMorphologicalAA())->Setup(kWidth, kHeight);
        EngineUpdate(true);
        // Set again after EngineUpdate, so that the bloom setup starts with the full frame as its
        // viewport.
        SetEngineViewport(0, 0, kWidth, kHeight);
        // Source and destination are chosen before the targets are set up. Both are the scene, so
        // bloom changes the picture it reads.
        g_BloomTargets.m_nSource = g_BloomTargets.m_nDestination = m_nScene;
        SetupBloomTargets();
        // One missing target makes the whole scope unusable, so a pass is not timed with part of
        // its work left out.
        m_bReady = m_nScene >= 0 && m_nFree >= 0 && m_nColor >= 0 && m_nDepth >= 0 && m_nMap >= 0 && m_nProbe >= 0 &&
                   g_pDepthOfField->IsReady() && g_pMorphologicalAA->m_nAreaTexture >= 0 &&
                   g_BloomTargets.m_nVertical >= 0;
    }
    // The effects and the target pool go first. m_Scope is a member, so it is destroyed after this
    // body and the device is still there for these releases.
    ~CPostScope()
    {
        EndScene();
        ReleaseBloomTargets();
        delete g_pDepthOfField;
        delete g_pMorphologicalAA;
        delete g_pRenderTargetPool;
    }
    bool IsReady() const { return m_bReady; }

    // The item is shared with ScreenDeform, which sets two more inputs, so old handles are cleared
    // before each use.
    void Copy(int32_t p_nFrom, int32_t p_nTo)
    {
        m_Item.ClearValues();
        m_Item.SetGameHandle(e_GameSemantic_PassInput0, p_nFrom);
        m_Item.SetGameHandle(e_GameSemantic_PassOutput, p_nTo);
        RunScreenPass(&CopyShaderTechnique, m_Item);
    }
    // The scene target refilled with the picture (outside the timing).
    void Reset()
    {
        Copy(m_nColor, m_nScene);
        // Waits for the refill, which would otherwise be charged to the pass timed next.
        Finish(m_nScene);
    }
    // The 1 x 1 read that waits for the drawing.
    void Finish(int32_t p_nFrom)
    {
        // The probe is drawn from the result of the pass, so reading it back has to wait for that
        // pass. With one pixel the read itself costs little.
        Copy(p_nFrom, m_nProbe);
        std::vector<uint32_t> aPixel;
        Gpu::CSurface* pSurface = nullptr;
        if (CBitmap* pBitmap = GetBitmap(m_nProbe); pBitmap != nullptr && pBitmap->m_pResource != nullptr &&
                                                   pBitmap->m_pResource->GetSurfaceLevel(0, &pSurface) == Gpu::e_Result_Ok)
        {
            GetEngineDevice()->ReadSurface(pSurface, aPixel);
            // GetSurfaceLevel hands over a reference, which is given back after the read.
            pSurface->Release();
        }
    }

    // The baseline. It ends with the same Finish as the other passes, so that cost is part of
    // every figure.
    void PlainCopy()
    {
        Copy(m_nScene, m_nFree);
        Finish(m_nFree);
    }
    void DepthOfField()
    {
        g_pDepthOfField->Apply(m_nFree, m_nScene, m_nDepth);
        Finish(m_nFree);
    }
    void AntiAliasing()
    {
        RestoreBackBuffer();
        ClearRenderTarget(4, 0, 0, 0, 0, 1.0f, 0);
        // Saved and restored around the pass, so its state changes do not carry over into the copy
        // that Finish makes.
        PushRenderState();
        g_pMorphologicalAA->Apply(m_nFree, m_nScene);
        PopRenderState();
        Finish(m_nFree);
    }
    void Bloom()
    {
        // Inside the timing, so the bloom figure includes this update.
        EngineUpdate(true);
        RenderBloom();
        Finish(m_nScene);
    }
    void ScreenDeform()
    {
        m_Item.ClearValues();
        m_Item.SetGameHandle(e_GameSemantic_PassInput0, m_nScene);
        m_Item.SetGameHandle(e_GameSemantic_PassInput1, m_nMap);
        // A bloom target made by the constructor. RenderBloom has not run in this scope.
        m_Item.SetGameHandle(e_GameSemantic_PassInput2, g_BloomTargets.m_nHorizontal);
        m_Item.SetGameHandle(e_GameSemantic_PassOutput, m_nFree);
        RunScreenPass(&BlurContrastDeformTechnique, m_Item);
        Finish(m_nFree);
    }

  private:
    // Declared first, so it is built before the other members and destroyed after them.
    ResourceTest::CResourceScope m_Scope;
    STechniqueItem m_Item;
    bool m_bReady = false;
    int32_t m_nScene = -1, m_nFree = -1, m_nColor = -1, m_nDepth = -1, m_nMap = -1, m_nProbe = -1;
};

// The pass is a template argument, so the member to call is fixed at compile time.
template <void (CPostScope::*Pass)()>
void RunPass(benchmark::State& p_rState)
{
    CPostScope Scope;
    if (!Scope.IsReady())
    {
        p_rState.SkipWithError("no GL device or post targets");
        return;
    }
    for (auto _ : p_rState)
    {
        // The refill is needed on each round because bloom writes into the scene target. The pause
        // keeps it out of the result.
        p_rState.PauseTiming();
        Scope.Reset();
        p_rState.ResumeTiming();
        (Scope.*Pass)();
    }
}

void BM_PostPlainCopy(benchmark::State& p_rState)
{
    RunPass<&CPostScope::PlainCopy>(p_rState);
}
// With a fixed count the library does not go on until its minimum time is reached, which would
// also repeat the untimed refills.
BENCHMARK(BM_PostPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PostDepthOfField(benchmark::State& p_rState)
{
    RunPass<&CPostScope::DepthOfField>(p_rState);
}
BENCHMARK(BM_PostDepthOfField)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PostAntiAliasing(benchmark::State& p_rState)
{
    RunPass<&CPostScope::AntiAliasing>(p_rState);
}
BENCHMARK(BM_PostAntiAliasing)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PostBloom(benchmark::State& p_rState)
{
    RunPass<&CPostScope::Bloom>(p_rState);
}
BENCHMARK(BM_PostBloom)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PostScreenDeform(benchmark::State& p_rState)
{
    RunPass<&CPostScope::ScreenDeform>(p_rState);
}
BENCHMARK(BM_PostScreenDeform)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
