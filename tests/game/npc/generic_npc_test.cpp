// The generic NPC: its state machine, target choice and attack slots, the
// rush, the pool life, the life events and payloads and the script
// messages, in the sandbox's world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "EngineExtensions/Framework/game_semantics.h"
#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_pool.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "network/wire_io.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/shader_semantics.h"
#include "scene/instances/sarvel_instance.h"
#include "npc_generic.h"
#include "scene/objects/polyline.h"
#include "support/memory_stream.h"

using namespace NpcSandbox;

namespace
{
// Collects the values the NPCs write to script variables, in order. The variable's id is dropped,
// so tests can check only what was written and when. SetUp empties it, and
// ScriptMessagesWriteDeathIdle reads it back.
std::vector<int32_t> g_anWrites;
void Record(int32_t, int32_t p_nValue) { g_anWrites.push_back(p_nValue); }

class GenericNpc : public ::testing::Test
{
  protected:
    // The character lists, slot rings and services outlive a single test, so they are reset before
    // the world and camera are installed.
    void SetUp() override
    {
        SetSandboxTuning();
        ResetCharacterLists();
        ResetAttackSlotRings();
        m_World.Install();
        // The camera's eye is at z = -3500 and looks towards +z. Tests rely on this: an NPC at z =
        // -3800 or -8600 is behind it and is not drawn, while one at z = 3000 is on the screen.
        m_Camera.m_vEye = {400, 600, -3500};
        m_Camera.Install();
        g_anWrites.clear();
        SetScriptVariableWriter(&Record);
    }
    // Players, observers' targets and the lambdas in the services point into a test's locals,
    // which are already gone when this runs. It drops those references and must not call through
    // them.
    void TearDown() override
    {
        SetScriptVariableWriter(nullptr);
        SetPlayerStateQuery(nullptr);
        SetPlayers(nullptr, nullptr);
        ResetAttackSlotRings();
        GetLevelObjectServices() = SLevelObjectServices();
        ResetCharacterServices();
    }
    // Returns an NPC in play at p. It goes through the pool first, is moved while parked, and
    // message 102 then brings it into play. The facing is set last, once the NPC has appeared. The
    // caller owns the result.
    std::unique_ptr<CTestGenericNpc> Appeared(const SVector3& p, const SVector3& vFacing = {0, 0, -1})
    {
        // The point given here is only a far starting place; the position is overwritten below
        // before the NPC appears.
        auto n = std::make_unique<CTestGenericNpc>("n", SVector3{0, 0, 30000});
        n->ParkInPool();
        n->m_vPosition = p;
        SendNpcScript(*n, 102, -1);
        n->SetMoveDirection(vFacing);
        return n;
    }
    // Runs one frame of 1/60 s, so 54 calls add 0.9 s to an NPC's clocks. The NPCs update last, so
    // they see the world already stepped and the slots already placed around the players for this
    // frame. Only the NPCs passed in are updated.
    void Frame(std::vector<CGenericNpc*> p_apNpcs)
    {
        m_World.Step();
        SwapCharacterFrameLists();
        PlaceAttackSlotsAroundPlayers();
        for (CGenericNpc* p : p_apNpcs)
            p->Update();
    }
    CWalkWorld m_World;
    SSandboxCamera m_Camera;
    // NPCs are not handed this pool, yet one that leaves play can be taken from it again; tests
    // use Take to prove that the return really happened.
    CNpcPool m_Pool;
};

// A kind whose enter action of state 1006 moves it on to 1008 at once.
class CChainingNpc : public CTestGenericNpc
{
  public:
    CChainingNpc() : CTestGenericNpc("chain", {0, 0, 0}) {}
    // Notes the state before doing anything else, so the list shows exactly which enter actions
    // ran, including the one that changes the state itself.
    void OnStateEnter(int32_t p_nState) override
    {
        m_anEntered.push_back(p_nState);
        // Sets a new state while the enter action of the old one is still running, which is the
        // case the chaining test is about.
        if (p_nState == e_NpcStateMelee)
            SetState(e_NpcStateWaitNearTarget);
        CGenericNpc::OnStateEnter(p_nState);
    }
    std::vector<int32_t> m_anEntered;
};
} // namespace

// The whole scenario: idle with variations, targets found within 0.2 s,
// bookings balanced between the players, approach and wait, rushes with
// one id per rush, sub-message 100 and the far NPC back in the pool.
TEST_F(GenericNpc, ScenarioShowsTheGenericBehaviour)
{
    // The scenario runs on its own setup, so the fixture's is undone first. It is made again
    // afterwards because the framework still calls TearDown at the end and that needs a setup to
    // undo.
    TearDown();
    const SGenericTrace t = RunGenericScenario(nullptr);
    SetUp();
    EXPECT_GT(t.m_nIdleVariations, 0);
    // The lower bound rejects a negative time. The small margin on the upper bound allows for
    // rounding when frame times are added up.
    EXPECT_GE(t.m_fSlowestTargetFind, 0.0f);
    EXPECT_LE(t.m_fSlowestTargetFind, 0.2f + 1e-4f);
    EXPECT_GT(t.m_anBooked[0], 0);
    EXPECT_GT(t.m_anBooked[1], 0);
    // A difference of one is allowed because an odd number of bookings cannot be split evenly: 3
    // against 2 passes, 4 against 2 does not.
    EXPECT_LE(std::abs(t.m_anBooked[0] - t.m_anBooked[1]), 1);
    // Looks the name up with find, so an NPC that left no trace gives false instead of failing.
    auto Saw = [&](const char* n, int32_t s) {
        auto it = t.m_anStates.find(n);
        return it != t.m_anStates.end() && std::find(it->second.begin(), it->second.end(), s) != it->second.end();
    };
    // Approach and wait may come from different NPCs, but a rush counts only when one and the same
    // NPC went through all three phases: wind-up, dash and recovery.
    bool bApproach = false, bWait = false, bRush = false;
    for (const char* n : {"n1", "n2", "n3", "n4", "n5", "n6"})
    {
        bApproach = bApproach || Saw(n, 1007);
        bWait = bWait || Saw(n, 1008);
        bRush = bRush || (Saw(n, 1028) && Saw(n, 1029) && Saw(n, 1030));
    }
    EXPECT_TRUE(bApproach);
    EXPECT_TRUE(bWait);
    EXPECT_TRUE(bRush);
    // The attackers take turns on the inner rings: more rushes than NPCs
    // that could rush at once, and no slot left to an NPC that forgot it.
    EXPECT_GT(t.m_nRushes, 2);
    EXPECT_TRUE(t.m_bSlotsHeldByTheirOccupants);
    EXPECT_TRUE(t.m_bEveryImpactOfOneRushShareAnId);
    ASSERT_EQ(t.m_anVariableWrites.size(), 2u);
    EXPECT_EQ(t.m_anVariableWrites[0], 1); // parked
    EXPECT_EQ(t.m_anVariableWrites[1], 0); // in play
    // The far NPC has to stay off the screen for a full second before it is returned; the upper
    // bound leaves a tenth of a second, or six frames, for noticing it.
    EXPECT_GT(t.m_fFarBackInPool, 1.0f);
    EXPECT_LT(t.m_fFarBackInPool, 1.1f);
    EXPECT_TRUE(t.m_bFarTakenAgain);
}

// The selection mark writes the instance's own selection value (the one the
// outline's mask pass reads), by its world index; letting go writes 0, and a
// new life lets go of a mark left on.
TEST_F(GenericNpc, TheSelectionMarkSetsTheInstancesSelectionValueAndANewLifeClearsIt)
{
    auto pNpc = Appeared({0, 0, 0});
    // The low bits of the id are the instance's index in the world, and the selection value is
    // stored under that index.
    const int32_t nIndex = static_cast<int32_t>(pNpc->m_nId & kVantorInstanceIndexMask);
    // The semantic read below is numbered from g_nFirstGameSemantic, so the game's semantics are
    // registered before anything asks for one.
    RegisterGameSemantics();
    // The level pool is a global. The current one is put aside so that the test works on a small
    // pool of its own, and it is put back at the end.
    SarvelEngine::CMixedAllocator* pSavedPool = SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = nullptr;
    ASSERT_TRUE(SarvelEngine::CreateLevelPool(64 * 1024));
    SarvelEngine::SetSemanticListProviders(&GetInstanceSemanticList, nullptr, nullptr);
    // The table is sized by count, so index nIndex needs nIndex + 1 entries.
    CreateMaterialOverrideTable(nIndex + 1);
    // Gives -1 when there is no value at all, which keeps "never written" apart from a written 0.
    // The first check below depends on that difference.
    auto Selection = [&] {
        const void* pv = SarvelEngine::GetInstanceSemanticValue(g_nFirstGameSemantic + e_GameSemantic_Selected, nIndex);
        return pv != nullptr ? *static_cast<const float*>(pv) : -1.0f;
    };
    EXPECT_EQ(Selection(), -1.0f) << "nothing written before a mark";
    pNpc->SetSelected(true);
    EXPECT_TRUE(pNpc->IsSelected());
    EXPECT_EQ(Selection(), 1.0f);
    pNpc->SetSelected(false);
    EXPECT_EQ(Selection(), 0.0f);
    pNpc->SetSelected(true);
    // Restarts with the mark still on: the new life itself has to clear both the flag and the
    // stored value.
    pNpc->Restart();
    EXPECT_FALSE(pNpc->IsSelected());
    EXPECT_EQ(Selection(), 0.0f);
    // Undone in the reverse order of the setup: the table, then the provider, then the pool they
    // were set up on, and last the saved pointer.
    DestroyMaterialOverrideTable();
    SarvelEngine::SetSemanticListProviders(nullptr, nullptr, nullptr);
    delete SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = pSavedPool;
}

// A state change is pending while m_nState differs from m_nPrevState. Here 1006 is set, its enter
// action sets 1008, and ApplyStateChange ends with both fields at 1008. The enter action of 1008
// therefore does not run, and a second call finds nothing to do.
TEST_F(GenericNpc, AStateSetInAnEnterActionCountsAsEnteredWithoutItsOwnEnterAction)
{
    CChainingNpc n;
    n.ParkInPool();
    SendNpcScript(n, 102, -1);
    // Settles the state the NPC appeared in, so that the list cleared next records only the change
    // under test.
    n.ApplyStateChange();
    n.m_anEntered.clear();
    n.SetState(e_NpcStateMelee);
    EXPECT_TRUE(n.ApplyStateChange());
    EXPECT_EQ(n.m_nState, e_NpcStateWaitNearTarget);
    EXPECT_EQ(n.m_nPrevState, e_NpcStateWaitNearTarget);
    EXPECT_EQ(n.m_anEntered, (std::vector<int32_t>{e_NpcStateMelee}));
    EXPECT_FALSE(n.ApplyStateChange());
}

TEST_F(GenericNpc, WithoutOwnVariationsTheIdleClockWaitsThreeToSixSecondsAgain)
{
    auto n = Appeared({-3000, 0, 2500});
    struct SCount : SGenericNpcObserver
    {
        int32_t m_nVariations = 0;
        // Adds 1 for an animation from 3053 to 3055 and 0 for any other id.
        void OnAnimation(CGenericNpc&, int32_t a) override { m_nVariations += a >= 3053 && a <= 3055; }
    } Count;
    SetGenericNpcObserver(&Count);
    // A kind that maps nothing: identity.
    struct CPlain : CTestGenericNpc
    {
        CPlain() : CTestGenericNpc("plain", {0, 0, 0}) {}
        // Returning the id unchanged is how a kind says that it has no animation of its own for
        // it, so no variation may be played.
        int32_t RemapAnimationId(int32_t a) override { return a; }
    } Plain;
    Plain.ParkInPool();
    Plain.m_vPosition = {3000, 0, 2500};
    SendNpcScript(Plain, 102, -1);
    float fMin = 1e9f;
    // 720 frames are 12 s, enough for two of the longest waits of 6 s.
    for (int32_t i = 0; i < 60 * 12; ++i)
    {
        Frame({&Plain});
        // The clock is read only while idle and its lowest value is kept: a wait of up to 6 s
        // shows as a clock no lower than -6.
        if (Plain.m_nState == e_NpcStateIdle)
            fMin = std::min(fMin, Plain.m_fIdleVariationClock);
    }
    // The observer is a local of this test, so it is taken out again after each use. Its count is
    // still 0 here, so what is counted next comes from the other NPC alone.
    SetGenericNpcObserver(nullptr);
    EXPECT_EQ(Count.m_nVariations, 0);
    EXPECT_GE(fMin, -6.0f);
    // Whereas the test kind has its own and plays them.
    SetGenericNpcObserver(&Count);
    for (int32_t i = 0; i < 60 * 12; ++i)
        Frame({n.get()});
    SetGenericNpcObserver(nullptr);
    EXPECT_GT(Count.m_nVariations, 0);
}

// The timer holds the time left in the knock-back. With 0.3 s left a second one is refused; with
// 0.15 s left it is accepted and the timer starts again at 0.5 s. An NPC on its spawner path
// refuses it whatever the timer says.
TEST_F(GenericNpc, KnockBackRestartsOnlyWithinTheLastFifthOfASecond)
{
    auto n = Appeared({0, 0, 0});
    n->ApplyStateChange();
    ASSERT_TRUE(n->KnockBack());
    n->ApplyStateChange();
    EXPECT_EQ(n->m_nState, e_NpcStateKnockBack);
    n->m_fStateTimer = 0.3f;
    EXPECT_FALSE(n->KnockBack());
    n->m_fStateTimer = 0.15f;
    EXPECT_TRUE(n->KnockBack());
    EXPECT_FLOAT_EQ(n->m_fStateTimer, 0.5f);
    n->SetState(e_NpcStateSpawnerPath);
    EXPECT_FALSE(n->KnockBack());
}

TEST_F(GenericNpc, AnNpcThatMustSeeFirstPicksNobodyOffScreenUntilAnAlertWithItsFlag)
{
    // The player stands 400 units in front of the NPC, is turned towards it and is fully seen and
    // heard. Being off the screen is then the one thing left that keeps the NPC from picking it.
    CSandboxCharacter A("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, -4200}, {0, 0, 1});
    A.m_fSeen = A.m_fHeard = 1.0f;
    SetPlayers(&A, nullptr);
    // Behind the camera: never drawn.
    auto n = Appeared({0, 0, -3800}, {0, 0, -1});
    for (int32_t i = 0; i < 60; ++i)
        Frame({n.get()});
    EXPECT_FALSE(n->m_bDrawnThisFrame);
    EXPECT_EQ(n->GetTarget(), nullptr);
    // An alert without the flag leaves the NPC waiting to be seen, so half a second later it still
    // has no target.
    n->OnAlert(-1, 0.0f, false);
    for (int32_t i = 0; i < 30; ++i)
        Frame({n.get()});
    EXPECT_EQ(n->GetTarget(), nullptr);
    // Message 2 with its flag set; a threat that is not finite is ignored.
    SNetMsgIntFloatByte Alert;
    Alert.m_nA = -1;
    Alert.m_fF = std::nanf("");
    Alert.m_nC = 1;
    uint8_t aBytes[16] = {};
    // The packed size is kept because the buffer is larger than the message, and the handler is to
    // be given the true length.
    const int32_t nSize = Alert.Pack(aBytes, sizeof(aBytes));
    n->OnInstanceMessage(e_InstMsgAlert, aBytes, nSize);
    EXPECT_TRUE(n->m_bSeeFirst);
    Alert.m_fF = 0.0f;
    Alert.Pack(aBytes, sizeof(aBytes));
    // One byte short of the packed size: the message is refused and the flag stays as it was,
    // although the content is now good.
    n->OnInstanceMessage(e_InstMsgAlert, aBytes, nSize - 1);
    EXPECT_TRUE(n->m_bSeeFirst);
    n->OnInstanceMessage(e_InstMsgAlert, aBytes, nSize);
    EXPECT_FALSE(n->m_bSeeFirst);
    for (int32_t i = 0; i < 30; ++i)
        Frame({n.get()});
    EXPECT_EQ(n->GetTarget(), &A);
}

// With 5 attackers on A and 3 on B the difference is 2 and the NPC changes to B. With 5 and 4 it
// is 1 and the NPC keeps A, so players close to balance do not trade attackers back and forth.
TEST_F(GenericNpc, BookingSwitchesToThePlayerWithTwoAttackersFewer)
{
    CSandboxCharacter A("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, -2000}, {0, 0, 1});
    CSandboxCharacter B("playerB", e_CategoryPlayer, e_KindPlayer, {2000, 0, -2000}, {0, 0, 1});
    SetPlayers(&A, &B);
    PlaceAttackSlotsAroundPlayers();
    struct SCase
    {
        int32_t m_nOnA, m_nOnB;
        bool m_bSwitches;
    };
    for (const SCase c : {SCase{5, 3, true}, SCase{5, 4, false}})
    {
        // The holders of the previous case have been destroyed, so their slots are cleared before
        // the next ones book.
        ResetAttackSlotRings();
        PlaceAttackSlotsAroundPlayers();
        // Owns the holders for the whole case, because the rings are given plain pointers to them.
        std::vector<std::unique_ptr<CSandboxCharacter>> apHolders;
        for (int32_t i = 0; i < c.m_nOnA + c.m_nOnB; ++i)
        {
            apHolders.push_back(std::make_unique<CSandboxCharacter>("h", e_CategoryGenericNpc, e_KindWalkerZombie,
                                                                    SVector3{0, 0, 0}, SVector3{0, 0, 1}));
            // The first m_nOnA holders book on ring 0, around A, and the rest on ring 1, around B.
            // For 5 and 3, holders 0 to 4 go to A and 5 to 7 to B.
            GetAttackSlotRings(i < c.m_nOnA ? 0 : 1).FindFreeSlot({0, 0, 0}, apHolders.back().get(), 0);
        }
        auto n = Appeared({0, 0, -1300});
        n->SetTarget(&A);
        // A time already past makes the next call look at the balance at once instead of waiting
        // for its next check.
        n->m_fNextSlotCheckTime = -1.0f;
        // The call returns false in both cases, even when it switches, so the outcome is read from
        // the target.
        EXPECT_FALSE(n->BookAttackSlot(false));
        EXPECT_EQ(n->GetTarget(), c.m_bSwitches ? &B : &A) << c.m_nOnA << " against " << c.m_nOnB;
    }
}

TEST_F(GenericNpc, APlayerInStateFourSubStateTwentyThreeIsNeverAttackedButStaysTheTarget)
{
    CSandboxCharacter A("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, -2000}, {0, 0, 1});
    SetPlayers(&A, nullptr);
    auto n = Appeared({0, 0, -1900});
    n->SetTarget(&A);
    struct SCase
    {
        int32_t m_nState, m_nSub;
        bool m_bAttack;
    };
    // Static so that the query below can read it without a capture and still be passed as a plain
    // function.
    static SCase s_Case;
    SetPlayerStateQuery([](CCharacterMessage*, int32_t* s, int32_t* u) {
        *s = s_Case.m_nState;
        *u = s_Case.m_nSub;
        return true;
    });
    // State 20 bars an attack by itself. State 4 bars it only with certain sub-states: 22, 23 and
    // 26 do, 24 does not.
    for (const SCase c : {SCase{0, 0, true}, SCase{20, 0, false}, SCase{4, 22, false}, SCase{4, 23, false},
                          SCase{4, 26, false}, SCase{4, 24, true}})
    {
        s_Case = c;
        EXPECT_EQ(n->CanAttackTarget(), c.m_bAttack) << c.m_nState << "/" << c.m_nSub;
    }
    // Two seconds of frames with the player only 100 units in front: the NPC must not be in a
    // rush, but it must not have given up its target either.
    s_Case = {4, 23, false};
    for (int32_t i = 0; i < 120; ++i)
        Frame({n.get()});
    EXPECT_NE(n->m_nState, e_NpcStateRushWindUp);
    EXPECT_NE(n->m_nState, e_NpcStateRushDash);
    EXPECT_EQ(n->GetTarget(), &A);
}

// The off-screen clock is paused while the NPC is seen, not reset. It gathers 0.9 s, holds that
// for 30 frames on the screen, then 12 more frames off it make 1.1 s and pass the limit of 1 s.
// Had it been reset, those 12 frames would give only 0.2 s and the NPC would stay.
TEST_F(GenericNpc, OnScreenTheOffScreenClockKeepsItsTimeAndAFarNpcReturnsAfterOneSecond)
{
    auto n = Appeared({400, 0, -8600}, {0, 0, 1}); // 5100 behind the camera
    for (int32_t i = 0; i < 54; ++i)
        Frame({n.get()});
    const float fKept = n->m_fOffscreenTime;
    EXPECT_NEAR(fKept, 0.9f, 0.02f);
    EXPECT_FALSE(n->IsOutOfWorld());
    // Seen again (far, but on the screen): the clock stays.
    n->m_vPosition = {400, 0, 3000};
    for (int32_t i = 0; i < 30; ++i)
        Frame({n.get()});
    EXPECT_FLOAT_EQ(n->m_fOffscreenTime, fKept);
    n->m_vPosition = {400, 0, -8600};
    for (int32_t i = 0; i < 12; ++i)
        Frame({n.get()});
    EXPECT_TRUE(n->IsOutOfWorld());
    EXPECT_EQ(n->m_nState, e_NpcStateRemoved);
    // Taking from the pool must give back this very NPC, which shows it is ready for another life.
    EXPECT_EQ(m_Pool.Take(kGenericNpcKind, -1, -1, false), n.get());
}

// Far from every player (2000 units or more) a pool-managed NPC with the
// recycle flag goes back to the pool, unless the level is held; a nearer
// NPC, or one without the flag, stays in play.
TEST_F(GenericNpc, FarFromEveryPlayerItReturnsToThePoolUnlessTheLevelIsHeld)
{
    // The players are 6000 units apart, so the nearer one decides. At z = 4001 the NPC is 4001
    // from A but only 1999 from B and stays; at z = 3000 it is 3000 from both and goes.
    CSandboxCharacter A("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, 0}, {0, 0, 1});
    CSandboxCharacter B("playerB", e_CategoryPlayer, e_KindPlayer, {0, 0, 6000}, {0, 0, 1});
    SetPlayers(&A, &B);
    static bool s_bHeld = false;
    GetCharacterServices().m_fnLevelHeld = [] { return s_bHeld; };
    struct SCase
    {
        float m_fZ;
        bool m_bHeld;
        uint8_t m_bRecycleFlag;
        bool m_bRecycled;
    };
    for (const SCase c : {SCase{2000, false, 1, true}, SCase{3000, false, 1, true}, SCase{1999, false, 1, false},
                          SCase{4001, false, 1, false}, SCase{3000, true, 1, false}, SCase{3000, false, 0, false}})
    {
        auto n = Appeared({0, 0, c.m_fZ});
        n->m_Tuning.m_bDeactivateReset = c.m_bRecycleFlag;
        s_bHeld = c.m_bHeld;
        n->RecycleIfFarFromPlayers();
        // The flag is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(n->IsOutOfWorld(), c.m_bRecycled) << c.m_fZ << " held " << c.m_bHeld << " flag " << int(c.m_bRecycleFlag);
        EXPECT_EQ(n->m_nState == e_NpcStateRemoved, c.m_bRecycled) << c.m_fZ;
    }
    // The variable is static and outlives the test, so it is put back for a repeated run.
    s_bHeld = false;
}

// On a client the owner decides the states, so SetState does nothing there. StartDying is the
// exception: it takes effect on a client too, and from then on SetState works, which lets the
// death run to its end locally.
TEST_F(GenericNpc, ClientSetStateIsIgnoredUntilDyingStarts)
{
    auto n = Appeared({0, 0, 0});
    // Done while still the host; the NPC has to be idle before it becomes a client, since a client
    // could not set that state itself.
    n->ApplyStateChange();
    GetCharacterServices().m_fnIsHostOrOffline = [] { return false; };
    n->SetState(e_NpcStateChase);
    EXPECT_EQ(n->m_nState, e_NpcStateIdle);
    n->StartDying();
    EXPECT_EQ(n->m_nState, e_NpcStateDying);
    n->SetState(e_NpcStateDead);
    EXPECT_EQ(n->m_nState, e_NpcStateDead);
}

TEST_F(GenericNpc, StartDeadPlaysADeathAnimationUnlessAlreadyDeadAndRunsTheHandlerWithoutAnimation)
{
    auto n = Appeared({0, 0, 0});
    struct SAnims : SGenericNpcObserver
    {
        std::vector<int32_t> m_an;
        void OnAnimation(CGenericNpc&, int32_t a) override { m_an.push_back(a); }
    } Anims;
    SetGenericNpcObserver(&Anims);
    // Set beforehand to show that the event leaves an already chosen death style alone.
    n->m_nDeathStyle = 3;
    n->OnStartDeadEvent(-1, false);
    ASSERT_FALSE(Anims.m_an.empty());
    EXPECT_GE(Anims.m_an.back(), 3005);
    EXPECT_LE(Anims.m_an.back(), 3008);
    EXPECT_EQ(n->m_nState, e_NpcStateDying);
    EXPECT_EQ(n->m_nDeathStyle, 3);
    // Both fields are set, so the NPC counts as dead with no change pending. The second event then
    // plays no animation but still puts the NPC back in the dying state.
    n->m_nState = n->m_nPrevState = e_NpcStateDead;
    Anims.m_an.clear();
    n->OnStartDeadEvent(-1, false);
    SetGenericNpcObserver(nullptr);
    EXPECT_TRUE(Anims.m_an.empty());
    EXPECT_EQ(n->m_nState, e_NpcStateDying);
}

TEST_F(GenericNpc, ScriptMessagesWriteDeathIdleForTheirTimeAndRefuseWhatTheyCannotDo)
{
    // Neither parked nor brought into play, so its state is still -1, which message 100 reports as
    // 1.
    CTestGenericNpc n("n", {0, 0, 30000});
    SendNpcScript(n, 100, 3);
    ASSERT_EQ(g_anWrites.size(), 1u);
    EXPECT_EQ(g_anWrites[0], 1); // never appeared: state -1
    n.ParkInPool();
    n.m_vPosition = {10, 0, 20};
    SendNpcScript(n, 105, -1, 250);
    EXPECT_EQ(n.m_nState, e_NpcStateIdle);
    // The message carries its time in hundredths of a second: 250 becomes 2.5 s.
    EXPECT_FLOAT_EQ(n.m_fStateTimer, 2.5f);
    EXPECT_FLOAT_EQ(n.m_vPosition.x, 10.0f);
    SendNpcScript(n, 100, 3);
    EXPECT_EQ(g_anWrites.back(), 0);
    // A spawner that is not there: reported, nothing moves.
    std::string sReport;
    // Each report replaces the last one, so every check below sees the text of the message just
    // sent.
    GetLevelObjectServices().m_fnReport = [&](const std::string& s) { sReport = s; };
    SendNpcScript(n, 106, 12345);
    EXPECT_NE(sReport.find("le spawner n'a pas de polyline"), std::string::npos);
    EXPECT_FLOAT_EQ(n.m_vPosition.x, 10.0f);
    SendNpcScript(n, 109);
    EXPECT_NE(sReport.find("Unknow message (109)"), std::string::npos);
    SendNpcScript(n, 103);
    EXPECT_TRUE(n.IsOutOfWorld());
    EXPECT_EQ(m_Pool.Take(kGenericNpcKind, -1, -1, false), &n);
}

// Needs no world, only the wire functions. The writers pass bad values through unchanged, which
// lets the test build the bad messages with them; refusing is the reader's task.
TEST(NpcEvents, AppearAndDeathFieldsTravelAndBadOnesAreRefusedWhole)
{
    using namespace Network;
    SNpcAppearFields a;
    a.m_bFlag = true;
    a.m_vPoint = {1, -2, 3};
    a.m_nRelated = 0x123456;
    QelbrinTest::CMemoryOut o;
    WriteNpcAppearFields(o, a);
    QelbrinTest::CMemoryIn i(o.m_aBytes);
    SNpcAppearFields b;
    ASSERT_TRUE(ReadNpcAppearFields(i, &b, nullptr));
    EXPECT_TRUE(b.m_bFlag);
    EXPECT_FLOAT_EQ(b.m_vPoint.y, -2.0f);
    EXPECT_EQ(b.m_nRelated, 0x123456);

    SNpcDeadFields d;
    d.m_nKiller = -1; // none travels as -1
    d.m_nDeathStyle = 2;
    // The death style is on the wire only when both sides agree on the flag, so it is checked only
    // in that case.
    for (bool bStyle : {false, true})
    {
        QelbrinTest::CMemoryOut od;
        WriteNpcDeadFields(od, d, bStyle);
        QelbrinTest::CMemoryIn id(od.m_aBytes);
        SNpcDeadFields e;
        // Starts at another value, so the -1 below can only come from the message.
        e.m_nKiller = 7;
        ASSERT_TRUE(ReadNpcDeadFields(id, &e, bStyle, nullptr));
        EXPECT_EQ(e.m_nKiller, -1);
        if (bStyle)
        {
            EXPECT_EQ(e.m_nDeathStyle, 2);
        }
    }

    // Refused: a flag byte of 2, a point that is not finite or too far, a
    // related id beyond 24 bits, a truncated message, a death style out of
    // range. Nothing is written.
    auto Bytes = [](const SNpcAppearFields& f) {
        QelbrinTest::CMemoryOut w;
        WriteNpcAppearFields(w, f);
        return w.m_aBytes;
    };
    std::vector<std::vector<uint8_t>> aBad;
    auto v = Bytes(a);
    // The flag is the first byte, and only 0 and 1 are valid for it.
    v[0] = 2;
    aBad.push_back(v);
    SNpcAppearFields f = a;
    f.m_vPoint.x = std::nanf("");
    aBad.push_back(Bytes(f));
    f = a;
    f.m_vPoint.z = 2e6f;
    aBad.push_back(Bytes(f));
    f = a;
    // One more than 0xFFFFFF, the largest number 24 bits can hold.
    f.m_nRelated = 0x1000000;
    aBad.push_back(Bytes(f));
    v = Bytes(a);
    v.resize(v.size() - 2);
    aBad.push_back(v);
    for (const auto& bad : aBad)
    {
        QelbrinTest::CMemoryIn ib(bad);
        SNpcAppearFields g;
        // A marker: if it is still 99 after the refusal, the reader did not store a half-read
        // message.
        g.m_nRelated = 99;
        const char* sz = nullptr;
        EXPECT_FALSE(ReadNpcAppearFields(ib, &g, &sz));
        EXPECT_NE(sz, nullptr);
        EXPECT_EQ(g.m_nRelated, 99);
    }
    // Too large for a death style; the same fields with style 2 were accepted above.
    d.m_nDeathStyle = 300;
    QelbrinTest::CMemoryOut od;
    WriteNpcDeadFields(od, d, true);
    QelbrinTest::CMemoryIn id(od.m_aBytes);
    SNpcDeadFields e;
    EXPECT_FALSE(ReadNpcDeadFields(id, &e, true, nullptr));
}

// The packed size and order are fixed. The scale takes bytes 0 to 3, flags 3, 2 and 1 are bytes 4,
// 5 and 6, and the bone takes bytes 31 to 34, which adds up to 35.
TEST(NpcPayloads, HitMessageDefaultsAndWireOrderAndCheckedReads)
{
    SHitMessage m;
    EXPECT_FLOAT_EQ(m.m_fScale, 1.0f);
    EXPECT_EQ(m.m_nFlag3, 0);
    EXPECT_EQ(m.GetDataSize(), 35u);
    m.m_nBone = 7;
    m.m_nFlag1 = 1;
    uint8_t a[35] = {};
    ASSERT_EQ(m.Pack(a, sizeof(a)), 35);
    float fScale = 0.0f;
    std::memcpy(&fScale, a, 4);
    EXPECT_FLOAT_EQ(fScale, 1.0f); // scale first
    EXPECT_EQ(a[6], 1);            // flag 3, flag 2, then flag 1
    int32_t nBone = 0;
    std::memcpy(&nBone, a + 31, 4);
    EXPECT_EQ(nBone, 7); // bone last
    SHitMessage r;
    ASSERT_TRUE(r.UnpackChecked(a, sizeof(a)));
    EXPECT_EQ(r.m_nBone, 7);
    // One byte short is refused outright, however good the bytes present are.
    EXPECT_FALSE(r.UnpackChecked(a, 34));
    uint8_t bad[35];
    std::memcpy(bad, a, 35);
    const float fNan = std::nanf("");
    std::memcpy(bad, &fNan, 4);
    EXPECT_FALSE(r.UnpackChecked(bad, 35));
    std::memcpy(bad, a, 35);
    bad[5] = 2; // flag 2
    EXPECT_FALSE(r.UnpackChecked(bad, 35));
    // The refused reads leave the values of the last good one in place; the NaN was not stored.
    EXPECT_FLOAT_EQ(r.m_fScale, 1.0f);

    // The two shorts travel in reverse order: the second, 9, in bytes 0 and 1, and the first, 3,
    // in bytes 2 and 3. The -5 written at offset 2 below therefore lands in the first one, where a
    // negative value is refused.
    SShortPairMsg p;
    p.m_nFirst = 3;
    p.m_nSecond = 9;
    uint8_t b[4];
    ASSERT_EQ(p.Pack(b, 4), 4);
    int16_t nFirstOnWire = 0;
    std::memcpy(&nFirstOnWire, b, 2);
    EXPECT_EQ(nFirstOnWire, 9); // second first
    SShortPairMsg q;
    EXPECT_TRUE(q.UnpackChecked(b, 4));
    EXPECT_EQ(q.m_nFirst, 3);
    const int16_t nBad = -5;
    std::memcpy(b + 2, &nBad, 2);
    EXPECT_FALSE(q.UnpackChecked(b, 4));
}

// A spawner polyline longer than the path buffer: only the first 100
// points are taken, and the truncation is reported.
TEST_F(GenericNpc, ASpawnerPolylineLongerThanThePathBufferIsCutAndReported)
{
    CTestGenericNpc n("n", {0, 0, 0});
    SPolyline Line;
    // Each point's x is its own index, so x = 99 in the last buffer entry shows that the points
    // were copied from the start and in order.
    for (int32_t i = 0; i < 150; ++i)
        Line.m_aPoints.push_back({0u, SVector3{float(i), 0, 0}});
    std::string sReport;
    GetLevelObjectServices().m_fnReport = [&](const std::string& s) { sReport = s; };
    EXPECT_EQ(n.CopySpawnerPath(Line, 0x42), kGenericNpcPathNodes);
    EXPECT_FLOAT_EQ(n.m_aPathBuffer[99].x, 99.0f);
    EXPECT_NE(sReport.find("tronquee a 100"), std::string::npos) << sReport;
    Line.m_aPoints.resize(3);
    // Cleared so that the check below proves the short line made no report of its own.
    sReport.clear();
    EXPECT_EQ(n.CopySpawnerPath(Line, 0x42), 3);
    EXPECT_TRUE(sReport.empty());
}

namespace
{
// A kind that notes its enter and leave actions.
class CNotingNpc : public CTestGenericNpc
{
  public:
    CNotingNpc() : CTestGenericNpc("noting", {0, 0, 30000}) {}
    void OnStateEnter(int32_t p_nState) override
    {
        m_anActions.push_back(p_nState);
        CGenericNpc::OnStateEnter(p_nState);
    }
    void OnStateLeave(int32_t p_nState) override
    {
        // State numbers are positive, so a negative entry can only be a leave action. {1000,
        // -1000, 1007} reads as: entered 1000, left it, entered 1007.
        m_anActions.push_back(-p_nState);
        CGenericNpc::OnStateLeave(p_nState);
    }
    std::vector<int32_t> m_anActions; // entered states, and left ones negated
};

// A message as a peer could send it: the history group as given (count
// and states unchecked) with the health, then a movement at the point.
std::vector<uint8_t> RawMessage(int32_t p_nSequence, const std::vector<int32_t>& p_anStates, const SVector3& p_rAt,
                                float p_fHealth = 10.0f)
{
    // The order has to match what WriteFields sends: the numbering, the count and states, the
    // health, the animation layers and last the movement. The numbering is that of the newest
    // state in the list.
    QelbrinTest::CMemoryOut o;
    Network::WireWritePackedInt(o, p_nSequence);
    Network::WireWriteU8(o, static_cast<uint8_t>(p_anStates.size()));
    for (const int32_t n : p_anStates)
        Network::WireWritePackedInt(o, n);
    Network::WireWriteF32(o, p_fHealth);
    Network::WriteNpcAnimFields(o, Network::SNpcAnimFields()); // not drawn
    SNpcNetState s;
    s.m_vPosition = p_rAt;
    WriteNpcNetState(o, s);
    return o.m_aBytes;
}
} // namespace

// Each state the owner runs reaches the replica, which runs the leave and
// enter actions of each in order, catches up after a lost message, skips a
// late one, and refuses a bad message whole (no state, no movement).
TEST_F(GenericNpc, AReplicaRunsTheOwnersStatesInOrderAndRefusesABadMessageWhole)
{
    // One process plays both machines: this flag tells the services which side is running. Write
    // turns it on for the owner and Read turns it off for the replica.
    bool bOwner = true;
    GetCharacterServices().m_fnIsHostOrOffline = [&bOwner] { return bOwner; };
    auto pOwner = Appeared({0, 0, 0});
    bOwner = false;
    CNotingNpc Replica;
    Replica.AppearAt({0, 0, 0}, 0, -1);
    EXPECT_EQ(Replica.m_nState, -1) << "a replica waits for its owner's states";
    bOwner = true;
    // Writes m_nState directly because Read leaves the flag off, and SetState would then be
    // ignored. The change is applied before it is recorded, as the history holds states that have
    // run.
    auto Run = [&](int32_t p_nState) {
        pOwner->m_nState = p_nState;
        pOwner->ApplyStateChange();
        pOwner->RecordStateHistory();
    };
    auto Write = [&] {
        bOwner = true;
        QelbrinTest::CMemoryOut o;
        pOwner->WriteFields(o, false);
        return o.m_aBytes;
    };
    auto Read = [&](const std::vector<uint8_t>& p_aBytes) {
        bOwner = false;
        QelbrinTest::CMemoryIn i(p_aBytes);
        return Replica.ReadFields(i, 0.0f, false);
    };
    Run(e_NpcStateIdle);
    Run(e_NpcStateGoToSlot);
    Run(e_NpcStateWaitNearTarget); // two changes before the next write
    ASSERT_TRUE(Read(Write()));
    // The replica starts from -1, which has no leave action, so the list opens with an enter.
    EXPECT_EQ(Replica.m_anActions, (std::vector<int32_t>{1000, -1000, 1007, -1007, 1008}));
    Run(e_NpcStateRushWindUp);
    Run(e_NpcStateRushDash);
    // Holds the states up to number 5 and is kept back. The next message goes up to 7, so the
    // replica, which stands at 3, runs 4 to 7 from that one alone.
    const std::vector<uint8_t> aLost = Write();
    Run(e_NpcStateRushRecover);
    Run(e_NpcStateIdle);
    const std::vector<uint8_t> aLatest = Write();
    Replica.m_anActions.clear();
    ASSERT_TRUE(Read(aLatest));
    EXPECT_EQ(Replica.m_anActions,
              (std::vector<int32_t>{-1008, 1028, -1028, 1029, -1029, 1030, -1030, 1000}));
    Replica.m_anActions.clear();
    // Its newest state is number 5 and the replica is already at 7, so the history adds nothing,
    // while the movement is still taken.
    ASSERT_TRUE(Read(aLost)) << "a late message still moves the replica";
    EXPECT_TRUE(Replica.m_anActions.empty()) << "but runs no state again";
    EXPECT_EQ(Replica.m_nState, e_NpcStateIdle);

    const SVector3 vBefore = Replica.m_vPosition;
    // The next number the replica expects. Using it keeps the numbering right in the bad messages,
    // so that each is refused for its own fault.
    const int32_t nNext = pOwner->m_nStateSequence + 1;
    // One message may not carry nine states. The numbering sent with them is raised by 9, so that
    // the count alone is wrong.
    const std::vector<int32_t> an9(9, e_NpcStateChase);
    struct SBad
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_aBytes;
    };
    std::vector<uint8_t> aTruncated = RawMessage(nNext, {e_NpcStateChase}, {10, 0, 10});
    aTruncated.resize(2);
    std::vector<uint8_t> aBadMove = RawMessage(nNext, {e_NpcStateChase}, {std::nanf(""), 0, 10});
    const SBad aBad[] = {
        {"unknown state", RawMessage(nNext, {4000}, {10, 0, 10})},
        {"negative state", RawMessage(nNext, {-1}, {10, 0, 10})},
        {"more states than sent", RawMessage(nNext + 9, an9, {10, 0, 10})},
        {"more states than numbered", RawMessage(1, {e_NpcStateChase, e_NpcStateChase}, {10, 0, 10})},
        {"negative numbering", RawMessage(-5, {}, {10, 0, 10})},
        {"truncated", aTruncated},
        {"good states, bad movement", aBadMove},
        {"health not a number", RawMessage(nNext, {e_NpcStateChase}, {10, 0, 10}, std::nanf(""))},
        {"health infinite", RawMessage(nNext, {e_NpcStateChase}, {10, 0, 10}, -INFINITY)},
        {"health beyond bounds", RawMessage(nNext, {e_NpcStateChase}, {10, 0, 10}, 2.0e6f)},
    };
    const float fHealthBefore = Replica.m_fHealth;
    // All bad messages go to the same replica in turn. Each must leave the actions, state,
    // position and health untouched, which also means that good states followed by a bad movement
    // are not run first.
    for (const SBad& b : aBad)
    {
        EXPECT_FALSE(Read(b.m_aBytes)) << b.m_szWhat;
        EXPECT_TRUE(Replica.m_anActions.empty()) << b.m_szWhat;
        EXPECT_EQ(Replica.m_nState, e_NpcStateIdle) << b.m_szWhat;
        EXPECT_EQ(Replica.m_vPosition.x, vBefore.x) << b.m_szWhat;
        EXPECT_EQ(Replica.m_vPosition.z, vBefore.z) << b.m_szWhat;
        EXPECT_EQ(Replica.m_fHealth, fHealthBefore) << b.m_szWhat;
    }
    // The same history sent right is taken, with the owner's health.
    EXPECT_TRUE(Read(RawMessage(nNext, {e_NpcStateChase}, {10, 0, 10}, 7.5f)));
    EXPECT_EQ(Replica.m_fHealth, 7.5f);
    // The same number is accepted now, so the refused messages did not use it up.
    EXPECT_EQ(Replica.m_anActions, (std::vector<int32_t>{-1000, 1005}));
}

// The owner's latest states round-trip; the owner keeps at most its
// capacity and sends the newest, numbered over the NPC's whole existence.
TEST_F(GenericNpc, TheOwnersHistoryKeepsItsNewestStatesNumberedAcrossLives)
{
    auto pOwner = Appeared({0, 0, 0});
    // Even turns are idle and odd ones chase, so each turn is a real change and the 50th state, at
    // i = 49, is chase.
    for (int32_t i = 0; i < 50; ++i)
    {
        pOwner->m_nState = i % 2 == 0 ? e_NpcStateIdle : e_NpcStateChase;
        pOwner->RecordStateHistory();
        pOwner->RecordStateHistory(); // the same state again is no new entry
    }
    // The list stops growing at its capacity while the numbering counts every state ever recorded,
    // which is how a reader can tell which ones it has missed.
    EXPECT_EQ(pOwner->m_nStateHistoryCount, kStateHistoryCapacity);
    EXPECT_EQ(pOwner->m_nStateSequence, 50);
    QelbrinTest::CMemoryOut o;
    pOwner->WriteFields(o, false);
    QelbrinTest::CMemoryIn i(o.m_aBytes);
    Network::SNpcStateHistory h;
    ASSERT_TRUE(Network::ReadNpcStateHistory(i, &h, nullptr));
    EXPECT_EQ(h.m_nSequence, 50);
    ASSERT_EQ(h.m_nCount, Network::kNpcStateHistorySent);
    // The newest state is sent last: chase from i = 49, with idle from i = 48 just before it.
    EXPECT_EQ(h.m_anStates[Network::kNpcStateHistorySent - 1], e_NpcStateChase);
    EXPECT_EQ(h.m_anStates[Network::kNpcStateHistorySent - 2], e_NpcStateIdle);
    Network::SNpcAnimFields Anims;
    EXPECT_TRUE(Network::ReadNpcAnimFields(i, &Anims, nullptr)) << "the animation layers follow";
    SNpcNetState s;
    EXPECT_TRUE(ReadNpcNetState(i, &s, nullptr)) << "the movement follows";
    // A new life empties the list but keeps the numbering going.
    pOwner->Restart();
    pOwner->m_nState = e_NpcStateIdle;
    pOwner->RecordStateHistory();
    EXPECT_EQ(pOwner->m_nStateHistoryCount, 1);
    // Continues from 50. If a new life began again at 1, a replica already at 50 would take its
    // states for late ones and skip them.
    EXPECT_EQ(pOwner->m_nStateSequence, 51);
}
