/*
 * Tries the lock up to 2000 times before blocking; each Lock needs its own Unlock from the same
 * thread.
 */
#include "platform/vantor_mutex.h"

#include <new>

bool CFastMutexPC::Lock()
{
    for (int i = 0; i < kSpinCount; ++i)
    {
        if (m_Mutex.try_lock())
            return true;
    }
    m_Mutex.lock();
    return true;
}

bool CFastMutexPC::Unlock()
{
    m_Mutex.unlock();
    return true;
}

CVantorMutex* CreateFastMutex()
{
    return new (std::nothrow) CFastMutexPC();
}
