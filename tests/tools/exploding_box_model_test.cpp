// The exploding box's model as the content build makes it
// (tools/prop-models/make_exploding_box.py's source through qelbrin-mesh),
// on an exploding object: the parts' flags words tell the eight pieces from
// the whole box, only the pieces fly (each its own node, away from the
// box's middle), and the model draws the whole box at rest and the pieces
// once exploded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "game/objects/decor_objects.h"
#include "game/objects/exploding_instance.h"
#include "game/objects/level_object_factory.h"
#include "network/network_instance.h"
#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/level_object_harness.h"
#include "support/render_resources_fixture.h"

using namespace LevelObjectTest;

TEST(ExplodingBoxModelTest, OnlyTheEightFlaggedPiecesFlyAndTheMaskPicksTheWholeBoxOrThePieces)
{
    const std::filesystem::path Folder = std::filesystem::path(QELBRIN_DATA_DIR) / "ObjetCommun" / "Objects" /
                                         "Props" / "CaisseExplosive" / "Compiled";
    if (!std::filesystem::exists(Folder / "CaisseExplosive.cmh"))
        GTEST_SKIP() << "the data build made no exploding box (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        std::filesystem::copy_file(Entry.path(), Scope.Data(Entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    CServiceRecorder Services;
    ClearLevelObjectBuilders();
    RegisterDecorObjects();
    CreateInstanceEvent();
    {
        CFakeLevel Level;
        SarvelEngine::CreateColladaFileManager();
        auto* pManager = new CSarvelInstanceGameManager();
        pManager->CreateInstanceTable();

        Level.AddInstance(2, {100, 0, 200});
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(2)), kExplodingInstanceType}));
        auto* p = dynamic_cast<CExplodingInstance*>(Level.GetGame(2));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(pManager->CreateForInstance(p->m_nId, "CaisseExplosive.cmh", -1, -1, nullptr), nullptr);
        CSarvelInstanceGame* pModel = p->GetRenderModel();
        ASSERT_NE(pModel, nullptr);

        // The model: the whole box's parts (boards, bands) and the eight pieces.
        const int32_t nModel = pModel->GetModel();
        int nPieces = 0, nWhole = 0;
        for (int32_t i = 0; i < SarvelEngine::GetPolygonalPartCount(nModel); ++i)
        {
            const uint32_t nFlags = SarvelEngine::GetPolygonalPartFlags(nModel, i);
            (nFlags & SarvelEngine::kMeshPartFragmentBit ? nPieces : nWhole) += 1;
            EXPECT_NE(nFlags & kExplodingIntactMask, nFlags & kExplodingFragmentBit) << "part " << i;
        }
        EXPECT_EQ(nPieces, 8);
        EXPECT_EQ(nWhole, 2);

        p->Restart();
        p->UpdateVisual(kVisualEvaluatePose);
        EXPECT_EQ(pModel->m_nPartMask, kExplodingIntactMask);

        p->OnScriptMessage(Message(kExplodingMsgExplode, {int32_t(p->m_nId)}));
        ASSERT_EQ(p->GetState(), e_ExplodingFlying);
        const auto& aFragments = p->GetFragments();
        ASSERT_EQ(aFragments.size(), 8u);
        const std::set<int32_t> Nodes(p->GetFragmentNodes().begin(), p->GetFragmentNodes().end());
        EXPECT_EQ(Nodes.size(), 8u) << "each piece turns about its own node";
        // The middle over the pieces only: each piece leaves it outwards.
        float afMin[3] = {1e9f, 1e9f, 1e9f}, afMax[3] = {-1e9f, -1e9f, -1e9f};
        for (const SExplodingFragment& f : aFragments)
        {
            const float af[3] = {f.m_vRestPivot.x, f.m_vRestPivot.y, f.m_vRestPivot.z};
            for (int k = 0; k < 3; ++k)
            {
                afMin[k] = std::min(afMin[k], af[k]);
                afMax[k] = std::max(afMax[k], af[k]);
            }
        }
        // Pieces a box's half apart, about the object's place.
        EXPECT_NEAR(afMax[0] - afMin[0], 30.0f, 0.5f);
        EXPECT_NEAR((afMax[0] + afMin[0]) * 0.5f, 100.0f, 0.5f);
        EXPECT_NEAR((afMax[2] + afMin[2]) * 0.5f, 200.0f, 0.5f);
        for (const SExplodingFragment& f : aFragments)
        {
            EXPECT_GT((f.m_vRestPivot.x - 100.0f) * f.m_vVelocity.x, 0.0f);
            EXPECT_GT((f.m_vRestPivot.z - 200.0f) * f.m_vVelocity.z, 0.0f);
        }
        p->UpdateVisual(kVisualEvaluatePose);
        EXPECT_EQ(pModel->m_nPartMask, kExplodingFragmentBit);

        // Frame by frame the pieces' nodes move off their rest places in the
        // model's evaluated pose.
        for (int i = 0; i < 10; ++i)
        {
            Level.Frame(0.05f);
            SarvelEngine::EngineUpdate(true);
            p->Update();
            p->UpdateVisual(kVisualEvaluatePose);
        }
        const auto& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
        for (size_t i = 0; i < aFragments.size(); ++i)
        {
            const size_t nNode = static_cast<size_t>(p->GetFragmentNodes()[i]);
            ASSERT_LT(nNode, aNodes.size());
            const SVector3& r = aFragments[i].m_vRestPivot;
            const float dx = aNodes[nNode].m_af[0][3] - r.x, dz = aNodes[nNode].m_af[2][3] - r.z;
            EXPECT_GT(dx * dx + dz * dz, 20.0f * 20.0f) << "piece " << i;
        }

        delete pManager;
        SarvelEngine::DestroyColladaFileManager();
    }
    DestroyInstanceEvent();
    ClearLevelObjectBuilders();
}
