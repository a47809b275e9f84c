#pragma once

// The rendering thread's worker, the loading thread and the loading-screen
// present.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/vantor_thread.h"

class CVantorSemaphore;

class CRenderingThread : public CVantorThreadWorker
{
  public:
    CRenderingThread(CVantorSemaphore* p_pStart, CVantorSemaphore* p_pDone) : m_pStart(p_pStart), m_pDone(p_pDone) {}
    void Run() override;

    std::atomic<uint8_t> m_bRunning{0};
    std::atomic<uint8_t> m_bFinished{0};
    std::atomic<uint8_t> m_bStop{0};

  private:
    CVantorSemaphore* m_pStart;
    CVantorSemaphore* m_pDone;
};

// The frame passes' engine hooks: the draw-list placement of render items
// and the static scenery drawn into the geometry buffer. Once, with the
// engine's other hooks.
void InstallFramePassHooks();

// The pause between two loading-screen frames.
std::chrono::milliseconds LoadingScreenPause();
// Draws and presents one loading-screen frame (the 2D sprite list), after
// what is left of the pause once p_Paused has gone by in this pass.
void PresentLoadingScreen(std::chrono::milliseconds p_Paused = std::chrono::milliseconds(0));
// One loading pass's engine step: the engine's frame begin and the sound
// listeners (run only while the level load lets the pass have that state).
void StepEngineOnLoadingPass(float p_fDt);
// No display to show frames on (SDL's offscreen or dummy video driver).
bool IsHeadlessVideo();

// Frames drawn, for traces and tests: the logic frame each one held, and the
// name of the thread that drew it.
struct SRenderStamp
{
    int32_t m_nFrame;
    char m_szThread[16];
};
constexpr int32_t kRenderStampCount = 64;
// Copies the last stamps, oldest first; returns how many.
int32_t GetRenderStamps(SRenderStamp* p_pOut, int32_t p_nMax);
// Trace lines in the log for the first frames (QELBRIN_RENDER_TRACE=1).
bool IsRenderTraceOn();

// The loading thread ("LoadResource") and its hand-over flags.
class CThreadResourceLoader : public CVantorThreadWorker
{
  public:
    void Run() override;
};
struct SLoaderFlags
{
    std::atomic<uint8_t> m_bStartupScreen{0};
    std::atomic<uint8_t> m_bLoadDone{0};
    std::atomic<uint8_t> m_bScreenFinished{0};
    std::atomic<uint8_t> m_bLoadingMenu{0};
    std::atomic<uint8_t> m_bScreenBusy{0};
};
extern SLoaderFlags g_LoaderFlags;
void CreateLoaderThread();
// Clears load done and screen finished, then starts the thread.
void StartLoaderThread(bool p_bStartupScreen);
// Sets load done and waits (16 ms polls) until the screen has finished.
void FinishLoaderThread();
void DestroyLoaderThread();
int32_t GetLoadingScreenFrames();
// Waits until the loading screen started last has presented a frame (or has
// ended), for at most p_Limit; false when the time ran out.
bool WaitForFirstLoadingScreenFrame(std::chrono::milliseconds p_Limit);
