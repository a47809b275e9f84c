// The burst mesh: pose taken from the character by node name, bone maps
// shared per model, pieces flying then frozen, and the bounds of the pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/npc/alternate_phy_mesh.h"
#include "game/npc/character_services.h"
#include "scene/physics/physics_mesh_data.h"

namespace
{
// Pieces that keep the velocity they are given, slowed by a factor each
// step, moving only while simulated.
class CFakePieces : public CPhysicsMeshData
{
  public:
    explicit CFakePieces(int32_t p_nCount) : m_aBodies(size_t(p_nCount)) {}
    int32_t GetBodyCount() const override { return int32_t(m_aBodies.size()); }
    void GetBodyPosition(int32_t i, SVector3& p_rOut) const override { p_rOut = m_aBodies[size_t(i)].m_vPosition; }
    // Pieces never turn, so only their positions can change the node matrices.
    void GetBodyRotation(int32_t, float p_afOut[9]) const override
    {
        const float af[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(p_afOut, af, sizeof af);
    }
    void SetBodyPosition(int32_t i, const SVector3& v) override { m_aBodies[size_t(i)].m_vPosition = v; }
    void SetLinearVelocity(int32_t i, const SVector3& v) override { m_aBodies[size_t(i)].m_vVelocity = v; }
    void GetLinearVelocity(int32_t i, SVector3& p_rOut) const override { p_rOut = m_aBodies[size_t(i)].m_vVelocity; }
    // Other modes are ignored; only the dynamic one decides whether Step moves anything.
    void SetModeAll(int32_t p_nMode, bool p_bOn) override
    {
        if (p_nMode == SarvelEngine::e_PhysicsModeDynamic)
            m_bSimulated = p_bOn;
    }
    void Step(float dt)
    {
        // While not simulated, pieces keep both position and velocity, which lets a test place
        // them by hand.
        if (!m_bSimulated)
            return;
        for (SBody& b : m_aBodies)
        {
            // Moves with the old velocity before damping it, so even a factor of 0 lets a piece
            // travel one step: at 900 units per second and 0.1 s, 90 units.
            b.m_vPosition = {b.m_vPosition.x + b.m_vVelocity.x * dt, b.m_vPosition.y + b.m_vVelocity.y * dt,
                             b.m_vPosition.z + b.m_vVelocity.z * dt};
            // The factor applies per call and not per second, so the result depends on the step
            // length the test uses.
            b.m_vVelocity = {b.m_vVelocity.x * m_fDamping, b.m_vVelocity.y * m_fDamping, b.m_vVelocity.z * m_fDamping};
        }
    }
    struct SBody
    {
        SVector3 m_vPosition = {0, 0, 0};
        SVector3 m_vVelocity = {0, 0, 0};
    };
    std::vector<SBody> m_aBodies;
    bool m_bSimulated = false;
    float m_fDamping = 1.0f;
};

// The mesh under test takes ownership of its CFakeMesh, so the test reads and changes nodes,
// bounds and pieces through this log. It must outlive the mesh, hence its declaration first in
// each test.
struct SFakeMeshLog
{
    std::vector<SMatrix34> m_aNodes;
    SVector3 m_vBoundsCentre = {0, 0, 0};
    // -1 means no bounds were set yet; 0 is a real value, used for a hidden mesh.
    float m_fBoundsRadius = -1.0f;
    int32_t m_nSubmits = 0;
    int32_t m_nLoads = 0;
    // Filled by CreatePhysics for the test to look at. The fake hands the pieces to its caller and
    // never deletes them.
    CFakePieces* m_pPieces = nullptr;
};

// Three nodes "Root", "Spine", "Tail"; one piece per node.
class CFakeMesh : public IAlternateMeshModel
{
  public:
    // p_nModel is the handle by which bone maps are shared: two fakes with the same number count
    // as one model.
    CFakeMesh(SFakeMeshLog* p_pLog, int32_t p_nModel, float p_fDamping)
        : m_pLog(p_pLog), m_nModel(p_nModel), m_fDamping(p_fDamping)
    {
    }
    bool Load(const char*) override
    {
        ++m_pLog->m_nLoads;
        // The matrices are all zero, not identity, so a node that nobody writes still reads 0. The
        // check on "Tail" relies on that. Before Load there are no nodes to read.
        m_pLog->m_aNodes.assign(3, SMatrix34{});
        return true;
    }
    int32_t GetModelHandle() const override { return m_nModel; }
    int32_t GetNodeCount() const override { return 3; }
    const char* GetNodeName(int32_t i) const override
    {
        static const char* const s_asz[] = {"Root", "Spine", "Tail"};
        return s_asz[i];
    }
    void Place(const SVector3&, float) override {}
    void MarkBurstMaterial() override {}
    CPhysicsMeshData* CreatePhysics(void*) override
    {
        auto* p = new CFakePieces(3);
        p->m_fDamping = m_fDamping;
        m_pLog->m_pPieces = p;
        return p;
    }
    int32_t GetPieceNode(int32_t i) const override { return i; }
    void TakeSkeleton(const SVector3&) override {}
    void EvaluatePose() override {}
    SMatrix34 GetNodeMatrix(int32_t i) const override { return m_pLog->m_aNodes[size_t(i)]; }
    void SetNodeMatrix(int32_t i, const SMatrix34& m) override { m_pLog->m_aNodes[size_t(i)] = m; }
    void SetBounds(const SVector3& c, float r) override
    {
        m_pLog->m_vBoundsCentre = c;
        m_pLog->m_fBoundsRadius = r;
    }
    // The mask is never zero, so a missing Submit cannot come from the fake reporting the mesh out
    // of view.
    uint32_t GetViewMask(const SVector3&, float) const override { return 0xFFu; }
    void SetViewMask(uint32_t) override {}
    void Submit() override { ++m_pLog->m_nSubmits; }

    SFakeMeshLog* m_pLog;
    int32_t m_nModel;
    float m_fDamping;
};

// The character: nodes "Spine" (2) and "Root" (0), no "Tail"; bone i sits
// at (100 i, 50, 0).
class CFakeOwner : public IAlternateMeshOwner
{
  public:
    SVector3 GetOwnerPosition() const override { return {0, 0, 0}; }
    // "Spine" is node 1 in the mesh but 2 here, on purpose: a copy by index would put it at x =
    // 100, a copy by name at 200.
    int32_t FindOwnerNode(const char* p_sz) const override
    {
        ++m_nLookups;
        if (std::strcmp(p_sz, "Root") == 0)
            return 0;
        if (std::strcmp(p_sz, "Spine") == 0)
            return 2;
        return -1;
    }
    void EvaluateOwnerPose() override {}
    SMatrix34 GetOwnerBoneMatrix(int32_t i) const override
    {
        SMatrix34 m = {};
        m.m_af[0][0] = m.m_af[1][1] = m.m_af[2][2] = 1.0f;
        m.m_af[0][3] = 100.0f * float(i);
        m.m_af[1][3] = 50.0f;
        return m;
    }
    bool GetFirstPlayerHeight(float* p_pOut) const override
    {
        *p_pOut = m_fPlayerHeight;
        return true;
    }
    // Counts name searches, so a test can tell a reused bone map from one built again. Mutable
    // because the search is const.
    mutable int32_t m_nLookups = 0;
    float m_fPlayerHeight = 0.0f;
};

class AlternatePhyMesh : public ::testing::Test
{
  protected:
    // The frame time matches the 0.1 s that FlyUntilFrozen passes to Step, so pieces and timer run
    // at the same pace.
    void SetUp() override { GetCharacterServices().m_fnFrameTime = [] { return 0.1f; }; }
    void TearDown() override { ResetCharacterServices(); }

    // Steps the burst until it freezes; the time it flew.
    static float FlyUntilFrozen(CCharacterAlternatePhyMesh& p_rMesh, CFakePieces& p_rPieces)
    {
        float fTime = 0.0f;
        // The cap of 100 steps is 10 s, twice the longest flight, so a burst that never freezes
        // ends the loop and fails the upper limit instead of hanging.
        for (int i = 0; i < 100 && p_rMesh.m_eState == CCharacterAlternatePhyMesh::e_Flying; ++i)
        {
            // The pieces move first so that Update judges the speeds of this step.
            p_rPieces.Step(0.1f);
            p_rMesh.Update();
            p_rMesh.UpdateVisual(1 | 4);
            fTime += 0.1f;
        }
        return fTime;
    }
};
} // namespace

TEST_F(AlternatePhyMesh, TheBurstTakesThePoseByNameAndFliesAtLeastOneSecondAtMostFive)
{
    struct SCase
    {
        const char* m_szName;
        float m_fDamping; // per 0.1 s step
        float m_fLow, m_fHigh;
    };
    // At factor 0.5 a start speed of 900 falls to about 28 after five steps and 1050 to about 16
    // after six. All are thus slow by 0.6 s, and the one-second minimum decides, as with factor 0.
    // At factor 1 nothing slows and the five-second limit ends the flight.
    const SCase aCases[] = {
        {"pieces stopped at once fly one second", 0.0f, 0.95f, 1.25f},
        {"slowing pieces freeze once all are below 30", 0.5f, 0.95f, 1.25f},
        {"pieces that keep flying freeze after five seconds", 1.0f, 4.95f, 5.15f},
    };
    for (const SCase& c : aCases)
    {
        SFakeMeshLog log;
        CFakeOwner owner;
        CCharacterAlternatePhyMesh mesh(std::make_unique<CFakeMesh>(&log, 1, c.m_fDamping), &owner);
        ASSERT_TRUE(mesh.Init(0x1000a, "Burst.cmh"));
        EXPECT_EQ(mesh.m_eState, CCharacterAlternatePhyMesh::e_Idle);
        mesh.UpdateVisual(1 | 4);
        EXPECT_EQ(log.m_nSubmits, 0) << c.m_szName; // idle: nothing drawn
        mesh.Start();
        // Root takes bone 0, Spine bone 2; Tail has no bone and keeps its pose.
        EXPECT_FLOAT_EQ(log.m_aNodes[0].m_af[1][3], 50.0f);
        EXPECT_FLOAT_EQ(log.m_aNodes[1].m_af[0][3], 200.0f);
        EXPECT_FLOAT_EQ(log.m_aNodes[2].m_af[1][3], 0.0f);
        EXPECT_TRUE(log.m_pPieces->m_bSimulated);
        for (const auto& b : log.m_pPieces->m_aBodies)
        {
            const SVector3& v = b.m_vVelocity;
            const float fSpeed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // The limits leave one unit of margin round 900 to 1050. The check on y below says
            // that no piece starts downwards.
            EXPECT_GE(fSpeed, 899.0f);
            EXPECT_LE(fSpeed, 1051.0f);
            EXPECT_GE(v.y, 0.0f);
        }
        const float fFlown = FlyUntilFrozen(mesh, *log.m_pPieces);
        EXPECT_GE(fFlown, c.m_fLow) << c.m_szName;
        EXPECT_LE(fFlown, c.m_fHigh) << c.m_szName;
        EXPECT_EQ(mesh.m_eState, CCharacterAlternatePhyMesh::e_Frozen);
        EXPECT_FALSE(log.m_pPieces->m_bSimulated);

        // Frozen: the kept pose comes back whatever the nodes were given.
        const float fKept = log.m_aNodes[1].m_af[0][3];
        log.m_aNodes[1].m_af[0][3] = -1.0f;
        // Flag 4 is left out here, so restoring the kept pose must not depend on it.
        mesh.UpdateVisual(1);
        EXPECT_FLOAT_EQ(log.m_aNodes[1].m_af[0][3], fKept);

        mesh.Reset();
        EXPECT_EQ(mesh.m_eState, CCharacterAlternatePhyMesh::e_Idle);
        EXPECT_FLOAT_EQ(mesh.m_fTimer, 5.0f);
    }
}

TEST_F(AlternatePhyMesh, BoundsLeaveOutPiecesFarBelowThePlayerAndNoneLeftHidesTheMesh)
{
    SFakeMeshLog log;
    CFakeOwner owner;
    // Puts the cut-off at 1000 - 500 = 500: heights 600 and 1000 count, 499 misses by one.
    owner.m_fPlayerHeight = 1000.0f;
    CCharacterAlternatePhyMesh mesh(std::make_unique<CFakeMesh>(&log, 2, 1.0f), &owner);
    ASSERT_TRUE(mesh.Init(0x1000b, "Burst.cmh"));
    mesh.m_fBoundsExtra = 10.0f;
    // Start gives the pieces velocities and turns simulation on, so placing them by hand has to
    // come after it.
    mesh.Start();
    CFakePieces& rPieces = *log.m_pPieces;
    rPieces.m_bSimulated = false; // hold the pieces where the test puts them
    rPieces.m_aBodies[0].m_vPosition = {0, 600, 0};
    rPieces.m_aBodies[1].m_vPosition = {300, 1000, 400};
    rPieces.m_aBodies[2].m_vPosition = {5000, 499, 0}; // more than 500 below
    mesh.UpdateVisual(1 | 4);
    EXPECT_FLOAT_EQ(log.m_vBoundsCentre.x, 150.0f);
    EXPECT_FLOAT_EQ(log.m_vBoundsCentre.y, 800.0f);
    // The two pieces left span 300 x 400 x 400. Half the diagonal is about 320.2, and the extra 10
    // makes 330.2.
    EXPECT_FLOAT_EQ(log.m_fBoundsRadius, 0.5f * std::sqrt(300.0f * 300 + 400 * 400 + 400 * 400) + 10.0f);
    EXPECT_EQ(log.m_nSubmits, 1);

    for (auto& b : rPieces.m_aBodies)
        b.m_vPosition.y = -10000.0f;
    mesh.UpdateVisual(1 | 4);
    // With no piece left the radius is plain 0; the extra 10 is not added.
    EXPECT_FLOAT_EQ(log.m_fBoundsRadius, 0.0f);
    EXPECT_EQ(log.m_nSubmits, 1); // not drawn this frame
}

// One bone map per model, built once; it outlives the first mesh destroyed
// while another mesh of the same model still uses it.
TEST_F(AlternatePhyMesh, MeshesOfOneModelShareTheirBoneMapUntilTheLastIsGone)
{
    // The cache is shared by the whole process, so the test compares against its size at the start
    // and not against zero.
    const int32_t nBefore = GetBoneMapCacheSize();
    SFakeMeshLog logA, logB, logC;
    CFakeOwner owner;
    // Held by pointer so that the two meshes of model 7 can be destroyed one at a time, in a
    // chosen order.
    auto pA = std::make_unique<CCharacterAlternatePhyMesh>(std::make_unique<CFakeMesh>(&logA, 7, 0.0f), &owner);
    auto pB = std::make_unique<CCharacterAlternatePhyMesh>(std::make_unique<CFakeMesh>(&logB, 7, 0.0f), &owner);
    CCharacterAlternatePhyMesh c(std::make_unique<CFakeMesh>(&logC, 8, 0.0f), &owner);
    ASSERT_TRUE(pA->Init(1, "A.cmh"));
    const int32_t nLookups = owner.m_nLookups;
    ASSERT_TRUE(pB->Init(2, "A.cmh"));
    EXPECT_EQ(owner.m_nLookups, nLookups); // built once for model 7
    ASSERT_TRUE(c.Init(3, "C.cmh"));
    // Three meshes but two models, 7 and 8, so two new maps.
    EXPECT_EQ(GetBoneMapCacheSize(), nBefore + 2);
    EXPECT_EQ(pA->m_pBoneMap, pB->m_pBoneMap);

    pA.reset();
    pB->Start(); // still maps by name after the first mesh went
    EXPECT_FLOAT_EQ(logB.m_aNodes[1].m_af[0][3], 200.0f);
    pB.reset();
    // Model 7's map went with its last mesh; the one left belongs to c, which is still alive.
    EXPECT_EQ(GetBoneMapCacheSize(), nBefore + 1);
}
