// Explosions on a fake level: props inside the radius break, characters in
// reach take the player's or the NPCs' damage and are thrown by how near
// they stand, a wall or the excluded character takes nothing, the NPCs in
// earshot are alerted, and a client shows only the effects.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/objects/bomb_explosion.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/physic_instance.h"
#include "game/objects/prop_services.h"
#include "network/hit_events.h"
#include "network/net_msg_damage.h"
#include "scene/model/level_model.h"
#include "scene/physics/physics_engine.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// A character that keeps the damage and alerts it receives.
class CTarget : public CInstance_Game
{
  public:
    CTarget() : CInstance_Game(false) {}
    // Records the message instead of acting on it. A hit whose payload cannot be read is left out,
    // so it shows up in a test as a missing hit.
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        if (p_nType == e_InstMsgHit)
        {
            SNetMsgDamage d;
            if (ReadInstancePayload(d, p_pData, p_nSize))
                m_aHits.push_back(d);
        }
        else if (p_nType == e_InstMsgAlert)
            ++m_nAlerts;
    }
    std::vector<SNetMsgDamage> m_aHits;
    int m_nAlerts = 0;
};

// The target sits behind a pointer so that its address stays the same when the vector grows and
// moves its elements; the blast record and the references held by the tests depend on that.
struct SCharacter
{
    std::unique_ptr<CTarget> m_pTarget = std::make_unique<CTarget>();
    SBlastCharacter m_Blast;
};

// Supplies the explosion code with tuning values, characters, a wall, water and a perk through the
// prop services, and collects hits, alerts and sounds for the tests to check.
class Explosions : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RegisterPhysicalProps();
        RegisterPhysicalPropBuilders();
        m_pEngine.reset(SarvelEngine::CreateLevelPhysics());
        SPropServices& s = GetPropServices();
        // These values apply where a test passes -1 for the radius or a damage; a name not listed
        // gives 0.
        s.m_fnTuningVar = [](const char* p_szName) -> float
        {
            const std::string n = p_szName;
            if (n == "Bombe rayon")
                return 300.0f;
            if (n == "Bombe degats npc")
                return 40.0f;
            if (n == "Bombe degats persos")
                return 20.0f;
            if (n == "Degats explosifs augmentes")
                return 1.5f;
            return 0.0f;
        };
        s.m_fnCharacterCount = [this] { return static_cast<int32_t>(m_aCharacters.size()); };
        // The record is copied at the time of the explosion, so a test can still change m_Blast
        // after adding the character.
        s.m_fnGetCharacter = [this](int32_t i, SBlastCharacter* p_pOut)
        {
            *p_pOut = m_aCharacters[size_t(i)].m_Blast;
            return true;
        };
        // A wall along x = 500.
        s.m_fnSegmentBlocked = [](const SVector3& a, const SVector3& b) { return (a.x - 500.0f) * (b.x - 500.0f) < 0.0f; };
        s.m_fnPlaySoundAt = [this](int32_t p_nSound, const SVector3& p_rAt, float, float)
        { m_aSounds.push_back({p_nSound, p_rAt}); };
        // The water surface is at height 0 everywhere. Blasts meant to be in the open therefore
        // have a positive y.
        s.m_fnWaterHeight = [](const SVector3&) { return 0.0f; };
        s.m_fnAttackerHasExplosivesPerk = [this](int32_t p_nId) { return p_nId == m_nPerkAttacker; };
    }
    void TearDown() override
    {
        // The level must go before the physics engine, so that props are destroyed while the
        // engine exists. Left to the members' own destruction, the engine, declared later, would
        // go first.
        m_aCharacters.clear();
        m_Level.reset();
        m_pEngine.reset();
        // The services hold lambdas that point to this fixture, so they are reset before it is
        // gone.
        ResetPropServices();
    }

    // Adds a living character whose ground point and position coincide; one that is not a player
    // counts as a generic NPC. The returned reference stays valid when more characters are added.
    CTarget& AddCharacter(const SVector3& p_rAt, bool p_bPlayer, float p_fRadius = 60.0f)
    {
        SCharacter c;
        c.m_Blast.m_pInstance = c.m_pTarget.get();
        c.m_Blast.m_vGroundPoint = p_rAt;
        c.m_Blast.m_vPosition = p_rAt;
        c.m_Blast.m_fRadius = p_fRadius;
        c.m_Blast.m_fHeight = 180.0f;
        c.m_Blast.m_bPlayer = p_bPlayer;
        c.m_Blast.m_bGenericNpc = !p_bPlayer;
        m_aCharacters.push_back(std::move(c));
        return *m_aCharacters.back().m_pTarget;
    }

    // Builds a breakable prop from a box 60 units on a side, given by two opposite corners. The
    // model is attached before the type message, so the prop is created with its box in place.
    // Gives null if the factory made another type.
    CPhysicInstance* Crate(int32_t p_nIndex, const SVector3& p_rAt)
    {
        CInstance_Polygonal* p = m_Level->AddInstance(p_nIndex, p_rAt);
        auto pModel = std::make_shared<SLevelModel>();
        pModel->m_avPositions = {{-30, -30, -30}, {30, 30, 30}};
        p->m_pModel = pModel;
        CreateLevelObject(Message(kSetTypeInstanceMessage,
                                  {static_cast<int32_t>(CFakeLevel::IdOf(p_nIndex)), kPhysicInstanceFactoryType}));
        return dynamic_cast<CPhysicInstance*>(m_Level->Get(p_nIndex));
    }

    struct SSound
    {
        int32_t m_nSound;
        SVector3 m_vAt;
    };
    CServiceRecorder m_Services;
    std::unique_ptr<CFakeLevel> m_Level = std::make_unique<CFakeLevel>();
    std::unique_ptr<SarvelEngine::CPhysicsEngine> m_pEngine;
    std::vector<SCharacter> m_aCharacters;
    std::vector<SSound> m_aSounds;
    // With this default the perk hook would say yes to attacker -1, yet the first test expects the
    // plain 40 for it: a blast without an attacker gets no perk.
    int32_t m_nPerkAttacker = -1;
};
} // namespace

// Reach is the radius plus half the character's radius, strictly; nearer
// than half the reach throws up with 900, farther with 300.
TEST_F(Explosions, CharactersInReachAreHurtAndThrownByHowNearTheyStand)
{
    // Radius 300, character radius 60: reach 330.
    CTarget& rEdge = AddCharacter({330, 10, 0}, false);
    // 110 away is a third of the reach of 330, below the half at 165, so this one is thrown up
    // with 900.
    CTarget& rThird = AddCharacter({0, 10, 110}, false);
    // 247.5 is three quarters of the reach, beyond the half, so the upward throw is 300.
    CTarget& rThreeQuarters = AddCharacter({-247.5f, 10, 0}, true);
    // Peeking does not use the id up, so the explosion should take exactly this one.
    const int32_t nId = Network::PeekHitId();
    // The three -1 values choose the tuned radius of 300 and damages of 40 and 20.
    ExplodeAt({0, 10, 0}, -1, -1.0f, -1.0f, -1.0f, true, nullptr);

    EXPECT_TRUE(rEdge.m_aHits.empty()) << "exactly at the reach";
    ASSERT_EQ(rThird.m_aHits.size(), 1u);
    EXPECT_FLOAT_EQ(rThird.m_aHits[0].m_fDamage, 40.0f) << "an NPC takes the NPC damage";
    EXPECT_FLOAT_EQ(rThird.m_aHits[0].m_vVector1.y, 900.0f);
    EXPECT_NEAR(rThird.m_aHits[0].m_vVector1.z, 900.0f, 1e-3f);
    EXPECT_EQ(rThird.m_aHits[0].m_nDamageType, kExplosionDamageType);
    ASSERT_EQ(rThreeQuarters.m_aHits.size(), 1u);
    EXPECT_FLOAT_EQ(rThreeQuarters.m_aHits[0].m_fDamage, 20.0f) << "a player takes the player damage";
    EXPECT_FLOAT_EQ(rThreeQuarters.m_aHits[0].m_vVector1.y, 300.0f);
    // The sideways throw is 900 at either distance and points away from the blast, here towards
    // negative x; only the upward part depends on nearness.
    EXPECT_NEAR(rThreeQuarters.m_aHits[0].m_vVector1.x, -900.0f, 1e-3f);
    // One hit id for the whole explosion, taken from the network layer's
    // counter that every hit record builder shares: a blast's record taken
    // next does not reuse it.
    EXPECT_EQ(rThird.m_aHits[0].m_nId1, nId) << "one number for the whole explosion";
    EXPECT_EQ(rThreeQuarters.m_aHits[0].m_nId1, nId);
    EXPECT_EQ(GetHitSequence(), nId);
    EXPECT_EQ(Network::TakeHitId(), nId + 1);
    ASSERT_EQ(m_aSounds.size(), 1u);
    EXPECT_EQ(m_aSounds[0].m_nSound, kBombSoundBlast);
}

TEST_F(Explosions, AWallTheExcludedCharacterAndTheDeadTakeNothing)
{
    // The wall test multiplies the two offsets from x = 500: from 400 to 520 it is -100 * 20,
    // negative and so blocked. For the open character at 480 it is -100 * -20, positive and so
    // clear.
    CTarget& rBehindWall = AddCharacter({520, 10, 0}, false);
    // About 112 from the blast and on its side of the wall, so being excluded is all that spares
    // it. The dead one mirrors it across the x axis.
    CTarget& rExcluded = AddCharacter({300, 10, 50}, false);
    CTarget& rDead = AddCharacter({300, 10, -50}, false);
    // This has to follow the adding of the dead character directly, since back() means the last
    // one added.
    m_aCharacters.back().m_Blast.m_bDead = true;
    CTarget& rOpen = AddCharacter({480, 10, 0}, false);
    ExplodeAt({400, 10, 0}, -1, 300.0f, 10.0f, 10.0f, false, &rExcluded);
    EXPECT_TRUE(rBehindWall.m_aHits.empty());
    EXPECT_TRUE(rExcluded.m_aHits.empty());
    EXPECT_TRUE(rDead.m_aHits.empty());
    EXPECT_EQ(rOpen.m_aHits.size(), 1u);
    EXPECT_TRUE(m_aSounds.empty()) << "effects off";
}

TEST_F(Explosions, PropsInsideTheRadiusBreakAndThoseOutsideStay)
{
    CPhysicInstance* pNear = Crate(2, {100, 30, 0});
    // The crate's near face is at z = 270, inside the radius, but the distance is taken to its
    // position, which is exactly 300 away. Unlike a character, a prop gets no extra reach.
    CPhysicInstance* pEdge = Crate(3, {0, 30, 300});
    ASSERT_TRUE(pNear && pEdge);
    ExplodeAt({0, 30, 0}, -1, 300.0f, 10.0f, 10.0f, false, nullptr);
    EXPECT_TRUE(pNear->IsBroken()) << "100 damage on health 1";
    EXPECT_FALSE(pEdge->IsBroken()) << "exactly on the radius";
}

// The explosives perk multiplies the NPC damage of its own player's bombs only.
TEST_F(Explosions, ThePerkRaisesTheNpcDamageOfItsPlayersBombs)
{
    // The perk turns the tuned 40 into 40 * 1.5 = 60 for attacker 7. Other attackers keep 40, and
    // a damage given outright, here 25, is not multiplied even for attacker 7.
    const struct
    {
        int32_t m_nAttacker;
        float m_fNpcDamage;
        float m_fExpected;
    } aCases[] = {{7, -1.0f, 60.0f}, {8, -1.0f, 40.0f}, {-1, -1.0f, 40.0f}, {7, 25.0f, 25.0f}};
    m_nPerkAttacker = 7;
    CTarget& rNpc = AddCharacter({50, 10, 0}, false);
    for (const auto& c : aCases)
    {
        // The same NPC serves all cases, so its earlier hits are dropped to let the size check
        // count one explosion.
        rNpc.m_aHits.clear();
        ExplodeAt({0, 10, 0}, c.m_nAttacker, -1.0f, c.m_fNpcDamage, -1.0f, false, nullptr);
        ASSERT_EQ(rNpc.m_aHits.size(), 1u);
        EXPECT_FLOAT_EQ(rNpc.m_aHits[0].m_fDamage, c.m_fExpected) << "attacker " << c.m_nAttacker;
    }
}

TEST_F(Explosions, NpcsWithinEarshotAreAlertedAndPlayersAreNot)
{
    // Earshot does not follow the blast radius, which is only 100 here: 2000 away still hears it,
    // 2600 does not.
    CTarget& rNear = AddCharacter({2000, 10, 0}, false);
    CTarget& rFar = AddCharacter({2600, 10, 0}, false);
    // Within the reach of 130, so it is not distance that keeps the player from being alerted.
    CTarget& rPlayer = AddCharacter({100, 10, 0}, true);
    ExplodeAt({0, 10, 0}, 3, 100.0f, 10.0f, 10.0f, false, nullptr);
    EXPECT_EQ(rNear.m_nAlerts, 1);
    EXPECT_EQ(rFar.m_nAlerts, 0);
    EXPECT_EQ(rPlayer.m_nAlerts, 0);
}

TEST_F(Explosions, UnderWaterTheSplashSoundsAtTheSurfaceAndAClientOnlyShowsIt)
{
    // 50 from the first blast and well inside its reach, so on a host it would be hurt.
    CTarget& rNpc = AddCharacter({0, -100, 50}, false);
    // From here the machine acts as a client: the sound is still played, but no damage is dealt.
    m_Services.m_nHost = 0;
    ExplodeAt({0, -100, 0}, -1, 300.0f, 10.0f, 10.0f, true, nullptr);
    ASSERT_EQ(m_aSounds.size(), 1u);
    EXPECT_EQ(m_aSounds[0].m_nSound, kBombSoundUnderWater);
    // The blast is at -100, but the sound is placed at the water height of 0.
    EXPECT_FLOAT_EQ(m_aSounds[0].m_vAt.y, 0.0f);
    EXPECT_TRUE(rNpc.m_aHits.empty()) << "the host deals the damage";

    m_Services.m_nHost = 1;
    // Cleared so that the next check counts the projectile's sound alone.
    m_aSounds.clear();
    // This blast is above the water, so it has the projectile's own sound. The NPC is 50 to the
    // side and 150 below, about 158 in a straight line.
    ExplodeProjectile({0, 50, 0}, -1, 30.0f, nullptr);
    ASSERT_EQ(m_aSounds.size(), 1u);
    EXPECT_EQ(m_aSounds[0].m_nSound, kProjectileSoundBlast);
    ASSERT_EQ(rNpc.m_aHits.size(), 1u) << "radius 250 reaches 150 away";
    EXPECT_FLOAT_EQ(rNpc.m_aHits[0].m_fDamage, 30.0f);
}
