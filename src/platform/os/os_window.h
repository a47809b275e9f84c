#pragma once

#include <cstdint>

union SDL_Event;
struct SDL_Window;

// The main window and its message queue over SDL2. SDL events are turned into
// the messages the entry point handles; every raw event is also handed to the
// observer (the input layer) first.
namespace Os
{
enum EMessage
{
    e_Msg_None = 0,
    e_Msg_Quit,        // leave the message loop; parameter = exit code
    e_Msg_Close,       // the window is asked to close
    e_Msg_ActivateApp, // parameter 1 = activated, 0 = deactivated
    e_Msg_Char,        // parameter = one Windows-1252 character
    e_Msg_Command,     // parameter = accelerator command id
};

// Accelerator commands: Ctrl+X, Ctrl+C, Ctrl+V and Delete.
constexpr uint32_t e_Command_Cut = 0x10;
constexpr uint32_t e_Command_Copy = 0x0F;
constexpr uint32_t e_Command_Paste = 0x1A;
constexpr uint32_t e_Command_Delete = 0x11;

struct SMessage
{
    EMessage m_eMessage = e_Msg_None;
    uint32_t m_nParam = 0;
};

using PFN_RawEventObserver = void (*)(const SDL_Event& p_rEvent);
// Sets the context attributes the device layer needs before a window opens.
using PFN_WindowAttributes = void (*)();

// Starts SDL's video and event subsystems (counted).
bool InitVideo();
void QuitVideo();
// True when the video driver shows windows to someone (not offscreen/dummy).
bool HasDisplay();

// Top-left corner that centres a w x h window on a desktop, halves truncated.
void CenterOnDesktop(int p_nDesktopWidth, int p_nDesktopHeight, int p_nWidth, int p_nHeight, int& p_rX, int& p_rY);

// A borderless window of the configured size, centred on the desktop, or
// full screen. Null on failure (reported in the log).
SDL_Window* CreateMainWindow(const char* p_szTitle, int p_nWidth, int p_nHeight, bool p_bWindowed);
// Installed by the program before its window opens (the graphics device's
// GL attributes); none leaves SDL's defaults.
void SetWindowAttributesHook(PFN_WindowAttributes p_pfnHook);
SDL_Window* GetMainWindow();
void DestroyMainWindow();
void ShowMainWindow();
void MinimizeMainWindow();

// Takes the next message without waiting; false when none is waiting.
bool PeekMessage(SMessage& p_rMessage);
// Waits until a message may be waiting (at most p_nTimeoutMs).
void WaitMessage(int p_nTimeoutMs);
void PostQuitMessage(int p_nExitCode);
void PostCloseMessage();
void SetRawEventObserver(PFN_RawEventObserver p_pfnObserver);

// UTF-8 text to Windows-1252 bytes; characters it cannot hold are dropped.
int Utf8ToWindows1252(const char* p_szText, char* p_pOut, int p_nOutSize);
// Translates one SDL event into at most p_nMax messages; returns the count.
int TranslateEvent(const SDL_Event& p_rEvent, SMessage* p_pOut, int p_nMax);
} // namespace Os
