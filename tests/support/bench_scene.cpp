/*
 * Sets up a small GL scene for benchmarks and gives them a way to wait for its drawing.
 * SetUpPlainScene writes the material and mesh files first, then points the engine's paths at them
 * and loads the meshes. MakeProbeTarget returns a bitmap handle that ReadProbe takes later. The
 * registrations, paths and hook are engine-wide and stay in place after the return.
 */
#include "support/bench_scene.h"

#include <cstdlib>
#include <filesystem>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_modules.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace DeferredScene
{

Gpu::EBackend OffscreenBackend()
{
    // SDL reads the variable when its video starts, so this has to run before that.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return Gpu::e_Backend_GL;
}

bool SetUpPlainScene(ResourceTest::CResourceScope& p_rScope, const std::vector<SSceneMesh>& p_aMeshes,
                     std::vector<int32_t>& p_rHandles)
{
    RegisterGameSemantics();
    ClearMaterialLibraries();
    RegisterMaterialLibrary(g_GameMaterialTypes);
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "Diffuse";
    if (!MaterialTest::WriteTextFile(p_rScope.Data("plain.mat"), MaterialTest::MaterialXmlText(Xml)))
        return false;
    std::filesystem::create_directories(p_rScope.Data("Meshes"));
    for (const SSceneMesh& Mesh : p_aMeshes)
        if (!WriteFile(p_rScope.Data("Meshes/" + Mesh.m_sFile), Mesh.m_aBytes))
            return false;
    SetMeshPath(0, "/Meshes/");
    SetMaterialPath(0, "/");
    SetTexturePath(0, "/");
    p_rHandles.clear();
    // One handle per mesh, failed loads included, so that indices match p_aMeshes.
    for (const SSceneMesh& Mesh : p_aMeshes)
        p_rHandles.push_back(LoadMeshFile(Mesh.m_sFile.c_str()));
    // The hooks are read, changed and written back to keep the others as they were.
    SEngineGameHooks Hooks = GetEngineGameHooks();
    Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
    SetEngineGameHooks(Hooks);
    return true;
}

int32_t MakeProbeTarget()
{
    SBitmapDesc Desc;
    Desc.m_nHandle = CreateBitmap(nullptr);
    Desc.m_nFlags = e_BitmapFlag_Create | e_BitmapFlag_RenderTarget;
    Desc.m_nWidth = Desc.m_nHeight = 1;
    Desc.m_nLevels = 1;
    return Desc.m_nHandle >= 0 && CreateBitmapResource(&Desc) ? Desc.m_nHandle : -1;
}

void ReadProbe(int32_t p_nProbe)
{
    std::vector<uint32_t> aPixel;
    Gpu::CSurface* pSurface = nullptr;
    // A probe of -1 or without a resource is passed over quietly. The pixel is dropped: only the
    // wait matters.
    if (CBitmap* pBitmap = GetBitmap(p_nProbe); pBitmap != nullptr && pBitmap->m_pResource != nullptr &&
                                               pBitmap->m_pResource->GetSurfaceLevel(0, &pSurface) == Gpu::e_Result_Ok)
    {
        GetEngineDevice()->ReadSurface(pSurface, aPixel);
        pSurface->Release();
    }
}

} // namespace DeferredScene
