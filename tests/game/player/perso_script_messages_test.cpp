// What level scripts tell the player (teleports, the scripted path and its
// limits, protection, script variables), the delayed go-to, the controls
// proposing themselves, and barricade and turret placement, over a flat test
// world that answers the scripts' and the level's queries itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/npc/character_message.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/script_message.h"
#include "scene/objects/polyline.h"
#include "support/perso_world_fake.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A wall across x = m_fWallX stops walks and segments; the ground is at 0,
// and at m_fLedgeY beyond x = m_fLedgeX. Every point is reachable (by a
// path bending half-way) unless m_bReachable is cleared; random draws give
// the last of their choices.
class CScriptWorld final : public CFakePersoLevelWorld
{
  public:
    CScriptWorld()
    {
        m_bReachable = true;
        m_nRandomInt = -1;
    }
    // Only a step that starts before the wall and reaches it is stopped, one unit short; y and z
    // are kept. With the wall at 100, a step from x = 90 to 110 ends at 99.
    int32_t SweepCharacter(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float, float,
                           float) override
    {
        p_rOut = p_rTo;
        if (p_rFrom.x < m_fWallX && p_rTo.x >= m_fWallX)
            p_rOut.x = m_fWallX - 1.0f;
        return 0;
    }
    // Uses the same crossing rule as the sweep. The division is never by zero, since a.x lies
    // before the wall and b.x on or past it. A segment from x = 0 to 500 with the wall at 100
    // gives a fraction of 0.2.
    SPersoSegmentHit CollideSegment(const SVector3& a, const SVector3& b) override
    {
        SPersoSegmentHit h;
        if (a.x < m_fWallX && b.x >= m_fWallX)
        {
            h.m_nKind = 2;
            h.m_fFraction = (m_fWallX - a.x) / (b.x - a.x);
            h.m_vNormal = m_vWallNormal;
        }
        return h;
    }
    // Looks straight down from the point. A point under the ground finds nothing and gets the
    // default probe; with the ledge at -71, a point at height 0 beyond it gets a distance of 71.
    SPersoGroundProbe ProbeGround(const SVector3& p) override
    {
        SPersoGroundProbe g;
        const float y = p.x >= m_fLedgeX ? m_fLedgeY : 0.0f;
        if (p.y >= y)
        {
            g.m_nKind = 2;
            g.m_fDistance = p.y - y;
            g.m_vNormal = p.x >= m_fLedgeX ? m_vLedgeNormal : SVector3{0, 1, 0};
        }
        return g;
    }
    int32_t FindPath(const SVector3&, const SVector3& p_rTo, SVector3* p_pOut, int32_t p_nMax) override
    {
        // Counted before any refusal, so that the tests can tell a search that failed from one
        // that was never made.
        ++m_nPathSearches;
        if (!m_bReachable || p_nMax < 2)
            return 0;
        // The bend lies at half the target's x and on z = 0, whatever the start. A target of (300,
        // 0, 400) gives (150, 0, 0) and then the target itself.
        p_pOut[0] = {p_rTo.x * 0.5f, p_rTo.y, 0.0f};
        p_pOut[1] = p_rTo;
        return 2;
    }

    // Far beyond any position used here, so the wall, like the ledge below, is absent until a test
    // moves it in.
    float m_fWallX = 1e9f;
    SVector3 m_vWallNormal = {-1, 0, 0};
    float m_fLedgeX = 1e9f;
    float m_fLedgeY = 0.0f;
    SVector3 m_vLedgeNormal = {0, 1, 0};
    int32_t m_nPathSearches = 0;
};

// Builds a message the way the player receives it: argument 0 is the player's own id, the script's
// arguments start at 1, and the count includes the id. Two arguments thus give a count of 3. The
// list has to fit the message's fixed array, as nothing here checks it.
SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
{
    SScriptMessage m{};
    m.m_nCode = p_nCode;
    m.m_anArgs[0] = 0x01000001; // the player
    int32_t i = 1;
    for (int32_t a : p_anArgs)
        m.m_anArgs[i++] = a;
    m.m_nArgc = i;
    return m;
}

// Points lie 10 units apart along x, so the last x tells how many were taken: Line(40) ends at
// 390.
std::vector<SVector3> Line(int32_t p_nPoints)
{
    std::vector<SVector3> av;
    for (int32_t i = 0; i < p_nPoints; ++i)
        av.push_back({float(i) * 10.0f, 0.0f, 100.0f});
    return av;
}

// Drives a single player over a CScriptWorld. Tests put objects into the world, send script
// messages with Send, let time pass with Frames, and then read the player's fields and what the
// world recorded.
class PersoScriptMessagesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        SetPersoWorld(&m_World);
        // Held by pointer so that the player is built after the world is registered and can be
        // destroyed before it is taken away.
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPlayer->m_nId = 0x01000001;
        m_pPlayer->InitPlayer(0);
    }
    void TearDown() override
    {
        m_pPlayer.reset();
        SetPersoWorld(nullptr);
        // The hooks are global and hold lambdas that capture a test's locals by reference. Left in
        // place, they would refer to dead objects in the next test.
        GetPersoPlacementHooks() = SPersoPlacementHooks();
        ResetCharacterLists();
    }
    bool Send(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
    {
        return m_pPlayer->OnScriptMessage(Message(p_nCode, p_anArgs));
    }
    // Runs whole frames, logic before presentation. The tests count 60 of them as one second.
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            m_pPlayer->UpdateLogic(true);
            m_pPlayer->UpdatePresentation();
        }
    }
    // Turns a world index into the id scripts use: Id(77) is 0x0100004d. Index 1 is the player's
    // own, so the tests number their objects from 2.
    int32_t Id(int32_t p_nIndex) const { return 0x01000000 | p_nIndex; }

    CScriptWorld m_World;
    std::unique_ptr<CPersonnage> m_pPlayer;
};

TEST_F(PersoScriptMessagesTest, ThePathTakesAPolylineThatFillsItToOneHundredButNoneThatGoesBeyond)
{
    // The sizes are chosen around the limit of 100 nodes: 60 + 40 just fits, 60 + 41 is one too
    // many.
    m_World.Add(2, {0, 0, 0}, Line(60));
    m_World.Add(3, {0, 0, 0}, Line(40));
    m_World.Add(4, {0, 0, 0}, Line(41));
    m_World.Add(5, {0, 0, 0});
    m_World.Add(6, {50, 0, 0})->m_bController = true;

    Send(e_PersoMsgPathClear, {});
    Send(e_PersoMsgPathAddPolyline, {Id(2)});
    Send(e_PersoMsgPathAddPolyline, {Id(4)}); // 60 + 41 = 101: none added
    EXPECT_EQ(m_pPlayer->m_nPathNodeCount, 60);
    ASSERT_EQ(m_World.m_asErrors.size(), 1u);
    EXPECT_EQ(m_World.m_asErrors[0], "CREATE_PATH_ADD_POLYLINE : nombre de noeuds dans perso depass, augmentez buffer");
    Send(e_PersoMsgPathAddPolyline, {Id(3)}); // exactly 100
    EXPECT_EQ(m_pPlayer->m_nPathNodeCount, 100);
    // Node 99 is the fortieth point of the second polyline: 39 * 10 = 390. The refused line left
    // no gap between the two.
    EXPECT_FLOAT_EQ(m_pPlayer->m_PathNodes[99].m_vPoint.x, 390.0f);
    EXPECT_EQ(m_pPlayer->m_PathNodes[99].m_nKind, e_PersoNodePoint);

    // A controller node fits at 99, not at 100.
    Send(e_PersoMsgPathAddController, {Id(6)});
    EXPECT_EQ(m_pPlayer->m_nPathNodeCount, 100);
    EXPECT_EQ(m_World.m_asErrors.back(),
              "CREATE_PATH_ADD_CONTROLLER: nombre de noeuds dans perso depass, augmentez buffer");
    // The count is set by hand to free just the last slot, without building another path.
    m_pPlayer->m_nPathNodeCount = 99;
    Send(e_PersoMsgPathAddController, {Id(6)});
    EXPECT_EQ(m_pPlayer->m_nPathNodeCount, 100);
    EXPECT_EQ(m_pPlayer->m_PathNodes[99].m_nKind, e_PersoNodeControl);
    // FindInstance takes the bare index 6, while the message carried the id made from it.
    EXPECT_EQ(m_pPlayer->m_PathNodes[99].m_pControl, m_World.FindInstance(6));

    // Refused whole, the path keeping what it held: an object without a
    // polyline, one that is no controller, an instance the world lacks.
    struct SCase
    {
        int32_t m_nCode;
        int32_t m_nArgument;
        const char* m_szError;
    };
    // Ids appear in hexadecimal: index 77 ends in 4d, and -5 prints as fffffffb. The text for an
    // object without a polyline carries the player's id, 1000001, while the others carry the
    // argument that was sent.
    const SCase aCases[] = {
        {e_PersoMsgPathAddPolyline, Id(5), "CREATE_PATH_ADD_POLYLINE : objet sans polyline ajout a 1000001"},
        {e_PersoMsgPathAddController, Id(5), "CREATE_PATH_ADD_CONTROLLER: instance n'est pas un controller 1000005"},
        {e_PersoMsgPathAddPolyline, Id(77), "CREATE_PATH_ADD_POLYLINE : instance inconnue 100004d"},
        {e_PersoMsgPathAddController, -5, "CREATE_PATH_ADD_CONTROLLER : instance inconnue fffffffb"},
    };
    for (const SCase& c : aCases)
    {
        // A part-filled path, so that both a cleared path and an added node would change the
        // count.
        m_pPlayer->m_nPathNodeCount = 10;
        Send(c.m_nCode, {c.m_nArgument});
        EXPECT_EQ(m_pPlayer->m_nPathNodeCount, 10) << c.m_szError;
        EXPECT_EQ(m_World.m_asErrors.back(), c.m_szError);
    }
}

TEST_F(PersoScriptMessagesTest, TeleportModesPlaceWalkOrPathThePlayerAndAnUnknownModeIsReported)
{
    m_World.Add(2, {300, 0, 400});
    struct SCase
    {
        int32_t m_nMode;
        bool m_bMoved;
        int32_t m_nCameraResets;
        bool m_bOnGround;
        bool m_bError;
    };
    // Modes 0, 1 and 2 all move the player; only 0 resets the camera and only 2 leaves the player
    // off the ground. Mode 489 does nothing and reports nothing, unlike 5 and -1, which do nothing
    // but are reported.
    const SCase aCases[] = {
        {0, true, 1, true, false},   {1, true, 0, true, false}, {2, true, 0, false, false},
        {489, false, 0, true, false}, {5, false, 0, true, true}, {-1, false, 0, true, true},
    };
    for (const SCase& c : aCases)
    {
        // Position, ground flag, camera count and errors are all put back for each mode, since the
        // world and the player are shared by the whole table.
        m_pPlayer->SetPosition({0, 0, 0}, false);
        m_pPlayer->m_bOnGround = true;
        m_World.m_nCameraResets = 0;
        m_World.m_asErrors.clear();
        Send(e_PersoMsgTeleport, {Id(2), c.m_nMode});
        // Both coordinates must match the target. From the origin neither does, so the expression
        // is false when the player stayed.
        EXPECT_EQ(m_pPlayer->m_vPosition.x == 300.0f && m_pPlayer->m_vPosition.z == 400.0f, c.m_bMoved)
            << "mode " << c.m_nMode;
        EXPECT_EQ(m_World.m_nCameraResets, c.m_nCameraResets) << "mode " << c.m_nMode;
        EXPECT_EQ(m_pPlayer->m_bOnGround, c.m_bOnGround) << "mode " << c.m_nMode;
        ASSERT_EQ(m_World.m_asErrors.size(), c.m_bError ? 1u : 0u) << "mode " << c.m_nMode;
        if (c.m_bError)
        {
            EXPECT_EQ(m_World.m_asErrors[0], "Unknow teleportation mode !");
        }
    }

    // Mode 3 walks there: a forced move to the instance.
    m_pPlayer->SetPosition({0, 0, 0}, false);
    Send(e_PersoMsgTeleport, {Id(2), 3});
    EXPECT_TRUE(m_pPlayer->GetMoveController().m_bForcedToPoint);
    EXPECT_FLOAT_EQ(m_pPlayer->GetMoveController().m_vForcedTarget.z, 400.0f);
    // Mode 4 takes a path there through the graph, and the player walks it.
    Send(e_PersoMsgTeleport, {Id(2), 4});
    EXPECT_TRUE(m_pPlayer->IsFollowingPath());
    // The path runs from the origin by (150, 0, 0) to (300, 0, 400), about 150 + 427 = 577 units.
    // At 120 units a second that is some 4.8 seconds or 289 frames, so 300 are just enough.
    Frames(300);
    EXPECT_FALSE(m_pPlayer->IsFollowingPath());
    EXPECT_NEAR(m_pPlayer->m_vPosition.x, 300.0f, 1.0f);
    EXPECT_NEAR(m_pPlayer->m_vPosition.z, 400.0f, 1.0f);
    // A teleport to an instance the world does not hold is refused and reported.
    Send(e_PersoMsgTeleport, {Id(90), 1});
    EXPECT_NEAR(m_pPlayer->m_vPosition.x, 300.0f, 1.0f);
    EXPECT_EQ(m_World.m_asErrors.back(), "TELEPORT : instance inconnue 100005a");
}

TEST_F(PersoScriptMessagesTest, AWalkedPathEndsAtItsControllerAndTheScriptReadsWhenItStopped)
{
    // The polyline's points and then the ladder make a path straight along z with nodes at 100,
    // 200 and 260.
    m_World.Add(2, {0, 0, 0}, {{0, 0, 100}, {0, 0, 200}});
    CFakeLevelObject* pLadder = m_World.Add(3, {0, 0, 260});
    pLadder->m_bController = true;
    Send(e_PersoMsgPathClear, {});
    Send(e_PersoMsgPathAddPolyline, {Id(2)});
    Send(e_PersoMsgPathAddController, {Id(3)});
    Send(e_PersoMsgPathWalk, {0});
    EXPECT_TRUE(m_pPlayer->IsFollowingPath());
    Send(e_PersoMsgPathStopped, {12});
    // The script names a variable and the player writes the answer into it: 0 while walking, 1
    // once the path is over.
    EXPECT_EQ(m_World.m_Variables[12], 0);
    Frames(60); // one second at 120 units a second
    EXPECT_NEAR(m_pPlayer->m_vPosition.z, 120.0f, 3.0f);
    // The whole 260 units take about 2.2 seconds, or 130 frames; with the 60 above, 180 have now
    // run.
    Frames(120);
    EXPECT_FALSE(m_pPlayer->IsFollowingPath());
    // Exactly one entry: the control at the end of the path is taken once, although frames go on
    // after the arrival.
    ASSERT_EQ(m_World.m_aTaken.size(), 1u);
    EXPECT_EQ(m_World.m_aTaken[0].m_pControl, pLadder);
    Send(e_PersoMsgPathStopped, {12});
    EXPECT_EQ(m_World.m_Variables[12], 1);
    // 319 always writes 0.
    m_World.m_Variables[13] = 7;
    Send(e_PersoMsgClearVariable, {13});
    EXPECT_EQ(m_World.m_Variables[13], 0);
}

TEST_F(PersoScriptMessagesTest, APathWaitsAtItsControlWhileThePlayerIsNotFreeToBeTaken)
{
    CFakeLevelObject* pLadder = m_World.Add(3, {0, 0, 40});
    pLadder->m_bController = true;
    Send(e_PersoMsgPathClear, {});
    Send(e_PersoMsgPathAddController, {Id(3)});
    Send(e_PersoMsgPathWalk, {0});
    // A state in which the player cannot be taken by a control, set by hand.
    m_pPlayer->m_nState = e_PersoSpawn;
    SVector3 vMove{0, 0, 0};
    // StepPathWalk is called directly instead of through Frames, so the frame time must be given
    // here, and no other frame logic can change the state set above.
    m_pPlayer->m_fDeltaTime = 0.1f;
    m_pPlayer->StepPathWalk(&vMove);
    // The control node is kept, not skipped, so the next step tries it again as soon as the state
    // allows.
    EXPECT_TRUE(m_pPlayer->IsFollowingPath());
    EXPECT_TRUE(m_World.m_aTaken.empty());
    m_pPlayer->m_nState = e_PersoNormal;
    m_pPlayer->StepPathWalk(&vMove);
    EXPECT_FALSE(m_pPlayer->IsFollowingPath());
    ASSERT_EQ(m_World.m_aTaken.size(), 1u);
    EXPECT_EQ(m_World.m_aTaken[0].m_pControl, pLadder);
}

TEST_F(PersoScriptMessagesTest, ProtectionWalkFlagResetAndMissionStart)
{
    Send(e_PersoMsgScriptedWalk, {});
    EXPECT_TRUE(m_pPlayer->m_bWalkOnly);
    // The argument is in hundredths of a second: 250 gives 2.5 seconds. Protection also ends the
    // walk-only flag set just before.
    Send(e_PersoMsgProtect, {250});
    EXPECT_FLOAT_EQ(m_pPlayer->m_fProtectionTime, 2.5f);
    EXPECT_FALSE(m_pPlayer->m_bWalkOnly);
    m_pPlayer->m_fHealth = 10.0f;
    Send(e_PersoMsgReset, {});
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, m_pPlayer->m_fHealthMax);
    m_pPlayer->m_nLoopSoundSlot = 4;
    Send(e_PersoMsgStopLoopSound, {});
    Send(e_PersoMsgStopLoopSound, {});
    // Two stops but one entry: the first gives up slot 4, so the second has nothing left to stop.
    EXPECT_EQ(m_World.m_anStoppedSlots, std::vector<int32_t>{4});

    // 353 acts only for the current mission, and needs a polyline.
    m_World.m_nMission = 3;
    m_World.Add(2, {0, 0, 0}, {{100, 0, 0}, {200, 0, 50}});
    m_World.Add(4, {0, 0, 0});
    const SVector3 vBefore = m_pPlayer->m_vPosition;
    // Mission 2 is not the current one, so the message is ignored even though its polyline is
    // good.
    Send(e_PersoMsgMissionStart, {2, Id(2)});
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.x, vBefore.x);
    EXPECT_EQ(m_World.m_nVolumeLeaves, 0);
    Send(e_PersoMsgMissionStart, {3, Id(4)});
    EXPECT_EQ(m_World.m_asErrors.back(), "SET_PERSO_MISSION_START_POS : instance sans polyline : 1000004, mission 3");
    Send(e_PersoMsgMissionStart, {3, Id(2)});
    // The start position is the polyline's last point, (200, 0, 50), not its first.
    EXPECT_FLOAT_EQ(m_pPlayer->m_vMissionStartPos.x, 200.0f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.z, 50.0f);
    // One call over all three messages: neither the wrong mission nor the missing polyline made
    // the player leave its volumes.
    EXPECT_EQ(m_World.m_nVolumeLeaves, 1);

    // Codes the player does not know go to the character's handler.
    EXPECT_FALSE(Send(e_PersoMsgNone, {}));
    // The qualified call runs the base handler directly, so the two results match whatever that
    // handler answers for an unknown code.
    EXPECT_EQ(Send(9999, {}), m_pPlayer->CCharacterMessage::OnScriptMessage(Message(9999, {})));
}

TEST_F(PersoScriptMessagesTest, ASecondGoToReplacesTheFirstAndAnUnreachableTargetIsDropped)
{
    m_World.Add(2, {500, 0, 0});
    m_World.Add(3, {-400, 0, 0});
    // The delay is the random draw times 0.6 seconds, which lets the test give the two requests
    // different delays.
    m_World.m_fRandom = 0.5f; // 0.3 s
    Send(e_PersoMsgGoTo, {Id(2)});
    m_World.m_fRandom = 1.0f; // 0.6 s
    Send(e_PersoMsgGoTo, {Id(3)});
    // Half a second: past the first request's 0.3 seconds but short of the second's 0.6. A first
    // request still alive would have started walking by now.
    Frames(30);
    EXPECT_FALSE(m_pPlayer->IsFollowingPath()) << "the second request waits its own delay";
    EXPECT_EQ(m_World.m_nPathSearches, 0);
    // Brings the total to 38 frames, about 0.63 seconds, just past the second delay.
    Frames(8);
    EXPECT_TRUE(m_pPlayer->IsFollowingPath());
    EXPECT_EQ(m_World.m_nPathSearches, 1);
    // The last node of the walk is the second target, at x = -400; the first was at 500.
    EXPECT_FLOAT_EQ(m_pPlayer->m_PathWalk.m_aNodes[m_pPlayer->m_PathWalk.m_nCount - 1].m_vPoint.x, -400.0f);

    m_World.m_bReachable = false;
    // Ends the earlier walk, so that a path found below could only come from the new request.
    m_pPlayer->StopPath();
    Send(e_PersoMsgGoTo, {Id(2)});
    Frames(40);
    EXPECT_FALSE(m_pPlayer->IsFollowingPath());
    // The count rose from 1 to 2, so the request did run its search after the delay and was
    // dropped because no path came back.
    EXPECT_EQ(m_World.m_nPathSearches, 2);
    // Only instances the world holds are gone to.
    Send(e_PersoMsgGoTo, {Id(55)});
    // A delay of zero means no request is waiting.
    EXPECT_FLOAT_EQ(m_pPlayer->m_Goto.m_fDelay, 0.0f);
}

TEST_F(PersoScriptMessagesTest, ProposalsShowTheirPromptAndTheInteractGoalActivatesThem)
{
    CFakeLevelObject* pLadder = m_World.Add(3, {0, 0, 60});
    pLadder->m_bController = true;
    // Puts in one proposal by hand, as a control near the player does each frame. The second
    // argument is the entry's hold value, which decides how it is activated.
    auto Propose = [&](int32_t p_nKind, int32_t p_nHold)
    {
        SControllerEntry e;
        e.m_nFirst = p_nKind;
        e.m_nControllerId = Id(3);
        e.m_nFourth = p_nHold;
        m_pPlayer->AddController(e);
    };
    struct SCase
    {
        int32_t m_nKind;
        int32_t m_nHold;
        bool m_bPressed;
        bool m_bPrompt;
        bool m_bActivated;
    };
    // Kind 6 shows the prompt whether or not it activates; 4, 14 and 21 activate without one. Hold
    // 0 needs no press, hold 1 needs the goal pressed, and kind 6 with hold 2 is not activated
    // even when pressed.
    const SCase aCases[] = {
        {6, 1, false, true, false},  {6, 1, true, true, true},    {4, 1, true, false, true},
        {7, 1, false, false, false}, {14, 1, true, false, true},  {21, 0, false, false, true},
        {6, 0, false, true, true},   {6, 2, true, true, false},
    };
    m_pPlayer->m_bInputEnabled = true;
    for (const SCase& c : aCases)
    {
        m_World.m_nPrompts = 0;
        m_World.m_aTaken.clear();
        m_World.m_Pressed = c.m_bPressed ? std::set<int32_t>{kPersoProposalGoal} : std::set<int32_t>{};
        Propose(c.m_nKind, c.m_nHold);
        m_pPlayer->UpdateControlProposals();
        EXPECT_EQ(m_World.m_nPrompts > 0, c.m_bPrompt) << "kind " << c.m_nKind;
        ASSERT_EQ(m_World.m_aTaken.size(), c.m_bActivated ? 1u : 0u) << "kind " << c.m_nKind << " hold " << c.m_nHold;
        if (c.m_bActivated)
        {
            EXPECT_EQ(m_World.m_aTaken[0].m_nKind, c.m_nKind);
        }
        // The update empties the list, so a control that is still in reach must propose itself
        // again for the next frame.
        EXPECT_EQ(m_pPlayer->GetControllerCount(), 0) << "proposed again each frame";
    }
    // No prompt while protected or behind the camera; nothing while input is off.
    m_World.m_Pressed.clear();
    m_World.m_nPrompts = 0;
    // Each of the three conditions is undone before the next is set, so only one at a time can
    // hold the prompt back. The same proposal, kind 6 with hold 1, does prompt in the table above.
    m_pPlayer->m_fProtectionTime = 1.0f;
    Propose(6, 1);
    m_pPlayer->UpdateControlProposals();
    m_pPlayer->m_fProtectionTime = 0.0f;
    m_World.m_bOnScreen = false;
    Propose(6, 1);
    m_pPlayer->UpdateControlProposals();
    m_World.m_bOnScreen = true;
    m_pPlayer->m_bInputEnabled = false;
    Propose(6, 1);
    m_pPlayer->UpdateControlProposals();
    // One check covers all three updates, since the count is not cleared between them.
    EXPECT_EQ(m_World.m_nPrompts, 0);
}

// ---- placement ----

class CTestPreview final : public IPersoPlacementPreview
{
  public:
    void Restart() override { ++m_nRestarts; }
    void SetLook(int32_t p_nLook) override { m_nLook = p_nLook; }
    // Keeps only the second row of the rotation, the object's up direction, which is enough to
    // tell an upright pose from a tilted one.
    void SetPose(const SVector3& p_rPosition, const float p_aafRows[3][3]) override
    {
        m_vPosition = p_rPosition;
        m_vUp = {p_aafRows[1][0], p_aafRows[1][1], p_aafRows[1][2]};
    }
    // Stands for the preview object's own check, which a test can make fail apart from the ground
    // and the way there.
    bool CheckPlacement() override { return m_bOwnTest; }
    void ShowValid(bool p_bValid) override { m_nShown = p_bValid ? 1 : 0; }
    void Refresh() override {}
    int32_t m_nRestarts = 0;
    int32_t m_nLook = -1;
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vUp = {0, 0, 0};
    bool m_bOwnTest = true;
    // Starts at -1 so that a preview never told its state differs from one shown as invalid (0) or
    // valid (1).
    int32_t m_nShown = -1;
};

TEST_F(PersoScriptMessagesTest, ThePreviewTurnsValidOrNotByTheGroundAndTheWayThere)
{
    CTestPreview Barricade;
    CTestPreview Turret;
    // Gives each kind its own preview, so that a pose sent to the wrong one would be noticed.
    GetPersoPlacementHooks().m_fnGetPreview = [&](int32_t, int32_t p_nKind) -> IPersoPlacementPreview*
    { return p_nKind == e_PersoPlaceBarricade ? &Barricade : &Turret; };
    struct SCase
    {
        const char* m_szName;
        int32_t m_nKind;
        SVector3 m_vAim;
        float m_fWallX;
        SVector3 m_vWallNormal;
        float m_fLedgeY;
        SVector3 m_vLedgeNormal;
        bool m_bOwnTest;
        bool m_bValid;
        SVector3 m_vAt;
    };
    // An aim 500 units away is brought in to 150. A drop of 70 is accepted and puts the preview on
    // the ledge, while 71 is refused and leaves it at height 0. A wall facing straight back stops
    // a barricade, but one with the sloping normal (-0.6, 0.8, 0) counts as a ramp; a turret is
    // stopped by either kind of crossing. An aim at the feet has no horizontal direction, so the
    // barricade goes where the player stands.
    const SCase aCases[] = {
        {"flat", e_PersoPlaceBarricade, {500, 0, 0}, 1e9f, {-1, 0, 0}, 0, {0, 1, 0}, true, true, {150, 0, 0}},
        {"ledge 71 below", e_PersoPlaceBarricade, {500, 0, 0}, 1e9f, {-1, 0, 0}, -71, {0, 1, 0}, true, false,
         {150, 0, 0}},
        {"ledge 70 below", e_PersoPlaceBarricade, {500, 0, 0}, 1e9f, {-1, 0, 0}, -70, {0, 1, 0}, true, true,
         {150, -70, 0}},
        {"low wall", e_PersoPlaceBarricade, {500, 0, 0}, 100, {-1, 0, 0}, 0, {0, 1, 0}, true, false, {150, 0, 0}},
        {"ramp", e_PersoPlaceBarricade, {500, 0, 0}, 100, {-0.6f, 0.8f, 0}, 0, {0, 1, 0}, true, true, {150, 0, 0}},
        {"own test fails", e_PersoPlaceBarricade, {500, 0, 0}, 1e9f, {-1, 0, 0}, 0, {0, 1, 0}, false, false,
         {150, 0, 0}},
        {"aimed at the feet", e_PersoPlaceBarricade, {0, -50, 0}, 1e9f, {-1, 0, 0}, 0, {0, 1, 0}, true, true,
         {0, 0, 0}},
        {"turret blocked on the way", e_PersoPlaceTurret, {500, 0, 0}, 100, {-0.6f, 0.8f, 0}, 0, {0, 1, 0}, true,
         false, {150, 0, 0}},
        {"turret flat", e_PersoPlaceTurret, {500, 0, 0}, 1e9f, {-1, 0, 0}, 0, {0, 1, 0}, true, true, {150, 0, 0}},
    };
    for (const SCase& c : aCases)
    {
        m_World.m_fWallX = c.m_fWallX;
        m_World.m_vWallNormal = c.m_vWallNormal;
        // The ledge starts at 100, between the player at 0 and the preview at 150, so the player's
        // own ground stays at height 0.
        m_World.m_fLedgeX = 100.0f;
        m_World.m_fLedgeY = c.m_fLedgeY;
        Barricade.m_bOwnTest = Turret.m_bOwnTest = c.m_bOwnTest;
        m_pPlayer->SetPosition({0, 0, 0}, true);
        m_pPlayer->GetWeapons().m_vAimPoint = c.m_vAim;
        SPersoPlacer& rPlacer =
            c.m_nKind == e_PersoPlaceBarricade ? m_pPlayer->m_BarricadePlacer : m_pPlayer->m_TurretPlacer;
        CTestPreview& rPreview = c.m_nKind == e_PersoPlaceBarricade ? Barricade : Turret;
        // Without this the placer would still be in preview from an earlier case, and the Toggle
        // below would count as the second use that asks for the placement.
        rPlacer.Reset();
        rPlacer.Toggle(7);
        ASSERT_EQ(rPlacer.m_nMode, 1) << c.m_szName;
        // Toggle only starts the preview; the position and the validity come from this call.
        rPlacer.UpdatePreview();
        EXPECT_EQ(rPlacer.m_bValid, c.m_bValid) << c.m_szName;
        EXPECT_EQ(rPreview.m_nShown, c.m_bValid ? 1 : 0) << c.m_szName;
        EXPECT_NEAR(rPreview.m_vPosition.x, c.m_vAt.x, 0.01f) << c.m_szName;
        EXPECT_NEAR(rPreview.m_vPosition.y, c.m_vAt.y, 0.01f) << c.m_szName;
        EXPECT_NEAR(rPreview.m_vPosition.z, c.m_vAt.z, 0.01f) << c.m_szName;
    }
    // A barricade stands on a sloping ground's normal; a turret stays upright.
    m_World.m_fWallX = 1e9f;
    m_World.m_fLedgeY = 0.0f;
    m_World.m_vLedgeNormal = {-0.6f, 0.8f, 0};
    // The aim point is still (500, 0, 0) from the last case, so the preview lands at 150 again,
    // now on the sloping ground.
    m_pPlayer->m_BarricadePlacer.Reset();
    m_pPlayer->m_BarricadePlacer.Toggle(7);
    m_pPlayer->m_BarricadePlacer.UpdatePreview();
    // The up direction equals the ground's normal, whose y is 0.8; the turret below gets 1 on the
    // same slope.
    EXPECT_NEAR(Barricade.m_vUp.y, 0.8f, 1e-4f);
    m_pPlayer->m_TurretPlacer.Toggle(8);
    EXPECT_EQ(m_pPlayer->m_BarricadePlacer.m_nMode, 0) << "starting a turret ends the barricade";
    m_pPlayer->m_TurretPlacer.UpdatePreview();
    EXPECT_FLOAT_EQ(Turret.m_vUp.y, 1.0f);
}

TEST_F(PersoScriptMessagesTest, APlacementIsAskedOnlyWithAValidPreviewAndTheItemGoesOnlyWhenTheHostPlacesIt)
{
    CTestPreview Barricade;
    // Requests are kept here instead of going to a host, so the test plays the host by calling
    // OnPlacementConfirmed itself.
    std::vector<SNetMsgPlaceRequest> aSent;
    // Captured by reference, so changing it later makes the same hook fail.
    bool bSendWorks = true;
    GetPersoPlacementHooks().m_fnGetPreview = [&](int32_t, int32_t) -> IPersoPlacementPreview* { return &Barricade; };
    GetPersoPlacementHooks().m_fnSendRequest = [&](int32_t p_nKind, const SNetMsgPlaceRequest& p_rRequest)
    {
        EXPECT_EQ(p_nKind, e_PersoPlaceBarricade);
        aSent.push_back(p_rRequest);
        return bSendWorks;
    };
    SPersoPlacer& rPlacer = m_pPlayer->m_BarricadePlacer;
    // Straight along z this time, so the distance of 150 shows up in the third coordinate of the
    // request.
    m_pPlayer->GetWeapons().m_vAimPoint = {0, 0, 500};
    rPlacer.Toggle(7);
    EXPECT_EQ(Barricade.m_nRestarts, 1);
    Barricade.m_bOwnTest = false;
    // The placer acts on the result of the last update, so a change in the preview's own check
    // counts only after this call.
    rPlacer.UpdatePreview();
    rPlacer.Toggle(7);
    EXPECT_EQ(rPlacer.m_nMode, 1) << "a second use while invalid is ignored";
    EXPECT_TRUE(aSent.empty());
    Barricade.m_bOwnTest = true;
    rPlacer.UpdatePreview();
    rPlacer.Toggle(7);
    // A valid second use sends the request and ends the preview at once, without waiting for the
    // host's answer.
    EXPECT_EQ(rPlacer.m_nMode, 0);
    ASSERT_EQ(aSent.size(), 1u);
    EXPECT_FLOAT_EQ(aSent[0].m_afPosition[2], 150.0f);
    EXPECT_EQ(aSent[0].m_nItem, 7);
    EXPECT_EQ(rPlacer.m_nPendingRequests, 1) << "the item stays until the host answers";
    rPlacer.OnPlacementConfirmed(7);
    EXPECT_EQ(rPlacer.m_nPendingRequests, 0);
    // A repeated answer must not take the count below zero, or a later request would be cancelled
    // out.
    rPlacer.OnPlacementConfirmed(7);
    EXPECT_EQ(rPlacer.m_nPendingRequests, 0) << "an answer for no request takes nothing";

    // Another item starts over; a request that cannot go holds nothing back.
    rPlacer.Toggle(7);
    // The same item twice would ask for the placement; a different one restarts the preview with
    // the new item.
    rPlacer.Toggle(9);
    EXPECT_EQ(rPlacer.m_nMode, 1);
    EXPECT_EQ(rPlacer.m_nItem, 9);
    bSendWorks = false;
    rPlacer.UpdatePreview();
    rPlacer.Toggle(9);
    // The pending count goes up only when the hook reports success. After a failed send no answer
    // can come, so a counted request would stay pending for good.
    EXPECT_EQ(rPlacer.m_nPendingRequests, 0);

    // Without a preview object in the level nothing is placed.
    GetPersoPlacementHooks().m_fnGetPreview = nullptr;
    // With no hook there is no preview to show, so Toggle leaves the placer idle.
    rPlacer.Toggle(7);
    EXPECT_EQ(rPlacer.m_nMode, 0);

    // The host's check of a request: finite pose within the world, unit rows.
    SNetMsgPlaceRequest Good = aSent[0];
    Good.m_nItem = -1;
    EXPECT_FALSE(IsValidPlaceRequest(Good, e_PersoPlaceBarricade)) << "no barricade item";
    // Two ways to be out of range: NaN fails every ordered comparison, so a simple limit test
    // could let it through, while 1e7 is finite but beyond the world.
    for (float fBad : {kNaN, 1e7f})
    {
        // Copied from the request that was really sent, so that only the one changed field is bad.
        SNetMsgPlaceRequest Bad = aSent[0];
        Bad.m_afPosition[0] = fBad;
        EXPECT_FALSE(IsValidPlaceRequest(Bad, e_PersoPlaceBarricade));
    }
    SNetMsgPlaceRequest Skewed = aSent[0];
    // A row holding a 3 has a length of at least 3, so it cannot be a unit row of a rotation,
    // although every number in it is finite.
    Skewed.m_aafRows[0][0] = 3.0f;
    EXPECT_FALSE(IsValidPlaceRequest(Skewed, e_PersoPlaceBarricade));
}
} // namespace
