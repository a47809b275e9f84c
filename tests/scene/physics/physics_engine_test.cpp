// The physics engine: its lifetime and worker thread, the step protocol,
// substeps and the level collision.
#include <algorithm>
#include <cmath>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <LinearMath/btPoolAllocator.h>
#include <gtest/gtest.h>

#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_bullet.h"
#include "scene/physics/physics_command_buffer.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/vantor_world.h"
#include "support/physics_samples.h"

using namespace SarvelEngine;
using namespace PhysicsTest;

namespace
{

bool HasWorkerThread()
{
    const std::vector<std::string> aNames = ThreadNames();
    return std::find(aNames.begin(), aNames.end(), kPhysicsWorkerName) != aNames.end();
}

int CountWorkerThreads()
{
    const std::vector<std::string> aNames = ThreadNames();
    return int(std::count(aNames.begin(), aNames.end(), kPhysicsWorkerName));
}

int g_nTicks = 0;
void CountTick(btDynamicsWorld*, btScalar)
{
    ++g_nTicks;
}

} // namespace

TEST(PhysicsEngine, LivesWithTheLevelAndItsWorkerThreadIsNamed)
{
    StopKeptPhysicWorker();
    EXPECT_EQ(GetPhysicsEngine(), nullptr);
    EXPECT_FALSE(HasWorkerThread());
    {
        CPhysicsScene Scene;
        EXPECT_EQ(GetPhysicsEngine(), Scene.m_pEngine);
        EXPECT_NE(g_pPhysicsCommandBuffer, nullptr);
        EXPECT_NE(g_pMeshPhysicsDescCache, nullptr);
        EXPECT_TRUE(HasWorkerThread()) << "the \"PhysicWorker\" thread runs while a level is loaded";
        Scene.Frames(3);
        EXPECT_EQ(Scene.m_pEngine->GetWorker()->m_nSteps.load(), 3u);
        // Destroyed while the worker waits for a step.
    }
    EXPECT_EQ(GetPhysicsEngine(), nullptr);
    EXPECT_EQ(g_pPhysicsCommandBuffer, nullptr);
    EXPECT_EQ(g_pMeshPhysicsDescCache, nullptr);
    // The worker waits for the next level's engine, which steps on it.
    EXPECT_TRUE(IsPhysicWorkerKept());
    {
        CPhysicsScene Scene;
        EXPECT_FALSE(IsPhysicWorkerKept());
        EXPECT_EQ(CountWorkerThreads(), 1)
            << "one worker thread, the kept one";
        Scene.Frames(2);
        EXPECT_EQ(Scene.m_pEngine->GetWorker()->m_nSteps.load(), 2u);
        EXPECT_EQ(Scene.m_pEngine->GetWorker()->m_pEngine, Scene.m_pEngine);
    }
    StopKeptPhysicWorker();
    EXPECT_FALSE(IsPhysicWorkerKept());
    EXPECT_FALSE(HasWorkerThread()) << "the kept worker thread ends when stopped";
}

TEST(PhysicsEngine, EngineDestroyedWhileAStepRunsEndsCleanly)
{
    StopKeptPhysicWorker();
    CPhysicsEngine* pEngine = CreateLevelPhysics();
    pEngine->BeginStep(1.0f / 30.0f);
    delete pEngine; // waits for the step, then leaves the worker waiting
    EXPECT_TRUE(IsPhysicWorkerKept());
    // While one engine holds the kept worker, another makes its own thread,
    // stopped with it; the first gives its worker back.
    CPhysicsEngine* pA = CreateLevelPhysics();
    CPhysicsEngine* pB = CreateLevelPhysics();
    EXPECT_EQ(CountWorkerThreads(), 2);
    pB->BeginStep(1.0f / 30.0f);
    delete pA;
    pB->EndStep();
    delete pB;
    EXPECT_EQ(CountWorkerThreads(), 1);
    StopKeptPhysicWorker();
    EXPECT_FALSE(HasWorkerThread());
}

TEST(PhysicsEngine, StepProtocolAndSettings)
{
    CPhysicsScene Scene(false);
    CPhysicsEngineImpl* pEngine = Scene.m_pEngine;
    // EndStep without BeginStep returns at once; a world without level body still steps.
    pEngine->EndStep();
    EXPECT_FALSE(pEngine->IsStepRunning());
    EXPECT_FALSE(pEngine->HasLevelCollision());
    pEngine->BeginStep(1.0f / 30.0f);
    EXPECT_TRUE(pEngine->IsStepRunning());
    // A second BeginStep ends the running step first.
    pEngine->BeginStep(1.0f / 30.0f);
    pEngine->EndStep();
    EXPECT_EQ(pEngine->GetWorker()->m_nSteps.load(), 2u);

    SVector3 g;
    pEngine->GetGravity(g);
    EXPECT_FLOAT_EQ(g.y, -400.0f);
    EXPECT_FLOAT_EQ(pEngine->GetFixedStep(), 0.016666668f);
    EXPECT_EQ(pEngine->GetMaxSubSteps(), 3);
    EXPECT_EQ(pEngine->RayTest(nullptr, nullptr, nullptr, nullptr, 0, 0), 0xFFFFu);
    EXPECT_TRUE(pEngine->GetWorld()->getDispatchInfo().m_useContinuous);
    EXPECT_EQ(pEngine->GetWorld()->getSolverInfo().m_numIterations, 10);
}

TEST(PhysicsEngine, AFrameOfAThirtiethDoubledTakesThreeSubsteps)
{
    CPhysicsScene Scene(false);
    Scene.m_pEngine->GetWorld()->setInternalTickCallback(&CountTick);
    g_nTicks = 0;
    Scene.m_pEngine->BeginStep(2.0f * (1.0f / 30.0f));
    Scene.m_pEngine->EndStep();
    EXPECT_EQ(g_nTicks, 3) << "four substeps of 1/60 asked, three taken";
    g_nTicks = 0;
    Scene.m_pEngine->BeginStep(2.0f / 60.0f);
    Scene.m_pEngine->EndStep();
    EXPECT_EQ(g_nTicks, 2);
}

TEST(PhysicsEngine, LevelCollisionIsTheWorldsFacesFanned)
{
    CVantorWorld World(nullptr);
    World.m_avVertices = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}, {50, 50, 50}, {NAN, 0, 0}};
    // A quad, a triangle, a face whose index leaves the vertex array and one on a NaN vertex.
    World.m_anFaceIndices = {0, 1, 2, 3, 0, 1, 4, 0, 1, 99, 0, 1, 5};
    World.m_aFaces.clear();
    SVantorFace Face{};
    Face.m_nVertexCount = 4;
    Face.m_nFirstIndex = 0;
    World.m_aFaces.push_back(Face);
    Face.m_nVertexCount = 3;
    Face.m_nFirstIndex = 4;
    World.m_aFaces.push_back(Face);
    Face.m_nFirstIndex = 7;
    World.m_aFaces.push_back(Face);
    Face.m_nFirstIndex = 10;
    World.m_aFaces.push_back(Face);

    CPhysicsEngineImpl* pEngine = static_cast<CPhysicsEngineImpl*>(CreateLevelPhysics());
    pEngine->CreateLevelCollisionFrom(&World);
    EXPECT_TRUE(pEngine->HasLevelCollision());
    EXPECT_EQ(pEngine->GetLevelTriangleCount(), 3) << "quad as two triangles, the bad faces left out";
    btRigidBody* pLevel = pEngine->GetLevelBody();
    ASSERT_NE(pLevel, nullptr);
    EXPECT_EQ(pLevel->getCollisionFlags(), 0x21 | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    EXPECT_EQ(pLevel->getActivationState(), DISABLE_SIMULATION);
    EXPECT_EQ(pLevel->getBroadphaseHandle()->m_collisionFilterGroup, 2);
    EXPECT_EQ(pLevel->getBroadphaseHandle()->m_collisionFilterMask, -3);
    EXPECT_FLOAT_EQ(pLevel->getCollisionShape()->getMargin(), kLevelCollisionMargin);
    delete pEngine;
}

TEST(PhysicsEngine, NoWorldFacesNoLevelBody)
{
    CVantorWorld World(nullptr);
    World.m_aFaces.clear();
    CPhysicsEngineImpl* pEngine = static_cast<CPhysicsEngineImpl*>(CreateLevelPhysics());
    pEngine->CreateLevelCollisionFrom(&World);
    EXPECT_FALSE(pEngine->HasLevelCollision());
    pEngine->BeginStep(1.0f / 30.0f);
    pEngine->EndStep();
    delete pEngine;
}

// The collision pools go from one level's engine to the next: the same pools,
// empty, are taken again, and a level played in them gives the same answers
// as in fresh ones. Their elements fit whatever the library places in them.
TEST(PhysicsEngine, CollisionPoolsPassFromLevelToLevelAndChangeNoAnswer)
{
    btDefaultCollisionConstructionInfo Info;
    Info.m_defaultMaxPersistentManifoldPoolSize = kPhysicsPoolSize;
    Info.m_defaultMaxCollisionAlgorithmPoolSize = kPhysicsPoolSize;
    Info.m_useEpaPenetrationAlgorithm = true;
    {
        btDefaultCollisionConfiguration Own(Info);
        EXPECT_GE(PhysicsManifoldElementSize(), Own.getPersistentManifoldPool()->getElementSize());
        EXPECT_GE(PhysicsAlgorithmElementSize(), Own.getCollisionAlgorithmPool()->getElementSize());
    }

    // Ten crates dropped side by side onto the level; where each one ends.
    auto fnPlay = [](btPoolAllocator** p_ppManifolds, btDispatcher** p_ppDispatcher) {
        CPhysicsScene Scene;
        *p_ppManifolds = Scene.m_pEngine->GetWorld()->getDispatcher()->getInternalManifoldPool();
        *p_ppDispatcher = Scene.m_pEngine->GetWorld()->getDispatcher();
        std::vector<CPhysicsMeshDataImpl*> apCrates;
        for (int i = 0; i < 10; ++i)
        {
            apCrates.push_back(Scene.Create(CrateModel(), -1000.0f + 150.0f * i, 100.0f + 40.0f * i, 20.0f * i));
            apCrates.back()->SetModeAll(e_PhysicsModeGravity, true);
            apCrates.back()->SetModeAll(e_PhysicsModeDynamic, true);
        }
        Scene.Frames(120);
        EXPECT_GT((*p_ppManifolds)->getUsedCount(), 0) << "the crates' contacts live in the pool";
        std::vector<float> afEnds;
        for (CPhysicsMeshDataImpl* p : apCrates)
        {
            SVector3 v;
            p->GetBodyPosition(0, v);
            afEnds.insert(afEnds.end(), {v.x, v.y, v.z});
        }
        return afEnds;
    };
    btPoolAllocator* pFirst = nullptr;
    btPoolAllocator* pSecond = nullptr;
    btDispatcher* pFirstDispatcher = nullptr;
    btDispatcher* pSecondDispatcher = nullptr;
    const std::vector<float> afFirst = fnPlay(&pFirst, &pFirstDispatcher);
    ASSERT_TRUE(ArePhysicsCollisionPoolsKept());
    ASSERT_TRUE(IsPhysicsDispatcherKept());
    const std::vector<float> afSecond = fnPlay(&pSecond, &pSecondDispatcher);
    EXPECT_EQ(pFirst, pSecond) << "the next level takes the kept pools";
    EXPECT_EQ(pFirstDispatcher, pSecondDispatcher) << "and the dispatcher made on them";
    EXPECT_EQ(pSecondDispatcher->getNumManifolds(), 0) << "left without contacts";
    EXPECT_EQ(afFirst, afSecond) << "the same crates end in the same places";
    EXPECT_EQ(pSecond->getUsedCount(), 0) << "given back empty";

    // While one engine holds them, another makes its own; both end freed or kept.
    CPhysicsEngine* pA = CreateLevelPhysics();
    CPhysicsEngine* pB = CreateLevelPhysics();
    EXPECT_NE(static_cast<CPhysicsEngineImpl*>(pA)->GetWorld()->getDispatcher()->getInternalManifoldPool(),
              static_cast<CPhysicsEngineImpl*>(pB)->GetWorld()->getDispatcher()->getInternalManifoldPool());
    delete pB;
    delete pA;
    EXPECT_TRUE(ArePhysicsCollisionPoolsKept());
    EXPECT_TRUE(IsPhysicsDispatcherKept());
}
