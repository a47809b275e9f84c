#pragma once

#include <string>

namespace Os
{
// The single-instance guard: an advisory lock on a file of the state folder,
// held for the whole process (the kernel drops it when the process ends).
class CSingleInstanceLock
{
public:
    enum EResult
    {
        e_Acquired,
        e_AlreadyRunning,
        e_Failed,
    };

    CSingleInstanceLock() = default;
    ~CSingleInstanceLock();
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

    EResult Acquire(const std::string& p_sLockPath);
    void Release();
    bool IsHeld() const { return m_nFd >= 0; }

private:
    int m_nFd = -1;
};
} // namespace Os
