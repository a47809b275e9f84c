/*
 * Checks the event, semaphore and mutex with real threads. To show that a call blocks, a thread
 * makes the call and then sets an atomic flag, and the main thread sleeps briefly and expects the
 * flag to be still clear. To show that nothing is lost, many rounds are run and the totals
 * compared. A missing wake-up appears as a hang in Wait or join, not as a failed check.
 */
#include "platform/vantor_event.h"
#include "platform/vantor_mutex.h"
#include "platform/vantor_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

TEST(VantorEvent, WaitBlocksUntilSetAndStaysSignalledUntilReset)
{
    std::unique_ptr<CVantorEvent> l_pEvent(CreateVantorEvent());
    std::atomic<bool> l_bReturned{false};
    std::thread l_Waiter([&] {
        l_pEvent->Wait();
        l_bReturned = true;
    });
    // The sleep gives a wrong Wait time to return. A slow machine can hide such an error but
    // cannot make a correct event fail.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(l_bReturned.load()) << "a new event is not signalled";
    l_pEvent->Set();
    l_Waiter.join();
    EXPECT_TRUE(l_bReturned.load());

    // Manual reset: every wait returns at once until Reset.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(l_pEvent->Wait(), kVantorWaitSignaled);

    // The reset has to come before the second thread starts, or its Wait would return on the old
    // signal.
    l_pEvent->Reset();
    l_bReturned = false;
    std::thread l_Second([&] {
        l_pEvent->Wait();
        l_bReturned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(l_bReturned.load());
    l_pEvent->Set();
    l_Second.join();
}

TEST(VantorSemaphore, ReleaseStopsAtTheMaximum)
{
    std::unique_ptr<CVantorSemaphore> l_pSem(CreateVantorSemaphore(1));
    // The count starts at 0, so the first release brings it to the maximum of 1.
    EXPECT_TRUE(l_pSem->Release());
    EXPECT_FALSE(l_pSem->Release()) << "max 1: the second release is refused";
    EXPECT_EQ(static_cast<CVantorSemaphorePC*>(l_pSem.get())->GetCount(), 1);
    EXPECT_TRUE(l_pSem->Wait());
    // The wait has taken the only count, yet Check is still true, so it does not tell whether a
    // wait would block.
    EXPECT_TRUE(l_pSem->Check());

    std::unique_ptr<CVantorSemaphore> l_pBig(CreateVantorSemaphore(2147483647));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(l_pBig->Release());
    EXPECT_EQ(static_cast<CVantorSemaphorePC*>(l_pBig.get())->GetCount(), 1000);

    std::unique_ptr<CVantorSemaphore> l_pBad(CreateVantorSemaphore(0));
    EXPECT_FALSE(l_pBad->Release());
    EXPECT_FALSE(l_pBad->Wait()) << "an unusable semaphore fails its wait instead of blocking";
}

TEST(VantorSemaphore, WaitBlocksUntilRelease)
{
    std::unique_ptr<CVantorSemaphore> l_pDone(CreateVantorSemaphore(1));
    std::unique_ptr<CVantorSemaphore> l_pStart(CreateVantorSemaphore(1));
    std::atomic<int> l_nFrames{0};
    // The render hand-off: two semaphores of maximum 1, ping-pong.
    std::thread l_Renderer([&] {
        for (int i = 0; i < 100; ++i)
        {
            l_pStart->Wait();
            ++l_nFrames;
            l_pDone->Release();
        }
    });
    // Each side waits for the other before it releases again, so neither count is ever at its
    // maximum when released. In pass i the renderer adds its frame between the two calls, which
    // makes the total exactly i + 1.
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_TRUE(l_pStart->Release());
        EXPECT_TRUE(l_pDone->Wait());
        EXPECT_EQ(l_nFrames.load(), i + 1);
    }
    l_Renderer.join();
}

// Releases wake only when someone sleeps: with several sleepers and a
// releaser racing them, no wake-up is lost (a lost one hangs the test).
TEST(VantorSemaphore, EveryReleaseReachesOneOfSeveralSleepers)
{
    // Four threads take 500 each, 2000 in all. A maximum of 2 keeps the count near both ends,
    // where takers sleep and releases are refused.
    std::unique_ptr<CVantorSemaphore> l_pSemaphore(CreateVantorSemaphore(2));
    std::atomic<int> l_nTaken{0};
    std::vector<std::thread> l_aWaiters;
    for (int t = 0; t < 4; ++t)
        l_aWaiters.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
            {
                l_pSemaphore->Wait();
                ++l_nTaken;
            }
        });
    for (int nReleased = 0; nReleased < 2000;)
    {
        // A refused release adds nothing to the count, so only successful ones are tallied.
        // Otherwise the takers would wait for releases that never happened.
        if (l_pSemaphore->Release())
            ++nReleased;
        else
            std::this_thread::yield(); // at the maximum: wait for a taker
    }
    for (std::thread& l_rThread : l_aWaiters)
        l_rThread.join();
    EXPECT_EQ(l_nTaken.load(), 2000);
}

TEST(FastMutex, LocksRecursivelyAndExcludesOtherThreads)
{
    std::unique_ptr<CVantorMutex> l_pMutex(CreateFastMutex());
    EXPECT_TRUE(l_pMutex->Lock());
    EXPECT_TRUE(l_pMutex->Lock()) << "the owner may lock again";
    std::atomic<bool> l_bEntered{false};
    std::thread l_Other([&] {
        l_pMutex->Lock();
        l_bEntered = true;
        l_pMutex->Unlock();
    });
    // Gives the other thread time to reach its Lock while this one holds the mutex twice.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(l_pMutex->Unlock());
    // One unlock undoes one lock, so the depth has gone from 2 to 1 and the other thread must
    // still be outside.
    EXPECT_FALSE(l_bEntered.load()) << "still held once";
    EXPECT_TRUE(l_pMutex->Unlock());
    l_Other.join();
    EXPECT_TRUE(l_bEntered.load());

    // A plain int on purpose of the check: only the mutex protects it, so a failure to exclude
    // could lose increments and end below 4 * 20000 = 80000. It is read after the joins, when no
    // thread writes it.
    int l_nCounter = 0;
    std::thread l_Threads[4];
    for (std::thread& l_Thread : l_Threads)
        l_Thread = std::thread([&] {
            for (int i = 0; i < 20000; ++i)
            {
                l_pMutex->Lock();
                ++l_nCounter;
                l_pMutex->Unlock();
            }
        });
    for (std::thread& l_Thread : l_Threads)
        l_Thread.join();
    EXPECT_EQ(l_nCounter, 80000);
}

} // namespace
