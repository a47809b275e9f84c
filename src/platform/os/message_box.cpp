/*
 * Shows an SDL error box over the main window and registers that function as the log's message box
 * hook.
 */
#include "platform/os/message_box.h"

#include <SDL.h>

#include "platform/log.h"
#include "platform/os/os_window.h"

namespace Os
{
void ShowSystemMessageBox(const char* p_szTitle, const char* p_szText)
{
    if (!HasDisplay())
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, p_szTitle, p_szText, GetMainWindow());
}

void InstallMessageBoxHook()
{
    SetMessageBoxHook(&ShowSystemMessageBox);
}
} // namespace Os
