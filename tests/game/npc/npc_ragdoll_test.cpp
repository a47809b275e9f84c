// An NPC's ragdoll in a real physics world over the sample floor: built from
// a model's ragdoll description, it falls from its bones' pose, comes to rest
// on the floor and is frozen with its bodies parked; its save records read
// back as written and a damaged set is refused whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/npc/npc_ragdoll.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "support/physics_samples.h"

using namespace SarvelEngine;

namespace
{

float Len2(const SVector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float At(const SVector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// A three-node figure (pelvis at the origin, chest 40 above, head 80 above)
// with its ragdoll: a box pelvis (the root), a capsule chest held to it and
// a sphere head held to the chest.
SPhysicsModelSource RagdollFigure()
{
    SPhysicsModelSource Source;
    Source.m_nModel = 7;
    Source.m_aNodes = {PhysicsTest::MakeNode("pelvis", -1, 0, 0, 0), PhysicsTest::MakeNode("chest", 0, 0, 40, 0),
                       PhysicsTest::MakeNode("head", 1, 0, 80, 0)};
    Source.m_bHasRagdoll = true;
    SRagdollPiece Pelvis;
    Pelvis.m_nNode = 0;
    Pelvis.m_nShape = e_RagdollBox;
    Pelvis.m_afB[0] = 15.0f;
    Pelvis.m_afB[1] = 10.0f;
    Pelvis.m_afB[2] = 10.0f;
    Pelvis.m_fMass = 3.0f;
    SRagdollPiece Chest;
    Chest.m_nNode = 1;
    Chest.m_nShape = e_RagdollCapsule;
    Chest.m_afA[1] = -12.0f;
    Chest.m_afB[1] = 12.0f;
    Chest.m_fRadius = 12.0f;
    Chest.m_fMass = 4.0f;
    SRagdollPiece Head;
    Head.m_nNode = 2;
    Head.m_nShape = e_RagdollSphere;
    Head.m_fRadius = 10.0f;
    Source.m_Ragdoll.m_aPieces = {Pelvis, Chest, Head};
    SRagdollJoint Waist, Neck;
    Waist.m_nChild = 1;
    Waist.m_nParent = 0;
    Neck.m_nChild = 2;
    Neck.m_nParent = 1;
    for (int k = 0; k < 6; ++k)
        Waist.m_afLimits[k] = Neck.m_afLimits[k] = k % 2 == 0 ? -0.6f : 0.6f;
    Source.m_Ragdoll.m_aJoints = {Waist, Neck};
    return Source;
}

class NpcRagdollTest : public ::testing::Test
{
  protected:
    // A ragdoll made at the origin, its pieces placed on the figure's bones
    // with the figure standing at the height.
    bool Make(CNpcRagdoll& p_rRagdoll, float p_fHeight)
    {
        m_pDesc = GetMeshPhysicsDesc(m_Scene.m_pEngine->GetDescriptionCache(), RagdollFigure(), kJointDefaultLimit);
        if (m_pDesc == nullptr || !p_rRagdoll.Create(m_Scene.m_pEngine, m_pDesc, {0, 0, 0}, PhysicsTest::kIdentityRows))
            return false;
        for (int32_t i = 0; i < p_rRagdoll.GetPieceCount(); ++i)
            p_rRagdoll.PlacePiece(i, PhysicsTest::TranslationMatrix(0, p_fHeight + 40.0f * float(i), 0));
        return true;
    }

    PhysicsTest::CPhysicsScene m_Scene;
    SMeshPhysicsDesc* m_pDesc = nullptr;
};

} // namespace

// The description follows the ragdoll: a body per piece on its node, the
// authored masses, the root, and a joint per ragdoll joint from the parent.
TEST_F(NpcRagdollTest, TheDescriptionHasABodyPerPieceAndAJointPerJoint)
{
    SMeshPhysicsDesc Desc;
    BuildMeshPhysicsDesc(Desc, RagdollFigure());
    ASSERT_EQ(Desc.GetBodyCount(), 3);
    ASSERT_EQ(Desc.GetJointCount(), 2);
    EXPECT_EQ(Desc.m_nRootBody, 0);
    EXPECT_EQ(Desc.m_aBodies[1].m_nNode, 1);
    EXPECT_EQ(Desc.m_aBodies[1].m_aCapsules.size(), 1u);
    EXPECT_FLOAT_EQ(Desc.m_aBodies[1].m_fMass, 4.0f);
    EXPECT_EQ(Desc.m_aJoints[1].m_nBodyA, 1);
    EXPECT_EQ(Desc.m_aJoints[1].m_nBodyB, 2);
    // The neck sits at the head's node, 40 above the chest's.
    EXPECT_FLOAT_EQ(Desc.m_aJoints[1].m_FrameA.m_af[1][3], 40.0f);
    EXPECT_FLOAT_EQ(Desc.m_aJoints[1].m_afLimits[e_JointYMax], 0.6f);
}

// Made with its simulation off, the ragdoll stays where it is placed; once
// started with the killing hit's push it falls, comes to rest on the floor
// (y = 0) and is frozen: the pose is kept while its bodies are parked.
TEST_F(NpcRagdollTest, AStartedRagdollFallsOnTheFloorAndIsFrozenOnceAtRest)
{
    CNpcRagdoll R;
    ASSERT_TRUE(Make(R, 300.0f));
    ASSERT_EQ(R.GetPieceCount(), 3);
    EXPECT_EQ(R.GetRootPiece(), 0);
    m_Scene.Frames(30);
    EXPECT_FALSE(R.IsActive());
    EXPECT_NEAR(R.GetPiecePosition(0).y, 300.0f, 0.01f);

    R.Start();
    for (int32_t i = 0; i < R.GetPieceCount(); ++i)
        R.SetPieceVelocity(i, {150.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f});
    std::vector<float> aHeights;
    float fTime = 0.0f;
    bool bFrozen = false;
    for (int nFrame = 0; nFrame < 60 * 8 && !bFrozen; ++nFrame)
    {
        m_Scene.Frame();
        fTime += 1.0f / 60.0f;
        aHeights.push_back(R.GetPiecePosition(0).y);
        // The dead state's rule: after 1 s, frozen once every piece is
        // slower than 30 units per second, at the latest at 6 s.
        if (fTime > 1.0f && (R.GetMaxSpeed() < kRagdollRestSpeed || fTime > 6.0f))
        {
            R.Freeze(true, 20000.0f);
            bFrozen = true;
        }
    }
    ASSERT_TRUE(bFrozen);
    ASSERT_GT(aHeights.size(), 10u);
    EXPECT_LT(aHeights[5], 300.0f);
    EXPECT_LT(fTime, 6.0f) << "it came to rest before the latest freeze";
    const SVector3 vRest = R.GetPiecePosition(0);
    EXPECT_GT(vRest.y, -1.0f);
    EXPECT_LT(vRest.y, 40.0f);
    EXPECT_GT(vRest.x, 5.0f) << "pushed along x";
    EXPECT_TRUE(R.IsFrozen());
    EXPECT_EQ(R.GetMaxSpeed(), 0.0f);

    // Parked: the bodies are far below while the pose stays.
    m_Scene.Frames(10);
    const SVector3 vKept = R.GetPiecePosition(0);
    EXPECT_FLOAT_EQ(vKept.y, vRest.y);
    EXPECT_FLOAT_EQ(vKept.x, vRest.x);
}

// On slow frames the physics steps at most three fixed steps a frame, so a
// body thrown up reaches the top of its flight after the dead state's first
// second of frame time, where it is still for a moment: it must not be
// frozen there, hanging in the air, but once it rests on the floor.
TEST_F(NpcRagdollTest, ABodyThrownUpOnSlowFramesIsFrozenOnTheFloorNotAtTheTopOfItsFlight)
{
    CNpcRagdoll R;
    ASSERT_TRUE(Make(R, 100.0f));
    m_Scene.Frames(2);
    R.Start();
    for (int32_t i = 0; i < R.GetPieceCount(); ++i)
        R.SetPieceVelocity(i, {0.0f, 600.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    constexpr float kFrame = 0.15f;
    float fTime = 0.0f, fTop = 0.0f;
    bool bStillInTheAir = false, bFrozen = false;
    for (int nFrame = 0; nFrame < 100 && !bFrozen; ++nFrame)
    {
        m_Scene.m_pEngine->BeginStep(kFrame);
        m_Scene.m_pEngine->EndStep();
        fTime += kFrame;
        const float fHeight = R.GetPiecePosition(0).y;
        fTop = std::max(fTop, fHeight);
        // What a single slow frame would have taken for rest.
        bStillInTheAir |= fTime > 1.0f && R.GetMaxSpeed() < kRagdollRestSpeed && fHeight > 160.0f;
        const bool bSettled = R.CheckSettled(kFrame);
        if (fTime > 1.0f && (bSettled || fTime > 6.0f))
        {
            R.Freeze(true, 20000.0f);
            bFrozen = true;
        }
    }
    ASSERT_TRUE(bFrozen);
    EXPECT_TRUE(bStillInTheAir) << "the flight's top should come after the first second here";
    EXPECT_GT(fTop, 160.0f);
    EXPECT_LT(R.GetPiecePosition(0).y, 40.0f) << "frozen at " << R.GetPiecePosition(0).y << ", top " << fTop;
    EXPECT_LT(fTime, 6.0f) << "it came to rest before the latest freeze";
}

// Placed and started in one frame, the pieces answer where they were placed
// (the physics takes the placement only at its next step), then fall.
TEST_F(NpcRagdollTest, APieceJustPlacedAnswersItsPlacementUntilThePhysicsTakesIt)
{
    CNpcRagdoll R;
    ASSERT_TRUE(Make(R, 400.0f));
    R.Start();
    EXPECT_NEAR(R.GetPiecePosition(0).y, 400.0f, 0.01f);
    EXPECT_NEAR(R.GetPiecePosition(2).y, 480.0f, 0.01f);
    m_Scene.Frames(3);
    EXPECT_LT(R.GetPiecePosition(0).y, 400.0f);
    EXPECT_GT(R.GetPiecePosition(0).y, 350.0f);
}

// The records read back as written; restored frozen, a second ragdoll holds
// the first one's pose; a living NPC's records are identities at the origin.
TEST_F(NpcRagdollTest, SaveRecordsRoundTripIntoASecondRagdoll)
{
    CNpcRagdoll A;
    ASSERT_TRUE(Make(A, 200.0f));
    A.Start();
    for (int32_t i = 0; i < A.GetPieceCount(); ++i)
        A.SetPieceVelocity(i, {0.0f, 0.0f, 200.0f}, {3.0f, 0.0f, 0.0f});
    m_Scene.Frames(12);
    const std::vector<SRagdollRecord> aSaved = A.Save(false);
    ASSERT_EQ(aSaved.size(), 3u);
    std::vector<uint8_t> aBytes(aSaved.size() * kRagdollRecordSize);
    WriteRagdollRecords(aSaved, aBytes.data());
    std::vector<SRagdollRecord> aRead;
    ASSERT_TRUE(ReadRagdollRecords(aBytes.data(), uint32_t(aBytes.size()), 3, aRead));
    for (size_t i = 0; i < aRead.size(); ++i)
    {
        EXPECT_FLOAT_EQ(aRead[i].m_vPosition.z, aSaved[i].m_vPosition.z);
        EXPECT_FLOAT_EQ(aRead[i].m_afRotation[3], aSaved[i].m_afRotation[3]);
    }
    EXPECT_GT(Len2(aSaved[0].m_vLinear), 1.0f);

    CNpcRagdoll B;
    ASSERT_TRUE(Make(B, 500.0f));
    B.Restore(aRead, true);
    m_Scene.Frames(5);
    EXPECT_TRUE(B.IsFrozen());
    for (int32_t i = 0; i < 3; ++i)
    {
        const SMatrix34 Mb = B.GetPieceWorld(i);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(Mb.m_af[r][3], At(aSaved[size_t(i)].m_vPosition, r), 0.01f);
    }
    // The pose's rotation comes back through the conjugate quaternion.
    const std::vector<SRagdollRecord> aAgain = B.Save(false);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(aAgain[0].m_afRotation[k], aSaved[0].m_afRotation[k], 1e-5f);
    EXPECT_EQ(Len2(aAgain[0].m_vLinear), 0.0f) << "a frozen ragdoll saves no velocity";

    for (const SRagdollRecord& r : A.Save(true))
    {
        EXPECT_EQ(r.m_afRotation[3], 1.0f);
        EXPECT_EQ(Len2(r.m_vPosition), 0.0f);
    }
}

// A rotation about each axis survives the quaternion and its conjugate.
TEST(NpcRagdollRecords, AQuaternionAndItsConjugateGiveTheRotationBack)
{
    const float a = 0.7f, c = std::cos(a), s = std::sin(a);
    const SMatrix34 aTurns[] = {{{{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}}},
                                {{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}}},
                                {{{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}}},
                                {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}}}};
    for (const SMatrix34& M : aTurns)
    {
        float q[4], afRows[9];
        QuaternionFromColumns(M, q);
        RowsFromConjugate(q, afRows);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(afRows[3 * r + k], M.m_af[k][r], 1e-5f);
    }
}

// Every damaged set is refused whole, and the wrong size too.
TEST(NpcRagdollRecords, ADamagedRecordSetIsRefusedWhole)
{
    std::vector<SRagdollRecord> aGood(2);
    aGood[1].m_vPosition = {10, 20, 30};
    std::vector<uint8_t> aBytes(2 * kRagdollRecordSize);
    WriteRagdollRecords(aGood, aBytes.data());
    const auto Damaged = [&](size_t p_nOffset, float p_f)
    {
        std::vector<uint8_t> a = aBytes;
        std::memcpy(a.data() + p_nOffset, &p_f, 4);
        return a;
    };
    const struct
    {
        const char* m_szCase;
        std::vector<uint8_t> m_aBytes;
        int32_t m_nPieces;
    } aCases[] = {
        {"fewer pieces", aBytes, 1},
        {"more pieces", aBytes, 3},
        {"NaN rotation", Damaged(kRagdollRecordSize + 4, std::nanf("")), 2},
        {"not a unit quaternion", Damaged(12, 2.0f), 2},
        {"zero quaternion", Damaged(kRagdollRecordSize + 12, 0.0f), 2},
        {"position beyond reach", Damaged(kRagdollRecordSize + 20, 5.0e6f), 2},
        {"infinite velocity", Damaged(28, INFINITY), 2},
        {"angular velocity beyond reach", Damaged(kRagdollRecordSize + 48, -2.0e6f), 2},
    };
    for (const auto& c : aCases)
    {
        std::vector<SRagdollRecord> aOut(1);
        const char* szReason = nullptr;
        EXPECT_FALSE(ReadRagdollRecords(c.m_aBytes.data(), uint32_t(c.m_aBytes.size()), c.m_nPieces, aOut, &szReason))
            << c.m_szCase;
        EXPECT_EQ(aOut.size(), 1u) << c.m_szCase << ": nothing taken";
    }
    std::vector<SRagdollRecord> aOut;
    ASSERT_TRUE(ReadRagdollRecords(aBytes.data(), uint32_t(aBytes.size()), 2, aOut));
    EXPECT_FLOAT_EQ(aOut[1].m_vPosition.y, 20.0f);
    EXPECT_TRUE(ReadRagdollRecords(nullptr, 0, 0, aOut)) << "no ragdoll, no records";
}
