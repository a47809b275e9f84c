// The sprite list drawn through its shaders "2DShader" and "FontAlphaShader"
// on Mesa's software renderer at 1280 x 720: an opaque quad, an alpha-blended
// one, an additive one (blend flag clear), and a glyph quad whose page
// coverage decides which texels show.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "EngineExtensions/2D/sprite_list.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"
#include "render/text/game_text.h"
#include "support/png_image.h"
#include "support/render_resources_fixture.h"

namespace
{

constexpr int kWidth = 1280, kHeight = 720;
constexpr uint32_t kBackground = 0xFF203080u;

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

S2DQuadRecord Rect(float x0, float y0, float x1, float y1, uint32_t p_nColor)
{
    S2DQuadRecord Q{};
    const float afCorners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float afUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k)
        Q.m_aVertices[k] = {afCorners[k][0], afCorners[k][1], 0.0f, afUV[k][0], afUV[k][1], p_nColor};
    return Q;
}

TEST(SpriteListGpuTest, QuadsDrawThroughTheTwoShadersWithTheirBlendModes)
{
    ResourceTest::CResourceScope Scope(Gpu::e_Backend_GL, kWidth, kHeight, QELBRIN_DATA_DIR "/Shaders");
    ASSERT_TRUE(Scope.IsReady());
    Gpu::CDevice* pDevice = Scope.Device();
    C2DSpriteList List;
    ASSERT_TRUE(List.LoadShaders()) << Scope.ReadDebugLog();
    ASSERT_TRUE(List.HasShaders());

    // A 4 x 4 glyph page: the left half uncovered (alpha 0), the right half white.
    std::vector<uint32_t> aPage(16);
    for (int i = 0; i < 16; ++i)
        aPage[size_t(i)] = (i % 4) < 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    STexture2D Page;
    ASSERT_TRUE(CreateTextureFromPixels(aPage.data(), 4, 4, 1, 4, &Page, false));

    // Mode 1 stretches the 640 x 480 space over the screen.
    ASSERT_NE(List.AddQuad(Rect(0.1f, 0.1f, 0.3f, 0.3f, 0xFFFF0000u), nullptr, true, 1), nullptr);
    ASSERT_NE(List.AddQuad(Rect(0.4f, 0.1f, 0.6f, 0.3f, 0x8000FF00u), nullptr, true, 1), nullptr);
    ASSERT_NE(List.AddQuad(Rect(0.7f, 0.1f, 0.9f, 0.3f, 0xFF404040u), nullptr, false, 1), nullptr);
    STextQuad Glyph{};
    const float afX[4] = {200, 600, 200, 600}, afY[4] = {400, 400, 600, 600};
    const float afU[4] = {0, 1, 0, 1}, afV[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k)
    {
        Glyph.m_afX[k] = afX[k];
        Glyph.m_afY[k] = afY[k];
        Glyph.m_afU[k] = afU[k];
        Glyph.m_afV[k] = afV[k];
    }
    Glyph.m_nColor = 0xFF0000FFu;
    Glyph.m_pTexture = &Page;
    Glyph.m_fColorScale = 1.0f;
    ASSERT_NE(List.AddTextQuad(Glyph), nullptr);

    SarvelEngine::ResetRenderState();
    Gpu::SViewportRect Full;
    Full.m_nWidth = kWidth;
    Full.m_nHeight = kHeight;
    pDevice->SetViewport(Full);
    pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
    pDevice->BeginScene();
    List.Draw();
    pDevice->EndScene();

    Gpu::CSurface* pBack = nullptr;
    std::vector<uint32_t> a;
    ASSERT_EQ(pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
    ASSERT_EQ(pDevice->ReadSurface(pBack, a), Gpu::e_Result_Ok);
    pBack->Release();
    EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/sprite_list_shaders.png", kWidth,
                                          kHeight, a));
    auto At = [&](int x, int y) { return a[size_t(y) * kWidth + size_t(x)]; };
    auto Near = [](int v, int w) { return v >= w - 6 && v <= w + 6; };
    // Opaque red, untextured quads show their colour.
    EXPECT_EQ(At(256, 144) & 0x00FFFFFFu, 0x00FF0000u);
    // Half-transparent green over the background.
    const uint32_t nMix = At(640, 144);
    EXPECT_TRUE(Near(R(nMix), 0x20 / 2) && Near(G(nMix), (0xFF + 0x30) / 2) && Near(B(nMix), 0x80 / 2))
        << std::hex << nMix;
    // The additive quad adds its colour to the background.
    const uint32_t nAdd = At(1024, 144);
    EXPECT_TRUE(Near(R(nAdd), 0x60) && Near(G(nAdd), 0x70) && Near(B(nAdd), 0xC0)) << std::hex << nAdd;
    // The glyph quad: nothing where the page has no coverage, blue where it does.
    EXPECT_EQ(At(260, 500), kBackground);
    EXPECT_EQ(At(540, 500) & 0x00FFFFFFu, 0x000000FFu);
    // Outside every quad the background stays.
    EXPECT_EQ(At(10, 10), kBackground);
    EXPECT_EQ(At(1270, 700), kBackground);
    DestroyTexture2D(&Page);
    List.ReleaseShaders();
    EXPECT_FALSE(List.HasShaders());
    // The white texture of untextured quads goes with this device.
    ReleaseBuiltinTextures();
}

TEST(SpriteListGpuTest, MissingShadersLeaveTheFixedFunctionPath)
{
    ResourceTest::CResourceScope Scope(Gpu::e_Backend_GL, 640, 480, QELBRIN_DATA_DIR "/Shaders");
    ASSERT_TRUE(Scope.IsReady());
    // The font pixel shader is missing: neither shader is used; nor is the 2D
    // technique without its vertex shader.
    ASSERT_TRUE(std::filesystem::remove(Scope.Data("Shaders/FontAlphaShader.psh")));
    ASSERT_TRUE(std::filesystem::remove(Scope.Data("Shaders/2DShader.vsh")));
    C2DSpriteList List;
    EXPECT_FALSE(List.LoadShaders());
    EXPECT_FALSE(List.HasShaders());
    ASSERT_NE(List.AddQuad(Rect(0.25f, 0.25f, 0.75f, 0.75f, 0xFFFF0000u), nullptr, true, 1), nullptr);
    SarvelEngine::ResetRenderState();
    Gpu::CDevice* pDevice = Scope.Device();
    pDevice->Clear(Gpu::e_Clear_Target, kBackground, 1.0f, 0);
    List.Draw();
    Gpu::CSurface* pBack = nullptr;
    std::vector<uint32_t> a;
    ASSERT_EQ(pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
    ASSERT_EQ(pDevice->ReadSurface(pBack, a), Gpu::e_Result_Ok);
    pBack->Release();
    EXPECT_EQ(a[size_t(240) * 640 + 320] & 0x00FFFFFFu, 0x00FF0000u);
}

// A list nobody loaded shaders for hands its quads to the techniques and
// makes no shaders of its own; with the technique's vertex shader missing,
// its draws try its own shaders (missing too) and the quad still shows
// through the fixed-function stages.
TEST(SpriteListGpuTest, OwnShadersAreMadeOnlyWhenTheTechniquesLeaveQuads)
{
    for (const bool bMissing : {false, true})
    {
        ResourceTest::CResourceScope Scope(Gpu::e_Backend_GL, 640, 480, QELBRIN_DATA_DIR "/Shaders");
        ASSERT_TRUE(Scope.IsReady());
        if (bMissing)
            ASSERT_TRUE(std::filesystem::remove(Scope.Data("Shaders/2DShader.vsh")));
        C2DSpriteList List;
        ASSERT_NE(List.AddQuad(Rect(0.25f, 0.25f, 0.75f, 0.75f, 0xFFFF0000u), nullptr, true, 1), nullptr);
        Gpu::CDevice* pDevice = Scope.Device();
        for (int nDraw = 0; nDraw < 2; ++nDraw)
        {
            SarvelEngine::ResetRenderState();
            Gpu::SViewportRect Full;
            Full.m_nWidth = 640;
            Full.m_nHeight = 480;
            pDevice->SetViewport(Full);
            pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
            pDevice->BeginScene();
            List.Draw();
            pDevice->EndScene();
            Gpu::CSurface* pBack = nullptr;
            std::vector<uint32_t> a;
            ASSERT_EQ(pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
            ASSERT_EQ(pDevice->ReadSurface(pBack, a), Gpu::e_Result_Ok);
            pBack->Release();
            ASSERT_EQ(a.size(), size_t(640) * 480);
            if (bMissing)
                EXPECT_EQ(a[size_t(240) * 640 + 320] & 0x00FFFFFFu, 0x00FF0000u) << "draw " << nDraw;
            EXPECT_EQ(a[size_t(10) * 640 + 10], kBackground) << "missing: " << bMissing << ", draw " << nDraw;
        }
        EXPECT_FALSE(List.HasShaders()) << "missing: " << bMissing;
        ReleaseBuiltinTextures();
    }
}

} // namespace
