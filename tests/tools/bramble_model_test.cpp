// The bramble thicket's model as the content build makes it
// (tools/prop-models/make_brambles.py's source through qelbrin-mesh): the
// engine loads it with its materials, it carries the five growth bones a
// burning thicket sinks, and its stems are told apart by the material id a
// cut thicket hides them by (five bushes, each with one stem set for every
// health step and a stump that stays); it stands about a thicket's size. On
// a thicket of a fake level each cut hides one stem set of every bush, and
// the thicket finds the five bones it sinks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/objects/decor_objects.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/ronces.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "render/engine/engine_view.h"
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

// The model is a mesh file (z up) on a placed box with the world's axes: the
// thicket stands on its foot, its five bones on the ground where the source
// puts them (across x and a little before or behind along z) and its middle
// well above the ground.
TEST(BrambleModelTest, TheThicketStandsOnItsFoot)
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
        CreateColladaFileManager();
        auto* pManager = new CSarvelInstanceGameManager();
        pManager->CreateInstanceTable();

        Level.AddInstance(3, {500, 20, -300});
        CreateLevelObject(LevelObjectTest::Message(kSetTypeInstanceMessage,
                                                   {int32_t(LevelObjectTest::CFakeLevel::IdOf(3)), kRoncesType}));
        auto* p = dynamic_cast<CRonces*>(Level.GetGame(3));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(pManager->CreateForInstance(p->m_nId, "Ronces.cmh", -1, -1, nullptr), nullptr);
        CSarvelInstanceGame* pModel = p->GetRenderModel();
        ASSERT_NE(pModel, nullptr);
        EngineUpdate(true);
        p->UpdateVisual(kVisualEvaluatePose);

        const struct
        {
            const char* m_szBone;
            float m_fX, m_fZ;
        } aBones[] = {{"SK_Ronces_A", -56, 8}, {"SK_Ronces_B", -28, -14}, {"SK_Ronces_C", 0, 10},
                      {"SK_Ronces_D", 28, -10}, {"SK_Ronces_E", 56, 6}};
        const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
        for (const auto& b : aBones)
        {
            const int32_t nNode = p->GetBoneIndex(b.m_szBone);
            ASSERT_GE(nNode, 0) << b.m_szBone;
            ASSERT_LT(static_cast<size_t>(nNode), aNodes.size());
            const SMatrix34& m = aNodes[static_cast<size_t>(nNode)];
            // (Which way along x is the mesh tool's matter, as for every model.)
            EXPECT_NEAR(std::fabs(m.m_af[0][3] - 500.0f), std::fabs(b.m_fX), 1.0f) << b.m_szBone;
            EXPECT_NEAR(m.m_af[1][3], 20.0f, 1.0f) << b.m_szBone << " is not on the ground";
            EXPECT_NEAR(m.m_af[2][3], -300.0f + b.m_fZ, 1.0f) << b.m_szBone;
        }
        // The model's middle (40 to 110 up its z axis) is that far above the foot.
        float afCentre[3] = {};
        GetPolygonalCenter(pModel->GetModel(), afCentre);
        float fHeight = 0.0f;
        for (int k = 0; k < 3; ++k)
            fHeight += afCentre[k] * pModel->m_aafRotation[k][1];
        EXPECT_GT(fHeight, 40.0f) << "the thicket lies on its side";

        delete pManager;
        DestroyColladaFileManager();
        GetRoncesServices() = SRoncesServices();
    }
    DestroyInstanceEvent();
    ClearLevelObjectBuilders();
}
