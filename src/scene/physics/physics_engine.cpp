#include "scene/physics/physics_engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexPlaneCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btEmptyCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereSphereCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereTriangleCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btPoolAllocator.h>

#include "platform/log.h"
#include "platform/vantor_event.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_bullet.h"
#include "scene/physics/physics_command_buffer.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_report.h"

namespace SarvelEngine
{

CPhysicsEngine* g_pPhysicsEngine = nullptr;

namespace
{

// Records, for each body with a body record, the physics object it touched
// (null for the level), at most nine distinct ones per step.
void RecordPartner(const btCollisionObject* p_pSelf, const btCollisionObject* p_pOther)
{
    SPhysicsPart* pPart = static_cast<SPhysicsPart*>(p_pSelf->getUserPointer());
    if (pPart == nullptr || pPart->m_nContactCount >= kPhysicsMaxContactPartners)
        return;
    const SPhysicsPart* pOther = static_cast<const SPhysicsPart*>(p_pOther->getUserPointer());
    CPhysicsMeshDataImpl* pPartner = pOther != nullptr ? pOther->m_pOwner : nullptr;
    for (int32_t i = 0; i < pPart->m_nContactCount; ++i)
        if (pPart->m_apPartners[i] == pPartner)
            return;
    pPart->m_apPartners[pPart->m_nContactCount++] = pPartner;
}

bool IsLevelMesh(const btCollisionObjectWrapper* p_pWrap)
{
    return p_pWrap->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

// A body's contact with a level face never pushes it to the back of the face.
// A thin body that lands tilted has its deepest point well behind the face
// while little of it is: the shortest way out can then lie through the face.
// Such a contact takes the face's normal and the depth of the body's deepest
// point behind it, when that point lies over the face.
void KeepInFrontOfLevelFace(btManifoldPoint& p_rPoint, const btCollisionObjectWrapper* p_pLevel,
                            const btCollisionObjectWrapper* p_pBody, bool p_bLevelIsFirst)
{
    if (p_pLevel->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE ||
        !p_pBody->getCollisionShape()->isConvex())
        return;
    const btTriangleShape* pFace = static_cast<const btTriangleShape*>(p_pLevel->getCollisionShape());
    const btTransform& rLevel = p_pLevel->getWorldTransform();
    const btVector3 a = rLevel * pFace->m_vertices1[0], b = rLevel * pFace->m_vertices1[1],
                    c = rLevel * pFace->m_vertices1[2];
    btVector3 n = (b - a).cross(c - a);
    if (n.length2() < 1e-12f)
        return;
    n.normalize();
    // The library's normal points from the second object to the first.
    const btVector3 vPush = p_bLevelIsFirst ? -p_rPoint.m_normalWorldOnB : p_rPoint.m_normalWorldOnB;
    if (vPush.dot(n) >= 0.0f)
        return;
    const btConvexShape* pShape = static_cast<const btConvexShape*>(p_pBody->getCollisionShape());
    const btTransform& rBody = p_pBody->getWorldTransform();
    const btVector3 p = rBody * pShape->localGetSupportingVertex((-n) * rBody.getBasis());
    const btScalar fDepth = (p - a).dot(n);
    if (fDepth >= 0.0f)
        return;
    // Over the face: on the inner side of its three edges.
    const btVector3 q = p - n * fDepth;
    const btVector3 aEdges[3][2] = {{a, b}, {b, c}, {c, a}};
    for (const auto& e : aEdges)
        if ((e[1] - e[0]).cross(q - e[0]).dot(n) < 0.0f)
            return;
    const btTransform& rLevelObject = p_pLevel->getCollisionObject()->getWorldTransform();
    const btTransform& rBodyObject = p_pBody->getCollisionObject()->getWorldTransform();
    p_rPoint.m_distance1 = fDepth;
    if (p_bLevelIsFirst)
    {
        p_rPoint.m_normalWorldOnB = -n;
        p_rPoint.m_positionWorldOnA = q;
        p_rPoint.m_positionWorldOnB = p;
        p_rPoint.m_localPointA = rLevelObject.invXform(q);
        p_rPoint.m_localPointB = rBodyObject.invXform(p);
    }
    else
    {
        p_rPoint.m_normalWorldOnB = n;
        p_rPoint.m_positionWorldOnA = p;
        p_rPoint.m_positionWorldOnB = q;
        p_rPoint.m_localPointA = rBodyObject.invXform(p);
        p_rPoint.m_localPointB = rLevelObject.invXform(q);
    }
}

bool PhysicsContactAdded(btManifoldPoint& p_rPoint, const btCollisionObjectWrapper* p_pWrap0, int, int,
                         const btCollisionObjectWrapper* p_pWrap1, int, int)
{
    if (IsLevelMesh(p_pWrap0))
        KeepInFrontOfLevelFace(p_rPoint, p_pWrap0, p_pWrap1, true);
    else if (IsLevelMesh(p_pWrap1))
        KeepInFrontOfLevelFace(p_rPoint, p_pWrap1, p_pWrap0, false);
    const btCollisionObject* p0 = p_pWrap0->getCollisionObject();
    const btCollisionObject* p1 = p_pWrap1->getCollisionObject();
    RecordPartner(p0, p1);
    RecordPartner(p1, p0);
    return true;
}

} // namespace

// Bodies

bool CustomRigidBody::ChainHolds(const btCollisionObject* p_pOther) const
{
    int32_t nGuard = 0;
    for (const CustomRigidBody* p = m_pIgnoreLink; p != nullptr && nGuard < 4096;
         p = p->m_pIgnoreLink, ++nGuard)
        if (p == p_pOther)
            return true;
    return false;
}

bool CustomRigidBody::checkCollideWithOverride(const btCollisionObject* p_pOther) const
{
    if (btRigidBody::upcast(p_pOther) != nullptr && ChainHolds(p_pOther))
        return false;
    return btRigidBody::checkCollideWithOverride(p_pOther);
}

bool CustomCollisionDispatcher::needsCollision(const btCollisionObject* p_pBody0,
                                               const btCollisionObject* p_pBody1)
{
    auto Resting = [](const btCollisionObject* p)
    {
        const int n = p->getActivationState();
        return n == ISLAND_SLEEPING || n == DISABLE_SIMULATION;
    };
    if ((p_pBody0->isStaticObject() && Resting(p_pBody1)) ||
        (p_pBody1->isStaticObject() && Resting(p_pBody0)))
        return false;
    // Both orders: bodies of one object never collide, whichever the library presents first.
    if (!p_pBody0->checkCollideWithOverride(p_pBody1) || !p_pBody1->checkCollideWithOverride(p_pBody0))
        return false;
    return btCollisionDispatcher::needsCollision(p_pBody0, p_pBody1);
}

namespace
{

void ResetBodyMotion(btRigidBody* p_pBody)
{
    btTransform T;
    if (p_pBody->getMotionState() != nullptr)
        p_pBody->getMotionState()->getWorldTransform(T);
    else
        T = p_pBody->getWorldTransform();
    p_pBody->setWorldTransform(T);
    p_pBody->setInterpolationWorldTransform(T);
    p_pBody->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    p_pBody->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    p_pBody->setLinearVelocity(btVector3(0, 0, 0));
    p_pBody->setAngularVelocity(btVector3(0, 0, 0));
    p_pBody->clearForces();
}

} // namespace

void CustomDiscreteDynamicsWorld::MakeBodyDynamic(btRigidBody* p_pBody)
{
    if (m_nonStaticRigidBodies.findLinearSearch(p_pBody) == m_nonStaticRigidBodies.size())
        m_nonStaticRigidBodies.push_back(p_pBody);
    ResetBodyMotion(p_pBody);
    p_pBody->activate();
}

void CustomDiscreteDynamicsWorld::MakeBodyStatic(btRigidBody* p_pBody)
{
    const int n = m_nonStaticRigidBodies.findLinearSearch(p_pBody);
    if (n < m_nonStaticRigidBodies.size())
    {
        m_nonStaticRigidBodies.swap(n, m_nonStaticRigidBodies.size() - 1);
        m_nonStaticRigidBodies.pop_back();
    }
    if (p_pBody->getBroadphaseHandle() != nullptr)
        getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(p_pBody->getBroadphaseHandle(),
                                                                        getDispatcher());
    ResetBodyMotion(p_pBody);
}

namespace
{

// The closest static object a shape swept from one transform to another
// reaches. A hit at the very start is left to the contacts (the shape already
// touches it), and so is a hit the touching point moves away from or along.
class CStaticSweepResult : public btCollisionWorld::ClosestConvexResultCallback
{
  public:
    CStaticSweepResult(const btCollisionObject* p_pSelf, const btTransform& p_rFrom, const btTransform& p_rTo)
        : ClosestConvexResultCallback(p_rFrom.getOrigin(), p_rTo.getOrigin()), m_pSelf(p_pSelf),
          m_From(p_rFrom), m_To(p_rTo)
    {
    }
    bool needsCollision(btBroadphaseProxy* p_pProxy) const override
    {
        const btCollisionObject* pOther = static_cast<const btCollisionObject*>(p_pProxy->m_clientObject);
        return pOther != m_pSelf && pOther->isStaticObject() && pOther->hasContactResponse() &&
               ClosestConvexResultCallback::needsCollision(p_pProxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& p_rHit, bool p_bNormalInWorld) override
    {
        if (p_rHit.m_hitFraction <= kStartFraction)
            return 1.0f;
        const btVector3 vNormal =
            p_bNormalInWorld
                ? p_rHit.m_hitNormalLocal
                : p_rHit.m_hitCollisionObject->getWorldTransform().getBasis() * p_rHit.m_hitNormalLocal;
        // How the point of the shape that touches moves over the whole sweep.
        const btVector3 vLocal = m_From.invXform(p_rHit.m_hitPointLocal);
        const btVector3 vMotion = m_To * vLocal - m_From * vLocal;
        if (vNormal.dot(vMotion) >= 0.0f)
            return 1.0f;
        return ClosestConvexResultCallback::addSingleResult(p_rHit, p_bNormalInWorld);
    }

    static constexpr btScalar kStartFraction = 1e-4f;

  private:
    const btCollisionObject* m_pSelf;
    btTransform m_From;
    btTransform m_To;
};

// The largest distance from the centre of mass to a point of the shape.
btScalar ShapeReach(const btCollisionShape* p_pShape)
{
    btVector3 vCentre;
    btScalar fRadius = 0.0f;
    p_pShape->getBoundingSphere(vCentre, fRadius);
    return fRadius + vCentre.length();
}

} // namespace

btScalar CustomDiscreteDynamicsWorld::FirstStaticImpact(btRigidBody* p_pBody, const btTransform& p_rTo)
{
    const btTransform& rFrom = p_pBody->getWorldTransform();
    const btCollisionShape* pShape = p_pBody->getCollisionShape();
    // The farthest any point of the body travels: its centre's way and its turn.
    btQuaternion qTurn;
    (p_rTo.getBasis() * rFrom.getBasis().transpose()).getRotation(qTurn);
    const btScalar fTravel = (p_rTo.getOrigin() - rFrom.getOrigin()).length() +
                             std::fabs(qTurn.getAngleShortestPath()) * ShapeReach(pShape);
    const btScalar fThreshold = p_pBody->getCcdMotionThreshold();
    if (fThreshold <= 0.0f || fTravel <= fThreshold || p_pBody->getBroadphaseProxy() == nullptr)
        return 1.0f;
    // The body's own shapes are swept only when a point of it may move more
    // than half its thickness (five thresholds): less, the contacts take it back.
    const bool bShapes = fTravel > 5.0f * fThreshold;
    btScalar fFirst = 1.0f;
    auto Sweep = [&](const btConvexShape* p_pPiece, const btTransform& p_rFrom, const btTransform& p_rTo)
    {
        CStaticSweepResult Result(p_pBody, p_rFrom, p_rTo);
        Result.m_collisionFilterGroup = p_pBody->getBroadphaseProxy()->m_collisionFilterGroup;
        Result.m_collisionFilterMask = p_pBody->getBroadphaseProxy()->m_collisionFilterMask;
        convexSweepTest(p_pPiece, p_rFrom, p_rTo, Result, getDispatchInfo().m_allowedCcdPenetration);
        if (Result.hasHit())
            fFirst = std::min(fFirst, Result.m_closestHitFraction);
    };
    if (pShape->isCompound() && bShapes)
    {
        const btCompoundShape* pCompound = static_cast<const btCompoundShape*>(pShape);
        for (int i = 0; i < pCompound->getNumChildShapes(); ++i)
            if (pCompound->getChildShape(i)->isConvex())
            {
                const btTransform& rChild = pCompound->getChildTransform(i);
                Sweep(static_cast<const btConvexShape*>(pCompound->getChildShape(i)), rFrom * rChild,
                      p_rTo * rChild);
            }
    }
    else if (pShape->isConvex())
    {
        if (bShapes)
            Sweep(static_cast<const btConvexShape*>(pShape), rFrom, p_rTo);
        // A sphere inside the body: it stops a body that turns flat onto a
        // face it already touches with an edge.
        const btSphereShape Core(p_pBody->getCcdSweptSphereRadius());
        btTransform To = p_rTo;
        To.setBasis(rFrom.getBasis());
        if (Core.getRadius() > 0.0f)
            Sweep(&Core, rFrom, To);
    }
    return fFirst;
}

void CustomDiscreteDynamicsWorld::integrateTransforms(btScalar p_fTimeStep)
{
    btTransform Predicted;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* pBody = m_nonStaticRigidBodies[i];
        pBody->setHitFraction(1.0f);
        if (!pBody->isActive() || pBody->isStaticOrKinematicObject())
            continue;
        pBody->predictIntegratedTransform(p_fTimeStep, Predicted);
        const btScalar fImpact =
            getDispatchInfo().m_useContinuous ? FirstStaticImpact(pBody, Predicted) : 1.0f;
        if (fImpact < 1.0f)
        {
            // Moved to the moment it touches; its contacts take it from there.
            pBody->setHitFraction(fImpact);
            pBody->predictIntegratedTransform(p_fTimeStep * fImpact, Predicted);
            pBody->setHitFraction(0.0f);
        }
        pBody->proceedToTransform(Predicted);
    }
}

// Collision pools kept between levels

namespace
{
std::mutex g_PoolMutex;
// At most one pair of pools is kept: alone, or with the configuration and
// dispatcher made on it (see TakeKeptCollision).
SPhysicsCollisionPools g_KeptPools;
struct SKeptCollision
{
    SPhysicsCollisionPools m_Pools;
    btDefaultCollisionConfiguration* m_pConfig = nullptr;
    CustomCollisionDispatcher* m_pDispatcher = nullptr;
};
SKeptCollision g_KeptCollision; // under g_PoolMutex

btPoolAllocator* NewPool(int32_t p_nElementSize)
{
    void* p = btAlignedAlloc(sizeof(btPoolAllocator), 16);
    return new (p) btPoolAllocator(p_nElementSize, kPhysicsPoolSize);
}

void DeletePool(btPoolAllocator* p_pPool)
{
    if (p_pPool == nullptr)
        return;
    p_pPool->~btPoolAllocator();
    btAlignedFree(p_pPool);
}

bool IsWholeAndEmpty(const SPhysicsCollisionPools& p_rPools)
{
    return p_rPools.m_pManifolds != nullptr && p_rPools.m_pAlgorithms != nullptr &&
           p_rPools.m_pManifolds->getUsedCount() == 0 && p_rPools.m_pAlgorithms->getUsedCount() == 0;
}
} // namespace

int32_t PhysicsManifoldElementSize()
{
    return static_cast<int32_t>(sizeof(btPersistentManifold));
}

int32_t PhysicsAlgorithmElementSize()
{
    // Every algorithm the default configuration can place in its pool.
    const size_t n = std::max({sizeof(btConvexConvexAlgorithm), sizeof(btConvexConcaveCollisionAlgorithm),
                               sizeof(btCompoundCollisionAlgorithm), sizeof(btCompoundCompoundCollisionAlgorithm),
                               sizeof(btConvexPlaneCollisionAlgorithm), sizeof(btSphereSphereCollisionAlgorithm),
                               sizeof(btSphereTriangleCollisionAlgorithm), sizeof(btBoxBoxCollisionAlgorithm),
                               sizeof(btSphereBoxCollisionAlgorithm), sizeof(btEmptyAlgorithm)});
    return static_cast<int32_t>((n + 15) & ~size_t(15));
}

SPhysicsCollisionPools TakePhysicsCollisionPools()
{
    {
        std::lock_guard<std::mutex> Lock(g_PoolMutex);
        if (g_KeptPools.m_pManifolds != nullptr)
        {
            SPhysicsCollisionPools Pools = g_KeptPools;
            g_KeptPools = {};
            return Pools;
        }
    }
    return {NewPool(PhysicsManifoldElementSize()), NewPool(PhysicsAlgorithmElementSize())};
}

void GivePhysicsCollisionPools(SPhysicsCollisionPools p_Pools)
{
    if (p_Pools.m_pManifolds == nullptr && p_Pools.m_pAlgorithms == nullptr)
        return;
    if (IsWholeAndEmpty(p_Pools))
    {
        std::lock_guard<std::mutex> Lock(g_PoolMutex);
        if (g_KeptPools.m_pManifolds == nullptr && g_KeptCollision.m_pDispatcher == nullptr)
        {
            g_KeptPools = p_Pools;
            return;
        }
    }
    DeletePool(p_Pools.m_pManifolds);
    DeletePool(p_Pools.m_pAlgorithms);
}

// The collision configuration and its dispatcher, kept with the pools they
// were made on: the dispatcher's algorithm tables are filled from the
// configuration once per run instead of once per level.
namespace
{
// The configuration the engines use, made on the given pools.
btDefaultCollisionConfiguration* NewCollisionConfiguration(const SPhysicsCollisionPools& p_rPools)
{
    btDefaultCollisionConstructionInfo Info;
    Info.m_persistentManifoldPool = p_rPools.m_pManifolds;
    Info.m_collisionAlgorithmPool = p_rPools.m_pAlgorithms;
    Info.m_defaultMaxPersistentManifoldPoolSize = kPhysicsPoolSize;
    Info.m_defaultMaxCollisionAlgorithmPoolSize = kPhysicsPoolSize;
    Info.m_customCollisionAlgorithmMaxElementSize = 0;
    Info.m_useEpaPenetrationAlgorithm = true;
    btDefaultCollisionConfiguration* pConfig = new btDefaultCollisionConfiguration(Info);
    // A box landing flat gets its corner contacts at once, not one point a step
    // (a lone off-centre point tips it over and sends it sliding).
    pConfig->setConvexConvexMultipointIterations(3, 3);
    return pConfig;
}

// The kept set (false, everything null, when none is kept).
bool TakeKeptCollision(SKeptCollision& p_rOut)
{
    std::lock_guard<std::mutex> Lock(g_PoolMutex);
    if (g_KeptCollision.m_pDispatcher == nullptr)
        return false;
    p_rOut = g_KeptCollision;
    g_KeptCollision = {};
    return true;
}

// Kept when no set and no pools are kept yet, the pools are whole and empty
// and the dispatcher holds no contact manifold (a world that is gone left
// nothing in it); false otherwise, and the caller frees the set.
bool KeepCollision(const SKeptCollision& p_rSet)
{
    if (p_rSet.m_pConfig == nullptr || p_rSet.m_pDispatcher == nullptr || !IsWholeAndEmpty(p_rSet.m_Pools) ||
        p_rSet.m_pDispatcher->getNumManifolds() != 0)
        return false;
    std::lock_guard<std::mutex> Lock(g_PoolMutex);
    if (g_KeptCollision.m_pDispatcher != nullptr || g_KeptPools.m_pManifolds != nullptr)
        return false;
    g_KeptCollision = p_rSet;
    return true;
}
} // namespace

bool ArePhysicsCollisionPoolsKept()
{
    std::lock_guard<std::mutex> Lock(g_PoolMutex);
    return g_KeptPools.m_pManifolds != nullptr || g_KeptCollision.m_Pools.m_pManifolds != nullptr;
}

bool IsPhysicsDispatcherKept()
{
    std::lock_guard<std::mutex> Lock(g_PoolMutex);
    return g_KeptCollision.m_pDispatcher != nullptr;
}

// The worker thread kept between levels

namespace
{
std::mutex g_WorkerMutex;
CPhysicWorker* g_pKeptWorker = nullptr;
CVantorThread* g_pKeptThread = nullptr;

// Takes the kept worker and its thread (both null when none is kept).
void TakeKeptWorker(CPhysicWorker*& p_rpWorker, CVantorThread*& p_rpThread)
{
    std::lock_guard<std::mutex> Lock(g_WorkerMutex);
    p_rpWorker = g_pKeptWorker;
    p_rpThread = g_pKeptThread;
    g_pKeptWorker = nullptr;
    g_pKeptThread = nullptr;
}

// Ends a waiting worker's thread and frees both.
void StopPhysicWorker(CPhysicWorker* p_pWorker, CVantorThread* p_pThread)
{
    p_pWorker->m_bQuit.store(true, std::memory_order_release);
    p_pWorker->m_pStart->Set();
    if (p_pThread != nullptr)
    {
        p_pThread->Join();
        p_pThread->SetWorker(nullptr);
        DeleteVantorThread(p_pThread);
    }
    delete p_pWorker;
}
} // namespace

void StopKeptPhysicWorker()
{
    CPhysicWorker* pWorker = nullptr;
    CVantorThread* pThread = nullptr;
    TakeKeptWorker(pWorker, pThread);
    if (pWorker != nullptr)
        StopPhysicWorker(pWorker, pThread);
}

bool IsPhysicWorkerKept()
{
    std::lock_guard<std::mutex> Lock(g_WorkerMutex);
    return g_pKeptWorker != nullptr;
}

// Engine

CPhysicsEngine::CPhysicsEngine()
{
    g_pPhysicsEngine = this;
    m_pDescCache = new CMeshPhysicsDescCache;
    g_pMeshPhysicsDescCache = m_pDescCache;
}

CPhysicsEngine::~CPhysicsEngine()
{
    if (g_pPhysicsEngine == this)
        g_pPhysicsEngine = nullptr;
    if (g_pMeshPhysicsDescCache == m_pDescCache)
        g_pMeshPhysicsDescCache = nullptr;
    delete m_pDescCache;
}

CPhysicsEngine* GetPhysicsEngine()
{
    return g_pPhysicsEngine;
}

CPhysicWorker::CPhysicWorker(CPhysicsEngineImpl* p_pEngine)
    : m_pEngine(p_pEngine), m_pStart(CreateVantorEvent()), m_pDone(CreateVantorEvent())
{
}

CPhysicWorker::~CPhysicWorker()
{
    delete m_pStart;
    delete m_pDone;
}

void CPhysicWorker::Run()
{
    // No "done" before the first wait: an EndStep can then never be satisfied
    // by a signal that belongs to no step.
    m_pStart->Wait();
    m_pStart->Reset();
    while (!m_bQuit.load(std::memory_order_acquire))
    {
        m_pEngine->Step(m_fTimeStep.load(std::memory_order_relaxed));
        m_nSteps.fetch_add(1, std::memory_order_relaxed);
        m_pDone->Set();
        m_pStart->Wait();
        m_pStart->Reset();
    }
}

CPhysicsEngineImpl::CPhysicsEngineImpl()
{
    gContactAddedCallback = &PhysicsContactAdded;

    // The configuration and dispatcher a previous level left, or new ones on
    // the kept pools (or pools of this engine's own).
    SKeptCollision Kept;
    if (TakeKeptCollision(Kept))
    {
        m_Pools = Kept.m_Pools;
        m_pConfig = Kept.m_pConfig;
        m_pDispatcher = Kept.m_pDispatcher;
    }
    else
    {
        m_Pools = TakePhysicsCollisionPools();
        m_pConfig = NewCollisionConfiguration(m_Pools);
        m_pDispatcher = new CustomCollisionDispatcher(m_pConfig);
    }
    m_pBroadphase = new btDbvtBroadphase();
    m_pSolver = new btSequentialImpulseConstraintSolver();
    m_pWorld = new CustomDiscreteDynamicsWorld(m_pDispatcher, m_pBroadphase, m_pSolver, m_pConfig);
    m_pWorld->setGravity(btVector3(0, -10.0f * 40.0f, 0));
    // Continuous collision on: each body's motion threshold and swept sphere
    // (set with its surface) keep small and fast bodies from passing through the level.
    m_pWorld->getDispatchInfo().m_useContinuous = true;
    m_pWorld->setForceUpdateAllAabbs(false);
    m_pWorld->getSolverInfo().m_numIterations = 10;
    // A level makes its objects at once as it loads (its pool of thrown items
    // alone is eight): their list starts with room for them.
    m_apObjects.reserve(kFirstObjectRoom);

    // The worker thread a previous level left waiting, or a new one.
    TakeKeptWorker(m_pWorker, m_pThread);
    if (m_pWorker != nullptr)
    {
        // It waits for its next start: what it reads then is this engine's.
        m_pWorker->m_pEngine = this;
        m_pWorker->m_nSteps.store(0, std::memory_order_relaxed);
        m_pWorker->m_pDone->Reset();
    }
    else
    {
        m_pWorker = new CPhysicWorker(this);
        m_pThread = CreateVantorThread(kPhysicsWorkerStackSize, kPhysicsWorkerName);
        if (m_pThread != nullptr)
        {
            m_pThread->SetWorker(m_pWorker);
            m_pThread->Start();
        }
    }
    m_bStepRunning = false;
    m_pCommandBuffer = new CPhysicsCommandBuffer(CPhysicsCommandBuffer::kDefaultCapacity);
}

CPhysicsEngineImpl::~CPhysicsEngineImpl()
{
    EndStep();
    // The worker, waiting for a start that this engine will not give, is
    // kept for the next level's engine (or stopped when one is kept already).
    bool bKept = false;
    if (m_pThread != nullptr)
    {
        std::lock_guard<std::mutex> Lock(g_WorkerMutex);
        if (g_pKeptWorker == nullptr)
        {
            m_pWorker->m_pEngine = nullptr;
            g_pKeptWorker = m_pWorker;
            g_pKeptThread = m_pThread;
            bKept = true;
        }
    }
    if (!bKept)
        StopPhysicWorker(m_pWorker, m_pThread);
    m_pWorker = nullptr;
    m_pThread = nullptr;

    // Joints between objects first (they are the callers', but must not
    // outlive the bodies they name), then the objects.
    for (int i = m_pWorld->getNumConstraints() - 1; i >= 0; --i)
    {
        btTypedConstraint* pConstraint = m_pWorld->getConstraint(i);
        m_pWorld->removeConstraint(pConstraint);
    }
    for (auto it = m_apObjects.rbegin(); it != m_apObjects.rend(); ++it)
        delete *it;
    m_apObjects.clear();
    if (m_bLevelCollisionBuilt)
    {
        m_pWorld->removeRigidBody(m_pLevelBody);
        delete m_pLevelBody;
        delete m_pLevelShape;
        delete m_pLevelMesh;
    }
    delete m_pWorld;
    delete m_pSolver;
    delete m_pBroadphase;
    // Kept for the next level's engine when it is left clean; freed otherwise.
    if (!KeepCollision({m_Pools, m_pConfig, m_pDispatcher}))
    {
        delete m_pDispatcher;
        delete m_pConfig;
        GivePhysicsCollisionPools(m_Pools);
    }
    m_pDispatcher = nullptr;
    m_pConfig = nullptr;
    m_Pools = {};
    delete m_pCommandBuffer;
    if (gContactAddedCallback == &PhysicsContactAdded)
        gContactAddedCallback = nullptr;
}

void CPhysicsEngineImpl::Step(float p_fTimeStep)
{
    m_pWorld->stepSimulation(p_fTimeStep, m_nMaxSubSteps, m_fFixedStep);
}

void CPhysicsEngineImpl::BeginStep(float p_fTimeStep)
{
    // A step still running is ended before anything is changed.
    if (m_bStepRunning)
        EndStep();
    m_pCommandBuffer->Replay(m_apObjects);
    ++m_nReplays;
    for (CPhysicsMeshData* pObject : m_apObjects)
        static_cast<CPhysicsMeshDataImpl*>(pObject)->ClearContacts();
    // A damaged time step would stop the world for good (the library keeps the
    // remainder) or run it backwards: nothing is stepped, reported once in a row.
    if (!(p_fTimeStep > 0.0f && p_fTimeStep <= kPhysicsMaxTimeStep))
    {
        if (!m_bBadStepReported)
            WorldReport("Physics: BeginStep refused a time step of %g s (0 to %g s): nothing stepped",
                        double(p_fTimeStep), double(kPhysicsMaxTimeStep));
        m_bBadStepReported = true;
        return;
    }
    m_bBadStepReported = false;
    if (m_pThread == nullptr)
    {
        // No worker thread: step here so the game still moves.
        Step(p_fTimeStep);
        return;
    }
    m_pWorker->m_fTimeStep.store(p_fTimeStep, std::memory_order_relaxed);
    m_bStepRunning = true;
    m_pWorker->m_pStart->Set();
}

void CPhysicsEngineImpl::EndStep()
{
    if (m_bStepRunning)
        m_pWorker->m_pDone->Wait();
    m_pWorker->m_pDone->Reset();
    m_bStepRunning = false;
}

void CPhysicsEngineImpl::SetStepParameters(float p_fFixedStep, int32_t p_nMaxSubSteps)
{
    if (!(p_fFixedStep > 0.0f && p_fFixedStep <= kPhysicsMaxTimeStep) || p_nMaxSubSteps < 1 ||
        p_nMaxSubSteps > kPhysicsMaxSubSteps)
    {
        WorldReport("Physics: SetStepParameters refused (fixed step %g s, %d substeps)", double(p_fFixedStep),
                    p_nMaxSubSteps);
        return;
    }
    m_fFixedStep = p_fFixedStep;
    m_nMaxSubSteps = p_nMaxSubSteps;
}

void CPhysicsEngineImpl::SetContinuousCollision(bool p_bOn)
{
    m_pWorld->getDispatchInfo().m_useContinuous = p_bOn;
}

void CPhysicsEngineImpl::SetGravity(const SVector3& p_rGravity)
{
    const float af[3] = {p_rGravity.x, p_rGravity.y, p_rGravity.z};
    for (float f : af)
        if (!std::isfinite(f) || std::fabs(f) > kPhysicsMaxGravity)
        {
            WorldReport("Physics: SetGravity refused (%g, %g, %g)", double(af[0]), double(af[1]), double(af[2]));
            return;
        }
    m_pWorld->setGravity(btVector3(p_rGravity.x, p_rGravity.y, p_rGravity.z));
}

void CPhysicsEngineImpl::GetGravity(SVector3& p_rOut) const
{
    const btVector3 g = m_pWorld->getGravity();
    p_rOut.Set(g.x(), g.y(), g.z());
}

void CPhysicsEngineImpl::CreateLevelCollision(void*)
{
    CreateLevelCollisionFrom(g_pVantorWorld);
}

void CPhysicsEngineImpl::CreateLevelCollisionFrom(const CVantorWorld* p_pWorld)
{
    if (p_pWorld == nullptr || p_pWorld->m_aFaces.empty() || m_bLevelCollisionBuilt)
        return;
    m_afLevelVertices.clear();
    m_anLevelIndices.clear();
    m_afLevelVertices.reserve(p_pWorld->m_avVertices.size() * 3);
    for (const SVector3& v : p_pWorld->m_avVertices)
    {
        m_afLevelVertices.push_back(v.x);
        m_afLevelVertices.push_back(v.y);
        m_afLevelVertices.push_back(v.z);
    }
    const int32_t nVertices = static_cast<int32_t>(p_pWorld->m_avVertices.size());
    const int32_t nIndices = static_cast<int32_t>(p_pWorld->m_anFaceIndices.size());
    int32_t nSkipped = 0;
    for (const SVantorFace& rFace : p_pWorld->m_aFaces)
    {
        // Fanned: a face of n vertices gives n - 2 triangles.
        bool bUsable = rFace.m_nVertexCount >= 3 && rFace.m_nFirstIndex >= 0 &&
                       static_cast<int64_t>(rFace.m_nFirstIndex) + rFace.m_nVertexCount <= nIndices;
        for (int32_t k = 0; bUsable && k < rFace.m_nVertexCount; ++k)
        {
            const int32_t n = p_pWorld->m_anFaceIndices[rFace.m_nFirstIndex + k];
            bUsable = n >= 0 && n < nVertices;
            if (bUsable)
            {
                // A vertex that is not finite would poison the library's tree of the level.
                const SVector3& v = p_pWorld->m_avVertices[size_t(n)];
                bUsable = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
            }
        }
        if (!bUsable)
        {
            ++nSkipped;
            continue;
        }
        const int32_t* pIdx = &p_pWorld->m_anFaceIndices[rFace.m_nFirstIndex];
        for (int32_t k = 1; k + 1 < rFace.m_nVertexCount; ++k)
        {
            m_anLevelIndices.push_back(pIdx[0]);
            m_anLevelIndices.push_back(pIdx[k]);
            m_anLevelIndices.push_back(pIdx[k + 1]);
        }
    }
    if (nSkipped > 0)
        WorldReport("Physics: %d level faces with bad vertex indices or values are left out of the level collision",
                    nSkipped);
    if (m_anLevelIndices.empty())
        return;
    m_bLevelCollisionBuilt = true;
    m_pLevelMesh =
        new btTriangleIndexVertexArray(static_cast<int>(m_anLevelIndices.size() / 3), m_anLevelIndices.data(),
                                       12, nVertices, m_afLevelVertices.data(), 12);
    m_pLevelShape = new btBvhTriangleMeshShape(m_pLevelMesh, true, true);
    m_pLevelShape->setMargin(kLevelCollisionMargin);
    btRigidBody::btRigidBodyConstructionInfo Info(0.0f, nullptr, m_pLevelShape, btVector3(0, 0, 0));
    m_pLevelBody = new btRigidBody(Info);
    m_pLevelBody->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                    btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT |
                                    btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    m_pLevelBody->setFriction(0.9f);
    m_pLevelBody->setRestitution(0.9f);
    m_pLevelBody->setRollingFriction(0.9f);
    m_pLevelBody->forceActivationState(DISABLE_SIMULATION);
    m_pWorld->addRigidBody(m_pLevelBody, 2, -3);
}

CPhysicsMeshData* CPhysicsEngineImpl::AddObject(CPhysicsMeshDataImpl* p_pObject)
{
    p_pObject->SetObjectId(static_cast<int32_t>(m_apObjects.size()));
    m_apObjects.push_back(p_pObject);
    return p_pObject;
}

CPhysicsMeshData* CPhysicsEngineImpl::CreateMeshData(const SMeshPhysicsDesc* p_pDesc,
                                                     const SVector3& p_rPosition, const float p_afRotation[9],
                                                     void*, void*)
{
    CPhysicsMeshDataImpl* pObject = new CPhysicsMeshDataImpl;
    if (p_pDesc != nullptr)
        pObject->BuildMeshBodies(m_pWorld, *p_pDesc, p_rPosition, p_afRotation);
    return AddObject(pObject);
}

CPhysicsMeshData* CPhysicsEngineImpl::CreateEmptyMeshData(void*, void*, void*)
{
    return AddObject(new CPhysicsMeshDataImpl);
}

btGeneric6DofConstraint* CPhysicsEngineImpl::CreateJoint(CPhysicsMeshData* p_pA, int32_t p_nBodyA,
                                                         CPhysicsMeshData* p_pB, int32_t p_nBodyB,
                                                         const SVector3& p_rPoint)
{
    CPhysicsMeshDataImpl* pA = static_cast<CPhysicsMeshDataImpl*>(p_pA);
    CPhysicsMeshDataImpl* pB = static_cast<CPhysicsMeshDataImpl*>(p_pB);
    SPhysicsPart* pPartA = pA != nullptr ? pA->GetPart(p_nBodyA) : nullptr;
    SPhysicsPart* pPartB = pB != nullptr ? pB->GetPart(p_nBodyB) : nullptr;
    if (pPartA == nullptr || pPartB == nullptr || pPartA == pPartB)
    {
        WorldReport("Physics: CreateJoint refused (body %d of %p, body %d of %p)", p_nBodyA,
                    static_cast<void*>(pA), p_nBodyB, static_cast<void*>(pB));
        return nullptr;
    }
    // Each frame is the joint point in its body's own frame (centre of mass and
    // rotation included): both name the same world point, so nothing moves when the joint is made.
    btTransform Point;
    Point.setIdentity();
    Point.setOrigin(btVector3(p_rPoint.x, p_rPoint.y, p_rPoint.z));
    const btTransform FrameA = pPartA->m_pBody->getWorldTransform().inverse() * Point;
    const btTransform FrameB = pPartB->m_pBody->getWorldTransform().inverse() * Point;
    btGeneric6DofConstraint* pJoint =
        new btGeneric6DofConstraint(*pPartA->m_pBody, *pPartB->m_pBody, FrameA, FrameB, false);
    pJoint->setLinearLowerLimit(btVector3(0, 0, 0));
    pJoint->setLinearUpperLimit(btVector3(0, 0, 0));
    pJoint->setAngularLowerLimit(btVector3(0, 0, 0));
    pJoint->setAngularUpperLimit(btVector3(0, 0, 0));
    for (int nAxis = 0; nAxis < 6; ++nAxis)
        pJoint->setParam(BT_CONSTRAINT_STOP_ERP, 0.9f, nAxis);
    pJoint->setDbgDrawSize(50.0f);
    m_pWorld->addConstraint(pJoint, true);
    pPartA->m_bJointed = true;
    pPartB->m_bJointed = true;
    pA->RefreshAllBodyFilters();
    pB->RefreshAllBodyFilters();
    return pJoint;
}

void CPhysicsEngineImpl::DestroyJoint(btGeneric6DofConstraint* p_pJoint)
{
    if (p_pJoint == nullptr)
        return;
    m_pWorld->removeConstraint(p_pJoint);
    delete p_pJoint;
}

CPhysicsEngine* CreateLevelPhysics()
{
    return new CPhysicsEngineImpl;
}

} // namespace SarvelEngine
