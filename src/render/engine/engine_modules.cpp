/*
 * Brings the engine's modules up and down in a fixed order and joins them to each other and to
 * functions supplied by the game. Start-up makes the memory pools first, then the tables, the
 * lights and the default texture, and wires the hooks near the end; shutdown reports usage, drops
 * the tables and clears the wiring. The stored game hooks and the flag telling that the modules
 * are up steer both directions. A small random generator, seeded at start-up, sits beside them.
 */
#include "render/engine/engine_modules.h"

#include <cerrno>
#include <cstring>

#include "platform/log.h"
#include "render/engine/bitmap.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/draw_list.h"
#include "render/engine/dynamic_buffer.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_log.h"
#include "render/engine/handle_table.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_registration.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"

namespace SarvelEngine
{

namespace
{

SEngineGameHooks g_GameHooks;
// True only between a completed start-up and the next shutdown; while false, SetEngineGameHooks
// just stores its hooks.
bool g_bModulesUp = false;
int32_t g_nUnsetHooks = 0;
uint32_t g_nEngineRandom = 1;
uint32_t g_nEngineSeed = 1;
// Kept from start-up for the usage line written at shutdown.
int32_t g_nTextureCapacity = 0;

void ShutdownModules(bool p_bClearHooks);

// Goes to both logs: engine.log regardless of the debug switch, debug.log only while the switch is
// on.
void ReportUnset(const char* p_szHook)
{
    ++g_nUnsetHooks;
    EngineLogSection(e_LogSectionDevice, false, false, "Engine hook not set : %s\n", p_szHook);
    EngineLog(true, true, "Engine hook not set : %s\n", p_szHook);
}

// Ties the modules to each other and to the game's services; names what is missing.
void WireHooks()
{
    g_nUnsetHooks = 0;
    // Two services come from the polygonal module, the other two from the game, and those may be
    // null here.
    SRenderItemServices Services;
    Services.m_pfnGetPartMaterial = &GetPolygonalPartMaterial;
    Services.m_pfnGetPacket = &GetPolygonalPacket;
    Services.m_pfnGetMaterialOverride = g_GameHooks.m_pfnGetMaterialOverride;
    Services.m_pfnSelectDrawList = g_GameHooks.m_pfnSelectDrawList;
    SetRenderItemServices(Services);
    SetSemanticListProviders(g_GameHooks.m_pfnInstanceSemantics, &GetPolygonalSemanticList, &GetPolygonalPartMaterial);
    SEngineFrameHooks Frame;
    Frame.m_pfnClearFrameLights = &ResetLightReports;
    Frame.m_pfnCompactAnimationComposers = g_GameHooks.m_pfnCompactAnimationComposers;
    SetEngineFrameHooks(Frame);
    SetEngineCameraViewSource(g_GameHooks.m_pfnCameraViews);
    // Frame stamps of the engine logs show the engine frame.
    SetEngineLogFrameSource(&GetEngineFrameCounter);
    // The draw list draws render items itself and the bitmaps keep their own
    // frame-quad hooks unless a pass module replaces them.
    SetDrawListRenderItemDrawer(nullptr);
}

// A missing hook is reported and counted but does not stop start-up. Has to run after WireHooks,
// which sets the count to zero.
void ReportUnsetHooks()
{
    if (g_GameHooks.m_pfnGetMaterialOverride == nullptr)
        ReportUnset("material override (render items)");
    if (g_GameHooks.m_pfnSelectDrawList == nullptr)
        ReportUnset("draw list selection (render items)");
    if (g_GameHooks.m_pfnInstanceSemantics == nullptr)
        ReportUnset("instance semantic lists");
    if (g_GameHooks.m_pfnCameraViews == nullptr)
        ReportUnset("camera views");
    if (g_GameHooks.m_pfnInitAnimationComposers == nullptr)
        ReportUnset("animation composer set-up");
    if (g_GameHooks.m_pfnCompactAnimationComposers == nullptr)
        ReportUnset("animation composer compaction");
}

bool CreateDefaultTexture()
{
    // Level allocation is off only while the defaults are made. There is no early return below, so
    // both switches are turned back on after a failure too.
    SetBitmapLevelAllocation(false);
    SetTextureLevelAllocation(false);
    const int32_t nBitmap = CreateBitmap(nullptr);
    bool bOk = nBitmap >= 0;
    if (bOk)
    {
        SBitmapDesc Desc;
        Desc.m_nHandle = nBitmap;
        Desc.m_nFlags = e_BitmapFlag_Create;
        Desc.m_nType = e_BitmapType_2D;
        Desc.m_nFormat = e_BitmapFormat_A8R8G8B8;
        Desc.m_nWidth = 2;
        Desc.m_nHeight = 2;
        Desc.m_nLevels = 1;
        bOk = CreateBitmapResource(&Desc);
        if (bOk)
        {
            if (void* pBits = LockBitmap(nBitmap, 0, 0))
            {
                // 2 x 2 pixels of 4 bytes make 16 bytes; zero in all four channels is transparent
                // black.
                std::memset(pBits, 0, 16);
                UnlockBitmap(nBitmap, 0);
            }
        }
    }
    SetDefaultBitmap(nBitmap);
    const int32_t nTexture = nBitmap >= 0 ? CreateTexture(nBitmap) : -1;
    if (nTexture >= 0)
    {
        SetTextureFilter(nTexture, 1, 1, 0);
        SetTextureAddress(nTexture, 0, 0, 0);
    }
    SetDefaultTexture(nTexture);
    SetBitmapLevelAllocation(true);
    SetTextureLevelAllocation(true);
    return bOk && nTexture >= 0;
}

} // namespace

void SetEngineGameHooks(const SEngineGameHooks& p_Hooks)
{
    // The hooks are copied, and wired at once when the modules are up. The animation composer
    // set-up is the exception: InitEngineModules alone calls it, so a new one waits for the next
    // start.
    g_GameHooks = p_Hooks;
    if (g_bModulesUp)
        WireHooks();
}

const SEngineGameHooks& GetEngineGameHooks() { return g_GameHooks; }

bool CreateEnginePools(const SEngineModuleConfig& p_rConfig)
{
    struct SPool
    {
        const char* m_szName;
        CMixedAllocator* (*m_pfnGet)();
        uint64_t m_nBytes;
    };
    // The order must match the branches on i below. The frame sizes are widened before
    // multiplying: two buffers of 2 GiB are 4 GiB, which would wrap to 0 in 32 bits.
    const SPool aPools[] = {
        {"frame", &GetFramePool,
         uint64_t(p_rConfig.m_nFramePoolSize) * uint64_t(p_rConfig.m_nFramePoolBufferCount)},
        {"level", &GetLevelPool, p_rConfig.m_nLevelPoolSize},
        {"persistent", &GetPersistentPool, p_rConfig.m_nPersistentPoolSize},
    };
    for (int i = 0; i < 3; ++i)
    {
        // Cleared so that a value read after a failure stems from this pool and not from an older
        // call.
        errno = 0;
        bool bCreated = false;
        if (i == 0)
            bCreated = CreateFramePool(p_rConfig.m_nFramePoolSize, p_rConfig.m_nFramePoolBufferCount);
        else if (i == 1)
            bCreated = CreateLevelPool(p_rConfig.m_nLevelPoolSize);
        else
            bCreated = CreatePersistentPool(p_rConfig.m_nPersistentPoolSize);
        if (!bCreated || aPools[i].m_pfnGet() == nullptr)
        {
            // Falls back when errno was not set: a pool of zero bytes counts as an invalid
            // argument, any other as out of memory.
            const int nError = errno != 0 ? errno : (aPools[i].m_nBytes == 0 ? EINVAL : ENOMEM);
            ErrorBoxAndLog("Can't create the %s pool (%llu bytes): %s", aPools[i].m_szName,
                           static_cast<unsigned long long>(aPools[i].m_nBytes), std::strerror(nError));
            return false;
        }
    }
    return true;
}

bool InitEngineModules(const SEngineModuleConfig* p_pConfig)
{
    SetEngineLastFrameEnd(GetEngineTimerSeconds());
    if (p_pConfig == nullptr)
    {
        // The record may live on the stack because the nested call finishes before it goes; its
        // address becomes the random seed.
        SEngineModuleConfig Defaults;
        return InitEngineModules(SetDefaultEngineModuleConfig(&Defaults));
    }
    const SEngineModuleConfig& C = *p_pConfig;
    // A second start-up first lets go of what the first one made: its tables
    // point into the pools about to be replaced.
    if (g_bModulesUp)
        ShutdownModules(false);
    SetThreadedRendering(C.m_bThreadedRendering);
    g_bModulesUp = false;
    // A pool that cannot be made is reported by name and size.
    if (!CreateEnginePools(C))
        return false;
    if (!InitMaterialLibrary())
        return false;
    ResetMeshCounter();
    if (!InitPolygonals(C.m_nMeshCapacity, C.m_nPolygonalSlotCount))
        return false;
    if (!InitCPUMeshes(C.m_nMeshCapacity, C.m_nCPUMeshNameCapacity))
        return false;
    if (!InitNameTable(0, C.m_nNameTableCapacity))
        return false;
    if (!InitBitmaps(C.m_nBitmapCapacity))
        return false;
    if (!InitTextureHandles(C.m_nTextureCapacity))
        return false;
    g_nTextureCapacity = C.m_nTextureCapacity;
    if (!InitMaterials(C.m_nMaterialCapacity))
        return false;
    // No hook means the step is skipped; a hook that returns false ends start-up like any failed
    // module.
    if (g_GameHooks.m_pfnInitAnimationComposers != nullptr &&
        !g_GameHooks.m_pfnInitAnimationComposers(C.m_nAnimationComposers, C.m_nAnimationComposerPoolSize))
        return false;
    if (!InitDynamicBuffers(C.m_nDynamicMeshRecords))
        return false;
    if (!InitDrawList(C.m_nDynamicVertexBufferSize, C.m_nDrawListValue, C.m_nDrawListFrameSets))
        return false;
    SeedEngineRandom(C.m_nRandomSeed);
    InitLights();
    ResetRenderState();
    CreateDefaultTexture();
    WireHooks();
    ReportUnsetHooks();
    // Set last, so a failed start-up leaves it false.
    g_bModulesUp = true;
    EngineLog(true, true, "Engine modules initialized\n");
    return true;
}

bool AreEngineModulesUp() { return g_bModulesUp; }
int32_t GetUnsetEngineHookCount() { return g_nUnsetHooks; }

namespace
{
// Passing false keeps the game's hooks for the restart inside InitEngineModules. The usage lines
// come first because they read tables that are dropped further down, and they are skipped when the
// modules were not up.
void ShutdownModules(bool p_bClearHooks)
{
    const bool bWasUp = g_bModulesUp;
    g_bModulesUp = false;
    CHandleTable* pBitmaps = bWasUp ? GetBitmapTable() : nullptr;
    if (pBitmaps != nullptr)
        EngineLogSection(e_LogSectionMemory, false, false, "Bitmap Handles\t\t= %d / %d  (Max ID = %d)\n",
                         pBitmaps->CountInUse(), int32_t(pBitmaps->GetCapacity()), pBitmaps->MaxId());
    if (bWasUp)
        EngineLogSection(e_LogSectionMemory, false, false, "Texture Handles\t\t= %d / %d  (Max ID = %d)\n",
                     GetTextureCountInUse(), g_nTextureCapacity, GetTextureMaxId());
    if (bWasUp)
    {
        EngineLogSection(e_LogSectionMemory, false, false, "Materials\t\t= %d\n", GetMaterialCount());
        InitCPUMeshes(0, 0); // writes the CPU-mesh line and drops the table
    }
    ResetLights();
    // The global semantic values live in the level pool, which goes with the
    // modules (a later start makes a new one).
    ClearGlobalSemantics();
    ShutdownPolygonals();
    ShutdownCPUMeshes();
    ResetNameTable();
    ShutdownDrawList();
    ShutdownDynamicBuffers();
    ShutdownTextureHandles();
    ShutdownBitmaps();
    ShutdownMaterials();
    ShutdownMaterialLibrary();
    // The registered shader slots hold records of the persistent pool.
    ReleaseRegisteredShaders();
    // Empty records and nulls take the place of the wired functions; with no frame source, frame
    // stamps show 0 from here on.
    SetRenderItemServices(SRenderItemServices());
    SetSemanticListProviders(nullptr, nullptr, nullptr);
    SetEngineFrameHooks(SEngineFrameHooks());
    SetEngineCameraViewSource(nullptr);
    SetEngineLogFrameSource(nullptr);
    if (p_bClearHooks)
        g_GameHooks = SEngineGameHooks();
}
} // namespace

// Forgets the game's hooks too, so they must be set again before the next start-up.
void ShutdownEngineModules() { ShutdownModules(true); }


void SeedEngineRandom(uint32_t p_nSeed)
{
    // One copy advances with each draw, the other keeps the seed for GetEngineSeed.
    g_nEngineRandom = p_nSeed;
    g_nEngineSeed = p_nSeed;
}

uint32_t GetEngineSeed() { return g_nEngineSeed; }

uint32_t EngineRandom()
{
    // A linear congruential step that wraps modulo 2^32. Bits 16 to 30 are returned, so results
    // run from 0 to 32767: seed 1 gives the state 2745024 and the result 41.
    g_nEngineRandom = g_nEngineRandom * 214013u + 2531011u;
    return (g_nEngineRandom >> 16) & 0x7FFF;
}

} // namespace SarvelEngine
