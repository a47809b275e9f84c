// The flamethrower's stream: what it emits, where obstacles stop it, the
// scorches it leaves and the characters its damage flames burn.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx/character_fx.h"
#include "fx/flamethrower_fx.h"
#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "network/net_msg_damage.h"
#include "support/fx_item_recorder.h"

namespace
{
// A wall across the stream at a fraction of the tested segments, or none.
class CFakeWorld : public IFxFlameWorld
{
  public:
    SFxSegmentHit CollideSegment(const SVector3& a, const SVector3&) override
    {
        SFxSegmentHit Hit;
        const bool bBehind = a.z < 0.0f; // the nozzle is at z 0, aiming along +z
        if (bBehind ? m_fBehind >= 0.0f : m_fFront >= 0.0f)
        {
            Hit.m_nKind = 2;
            Hit.m_fFraction = bBehind ? m_fBehind : m_fFront;
        }
        return Hit;
    }
    bool IsOwnedHere(int32_t) override { return m_bLocal; }
    float GetFlamethrowerDamage(int32_t, int32_t) override { return 30.0f; }
    void DamageCharacter(IFxCharacter& p_rTarget, const SNetMsgDamage& p_rDamage) override
    {
        m_aHits.push_back({p_rTarget.GetFxInstanceId(), p_rDamage.m_fDamage, p_rDamage.m_nDamageType});
    }
    void FlameStopsOnObject(int32_t, SNetMsgDamage&) override {}
    int32_t FindOutFire(const SVector3&) override { return -1; }
    void LightFire(int32_t) override {}

    struct SHit
    {
        int32_t m_nId;
        float m_fDamage;
        uint8_t m_nType;
    };
    float m_fFront = -1.0f, m_fBehind = -1.0f;
    bool m_bLocal = true;
    std::vector<SHit> m_aHits;
};

class CStandingCharacter : public IFxCharacter
{
  public:
    int32_t FindFxBone(const char*) const override { return -1; }
    SMatrix34 GetFxBoneMatrix(int32_t) const override { return {}; }
    SVector3 GetFxPosition() const override { return m_vAt; }
    const float* GetFxFollowedPoint() const override { return &m_vAt.x; }
    float GetFxHeight() const override { return 180.0f; }
    float GetFxRadius() const override { return 40.0f; }
    bool IsFxVisible() const override { return true; }
    int32_t GetFxInstanceId() const override { return m_nId; }
    SVector3 m_vAt = {0, -100, 300};
    int32_t m_nId = 7;
};

CStandingCharacter* s_pTarget = nullptr;
int32_t TargetCount()
{
    return s_pTarget != nullptr ? 1 : 0;
}
IFxCharacter* Target(int32_t)
{
    return s_pTarget;
}

class FlamethrowerFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_rPools.MakeCurrent();
        m_rPools.Clear();
        g_pFxFlameWorld = &m_World;
        m_pSavedDecal = g_pFxDecal;
        g_pFxDecal = &m_Decal;
        GetFxCharacterList() = {&TargetCount, &Target};
    }
    void TearDown() override
    {
        m_rPools.Clear();
        g_pFxFlameWorld = nullptr;
        g_pFxDecal = m_pSavedDecal;
        GetFxCharacterList() = {};
        s_pTarget = nullptr;
        g_fFxTimeStep = 0.0f;
    }
    // Fires for the seconds, then lets the stream's particles finish.
    void Fire(float p_fSeconds)
    {
        m_Fx.Reset();
        g_fFxTimeStep = 1.0f / 60.0f;
        for (int i = 0; i < int(std::lround(p_fSeconds * 60.0f)); ++i)
        {
            m_Fx.Update({0, 0, 0}, {0, 0, 2}, 1, 3);
            m_rPools.Update();
        }
        for (int i = 0; i < 60; ++i)
            m_rPools.Update();
    }
    CFxParticlePools& m_rPools = GetFxParticlePools();
    CFakeWorld m_World;
    CFX_Decal m_Decal;
    CFX_Decal* m_pSavedDecal = nullptr;
    SFlamethrowerFx m_Fx;
    FxTest::CItemRecorder m_Recorder;
};

TEST_F(FlamethrowerFxTest, TheFirstUpdateEmitsOneOfEachFamilyFullStrength)
{
    m_Fx.Reset();
    g_fFxTimeStep = 0.0f;
    m_Fx.Update({0, 0, 0}, {0, 0, 2}, 1, 3);
    ASSERT_EQ(m_rPools.GetLiveCount(e_FxPool_Timed), 1);
    ASSERT_EQ(m_rPools.GetLiveCount(e_FxPool_Particle), 3);
    const SFxParticle& Damage = *m_rPools.GetParticle(0);
    const auto& d = const_cast<SFxParticle&>(Damage).m_aEffectData.As<SFlameDamageData>();
    EXPECT_EQ(d.m_nStrength, 255);
    EXPECT_EQ(d.m_bOwnerLocal, 1);
    EXPECT_FLOAT_EQ(Damage.m_vPosition.z, 85.0f);
    EXPECT_FLOAT_EQ(d.m_vVelocity.z, kFxFlameSpeed);
    EXPECT_NEAR(m_Fx.m_vFlameEnd.z, 585.0f, 1e-3f);
    EXPECT_NEAR(m_Fx.m_vFlameEnd.y, -60.0f, 1e-3f);
}

// Strength by obstacle: none, in front at 0.5, behind the nozzle; only a
// stopped stream leaves scorches, one per damage flame.
TEST_F(FlamethrowerFxTest, ObstaclesStopTheStreamAndLeaveOneScorchPerDamageFlame)
{
    const struct
    {
        float m_fFront, m_fBehind;
        int m_nStrength;
    } aCases[] = {{-1.0f, -1.0f, 255}, {0.5f, -1.0f, int(std::lround(255.0f * 0.37f))}, {-1.0f, 0.5f, 0}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_nStrength);
        m_Decal.Clear();
        m_rPools.Clear();
        m_World.m_fFront = c.m_fFront;
        m_World.m_fBehind = c.m_fBehind;
        m_Fx.Reset();
        g_fFxTimeStep = 0.0f;
        m_Fx.Update({0, 0, 0}, {0, 0, 1}, 1, 3);
        EXPECT_EQ(m_rPools.GetParticle(0)->m_aEffectData.As<SFlameDamageData>().m_nStrength, c.m_nStrength);
        if (c.m_fBehind >= 0.0f) // 50 units behind the obstacle
            EXPECT_NEAR(m_rPools.GetParticle(0)->m_vPosition.z, 85.0f - 100.0f - 50.0f, 1e-3f);
        m_rPools.Clear();
        m_Decal.Clear();
        Fire(1.0f); // 15 damage flames
        EXPECT_EQ(m_Decal.GetCount(), c.m_nStrength == 255 ? 0 : 15);
    }
}

// A character in the stream takes each damage flame once (15 a second, at
// 1/15 of the weapon's damage); a machine that does not own the stream only
// shows it.
TEST_F(FlamethrowerFxTest, ACharacterInTheStreamIsHitOncePerDamageFlame)
{
    CStandingCharacter Target;
    s_pTarget = &Target;
    Fire(1.0f);
    ASSERT_EQ(m_World.m_aHits.size(), 15u);
    for (const auto& h : m_World.m_aHits)
    {
        EXPECT_EQ(h.m_nId, 7);
        EXPECT_FLOAT_EQ(h.m_fDamage, 2.0f);
        EXPECT_EQ(h.m_nType, kFxFlameDamageType);
    }
    m_World.m_aHits.clear();
    m_World.m_bLocal = false;
    Fire(1.0f);
    EXPECT_TRUE(m_World.m_aHits.empty());
    // The owner never burns itself.
    m_World.m_bLocal = true;
    Target.m_nId = 1;
    Fire(1.0f);
    EXPECT_TRUE(m_World.m_aHits.empty());
}
} // namespace
