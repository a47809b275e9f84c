// Walkers chasing two players on the first island, one frame each
// iteration: the level loaded by the level flow (its world with the face
// tree, its placed parts) and its pathfinding graph; the characters' frame
// step as the game runs it (frame lists, attack slots round the players,
// side-step probes) and every walker's update, whose states, target choice,
// paths and moves ask the engine's collision on the island's faces. The two
// players walk slow circles on the village square so that the walkers keep
// turning and finding their way. The figure is the thread's CPU time per
// frame; the goal is 200 walkers within a quarter of a 60 Hz frame (4.17 ms)
// on one core. The camera of view 0 looks at the players from behind, as
// the game's camera follows the first player: walkers that the camera
// neither sees nor has within 4,500 units go back to the pool after a
// second, and the level's own camera stands far from the beach. The same
// chase with 100 walkers runs twenty minutes for the island's memory over
// a long play. On the built sample level 100 walkers chase the two players
// round its open floor, its step, the walls and the door frame (goal: half
// of a 60 Hz frame, 8.33 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "game/npc/attack_slots.h"
#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/level_object_services.h"
#include "level_setup.h"
#include "network/net_msg_damage.h"
#include "npc_generic.h"
#include "npc_sandbox.h"
#include "script/gameplay/pathfinding_graph.h"

using namespace BenchLevel;

namespace
{
constexpr float kStep = 1.0f / 60.0f;

// Where the chase runs: the level, the centre of the players' circles and
// the height the ground is looked for from.
struct SChaseGround
{
    const char* m_szBase;
    float m_fX;
    float m_fZ;
    float m_fProbeFrom;
};
// The island: the beach below the village, on the level's pathfinding
// graph (the beach path).
constexpr SChaseGround kIslandGround = {kIslandBase, 950.0f, -11750.0f, 5000.0f};
// The sample level: its floor south of the door's wall, the walkers' ring
// reaching past the wall, onto the step and under the stacked floors (the
// ground is looked for below them).
constexpr SChaseGround kSampleGround = {"Levels/Sample/Sample", 0.0f, -200.0f, 150.0f};

class CIslandWalker : public CZombieSimple
{
  public:
    explicit CIslandWalker(const SVector3& p_rPosition) : CZombieSimple(true, 0, 0)
    {
        m_vPosition = p_rPosition;
        m_nId = 0x03000000u | static_cast<uint32_t>(GetRegistryIndex() & 0xFFFF);
        Init();
        Restart();
        m_bInActiveList = true;
    }
};

class CLevelChase
{
  public:
    CLevelChase(const SLevelSetup& p_rSetup, const SChaseGround& p_rGround, int32_t p_nWalkers) : m_Ground(p_rGround)
    {
        const float kSquareX = m_Ground.m_fX, kSquareZ = m_Ground.m_fZ;
        if (!p_rSetup.m_bReady || !LoadLevelAt(m_Ground.m_szBase))
            return;
        m_bLevel = true;
        m_pGraph = std::make_unique<CPathfindingGraph>();
        m_pGraph->SetFileName(m_Ground.m_szBase);
        m_pGraph->LoadOrBuild(false);
        m_pGraph->Prepare();
        // The engine's collision and the level's graph answer the walkers
        // (the services' defaults); the sandbox's tuning stands in for the
        // game's tables.
        ResetCharacterServices();
        m_SavedObjectServices = GetLevelObjectServices();
        const SVector3 vEye = {kSquareX, GroundBelow(kSquareX, kSquareZ - 700.0f) + 400.0f, kSquareZ - 700.0f};
        GetLevelObjectServices().m_fnCameraFrame = [vEye](SVector3* p_pEye, SVector3* p_pForward)
        {
            *p_pEye = vEye;
            *p_pForward = {0.0f, -0.5f, 0.866f};
            return true;
        };
        NpcSandbox::SetSandboxTuning();
        ResetCharacterLists();
        ResetAttackSlotRings();
        CZombieSimple::ReleaseClassData();
        SCharacterServices& s = GetCharacterServices();
        s.m_fnNow = [this] { return m_fTime; };
        s.m_fnFrameTime = [] { return kStep; };
        s.m_fnFrameNumber = [this] { return m_nFrame; };
        s.m_fnIsHostOrOffline = [] { return true; };
        s.m_fnPlaySoundAt = [](int32_t, const SVector3&, float, float, float, float) {};
        GetZombieSimpleServices().m_fnSound = [](CZombieSimple&, int32_t) {};
        GetZombieSimpleServices().m_fnSendHit = [](CZombieSimple&, CInstance_Game&, const SNetMsgDamage&) {};
        const SVector3 vPlusZ = {0, 0, 1};
        m_pA = std::make_unique<NpcSandbox::CSandboxCharacter>("playerA", e_CategoryPlayer, e_KindPlayer,
                                                              PlayerPoint(0), vPlusZ);
        m_pB = std::make_unique<NpcSandbox::CSandboxCharacter>("playerB", e_CategoryPlayer, e_KindPlayer,
                                                              PlayerPoint(1), vPlusZ);
        m_pA->m_fSeen = m_pB->m_fSeen = m_pA->m_fHeard = m_pB->m_fHeard = 1.0f;
        NpcSandbox::SetPlayers(m_pA.get(), m_pB.get());
        // A ring 600 to 1,050 units round the players: the beach, the
        // slope up to the village and the shore.
        for (int32_t i = 0; i < p_nWalkers; ++i)
        {
            const float a = 6.2831853f * float(i) / float(p_nWalkers);
            const float r = 600.0f + 50.0f * float(i % 10);
            const float x = kSquareX + r * std::cos(a), z = kSquareZ + r * std::sin(a);
            auto p = std::make_unique<CIslandWalker>(SVector3{x, GroundBelow(x, z), z});
            p->ParkInPool();
            NpcSandbox::SendNpcScript(*p, 102, -1);
            p->m_bSeeFirst = false;
            p->SetTarget(i % 2 == 0 ? m_pA.get() : m_pB.get());
            p->RunOrShamble();
            m_apWalkers.push_back(std::move(p));
        }
        for (const auto& p : m_apWalkers)
            m_avStart.push_back(p->m_vPosition);
    }
    ~CLevelChase()
    {
        m_apWalkers.clear();
        CZombieSimple::ReleaseClassData();
        NpcSandbox::SetPlayers(nullptr, nullptr);
        m_pA.reset();
        m_pB.reset();
        ResetAttackSlotRings();
        ResetZombieSimpleServices();
        ResetCharacterServices();
        ResetCharacterLists();
        GetLevelObjectServices() = m_SavedObjectServices;
        m_pGraph.reset();
        if (m_bLevel)
            CloseSampleLevel();
    }
    CLevelChase(const CLevelChase&) = delete;
    CLevelChase& operator=(const CLevelChase&) = delete;

    bool IsReady() const { return m_bLevel; }

    void Frame()
    {
        m_fTime += kStep;
        ++m_nFrame;
        m_pA->m_vPosition = PlayerPoint(0);
        m_pB->m_vPosition = PlayerPoint(1);
        SwapCharacterFrameLists();
        PlaceAttackSlotsAroundPlayers();
        UpdateSideStepProbes();
        for (auto& p : m_apWalkers)
            p->Update();
    }

    int32_t WithTarget() const
    {
        int32_t n = 0;
        for (const auto& p : m_apWalkers)
            n += p->GetTarget() != nullptr ? 1 : 0;
        return n;
    }
    // How far the walkers have gone from where they stood, on average.
    float MeanTravel() const
    {
        double f = 0.0;
        for (size_t i = 0; i < m_apWalkers.size(); ++i)
        {
            const SVector3& a = m_avStart[i];
            const SVector3& b = m_apWalkers[i]->m_vPosition;
            f += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
        }
        return m_apWalkers.empty() ? 0.0f : static_cast<float>(f / double(m_apWalkers.size()));
    }

  private:
    float GroundBelow(float x, float z) const
    {
        const SGroundProbe p = GetCharacterServices().m_fnProbeGround({x, m_Ground.m_fProbeFrom, z});
        return p.m_nKind != 0 ? p.m_fHeight : 0.0f;
    }
    // Player k's point on its circle (radius 150, a turn in 20 s).
    SVector3 PlayerPoint(int32_t k) const
    {
        const float a = 0.31415927f * m_fTime + 3.1415927f * float(k);
        const float x = m_Ground.m_fX + (k == 0 ? -200.0f : 200.0f) + 150.0f * std::cos(a);
        const float z = m_Ground.m_fZ + 150.0f * std::sin(a);
        return {x, GroundBelow(x, z), z};
    }

    SChaseGround m_Ground;
    bool m_bLevel = false;
    SLevelObjectServices m_SavedObjectServices;
    std::unique_ptr<CPathfindingGraph> m_pGraph;
    std::unique_ptr<NpcSandbox::CSandboxCharacter> m_pA, m_pB;
    std::vector<std::unique_ptr<CIslandWalker>> m_apWalkers;
    std::vector<SVector3> m_avStart;
    float m_fTime = 0.0f;
    int32_t m_nFrame = 0;
};

void RunChase(benchmark::State& p_rState, const SChaseGround& p_rGround)
{
    SLevelSetup Setup;
    if (!LevelReady(p_rState, Setup, p_rGround.m_szBase))
        return;
    CLevelChase oChase(Setup, p_rGround, static_cast<int32_t>(p_rState.range(0)));
    if (!oChase.IsReady())
    {
        p_rState.SkipWithError("the level was refused");
        return;
    }
    for (int i = 0; i < 120; ++i) // the first reactions, and the walkers under way
        oChase.Frame();
    for (auto _ : p_rState)
        oChase.Frame();
    p_rState.counters["with_target"] = benchmark::Counter(static_cast<double>(oChase.WithTarget()));
    p_rState.counters["mean_travel"] = benchmark::Counter(static_cast<double>(oChase.MeanTravel()));
}

void BM_IslandWalkers(benchmark::State& p_rState)
{
    RunChase(p_rState, kIslandGround);
}
BENCHMARK(BM_IslandWalkers)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_SampleLevelWalkers(benchmark::State& p_rState)
{
    RunChase(p_rState, kSampleGround);
}
BENCHMARK(BM_SampleLevelWalkers)->Arg(100)->Unit(benchmark::kMicrosecond);

// The process's resident set (from /proc/self/statm) and the heap in use.
double ResidentMib()
{
    long nPages = 0, nResident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(f);
    }
    return double(nResident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
double HeapMib()
{
    const struct mallinfo2 Info = mallinfo2();
    return double(Info.uordblks + Info.hblkhd) / (1024.0 * 1024.0);
}

// Twenty minutes of the chase at 60 frames a second: the island, its graph,
// two players and 100 walkers, each walker's real update. The resident set
// and the heap in use after the first minute and after the twentieth; goal:
// the resident set after 20 minutes within 5 % of the one after 1 minute.
// (The game's rendering, sounds and effects are not in it.)
void BM_IslandTwentyMinutes(benchmark::State& p_rState)
{
    SLevelSetup Setup;
    if (!LevelReady(p_rState, Setup, kIslandBase))
        return;
    CLevelChase oChase(Setup, kIslandGround, 100);
    if (!oChase.IsReady())
    {
        p_rState.SkipWithError("the island was refused");
        return;
    }
    constexpr int kMinute = 60 * 60;
    double fResident1 = 0.0, fResident20 = 0.0, fHeap1 = 0.0, fHeap20 = 0.0;
    for (auto _ : p_rState)
    {
        for (int i = 0; i < kMinute; ++i)
            oChase.Frame();
        fResident1 = ResidentMib();
        fHeap1 = HeapMib();
        for (int i = kMinute; i < 20 * kMinute; ++i)
            oChase.Frame();
        fResident20 = ResidentMib();
        fHeap20 = HeapMib();
    }
    p_rState.counters["resident_1min_mib"] = fResident1;
    p_rState.counters["resident_20min_mib"] = fResident20;
    p_rState.counters["heap_1min_mib"] = fHeap1;
    p_rState.counters["heap_20min_mib"] = fHeap20;
    p_rState.counters["with_target"] = benchmark::Counter(static_cast<double>(oChase.WithTarget()));
}
BENCHMARK(BM_IslandTwentyMinutes)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace
