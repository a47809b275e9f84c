#include "render/gpu/device_lock.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#else
#include <chrono>
#include <thread>
#endif

namespace Gpu
{

namespace
{
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the lock word is waited on as a plain 32-bit word");
}  // namespace

// A taken lock: marks it as having a sleeper, then sleeps until a release
// frees the word. The mark is set again on every look, as other sleepers may
// remain; at worst one release makes a needless wake call.
void CDeviceLock::WaitForRelease()
{
    while (m_nState.exchange(e_HeldWithWaiters, std::memory_order_acquire) != e_Free)
    {
#if defined(__linux__)
        // Returns at once if the word is no longer marked, else on a release.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_nState), FUTEX_WAIT_PRIVATE, uint32_t(e_HeldWithWaiters),
                nullptr, nullptr, 0);
#else
        std::this_thread::sleep_for(std::chrono::microseconds(500));
#endif
    }
}

void CDeviceLock::WakeOne()
{
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_nState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#endif
}

}  // namespace Gpu
