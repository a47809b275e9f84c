// The sky dome and the item models as the game loads them: the built data's
// files through the level's game-instance store, each with the material
// that lies beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fx/attached_fx.h"
#include "fx/fx_renderers.h"
#include "fx/world_fx.h"
#include "render/engine/engine_view.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/render_resources_fixture.h"

namespace fs = std::filesystem;

namespace
{
const char* const kSkyPath = "ObjetCommun/Objects/Props/Sky/Compiled/Sky.cmh";

// Copies the built files of a folder of the data into the test's data root.
bool CopyBuilt(const ResourceTest::CResourceScope& p_rScope, const std::string& p_sFolder,
               std::initializer_list<const char*> p_aNames)
{
    const fs::path Built = fs::path(QELBRIN_DATA_DIR) / p_sFolder;
    fs::create_directories(p_rScope.Data(p_sFolder));
    for (const char* szName : p_aNames)
    {
        if (!fs::exists(Built / szName))
            return false;
        fs::copy_file(Built / szName, p_rScope.Data(p_sFolder + "/" + szName), fs::copy_options::overwrite_existing);
    }
    return true;
}
} // namespace

// The dome loads with the material beside it, follows the camera at the
// detail scale and is submitted; a level without the file has no sky.
TEST(SkyModelTest, BuiltSkyDomeLoadsBesideItsMaterialAndFollowsTheCamera)
{
    if (!fs::exists(fs::path(QELBRIN_DATA_DIR) / kSkyPath))
        GTEST_SKIP() << "the data build made no sky dome (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    ASSERT_TRUE(CopyBuilt(Scope, "ObjetCommun/Objects/Props/Sky/Compiled", {"Sky.cmh", "Default.mat"}));
    ASSERT_TRUE(CopyBuilt(Scope, "Models/Items", {"Arrow.cmh", "Default.mat"}));
    CSarvelInstanceGameManager Manager;
    CSarvelInstanceGameManager* pSaved = g_pSarvelInstanceGameManager;
    g_pSarvelInstanceGameManager = &Manager;

    LoadSkyModel("ObjetCommun/Objects/Props/Sky/Compiled/None.cmh");
    EXPECT_FALSE(g_SkyDome.m_bLoaded);
    EXPECT_EQ(GetSkyModel(), nullptr);

    LoadSkyModel(kSkyPath);
    ASSERT_TRUE(g_SkyDome.m_bLoaded);
    ASSERT_NE(GetSkyModel(), nullptr);

    g_bSkyFollowsCamera = 1;
    SetFxSkyDetailSource([] { return false; });
    g_aFxViewPosition[0] = {100, 200, -300};
    SarvelEngine::EngineUpdate(true);
    UpdateSkyModel();
    CSarvelInstance* pSky = GetSkyModel();
    EXPECT_EQ(pSky->m_vPosition.x, 100.0f);
    EXPECT_EQ(pSky->m_vPosition.z, -300.0f);
    EXPECT_EQ(pSky->m_afScale[1], 0.74f);
    EXPECT_EQ(pSky->m_nSubmittedFrame, SarvelEngine::GetEngineFrameCounter());

    // The catalogue's item loader: the arrow is built, the other items are not.
    EXPECT_NE(LoadFxItemModel("Models/Items/Arrow.cmh"), nullptr);
    EXPECT_EQ(LoadFxItemModel("Models/Items/Knife.cmh"), nullptr);

    g_bSkyFollowsCamera = 0;
    SetFxSkyDetailSource(nullptr);
    LoadSkyModel(nullptr);
    g_pSarvelInstanceGameManager = pSaved;
}

// The pickups' models load from their folders with the materials beside them.
TEST(SkyModelTest, ThePickupModelsLoadBesideTheirMaterials)
{
    const char* const aszNames[] = {"Ammo", "Medic25", "Medic50", "Medic", "GrenadeBonus"};
    const fs::path Built = fs::path(QELBRIN_DATA_DIR) / "ObjetCommun/Objets";
    if (!fs::exists(Built / "Ammo/Compiled/Ammo.cmh"))
        GTEST_SKIP() << "the data build made no pickup models (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    CSarvelInstanceGameManager Manager;
    CSarvelInstanceGameManager* pSaved = g_pSarvelInstanceGameManager;
    g_pSarvelInstanceGameManager = &Manager;
    for (const char* szName : aszNames)
    {
        const std::string sFolder = std::string("ObjetCommun/Objets/") + szName + "/Compiled";
        fs::create_directories(Scope.Data(sFolder));
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(QELBRIN_DATA_DIR) / sFolder))
            fs::copy_file(e.path(), Scope.Data(sFolder + "/" + e.path().filename().string()),
                          fs::copy_options::overwrite_existing);
        const std::string sModel = sFolder + "/" + szName + ".cmh";
        CSarvelInstanceGame* p = Manager.LoadMesh(sModel.c_str(), 1, 1, nullptr);
        ASSERT_NE(p, nullptr) << szName;
        EXPECT_GE(p->GetModel(), 0) << szName << " does not load";
    }
    g_pSarvelInstanceGameManager = pSaved;
}
