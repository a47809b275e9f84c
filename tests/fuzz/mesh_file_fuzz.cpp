// libFuzzer target: the engine's mesh file reader on arbitrary bytes, on the
// recording device with the engine's modules up, one material type and a
// "Default.mat" in a temporary data root (so that files get past their
// materials). What one input loaded is let go before the next, as a level
// close does.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_modules.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/texture_loading.h"

using namespace SarvelEngine;

namespace
{
constexpr uint32_t kLevelPoolBytes = 8u * 1024 * 1024;

int32_t DrawNothing(SMaterialRenderContext*)
{
    return 0;
}
const SMaterialTypeEntry kTypes[] = {{"default", &DrawNothing}, {nullptr, nullptr}};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetEngineDebugSwitch(false);
    static CVantorDeviceD3D s_Device;
    s_Device.SetBackend(Gpu::e_Backend_Recording);
    if (s_Device.Create(nullptr, 64, 64, 32, 1, 1, 0, 0) != 0)
        __builtin_trap();
    SEngineModuleConfig Config;
    SetDefaultEngineModuleConfig(&Config);
    Config.m_nFramePoolSize = 1u * 1024 * 1024;
    Config.m_nLevelPoolSize = kLevelPoolBytes;
    Config.m_nPersistentPoolSize = 4u * 1024 * 1024;
    Config.m_nDrawListValue = 0;
    if (!InitEngineModules(&Config))
        __builtin_trap();
    static char s_szRoot[] = "/tmp/qelbrin_mesh_fuzz_XXXXXX";
    if (mkdtemp(s_szRoot) == nullptr)
        __builtin_trap();
    const std::string sDefault = std::string(s_szRoot) + "/Default.mat";
    FILE* pFile = std::fopen(sDefault.c_str(), "w");
    if (pFile == nullptr)
        __builtin_trap();
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<material type=\"default\">\n</material>\n",
               pFile);
    std::fclose(pFile);
    // The temporary root goes when the run ends.
    std::atexit(
        []
        {
            std::remove((std::string(s_szRoot) + "/Default.mat").c_str());
            std::remove(s_szRoot);
        });
    SetDataRoot(s_szRoot);
    RegisterMaterialLibrary(kTypes);
    SetMaterialPath(0, "");
    SetTexturePath(0, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    ReadMeshChunks(p_pData, p_nSize, 0);
    ReleasePolygonals();
    ReleaseCPUMeshes();
    ResetNameTable();
    ResetMeshCounter();
    if (!CreateLevelPool(kLevelPoolBytes))
        __builtin_trap();
    return 0;
}
