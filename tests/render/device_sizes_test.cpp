// Back-buffer sizes the wrapper settles on: a configured size no listed mode
// can give, and the wrapper and the device agreeing after a resize.

#include <gtest/gtest.h>

#include <vector>

#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"

using namespace Gpu;

namespace
{

// The modes differ in size alone, so the size a test ends up with can be traced to the sizes in
// its list.
std::vector<SDisplayModeInfo> Modes(std::initializer_list<std::pair<uint32_t, uint32_t>> p_aSizes)
{
    std::vector<SDisplayModeInfo> aModes;
    for (const auto& Size : p_aSizes)
        aModes.push_back({Size.first, Size.second, 60, e_Format_X8R8G8B8});
    return aModes;
}

// A failed ASSERT leaves only this helper and the calling test goes on, which is why the step text
// is attached to each check. The Release at the end pairs with the reference GetBackBuffer gave.
void ExpectBackBuffer(CVantorDeviceD3D& p_Wrapper, int p_nWidth, int p_nHeight, const char* p_szStep)
{
    EXPECT_EQ(p_Wrapper.GetWidth(), p_nWidth) << p_szStep;
    EXPECT_EQ(p_Wrapper.GetHeight(), p_nHeight) << p_szStep;
    CSurface* pBack = nullptr;
    ASSERT_EQ(p_Wrapper.GetDevice()->GetBackBuffer(&pBack), e_Result_Ok) << p_szStep;
    EXPECT_EQ(int(pBack->GetWidth()), p_nWidth) << p_szStep;
    EXPECT_EQ(int(pBack->GetHeight()), p_nHeight) << p_szStep;
    pBack->Release();
}

TEST(DeviceSizes, AConfiguredSizeNoModeCanGiveIsBoundedNotUsedAsIs)
{
    // Each side is bounded by itself: with no usable mode, 5000 x 700 becomes kMaxBackBufferSide x
    // 700. Once 1920 x 1080 is listed, 16384 x 16384 goes to that mode instead of the limit.
    const struct
    {
        std::vector<SDisplayModeInfo> aModes;
        int w, h, nWidth, nHeight;
    } aCases[] = {
        {Modes({{320, 200}}), 16384, 16384, kMaxBackBufferSide, kMaxBackBufferSide},  // nothing listed
        {Modes({{320, 200}}), 5000, 700, kMaxBackBufferSide, 700},
        {Modes({{640, 480}, {1920, 1080}}), 16384, 16384, 1920, 1080},              // the nearest mode
    };
    for (const auto& Case : aCases)
    {
        // The adapter is declared before the wrapper that is given its address, so it is destroyed
        // after it.
        CAdapter Adapter(e_Backend_Recording);
        Adapter.SetModeList(Case.aModes);
        CVantorDeviceD3D Wrapper;
        Wrapper.SetBackend(e_Backend_Recording);
        Wrapper.SetAdapter(&Adapter);
        ASSERT_EQ(Wrapper.Create(nullptr, Case.w, Case.h, 32, 1, 1, 0, 1), 0);
        ExpectBackBuffer(Wrapper, Case.nWidth, Case.nHeight, "created");
    }
}

TEST(DeviceSizes, WrapperAndDeviceAgreeAfterAResize)
{
    CAdapter Adapter(e_Backend_Recording);
    Adapter.SetModeList(Modes({{640, 480}, {800, 600}, {1280, 720}}));
    CVantorDeviceD3D Wrapper;
    Wrapper.SetBackend(e_Backend_Recording);
    Wrapper.SetAdapter(&Adapter);
    ASSERT_EQ(Wrapper.Create(nullptr, 1280, 720, 32, 1, 1, 0, 1), 0);
    ExpectBackBuffer(Wrapper, 1280, 720, "created");
    // 426 x 240 is smaller than every listed mode, so the smallest one, 640 x 480, is expected
    // from wrapper and device alike.
    ASSERT_TRUE(Wrapper.Resize(426, 240));  // the focus-loss window
    ExpectBackBuffer(Wrapper, 640, 480, "focus lost");
    // A listed size comes back exactly, so the smaller size in between leaves no trace.
    ASSERT_TRUE(Wrapper.Resize(1280, 720));
    ExpectBackBuffer(Wrapper, 1280, 720, "focus back");
}

}  // namespace
