// The generic NPC on two machines: the sandbox's owner process and the
// replica it forks exchange one message a frame over 127.0.0.1, and the
// replica must run the states its owner ran, in the same order.
#include <gtest/gtest.h>

#include <algorithm>

#include "npc_generic.h"
#include "support/udp_relay.h"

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

// Through a relay on 127.0.0.1 that drops one datagram in ten each way,
// four NPCs die one after the other: each death reaches the replica, whose
// NPCs all run the owner's states up to dying, and only the owner drops the
// loot, once for each.
TEST(GenericNpcPair, ThroughARelayDroppingATenthOfTheDatagramsEveryDeathIsSeenOnBothAndLootDropsOnce)
{
    CUdpRelay Relay(91);
    CUdpRelay::SFaults Faults;
    Faults.m_fDrop = 0.1;
    Relay.SetFaults(Faults);
    SPairOptions Options;
    Options.m_nNpcs = 4;
    Options.m_fnRoute = [&Relay](uint16_t p_nReplicaPort) -> uint16_t
    {
        if (!Relay.Start(p_nReplicaPort))
            return p_nReplicaPort;
        Relay.StartThread();
        return Relay.GetPort();
    };
    const SPairTrace t = RunGenericPairScenario(stdout, Options);
    Relay.StopThread();
    ASSERT_TRUE(t.m_sFailure.empty()) << t.m_sFailure;
    ASSERT_TRUE(t.m_bReplied);
    EXPECT_TRUE(t.m_bReplicaExited);
    const CUdpRelay::SCounts Counts = Relay.GetCounts();
    EXPECT_GT(Counts.m_nDropped, 20u) << "the path lost datagrams";
    EXPECT_GT(t.m_nUnansweredFrames, 0);
    ASSERT_EQ(t.m_aanOwnerStates.size(), 4u);
    ASSERT_EQ(t.m_aanReplicaStates.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_FALSE(t.m_aanOwnerStates[i].empty()) << i;
        EXPECT_EQ(t.m_aanOwnerStates[i].back(), e_NpcStateDying) << i;
        ASSERT_FALSE(t.m_aanReplicaStates[i].empty()) << i;
        EXPECT_EQ(t.m_aanReplicaStates[i].back(), e_NpcStateDying) << i;
        // What the replica ran is what the owner ran, in order: a lost
        // datagram's states come with the next one's history.
        EXPECT_EQ(t.m_aanReplicaStates[i], t.m_aanOwnerStates[i]) << i;
    }
    EXPECT_EQ(t.m_nReplicaDeadCount, 4);
    EXPECT_EQ(t.m_nReplicaRefused, 0);
    EXPECT_EQ(t.m_nOwnerLoot, 4);
    EXPECT_EQ(t.m_nReplicaLoot, 0);
}
