// World collision queries per second on generated levels: a rolling height
// field with scattered walls, from 10k to 1M faces. The cost of a query
// should grow slowly with the face count, since queries only walk the cells
// they touch. The peer is Bullet's bounding-volume tree ray test on the same
// triangles with the same segments and probe points. Argument 0 is the first
// island's world as the game loads it (about 100k faces of shore, beach, hill
// and cove), queried where a character stands: segments and spheres at body
// height above its ground.
#include <benchmark/benchmark.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"
#include "scene/world/world_file.h"
#include "current_world.h"

namespace
{

// Side of a height-field square. Size() and the island's square count use the same 100 as a plain
// number, so the three must change together.
constexpr float kStep = 100.0f;

// The index array holds raw pointers into the two vectors, and the shape points at the array. The
// vectors must therefore not grow once the array is made. Members are destroyed in reverse order,
// so the shape goes first and the vectors last.
struct SBulletMesh
{
    std::vector<btScalar> m_afVertices;
    std::vector<int> m_anIndices;
    std::unique_ptr<btTriangleIndexVertexArray> m_pArray;
    std::unique_ptr<btBvhTriangleMeshShape> m_pShape;
};

// fGround is the height the queries are raised from: the real ground on the island, and 0 on a
// generated level, whose hills lie around it.
struct SQuerySpot
{
    float x, z, fGround;
};

// One level and what is built from it on demand. m_pBullet stays null until a Bullet benchmark
// asks for it, and an empty m_aSpots tells NextSpot that the level is a generated one.
struct SGeneratedLevel
{
    std::unique_ptr<CVantorWorld> m_pWorld;
    std::unique_ptr<SBulletMesh> m_pBullet;
    int32_t m_nSquares = 0;
    // The island's queries start at ground spots found once, before any
    // timing; a generated level's come from its height formula's range.
    std::vector<SQuerySpot> m_aSpots;
    float m_fMinX = 0.0f, m_fMinZ = 0.0f;
    // Stays within -40 and 40, so probes from 120 and segments from 60 start above the hills.
    float Height(float x, float z) const { return 40.0f * std::sin(x * 0.003f) * std::cos(z * 0.002f); }
    float Size() const { return static_cast<float>(m_nSquares) * 100.0f; }
};

// Levels live until the program ends, so each is built once and shared by the benchmarks that name
// the same argument. A std::map keeps its elements in place, so a reference to one level stays
// good when others are added.
std::map<int64_t, SGeneratedLevel>& Levels()
{
    static std::map<int64_t, SGeneratedLevel> s_a;
    return s_a;
}

// About p_nFaces faces: two triangles per height-field square, plus a wall
// every 16 squares along x.
CVantorWorld* IslandLevel(SGeneratedLevel& l);

// Returns the level from the map, or builds it on the first call. Null comes back only for
// argument 0, when the island cannot be loaded; as no world is kept then, the next call tries
// again.
CVantorWorld* LevelOf(int64_t p_nFaces)
{
    SGeneratedLevel& l = Levels()[p_nFaces];
    if (l.m_pWorld)
        return l.m_pWorld.get();
    if (p_nFaces == 0)
        return IslandLevel(l);
    // For 10,000 faces, sqrt(5000) is 70.7, so n = 70 and the field has 2 x 70 x 70 = 9,800
    // triangles before the walls are added.
    const int32_t n = static_cast<int32_t>(std::sqrt(static_cast<double>(p_nFaces) / 2.0));
    l.m_nSquares = n;
    CWorldBuilder b;
    // n squares need n + 1 corners a side: 71 x 71 heights for n = 70. Rows follow z and x runs
    // fastest within a row.
    std::vector<float> afHeights(static_cast<size_t>(n + 1) * (n + 1));
    for (int32_t k = 0; k <= n; ++k)
        for (int32_t i = 0; i <= n; ++i)
            afHeights[static_cast<size_t>(k) * (n + 1) + i] = l.Height(i * kStep, k * kStep);
    std::string sWhy;
    b.AddHeightField({0, 0, 0}, kStep, n, n, afHeights, 0, 0, &sWhy);
    // Each wall is 20 thick and spans the middle half of z. For n = 70 there are four, at i = 8,
    // 24, 40 and 56, from z = 1750 to 5250. Their foot at -50 is below the lowest ground (-40), so
    // no gap is left under them.
    for (int32_t i = 8; i < n; i += 16)
        b.AddBox({i * kStep, -50.0f, 0.25f * n * kStep}, {i * kStep + 20.0f, 300.0f, 0.75f * n * kStep}, 1, 0, &sWhy);
    SWorldBuildOptions o;
    // The same limits for every size, so that the levels differ in their extent and face count,
    // not in how they are built.
    o.m_nMaxFacesPerCell = 16;
    o.m_nMaxDepth = 32;
    o.m_nPlacementDepth = 6;
    SWorldGeometryFile g;
    SVisibilityFile v;
    b.Build(o, g, v, sWhy);
    l.m_pWorld = std::make_unique<CVantorWorld>(nullptr);
    l.m_pWorld->SetGeometry(g);
    // Current only while a benchmark queries it (CCurrentWorldScope).
    if (g_pVantorWorld == l.m_pWorld.get())
        g_pVantorWorld = nullptr;
    InitCollision(kCollisionGatheredCells);
    return l.m_pWorld.get();
}

// A linear congruential generator with a fixed seed: each new SRandom replays the same numbers.
// The benchmarks rely on this to put the same queries to the face tree, the cell walk and Bullet.
struct SRandom
{
    uint32_t m_n = 12345;
    float Next(float p_fMax)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator needs.
        m_n = m_n * 214013u + 2531011u;
        // Takes 16 of the middle bits, so the result is from 0 up to, but not including, p_fMax,
        // in 65,536 steps. The first draw from the seed gives 41010 / 65536, or about 62.6 for a
        // maximum of 100.
        return p_fMax * static_cast<float>((m_n >> 8) & 0xFFFF) / 65536.0f;
    }
};

// Where the next query stands and the ground's height there.
SQuerySpot NextSpot(const SGeneratedLevel& l, SRandom& r)
{
    if (!l.m_aSpots.empty())
    {
        const size_t nIndex = static_cast<size_t>(r.Next(static_cast<float>(l.m_aSpots.size())));
        // The largest draw for 8,192 spots is 8191.875, which gives the last index; the std::min
        // keeps the index in range for other counts, should the float product round up.
        return l.m_aSpots[std::min(nIndex, l.m_aSpots.size() - 1)];
    }
    // Members in braces are evaluated left to right, so x takes the first draw and z the second.
    // As function arguments their order would be open, and the sequence could differ between
    // compilers.
    return {r.Next(l.Size()), r.Next(l.Size()), 0.0f};
}

// The next segment (a cast 400 units long, going down 40 from 60 above the
// ground's base) or probe point (120 above it).
void NextSegment(const SGeneratedLevel& l, SRandom& r, SVector3& p_rA, SVector3& p_rB)
{
    const SQuerySpot s = NextSpot(l, r);
    p_rA = {s.x, s.fGround + 60.0f, s.z};
    // Drawn after the spot, so a segment uses three numbers on a generated level and two on the
    // island. Adding or moving a draw changes all the queries that follow.
    float fAngle = r.Next(6.2831853f);
    // With angle 0, a spot at x = 1000 on ground 0 gives a segment from (1000, 60) to (1400, 20)
    // in x and y. The far end is not clamped, so it can lie outside the level.
    p_rB = {p_rA.x + 400.0f * std::cos(fAngle), s.fGround + 20.0f, p_rA.z + 400.0f * std::sin(fAngle)};
}
// Used for the face tree, the cell walk and Bullet alike, so that their ground probes start from
// the same points.
SVector3 NextProbe(const SGeneratedLevel& l, SRandom& r)
{
    const SQuerySpot s = NextSpot(l, r);
    return {s.x, s.fGround + 120.0f, s.z};
}

// The island's world from its built file, and 8,192 spots on its ground
// (over land and the sea floor alike) where the queries start.
CVantorWorld* IslandLevel(SGeneratedLevel& l)
{
    SWorldGeometryFile g;
    std::string sWhy;
    bool bFound = false;
    const std::string sPath = std::string(QELBRIN_DATA_DIR) + "/Island_01/WldExportation/Layer1/Island_01.gel";
    l.m_pWorld = std::make_unique<CVantorWorld>(nullptr);
    // SetGeometry runs only if the file was loaded, and it is handed g by move, so g must not be
    // read afterwards.
    if (!LoadWorldGeometryFile(sPath.c_str(), g, sWhy, bFound) || !l.m_pWorld->SetGeometry(std::move(g)))
    {
        // The world was stored before loading, so it has to be taken out again: LevelOf takes a
        // world that is present for a finished one.
        l.m_pWorld.reset();
        return nullptr;
    }
    if (g_pVantorWorld == l.m_pWorld.get())
        g_pVantorWorld = nullptr;
    InitCollision(kCollisionGatheredCells);
    // Starting from reversed extremes lets the first vertex set every bound.
    float fMinX = 1e30f, fMaxX = -1e30f, fMinZ = 1e30f, fMaxZ = -1e30f, fTop = -1e30f;
    for (const SVector3& v : l.m_pWorld->m_avVertices)
    {
        fMinX = std::min(fMinX, v.x), fMaxX = std::max(fMaxX, v.x);
        fMinZ = std::min(fMinZ, v.z), fMaxZ = std::max(fMaxZ, v.z);
        fTop = std::max(fTop, v.y);
    }
    l.m_fMinX = fMinX, l.m_fMinZ = fMinZ;
    // The longer side counts, in whole squares: 12,345 units give 123, and Size() then returns
    // 12,300.
    l.m_nSquares = static_cast<int32_t>(std::max(fMaxX - fMinX, fMaxZ - fMinZ) / 100.0f);
    // The ground probes below ask the current world, so this one must be current while the spots
    // are sought.
    const CCurrentWorldScope Current(l.m_pWorld.get());
    SRandom r;
    while (l.m_aSpots.size() < 8192)
    {
        const float x = fMinX + r.Next(fMaxX - fMinX), z = fMinZ + r.Next(fMaxZ - fMinZ);
        // Starting 100 above the highest vertex puts the probe over everything, so a spot under an
        // overhang gets the upper surface. Points of the bounding rectangle with no face below are
        // dropped and drawn again.
        ProbeGround({x, fTop + 100.0f, z}, -1);
        if (g_CollisionResult.m_nKind == e_CollisionFace)
            l.m_aSpots.push_back({x, z, g_CollisionResult.m_fGroundHeight});
    }
    return l.m_pWorld.get();
}

// Bullet's tree over the same triangles (polygons as fans).
btBvhTriangleMeshShape& BulletOf(int64_t p_nFaces)
{
    // The world is used without a null test, so callers must have passed Ready first. The call
    // also makes sure that the level is filled in before the map is read below.
    CVantorWorld* pWorld = LevelOf(p_nFaces);
    SGeneratedLevel& l = Levels()[p_nFaces];
    if (!l.m_pBullet)
    {
        auto p = std::make_unique<SBulletMesh>();
        for (const SVector3& v : pWorld->m_avVertices)
            p->m_afVertices.insert(p->m_afVertices.end(), {v.x, v.y, v.z});
        // A face with corners 0 to 4 gives the triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4); one
        // with fewer than three corners gives none.
        for (const SVantorFace& f : pWorld->m_aFaces)
            for (int32_t i = 2; i < f.m_nVertexCount; ++i)
                p->m_anIndices.insert(p->m_anIndices.end(), {pWorld->m_anFaceIndices[f.m_nFirstIndex],
                                                             pWorld->m_anFaceIndices[f.m_nFirstIndex + i - 1],
                                                             pWorld->m_anFaceIndices[f.m_nFirstIndex + i]});
        // Bullet reads the vectors in place, so they are complete by now. The strides are three
        // tightly packed values for a triangle and for a vertex. Moving p into the level later
        // moves only the pointer, so these addresses stay good.
        p->m_pArray = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(p->m_anIndices.size() / 3), p->m_anIndices.data(), 3 * static_cast<int>(sizeof(int)),
            static_cast<int>(p->m_afVertices.size() / 3), p->m_afVertices.data(),
            3 * static_cast<int>(sizeof(btScalar)));
        // The flag asks for quantized boxes in the tree, Bullet's compact form.
        p->m_pShape = std::make_unique<btBvhTriangleMeshShape>(p->m_pArray.get(), true);
        l.m_pBullet = std::move(p);
    }
    return *l.m_pBullet->m_pShape;
}

// Keeps the nearest hit. Bullet stores what reportHit returns as the new m_hitFraction and passes
// over triangles farther along the ray, so returning the fraction just found shortens the search
// each time. With no hit, m_hitFraction stays at 1 and m_bHit false.
struct SNearest : btTriangleRaycastCallback
{
    using btTriangleRaycastCallback::btTriangleRaycastCallback;
    bool m_bHit = false;
    btScalar reportHit(const btVector3&, btScalar p_fFraction, int, int) override
    {
        m_bHit = true;
        return p_fFraction;
    }
};

// Cells the cell walk would visit, over the first queries of the same
// sequence (asked after the timing: the queries themselves do not gather).
template <class F> double CellsAQuery(F p_fnQuery)
{
    // The count is read after each query because it belongs to the last one alone. Callers pass a
    // lambda with its own fresh SRandom, which is what makes these the first 1,000 queries of the
    // timed sequence.
    int64_t nCells = 0;
    for (int k = 0; k < 1000; ++k)
    {
        p_fnQuery();
        nCells += GetGatheredCellCount();
    }
    return static_cast<double>(nCells) / 1000.0;
}

// Counts one item per iteration, which suits the benchmarks that make one query in each; items per
// second is then queries per second.
void SetCounters(benchmark::State& p_State, CVantorWorld* p_pWorld)
{
    p_State.SetItemsProcessed(p_State.iterations());
    p_State.counters["faces"] = static_cast<double>(p_pWorld->m_aFaces.size());
    p_State.counters["cells"] = static_cast<double>(p_pWorld->m_aCollisionCells.size());
}

// False, with the benchmark skipped, when its world cannot be had (the
// island's built file missing).
bool Ready(benchmark::State& p_State)
{
    // The first call for a size builds the level here, before the timed loop starts. The
    // benchmarks use the world and its entry in Levels() only after this has returned true.
    if (LevelOf(p_State.range(0)) != nullptr)
        return true;
    p_State.SkipWithError("the island's world file is missing or refused");
    return false;
}

void BM_ProbeGround(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    CVantorWorld* pWorld = LevelOf(p_State.range(0));
    // Makes the world current for the whole benchmark, the cell count after the loop included.
    const CCurrentWorldScope Current(pWorld);
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    int64_t nHits = 0;
    for (auto _ : p_State)
    {
        ProbeGround(NextProbe(l, r), -1);
        // The comparison adds 1 for a hit and 0 otherwise. It is summed inside the loop because
        // the next query overwrites the global result.
        nHits += g_CollisionResult.m_nKind == e_CollisionFace;
        benchmark::DoNotOptimize(g_CollisionResult.m_fGroundHeight);
    }
    SetCounters(p_State, pWorld);
    // A second generator from the same seed; r has moved on by as many draws as the loop made.
    SRandom r2;
    p_State.counters["cells_a_query"] = CellsAQuery([&] { ProbeGround(NextProbe(l, r2), -1); });
    p_State.counters["hit_ratio"] = static_cast<double>(nHits) / static_cast<double>(p_State.iterations());
}

void BM_BulletGroundRay(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    // The tree is built here on first use, outside the timing.
    btBvhTriangleMeshShape& rShape = BulletOf(p_State.range(0));
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    int64_t nHits = 0;
    for (auto _ : p_State)
    {
        const SVector3 a = NextProbe(l, r);
        // The ray drops straight down to -1000, far below the generated ground and the foot of the
        // walls, so its length does not cut off a hit there.
        const btVector3 From(a.x, a.y, a.z), To(a.x, -1000.0f, a.z);
        SNearest Callback(From, To);
        rShape.performRaycast(&Callback, From, To);
        nHits += Callback.m_bHit;
        benchmark::DoNotOptimize(Callback.m_hitFraction);
    }
    p_State.SetItemsProcessed(p_State.iterations());
    p_State.counters["hit_ratio"] = static_cast<double>(nHits) / static_cast<double>(p_State.iterations());
}

void BM_CollideSegment(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    CVantorWorld* pWorld = LevelOf(p_State.range(0));
    const CCurrentWorldScope Current(pWorld);
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    int64_t nHits = 0;
    for (auto _ : p_State)
    {
        SVector3 a, b;
        NextSegment(l, r, a, b);
        CollideSegment(a, b, -1);
        nHits += g_CollisionResult.m_nKind == e_CollisionFace;
        benchmark::DoNotOptimize(g_CollisionResult.m_fDistance);
    }
    SetCounters(p_State, pWorld);
    SRandom r2;
    p_State.counters["cells_a_query"] = CellsAQuery([&] {
        SVector3 a, b;
        NextSegment(l, r2, a, b);
        CollideSegment(a, b, -1);
    });
    // Memory of the face tree spread over the faces, to compare its cost between level sizes.
    p_State.counters["tree_bytes_a_face"] =
        static_cast<double>(pWorld->m_FaceTree.GetBytes()) / static_cast<double>(pWorld->m_aFaces.size());
    p_State.counters["hit_ratio"] = static_cast<double>(nHits) / static_cast<double>(p_State.iterations());
}

void BM_BulletSegment(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    btBvhTriangleMeshShape& rShape = BulletOf(p_State.range(0));
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    int64_t nHits = 0;
    for (auto _ : p_State)
    {
        SVector3 a, b;
        // The same draws as in BM_CollideSegment, so the hit ratios of the two can be set side by
        // side.
        NextSegment(l, r, a, b);
        const btVector3 From(a.x, a.y, a.z), To(b.x, b.y, b.z);
        SNearest Callback(From, To);
        rShape.performRaycast(&Callback, From, To);
        nHits += Callback.m_bHit;
        benchmark::DoNotOptimize(Callback.m_hitFraction);
    }
    p_State.SetItemsProcessed(p_State.iterations());
    p_State.counters["hit_ratio"] = static_cast<double>(nHits) / static_cast<double>(p_State.iterations());
}

void BM_CollideSphere(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    CVantorWorld* pWorld = LevelOf(p_State.range(0));
    const CCurrentWorldScope Current(pWorld);
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    for (auto _ : p_State)
    {
        const SQuerySpot s = NextSpot(l, r);
        // The centre is 30 above the base and the radius 50, so over level ground the sphere
        // reaches 20 into it and there is something to push out. On a generated level it spans -20
        // to 80, so it clears the deeper hollows.
        CollideSphere({s.x, s.fGround + 30.0f, s.z}, 50.0f, true, -1);
        benchmark::DoNotOptimize(g_CollisionResult.m_vPushOut);
    }
    SetCounters(p_State, pWorld);
}

void BM_CollideSweptSphere(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    CVantorWorld* pWorld = LevelOf(p_State.range(0));
    const CCurrentWorldScope Current(pWorld);
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    for (auto _ : p_State)
    {
        // Only spots are drawn here, as in BM_CollideSphere, so both stand at the same places in
        // the same order.
        const SQuerySpot s = NextSpot(l, r);
        CollideSweptSphere({s.x, s.fGround + 45.0f, s.z}, 40.0f, 160.0f, 40.0f, true, nullptr);
        benchmark::DoNotOptimize(g_CollisionResult.m_vPushOut);
    }
    SetCounters(p_State, pWorld);
}

// A character walking: each probe a few units from the last, as in a game
// frame, so the cells it reads stay in the cache.
void BM_ProbeGroundWalking(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    CVantorWorld* pWorld = LevelOf(p_State.range(0));
    const CCurrentWorldScope Current(pWorld);
    // The walk covers 0 to fSize on both axes at a fixed height of 120. That fits the generated
    // levels, which begin at the origin and stay below 40 apart from the walls.
    const float fSize = Levels()[p_State.range(0)].Size();
    // Starts a tenth of the way in and moves 7 units a step, so it takes about 14 steps to cross
    // the width of one square.
    float x = 0.1f * fSize, z = 0.1f * fSize, fAngle = 0.3f;
    for (auto _ : p_State)
    {
        x += 7.0f * std::cos(fAngle);
        z += 7.0f * std::sin(fAngle);
        if (x < 0 || z < 0 || x > fSize || z > fSize)
        {
            // At the edge the heading turns by 2 radians and the position is clamped back inside.
            // From 0.3 at the high x edge it becomes 2.3, whose cosine is negative, so the walk
            // leads inwards again. If the new heading still points out, the next step turns it
            // once more.
            fAngle += 2.0f;
            x = std::fmin(std::fmax(x, 0.0f), fSize);
            z = std::fmin(std::fmax(z, 0.0f), fSize);
        }
        ProbeGround({x, 120.0f, z}, -1);
        benchmark::DoNotOptimize(g_CollisionResult.m_fGroundHeight);
    }
    SetCounters(p_State, pWorld);
}

// The cell walk the face tree replaced, on the same sequences.
void BM_ProbeGroundByCells(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    const CCurrentWorldScope Current(LevelOf(p_State.range(0)));
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    for (auto _ : p_State)
    {
        ProbeGroundByCells(NextProbe(l, r), -1);
        benchmark::DoNotOptimize(g_CollisionResult.m_fGroundHeight);
    }
    // Sets the query rate alone; the face and cell counts are those of BM_ProbeGround for the same
    // argument.
    p_State.SetItemsProcessed(p_State.iterations());
}

void BM_CollideSegmentByCells(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    const CCurrentWorldScope Current(LevelOf(p_State.range(0)));
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    SRandom r;
    for (auto _ : p_State)
    {
        SVector3 a, b;
        // Draws the segments of BM_CollideSegment again, so the two rates compare the walk with
        // the tree on equal work.
        NextSegment(l, r, a, b);
        CollideSegmentByCells(a, b, -1);
        benchmark::DoNotOptimize(g_CollisionResult.m_fDistance);
    }
    p_State.SetItemsProcessed(p_State.iterations());
}

// The face tree's answers against the cell walk's on 20,000 segments and
// 20,000 probes of the benchmark sequences (kind, fraction or depth bit for
// bit, face, cell): the counters must read 0 mismatches.
void BM_TreeMatchesCellWalk(benchmark::State& p_State)
{
    if (!Ready(p_State))
        return;
    CVantorWorld* pWorld = LevelOf(p_State.range(0));
    const CCurrentWorldScope Current(pWorld);
    const SGeneratedLevel& l = Levels()[p_State.range(0)];
    // Kind, face, cell and distance are compared on misses too, so both methods must leave the
    // same values there. memcmp works on the bits: 0.0 and -0.0 count as different, and a NaN
    // equals itself if its bits agree.
    auto fnSame = [](const SCollisionResult& a, const SCollisionResult& b) {
        return a.m_nKind == b.m_nKind && a.m_nFace == b.m_nFace && a.m_nHitCell == b.m_nHitCell &&
               std::memcmp(&a.m_fDistance, &b.m_fDistance, sizeof(float)) == 0;
    };
    int64_t nSegmentMismatches = 0, nProbeMismatches = 0, nSegmentHits = 0, nProbeHits = 0;
    for (auto _ : p_State)
    {
        // Made anew in each iteration, so each repeats the same queries. The probes carry on from
        // where the segments left the generator, so they are not the points that BM_ProbeGround
        // begins with.
        SRandom r;
        for (int k = 0; k < 20000; ++k)
        {
            SVector3 a, b;
            NextSegment(l, r, a, b);
            CollideSegmentByCells(a, b, -1);
            // A copy, not a reference: the tree's query on the next line writes its answer into
            // the same global.
            const SCollisionResult oWalk = g_CollisionResult;
            CollideSegment(a, b, -1);
            nSegmentMismatches += !fnSame(oWalk, g_CollisionResult);
            // The hit counts show that the comparison met real hits: zero mismatches would say
            // little if every query missed.
            nSegmentHits += oWalk.m_nKind == e_CollisionFace;
        }
        for (int k = 0; k < 20000; ++k)
        {
            const SVector3 p = NextProbe(l, r);
            ProbeGroundByCells(p, -1);
            const SCollisionResult oWalk = g_CollisionResult;
            ProbeGround(p, -1);
            nProbeMismatches += !fnSame(oWalk, g_CollisionResult);
            nProbeHits += oWalk.m_nKind == e_CollisionFace;
        }
    }
    SetCounters(p_State, pWorld);
    // Totals over all iterations, not averages; as it is registered for one iteration, each is out
    // of 20,000.
    p_State.counters["segment_mismatches"] = static_cast<double>(nSegmentMismatches);
    p_State.counters["probe_mismatches"] = static_cast<double>(nProbeMismatches);
    p_State.counters["segment_hits"] = static_cast<double>(nSegmentHits);
    p_State.counters["probe_hits"] = static_cast<double>(nProbeHits);
}

} // namespace

// Argument 0: the first island (see the top of the file).
BENCHMARK(BM_TreeMatchesCellWalk)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1);
// The argument is the key into Levels(): whichever benchmark runs first with a value builds that
// level, and the later ones reuse it.
BENCHMARK(BM_ProbeGroundWalking)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_ProbeGround)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_BulletGroundRay)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_CollideSegment)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_BulletSegment)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000);
// Registered for the generated sizes only, so the island has no cell-walk rate; its answers are
// still compared in BM_TreeMatchesCellWalk.
BENCHMARK(BM_ProbeGroundByCells)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_CollideSegmentByCells)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_CollideSphere)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_CollideSweptSphere)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000);
