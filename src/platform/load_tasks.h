// A few threads kept for the independent steps of a level load (reading and
// parsing its files, building its search structures), and the group that a
// load gives its steps to.
//
// A group's Wait runs on the calling thread every step of the group that no
// worker has started yet, then waits for the started ones: a group always
// finishes, even when every worker is busy or none could be started. The
// group's destructor waits too, so that no step outlives what it works on,
// whichever way the load returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>

class CLoadTaskGroup
{
  public:
    CLoadTaskGroup() = default;
    ~CLoadTaskGroup();
    CLoadTaskGroup(const CLoadTaskGroup&) = delete;
    CLoadTaskGroup& operator=(const CLoadTaskGroup&) = delete;

    // Queues one step (run at once on the calling thread when no worker can
    // be had).
    void Run(std::function<void()> p_fnTask);
    // Returns when every step queued so far has run. The first exception a
    // step threw is thrown again here (once).
    void Wait();

  private:
    friend struct SLoadTaskPool;
    // Changed under the pool's lock; read without it by a waiter that spins.
    std::atomic<int32_t> m_nPending{0};
    std::condition_variable m_Done;
    std::exception_ptr m_pError;
};

// The number of worker threads the groups share (0 on a single core).
int32_t GetLoadWorkerCount();
