// The device lock: recursion by one thread, exclusion between threads, and
// sleepers woken by a release (also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "render/gpu/device_lock.h"
#include "render/gpu/gpu_device.h"

using namespace Gpu;

namespace
{

// Whether another thread could take the lock now (it gives it back at once).
bool OtherThreadTakes(CDeviceLock& p_Lock)
{
    return std::async(std::launch::async, [&] {
               if (!p_Lock.try_lock())
                   return false;
               const bool bHeld = p_Lock.IsHeldByThisThread();
               p_Lock.unlock();
               return bHeld;
           })
        .get();
}

TEST(DeviceLockTest, TheHoldingThreadTakesItAgainAndOthersWaitForTheLastRelease)
{
    CDeviceLock Lock;
    EXPECT_FALSE(Lock.IsHeldByThisThread());
    Lock.lock();
    Lock.lock();
    ASSERT_TRUE(Lock.try_lock());  // three deep
    EXPECT_TRUE(Lock.IsHeldByThisThread());
    EXPECT_FALSE(OtherThreadTakes(Lock));
    Lock.unlock();
    Lock.unlock();
    EXPECT_TRUE(Lock.IsHeldByThisThread());
    EXPECT_FALSE(OtherThreadTakes(Lock)) << "released before the outermost unlock";
    Lock.unlock();
    EXPECT_FALSE(Lock.IsHeldByThisThread());
    EXPECT_TRUE(OtherThreadTakes(Lock));
    // Held by another thread: this one is not taken for the holder.
    std::promise<void> Held, Release;
    std::thread Holder([&] {
        std::lock_guard<CDeviceLock> Guard(Lock);
        Held.set_value();
        Release.get_future().wait();
    });
    Held.get_future().wait();
    EXPECT_FALSE(Lock.IsHeldByThisThread());
    EXPECT_FALSE(Lock.try_lock());
    Release.set_value();
    Holder.join();
    ASSERT_TRUE(Lock.try_lock());
    Lock.unlock();
}

// Several threads, some nesting, update plain data under the lock: no
// update is lost and no two threads are ever inside together.
TEST(DeviceLockTest, ThreadsNeverHoldItTogether)
{
    CDeviceLock Lock;
    constexpr int kThreads = 4, kRounds = 20000;
    int nInside = 0;
    long nCount = 0;
    std::atomic<int> nOverlaps{0};
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t)
        aThreads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
            {
                std::lock_guard<CDeviceLock> Outer(Lock);
                if (nInside++ != 0)
                    nOverlaps.fetch_add(1);
                if ((i + t) % 3 == 0)
                {
                    std::lock_guard<CDeviceLock> Inner(Lock);
                    ++nCount;
                }
                else
                    ++nCount;
                --nInside;
            }
        });
    for (std::thread& Thread : aThreads)
        Thread.join();
    EXPECT_EQ(nOverlaps.load(), 0);
    EXPECT_EQ(nCount, long(kThreads) * kRounds);
}

// A thread held up for a long while (another thread's whole frame) sleeps,
// and takes the lock once it is released; several sleepers all get through.
TEST(DeviceLockTest, SleepersTakeItAfterALongHold)
{
    CDeviceLock Lock;
    std::atomic<bool> bReleased{false};
    std::atomic<int> nEarly{0}, nThrough{0};
    Lock.lock();
    std::vector<std::thread> aWaiters;
    for (int i = 0; i < 3; ++i)
        aWaiters.emplace_back([&] {
            std::lock_guard<CDeviceLock> Guard(Lock);
            if (!bReleased.load())
                nEarly.fetch_add(1);
            nThrough.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(nThrough.load(), 0);
    bReleased = true;
    Lock.unlock();
    const auto Start = std::chrono::steady_clock::now();
    for (std::thread& Thread : aWaiters)
        Thread.join();
    EXPECT_EQ(nEarly.load(), 0);
    EXPECT_EQ(nThrough.load(), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
}

// The device: a thread holding the device lock across calls sees no change
// made by another thread calling the device meanwhile, and its nested device
// calls go through.
TEST(DeviceLockTest, AThreadHoldingTheDeviceKeepsItsStateAcrossCalls)
{
    CAdapter Adapter(e_Backend_Recording);
    SPresentParameters Params;
    Params.m_nBackBufferWidth = 64;
    Params.m_nBackBufferHeight = 64;
    CDevice* pDevice = nullptr;
    ASSERT_EQ(Adapter.CreateDevice(nullptr, e_Create_HardwareVertexProcessing, Params, &pDevice), e_Result_Ok);
    std::atomic<bool> bStop{false};
    std::atomic<int> nOtherCalls{0};
    std::thread Other([&] {
        for (int i = 0; i < 200000 && !bStop.load(); ++i)
        {
            pDevice->SetRenderState(e_RS_ZEnable, 7);
            nOtherCalls.fetch_add(1);
        }
    });
    // The other thread must be calling before the frames start, or a loaded
    // machine can run every frame before it is scheduled at all.
    while (nOtherCalls.load() == 0)
        std::this_thread::yield();
    int nChanged = 0;
    for (int nFrame = 0; nFrame < 50; ++nFrame)
    {
        std::lock_guard<CDeviceLock> Frame(pDevice->GetLock());
        ASSERT_EQ(pDevice->SetRenderState(e_RS_ZEnable, uint32_t(nFrame)), e_Result_Ok);
        for (int i = 0; i < 20; ++i)
        {
            std::this_thread::yield();
            if (pDevice->GetRenderState(e_RS_ZEnable) != uint32_t(nFrame))
                ++nChanged;
        }
    }
    bStop = true;
    Other.join();
    EXPECT_EQ(nChanged, 0);
    EXPECT_GT(nOtherCalls.load(), 0);
    delete pDevice;
}

}  // namespace
