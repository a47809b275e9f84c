// Obstacles on a fake level: path costs come and go once with a blocking
// obstacle's standing, only explosions break one and it then fades out of
// the world, and the random placement never cuts off the only water or an
// important item.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/obstacle.h"
#include "game/objects/prop_services.h"
#include "network/net_msg_damage.h"
#include "scene/model/level_model.h"
#include "scene/physics/physics_engine.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
class Obstacles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RegisterPhysicalPropBuilders();
        m_pEngine.reset(SarvelEngine::CreateLevelPhysics());
        SObstacleServices& s = GetObstacleServices();
        s.m_fnAddPathCost = [this](const SVector3& p_rAt, float p_fRadius, float p_fCost)
        {
            EXPECT_FLOAT_EQ(p_fRadius, kObstaclePathRadius);
            m_afCosts.push_back(p_fCost);
            (void)p_rAt;
        };
        // A path exists unless a standing obstacle lies on the segment's x
        // range at the goal's z (a corridor per goal); a goal at the start
        // is 0 waypoints away.
        s.m_fnFindPath = [](const SVector3& a, const SVector3& b) -> int32_t
        {
            for (CObstacle* p = CObstacle::GetFirstObstacle(); p != nullptr; p = p->GetNextObstacle())
                if (p->IsActive() && std::fabs(p->m_vPosition.z - b.z) < 1.0f &&
                    p->m_vPosition.x > std::min(a.x, b.x) && p->m_vPosition.x < std::max(a.x, b.x))
                    return -1;
            return a.x == b.x && a.z == b.z ? 0 : 5;
        };
        s.m_fnReferencePoint = [](SVector3* p_pOut)
        {
            *p_pOut = {0, 0, 0};
            return true;
        };
        s.m_fnGenerators = [this] { return m_aGenerators; };
        s.m_fnItemPositions = [this] { return m_avItems; };
    }
    void TearDown() override
    {
        m_Level.reset();
        m_pEngine.reset();
        GetObstacleServices() = SObstacleServices();
        ResetPropServices();
    }

    CObstacle* Obstacle(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        CInstance_Polygonal* p = m_Level->AddInstance(p_nIndex, p_rAt);
        auto pModel = std::make_shared<SLevelModel>();
        pModel->m_avPositions = {{-100, 0, -20}, {100, 150, 20}};
        p->m_pModel = pModel;
        CreateLevelObject(Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return dynamic_cast<CObstacle*>(m_Level->Get(p_nIndex));
    }

    CServiceRecorder m_Services;
    std::unique_ptr<CFakeLevel> m_Level = std::make_unique<CFakeLevel>(32);
    std::unique_ptr<SarvelEngine::CPhysicsEngine> m_pEngine;
    std::vector<float> m_afCosts;
    std::vector<SObstacleGenerator> m_aGenerators;
    std::vector<SVector3> m_avItems;
};

SNetMsgDamage Damage(uint8_t p_nType, float p_fDamage)
{
    SNetMsgDamage d;
    d.m_nDamageType = p_nType;
    d.m_fDamage = p_fDamage;
    return d;
}
} // namespace

TEST_F(Obstacles, ABlockingObstacleWeighsOnThePathsOnlyWhileItStands)
{
    CObstacle* pBlocking = Obstacle(2, {500, 0, 0}, kObstacleBlockingType);
    CObstacle* pRandom = Obstacle(3, {500, 0, 300}, kObstacleRandomType);
    ASSERT_TRUE(pBlocking && pRandom);
    EXPECT_EQ(pBlocking->GetKind(), kObstacleBlockingKind);
    EXPECT_EQ(pRandom->GetKind(), kObstacleRandomKind);
    EXPECT_FALSE(pBlocking->m_bDynamic);
    EXPECT_TRUE(pBlocking->m_bHideBroken);
    EXPECT_FALSE(pBlocking->IsActive());

    pBlocking->SetActive(true, true);
    pBlocking->SetActive(true, true);
    pRandom->SetActive(true, true);
    EXPECT_EQ(m_afCosts, (std::vector<float>{kObstaclePathCost})) << "once, and never for type 1223";
    // Broken by an explosion: the cost goes again.
    pBlocking->TakeDamageMessage(Damage(9, 100.0f));
    EXPECT_TRUE(pBlocking->IsBroken());
    EXPECT_FALSE(pBlocking->IsActive());
    EXPECT_EQ(m_afCosts, (std::vector<float>{kObstaclePathCost, -kObstaclePathCost}));
}

// Only damage type 9 breaks it; 2 and 3 only sound. Broken, it stands 4 s,
// dissolves for 2 and fades for 1, then leaves the world.
TEST_F(Obstacles, OnlyExplosionsBreakAnObstacleWhichThenFadesOutOfTheWorld)
{
    CObstacle* p = Obstacle(2, {500, 0, 0}, kObstacleRandomType);
    ASSERT_NE(p, nullptr);
    p->SetActive(true, true);
    for (uint8_t nType : {0, 2, 3, 28})
    {
        SNetMsgDamage d = Damage(nType, 100.0f);
        p->OnInstanceMessage(e_InstMsgHit, nullptr, 0); // no payload: ignored
        std::vector<uint8_t> aBytes(d.GetDataSize());
        d.Pack(aBytes.data(), static_cast<uint32_t>(aBytes.size()));
        p->OnInstanceMessage(e_InstMsgHit, aBytes.data(), static_cast<int32_t>(aBytes.size()));
        EXPECT_FALSE(p->IsBroken()) << "damage type " << int(nType);
    }
    SNetMsgDamage d = Damage(9, 100.0f);
    std::vector<uint8_t> aBytes(d.GetDataSize());
    d.Pack(aBytes.data(), static_cast<uint32_t>(aBytes.size()));
    p->OnInstanceMessage(e_InstMsgHit, aBytes.data(), static_cast<int32_t>(aBytes.size()));
    ASSERT_TRUE(p->IsBroken());
    for (int i = 0; i < 69; ++i)
    {
        m_Level->Frame(0.1f);
        p->Update();
    }
    EXPECT_GE(p->m_nPlacementCell, 0) << "6.9 s: still fading";
    m_Level->Frame(0.2f);
    p->Update();
    EXPECT_LT(p->m_nPlacementCell, 0) << "gone after 7 s";
}

// With one water generator, an obstacle that cuts it off is refused; with
// three, two reachable ones are enough. Items must all stay reachable.
TEST_F(Obstacles, RandomObstaclesNeverCutOffTheOnlyWater)
{
    // Each candidate stands in one goal's corridor at x = 500.
    CObstacle* pOnWater = Obstacle(2, {500, 0, 100}, kObstacleBlockingType);
    CObstacle* pOnItem = Obstacle(3, {500, 0, 200}, kObstacleBlockingType);
    CObstacle* pFree = Obstacle(4, {500, 0, 900}, kObstacleBlockingType);
    ASSERT_TRUE(pOnWater && pOnItem && pFree);
    m_aGenerators = {{1, {1000, 0, 100}}};
    m_avItems = {{1000, 0, 200}};
    EXPECT_EQ(CObstacle::PlaceRandom(3, false), 1);
    EXPECT_LT(pOnWater->m_nPlacementCell, 0);
    EXPECT_FALSE(pOnWater->IsActive());
    EXPECT_LT(pOnItem->m_nPlacementCell, 0);
    EXPECT_GE(pFree->m_nPlacementCell, 0);
    EXPECT_TRUE(pFree->IsActive());

    // Three water generators: one of them cut off leaves two, which is enough.
    for (CObstacle* p : {pOnWater, pOnItem, pFree})
    {
        p->SetActive(false, true);
        if (p->m_nPlacementCell < 0)
            p->AddToWorldCell(nullptr);
    }
    m_aGenerators = {{1, {1000, 0, 100}}, {1, {1000, 0, 600}}, {1, {1000, 0, 700}}};
    m_avItems.clear();
    EXPECT_EQ(CObstacle::PlaceRandom(3, false), 3);
    EXPECT_TRUE(pOnWater->IsActive());
    // The count is a ceiling: fewer candidates, fewer obstacles.
    EXPECT_EQ(CObstacle::PlaceRandom(0, false), 0);
}
