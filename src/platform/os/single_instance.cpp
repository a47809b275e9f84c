/*
 * Keeps a second copy from running by holding an exclusive, non-blocking flock on a file. The lock
 * lives with the open descriptor, so m_nFd is both the handle and the held state; Release leaves
 * the file in place.
 */
#include "platform/os/single_instance.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Os
{
CSingleInstanceLock::~CSingleInstanceLock()
{
    Release();
}

CSingleInstanceLock::EResult CSingleInstanceLock::Acquire(const std::string& p_sLockPath)
{
    // A lock already held is kept, and the new path is ignored.
    if (m_nFd >= 0)
        return e_Acquired;
    const int nFd = ::open(p_sLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);  // outside-file: the lock file, opened for the lock only
    if (nFd < 0)
        return e_Failed;
    int nResult;
    do
        nResult = ::flock(nFd, LOCK_EX | LOCK_NB);
    while (nResult != 0 && errno == EINTR);
    if (nResult != 0)
    {
        // Saved first, since close may change errno.
        const int nError = errno;
        ::close(nFd);
        errno = nError; // the caller reports it
        return nError == EWOULDBLOCK ? e_AlreadyRunning : e_Failed;
    }
    m_nFd = nFd;
    return e_Acquired;
}

void CSingleInstanceLock::Release()
{
    if (m_nFd >= 0)
    {
        ::flock(m_nFd, LOCK_UN);
        ::close(m_nFd);
        m_nFd = -1;
    }
}
} // namespace Os
