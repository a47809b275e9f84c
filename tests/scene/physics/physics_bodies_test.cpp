// Physics bodies in the sample scene: the crate falls onto the floor and
// settles, deferred setters, the velocity scale, modes and filters, the
// jointed figure, and bad input refused without poisoning the simulation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "platform/log.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_bullet.h"
#include "scene/physics/physics_command_buffer.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "support/physics_samples.h"
#include "support/world_fixture.h"

using namespace SarvelEngine;
using namespace PhysicsTest;

namespace
{

void MakeFalling(CPhysicsMeshData* p_pObject)
{
    p_pObject->SetModeAll(e_PhysicsModeGravity, true);
    p_pObject->SetModeAll(e_PhysicsModeDynamic, true);
}

bool Finite(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Distance(const SVector3& a, const SVector3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

TEST(PhysicsBodies, CrateFallsOntoTheFloorAndSettlesWithTheLevelAsPartner)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), -300, 200, 0);
    ASSERT_EQ(pCrate->GetBodyCount(), 1);
    EXPECT_FALSE(pCrate->HasMode(e_PhysicsModeDynamic));
    EXPECT_TRUE(pCrate->HasMode(e_PhysicsModeCollides));
    MakeFalling(pCrate);
    EXPECT_FALSE(pCrate->HasMode(e_PhysicsModeDynamic)) << "recorded, not applied before the step";

    SVector3 v;
    float fPrevious = 200.0f;
    bool bFell = false;
    // 3 s of game time; each frame steps 2/60 s.
    for (int nFrame = 1; nFrame <= 90; ++nFrame)
    {
        Scene.Frame();
        pCrate->GetBodyPosition(0, v);
        if (nFrame % 3 == 0)
            std::printf("t=%.1f s crate y=%.2f\n", nFrame / 30.0f, v.y);
        if (v.y < fPrevious - 1.0f)
            bFell = true;
        fPrevious = v.y;
    }
    EXPECT_TRUE(bFell);
    EXPECT_TRUE(pCrate->HasMode(e_PhysicsModeDynamic));
    pCrate->GetBodyPosition(0, v);
    // Resting on the floor at its half height.
    EXPECT_NEAR(v.y, kCrateHalfHeight, 0.5f);
    EXPECT_NEAR(v.x, -300.0f, 3.0f);
    EXPECT_NEAR(v.z, 0.0f, 3.0f);
    SVector3 vVelocity;
    pCrate->GetLinearVelocity(0, vVelocity);
    EXPECT_LT(std::fabs(vVelocity.y), 5.0f);
    ASSERT_TRUE(pCrate->HasContacts(0));
    CPhysicsMeshData* apPartners[4] = {};
    ASSERT_EQ(pCrate->GetContactPartners(0, apPartners, 4), 1);
    EXPECT_EQ(apPartners[0], nullptr) << "the level is a null partner";
}

TEST(PhysicsBodies, TwoPositionsInOneFrameEndAtTheSecond)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), 0, 500, 0);
    MakeFalling(pCrate);
    Scene.Frame();
    pCrate->SetBodyPosition(0, {-1000, 600, 200});
    pCrate->SetBodyPosition(0, {-800, 400, -100});
    SVector3 v;
    pCrate->GetBodyPosition(0, v);
    EXPECT_NE(v.x, -800.0f) << "not moved before the next step";
    Scene.Frame();
    pCrate->GetBodyPosition(0, v);
    EXPECT_FLOAT_EQ(v.x, -800.0f);
    EXPECT_FLOAT_EQ(v.z, -100.0f);
    EXPECT_NEAR(v.y, 400.0f, 10.0f); // one frame of falling
}

TEST(PhysicsBodies, ASetVelocityReadsBackScaled)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), 0, 1000, 0);
    pCrate->SetModeAll(e_PhysicsModeDynamic, true); // no gravity
    Scene.Frame();
    pCrate->SetLinearVelocity(0, {10, 0, 0});
    pCrate->SetAngularVelocity(0, {0, 5, 0});
    Scene.Frame();
    SVector3 v;
    pCrate->GetLinearVelocity(0, v);
    EXPECT_NEAR(v.x, 4.0f, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    pCrate->GetAngularVelocity(0, v);
    EXPECT_NEAR(v.y, 2.0f, 1e-4f);
}

TEST(PhysicsBodies, ShapesFromOnePrimitiveAndFromSeveral)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), 0, 100, 0);
    const SPhysicsPart* pPart = pCrate->GetPart(0);
    EXPECT_FALSE(pPart->m_bCompound);
    EXPECT_FLOAT_EQ(pPart->m_fMass, 1.0f);
    EXPECT_EQ(pPart->m_pBody->getCollisionFlags(), btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    EXPECT_EQ(pPart->m_pBody->getActivationState(), ISLAND_SLEEPING);
    EXPECT_FALSE(pPart->m_pBody->isInWorld()) << "bodies enter the world with the first mode";
    // Surface values left at -1 give the defaults.
    EXPECT_FLOAT_EQ(pPart->m_pBody->getFriction(), 0.5f);
    EXPECT_FLOAT_EQ(pPart->m_pBody->getRestitution(), 0.0f);
    // Swept when it moves more than a tenth of its 50-unit size in a substep.
    EXPECT_FLOAT_EQ(pPart->m_pBody->getCcdMotionThreshold(), 5.0f);

    // A box and a sphere on one node: a compound of mass 2 re-based on its centre of mass.
    SPhysicsModelSource Source = CrateModel(7);
    SPhysicsModelPart Sphere = MakePart("sphere_phy_ball", {0}, 100, 0, 0);
    Sphere.m_fRadius = 25.0f;
    Source.m_aParts.push_back(Sphere);
    CPhysicsMeshDataImpl* pBoth = Scene.Create(Source, 0, 100, 0);
    pPart = pBoth->GetPart(0);
    ASSERT_TRUE(pPart->m_bCompound);
    EXPECT_FLOAT_EQ(pPart->m_fMass, 2.0f);
    SVector3 vNode, vCentre;
    pBoth->GetBodyPosition(0, vNode);
    pBoth->GetBodyCentre(0, vCentre);
    EXPECT_NEAR(vNode.x, 0.0f, 1e-3f);
    EXPECT_NEAR(vCentre.x, 50.0f, 1e-3f) << "centre of mass halfway between the box and the sphere";
    const btCompoundShape* pCompound = static_cast<const btCompoundShape*>(pPart->m_pShape);
    EXPECT_NEAR(pCompound->getChildTransform(0).getOrigin().x(), -50.0f, 1e-3f);
    EXPECT_NEAR(pCompound->getChildTransform(1).getOrigin().x(), 50.0f, 1e-3f);
    // Its bounds follow the re-based children.
    btVector3 vMin, vMax;
    btTransform Identity;
    Identity.setIdentity();
    pCompound->getAabb(Identity, vMin, vMax);
    EXPECT_NEAR(vMin.x(), -vMax.x(), 1.0f);

    // A vertical capsule lies along its local X, built with the auxiliary axis (1, 0, 0).
    CPhysicsMeshDataImpl* pFigure = Scene.Create(FigureModel(), 0, 300, 0);
    float afRot[9];
    pFigure->GetBodyCentreRotation(0, afRot);
    EXPECT_NEAR(std::fabs(afRot[1]), 1.0f, 1e-4f) << "the capsule's X axis points up";
}

TEST(PhysicsBodies, ModesDecideWorldMembershipAndFilters)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), 0, 100, 0);
    btRigidBody* pBody = pCrate->GetPart(0)->m_pBody;
    // Kinematic (dynamic off) and colliding: in the world, never deactivated, static filter.
    pCrate->SetModeAll(e_PhysicsModeDynamic, false);
    Scene.Frame();
    EXPECT_TRUE(pBody->isInWorld());
    EXPECT_EQ(pBody->getActivationState(), DISABLE_DEACTIVATION);
    EXPECT_EQ(pBody->getBroadphaseHandle()->m_collisionFilterGroup, 2);
    // Collides off: out of the world.
    pCrate->SetModeAll(e_PhysicsModeCollides, false);
    Scene.Frame();
    EXPECT_FALSE(pBody->isInWorld());
    EXPECT_EQ(pBody->getActivationState(), DISABLE_SIMULATION);
    EXPECT_TRUE(pCrate->IsAsleep(-1));
    pCrate->SetModeAll(e_PhysicsModeCollides, true);
    Scene.Frame();
    EXPECT_TRUE(pBody->isInWorld());
    // Dynamic: group 1, mask -1.
    pCrate->SetModeAll(e_PhysicsModeDynamic, true);
    Scene.Frame();
    EXPECT_EQ(pBody->getBroadphaseHandle()->m_collisionFilterGroup, 1);
    EXPECT_EQ(pBody->getBroadphaseHandle()->m_collisionFilterMask, -1);
    // A mode for one body leaves the object's bits alone.
    pCrate->SetMode(0, e_PhysicsModeStatic, true);
    Scene.Frame();
    EXPECT_FALSE(pCrate->HasMode(e_PhysicsModeStatic));
    // Gravity off while dynamic holds after the body is re-added.
    pCrate->SetMode(0, e_PhysicsModeStatic, false);
    pCrate->SetModeAll(e_PhysicsModeGravity, false);
    Scene.Frame();
    EXPECT_FLOAT_EQ(pBody->getGravity().y(), 0.0f);

    CPhysicsMeshDataImpl* pEmpty =
        static_cast<CPhysicsMeshDataImpl*>(Scene.m_pEngine->CreateEmptyMeshData(nullptr, nullptr, nullptr));
    EXPECT_TRUE(pEmpty->IsAsleep(-1));
    pEmpty->SetModeAll(e_PhysicsModeDynamic, true);
    Scene.Frame();
    EXPECT_EQ(pEmpty->GetBodyCount(), 0);
}

TEST(PhysicsBodies, BodiesOfOneObjectNeverCollideInEitherOrder)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pFigure = Scene.Create(FigureModel(), 0, 300, 0);
    MakeFalling(pFigure);
    Scene.Frame();
    btCollisionObject* pTorso = pFigure->GetPart(0)->m_pBody;
    btCollisionObject* pHead = pFigure->GetPart(1)->m_pBody;
    btDispatcher* pDispatcher = Scene.m_pEngine->GetWorld()->getDispatcher();
    EXPECT_FALSE(pDispatcher->needsCollision(pHead, pTorso));
    EXPECT_FALSE(pDispatcher->needsCollision(pTorso, pHead));
    // A static body and a resting one are not collided.
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), 500, 300, 0);
    EXPECT_FALSE(pDispatcher->needsCollision(Scene.m_pEngine->GetLevelBody(), pCrate->GetPart(0)->m_pBody));
}

TEST(PhysicsBodies, JointedFigureStaysConnectedWhileFalling)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pFigure = Scene.Create(FigureModel(), 0, 400, 0);
    ASSERT_EQ(pFigure->GetBodyCount(), 2);
    ASSERT_EQ(pFigure->GetJointCount(), 1);
    EXPECT_EQ(pFigure->GetMask(), 2) << "a jointed object collides with static bodies only";
    MakeFalling(pFigure);
    SVector3 vTorso, vHead;
    float fWorst = 0.0f, fLowest = 400.0f;
    bool bTouched = false;
    for (int nFrame = 1; nFrame <= 60; ++nFrame)
    {
        Scene.Frame();
        pFigure->GetBodyPosition(0, vTorso);
        pFigure->GetBodyPosition(1, vHead);
        // While falling the neck holds exactly; the landing may stretch it for a moment.
        if (vTorso.y > 100.0f)
            fWorst = std::max(fWorst, std::fabs(Distance(vTorso, vHead) - kFigureNeckLength));
        fLowest = std::min(fLowest, vTorso.y);
        bTouched = bTouched || pFigure->HasContacts(-1);
        if (nFrame % 6 == 0)
            std::printf("t=%.1f s torso y=%.1f head y=%.1f neck=%.2f\n", nFrame / 30.0f, vTorso.y, vHead.y,
                        Distance(vTorso, vHead));
    }
    EXPECT_LT(fLowest, 200.0f) << "the figure fell";
    EXPECT_LT(fWorst, 0.5f) << "the neck stays joined while falling";
    EXPECT_NEAR(Distance(vTorso, vHead), kFigureNeckLength, 1.0f) << "and after landing";
    EXPECT_TRUE(bTouched) << "the figure met the floor";
    // Disabling the joint twice records once; enabling brings it back.
    pFigure->DisableJoint(0);
    Scene.Frame();
    EXPECT_FALSE(pFigure->IsJointEnabled(0));
    EXPECT_EQ(Scene.m_pEngine->GetWorld()->getNumConstraints(), 0);
    pFigure->DisableJoint(0);
    EXPECT_EQ(g_pPhysicsCommandBuffer->GetUsed(), 0);
    pFigure->EnableJoint(0);
    pFigure->EnableJoint(0);
    EXPECT_EQ(g_pPhysicsCommandBuffer->GetUsed(), 32);
    Scene.Frame();
    EXPECT_TRUE(pFigure->IsJointEnabled(0));
    EXPECT_EQ(Scene.m_pEngine->GetWorld()->getNumConstraints(), 1);
}

TEST(PhysicsBodies, JointBetweenTwoObjects)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pA = Scene.Create(CrateModel(), 0, 300, 0);
    CPhysicsMeshDataImpl* pB = Scene.Create(CrateModel(), 60, 300, 0);
    MakeFalling(pA);
    MakeFalling(pB);
    Scene.Frame();
    btGeneric6DofConstraint* pJoint = Scene.m_pEngine->CreateJoint(pA, 0, pB, 0, {30, 300, 0});
    ASSERT_NE(pJoint, nullptr);
    EXPECT_TRUE(pA->GetPart(0)->m_bJointed);
    EXPECT_EQ(Scene.m_pEngine->CreateJoint(pA, 0, pA, 0, {0, 0, 0}), nullptr);
    EXPECT_EQ(Scene.m_pEngine->CreateJoint(pA, 3, pB, 0, {0, 0, 0}), nullptr);
    Scene.Frames(10);
    Scene.m_pEngine->DestroyJoint(pJoint);
    EXPECT_EQ(Scene.m_pEngine->GetWorld()->getNumConstraints(), 0);
}

struct SBadVector
{
    const char* m_szWhat;
    SVector3 m_v;
};

TEST(PhysicsBodies, BadPositionsVelocitiesAndIndicesAreRefusedAndReported)
{
    const float fNaN = std::nanf("");
    const SBadVector aCases[] = {
        {"NaN", {fNaN, 0, 0}},
        {"infinite", {0, INFINITY, 0}},
        {"huge", {0, 0, 1.0e9f}},
        {"huge negative", {-2.0e6f, 0, 0}},
    };
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), 0, 300, 0);
    MakeFalling(pCrate);
    Scene.Frame();
    for (const SBadVector& rCase : aCases)
    {
        WorldTest::CReportCapture Reports;
        pCrate->SetBodyPosition(0, rCase.m_v);
        pCrate->SetLinearVelocity(0, rCase.m_v);
        pCrate->SetAngularVelocity(0, rCase.m_v);
        EXPECT_EQ(g_pPhysicsCommandBuffer->GetUsed(), 0) << rCase.m_szWhat;
        EXPECT_TRUE(Reports.Has("SetBodyPosition refused")) << rCase.m_szWhat;
        EXPECT_TRUE(Reports.Has("SetLinearVelocity refused")) << rCase.m_szWhat;
        EXPECT_TRUE(Reports.Has("SetAngularVelocity refused")) << rCase.m_szWhat;
    }
    const float afBadRotation[9] = {fNaN, 0, 0, 0, 1, 0, 0, 0, 1};
    {
        WorldTest::CReportCapture Reports;
        pCrate->SetBodyRotation(0, afBadRotation);
        pCrate->SetBodyPosition(5, {0, 0, 0});
        pCrate->SetMode(-2, e_PhysicsModeDynamic, true);
        SVector3 v{1, 1, 1};
        pCrate->GetBodyPosition(9, v);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_TRUE(Reports.Has("SetBodyRotation refused"));
        EXPECT_TRUE(Reports.Has("SetBodyPosition: body 5 is out of range"));
        EXPECT_TRUE(Reports.Has("SetMode: body -2 is out of range"));
        EXPECT_EQ(g_pPhysicsCommandBuffer->GetUsed(), 0);
    }
    // Not rotations: zero, scaled, a repeated row, mirrored.
    const float aafNotRotations[][9] = {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                                        {1.4f, 0, 0, 0, 1.4f, 0, 0, 0, 1.4f},
                                        {1, 0, 0, 1, 0, 0, 0, 0, 1},
                                        {-1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const auto& afRows : aafNotRotations)
    {
        WorldTest::CReportCapture Reports;
        pCrate->SetBodyRotation(0, afRows);
        EXPECT_TRUE(Reports.Has("SetBodyRotation refused")) << afRows[0] << " " << afRows[3];
    }
    // The simulation goes on unharmed.
    Scene.Frames(60);
    SVector3 v;
    pCrate->GetBodyPosition(0, v);
    EXPECT_TRUE(Finite(v));
    EXPECT_LT(v.y, 40.0f);
    // An object placed at a bad position is built at the origin.
    CPhysicsMeshDataImpl* pStray = Scene.Create(CrateModel(), fNaN, 0, 0);
    pStray->GetBodyPosition(0, v);
    EXPECT_TRUE(Finite(v));
}

TEST(PhysicsBodies, ContactPartnersOfEveryBodyAreGatheredOnceUpToTheCapacity)
{
    CPhysicsScene Scene;
    CPhysicsMeshDataImpl* pFigure = Scene.Create(FigureModel(), 0, 300, 0);
    CPhysicsMeshDataImpl* apOthers[6];
    for (int i = 0; i < 6; ++i)
        apOthers[i] = Scene.Create(CrateModel(), 100.0f * i, 300, 500);
    // As a step leaves them: torso touched 0..3, head touched 2..5.
    SPhysicsPart* pTorso = pFigure->GetPart(0);
    SPhysicsPart* pHead = pFigure->GetPart(1);
    for (int i = 0; i < 4; ++i)
    {
        pTorso->m_apPartners[pTorso->m_nContactCount++] = apOthers[i];
        pHead->m_apPartners[pHead->m_nContactCount++] = apOthers[i + 2];
    }
    CPhysicsMeshData* apOut[9] = {};
    EXPECT_EQ(pFigure->GetContactPartners(-1, apOut, 4), 4);
    EXPECT_EQ(pFigure->GetContactPartners(-1, apOut, 9), 6);
    EXPECT_EQ(apOut[4], apOthers[4]);
    EXPECT_EQ(pFigure->GetContactPartners(1, apOut, 2), 2);
    EXPECT_EQ(apOut[0], apOthers[2]);
    // The next step starts with no contacts.
    Scene.Frame();
    EXPECT_FALSE(pFigure->HasContacts(-1));
}

namespace
{

// A crate-like box of the given half extents, under its own model number.
SPhysicsModelSource BoxModel(int32_t p_nModel, float p_fHalfX, float p_fHalfY, float p_fHalfZ)
{
    SPhysicsModelSource Source = CrateModel(p_nModel);
    SPhysicsModelPart& Box = Source.m_aParts.back();
    Box.m_afShapeSize[0] = p_fHalfX / 100.0f;
    Box.m_afShapeSize[1] = p_fHalfY / 100.0f;
    Box.m_afShapeSize[2] = p_fHalfZ / 100.0f;
    return Source;
}

} // namespace

// Small, thin and standard boxes dropped from high up, on the edge the two
// floor triangles share (x = z) and away from it, never end below the floor.
TEST(PhysicsBodies, DroppedBodiesNeverGoThroughTheFloor)
{
    const struct
    {
        const char* m_szWhat;
        float m_afHalf[3];
        float m_fHeight;
    } kCases[] = {{"small box", {3, 3, 3}, 100},     {"small box", {3, 3, 3}, 1000},
                  {"small box", {3, 3, 3}, 5000},    {"plate", {30, 1, 30}, 2000},
                  {"crate", {25, 25, 25}, 600},      {"crate", {25, 25, 25}, 2000},
                  {"crate", {25, 25, 25}, 5000},     {"crate", {25, 25, 25}, 155},
                  {"crate", {25, 25, 25}, 872}};
    const float afPlaces[][2] = {{-1000, -1000}, {-1000, 300}};
    int32_t nModel = 40;
    for (const auto& c : kCases)
        for (const auto& p : afPlaces)
        {
            CPhysicsScene Scene;
            CPhysicsMeshDataImpl* pBody =
                Scene.Create(BoxModel(nModel++, c.m_afHalf[0], c.m_afHalf[1], c.m_afHalf[2]), p[0], c.m_fHeight, p[1]);
            MakeFalling(pBody);
            Scene.Frames(360);
            SVector3 v;
            pBody->GetBodyPosition(0, v);
            std::printf("%s from %g at (%g, %g): rests at (%.2f, %.2f, %.2f)\n", c.m_szWhat, c.m_fHeight, p[0], p[1],
                        v.x, v.y, v.z);
            EXPECT_LT(std::hypot(v.x - p[0], v.z - p[1]), 50.0f) << c.m_szWhat << " from " << c.m_fHeight;
            EXPECT_NEAR(v.y, c.m_afHalf[1], 1.0f) << c.m_szWhat << " from " << c.m_fHeight << " at " << p[0] << ", "
                                                  << p[1];
        }
}

// The must-show: a crate dropped 1,000 times at random points of the sample
// floor (a quarter of them on the triangles' shared edge, the floor's borders
// included), from 100 to 2,000 above it, rests on it every time.
TEST(PhysicsBodies, AThousandCratesDroppedAtRandomRestOnTheFloor)
{
    std::mt19937 Random(36);
    std::uniform_real_distribution<float> Across(-1975.0f, 1975.0f), Height(100.0f, 2000.0f);
    constexpr int kScenes = 40, kPerScene = 25;
    int32_t nResting = 0;
    for (int nScene = 0; nScene < kScenes; ++nScene)
    {
        CPhysicsScene Scene;
        std::vector<std::pair<CPhysicsMeshDataImpl*, SVector3>> aCrates;
        while (int(aCrates.size()) < kPerScene)
        {
            const float x = Across(Random);
            const bool bOnEdge = aCrates.size() % 4 == 0;
            float z = bOnEdge ? x : Across(Random);
            if (aCrates.size() % 8 == 1)
                z = Random() % 2 ? 1975.0f : -1975.0f; // a border of the floor
            // Clear of the step (x 500..900, z -200..200) and the wall (x 1500, z -500..500).
            const bool bStep = x > 420 && x < 980 && z > -280 && z < 280;
            const bool bWall = x > 1400 && x < 1600 && z > -600 && z < 600;
            bool bNear = false;
            for (const auto& o : aCrates)
                bNear = bNear || std::hypot(o.second.x - x, o.second.z - z) < 200.0f;
            if (bStep || bWall || bNear)
                continue;
            const SVector3 vAt = {x, Height(Random), z};
            CPhysicsMeshDataImpl* p = Scene.Create(CrateModel(), vAt.x, vAt.y, vAt.z);
            MakeFalling(p);
            aCrates.emplace_back(p, vAt);
        }
        Scene.Frames(300);
        for (const auto& o : aCrates)
        {
            SVector3 v;
            o.first->GetBodyPosition(0, v);
            const bool bResting = std::fabs(v.y - kCrateHalfHeight) < 1.0f && std::fabs(v.x - o.second.x) < 100.0f &&
                                  std::fabs(v.z - o.second.z) < 100.0f;
            if (bResting)
                ++nResting;
            else
                ADD_FAILURE() << "crate dropped at (" << o.second.x << ", " << o.second.y << ", " << o.second.z
                              << ") ends at (" << v.x << ", " << v.y << ", " << v.z << ")";
        }
    }
    std::printf("%d of %d crates rest on the floor\n", nResting, kScenes * kPerScene);
    EXPECT_EQ(nResting, kScenes * kPerScene);
}

namespace
{

// Rows of a rotation of the given angle (radians) about a unit axis.
void AxisRotation(float p_fX, float p_fY, float p_fZ, float p_fAngle, float p_afOut[9])
{
    const float c = std::cos(p_fAngle), s = std::sin(p_fAngle), t = 1.0f - c;
    const float afColumns[9] = {
        t * p_fX * p_fX + c,        t * p_fX * p_fY - s * p_fZ, t * p_fX * p_fZ + s * p_fY,
        t * p_fX * p_fY + s * p_fZ, t * p_fY * p_fY + c,        t * p_fY * p_fZ - s * p_fX,
        t * p_fX * p_fZ - s * p_fY, t * p_fY * p_fZ + s * p_fX, t * p_fZ * p_fZ + c};
    // Rows: v maps to v R, the transpose of the column form.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p_afOut[i * 3 + j] = afColumns[j * 3 + i];
}

// A uniformly random rotation (from a random unit quaternion).
void RandomRotation(std::mt19937& p_rRandom, float p_afOut[9])
{
    std::normal_distribution<float> Normal(0.0f, 1.0f);
    float q[4];
    float fLength = 0.0f;
    do
    {
        fLength = 0.0f;
        for (float& f : q)
        {
            f = Normal(p_rRandom);
            fLength += f * f;
        }
    } while (fLength < 1e-6f);
    fLength = std::sqrt(fLength);
    for (float& f : q)
        f /= fLength;
    const float fAngle = 2.0f * std::acos(std::clamp(q[0], -1.0f, 1.0f));
    const float fSin = std::sqrt(std::max(0.0f, 1.0f - q[0] * q[0]));
    if (fSin < 1e-6f)
        AxisRotation(1, 0, 0, 0.0f, p_afOut);
    else
        AxisRotation(q[1] / fSin, q[2] / fSin, q[3] / fSin, fAngle, p_afOut);
}

// One physical part on one node.
SPhysicsModelSource OnePartModel(int32_t p_nModel, SPhysicsModelPart p_Part)
{
    SPhysicsModelSource Source;
    Source.m_nModel = p_nModel;
    Source.m_nInstanceId = 0x300 + static_cast<uint32_t>(p_nModel);
    Source.m_bHasCPUMesh = true;
    Source.m_aNodes.push_back(MakeNode("body", -1, 0, 0, 0));
    Source.m_aParts.push_back(std::move(p_Part));
    return Source;
}

SPhysicsModelSource BallModel(int32_t p_nModel)
{
    SPhysicsModelPart Ball = MakePart("sphere_phy_ball", {0}, 0, 0, 0);
    Ball.m_fRadius = 4.0f;
    return OnePartModel(p_nModel, Ball);
}

// A thin capsule 60 long, radius 2, along x.
SPhysicsModelSource PoleModel(int32_t p_nModel)
{
    SPhysicsModelPart Pole = MakePart("capsule_phy_pole", {0}, -30, 0, 0);
    Pole.m_afSecond[0] = 30.0f;
    Pole.m_fRadius = 2.0f;
    return OnePartModel(p_nModel, Pole);
}

// Several primitives on one node make one compound body: two balls of
// radius 6 at the ends of a bar 50 long and 3 thick.
SPhysicsModelSource DumbbellModel(int32_t p_nModel)
{
    SPhysicsModelSource Source = BoxModel(p_nModel, 25, 1.5f, 1.5f);
    for (float x : {-25.0f, 25.0f})
    {
        SPhysicsModelPart Ball = MakePart("sphere_phy_end", {0}, x, 0, 0);
        Ball.m_fRadius = 6.0f;
        Source.m_aParts.push_back(Ball);
    }
    return Source;
}

SPhysicsModelSource PlateModel(int32_t p_nModel)
{
    return BoxModel(p_nModel, 30, 1, 30);
}
SPhysicsModelSource BarModel(int32_t p_nModel)
{
    return BoxModel(p_nModel, 30, 1.5f, 1.5f);
}
SPhysicsModelSource SmallBoxModel(int32_t p_nModel)
{
    return BoxModel(p_nModel, 3, 3, 3);
}
SPhysicsModelSource Crate(int32_t p_nModel)
{
    return CrateModel(p_nModel);
}
SPhysicsModelSource Figure(int32_t p_nModel)
{
    return FigureModel(p_nModel);
}

// Every shape a physics description makes (boxes, spheres, capsules, a
// compound body, a jointed figure), with the heights between which each of
// its bodies' node lies when it rests on the floor in any stable way.
struct SDropShape
{
    const char* m_szName;
    SPhysicsModelSource (*m_pfnMake)(int32_t);
    float m_fLowest;
    float m_fHighest;
};
const SDropShape kDropShapes[] = {
    {"plate", &PlateModel, 1, 30},       {"bar", &BarModel, 1.5f, 30}, {"small box", &SmallBoxModel, 3, 3},
    {"crate", &Crate, 25, 25},           {"ball", &BallModel, 4, 4},   {"pole", &PoleModel, 2, 32},
    {"dumbbell", &DumbbellModel, 6, 31}, {"figure", &Figure, -5, 95},
};

// Whether every body of an object lies on the floor within the shape's heights.
bool RestsOnTheFloor(const CPhysicsMeshDataImpl* p_pObject, const SDropShape& p_rShape, SVector3& p_rWhere)
{
    for (int32_t b = 0; b < p_pObject->GetBodyCount(); ++b)
    {
        p_pObject->GetBodyPosition(b, p_rWhere);
        if (!(p_rWhere.y >= p_rShape.m_fLowest - 1.0f && p_rWhere.y <= p_rShape.m_fHighest + 1.0f &&
              std::fabs(p_rWhere.x) < 2000.0f && std::fabs(p_rWhere.z) < 2000.0f))
            return false;
    }
    return true;
}

} // namespace

// Thin bodies that land turned: a plate tilted 45 or 80 degrees, or turned
// about two axes, lands on its edge first and still rests on the floor.
TEST(PhysicsBodies, ThinBodiesDroppedTurnedRestOnTheFloor)
{
    const struct
    {
        float m_afAxis[3];
        float m_fDegrees;
        float m_fHeight;
    } kCases[] = {{{1, 0, 0}, 45, 100},        {{1, 0, 0}, 80, 100}, {{1, 0, 0}, 45, 2000},
                  {{1, 0, 0}, 80, 2000},       {{0, 0, 1}, 60, 500}, {{0.6f, 0, 0.8f}, 20, 100},
                  {{0.6f, 0, 0.8f}, 20, 2000}, {{1, 0, 0}, 5, 500}};
    const float afPlaces[][2] = {{-1000, 300}, {-700, -700}};
    int32_t nModel = 60;
    for (const SDropShape* pShape : {&kDropShapes[0], &kDropShapes[1], &kDropShapes[5]})
        for (const auto& c : kCases)
            for (const auto& p : afPlaces)
            {
                CPhysicsScene Scene;
                float afRotation[9];
                AxisRotation(c.m_afAxis[0], c.m_afAxis[1], c.m_afAxis[2], c.m_fDegrees * 3.14159265f / 180.0f,
                             afRotation);
                CPhysicsMeshDataImpl* pBody =
                    Scene.Create(pShape->m_pfnMake(nModel++), p[0], c.m_fHeight, p[1], afRotation);
                MakeFalling(pBody);
                Scene.Frames(240);
                SVector3 v;
                EXPECT_TRUE(RestsOnTheFloor(pBody, *pShape, v))
                    << pShape->m_szName << " turned " << c.m_fDegrees << " degrees from " << c.m_fHeight
                    << " at " << p[0] << ", " << p[1] << " ends at (" << v.x << ", " << v.y << ", " << v.z
                    << ")";
            }
}

// The must-show of turned bodies: a thousand bodies of every shape, each
// turned at random and dropped from 100 to 3,000 above the floor (a third of
// them on the edge the floor's two triangles share), all come to rest on it.
// Watched every frame: none ever sinks into the floor while over it. (A body
// that tumbles or rolls off the floor's border is counted apart: the floor
// has an end, and what falls past it has not gone through it.)
TEST(PhysicsBodies, AThousandBodiesOfEveryShapeDroppedTurnedRestOnTheFloor)
{
    std::mt19937 Random(82);
    std::uniform_real_distribution<float> Across(-1300.0f, 1300.0f), Height(100.0f, 3000.0f);
    constexpr int kScenes = 40, kPerScene = 25;
    constexpr int kShapes = int(sizeof(kDropShapes) / sizeof(kDropShapes[0]));
    int32_t nResting = 0, nOffTheBorder = 0;
    int32_t anThrough[kShapes] = {};
    for (int nScene = 0; nScene < kScenes; ++nScene)
    {
        CPhysicsScene Scene;
        struct SDropped
        {
            CPhysicsMeshDataImpl* m_pObject;
            const SDropShape* m_pShape;
            SVector3 m_vAt;
            bool m_bThrough;
            bool m_bOff;
        };
        std::vector<SDropped> aDropped;
        while (int(aDropped.size()) < kPerScene)
        {
            const float x = Across(Random);
            const float z = aDropped.size() % 3 == 0 ? x : Across(Random);
            // Clear of the step (x 500..900, z -200..200).
            const bool bStep = x > 400 && x < 1000 && z > -300 && z < 300;
            bool bNear = false;
            for (const SDropped& o : aDropped)
                bNear = bNear || std::hypot(o.m_vAt.x - x, o.m_vAt.z - z) < 150.0f;
            if (bStep || bNear)
                continue;
            const int nShape = (nScene * kPerScene + int(aDropped.size())) % kShapes;
            const SDropShape& rShape = kDropShapes[nShape];
            float afRotation[9];
            RandomRotation(Random, afRotation);
            const SVector3 vAt = {x, Height(Random), z};
            CPhysicsMeshDataImpl* p = Scene.Create(rShape.m_pfnMake(100 + nShape), x, vAt.y, z, afRotation);
            MakeFalling(p);
            aDropped.push_back({p, &rShape, vAt, false, false});
        }
        for (int nFrame = 0; nFrame < 300; ++nFrame)
        {
            Scene.Frame();
            for (SDropped& o : aDropped)
                for (int32_t b = 0; b < o.m_pObject->GetBodyCount(); ++b)
                {
                    SVector3 v;
                    o.m_pObject->GetBodyPosition(b, v);
                    const bool bOver = std::fabs(v.x) < 1990.0f && std::fabs(v.z) < 1990.0f;
                    if (!bOver && v.y >= o.m_pShape->m_fLowest - 1.0f)
                        o.m_bOff = true;
                    else if (bOver && !o.m_bOff && v.y < o.m_pShape->m_fLowest - 10.0f)
                        o.m_bThrough = true; // (a landing presses a body in by a unit or so)
                }
        }
        for (const SDropped& o : aDropped)
        {
            SVector3 v;
            const bool bResting = RestsOnTheFloor(o.m_pObject, *o.m_pShape, v);
            nResting += bResting;
            nOffTheBorder += o.m_bOff;
            if (o.m_bThrough || (!bResting && !o.m_bOff))
            {
                ++anThrough[o.m_pShape - kDropShapes];
                ADD_FAILURE() << o.m_pShape->m_szName << " dropped at (" << o.m_vAt.x << ", " << o.m_vAt.y
                              << ", " << o.m_vAt.z << ") ends at (" << v.x << ", " << v.y << ", " << v.z
                              << ")" << (o.m_bThrough ? ", below the floor on its way" : "");
            }
        }
    }
    for (int i = 0; i < kShapes; ++i)
        std::printf("%s: %d through the floor or not resting\n", kDropShapes[i].m_szName, anThrough[i]);
    std::printf("%d of %d bodies rest on the floor, %d left it over its border\n", nResting,
                kScenes * kPerScene, nOffTheBorder);
    EXPECT_EQ(nResting + nOffTheBorder, kScenes * kPerScene);
}

TEST(PhysicsBodies, MovingASleepingOrStaticBodyTakesEffect)
{
    CPhysicsScene Scene;
    // A crate asleep on the floor, lifted: it falls back.
    CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), -1000, 100, -1000);
    MakeFalling(pCrate);
    Scene.Frames(200);
    SVector3 v;
    pCrate->GetBodyPosition(0, v);
    ASSERT_NEAR(v.y, kCrateHalfHeight, 1.0f);
    ASSERT_FALSE(pCrate->GetPart(0)->m_pBody->isActive()) << "the crate should be asleep by now";
    pCrate->SetBodyPosition(0, {-1000, 400, -1000});
    Scene.Frames(90);
    pCrate->GetBodyPosition(0, v);
    EXPECT_NEAR(v.y, kCrateHalfHeight, 1.0f) << "the lifted crate fell again";

    // A static crate moved along x: its bounds follow, and a crate dropped on its new place rests on it.
    CPhysicsMeshDataImpl* pBase = Scene.Create(CrateModel(), -500, kCrateHalfHeight, 0);
    pBase->SetModeAll(e_PhysicsModeStatic, true);
    Scene.Frame();
    ASSERT_TRUE(pBase->GetPart(0)->m_pBody->isInWorld());
    pBase->SetBodyPosition(0, {-200, kCrateHalfHeight, 0});
    Scene.Frame();
    const btBroadphaseProxy* pProxy = pBase->GetPart(0)->m_pBody->getBroadphaseHandle();
    EXPECT_LT(pProxy->m_aabbMin.x(), -200.0f);
    EXPECT_GT(pProxy->m_aabbMax.x(), -200.0f);
    CPhysicsMeshDataImpl* pTop = Scene.Create(CrateModel(), -200, 300, 0);
    MakeFalling(pTop);
    Scene.Frames(150);
    pTop->GetBodyPosition(0, v);
    EXPECT_NEAR(v.y, 3.0f * kCrateHalfHeight, 2.0f);
}

// Two floating balls, one sphere 50 above its node: a joint made at a point
// between them holds them where they are.
TEST(PhysicsBodies, AJointBetweenOffCentreBodiesMovesNothing)
{
    CPhysicsScene Scene;
    Scene.m_pEngine->SetGravity({0, 0, 0});
    auto Ball = [](int32_t p_nModel, float p_fLift) {
        SPhysicsModelSource Source = CrateModel(p_nModel);
        Source.m_aParts.back() = MakePart("sphere_phy_ball", {0}, 0, p_fLift, 0);
        Source.m_aParts.back().m_fRadius = 20.0f;
        return Source;
    };
    for (float fLift : {0.0f, 50.0f})
    {
        const float z = fLift * 20.0f; // each pair apart from the other
        CPhysicsMeshDataImpl* pA = Scene.Create(Ball(70, 0.0f), 0, 300, z);
        CPhysicsMeshDataImpl* pB = Scene.Create(Ball(fLift > 0 ? 72 : 71, fLift), 100, 300, z);
        MakeFalling(pA);
        MakeFalling(pB);
        Scene.Frame();
        SVector3 a0, b0, a1, b1;
        pA->GetBodyPosition(0, a0);
        pB->GetBodyPosition(0, b0);
        btGeneric6DofConstraint* pJoint =
            Scene.m_pEngine->CreateJoint(pA, 0, pB, 0, {50, 300 + 0.5f * fLift, z});
        ASSERT_NE(pJoint, nullptr);
        Scene.Frames(60);
        pA->GetBodyPosition(0, a1);
        pB->GetBodyPosition(0, b1);
        EXPECT_LT(Distance(a0, a1), 0.5f) << "lift " << fLift;
        EXPECT_LT(Distance(b0, b1), 0.5f) << "lift " << fLift;
        Scene.m_pEngine->DestroyJoint(pJoint);
    }
}

// Damaged time steps, step parameters and gravity are refused with a report;
// the world goes on with the next good step.
TEST(PhysicsBodies, DamagedStepsAndGravityAreRefused)
{
    const float kNan = std::nanf("");
    for (float fStep : {kNan, INFINITY, -1e30f, -1.0f, 0.0f, 5.0f})
    {
        CPhysicsScene Scene;
        CPhysicsMeshDataImpl* pCrate = Scene.Create(CrateModel(), -1000, 600, 0);
        MakeFalling(pCrate);
        Scene.Frame();
        {
            WorldTest::CReportCapture Reports;
            Scene.m_pEngine->BeginStep(fStep);
            Scene.m_pEngine->EndStep();
            Scene.m_pEngine->SetStepParameters(0.0f, 3);
            Scene.m_pEngine->SetStepParameters(1.0f / 60.0f, 0);
            Scene.m_pEngine->SetGravity({0, kNan, 0});
            Scene.m_pEngine->SetGravity({0, -1e30f, 0});
            EXPECT_TRUE(Reports.Has("BeginStep refused")) << fStep;
            EXPECT_TRUE(Reports.Has("SetStepParameters refused"));
            EXPECT_TRUE(Reports.Has("SetGravity refused"));
        }
        SVector3 g;
        Scene.m_pEngine->GetGravity(g);
        EXPECT_EQ(g.y, -400.0f);
        EXPECT_EQ(Scene.m_pEngine->GetFixedStep(), 1.0f / 60.0f);
        EXPECT_EQ(Scene.m_pEngine->GetMaxSubSteps(), 3);
        Scene.Frames(120);
        SVector3 v;
        pCrate->GetBodyPosition(0, v);
        EXPECT_NEAR(v.y, kCrateHalfHeight, 1.0f) << fStep;
    }
}
