/*
 * Feeds events to the script machine through the free functions and checks what they leave behind:
 * volume membership, variables, block flags, recorded stacks and the messages of the next tick.
 * The tests share one source whose block posts 1 when a watched object wakes it, so "1()" means
 * woken and an empty list means not. Without a link, events act on the tables at once. The online
 * tests set a link, reset the network sync and leave direct mode, in that order, after which
 * events go to the local peer's stack instead.
 */
#include <gtest/gtest.h>

#include "script/script_network.h"
#include "script/zun_script.h"
#include "support/script_assembly.h"

using namespace ZunScript;

namespace {

using Strings = std::vector<std::string>;

// A network layer stand-in: a local peer id and nothing else.
class CFakeLink : public IScriptNetLink {
public:
    explicit CFakeLink(int16_t p_nPeer) : m_nPeer(p_nPeer) {}
    int16_t GetLocalPeerId() const override { return m_nPeer; }
    int GetMaxPeerCount() const override { return 2; }
    void CreateObjects(CScriptMachine&, int) override {}
    void SendStackNow(int) override { ++m_nSent; }
    int16_t m_nPeer;
    int m_nSent = 0;
};

// Indices follow the order of declaration: volume a is 0 and b is 1. The jump at the head of the
// block leads to the part run on a wake; the stop after it is all the initialisation there is.
const char* const k_pszSource = R"(
.volume a watchers=b0
.volume b watchers=b0
.collision plate watchers=b0
.var v 0 watchers=b0
.block b0
    jump run
    stop
run:
    push 1
    post 1
    stop
)";

}  // namespace

TEST(ScriptEvents, DirectModeAppliesAtOnceAndQueriesAnswerFalse) {
    CScriptTestMachine m(k_pszSource);
    // The volume enter and the variable write below both wake b0 before the one update, yet it
    // posts once. The queries look for recorded events, and direct mode records none, so even the
    // enter just posted is not found.
    PostMessage(e_ScriptSync_VolumeEnter, 900, 0, 5);
    EXPECT_TRUE(IsInVolume(0, 5));
    EXPECT_FALSE(QueryMessage(e_ScriptSync_VolumeEnter, 900, 0, 5));
    EXPECT_FALSE(QueryMessage(e_ScriptSync_VolumeLeave, 900, 0, 5));
    EXPECT_FALSE(IsPersoEnterPending(0, 5));
    SetVariable(0, 4);
    EXPECT_EQ(m.m_Machine.GetVariable(0), 4);
    EXPECT_EQ(m.Tick(), (Strings{"1()"}));
}

TEST(ScriptEvents, BlockFlagEventsWakeOnlyOnChange) {
    CScriptTestMachine m(k_pszSource);
    PushEvent2(e_ScriptEvent_SetBlockFlags, 0, 0x3);
    EXPECT_EQ(m.m_Machine.GetBlockFlags(0), 3u);
    EXPECT_EQ(m.Tick(), (Strings{"1()"}));
    PushEvent2(e_ScriptEvent_SetBlockFlags, 0, 0x1);  // already set: no wake
    // Testing a flag leaves the value at 3, so b0 sleeps on. Clearing 0x2 makes it 1 and wakes the
    // block, while the later reset takes it to 0 without a wake.
    PushEvent2(e_ScriptEvent_TestBlockFlags, 0, 0x1);
    EXPECT_EQ(m.Tick(), Strings{});
    PushEvent2(e_ScriptEvent_ClearBlockFlags, 0, 0x2);
    EXPECT_EQ(m.m_Machine.GetBlockFlags(0), 1u);
    EXPECT_EQ(m.Tick(), (Strings{"1()"}));
    PushEvent2(e_ScriptEvent_ResetBlockFlags, 0, 0);
    EXPECT_EQ(m.m_Machine.GetBlockFlags(0), 0u);
    EXPECT_EQ(m.Tick(), Strings{});
}

TEST(ScriptEvents, EventsNamingObjectsOutsideTheTablesAreDropped) {
    CScriptTestMachine m(k_pszSource);
    CScriptReportCapture reports;
    PostVolumePersoEnter(7, 5);
    PostCollisionPress(3, 5);
    SetVariable(9, 1);
    PushEvent2(e_ScriptEvent_SetBlockFlags, 4, 1);
    SetVariable(0xFFFFFF, 1);  // the "no variable" index is ignored quietly
    // Five events were sent and four are reported.
    EXPECT_EQ(reports.m_aLines.size(), 4u);
    EXPECT_EQ(m.Tick(), Strings{});
    EXPECT_FALSE(IsInVolume(7, 5));
}

TEST(ScriptEvents, OnlineOnlyLocalEntitiesAreRecordedAndQueriesSeeThem) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink client(1);
    m.m_Machine.GetNetwork().SetLink(&client);
    ResetNetworkSync();
    SetEntityLocalTest([](uint32_t p_nEntity) { return p_nEntity == 5; });
    LeaveDirectMode();
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    ASSERT_EQ(net.GetLocalStack(), 1);
    // The stack need not be empty once direct mode is left, so the checks below count from this
    // size.
    const uint32_t nBase = net.GetStack(1)->GetSize();

    SetVariable(0, 3);              // entity-less: recorded by the host only
    PostVolumePersoEnter(0, 6);     // the other machine's entity
    EXPECT_EQ(net.GetStack(1)->GetSize(), nBase);
    PostVolumePersoEnter(0, 5);
    EXPECT_EQ(net.GetStack(1)->GetSize(), nBase + 1);
    EXPECT_FALSE(IsInVolume(0, 5));  // not applied until replayed
    EXPECT_TRUE(IsPersoEnterPending(0, 5));
    EXPECT_FALSE(IsPersoLeavePending(0, 5));

    // LeaveAllVolumes issues a leave for the volume with a pending enter only.
    LeaveAllVolumes(5);
    EXPECT_EQ(net.GetStack(1)->GetSize(), nBase + 2);
    EXPECT_FALSE(IsPersoEnterPending(0, 5));
    // The recorded leave has settled the pending enter, so a second call finds nothing to leave
    // and records nothing.
    LeaveAllVolumes(5);
    EXPECT_EQ(net.GetStack(1)->GetSize(), nBase + 2);

    // Trigger shapes: enter pending, then message-in of the open tick.
    PostMessage(e_ScriptSync_VolumeEnter, 900, 1, 5);
    EXPECT_TRUE(QueryMessage(e_ScriptSync_VolumeEnter, 900, 1, 5));
    EXPECT_FALSE(QueryMessage(e_ScriptSync_VolumeMessageIn, 900, 1, 5));
    PostMessage(e_ScriptSync_VolumeMessageIn, 900, 1, 5);
    EXPECT_TRUE(QueryMessage(e_ScriptSync_VolumeMessageIn, 900, 1, 5));
    PostMessage(e_ScriptSync_VolumeLeave, 900, 1, 5);
    EXPECT_FALSE(QueryMessage(e_ScriptSync_VolumeEnter, 900, 1, 5));
    // The query for a leave answers false even right after one was posted; the enter query above
    // turns false because that leave cancels it.
    EXPECT_FALSE(QueryMessage(e_ScriptSync_VolumeLeave, 900, 1, 5));
    // Locals are destroyed in reverse order, so the link dies before the machine and has to be
    // unhooked first.
    m.m_Machine.GetNetwork().SetLink(nullptr);
}

TEST(ScriptEvents, FreezeDropsEventsAndHoldsTheTick) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink host(0);
    m.m_Machine.GetNetwork().SetLink(&host);
    ResetNetworkSync();
    LeaveDirectMode();
    EXPECT_EQ(host.m_nSent, 1);
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    const uint32_t nSize = net.GetStack(0)->GetSize();
    SetFreeze(true);
    SetVariable(0, 1);
    EXPECT_EQ(net.GetStack(0)->GetSize(), nSize);
    const uint16_t nTick = GetCurrentTick();
    // A frozen tick does not advance: EndTick hands back the same number, and one more after the
    // thaw.
    EXPECT_EQ(EndTick(), nTick);
    SetFreeze(false);
    EXPECT_EQ(EndTick(), nTick + 1);
    m.m_Machine.GetNetwork().SetLink(nullptr);
}

TEST(ScriptEvents, TriggerShapesFeedEnterInAndLeave) {
    CScriptTestMachine m(k_pszSource);
    FeedTriggerVolume(900, 1, 5, false);  // outside and not in: nothing
    EXPECT_FALSE(IsInVolume(1, 5));
    FeedTriggerVolume(900, 1, 5, true);
    EXPECT_TRUE(IsInVolume(1, 5));
    FeedTriggerVolume(900, 1, 5, true);  // message-in
    EXPECT_EQ(m.m_Machine.GetEntries().Find(GetVolume(1)->m_nEntryHead, 5)->m_nFlags & 0x04, 0x04u);
    m.Tick();
    FeedTriggerVolume(900, 1, 5, false);  // leave
    EXPECT_FALSE(IsInVolume(1, 5));
    m.Tick();
    // Membership reads false as soon as the leave is fed; the entry count is checked after an
    // update has run.
    EXPECT_EQ(GetVolume(1)->m_nCount, 0);
}

// A client without the world's entity test records no entity event: it says
// so once instead of failing silently.
TEST(ScriptEvents, ClientWithoutAnEntityTestSaysSoOnce) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink client(1);
    m.m_Machine.GetNetwork().SetLink(&client);
    ResetNetworkSync();
    LeaveDirectMode();
    CScriptReportCapture reports;
    PostVolumePersoEnter(0, 100);
    PostVolumePersoEnter(0, 101);
    size_t nLines = 0;
    for (const std::string& s : reports.m_aLines) nLines += s.find("no entity test installed") != std::string::npos;
    EXPECT_EQ(nLines, 1u);
    EXPECT_EQ(m.m_Machine.GetNetwork().GetStack(1)->GetSize(), 1u);  // the end of tick 0 only
    m.m_Machine.GetNetwork().SetLink(nullptr);
}
