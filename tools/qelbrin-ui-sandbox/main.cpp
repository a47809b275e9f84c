// qelbrin-ui-sandbox: two stacked test menus in a window, to try the menu
// toolkit with the keyboard, the mouse and pads.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/input_snapshot.h"
#include "ui/menu_draw.h"
#include "ui_sandbox.h"
#include "platform/program_options.h"

namespace
{
// Opens an SDL window and runs a frame loop around one sandbox object that holds the test menus.
// Each turn hands the pending events to the shared input snapshot, measures the time since the
// last turn, then clears, lets the sandbox run its frame and presents. The menus draw through a
// globally registered draw object, which must be set before the sandbox exists and is cleared only
// after it is gone. The loop ends on a window close, at the sandbox's own request or after the
// requested number of frames.
const char* const k_szUsage =
    "usage: qelbrin-ui-sandbox [--width W] [--height H] [--frames N]\n"
    "Opens a window with two stacked test menus: a column of three buttons and a\n"
    "2 x 3 dialog above it. Arrows (or a pad's cross) move the focus, Enter (A)\n"
    "presses, Escape (B) closes the dialog, the mouse hovers and clicks.\n"
    "Closing the base menu ends the program.\n"
    "  --width W, --height H  window size in pixels (default 1280 x 720)\n"
    "  --frames N             quit after N frames (0: run until closed)\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n";

// Takes the argument after argv[i] as a whole number from 0 to 100000 and leaves i on it, so the
// caller's loop skips the value. When the value is absent or malformed, p_rValue keeps what it
// had.
bool ReadInt(int argc, char** argv, int& i, int& p_rValue)
{
    if (i + 1 >= argc)
        return false;
    char* pEnd = nullptr;
    const long nValue = std::strtol(argv[++i], &pEnd, 10);
    // An empty argument leaves pEnd at the start, and "12x" leaves it on the x. Numbers too big
    // for a long come back as its limits, which the range test rejects.
    if (pEnd == argv[i] || *pEnd != 0 || nValue < 0 || nValue > 100000)
        return false;
    p_rValue = static_cast<int>(nValue);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const int nAnswer = HandleHelpAndVersion(argc, argv, "qelbrin-ui-sandbox", k_szUsage);
    if (nAnswer >= 0)
        return nAnswer;
    int nWidth = 1280, nHeight = 720, nFrames = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string sArg = argv[i];
        bool bOk = true;
        if (sArg == "--width")
            bOk = ReadInt(argc, argv, i, nWidth) && nWidth > 0;
        else if (sArg == "--height")
            bOk = ReadInt(argc, argv, i, nHeight) && nHeight > 0;
        else if (sArg == "--frames")
            bOk = ReadInt(argc, argv, i, nFrames);
        else
            bOk = false;
        if (!bOk)
        {
            // ReadInt may have moved i, so "--width abc" names abc here, while a final "--width"
            // with no value names the option itself.
            std::fprintf(stderr, "qelbrin-ui-sandbox: bad argument \"%s\"\n%s", argv[i], k_szUsage);
            return 2;
        }
    }

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    {
        std::fprintf(stderr, "qelbrin-ui-sandbox: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* pWindow = SDL_CreateWindow("qelbrin ui sandbox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, nWidth,
                                           nHeight, 0);
    SDL_Renderer* pRenderer = pWindow != nullptr ? SDL_CreateRenderer(pWindow, -1, 0) : nullptr;
    // One test covers both failures, since the renderer stays null when there is no window.
    if (pRenderer == nullptr)
    {
        std::fprintf(stderr, "qelbrin-ui-sandbox: %s\n", SDL_GetError());
        if (pWindow != nullptr)
            SDL_DestroyWindow(pWindow);
        SDL_Quit();
        return 1;
    }
    SDL_SetRenderDrawBlendMode(pRenderer, SDL_BLENDMODE_BLEND);
    UiSandbox::CRendererDraw sDraw(pRenderer, nWidth, nHeight);
    SetMenuDraw(&sDraw);

    int nResult = 0;
    {
        UiSandbox::CUiSandbox sSandbox;
        if (!sSandbox.Init(nWidth, nHeight))
        {
            std::fputs("qelbrin-ui-sandbox: the input layer did not start\n", stderr);
            nResult = 1;
        }
        Uint64 nLast = SDL_GetPerformanceCounter();
        // A failed start skips the loop but still passes through the cleanup below, and the
        // program returns 1.
        bool bQuit = nResult != 0;
        for (int nFrame = 0; !bQuit && (nFrames == 0 || nFrame < nFrames); ++nFrame)
        {
            SDL_Event sEvent;
            // The queue is emptied before the frame runs, so the menus see all the input that has
            // arrived. A quit event does not cut the turn short: this frame is still drawn.
            while (SDL_PollEvent(&sEvent) != 0)
            {
                if (sEvent.type == SDL_QUIT)
                    bQuit = true;
                CInputSnapshot::Get().HandleEvent(sEvent);
            }
            const Uint64 nNow = SDL_GetPerformanceCounter();
            float fStep = static_cast<float>(nNow - nLast) / static_cast<float>(SDL_GetPerformanceFrequency());
            nLast = nNow;
            // A long stall, such as 3 seconds while the window is dragged, counts as 0.1 seconds,
            // so the menus do not jump ahead.
            fStep = fStep > 0.1f ? 0.1f : fStep;
            // The clear uses the renderer's current colour, which drawing can change, so it is set
            // again each frame.
            SDL_SetRenderDrawColor(pRenderer, 24, 40, 56, 255);
            SDL_RenderClear(pRenderer);
            sSandbox.Frame(fStep);
            SDL_RenderPresent(pRenderer);
            bQuit = bQuit || sSandbox.WantsQuit();
            // Keeps the loop from spinning; with at least 16 ms a turn, --frames 300 takes about
            // 4.8 seconds or more.
            SDL_Delay(16);
        }
    }
    // The inner block has already destroyed the sandbox, so no menu is left to use the draw object
    // when its renderer goes.
    SetMenuDraw(nullptr);
    SDL_DestroyRenderer(pRenderer);
    SDL_DestroyWindow(pWindow);
    SDL_Quit();
    return nResult;
}
