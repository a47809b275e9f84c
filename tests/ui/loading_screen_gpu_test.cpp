// The level loading screen drawn by its sprite list (through the
// fixed-function stages) on Mesa's software renderer at 960 x 720: the
// background picture upright over the whole screen once faded in, and black
// at the start of the fade-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/sprite_list.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "support/png_image.h"
#include "ui/loading_screen.h"

namespace
{
constexpr int kWidth = 960, kHeight = 720;
constexpr uint32_t kBackground = 0xFF00FF00u;

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

class LoadingScreenFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetErrorBoxEnabled(false);
        SetDataRoot(QELBRIN_DATA_DIR);
        // The back buffer gets exactly the asked size: the only display mode.
        m_pAdapter = std::make_unique<Gpu::CAdapter>(Gpu::e_Backend_GL);
        m_pAdapter->SetModeList({{uint32_t(kWidth), uint32_t(kHeight), 60, Gpu::e_Format_X8R8G8B8}});
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetAdapter(m_pAdapter.get());
        ASSERT_EQ(m_pWrapper->Create(nullptr, kWidth, kHeight, 32, 1, 1, 0, 1), 0);
        m_pDevice = m_pWrapper->GetDevice();
        InstallResourceReaders(0, false);
        ASSERT_TRUE(LoadResourceFile("/Layer1/Common_PC", ".eng", 0xFFFFFFFFu, -1)) << GetLastResourceMessage();
        m_pList = std::make_unique<C2DSpriteList>();
    }
    void TearDown() override
    {
        m_pList.reset();
        FreeResourceBank(0, 0xFFFFFFFFu);
        ReleaseBuiltinTextures();
        m_pWrapper.reset();
        m_pAdapter.reset();
    }
    // One loading-screen frame as the loading thread draws it.
    std::vector<uint32_t> Frame(CLoadingScreen& p_rScreen, const char* p_szPng)
    {
        m_pList->Clear();
        p_rScreen.Draw(*m_pList, 0.1f);
        SarvelEngine::ResetRenderState();
        Gpu::SViewportRect Full;
        Full.m_nWidth = uint32_t(kWidth);
        Full.m_nHeight = uint32_t(kHeight);
        m_pDevice->SetViewport(Full);
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
        m_pDevice->BeginScene();
        m_pList->Draw();
        m_pDevice->EndScene();
        Gpu::CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
        pBack->Release();
        EXPECT_TRUE(
            TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_szPng, kWidth, kHeight, aPixels));
        return aPixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p_a, int x, int y) { return p_a[size_t(y) * kWidth + size_t(x)]; }

    std::unique_ptr<Gpu::CAdapter> m_pAdapter;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
    std::unique_ptr<C2DSpriteList> m_pList;
};
} // namespace

TEST_F(LoadingScreenFrameTest, ThePictureFillsTheScreenUprightAfterItsFadeIn)
{
    CLoadingScreen Screen;
    Screen.Restart();
    // At the start of the fade-in the screen is black everywhere.
    const std::vector<uint32_t> aBlack = Frame(Screen, "loading_screen_start.png");
    EXPECT_EQ(At(aBlack, 5, 5) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(aBlack, 480, 360) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(aBlack, 954, 714) & 0xFFFFFFu, 0u);
    Screen.Update(1.5f, false);
    ASSERT_EQ(Screen.GetState(), CLoadingScreen::e_Shown);
    const std::vector<uint32_t> a = Frame(Screen, "loading_screen_shown.png");
    // Nothing of the clear colour is left at the corners or the middle.
    for (const auto& xy : {std::pair<int, int>{2, 2}, {957, 2}, {2, 717}, {480, 200}})
        EXPECT_NE(At(a, xy.first, xy.second), kBackground) << xy.first << "," << xy.second;
    // Upright: a blue-grey sky at the top, the amber horizon in the middle
    // and the dark hills at the bottom.
    const uint32_t nSky = At(a, 480, 40), nHorizon = At(a, 490, 430), nHills = At(a, 200, 660);
    EXPECT_GT(B(nSky), R(nSky)) << std::hex << nSky;
    EXPECT_GT(R(nHorizon), B(nHorizon) + 20) << std::hex << nHorizon;
    EXPECT_LT(R(nHills) + G(nHills) + B(nHills), R(nSky) + G(nSky) + B(nSky)) << std::hex << nHills;
}
