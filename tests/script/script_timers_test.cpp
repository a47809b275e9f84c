/*
 * Checks, update by update, when scripts run and what they post. Some tests drive a pool or a
 * volume directly; the others assemble a script into a CScriptTestMachine, wake a block by writing
 * a watched variable or pushing an event, and compare the strings one Tick returns, where 1() is a
 * posted 1. AddDelay and GetVolume take no machine, yet their effects show on m, so m has to be
 * built before they are called. Pending delays, durings and the clock carry over between Ticks, so
 * reordering them changes the expected strings.
 */
#include <gtest/gtest.h>

#include "script/script_timer_pool.h"
#include "script/world_volume.h"
#include "script/zun_script.h"
#include "support/script_assembly.h"

using namespace ZunScript;

namespace {
using Strings = std::vector<std::string>;
}

TEST(ScriptTimers, DelayOrderDuringEndAndPoolLimits) {
    CScriptTimerPool delays(MAX_DELAY);
    // The usable places are two fewer than the 1000 that the overflow report names.
    EXPECT_EQ(delays.GetCapacity(), 998u);
    delays.InsertSorted(10, 50);
    delays.InsertSorted(11, 50);  // same due time: the newest runs first
    delays.InsertSorted(12, 20);
    // The earliest delay is due at 20, so a clock of 19 yields -1 and removes nothing; at 100 all
    // three are due and come out one per call.
    EXPECT_EQ(delays.PopDue(19), -1);
    EXPECT_EQ(delays.PopDue(100), 12);
    EXPECT_EQ(delays.PopDue(100), 11);
    EXPECT_EQ(delays.PopDue(100), 10);
    EXPECT_EQ(delays.PopDue(100), -1);
    // The pops above emptied the pool, so exactly 998 inserts fit and the next one returns false.
    for (uint32_t i = 0; i < 998; ++i) EXPECT_TRUE(delays.InsertSorted(i, i));
    EXPECT_FALSE(delays.InsertSorted(0, 0));

    // A during runs while the clock has not passed its end, then once more.
    CScriptTimerPool durings(k_nDuringPoolSize);
    durings.InsertFront(7, 100);
    for (uint32_t nNow : {90u, 100u}) {
        durings.BeginWalk();
        EXPECT_EQ(durings.NextDuring(nNow), 7);
        EXPECT_EQ(durings.NextDuring(nNow), -1);
    }
    // The end time 100 has passed, so this walk hands out 7 a last time and removes it. BeginWalk
    // is needed again because the walk before had reached its end.
    durings.BeginWalk();
    EXPECT_EQ(durings.NextDuring(101), 7);
    EXPECT_EQ(durings.GetCount(), 0u);
    EXPECT_EQ(durings.NextDuring(101), -1);
}

TEST(ScriptTimers, DelaysAndDuringsInTheMachine) {
    CScriptTestMachine m(R"(
.var go 0 watchers=b0
.var other 0 watchers=b1
.block b0
    jump run
    stop
run:
    delay 0, zero
    during 20, tick
    delay 40, late
    stop
zero:
    push 1
    post 1
    stop
tick:
    push 2
    post 1
    stop
late:
    push 3
    post 1
    stop
.block b1
    jump run1
    stop
run1:
    delay 40, late1
    stop
late1:
    push 4
    post 1
    stop
)");
    CScriptReportCapture reports;
    // Times in the script count from this clock: the delays fall due at 0 and 40, and the during
    // ends at 20.
    m.m_Machine.SetTime(0);
    WriteVariable(0, 1);
    WriteVariable(1, 1);
    EXPECT_EQ(m.Tick(), Strings{});             // delay 0 waits for the next update's delay step
    EXPECT_EQ(m.Tick(), (Strings{"1()", "2()"}));  // and the during starts
    m.m_Machine.SetTime(20);
    EXPECT_EQ(m.Tick(), (Strings{"2()"}));       // end time equals the clock: runs
    m.m_Machine.SetTime(30);
    CancelBlockDelays(0);                          // b1's delay stays
    EXPECT_EQ(m.Tick(), (Strings{"2()"}));       // once more after its end
    // Both delays of 40 are due by now, but b0's was cancelled and its during has had its last
    // run, so only late1 posts.
    m.m_Machine.SetTime(60);
    EXPECT_EQ(m.Tick(), (Strings{"4()"}));
    EXPECT_EQ(m.Tick(), Strings{});
}

TEST(ScriptTimers, FullDelayPoolIsReported) {
    CScriptTestMachine m(".var go 0 watchers=b0\n.block b0\n jump run\n stop\nrun:\n delay 10, run\n stop\n");
    CScriptReportCapture reports;
    // The first 998 calls fill the pool; the last one is refused and reported, and the count stays
    // at 998.
    for (int i = 0; i < 999; ++i) AddDelay(3, 10);
    EXPECT_EQ(m.m_Machine.GetDelays().GetCount(), 998u);
    EXPECT_TRUE(reports.Contains("Maximum MAX_DELAY =1000."));
}

TEST(ScriptVolumes, EnterAndLeaveInOneUpdateAreBothSeenThenTheEntryGoes) {
    CScriptTestMachine m(R"(
.volume zone watchers=b0
.block b0
    jump run
    stop
run:
    volenteredby zone, 5
    jumpiffalse notin
    push 1
    post 1
notin:
    volleftby zone, 5
    jumpiffalse notleft
    push 2
    post 1
notleft:
    volcount zone
    push 100
    add
    post 1
    stop
)");
    PushEvent3(e_ScriptEvent_VolumeEnter, 900, 0, 5);
    PushEvent3(e_ScriptEvent_VolumeMessageLeave, 900, 0, 5);
    // The leave is already seen while volcount still gives 1 (1 + 100 = 101), so the entry must
    // outlive the watchers' run and go at the end of the update.
    EXPECT_EQ(m.Tick(), (Strings{"1()", "2()", "101()"}));
    EXPECT_EQ(GetVolume(0)->m_nCount, 0);
    EXPECT_EQ(GetVolume(0)->m_nEntryHead, k_nNoEntry);
    EXPECT_EQ(m.m_Machine.GetEntries().GetFreeCount(), k_nEntryPoolSize);
    // The volume has had someone inside: its watchers wake at every update.
    EXPECT_EQ(m.Tick(), (Strings{"100()"}));
}

TEST(ScriptVolumes, FlagsOfVolumeOperations) {
    CScriptEntryPool pool;
    world_volume v;
    v.MessagePersoEnter(pool, 4, 7);
    EXPECT_EQ(v.m_nFlags, 0x76);
    EXPECT_EQ(v.m_nStamp, 4u);
    EXPECT_EQ(pool.Find(v.m_nEntryHead, 7)->m_nFlags, 0x26u);
    // EndUpdate drops the bits that last one update: 0x76 loses 0x52 and leaves 0x24. After the
    // leave, 0x0D loses 0x09 and leaves 0x04, which stays set although the count is 0.
    v.EndUpdate(pool);
    EXPECT_EQ(v.m_nFlags, 0x24);
    v.MessagePersoLeave(pool, 7);
    EXPECT_EQ(v.m_nFlags, 0x0D);
    v.EndUpdate(pool);
    EXPECT_EQ(v.m_nFlags, 0x04);
    EXPECT_EQ(v.m_nCount, 0);

    CScriptReportCapture reports;
    world_volume w;
    w.MessageLeave(pool, 9);  // never entered: reported, flag set anyway
    EXPECT_EQ(w.m_nFlags, 0x01);
    EXPECT_TRUE(reports.Contains("world_volume::MessageLeave sans Enter prealable"));
    world_collision c;
    c.UnPress(pool, 9);
    EXPECT_TRUE(reports.Contains("world_collision::UnPress sans Press prealable"));
    c.MessagePersoPress(pool, 3);
    EXPECT_EQ(c.m_nFlags, 0x137);
    c.MessagePersoUnpress(pool, 3);
    c.EndUpdate(pool);
    EXPECT_EQ(c.m_nFlags, 0x11);
    EXPECT_EQ(c.m_nCount, 0);
}

TEST(ScriptVolumes, FullEntryPoolRefusesTheEnter) {
    CScriptEntryPool pool;
    world_volume v;
    // Each entity id is different, so each enter takes an entry of its own. The id 9999 used below
    // must lie outside this range, or Find would return its entry.
    for (uint32_t i = 0; i < k_nEntryPoolSize; ++i) v.MessageEnter(pool, 1, i);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    CScriptReportCapture reports;
    v.MessageEnter(pool, 1, 9999);
    EXPECT_EQ(v.m_nCount, k_nEntryPoolSize);
    EXPECT_EQ(pool.GetOverflowCount(), 1u);
    EXPECT_EQ(pool.Find(v.m_nEntryHead, 9999), nullptr);
    EXPECT_TRUE(reports.Contains("entite 9999 refusee"));
}

TEST(ScriptVolumes, WatchersWakeOnceAnUpdateHoweverManyEvents) {
    CScriptTestMachine m(".volume zone watchers=b0\n.block b0\n jump run\n stop\nrun:\n push 1\n post 1\n stop\n");
    for (int e = 0; e < 5; ++e) PushEvent3(e_ScriptEvent_VolumeEnter, 0, 0, e);
    m.m_Machine.SetTrace(true);
    EXPECT_EQ(m.Tick(), (Strings{"1()"}));
    // One trace entry for five events shows a single run of the block.
    EXPECT_EQ(m.m_Machine.GetTrace().size(), 1u);
}

// A continuation that schedules itself with delay 0 runs once per update
// instead of keeping the delay step busy for ever.
TEST(ScriptTimers, DelayZeroFromAContinuationToItselfWaitsForTheNextUpdate) {
    CScriptTestMachine m(R"(
.var go 0 watchers=b0
.block b0
    skip 0
    pushvar go
    push 0
    ne
    jumpiffalse done
    delay 0, again
done:
    stop
again:
    push 7
    post 1
    delay 0, again
    stop
)");
    WriteVariable(0, 1);
    EXPECT_EQ(m.Tick(), Strings{});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Tick(), (Strings{"7()"})) << "update " << i;
    // Each run uses up one delay and adds one, so exactly one is always left pending between
    // updates.
    EXPECT_EQ(m.m_Machine.GetDelays().GetCount(), 1u);
}

// Many short runs in one update: the update budget ends it with a report; the
// block it stopped in ends there (as after a fault) and the blocks it did not
// reach run at the next update.
TEST(ScriptTimers, UpdateBudgetEndsTheUpdateAndKeepsTheRestForTheNext) {
    std::string sSource = ".var go 0 watchers=";
    for (int b = 0; b < 4; ++b) sSource += (b ? ",b" : "b") + std::to_string(b);
    sSource += "\n";
    for (int b = 0; b < 4; ++b) {
        // Each run counts r0 up to 100: 99 passes of 9 instructions and a last one of 8, plus 5
        // around the loop, make 904. Two runs take 1808 of the budget of 2000, so the third is
        // cut. Labels carry the block number to stay distinct.
        sSource += ".block b" + std::to_string(b) + "\n jump r" + std::to_string(b) + "\n stop\nr" +
                   std::to_string(b) + ":\n push 0\nloop" + std::to_string(b) + ":\n push 1\n add\n" +
                   " popreg r0\n pushreg r0\n pushreg r0\n push 100\n lt\n jumpiffalse out" + std::to_string(b) +
                   "\n jump loop" + std::to_string(b) + "\nout" + std::to_string(b) + ":\n push " +
                   std::to_string(b) + "\n post 1\n stop\n";
    }
    CScriptTestMachine m(sSource);
    ASSERT_TRUE(m.m_bBuilt);
    CScriptReportCapture reports;
    m.m_Machine.SetUpdateBudget(2000);   // about two of the four runs
    WriteVariable(0, 1);
    EXPECT_EQ(m.Tick(), (Strings{"3()", "2()"}));
    EXPECT_TRUE(reports.Contains("instructions in one update"));
    EXPECT_EQ(m.m_Machine.GetUpdatesCut(), 1u);
    // Blocks ran from b3 down, so b1 was the one cut and does not come back. The budget starts
    // afresh, and b0 alone fits in it.
    EXPECT_EQ(m.Tick(), (Strings{"0()"}));
    EXPECT_EQ(m.m_Machine.GetUpdatesCut(), 1u);
}
