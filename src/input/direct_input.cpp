#include "input/direct_input.h"

#include <SDL.h>

#include "input/input_snapshot.h"

namespace
{
bool g_bDirectInputAvailable = false;
bool g_bPadsAvailable = false;
int g_nDirectInputUsers = 0;
}

void CreateDirectInput()
{
    if (g_bDirectInputAvailable)
        return;
    // The keyboard and the mouse need only the events; pads come on top when
    // their subsystems start, and their failure leaves keys and mouse working.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return;
    g_bDirectInputAvailable = true;
    g_bPadsAvailable = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    if (g_bPadsAvailable)
        CInputSnapshot::Get().OpenAttachedControllers();
}

bool IsDirectInputAvailable()
{
    return g_bDirectInputAvailable;
}

void AddDirectInputUser()
{
    ++g_nDirectInputUsers;
}

void ReleaseDirectInputUser()
{
    if (g_nDirectInputUsers <= 0)
        return;
    if (--g_nDirectInputUsers == 0 && g_bDirectInputAvailable)
    {
        if (g_bPadsAvailable)
        {
            CInputSnapshot::Get().CloseControllers();
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        }
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        g_bDirectInputAvailable = false;
        g_bPadsAvailable = false;
    }
}

int GetDirectInputUserCount()
{
    return g_nDirectInputUsers;
}
