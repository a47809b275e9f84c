// Footstep dust: which foot an event names, the 0.2 s rule, the skeleton
// test, the puffs raised and how they are drawn.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/foot_dust.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "platform/game_clock.h"
#include "support/fx_item_recorder.h"

namespace
{
class CFakeCharacter : public IFxFootDustOwner
{
  public:
    bool IsSkeletonCurrent() const override { return m_bDrawn; }
    SVector3 GetBoneTranslation(int32_t p_nBone) const override
    {
        return {float(p_nBone) * 100.0f, 0.0f, 0.0f};
    }
    SVector3 GetMoveDirection() const override { return {0, 0, 1}; }
    bool m_bDrawn = true;
};

// Init binds entries 0 to 3 to the bones 1, 2, 3 and -1, so entry 3 is the foot without a bone.
class FootDustTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The pools are one object shared with other tests; puffs left in them would be counted by
        // Puffs().
        m_rPools.MakeCurrent();
        m_rPools.Clear();
        // Ten seconds lies far past the stored start value of -100, so the first event of each
        // foot is never held back by the 0.2 s rule.
        m_Clock.m_fGameTime = 10.0f;
        m_Dust.Init(&m_Character, 1, 2, 3, -1);
    }
    void TearDown() override { m_rPools.Clear(); }
    int Puffs() const { return m_rPools.GetLiveCount(e_FxPool_Timed); }
    CGameClock m_Clock{0, 0, 4, nullptr};
    CFxParticlePools& m_rPools = GetFxParticlePools();
    CFakeCharacter m_Character;
    SFootDustFx m_Dust;
    FxTest::CItemRecorder m_Recorder;
};

TEST_F(FootDustTest, EventsNameTheirFootAndEachFootWaitsAFifthOfASecond)
{
    EXPECT_EQ(GetFootDustEntryForEvent(194), 1);
    EXPECT_EQ(GetFootDustEntryForEvent(195), 0);
    EXPECT_EQ(GetFootDustEntryForEvent(196), 3);
    EXPECT_EQ(GetFootDustEntryForEvent(197), 2);
    EXPECT_EQ(GetFootDustEntryForEvent(193), -1);
    OnFootDustEvent(m_Dust, 194);
    EXPECT_EQ(Puffs(), 30);
    EXPECT_EQ(m_Dust.m_aFeet[1].m_fLastTime, 10.0f);
    // 0.15 s after the first step: too soon for entry 1, while entry 2 has its own stored time and
    // is free to raise dust.
    m_Clock.m_fGameTime = 10.15f;
    OnFootDustEvent(m_Dust, 194); // same foot within 0.2 s
    EXPECT_EQ(Puffs(), 30);
    OnFootDustEvent(m_Dust, 197); // another foot
    EXPECT_EQ(Puffs(), 60);
    // A foot without a bone raises nothing.
    OnFootDustEvent(m_Dust, 196);
    EXPECT_EQ(Puffs(), 60);
    // The clock went back: the stored time is later than now, dust is raised.
    m_Clock.m_fGameTime = 1.0f;
    // Now minus the stored time is 1 - 10 = -9, which is also below 0.2, so a bare difference test
    // would block the foot until the clock passed 10.2 again.
    OnFootDustEvent(m_Dust, 194);
    EXPECT_EQ(Puffs(), 90);
    EXPECT_EQ(m_Dust.m_aFeet[1].m_fLastTime, 1.0f);
}

TEST_F(FootDustTest, NoDustFromACharacterNotDrawnAndFewerPuffsFromAFullPool)
{
    m_Character.m_bDrawn = false;
    OnFootDustEvent(m_Dust, 195);
    EXPECT_EQ(Puffs(), 0);
    // A refused event leaves the stored time alone, so the foot is ready as soon as the character
    // is drawn.
    EXPECT_EQ(m_Dust.m_aFeet[0].m_fLastTime, -100.0f);
    m_Character.m_bDrawn = true;
    for (int i = 0; i < kFxPoolCapacity - 10; ++i)
        m_rPools.AllocTimedEffect()->m_fLifeTime = 100.0f;
    // Ten slots are free for 30 puffs: ten are raised, and the step still counts as taken.
    OnFootDustEvent(m_Dust, 195);
    EXPECT_EQ(Puffs(), kFxPoolCapacity);
    EXPECT_EQ(m_Dust.m_aFeet[0].m_fLastTime, 10.0f);
    SFootDustFx Unbound;
    EXPECT_FALSE(Unbound.Emit(0, -100.0f));
}

TEST_F(FootDustTest, PuffsSpreadAroundTheFootAndFadeAsTheyGrow)
{
    OnFootDustEvent(m_Dust, 195); // bone 1 at (100, 0, 0), base 15 ahead: (100, 0, 15)
    ASSERT_EQ(Puffs(), 30);
    for (int i = 0; i < 30; ++i)
    {
        SFxTimedEffect* p = m_rPools.GetTimedEffect(i);
        const SFootDustPuff& r = p->m_aEffectData.As<SFootDustPuff>();
        const float dx = p->m_vPosition.x - 100.0f, dz = p->m_vPosition.z - 15.0f;
        const float fDistance = std::sqrt(dx * dx + dz * dz);
        // The radius runs from 5 to 20; the 0.01 allows for float rounding around x = 100.
        EXPECT_GE(fDistance, 4.99f);
        EXPECT_LE(fDistance, 20.01f);
        EXPECT_GE(p->m_fLifeTime, 0.42f);
        EXPECT_LE(p->m_fLifeTime, 0.7001f);
        EXPECT_GE(r.m_nTextureId, 66565);
        EXPECT_LE(r.m_nTextureId, 66568);
        EXPECT_GE(r.m_vDirection.y, std::sin(15.0f * 3.1415927f / 180.0f) - 1e-4f);
        EXPECT_GE(r.m_fScale, 0.7f);
        EXPECT_LE(r.m_fScale, 1.3f);
    }
    // First frame: size 20 x scale at level 64; the draw is the puff's own.
    SFxTimedEffect* p = m_rPools.GetTimedEffect(0);
    const float fScale = p->m_aEffectData.As<SFootDustPuff>().m_fScale;
    // With a step of 0 the age stays at 0 and the start values can be read.
    g_fFxTimeStep = 0.0f;
    m_rPools.Update();
    ASSERT_EQ(m_Recorder.m_aItems.size(), 30u);
    const SFxDrawItem& d = m_Recorder.m_aItems[0];
    EXPECT_EQ(d.m_aVertices[0].m_nColor, 0x40404040u);
    const float dx = d.m_aVertices[0].m_fX - d.m_aVertices[1].m_fX,
                dz = d.m_aVertices[0].m_fZ - d.m_aVertices[1].m_fZ;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 20.0f * fScale, 1e-3f);
    // Half-way: level 32, size 50 x scale.
    m_Recorder.m_aItems.clear();
    // The age is set by hand because the step is still 0. The level falls linearly: 64 x (1 - 0.5)
    // = 32, or 0x20 in each byte.
    p->m_fAge = p->m_fLifeTime * 0.5f;
    m_rPools.Update();
    EXPECT_EQ(m_Recorder.m_aItems[0].m_aVertices[0].m_nColor, 0x20202020u);
}
} // namespace
