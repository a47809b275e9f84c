// The character base: the registry, the per-frame lists, the controllers,
// turning, the faction table, the attacker flags, special ground and the
// instance messages of every character.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/threat_table.h"
#include "game/objects/instance_payloads.h"
#include "npc_sandbox.h"
#include "support/level_object_harness.h"

using namespace NpcSandbox;

namespace
{
// Building a character also enters it in the registry, so the tests count on how many are alive.
// It faces +x, which the turning tests take as heading 0.
std::unique_ptr<CSandboxCharacter> Make(const char* p_szName = "c", SVector3 p = {0, 0, 0})
{
    return std::make_unique<CSandboxCharacter>(p_szName, e_CategoryGenericNpc, e_KindWalkerZombie, p,
                                               SVector3{1, 0, 0});
}

// The registry, frame lists and services are global, so they are reset both before and after each
// test. The members are destroyed only after TearDown, so the world still exists while the
// services are reset.
class CharacterBase : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        ResetCharacterServices();
        m_pWorld = CSandboxWorld::MakeStandard();
        m_pWorld->Install();
    }
    void TearDown() override
    {
        ResetCharacterServices();
        ResetCharacterLists();
    }
    LevelObjectTest::CServiceRecorder m_Services;
    std::unique_ptr<CSandboxWorld> m_pWorld;
};

// An ASSERT leaves only this helper, not the calling test. It is there to stop before a null entry
// is read on the next line.
void ExpectRegistryConsistent()
{
    for (int32_t i = 0; i < GetCharacterCount(); ++i)
    {
        ASSERT_NE(GetCharacter(i), nullptr);
        EXPECT_EQ(GetCharacter(i)->GetRegistryIndex(), i);
    }
}
} // namespace

TEST_F(CharacterBase, RegistryKeepsEveryCharacterAtItsIndexWhateverTheOrderOfDestruction)
{
    std::vector<std::unique_ptr<CSandboxCharacter>> a;
    for (int i = 0; i < 6; ++i)
        a.push_back(Make());
    ASSERT_EQ(GetCharacterCount(), 6);
    // These numbers index the vector, not the registry, whose order may have changed after the
    // first removal. Checking after each one catches a moved character that kept its old index.
    for (int nVictim : {2, 0, 3})
    {
        a[size_t(nVictim)].reset();
        ExpectRegistryConsistent();
    }
    EXPECT_EQ(GetCharacterCount(), 3);
}

TEST_F(CharacterBase, AFullRegistryReportsAndAnUnregisteredCharacterLeavesTheOthersAlone)
{
    std::vector<std::unique_ptr<CSandboxCharacter>> a;
    for (int i = 0; i < kMaxCharacters; ++i)
        a.push_back(Make());
    auto pExtra = Make("extra");
    EXPECT_TRUE(m_Services.Reported("Too many Characters (Player(s) and/or Npc). Max is 700"));
    EXPECT_EQ(GetCharacterCount(), kMaxCharacters);
    // -1 marks a character that got no place; its destructor must then leave the registry
    // untouched.
    EXPECT_EQ(pExtra->GetRegistryIndex(), -1);
    // Its end must not take another character's place out of the registry.
    CCharacterMessage* pLast = GetCharacter(kMaxCharacters - 1);
    pExtra.reset();
    EXPECT_EQ(GetCharacterCount(), kMaxCharacters);
    EXPECT_EQ(GetCharacter(kMaxCharacters - 1), pLast);
    ExpectRegistryConsistent();
    // More characters beyond the registry add no report until it had room again.
    const std::string sFull = "Too many Characters";
    auto pMore1 = Make("more"), pMore2 = Make("more");
    // Still one report after three refusals: the message is given once per filling-up.
    EXPECT_EQ(m_Services.CountReports(sFull), 1);
    // Frees one place. pIn takes it and fills the registry again, so refusing pOut brings the
    // second report.
    a.pop_back();
    auto pIn = Make("in"), pOut = Make("out");
    EXPECT_GE(pIn->GetRegistryIndex(), 0);
    EXPECT_EQ(pOut->GetRegistryIndex(), -1);
    EXPECT_EQ(m_Services.CountReports(sFull), 2);
}

TEST_F(CharacterBase, FrameListsHoldWhatRegisteredLastFrameUpToTheirCapacity)
{
    std::vector<std::unique_ptr<CSandboxCharacter>> a;
    // 201 is meant to overflow both lists. The first to register are kept, so entry 199 is a[199]
    // and entry 63 is a[63].
    for (int i = 0; i < 201; ++i)
        a.push_back(Make());
    for (auto& p : a)
    {
        p->RegisterActive();
        p->RegisterAttackable(7);
    }
    // Registrations gather in the next frame's list and cannot be seen until the swap.
    EXPECT_EQ(GetActiveCharacterCount(), 0);
    SwapCharacterFrameLists();
    EXPECT_EQ(GetActiveCharacterCount(), kActiveCharacterCapacity);
    EXPECT_EQ(GetActiveCharacter(199), a[199].get());
    EXPECT_EQ(GetAttackableCount(), kAttackableCapacity);
    int32_t nValue = 0;
    EXPECT_EQ(GetAttackable(63, &nValue), a[63].get());
    EXPECT_EQ(nValue, 7);
    // Nobody registered this frame: the next lists are empty.
    SwapCharacterFrameLists();
    EXPECT_EQ(GetActiveCharacterCount(), 0);
    EXPECT_EQ(GetAttackableCount(), 0);
    // A character that ends leaves the lists with it.
    a[0]->RegisterActive();
    a[1]->RegisterActive();
    SwapCharacterFrameLists();
    // Destroyed after the swap, so it has to be taken out of the current list; a[1] then moves up
    // to index 0.
    a[0].reset();
    ASSERT_EQ(GetActiveCharacterCount(), 1);
    EXPECT_EQ(GetActiveCharacter(0), a[1].get());
}

TEST_F(CharacterBase, ACharacterThatEndsIsForgottenByThreatTablesAndRings)
{
    auto pOwner = Make("owner");
    auto pAttacker = Make("attacker", {0, 0, -5000});
    auto pOther = Make("other", {0, 0, -5000});
    // With 5 against 1 pAttacker leads the table, so ChooseTarget can return pOther only once
    // pAttacker's entry is gone.
    pOwner->GetThreatTable()->AddThreat(pAttacker.get(), 5.0f);
    pOwner->GetThreatTable()->AddThreat(pOther.get(), 1.0f);
    CAttackSlotRings& oRings = GetAttackSlotRings(0);
    // The ring set is shared between tests, so slots taken earlier must be cleared before
    // occupants are counted.
    oRings.ResetSlots();
    oRings.m_pOwner = pOwner.get();
    ASSERT_NE(oRings.FindFreeSlot({0, 0, 0}, pAttacker.get(), 0), nullptr);
    pAttacker.reset();
    EXPECT_EQ(pOwner->GetThreatTable()->m_nAttackerCount, 1);
    EXPECT_EQ(pOwner->GetThreatTable()->m_aAttackers[0].m_pAttacker, pOther.get());
    EXPECT_EQ(oRings.CountOccupied(), 0);
    EXPECT_EQ(pOwner->GetThreatTable()->ChooseTarget(), pOther.get());
    pOwner.reset();
    // The rings outlive their owner, so its end has to clear the pointer to it.
    EXPECT_EQ(oRings.m_pOwner, nullptr);
}

TEST_F(CharacterBase, ControllersStaySortedByPriorityAndTheSeventeenthIsRefused)
{
    auto p = Make();
    int32_t nId = 0;
    // Ids 0 to 3 get priorities 1, 3, 2, 3. Sorted downwards that gives ids 1, 3, 2, 0, with equal
    // priorities kept in the order they were added.
    for (float f : {1.0f, 3.0f, 2.0f, 3.0f})
    {
        SControllerEntry e;
        e.m_nControllerId = nId++;
        e.m_fPriority = f;
        p->AddController(e);
    }
    ASSERT_EQ(p->GetControllerCount(), 4);
    const int32_t anExpected[4] = {1, 3, 2, 0}; // ids: the first 3 before the second
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p->GetController(i).m_nControllerId, anExpected[i]) << i;
    for (int i = 4; i < kMaxControllers; ++i)
        p->AddController(SControllerEntry());
    SControllerEntry oTop;
    // The highest priority of all, so a list that sorted it in before checking for room would show
    // it at the front.
    oTop.m_fPriority = 100.0f;
    p->AddController(oTop);
    EXPECT_EQ(p->GetControllerCount(), kMaxControllers);
    EXPECT_EQ(p->GetController(0).m_nControllerId, 1);
    EXPECT_EQ(m_Services.CountReports("le maximum est de 16."), 1);
    p->Restart();
    EXPECT_EQ(p->GetControllerCount(), 0);
}

TEST_F(CharacterBase, TurningTowardsAPointBehindStepsByTheTurnSpeedAndArrivesOnce)
{
    auto p = Make(); // faces +x
    // The small z puts the target just short of half a turn on the positive side, so the shorter
    // way round is not a tie.
    const SVector3 vBehind = {-100, 0, 0.001f};
    const float fSpeed = 3.0f; // radians per second, 1/60 s frames: 0.05 per call
    int nCalls = 0, nArrivals = 0;
    float fPrevious = 0.0f;
    for (; nCalls < 200; ++nCalls)
    {
        bool bArrived = false;
        const bool bTurned = p->TurnTowards(vBehind, 0.001f, fSpeed, 0, &bArrived);
        SVector3 d;
        p->GetMoveDirection(&d);
        const float fHeading = std::atan2(d.z, d.x);
        if (bTurned && nCalls > 0)
        {
            float fStep = std::fabs(fHeading - fPrevious);
            // atan2 jumps from pi to -pi. Going from 3.12 to -3.12 looks like 6.24, but the real
            // step is 2 pi - 6.24, about 0.043.
            if (fStep > 3.1415927f)
                fStep = 2.0f * 3.1415927f - fStep;
            EXPECT_LE(fStep, fSpeed / 60.0f + 1e-4f);
        }
        fPrevious = fHeading;
        nArrivals += bArrived ? 1 : 0;
        if (!bTurned || bArrived)
            break;
    }
    EXPECT_EQ(nArrivals, 1);
    // pi / 0.05 is 62.8, so the 63rd call arrives. The loop breaks before counting it, which
    // leaves 62.
    EXPECT_NEAR(nCalls, 62, 1); // pi / 0.05
    SVector3 d;
    p->GetMoveDirection(&d);
    EXPECT_NEAR(d.x, -1.0f, 1e-3f);
    // Forced senses: 1 turns negative, 2 turns positive.
    auto q = Make();
    // The target lies at +z, the short way being positive. Forced sense 1 must still go negative,
    // so a single call is enough to tell.
    q->TurnTowards({0, 0, 100}, 0.0f, fSpeed, 1);
    q->GetMoveDirection(&d);
    EXPECT_LT(d.z, 0.0f);
    auto r = Make();
    r->TurnTowards({0, 0, -100}, 0.0f, fSpeed, 2);
    r->GetMoveDirection(&d);
    EXPECT_GT(d.z, 0.0f);
}

TEST_F(CharacterBase, FactionTableAndTypeWordHelpers)
{
    struct SCase
    {
        int32_t m_nAttacker, m_nVictim;
        bool m_bAttacks;
    };
    // Each row is attacker, victim and expected answer. Kind 25 may attack 20 but not 11, so the
    // answer depends on both kinds and not on the attacker alone.
    const SCase aCases[] = {{25, 26, false}, {26, 3, true}, {25, 3, true},  {25, 20, true}, {25, 11, false},
                            {18, 17, false}, {18, 27, false}, {18, 3, true}, {19, 3, false}, {19, 19, false},
                            {19, 10, true},  {33, 33, false}, {33, 10, true}, {10, 19, true}};
    for (const SCase& c : aCases)
        EXPECT_EQ(CanKindAttackKind(c.m_nAttacker, c.m_nVictim), c.m_bAttacks) << c.m_nAttacker << " " << c.m_nVictim;

    auto p = Make();
    EXPECT_TRUE(IsGenericNpcInstance(p.get()));
    // Kind and category are set separately: changing one must keep the other. IsGenericNpcInstance
    // turns false here although the category is unchanged, so it looks at the kind too.
    SetGameKind(*p, 35);
    EXPECT_EQ(p->GetKind(), 35);
    EXPECT_EQ(p->GetCategory(), e_CategoryGenericNpc);
    EXPECT_FALSE(IsGenericNpcInstance(p.get()));
    SetGameCategory(*p, e_CategoryCinematicNpc);
    EXPECT_EQ(p->GetKind(), 35);
    EXPECT_EQ(AsCharacter(p.get()), p.get());
    SetGameCategory(*p, e_CategoryPickup);
    // The object is the same as before; AsCharacter goes by the stored category and not by the C++
    // type.
    EXPECT_EQ(AsCharacter(p.get()), nullptr);
}

TEST_F(CharacterBase, AttackerFlagsFillUpAndComeBackAtRestart)
{
    auto p = Make();
    for (int i = 0; i < kAttackerFlagCount; ++i)
    {
        ASSERT_EQ(FindFreeAttackerFlag(*p), i);
        // The search only finds a free flag and does not take it, so the caller has to set it or
        // would get the same index again.
        p->m_abAttackerFlags[i] = 1;
    }
    EXPECT_EQ(FindFreeAttackerFlag(*p), -1);
    p->Restart();
    EXPECT_EQ(FindFreeAttackerFlag(*p), 0);
}

TEST_F(CharacterBase, TimeOnTheSpecialGroundGrowsThereAndShrinksElsewhere)
{
    auto p = Make("walker", {600, 0, -900});
    const float dt = 0.5f;
    for (int i = 0; i < 4; ++i)
    {
        // The return value is not needed. The probe leaves behind the ground that
        // UpdateSpecialGround then goes by, so it has to come first in each round.
        m_pWorld->ProbeGround({600, 50, -900}, nullptr);
        p->UpdateSpecialGround(dt, true);
    }
    EXPECT_TRUE(p->IsOnSpecialMaterial());
    EXPECT_FLOAT_EQ(p->m_fSpecialGroundTime, 2.0f);
    // Not allowed: no time, and the flag stays off.
    p->UpdateSpecialGround(dt, false);
    EXPECT_FALSE(p->IsOnSpecialMaterial());
    // Time off the ground is taken away at the same rate: 2.0 - 0.5.
    EXPECT_FLOAT_EQ(p->m_fSpecialGroundTime, 1.5f);
    // Plain ground next to it: back down to zero, never below.
    for (int i = 0; i < 5; ++i)
    {
        // Three rounds bring 1.5 down to 0; the other two would show -1.0 if the time were not
        // held at zero.
        m_pWorld->ProbeGround({800, 50, -900}, nullptr);
        p->UpdateSpecialGround(dt, true);
    }
    EXPECT_FALSE(p->IsOnSpecialMaterial());
    EXPECT_FLOAT_EQ(p->m_fSpecialGroundTime, 0.0f);
}

TEST_F(CharacterBase, SoundMessagePlaysAtItsPointAndMessage189PutsTheShockOut)
{
    struct SPlayed
    {
        int32_t m_nId;
        SVector3 m_v;
        float m_fVolume, m_fPitch, m_fRef, m_fRolloff;
    };
    std::vector<SPlayed> aPlayed;
    // The hook writes to aPlayed by reference, so it may not be called once the test body has
    // ended. TearDown resets the services.
    GetCharacterServices().m_fnPlaySoundAt = [&](int32_t id, const SVector3& v, float a, float b, float c, float d) {
        aPlayed.push_back({id, v, a, b, c, d});
    };
    auto p = Make();
    SNetMsgSoundAtPos oSound;
    oSound.m_nSoundId = 214;
    oSound.m_fVolume = 0.5f;
    oSound.m_vPosition = {10, 20, 30};
    std::vector<uint8_t> aBytes(oSound.GetDataSize());
    // Pack returns the number of bytes written. It must fill the whole buffer, because the
    // receiver checks the payload size.
    ASSERT_EQ(oSound.Pack(aBytes.data(), static_cast<uint32_t>(aBytes.size())), static_cast<int32_t>(aBytes.size()));
    p->OnInstanceMessage(e_InstMsgSoundAtPos, aBytes.data(), static_cast<int32_t>(aBytes.size()));
    ASSERT_EQ(aPlayed.size(), 1u);
    EXPECT_EQ(aPlayed[0].m_nId, 214);
    EXPECT_FLOAT_EQ(aPlayed[0].m_v.y, 20.0f);
    EXPECT_FLOAT_EQ(aPlayed[0].m_fVolume, 0.5f);
    EXPECT_FLOAT_EQ(aPlayed[0].m_fPitch, 1.0f);
    EXPECT_FLOAT_EQ(aPlayed[0].m_fRef, 200.0f);
    EXPECT_FLOAT_EQ(aPlayed[0].m_fRolloff, 1.5f);
    // A payload of the wrong size is dropped.
    p->OnInstanceMessage(e_InstMsgSoundAtPos, aBytes.data(), static_cast<int32_t>(aBytes.size()) - 1);
    EXPECT_EQ(aPlayed.size(), 1u);

    p->m_bShockOn = true;
    // This message carries no data, so a null pointer with size 0 has to be accepted.
    p->OnInstanceMessage(189, nullptr, 0);
    EXPECT_FALSE(p->m_bShockOn);

    // Leaving the active list schedules the return 0.5 to 3 s later.
    m_pWorld->m_fTime = 10.0f;
    p->OnActivated();
    EXPECT_TRUE(p->m_bInActiveList);
    p->OnDeactivated();
    EXPECT_FALSE(p->m_bInActiveList);
    // The delay varies, so only its range can be checked: 10 + 0.5 to 10 + 3.
    EXPECT_GE(p->m_fReactivateTime, 10.5f);
    EXPECT_LE(p->m_fReactivateTime, 13.0f);
}
