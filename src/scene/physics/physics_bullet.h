// The engine's own subclasses of the collision library: rigid bodies with an
// ignore chain, the dispatcher that honours it, the world that switches
// bodies between dynamic and static, and the motion state that keeps a
// body's node transform apart from its centre of mass.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace SarvelEngine
{

// Node ("graphics") transform G and centre-of-mass offset O: the body's
// world transform is G * O, and a simulated transform C gives G = C * O^-1.
class CPhysicsMotionState : public btMotionState
{
  public:
    CPhysicsMotionState(const btTransform& p_rStart, const btTransform& p_rOffset)
        : m_Graphics(p_rStart), m_Offset(p_rOffset)
    {
    }
    void getWorldTransform(btTransform& p_rOut) const override { p_rOut = m_Graphics * m_Offset; }
    void setWorldTransform(const btTransform& p_rIn) override { m_Graphics = p_rIn * m_Offset.inverse(); }

    btTransform m_Graphics;
    btTransform m_Offset;
};

class CustomRigidBody : public btRigidBody
{
  public:
    explicit CustomRigidBody(const btRigidBodyConstructionInfo& p_rInfo) : btRigidBody(p_rInfo) {}

    // Refuses every body on the ignore chain, else the library decides.
    bool checkCollideWithOverride(const btCollisionObject* p_pOther) const override;
    // Whether the chain starting at this body's link holds the other.
    bool ChainHolds(const btCollisionObject* p_pOther) const;

    CustomRigidBody* m_pIgnoreLink = nullptr;
};

class CustomCollisionDispatcher : public btCollisionDispatcher
{
  public:
    explicit CustomCollisionDispatcher(btCollisionConfiguration* p_pConfig) : btCollisionDispatcher(p_pConfig)
    {
    }
    bool needsCollision(const btCollisionObject* p_pBody0, const btCollisionObject* p_pBody1) override;
};

class CustomDiscreteDynamicsWorld : public btDiscreteDynamicsWorld
{
  public:
    CustomDiscreteDynamicsWorld(btDispatcher* p_pDispatcher, btBroadphaseInterface* p_pBroadphase,
                                btConstraintSolver* p_pSolver, btCollisionConfiguration* p_pConfig)
        : btDiscreteDynamicsWorld(p_pDispatcher, p_pBroadphase, p_pSolver, p_pConfig)
    {
    }
    void MakeBodyDynamic(btRigidBody* p_pBody);
    void MakeBodyStatic(btRigidBody* p_pBody);

  protected:
    // Moves the bodies by their velocities; a body whose parts would pass a
    // static face in this substep (its own shapes swept, turning included, and
    // a sphere inside it) stops where it first touches the face.
    void integrateTransforms(btScalar p_fTimeStep) override;

  private:
    // The first moment (0 to 1) at which the body moving to the given
    // transform touches a static object it does not touch yet; 1 for none.
    btScalar FirstStaticImpact(btRigidBody* p_pBody, const btTransform& p_rTo);
};

} // namespace SarvelEngine
