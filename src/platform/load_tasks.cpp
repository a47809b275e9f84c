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

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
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
    std::vector<std::thread> m_aThreads;
    // Workers awake with no step (spinning), asleep, and woken but not yet
    // up: a step wakes a sleeper only when no awake worker can take it.
    int32_t m_nIdle = 0;
    int32_t m_nSleeping = 0;
    int32_t m_nWakes = 0;
    bool m_bStarted = false;
    std::atomic<bool> m_bQuit{false};

    ~SLoadTaskPool()
    {
        {
            std::lock_guard<std::mutex> Guard(m_Lock);
            m_bQuit.store(true);
        }
        m_Work.notify_all();
        // A worker that ends the program (a fatal data error in a step) cannot
        // join itself: it is let go.
        for (std::thread& t : m_aThreads)
        {
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else if (t.joinable())
                t.join();
        }
    }

    // The workers, started on the first step queued. Under the lock.
    bool StartLocked()
    {
        if (m_bQuit.load())
            return false;
        if (!m_bStarted)
        {
            m_bStarted = true;
            const int32_t nCount = WorkerCount();
            for (int32_t i = 0; i < nCount; ++i)
            {
                try
                {
                    m_aThreads.emplace_back([this] { WorkerLoop(); });
                    ++m_nIdle;
                }
                catch (const std::system_error&)
                {
                    break; // the steps run on the threads that could be had
                }
            }
        }
        return !m_aThreads.empty();
    }

    static int32_t WorkerCount()
    {
        const unsigned nCores = std::thread::hardware_concurrency();
        return nCores <= 1 ? 0 : std::min<int32_t>(kMaxLoadWorkers, int32_t(nCores) - 1);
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
        std::unique_lock<std::mutex> Lock(m_Lock);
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
                Lock.lock();
                ++m_nIdle;
                FinishLocked(Task.m_pGroup, std::move(pError));
                continue;
            }
            if (m_bQuit.load())
                return;
            Lock.unlock();
            const bool bWork = SpinFor(kWorkerSpin, [this] {
                return m_nQueued.load(std::memory_order_acquire) > 0 || m_bQuit.load(std::memory_order_relaxed);
            });
            Lock.lock();
            if (bWork || !m_aQueue.empty() || m_bQuit.load())
                continue;
            --m_nIdle;
            ++m_nSleeping;
            m_Work.wait(Lock, [this] { return m_nWakes > 0 || m_bQuit.load(); });
            if (m_nWakes > 0)
                --m_nWakes;
            --m_nSleeping;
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
        std::lock_guard<std::mutex> Guard(P.m_Lock);
        if (P.StartLocked())
        {
            P.PushLocked(this, std::move(p_fnTask));
            return;
        }
    }
    // No worker: the step runs here (nothing else can touch the group).
    std::exception_ptr pError = SLoadTaskPool::RunTask(p_fnTask);
    if (pError && !m_pError)
        m_pError = std::move(pError);
}

void CLoadTaskGroup::Wait()
{
    SLoadTaskPool& P = Pool();
    std::unique_lock<std::mutex> Lock(P.m_Lock);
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
            Lock.lock();
            SLoadTaskPool::FinishLocked(this, std::move(pError));
            continue;
        }
        if (m_nPending.load() == 0)
            break;
        // The steps still running are short: looked at for a while before sleeping.
        Lock.unlock();
        SpinFor(kWaiterSpin, [this] { return m_nPending.load(std::memory_order_acquire) == 0; });
        Lock.lock();
        if (m_nPending.load() == 0)
            break;
        m_Done.wait(Lock, [this] { return m_nPending.load() == 0; });
    }
    if (m_pError)
    {
        std::exception_ptr pError = std::move(m_pError);
        m_pError = nullptr;
        Lock.unlock();
        std::rethrow_exception(pError);
    }
}
