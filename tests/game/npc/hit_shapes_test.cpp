// Hit shapes of a character: built from the "*_phy_" parts of its model,
// tested in order, with the cylinder when there is none.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/npc/character_services.h"
#include "npc_sandbox.h"
#include "render/engine/cpu_mesh.h"
#include "scene/world/collision_shapes.h"

using namespace NpcSandbox;
using namespace SarvelEngine;

namespace
{
std::unique_ptr<CSandboxCharacter> Character()
{
    ResetCharacterLists();
    return std::make_unique<CSandboxCharacter>("c", e_CategoryGenericNpc, e_KindWalkerZombie, SVector3{0, 0, 0},
                                               SVector3{1, 0, 0});
}

SMatrix34 Identity()
{
    SMatrix34 m{};
    m.m_af[0][0] = m.m_af[1][1] = m.m_af[2][2] = 1.0f;
    return m;
}

// A shape part: position (and axis) in its vertices, the sizes in its plane block.
void AddShapePart(int32_t p_nMesh, const char* p_szName, const float p_afPosition[3], const float p_afSecond[3],
                  const float p_afSize[4])
{
    SCPUMeshPartDesc d;
    d.m_nVertexCount = 4;
    d.m_nFaceCount = 1;
    d.m_nIndexCount = 3;
    const int32_t nPart = AddCPUMeshPart(p_nMesh, p_szName, d);
    ASSERT_GE(nPart, 0);
    float* pV = GetCPUMeshPartVertices(p_nMesh, nPart);
    std::memset(pV, 0, sizeof(float) * 16);
    pV[0] = p_afPosition[0], pV[1] = p_afPosition[1], pV[2] = p_afPosition[2], pV[3] = 1.0f;
    pV[4] = p_afSecond[0], pV[5] = p_afSecond[1], pV[6] = p_afSecond[2], pV[7] = 1.0f;
    pV[10] = 1.0f; // box axes for the transform: columns 1..3 are vertices 1..3
    pV[4 * 3 + 2] = 1.0f;
    std::memcpy(GetCPUMeshPartPlanes(p_nMesh, nPart), p_afSize, sizeof(float) * 4);
}
} // namespace

TEST(HitShapes, WithoutShapesTheCylinderAnswers)
{
    auto p = Character(); // height 170, ray radius 50
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 80, 0}, {100, 80, 0}), 0.5f);
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 80, 60}, {100, 80, 60}), -1.0f);
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 200, 0}, {100, 200, 0}), -1.0f);
}

TEST(HitShapes, TheFirstShapeHitInOrderWinsWithAMargin)
{
    auto p = Character();
    CHitShapeSet& s = p->GetHitShapes();
    SHitSphere oSphere;
    oSphere.m_vCentre = {0, 100, 0};
    oSphere.m_fRadius = 10.0f;
    s.m_aSpheres.push_back(oSphere);
    // A segment passing 10.5 units from the centre hits (radius x 1.1), 11.5 misses.
    EXPECT_GE(p->RayTestHitShapes({-100, 110.5f, 0}, {100, 110.5f, 0}), 0.0f);
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 111.5f, 0}, {100, 111.5f, 0}), -1.0f);
    // A box nearer to the start than the sphere: the sphere still answers.
    SHitBox oBox;
    oBox.m_Matrix = Identity();
    oBox.m_Matrix.m_af[0][3] = -50.0f;
    oBox.m_Matrix.m_af[1][3] = 100.0f;
    oBox.m_afSize[0] = oBox.m_afSize[1] = oBox.m_afSize[2] = 0.1f; // 10 units
    s.m_aBoxes.push_back(oBox);
    const float fSphereOnly = SegmentSphereIntersection({-100, 100, 0}, {100, 100, 0}, {0, 100, 0}, 11.0f);
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 100, 0}, {100, 100, 0}), fSphereOnly);
    // Shapes present but none hit: -1, the cylinder is not asked.
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 20, 0}, {100, 20, 0}), -1.0f);
    // The box alone is hit when the segment misses the sphere.
    EXPECT_GE(p->RayTestHitShapes({-50, 200, 0}, {-50, 0, 0}), 0.0f);
    SHitCapsule oCapsule;
    oCapsule.m_vA = {0, 0, 100};
    oCapsule.m_vB = {0, 50, 100};
    oCapsule.m_fRadius = 10.0f;
    s.m_aCapsules.push_back(oCapsule);
    EXPECT_GE(p->RayTestHitShapes({-100, 25, 100}, {100, 25, 100}), 0.0f);
}

TEST(HitShapes, BuiltFromTheNamedPartsOfAMesh)
{
    ReleaseCPUMeshes();
    const int32_t nMesh = CreateCPUMesh();
    ASSERT_GE(nMesh, 0);
    const float afOrigin[3] = {0, 100, 0}, afTop[3] = {0, 150, 0}, afZero[3] = {0, 0, 0};
    const float afSphere[4] = {12, 0, 0, 0}, afBox[4] = {0.2f, 0.3f, 0.4f, 0};
    AddShapePart(nMesh, "sphere_phy_head", afOrigin, afZero, afSphere);
    AddShapePart(nMesh, "Sphere_phy_wrong_case", afOrigin, afZero, afSphere);
    AddShapePart(nMesh, "body", afOrigin, afZero, afSphere);
    AddShapePart(nMesh, "capsule_phy_arm", afOrigin, afTop, afSphere);
    AddShapePart(nMesh, "box_phy_chest", afOrigin, afZero, afBox);
    // Node 0's skin moves model space 10 units down.
    SMatrix34 oSkin = Identity();
    oSkin.m_af[1][3] = -10.0f;
    CHitShapeSet s;
    s.BuildFromMesh(nMesh, &oSkin, 1);
    ASSERT_EQ(s.GetSphereCount(), 1);
    ASSERT_EQ(s.GetCapsuleCount(), 1);
    ASSERT_EQ(s.GetBoxCount(), 1);
    EXPECT_FLOAT_EQ(s.m_aSpheres[0].m_vCentre.y, 90.0f);
    EXPECT_FLOAT_EQ(s.m_aSpheres[0].m_fRadius, 12.0f);
    EXPECT_FLOAT_EQ(s.m_aCapsules[0].m_vB.y, 140.0f);
    EXPECT_FLOAT_EQ(s.m_aBoxes[0].m_Matrix.m_af[1][3], 90.0f);
    EXPECT_FLOAT_EQ(s.m_aBoxes[0].m_afSize[2], 0.4f);
    // No mesh: an empty set, answered -2.
    s.BuildFromMesh(-1, nullptr, 0);
    EXPECT_TRUE(s.IsEmpty());
    auto p = Character();
    EXPECT_FLOAT_EQ(s.RayTest(*p, {0, 0, 0}, {1, 1, 1}), -2.0f);
    ReleaseCPUMeshes();
}
