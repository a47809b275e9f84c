/*
 * Checks replicated switches and events by running a host and a client in one process, joined by a
 * loopback link. Objects are made in pairs, one under each machine's context; a change on one side
 * becomes a message in a pipe, and each Net.Step runs a pass that lets the other side read it.
 * Creating, setting and firing take no context argument, so the tests put a CScopedContext in
 * force around them. The offline tests use a single context without a link and run the passes by
 * hand with ProcessEvents.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/base_switch.h"
#include "network/base_trigger.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "support/network_loopback.h"

using namespace Network;

namespace {

class CCountingEvent : public ReliableEvent {
public:
    // With p_bRegister false the event gets no slot, and Fire then leaves the handler alone, as
    // OfflineFireRunsHandlerOnlyWithSlot checks.
    explicit CCountingEvent(int32_t p_nChannel = 0, bool p_bRegister = true)
        : ReliableEvent(p_bRegister), m_nChannel(p_nChannel) {}
    void OnTrigger() override { ++m_nHandled; }
    // The channel is asked for through a virtual call, so one class can serve both the reliable
    // and the unreliable case.
    int32_t GetChannel() override { return m_nChannel; }

    int32_t m_nChannel;
    int32_t m_nHandled = 0;
};

// The same object as seen by each machine. The tests declare the loopback before the pair, so the
// objects are destroyed before the contexts they were made in.
template <typename T>
struct SPairOf {
    std::unique_ptr<T> m_pHost;
    std::unique_ptr<T> m_pClient;
};

// Builds the host's copy and then the client's, each under its own context, so objects are created
// in the same order on both machines. The arguments are used twice and must not be moved into the
// first object.
template <typename T, typename... Args>
SPairOf<T> MakePair(CNetLoopback& p_rNet, int16_t p_nOwner, Args... p_Args)
{
    SPairOf<T> Pair;
    {
        CScopedContext Scope(&p_rNet.m_Host);
        Pair.m_pHost = std::make_unique<T>(p_Args...);
        Pair.m_pHost->SetOwner(p_nOwner);
    }
    {
        CScopedContext Scope(&p_rNet.m_Client);
        Pair.m_pClient = std::make_unique<T>(p_Args...);
        Pair.m_pClient->SetOwner(p_nOwner);
    }
    return Pair;
}

}  // namespace

TEST(Switch, SetToCurrentValueDoesNothing)
{
    CNetLoopback Net;
    auto Pair = MakePair<ReliableSwitch>(Net, kPeerHost);
    CScopedContext Scope(&Net.m_Host);
    // A new switch is already false, so this is no change: no event slot is taken, no edge is
    // shown and the pass writes nothing to the pipe.
    Pair.m_pHost->Set(false);
    EXPECT_EQ(Pair.m_pHost->GetEventIndex(), -1);
    EXPECT_FALSE(Pair.m_pHost->BecameFalse());
    Update(Net.m_Host, true);
    EXPECT_EQ(Net.m_Link.GetPipe(kPeerHost, 0).Available(), 0u);
}

TEST(Switch, HostFlipReachesClientOnePassLater)
{
    CNetLoopback Net;
    auto Pair = MakePair<ReliableSwitch>(Net, kPeerHost);
    {
        CScopedContext Scope(&Net.m_Host);
        Pair.m_pHost->Set(true);
    }
    // The host sees its own change at once, before any pass has run.
    EXPECT_TRUE(Pair.m_pHost->BecameTrue());
    Net.Step();
    // The host's pass cleared its change; the client read the message, which
    // first prepares the opposite value.
    EXPECT_FALSE(Pair.m_pHost->BecameTrue());
    EXPECT_TRUE(Pair.m_pHost->Get());
    EXPECT_FALSE(Pair.m_pClient->Get());
    // The message has been received but not yet applied; the next pass uses it up and flips the
    // value.
    EXPECT_EQ(Pair.m_pClient->GetPendingToggles(), 1);
    Net.Step();
    EXPECT_TRUE(Pair.m_pClient->Get());
    EXPECT_TRUE(Pair.m_pClient->BecameTrue());
    // The event slot is given back once the flip is done, while the edge stays visible.
    EXPECT_EQ(Pair.m_pClient->GetEventIndex(), -1);
    Net.Steps(3);
    EXPECT_TRUE(Pair.m_pClient->BecameTrue());   // kept until the switch changes again

    {
        CScopedContext Scope(&Net.m_Host);
        Pair.m_pHost->Set(false);
    }
    Net.Steps(2);
    EXPECT_FALSE(Pair.m_pClient->Get());
    EXPECT_TRUE(Pair.m_pClient->BecameFalse());
}

TEST(Switch, TwoMessagesBeforeOnePassFlipInTwoPasses)
{
    CNetLoopback Net;
    auto Pair = MakePair<ReliableSwitch>(Net, kPeerHost);
    {
        CScopedContext Scope(&Net.m_Host);
        // The two calls cancel out in value, yet each sends its own message. The client counts 2
        // pending toggles and plays them one pass at a time, true and then false, so it misses
        // neither edge.
        Pair.m_pHost->Set(true);
        Pair.m_pHost->Set(false);
    }
    Net.Step();
    EXPECT_EQ(Pair.m_pClient->GetPendingToggles(), 2);
    Net.Step();
    EXPECT_TRUE(Pair.m_pClient->BecameTrue());
    Net.Step();
    EXPECT_TRUE(Pair.m_pClient->BecameFalse());
    EXPECT_FALSE(Pair.m_pClient->Get());
}

TEST(Switch, UnsetOwnerChangesOnlyLocally)
{
    CNetLoopback Net;
    auto Pair = MakePair<ReliableSwitch>(Net, kPeerNone);
    CScopedContext Scope(&Net.m_Host);
    Pair.m_pHost->Set(true);
    Update(Net.m_Host, true);
    EXPECT_TRUE(Pair.m_pHost->Get());
    // With no owner set the value changes on this machine, but nothing is written for the other
    // one.
    EXPECT_EQ(Net.m_Link.GetPipe(kPeerHost, 0).Available(), 0u);
}

TEST(Switch, ClientCannotFlipHostOwnedSwitch)
{
    CNetLoopback Net;
    auto Pair = MakePair<ReliableSwitch>(Net, kPeerHost);
    {
        CScopedContext Scope(&Net.m_Client);
        Pair.m_pClient->Set(true);   // not locally owned: ignored
    }
    EXPECT_FALSE(Pair.m_pClient->Get());
    // A forged toggle from the client is refused by the host.
    const auto aMessage = BuildObjectMessage(static_cast<uint16_t>(Pair.m_pHost->GetIndex()), kPeerClient, 0.0f, 0, 1, {1});
    // Written into the client's pipe by hand, because the client's own Set is ignored and would
    // send nothing.
    Net.m_Link.GetPipe(kPeerClient, 0).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
    // Two passes are enough for an accepted toggle to arrive and be applied, so a value still
    // false means refusal and not delay.
    Net.Steps(2);
    EXPECT_FALSE(Pair.m_pHost->Get());
    EXPECT_EQ(Pair.m_pHost->GetPendingToggles(), 0);
    // The refused message is counted once as dropped and leaves no pending toggle behind.
    EXPECT_EQ(Net.m_Host.m_Drops.m_nDropped, 1u);
}

TEST(Event, ReliableAndUnreliableEventsRunOnBothMachines)
{
    for (int32_t nChannel : {0, 1}) {
        SCOPED_TRACE(nChannel);
        CNetLoopback Net;
        auto Pair = MakePair<CCountingEvent>(Net, kPeerHost, nChannel, true);
        {
            CScopedContext Scope(&Net.m_Host);
            Pair.m_pHost->Fire(kAllPeers);
        }
        // The firing machine runs the handler inside Fire, before any pass.
        EXPECT_EQ(Pair.m_pHost->m_nHandled, 1);
        Net.Step();
        // The client's handler runs in the pass that reads the message, one pass before
        // WasTriggered becomes true. The step after that clears the flag and frees the slot.
        EXPECT_EQ(Pair.m_pClient->m_nHandled, 1);
        EXPECT_EQ(Net.m_Link.GetPipe(kPeerHost, nChannel).Available(), 0u);
        // Visible as triggered on the client in its next pass.
        Net.Step();
        EXPECT_TRUE(Pair.m_pClient->WasTriggered());
        Net.Step();
        EXPECT_FALSE(Pair.m_pClient->WasTriggered());
        EXPECT_EQ(Pair.m_pClient->GetEventIndex(), -1);
    }
}

TEST(Event, OwnerDecidesWhereTheHandlerRuns)
{
    CNetLoopback Net;
    auto Local = MakePair<CCountingEvent>(Net, kPeerNone);
    auto Shared = MakePair<CCountingEvent>(Net, kPeerShared);
    {
        CScopedContext Scope(&Net.m_Host);
        Local.m_pHost->Fire(kAllPeers);
        Shared.m_pHost->Fire(kAllPeers);
    }
    {
        CScopedContext Scope(&Net.m_Client);
        Shared.m_pClient->Fire(kAllPeers);
    }
    Net.Steps(2);
    EXPECT_EQ(Local.m_pHost->m_nHandled, 1);
    EXPECT_EQ(Local.m_pClient->m_nHandled, 0);
    // Either machine may fire a shared event, and it runs on both: one run from the own Fire and
    // one from the other machine's message make 2 on each side. The event without an owner runs
    // only where it was fired.
    EXPECT_EQ(Shared.m_pHost->m_nHandled, 2);
    EXPECT_EQ(Shared.m_pClient->m_nHandled, 2);
}

TEST(Event, OfflineFireRunsHandlerOnlyWithSlot)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    ASSERT_TRUE(Start(2));
    CCountingEvent Registered(0, true);
    CCountingEvent Unregistered(0, false);
    Registered.Fire(kAllPeers);
    Unregistered.Fire(kAllPeers);
    EXPECT_EQ(Registered.m_nHandled, 1);
    EXPECT_EQ(Unregistered.m_nHandled, 0);
}

TEST(Event, FiringTwiceKeepsTriggeredForTwoPasses)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    ASSERT_TRUE(Start(2));
    CCountingEvent Event;
    Event.Fire(kAllPeers);
    Event.Fire(kAllPeers);
    std::vector<bool> aTriggered;
    for (int i = 0; i < 4; ++i) {
        ProcessEvents();
        aTriggered.push_back(Event.WasTriggered());
    }
    // Each Fire is good for one pass: two fires give true in passes 1 and 2, then false in 3 and
    // 4, after which the slot is free.
    EXPECT_EQ(aTriggered, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(Event.GetEventIndex(), -1);

    SetEventsEnabled(false);
    Event.Fire(kAllPeers);
    ProcessEvents();
    EXPECT_FALSE(Event.WasTriggered());
    SetEventsEnabled(true);
}

TEST(EventTable, FullTableRefusesAndReports)
{
    struct SNullEvent : INetworkEvent {
        void Process() override {}
    };
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    // Sized once and never grown, because the table is given pointers to the elements and a
    // reallocation would leave them dangling.
    std::vector<SNullEvent> aEvents(kEventTableSize);
    for (SNullEvent& rEvent : aEvents) ASSERT_NE(AddEvent(&rEvent), -1);
    SNullEvent Extra;
    EXPECT_EQ(AddEvent(&Extra), -1);
    // Any slot in use would do. Only this one is free afterwards, so the next AddEvent has to
    // return the same index.
    RemoveEvent(17);
    EXPECT_EQ(AddEvent(&Extra), 17);
}
