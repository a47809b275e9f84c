// Static instances from the pathfinding test level's LOD file
// (data/Levels/PathTest/PathTest.lod): its placements, their cells, which are
// evaluated by distance, and the world's activity by distance; the material
// gallery's objects made active from its start camera.
#include <gtest/gtest.h>

#include <memory>

#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "platform/whole_file.h"
#include "render/engine/engine_view.h"
#include "scene/instances/instance_files.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/static_instance_manager.h"

namespace
{

class StaticInstancesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        InitCollision(kCollisionGatheredCells);
        m_pWorld = std::make_unique<CVantorWorld>("Levels/PathTest/PathTest");
        m_pClock = std::make_unique<CGameClock>(0, 0, 16, CGameClock::DEFAULT_BLOCK_CLASSES);
        m_pRender = std::make_unique<CSarvelInstanceGameManager>();
        m_pRender->CreateInstanceTable();
        m_pStatic = std::make_unique<CStaticInstanceManager>("Levels/PathTest/PathTest.gel");
        const float afCentre[4] = {0, 0, 0, 1};
        SarvelEngine::SetEngineViewSphere(0, afCentre, 1.0e6f);
    }
    void TearDown() override
    {
        SarvelEngine::DisableEngineViews();
        m_pStatic.reset();
        m_pRender.reset();
        m_pClock.reset();
        m_pWorld.reset();
        SetDataRoot(nullptr);
    }
    std::unique_ptr<CVantorWorld> m_pWorld;
    std::unique_ptr<CGameClock> m_pClock;
    std::unique_ptr<CSarvelInstanceGameManager> m_pRender;
    std::unique_ptr<CStaticInstanceManager> m_pStatic;
};

} // namespace

TEST(LodFile, GroupsPlacementsAndLongLines)
{
    EXPECT_EQ(LodFileName("Levels/A/A.gel"), "Levels/A/A.lod");
    std::vector<SLodGroup> aGroups;
    const std::string sLong = "1 " + std::string(600, 'x') + "\n";
    ASSERT_TRUE(ParseLodFile("2\nignored\n1 A\\B\\c.cmh\n2 0 0 0 2 0 0 0 2 1 2 3\nignored\n" + sLong +
                                 "1 0 0 0 1 0 0 0 1 9 9 9\n\n",
                             aGroups));
    ASSERT_EQ(aGroups.size(), 2u);
    EXPECT_EQ(aGroups[0].m_sModel, "A/B/c.cmh");
    ASSERT_EQ(aGroups[0].m_aPlacements.size(), 1u);
    EXPECT_FLOAT_EQ(aGroups[0].m_aPlacements[0].m_aafRows[1][1], 2.0f);
    EXPECT_FLOAT_EQ(aGroups[0].m_aPlacements[0].m_vPosition.z, 3.0f);
    // The 600-character line is cut at 511: its rest is read as the placement
    // line, which is not twelve numbers.
    EXPECT_EQ(aGroups[1].m_aPlacements.size(), 0u);
    EXPECT_FALSE(ParseLodFile("", aGroups));
}

TEST_F(StaticInstancesTest, TheLevelsLodFilePlacesItsModelsInTheirCells)
{
    m_pStatic->AddStaticInstances("PathTest");
    ASSERT_EQ(m_pStatic->GetCount(), 3);
    // The list holds the newest first: the wreck, then the two rocks.
    const SStaticInstance* p = m_pStatic->GetFirst();
    ASSERT_NE(p->m_pModel, nullptr);
    EXPECT_FLOAT_EQ(p->m_pModel->m_vPosition.x, 600.0f);
    EXPECT_EQ(p->m_fRadius, 0.0f); // the model file is not there: kept without model data
    EXPECT_EQ(p->m_fSphereRadius, -1.0f);
    // Identity rows stand the model up like scenery at yaw 0: the mesh file's
    // up (z) is the world's y.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(p->m_pModel->m_aafRotation[i][j], kMeshFileToWorldRows[i][j]) << i << "," << j;
    p = p->m_pNext;
    EXPECT_FLOAT_EQ(p->m_pModel->m_vPosition.x, -400.0f);
    EXPECT_FLOAT_EQ(p->m_pModel->m_fMaxScale, 2.0f);
    // Rows "0 0 2 / 0 1 0 / -1 0 0" (a quarter turn about y, twice as long
    // along the world's z) follow the stand-up: the mesh's x lies along the
    // world's z at twice its length, its forward (-y) along -x, its up on y.
    const float aafTurned[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(p->m_pModel->m_aafRotation[i][j], aafTurned[i][j]) << i << "," << j;
    EXPECT_FLOAT_EQ(p->m_pModel->m_afScale[0], 2.0f);
    EXPECT_FLOAT_EQ(p->m_pModel->m_afScale[1], 1.0f);
    EXPECT_FLOAT_EQ(p->m_pModel->m_afScale[2], 1.0f);
    EXPECT_EQ(p->m_pModel->m_nPlacementCell, m_pWorld->FindPlacementCell({-400, 50, -1500}));
    m_pStatic->BuildCellLists();
    EXPECT_EQ(m_pStatic->GetCellCount(0), 3);
    // Decoration never moves: each placement is a still shadow caster, while
    // a model made for a world object is not.
    for (p = m_pStatic->GetFirst(); p != nullptr; p = p->m_pNext)
        EXPECT_NE(p->m_pModel->GetRenderRecord().m_nFlags & SarvelEngine::e_RenderInstance_StillCaster, 0);
    CSarvelInstanceGame* pObject = m_pRender->LoadMesh("Meshes/crate.msh", 1, 1, nullptr);
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->GetRenderRecord().m_nFlags & SarvelEngine::e_RenderInstance_StillCaster, 0);

    // After the first frame the command changes nothing.
    m_pClock->m_nFrameCount = 1;
    m_pStatic->AddStaticInstances("PathTest");
    EXPECT_EQ(m_pStatic->GetCount(), 3);
}

TEST_F(StaticInstancesTest, ThirdPersonDistancesFollowTheDetailFlag)
{
    m_pStatic->AddStaticInstances("PathTest");
    m_pStatic->BuildCellLists();
    // The rocks 7000 and 7011 away, the wreck beyond 10000.
    const SVector3 vCamera = {-400, 0, -8500};
    m_pStatic->SetCameraPoint(&vCamera);
    m_pStatic->SetDetail(false);
    m_pStatic->UpdateInstances();
    EXPECT_EQ(m_pStatic->GetTransformed(), 2);
    const SVector3 vFar = {-400, 0, -9500}; // 8000 and more from everything
    m_pStatic->SetCameraPoint(&vFar);
    m_pStatic->UpdateInstances();
    EXPECT_EQ(m_pStatic->GetTransformed(), 0);
    m_pStatic->SetDetail(true);
    m_pStatic->UpdateInstances();
    EXPECT_EQ(m_pStatic->GetTransformed(), 2);
}

TEST_F(StaticInstancesTest, WorldActivityMakesCellsActiveByTheirPlacements)
{
    m_pStatic->AddStaticInstances("PathTest");
    m_pStatic->BuildCellLists();
    const SVector3 vNear = {0, 0, 0};
    m_pStatic->SetCameraPoint(&vNear);
    m_pStatic->UpdateWorldActivity(9000.0f);
    EXPECT_TRUE(m_pStatic->IsCellActive(0));
    const SVector3 vFar = {0, 0, 20000};
    m_pStatic->SetCameraPoint(&vFar);
    m_pStatic->UpdateWorldActivity(9000.0f);
    EXPECT_FALSE(m_pStatic->IsCellActive(0));
    // The per-cell pass (not third person) visits only active cells.
    m_pStatic->SetThirdPerson(false);
    m_pStatic->SetPlayersCentre({-600, 0, -1500});
    m_pStatic->UpdateInstances();
    EXPECT_EQ(m_pStatic->GetTransformed(), 0);
    m_pStatic->SetCameraPoint(&vNear);
    m_pStatic->UpdateWorldActivity(9000.0f);
    m_pStatic->UpdateInstances();
    EXPECT_EQ(m_pStatic->GetTransformed(), 2); // the wreck is more than 3000 from the players
}

TEST_F(StaticInstancesTest, SmallObjectsOfActiveCellsAreShownOnlyCloser)
{
    m_pStatic->AddStaticInstances("PathTest");
    m_pStatic->BuildCellLists();
    const SVector3 vCamera = {0, 0, 0};
    m_pStatic->SetCameraPoint(&vCamera);
    // A world instance with a render instance of radius 0, and one without.
    m_pWorld->AllocateInstanceTable(8);
    m_pRender->CreateInstanceTable();
    CVantorInstance Small, Plain;
    Small.m_nId = 0x01000001;
    Plain.m_nId = 0x01000002;
    for (CVantorInstance* p : {&Small, &Plain})
    {
        p->m_nPlacementCell = 0;
        m_pWorld->SetInstance(p);
    }
    m_pRender->CreateForInstance(Small.m_nId, "Models/Decor/NoSuchModel.cmh", 1, 1, nullptr);
    auto Shown = [&](CVantorInstance& p_rInstance, float p_fZ) {
        p_rInstance.m_vPosition = {0, 0, p_fZ};
        p_rInstance.m_nVisitStamp = -1;
        m_pWorld->m_pActiveList = nullptr;
        m_pStatic->UpdateWorldActivity(9000.0f);
        bool bFound = false;
        for (CVantorInstance* p = m_pWorld->m_pActiveList; p; p = p->m_pNextActive)
            bFound = bFound || p == &p_rInstance;
        return bFound;
    };
    EXPECT_TRUE(Shown(Small, 4000.0f)); // 9000 - 5000
    EXPECT_FALSE(Shown(Small, 4100.0f));
    EXPECT_TRUE(Shown(Plain, 8900.0f));
    EXPECT_EQ(Plain.m_nDistanceMask, 0xFFFFF); // beyond 4000: the far level of detail
    m_pWorld->m_apInstances[1] = m_pWorld->m_apInstances[2] = nullptr;
    m_pWorld->m_pActiveList = nullptr;
}

namespace
{
// The material gallery as the game opens it: its world, its LOD file, and
// its scenery at the places its ".cin" gives them.
class GalleryActivityTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        InitCollision(kCollisionGatheredCells);
        m_pWorld = std::make_unique<CVantorWorld>("Levels/MaterialGallery/MaterialGallery");
        m_pClock = std::make_unique<CGameClock>(0, 0, 16, CGameClock::DEFAULT_BLOCK_CLASSES);
        m_pRender = std::make_unique<CSarvelInstanceGameManager>();
        m_pRender->CreateInstanceTable();
        m_pStatic = std::make_unique<CStaticInstanceManager>("Levels/MaterialGallery/MaterialGallery.gel");
        const float afCentre[4] = {0, 0, 0, 1};
        SarvelEngine::SetEngineViewSphere(0, afCentre, 1.0e6f);
    }
    void TearDown() override
    {
        // The test's own objects leave their cells and the world's table first.
        for (auto& p : m_apObjects)
            p->RemoveFromWorldCell();
        if (m_pWorld)
            for (CVantorInstance*& p : m_pWorld->m_apInstances)
                for (auto& q : m_apObjects)
                    if (p == q.get())
                        p = nullptr;
        SarvelEngine::DisableEngineViews();
        m_pStatic.reset();
        m_pRender.reset();
        m_pClock.reset();
        m_pWorld.reset();
        m_apObjects.clear();
        SetDataRoot(nullptr);
    }
    std::vector<std::unique_ptr<CVantorInstance>> m_apObjects;
    std::unique_ptr<CVantorWorld> m_pWorld;
    std::unique_ptr<CGameClock> m_pClock;
    std::unique_ptr<CSarvelInstanceGameManager> m_pRender;
    std::unique_ptr<CStaticInstanceManager> m_pStatic;
};
} // namespace

// Scenery is drawn only once the activity pass puts it in the world's active
// list, which takes a placement of the level's LOD file in its cell near the
// camera: the gallery's LOD file gives its one cell that placement.
TEST_F(GalleryActivityTest, EveryGalleryObjectIsActiveAndShownFromTheStartCamera)
{
    std::vector<uint8_t> aBytes;
    ASSERT_TRUE(ReadWholeFile(QELBRIN_DATA_DIR "/Levels/MaterialGallery/MaterialGallery.cin", aBytes, 1u << 20));
    SCinFile File;
    std::string sWhy;
    ASSERT_TRUE(ReadCinFile(aBytes, File, sWhy)) << sWhy;
    std::vector<std::unique_ptr<CVantorInstance>>& apObjects = m_apObjects;
    for (const SCinGroup& G : File.m_aGroups)
        for (const SCinInstance& I : G.m_aInstances)
        {
            auto p = std::make_unique<CVantorInstance>();
            p->m_nId = I.m_nId;
            p->m_vPosition = {I.m_afPosition[0], I.m_afPosition[1], I.m_afPosition[2]};
            apObjects.push_back(std::move(p));
        }
    ASSERT_EQ(apObjects.size(), 12u) << "one object per material";
    m_pWorld->AllocateInstanceTable(32);
    for (auto& p : apObjects)
    {
        // As the scenery loader leaves them: placed in their cell, always visible.
        p->Init();
        p->AddToWorldCell(nullptr);
        p->m_nFlags |= kVantorFlagAlwaysVisible;
        ASSERT_GE(p->m_nPlacementCell, 0) << std::hex << p->m_nId;
        ASSERT_TRUE(m_pWorld->SetInstance(p.get()));
    }
    // What the level script's init posts (1198), then the start of play.
    m_pStatic->AddStaticInstances("MaterialGallery");
    EXPECT_GT(m_pStatic->GetCount(), 0);
    m_pStatic->BuildCellLists();
    const SVector3 vCamera = {0, 300, -1500}; // the level's camera point
    m_pStatic->SetCameraPoint(&vCamera);
    m_pWorld->BeginVisibility(&vCamera, nullptr, nullptr, nullptr);
    m_pStatic->UpdateWorldActivity(7500.0f);
    for (auto& p : apObjects)
    {
        bool bActive = false;
        for (CVantorInstance* q = m_pWorld->m_pActiveList; q != nullptr; q = q->m_pNextActive)
            bActive = bActive || q == p.get();
        EXPECT_TRUE(bActive) << std::hex << p->m_nId;
        EXPECT_NE(p->m_nFlags & kVantorFlagVisible, 0u) << std::hex << p->m_nId;
    }
}
