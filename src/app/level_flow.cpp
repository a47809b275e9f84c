// Level change and level loading: the request, the close that frees every
// level-scoped object and the load sequence in its order, with its log lines.
//
// Where a level-scoped module opens, steps and closes:
// - load: MainGame::LoadLevelContent (its numbered steps), MainGame::LoadWorld
//   (world, texture bank, model store, static meshes, light system, scenery)
//   and MainGame::FinishLevelLoad (physics collision, effects, last set-ups);
// - frame: MainGame::UpdateLevel (main_game.cpp);
// - close: MainGame::CloseLevel (its numbered steps, newest first).
#include "app/level_flow.h"
#include "app/world_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "EngineExtensions/Frame/ground_map_file.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "app/game_menus.h"
#include "app/game_overlays.h"
#include "app/game_settings.h"
#include "app/general_config.h"
#include "app/level_chooser.h"
#include "app/level_files.h"
#include "input/input_snapshot.h"
#include "input/key_index.h"
#include "app/level_physics_objects.h"
#include "app/level_store_models.h"
#include "scene/model/store_model_engine.h"
#include "app/level_projectiles.h"
#include "app/loading_pass_gate.h"
#include "app/loading_thread.h"
#include "ui/menu_character.h"
#include "ui/travel_map.h"
#include "app/level_session_host.h"
#include "app/level_table.h"
#include "app/main_game.h"
#include "app/run_options.h"
#include "app/main_game_video.h"
#include "app/world_item_presenter.h"
#include "app/render_frame.h"
#include "fx/attached_fx.h"
#include "fx/fx_manager.h"
#include "fx/rain_fx.h"
#include "fx/world_fx.h"
#include "script/script_image.h"
#include "script/object_descriptor_manager.h"
#include "game/objects/level_object_factory.h"
#include "media/music_manager.h"
#include "media/sound_manager.h"
#include "media/video_player.h"
#include "network/network_instance.h"
#include "network/network_trace.h"
#include "network/network_update.h"
#include "network/saved_object.h"
#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "platform/load_tasks.h"
#include "platform/log.h"
#include "platform/os/process.h"
#include "platform/whole_file.h"
#include "platform/zun_file.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/bitmap.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/random.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture_bank.h"
#include "render/raster/vantor_mesh_manager.h"
#include "render/resources/resource_banks.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/camera/cameras.h"
#include "scene/instances/instance_files.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/model/level_model_store.h"
#include "scene/model/model_store_file.h"
#include "scene/physics/physics_engine.h"
#include "scene/world/collision.h"
#include "scene/world/light_system.h"
#include "scene/world/room_links.h"
#include "scene/world/run_time_instances.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"
#include "script/gameplay/level_gameplay_services.h"
#include "script/gameplay/pathfinding_file.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/gameplay/static_instance_manager.h"
#include "script/gameplay/world_item_manager.h"
#include "script/zun_script.h"
#include "ui/menu_list_game.h"

namespace
{
// The title menu the menu level opens over.
constexpr int32_t kTitleMenu = 22;
// Every texture bundle entry larger than this is refused (a DDS of a level).
constexpr uint32_t kBundleEntryMaxSize = 64u * 1024u * 1024u;

bool g_bCollisionReady = false;
// The world geometry the file check parsed, for the world loader of the same
// load: good while the held set still holds the ".gel" bytes it came from.
struct SCheckedWorld
{
    std::string m_sPath;
    SWorldGeometryFile m_File;
};
SCheckedWorld g_CheckedWorld;

void ForgetCheckedWorld()
{
    g_CheckedWorld = SCheckedWorld();
}
// The model-store files the same check read and checked, for the store of
// the load that takes its checked world.
struct SCheckedModelStore
{
    std::string m_sBase;
    SCheckedModelStoreFiles m_Files;
};
SCheckedModelStore g_CheckedModelStore;
// Bytes read from a file into room that is not zero-filled first (the read
// writes every byte that is kept).
class CReadBytes
{
  public:
    CReadBytes() = default;
    CReadBytes(CReadBytes&& p_rOther) noexcept
        : m_p(std::move(p_rOther.m_p)), m_n(std::exchange(p_rOther.m_n, size_t(0)))
    {
    }
    CReadBytes& operator=(CReadBytes&& p_rOther) noexcept
    {
        m_p = std::move(p_rOther.m_p);
        m_n = std::exchange(p_rOther.m_n, size_t(0));
        return *this;
    }
    // Room for p_n bytes (none for 0), unset until the reader fills them.
    uint8_t* Room(size_t p_n)
    {
        m_p = p_n ? std::make_unique_for_overwrite<uint8_t[]>(p_n) : nullptr;
        m_n = p_n;
        return m_p.get();
    }
    // The first p_n bytes of the room are the ones read.
    void Keep(size_t p_n) { m_n = std::min(m_n, p_n); }
    void clear()
    {
        m_p.reset();
        m_n = 0;
    }
    const uint8_t* data() const { return m_p.get(); }
    size_t size() const { return m_n; }

  private:
    std::unique_ptr<uint8_t[]> m_p;
    size_t m_n = 0;
};

// The files a load reads next to the checked ones (texture bank, static
// meshes), read ahead with them and kept for the world loader of the same
// load. Only files that were there are kept.
struct SReadAheadLoad
{
    std::string m_sBase;
    bool m_bHasMat = false;
    CReadBytes m_abMat;
    bool m_bHasStd = false;
    std::vector<uint8_t> m_abStd;
};
SReadAheadLoad g_ReadAheadLoad;

void ForgetCheckedFiles()
{
    ForgetCheckedWorld();
    g_CheckedModelStore = SCheckedModelStore();
    g_ReadAheadLoad = SReadAheadLoad();
}
// The level textures the bundle registered (released at close).
std::vector<int32_t> g_anLevelTextures;

// The one line of a refused level, in the log and on stderr.
void RefuseLevel(const std::string& p_sWhy)
{
    LogPrint("Level load refused: %s\n", p_sWhy.c_str());
    std::fprintf(stderr, "Level load refused: %s\n", p_sWhy.c_str());
}

// Opened and closed, nothing read (a level's resource file is large).
bool FileExists(const std::string& p_sPath)
{
    return ZunFileExists(p_sPath.c_str());
}

// Reads an optional file; false when missing. A present file's bytes in p_rOut.
bool ReadOptional(const std::string& p_sPath, std::vector<uint8_t>& p_rOut)
{
    return ReadWholeZunFile(p_sPath.c_str(), false, p_rOut);
}

int32_t CountWorldInstances()
{
    if (g_pVantorWorld == nullptr)
        return 0;
    int32_t n = 0;
    for (CVantorInstance* p : g_pVantorWorld->m_apInstances)
        n += p != nullptr ? 1 : 0;
    return n;
}

// The render instances whose model has an always-tested part: none of the
// level's placed instances carry one yet, so the list is built empty.
bool AlwaysTestedNone(CVantorInstance*, const SVector3**, const float**)
{
    return false;
}
} // namespace

std::vector<SLevelObjectCount> CountLevelObjects()
{
    std::vector<SLevelObjectCount> a;
    a.push_back({"world", g_pVantorWorld != nullptr ? 1 + CountWorldInstances() : 0});
    a.push_back({"texture bank", g_pVantorTextureManager != nullptr ? 1 : 0});
    a.push_back({"model store", g_pLevelModelStore != nullptr ? 1 + int32_t(g_apLevelModels.size()) : 0});
    a.push_back({"static meshes", g_pVantorMeshManager != nullptr ? 1 : 0});
    a.push_back({"light system", g_pLightSystem != nullptr ? 1 + g_pLightSystem->GetLightCount() : 0});
    a.push_back({"scenery", int32_t(GetSceneryInstances().size() + GetSceneryLights().size())});
    a.push_back({"physics", SarvelEngine::g_pPhysicsEngine != nullptr ? 1 : 0});
    a.push_back({"physics objects", GetLevelPhysicsObjects() != nullptr ? 1 : 0});
    a.push_back({"animation files", SarvelEngine::GetColladaFileManager() != nullptr ? 1 : 0});
    a.push_back({"game instances", g_pSarvelInstanceGameManager != nullptr ? 1 : 0});
    a.push_back({"always-tested list", GetAlwaysTestedCount()});
    a.push_back({"pathfinding", g_pPathfindingGraph != nullptr ? 1 : 0});
    a.push_back({"world items", g_pWorldItemManager != nullptr ? 1 : 0});
    a.push_back({"static instances", g_pStaticInstanceManager != nullptr ? 1 : 0});
    a.push_back({"effects", AreLevelEffectsOpen() ? 1 : 0});
    a.push_back({"level objects", AreLevelObjectsOpen() ? 1 : 0});
    a.push_back({"level session", IsMainGameLevelSessionOpen() ? 1 : 0});
    a.push_back({"projectiles", GetLevelProjectiles() != nullptr ? 1 : 0});
    a.push_back({"network instances", CNetworkInstance::GetAliveCount()});
    a.push_back({"saved objects", CSavedObject::GetAliveCount()});
    a.push_back({"render targets", g_pRenderTargetPool != nullptr ? 1 : 0});
    a.push_back({"level textures", int32_t(g_anLevelTextures.size())});
    return a;
}

int32_t CountAllLevelObjects()
{
    int32_t n = 0;
    for (const SLevelObjectCount& r : CountLevelObjects())
        n += r.m_nCount;
    return n;
}

namespace
{
// A level file read, and parsed where its check needs nothing else, ahead of
// the check's walk on a load worker. A file not found ahead is read again by
// the walk itself (with the report a missing file gives); nothing of a file
// the walk does not reach is said or kept.
struct SReadAhead
{
    bool m_bRead = false; // found and read
    std::vector<uint8_t> m_ab;
    bool m_bParsed = false;
    bool m_bGood = false;
    std::string m_sWhy;
    uint32_t m_nIdsEnd = 0; // one past the largest table index its ids name
};

// The whole of a plain file that is there (false, nothing said, when it is
// not): the bytes ReadWholeZunFile gives for it.
bool ReadPlainFileIfPresent(const std::string& p_sPath, std::vector<uint8_t>& p_rOut)
{
    p_rOut.clear();
    return ReadWholePlainZunFile(p_sPath.c_str(), p_rOut);
}

// The bytes of the texture bank's plain file as its own reader takes them
// (its stated size, what of it reads).
bool ReadTextureBankIfPresent(const std::string& p_sPath, CReadBytes& p_rOut)
{
    p_rOut.clear();
    uint64_t nSize = 0;
    const int nFd = OpenPlainZunFileForRead(p_sPath.c_str(), nSize);
    if (nFd < 0)
        return false;
    // (The file object's size is a 32-bit one.)
    if (uint8_t* p = p_rOut.Room(uint32_t(nSize)))
        p_rOut.Keep(ReadZunDescriptor(nFd, p, p_rOut.size()));
    ::close(nFd);
    return true;
}

bool CheckAndHoldLevelFiles(const std::string& p_sBase, std::string& p_rWhy, CHeldZunFiles* p_pHeld)
{
    ForgetCheckedFiles();
    std::vector<uint8_t> ab;
    std::string sWhy;
    SCheckedModelStoreFiles Store;
    // A checked file is kept for its loader.
    auto Keep = [p_pHeld, &ab](const std::string& p_sPath)
    {
        if (p_pHeld != nullptr)
            p_pHeld->Hold(p_sPath, std::move(ab));
    };
    // Lights, scenery, room links and pathfinding. The level build writes
    // every one of them but the pathfinding graph, which may be missing, and
    // when damaged does not refuse the level: its bytes go to the graph's
    // loader, which says so in one line and builds the graph again.
    struct SLaterFile
    {
        const char* m_szExtension;
        // Also gives one past the largest instance-table index the file's ids name.
        bool (*m_pfnRead)(const std::vector<uint8_t>&, std::string&, uint32_t&);
        bool m_bRebuiltWhenDamaged = false;
    };
    static const SLaterFile k_aLater[] = {
        {".lit",
         [](const std::vector<uint8_t>& a, std::string& w, uint32_t& n)
         {
             SLightFile F;
             const bool b = ReadLightFile(a, F, w);
             n = b ? LevelFileIdsEnd(&F, nullptr, nullptr) : 0;
             return b;
         }},
        {".li2",
         [](const std::vector<uint8_t>& a, std::string& w, uint32_t&)
         {
             SLi2File F;
             return ReadLi2File(a, F, w);
         }},
        {".cin",
         [](const std::vector<uint8_t>& a, std::string& w, uint32_t& n)
         {
             SCinFile F;
             const bool b = ReadCinFile(a, F, w);
             n = b ? LevelFileIdsEnd(nullptr, &F, nullptr) : 0;
             return b;
         }},
        {".cli",
         [](const std::vector<uint8_t>& a, std::string& w, uint32_t& n)
         {
             SCliFile F;
             const bool b = ReadCliFile(a, F, w);
             n = b ? LevelFileIdsEnd(nullptr, nullptr, &F) : 0;
             return b;
         }},
        {".rlk",
         [](const std::vector<uint8_t>& a, std::string& w, uint32_t&)
         {
             std::vector<SRoomLinkFileEntry> F;
             return ReadRoomLinkFile(a, F, w);
         }},
        {".pfd",
         [](const std::vector<uint8_t>& a, std::string& w, uint32_t&)
         {
             SPathFile F;
             return ParsePathfindingFile(a.data(), a.size(), F, &w);
         },
         true},
    };
    constexpr size_t kLaterCount = sizeof(k_aLater) / sizeof(k_aLater[0]);
    // The compiled level script beside the level: damaged is refused.
    std::string sFolder = p_sBase;
    const size_t nCut = sFolder.find_last_of("/\\");
    sFolder = nCut == std::string::npos ? std::string() : sFolder.substr(0, nCut + 1);
    const std::string sCode = sFolder + "CODE";

    // For a load (a new, empty held set) of plain files, the files checked
    // last (lights, scenery, room links, pathfinding, script) and the two the
    // world loader reads next (texture bank, static meshes) are read, and
    // parsed, on a load worker while this thread checks the world and the
    // model store; the checks below then report in their order from what was
    // found, exactly as if each file were read in its turn. A file not found
    // ahead is read again in its turn (with the report a missing file gives),
    // and nothing of a file the checks do not reach is said or kept. A
    // compressed twin reports its damage as it is read, and a held file is
    // taken by whoever reads it first: both are read in turn, here.
    const bool bAhead = p_pHeld != nullptr && p_pHeld->GetHeldCount() == 0 && !GetZunCompressedData();
    SReadAhead aLater[kLaterCount];
    ZunScript::SCompiledScriptRead Code;
    SReadAheadLoad Load;
    // Declared after what its steps write: any way out waits for them first.
    CLoadTaskGroup Tasks;
    if (bAhead)
    {
        Load.m_sBase = p_sBase;
        Tasks.Run([&] { Load.m_bHasMat = ReadTextureBankIfPresent(p_sBase + ".mat", Load.m_abMat); });
        Tasks.Run([&] { Load.m_bHasStd = ReadPlainFileIfPresent(p_sBase + ".std", Load.m_abStd); });
        Tasks.Run(
            [&]
            {
                for (size_t i = 0; i < kLaterCount; ++i)
                {
                    SReadAhead& r = aLater[i];
                    r.m_bRead = ReadPlainFileIfPresent(p_sBase + k_aLater[i].m_szExtension, r.m_ab);
                    if (r.m_bRead)
                    {
                        r.m_bGood = k_aLater[i].m_pfnRead(r.m_ab, r.m_sWhy, r.m_nIdsEnd);
                        r.m_bParsed = true;
                    }
                }
                ZunScript::ReadCompiledScriptIfPresent(sCode.c_str(), Code);
            });
    }
    // The world: its geometry and visibility must be there.
    const std::string sGel = p_sBase + ".gel";
    if (!ReadWholeZunFile(sGel.c_str(), false, ab))
    {
        p_rWhy = sGel + ": missing";
        return false;
    }
    SWorldGeometryFile Gel;
    if (!ReadWorldGeometryFile(ab, Gel, sWhy))
    {
        p_rWhy = sGel + ": " + sWhy;
        return false;
    }
    Keep(sGel);
    const int32_t nCollisionCells = int32_t(Gel.m_aCollisionCells.size());
    if (p_pHeld != nullptr)
        g_CheckedWorld = SCheckedWorld{sGel, std::move(Gel)};
    const std::string sVis = p_sBase + ".vis";
    if (!ReadWholeZunFile(sVis.c_str(), false, ab))
    {
        p_rWhy = sVis + ": missing";
        return false;
    }
    Keep(sVis);
    // The model store, which the level build always writes (empty for a
    // level without models): a damaged ".col" or an overflowing ".mb2" would
    // end the program. Each path is made once (the hold keeps its own copy).
    std::string sPath = p_sBase + ".mb2";
    if (!ReadOptional(sPath, ab))
    {
        p_rWhy = sPath + ": missing";
        return false;
    }
    if (!ReadMeshBlockFile(ab, Store.m_Blocks, sWhy))
    {
        p_rWhy = sPath + ": " + sWhy;
        return false;
    }
    Store.m_bHasBlocks = true;
    Keep(sPath);
    sPath = p_sBase + ".ins";
    if (!ReadOptional(sPath, ab))
    {
        p_rWhy = sPath + ": missing";
        return false;
    }
    // Bytes no hold keeps go to the models (their tables lie on them where
    // they can); held ones are read where they are.
    const bool bInsRead = p_pHeld == nullptr ? ReadInsFile(COwnedBytes(std::exchange(ab, std::vector<uint8_t>())),
                                                           Store.m_Ins, sWhy)
                                             : ReadInsFile(ab, Store.m_Ins, sWhy);
    if (!bInsRead)
    {
        p_rWhy = sPath + ": " + sWhy;
        return false;
    }
    Store.m_bHasIns = true;
    Keep(sPath);
    sPath = p_sBase + ".col";
    if (!ReadOptional(sPath, ab))
    {
        p_rWhy = sPath + ": missing";
        return false;
    }
    if (!ReadStaticReferenceFile(ab, nCollisionCells, Store.m_Static, sWhy))
    {
        p_rWhy = sPath + ": " + sWhy;
        return false;
    }
    Store.m_bHasStatic = true;
    Store.m_nStaticCells = nCollisionCells;
    Keep(sPath);
    Tasks.Wait();
    // The texture bank and the level's drawn faces (their loaders read them
    // after the world): without them the level has no visible world.
    for (const char* pszExtension : {".mat", ".std"})
    {
        sPath.assign(p_sBase).append(pszExtension);
        const bool bAheadFound = std::strcmp(pszExtension, ".mat") == 0 ? Load.m_bHasMat : Load.m_bHasStd;
        if (bAhead ? !bAheadFound : !FileExists(sPath))
        {
            p_rWhy = sPath + ": missing";
            return false;
        }
    }
    uint32_t nOtherIdsEnd = 0;
    for (size_t i = 0; i < kLaterCount; ++i)
    {
        const SLaterFile& o = k_aLater[i];
        SReadAhead& r = aLater[i];
        // (The path is made in the room the one before it left.)
        sPath.assign(p_sBase).append(o.m_szExtension);
        if (r.m_bRead)
            ab = std::move(r.m_ab);
        else if (!ReadOptional(sPath, ab))
        {
            // Only a graph the level can build again may be missing.
            if (o.m_bRebuiltWhenDamaged)
                continue;
            p_rWhy = sPath + ": missing";
            return false;
        }
        const bool bGood = r.m_bParsed ? r.m_bGood : o.m_pfnRead(ab, sWhy, r.m_nIdsEnd);
        if (!bGood && !o.m_bRebuiltWhenDamaged)
        {
            p_rWhy = sPath + ": " + (r.m_bParsed ? r.m_sWhy : sWhy);
            return false;
        }
        nOtherIdsEnd = std::max(nOtherIdsEnd, r.m_nIdsEnd);
        Keep(sPath);
    }
    // The world's table holds the ids the level's files use, whatever size
    // the ".ins" file asks for.
    if (Store.m_bHasIns)
        Store.m_Ins.m_nInstanceTableSize = LevelInstanceTableSize(Store.m_Ins, nOtherIdsEnd);
    // The script's reader also checks the size its file states (a damaged
    // compressed twin reads short): the image it gives is held for the load.
    bool bPresent = false;
    bool bGood = false;
    if (bAhead)
    {
        bPresent = Code.m_bPresent;
        bGood = bPresent && ZunScript::CheckCompiledScriptRead(sCode.c_str(), Code, ab);
    }
    else
        bGood = ZunScript::LoadCompiledScriptIfPresent(sCode.c_str(), ab, bPresent);
    if (!bGood && bPresent)
    {
        p_rWhy = sCode + ": damaged or of another version";
        return false;
    }
    // Damaged instructions or tables refuse the level here, not once it runs
    // without its script.
    if (bPresent)
    {
        ZunScript::CScriptImage Image;
        std::string sScriptWhy;
        if (!Image.Parse(ab.data(), ab.size(), &sScriptWhy))
        {
            p_rWhy = sCode + ": " + sScriptWhy;
            return false;
        }
    }
    if (bPresent)
        Keep(sCode);
    if (p_pHeld != nullptr)
    {
        g_CheckedModelStore = SCheckedModelStore{p_sBase, std::move(Store)};
        if (bAhead)
            g_ReadAheadLoad = std::move(Load);
    }
    return true;
}
} // namespace

bool CheckLevelFiles(const std::string& p_sBase, std::string& p_rWhy, CHeldZunFiles* p_pHeld)
{
    if (CheckAndHoldLevelFiles(p_sBase, p_rWhy, p_pHeld))
        return true;
    ForgetCheckedFiles();
    return false;
}

// --- request ---------------------------------------------------------------

void MainGame::RequestLevelChange(float p_fDelay, int32_t p_nLevel, int32_t p_nKind, int32_t p_nFrameModeAfter,
                                  int32_t p_nMenuAfter, int32_t p_nEndScreenA, uint8_t p_bRestoreCheckpoint,
                                  int32_t p_nEndScreenB)
{
    m_nFrameModeAfter = p_nFrameModeAfter;
    m_nMenuAfter = p_nMenuAfter;
    m_anLevelChangeExtras[0] = p_nEndScreenA;
    m_anLevelChangeExtras[1] = p_nEndScreenB;
    m_bLevelChangeExtra = p_bRestoreCheckpoint;
    m_bLoadRequest = 1;
    m_bHaveToClose = 1;
    m_fChangeDelay = p_fDelay;
    m_nLevelKind = p_nKind;
    m_nPendingExperience = 0;
    m_bOnlineAtRequest = 0;
    const SLevelRequest sRequest = ResolveLevelRequest(p_nLevel, p_nKind, m_bStoryRestart != 0, m_nIslandPart);
    m_nLevelToLoad = sRequest.m_nLevel;
    m_nIslandPart = sRequest.m_nIslandPart;
    if (m_nLevelToLoad != kMenuLevel)
    {
        m_bOnlineAtRequest = Network::IsStarted() ? 1 : 0;
        // The travel map shows the way between two islands a route joins.
        CreateLevelLoadingScreen();
        const bool bTravelled = g_pTravelMap->Start(m_nCurrentLevel, m_nLevelToLoad,
                                                    m_nIslandPart == 13 || m_nIslandPart == 14 ? 1 : 0);
        LogPrint("Level change to %d: %s\n", m_nLevelToLoad,
                 bTravelled ? "the travel map shows the route" : "no route on the travel map");
    }
    if (g_pSoundManager != nullptr)
        g_pSoundManager->StopStream(0.0f, 0, 2);
}

void MainGame::ChangeLevelAtFrameEnd()
{
    m_nBlockingFlags |= e_Block_LevelClosed;
    const int32_t nLayout = m_nLayoutWord;
    CloseLevel();
    // Carried out, also when no level was loaded (the menu level refused).
    m_bHaveToClose = 0;
    if (m_bLoadRequest != 0)
    {
        m_pSettings->m_nReplayMode = GetRunReplayMode();
        LoadLevel(m_nLevelToLoad);
        m_bLoadRequest = 0;
        SetFrameMode(m_nFrameModeAfter);
        if (m_nFrameMode == e_FrameMode_Menu)
        {
            if (CMenuListGame* pMenus = GetGameMenus())
            {
                if (m_nMenuAfter == 86)
                {
                    pMenus->CloseAllMenus();
                    pMenus->OpenMenu(14, true, true);
                    pMenus->OpenMenu(86, true, true);
                }
                else if (m_nMenuAfter > 0)
                    pMenus->OpenMenu(m_nMenuAfter, true, false);
            }
        }
        else if (m_nFrameMode == e_FrameMode_GameplayVideo)
            PlayVideo(m_nCurrentLevel != 4 ? 3 : 2, 1.0f, 1.0f, 1.0f, 0);
    }
    else if (m_bQuitAfterClose == 0)
    {
        SetFrameMode(m_nFrameModeAfter);
        PrepareEndGameVideo();
    }
    m_nLayoutWord = nLayout;
    if (m_bQuitAfterClose != 0)
        m_nQuitRequest = 1;
    ++m_nLevelChanges;
}

// --- close -----------------------------------------------------------------

void MainGame::CloseLevel()
{
    WaitForRenderIdle();
    if ((m_nStateFlags & e_State_LevelLoaded) == 0 && !m_bPartialLevel)
        return;
    m_fTimeScale = 1.0f;
    if (m_bHaveToClose == 0 && !m_bPartialLevel)
        // The report goes to the log too: message boxes are off in a run.
        LogPrint("The only way to close a level is to set m_bHaveToClose to true !!!\n");
    m_bHaveToClose = 0;
    // The video of the level.
    DestroyVideoPlayer();
    m_pVideoPlayer = nullptr;
    m_bMenuVideo = 0;
    // The level's sounds and its resource bank.
    if (g_pSoundManager != nullptr)
        g_pSoundManager->StopAllStreams(false);
    FreeResourceBank(1, 0xFFFFFFFFu);
    // The start-up screen draws bank 15 until it ends: its textures go only
    // once it has (a level refused during start-up leaves them).
    if (g_LoaderFlags.m_bStartupScreen == 0 && GetResourceCount(15, 1) != 0)
        FreeResourceBank(15, 2);
    // Replay: a recording is saved, a playback freed.
    if (m_pReplayRecord != nullptr)
    {
        if (m_pReplayRecord->m_nMode == 2)
            SaveReplay();
        else if (m_pReplayRecord->m_nMode == 1)
            FreeReplayRecords();
    }
    // The registrations of the level's last frame, traced while their
    // objects are whole.
    Network::FlushNetworkTrace();
    // Level objects, newest first.
    CloseLevelOverlays();
    CloseMainGameLevelSession();
    CloseGameLevelObjects();
    CloseGameCharacters();
    CloseModelDrawing();
    CloseWorldItemPresenter();
    CloseLevelGameplayServices();
    if (AreLevelEffectsOpen())
        DestroyLevelEffects();
    // The item models go with the game-instance store below.
    if (g_pObjectDescriptorManager != nullptr)
        g_pObjectDescriptorManager->ReleaseMeshes();
    ReleaseLevelRenderTargets();
    DeleteLightsManager();
    CloseLevelWorld();
    ZunScript::Free();
    ReleaseLevelEngineResources();
    m_nStateFlags &= static_cast<uint8_t>(~e_State_LevelLoaded);
    m_bPartialLevel = false;
    // What is left of the level, module by module (all 0 after a close).
    std::string sLine;
    int32_t nLeft = 0;
    for (const SLevelObjectCount& r : CountLevelObjects())
    {
        nLeft += r.m_nCount;
        if (r.m_nCount != 0)
            sLine += std::string(" ") + r.m_szModule + " " + std::to_string(r.m_nCount);
    }
    LogPrint("Level closed: %d level objects left%s\n", nLeft, sLine.c_str());
    // Whatever is left ends its registration with the level: the next
    // level's objects take references and save places from 0.
    CNetworkInstance::ClearRegistry();
    CSavedObject::ClearRegistry();
}

// --- load ------------------------------------------------------------------

void MainGame::LoadLevel(int32_t p_nLevel)
{
    LogPrint("\nMainGame load begin\n");
    m_bLoadingMenu = p_nLevel == kMenuLevel ? 1 : 0;
    g_LoaderFlags.m_bLoadingMenu = m_bLoadingMenu;
    // The loading thread shows the loading screen while this load runs,
    // unless the start-up screen is still showing (or this load is the
    // menu level that replaces a refused one, under the same screen).
    static int32_t s_nLoadDepth = 0;
    const bool bOwnScreen = s_nLoadDepth == 0 && g_LoaderFlags.m_bStartupScreen == 0;
    if (bOwnScreen)
    {
        CreateLevelLoadingScreen();
        // Sounds play as in the menus while the screen shows (set here, before
        // the thread starts, so that the two threads never share the field).
        if (g_pSoundManager != nullptr)
        {
            g_pSoundManager->m_nState = 1;
            if (m_pSettings == nullptr || m_pSettings->m_nSoundEnabled != 0)
                g_pSoundManager->m_bEnabled = 1;
        }
        LogPrint("\nMainGame launch loading thread\n");
        StartLoaderThread(false);
    }
    struct SDepth
    {
        SDepth() { ++s_nLoadDepth; }
        ~SDepth() { --s_nLoadDepth; }
    } Depth;
    const bool bLoaded = CoreLoad(p_nLevel);
    LogPrint("\nMainGame load CheckAvailableSize\n");
    if (bOwnScreen && bLoaded)
        FinishLevelLoadingScreen();
    LogPrint("\nMainGame resetlevel\n");
    SarvelEngine::ResetEngineClock();
    LogPrint("\nMainGame load end\n");
    if (bLoaded)
    {
        // What the process holds now, to compare one load with the next,
        // and the most it ever held.
        struct rusage sUsage{};
        const long nPeakKb = ::getrusage(RUSAGE_SELF, &sUsage) == 0 ? sUsage.ru_maxrss : -1L;
        LogPrint("Level %d loaded, resident memory %lld kB, peak %ld kB\n", m_nCurrentLevel,
                 static_cast<long long>(Os::GetResidentMemoryKb()), nPeakKb);
        return;
    }
    // A refused level: what it left is swept and the player goes back to the
    // menu level (the menu level itself refused leaves the title menu over
    // no level).
    m_bPartialLevel = true;
    m_bHaveToClose = 1;
    CloseLevel();
    ++m_nRefusedLoads;
    if (p_nLevel != kMenuLevel)
    {
        LogPrint("Back to the menu level\n");
        m_nLevelKind = 0;
        LoadLevel(kMenuLevel);
        m_nFrameModeAfter = e_FrameMode_Menu;
        m_nMenuAfter = kTitleMenu;
    }
    else
        m_nCurrentLevel = kMenuLevel;
    if (bOwnScreen)
        FinishLevelLoadingScreen();
}

void MainGame::FinishLevelLoadingScreen()
{
    const int32_t nDuringLoad = GetLoadingScreenFrames();
    FinishLoaderThread();
    LogPrint("Loading screen: %d frames drawn while loading, %d in all\n", nDuringLoad, GetLoadingScreenFrames());
    const CLoadingPassGate& rGate = GetLoadingPassGate();
    LogPrint("Loading passes: %lld engine steps in all, %lld of them between two load steps\n",
             static_cast<long long>(rGate.GetPassSteps()), static_cast<long long>(rGate.GetPublishedSteps()));
}

bool MainGame::CoreLoad(int32_t p_nLevel)
{
    LogPrint("\nMainGame Core Load\n");
    std::string sPath;
    if (p_nLevel == kMenuLevel)
    {
        if (g_pSoundManager != nullptr)
            g_pSoundManager->StopAllStreams(true);
        if (g_pMusicManager != nullptr)
            g_pMusicManager->Reset();
    }
    if (p_nLevel == kChooserLevel)
    {
        RunLevelChooser();
        sPath = g_aLevelNames[0];
        p_nLevel = MatchChosenLevel(sPath);
    }
    else
    {
        // Until every island is built, a story level without its world plays
        // on the first island's.
        bool bStandIn = false;
        sPath = ResolveLevelDataPath(
            p_nLevel, m_nLevelKind, m_nDifficulty,
            [](const std::string& p_sPath) { return ZunFileExists(p_sPath.c_str()); }, bStandIn);
        if (sPath.empty())
        {
            RefuseLevel("level " + std::to_string(p_nLevel) + " is not in the level table");
            return false;
        }
        if (bStandIn)
            LogPrint("Story level %d has no world yet: the first island stands in\n",
                     ResolveDifficultyLevel(p_nLevel, m_nLevelKind, m_nDifficulty));
        for (int32_t nPlayer = 0; nPlayer < 2; ++nPlayer)
        {
            char acFolder[80] = {};
            GetPlayerCharacterFolder(acFolder, sizeof(acFolder), nPlayer);
            if (acFolder[0] != '\0' && (nPlayer == 0 || m_bTwoPlayerStart != 0))
                LogPrint("Player %d's character: %s\n", nPlayer, acFolder);
        }
        DebugPrint("Loading: %s", sPath.c_str());
    }
    if (sPath.empty())
    {
        RefuseLevel("the level chooser gave no level");
        return false;
    }
    const SLevelPaths sPaths = SplitLevelPath(sPath, GetDataRoot());
    m_sLevelFile = sPaths.m_sFile;
    // Search folders of the level's meshes and textures.
    SarvelEngine::SetMeshPath(0, "./");
    SarvelEngine::SetMeshPath(1, sPaths.m_sCommonFolder.c_str());
    SarvelEngine::SetMeshPath(2, sPaths.m_sFolder.c_str());
    SarvelEngine::SetMeshPath(3, "");
    SarvelEngine::SetTexturePath(1, sPaths.m_sCommonFolder.c_str());
    SarvelEngine::SetTexturePath(2, sPaths.m_sFolder.c_str());
    if (!LoadLevelContent(sPaths.m_sFile.c_str(), p_nLevel))
        return false;
    SetFrameMode(e_FrameMode_Gameplay);
    LogPrint("\nMainGame CoreLoad: end\n");
    return true;
}

bool MainGame::LoadLevelContent(const char* p_szPath, int32_t p_nLevel)
{
    LogPrint("\nMainGame load physics\n");
    PublishLoadStep();
    const SLevelPaths sPaths = SplitLevelPath(p_szPath, GetDataRoot());
    // Every file is read with its reader first: a missing or damaged one
    // refuses the level before anything of it exists.
    std::string sWhy;
    // The checked files' bytes go to their loaders, which read no file twice.
    CHeldZunFiles HeldFiles;
    if (!CheckLevelFiles(sPaths.m_sBase, sWhy, &HeldFiles))
    {
        RefuseLevel(sWhy);
        return false;
    }
    m_bPartialLevel = true;
    if (m_bOnlineAtRequest != 0)
        SeedRandom(static_cast<uint32_t>(m_nRandomSeed));
    m_nCurrentLevel = p_nLevel;
    m_bPause = 0;
    m_fBlackScreenTime = 0.0f;
    m_fTimeScale = 1.0f;
    LogPrint("\nLevel Load %d, mission %d\n", p_nLevel, m_nLevelKind);
    if (!LoadLevelResources(sPaths.m_sBase.c_str(), p_nLevel))
        return false;
    LogPrint("\nMainGame load LoadLights\n");
    PublishLoadStep();
    if (m_pSettings->m_nSkipTextures == 0)
        LoadLevelTextures(sPaths.m_sBase.c_str());
    LogPrint("\nMainGame load Volume Fog\n");
    PublishLoadStep();
    ResetLevelState();
    PublishLoadStep();
    // The level session lives from here to the close.
    OpenMainGameLevelSession();
    m_nStateFlags &= static_cast<uint8_t>(~e_State_GameFrozen);
    m_nFrameCounter = 0;
    if (!LoadWorld(sPaths.m_sBase.c_str()))
        return false;
    PublishLoadStep();
    // The level's pathfinding graph, ground items and static instances.
    SLevelGameplayOptions sOptions;
    sOptions.m_bTowerDefence = m_nLevelKind == 27;
    OpenLevelGameplayServices(p_szPath, sOptions);
    PublishLoadStep();
    for (SScreenFader& rFader : m_aScreenFaders)
        rFader.Stop();
    // Replay: record or play back.
    if (m_pReplayRecord != nullptr)
    {
        if (m_pSettings->m_nReplayMode == 1)
            StartReplayRecording();
        else if (m_pSettings->m_nReplayMode == 2 || m_pSettings->m_nReplayMode == 3)
            LoadReplay();
    }
    if (g_pGameClock != nullptr)
        ZunScript::SetTime(static_cast<uint32_t>(g_pGameClock->m_fGameTime * 100.0f));
    // No character is left from the last level; the factory receives the
    // script's messages 1200-1300 from here.
    OpenGameCharacters();
    OpenGameLevelObjects();
    OpenModelDrawing();
    // Every service the level script commands is open before its first pass
    // (the initialisation code sets the hour, starts effects, hides the HUD):
    // the effects with their day/night clock, pools and weather, and the
    // level's HUD and gameplay music. The sky dome is drawn at the larger
    // scale with the detail in use.
    SetFxSkyDetailSource([] { return g_GeneralConfig.m_nDetailLevelInUse != 0; });
    OpenLevelEffects(false);
    OpenLevelOverlays(p_nLevel);
    BuildLevelScript();
    // The script's first pass gave the island map its corners.
    RebuildRainSplashes();
    LogPrint("\nMainGame load SafeRoom\n");
    PublishLoadStep();
    PrepareLevelGameplayServices();
    LogPrint("Level files: %d checked files taken by their loaders, %d not taken\n", HeldFiles.GetHandedCount(),
             HeldFiles.GetHeldCount());
    BuildAlwaysTestedList(g_pVantorWorld->m_apInstances.data(), int32_t(g_pVantorWorld->m_apInstances.size()),
                          &AlwaysTestedNone);
    if (!FinishLevelLoad())
        return false;
    PublishLoadStep();
    StartMainGameLevelSession();
    LogPrint("\nMainGame load CheckpointSave\n");
    PublishLoadStep();
    m_nStateFlags |= e_State_LevelLoaded;
    m_bPartialLevel = false;
    if (CMenuListGame* pMenus = GetGameMenus())
        pMenus->CloseAllMenus();
    m_nGameplayVariant = 0;
    if (p_nLevel != kMenuLevel && m_pSettings->m_nSoundEnabled != 0 && g_pMusicManager != nullptr)
        g_pMusicManager->Reset();
    m_fLevelTime = 0.0f;
    m_fSoundFadeTime = 0.0f;
    if (p_nLevel == kMenuLevel)
        m_nIslandPart = -1;
    LogPrint("\nMainGame GenerateRandomMission\n");
    GenerateMainGameRandomMission();
    PublishLoadStep();
    LogPrint("\nMainGame load End\n");
    return true;
}

void MainGame::ResetLevelState()
{
    m_fScriptTickTime = 0.0f;
    if (g_pGameClock != nullptr)
        g_pGameClock->m_nFrameCount = 0;
    ResetCollisionResult();
    ResetAllCameras();
    // View 0's free and target cameras see from 10 to 15,000 units.
    if (SCameraSet* pSet = GetCameraSet(0))
    {
        pSet->m_Free.SetClipPlanes(10.0f, 15000.0f);
        pSet->m_Target.SetClipPlanes(10.0f, 15000.0f);
    }
    // The effects are reset and created before the level script's first
    // pass, their light pool once the level's lights exist (FinishLevelLoad).
}

bool OpenLevelWorld(const char* p_szBase)
{
    if (!g_bCollisionReady)
    {
        InitCollision(kCollisionGatheredCells);
        g_bCollisionReady = true;
    }
    CVantorWorld* pWorld = new CVantorWorld(nullptr);
    // The world's face tree is built on a load worker while the load goes on;
    // every way out of the load waits for it (the guard goes before the group).
    CLoadTaskGroup Tasks;
    struct SFaceTreeJoin
    {
        CVantorWorld* m_pWorld;
        ~SFaceTreeJoin() { m_pWorld->FinishFaceTree(); }
    } FaceTreeJoin{pWorld};
    // The geometry the file check parsed, while its bytes are still held
    // (they are then the file's); otherwise the file is read.
    const std::string sGel = std::string(p_szBase) + ".gel";
    std::vector<uint8_t> abGel;
    bool bGeometry = false;
    // The checked model-store files go with the checked world they were checked against.
    SCheckedModelStore CheckedStore = std::move(g_CheckedModelStore);
    g_CheckedModelStore = SCheckedModelStore();
    // So do the texture bank's and the static meshes' bytes read with them.
    SReadAheadLoad ReadAhead = std::move(g_ReadAheadLoad);
    g_ReadAheadLoad = SReadAheadLoad();
    bool bCheckedStore = false;
    if (!g_CheckedWorld.m_sPath.empty() && g_CheckedWorld.m_sPath == sGel && TakeHeldZunFile(sGel.c_str(), abGel))
    {
        bGeometry = pWorld->LoadCheckedGeometry(std::move(g_CheckedWorld.m_File), &Tasks);
        bCheckedStore = CheckedStore.m_sBase == p_szBase;
    }
    else
        bGeometry = pWorld->LoadGeometry(p_szBase);
    ForgetCheckedWorld();
    if (!bGeometry)
    {
        RefuseLevel(std::string(p_szBase) + ".gel: the world could not be read");
        return false;
    }
    const bool bReadAhead = bCheckedStore && ReadAhead.m_sBase == p_szBase;
    if (bReadAhead && ReadAhead.m_bHasMat)
        new CVantorTextureManager(ReadAhead.m_abMat.data(), ReadAhead.m_abMat.size());
    else
        new CVantorTextureManager(p_szBase);
    if (g_pVantorTextureManager != nullptr && !g_pVantorTextureManager->IsValid())
    {
        RefuseLevel(std::string(p_szBase) + ".mat: " + g_pVantorTextureManager->GetMessage());
        return false;
    }
    SarvelEngine::CreateColladaFileManager();
    if (bCheckedStore)
        new CVantorInstancePolygonalManager(p_szBase, std::move(CheckedStore.m_Files));
    else
        new CVantorInstancePolygonalManager(p_szBase);
    // The store's models that the engine can draw get their engine models.
    CreateLevelStoreEngineModels(p_szBase);
    if (!pWorld->LoadVisibility(p_szBase))
    {
        RefuseLevel(std::string(p_szBase) + ".vis: the visibility could not be read");
        return false;
    }
    // Static scenery meshes after the texture bank; a missing stream is none.
    // The stream holds the level's drawn faces, so they take the colours it
    // stores and their texture groups' textures (colour mode 0). Colour mode
    // 1, which paints each vertex by its position and binds no texture, is a
    // view for looking at the stream's cut, not the level's look.
    CVantorMeshManagerD3D* pMeshes = nullptr;
    std::vector<uint8_t> abStatic;
    const std::string sStatic = std::string(p_szBase) + ".std";
    bool bStatic = TakeHeldZunFile(sStatic.c_str(), abStatic);
    if (!bStatic && bReadAhead && ReadAhead.m_bHasStd)
    {
        abStatic = std::move(ReadAhead.m_abStd);
        bStatic = true;
    }
    else if (!bStatic)
        bStatic = ReadWholeZunFile(sStatic.c_str(), false, abStatic);
    if (bStatic)
        pMeshes = new CVantorMeshManagerD3D(abStatic.data(), abStatic.size(), 0);
    if (pMeshes != nullptr && !pMeshes->IsValid())
    {
        RefuseLevel(std::string(p_szBase) + ".std: " + pMeshes->GetMessage());
        return false;
    }
    else if (pMeshes != nullptr)
        RegisterStaticMeshesForAllViews(*pMeshes);
    new CVantorLightSystem(p_szBase);
    if (g_pLightSystem == nullptr)
    {
        RefuseLevel("Can't load lightsystem : please rebuild lights !!!");
        return false;
    }
    g_pLightSystem->CreateShadowCasterRing(50);
    g_pLightSystem->PlaceLights();
    // The level lights, then the scenery instances and their lights, then the
    // room links. The level lights' load empties the engine light list first:
    // the instance lights are registered after it, so that they stay in it.
    LoadLights(p_szBase);
    LoadInstances(p_szBase);
    // One material-override row per world instance (made by the objects that
    // take node overrides: the dissolve, hit flashes), those made while the
    // level runs included.
    CreateMaterialOverrideTable(pWorld->m_nInstanceCount + kWorldRunTimeInstances);
    LoadRoomLinks(p_szBase);
    pWorld->ResetZoneLinks();
    // The game-side instances follow the world's table; the physics engine
    // takes the world's faces when the load finishes.
    g_pSarvelInstanceGameManager = new CSarvelInstanceGameManager();
    g_pSarvelInstanceGameManager->CreateInstanceTable();
    // The physics-object pool's bodies live in the level's physics world.
    OpenLevelPhysicsObjects(SarvelEngine::CreateLevelPhysics());
    pWorld->FinishFaceTree();
    return true;
}

void ReleaseLevelEngineResources()
{
    for (int32_t nTexture : g_anLevelTextures)
        SarvelEngine::ReleaseTexture(nTexture);
    g_anLevelTextures.clear();
    SarvelEngine::ReleaseBitmapsAboveWatermark();
    SarvelEngine::ReleaseTexturesAboveWatermark();
    SarvelEngine::ReleaseMaterialsAboveWatermark();
    SarvelEngine::ResetLights();
    SarvelEngine::ResetMeshCounter();
    SarvelEngine::ReleasePolygonals();
    SarvelEngine::ReleaseLevelBuffers();
    SarvelEngine::ResetEngineClock();
    SarvelEngine::ReleaseCPUMeshes();
    // Everything allocated in the level pool goes with its buffer, the global
    // semantic values (kept there) included: their list is forgotten first.
    SarvelEngine::ClearGlobalSemantics();
    if (SarvelEngine::CMixedAllocator* pPool = SarvelEngine::GetLevelPool())
        pPool->NextBuffer();
}

void CloseLevelWorld()
{
    // The pool lends bodies the physics engine owns: it goes first.
    CloseLevelPhysicsObjects();
    if (SarvelEngine::g_pPhysicsEngine != nullptr)
    {
        SarvelEngine::g_pPhysicsEngine->EndStep();
        delete SarvelEngine::g_pPhysicsEngine;
        SarvelEngine::g_pPhysicsEngine = nullptr;
    }
    delete g_pSarvelInstanceGameManager;
    g_pSarvelInstanceGameManager = nullptr;
    DestroyMaterialOverrideTable();
    if (g_pLightSystem != nullptr)
        g_pLightSystem->ReleaseShadowCasterRing();
    SetStaticMeshEntries(nullptr, nullptr, 0);
    delete g_pVantorMeshManager;
    g_pVantorMeshManager = nullptr;
    delete g_pLevelModelStore;
    g_pLevelModelStore = nullptr;
    ReleaseStoreEngineModels();
    g_apLevelModels.clear();
    FreeAlwaysTestedList();
    delete g_pVantorWorld;
    g_pVantorWorld = nullptr;
    delete g_pLightSystem;
    g_pLightSystem = nullptr;
    delete g_pVantorTextureManager;
    g_pVantorTextureManager = nullptr;
    SarvelEngine::DestroyColladaFileManager();
}

bool MainGame::LoadWorld(const char* p_szBase)
{
    LoadLevelScript(p_szBase);
    return OpenLevelWorld(p_szBase);
}

bool LoadLevelResourceBank(const std::string& p_sBase, int32_t p_nLevel, std::string& p_rWhy)
{
    // Level 0 reads its own bank; a level may have none (the data build
    // makes one only for a level that has a bank description).
    const std::string sStem = p_sBase + (p_nLevel == 0 ? "NOA" : "_PC");
    const char* const pszExtension = p_nLevel == 0 ? ".eng" : ".RCK";
    const std::string sPath = sStem + pszExtension;
    if (!FileExists(sPath))
    {
        LogPrint("%s: no level resource bank\n", sPath.c_str());
        return true;
    }
    if (LoadResourceFile(sStem.c_str(), pszExtension, 0xFFFFFFFFu, -1))
        return true;
    // The bank reader's report, to its first line.
    std::string sReport = GetLastResourceMessage();
    sReport = sReport.substr(0, sReport.find('\n'));
    p_rWhy = sPath + ": the resource bank cannot be read" + (sReport.empty() ? std::string() : " (" + sReport + ")");
    return false;
}

uint32_t FindRenderMeshWithoutGameObject()
{
    if (g_pVantorWorld == nullptr || g_pSarvelInstanceGameManager == nullptr)
        return kVantorInstanceNoId;
    for (CVantorInstance* p : g_pVantorWorld->m_apInstances)
    {
        if (p == nullptr || p->GetKind() != e_VantorKindGameObject || p->GetGameClassCode() != nullptr)
            continue;
        const CSarvelInstanceGame* pRender = g_pSarvelInstanceGameManager->Get(p->m_nId);
        if (pRender != nullptr && pRender->GetModel() >= 0 &&
            SarvelEngine::GetPolygonalPartCount(pRender->GetModel()) > 0)
            return p->m_nId;
    }
    return kVantorInstanceNoId;
}

bool MainGame::LoadLevelResources(const char* p_szBase, int32_t p_nLevel)
{
    std::string sWhy;
    if (LoadLevelResourceBank(p_szBase, p_nLevel, sWhy))
        return true;
    RefuseLevel(sWhy);
    return false;
}

void MainGame::LoadLevelTextures(const char* p_szBase)
{
    const std::string sPath = std::string(p_szBase) + ".dds.mcc";
    std::vector<uint8_t> ab;
    if (!ReadWholeZunFile(sPath.c_str(), false, ab))
    {
        LogPrint("%s: no level textures\n", sPath.c_str());
        return;
    }
    std::vector<SBundleTexture> aEntries;
    std::string sWhy;
    // A damaged bundle keeps the textures before the fault; the level still loads.
    if (!ReadTextureBundle(ab.data(), ab.size(), aEntries, sWhy))
        LogPrint("%s is damaged (%s): %zu textures kept\n", sPath.c_str(), sWhy.c_str(), aEntries.size());
    for (const SBundleTexture& r : aEntries)
    {
        if (r.m_sName.empty() || r.m_nSize > kBundleEntryMaxSize)
            continue;
        int32_t nBitmap = SarvelEngine::FindBitmap(r.m_sName.c_str());
        if (nBitmap < 0)
            nBitmap = SarvelEngine::CreateBitmap(r.m_sName.c_str());
        if (nBitmap < 0)
            continue;
        if (SarvelEngine::LoadTextureFromMemory(nBitmap, ab.data() + r.m_nOffset, r.m_nSize, r.m_sName.c_str()) < 0)
        {
            LogPrint("%s: texture %s could not be decoded\n", sPath.c_str(), r.m_sName.c_str());
            continue;
        }
        const int32_t nTexture = SarvelEngine::CreateTexture(nBitmap);
        if (nTexture >= 0)
            g_anLevelTextures.push_back(nTexture);
    }
}

bool MainGame::LoadLevelScript(const char* p_szBase)
{
    std::string sFolder = p_szBase;
    const size_t nCut = sFolder.find_last_of("/\\");
    sFolder = nCut == std::string::npos ? std::string() : sFolder.substr(0, nCut + 1);
    const std::string sCode = sFolder + "CODE";
    // Read once: the image the level check held, or the file.
    std::vector<uint8_t> aImage;
    if (TakeHeldZunFile(sCode.c_str(), aImage))
        return ZunScript::CheckCompiledScript(sCode.c_str(), aImage) && ZunScript::BuildFromImage(aImage);
    bool bPresent = false;
    if (!ZunScript::LoadCompiledScriptIfPresent(sCode.c_str(), aImage, bPresent))
    {
        if (!bPresent)
            LogPrint("%s: the level runs without a script\n", sCode.c_str());
        return false;
    }
    return ZunScript::BuildFromImage(aImage);
}

void MainGame::BuildLevelScript()
{
    ZunScript::ResetNetworkSync();
    CreateMessagePool();
    // The initialisation pass creates and types the level objects.
    for (int n = 0; n < 100000 && ZunScript::RunNextInitBlock(); ++n)
        DrainScriptMessages();
    DrainScriptMessages();
}

bool MainGame::FinishLevelLoad()
{
    // A model-store instance drawn with a render mesh must have been typed
    // as a game object by the level script: the level is refused.
    const uint32_t nUntyped = FindRenderMeshWithoutGameObject();
    if (nUntyped != kVantorInstanceNoId)
    {
        char szWhy[256];
        std::snprintf(szWhy, sizeof(szWhy),
                      "Instance polygonal avec mesh de rendu, elle n'est pas script\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                      "e en Instance_game. Supprimez son mesh ou ajoutez instance_game : %x",
                      nUntyped);
        RefuseLevel(szWhy);
        return false;
    }
    if (SarvelEngine::g_pPhysicsEngine != nullptr)
        SarvelEngine::g_pPhysicsEngine->CreateLevelCollision(const_cast<char*>(m_sLevelFile.c_str()));
    CreateLevelRenderTargets();
    // The ground map beside the world (the level build writes it).
    {
        const std::string sGround = SplitLevelPath(m_sLevelFile, GetDataRoot()).m_sBase + ".gmp";
        std::vector<uint8_t> abGround;
        if (ReadPlainFileIfPresent(sGround, abGround))
            LoadGroundMap(abGround.data(), abGround.size(), sGround.c_str());
    }
    BuildTextureSwapTable();
    SetupLevelLighting();
    // The effects' lights come after the level's own in the engine's list.
    OpenFxLightPool();
    // The sky follows the camera from the first level played on (the menu
    // level has none until then). Stand-in: the player character's set-up
    // turns it on once characters exist; until then the level start does.
    if (m_nCurrentLevel != kMenuLevel)
        g_bSkyFollowsCamera = 1;
    // The items' world models, for the effects that draw items (stuck,
    // falling or dropped); the standard arrow stands for negative item codes.
    if (g_pObjectDescriptorManager != nullptr)
    {
        SetItemMeshLoader(&LoadFxItemModel);
        g_pObjectDescriptorManager->ResolveMeshes();
        const int nArrow = g_pObjectDescriptorManager->FindByName("AMMO_BOW_STD");
        if (nArrow >= 0)
            g_nStandardArrowItem = nArrow;
    }
    // The ground items draw their models, highlights and torches from here.
    OpenWorldItemPresenter();
    // Every level object's after-load step, then the level kind's masks.
    if (AreLevelObjectsOpen())
    {
        FinishLevelObjectsLoad(m_nLevelKind);
        FinishGamePropsLoad(m_nLevelKind);
    }
    return true;
}

void MainGame::EndLevelFlow()
{
    // Without the repairable machine the players left by, the ending video plays.
    PlayVideo(5, 1.0f, 1.0f, 1.0f, 0);
}

// --- replay ----------------------------------------------------------------

void MainGame::StartReplayRecording()
{
    FreeReplayRecords();
    m_pReplayRecord->m_pRecords = new uint8_t[kReplayMaxRecords * kReplayRecordSize]();
    m_pReplayRecord->m_nMode = 2;
    m_pReplayRecord->m_nCount = 0;
    m_pReplayRecord->m_nReadIndex = 0;
}

void MainGame::PlayReplayInput()
{
    SReplayRecord& r = *m_pReplayRecord;
    CInputSnapshot& rInput = CInputSnapshot::Get();
    // The records of this update and any left behind, in file order; a record
    // the input layer cannot play is passed over.
    while (r.m_nReadIndex < r.m_nCount)
    {
        const uint8_t* pRecord = r.m_pRecords + size_t(r.m_nReadIndex) * kReplayRecordSize;
        SReplayInput In;
        const bool bGood = DecodeReplayInput(pRecord, In);
        if (In.m_nFrame > r.m_nFrame)
            break;
        ++r.m_nReadIndex;
        if (!bGood)
        {
            LogPrint("Replay: record %d cannot be played (kind %u, code %u)\n", r.m_nReadIndex - 1,
                     unsigned(In.m_nKind), unsigned(In.m_nCode));
            continue;
        }
        SDL_Event sEvent{};
        switch (In.m_nKind)
        {
        case e_ReplayKeyDown:
        case e_ReplayKeyUp:
            sEvent.type = In.m_nKind == e_ReplayKeyDown ? SDL_KEYDOWN : SDL_KEYUP;
            sEvent.key.state = In.m_nKind == e_ReplayKeyDown ? SDL_PRESSED : SDL_RELEASED;
            sEvent.key.keysym.scancode = static_cast<SDL_Scancode>(ScancodeFromKeyIndex(In.m_nCode));
            break;
        case e_ReplayButtonDown:
        case e_ReplayButtonUp:
        {
            static constexpr Uint8 s_anButtons[5] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                                     SDL_BUTTON_X1, SDL_BUTTON_X2};
            sEvent.type = In.m_nKind == e_ReplayButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            sEvent.button.button = s_anButtons[In.m_nCode];
            sEvent.button.state = In.m_nKind == e_ReplayButtonDown ? SDL_PRESSED : SDL_RELEASED;
            sEvent.button.clicks = 1;
            const CInputSnapshot::SMouseFrame Mouse = rInput.GetMouseFrame();
            sEvent.button.x = Mouse.m_nX;
            sEvent.button.y = Mouse.m_nY;
            break;
        }
        default:
        {
            const CInputSnapshot::SMouseFrame Mouse = rInput.GetMouseFrame();
            sEvent.type = SDL_MOUSEMOTION;
            sEvent.motion.xrel = In.m_nDeltaX;
            sEvent.motion.yrel = In.m_nDeltaY;
            sEvent.motion.x = Mouse.m_nX;
            sEvent.motion.y = Mouse.m_nY;
            break;
        }
        }
        rInput.HandleEvent(sEvent);
    }
    if (r.m_nFrame < UINT32_MAX)
        ++r.m_nFrame;
}

void MainGame::RecordReplayInput()
{
    SReplayRecord& r = *m_pReplayRecord;
    const CInputSnapshot& rInput = CInputSnapshot::Get();
    uint8_t abNow[e_KeyIndexNone + 5] = {};
    rInput.CopyKeyFrame(abNow, e_KeyIndexNone);
    const CInputSnapshot::SMouseFrame Mouse = rInput.GetMouseFrame();
    for (int i = 0; i < 5; ++i)
        abNow[e_KeyIndexNone + i] = Mouse.m_abButtons[size_t(i)] ? 1 : 0;
    auto Add = [&](const SReplayInput& p_rInput)
    {
        if (r.m_nCount >= int32_t(kReplayMaxRecords))
            return;
        EncodeReplayInput(p_rInput, r.m_pRecords + size_t(r.m_nCount) * kReplayRecordSize);
        ++r.m_nCount;
    };
    for (int i = 0; i < e_KeyIndexNone + 5; ++i)
    {
        const bool bDown = abNow[i] != 0;
        if (bDown == (r.m_abHeld[i] != 0))
            continue;
        r.m_abHeld[i] = bDown ? 1 : 0;
        SReplayInput In;
        In.m_nFrame = r.m_nFrame;
        const bool bKey = i < e_KeyIndexNone;
        In.m_nKind = bKey ? (bDown ? e_ReplayKeyDown : e_ReplayKeyUp) : (bDown ? e_ReplayButtonDown : e_ReplayButtonUp);
        In.m_nCode = uint16_t(bKey ? i : i - e_KeyIndexNone);
        Add(In);
    }
    if (Mouse.m_nDeltaX != 0 || Mouse.m_nDeltaY != 0)
    {
        SReplayInput In;
        In.m_nFrame = r.m_nFrame;
        In.m_nKind = e_ReplayMouseMove;
        In.m_nDeltaX = std::clamp(Mouse.m_nDeltaX, -kReplayMaxMouseMove, kReplayMaxMouseMove);
        In.m_nDeltaY = std::clamp(Mouse.m_nDeltaY, -kReplayMaxMouseMove, kReplayMaxMouseMove);
        Add(In);
    }
    if (r.m_nFrame < UINT32_MAX)
        ++r.m_nFrame;
}

void MainGame::FreeReplayRecords()
{
    delete[] m_pReplayRecord->m_pRecords;
    m_pReplayRecord->m_pRecords = nullptr;
    m_pReplayRecord->m_nMode = 0;
    m_pReplayRecord->m_nCount = 0;
    m_pReplayRecord->m_nReadIndex = 0;
    m_pReplayRecord->m_nFrame = 0;
    std::memset(m_pReplayRecord->m_abHeld, 0, sizeof(m_pReplayRecord->m_abHeld));
}

void MainGame::SaveReplay()
{
    SReplayRecord& r = *m_pReplayRecord;
    const uint32_t nCount = r.m_nCount > 0 ? uint32_t(r.m_nCount) : 0u;
    const std::vector<uint8_t> ab = MakeReplayFile(r.m_pRecords, nCount);
    std::string sPath;
    if (m_pSettings->m_szReplayPath[0] == '\0' || !ResolveDataPath(m_pSettings->m_szReplayPath, true, sPath) ||
        !WriteWholeFile(sPath.c_str(), ab.data(), ab.size()))
        LogPrint("Replay not saved (%s)\n", m_pSettings->m_szReplayPath);
    FreeReplayRecords();
}

void MainGame::LoadReplay()
{
    FreeReplayRecords();
    std::vector<uint8_t> ab;
    if (m_pSettings->m_szReplayPath[0] == '\0' || !ReadWholeZunFile(m_pSettings->m_szReplayPath, false, ab))
    {
        LogPrint("Replay %s could not be opened: no playback\n", m_pSettings->m_szReplayPath);
        return;
    }
    std::vector<uint8_t> aRecords;
    uint32_t nCount = 0;
    std::string sWhy;
    if (!ReadReplayFile(ab.data(), ab.size(), aRecords, nCount, sWhy))
        LogPrint("Replay %s is damaged (%s): %u records played back\n", m_pSettings->m_szReplayPath, sWhy.c_str(),
                 nCount);
    m_pReplayRecord->m_pRecords = new uint8_t[kReplayMaxRecords * kReplayRecordSize]();
    std::memcpy(m_pReplayRecord->m_pRecords, aRecords.data(), aRecords.size());
    m_pReplayRecord->m_nCount = int32_t(nCount);
    m_pReplayRecord->m_nReadIndex = 0;
    m_pReplayRecord->m_nMode = 1;
    LogPrint("Replay %s: %u input records played back\n", m_pSettings->m_szReplayPath, nCount);
}
