// Pool allocations per second next to malloc.
#include "platform/vantor_mutex.h"
#include "render/engine/mixed_allocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

// Times 64-byte blocks from a CMixedAllocator against malloc, one at a time and in frames of 4096,
// plus typed objects from the same pool. The pool cases give no block back: they allocate until a
// request returns null or the frame ends, and NextBuffer then moves the pool on so that space is
// used again. Each case builds its pool before the timed loop, so the setup stays out of the
// figures.
constexpr uint32_t kPoolBytes = 8u * 1024 * 1024;
constexpr uint32_t kBlockBytes = 64;

// Has a destructor that does work, so Alloc<SRecord> takes the path for types that need
// destroying. The size is 4 + 7 * 4 = 32 bytes.
struct SRecord
{
    SRecord() : m_nValue(1) {}
    ~SRecord() { m_nValue = 0; }
    int m_nValue;
    float m_fData[7];
};

void BM_PoolAllocAligned(benchmark::State& p_State)
{
    SarvelEngine::CMixedAllocator l_Pool;
    l_Pool.Init(kPoolBytes, 2);
    // Arg(1) adds the mutex. A single thread allocates, so the difference from Arg(0) is the cost
    // of an uncontended lock.
    if (p_State.range(0) != 0)
        l_Pool.SetLock(CreateFastMutex());
    for (auto _ : p_State)
    {
        void* l_pBlock = l_Pool.AllocAligned(kBlockBytes, 16);
        // Null means the current buffer is full. 8 MiB holds at most 131072 blocks of 64 bytes, so
        // a long run comes here again and again.
        if (l_pBlock == nullptr)
        {
            l_Pool.NextBuffer();
            l_pBlock = l_Pool.AllocAligned(kBlockBytes, 16);
        }
        benchmark::DoNotOptimize(l_pBlock);
    }
    p_State.SetItemsProcessed(p_State.iterations());
    p_State.SetLabel(p_State.range(0) != 0 ? "frame pool, locked" : "no lock");
}
BENCHMARK(BM_PoolAllocAligned)->Arg(0)->Arg(1);

void BM_PoolAllocObject(benchmark::State& p_State)
{
    SarvelEngine::CMixedAllocator l_Pool;
    l_Pool.Init(kPoolBytes, 1);
    for (auto _ : p_State)
    {
        SRecord* l_pRecord = l_Pool.Alloc<SRecord>(1);
        if (l_pRecord == nullptr)
        {
            l_Pool.NextBuffer();
            l_pRecord = l_Pool.Alloc<SRecord>(1);
        }
        benchmark::DoNotOptimize(l_pRecord);
    }
    p_State.SetItemsProcessed(p_State.iterations());
    p_State.SetLabel("typed object with destructor record, recycling included");
}
BENCHMARK(BM_PoolAllocObject);

void BM_Malloc(benchmark::State& p_State)
{
    for (auto _ : p_State)
    {
        void* l_pBlock = malloc(kBlockBytes);
        benchmark::DoNotOptimize(l_pBlock);
        free(l_pBlock);
    }
    p_State.SetItemsProcessed(p_State.iterations());
    p_State.SetLabel("malloc + free");
}
BENCHMARK(BM_Malloc);

// A frame's worth of blocks kept alive, then all released, as a frame pool would.
void BM_MallocFrame(benchmark::State& p_State)
{
    constexpr int kBlocks = 4096;
    // Static, so that the 4096 pointers do not sit on the stack.
    static void* s_pBlocks[kBlocks];
    for (auto _ : p_State)
    {
        for (int i = 0; i < kBlocks; ++i)
            s_pBlocks[i] = malloc(kBlockBytes);
        benchmark::DoNotOptimize(s_pBlocks);
        for (int i = 0; i < kBlocks; ++i)
            free(s_pBlocks[i]);
    }
    p_State.SetItemsProcessed(p_State.iterations() * kBlocks);
    p_State.SetLabel("malloc, frame of 4096 blocks then free");
}
BENCHMARK(BM_MallocFrame);

void BM_PoolFrame(benchmark::State& p_State)
{
    constexpr int kBlocks = 4096;
    SarvelEngine::CMixedAllocator l_Pool;
    l_Pool.Init(kPoolBytes, 2);
    l_Pool.SetLock(CreateFastMutex());
    for (auto _ : p_State)
    {
        for (int i = 0; i < kBlocks; ++i)
            benchmark::DoNotOptimize(l_Pool.AllocAligned(kBlockBytes, 16));
        // A frame takes 4096 * 64 bytes = 256 KiB, far below the pool size, so the loop above has
        // no null test.
        l_Pool.NextBuffer();
    }
    p_State.SetItemsProcessed(p_State.iterations() * kBlocks);
    p_State.SetLabel("locked frame pool, frame of 4096 blocks then rotate");
}
BENCHMARK(BM_PoolFrame);

} // namespace
