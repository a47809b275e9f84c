// One frame of the particle pools with 1,000 live particles: ageing, the
// update callbacks and the submission of one draw item each to the frame's
// draw list, next to filling the same 1,000 quads into a plain array.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "render/device/viewports.h"
#include "render/engine/draw_list.h"
#include "render/engine/mixed_allocator.h"

namespace
{
// Both benchmarks loop over this count and report items from it, so their rates per particle can
// be compared directly.
constexpr int kParticles = 1000;

// Set as the update callback of the pool's particles. The move is a fixed amount per call, not
// scaled by the frame's time step.
void Drift(SFxParticle* p)
{
    p->m_vPosition.y += 0.01f;
    p->m_nAngle += 3;
}

void BM_FxParticles1000(benchmark::State& p_State)
{
    using namespace SarvelEngine;
    CMixedAllocator* pSavedPool = g_pFramePool;
    CDrawList* pSavedList = g_pDrawList;
    // The earlier pool is only set aside, so the delete at the end frees the pool created here and
    // not the saved one.
    g_pFramePool = nullptr;
    if (!CreateFramePool(4u * 1024 * 1024, 2))
    {
        p_State.SkipWithError("no frame pool");
        return;
    }
    CDrawList List(1, 0);
    g_pDrawList = &List;
    EnableViewport(0);
    CFxParticlePools& rPools = GetFxParticlePools();
    rPools.MakeCurrent();
    rPools.Clear();
    FillFxAngleTables();
    for (int i = 0; i < kParticles; ++i)
    {
        SFxParticle* p = rPools.AllocParticle();
        // Far longer than steps of 1/60 can add up to in a run, so the live count stays at 1,000.
        p->m_fLifeTime = 1e9f;
        // Integer division makes rows of 40: particle 45 lands at x 5, y 1.
        p->m_vPosition = {float(i % 40), float(i / 40), 10.0f};
        p->m_fSize = 1.0f;
        p->m_nBlendMode = i % 9;
        p->m_pfnUpdate = &Drift;
    }
    g_fFxTimeStep = 1.0f / 60.0f;
    for (auto _ : p_State)
    {
        rPools.Update();
        // The list moves on without being drawn, so the timing covers queuing the items but not
        // rendering them.
        List.NextFrame();
        g_pFramePool->NextBuffer();
    }
    g_fFxTimeStep = 0.0f;
    rPools.Clear();
    // List is a local, so the global must let go of it before the function returns.
    g_pDrawList = pSavedList;
    delete g_pFramePool;
    g_pFramePool = pSavedPool;
    p_State.SetItemsProcessed(p_State.iterations() * kParticles);
}
BENCHMARK(BM_FxParticles1000);

// The peer: the same quads written into a plain array, no pool, no draw list.
void BM_PlainQuadFill1000(benchmark::State& p_State)
{
    std::vector<SFxDrawVertex> aVertices(size_t(kParticles) * 4);
    std::vector<SVector3> aPositions(kParticles);
    for (int i = 0; i < kParticles; ++i)
        aPositions[size_t(i)] = {float(i % 40), float(i / 40), 10.0f};
    for (auto _ : p_State)
    {
        for (int i = 0; i < kParticles; ++i)
        {
            SVector3& P = aPositions[size_t(i)];
            P.y += 0.01f;
            for (int k = 0; k < 4; ++k)
            {
                SFxDrawVertex& v = aVertices[size_t(i) * 4 + size_t(k)];
                // Corners 0 to 3 run around the edge: (-0.5, -0.5), (-0.5, 0.5), (0.5, 0.5), (0.5,
                // -0.5).
                v.m_fX = P.x + ((k & 2) != 0 ? 0.5f : -0.5f);
                v.m_fY = P.y + (k == 1 || k == 2 ? 0.5f : -0.5f);
                v.m_fZ = P.z;
                v.m_nColor = 0xFFFFFFFFu;
                v.m_fU = float(k >> 1);
                v.m_fV = float(k & 1);
            }
        }
        // Nothing reads the array, so without these two calls the compiler could drop the stores
        // being timed.
        benchmark::DoNotOptimize(aVertices.data());
        benchmark::ClobberMemory();
    }
    p_State.SetItemsProcessed(p_State.iterations() * kParticles);
}
BENCHMARK(BM_PlainQuadFill1000);
} // namespace
