// Broken arrows, the game-over sequence and the scrolling tint, with the 2D
// layer's quads recorded against the built Common bank.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "fx/screen_fx.h"
#include "platform/game_clock.h"
#include "render/engine/draw_list.h"
#include "support/fx_item_recorder.h"
#include "ui/ui_recorder.h"

namespace
{
class ScreenFxTest : public UiTest::RecorderTest
{
  protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        // The pools effects add to, whichever test ran before.
        GetFxParticlePools().MakeCurrent();
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 1.0f / 60.0f;
        g_bLevelStateRestored = 0;
        g_bGameOverSprites = 1;
    }
    void TearDown() override
    {
        GetFxParticlePools().Clear();
        g_bLevelStateRestored = 0;
        g_bGameOverSprites = 1;
        g_fFxTimeStep = 0.0f;
        UiTest::RecorderTest::TearDown();
    }
    static int32_t LiveTimed() { return GetFxParticlePools().GetLiveCount(e_FxPool_Timed); }
    // Quads whose first corner has that colour.
    int CountQuads(uint32_t p_nColor) const
    {
        int n = 0;
        for (const SOverlayQuad& q : m_aQuads)
            n += q.m_aVertices[0].m_nColor == p_nColor ? 1 : 0;
        return n;
    }
    FxTest::CItemRecorder m_Beams;
};

SarvelEngine::SDrawItem g_OverlayItem{};
SarvelEngine::SDrawItem* RecordOverlay(const SOverlayQuad& p_Quad, void* p_pUser)
{
    static_cast<std::vector<SOverlayQuad>*>(p_pUser)->push_back(p_Quad);
    return &g_OverlayItem;
}
} // namespace

// Two halves and six splinters that fall and spin; a restored save ends them
// all after one last drawn frame.
TEST_F(ScreenFxTest, BrokenArrowPiecesFallAndEndOnRestore)
{
    SpawnArrowBreakFx({0, 100, 0}, {0, 0, 0});
    ASSERT_EQ(LiveTimed(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(GetFxParticlePools().GetTimedEffect(i)->m_fLifeTime, 2.5f);
    for (int nFrame = 0; nFrame < 90; ++nFrame)
        GetFxParticlePools().Update();
    EXPECT_EQ(m_Beams.m_aItems.size(), 8u * 90u);
    // After 1.5 s every piece is below where it started: gravity 1000 beats
    // any upward start of at most 500.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_LT(GetFxParticlePools().GetTimedEffect(i)->m_vPosition.y, 100.0f);

    m_Beams.m_aItems.clear();
    g_bLevelStateRestored = 1;
    GetFxParticlePools().Update();
    EXPECT_EQ(m_Beams.m_aItems.size(), 8u);
    g_bLevelStateRestored = 0;
    GetFxParticlePools().Update();
    EXPECT_EQ(LiveTimed(), 0);
}

// The veils: at 5.6 s the red one has alpha 191 and there is no black one;
// from 6.4 s the black one is opaque. Corner frames fade in from 1.1 s.
TEST_F(ScreenFxTest, GameOverVeilsAndSprites)
{
    g_bGameOverSprites = 0;
    StartGameOverFx();
    ASSERT_EQ(LiveTimed(), 1);
    SFxTimedEffect& r = *GetFxParticlePools().GetTimedEffect(0);
    struct SCase
    {
        float m_fAge;
        int m_nRed191, m_nBlackOpaque, m_nCorners;
    } aCases[] = {{0.5f, 0, 0, 8}, {5.6f, 1, 0, 8}, {6.4f, 0, 1, 8}};
    for (const SCase& c : aCases)
    {
        m_aQuads.clear();
        r.m_fAge = c.m_fAge;
        r.m_pfnUpdate(&r);
        EXPECT_EQ(CountQuads(0xBF290505u), c.m_nRed191) << c.m_fAge;
        EXPECT_EQ(CountQuads(0xFF000000u), c.m_nBlackOpaque) << c.m_fAge;
        EXPECT_EQ(int(m_aQuads.size()), c.m_nCorners + (c.m_fAge > 4.1f ? 1 : 0) + (c.m_fAge > 6.1f ? 1 : 0))
            << c.m_fAge;
    }
    EXPECT_EQ(LiveTimed(), 1); // no sprites while the flag is clear

    // With the flag set: a sprite every 0.05 s; a restore ends the sequence
    // and its sprites.
    GetFxParticlePools().Clear();
    g_bGameOverSprites = 1;
    StartGameOverFx();
    for (int nFrame = 0; nFrame < 60; ++nFrame)
        GetFxParticlePools().Update();
    EXPECT_GE(LiveTimed(), 1 + 19);
    EXPECT_LE(LiveTimed(), 1 + 21);
    g_bLevelStateRestored = 1;
    GetFxParticlePools().Update();
    g_bLevelStateRestored = 0;
    GetFxParticlePools().Update();
    EXPECT_EQ(LiveTimed(), 0);
}

// The tint scrolls 0.15 texture heights per second of game time and sits 10
// units in front of view 0's camera.
TEST_F(ScreenFxTest, ScrollingOverlayScrollsWithTheGameTime)
{
    SetOverlayQuadSink(&RecordOverlay, &m_aQuads);
    CGameClock* pSaved = g_pGameClock;
    CGameClock clock(0, 0, 0, nullptr);
    g_pGameClock = &clock;
    clock.m_fGameTime = 2.0f;
    g_aFxViewPosition[0] = {1, 2, 3};
    DrawScrollingOverlay(0.5f);
    g_pGameClock = pSaved;
    g_aFxViewPosition[0] = {0, 0, 0};

    ASSERT_EQ(m_aQuads.size(), 1u);
    const SOverlayQuad& q = m_aQuads[0];
    EXPECT_NEAR(q.m_aVertices[0].m_fV, 0.3f, 1e-5f);
    EXPECT_NEAR(q.m_aVertices[2].m_fV, 1.3f, 1e-5f);
    EXPECT_EQ(q.m_aVertices[0].m_nColor, 0x80404080u);
    EXPECT_EQ(q.m_nListIndex, uint32_t(kListAlternativeA));
    // The recorder's basis looks along +z.
    EXPECT_FLOAT_EQ(g_OverlayItem.m_afPosition[0], 1.0f);
    EXPECT_FLOAT_EQ(g_OverlayItem.m_afPosition[2], 13.0f);
}
