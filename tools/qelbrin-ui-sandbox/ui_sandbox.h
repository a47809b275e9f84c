#pragma once

// Two stacked test menus over the menu toolkit, driven by the real input
// layer (keyboard, mice, pads): a base menu of three stacked buttons and a
// dialog of a 2 x 3 grid opened above it. Drawing goes to the bound menu
// drawing as plain coloured rectangles.

#include <cstdint>
#include <memory>

#include "ui/button.h"
#include "ui/menu.h"
#include "ui/menu_draw.h"

struct SDL_Renderer;

class CEIHM_MenuList;

namespace UiSandbox
{
constexpr int e_Menu_Base = 0;
constexpr int e_Menu_Dialog = 1;
constexpr int e_MenuCount = 2;
constexpr int e_StackDepth = 4;
// Base menu buttons: open the dialog, a disabled one, quit.
constexpr int e_Button_OpenDialog = 10;
constexpr int e_Button_Disabled = 11;
constexpr int e_Button_Quit = 12;
// Dialog buttons are 20 + row * 3 + column; (1, 1) is disabled.
constexpr int e_Button_DialogFirst = 20;

class CSandboxMenu;

// The menu screen (960 x 720) drawn with an SDL renderer as a centred 4:3
// area of the window, region-0 sprites as filled rectangles.
class CRendererDraw final : public IMenuDraw
{
public:
    CRendererDraw(SDL_Renderer* p_pRenderer, int p_nWidth, int p_nHeight);
    void DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                           uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque) override;

private:
    SDL_Renderer* m_pRenderer;
    float m_fScale = 1.0f;
    float m_fLeft = 0.0f;
    float m_fTop = 0.0f;
};

// A button that is a coloured rectangle: grey, blue when focused, orange
// when pressed, its alpha following the menu's fade.
class CSandboxButton : public CEIHM_Button
{
public:
    void Render() override;
    void PlayPressSound(float) override;
    void PlayFocusSound(float) override;
    void Activate() override;
};

class CSandboxMenu : public CEIHM_Menu
{
public:
    CSandboxMenu(int p_nRows, int p_nColumns, float p_fCentreX, float p_fCentreY);
    void Render() override;
    void OnClosed() override;
    void PlayOpenSound(float) override { ++m_nOpenSounds; }
    void PlayCloseSound(float) override { ++m_nCloseSounds; }

    float m_fCentreX;
    float m_fCentreY;
    float m_fWidth;
    float m_fHeight;
    int m_nOpenSounds = 0;
    int m_nCloseSounds = 0;
    int m_nFocusSounds = 0;
    int m_nPressSounds = 0;
    int m_nLastResult = -1;
    bool m_bQuit = false;
};

class CUiSandbox
{
public:
    CUiSandbox();
    ~CUiSandbox();
    CUiSandbox(const CUiSandbox&) = delete;
    CUiSandbox& operator=(const CUiSandbox&) = delete;

    // Input layer, menus and the opening of the base menu; the window's size
    // in pixels sets the pointer mapping. False when the input layer cannot start.
    bool Init(int p_nWindowWidth, int p_nWindowHeight);
    // One frame: input, menus, then the frame's drawing.
    void Frame(float p_fTimeStep);
    bool WantsQuit() const;

    CEIHM_MenuList& Menus() const { return *m_pMenus; }
    CSandboxMenu& Base() const;
    CSandboxMenu& Dialog() const;

private:
    std::unique_ptr<CEIHM_MenuList> m_pMenus;
    bool m_bOwnsPads = false;
    bool m_bDialogShown = false;
};
} // namespace UiSandbox
