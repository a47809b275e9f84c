#include "input/direct_input.h"

#include <SDL.h>

#include "input/input_snapshot.h"

namespace
{
bool g_bDirectInputAvailable = false;
int g_nDirectInputUsers = 0;
}

void CreateDirectInput()
{
    if (g_bDirectInputAvailable)
        return;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0)
    {
        g_bDirectInputAvailable = true;
        CInputSnapshot::Get().OpenAttachedControllers();
    }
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
        CInputSnapshot::Get().CloseControllers();
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        g_bDirectInputAvailable = false;
    }
}

int GetDirectInputUserCount()
{
    return g_nDirectInputUsers;
}
