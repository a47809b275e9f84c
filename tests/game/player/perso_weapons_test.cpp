// The player's weapons with the shipped item catalogue, in a flat world
// whose camera looks along +z and whose characters are listed by the test:
// shot candidates and the lock timer, the trigger, magazines, reloads and
// pellets, the weapon switch, the fuel weapons and the melee swings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "fx/flamethrower_fx.h"
#include "fx/particle_pools.h"
#include "game/npc/character_message.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "game/player/perso_debug_options.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_weapons.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "platform/data_paths.h"
#include "script/gameplay/bullet_network.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/gameplay/level_session_queries.h"
#include "script/gameplay/thrown_items.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/level_object_harness.h"
#include "support/perso_world_fake.h"

namespace
{
// No ground; a wall across z = m_fWallZ (when set) stops every segment
// crossing it.
class CWeaponsWorld final : public CFakePersoWorld
{
  public:
    CWeaponsWorld()
    {
        m_bGround = false;
        m_fStep = 0.02f;
        m_fTime = 100.0f;
    }
    SPersoSegmentHit CollideSegment(const SVector3& a, const SVector3& b) override
    {
        SPersoSegmentHit h;
        if (m_bWall && (a.z - m_fWallZ) * (b.z - m_fWallZ) < 0.0f)
        {
            h.m_nKind = 2;
            h.m_fFraction = (m_fWallZ - a.z) / (b.z - a.z);
        }
        return h;
    }

    bool m_bWall = false;
    float m_fWallZ = 0.0f;
};

struct SHit
{
    int32_t m_nTarget;
    SNetMsgDamage m_Damage;
};

class CCombatWorld final : public IPersoCombatWorld
{
  public:
    int32_t GetTargetCount() override { return int32_t(m_aTargets.size()); }
    bool GetTarget(int32_t i, SPersoCombatTarget* p) override
    {
        *p = m_aTargets[size_t(i)];
        return true;
    }
    void SendDamage(const SPersoCombatTarget& t, const SNetMsgDamage& d) override
    {
        m_aHits.push_back({t.m_nInstanceId, d});
    }
    void SendDamageToInstance(int32_t n, const SNetMsgDamage& d) override { m_aHits.push_back({n, d}); }
    void SendAlert(const SPersoCombatTarget& t, int32_t, float v) override { m_aAlerts[t.m_nInstanceId] = v; }
    void LaunchShot(const SBulletLaunch& l, int32_t n) override
    {
        m_aLaunches.push_back(l);
        m_anExtra.push_back(n);
    }
    SVector3 GetCameraPosition() override { return {0, 160, -300}; }
    float GetTuning(int32_t n) override { return m_aTuning.count(n) ? m_aTuning[n] : 0.0f; }
    const SObjectDescriptor* GetItem(int32_t n) override { return GetCatalogueItem(n); }
    void PlaySound(int32_t n, const SVector3&, float) override { m_anSounds.push_back(n); }
    void ShakeCamera(int32_t, float p_fDuration, float p_fStrength) override
    {
        m_afShake = {p_fDuration, p_fStrength};
        ++m_nShakes;
    }
    int32_t m_nShakes = 0;
    float GetRain() override { return 0.0f; }
    bool IsNight() override { return false; }
    float RandomUnit() override { return 0.5f; }
    bool ThrowBoomerang(const SPersoBoomerangThrow& t) override
    {
        m_aThrows.push_back(t);
        return m_bThrowTaken;
    }
    bool IsBoomerangPathClear(const SVector3&, const SVector3&, const SVector3&) override { return m_bPathClear; }
    // One thicket (when m_nThicket is set): met by a segment passing within
    // 70 of its position on the ground plane.
    int32_t FindThicketAlong(const SVector3& a, const SVector3& b, float* p_pFraction) override
    {
        const float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
        if (m_nThicket < 0 || l2 <= 0.0f)
            return -1;
        const float t = std::clamp(((m_vThicket.x - a.x) * dx + (m_vThicket.z - a.z) * dz) / l2, 0.0f, 1.0f);
        const float ex = a.x + dx * t - m_vThicket.x, ez = a.z + dz * t - m_vThicket.z;
        if (ex * ex + ez * ez > 70.0f * 70.0f)
            return -1;
        *p_pFraction = t;
        return m_nThicket;
    }
    bool FindBurningFireAt(const SVector3&, SVector3* p_pFire) override
    {
        *p_pFire = m_vFire;
        return m_bFire;
    }
    bool QueryHitSphere(const SPersoCombatTarget&, const SVector3&, SVector3* p_pPoint, bool* p_pOpen) override
    {
        if (!m_bSpheresAnswer)
            return false;
        *p_pPoint = {0, 0, 0};
        *p_pOpen = m_bSpheresOpen;
        return true;
    }

    // A mouse over a screen that looks down +z from the camera: x maps to
    // 320 + x / 10 and y to 240 - y / 10, whatever the depth.
    bool GetCursor(float* p_pX, float* p_pY) override
    {
        *p_pX = m_afCursor[0];
        *p_pY = m_afCursor[1];
        return m_bCursor;
    }
    bool ProjectToScreen(const SVector3& p, float* p_pX, float* p_pY) override
    {
        *p_pX = 320.0f + p.x / 10.0f;
        *p_pY = 240.0f - p.y / 10.0f;
        return p.z > -300.0f;
    }
    bool UnprojectScreen(float x, float y, float p_fDepth, SVector3* p_pOut) override
    {
        *p_pOut = {(x - 320.0f) * 10.0f, 160.0f - (y - 240.0f) * 10.0f, -300.0f + p_fDepth};
        return true;
    }
    bool m_bCursor = false;
    float m_afCursor[2] = {320.0f, 240.0f};

    void SetTargetSelected(const SPersoCombatTarget& t, bool p_bSelected) override
    {
        if (p_bSelected)
            m_anSelected.insert(t.m_nInstanceId);
        else
            m_anSelected.erase(t.m_nInstanceId);
        ++m_nSelectionCalls;
    }
    std::set<int32_t> m_anSelected;
    int32_t m_nSelectionCalls = 0;

    // A walker standing at (x, 0, z).
    SPersoCombatTarget& AddWalker(int32_t p_nId, float x, float z)
    {
        SPersoCombatTarget t;
        t.m_pHandle = reinterpret_cast<void*>(intptr_t(p_nId));
        t.m_nInstanceId = p_nId;
        t.m_nKind = 10;
        t.m_vGround = {x, 0, z};
        t.m_nAppearanceSet = 0;
        m_aTargets.push_back(t);
        return m_aTargets.back();
    }
    int32_t HitsOn(int32_t p_nId) const
    {
        int32_t n = 0;
        for (const SHit& h : m_aHits)
            n += h.m_nTarget == p_nId ? 1 : 0;
        return n;
    }

    std::vector<SPersoCombatTarget> m_aTargets;
    std::vector<SHit> m_aHits;
    std::map<int32_t, float> m_aAlerts;
    std::vector<SBulletLaunch> m_aLaunches;
    std::vector<int32_t> m_anExtra;
    std::map<int32_t, float> m_aTuning = {{104, 1500.0f}, {106, 1.0f},  {109, 10.0f},
                                          {110, 10.0f},   {111, 10.0f}, {241, 1.0f},
                                          {242, 2.0f},    {243, 3.0f},  {244, 4.0f}};
    std::vector<int32_t> m_anSounds;
    std::pair<float, float> m_afShake = {0.0f, 0.0f};
    std::vector<SPersoBoomerangThrow> m_aThrows;
    bool m_bThrowTaken = true;
    bool m_bPathClear = true;
    bool m_bSpheresAnswer = false;
    bool m_bSpheresOpen = true;
    bool m_bFire = false;
    SVector3 m_vFire = {0, 0, 0};
    int32_t m_nThicket = -1;
    SVector3 m_vThicket = {0, 0, 0};
};

class CNoFlags : public ILevelSessionQueries
{
  public:
    int32_t GetPlayerCount() override { return 1; }
    bool IsCheckpointLocked() override { return false; }
    bool GetFirstPlayerRotation(float[3][3]) override { return false; }
    bool HasPlayerFlag(int32_t, uint32_t p_nFlag) override { return m_aFlags.count(p_nFlag) != 0; }
    int32_t GetViewMode() override { return 0; }
    bool IsBrankelDifficulty() override { return false; }
    std::set<uint32_t> m_aFlags;
};

class PersoWeaponsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        ASSERT_NE(g_pObjectDescriptorManager, nullptr);
        SetLevelSessionQueries(&m_Flags);
        ResetCharacterLists();
        SetPersoWorld(&m_World);
        SetPersoCombatWorld(&m_Combat);
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPlayer->InitPlayer(0);
        m_pPlayer->m_nId = 0x01000008u;
        m_pPlayer->SetMoveDirection({0, 0, 1});
        m_pPlayer->m_bInputEnabled = true;
    }
    void TearDown() override
    {
        SetPersoDebugOptions({});
        m_pPlayer.reset();
        SetPersoCombatWorld(nullptr);
        SetPersoWorld(nullptr);
        ResetCharacterLists();
        SetLevelSessionQueries(nullptr);
        ReleaseTextDataFiles();
        SetDataRoot(nullptr);
    }
    static int32_t Item(const char* p_pszName)
    {
        const int32_t n = g_pObjectDescriptorManager->FindByName(p_pszName);
        EXPECT_GE(n, 0) << p_pszName;
        return n;
    }
    CPersoWeapons& W() { return m_pPlayer->GetWeapons(); }
    void Give(const char* p_pszName, int32_t p_nCount = 1)
    {
        ASSERT_TRUE(m_pPlayer->AddItem(Item(p_pszName), p_nCount));
    }
    // One frame of the weapons; a press lasts its frame.
    void Frame()
    {
        m_pPlayer->m_fDeltaTime = m_World.m_fStep;
        W().Update(m_World.m_fStep);
        m_World.m_fTime += m_World.m_fStep;
        m_World.m_Pressed.clear();
    }
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            Frame();
    }
    void Hold(int32_t p_nGoal)
    {
        m_World.m_Held.insert(p_nGoal);
        m_World.m_Pressed.insert(p_nGoal);
    }
    void Release(int32_t p_nGoal) { m_World.m_Held.erase(p_nGoal); }
    void Tap(int32_t p_nGoal)
    {
        Hold(p_nGoal);
        Frame();
        Release(p_nGoal);
    }

    CWeaponsWorld m_World;
    CCombatWorld m_Combat;
    CNoFlags m_Flags;
    std::unique_ptr<CPersonnage> m_pPlayer;
};

// ---- aiming ----

TEST_F(PersoWeaponsTest, TheSixteenNearestOnTheShotLineAreCandidatesLaterOnesFirstOnTies)
{
    Give("WEAPON_ID_35");
    // Tall ones, so that the rising shot line crosses them all.
    for (int32_t i = 0; i < 20; ++i)
        m_Combat.AddWalker(100 + i, 0.0f, 3000.0f - 100.0f * float(i)).m_fHeight = 400.0f;
    // Two at the same distance: the later-tested one stands first.
    m_Combat.AddWalker(200, 0.0f, 1100.0f).m_fHeight = 400.0f;
    // Behind the player, right on the line: never a candidate.
    m_Combat.AddWalker(300, 0.0f, -400.0f).m_fHeight = 400.0f;
    Hold(e_GoalAimTrigger);
    Frame();
    ASSERT_EQ(W().GetCandidateCount(), kPersoAimCandidates);
    EXPECT_EQ(m_Combat.m_aTargets[size_t(W().GetCandidate(0).m_nTarget)].m_nInstanceId, 200);
    EXPECT_EQ(m_Combat.m_aTargets[size_t(W().GetCandidate(1).m_nTarget)].m_nInstanceId, 119);
    for (int32_t i = 0; i < W().GetCandidateCount(); ++i)
    {
        const int32_t nId = m_Combat.m_aTargets[size_t(W().GetCandidate(i).m_nTarget)].m_nInstanceId;
        EXPECT_NE(nId, 300);
        EXPECT_GE(nId, 105) << "the five farthest drop out";
        if (i > 0)
        {
            EXPECT_LE(W().GetCandidate(i - 1).m_fDistance2, W().GetCandidate(i).m_fDistance2);
        }
    }
    ASSERT_NE(W().GetCurrentTarget(), nullptr);
    EXPECT_EQ(W().GetCurrentTarget()->m_nInstanceId, 200);
}

TEST_F(PersoWeaponsTest, TheLockTimerRisesOnOneTargetAndRestartsOnAnother)
{
    Give("WEAPON_ID_35");
    m_Combat.AddWalker(1, 0.0f, 1000.0f);
    Hold(e_GoalAimTrigger);
    Frames(10);
    EXPECT_NEAR(W().GetLockTimer(), 9 * m_World.m_fStep, 1e-4f);
    // A nearer one steps in: the lock starts again.
    m_Combat.AddWalker(2, 0.0f, 500.0f);
    Frame();
    EXPECT_EQ(W().GetCurrentTarget()->m_nInstanceId, 2);
    EXPECT_EQ(W().GetLockTimer(), 0.0f);
    // Reloading holds it at 0.
    m_pPlayer->m_nState = e_PersoReload;
    W().m_fReloadTimer = 10.0f;
    W().m_nReloadSlot = W().GetCurrentWeaponSlot();
    Frames(5);
    EXPECT_EQ(W().GetLockTimer(), 0.0f);
}

TEST_F(PersoWeaponsTest, AnOutOfRangeTargetNeverLocksAndTheShotgunReachIsItsTuning)
{
    Give("WEAPON_ID_35");
    const float fRange = g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_35"))->m_fAimDistance;
    m_Combat.AddWalker(1, 0.0f, std::min(fRange + 500.0f, 3800.0f));
    g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_35"))->m_fAimDistance = 1000.0f;
    Hold(e_GoalAimTrigger);
    Frames(200);
    EXPECT_NEAR(W().GetLockTimer(), 0.65f * W().GetAimTime(), 1e-4f);
    g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_35"))->m_fAimDistance = fRange;

    // Shotgun: no candidate beyond tuning 104.
    m_Combat.m_aTargets.clear();
    m_Combat.AddWalker(2, 0.0f, 1800.0f);
    Give("SHOTGUN");
    ASSERT_TRUE(W().GetInventory()->SelectNextRangedWeapon(W().GetInventory()->GetRangedSlot()));
    Frame();
    ASSERT_EQ(W().GetHandClass(), e_HandShotgun);
    EXPECT_EQ(W().GetCandidateCount(), 0);
    m_Combat.m_aTuning[104] = 2500.0f;
    Frame();
    EXPECT_EQ(W().GetCandidateCount(), 1);
}

TEST_F(PersoWeaponsTest, AimTimeFollowsEffectsThirstAndTheElectrogun)
{
    Give("WEAPON_ID_35");
    Frame();
    const float fBase = W().GetAimTime();
    EXPECT_GT(fBase, 0.0f);
    m_pPlayer->m_aTimedEffect[2].m_fRemaining = 5.0f;
    EXPECT_NEAR(W().GetAimTime(), fBase * 0.5f, 1e-5f);
    m_pPlayer->m_afGauge[1] = 0.0f;
    EXPECT_NEAR(W().GetAimTime(), fBase * 1.5f, 1e-5f);
    m_Flags.m_aFlags = {5};
    EXPECT_NEAR(W().GetAimTime(), fBase * 1.25f, 1e-5f);
    Give("ELECTROGUN");
    ASSERT_TRUE(W().GetInventory()->SelectNextRangedWeapon(W().GetInventory()->GetRangedSlot()));
    EXPECT_EQ(W().GetAimTime(), 1e6f);
}

// ---- firing, magazines and reloads ----

TEST_F(PersoWeaponsTest, AHeldAk47FiresAtItsRateAlertsWithinReachAndEmptiesIntoAReload)
{
    Give("WEAPON_ID_52");
    Give("AMMO_HANDMADE_GUNS", 40);
    m_Combat.AddWalker(1, 0.0f, 600.0f); // within 700: alerted
    m_Combat.AddWalker(2, 0.0f, 900.0f); // beyond
    Frame();
    ASSERT_EQ(W().GetHandClass(), e_HandAK47);
    EXPECT_EQ(W().GetMagazine(), 30) << "an empty magazine reloads by itself";
    EXPECT_EQ(m_pPlayer->m_nState, e_PersoReload);
    Frames(200);
    ASSERT_EQ(m_pPlayer->m_nState, e_PersoNormal);
    Hold(e_GoalAimTrigger);
    Hold(e_GoalAttack);
    // One second at the AK47's 0.1 s: ten shots (rounding on the frame step).
    Frames(50);
    EXPECT_GE(W().m_nShotsFired, 9);
    EXPECT_LE(W().m_nShotsFired, 11);
    EXPECT_EQ(W().GetMagazine(), 30 - W().m_nShotsFired);
    EXPECT_EQ(W().GetReserveAmmo(), 40 - W().m_nShotsFired);
    EXPECT_FLOAT_EQ(m_Combat.m_aAlerts[1], 2.0f);
    EXPECT_EQ(m_Combat.m_aAlerts.count(2), 0u);
    const SBulletLaunch& L = m_Combat.m_aLaunches.back();
    EXPECT_EQ(L.m_nShooter, 0x01000008);
    EXPECT_EQ(L.m_nWeapon, Item("WEAPON_ID_52"));
    EXPECT_EQ(L.m_nAmmo, Item("AMMO_HANDMADE_GUNS"));
    EXPECT_NEAR(L.m_vVelocity.z, 6000.0f, 1.0f) << "home-made gun ammunition flies at 6000";
    // Releasing: the spam interval.
    Release(e_GoalAttack);
    Frame();
    EXPECT_FLOAT_EQ(W().m_fFireInterval,
                    g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_52"))->m_fFireRateSpam);
}

TEST_F(PersoWeaponsTest, ATwoShellShotgunFiresTwoPelletsAndBeyondRangeDoesAHundredth)
{
    Give("SHOTGUN");
    Give("AMMO_HANDMADE_GUNS", 2);
    Frames(200);
    ASSERT_EQ(W().GetMagazine(), 2);
    m_Combat.m_aTuning[104] = 5000.0f;
    m_Combat.AddWalker(1, 0.0f, 3000.0f).m_fHeight = 400.0f;
    Hold(e_GoalAimTrigger);
    Frame();
    Tap(e_GoalAttack);
    ASSERT_EQ(m_Combat.m_aLaunches.size(), 1u);
    EXPECT_EQ(m_Combat.m_anExtra[0], 1) << "two pellets: one extra";
    EXPECT_EQ(W().GetMagazine(), 0);
    EXPECT_EQ(W().GetReserveAmmo(), 0);
    ASSERT_LT(m_pPlayer->GetWeaponRange(), 3000.0f);
    EXPECT_FLOAT_EQ(m_Combat.m_aLaunches[0].m_fDamageFactor, 0.01f);
    EXPECT_FLOAT_EQ(m_Combat.m_aAlerts.count(1) ? 1.0f : 0.0f, 0.0f) << "3000 units away: not alerted";
    // Empty with no reserve: a click, no shot.
    Frames(60);
    Tap(e_GoalAttack);
    EXPECT_EQ(m_Combat.m_aLaunches.size(), 1u);
    EXPECT_GE(W().m_nEmptyClicks, 1);
}

// The debug damage switch adds 15 to every shot's damage factor, after the
// range's hundredth: a near walker takes 16 times the damage, a far one 15.01.
TEST_F(PersoWeaponsTest, TheDebugDamageSwitchAddsFifteenToEveryShotsFactor)
{
    Give("WEAPON_ID_35");
    Give("AMMO_HANDMADE_GUNS", 30);
    Frames(200);
    ASSERT_EQ(m_pPlayer->m_nState, e_PersoNormal);
    struct SCase
    {
        bool m_bDebug;
        float m_fZ;
        float m_fFactor;
    };
    // The far one stands within the shot line's reach, beyond the pistol's range.
    const SCase aCases[] = {{false, 400.0f, 1.0f}, {true, 400.0f, 16.0f}, {true, 3500.0f, 15.01f},
                            {false, 3500.0f, 0.01f}};
    for (const SCase& c : aCases)
    {
        m_Combat.m_aTargets.clear();
        m_Combat.AddWalker(1, 0.0f, c.m_fZ).m_fHeight = 400.0f;
        SPersoDebugOptions Debug;
        Debug.m_bShotDamage = c.m_bDebug;
        SetPersoDebugOptions(Debug);
        Hold(e_GoalAimTrigger);
        Frames(60);
        const size_t nBefore = m_Combat.m_aLaunches.size();
        Tap(e_GoalAttack);
        ASSERT_EQ(m_Combat.m_aLaunches.size(), nBefore + 1) << c.m_fZ;
        ASSERT_LT(m_pPlayer->GetWeaponRange(), 3400.0f);
        EXPECT_NEAR(m_Combat.m_aLaunches.back().m_fDamageFactor, c.m_fFactor, 1e-4f)
            << c.m_bDebug << " at " << c.m_fZ;
        Release(e_GoalAimTrigger);
        Frames(30);
    }
}

TEST_F(PersoWeaponsTest, HipFireWaitsForTheAimPoseAndTheActionBlockHoldsTheTrigger)
{
    Give("WEAPON_ID_35");
    Give("AMMO_HANDMADE_GUNS", 20);
    Frames(200);
    ASSERT_GT(W().GetMagazine(), 0);
    W().SetActionBlockTime(0.35f);
    Tap(e_GoalAttack);
    Frames(5);
    EXPECT_EQ(W().m_nShotsFired, 0) << "the trigger is ignored while the block runs";
    Frames(20);
    Tap(e_GoalAttack);
    EXPECT_EQ(W().m_nShotsFired, 0) << "not aiming: the fire delay runs first";
    Frames(15);
    EXPECT_EQ(W().m_nShotsFired, 1);
}

TEST_F(PersoWeaponsTest, MagazineBookkeepingNeverLoadsCartridgesTheReserveLacks)
{
    Give("WEAPON_ID_35");
    Give("AMMO_HANDMADE_GUNS", 3);
    SObjectDescriptor* pGun = g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_35"));
    const int32_t nUse = pGun->m_nShotConsumption;
    struct SCase
    {
        int32_t m_nUse;
        int32_t m_nMagazineBefore;
        int32_t m_nExpected;
    } aCases[] = {
        {1, 0, std::min(3, pGun->m_nMagazineCapacity)},
        {1, 3, 3},                                      // every reserve cartridge is in: no free one
        {1, 5, 5},                                      // more than the reserve already: nothing is taken out
        {0, 0, std::min(3, pGun->m_nMagazineCapacity)}, // a consumption of 0 counts as 1
        {2, 1, 2},                                      // 3 units: one whole cartridge and a partial one
    };
    const int32_t nSlot = W().GetCurrentWeaponSlot();
    ASSERT_GE(nSlot, 0);
    for (const SCase& c : aCases)
    {
        pGun->m_nShotConsumption = c.m_nUse;
        W().GetInventory()->GetSlot(nSlot).m_nMagazineCount = c.m_nMagazineBefore;
        W().AddToMagazine(100);
        EXPECT_EQ(W().GetMagazine(),
                  std::min(c.m_nExpected, std::max(c.m_nMagazineBefore, pGun->m_nMagazineCapacity)))
            << "use " << c.m_nUse << ", magazine " << c.m_nMagazineBefore;
    }
    pGun->m_nShotConsumption = nUse;
    // The last reserve unit spent: the ammunition slot goes and reloads stop.
    W().GetInventory()->GetSlot(nSlot).m_nMagazineCount = 3;
    for (int32_t i = 0; i < 3; ++i)
        W().ConsumeRound();
    EXPECT_EQ(W().GetReserveAmmo(), 0);
    EXPECT_EQ(W().GetInventory()->GetSlot(nSlot).m_nLinkedSlot, -1);
    EXPECT_FALSE(W().CanReload());
}

TEST_F(PersoWeaponsTest, SwitchingWeaponsCancelsAReloadAndTheSetGoalSwapsHands)
{
    Give("WEAPON_ID_05");
    Give("WEAPON_ID_35");
    Give("WEAPON_ID_36");
    Give("AMMO_HANDMADE_GUNS", 20);
    ASSERT_TRUE(W().GetInventory()->SelectWeaponSet(1));
    Frame();
    ASSERT_EQ(m_pPlayer->m_nState, e_PersoReload);
    const int32_t nFirst = W().GetWeaponItemIndex();
    Tap(e_GoalNextWeapon);
    EXPECT_NE(W().GetWeaponItemIndex(), nFirst);
    EXPECT_NE(m_pPlayer->m_nState, e_PersoReload2);
    EXPECT_GE(m_Combat.m_anSounds.size(), 1u);
    Frames(200);
    Hold(e_GoalAimTrigger);
    Frame();
    EXPECT_TRUE(m_pPlayer->m_bAiming);
    Release(e_GoalAimTrigger);
    Tap(e_GoalWeaponSet);
    EXPECT_EQ(W().GetHandClass(), e_HandBat);
    EXPECT_FALSE(m_pPlayer->m_bAiming) << "no aiming pose with a knife";
    Tap(e_GoalWeaponSet);
    EXPECT_EQ(W().GetHandClass(), e_HandGun);
}

TEST_F(PersoWeaponsTest, TheShellReloadLoadsShellByShellAndTheTriggerCancelsIt)
{
    Give("SHOTGUN");
    Give("AMMO_HANDMADE_GUNS", 10);
    Frames(200);
    const int32_t nSlot = W().GetCurrentWeaponSlot();
    W().GetInventory()->GetSlot(nSlot).m_nMagazineCount = 1;
    m_pPlayer->m_nState = e_PersoReload2;
    W().m_fStateTimer = 0.0f;
    Frame();
    EXPECT_EQ(m_pPlayer->m_nState, e_PersoShellReload);
    EXPECT_EQ(W().GetMagazine(), 2);
    Frames(100);
    EXPECT_EQ(W().GetMagazine(), W().GetMagazineCapacity());
    EXPECT_EQ(m_pPlayer->m_nState, e_PersoNormal);
    // Cancelled with a loaded magazine.
    m_pPlayer->m_nState = e_PersoShellReload;
    W().m_fStateTimer = 1.0f;
    Tap(e_GoalAttack);
    EXPECT_EQ(m_pPlayer->m_nState, e_PersoNormal);
}

// ---- fuel weapons ----

TEST_F(PersoWeaponsTest, AChainsawAgainstAWalkerHitsItFiveTimesASecondAndBurnsFuel)
{
    Give("WEAPON_ID_67");
    ASSERT_EQ(W().GetHandClass(), e_HandChainsaw);
    m_Combat.AddWalker(1, 0.0f, 70.0f);
    m_Combat.AddWalker(2, 0.0f, -70.0f); // behind: the blade does not reach it
    Hold(e_GoalAttack);
    Frames(50);
    EXPECT_GE(m_Combat.HitsOn(1), 4);
    EXPECT_LE(m_Combat.HitsOn(1), 6);
    EXPECT_EQ(m_Combat.HitsOn(2), 0);
    const SNetMsgDamage& d = m_Combat.m_aHits[0].m_Damage;
    EXPECT_EQ(d.m_nDamageType, 13) << "this chainsaw passes armour";
    EXPECT_FLOAT_EQ(d.m_fDamage,
                    g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_67"))->m_fDamage * 0.2f);
    const float fFuel = W().GetInventory()->GetSlot(W().GetCurrentWeaponSlot()).m_fValue;
    EXPECT_NEAR(fFuel, 1.0f - 50 * m_World.m_fStep / 10.0f, 1e-3f);
    EXPECT_TRUE(W().m_bChainsawRunning);
    EXPECT_EQ(W().m_nFuelLayerStage, 2) << "the arm layer runs";
    // A wall between: no more hits.
    m_World.m_bWall = true;
    m_World.m_fWallZ = 20.0f;
    const int32_t nBefore = m_Combat.HitsOn(1);
    Frames(25);
    EXPECT_EQ(m_Combat.HitsOn(1), nBefore);
}

TEST_F(PersoWeaponsTest, AnEmptyChainsawOnlyClicksAndThePerkMakesFuelLastLonger)
{
    Give("WEAPON_ID_67");
    const int32_t nSlot = W().GetCurrentWeaponSlot();
    W().GetInventory()->GetSlot(nSlot).m_fValue = 0.0f;
    m_Combat.AddWalker(1, 0.0f, 70.0f);
    Hold(e_GoalAttack);
    Frames(20);
    EXPECT_EQ(m_Combat.HitsOn(1), 0);
    EXPECT_TRUE(W().m_bChainsawEmpty);
    EXPECT_FALSE(W().m_bChainsawRunning);
    EXPECT_EQ(W().m_nFuelLayerStage, 0);
    EXPECT_GE(W().m_nEmptyClicks, 1);
    Release(e_GoalAttack);
    Frame();
    W().GetInventory()->GetSlot(nSlot).m_fValue = 1.0f;
    m_Flags.m_aFlags = {41};
    Hold(e_GoalAttack);
    Frames(10);
    EXPECT_NEAR(W().GetInventory()->GetSlot(nSlot).m_fValue, 1.0f - 10 * m_World.m_fStep / 12.5f, 1e-4f);
}

TEST_F(PersoWeaponsTest, TheOpenInventoryScreenStopsTheFlamethrower)
{
    Give("FLAMETHROWER");
    ASSERT_EQ(W().GetHandClass(), e_HandFlamethrower);
    Hold(e_GoalAttack);
    // From the hip the aim pose comes first (0.2 s).
    Frames(15);
    EXPECT_TRUE(W().m_bFlamethrowerRunning);
    W().GetInventory()->SetMenuState(1);
    Frame();
    EXPECT_FALSE(W().m_bFlamethrowerRunning);
}

// The electric gun drains its charge (1 full) over "temps batterie" seconds
// of fire, tells every machine once when it starts and once when it stops
// (message 45), and counts as empty once the charge is used up.
TEST_F(PersoWeaponsTest, TheElectrogunDrainsItsChargeAndTellsItsModeOnceEachWay)
{
    static std::vector<std::pair<int32_t, float>> s_aSent;
    s_aSent.clear();
    const SPersoLifeHooks Saved = GetPersoLifeHooks();
    GetPersoLifeHooks().m_pfnVisibleMessage = [](CPersonnage&, int32_t n, float v) {
        if (n == e_PersoVisElectrogunMode)
            s_aSent.emplace_back(n, v);
    };
    Give("ELECTROGUN");
    ASSERT_EQ(W().GetHandClass(), e_HandElectrogun);
    const int32_t nSlot = W().GetCurrentWeaponSlot();
    ASSERT_GE(nSlot, 0);
    EXPECT_FLOAT_EQ(W().GetInventory()->GetSlot(nSlot).m_fValue, 1.0f);
    Frame();
    EXPECT_FALSE(W().m_bElectrogunEmpty);
    EXPECT_FALSE(W().m_bElectrogunFiring);

    // Each frame of fire (after the weapon is raised) takes its share.
    Hold(e_GoalAttack);
    int32_t nFiring = 0;
    for (int32_t i = 0; i < 50; ++i)
    {
        Frame();
        nFiring += W().m_bElectrogunFiring ? 1 : 0;
    }
    EXPECT_GT(nFiring, 25);
    EXPECT_TRUE(W().m_bElectrogunFiring);
    EXPECT_TRUE(m_pPlayer->m_bShownElectroFiring);
    ASSERT_EQ(s_aSent.size(), 1u);
    EXPECT_FLOAT_EQ(s_aSent[0].second, 1.0f);
    const float fTime = GetCatalogueItem(Item("ELECTROGUN"))->m_fBatteryTime;
    ASSERT_GT(fTime, 1.0f);
    EXPECT_NEAR(W().GetInventory()->GetSlot(nSlot).m_fValue, 1.0f - float(nFiring) * 0.02f / fTime, 1e-4f);

    // Held until the charge is gone: it stops by itself, once.
    Frames(int32_t(fTime * 50.0f) + 5);
    EXPECT_FLOAT_EQ(W().GetInventory()->GetSlot(nSlot).m_fValue, 0.0f);
    EXPECT_FALSE(W().m_bElectrogunFiring);
    EXPECT_TRUE(W().m_bElectrogunEmpty);
    EXPECT_FALSE(m_pPlayer->m_bShownElectroFiring);
    ASSERT_EQ(s_aSent.size(), 2u);
    EXPECT_FLOAT_EQ(s_aSent[1].second, 0.0f);
    Release(e_GoalAttack);
    Frames(5);
    EXPECT_EQ(s_aSent.size(), 2u);
    GetPersoLifeHooks() = Saved;
}

// The flamethrower hums while held, starts with a sound and two loops that
// fade in over 0.4 s while it runs, and stops them with a sound.
TEST_F(PersoWeaponsTest, TheFlamethrowerHumsRoarsAndStopsWithItsSounds)
{
    CLoopSoundTable Loops;
    CLoopSoundTable* pSaved = g_pLoopSoundTable;
    g_pLoopSoundTable = &Loops;
    auto Count = [&Loops](int32_t p_nKey) {
        int32_t n = 0;
        for (int32_t i = 0; i < CLoopSoundTable::kSlots; ++i)
            n += Loops.GetSlot(i).m_nKey == p_nKey ? 1 : 0;
        return n;
    };
    auto Sounds = [this](int32_t p_nId) { return std::count(m_Combat.m_anSounds.begin(), m_Combat.m_anSounds.end(), p_nId); };
    Give("FLAMETHROWER");
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(997), 1);
    EXPECT_EQ(Count(999), 0);

    Hold(e_GoalAttack);
    Frames(15);
    ASSERT_TRUE(W().m_bFlamethrowerRunning);
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(997), 0);
    EXPECT_EQ(Count(999), 2);
    EXPECT_EQ(Sounds(998), 1);
    EXPECT_NEAR(Loops.GetSlot(m_pPlayer->m_anFlameRunLoops[0]).m_fVolume, 0.5f * 0.02f / 0.4f, 1e-4f);
    for (int32_t i = 0; i < 30; ++i)
        m_pPlayer->UpdateEffects();
    EXPECT_FLOAT_EQ(Loops.GetSlot(m_pPlayer->m_anFlameRunLoops[1]).m_fVolume, 0.5f);
    EXPECT_EQ(Sounds(998), 1);

    Release(e_GoalAttack);
    Frame();
    m_pPlayer->UpdateEffects();
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(999), 0);
    EXPECT_EQ(Count(997), 1);
    EXPECT_EQ(Sounds(1000), 1);
    // Put away: silence.
    m_pPlayer->ResetToolEffects();
    EXPECT_EQ(Loops.CountUsed(), 0);
    m_pPlayer.reset();
    g_pLoopSoundTable = pSaved;
}

// The chainsaw chugs while it has fuel and the player stands, roars while it
// cuts and falls silent when empty; while its blade strikes, blood flies
// from the blade and the view shakes every 0.15 s. A lit torch crackles
// until it is put out.
TEST_F(PersoWeaponsTest, TheChainsawChugsRoarsAndStrikesAndATorchCrackles)
{
    CLoopSoundTable Loops;
    CLoopSoundTable* pSaved = g_pLoopSoundTable;
    g_pLoopSoundTable = &Loops;
    GetFxParticlePools().MakeCurrent();
    GetFxParticlePools().Clear();
    auto Count = [&Loops](int32_t p_nKey) {
        int32_t n = 0;
        for (int32_t i = 0; i < CLoopSoundTable::kSlots; ++i)
            n += Loops.GetSlot(i).m_nKey == p_nKey ? 1 : 0;
        return n;
    };
    Give("WEAPON_ID_67");
    ASSERT_EQ(W().GetHandClass(), e_HandChainsaw);
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(kPersoSoundChainsawIdleLoop), 1);
    EXPECT_EQ(Count(kPersoSoundChainsawRunLoop), 0);
    EXPECT_FLOAT_EQ(Loops.GetSlot(m_pPlayer->m_nChainsawIdleLoop).m_fVolume, kPersoChainsawIdleVolume);

    // Cutting a walker: the roar, blood and a shake on the first frame and
    // every 0.15 s after (frames of 0.02 s).
    m_Combat.AddWalker(1, 0.0f, 70.0f);
    Hold(e_GoalAttack);
    Frame();
    ASSERT_TRUE(W().m_bChainsawHitSomething);
    ASSERT_TRUE(W().m_bChainsawHitFlag);
    m_Combat.m_nShakes = 0;
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(kPersoSoundChainsawIdleLoop), 0);
    EXPECT_EQ(Count(kPersoSoundChainsawRunLoop), 1);
    EXPECT_EQ(m_Combat.m_nShakes, 1);
    EXPECT_FLOAT_EQ(m_Combat.m_afShake.first, 0.25f);
    EXPECT_FLOAT_EQ(m_Combat.m_afShake.second, 18.0f);
    EXPECT_GT(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 0) << "blood at the blade";
    for (int32_t i = 0; i < 15; ++i)
    {
        Frame();
        m_pPlayer->UpdateEffects();
    }
    EXPECT_EQ(m_Combat.m_nShakes, 2) << "at 0 and 0.16 s";
    EXPECT_EQ(Count(kPersoSoundChainsawRunLoop), 1) << "one loop, not one a frame";

    // Let go: back to the idle chugging; out of fuel: silence.
    Release(e_GoalAttack);
    Frame();
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(kPersoSoundChainsawRunLoop), 0);
    EXPECT_EQ(Count(kPersoSoundChainsawIdleLoop), 1);
    const int32_t nShakes = m_Combat.m_nShakes;
    W().GetInventory()->GetSlot(W().GetCurrentWeaponSlot()).m_fValue = 0.0f;
    Frame();
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(kPersoSoundChainsawIdleLoop), 0);
    EXPECT_EQ(m_Combat.m_nShakes, nShakes);

    // The torch.
    m_pPlayer->m_bTorchLit = true;
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(kPersoSoundTorchLoop), 1);
    EXPECT_FLOAT_EQ(Loops.GetSlot(m_pPlayer->m_nTorchLoop).m_fVolume, kPersoTorchLoopVolume);
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(kPersoSoundTorchLoop), 1);
    m_pPlayer->m_bTorchLit = false;
    m_pPlayer->UpdateEffects();
    EXPECT_EQ(Count(kPersoSoundTorchLoop), 0);
    EXPECT_EQ(m_pPlayer->m_nTorchLoop, -1);

    // A character gone takes its loops with it.
    m_pPlayer->m_bTorchLit = true;
    m_pPlayer->UpdateEffects();
    ASSERT_EQ(Loops.CountUsed(), 1);
    m_pPlayer.reset();
    EXPECT_EQ(Loops.CountUsed(), 0);
    GetFxParticlePools().Clear();
    g_pLoopSoundTable = pSaved;
}

// A shot's report (message 9) from a hand-made firearm draws its tracer from
// the hand toward the aim point, three for a shotgun; a bow's draws none.
TEST_F(PersoWeaponsTest, AShotsReportDrawsTheTracerOfAHandMadeFirearm)
{
    GetFxParticlePools().MakeCurrent();
    const struct
    {
        const char* m_szItem;
        int32_t m_nTracers;
    } aCases[] = {{"WEAPON_ID_35", 1}, {"SHOTGUN", 3}, {"WEAPON_ID_11", 0}};
    for (const auto& c : aCases)
    {
        // Each case holds only its own weapon.
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPlayer->InitPlayer(0);
        m_pPlayer->m_nId = 0x01000008u;
        m_pPlayer->SetMoveDirection({0, 0, 1});
        GetFxParticlePools().Clear();
        Give(c.m_szItem);
        ASSERT_TRUE(m_pPlayer->ReceiveVisibleMessage(e_PersoVisShot, nullptr, 0));
        EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), c.m_nTracers) << c.m_szItem;
        if (c.m_nTracers > 0)
        {
            const SVector3 d = m_pPlayer->m_ShotTrace.m_vDirection;
            EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-4f) << c.m_szItem;
            EXPECT_TRUE(CPersonnage::IsValidPoint(m_pPlayer->m_ShotTrace.m_vMuzzle));
        }
    }
    GetFxParticlePools().Clear();
}

// The stream's world finds a campfire that is out under a flame and lights
// it; a burning one is not found again.
TEST_F(PersoWeaponsTest, TheFlamethrowerLightsACampfireThatIsOut)
{
    using namespace LevelObjectTest;
    ClearLevelObjectBuilders();
    RegisterResourceGenerators();
    CreateInstanceEvent();
    {
        CServiceRecorder Services;
        CFakeLevel Level;
        Level.AddInstance(0, {0, 0, 300});
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(0)), kFireGeneratorType}));
        auto* pFire = dynamic_cast<CFireWaterGenerator*>(Level.Get(0));
        ASSERT_NE(pFire, nullptr);
        ASSERT_TRUE(pFire->IsFireOut());

        Give("FLAMETHROWER");
        Hold(e_GoalAttack);
        Frames(15);
        ASSERT_TRUE(W().m_bFlamethrowerRunning);
        m_pPlayer->UpdateEffects();
        ASSERT_NE(g_pFxFlameWorld, nullptr);
        EXPECT_EQ(g_pFxFlameWorld->FindOutFire({2000, 0, 300}), -1) << "no fire there";
        const int32_t nKey = g_pFxFlameWorld->FindOutFire({0, 0, 300});
        ASSERT_GE(nKey, 0);
        g_pFxFlameWorld->LightFire(nKey);
        EXPECT_FALSE(pFire->IsFireOut());
        EXPECT_EQ(g_pFxFlameWorld->FindOutFire({0, 0, 300}), -1);
        g_pFxFlameWorld->LightFire(CFireWaterGenerator::GetGeneratorCount()); // no such fire: nothing
        m_pPlayer->ResetToolEffects();
    }
    g_pFxFlameWorld = nullptr;
    CFireWaterGenerator::ClearRegistry();
    ClearLevelObjectBuilders();
    DestroyInstanceEvent();
}

// The blower's fan speeds up at 30 rad/s each second to 20 rad/s while it
// blows, slows down the same way after, its angle wrapping at 2 pi.
TEST_F(PersoWeaponsTest, TheBlowerFanSpinsUpToTwentyRadiansASecond)
{
    const struct
    {
        bool bBlowing;
        int32_t nSteps;
        float fSpeed;
    } aCases[] = {{true, 5, 15.0f}, {true, 5, 20.0f}, {true, 40, 20.0f}, {false, 2, 14.0f}, {false, 10, 0.0f}};
    for (const auto& c : aCases)
    {
        for (int32_t i = 0; i < c.nSteps; ++i)
            m_pPlayer->UpdateBlowerFan(c.bBlowing, 0.1f);
        EXPECT_NEAR(m_pPlayer->GetBlowerFanSpeed(), c.fSpeed, 1e-4f) << c.bBlowing << " " << c.nSteps;
        EXPECT_GE(m_pPlayer->GetBlowerFanAngle(), 0.0f);
        EXPECT_LT(m_pPlayer->GetBlowerFanAngle(), 6.2832f);
    }
}

// ---- melee ----

TEST_F(PersoWeaponsTest, ATapSwingsLightAndAHoldSwingsHeavyOnItsOwn)
{
    Give("WEAPON_ID_05");
    ASSERT_EQ(W().GetHandClass(), e_HandBat);
    m_Combat.AddWalker(1, 0.0f, 100.0f);
    Tap(e_GoalAttack);
    Frames(60);
    ASSERT_EQ(m_Combat.HitsOn(1), 1);
    EXPECT_EQ(m_Combat.m_aHits[0].m_Damage.m_bCritical, 0);
    EXPECT_EQ(m_Combat.m_aHits[0].m_Damage.m_nDamageType, 3) << "a knife cuts";
    EXPECT_FLOAT_EQ(W().m_fSwingPhase, 0.2f);
    EXPECT_FLOAT_EQ(m_Combat.m_afShake.first, 0.3f);
    // Held past the charge time + 1 s: a heavy swing without releasing.
    Hold(e_GoalAttack);
    Frames(int32_t((W().m_fChargeFull + 1.1f) / m_World.m_fStep));
    EXPECT_EQ(W().m_nMeleeStage, 2);
    EXPECT_TRUE(W().m_bHeavySwing);
    Frames(60);
    ASSERT_EQ(m_Combat.HitsOn(1), 2);
    EXPECT_EQ(m_Combat.m_aHits[1].m_Damage.m_bCritical, 1);
    EXPECT_FLOAT_EQ(m_Combat.m_afShake.first, 0.4f);
    EXPECT_FLOAT_EQ(W().m_fMeleeSwings, 2.0f);
}

TEST_F(PersoWeaponsTest, OnlyTheFrontTargetNotBehindAWallTakesTheSwing)
{
    Give("WEAPON_ID_05");
    m_Combat.AddWalker(1, 0.0f, 100.0f);                   // in front
    m_Combat.AddWalker(2, 0.0f, -100.0f);                  // behind
    m_Combat.AddWalker(3, 0.0f, -10.0f).m_fRadius = 30.0f; // behind but closer than the player's radius
    m_Combat.AddWalker(4, 600.0f, 0.0f);                   // out of reach
    m_Combat.AddWalker(0x01000008, 0.0f, 50.0f);           // the player itself among the characters
    Tap(e_GoalAttack);
    Frames(60);
    EXPECT_EQ(m_Combat.HitsOn(0x01000008), 0);
    EXPECT_EQ(m_Combat.HitsOn(1), 1);
    EXPECT_EQ(m_Combat.HitsOn(2), 0);
    EXPECT_EQ(m_Combat.HitsOn(3), 1);
    EXPECT_EQ(m_Combat.HitsOn(4), 0);
    m_World.m_bWall = true;
    m_World.m_fWallZ = 50.0f;
    Tap(e_GoalAttack);
    Frames(60);
    EXPECT_EQ(m_Combat.HitsOn(1), 1) << "the wall stops the swing";
}

// Bramble thickets stop no ray: a swing finds them along its three rays, cuts
// the one ahead once (a blade's cut), and neither one behind nor one behind a
// wall.
TEST_F(PersoWeaponsTest, ASwingCutsAThicketAheadOnceButNotBehindOrThroughAWall)
{
    Give("WEAPON_ID_05");
    m_Combat.m_nThicket = 77;
    m_Combat.m_vThicket = {0, 0, 120};
    Tap(e_GoalAttack);
    Frames(60);
    ASSERT_EQ(m_Combat.HitsOn(77), 1) << "three rays meet it, one cut";
    EXPECT_EQ(m_Combat.m_aHits[0].m_Damage.m_nDamageType, 3) << "a knife cuts";
    EXPECT_GT(m_Combat.m_aHits[0].m_Damage.m_vVector2.z, 0.0f) << "struck ahead";
    EXPECT_FLOAT_EQ(m_Combat.m_afShake.first, 0.3f) << "the hit shakes the camera";
    m_Combat.m_vThicket = {0, 0, -120};
    Tap(e_GoalAttack);
    Frames(60);
    EXPECT_EQ(m_Combat.HitsOn(77), 1) << "behind the player";
    m_Combat.m_vThicket = {0, 0, 120};
    m_World.m_bWall = true;
    m_World.m_fWallZ = 30.0f;
    Tap(e_GoalAttack);
    Frames(60);
    EXPECT_EQ(m_Combat.HitsOn(77), 1) << "the wall keeps it from the blade";
}

TEST_F(PersoWeaponsTest, AnEmptyHungerGaugeHalvesMeleeDamage)
{
    Give("WEAPON_ID_05");
    m_Combat.AddWalker(1, 0.0f, 100.0f);
    Tap(e_GoalAttack);
    Frames(60);
    m_pPlayer->m_afGauge[0] = 0.0f;
    Tap(e_GoalAttack);
    Frames(60);
    ASSERT_EQ(m_Combat.HitsOn(1), 2);
    EXPECT_FLOAT_EQ(m_Combat.m_aHits[1].m_Damage.m_fDamage, m_Combat.m_aHits[0].m_Damage.m_fDamage * 0.5f);
    EXPECT_GT(m_Combat.m_aHits[0].m_Damage.m_fDamage, 0.0f);
}
} // namespace

namespace
{
// A catalogue charge time of 0 would divide the charge and make every tap heavy.
TEST_F(PersoWeaponsTest, AMeleeChargeTimeOfZeroStillGivesALightTap)
{
    Give("WEAPON_ID_05");
    SObjectDescriptor* pKnife = g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_05"));
    const float fCharge = pKnife->m_fMeleeChargeTime;
    pKnife->m_fMeleeChargeTime = 0.0f;
    m_Combat.AddWalker(1, 0.0f, 100.0f);
    Tap(e_GoalAttack);
    Frames(60);
    pKnife->m_fMeleeChargeTime = fCharge;
    ASSERT_EQ(m_Combat.HitsOn(1), 1);
    EXPECT_EQ(m_Combat.m_aHits[0].m_Damage.m_bCritical, 0);
}
} // namespace

namespace
{
// The chainsaw's hit flag: clear on an armoured walker for a blade that does
// not pass armour, and on a volcano zombie; the damage type follows the blade.
TEST_F(PersoWeaponsTest, TheChainsawHitFlagFollowsArmourAndKind)
{
    Give("WEAPON_ID_67");
    SObjectDescriptor* pSaw = g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_67"));
    const bool bPasses = pSaw->m_bChainsawPassesArmour;
    struct SCase
    {
        int32_t m_nKind;
        bool m_bArmoured;
        bool m_bPasses;
        bool m_bFlag;
        int32_t m_nType;
    } aCases[] = {
        {10, false, false, true, 12},
        {10, true, false, false, 12},
        {10, true, true, true, 13},
        {29, false, true, false, 13},
    };
    for (const SCase& c : aCases)
    {
        m_Combat.m_aTargets.clear();
        m_Combat.m_aHits.clear();
        SPersoCombatTarget& t = m_Combat.AddWalker(1, 0.0f, 70.0f);
        t.m_nKind = c.m_nKind;
        t.m_bArmoured = c.m_bArmoured;
        pSaw->m_bChainsawPassesArmour = c.m_bPasses;
        Hold(e_GoalAttack);
        Frames(3);
        ASSERT_FALSE(m_Combat.m_aHits.empty()) << c.m_nKind;
        EXPECT_EQ(W().m_bChainsawHitFlag, c.m_bFlag) << c.m_nKind << " " << c.m_bArmoured << " " << c.m_bPasses;
        EXPECT_EQ(m_Combat.m_aHits[0].m_Damage.m_nDamageType, c.m_nType);
        Release(e_GoalAttack);
        Frames(15);
    }
    pSaw->m_bChainsawPassesArmour = bPasses;
}
} // namespace

// ---- boomerang ----

TEST_F(PersoWeaponsTest, AnAimedBoomerangLeavesTheHandAfterItsDelayAndComesBackToIt)
{
    Give("WEAPON_ID_54");
    ASSERT_EQ(W().GetHandClass(), e_HandBoomerang);
    m_Combat.AddWalker(100, 0.0f, 1000.0f);
    Hold(e_GoalAimTrigger);
    Frames(3);
    ASSERT_NE(W().GetCurrentTarget(), nullptr);
    Tap(e_GoalAttack);
    EXPECT_TRUE(m_Combat.m_aThrows.empty()) << "not before its delay";
    EXPECT_GT(W().m_fAfterThrowTimer, 0.0f);
    Frames(10);
    ASSERT_EQ(m_Combat.m_aThrows.size(), 1u);
    const SPersoBoomerangThrow& t = m_Combat.m_aThrows[0];
    EXPECT_EQ(t.m_nItem, Item("WEAPON_ID_54"));
    EXPECT_EQ(t.m_nThrowerId, 0x01000008);
    // From the hand's height, a little to the side of the player.
    const SVector3 P = m_pPlayer->GetPosition();
    EXPECT_NEAR(t.m_vOrigin.x, P.x - 25.0f, 1e-3f);
    EXPECT_NEAR(t.m_vOrigin.y, P.y + 180.0f, 1e-3f);
    // It turns at the walker, 0.7 of its height up.
    EXPECT_NEAR(t.m_vTargetPoint.z, 1000.0f, 1e-3f);
    EXPECT_NEAR(t.m_vTargetPoint.y, 0.7f * 180.0f, 1e-3f);
    EXPECT_GT(t.m_vDirection.z, 0.9f);
    EXPECT_TRUE(W().m_bBoomerangOut);
    EXPECT_EQ(W().GetCurrentWeaponSlot(), -1) << "the only boomerang has left the inventory";

    // No second throw while it flies.
    Tap(e_GoalAttack);
    Frames(20);
    EXPECT_EQ(m_Combat.m_aThrows.size(), 1u);

    // Caught: back in the inventory and in hand, ready for another throw.
    SNetMsgInt16 Back;
    Back.m_nValue = int16_t(Item("WEAPON_ID_54"));
    uint8_t ab[8];
    const int32_t n = Back.Pack(ab, sizeof(ab));
    m_pPlayer->OnInstanceMessage(28, ab, n);
    EXPECT_FALSE(W().m_bBoomerangOut);
    EXPECT_EQ(W().GetHandClass(), e_HandBoomerang);
    m_World.m_fTime += 2.0f;
    Tap(e_GoalAttack);
    Frames(10);
    EXPECT_EQ(m_Combat.m_aThrows.size(), 2u);
}

TEST_F(PersoWeaponsTest, ABoomerangThrowTheManagerRefusesStaysInTheHand)
{
    Give("WEAPON_ID_54");
    m_Combat.m_bThrowTaken = false;
    Hold(e_GoalAimTrigger);
    Frame();
    Tap(e_GoalAttack);
    Frames(10);
    ASSERT_EQ(m_Combat.m_aThrows.size(), 1u);
    EXPECT_FALSE(W().m_bBoomerangOut);
    EXPECT_EQ(W().GetHandClass(), e_HandBoomerang);
    // Without a target it turns 800 ahead of the hand.
    const SPersoBoomerangThrow& t = m_Combat.m_aThrows[0];
    EXPECT_NEAR(t.m_vTargetPoint.z - t.m_vOrigin.z, 800.0f, 1.0f);
    EXPECT_EQ(t.m_pTarget, nullptr);
}

namespace
{
// Records the items the player leaves on the ground.
class CDropRecorder : public IPersoHandsWorld
{
  public:
    void DropWorldItem(int32_t p_nItem, const SVector3&) override { m_anDropped.push_back(p_nItem); }
    std::vector<int32_t> m_anDropped;
};
} // namespace

TEST_F(PersoWeaponsTest, ABrokenBoomerangIsGoneAndOneCaughtWithAFullInventoryLiesAtTheFeet)
{
    CDropRecorder Drops;
    SetPersoHandsWorld(&Drops);
    const int32_t nBoomerang = Item("WEAPON_ID_54");
    auto ThrowOne = [&]
    {
        Hold(e_GoalAimTrigger);
        Frame();
        Tap(e_GoalAttack);
        Frames(10);
    };
    auto Catch = [&]
    {
        SNetMsgInt16 Back;
        Back.m_nValue = int16_t(nBoomerang);
        uint8_t ab[8];
        m_pPlayer->OnInstanceMessage(28, ab, Back.Pack(ab, sizeof(ab)));
    };
    Give("WEAPON_ID_54");
    ThrowOne();
    ASSERT_TRUE(W().m_bBoomerangOut);
    // The host's flight breaks it: nothing waits for it any more.
    m_pPlayer->OnBoomerangBroken();
    EXPECT_TRUE(W().m_bBoomerangBroken);
    EXPECT_FALSE(W().m_bBoomerangOut);
    EXPECT_EQ(W().GetCurrentWeaponSlot(), -1) << "the only boomerang is gone";

    // Another is thrown; while it flies the inventory fills up, so the
    // caught one is left on the ground at the player's feet.
    Give("WEAPON_ID_54");
    ASSERT_EQ(W().GetHandClass(), e_HandBoomerang);
    m_World.m_fTime += 2.0f;
    ThrowOne();
    ASSERT_TRUE(W().m_bBoomerangOut);
    EXPECT_FALSE(W().m_bBoomerangBroken) << "a new throw forgets the broken one";
    int nGiven = 0;
    while (nGiven < 1000 && m_pPlayer->AddItem(Item("ELECTROGUN"), 1))
        ++nGiven;
    ASSERT_LT(nGiven, 1000);
    Catch();
    EXPECT_EQ(Drops.m_anDropped, std::vector<int32_t>{nBoomerang});
    EXPECT_FALSE(W().m_bBoomerangOut);
    SetPersoHandsWorld(nullptr);
}

TEST_F(PersoWeaponsTest, ABoomerangNeedsTheAimAndAThrowCancelledByAWeaponChangeNeverLeaves)
{
    Give("WEAPON_ID_54");
    Give("WEAPON_ID_35");
    m_pPlayer->GetWeapons().GetInventory()->EquipItem(Item("WEAPON_ID_54"));
    ASSERT_EQ(W().GetHandClass(), e_HandBoomerang);
    // The attack alone does not throw.
    Tap(e_GoalAttack);
    Frames(10);
    EXPECT_TRUE(m_Combat.m_aThrows.empty());
    Hold(e_GoalAimTrigger);
    Frame();
    Tap(e_GoalAttack);
    // The other weapon is taken before the boomerang leaves.
    m_pPlayer->GetWeapons().GetInventory()->EquipItem(Item("WEAPON_ID_35"));
    Frames(10);
    EXPECT_TRUE(m_Combat.m_aThrows.empty());
    EXPECT_FALSE(W().m_bBoomerangOut);
}

TEST_F(PersoWeaponsTest, ABlockedBoomerangPathOrAClosedHitSphereKeepsTheLockFromGrowing)
{
    struct SCase
    {
        const char* m_pszItem;
        bool m_bPathClear;
        bool m_bSpheresOpen;
        bool m_bLocks;
    };
    const SCase aCases[] = {
        {"WEAPON_ID_54", true, true, true},
        {"WEAPON_ID_54", false, true, false},
        {"WEAPON_ID_35", true, true, true},
        {"WEAPON_ID_35", true, false, false},
    };
    for (const SCase& c : aCases)
    {
        TearDown();
        m_Combat = CCombatWorld();
        SetUp();
        m_Combat.m_bPathClear = c.m_bPathClear;
        m_Combat.m_bSpheresAnswer = true;
        m_Combat.m_bSpheresOpen = c.m_bSpheresOpen;
        Give(c.m_pszItem);
        m_Combat.AddWalker(100, 0.0f, 800.0f).m_fHeight = 400.0f;
        Hold(e_GoalAimTrigger);
        Frames(50);
        ASSERT_NE(W().GetCurrentTarget(), nullptr) << c.m_pszItem;
        EXPECT_EQ(W().GetLockTimer() > 0.5f, c.m_bLocks)
            << c.m_pszItem << " path " << c.m_bPathClear << " open " << c.m_bSpheresOpen;
    }
}

TEST_F(PersoWeaponsTest, AShotSoundsTheWeaponsReport)
{
    Give("WEAPON_ID_52");
    Give("AMMO_HANDMADE_GUNS", 30);
    Frames(201);
    ASSERT_EQ(m_pPlayer->m_nState, e_PersoNormal);
    Hold(e_GoalAimTrigger);
    Frames(10);
    m_Combat.m_anSounds.clear();
    Tap(e_GoalAttack);
    ASSERT_EQ(m_Combat.m_aLaunches.size(), 1u);
    const int32_t nReport = GetCatalogueItem(Item("WEAPON_ID_52"))->m_nFireSound + 2;
    EXPECT_NE(std::find(m_Combat.m_anSounds.begin(), m_Combat.m_anSounds.end(), nReport),
              m_Combat.m_anSounds.end());
}

TEST_F(PersoWeaponsTest, AnArrowPointedIntoTheFireThePlayerStandsAtIsLitAndFliesBurning)
{
    struct SCase
    {
        bool m_bFire;
        SVector3 m_vFire;
        bool m_bLit;
    };
    const SCase aCases[] = {
        {true, {0.0f, 0.0f, 60.0f}, true},  // ahead, where the bow points
        {true, {60.0f, 0.0f, 0.0f}, false}, // to the side
        {false, {0.0f, 0.0f, 60.0f}, false}, // out
    };
    for (const SCase& c : aCases)
    {
        TearDown();
        m_Combat = CCombatWorld();
        SetUp();
        m_Combat.m_bFire = c.m_bFire;
        m_Combat.m_vFire = c.m_vFire;
        Give("WEAPON_ID_11");
        Give("AMMO_BOW_STD", 5);
        Frames(2);
        ASSERT_EQ(W().GetHandClass(), e_HandLongBow);
        Hold(e_GoalAimTrigger);
        Frames(20);
        EXPECT_EQ(W().m_bLitArrow, c.m_bLit) << c.m_vFire.x;
        Tap(e_GoalAttack);
        ASSERT_FALSE(m_Combat.m_aLaunches.empty());
        EXPECT_EQ(m_Combat.m_aLaunches.back().m_bIncendiary, c.m_bLit ? 1 : 0);
        EXPECT_FALSE(W().m_bLitArrow) << "the shot takes the flame";
    }
}

TEST_F(PersoWeaponsTest, ALitTorchInHandSwingsAsTheMeleeItem)
{
    Give("WEAPON_ID_35");
    m_Combat.AddWalker(1, 0.0f, 100.0f);
    Tap(e_GoalAttack);
    Frames(60);
    EXPECT_EQ(m_Combat.HitsOn(1), 0) << "a gun does not swing";
    m_pPlayer->m_bTorchLit = true;
    EXPECT_EQ(W().GetMeleeItem(), Item("TORCH"));
    Tap(e_GoalAttack);
    Frames(60);
    ASSERT_EQ(m_Combat.HitsOn(1), 1);
    EXPECT_EQ(m_Combat.m_aHits.back().m_Damage.m_nId2, Item("TORCH"));
    EXPECT_FLOAT_EQ(m_Combat.m_aHits.back().m_Damage.m_fDamage, GetCatalogueItem(Item("TORCH"))->m_fDamage);
    EXPECT_EQ(W().GetWeaponItemIndex(), Item("WEAPON_ID_35")) << "the gun stays in its slot";
}

namespace
{
// Records the flights a throw starts (the other answers are the game's
// defaults: no pool, nobody to message).
class CThrowRecorder final : public IThrownItemWorld
{
  public:
    struct SFlight
    {
        int32_t m_nThrower, m_nItem;
        SVector3 m_vStart, m_vVelocity;
        float m_fScale;
    };
    int32_t FindItem(const char* p_pszName) override { return FindCatalogueItem(p_pszName); }
    void StartMolotovFlight(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_rStart, const SVector3& p_rVelocity,
                            float p_fScale) override
    {
        m_aFlights.push_back({p_nThrower, p_nItem, p_rStart, p_rVelocity, p_fScale});
    }
    int32_t TakePooledNpc(int32_t, int32_t) override { return -1; }
    int32_t AppearNpc(int32_t, const SVector3&) override { return -1; }
    void SendMessage(int32_t, uint16_t, const CNetworkEventData*) override {}
    void SendToWorldItems(uint16_t, const CNetworkEventData*) override {}
    void PlaySound(int32_t, int32_t, float, float) override {}
    void IgniteBurnablesNear(const SVector3&, float) override {}
    int32_t GetPlayerCharacter(int32_t) override { return -1; }
    void StartFireParticle(const SVector3&, float, int32_t) override {}
    float GetRainLevel() override { return 0.0f; }
    int32_t RandomInt(int32_t) override { return 0; }
    std::vector<SFlight> m_aFlights;
};
} // namespace

TEST_F(PersoWeaponsTest, AMolotovUsedFromTheInventoryLeavesTheHandOnceAlongTheFacing)
{
    CThrowRecorder World;
    SetThrownItemWorld(&World);
    Give("MOLOTOV", 3);
    CInventory& rInventory = *W().GetInventory();
    const int32_t nSlot = rInventory.FindItem(Item("MOLOTOV"));
    ASSERT_GE(nSlot, 0);
    rInventory.SetSelectedSlot(nSlot);
    rInventory.UseSelected(false);
    EXPECT_EQ(rInventory.GetSlot(nSlot).m_nCount, 2);
    EXPECT_TRUE(m_pPlayer->GetAnimLayerLogic().HoldsThrownItem());
    // A second use while the first bottle is still in the hand spends nothing.
    rInventory.UseSelected(false);
    EXPECT_EQ(rInventory.GetSlot(nSlot).m_nCount, 2);
    m_pPlayer->m_fDeltaTime = 0.04f;
    for (int i = 0; i < 40; ++i)
        m_pPlayer->UpdateThrowWithoutBody();
    ASSERT_EQ(World.m_aFlights.size(), 1u);
    const CThrowRecorder::SFlight& f = World.m_aFlights[0];
    EXPECT_EQ(f.m_nItem, Item("MOLOTOV"));
    EXPECT_EQ(f.m_nThrower, int32_t(m_pPlayer->m_nId));
    EXPECT_FLOAT_EQ(f.m_fScale, 1.0f);
    // Without a body the bottle leaves from chest height, along +z.
    EXPECT_NEAR(f.m_vStart.y, m_pPlayer->GetPosition().y + 160.0f, 1e-3f);
    EXPECT_NEAR(f.m_vVelocity.x, 0.0f, 1e-3f);
    EXPECT_NEAR(f.m_vVelocity.z, 921.0f, 1e-2f);
    EXPECT_NEAR(f.m_vVelocity.y, 556.0f, 1e-2f);
    // The hand is free again: the next bottle goes.
    rInventory.UseSelected(false);
    EXPECT_EQ(rInventory.GetSlot(nSlot).m_nCount, 1);
    // A request for an item the catalogue lacks, or with numbers that are not
    // finite, is refused.
    for (int i = 0; i < 40; ++i)
        m_pPlayer->UpdateThrowWithoutBody();
    EXPECT_FALSE(m_pPlayer->RequestThrow(g_pObjectDescriptorManager->GetCount(), {0, 0, 0}, {0, 0, 1}));
    EXPECT_FALSE(m_pPlayer->RequestThrow(Item("MOLOTOV"), {0, std::nanf(""), 0}, {0, 0, 1}));
    EXPECT_FALSE(m_pPlayer->RequestThrow(Item("MOLOTOV"), {0, 0, 0}, {0, 0, INFINITY}));
    SetThrownItemWorld(nullptr);
}

// The use goal works the quick-use item without the inventory screen: a
// throwable goes on a tap, a bandage only after its activation time held, and
// once per hold.
TEST_F(PersoWeaponsTest, TheUseGoalThrowsOnATapAndUsesABandageAfterItsHold)
{
    constexpr int32_t kUseGoal = 32;
    // The player's frame: its logic, then its presentation's inventory step.
    auto Step = [this] {
        m_pPlayer->UpdateLogic(true);
        m_pPlayer->UpdateMapToggle();
    };
    // Nothing is used while the player rises from its spawn pose.
    for (int i = 0; i < 500 && m_pPlayer->m_nState != 0; ++i)
        Step();
    ASSERT_EQ(m_pPlayer->m_nState, 0);
    Give("BANDAGE", 2);
    CInventory& rInventory = *W().GetInventory();
    const int32_t nBandages = rInventory.FindItem(Item("BANDAGE"));
    m_pPlayer->m_fHealth = 40.0f;
    auto Hold = [&](float p_fSeconds) {
        for (float t = 0.0f; t < p_fSeconds; t += m_World.m_fStep)
        {
            Step();
            m_World.m_Pressed.clear();
        }
    };
    // A use goal held since before the item came waits for its release.
    m_World.m_Held = {kUseGoal};
    Hold(2.0f);
    EXPECT_EQ(rInventory.GetSlot(nBandages).m_nCount, 2);
    m_World.m_Held.clear();
    Step();
    m_World.m_Pressed = {kUseGoal};
    m_World.m_Held = {kUseGoal};
    Hold(1.4f);
    EXPECT_EQ(rInventory.GetSlot(nBandages).m_nCount, 2) << "not before its 1.5 s";
    Hold(0.2f);
    EXPECT_EQ(rInventory.GetSlot(nBandages).m_nCount, 1);
    EXPECT_NEAR(m_pPlayer->m_fHealth, 65.0f, 1e-3f);
    Hold(3.0f);
    EXPECT_EQ(rInventory.GetSlot(nBandages).m_nCount, 1) << "one use per hold";
    m_World.m_Held.clear();
    Step();
    m_World.m_Held = {kUseGoal};
    Hold(1.6f);
    EXPECT_EQ(rInventory.FindItem(Item("BANDAGE")), -1) << "the second bandage used";
    EXPECT_NEAR(m_pPlayer->m_fHealth, 90.0f, 1e-3f);

    // A throwable needs no hold: a tap throws the bottle.
    CThrowRecorder World;
    SetThrownItemWorld(&World);
    Give("MOLOTOV", 2);
    const int32_t nBottles = rInventory.FindItem(Item("MOLOTOV"));
    m_World.m_Held.clear();
    Step();
    m_World.m_Pressed = {kUseGoal};
    m_World.m_Held = {kUseGoal};
    Step();
    EXPECT_EQ(rInventory.GetSlot(nBottles).m_nCount, 1);
    EXPECT_TRUE(m_pPlayer->GetAnimLayerLogic().HoldsThrownItem());
    SetThrownItemWorld(nullptr);
}

// With keyboard and mouse, the character whose middle shows within 35 of the
// cursor is picked; off every character the cursor's point is where the
// level stops its line.
TEST_F(PersoWeaponsTest, TheMouseCursorPicksTheCharacterUnderItOrThePointOfTheLevel)
{
    Give("WEAPON_ID_35");
    m_Combat.m_bCursor = true;
    m_Combat.AddWalker(7, 400.0f, 600.0f); // its middle shows at (360, 231)
    struct SCase
    {
        float m_fX, m_fY;
        int32_t m_nPicked; // instance id, -1 for none
    };
    const SCase aCases[] = {{360.0f, 231.0f, 7}, {385.0f, 240.0f, 7}, {396.0f, 231.0f, -1}, {320.0f, 100.0f, -1}};
    for (const SCase& c : aCases)
    {
        m_Combat.m_afCursor[0] = c.m_fX;
        m_Combat.m_afCursor[1] = c.m_fY;
        m_World.m_bWall = false;
        Frame();
        const int32_t nPicked = W().GetPickedTarget();
        EXPECT_EQ(nPicked >= 0 ? m_Combat.m_aTargets[size_t(nPicked)].m_nInstanceId : -1, c.m_nPicked) << c.m_fX;
        if (c.m_nPicked >= 0)
        {
            EXPECT_NEAR(W().GetCursorPoint().y, 0.65f * 180.0f, 1e-3f);
        }
    }
    // Off the walker, a wall at z = 500 stops the cursor's line.
    m_World.m_bWall = true;
    m_World.m_fWallZ = 500.0f;
    m_Combat.m_afCursor[0] = 300.0f;
    m_Combat.m_afCursor[1] = 240.0f;
    Frame();
    EXPECT_EQ(W().GetPickedTarget(), -1);
    EXPECT_NEAR(W().GetCursorPoint().z, 500.0f, 1.0f);
    // Without a mouse nothing is picked.
    m_Combat.m_bCursor = false;
    m_Combat.m_afCursor[0] = 360.0f;
    m_Combat.m_afCursor[1] = 231.0f;
    Frame();
    EXPECT_EQ(W().GetPickedTarget(), -1);
}

// Under the debug switch the character under the cursor is the only shot
// candidate, even with another standing nearer on the shot line.
TEST_F(PersoWeaponsTest, ThePickedTargetOnlySwitchMakesTheCursorsCharacterTheOnlyCandidate)
{
    Give("WEAPON_ID_35");
    m_Combat.m_bCursor = true;
    m_Combat.m_afCursor[0] = 360.0f;
    m_Combat.m_afCursor[1] = 231.0f;
    m_Combat.AddWalker(7, 400.0f, 600.0f); // under the cursor
    for (int32_t i = 0; i < 3; ++i)
        m_Combat.AddWalker(8 + i, 0.0f, 300.0f + 100.0f * float(i)).m_fHeight = 400.0f; // on the shot line
    Hold(e_GoalAimTrigger);
    for (const bool bOnly : {false, true, false})
    {
        SPersoDebugOptions Debug;
        Debug.m_bPickedTargetOnly = bOnly;
        SetPersoDebugOptions(Debug);
        Frame();
        ASSERT_GE(W().GetPickedTarget(), 0);
        ASSERT_EQ(m_Combat.m_aTargets[size_t(W().GetPickedTarget())].m_nInstanceId, 7);
        ASSERT_GE(W().GetCandidateCount(), 1) << bOnly;
        const int32_t nFirst = m_Combat.m_aTargets[size_t(W().GetCandidate(0).m_nTarget)].m_nInstanceId;
        if (bOnly)
        {
            EXPECT_EQ(W().GetCandidateCount(), 1);
            EXPECT_EQ(nFirst, 7);
            ASSERT_NE(W().GetCurrentTarget(), nullptr);
            EXPECT_EQ(W().GetCurrentTarget()->m_nInstanceId, 7);
        }
        else
        {
            EXPECT_NE(nFirst, 7) << "the nearest on the line first";
            EXPECT_GE(W().GetCandidateCount(), 2);
        }
    }
}

// The twist mode follows the hand: with nothing (or a blade) in hand the
// spine turns by hand and the far aim point lies 50000 out; a gun gives the
// body to its aim layers, lets the twist and pitches go and brings the far
// aim point in to 500.
TEST_F(PersoWeaponsTest, TheTwistModeFollowsTheHandAndSetsTheFarAimPoint)
{
    CPersonnage& P = *m_pPlayer;
    const SVector3 Cam = m_Combat.GetCameraPosition();
    auto FarDistance = [&]()
    {
        const SVector3 d = {W().m_vFarAimPoint.x - Cam.x, W().m_vFarAimPoint.y - Cam.y,
                            W().m_vFarAimPoint.z - Cam.z};
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    };
    P.m_fTorsoTwistHeading = 2.0f;
    Frame();
    ASSERT_EQ(W().GetHandClass(), e_HandNone);
    EXPECT_TRUE(P.m_bProceduralTwist);
    EXPECT_NEAR(P.m_fTorsoTwistHeading, P.GetMoveHeading(), 1e-5f) << "the torso starts on the move heading";
    EXPECT_NEAR(FarDistance(), 50000.0f, 1.0f);
    P.m_fTwistAmount = 0.5f;
    P.m_fAimPitch = 0.4f;
    P.m_fThrowPitch = -0.3f;
    P.m_fTorsoTwistHeading = 6.5f;
    Give("WEAPON_ID_35");
    Frame();
    ASSERT_EQ(W().GetHandClass(), e_HandGun);
    EXPECT_FALSE(P.m_bProceduralTwist);
    EXPECT_NEAR(P.m_fTorsoTwistHeading, 6.5f - 2.0f * 3.14159265f, 1e-3f) << "kept, wrapped";
    EXPECT_FLOAT_EQ(P.m_fTwistAmount, 0.0f);
    EXPECT_FLOAT_EQ(P.m_fAimPitch, 0.0f);
    EXPECT_FLOAT_EQ(P.m_fThrowPitch, 0.0f);
    EXPECT_NEAR(FarDistance(), 500.0f, 0.1f);
    // Staying with the gun leaves the torso's values alone.
    P.m_fAimPitch = 0.2f;
    Frame();
    EXPECT_FLOAT_EQ(P.m_fAimPitch, 0.2f);
}

TEST_F(PersoWeaponsTest, WornArmourIsPublishedCountedInTheDamageAndBound)
{
    ResetPersoLifeHooks();
    // The pieces' models are not read here.
    m_pPlayer->GetArmour().m_GetModel = [](int32_t, const SObjectDescriptor*) { return nullptr; };
    CInventory* pInventory = W().GetInventory();
    ASSERT_NE(pInventory, nullptr);
    const char* const apszWorn[] = {"ARMOR_HEAD_10", "ARMOR_LEG_CROCODILE", "ARMOR_ARM_01"};
    for (const char* pszName : apszWorn)
    {
        Give(pszName);
        pInventory->SetSelectedSlot(pInventory->FindItem(Item(pszName)));
        pInventory->EquipArmour(g_pObjectDescriptorManager->GetDescriptor(Item(pszName)));
    }
    // Offline the player keeps them; a network game's visible state carries them.
    const int16_t* anWorn = m_pPlayer->GetWornItems();
    EXPECT_EQ(anWorn[e_ArmourHead], Item("ARMOR_HEAD_10"));
    EXPECT_EQ(anWorn[e_ArmourArms], Item("ARMOR_ARM_01"));
    EXPECT_EQ(anWorn[e_ArmourChest], -1);
    EXPECT_EQ(anWorn[e_ArmourLegs], Item("ARMOR_LEG_CROCODILE"));
    // 25 + 25 + 10 percent.
    EXPECT_NEAR(m_pPlayer->GetArmourReduction(), 0.6f, 1e-5f);

    // Another helmet swaps the first back into the inventory.
    Give("ARMOR_HEAD_02");
    pInventory->SetSelectedSlot(pInventory->FindItem(Item("ARMOR_HEAD_02")));
    pInventory->EquipArmour(g_pObjectDescriptorManager->GetDescriptor(Item("ARMOR_HEAD_02")));
    EXPECT_EQ(anWorn[e_ArmourHead], Item("ARMOR_HEAD_02"));
    EXPECT_GE(pInventory->FindItem(Item("ARMOR_HEAD_10")), 0);
    EXPECT_NEAR(m_pPlayer->GetArmourReduction(), 0.5f, 1e-5f);

    // The frame's binding takes the published pieces; without a lightning
    // catcher's antenna the antenna point stands 100 over the player.
    m_pPlayer->UpdateArmourModels();
    EXPECT_EQ(m_pPlayer->GetArmour().GetPiece(e_ArmourHead).m_nItem, Item("ARMOR_HEAD_02"));
    EXPECT_EQ(m_pPlayer->GetArmour().GetPiece(e_ArmourLegs).m_nItem, Item("ARMOR_LEG_CROCODILE"));
    EXPECT_EQ(m_pPlayer->GetArmour().GetBindCount(), 1);
    SVector3 vAntenna;
    m_pPlayer->GetLightningPoint(&vAntenna);
    const SVector3 P = m_pPlayer->GetPosition();
    EXPECT_FLOAT_EQ(vAntenna.y, P.y + 100.0f);
    EXPECT_FLOAT_EQ(vAntenna.x, P.x);
    m_pPlayer->UpdateArmourModels();
    EXPECT_EQ(m_pPlayer->GetArmour().GetBindCount(), 1);
}

TEST_F(PersoWeaponsTest, TheRecordsEquipmentSlotsGiveBackTheWornPiecesAndOnlyArmourOfTheirPosition)
{
    ResetPersoLifeHooks();
    m_pPlayer->GetArmour().m_GetModel = [](int32_t, const SObjectDescriptor*) { return nullptr; };
    // A helmet and leg piece where they belong; a chest slot naming a gun and
    // an arm slot naming a helmet come back empty.
    const int32_t anRecord[4] = {Item("ARMOR_HEAD_10"), Item("ARMOR_HEAD_02"), Item("WEAPON_ID_01"),
                                 Item("ARMOR_LEG_CROCODILE")};
    m_pPlayer->ApplyWornItems(anRecord);
    int32_t anBack[4] = {};
    m_pPlayer->WriteWornItems(anBack);
    EXPECT_EQ(anBack[e_ArmourHead], Item("ARMOR_HEAD_10"));
    EXPECT_EQ(anBack[e_ArmourArms], -1);
    EXPECT_EQ(anBack[e_ArmourChest], -1);
    EXPECT_EQ(anBack[e_ArmourLegs], Item("ARMOR_LEG_CROCODILE"));
    EXPECT_NEAR(m_pPlayer->GetArmourReduction(), 0.5f, 1e-5f);

    // The inventory swaps against the restored pieces: the helmet worn from
    // the record goes back into the inventory.
    CInventory* pInventory = W().GetInventory();
    ASSERT_NE(pInventory, nullptr);
    Give("ARMOR_HEAD_02");
    pInventory->SetSelectedSlot(pInventory->FindItem(Item("ARMOR_HEAD_02")));
    pInventory->EquipArmour(g_pObjectDescriptorManager->GetDescriptor(Item("ARMOR_HEAD_02")));
    EXPECT_EQ(m_pPlayer->GetWornItems()[e_ArmourHead], Item("ARMOR_HEAD_02"));
    EXPECT_GE(pInventory->FindItem(Item("ARMOR_HEAD_10")), 0);
}

// The character a player points at carries the selection mark: the one under
// the mouse cursor, else the current target while aiming. The mark is set
// once, moves when the choice does and is let go when nobody is pointed at
// or the target dies.
TEST_F(PersoWeaponsTest, TheCharacterUnderTheCursorOrTheAimedTargetIsMarkedSelectedAndLetGo)
{
    Give("WEAPON_ID_35");
    m_Combat.m_bCursor = true;
    m_Combat.AddWalker(7, 400.0f, 600.0f); // its middle shows at (360, 231)
    m_Combat.m_afCursor[0] = 360.0f;
    m_Combat.m_afCursor[1] = 231.0f;
    Frames(3);
    EXPECT_EQ(m_Combat.m_anSelected, std::set<int32_t>{7});
    EXPECT_EQ(m_Combat.m_nSelectionCalls, 1) << "marked once while it stays under the cursor";
    ASSERT_NE(W().GetSelectedTarget(), nullptr);
    EXPECT_EQ(W().GetSelectedTarget()->m_nInstanceId, 7);
    m_Combat.m_afCursor[0] = 100.0f;
    Frame();
    EXPECT_TRUE(m_Combat.m_anSelected.empty());
    EXPECT_EQ(W().GetSelectedTarget(), nullptr);

    // Without a mouse, aiming marks the current target and a nearer one
    // stepping in takes the mark over.
    m_Combat.m_bCursor = false;
    m_Combat.m_aTargets.clear();
    m_Combat.AddWalker(1, 0.0f, 1000.0f);
    Frame();
    EXPECT_TRUE(m_Combat.m_anSelected.empty()) << "nothing marked without the aim";
    Hold(e_GoalAimTrigger);
    Frames(2);
    EXPECT_EQ(m_Combat.m_anSelected, std::set<int32_t>{1});
    m_Combat.AddWalker(2, 0.0f, 500.0f);
    Frame();
    EXPECT_EQ(m_Combat.m_anSelected, std::set<int32_t>{2});
    // A dead target is let go; so is the mark when the aim ends.
    m_Combat.m_aTargets[1].m_bDead = true;
    Frame();
    EXPECT_EQ(m_Combat.m_anSelected, std::set<int32_t>{1});
    Release(e_GoalAimTrigger);
    Frames(2);
    EXPECT_TRUE(m_Combat.m_anSelected.empty());
}

// ---- the torch and the lamp with the player's own inventory ----

TEST_F(PersoWeaponsTest, ABurntOutTorchLeavesTheHandToTheBestWeaponHeld)
{
    Give("WEAPON_ID_35"); // a gun without ammunition is no choice
    Give("WEAPON_ID_01");
    const int32_t nBefore = W().GetWeaponItemIndex();
    ASSERT_NE(nBefore, Item("WEAPON_ID_01"));
    m_pPlayer->LightTorch(true, 0.5f);
    ASSERT_TRUE(m_pPlayer->m_bTorchLit);
    // The torch takes the hand: the gun is no longer the weapon in use.
    EXPECT_TRUE(W().GetInventory()->IsHandSelectionCleared());
    EXPECT_EQ(W().GetWeaponItemIndex(), -1);
    EXPECT_EQ(W().GetMeleeItem(), Item("TORCH")) << "the torch swings as the melee item";
    m_pPlayer->m_fDeltaTime = 0.1f;
    for (int32_t i = 0; i < 4; ++i)
        m_pPlayer->UpdateLights();
    EXPECT_TRUE(m_pPlayer->m_bTorchLit) << "0.1 s left";
    EXPECT_EQ(W().GetWeaponItemIndex(), -1);
    m_pPlayer->UpdateLights();
    m_pPlayer->UpdateLights();
    EXPECT_FALSE(m_pPlayer->m_bTorchLit);
    EXPECT_EQ(W().GetWeaponItemIndex(), Item("WEAPON_ID_01")) << "the bat takes the hand";
}

TEST_F(PersoWeaponsTest, TheLampFollowsTheNightOrItsBatteryByDifficulty)
{
    // Without the life hooks the player's own inventory answers.
    EXPECT_FALSE(m_pPlayer->HoldsItem("LAMP"));
    EXPECT_FLOAT_EQ(m_pPlayer->GetLampBatteryUse(), -1.0f);
    Give("LAMP");
    EXPECT_TRUE(m_pPlayer->HoldsItem("LAMP"));
    const int32_t nSlot = m_pPlayer->FindLampSlot();
    ASSERT_GE(nSlot, 0);
    float& rUse = W().GetInventory()->GetSlot(nSlot).m_fValue;
    const float fBattery = GetCatalogueItem(Item("LAMP"))->m_fBatteryTime;
    ASSERT_GT(fBattery, 20.0f);
    m_pPlayer->m_fDeltaTime = 0.05f;

    // The hardest difficulties: the lamp is the player's to switch on; its
    // battery drains while it shines and flickers near its end.
    m_World.m_nDifficulty = 2;
    m_pPlayer->SetLampState(1);
    const struct
    {
        float m_fRemaining;
        bool m_bFlickers;
    } aCases[] = {{16.0f, true}, {18.0f, false}, {2.0f, true}, {121.0f, true}, {123.0f, false}};
    for (const auto& c : aCases)
    {
        rUse = 1.0f - c.m_fRemaining / fBattery;
        m_pPlayer->m_fLampFlickerTime = 0.0f;
        m_pPlayer->UpdateLights();
        EXPECT_EQ(m_pPlayer->m_fLampFlicker < 1.0f, c.m_bFlickers) << c.m_fRemaining << " s left";
        EXPECT_NEAR(rUse, 1.0f - c.m_fRemaining / fBattery + 0.05f / fBattery, 1e-5f) << "the battery drains";
    }
    rUse = 1.0f - 0.08f / fBattery;
    m_pPlayer->UpdateLights();
    EXPECT_TRUE(m_pPlayer->m_bLampOn);
    m_pPlayer->UpdateLights();
    EXPECT_FALSE(m_pPlayer->m_bLampOn) << "an empty battery puts the lamp out";
    EXPECT_FLOAT_EQ(rUse, 1.0f);
    EXPECT_EQ(m_pPlayer->m_nMessageText, kPersoLampEmptyText);
    const float afBad[] = {std::nanf(""), INFINITY, -5.0f};
    for (float f : afBad)
    {
        rUse = f;
        m_pPlayer->SetLampState(1);
        m_pPlayer->UpdateLights();
        EXPECT_TRUE(std::isfinite(rUse) && rUse >= 0.0f && rUse <= 1.0f) << f;
    }

    // An ordinary difficulty: the battery is never used.
    m_World.m_nDifficulty = 1;
    rUse = 0.5f;
    m_pPlayer->SetLampState(1);
    for (int32_t i = 0; i < 10; ++i)
        m_pPlayer->UpdateLights();
    EXPECT_FLOAT_EQ(rUse, 0.5f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_fLampFlicker, 1.0f);
}

// Footsteps take the boots' own sounds when the worn leg piece carries a lava
// protection value; without the life hooks the worn pieces answer.
TEST_F(PersoWeaponsTest, ALegPieceWithLavaProtectionIsTheBootsOfTheFootsteps)
{
    ResetPersoLifeHooks();
    const struct
    {
        const char* m_pszLegs;
        bool m_bBoots;
    } aCases[] = {{nullptr, false}, {"ARMOR_LEG_01", false}, {"ARMOR_LEG_CROCODILE", true}};
    for (const auto& c : aCases)
    {
        m_pPlayer->SetWornItem(e_ArmourLegs, c.m_pszLegs != nullptr ? Item(c.m_pszLegs) : -1);
        EXPECT_EQ(m_pPlayer->HasBootItem(), c.m_bBoots) << (c.m_pszLegs != nullptr ? c.m_pszLegs : "bare legs");
    }
    // A worn item that is not in the catalogue is no boot.
    m_pPlayer->SetWornItem(e_ArmourLegs, 30000);
    EXPECT_FALSE(m_pPlayer->HasBootItem());
}
