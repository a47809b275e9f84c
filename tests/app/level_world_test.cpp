// The level's world opened and closed again and again: every level-scoped
// object of every module is gone after each close, also after a refused load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/level_flow.h"
#include "app/level_physics_objects.h"
#include "app/level_projectiles.h"
#include "fx/attached_fx.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/item_debris.h"
#include "fx/particle_pools.h"
#include "script/gameplay/bullet_network.h"
#include "render/engine/mesh_file.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"
#include "render/raster/texture_bank.h"
#include "scene/instances/instance_files.h"
#include "scene/model/level_model_store.h"
#include "scene/world/light_system.h"
#include "scene/world/vantor_world.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/engine/polygonal.h"
#include "render/resources/resource_banks.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/gameplay/static_instance_manager.h"
#include "support/material_xml_writer.h"
#include "scene/physics/physics_engine.h"
#include "scene/world/world_file.h"
#include "script/gameplay/world_item_manager.h"
#include "support/app_process.h"
#include "support/render_resources_fixture.h"

namespace
{
const char* const k_apszSampleFiles[] = {"Sample.gel", "Sample.vis", "Sample.mb2", "Sample.ins", "Sample.col",
                                         "Sample.lit", "Sample.li2", "Sample.rlk", "Sample.pfd", "Sample.cin",
                                         "Sample.cli", "Sample.std", "Sample.mat", "CODE"};

int32_t CountOf(const char* p_szModule)
{
    for (const SLevelObjectCount& r : CountLevelObjects())
        if (std::string(r.m_szModule) == p_szModule)
            return r.m_nCount;
    return -1;
}

class LevelWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        std::filesystem::create_directories(m_Scope.Data("Levels/Sample"));
        for (const char* psz : k_apszSampleFiles)
            std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/" + psz,
                                       m_Scope.Data(std::string("Levels/Sample/") + psz));
    }
    void TearDown() override { CloseLevelWorld(); }
    ResourceTest::CResourceScope m_Scope;
};
} // namespace

TEST_F(LevelWorldTest, EveryModulesObjectsGoWithEachClose)
{
    std::string sWhy;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
    ASSERT_EQ(CountAllLevelObjects(), 0);
    for (int n = 0; n < 3; ++n)
    {
        ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
        EXPECT_GT(CountOf("world"), 1);        // the world and its placed instances
        EXPECT_GT(CountOf("model store"), 1);  // the store and its models
        EXPECT_GT(CountOf("light system"), 1); // the system and its lights
        EXPECT_EQ(CountOf("texture bank"), 1);
        EXPECT_EQ(CountOf("physics"), 1);
        EXPECT_EQ(CountOf("physics objects"), 1);
        EXPECT_EQ(CountOf("animation files"), 1);
        EXPECT_EQ(CountOf("game instances"), 1);
        CloseLevelWorld();
        for (const SLevelObjectCount& r : CountLevelObjects())
            EXPECT_EQ(r.m_nCount, 0) << r.m_szModule << " after close " << n;
    }
}

// What a load makes, load after load: the files handed from the check's held
// set (kept room reused from the load before) give the world, the objects and
// the hand-over the first load gave, and the files read in their turn give
// the same world.
TEST_F(LevelWorldTest, EachLoadAfterACloseMakesTheSameWorld)
{
    auto Digest = []()
    {
        std::string s;
        for (const SLevelObjectCount& r : CountLevelObjects())
            s += std::string(r.m_szModule) + "=" + std::to_string(r.m_nCount) + ";";
        const CVantorWorld* pWorld = g_pVantorWorld;
        if (pWorld == nullptr)
            return s + "no world";
        s += "faces=" + std::to_string(pWorld->m_aFaces.size()) + ";vertices=" +
             std::to_string(pWorld->m_avVertices.size()) + ";cells=" + std::to_string(pWorld->m_aCollisionCells.size()) +
             "/" + std::to_string(pWorld->m_aPlacementCells.size()) + ";instances=" +
             std::to_string(pWorld->m_nInstanceCount) + ";";
        for (const CVantorCell& c : pWorld->m_aPlacementCells)
            s += std::to_string(c.m_nInstanceCount) + ",";
        s += ";lights=" + std::to_string(g_pLightSystem ? g_pLightSystem->GetLightCount() : -1);
        s += ";models=" + std::to_string(g_apLevelModels.size());
        const CLevelPhysicsObjectPool* pPool = GetLevelPhysicsObjects();
        s += ";thrown items=" + std::to_string(pPool ? pPool->GetFreeCount(kThrownItemDoubleRow) : -1);
        return s;
    };
    const char* const kBase = "Levels/Sample/Sample";
    std::string sFirst;
    int32_t nFirstHanded = -1;
    for (int n = 0; n < 4; ++n)
    {
        SCOPED_TRACE(n);
        std::string sWhy;
        std::string sDigest;
        int32_t nHanded = 0;
        if (n == 2)
        {
            // Checked alone, then every file read by its loader.
            ASSERT_TRUE(CheckLevelFiles(kBase, sWhy)) << sWhy;
            ASSERT_TRUE(OpenLevelWorld(kBase));
            sDigest = Digest();
        }
        else
        {
            CHeldZunFiles Held;
            ASSERT_TRUE(CheckLevelFiles(kBase, sWhy, &Held)) << sWhy;
            ASSERT_GT(Held.GetHeldCount(), 0);
            ASSERT_TRUE(OpenLevelWorld(kBase));
            sDigest = Digest();
            nHanded = Held.GetHandedCount();
            EXPECT_GT(nHanded, 0);
            if (nFirstHanded < 0)
                nFirstHanded = nHanded;
            EXPECT_EQ(nHanded, nFirstHanded);
        }
        if (n == 0)
            sFirst = sDigest;
        EXPECT_EQ(sDigest, sFirst);
        CloseLevelWorld();
        for (const SLevelObjectCount& r : CountLevelObjects())
            EXPECT_EQ(r.m_nCount, 0) << r.m_szModule;
    }
}

TEST_F(LevelWorldTest, ARefusedFileIsNamedAndWhatWasMadeIsSwept)
{
    // A visibility file cut short passes the file check (it needs the world)
    // and is refused by the world; the rest is swept by the close.
    std::vector<unsigned char> ab = AppTest::ReadBinaryFile(m_Scope.Data("Levels/Sample/Sample.vis"));
    ab.resize(3);
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_Scope.Data("Levels/Sample/Sample.vis"), ab));
    EXPECT_FALSE(OpenLevelWorld("Levels/Sample/Sample"));
    CloseLevelWorld();
    EXPECT_EQ(CountAllLevelObjects(), 0);
    // The file check names each damaged file, and each missing one the
    // level build always writes (every level file but the pathfinding graph,
    // which is built again, and the script, without which the level runs).
    const struct
    {
        const char* m_szFile;
        bool m_bMissing;
    } aCases[] = {{"Sample.gel", true},  {"Sample.vis", true},  {"Sample.mb2", true},  {"Sample.ins", true},
                  {"Sample.col", true},  {"Sample.lit", true},  {"Sample.li2", true},  {"Sample.cin", true},
                  {"Sample.cli", true},  {"Sample.rlk", true},  {"Sample.std", true},  {"Sample.mat", true},
                  {"Sample.gel", false}, {"Sample.ins", false}, {"Sample.col", false}, {"Sample.lit", false},
                  {"Sample.rlk", false}, {"CODE", false}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(std::string(c.m_szFile) + (c.m_bMissing ? " missing" : " damaged"));
        const std::string sPath = m_Scope.Data(std::string("Levels/Sample/") + c.m_szFile);
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sPath);
        if (c.m_bMissing)
            std::filesystem::remove(sPath);
        else
            ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        // Read in turn, and read ahead on the load's workers.
        for (bool bHeld : {false, true})
        {
            std::string sWhy;
            CHeldZunFiles Held;
            EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sWhy, bHeld ? &Held : nullptr));
            EXPECT_NE(sWhy.find(std::string("Levels/Sample/") + c.m_szFile + (c.m_bMissing ? ": missing" : ": ")),
                      std::string::npos)
                << sWhy;
        }
        ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, abKept));
    }
    // Neither the pathfinding graph nor the script must be there.
    for (const char* psz : {"Sample.pfd", "CODE"})
    {
        const std::string sPath = m_Scope.Data(std::string("Levels/Sample/") + psz);
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sPath);
        std::filesystem::remove(sPath);
        std::string sWhy;
        EXPECT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << psz << ": " << sWhy;
        ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, abKept));
    }
    // A script of the right size and version whose instructions are damaged
    // is refused by the check, not found out once the level runs.
    const std::string sCode = m_Scope.Data("Levels/Sample/CODE");
    const std::vector<unsigned char> abCode = AppTest::ReadBinaryFile(sCode);
    std::vector<unsigned char> abDamaged = abCode;
    ASSERT_GT(abDamaged.size(), 64u);
    const size_t nAt = abDamaged.size() / 3 / 4 * 4;
    for (size_t i = nAt; i < nAt + 16; ++i)
        abDamaged[i] = static_cast<unsigned char>(~abDamaged[i]);
    ASSERT_TRUE(AppTest::WriteBinaryFile(sCode, abDamaged));
    std::string sWhy;
    EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sWhy));
    EXPECT_NE(sWhy.find("Levels/Sample/CODE: CODE:"), std::string::npos) << sWhy;
    ASSERT_TRUE(AppTest::WriteBinaryFile(sCode, abCode));
}

// The level's resource bank: none is one log line and the level goes on; a
// bank cut short or whose header is damaged is refused with its name.
TEST_F(LevelWorldTest, AResourceBankThatCannotBeReadIsRefusedWithItsName)
{
    SetErrorBoxEnabled(false);
    CZunFile LogFile;
    OpenLogFile(&LogFile);
    std::string sWhy;
    EXPECT_TRUE(LoadLevelResourceBank("Levels/Sample/Sample", 10, sWhy)) << sWhy;
    EXPECT_TRUE(LoadLevelResourceBank("Levels/Sample/Sample", 0, sWhy)) << sWhy;
    CloseLogFile();
    const std::string sLog = AppTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/Log.txt");
    EXPECT_NE(sLog.find("Levels/Sample/Sample_PC.RCK: no level resource bank"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Levels/Sample/SampleNOA.eng: no level resource bank"), std::string::npos) << sLog;

    const std::string sBank = m_Scope.Data("Levels/Sample/Sample_PC.RCK");
    std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/Sample_PC.RCK", sBank);
    const std::vector<unsigned char> abBank = AppTest::ReadBinaryFile(sBank);
    ASSERT_GT(abBank.size(), 64u);
    ASSERT_TRUE(LoadLevelResourceBank("Levels/Sample/Sample", 10, sWhy)) << sWhy;
    EXPECT_GT(GetResourceCount(1, e_Resource_Texture), 0);
    FreeResourceBank(1, 0xFFFFFFFFu);
    std::vector<unsigned char> abBadCount = abBank;
    abBadCount[32 + 4 * e_Resource_Texture + 3] = 0x80; // a negative texture count
    const std::vector<unsigned char> aabCases[] = {
        std::vector<unsigned char>(abBank.begin(), abBank.begin() + std::ptrdiff_t(abBank.size() / 2)),
        std::vector<unsigned char>(abBank.begin(), abBank.begin() + 20), abBadCount};
    for (const std::vector<unsigned char>& ab : aabCases)
    {
        SCOPED_TRACE(ab.size());
        ASSERT_TRUE(AppTest::WriteBinaryFile(sBank, ab));
        sWhy.clear();
        EXPECT_FALSE(LoadLevelResourceBank("Levels/Sample/Sample", 10, sWhy));
        EXPECT_EQ(sWhy.rfind("Levels/Sample/Sample_PC.RCK: the resource bank cannot be read", 0), 0u) << sWhy;
        EXPECT_EQ(sWhy.find('\n'), std::string::npos) << sWhy;
        EXPECT_EQ(GetResourceCount(1, e_Resource_Texture), 0);
    }
    FreeResourceBank(1, 0xFFFFFFFFu);
}

// A model-store instance given a game render instance with a model of parts
// without being typed as a game object is found (the level load refuses it);
// the sample level as loaded has none.
TEST_F(LevelWorldTest, AStoreInstanceWithARenderMeshButNoGameObjectIsFound)
{
    std::filesystem::create_directories(m_Scope.Data("Meshes"));
    std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Meshes/crate.msh", m_Scope.Data("Meshes/crate.msh"));
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "default";
    for (const char* psz : {"Default.mat", "crate.mat", "Meshes/Default.mat", "Meshes/crate.mat"})
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data(psz), MaterialTest::MaterialXmlText(Xml)));
    std::string sWhy;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
    ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
    EXPECT_EQ(FindRenderMeshWithoutGameObject(), kVantorInstanceNoId);
    ASSERT_NE(g_pLevelModelStore, nullptr);
    ASSERT_FALSE(g_pLevelModelStore->m_apInstances.empty());
    const CInstance_Polygonal* pStore = g_pLevelModelStore->m_apInstances.back();
    ASSERT_EQ(pStore->GetKind(), uint32_t(e_VantorKindGameObject));
    CSarvelInstanceGame* pRender =
        g_pSarvelInstanceGameManager->CreateForInstance(pStore->m_nId, "Meshes/crate.msh", -1, -1, nullptr);
    ASSERT_NE(pRender, nullptr);
    ASSERT_GE(pRender->GetModel(), 0) << m_Scope.ReadDebugLog();
    ASSERT_GT(SarvelEngine::GetPolygonalPartCount(pRender->GetModel()), 0);
    EXPECT_EQ(FindRenderMeshWithoutGameObject(), pStore->m_nId);
    CloseLevelWorld();
    ReleaseLevelEngineResources();
    EXPECT_EQ(CountAllLevelObjects(), 0);
}

// A level that asks for its static instances without a ".lod" file says so
// once in the log.
TEST_F(LevelWorldTest, AMissingStaticInstanceFileTheLevelAsksForIsLogged)
{
    CZunFile LogFile;
    OpenLogFile(&LogFile);
    {
        CStaticInstanceManager Static("Levels/Sample/Sample.gel");
        Static.AddStaticInstances("");
        EXPECT_EQ(Static.GetCount(), 0);
    }
    std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/Sample.lod",
                               m_Scope.Data("Levels/Sample/Sample.lod"));
    {
        CStaticInstanceManager Static("Levels/Sample/Sample.gel");
        Static.AddStaticInstances("");
        EXPECT_GT(Static.GetCount(), 0);
    }
    CloseLogFile();
    const std::string sLog = AppTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/Log.txt");
    const std::string sLine = "Levels/Sample/Sample.lod: missing, the level's static instances are not placed";
    const size_t nAt = sLog.find(sLine);
    ASSERT_NE(nAt, std::string::npos) << sLog;
    EXPECT_EQ(sLog.find(sLine, nAt + 1), std::string::npos) << sLog;
}

// The scenery's meshes found in a mesh folder but refused (their materials
// are nowhere): every load reads and refuses them again, its instances stay
// undrawn, and each close still leaves no level object behind.
TEST_F(LevelWorldTest, SceneryMeshesRefusedOnEveryLoadLeaveNothingAfterTheClose)
{
    std::filesystem::create_directories(m_Scope.Data("Meshes"));
    for (const char* psz : {"crate.msh", "lever.msh"})
        std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Meshes/" + psz,
                                   m_Scope.Data(std::string("Meshes/") + psz));
    // The instance file names its meshes from the level's folder.
    SarvelEngine::SetMeshPath(0, "Levels/Sample/");
    std::string sWhy;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
    for (int n = 0; n < 3; ++n)
    {
        ClearInstanceFileReports();
        ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
        size_t nRefused = 0;
        for (const std::string& s : GetInstanceFileReports())
            nRefused += s.find("model not loaded") != std::string::npos;
        EXPECT_EQ(nRefused, 2u) << "load " << n;
        CloseLevelWorld();
        ReleaseLevelEngineResources();
        for (const SLevelObjectCount& r : CountLevelObjects())
            EXPECT_EQ(r.m_nCount, 0) << r.m_szModule << " after close " << n;
    }
}

// The checked files are held for their loaders, the level script's among
// them (its loader reads no file then): the file's bytes, handed over once.
TEST_F(LevelWorldTest, TheCheckedScriptIsHeldForItsLoader)
{
    std::string sWhy;
    CHeldZunFiles Held;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
    const std::vector<unsigned char> abFile = AppTest::ReadBinaryFile(m_Scope.Data("Levels/Sample/CODE"));
    ASSERT_FALSE(abFile.empty());
    std::vector<uint8_t> ab;
    ASSERT_TRUE(TakeHeldZunFile("Levels/Sample/CODE", ab));
    EXPECT_EQ(ab, abFile);
    EXPECT_FALSE(TakeHeldZunFile("Levels/Sample/CODE", ab));

    // A level without a script passes the check; nothing is held for it.
    std::filesystem::remove(m_Scope.Data("Levels/Sample/CODE"));
    CHeldZunFiles Without;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Without)) << sWhy;
    EXPECT_FALSE(TakeHeldZunFile("Levels/Sample/CODE", ab));
    EXPECT_GT(Without.GetHeldCount(), 0);
}

namespace
{
// What the model store built into the world: its models, instances (with
// the cell each is placed in), camera points and the cells' static lists.
struct SStoreView
{
    size_t m_nModels = 0;
    std::vector<std::pair<uint32_t, int32_t>> m_aInstances;
    size_t m_nCameras = 0;
    std::vector<uint32_t> m_anStaticRefs;
    std::vector<int32_t> m_anStaticCounts;
    bool operator==(const SStoreView&) const = default;
};

SStoreView ViewStore()
{
    SStoreView v;
    if (g_pLevelModelStore == nullptr || g_pVantorWorld == nullptr)
        return v;
    v.m_nModels = g_apLevelModels.size();
    for (const CInstance_Polygonal* p : g_pLevelModelStore->m_apInstances)
        v.m_aInstances.emplace_back(p->m_nId, p->m_nPlacementCell);
    v.m_nCameras = g_pLevelModelStore->m_apCameras.size();
    v.m_anStaticRefs = g_pVantorWorld->m_anStaticRefs;
    for (const CVantorCell& c : g_pVantorWorld->m_aCollisionCells)
        v.m_anStaticCounts.push_back(c.m_nInstanceCount);
    return v;
}
} // namespace

// The store built from the model-store files the check parsed is the one
// the files read again give, and the check's bytes of them are all taken.
TEST_F(LevelWorldTest, TheStoreFromTheCheckedFilesIsTheStoreFromTheFiles)
{
    std::string sWhy;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
    ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
    const SStoreView oRead = ViewStore();
    CloseLevelWorld();
    ASSERT_GT(oRead.m_nModels, 0u);
    ASSERT_FALSE(oRead.m_aInstances.empty());
    ASSERT_FALSE(oRead.m_anStaticRefs.empty());
    {
        CHeldZunFiles Held;
        ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
        ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
        EXPECT_EQ(ViewStore(), oRead);
        std::vector<uint8_t> ab;
        for (const char* psz : {".mb2", ".ins", ".col"})
            EXPECT_FALSE(TakeHeldZunFile((std::string("Levels/Sample/Sample") + psz).c_str(), ab)) << psz;
        CloseLevelWorld();
    }
    // A level without static references is refused by the check; the store
    // read without a check reports the missing file.
    std::filesystem::remove(m_Scope.Data("Levels/Sample/Sample.col"));
    EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sWhy));
    EXPECT_NE(sWhy.find("Levels/Sample/Sample.col: missing"), std::string::npos) << sWhy;
    ClearModelStoreReports();
    ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
    EXPECT_TRUE(g_pVantorWorld->m_anStaticRefs.empty());
    bool bReported = false;
    for (const std::string& r : GetModelStoreReports())
        bReported = bReported || r.find(".col missing") != std::string::npos;
    EXPECT_TRUE(bReported);
    CloseLevelWorld();
}

// The world's instance table is as large as the ids of the level's files
// need, whatever the ".ins" header asks for (here 16,777,216 entries), on a
// load from a held check and on one that reads the files.
TEST_F(LevelWorldTest, AHugeInstanceTableInTheHeaderMakesATableOfTheIdsTheLevelUses)
{
    // The scenery's ids are the level's too (the post under the spot has the
    // largest): its file is among the fixture's, its meshes are not (models
    // of handle 0).
    const std::string sIns = m_Scope.Data("Levels/Sample/Sample.ins");
    std::vector<uint8_t> ab;
    {
        std::ifstream f(sIns, std::ios::binary);
        ab.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(ab.size(), 16u);
    const uint32_t nBuilt =
        uint32_t(ab[0]) | uint32_t(ab[1]) << 8 | uint32_t(ab[2]) << 16 | uint32_t(ab[3]) << 24;
    ASSERT_LT(nBuilt, 0x10000u);
    ab[0] = ab[1] = ab[2] = 0;
    ab[3] = 1;
    {
        std::ofstream f(sIns, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(ab.data()), std::streamsize(ab.size()));
    }
    for (bool bHeld : {false, true})
    {
        std::string sWhy;
        CHeldZunFiles Held;
        ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, bHeld ? &Held : nullptr)) << sWhy;
        ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
        EXPECT_EQ(uint32_t(g_pVantorWorld->m_nInstanceCapacity), nBuilt) << (bHeld ? "checked" : "read");
        CloseLevelWorld();
    }
}

// A check for a load (a held set) reads the last files on a load worker
// while it checks the world: a damaged or missing file is still refused with
// the message of the check that reads each file in its turn, and a refused
// check holds nothing for a later load. A load from a held check returns with
// the world's face tree built, the tree a build on the loaded world gives.
TEST_F(LevelWorldTest, TheCheckForALoadRefusesWhatTheCheckAloneRefusesInTheSameWords)
{
    const struct
    {
        const char* m_szFile;
        bool m_bMissing;
    } aCases[] = {{"Sample.gel", false}, {"Sample.ins", false}, {"Sample.lit", false}, {"Sample.li2", false},
                  {"Sample.cin", false}, {"Sample.rlk", false}, {"CODE", false},
                  {"Sample.vis", true},  {"Sample.gel", true},  {"Sample.li2", true}, {"Sample.std", true},
                  {"Sample.mat", true}};
    for (const auto& c : aCases)
    {
        const std::string sPath = m_Scope.Data(std::string("Levels/Sample/") + c.m_szFile);
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sPath);
        if (c.m_bMissing)
            std::filesystem::remove(sPath);
        else
            ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        std::string sAlone;
        EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sAlone)) << c.m_szFile;
        std::string sForLoad;
        {
            CHeldZunFiles Held;
            EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sForLoad, &Held)) << c.m_szFile;
        }
        EXPECT_EQ(sForLoad, sAlone) << c.m_szFile;
        EXPECT_NE(sForLoad.find(std::string("Levels/Sample/") + c.m_szFile), std::string::npos) << sForLoad;
        ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, abKept));
        // The refused check left nothing for the world loader: the load reads the files.
        ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample")) << c.m_szFile;
        CloseLevelWorld();
        ReleaseLevelEngineResources();
    }
    // A damaged pathfinding graph passes: the graph's loader builds it again.
    {
        const std::string sPath = m_Scope.Data("Levels/Sample/Sample.pfd");
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sPath);
        ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        std::string sWhy;
        EXPECT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
        {
            CHeldZunFiles Held;
            EXPECT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
        }
        ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, abKept));
    }
    // A load from a held check refused by the world after its face tree was
    // handed to the worker waits for the build: the close sweeps everything.
    {
        const std::string sVis = m_Scope.Data("Levels/Sample/Sample.vis");
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sVis);
        std::vector<unsigned char> abCut = abKept;
        abCut.resize(3);
        ASSERT_TRUE(AppTest::WriteBinaryFile(sVis, abCut));
        std::string sWhy;
        {
            CHeldZunFiles Held;
            ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
            EXPECT_FALSE(OpenLevelWorld("Levels/Sample/Sample"));
        }
        CloseLevelWorld();
        ReleaseLevelEngineResources();
        EXPECT_EQ(CountAllLevelObjects(), 0);
        ASSERT_TRUE(AppTest::WriteBinaryFile(sVis, abKept));
    }
    // A damaged static mesh stream, read ahead with the checked files, refuses
    // the load in the words of the stream read in its turn.
    {
        SetErrorBoxEnabled(false);
        const std::string sStd = m_Scope.Data("Levels/Sample/Sample.std");
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sStd);
        std::vector<unsigned char> abBad = abKept;
        abBad[8] = 0xFF; // the first mesh's part count: more parts than the stream holds
        ASSERT_TRUE(AppTest::WriteBinaryFile(sStd, abBad));
        std::string asErr[2];
        for (int nHeld = 0; nHeld < 2; ++nHeld)
        {
            testing::internal::CaptureStderr();
            bool bOpened = false;
            {
                CHeldZunFiles Held;
                std::string sWhy;
                if (nHeld == 1)
                    EXPECT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
                bOpened = OpenLevelWorld("Levels/Sample/Sample");
            }
            asErr[nHeld] = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(bOpened) << nHeld;
            CloseLevelWorld();
            ReleaseLevelEngineResources();
        }
        EXPECT_NE(asErr[0].find("Sample.std: Decor statique invalide"), std::string::npos) << asErr[0];
        EXPECT_EQ(asErr[1], asErr[0]);
        ASSERT_TRUE(AppTest::WriteBinaryFile(sStd, abKept));
    }
    // The texture bank read ahead with the checked files gives the bank, the
    // device texels and the refusal of the bank read in its turn, whole or cut short.
    {
        SetErrorBoxEnabled(false);
        const std::string sMat = m_Scope.Data("Levels/Sample/Sample.mat");
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sMat);
        ASSERT_GT(abKept.size(), 64u);
        auto Bank = []
        {
            std::vector<std::vector<uint8_t>> aa;
            if (g_pVantorTextureManager == nullptr)
                return aa;
            for (int32_t t = 0; t < g_pVantorTextureManager->GetTextureCount(); ++t)
            {
                const STexture2D* p = g_pVantorTextureManager->GetTexture(t);
                const int32_t anSize[3] = {p->m_nWidth, p->m_nHeight, p->m_nFormat};
                const auto* pb = reinterpret_cast<const uint8_t*>(anSize);
                aa.emplace_back(pb, pb + sizeof(anSize));
                if (p->m_pDeviceTexture != nullptr)
                    for (uint32_t l = 0; l < p->m_pDeviceTexture->GetLevelCount(); ++l)
                        aa.push_back(p->m_pDeviceTexture->GetLevelData(0, l).ToVector());
            }
            return aa;
        };
        for (const size_t nCut : {abKept.size(), abKept.size() / 2, size_t(40)})
        {
            ASSERT_TRUE(AppTest::WriteBinaryFile(
                sMat, std::vector<unsigned char>(abKept.begin(), abKept.begin() + std::ptrdiff_t(nCut))));
            std::string asErr[2];
            bool abOpened[2] = {false, false};
            std::vector<std::vector<uint8_t>> aaBank[2];
            for (int nHeld = 0; nHeld < 2; ++nHeld)
            {
                testing::internal::CaptureStderr();
                {
                    CHeldZunFiles Held;
                    std::string sWhy;
                    if (nHeld == 1)
                        EXPECT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
                    abOpened[nHeld] = OpenLevelWorld("Levels/Sample/Sample");
                    aaBank[nHeld] = Bank();
                }
                asErr[nHeld] = testing::internal::GetCapturedStderr();
                CloseLevelWorld();
                ReleaseLevelEngineResources();
            }
            EXPECT_EQ(abOpened[0], nCut == abKept.size()) << nCut;
            EXPECT_EQ(abOpened[1], abOpened[0]) << nCut;
            EXPECT_EQ(asErr[1], asErr[0]) << nCut;
            EXPECT_TRUE(aaBank[1] == aaBank[0]) << nCut;
            if (abOpened[0])
                EXPECT_GT(aaBank[0].size(), 3u);
        }
        ASSERT_TRUE(AppTest::WriteBinaryFile(sMat, abKept));
    }
    // Optional files that are not there pass as they do in the check alone.
    for (const char* psz : {"Sample.pfd", "CODE"})
        std::filesystem::remove(m_Scope.Data(std::string("Levels/Sample/") + psz));
    std::string sWhy;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
    for (int n = 0; n < 3; ++n)
    {
        CHeldZunFiles Held;
        ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
        ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
        ASSERT_NE(g_pVantorWorld, nullptr);
        const CWorldFaceTree& rTree = g_pVantorWorld->m_FaceTree;
        ASSERT_FALSE(rTree.IsEmpty()) << "load " << n;
        CWorldFaceTree Direct;
        ASSERT_TRUE(Direct.Build(*g_pVantorWorld));
        EXPECT_EQ(rTree.GetBytes(), Direct.GetBytes());
        EXPECT_EQ(rTree.HasWideNodes(), Direct.HasWideNodes());
        CloseLevelWorld();
        ReleaseLevelEngineResources();
        for (const SLevelObjectCount& r : CountLevelObjects())
            EXPECT_EQ(r.m_nCount, 0) << r.m_szModule << " after close " << n;
    }
}

// With two files damaged (or missing) at once, the check names the one it
// reaches first, in the words it gives when that file alone is damaged,
// whether it checks alone or for a load (which reads files ahead of its
// walk); the later file is not named.
TEST_F(LevelWorldTest, OfTwoDamagedFilesTheCheckNamesTheOneItReachesFirst)
{
    const struct
    {
        const char* m_szFirst;
        bool m_bMissing; // the first is removed instead of damaged
        const char* m_szSecond;
    } aCases[] = {{"Sample.gel", false, "Sample.mb2"}, {"Sample.gel", false, "Sample.ins"},
                  {"Sample.gel", false, "Sample.col"}, {"Sample.gel", true, "Sample.mb2"},
                  {"Sample.vis", true, "Sample.mb2"},  {"Sample.vis", true, "Sample.ins"},
                  {"Sample.mb2", false, "Sample.ins"}, {"Sample.mb2", false, "Sample.col"},
                  {"Sample.ins", false, "Sample.col"}, {"Sample.ins", false, "Sample.lit"},
                  {"Sample.col", false, "Sample.lit"}, {"Sample.col", false, "CODE"}};
    auto Path = [this](const char* p_szFile) { return m_Scope.Data(std::string("Levels/Sample/") + p_szFile); };
    const std::vector<unsigned char> abDamaged = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The check alone and the check for a load: both refuse, in the same words.
    auto Refusal = [](const char* p_szWhat)
    {
        std::string sAlone;
        EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sAlone)) << p_szWhat;
        std::string sForLoad;
        {
            CHeldZunFiles Held;
            EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sForLoad, &Held)) << p_szWhat;
        }
        EXPECT_EQ(sForLoad, sAlone) << p_szWhat;
        return sAlone;
    };
    for (const auto& c : aCases)
    {
        const std::string sFirst = Path(c.m_szFirst);
        const std::string sSecond = Path(c.m_szSecond);
        const std::vector<unsigned char> abFirst = AppTest::ReadBinaryFile(sFirst);
        const std::vector<unsigned char> abSecond = AppTest::ReadBinaryFile(sSecond);
        if (c.m_bMissing)
            std::filesystem::remove(sFirst);
        else
            ASSERT_TRUE(AppTest::WriteBinaryFile(sFirst, abDamaged));
        const std::string sAlone = Refusal(c.m_szFirst);
        EXPECT_EQ(sAlone.rfind(std::string("Levels/Sample/") + c.m_szFirst + ": ", 0), 0u) << sAlone;
        ASSERT_TRUE(AppTest::WriteBinaryFile(sSecond, abDamaged));
        EXPECT_EQ(Refusal(c.m_szSecond), sAlone) << c.m_szFirst << " with " << c.m_szSecond;
        // The second alone is refused in its own words.
        ASSERT_TRUE(AppTest::WriteBinaryFile(sFirst, abFirst));
        const std::string sSecondAlone = Refusal(c.m_szSecond);
        EXPECT_EQ(sSecondAlone.rfind(std::string("Levels/Sample/") + c.m_szSecond + ": ", 0), 0u) << sSecondAlone;
        ASSERT_TRUE(AppTest::WriteBinaryFile(sSecond, abSecond));
    }
    std::string sWhy;
    EXPECT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
}

namespace
{
std::vector<SNetMsgAddGameplayElement> g_aDropped;
}

// The level's physics-object pool opens with its physics engine: a thrown
// item dropped over the sample level's floor falls as one of its bodies,
// lies on the floor as a world item, and its body goes back to the pool.
// The pool lends each body once and takes back only its own.
TEST_F(LevelWorldTest, AThrownItemFallsOnTheFloorAsABodyOfTheLevelsPool)
{
    ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
    CLevelPhysicsObjectPool* pPool = GetLevelPhysicsObjects();
    ASSERT_NE(pPool, nullptr);
    ASSERT_EQ(pPool->GetFreeCount(kThrownItemDoubleRow), kThrownItemDoubleCount);
    SarvelEngine::CPhysicsEngine* pPhysics = SarvelEngine::g_pPhysicsEngine;
    pPhysics->CreateLevelCollision(nullptr);

    // Lending: every body once, then none; a body of no row is not taken back.
    std::vector<SarvelEngine::CPhysicsMeshData*> apTaken;
    while (SarvelEngine::CPhysicsMeshData* p = pPool->Take(kThrownItemDoubleRow))
        apTaken.push_back(p);
    EXPECT_EQ(int32_t(apTaken.size()), kThrownItemDoubleCount);
    EXPECT_EQ(pPool->Take(1), nullptr);
    pPool->Give(kThrownItemDoubleRow, nullptr);
    pPool->Give(3, apTaken[0]);
    EXPECT_EQ(pPool->GetFreeCount(kThrownItemDoubleRow), 0);
    for (SarvelEngine::CPhysicsMeshData* p : apTaken)
        pPool->Give(kThrownItemDoubleRow, p);
    EXPECT_EQ(pPool->GetFreeCount(kThrownItemDoubleRow), kThrownItemDoubleCount);

    // A drop over the floor, away from the walls, thrown sideways and up.
    GetFxParticlePools().MakeCurrent();
    GetFxParticlePools().Clear();
    g_aDropped.clear();
    SetFxWorldItemSender([](const SNetMsgAddGameplayElement& r) { g_aDropped.push_back(r); });
    GetEnvironmentServices().m_pfnIsHostOrOffline = [] { return true; };
    g_fFxTimeStep = 1.0f / 30.0f;
    DropThrownItem({200, 150, -400}, {0.6f, 0.8f, 0.0f}, 7);
    EXPECT_EQ(pPool->GetFreeCount(kThrownItemDoubleRow), kThrownItemDoubleCount - 1);
    for (int n = 0; n < 30 * 7 && GetFxParticlePools().GetLiveCount(e_FxPool_Timed) > 0; ++n)
    {
        pPhysics->BeginStep(g_fFxTimeStep);
        GetFxParticlePools().Update();
        pPhysics->EndStep();
    }
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 0);
    ASSERT_EQ(g_aDropped.size(), 1u);
    EXPECT_EQ(g_aDropped[0].m_nItem, 7);
    // On the floor (its top at 0), ahead of where it was thrown.
    EXPECT_GE(g_aDropped[0].m_afPosition[1], 0.0f);
    EXPECT_LT(g_aDropped[0].m_afPosition[1], 25.0f);
    EXPECT_GT(g_aDropped[0].m_afPosition[0], 250.0f);
    EXPECT_EQ(pPool->GetFreeCount(kThrownItemDoubleRow), kThrownItemDoubleCount);

    SetFxWorldItemSender(nullptr);
    ResetEnvironmentServices();
    g_fFxTimeStep = 0.0f;
    GetFxParticlePools().Clear();
    CloseLevelWorld();
    EXPECT_EQ(GetLevelPhysicsObjects(), nullptr);
}

// The projectiles fly in the level's world: a shot at the sample level's
// wall ends on it while one along the open floor flies on, and the break of
// an arrow (message 124 to the manager) becomes the arrow-break effect.
TEST_F(LevelWorldTest, ProjectilesEndOnTheLevelAndArrowBreaksBecomeEffects)
{
    ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
    CGameClock Clock{0, 0, 4, nullptr};
    Clock.m_fTimeStep = 1.0f / 30.0f;
    CGameClock* pSavedClock = g_pGameClock;
    g_pGameClock = &Clock;
    GetFxParticlePools().MakeCurrent();
    GetFxParticlePools().Clear();
    {
        CBulletNetworkManager Manager(&GetGameBulletWorld());
        SBulletLaunch Shot;
        Shot.m_vPosition = Shot.m_vVisualPosition = {1000, 100, 0};
        Shot.m_fLifetime = 5.0f;
        Shot.m_vVelocity = Shot.m_vVisualVelocity = {3000, 0, 0}; // the wall at x = 1500
        Manager.AddBullet(Shot);
        Shot.m_vVelocity = Shot.m_vVisualVelocity = {-3000, 0, 0};
        Manager.AddBullet(Shot);
        ASSERT_EQ(Manager.GetCount(), 2);
        for (int n = 0; n < 10; ++n)
            Manager.UpdateAll();
        ASSERT_EQ(Manager.GetCount(), 1);
        EXPECT_LT(Manager.GetBullet(0).m_Launch.m_vVelocity.x, 0.0f);

        SSegmentMsg Break;
        Break.m_afPoint[0] = 1490.0f;
        Break.m_afPoint[1] = 100.0f;
        Break.m_afDirection[0] = 1.0f;
        uint8_t ab[64];
        const int32_t nSize = Break.Pack(ab, sizeof(ab));
        ASSERT_GT(nSize, 0);
        const int32_t nBefore =
            GetFxParticlePools().GetLiveCount(e_FxPool_Timed) + GetFxParticlePools().GetLiveCount(e_FxPool_Particle);
        Manager.OnInstanceMessage(CBulletNetworkManager::e_MsgSparks, ab, nSize);
        EXPECT_GT(GetFxParticlePools().GetLiveCount(e_FxPool_Timed) +
                      GetFxParticlePools().GetLiveCount(e_FxPool_Particle),
                  nBefore);
    }
    GetFxParticlePools().Clear();
    g_pGameClock = pSavedClock;
    CloseLevelWorld();
}
