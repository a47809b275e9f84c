#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Result of a wait that ended because the object was signalled.
constexpr uint32_t kVantorWaitSignaled = 0;

// Manual-reset event: once set, every wait returns at once until it is reset.
class CVantorEvent
{
public:
    virtual ~CVantorEvent() = default;
    virtual uint32_t Wait() = 0;
    virtual void Set() = 0;
    virtual void Reset() = 0;
};

class CVantorEventPC : public CVantorEvent
{
public:
    CVantorEventPC() = default;
    ~CVantorEventPC() override = default;
    CVantorEventPC(const CVantorEventPC&) = delete;
    CVantorEventPC& operator=(const CVantorEventPC&) = delete;

    // Waits without limit until the event is set.
    uint32_t Wait() override;
    void Set() override;
    void Reset() override;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_bSignaled = false;
};

// A new event, not signalled. Caller owns it.
CVantorEvent* CreateVantorEvent();
