// Game render instances and their manager: path prefixes, shared models, the
// modelling tool's axes, the instance table, owners, decor models.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/texture_loading.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/model/capture_store.h"
#include "scene/world/collision.h"
#include "scene/world/run_time_instances.h"
#include "scene/world/vantor_world.h"
#include "support/instance_file_writer.h"
#include "support/render_resources_fixture.h"
#include "support/world_fixture.h"

using namespace SarvelEngine;

namespace
{

// A game object: it has a class code, answers transitions and custom keys,
// and counts the evaluations asked of it.
class CFakeGameObject : public CVantorInstance, public IAnimTransitionSource, public CVantorMocapCustomKeyPlayer
{
  public:
    const uint16_t* GetGameClassCode() override { return &m_nClassCode; }
    bool GetAnimTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlend, int32_t p_nArgument) override
    {
        m_nAsked = p_nFrom * 100 + p_nTo * 10 + p_nArgument;
        *p_pfBlend = 0.5f;
        return true;
    }
    void OnAnimCustomKey(float, uint16_t p_nValue, const uint8_t*, size_t) override { m_nKey = p_nValue; }
    void UpdateVisual(uint32_t p_nFlags) override
    {
        ++m_nVisuals;
        if (m_pModel != nullptr)
            m_pModel->UpdateVisual(p_nFlags);
    }
    uint16_t m_nClassCode = 3;
    int32_t m_nAsked = -1;
    int32_t m_nKey = -1;
    int32_t m_nVisuals = 0;
    CSarvelInstanceGame* m_pModel = nullptr;
};

class GameInstanceManagerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld(nullptr);
        ASSERT_TRUE(m_pWorld->SetGeometry(WorldTest::TwoCellWorld()));
        m_pWorld->AllocateInstanceTable(8);
        ClearPathPrefixes();
        SetDecorFrameMode(0);
        Save("Models/box.msh");
        CreateColladaFileManager();
        m_pManager = new CSarvelInstanceGameManager();
        m_pManager->CreateInstanceTable();
    }
    void TearDown() override
    {
        delete m_pManager;
        DestroyColladaFileManager();
        ClearPathPrefixes();
        delete m_pWorld;
    }
    void Save(const std::string& p_sPath)
    {
        const std::string sFull = m_Scope.Data(p_sPath);
        std::filesystem::create_directories(std::filesystem::path(sFull).parent_path());
        ASSERT_TRUE(InstanceTest::SaveBytes(
            sFull, InstanceTest::BuildBoxModel({{"poly_col_box", {-10, 0, -10}, {10, 20, 10}}})));
    }
    ResourceTest::CResourceScope m_Scope;
    CVantorWorld* m_pWorld = nullptr;
    CSarvelInstanceGameManager* m_pManager = nullptr;
};

} // namespace

TEST_F(GameInstanceManagerTest, PathPrefixesResolveToTheFirstExistingFile)
{
    std::string s;
    ResolveCompiledPath(s, "Models/box.msh");
    EXPECT_EQ(s, "Models/box.msh");
    ResolveCompiledPath(s, "Models/none.msh");
    EXPECT_EQ(s, "Models/none.msh"); // only the empty prefix: unchanged either way
    Save("compiled/Models/other.msh");
    ASSERT_TRUE(PushPathPrefix("compiled/"));
    ResolveCompiledPath(s, "Models/other.msh");
    EXPECT_EQ(s, "compiled/Models/other.msh");
    ResolveCompiledPath(s, "Models/box.msh");
    EXPECT_EQ(s, "Models/box.msh"); // the empty prefix comes first
    for (int i = GetPathPrefixCount(); i < kPathPrefixCapacity; ++i)
        EXPECT_TRUE(PushPathPrefix(std::string(300, 'p').c_str())); // kept to 255 characters
    EXPECT_FALSE(PushPathPrefix("ninth/"));
    EXPECT_EQ(GetPathPrefixCount(), kPathPrefixCapacity);
}

TEST_F(GameInstanceManagerTest, InstancesOfOnePathShareOneModelTurnedIntoTheEngineAxes)
{
    CSarvelInstanceGame* a = m_pManager->LoadMesh("Models/box.msh", 3, 2, nullptr);
    CSarvelInstanceGame* b = m_pManager->LoadMesh("Models/box.msh", -1, -1, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_GE(a->GetModel(), 0);
    EXPECT_EQ(a->GetModel(), b->GetModel());
    std::printf("two game instances of Models/box.msh: model handles %d and %d\n", a->GetModel(), b->GetModel());
    EXPECT_EQ(a->GetAnimPlayer()->GetLayerCount(), 3);
    EXPECT_EQ(a->GetAnimPlayer()->GetQueueLength(), 2);
    EXPECT_EQ(b->GetAnimPlayer()->GetLayerCount(), SarvelEngine::kAnimDefaultLayers);
    EXPECT_EQ(b->GetAnimPlayer()->GetQueueLength(), SarvelEngine::kAnimDefaultQueueLength);
    // The mesh file's side, backward and up axes on the world's x, -z and y.
    const float aafWanted[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a->m_aafRotation[r][c], aafWanted[r][c], 1e-5f) << r << c;
    EXPECT_EQ(a->m_nFlags, uint32_t(e_VantorKindRenderInstance | 0x20u));
    EXPECT_EQ(a->m_nId, kVantorInstanceNoId);
    EXPECT_EQ(a->m_nPlacementCell, 0);
    EXPECT_EQ(m_pManager->GetCreatedCount(), 2);
    // A model that cannot be loaded: an instance with handle -1, shared as well.
    CSarvelInstanceGame* c = m_pManager->LoadMesh("Models/missing.msh", -1, -1, nullptr);
    CSarvelInstanceGame* d = m_pManager->LoadMesh("Models/missing.msh", -1, -1, nullptr);
    EXPECT_EQ(c->GetModel(), -1);
    EXPECT_EQ(d->GetModel(), -1);
    EXPECT_FALSE(c->IsCollidable());
    // Both paths sit in the level's one table, beside the animation stores.
    int32_t nModel = -2;
    ASSERT_TRUE(GetColladaFileManager()->FindModel("models\\BOX.msh", &nModel));
    EXPECT_EQ(nModel, a->GetModel());
    EXPECT_EQ(GetColladaFileManager()->Find("Models/box.msh"), nullptr); // not an object entry
    EXPECT_EQ(GetColladaFileManager()->GetCount(), 2);
}

TEST_F(GameInstanceManagerTest, AFullTableLeavesTheModelUnsharedWithoutATableEachLoads)
{
    DestroyColladaFileManager();
    CreateColladaFileManager(1);
    Save("Models/other.msh");
    CSarvelInstanceGame* a = m_pManager->LoadMesh("Models/box.msh", -1, -1, nullptr);
    testing::internal::CaptureStderr();
    CSarvelInstanceGame* b = m_pManager->LoadMesh("Models/other.msh", -1, -1, nullptr);
    const std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(sErr.find("ColladaFileManager : plus de place pour stocker les objets max = 1"), std::string::npos)
        << sErr;
    CSarvelInstanceGame* c = m_pManager->LoadMesh("Models/other.msh", -1, -1, nullptr);
    ASSERT_GE(b->GetModel(), 0);
    EXPECT_NE(b->GetModel(), c->GetModel()); // unshared: loaded again
    EXPECT_EQ(m_pManager->LoadMesh("Models/box.msh", -1, -1, nullptr)->GetModel(), a->GetModel());
    DestroyColladaFileManager();
    CSarvelInstanceGame* d = m_pManager->LoadMesh("Models/box.msh", -1, -1, nullptr);
    EXPECT_GE(d->GetModel(), 0);
    EXPECT_NE(d->GetModel(), a->GetModel());
}

TEST_F(GameInstanceManagerTest, TheTableFollowsWorldIdsAndOwners)
{
    EXPECT_EQ(m_pManager->GetCapacity(), 8 + kInstanceTableExtra);
    auto* pObject = new CFakeGameObject();
    pObject->m_nId = 0x01000003;
    pObject->m_vPosition = {-500, 0, 40};
    ASSERT_TRUE(m_pWorld->SetInstance(pObject)); // the world owns it
    CSarvelInstanceGame* p = m_pManager->CreateForInstance(0x01000003, "Models/box.msh", -1, -1, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_pManager->Get(0x01000003), p);
    EXPECT_EQ(GetSarvelInstanceGame(0x02000003), p); // the index part names it
    EXPECT_EQ(m_pManager->Get(kVantorInstanceNoId), nullptr);
    EXPECT_EQ(p->m_nId, 0x01000003u);
    EXPECT_EQ(p->m_pOwner, pObject);
    EXPECT_EQ(p->m_pGameOwner, nullptr); // only SetOwner makes a game owner
    EXPECT_EQ(p->m_vPosition.x, -500.0f);
    EXPECT_EQ(p->m_vPosition.z, 40.0f);
    m_pManager->SetOwner(0x01000003, pObject);
    EXPECT_EQ(p->m_pGameOwner, pObject);
    pObject->m_pModel = p;
    float fBlend = 0.0f;
    EXPECT_TRUE(p->GetTransition(1, 2, &fBlend, 3));
    EXPECT_EQ(pObject->m_nAsked, 123);
    EXPECT_EQ(fBlend, 0.5f);
    p->OnAnimCustomKey(0.5f, 77, nullptr, 0);
    EXPECT_EQ(pObject->m_nKey, 77);
    // A stale record is refreshed through the owner.
    EngineUpdate(true);
    EXPECT_TRUE(p->IsCollidable());
    EXPECT_EQ(pObject->m_nVisuals, 1);
    EXPECT_EQ(p->m_nEvaluatedFrame, GetEngineFrameCounter());
    // Ids beyond the table are refused, not written.
    CSarvelInstanceGame* pFar = m_pManager->CreateForInstance(0x01100000, "Models/box.msh", -1, -1, nullptr);
    ASSERT_NE(pFar, nullptr);
    EXPECT_EQ(m_pManager->Get(0x01100000), nullptr);
    EXPECT_FALSE(m_pManager->SetInstance(0x01100000, pFar));
    EXPECT_FALSE(m_pManager->LoadAnimFile(0x01000005, "Anims/none.big", 0)); // no instance there
    // Without a layered player the rest-pose stand-in loads no animation set.
    EXPECT_FALSE(m_pManager->LoadAnimFile(0x01000003, "Anims/none.big", 0));
}

TEST_F(GameInstanceManagerTest, RunTimeIdsTakeTheEntriesBeyondTheWorldUntilTheyRunOut)
{
    // The first one follows the world's eight instances; an object made with
    // it is kept and has no world instance to follow.
    const uint32_t nFirst = m_pManager->TakeRunTimeId();
    EXPECT_EQ(nFirst, 8u);
    CSarvelInstanceGame* p = m_pManager->CreateForInstance(nFirst, "Models/box.msh", -1, -1, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_pManager->Get(nFirst), p);
    EXPECT_EQ(p->m_pOwner, nullptr);
    // An entry a caller filled by itself is passed over.
    ASSERT_TRUE(m_pManager->SetInstance(10, p));
    EXPECT_EQ(m_pManager->TakeRunTimeId(), 9u);
    EXPECT_EQ(m_pManager->TakeRunTimeId(), 11u);
    for (int32_t i = 12; i < 8 + kInstanceTableExtra; ++i)
        ASSERT_EQ(m_pManager->TakeRunTimeId(), uint32_t(i));
    EXPECT_EQ(m_pManager->TakeRunTimeId(), kVantorInstanceNoId);
    // A new table gives them again.
    m_pManager->CreateInstanceTable();
    EXPECT_EQ(m_pManager->TakeRunTimeId(), 8u);
    // An id whose world entry an object made while the level runs holds is
    // passed over too: the world and the table never share one between two.
    ASSERT_TRUE(AddRunTimeInstance(*m_pWorld, new WorldTest::CFakeInstance(9)));
    EXPECT_EQ(m_pManager->TakeRunTimeId(), 10u);
}

TEST_F(GameInstanceManagerTest, DecorModelsTakeTheirFoldersAndStopAtSixtyFour)
{
    std::string sFolder;
    EXPECT_TRUE(BuildDecorFolder("Data/Level3/Decor/rock.mb", sFolder));
    EXPECT_EQ(sFolder, "../../Level3_hd/compiled/");
    EXPECT_TRUE(BuildDecorFolder("a\\Level4\\Decor/rock.mb", sFolder));
    EXPECT_EQ(sFolder, "../../Level4_hd/compiled/");
    EXPECT_FALSE(BuildDecorFolder("Decor/rock.mb", sFolder));
    EXPECT_FALSE(BuildDecorFolder("x/" + std::string(600, 'f') + "/y/rock.mb", sFolder));
    Save("Data/Level3/Decor/rock.msh");
    SetMaterialPath(0, "mat0/");
    SetTexturePath(1, "tex1/");
    ASSERT_TRUE(m_pManager->AddDecor("Data/Level3/Decor/rock.msh"));
    EXPECT_STREQ(GetMaterialPath(0), "mat0/");
    EXPECT_STREQ(GetTexturePath(1), "tex1/");
    EXPECT_FALSE(m_pManager->AddDecor("rock.msh")); // no folder two levels up
    for (int i = 1; i < kDecorCapacity; ++i)
        ASSERT_TRUE(m_pManager->AddDecor("Data/Level3/Decor/rock.msh"));
    EXPECT_EQ(m_pManager->GetDecorCount(), kDecorCapacity);
    EXPECT_FALSE(m_pManager->AddDecor("Data/Level3/Decor/rock.msh"));
    EXPECT_EQ(m_pManager->GetDecorCount(), kDecorCapacity);
    SetMaterialPath(0, "");
    SetTexturePath(1, "");
    // Drawn each frame, not in frame mode 1.
    EngineUpdate(true);
    SetDecorFrameMode(1);
    m_pManager->DrawDecor();
    EXPECT_NE(m_pManager->GetDecor(0)->m_nEvaluatedFrame, GetEngineFrameCounter());
    SetDecorFrameMode(0);
    m_pManager->DrawDecor();
    EXPECT_EQ(m_pManager->GetDecor(0)->m_nEvaluatedFrame, GetEngineFrameCounter());
}

// An instance the manager already owns, given again, is refused (owned once,
// deleted once); game instances drop the world instance they follow when the
// world closes before the manager.
TEST_F(GameInstanceManagerTest, AnOwnedInstanceGivenAgainIsRefusedAndOwnersGoWithTheWorld)
{
    CSarvelInstanceGame* p = m_pManager->LoadMesh("Models/box.msh", -1, -1, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_pManager->LoadMesh("Models/box.msh", -1, -1, p), nullptr);
    EXPECT_EQ(m_pManager->CreateForInstance(0x01000002, "Models/box.msh", -1, -1, p), nullptr);
    EXPECT_EQ(m_pManager->GetCreatedCount(), 1);
    // An instance of the caller's, given once, is taken.
    EXPECT_EQ(m_pManager->LoadMesh("Models/box.msh", -1, -1, new CSarvelInstanceGame()) != nullptr, true);
    EXPECT_EQ(m_pManager->GetCreatedCount(), 2);

    auto* pObject = new CFakeGameObject();
    pObject->m_nId = 0x01000003;
    ASSERT_TRUE(m_pWorld->SetInstance(pObject));
    CSarvelInstanceGame* q = m_pManager->CreateForInstance(0x01000003, "Models/box.msh", -1, -1, nullptr);
    m_pManager->SetOwner(0x01000003, pObject);
    ASSERT_EQ(q->m_pOwner, pObject);
    delete m_pWorld; // deletes the game object
    m_pWorld = nullptr;
    EXPECT_EQ(q->m_pOwner, nullptr);
    EXPECT_EQ(q->m_pGameOwner, nullptr);
}
