// Poses evaluated per second: 200 instances of a 40-bone skeleton playing a
// looped animation (the NPC load of a busy scene), on one thread and on the
// job pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/game_clock.h"
#include "platform/job_manager.h"
#include "render/engine/mixed_allocator.h"
#include "scene/model/instance_polygonal.h"

namespace
{
// Builds a chain of 40 bones with 31 keys per track and times EvaluatePose over 200 instances of
// it, in a plain loop and as eight jobs on four workers. Both cases go through SScene, whose
// NextFrame must run before the poses of a frame are evaluated. The instances share one model and
// its tracks, which are not changed after they are built.
constexpr int32_t kInstances = 200;
constexpr int32_t kBones = 40;
constexpr int32_t kKeys = 31;

// The bits of the float as a word, for the key data: 1.0f gives 0x3F800000. The copy avoids
// reading a float through a pointer of another type.
uint32_t W(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

std::shared_ptr<SLevelModel> MakeSkeleton()
{
    auto m = std::make_shared<SLevelModel>();
    m->m_nNodeCount = kBones;
    m->m_aNodes.resize(kBones);
    m->m_aAnimations = {{kKeys - 1, 4096}};
    for (int32_t b = 0; b < kBones; ++b)
    {
        SLevelModelNode& n = m->m_aNodes[size_t(b)];
        n.m_sName = "bone";
        n.m_vCentre = {0.0f, float(b) * 10.0f, 0.0f};
        n.m_nParent = b - 1;
        // The child link holds the child's index plus one, unlike the parent link: bone 0 has bone
        // 1 as its child and stores 2. The last bone stores -1.
        n.m_nFirstChild = b + 1 < kBones ? b + 2 : -1;
        auto t = std::make_shared<SNodeTracks>();
        for (int32_t k = 0; k < kKeys; ++k)
        {
            // Four words per position key: the key's time, then x, y and z.
            const float af[4] = {float(k), 0.0f, 10.0f + std::sin(float(k)), 0.0f};
            for (float f : af)
                t->m_anKeyData.push_back(W(f));
        }
        // Rotation keys follow the positions in the same array, so the offset is taken before they
        // are appended: 31 * 4 = 124 words.
        const uint32_t nRot = uint32_t(t->m_anKeyData.size());
        for (int32_t k = 0; k < kKeys; ++k)
        {
            // Half the angle of a turn about x, so (sin h, 0, 0, cos h) is a unit quaternion. It
            // differs from bone to bone and from key to key.
            const float h = 0.02f * float(k + b);
            SPackedRotationKey key;
            PackRotationKey(&key, float(k), std::sin(h), 0.0f, 0.0f, std::cos(h));
            t->m_anKeyData.insert(t->m_anKeyData.end(), key.m_anW, key.m_anW + 3);
        }
        t->m_aPosition = {{0, kKeys}};
        t->m_aRotation = {{nRot, kKeys}};
        n.m_pTracks = t;
    }
    return m;
}

// The clock is declared before the instances, so it is built first and outlives them. Its 200 * 40
// = 8000 matches the bones posed in one frame.
struct SScene
{
    SScene() : m_oClock(0, 0, kInstances * kBones, nullptr)
    {
        auto pModel = MakeSkeleton();
        for (int32_t i = 0; i < kInstances; ++i)
        {
            auto p = std::make_unique<CInstance_Polygonal>();
            p->SetModel(pModel);
            p->m_nFlags |= kVantorFlagAlwaysVisible; // no world to place in
            p->PlayAnimation(0, 1.0f + 0.001f * float(i));
            p->m_anNextAnimations[0] = p->m_anNextAnimations[1] = p->m_anNextAnimations[2] = 0;
            m_apInstances.push_back(std::move(p));
        }
    }
    // Gives back the transforms of the last frame as time moves on, so no pose job may be running
    // when it is called.
    void NextFrame()
    {
        ++m_oClock.m_nFrameCount;
        m_oClock.m_fGameTime += m_oClock.m_fTimeStep;
        m_oClock.ReleaseTransforms();
    }
    CGameClock m_oClock;
    std::vector<std::unique_ptr<CInstance_Polygonal>> m_apInstances;
};

void BM_PoseSingleThread(benchmark::State& p_State)
{
    SScene s;
    for (auto _ : p_State)
    {
        s.NextFrame();
        for (auto& p : s.m_apInstances)
            p->EvaluatePose(nullptr);
    }
    p_State.SetItemsProcessed(p_State.iterations() * kInstances);
    p_State.SetLabel("poses of 40 bones");
}
BENCHMARK(BM_PoseSingleThread)->Unit(benchmark::kMicrosecond);

// Evaluates 200 / 8 = 25 instances from the first index of its range. The ranges do not overlap,
// so no two jobs touch the same instance.
void PoseJob(void* p_pContext, SJob*)
{
    auto* pRange = static_cast<std::pair<SScene*, int32_t>*>(p_pContext);
    const int32_t nFirst = pRange->second;
    for (int32_t i = nFirst; i < nFirst + kInstances / 8; ++i)
        pRange->first->m_apInstances[size_t(i)]->EvaluatePose(nullptr);
}

void BM_PoseJobPool(benchmark::State& p_State)
{
    // The frame pool is made before the job manager and deleted after the inner block has
    // destroyed the manager and the scene.
    SarvelEngine::CreateFramePool(1024 * 1024, 2);
    {
        SScene s;
        CJobManager Jobs(4);
        Jobs.WaitForAllJobs();
        std::vector<std::pair<SScene*, int32_t>> aRanges;
        for (int32_t j = 0; j < 8; ++j)
            aRanges.push_back({&s, j * (kInstances / 8)});
        for (auto _ : p_State)
        {
            s.NextFrame();
            // The jobs get pointers into aRanges, so the vector must not grow once the loop has
            // started.
            for (auto& r : aRanges)
                Jobs.AddJob(&PoseJob, &r, 0, -1, "pose");
            Jobs.WaitForAllJobs();
            // Only after the wait, when no job can still be using memory of this frame.
            SarvelEngine::GetFramePool()->NextBuffer();
        }
    }
    delete SarvelEngine::g_pFramePool;
    SarvelEngine::g_pFramePool = nullptr;
    p_State.SetItemsProcessed(p_State.iterations() * kInstances);
    p_State.SetLabel("poses of 40 bones, 4 workers");
}
// The work is done on other threads, which the CPU time of this thread would miss, hence
// wall-clock time.
BENCHMARK(BM_PoseJobPool)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
