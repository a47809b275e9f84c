// Camera updates per second with wall avoidance, four player views at once:
// each view circles an instance standing near a wall (segment tests, sphere
// push, slide) or follows it with the hand camera (sphere sweeps and sight
// tests), over a floor with a ring of walls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "render/device/viewports.h"
#include "scene/camera/camera_events.h"
#include "scene/camera/cameras.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"
#include "current_world.h"
#include "script/script_message.h"

namespace
{

// Steps the game's cameras at a fixed 1/60 second inside a walled arena that is built on first use
// and shared by all the benchmarks here. Each benchmark makes that world current, has SetUpViews
// reset the cameras, place one character per view and post the script messages that choose the
// camera behaviour, and only then starts its timed loop. Character n belongs to player n
// throughout. The cameras are reset again at the end, so no benchmark inherits another's state.
constexpr int32_t kCharacters = 4;

struct SCameraLevel
{
    std::unique_ptr<CVantorWorld> m_pWorld;
    CInstance_Polygonal* m_apCharacters[kCharacters] = {};
};

SCameraLevel& Level()
{
    static SCameraLevel s_Level;
    // The world pointer doubles as the built flag, so later calls return the same level and
    // characters.
    if (s_Level.m_pWorld)
        return s_Level;
    CWorldBuilder b;
    std::string sWhy;
    // The corner order makes the cross product of the first two edges point up, along +y. The
    // floor reaches 3000 each way, well past the walls at 1500.
    b.AddPolygon({{-3000, 0, -3000}, {-3000, 0, 3000}, {3000, 0, 3000}, {3000, 0, -3000}}, 0, 0, &sWhy);
    // A ring of walls, 20 thick, 1500 from the centre.
    b.AddBox({-1520, -10, -1500}, {-1500, 400, 1500}, 1, 0, &sWhy);
    // The walls start at -10, below the floor at 0, which leaves no gap at their foot.
    b.AddBox({1500, -10, -1500}, {1520, 400, 1500}, 1, 0, &sWhy);
    b.AddBox({-1500, -10, -1520}, {1500, 400, -1500}, 1, 0, &sWhy);
    b.AddBox({-1500, -10, 1500}, {1500, 400, 1520}, 1, 0, &sWhy);
    SWorldGeometryFile g;
    SVisibilityFile v;
    b.Build(SWorldBuildOptions(), g, v, sWhy);
    s_Level.m_pWorld = std::make_unique<CVantorWorld>(nullptr);
    s_Level.m_pWorld->SetGeometry(g);
    InitCollision(kCollisionGatheredCells);
    s_Level.m_pWorld->AllocateInstanceTable(kCharacters);
    for (int32_t i = 0; i < kCharacters; ++i)
    {
        auto* p = new CInstance_Polygonal();
        // Set before the world receives the instance. Ids 0 to 3 fit the table of kCharacters
        // entries, and the camera events name a character by this id.
        p->m_nId = uint32_t(i);
        s_Level.m_pWorld->SetInstance(p);
        s_Level.m_apCharacters[i] = p;
    }
    return s_Level;
}

// Goes in through the script message handler with two arguments, the player and a value whose
// meaning depends on the code. The braces zero the fields not set here.
void Post(int32_t p_nCode, int32_t p_nPlayer, int32_t p_nArg)
{
    SScriptMessage m{};
    m.m_nCode = p_nCode;
    m.m_nArgc = 2;
    m.m_anArgs[0] = p_nPlayer;
    m.m_anArgs[1] = p_nArg;
    HandleCameraEvent(m);
}

// Four views; each character stands 200 from a wall.
void SetUpViews(bool p_bHand)
{
    SCameraLevel& l = Level();
    ResetAllCameras();
    for (int32_t n = 0; n < kCameraPlayerCount; ++n)
        EnableViewport(n);
    // The inner wall faces lie at 1500, so 1300 leaves the 200 units.
    const SVector3 avPlaces[kCharacters] = {{1300, 100, 0}, {-1300, 100, 0}, {0, 100, 1300}, {0, 100, -1300}};
    for (int32_t n = 0; n < kCharacters; ++n)
    {
        l.m_apCharacters[n]->m_vPosition = avPlaces[n];
        if (p_bHand)
        {
            Post(e_CameraEventMode, n, e_CameraModeTarget);
            Post(e_CameraEventHandCamera, n, n);
        }
        else
        {
            // Starts the camera between character and wall: 1300 * 1.1 = 1430, which is 130 from
            // the character and 70 from the wall.
            GetCameraSet(n)->m_Free.m_vPosition = {avPlaces[n].x * 1.1f, 100, avPlaces[n].z * 1.1f};
            Post(e_CameraEventCircle, n, n);
            // The message carries only player and instance, so the speed is written straight into
            // the motion, after the event that starts it.
            GetCameraSet(n)->m_Free.m_Motion.m_Params.m_Circle.m_fAngularSpeed = 1.0f;
        }
    }
}

void SetCounters(benchmark::State& p_State)
{
    // One UpdateAllCameras call counts as kCameraPlayerCount updates. The named counter is the
    // same number divided by the elapsed time.
    p_State.SetItemsProcessed(p_State.iterations() * kCameraPlayerCount);
    p_State.counters["camera_updates/s"] =
        benchmark::Counter(double(p_State.iterations() * kCameraPlayerCount), benchmark::Counter::kIsRate);
}

void BM_CircleCamerasAvoidingWalls(benchmark::State& p_State)
{
    // Declared first so that the world is still current when ResetAllCameras runs at the end.
    const CCurrentWorldScope Current(Level().m_pWorld.get());
    SetUpViews(false);
    for (auto _ : p_State)
        UpdateAllCameras(1.0f / 60.0f);
    SetCounters(p_State);
    ResetAllCameras();
}
BENCHMARK(BM_CircleCamerasAvoidingWalls);

void BM_HandCamerasFollowing(benchmark::State& p_State)
{
    const CCurrentWorldScope Current(Level().m_pWorld.get());
    SetUpViews(true);
    SCameraLevel& l = Level();
    float fT = 0.0f;
    for (auto _ : p_State)
    {
        // The characters pace along their wall.
        fT += 1.0f / 60.0f;
        for (int32_t n = 0; n < kCharacters; ++n)
        {
            // Characters 0 and 1 stand at walls of constant x and so move along z, the other two
            // along x, which keeps the 200 to the wall. The swing is 600 each way, at most about
            // 10 units per frame.
            SVector3& p = l.m_apCharacters[n]->m_vPosition;
            (n < 2 ? p.z : p.x) = 600.0f * std::sin(fT);
        }
        UpdateAllCameras(1.0f / 60.0f);
    }
    SetCounters(p_State);
    ResetAllCameras();
}
BENCHMARK(BM_HandCamerasFollowing);

// The whole frame step: updates, hand-over to the views and the per-view records.
void BM_CameraFrameFourViews(benchmark::State& p_State)
{
    const CCurrentWorldScope Current(Level().m_pWorld.get());
    SetUpViews(false);
    for (auto _ : p_State)
    {
        UpdateAllCameras(1.0f / 60.0f);
        // Has to follow the camera update, or the views would get last frame's cameras. The
        // matrices are then invalidated before they are brought up to date.
        UpdateViewCameras();
        InvalidateViewMatrices();
        UpdateViewMatrices();
    }
    SetCounters(p_State);
    ResetAllCameras();
}
BENCHMARK(BM_CameraFrameFourViews);

} // namespace
