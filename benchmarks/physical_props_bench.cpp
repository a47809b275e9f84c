// One frame of the physical props of a level: 200 crates at rest and 50 in
// flight after a weapon hit. A frame is the physics step, every prop's update
// (the moving ones take their body's transform) and the replicated body
// records the moving ones write (goal: within a quarter of a 60 Hz frame,
// 4.17 ms, wall time: the step may run on the physics thread).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/physic_instance.h"
#include "game/objects/prop_services.h"
#include "scene/model/level_model.h"
#include "scene/physics/physics_engine.h"
#include "support/level_object_harness.h"
#include "support/memory_stream.h"

namespace
{
constexpr int32_t kResting = 200;
constexpr int32_t kMoving = 50;

// A 60-unit cube around its origin, as the sample level's crate.
std::shared_ptr<SLevelModel> CrateModel()
{
    auto p = std::make_shared<SLevelModel>();
    for (float x : {-30.0f, 30.0f})
        for (float y : {-30.0f, 30.0f})
            for (float z : {-30.0f, 30.0f})
                p->m_avPositions.push_back({x, y, z});
    return p;
}

void BM_PhysicalPropsFrame(benchmark::State& p_rState)
{
    RegisterPhysicalProps();
    RegisterPhysicalPropBuilders();
    std::unique_ptr<SarvelEngine::CPhysicsEngine> pEngine(SarvelEngine::CreateLevelPhysics());
    {
        LevelObjectTest::CFakeLevel Level(kResting + kMoving + 1);
        std::vector<CPhysicInstance*> apProps;
        for (int32_t i = 0; i < kResting + kMoving; ++i)
        {
            // A grid of crates 150 apart.
            const SVector3 vAt = {float(i % 16) * 150.0f, 30.0f, float(i / 16) * 150.0f};
            CInstance_Polygonal* p = Level.AddInstance(i + 1, vAt);
            if (p == nullptr)
                break;
            p->m_pModel = CrateModel();
            CreateLevelObject(LevelObjectTest::Message(
                kSetTypeInstanceMessage,
                {static_cast<int32_t>(LevelObjectTest::CFakeLevel::IdOf(i + 1)), kPhysicInstanceFactoryType}));
            if (auto* pProp = dynamic_cast<CPhysicInstance*>(Level.Get(i + 1)))
                apProps.push_back(pProp);
        }
        if (apProps.size() != size_t(kResting + kMoving))
        {
            p_rState.SkipWithError("the props were not made");
            return;
        }
        // The last fifty are struck and fly off.
        for (int32_t i = kResting; i < kResting + kMoving; ++i)
        {
            SPropHit Hit;
            Hit.m_vPoint = {apProps[size_t(i)]->m_vPosition.x - 30.0f, 30.0f, apProps[size_t(i)]->m_vPosition.z};
            Hit.m_fForce = 100.0f;
            apProps[size_t(i)]->OnHit(Hit);
        }
        const float fStep = 1.0f / 60.0f;
        QelbrinTest::CMemoryOut Out;
        size_t nBytes = 0;
        for (auto _ : p_rState)
        {
            pEngine->BeginStep(fStep);
            pEngine->EndStep();
            Level.Frame(fStep);
            for (CPhysicInstance* p : apProps)
                p->Update();
            Out.m_aBytes.clear();
            for (int32_t i = kResting; i < kResting + kMoving; ++i)
                apProps[size_t(i)]->WriteFields(Out, false);
            nBytes = Out.m_aBytes.size();
            benchmark::DoNotOptimize(nBytes);
        }
        p_rState.counters["record_bytes"] = benchmark::Counter(double(nBytes));
    }
    pEngine.reset();
    ResetPropServices();
}
BENCHMARK(BM_PhysicalPropsFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
