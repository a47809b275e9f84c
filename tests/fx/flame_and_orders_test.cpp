// The flame element's states and drawing, and the partner order table.
#include <gtest/gtest.h>

#include "fx/flame_element.h"
#include "fx/fx_manager.h"
#include "fx/partner_order_table.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "support/fx_item_recorder.h"

namespace
{
// Steps a flame element from out through growing, burning and fading back to out, checks what it
// draws, and then drives a table of timed orders from a clock the test sets. The flame tests
// advance by g_fFxTimeStep, 0.1 s an update, and read the emitter's state, timer and lifetime,
// while a recorder catches the draw items. The order tests write entries straight into the table,
// set the game time and ask for the best order or let the table print and expire them.
class FlameElementTest : public ::testing::Test
{
  protected:
    void SetUp() override { g_fFxTimeStep = 0.1f; }
    void TearDown() override { g_fFxTimeStep = 0.0f; }
    // Steps until the timer passes t.
    void RunTo(SFxRandomEmitter& e, float t, bool p_bDraw = false)
    {
        // The margin absorbs rounding in the summed 0.1 s steps, so that 0.5 takes five updates
        // and not six. The time step must not be zero, or the loop would not end.
        while (e.m_fTimer < t - 1e-4f)
            e.Update(1.0f, p_bDraw);
    }
    // The emitter is started with this point's address, so it lives in the fixture and outlasts
    // each test's local emitter.
    SVector3 m_vPoint = {0, 0, 0};
    FxTest::CItemRecorder m_Recorder;
};

TEST_F(FlameElementTest, GrowsBurnsFadesAndGoesOut)
{
    SFxRandomEmitter e;
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Out);
    EXPECT_GE(e.m_fTextureSpeed, 0.7f);
    EXPECT_LE(e.m_fTextureSpeed, 1.3f);
    e.Start(&m_vPoint, 1.0f, 1e6f, 1.3f, 100, 100, 50, 1.0f, 0.5f);
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Growing);
    // Reaching the growth time of 0.5 s exactly still counts as growing; the next update makes the
    // change.
    RunTo(e, 0.5f);
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Growing);
    e.Update(1.0f, false);
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Burning);
    RunTo(e, 2.0f);
    const float t = e.m_fTimer;
    e.FadeOut();
    // The lifetime is an end point on the emitter's own timer: a fade-out near 2.0 with a fade of
    // 1.3 s ends near 3.3.
    EXPECT_FLOAT_EQ(e.m_fLifeTime, t + 1.3f);
    e.Update(1.0f, false);
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Fading);
    // A second fade-out changes nothing.
    e.FadeOut();
    EXPECT_FLOAT_EQ(e.m_fLifeTime, t + 1.3f);
    RunTo(e, t + 1.3f, false);
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Fading);
    e.Update(1.0f, false); // with draw false the machine still advances
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Out);
    EXPECT_TRUE(m_Recorder.m_aItems.empty());
}

TEST_F(FlameElementTest, FadeOutWhileGrowingAndASoonerLifetime)
{
    SFxRandomEmitter e;
    e.Start(&m_vPoint, 1.0f, 1e6f, 0.2f, 100, 100, 50, 1.0f, 0.5f);
    e.Update(1.0f, false); // timer 0.1
    e.FadeOut();
    // 0.1 plus the fade of 0.2. Growth still runs its full 0.5 s, past that end, and burning then
    // gets a single update before the fade.
    EXPECT_FLOAT_EQ(e.m_fLifeTime, 0.3f);
    RunTo(e, 0.5f);
    e.Update(1.0f, false); // growth ends: burning
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Burning);
    e.Update(1.0f, false); // the fade point is past
    EXPECT_EQ(e.m_nState, SFxRandomEmitter::e_Fading);
    SFxRandomEmitter f;
    f.Start(&m_vPoint, 1.0f, 1.0f, 2.0f, 100, 100, 50, 1.0f, 0.5f);
    f.Update(1.0f, false);
    f.FadeOut();
    // A fade from 0.1 lasting 2 s would end at 2.1, later than the lifetime of 1, so the sooner
    // end is kept.
    EXPECT_EQ(f.m_fLifeTime, 1.0f);
}

TEST_F(FlameElementTest, DrawsTwoStripsAndAGlow)
{
    SFxRandomEmitter e;
    m_vPoint = {10, 0, 0};
    // A growth time of 0 has the flame fully grown by the time it is drawn.
    e.Start(&m_vPoint, 1.0f, 1e6f, 1.0f, 80, 60, 40, 1.0f, 0.0f);
    RunTo(e, 1.0f);
    m_Recorder.m_aItems.clear();
    // The only update that draws; its three items come in the order outer strip, inner strip,
    // glow.
    e.Update(2.0f, true); // burning: k = 1
    ASSERT_EQ(m_Recorder.m_aItems.size(), 3u);
    const SFxDrawItem& outer = m_Recorder.m_aItems[0];
    const SFxDrawItem& inner = m_Recorder.m_aItems[1];
    const SFxDrawItem& glow = m_Recorder.m_aItems[2];
    EXPECT_EQ(outer.m_Header.m_nTextureId, 65586);
    EXPECT_EQ(outer.m_Header.m_fTransparencyType, 2.0f);
    EXPECT_EQ(inner.m_Header.m_nTextureId, 65590);
    EXPECT_EQ(inner.m_Header.m_fTransparencyType, 1.0f);
    // Grey 80 on the inner middle vertices (grid 5: the third of the first triangle).
    EXPECT_EQ(outer.m_aVertices[2].m_nColor, 0xFF505050u);
    // The outer base is 300 x scale 2 x base 0.8 wide.
    EXPECT_NEAR(outer.m_aVertices[20].m_fX, 10.0f - 240.0f, 1e-3f);
    EXPECT_EQ(glow.m_Header.m_nTextureId, 65589);
    EXPECT_EQ(glow.m_Header.m_nTechnique, e_FxTechnique_Soft);
    EXPECT_EQ(glow.m_aVertices[0].m_nColor, 0xFF050505u);
    EXPECT_EQ(glow.m_Header.m_fTransparencyType, 2.0f); // alpha variant 5 is the normal one
}

class PartnerOrderTableTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_pSaved = g_pGameClock;
        g_pGameClock = &m_Clock;
        m_Table.ResetAll();
        ClearDebugText(true);
    }
    void TearDown() override
    {
        g_pGameClock = m_pSaved;
        ClearDebugText(true);
    }
    // Fills a slot directly and leaves its remaining fields as ResetAll set them, which is why the
    // printed line says it can be replaced.
    void Order(int i, int kind, float prio, float start, float life)
    {
        SPartnerOrder& o = m_Table.m_aOrders[i];
        o.m_nKind = kind;
        o.m_fPriority = prio;
        o.m_fStartTime = start;
        o.m_fLife = life;
    }
    // Counting uses the lines up, and the clear lets the next count start from none.
    int Lines()
    {
        int n = 0;
        while (GetNextDebugText() != nullptr)
            ++n;
        ClearDebugText(true);
        return n;
    }
    CGameClock m_Clock{0, 0, 4, nullptr};
    CGameClock* m_pSaved = nullptr;
    CPartnerOrderTable m_Table;
};

TEST_F(PartnerOrderTableTest, SelectsTheBestDueOrderAndDropsExpiredOnes)
{
    m_Clock.m_fGameTime = 5.0f;
    EXPECT_EQ(m_Table.SelectBest(), nullptr);
    m_Table.UpdateAndPrint();
    EXPECT_EQ(Lines(), 0);
    Order(3, 1, 5.0f, 0.0f, 100.0f);
    Order(7, 2, 5.0f, 0.0f, 100.0f);
    Order(9, 3, 50.0f, 6.0f, 100.0f); // not yet due, however high
    // Orders 3 and 7 tie at priority 5, and the lower slot wins.
    EXPECT_EQ(m_Table.SelectBest(), &m_Table.m_aOrders[3]);
    m_Clock.m_fGameTime = 6.0f;
    // An order is due from its start time on, 6.0 included.
    EXPECT_EQ(m_Table.SelectBest(), &m_Table.m_aOrders[9]);
    m_Table.ResetAll();
    Order(0, 4, 1.0f, 10.0f, 2.0f);
    m_Clock.m_fGameTime = 12.0f;
    m_Table.UpdateAndPrint();
    // Start 10 plus life 2 ends at 12, and at exactly 12 the order is still kept and printed.
    EXPECT_EQ(m_Table.m_aOrders[0].m_nKind, 4);
    const char* szLine = GetNextDebugText();
    ASSERT_NE(szLine, nullptr);
    EXPECT_STREQ(szLine, "Order 4, Start 10.000000, Life 2.000000, Priority 1.000000, CanBeReplaced? true");
    ClearDebugText(true);
    m_Clock.m_fGameTime = 12.01f;
    m_Table.UpdateAndPrint();
    // Expiry puts the slot back to its empty values, where kind -1 means no order.
    EXPECT_EQ(m_Table.m_aOrders[0].m_nKind, -1);
    EXPECT_EQ(m_Table.m_aOrders[0].m_fStartTime, -99999.9f);
    EXPECT_EQ(Lines(), 0);
}
} // namespace
