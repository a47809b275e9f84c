/*
 * Checks the frame delta timer, then the named counter sets and their registry, using short real
 * sleeps as known lower bounds. The timer and the registry are shared by the process, so the timer
 * is started anew first and the sets are taken out of the registry at the end.
 */
#include "platform/frame_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(FrameTimer, DeltaMeasuresFromInitAndFromThePreviousCall)
{
    InitFrameTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const float l_fFirst = GetFrameTimerDelta();
    EXPECT_GE(l_fFirst, 0.019f);
    EXPECT_LT(l_fFirst, 5.0f);
    const float l_fSecond = GetFrameTimerDelta();
    EXPECT_GE(l_fSecond, 0.0f);
    // Smaller than the first delta only if the first call moved the starting point.
    EXPECT_LT(l_fSecond, l_fFirst);
}

TEST(PerfCounterSet, FullSetUnknownNamesAndIndexBounds)
{
    CPerfCounterSet l_Set("PerfRaster_Counter", 2);
    l_Set.Start("Gameplay");
    l_Set.Start("Whole Frame");
    l_Set.Start("Extra"); // no free record: nothing happens
    EXPECT_STREQ(l_Set.GetName(0), "Gameplay");
    EXPECT_STREQ(l_Set.GetName(1), "Whole Frame");
    EXPECT_EQ(l_Set.GetName(2), nullptr);
    EXPECT_EQ(l_Set.GetName(-1), nullptr);

    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    l_Set.Stop("Gameplay");
    l_Set.Stop("Unknown");
    EXPECT_GE(l_Set.GetElapsedMs(0), 4.5f);
    // An index without a record reads as 1.0, not 0.
    EXPECT_EQ(l_Set.GetElapsedMs(2), 1.0f);
    EXPECT_EQ(l_Set.GetElapsedMs(-1), 1.0f);

    // A second Start of a known name restarts its record.
    l_Set.Start("Gameplay");
    l_Set.Stop("Gameplay");
    EXPECT_LT(l_Set.GetElapsedMs(0), 4.5f);
}

TEST(PerfCounterSet, RegistryHoldsFourSets)
{
    EXPECT_EQ(FindPerfCounterSet("PerfRaster_Counter"), nullptr);
    CPerfCounterSet l_aSets[5] = {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(RegisterPerfCounterSet(&l_aSets[i]));
    EXPECT_FALSE(RegisterPerfCounterSet(&l_aSets[4]));
    EXPECT_EQ(FindPerfCounterSet("C"), &l_aSets[2]);
    EXPECT_EQ(FindPerfCounterSet("E"), nullptr);
    // The registry keeps pointers to these local sets, so they must leave it before the array
    // goes.
    for (CPerfCounterSet& l_rSet : l_aSets)
        UnregisterPerfCounterSet(&l_rSet);
    EXPECT_EQ(FindPerfCounterSet("A"), nullptr);
}
