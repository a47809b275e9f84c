// 1,000 small particles drawn the game's way (one queued item each on list 7
// of the frame's draw list, the list drawn far to near) against the same
// quads drawn as one vertex set through the effects' set drawer, both by GL
// on Mesa's software renderer (offscreen unless SDL_VIDEODRIVER says
// otherwise). Each frame ends with a read of the 128 x 128 target, so the
// time includes the drawing itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "EngineExtensions/Particles/position_color_tex.h"
#include "fx/fx_draw.h"
#include "fx/fx_renderers.h"
#include "render/device/viewports.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;

namespace
{
constexpr int kParticles = 1000;
constexpr int kSize = 128;

// A GL device with a colour target, the view and the particles' camera set.
class CParticleDrawScope
{
  public:
    CParticleDrawScope()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        m_pScope = std::make_unique<TechniqueTest::CTechniqueScope>(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL,
                                                                     kSize, kSize);
        if (!m_pScope->IsReady() || !BeginScene())
            return;
        m_nTarget = m_pScope->MakeTarget(kSize, kSize);
        if (m_nTarget < 0 || !SetBitmapRenderTarget(m_nTarget, 0, 0, 0))
            return;
        SetRenderFlags(0x300F);
        SMatrix44 Identity = {}, Projection = {};
        for (int i = 0; i < 4; ++i)
            Identity.m_af[i][i] = Projection.m_af[i][i] = 1.0f;
        Projection.m_af[3][3] = 100.0f; // x and y from -100 to 100, depth z / 100
        SetProjection(&Projection);
        SetView(&Identity);
        FillFxAngleTables();
        for (SFxViewBasis& b : g_aFxViewBasis)
            b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        EnableViewport(0);
        m_bReady = true;
    }
    ~CParticleDrawScope()
    {
        if (m_pScope->IsReady())
            EndScene();
        ReleaseFxDrawBuffer();
    }
    bool IsReady() const { return m_bReady; }
    void Clear() const { ClearRenderTarget(3, 0, 0, 0, 1, 1, 0); }
    void Read() const { benchmark::DoNotOptimize(m_pScope->Read(m_nTarget)); }

  private:
    std::unique_ptr<TechniqueTest::CTechniqueScope> m_pScope;
    int32_t m_nTarget = -1;
    bool m_bReady = false;
};

// Small smoke puffs of one look spread over the picture.
SFxParticle Particle(int i)
{
    SFxParticle p;
    p.m_vPosition = {float((i * 37) % 190) - 95.0f, float((i * 53) % 190) - 95.0f, float(10 + i % 80)};
    p.m_fSize = 4.0f;
    p.m_nAngle = i * 11;
    p.m_aColor[3] = 128;
    p.m_nAlphaVariant = 4;
    return p;
}

void BM_FxParticlesDrawn1000(benchmark::State& p_State)
{
    CParticleDrawScope Scope;
    if (!Scope.IsReady())
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    CDrawList List(1, 0);
    CDrawList* pSaved = g_pDrawList;
    g_pDrawList = &List;
    SetFxDrawSink(nullptr, nullptr);
    auto Frame = [&] {
        Scope.Clear();
        for (int i = 0; i < kParticles; ++i)
            DrawFxParticle(Particle(i), 0);
        List.BeginDraw();
        List.Draw(e_DrawLayer_Indexed, 1u << 7, 1);
        Scope.Read();
        List.NextFrame();
        GetFramePool()->NextBuffer();
    };
    Frame();
    for (auto _ : p_State)
        Frame();
    g_pDrawList = pSaved;
    p_State.SetItemsProcessed(p_State.iterations() * kParticles);
}
BENCHMARK(BM_FxParticlesDrawn1000)->Unit(benchmark::kMillisecond);

// The peer: the same quads, built once, uploaded and drawn as one set each frame.
void BM_FxParticlesOneSet1000(benchmark::State& p_State)
{
    CParticleDrawScope Scope;
    if (!Scope.IsReady())
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    std::vector<SFxDrawItem> aItems;
    SetFxDrawSink([](const SFxDrawItem& p_rItem, void* p_pUser) {
        static_cast<std::vector<SFxDrawItem>*>(p_pUser)->push_back(p_rItem);
    }, &aItems);
    for (int i = 0; i < kParticles; ++i)
        DrawFxParticle(Particle(i), 0);
    SetFxDrawSink(nullptr, nullptr);
    std::vector<SFxDrawVertex> aVertices;
    for (const SFxDrawItem& r : aItems)
        for (int k : {0, 1, 2, 0, 2, 3})
            aVertices.push_back(r.m_aVertices[k]);
    SFxBatch Set;
    Set.m_pVertices = aVertices.data();
    Set.m_nVertexCount = int32_t(aVertices.size());
    Set.m_pfnTechnique = &PositionColorTexTechnique;
    Set.m_bHasTransparencyType = true;
    Set.m_fTransparencyType = aItems.empty() ? 1.0f : aItems[0].m_Header.m_fTransparencyType;
    Set.m_nSerial = 0; // uploaded again every frame, as the game's particles are
    auto Frame = [&] {
        Scope.Clear();
        DrawFxBatchNow(Set, 0);
        Scope.Read();
    };
    Frame();
    for (auto _ : p_State)
        Frame();
    p_State.SetItemsProcessed(p_State.iterations() * kParticles);
}
BENCHMARK(BM_FxParticlesOneSet1000)->Unit(benchmark::kMillisecond);
} // namespace
