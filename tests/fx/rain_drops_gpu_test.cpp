// The rain's drops as the game queues them: one vertex set on the frame's
// draw list, drawn over each tile by the drop technique around the tile's
// origin, and brightened in the cone of a light a player carries. Drawn by GL
// on Mesa's software renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "EngineExtensions/Environment/material_environment.h"
#include "fx/environment_services.h"
#include "fx/fx_draw.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/rain_fx.h"
#include "fx/weather.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "render/device/viewports.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/render_state_cache.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;

namespace
{
constexpr int32_t kSize = 128;

// Brightest blue in a square of the picture.
int MaxBlue(const std::vector<uint32_t>& a, int x0, int y0, int r)
{
    int n = 0;
    for (int y = y0 - r; y <= y0 + r; ++y)
        for (int x = x0 - r; x <= x0 + r; ++x)
            if (x >= 0 && y >= 0 && x < kSize && y < kSize)
                n = std::max(n, int(Blue(a[size_t(y) * kSize + size_t(x)])));
    return n;
}

TEST(RainDropsGpuTest, EachTileIsDrawnAroundItsOriginAndLitByACarriedLight)
{
    CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL, kSize, kSize);
    ASSERT_TRUE(Scope.IsReady());
    ASSERT_TRUE(BeginScene());
    const int32_t nTarget = Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nTarget, 0, 0, 0));
    SetRenderFlags(0x300F);
    // Clip = world / 200: the view spans 400 units around the origin, so of
    // the nine tiles only the one at x = 0, z = 0 shows.
    SMatrix44 Identity = {}, Projection = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = Projection.m_af[i][i] = 1.0f;
    Projection.m_af[3][3] = 200.0f;
    SetProjection(&Projection);
    SetView(&Identity);
    for (SFxViewBasis& b : g_aFxViewBasis)
        b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EnableViewport(0);
    CDrawList* pSavedList = g_pDrawList;
    SetFxDrawSink(nullptr, nullptr);
    SetFxBatchSink(nullptr, nullptr);
    ResetMaterialEnvironment();

    Network::CNetworkContext Offline;
    Network::CScopedContext NetScope(&Offline);
    ASSERT_TRUE(Network::Start(2));
    // Players' centre (1600, 50, 0): the tiles' origins are at x = 1500 and
    // x = 0 +- 1500, all 50 units up; the set itself stays around the cube's
    // centre, so a drop shows 50 units above its own point only when its
    // draw takes the origin.
    GetEnvironmentServices().m_pfnPlayersCentre = [](SVector3* p) { *p = {1600.0f, 50.0f, 0.0f}; };
    std::vector<uint32_t> aPictures[2];
    {
        CFX_Meteo Meteo;
        CFxRain Rain;
        Meteo.m_fRain = 2.5f / 3000.0f; // two drops
        g_fFxTimeStep = 0.0f;           // they stay where they are put
        Rain.m_aDrops[0].m_vPoint = Rain.m_aDrops[0].m_vSpawn = {-100.0f, 0.0f, 100.0f};
        Rain.m_aDrops[1].m_vPoint = Rain.m_aDrops[1].m_vSpawn = {100.0f, 0.0f, 100.0f};
        for (int nPicture = 0; nPicture < 2; ++nPicture)
        {
            if (nPicture == 1)
            {
                // The first player's torch at (100, 50, 50) points along +z,
                // range 200: the right drop (drawn at (100, 50, 100)) is in
                // its cone, the left one out of its range.
                SMaterialEnvironment Env;
                Env.m_nPlayerCount = 1;
                SCarriedLight& L = Env.m_aPlayerLights[0];
                L.m_fIntensity = 1.0f;
                L.m_afPosition[0] = 100.0f;
                L.m_afPosition[1] = 50.0f;
                L.m_afPosition[2] = 50.0f;
                L.m_afDirection[0] = 0.0f;
                L.m_afDirection[1] = 0.0f;
                L.m_afDirection[2] = 1.0f;
                L.m_fRange = 200.0f;
                L.m_fConeAngle = 1.0f;
                SetMaterialEnvironment(Env);
            }
            ASSERT_TRUE(ClearRenderTarget(3, 0, 0, 0, 1, 1, 0));
            CDrawList List(1, 0);
            g_pDrawList = &List;
            Rain.PrepareDraw();
            ASSERT_EQ(Rain.m_nDropCount, 2);
            Rain.SubmitDraw();
            // One item per tile, all on the effects' back-to-front list.
            EXPECT_EQ(List.CountItems(1, e_DrawLayer_Indexed, 1u << 7), 9);
            List.BeginDraw();
            List.Draw(e_DrawLayer_Indexed, 1u << 7, 1);
            aPictures[nPicture] = Scope.Read(nTarget);
            g_pDrawList = pSavedList;
        }
    }
    ResetMaterialEnvironment();
    GetEnvironmentServices() = SEnvironmentServices();
    // x = +-100 is 32 pixels either side of the middle; y = 50 is 16 pixels
    // off the middle row, the row of the points themselves is left dark.
    const std::vector<uint32_t>& aDark = aPictures[0];
    const std::vector<uint32_t>& aLit = aPictures[1];
    const int nUp = MaxBlue(aDark, 32, 48, 3) > 0 ? 48 : 80;
    const int nOff = 128 - nUp;
    EXPECT_GT(MaxBlue(aDark, 32, nUp, 3), 0);
    EXPECT_GT(MaxBlue(aDark, 96, nUp, 3), 0);
    EXPECT_EQ(MaxBlue(aDark, 32, 64, 2), 0);
    EXPECT_EQ(MaxBlue(aDark, 96, 64, 2), 0);
    EXPECT_EQ(MaxBlue(aDark, 32, nOff, 3), 0);
    // Without a light both drops are alike; with it the right one is at
    // least twice as bright and the left one unchanged.
    EXPECT_NEAR(MaxBlue(aDark, 32, nUp, 3), MaxBlue(aDark, 96, nUp, 3), 1);
    EXPECT_EQ(MaxBlue(aLit, 32, nUp, 3), MaxBlue(aDark, 32, nUp, 3));
    EXPECT_GE(MaxBlue(aLit, 96, nUp, 3), 2 * MaxBlue(aDark, 96, nUp, 3));
    std::printf("drops: %s\n", Scope.WritePng("rain_drops_dark.png", kSize, kSize, aDark).c_str());
    std::printf("lit drops: %s\n", Scope.WritePng("rain_drops_lit.png", kSize, kSize, aLit).c_str());
    EndScene();
    ReleaseFxDrawBuffer();
}
} // namespace
