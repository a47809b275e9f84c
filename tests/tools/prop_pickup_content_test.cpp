// The crates' pieces model and the medical kits' animation banks as the
// content build makes them (tools/item-models/make_items.py through
// qelbrin-mesh): the pieces load in the engine and give twelve boards, each a
// body of one box a board thick, filling the 60-unit crate; the kits carry
// their lid node and the two banks hold the lid's three animations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "game/objects/bonus_3d.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/prop_services.h"
#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/animation_file.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/physics/mesh_physics_desc.h"
#include "support/level_object_harness.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{
const std::filesystem::path kObjects = std::filesystem::path(QELBRIN_DATA_DIR) / "ObjetCommun" / "Objets";

// The model's folder's files (model, materials, banks) beside each other in
// the scope's data root.
bool CopyCompiled(const ResourceTest::CResourceScope& p_rScope, const char* p_szFolder)
{
    const std::filesystem::path Folder = kObjects / p_szFolder / "Compiled";
    if (!std::filesystem::exists(Folder))
        return false;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        std::filesystem::copy_file(Entry.path(), p_rScope.Data(Entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    return true;
}
} // namespace

TEST(PropPickupContentTest, TheCrateBoardsAreTwelveBoardsFillingTheCrate)
{
    if (!std::filesystem::exists(kObjects / "CrateBoards" / "Compiled" / "CrateBoards.cmh"))
        GTEST_SKIP() << "the data build made no pieces model (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    ASSERT_TRUE(CopyCompiled(Scope, "CrateBoards"));
    const int32_t nModel = LoadMeshFile("CrateBoards.cmh");
    ASSERT_GE(nModel, 0) << "the engine loads the pieces (shape parts and all)";
    ASSERT_EQ(CountPhysicsParts(nModel), 12);
    CMeshPhysicsDescCache Cache;
    const SMeshPhysicsDesc* pDesc = GetMeshPhysicsDesc(&Cache, nModel, 0x42u, kJointDefaultLimit);
    ASSERT_NE(pDesc, nullptr);
    ASSERT_EQ(pDesc->GetBodyCount(), 12);
    EXPECT_EQ(pDesc->GetJointCount(), 0);
    float fVolume = 0.0f;
    for (const SPhysicsBodyDesc& rBody : pDesc->m_aBodies)
    {
        SCOPED_TRACE(rBody.m_nNode);
        ASSERT_EQ(rBody.m_aBoxes.size(), 1u);
        EXPECT_EQ(rBody.PrimitiveCount(), 1);
        const SPhysicsBoxDesc& rBox = rBody.m_aBoxes[0];
        // The box on its node's origin, its sizes in units: a board 6 thick.
        for (float f : rBox.m_afPosition)
            EXPECT_NEAR(f, 0.0f, 0.01f);
        float afHalf[3] = {rBox.m_afHalfExtents[0], rBox.m_afHalfExtents[1], rBox.m_afHalfExtents[2]};
        std::sort(afHalf, afHalf + 3);
        EXPECT_NEAR(afHalf[0], 3.0f, 0.01f);
        EXPECT_LE(afHalf[2], 30.01f);
        fVolume += 8.0f * afHalf[0] * afHalf[1] * afHalf[2];
        // Each board's node lies inside the crate, its box within the crate's faces.
        for (int k = 0; k < 3; ++k)
        {
            const float fCentre = rBody.m_Reference.m_af[k][3];
            float fReach = 0.0f;
            for (int a = 0; a < 3; ++a)
                fReach += std::fabs(rBox.m_afAxes[a][k]) * rBox.m_afHalfExtents[a];
            EXPECT_LE(std::fabs(fCentre) + fReach, 30.01f) << "axis " << k;
        }
    }
    // The boards make the crate's shell: the cube less its hollow.
    EXPECT_NEAR(fVolume, 60.0f * 60.0f * 60.0f - 48.0f * 48.0f * 48.0f, 1.0f);
}

TEST(PropPickupContentTest, TheKitsHaveTheirLidAndTheBanksItsThreeAnimations)
{
    if (!std::filesystem::exists(kObjects / "Medic25" / "Compiled" / "mocapMedic25.big"))
        GTEST_SKIP() << "the data build made no banks (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    // Every kit has the lid the banks turn (the medium kit plays the small kit's bank).
    for (const char* szKit : {"Medic25", "Medic50", "Medic"})
    {
        SCOPED_TRACE(szKit);
        ASSERT_TRUE(CopyCompiled(Scope, szKit));
        const int32_t nModel = LoadMeshFile((std::string(szKit) + ".cmh").c_str());
        ASSERT_GE(nModel, 0);
        const int32_t nHierarchy = GetPolygonalHierarchy(nModel);
        EXPECT_GE(FindHierarchyNode(nHierarchy, FindName("Sk_Lid")), 0);
        EXPECT_GE(FindHierarchyNode(nHierarchy, FindName("Sk_Body")), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(kObjects / "Medic50" / "Compiled" / "mocapMedic50.big"));
    // Shut (1 s), opening and closing (0.5 s each): the large kit plays the
    // third when it is placed.
    for (const char* szBank : {"mocapMedic25.big", "mocapMedic.big"})
    {
        SCOPED_TRACE(szBank);
        SarvelAnimStore Store;
        ASSERT_TRUE(LoadAnimStore(&Store, szBank));
        EXPECT_EQ(Store.m_nErrorCount, 0);
        ASSERT_EQ(Store.GetAnimCount(), 3);
        EXPECT_NEAR(Store.GetDuration(0), 1.0f, 0.02f);
        EXPECT_NEAR(Store.GetDuration(1), 0.5f, 0.02f);
        EXPECT_NEAR(Store.GetDuration(2), 0.5f, 0.02f);
    }
}

// A large medical kit made a pickup on a placed box with the world's axes:
// its model (a mesh file, z up) stands on its place, its lid on top of its
// case, as it bobs and spins.
TEST(PropPickupContentTest, APlacedKitStandsWithItsLidOnTop)
{
    if (!std::filesystem::exists(kObjects / "Medic" / "Compiled" / "Medic.cmh"))
        GTEST_SKIP() << "the data build made no kit (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    // The kit's folder where the pickup looks for it.
    const std::filesystem::path Folder = kObjects / "Medic" / "Compiled";
    const std::string sTarget = Scope.Data("ObjetCommun/Objets/Medic/Compiled");
    std::filesystem::create_directories(sTarget);
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        std::filesystem::copy_file(Entry.path(), std::filesystem::path(sTarget) / Entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    LevelObjectTest::CServiceRecorder Services;
    RegisterPhysicalPropBuilders();
    CreateColladaFileManager();
    auto* pManager = new CSarvelInstanceGameManager();
    pManager->CreateInstanceTable();
    {
        LevelObjectTest::CFakeLevel Level(8);
        Level.AddInstance(2, {300, 0, 100});
        CreateLevelObject(LevelObjectTest::Message(kSetTypeInstanceMessage,
                                                   {int32_t(LevelObjectTest::CFakeLevel::IdOf(2)), 706}));
        auto* p = dynamic_cast<CBonus3D*>(Level.Get(2));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->GetRenderModel(), nullptr);
        const int32_t nLid = p->GetBoneIndex("Sk_Lid"), nBody = p->GetBoneIndex("Sk_Body");
        ASSERT_GE(nLid, 0);
        ASSERT_GE(nBody, 0);
        for (int i = 0; i < 3; ++i)
        {
            Level.Frame(0.3f);
            p->Update();
            EngineUpdate(true);
            p->UpdateVisual(kVisualEvaluatePose);
            const std::vector<SMatrix34>& aNodes = p->GetRenderModel()->GetRenderRecord().m_aNodeMatrices;
            ASSERT_LT(static_cast<size_t>(std::max(nLid, nBody)), aNodes.size());
            // The hinge is 18 above the case's foot and 12 behind its middle.
            EXPECT_NEAR(aNodes[static_cast<size_t>(nLid)].m_af[1][3] - aNodes[static_cast<size_t>(nBody)].m_af[1][3],
                        18.0f, 1.0f)
                << "frame " << i << ": the kit lies on its side";
            EXPECT_NEAR(aNodes[static_cast<size_t>(nBody)].m_af[1][3], p->m_vPosition.y, 1.0f);
        }
        GetBonusServices() = SBonusServices();
        ResetPropServices();
    }
    delete pManager;
    DestroyColladaFileManager();
    ClearLevelObjectBuilders();
}
