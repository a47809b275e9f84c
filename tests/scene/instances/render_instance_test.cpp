// Render instances in a world: evaluation and submission once per frame,
// collision against their CPU meshes (once per query), riding a moving
// platform, the hit ring of a character move, trigger and press events,
// node subtree transforms, lights and the material override table.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "render/engine/engine_lights.h"
#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/segment_query.h"
#include "scene/instances/character_collision.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_light.h"
#include "scene/world/collision.h"
#include "scene/world/trigger_volumes.h"
#include "scene/world/vantor_world.h"
#include "support/instance_file_writer.h"
#include "support/material_xml_writer.h"
#include "support/mesh_file_writer.h"
#include "support/render_resources_fixture.h"
#include "support/world_fixture.h"

using namespace SarvelEngine;

namespace
{

// Rows of {kind, a, b} in the order they were posted. Tests compare the whole list, so a missing,
// doubled or swapped event fails them; a test with several phases clears it in between.
std::vector<std::vector<int32_t>> g_aEvents;
// First value of a recorded row. Object and character probes post different kinds: the same press
// is e_Press from ProbeObjectGround and e_PersoPress from ProbeCharacterGround.
enum EEvent
{
    e_Press = 1,
    e_MessageIn,
    e_UnPress,
    e_PersoPress,
    e_PersoIn,
    e_PersoUnpress,
    e_VolumeEnter
};
void Record(int32_t k, int32_t a, int32_t b) { g_aEvents.push_back({k, a, b}); }
// The entries are matched to the table's fields by position. The first seven have the same
// signature, so two of them swapped would still compile and only show up as wrong kinds in the
// recorded rows. The last two answer false and record nothing.
const SCollisionScriptEvents kRecorder = {
    [](int32_t a, int32_t b) { Record(e_Press, a, b); },      [](int32_t a, int32_t b) { Record(e_MessageIn, a, b); },
    [](int32_t a, int32_t b) { Record(e_UnPress, a, b); },    [](int32_t a, int32_t b) { Record(e_PersoPress, a, b); },
    [](int32_t a, int32_t b) { Record(e_PersoIn, a, b); },    [](int32_t a, int32_t b) { Record(e_PersoUnpress, a, b); },
    [](int32_t a, int32_t b) { Record(e_VolumeEnter, a, b); }, [](int32_t, int32_t) { return false; },
    [](int32_t, int32_t) { return false; }};

// Moves an instance along x each frame: the moving platform of the tests.
struct STestMover
{
    // Not owned: the world's instance table deletes it.
    CSarvelInstance* m_pInstance;
    float m_fSpeed;
    // The position changes first, so that the cell is worked out from the new place. The engine
    // frame advances last, so the next evaluation is a fresh one and not the result kept from the
    // previous frame.
    void Step()
    {
        m_pInstance->m_vPosition.x += m_fSpeed;
        m_pInstance->UpdateWorldCell(nullptr);
        EngineUpdate(true);
    }
};

class RenderInstanceTest : public ::testing::Test
{
  protected:
    // The world needs its geometry and instance table before Place can put anything in it. The 16
    // slots cover the low parts of the ids the tests place, such as 3 for 0x04000003. Hit ring and
    // event list are emptied so that nothing carries over from the test before.
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld(nullptr);
        ASSERT_TRUE(m_pWorld->SetGeometry(WorldTest::TwoCellWorld()));
        m_pWorld->AllocateInstanceTable(16);
        GetCollisionHitRing().Reset();
        SetCollisionScriptEvents(&kRecorder);
        g_aEvents.clear();
        EngineUpdate(true);
    }
    // The dynamic collision list refers to instances that the world's table owns, so it is cleared
    // before the world is deleted. This also runs when an ASSERT in SetUp stopped early; m_pWorld
    // is then possibly still null, which delete accepts.
    void TearDown() override
    {
        SetCollisionScriptEvents(nullptr);
        ClearDynamicCollisionList();
        delete m_pWorld; // with the instances of its table

    }
    // Writes the file into the scope's data folder, then loads it by its bare name. A failed write
    // is reported with EXPECT, since ASSERT cannot be used in a function that returns a value;
    // callers check that the returned index is not negative.
    int32_t LoadBoxModel(const std::string& p_sFile, const std::vector<InstanceTest::SBoxPart>& p_aParts)
    {
        EXPECT_TRUE(InstanceTest::SaveBytes(m_Scope.Data(p_sFile), InstanceTest::BuildBoxModel(p_aParts)));
        return LoadMeshFile(p_sFile.c_str());
    }
    // Both the material and the mesh are on disk before the load starts.
    int32_t LoadCrate()
    {
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "default";
        EXPECT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Default.mat"), MaterialTest::MaterialXmlText(Xml)));
        EXPECT_TRUE(InstanceTest::SaveBytes(m_Scope.Data("crate.msh"), MeshTest::BuildCrateMesh()));
        return LoadMeshFile("crate.msh");
    }
    // A render instance in the world table (which owns it), its placement
    // cell and the dynamic collision list.
    CSarvelInstance* Place(uint32_t p_nId, int32_t p_nModel, const SVector3& p_rPosition)
    {
        auto* p = new CSarvelInstance();
        // The id comes before SetInstance, which has no other argument to tell it the slot, and
        // the model comes before Init.
        p->m_nId = p_nId;
        p->SetModel(p_nModel);
        p->Init();
        p->m_vPosition = p_rPosition;
        // Needs the position set just above; the cell is looked up from it.
        p->AddToWorldCell(nullptr);
        EXPECT_TRUE(m_pWorld->SetInstance(p));
        EXPECT_TRUE(AddToDynamicCollisionList(p));
        return p;
    }
    // As a fixture member it outlives TearDown, so the resources still exist while the world and
    // its instances are deleted.
    ResourceTest::CResourceScope m_Scope;
    CVantorWorld* m_pWorld = nullptr;
};

// A slab 400 units square with its top at y = 20. Placed at x = -800 it covers x from -1000 to
// -600, which the probe points below rely on.
const InstanceTest::SBoxPart kPlatformPart = {"poly_col_platform", {-200, 0, -200}, {200, 20, 200}};

} // namespace

TEST_F(RenderInstanceTest, EvaluatedAndSubmittedOncePerFrame)
{
    const int32_t m = LoadCrate();
    ASSERT_GE(m, 0);
    CSarvelInstance* p = Place(0x04000001, m, {10, 0, 0});
    EXPECT_EQ(p->m_nFlags & kVantorKindMask, uint32_t(e_VantorKindRenderInstance));
    EXPECT_TRUE(p->m_nFlags & 0x20u);
    ASSERT_NE(p->GetAnimPlayer(), nullptr);
    EXPECT_EQ(p->GetAnimPlayer()->GetLayerCount(), SarvelEngine::kAnimDefaultLayers);
    const int32_t nSubmitted = GetPolygonalSubmissionCount(m);
    // The first call evaluates and submits. The second asks for submission again within the same
    // frame and must add nothing, hence the count of + 1.
    p->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
    p->UpdateVisual(kVisualSubmit);
    EXPECT_EQ(GetPolygonalSubmissionCount(m), nSubmitted + 1);
    const SSarvelRenderRecord& R = p->GetRenderRecord();
    EXPECT_EQ(R.m_nFrame, GetEngineFrameCounter());
    EXPECT_EQ(R.m_nInstanceId, 0x04000001u);
    EXPECT_FLOAT_EQ(R.m_afCentre[0], 10.0f);
    EXPECT_FLOAT_EQ(R.m_fRadius, GetPolygonalRadius(m));
    ASSERT_EQ(R.m_aSkinMatrices.size(), 1u);
    // Column 3 holds the translation, so the instance's x of 10 shows up in the palette that is
    // submitted.
    EXPECT_FLOAT_EQ(R.m_pPalette[0].m_af[0][3], 10.0f);
    EngineUpdate(true);
    p->UpdateVisual(kVisualSubmit);
    EXPECT_EQ(GetPolygonalSubmissionCount(m), nSubmitted + 2);
    // Faded out: evaluated, not submitted. Without a model: nothing at all.
    EngineUpdate(true);
    p->m_fFade = 1.0f;
    // Only submission is asked for, yet the evaluated frame moves on to the current one: a submit
    // request brings the pose up to date by itself.
    p->UpdateVisual(kVisualSubmit);
    EXPECT_EQ(GetPolygonalSubmissionCount(m), nSubmitted + 2);
    EXPECT_EQ(p->m_nEvaluatedFrame, GetEngineFrameCounter());
    // Index -1 means no model. The instance can still be placed and listed, but it is never
    // evaluated and does not collide.
    CSarvelInstance* pNone = Place(0x04000002, -1, {0, 0, 0});
    pNone->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
    EXPECT_EQ(pNone->m_nEvaluatedFrame, kSarvelNeverEvaluated);
    EXPECT_FALSE(pNone->IsCollidable());
}

TEST_F(RenderInstanceTest, GroundProbeHitsTheCPUMeshOncePerQuery)
{
    const int32_t m = LoadBoxModel("platform.msh", {kPlatformPart});
    ASSERT_GE(m, 0);
    CSarvelInstance* p = Place(0x04000003, m, {-800, 0, 0});
    // Reached through both collision cells' static lists and the dynamic list: tested once.
    ASSERT_TRUE(m_pWorld->SetStaticReferences({AllCollisionsQueryId(3), AllCollisionsQueryId(3)}, {1, 1}));
    // The difference is checked, not the total, so queries made earlier do not matter. Two static
    // references plus the entry made by Place would give + 3 without the once-per-query rule.
    const uint32_t nQueries = GetSegmentQueryCount();
    ProbeGround({-800, 100, 0}, -1);
    EXPECT_EQ(GetSegmentQueryCount(), nQueries + 1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_EQ(g_CollisionResult.m_nInstance, 3);
    EXPECT_EQ(g_CollisionResult.m_nInstancePart, 0);
    EXPECT_NEAR(g_CollisionResult.m_fGroundHeight, 20.0f, 0.01f);
    EXPECT_NEAR(g_CollisionResult.m_vNormal.y, 1.0f, 1e-5f);
    // A segment through it, and one beside it.
    CollideSegment({-800, 100, 0}, {-800, -50, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    // The distance is a fraction of the segment, not a length: from y = 100 down to -50 is 150
    // units, and the top at y = 20 is met after 80 of them.
    EXPECT_NEAR(g_CollisionResult.m_fDistance, 80.0f / 150.0f, 1e-4f);
    // x = -300 lies 300 units beyond the platform's edge at -600, so only the world's face is left
    // to hit.
    ProbeGround({-300, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    // Collisions off: the floor below.
    p->m_nFlags |= kVantorFlagNoCollision;
    ProbeGround({-800, 100, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionFace);
    EXPECT_NEAR(g_CollisionResult.m_fGroundHeight, 0.0f, 0.01f);
}

TEST_F(RenderInstanceTest, ACharacterOnAMovingPlatformRidesIt)
{
    const int32_t m = LoadBoxModel("platform.msh", {kPlatformPart});
    ASSERT_GE(m, 0);
    CSarvelInstance* pPlatform = Place(0x04000004, m, {-800, 0, 0});
    STestMover Mover = {pPlatform, 10.0f};
    CGroundContact Contact;
    SVector3 vFoot = {-820, 20, 30};
    // The probe starts one unit above the foot, which stands exactly on the platform's top at y =
    // 20.
    ASSERT_EQ(Contact.ProbeCharacterGround({vFoot.x, vFoot.y + 1.0f, vFoot.z}, 1.0f, 5, nullptr), 1);
    EXPECT_EQ(Contact.m_nState, e_GroundAttached);
    EXPECT_EQ(Contact.m_pInstance, pPlatform);
    EXPECT_EQ(Contact.m_nFace, 0);
    SVector3 vMotion;
    // Nothing has moved since the contact was made, so the first motion is zero; it is measured
    // from the moment of attachment.
    Contact.GetGroundMotion(vMotion);
    EXPECT_NEAR(vMotion.x, 0.0f, 1e-4f);
    for (int nFrame = 0; nFrame < 3; ++nFrame)
    {
        Mover.Step();
        Contact.GetGroundMotion(vMotion);
        std::printf("frame %d: ground motion (%g, %g, %g)\n", nFrame, vMotion.x, vMotion.y, vMotion.z);
        EXPECT_NEAR(vMotion.x, 10.0f, 1e-3f);
        EXPECT_NEAR(vMotion.y, 0.0f, 1e-3f);
        // The mover rides: the foot moves with the ground, then probes again.
        vFoot = {vFoot.x + vMotion.x, vFoot.y + vMotion.y, vFoot.z + vMotion.z};
        // Foot and platform have both moved by 10, so the probe lands on the same spot of the
        // platform: in the first pass the foot goes from -820 to -810 and the platform's centre
        // from -800 to -790.
        ASSERT_EQ(Contact.ProbeCharacterGround({vFoot.x, vFoot.y + 1.0f, vFoot.z}, 1.0f, 5, nullptr), 1);
        EXPECT_EQ(Contact.m_pInstance, pPlatform);
    }
    // Three frames of 10 units: -820 + 30.
    EXPECT_NEAR(vFoot.x, -790.0f, 1e-3f);
    // Held by its owner, the contact stays attached where it was.
    Contact.m_nState = e_GroundHeld;
    // After three steps the platform covers x from -970 to -570, so a real probe at -1500 would
    // find the floor. In the held state the contact is kept and reported without looking there.
    EXPECT_EQ(Contact.ProbeCharacterGround({-1500, 1, 0}, 1.0f, 5, nullptr), 1);
    EXPECT_EQ(Contact.m_pInstance, pPlatform);
}

TEST_F(RenderInstanceTest, TheHitRingReportsEachTouchedInstanceOnceNewestFirst)
{
    // A: a block beside the path; B: a block ahead of it; C: far away.
    const int32_t mA = LoadBoxModel("a.msh", {{"poly_col_a", {0, 0, 30}, {120, 200, 80}}});
    // The move aims for x = 60. A body reaching 40 units sideways would overlap B, which starts at
    // x = 90, and A, which starts at z = 30, by 10 units each.
    const int32_t mB = LoadBoxModel("b.msh", {{"poly_col_b", {90, 0, -20}, {150, 200, 20}}});
    const int32_t mC = LoadBoxModel("c.msh", {{"poly_col_c", {-1500, 0, -100}, {-1400, 200, 100}}});
    ASSERT_GE(mC, 0);
    Place(0x04000005, mA, {0, 0, 0});
    Place(0x04000006, mB, {0, 0, 0});
    Place(0x04000007, mC, {0, 0, 0});
    SVector3 vOut;
    MoveCharacter(vOut, {0, 0, 0}, {60, 0, 0}, 40, 160, 20, 1000, 0, nullptr, -2);
    std::printf("foot at (%g, %g, %g)\n", vOut.x, vOut.y, vOut.z);
    EXPECT_LT(vOut.x, 55.0f); // held back by B
    EXPECT_LT(vOut.z, -5.0f); // pushed away from A
    CCollisionHitRing& Ring = GetCollisionHitRing();
    // FirstHit restarts the walk and -1 ends it, so the ring can be read again after each move.
    std::vector<int32_t> an;
    for (int32_t n = Ring.FirstHit(); n != -1; n = Ring.NextHit())
        an.push_back(n);
    // The ring gives the low part of the ids. B (6) was entered after A (5), and C (7) is absent.
    EXPECT_EQ(an, (std::vector<int32_t>{6, 5}));
    // The next query starts empty.
    MoveCharacter(vOut, {-1000, 0, 0}, {-990, 0, 0}, 40, 160, 20, 10, 0, nullptr, -2);
    // The nearest block, C, ends at x = -1400, some 400 units from this move.
    EXPECT_EQ(Ring.FirstHit(), -1);
}

TEST_F(RenderInstanceTest, TriggerPartsAndScriptSurfacesPostTheirEvents)
{
    // One model with two parts: a plate up to y = 10, and a trigger zone above it from 10 to 200.
    const int32_t m = LoadBoxModel("pad.msh", {{"poly_col_script_pad", {-100, 0, -100}, {100, 10, 100}},
                                              {"convex_vol_script_zone", {-100, 10, -100}, {100, 200, 100}}});
    ASSERT_GE(m, 0);
    CSarvelInstance* p = Place(0x04000008, m, {-1000, 0, 0});
    // One script block per part, in part order: the plate posts 17 and the zone 42.
    p->m_anScriptBlocks = {17, 42};
    CVantorInstance Other;
    Other.m_nId = 0x01000009;
    EXPECT_TRUE(p->CheckVolumeTrigger({-1000, 50, 0}, &Other));
    // A new visit number makes the next check a visit of its own, so its false answer comes from
    // the height of 300, above the zone's top at 200.
    ++m_pWorld->m_nInstanceVisitCounter;
    EXPECT_FALSE(p->CheckVolumeTrigger({-1000, 300, 0}, &Other));
    ASSERT_EQ(g_aEvents.size(), 1u);
    // The last value is the low part of the other instance's id, 0x01000009.
    EXPECT_EQ(g_aEvents[0], (std::vector<int32_t>{e_VolumeEnter, 42, 9}));
    // Standing on the script surface: press, then message-in, then unpress on the floor.
    g_aEvents.clear();
    CGroundContact Contact;
    // One contact serves all three probes because the events depend on what it stood on before.
    // -1000 and -990 are both on the plate, giving press and then message-in; -1500 is off it,
    // giving unpress.
    EXPECT_EQ(Contact.ProbeCharacterGround({-1000, 11, 0}, 1.0f, 9, nullptr), 1);
    EXPECT_EQ(Contact.ProbeCharacterGround({-990, 11, 0}, 1.0f, 9, nullptr), 1);
    EXPECT_EQ(Contact.ProbeCharacterGround({-1500, 1, 0}, 1.0f, 9, nullptr), 1);
    EXPECT_EQ(Contact.m_nState, e_GroundLevel);
    const std::vector<std::vector<int32_t>> aWanted = {
        {e_PersoPress, 17, 9}, {e_PersoIn, 17, 9}, {e_PersoUnpress, 17, 9}};
    EXPECT_EQ(g_aEvents, aWanted);
    // Thrown objects use the object events; leaving the ground unpresses.
    g_aEvents.clear();
    EXPECT_EQ(Contact.ProbeObjectGround({-1000, 11, 0}, 1.0f, 3), 1);
    // At y = 50 the object is 40 units above the plate: the probe finds no ground and returns 0,
    // and that alone releases the surface.
    EXPECT_EQ(Contact.ProbeObjectGround({-1000, 50, 0}, 1.0f, 3), 0);
    const std::vector<std::vector<int32_t>> aObject = {{e_Press, 17, 3}, {e_UnPress, 17, 3}};
    EXPECT_EQ(g_aEvents, aObject);
}

TEST_F(RenderInstanceTest, TheWorldsTriggerWalkReachesEngineInstances)
{
    const int32_t m = LoadBoxModel("zone.msh", {{"convex_vol_script_zone", {-100, 10, -100}, {100, 200, 100}}});
    ASSERT_GE(m, 0);
    CSarvelInstance* p = Place(0x04000008, m, {-1000, 0, 0});
    p->m_anScriptBlocks = {42};
    // What the game installs at start; the walk goes through the dynamic collision list.
    SetRenderInstanceTrigger(&TestRenderInstanceTrigger);
    // This call must post nothing and the next one exactly one event, so the size of 1 checked
    // below covers both.
    CheckTriggerVolumesEx({-1000, 300, 0}, -1, 0x01000009); // above the zone
    CheckTriggerVolumesEx({-1000, 50, 0}, -1, 0x01000009);
    // Removed before the ASSERT, which would leave the test at once and keep the hook installed
    // for later tests.
    SetRenderInstanceTrigger(nullptr);
    ASSERT_EQ(g_aEvents.size(), 1u);
    EXPECT_EQ(g_aEvents[0], (std::vector<int32_t>{e_VolumeEnter, 42, 9}));
}

TEST_F(RenderInstanceTest, NodeSubtreeTransformMovesTheCollisionToo)
{
    const int32_t m = LoadCrate();
    ASSERT_GE(m, 0);
    CSarvelInstance* p = Place(0x04000002, m, {-1000, 0, 0});
    // Within the instance's bounding sphere: half a unit along -x and up.
    SMatrix34 M = {{{1, 0, 0, -1000.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}}};
    // The matrix is in world space: -1000.5 already contains the instance's own x of -1000. The
    // record shows it at once, with no UpdateVisual call in between.
    p->SetNodeSubtreeTransform(0, M);
    const SSarvelRenderRecord& R = p->GetRenderRecord();
    EXPECT_FLOAT_EQ(R.m_aNodeMatrices[0].m_af[0][3], -1000.5f);
    EXPECT_FLOAT_EQ(R.m_aSkinMatrices[0].m_af[1][3], 0.5f);
    ProbeGround({-1000.5f, 10, 0}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    // The crate's top is 1 unit above its node, and the node was raised by 0.5. A probe against
    // the unmoved crate would give 1.0.
    EXPECT_NEAR(g_CollisionResult.m_fGroundHeight, 1.5f, 1e-3f);
    SVector3 vLocal, vBack;
    ASSERT_TRUE(p->TransformToPartNode({-1000.5f, 1.5f, 0.5f}, vLocal, 0));
    // The world point minus the node's translation: (-1000.5, 1.5, 0.5) becomes (0, 1, 0.5).
    EXPECT_NEAR(vLocal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(vLocal.x, 0.0f, 1e-3f);
    ASSERT_TRUE(p->TransformFromPartNode(vLocal, vBack, 0));
    EXPECT_NEAR(vBack.x, -1000.5f, 1e-3f);
    EXPECT_FALSE(p->TransformFromPartNode(vLocal, vBack, 5)); // no such part
}

TEST_F(RenderInstanceTest, MaterialOverridesAndPartFlags)
{
    const int32_t m = LoadCrate();
    ASSERT_GE(m, 0);
    CSarvelInstance* p = Place(0x04000002, m, {0, 0, 0});
    // The second argument is a bit mask, not a bit number: 1 and 4 give 5, and clearing 1 leaves
    // 4.
    p->SetNodeFlag(0, 1, true);
    p->SetNodeFlag(0, 4, true);
    p->SetNodeFlag(0, 1, false);
    p->SetNodeFlag(7, 1, true); // beyond the parts: ignored
    EXPECT_EQ(p->GetNodeFlags(0), 4);
    CreateMaterialOverrideTable(4);
    // The row has one entry per part of the model. The crate has a single part, so index 1 is
    // already outside it.
    AllocNodeMaterialOverrides(0x04000002, m);
    // Only the address serves as the override; the value is not read.
    const int nTag = 0;
    // When setting, -1 stands for every part. When reading, it is just an index out of range and
    // gives null.
    SetNodeMaterialOverride(&nTag, 0x04000002, -1);
    EXPECT_EQ(GetNodeMaterialOverride(0x04000002, 0), &nTag);
    EXPECT_EQ(GetNodeMaterialOverride(0x04000002, 1), nullptr); // beyond the row
    EXPECT_EQ(GetNodeMaterialOverride(0x04000002, -1), nullptr);
    EXPECT_EQ(GetNodeMaterialOverride(kVantorInstanceNoId, 0), nullptr);
    SetNodeMaterialOverride(&nTag, kVantorInstanceNoId, -1); // outside the table: nothing
    // A null override clears the entry again.
    SetNodeMaterialOverride(nullptr, 0x04000002, 0);
    EXPECT_EQ(GetNodeMaterialOverride(0x04000002, 0), nullptr);
    DestroyMaterialOverrideTable();
    // Reading stays allowed without a table and gives null.
    EXPECT_EQ(GetNodeMaterialOverride(0x04000002, 0), nullptr);
}

TEST(SarvelLightTest, SwitchingOffKeepsTheIntensity)
{
    CSarvelInstanceLight Light;
    Light.SetIntensity(2.0f);
    Light.SwitchOff();
    EXPECT_EQ(Light.GetIntensity(), 0.0f);
    Light.SetIntensity(3.0f);
    Light.SwitchOff(); // twice: the saved value stays
    EXPECT_EQ(Light.GetIntensity(), 0.0f);
    Light.SwitchOn();
    // The 3 set last comes back, not the 2 that was current at the first switch-off.
    EXPECT_EQ(Light.GetIntensity(), 3.0f);
    Light.SetPosition(1, 2, 3, 0);
    EXPECT_EQ(Light.m_vPosition.y, 2.0f);
    float af[4];
    Light.GetUpVector(af);
    EXPECT_EQ(af[1], 1.0f);
    // The qualified name calls the base class's own version, even where a derived class overrides
    // it.
    EXPECT_EQ(Light.CSarvelBaseLight::GetIndex(), -1);
}
