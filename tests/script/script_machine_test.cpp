/*
 * Runs small assembled scripts and checks the messages, variables, faults and snapshots they
 * produce. In the usual pattern a test builds a machine, writes variable 0 to wake a block, and
 * compares what Tick returns; a message prints as its code with the arguments in brackets, so
 * "500(77)" is code 500 with argument 77. The free functions act on the current machine, which is
 * the test machine built last, so a test with several machines must finish with one before it
 * builds the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "script/script_opcodes.h"
#include "script/zun_script.h"
#include "support/script_assembly.h"

using namespace ZunScript;

namespace {

using Strings = std::vector<std::string>;

// Three blocks that post their own number when run; v0 wakes b0, b1 and b2,
// v1 wakes b1 (which writes v1 again).
const char* const k_pszWakeOrder = R"(
.var v0 0 watchers=b0,b1,b2,b1,b1
.var v1 0 watchers=b1
.block b0
    jump r0
    stop
r0: push 100
    post 1
    stop
.block b1
    jump r1
    stop
r1: push 101
    post 1
    pushvar v1
    popvar v1
    stop
.block b2
    jump r2
    stop
r2: push 102
    post 1
    stop
)";

// Evaluates "a op b" in the reactive part and posts 1 when true, 0 when false.
std::string CompareSource(const std::string& p_rA, const std::string& p_rOp, const std::string& p_rB) {
    // The left operand is pushed first. The comparison leaves a boolean that jumpiffalse takes, so
    // one of the two paths posts, and each ends with its own stop.
    return ".var go 0 watchers=b0\n.block b0\n jump run\n stop\nrun:\n push " + p_rA + "\n push " + p_rB + "\n " +
           p_rOp + "\n jumpiffalse no\n push 1\n post 1\n stop\nno:\n push 0\n post 1\n stop\n";
}

}  // namespace

TEST(ScriptMachine, WokenBlocksRunOnceHighestIndexFirstAndSelfWakesWaitAnUpdate) {
    CScriptTestMachine m(k_pszWakeOrder);
    ASSERT_TRUE(m.m_bBuilt);
    WriteVariable(0, 5);  // b1 is listed three times
    EXPECT_EQ(m.Tick(), (Strings{"102()", "101()", "100()"}));
    // b1 wrote v1 (same value): it runs again at the next update, alone.
    EXPECT_EQ(m.Tick(), (Strings{"101()"}));
    // The write in b1 wakes it again in each run, although the value does not change, so this
    // would go on update after update.
    EXPECT_EQ(m.Tick(), (Strings{"101()"}));
    EXPECT_EQ(m.m_Machine.GetVariable(0), 5);
}

TEST(ScriptMachine, ComparisonsAndDivisionAreUnsigned) {
    const struct {
        const char* m_pszA;
        const char* m_pszOp;
        const char* m_pszB;
        const char* m_pszResult;
    } aCases[] = {
        {"0xFFFFFFFF", "gt", "1", "1()"}, {"-1", "lt", "1", "0()"}, {"3", "ge", "3", "1()"},
        {"2", "le", "1", "0()"},          {"7", "eq", "7", "1()"},  {"7", "ne", "7", "0()"},
    };
    // "-1 lt 1" is false because -1 is the word 0xFFFFFFFF, the largest unsigned value.
    for (const auto& c : aCases) {
        CScriptTestMachine m(CompareSource(c.m_pszA, c.m_pszOp, c.m_pszB));
        WriteVariable(0, 1);
        EXPECT_EQ(m.Tick(), (Strings{c.m_pszResult})) << c.m_pszA << " " << c.m_pszOp << " " << c.m_pszB;
    }
    CScriptTestMachine m(R"(
.var go 0 watchers=b0
.block b0
    jump run
    stop
run:
    push 99
    push -1
    push 2
    div             ; 0xFFFFFFFF / 2 unsigned
    push 5
    push 7
    sub             ; wraps
    push 3
    neg
    push 0
    random          ; n = 0 gives 0
    post 5
    stop
)");
    WriteVariable(0, 1);
    // The value pushed first is the message code and the rest are arguments in push order:
    // 0xFFFFFFFF / 2 = 2147483647, 5 - 7 = -2, the negated 3, and 0 from random.
    EXPECT_EQ(m.Tick(), (Strings{"99(2147483647,-2,-3,0)"}));
}

TEST(ScriptMachine, RandomUsesTheMachinesOwnSeededGenerator) {
    const char* pszSource = ".var go 0 watchers=b0\n.block b0\n jump run\n stop\nrun:\n push 1\n push 1000\n random\n "
                            "push 1000\n random\n post 3\n stop\n";
    CScriptTestMachine a(pszSource);
    a.m_Machine.SetRandomSeed(1234);
    WriteVariable(0, 1);
    const Strings aFirst = a.Tick();
    // Building b makes it current, so the write below wakes b and not a. Equal seeds must give
    // equal draws, whatever the first machine has drawn before.
    CScriptTestMachine b(pszSource);
    b.m_Machine.SetRandomSeed(1234);
    WriteVariable(0, 1);
    EXPECT_EQ(b.Tick(), aFirst);
    // C runtime contract: seed 1 draws 41, then 18467.
    CScriptMachine c;
    // Called on the object itself: this machine has no script and is not made current.
    c.SetRandomSeed(1);
    EXPECT_EQ(c.NextRandom(), 41);
    EXPECT_EQ(c.NextRandom(), 18467);
}

TEST(ScriptMachine, ListenerRunsItsBodyPerEntityInside) {
    const char* pszSource = R"(
.volume zone watchers=b0
.var go 0 watchers=b0
.block b0
    jump run
    stop
run:
    foreach zone, after
    push 500
    pushreg r0
    post 2
    stop
after:
    push 501
    post 1
    stop
)";
    CScriptTestMachine m(pszSource);
    WriteVariable(0, 1);
    EXPECT_EQ(m.Tick(), (Strings{"501()"}));  // empty volume: goes on at the exit
    PostVolumePersoEnter(0, 77);
    // The entity is in r0 while the body runs. The stop in the body ends the turn for that entity,
    // and 501 is missing because the exit label is taken when nobody is inside.
    EXPECT_EQ(m.Tick(), (Strings{"500(77)"}));  // body ran: the block ends after the listener
    PostVolumePersoEnter(0, 78);
    PostVolumePersoLeave(0, 77);  // left entities are skipped
    // The enter and the leave came before the same update, so one run sees both and 78 is the one
    // entity left.
    EXPECT_EQ(m.Tick(), (Strings{"500(78)"}));
}

TEST(ScriptMachine, SilentPassKeepsVariableWritesAndMessagePassDeliversMessages) {
    const char* pszSource = R"(
.var count 0
.block b0
    jump run
    pushvar count       ; init code: runs in both passes
    push 1
    add
    popvar count
    push 1200
    push 9
    post 2
    push 1300
    hostcall 1
    delay 0, later
    stop
run:
    stop
later:
    push 600
    post 1
    stop
)";
    // A bare machine, so that the test can step through the passes itself: Reset makes the silent
    // pass, and RunNextInitBlock then runs the message pass one block per call.
    CScriptMachine machine;
    // Remembered before the switch and made current again at the end, since this machine is a
    // local that dies with the test.
    CScriptMachine& rPrevious = CScriptMachine::Current();
    machine.MakeCurrent();
    ASSERT_TRUE(BuildFromImage(AssembleScript(pszSource)));
    Strings aHostCalls;
    SetHostHook([&](const SScriptMessage& p_rMessage) {
        aHostCalls.push_back(std::to_string(p_rMessage.m_nCode));
        return false;
    });
    Reset();
    EXPECT_EQ(GetMessageCount(), 0);
    EXPECT_TRUE(aHostCalls.empty());  // host calls of the silent pass are dropped too
    // The init code ran once and its write stays, while its messages, host call and delay are
    // gone. The second pass runs the same code again, so the count ends at 2 and not 1.
    EXPECT_EQ(machine.GetVariable(0), 1);
    EXPECT_EQ(machine.GetDelays().GetCount(), 0u);
    ASSERT_TRUE(RunNextInitBlock());
    EXPECT_EQ(GetMessageCount(), 1);
    EXPECT_EQ(GetMessage(0).m_nCode, 1200);
    // A host call goes to the hook and does not enter the message queue, which is why the count
    // above is 1.
    EXPECT_EQ(aHostCalls, (Strings{"1300"}));
    EXPECT_EQ(machine.GetVariable(0), 2);
    // The script has a single block, so the message pass is already over.
    EXPECT_FALSE(RunNextInitBlock());
    // Empties the queue so that the count below belongs to the update alone. The delay is 0, which
    // makes it due at that first update.
    ClearMessages();
    // The delay of the message pass stays pending into play.
    Update();
    EXPECT_EQ(GetMessageCount(), 1);
    EXPECT_EQ(GetMessage(0).m_nCode, 600);
    rPrevious.MakeCurrent();
}

TEST(ScriptMachine, UnassignedAndReservedOpcodesEndTheBlock) {
    for (const char* pszOp : {"op47", "op63", "reserved", "stop"}) {
        CScriptTestMachine m(std::string(".var go 0 watchers=b0\n.block b0\n jump run\n stop\nrun:\n push 1\n post 1\n ") +
                             pszOp + "\n push 2\n post 1\n stop\n");
        WriteVariable(0, 1);
        // The second post is never reached: these opcodes end the run just as a stop does.
        EXPECT_EQ(m.Tick(), (Strings{"1()"})) << pszOp;
    }
}

TEST(ScriptMachine, RunTimeFaultsEndOnlyTheBlockWithAReport) {
    // Each code runs in b1 and ends in one fault. The overflow case pushes without popping, so it
    // fills the stack long before the run budget is spent; the runaway loop touches no stack and
    // is ended by the budget.
    const struct {
        const char* m_pszWhat;
        const char* m_pszCode;
        const char* m_pszReport;
    } aCases[] = {
        {"integer underflow", " add\n", "integer stack underflow"},
        {"boolean underflow", " not\n", "boolean stack underflow"},
        {"overflow", "loop:\n push 1\n jump loop\n", "integer stack overflow"},
        {"division by zero", " push 4\n push 0\n div\n", "division by zero"},
        {"indirect jump out of the code", " push 5000\n jumpind\n", "indirect jump to 5000"},
        {"message longer than the stack", " push 1\n post 3\n", "underflow (message of 3 values)"},
        {"runaway loop", "loop:\n jump loop\n", "instructions in one run"},
        {"code end", " stop\n", "ran past the end"},   // the stop is turned into a nop below
    };
    for (const auto& c : aCases) {
        // b1 faults; b0 runs after it (lower index) and must still post.
        CScriptTestMachine m(std::string(".var go 0 watchers=b0,b1\n.block b0\n jump r0\n stop\nr0:\n push 10\n post 1\n "
                                         "stop\n.block b1\n jump r1\n stop\nr1:\n") +
                             c.m_pszCode + (std::string(c.m_pszWhat) == "code end" ? "" : " stop\n"));
        ASSERT_TRUE(m.m_bBuilt) << c.m_pszWhat;
        // The loader refuses a path off the code: make one in the built machine.
        if (std::string(c.m_pszWhat) == "code end") m.m_Machine.m_pCode[m.m_Machine.m_nCodeSize - 1] = e_Op_Nop;
        m.m_Machine.SetRunBudget(100000);   // the runaway loop ends sooner
        CScriptReportCapture reports;
        WriteVariable(0, 1);
        EXPECT_EQ(m.Tick(), (Strings{"10()"})) << c.m_pszWhat;
        EXPECT_TRUE(reports.Contains(c.m_pszReport)) << c.m_pszWhat;
        EXPECT_TRUE(reports.Contains("bloc 1")) << c.m_pszWhat;
        // One fault in b1 counts once, and b0 adds none.
        EXPECT_EQ(m.m_Machine.GetRuntimeErrorCount(), 1u) << c.m_pszWhat;
    }
}

// Reports stop after many faults of one level, and start again with the next.
TEST(ScriptMachine, FaultReportsStartAgainWithEachLevel) {
    const std::string sSource = ".var go 0 watchers=b0\n.block b0\n jump r0\n stop\nr0:\n add\n stop\n";
    CScriptTestMachine m(sSource);
    ASSERT_TRUE(m.m_bBuilt);
    CScriptReportCapture reports;
    for (int i = 0; i < 100; ++i) {
        WriteVariable(0, 1);
        m.Tick();
    }
    // The counter goes on to 100 although the report lines stop earlier.
    EXPECT_EQ(m.m_Machine.GetRuntimeErrorCount(), 100u);
    const size_t nReported = reports.m_aLines.size();
    EXPECT_LT(nReported, 100u);
    const std::vector<uint8_t> aImage = AssembleScript(sSource);
    // Builds into the same machine on purpose: a new one would start with fresh counters and prove
    // nothing about the change of level.
    ASSERT_TRUE(m.m_Machine.BuildFromImage(aImage.data(), aImage.size()));
    m.m_Machine.Reset();
    EXPECT_EQ(m.m_Machine.GetRuntimeErrorCount(), 0u);
    WriteVariable(0, 1);
    m.Tick();
    EXPECT_EQ(reports.m_aLines.size(), nReported + 1) << "the new level's first fault was not reported";
}

TEST(ScriptMachine, MessageRecordsAndTheFullQueue) {
    CScriptTestMachine m(R"(
.var go 0 watchers=b0
.block b0
    jump run
    stop
run:
    push 1000
    post 1
    push 1001
    push 1
    push 2
    push 3
    push 4
    push 5
    push 6
    push 7
    push 8
    push 9
    push 10
    post 11
    stop
)");
    WriteVariable(0, 1);
    EXPECT_EQ(m.Tick(), (Strings{"1000()", "1001(1,2,3,4,5,6,7,8,9,10)"}));

    CScriptReportCapture reports;
    // One allocation more than the queue holds. The extra one still returns a record to write to,
    // the last one: slot 2047 first gets 2047 and is then overwritten with 2048, while the count
    // stays at 2048.
    for (int i = 0; i < k_nMessageQueueSize + 1; ++i) AllocInitMessage()->m_nCode = i;
    EXPECT_EQ(GetMessageCount(), k_nMessageQueueSize);
    EXPECT_EQ(GetMessage(k_nMessageQueueSize - 1).m_nCode, k_nMessageQueueSize);
    EXPECT_TRUE(reports.Contains("Trop de mesages a l'init. Maximum 2048."));
    ClearMessages();
    // Post and query ids of 1000 or more do nothing.
    PostMessage(1000, 0, 1, 2);
    EXPECT_FALSE(QueryMessage(1000, 0, 1, 2));
    EXPECT_FALSE(QueryMessage(5, 0, 1, 2));
}

TEST(ScriptMachine, StatisticsLines) {
    CScriptTestMachine m(k_pszWakeOrder);
    WriteVariable(0, 1);
    m.Tick();
    m.m_Machine.SetStatisticsLevel(1);
    // The figures are those of the tick above: three blocks run and one message from each.
    EXPECT_EQ(m.m_Machine.ShowStatistics(),
              (Strings{"Objets executes 3", "Messages en sortie 3", "Delais en attente 0", "During en cours 0"}));
    m.m_Machine.SetStatisticsLevel(2);
    const Strings aLines = m.m_Machine.ShowStatistics();
    ASSERT_EQ(aLines.size(), 9u);
    // This script has no volume, so none of the 500 elements is in use.
    EXPECT_EQ(aLines[8], "NbFreelements 500/500");
}

TEST(ScriptMachine, SnapshotRestoresTheDynamicStateAndABadOneChangesNothing) {
    const char* pszSource = R"(
.volume zone watchers=b0
.collision plate watchers=b0
.var v 3 watchers=b0
.block b0
    jump run
    stop
run:
    delay 50, later
    during 30, later
    stop
later:
    stop
)";
    CScriptTestMachine a(pszSource);
    PostVolumePersoEnter(0, 11);
    PostCollisionPress(0, 12);
    WriteVariable(0, 8);
    a.m_Machine.SetTime(100);
    a.Tick();
    // Comes after the tick, so the snapshot also has to carry an entry that no update has seen
    // yet.
    PostVolumePersoEnter(0, 13);
    const std::vector<uint8_t> aState = a.m_Machine.WriteState();

    CScriptTestMachine b(pszSource);
    ASSERT_TRUE(b.m_Machine.RestoreState(aState.data(), static_cast<uint32_t>(aState.size())));
    // Writing the restored state again must give the same bytes, which covers the parts not
    // checked one by one below.
    EXPECT_EQ(b.m_Machine.WriteState(), aState);
    EXPECT_EQ(b.m_Machine.GetVariable(0), 8);
    EXPECT_TRUE(IsInVolume(0, 11));
    EXPECT_TRUE(IsInVolume(0, 13));
    // The during started next to the delay is not part of this count.
    EXPECT_EQ(b.m_Machine.GetDelays().GetCount(), 1u);

    CScriptTestMachine c(pszSource);
    const std::vector<uint8_t> aBefore = c.m_Machine.WriteState();
    CScriptReportCapture reports;
    // Cut near the start, in the middle and one byte before the end, so that a snapshot which is
    // good almost to its last byte is refused too.
    for (size_t nCut : {size_t(10), aState.size() / 2, aState.size() - 1}) {
        EXPECT_FALSE(c.m_Machine.RestoreState(aState.data(), static_cast<uint32_t>(nCut)));
    }
    std::vector<uint8_t> aBadCount = aState;
    // The sum gives byte 52, so a change to the layout of the snapshot before the volume entries
    // moves this position.
    aBadCount[8 + 8 + 4 + 8 + 4 + 8 + 12] = 0xFF;  // volume entry count n: far more than 500
    aBadCount[8 + 8 + 4 + 8 + 4 + 8 + 13] = 0xFF;
    EXPECT_FALSE(c.m_Machine.RestoreState(aBadCount.data(), static_cast<uint32_t>(aBadCount.size())));
    EXPECT_TRUE(reports.Contains("instantane refuse"));
    // Four refused restores have left no trace: a snapshot must be found good as a whole before it
    // changes the machine.
    EXPECT_EQ(c.m_Machine.WriteState(), aBefore);
}

// One wake posting 100,000 messages: one overflow report and one count per
// update, not a line per message.
TEST(ScriptMachine, QueueOverflowIsReportedOncePerUpdateWithACount) {
    // A turn takes eleven instructions, about 1.1 million in all. The test sets no run budget, so
    // the default one has to allow that many for the loss count below to come out.
    CScriptTestMachine m(R"(
.var go 0 watchers=b0
.block b0
    jump run
    stop
run:
    push 0
    popreg r0
loop:
    push 900
    post 1
    pushreg r0
    push 1
    add
    popreg r0
    pushreg r0
    push 100000
    lt
    jumpiffalse out
    jump loop
out:
    stop
)");
    CScriptReportCapture reports;
    WriteVariable(0, 1);
    const std::vector<std::string> aMessages = m.Tick();
    EXPECT_EQ(aMessages.size(), static_cast<size_t>(k_nMessageQueueSize));
    // Room for the overflow line, the loss count and one more, against 100000 posts.
    EXPECT_LE(reports.m_aLines.size(), 3u);
    EXPECT_TRUE(reports.Contains("Trop de mesages a l'init. Maximum 2048."));
    // 100000 - 2048 = 97952 messages lost.
    EXPECT_TRUE(reports.Contains(std::to_string(100000 - k_nMessageQueueSize) + " messages perdus"));
    // The next update starts afresh.
    reports.m_aLines.clear();
    WriteVariable(0, 2);
    m.Tick();
    // Exactly one line: the second update is neither silenced by the first nor reported message by
    // message.
    EXPECT_EQ(std::count_if(reports.m_aLines.begin(), reports.m_aLines.end(),
                            [](const std::string& s) { return s.find("Trop de mesages") != std::string::npos; }),
              1);
}
