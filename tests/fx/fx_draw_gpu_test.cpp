// A few particles, a beam and a flame element drawn through the effect
// technique by GL on Mesa's software renderer, read back and checked by
// probes; the picture is written as a PNG when the test fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fx/flame_element.h"
#include "fx/fx_draw.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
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
constexpr int32_t kSize = 64;

struct SDrawState
{
    STexture2D m_White;
    int m_nDrawn = 0;
    int m_nFailed = 0;
};

// Every item is drawn at once, with a white texture.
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

TEST(FxDrawGpuTest, ParticlesBeamAndFlameAreDrawn)
{
    CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL, kSize, kSize);
    ASSERT_TRUE(Scope.IsReady());
    ASSERT_TRUE(BeginScene());
    const int32_t nTarget = Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nTarget, 0, 0, 0));
    ASSERT_TRUE(ClearRenderTarget(3, 0, 0, 0, 1, 1, 0));
    SetRenderFlags(0x300F);
    // World = clip space: x right, y up.
    SMatrix44 Identity = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = 1.0f;
    SetProjection(&Identity);
    SetView(&Identity);
    FillFxAngleTables();
    for (SFxViewBasis& b : g_aFxViewBasis)
        b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    g_aFxViewPosition[0] = {0.5f, 0.1f, -10.0f};
    EnableViewport(0);

    SDrawState State;
    State.m_White.m_pDeviceTexture =
        GetBitmap(GetTextureBitmap(Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu))))
            ->m_pResource;
    SetFxDrawSink(&DrawNow, &State);

    // A red particle blended by alpha, top left; a blue one added, top middle.
    SFxParticle RedParticle;
    RedParticle.m_vPosition = {-0.5f, 0.5f, 0.5f};
    RedParticle.m_fSize = 0.5f;
    RedParticle.m_aColor[0] = 255;
    RedParticle.m_aColor[1] = RedParticle.m_aColor[2] = 0;
    RedParticle.m_nAlphaVariant = 4;
    DrawFxParticle(RedParticle, 0);
    SFxParticle BlueParticle = RedParticle;
    BlueParticle.m_vPosition = {0.0f, 0.5f, 0.5f};
    BlueParticle.m_fSize = 0.25f;
    BlueParticle.m_nAngle = 64; // an eighth of a turn: a diamond
    BlueParticle.m_aColor[0] = 0;
    BlueParticle.m_aColor[2] = 255;
    BlueParticle.m_nAlphaVariant = 0;
    DrawFxParticle(BlueParticle, 0);
    // A green beam across the lower half, fading to nothing at its tail.
    DrawFxBeam({0.0f, -0.5f, 0.5f}, {1, 0, 0}, 1.5f, 0.2f, -1, false, false, 0xFF00FF00u, 0x0000FF00u, true,
               false, 0.0f);
    // A burning flame on the right.
    SVector3 vFlame = {0.5f, 0.0f, 0.5f};
    SFxRandomEmitter Flame;
    Flame.Start(&vFlame, 1.0f, 1e6f, 1.0f, 100, 100, 50, 1.0f, 0.0f);
    g_fFxTimeStep = 0.6f;
    Flame.Update(0.002f, false);
    ASSERT_EQ(Flame.m_nState, SFxRandomEmitter::e_Burning);
    Flame.Update(0.002f, true);
    g_fFxTimeStep = 0.0f;
    SetFxDrawSink(nullptr, nullptr);
    EXPECT_EQ(State.m_nDrawn, 6); // 2 particles, the beam, 2 flame strips, the glow
    EXPECT_EQ(State.m_nFailed, 0);

    const std::vector<uint32_t> aPicture = Scope.Read(nTarget);
    ASSERT_EQ(aPicture.size(), size_t(kSize * kSize));
    auto At = [&](int x, int y) { return aPicture[size_t(y) * kSize + size_t(x)]; };
    // The glow of the flame (200 units, grey 5 added) covers the picture.
    const uint32_t nBackground = At(2, 2);
    EXPECT_LE(Red(nBackground), 8);
    EXPECT_EQ(Red(nBackground), Blue(nBackground));
    EXPECT_GE(Red(At(16, 16)), 250);
    EXPECT_LE(Green(At(16, 16)), 8);
    EXPECT_LE(Red(At(16, 2)), 8); // above the red particle
    EXPECT_GE(Blue(At(32, 16)), 250);
    EXPECT_LE(Blue(At(32 + 6, 16 + 6)), 8); // outside the diamond, inside its square
    // The beam: green near its head, fading toward its tail, nothing above it.
    EXPECT_GE(Green(At(55, 48)), 200);
    EXPECT_LT(Green(At(10, 48)), Green(At(40, 48)));
    EXPECT_LE(Green(At(32, 40)), 8);
    // The flame: bright in its middle, dark along its outline and above it.
    const uint32_t nFlame = At(48, 29);
    EXPECT_GE(Red(nFlame), 40);
    EXPECT_EQ(Red(nFlame), Green(nFlame));
    EXPECT_LE(Red(At(48, 12)), 8);
    EXPECT_LE(Red(At(48 + 18, 32)), 8);
    if (::testing::Test::HasFailure())
        std::printf("picture: %s\n", Scope.WritePng("fx_draw.png", kSize, kSize, aPicture).c_str());
    EndScene();
    ReleaseFxDrawBuffer();
}
// The game's road: items queued on the frame's draw list, drawn by its pass.
TEST(FxDrawGpuTest, QueuedItemsAreDrawnByTheirList)
{
    CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL, kSize, kSize);
    ASSERT_TRUE(Scope.IsReady());
    ASSERT_TRUE(BeginScene());
    const int32_t nTarget = Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nTarget, 0, 0, 0));
    ASSERT_TRUE(ClearRenderTarget(3, 0, 0, 0, 1, 1, 0));
    SetRenderFlags(0x300F);
    // w = 100: x and y divided by 100, depth z / 100 (the list sorts by z).
    SMatrix44 Identity = {}, Projection = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = Projection.m_af[i][i] = 1.0f;
    Projection.m_af[3][3] = 100.0f;
    SetProjection(&Projection);
    SetView(&Identity);
    FillFxAngleTables();
    for (SFxViewBasis& b : g_aFxViewBasis)
        b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EnableViewport(0);
    CDrawList List(1, 0);
    CDrawList* pSaved = g_pDrawList;
    g_pDrawList = &List;
    SetFxDrawSink(nullptr, nullptr);
    SFxParticle Near, Far;
    Near.m_vPosition = {0.0f, 0.0f, 20.0f};
    Near.m_fSize = 100.0f;
    Near.m_aColor[1] = Near.m_aColor[2] = 0; // red
    Near.m_nAlphaVariant = 4;                // blended by alpha
    Far = Near;
    Far.m_vPosition = {25.0f, 0.0f, 80.0f};
    Far.m_aColor[0] = 0;
    Far.m_aColor[1] = 255; // green
    // The list keeps its last item first: unsorted, the near one would be
    // drawn first and covered.
    DrawFxParticle(Far, 0);
    DrawFxParticle(Near, 0);
    EXPECT_EQ(List.CountItems(1, e_DrawLayer_Indexed, 1u << 7), 2);
    List.BeginDraw();
    List.Draw(e_DrawLayer_Indexed, 1u << 7, 1); // far to near
    const std::vector<uint32_t> aPicture = Scope.Read(nTarget);
    auto At = [&](int x, int y) { return aPicture[size_t(y) * kSize + size_t(x)]; };
    // Where they overlap the nearer (red) one is drawn last; each shows alone elsewhere.
    EXPECT_GE(Red(At(36, 32)), 250);
    EXPECT_LE(Green(At(36, 32)), 8);
    EXPECT_GE(Green(At(52, 32)), 250);
    EXPECT_GE(Red(At(20, 32)), 250);
    EXPECT_EQ(At(4, 32) & 0xFFFFFFu, 0u);
    if (::testing::Test::HasFailure())
        std::printf("picture: %s\n", Scope.WritePng("fx_draw_list.png", kSize, kSize, aPicture).c_str());
    g_pDrawList = pSaved;
    EndScene();
    ReleaseFxDrawBuffer();
}

// Particles queued the game's way: the items the list draws one after the
// other that look the same (technique, transparency, texture) go to the
// device as one vertex set, one buffer lock and one draw; the picture is the
// one the items give drawn one by one in the list's order.
TEST(FxDrawGpuTest, QueuedParticlesThatLookTheSameAreDrawnTogether)
{
    auto Queue = [](int32_t p_nCount, int32_t p_nLookEvery) {
        FillFxAngleTables();
        for (SFxViewBasis& b : g_aFxViewBasis)
            b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        EnableViewport(0);
        for (int32_t i = 0; i < p_nCount; ++i)
        {
            SFxParticle p;
            p.m_vPosition = {float((i * 37) % 180) - 90.0f, float((i * 53) % 180) - 90.0f, 50.0f};
            p.m_fSize = 12.0f + float(i % 5) * 4.0f;
            p.m_nAngle = i * 11;
            p.m_aColor[0] = uint8_t(60 + (i * 7) % 190);
            p.m_aColor[1] = uint8_t((i * 13) % 250);
            p.m_aColor[2] = uint8_t(200 - (i * 3) % 190);
            p.m_aColor[3] = uint8_t(90 + (i * 5) % 160);
            // Every n-th one is added instead of blended: another transparency.
            p.m_nAlphaVariant = p_nLookEvery > 0 && (i / p_nLookEvery) % 2 == 1 ? 0 : 4;
            DrawFxParticle(p, 0);
        }
    };
    SMatrix44 Identity = {}, Projection = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = Projection.m_af[i][i] = 1.0f;
    Projection.m_af[3][3] = 100.0f;

    {
        // The device calls, counted on the recording device: 1,000 alike in
        // one draw; runs of 10 alike in one draw each.
        CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders");
        ASSERT_TRUE(Scope.IsReady());
        ASSERT_TRUE(BeginScene());
        SetProjection(&Projection);
        SetView(&Identity);
        CDrawList List(1, 0);
        CDrawList* pSaved = g_pDrawList;
        g_pDrawList = &List;
        SetFxDrawSink(nullptr, nullptr);
        struct SCase
        {
            int32_t m_nCount, m_nLookEvery, m_nDraws;
        };
        for (const SCase& c : {SCase{1000, 0, 1}, SCase{100, 10, 10}, SCase{1, 0, 1}})
        {
            SCOPED_TRACE(testing::Message() << c.m_nCount << " particles, look changing every " << c.m_nLookEvery);
            Queue(c.m_nCount, c.m_nLookEvery);
            ASSERT_EQ(List.CountItems(1, e_DrawLayer_Indexed, 1u << 7), c.m_nCount);
            List.BeginDraw();
            Scope.Log()->Clear();
            List.Draw(e_DrawLayer_Indexed, 1u << 7, 0);
            EXPECT_EQ(Scope.Log()->Count(Gpu::e_Call_DrawPrimitive), size_t(c.m_nDraws));
            EXPECT_EQ(Scope.Log()->Count(Gpu::e_Call_LockBuffer), size_t(c.m_nDraws));
            List.NextFrame();
        }
        g_pDrawList = pSaved;
        EndScene();
        ReleaseFxDrawBuffer();
    }

    CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL, kSize, kSize);
    ASSERT_TRUE(Scope.IsReady());
    ASSERT_TRUE(BeginScene());
    SetRenderFlags(0x300F);
    SetProjection(&Projection);
    SetView(&Identity);
    STexture2D White;
    White.m_pDeviceTexture =
        GetBitmap(GetTextureBitmap(Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu))))->m_pResource;

    // One by one: every item at once through the sink, in the order the
    // unsorted list draws them (its last item first).
    std::vector<SFxDrawItem> aItems;
    SetFxDrawSink([](const SFxDrawItem& p_rItem, void* p_pUser) {
        static_cast<std::vector<SFxDrawItem>*>(p_pUser)->push_back(p_rItem);
    }, &aItems);
    Queue(120, 7);
    SetFxDrawSink(nullptr, nullptr);
    const int32_t nAlone = Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nAlone, 0, 0, 0));
    ASSERT_TRUE(ClearRenderTarget(3, 0, 0, 0, 1, 1, 0));
    for (auto it = aItems.rbegin(); it != aItems.rend(); ++it)
    {
        SFxDrawHeader Header = it->m_Header;
        Header.m_pTexture = &White;
        ASSERT_TRUE(DrawFxItemNow(Header, it->m_aVertices));
    }
    const std::vector<uint32_t> aAlone = Scope.Read(nAlone);

    CDrawList List(1, 0);
    CDrawList* pSaved = g_pDrawList;
    g_pDrawList = &List;
    for (SFxDrawItem& r : aItems)
    {
        r.m_Header.m_pTexture = &White;
        ASSERT_TRUE(QueueFxItemOnDrawList(r));
    }
    const int32_t nTogether = Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nTogether, 0, 0, 0));
    ASSERT_TRUE(ClearRenderTarget(3, 0, 0, 0, 1, 1, 0));
    List.BeginDraw();
    List.Draw(e_DrawLayer_Indexed, 1u << 7, 0);
    const std::vector<uint32_t> aTogether = Scope.Read(nTogether);
    ASSERT_EQ(aTogether.size(), aAlone.size());
    int nDiffering = 0, nLit = 0;
    for (size_t i = 0; i < aAlone.size(); ++i)
    {
        nDiffering += aAlone[i] != aTogether[i] ? 1 : 0;
        nLit += (aAlone[i] & 0xFFFFFFu) != 0 ? 1 : 0;
    }
    EXPECT_EQ(nDiffering, 0);
    EXPECT_GT(nLit, kSize * kSize / 4);
    if (::testing::Test::HasFailure())
    {
        std::printf("alone: %s\n", Scope.WritePng("fx_run_alone.png", kSize, kSize, aAlone).c_str());
        std::printf("together: %s\n", Scope.WritePng("fx_run_together.png", kSize, kSize, aTogether).c_str());
    }
    g_pDrawList = pSaved;
    EndScene();
    ReleaseFxDrawBuffer();
}
} // namespace
