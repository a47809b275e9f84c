// The start-up benchmark's peer: the least a game does before its first frame
// is on screen. SDL's video, a window with a GL 3.3 core context, one clear
// and one swap; then the same line the game writes once its first frame is
// presented, and a plain quit. With QELBRIN_FIRST_FRAME_HOLD=1 it waits for
// its stdin to close before the quit, so whoever started it can read what the
// process holds at that point.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <unistd.h>

#include "platform/program_options.h"

namespace
{
using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned int);
constexpr unsigned int kColorBufferBit = 0x00004000;
const char* const kUsage = "usage: qelbrin_bare_sdl_gl_start\n"
                           "       qelbrin_bare_sdl_gl_start --help | --version\n"
                           "A bare SDL and GL start: one window, one clear, one swap, then a quit.\n"
                           "QELBRIN_FIRST_FRAME_HOLD=1 waits for standard input to close before the quit.\n";
} // namespace

int main(int p_nArgc, char** p_aArgv)
{
    const int nAnswer = HandleHelpAndVersion(p_nArgc, p_aArgv, "qelbrin_bare_sdl_gl_start", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    if (p_nArgc > 1)
        return RefuseArgument("qelbrin_bare_sdl_gl_start", p_aArgv[1], kUsage);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* pWindow = SDL_CreateWindow("bare start", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                                           SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext pContext = pWindow != nullptr ? SDL_GL_CreateContext(pWindow) : nullptr;
    if (pContext == nullptr)
    {
        std::fprintf(stderr, "no GL 3.3 core context: %s\n", SDL_GetError());
        if (pWindow != nullptr)
            SDL_DestroyWindow(pWindow);
        SDL_Quit();
        return 1;
    }
    auto pfnClearColor = reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    auto pfnClear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (pfnClearColor != nullptr && pfnClear != nullptr)
    {
        pfnClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        pfnClear(kColorBufferBit);
    }
    SDL_GL_SwapWindow(pWindow);
    static const char kLine[] = "First frame presented\n";
    [[maybe_unused]] const ssize_t nWritten = ::write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
    const char* szHold = std::getenv("QELBRIN_FIRST_FRAME_HOLD");
    if (szHold != nullptr && std::strcmp(szHold, "1") == 0)
    {
        char aByte[64];
        ssize_t nRead = 0;
        while ((nRead = ::read(STDIN_FILENO, aByte, sizeof(aByte))) > 0 || (nRead < 0 && errno == EINTR))
        {
        }
    }
    SDL_GL_DeleteContext(pContext);
    SDL_DestroyWindow(pWindow);
    SDL_Quit();
    return 0;
}
