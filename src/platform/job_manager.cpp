/*
 * Runs queued jobs on a fixed set of worker threads. AddJob links a record at the tail and wakes a
 * sleeping worker; WorkerLoop pops from the head, runs the job with the lock released and looks
 * again before sleeping. The last worker to go idle signals m_IdleCond, on which WaitForAllJobs
 * sleeps. The queue, flags and counts are shared under m_Lock. Records are not freed here, so the
 * allocator's memory must stay valid until their jobs have run.
 */
#include "platform/job_manager.h"

#include "platform/log.h"
#include "platform/thread_report.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

CJobManager* g_pJobManager = nullptr;

namespace
{
// Atomic so that the hook can change while another thread is in AddJob, which loads it once and
// calls the pointer it tested.
std::atomic<JobRecordAllocator> g_pJobRecordAllocator{nullptr};
} // namespace

void SetJobRecordAllocator(JobRecordAllocator p_pAllocator)
{
    g_pJobRecordAllocator.store(p_pAllocator);
}

namespace
{
void CopyJobName(char* p_szDest, const char* p_szName)
{
    if (p_szName == nullptr)
    {
        p_szDest[0] = '\0';
        return;
    }
    // Reads at most 31 characters, so a 40-character name keeps its first 31 and the terminator
    // lands in the last byte.
    size_t l_nLength = strnlen(p_szName, SJob::kNameSize - 1);
    memcpy(p_szDest, p_szName, l_nLength);
    p_szDest[l_nLength] = '\0';
}
} // namespace

// Allocated records get no constructor call, so this gives them their starting state. The null
// m_pNext matters most: AddJob appends the record without setting it.
void SJob::Clear()
{
    m_pCallback = nullptr;
    m_pContext = nullptr;
    m_nSecondParam = -1;
    m_nFirstParam = -1;
    m_szName[0] = '\0';
    m_pPrev = nullptr;
    m_pNext = nullptr;
}

void CJobWorker::Run()
{
    m_pManager->WorkerLoop(this);
}

CJobManager::CJobManager(int32_t p_nWorkerCount)
{
    g_pJobManager = this;
    if (p_nWorkerCount > kMaxWorkers)
    {
        ReportThreadError("CJobManager : %d workers asked, %d created\n", p_nWorkerCount, kMaxWorkers);
        p_nWorkerCount = kMaxWorkers;
    }
    if (p_nWorkerCount < 0)
        p_nWorkerCount = 0;

    for (int32_t i = 0; i < p_nWorkerCount; ++i)
    {
        CJobWorker* l_pWorker = new (std::nothrow) CJobWorker(this, i);
        char l_szName[CVantorThread::kNameSize];
        snprintf(l_szName, sizeof(l_szName), "JobWorker%02d", i);
        CVantorThread* l_pThread = CreateVantorThread(kWorkerStackSize, l_szName);
        // Either one may have been created alone, so both are released. The pool goes on with the
        // workers already made.
        if (l_pWorker == nullptr || l_pThread == nullptr)
        {
            delete l_pWorker;
            DeleteVantorThread(l_pThread);
            ReportThreadError("CJobManager : can't create worker %d\n", i);
            break;
        }
        l_pThread->SetWorker(l_pWorker);
        {
            // Running workers read the table: publish the new entry under the lock.
            std::lock_guard<std::mutex> l_Lock(m_Lock);
            m_pWorkers[i] = l_pWorker;
            m_pThreads[i] = l_pThread;
            m_nWorkerCount = i + 1;
            // Marked alive before the thread starts, with m_bBusy true from construction, so
            // WaitForAllJobs also waits for a new worker to reach its first sleep.
            l_pWorker->m_bAlive = true;
            ++m_nAliveWorkers;
        }
        l_pThread->Start();
        CVantorThreadPC* l_pThreadPC = static_cast<CVantorThreadPC*>(l_pThread);
        if (!l_pThreadPC->HasHandle())
        {
            // Never ran: a worker without a thread is neither woken nor waited for.
            std::lock_guard<std::mutex> l_Lock(m_Lock);
            l_pWorker->m_bAlive = false;
            l_pWorker->m_bBusy = false;
            --m_nAliveWorkers;
        }
    }
}

CJobManager::~CJobManager()
{
    {
        std::lock_guard<std::mutex> l_Lock(m_Lock);
        // Set under the lock so that no worker can miss it between testing its wait condition and
        // falling asleep.
        m_bQuit = true;
        for (int32_t i = 0; i < m_nWorkerCount; ++i)
            m_pWorkers[i]->m_WakeCond.notify_all();
    }
    for (int32_t i = 0; i < m_nWorkerCount; ++i)
    {
        // The thread goes before its worker object, which the loop uses until it returns.
        DeleteVantorThread(m_pThreads[i]);
        m_pThreads[i] = nullptr;
        delete m_pWorkers[i];
        m_pWorkers[i] = nullptr;
    }
    if (g_pJobManager == this)
        g_pJobManager = nullptr;
}

void CJobManager::RunJob(SJob* p_pJob)
{
    if (p_pJob->m_pCallback != nullptr)
        p_pJob->m_pCallback(p_pJob->m_pContext, p_pJob);
}

void CJobManager::AddJob(JobFunction p_pCallback, void* p_pContext, int32_t p_nFirstParam, int32_t p_nSecondParam,
                         const char* p_szName)
{
    SJob* l_pJob = nullptr;
    if (JobRecordAllocator l_pAllocator = g_pJobRecordAllocator.load())
        l_pJob = static_cast<SJob*>(l_pAllocator(sizeof(SJob), kJobAlignment));

    // Stands in when the hook is null or finds no room. It is never queued, since it ends with
    // this call while a worker could still be reading it.
    SJob l_LocalJob;
    SJob* l_pFill = l_pJob != nullptr ? l_pJob : &l_LocalJob;
    l_pFill->Clear();
    l_pFill->m_pCallback = p_pCallback;
    l_pFill->m_pContext = p_pContext;
    l_pFill->m_nFirstParam = p_nFirstParam;
    l_pFill->m_nSecondParam = p_nSecondParam;
    CopyJobName(l_pFill->m_szName, p_szName);

    {
        std::lock_guard<std::mutex> l_Lock(m_Lock);
        if (l_pJob != nullptr && m_nAliveWorkers > 0)
        {
            l_pJob->m_pPrev = m_pTail;
            if (m_pTail != nullptr)
                m_pTail->m_pNext = l_pJob;
            else
                m_pHead = l_pJob;
            m_pTail = l_pJob;
            for (int32_t i = 0; i < m_nWorkerCount; ++i)
            {
                CJobWorker* l_pWorker = m_pWorkers[i];
                if (l_pWorker->m_bAlive && !l_pWorker->m_bBusy)
                {
                    // Set here rather than by the worker, so that the next AddJob picks another
                    // sleeper: with workers 0 and 1 asleep, two quick jobs wake 0, then 1. If all
                    // are busy no wake is needed, as each looks at the queue again before it
                    // sleeps.
                    l_pWorker->m_bBusy = true;
                    l_pWorker->m_WakeCond.notify_one();
                    break;
                }
            }
            return;
        }
    }
    // No record or no worker: the job still runs before the caller's next wait returns.
    RunJob(l_pFill);
}

// The caller holds m_Lock. The record leaves with its links cleared.
SJob* CJobManager::PopJobLocked()
{
    SJob* l_pJob = m_pHead;
    if (l_pJob == nullptr)
        return nullptr;
    m_pHead = l_pJob->m_pNext;
    if (m_pHead != nullptr)
        m_pHead->m_pPrev = nullptr;
    else
        m_pTail = nullptr;
    l_pJob->m_pPrev = nullptr;
    l_pJob->m_pNext = nullptr;
    return l_pJob;
}

// The caller holds m_Lock. The busy flags cover a worker that has been woken but has not popped
// its job yet, which neither the queue nor the running count may show.
bool CJobManager::AllIdleLocked() const
{
    if (m_pHead != nullptr || m_nRunningJobs != 0)
        return false;
    for (int32_t i = 0; i < m_nWorkerCount; ++i)
    {
        if (m_pWorkers[i]->m_bAlive && m_pWorkers[i]->m_bBusy)
            return false;
    }
    return true;
}

void CJobManager::WorkerLoop(CJobWorker* p_pWorker)
{
    std::unique_lock<std::mutex> l_Lock(m_Lock);
    for (;;)
    {
        SJob* l_pJob = PopJobLocked();
        if (l_pJob != nullptr)
        {
            p_pWorker->m_bBusy = true;
            p_pWorker->m_pCurrentJob = l_pJob;
            ++m_nRunningJobs;
            // Released while the job runs, so that other workers can pop and the job itself can
            // call AddJob.
            l_Lock.unlock();
            RunJob(l_pJob);
            l_Lock.lock();
            --m_nRunningJobs;
            p_pWorker->m_pCurrentJob = nullptr;
            ++p_pWorker->m_nJobsDone;
            continue;
        }
        // Tested only once the queue is empty, so shutdown still runs every queued job.
        if (m_bQuit)
            break;
        p_pWorker->m_bBusy = false;
        if (AllIdleLocked())
            m_IdleCond.notify_all();
        // The condition is tested before sleeping and after each wake, so an early notify is not
        // lost and a spurious one is ignored.
        p_pWorker->m_WakeCond.wait(l_Lock, [&] { return p_pWorker->m_bBusy || m_bQuit; });
    }
    p_pWorker->m_bBusy = false;
    p_pWorker->m_bAlive = false;
    --m_nAliveWorkers;
    m_IdleCond.notify_all();
}

// Must not be called from a job on a worker: that job counts as running, so the wait would never
// end.
void CJobManager::WaitForAllJobs()
{
    std::unique_lock<std::mutex> l_Lock(m_Lock);
    m_IdleCond.wait(l_Lock, [this] { return AllIdleLocked(); });
    // Nothing is left to drop: the queue is empty here.
    m_pHead = nullptr;
    m_pTail = nullptr;
}

void CJobManager::LogStats()
{
    int32_t l_nDone[kMaxWorkers];
    int32_t l_nCount;
    {
        // Counts are copied and reset under the lock, then written out after it is released, so
        // logging does not hold up the workers.
        std::lock_guard<std::mutex> l_Lock(m_Lock);
        l_nCount = m_nWorkerCount;
        for (int32_t i = 0; i < l_nCount; ++i)
        {
            l_nDone[i] = m_pWorkers[i]->m_nJobsDone;
            m_pWorkers[i]->m_nJobsDone = 0;
        }
    }
    for (int32_t i = 0; i < l_nCount; ++i)
        AddDebugText("THREAD %d : nb jobs done %d", i, l_nDone[i]);
}

// Also true for a worker that is woken but has no job yet; false for an index out of range.
bool CJobManager::IsWorkerBusy(int32_t p_nIndex)
{
    std::lock_guard<std::mutex> l_Lock(m_Lock);
    if (p_nIndex < 0 || p_nIndex >= m_nWorkerCount)
        return false;
    return m_pWorkers[p_nIndex]->m_bBusy;
}

// Jobs finished since the last LogStats, or 0 for an index out of range.
int32_t CJobManager::GetJobsDone(int32_t p_nIndex)
{
    std::lock_guard<std::mutex> l_Lock(m_Lock);
    if (p_nIndex < 0 || p_nIndex >= m_nWorkerCount)
        return 0;
    return m_pWorkers[p_nIndex]->m_nJobsDone;
}

// The pool keeps ownership: the pointer is valid until the destructor deletes the thread.
CVantorThread* CJobManager::GetWorkerThread(int32_t p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= m_nWorkerCount)
        return nullptr;
    return m_pThreads[p_nIndex];
}
