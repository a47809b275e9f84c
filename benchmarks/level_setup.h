// The engine as the level benchmarks load levels in it: a recording device,
// the engine modules as the game makes them, and the level flow's check and
// load of a level's files.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/level_flow.h"
#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_module_config.h"
#include "render/engine/engine_modules.h"
#include "render/engine/material.h"
#include "render/engine/texture.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "scene/physics/physics_engine.h"
#include "scene/world/world_file.h"
#include "search_folders.h"

namespace BenchLevel
{
using namespace SarvelEngine;

// The first island: a height field of 100,352 faces, 40,000 units across.
inline const char* const kIslandBase = "Island_01/WldExportation/Layer1/Island_01";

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
inline bool LoadLevelAt(const char* p_szBase)
{
    std::string sWhy;
    CHeldZunFiles Held;
    CheckLevelFiles(p_szBase, sWhy, &Held);
    return OpenLevelWorld(p_szBase);
}

// The game's level close: the world, then the engine's level resources
// (lights, meshes, the level pool's buffer).
inline void CloseSampleLevel()
{
    CloseLevelWorld();
    ReleaseLevelEngineResources();
}

// False (the benchmark skipped, saying why) when the device or the level's
// files are not there.
inline bool LevelReady(benchmark::State& p_State, const SLevelSetup& p_rSetup, const char* p_szBase)
{
    std::string sWhy;
    if (p_rSetup.m_bReady && CheckLevelFiles(p_szBase, sWhy))
        return true;
    p_State.SkipWithError((std::string(p_szBase) + " not loadable: " + sWhy).c_str());
    return false;
}

} // namespace BenchLevel
