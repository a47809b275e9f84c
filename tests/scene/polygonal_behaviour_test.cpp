// Scenario tests on the sample level (data/Levels/Sample): the placed objects
// take messages, move along their paths, collide while animated, are lit by
// the level's lights, are hidden by a room link and are submitted as draw
// items. Each prints what it found. (The doorway's trigger volume reaching
// the level script is tested with the script's tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "scene/instances/character_collision.h"
#include "scene/model/level_model_store.h"
#include "scene/model/model_drawing.h"
#include "scene/world/collision.h"
#include "scene/world/light_system.h"
#include "scene/world/room_links.h"
#include "scene/world/trigger_volumes.h"
#include "scene/world/vantor_world.h"
#include "platform/script_message.h"

namespace
{
// Plays short scenes on the sample level and compares the outcome with positions, angles and lists
// worked out by hand. The fixture loads the world, clock, models, lights and room links afresh for
// each test. A test typically sends a script message to an instance, sets the game time with
// Frame, and then lets UpdateVisual or a collision query bring the instance to that time before
// reading it. Collision results, the dynamic collision list, message reports and the draw context
// are global, so tests clear or reset them where they matter.
constexpr uint32_t kDoor = 0x01000001u;
constexpr uint32_t kPlatform = 0x01000004u;
constexpr uint32_t kCrate = 0x01000006u;
constexpr uint32_t kHall = 0x01000007u;

// For a turn about y the first column holds the cosine in row 0 and minus the sine in row 2, hence
// the sign: 0.707 and -0.707 give 45 degrees. The result lies between -180 and 180.
float YawDegrees(const SMatrix34& m) { return std::atan2(-m.m_af[2][0], m.m_af[0][0]) * 180.0f / 3.14159265f; }

// Arguments start at slot 1 and slot 0 stays zero. m_nArgc counts slot 0 too, so three arguments
// give 4 and an empty list gives 1.
SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
{
    SScriptMessage m = {};
    m.m_nCode = p_nCode;
    int32_t i = 1;
    for (int32_t a : p_anArgs)
        m.m_anArgs[i++] = a;
    m.m_nArgc = i;
    return m;
}

// Looks for the text anywhere in the reports gathered since the last ClearInstanceMessageReports,
// so clear them before the message under test.
bool Reported(const char* p_szText)
{
    for (const std::string& s : GetInstanceMessageReports())
        if (s.find(p_szText) != std::string::npos)
            return true;
    return false;
}

class PolygonalBehaviourTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld("Levels/Sample/Sample");
        // A failed ASSERT here leaves SetUp early: the test body is skipped, but TearDown still
        // runs.
        ASSERT_FALSE(m_pWorld->m_aFaces.empty()) << "the sample level is not built";
        ASSERT_TRUE(m_pWorld->LoadVisibility("Levels/Sample/Sample"));
        m_pWorld->ResetZoneLinks();
        m_pClock = new CGameClock(0, 0, 4096, nullptr);
        m_pStore = new CVantorInstancePolygonalManager("Levels/Sample/Sample");
        m_pLights = new CVantorLightSystem("Levels/Sample/Sample");
        m_pLights->PlaceLights();
        m_pLights->CreateShadowCasterRing(kShadowCasterRingSize);
        m_nLinks = LoadRoomLinks("Levels/Sample/Sample");
        ClearInstanceMessageReports();
        Frame(0.0f);
    }
    // Undoes SetUp in reverse order of creation. The draw context goes first because a test may
    // have set it to a local of its own, which no longer exists at this point.
    void TearDown() override
    {
        SetModelDrawContext(nullptr);
        delete m_pLights;
        delete m_pStore;
        delete m_pClock;
        delete m_pWorld;
        SetDataRoot(nullptr);
    }
    // Takes an absolute game time, not a step: calling it twice with 0.3 gives two frames at the
    // same moment. It only moves the clock; the instances catch up when they are evaluated or
    // queried.
    void Frame(float p_fTime)
    {
        ++m_pClock->m_nFrameCount;
        m_pClock->m_fGameTime = p_fTime;
        m_pClock->ReleaseTransforms();
    }
    // The cast is unchecked, so use this for model instances only. Lights and camera points are
    // fetched with GetInstance directly.
    CInstance_Polygonal* Get(uint32_t p_nId) { return static_cast<CInstance_Polygonal*>(m_pWorld->GetInstance(p_nId)); }
    // Evaluates the pose first, since the leaf's matrix at node 1 is otherwise that of an earlier
    // time. The absolute value makes an open door read 90 whichever way it swings.
    float DoorYaw()
    {
        CInstance_Polygonal* p = Get(kDoor);
        p->UpdateVisual(kVisualEvaluatePose);
        return std::fabs(YawDegrees(*p->GetNodeMatrix(1)));
    }

    // Null until SetUp reaches them, so TearDown can delete them even after SetUp stopped halfway.
    CVantorWorld* m_pWorld = nullptr;
    CGameClock* m_pClock = nullptr;
    CVantorInstancePolygonalManager* m_pStore = nullptr;
    CVantorLightSystem* m_pLights = nullptr;
    int32_t m_nLinks = 0;
};
} // namespace

// OnScriptMessage returns true when the message has to wait and be offered again, false when it is
// done with. The test plays the sender's part and repeats message 7 until it is taken.
TEST_F(PolygonalBehaviourTest, MessageSevenWaitsUntilThePlayedAnimationEnds)
{
    CInstance_Polygonal* pDoor = Get(kDoor);
    ASSERT_NE(pDoor, nullptr);
    EXPECT_FALSE(pDoor->OnScriptMessage(Message(3, {0, 1, 100}))); // open in one second
    const SScriptMessage Close = Message(7, {0, 0, 100});
    // The door turns 90 degrees in one second, so it is at 45 after half of it. Closing is taken
    // at 1.0, which puts it back at 45 at 1.5 and shut at 2.0.
    struct
    {
        float t, yaw;
        bool kept;
    } kFrames[] = {{0.0f, 0, true}, {0.5f, 45, true}, {1.0f, 90, false}, {1.5f, 45, false}, {2.0f, 0, false}};
    bool bClosing = false;
    for (const auto& f : kFrames)
    {
        // SetUp has already run the frame at time 0.
        if (f.t > 0.0f)
            Frame(f.t);
        // The pose is evaluated before the message is offered, so the answer belongs to this
        // frame's time.
        const float fYaw = DoorYaw();
        bool bKept = false;
        if (!bClosing)
        {
            // Once taken, the message is not sent again.
            bKept = pDoor->OnScriptMessage(Close);
            bClosing = !bKept;
        }
        std::printf("t %.1f: door yaw %.2f, ended %d, message 7 %s\n", f.t, fYaw, pDoor->m_bEnded,
                    bKept ? "kept" : "taken");
        EXPECT_NEAR(fYaw, f.yaw, 0.05f);
        // Later frames send nothing, and bKept is then only its initial value.
        if (f.t <= 1.0f)
            EXPECT_EQ(bKept, f.kept);
    }
    // With the closing played to its end the animation no longer advances.
    EXPECT_LT(pDoor->m_fRate, 0.01f);
}

// Frames are repeated at the same time on purpose: with no time passing, a change of angle could
// only come from the message itself.
TEST_F(PolygonalBehaviourTest, PlayingOnceTurnsRoundInPlaceAndShortLengthsHold)
{
    CInstance_Polygonal* pDoor = Get(kDoor);
    pDoor->OnScriptMessage(Message(3, {0, 1, 100}));
    Frame(0.3f);
    // About 27 degrees: 0.3 s into a turn of 90 degrees a second.
    const float fBefore = DoorYaw();
    // The same message again changes nothing; the other way turns round in place.
    pDoor->OnScriptMessage(Message(3, {0, 1, 100}));
    Frame(0.3f);
    EXPECT_NEAR(DoorYaw(), fBefore, 0.05f);
    pDoor->OnScriptMessage(Message(3, {0, 0, 100}));
    Frame(0.3f);
    EXPECT_NEAR(DoorYaw(), fBefore, 0.05f) << "no jump when turning round";
    Frame(0.5f);
    // 0.2 s of closing at 90 degrees a second takes off 18 degrees.
    EXPECT_NEAR(DoorYaw(), fBefore - 18.0f, 0.1f);
    // A length of 0.1 s or less holds the animation at its end.
    pDoor->OnScriptMessage(Message(3, {0, 1, 10}));
    Frame(0.6f);
    // The message came at 0.5 with a length of 0.1 s, and the door stands fully open at 0.6.
    // Animation 0 stays current with a rate of exactly 0.
    EXPECT_NEAR(DoorYaw(), 90.0f, 0.05f);
    EXPECT_EQ(pDoor->m_nCurrentAnimation, 0);
    EXPECT_EQ(pDoor->m_fRate, 0.0f);
}

TEST_F(PolygonalBehaviourTest, MessageTenCarriesThePlatformAroundItsPolyline)
{
    CInstance_Polygonal* p = Get(kPlatform);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->GetPolylineMover(), nullptr);
    // The path is a closed square with corners at plus and minus 600: four sides of 1200.
    EXPECT_NEAR(p->GetPolylineMover()->m_fWalkLength, 4800.0f, 0.01f);
    p->OnScriptMessage(Message(10, {1, 400})); // forwards, 4 s
    // 4800 in 4 s is 1200 a second, one side per second, so after 0.5 s the platform is halfway
    // along the first side. The row at 6 s shows that it stays at the end instead of starting
    // another round.
    const struct
    {
        float t, x, z;
    } kFrames[] = {{0, -600, -600}, {0.5f, 0, -600}, {1, 600, -600}, {2, 600, 600},
                   {3, -600, 600},  {4, -600, -600}, {6, -600, -600}};
    for (const auto& f : kFrames)
    {
        Frame(f.t);
        // The mover writes m_vPosition during this call, so the position must be read after it.
        p->UpdateVisual(kVisualEvaluatePose);
        std::printf("t %.1f: platform at (%g %g %g), moving %d\n", f.t, p->m_vPosition.x, p->m_vPosition.y,
                    p->m_vPosition.z, p->GetPolylineMover()->IsMoving());
        EXPECT_NEAR(p->m_vPosition.x, f.x, 0.05f);
        EXPECT_NEAR(p->m_vPosition.z, f.z, 0.05f);
        EXPECT_NEAR(p->m_vPosition.y, 100.0f, 0.01f);
    }
    EXPECT_FALSE(p->GetPolylineMover()->IsMoving());
    EXPECT_TRUE(p->m_nFlags & kVantorFlagAlwaysVisible);
    // Backwards: from the end the other way, then paused and resumed in place.
    p->OnScriptMessage(Message(10, {0, 400}));
    // The message was sent at 6 s. One second backwards from (-600, -600) covers the last side in
    // reverse and ends at (-600, 600).
    Frame(7.0f);
    p->UpdateVisual(kVisualEvaluatePose);
    EXPECT_NEAR(p->m_vPosition.x, -600.0f, 0.05f);
    EXPECT_NEAR(p->m_vPosition.z, 600.0f, 0.05f);
    p->OnScriptMessage(Message(12, {}));
    // Two seconds pass while paused and must not count. Had the platform kept moving, it would now
    // be two sides further, at (600, -600).
    Frame(9.0f);
    p->OnScriptMessage(Message(17, {}));
    p->UpdateVisual(kVisualEvaluatePose);
    EXPECT_NEAR(p->m_vPosition.x, -600.0f, 0.05f);
    EXPECT_NEAR(p->m_vPosition.z, 600.0f, 0.05f);
    // The ground probe finds the moved platform's top (moving objects are in
    // the frame's dynamic collision list).
    ClearDynamicCollisionList();
    ASSERT_TRUE(AddToDynamicCollisionList(p));
    // The probe starts at y 300, above the platform. The platform's origin is at y 100 and its top
    // at 110, which is the height expected.
    ProbeGround({-600.0f, 300.0f, 600.0f}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
    EXPECT_NEAR(g_CollisionResult.m_fGroundHeight, 110.0f, 0.01f);
}

// The ground contact remembers the instance it stands on and later reports how far that instance
// has carried it.
TEST_F(PolygonalBehaviourTest, ACharacterOnTheMovingPlatformRidesIt)
{
    CInstance_Polygonal* p = Get(kPlatform);
    ASSERT_NE(p, nullptr);
    p->OnScriptMessage(Message(10, {1, 400}));
    Frame(0.1f);
    p->UpdateVisual(kVisualEvaluatePose);
    // The list is not part of the fixture, so whatever an earlier test left in it is dropped
    // first.
    ClearDynamicCollisionList();
    ASSERT_TRUE(AddToDynamicCollisionList(p));
    // A copy, because the instance's own position changes below.
    const SVector3 vStart = p->m_vPosition;
    CGroundContact Contact;
    // The feet are at y 111, one above the platform's top, close enough to attach.
    ASSERT_EQ(Contact.ProbeCharacterGround({vStart.x, 111.0f, vStart.z}, 1.0f, 5, nullptr), 1);
    ASSERT_EQ(Contact.m_nState, e_GroundAttached);
    ASSERT_EQ(Contact.m_pInstance, p);
    // A tenth of a second later the platform is 120 further along x: so is the ground under the feet.
    Frame(0.2f);
    SVector3 vMotion = {0, 0, 0};
    // No UpdateVisual follows Frame(0.2f), so this call has to bring the platform to the new time
    // itself. The checks below read m_vPosition only after it.
    Contact.GetGroundMotion(vMotion);
    std::printf("platform (%g, %g) -> (%g, %g), ground motion (%g, %g, %g)\n", vStart.x, vStart.z, p->m_vPosition.x,
                p->m_vPosition.z, vMotion.x, vMotion.y, vMotion.z);
    // Makes sure the platform really moved; otherwise the comparisons below would also hold with
    // both sides at zero.
    EXPECT_GT(p->m_vPosition.x - vStart.x, 100.0f);
    EXPECT_NEAR(vMotion.x, p->m_vPosition.x - vStart.x, 0.05f);
    EXPECT_NEAR(vMotion.y, 0.0f, 0.01f);
    EXPECT_NEAR(vMotion.z, p->m_vPosition.z - vStart.z, 0.05f);
    ClearDynamicCollisionList();
}

TEST_F(PolygonalBehaviourTest, ASegmentThroughTheDoorHitsItWhileClosedAndPassesOnceOpen)
{
    CollideSegment({0.0f, 100.0f, 700.0f}, {0.0f, 100.0f, 900.0f}, -1);
    // A reference to the global result, so r shows the outcome of whichever query ran last.
    const SCollisionResult& r = g_CollisionResult;
    std::printf("closed: kind %d, instance %d, part %d, fraction %g, normal (%g %g %g)\n", r.m_nKind, r.m_nInstance,
                r.m_nInstancePart, r.m_fDistance, r.m_vNormal.x, r.m_vNormal.y, r.m_vNormal.z);
    EXPECT_EQ(r.m_nKind, e_CollisionInstance);
    // The number in the low bits of the door's id 0x01000001.
    EXPECT_EQ(r.m_nInstance, 1);
    EXPECT_EQ(r.m_nInstancePart, 0);
    // The leaf's near face is at z 795, 95 along a segment of 200: a fraction of 0.475.
    EXPECT_NEAR(r.m_fDistance, (795.0f - 700.0f) / 200.0f, 1e-4f);
    EXPECT_NEAR(r.m_vNormal.z, -1.0f, 1e-4f);
    // A segment starting inside the leaf reports it at distance 0.
    CollideSegment({0.0f, 100.0f, 800.0f}, {0.0f, 100.0f, 900.0f}, -1);
    EXPECT_EQ(r.m_nKind, e_CollisionInstance);
    EXPECT_EQ(r.m_fDistance, 0.0f);
    Get(kDoor)->OnScriptMessage(Message(3, {0, 1, 100}));
    // Only the clock moves here; the query itself has to see the door at its new angle.
    Frame(1.0f);
    CollideSegment({0.0f, 100.0f, 700.0f}, {0.0f, 100.0f, 900.0f}, -1);
    std::printf("open: kind %d\n", r.m_nKind);
    EXPECT_EQ(r.m_nKind, e_CollisionNone);
    // Collisions off (message 115): nothing either way.
    Get(kDoor)->OnScriptMessage(Message(3, {0, 0, 10}));
    // The door was told to shut just before, so a miss below comes from this message and not from
    // an open door.
    Get(kDoor)->OnScriptMessage(Message(115, {1}));
    Frame(1.1f);
    CollideSegment({0.0f, 100.0f, 700.0f}, {0.0f, 100.0f, 900.0f}, -1);
    EXPECT_EQ(r.m_nKind, e_CollisionNone);
    Get(kDoor)->OnScriptMessage(Message(115, {0}));
    Frame(1.2f);
    CollideSegment({0.0f, 100.0f, 700.0f}, {0.0f, 100.0f, 900.0f}, -1);
    // With collisions back on and no further move the leaf is hit again, which proves it was shut
    // during the miss above.
    EXPECT_EQ(r.m_nKind, e_CollisionInstance);
    // A sphere pushed out of the closed leaf.
    CollideSphere({0.0f, 100.0f, 780.0f}, 20.0f, true, -1);
    std::printf("sphere: kind %d, push (%g %g %g)\n", r.m_nKind, r.m_vPushOut.x, r.m_vPushOut.y, r.m_vPushOut.z);
    EXPECT_EQ(r.m_nKind, e_CollisionInstance);
    // The sphere reaches from 780 to 800, 5 past the face at 795, and is pushed back by that much.
    EXPECT_NEAR(r.m_vPushOut.z, -5.0f, 1e-3f);
}

TEST_F(PolygonalBehaviourTest, TheLevelLightsAreListedStrongestFirst)
{
    ASSERT_EQ(m_pLights->GetLightCount(), 3);
    EXPECT_EQ(m_pLights->GetLevelLight(2)->m_fRange, kLightDefaultRange); // 0.5 in the file
    // A light's index in the list and the number in its id differ: light 1 is instance 0x02000008.
    EXPECT_EQ(m_pWorld->GetInstance(0x02000008u), m_pLights->GetLevelLight(1));
    EXPECT_EQ(m_pLights->GetLevelLight(1)->GetKind(), uint32_t(e_VantorKindLight));
    SShadowCasterRecord* pRecord = m_pLights->TakeShadowCasterRecord();
    ASSERT_NE(pRecord, nullptr);
    // Each row holds a point and the light indices expected there, strongest first. A light that
    // does not reach the point is missing from the row, as light 1 is from the first.
    const struct
    {
        SVector3 p;
        std::vector<int32_t> order;
    } kCases[] = {{{0, 100, 0}, {0, 2}}, {{0, 100, 750}, {1, 2, 0}}, {{1500, 100, -1500}, {2}}};
    for (const auto& c : kCases)
    {
        // With 1 as the last argument only the first list is filled; the call with 3 further down
        // fills both.
        const int32_t n = m_pLights->FindLevelLights(pRecord, c.p, 10.0f, 4, 1);
        std::printf("lights at (%g %g %g):", c.p.x, c.p.y, c.p.z);
        for (int32_t i = 0; i < pRecord->m_nFirstCount; ++i)
            std::printf(" %d", pRecord->m_anFirst[i]);
        std::printf("\n");
        EXPECT_EQ(n, int32_t(c.order.size()));
        EXPECT_EQ(std::vector<int32_t>(pRecord->m_anFirst, pRecord->m_anFirst + pRecord->m_nFirstCount), c.order);
        EXPECT_EQ(pRecord->m_nSecondCount, 0);
    }
    // Message 71 keeps a light out of the first list; 121 forces a light on an instance.
    m_pLights->GetLevelLight(0)->OnScriptMessage(Message(71, {2}));
    m_pLights->FindLevelLights(pRecord, {0, 100, 0}, 10.0f, 4, 3);
    // Lights 0 and 2 reach this point. Light 0 now drops out of the first list but still counts in
    // the second.
    EXPECT_EQ(pRecord->m_nFirstCount, 1);
    EXPECT_EQ(pRecord->m_nSecondCount, 2);
    Get(kCrate)->OnScriptMessage(Message(121, {int32_t(0x02000008)}));
    // The message names the light by its instance id, while the field keeps its index in the light
    // list.
    EXPECT_EQ(Get(kCrate)->m_nFixedLight, 1);
    Get(kCrate)->OnScriptMessage(Message(121, {0x0200000F}));
    // An id that names no light sets the field to -1 instead of keeping the previous light.
    EXPECT_EQ(Get(kCrate)->m_nFixedLight, -1);
}

TEST_F(PolygonalBehaviourTest, ARoomLinkHidesItsTargetWhileTheViewPointIsInside)
{
    EXPECT_EQ(m_nLinks, 1);
    // Runs one visibility pass from the given view point and tells whether the crate ended up in
    // the active list. The order matters: links are gathered and exclusions applied before the
    // zones activate their instances, so that a hidden target is not taken, and links that show
    // something are activated last.
    auto Gathered = [&](const SVector3& p_rView) {
        m_pWorld->BeginVisibility(&p_rView, nullptr, nullptr, nullptr);
        GatherRoomLinks(&p_rView, nullptr, nullptr, nullptr);
        ApplyRoomExclusions();
        m_pWorld->ActivateAllZonesNear(p_rView, 10000.0f);
        ActivateRoomLinks();
        bool bCrate = false;
        for (CVantorInstance* p = m_pWorld->m_pActiveList; p; p = p->m_pNextActive)
            bCrate = bCrate || p == Get(kCrate);
        return bCrate;
    };
    const SVector3 vInside = {-300, 100, 300}, vOutside = {1000, 100, -1000};
    Frame(0.1f);
    // Must run before the link count is read, since the pass is what makes links active.
    const bool bHidden = !Gathered(vInside);
    std::printf("view in the hall: %d active links, crate %s\n", GetActiveRoomLinkCount(),
                bHidden ? "hidden" : "gathered");
    EXPECT_TRUE(bHidden);
    EXPECT_EQ(GetActiveRoomLinkCount(), 1);
    // The top four bits of m_nTarget read 1 for this hiding link. The low 24 bits, masked out at
    // the end of the test, hold the target's entry number.
    EXPECT_EQ(g_pActiveRoomLinks->m_nTarget >> 28, 1u);
    Frame(0.2f);
    // From outside the hall the link is not active, so the same crate is gathered.
    EXPECT_TRUE(Gathered(vOutside));
    EXPECT_EQ(GetActiveRoomLinkCount(), 0);
    // A type-0 link to the misplaced crate shows nothing: it lies in no zone.
    EXPECT_FALSE(Get(kHall)->OnScriptMessage(Message(90, {0x01000005, 0})));
    Frame(0.3f);
    // Called for the pass alone; the checks look at the links and the active list.
    Gathered(vInside);
    // The link from the level file and the one just added by message 90.
    EXPECT_EQ(GetActiveRoomLinkCount(), 2);
    for (CVantorInstance* p = m_pWorld->m_pActiveList; p; p = p->m_pNextActive)
        EXPECT_NE(p, m_pWorld->GetInstance(0x01000005));
    // Any world instance is a target of kinds 0 and 3, not only the models: a camera point.
    ASSERT_NE(m_pWorld->GetInstance(0x03000002), nullptr);
    ClearInstanceMessageReports();
    EXPECT_FALSE(Get(kHall)->OnScriptMessage(Message(90, {0x03000002, 3})));
    EXPECT_TRUE(GetInstanceMessageReports().empty());
    // The table is indexed by the low 16 bits of the id, 7 for the hall. The newest link stands at
    // the head, so the type 3 link is found there before the earlier ones.
    const SRoomLink* pHead = m_pStore->m_apRoomLinks[kHall & 0xFFFFu];
    ASSERT_NE(pHead, nullptr);
    EXPECT_EQ(pHead->m_nType, 3);
    EXPECT_EQ(pHead->m_nTarget & 0xFFFFFFu, 2u);
}

// Every object placed inside the world lies in a zone, so the activity pass
// takes it: the door and the hall stand on the floor, not in it.
TEST_F(PolygonalBehaviourTest, EveryObjectInsideTheWorldBecomesActive)
{
    const SVector3 vView = {1000, 100, -1000};
    m_pWorld->BeginVisibility(&vView, nullptr, nullptr, nullptr);
    // The radius reaches far beyond the level, so distance cannot be why an object is missing.
    // Room links are not gathered here, so none can hide the crate.
    m_pWorld->ActivateAllZonesNear(vView, 1.0e6f);
    for (uint32_t nId : {kDoor, kCrate, kHall, 0x01000004u, 0x03000002u})
    {
        // Adds the id to a failure message, as the loop would otherwise not tell which object
        // failed.
        SCOPED_TRACE(nId);
        CVantorInstance* pInstance = m_pWorld->GetInstance(nId);
        ASSERT_NE(pInstance, nullptr);
        // A negative zone means that the instance lies in none.
        EXPECT_GE(pInstance->m_nZone, 0);
        bool bActive = false;
        for (CVantorInstance* p = m_pWorld->m_pActiveList; p; p = p->m_pNextActive)
            bActive = bActive || p == pInstance;
        EXPECT_TRUE(bActive);
    }
}

TEST_F(PolygonalBehaviourTest, SubmissionGivesOneDrawItemPerMaterial)
{
    CModelDrawList List(64, 1 << 16);
    SModelDrawContext Context;
    Context.m_pList = &List;
    SetModelDrawContext(&Context);
    CInstance_Polygonal* pCrate = Get(kCrate);
    // Both flags in one call: the pose is evaluated and then written as draw items to the
    // context's list.
    pCrate->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
    // The crate's faces all take the level's crate texture: one item.
    ASSERT_EQ(List.GetItemCount(), 1);
    // 36 vertices are 12 separate triangles, two for each of the box's six sides.
    const int32_t anMaterials[1] = {3}, anVertices[1] = {36};
    for (int32_t i = 0; i < 1; ++i)
    {
        const SModelDrawItem& r = List.GetItem(i);
        std::printf("item %d: material %d, mode %d, %d-byte vertices, primitive %d, key %#x, %d vertices\n", i,
                    r.m_nMaterial, r.m_nMode, r.m_nVertexSize, r.m_nPrimitive, r.m_nKey, r.m_nVertexCount);
        EXPECT_EQ(r.m_nMaterial, anMaterials[i]);
        EXPECT_EQ(r.m_nVertexSize, kPlainVertexBytes);
        EXPECT_EQ(r.m_nPrimitive, kDrawPrimitivePlain);
        EXPECT_EQ(r.m_nMode, kDrawModeOpaque);
        EXPECT_EQ(r.m_nKey, 0x80000006u);
        EXPECT_EQ(r.m_nVertexCount, anVertices[i]);
    }
    // The first triangle (box corners 0, 2, 6) comes in the order 6, 2, 0, opaque white.
    const SLevelModel& m = *pCrate->m_pModel;
    // The model's node 1 goes with the instance's matrix 2.
    const SLevelModelNode& rMesh = m.m_aNodes[1];
    const SMatrix34& M = *pCrate->GetNodeMatrix(2);
    // Read as six floats a vertex: the position in 0 to 2 and the packed colour in 3.
    const float* v = reinterpret_cast<const float*>(List.GetVertices(List.GetItem(0)));
    const int32_t anCorner[3] = {6, 2, 0};
    for (int32_t k = 0; k < 3; ++k)
    {
        const SVector3& p = m.m_avPositions[size_t(rMesh.m_nFirstVertex + anCorner[k])];
        // The expected position is the model's corner taken through the node matrix, with the
        // translation in column 3.
        const float x = M.m_af[0][0] * p.x + M.m_af[0][1] * p.y + M.m_af[0][2] * p.z + M.m_af[0][3];
        const float z = M.m_af[2][0] * p.x + M.m_af[2][1] * p.y + M.m_af[2][2] * p.z + M.m_af[2][3];
        EXPECT_NEAR(v[6 * k + 0], x, 1e-3f);
        EXPECT_NEAR(v[6 * k + 2], z, 1e-3f);
        uint32_t nColour;
        // The colour is copied as bits: 0xFFFFFFFF read as a float is a NaN, which compares
        // unequal even to itself.
        std::memcpy(&nColour, &v[6 * k + 3], 4);
        EXPECT_EQ(nColour, 0xFFFFFFFFu);
    }
    // Half faded: drawn blended; with render flags 0x20 and 0x01: lit, one item
    // per part with the nearby lights, and the other key.
    List.Reset();
    Frame(0.1f);
    pCrate->m_fFade = 0.5f;
    pCrate->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
    EXPECT_EQ(List.GetItem(0).m_nMode, 3);
    // Emptied so that item 0 is the one submitted next.
    List.Reset();
    // 0 is unfaded, so the lit item is not submitted half blended.
    pCrate->m_fFade = 0.0f;
    pCrate->OnScriptMessage(Message(60, {0x21}));
    Frame(0.2f);
    pCrate->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
    ASSERT_EQ(List.GetItemCount(), 1);
    const SModelDrawItem& rLit = List.GetItem(0);
    std::printf("lit item: primitive %d, %d-byte vertices, %g lights around (%g %g %g)\n", rLit.m_nPrimitive,
                rLit.m_nVertexSize, rLit.m_afHeader[0], rLit.m_afHeader[1], rLit.m_afHeader[2], rLit.m_afHeader[3]);
    EXPECT_EQ(rLit.m_nPrimitive, kDrawPrimitiveLit);
    EXPECT_EQ(rLit.m_nVertexSize, kLitVertexBytes);
    EXPECT_EQ(rLit.m_nKey, 0x40000006u);
    // The header starts with the number of lights as a float, followed by the centre they were
    // gathered around.
    EXPECT_GE(rLit.m_afHeader[0], 1.0f);
    EXPECT_EQ(List.GetDroppedCount(), 0);
}

TEST_F(PolygonalBehaviourTest, BadMessagesAreRefusedAndReported)
{
    CInstance_Polygonal* pDoor = Get(kDoor);
    // Compared after the table to show that no refused message switched the animation.
    const int32_t nAnimation = pDoor->m_nCurrentAnimation;
    // A null report marks a message that must be kept; the others must be refused with a report
    // containing the text.
    const struct
    {
        SScriptMessage m;
        const char* report;
    } kCases[] = {
        {Message(0, {}), "Message 0 non g"},
        {Message(6, {}), "Message 6 non g"},
        {Message(19, {}), "Message 19 non g"},
        {Message(125, {}), "Message 125 non g"},
        {Message(-3, {}), "Message -3 non g"},
        {Message(1, {5, 0}), "L'anim 5 n'existe pas"},
        {Message(3, {-1, 1, 100}), "L'anim -1 n'existe pas"},
        {Message(7, {1000, 1, 100}), nullptr}, // waits: the animation has not ended
        {Message(9, {2000, 3}), "L'anim 2000 n'existe pas"},
        {Message(90, {int32_t(kCrate), 9}), "type de lien 9"},
        {Message(90, {0x0100FFFF, 3}), "0x100ffff n'existe pas"},
        {Message(35, {0x01000099}), "0x1000099 n'existe pas"},
        {Message(120, {0x03000002}), "0x3000002 n'existe pas"}, // a camera point has no model
        {Message(122, {}), "SET_PHYSICS"},
    };
    // Keeps an animation playing through the table, which is why message 7 has to wait.
    pDoor->OnScriptMessage(Message(2, {0, 1, 100, 0}));
    Frame(0.1f);
    pDoor->UpdateVisual(kVisualEvaluatePose);
    for (const auto& c : kCases)
    {
        // Cleared for each case, or a report from an earlier one could satisfy the search.
        ClearInstanceMessageReports();
        const bool bKept = pDoor->OnScriptMessage(c.m);
        if (c.report)
        {
            EXPECT_FALSE(bKept);
            EXPECT_TRUE(Reported(c.report)) << "code " << c.m.m_nCode;
        }
        else
            EXPECT_TRUE(bKept);
    }
    EXPECT_EQ(pDoor->m_nCurrentAnimation, nAnimation);
    // Message 14 with a play length of 0 shows the end at once, in its direction.
    pDoor->OnScriptMessage(Message(3, {0, 1, 100}));
    Frame(0.4f);
    pDoor->OnScriptMessage(Message(14, {1, 0, 0}));
    Frame(0.5f);
    EXPECT_NEAR(DoorYaw(), 90.0f, 0.05f);
    // A second later the door has not moved on: the end is held.
    Frame(1.5f);
    EXPECT_NEAR(DoorYaw(), 90.0f, 0.05f);
    pDoor->OnScriptMessage(Message(14, {0, 0, 0}));
    Frame(1.6f);
    EXPECT_NEAR(DoorYaw(), 0.0f, 0.05f);
    // Zero lengths and ramp times do not divide by zero.
    for (const SScriptMessage& m : {Message(2, {0, 1, 0, 0}), Message(4, {0, 1, 0}), Message(14, {1, 0, 0}),
                                    Message(15, {0})})
    {
        // The messages follow one another without a reset, so each also starts from the state the
        // one before left.
        pDoor->OnScriptMessage(m);
        pDoor->Update();
        EXPECT_TRUE(std::isfinite(pDoor->m_fRate));
        EXPECT_TRUE(std::isfinite(pDoor->m_fStart));
    }
    // The custom key table takes a key once and stops at 256.
    const size_t nKeys = pDoor->m_pModel->m_aCustomKeys.size();
    // Sent twice with the same values, yet the table may grow by one only.
    pDoor->OnScriptMessage(Message(111, {0, 4, 50, 1, 2, 3, 4, 5}));
    pDoor->OnScriptMessage(Message(111, {0, 4, 50, 1, 2, 3, 4, 5}));
    EXPECT_EQ(pDoor->m_pModel->m_aCustomKeys.size(), nKeys + 1);
    // 300 keys that differ in their third value are more than the table holds, whatever was in it
    // before.
    for (int32_t i = 0; i < 300; ++i)
        pDoor->OnScriptMessage(Message(111, {0, 4, i, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pDoor->m_pModel->m_aCustomKeys.size(), size_t(kMaxCustomKeys));
    // Colours: 65 spills, 70 keeps 65535 and takes the low byte.
    pDoor->OnScriptMessage(Message(65, {1, 256, 3}));
    // The parts are shifted and ORed without a mask: 256 << 8 is 0x010000, the bit that the 1 has
    // already set. Adding would give 0x020003.
    EXPECT_EQ(pDoor->m_nInstanceColour, 0x010003u);
    pDoor->OnScriptMessage(Message(70, {65535, 256, 7, 65535, 9}));
    ASSERT_FALSE(pDoor->m_aPartColours.empty());
    EXPECT_EQ(pDoor->m_aPartColours[0].m_abColour[0], 255);
    // 256 has a low byte of 0, while 7 passes unchanged.
    EXPECT_EQ(pDoor->m_aPartColours[0].m_abColour[1], 0);
    EXPECT_EQ(pDoor->m_aPartColours[0].m_abColour[2], 7);
    EXPECT_EQ(pDoor->m_aPartColours[0].m_nInteger, 9);
    // A room link for an entry outside the store's table is refused.
    EXPECT_FALSE(AddRoomLink(100000u, 0, 1));
}
