// Physics: a step of 500 dynamic boxes on a level of about 100,000 faces, and
// the command round trip from the game thread to the worker and back.
#include <benchmark/benchmark.h>

#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/vantor_world.h"

using namespace SarvelEngine;

namespace
{

// The rotation given to every box here, so each starts square to the axes.
const float kIdentityRows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A gently rolling grid of n x n quads, each as two triangles.
void BuildGridLevel(CVantorWorld& p_rWorld, int p_nQuads, float p_fCell)
{
    // A row of quads has one more vertex than it has quads: 224 quads need 225 vertices a side,
    // 50,625 in all.
    const int nSide = p_nQuads + 1;
    p_rWorld.m_avVertices.clear();
    p_rWorld.m_aFaces.clear();
    p_rWorld.m_anFaceIndices.clear();
    const float fHalf = p_nQuads * p_fCell * 0.5f;
    // Vertices go in row by row along x, so the one at (x, z) has index z * nSide + x; the face
    // loop relies on that order. Heights are whole numbers from 0 to 4.
    for (int z = 0; z < nSide; ++z)
        for (int x = 0; x < nSide; ++x)
            p_rWorld.m_avVertices.push_back(
                {x * p_fCell - fHalf, static_cast<float>((x * 7 + z * 3) % 5), z * p_fCell - fHalf});
    SVantorFace Face{};
    Face.m_nVertexCount = 3;
    for (int z = 0; z < p_nQuads; ++z)
        for (int x = 0; x < p_nQuads; ++x)
        {
            const int n = z * nSide + x;
            // Both triangles share the diagonal from n + 1 to n + nSide and wind the same way.
            // With 225 vertices a side, quad 0 gives {0, 225, 1} and {1, 225, 226}.
            const int anTri[2][3] = {{n, n + nSide, n + 1}, {n + 1, n + nSide, n + nSide + 1}};
            for (const auto& rTri : anTri)
            {
                // Taken before the insert, while the size is still the place where this face's
                // three indices will begin.
                Face.m_nFirstIndex = static_cast<int32_t>(p_rWorld.m_anFaceIndices.size());
                p_rWorld.m_anFaceIndices.insert(p_rWorld.m_anFaceIndices.end(), rTri, rTri + 3);
                p_rWorld.m_aFaces.push_back(Face);
            }
        }
}

SMeshPhysicsDesc BoxDesc()
{
    SMeshPhysicsDesc Desc;
    Desc.m_aBodies.resize(1);
    SPhysicsBoxDesc Box;
    Box.m_afHalfExtents[0] = Box.m_afHalfExtents[1] = Box.m_afHalfExtents[2] = 20.0f;
    Desc.m_aBodies[0].m_aBoxes.push_back(Box);
    Desc.m_aBodies[0].m_nNode = 0;
    Desc.m_nRootBody = 0;
    return Desc;
}

void BM_PhysicsStep500BoxesOn100kFaces(benchmark::State& p_rState)
{
    CVantorWorld World(nullptr);
    BuildGridLevel(World, 224, 40.0f); // 100,352 triangles
    CPhysicsEngineImpl Engine;
    // The engine gets the world by address; World is declared first, so it is destroyed after
    // Engine.
    Engine.CreateLevelCollisionFrom(&World);
    const SMeshPhysicsDesc Desc = BoxDesc();
    for (int i = 0; i < 500; ++i)
    {
        // Two layers, 60 apart in height, of 25 by 10 boxes spaced 100 apart. The boxes are 40
        // wide, so none overlap at the start. Box 260 lands at (-250, 160, -500).
        const SVector3 vAt{(i % 25) * 100.0f - 1250.0f, 100.0f + (i / 250) * 60.0f,
                           ((i / 25) % 10) * 100.0f - 500.0f};
        CPhysicsMeshData* pBox = Engine.CreateMeshData(&Desc, vAt, kIdentityRows, nullptr, nullptr);
        pBox->SetModeAll(e_PhysicsModeGravity, true);
        pBox->SetModeAll(e_PhysicsModeDynamic, true);
    }
    for (auto _ : p_rState)
    {
        Engine.BeginStep(2.0f / 60.0f);
        Engine.EndStep();
    }
    p_rState.counters["triangles"] = Engine.GetLevelTriangleCount();
}
// The fixed count makes each run cover the same two simulated seconds: 60 steps of 1/30 s.
BENCHMARK(BM_PhysicsStep500BoxesOn100kFaces)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_PhysicsCommandRoundTrip(benchmark::State& p_rState)
{
    CPhysicsEngineImpl Engine;
    const SMeshPhysicsDesc Desc = BoxDesc();
    CPhysicsMeshData* pBox = Engine.CreateMeshData(&Desc, {0, 0, 0}, kIdentityRows, nullptr, nullptr);
    pBox->SetModeAll(e_PhysicsModeDynamic, true);
    float f = 0.0f;
    for (auto _ : p_rState)
    {
        pBox->SetLinearVelocity(0, {f, 0, 0}); // recorded on the game thread
        Engine.BeginStep(1.0f / 60.0f);        // replayed, worker released
        Engine.EndStep();                      // worker done
        // The velocity climbs from 0 to 100 and starts again, so each command differs from the one
        // before.
        f = f >= 100.0f ? 0.0f : f + 1.0f;
    }
}
BENCHMARK(BM_PhysicsCommandRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
