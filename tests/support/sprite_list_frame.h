#pragma once

// A 960 x 720 back buffer on Mesa's software renderer with the built Common
// bank loaded and an empty sprite list: the screens that the loading thread
// draws through a sprite list are drawn and read back with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EngineExtensions/2D/sprite_list.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "support/png_image.h"

namespace UiTest
{
class CSpriteListFrameTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 960, kHeight = 720;

    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }
    static uint32_t At(const std::vector<uint32_t>& p_a, int x, int y) { return p_a[size_t(y) * kWidth + size_t(x)]; }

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
    // Draws what the sprite list holds over a cleared back buffer, keeps the
    // frame as p_szPng in the test image folder and gives its pixels.
    std::vector<uint32_t> DrawQueued(uint32_t p_nBackground, const char* p_szPng)
    {
        SarvelEngine::ResetRenderState();
        Gpu::SViewportRect Full;
        Full.m_nWidth = uint32_t(kWidth);
        Full.m_nHeight = uint32_t(kHeight);
        m_pDevice->SetViewport(Full);
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, p_nBackground, 1.0f, 0);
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

    std::unique_ptr<Gpu::CAdapter> m_pAdapter;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
    std::unique_ptr<C2DSpriteList> m_pList;
};
} // namespace UiTest
