#pragma once

#include <SDL.h>

#include <array>
#include <mutex>

#include "input/key_index.h"

// What the input devices read: SDL events are handled on the main thread and
// latched once per frame, so every mouse device sees the same movement and a
// press shorter than a frame still counts for one frame.
class CInputSnapshot
{
public:
    static constexpr int e_MaxControllers = 4;
    static constexpr int e_MouseButtonCount = 8;

    struct SMouseFrame
    {
        int m_nDeltaX = 0;
        int m_nDeltaY = 0;
        int m_nWheel = 0;
        std::array<bool, e_MouseButtonCount> m_abButtons{};
        int m_nX = 0; // pointer position in the window, pixels
        int m_nY = 0;
    };

    static CInputSnapshot& Get();

    // Feeds one SDL event (main thread).
    void HandleEvent(const SDL_Event& p_sEvent);
    // Latches the events since the previous call into the frame's state.
    void BeginFrame();
    // Back to the state of a new process (no focus lost, nothing held).
    void Reset();

    bool HasKeyboardFocus() const;
    void SetKeyboardFocus(bool p_bFocus);
    bool IsKeyDown(int p_nKeyIndex) const;
    // The whole frame's key states under one lock, 1 for down; false (nothing copied) without focus.
    bool CopyKeyFrame(unsigned char* p_pKeys, int p_nCount) const;

    SMouseFrame GetMouseFrame() const;
    int GetClientWidth() const;
    int GetClientHeight() const;
    void SetClientSize(int p_nWidth, int p_nHeight);
    // Moves the pointer (the window's pointer too, when a window is set and
    // has the focus).
    void WarpMouse(int p_nX, int p_nY);
    // The game's window; its pointer position seeds the mouse position.
    void SetWindow(SDL_Window* p_pWindow);

    // Where the pointer is, relative to the window's client area, wherever it
    // is on the desktop (SDL reports no motion once it has left the window).
    // False when unknown. The default asks the desktop for a set window.
    using PFN_PointerSource = bool (*)(SDL_Window* p_pWindow, int& p_rX, int& p_rY);
    // Puts the pointer at a client-area position of a focused window.
    using PFN_PointerWarp = void (*)(SDL_Window* p_pWindow, int p_nX, int p_nY);
    // Null restores the desktop's own.
    void SetPointerFunctions(PFN_PointerSource p_pfnSource, PFN_PointerWarp p_pfnWarp);

    SDL_GameController* GetController(int p_nSlot) const;
    void OpenAttachedControllers();
    void CloseControllers();

private:
    CInputSnapshot() = default;
    void OpenController(int p_nDeviceIndex);

    mutable std::mutex m_sLock;
    bool m_bFocus = true;
    std::array<bool, e_KeyIndexCount> m_abKeysDown{};
    std::array<bool, e_KeyIndexCount> m_abKeysPressedSinceFrame{};
    std::array<bool, e_KeyIndexCount> m_abKeysFrame{};

    int m_nPendingDeltaX = 0;
    int m_nPendingDeltaY = 0;
    int m_nPendingWheel = 0;
    std::array<bool, e_MouseButtonCount> m_abButtonsDown{};
    std::array<bool, e_MouseButtonCount> m_abButtonsPressedSinceFrame{};
    int m_nMouseX = 0;
    int m_nMouseY = 0;
    SMouseFrame m_sMouseFrame;

    int m_nClientWidth = 640;
    int m_nClientHeight = 480;
    SDL_Window* m_pWindow = nullptr;
    PFN_PointerSource m_pfnPointerSource = nullptr;
    PFN_PointerWarp m_pfnPointerWarp = nullptr;

    std::array<SDL_GameController*, e_MaxControllers> m_apControllers{};
};
