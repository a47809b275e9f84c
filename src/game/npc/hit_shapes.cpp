/*
 * Builds a character's hit shapes from specially named mesh parts and tests a segment against
 * them. Build finds the model's mesh and skin matrices, and BuildFromMesh uses them to store each
 * shape in the space of its node. RayTest then places every shape it tries with the node's current
 * matrix from the character, so one build serves all later poses. The segment must be given in the
 * space those node matrices lead to.
 */
#include "game/npc/hit_shapes.h"

#include <cstring>

#include "game/npc/character_message.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/polygonal.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/collision_shapes.h"

using namespace SarvelEngine;

namespace
{
enum EShape
{
    e_None,
    e_Sphere,
    e_Capsule,
    e_Box
};

// Matches the start of the name only, case included, and the lengths count the last underscore:
// "box_phy_head" is a box, "my_box_phy_head" is no shape.
EShape ShapeOfName(const char* p_szName)
{
    if (p_szName == nullptr)
        return e_None;
    if (std::strncmp(p_szName, "box_phy_", 8) == 0)
        return e_Box;
    if (std::strncmp(p_szName, "sphere_phy_", 11) == 0)
        return e_Sphere;
    if (std::strncmp(p_szName, "capsule_phy_", 12) == 0)
        return e_Capsule;
    return e_None;
}

SMatrix34 Identity()
{
    // The zeroed start leaves the translation column at 0.
    SMatrix34 m{};
    m.m_af[0][0] = m.m_af[1][1] = m.m_af[2][2] = 1.0f;
    return m;
}

SVector3 TransformPoint(const SMatrix34& m, const SVector3& p)
{
    // The fourth value 1 applies the matrix's translation in full.
    const float af[4] = {p.x, p.y, p.z, 1.0f};
    return TransformPoint4(m, af);
}
} // namespace

// With a translation of (5, 0, 0) and no rotation, (1, 2, 3, 1) becomes (6, 2, 3), while a fourth
// value of 0 leaves (1, 2, 3).
SVector3 TransformPoint4(const SMatrix34& m, const float p[4])
{
    SVector3 v;
    v.x = m.m_af[0][0] * p[0] + m.m_af[0][1] * p[1] + m.m_af[0][2] * p[2] + m.m_af[0][3] * p[3];
    v.y = m.m_af[1][0] * p[0] + m.m_af[1][1] * p[1] + m.m_af[1][2] * p[2] + m.m_af[1][3] * p[3];
    v.z = m.m_af[2][0] * p[0] + m.m_af[2][1] * p[1] + m.m_af[2][2] * p[2] + m.m_af[2][3] * p[3];
    return v;
}

void CHitShapeSet::Clear()
{
    m_aSpheres.clear();
    m_aCapsules.clear();
    m_aBoxes.clear();
}

// Without a usable model this returns before BuildFromMesh clears anything, so shapes from an
// earlier build stay in place.
void CHitShapeSet::Build(CCharacterMessage& p_rCharacter)
{
    CSarvelInstanceGame* pModel = p_rCharacter.GetRenderModel();
    if (pModel == nullptr || pModel->GetModel() < 0)
        return;
    const int32_t nModel = pModel->GetModel();
    const CInstancePolygonal* pPolygonal = GetPolygonal(nModel);
    if (pPolygonal == nullptr)
        return;
    BuildFromMesh(GetPolygonalCPUMesh(nModel), GetPolygonalSkinMatrices(nModel), pPolygonal->m_nNodeCount);
}

void CHitShapeSet::BuildFromMesh(int32_t p_nCPUMesh, const SMatrix34* p_pSkin, int32_t p_nNodeCount)
{
    // Clearing comes before the mesh test, so a negative mesh leaves an empty set and RayTest
    // answers -2.
    Clear();
    if (p_nCPUMesh < 0)
        return;
    const int32_t nParts = GetCPUMeshPartCount(p_nCPUMesh);
    int32_t nTaken = 0;
    for (int32_t nPart = 0; nPart < nParts && nTaken < kMaxHitShapes; ++nPart)
    {
        const EShape eShape = ShapeOfName(GetCPUMeshPartName(p_nCPUMesh, nPart));
        if (eShape == e_None)
            continue;
        // Only parts with a shape name count towards the limit: a mesh of 300 parts with 12 shapes
        // gives all 12.
        ++nTaken;
        const uint16_t* pNodes = GetCPUMeshPartNodeList(p_nCPUMesh, nPart);
        // A shape follows one node, the first in the part's list, or node 0 when there is no list.
        const int32_t nNode = pNodes != nullptr ? pNodes[0] : 0;
        // A node beyond the skin (or a model without one) keeps model space.
        const SMatrix34 M = p_pSkin != nullptr && nNode < p_nNodeCount ? p_pSkin[nNode] : Identity();
        float afPosition[4];
        GetCPUMeshPartPosition(p_nCPUMesh, nPart, afPosition);
        if (eShape == e_Sphere)
        {
            SHitSphere s;
            // The position's own fourth value weights the translation. The radius is copied as it
            // is, so a scale in M would move the centre without resizing the sphere.
            s.m_vCentre = TransformPoint4(M, afPosition);
            s.m_fRadius = GetCPUMeshPartRadius(p_nCPUMesh, nPart);
            s.m_nNode = nNode;
            m_aSpheres.push_back(s);
        }
        else if (eShape == e_Capsule)
        {
            float afAxis[4];
            GetCPUMeshPartAxis(p_nCPUMesh, nPart, afAxis);
            SHitCapsule c;
            c.m_vA = TransformPoint4(M, afPosition);
            // The axis value is treated as the capsule's second end point, not as a direction, so
            // it takes the same transform as the first.
            c.m_vB = TransformPoint4(M, afAxis);
            c.m_fRadius = GetCPUMeshPartRadius(p_nCPUMesh, nPart);
            c.m_nNode = nNode;
            m_aCapsules.push_back(c);
        }
        else
        {
            SMatrix34 oPlacement;
            GetCPUMeshPartTransform(p_nCPUMesh, nPart, &oPlacement);
            SHitBox b;
            // The placement leads from the part to model space and M from there to node space; the
            // operand order matches the one in RayTest.
            MultiplyMatrix34(&b.m_Matrix, &M, &oPlacement);
            GetCPUMeshPartShapeSize(p_nCPUMesh, nPart, b.m_afSize);
            b.m_nNode = nNode;
            m_aBoxes.push_back(b);
        }
    }
}

// Stops at the first hit in list order, which need not be the nearest: a box struck earlier on the
// segment still loses to a sphere behind it.
float CHitShapeSet::RayTest(const CCharacterMessage& p_rCharacter, const SVector3& p_rStart,
                            const SVector3& p_rEnd) const
{
    if (IsEmpty())
        return -2.0f;
    for (const SHitSphere& s : m_aSpheres)
    {
        const SMatrix34 N = p_rCharacter.GetShapeNodeMatrix(s.m_nNode);
        // The margin widens the radius by a tenth, so a radius of 10 is tested as 11.
        const float f = SegmentSphereIntersection(p_rStart, p_rEnd, TransformPoint(N, s.m_vCentre),
                                                  s.m_fRadius * kHitShapeMargin);
        // Exactly -1 means a miss; every other value, 0 included, is returned as a hit.
        if (f != -1.0f)
            return f;
    }
    for (const SHitCapsule& c : m_aCapsules)
    {
        const SMatrix34 N = p_rCharacter.GetShapeNodeMatrix(c.m_nNode);
        const float f = SegmentHitsCapsule(p_rStart, p_rEnd, TransformPoint(N, c.m_vA), TransformPoint(N, c.m_vB),
                                           c.m_fRadius * kHitShapeMargin);
        if (f != -1.0f)
            return f;
    }
    for (const SHitBox& b : m_aBoxes)
    {
        const SMatrix34 N = p_rCharacter.GetShapeNodeMatrix(b.m_nNode);
        SMatrix34 W;
        MultiplyMatrix34(&W, &N, &b.m_Matrix);
        SOrientedBox oBox;
        // The first three columns of W are the box's axes and the fourth is its centre.
        for (int i = 0; i < 3; ++i)
            oBox.m_avAxes[i] = {W.m_af[0][i], W.m_af[1][i], W.m_af[2][i]};
        oBox.m_vCentre = {W.m_af[0][3], W.m_af[1][3], W.m_af[2][3]};
        // Stored sizes are hundredths of the half extents, so 0.15 becomes 15 units. Boxes get no
        // margin, unlike spheres and capsules.
        const float afHalf[3] = {b.m_afSize[0] * 100.0f, b.m_afSize[1] * 100.0f, b.m_afSize[2] * 100.0f};
        const float f = SegmentHitsBox(p_rStart, p_rEnd, oBox, afHalf);
        if (f != -1.0f)
            return f;
    }
    return -1.0f;
}
