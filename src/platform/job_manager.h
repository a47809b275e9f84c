#pragma once

#include "platform/vantor_thread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct SJob;
class CJobManager;

// Job body, run on a job worker with the job's context and its record.
typedef void (*JobFunction)(void* p_pContext, SJob* p_pJob);

// Job record, taken from the frame pool and never freed one by one.
struct SJob
{
    static constexpr int kNameSize = 32;

    JobFunction m_pCallback;
    void* m_pContext;
    int32_t m_nSecondParam;
    int32_t m_nFirstParam;
    char m_szName[kNameSize];
    SJob* m_pPrev;
    SJob* m_pNext;

    // Callback and context null, both integers -1, empty name, no links.
    void Clear();
};

class CJobWorker : public CVantorThreadWorker
{
public:
    CJobWorker(CJobManager* p_pManager, int32_t p_nIndex) : m_pManager(p_pManager), m_nIndex(p_nIndex) {}

    // The worker loop; returns when the pool shuts down and the queue is empty.
    void Run() override;

    int32_t GetIndex() const { return m_nIndex; }

private:
    friend class CJobManager;

    CJobManager* m_pManager;
    int32_t m_nIndex;
    std::condition_variable m_WakeCond;
    SJob* m_pCurrentJob = nullptr;
    bool m_bBusy = true;
    bool m_bAlive = false;
    int32_t m_nJobsDone = 0;
};

// Fixed pool of workers that run short jobs submitted during a gameplay frame.
// Queue and worker state live under one mutex: no job is lost between a worker's last look at the
// queue and its sleep, and WaitForAllJobs returns only when the queue is empty and no job runs.
class CJobManager
{
public:
    static constexpr int32_t kMaxWorkers = 16;
    static constexpr int32_t kWorkerStackSize = 512000;
    static constexpr uint32_t kJobAlignment = 32;

    explicit CJobManager(int32_t p_nWorkerCount);
    // Lets the workers finish the queue, then joins them.
    ~CJobManager();
    CJobManager(const CJobManager&) = delete;
    CJobManager& operator=(const CJobManager&) = delete;

    // Queues one job and wakes the first sleeping worker. With no room in the frame pool (or no
    // running worker) the job runs at once on the calling thread. The name is cut to 31 characters.
    void AddJob(JobFunction p_pCallback, void* p_pContext, int32_t p_nFirstParam, int32_t p_nSecondParam,
                const char* p_szName);
    // Returns when every job queued before has run and every worker sleeps.
    void WaitForAllJobs();
    // One debug text line "THREAD %d : nb jobs done %d" per worker; the counts go back to 0.
    void LogStats();

    int32_t GetWorkerCount() const { return m_nWorkerCount; }
    bool IsWorkerBusy(int32_t p_nIndex);
    int32_t GetJobsDone(int32_t p_nIndex);
    CVantorThread* GetWorkerThread(int32_t p_nIndex) const;

private:
    friend class CJobWorker;

    void WorkerLoop(CJobWorker* p_pWorker);
    SJob* PopJobLocked();
    bool AllIdleLocked() const;
    static void RunJob(SJob* p_pJob);

    SJob* m_pHead = nullptr;
    SJob* m_pTail = nullptr;
    std::mutex m_Lock;
    std::condition_variable m_IdleCond;
    CVantorThread* m_pThreads[kMaxWorkers] = {};
    CJobWorker* m_pWorkers[kMaxWorkers] = {};
    int32_t m_nWorkerCount = 0;
    int32_t m_nAliveWorkers = 0;
    int32_t m_nRunningJobs = 0;
    bool m_bQuit = false;
};

extern CJobManager* g_pJobManager;

// Where queued job records live: the engine's frame pool, which the render
// layer installs when it creates the pool. Null (the default, or a hook that
// finds no room) runs each job at once on the calling thread.
typedef void* (*JobRecordAllocator)(uint32_t p_nBytes, uint32_t p_nAlignment);
void SetJobRecordAllocator(JobRecordAllocator p_pAllocator);
