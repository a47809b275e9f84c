// Exploding decor, breakable props and brambles on a fake level: the
// fragments fly, fade and the object comes back; a prop flashes, shakes the
// camera, breaks at zero health on the host only and splashes each sunken
// node once; a thicket is cut down by five plain cuts, burns out, and sets
// fire once to its near neighbours only.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "game/objects/breakable_object.h"
#include "game/objects/decor_objects.h"
#include "game/objects/exploding_instance.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/prop_services.h"
#include "game/objects/ronces.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "render/engine/engine_view.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/instance_file_writer.h"
#include "support/level_object_harness.h"
#include "support/mesh_file_writer.h"
#include "support/render_resources_fixture.h"

using namespace LevelObjectTest;

namespace
{
constexpr int32_t kTestExplodingType = 99990;
constexpr int32_t kTestBreakableType = 99991;

// Fragments without a model: fixed pivots.
class CTestExploding : public CExplodingInstance
{
  public:
    int32_t GetFragmentPivots(std::vector<SVector3>* p_pPivots) override
    {
        *p_pPivots = m_avPivots;
        return static_cast<int32_t>(m_avPivots.size());
    }
    std::vector<SVector3> m_avPivots = {{-50, 0, 0}, {50, 0, 0}, {0, 100, 0}};
};

// Nodes without a model: heights set by the test.
class CTestBreakable : public CBreakableObject
{
  public:
    bool GetNodeHeight(int32_t p_nNode, float* p_pHeight) override
    {
        if (p_nNode < 0 || static_cast<size_t>(p_nNode) >= m_afHeights.size())
            return false;
        *p_pHeight = m_afHeights[static_cast<size_t>(p_nNode)];
        return true;
    }
    void GiveNodes(std::vector<float> p_afHeights)
    {
        m_afHeights = std::move(p_afHeights);
        m_nNodeCount = static_cast<int32_t>(m_afHeights.size());
        m_abNodeSplashed.assign(m_afHeights.size(), 0);
    }
    std::vector<float> m_afHeights;
};

class DecorObjectsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearLevelObjectBuilders();
        RegisterDecorObjects();
        RegisterLevelObjectBuilder(kTestExplodingType, kTestExplodingType,
                                   [](int32_t) -> CInstance_Polygonal* { return new CTestExploding(); });
        RegisterLevelObjectBuilder(kTestBreakableType, kTestBreakableType,
                                   [](int32_t) -> CInstance_Polygonal* { return new CTestBreakable(); });
        m_pLevel = std::make_unique<CFakeLevel>(32);
        CreateInstanceEvent();
        GetLevelObjectServices().m_fnIsHostOrOffline = [this] { return m_bHost; };
        GetPropServices().m_fnWaterHeight = [this](const SVector3&) { return m_fWater; };
        GetBreakableServices().m_fnNodeSplash = [this](const SVector3& p_rAt) { m_avSplashes.push_back(p_rAt); };
    }
    void TearDown() override
    {
        GetLevelObjectServices().m_fnIsHostOrOffline = nullptr;
        ResetPropServices();
        GetBreakableServices() = SBreakableServices();
        GetRoncesServices() = SRoncesServices();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
    }
    CInstance_Game* Make(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return m_pLevel->GetGame(p_nIndex);
    }
    // Frames of 0.05 s; each object runs its update and late update.
    void Run(std::initializer_list<CInstance_Game*> p_apObjects, float p_fSeconds)
    {
        for (int32_t i = 0; i < static_cast<int32_t>(p_fSeconds / 0.05f + 0.5f); ++i)
        {
            m_pLevel->Frame(0.05f);
            for (CInstance_Game* p : p_apObjects)
            {
                p->Update();
                p->UpdateVisual(kVisualEvaluatePose);
                p->PostUpdate();
                p->LateUpdate();
            }
        }
    }
    SNetMsgDamage Cut(uint8_t p_nType, bool p_bCritical = false)
    {
        SNetMsgDamage d;
        d.m_nDamageType = p_nType;
        d.m_bCritical = p_bCritical ? 1 : 0;
        return d;
    }

    CServiceRecorder m_Recorder;
    std::unique_ptr<CFakeLevel> m_pLevel;
    bool m_bHost = true;
    float m_fWater = -1.0e30f;
    std::vector<SVector3> m_avSplashes;
};

int CountShakes(const CServiceRecorder& r, float p_fStrength)
{
    int n = 0;
    for (const std::vector<float>& s : r.m_aShakes)
        n += s.size() == 3 && s[2] == p_fStrength ? 1 : 0;
    return n;
}
} // namespace

TEST_F(DecorObjectsTest, TheFactoryBuildsTheThreeDecorClasses)
{
    struct SCase
    {
        int32_t m_nType;
        const char* m_pszClass;
        uint32_t m_nKind;
    };
    for (const SCase& c : {SCase{kExplodingInstanceType, "CExplodingInstance", kExplodingInstanceKind},
                           SCase{kRoncesType, "CRonces", kRoncesKind},
                           SCase{kBreakableObjectType, "CBreakableObject", kBreakableObjectKind}})
    {
        CInstance_Game* p = Make(int32_t(c.m_nKind) - 30, {0, 0, 0}, c.m_nType);
        ASSERT_NE(p, nullptr) << c.m_nType;
        EXPECT_STREQ(p->GetLevelClassName(), c.m_pszClass);
        EXPECT_EQ(p->GetCategory(), e_CategoryKindObject);
        EXPECT_EQ(p->GetKind(), c.m_nKind);
    }
}

// ---- Breakable props ----

TEST_F(DecorObjectsTest, ABreakablePropFlashesShakesAndBreaksAtExactlyZero)
{
    auto* p = dynamic_cast<CBreakableObject*>(Make(1, {0, 0, 0}, kBreakableObjectType));
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->GetHealth(), kBreakableDefaultHealth);
    p->OnScriptMessage(Message(kBreakableMsgSetup, {int32_t(p->m_nId), 100, 0, 1, -1}));
    EXPECT_FLOAT_EQ(p->GetHealth(), 100.0f);
    p->Damage(60.0f);
    EXPECT_FLOAT_EQ(p->GetFlashTime(), kBreakableFlashTime);
    EXPECT_EQ(CountShakes(m_Recorder, 20.0f), 1);
    EXPECT_EQ(CountShakes(m_Recorder, 70.0f), 0);
    Run({p}, 0.1f);
    EXPECT_TRUE(p->IsFlashShown());
    // Once the flash is over the model wears its own materials again.
    Run({p}, 0.4f);
    EXPECT_LE(p->GetFlashTime(), 0.0f);
    EXPECT_FALSE(p->IsFlashShown());
    // 40 more take it to exactly 0: it breaks.
    p->Damage(40.0f);
    EXPECT_FLOAT_EQ(p->GetHealth(), 0.0f);
    EXPECT_EQ(CountShakes(m_Recorder, 70.0f), 1);
    // A broken prop ignores hits: no flash, no shake.
    const size_t nShakes = m_Recorder.m_aShakes.size();
    Run({p}, 0.5f);
    p->Damage(10.0f);
    EXPECT_EQ(m_Recorder.m_aShakes.size(), nShakes);
    EXPECT_LE(p->GetFlashTime(), 0.0f);
    // A level restart makes it whole again.
    p->Restart();
    EXPECT_FLOAT_EQ(p->GetHealth(), 100.0f);
}

TEST_F(DecorObjectsTest, OnAClientAHitToZeroBreaksNothingUntilTheHostSaysSo)
{
    auto* p = dynamic_cast<CBreakableObject*>(Make(1, {0, 0, 0}, kBreakableObjectType));
    ASSERT_NE(p, nullptr);
    m_bHost = false;
    p->Damage(500.0f);
    EXPECT_FLOAT_EQ(p->GetHealth(), 0.0f);
    EXPECT_EQ(CountShakes(m_Recorder, 70.0f), 0);
    p->OnBreak();
    EXPECT_EQ(CountShakes(m_Recorder, 70.0f), 1);
}

TEST_F(DecorObjectsTest, EachSunkenNodeOfABrokenPropSplashesOnce)
{
    auto* p = dynamic_cast<CTestBreakable*>(Make(1, {0, 0, 0}, kTestBreakableType));
    ASSERT_NE(p, nullptr);
    m_fWater = 0.0f;
    // Without the model message there is no node array: never a splash.
    p->Damage(1000.0f);
    Run({p}, 0.2f);
    EXPECT_TRUE(m_avSplashes.empty());

    p->Restart();
    p->GiveNodes({-10.0f, 5.0f, 20.0f});
    Run({p}, 0.2f);
    EXPECT_TRUE(m_avSplashes.empty()) << "an intact prop does not splash";
    p->Damage(1000.0f);
    Run({p}, 0.05f);
    ASSERT_EQ(m_avSplashes.size(), 1u) << "the node already under water splashes on the next frame";
    EXPECT_TRUE(p->HasNodeSplashed(0));
    EXPECT_EQ(CountShakes(m_Recorder, 40.0f), 1);
    Run({p}, 0.5f);
    EXPECT_EQ(m_avSplashes.size(), 1u);
    p->m_afHeights[1] = -1.0f;
    Run({p}, 0.5f);
    EXPECT_EQ(m_avSplashes.size(), 2u);
    EXPECT_FALSE(p->HasNodeSplashed(2));
    // A new life splashes again.
    p->Restart();
    EXPECT_FALSE(p->HasNodeSplashed(0));
}

// A prop's model is a mesh file, z up: a node 25 below the model's middle
// (mesh z) and one 25 behind it (mesh y). Placed on a level box with the
// world's axes, the model stands up on it: the low node sinks into water
// 10 below the prop's middle, the one behind stays level with the middle.
TEST_F(DecorObjectsTest, ABrokenPropsNodesSplashByTheirHeightInTheStandingModel)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    const std::string sModel = Scope.Data("Models/planks.msh");
    std::filesystem::create_directories(std::filesystem::path(sModel).parent_path());
    MeshTest::CMeshFileWriter W;
    const float afCentre[3] = {0, 0, 0};
    W.Header(0, afCentre, 30.0f);
    W.Nodes({"root", "low", "behind"}, {-1, 0, 0});
    W.Bones({"root", "low", "behind"});
    // Skin matrices: model to node, the inverse of each node's placement.
    MeshTest::SMatrix Low, Behind;
    Low.m_af[2][3] = 25.0f;
    Behind.m_af[1][3] = -25.0f;
    W.BoneBinds({MeshTest::SMatrix(), Low, Behind});
    std::vector<std::array<float, 3>> aCorners;
    for (int i = 0; i < 8; ++i)
        aCorners.push_back({(i & 1) ? 5.0f : -5.0f, (i & 2) ? 5.0f : -5.0f, (i & 4) ? 5.0f : -5.0f});
    W.CPUPart(MeshTest::ConvexQuadPart("poly_col_planks", aCorners,
                                       {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}}),
              0);
    W.End();
    ASSERT_TRUE(InstanceTest::SaveBytes(sModel, W.Bytes()));
    SarvelEngine::CreateColladaFileManager();
    auto* pManager = new CSarvelInstanceGameManager();
    pManager->CreateInstanceTable();

    auto* p = dynamic_cast<CBreakableObject*>(Make(1, {100, 30, 0}, kBreakableObjectType));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(pManager->CreateForInstance(p->m_nId, "Models/planks.msh", -1, -1, nullptr), nullptr);
    // The model message sizes the node array (the model is already there).
    p->OnScriptMessage(Message(kBreakableMsgModel, {int32_t(p->m_nId), 0}));
    ASSERT_EQ(p->GetNodeCount(), 3);
    float afHeights[3] = {};
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(p->GetNodeHeight(i, &afHeights[i]));
    EXPECT_NEAR(afHeights[0], 30.0f, 1e-3f);
    EXPECT_NEAR(afHeights[1], 5.0f, 1e-3f) << "the low node is not below the middle";
    EXPECT_NEAR(afHeights[2], 30.0f, 1e-3f) << "the node behind is not level with the middle";

    m_fWater = 20.0f;
    p->Damage(1000.0f);
    SarvelEngine::EngineUpdate(true);
    Run({p}, 0.05f);
    ASSERT_EQ(m_avSplashes.size(), 1u);
    EXPECT_TRUE(p->HasNodeSplashed(1));
    EXPECT_NEAR(m_avSplashes[0].y, 5.0f, 1e-3f);
    EXPECT_NEAR(m_avSplashes[0].x, 100.0f, 1e-3f);

    delete pManager;
    SarvelEngine::DestroyColladaFileManager();
}

// ---- Exploding decor ----

TEST_F(DecorObjectsTest, FragmentsFlyFadeAndTheObjectComesBackAboutThreeSecondsLater)
{
    auto* p = dynamic_cast<CTestExploding*>(Make(2, {0, 0, 0}, kTestExplodingType));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_nNodeMask, kExplodingIntactMask);
    p->OnScriptMessage(Message(kExplodingMsgExplode, {int32_t(p->m_nId)}));
    EXPECT_EQ(p->GetState(), e_ExplodingFlying);
    EXPECT_EQ(p->m_nNodeMask, kExplodingFragmentBit);
    EXPECT_TRUE(p->m_nFlags & kGameFlagCollisionsOff);
    ASSERT_EQ(p->GetFragments().size(), 3u);
    // The top piece rises straight up: it spins about (0.577, 0.577, 0.577) at 1.577.
    const SExplodingFragment& rTop = p->GetFragments()[2];
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rTop.m_afSpin[i], 0.577f, 1e-5f);
    EXPECT_NEAR(rTop.m_afSpin[3], 1.577f, 1e-5f);
    EXPECT_GT(rTop.m_vVelocity.y, 0.0f);
    const SVector3 vSide = p->GetFragments()[0].m_vOffset;

    Run({p}, 1.0f);
    EXPECT_LT(p->GetFragments()[0].m_vOffset.x, vSide.x - 50.0f) << "the left piece flies left";
    EXPECT_LT(p->m_fFade, 0.05f) << "the first second fades slowly";
    Run({p}, 1.2f);
    EXPECT_EQ(p->GetState(), e_ExplodingWaiting) << "faded out just after the second second";
    Run({p}, 2.7f);
    EXPECT_EQ(p->GetState(), e_ExplodingWaiting);
    Run({p}, 0.4f);
    EXPECT_EQ(p->GetState(), e_ExplodingIntact);
    EXPECT_EQ(p->m_nNodeMask, kExplodingIntactMask);
    EXPECT_FALSE(p->m_nFlags & kGameFlagCollisionsOff);
    EXPECT_GT(p->m_fFade, 0.5f) << "it comes back invisible";
    Run({p}, 1.0f);
    EXPECT_LT(p->m_fFade, 0.05f) << "and fades in over about a second";
}

// A box without fragment parts (a level model) is not left standing while
// it is exploded: it goes at once and comes back with the same timing.
TEST_F(DecorObjectsTest, AnObjectWithoutFragmentsVanishesWhileExplodedAndComesBack)
{
    auto* p = dynamic_cast<CTestExploding*>(Make(2, {0, 0, 0}, kTestExplodingType));
    ASSERT_NE(p, nullptr);
    p->m_avPivots.clear();
    p->OnScriptMessage(Message(kExplodingMsgExplode, {int32_t(p->m_nId)}));
    EXPECT_EQ(p->GetState(), e_ExplodingFlying);
    EXPECT_TRUE(p->GetFragments().empty());
    EXPECT_GT(p->m_fFade, 0.98f) << "not drawn from the explosion on";
    Run({p}, 1.0f);
    EXPECT_GT(p->m_fFade, 0.98f);
    Run({p}, 1.2f);
    EXPECT_EQ(p->GetState(), e_ExplodingWaiting);
    Run({p}, 3.1f);
    EXPECT_EQ(p->GetState(), e_ExplodingIntact);
    Run({p}, 1.0f);
    EXPECT_LT(p->m_fFade, 0.05f) << "it fades back in";
}

TEST_F(DecorObjectsTest, FragmentsBounceOnlyOnAPlaneAScriptSets)
{
    auto* p = dynamic_cast<CTestExploding*>(Make(2, {0, 0, 0}, kTestExplodingType));
    ASSERT_NE(p, nullptr);
    p->m_avPivots = {{-50, 0, 0}, {50, 0, 0}};
    const int32_t nId = int32_t(p->m_nId);
    // Fast, straight-down gravity, full bounce; the default plane is far below.
    p->OnScriptMessage(Message(kExplodingMsgTuning, {nId, 100, 100, 2000, -1, 100, -1, -1, -1}));
    p->Explode(nullptr);
    p->StepFragments(1.0f);
    p->StepFragments(0.1f);
    EXPECT_LT(p->GetFragments()[0].m_vVelocity.y, 0.0f);
    // A plane 10 below the pieces' foot: they come back up from it.
    p->Restart();
    p->OnScriptMessage(Message(kExplodingMsgTuning, {nId, -1, -1, -1, -1, -1, -10, -1, -1}));
    EXPECT_FLOAT_EQ(p->m_fGroundOffset, -10.0f);
    p->Explode(nullptr);
    EXPECT_FLOAT_EQ(p->GetGroundHeight(), -10.0f);
    for (int i = 0; i < 10; ++i)
        p->StepFragments(0.05f);
    EXPECT_GT(p->GetFragments()[0].m_vVelocity.y, 0.0f);
}

TEST_F(DecorObjectsTest, ExplodingScriptMessagesAndOneResetEntryPerObject)
{
    auto* p = dynamic_cast<CTestExploding*>(Make(2, {0, 0, 0}, kTestExplodingType));
    ASSERT_NE(p, nullptr);
    const int32_t nId = int32_t(p->m_nId);
    p->OnScriptMessage(Message(kExplodingMsgType, {nId, 0}));
    EXPECT_TRUE(m_Recorder.Reported("You can't redefine a generic box, this is the default setting !!!"));
    p->OnScriptMessage(Message(kExplodingMsgType, {nId, 3}));
    EXPECT_EQ(m_Recorder.CountReports("Unknow type for exploding object"), 1);
    p->OnScriptMessage(Message(kExplodingMsgShowPieces, {nId}));
    EXPECT_EQ(p->m_nNodeMask, kExplodingFragmentBit);
    EXPECT_EQ(p->GetState(), e_ExplodingIntact) << "the pieces stand still";
    EXPECT_EQ(m_Recorder.CountReports("Unknow type for exploding object"), 2);
    const int32_t nBefore = GetResetListCount();
    for (int i = 0; i < 3; ++i)
    {
        p->Explode(nullptr);
        p->Restart();
    }
    EXPECT_EQ(GetResetListCount(), nBefore + 1);
    // The unknown type is reported again at each explosion, and the object still explodes.
    EXPECT_EQ(m_Recorder.CountReports("Unknow type for exploding object"), 5);
}

// ---- Brambles ----

TEST_F(DecorObjectsTest, FivePlainCutsOrTwoWithACriticalClearAThicket)
{
    std::vector<float> afCosts;
    GetRoncesServices().m_fnAddPathCost = [&](const SVector3&, float, float p_fCost) { afCosts.push_back(p_fCost); };
    auto* pA = dynamic_cast<CRonces*>(Make(3, {0, 0, 0}, kRoncesType));
    auto* pB = dynamic_cast<CRonces*>(Make(4, {2000, 0, 0}, kRoncesType));
    ASSERT_TRUE(pA && pB);
    ASSERT_EQ(afCosts.size(), 2u);
    for (int i = 0; i < 4; ++i)
    {
        const SNetMsgDamage d = Cut(14);
        SendInstanceMessage(pA->GetInstanceRef(), e_InstMsgHit, &d);
    }
    EXPECT_FLOAT_EQ(pA->m_fHealth, 1.0f);
    EXPECT_FALSE(pA->GetInterface()->m_bCleared);
    const SNetMsgDamage d = Cut(3);
    SendInstanceMessage(pA->GetInstanceRef(), e_InstMsgHit, &d);
    EXPECT_TRUE(pA->GetInterface()->m_bCleared);
    EXPECT_TRUE(pA->m_nFlags & kGameFlagCollisionsOff);
    ASSERT_EQ(afCosts.size(), 3u);
    EXPECT_FLOAT_EQ(afCosts.back(), -kRoncesPathCost);

    // A critical cut counts three; a cut that is no blade does nothing.
    const SNetMsgDamage Critical = Cut(12, true), Shot = Cut(1);
    SendInstanceMessage(pB->GetInstanceRef(), e_InstMsgHit, &Shot);
    EXPECT_FLOAT_EQ(pB->m_fHealth, 5.0f);
    SendInstanceMessage(pB->GetInstanceRef(), e_InstMsgHit, &Critical);
    EXPECT_FLOAT_EQ(pB->m_fHealth, 2.0f);
    SendInstanceMessage(pB->GetInstanceRef(), e_InstMsgHit, &Critical);
    EXPECT_TRUE(pB->GetInterface()->m_bCleared);
    // A client judges no hit.
    m_bHost = false;
    auto* pC = dynamic_cast<CRonces*>(Make(5, {4000, 0, 0}, kRoncesType));
    SendInstanceMessage(pC->GetInstanceRef(), e_InstMsgHit, &Critical);
    EXPECT_FLOAT_EQ(pC->m_fHealth, 5.0f);
}

// What blades and flames reach: the nearest standing thicket a segment
// passes through, at its near edge; a cleared one is passed by.
TEST_F(DecorObjectsTest, ASegmentFindsTheNearestStandingThicketItPassesThrough)
{
    auto* pNear = dynamic_cast<CRonces*>(Make(3, {0, 0, 200}, kRoncesType));
    auto* pFar = dynamic_cast<CRonces*>(Make(4, {0, 0, 400}, kRoncesType));
    ASSERT_TRUE(pNear && pFar);
    struct SCase
    {
        SVector3 m_vFrom, m_vTo;
        CRonces* m_pFound;
        float m_fAt;
    };
    for (const SCase& c : {SCase{{0, 80, 0}, {0, 80, 500}, pNear, (200.0f - kRoncesHitRadius) / 500.0f},
                           SCase{{0, 80, 500}, {0, 80, 0}, pFar, (100.0f - kRoncesHitRadius) / 500.0f},
                           SCase{{60, 80, 0}, {60, 80, 300}, pNear, -1.0f},      // grazing its side
                           SCase{{100, 80, 0}, {100, 80, 500}, nullptr, 0.0f},   // beside both
                           SCase{{0, 400, 0}, {0, 400, 500}, nullptr, 0.0f},     // over them
                           SCase{{0, 80, 0}, {0, 80, 100}, nullptr, 0.0f},       // short of them
                           SCase{{0, 80, 200}, {0, 80, 200}, pNear, 0.0f}})      // a point inside
    {
        float fAt = -5.0f;
        EXPECT_EQ(FindRoncesAlong(c.m_vFrom, c.m_vTo, &fAt), c.m_pFound) << c.m_vFrom.x << " " << c.m_vTo.z;
        if (c.m_pFound != nullptr && c.m_fAt >= 0.0f)
        {
            EXPECT_NEAR(fAt, c.m_fAt, 1e-4f);
        }
    }
    for (int i = 0; i < 5; ++i)
    {
        const SNetMsgDamage d = Cut(3);
        SendInstanceMessage(pNear->GetInstanceRef(), e_InstMsgHit, &d);
    }
    EXPECT_EQ(FindRoncesAlong({0, 80, 0}, {0, 80, 500}, nullptr), pFar) << "the cleared one is passed by";
}

TEST_F(DecorObjectsTest, AFireSpreadsOnceToNearThicketsAndBurnsOut)
{
    auto* pA = dynamic_cast<CRonces*>(Make(3, {0, 0, 0}, kRoncesType));
    auto* pNear = dynamic_cast<CRonces*>(Make(4, {200, 0, 0}, kRoncesType));
    auto* pFar = dynamic_cast<CRonces*>(Make(5, {300, 0, 0}, kRoncesType));
    ASSERT_TRUE(pA && pNear && pFar);
    // A thrown fire item lands next to the first one only.
    IgniteRoncesNear({-100, 0, 0}, 100.0f);
    CRoncesVisibleInterface* a = pA->GetInterface();
    ASSERT_TRUE(a->m_bBurning);
    EXPECT_FALSE(pNear->GetInterface()->m_bBurning);
    const float fSpread = a->m_fSpreadTimer;
    EXPECT_GE(fSpread, 2.0f);
    EXPECT_LE(fSpread, 4.0f);
    EXPECT_FALSE(CRonces::IsBurning(pA)) << "not burning for a second yet";
    // Only the first thicket steps: what it sends is what spreads.
    Run({pA}, fSpread - 0.1f);
    EXPECT_TRUE(CRonces::IsBurning(pA));
    EXPECT_FALSE(pNear->GetInterface()->m_bBurning);
    Run({pA}, 0.2f);
    EXPECT_TRUE(pNear->GetInterface()->m_bBurning);
    EXPECT_FALSE(pFar->GetInterface()->m_bBurning);
    EXPECT_EQ(a->m_nSpreadCount, 1);
    // A cleared thicket's neighbour stops burning, and A burns out at 6.5 s.
    pNear->GetInterface()->m_bBurning = false;
    Run({pA}, 6.5f - fSpread - 0.2f - 0.1f);
    EXPECT_FALSE(a->m_bBurnt);
    EXPECT_FALSE(pNear->GetInterface()->m_bBurning) << "the fire spread only once";
    Run({pA}, 0.2f);
    EXPECT_TRUE(a->m_bBurnt);
    EXPECT_TRUE(a->m_bCleared);
    EXPECT_FALSE(CRonces::IsBurning(pA));
}

// What sets a character alight: a thicket burning for more than a second
// that its upright body touches, until the thicket burns out.
TEST_F(DecorObjectsTest, ABodyTouchingAThicketBurningForASecondIsTold)
{
    auto* pA = dynamic_cast<CRonces*>(Make(3, {0, 0, 0}, kRoncesType));
    ASSERT_NE(pA, nullptr);
    CRonces* apOut[4] = {};
    auto Touching = [&](const SVector3& p_rFeet)
    { return FindBurningRoncesTouching(p_rFeet, 30.0f, 180.0f, apOut, 4); };
    EXPECT_EQ(Touching({50, 0, 0}), 0) << "not alight";
    pA->GetInterface()->Ignite();
    Run({pA}, 0.5f);
    EXPECT_EQ(Touching({50, 0, 0}), 0) << "alight for half a second";
    Run({pA}, 0.6f);
    struct SCase
    {
        SVector3 m_vFeet;
        int32_t m_nTouched;
    };
    for (const SCase& c : {SCase{{50, 0, 0}, 1}, SCase{{99, 0, 0}, 1}, SCase{{101, 0, 0}, 0},
                           SCase{{0, 151, 0}, 0}, SCase{{0, -189, 0}, 1}, SCase{{0, -191, 0}, 0}})
        EXPECT_EQ(Touching(c.m_vFeet), c.m_nTouched) << c.m_vFeet.x << " " << c.m_vFeet.y;
    EXPECT_EQ(apOut[0], pA);
    Run({pA}, 6.0f);
    EXPECT_EQ(Touching({50, 0, 0}), 0) << "burnt out";
}

TEST_F(DecorObjectsTest, OfTwoNearBurningThicketsOnlyTheFirstKeepsABurnSound)
{
    int32_t nStarted = 0;
    GetRoncesServices().m_fnStartLoop = [&](CRonces&, int32_t p_nSound, float) {
        EXPECT_EQ(p_nSound, kRoncesFireSound);
        return nStarted++;
    };
    auto* pA = dynamic_cast<CRonces*>(Make(3, {0, 0, 0}, kRoncesType));
    auto* pB = dynamic_cast<CRonces*>(Make(4, {350, 0, 0}, kRoncesType));
    pA->GetInterface()->Ignite();
    Run({pA}, 0.1f);
    pB->GetInterface()->Ignite();
    Run({pA, pB}, 0.5f);
    EXPECT_TRUE(pA->GetInterface()->HasFireSound());
    EXPECT_FALSE(pB->GetInterface()->HasFireSound());
    EXPECT_EQ(nStarted, 1);
    // A cut that clears a burning thicket leaves it burning.
    const SNetMsgDamage Critical = Cut(14, true);
    SendInstanceMessage(pA->GetInstanceRef(), e_InstMsgHit, &Critical);
    SendInstanceMessage(pA->GetInstanceRef(), e_InstMsgHit, &Critical);
    EXPECT_TRUE(pA->GetInterface()->m_bCleared);
    EXPECT_TRUE(pA->GetInterface()->m_bBurning);
}

TEST_F(DecorObjectsTest, AThicketSaveRoundTripsAndABadRecordIsRefused)
{
    auto* pA = dynamic_cast<CRonces*>(Make(3, {0, 0, 0}, kRoncesType));
    ASSERT_NE(pA, nullptr);
    const SNetMsgDamage d = Cut(14);
    SendInstanceMessage(pA->GetInstanceRef(), e_InstMsgHit, &d);
    pA->GetInterface()->Ignite();
    Run({pA}, 1.5f);
    uint8_t aRecord[kRoncesSaveSize] = {};
    ASSERT_EQ(pA->Save(aRecord, sizeof aRecord), kRoncesSaveSize);

    auto* pB = dynamic_cast<CRonces*>(Make(4, {900, 0, 0}, kRoncesType));
    ASSERT_EQ(pB->Restore(aRecord, sizeof aRecord), kRoncesSaveSize);
    EXPECT_FLOAT_EQ(pB->m_fHealth, 4.0f);
    EXPECT_TRUE(pB->GetInterface()->m_bBurning);
    EXPECT_NEAR(pB->GetInterface()->m_fBurnTime, pA->GetInterface()->m_fBurnTime, 1e-5f);
    EXPECT_FALSE(pB->m_nFlags & kGameFlagCollisionsOff);

    // A short record or one with a flag byte that is not 0 or 1 changes nothing.
    auto* pC = dynamic_cast<CRonces*>(Make(5, {1800, 0, 0}, kRoncesType));
    EXPECT_EQ(pC->Restore(aRecord, 8), 0);
    aRecord[4] = 7;
    EXPECT_EQ(pC->Restore(aRecord, sizeof aRecord), 0);
    EXPECT_FLOAT_EQ(pC->m_fHealth, 5.0f);
    EXPECT_FALSE(pC->GetInterface()->m_bBurning);
}
