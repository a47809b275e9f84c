// The layered animation player on a three-node skeleton (root, arm, hand)
// with the wave fixture: a looped wave puts the arm where its keys say, its
// custom key fires once per loop, full queues drop requests, unknown ids are
// refused, and the timing, fade and cross-fade rules hold.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "scene/animation/animation_player.h"
#include "support/animation_file_writer.h"
#include "support/mesh_file_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using namespace AnimTest;

namespace
{

constexpr float kTolerance = 2e-4f;

class CTestOwner : public IAnimPlayerOwner
{
  public:
    int32_t GetAnimModel() const override { return m_nModel; }
    const SMatrix34& GetAnimWorldMatrix() const override { return m_World; }
    SMatrix34** GetAnimNodeMatrixSlot() override { return &m_pNodes; }
    SMatrix34** GetAnimSkinMatrixSlot() override { return &m_pSkin; }
    SAnimCrossFade AskCrossFade(int32_t p_nPrevious, int32_t p_nNext, int32_t p_nLayer) override
    {
        m_aQuestions.push_back({p_nPrevious, p_nNext, p_nLayer});
        return IAnimPlayerOwner::AskCrossFade(p_nPrevious, p_nNext, p_nLayer);
    }
    void OnAnimCustomKey(const SAnimCustomKey& p_rKey, int32_t p_nLayer) override
    {
        m_aKeys.push_back({p_rKey.m_fTime, p_nLayer});
        m_sPayloads.append(reinterpret_cast<const char*>(p_rKey.m_pPayload), p_rKey.m_nPayloadSize);
    }

    int32_t m_nModel = -1;
    SMatrix34 m_World = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    SMatrix34 m_aNodes[3] = {};
    SMatrix34 m_aSkin[3] = {};
    SMatrix34* m_pNodes = m_aNodes;
    SMatrix34* m_pSkin = m_aSkin;
    std::vector<std::array<int32_t, 3>> m_aQuestions;
    std::vector<std::pair<float, int32_t>> m_aKeys;
    std::string m_sPayloads;
};

MeshTest::SMatrix Translation(float x, float y, float z)
{
    MeshTest::SMatrix M;
    M.m_af[0][3] = x;
    M.m_af[1][3] = y;
    M.m_af[2][3] = z;
    return M;
}

class AnimationPlayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        // Skeleton: root at (0, 1, 0), arm at (1, 1, 0), hand at (2, 1, 0) in the bind pose.
        MeshTest::CMeshFileWriter W;
        const float afCentre[3] = {0, 1, 0};
        W.Header(0, afCentre, 2.0f);
        W.Nodes({"root", "arm", "hand"}, {-1, 0, 1});
        W.Bones({"root", "arm", "hand"});
        W.BoneBinds({Translation(0, -1, 0), Translation(-1, -1, 0), Translation(-2, -1, 0)});
        W.End();
        ASSERT_TRUE(SaveBytes(m_Scope.Data("skeleton.msh"), W.Bytes()));
        m_Owner.m_nModel = LoadMeshFile("skeleton.msh");
        ASSERT_GE(m_Owner.m_nModel, 0);

        // Animation 0: the wave; 1: half a second of it; 2: a second wave; 3: one frame lasting 0 s.
        SStoreDesc S = WaveStore(true);
        SAnimDesc Half = S.m_aAnims[0];
        Half.m_aEntries[0] = {16, 1.0f / 30.0f, 0.5f};
        Half.m_afSpheres.resize(16 * 4);
        S.m_aAnims.push_back(Half);
        S.m_aAnims.push_back(S.m_aAnims[0]);
        SAnimDesc Still = S.m_aAnims[0];
        Still.m_aEntries[0] = {1, 0.0f, 0.0f};
        S.m_aAnims.push_back(Still);
        S.m_aKeys.resize(4);
        ASSERT_TRUE(ReadAnimStore(&m_Store, WriteAnimStoreFile(S).data(), WriteAnimStoreFile(S).size(), "wave.big"));
        ASSERT_EQ(m_Store.m_nErrorCount, 0);

        m_Player.Init(-1, -1);
        m_Player.SetOwner(&m_Owner);
        ASSERT_TRUE(m_Player.AddAnimSet(&m_Store, 0));
        ResetEngineClock();
    }

    // One frame at engine time t.
    void Frame(float p_fTime)
    {
        AddEngineTime(double(p_fTime) - double(GetEngineTime()));
        m_Player.Update();
        m_Player.EvaluatePose();
        m_Player.ProcessKeys();
    }

    void ExpectHandAt(float p_fAngle, const char* p_szWhen)
    {
        // The arm turns about z at (1, 1, 0); the hand hangs one unit out.
        const SMatrix34& Arm = m_Owner.m_aNodes[1];
        EXPECT_NEAR(Arm.m_af[0][3], 1.0f, kTolerance) << p_szWhen;
        EXPECT_NEAR(Arm.m_af[1][3], 1.0f, kTolerance) << p_szWhen;
        EXPECT_NEAR(Arm.m_af[0][0], std::cos(p_fAngle), kTolerance) << p_szWhen;
        EXPECT_NEAR(Arm.m_af[1][0], std::sin(p_fAngle), kTolerance) << p_szWhen;
        const SMatrix34& Hand = m_Owner.m_aNodes[2];
        EXPECT_NEAR(Hand.m_af[0][3], 1.0f + std::cos(p_fAngle), kTolerance) << p_szWhen;
        EXPECT_NEAR(Hand.m_af[1][3], 1.0f + std::sin(p_fAngle), kTolerance) << p_szWhen;
        // Skinning matrix = node matrix x skin offset: the bind hand maps onto the posed hand.
        EXPECT_NEAR(m_Owner.m_aSkin[2].m_af[0][3] + 2.0f * m_Owner.m_aSkin[2].m_af[0][0] +
                        m_Owner.m_aSkin[2].m_af[0][1],
                    Hand.m_af[0][3], kTolerance)
            << p_szWhen;
    }

    ResourceTest::CResourceScope m_Scope;
    SarvelAnimStore m_Store;
    CTestOwner m_Owner;
    CSarvelAnimPlayer m_Player;
};

TEST_F(AnimationPlayerTest, LoopedWavePutsTheArmWhereTheKeysSay)
{
    ASSERT_TRUE(m_Player.PlayLooped(0, 1.0f, 0, 0, 1.0f));
    const float fHalfPi = 1.5707963f;
    for (float fLoop : {0.0f, 2.0f})
    {
        Frame(fLoop + 0.0f);
        ExpectHandAt(0.0f, "at 0 s");
        Frame(fLoop + 0.25f);
        ExpectHandAt(fHalfPi * 0.5f, "at 0.25 s");
        Frame(fLoop + 0.5f);
        ExpectHandAt(fHalfPi, "at 0.5 s");
    }
    EXPECT_EQ(m_Player.GetLayerAnim(0), 0);
    EXPECT_NEAR(m_Player.GetLayerPhase(0), 0.5f, 1e-5f);
    // The animation's bounding sphere, placed by the owner.
    m_Owner.m_World.m_af[0][3] = 10.0f;
    float afCentre[3] = {0, 0, 0}, fRadius = 0.0f;
    m_Player.GetAnimatedBoundingSphere(afCentre, &fRadius);
    EXPECT_NEAR(afCentre[0], 10.5f, 1e-4f);
    EXPECT_NEAR(afCentre[1], 1.15f, 1e-4f);
    EXPECT_NEAR(fRadius, 2.15f, 1e-4f);
}

TEST_F(AnimationPlayerTest, CustomKeyFiresOncePerLoop)
{
    ASSERT_TRUE(m_Player.PlayLooped(0, 1.0f, 0, 0, 1.0f));
    // Frames of 0.3 s cross the end of the loop between two frames (0.9 to 1.2, ...).
    for (int i = 0; i <= 12; ++i)
        Frame(0.3f * float(i));
    ASSERT_EQ(m_Owner.m_aKeys.size(), 4u) << "keys at 0.5, 1.5, 2.5 and 3.5 s";
    for (const auto& Key : m_Owner.m_aKeys)
    {
        EXPECT_FLOAT_EQ(Key.first, 0.5f);
        EXPECT_EQ(Key.second, 0);
    }
    EXPECT_EQ(m_Owner.m_sPayloads, "wavewavewavewave");
    // A frozen layer fires nothing.
    m_Player.SetLayerSpeed(0.0f, 0);
    Frame(4.0f);
    Frame(4.6f);
    EXPECT_EQ(m_Owner.m_aKeys.size(), 4u);
}

TEST_F(AnimationPlayerTest, FifthQueuedAnimationOnAFullLayerIsDropped)
{
    ASSERT_TRUE(m_Player.PlayOnce(0, 1.0f, 1, 0, 1.0f));
    EXPECT_TRUE(m_Player.QueueOnce(1, 1.0f, 1, 0, 1.0f));
    EXPECT_TRUE(m_Player.QueueLooped(2, 1.0f, 1, 0, 1.0f));
    EXPECT_TRUE(m_Player.QueueOnce(1, 2.0f, 1, 0, 1.0f));
    EXPECT_FALSE(m_Player.QueueOnce(2, 1.0f, 1, 0, 0.5f));
    EXPECT_EQ(m_Player.GetLayerAnim(1), 0);
    EXPECT_EQ(m_Player.GetNextQueuedAnim(1), 1);
    EXPECT_EQ(m_Player.GetLayer(1)->m_aQueue[3].m_nAnim, 1);
    EXPECT_EQ(m_Player.GetLayer(1)->m_aQueue[3].m_fSpeed, 2.0f);
    m_Player.ClearQueue(1);
    EXPECT_EQ(m_Player.GetLayerAnim(1), 0);
    EXPECT_EQ(m_Player.GetNextQueuedAnim(1), -1);
}

// Each layer's queue is its own (full on one layer, empty on the others), and
// a player made again with other counts starts with every queue empty.
TEST_F(AnimationPlayerTest, LayersQueueApartAndAnInitEmptiesEveryQueue)
{
    struct SCase
    {
        int32_t m_nLayers;
        int32_t m_nQueue;
    };
    for (const SCase c : {SCase{2, 3}, SCase{5, 1}, SCase{1, 6}, SCase{8, 4}})
    {
        m_Player.Init(c.m_nLayers, c.m_nQueue);
        ASSERT_EQ(m_Player.GetLayerCount(), c.m_nLayers);
        ASSERT_EQ(m_Player.GetQueueLength(), c.m_nQueue);
        for (int32_t nLayer = 0; nLayer < c.m_nLayers; ++nLayer)
        {
            const SAnimLayer* pLayer = m_Player.GetLayer(nLayer);
            ASSERT_NE(pLayer, nullptr);
            ASSERT_EQ(pLayer->m_aQueue.size(), size_t(c.m_nQueue));
            for (const SAnimQueueEntry& E : pLayer->m_aQueue)
                EXPECT_EQ(E.m_nAnim, -1) << c.m_nLayers << "x" << c.m_nQueue << " layer " << nLayer;
        }
        // The last layer filled (its speeds tell its entries apart); the others stay empty.
        const int32_t nLast = c.m_nLayers - 1;
        ASSERT_TRUE(m_Player.PlayOnce(0, 1.0f, nLast, 0, 1.0f));
        for (int32_t i = 1; i < c.m_nQueue; ++i)
            EXPECT_TRUE(m_Player.QueueOnce(1, float(i + 1), nLast, 0, 1.0f));
        EXPECT_FALSE(m_Player.QueueOnce(1, 9.0f, nLast, 0, 1.0f));
        for (int32_t i = 0; i < c.m_nQueue; ++i)
            EXPECT_EQ(m_Player.GetLayer(nLast)->m_aQueue[size_t(i)].m_fSpeed, float(i + 1));
        for (int32_t nLayer = 0; nLayer < nLast; ++nLayer)
        {
            EXPECT_EQ(m_Player.GetLayerAnim(nLayer), -1);
            for (const SAnimQueueEntry& E : m_Player.GetLayer(nLayer)->m_aQueue)
                EXPECT_EQ(E.m_nAnim, -1) << "layer " << nLayer << " of " << c.m_nLayers;
        }
    }
}

TEST_F(AnimationPlayerTest, UnknownIdsAreRefusedAndReported)
{
    EXPECT_FALSE(m_Player.PlayOnce(7, 1.0f, 0, 0, 1.0f));
    EXPECT_FALSE(m_Player.PlayLooped(-3, 1.0f, 2, 0, 1.0f));
    EXPECT_FALSE(m_Player.QueueOnce(4, 1.0f, 1, 0, 1.0f));
    EXPECT_FALSE(m_Player.PlayOnce(0, 1.0f, 8, 0, 1.0f)); // no such layer
    EXPECT_EQ(m_Player.GetRefusedRequestCount(), 3);
    for (int32_t n = 0; n < m_Player.GetLayerCount(); ++n)
        EXPECT_EQ(m_Player.GetLayerAnim(n), -1);
    EXPECT_EQ(m_Player.GetAnimDuration(7), 0.0f);
    EXPECT_EQ(m_Player.FindAnimSet(4), nullptr);
    Frame(0.1f);
    // Nothing plays.
    EXPECT_EQ(m_Player.GetLayerOutput(0)->m_fWeight, 0.0f);
    const std::string sLog = m_Scope.ReadDebugLog();
    EXPECT_NE(sLog.find("animation 7 is in no animation set"), std::string::npos) << sLog;

    // A player without any set refuses too, and shows the bind pose.
    CSarvelAnimPlayer Bare;
    Bare.Init(-1, -1);
    Bare.SetOwner(&m_Owner);
    EXPECT_FALSE(Bare.PlayLooped(0, 1.0f, 0, 0, 1.0f));
    Bare.Update();
    Bare.EvaluatePose();
    EXPECT_NEAR(m_Owner.m_aNodes[2].m_af[0][3], 2.0f, kTolerance);
    EXPECT_NEAR(m_Owner.m_aSkin[2].m_af[0][3], 0.0f, kTolerance);
}

TEST_F(AnimationPlayerTest, EndsOfNonLoopingAnimations)
{
    // Layer 0 holds the last frame with speed 0; layer 1 goes idle.
    ASSERT_TRUE(m_Player.PlayOnce(0, 1.0f, 0, 0, 1.0f));
    ASSERT_TRUE(m_Player.PlayOnce(0, 1.0f, 1, 0, 1.0f));
    Frame(1.5f);
    EXPECT_EQ(m_Player.GetLayerAnim(0), 0);
    EXPECT_EQ(m_Player.GetLayerSpeed(0), 0.0f);
    EXPECT_NEAR(m_Player.GetLayerTime(0), 0.999f, 1e-5f);
    EXPECT_EQ(m_Player.GetLayerAnim(1), -1);
    EXPECT_EQ(m_Player.GetLayerOutput(1)->m_fWeight, 0.0f);
    // PlayOnce of the held animation restarts it (speed 0).
    ASSERT_TRUE(m_Player.PlayOnce(0, 1.0f, 0, 0, 0.5f));
    EXPECT_EQ(m_Player.GetLayerSpeed(0), 1.0f);
    EXPECT_EQ(m_Player.GetLayerWeight(0), 0.5f);
    // ... while PlayOnce of the running one changes nothing, not even its weight.
    ASSERT_TRUE(m_Player.PlayOnce(0, 3.0f, 0, 0, 0.9f));
    EXPECT_EQ(m_Player.GetLayerSpeed(0), 1.0f);
    EXPECT_EQ(m_Player.GetLayerWeight(0), 0.5f);

    // A 0.5 s animation with another queued behind it, first frame 0.7 s after
    // the start: the next one is already 0.2 s in.
    m_Player.ResetLayer(2);
    ASSERT_TRUE(m_Player.PlayOnce(1, 1.0f, 2, 0, 1.0f));
    ASSERT_TRUE(m_Player.QueueOnce(0, 1.0f, 2, 0, 1.0f));
    Frame(GetEngineTime() + 0.7f);
    EXPECT_EQ(m_Player.GetLayerAnim(2), 0);
    EXPECT_NEAR(m_Player.GetLayerTime(2), 0.2f, 1e-4f);
    EXPECT_NEAR(m_Player.GetLayerOutput(2)->m_fTime, 0.2f, 1e-4f);

    // Backwards: layer 0 holds the first frame.
    ASSERT_TRUE(m_Player.PlayOnce(2, -1.0f, 0, 0, 1.0f));
    Frame(GetEngineTime() + 0.25f);
    EXPECT_NEAR(m_Player.GetLayerTime(0), 0.75f, 1e-4f);
    Frame(GetEngineTime() + 1.0f);
    EXPECT_EQ(m_Player.GetLayerSpeed(0), 0.0f);
    EXPECT_NEAR(m_Player.GetLayerTime(0), 0.0f, 1e-5f);
}

TEST_F(AnimationPlayerTest, ZeroDurationsAndFrozenEntriesNeverDivideByZero)
{
    // A looped animation of 0 s: finished at once, layer 0 holds it, layer 1 goes idle.
    ASSERT_TRUE(m_Player.PlayLooped(3, 1.0f, 0, 0, 1.0f));
    ASSERT_TRUE(m_Player.PlayLooped(3, 1.0f, 1, 0, 1.0f));
    Frame(0.1f);
    Frame(0.2f);
    EXPECT_EQ(m_Player.GetLayerAnim(0), 3);
    EXPECT_EQ(m_Player.GetLayerSpeed(0), 0.0f);
    EXPECT_EQ(m_Player.GetLayerTime(0), 0.0f);
    EXPECT_EQ(m_Player.GetLayerAnim(1), -1);
    EXPECT_EQ(m_Player.GetLayerPhase(0), 0.0f);
    // The overflow of a finished entry carried into a queued entry of speed 0: frozen at its start.
    ASSERT_TRUE(m_Player.PlayOnce(1, 1.0f, 2, 0, 1.0f));
    ASSERT_TRUE(m_Player.QueueOnce(0, 0.0f, 2, 0, 1.0f));
    Frame(1.0f);
    EXPECT_EQ(m_Player.GetLayerAnim(2), 0);
    EXPECT_EQ(m_Player.GetLayerSpeed(2), 0.0f);
    EXPECT_EQ(m_Player.GetLayerTime(2), 0.0f);
    EXPECT_TRUE(std::isfinite(m_Player.GetLayer(2)->m_fStart));
    for (const SMatrix34& M : m_Owner.m_aNodes)
        for (const auto& Row : M.m_af)
            for (float f : Row)
                EXPECT_TRUE(std::isfinite(f));
}

TEST_F(AnimationPlayerTest, SkeletonsOverTheNodeLimitShowTheirBindPose)
{
    std::vector<std::string> aNames;
    std::vector<int32_t> aParents;
    std::vector<MeshTest::SMatrix> aSkin;
    for (int32_t i = 0; i < kAnimMaxNodes + 1; ++i)
    {
        aNames.push_back("n" + std::to_string(i));
        aParents.push_back(i - 1);
        aSkin.push_back(Translation(0, -float(i), 0));
    }
    MeshTest::CMeshFileWriter W;
    const float afCentre[3] = {0, 0, 0};
    W.Header(0, afCentre, 1.0f);
    W.Nodes(aNames, aParents);
    W.Bones(aNames);
    W.BoneBinds(aSkin);
    W.End();
    ASSERT_TRUE(SaveBytes(m_Scope.Data("big.msh"), W.Bytes()));
    CTestOwner Owner;
    Owner.m_nModel = LoadMeshFile("big.msh");
    ASSERT_GE(Owner.m_nModel, 0);
    Owner.m_pNodes = Owner.m_pSkin = nullptr; // from the frame pool
    CSarvelAnimPlayer Player;
    Player.Init(-1, -1);
    Player.SetOwner(&Owner);
    Player.AddAnimSet(&m_Store, 0);
    ASSERT_TRUE(Player.PlayLooped(0, 1.0f, 0, 0, 1.0f));
    Player.Update();
    Player.EvaluatePose();
    ASSERT_NE(Owner.m_pNodes, nullptr);
    EXPECT_NEAR(Owner.m_pNodes[kAnimMaxNodes].m_af[1][3], float(kAnimMaxNodes), 1e-3f);
    EXPECT_NE(m_Scope.ReadDebugLog().find("skeleton of 513 nodes, at most 512"), std::string::npos);
}

TEST_F(AnimationPlayerTest, WeightsFadesAndPhase)
{
    m_Player.SetLayerWeight(1.5f, 0);
    EXPECT_EQ(m_Player.GetLayerWeight(0), 1.0f); // stored in the (empty) current entry
    ASSERT_TRUE(m_Player.PlayLooped(0, 2.0f, 1, 0, 1.0f));
    m_Player.SetLayerWeight(1.5f, 1);
    EXPECT_EQ(m_Player.GetLayerWeight(1), 1.0f);
    m_Player.SetLayerWeight(-2.0f, 1);
    EXPECT_EQ(m_Player.GetLayerWeight(1), 0.0f);
    m_Player.SetLayerWeight(1.0f, 1);
    // Fade in 0.25 s at speed 2: full weight 0.5 animation seconds in.
    m_Player.SetLayerFadeTimes(1, 0.25f, 0.0f);
    struct
    {
        float m_fEngine, m_fFactor;
    } aCases[] = {{0.0625f, 0.125f}, {0.125f, 0.5f}, {0.25f, 1.0f}, {0.3f, 1.0f}};
    for (const auto& C : aCases)
    {
        Frame(C.m_fEngine);
        EXPECT_NEAR(m_Player.GetLayerOutput(1)->m_fWeight, C.m_fFactor, 1e-4f) << C.m_fEngine;
    }
    // Speed changes keep the phase.
    const float fPhase = m_Player.GetLayerPhase(1);
    m_Player.SetLayerSpeed(0.5f, 1);
    EXPECT_NEAR(m_Player.GetLayerPhase(1), fPhase, 1e-4f);
    EXPECT_EQ(m_Player.GetLayerEntry(1)->m_fSpeed, 0.5f);
    m_Player.SetLayerPhase(0.25f, 1);
    EXPECT_NEAR(m_Player.GetLayerTime(1), 0.25f, 1e-4f);
}

TEST_F(AnimationPlayerTest, SubsetLayersAndCrossFades)
{
    m_Player.CreateBlendRecords();
    ASSERT_TRUE(m_Player.PlayLooped(0, 1.0f, 0, 0, 1.0f));
    Frame(0.5f);
    ExpectHandAt(1.5707963f, "before the change");
    // Layer 0 changes animation: the owner is asked, the default answer starts
    // a 0.2 s root fade from the pose of the last frame.
    ASSERT_TRUE(m_Player.PlayOnce(2, 1.0f, 0, 0, 1.0f));
    ASSERT_EQ(m_Owner.m_aQuestions.size(), 1u);
    EXPECT_EQ(m_Owner.m_aQuestions[0], (std::array<int32_t, 3>{0, 2, 0}));
    // Half-way: between the last pose (90 degrees) and the new animation's
    // 18 degrees at 0.1 s.
    Frame(0.6f);
    EXPECT_NEAR(m_Owner.m_aNodes[1].m_af[1][0], std::sin(0.5f * (1.5707963f + 0.3141593f)), 2e-3f);
    Frame(0.75f);
    ExpectHandAt(1.5707963f * 0.5f, "after the fade");

    // A layer limited to the hand leaves the arm to layer 0.
    m_Player.ResetAllLayers();
    ASSERT_TRUE(m_Player.PlayOnce(1, 1.0f, 0, 0, 1.0f)); // arm at 0 degrees (time 0)
    ASSERT_TRUE(m_Player.PlayLooped(0, 1.0f, 1, 2, 1.0f)); // hand node only
    Frame(GetEngineTime());
    EXPECT_NEAR(m_Owner.m_aNodes[1].m_af[1][0], 0.0f, kTolerance);
    EXPECT_NEAR(m_Owner.m_aNodes[2].m_af[0][3], 2.0f, kTolerance);
}

} // namespace

namespace
{

// A cross-fade in progress carries on in another player of the same
// skeleton; a skeleton of another size refuses it and shows no fade.
TEST_F(AnimationPlayerTest, ACrossFadeCarriesOnInAnotherPlayerOfTheSameSkeleton)
{
    m_Player.CreateBlendRecords();
    ASSERT_TRUE(m_Player.PlayLooped(0, 1.0f, 0, 0, 1.0f));
    Frame(0.5f);
    ASSERT_TRUE(m_Player.PlayOnce(2, 1.0f, 0, 0, 1.0f)); // a 0.2 s root fade starts
    const SAnimBlendRecord* pFade = m_Player.GetBlendState(-1);
    ASSERT_NE(pFade, nullptr);
    ASSERT_GT(pFade->m_fDuration, 0.0f);

    CTestOwner Other;
    Other.m_nModel = m_Owner.m_nModel;
    CSarvelAnimPlayer Next;
    Next.Init(-1, -1);
    Next.SetOwner(&Other);
    ASSERT_TRUE(Next.AddAnimSet(&m_Store, 0));
    ASSERT_TRUE(Next.PlayOnce(2, 1.0f, 0, 0, 1.0f));
    EXPECT_TRUE(Next.SetBlendState(-1, *pFade));

    CTestOwner Bare; // no model: no nodes
    CSarvelAnimPlayer Unfit;
    Unfit.Init(-1, -1);
    Unfit.SetOwner(&Bare);
    EXPECT_FALSE(Unfit.SetBlendState(-1, *pFade));
    ASSERT_NE(Unfit.GetBlendState(-1), nullptr);
    EXPECT_EQ(Unfit.GetBlendState(-1)->m_fDuration, 0.0f);
    EXPECT_FALSE(Unfit.SetBlendState(Unfit.GetLayerCount(), *pFade)) << "no such layer";

    Frame(0.6f);
    Next.Update();
    Next.EvaluatePose();
    const float fHalfWay = std::sin(0.5f * (1.5707963f + 0.3141593f));
    EXPECT_NEAR(m_Owner.m_aNodes[1].m_af[1][0], fHalfWay, 2e-3f);
    EXPECT_NEAR(Other.m_aNodes[1].m_af[1][0], fHalfWay, 2e-3f) << "half-way through the same fade";
}

TEST_F(AnimationPlayerTest, LastIntervalIsInterpolatedAndAHeldEndShowsTheLastKey)
{
    // The wave comes back to 0 degrees at 1 s; its last frame interval is 1/30 s.
    ASSERT_TRUE(m_Player.PlayLooped(0, 1.0f, 0, 0, 1.0f));
    Frame(0.98f);
    ExpectHandAt(WaveArmAngle(0.98f), "inside the last interval");
    m_Player.ResetAllLayers();
    ResetEngineClock();
    ASSERT_TRUE(m_Player.PlayOnce(0, 1.0f, 0, 0, 1.0f));
    Frame(1.5f);
    ASSERT_EQ(m_Player.GetLayerSpeed(0), 0.0f);
    ExpectHandAt(0.0f, "held end");
}

TEST_F(AnimationPlayerTest, NodesNoLayerSamplesKeepTheBindPose)
{
    // Store attached, nothing played: the bind pose, not every node at the owner's origin.
    Frame(0.1f);
    ExpectHandAt(0.0f, "before anything plays");
    EXPECT_NEAR(m_Owner.m_aNodes[0].m_af[1][3], 1.0f, kTolerance);
    // Layer 0 limited to the hand: the root and the arm stay in the bind pose.
    ASSERT_TRUE(m_Player.PlayLooped(0, 1.0f, 0, 2, 1.0f));
    Frame(0.35f);
    EXPECT_NEAR(m_Owner.m_aNodes[0].m_af[1][3], 1.0f, kTolerance);
    EXPECT_NEAR(m_Owner.m_aNodes[1].m_af[0][3], 1.0f, kTolerance);
    EXPECT_NEAR(m_Owner.m_aNodes[1].m_af[0][0], 1.0f, kTolerance);
}

TEST_F(AnimationPlayerTest, AFailedFileLoadAttachesNothing)
{
    ASSERT_TRUE(SaveBytes(m_Scope.Data("wave.big"), WriteAnimStoreFile(WaveStore(true))));
    ASSERT_TRUE(SaveBytes(m_Scope.Data("empty.big"), std::vector<uint8_t>(16, 0)));
    CSarvelAnimPlayer Player;
    Player.Init(-1, -1);
    Player.SetOwner(&m_Owner);
    for (const char* szBad : {"missing.big", "empty.big"})
    {
        Player.LoadAnimSet(m_Scope.Data(szBad).c_str(), 0);
        EXPECT_EQ(Player.GetBaseStore(), nullptr) << szBad;
        EXPECT_EQ(Player.FindAnimSet(0), nullptr) << szBad;
    }
    Player.Update();
    Player.EvaluatePose();
    ExpectHandAt(0.0f, "bind pose after the failed loads");
    // The only set slot is still free for the right file.
    Player.LoadAnimSet(m_Scope.Data("wave.big").c_str(), 0);
    ASSERT_NE(Player.GetBaseStore(), nullptr);
    EXPECT_TRUE(Player.PlayOnce(0, 1.0f, 0, 0, 1.0f));
}

} // namespace
