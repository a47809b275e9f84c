/*
 * Builds the Bullet shapes, bodies and joints of one game object from a description, then lets
 * game code place, push, query and switch them by index. BuildMeshBodies leaves the bodies outside
 * the world and asleep; a later SetMode changes their flags, picks a filter through FilterFor and
 * has RefreshBodyFilter and RefreshJoints put bodies and constraints in or out. Setters check
 * their values first and, while the command buffer records, hand the call to it, so reads keep
 * giving the old state. Mass, inertia and gravity are also kept in SPhysicsPart, because mode
 * changes overwrite them in the library's body.
 */
#include "scene/physics/physics_mesh_data.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_bullet.h"
#include "scene/physics/physics_command_buffer.h"
#include "scene/world/world_report.h"

namespace SarvelEngine
{

namespace
{

const float kIdentity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float kPhysicsSweptSphereFactor = 0.48f;
constexpr float kPhysicsCcdThresholdFactor = 0.1f;

// Rows (v maps to v R) to the library's basis (columns are the axes), and back.
btMatrix3x3 BasisFromRows(const float p_af[9])
{
    // The constructor takes its elements row by row, so listing 0, 3, 6 first transposes the
    // input: the row p_af[0..2] becomes the first column. RowsFromBasis undoes exactly this, and
    // the two must change together.
    return btMatrix3x3(p_af[0], p_af[3], p_af[6], p_af[1], p_af[4], p_af[7], p_af[2], p_af[5], p_af[8]);
}

void RowsFromBasis(const btMatrix3x3& p_rB, float p_afOut[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p_afOut[i * 3 + j] = p_rB[j][i];
}

// Unlike BasisFromRows this does not transpose: the matrix already holds its axes in columns, with
// the translation in the fourth column.
btTransform TransformFromMatrix(const SMatrix34& p_rM)
{
    const auto& m = p_rM.m_af;
    return btTransform(
        btMatrix3x3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]),
        btVector3(m[0][3], m[1][3], m[2][3]));
}

bool VectorUsable(const SVector3& p_rV, float p_fLimit)
{
    // The finite test covers NaN and infinity, the limit covers values that are finite but too
    // large; a value exactly at the limit passes.
    return std::isfinite(p_rV.x) && std::isfinite(p_rV.y) && std::isfinite(p_rV.z) &&
           std::fabs(p_rV.x) <= p_fLimit && std::fabs(p_rV.y) <= p_fLimit && std::fabs(p_rV.z) <= p_fLimit;
}

// Three finite unit rows at right angles, not mirrored (within a hundredth):
// a zero, scaled, repeated-row or mirrored matrix would give the body a shape
// it does not have.
bool RotationUsable(const float p_af[9])
{
    // Bounding the elements first keeps the products below small: no element of a unit row can
    // exceed 1, so 1.5 leaves room for rounding and still turns away huge values early.
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(p_af[i]) || std::fabs(p_af[i]) > 1.5f)
            return false;
    // Starting j at i gives six tests: three row lengths (i equal to j, squared length near 1) and
    // three right angles (dot product near 0). The tolerance is on the squared length, so a row
    // scaled by 1.004 passes (1.008) and one scaled by 1.01 fails (1.0201).
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
        {
            const float d = p_af[3 * i] * p_af[3 * j] + p_af[3 * i + 1] * p_af[3 * j + 1] + p_af[3 * i + 2] * p_af[3 * j + 2];
            if (!(std::fabs(d - (i == j ? 1.0f : 0.0f)) <= 0.01f))
                return false;
        }
    // A mirrored matrix passes the length and angle tests too; the sign of the determinant tells
    // it apart, about 1 for a rotation and about -1 for a mirror.
    const float fDet = p_af[0] * (p_af[4] * p_af[8] - p_af[5] * p_af[7]) -
                       p_af[1] * (p_af[3] * p_af[8] - p_af[5] * p_af[6]) +
                       p_af[2] * (p_af[3] * p_af[7] - p_af[4] * p_af[6]);
    return fDet > 0.0f;
}

btCollisionShape* BuildBox(const SPhysicsBoxDesc& p_rBox, btTransform& p_rPlacement)
{
    const btVector3 vHalf(p_rBox.m_afHalfExtents[0], p_rBox.m_afHalfExtents[1], p_rBox.m_afHalfExtents[2]);
    btBoxShape* pShape = new btBoxShape(vHalf);
    // The margin lies inside the box: a box thinner than twice the margin keeps a smaller one.
    const float fSmallest = std::min({vHalf.x(), vHalf.y(), vHalf.z()});
    // The comparison uses half extents: half extents of 20, 4 and 30 give a margin of 2, and a box
    // whose smallest half extent is 10 or more gets the full 5.
    pShape->setMargin(std::min(5.0f, fSmallest * 0.5f));
    const auto& a = p_rBox.m_afAxes;
    // Each row of m_afAxes is one axis of the box, so the rows are written as columns here, as in
    // BasisFromRows.
    p_rPlacement.setBasis(
        btMatrix3x3(a[0][0], a[1][0], a[2][0], a[0][1], a[1][1], a[2][1], a[0][2], a[1][2], a[2][2]));
    p_rPlacement.setOrigin(btVector3(p_rBox.m_afPosition[0], p_rBox.m_afPosition[1], p_rBox.m_afPosition[2]));
    return pShape;
}

btCollisionShape* BuildSphere(const SPhysicsSphereDesc& p_rSphere, btTransform& p_rPlacement)
{
    // The caller reuses one placement for all children of a compound, so the axes left by a
    // previous box have to be cleared before the centre is set.
    p_rPlacement.setIdentity();
    p_rPlacement.setOrigin(
        btVector3(p_rSphere.m_afCentre[0], p_rSphere.m_afCentre[1], p_rSphere.m_afCentre[2]));
    return new btSphereShape(p_rSphere.m_fRadius);
}

// The library's X capsule lies along its own x axis, so a basis is built whose first column is the
// direction from end 0 to end 1. Ends (0,0,0) and (0,10,0) give d = (0,1,0), length 10 and a
// centre at (0,5,0). The length passed on is the distance between the ends, without the round
// caps.
btCollisionShape* BuildCapsule(const SPhysicsCapsuleDesc& p_rCapsule, btTransform& p_rPlacement)
{
    const btVector3 v0(p_rCapsule.m_afEnd0[0], p_rCapsule.m_afEnd0[1], p_rCapsule.m_afEnd0[2]);
    const btVector3 v1(p_rCapsule.m_afEnd1[0], p_rCapsule.m_afEnd1[1], p_rCapsule.m_afEnd1[2]);
    btVector3 d = v1 - v0;
    const float fLength = d.length();
    // Ends that coincide leave d at zero instead of dividing by zero; the shape then has length 0
    // and amounts to a sphere.
    if (fLength > 0.0f)
        d /= fLength;
    // The helper axis must not be nearly parallel to d, or the cross product would vanish: a
    // direction with |y| of 0.8 or more uses x instead of y. The resulting roll does not matter,
    // since a capsule is round about its axis.
    const btVector3 vAux = std::fabs(d.y()) < 0.8f ? btVector3(0, 1, 0) : btVector3(1, 0, 0);
    btVector3 vSecond = d.cross(vAux);
    if (vSecond.length2() > 0.0f)
        vSecond.normalize();
    const btVector3 vThird = d.cross(vSecond);
    const btMatrix3x3 Basis(d.x(), vSecond.x(), vThird.x(), d.y(), vSecond.y(), vThird.y(), d.z(),
                            vSecond.z(), vThird.z());
    btQuaternion q;
    Basis.getRotation(q);
    p_rPlacement.setIdentity();
    p_rPlacement.setBasis(btMatrix3x3(q));
    p_rPlacement.setOrigin((v0 + v1) * 0.5f);
    return new btCapsuleShapeX(p_rCapsule.m_fRadius, fLength);
}

} // namespace

void CPhysicsMeshData::GetBodyRotation(int32_t, float p_afOut[9]) const
{
    std::copy(kIdentity9, kIdentity9 + 9, p_afOut);
}

void CPhysicsMeshData::GetBodyCentreRotation(int32_t, float p_afOut[9]) const
{
    std::copy(kIdentity9, kIdentity9 + 9, p_afOut);
}

CPhysicsMeshDataImpl::~CPhysicsMeshDataImpl()
{
    // Joints go first because a constraint refers to both its bodies; removing or deleting it
    // after them would reach into freed memory.
    for (SPhysicsJointSlot& rSlot : m_aJoints)
    {
        if (rSlot.m_pConstraint != nullptr && rSlot.m_bInWorld && m_pWorld != nullptr)
            m_pWorld->removeConstraint(rSlot.m_pConstraint);
        delete rSlot.m_pConstraint;
    }
    m_aJoints.clear();
    for (SPhysicsPart& rPart : m_aBodies)
    {
        // A body still in the world has to leave it before it is deleted, or the world would keep
        // a dangling pointer.
        if (rPart.m_pBody != nullptr && rPart.m_pBody->isInWorld() && m_pWorld != nullptr)
            m_pWorld->removeRigidBody(rPart.m_pBody);
        if (rPart.m_bCompound)
        {
            btCompoundShape* pCompound = static_cast<btCompoundShape*>(rPart.m_pShape);
            // A compound shape does not own its children, so they are freed here. Working from the
            // end avoids the reshuffling of indices that removal causes, and the pointer is
            // fetched before its entry disappears.
            while (pCompound->getNumChildShapes() > 0)
            {
                btCollisionShape* pChild = pCompound->getChildShape(pCompound->getNumChildShapes() - 1);
                pCompound->removeChildShapeByIndex(pCompound->getNumChildShapes() - 1);
                delete pChild;
            }
        }
        // The body points at its motion state and shape, so it is deleted before them.
        delete rPart.m_pBody;
        delete rPart.m_pMotionState;
        delete rPart.m_pShape;
    }
    m_aBodies.clear();
}

void CPhysicsMeshDataImpl::BuildMeshBodies(CustomDiscreteDynamicsWorld* p_pWorld,
                                           const SMeshPhysicsDesc& p_rDesc, const SVector3& p_rPosition,
                                           const float p_afRotation[9])
{
    m_pWorld = p_pWorld;
    m_nDescIndex = p_rDesc.m_nCacheIndex;
    // A missing or unusable rotation silently becomes the identity, while an unusable position
    // below is also reported.
    const float* pRotation =
        p_afRotation != nullptr && RotationUsable(p_afRotation) ? p_afRotation : kIdentity9;
    SVector3 vPosition = p_rPosition;
    if (!VectorUsable(vPosition, kPhysicsMaxCoordinate))
    {
        WorldReport("Physics: an object placed at a position out of range is built at the origin");
        vPosition.Zero();
    }
    const btTransform Instance(BasisFromRows(pRotation), btVector3(vPosition.x, vPosition.y, vPosition.z));

    // The vector gets its final size before the loop: each body stores the address of its
    // SPhysicsPart as its user pointer, and growing the vector later would leave those addresses
    // dangling.
    m_aBodies.resize(p_rDesc.m_aBodies.size());
    CustomRigidBody* pPrevious = nullptr;
    for (size_t i = 0; i < p_rDesc.m_aBodies.size(); ++i)
    {
        const SPhysicsBodyDesc& rDesc = p_rDesc.m_aBodies[i];
        SPhysicsPart& rPart = m_aBodies[i];
        const btTransform Start = Instance * TransformFromMatrix(rDesc.m_Reference);
        // Principal is the offset from the body's authored frame to the frame the library
        // simulates. For several primitives it is the centre of mass with the principal axes, for
        // a single one simply that primitive's placement.
        btTransform Principal;
        Principal.setIdentity();
        btVector3 vInertia(0, 0, 0);
        if (rDesc.PrimitiveCount() > 1)
        {
            btCompoundShape* pCompound = new btCompoundShape(true);
            btTransform Placement;
            for (const SPhysicsBoxDesc& rBox : rDesc.m_aBoxes)
            {
                btCollisionShape* pChild = BuildBox(rBox, Placement);
                pCompound->addChildShape(Placement, pChild);
            }
            for (const SPhysicsSphereDesc& rSphere : rDesc.m_aSpheres)
            {
                btCollisionShape* pChild = BuildSphere(rSphere, Placement);
                pCompound->addChildShape(Placement, pChild);
            }
            for (const SPhysicsCapsuleDesc& rCapsule : rDesc.m_aCapsules)
            {
                btCollisionShape* pChild = BuildCapsule(rCapsule, Placement);
                pCompound->addChildShape(Placement, pChild);
            }
            const int nChildren = pCompound->getNumChildShapes();
            // An authored mass is shared evenly among the primitives.
            const float fChildMass = rDesc.m_fMass > 0.0f ? rDesc.m_fMass / float(nChildren) : 1.0f;
            std::vector<btScalar> afMasses(nChildren, fChildMass);
            pCompound->calculatePrincipalAxisTransform(afMasses.data(), Principal, vInertia);
            // The library expects a body's origin at its centre of mass, so the children are moved
            // by the inverse of the offset. Two equal children at x = 0 and x = 10 put the origin
            // at x = 5 and end up 5 to either side. Passing false skips the bounds update per
            // child, which is done once afterwards.
            const btTransform Inverse = Principal.inverse();
            for (int c = 0; c < nChildren; ++c)
                pCompound->updateChildTransform(c, Inverse * pCompound->getChildTransform(c), false);
            // The bounds follow the re-based children.
            pCompound->recalculateLocalAabb();
            rPart.m_pShape = pCompound;
            rPart.m_bCompound = true;
            rPart.m_fMass = fChildMass * static_cast<float>(nChildren);
        }
        else
        {
            rPart.m_fMass = rDesc.m_fMass > 0.0f ? rDesc.m_fMass : 1.0f;
            // A single primitive needs no compound: its placement goes into Principal, so the
            // shape itself sits at the body's origin.
            if (!rDesc.m_aBoxes.empty())
                rPart.m_pShape = BuildBox(rDesc.m_aBoxes[0], Principal);
            else if (!rDesc.m_aSpheres.empty())
                rPart.m_pShape = BuildSphere(rDesc.m_aSpheres[0], Principal);
            else if (!rDesc.m_aCapsules.empty())
                rPart.m_pShape = BuildCapsule(rDesc.m_aCapsules[0], Principal);
            else
            {
                // A hand-filled description with an empty body: a small sphere keeps the indices.
                SPhysicsSphereDesc Sphere;
                Sphere.m_fRadius = 1.0f;
                rPart.m_pShape = BuildSphere(Sphere, Principal);
                WorldReport("Physics: body %zu of a description has no primitive", i);
            }
            rPart.m_pShape->calculateLocalInertia(rPart.m_fMass, vInertia);
        }
        rPart.m_afInertia[0] = vInertia.x();
        rPart.m_afInertia[1] = vInertia.y();
        rPart.m_afInertia[2] = vInertia.z();
        rPart.m_afInertia[3] = 0.0f;
        rPart.m_pMotionState = new CPhysicsMotionState(Start, Principal);
        btRigidBody::btRigidBodyConstructionInfo Info(rPart.m_fMass, rPart.m_pMotionState, rPart.m_pShape,
                                                      vInertia);
        rPart.m_pBody = new CustomRigidBody(Info);
        rPart.m_bJointed = false;
        rPart.m_pOwner = this;
        rPart.m_nContactCount = 0;
        ApplyBodySurface(rPart, &p_rDesc);
        rPart.m_pBody->setActivationState(ISLAND_SLEEPING);
        // This replaces all flags rather than adding one, so the body starts neither static nor
        // kinematic. The material callback flag asks the library to call its contact-added hook
        // for this body.
        rPart.m_pBody->setCollisionFlags(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        // The user pointer leads from a library body back to its part, and through m_pOwner to
        // this object.
        rPart.m_pBody->setUserPointer(&rPart);
        // The bodies of one object form a chain, each linked to the one built before it; the first
        // links to null.
        rPart.m_pBody->m_pIgnoreLink = pPrevious;
        pPrevious = rPart.m_pBody;
    }

    m_aJoints.resize(p_rDesc.m_aJoints.size());
    for (size_t j = 0; j < p_rDesc.m_aJoints.size(); ++j)
    {
        const SPhysicsJointDesc& rJoint = p_rDesc.m_aJoints[j];
        SPhysicsJointSlot& rSlot = m_aJoints[j];
        const int32_t nBodies = GetBodyCount();
        // A refused joint keeps its slot, so joint indices still match the description.
        if (!rJoint.m_bValid || rJoint.m_nBodyA == rJoint.m_nBodyB || rJoint.m_nBodyA < 0 ||
            rJoint.m_nBodyA >= nBodies || rJoint.m_nBodyB < 0 || rJoint.m_nBodyB >= nBodies)
        {
            rSlot.m_bEnabled = false;
            continue; // reported when the description was built
        }
        SPhysicsPart& rA = m_aBodies[rJoint.m_nBodyA];
        SPhysicsPart& rB = m_aBodies[rJoint.m_nBodyB];
        // Joint frames are authored relative to the body's own frame, but the constraint wants
        // them relative to the simulated one, so the offset is taken out. With an offset of
        // (5,0,0) and no turn, a joint at (8,0,0) becomes (3,0,0).
        const btTransform FrameA =
            rA.m_pMotionState->m_Offset.inverse() * TransformFromMatrix(rJoint.m_FrameA);
        const btTransform FrameB =
            rB.m_pMotionState->m_Offset.inverse() * TransformFromMatrix(rJoint.m_FrameB);
        // Only angular limits are set below. The linear ones stay at the library's default of
        // zero, which holds the two frame origins together, so the joint turns but does not slide.
        btGeneric6DofConstraint* pConstraint =
            new btGeneric6DofConstraint(*rA.m_pBody, *rB.m_pBody, FrameA, FrameB, false);
        const float* l = rJoint.m_afLimits;
        // The sign of an authored limit is ignored: 0.5 and -0.5 both give -0.5 as lower and 0.5
        // as upper. Angles are radians wrapped to plus or minus pi, so a magnitude of 4 on both
        // sides gives a lower limit of about 2.28 and an upper of -2.28, and the library treats an
        // axis whose lower limit exceeds the upper as free.
        auto Lower = [](float f) { return btNormalizeAngle(-std::fabs(f)); };
        auto Upper = [](float f) { return btNormalizeAngle(std::fabs(f)); };
        pConstraint->setAngularLowerLimit(
            btVector3(Lower(l[e_JointXMin]), Lower(l[e_JointYMin]), Lower(l[e_JointZMin])));
        pConstraint->setAngularUpperLimit(
            btVector3(Upper(l[e_JointXMax]), Upper(l[e_JointYMax]), Upper(l[e_JointZMax])));
        pConstraint->setDbgDrawSize(20.0f);
        rSlot.m_pConstraint = pConstraint;
        rSlot.m_bEnabled = true;
        m_nMask = 2; // only an object whose joints were built
    }
}

SPhysicsPart* CPhysicsMeshDataImpl::GetPart(int32_t p_nBody)
{
    return p_nBody >= 0 && p_nBody < GetBodyCount() ? &m_aBodies[p_nBody] : nullptr;
}

const SPhysicsPart* CPhysicsMeshDataImpl::GetPart(int32_t p_nBody) const
{
    return p_nBody >= 0 && p_nBody < GetBodyCount() ? &m_aBodies[p_nBody] : nullptr;
}

bool CPhysicsMeshDataImpl::IsJointEnabled(int32_t p_nJoint) const
{
    return p_nJoint >= 0 && p_nJoint < GetJointCount() && m_aJoints[p_nJoint].m_bEnabled;
}

// Setters call this before doing anything. Getters have already got null from GetPart and call it
// just for the report, ignoring the result.
bool CPhysicsMeshDataImpl::ValidBody(int32_t p_nBody, const char* p_szOperation) const
{
    if (p_nBody >= 0 && p_nBody < GetBodyCount())
        return true;
    WorldReport("Physics: %s: body %d is out of range (%d bodies)", p_szOperation, p_nBody, GetBodyCount());
    return false;
}

bool CPhysicsMeshDataImpl::ValidJoint(int32_t p_nJoint, const char* p_szOperation) const
{
    if (p_nJoint >= 0 && p_nJoint < GetJointCount())
        return true;
    WorldReport("Physics: %s: joint %d is out of range (%d joints)", p_szOperation, p_nJoint,
                GetJointCount());
    return false;
}

// While this is true the setters must not touch bodies or joints, since the world may be stepping
// on its own thread; they record the call and return.
bool CPhysicsMeshDataImpl::Deferred() const
{
    return g_pPhysicsCommandBuffer != nullptr && g_pPhysicsCommandBuffer->IsRecording();
}

void CPhysicsMeshDataImpl::ClearContacts()
{
    // Only the counts are reset. Old partner pointers stay in the arrays, so readers must stop at
    // m_nContactCount.
    for (SPhysicsPart& rPart : m_aBodies)
        rPart.m_nContactCount = 0;
}

void CPhysicsMeshDataImpl::ApplySurface(const SMeshPhysicsDesc* p_pDesc)
{
    for (SPhysicsPart& rPart : m_aBodies)
        ApplyBodySurface(rPart, p_pDesc);
}

void CPhysicsMeshDataImpl::ApplyBodySurface(SPhysicsPart& p_rPart, const SMeshPhysicsDesc* p_pDesc)
{
    btRigidBody* pBody = p_rPart.m_pBody;
    // The shape's own extents, whatever way the body is turned: a plate made
    // tilted is as thin as one made flat.
    btTransform Identity;
    Identity.setIdentity();
    btVector3 vMin, vMax;
    pBody->getCollisionShape()->getAabb(Identity, vMin, vMax);
    const btVector3 vExtent = vMax - vMin;
    // A plate of 40 by 40 by 10 gives s = 10: it is swept once it moves more than 1 unit in a
    // substep, as a sphere of radius 4.8, just under its half thickness of 5.
    const float s = std::min({vExtent.x(), vExtent.y(), vExtent.z()});
    // Continuous collision: a body moving more than a tenth of its smallest extent in
    // one substep is swept as a sphere of 0.48 of that extent (just inside the body),
    // so small, thin or fast bodies stop on thin level triangles instead of passing them.
    if (pBody->getCcdMotionThreshold() != kPhysicsCcdThresholdFactor * s)
        pBody->setCcdMotionThreshold(kPhysicsCcdThresholdFactor * s);
    if (pBody->getCcdSweptSphereRadius() != kPhysicsSweptSphereFactor * s)
        pBody->setCcdSweptSphereRadius(kPhysicsSweptSphereFactor * s);
    // Without a description only the sweep values above are refreshed; damping, friction and
    // bounce keep what they had.
    if (p_pDesc == nullptr)
        return;
    // Negative damping counts as none. For the three surface values below a negative number means
    // not given: friction falls back to 0.5, rolling friction and restitution to 0, while an
    // explicit 0 is kept.
    const float fLinear = std::max(p_pDesc->m_fLinearDamping, 0.0f);
    const float fAngular = std::max(p_pDesc->m_fAngularDamping, 0.0f);
    if (pBody->getLinearDamping() != fLinear || pBody->getAngularDamping() != fAngular)
        pBody->setDamping(fLinear, fAngular);
    const float fFriction = p_pDesc->m_fFriction >= 0.0f ? p_pDesc->m_fFriction : 0.5f;
    const float fRolling = p_pDesc->m_fRollingFriction >= 0.0f ? p_pDesc->m_fRollingFriction : 0.0f;
    const float fRestitution = p_pDesc->m_fRestitution >= 0.0f ? p_pDesc->m_fRestitution : 0.0f;
    if (pBody->getFriction() != fFriction)
        pBody->setFriction(fFriction);
    if (pBody->getRollingFriction() != fRolling)
        pBody->setRollingFriction(fRolling);
    if (pBody->getRestitution() != fRestitution)
        pBody->setRestitution(fRestitution);
}

void CPhysicsMeshDataImpl::GetBodyPosition(int32_t p_nBody, SVector3& p_rOut) const
{
    const SPhysicsPart* pPart = GetPart(p_nBody);
    if (pPart == nullptr)
    {
        ValidBody(p_nBody, "GetBodyPosition");
        p_rOut.Zero();
        return;
    }
    // This is the placement in the authored frame, the counterpart of SetBodyPosition.
    // GetBodyCentre reads the simulated body instead, which differs by the part's m_Offset.
    const btVector3& v = pPart->m_pMotionState->m_Graphics.getOrigin();
    p_rOut.Set(v.x(), v.y(), v.z());
}

void CPhysicsMeshDataImpl::GetBodyRotation(int32_t p_nBody, float p_afOut[9]) const
{
    const SPhysicsPart* pPart = GetPart(p_nBody);
    if (pPart == nullptr)
    {
        ValidBody(p_nBody, "GetBodyRotation");
        std::copy(kIdentity9, kIdentity9 + 9, p_afOut);
        return;
    }
    RowsFromBasis(pPart->m_pMotionState->m_Graphics.getBasis(), p_afOut);
}

void CPhysicsMeshDataImpl::GetBodyCentre(int32_t p_nBody, SVector3& p_rOut) const
{
    const SPhysicsPart* pPart = GetPart(p_nBody);
    if (pPart == nullptr)
    {
        ValidBody(p_nBody, "GetBodyCentre");
        p_rOut.Zero();
        return;
    }
    const btVector3& v = pPart->m_pBody->getWorldTransform().getOrigin();
    p_rOut.Set(v.x(), v.y(), v.z());
}

void CPhysicsMeshDataImpl::GetBodyCentreRotation(int32_t p_nBody, float p_afOut[9]) const
{
    const SPhysicsPart* pPart = GetPart(p_nBody);
    if (pPart == nullptr)
    {
        ValidBody(p_nBody, "GetBodyCentreRotation");
        std::copy(kIdentity9, kIdentity9 + 9, p_afOut);
        return;
    }
    RowsFromBasis(pPart->m_pBody->getWorldTransform().getBasis(), p_afOut);
}

void CPhysicsMeshDataImpl::RecomputeBodyTransform(SPhysicsPart& p_rPart)
{
    // The motion state holds the authored placement; multiplying by the offset gives the simulated
    // frame. Callers change m_Graphics first and then call this, or the body would stay where it
    // was.
    const btTransform T = p_rPart.m_pMotionState->m_Graphics * p_rPart.m_pMotionState->m_Offset;
    p_rPart.m_pBody->setWorldTransform(T);
    // The library derives motion state updates from the interpolation transform, so leaving the
    // old one there could write the old place back.
    p_rPart.m_pBody->setInterpolationWorldTransform(T);
    // A moved body collides where it now is (resting and static bodies' bounds are
    // not refreshed by the step), and a moved dynamic body wakes to fall or settle again.
    if (m_pWorld != nullptr && p_rPart.m_pBody->isInWorld())
        m_pWorld->updateSingleAabb(p_rPart.m_pBody);
    if (!p_rPart.m_pBody->isStaticOrKinematicObject())
        p_rPart.m_pBody->activate(true);
}

void CPhysicsMeshDataImpl::SetBodyPosition(int32_t p_nBody, const SVector3& p_rV)
{
    if (!ValidBody(p_nBody, "SetBodyPosition"))
        return;
    // The check comes before the recording, so a bad value is refused and reported at the call
    // that passed it, not when the change is applied.
    if (!VectorUsable(p_rV, kPhysicsMaxCoordinate))
    {
        WorldReport("Physics: SetBodyPosition refused for body %d: (%g, %g, %g) is not a usable position",
                    p_nBody, p_rV.x, p_rV.y, p_rV.z);
        return;
    }
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordSetPosition(this, p_nBody, p_rV);
        return;
    }
    SPhysicsPart& rPart = m_aBodies[p_nBody];
    // Just the origin is replaced; the rotation and the velocities stay as they are.
    rPart.m_pMotionState->m_Graphics.setOrigin(btVector3(p_rV.x, p_rV.y, p_rV.z));
    RecomputeBodyTransform(rPart);
}

void CPhysicsMeshDataImpl::SetBodyRotation(int32_t p_nBody, const float p_afRotation[9])
{
    if (!ValidBody(p_nBody, "SetBodyRotation"))
        return;
    if (p_afRotation == nullptr || !RotationUsable(p_afRotation))
    {
        WorldReport("Physics: SetBodyRotation refused for body %d: not a usable rotation", p_nBody);
        return;
    }
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordSetRotation(this, p_nBody, p_afRotation);
        return;
    }
    SPhysicsPart& rPart = m_aBodies[p_nBody];
    rPart.m_pMotionState->m_Graphics.setBasis(BasisFromRows(p_afRotation));
    RecomputeBodyTransform(rPart);
}

void CPhysicsMeshDataImpl::Wake(SPhysicsPart& p_rPart)
{
    const int n = p_rPart.m_pBody->getActivationState();
    // Those two states are set on purpose by RefreshBodyFilter, for kinematic bodies and for
    // bodies taken out of the world, and must survive a wake-up. Otherwise the idle timer is reset
    // as well, so that the body does not fall asleep again at once.
    if (n != DISABLE_DEACTIVATION && n != DISABLE_SIMULATION)
    {
        p_rPart.m_pBody->setActivationState(ACTIVE_TAG);
        p_rPart.m_pBody->setDeactivationTime(0.0f);
    }
}

void CPhysicsMeshDataImpl::SetLinearVelocity(int32_t p_nBody, const SVector3& p_rV)
{
    if (!ValidBody(p_nBody, "SetLinearVelocity"))
        return;
    if (!VectorUsable(p_rV, kPhysicsMaxVelocity))
    {
        WorldReport("Physics: SetLinearVelocity refused for body %d: (%g, %g, %g) is not a usable velocity",
                    p_nBody, p_rV.x, p_rV.y, p_rV.z);
        return;
    }
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordSetLinearVelocity(this, p_nBody, p_rV);
        return;
    }
    SPhysicsPart& rPart = m_aBodies[p_nBody];
    // A sleeping body is not moved by the step, so a velocity given without waking it would have
    // no effect until something else woke it.
    Wake(rPart);
    rPart.m_pBody->setLinearVelocity(btVector3(p_rV.x, p_rV.y, p_rV.z) * kPhysicsVelocityScale);
}

void CPhysicsMeshDataImpl::SetAngularVelocity(int32_t p_nBody, const SVector3& p_rV)
{
    if (!ValidBody(p_nBody, "SetAngularVelocity"))
        return;
    if (!VectorUsable(p_rV, kPhysicsMaxVelocity))
    {
        WorldReport("Physics: SetAngularVelocity refused for body %d: (%g, %g, %g) is not a usable velocity",
                    p_nBody, p_rV.x, p_rV.y, p_rV.z);
        return;
    }
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordSetAngularVelocity(this, p_nBody, p_rV);
        return;
    }
    SPhysicsPart& rPart = m_aBodies[p_nBody];
    Wake(rPart);
    rPart.m_pBody->setAngularVelocity(btVector3(p_rV.x, p_rV.y, p_rV.z) * kPhysicsVelocityScale);
}

void CPhysicsMeshDataImpl::GetLinearVelocity(int32_t p_nBody, SVector3& p_rOut) const
{
    const SPhysicsPart* pPart = GetPart(p_nBody);
    p_rOut.Zero();
    if (pPart == nullptr)
    {
        ValidBody(p_nBody, "GetLinearVelocity");
        return;
    }
    // This is the library's value, with kPhysicsVelocityScale already in it; it is not converted
    // back to the units the setter takes.
    const btVector3& v = pPart->m_pBody->getLinearVelocity();
    p_rOut.Set(v.x(), v.y(), v.z());
}

void CPhysicsMeshDataImpl::GetAngularVelocity(int32_t p_nBody, SVector3& p_rOut) const
{
    const SPhysicsPart* pPart = GetPart(p_nBody);
    p_rOut.Zero();
    if (pPart == nullptr)
    {
        ValidBody(p_nBody, "GetAngularVelocity");
        return;
    }
    const btVector3& v = pPart->m_pBody->getAngularVelocity();
    p_rOut.Set(v.x(), v.y(), v.z());
}

bool CPhysicsMeshDataImpl::IsAsleep(int32_t p_nBody) const
{
    auto Asleep = [](const SPhysicsPart& r)
    {
        const int n = r.m_pBody->getActivationState();
        return n == ISLAND_SLEEPING || n == DISABLE_SIMULATION;
    };
    // An index of -1 asks about the whole object: true when no body is awake, and so also true for
    // an object without bodies.
    if (p_nBody == -1)
        return std::all_of(m_aBodies.begin(), m_aBodies.end(), Asleep);
    if (!ValidBody(p_nBody, "IsAsleep"))
        return false;
    return Asleep(m_aBodies[p_nBody]);
}

void CPhysicsMeshDataImpl::Activate(int32_t p_nBody)
{
    if (!ValidBody(p_nBody, "Activate"))
        return;
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordActivate(this, p_nBody);
        return;
    }
    // Without the force argument the library leaves static and kinematic bodies alone, unlike the
    // forced wake in RecomputeBodyTransform.
    m_aBodies[p_nBody].m_pBody->activate(false);
}

void CPhysicsMeshDataImpl::DisableJoint(int32_t p_nJoint)
{
    if (!ValidJoint(p_nJoint, "DisableJoint") || !m_aJoints[p_nJoint].m_bEnabled)
        return;
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordDisableJoint(this, p_nJoint);
        return;
    }
    SPhysicsJointSlot& rSlot = m_aJoints[p_nJoint];
    // In the other modes RefreshJoints keeps the constraint out of the world, so clearing the
    // enabled flag is enough; RefreshJoints then passes over the joint when the object becomes
    // dynamic.
    if (HasMode(e_PhysicsModeDynamic) && !HasMode(e_PhysicsModeStatic) && rSlot.m_pConstraint != nullptr &&
        rSlot.m_bInWorld)
    {
        m_pWorld->removeConstraint(rSlot.m_pConstraint);
        rSlot.m_bInWorld = false;
    }
    rSlot.m_bEnabled = false;
}

void CPhysicsMeshDataImpl::EnableJoint(int32_t p_nJoint)
{
    if (!ValidJoint(p_nJoint, "EnableJoint") || m_aJoints[p_nJoint].m_bEnabled)
        return;
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordEnableJoint(this, p_nJoint);
        return;
    }
    SPhysicsJointSlot& rSlot = m_aJoints[p_nJoint];
    if (rSlot.m_pConstraint == nullptr)
        return; // a joint that links no two bodies stays off
    // If the object is not dynamic now, the joint is just marked enabled, and RefreshJoints adds
    // it when the mode changes.
    if (HasMode(e_PhysicsModeDynamic) && !HasMode(e_PhysicsModeStatic))
    {
        // The in-world flag prevents adding a constraint twice. The true argument turns off
        // collisions between the two linked bodies, which would otherwise push against the joint.
        if (!rSlot.m_bInWorld)
            m_pWorld->addConstraint(rSlot.m_pConstraint, true);
        rSlot.m_bInWorld = true;
        rSlot.m_pConstraint->setEnabled(true);
    }
    rSlot.m_bEnabled = true;
}

int32_t CPhysicsMeshDataImpl::GetContactPartners(int32_t p_nBody, CPhysicsMeshData** p_ppOut,
                                                 int32_t p_nCapacity) const
{
    if (p_ppOut == nullptr || p_nCapacity <= 0)
        return 0;
    // For one body the stored list is copied as it stands, up to the capacity. For -1 the lists of
    // all bodies are merged and each partner is given once: two bodies touching the same crate
    // yield one entry.
    if (p_nBody != -1)
    {
        if (!ValidBody(p_nBody, "GetContactPartners"))
            return 0;
        const SPhysicsPart& rPart = m_aBodies[p_nBody];
        const int32_t n = std::min(p_nCapacity, rPart.m_nContactCount);
        for (int32_t i = 0; i < n; ++i)
            p_ppOut[i] = rPart.m_apPartners[i];
        return n;
    }
    int32_t n = 0;
    for (const SPhysicsPart& rPart : m_aBodies)
        for (int32_t i = 0; i < rPart.m_nContactCount && n < p_nCapacity; ++i)
        {
            CPhysicsMeshData* pPartner = rPart.m_apPartners[i];
            if (std::find(p_ppOut, p_ppOut + n, pPartner) == p_ppOut + n)
                p_ppOut[n++] = pPartner;
        }
    return n;
}

bool CPhysicsMeshDataImpl::HasContacts(int32_t p_nBody) const
{
    if (p_nBody == -1)
        return std::any_of(m_aBodies.begin(), m_aBodies.end(),
                           [](const SPhysicsPart& r) { return r.m_nContactCount > 0; });
    if (!ValidBody(p_nBody, "HasContacts"))
        return false;
    return m_aBodies[p_nBody].m_nContactCount > 0;
}

void CPhysicsMeshDataImpl::SetInertia(int32_t p_nBody, const SVector3& p_rV)
{
    if (!ValidBody(p_nBody, "SetInertia"))
        return;
    // Zero is allowed: the library takes a zero component as an inverse inertia of zero, so the
    // body cannot be turned about that axis.
    if (!VectorUsable(p_rV, kPhysicsMaxCoordinate) || p_rV.x < 0.0f || p_rV.y < 0.0f || p_rV.z < 0.0f)
    {
        WorldReport("Physics: SetInertia refused for body %d: (%g, %g, %g)", p_nBody, p_rV.x, p_rV.y, p_rV.z);
        return;
    }
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordSetInertia(this, p_nBody, p_rV);
        return;
    }
    SPhysicsPart& rPart = m_aBodies[p_nBody];
    Wake(rPart);
    // The copy in the part matters as much as the body's own value: RefreshBodyFilter restores the
    // inertia from it when the body becomes dynamic again.
    rPart.m_afInertia[0] = p_rV.x;
    rPart.m_afInertia[1] = p_rV.y;
    rPart.m_afInertia[2] = p_rV.z;
    rPart.m_afInertia[3] = 0.0f;
    rPart.m_pBody->setMassProps(rPart.m_fMass, btVector3(p_rV.x, p_rV.y, p_rV.z));
}

void CPhysicsMeshDataImpl::SetMode(int32_t p_nBody, int32_t p_nMode, bool p_bOn)
{
    if (p_nBody != -1 && !ValidBody(p_nBody, "SetMode"))
        return;
    if (Deferred())
    {
        g_pPhysicsCommandBuffer->RecordSetMode(this, p_nBody, p_nMode, p_bOn);
        return;
    }
    bool bReAdd = false;
    for (int32_t i = 0; i < GetBodyCount(); ++i)
    {
        if (p_nBody != -1 && i != p_nBody)
            continue;
        SPhysicsPart& rPart = m_aBodies[i];
        btRigidBody* pBody = rPart.m_pBody;
        switch (p_nMode)
        {
        case e_PhysicsModeGravity:
        {
            // The part keeps a copy of the world's gravity as of this call, or zero when switched
            // off, and RefreshBodyFilter applies that copy again on later refreshes.
            const btVector3 g = p_bOn && m_pWorld != nullptr ? m_pWorld->getGravity() : btVector3(0, 0, 0);
            rPart.m_afGravity[0] = g.x();
            rPart.m_afGravity[1] = g.y();
            rPart.m_afGravity[2] = g.z();
            pBody->setGravity(g);
            break;
        }
        // Switching the dynamic mode off makes the body kinematic, moved by game code rather than
        // by forces. Both this and the static mode change the body's mass, hence bReAdd.
        case e_PhysicsModeDynamic:
            if (p_bOn)
                pBody->setCollisionFlags(pBody->getCollisionFlags() &
                                         ~btCollisionObject::CF_KINEMATIC_OBJECT);
            else
                pBody->setCollisionFlags(pBody->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            bReAdd = true;
            break;
        case e_PhysicsModeStatic:
            if (p_bOn)
                pBody->setCollisionFlags(pBody->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
            else
                pBody->setCollisionFlags(pBody->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
            bReAdd = true;
            break;
        // Other modes, such as e_PhysicsModeCollides, need no work on the body itself; they act
        // through the object's mode bits, which FilterFor reads.
        default:
            break;
        }
    }
    // The bits describe the whole object, so a call for a single body leaves them alone. They must
    // be updated before ApplyModeChange, which chooses the filter from them. Mode 3, for example,
    // stands for the value 8.
    if (p_nBody == -1)
    {
        const int32_t nBit = 1 << (p_nMode & 31);
        m_nModes = p_bOn ? (m_nModes | nBit) : (m_nModes & ~nBit);
    }
    ApplyModeChange(bReAdd, p_nBody);
}

void CPhysicsMeshDataImpl::FilterFor(int32_t& p_rGroup, int32_t& p_rMask) const
{
    // A dynamic object uses its own group and mask; one with joints has mask 2 from
    // BuildMeshBodies and so accepts just the group used below.
    if (HasMode(e_PhysicsModeDynamic) && !HasMode(e_PhysicsModeStatic))
    {
        p_rGroup = m_nGroup;
        p_rMask = m_nMask;
    }
    else
    {
        // Static and kinematic objects form group 2, and -3 is every bit except the one of value
        // 2, so they meet other groups but not each other.
        p_rGroup = 2;
        p_rMask = -3;
    }
    // Applied last, so that it overrides either choice. A mask of 0 also lets RefreshBodyFilter
    // take an unjointed body that is not dynamic out of the world.
    if (!HasMode(e_PhysicsModeCollides))
        p_rMask = 0;
}

void CPhysicsMeshDataImpl::ApplyModeChange(bool p_bReAdd, int32_t p_nBody)
{
    if (m_pWorld == nullptr)
        return;
    int32_t nGroup, nMask;
    FilterFor(nGroup, nMask);
    for (int32_t i = 0; i < GetBodyCount(); ++i)
        if (p_nBody == -1 || i == p_nBody)
            RefreshBodyFilter(m_aBodies[i], p_bReAdd, nGroup, nMask);
    // Joints follow after all bodies have their new mass and world membership. Gravity and
    // collision changes do not affect whether joints belong in the world, so they skip this.
    if (p_bReAdd)
        RefreshJoints();
}

void CPhysicsMeshDataImpl::RefreshAllBodyFilters()
{
    if (m_pWorld == nullptr)
        return;
    // The object's current modes are applied again with no mass change, so the constraints can
    // stay as they are.
    int32_t nGroup, nMask;
    FilterFor(nGroup, nMask);
    for (SPhysicsPart& rPart : m_aBodies)
        RefreshBodyFilter(rPart, false, nGroup, nMask);
}

void CPhysicsMeshDataImpl::RefreshBodyFilter(SPhysicsPart& p_rPart, bool p_bReAdd, int32_t p_nGroup,
                                             int32_t p_nMask)
{
    CustomRigidBody* pBody = p_rPart.m_pBody;
    // The flags are read once at the start, because setMassProps below changes the static flag
    // itself when the mass is 0.
    const int nFlags = pBody->getCollisionFlags();
    const bool bStatic = (nFlags & btCollisionObject::CF_STATIC_OBJECT) != 0;
    const bool bKinematic = (nFlags & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
    const bool bDynamic = !bStatic && !bKinematic;
    // A body is worth keeping in the world if it moves by itself, can touch something or is tied
    // to a joint. A kinematic body with mask 0 and no joint is none of these and is removed.
    if (bDynamic || p_nMask != 0 || p_rPart.m_bJointed)
    {
        // The forced call is needed because the plain setter does not leave DISABLE_SIMULATION or
        // DISABLE_DEACTIVATION. Kinematic bodies are kept from sleeping; if both flags are set,
        // static wins.
        pBody->forceActivationState(bDynamic ? ACTIVE_TAG : bStatic ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
        // Added with its filter at once, so that no pair is made under another one.
        if (!pBody->isInWorld())
            m_pWorld->addRigidBody(pBody, p_nGroup, p_nMask);
    }
    else
    {
        pBody->forceActivationState(DISABLE_SIMULATION);
        if (pBody->isInWorld())
            m_pWorld->removeRigidBody(pBody);
    }
    if (p_bReAdd)
    {
        if (bDynamic)
        {
            // Mass and inertia come from the part, since the body's own values are zeroed by the
            // other branch while it is not dynamic.
            pBody->setMassProps(p_rPart.m_fMass, btVector3(p_rPart.m_afInertia[0], p_rPart.m_afInertia[1],
                                                           p_rPart.m_afInertia[2]));
            m_pWorld->MakeBodyDynamic(pBody);
        }
        else
        {
            pBody->setMassProps(0.0f, btVector3(0, 0, 0));
            m_pWorld->MakeBodyStatic(pBody);
        }
    }
    // Cleared after the mass change too (a mass of 0 sets it in the library): the
    // flag only ever says what the static mode asked, so a kinematic body can
    // later become dynamic again.
    pBody->setCollisionFlags(pBody->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
    // A body that was already in the world skipped addRigidBody, so its new filter is written
    // straight to its broadphase entry. Outside the world there is no such entry, hence the test.
    if (pBody->isInWorld())
    {
        pBody->getBroadphaseHandle()->m_collisionFilterGroup = p_nGroup;
        pBody->getBroadphaseHandle()->m_collisionFilterMask = p_nMask;
    }
    // Adding a dynamic body gives it the world's gravity: the gravity mode holds.
    pBody->setGravity(btVector3(p_rPart.m_afGravity[0], p_rPart.m_afGravity[1], p_rPart.m_afGravity[2]));
}

void CPhysicsMeshDataImpl::RefreshJoints()
{
    // This is the opposite of the dynamic case in FilterFor, EnableJoint and DisableJoint; the
    // conditions have to agree, or m_bInWorld and the world would drift apart.
    const bool bOut = HasMode(e_PhysicsModeStatic) || !HasMode(e_PhysicsModeDynamic);
    for (SPhysicsJointSlot& rSlot : m_aJoints)
    {
        // Disabled joints were already taken out by DisableJoint, and a slot without a constraint
        // has nothing to add.
        if (!rSlot.m_bEnabled || rSlot.m_pConstraint == nullptr)
            continue;
        if (bOut)
        {
            if (rSlot.m_bInWorld)
                m_pWorld->removeConstraint(rSlot.m_pConstraint);
            rSlot.m_bInWorld = false;
        }
        else
        {
            if (!rSlot.m_bInWorld)
                m_pWorld->addConstraint(rSlot.m_pConstraint, true);
            rSlot.m_bInWorld = true;
            // The library can switch a constraint off when its breaking impulse is exceeded, so it
            // is switched on again explicitly, even if it never left the world.
            rSlot.m_pConstraint->setEnabled(true);
        }
    }
}

} // namespace SarvelEngine
