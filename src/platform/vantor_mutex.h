#pragma once

#include <mutex>

// Critical section shared by threads. Recursive locking from the owning thread is allowed.
class CVantorMutex
{
public:
    virtual ~CVantorMutex() = default;
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
};

// Spins a bounded number of times before it blocks: it guards short queue and list operations.
class CFastMutexPC : public CVantorMutex
{
public:
    static constexpr int kSpinCount = 2000;

    CFastMutexPC() = default;
    ~CFastMutexPC() override = default;
    CFastMutexPC(const CFastMutexPC&) = delete;
    CFastMutexPC& operator=(const CFastMutexPC&) = delete;

    bool Lock() override;
    bool Unlock() override;

private:
    std::recursive_mutex m_Mutex;
};

// Caller owns the result and deletes it through the virtual destructor.
CVantorMutex* CreateFastMutex();
