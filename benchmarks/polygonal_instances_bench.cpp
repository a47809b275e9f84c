// Polygonal instances updated and submitted per second: 500 doors of the
// sample level's kind (a swinging leaf with a collision box, a trigger volume
// and a drawn box of two materials) playing a looped animation in the default
// world, each frame evaluated, tested by a doorway point and turned into draw
// items.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/game_clock.h"
#include "scene/model/level_model_store.h"
#include "scene/model/model_builder.h"
#include "scene/model/model_drawing.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/script_message.h"

namespace
{
constexpr int32_t kObjects = 500;

struct SScene
{
    // The clock and the draw list are both sized from kObjects, so raising the number of doors
    // raises their limits too.
    SScene() : m_oWorld(nullptr), m_oClock(0, 0, kObjects * 8, nullptr), m_oList(4 * kObjects, size_t(kObjects) * 36 * 24 * 2)
    {
        InitCollision(kCollisionGatheredCells);
        SMeshBlockFile Blocks;
        SInsFile Ins;
        // Instance numbers run from 1 to 500, hence a table of 501.
        Ins.m_nInstanceTableSize = uint32_t(kObjects + 1);
        SInsModel Door = MakeDoorModel(Blocks, 160.0f, 220.0f, 1.0f, 90.0f);
        const float lo[3] = {0.0f, 0.0f, -5.0f}, hi[3] = {160.0f, 220.0f, 5.0f};
        const int32_t nMesh = AddDrawnBox(Door, Blocks, "door_mesh", lo, hi, {1, 2});
        // Links the drawn box into the door's node tree as the sibling after node 3.
        Door.m_aNodes[3].m_nNextSibling = nMesh;
        for (int32_t i = 0; i < kObjects; ++i)
        {
            // Rows of 25 doors, 300 apart both ways; the drawn box is 160 wide, which leaves 140
            // between neighbours. Door 26 stands at (300, 0, 300).
            SInsInstance s = MakeInstance(0x01000000u | uint32_t(i + 1), float(i % 25) * 300.0f, 0.0f,
                                          float(i / 25) * 300.0f);
            const uint32_t nWord = uint32_t(i);
            Door.m_aInstances.push_back(s);
            Door.SetInstanceWords(Door.m_aInstances.size() - 1, {&nWord, 1});
        }
        // The model is copied in here, so this must follow the loop that adds its instances.
        Ins.m_aModels.push_back(Door);
        m_pStore = std::make_unique<CVantorInstancePolygonalManager>(&Blocks, &Ins, nullptr);
        SScriptMessage Loop = {};
        Loop.m_nCode = 4;
        Loop.m_anArgs[3] = 100; // one second, forwards
        Loop.m_anArgs[2] = 1;
        // Every door gets the same message at the same time, so all of them swing in step.
        for (auto& p : m_pStore->m_apInstances)
            p->OnScriptMessage(Loop);
        // The context keeps the address of this scene's own list, so a scene must stay where it
        // was built.
        m_oContext.m_pList = &m_oList;
    }
    void NextFrame()
    {
        ++m_oClock.m_nFrameCount;
        m_oClock.m_fGameTime += 1.0f / 30.0f;
        m_oClock.ReleaseTransforms();
        m_oList.Reset();
        // Copied after the clock has moved, so that drawing uses the same time as the update.
        m_oContext.m_fNow = m_oClock.m_fGameTime;
    }
    CVantorWorld m_oWorld;
    CGameClock m_oClock;
    CModelDrawList m_oList;
    SModelDrawContext m_oContext;
    // Declared last and so destroyed first, while the world, clock and list still exist.
    std::unique_ptr<CVantorInstancePolygonalManager> m_pStore;
};

void BM_PolygonalUpdateAndSubmit(benchmark::State& p_State)
{
    SScene s;
    for (auto _ : p_State)
    {
        s.NextFrame();
        for (auto& p : s.m_pStore->m_apInstances)
        {
            // The pose is evaluated after the update and before the submit, so the draw items come
            // from this frame's pose.
            p->Update();
            p->UpdateVisual(kVisualEvaluatePose);
            SubmitModel(*p, s.m_oContext, kVisualSubmit);
        }
        benchmark::DoNotOptimize(s.m_oList.GetItemCount());
    }
    p_State.SetItemsProcessed(p_State.iterations() * kObjects);
    // The list is reset only at the start of a frame, so after the loop it still holds the last
    // frame's items.
    p_State.counters["items_per_frame"] = double(s.m_oList.GetItemCount());
    p_State.SetLabel("500 animated doors: pose, draw items");
}
BENCHMARK(BM_PolygonalUpdateAndSubmit)->Unit(benchmark::kMicrosecond);

void BM_PolygonalPointInVolumes(benchmark::State& p_State)
{
    SScene s;
    // One frame is advanced and posed before timing starts; the loop then measures the point tests
    // alone.
    s.NextFrame();
    for (auto& p : s.m_pStore->m_apInstances)
        p->UpdateVisual(kVisualEvaluatePose);
    int32_t nInside = 0;
    // The point is half way along the 160-wide leaf, at height 100 of 220, in the plane of the
    // closed door.
    for (auto _ : p_State)
        for (auto& p : s.m_pStore->m_apInstances)
            nInside += p->IsPointInVolume({p->m_vPosition.x + 80.0f, 100.0f, p->m_vPosition.z}) ? 1 : 0;
    benchmark::DoNotOptimize(nInside);
    p_State.SetItemsProcessed(p_State.iterations() * kObjects);
}
BENCHMARK(BM_PolygonalPointInVolumes)->Unit(benchmark::kMicrosecond);
} // namespace
