#pragma once

// The device lock: recursive (device calls nest, and a thread may hold the
// device across many calls, as the loading screen does for its frame), and
// exclusive between threads. Every device call takes it, every draw among
// them, so the paths a single thread takes are kept short: a thread that
// already holds it only counts; an uncontended take is one atomic
// compare-and-swap, and a last release one exchange. A thread that finds the
// lock taken marks it and sleeps until a release wakes it (no spinning:
// another thread may hold it for a whole frame).
//
// Meets the standard Lockable requirements (std::lock_guard, std::unique_lock).

#include <atomic>
#include <cstdint>

namespace Gpu
{

class CDeviceLock
{
public:
    CDeviceLock() = default;
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

    void lock()
    {
        const uintptr_t nSelf = ThreadTag();
        // Only this thread ever stores its own tag, and it clears it before
        // releasing: a stale read by another thread never matches.
        if (m_nOwner.load(std::memory_order_relaxed) == nSelf)
        {
            ++m_nDepth;
            return;
        }
        uint32_t nFree = e_Free;
        if (!m_nState.compare_exchange_strong(nFree, e_Held, std::memory_order_acquire, std::memory_order_relaxed))
            [[unlikely]]
            WaitForRelease();
        m_nOwner.store(nSelf, std::memory_order_relaxed);
        m_nDepth = 1;
    }

    bool try_lock()
    {
        const uintptr_t nSelf = ThreadTag();
        if (m_nOwner.load(std::memory_order_relaxed) == nSelf)
        {
            ++m_nDepth;
            return true;
        }
        uint32_t nFree = e_Free;
        if (!m_nState.compare_exchange_strong(nFree, e_Held, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        m_nOwner.store(nSelf, std::memory_order_relaxed);
        m_nDepth = 1;
        return true;
    }

    // The calling thread must hold the lock.
    void unlock()
    {
        if (--m_nDepth != 0)
            return;
        m_nOwner.store(0, std::memory_order_relaxed);
        // One exchange: a sleeper's mark set at any time before it is seen,
        // so no sleeper is left asleep on a free lock.
        if (m_nState.exchange(e_Free, std::memory_order_release) == e_HeldWithWaiters) [[unlikely]]
            WakeOne();
    }

    // Whether the calling thread holds the lock (any depth).
    bool IsHeldByThisThread() const { return m_nOwner.load(std::memory_order_relaxed) == ThreadTag(); }

private:
    enum : uint32_t
    {
        e_Free = 0,
        e_Held = 1,
        e_HeldWithWaiters = 2,  // a release must wake a sleeper
    };

    // Unique among the threads alive: the address of a per-thread byte.
    static uintptr_t ThreadTag()
    {
        static thread_local char t_cTag;
        return reinterpret_cast<uintptr_t>(&t_cTag);
    }

    void WaitForRelease();
    void WakeOne();

    std::atomic<uint32_t> m_nState{e_Free};
    std::atomic<uintptr_t> m_nOwner{0};
    uint32_t m_nDepth = 0;  // read and written by the holder only
};

}  // namespace Gpu
