// Hit shapes of a character: built from the "*_phy_" parts of its model,
// tested in order, with the cylinder when there is none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game/npc/character_services.h"
#include "npc_sandbox.h"
#include "render/engine/cpu_mesh.h"
#include "support/render_resources_fixture.h"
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

} // namespace

TEST(HitShapes, WithoutShapesTheCylinderAnswers)
{
    auto p = Character(); // height 170, ray radius 50
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 80, 0}, {100, 80, 0}), 0.5f);
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 80, 60}, {100, 80, 60}), -1.0f);
    // The height is taken as the half height: the cylinder reaches 85 + 170.
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 250, 0}, {100, 250, 0}), 0.5f);
    EXPECT_FLOAT_EQ(p->RayTestHitShapes({-100, 260, 0}, {100, 260, 0}), -1.0f);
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
    ResourceTest::CResourceScope oScope;
    ASSERT_TRUE(oScope.IsReady());
    const int32_t nMesh = CreateCPUMesh();
    ASSERT_GE(nMesh, 0);
    SCPUMeshPartDesc oSphere;
    oSphere.m_afPosition[1] = 100.0f;
    oSphere.m_fSphereRadius = 12.0f;
    SCPUMeshPartDesc oCapsule;
    oCapsule.m_afPosition[1] = 100.0f;
    oCapsule.m_afCapsuleHalfAxis[1] = 50.0f;
    oCapsule.m_fCapsuleRadius = 8.0f;
    SCPUMeshPartDesc oBox;
    oBox.m_afPosition[1] = 100.0f;
    oBox.m_afHalfExtents[0] = oBox.m_afHalfExtents[1] = oBox.m_afHalfExtents[2] = 0.2f;
    ASSERT_GE(AddCPUMeshPart(nMesh, "sphere_phy_head", oSphere), 0);
    ASSERT_GE(AddCPUMeshPart(nMesh, "Sphere_phy_wrong_case", oSphere), 0);
    ASSERT_GE(AddCPUMeshPart(nMesh, "capsule_phy_arm", oCapsule), 0);
    ASSERT_GE(AddCPUMeshPart(nMesh, "box_phy_chest", oBox), 0);
    ASSERT_GE(AddCPUMeshPart(nMesh, "sphere_col_not_a_hit_shape", oSphere), 0);
    // Node 0's skin moves model space 10 units down.
    SMatrix34 oSkin = Identity();
    oSkin.m_af[1][3] = -10.0f;
    CHitShapeSet s;
    s.BuildFromMesh(nMesh, &oSkin, 1);
    ASSERT_EQ(s.GetSphereCount(), 1);
    ASSERT_EQ(s.GetCapsuleCount(), 1);
    ASSERT_EQ(s.GetBoxCount(), 1);
    float af[4];
    GetCPUMeshPartPosition(nMesh, 0, af);
    EXPECT_FLOAT_EQ(s.m_aSpheres[0].m_vCentre.y, af[1] - 10.0f);
    EXPECT_FLOAT_EQ(s.m_aSpheres[0].m_fRadius, 12.0f);
    GetCPUMeshPartAxis(nMesh, 2, af);
    EXPECT_FLOAT_EQ(s.m_aCapsules[0].m_vB.y, af[1] - 10.0f);
    EXPECT_FLOAT_EQ(s.m_aCapsules[0].m_fRadius, 8.0f);
    EXPECT_FLOAT_EQ(s.m_aBoxes[0].m_Matrix.m_af[1][3], 90.0f);
    EXPECT_FLOAT_EQ(s.m_aBoxes[0].m_afSize[2], 0.2f);
    // The character carries them: a shot through the head sphere hits it.
    auto p = Character();
    p->GetHitShapes() = s;
    EXPECT_GE(p->RayTestHitShapes({-100, 90, 0}, {100, 90, 0}), 0.0f);
    // No mesh: an empty set, answered -2.
    s.BuildFromMesh(-1, nullptr, 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FLOAT_EQ(s.RayTest(*p, {0, 0, 0}, {1, 1, 1}), -2.0f);
}

// The hit-sphere query a shooter asks of its target: the nearest sphere it
// sees past the level, else the nearest one with the open flag cleared.
TEST(HitShapes, TheHitSphereQueryOffersTheNearestSphereTheViewerSees)
{
    auto p = Character(); // at the origin, height 170
    SVector3 vPoint = {0, 0, 0};
    bool bOpen = false;
    GetCharacterServices().m_fnSegmentBlocked = [](const SVector3&, const SVector3&) { return false; };
    // A model without spheres: the body's legs, chest and head answer.
    ASSERT_TRUE(p->QueryHitSphere({-500, 100, 0}, &vPoint, &bOpen));
    EXPECT_TRUE(bOpen);
    EXPECT_FLOAT_EQ(vPoint.y, 0.55f * 170.0f) << "the chest, nearest";
    ASSERT_TRUE(p->QueryHitSphere({0, 400, -300}, &vPoint, &bOpen));
    EXPECT_FLOAT_EQ(vPoint.y, 0.85f * 170.0f) << "the head, nearest a viewer above";

    CHitShapeSet& s = p->GetHitShapes();
    const SVector3 aCentres[] = {{0, 150, 0},     // head
                                 {-10, 100, 0},   // chest, nearest a viewer at -x
                                 {0, 40, 0},      // legs
                                 {5000, 100, 0}}; // a node the pose has not placed
    for (const SVector3& c : aCentres)
    {
        SHitSphere o;
        o.m_vCentre = c;
        o.m_fRadius = 15.0f;
        s.m_aSpheres.push_back(o);
    }
    // A low wall between x -300 and -200, 120 high: it hides the chest and
    // the legs from a viewer at (-500, 100, 0), not the head.
    float fWallTop = 120.0f;
    SCharacterServices& rServices = GetCharacterServices();
    rServices.m_fnSegmentBlocked = [&fWallTop](const SVector3& a, const SVector3& b) {
        // Where the segment crosses x = -250.
        if ((a.x + 250.0f) * (b.x + 250.0f) > 0.0f)
            return false;
        const float f = (-250.0f - a.x) / (b.x - a.x);
        return a.y + (b.y - a.y) * f < fWallTop;
    };
    const struct
    {
        float fWall;
        SVector3 vViewer;
        bool bOpen;
        SVector3 vPoint;
    } aCases[] = {
        {-1000.0f, {-500, 100, 0}, true, {-10, 100, 0}}, // nothing in the way: the nearest
        {120.0f, {-500, 100, 0}, true, {0, 150, 0}},     // the wall hides chest and legs
        {400.0f, {-500, 100, 0}, false, {-10, 100, 0}},  // hidden whole: the nearest, not open
        {400.0f, {0, 40, 500}, true, {0, 40, 0}},        // a viewer on the other side
    };
    for (const auto& c : aCases)
    {
        fWallTop = c.fWall;
        SCOPED_TRACE(c.fWall);
        ASSERT_TRUE(p->QueryHitSphere(c.vViewer, &vPoint, &bOpen));
        EXPECT_EQ(bOpen, c.bOpen);
        EXPECT_FLOAT_EQ(vPoint.x, c.vPoint.x);
        EXPECT_FLOAT_EQ(vPoint.y, c.vPoint.y);
        EXPECT_FLOAT_EQ(vPoint.z, c.vPoint.z);
    }
    // A viewer that is no point, or only spheres away from the body: no answer.
    EXPECT_FALSE(p->QueryHitSphere({std::nanf(""), 0, 0}, &vPoint, &bOpen));
    s.m_aSpheres.erase(s.m_aSpheres.begin(), s.m_aSpheres.begin() + 3);
    EXPECT_FALSE(p->QueryHitSphere({-500, 100, 0}, &vPoint, &bOpen));
    ResetCharacterServices();
}
