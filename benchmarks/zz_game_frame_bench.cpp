// An empty frame of the game against a bare poll-clear-swap loop, both on an
// SDL offscreen window with a GL 3.3 core context (Mesa's software renderer
// unless SDL_VIDEODRIVER says otherwise). The game starts as the program does
// (user folders in a temporary folder, the built data) and stays for the rest
// of the process: scripts/run-benchmarks runs this file's benchmarks in a
// process of their own, after the others.
//
// BM_EmptyFrame is one turn of the main loop without the frame pacer's sleep,
// on the title screen (the start-up videos are played out first): the
// window's messages, MainGame::Frame (input, time, engine and job updates,
// sound) and the online callbacks, with whatever the frame presents.
// BM_EmptyFramePresented adds a clear and a present through the device when
// the frame did not present itself; its peer, BM_BareBlitLoop, does in raw GL
// what that present does: clear a texture target, copy it flipped to the
// window (the device draws the copy, the peer blits it; on Mesa's software
// renderer a flipped blit is drawn too), swap. That copy costs far more than
// the rest of the frame.

#include <benchmark/benchmark.h>

#include <system_error>

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/entry_point.h"
#include "app/general_config.h"
#include "app/main_game.h"
#include "app/static_init.h"
#include "input/input_snapshot.h"
#include "network/steamworks_services.h"
#include "platform/data_paths.h"
#include "platform/job_manager.h"
#include "platform/os/os_window.h"
#include "platform/user_folders.h"
#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_device.h"

namespace
{

constexpr int kWidth = 640, kHeight = 480;

void ForwardToInput(const SDL_Event& p_rEvent)
{
    CInputSnapshot::Get().HandleEvent(p_rEvent);
}

// The rendering thread and the job workers end before the process's statics
// go: the rendering thread would otherwise still draw a frame with state the
// exit is tearing down. (The rest of the game is left to the process's end:
// by the time exit handlers run, the main thread's GL binding is gone, so its
// resources cannot be destroyed through GL here.) Registered after each
// benchmark's frames, so that it runs before the statics those frames made;
// it runs once.
void StopGameThreadsAtExit()
{
    std::atexit([] {
        static bool s_bStopped = false;
        if (s_bStopped)
            return;
        s_bStopped = true;
        if (g_pMainGame != nullptr)
            g_pMainGame->StopRenderThread();
        delete g_pJobManager;
        g_pJobManager = nullptr;
    });
}

// One turn of the main loop, as the program's loop runs it (without the
// frame pacer's sleep).
void RunOneFrame()
{
    Os::SMessage sMessage;
    while (Os::PeekMessage(sMessage))
    {
    }
    g_pMainGame->Frame();
    RunOnlineCallbacks();
}

// The start-up videos play by their clock, then the title fades in over the
// menu level: the frames of both run before any is timed, so the figures are
// the title screen's. Bounded, whatever the videos' length.
void PlayOutStartUpVideos()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point tGiveUp = Clock::now() + std::chrono::seconds(30);
    while (g_pMainGame->GetFrameMode() != MainGame::e_FrameMode_Menu && Clock::now() < tGiveUp)
        RunOneFrame();
    const Clock::time_point tFadedIn = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < tFadedIn)
        RunOneFrame();
}

// The game, started once for the whole run (it owns process-wide state).
bool StartGame()
{
    static int s_nStarted = -1;
    if (s_nStarted >= 0)
        return s_nStarted == 1;
    s_nStarted = 0;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    static char s_szFolder[] = "/tmp/qelbrin-frame-bench-XXXXXX";
    if (mkdtemp(s_szFolder) == nullptr)
        return false;
    // The game lives until the process ends; its user folders go with it.
    std::atexit([] {
        std::error_code Error;
        std::filesystem::remove_all(s_szFolder, Error);
    });
    if (!SetupUserFolders(s_szFolder))
        return false;
    SetDataRoot(QELBRIN_DATA_DIR);
    InitStaticGlobals();
    g_GeneralConfig.m_nScreenWidth = kWidth;
    g_GeneralConfig.m_nScreenHeight = kHeight;
    g_GeneralConfig.m_nColourDepth = 32;
    g_GeneralConfig.m_nWindowed = 1;
    g_GeneralConfig.m_nVSync = 0;
    Os::SetWindowAttributesHook(&Gpu::PrepareWindowAttributes);
    if (!Os::InitVideo() || Os::CreateMainWindow("qelbrin frame benchmark", kWidth, kHeight, true) == nullptr)
        return false;
    CInputSnapshot::Get().SetWindow(Os::GetMainWindow());
    Os::SetRawEventObserver(&ForwardToInput);
    CreateMainGame();
    s_nStarted = g_pMainGame != nullptr && g_pMainGame->GetDevice() != nullptr ? 1 : 0;
    if (s_nStarted == 1)
        PlayOutStartUpVideos();
    return s_nStarted == 1;
}

void RunEmptyFrames(benchmark::State& p_State, bool p_bPresent)
{
    if (!StartGame())
    {
        p_State.SkipWithError("the game did not start");
        return;
    }
    Gpu::CDevice* pDevice = g_pMainGame->GetDevice()->GetDevice();
    for (auto _ : p_State)
    {
        const uint64_t nPresents = pDevice->GetStats().m_nPresents;
        RunOneFrame();
        if (p_bPresent && pDevice->GetStats().m_nPresents == nPresents)
        {
            pDevice->BeginScene();
            pDevice->Clear(Gpu::e_Clear_Target, 0xFF000000u, 1.0f, 0);
            pDevice->EndScene();
            pDevice->Present();
        }
    }
    StopGameThreadsAtExit();
    const Gpu::SPresentParameters& Params = pDevice->GetPresentParameters();
    p_State.SetLabel("back buffer " + std::to_string(Params.m_nBackBufferWidth) + "x" +
                     std::to_string(Params.m_nBackBufferHeight));
}

void BM_EmptyFrame(benchmark::State& p_State)
{
    RunEmptyFrames(p_State, false);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyFramePresented(benchmark::State& p_State)
{
    RunEmptyFrames(p_State, true);
}
BENCHMARK(BM_EmptyFramePresented)->Unit(benchmark::kMicrosecond);

// p_bBlit: clear a texture target and blit it flipped to the window, as the
// device's present copies it, instead of clearing the window.
void RunBareLoop(benchmark::State& p_State, bool p_bBlit)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        p_State.SkipWithError("no video");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* pWindow = SDL_CreateWindow("bare", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext pContext = pWindow ? SDL_GL_CreateContext(pWindow) : nullptr;
    if (!pContext)
    {
        if (pWindow)
            SDL_DestroyWindow(pWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        p_State.SkipWithError("no GL context");
        return;
    }
    SDL_GL_SetSwapInterval(0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    GLuint nTarget = 0, nFramebuffer = 0;
    glGenTextures(1, &nTarget);
    glBindTexture(GL_TEXTURE_2D, nTarget);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &nFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, nFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, nTarget, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (auto _ : p_State)
    {
        SDL_Event Event;
        while (SDL_PollEvent(&Event))
        {
        }
        if (p_bBlit)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, nFramebuffer);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, nFramebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        else
            glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(pWindow);
    }
    glDeleteFramebuffers(1, &nFramebuffer);
    glDeleteTextures(1, &nTarget);
    SDL_GL_DeleteContext(pContext);
    SDL_DestroyWindow(pWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_BareFrameLoop(benchmark::State& p_State)
{
    RunBareLoop(p_State, false);
}
BENCHMARK(BM_BareFrameLoop)->Unit(benchmark::kMicrosecond);

void BM_BareBlitLoop(benchmark::State& p_State)
{
    RunBareLoop(p_State, true);
}
BENCHMARK(BM_BareBlitLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
