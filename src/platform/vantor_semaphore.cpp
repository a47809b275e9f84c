/*
 * Keeps a count under a mutex: Wait takes one or sleeps, and Release adds one and wakes at most
 * one sleeper. A maximum of 0 or less is reported once at construction, after which both calls
 * return false without blocking.
 */
#include "platform/vantor_semaphore.h"

#include "platform/thread_report.h"

#include <new>

CVantorSemaphorePC::CVantorSemaphorePC(int32_t p_nMaximumCount)
    : m_nMaximumCount(p_nMaximumCount), m_bValid(p_nMaximumCount > 0)
{
    if (!m_bValid)
        ReportThreadError("CVantorSemaphorePC : invalid maximum count %d\n", p_nMaximumCount);
}

bool CVantorSemaphorePC::Wait()
{
    if (!m_bValid)
        return false;
    std::unique_lock<std::mutex> l_Lock(m_Mutex);
    if (m_nCount == 0)
    {
        // Counted while asleep: a release only wakes when someone sleeps.
        ++m_nSleepers;
        m_Cond.wait(l_Lock, [this] { return m_nCount > 0; });
        --m_nSleepers;
    }
    --m_nCount;
    return true;
}

bool CVantorSemaphorePC::Release()
{
    if (!m_bValid)
        return false;
    bool bWake = false;
    {
        std::lock_guard<std::mutex> l_Lock(m_Mutex);
        if (m_nCount >= m_nMaximumCount)
            return false;
        ++m_nCount;
        // Read under the lock that sleepers register under, so a thread about to sleep is either
        // counted here or sees the new count. With a maximum of 1, a second Release before a Wait
        // fails above.
        bWake = m_nSleepers > 0;
    }
    // No wake-up call (a system call) when nothing waits.
    if (bWake)
        m_Cond.notify_one();
    return true;
}

int32_t CVantorSemaphorePC::GetCount()
{
    std::lock_guard<std::mutex> l_Lock(m_Mutex);
    return m_nCount;
}

CVantorSemaphore* CreateVantorSemaphore(int32_t p_nMaximumCount)
{
    return new (std::nothrow) CVantorSemaphorePC(p_nMaximumCount);
}
