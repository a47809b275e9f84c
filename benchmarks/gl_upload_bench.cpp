// Draws per frame on the GL backend (Mesa's software renderer offscreen
// unless SDL_VIDEODRIVER says otherwise): 2,000 one-triangle draws from a
// static buffer, against the same draws each preceded by a small lock of a
// dynamic buffer (no-overwrite, appending; discard when it wraps), and the
// draw list's per-frame discard of its whole dynamic buffer.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"

using namespace Gpu;

namespace
{

// Measures how three ways of getting vertices to the device affect a frame of one-triangle draws.
// Each benchmark builds an SGLBench, which creates the device, sets the drawing state and makes
// the three buffers, then binds the buffer it is about and opens a scene. The loop locks, writes
// and draws as its pattern demands, and EndFrame presents and opens the next scene. Report turns
// the iterations into a draw rate.
constexpr int kDrawsPerFrame = 2000;
constexpr uint32_t kDynamicBytes = 1024u * 1024;

// 20 bytes without padding, in the order kFVF names, so a triangle takes 60 bytes.
struct SVertex
{
    float x, y, z, rhw;
    uint32_t color;
};
constexpr uint32_t kFVF = e_FVF_XYZRHW | e_FVF_Diffuse;
constexpr uint32_t kTriangleBytes = 3 * sizeof(SVertex);

// The remainders keep the far corners within 623 by 463, inside the 640x480 target, so no triangle
// is clipped.
void WriteTriangle(SVertex* p_pOut, int p_nIndex)
{
    const float x = float((p_nIndex * 7) % 600), y = float((p_nIndex * 13) % 440);
    const uint32_t nColor = 0xFF000000u | uint32_t(p_nIndex * 2654435761u & 0xFFFFFFu);
    p_pOut[0] = {x, y, 0.5f, 1.0f, nColor};
    p_pOut[1] = {x + 24, y, 0.5f, 1.0f, nColor};
    p_pOut[2] = {x, y + 24, 0.5f, 1.0f, nColor};
}

// Owns the wrapper and, through manual release, the three buffers; m_pDevice is borrowed from the
// wrapper.
struct SGLBench
{
    SGLBench()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetDataRoot(QELBRIN_DATA_DIR);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        // Leaves m_pDevice and the buffers null, which Ready reports as false.
        if (m_pWrapper->Create(nullptr, 640, 480, 32, 1, 1, 0, 1) != 0)
            return;
        m_pDevice = m_pWrapper->GetDevice();
        m_pDevice->SetRenderState(e_RS_ZEnable, 0);
        m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
        // With no shaders bound, the stage states decide the colour: SelectArg2 with diffuse as
        // argument 2 passes the vertex colour on and needs no texture.
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetFVF(kFVF);
        m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_SelectArg2);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, e_TOP_SelectArg2);
        m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg2, e_TA_Diffuse);
        m_pDevice->CreateVertexBuffer(kDrawsPerFrame * kTriangleBytes, e_Usage_WriteOnly, kFVF, e_Pool_Managed,
                                      &m_pStatic);
        void* pData = nullptr;
        if (m_pStatic && Succeeded(m_pStatic->Lock(0, 0, &pData, 0)))
        {
            for (int i = 0; i < kDrawsPerFrame; ++i)
                WriteTriangle(static_cast<SVertex*>(pData) + 3 * i, i);
            m_pStatic->Unlock();
        }
        m_pDevice->CreateVertexBuffer(kDynamicBytes, e_Usage_Dynamic | e_Usage_WriteOnly, kFVF, e_Pool_Default,
                                      &m_pDynamic);
        m_pDevice->CreateVertexBuffer(2 * kDynamicBytes, e_Usage_Dynamic | e_Usage_WriteOnly, kFVF, e_Pool_Default,
                                      &m_pFrameBuffer);
    }
    // The stream is unbound and the buffers released while the wrapper still holds the device. The
    // null check covers a failed Create.
    ~SGLBench()
    {
        if (m_pDevice)
            m_pDevice->SetStreamSource(0, nullptr, 0, 0);
        SafeRelease(m_pStatic);
        SafeRelease(m_pDynamic);
        SafeRelease(m_pFrameBuffer);
        m_pWrapper.reset();
    }
    bool Ready() const { return m_pDevice && m_pStatic && m_pDynamic && m_pFrameBuffer; }
    // Needs an open scene and leaves a new one open, so callers open the first and close the last
    // themselves.
    void EndFrame()
    {
        m_pDevice->EndScene();
        m_pDevice->Present();
        m_pDevice->BeginScene();
    }

    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    CDevice* m_pDevice = nullptr;
    CBuffer* m_pStatic = nullptr;
    CBuffer* m_pDynamic = nullptr;
    CBuffer* m_pFrameBuffer = nullptr;
    // In bytes, a multiple of 60; it is kept across frames so that the ring goes on where the last
    // frame stopped.
    uint32_t m_nAppendOffset = 0;
};

void Report(benchmark::State& p_State)
{
    p_State.counters["draws/s"] =
        benchmark::Counter(double(p_State.iterations()) * kDrawsPerFrame, benchmark::Counter::kIsRate);
}

void BM_GLStaticBufferDraws(benchmark::State& p_State)
{
    SGLBench Bench;
    if (!Bench.Ready())
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    Bench.m_pDevice->SetStreamSource(0, Bench.m_pStatic, 0, sizeof(SVertex));
    Bench.m_pDevice->BeginScene();
    for (auto _ : p_State)
    {
        // The constructor has filled the buffer, so the timed part holds no lock; triangle i
        // starts at vertex 3i.
        for (int i = 0; i < kDrawsPerFrame; ++i)
            Bench.m_pDevice->DrawPrimitive(e_Prim_TriangleList, uint32_t(3 * i), 1);
        Bench.EndFrame();
    }
    Bench.m_pDevice->EndScene();
    Report(p_State);
}
BENCHMARK(BM_GLStaticBufferDraws)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The ring idiom: append with no-overwrite, discard when the buffer wraps.
void BM_GLNoOverwriteLockPerDraw(benchmark::State& p_State)
{
    SGLBench Bench;
    if (!Bench.Ready())
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    Bench.m_pDevice->SetStreamSource(0, Bench.m_pDynamic, 0, sizeof(SVertex));
    Bench.m_pDevice->BeginScene();
    for (auto _ : p_State)
    {
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            uint32_t nFlags = e_Lock_NoOverwrite;
            // 17,476 triangles take 1,048,560 of the 1,048,576 bytes; the next would pass the end,
            // so it goes to offset 0. Discard is needed there because no-overwrite promises to
            // leave alone data that earlier draws may still read.
            if (Bench.m_nAppendOffset + kTriangleBytes > kDynamicBytes)
            {
                Bench.m_nAppendOffset = 0;
                nFlags = e_Lock_Discard;
            }
            void* pData = nullptr;
            if (Failed(Bench.m_pDynamic->Lock(Bench.m_nAppendOffset, kTriangleBytes, &pData, nFlags)))
                break;
            WriteTriangle(static_cast<SVertex*>(pData), i);
            Bench.m_pDynamic->Unlock();
            // Turns the byte offset into a vertex index: 60 / 20 = 3. The offset moves on after
            // the draw has used it.
            Bench.m_pDevice->DrawPrimitive(e_Prim_TriangleList, Bench.m_nAppendOffset / sizeof(SVertex), 1);
            Bench.m_nAppendOffset += kTriangleBytes;
        }
        Bench.EndFrame();
    }
    Bench.m_pDevice->EndScene();
    Report(p_State);
}
BENCHMARK(BM_GLNoOverwriteLockPerDraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The draw list's pattern: one discard lock of its whole 2 MB buffer per
// frame, of which the frame writes the 2,000 triangles, then the draws.
void BM_GLDiscardWholeBufferPerFrame(benchmark::State& p_State)
{
    SGLBench Bench;
    if (!Bench.Ready())
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    Bench.m_pDevice->SetStreamSource(0, Bench.m_pFrameBuffer, 0, sizeof(SVertex));
    Bench.m_pDevice->BeginScene();
    for (auto _ : p_State)
    {
        void* pData = nullptr;
        // Offset and size 0 ask for the whole buffer. Discard gives up the old contents, so the
        // triangles are written again in each frame.
        if (Failed(Bench.m_pFrameBuffer->Lock(0, 0, &pData, e_Lock_Discard)))
            break;
        for (int i = 0; i < kDrawsPerFrame; ++i)
            WriteTriangle(static_cast<SVertex*>(pData) + 3 * i, i);
        // The writing is finished before the first draw, so one lock serves the frame, which uses
        // 120,000 of the 2,097,152 bytes.
        Bench.m_pFrameBuffer->Unlock();
        for (int i = 0; i < kDrawsPerFrame; ++i)
            Bench.m_pDevice->DrawPrimitive(e_Prim_TriangleList, uint32_t(3 * i), 1);
        Bench.EndFrame();
    }
    Bench.m_pDevice->EndScene();
    Report(p_State);
}
BENCHMARK(BM_GLDiscardWholeBufferPerFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
