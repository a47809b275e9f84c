// Attack-slot rings round a player and side-step probes round obstacles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "npc_sandbox.h"
#include "render/engine/random.h"
#include "support/level_object_harness.h"

using namespace NpcSandbox;

namespace
{
std::unique_ptr<CSandboxCharacter> Npc(SVector3 p)
{
    return std::make_unique<CSandboxCharacter>("npc", e_CategoryGenericNpc, e_KindWalkerZombie, p, SVector3{1, 0, 0});
}

SAttackSlot* SlotAt(CAttackSlotRings& r, int32_t p_nRing, int32_t p_nIndex)
{
    SAttackSlot* p = r.GetFirstSlot(p_nRing);
    for (int32_t i = 0; i < p_nIndex && p != nullptr; ++i)
        p = p->m_pNext;
    return p;
}
} // namespace

TEST(AttackSlotRings, SlotsAndTheirOrder)
{
    CAttackSlotRings r;
    const int anCounts[3] = {2, 4, 8};
    for (int nRing = 0; nRing < 3; ++nRing)
    {
        int n = 0;
        for (SAttackSlot* p = r.GetFirstSlot(nRing); p != nullptr; p = p->m_pNext, ++n)
            EXPECT_EQ(p->m_nRing, nRing);
        EXPECT_EQ(n, anCounts[nRing]);
    }
    // Newest first: ring 2 runs 315, 270, ... 0.
    EXPECT_NEAR(SlotAt(r, 2, 0)->m_fAngle, 315.0f / 360.0f * 6.2831855f, 1e-5f);
    EXPECT_NEAR(SlotAt(r, 2, 7)->m_fAngle, 0.0f, 1e-6f);
    EXPECT_NEAR(SlotAt(r, 1, 0)->m_fAngle, 300.0f / 360.0f * 6.2831855f, 1e-5f);
    EXPECT_TRUE(CAttackSlotRings::IsInnerRing(SlotAt(r, 0, 1)));
    EXPECT_FALSE(CAttackSlotRings::IsInnerRing(SlotAt(r, 1, 0)));
}

TEST(AttackSlotRings, BookingFallsOutwardAndMovingInwardRespectsTheCaps)
{
    ResetCharacterLists();
    CAttackSlotRings r;
    auto pOwner = Npc({0, 0, 0});
    r.m_pOwner = pOwner.get();
    r.PlaceSlotsAround({0, 0, 0});
    std::vector<std::unique_ptr<CSandboxCharacter>> a;
    for (int i = 0; i < 6; ++i)
        a.push_back(Npc({1000, 0, 0}));
    // The first takes ring 0 (the slot at 0 degrees, nearest); the second
    // finds ring 0 full at its cap of 1 and gets ring 1's nearest.
    SAttackSlot* p0 = r.FindFreeSlot({1000, 0, 0}, a[0].get(), 0);
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->m_nRing, 0);
    EXPECT_NEAR(p0->m_vPoint.x, 130.0f, 1e-3f);
    SAttackSlot* p1 = r.FindFreeSlot({1000, 0, 0}, a[1].get(), 0);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->m_nRing, 1);
    EXPECT_NEAR(p1->m_fAngle, 30.0f / 360.0f * 6.2831855f, 1e-5f);
    for (int i = 2; i < 5; ++i)
        ASSERT_EQ(r.FindFreeSlot({1000, 0, 0}, a[size_t(i)].get(), 1)->m_nRing, 1);
    EXPECT_EQ(r.CountOccupied(1), 4);
    SAttackSlot* p5 = r.FindFreeSlot({1000, 0, 0}, a[5].get(), 0);
    ASSERT_NE(p5, nullptr);
    EXPECT_EQ(p5->m_nRing, 2);
    // Ring 1 is full: the ring-2 slot stays where it is.
    EXPECT_EQ(r.MoveInward(p5), p5);
    // With one ring-1 slot free again, it moves to the free one nearest in angle.
    p1->m_pOccupant = nullptr;
    EXPECT_EQ(r.MoveInward(p5), p1);
    EXPECT_EQ(r.MoveInward(p0), p0); // ring 0 stays
    EXPECT_EQ(r.CountOccupied(), 5);
    // Without a point the nearest occupant is the one on ring 0.
    a[0]->m_vPosition = {130, 0, 0};
    EXPECT_EQ(r.FindNearestOccupant(), a[0].get());
    // Beyond 100 units the ring-0 occupant qualifies; beyond 200 none does.
    EXPECT_EQ(r.FindOccupiedSlotBeyond(100.0f, {0, 0, 0}), p0);
    EXPECT_EQ(r.FindOccupiedSlotBeyond(200.0f, {0, 0, 0}), nullptr);
    r.Release(a[0].get());
    // Ring 0 empty: a free slot of ring 0 is offered, nobody written in it.
    SAttackSlot* pFree = r.FindOccupiedSlotBeyond(200.0f, {-500, 0, 0});
    ASSERT_NE(pFree, nullptr);
    EXPECT_EQ(pFree->m_nRing, 0);
    EXPECT_EQ(pFree->m_pOccupant, nullptr);
    // An unusable slot is never offered.
    SlotAt(r, 0, 0)->m_bUsable = 0;
    SlotAt(r, 0, 1)->m_bUsable = 0;
    EXPECT_NE(r.FindFreeSlot({0, 0, 0}, nullptr, 0)->m_nRing, 0);
    r.ResetSlots();
    EXPECT_EQ(r.CountOccupied(), 0);
    EXPECT_EQ(SlotAt(r, 0, 0)->m_bUsable, 1);
    // Player indices other than 1 share the first set.
    EXPECT_EQ(&GetAttackSlotRings(3), &GetAttackSlotRings(0));
    EXPECT_NE(&GetAttackSlotRings(1), &GetAttackSlotRings(0));
}

TEST(SideStepProbes, TheRayBudgetIsSharedAndThePoolHoldsEight)
{
    EXPECT_EQ(SideStepShare(0, 3), 3);
    EXPECT_EQ(SideStepShare(1, 3), 4);
    EXPECT_EQ(SideStepShare(2, 3), 3);
    for (int n = 1; n <= kSideStepProbeCount; ++n)
    {
        int nSum = 0;
        for (int i = 0; i < n; ++i)
            nSum += SideStepShare(i, n);
        EXPECT_EQ(nSum, kSideStepRaysPerFrame) << n;
    }
    // Three probes in open ground that never finds the floor: each step is
    // one ray pair, so the steps each probe makes in a frame are its share.
    ResetCharacterServices();
    ResetSideStepProbes();
    int nRays = 0;
    GetCharacterServices().m_fnSegmentBlocked = [&nRays](const SVector3&, const SVector3& b) {
        ++nRays;
        return b.y > 0.0f; // the forward leg is blocked
    };
    SSideStepProbe* ap[kSideStepProbeCount];
    for (auto& p : ap)
        p = StartSideStepProbe({0, 0, 0}, {0, 0, 2500}, 50.0f);
    EXPECT_EQ(StartSideStepProbe({0, 0, 0}, {0, 0, 100}, 50.0f), nullptr);
    // A far target is searched towards the point 1000 units along the line.
    EXPECT_FLOAT_EQ(ap[0]->m_fLength, 1000.0f);
    EXPECT_FLOAT_EQ(ap[0]->m_vEnd.z, 1000.0f);
    EXPECT_FLOAT_EQ(ap[0]->m_vEnd.y, 50.0f);
    for (int i = 3; i < kSideStepProbeCount; ++i)
        ap[i]->Release();
    UpdateSideStepProbes();
    EXPECT_EQ(nRays, kSideStepRaysPerFrame);
    ResetSideStepProbes();
    ResetCharacterServices();
}

TEST(NpcSandboxRings, OccupancyAndSideStepsRoundTheWalls)
{
    LevelObjectTest::CServiceRecorder oServices;
    const SRingsTrace t = RunRingsScenario(stdout);
    // Fifteen walkers: 1 + 4 + 8 slots, the last two find none.
    EXPECT_EQ(t.m_anOccupied[0], 1);
    EXPECT_EQ(t.m_anOccupied[1], 4);
    EXPECT_EQ(t.m_anOccupied[2], 8);
    ASSERT_EQ(t.m_anBookedRing.size(), 15u);
    EXPECT_EQ(t.m_anBookedRing[0], 0);
    EXPECT_EQ(t.m_anBookedRing[13], -1);
    EXPECT_EQ(t.m_anBookedRing[14], -1);
    // Round the short wall: the offset grows by 100 until a detour is found.
    ASSERT_FALSE(t.m_afShortWallOffsets.empty());
    EXPECT_EQ(t.m_nShortWallResult, 1);
    for (size_t i = 0; i < t.m_afShortWallOffsets.size(); ++i)
        EXPECT_FLOAT_EQ(t.m_afShortWallOffsets[i], 100.0f * float(i + 1));
    EXPECT_GT(t.m_afShortWallOffsets.back(), 300.0f); // the wall is 600 wide
    EXPECT_GT(std::fabs(t.m_vShortWallPoint.x), 300.0f);
    // The long wall: every offset up to 800 on both sides fails.
    EXPECT_EQ(t.m_nLongWallResult, 2);
    ASSERT_EQ(t.m_afLongWallOffsets.size(), 8u);
    EXPECT_FLOAT_EQ(t.m_afLongWallOffsets.back(), 800.0f);
    EXPECT_TRUE(oServices.m_asReports.empty());
}

TEST(SideStepProbes, BothSidesAreTriedAtEachOffsetBeforeItGrows)
{
    ResetCharacterServices();
    ResetSideStepProbes();
    std::vector<std::pair<float, float>> aTries; // offset, side (+1 A, -1 B)
    SSideStepProbe* p = nullptr;
    GetCharacterServices().m_fnSegmentBlocked = [&](const SVector3& a, const SVector3& b) {
        if (a.y == b.y)
            aTries.push_back({p->m_fOffset, p->m_nPhase >= 4 ? -1.0f : 1.0f});
        return a.y == b.y; // every lateral leg blocked
    };
    for (int nSeed : {1, 2, 3, 4})
    {
        aTries.clear();
        SeedRandom(static_cast<uint32_t>(nSeed));
        p = StartSideStepProbe({0, 0, 0}, {0, 0, 500}, 50.0f);
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 10 && !p->IsDone(); ++i)
            UpdateSideStepProbes();
        ASSERT_TRUE(p->IsDone());
        EXPECT_EQ(p->m_nResult, 2);
        ASSERT_EQ(aTries.size(), 16u);
        for (size_t i = 0; i < aTries.size(); ++i)
        {
            EXPECT_FLOAT_EQ(aTries[i].first, 100.0f * float(i / 2 + 1));
            EXPECT_NE(aTries[i].second, i % 2 == 0 ? aTries[i + 1].second : aTries[i - 1].second);
        }
        p->Release();
    }
    ResetCharacterServices();
}
