/*
 * Keeps a flag under a mutex and wakes sleepers through a condition variable; Wait leaves the flag
 * set, so later waits pass until Reset clears it.
 */
#include "platform/vantor_event.h"

#include <new>

uint32_t CVantorEventPC::Wait()
{
    std::unique_lock<std::mutex> l_Lock(m_Mutex);
    m_Cond.wait(l_Lock, [this] { return m_bSignaled; });
    return kVantorWaitSignaled;
}

void CVantorEventPC::Set()
{
    {
        std::lock_guard<std::mutex> l_Lock(m_Mutex);
        m_bSignaled = true;
    }
    m_Cond.notify_all();
}

void CVantorEventPC::Reset()
{
    std::lock_guard<std::mutex> l_Lock(m_Mutex);
    m_bSignaled = false;
}

CVantorEvent* CreateVantorEvent()
{
    return new (std::nothrow) CVantorEventPC();
}
