// NPCs following paths across the built sample level's floor with crowd
// avoidance, one frame each iteration: the engine's collision answers their
// moves and each move relinks the NPC in the level's placement cells. The
// crowd walks for two seconds before the timing starts. The figure is the
// thread's CPU time per frame; for 800 NPCs the goal is a quarter of a 60 Hz
// frame (4.17 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "current_world.h"
#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "npc_sandbox.h"
#include "npc_walk.h"
#include "platform/data_paths.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
constexpr float kStep = 1.0f / 60.0f;
const char* const kSampleBase = "Levels/Sample/Sample";

// The crowd stands in a grid of 20 columns 50 apart between x -700 and 250,
// rows 35 apart from z -650; each walks to the far end of the open floor
// (z 650 or -650) and back, so that the columns cross the whole crowd.
class CLevelCrowd
{
  public:
    explicit CLevelCrowd(int32_t p_nNpcs)
    {
        m_sPreviousRoot = GetDataRoot();
        SetDataRoot(QELBRIN_DATA_DIR);
        m_bReady = std::filesystem::exists(std::string(QELBRIN_DATA_DIR) + "/" + kSampleBase + ".gel");
        if (!m_bReady)
            return;
        m_pWorld = std::make_unique<CVantorWorld>(kSampleBase);
        m_pCurrent = std::make_unique<CCurrentWorldScope>(m_pWorld.get());
        InitCollision(kCollisionGatheredCells);
        NpcSandbox::SetSandboxTuning();
        ResetCharacterLists();
        ResetCharacterServices();
        SCharacterServices& s = GetCharacterServices();
        s.m_fnNow = [this] { return m_fTime; };
        s.m_fnFrameTime = [] { return kStep; };
        s.m_fnFrameNumber = [this] { return m_nFrame; };
        s.m_fnIsHostOrOffline = [] { return true; };
        for (int32_t i = 0; i < p_nNpcs; ++i)
        {
            const SVector3 v = {-700.0f + 50.0f * float(i % 20), 0.0f, -650.0f + 35.0f * float((i / 20) % 38)};
            m_apNpcs.push_back(std::make_unique<NpcSandbox::CSandboxNpc>("crowd", v));
        }
        for (int32_t n = 0; n < 120; ++n)
            Frame();
    }
    ~CLevelCrowd()
    {
        m_apNpcs.clear();
        ResetCharacterServices();
        ResetCharacterLists();
        m_pCurrent.reset();
        m_pWorld.reset();
        SetDataRoot(m_sPreviousRoot.c_str());
    }
    CLevelCrowd(const CLevelCrowd&) = delete;
    CLevelCrowd& operator=(const CLevelCrowd&) = delete;

    bool IsReady() const { return m_bReady; }

    void Frame()
    {
        m_fTime += kStep;
        ++m_nFrame;
        SwapCharacterFrameLists();
        for (size_t i = 0; i < m_apNpcs.size(); ++i)
        {
            NpcSandbox::CSandboxNpc& r = *m_apNpcs[i];
            r.m_fFrameTime = kStep;
            if (r.m_Follower.IsStopped())
            {
                const float z = r.m_vPosition.z < 0.0f ? 650.0f : -650.0f;
                r.m_avPath[0] = {r.m_vPosition.x, 0.0f, 0.5f * (r.m_vPosition.z + z)};
                r.m_avPath[1] = {-700.0f + 50.0f * float(i % 20), 0.0f, z};
                r.m_Follower.Start(r.m_avPath, 2, r.GetWantedSpeed(), 0, false, -1, true, false);
            }
            r.m_Follower.Update();
            r.RegisterActive();
        }
    }

    int32_t Following() const
    {
        int32_t n = 0;
        for (const auto& p : m_apNpcs)
            n += p->m_Follower.IsFollowing() ? 1 : 0;
        return n;
    }
    int32_t LargestCell() const
    {
        int32_t n = 0;
        for (const CVantorCell& c : m_pWorld->m_aPlacementCells)
            n = std::max(n, c.m_nInstanceCount);
        return n;
    }

  private:
    std::string m_sPreviousRoot;
    bool m_bReady = false;
    std::unique_ptr<CVantorWorld> m_pWorld;
    std::unique_ptr<CCurrentWorldScope> m_pCurrent;
    std::vector<std::unique_ptr<NpcSandbox::CSandboxNpc>> m_apNpcs;
    float m_fTime = 0.0f;
    int32_t m_nFrame = 0;
};

void BM_NpcLevelCrowdFollow(benchmark::State& p_rState)
{
    CLevelCrowd oCrowd(static_cast<int32_t>(p_rState.range(0)));
    if (!oCrowd.IsReady())
    {
        p_rState.SkipWithError("the sample level is not built");
        return;
    }
    for (auto _ : p_rState)
        oCrowd.Frame();
    p_rState.counters["following"] = benchmark::Counter(static_cast<double>(oCrowd.Following()));
    p_rState.counters["largest_cell"] = benchmark::Counter(static_cast<double>(oCrowd.LargestCell()));
}
BENCHMARK(BM_NpcLevelCrowdFollow)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);
} // namespace
