/*
 * Runs a job manager with real worker threads and checks which thread runs a job, in what order,
 * and that waiting or destroying the manager finishes the queue. Job records come from the global
 * frame pool, which the fixture creates for each test; with no room there, the job runs inside
 * AddJob. Jobs report through a context object owned by the test, which must stay alive until the
 * jobs are done.
 */
#include "platform/job_manager.h"
#include "platform/log.h"
#include "render/engine/mixed_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using SarvelEngine::CreateFramePool;
using SarvelEngine::GetFramePool;

// Reads the names from /proc, one directory per thread of this process. A thread that ends during
// the walk leaves a file that can't be read and is skipped. Equal names merge in the set, so a
// count is 0 or 1.
std::set<std::string> ReadThreadNames()
{
    std::set<std::string> l_Names;
    DIR* l_pDir = opendir("/proc/self/task");
    if (l_pDir == nullptr)
        return l_Names;
    while (dirent* l_pEntry = readdir(l_pDir))
    {
        if (l_pEntry->d_name[0] == '.')
            continue;
        std::ifstream l_File(std::string("/proc/self/task/") + l_pEntry->d_name + "/comm");
        std::string l_sName;
        if (std::getline(l_File, l_sName))
            l_Names.insert(l_sName);
    }
    closedir(l_pDir);
    return l_Names;
}

std::string CurrentThreadName()
{
    char l_szName[32] = {};
    pthread_getname_np(pthread_self(), l_szName, sizeof(l_szName));
    return l_szName;
}

class JobManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CreateFramePool(1024 * 1024, 2)); }
    void TearDown() override
    {
        // A test may already have deleted the pool and set the pointer to null; deleting null does
        // nothing.
        delete SarvelEngine::g_pFramePool;
        SarvelEngine::g_pFramePool = nullptr;
    }
};

TEST_F(JobManagerTest, FourNamedWorkersAreOperatingSystemThreads)
{
    auto l_pManager = std::make_unique<CJobManager>(4);
    EXPECT_EQ(g_pJobManager, l_pManager.get());
    // With no job queued, this waits until the new workers have started and gone to sleep, so
    // their names and idle state can be checked without a race.
    l_pManager->WaitForAllJobs();
    std::set<std::string> l_Names = ReadThreadNames();
    for (const char* l_szName : {"JobWorker00", "JobWorker01", "JobWorker02", "JobWorker03"})
        EXPECT_EQ(l_Names.count(l_szName), 1u) << l_szName;
    EXPECT_EQ(l_Names.count("JobWorker04"), 0u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(l_pManager->IsWorkerBusy(i)) << "every worker has reached its first sleep";
        EXPECT_EQ(l_pManager->GetWorkerThread(i)->GetStackSize(), 512000);
    }
    l_pManager.reset();
    EXPECT_EQ(g_pJobManager, nullptr);
}

struct SStressFrame
{
    std::atomic<int> m_nRunning{0};
    std::atomic<int> m_nDone{0};
    std::atomic<int> m_nOverlapErrors{0};
};

// Works for 0 to 63 rounds, taken from the low six bits of the first parameter. The running count
// drops before the done count rises, so a job counted as done is no longer counted as running.
void StressJob(void* p_pContext, SJob* p_pJob)
{
    SStressFrame* l_pFrame = static_cast<SStressFrame*>(p_pContext);
    l_pFrame->m_nRunning.fetch_add(1);
    // A little work so that jobs overlap the submissions.
    volatile int l_nSink = 0;
    for (int i = 0; i < (p_pJob->m_nFirstParam & 63); ++i)
        l_nSink = l_nSink + i;
    l_pFrame->m_nRunning.fetch_sub(1);
    l_pFrame->m_nDone.fetch_add(1);
}

TEST_F(JobManagerTest, EveryJobRunsBeforeEachWaitReturns)
{
    CJobManager l_Manager(4);
    constexpr int kFrames = 500;
    constexpr int kJobsPerFrame = 230;
    SStressFrame l_Frame;
    int l_nTotal = 0;
    for (int f = 0; f < kFrames; ++f)
    {
        // Uneven frames: some tiny, so workers keep falling asleep between submissions.
        int l_nJobs = (f % 7 == 0) ? 1 : kJobsPerFrame + (f % 5) * 10;
        for (int j = 0; j < l_nJobs; ++j)
            l_Manager.AddJob(&StressJob, &l_Frame, j, -1, "Fx Rain Splash");
        l_Manager.WaitForAllJobs();
        l_nTotal += l_nJobs;
        ASSERT_EQ(l_Frame.m_nDone.load(), l_nTotal) << "frame " << f;
        ASSERT_EQ(l_Frame.m_nRunning.load(), 0) << "frame " << f;
        // Moves to the next pool buffer only after the wait, when no worker can still be reading a
        // job record of this frame.
        GetFramePool()->NextBuffer();
    }
    // 72 of the 500 frames have one job, the others 230 to 270, which makes 107092 in all.
    EXPECT_GE(l_nTotal, 100000);
    int l_nCounted = 0;
    for (int i = 0; i < 4; ++i)
        l_nCounted += l_Manager.GetJobsDone(i);
    // The workers' own counts add up to the total, so no job was lost, run twice or run on the
    // caller for lack of pool room.
    EXPECT_EQ(l_nCounted, l_nTotal);
}

// Holds jobs back until the test opens it, and records who ran them. The mutex guards the flag and
// the three lists.
struct SGate
{
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_bOpen = false;
    std::vector<int> m_Order;
    std::vector<std::string> m_Threads;
    std::vector<std::string> m_Names;
};

void GateJob(void* p_pContext, SJob* p_pJob)
{
    SGate* l_pGate = static_cast<SGate*>(p_pContext);
    std::unique_lock<std::mutex> l_Lock(l_pGate->m_Mutex);
    l_pGate->m_Order.push_back(p_pJob->m_nFirstParam);
    l_pGate->m_Threads.push_back(CurrentThreadName());
    l_pGate->m_Names.push_back(p_pJob->m_szName);
    // Waiting releases the mutex, so a second job can record itself while the first is still held
    // here. With the gate already open the job passes straight through.
    l_pGate->m_Cond.wait(l_Lock, [&] { return l_pGate->m_bOpen; });
}

TEST_F(JobManagerTest, AJobWakesTheFirstSleepingWorkerOnly)
{
    CJobManager l_Manager(4);
    l_Manager.WaitForAllJobs();
    SGate l_Gate;
    l_Manager.AddJob(&GateJob, &l_Gate, 0, -1, "first");
    // Read right after AddJob, with no wait between: the worker must already count as busy when
    // AddJob returns, or the next job could be given to it as well.
    EXPECT_TRUE(l_Manager.IsWorkerBusy(0));
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(l_Manager.IsWorkerBusy(i)) << i;
    l_Manager.AddJob(&GateJob, &l_Gate, 1, -1, "second");
    EXPECT_TRUE(l_Manager.IsWorkerBusy(1));
    EXPECT_FALSE(l_Manager.IsWorkerBusy(2));
    EXPECT_FALSE(l_Manager.IsWorkerBusy(3));
    {
        // The gate must open before the wait below, which would otherwise never return, as both
        // jobs are held in it.
        std::lock_guard<std::mutex> l_Lock(l_Gate.m_Mutex);
        l_Gate.m_bOpen = true;
    }
    l_Gate.m_Cond.notify_all();
    // The gate is declared after the manager and so is destroyed before it; the jobs have to be
    // finished here, not in the manager's destructor.
    l_Manager.WaitForAllJobs();
    ASSERT_EQ(l_Gate.m_Threads.size(), 2u);
    for (const std::string& l_sThread : l_Gate.m_Threads)
        EXPECT_TRUE(l_sThread == "JobWorker00" || l_sThread == "JobWorker01") << l_sThread;
}

TEST_F(JobManagerTest, JobsAreTakenFirstInFirstOut)
{
    // A single worker makes the order of taking jobs the order of recording them; with more, two
    // jobs could record in either order.
    CJobManager l_Manager(1);
    SGate l_Gate;
    l_Gate.m_bOpen = true;
    for (int i = 0; i < 5; ++i)
        l_Manager.AddJob(&GateJob, &l_Gate, i, -1, "fifo");
    l_Manager.WaitForAllJobs();
    EXPECT_EQ(l_Gate.m_Order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l_Manager.GetJobsDone(0), 5);
}

TEST_F(JobManagerTest, NamesAreCutTo31CharactersAndNullCallbacksCount)
{
    CJobManager l_Manager(2);
    SGate l_Gate;
    l_Gate.m_bOpen = true;
    const std::string l_s31(31, 'n');
    const std::string l_s40(40, 'm');
    l_Manager.AddJob(&GateJob, &l_Gate, 0, -1, l_s31.c_str());
    // Waiting between the jobs keeps the recorded names in order although there are two workers.
    l_Manager.WaitForAllJobs();
    l_Manager.AddJob(&GateJob, &l_Gate, 1, -1, l_s40.c_str());
    l_Manager.WaitForAllJobs();
    l_Manager.AddJob(&GateJob, &l_Gate, 2, -1, nullptr);
    l_Manager.AddJob(nullptr, nullptr, 3, -1, "CFX_Rain_SplashCharacter");
    l_Manager.WaitForAllJobs();
    ASSERT_EQ(l_Gate.m_Names.size(), 3u);
    EXPECT_EQ(l_Gate.m_Names[0], l_s31);
    EXPECT_EQ(l_Gate.m_Names[1], std::string(31, 'm'));
    EXPECT_EQ(l_Gate.m_Names[2], "");
    // Three gate jobs and the one with a null callback, which runs nothing but is counted.
    EXPECT_EQ(l_Manager.GetJobsDone(0) + l_Manager.GetJobsDone(1), 4);
}

// Appends without a lock, which holds only because these jobs run on the thread that calls AddJob.
void RecordCallerJob(void* p_pContext, SJob* p_pJob)
{
    auto* l_pSeen = static_cast<std::vector<std::pair<std::thread::id, int>>*>(p_pContext);
    l_pSeen->push_back({std::this_thread::get_id(), p_pJob->m_nSecondParam});
}

TEST_F(JobManagerTest, WithoutFramePoolRoomTheJobRunsOnTheCaller)
{
    ASSERT_TRUE(CreateFramePool(64, 1)); // no room for a job record
    CJobManager l_Manager(4);
    std::vector<std::pair<std::thread::id, int>> l_Seen;
    l_Manager.AddJob(&RecordCallerJob, &l_Seen, 0, 7, "Fx Rain");
    ASSERT_EQ(l_Seen.size(), 1u) << "ran before AddJob returned";
    EXPECT_EQ(l_Seen[0].first, std::this_thread::get_id());
    EXPECT_EQ(l_Seen[0].second, 7);
    l_Manager.WaitForAllJobs();

    // Second case: no pool at all, which must end the same way as a pool that is too small.
    delete SarvelEngine::g_pFramePool;
    SarvelEngine::g_pFramePool = nullptr;
    l_Manager.AddJob(&RecordCallerJob, &l_Seen, 0, 8, "Fx Rain");
    ASSERT_EQ(l_Seen.size(), 2u);
    EXPECT_EQ(l_Seen[1].first, std::this_thread::get_id());
}

void PinnedJob(void* p_pContext, SJob* p_pJob)
{
    auto* l_pSeen = static_cast<std::vector<std::string>*>(p_pContext);
    (void)p_pJob;
    // Needs no lock, as the test waits for each job before it adds the next one and before it
    // reads the list.
    l_pSeen->push_back(CurrentThreadName());
}

TEST_F(JobManagerTest, LogStatsWritesOneLinePerWorkerAndResetsTheCounts)
{
    CJobManager l_Manager(4);
    l_Manager.WaitForAllJobs();
    // With every worker asleep, one job at a time always wakes worker 0.
    std::vector<std::string> l_Seen;
    for (int i = 0; i < 3; ++i)
    {
        l_Manager.AddJob(&PinnedJob, &l_Seen, i, -1, "stats");
        l_Manager.WaitForAllJobs();
    }
    ASSERT_EQ(l_Seen, (std::vector<std::string>(3, "JobWorker00")));

    // Empties the shared debug text list, so that the lines read below are those of LogStats
    // alone.
    ClearDebugText(true);
    l_Manager.LogStats();
    std::vector<std::string> l_Lines;
    while (const char* l_szLine = GetNextDebugText())
        l_Lines.push_back(l_szLine);
    EXPECT_EQ(l_Lines, (std::vector<std::string>{"THREAD 0 : nb jobs done 3", "THREAD 1 : nb jobs done 0",
                                                 "THREAD 2 : nb jobs done 0", "THREAD 3 : nb jobs done 0"}));
    EXPECT_EQ(l_Manager.GetJobsDone(0), 0);
    ClearDebugText(true);
}

TEST_F(JobManagerTest, DestructionRunsWhatIsStillQueued)
{
    // Declared outside the block so that it outlives the manager, whose destructor still runs
    // queued jobs that write to it.
    SStressFrame l_Frame;
    {
        CJobManager l_Manager(2);
        for (int i = 0; i < 1000; ++i)
            l_Manager.AddJob(&StressJob, &l_Frame, i, -1, "tail");
    }
    EXPECT_EQ(l_Frame.m_nDone.load(), 1000);
}

} // namespace
