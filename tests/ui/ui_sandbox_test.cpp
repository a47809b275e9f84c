// The sandbox's two stacked menus driven by SDL events through the input
// layer: keys, the mouse and a virtual game controller.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "input/direct_input.h"
#include "input/input_snapshot.h"
#include "input/paddle_manager.h"
#include "support/input_events.h"
#include "support/png_image.h"
#include "ui/button_matrix.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"
#include "ui_sandbox.h"

using UiSandbox::CUiSandbox;

namespace
{
// Runs the sandbox's base menu and the dialog above it at a fixed 1/60 s per frame, so that frame
// counts stand for times. The tests push SDL events or set a virtual joystick's buttons; Frames
// pumps these into the input snapshot and then advances the sandbox, after which focus, states and
// results are read from the menus. The fixture needs the input layer up and a menu drawer set
// before the sandbox is initialised. Most tests draw into a recorder; the last swaps in a software
// renderer and reads pixels.
constexpr float k_fFrame = 1.0f / 60.0f;

// Owns the sandbox and the recorder that stands in for a screen. The recorder is registered by
// address, so it has to be taken out again before the fixture is destroyed.
class UiSandboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateDirectInput();
        ASSERT_TRUE(IsDirectInputAvailable()) << SDL_GetError();
        // Takes in events still queued from earlier, and the reset that follows drops the key and
        // button state they left.
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
        CEIHM_Menu::ms_bSoundLatch = true;
        SetMenuDraw(&m_sDraw);
        ASSERT_TRUE(m_sSandbox.Init(1280, 720));
    }
    void TearDown() override
    {
        SetMenuDraw(nullptr);
        // Stays -1 unless a test attached a virtual controller. The joystick is closed before its
        // device is detached, and the pump below takes in the events this causes so that the next
        // test does not meet them.
        if (m_nVirtualIndex >= 0)
        {
            SDL_JoystickClose(m_pJoystick);
            SDL_JoystickDetachVirtual(m_nVirtualIndex);
        }
        InputTest::PumpIntoSnapshot();
        CInputSnapshot::Get().Reset();
    }
    // Input is pumped before the sandbox moves, so an event pushed before the call counts in its
    // first frame. Clearing the recorder every time leaves only the last frame's drawing in it.
    void Frames(int p_nCount)
    {
        for (int i = 0; i < p_nCount; ++i)
        {
            InputTest::PumpIntoSnapshot();
            m_sDraw.Clear();
            m_sSandbox.Frame(k_fFrame);
        }
    }
    // A key pressed for one frame, then released for the pad manager's
    // 0.1 s between two presses of a goal, counted once the goal is up again.
    void Tap(SDL_Scancode p_eKey)
    {
        InputTest::PushKey(p_eKey, true);
        Frames(1);
        InputTest::PushKey(p_eKey, false);
        // 12 frames are 0.2 s, comfortably past the 0.1 s the pad manager needs.
        Frames(12);
    }
    CEIHM_ButtonMatrix& DialogGrid() const { return *m_sSandbox.Dialog().GetMatrix(0); }
    CEIHM_ButtonMatrix& BaseColumn() const { return *m_sSandbox.Base().GetMatrix(0); }
    // Menu-screen (960 x 720, centred on 1280 x 720) to window pixels.
    static int WindowX(float p_fX) { return static_cast<int>(160.0f + p_fX); }

    CMenuDrawRecorder m_sDraw;
    CUiSandbox m_sSandbox;
    // -1 tells TearDown that there is no device to remove.
    int m_nVirtualIndex = -1;
    SDL_Joystick* m_pJoystick = nullptr;
};
} // namespace

TEST_F(UiSandboxTest, KeysMoveTheFocusPressAndGiveInputBackToTheBaseMenu)
{
    // 40 frames, about 0.67 s, let both menus finish opening; the dialog is checked to be open
    // before any key is pressed.
    Frames(40);
    const CEIHM_MenuList& rMenus = m_sSandbox.Menus();
    ASSERT_EQ(rMenus.GetOpenCount(), 2);
    ASSERT_EQ(rMenus.GetTopMenu(), UiSandbox::e_Menu_Dialog);
    ASSERT_EQ(m_sSandbox.Dialog().GetState(), CEIHM_Menu::e_State_Open);
    EXPECT_TRUE(m_sSandbox.Dialog().IsButtonFocused(0, 0, 0));
    // Both menus drawn, bottom first: two panels and nine buttons.
    EXPECT_EQ(m_sDraw.GetSprites().size(), 2u + 3u + 6u - 2u);

    // The focus starts in column 0, so two steps reach column 2, the last one.
    Tap(SDL_SCANCODE_RIGHT);
    Tap(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(DialogGrid().GetFocusColumn(), 2);
    Tap(SDL_SCANCODE_RIGHT); // wraps round to the first column
    EXPECT_EQ(DialogGrid().GetFocusColumn(), 0);
    Tap(SDL_SCANCODE_RIGHT);
    Tap(SDL_SCANCODE_DOWN); // (1, 1) is disabled: the row's next cell on the right
    EXPECT_EQ(DialogGrid().GetFocusRow(), 1);
    EXPECT_EQ(DialogGrid().GetFocusColumn(), 2);
    EXPECT_EQ(BaseColumn().GetFocusRow(), 0) << "the menu below takes no input";

    // The key is pushed by hand instead of with Tap, because the pressed state has to be seen
    // between press and release.
    InputTest::PushKey(SDL_SCANCODE_RETURN, true);
    Frames(1);
    EXPECT_EQ(DialogGrid().GetFocusedButton()->GetState(), CEIHM_Button::e_State_Pressed);
    InputTest::PushKey(SDL_SCANCODE_RETURN, false);
    Frames(7);
    // The dialog does not close at once: 7 frames after the release it is closing, and 14 frames
    // later it is closed.
    EXPECT_EQ(m_sSandbox.Dialog().GetState(), CEIHM_Menu::e_State_Closing);
    Frames(14);
    EXPECT_EQ(m_sSandbox.Dialog().GetState(), CEIHM_Menu::e_State_Closed);
    // Results count the cells row by row in three columns: row 1, column 2 gives 1 * 3 + 2 = 5.
    EXPECT_EQ(m_sSandbox.Dialog().m_nLastResult, UiSandbox::e_Button_DialogFirst + 5);
    EXPECT_EQ(m_sSandbox.Dialog().m_nCloseSounds, 1);
    ASSERT_EQ(rMenus.GetTopMenu(), UiSandbox::e_Menu_Base);

    Tap(SDL_SCANCODE_DOWN); // the base column skips its disabled second button
    EXPECT_EQ(BaseColumn().GetFocusRow(), 2);
    // From row 2, the last one, the focus wraps to row 0, which the next Enter then presses.
    Tap(SDL_SCANCODE_DOWN);
    EXPECT_EQ(BaseColumn().GetFocusRow(), 0);

    // Enter on the first button opens the dialog again, above the base.
    Tap(SDL_SCANCODE_RETURN);
    Frames(10);
    EXPECT_EQ(rMenus.GetTopMenu(), UiSandbox::e_Menu_Dialog);
    EXPECT_EQ(rMenus.GetOpenCount(), 2);
    // Gives the reopened dialog time to open before Escape is sent.
    Frames(20);
    Tap(SDL_SCANCODE_ESCAPE);
    Frames(20);
    // Leaving with Escape gives -2 instead of a button's number, and the same key press must not
    // also quit the sandbox.
    EXPECT_EQ(m_sSandbox.Dialog().m_nLastResult, -2);
    EXPECT_FALSE(m_sSandbox.WantsQuit());
}

TEST_F(UiSandboxTest, MouseHoversAndClicks)
{
    Frames(40);
    ASSERT_EQ(m_sSandbox.Menus().GetTopMenu(), UiSandbox::e_Menu_Dialog);
    // The dialog's (0, 2) button is centred at (820, 360) on the menu screen.
    InputTest::PushMouseMotion(WindowX(700.0f), 300, 10, 10);
    Frames(1);
    // Menu x 820 is window x 160 + 820 = 980, while y needs no shift as both heights are 720. The
    // last two values are the movement from the previous point: 820 - 700 and 360 - 300.
    InputTest::PushMouseMotion(WindowX(820.0f), 360, 120, 60);
    Frames(1);
    EXPECT_TRUE(m_sSandbox.Dialog().IsButtonFocused(0, 0, 2));
    EXPECT_FALSE(m_sSandbox.Dialog().IsButtonFocused(0, 0, 0));
    // Every mouse device reads the one system pointer: the last one to hit sets the source.
    EXPECT_GE(m_sSandbox.Dialog().m_nInputSource, 2);
    EXPECT_LE(m_sSandbox.Dialog().m_nInputSource, 5);
    InputTest::PushMouseButton(SDL_BUTTON_LEFT, true, WindowX(820.0f), 360);
    Frames(1);
    // Released over the same button that was pressed, which completes the click; row 0, column 2
    // gives result 0 * 3 + 2.
    InputTest::PushMouseButton(SDL_BUTTON_LEFT, false, WindowX(820.0f), 360);
    Frames(30);
    EXPECT_EQ(m_sSandbox.Dialog().m_nLastResult, UiSandbox::e_Button_DialogFirst + 2);
    EXPECT_EQ(m_sSandbox.Menus().GetTopMenu(), UiSandbox::e_Menu_Base);
}

// Plays a controller without hardware. The device is described as a game controller with the full
// set of axes and buttons, so that SDL's controller names can be used on it.
TEST_F(UiSandboxTest, VirtualControllerNavigatesAndPresses)
{
    SDL_VirtualJoystickDesc sDesc{};
    sDesc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    sDesc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    sDesc.naxes = SDL_CONTROLLER_AXIS_MAX;
    sDesc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    m_nVirtualIndex = SDL_JoystickAttachVirtualEx(&sDesc);
    ASSERT_GE(m_nVirtualIndex, 0) << SDL_GetError();
    m_pJoystick = SDL_JoystickOpen(m_nVirtualIndex);
    ASSERT_NE(m_pJoystick, nullptr) << SDL_GetError();
    // The pump lets SDL's event for the new device through before the snapshot is asked to open
    // the attached controllers.
    InputTest::PumpIntoSnapshot();
    CInputSnapshot::Get().OpenAttachedControllers();
    ASSERT_NE(CInputSnapshot::Get().GetController(0), nullptr);

    Frames(40);
    // The controller's counterpart of Tap, with the same one frame down and 12 frames up.
    // SDL_JoystickUpdate is needed after each change, as SDL takes over a virtual button's value
    // only on an update.
    auto Button = [&](SDL_GameControllerButton p_eButton) {
        SDL_JoystickSetVirtualButton(m_pJoystick, p_eButton, 1);
        SDL_JoystickUpdate();
        Frames(1);
        SDL_JoystickSetVirtualButton(m_pJoystick, p_eButton, 0);
        SDL_JoystickUpdate();
        Frames(12);
    };
    Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT); // wraps to the last column
    EXPECT_EQ(DialogGrid().GetFocusColumn(), 2);
    EXPECT_EQ(m_sSandbox.Dialog().m_nInputSource, 6 + 1) << "the pad is player 1's";
    Button(SDL_CONTROLLER_BUTTON_A);
    Frames(30);
    EXPECT_EQ(m_sSandbox.Dialog().m_nLastResult, UiSandbox::e_Button_DialogFirst + 2);
    EXPECT_EQ(m_sSandbox.Menus().GetTopMenu(), UiSandbox::e_Menu_Base);
}

// The stacked menus as pixels: a software renderer draws the frame in which
// the dialog's second button has the focus.
TEST_F(UiSandboxTest, StackedMenusDrawnWithTheFocusedButton)
{
    // A 32-bit format, so that the pixels can be read as uint32_t with a row step of pitch / 4.
    SDL_Surface* pSurface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(pSurface, nullptr) << SDL_GetError();
    SDL_Renderer* pRenderer = SDL_CreateSoftwareRenderer(pSurface);
    ASSERT_NE(pRenderer, nullptr) << SDL_GetError();
    UiSandbox::CRendererDraw sDraw(pRenderer, 1280, 720);
    // Takes the recorder's place for this test, so the 40 opening frames are already drawn to the
    // surface.
    SetMenuDraw(&sDraw);
    Frames(40);
    Tap(SDL_SCANCODE_RIGHT);
    // Wipes what the earlier frames left, so that the surface holds exactly one frame. That frame
    // is run without pumping input, which keeps the focus where the tap put it.
    SDL_SetRenderDrawColor(pRenderer, 24, 40, 56, 255);
    SDL_RenderClear(pRenderer);
    m_sSandbox.Frame(k_fFrame);
    // Carries out the drawing SDL may still have queued; the surface can be read only after this.
    SDL_RenderPresent(pRenderer);

    // Reads a pixel at a menu-screen position and masks off the alpha byte, so the colours compare
    // as plain RGB.
    auto Pixel = [&](float p_fMenuX, float p_fMenuY) {
        const int nX = WindowX(p_fMenuX), nY = static_cast<int>(p_fMenuY);
        return static_cast<const uint32_t*>(pSurface->pixels)[nY * (pSurface->pitch / 4) + nX] & 0xFFFFFFu;
    };
    // Compares the three colour bytes one by one and allows a difference of 2, enough for rounding
    // in a blended colour: 0x1E matches 0x20 but not 0x21.
    auto Near = [](uint32_t p_nA, uint32_t p_nB) {
        for (int nShift = 0; nShift < 24; nShift += 8)
        {
            const int nA = (p_nA >> nShift) & 0xFF, nB = (p_nB >> nShift) & 0xFF;
            if (nA - nB > 2 || nB - nA > 2)
                return false;
        }
        return true;
    };
    // The first row's buttons are centred at x 420, 620 and 820; one step to the right moved the
    // focus from the first to the second.
    EXPECT_EQ(Pixel(620.0f, 360.0f), 0x3070E0u) << "the dialog's focused button";
    EXPECT_EQ(Pixel(420.0f, 360.0f), 0x808080u) << "a dialog button";
    EXPECT_EQ(Pixel(820.0f, 440.0f), 0x808080u);
    EXPECT_EQ(Pixel(200.0f, 280.0f), 0x3070E0u) << "the base menu keeps its focus below the dialog";
    // The disabled button's place must look the same as a spot of the base menu that has no
    // button.
    EXPECT_EQ(Pixel(200.0f, 360.0f) & 0xFFFFFF, Pixel(200.0f, 235.0f) & 0xFFFFFF) << "its disabled button is not drawn";
    EXPECT_TRUE(Near(Pixel(620.0f, 440.0f), 0x1E2226u)) << std::hex << Pixel(620.0f, 440.0f)
                                                        << ": the disabled cell shows the dialog's panel";
    // Read in window pixels: x 40 lies left of the menu screen, which begins at 160. The clear
    // colour 24, 40, 56 is 0x182838.
    EXPECT_EQ(static_cast<const uint32_t*>(pSurface->pixels)[100 * (pSurface->pitch / 4) + 40] & 0xFFFFFFu, 0x182838u)
        << "the side band stays clear";

    // The frame for a reviewer to look at.
    std::vector<uint32_t> aPixels(1280 * 720);
    // Copied row by row because the surface's pitch may be wider than 1280 pixels, while the image
    // needs them packed.
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            aPixels[y * 1280 + x] = static_cast<const uint32_t*>(pSurface->pixels)[y * (pSurface->pitch / 4) + x];
    EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/ui_sandbox_stack.png", 1280, 720, aPixels));

    // The drawer is local to this test, so the recorder goes back in before it disappears. The
    // renderer is destroyed ahead of the surface it draws into.
    SetMenuDraw(&m_sDraw);
    SDL_DestroyRenderer(pRenderer);
    SDL_FreeSurface(pSurface);
}
