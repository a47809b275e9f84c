// Death, corpse, loot and burning of the generic NPCs, their respawn
// schedule and the automatic spawn managers, in the sandbox's world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/npc/attack_slots.h"
#include "game/npc/auto_spawn_manager.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_pool.h"
#include "game/npc/npc_repop_manager.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "npc_generic.h"
#include "npc_sandbox.h"
#include "script/gameplay/world_item_manager.h"

using namespace NpcSandbox;

namespace
{
struct SDeathTrace : SGenericNpcObserver
{
    std::vector<int32_t> m_anStates;
    std::vector<int32_t> m_anAnims;
    std::vector<std::pair<int32_t, int32_t>> m_aLoot;
    std::vector<std::pair<float, float>> m_aDissolve;
    std::vector<bool> m_abFire;
    void OnState(CGenericNpc&, int32_t, int32_t p_nTo) override { m_anStates.push_back(p_nTo); }
    void OnAnimation(CGenericNpc&, int32_t a) override { m_anAnims.push_back(a); }
    void OnLoot(CGenericNpc&, int32_t i, int32_t n) override { m_aLoot.emplace_back(i, n); }
    void OnDissolve(CGenericNpc&, float p, float o) override { m_aDissolve.emplace_back(p, o); }
    void OnFire(CGenericNpc&, bool b) override { m_abFire.push_back(b); }
};

// A generic kind that drops the zombie kinds' part loot.
class CLootingNpc : public CTestGenericNpc
{
  public:
    CLootingNpc() : CTestGenericNpc("looter", {0, 0, 30000}) {}
    void DropLoot() override { SendLoot(7, 1); }
};

float g_fRain = 0.0f;
float Rain() { return g_fRain; }

class NpcDeath : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetSandboxTuning();
        ResetCharacterLists();
        ResetAttackSlotRings();
        m_World.Install();
        m_Camera.m_vEye = {0, 600, -1500};
        m_Camera.Install();
        SetGenericNpcObserver(&m_Trace);
        SetNpcRainStrength(&Rain);
        g_fRain = 0.0f;
    }
    void TearDown() override
    {
        SetGenericNpcObserver(nullptr);
        SetNpcRainStrength(nullptr);
        SetQuickCorpses(false);
        SetPlayers(nullptr, nullptr);
        ResetAttackSlotRings();
        GetLevelObjectServices() = SLevelObjectServices();
        GetAutoSpawnSpawners() = SAutoSpawnSpawners();
        DeleteAutoSpawnManagers();
        ResetCharacterServices();
    }
    template <class T = CLootingNpc> std::unique_ptr<T> Appeared(const SVector3& p)
    {
        auto n = std::make_unique<T>();
        n->ParkInPool();
        n->m_vPosition = p;
        SendNpcScript(*n, 102, -1);
        n->SetMoveDirection({0, 0, -1});
        n->Update();
        return n;
    }
    void Frames(CGenericNpc& p_rNpc, float p_fSeconds)
    {
        for (int32_t i = 0; i < int32_t(std::lround(p_fSeconds / m_World.m_fTimeStep)); ++i)
        {
            m_World.Step();
            SwapCharacterFrameLists();
            p_rNpc.Update();
        }
    }
    CWalkWorld m_World;
    SSandboxCamera m_Camera;
    CNpcPool m_Pool;
    SDeathTrace m_Trace;
};
} // namespace

// Without a ragdoll: the death animation, dying 16 to 17 s with the loot
// dropped once at the start by the host, the fade in the last second; a
// corpse the camera sees stays; a far camera lets it dissolve over 3 s and
// it leaves the world.
TEST_F(NpcDeath, ADeathWithoutRagdollLootsOnceFadesDissolvesAndLeavesTheWorld)
{
    auto n = Appeared({0, 0, 0});
    n->Die(nullptr, 0);
    n->Die(nullptr, 0); // a second kill is no second death
    int32_t nDeathAnims = 0;
    for (const int32_t a : m_Trace.m_anAnims)
        nDeathAnims += a >= 3005 && a <= 3008 ? 1 : 0;
    ASSERT_EQ(nDeathAnims, 1);
    const int32_t nDeathAnim = m_Trace.m_anAnims.back();
    EXPECT_GE(nDeathAnim, 3005);
    EXPECT_LE(nDeathAnim, 3008);
    EXPECT_EQ(n->m_nState, e_NpcStateDying);
    EXPECT_TRUE(n->IsDead());
    EXPECT_GE(n->m_fStateTimer, 16.0f);
    EXPECT_LE(n->m_fStateTimer, 17.0f);
    ASSERT_EQ(m_Trace.m_aLoot.size(), 1u);
    Frames(*n, 15.0f);
    EXPECT_EQ(n->m_fFadeTarget, 0.0f) << "fully shown until the last second";
    Frames(*n, 1.5f);
    EXPECT_GT(n->m_fFadeTarget, 0.0f);
    Frames(*n, 1.0f);
    EXPECT_FLOAT_EQ(n->m_fFadeTarget, 1.0f);
    // Drawn near the camera with few NPCs on screen: the corpse stays.
    Frames(*n, 10.0f);
    EXPECT_TRUE(m_Trace.m_aDissolve.empty());
    EXPECT_FALSE(n->IsOutOfWorld());
    // The camera goes far away: at the next check (2-4 s) it dissolves.
    m_Camera.m_vEye = {0, 600, -9000};
    Frames(*n, 4.1f);
    ASSERT_FALSE(m_Trace.m_aDissolve.empty());
    Frames(*n, 3.1f);
    EXPECT_TRUE(n->IsOutOfWorld());
    EXPECT_EQ(n->m_nState, e_NpcStateRemoved);
    // Progress rises to 1 over 2 s, then the opacity falls to 0 in 1 s.
    float fLastProgress = 0.0f, fLastOpacity = 1.0f;
    for (const auto& [p, o] : m_Trace.m_aDissolve)
    {
        EXPECT_GE(p, fLastProgress);
        EXPECT_LE(o, fLastOpacity);
        fLastProgress = p;
        fLastOpacity = o;
    }
    EXPECT_FLOAT_EQ(fLastProgress, 1.0f);
    EXPECT_LT(fLastOpacity, 0.05f);
    EXPECT_GT(m_Trace.m_aDissolve.size(), 170u) << "about 3 s of frames";
    EXPECT_EQ(m_Trace.m_aLoot.size(), 1u) << "the loot goes once per life";
}

// A drawn corpse goes only when 11 or more generic NPCs are on screen; the
// quick-corpse flag lets it go at once.
TEST_F(NpcDeath, ADrawnCorpseGoesOnlyWithElevenNpcsOnScreenOrTheQuickFlag)
{
    struct SCase
    {
        int32_t m_nOthers;
        bool m_bQuick;
        bool m_bHidden;
    };
    for (const SCase c : {SCase{9, false, false}, SCase{10, false, true}, SCase{0, true, true}})
    {
        ResetCharacterLists();
        std::vector<std::unique_ptr<CLootingNpc>> apOthers;
        for (int32_t i = 0; i < c.m_nOthers; ++i)
            apOthers.push_back(Appeared({-500.0f + 100.0f * float(i), 0, 300}));
        auto n = Appeared({0, 0, 0});
        SetQuickCorpses(c.m_bQuick);
        n->Die(nullptr, 0);
        Frames(*n, m_World.m_fTimeStep); // the dying state's enter action sets its time
        n->m_fStateTimer = 0.05f;
        Frames(*n, 4.5f);
        EXPECT_EQ(n->m_bCorpseHidden, c.m_bHidden) << c.m_nOthers << " others, quick " << c.m_bQuick;
        SetQuickCorpses(false);
    }
}

// The part loot's draw: weights in table order, 100 drops nothing.
TEST(NpcLoot, ThePartDrawWalksTheWeightsInOrderAndAHundredDropsNothing)
{
    struct SRow
    {
        int32_t m_nDraw;
        const char* m_szItem;
        int32_t m_nCount;
    };
    const SRow aRows[] = {
        {1, "COGWHEEL", 1},         {4, "COGWHEEL", 1},
        {5, "REMOTE_SPARE_PART", 1}, {20, "WEAPON_PART_MOTOR", 1},
        {21, "WEAPON_PART_MOTOR", 1}, {22, "WEAPON_PART_HARDWARE", 1},
        {28, "BARRICADE_RESSOURCE_METAL", 1}, {29, "BARRICADE_RESSOURCE_FENCE", 1},
        {45, "BARRICADE_RESSOURCE_WOOD", 1}, {46, "AMMO_HANDMADE_GUNS", 100},
        {99, "AMMO_HANDMADE_GUNS", 100},
    };
    for (const SRow& r : aRows)
    {
        const char* szItem = nullptr;
        int32_t nCount = 0;
        ASSERT_TRUE(CGenericNpc::PickRandomPart(r.m_nDraw, &szItem, &nCount)) << r.m_nDraw;
        EXPECT_STREQ(szItem, r.m_szItem) << r.m_nDraw;
        EXPECT_EQ(nCount, r.m_nCount) << r.m_nDraw;
    }
    const char* szItem = nullptr;
    int32_t nCount = 0;
    EXPECT_FALSE(CGenericNpc::PickRandomPart(100, &szItem, &nCount));
    EXPECT_TRUE(CGenericNpc::IsSpecialKillHit(3, true));
    EXPECT_TRUE(CGenericNpc::IsSpecialKillHit(19, false));
    EXPECT_TRUE(CGenericNpc::IsSpecialKillHit(28, false));
    EXPECT_FALSE(CGenericNpc::IsSpecialKillHit(2, false));
}

// Rain above 0.5 puts a burning NPC out only after 2 s of burning; a second
// ignition of a burning NPC changes nothing, and without rain it burns to
// death, credited as burned, and loots once.
TEST_F(NpcDeath, RainPutsTheFireOutAfterTwoSecondsAndAnUnwateredNpcBurnsToDeath)
{
    auto n = Appeared({0, 0, 0});
    n->m_fHealth = 1000.0f;
    g_fRain = 0.6f;
    n->Ignite(-1, 1);
    ASSERT_TRUE(n->IsBurning());
    const float fIgnited = n->m_fIgniteTime;
    Frames(*n, 1.0f);
    n->Ignite(-1, 1);
    EXPECT_EQ(n->m_fIgniteTime, fIgnited) << "a burning NPC is not lit again";
    Frames(*n, 0.9f);
    EXPECT_TRUE(n->IsBurning()) << "not before 2 s";
    Frames(*n, 0.2f);
    EXPECT_FALSE(n->IsBurning());
    EXPECT_EQ(m_Trace.m_abFire, (std::vector<bool>{true, false}));
    EXPECT_LT(n->m_fHealth, 1000.0f);

    g_fRain = 0.5f; // not above 0.5
    n->m_fHealth = 1.0f;
    n->m_Tuning.m_fBurnRate = 2.0f;
    n->Ignite(-1, 1);
    Frames(*n, 0.6f);
    EXPECT_TRUE(n->m_bBurnedToDeath);
    EXPECT_EQ(n->m_nState, e_NpcStateDying);
    EXPECT_EQ(m_Trace.m_aLoot.size(), 1u);
    EXPECT_GT(std::hypot(n->m_vDeathImpulse.x, n->m_vDeathImpulse.z), 199.0f);
    // The fire goes out 2 s into the death.
    Frames(*n, 2.1f);
    EXPECT_FALSE(n->IsBurning());
}

// The messages from the other machine: a debug name is copied bounded and
// terminated; a health factor that is not a finite positive number, or that
// would give a health beyond bounds, changes nothing.
TEST_F(NpcDeath, DebugNameIsBoundedAndABadHealthFactorChangesNothing)
{
    auto n = Appeared({0, 0, 0});
    std::string sLong(200, 'x');
    n->OnInstanceMessage(e_NpcMsgDebugName, sLong.data(), int32_t(sLong.size()));
    EXPECT_TRUE(n->m_bShowDebugName);
    EXPECT_EQ(std::strlen(n->m_szDebugName), sizeof(n->m_szDebugName) - 1);
    n->OnInstanceMessage(e_NpcMsgDebugName, "ab", 2);
    EXPECT_STREQ(n->m_szDebugName, "ab");
    n->m_Tuning.m_fHealth = 10.0f;
    n->m_fHealth = 4.0f;
    auto SendFactor = [&](float f)
    {
        SNetMsgInt32 m;
        std::memcpy(&m.m_nValue, &f, sizeof(f));
        uint8_t a[64] = {};
        const int32_t nSize = m.Pack(a, sizeof(a));
        n->OnInstanceMessage(e_NpcMsgHealthFactor, a, nSize);
    };
    for (const float f : {std::nanf(""), INFINITY, 0.0f, -2.0f, 1.0e9f})
    {
        SendFactor(f);
        EXPECT_EQ(n->m_Tuning.m_fHealth, 10.0f) << f;
        EXPECT_EQ(n->m_fHealth, 4.0f) << f;
    }
    SendFactor(1.5f);
    EXPECT_FLOAT_EQ(n->m_Tuning.m_fHealth, 15.0f);
    EXPECT_FLOAT_EQ(n->m_fHealth, 15.0f);
}

// ---- Respawn schedule ----

namespace
{
class NpcRepop : public NpcDeath
{
  protected:
    void SetUp() override
    {
        NpcDeath::SetUp();
        m_pManager = std::make_unique<CNpcRepopManager>();
        m_pManager->m_fnNow = [this] { return m_World.m_fTime; };
        m_pManager->m_fnGameMode = [this] { return m_nMode; };
        m_pManager->m_fnFindNpc = [this](int32_t p_nIndex) -> CGenericNpc*
        {
            for (auto& p : m_apNpcs)
                if (int32_t(p->CVantorInstance::GetIndex() & 0xFFFFFFu) == p_nIndex)
                    return p.get();
            return nullptr;
        };
        m_pPlayer = std::make_unique<CSandboxCharacter>("player", e_CategoryPlayer, e_KindPlayer, SVector3{0, 0, 0},
                                                        SVector3{0, 0, 1});
        SetPlayers(m_pPlayer.get(), nullptr);
    }
    // A dead, parked NPC whose spawn point is the origin.
    CGenericNpc& DeadNpc(int32_t p_nIndex)
    {
        m_apNpcs.push_back(std::make_unique<CLootingNpc>());
        CGenericNpc& r = *m_apNpcs.back();
        r.m_nId = uint32_t(p_nIndex);
        r.SetSpawnPosition({0, 0, 0});
        r.ParkInPool();
        return r;
    }
    std::unique_ptr<CNpcRepopManager> m_pManager;
    std::unique_ptr<CSandboxCharacter> m_pPlayer;
    std::vector<std::unique_ptr<CLootingNpc>> m_apNpcs;
    int32_t m_nMode = 0;
};
} // namespace

// The player's distance to the spawn point against the strict radius:
// 5000 on ordinary levels, 3000 on game modes 15-17; a blocked entry is
// postponed by 2 to 5 s.
TEST_F(NpcRepop, APlayerWithinTheRadiusHoldsTheRespawnBack)
{
    struct SCase
    {
        int32_t m_nMode;
        float m_fDistance;
        bool m_bRespawns;
    };
    const SCase aCases[] = {{0, 4999, false}, {0, 5000, true}, {15, 3000, true}, {16, 2999, false}, {17, 3001, true}};
    int32_t nIndex = 100;
    for (const SCase& c : aCases)
    {
        m_nMode = c.m_nMode;
        CGenericNpc& r = DeadNpc(nIndex++);
        m_pPlayer->m_vPosition = {c.m_fDistance, 0, 0};
        m_pManager->Schedule(r, 1.0f);
        ASSERT_EQ(m_pManager->GetCount(), 1);
        const float fDue = m_pManager->GetEntry(0).m_fDueTime;
        EXPECT_GE(fDue - m_World.m_fTime, 3.0f);
        EXPECT_LE(fDue - m_World.m_fTime, 4.0f);
        m_World.m_fTime = fDue + 0.01f;
        m_pManager->Update();
        EXPECT_EQ(!r.IsOutOfWorld(), c.m_bRespawns) << c.m_nMode << " at " << c.m_fDistance;
        if (c.m_bRespawns)
        {
            EXPECT_EQ(m_pManager->GetCount(), 0);
            continue;
        }
        const float fPostponed = m_pManager->GetEntry(0).m_fDueTime - m_World.m_fTime;
        EXPECT_GE(fPostponed, 2.0f);
        EXPECT_LE(fPostponed, 5.0f);
        // The player walks away: the next time it comes due it respawns.
        m_pPlayer->m_vPosition = {20000, 0, 0};
        m_World.m_fTime += 5.01f;
        m_pManager->Update();
        EXPECT_FALSE(r.IsOutOfWorld());
        EXPECT_EQ(m_pManager->GetCount(), 0);
    }
}

// Two entries due in one frame both respawn (the last moves into the
// first's place and is examined at once); a second schedule of a waiting
// NPC is ignored; an NPC the pool put back into the world is dropped.
TEST_F(NpcRepop, DueEntriesRespawnInOneFrameAndAnNpcBackInTheWorldIsDropped)
{
    m_pPlayer->m_vPosition = {90000, 0, 0};
    CGenericNpc& a = DeadNpc(1);
    CGenericNpc& b = DeadNpc(2);
    CGenericNpc& c = DeadNpc(3);
    m_pManager->Schedule(a, 0.0f);
    m_pManager->Schedule(a, 50.0f);
    m_pManager->Schedule(b, 0.0f);
    m_pManager->Schedule(c, 0.0f);
    EXPECT_EQ(m_pManager->GetCount(), 3);
    c.AppearAt({500, 0, 0}, 0, -1); // taken by a spawner meanwhile
    m_World.m_fTime += 3.01f;
    m_pManager->Update();
    EXPECT_EQ(m_pManager->GetCount(), 0);
    EXPECT_FALSE(a.IsOutOfWorld());
    EXPECT_FALSE(b.IsOutOfWorld());
    EXPECT_FLOAT_EQ(c.m_vPosition.x, 500.0f) << "not moved to its spawn point";
}

// Three pending entries survive a save and restore; the unused bytes are
// written as zeros and ignored on reading; a bad record is refused whole
// and counted.
TEST_F(NpcRepop, PendingRespawnsRoundTripAndABadRecordIsRefusedWhole)
{
    for (int32_t i = 0; i < 3; ++i)
        m_pManager->Schedule(DeadNpc(10 + i), float(i));
    std::vector<uint8_t> aRecord(kRepopSaveSize, 0xAB);
    ASSERT_EQ(m_pManager->Save(aRecord.data(), uint32_t(aRecord.size())), kRepopSaveSize);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(aRecord[size_t(i)], 0) << "reserved bytes";
    EXPECT_EQ(aRecord[4 + 8 * 3], 0) << "entries beyond the count";
    EXPECT_EQ(aRecord[4100], 3);
    CNpcRepopManager Restored;
    std::vector<uint8_t> aStale = aRecord;
    std::memset(aStale.data(), 0x7F, 4);
    std::memset(aStale.data() + 4 + 8 * 3, 0xFF, 64);
    ASSERT_EQ(Restored.Restore(aStale.data(), uint32_t(aStale.size())), kRepopSaveSize);
    ASSERT_EQ(Restored.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Restored.GetEntry(i).m_nNpcIndex, m_pManager->GetEntry(i).m_nNpcIndex);
        EXPECT_EQ(Restored.GetEntry(i).m_fDueTime, m_pManager->GetEntry(i).m_fDueTime);
    }
    auto Patched = [&](size_t p_nOffset, int32_t p_nValue)
    {
        std::vector<uint8_t> a = aRecord;
        std::memcpy(a.data() + p_nOffset, &p_nValue, 4);
        return a;
    };
    int32_t nNan = 0;
    const float fNan = std::nanf("");
    std::memcpy(&nNan, &fNan, 4);
    struct SBad
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_aBytes;
    };
    const SBad aBad[] = {
        {"count above 512", Patched(4100, 513)},
        {"negative count", Patched(4100, -1)},
        {"index beyond 24 bits", Patched(4, 0x1000000)},
        {"negative index", Patched(12, -3)},
        {"due time not a number", Patched(16, nNan)},
        {"short record", std::vector<uint8_t>(aRecord.begin(), aRecord.begin() + 4000)},
    };
    for (const SBad& b : aBad)
    {
        const int32_t nRefused = CNpcRepopManager::GetRefusedRecords();
        EXPECT_EQ(Restored.Restore(b.m_aBytes.data(), uint32_t(b.m_aBytes.size())), 0) << b.m_szWhat;
        EXPECT_EQ(CNpcRepopManager::GetRefusedRecords(), nRefused + 1) << b.m_szWhat;
        EXPECT_EQ(Restored.GetCount(), 3) << b.m_szWhat;
        EXPECT_EQ(Restored.GetEntry(0).m_nNpcIndex, m_pManager->GetEntry(0).m_nNpcIndex) << b.m_szWhat;
    }
}

// ---- Automatic spawn managers ----

namespace
{
struct SFakeSpawners
{
    std::vector<SVector3> m_avPoints;
    std::vector<int32_t> m_anRequests;
    int32_t m_nActiveFrame = 0;
    void Install()
    {
        SAutoSpawnSpawners& s = GetAutoSpawnSpawners();
        s.m_fnCount = [this] { return int32_t(m_avPoints.size()); };
        s.m_fnGet = [this](int32_t i, SVector3* p, int32_t* f)
        {
            *p = m_avPoints[size_t(i)];
            *f = m_nActiveFrame;
            return true;
        };
        s.m_fnAddSpawnRequest = [this](int32_t i, int32_t) { m_anRequests.push_back(i); };
    }
};
} // namespace

// Threshold 5, wave 3, interval 2 s, wait 10 s, period 1 s: once the count
// is 5 or less the first request comes 10 s later, then one every 2 s until
// three have succeeded; the manager then watches again.
TEST_F(NpcDeath, AnAutoSpawnManagerWaitsThenRequestsItsWaveOneAtATime)
{
    CSandboxCharacter Player("player", e_CategoryPlayer, e_KindPlayer, {0, 0, 0}, {0, 0, 1});
    SetPlayers(&Player, nullptr);
    GetCharacterServices().m_fnFindPath = [](const SVector3&, const SVector3&, SVector3*, int32_t) { return 3; };
    SFakeSpawners Spawners;
    Spawners.m_avPoints = {{100, 0, 0}, {1500, 0, 0}, {9000, 0, 0}};
    Spawners.Install();
    const int32_t anArgs[10] = {0, 5, 3, 1000, 200, 1000, 2000, 50, 0, 0};
    AutoSpawnManager* p = SetupAutoSpawnFromScript(kGenericNpcKind, anArgs);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FindAutoSpawnManager(kGenericNpcKind), p);
    EXPECT_EQ(SetupAutoSpawnFromScript(kGenericNpcKind, anArgs), p) << "one manager per kind";
    EXPECT_FLOAT_EQ(p->m_fCheckPeriod, 1.0f) << "a period of 0.5 s is stored as 1 s";
    EXPECT_FLOAT_EQ(p->m_fWaitDelay, 10.0f);
    EXPECT_FLOAT_EQ(p->m_fSpawnInterval, 2.0f);
    const float dt = 0.1f;
    float t = 0.0f;
    std::vector<float> afRequests;
    while (t < 30.0f)
    {
        Spawners.m_nActiveFrame = m_World.m_nFrame;
        const size_t nBefore = Spawners.m_anRequests.size();
        UpdateAutoSpawnManagers(dt);
        t += dt;
        if (Spawners.m_anRequests.size() > nBefore)
            afRequests.push_back(t);
        if (afRequests.size() == 3 && p->m_nState == 0)
            break;
    }
    ASSERT_EQ(afRequests.size(), 3u);
    EXPECT_NEAR(afRequests[0], 11.1f, 0.15f) << "1 s check, 10 s wait, then the next update";
    EXPECT_NEAR(afRequests[1] - afRequests[0], 2.0f, 0.15f);
    EXPECT_NEAR(afRequests[2] - afRequests[1], 2.0f, 0.15f);
    for (const int32_t i : Spawners.m_anRequests)
        EXPECT_EQ(i, 1) << "only the spawner in the distance band";
    EXPECT_EQ(p->m_nState, 0);
}

// A wave size of 0 is no wave: the manager keeps watching. Of 300 spawners
// in the band only the first 256 are candidates; a spawner not active in
// the last two frames is none.
TEST_F(NpcDeath, NoWaveWithoutSizeAndOnlyTheFirst256ActiveSpawnersAreCandidates)
{
    CSandboxCharacter Player("player", e_CategoryPlayer, e_KindPlayer, {0, 0, 0}, {0, 0, 1});
    SetPlayers(&Player, nullptr);
    GetCharacterServices().m_fnFindPath = [](const SVector3&, const SVector3&, SVector3*, int32_t) { return 2; };
    SFakeSpawners Spawners;
    Spawners.m_avPoints.assign(300, SVector3{1500, 0, 0});
    Spawners.Install();
    AutoSpawnManager* pEmpty = new AutoSpawnManager(kGenericNpcKind + 1); // the list owns it
    pEmpty->Setup(5, 0, 1.0f, 0.0f, 1.0f, 1000.0f, 2000.0f);
    for (int32_t i = 0; i < 100; ++i)
        UpdateAutoSpawnManagers(0.1f);
    EXPECT_EQ(pEmpty->m_nState, 0);
    EXPECT_TRUE(Spawners.m_anRequests.empty());
    for (int32_t i = 0; i < 400; ++i)
    {
        Spawners.m_nActiveFrame = m_World.m_nFrame;
        ASSERT_TRUE(SpawnNpcNearPlayers(1000.0f, 2000.0f, kGenericNpcKind, nullptr));
        EXPECT_LT(Spawners.m_anRequests.back(), 256);
    }
    Spawners.m_nActiveFrame = m_World.m_nFrame - 2;
    EXPECT_FALSE(SpawnNpcNearPlayers(1000.0f, 2000.0f, kGenericNpcKind, nullptr));
    GetCharacterServices().m_fnFindPath = [](const SVector3&, const SVector3&, SVector3*, int32_t) { return 0; };
    Spawners.m_nActiveFrame = m_World.m_nFrame;
    EXPECT_FALSE(SpawnNpcNearPlayers(1000.0f, 2000.0f, kGenericNpcKind, nullptr)) << "no path from any try";
    Player.m_bDead = true;
    GetCharacterServices().m_fnFindPath = [](const SVector3&, const SVector3&, SVector3*, int32_t) { return 2; };
    EXPECT_FALSE(SpawnNpcNearPlayers(1000.0f, 2000.0f, kGenericNpcKind, nullptr)) << "no living player";
}

// The hit sounds by damage type and flags, with the lowest and highest
// draw; type 13 with flag C plays two; type 7 at most every 0.1 s.
TEST_F(NpcDeath, HitSoundsFollowTheTableAndRapidHitsAreThrottled)
{
    struct SRow
    {
        int32_t m_nType;
        bool m_bSpecial, m_bFlagB, m_bFlagC;
        int32_t m_nLow, m_nHigh;
        float m_fVolume;
    };
    const SRow aRows[] = {
        {2, false, false, false, 271, 276, 0.8f}, {2, false, false, true, 267, 270, 0.8f},
        {2, true, false, false, 233, 236, 0.8f},  {2, true, true, false, 277, 280, 0.8f},
        {3, false, false, false, 241, 244, 0.8f}, {3, true, false, false, 394, 397, 0.8f},
        {4, false, false, false, 256, 260, 0.8f}, {5, true, false, false, 229, 232, 1.0f},
        {5, true, true, false, 261, 263, 0.8f},   {6, false, false, true, 214, 216, 0.8f},
        {14, true, false, false, 226, 228, 0.8f}, {8, true, true, false, 220, 222, 0.8f},
        {12, false, false, true, 699, 701, 0.8f}, {12, false, false, false, 691, 694, 0.8f},
        {13, true, false, false, 691, 694, 0.8f},
    };
    static int32_t (*const Low)(int32_t) = [](int32_t) { return 0; };
    static int32_t (*const High)(int32_t) = [](int32_t n) { return n - 1; };
    for (const SRow& r : aRows)
    {
        CGenericNpc::SHitSound a[2];
        ASSERT_EQ(CGenericNpc::PickHitSounds(r.m_nType, r.m_bSpecial, r.m_bFlagB, r.m_bFlagC, Low, a), 1) << r.m_nType;
        EXPECT_EQ(a[0].m_nSound, r.m_nLow) << r.m_nType;
        EXPECT_EQ(a[0].m_fVolume, r.m_fVolume) << r.m_nType;
        CGenericNpc::PickHitSounds(r.m_nType, r.m_bSpecial, r.m_bFlagB, r.m_bFlagC, High, a);
        EXPECT_EQ(a[0].m_nSound, r.m_nHigh) << r.m_nType;
    }
    CGenericNpc::SHitSound a[2];
    ASSERT_EQ(CGenericNpc::PickHitSounds(13, false, false, true, Low, a), 2);
    EXPECT_EQ(a[0].m_nSound, 394);
    EXPECT_EQ(a[0].m_fVolume, 1.0f);
    EXPECT_EQ(a[1].m_nSound, 699);
    EXPECT_EQ(CGenericNpc::PickHitSounds(9, false, false, false, Low, a), 0);

    auto n = Appeared({0, 0, 0});
    std::vector<int32_t> anPlayed;
    GetCharacterServices().m_fnPlaySoundAt = [&](int32_t s, const SVector3&, float, float, float, float)
    { anPlayed.push_back(s); };
    n->PlayHitSound(7, false, false, false, false);
    n->PlayHitSound(7, false, false, false, false);
    EXPECT_EQ(anPlayed.size(), 1u) << "a second rapid hit within 0.1 s is silent";
    Frames(*n, 0.12f);
    n->PlayHitSound(7, false, false, false, false);
    n->PlayHitSound(4, false, false, false, false);
    EXPECT_EQ(anPlayed.size(), 3u);
}
