// The generic NPC on two machines: the sandbox's owner process and the
// replica it forks exchange one message a frame over 127.0.0.1, and the
// replica must run the states its owner ran, in the same order.
#include <gtest/gtest.h>

#include <algorithm>

#include "npc_generic.h"

using namespace NpcSandbox;

TEST(GenericNpcPair, TheReplicaInASecondProcessRunsTheOwnersStatesInOrder)
{
    const SPairTrace t = RunGenericPairScenario(nullptr);
    ASSERT_TRUE(t.m_sFailure.empty()) << t.m_sFailure;
    ASSERT_TRUE(t.m_bReplied);
    EXPECT_TRUE(t.m_bReplicaExited);
    EXPECT_EQ(t.m_anReplicaStates, t.m_anOwnerStates);
    // The NPC came for the player: it approached, waited and rushed.
    for (const int32_t nState : {e_NpcStateIdle, e_NpcStateGoToSlot, e_NpcStateRushWindUp, e_NpcStateRushDash,
                                 e_NpcStateRushRecover})
        EXPECT_NE(std::find(t.m_anOwnerStates.begin(), t.m_anOwnerStates.end(), nState), t.m_anOwnerStates.end())
            << nState;
    EXPECT_EQ(t.m_nReplicaRefused, 1) << "the tampered message";
    // The owner's kill reaches the replica: both end dying, the replica's
    // health at 0, and only the owner drops the loot, once.
    ASSERT_FALSE(t.m_anOwnerStates.empty());
    EXPECT_EQ(t.m_anOwnerStates.back(), e_NpcStateDying);
    EXPECT_TRUE(t.m_bReplicaDead);
    EXPECT_EQ(t.m_nOwnerLoot, 1);
    EXPECT_EQ(t.m_nReplicaLoot, 0);
}
