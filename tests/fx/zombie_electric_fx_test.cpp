// The electric zombie's sparks, arcs, glow, hum and revive bolts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineExtensions/Lights/lights_manager.h"
#include "fx/character_fx.h"
#include "fx/electrogun_fx.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/zombie_electric_fx.h"
#include "render/engine/engine_lights.h"
#include "script/gameplay/loop_sound_table.h"
#include "support/fx_item_recorder.h"
#include "support/render_resources_fixture.h"

namespace
{
// Stands in for the character side of the effect: bones sit at fixed points, and the last light
// flash is kept in two fields. -1 marks a cleared flash, which a real strength of 0 could not.
class CFakeZombie : public IFxCharacter
{
  public:
    // The index found here is the bone number GetFxBoneMatrix takes, so the order of the names
    // decides where each bone sits. An unknown name gives -1.
    int32_t FindFxBone(const char* p_szName) const override
    {
        static const char* const kNames[] = {"SK_Arc_Head_ZombieTypeA", "SK_Arc_TorsoRight_ZombieTypeA",
                                             "SK_Arc_TorsoLeft_ZombieTypeA", "SK_Arc_HandRight_ZombieTypeA",
                                             "SK_Arc_HandLeft_ZombieTypeA"};
        for (int32_t i = 0; i < 5; ++i)
            if (std::strcmp(kNames[i], p_szName) == 0)
                return i;
        return -1;
    }
    SMatrix34 GetFxBoneMatrix(int32_t p_nBone) const override
    {
        SMatrix34 m = {};
        m.m_af[0][0] = m.m_af[1][1] = m.m_af[2][2] = 1.0f;
        // Spreads the bones along a slanted line so that no two share a point: with m_vAt at the
        // origin, bone 0 is at (0, 150) and bone 4 at (80, 30).
        m.m_af[0][3] = m_vAt.x + 20.0f * float(p_nBone);
        m.m_af[1][3] = m_vAt.y + 150.0f - 30.0f * float(p_nBone);
        m.m_af[2][3] = m_vAt.z;
        return m;
    }
    SVector3 GetFxPosition() const override { return m_vAt; }
    // Gives the address of the first of three floats, not a copy, so the holder sees later moves
    // of m_vAt and must not use it after the fake is gone.
    const float* GetFxFollowedPoint() const override { return &m_vAt.x; }
    float GetFxHeight() const override { return 180.0f; }
    bool IsFxVisible() const override { return m_bVisible; }
    void SetFxLightFlash(float p_fPercent, const float*, float p_fBloom) override
    {
        m_fFlash = p_fPercent;
        m_fBloom = p_fBloom;
    }
    void ClearFxLightFlash() override { m_fFlash = m_fBloom = -1.0f; }
    SVector3 m_vAt = {0, 0, 0};
    bool m_bVisible = true;
    float m_fFlash = -1.0f, m_fBloom = -1.0f;
};

class ZombieElectricFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        SarvelEngine::ResetLights();
        SarvelEngine::InitLights();
        // The pointer is not kept here: TearDown deletes the pool through g_pFxLightPool.
        new CFxLightPool(kFxLightPoolSize, kFxLightPoolShadowCount);
        m_pSavedLoops = g_pLoopSoundTable;
        // The test's own empty table makes slot counts start at zero. TearDown puts the saved one
        // back, or the global would point into a destroyed fixture.
        g_pLoopSoundTable = &m_Loops;
        // The expected times and volumes below rest on this step of 0.02 s.
        g_fFxTimeStep = 1.0f / 50.0f;
    }
    void TearDown() override
    {
        g_fFxTimeStep = 0.0f;
        g_pLoopSoundTable = m_pSavedLoops;
        delete g_pFxLightPool;
        DeleteLightsManager();
        SarvelEngine::ResetLights();
    }
    // Clears the recorder and runs exactly one Update, so each call also moves the effect on by
    // 0.02 s, even where the count is ignored.
    int32_t Drawn(CFX_ZombieElectric& p_rFx)
    {
        m_Recorder.m_aItems.clear();
        p_rFx.Update();
        return int32_t(m_Recorder.m_aItems.size());
    }
    ResourceTest::CResourceScope m_Scope;
    CLoopSoundTable m_Loops;
    CLoopSoundTable* m_pSavedLoops = nullptr;
    FxTest::CItemRecorder m_Recorder;
    CFakeZombie m_Zombie;
};

TEST_F(ZombieElectricFxTest, StatesDrawSparksThenArcsAndTheGlow)
{
    CFX_ZombieElectric Fx;
    Fx.Init(&m_Zombie);
    ASSERT_EQ(Fx.GetState(), 1);
    ASSERT_GE(Fx.GetLoopSound(), 0);
    EXPECT_EQ(m_Loops.GetSlot(Fx.GetLoopSound()).m_nKey, kFxSoundZombieHum);
    EXPECT_EQ(Drawn(Fx), 5) << "five sparks";
    EXPECT_EQ(Fx.CountHeldLights(), 5);
    // The hum fades in over 0.3 s: one step of 0.02 s gives 1/15 of the full 0.4, about 0.027.
    EXPECT_NEAR(m_Loops.GetSlot(Fx.GetLoopSound()).m_fVolume, 0.4f * (0.02f / 0.3f), 1e-4f);
    Fx.SetState(2);
    // Checked before the next Update, so SetState itself has to set the bloom.
    EXPECT_EQ(m_Zombie.m_fBloom, 0.5f);
    EXPECT_EQ(Drawn(Fx), 13) << "five sparks and eight pair arcs";
    EXPECT_GE(m_Zombie.m_fFlash, 0.0f);
    EXPECT_LE(m_Zombie.m_fFlash, 0.3f);
    // Off: the glow, the lights and the hum go.
    Fx.SetState(0);
    EXPECT_EQ(m_Zombie.m_fFlash, -1.0f);
    EXPECT_EQ(Fx.CountHeldLights(), 0);
    EXPECT_EQ(Fx.GetLoopSound(), -1);
    EXPECT_EQ(Drawn(Fx), 0);
}

TEST_F(ZombieElectricFxTest, AnUnseenZombieShowsNothingAndHoldsNoLightButKeepsItsHum)
{
    CFX_ZombieElectric Fx;
    Fx.Init(&m_Zombie);
    Fx.SetState(2);
    // Called for its side effect: the lights are taken during an update.
    Drawn(Fx);
    ASSERT_EQ(Fx.CountHeldLights(), 5);
    m_Zombie.m_bVisible = false;
    EXPECT_EQ(Drawn(Fx), 0);
    EXPECT_EQ(Fx.CountHeldLights(), 0);
    EXPECT_EQ(Fx.GetState(), 2);
    EXPECT_GE(Fx.GetLoopSound(), 0);
}

TEST_F(ZombieElectricFxTest, ARevivesBoltsRunTheirTimeAndASecondStartIsIgnored)
{
    CFX_ZombieElectric Fx;
    Fx.Init(&m_Zombie);
    // Switches the sparks off so that Drawn counts the bolts alone.
    Fx.SetState(0);
    CFakeZombie Source;
    Source.m_vAt = {2000, 0, 0}; // farther than 700
    CFakeZombie Other;
    Fx.StartRevive(&Source, 0, false);
    for (int i = 0; i < 10; ++i)
        Drawn(Fx);
    const float fLeft = Fx.GetReviveTimer();
    EXPECT_NEAR(fLeft, 0.6f - 0.2f, 1e-4f);
    Fx.StartRevive(&Other, 0, true);
    EXPECT_EQ(Fx.GetReviveTimer(), fLeft);
    // Two bolts from the source's bone, cut at 700 from it.
    ASSERT_EQ(Drawn(Fx), 2);
    for (const SFxDrawItem& it : m_Recorder.m_aItems)
    {
        EXPECT_EQ(it.m_Header.m_afReference[0], 2000.0f);
        // Vertices 4 and 5 are the two edges of the bolt's far end. Their midpoint lies on its
        // centre line and is measured from the source's bone 0 at (2000, 150).
        const SFxDrawVertex& e = it.m_aVertices[4];
        const SFxDrawVertex& f = it.m_aVertices[5];
        const float fx = 0.5f * (e.m_fX + f.m_fX) - 2000.0f, fy = 0.5f * (e.m_fY + f.m_fY) - 150.0f;
        EXPECT_NEAR(std::sqrt(fx * fx + fy * fy), 700.0f, 0.5f);
        EXPECT_NEAR(e.m_fV, 1.0f, 1e-5f);
    }
    EXPECT_EQ(Fx.CountHeldLights(), 1) << "the first bolt's light";
    // The timer stands at 0.38 s after eleven updates, and 25 more take off 0.5 s, enough to run
    // it out.
    for (int i = 0; i < 25; ++i)
        Drawn(Fx);
    EXPECT_LE(Fx.GetReviveTimer(), 0.0f);
    EXPECT_EQ(Drawn(Fx), 0);
    EXPECT_EQ(Fx.CountHeldLights(), 0);
}

TEST_F(ZombieElectricFxTest, AShortBoltIsDrawnThirtyLong)
{
    m_Recorder.m_aItems.clear();
    DrawElecBolt({0, 0, 0}, {0, 10, 0}, kFxTexBolt, 1.0f, false, 700.0f);
    ASSERT_EQ(m_Recorder.m_aItems.size(), 1u);
    const SFxDrawItem& it = m_Recorder.m_aItems[0];
    EXPECT_NEAR(0.5f * (it.m_aVertices[4].m_fY + it.m_aVertices[5].m_fY), 30.0f, 1e-4f);
    // V follows the drawn length, not the 10 units asked for: 30 / 700, about 0.043.
    EXPECT_NEAR(it.m_aVertices[4].m_fV, 30.0f / 700.0f, 1e-6f);
    EXPECT_EQ(it.m_aVertices[2].m_fV, 0.0f);
}

TEST_F(ZombieElectricFxTest, TheHumStopsWhenSwitchedOffAndStartsAgainWhenOn)
{
    CFX_ZombieElectric Fx;
    Fx.Init(&m_Zombie);
    // Kept because GetLoopSound gives -1 once the hum is off, while the table's own slot must
    // still be checked.
    const int32_t nSlot = Fx.GetLoopSound();
    Fx.SetState(0);
    EXPECT_EQ(m_Loops.GetSlot(nSlot).m_nKey, -1);
    // Switching off twice must neither fail nor touch the table again.
    Fx.SetState(0);
    EXPECT_EQ(Fx.GetLoopSound(), -1);
    EXPECT_EQ(m_Loops.CountUsed(), 0);
    Fx.SetState(1);
    EXPECT_EQ(m_Loops.CountUsed(), 1);
}
} // namespace
