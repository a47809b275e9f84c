/*
 * Turns a model's specially named mesh parts, or its ragdoll, into a description of bodies, shapes
 * and joints, and keeps the descriptions in a cache by model number. ReadPhysicsModelSource
 * gathers nodes, parts and ragdoll into an SPhysicsModelSource; BuildMeshPhysicsDesc filters the
 * parts, groups them into bodies by node, picks a root body and links the joints, or hands a
 * ragdoll to BuildRagdollPhysicsDesc. CMeshPhysicsDescCache owns the results, and
 * GetMeshPhysicsDesc ties the steps together and replaces default joint limits with the caller's.
 */
#include "scene/physics/mesh_physics_desc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/world/world_report.h"

namespace SarvelEngine
{

CMeshPhysicsDescCache* g_pMeshPhysicsDescCache = nullptr;

namespace
{

bool StartsWith(const std::string& p_rName, const char* p_szPrefix)
{
    return std::strncmp(p_rName.c_str(), p_szPrefix, std::strlen(p_szPrefix)) == 0;
}

enum EPrimitiveKind
{
    e_KindBox,
    e_KindSphere,
    e_KindCapsule
};

struct SPrimitive
{
    EPrimitiveKind m_eKind;
    int32_t m_nPart;
    int32_t m_nNode;
};

bool Finite3(const float p_af[3])
{
    return std::isfinite(p_af[0]) && std::isfinite(p_af[1]) && std::isfinite(p_af[2]);
}

// The matrix has its translation in column 3 and acts on column vectors. p_afOut must not be the
// input array, because each row reads all of p_afIn.
void TransformPoint(const SMatrix34& p_rM, const float p_afIn[3], float p_afOut[3])
{
    for (int r = 0; r < 3; ++r)
        p_afOut[r] = p_rM.m_af[r][0] * p_afIn[0] + p_rM.m_af[r][1] * p_afIn[1] + p_rM.m_af[r][2] * p_afIn[2] +
                     p_rM.m_af[r][3];
}

void TransformDirection(const SMatrix34& p_rM, const float p_afIn[3], float p_afOut[3])
{
    for (int r = 0; r < 3; ++r)
        p_afOut[r] = p_rM.m_af[r][0] * p_afIn[0] + p_rM.m_af[r][1] * p_afIn[1] + p_rM.m_af[r][2] * p_afIn[2];
}

// Sizes a body may have (half extents and radii), and how far from its node a part may lie.
constexpr float kSmallestPhysicsSize = 0.01f;
constexpr float kLargestPhysicsSize = 1.0e5f;
constexpr float kLargestPhysicsOffset = 1.0e6f;

// NaN fails both comparisons and infinity the second, so no separate finite test is needed.
bool SizeUsable(float p_f) { return p_f >= kSmallestPhysicsSize && p_f <= kLargestPhysicsSize; }

bool PointUsable(const float p_af[3])
{
    return Finite3(p_af) && std::fabs(p_af[0]) <= kLargestPhysicsOffset && std::fabs(p_af[1]) <= kLargestPhysicsOffset &&
           std::fabs(p_af[2]) <= kLargestPhysicsOffset;
}

// Three unit axes at right angles (within a hundredth).
bool AxesOrthonormal(const float p_aaf[3][3])
{
    // Starting j at i covers lengths as well as angles: an axis of length 1.006 has a product of
    // 1.012 with itself and is refused, while 1.004 gives 1.008 and passes. The negated comparison
    // also refuses NaN.
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
        {
            const float d = p_aaf[i][0] * p_aaf[j][0] + p_aaf[i][1] * p_aaf[j][1] + p_aaf[i][2] * p_aaf[j][2];
            if (!(std::fabs(d - (i == j ? 1.0f : 0.0f)) <= 0.01f))
                return false;
        }
    return true;
}

// Whether the part's shape values make a usable primitive: finite, sizes of
// 0.01 to 100,000, unit axes at right angles.
bool PrimitiveValuesUsable(EPrimitiveKind p_eKind, const SPhysicsModelPart& p_rPart)
{
    if (!PointUsable(p_rPart.m_afPosition))
        return false;
    switch (p_eKind)
    {
    case e_KindBox:
        // Checks the size after the same factor of 100 that BuildMeshPhysicsDesc applies, so a
        // stored 0.5 is judged as a half extent of 50.
        for (int k = 0; k < 3; ++k)
            if (!SizeUsable(p_rPart.m_afShapeSize[k] * 100.0f) || !Finite3(p_rPart.m_afAxes[k]))
                return false;
        return AxesOrthonormal(p_rPart.m_afAxes);
    case e_KindSphere:
        return SizeUsable(p_rPart.m_fRadius);
    case e_KindCapsule:
        return SizeUsable(p_rPart.m_fRadius) && PointUsable(p_rPart.m_afSecond);
    }
    return false;
}

// A node's bind and skin matrices: finite, within range, and invertible.
bool NodeMatrixUsable(const SMatrix34& p_rM)
{
    for (const auto& r : p_rM.m_af)
        for (float f : r)
            if (!std::isfinite(f) || std::fabs(f) > kLargestPhysicsOffset)
                return false;
    // The determinant of the 3x3 part must stay clear of 0, as BuildMeshPhysicsDesc inverts bind
    // matrices for joint frames. A uniform scale of 0.02 gives 0.000008 and passes; 0.005 gives
    // 0.000000125 and is refused.
    const auto& m = p_rM.m_af;
    const float fDet = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return std::isfinite(fDet) && std::fabs(fDet) > 1.0e-6f;
}

struct SLimitName
{
    const char* m_szName;
    EJointLimit m_eLimit;
};
// Parameter names and the limit slot each one fills; the joint loop ignores names not listed here.
constexpr SLimitName kLimitNames[] = {
    {"ROTATIONXLIMITMIN", e_JointXMin}, {"ROTATIONXLIMITMAX", e_JointXMax},
    {"ROTATIONZLIMITMIN", e_JointZMin}, {"ROTATIONZLIMITMAX", e_JointZMax},
    {"ROTATIONYLIMITMIN", e_JointYMin}, {"ROTATIONYLIMITMAX", e_JointYMax},
};

} // namespace

// Inverts an affine transform held as nine matrix values followed by a translation at 9 to 11, for
// row vectors, a different layout from SMatrix34. A scale of 2 with translation (4, 0, 0) becomes
// a scale of 0.5 with translation (-2, 0, 0), which takes x = 6 back to 1. A determinant of
// exactly 0 gives twelve zeros.
void InvertMatrix34InPlace(float p_af[12])
{
    const float* m = p_af;
    const float c00 = m[4] * m[8] - m[5] * m[7];
    const float c01 = m[5] * m[6] - m[3] * m[8];
    const float c02 = m[3] * m[7] - m[4] * m[6];
    const float fDet = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (fDet == 0.0f)
    {
        std::fill(p_af, p_af + 12, 0.0f);
        return;
    }
    const float f = 1.0f / fDet;
    float inv[9];
    inv[0] = c00 * f;
    inv[1] = (m[2] * m[7] - m[1] * m[8]) * f;
    inv[2] = (m[1] * m[5] - m[2] * m[4]) * f;
    inv[3] = c01 * f;
    inv[4] = (m[0] * m[8] - m[2] * m[6]) * f;
    inv[5] = (m[2] * m[3] - m[0] * m[5]) * f;
    inv[6] = c02 * f;
    inv[7] = (m[1] * m[6] - m[0] * m[7]) * f;
    inv[8] = (m[0] * m[4] - m[1] * m[3]) * f;
    // Saved first because the loop overwrites these three values while still needing them all; the
    // new translation is the old one taken through the inverse and negated.
    const float o[3] = {m[9], m[10], m[11]};
    for (int c = 0; c < 3; ++c)
        p_af[9 + c] = -(o[0] * inv[c] + o[1] * inv[3 + c] + o[2] * inv[6 + c]);
    std::copy(inv, inv + 9, p_af);
}

void SMeshPhysicsDesc::Clear()
{
    m_aBodies.clear();
    m_aJoints.clear();
    m_nRootBody = -1;
}

bool IsPhysicsPrimitiveName(const char* p_szName)
{
    return p_szName != nullptr &&
           (std::strncmp(p_szName, "sphere_phy_", 11) == 0 || std::strncmp(p_szName, "box_phy_", 8) == 0 ||
            std::strncmp(p_szName, "capsule_phy_", 12) == 0);
}

// The letter after sphere_phy is j here and an underscore in a primitive name, so no name passes
// both tests.
bool IsPhysicsJointName(const char* p_szName)
{
    return p_szName != nullptr && std::strncmp(p_szName, "sphere_phyjoint_", 16) == 0;
}

// Counts by name alone, so the number can exceed the shapes BuildMeshPhysicsDesc accepts, and a
// ragdoll adds nothing to it.
int32_t CountPhysicsParts(const SPhysicsModelSource& p_rSource)
{
    if (!p_rSource.m_bHasCPUMesh)
        return 0;
    int32_t n = 0;
    for (const SPhysicsModelPart& rPart : p_rSource.m_aParts)
        if (IsPhysicsPrimitiveName(rPart.m_sName.c_str()))
            ++n;
    return n;
}

// A ragdoll takes precedence over named parts. Otherwise the stages depend on each other in order:
// accepted primitives decide the body nodes, the sorted body nodes give the body indices, and
// shapes, root and joints refer to those indices. Without a CPU mesh the description stays empty
// but carries the model number.
void BuildMeshPhysicsDesc(SMeshPhysicsDesc& p_rDesc, const SPhysicsModelSource& p_rSource)
{
    if (p_rSource.m_bHasRagdoll)
    {
        BuildRagdollPhysicsDesc(p_rDesc, p_rSource);
        return;
    }
    p_rDesc.Clear();
    p_rDesc.m_nModel = p_rSource.m_nModel;
    if (!p_rSource.m_bHasCPUMesh)
        return;
    const int32_t nNodes = static_cast<int32_t>(p_rSource.m_aNodes.size());

    // Primitives, in part order.
    std::vector<SPrimitive> aPrims;
    bool bPrimitivesFull = false;
    for (int32_t i = 0; i < static_cast<int32_t>(p_rSource.m_aParts.size()); ++i)
    {
        const SPhysicsModelPart& rPart = p_rSource.m_aParts[i];
        EPrimitiveKind eKind;
        if (StartsWith(rPart.m_sName, "sphere_phy_"))
            eKind = e_KindSphere;
        else if (StartsWith(rPart.m_sName, "box_phy_"))
            eKind = e_KindBox;
        else if (StartsWith(rPart.m_sName, "capsule_phy_"))
            eKind = e_KindCapsule;
        else
            continue;
        if (static_cast<int32_t>(aPrims.size()) >= kMeshPhysicsMaxPrimitives)
        {
            if (!bPrimitivesFull)
                WorldReport("Physics: model %d has more than %d physical parts; %s and the rest are left out",
                            p_rSource.m_nModel, kMeshPhysicsMaxPrimitives, rPart.m_sName.c_str());
            bPrimitivesFull = true;
            continue;
        }
        const int32_t nNode = rPart.m_anNodes.empty() ? -1 : rPart.m_anNodes[0];
        if (nNode < 0 || nNode >= nNodes)
        {
            WorldReport("Physics: part %s of model %d is not skinned to a node; left out",
                        rPart.m_sName.c_str(), p_rSource.m_nModel);
            continue;
        }
        if (!NodeMatrixUsable(p_rSource.m_aNodes[nNode].m_Bind) || !NodeMatrixUsable(p_rSource.m_aNodes[nNode].m_Skin))
        {
            WorldReport("Physics: part %s of model %d hangs from node %d whose matrices are not usable; left out",
                        rPart.m_sName.c_str(), p_rSource.m_nModel, nNode);
            continue;
        }
        if (!PrimitiveValuesUsable(eKind, rPart))
        {
            WorldReport("Physics: part %s of model %d has shape values out of range; left out",
                        rPart.m_sName.c_str(), p_rSource.m_nModel);
            continue;
        }
        aPrims.push_back({eKind, i, nNode});
    }

    // Bodies: the distinct nodes, by hierarchy index.
    std::vector<int32_t> anBodyNodes;
    // Several parts on one node become shapes of one body: parts on nodes 7, 3 and 7 give two
    // bodies.
    for (const SPrimitive& rPrim : aPrims)
        if (std::find(anBodyNodes.begin(), anBodyNodes.end(), rPrim.m_nNode) == anBodyNodes.end())
            anBodyNodes.push_back(rPrim.m_nNode);
    if (static_cast<int32_t>(anBodyNodes.size()) > kMeshPhysicsMaxBodies)
    {
        WorldReport("Physics: model %d has more than %d physical nodes; the rest are left out",
                    p_rSource.m_nModel, kMeshPhysicsMaxBodies);
        // Cut before sorting, so the nodes kept are those met first in part order, not those with
        // the lowest numbers.
        anBodyNodes.resize(kMeshPhysicsMaxBodies);
    }
    // From here body order follows node order: nodes 7 and 3 become bodies 1 and 0. The list must
    // not change after this, since BodyOfNode returns positions in it.
    std::sort(anBodyNodes.begin(), anBodyNodes.end());
    auto BodyOfNode = [&](int32_t p_nNode) -> int32_t
    {
        for (size_t j = 0; j < anBodyNodes.size(); ++j)
            if (anBodyNodes[j] == p_nNode)
                return static_cast<int32_t>(j);
        return -1;
    };

    p_rDesc.m_aBodies.resize(anBodyNodes.size());
    for (size_t j = 0; j < anBodyNodes.size(); ++j)
    {
        p_rDesc.m_aBodies[j].m_nNode = anBodyNodes[j];
        p_rDesc.m_aBodies[j].m_Reference = p_rSource.m_aNodes[anBodyNodes[j]].m_Bind;
    }
    for (const SPrimitive& rPrim : aPrims)
    {
        const int32_t nBody = BodyOfNode(rPrim.m_nNode);
        if (nBody < 0)
            continue;
        SPhysicsBodyDesc& rBody = p_rDesc.m_aBodies[nBody];
        const SPhysicsModelPart& rPart = p_rSource.m_aParts[rPrim.m_nPart];
        // The skin matrix carries the part's values into the node's own space. Where it is the
        // inverse of the bind matrix, a sphere at x = 5 on an unrotated node at x = 3 gets its
        // centre at x = 2.
        const SMatrix34& S = p_rSource.m_aNodes[rPrim.m_nNode].m_Skin;
        switch (rPrim.m_eKind)
        {
        case e_KindBox:
        {
            SPhysicsBoxDesc Box;
            for (int k = 0; k < 3; ++k)
            {
                // Only the box sizes carry the factor of 100; positions and radii are used as they
                // are.
                Box.m_afHalfExtents[k] = rPart.m_afShapeSize[k] * 100.0f;
                TransformDirection(S, rPart.m_afAxes[k], Box.m_afAxes[k]);
            }
            TransformPoint(S, rPart.m_afPosition, Box.m_afPosition);
            rBody.m_aBoxes.push_back(Box);
            break;
        }
        case e_KindSphere:
        {
            SPhysicsSphereDesc Sphere;
            TransformPoint(S, rPart.m_afPosition, Sphere.m_afCentre);
            Sphere.m_fRadius = rPart.m_fRadius;
            rBody.m_aSpheres.push_back(Sphere);
            break;
        }
        case e_KindCapsule:
        {
            SPhysicsCapsuleDesc Capsule;
            TransformPoint(S, rPart.m_afPosition, Capsule.m_afEnd0);
            TransformPoint(S, rPart.m_afSecond, Capsule.m_afEnd1);
            Capsule.m_fRadius = rPart.m_fRadius;
            rBody.m_aCapsules.push_back(Capsule);
            break;
        }
        }
    }

    // Root body: a "massCentre" node, else the topmost body among body 0's ancestors.
    p_rDesc.m_nRootBody = -1;
    // There is no break, so if several nodes match, the last in node order becomes the root.
    for (size_t j = 0; j < anBodyNodes.size(); ++j)
    {
        const std::string& rName = p_rSource.m_aNodes[anBodyNodes[j]].m_sName;
        if (StartsWith(rName, "sphere_phy_massCentre") || StartsWith(rName, "box_phy_massCentre") ||
            StartsWith(rName, "capsule_phy_massCentre"))
            p_rDesc.m_nRootBody = static_cast<int32_t>(j);
    }
    if (p_rDesc.m_nRootBody < 0 && !anBodyNodes.empty())
    {
        // Starts with body 0 and climbs its parents; each ancestor with a body replaces the
        // choice, so the highest one stays. The guard allows at most as many steps as there are
        // nodes, which ends the climb even if the parent links form a circle.
        p_rDesc.m_nRootBody = 0;
        int32_t nNode = p_rSource.m_aNodes[anBodyNodes[0]].m_nParent;
        for (int32_t nGuard = 0; nNode >= 0 && nNode < nNodes && nGuard < nNodes; ++nGuard)
        {
            const int32_t nBody = BodyOfNode(nNode);
            if (nBody >= 0)
                p_rDesc.m_nRootBody = nBody;
            nNode = p_rSource.m_aNodes[nNode].m_nParent;
        }
    }

    // Joints.
    bool bJointsFull = false;
    for (const SPhysicsModelPart& rPart : p_rSource.m_aParts)
    {
        if (!IsPhysicsJointName(rPart.m_sName.c_str()))
            continue;
        if (p_rDesc.GetJointCount() >= kMeshPhysicsMaxJoints)
        {
            if (!bJointsFull)
                WorldReport("Physics: model %d has more than %d joint parts; %s and the rest are left out",
                            p_rSource.m_nModel, kMeshPhysicsMaxJoints, rPart.m_sName.c_str());
            bJointsFull = true;
            continue;
        }
        SPhysicsJointDesc Joint;
        // The first node in the list gives body B and the second gives body A, until the swap
        // below puts the lower node number in A.
        const int32_t nFirst = rPart.m_anNodes.size() > 0 ? rPart.m_anNodes[0] : -1;
        const int32_t nSecond = rPart.m_anNodes.size() > 1 ? rPart.m_anNodes[1] : -1;
        Joint.m_nBodyB = nFirst >= 0 ? BodyOfNode(nFirst) : -1;
        Joint.m_nBodyA = nSecond >= 0 ? BodyOfNode(nSecond) : -1;
        // A joint that does not link two different bodies is kept in the list but marked invalid,
        // with both ends on the root body, or -1 if there are no bodies. Its FrameA is not
        // computed, so code that uses the joints must look at m_bValid first.
        if (Joint.m_nBodyA >= 0 && Joint.m_nBodyA == Joint.m_nBodyB)
        {
            ErrorBox("Le Joint %s de l'instance %x: a 2 parents identiques", rPart.m_sName.c_str(),
                     p_rSource.m_nInstanceId);
            Joint.m_nBodyA = Joint.m_nBodyB = p_rDesc.m_nRootBody;
            Joint.m_bValid = false;
        }
        else if (Joint.m_nBodyA < 0 || Joint.m_nBodyB < 0)
        {
            ErrorBox("Le Joint %s: n'est pas reli\xE9 \xE0 2 parents physiques", rPart.m_sName.c_str());
            Joint.m_nBodyA = Joint.m_nBodyB = p_rDesc.m_nRootBody;
            Joint.m_bValid = false;
        }
        if (Joint.m_bValid)
        {
            if (p_rDesc.m_aBodies[Joint.m_nBodyB].m_nNode < p_rDesc.m_aBodies[Joint.m_nBodyA].m_nNode)
                std::swap(Joint.m_nBodyA, Joint.m_nBodyB);
            SMatrix34 InvA;
            InvertMatrix34(&InvA, &p_rDesc.m_aBodies[Joint.m_nBodyA].m_Reference);
            // FrameA is B's bind pose seen from A: with A at x = 3, B at x = 5 and no rotation,
            // its translation is 2 along x.
            MultiplyMatrix34(&Joint.m_FrameA, &InvA, &p_rDesc.m_aBodies[Joint.m_nBodyB].m_Reference);
        }
        // Even slots hold minimums and odd slots maximums. GetMeshPhysicsDesc relies on the same
        // order and on these exact values to tell which limits still have the default.
        for (int k = 0; k < e_JointLimitCount; ++k)
            Joint.m_afLimits[k] = (k % 2 == 0) ? -kJointDefaultLimit : kJointDefaultLimit;
        // If a name occurs twice the later value wins, and a value that is not finite leaves the
        // limit as it was.
        for (const auto& rParam : rPart.m_aParams)
            for (const SLimitName& rName : kLimitNames)
                if (rParam.first == rName.m_szName && std::isfinite(rParam.second))
                    Joint.m_afLimits[rName.m_eLimit] = rParam.second * kJointDegreeFactor;
        p_rDesc.m_aJoints.push_back(Joint);
    }
}

// Makes one body per ragdoll piece, in piece order, without merging or sorting, so the root and
// the joints' parent and child numbers index m_aBodies directly. Unlike mesh parts, the shapes are
// taken over without the skin matrix or the factor of 100, and the joint limits without the degree
// factor.
void BuildRagdollPhysicsDesc(SMeshPhysicsDesc& p_rDesc, const SPhysicsModelSource& p_rSource)
{
    p_rDesc.Clear();
    p_rDesc.m_nModel = p_rSource.m_nModel;
    const SMeshRagdoll& rRagdoll = p_rSource.m_Ragdoll;
    const int32_t nNodes = static_cast<int32_t>(p_rSource.m_aNodes.size());
    // A ragdoll naming a node the model does not pose gives no bodies.
    for (const SRagdollPiece& rPiece : rRagdoll.m_aPieces)
        if (rPiece.m_nNode < 0 || rPiece.m_nNode >= nNodes)
        {
            // The pieces are checked before the first body is added, so a bad node leaves the
            // description empty rather than half built.
            WorldReport("Physics: model %d's ragdoll names node %d of %d; no ragdoll", p_rSource.m_nModel,
                        rPiece.m_nNode, nNodes);
            return;
        }
    for (const SRagdollPiece& rPiece : rRagdoll.m_aPieces)
    {
        SPhysicsBodyDesc Body;
        Body.m_nNode = rPiece.m_nNode;
        Body.m_Reference = p_rSource.m_aNodes[rPiece.m_nNode].m_Bind;
        Body.m_fMass = rPiece.m_fMass;
        switch (rPiece.m_nShape)
        {
        case e_RagdollBox:
        {
            SPhysicsBoxDesc Box;
            std::copy(rPiece.m_afA, rPiece.m_afA + 3, Box.m_afPosition);
            std::copy(rPiece.m_afB, rPiece.m_afB + 3, Box.m_afHalfExtents);
            Body.m_aBoxes.push_back(Box);
            break;
        }
        case e_RagdollSphere:
        {
            SPhysicsSphereDesc Sphere;
            std::copy(rPiece.m_afA, rPiece.m_afA + 3, Sphere.m_afCentre);
            Sphere.m_fRadius = rPiece.m_fRadius;
            Body.m_aSpheres.push_back(Sphere);
            break;
        }
        // Any shape number other than box or sphere is treated as a capsule, with m_afA and m_afB
        // as its two ends.
        default:
        {
            SPhysicsCapsuleDesc Capsule;
            std::copy(rPiece.m_afA, rPiece.m_afA + 3, Capsule.m_afEnd0);
            std::copy(rPiece.m_afB, rPiece.m_afB + 3, Capsule.m_afEnd1);
            Capsule.m_fRadius = rPiece.m_fRadius;
            Body.m_aCapsules.push_back(Capsule);
            break;
        }
        }
        p_rDesc.m_aBodies.push_back(Body);
    }
    p_rDesc.m_nRootBody = rRagdoll.m_nRoot;
    for (const SRagdollJoint& rJoint : rRagdoll.m_aJoints)
    {
        SPhysicsJointDesc Joint;
        Joint.m_nBodyA = rJoint.m_nParent;
        Joint.m_nBodyB = rJoint.m_nChild;
        SMatrix34 InvA;
        InvertMatrix34(&InvA, &p_rDesc.m_aBodies[Joint.m_nBodyA].m_Reference);
        MultiplyMatrix34(&Joint.m_FrameA, &InvA, &p_rDesc.m_aBodies[Joint.m_nBodyB].m_Reference);
        std::copy(rJoint.m_afLimits, rJoint.m_afLimits + e_JointLimitCount, Joint.m_afLimits);
        p_rDesc.m_aJoints.push_back(Joint);
    }
}

// Returns false only when GetPolygonal finds no model; even then the output carries the model and
// instance numbers. A model with neither CPU mesh nor ragdoll returns true with no nodes and no
// parts.
bool ReadPhysicsModelSource(int32_t p_nModel, uint32_t p_nInstanceId, SPhysicsModelSource& p_rOut)
{
    p_rOut = SPhysicsModelSource();
    p_rOut.m_nModel = p_nModel;
    p_rOut.m_nInstanceId = p_nInstanceId;
    const CInstancePolygonal* pModel = GetPolygonal(p_nModel);
    if (pModel == nullptr)
        return false;
    const int32_t nMesh = GetPolygonalCPUMesh(p_nModel);
    const int32_t nHierarchy = GetPolygonalHierarchy(p_nModel);
    const SMeshRagdoll* pRagdoll = GetPolygonalRagdoll(p_nModel);
    if (pRagdoll != nullptr)
    {
        p_rOut.m_bHasRagdoll = true;
        p_rOut.m_Ragdoll = *pRagdoll;
    }
    p_rOut.m_bHasCPUMesh = nMesh >= 0 && GetCPUMesh(nMesh) != nullptr;
    if (!p_rOut.m_bHasCPUMesh && !p_rOut.m_bHasRagdoll)
        return true;

    const SMatrix34* pBind = GetPolygonalBindMatrices(p_nModel);
    const SMatrix34* pSkin = GetPolygonalSkinMatrices(p_nModel);
    const int32_t nNodes = nHierarchy >= 0 ? GetHierarchyNodeCount(nHierarchy) : 0;
    const int32_t nPosed = std::min(nNodes, pModel->m_nNodeCount);
    p_rOut.m_aNodes.resize(std::max(nPosed, 0));
    for (int32_t n = 0; n < nPosed; ++n)
    {
        SPhysicsModelNode& rNode = p_rOut.m_aNodes[n];
        const char* szName = GetNameString(GetHierarchyNodeNameIdByIndex(nHierarchy, n));
        rNode.m_sName = szName != nullptr ? szName : "";
        rNode.m_nParent = GetHierarchyNodeParent(nHierarchy, n);
        // The bind matrix is filled first because, without skin matrices, the skin matrix is
        // computed as its inverse.
        if (pBind != nullptr)
            rNode.m_Bind = pBind[n];
        if (pSkin != nullptr)
            rNode.m_Skin = pSkin[n];
        else
            InvertMatrix34(&rNode.m_Skin, &rNode.m_Bind);
    }
    if (!p_rOut.m_bHasCPUMesh)
        return true;

    const int32_t nParts = GetCPUMeshPartCount(nMesh);
    for (int32_t i = 0; i < nParts; ++i)
    {
        const char* szName = GetCPUMeshPartName(nMesh, i);
        if (!IsPhysicsPrimitiveName(szName) && !IsPhysicsJointName(szName))
            continue;
        SPhysicsModelPart Part;
        Part.m_sName = szName;
        // The first vertex's node list: the first entry, then every entry with a weight.
        const uint16_t* pNodes = GetCPUMeshPartNodeList(nMesh, i);
        const float* pWeights = GetCPUMeshPartWeights(nMesh, i);
        const SCPUMeshPart* pHeader = GetCPUMeshPart(nMesh, i);
        const uint32_t nEntries =
            pHeader != nullptr ? std::min<uint32_t>(pHeader->m_nWeightsPerVertex, 4u) : 0u;
        // The first entry is kept even with weight 0. Nodes 7 and 9 with weights 0.6 and 0.4 give
        // both, which is how a joint part names its two bodies; weights 1 and 0 give only 7.
        for (uint32_t k = 0; pNodes != nullptr && k < nEntries; ++k)
            if (k == 0 || (pWeights != nullptr && pWeights[k] > 0.0f))
                Part.m_anNodes.push_back(pNodes[k]);
        float af[4];
        GetCPUMeshPartPosition(nMesh, i, af);
        std::copy(af, af + 3, Part.m_afPosition);
        GetCPUMeshPartAxis(nMesh, i, af);
        std::copy(af, af + 3, Part.m_afSecond);
        const float* pV = GetCPUMeshPartVertices(nMesh, i);
        // Vertices are four floats apart and the three after the first hold the axes, at offsets
        // 4, 8 and 12. With fewer than four vertices the axes keep the defaults of
        // SPhysicsModelPart.
        if (pV != nullptr && GetCPUMeshPartVertexCount(nMesh, i) >= 4)
            for (int a = 0; a < 3; ++a)
                std::copy(pV + 4 * (a + 1), pV + 4 * (a + 1) + 3, Part.m_afAxes[a]);
        GetCPUMeshPartShapeSize(nMesh, i, af);
        std::copy(af, af + 3, Part.m_afShapeSize);
        Part.m_fRadius = GetCPUMeshPartRadius(nMesh, i);
        p_rOut.m_aParts.push_back(std::move(Part));
    }
    return true;
}

CMeshPhysicsDescCache::CMeshPhysicsDescCache() = default;

CMeshPhysicsDescCache::~CMeshPhysicsDescCache()
{
    Empty();
}

// Deletes the owned descriptions, so pointers and indices handed out earlier must not be used
// afterwards. It also lets a full cache be reported again, while m_nBuilds keeps counting.
void CMeshPhysicsDescCache::Empty()
{
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        delete m_apDescs[i];
        m_apDescs[i] = nullptr;
    }
    m_nCount = 0;
    m_bFullReported = false;
}

// A negative model number matches nothing, even an entry stored under it.
int32_t CMeshPhysicsDescCache::Find(int32_t p_nModel) const
{
    for (int32_t i = 0; i < m_nCount; ++i)
        if (p_nModel >= 0 && m_apDescs[i]->m_nModel == p_nModel)
            return i;
    return -1;
}

// Returns the slot of the model's description, building it on the first request, or -1 when the
// cache is full. Entries are added at the end and not removed one by one, so a slot number stays
// valid until Empty.
int32_t CMeshPhysicsDescCache::FindOrBuild(const SPhysicsModelSource& p_rSource)
{
    const int32_t nFound = Find(p_rSource.m_nModel);
    if (nFound >= 0)
        return nFound;
    if (m_nCount >= kMeshPhysicsDescCacheCapacity)
    {
        if (!m_bFullReported)
            WorldReport("Physics: the description cache is full (%d models); model %d gets no physics",
                        kMeshPhysicsDescCacheCapacity, p_rSource.m_nModel);
        m_bFullReported = true;
        return -1;
    }
    SMeshPhysicsDesc* pDesc = new SMeshPhysicsDesc;
    BuildMeshPhysicsDesc(*pDesc, p_rSource);
    ++m_nBuilds;
    pDesc->m_nCacheIndex = m_nCount;
    m_apDescs[m_nCount++] = pDesc;
    return pDesc->m_nCacheIndex;
}

SMeshPhysicsDesc* CMeshPhysicsDescCache::GetByIndex(int32_t p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < m_nCount ? m_apDescs[p_nIndex] : nullptr;
}

SMeshPhysicsDesc* GetMeshPhysicsDesc(CMeshPhysicsDescCache* p_pCache, const SPhysicsModelSource& p_rSource,
                                     float p_fLimit)
{
    if (p_pCache == nullptr)
        return nullptr;
    SMeshPhysicsDesc* pDesc = p_pCache->GetByIndex(p_pCache->FindOrBuild(p_rSource));
    if (pDesc == nullptr)
        return nullptr;
    // Replaces limits still equal to the defaults: even slots get -p_fLimit, odd ones p_fLimit.
    // The change is made in the cached description itself, so limits that received another value
    // no longer match, and a later call with a different p_fLimit leaves them alone.
    for (SPhysicsJointDesc& rJoint : pDesc->m_aJoints)
        for (int k = 0; k < e_JointLimitCount; ++k)
        {
            if (k % 2 == 0 && rJoint.m_afLimits[k] == -kJointDefaultLimit)
                rJoint.m_afLimits[k] = -p_fLimit;
            else if (k % 2 == 1 && rJoint.m_afLimits[k] == kJointDefaultLimit)
                rJoint.m_afLimits[k] = p_fLimit;
        }
    return pDesc;
}

int32_t CountPhysicsParts(int32_t p_nModel)
{
    SPhysicsModelSource Source;
    return ReadPhysicsModelSource(p_nModel, 0, Source) ? CountPhysicsParts(Source) : 0;
}

// For a model that cannot be read, the source holds little more than its number, and the empty
// description built from it is cached like any other.
SMeshPhysicsDesc* GetMeshPhysicsDesc(CMeshPhysicsDescCache* p_pCache, int32_t p_nModel,
                                     uint32_t p_nInstanceId, float p_fLimit)
{
    if (p_pCache == nullptr)
        return nullptr;
    SPhysicsModelSource Source;
    Source.m_nModel = p_nModel;
    // The model's source is read only when the cache does not hold it yet.
    if (p_pCache->Find(p_nModel) < 0)
        ReadPhysicsModelSource(p_nModel, p_nInstanceId, Source);
    return GetMeshPhysicsDesc(p_pCache, Source, p_fLimit);
}

SMeshPhysicsDesc* GetMeshPhysicsDescByIndex(CMeshPhysicsDescCache* p_pCache, int32_t p_nIndex)
{
    return p_pCache != nullptr ? p_pCache->GetByIndex(p_nIndex) : nullptr;
}

} // namespace SarvelEngine
