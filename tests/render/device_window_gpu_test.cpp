// Windowed presentation on the offscreen driver: the window takes the back
// buffer's size, so Present copies the frame 1:1 instead of stretching it.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <vector>

#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"

using namespace Gpu;

namespace
{

TEST(DeviceWindow, WindowedBackBufferAndWindowHaveOneSize)
{
    // The last argument 0 keeps a driver already named in the environment. The call has to come
    // before SDL_InitSubSystem, which picks the driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetDataRoot(QELBRIN_DATA_DIR);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* pWindow = SDL_CreateWindow("qelbrin", 0, 0, 1200, 1000, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(pWindow, nullptr) << SDL_GetError();
    {
        // This block ends before SDL_DestroyWindow, so the wrapper and then the adapter are gone
        // while the window still exists.
        CAdapter Adapter(e_Backend_GL);
        Adapter.SetModeList({{640, 480, 60, e_Format_X8R8G8B8},
                             {1024, 768, 60, e_Format_X8R8G8B8},
                             {1280, 1024, 60, e_Format_X8R8G8B8}});
        CVantorDeviceD3D Wrapper;
        Wrapper.SetAdapter(&Adapter);
        ASSERT_EQ(Wrapper.Create(pWindow, 1200, 1000, 32, 1, 1, 0, 1), 0);
        // Compares three views of one size: the device's back buffer, the window's drawable and
        // the wrapper's own numbers. An ASSERT in here returns from the lambda only.
        auto ExpectOneSize = [&](int p_nWidth, int p_nHeight, const char* p_szStep) {
            CSurface* pBack = nullptr;
            ASSERT_EQ(Wrapper.GetDevice()->GetBackBuffer(&pBack), e_Result_Ok);
            int nDrawableWidth = 0, nDrawableHeight = 0;
            // The drawable is measured in pixels, which on a high-DPI display can differ from the
            // window size.
            SDL_GL_GetDrawableSize(pWindow, &nDrawableWidth, &nDrawableHeight);
            EXPECT_EQ(int(pBack->GetWidth()), p_nWidth) << p_szStep;
            EXPECT_EQ(int(pBack->GetHeight()), p_nHeight) << p_szStep;
            EXPECT_EQ(nDrawableWidth, p_nWidth) << p_szStep;
            EXPECT_EQ(nDrawableHeight, p_nHeight) << p_szStep;
            EXPECT_EQ(Wrapper.GetWidth(), p_nWidth) << p_szStep;
            EXPECT_EQ(Wrapper.GetHeight(), p_nHeight) << p_szStep;
            pBack->Release();
        };
        // 1200 x 1000 is not a listed mode. 1280 x 1024 is the nearest, 80 and 24 away, against
        // 176 and 232 for 1024 x 768.
        ExpectOneSize(1280, 1024, "created at 1200 x 1000");
        EXPECT_EQ(Wrapper.Present(), e_Result_Ok);
        ASSERT_TRUE(Wrapper.Resize(426, 240));
        // The window has to shrink along with the back buffer, or the next Present would no longer
        // be a 1:1 copy.
        ExpectOneSize(640, 480, "after the focus-loss resize");
        EXPECT_EQ(Wrapper.Present(), e_Result_Ok);
    }
    SDL_DestroyWindow(pWindow);
}

}  // namespace
