// The loading thread begins the engine's frame and moves the listeners while
// the main thread's level load makes and frees what those steps touch: the
// two meet only where the load hands its state over between two steps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/loading_pass_gate.h"
#include "app/render_frame.h"
#include "render/engine/draw_list.h"

using namespace std::chrono_literals;

TEST(LoadingPassGate, TheLoadingPassStepsTheEngineOnlyBetweenTheLoadsSteps)
{
    ASSERT_EQ(SarvelEngine::g_pDrawList, nullptr);
    CLoadingPassGate Gate;
    // Written by the load, read by the passes: plain on purpose, the gate
    // alone orders them.
    bool bInsideLoadStep = false;
    int32_t nStepsInsideLoadStep = 0;
    std::atomic<bool> bStop{false};

    // As in the game: the load owns the state before the thread starts.
    Gate.BeginLoad();
    std::thread Pass(
        [&]
        {
            for (int i = 0; i < 20000 && !bStop.load(); ++i)
                Gate.RunPassStep(
                    [&]
                    {
                        if (bInsideLoadStep)
                            ++nStepsInsideLoadStep;
                        StepEngineOnLoadingPass(0.025f);
                    },
                    5ms);
        });
    // The load: each step makes or frees the draw list the engine's frame
    // begin turns; a step is over before it is published.
    for (int nStep = 0; nStep < 60; ++nStep)
    {
        bInsideLoadStep = true;
        if (SarvelEngine::g_pDrawList == nullptr)
            SarvelEngine::g_pDrawList = new SarvelEngine::CDrawList(2, 0);
        else
        {
            delete SarvelEngine::g_pDrawList;
            SarvelEngine::g_pDrawList = nullptr;
        }
        std::this_thread::sleep_for(1ms);
        bInsideLoadStep = false;
        Gate.Publish();
    }
    const int64_t nPublished = Gate.GetPublishedSteps();
    const int64_t nBeforeEnd = Gate.GetPassSteps();
    Gate.EndLoad();
    // Once the load is done the passes step each time.
    const auto tLimit = std::chrono::steady_clock::now() + 5s;
    while (Gate.GetPassSteps() < nBeforeEnd + 3 && std::chrono::steady_clock::now() < tLimit)
        std::this_thread::sleep_for(1ms);
    const int64_t nAfterEnd = Gate.GetPassSteps() - nBeforeEnd;
    bStop = true;
    Pass.join();
    delete SarvelEngine::g_pDrawList;
    SarvelEngine::g_pDrawList = nullptr;

    EXPECT_EQ(nStepsInsideLoadStep, 0);
    // Every pass step during the load came through a published step.
    EXPECT_EQ(nBeforeEnd, nPublished);
    EXPECT_GT(nPublished, 0);
    EXPECT_GE(nAfterEnd, 3);
}

TEST(LoadingPassGate, NeitherSideWaitsLongerThanItMust)
{
    CLoadingPassGate Gate;
    const auto Elapsed = [](auto tBegin) { return std::chrono::steady_clock::now() - tBegin; };

    // No load: the pass steps at once; a publish with no pass waiting goes on.
    auto tBegin = std::chrono::steady_clock::now();
    EXPECT_TRUE(Gate.RunPassStep(nullptr, 2s));
    EXPECT_LT(Elapsed(tBegin), 1s);
    Gate.BeginLoad();
    tBegin = std::chrono::steady_clock::now();
    EXPECT_FALSE(Gate.Publish(2s));
    EXPECT_LT(Elapsed(tBegin), 1s);

    // A load that publishes nothing: the pass gives up after its wait.
    bool bRan = false;
    tBegin = std::chrono::steady_clock::now();
    EXPECT_FALSE(Gate.RunPassStep([&] { bRan = true; }, 30ms));
    EXPECT_FALSE(bRan);
    EXPECT_GE(Elapsed(tBegin), 30ms);
    EXPECT_TRUE(Gate.IsLoadRunning());
    Gate.EndLoad();
    EXPECT_FALSE(Gate.IsLoadRunning());

    // A load that begins while a pass steps waits for the step to end.
    std::atomic<bool> bEntered{false}, bLeft{false};
    std::thread Pass(
        [&]
        {
            Gate.RunPassStep(
                [&]
                {
                    bEntered = true;
                    std::this_thread::sleep_for(50ms);
                    bLeft = true;
                },
                2s);
        });
    while (!bEntered.load())
        std::this_thread::yield();
    Gate.BeginLoad();
    EXPECT_TRUE(bLeft.load());
    Pass.join();
    Gate.EndLoad();
    EXPECT_EQ(Gate.GetPassSteps(), 2);
}
