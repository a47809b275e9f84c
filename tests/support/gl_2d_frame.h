#pragma once

// One frame of the 2D layer on Mesa's software renderer: a device with a back
// buffer of the asked size, the built Common bank (its textures, fonts and
// texts), every quad and glyph drawn at once in call order, and the back
// buffer read back (and saved as PNG) for pixel probes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "support/png_image.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"

namespace TestSupport
{

inline int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
inline int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int Blue(uint32_t c) { return int(c & 0xFF); }

// Relative luminance and contrast ratio of two sRGB colours (WCAG 2).
inline double Luminance(uint32_t c)
{
    auto Linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * Linear(Red(c)) + 0.7152 * Linear(Green(c)) + 0.0722 * Linear(Blue(c));
}
inline double ContrastRatio(uint32_t a, uint32_t b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class Gl2DFrameTest : public ::testing::Test
{
protected:
    static SarvelEngine::SDrawItem* DrawNow(const SOverlayQuad& p_Quad, void*)
    {
        DrawOverlayQuadNow(p_Quad);
        return nullptr;
    }
    void Open(int p_nWidth, int p_nHeight, int p_nDefaultMode, uint32_t p_nBackground)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetErrorBoxEnabled(false);
        SetDataRoot(QELBRIN_DATA_DIR);
        m_nWidth = p_nWidth;
        m_nHeight = p_nHeight;
        m_pAdapter = std::make_unique<Gpu::CAdapter>(Gpu::e_Backend_GL);
        m_pAdapter->SetModeList({{uint32_t(p_nWidth), uint32_t(p_nHeight), 60, Gpu::e_Format_X8R8G8B8}});
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetAdapter(m_pAdapter.get());
        ASSERT_EQ(m_pWrapper->Create(nullptr, p_nWidth, p_nHeight, 32, 1, 1, 0, 1), 0);
        m_pWrapper->SetScreenAlignMode(p_nDefaultMode);
        m_pDevice = m_pWrapper->GetDevice();
        InstallResourceReaders(0, false);
        ASSERT_TRUE(LoadResourceFile("/Layer1/Common_PC", ".eng", 0xFFFFFFFFu, -1)) << GetLastResourceMessage();
        // 8-bit text through the bank's character classes.
        for (int32_t i = 0; i < 24; ++i)
            SetCharacterTextId(i, 0x20001u + uint32_t(i));
        ResetSpriteRegions();
        SetOverlayQuadSink(DrawNow, nullptr);
        SetTextCoordinateSpace(0);
        Reset2DView();
        Set2DTextLayer(-1);
        SarvelEngine::ResetRenderState();
        Gpu::SViewportRect Full;
        Full.m_nWidth = uint32_t(p_nWidth);
        Full.m_nHeight = uint32_t(p_nHeight);
        m_pDevice->SetViewport(Full);
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, p_nBackground, 1.0f, 0);
        m_pDevice->BeginScene();
    }
    void TearDown() override
    {
        SetOverlayQuadSink(nullptr, nullptr);
        SetHudTextQuadSink(nullptr, nullptr);
        SetDirectTextQuadSink(nullptr, nullptr);
        FreeResourceBank(0, 0xFFFFFFFFu);
        ReleaseBuiltinTextures();
        m_pWrapper.reset();
        m_pAdapter.reset();
    }
    // Clears the back buffer for the next frame of the same test.
    void Clear(uint32_t p_nBackground)
    {
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, p_nBackground, 1.0f, 0);
        m_pDevice->BeginScene();
    }
    std::vector<uint32_t> ReadBack(const std::string& p_sPng)
    {
        m_pDevice->EndScene();
        Gpu::CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
        pBack->Release();
        EXPECT_TRUE(WritePngARGB(GetImageOutputDir() + "/" + p_sPng, uint32_t(m_nWidth), uint32_t(m_nHeight),
                                 aPixels));
        return aPixels;
    }
    uint32_t At(const std::vector<uint32_t>& p_a, int x, int y) const
    {
        return p_a[size_t(y) * size_t(m_nWidth) + size_t(x)];
    }
    // Pixels of a rectangle (inclusive) that differ from a colour by more than
    // a tolerance on any channel.
    int CountDiffering(const std::vector<uint32_t>& p_a, int x0, int y0, int x1, int y1, uint32_t p_nColor,
                       int p_nTolerance = 24) const
    {
        int n = 0;
        for (int y = std::max(0, y0); y <= std::min(m_nHeight - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(m_nWidth - 1, x1); ++x)
            {
                const uint32_t c = At(p_a, x, y);
                if (std::abs(Red(c) - Red(p_nColor)) > p_nTolerance ||
                    std::abs(Green(c) - Green(p_nColor)) > p_nTolerance ||
                    std::abs(Blue(c) - Blue(p_nColor)) > p_nTolerance)
                    ++n;
            }
        return n;
    }
    // The most frequent colour of a rectangle (inclusive) among the pixels
    // that differ from a colour: the fill of a box drawn there.
    uint32_t DominantColor(const std::vector<uint32_t>& p_a, int x0, int y0, int x1, int y1, uint32_t p_nExcept) const
    {
        std::map<uint32_t, int> Counts;
        for (int y = std::max(0, y0); y <= std::min(m_nHeight - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(m_nWidth - 1, x1); ++x)
                if ((At(p_a, x, y) & 0xFFFFFFu) != (p_nExcept & 0xFFFFFFu))
                    ++Counts[At(p_a, x, y) & 0xFFFFFFu];
        uint32_t nBest = p_nExcept & 0xFFFFFFu;
        int nMost = 0;
        for (const auto& [nColor, n] : Counts)
            if (n > nMost)
                nBest = nColor, nMost = n;
        return nBest;
    }
    // Pixels of a rectangle (inclusive) whose contrast with a colour is at least a ratio.
    int CountContrasting(const std::vector<uint32_t>& p_a, int x0, int y0, int x1, int y1, uint32_t p_nColor,
                         double p_dRatio) const
    {
        int n = 0;
        for (int y = std::max(0, y0); y <= std::min(m_nHeight - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(m_nWidth - 1, x1); ++x)
                n += ContrastRatio(At(p_a, x, y), p_nColor) >= p_dRatio ? 1 : 0;
        return n;
    }
    // The columns (inclusive) of a row where a predicate holds first and last; -1 when nowhere.
    template <class TPredicate>
    std::pair<int, int> Span(const std::vector<uint32_t>& p_a, int y, TPredicate p_Predicate) const
    {
        int nFirst = -1, nLast = -1;
        for (int x = 0; x < m_nWidth; ++x)
            if (p_Predicate(At(p_a, x, y)))
            {
                if (nFirst < 0)
                    nFirst = x;
                nLast = x;
            }
        return {nFirst, nLast};
    }

    std::unique_ptr<Gpu::CAdapter> m_pAdapter;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
};

} // namespace TestSupport
