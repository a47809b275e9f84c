// The render-thread hand-off, one frame's drawing, and the loading screen.

#include "app/render_frame.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>

#include <unistd.h>

#include <SDL.h>

#include "EngineExtensions/Lights/lights_manager.h"
#include "app/general_config.h"
#include "app/loading_pass_gate.h"
#include "app/level_store_models.h"
#include "app/loading_thread.h"
#include "ui/travel_map.h"
#include "app/main_game.h"
#include "app/run_options.h"
#include "EngineExtensions/2D/sprite_list.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "platform/log.h"
#include "platform/vantor_semaphore.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "app/world_frame.h"
#include "render/raster/debug_overlay.h"
#include "render/raster/rasterizer.h"
#include "render/raster/vantor_mesh_manager.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "scene/instances/sarvel_instance.h"

namespace
{
constexpr int32_t kRenderThreadStack = 1048576;
constexpr int32_t kLoaderThreadStack = 524288;
constexpr int32_t kTraceFrames = 8;

std::mutex s_StampLock;
SRenderStamp s_aStamps[kRenderStampCount];
int64_t s_nStamps = 0;

void Stamp(int32_t p_nFrame)
{
    SRenderStamp S{};
    S.m_nFrame = p_nFrame;
    pthread_getname_np(pthread_self(), S.m_szThread, sizeof(S.m_szThread));
    int64_t nIndex;
    {
        std::lock_guard<std::mutex> Guard(s_StampLock);
        nIndex = s_nStamps++;
        s_aStamps[nIndex % kRenderStampCount] = S;
    }
    if (IsRenderTraceOn() && nIndex < kTraceFrames)
        LogPrint("Render trace: frame %d drawn on %s\n", p_nFrame, S.m_szThread);
}

// QELBRIN_FIRST_FRAME_REPORT=1: lines on stderr for the start-up
// measurements, each written once. "First frame presented": the first frame
// of whatever screen shows (the start-up screen at start) has gone to the
// window, from whichever thread presented it. "Title screen presented": the
// first frame of the rendering thread (the title screen over the menu level
// at start) has.
bool IsFirstFrameReportOn()
{
    static const bool s_bOn = [] {
        const char* szValue = std::getenv("QELBRIN_FIRST_FRAME_REPORT");
        return szValue != nullptr && szValue[0] == '1';
    }();
    return s_bOn;
}

template <size_t N> void WriteReportLineOnce(std::atomic<bool>& p_rDone, const char (&p_szLine)[N])
{
    if (p_rDone.load(std::memory_order_relaxed) || p_rDone.exchange(true))
        return;
    [[maybe_unused]] const ssize_t nWritten = ::write(STDERR_FILENO, p_szLine, N - 1);
}

std::atomic<bool> s_bFirstFrameReported{false};
std::atomic<bool> s_bTitleFrameReported{false};

// After any present that showed a drawn frame.
void ReportFirstFramePresented()
{
    if (IsFirstFrameReportOn())
        WriteReportLineOnce(s_bFirstFrameReported, "First frame presented\n");
}

// After the frame path's present: once a frame of it has been drawn (the
// first present of the path shows nothing drawn by it yet).
void ReportTitleScreenPresented()
{
    if (!IsFirstFrameReportOn() || s_bTitleFrameReported.load(std::memory_order_relaxed))
        return;
    {
        std::lock_guard<std::mutex> Guard(s_StampLock);
        if (s_nStamps == 0)
            return;
    }
    // Without a loading screen before it, the title frame is the first one.
    ReportFirstFramePresented();
    WriteReportLineOnce(s_bTitleFrameReported, "Title screen presented\n");
}

Gpu::CDevice* Device()
{
    return g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
}

// The 2D viewport inside the screen scale (0.85 to 1).
void SetCalibratedViewport(float p_fScale)
{
    if (g_pVantorDevice == nullptr)
        return;
    const float s = p_fScale < 0.85f ? 0.85f : (p_fScale > 1.0f ? 1.0f : p_fScale);
    const float p = 100.0f * s, o = (100.0f - p) / 2.0f;
    const float W = float(g_pVantorDevice->GetWidth()), H = float(g_pVantorDevice->GetHeight());
    SarvelEngine::SetEngineViewport(int32_t(W * o / 100.0f), int32_t(H * o / 100.0f), int32_t(W * p / 100.0f),
                                    int32_t(H * p / 100.0f));
}

SLoaderFlags* Flags()
{
    return &g_LoaderFlags;
}

CVantorThread* s_pLoaderThread = nullptr;
CThreadResourceLoader* s_pLoaderWorker = nullptr;
std::atomic<int32_t> s_nLoadingFrames{0};
} // namespace

SLoaderFlags g_LoaderFlags;

bool IsRenderTraceOn()
{
    static const bool s_bOn = [] {
        const char* szValue = std::getenv("QELBRIN_RENDER_TRACE");
        return szValue != nullptr && szValue[0] == '1';
    }();
    return s_bOn;
}

int32_t GetRenderStamps(SRenderStamp* p_pOut, int32_t p_nMax)
{
    std::lock_guard<std::mutex> Guard(s_StampLock);
    const int64_t nHave = s_nStamps < kRenderStampCount ? s_nStamps : kRenderStampCount;
    const int32_t nCount = int32_t(nHave < p_nMax ? nHave : p_nMax);
    for (int32_t i = 0; i < nCount; ++i)
        p_pOut[i] = s_aStamps[(s_nStamps - nCount + i) % kRenderStampCount];
    return nCount;
}

void CRenderingThread::Run()
{
    m_bRunning = 1;
    while (true)
    {
        m_pStart->Wait();
        if (m_bStop != 0)
            break;
        if (g_pMainGame != nullptr)
            g_pMainGame->RenderFrame();
        m_pDone->Release();
    }
    if (Gpu::CDevice* pDevice = Device())
        pDevice->ReleaseThreadContext();
    m_bFinished = 1;
    m_pDone->Release();
}

void MainGame::StartRenderThread()
{
    if (m_bThreadedRendering == 0 || m_pRenderThread != nullptr)
        return;
    m_pRenderDone = CreateVantorSemaphore(1);
    m_pRenderStart = CreateVantorSemaphore(1);
    m_pRenderDone->Release();
    m_pRenderStart->Release();
    m_pRenderStart->Wait();
    m_pRenderThread = CreateVantorThread(kRenderThreadStack, "RenderingThread");
    m_pRenderWorker = new CRenderingThread(m_pRenderStart, m_pRenderDone);
    m_pRenderThread->SetWorker(m_pRenderWorker);
    m_pRenderThread->Start();
}

void MainGame::StopRenderThread()
{
    if (m_pRenderThread == nullptr)
        return;
    // The thread ends between frames: after the frame it is drawing.
    m_pRenderDone->Wait();
    m_pRenderWorker->m_bStop = 1;
    m_pRenderStart->Release();
    m_pRenderThread->Join();
    DeleteVantorThread(m_pRenderThread);
    delete m_pRenderWorker;
    delete m_pRenderStart;
    delete m_pRenderDone;
    m_pRenderThread = nullptr;
    m_pRenderWorker = nullptr;
    m_pRenderStart = m_pRenderDone = nullptr;
}

void MainGame::WaitForRenderIdle()
{
    if (m_pRenderDone == nullptr)
        return;
    m_pRenderDone->Wait();
    m_pRenderDone->Release();
}

bool MainGame::PresentsWithVsync() const
{
    if (m_pDevice == nullptr || g_pVantorRasterizer == nullptr || g_GeneralConfig.m_nVSync == 0)
        return false;
    return SDL_GetCurrentVideoDriver() != nullptr && !IsHeadlessVideo();
}

void MainGame::HandOffFrame()
{
    const bool bDraws = m_pDevice != nullptr && g_pVantorRasterizer != nullptr;
    if (m_pRenderThread != nullptr)
        m_pRenderDone->Wait();
    // The main thread owns the render data from here to the release.
    ServeFrameCapture(m_nFrameCounter);
    if (bDraws)
    {
        // The frame's vertices are uploaded by the rendering thread, which
        // draws with them: the game thread makes no GL call for them.
        if (m_pRenderThread != nullptr)
            SarvelEngine::HandDynamicVerticesToRenderer();
        // The overlay's text is queued here and drawn by the next render frame.
        g_DebugOverlay.Draw();
        if (SarvelEngine::g_pDrawList != nullptr)
            SarvelEngine::g_pDrawList->BeginDraw();
        // The frame's store models become the rasterizer's commands here,
        // while the rendering thread waits.
        HandModelsToRasterizer(*g_pVantorRasterizer);
        g_pVantorRasterizer->CopyViewsForRender();
        // The frame's fog and the debug-view keys, read on this thread.
        HandOffFogSettings();
        PollDebugViewKeys();
        SarvelEngine::ClearEngineMatrices();
        m_nHandedFrame = m_nFrameCounter;
    }
    if (m_pRenderThread != nullptr)
    {
        if (SarvelEngine::GetFramePool() != nullptr)
            SarvelEngine::GetFramePool()->NextBuffer();
        m_pRenderStart->Release();
        return;
    }
    if (bDraws)
        RenderFrame();
    else if (m_bThreadedRendering != 0 && SarvelEngine::GetFramePool() != nullptr)
        SarvelEngine::GetFramePool()->NextBuffer();
}

namespace
{
// The effect lists in view 0 until the frame's render passes exist: list 7
// far to near, then list 21, then the screen-deform lists 25 and 26 drawn as
// ordinary blended geometry (the blur pass that deforms with them is not
// built; list 23 belongs to the water mask, which is not built either).
void DrawEffectLists(CVantorRasterizer* p_pRaster, Gpu::CDevice* p_pDevice)
{
    SarvelEngine::CDrawList* pList = SarvelEngine::g_pDrawList;
    if (pList == nullptr)
        return;
    p_pRaster->SetViewport(0);
    p_pRaster->ApplyViewTransforms(0);
    pList->Draw(SarvelEngine::e_DrawLayer_Indexed, 1u << 7, 1);
    p_pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 0);
    pList->Draw(SarvelEngine::e_DrawLayer_Indexed, 1u << 0, 0);
    pList->DrawChain(SarvelEngine::e_DrawLayer_Indexed, 1u << 21);
    pList->DrawChain(SarvelEngine::e_DrawLayer_Indexed, (1u << 25) | (1u << 26));
    SarvelEngine::SetBlendMode(0, false);
}
} // namespace

namespace
{
// The start of a frame, shared by both paths: the previous frame to the
// window, the state cache reset, wrap addressing, the player viewports.
void BeginFrame(MainGame& p_rGame, CVantorDeviceD3D* p_pVantor, Gpu::CDevice* p_pDevice, uint8_t p_nLayout)
{
    (void)p_rGame;
    // The debug overlay queued at the hand-off goes over the previous frame,
    // which then goes to the window.
    g_DebugOverlay.Flush();
    p_pVantor->Present();
    ReportTitleScreenPresented();
    SarvelEngine::ResetRenderState();
    for (uint32_t nSampler = 0; nSampler < 8; ++nSampler)
    {
        p_pDevice->SetSamplerState(nSampler, Gpu::e_SS_AddressU, Gpu::e_Address_Wrap);
        p_pDevice->SetSamplerState(nSampler, Gpu::e_SS_AddressV, Gpu::e_Address_Wrap);
    }
    if (p_nLayout == 1)
    {
        SetViewportPosition(0, 20, 0);
        SetViewportSize(0, 60, 60);
        SetViewportPosition(1, 30, 60);
        SetViewportSize(1, 40, 40);
        EnableViewport(1);
    }
    else
    {
        SetViewportPosition(0, 0, 0);
        SetViewportSize(0, 100, 100);
        SetViewportSize(1, 0, 0);
        DisableViewport(1);
    }
}

// The 2D layers: list 10 with the depth test, then lists 8 and 9 (9 in the
// calibrated screen area), and the second viewport's own over a cleared area.
void Draw2DLayers(CVantorRasterizer* p_pRaster, Gpu::CDevice* p_pDevice)
{
    if (SarvelEngine::g_pDrawList != nullptr)
    {
        p_pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 0);
        p_pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
        SarvelEngine::g_pDrawList->DrawChain(8, 0x400);
    }
    p_pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
    if (SarvelEngine::g_pDrawList == nullptr)
        return;
    p_pRaster->SetViewport(0);
    SarvelEngine::g_pDrawList->DrawChain(8, 0x100);
    SetCalibratedViewport(1.0f);
    SarvelEngine::g_pDrawList->DrawChain(8, 0x200);
    p_pRaster->SetViewport(0);
    if (IsViewportEnabled(1))
    {
        p_pRaster->SetViewport(1);
        SarvelEngine::ClearRenderTarget(7, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
        SarvelEngine::g_pDrawList->DrawChain(8, 0x100);
        SetCalibratedViewport(1.0f);
        SarvelEngine::g_pDrawList->DrawChain(8, 0x200);
        p_pRaster->SetViewport(0);
    }
}

// The rasterizer's own command lists (models, debug shapes, lines, blended
// commands) in view 0 over the finished scene, depth-tested against it. The
// level frame has drawn the opaque list into its geometry buffer already.
void DrawRasterCommands(CVantorRasterizer* p_pRaster, Gpu::CDevice* p_pDevice, bool p_bOpaqueToo)
{
    p_pRaster->SetViewport(0);
    p_pRaster->ApplyViewTransforms(0);
    p_pDevice->SetRenderState(Gpu::e_RS_Lighting, 0);
    if (p_bOpaqueToo)
        p_pRaster->DrawOpaqueCommands();
    // Without the opaque list here, the level frame drew it into its
    // geometry buffer: the transparent pass leaves those commands out.
    p_pRaster->SetTransparentSkipsOpaque(!p_bOpaqueToo);
    p_pRaster->DrawTransparentCommands();
    p_pRaster->SetTransparentSkipsOpaque(false);
    p_pRaster->DrawLineCommands();
    CVantorRasterizer::SetPassViewBit(1);
    p_pRaster->DrawBlendedCommands(0xFFFFFFFFu);
    SarvelEngine::ForgetDeviceState();
}

// The static scenery and the frame's opaque models (the rasterizer's opaque
// list, which the models became at the hand-off) inside the geometry buffer,
// through the fixed-function stages: albedo, the face's normal and the
// packed depth, so the light pass lights them. The level's drawn faces live
// in the static stream, so the deferred frame draws it whatever the
// static-mesh switch, which only governs the frame without level targets.
void DrawStaticSceneryIntoGeometry()
{
    CVantorRasterizer* pRaster = g_pVantorRasterizer;
    Gpu::CDevice* pDevice = Device();
    if (pRaster == nullptr || pDevice == nullptr)
        return;
    DrawStaticMeshViews(pRaster);
    pRaster->SetViewport(0);
    pRaster->ApplyViewTransforms(0);
    pDevice->SetRenderState(Gpu::e_RS_Lighting, 0);
    // Albedo alpha stays as cleared, as for the scenery.
    pDevice->SetRenderState(Gpu::e_RS_ColorWriteEnable, 7);
    pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
    pRaster->ResetBoundTexture();
    // The models' vertex colour tints their albedo (white: the texture as
    // painted); their light comes from the light pass.
    pRaster->SetOpaqueUnitScale(true);
    pRaster->DrawOpaqueCommands();
    pRaster->SetOpaqueUnitScale(false);
    pDevice->SetRenderState(Gpu::e_RS_ColorWriteEnable, 0xF);
    SarvelEngine::ForgetDeviceState();
    ApplyFrameViewport();
}

void EndFrame(MainGame& p_rGame, CVantorRasterizer* p_pRaster, Gpu::CDevice* p_pDevice, bool p_bOnGameThread)
{
    (void)p_rGame;
    for (uint32_t nSampler = 0; nSampler < 8; ++nSampler)
    {
        p_pDevice->SetSamplerState(nSampler, Gpu::e_SS_AddressU, Gpu::e_Address_Wrap);
        p_pDevice->SetSamplerState(nSampler, Gpu::e_SS_MaxAnisotropy, 8);
    }
    // The frame end: counters, scene, then the engine's end-of-frame work
    // (frame lights, back buffer, dynamic buffers, frame time). Drawn on the
    // game thread, the frame pool is advanced here; the hand-off advances it
    // for the rendering thread.
    SarvelEngine::ResetRenderItemCounter();
    p_pRaster->EndScene();
    SarvelEngine::EndEngineFrame(p_bOnGameThread);
}
} // namespace

namespace
{
void RenderFrameWithoutTargets(MainGame& G)
{
    CVantorRasterizer* pRaster = g_pVantorRasterizer;
    Gpu::CDevice* pDevice = Device();
    BeginFrame(G, G.GetDevice(), pDevice, uint8_t(G.m_nLayoutWord));
    SarvelEngine::SetCullMode(Gpu::e_Cull_None);
    if (G.m_pRenderThread == nullptr)
        SarvelEngine::UnlockDynamicVertices();
    else
        SarvelEngine::UploadHandedDynamicVertices();
    pRaster->SetViewport(-1);
    SarvelEngine::ClearFrame(7);
    pRaster->BeginCommands();
    pRaster->SetViewport(0);
    pRaster->ResetBoundTexture();
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
    // No level targets (between levels): the static scenery and the
    // rasterizer's lists straight to the screen, then the effect lists and
    // the 2D layers.
    DrawStaticMeshPass(pRaster);
    DrawRasterCommands(pRaster, pDevice, true);
    SarvelEngine::SetCullMode(Gpu::e_Cull_None);
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
    DrawEffectLists(pRaster, pDevice);
    Draw2DLayers(pRaster, pDevice);
    EndFrame(G, pRaster, pDevice, G.m_pRenderThread == nullptr);
    Stamp(G.m_nHandedFrame);
}
} // namespace

namespace
{
// After the post-processing: the rasterizer's commands but the opaque list
// (drawn into the geometry buffer), list 7 far to near,
// the screen-deform pass when lists 25 or 26 hold items (the scene and list 7
// went to the scene colour; the pass writes the screen), then lists 0 and
// 21, depth-tested without writes.
void DrawLevelTransparentSteps()
{
    CVantorRasterizer* pRaster = g_pVantorRasterizer;
    Gpu::CDevice* pDevice = Device();
    if (pRaster == nullptr || pDevice == nullptr)
        return;
    SarvelEngine::SetCullMode(Gpu::e_Cull_None);
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
    DrawRasterCommands(pRaster, pDevice, false);
    if (SarvelEngine::CDrawList* pList = SarvelEngine::g_pDrawList)
    {
        pRaster->SetViewport(0);
        pRaster->ApplyViewTransforms(0);
        pList->Draw(SarvelEngine::e_DrawLayer_Indexed, 1u << 7, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 0);
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
        RenderBlurContrastDeformPass();
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 0);
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
        pList->Draw(SarvelEngine::e_DrawLayer_Indexed, (1u << 0) | (1u << 21), 0);
        SarvelEngine::SetBlendMode(0, false);
    }
}

void DrawLevel2DStep()
{
    if (g_pVantorRasterizer != nullptr && Device() != nullptr)
        Draw2DLayers(g_pVantorRasterizer, Device());
}
} // namespace

void InstallFramePassHooks()
{
    SarvelEngine::SEngineGameHooks Hooks = SarvelEngine::GetEngineGameHooks();
    Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
    // Node overrides (the dissolve's glow and silhouette) draw a part with
    // their own render function.
    Hooks.m_pfnGetMaterialOverride = &GetNodeOverrideMaterial;
    // The values game objects set on themselves (the dissolve's glow, hit
    // flashes, highlights, transparency) reach their render items.
    Hooks.m_pfnInstanceSemantics = &GetInstanceSemanticList;
    SarvelEngine::SetEngineGameHooks(Hooks);
    SetExtraGeometryDrawer(&DrawStaticSceneryIntoGeometry);
    InstallLightPass();
    // The level store's models draw through their materials in the frames
    // that draw the engine's items.
    InstallStoreEngineDrawing();
}

void MainGame::RenderFrame()
{
    CVantorRasterizer* pRaster = g_pVantorRasterizer;
    Gpu::CDevice* pDevice = Device();
    if (pRaster == nullptr || pDevice == nullptr)
        return;
    if (g_pFrameTargets == nullptr || g_pFrameTargets->Bitmap(e_FrameTarget_SceneColor) < 0)
    {
        RenderFrameWithoutTargets(*this);
        return;
    }
    BeginFrame(*this, m_pDevice, pDevice, uint8_t(m_nLayoutWord));
    if (m_pRenderThread == nullptr)
        SarvelEngine::UnlockDynamicVertices();
    else
        SarvelEngine::UploadHandedDynamicVertices();
    pRaster->SetViewport(-1);
    // Colour alpha 255, red 0, green 0, blue 24; depth 1; stencil 0.
    SarvelEngine::ClearRenderTarget(7, 0.0f, 0.0f, 24.0f / 255.0f, 1.0f, 1.0f, 0);
    pRaster->BeginCommands();
    pRaster->ResetBoundTexture();
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
    SLevelFrameSteps Steps;
    Steps.m_pfnTransparent = &DrawLevelTransparentSteps;
    Steps.m_pfn2D = &DrawLevel2DStep;
    RenderLevelFrame(Steps);
    EndFrame(*this, pRaster, pDevice, m_pRenderThread == nullptr);
    Stamp(m_nHandedFrame);
}

bool IsHeadlessVideo()
{
    const char* szDriver = SDL_GetCurrentVideoDriver();
    return szDriver != nullptr && (std::strcmp(szDriver, "offscreen") == 0 || std::strcmp(szDriver, "dummy") == 0);
}

std::chrono::milliseconds LoadingScreenPause()
{
    // Without a display the screen is drawn a few times a second only.
    return std::chrono::milliseconds(IsHeadlessVideo() ? 100 : 25);
}

void PresentLoadingScreen(std::chrono::milliseconds p_Paused)
{
    const std::chrono::milliseconds Pause = LoadingScreenPause();
    if (p_Paused < Pause)
        std::this_thread::sleep_for(Pause - p_Paused);
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    SarvelEngine::ResetRenderState();
    Gpu::SViewportRect Full;
    Full.m_nWidth = uint32_t(g_pVantorDevice->GetWidth());
    Full.m_nHeight = uint32_t(g_pVantorDevice->GetHeight());
    pDevice->SetViewport(Full);
    pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer | Gpu::e_Clear_Stencil, 0xFF000000u, 1.0f, 0);
    SarvelEngine::SetCullMode(Gpu::e_Cull_None);
    pDevice->BeginScene();
    if (g_p2DSpriteList != nullptr)
        g_p2DSpriteList->Draw();
    pDevice->EndScene();
    g_pVantorDevice->Present();
    ReportFirstFramePresented();
}

// ---- Loading thread ---------------------------------------------------------

void StepEngineOnLoadingPass(float p_fDt)
{
    SarvelEngine::EngineUpdate(true);
    if (g_pMainGame != nullptr)
        g_pMainGame->UpdateListener(p_fDt);
}

void CThreadResourceLoader::Run()
{
    SLoaderFlags& F = *Flags();
    const auto tStart = std::chrono::steady_clock::now();
    constexpr double kMinimumSeconds = 0.3;
    int32_t nFrames = 0;
    // The start-up screen at start-up; afterwards the travel map or the
    // plain loading screen.
    const ELoadingScreenKind eKind =
        ChooseLoadingScreen(F.m_bStartupScreen != 0, IsTravelMapWanted(), F.m_bLoadingMenu != 0, g_pTravelMap);
    if (eKind == e_LoadingScreen_Plain)
        BeginLevelLoadingScreen();
    if (IsRenderTraceOn())
        LogPrint("Render trace: loading screen kind %d\n", int(eKind));
    auto tPass = tStart;
    // A pass's time step is at most 0.1 s on a display; without one the
    // screen keeps real time, so a slow software renderer does not stretch
    // its fades.
    const float fMaxDt = IsHeadlessVideo() ? 1e9f : 0.1f;
    while (F.m_bLoadDone == 0 || F.m_bScreenBusy != 0)
    {
        const auto tNow = std::chrono::steady_clock::now();
        const float fDt = std::min(fMaxDt, std::chrono::duration<float>(tNow - tPass).count());
        tPass = tNow;
        const float fShown = std::chrono::duration<float>(tNow - tStart).count();
        // The start-up screen's first frame goes to the window at once: no
        // wait for the load's hand-over, no pause before it.
        const bool bFirstAtOnce = nFrames == 0 && eKind == e_LoadingScreen_Startup;
        // The engine's frame begin and the listeners: at once when no load
        // runs, else when the load hands its state over between two of its
        // steps, within this pass's pause (the pass goes on without them
        // when none comes).
        GetLoadingPassGate().RunPassStep([fDt] { StepEngineOnLoadingPass(fDt); },
                                         bFirstAtOnce ? std::chrono::milliseconds(0) : LoadingScreenPause());
        const auto Paused = bFirstAtOnce ? LoadingScreenPause()
                                         : std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - tNow);
        if (eKind == e_LoadingScreen_Plain)
            F.m_bScreenBusy = g_p2DSpriteList != nullptr &&
                                      DrawLevelLoadingScreen(*g_p2DSpriteList, fDt, F.m_bLoadDone != 0)
                                  ? 1
                                  : 0;
        else if (eKind == e_LoadingScreen_TravelMap)
            F.m_bScreenBusy = g_p2DSpriteList != nullptr && g_pTravelMap != nullptr &&
                                      DrawTravelMapScreen(*g_p2DSpriteList, *g_pTravelMap, fDt, F.m_bLoadDone != 0,
                                                          fShown)
                                  ? 1
                                  : 0;
        else if (g_p2DSpriteList != nullptr)
        {
            g_p2DSpriteList->Clear();
            // The start-up screen: the logo in the middle and the loading text under it.
            S2DSpriteRegion Logo;
            Logo.m_nResourceId = 0x0F010000;
            g_p2DSpriteList->AddSprite(480.0f, 300.0f, Logo, 3.0f, 3.0f, 0xFFFFFFFFu, 0.0f, true, 0);
            CZunFont* pFont = static_cast<CZunFont*>(GetResource(0x0F030000u));
            const TextCode* pText = static_cast<const TextCode*>(GetResource(0x0F020000u));
            if (pFont != nullptr && pText != nullptr)
            {
                SetHudTextQuadSink(SubmitTextQuadToSpriteList, g_p2DSpriteList);
                float w = 0, h = 0;
                pFont->MeasureText(pText, &w, &h);
                float x = 320.0f - w / 2.0f, y = 330.0f;
                pFont->DrawText(&x, &y, pText, true, 2, true, false);
                SetHudTextQuadSink(nullptr, nullptr);
            }
        }
        if (eKind == e_LoadingScreen_Startup)
        {
            const double dShown = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            F.m_bScreenBusy = dShown < kMinimumSeconds ? 1 : 0;
        }
        if (g_p2DSpriteList != nullptr)
            UpdateLoadingWarnings(*g_p2DSpriteList, fDt);
        PresentLoadingScreen(Paused);
        ++nFrames;
        s_nLoadingFrames = nFrames;
        if (IsRenderTraceOn() && nFrames <= 3)
        {
            char szName[16] = {};
            pthread_getname_np(pthread_self(), szName, sizeof(szName));
            LogPrint("Render trace: loading screen frame %d drawn on %s\n", nFrames, szName);
        }
    }
    if (g_p2DSpriteList != nullptr)
        g_p2DSpriteList->Clear();
    if (Gpu::CDevice* pDevice = Device())
        pDevice->ReleaseThreadContext();
    if (IsRenderTraceOn())
        LogPrint("Render trace: loading screen ended after %d frames\n", nFrames);
    F.m_bStartupScreen = 0;
    F.m_bScreenFinished = 1;
}

void CreateLoaderThread()
{
    if (s_pLoaderThread != nullptr)
        return;
    s_pLoaderThread = CreateVantorThread(kLoaderThreadStack, "LoadResource");
    s_pLoaderWorker = new CThreadResourceLoader();
    s_pLoaderThread->SetWorker(s_pLoaderWorker);
}

void StartLoaderThread(bool p_bStartupScreen)
{
    CreateLoaderThread();
    g_LoaderFlags.m_bLoadDone = 0;
    g_LoaderFlags.m_bScreenFinished = 0;
    g_LoaderFlags.m_bStartupScreen = p_bStartupScreen ? 1 : 0;
    s_nLoadingFrames = 0;
    // What the engine steps each frame belongs to the load until it is done.
    GetLoadingPassGate().BeginLoad();
    s_pLoaderThread->Start();
}

void FinishLoaderThread()
{
    GetLoadingPassGate().EndLoad();
    g_LoaderFlags.m_bLoadDone = 1;
    if (s_pLoaderThread == nullptr)
        return;
    while (g_LoaderFlags.m_bScreenFinished == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    s_pLoaderThread->Join();
}

void DestroyLoaderThread()
{
    if (s_pLoaderThread == nullptr)
        return;
    s_pLoaderThread->Join();
    DeleteVantorThread(s_pLoaderThread);
    delete s_pLoaderWorker;
    s_pLoaderThread = nullptr;
    s_pLoaderWorker = nullptr;
}

int32_t GetLoadingScreenFrames()
{
    return s_nLoadingFrames;
}

bool WaitForFirstLoadingScreenFrame(std::chrono::milliseconds p_Limit)
{
    const auto tEnd = std::chrono::steady_clock::now() + p_Limit;
    while (s_nLoadingFrames.load() == 0 && g_LoaderFlags.m_bScreenFinished.load() == 0)
    {
        if (std::chrono::steady_clock::now() >= tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
