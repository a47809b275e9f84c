// The special materials' frame cost on Mesa's software renderer (offscreen
// unless SDL_VIDEODRIVER says otherwise): one level frame of a gallery of
// objects, one per special material (water, swamp water and its mask, grass,
// leaves, lava, the glowing and teleport materials, the flip-book and the
// scrolling texture), against the same objects drawn with the "default"
// material. Each frame ends with a 1 x 1 read so that the time includes the
// drawing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/png_image.h"
#include "support/render_resources_fixture.h"
#include "search_folders.h"

using namespace SarvelEngine;

namespace
{

// The last argument of setenv is zero, so a driver the user has already chosen is kept. It must
// run before the device is made, which holds because its result is an argument to the scope's
// constructor.
Gpu::EBackend Offscreen()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return Gpu::e_Backend_GL;
}

// One object of the gallery. The name serves three times: as the mesh file, as the material file
// and as the material name built into the mesh, so it must be unique in the list.
struct SGalleryEntry
{
    const char* m_szName;
    const char* m_szType;
    bool m_bFlat;  // a quad on the ground, else a cube
    // The values are text, as they are written into the material's XML.
    std::vector<MaterialTest::SMaterialParameter> m_aParameters;
};

// The position in this list decides the object's place in the grid and its index in m_aModels and
// m_aFlat. The ten entries fill two rows of five.
std::vector<SGalleryEntry> Gallery()
{
    using MaterialTest::FloatParameter;
    using MaterialTest::Float4Parameter;
    return {
        {"water", "Water", true,
         {FloatParameter("TRANSPARENCY_TYPE", "200"), FloatParameter("GTRANSPARENCY", "0.8"), FloatParameter("GSPEED", "1"),
          FloatParameter("GAMPLITUDE", "2"), Float4Parameter("GWAVEDIR", "1 0 0 0"), FloatParameter("GWAVESIZE", "90")}},
        {"swamp", "WaterSwamp", true, {FloatParameter("TRANSPARENCY_TYPE", "200")}},
        {"mask", "WaterMask", true, {FloatParameter("TRANSPARENCY_TYPE", "201")}},
        {"grass", "Grass", false, {}},
        {"leaf", "Leaf", false, {FloatParameter("GAMPLITUDE", "5")}},
        {"lava", "Lava", true, {Float4Parameter("LAVA_LAYER1_SPEED", "4 0 0 0")}},
        {"glow", "DaridLightShader", false, {FloatParameter("DARID_LIGHT_PERCENT", "0.5")}},
        {"teleport", "TeleportShader", false, {}},
        {"anim", "AnimShader", false,
         {FloatParameter("TRANSPARENCY_TYPE", "10"), FloatParameter("TAILLETEXTURE", "4"), FloatParameter("TAILLEIMAGE", "2"),
          FloatParameter("IMAGESSEC", "2"), FloatParameter("NBRIMAGES", "2")}},
        {"scroll", "ScrollShader", false, {FloatParameter("TRANSPARENCY_TYPE", "10"), FloatParameter("GUSPEED", "1")}},
    };
}

// Writes the gallery's meshes and materials to the scope's data folder, loads them through the
// engine's own loaders and draws them frame by frame. The flag given at construction changes only
// the material type, so both variants have the same geometry, placements and parameters.
class CGalleryScope
{
  public:
    explicit CGalleryScope(bool p_bSpecial) : m_Scope(Offscreen(), 640, 360, QELBRIN_DATA_DIR "/Shaders")
    {
        if (!m_Scope.IsReady())
            return;
        RegisterGameSemantics();
        // Emptied first, so that the game's types are not added to a library registered earlier.
        ClearMaterialLibraries();
        RegisterMaterialLibrary(g_GameMaterialTypes);
        // The mesh files below are written into this folder, and opening a file for writing does
        // not create its folder.
        std::filesystem::create_directories(m_Scope.Data("Meshes"));
        using namespace DeferredScene;
        MaterialTest::SMaterialXml Ground;
        Ground.m_sType = "Diffuse";
        if (!TestSupport::WritePngARGB(m_Scope.Data("white.png"), 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)) ||
            !MaterialTest::WriteTextFile(m_Scope.Data("ground.mat"), MaterialTest::MaterialXmlText(Ground)) ||
            !WriteFile(m_Scope.Data("Meshes/ground.msh"), BuildGroundMesh("ground")))
            return;
        // Slot 0 of each search path must be set before the first load. Meshes are looked up under
        // Meshes, while materials and textures lie directly in the data folder, matching where the
        // files are written.
        SetMeshPath(0, "/Meshes/");
        SetMaterialPath(0, "/");
        SetTexturePath(0, "/");
        m_nGround = LoadMeshFile("ground.msh");
        // Carries success through the whole loop. After the first failure the short-circuit stops
        // further writes and loads, but the loop still runs to its end.
        bool bReady = m_nGround >= 0;
        for (const SGalleryEntry& E : Gallery())
        {
            MaterialTest::SMaterialXml Xml;
            // The special type, or the default one with the same values.
            Xml.m_sType = p_bSpecial ? E.m_szType : "default";
            // The default variant gets the special material's parameters too, so that the two
            // material files differ in their type alone.
            Xml.m_aParameters = E.m_aParameters;
            // The lava needs a bloom map; a one-texel file serves every map.
            if (std::string(E.m_szType) == "Lava")
                Xml.m_aTextures = {{"BLOOMMAP", "white.png", true}};
            const std::string sMesh = std::string(E.m_szName) + ".msh";
            bReady = bReady &&
                     MaterialTest::WriteTextFile(m_Scope.Data(std::string(E.m_szName) + ".mat"), MaterialTest::MaterialXmlText(Xml)) &&
                     WriteFile(m_Scope.Data("Meshes/" + sMesh), E.m_bFlat ? BuildGroundMesh(E.m_szName) : BuildCubeMesh(E.m_szName));
            // An entry is pushed even on failure, as -1, which keeps m_aModels and m_aFlat the
            // same length and in the order of the gallery.
            m_aModels.push_back(bReady ? LoadMeshFile(sMesh.c_str()) : -1);
            m_aFlat.push_back(E.m_bFlat);
            bReady = bReady && m_aModels.back() >= 0;
        }
        // The present hooks are read, one is changed and the set is written back, so that hooks
        // installed by others survive. The draw list placement must be in place before the first
        // submission in Frame.
        SEngineGameHooks Hooks = GetEngineGameHooks();
        Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
        SetEngineGameHooks(Hooks);
        CreateLevelRenderTargets();
        m_nWidth = GetBackBufferWidth();
        m_nHeight = GetBackBufferHeight();
        // The probe is a one-texel render target that Frame clears and reads back. The handle is
        // made first and the resource second; if either step fails the probe stays -1 and the
        // scope is not ready.
        SBitmapDesc Desc;
        Desc.m_nHandle = CreateBitmap(nullptr);
        Desc.m_nFlags = e_BitmapFlag_Create | e_BitmapFlag_RenderTarget;
        Desc.m_nWidth = Desc.m_nHeight = 1;
        Desc.m_nLevels = 1;
        m_nProbe = Desc.m_nHandle >= 0 && CreateBitmapResource(&Desc) ? Desc.m_nHandle : -1;
        m_bReady = bReady && g_pFrameTargets != nullptr && m_nProbe >= 0;
    }
    // The constructor may have returned before any target was made, so the pool is checked before
    // the level targets are released. The engine scope is still alive at this point, since members
    // go after this body.
    ~CGalleryScope()
    {
        if (g_pRenderTargetPool != nullptr)
            ReleaseLevelRenderTargets();
    }
    bool IsReady() const { return m_bReady; }

    // One level frame of the gallery; the items queued.
    uint32_t Frame()
    {
        const float afEye[3] = {0.0f, 500.0f, -700.0f}, afAt[3] = {0.0f, 0.0f, 200.0f};
        DeferredScene::SetCamera(afEye, afAt, m_nWidth, m_nHeight);
        HandOffFogSettings();
        // A fixed step of a sixtieth of a second, however long the frame really took, so that
        // animated materials pass through the same states in every run. It comes before
        // EngineUpdate, which begins the new frame.
        AddEngineTime(1.0 / 60.0);
        EngineUpdate(true);
        // The ground takes index 0 and the gallery objects follow it, so object i uses entry i - 1
        // of the model and flat lists. Ten objects give a count of 11.
        const size_t nCount = 1 + m_aModels.size();
        std::vector<SRenderInstance> aItems(nCount);
        // Sized before the loop because each instance keeps a pointer to its matrix; growing the
        // vector inside the loop could move the matrices and leave those pointers dangling.
        m_aPlacements.resize(nCount);
        for (size_t i = 0; i < nCount; ++i)
        {
            SRenderInstance& R = aItems[i];
            R.m_fRadius = 5000.0f;
            R.m_nGameInstance = int32_t(i);
            int32_t nModel = m_nGround;
            if (i == 0)
                m_aPlacements[i] = DeferredScene::Placement(1500.0f, 0, 0, 500.0f);
            else
            {
                // The division by 5 is done on integers, which gives the row. Object 1 lands at x
                // -440, z 0; object 7 has (7 - 1) % 5 = 1 and (7 - 1) / 5 = 1, so it lands at x
                // -220, z 260.
                const float x = 220.0f * float((i - 1) % 5) - 440.0f, z = 260.0f * float((i - 1) / 5);
                // Flat objects lie at height 5, so that they do not share the ground's plane at 0
                // and fight with it in the depth test. Cubes are raised to 60.
                m_aPlacements[i] = m_aFlat[i - 1] ? DeferredScene::Placement(100.0f, x, 5.0f, z)
                                                  : DeferredScene::Placement(60.0f, x, 60.0f, z);
                nModel = m_aModels[i - 1];
            }
            R.m_pPalette = &m_aPlacements[i];
            SubmitPolygonalInstance(nModel, &R, 1, nullptr);
        }
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        // Counted before anything is drawn, with wide masks, so that the figure covers more than
        // the list drawn by the transparent step.
        const uint32_t nItems = uint32_t(g_pDrawList->CountItems(0xFFFFFFFFu, 15u, 0xFFFFFFFFu));
        BeginScene();
        ResetRenderState();
        RestoreBackBuffer();
        Gpu::CDevice* pDevice = GetEngineDevice();
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
        SetEngineViewport(0, 0, m_nWidth, m_nHeight);
        ClearRenderTarget(7, 0.0f, 0.0f, 0.1f, 1.0f, 1.0f, 0);
        SLevelFrameSteps Steps;
        // The lambda captures nothing, so it converts to the plain function pointer the step
        // expects. It draws one list of the indexed layer, at the moment RenderLevelFrame reaches
        // its transparent step.
        Steps.m_pfnTransparent = [] { g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << 7, 1); };
        RenderLevelFrame(Steps);
        EndScene();
        // The probe is cleared after the frame has been submitted and then read, so the read waits
        // behind the frame's drawing. Without it the iteration could end while the renderer still
        // had work queued.
        SetBitmapRenderTarget(m_nProbe, 0, 0, -1);
        ClearRenderTarget(1, 0, 0, 0, 0, 1.0f, 0);
        std::vector<uint32_t> aPixel;
        Gpu::CSurface* pSurface = nullptr;
        if (CBitmap* pBitmap = GetBitmap(m_nProbe); pBitmap != nullptr && pBitmap->m_pResource != nullptr &&
                                                   pBitmap->m_pResource->GetSurfaceLevel(0, &pSurface) == Gpu::e_Result_Ok)
        {
            pDevice->ReadSurface(pSurface, aPixel);
            // GetSurfaceLevel hands out a reference, which has to be given back each frame or the
            // surface would never be freed.
            pSurface->Release();
        }
        // The probe is still the current target here, so the back buffer is bound again before the
        // next frame.
        RestoreBackBuffer();
        return nItems;
    }

  private:
    // The search folders set below go back as they were after the scope.
    CSearchFoldersScope m_Folders;
    // Declared after m_Folders, so it is built after the folders are saved and destroyed before
    // they are put back.
    ResourceTest::CResourceScope m_Scope;
    bool m_bReady = false;
    int32_t m_nGround = -1, m_nProbe = -1;
    int32_t m_nWidth = 0, m_nHeight = 0;
    std::vector<int32_t> m_aModels;
    std::vector<bool> m_aFlat;
    // Kept as a member so that the matrices outlive the submission and its storage is reused from
    // frame to frame.
    std::vector<SMatrix34> m_aPlacements;
};

// The common body of both benchmarks. Files are written and loaded before the loop and are not
// timed, but no warm-up frame is drawn: whatever the engine does on a first draw falls into the
// first iteration.
void RunGallery(benchmark::State& p_rState, bool p_bSpecial)
{
    CGalleryScope Scope(p_bSpecial);
    if (!Scope.IsReady())
    {
        p_rState.SkipWithError("no GL device or gallery");
        return;
    }
    uint32_t nItems = 0;
    for (auto _ : p_rState)
        nItems = Scope.Frame();
    p_rState.counters["items_per_frame"] = double(nItems);
}

// Compare this with the default variant below; the difference between the two is the cost of the
// special materials.
void BM_MaterialGallerySpecial(benchmark::State& p_rState)
{
    RunGallery(p_rState, true);
}
BENCHMARK(BM_MaterialGallerySpecial)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MaterialGalleryDefault(benchmark::State& p_rState)
{
    RunGallery(p_rState, false);
}
// The same fixed iteration count as the special variant, so that the first frame weighs equally in
// both averages.
BENCHMARK(BM_MaterialGalleryDefault)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
