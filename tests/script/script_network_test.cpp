/*
 * Exercises the recording and exchange of script events between peer 0, the host, and peer 1, the
 * client, from a single ring up to a whole snapshot transfer. Posted events are recorded in the
 * local peer's stack, WriteStack turns them into bytes, ReadStack checks and stores them on the
 * other side, and ProcessTick applies a tick once the active stacks have closed it with an
 * end-of-tick entry. The free functions work on the current machine. The usual set-up attaches a
 * link, calls ResetNetworkSync and then LeaveDirectMode, which records the first end-of-tick
 * entry.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "network/network_update.h"
#include "network/object_manager.h"
#include "script/message_stack.h"
#include "script/script_network.h"
#include "script/script_runner.h"
#include "script/script_sync.h"
#include "script/zun_script.h"
#include "support/network_loopback.h"
#include "support/script_assembly.h"

using namespace ZunScript;

namespace {

using Strings = std::vector<std::string>;

// Connection with a settable peer id, two peers and empty send and create calls. Nothing leaves a
// ring through it, so a test decides itself when WriteStack and ReadStack run. The id may change
// while the link is attached, and SelectLocalStack then picks it up.
class CFakeLink : public IScriptNetLink {
public:
    explicit CFakeLink(int16_t p_nPeer) : m_nPeer(p_nPeer) {}
    int16_t GetLocalPeerId() const override { return m_nPeer; }
    int GetMaxPeerCount() const override { return 2; }
    void CreateObjects(CScriptMachine&, int) override {}
    void SendStackNow(int) override {}
    int16_t m_nPeer;
};

class CMemoryOut : public IScriptStreamOut {
public:
    explicit CMemoryOut(uint32_t p_nRoom) : m_nRoom(p_nRoom) {}
    // The room shrinks with the bytes already written, while Write itself refuses nothing. Keeping
    // within the limit is therefore up to the caller, and the size of m_aBytes shows whether it
    // did.
    uint32_t GetRoom() const override { return m_nRoom - static_cast<uint32_t>(m_aBytes.size()); }
    bool Write(const void* p_pData, uint32_t p_nBytes) override {
        const uint8_t* p = static_cast<const uint8_t*>(p_pData);
        m_aBytes.insert(m_aBytes.end(), p, p + p_nBytes);
        return true;
    }
    uint32_t m_nRoom;
    std::vector<uint8_t> m_aBytes;
};

class CMemoryIn : public IScriptStreamIn {
public:
    explicit CMemoryIn(std::vector<uint8_t> p_aBytes) : m_aBytes(std::move(p_aBytes)) {}
    bool Read(void* p_pData, uint32_t p_nBytes) override {
        // m_nPos never passes the size, so this subtraction cannot wrap, whereas adding p_nBytes
        // to the position could. A read that is too long fails whole: nothing is copied and the
        // position stays, as when a message announces more entries than it holds.
        if (p_nBytes > m_aBytes.size() - m_nPos) return false;
        std::memcpy(p_pData, m_aBytes.data() + m_nPos, p_nBytes);
        m_nPos += p_nBytes;
        return true;
    }
    std::vector<uint8_t> m_aBytes;
    size_t m_nPos = 0;
};

// A change of volume 0 or variable 0 wakes b0, which posts the number of entities in the volume as
// a message code without arguments. The logs thus read "1()" with one entity inside and "0()" with
// none.
const char* const k_pszSource = R"(
.volume zone watchers=b0
.var v 0 watchers=b0
.block b0
    jump run
    stop
run:
    volcount zone
    post 1
    stop
)";

}  // namespace

TEST(ScriptNetwork, RingPushPopAndTickMarks) {
    MessageStackRing r;
    SMessageStackEvent e;
    CScriptReportCapture reports;
    EXPECT_FALSE(r.pop(e));
    EXPECT_FALSE(r.peek(e));
    EXPECT_TRUE(reports.Contains("ZunScript::MessageStack::pop - Stack empty"));
    EXPECT_TRUE(reports.Contains("ZunScript::MessageStack::peek - Stack empty"));
    const int32_t a3[3] = {1, 2, 3}, a2[3] = {4, 5, 0};
    EXPECT_TRUE(r.push(1, 7, a3));
    // An event alone does not make a tick ready: HasNextTick stays false until the end-of-tick
    // entry arrives, so a tick that is still being recorded is not taken for a finished one.
    EXPECT_FALSE(r.HasNextTick());
    EXPECT_TRUE(r.push(4, 7, a2));
    // The end-of-tick kind carries no payload, so a null pointer is accepted here.
    EXPECT_TRUE(r.push(k_nEndOfTickKind, 7, nullptr));
    EXPECT_TRUE(r.HasNextTick());
    EXPECT_EQ(r.GetNextTick(), 7);
    EXPECT_EQ(r.GetTickCount(), 1u);
    ASSERT_TRUE(r.pop(e));
    EXPECT_EQ(e.m_nKind, 1);
    EXPECT_EQ(e.m_anPayload[2], 3);
    ASSERT_TRUE(r.pop(e));
    EXPECT_EQ(e.m_anPayload[1], 5);
    // The third pop takes the end-of-tick entry itself, and that is what brings the tick count
    // from 1 back to 0. The two pops before it only took events.
    ASSERT_TRUE(r.pop(e));
    EXPECT_FALSE(r.HasNextTick());
    EXPECT_EQ(r.GetTickCount(), 0u);
}

TEST(ScriptNetwork, FullStackRefusesThePushAndFreezes) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink host(0);
    m.m_Machine.GetNetwork().SetLink(&host);
    ResetNetworkSync();
    // Leaves one end-of-tick entry in stack 0, and the loop fills the remaining places. Writing
    // the same value again must still record an entry, or the loop would never end.
    LeaveDirectMode();
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    while (net.GetStack(0)->GetSize() < k_nMessageStackSize) SetVariable(0, 1);
    CScriptReportCapture reports;
    // One write more than the ring holds. The entry is refused rather than laid over an unread
    // one, and since the other peer can no longer see the same events, the network is marked
    // desynchronised and the script frozen.
    SetVariable(0, 2);
    EXPECT_EQ(net.GetStack(0)->GetSize(), k_nMessageStackSize);
    EXPECT_TRUE(reports.Contains("ZunScript::MessageStack::push - Stack full"));
    EXPECT_TRUE(reports.Contains("network_message_freeze: false"));
    EXPECT_TRUE(net.IsDesynchronised());
    EXPECT_TRUE(IsFrozen());
    // The link is declared after the machine and so destroyed before it. Detaching it here keeps
    // the machine from holding a pointer to a dead object during its own destruction. The other
    // tests end the same way.
    net.SetLink(nullptr);
}

// With 4096 entries unsent the ring's send mark meets its end: still all sent.
TEST(ScriptNetwork, StackOf4096UnsentEntriesIsSentWhole) {
    MessageStackRing r;
    const int32_t p[3] = {0, 1, -1};
    for (uint32_t i = 0; i < k_nMessageStackSize; ++i) ASSERT_TRUE(r.push(0, 0, p));
    // In a full ring the place to send from and the place to write to coincide, just as they do
    // when nothing is left to send, so the two cases cannot be told apart by comparing positions
    // alone.
    EXPECT_TRUE(r.HasDataToSend());
    EXPECT_EQ(r.GetUnsentCount(), k_nMessageStackSize);
    SMessageStackEvent e;
    int16_t nSide = 0;
    // TakeUnsent only advances the send mark. The entries remain readable, which is why the pop
    // below still succeeds after all 4096 have been sent.
    for (uint32_t i = 0; i < k_nMessageStackSize; ++i) r.TakeUnsent(e, nSide);
    EXPECT_FALSE(r.HasDataToSend());
    // Read entries stay in the ring until sent; a resend takes the unread ones.
    ASSERT_TRUE(r.pop(e));
    // Moves the send mark back to the oldest unread entry, not to the start of the ring. One entry
    // has been popped, so 4095 are due again.
    r.RewindSend();
    EXPECT_EQ(r.GetUnsentCount(), k_nMessageStackSize - 1);
}

TEST(ScriptNetwork, WriteSendsWhatFitsAndTheRestNextTime) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink host(0);
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    net.SetLink(&host);
    ResetNetworkSync();
    LeaveDirectMode();  // one end-of-tick entry
    for (int i = 0; i < 4; ++i) PostVolumePersoEnter(0, 100 + i);
    EXPECT_EQ(net.GetStack(0)->GetUnsentCount(), 5u);
    // Two bytes of count leave 71, and 71 / 18 gives 3 with 17 over, one byte short of a fourth
    // entry. The entries are counted at 18 bytes each whatever their real length: only 33 of the
    // 73 bytes get used, yet the fourth entry waits for the next call.
    CMemoryOut small(2 + 3 * 18 + 17);  // room for three entries
    net.WriteStack(0, small, false);
    EXPECT_EQ(small.m_aBytes[0], 3);
    EXPECT_EQ(small.m_aBytes.size(), 2u + 5 + 2 * 13);  // end of tick, then two 8-byte payloads
    CMemoryOut rest(1000);
    net.WriteStack(0, rest, false);
    EXPECT_EQ(rest.m_aBytes[0], 2);
    EXPECT_FALSE(net.GetStack(0)->HasDataToSend());

    // The receiver takes them on stack 0 in the same order: second word first on the wire.
    CScriptTestMachine client(k_pszSource);
    // As peer 1 the receiver may accept stack 0, which belongs to the host. A message for its own
    // stack would be refused.
    CFakeLink clientLink(1);
    client.m_Machine.GetNetwork().SetLink(&clientLink);
    ResetNetworkSync();
    CMemoryIn in1(small.m_aBytes), in2(rest.m_aBytes);
    ASSERT_TRUE(client.m_Machine.GetNetwork().ReadStack(0, in1, false));
    ASSERT_TRUE(client.m_Machine.GetNetwork().ReadStack(0, in2, false));
    MessageStackRing* pRing = client.m_Machine.GetNetwork().GetStack(0);
    ASSERT_EQ(pRing->GetSize(), 5u);
    SMessageStackEvent e;
    // The index counts from the oldest unread entry: 0 is the end of tick, 1 to 4 are entities 100
    // to 103. Finding 103 last shows that splitting the events over two messages kept their order.
    pRing->GetUnread(4, e);
    EXPECT_EQ(e.m_nKind, e_ScriptEvent_VolumePersoEnter);
    EXPECT_EQ(e.m_anPayload[0], 0);
    EXPECT_EQ(e.m_anPayload[1], 103);
    client.m_Machine.GetNetwork().SetLink(nullptr);
    net.SetLink(nullptr);
}

TEST(ScriptNetwork, BadPeerEntriesAreRefused) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink client(1);
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    net.SetLink(&client);
    ResetNetworkSync();
    CScriptReportCapture reports;
    // Gives each message a stream of its own, so bytes left over from a refused one cannot be read
    // as the start of the next. The bytes are a 16-bit count, low byte first, then for each entry
    // a kind, a 16-bit tick, two more bytes and the payload.
    auto read = [&](std::vector<uint8_t> p_aBytes, int p_nStack = 0) {
        CMemoryIn in(std::move(p_aBytes));
        return net.ReadStack(p_nStack, in, false);
    };
    // Count of two, one entry sent.
    EXPECT_FALSE(read({2, 0, 17, 1, 0, 0, 0}));
    EXPECT_TRUE(reports.Contains("2 entrees annoncees, 1 recues"));
    // Unknown kind.
    EXPECT_FALSE(read({1, 0, 40, 1, 0, 0, 0}));
    // A volume out of the table: dropped, the next entry kept.
    EXPECT_TRUE(read({2, 0, 4, 1, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 17, 1, 0, 0, 0}));
    // The two payload words arrive swapped: 5 is the entity and 9 the volume, while the script has
    // only volume 0. The entry's full length is still consumed, otherwise the end of tick behind
    // it would be read from the wrong place.
    EXPECT_TRUE(reports.Contains("hors des tables du script"));
    EXPECT_EQ(net.GetStack(0)->GetSize(), 1u);
    // A peer may not write this machine's own stack.
    EXPECT_FALSE(read({1, 0, 17, 1, 0, 0, 0}, 1));
    net.SetLink(nullptr);
}

namespace {
void Put16(std::vector<uint8_t>& a, uint16_t v) {
    a.push_back(static_cast<uint8_t>(v));
    a.push_back(static_cast<uint8_t>(v >> 8));
}
// The value is made unsigned before the shift, so a negative number gives its plain two's
// complement bytes, low byte first: 200 becomes C8 00 00 00 and -1 becomes four times FF.
void Put32(std::vector<uint8_t>& a, int32_t v) {
    for (int k = 0; k < 4; ++k) a.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}
// One stack message: entries of {kind, tick, payload as recorded}.
struct SWireEntry {
    int m_nKind;
    uint16_t m_nTick;
    int32_t m_anPayload[3];
};
// Builds by hand the bytes that ReadStack expects, so a test can send what WriteStack would not
// record. A three-word payload goes out in order, a two-word one with its second word first, and
// other kinds get just the 5-byte header. A character enter of {0, 200, 0} takes 13 bytes: header,
// 200, then 0, the third word being left out.
std::vector<uint8_t> StackMessage(const std::vector<SWireEntry>& p_rEntries) {
    std::vector<uint8_t> a;
    Put16(a, static_cast<uint16_t>(p_rEntries.size()));
    for (const SWireEntry& e : p_rEntries) {
        a.push_back(static_cast<uint8_t>(e.m_nKind));
        Put16(a, e.m_nTick);
        Put16(a, 0);
        const int n = GetEventPayloadSize(e.m_nKind);
        if (n == 3) for (int k = 0; k < 3; ++k) Put32(a, e.m_anPayload[k]);
        if (n == 2) {
            Put32(a, e.m_anPayload[1]);
            Put32(a, e.m_anPayload[0]);
        }
    }
    return a;
}
}  // namespace

// Variables and block flags are the host's to record, and a client reports
// only entities it controls; what else its stack carries is refused.
TEST(ScriptNetwork, ClientStackCarriesOnlyEventsOfEntitiesTheClientControls) {
    // There is one entry in each table that the cases below name. Index 0 is thus valid
    // throughout, and a refusal can only come from the ownership rule, not from the range check.
    CScriptTestMachine m(".var opened 0\n.volume zone\n.collision plate\n.block b0\n skip 0\n stop\n");
    CFakeLink host(0);
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    net.SetLink(&host);
    m.m_Machine.SetEntityLocalTest([](uint32_t p_nEntity) { return p_nEntity != 200; });  // the client controls 200
    ResetNetworkSync();
    SetStackActive(1, true);
    LeaveDirectMode();
    // The place of the entity depends on the kind: the third word for a plain volume enter, the
    // second for a character enter and a press. A plain enter with -1 there names no entity, so it
    // cannot belong to the client and is refused.
    const struct {
        const char* m_pszWhat;
        SWireEntry m_Entry;
        bool m_bKept;
    } aCases[] = {
        {"variable write", {e_ScriptEvent_SetVariable, 0, {0, 1, -1}}, false},
        {"set block flags", {e_ScriptEvent_SetBlockFlags, 0, {0, 4, 0}}, false},
        {"reset block flags", {e_ScriptEvent_ResetBlockFlags, 0, {0, 0, 0}}, false},
        {"volume enter without an entity", {e_ScriptEvent_VolumeEnter, 0, {0, 0, -1}}, false},
        {"character enter of the host's entity", {e_ScriptEvent_VolumePersoEnter, 0, {0, 100, 0}}, false},
        {"press by the host's entity", {e_ScriptEvent_CollisionPress, 0, {0, 100, 0}}, false},
        {"character enter of the client's entity", {e_ScriptEvent_VolumePersoEnter, 0, {0, 200, 0}}, true},
        {"volume enter of the client's entity", {e_ScriptEvent_VolumeEnter, 0, {0, 0, 200}}, true},
    };
    for (const auto& c : aCases) {
        CScriptReportCapture reports;
        // The count runs on over the cases, so each one is measured against the value it started
        // from.
        const uint32_t nRefused = net.GetRefusedEntryCount();
        CMemoryIn in(StackMessage({c.m_Entry}));
        // ReadStack succeeds even when the entry is refused: a refusal drops that one entry and
        // not the message around it.
        ASSERT_TRUE(net.ReadStack(1, in, false)) << c.m_pszWhat;
        EXPECT_EQ(net.GetStack(1)->GetSize(), c.m_bKept ? 1u : 0u) << c.m_pszWhat;
        EXPECT_EQ(net.GetRefusedEntryCount(), nRefused + (c.m_bKept ? 0 : 1)) << c.m_pszWhat;
        EXPECT_EQ(reports.Contains("ne controle pas"), !c.m_bKept) << c.m_pszWhat;
        // Empties the stack for the next case, whose size check expects exactly 0 or 1 entries.
        net.GetStack(1)->DropUnread();
    }
    // The write the probe made: the host's variable stays.
    CMemoryIn in(StackMessage({{e_ScriptEvent_SetVariable, 0, {0, 1, -1}}, {k_nEndOfTickKind, 0, {0, 0, 0}}}));
    ASSERT_TRUE(net.ReadStack(1, in, false));
    // The end-of-tick entry is accepted although the write before it was refused, so stack 1
    // closes tick 0 and the host is not kept waiting by a peer that sends forbidden entries.
    EXPECT_EQ(ProcessTick(), 0);
    EXPECT_EQ(m.m_Machine.GetVariable(0), 0);
    net.SetLink(nullptr);
}

// A message that does not fit the stack whole stores none of its entries.
TEST(ScriptNetwork, StackMessageIsStoredWholeOrNotAtAll) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink client(1);
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    net.SetLink(&client);
    ResetNetworkSync();
    // Filling stops at 4095 entries, which leaves one free place for a message of two. Storing
    // only the first would lose the end of tick 2 without the reader noticing.
    const int32_t anEnd[3] = {0, 0, 0};
    while (net.GetStack(0)->GetSize() < k_nMessageStackSize - 1) net.GetStack(0)->push(k_nEndOfTickKind, 0, anEnd);
    CScriptReportCapture reports;
    CMemoryIn in(StackMessage({{k_nEndOfTickKind, 1, {0, 0, 0}}, {k_nEndOfTickKind, 2, {0, 0, 0}}}));
    EXPECT_FALSE(net.ReadStack(0, in, false));
    EXPECT_EQ(net.GetStack(0)->GetSize(), k_nMessageStackSize - 1);
    EXPECT_TRUE(reports.Contains("Stack full"));
    net.SetLink(nullptr);
}

// A peer's tick that is already behind the processed one is dropped rather
// than kept until the 16-bit tick comes round to it again.
TEST(ScriptNetwork, StaleTickOfAPeerIsDroppedAndLaterTicksReplay) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink host(0);
    m.m_Machine.SetEntityLocalTest([](uint32_t p_nEntity) { return p_nEntity != 200; });
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    net.SetLink(&host);
    ResetNetworkSync();
    LeaveDirectMode();
    // Tick 0 was closed by LeaveDirectMode. Each pass processes the open tick and closes the
    // following one, so after five passes ticks 0 to 4 are done and the host's own end of tick 5
    // is already waiting.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ProcessTick(), 0);
        EndTick();
    }
    ASSERT_EQ(GetProcessedTick(), 5);
    // Stack 1 joins only now. Had it been active during the loop, ProcessTick would have returned
    // 2 at tick 0 and waited for it.
    SetStackActive(1, true);
    CScriptReportCapture reports;
    CMemoryIn stale(StackMessage({{e_ScriptEvent_VolumePersoEnter, 2, {0, 200, 0}}, {k_nEndOfTickKind, 2, {0, 0, 0}}}));
    ASSERT_TRUE(net.ReadStack(1, stale, false));
    // The host has closed tick 5 but the client has only sent tick 2, so the result is 2, still
    // waiting. Dropping the stale tick counts as one refusal although it came as an event and an
    // end mark.
    EXPECT_EQ(ProcessTick(), 2) << "the stale tick stood for tick 5";
    EXPECT_TRUE(reports.Contains("tick 2 deja traite"));
    EXPECT_EQ(net.GetRefusedEntryCount(), 1u);
    CMemoryIn in(StackMessage({{e_ScriptEvent_VolumePersoEnter, 5, {0, 200, 0}}, {k_nEndOfTickKind, 5, {0, 0, 0}}}));
    ASSERT_TRUE(net.ReadStack(1, in, false));
    EXPECT_EQ(ProcessTick(), 0);
    EXPECT_EQ(m.Tick(), (Strings{"1()"})) << "the entry of tick 5 was not replayed";
    EXPECT_EQ(net.GetStack(1)->GetSize(), 0u);
    net.SetLink(nullptr);
}

// Over the 16-bit wrap of the ticks the script clock keeps going forward: a
// delay scheduled just before the wrap runs just after it.
TEST(ScriptNetwork, ScriptClockRunsOnOverTheTickWrap) {
    const std::vector<uint8_t> aImage = AssembleScript(R"(
.var go 0 watchers=b0
.block b0
    jump run
    stop
run:
    push 1
    pushtime
    post 2
    delay 60, later
    stop
later:
    push 2
    pushtime
    post 2
    stop
)");
    CScriptRunner runner;
    std::string sError;
    // The write falls two ticks before 65536, where a 16-bit tick returns to 0.
    ASSERT_TRUE(runner.ParseEvents("65534 setvar 0 1\n", &sError)) << sError;
    Strings aLog;
    ASSERT_TRUE(runner.RunSingle(aImage, 65540, aLog));
    Strings aBusy;
    for (const std::string& sLine : aLog)
        if (sLine.find("run []") == std::string::npos) aBusy.push_back(sLine);
    // The logged times are 20 per tick: 65534 * 20 = 1310680. The delay of 60 is due at 1310740,
    // which is tick 65537. In 16 bits that tick is 1, and a clock derived from it would have
    // jumped back to 20.
    EXPECT_EQ(aBusy, (Strings{"tick 65534: run [b0] msg [1(1310680)]", "tick 65537: run [delay:b0] msg [2(1310740)]"}));
}

TEST(ScriptNetwork, ProcessTickWaitsForEveryActiveStackAndSplitsOppositeTransitions) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink host(0);
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    net.SetLink(&host);
    ResetNetworkSync();
    SetStackActive(1, true);
    LeaveDirectMode();
    EXPECT_EQ(ProcessTick(), 2);  // stack 1 has not closed tick 0
    const int32_t anEnd[3] = {0, 0, 0};
    ASSERT_TRUE(net.GetStack(1)->push(k_nEndOfTickKind, 0, anEnd));
    EXPECT_EQ(ProcessTick(), 0);
    EXPECT_EQ(GetProcessedTick(), 1);

    // Tick 1: an enter then a leave of the same entity: two updates.
    PostVolumePersoEnter(0, 100);
    PostVolumePersoLeave(0, 100);
    EndTick();
    ASSERT_TRUE(net.GetStack(1)->push(k_nEndOfTickKind, 1, anEnd));
    EXPECT_EQ(ProcessTick(), 1);
    EXPECT_EQ(m.Tick(), (Strings{"1()"}));
    EXPECT_EQ(ProcessTick(), 0);
    EXPECT_EQ(m.Tick(), (Strings{"1()"}));  // the leaver is listed until the end of the update
    // No further event is applied before this update. The count drops to 0 because the leaver was
    // removed when the previous one ended.
    EXPECT_EQ(m.Tick(), (Strings{"0()"}));
    net.SetLink(nullptr);
}

TEST(ScriptNetwork, ChangingTheLocalPeerClearsBothStacks) {
    CScriptTestMachine m(k_pszSource);
    CFakeLink link(0);
    CScriptNetwork& net = m.m_Machine.GetNetwork();
    net.SetLink(&link);
    ResetNetworkSync();
    LeaveDirectMode();
    const int32_t anEnd[3] = {0, 0, 0};
    net.GetStack(1)->push(k_nEndOfTickKind, 0, anEnd);
    EXPECT_GT(net.GetStack(0)->GetSize(), 0u);
    // Stack 0 was the local one under id 0 and becomes the peer's under id 1. Entries kept over
    // the change would be taken for those of the other side, so both stacks must start empty.
    link.m_nPeer = 1;
    EXPECT_EQ(SelectLocalStack(), 1);
    EXPECT_EQ(net.GetStack(0)->GetSize(), 0u);
    EXPECT_EQ(net.GetStack(1)->GetSize(), 0u);
    net.SetLink(nullptr);
}

TEST(ScriptNetwork, HostAndClientPrintTheSameLogTickForTick) {
    const std::vector<uint8_t> aImage = AssembleScript(ReadSourceFile("data/Levels/Sample/door_volume.zsa"));
    CScriptRunner runner;
    std::string sError;
    // Entity 200 belongs to the client, so its events have to cross to the host before either
    // machine can replay them. Entering and leaving at tick 6 also forces the split into two
    // updates.
    ASSERT_TRUE(runner.ParseEvents(ReadSourceFile("tools/zsasm/door_volume_events.txt") +
                                       "owner 200 client\n6 persoenter 0 200\n6 persoleave 0 200\n9 setvar 0 0\n",
                                   &sError))
        << sError;
    Strings aHost, aClient, aSingle;
    ASSERT_TRUE(runner.RunPair(aImage, 16, aHost, aClient));
    EXPECT_EQ(aHost, aClient);
    ASSERT_GE(aHost.size(), 10u);
    EXPECT_EQ(aHost[4], "tick 3: run [b1] msg [1112(145,100)]");
    EXPECT_EQ(aHost[7], "tick 6: run [b1 b1] msg [1112(145,100)]");  // enter and leave: two updates
    // Without transitions in one tick, playing alone gives the same log.
    ASSERT_TRUE(runner.ParseEvents(ReadSourceFile("tools/zsasm/door_volume_events.txt"), &sError));
    ASSERT_TRUE(runner.RunPair(aImage, 16, aHost, aClient));
    ASSERT_TRUE(runner.RunSingle(aImage, 16, aSingle));
    EXPECT_EQ(aHost, aClient);
    EXPECT_EQ(aHost, aSingle);
}

TEST(ScriptNetwork, SnapshotTransferIsBoundedAndAcknowledged) {
    CNetLoopback net;
    const std::vector<uint8_t> aImage = AssembleScript(k_pszSource);
    // The current machine is shared by all the free functions, while the two machines here are
    // locals. The previous one is put back at the end so that it does not point to a destroyed
    // machine.
    CScriptMachine& rPrevious = CScriptMachine::Current();
    CScriptMachine host, client;
    CScriptNetLink hostLink(net.m_Host), clientLink(net.m_Client);
    // Building, resetting and starting the network work on the current machine, so each machine is
    // made current before its own calls.
    for (auto [pMachine, pLink] : {std::pair{&host, &hostLink}, std::pair{&client, &clientLink}}) {
        pMachine->MakeCurrent();
        pMachine->GetNetwork().SetLink(pLink);
        ASSERT_TRUE(BuildFromImage(aImage));
        Reset();
        InitNetwork();
    }
    net.StartGame();
    host.MakeCurrent();
    PostVolumePersoEnter(0, 42);
    SetVariable(0, 9);

    CScriptReportCapture reports;
    // Unasked: the client ignores the data.
    hostLink.GetScriptSync(1)->StartTransfer();
    net.Steps(4);
    EXPECT_TRUE(reports.Contains("non demandees"));
    EXPECT_EQ(client.GetVariable(0), 0);
    // Larger than the client accepts: stopped.
    clientLink.GetScriptSync(1)->ExpectSnapshot(16);
    // The client now expects data but allows only 16 bytes. It must give up without applying the
    // part it has received, so the variable is still 0 afterwards.
    hostLink.GetScriptSync(1)->StartTransfer();
    net.Steps(4);
    EXPECT_TRUE(reports.Contains("instantane plus grand qu'annonce"));
    EXPECT_EQ(client.GetVariable(0), 0);
    // Asked: restored, then acknowledged to the host.
    clientLink.GetScriptSync(1)->ExpectSnapshot(host.GetSnapshotCapacity());
    hostLink.GetScriptSync(1)->StartTransfer();
    net.Steps(6);
    EXPECT_EQ(client.GetVariable(0), 9);
    // GetVariable above was asked of the client directly, but IsInVolume looks at the current
    // machine, which was still the host.
    client.MakeCurrent();
    EXPECT_TRUE(IsInVolume(0, 42));
    EXPECT_TRUE(host.GetNetwork().IsPeerSynced(1));
    // A snapshot that shrinks under a transfer ends it: nothing is sent from
    // past its end.
    ScriptSync& rSync = *hostLink.GetScriptSync(1);
    rSync.StartTransfer();
    rSync.SendNow(Network::kAllPeers);
    // The first send has already gone further than 4 bytes, so the remaining length would be
    // negative. The transfer has to notice this and return to phase 0.
    host.SetSnapshotSize(4);
    rSync.SendNow(Network::kAllPeers);
    EXPECT_EQ(rSync.GetPhase(), 0);
    host.GetNetwork().SetLink(nullptr);
    client.GetNetwork().SetLink(nullptr);
    rPrevious.MakeCurrent();
}
