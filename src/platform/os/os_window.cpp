/*
 * Keeps one SDL window and turns SDL events into a small queue of messages. PeekMessage serves
 * g_aPending first and polls SDL only when that list is empty; a polled event goes to the raw
 * observer, then through TranslateEvent, whose results are queued in order. Posted quit and close
 * messages enter the same list directly, without passing through SDL. The window, the hooks and
 * the list are file-level variables without a lock, so these calls belong on one thread.
 */
#include "platform/os/os_window.h"

#include <SDL.h>

#include <cstring>
#include <deque>

#include "platform/log.h"

namespace Os
{
namespace
{
SDL_Window* g_pMainWindow = nullptr;
PFN_RawEventObserver g_pfnObserver = nullptr;
PFN_WindowAttributes g_pfnWindowAttributes = nullptr;
Uint32 g_nUserEvent = 0;
// Successful InitVideo calls not yet matched by QuitVideo; an extra QuitVideo then cannot drop an
// SDL reference that belongs to someone else.
int g_nVideoUsers = 0;
// Messages translated or posted but not yet taken. It is a list because one text event can give
// several characters.
std::deque<SMessage> g_aPending;

enum EUserCode
{
    e_User_Close = 1,
    e_User_Quit = 2,
};

// Windows-1252 bytes 0x80-0x9F and the characters they stand for.
constexpr uint32_t k_aCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns the byte, or -1 when the code page lacks the character. ASCII and 0xA0-0xFF map to
// themselves; the rest is searched in the table, where U+2122 at index 25 gives 0x80 + 25 = 0x99.
int CodePointToWindows1252(uint32_t p_nCodePoint)
{
    if (p_nCodePoint < 0x80 || (p_nCodePoint >= 0xA0 && p_nCodePoint <= 0xFF))
        return static_cast<int>(p_nCodePoint);
    for (int i = 0; i < 32; ++i)
    {
        // Zero entries are the bytes with no character: 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
        if (k_aCp1252High[i] != 0 && k_aCp1252High[i] == p_nCodePoint)
            return 0x80 + i;
    }
    return -1;
}

// Registers the type on first use. A failed registration leaves 0, so the next call tries again.
Uint32 UserEventType()
{
    if (g_nUserEvent == 0)
    {
        const Uint32 nType = SDL_RegisterEvents(1);
        if (nType != static_cast<Uint32>(-1))
            g_nUserEvent = nType;
    }
    return g_nUserEvent;
}

// Posted messages are this thread's own: they wait in the pending list and come
// back at the next peek, ahead of the system's events, so that nothing (a frame
// run at the end of a poll cycle) slips between a close and its quit.
void PushUserEvent(int p_nCode, int p_nValue)
{
    SMessage sMessage;
    sMessage.m_eMessage = p_nCode == e_User_Close ? e_Msg_Close : e_Msg_Quit;
    // A negative exit code keeps its bit pattern: -1 is stored as 0xFFFFFFFF, and casting back to
    // int restores it.
    sMessage.m_nParam = static_cast<uint32_t>(p_nValue);
    g_aPending.push_back(sMessage);
}
} // namespace

bool InitVideo()
{
    // SDL counts these references itself, so each successful call needs its own QuitVideo.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    {
        LogPrint("Video initialisation failed: %s", SDL_GetError());
        return false;
    }
    ++g_nVideoUsers;
    UserEventType();
    return true;
}

void QuitVideo()
{
    if (g_nVideoUsers <= 0)
        return;
    --g_nVideoUsers;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool HasDisplay()
{
    // Once video runs, the driver in use decides. Before that the environment is all there is to
    // go by, which lets a message box ask even when InitVideo has not run.
    const char* szDriver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    if (szDriver != nullptr && (std::strcmp(szDriver, "offscreen") == 0 || std::strcmp(szDriver, "dummy") == 0 ||
                                std::strcmp(szDriver, "evdev") == 0))
        return false;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return true;
    const char* szX11 = SDL_getenv("DISPLAY");
    const char* szWayland = SDL_getenv("WAYLAND_DISPLAY");
    return (szX11 != nullptr && szX11[0] != '\0') || (szWayland != nullptr && szWayland[0] != '\0');
}

// Each half is truncated on its own: a desktop of 1366 and a window of 801 give 683 - 400 = 283,
// where (1366 - 801) / 2 would give 282. A window larger than the desktop can get a negative
// corner.
void CenterOnDesktop(int p_nDesktopWidth, int p_nDesktopHeight, int p_nWidth, int p_nHeight, int& p_rX, int& p_rY)
{
    p_rX = p_nDesktopWidth / 2 - p_nWidth / 2;
    p_rY = p_nDesktopHeight / 2 - p_nHeight / 2;
}

SDL_Window* CreateMainWindow(const char* p_szTitle, int p_nWidth, int p_nHeight, bool p_bWindowed)
{
    // There is one main window: a second call returns it and ignores the new title, size and mode.
    if (g_pMainWindow != nullptr)
        return g_pMainWindow;
    if (p_nWidth <= 0 || p_nHeight <= 0)
    {
        LogPrint("Main window: bad size %d x %d", p_nWidth, p_nHeight);
        return nullptr;
    }
    int nX = SDL_WINDOWPOS_CENTERED;
    int nY = SDL_WINDOWPOS_CENTERED;
    SDL_Rect sDesktop;
    // The position is worked out within display 0, then moved by that display's origin, which need
    // not be 0,0 with several monitors. If the bounds cannot be read, SDL's own centring values
    // stay in place.
    if (SDL_GetDisplayBounds(0, &sDesktop) == 0)
    {
        CenterOnDesktop(sDesktop.w, sDesktop.h, p_nWidth, p_nHeight, nX, nY);
        nX += sDesktop.x;
        nY += sDesktop.y;
    }
    // The window opens hidden and appears only with ShowMainWindow.
    Uint32 nFlags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (!p_bWindowed)
        nFlags |= SDL_WINDOW_FULLSCREEN;
    // The device layer draws with OpenGL; a window without it still runs headless.
    if (g_pfnWindowAttributes != nullptr)
        g_pfnWindowAttributes();
    // SDL reads the GL attributes while it creates the window, so the hook has to run before this
    // call.
    g_pMainWindow = SDL_CreateWindow(p_szTitle, nX, nY, p_nWidth, p_nHeight, nFlags | SDL_WINDOW_OPENGL);
    if (g_pMainWindow == nullptr)
    {
        LogPrint("Main window with OpenGL: %s", SDL_GetError());
        g_pMainWindow = SDL_CreateWindow(p_szTitle, nX, nY, p_nWidth, p_nHeight, nFlags);
    }
    if (g_pMainWindow == nullptr)
    {
        LogPrint("Main window cannot be created: %s", SDL_GetError());
        return nullptr;
    }
    // The game draws its own pointer.
    SDL_ShowCursor(SDL_DISABLE);
    // SDL_TEXTINPUT events, the source of typed characters, come only while text input is on.
    SDL_StartTextInput();
    return g_pMainWindow;
}

SDL_Window* GetMainWindow()
{
    return g_pMainWindow;
}

void DestroyMainWindow()
{
    if (g_pMainWindow != nullptr)
    {
        SDL_StopTextInput();
        SDL_DestroyWindow(g_pMainWindow);
        // Cleared so that GetMainWindow gives null and CreateMainWindow can open a new window.
        g_pMainWindow = nullptr;
    }
}

void ShowMainWindow()
{
    if (g_pMainWindow == nullptr)
        return;
    SDL_ShowWindow(g_pMainWindow);
    SDL_RaiseWindow(g_pMainWindow);
}

void MinimizeMainWindow()
{
    if (g_pMainWindow != nullptr)
        SDL_MinimizeWindow(g_pMainWindow);
}

// The lead byte tells how many continuation bytes follow, and each adds six bits: E2 82 AC goes
// 0x02, 0x82, 0x20AC and ends as the one byte 0x80. The output gets no terminator; the result is
// its length.
int Utf8ToWindows1252(const char* p_szText, char* p_pOut, int p_nOutSize)
{
    int nOut = 0;
    const unsigned char* pText = reinterpret_cast<const unsigned char*>(p_szText);
    while (*pText != 0 && nOut < p_nOutSize)
    {
        uint32_t nCodePoint = *pText;
        int nExtra = 0;
        if (nCodePoint >= 0xF0)
        {
            nCodePoint &= 0x07;
            nExtra = 3;
        }
        else if (nCodePoint >= 0xE0)
        {
            nCodePoint &= 0x0F;
            nExtra = 2;
        }
        else if (nCodePoint >= 0xC0)
        {
            nCodePoint &= 0x1F;
            nExtra = 1;
        }
        else if (nCodePoint >= 0x80)
        {
            ++pText; // stray continuation byte
            continue;
        }
        ++pText;
        bool bValid = true;
        for (int i = 0; i < nExtra; ++i)
        {
            // The terminating zero fails this test too, so a sequence cut short never reads past
            // the end of the string.
            if ((*pText & 0xC0) != 0x80)
            {
                bValid = false;
                break;
            }
            nCodePoint = (nCodePoint << 6) | (*pText & 0x3F);
            ++pText;
        }
        // The byte that broke the sequence is not consumed; the outer loop starts again from it.
        if (!bValid)
            continue;
        const int nByte = CodePointToWindows1252(nCodePoint);
        // Drops -1 and also 0, which the overlong sequence C0 80 would give.
        if (nByte > 0)
            p_pOut[nOut++] = static_cast<char>(nByte);
    }
    return nOut;
}

// Leaves the queue alone, so one event can be translated by itself. Messages beyond p_nMax are
// dropped, and an event with no case below gives 0.
int TranslateEvent(const SDL_Event& p_rEvent, SMessage* p_pOut, int p_nMax)
{
    if (p_nMax <= 0)
        return 0;
    int nCount = 0;
    auto Add = [&](EMessage p_eMessage, uint32_t p_nParam) {
        if (nCount < p_nMax)
            p_pOut[nCount++] = SMessage{p_eMessage, p_nParam};
    };
    if (g_nUserEvent != 0 && p_rEvent.type == g_nUserEvent)
    {
        const int nValue = static_cast<int>(reinterpret_cast<intptr_t>(p_rEvent.user.data1));
        Add(p_rEvent.user.code == e_User_Close ? e_Msg_Close : e_Msg_Quit, static_cast<uint32_t>(nValue));
        return nCount;
    }
    switch (p_rEvent.type)
    {
    // A request only: the exit code that ends the loop comes with PostQuitMessage.
    case SDL_QUIT:
        Add(e_Msg_Close, 0);
        break;
    case SDL_WINDOWEVENT:
        if (p_rEvent.window.event == SDL_WINDOWEVENT_CLOSE)
            Add(e_Msg_Close, 0);
        else if (p_rEvent.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            Add(e_Msg_ActivateApp, 1);
        else if (p_rEvent.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            Add(e_Msg_ActivateApp, 0);
        break;
    // Only shortcuts and editing keys are handled here. Printable keys come through SDL_TEXTINPUT;
    // adding them here as well would double each character.
    case SDL_KEYDOWN:
    {
        const SDL_Keycode nKey = p_rEvent.key.keysym.sym;
        const bool bCtrl = (p_rEvent.key.keysym.mod & KMOD_CTRL) != 0;
        if (bCtrl && nKey == SDLK_x)
            Add(e_Msg_Command, e_Command_Cut);
        else if (bCtrl && nKey == SDLK_c)
            Add(e_Msg_Command, e_Command_Copy);
        else if (bCtrl && nKey == SDLK_v)
            Add(e_Msg_Command, e_Command_Paste);
        else if (nKey == SDLK_DELETE)
            Add(e_Msg_Command, e_Command_Delete);
        else if (nKey == SDLK_BACKSPACE)
            Add(e_Msg_Char, 0x08);
        else if (nKey == SDLK_TAB)
            Add(e_Msg_Char, 0x09);
        else if (nKey == SDLK_RETURN || nKey == SDLK_KP_ENTER)
            Add(e_Msg_Char, 0x0D);
        else if (nKey == SDLK_ESCAPE)
            Add(e_Msg_Char, 0x1B);
        break;
    }
    case SDL_TEXTINPUT:
    {
        char acBytes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
        const int nBytes = Utf8ToWindows1252(p_rEvent.text.text, acBytes, sizeof(acBytes));
        // Without the unsigned char step, a signed char would turn 0xE9 into 0xFFFFFFE9.
        for (int i = 0; i < nBytes; ++i)
            Add(e_Msg_Char, static_cast<unsigned char>(acBytes[i]));
        break;
    }
    default:
        break;
    }
    return nCount;
}

bool PeekMessage(SMessage& p_rMessage)
{
    // Many events, such as mouse motion, give no message, so polling goes on until one does or SDL
    // has none left.
    while (g_aPending.empty())
    {
        SDL_Event sEvent;
        if (SDL_PollEvent(&sEvent) == 0)
            return false;
        if (g_pfnObserver != nullptr)
            g_pfnObserver(sEvent);
        // Large enough for any text event: its text has at most this many bytes, and each
        // character uses one or more of them.
        SMessage asMessages[SDL_TEXTINPUTEVENT_TEXT_SIZE];
        const int nCount = TranslateEvent(sEvent, asMessages, SDL_TEXTINPUTEVENT_TEXT_SIZE);
        for (int i = 0; i < nCount; ++i)
            g_aPending.push_back(asMessages[i]);
    }
    p_rMessage = g_aPending.front();
    g_aPending.pop_front();
    return true;
}

void WaitMessage(int p_nTimeoutMs)
{
    // SDL knows nothing of the pending list, so waiting here could hold back a posted message for
    // the whole timeout.
    if (!g_aPending.empty())
        return;
    // The null pointer leaves the event in SDL's queue for PeekMessage. That event may still give
    // no message.
    SDL_WaitEventTimeout(nullptr, p_nTimeoutMs);
}

void PostQuitMessage(int p_nExitCode)
{
    PushUserEvent(e_User_Quit, p_nExitCode);
}

void PostCloseMessage()
{
    PushUserEvent(e_User_Close, 0);
}

void SetWindowAttributesHook(PFN_WindowAttributes p_pfnHook)
{
    g_pfnWindowAttributes = p_pfnHook;
}

void SetRawEventObserver(PFN_RawEventObserver p_pfnObserver)
{
    g_pfnObserver = p_pfnObserver;
}
} // namespace Os
