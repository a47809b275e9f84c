// The exploding box's model as the content build makes it
// (tools/prop-models/make_exploding_box.py's source through qelbrin-mesh),
// on an exploding object: the parts' flags words tell the eight pieces from
// the whole box, only the pieces fly (each its own node, away from the
// box's middle), the model draws the whole box at rest and the pieces once
// exploded, and the script's order to show the pieces shows them standing
// still where they rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <cstring>
#include <set>
#include <string>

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

namespace
{
// The built model copied into a resource scope's data root, and an exploding
// object at (100, 0, 200) of a fake level holding it.
class CExplodingBoxScene
{
  public:
    CExplodingBoxScene()
    {
        const std::filesystem::path Folder = std::filesystem::path(QELBRIN_DATA_DIR) / "ObjetCommun" / "Objects" /
                                             "Props" / "CaisseExplosive" / "Compiled";
        m_bBuilt = std::filesystem::exists(Folder / "CaisseExplosive.cmh");
        if (!m_bBuilt || !m_Scope.IsReady())
            return;
        for (const auto& Entry : std::filesystem::directory_iterator(Folder))
            std::filesystem::copy_file(Entry.path(), m_Scope.Data(Entry.path().filename().string()),
                                       std::filesystem::copy_options::overwrite_existing);
        ClearLevelObjectBuilders();
        RegisterDecorObjects();
        CreateInstanceEvent();
        m_pLevel = std::make_unique<CFakeLevel>();
        SarvelEngine::CreateColladaFileManager();
        m_pManager = new CSarvelInstanceGameManager();
        m_pManager->CreateInstanceTable();
        m_pLevel->AddInstance(2, {100, 0, 200});
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(m_pLevel->IdOf(2)), kExplodingInstanceType}));
        m_pObject = dynamic_cast<CExplodingInstance*>(m_pLevel->GetGame(2));
        if (m_pObject != nullptr)
            m_pManager->CreateForInstance(m_pObject->m_nId, "CaisseExplosive.cmh", -1, -1, nullptr);
    }
    ~CExplodingBoxScene()
    {
        if (m_pLevel == nullptr)
            return;
        delete m_pManager;
        SarvelEngine::DestroyColladaFileManager();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
    }
    CExplodingBoxScene(const CExplodingBoxScene&) = delete;
    CExplodingBoxScene& operator=(const CExplodingBoxScene&) = delete;

    // One frame of the running game for the object: update, then its pose.
    void Frame(float p_fStep)
    {
        m_pLevel->Frame(p_fStep);
        SarvelEngine::EngineUpdate(true);
        m_pObject->Update();
        m_pObject->UpdateVisual(kVisualEvaluatePose);
    }

    bool m_bBuilt = false;
    ResourceTest::CResourceScope m_Scope;
    CServiceRecorder m_Services;
    std::unique_ptr<CFakeLevel> m_pLevel;
    CSarvelInstanceGameManager* m_pManager = nullptr;
    CExplodingInstance* m_pObject = nullptr;
};
} // namespace

TEST(ExplodingBoxModelTest, OnlyTheEightFlaggedPiecesFlyAndTheMaskPicksTheWholeBoxOrThePieces)
{
    CExplodingBoxScene Scene;
    if (!Scene.m_bBuilt)
        GTEST_SKIP() << "the data build made no exploding box (no Assimp)";
    ASSERT_TRUE(Scene.m_Scope.IsReady());
    {
        CExplodingInstance* p = Scene.m_pObject;
        ASSERT_NE(p, nullptr);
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
            Scene.Frame(0.05f);
        const auto& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
        for (size_t i = 0; i < aFragments.size(); ++i)
        {
            const size_t nNode = static_cast<size_t>(p->GetFragmentNodes()[i]);
            ASSERT_LT(nNode, aNodes.size());
            const SVector3& r = aFragments[i].m_vRestPivot;
            const float dx = aNodes[nNode].m_af[0][3] - r.x, dz = aNodes[nNode].m_af[2][3] - r.z;
            EXPECT_GT(dx * dx + dz * dz, 20.0f * 20.0f) << "piece " << i;
        }
    }
}

TEST(ExplodingBoxModelTest, TheOrderToShowThePiecesShowsThemStandingStillWhereTheyRest)
{
    CExplodingBoxScene Scene;
    if (!Scene.m_bBuilt)
        GTEST_SKIP() << "the data build made no exploding box (no Assimp)";
    ASSERT_TRUE(Scene.m_Scope.IsReady());
    CExplodingInstance* p = Scene.m_pObject;
    ASSERT_NE(p, nullptr);
    CSarvelInstanceGame* pModel = p->GetRenderModel();
    ASSERT_NE(pModel, nullptr);
    p->Restart();
    Scene.Frame(0.05f);
    const std::vector<SMatrix34> aRest = pModel->GetRenderRecord().m_aNodeMatrices;

    // An unknown type set before is reported again by the order.
    const int32_t nId = int32_t(p->m_nId);
    p->OnScriptMessage(Message(kExplodingMsgType, {nId, 2}));
    p->OnScriptMessage(Message(kExplodingMsgShowPieces, {nId}));
    EXPECT_EQ(Scene.m_Services.CountReports("Unknow type for exploding object"), 2);
    for (int i = 0; i < 20; ++i)
        Scene.Frame(0.05f);

    // The model draws the eight pieces and nothing of the whole box ...
    const int32_t nModel = pModel->GetModel();
    int nDrawn = 0;
    for (int32_t i = 0; i < SarvelEngine::GetPolygonalPartCount(nModel); ++i)
    {
        const uint32_t nFlags = SarvelEngine::GetPolygonalPartFlags(nModel, i);
        const bool bPiece = (nFlags & kExplodingFragmentBit) != 0;
        EXPECT_EQ((nFlags & pModel->m_nPartMask) != 0, bPiece) << "part " << i;
        nDrawn += bPiece ? 1 : 0;
    }
    EXPECT_EQ(nDrawn, 8);
    EXPECT_EQ(pModel->m_fFade, 0.0f) << "fully shown";
    // ... where they rest, a second on: the object has not exploded.
    EXPECT_EQ(p->GetState(), e_ExplodingIntact);
    const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
    ASSERT_EQ(aNodes.size(), aRest.size());
    for (size_t n = 0; n < aNodes.size(); ++n)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(aNodes[n].m_af[r][c], aRest[n].m_af[r][c], 1e-3f) << "node " << n;

    // A restart shows the whole box again.
    p->OnScriptMessage(Message(kExplodingMsgRestart, {nId}));
    Scene.Frame(0.05f);
    EXPECT_EQ(pModel->m_nPartMask, kExplodingIntactMask);
}

// The model is a mesh file (z up) on a placed box with the world's axes: the
// box stands on its place, its upper pieces (the source's fragments 2, 3, 6
// and 7, above its middle) above the object's point and the others below,
// whole, exploding and back again; a box turned about the vertical turns
// its model with it.
TEST(ExplodingBoxModelTest, TheBoxStandsUpOnItsPlaceWholeAndInPieces)
{
    CExplodingBoxScene Scene;
    if (!Scene.m_bBuilt)
        GTEST_SKIP() << "the data build made no exploding box (no Assimp)";
    ASSERT_TRUE(Scene.m_Scope.IsReady());
    CExplodingInstance* p = Scene.m_pObject;
    ASSERT_NE(p, nullptr);
    CSarvelInstanceGame* pModel = p->GetRenderModel();
    ASSERT_NE(pModel, nullptr);
    // A quarter turn about the vertical: the box's x axis along world -z.
    const float aafYaw[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    p->Restart();
    std::memcpy(p->m_aafRotation, aafYaw, sizeof(aafYaw));
    Scene.Frame(0.05f);
    auto PieceHeights = [&](const char* p_szWhen)
    {
        const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
        for (int k = 0; k < 8; ++k)
        {
            const std::string sName = "fragment_" + std::to_string(k);
            const int32_t nNode = p->GetBoneIndex(sName.c_str());
            ASSERT_GE(nNode, 0) << sName;
            ASSERT_LT(static_cast<size_t>(nNode), aNodes.size());
            const float y = aNodes[static_cast<size_t>(nNode)].m_af[1][3];
            if (k & 2)
                EXPECT_NEAR(y, 15.0f, 1.0f) << sName << " " << p_szWhen;
            else
                EXPECT_NEAR(y, -15.0f, 1.0f) << sName << " " << p_szWhen;
        }
    };
    PieceHeights("at rest");
    // The model's axes: the mesh file's up is the world's, its x the box's.
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_NEAR(pModel->m_aafRotation[2][j], j == 1 ? 1.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(pModel->m_aafRotation[0][j], aafYaw[0][j], 1e-5f);
    }

    // Exploded, the pieces leave from where the standing box holds them:
    // the upper ones start above the middle.
    p->OnScriptMessage(Message(kExplodingMsgExplode, {int32_t(p->m_nId)}));
    ASSERT_EQ(p->GetFragments().size(), 8u);
    for (size_t i = 0; i < p->GetFragments().size(); ++i)
    {
        const int32_t nNode = p->GetFragmentNodes()[i];
        const bool bUpper = nNode == p->GetBoneIndex("fragment_2") || nNode == p->GetBoneIndex("fragment_3") ||
                            nNode == p->GetBoneIndex("fragment_6") || nNode == p->GetBoneIndex("fragment_7");
        EXPECT_NEAR(p->GetFragments()[i].m_vRestPivot.y, bUpper ? 15.0f : -15.0f, 1.0f) << "node " << nNode;
    }
    // Back again after the fade and the wait, it stands as before.
    for (int i = 0; i < 200 && p->GetState() != e_ExplodingIntact; ++i)
        Scene.Frame(0.05f);
    ASSERT_EQ(p->GetState(), e_ExplodingIntact);
    Scene.Frame(0.05f);
    PieceHeights("back");
}
