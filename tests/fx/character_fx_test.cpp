// The effects a character carries: rain splashes on its bones, the electric
// shock's arcs and overlay, and burning (flames, fire loop, darkening).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fx/character_fx.h"
#include "fx/day_night_clock.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "fx/weather.h"
#include "platform/game_clock.h"
#include "script/gameplay/loop_sound_table.h"
#include "support/fx_item_recorder.h"

namespace
{
// Bones "b0".."b19", bone i at (100 i, 0, 0) with the identity rotation.
class CFakeCharacter : public IFxCharacter
{
  public:
    int32_t FindFxBone(const char* p_szName) const override
    {
        if (p_szName[0] != 'b')
            return -1;
        const int n = std::atoi(p_szName + 1);
        return n >= 0 && n < 20 ? n : -1;
    }
    SMatrix34 GetFxBoneMatrix(int32_t p_nBone) const override
    {
        SMatrix34 m = {{{1, 0, 0, 100.0f * float(p_nBone)}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        return m;
    }
    SVector3 GetFxPosition() const override { return m_vPosition; }
    const float* GetFxFollowedPoint() const override { return &m_vPosition.x; }
    float GetFxHeight() const override { return 180.0f; }
    bool IsFxVisible() const override { return m_bVisible; }
    float* GetFxColour() override { return m_afColour; }
    void SetFxLightFlash(float p_fPercent, const float*, float p_fBloom) override
    {
        m_fFlash = p_fPercent;
        m_fBloom = p_fBloom;
        m_bOverride = true;
    }
    void ClearFxLightFlash() override { m_bOverride = false; }

    SVector3 m_vPosition = {0, 0, 0};
    bool m_bVisible = true;
    float m_afColour[4] = {1, 1, 1, 1};
    float m_fFlash = -1.0f, m_fBloom = -1.0f;
    bool m_bOverride = false;
};

class CharacterFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_rPools.MakeCurrent();
        m_rPools.Clear();
        m_pSavedMeteo = g_pFxMeteo;
        g_pFxMeteo = &m_Meteo;
        m_pSavedClock = g_pDayNightClock;
        g_pDayNightClock = nullptr;
        m_pSavedLoops = g_pLoopSoundTable;
        g_pLoopSoundTable = &m_Loops;
        ResetFireSoundCount();
    }
    void TearDown() override
    {
        m_rPools.Clear();
        g_pFxMeteo = m_pSavedMeteo;
        g_pDayNightClock = m_pSavedClock;
        g_pLoopSoundTable = m_pSavedLoops;
        g_fFxTimeStep = 0.0f;
        ResetFireSoundCount();
    }
    CGameClock m_Clock{0, 0, 4, nullptr};
    CFxParticlePools& m_rPools = GetFxParticlePools();
    CFX_Meteo m_Meteo;
    CFX_Meteo* m_pSavedMeteo = nullptr;
    CDayNightClock* m_pSavedClock = nullptr;
    CLoopSoundTable m_Loops;
    CLoopSoundTable* m_pSavedLoops = nullptr;
    CFakeCharacter m_Character;
    FxTest::CItemRecorder m_Recorder;
};

TEST_F(CharacterFxTest, RainSplashesKeepTenKnownBonesAndTheirCounts)
{
    SCharacterRainSplash Splash;
    Splash.m_pOwner = &m_Character;
    Splash.AddBone("head", 15.0f, 2); // no such bone
    Splash.AddBone("b1", 15.0f, 0);   // no particles
    for (int i = 0; i < 11; ++i)
        Splash.AddBone(("b" + std::to_string(i)).c_str(), 15.0f, 2);
    ASSERT_EQ(Splash.m_nBoneCount, kFxCharacterBones);
    for (int i = 0; i < kFxCharacterBones; ++i)
    {
        EXPECT_EQ(Splash.m_pBones[i].m_nBone, i);
        ASSERT_NE(Splash.m_apParticles[i], nullptr);
        // Staggered first cycles, all unseen at first.
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_GE(Splash.m_apParticles[i][k].m_fAge, 0.4f);
            EXPECT_LE(Splash.m_apParticles[i][k].m_fAge, 1.3f);
        }
    }
}

TEST_F(CharacterFxTest, RainSplashesNeedRainAndCycleWithItsAmount)
{
    EXPECT_LT(SCharacterRainSplash::Period(0.14f), 0.0f);
    EXPECT_FLOAT_EQ(SCharacterRainSplash::Period(0.15f), 0.9f);
    EXPECT_FLOAT_EQ(SCharacterRainSplash::Period(1.0f), 0.4f);

    SCharacterRainSplash Splash;
    Splash.m_pOwner = &m_Character;
    Splash.AddBone("b2", 15.0f, 1);
    SFxParticle& p = Splash.m_apParticles[0][0];
    g_fFxTimeStep = 0.1f;
    m_Meteo.m_fRain = 0.14f;
    p.m_fAge = 0.85f;
    Splash.Update();
    EXPECT_FLOAT_EQ(p.m_fAge, 0.85f); // too little rain: nothing ages
    EXPECT_TRUE(m_Recorder.m_aItems.empty());
    // At the threshold the period is 0.9 s: the drop passes it, is respawned
    // by its bone (at 200, raised by 15) and drawn in the same frame.
    m_Meteo.m_fRain = 0.15f;
    Splash.Update();
    EXPECT_NEAR(p.m_fAge, 0.05f, 1e-5f);
    ASSERT_EQ(m_Recorder.m_aItems.size(), 1u);
    EXPECT_NEAR(p.m_vPosition.x, 200.0f, 25.0f);
    EXPECT_NEAR(p.m_vPosition.y, 15.0f, 12.0f);
    // Brightness 1 - age / 0.4 of grey 90 by day.
    EXPECT_EQ(p.m_aColor[0], uint8_t(std::lround((1.0f - 0.05f / 0.4f) * 90.0f)));
    EXPECT_EQ(p.m_aColor[3], 128);
    // Between 0.4 s and the period the drop is not drawn.
    p.m_fAge = 0.45f;
    Splash.Update();
    EXPECT_EQ(m_Recorder.m_aItems.size(), 1u);
}

TEST_F(CharacterFxTest, ShockKeepsTenKnownBonesAndDrawsArcsAroundThem)
{
    SElectricShockFx Shock;
    Shock.m_pOwner = &m_Character;
    Shock.AddBone("nope", 1.0f);
    Shock.AddBone("b3", 1.5f);
    for (int i = 0; i < 10; ++i)
        Shock.AddBone("b4", 1.0f);
    ASSERT_EQ(Shock.m_nBoneCount, kFxCharacterBones);
    EXPECT_EQ(Shock.m_aBones[0].m_nBone, 3);
    EXPECT_EQ(Shock.m_aBones[0].m_nScale, 150);
    Shock.m_nBoneCount = 1; // only the 1.5 bone

    Shock.UpdateLight();
    EXPECT_TRUE(m_Character.m_bOverride);
    EXPECT_FLOAT_EQ(m_Character.m_fBloom, 0.5f);
    g_fFxTimeStep = 0.02f;
    Shock.Update();
    ASSERT_EQ(m_rPools.GetLiveCount(e_FxPool_Timed), 10);
    m_rPools.Update(); // the arcs draw themselves
    ASSERT_EQ(m_Recorder.m_aItems.size(), 10u);
    // Arc sizes 1.5 x (40..70), rings of radius 1.5 x (5..10) around the bone.
    for (const SFxDrawItem& Item : m_Recorder.m_aItems)
    {
        const SFxDrawVertex& a = Item.m_aVertices[0];
        const SFxDrawVertex& c = Item.m_aVertices[2];
        const float fLength = std::fabs(a.m_fX - c.m_fX);
        EXPECT_GE(fLength, 60.0f - 0.01f);
        EXPECT_LE(fLength, 105.0f + 0.01f);
        EXPECT_NEAR(Item.m_Header.m_afReference[0], 300.0f, 0.01f);
    }
    // Not visible: no arcs; the stop takes the overlay off.
    m_Character.m_bVisible = false;
    g_fFxTimeStep = 0.2f;
    Shock.Update();
    EXPECT_EQ(m_rPools.GetLiveCount(e_FxPool_Timed), 10);
    Shock.Stop();
    EXPECT_FALSE(m_Character.m_bOverride);
}

TEST_F(CharacterFxTest, FireDarkensBurnsOutAndRecovers)
{
    SCharacterFireFx Fire;
    Fire.m_pOwner = &m_Character;
    Fire.m_bRecovers = 1;
    Fire.AddBone("b1", 1.0f);
    Fire.AddBone("unknown", 2.0f);
    Fire.AddBone("b2", 3.0f);
    ASSERT_EQ(Fire.m_nBoneCount, 2);
    Fire.Ignite();
    EXPECT_EQ(Fire.m_bBurning, 1);
    g_fFxTimeStep = 0.5f;
    Fire.Update(false);
    EXPECT_FLOAT_EQ(m_Character.m_afColour[0], 1.0f - 0.35f);
    for (int i = 0; i < 4; ++i)
        Fire.Update(false);
    EXPECT_FLOAT_EQ(m_Character.m_afColour[0], 0.2f); // not below the target
    EXPECT_EQ(GetFireSoundCount(), 1);
    Fire.Extinguish();
    EXPECT_FLOAT_EQ(Fire.m_fEndTimer, 4.0f);
    Fire.Extinguish(); // the second call finds the timer running
    EXPECT_FLOAT_EQ(Fire.m_fEndTimer, 4.0f);
    g_fFxTimeStep = 1.0f;
    Fire.Update(false);
    EXPECT_NEAR(m_Character.m_afColour[0], 0.55f, 1e-5f); // coming back at 0.35 a second
    Fire.Update(false);
    Fire.Update(false);
    EXPECT_EQ(Fire.m_bBurning, 1);
    Fire.Update(false); // the fourth second: back to rest
    EXPECT_EQ(Fire.m_bBurning, 0);
    EXPECT_FLOAT_EQ(m_Character.m_afColour[0], 1.0f);
    Fire.Update(false);
    EXPECT_EQ(GetFireSoundCount(), 0);
}

// Four fire loops at most; a count never drifts below what plays.
TEST_F(CharacterFxTest, AFifthFireIsSilentUntilALoopStops)
{
    CFakeCharacter aCharacters[5];
    SCharacterFireFx aFires[5];
    g_fFxTimeStep = 0.02f;
    for (int i = 0; i < 5; ++i)
    {
        aFires[i].m_pOwner = &aCharacters[i];
        aFires[i].AddBone("b0", 1.0f);
        aFires[i].Ignite();
        aFires[i].Update(false);
    }
    EXPECT_EQ(GetFireSoundCount(), 4);
    EXPECT_LT(aFires[4].m_nSoundSlot, 0);
    aFires[0].Reset();
    aFires[0].Reset();
    EXPECT_EQ(GetFireSoundCount(), 3);
    aFires[4].Update(false);
    EXPECT_GE(aFires[4].m_nSoundSlot, 0);
    EXPECT_EQ(GetFireSoundCount(), 4);
    for (SCharacterFireFx& f : aFires)
        f.Reset();
    EXPECT_EQ(GetFireSoundCount(), 0);
}
} // namespace
