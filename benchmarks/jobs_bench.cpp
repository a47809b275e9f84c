// Job round trip: AddJob then WaitForAllJobs, in microseconds.
#include "platform/job_manager.h"
#include "render/engine/mixed_allocator.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace
{

void CountJob(void* p_pContext, SJob*)
{
    static_cast<std::atomic<int>*>(p_pContext)->fetch_add(1, std::memory_order_relaxed);
}

class CJobPoolScope
{
public:
    CJobPoolScope()
    {
        SarvelEngine::CreateFramePool(1024 * 1024, 2);
        m_pManager = new CJobManager(4);
        m_pManager->WaitForAllJobs();
    }
    ~CJobPoolScope()
    {
        delete m_pManager;
        delete SarvelEngine::g_pFramePool;
        SarvelEngine::g_pFramePool = nullptr;
    }
    CJobManager* m_pManager;
};

void BM_JobRoundTrip(benchmark::State& p_State)
{
    CJobPoolScope l_Scope;
    std::atomic<int> l_nCount{0};
    const int l_nJobs = static_cast<int>(p_State.range(0));
    for (auto _ : p_State)
    {
        for (int i = 0; i < l_nJobs; ++i)
            l_Scope.m_pManager->AddJob(&CountJob, &l_nCount, i, -1, "bench");
        l_Scope.m_pManager->WaitForAllJobs();
        // The frame pool rotates every frame, as in the game: a full pool would run the
        // jobs on the caller and time nothing of the workers.
        SarvelEngine::GetFramePool()->NextBuffer();
    }
    p_State.SetItemsProcessed(p_State.iterations() * l_nJobs);
    p_State.SetLabel(l_nJobs == 1 ? "AddJob + WaitForAllJobs" : "N x AddJob + WaitForAllJobs");
}
BENCHMARK(BM_JobRoundTrip)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
