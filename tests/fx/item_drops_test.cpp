// Item models drawn by the effects: laid along a direction, falling until they
// meet the level, dropped as physical bodies, and severed pieces tumbling or
// following a body. Models, bodies, the level's segment test and the
// world-item manager are doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx/attached_fx.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/item_debris.h"
#include "fx/particle_pools.h"
#include "fx/shot_fx.h"
#include "render/engine/matrix.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/physics/physics_mesh_data.h"
#include "script/gameplay/world_item_manager.h"

namespace
{
// A model that records what it is asked to draw.
class CModelDouble : public CSarvelInstance
{
  public:
    void UpdateVisual(uint32_t p_nFlags) override
    {
        m_anFlags.push_back(p_nFlags);
        SetViewMask(1); // a view sees it
        if (p_nFlags & kVisualSubmit)
        {
            ++m_nSubmitted;
            m_vSubmittedAt = m_vPosition;
        }
    }
    void SetNodeSubtreeTransform(int32_t p_nNode, const SMatrix34& p_rMatrix) override
    {
        m_nNode = p_nNode;
        m_Node = p_rMatrix;
    }
    std::vector<uint32_t> m_anFlags;
    int m_nSubmitted = 0;
    SVector3 m_vSubmittedAt = {0, 0, 0};
    int32_t m_nNode = -1;
    SMatrix34 m_Node = {};
};

// A body that answers what the test sets and records what it is told.
class CBodyDouble : public SarvelEngine::CPhysicsMeshData
{
  public:
    void GetBodyPosition(int32_t, SVector3& p_rOut) const override { p_rOut = m_vPosition; }
    void GetBodyRotation(int32_t, float p_afOut[9]) const override
    {
        for (int i = 0; i < 9; ++i)
            p_afOut[i] = m_afRotation[i];
    }
    void SetBodyPosition(int32_t, const SVector3& p_rAt) override { m_vPosition = p_rAt; }
    void SetBodyRotation(int32_t, const float p_af[9]) override
    {
        for (int i = 0; i < 9; ++i)
            m_afRotation[i] = p_af[i];
    }
    void SetLinearVelocity(int32_t, const SVector3& v) override { m_vVelocity = v; }
    void SetAngularVelocity(int32_t, const SVector3& v) override { m_vSpin = v; }
    bool IsAsleep(int32_t) const override { return m_bAsleep; }
    void Activate(int32_t) override { m_bActive = true; }
    void SetMode(int32_t, int32_t p_nMode, bool p_bOn) override
    {
        if (p_nMode == SarvelEngine::e_PhysicsModeDynamic)
            m_bDynamic = p_bOn;
        if (p_nMode == SarvelEngine::e_PhysicsModeGravity)
            m_bGravity = p_bOn;
    }
    SVector3 m_vPosition = {0, 0, 0};
    float m_afRotation[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    SVector3 m_vVelocity = {0, 0, 0};
    SVector3 m_vSpin = {0, 0, 0};
    bool m_bAsleep = false;
    bool m_bActive = false;
    bool m_bDynamic = false;
    bool m_bGravity = false;
};

class CPoolDouble : public IFxPhysicalDoublePool
{
  public:
    SarvelEngine::CPhysicsMeshData* Take(int32_t p_nRow) override
    {
        m_nRow = p_nRow;
        if (m_apFree.empty())
            return nullptr;
        SarvelEngine::CPhysicsMeshData* p = m_apFree.back();
        m_apFree.pop_back();
        return p;
    }
    void Give(int32_t, SarvelEngine::CPhysicsMeshData* p) override { m_apFree.push_back(p); }
    std::vector<SarvelEngine::CPhysicsMeshData*> m_apFree;
    int32_t m_nRow = -1;
};

CModelDouble* g_pModel = nullptr;
std::vector<SNetMsgAddGameplayElement> g_aSent;
bool g_bHost = true;
float g_fHitFraction = -1.0f;

class ItemDropsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GetFxParticlePools().MakeCurrent();
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 0.1f;
        g_pModel = &m_Model;
        g_aSent.clear();
        g_bHost = true;
        g_fHitFraction = -1.0f;
        SetFxItemModelSource([](int32_t p_nCode) -> CSarvelInstance* { return p_nCode == 7 ? g_pModel : nullptr; });
        SetFxWorldItemSender([](const SNetMsgAddGameplayElement& p) { g_aSent.push_back(p); });
        SetFxSegmentTest([](const SVector3&, const SVector3&) { return g_fHitFraction; });
        GetEnvironmentServices().m_pfnIsHostOrOffline = [] { return g_bHost; };
        m_Pool.m_apFree = {&m_Body};
        SetFxPhysicalDoublePool(&m_Pool);
    }
    void TearDown() override
    {
        GetFxParticlePools().Clear();
        SetFxItemModelSource(nullptr);
        SetFxWorldItemSender(nullptr);
        SetFxSegmentTest(nullptr);
        SetFxPhysicalDoublePool(nullptr);
        ResetEnvironmentServices();
        g_bLevelStateRestored = 0;
        g_fFxTimeStep = 0.0f;
    }
    static int32_t Live() { return GetFxParticlePools().GetLiveCount(e_FxPool_Timed); }
    // Runs the timed pool until nothing is left (at most n frames).
    static int Run(int n)
    {
        int i = 0;
        for (; i < n && Live() > 0; ++i)
            GetFxParticlePools().Update();
        return i;
    }
    CModelDouble m_Model;
    CBodyDouble m_Body;
    CPoolDouble m_Pool;
};

void ExpectNear(const SVector3& a, const SVector3& b, float e = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, e);
    EXPECT_NEAR(a.y, b.y, e);
    EXPECT_NEAR(a.z, b.z, e);
}
} // namespace

// The model's rows are f, side x f and side; its point lies 90 units behind
// the given one; a negative code draws the standard arrow; an item without a
// model draws nothing.
TEST_F(ItemDropsTest, ItemModelLiesAlongItsDirection)
{
    DrawItemModelAlong({100, 0, 0}, {0, 0, 2}, 7);
    ASSERT_EQ(m_Model.m_nSubmitted, 1);
    EXPECT_EQ(m_Model.m_anFlags, (std::vector<uint32_t>{kVisualEvaluatePose, kVisualSubmit}));
    ExpectNear(m_Model.m_vSubmittedAt, {100, 0, -90});
    const float afRows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m_Model.m_aafRotation[r][c], afRows[r][c], 1e-6f) << r << "," << c;

    const int32_t nSaved = g_nStandardArrowItem;
    g_nStandardArrowItem = 7;
    DrawItemModelAlong({0, 0, 0}, {1, 0, 0}, -1);
    EXPECT_EQ(m_Model.m_nSubmitted, 2);
    g_nStandardArrowItem = 3;
    DrawItemModelAlong({0, 0, 0}, {1, 0, 0}, -1);
    DrawItemModelAlong({0, 0, 0}, {1, 0, 0}, 4);
    EXPECT_EQ(m_Model.m_nSubmitted, 2);
    g_nStandardArrowItem = nSaved;
}

// A falling item that meets the level stops at the hit point and, on the
// host, lies there as a world item turned like its model; one that never
// meets it ends after 3 s and is still dropped where it is; a client drops
// nothing.
TEST_F(ItemDropsTest, FallingItemLandsOrEndsAndOnlyTheHostDropsIt)
{
    ASSERT_NE(SpawnFallingItem(7, {0, 100, 0}, {100, 0, 0}, false, 0.0f), nullptr);
    g_fHitFraction = 0.5f;
    EXPECT_EQ(Run(5), 2); // the hit ends the record at once
    ASSERT_EQ(g_aSent.size(), 1u);
    const SNetMsgAddGameplayElement& m = g_aSent[0];
    // Hit halfway along one frame's 10 units: F = (5, 100, 0), d = +x.
    EXPECT_EQ(m.m_nItem, 7);
    EXPECT_EQ(m.m_nCount, 1);
    EXPECT_NEAR(m.m_afPosition[0], 5.0f - 40.0f, 1e-4f);
    EXPECT_NEAR(m.m_afPosition[1], 100.0f, 1e-4f);
    EXPECT_NEAR(m.m_afCentre[0], 5.0f - 50.0f, 1e-4f);
    EXPECT_NEAR(m.m_afCentre[1], 110.0f, 1e-4f);
    EXPECT_EQ(m.m_bVisible, 1);
    EXPECT_EQ(m.m_bReplaceable, 1);
    EXPECT_EQ(m.m_bIndicated, 0);
    EXPECT_EQ(m.m_bHasOrientation, 1);
    EXPECT_EQ(m.m_bOwnOrientation, 1);
    SMatrix33 M;
    ItemRotationAlong({1, 0, 0}, M.m_af);
    SQuaternion q;
    QuaternionFromMatrix(&q, &M);
    EXPECT_NEAR(m.m_afQuaternion[0], q.x, 1e-6f);
    EXPECT_NEAR(m.m_afQuaternion[3], q.w, 1e-6f);
    // Drawn 10 units up, 90 behind along its direction.
    ExpectNear(m_Model.m_vSubmittedAt, {5 - 90, 110, 0});

    g_aSent.clear();
    g_fHitFraction = -1.0f;
    SpawnFallingItem(7, {0, 0, 0}, {0, 0, 10}, true, 100.0f);
    const int nFrames = Run(100);
    EXPECT_GE(nFrames, 31);
    EXPECT_LE(nFrames, 32);
    ASSERT_EQ(g_aSent.size(), 1u);
    EXPECT_LT(g_aSent[0].m_afPosition[1], -300.0f); // it kept falling

    g_aSent.clear();
    g_bHost = false;
    SpawnFallingItem(7, {0, 0, 0}, {0, 0, 10}, false, 100.0f);
    g_fHitFraction = 0.0f;
    Run(5);
    EXPECT_TRUE(g_aSent.empty());
}

// A directed effect flies at its speed along the unit direction and leaves
// nothing in the world, even on the host; the flag makes it fall; a bad
// value or a direction without length starts nothing.
TEST_F(ItemDropsTest, ADirectedEffectFliesAtItsSpeedAndLeavesNothing)
{
    g_fHitFraction = -1.0f;
    ASSERT_NE(SpawnDirectedFx(7, {0, 100, 0}, {0, 0, 3}, false, 900.0f), nullptr);
    Run(1);
    // One frame's step (0.1 s here) at 900 along +z, drawn 10 up, 90 behind.
    EXPECT_NEAR(m_Model.m_vSubmittedAt.z, 90.0f - 90.0f, 1e-3f);
    EXPECT_NEAR(m_Model.m_vSubmittedAt.y, 110.0f, 1e-3f);
    Run(100);
    EXPECT_TRUE(g_aSent.empty());

    ASSERT_NE(SpawnDirectedFx(7, {0, 100, 0}, {1, 0, 0}, true, 900.0f), nullptr);
    Run(10);
    EXPECT_LT(m_Model.m_vSubmittedAt.y, 100.0f);
    g_fHitFraction = 0.5f;
    Run(5);
    EXPECT_TRUE(g_aSent.empty());

    const float fNaN = std::nanf("");
    const int nBefore = m_Model.m_nSubmitted;
    EXPECT_EQ(SpawnDirectedFx(7, {fNaN, 0, 0}, {1, 0, 0}, false, 900.0f), nullptr);
    EXPECT_EQ(SpawnDirectedFx(7, {0, 0, 0}, {0, 0, 0}, false, 900.0f), nullptr);
    EXPECT_EQ(SpawnDirectedFx(7, {0, 0, 0}, {1, fNaN, 0}, false, 900.0f), nullptr);
    EXPECT_EQ(SpawnDirectedFx(7, {0, 0, 0}, {1, 0, 0}, false, fNaN), nullptr);
    Run(3);
    EXPECT_EQ(m_Model.m_nSubmitted, nBefore);
}

// The drop takes a double of row 0 and throws it; a body that rests before
// 0.1 s is not counted as landed until its age passes 0.1; once landed it
// is parked out of the way, given back and a world item lies where it
// rested. Without a free double nothing happens; without a free record the
// double goes back.
TEST_F(ItemDropsTest, ThrownItemFallsAsABodyAndLiesWhereItRests)
{
    m_Body.m_bAsleep = true;
    g_fFxTimeStep = 0.05f;
    DropThrownItem({10, 20, 30}, {0, 1, 0}, 7);
    EXPECT_EQ(m_Pool.m_nRow, 0);
    EXPECT_TRUE(m_Pool.m_apFree.empty());
    ExpectNear(m_Body.m_vPosition, {10, 20, 30});
    ExpectNear(m_Body.m_vVelocity, {0, 300, 0});
    EXPECT_TRUE(m_Body.m_bDynamic && m_Body.m_bGravity && m_Body.m_bActive);
    EXPECT_LE(std::fabs(m_Body.m_vSpin.x), 10.0f);

    m_Body.m_vPosition = {50, 0, 60};
    GetFxParticlePools().Update(); // age 0
    GetFxParticlePools().Update(); // age 0.05
    GetFxParticlePools().Update(); // age 0.1: not above it
    EXPECT_EQ(Live(), 1);
    EXPECT_TRUE(g_aSent.empty());
    ExpectNear(m_Model.m_vSubmittedAt, {50, 150, 60});
    GetFxParticlePools().Update();
    Run(2);
    EXPECT_EQ(Live(), 0);
    ASSERT_EQ(g_aSent.size(), 1u);
    EXPECT_FLOAT_EQ(g_aSent[0].m_afPosition[0], 50.0f);
    EXPECT_FLOAT_EQ(g_aSent[0].m_afCentre[2], 60.0f);
    EXPECT_EQ(g_aSent[0].m_bHasOrientation, 1);
    ExpectNear(m_Body.m_vPosition, {0, -5000, 0});
    EXPECT_FALSE(m_Body.m_bDynamic || m_Body.m_bGravity);
    ASSERT_EQ(m_Pool.m_apFree.size(), 1u);

    // A body that never rests lies as a world item after 5 s; a client sends nothing.
    g_aSent.clear();
    m_Body.m_bAsleep = false;
    g_bHost = false;
    g_fFxTimeStep = 0.5f;
    DropThrownItem({0, 0, 0}, {1, 0, 0}, 7);
    EXPECT_EQ(Run(20), 13); // age 5.5 is the first above 5
    EXPECT_TRUE(g_aSent.empty());
    EXPECT_EQ(m_Pool.m_apFree.size(), 1u);

    // No free double: nothing. No free record: the double goes back.
    m_Pool.m_apFree.clear();
    DropThrownItem({0, 0, 0}, {1, 0, 0}, 7);
    EXPECT_EQ(Live(), 0);
    m_Pool.m_apFree = {&m_Body};
    while (GetFxParticlePools().AllocTimedEffect() != nullptr)
    {
    }
    DropThrownItem({0, 0, 0}, {1, 0, 0}, 7);
    EXPECT_EQ(m_Pool.m_apFree.size(), 1u);
}

// After a save restore the drop ends at its next update without touching
// its body (which stays out of the pool: the restore rebuilds it).
TEST_F(ItemDropsTest, RestoredLevelEndsTheDropWithoutTouchingTheBody)
{
    DropThrownItem({1, 2, 3}, {1, 0, 0}, 7);
    m_Body.m_vPosition = {4, 5, 6};
    g_bLevelStateRestored = 1;
    Run(3);
    EXPECT_EQ(Live(), 0);
    ExpectNear(m_Body.m_vPosition, {4, 5, 6});
    EXPECT_TRUE(m_Body.m_bDynamic);
    EXPECT_TRUE(m_Pool.m_apFree.empty());
    EXPECT_TRUE(g_aSent.empty());
    EXPECT_EQ(m_Model.m_nSubmitted, 0);
}

// A tumbling piece falls under 1100 units/s² and turns about a unit axis,
// its orientation staying a rotation; a piece on a body takes part 0's
// transform on its root node between its evaluation and its submission.
TEST_F(ItemDropsTest, SeveredPiecesTumbleOrFollowTheirBody)
{
    ASSERT_NE(SpawnTumblingPiece(&m_Model, {100, 0, 0}), nullptr);
    EXPECT_EQ(SpawnTumblingPiece(nullptr, {0, 0, 0}), nullptr);
    const SFxTumblingPiece& d = GetFxParticlePools().GetTimedEffect(0)->m_aEffectData.As<SFxTumblingPiece>();
    const SVector3 k = d.m_vAxis;
    EXPECT_NEAR(k.x * k.x + k.y * k.y + k.z * k.z, 1.0f, 1e-5f);
    EXPECT_LE(std::fabs(d.m_fAngularSpeed), 9.42f + 1e-4f);
    const float fSpin = d.m_fAngularSpeed;
    GetFxParticlePools().Update();
    ExpectNear(m_Model.m_vPosition, {10, -11, 0});
    EXPECT_EQ(m_Model.m_anFlags.back(), kVisualEvaluatePose | kVisualSubmit);
    // The axis is left where it was and the rows stay unit and orthogonal.
    const float(*R)[3] = m_Model.m_aafRotation;
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_NEAR(R[r][0] * R[r][0] + R[r][1] * R[r][1] + R[r][2] * R[r][2], 1.0f, 1e-5f);
        EXPECT_NEAR(R[r][0] * k.x + R[r][1] * k.y + R[r][2] * k.z, r == 0 ? k.x : r == 1 ? k.y : k.z, 1e-5f);
    }
    EXPECT_NEAR(R[0][0] + R[1][1] + R[2][2], 1.0f + 2.0f * std::cos(fSpin * 0.1f), 1e-4f);
    GetFxParticlePools().Clear();

    m_Model.m_anFlags.clear();
    m_Body.m_vPosition = {7, 8, 9};
    ASSERT_NE(AttachPieceToBody(&m_Model, &m_Body), nullptr);
    EXPECT_EQ(AttachPieceToBody(&m_Model, nullptr), nullptr);
    EXPECT_FLOAT_EQ(GetFxParticlePools().GetTimedEffect(0)->m_fLifeTime, 60.0f);
    GetFxParticlePools().Update();
    EXPECT_EQ(m_Model.m_anFlags, (std::vector<uint32_t>{kVisualEvaluatePose, kVisualSubmit}));
    EXPECT_EQ(m_Model.m_nNode, 0);
    EXPECT_FLOAT_EQ(m_Model.m_Node.m_af[0][3], 7.0f);
    EXPECT_FLOAT_EQ(m_Model.m_Node.m_af[2][3], 9.0f);
    EXPECT_FLOAT_EQ(m_Model.m_Node.m_af[0][2], 1.0f); // the body's rows
    EXPECT_FLOAT_EQ(m_Model.m_Node.m_af[2][0], -1.0f);
}
