// The bramble thicket's model as the content build makes it
// (tools/prop-models/make_brambles.py's source through qelbrin-mesh): the
// engine loads it with its materials, it carries the five growth bones a
// burning thicket sinks, and its stems are told apart by the material id a
// cut thicket hides them by (five bushes, each with one stem set for every
// health step and a stump that stays); it stands about a thicket's size. On
// a thicket of a fake level each cut hides one stem set of every bush, and
// the thicket finds the five bones it sinks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "game/objects/decor_objects.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/ronces.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/shader_semantics.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/level_object_harness.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{
const std::filesystem::path kFolder =
    std::filesystem::path(QELBRIN_DATA_DIR) / "ObjetCommun" / "Objects" / "Props" / "Ronces" / "Compiled";

// The model's folder in the scope's data root.
void CopyCompiled(const ResourceTest::CResourceScope& p_rScope)
{
    for (const auto& Entry : std::filesystem::directory_iterator(kFolder))
        std::filesystem::copy_file(Entry.path(), p_rScope.Data(Entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
}
} // namespace

TEST(BrambleModelTest, TheThicketHasItsFiveBonesAndAStemSetForEachHealthStep)
{
    if (!std::filesystem::exists(kFolder / "Ronces.cmh"))
        GTEST_SKIP() << "the data build made no bramble model (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    CopyCompiled(Scope);
    const int32_t nModel = LoadMeshFile("Ronces.cmh");
    ASSERT_GE(nModel, 0);
    const int32_t nHierarchy = GetPolygonalHierarchy(nModel);
    for (const char* szBone : {"SK_Ronces_A", "SK_Ronces_B", "SK_Ronces_C", "SK_Ronces_D", "SK_Ronces_E"})
        EXPECT_GE(FindHierarchyNode(nHierarchy, FindName(szBone)), 0) << szBone;

    // Parts by their material's id (0: no id, a stump that stays when cleared).
    std::map<int, int> Parts;
    for (int32_t i = 0; i < GetPolygonalPartCount(nModel); ++i)
    {
        const auto* pId =
            static_cast<const float*>(GetMaterialSemanticValue(7, GetPolygonalPartMaterial(nModel, i)));
        ++Parts[pId != nullptr ? static_cast<int>(*pId) : 0];
    }
    const std::map<int, int> Expected = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(Parts, Expected);

    // Mesh files are z up: the middle stands well off the ground, and the
    // thicket (1.4 m wide, its stems up to 1.9 m long) reaches one to two
    // metres from it.
    float afCentre[3] = {};
    GetPolygonalCenter(nModel, afCentre);
    EXPECT_GT(afCentre[2], 40.0f);
    EXPECT_LT(afCentre[2], 110.0f);
    EXPECT_GT(GetPolygonalRadius(nModel), 100.0f);
    EXPECT_LT(GetPolygonalRadius(nModel), 200.0f);
}

TEST(BrambleModelTest, EachCutHidesAStemSetOfEveryBushAndTheThicketFindsItsBones)
{
    if (!std::filesystem::exists(kFolder / "Ronces.cmh"))
        GTEST_SKIP() << "the data build made no bramble model (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    CopyCompiled(Scope);
    LevelObjectTest::CServiceRecorder Services;
    ClearLevelObjectBuilders();
    RegisterDecorObjects();
    {
        LevelObjectTest::CFakeLevel Level(8);
        CreateInstanceEvent();
        GetLevelObjectServices().m_fnIsHostOrOffline = [] { return true; };
        CreateColladaFileManager();
        auto* pManager = new CSarvelInstanceGameManager();
        pManager->CreateInstanceTable();

        Level.AddInstance(3, {0, 0, 0});
        CreateLevelObject(LevelObjectTest::Message(kSetTypeInstanceMessage,
                                                   {int32_t(LevelObjectTest::CFakeLevel::IdOf(3)), kRoncesType}));
        auto* p = dynamic_cast<CRonces*>(Level.GetGame(3));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(pManager->CreateForInstance(p->m_nId, "Ronces.cmh", -1, -1, nullptr), nullptr);
        CSarvelInstanceGame* pModel = p->GetRenderModel();
        ASSERT_NE(pModel, nullptr);
        for (const char* szBone : {"SK_Ronces_A", "SK_Ronces_B", "SK_Ronces_C", "SK_Ronces_D", "SK_Ronces_E"})
            EXPECT_GE(p->GetBoneIndex(szBone), 0) << szBone;

        auto CountHidden = [&] {
            int n = 0;
            for (int32_t i = 0; i < GetPolygonalPartCount(pModel->GetModel()); ++i)
                n += pModel->GetNodeFlags(i) & 1;
            return n;
        };
        SNetMsgDamage Cut;
        Cut.m_nDamageType = 14;
        for (int nCuts = 1; nCuts <= 5; ++nCuts)
        {
            SendInstanceMessage(p->GetInstanceRef(), e_InstMsgHit, &Cut);
            EXPECT_EQ(CountHidden(), 5 * nCuts) << "after " << nCuts << " cuts";
        }
        // Cleared: the five stumps stay.
        EXPECT_TRUE(p->GetInterface()->m_bCleared);
        EXPECT_EQ(GetPolygonalPartCount(pModel->GetModel()) - CountHidden(), 5);

        delete pManager;
        DestroyColladaFileManager();
        GetLevelObjectServices().m_fnIsHostOrOffline = nullptr;
        GetRoncesServices() = SRoncesServices();
    }
    DestroyInstanceEvent();
    ClearLevelObjectBuilders();
}
