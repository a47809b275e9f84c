/*
 * Times real waits of a frame pacer against the steady clock and the process CPU clock, so the
 * bounds leave slack for scheduling. One test checks pacing and sleeping, the other recovery after
 * a late frame and the fallback for bad rates.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>

#include "platform/frame_pacer.h"

namespace
{
double ProcessCpuSeconds()
{
    timespec sTime{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &sTime);
    return double(sTime.tv_sec) + double(sTime.tv_nsec) * 1e-9;
}
} // namespace

TEST(FramePacer, SleepsToTheRateWithoutSpinning)
{
    CFramePacer sPacer(100.0);
    const auto tStart = std::chrono::steady_clock::now();
    const double dCpuStart = ProcessCpuSeconds();
    for (int i = 0; i < 21; ++i)
        sPacer.Wait();
    const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    const double dCpu = ProcessCpuSeconds() - dCpuStart;
    // Even if the first wait returns at once, 21 waits span twenty 10 ms periods, 0.2 s.
    EXPECT_GE(dWall, 0.19);
    EXPECT_LT(dCpu, dWall * 0.5) << "the pacer spins";
}

TEST(FramePacer, LateFramesDoNotRunBackToBackAndBadRatesTakeTheDefault)
{
    CFramePacer sPacer(50.0);
    sPacer.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(120)); // six frames late
    sPacer.Wait();
    const auto tStart = std::chrono::steady_clock::now();
    sPacer.Wait();
    const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    // The wait after a late one must still take most of its 20 ms period.
    EXPECT_GE(dWall, 0.015);

    for (double dRate : {0.0, -5.0, 1e9, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        sPacer.SetRate(dRate);
        EXPECT_EQ(sPacer.GetRate(), CFramePacer::kDefaultRate) << dRate;
    }
    sPacer.SetRate(30.0);
    EXPECT_EQ(sPacer.GetRate(), 30.0);
}
