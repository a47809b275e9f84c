/*
 * Collects SDL input as events arrive and publishes it once per frame. HandleEvent updates the
 * live state and sums up movement, BeginFrame copies both into the frame state, and the key and
 * mouse getters read only that copy, so they agree until the next BeginFrame. One mutex guards all
 * the shared state; it is not recursive, so the pointer functions are called with it released.
 * Game controllers bypass the latch: they sit in a table of four slots, filled and emptied as
 * devices come and go.
 */
#include "input/input_snapshot.h"

namespace
{
// SDL button number to the DirectInput-style button order (0 left, 1 right,
// 2 middle, 3 and 4 the side buttons).
int MouseButtonIndex(Uint8 p_nSdlButton)
{
    switch (p_nSdlButton)
    {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    // A button without a slot; HandleEvent then takes only the pointer position from the event.
    default: return -1;
    }
}

// Turns the desktop position into a window position by subtraction: a pointer at 500, 300 with the
// window at 400, 250 gives 100, 50. The result may be negative or beyond the window's size.
// Without a window it returns false and leaves the outputs alone.
bool DesktopPointer(SDL_Window* p_pWindow, int& p_rX, int& p_rY)
{
    if (p_pWindow == nullptr)
        return false;
    int nGlobalX = 0;
    int nGlobalY = 0;
    int nWindowX = 0;
    int nWindowY = 0;
    SDL_GetGlobalMouseState(&nGlobalX, &nGlobalY);
    SDL_GetWindowPosition(p_pWindow, &nWindowX, &nWindowY);
    p_rX = nGlobalX - nWindowX;
    p_rY = nGlobalY - nWindowY;
    return true;
}

void DesktopWarp(SDL_Window* p_pWindow, int p_nX, int p_nY)
{
    // Only a window with the player's focus takes the pointer back.
    if (p_pWindow != nullptr && SDL_GetKeyboardFocus() == p_pWindow)
        SDL_WarpMouseInWindow(p_pWindow, p_nX, p_nY);
}
} // namespace

CInputSnapshot& CInputSnapshot::Get()
{
    static CInputSnapshot s_sSnapshot;
    return s_sSnapshot;
}

void CInputSnapshot::HandleEvent(const SDL_Event& p_sEvent)
{
    // Held for the whole event, which is why OpenController, called below, must not lock again.
    std::lock_guard<std::mutex> sGuard(m_sLock);
    switch (p_sEvent.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        const int nIndex = KeyIndexFromScancode(p_sEvent.key.keysym.scancode);
        if (nIndex == e_KeyIndexNone)
            break;
        const bool bDown = p_sEvent.type == SDL_KEYDOWN;
        m_abKeysDown[nIndex] = bDown;
        // Remembers the press even if the release comes before the next BeginFrame; a release
        // never clears this mark.
        if (bDown)
            m_abKeysPressedSinceFrame[nIndex] = true;
        break;
    }
    case SDL_MOUSEMOTION:
        // Movement adds up until BeginFrame takes it, so steps of 3 and -1 give 2; the position is
        // simply the latest one.
        m_nPendingDeltaX += p_sEvent.motion.xrel;
        m_nPendingDeltaY += p_sEvent.motion.yrel;
        m_nMouseX = p_sEvent.motion.x;
        m_nMouseY = p_sEvent.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const int nButton = MouseButtonIndex(p_sEvent.button.button);
        m_nMouseX = p_sEvent.button.x;
        m_nMouseY = p_sEvent.button.y;
        if (nButton < 0)
            break;
        const bool bDown = p_sEvent.type == SDL_MOUSEBUTTONDOWN;
        m_abButtonsDown[nButton] = bDown;
        if (bDown)
            m_abButtonsPressedSinceFrame[nButton] = true;
        break;
    }
    case SDL_MOUSEWHEEL:
        // A flipped wheel reports the opposite sign, so it is negated to keep one direction for
        // all mice.
        m_nPendingWheel += p_sEvent.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -p_sEvent.wheel.y : p_sEvent.wheel.y;
        break;
    case SDL_WINDOWEVENT:
        if (p_sEvent.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            m_bFocus = true;
        else if (p_sEvent.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        {
            // Key releases are not seen without focus: forget what is held.
            m_bFocus = false;
            // Only the live state is cleared: the frame state stays until the next BeginFrame, and
            // a press already marked since the last frame still counts there.
            m_abKeysDown.fill(false);
            m_abButtonsDown.fill(false);
        }
        else if (p_sEvent.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && p_sEvent.window.data1 > 0 &&
                 p_sEvent.window.data2 > 0)
        {
            m_nClientWidth = p_sEvent.window.data1;
            m_nClientHeight = p_sEvent.window.data2;
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // For an added device, "which" is a device index; for a removed one, below, it is an
        // instance id. The two must not be mixed.
        OpenController(p_sEvent.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        for (SDL_GameController*& pController : m_apControllers)
        {
            if (pController != nullptr &&
                SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pController)) == p_sEvent.cdevice.which)
            {
                SDL_GameControllerClose(pController);
                // Frees the slot for the next controller; the others keep their slot numbers.
                pController = nullptr;
            }
        }
        break;
    default:
        break;
    }
}

// Takes the lock twice: first to copy the pointer function and window, then, after the call, to
// publish the frame. Calling the function under the lock would deadlock if it used this snapshot.
// Each call consumes the pending input, so a second call in the same frame would show no movement
// and lose short presses.
void CInputSnapshot::BeginFrame()
{
    // The pointer's true place, also outside the window where no event tells it.
    PFN_PointerSource pfnSource = nullptr;
    SDL_Window* pWindow = nullptr;
    {
        std::lock_guard<std::mutex> sGuard(m_sLock);
        pfnSource = m_pfnPointerSource != nullptr ? m_pfnPointerSource : &DesktopPointer;
        pWindow = m_pWindow;
    }
    int nPointerX = 0;
    int nPointerY = 0;
    const bool bPointer = pfnSource(pWindow, nPointerX, nPointerY);
    std::lock_guard<std::mutex> sGuard(m_sLock);
    if (bPointer)
    {
        m_nMouseX = nPointerX;
        m_nMouseY = nPointerY;
    }
    // A key pressed and released between two frames is down here through its mark for one frame,
    // then up in the next, because the marks are cleared right after.
    for (int i = 0; i < e_KeyIndexCount; ++i)
        m_abKeysFrame[i] = m_abKeysDown[i] || m_abKeysPressedSinceFrame[i];
    m_abKeysPressedSinceFrame.fill(false);

    m_sMouseFrame.m_nDeltaX = m_nPendingDeltaX;
    m_sMouseFrame.m_nDeltaY = m_nPendingDeltaY;
    m_sMouseFrame.m_nWheel = m_nPendingWheel;
    for (int i = 0; i < e_MouseButtonCount; ++i)
        m_sMouseFrame.m_abButtons[i] = m_abButtonsDown[i] || m_abButtonsPressedSinceFrame[i];
    m_sMouseFrame.m_nX = m_nMouseX;
    m_sMouseFrame.m_nY = m_nMouseY;
    // Movement and wheel restart from zero, or the next frame would count them again.
    m_nPendingDeltaX = m_nPendingDeltaY = m_nPendingWheel = 0;
    m_abButtonsPressedSinceFrame.fill(false);
}

// Puts back input state, client size and the default pointer functions, but keeps the window and
// the open controllers.
void CInputSnapshot::Reset()
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    m_bFocus = true;
    m_abKeysDown.fill(false);
    m_abKeysPressedSinceFrame.fill(false);
    m_abKeysFrame.fill(false);
    m_nPendingDeltaX = m_nPendingDeltaY = m_nPendingWheel = 0;
    m_abButtonsDown.fill(false);
    m_abButtonsPressedSinceFrame.fill(false);
    m_nMouseX = m_nMouseY = 0;
    m_sMouseFrame = SMouseFrame();
    m_nClientWidth = 640;
    m_nClientHeight = 480;
    m_pfnPointerSource = nullptr;
    m_pfnPointerWarp = nullptr;
}

bool CInputSnapshot::HasKeyboardFocus() const
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    return m_bFocus;
}

void CInputSnapshot::SetKeyboardFocus(bool p_bFocus)
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    // Sets the flag alone; unlike the focus-lost event, it does not release held keys.
    m_bFocus = p_bFocus;
}

bool CInputSnapshot::IsKeyDown(int p_nKeyIndex) const
{
    if (p_nKeyIndex < 0 || p_nKeyIndex >= e_KeyIndexCount)
        return false;
    std::lock_guard<std::mutex> sGuard(m_sLock);
    // Reads the latched frame and, unlike CopyKeyFrame, does not look at the focus.
    return m_abKeysFrame[p_nKeyIndex];
}

bool CInputSnapshot::CopyKeyFrame(unsigned char* p_pKeys, int p_nCount) const
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    if (!m_bFocus)
        return false;
    // Copies no more than the smaller count; if the caller's buffer is larger, its remaining
    // entries are left unwritten.
    const int nCount = p_nCount < e_KeyIndexCount ? p_nCount : e_KeyIndexCount;
    for (int i = 0; i < nCount; ++i)
        p_pKeys[i] = m_abKeysFrame[i] ? 1 : 0;
    return true;
}

CInputSnapshot::SMouseFrame CInputSnapshot::GetMouseFrame() const
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    return m_sMouseFrame;
}

int CInputSnapshot::GetClientWidth() const
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    return m_nClientWidth;
}

int CInputSnapshot::GetClientHeight() const
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    return m_nClientHeight;
}

void CInputSnapshot::SetClientSize(int p_nWidth, int p_nHeight)
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    // A size with a zero or negative side is ignored, so the client size stays positive for code
    // that divides by it.
    if (p_nWidth > 0 && p_nHeight > 0)
    {
        m_nClientWidth = p_nWidth;
        m_nClientHeight = p_nHeight;
    }
}

void CInputSnapshot::WarpMouse(int p_nX, int p_nY)
{
    SDL_Window* pWindow = nullptr;
    PFN_PointerWarp pfnWarp = nullptr;
    {
        std::lock_guard<std::mutex> sGuard(m_sLock);
        // Both the live and the frame position change, so a reader in this same frame already sees
        // the new place. The frame's movement is left as it was.
        m_nMouseX = m_sMouseFrame.m_nX = p_nX;
        m_nMouseY = m_sMouseFrame.m_nY = p_nY;
        pWindow = m_pWindow;
        pfnWarp = m_pfnPointerWarp != nullptr ? m_pfnPointerWarp : &DesktopWarp;
    }
    // Called after the lock is released, since the function may come from outside and use the
    // snapshot itself.
    pfnWarp(pWindow, p_nX, p_nY);
}

void CInputSnapshot::SetPointerFunctions(PFN_PointerSource p_pfnSource, PFN_PointerWarp p_pfnWarp)
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    m_pfnPointerSource = p_pfnSource;
    m_pfnPointerWarp = p_pfnWarp;
}

// The window's size and pointer are queried before the lock is taken, then stored together. A null
// window keeps the last client size, and the default pointer source then reports nothing, so the
// position stays too.
void CInputSnapshot::SetWindow(SDL_Window* p_pWindow)
{
    int nWidth = 0;
    int nHeight = 0;
    if (p_pWindow != nullptr)
        SDL_GetWindowSize(p_pWindow, &nWidth, &nHeight);
    int nPointerX = 0;
    int nPointerY = 0;
    PFN_PointerSource pfnSource = nullptr;
    {
        std::lock_guard<std::mutex> sGuard(m_sLock);
        pfnSource = m_pfnPointerSource != nullptr ? m_pfnPointerSource : &DesktopPointer;
    }
    const bool bPointer = pfnSource(p_pWindow, nPointerX, nPointerY);
    std::lock_guard<std::mutex> sGuard(m_sLock);
    m_pWindow = p_pWindow;
    if (nWidth > 0 && nHeight > 0)
    {
        m_nClientWidth = nWidth;
        m_nClientHeight = nHeight;
    }
    // The mouse starts where the pointer is, not in the corner.
    if (bPointer)
    {
        m_nMouseX = m_sMouseFrame.m_nX = nPointerX;
        m_nMouseY = m_sMouseFrame.m_nY = nPointerY;
    }
}

// Returns null for an empty or invalid slot. The snapshot keeps ownership and closes the
// controller on removal, so callers should fetch it anew rather than store it.
SDL_GameController* CInputSnapshot::GetController(int p_nSlot) const
{
    if (p_nSlot < 0 || p_nSlot >= e_MaxControllers)
        return nullptr;
    std::lock_guard<std::mutex> sGuard(m_sLock);
    return m_apControllers[p_nSlot];
}

// Expects the caller to hold m_sLock.
void CInputSnapshot::OpenController(int p_nDeviceIndex)
{
    if (!SDL_IsGameController(p_nDeviceIndex))
        return;
    const SDL_JoystickID nId = SDL_JoystickGetDeviceInstanceID(p_nDeviceIndex);
    for (SDL_GameController* pController : m_apControllers)
    {
        // The same controller can be offered twice, by OpenAttachedControllers and by its own
        // added event; comparing instance ids keeps it from taking two slots.
        if (pController != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pController)) == nId)
            return;
    }
    for (SDL_GameController*& pController : m_apControllers)
    {
        // Takes the first free slot; with all four in use the device is ignored. If opening fails,
        // the slot stays null and can be used again.
        if (pController == nullptr)
        {
            pController = SDL_GameControllerOpen(p_nDeviceIndex);
            return;
        }
    }
}

void CInputSnapshot::OpenAttachedControllers()
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    const int nCount = SDL_NumJoysticks();
    for (int i = 0; i < nCount; ++i)
        OpenController(i);
}

// Has to run before the controller subsystem is shut down, as ReleaseDirectInputUser does; nulling
// the slots lets them be filled again later.
void CInputSnapshot::CloseControllers()
{
    std::lock_guard<std::mutex> sGuard(m_sLock);
    for (SDL_GameController*& pController : m_apControllers)
    {
        if (pController != nullptr)
            SDL_GameControllerClose(pController);
        pController = nullptr;
    }
}
