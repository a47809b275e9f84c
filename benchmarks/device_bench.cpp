// Draw calls per second through the render-state cache and the device layer
// on the recording backend, and how many state changes the cache filters.

#include <benchmark/benchmark.h>

#include <memory>

#include "render/device/vantor_device_d3d.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/call_log.h"

using namespace Gpu;
using namespace SarvelEngine;

namespace
{

// Compares 1000 draws per frame sent through the caching state functions with 1000 sent straight
// to the device. SBenchDevice gives each benchmark its own recording device, two textures and a
// vertex buffer, and its destructor unbinds them, releases them and drops the device last. Both
// loops change material every 8 draws by the same pattern, so the gap between the two rates comes
// from how the states are sent. The cached run also reads the device's statistics to work out how
// many requests went no further.
struct SBenchDevice
{
    SBenchDevice()
    {
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetBackend(e_Backend_Recording);
        m_pWrapper->Create(nullptr, 1280, 720, 32, 1, 1, 0, 1);
        m_pDevice = m_pWrapper->GetDevice();
        // With the log off, the loops do not pay for recording every call. The statistics read
        // below are kept apart from it.
        m_pDevice->GetCallLog()->SetEnabled(false);
        m_pDevice->CreateTexture(64, 64, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &m_apTextures[0]);
        m_pDevice->CreateTexture(64, 64, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &m_apTextures[1]);
        CreateStaticVertexBuffer(&m_pVertices, 64 * 1024);
    }
    ~SBenchDevice()
    {
        // The state cache outlives this object, so texture and stream are cleared from slot 0
        // before their release.
        ResetRenderState();
        SetSamplerBitmap(nullptr, 0);
        SetStream(0, SStreamDesc());
        SafeRelease(m_pVertices);
        SafeRelease(m_apTextures[0]);
        SafeRelease(m_apTextures[1]);
        m_pWrapper.reset();
    }
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    // Borrowed from the wrapper, which owns it; it is not released here.
    CDevice* m_pDevice = nullptr;
    CTexture* m_apTextures[2] = {};
    CBuffer* m_pVertices = nullptr;
};

// A frame of 1000 draws shaped like a pass over sorted items: materials
// change every 8 draws, most requests repeat the cached state.
void BM_CachedDrawCalls(benchmark::State& p_State)
{
    SBenchDevice Bench;
    uint64_t nRequests = 0, nDeviceCalls = 0, nDraws = 0;
    for (auto _ : p_State)
    {
        // Every frame starts from reset state. The statistics are cleared after that, so the calls
        // made by the reset itself are not counted.
        ResetRenderState();
        Bench.m_pDevice->ResetStats();
        SetVertexFormat(0x81);
        uint64_t nFrameRequests = 0;
        for (int i = 0; i < 1000; ++i)
        {
            // 125 materials, 0 to 124. Blending is on for every third, the alpha test for every
            // fourth, and cull mode and texture alternate, so the whole pattern repeats after 12.
            const int nMaterial = i / 8;
            SetBlendMode(nMaterial % 3 == 0 ? 1 : 0, true);
            SetCullMode(nMaterial % 2 ? e_Cull_CW : e_Cull_None);
            SetAlphaTest(nMaterial % 4 == 0 ? 128.0f : 0.0f);
            // Filter and addressing have the same values on every draw, so they are pure repeats
            // after the first.
            SetSamplerFilter(0, 4, 4, 2);
            SetSamplerAddress(0, 0, 0, 0);
            SetSamplerBitmap(Bench.m_apTextures[nMaterial % 2], 0);
            SStreamDesc Stream;
            Stream.m_pBuffer = Bench.m_pVertices;
            Stream.m_nStride = 12;
            SetStream(0, Stream);
            SetStream(7, Stream);
            // One for each of the eight Set calls above; it must change along with them.
            nFrameRequests += 8;
            DrawTriangleList(0, 2);
        }
        const SDeviceStats Stats = Bench.m_pDevice->GetStats();
        nRequests += nFrameRequests;
        nDeviceCalls += Stats.m_nStateCalls;
        nDraws += Stats.m_nDrawCalls;
    }
    p_State.counters["draws/s"] = benchmark::Counter(double(nDraws), benchmark::Counter::kIsRate);
    // 8000 requests and 1500 device calls would give 6500 filtered. Both counts are unsigned, so
    // the test yields 0 where the subtraction would wrap around.
    p_State.counters["filtered/frame"] =
        benchmark::Counter(double(nRequests > nDeviceCalls ? nRequests - nDeviceCalls : 0) / double(p_State.iterations()));
    p_State.counters["device state calls/frame"] = benchmark::Counter(double(nDeviceCalls) / double(p_State.iterations()));
}
BENCHMARK(BM_CachedDrawCalls)->Unit(benchmark::kMillisecond);

// The same draws straight on the device, every state sent.
void BM_UncachedDrawCalls(benchmark::State& p_State)
{
    SBenchDevice Bench;
    uint64_t nDraws = 0;
    for (auto _ : p_State)
    {
        for (int i = 0; i < 1000; ++i)
        {
            const int nMaterial = i / 8;
            CDevice* p = Bench.m_pDevice;
            // Eight state calls go out before every draw, 8000 per frame, whether or not the value
            // has changed.
            p->SetRenderState(e_RS_AlphaBlendEnable, nMaterial % 3 == 0);
            p->SetRenderState(e_RS_CullMode, nMaterial % 2 ? e_Cull_CW : e_Cull_None);
            p->SetRenderState(e_RS_AlphaTestEnable, nMaterial % 4 == 0);
            p->SetSamplerState(0, e_SS_MagFilter, e_Filter_Linear);
            p->SetSamplerState(0, e_SS_MinFilter, e_Filter_Linear);
            p->SetSamplerState(0, e_SS_AddressU, e_Address_Wrap);
            p->SetTexture(0, Bench.m_apTextures[nMaterial % 2]);
            p->SetStreamSource(0, Bench.m_pVertices, 0, 12);
            p->DrawPrimitive(e_Prim_TriangleList, 0, 2);
            // Counted by hand, as this loop does not read the device statistics.
            ++nDraws;
        }
    }
    p_State.counters["draws/s"] = benchmark::Counter(double(nDraws), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UncachedDrawCalls)->Unit(benchmark::kMillisecond);

}  // namespace
