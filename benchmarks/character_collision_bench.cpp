// Character collision moves per second on a generated level (a rolling height
// field with walls): a frame's walk of a few units (one step), a long move of
// 100 units in steps of 10, and the sphere slid along the ground.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "scene/instances/character_collision.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"
#include "current_world.h"

namespace
{

// Moves one point over a generated level, each move starting where the collision routine left the
// last one, so the path depends on the routine under test. CharacterLevel builds the world once
// and shares it among the benchmarks. Walk chooses the start and target of every move, while the
// lambda passed to it supplies the routine and its settings.
constexpr float kCellStep = 100.0f;
constexpr int32_t kSquares = 100; // 20,000 height-field faces

// Stays within 30 of zero. It shapes the terrain and also gives the height of Walk's start and of
// its centre target, both of which fall on grid nodes (30 and 50).
float Height(float x, float z) { return 30.0f * std::sin(x * 0.003f) * std::cos(z * 0.002f); }

CVantorWorld* CharacterLevel()
{
    static std::unique_ptr<CVantorWorld> s_pWorld;
    if (s_pWorld)
        return s_pWorld.get();
    CWorldBuilder b;
    std::vector<float> afHeights(size_t(kSquares + 1) * (kSquares + 1));
    // Rows run along z and columns along x, with 101 nodes each way for 100 squares. Node k = 2, i
    // = 5 is entry 207 and lies at x = 500, z = 200.
    for (int32_t k = 0; k <= kSquares; ++k)
        for (int32_t i = 0; i <= kSquares; ++i)
            afHeights[size_t(k) * (kSquares + 1) + size_t(i)] = Height(i * kCellStep, k * kCellStep);
    std::string sWhy;
    b.AddHeightField({0, 0, 0}, kCellStep, kSquares, kSquares, afHeights, 0, 0, &sWhy);
    // Six walls, at i = 8, 24, 40, 56, 72 and 88. The first spans x 800 to 820 and z 2500 to 7500.
    // Their base at -50 is below the lowest ground, so nothing passes underneath.
    for (int32_t i = 8; i < kSquares; i += 16)
        b.AddBox({i * kCellStep, -50.0f, 0.25f * kSquares * kCellStep},
                 {i * kCellStep + 20.0f, 300.0f, 0.75f * kSquares * kCellStep}, 1, 0, &sWhy);
    SWorldBuildOptions o;
    o.m_nMaxFacesPerCell = 16;
    o.m_nMaxDepth = 32;
    o.m_nPlacementDepth = 6;
    SWorldGeometryFile g;
    SVisibilityFile v;
    b.Build(o, g, v, sWhy);
    s_pWorld = std::make_unique<CVantorWorld>(nullptr);
    s_pWorld->SetGeometry(g);
    InitCollision(kCollisionGatheredCells);
    return s_pWorld.get();
}

// Characters walking in circles over the level, one move per iteration.
template <class Move> void Walk(benchmark::State& p_State, float p_fStride, Move p_fnMove)
{
    CVantorWorld* pWorld = CharacterLevel();
    const CCurrentWorldScope Current(pWorld);
    const float fSize = kSquares * kCellStep;
    SVector3 vFoot = {0.3f * fSize, 0.0f, 0.3f * fSize};
    vFoot.y = Height(vFoot.x, vFoot.z);
    float fAngle = 0.0f;
    for (auto _ : p_State)
    {
        fAngle += 0.01f;
        // The heading turns 0.01 radians per move, a full circle in about 628 moves. Unhindered, a
        // stride of 5 traces a radius of about 500, while a stride of 100 would need 10000 and so
        // runs into the border. The target keeps the foot's height, leaving any climb to the
        // routine.
        SVector3 vTo = {vFoot.x + p_fStride * std::cos(fAngle), vFoot.y, vFoot.z + p_fStride * std::sin(fAngle)};
        // Within 200 of the edge the target becomes the centre. The foot is not teleported: that
        // iteration asks for one move that can be thousands of units long.
        if (vTo.x < 200.0f || vTo.x > fSize - 200.0f || vTo.z < 200.0f || vTo.z > fSize - 200.0f)
            vTo = {0.5f * fSize, Height(0.5f * fSize, 0.5f * fSize), 0.5f * fSize};
        SVector3 vOut;
        p_fnMove(vOut, vFoot, vTo);
        vFoot = vOut;
        benchmark::DoNotOptimize(vFoot);
    }
    p_State.SetItemsProcessed(p_State.iterations());
    p_State.counters["faces"] = static_cast<double>(pWorld->m_aFaces.size());
}

void BM_MoveCharacterFrameStep(benchmark::State& p_State)
{
    Walk(p_State, 5.0f, [](SVector3& o, const SVector3& a, const SVector3& b) {
        MoveCharacter(o, a, b, 40, 160, 20, 10, 0, nullptr, -2);
    });
}

void BM_MoveCharacterLongMove(benchmark::State& p_State)
{
    // Same settings as the frame step, so only the stride differs between the two results.
    Walk(p_State, 100.0f, [](SVector3& o, const SVector3& a, const SVector3& b) {
        MoveCharacter(o, a, b, 40, 160, 20, 10, 0, nullptr, -2);
    });
}

void BM_SlideSphereAlongGround(benchmark::State& p_State)
{
    Walk(p_State, 100.0f, [](SVector3& o, const SVector3& a, const SVector3& b) {
        SlideSphereAlongGround(o, a, b, 40, 30, 100, false);
    });
}

} // namespace

BENCHMARK(BM_MoveCharacterFrameStep);
BENCHMARK(BM_MoveCharacterLongMove);
BENCHMARK(BM_SlideSphereAlongGround);
