#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Counting semaphore with a maximum count.
class CVantorSemaphore
{
public:
    virtual ~CVantorSemaphore() = default;
    // Blocks until the count is above 0, then takes one. False when the semaphore is unusable.
    virtual bool Wait() = 0;
    // Adds 1 to the count; false when that would pass the maximum.
    virtual bool Release() = 0;
    // Kept for the interface; always true.
    virtual bool Check() = 0;
};

class CVantorSemaphorePC : public CVantorSemaphore
{
public:
    explicit CVantorSemaphorePC(int32_t p_nMaximumCount);
    ~CVantorSemaphorePC() override = default;
    CVantorSemaphorePC(const CVantorSemaphorePC&) = delete;
    CVantorSemaphorePC& operator=(const CVantorSemaphorePC&) = delete;

    bool Wait() override;
    bool Release() override;
    bool Check() override { return true; }

    bool IsValid() const { return m_bValid; }
    int32_t GetCount();
    int32_t GetMaximumCount() const { return m_nMaximumCount; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    int32_t m_nCount = 0;
    int32_t m_nSleepers = 0;
    int32_t m_nMaximumCount;
    bool m_bValid;
};

// A semaphore with count 0 and the given maximum. Caller owns it.
CVantorSemaphore* CreateVantorSemaphore(int32_t p_nMaximumCount);
