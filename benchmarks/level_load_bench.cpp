// The sample level's and the first island's worlds loaded by the level flow
// (their files checked, then world, stores, static meshes, lights, scenery,
// room links and physics made), each against reading the same files' bytes;
// and the sample level's close (freed with the engine's level resources as
// the game's close frees them), timed on its own.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "app/level_flow.h"
#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/engine_module_config.h"
#include "render/engine/engine_modules.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_log.h"
#include "render/engine/material.h"
#include "render/engine/texture.h"
#include "render/engine/mixed_allocator.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "scene/physics/physics_engine.h"
#include "scene/world/world_file.h"
#include "level_setup.h"
#include "plain_reads.h"
#include "search_folders.h"

using namespace SarvelEngine;
using namespace BenchLevel;

namespace
{
const char* const kSampleBase = "Levels/Sample/Sample";
const char* const k_apszSampleFiles[] = {".gel", ".vis", ".mb2", ".ins", ".col", ".lit",
                                         ".li2", ".rlk", ".pfd", ".mat", ".std", ".cin", ".cli"};

bool LoadSampleLevel()
{
    return LoadLevelAt(kSampleBase);
}

bool SampleLevelReady(benchmark::State& p_State, const SLevelSetup& p_rSetup)
{
    return LevelReady(p_State, p_rSetup, kSampleBase);
}

// Loads timed, closes untimed (the sample's close has its own row,
// BM_LevelClose).
void LevelLoadLoop(benchmark::State& p_State, const char* p_szBase, const char* p_szLabel)
{
    SLevelSetup Setup;
    if (!LevelReady(p_State, Setup, p_szBase))
        return;
    for (auto _ : p_State)
    {
        if (!LoadLevelAt(p_szBase))
        {
            p_State.SkipWithError("level refused");
            break;
        }
        p_State.PauseTiming();
        CloseSampleLevel();
        Setup.ClearCallLog();
        p_State.ResumeTiming();
    }
    p_State.SetLabel(p_szLabel);
}

void BM_LevelLoad(benchmark::State& p_State)
{
    LevelLoadLoop(p_State, kSampleBase, "sample level: check and load (close untimed)");
}
BENCHMARK(BM_LevelLoad)->Unit(benchmark::kMicrosecond);

void BM_IslandLoad(benchmark::State& p_State)
{
    LevelLoadLoop(p_State, kIslandBase, "first island: check and load (close untimed)");
}
BENCHMARK(BM_IslandLoad)->Unit(benchmark::kMillisecond);

void BM_LevelClose(benchmark::State& p_State)
{
    SLevelSetup Setup;
    if (!SampleLevelReady(p_State, Setup))
        return;
    for (auto _ : p_State)
    {
        p_State.PauseTiming();
        Setup.ClearCallLog();
        const bool bLoaded = LoadSampleLevel();
        p_State.ResumeTiming();
        if (!bLoaded)
        {
            p_State.SkipWithError("sample level refused");
            break;
        }
        CloseSampleLevel();
    }
    p_State.SetLabel("sample level: close (load untimed)");
}
BENCHMARK(BM_LevelClose)->Unit(benchmark::kMicrosecond);

// The peer: the same files' bytes read with the system's calls alone (open,
// size, read, close), from the paths the load resolves them to.
void LevelFileReadLoop(benchmark::State& p_State, const char* p_szBase, const char* p_szLabel)
{
    SLevelSetup Setup;
    std::vector<std::string> aPaths;
    for (const char* psz : k_apszSampleFiles)
        aPaths.push_back(std::string(p_szBase) + psz);
    const std::string sBase = p_szBase;
    aPaths.push_back(sBase.substr(0, sBase.rfind('/') + 1) + "CODE");
    for (std::string& sPath : aPaths)
    {
        std::string sResolved;
        if (!ResolveDataPath(sPath.c_str(), false, sResolved))
        {
            p_State.SkipWithError(("no level file " + sPath).c_str());
            return;
        }
        sPath = sResolved;
    }
    // Each pass reads into a buffer of its own, as a load does.
    PlainReadLoop(p_State, aPaths, true);
    p_State.SetLabel(p_szLabel);
}

void BM_LevelFileReads(benchmark::State& p_State)
{
    LevelFileReadLoop(p_State, kSampleBase, "sample level files read whole");
}
BENCHMARK(BM_LevelFileReads)->Unit(benchmark::kMicrosecond);

void BM_IslandFileReads(benchmark::State& p_State)
{
    LevelFileReadLoop(p_State, kIslandBase, "first island's files read whole");
}
BENCHMARK(BM_IslandFileReads)->Unit(benchmark::kMillisecond);

// The heap the process holds, in MiB: what malloc has handed out and not
// had back (its arenas' blocks in use and its mapped blocks). Unlike the
// resident set, it does not hide a load in pages an earlier benchmark of the
// process freed and left mapped.
double HeapInUseMib()
{
    const struct mallinfo2 Info = mallinfo2();
    return double(Info.uordblks + Info.hblkhd) / (1024.0 * 1024.0);
}

// What the island holds in memory once loaded: the heap's growth over the
// load (the level's share) against its files' sizes, and the engine's fixed
// pools (the growth when the modules were made), which a load reuses. Goal:
// the level's share within twice its files.
void BM_IslandResident(benchmark::State& p_State)
{
    const double fBefore = HeapInUseMib();
    SLevelSetup Setup;
    if (!LevelReady(p_State, Setup, kIslandBase))
        return;
    const double fPools = HeapInUseMib() - fBefore;
    double fFiles = 0.0;
    for (const char* psz : k_apszSampleFiles)
    {
        std::string sResolved;
        std::error_code Error;
        if (ResolveDataPath((std::string(kIslandBase) + psz).c_str(), false, sResolved))
            fFiles += double(std::filesystem::file_size(sResolved, Error)) / (1024.0 * 1024.0);
    }
    double fGrowth = 0.0;
    for (auto _ : p_State)
    {
        const double fStart = HeapInUseMib();
        if (!LoadLevelAt(kIslandBase))
        {
            p_State.SkipWithError("level refused");
            return;
        }
        fGrowth = HeapInUseMib() - fStart;
        p_State.PauseTiming();
        CloseSampleLevel();
        Setup.ClearCallLog();
        p_State.ResumeTiming();
    }
    p_State.counters["level_resident_mib"] = fGrowth;
    p_State.counters["files_mib"] = fFiles;
    p_State.counters["engine_pools_mib"] = fPools;
    p_State.SetLabel("first island: heap growth over one load");
}
BENCHMARK(BM_IslandResident)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
