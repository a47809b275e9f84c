// Rain at amount 1 (through the drop technique) and a direct lightning strike
// (through the effect technique) drawn by GL on Mesa's software renderer:
// first the rain alone, then the strike's flash and bolt over it. Both
// pictures are written as PNGs.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fx/environment_services.h"
#include "fx/fx_draw.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "fx/rain_fx.h"
#include "fx/weather.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "render/device/viewports.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/raster/texture2d.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;

namespace
{
constexpr int32_t kSize = 128;

struct SDrawState
{
    STexture2D m_White;
    int m_nDrawn = 0;
    int m_nFailed = 0;
};
SDrawState* g_pState = nullptr;

void DrawNow(const SFxDrawItem& p_rItem, void* p_pUser)
{
    auto* pState = static_cast<SDrawState*>(p_pUser);
    SFxDrawHeader Header = p_rItem.m_Header;
    Header.m_pTexture = &pState->m_White;
    if (DrawFxItemNow(Header, p_rItem.m_aVertices))
        ++pState->m_nDrawn;
    else
        ++pState->m_nFailed;
}

// The rain's vertex sets: every draw at once, with the white texture.
void DrawSetNow(const SFxBatch& p_rBatch, void* p_pUser)
{
    auto* pState = static_cast<SDrawState*>(p_pUser);
    SFxBatch Batch = p_rBatch;
    Batch.m_pTexture = &pState->m_White;
    for (int32_t k = 0; k < Batch.m_nDrawCount; ++k)
    {
        if (DrawFxBatchNow(Batch, k))
            ++pState->m_nDrawn;
        else
            ++pState->m_nFailed;
    }
}

// The full-screen flash as a grey quad over the whole view.
int g_nFlashes = 0;
void DrawFlash(int32_t p_nAlpha)
{
    ++g_nFlashes;
    SFxDrawItem Item;
    Item.m_Header.m_nPrimitive = 1;
    Item.m_Header.m_nVertexCount = 4;
    const float aaf[4][2] = {{-900, -900}, {-900, 900}, {900, 900}, {900, -900}};
    // The effect technique adds: the grey is scaled by the flash's alpha.
    const uint32_t g = 0x80u * uint32_t(p_nAlpha) / 255u;
    for (int k = 0; k < 4; ++k)
        Item.m_aVertices[k] = {aaf[k][0], aaf[k][1], 10.0f, 0xFF000000u | (g << 16) | (g << 8) | g, 0, 0};
    DrawNow(Item, g_pState);
}

double Mean(const std::vector<uint32_t>& a)
{
    double f = 0.0;
    for (uint32_t c : a)
        f += Red(c) + Green(c) + Blue(c);
    return f / (3.0 * double(a.size()));
}

TEST(RainLightningGpuTest, RainAtAmountOneThenAFlashAndBolt)
{
    CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL, kSize, kSize);
    ASSERT_TRUE(Scope.IsReady());
    ASSERT_TRUE(BeginScene());
    const int32_t nTarget = Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nTarget, 0, 0, 0));
    ASSERT_TRUE(ClearRenderTarget(3, 0, 0, 0, 1, 1, 0));
    SetRenderFlags(0x300F);
    // Clip = world / 800: the rain cube around the origin fills the view.
    SMatrix44 Identity = {}, Projection = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = Projection.m_af[i][i] = 1.0f;
    Projection.m_af[3][3] = 800.0f;
    SetProjection(&Projection);
    SetView(&Identity);
    FillFxAngleTables();
    for (SFxViewBasis& b : g_aFxViewBasis)
        b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EnableViewport(0);
    SDrawState State;
    g_pState = &State;
    State.m_White.m_pDeviceTexture =
        GetBitmap(GetTextureBitmap(Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu))))
            ->m_pResource;
    SetFxDrawSink(&DrawNow, &State);
    SetFxBatchSink(&DrawSetNow, &State);

    Network::CNetworkContext Offline;
    Network::CScopedContext NetScope(&Offline);
    ASSERT_TRUE(Network::Start(2));
    GetWeatherHooks().m_pfnPlayLoop = [](int32_t, float) -> SSoundVoice* { return nullptr; };
    GetWeatherHooks().m_pfnPlayThunder = [](int32_t, float, float) { return -1.0f; };
    GetWeatherHooks().m_pfnDrawFlash = &DrawFlash;
    GetFxParticlePools().MakeCurrent();
    GetFxParticlePools().Clear();
    {
        CFX_Meteo Meteo;
        CFxRain Rain;
        Meteo.m_fRain = 1.0f;
        g_fFxTimeStep = 1.0f / 30.0f;
        Rain.PrepareDraw();
        Rain.SubmitDraw();
        EXPECT_EQ(Rain.m_nDropCount, 3000);
        EXPECT_EQ(State.m_nFailed, 0);
        // The drops' one set, drawn over each of the nine tiles.
        EXPECT_EQ(State.m_nDrawn, 9);
        const std::vector<uint32_t> aRain = Scope.Read(nTarget);
        int nWet = 0;
        for (uint32_t c : aRain)
            nWet += Blue(c) > 0 ? 1 : 0;
        // Streaks over much of the view, bluish and dark.
        EXPECT_GT(nWet, kSize * kSize / 8);
        EXPECT_LT(Mean(aRain), 40.0);
        std::printf("rain: %s\n", Scope.WritePng("rain_amount_1.png", kSize, kSize, aRain).c_str());

        // A direct strike in front of the view: its first flash and the bolt.
        SLightningStrikePayload Strike;
        Strike.m_afPoint[0] = 0.0f;
        Strike.m_afPoint[1] = 400.0f;
        Strike.m_afPoint[2] = 0.0f;
        Strike.m_bDirect = 1;
        ASSERT_TRUE(SendInstanceMessage(Meteo.m_pLightning->GetInstanceRef(), kLightningStrikeMessage, &Strike));
        // Two frames undrawn, then the third over a fresh picture of the rain.
        g_fFxTimeStep = 0.03f;
        SetFxDrawSink([](const SFxDrawItem&, void*) {}, nullptr);
        SetFxBatchSink([](const SFxBatch&, void*) {}, nullptr);
        GetWeatherHooks().m_pfnDrawFlash = [](int32_t) {};
        for (int i = 0; i < 2; ++i)
            GetFxParticlePools().Update();
        SetFxDrawSink(&DrawNow, &State);
        SetFxBatchSink(&DrawSetNow, &State);
        GetWeatherHooks().m_pfnDrawFlash = &DrawFlash;
        ASSERT_TRUE(ClearRenderTarget(3, 0, 0, 0, 1, 1, 0));
        Rain.PrepareDraw();
        Rain.SubmitDraw();
        GetFxParticlePools().Update();
        const std::vector<uint32_t> aFlash = Scope.Read(nTarget);
        EXPECT_GT(g_nFlashes, 0);
        EXPECT_GT(Mean(aFlash), Mean(aRain) + 20.0);
        // The bolt stands in the middle, brighter than the flash beside it.
        auto At = [&](int x, int y) { return aFlash[size_t(y) * kSize + size_t(x)]; };
        EXPECT_GT(Red(At(kSize / 2, kSize / 2)), Red(At(2, 2)));
        // The flash lights the whole view, the corners too.
        EXPECT_GE(Red(At(2, 2)), 30);
        std::printf("flash: %s\n", Scope.WritePng("rain_and_lightning.png", kSize, kSize, aFlash).c_str());
        g_fFxTimeStep = 0.0f;
        GetFxParticlePools().Clear();
    }
    SetFxDrawSink(nullptr, nullptr);
    SetFxBatchSink(nullptr, nullptr);
    ResetWeatherHooks();
    g_pState = nullptr;
    EndScene();
    ReleaseFxDrawBuffer();
}
} // namespace
