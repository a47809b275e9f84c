// The level's physics engine: one dynamics world holding the level's static
// triangle mesh and the bodies and joints of game objects. The world steps on
// the "PhysicWorker" thread between BeginStep and EndStep; changes made by
// game code meanwhile go through the command buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/vector3.h"

class CVantorThread;
class CVantorEvent;
class btDefaultCollisionConfiguration;
class btPoolAllocator;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btTriangleIndexVertexArray;
class btBvhTriangleMeshShape;
class btRigidBody;
class btGeneric6DofConstraint;
class CVantorWorld;

#include "platform/vantor_thread.h"

namespace SarvelEngine
{

class CPhysicsMeshData;
class CPhysicsMeshDataImpl;
class CPhysicsCommandBuffer;
class CMeshPhysicsDescCache;
class CustomCollisionDispatcher;
class CustomDiscreteDynamicsWorld;
struct SMeshPhysicsDesc;
class CPhysicsEngineImpl;

constexpr int32_t kPhysicsWorkerStackSize = 65536;
constexpr const char* kPhysicsWorkerName = "PhysicWorker";
// The collision configuration's two pools (see TakePhysicsCollisionPools).
struct SPhysicsCollisionPools
{
    btPoolAllocator* m_pManifolds = nullptr;
    btPoolAllocator* m_pAlgorithms = nullptr;
};

constexpr int32_t kPhysicsPoolSize = 4096;
constexpr uint32_t kPhysicsRayMiss = 0xFFFF;
// Collision margin of the level's triangle mesh. A margin of 8 units keeps
// resting bodies bouncing between contact at the surface and at the margin
// (a crate on the floor never settles); the library's small default holds them.
constexpr float kLevelCollisionMargin = 0.04f;
// Bounds of what the step functions take.
constexpr float kPhysicsMaxTimeStep = 1.0f;
constexpr int32_t kPhysicsMaxSubSteps = 64;
constexpr float kPhysicsMaxGravity = 1.0e6f;

class CPhysicsEngine
{
  public:
    CPhysicsEngine();
    virtual ~CPhysicsEngine();
    CPhysicsEngine(const CPhysicsEngine&) = delete;
    CPhysicsEngine& operator=(const CPhysicsEngine&) = delete;

    virtual void Step(float) {}
    virtual void BeginStep(float) {}
    virtual void EndStep() {}
    virtual void SetStepParameters(float, int32_t) {}
    virtual void SetContinuousCollision(bool) {}
    virtual void SetGravity(const SVector3&) {}
    virtual void GetGravity(SVector3& p_rOut) const { p_rOut.Zero(); }
    virtual void ReservedFrame(int32_t) {}
    virtual void ReservedOne(void*) {}
    virtual void CreateLevelCollision(void*) {}
    // Rotation: nine floats, three axis rows. A null description gives an empty object.
    virtual CPhysicsMeshData* CreateMeshData(const SMeshPhysicsDesc*, const SVector3&, const float[9], void*,
                                             void*)
    {
        return nullptr;
    }
    virtual CPhysicsMeshData* CreateEmptyMeshData(void*, void*, void*) { return nullptr; }
    virtual btGeneric6DofConstraint* CreateJoint(CPhysicsMeshData*, int32_t, CPhysicsMeshData*, int32_t,
                                                 const SVector3&)
    {
        return nullptr;
    }
    virtual void DestroyJoint(btGeneric6DofConstraint*) {}
    virtual uint32_t RayTest(const void*, const void*, void*, void*, int32_t, int32_t) { return 0; }
    virtual void ReservedTwo(void*, void*) {}
    virtual bool ReservedTest(void*, void*) { return false; }

    CMeshPhysicsDescCache* GetDescriptionCache() const { return m_pDescCache; }
    // How many times the recorded changes were applied (one per BeginStep):
    // a body placed since the last one still answers its old transform.
    uint32_t GetReplayCount() const { return m_nReplays; }

  protected:
    uint32_t m_nReplays = 0;

  private:
    CMeshPhysicsDescCache* m_pDescCache = nullptr;
};

extern CPhysicsEngine* g_pPhysicsEngine;
CPhysicsEngine* GetPhysicsEngine();

class CPhysicWorker : public CVantorThreadWorker
{
  public:
    explicit CPhysicWorker(CPhysicsEngineImpl* p_pEngine);
    ~CPhysicWorker() override;
    void Run() override;

    CPhysicsEngineImpl* m_pEngine;
    std::atomic<float> m_fTimeStep{0.0f};
    std::atomic<bool> m_bQuit{false};
    CVantorEvent* m_pStart;
    CVantorEvent* m_pDone;
    // Steps taken on the worker (tests).
    std::atomic<uint32_t> m_nSteps{0};
};

class CPhysicsEngineImpl : public CPhysicsEngine
{
  public:
    CPhysicsEngineImpl();
    ~CPhysicsEngineImpl() override;

    void Step(float p_fTimeStep) override;
    void BeginStep(float p_fTimeStep) override;
    void EndStep() override;
    // A time step that is not finite or not in (0, 1] s steps nothing (reported).
    // Parameters: a fixed step in (0, 1] s and 1 to 64 substeps, else refused (reported).
    void SetStepParameters(float p_fFixedStep, int32_t p_nMaxSubSteps) override;
    void SetContinuousCollision(bool p_bOn) override;
    // A gravity with a part that is not finite or beyond 1e6 is refused (reported).
    void SetGravity(const SVector3& p_rGravity) override;
    void GetGravity(SVector3& p_rOut) const override;
    void ReservedFrame(int32_t) override {}
    void ReservedOne(void*) override {}
    // Builds the level body from g_pVantorWorld's faces (each face fanned
    // into triangles); nothing without a world or faces.
    void CreateLevelCollision(void*) override;
    CPhysicsMeshData* CreateMeshData(const SMeshPhysicsDesc* p_pDesc, const SVector3& p_rPosition,
                                     const float p_afRotation[9], void*, void*) override;
    CPhysicsMeshData* CreateEmptyMeshData(void*, void*, void*) override;
    btGeneric6DofConstraint* CreateJoint(CPhysicsMeshData* p_pA, int32_t p_nBodyA, CPhysicsMeshData* p_pB,
                                         int32_t p_nBodyB, const SVector3& p_rPoint) override;
    void DestroyJoint(btGeneric6DofConstraint* p_pJoint) override;
    uint32_t RayTest(const void*, const void*, void*, void*, int32_t, int32_t) override
    {
        return kPhysicsRayMiss;
    }

    // The level collision built from a given world (tests and tools).
    void CreateLevelCollisionFrom(const CVantorWorld* p_pWorld);

    bool IsStepRunning() const { return m_bStepRunning; }
    bool HasLevelCollision() const { return m_bLevelCollisionBuilt; }
    int32_t GetLevelTriangleCount() const { return static_cast<int32_t>(m_anLevelIndices.size() / 3); }
    btRigidBody* GetLevelBody() const { return m_pLevelBody; }
    CustomDiscreteDynamicsWorld* GetWorld() const { return m_pWorld; }
    CPhysicsCommandBuffer* GetCommandBuffer() const { return m_pCommandBuffer; }
    CVantorThread* GetThread() const { return m_pThread; }
    CPhysicWorker* GetWorker() const { return m_pWorker; }
    int32_t GetMaxSubSteps() const { return m_nMaxSubSteps; }
    float GetFixedStep() const { return m_fFixedStep; }
    const std::vector<CPhysicsMeshData*>& GetObjects() const { return m_apObjects; }

  private:
    CPhysicsMeshData* AddObject(CPhysicsMeshDataImpl* p_pObject);

    static constexpr size_t kFirstObjectRoom = 32;
    std::vector<CPhysicsMeshData*> m_apObjects; // owned; the command buffer's ids index it
    CPhysicWorker* m_pWorker = nullptr;
    CVantorThread* m_pThread = nullptr;
    bool m_bStepRunning = false;
    bool m_bBadStepReported = false;
    btDefaultCollisionConfiguration* m_pConfig = nullptr;
    CustomCollisionDispatcher* m_pDispatcher = nullptr;
    btBroadphaseInterface* m_pBroadphase = nullptr;
    btSequentialImpulseConstraintSolver* m_pSolver = nullptr;
    CustomDiscreteDynamicsWorld* m_pWorld = nullptr;
    float m_fFixedStep = 1.0f / 60.0f;
    int32_t m_nMaxSubSteps = 3;
    std::vector<int32_t> m_anLevelIndices;
    std::vector<float> m_afLevelVertices;
    btTriangleIndexVertexArray* m_pLevelMesh = nullptr;
    btBvhTriangleMeshShape* m_pLevelShape = nullptr;
    // Edges shared by two level triangles: contacts on them take the face's normal.
    btRigidBody* m_pLevelBody = nullptr;
    bool m_bLevelCollisionBuilt = false;
    CPhysicsCommandBuffer* m_pCommandBuffer = nullptr;
    SPhysicsCollisionPools m_Pools;
};

// Creates the level's physics engine (level loading).
CPhysicsEngine* CreateLevelPhysics();

// The collision configuration's two pools (contact manifolds, collision
// algorithms) are made once per run: a level's engine takes them and gives
// them back, empty, when it is destroyed, so that each level does not fill
// and fault in some megabytes again. An engine made while another holds them
// makes its own. Sizes: kPhysicsPoolSize entries each.
SPhysicsCollisionPools TakePhysicsCollisionPools();
// Kept for the next engine when both are empty and none are kept; freed otherwise.
void GivePhysicsCollisionPools(SPhysicsCollisionPools p_Pools);
// Element sizes of the pools: a manifold, and the largest collision algorithm
// the default configuration makes.
int32_t PhysicsManifoldElementSize();
int32_t PhysicsAlgorithmElementSize();
// Tests: whether a pair is kept between engines.
bool ArePhysicsCollisionPoolsKept();
// The collision configuration made on the pools and its dispatcher go with
// them: a destroyed engine leaves both for the next one when its world left
// the dispatcher without contact manifolds and the pools empty (else all three
// are freed, the pools given back as above). Tests: whether they are kept.
bool IsPhysicsDispatcherKept();

// The "PhysicWorker" thread is made once per run too: a level's engine takes
// the worker the previous one left waiting (or makes it), and leaves it
// waiting for the next when it is destroyed, so that a level change does not
// create and join a thread. An engine made while another holds it makes its
// own, stopped with that engine. The game stops the kept one at shutdown.
void StopKeptPhysicWorker();
bool IsPhysicWorkerKept();

} // namespace SarvelEngine
