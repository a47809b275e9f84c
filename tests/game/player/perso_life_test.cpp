// The player's life over a flat test world: hits by damage type, the death
// statistics, the evade dash, the survival gauges, the torch, bed rest and
// the player's own sound keys (and Maren's walk playing them), the voice
// lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fx/day_night_clock.h"
#include "fx/fx_light_pool.h"
#include "fx/weather.h"
#include "game/npc/anim_mover.h"
#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/objects/ground_sound_type.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/safe_room.h"
#include "game/player/perso_debug_options.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "game/player/sarvel_perso.h"
#include "media/dialog_manager.h"
#include "platform/script_message.h"
#include "render/engine/engine_view.h"
#include "scene/animation/animation_file.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_light.h"
#include "scene/world/vantor_world.h"
#include "script/general_vars.h"
#include "support/perso_world_fake.h"
#include "support/scripted_mover.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kStep = 1.0f / 60.0f;

struct SSentMessage
{
    int32_t m_nMessage;
    float m_fValue;
};
std::vector<SSentMessage> g_aSent;
std::vector<int32_t> g_aStats;
std::vector<int32_t> g_aSounds;
float g_fArmour = 0.0f;

class PersoLifeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        ResetPersoLifeHooks();
        ResetCharacterServices();
        g_aSent.clear();
        g_aStats.clear();
        g_aSounds.clear();
        g_fArmour = 0.0f;
        SPersoLifeHooks& h = GetPersoLifeHooks();
        h.m_pfnVisibleMessage = [](CPersonnage&, int32_t n, float v) { g_aSent.push_back({n, v}); };
        h.m_pfnCountStat = [](int32_t n) { g_aStats.push_back(n); };
        h.m_pfnArmourReduction = [](CPersonnage&) { return g_fArmour; };
        GetCharacterServices().m_fnPlaySoundAt = [](int32_t n, const SVector3&, float, float, float, float)
        { g_aSounds.push_back(n); };
        // Solid ground at y 0, a pad, a clock the tests move with every frame.
        m_World.m_bGroundFromBelow = false;
        m_World.m_bGroundStopsSegments = true;
        m_World.m_nInputDevice = 1;
        m_World.m_fStep = kStep;
        m_World.m_fTime = 100.0f;
        m_World.m_nDifficulty = 1;
        SetPersoWorld(&m_World);
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPlayer->InitPlayer(0);
        m_pPlayer->m_fHealthMax = m_pPlayer->m_fHealth = 100.0f;
        g_aSounds.clear();
    }
    void TearDown() override
    {
        m_pPlayer.reset();
        SetPersoWorld(nullptr);
        ResetPersoLifeHooks();
        ResetCharacterServices();
        ResetCharacterLists();
    }
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            m_pPlayer->UpdateLogic(true);
            m_World.m_fTime += m_World.m_fStep;
        }
    }
    static SNetMsgDamage Hit(int32_t p_nType, float p_fDamage, int32_t p_nAttack = -1)
    {
        SNetMsgDamage d;
        d.m_nDamageType = uint8_t(p_nType);
        d.m_fDamage = p_fDamage;
        d.m_vVector1 = {0, 0, 1};
        d.m_nId1 = p_nAttack;
        return d;
    }
    int32_t CountSent(int32_t p_nMessage) const
    {
        int32_t n = 0;
        for (const SSentMessage& m : g_aSent)
            n += m.m_nMessage == p_nMessage ? 1 : 0;
        return n;
    }

    CFakePersoWorld m_World;
    std::unique_ptr<CPersonnage> m_pPlayer;
};

// ---- damage intake ----

TEST_F(PersoLifeTest, EachDamageTypeRemovesHealthAndStartsItsReaction)
{
    struct SCase
    {
        int32_t m_nType;
        int32_t m_nStateBefore;
        float m_fLost;       // of a 10-point hit
        bool m_bReaction;    // state 4 afterwards
        bool m_bHurtMessage; // message 12 sent
    };
    const SCase aCases[] = {
        {15, e_PersoNormal, 10.0f, false, true},    // a walker's blow
        {9, e_PersoNormal, 10.0f, true, true},      // a knock-back
        {24, e_PersoNormal, 10.0f, false, false},   // silent harm
        {30, e_PersoNormal, 10.0f, true, false},    // stun
        {36, e_PersoNormal, 0.0f, true, false},     // reaction only
        {15, e_PersoEvade, 0.0f, false, false},     // dodged
        {17, e_PersoAfterDamage, 2.0f, true, true}, // a reaction already running takes a fifth
        {33, e_PersoAfterDamage, 10.0f, true, true},
        {15, e_PersoBed, 0.0f, false, false},       // resting in a bed
        {15, e_PersoFinishMove, 0.0f, false, false},
        {99, e_PersoNormal, 10.0f, false, true},    // unknown types just hurt
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.m_nType << " in state " << c.m_nStateBefore);
        m_pPlayer->Reset();
        m_pPlayer->m_fHealth = 50.0f;
        m_pPlayer->SetState(c.m_nStateBefore);
        m_pPlayer->m_nReactionType = 9;
        m_World.m_fTime += 1.0f;
        g_aSent.clear();
        m_pPlayer->TakeDamage(Hit(c.m_nType, 10.0f, 100 + c.m_nType));
        EXPECT_FLOAT_EQ(50.0f - m_pPlayer->m_fHealth, c.m_fLost);
        if (c.m_bReaction)
            EXPECT_EQ(m_pPlayer->GetState(), e_PersoAfterDamage);
        else
            EXPECT_EQ(m_pPlayer->GetState(), c.m_nStateBefore);
        EXPECT_EQ(CountSent(e_PersoVisHurt), c.m_bHurtMessage ? 1 : 0);
    }
}

TEST_F(PersoLifeTest, ArmourAndTheDefenceBuffScaleTheHit)
{
    struct SCase
    {
        float m_fArmour;
        float m_fBuff;
        float m_fLost;
    };
    const SCase aCases[] = {{0.0f, 0.0f, 20.0f}, {0.25f, 0.0f, 15.0f}, {0.25f, 5.0f, 3.75f}, {1.2f, 0.0f, 0.0f}};
    for (const SCase& c : aCases)
    {
        m_pPlayer->m_fHealth = 100.0f;
        m_pPlayer->m_aTimedEffect[1].m_fRemaining = c.m_fBuff;
        g_fArmour = c.m_fArmour;
        g_aSent.clear();
        m_pPlayer->TakeDamage(Hit(9, 20.0f));
        m_pPlayer->SetState(e_PersoNormal);
        EXPECT_FLOAT_EQ(100.0f - m_pPlayer->m_fHealth, c.m_fLost) << "armour " << c.m_fArmour;
        // Full armour still plays the hit.
        EXPECT_EQ(CountSent(e_PersoVisHurt), 1);
    }
}

TEST_F(PersoLifeTest, OneAttackHitsOnceAndWalkerBlowsCountEveryThirdOfASecond)
{
    m_pPlayer->TakeDamage(Hit(17, 10.0f, 7));
    m_pPlayer->SetState(e_PersoNormal);
    m_pPlayer->TakeDamage(Hit(17, 10.0f, 7));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 90.0f);
    m_pPlayer->TakeDamage(Hit(17, 10.0f, 8));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 80.0f);

    // Type 15 every frame for half a second: health goes down twice, every
    // frame still sends the hurt message.
    m_pPlayer->Reset();
    m_pPlayer->m_fHealth = 100.0f;
    g_aSent.clear();
    for (int32_t i = 0; i < 30; ++i)
    {
        m_pPlayer->TakeDamage(Hit(15, 1.0f));
        m_World.m_fTime += kStep;
    }
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 98.0f);
    EXPECT_EQ(CountSent(e_PersoVisHurt), 30);
}

// The run's switch that spares the players: blows, shocks and a killing hit
// change nothing, and with the switch off the same blow hurts again.
TEST_F(PersoLifeTest, ThePlayersUnhurtSwitchLeavesEveryHitUntaken)
{
    SPersoDebugOptions Debug;
    Debug.m_bPlayersUnhurt = true;
    SetPersoDebugOptions(Debug);
    const SVector3 Start = m_pPlayer->GetPosition();
    for (const SNetMsgDamage& d : {Hit(17, 10.0f, 7), Hit(9, 20.0f), Hit(30, 5.0f), Hit(9, 500.0f)})
        m_pPlayer->TakeDamage(d);
    Frames(10);
    SetPersoDebugOptions({});
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 100.0f);
    EXPECT_EQ(m_pPlayer->m_nState, e_PersoNormal);
    EXPECT_FALSE(m_pPlayer->IsDead());
    EXPECT_EQ(CountSent(e_PersoVisHurt), 0);
    EXPECT_TRUE(g_aStats.empty());
    const SVector3 Now = m_pPlayer->GetPosition();
    EXPECT_NEAR(Now.x, Start.x, 1e-3f);
    EXPECT_NEAR(Now.z, Start.z, 1e-3f);
    m_pPlayer->TakeDamage(Hit(17, 10.0f, 8));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 90.0f);
}

TEST_F(PersoLifeTest, APartnersHitIsCappedByDifficulty)
{
    CVantorWorld oWorld(nullptr);
    oWorld.m_apInstances.assign(16, nullptr);
    CPersonnage Partner(kPersonnageKind);
    Partner.m_nId = 5;
    ASSERT_TRUE(oWorld.SetInstance(&Partner));
    for (const auto& [nDifficulty, fCap] : {std::pair{0, 5.0f}, std::pair{1, 10.0f}})
    {
        m_World.m_nDifficulty = nDifficulty;
        m_pPlayer->m_fHealth = 100.0f;
        SNetMsgDamage d = Hit(24, 60.0f);
        d.m_nAttackerId = 5;
        m_pPlayer->TakeDamage(d);
        EXPECT_FLOAT_EQ(100.0f - m_pPlayer->m_fHealth, fCap);
    }
    // The world deletes what it holds when it closes.
    oWorld.m_apInstances[5] = nullptr;
}

TEST_F(PersoLifeTest, BadDamageNeverRaisesHealthOrMakesItNonFinite)
{
    for (const float f : {-50.0f, kNaN, kInf, -kInf, 3.0e38f})
    {
        m_pPlayer->Reset();
        m_pPlayer->m_fHealth = 40.0f;
        m_pPlayer->TakeDamage(Hit(24, f));
        EXPECT_TRUE(std::isfinite(m_pPlayer->m_fHealth)) << f;
        EXPECT_LE(m_pPlayer->m_fHealth, 40.0f) << f;
        EXPECT_GE(m_pPlayer->m_fHealth, 0.0f) << f;
        EXPECT_TRUE(std::isfinite(m_pPlayer->m_fDamageTaken)) << f;
    }
    SNetMsgDamage d = Hit(9, 10.0f);
    d.m_vVector1 = {kNaN, 0, 1};
    m_pPlayer->m_fHealth = 40.0f;
    m_pPlayer->TakeDamage(d);
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 40.0f);
    EXPECT_TRUE(std::isfinite(m_pPlayer->GetMoveController().GetFacing().x));
}

TEST_F(PersoLifeTest, AHitThatEmptiesHealthCountsTheDeathOnceAndEndsTheLife)
{
    // Hits arrive as instance message 1 with the damage payload.
    auto Send = [&](const SNetMsgDamage& d)
    {
        std::vector<uint8_t> a(d.GetDataSize());
        ASSERT_EQ(d.Pack(a.data(), uint32_t(a.size())), int32_t(a.size()));
        m_pPlayer->OnInstanceMessage(1, a.data(), int32_t(a.size()));
    };
    Send(Hit(15, 30.0f));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 70.0f);
    Send(Hit(15, 500.0f)); // within the third of a second: counts nothing
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 70.0f);
    m_World.m_fTime += 1.0f;
    Send(Hit(15, 500.0f));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 0.0f);
    EXPECT_EQ(g_aStats, std::vector<int32_t>{0});
    EXPECT_EQ(CountSent(e_PersoVisDeathByFire), 1);
    EXPECT_TRUE(IsPersoDeathByFire());
    Frames(1);
    EXPECT_TRUE(m_pPlayer->IsDead());
    // A dead player drops further hits: the death is counted once.
    m_World.m_fTime += 1.0f;
    Send(Hit(9, 5.0f));
    EXPECT_EQ(g_aStats.size(), 1u);
    // A replica (another machine owns the player) takes no damage here.
    m_pPlayer->Reset();
    m_pPlayer->m_bLocallyOwned = false;
    m_World.m_fTime += 1.0f;
    Send(Hit(9, 5.0f));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, m_pPlayer->m_fHealthMax);
    m_pPlayer->m_bLocallyOwned = true;

    // With a partner in play the player goes down instead.
    m_World.m_nPlayers = 2;
    m_pPlayer->Reset();
    m_pPlayer->TakeDamage(Hit(9, 500.0f));
    Frames(1);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoDowned);
}

// ---- what the visible interface shows (no network game: this machine is every machine) ----

TEST_F(PersoLifeTest, HitsFlashEveryTimeButTheHurtVoicePlaysAtMostEverySixTenthsOfASecond)
{
    auto PainSounds = []
    {
        int32_t n = 0;
        for (int32_t nSound : g_aSounds)
            n += (nSound >> 24) != 0 && (nSound & 0xFFFFFF) >= 4 && (nSound & 0xFFFFFF) <= 8 ? 1 : 0;
        return n;
    };
    g_aSounds.clear();
    const float afAfter[] = {0.0f, 0.3f, 0.4f};
    for (int32_t i = 0; i < 3; ++i)
    {
        m_World.m_fTime += afAfter[i];
        m_pPlayer->Reset();
        m_pPlayer->TakeDamage(Hit(9, 5.0f, 200 + i));
        const CHitFlash& rFlash = m_pPlayer->GetHitFlash();
        EXPECT_FLOAT_EQ(rFlash.m_fTimeLeft, 0.35f) << i;
        EXPECT_FLOAT_EQ(rFlash.m_afColour[0], 0.5f) << i;
    }
    EXPECT_EQ(CountSent(e_PersoVisHurt), 3);
    EXPECT_EQ(PainSounds(), 2);
}

TEST_F(PersoLifeTest, AShockLastsItsTimeAndAnIgnitionShowsTheFlamesUntilTheBurnEnds)
{
    m_pPlayer->TakeDamage(Hit(30, 5.0f));
    EXPECT_GE(m_pPlayer->GetShockTime(), 0.35f);
    EXPECT_LE(m_pPlayer->GetShockTime(), 0.45f);
    m_pPlayer->UpdateVisibleEffects(0.2f);
    EXPECT_GT(m_pPlayer->GetShockTime(), 0.0f);
    m_pPlayer->UpdateVisibleEffects(0.3f);
    EXPECT_EQ(m_pPlayer->GetShockTime(), 0.0f);

    // Set on fire: the flames show at once and go out with the burn.
    m_pPlayer->OnInstanceMessage(113, nullptr, 0);
    EXPECT_EQ(CountSent(e_PersoVisIgnite), 1);
    EXPECT_NE(m_pPlayer->m_FireFx.m_bBurning, 0);
    m_pPlayer->OnInstanceMessage(113, nullptr, 0); // burning already: no second ignition
    EXPECT_EQ(CountSent(e_PersoVisIgnite), 1);
    Frames(int32_t(4.2f / m_World.m_fStep));
    EXPECT_EQ(CountSent(e_PersoVisExtinguish), 1);
}

TEST_F(PersoLifeTest, WalkingIntoABurningThicketSetsThePlayerAlightWhileItTouchesIt)
{
    Frames(2);
    EXPECT_FALSE(m_pPlayer->IsBurning());
    m_World.m_nBurningThickets = 1;
    Frames(1);
    EXPECT_TRUE(m_pPlayer->IsBurning());
    EXPECT_EQ(CountSent(e_PersoVisIgnite), 1);
    // Still in it two seconds on: the burn is renewed, not shown again.
    Frames(int32_t(2.0f / m_World.m_fStep));
    m_World.m_nBurningThickets = 0;
    Frames(int32_t(3.5f / m_World.m_fStep));
    EXPECT_TRUE(m_pPlayer->IsBurning()) << "four seconds from the last step in the fire";
    EXPECT_EQ(CountSent(e_PersoVisIgnite), 1);
    Frames(int32_t(1.0f / m_World.m_fStep));
    EXPECT_FALSE(m_pPlayer->IsBurning());
}

TEST(PersoDeathStatTest, TheAttackersClassChoosesTheStatistic)
{
    const struct
    {
        uint32_t m_nCategory, m_nKind;
        int32_t m_nVariant, m_nStat;
    } aCases[] = {{1, 3, -1, 2},  {3, 10, 0, 3},  {3, 10, 3, 6},  {3, 10, 4, 1},   {3, 11, -1, 12},
                  {3, 15, -1, 7}, {3, 17, -1, 8}, {3, 29, -1, 19}, {3, 40, -1, 1}, {5, 10, 0, 1}};
    for (const auto& c : aCases)
        EXPECT_EQ(GetDeathStatForAttacker(c.m_nCategory | (c.m_nKind << 5), c.m_nVariant), c.m_nStat)
            << c.m_nCategory << "/" << c.m_nKind;
}

TEST_F(PersoLifeTest, AKnockBackPushesAlongTheHitAndEndsBackInTheNormalState)
{
    const SVector3 p0 = m_pPlayer->m_vPosition;
    m_pPlayer->TakeDamage(Hit(9, 10.0f));
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoAfterDamage);
    Frames(10);
    EXPECT_GT(m_pPlayer->m_vPosition.z, p0.z + 5.0f);
    // The body turns to face the blow.
    EXPECT_LT(m_pPlayer->GetMoveController().GetFacing().z, -0.9f);
    Frames(60);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
}

TEST_F(PersoLifeTest, AMoverCarriesTheBodyThroughTheReactionsThatHaveAMotion)
{
    struct SCase
    {
        int32_t m_nType;
        int32_t m_nMotion; // -1: no mover motion
    };
    // A shove (4), the giant's throw (2: the body goes to the bone's point),
    // any other hit (0, the step back), a stun (none).
    const SCase aCases[] = {{27, 4}, {22, 2}, {9, 0}, {30, -1}};
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.m_nType);
        auto pModel = std::make_unique<CScriptedMoverModel>(&m_World.m_fTime, kStep, -200.0f);
        CScriptedMoverModel* pScripted = pModel.get();
        auto pMover = std::make_unique<CAnimMover>(std::move(pModel));
        ASSERT_TRUE(pMover->Init("Mover.msh", "Mover.big", k_szMoverBone, 2));
        m_pPlayer->SetMover(std::move(pMover));
        m_pPlayer->Reset();
        m_pPlayer->m_fHealth = 50.0f;
        m_World.m_fTime += 1.0f;
        const SVector3 p0 = m_pPlayer->m_vPosition;
        // A blow from behind (along +z): the player turns to face it and is
        // carried away from it.
        m_pPlayer->TakeDamage(Hit(c.m_nType, 1.0f, 100 + c.m_nType));
        ASSERT_EQ(m_pPlayer->GetState(), e_PersoAfterDamage);
        EXPECT_EQ(pScripted->m_nPlayed, c.m_nMotion);
        // The reaction lasts 0.45 s without a body to time it.
        Frames(int32_t(0.3f / kStep));
        const float fMoved = m_pPlayer->m_vPosition.z - p0.z;
        if (c.m_nMotion >= 0)
        {
            // 0.3 s at 200 a second, less a frame or two.
            EXPECT_GT(fMoved, 45.0f);
            EXPECT_LT(fMoved, 65.0f);
        }
        else
            EXPECT_NEAR(fMoved, 0.0f, 1.0f) << "a stun has no motion and no push";
        EXPECT_NEAR(m_pPlayer->m_vPosition.x, p0.x, 1.0f);
        EXPECT_LT(m_pPlayer->GetMoveController().GetFacing().z, -0.9f) << "still facing the blow";
        Frames(60);
        EXPECT_NE(m_pPlayer->GetState(), e_PersoAfterDamage);
    }
}

// ---- evade ----

TEST_F(PersoLifeTest, TheDashLastsNineTenthsOfASecondThenSlowsDownForFourTenths)
{
    m_World.m_Held = {24};
    int32_t nDash = 0, nSlow = 0;
    for (int32_t i = 0; i < 200 && m_pPlayer->GetState() != e_PersoEvadeRecovery; ++i)
    {
        Frames(1);
        nDash += m_pPlayer->GetState() == e_PersoEvade ? 1 : 0;
    }
    EXPECT_NEAR(nDash * kStep, 0.9f, 2 * kStep);
    for (int32_t i = 0; i < 200 && m_pPlayer->GetState() == e_PersoEvadeRecovery; ++i)
    {
        Frames(1);
        ++nSlow;
    }
    EXPECT_NEAR(nSlow * kStep, 0.4f, 2 * kStep);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    // The gauge needs 0.75 s of free time to pass a quarter again.
    m_World.m_Held.clear();
    Frames(int32_t(0.7f / kStep));
    EXPECT_LE(m_pPlayer->m_fEvadeGauge, 0.25f);
    Frames(int32_t(0.1f / kStep));
    EXPECT_GT(m_pPlayer->m_fEvadeGauge, 0.25f);
}

TEST_F(PersoLifeTest, DashStartsAndStopsByGaugeAndAttack)
{
    // A gauge of exactly a quarter does not start a dash.
    m_pPlayer->m_fEvadeGauge = 0.25f;
    m_World.m_fStep = 0.0f;
    m_World.m_Pressed = {24};
    m_World.m_Held = {24};
    Frames(1);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    m_World.m_fStep = kStep;
    // An attack press without the evade goal held ends the dash at once.
    m_pPlayer->m_fEvadeGauge = 1.0f;
    Frames(2);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoEvade);
    m_World.m_Held.clear();
    m_World.m_Pressed = {22};
    Frames(1);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
}

TEST(PersoEvadeDrainTest, AWeakRushStillDrainsTheGauge)
{
    // Rush multipliers at or below 0.4 / k would give a zero or negative
    // divisor: an endless dash.
    for (const float s : {1.0f, 0.5f, 0.3f, 0.2f, 0.0f, -1.0f})
        for (const float k : {1.3f, 0.65f})
            EXPECT_GE(GetEvadeDrainDivisor(s, k), kPersoEvadeMinDrainDivisor) << s << " " << k;
    EXPECT_FLOAT_EQ(GetEvadeDrainDivisor(1.0f, 1.3f), 0.9f);
    EXPECT_FLOAT_EQ(GetEvadeDrainDivisor(1.0f, 0.65f), 0.25f);
}

// ---- survival gauges ----

TEST_F(PersoLifeTest, EmptyGaugesCostHealthOnlyAboveNormalDifficultyAndNeverKill)
{
    const float T3 = GetGeneralVar(102) > 0.0f ? GetGeneralVar(102) : 600.0f;
    m_pPlayer->m_afGauge[0] = m_pPlayer->m_afGauge[1] = m_pPlayer->m_afGauge[2] = 0.0f;
    m_World.m_nDifficulty = 0;
    Frames(60);
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 100.0f);
    m_World.m_nDifficulty = 1;
    Frames(60);
    EXPECT_NEAR(100.0f - m_pPlayer->m_fHealth, 100.0f * 3.0f * 60.0f * kStep / T3, 0.01f);
    m_World.m_fStep = 1.0f;
    Frames(int32_t(T3));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 0.1f);
    EXPECT_FALSE(m_pPlayer->IsDead());
}

TEST_F(PersoLifeTest, BurningCanKillThroughAStarvationHit)
{
    m_pPlayer->m_fHealth = 1.0f;
    m_pPlayer->m_fBurnTime = 10.0f;
    Frames(120);
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 0.0f);
    EXPECT_EQ(m_pPlayer->m_nLastDamageType, kPersoDamageStarvation);
    EXPECT_TRUE(m_pPlayer->IsDead());
}

TEST_F(PersoLifeTest, GaugeEntryPointsAndPublishedLevels)
{
    EXPECT_FALSE(m_pPlayer->AddToGauge(0, 0.5f));
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[0], 1.0f);
    EXPECT_FALSE(m_pPlayer->AddToGauge(3, 0.5f));
    EXPECT_FALSE(m_pPlayer->AddToGauge(1, kNaN));
    m_pPlayer->m_afGauge[1] = 0.2f;
    EXPECT_TRUE(m_pPlayer->AddToGauge(1, 2.0f));
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[1], 1.0f);
    m_World.m_fStep = 0.0f;
    for (const auto& [f, n] : {std::pair{0.5f, 1}, std::pair{0.51f, 2}, std::pair{0.0f, 0}})
    {
        m_pPlayer->m_afGauge[2] = f;
        Frames(1);
        EXPECT_EQ(m_pPlayer->GetPublishedGaugeLevel(2), n) << f;
    }
}

TEST_F(PersoLifeTest, StoryLevelsLockGaugesUntilTheirQuestStarts)
{
    static int32_t s_nStartedQuest = -1;
    GetPersoLifeHooks().m_pfnIsStoryLevel = [] { return true; };
    GetPersoLifeHooks().m_pfnQuestState = [](int32_t q) { return q == s_nStartedQuest ? 1 : 0; };
    Frames(60);
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[0], 0.25f);
    s_nStartedQuest = 6;
    Frames(60);
    EXPECT_LT(m_pPlayer->m_afGauge[0], 0.25f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[1], 0.25f);
    EXPECT_FALSE(m_pPlayer->IsGaugeUnlocked(3));
}

TEST_F(PersoLifeTest, RestingKeepsGaugesButFireStillBurns)
{
    m_pPlayer->StartBedRest(-1);
    m_pPlayer->m_afGauge[0] = 0.8f;
    m_pPlayer->m_fBurnTime = 1.0f;
    Frames(30);
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[0], 0.8f);
    EXPECT_LT(m_pPlayer->m_fHarmTotal, 0.0f + 100.0f);
    EXPECT_GT(m_pPlayer->m_fHarmTotal, 0.0f);
}

TEST_F(PersoLifeTest, CheckpointsWaitForAMinuteOfSurvival)
{
    ISessionPlayer& rSession = *m_pPlayer;
    EXPECT_GE(rSession.GetConditionScore(), 60);
    m_pPlayer->m_afGauge[0] = m_pPlayer->m_afGauge[1] = m_pPlayer->m_afGauge[2] = 0.0f;
    m_pPlayer->m_fHealth = 5.0f;
    EXPECT_LT(rSession.GetConditionScore(), 60);
}

TEST(PersoSurvivalTimeTest, FollowsTheGaugesEmptyingOneAfterAnother)
{
    // Full health and gauges far apart: the first gauge's time plus a full bar.
    EXPECT_FLOAT_EQ(ComputeSurvivalTime(100.0f, 1000.0f, 2000.0f, 1.0f, 600.0f), 700.0f);
    // Two close: after the second empties, health drains at twice the rate.
    EXPECT_FLOAT_EQ(ComputeSurvivalTime(100.0f, 200.0f, 5000.0f, 1.0f, 600.0f), 200.0f + (1.0f - 100.0f / 600.0f) * 300.0f);
    // All three empty now: a third of the health time.
    EXPECT_FLOAT_EQ(ComputeSurvivalTime(0.0f, 0.0f, 0.0f, 1.0f, 600.0f), 200.0f);
    EXPECT_FLOAT_EQ(ComputeSurvivalTime(0.0f, 0.0f, 0.0f, 1.0f, 0.0f), 0.0f);
}

// ---- torch and voice ----

TEST_F(PersoLifeTest, TheTorchLightsForItsTimeAndBurnsElevenTimesFasterInHalfRain)
{
    m_pPlayer->LightTorch(true, 0.0f);
    const float fDuration = GetGeneralVar(108) > 0.0f ? GetGeneralVar(108) : 180.0f;
    EXPECT_FLOAT_EQ(m_pPlayer->GetTorchTime(), fDuration);
    EXPECT_FLOAT_EQ(m_pPlayer->m_fTorchRadius, 300.0f);
    m_pPlayer->LightTorch(true, 11.0f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_fTorchRadius, 550.0f);
    m_pPlayer->m_fDeltaTime = 1.0f;
    m_pPlayer->UpdateLights();
    EXPECT_FLOAT_EQ(m_pPlayer->GetTorchTime(), 10.0f);
    CFX_Meteo Meteo;
    CFX_Meteo* pSaved = g_pFxMeteo;
    g_pFxMeteo = &Meteo;
    Meteo.m_fRain = 0.5f;
    m_pPlayer->UpdateLights();
    EXPECT_FLOAT_EQ(m_pPlayer->GetTorchTime(), -1.0f); // 11 s gone: burnt out
    EXPECT_FALSE(m_pPlayer->m_bTorchLit);
    g_pFxMeteo = pSaved;
    m_pPlayer->LightTorch(true, kNaN);
    EXPECT_FALSE(m_pPlayer->m_bTorchLit);
    // What a checkpoint restores through the session player.
    ISessionPlayer& rSession = *m_pPlayer;
    rSession.SetTorch(20.0f);
    EXPECT_FLOAT_EQ(rSession.GetTorchTime(), 20.0f);
    rSession.SetTorch(0.0f);
    EXPECT_FLOAT_EQ(rSession.GetTorchTime(), -1.0f);
    rSession.SetTorch(kNaN);
    EXPECT_FLOAT_EQ(rSession.GetTorchTime(), -1.0f);
    rSession.SetLampState(1);
    EXPECT_EQ(rSession.GetLampState(), 1);
    rSession.AddGauge(2, -0.4f);
    EXPECT_FLOAT_EQ(rSession.GetGauge(2), 0.6f);
}

TEST_F(PersoLifeTest, TheLampComesOnByItselfAtNightForAFreePlayerHoldingOne)
{
    static bool s_bHasLamp = false;
    s_bHasLamp = false;
    GetPersoLifeHooks().m_pfnHasItem = [](CPersonnage&, const char* p_szItem)
    { return s_bHasLamp && std::string(p_szItem) == "LAMP"; };
    CDayNightClock Clock;
    Clock.m_bClockRunning = 0;
    Clock.m_fStartHour = 23.0f;
    m_pPlayer->m_fDeltaTime = kStep;
    m_pPlayer->UpdateLights();
    EXPECT_FALSE(m_pPlayer->m_bLampOn) << "no lamp held";
    s_bHasLamp = true;
    m_pPlayer->SetState(e_PersoAfterDamage);
    m_pPlayer->UpdateLights();
    EXPECT_FALSE(m_pPlayer->m_bLampOn) << "only in the normal state";
    m_pPlayer->SetState(e_PersoNormal);
    m_pPlayer->UpdateLights();
    EXPECT_TRUE(m_pPlayer->m_bLampOn);
    EXPECT_EQ(CountSent(e_PersoVisLamp), 1);
    // Switching the lamp on drops a lit torch.
    m_pPlayer->SetLampState(0);
    m_pPlayer->LightTorch(true, 30.0f);
    m_pPlayer->SetLampState(1);
    EXPECT_FALSE(m_pPlayer->m_bTorchLit);
}

// The lamp's shadow index names the spot's shadow light only while the spot
// is held, has a shadow map, shines and casts a shadow of some strength.
TEST_F(PersoLifeTest, TheLampsShadowIndexIsItsSpotsShadowLightWhileItCastsAShadow)
{
    static bool s_bMap = false;
    static float s_fStrength = 0.0f;
    static int32_t s_nAsked = -1;
    const SFxShadowLightHooks Saved = GetFxShadowLightHooks();
    GetFxShadowLightHooks().m_pfnGetShadowMap = [](int32_t p_nLight, float* p_pStrength)
    {
        s_nAsked = p_nLight;
        *p_pStrength = s_fStrength;
        return s_bMap;
    };
    CSarvelInstanceLight Light;
    SFxLight Spot;
    Spot.m_pLight = &Light;
    Spot.m_nEngineIndex = 7;
    Spot.m_bFree = false;
    Spot.m_nKey = 1;
    const struct
    {
        bool m_bHeld, m_bMap;
        float m_fIntensity, m_fStrength;
        int32_t m_nIndex;
    } aCases[] = {
        {false, true, 1.5f, 0.7f, -1}, // no spot held
        {true, false, 1.5f, 0.7f, -1}, // no shadow map
        {true, true, 0.0f, 0.7f, -1},  // dark
        {true, true, 1.5f, 0.0f, -1},  // daytime: no shadow strength
        {true, true, 1.5f, 0.7f, 7},
    };
    for (const auto& c : aCases)
    {
        m_pPlayer->m_apLights[1] = c.m_bHeld ? &Spot : nullptr;
        s_bMap = c.m_bMap;
        s_fStrength = c.m_fStrength;
        Light.SetIntensity(c.m_fIntensity);
        m_pPlayer->UpdateLampShadowIndex();
        EXPECT_EQ(m_pPlayer->GetLampShadowIndex(), c.m_nIndex)
            << c.m_bHeld << c.m_bMap << " " << c.m_fIntensity << " " << c.m_fStrength;
    }
    EXPECT_EQ(s_nAsked, 7) << "the spot's own record is asked";
    m_pPlayer->m_apLights[1] = nullptr;
    GetFxShadowLightHooks() = Saved;
}

TEST(CharaVoiceTest, SaysALineAtMostEveryFiveSecondsAndNeverTheSameTwice)
{
    const SCharaVoiceEntry aTable[3] = {{11, 0}, {12, 0}, {13, 0}};
    CCharaVoice Voice;
    EXPECT_EQ(Voice.Play(0.0f), -1); // an empty table says nothing
    Voice.SetTable(aTable, 3);
    int32_t nLast = Voice.Play(0.0f);
    EXPECT_GE(nLast, 0);
    EXPECT_EQ(Voice.Play(4.0f), -1);
    for (int32_t i = 1; i < 20; ++i)
    {
        const int32_t n = Voice.Play(5.0f * float(i));
        EXPECT_NE(n, nLast);
        nLast = n;
    }
}

// ---- bed rest and sounds ----

TEST_F(PersoLifeTest, BedRestHealsAFifthRefillsSleepAndMovesTheClockOn)
{
    static float s_fHours = 0.0f;
    s_fHours = 0.0f;
    GetPersoLifeHooks().m_pfnAdvanceClock = [](float h) { s_fHours += h; };
    m_pPlayer->m_fHealth = 10.0f;
    m_pPlayer->m_afGauge[0] = 0.5f;
    m_pPlayer->m_afGauge[2] = 0.1f;
    m_pPlayer->StartBedRest(12345); // not a safe room: rests where it stands
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoBed);
    EXPECT_EQ(m_pPlayer->m_pRestRoom, nullptr);
    m_pPlayer->TakeDamage(Hit(15, 5.0f));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 10.0f);
    for (int32_t i = 0; i < 2000 && m_pPlayer->GetState() == e_PersoBed; ++i)
        Frames(1);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    EXPECT_NEAR(m_pPlayer->m_fHealth, 30.0f, 0.2f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[2], 1.0f);
    EXPECT_NEAR(m_pPlayer->m_afGauge[0], 0.6f, 0.01f);
    EXPECT_NEAR(s_fHours, 8.0f, 0.05f);
}

// In a safe room the player lies on its bed, turned across the bed's first
// axis; once lying, the room's sleep view takes the camera; the rest runs
// its full course there.
TEST_F(PersoLifeTest, BedRestInASafeRoomLiesOnTheBedAndTakesTheSleepView)
{
    CSafeRoom Room;
    Room.Init();
    Room.m_vBed1 = {300, 50, -200};
    Room.m_vBed1Axis = {1, 0, 0};
    Room.m_vSleepCameraEye = {300, 500, -200};
    static int s_nSleepViews = 0;
    s_nSleepViews = 0;
    GetSafeRoomHooks().m_fnSetSleepCamera = [](const SVector3&, const SVector3&) { ++s_nSleepViews; };
    m_pPlayer->m_fHealth = 50.0f;
    EXPECT_FALSE(Room.IsBedUsed(0));
    m_pPlayer->StartBedRestIn(&Room);
    EXPECT_EQ(m_pPlayer->m_pRestRoom, &Room);
    EXPECT_EQ(Room.GetBedUses(0), 1) << "the room records the first player's bed as used";
    EXPECT_FALSE(Room.IsBedUsed(1)) << "the second bed stays unused";
    EXPECT_NEAR(m_pPlayer->GetPosition().x, 300.0f, 0.01f);
    EXPECT_NEAR(m_pPlayer->GetPosition().z, -200.0f, 0.01f);
    SVector3 f;
    m_pPlayer->GetMoveDirection(&f);
    EXPECT_NEAR(f.x, 0.0f, 0.01f); // heading 0 + 1.57: along +z
    EXPECT_NEAR(f.z, 1.0f, 0.01f);
    EXPECT_EQ(s_nSleepViews, 0);
    for (int32_t i = 0; i < 2000 && m_pPlayer->m_nRestPhase == 1; ++i)
        Frames(1);
    EXPECT_EQ(m_pPlayer->m_nRestPhase, 2);
    EXPECT_EQ(s_nSleepViews, 1);
    for (int32_t i = 0; i < 2000 && m_pPlayer->GetState() == e_PersoBed; ++i)
        Frames(1);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    EXPECT_NEAR(m_pPlayer->m_fHealth, 70.0f, 0.2f);
    GetSafeRoomHooks() = SSafeRoomHooks();
}

// Visible message 19 sends every living player of the session to bed; a
// payload that is not the room's two bytes sends nobody.
TEST_F(PersoLifeTest, BedMessageSendsEveryLivingPlayerToBed)
{
    CPersonnage Other(kPersonnageKind);
    Other.InitPlayer(1);
    Other.m_fHealthMax = 100.0f;
    Other.m_fHealth = 0.0f; // dead: stays where it lies
    SPlayerList& rPlayers = GetPlayerList();
    rPlayers = SPlayerList();
    rPlayers.m_apPlayers[rPlayers.m_nCount++] = m_pPlayer.get();
    rPlayers.m_apPlayers[rPlayers.m_nCount++] = &Other;
    SNetMsgInt16 Room;
    Room.m_nValue = 0x80;
    uint8_t aBuffer[8];
    const int32_t nSize = Room.Pack(aBuffer, sizeof(aBuffer));
    ASSERT_GT(nSize, 0);
    EXPECT_TRUE(m_pPlayer->ReceiveVisibleMessage(e_PersoVisBedRest, aBuffer, nSize - 1));
    EXPECT_NE(m_pPlayer->GetState(), e_PersoBed);
    EXPECT_TRUE(m_pPlayer->ReceiveVisibleMessage(e_PersoVisBedRest, aBuffer, nSize));
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoBed);
    EXPECT_EQ(m_pPlayer->m_pRestRoom, nullptr); // no such room: rests where it stands
    EXPECT_NE(Other.GetState(), e_PersoBed);
    rPlayers = SPlayerList();
}

TEST_F(PersoLifeTest, FootstepsComeFromThePlayersBankAndTurnWetInRain)
{
    EXPECT_EQ(m_pPlayer->RemapSoundId(102), (2 << 24) | 0);
    EXPECT_EQ(m_pPlayer->RemapSoundId(106), m_pPlayer->RemapSoundId(102));
    EXPECT_EQ(m_pPlayer->RemapSoundId(70), (2 << 24) | 8);
    EXPECT_EQ(m_pPlayer->RemapSoundId(500), 500);
    // The animation's key: first and last sound keys, volume, pitch.
    uint8_t aKey[16];
    const int32_t anKeys[2] = {102, 102};
    const float afLevels[2] = {1.0f, 1.0f};
    std::memcpy(aKey, anKeys, 8);
    std::memcpy(aKey + 8, afLevels, 8);
    m_pPlayer->OnAnimCustomKey(0.0f, 1, aKey, sizeof(aKey));
    m_World.m_fTime += 0.1f;
    m_pPlayer->OnAnimCustomKey(0.0f, 1, aKey, sizeof(aKey)); // too soon: one step only
    m_pPlayer->OnAnimCustomKey(0.0f, 1, aKey, 7);            // a short record plays nothing
    const float aStep[4] = {102, 102, 1.0f, 1.0f};
    EXPECT_EQ(g_aSounds, std::vector<int32_t>{(2 << 24) | 0});
    CFX_Meteo Meteo;
    CFX_Meteo* pSaved = g_pFxMeteo;
    g_pFxMeteo = &Meteo;
    Meteo.m_fRain = 1.0f;
    g_aSounds.clear();
    m_World.m_fTime += 0.3f;
    m_pPlayer->OnSoundKey(1, aStep, 4);
    // Full rain: the dry step is silent, a wet one plays.
    ASSERT_EQ(g_aSounds.size(), 1u);
    EXPECT_GE(g_aSounds[0], 648);
    EXPECT_LE(g_aSounds[0], 657);
    g_pFxMeteo = pSaved;
}

// Wood underfoot: standing in a ground sound zone (the dock's deck, a house's
// floor), a step plays one of the zone's five sounds, whatever step the walk's
// key names; off the zone, the player's own step. A zone whose message 372
// never came (no sounds) leaves the player's own.
TEST_F(PersoLifeTest, AStepInAGroundSoundZonePlaysOneOfTheZonesFiveSounds)
{
    CGroundSoundType::ResetAll();
    {
        // Without a model a zone holds the box 200 across round its position.
        CGroundSoundType Silent, Wood;
        Silent.Init();
        Wood.Init();
        Silent.m_vPosition = Wood.m_vPosition = {1000.0f, 0.0f, 0.0f};
        const SScriptMessage Sounds = {372, 2, {0, 1110}};
        EXPECT_FALSE(Wood.OnScriptMessage(Sounds));
        const float aStep[4] = {102, 105, 1.0f, 1.0f};
        std::set<int32_t> aHeard;
        for (int32_t i = 0; i < 40; ++i)
        {
            m_pPlayer->m_vPosition = {1000.0f + float(i % 3) * 40.0f, 0.0f, 0.0f};
            m_World.m_fTime += 0.3f;
            g_aSounds.clear();
            m_pPlayer->OnSoundKey(1, aStep, 4);
            ASSERT_EQ(g_aSounds.size(), 1u);
            aHeard.insert(g_aSounds[0]);
        }
        EXPECT_EQ(aHeard, (std::set<int32_t>{1110, 1111, 1112, 1113, 1114}));
        EXPECT_EQ(CGroundSoundType::FindFirstSoundAt({1099.0f, 0.0f, 0.0f}), 1110);
        EXPECT_EQ(CGroundSoundType::FindFirstSoundAt({1101.0f, 0.0f, 0.0f}), -1);
        // Off the zone: the player's own bank.
        m_pPlayer->m_vPosition = {1300.0f, 0.0f, 0.0f};
        m_World.m_fTime += 0.3f;
        g_aSounds.clear();
        m_pPlayer->OnSoundKey(1, aStep, 4);
        ASSERT_EQ(g_aSounds.size(), 1u);
        EXPECT_EQ(g_aSounds[0] >> 24, 2) << g_aSounds[0];
    }
    CGroundSoundType::ResetAll();
}

// Maren's walk through the animation player and the body's key receiver: a
// footstep at each foot contact (two a cycle) reaches the player's sound
// keys, and each contact's footstep key raises the dust at that foot while
// the player stands on the special ground.
TEST_F(PersoLifeTest, MarensWalkKeysReachThePlayersFootsteps)
{
    const std::string sStore = std::string(QELBRIN_DATA_DIR) + "/dlc/characters/maren/Maren.big";
    std::ifstream In(sStore, std::ios::binary);
    if (!In)
        GTEST_SKIP() << "the data build made no " << sStore;
    const std::vector<uint8_t> aBytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    SarvelEngine::SarvelAnimStore Store;
    ASSERT_TRUE(SarvelEngine::ReadAnimStore(&Store, aBytes.data(), aBytes.size(), sStore.c_str()));
    ASSERT_TRUE(Store.m_bHasKeys);

    CSarvelPerso Body(m_pPlayer.get());
    Body.m_pOwner = m_pPlayer.get();
    SarvelEngine::CSarvelAnimPlayer Player;
    Player.Init(-1, -1);
    Player.SetOwner(&Body);
    ASSERT_TRUE(Player.AddAnimSet(&Store, 0));
    // Standing on the special ground.
    GetCharacterServices().m_fnLastGroundHit = [] {
        SGroundHit h;
        h.m_nKind = 2;
        h.m_nMaterial = kSpecialGroundMaterial;
        return h;
    };
    m_pPlayer->UpdateSpecialGround(kStep, true);
    ASSERT_TRUE(m_pPlayer->IsOnSpecialMaterial());

    auto Walk = [&](int32_t p_nLayer, float p_fSeconds) {
        SarvelEngine::ResetEngineClock();
        Player.ResetAllLayers();
        g_aSounds.clear();
        g_aSent.clear();
        ASSERT_TRUE(Player.PlayLooped(1, 1.0f, p_nLayer, -1, 1.0f));
        for (float t = 0.0f; t < p_fSeconds; t += 1.0f / 30.0f)
        {
            SarvelEngine::AddEngineTime(1.0 / 30.0);
            m_World.m_fTime += 1.0f / 30.0f;
            Player.Update();
            Player.ProcessKeys();
        }
    };
    // Two cycles of the 1-second walk: a step at 0.0 and 0.5 of each, in the
    // special ground's own step sounds.
    Walk(0, 1.9f);
    ASSERT_EQ(g_aSounds.size(), 4u);
    for (int32_t n : g_aSounds)
        EXPECT_TRUE(n >= 1087 && n <= 1091) << n;
    ASSERT_EQ(CountSent(e_InstMsgFootstep0) + CountSent(e_InstMsgFootstep0 + 1), 4);
    EXPECT_EQ(CountSent(e_InstMsgFootstep0), 2);     // the right foot
    EXPECT_EQ(CountSent(e_InstMsgFootstep0 + 1), 2); // the left foot
    // Off the special ground the steps come from the player's own bank (its
    // footsteps 0-3) and raise no dust.
    GetCharacterServices().m_fnLastGroundHit = [] { return SGroundHit(); };
    m_pPlayer->UpdateSpecialGround(kStep, true);
    Walk(0, 0.9f);
    ASSERT_EQ(g_aSounds.size(), 2u);
    for (int32_t n : g_aSounds)
    {
        EXPECT_EQ(n >> 24, 2) << n;
        EXPECT_LE(n & 0xFFFFFF, 3) << n;
    }
    EXPECT_EQ(CountSent(e_InstMsgFootstep0) + CountSent(e_InstMsgFootstep0 + 1), 0);
    // A layer the body does not hand on (only 0 and 9 reach the character).
    Walk(3, 0.9f);
    EXPECT_TRUE(g_aSounds.empty());
}

TEST_F(PersoLifeTest, EachVoiceLineSaysOneOfItsOwnRecordings)
{
    CDialogManager Dialog;
    m_pPlayer->m_nCharacterNumber = 1;
    m_pPlayer->InitVoice();
    int32_t nCount = 0;
    const SCharaVoiceEntry* pTable = GetCharaVoiceTable(1, &nCount);
    ASSERT_NE(pTable, nullptr);
    for (int32_t nLine : kCharaVoiceLines)
    {
        m_World.m_fTime += 6.0f; // past the five seconds between two lines
        m_pPlayer->PlayVoiceLine(nLine);
        ASSERT_EQ(Dialog.m_nCount, 1) << nLine;
        const int32_t n = m_pPlayer->m_Voice.m_nLastLine;
        ASSERT_GE(n, 0);
        EXPECT_EQ(pTable[n].m_nLine, nLine);
        EXPECT_EQ(Dialog.m_aEntries[0].m_nTextId, -1) << "no caption";
        EXPECT_EQ(std::string(Dialog.m_aEntries[0].m_szFile), GetCharaVoiceFile(1, pTable[n].m_nVoiceId));
        Dialog.Clear();
    }
    // A line without recordings, or too soon after the last, says nothing.
    m_World.m_fTime += 6.0f;
    m_pPlayer->PlayVoiceLine(5);
    m_pPlayer->PlayVoiceLine(39);
    m_pPlayer->PlayVoiceLine(3);
    EXPECT_EQ(Dialog.m_nCount, 1);
    EXPECT_EQ(GetCharaVoiceTable(4, &nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    // Every recording of the four characters is in the built data.
    const std::string sVoices = std::string(QELBRIN_DATA_DIR) + "/Voices/Characters";
    if (!std::filesystem::exists(sVoices))
        GTEST_SKIP() << "the data build made no " << sVoices;
    for (int32_t c = 0; c < 4; ++c)
    {
        pTable = GetCharaVoiceTable(c, &nCount);
        for (int32_t i = 0; i < nCount; ++i)
            EXPECT_TRUE(std::filesystem::is_regular_file(std::string(QELBRIN_DATA_DIR) + "/" +
                                                         GetCharaVoiceFile(c, pTable[i].m_nVoiceId)))
                << GetCharaVoiceFile(c, pTable[i].m_nVoiceId);
    }
}
} // namespace
