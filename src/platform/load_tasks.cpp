#include "platform/load_tasks.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// One worker: the load's steps that run beside it are few (the last of the
// file check's reads, the world's face tree), and on a machine shared with
// the game's own threads (or busy with others) a second worker that comes
// late holds the load up more often than it helps.
constexpr int32_t kMaxLoadWorkers = 1;
// A load hands its steps over in bursts (the file check's reads, then the
// world's face tree) some tens of microseconds apart. Waking a sleeping
// thread costs about as much as a small step, so a worker with nothing to do
// looks at the queue for this long before it sleeps, and a waiting group for
// the shorter time before it sleeps.
constexpr std::chrono::microseconds kWorkerSpin{300};
constexpr std::chrono::microseconds kWaiterSpin{100};
// A step handed over helps only while the worker gets a core soon: on a
// machine busier than its cores, a worker put aside in the middle of a step
// holds the waiting thread up for a scheduler slice. A wait held up longer
// than this makes the next waits' steps run on their own thread, after which
// the worker is tried again.
constexpr std::chrono::microseconds kLateWorker{50};
constexpr int32_t kInlineWaitsAfterLate = 24;
// A worker asleep this long ends: between loads the process keeps no thread
// of its own (a thread that shares the process's files and memory map makes
// every file call and unmap of the others dearer), and the next load starts
// one again.
constexpr std::chrono::milliseconds kIdleEnd{20};

// Set on the workers: the pool's end does not wait for the thread it runs on.
thread_local bool t_bLoadWorker = false;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The pool's lock is held for a few hundred cycles at a time (a step queued
// or taken, a count changed). A thread that finds it taken tries again a few
// times before it sleeps on it: a sleeper also makes the holder's unlock a
// system call (a futex wake), which costs more than the wait it saves.
constexpr int kLockTries = 64;

void LockSoon(std::mutex& p_rLock)
{
    for (int i = 0; i < kLockTries; ++i)
    {
        if (p_rLock.try_lock())
            return;
        CpuRelax();
    }
    p_rLock.lock();
}

// The same for a unique_lock that does not hold its mutex now.
void RelockSoon(std::unique_lock<std::mutex>& p_rLock)
{
    std::mutex& rMutex = *p_rLock.release();
    LockSoon(rMutex);
    p_rLock = std::unique_lock<std::mutex>(rMutex, std::adopt_lock);
}

// Spins until the test holds or the time is out; true when it held.
template <class Test> bool SpinFor(std::chrono::microseconds p_Time, Test p_fnTest)
{
    const auto End = std::chrono::steady_clock::now() + p_Time;
    for (;;)
    {
        for (int i = 0; i < 64; ++i)
        {
            if (p_fnTest())
                return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= End)
            return p_fnTest();
    }
}
} // namespace

struct SLoadTaskPool
{
    struct STask
    {
        CLoadTaskGroup* m_pGroup;
        std::function<void()> m_fnTask;
    };

    std::mutex m_Lock;
    std::condition_variable m_Work;
    std::deque<STask> m_aQueue;
    // The queue's length, for the spinning workers (changed under the lock).
    std::atomic<int32_t> m_nQueued{0};
    // Workers running (their threads are not joined: each ends on its own).
    int32_t m_nAlive = 0;
    std::condition_variable m_Ended;
    // Workers awake with no step (spinning), asleep, and woken but not yet
    // up: a step wakes a sleeper only when no awake worker can take it.
    int32_t m_nIdle = 0;
    int32_t m_nSleeping = 0;
    int32_t m_nWakes = 0;
    // Waits left whose groups run their steps on their own thread (a worker
    // came late).
    int32_t m_nInlineWaits = 0;
    std::atomic<bool> m_bQuit{false};

    ~SLoadTaskPool()
    {
        std::unique_lock<std::mutex> Lock(m_Lock);
        m_bQuit.store(true);
        m_Work.notify_all();
        // The workers finish what is queued and end. One that ends the
        // program (a fatal data error in a step) cannot wait for itself.
        if (!t_bLoadWorker)
            m_Ended.wait(Lock, [this] { return m_nAlive == 0; });
    }

    // Workers started for a step queued, up to the count (one that ended
    // after a while asleep is started again). Under the lock.
    bool StartLocked()
    {
        if (m_bQuit.load())
            return false;
        const int32_t nCount = WorkerCount();
        while (m_nAlive < nCount)
        {
            try
            {
                std::thread([this] { WorkerLoop(); }).detach();
            }
            catch (const std::system_error&)
            {
                break; // the steps run on the threads that could be had
            }
            ++m_nAlive;
            ++m_nIdle;
        }
        return m_nAlive > 0;
    }

    // The calling worker ends. Under the lock.
    void EndWorkerLocked()
    {
        --m_nAlive;
        m_Ended.notify_all();
    }

    // Counted once: the core count is read from a system file each time it is asked.
    static int32_t WorkerCount()
    {
        static const int32_t s_nCount = []
        {
            const unsigned nCores = std::thread::hardware_concurrency();
            return nCores <= 1 ? 0 : std::min<int32_t>(kMaxLoadWorkers, int32_t(nCores) - 1);
        }();
        return s_nCount;
    }

    // Queues a step, waking a sleeping worker when the awake ones are too few.
    void PushLocked(CLoadTaskGroup* p_pGroup, std::function<void()>&& p_fnTask)
    {
        m_aQueue.push_back(STask{p_pGroup, std::move(p_fnTask)});
        m_nQueued.store(int32_t(m_aQueue.size()), std::memory_order_release);
        ++p_pGroup->m_nPending;
        // One sleeper at most is woken per burst of steps: the one woken
        // wakes the next when it finds more than it takes.
        if (m_nIdle + m_nWakes == 0)
            WakeIfNeededLocked();
    }

    void WakeIfNeededLocked()
    {
        if (int32_t(m_aQueue.size()) > m_nIdle + m_nWakes && m_nSleeping > m_nWakes)
        {
            ++m_nWakes;
            m_Work.notify_one();
        }
    }

    STask PopLocked(std::deque<STask>::iterator p_it)
    {
        STask Task = std::move(*p_it);
        m_aQueue.erase(p_it);
        m_nQueued.store(int32_t(m_aQueue.size()), std::memory_order_release);
        return Task;
    }

    static std::exception_ptr RunTask(std::function<void()>& p_fnTask)
    {
        try
        {
            p_fnTask();
        }
        catch (...)
        {
            return std::current_exception();
        }
        return nullptr;
    }

    // One step done: its group's count goes down (and its first error is
    // kept). Under the lock, so that the group cannot go before the notify.
    static void FinishLocked(CLoadTaskGroup* p_pGroup, std::exception_ptr p_pError)
    {
        if (p_pError && !p_pGroup->m_pError)
            p_pGroup->m_pError = std::move(p_pError);
        if (p_pGroup->m_nPending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            p_pGroup->m_Done.notify_all();
    }

    void WorkerLoop()
    {
        t_bLoadWorker = true;
        LockSoon(m_Lock);
        std::unique_lock<std::mutex> Lock(m_Lock, std::adopt_lock);
        for (;;)
        {
            if (!m_aQueue.empty())
            {
                // A worker takes the last step queued, the waiting thread the
                // first: a load queues its longest steps first, so that a worker
                // that comes late holds the group up the least.
                STask Task = PopLocked(std::prev(m_aQueue.end()));
                --m_nIdle;
                // Steps left that no awake worker will take: the next sleeper
                // is woken from here, not by the thread that queued them.
                WakeIfNeededLocked();
                Lock.unlock();
                std::exception_ptr pError = RunTask(Task.m_fnTask);
                Task.m_fnTask = nullptr; // what the step holds goes before its group hears it is done
                RelockSoon(Lock);
                ++m_nIdle;
                FinishLocked(Task.m_pGroup, std::move(pError));
                continue;
            }
            if (m_bQuit.load())
            {
                --m_nIdle;
                EndWorkerLocked();
                return;
            }
            Lock.unlock();
            const bool bWork = SpinFor(kWorkerSpin, [this] {
                return m_nQueued.load(std::memory_order_acquire) > 0 || m_bQuit.load(std::memory_order_relaxed);
            });
            RelockSoon(Lock);
            if (bWork || !m_aQueue.empty() || m_bQuit.load())
                continue;
            --m_nIdle;
            ++m_nSleeping;
            const bool bWoken = m_Work.wait_for(Lock, kIdleEnd, [this] { return m_nWakes > 0 || m_bQuit.load(); });
            if (m_nWakes > 0)
                --m_nWakes;
            --m_nSleeping;
            if (!bWoken && m_aQueue.empty())
            {
                EndWorkerLocked();
                return;
            }
            ++m_nIdle;
        }
    }
};

namespace
{
SLoadTaskPool& Pool()
{
    static SLoadTaskPool s_Pool;
    return s_Pool;
}
} // namespace

int32_t GetLoadWorkerCount()
{
    return SLoadTaskPool::WorkerCount();
}

CLoadTaskGroup::~CLoadTaskGroup()
{
    try
    {
        Wait();
    }
    catch (...)
    {
        // A step's error nobody waited for: the group goes all the same.
    }
}

void CLoadTaskGroup::Run(std::function<void()> p_fnTask)
{
    SLoadTaskPool& P = Pool();
    {
        LockSoon(P.m_Lock);
        std::lock_guard<std::mutex> Guard(P.m_Lock, std::adopt_lock);
        if (P.m_nInlineWaits == 0 && P.StartLocked())
        {
            P.PushLocked(this, std::move(p_fnTask));
            return;
        }
    }
    // No worker (or one that came late): the step runs here (nothing else
    // can touch the group).
    std::exception_ptr pError = SLoadTaskPool::RunTask(p_fnTask);
    if (pError && !m_pError)
        m_pError = std::move(pError);
}

void CLoadTaskGroup::Wait()
{
    SLoadTaskPool& P = Pool();
    LockSoon(P.m_Lock);
    std::unique_lock<std::mutex> Lock(P.m_Lock, std::adopt_lock);
    if (P.m_nInlineWaits > 0)
        --P.m_nInlineWaits;
    for (;;)
    {
        // The group's own steps no worker took yet run here.
        auto it = std::find_if(P.m_aQueue.begin(), P.m_aQueue.end(),
                               [this](const SLoadTaskPool::STask& r) { return r.m_pGroup == this; });
        if (it != P.m_aQueue.end())
        {
            SLoadTaskPool::STask Task = P.PopLocked(it);
            Lock.unlock();
            std::exception_ptr pError = SLoadTaskPool::RunTask(Task.m_fnTask);
            Task.m_fnTask = nullptr;
            RelockSoon(Lock);
            SLoadTaskPool::FinishLocked(this, std::move(pError));
            continue;
        }
        if (m_nPending.load() == 0)
            break;
        // The steps still running are short: looked at for a while before sleeping.
        const auto Start = std::chrono::steady_clock::now();
        Lock.unlock();
        SpinFor(kWaiterSpin, [this] { return m_nPending.load(std::memory_order_acquire) == 0; });
        RelockSoon(Lock);
        if (m_nPending.load() != 0)
            m_Done.wait(Lock, [this] { return m_nPending.load() == 0; });
        if (std::chrono::steady_clock::now() - Start > kLateWorker)
            P.m_nInlineWaits = kInlineWaitsAfterLate;
        break;
    }
    if (m_pError)
    {
        std::exception_ptr pError = std::move(m_pError);
        m_pError = nullptr;
        Lock.unlock();
        std::rethrow_exception(pError);
    }
}
