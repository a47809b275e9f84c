// The level load's task groups: every step runs once before Wait returns,
// whoever runs it; a step's error comes back from Wait; a group that goes
// waits for its steps; groups of several threads share the workers.
#include "platform/load_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(LoadTaskGroup, EveryStepRunsOnceBeforeWaitReturns)
{
    for (int nRound = 0; nRound < 20; ++nRound)
    {
        std::vector<int> an(64, 0);
        CLoadTaskGroup Tasks;
        for (size_t i = 0; i < an.size(); ++i)
            Tasks.Run([&an, i] { an[i] += int(i) + 1; });
        Tasks.Wait();
        for (size_t i = 0; i < an.size(); ++i)
            ASSERT_EQ(an[i], int(i) + 1) << "round " << nRound << " step " << i;
        // Steps queued after a wait belong to the next wait.
        Tasks.Run([&an] { an[0] = -1; });
        Tasks.Wait();
        EXPECT_EQ(an[0], -1);
    }
}

// A worker ends after a while asleep; the next group starts one again.
TEST(LoadTaskGroup, GroupsAfterTheWorkerEndedStillRunEveryStep)
{
    for (int nRound = 0; nRound < 3; ++nRound)
    {
        std::atomic<int> nRan{0};
        {
            CLoadTaskGroup Tasks;
            for (int i = 0; i < 16; ++i)
                Tasks.Run([&nRan] { ++nRan; });
        }
        EXPECT_EQ(nRan.load(), 16) << "round " << nRound;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

TEST(LoadTaskGroup, AStepsErrorIsThrownByWaitOnceAndTheOtherStepsStillRun)
{
    std::atomic<int> nRan{0};
    CLoadTaskGroup Tasks;
    for (int i = 0; i < 8; ++i)
        Tasks.Run(
            [&nRan, i]
            {
                ++nRan;
                if (i == 3)
                    throw std::runtime_error("step 3");
            });
    EXPECT_THROW(Tasks.Wait(), std::runtime_error);
    EXPECT_EQ(nRan.load(), 8);
    EXPECT_NO_THROW(Tasks.Wait());
}

TEST(LoadTaskGroup, AGroupThatGoesWaitsForItsRunningSteps)
{
    std::atomic<bool> bStarted{false};
    std::atomic<bool> bDone{false};
    {
        CLoadTaskGroup Tasks;
        Tasks.Run(
            [&]
            {
                bStarted = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                bDone = true;
            });
        // Leaves once a worker (or this thread, with none) has the step.
        const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!bStarted && std::chrono::steady_clock::now() < End)
            std::this_thread::yield();
    }
    EXPECT_TRUE(bDone.load());
}

TEST(LoadTaskGroup, GroupsOfSeveralThreadsRunAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kSteps = 200;
    std::vector<std::atomic<int>> anCounts(kThreads);
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t)
        aThreads.emplace_back(
            [&anCounts, t]
            {
                for (int nRound = 0; nRound < 10; ++nRound)
                {
                    CLoadTaskGroup Tasks;
                    for (int i = 0; i < kSteps / 10; ++i)
                        Tasks.Run([&anCounts, t] { ++anCounts[size_t(t)]; });
                    // A step may queue another step of its group.
                    Tasks.Run([&] { Tasks.Run([&anCounts, t] { ++anCounts[size_t(t)]; }); });
                    Tasks.Wait();
                }
            });
    for (std::thread& t : aThreads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(anCounts[size_t(t)].load(), kSteps + 10) << "thread " << t;
}
