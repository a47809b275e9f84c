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
#include "plain_reads.h"
#include "search_folders.h"

using namespace SarvelEngine;

namespace
{
const char* const kSampleBase = "Levels/Sample/Sample";
// The first island: a height field of 100,352 faces, 40,000 units across.
const char* const kIslandBase = "Island_01/WldExportation/Layer1/Island_01";
const char* const k_apszSampleFiles[] = {".gel", ".vis", ".mb2", ".ins", ".col", ".lit",
                                         ".li2", ".rlk", ".pfd", ".mat", ".std", ".cin", ".cli"};

struct SLevelSetup
{
    SLevelSetup()
    {
        // The load as this figure measures it searches no folder for the
        // level's meshes, materials and textures (the scenery models are
        // refused before any file of theirs is read), whatever folders an
        // earlier benchmark of the process left set: with a folder that
        // finds the sample's meshes, each load would read and parse them
        // too, and the figure would depend on what ran before it.
        CSearchFoldersScope::UnsetAll();
        m_sPreviousRoot = GetDataRoot();
        SetDataRoot(QELBRIN_DATA_DIR);
        SetEngineDebugSwitch(false);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetBackend(Gpu::e_Backend_Recording);
        m_bReady = m_pWrapper->Create(nullptr, 640, 480, 32, 1, 1, 0, 0) == 0;
        // The engine modules as the game makes them (pools, tables, lights).
        SEngineModuleConfig sConfig;
        SetDefaultEngineModuleConfig(&sConfig);
        m_bReady = m_bReady && InitEngineModules(&sConfig);
        // What the game keeps from one level to the next, as it marks it after start-up.
        MarkBitmapWatermark();
        MarkTextureWatermark();
        MarkMaterialWatermark();
    }
    ~SLevelSetup()
    {
        CloseLevelWorld();
        StopKeptPhysicWorker();
        ShutdownEngineModules();
        m_pWrapper.reset();
        SetDataRoot(m_sPreviousRoot.c_str());
    }
    // The recording device logs every call it is given and never forgets
    // one: emptied between loads, so that a load is not timed with the
    // growth of a log the earlier loads filled.
    void ClearCallLog()
    {
        if (Gpu::CDevice* pDevice = m_pWrapper->GetDevice())
            if (Gpu::CCallLog* pLog = pDevice->GetCallLog())
                pLog->Clear();
    }
    // The folders as they were before the setup, put back when it goes.
    CSearchFoldersScope m_Folders;
    std::string m_sPreviousRoot;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    bool m_bReady = false;
};

// As the game loads: the checked files' bytes go to their loaders.
bool LoadLevelAt(const char* p_szBase)
{
    std::string sWhy;
    CHeldZunFiles Held;
    CheckLevelFiles(p_szBase, sWhy, &Held);
    return OpenLevelWorld(p_szBase);
}

bool LoadSampleLevel()
{
    return LoadLevelAt(kSampleBase);
}

// The game's level close: the world, then the engine's level resources
// (lights, meshes, the level pool's buffer).
void CloseSampleLevel()
{
    CloseLevelWorld();
    ReleaseLevelEngineResources();
}

// False (the benchmark skipped, saying why) when the device or the level's
// files are not there.
bool LevelReady(benchmark::State& p_State, const SLevelSetup& p_rSetup, const char* p_szBase)
{
    std::string sWhy;
    if (p_rSetup.m_bReady && CheckLevelFiles(p_szBase, sWhy))
        return true;
    p_State.SkipWithError((std::string(p_szBase) + " not loadable: " + sWhy).c_str());
    return false;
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
