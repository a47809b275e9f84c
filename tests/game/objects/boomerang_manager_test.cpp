// Boomerangs on a fake level: the aiming helpers' turn points, a flight's
// loop out to the turning point and back to the hand with the item handed
// back, the bounce 50 units before a wall (and none on the way back), hits
// on characters once per contact with the wear and breakage rules, the
// launch checks, and the same curve flown by two machines from one launch
// or from a flight's snapshot record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "game/objects/boomerang_manager.h"
#include "game/objects/breakable_object.h"
#include "game/objects/decor_objects.h"
#include "game/objects/ronces.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/data_paths.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// Type numbers that SetUp ties to the two recorder builders; Make passes them in a set-type
// message to have a character built.
constexpr int32_t kPlayerType = 99980;
constexpr int32_t kNpcType = 99981;
constexpr int32_t kThrowerIndex = 3;
constexpr int32_t kNpcIndex = 5;
// Flights are stepped at 30 frames a second, so a limit of 60 frames in a loop below stands for
// two seconds of flight.
constexpr float kStep = 1.0f / 30.0f;

// A character that records the messages it gets.
class CMessageRecorder : public CInstance_Game
{
  public:
    // The category is kept until Init, which turns it into the class code.
    explicit CMessageRecorder(uint32_t p_nCategory) : m_nCategory(p_nCategory) {}
    void Init() override
    {
        // The base Init runs first, so the class code written after it is the one that stands.
        CInstance_Game::Init();
        m_nClassCode = MakeGameClassCode(m_nCategory, 0);
    }
    // The type is noted before the payload is read, so a message with an unreadable payload still
    // counts in Count but adds nothing to m_anItems or m_aDamages. The base handler is not called:
    // messages are recorded and have no other effect here.
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        m_anTypes.push_back(p_nType);
        if (p_nType == kBoomerangMsgGiveBack)
        {
            SNetMsgInt16 Item;
            if (ReadInstancePayload(Item, p_pData, p_nSize))
                m_anItems.push_back(Item.m_nValue);
        }
        if (p_nType == e_InstMsgHit)
        {
            SNetMsgDamage Damage;
            if (ReadInstancePayload(Damage, p_pData, p_nSize))
                m_aDamages.push_back(Damage);
        }
    }
    int Count(uint16_t p_nType) const
    {
        int n = 0;
        for (uint16_t t : m_anTypes)
            n += t == p_nType ? 1 : 0;
        return n;
    }
    uint32_t m_nCategory;
    std::vector<uint16_t> m_anTypes;
    std::vector<int16_t> m_anItems;
    std::vector<SNetMsgDamage> m_aDamages;
};

struct SWall
{
    float m_fX; // a plane x = constant
};

// The fixture replaces the services the flights ask for (item, hand, collisions, characters, wear,
// sounds) with lambdas that read its fields at call time. A test can therefore change a field
// between frames and the next update sees it.
class BoomerangTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Starts from an empty builder table, so builders registered earlier cannot answer for the
        // types used here.
        ClearLevelObjectBuilders();
        RegisterLevelObjectBuilder(kPlayerType, kPlayerType,
                                   [](int32_t) -> CInstance_Polygonal* { return new CMessageRecorder(e_CategoryPlayer); });
        RegisterLevelObjectBuilder(kNpcType, kNpcType, [](int32_t) -> CInstance_Polygonal*
                                   { return new CMessageRecorder(e_CategoryGenericNpc); });
        RegisterDecorObjects();
        m_pLevel = std::make_unique<CFakeLevel>(32);
        CreateInstanceEvent();
        // Make needs the level and the registered builders, so both characters are created after
        // them.
        m_pThrower = Make(kThrowerIndex, {0, 0, 0}, kPlayerType);
        m_pNpc = Make(kNpcIndex, {300, 0, 0}, kNpcType);
        // Reads m_bHost at each call, so a test can turn the same manager from host to client
        // halfway through.
        GetLevelObjectServices().m_fnIsHostOrOffline = [this] { return m_bHost; };
        SBoomerangServices& s = GetBoomerangServices();
        // Answers with m_Item whatever item number is asked for; tests set its damage, speed or
        // flags before they throw.
        s.m_fnItem = [this](int32_t, SBoomerangItem* p)
        {
            *p = m_Item;
            return true;
        };
        // Only the thrower has a hand; for another id the call fails and leaves the point
        // untouched.
        s.m_fnHandPoint = [this](int32_t p_nId, SVector3* p)
        {
            if (p_nId != int32_t(CFakeLevel::IdOf(kThrowerIndex)))
                return false;
            *p = m_vHand;
            return true;
        };
        // The result is cleared first, so a segment that crosses nothing reports a default hit.
        // The obstacle is tried before the walls, and the walls in list order, not by distance
        // along the segment.
        s.m_fnCollideSegment = [this](const SVector3& a, const SVector3& b, SBoomerangSegmentHit* p)
        {
            *p = SBoomerangSegmentHit();
            // The product is zero or negative when the ends lie on opposite sides of x = 300 or
            // one end touches it. Equal x values are left out because the fraction below divides
            // by their difference.
            if (m_nObstacle >= 0 && (a.x - 300.0f) * (b.x - 300.0f) <= 0.0f && a.x != b.x)
            {
                p->m_nKind = 3;
                // Share of the segment travelled before the plane: from x = 290 to x = 310 it is
                // 10 / 20 = 0.5.
                p->m_fFraction = (300.0f - a.x) / (b.x - a.x);
                p->m_nInstance = m_nObstacle;
                return;
            }
            for (const SWall& w : m_aWalls)
                if ((a.x - w.m_fX) * (b.x - w.m_fX) <= 0.0f && a.x != b.x)
                {
                    // A wall is reported with another kind than an obstacle and with no instance,
                    // so nobody can be hurt through it.
                    p->m_nKind = 2;
                    p->m_fFraction = (w.m_fX - a.x) / (b.x - a.x);
                    return;
                }
        };
        // The character exists for the flights only while m_bNpcActive is set; otherwise the
        // flights pass x = 300 without a contact, although the instance is in the level.
        s.m_fnCharacterCount = [this] { return m_bNpcActive ? 1 : 0; };
        s.m_fnGetCharacter = [this](int32_t, SBoomerangCharacter* p) { return NpcView(p); };
        s.m_fnFindCharacter = [this](int32_t p_nId, SBoomerangCharacter* p)
        { return p_nId == int32_t(m_pNpc->m_nId) && NpcView(p); };
        // Counts each wear check and gives the same answer to all of them, so with m_bBreaks set
        // the first check already breaks the boomerang.
        s.m_fnRegisterUse = [this](int32_t, int32_t)
        {
            ++m_nWearChecks;
            return m_bBreaks;
        };
        s.m_fnPlaySoundAt = [this](int32_t p_nSound, const SVector3&, float) { m_anSounds.push_back(p_nSound); };
        // Loops go into the same list as single sounds, so CountSound finds both kinds.
        s.m_fnStartLoop = [this](int32_t p_nSound, float, const SVector3&)
        {
            m_anSounds.push_back(p_nSound);
            return 0;
        };
        s.m_fnImpactFx = [this](const SVector3&, int16_t) { ++m_nImpacts; };
        // A constant in place of chance keeps flights and sounds repeatable from run to run.
        s.m_fnRandomUnit = [] { return 0.5f; };
        m_pManager = std::make_unique<CBoomerangManager>();
    }
    void TearDown() override
    {
        // The manager goes first, while the services and the level its flights may use are still
        // there. The host query is cleared as well because its lambda captures this fixture.
        m_pManager.reset();
        ResetBoomerangServices();
        GetLevelObjectServices().m_fnIsHostOrOffline = nullptr;
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
    }
    // Adds a bare instance, then sends the set-type message that makes the registered builder
    // create the object. The result is null if the object there is not a recorder, which the first
    // flight test checks for both characters.
    CMessageRecorder* Make(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return dynamic_cast<CMessageRecorder*>(m_pLevel->GetGame(p_nIndex));
    }
    // Fills the view from the instance's present position: a body of radius 30 and height 200
    // standing on its ground point. Flights leave the hand at height 100 and so pass at the level
    // of its body.
    bool NpcView(SBoomerangCharacter* p)
    {
        if (!m_bNpcActive)
            return false;
        p->m_pInstance = m_pNpc;
        p->m_nId = int32_t(m_pNpc->m_nId);
        p->m_vGroundPoint = m_pNpc->m_vPosition;
        p->m_fRayRadius = 30.0f;
        p->m_fHeight = 200.0f;
        p->m_nCategory = e_CategoryGenericNpc;
        p->m_nKind = m_nNpcKind;
        return true;
    }
    // Takes the hand position as it is at the call. The defaults give a plain throw with no target
    // and no bonus, so a test names only what it changes.
    SNetMsgBoomerangLaunch Launch(const SVector3& p_rTurn, int32_t p_nTarget = -1, uint8_t p_nBonus = 0)
    {
        SNetMsgBoomerangLaunch l;
        l.m_vP = m_vHand;
        l.m_vQ = {1, 0, 0};
        l.m_nN = p_nTarget;
        l.m_vR = p_rTurn;
        l.m_nS = 0;
        l.m_nT = kThrowerIndex;
        l.m_nC = p_nBonus;
        l.m_nM = 7;
        return l;
    }
    // Frames until the first flight is free again (at most the seconds given);
    // the states it went through, in order, without repeats.
    std::vector<int32_t> Fly(float p_fSeconds, CBoomerangManager* p_pOther = nullptr)
    {
        // The state at the call is the first entry, so a flight already on its way back begins the
        // list with that state.
        std::vector<int32_t> anStates = {m_pManager->GetFlight(0).m_nState};
        // The time limit ends the loop for a flight that never gets free; callers check the last
        // state or the messages to tell the two cases apart.
        for (int32_t i = 0; i < int32_t(p_fSeconds / kStep) && m_pManager->GetFlight(0).m_nState != 0; ++i)
        {
            m_pLevel->Frame(kStep);
            // The level's frame comes before the update, so the flights move with the time of the
            // new frame. A second manager is updated in the same frame and sees the same time.
            m_pManager->UpdateFlights();
            if (p_pOther != nullptr)
                p_pOther->UpdateFlights();
            if (m_pManager->GetFlight(0).m_nState != anStates.back())
                anStates.push_back(m_pManager->GetFlight(0).m_nState);
        }
        return anStates;
    }
    int CountSound(int32_t p_nSound) const
    {
        int n = 0;
        for (int32_t s : m_anSounds)
            n += s == p_nSound ? 1 : 0;
        return n;
    }

    // Holds the camera shakes that props ask for; the wear test counts them by strength.
    CServiceRecorder m_Recorder;
    std::unique_ptr<CFakeLevel> m_pLevel;
    std::unique_ptr<CBoomerangManager> m_pManager;
    CMessageRecorder* m_pThrower = nullptr;
    CMessageRecorder* m_pNpc = nullptr;
    bool m_bHost = true;
    bool m_bNpcActive = false;
    int32_t m_nNpcKind = 0;
    bool m_bBreaks = false;
    // The id of the instance reported at x = 300, or -1 for none. Several props may stand at that
    // spot; this field decides which one the flight meets.
    int32_t m_nObstacle = -1; // an instance standing across x = 300
    int m_nWearChecks = 0;
    int m_nImpacts = 0;
    SBoomerangItem m_Item;
    SVector3 m_vHand = {0, 100, 0};
    std::vector<SWall> m_aWalls;
    std::vector<int32_t> m_anSounds;
};
} // namespace

// The factor grows with the angle between aim and line and stops at 1 from a quarter turn on: 0
// degrees gives 0, 45 gives 0.5, 90 gives 1, and the nearly backward aim still gives 1.
TEST(BoomerangAim, TurnPointsFollowTheAngleBetweenAimAndLine)
{
    const SVector3 vStart = {0, 0, 0}, vEnd = {1000, 0, 0};
    struct SCase
    {
        SVector3 m_vAim;
        float m_fK;
    };
    for (const SCase& c : {SCase{{1, 0, 0}, 0.0f}, SCase{{0, 0, 1}, 1.0f}, SCase{{-1, 0, 0.2f}, 1.0f},
                           SCase{{1, 0, -1}, 0.5f}})
    {
        SVector3 vTurn, vThrow;
        const float k = ComputeTurnPoint(&vTurn, vStart, c.m_vAim, vEnd);
        // The sign of the factor tells the side, which is not fixed here, so sizes are compared.
        EXPECT_NEAR(std::fabs(k), c.m_fK, 0.01f) << c.m_vAim.x << "," << c.m_vAim.z;
        EXPECT_NEAR(vTurn.x, 500.0f, 0.01f);
        // The point sits halfway along the line, at x = 500, and is moved sideways by 750 times
        // the factor: an aim of 45 degrees gives 750 * 0.5 = 375.
        EXPECT_NEAR(std::fabs(vTurn.z), 750.0f * std::fabs(k), 0.5f);
        // The throw's turn point lies across the start-end line (or on it).
        ComputeThrowTurnPoint(&vThrow, vStart, c.m_vAim, vEnd, false);
        // A product of zero or less means opposite sides, or at least one of the points on the
        // line itself, as with the straight aim.
        EXPECT_LE(vTurn.z * vThrow.z, 0.0f);
        ComputeThrowTurnPoint(&vThrow, vStart, c.m_vAim, vEnd, true);
        EXPECT_NEAR(vThrow.x, 700.0f, 0.01f) << "a short throw reaches 0.7 of the way";
    }
    // A straight throw below 800 units reaches 800.
    SVector3 vThrow;
    // The end is only 400 units away, so the minimum length decides the result and not the
    // distance.
    ComputeThrowTurnPoint(&vThrow, vStart, {1, 0, 0}, {400, 0, 0}, false);
    EXPECT_NEAR(vThrow.x, 800.0f, 0.01f);
    float m[3][3];
    // A quarter turn about the y axis: the sine lands in row 0, column 2 with a plus sign, which
    // fixes the direction of rotation, and the axis itself stays unchanged.
    AxisAngleMatrix(m, {0, 1, 0}, 1.5707964f);
    EXPECT_NEAR(m[0][2], 1.0f, 1e-5f);
    EXPECT_NEAR(m[1][1], 1.0f, 1e-5f);
}

TEST_F(BoomerangTest, AFlightLoopsToTheTurnAndBackToTheHandAndGivesTheItemBack)
{
    ASSERT_TRUE(m_pThrower && m_pNpc);
    // The point passed in is the turning point itself, as the position recorded at the turn shows
    // further down.
    ASSERT_TRUE(m_pManager->Throw(m_vHand, {1, 0, 0}, nullptr, {600, 100, 300}, 0, kThrowerIndex, 0));
    EXPECT_TRUE(m_pManager->IsAnyInFlight());
    EXPECT_EQ(CountSound(707), 1);
    EXPECT_EQ(CountSound(708), 1) << "a slow plain boomerang whirrs with 708";
    SVector3 vAtTurn = {0, 0, 0};
    std::vector<int32_t> anStates;
    {
        anStates = {1};
        for (int32_t i = 0; i < 150 && m_pManager->GetFlight(0).m_nState != 0; ++i)
        {
            m_pLevel->Frame(kStep);
            m_pManager->UpdateFlights();
            const SBoomerangFlight& f = m_pManager->GetFlight(0);
            if (f.m_nState != anStates.back())
            {
                anStates.push_back(f.m_nState);
                // Taken in the first frame of the turning state. The tight tolerance holds only
                // because the flight is put exactly on its turning point and does not overshoot it
                // by part of a step.
                if (f.m_nState == e_BoomerangTurning)
                    vAtTurn = f.m_vPos;
            }
            // Five recorded states mean the flight has been through its way out and back, so a
            // landing that came early would not be compared with the hand.
            if (f.m_nState == e_BoomerangLanded && anStates.size() == 5)
            {
                EXPECT_NEAR(f.m_vPos.x, m_vHand.x, 1e-3f);
                EXPECT_NEAR(f.m_vPos.y, m_vHand.y, 1e-3f);
            }
        }
    }
    // States are sampled once a frame, so this list also requires each state to last until the end
    // of at least one frame. The closing 0 is the freed slot.
    EXPECT_EQ(anStates, (std::vector<int32_t>{1, 2, 3, 4, 5, 0}));
    EXPECT_NEAR(vAtTurn.x, 600.0f, 1e-3f);
    EXPECT_NEAR(vAtTurn.z, 300.0f, 1e-3f);
    EXPECT_EQ(m_pThrower->m_anItems, std::vector<int16_t>{0});
    EXPECT_EQ(m_pThrower->Count(kBoomerangMsgHitStat), 0) << "nothing was hit";
    EXPECT_EQ(CountSound(712), 1);
    EXPECT_FALSE(m_pManager->IsAnyInFlight());
}

TEST_F(BoomerangTest, AWallBouncesTheFlight50UnitsBackAndNotAgainOnTheWayBack)
{
    m_aWalls = {{400.0f}};
    // StartFlight returns the slot it used, or -1 when it refuses the launch.
    ASSERT_GE(m_pManager->StartFlight(Launch({800, 100, 0})), 0);
    for (int32_t i = 0; i < 30 && !m_pManager->GetFlight(0).m_bBounced; ++i)
    {
        m_pLevel->Frame(kStep);
        m_pManager->UpdateFlights();
    }
    const SBoomerangFlight& f = m_pManager->GetFlight(0);
    ASSERT_TRUE(f.m_bBounced);
    // The bounce moves the turning point to 400 - 50 = 350, and the flight is already on its way
    // back instead of heading for x = 800.
    EXPECT_EQ(f.m_nState, e_BoomerangTurnedBack);
    EXPECT_NEAR(f.m_vTurnPoint.x, 350.0f, 0.5f);
    EXPECT_EQ(CountSound(713), 1);
    // A wall across the way back is not a second bounce.
    m_aWalls.push_back({200.0f});
    EXPECT_EQ(Fly(5.0f).back(), 0);
    EXPECT_EQ(CountSound(713), 1);
    EXPECT_EQ(m_pThrower->m_anItems.size(), 1u);
}

TEST_F(BoomerangTest, AnAimedCharacterIsHitOnceWithACritical)
{
    m_bNpcActive = true;
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0}, int32_t(m_pNpc->m_nId), 1)), 0);
    Fly(5.0f);
    // The wear checks answer that the boomerang holds, so the flight goes on after the contact and
    // meets nobody a second time.
    ASSERT_EQ(m_pNpc->m_aDamages.size(), 1u) << "one damage per contact";
    const SNetMsgDamage& d = m_pNpc->m_aDamages[0];
    EXPECT_EQ(d.m_nDamageType, kBoomerangDamageType);
    EXPECT_EQ(d.m_bCritical, 1);
    // The damage carries the thrower's instance id, not the index the launch was given.
    EXPECT_EQ(d.m_nAttackerId, int32_t(CFakeLevel::IdOf(kThrowerIndex)));
    EXPECT_EQ(m_nWearChecks, 3) << "the bonus throw asks the wear twice more";
    EXPECT_EQ(m_pThrower->Count(kBoomerangMsgHitStat), 1);
    EXPECT_EQ(m_pThrower->m_anItems.size(), 1u);
}

TEST_F(BoomerangTest, AHomingFlightTurnsWhereItMeetsItsTarget)
{
    m_bNpcActive = true;
    m_bHost = false; // the client flies the same curve but hurts nobody
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0}, int32_t(m_pNpc->m_nId))), 0);
    // Stops in the frame where the flight gives up homing, before the way back can change anything
    // the checks look at.
    for (int32_t i = 0; i < 60 && m_pManager->GetFlight(0).m_bHoming; ++i)
    {
        m_pLevel->Frame(kStep);
        m_pManager->UpdateFlights();
    }
    const SBoomerangFlight& f = m_pManager->GetFlight(0);
    EXPECT_FALSE(f.m_bHoming);
    // The turning point has moved from the launch's x = 600 to the character's x = 300, at a
    // height of 130 between its ground point and its top at 200.
    EXPECT_NEAR(f.m_vTurnPoint.x, 300.0f, 1e-3f);
    EXPECT_NEAR(f.m_vTurnPoint.y, 130.0f, 1e-3f);
    EXPECT_TRUE(m_pNpc->m_aDamages.empty());
}

TEST_F(BoomerangTest, ABreakingBoomerangLandsAndTellsItsThrower)
{
    m_bNpcActive = true;
    m_bBreaks = true;
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
    // Left as soon as the flight is no longer flying, since a landed flight is freed some frames
    // later and its state would read 0.
    for (int32_t i = 0; i < 60 && m_pManager->GetFlight(0).IsFlying(); ++i)
    {
        m_pLevel->Frame(kStep);
        m_pManager->UpdateFlights();
    }
    EXPECT_EQ(m_pManager->GetFlight(0).m_nState, e_BoomerangLanded);
    // The character stands at x = 300 and the turn is at 600, so the flight ended at the contact
    // and did not finish its curve.
    EXPECT_LT(m_pManager->GetFlight(0).m_vPos.x, 400.0f);
    EXPECT_EQ(m_pThrower->Count(kBoomerangMsgBroken), 1);
    EXPECT_EQ(CountSound(929), 1);
    EXPECT_EQ(m_nImpacts, 1);
    EXPECT_TRUE(m_pThrower->m_anItems.empty()) << "a broken boomerang does not come back";
}

TEST_F(BoomerangTest, LaunchesAreCheckedAndTenFlightsAtMost)
{
    SNetMsgBoomerangLaunch Bad = Launch({600, 100, 0});
    // Index 6 lies inside the level's 32 entries but is empty, while 31000 lies outside them; both
    // must be refused without a slot being taken.
    Bad.m_nT = kNpcIndex + 1; // no instance there
    EXPECT_EQ(m_pManager->StartFlight(Bad), -1);
    Bad.m_nT = 31000; // beyond the table
    EXPECT_EQ(m_pManager->StartFlight(Bad), -1);
    // A coordinate that is not a number would spread through the whole curve, so the launch is
    // refused at the start.
    Bad = Launch({NAN, 0, 0});
    EXPECT_EQ(m_pManager->StartFlight(Bad), -1);
    EXPECT_FALSE(m_pManager->IsAnyInFlight());
    // A malformed message is dropped.
    m_pManager->OnInstanceMessage(kBoomerangMsgLaunch, "abc", 3);
    EXPECT_FALSE(m_pManager->IsAnyInFlight());

    // Slots are handed out in rising order from 0 until the table is full; the next launch is
    // refused and replaces no flight.
    for (int32_t i = 0; i < kBoomerangFlightCount; ++i)
        EXPECT_EQ(m_pManager->StartFlight(Launch({600, 100, 0})), i);
    m_anSounds.clear();
    EXPECT_EQ(m_pManager->StartFlight(Launch({600, 100, 0})), -1);
    EXPECT_TRUE(m_anSounds.empty()) << "an ignored launch makes no sound";
    // Message 126 lands the flight of that id.
    m_pManager->GetFlight(4).m_nFlightId = 99;
    SNetMsgInt32 Stop;
    Stop.m_nValue = 99;
    uint8_t aData[4];
    Stop.Pack(aData, sizeof aData);
    m_pManager->OnInstanceMessage(kBoomerangMsgStop, aData, 4);
    EXPECT_EQ(m_pManager->GetFlight(4).m_nState, e_BoomerangLanded);
    EXPECT_EQ(m_pManager->GetFlight(3).m_nState, e_BoomerangOutbound);
}

TEST_F(BoomerangTest, FlightIdsOfTheTwoMachinesNeverMeetAndFastItemsWhirrFast)
{
    std::vector<int32_t> anHost, anClient;
    for (int i = 0; i < 3; ++i)
        anHost.push_back(m_pManager->AllocateFlightId());
    // The same manager now allocates as a client: the role is asked for at each allocation and not
    // kept from creation.
    m_bHost = false;
    for (int i = 0; i < 3; ++i)
        anClient.push_back(m_pManager->AllocateFlightId());
    EXPECT_EQ(anHost, (std::vector<int32_t>{0, 1, 2}));
    for (int32_t n : anClient)
    {
        EXPECT_GE(n, kBoomerangClientFlightBase);
        for (int32_t h = 0; h < 2000; ++h)
            ASSERT_NE(n, h) << "a client id equals a host id the host reaches after its 1500th throw";
    }
    struct SCase
    {
        float m_fSpeed;
        bool m_bVariant;
        int32_t m_nSound;
    };
    // The fast sound starts at exactly 1500: 1499 still gives 708 and 1500 gives 709. The variant
    // has the same limit with sounds two numbers higher, 710 and 711.
    for (const SCase& c : {SCase{1499.0f, false, 708}, SCase{1500.0f, false, 709}, SCase{1000.0f, true, 710},
                           SCase{1500.0f, true, 711}})
    {
        m_Item.m_fSpeed = c.m_fSpeed;
        m_Item.m_bSoundVariant = c.m_bVariant;
        m_anSounds.clear();
        SBoomerangFlight f;
        // Started without a manager, because the sound is chosen in Start itself from the item the
        // service returns at that moment.
        f.Start(Launch({600, 100, 0}), 0.0f);
        EXPECT_EQ(CountSound(c.m_nSound), 1) << c.m_fSpeed;
    }
}

TEST_F(BoomerangTest, TwoMachinesFlyTheSameCurveFromALaunchOrASnapshot)
{
    // Both managers share the fixture's services and the level's time, so a difference between
    // them could come only from their own flights.
    CBoomerangManager Other;
    const SNetMsgBoomerangLaunch l = Launch({500, 100, -400});
    ASSERT_EQ(m_pManager->StartFlight(l), 0);
    ASSERT_EQ(Other.StartFlight(l), 0);
    for (int32_t i = 0; i < 20; ++i)
    {
        m_pLevel->Frame(kStep);
        m_pManager->UpdateFlights();
        Other.UpdateFlights();
        const SVector3 a = m_pManager->GetFlight(0).m_vPos, b = Other.GetFlight(0).m_vPos;
        // Exact equality is meant: the same launch and the same time steps must give the same
        // floating-point results, with no tolerance to hide a drift.
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "frame " << i;
    }
    // A machine that missed the launch starts from the snapshot record.
    CBoomerangManager Late;
    uint8_t aRecord[Network::kBoomerangStateSize];
    ASSERT_TRUE(m_pManager->WriteFlightRecord(0, aRecord));
    const int32_t anIds[3] = {-1, -1, -1};
    // The record goes into slot 2 although it was written from slot 0, so the flight must depend
    // on the record alone and leave the other slots free.
    Late.CreateFromRecord(2, aRecord, anIds, false);
    ASSERT_TRUE(Late.GetFlight(2).IsFlying());
    EXPECT_FALSE(Late.GetFlight(0).IsFlying());
    for (int32_t i = 0; i < 60; ++i)
    {
        m_pLevel->Frame(kStep);
        m_pManager->UpdateFlights();
        Late.UpdateFlights();
        const SVector3 a = m_pManager->GetFlight(0).m_vPos, b = Late.GetFlight(2).m_vPos;
        // A small tolerance is allowed here, unlike above, because this flight was rebuilt from a
        // record in mid-air and did not run through the first 20 frames.
        ASSERT_NEAR(a.x, b.x, 1e-3f) << "frame " << i;
        ASSERT_NEAR(a.z, b.z, 1e-3f) << "frame " << i;
        ASSERT_EQ(m_pManager->GetFlight(0).m_nState, Late.GetFlight(2).m_nState);
    }
    // A record with a state out of range is refused; the removal lands a flight.
    aRecord[52] = 9;
    CBoomerangManager Refusing;
    Refusing.CreateFromRecord(0, aRecord, anIds, false);
    EXPECT_FALSE(Refusing.IsAnyInFlight());
    Late.Remove(2);
    EXPECT_FALSE(Late.GetFlight(2).IsFlying());
}

// Both props stand at x = 300 and are thrown at in turn. The kind of object alone decides whether
// the flight bounces or goes on.
TEST_F(BoomerangTest, ABreakablePropTakesTheDamageAndABramblePassesTheFlight)
{
    m_Item.m_fDamage = 150.0f;
    m_pLevel->AddInstance(7, {300, 100, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(7)), kBreakableObjectType}));
    auto* pProp = dynamic_cast<CBreakableObject*>(m_pLevel->GetGame(7));
    m_pLevel->AddInstance(8, {300, 100, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(8)), kRoncesType}));
    auto* pBramble = dynamic_cast<CRonces*>(m_pLevel->GetGame(8));
    ASSERT_TRUE(pProp && pBramble);
    // The prop: hurt once by the throw, which bounces off it.
    m_nObstacle = int32_t(pProp->m_nId);
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
    Fly(5.0f);
    // The prop starts with 200, so one hit of 150 leaves 50; a second hit in the same throw would
    // have broken it. The bounce turns the flight before x = 300, so it does not cross the prop
    // again.
    EXPECT_FLOAT_EQ(pProp->GetHealth(), 50.0f);
    EXPECT_EQ(CountSound(713), 1);
    // The bramble: cut (the boomerang is a blade) and passed through, no bounce.
    m_nObstacle = int32_t(pBramble->m_nId);
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
    float fFarthest = 0.0f;
    for (int32_t i = 0; i < 150 && m_pManager->GetFlight(0).m_nState != 0; ++i)
    {
        m_pLevel->Frame(kStep);
        m_pManager->UpdateFlights();
        fFarthest = std::max(fFarthest, m_pManager->GetFlight(0).m_vPos.x);
    }
    // The turn is at x = 600, while a bounce off something at 300 would have kept the flight well
    // below this value.
    EXPECT_GT(fFarthest, 550.0f);
    // Still the one bounce from the prop: the count was not cleared between the two throws.
    EXPECT_EQ(CountSound(713), 1);
    EXPECT_LT(pBramble->m_fHealth, 5.0f);
}

// Thrown again and again in the running level: a prop is worn down hit by
// hit (a flash and a small shake each) until it breaks with the big shake;
// a thicket is cut on the way out and again on the way back until the
// passage opens, and a fire boomerang sets another alight.
TEST_F(BoomerangTest, ThrowsWearAPropDownUntilItBreaksAndCutAThicketUntilItIsCleared)
{
    // Counts the recorded shakes whose third value is the given strength; the size check keeps
    // shorter records from being read past their end.
    auto CountShakes = [this](float p_fStrength)
    {
        int n = 0;
        for (const std::vector<float>& s : m_Recorder.m_aShakes)
            n += s.size() == 3 && s[2] == p_fStrength ? 1 : 0;
        return n;
    };
    m_Item.m_fDamage = 60.0f;
    m_pLevel->AddInstance(7, {300, 100, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(7)), kBreakableObjectType}));
    auto* pProp = dynamic_cast<CBreakableObject*>(m_pLevel->GetGame(7));
    ASSERT_NE(pProp, nullptr);
    m_nObstacle = int32_t(pProp->m_nId);
    int nThrows = 0;
    // The limit of 10 throws ends the loop if the prop does not lose health. Four are expected:
    // 200, 140, 80, 20, then broken.
    for (; nThrows < 10 && pProp->GetHealth() > 0.0f; ++nThrows)
    {
        ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
        Fly(5.0f);
        ASSERT_FALSE(m_pManager->IsAnyInFlight());
    }
    EXPECT_EQ(nThrows, 4) << "200 health, 60 a hit";
    // The hit that breaks the prop gives both shakes, hence four small ones and a single big one.
    EXPECT_EQ(CountShakes(20.0f), 4);
    EXPECT_EQ(CountShakes(70.0f), 1);
    EXPECT_EQ(m_pThrower->m_anItems.size(), 4u) << "each throw came back to the hand";
    EXPECT_EQ(m_pThrower->Count(kBoomerangMsgHitStat), 4);
    // A further throw finds it broken: no flash, no shake.
    const size_t nShakes = m_Recorder.m_aShakes.size();
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
    Fly(5.0f);
    EXPECT_EQ(m_Recorder.m_aShakes.size(), nShakes);

    m_pLevel->AddInstance(8, {300, 100, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(8)), kRoncesType}));
    auto* pBramble = dynamic_cast<CRonces*>(m_pLevel->GetGame(8));
    ASSERT_TRUE(pBramble && pBramble->GetInterface());
    m_nObstacle = int32_t(pBramble->m_nId);
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
    Fly(5.0f);
    // A fresh thicket has 5, and each crossing takes 1. It does not stop the flight, so one throw
    // crosses it twice and leaves 3.
    EXPECT_FLOAT_EQ(pBramble->m_fHealth, 3.0f) << "cut going out and coming back";
    // Two more throws bring up to four cuts where three are needed, so the thicket is cleared
    // during the second.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
        Fly(5.0f);
    }
    EXPECT_TRUE(pBramble->GetInterface()->m_bCleared);
    EXPECT_FALSE(pBramble->GetInterface()->m_bBurning);

    // A fire boomerang (the damage flag) lights the thicket it cuts.
    m_pLevel->AddInstance(9, {300, 100, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(9)), kRoncesType}));
    auto* pOther = dynamic_cast<CRonces*>(m_pLevel->GetGame(9));
    ASSERT_TRUE(pOther && pOther->GetInterface());
    m_nObstacle = int32_t(pOther->m_nId);
    m_Item.m_bDamageFlag = true;
    ASSERT_GE(m_pManager->StartFlight(Launch({600, 100, 0})), 0);
    Fly(5.0f);
    EXPECT_TRUE(pOther->GetInterface()->m_bBurning);
}

// The catalogue's golden flag gives the second sounds and the glow; the
// material variant is the item's part mask and the damage flag its fire flag.
TEST_F(BoomerangTest, AGoldenBoomerangOfTheCatalogueWhirrsAndRingsWithTheSecondSounds)
{
    SetDataRoot(QELBRIN_DATA_DIR);
    LoadTextDataFiles();
    ASSERT_NE(g_pObjectDescriptorManager, nullptr);
    const int32_t nItem = g_pObjectDescriptorManager->FindByName("WEAPON_ID_54");
    SObjectDescriptor* pItem = g_pObjectDescriptorManager->GetDescriptor(nItem);
    ASSERT_NE(pItem, nullptr);
    // Without this service the flight takes its item from the loaded catalogue, which is what is
    // checked here. TearDown resets the services afterwards.
    GetBoomerangServices().m_fnItem = nullptr;
    SNetMsgBoomerangLaunch l = Launch({600, 100, 0});
    l.m_nS = int16_t(nItem);
    // The golden and the fire flag are set to opposite values in each round, so a field filled
    // from the wrong flag fails a check.
    for (const bool bGolden : {false, true})
    {
        pItem->m_bGolden = bGolden;
        pItem->m_bIncendiary = !bGolden; // the fire flag is no look of the model
        pItem->m_nMaterialMask = bGolden ? 12 : -1;
        m_anSounds.clear();
        SBoomerangFlight f;
        f.Start(l, 0.0f);
        EXPECT_EQ(CountSound(bGolden ? 710 : 708), 1) << bGolden;
        const SBoomerangItem Item = f.GetItem();
        EXPECT_FLOAT_EQ(Item.m_fDamage, pItem->m_fDamage);
        EXPECT_EQ(Item.m_bGlow, bGolden);
        EXPECT_EQ(Item.m_bSoundVariant, bGolden);
        EXPECT_EQ(Item.m_bDamageFlag, !bGolden);
        EXPECT_EQ(Item.m_nMaterialVariant, bGolden ? 12 : -1);
        // Ends this flight before the next round changes the descriptor and starts another.
        f.Reset();
    }
    // Released only after the loop, as pItem points into the catalogue; the flags changed above go
    // away with it.
    ReleaseTextDataFiles();
    SetDataRoot(nullptr);
}
