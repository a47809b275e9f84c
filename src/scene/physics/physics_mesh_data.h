// Physics objects: the rigid bodies and joints of one game object, built
// from a mesh physics description. Setters are deferred through the command
// buffer while it records; getters read the bodies at once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vector3.h"

class btCollisionShape;
class btGeneric6DofConstraint;
class btTransform;

namespace SarvelEngine
{

class CustomRigidBody;
class CustomDiscreteDynamicsWorld;
class CPhysicsMotionState;
class CPhysicsMeshDataImpl;
struct SMeshPhysicsDesc;

// Length of the partner table inside each SPhysicsPart; changing it changes the size of that
// struct for all code that includes this header.
constexpr int32_t kPhysicsMaxContactPartners = 9;
constexpr float kPhysicsVelocityScale = 0.4f;
// Positions and velocities beyond these magnitudes are refused.
constexpr float kPhysicsMaxCoordinate = 1.0e6f;
constexpr float kPhysicsMaxVelocity = 1.0e6f;

// Mode numbers and bits.
enum EPhysicsMode : int32_t
{
    e_PhysicsModeGravity = 0,
    e_PhysicsModeDynamic = 1,
    e_PhysicsModeStatic = 2,
    // The numbers are bit positions, not masks: HasMode shifts the mode word right by the number,
    // so this mode is the bit of value 1 << 3 = 8.
    e_PhysicsModeCollides = 3,
};

// Holds plain pointers and has no destructor, so copying a part copies the pointers and destroying
// one releases nothing. Releasing the body, shape and motion state has to be done explicitly.
struct SPhysicsPart
{
    CustomRigidBody* m_pBody = nullptr;
    btCollisionShape* m_pShape = nullptr;
    CPhysicsMotionState* m_pMotionState = nullptr;
    bool m_bCompound = false;
    float m_fMass = 0.0f;
    float m_afInertia[4] = {0, 0, 0, 0};
    float m_afGravity[3] = {0, 0, 0}; // what the gravity mode gave the body
    bool m_bJointed = false;
    CPhysicsMeshDataImpl* m_pOwner = nullptr;
    CPhysicsMeshDataImpl* m_apPartners[kPhysicsMaxContactPartners] = {};
    int32_t m_nContactCount = 0;
};

// The slot exists even when it has no constraint. GetJointCount counts slots, so joint numbers
// keep their place, and code that uses the constraint must test it for null first.
struct SPhysicsJointSlot
{
    bool m_bEnabled = false;
    btGeneric6DofConstraint* m_pConstraint = nullptr; // null for a joint that links no two bodies
    bool m_bInWorld = false;
};

// The defaults here describe an object without bodies or joints: counts are 0, tests are false,
// position and velocity getters write zero and setters do nothing. A caller can therefore use this
// interface without first asking whether there is any physics behind it.
class CPhysicsMeshData
{
  public:
    virtual ~CPhysicsMeshData() = default;
    virtual int32_t GetBodyCount() const { return 0; }
    virtual int32_t GetJointCount() const { return 0; }
    virtual void ApplySurface(const SMeshPhysicsDesc*) {}
    virtual void GetBodyPosition(int32_t, SVector3& p_rOut) const { p_rOut.Zero(); }
    virtual void GetBodyRotation(int32_t, float p_afOut[9]) const;
    virtual void GetBodyCentre(int32_t, SVector3& p_rOut) const { p_rOut.Zero(); }
    virtual void GetBodyCentreRotation(int32_t, float p_afOut[9]) const;
    virtual void SetBodyPosition(int32_t, const SVector3&) {}
    virtual void SetBodyRotation(int32_t, const float[9]) {}
    virtual void Reserved3(int32_t, const void*, int32_t) {}
    virtual void SetLinearVelocity(int32_t, const SVector3&) {}
    virtual void SetAngularVelocity(int32_t, const SVector3&) {}
    virtual void GetLinearVelocity(int32_t, SVector3& p_rOut) const { p_rOut.Zero(); }
    virtual void GetAngularVelocity(int32_t, SVector3& p_rOut) const { p_rOut.Zero(); }
    virtual bool IsAsleep(int32_t) const { return false; }
    virtual void Reserved1(int32_t) {}
    virtual void Activate(int32_t) {}
    virtual void DisableJoint(int32_t) {}
    virtual void EnableJoint(int32_t) {}
    // This default returns 0 and leaves the caller's array as it was, so read no more entries than
    // the returned count.
    virtual int32_t GetContactPartners(int32_t, CPhysicsMeshData**, int32_t) const { return 0; }
    virtual bool HasContacts(int32_t) const { return false; }
    virtual void SetInertia(int32_t, const SVector3&) {}
    virtual void SetModeAll(int32_t, bool) {}
    virtual bool HasMode(int32_t) const { return false; }
    virtual void SetMode(int32_t, int32_t, bool) {}

    // Position in the engine's object table; the command buffer names objects by it.
    int32_t GetObjectId() const { return m_nObjectId; }
    void SetObjectId(int32_t p_nId) { m_nObjectId = p_nId; }

  private:
    // Stays -1 until SetObjectId is called; the setter stores what it is given without a range
    // check.
    int32_t m_nObjectId = -1;
};

// Copying is deleted because the part and slot vectors hold plain pointers: a copy would refer to
// the same bodies and constraints as its source.
class CPhysicsMeshDataImpl : public CPhysicsMeshData
{
  public:
    CPhysicsMeshDataImpl() = default;
    ~CPhysicsMeshDataImpl() override;
    CPhysicsMeshDataImpl(const CPhysicsMeshDataImpl&) = delete;
    CPhysicsMeshDataImpl& operator=(const CPhysicsMeshDataImpl&) = delete;

    // Rotation: nine floats, three axis rows (a direction v maps to v R).
    void BuildMeshBodies(CustomDiscreteDynamicsWorld* p_pWorld, const SMeshPhysicsDesc& p_rDesc,
                         const SVector3& p_rPosition, const float p_afRotation[9]);

    int32_t GetBodyCount() const override { return static_cast<int32_t>(m_aBodies.size()); }
    int32_t GetJointCount() const override { return static_cast<int32_t>(m_aJoints.size()); }
    void ApplySurface(const SMeshPhysicsDesc* p_pDesc) override;
    void GetBodyPosition(int32_t p_nBody, SVector3& p_rOut) const override;
    void GetBodyRotation(int32_t p_nBody, float p_afOut[9]) const override;
    void GetBodyCentre(int32_t p_nBody, SVector3& p_rOut) const override;
    void GetBodyCentreRotation(int32_t p_nBody, float p_afOut[9]) const override;
    void SetBodyPosition(int32_t p_nBody, const SVector3& p_rV) override;
    void SetBodyRotation(int32_t p_nBody, const float p_afRotation[9]) override;
    void SetLinearVelocity(int32_t p_nBody, const SVector3& p_rV) override;
    void SetAngularVelocity(int32_t p_nBody, const SVector3& p_rV) override;
    void GetLinearVelocity(int32_t p_nBody, SVector3& p_rOut) const override;
    void GetAngularVelocity(int32_t p_nBody, SVector3& p_rOut) const override;
    bool IsAsleep(int32_t p_nBody) const override;
    void Activate(int32_t p_nBody) override;
    void DisableJoint(int32_t p_nJoint) override;
    void EnableJoint(int32_t p_nJoint) override;
    int32_t GetContactPartners(int32_t p_nBody, CPhysicsMeshData** p_ppOut,
                               int32_t p_nCapacity) const override;
    bool HasContacts(int32_t p_nBody) const override;
    void SetInertia(int32_t p_nBody, const SVector3& p_rV) override;
    // Body number -1 stands for the whole object here, so SetMode has to accept it besides real
    // body indexes.
    void SetModeAll(int32_t p_nMode, bool p_bOn) override { SetMode(-1, p_nMode, p_bOn); }
    // The number is reduced to its low five bits, which keeps the shift within 32 bits but also
    // makes numbers wrap: 35 & 31 = 3 reads the same bit as mode 3.
    bool HasMode(int32_t p_nMode) const override { return (m_nModes >> (p_nMode & 31)) & 1; }
    void SetMode(int32_t p_nBody, int32_t p_nMode, bool p_bOn) override;

    // After a joint to another object: every body's filter again, without re-adding.
    void RefreshAllBodyFilters();
    void ClearContacts();
    // Parts live by value in m_aBodies, so a returned pointer must not be kept across anything
    // that adds or removes bodies: the vector may move its elements.
    SPhysicsPart* GetPart(int32_t p_nBody);
    const SPhysicsPart* GetPart(int32_t p_nBody) const;
    bool IsJointEnabled(int32_t p_nJoint) const;
    int32_t GetDescriptionIndex() const { return m_nDescIndex; }
    int32_t GetGroup() const { return m_nGroup; }
    int32_t GetMask() const { return m_nMask; }

  private:
    bool ValidBody(int32_t p_nBody, const char* p_szOperation) const;
    bool ValidJoint(int32_t p_nJoint, const char* p_szOperation) const;
    bool Deferred() const;
    void RecomputeBodyTransform(SPhysicsPart& p_rPart);
    void Wake(SPhysicsPart& p_rPart);
    void ApplyBodySurface(SPhysicsPart& p_rPart, const SMeshPhysicsDesc* p_pDesc);
    void ApplyModeChange(bool p_bReAdd, int32_t p_nBody);
    void FilterFor(int32_t& p_rGroup, int32_t& p_rMask) const;
    void RefreshBodyFilter(SPhysicsPart& p_rPart, bool p_bReAdd, int32_t p_nGroup, int32_t p_nMask);
    void RefreshJoints();

    int32_t m_nDescIndex = -1;
    CustomDiscreteDynamicsWorld* m_pWorld = nullptr;
    std::vector<SPhysicsPart> m_aBodies;
    std::vector<SPhysicsJointSlot> m_aJoints;
    // Starts as 1 << 3 = 8, so a new object answers true for the collides mode and false for modes
    // 0, 1 and 2.
    int32_t m_nModes = 1 << e_PhysicsModeCollides;
    int32_t m_nGroup = 1;
    // -1 has all bits set, so as a mask it matches any group bit.
    int32_t m_nMask = -1;
};

} // namespace SarvelEngine
