// Physics descriptions read from an engine model: CPU mesh part names, node
// lists and weights, the hierarchy's names and parents, the bind pose.
#include <gtest/gtest.h>

#include "render/engine/cpu_mesh.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/physics/mesh_physics_desc.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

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
    const SMatrix34 aSkin[2] = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                                {{{1, 0, 0, 0}, {0, 1, 0, -60}, {0, 0, 1, 0}}}};
    ASSERT_TRUE(SetPolygonalSkin(0, 2, aSkin, nullptr));

    const int32_t nMesh = CreateCPUMesh();
    ASSERT_GE(nMesh, 0);
    SCPUMeshPartDesc Box;
    Box.m_afHalfExtents[0] = Box.m_afHalfExtents[1] = Box.m_afHalfExtents[2] = 0.2f;
    ASSERT_GE(AddCPUMeshPart(nMesh, "box_phy_torso", Box), 0);
    SCPUMeshPartDesc Head;
    Head.m_afPosition[1] = 80.0f;
    Head.m_fSphereRadius = 15.0f;
    Head.m_anNodes[0] = 1;
    ASSERT_GE(AddCPUMeshPart(nMesh, "sphere_phy_head", Head), 0);
    SCPUMeshPartDesc Neck;
    Neck.m_anNodes[0] = 0;
    Neck.m_anNodes[1] = 1;
    Neck.m_afWeights[0] = Neck.m_afWeights[1] = 0.5f;
    ASSERT_GE(AddCPUMeshPart(nMesh, "sphere_phyjoint_neck", Neck), 0);
    ASSERT_TRUE(SetPolygonalCPUMesh(0, nMesh));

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
    EXPECT_EQ(GetMeshPhysicsDesc(&Cache, 0, 0x43u, kJointDefaultLimit), pDesc);
    EXPECT_EQ(Cache.GetBuildCount(), 1);
}
