// Physics descriptions read from an engine model: CPU mesh part names, node
// lists and weights, the hierarchy's names and parents, the bind pose.
#include <gtest/gtest.h>

#include "render/engine/cpu_mesh.h"
#include "render/engine/mesh_ragdoll.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/physics/mesh_physics_desc.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

// Builds two small two-node models by hand and checks the physics description read from each. Both
// tests give model 0 a hierarchy and a skin; the first then adds CPU mesh parts whose names mark
// bodies and joints, the second a ragdoll instead. Everything has to be attached before
// GetMeshPhysicsDesc is called, because the cache hands out the description it has already built.
TEST(PhysicsModelSource, TheFigureReadFromAnEngineModel)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    const char* aszNames[2] = {"torso", "head"};
    const int32_t anIndex[2] = {0, 1}, anParent[2] = {-1, 0};
    SHierarchyDesc Hierarchy;
    Hierarchy.m_nNodeCount = 2;
    Hierarchy.m_pszNames = aszNames;
    Hierarchy.m_nNameCount = 2;
    Hierarchy.m_pnNameIndex = anIndex;
    Hierarchy.m_pnParentNameIndex = anParent;
    const int32_t nHierarchy = CreateHierarchy(Hierarchy);
    ASSERT_GE(nHierarchy, 0);
    ASSERT_TRUE(SetPolygonalHierarchy(0, nHierarchy));
    // The skin matrices undo the bind pose: the head's -60 in y comes back as +60 in its body's
    // m_Reference.
    const SMatrix34 aSkin[2] = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                                {{{1, 0, 0, 0}, {0, 1, 0, -60}, {0, 0, 1, 0}}}};
    ASSERT_TRUE(SetPolygonalSkin(0, 2, aSkin, nullptr));

    const int32_t nMesh = CreateCPUMesh();
    ASSERT_GE(nMesh, 0);
    SCPUMeshPartDesc Box;
    // Half extents are scaled by 100 on the way in, so 0.2 is expected as 20; the head's position
    // below is not.
    Box.m_afHalfExtents[0] = Box.m_afHalfExtents[1] = Box.m_afHalfExtents[2] = 0.2f;
    ASSERT_GE(AddCPUMeshPart(nMesh, "box_phy_torso", Box), 0);
    SCPUMeshPartDesc Head;
    // The position is in model space. Less the head node's 60 it leaves the sphere's centre at 20
    // in the body's own frame.
    Head.m_afPosition[1] = 80.0f;
    Head.m_fSphereRadius = 15.0f;
    Head.m_anNodes[0] = 1;
    ASSERT_GE(AddCPUMeshPart(nMesh, "sphere_phy_head", Head), 0);
    // The joint finds its two bodies through the nodes it is weighted to: nodes 0 and 1 give body
    // A 0 and body B 1.
    SCPUMeshPartDesc Neck;
    Neck.m_anNodes[0] = 0;
    Neck.m_anNodes[1] = 1;
    Neck.m_afWeights[0] = Neck.m_afWeights[1] = 0.5f;
    ASSERT_GE(AddCPUMeshPart(nMesh, "sphere_phyjoint_neck", Neck), 0);
    ASSERT_TRUE(SetPolygonalCPUMesh(0, nMesh));

    // Three parts were added, but the joint part does not count as a body.
    EXPECT_EQ(CountPhysicsParts(0), 2);
    CMeshPhysicsDescCache Cache;
    const SMeshPhysicsDesc* pDesc = GetMeshPhysicsDesc(&Cache, 0, 0x42u, kJointDefaultLimit);
    ASSERT_NE(pDesc, nullptr);
    ASSERT_EQ(pDesc->GetBodyCount(), 2);
    EXPECT_FLOAT_EQ(pDesc->m_aBodies[0].m_aBoxes[0].m_afHalfExtents[0], 20.0f);
    EXPECT_FLOAT_EQ(pDesc->m_aBodies[1].m_aSpheres[0].m_afCentre[1], 20.0f);
    EXPECT_FLOAT_EQ(pDesc->m_aBodies[1].m_Reference.m_af[1][3], 60.0f);
    ASSERT_EQ(pDesc->GetJointCount(), 1);
    EXPECT_TRUE(pDesc->m_aJoints[0].m_bValid);
    EXPECT_EQ(pDesc->m_aJoints[0].m_nBodyA, 0);
    EXPECT_EQ(pDesc->m_aJoints[0].m_nBodyB, 1);
    // Another third argument still returns the same pointer, and the build count stays at 1.
    EXPECT_EQ(GetMeshPhysicsDesc(&Cache, 0, 0x43u, kJointDefaultLimit), pDesc);
    EXPECT_EQ(Cache.GetBuildCount(), 1);
}

// A model without a CPU mesh whose file carried a ragdoll: the description
// comes from the ragdoll, one body per piece on its node's bind pose, the
// authored masses and the joint from the parent piece.
TEST(PhysicsModelSource, AModelWithARagdollAndNoCPUMeshGetsTheRagdollsBodies)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    const char* aszNames[2] = {"pelvis", "chest"};
    const int32_t anIndex[2] = {0, 1}, anParent[2] = {-1, 0};
    SHierarchyDesc Hierarchy;
    Hierarchy.m_nNodeCount = 2;
    Hierarchy.m_pszNames = aszNames;
    Hierarchy.m_nNameCount = 2;
    Hierarchy.m_pnNameIndex = anIndex;
    Hierarchy.m_pnParentNameIndex = anParent;
    const int32_t nHierarchy = CreateHierarchy(Hierarchy);
    ASSERT_GE(nHierarchy, 0);
    ASSERT_TRUE(SetPolygonalHierarchy(0, nHierarchy));
    // Again the inverse of the bind pose: the pelvis stands at z 90 and the chest at z 130.
    const SMatrix34 aSkin[2] = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -90}}},
                                {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -130}}}};
    ASSERT_TRUE(SetPolygonalSkin(0, 2, aSkin, nullptr));
    SMeshRagdoll Ragdoll;
    SRagdollPiece Pelvis, Chest;
    Pelvis.m_nNode = 0;
    Pelvis.m_afB[0] = Pelvis.m_afB[1] = Pelvis.m_afB[2] = 10.0f;
    Pelvis.m_fMass = 12.0f;
    Chest.m_nNode = 1;
    // The shape decides what m_afB means: for the pelvis box it is the half extents, for this
    // capsule the far end of its axis.
    Chest.m_nShape = e_RagdollCapsule;
    Chest.m_afB[2] = 30.0f;
    Chest.m_fRadius = 12.0f;
    Chest.m_fMass = 15.0f;
    Ragdoll.m_aPieces = {Pelvis, Chest};
    SRagdollJoint Waist;
    Waist.m_nChild = 1;
    Waist.m_nParent = 0;
    Waist.m_afLimits[e_JointXMax] = 0.5f;
    Ragdoll.m_aJoints = {Waist};
    SetPolygonalRagdoll(0, &Ragdoll);

    EXPECT_EQ(CountPhysicsParts(0), 0);
    CMeshPhysicsDescCache Cache;
    const SMeshPhysicsDesc* pDesc = GetMeshPhysicsDesc(&Cache, 0, 0x42u, kJointDefaultLimit);
    // Taken off before the first ASSERT on the result, so that a failure cannot leave the ragdoll
    // on model 0.
    SetPolygonalRagdoll(0, nullptr);
    ASSERT_NE(pDesc, nullptr);
    ASSERT_EQ(pDesc->GetBodyCount(), 2);
    EXPECT_EQ(pDesc->m_nRootBody, 0);
    EXPECT_FLOAT_EQ(pDesc->m_aBodies[0].m_fMass, 12.0f);
    EXPECT_FLOAT_EQ(pDesc->m_aBodies[0].m_aBoxes[0].m_afHalfExtents[1], 10.0f);
    EXPECT_FLOAT_EQ(pDesc->m_aBodies[1].m_Reference.m_af[2][3], 130.0f);
    EXPECT_FLOAT_EQ(pDesc->m_aBodies[1].m_aCapsules[0].m_afEnd1[2], 30.0f);
    ASSERT_EQ(pDesc->GetJointCount(), 1);
    EXPECT_EQ(pDesc->m_aJoints[0].m_nBodyA, 0);
    EXPECT_EQ(pDesc->m_aJoints[0].m_nBodyB, 1);
    // The joint sits at the chest's origin, seen from the pelvis: 130 - 90 = 40.
    EXPECT_FLOAT_EQ(pDesc->m_aJoints[0].m_FrameA.m_af[2][3], 40.0f);
    EXPECT_FLOAT_EQ(pDesc->m_aJoints[0].m_afLimits[e_JointXMax], 0.5f);
}
