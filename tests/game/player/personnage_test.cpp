// The player character's object, states, movement controller, fall and
// control instances over a flat test world that answers the collision
// queries itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "game/npc/character_message.h"
#include "game/player/perso_life.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/angles.h"
#include "support/perso_world_fake.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class PersonnageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        // Solid ground at y 0 (a level face); input from the four pressures.
        m_World.m_bGroundFromBelow = false;
        m_World.m_bGroundStopsSegments = true;
        SetPersoWorld(&m_World);
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPlayer->InitPlayer(0);
    }
    void TearDown() override
    {
        m_pPlayer.reset();
        SetPersoWorld(nullptr);
        ResetCharacterLists();
    }
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            m_pPlayer->UpdateLogic(true);
    }

    CFakePersoWorld m_World;
    std::unique_ptr<CPersonnage> m_pPlayer;
};

TEST(PersoMoveTuningTest, KindsReadTheirColumnOfTheTable)
{
    SPersoMoveTuning t(3);
    EXPECT_EQ(SPersoMoveTuning::KindFromClassKind(3), 1);
    EXPECT_EQ(SPersoMoveTuning::KindFromClassKind(2), 2);
    EXPECT_EQ(SPersoMoveTuning::KindFromClassKind(10), 0);
    t.LoadKind(1);
    EXPECT_FLOAT_EQ(t.Get(e_PersoHeight), 180.0f);
    EXPECT_FLOAT_EQ(t.Get(e_PersoStandingHeight), 200.0f);
    EXPECT_FLOAT_EQ(t.Get(e_PersoFallArcHeight), 230.0f);
    EXPECT_FLOAT_EQ(t.Get(47), 20.0f);
    t.LoadKind(2);
    EXPECT_FLOAT_EQ(t.Get(e_PersoWalkUpTime), 0.5f);
    EXPECT_FLOAT_EQ(t.Get(e_PersoNearWaypointSpeed), 104.0f);
    EXPECT_FLOAT_EQ(t.Get(48), 1.0f);
    EXPECT_FLOAT_EQ(SPersoMoveTuning(2).m_fFixedValue13, 150.0f);
    EXPECT_FLOAT_EQ(t.Get(49), 0.0f) << "outside the table";
}

TEST(SpeedRampTest, RampsUpAndDownQuadratically)
{
    SSpeedRamp r;
    r.m_fMax = r.m_fTarget = 350.0f;
    r.m_fUpTime = 0.15f;
    r.m_fDownTime = 0.1f;
    r.StartUp();
    r.Update(0.075f, true);
    EXPECT_NEAR(r.m_fValue, 350.0f * 0.25f, 0.01f);
    r.Update(0.075f, true);
    EXPECT_EQ(r.m_nPhase, SSpeedRamp::e_AtTarget);
    EXPECT_FLOAT_EQ(r.m_fValue, 350.0f);
    r.m_fTarget = 0.0f;
    r.StartDown();
    r.Update(0.05f, true);
    EXPECT_NEAR(r.m_fValue, 350.0f * 0.75f, 0.01f);
    r.HastenDown(1.0f);
    r.Update(0.0f, true);
    EXPECT_EQ(r.m_nPhase, SSpeedRamp::e_Idle);
    EXPECT_FLOAT_EQ(r.m_fValue, 0.0f);
    // A maximum of 0 does not divide by it.
    SSpeedRamp z;
    z.StartUp();
    z.StartDown();
    EXPECT_TRUE(std::isfinite(z.m_fUpElapsed) && std::isfinite(z.m_fDownElapsed));
}

TEST_F(PersonnageTest, StickInsideTheDeadZoneReadsAsCentred)
{
    m_World.m_afPressure[0] = 0.29f;
    Frames(30);
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.z, 0.0f);
    m_World.m_afPressure[0] = 0.3f;
    Frames(30);
    EXPECT_GT(m_pPlayer->m_vPosition.z, 10.0f) << "at 0.3 the push is taken";
}

TEST_F(PersonnageTest, ForwardWalksAlongTheCameraWithTheSpeedRamp)
{
    m_World.m_afPressure[0] = 1.0f;
    Frames(1);
    const float fFirst = m_pPlayer->m_MoveController.m_fSpeed;
    EXPECT_GT(fFirst, 0.0f);
    EXPECT_LT(fFirst, 100.0f) << "the ramp starts low";
    Frames(20);
    EXPECT_NEAR(m_pPlayer->m_MoveController.m_fSpeed, 350.0f, 0.5f);
    const SVector3 f = m_pPlayer->m_MoveController.GetFacing();
    EXPECT_NEAR(f.z, 1.0f, 1e-3f);
    EXPECT_NEAR(m_pPlayer->m_vPosition.x, 0.0f, 0.5f);
    m_World.m_afPressure[0] = 0.0f;
    Frames(7);
    EXPECT_FLOAT_EQ(m_pPlayer->m_MoveController.m_fSpeed, 0.0f) << "stopped within the 0.1 s ramp-down";
}

TEST_F(PersonnageTest, BackwardTurnsTheFacingRoundBeforeWalking)
{
    m_World.m_afPressure[1] = 1.0f;
    Frames(1);
    // Opposite to the facing: the walk target starts at 0.
    EXPECT_LT(m_pPlayer->m_MoveController.m_WalkRamp.m_fTarget, 1.0f);
    Frames(120);
    EXPECT_LT(m_pPlayer->m_MoveController.GetFacing().z, -0.99f);
    EXPECT_LT(m_pPlayer->m_vPosition.z, -100.0f);
}

TEST_F(PersonnageTest, WalkingOffTheGroundFallsAlongTheArcThenAtTheFallSpeed)
{
    m_World.m_bGround = false;
    m_World.m_fStep = 0.01f;
    CPersoJumpController& j = m_pPlayer->m_JumpController;
    // The first frame drops H (dt / Th)^2, not a jump upward.
    Frames(2);
    const float fTh = 430.0f * 1.25f / 600.0f * 0.5f;
    EXPECT_EQ(j.GetState(), CPersoJumpController::e_Falling);
    EXPECT_NEAR(m_pPlayer->m_vPosition.y, -230.0f * (0.01f / fTh) * (0.01f / fTh), 0.05f);
    const float y0 = 0.0f;
    while (m_pPlayer->m_JumpController.m_fArcTime < fTh - 1e-4f)
        Frames(1);
    EXPECT_NEAR(m_pPlayer->m_vPosition.y, y0 - 230.0f, 6.0f) << "about 230 in 0.45 s";
    Frames(60);
    EXPECT_NEAR(m_pPlayer->m_JumpController.GetDisplacement().y, -2000.0f * 0.01f, 0.01f);
}

TEST_F(PersonnageTest, LandingTakesTwoFramesAndNeverSinks)
{
    m_World.m_bGround = false;
    Frames(20);
    EXPECT_FALSE(m_pPlayer->IsOnGround());
    m_World.m_bGround = true;
    m_World.m_fGroundY = m_pPlayer->m_vPosition.y - 2.0f; // the next frame's drop passes it
    Frames(1);
    EXPECT_TRUE(m_pPlayer->IsOnGround());
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.y, m_World.m_fGroundY);
    Frames(1);
    EXPECT_EQ(m_pPlayer->m_JumpController.GetState(), CPersoJumpController::e_Landed);
    Frames(1);
    EXPECT_EQ(m_pPlayer->m_JumpController.GetState(), CPersoJumpController::e_Grounded);
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.y, m_World.m_fGroundY);
}

TEST_F(PersonnageTest, AFrozenFrameMovesNothingAndLeavesNoNaN)
{
    // Frozen on the arc's last frame: the next frame is past the arc, where
    // the fall speed kept from the arc carries the displacement.
    m_World.m_bGround = false;
    m_World.m_fStep = 0.01f;
    const float fTh = 430.0f * 1.25f / 600.0f * 0.5f;
    Frames(1);
    while (m_pPlayer->m_JumpController.m_fArcTime < fTh - 0.015f)
        Frames(1);
    const SVector3 v = m_pPlayer->m_vPosition;
    m_World.m_fStep = 0.0f;
    Frames(1);
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.y, v.y);
    EXPECT_TRUE(std::isfinite(m_pPlayer->m_JumpController.m_fFallSpeed));
    m_World.m_fStep = 0.01f;
    Frames(3);
    EXPECT_TRUE(m_pPlayer->m_JumpController.m_bPastArc);
    EXPECT_TRUE(std::isfinite(m_pPlayer->m_JumpController.GetDisplacement().y));
    EXPECT_LT(m_pPlayer->m_vPosition.y, v.y - 20.0f) << "still falling";
}

TEST_F(PersonnageTest, BadValuesFromOutsideNeverReachThePosition)
{
    m_pPlayer->SetPosition({100, 0, 100}, true);
    struct
    {
        SVector3 v;
    } aBad[] = {{{kNaN, 0, 0}}, {{0, std::numeric_limits<float>::infinity(), 0}}, {{2e6f, 0, 0}}, {{0, 0, -3e7f}}};
    for (const auto& b : aBad)
    {
        m_pPlayer->SetPosition(b.v, true);
        m_pPlayer->Teleport(b.v);
        EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.x, 100.0f);
        EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.z, 100.0f);
    }
    m_pPlayer->SetMoveDirection({kNaN, 0, 1});
    EXPECT_TRUE(std::isfinite(m_pPlayer->m_MoveController.GetFacing().x));
    m_pPlayer->m_MoveController.MoveTo({kNaN, 0, 0}, {0, 0, 1});
    m_pPlayer->m_MoveController.StartImpulse(nullptr, kNaN);
    EXPECT_FALSE(m_pPlayer->AddHealth(kNaN, false));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, m_pPlayer->m_fHealthMax);
    m_pPlayer->SetHealthAndGauges(kNaN, 2.0f, -1.0f, kNaN);
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[0], 1.0f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_afGauge[1], 0.0f);
    m_World.m_fStep = kNaN;
    m_World.m_afPressure[0] = kNaN;
    Frames(3);
    EXPECT_TRUE(CPersonnage::IsValidPoint(m_pPlayer->m_vPosition));
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.x, 100.0f);
}

TEST_F(PersonnageTest, CountersAndHealthStayInRange)
{
    m_pPlayer->AddPoints(-5);
    EXPECT_EQ(m_pPlayer->m_nPoints, 0);
    m_pPlayer->AddPoints(999999990);
    m_pPlayer->AddPoints(100);
    EXPECT_EQ(m_pPlayer->m_nPoints, kPersoPointsMax);
    EXPECT_FALSE(m_pPlayer->AddHealth(10.0f, false)) << "already full";
    m_pPlayer->m_fHealth = 50.0f;
    EXPECT_TRUE(m_pPlayer->AddHealth(1000.0f, false));
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, m_pPlayer->m_fHealthMax);
    m_pPlayer->AddTimedEffect(1, 4.0f);
    m_pPlayer->AddTimedEffect(1, 2.0f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_aTimedEffect[1].m_fRemaining, 6.0f);
    EXPECT_FLOAT_EQ(m_pPlayer->m_aTimedEffect[1].m_fTotal, 6.0f) << "the published per-cent restarts at 100";
    m_pPlayer->RaiseProtectionTime(2.0f, false);
    EXPECT_FALSE(m_pPlayer->IsTargetable()) << "protected";
    m_pPlayer->RaiseProtectionTime(1.0f, false);
    EXPECT_FLOAT_EQ(m_pPlayer->m_fProtectionTime, 2.0f);
    m_pPlayer->SetInvulnerableTime(0.0f);
    EXPECT_TRUE(m_pPlayer->IsTargetable());
}

TEST_F(PersonnageTest, StatesDeathRevivalAndSpawn)
{
    // Death kinds 3-5 are ignored within the first second of a life.
    m_pPlayer->Die(5);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    m_pPlayer->Die(2);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoDead);
    EXPECT_TRUE(m_pPlayer->IsDead());
    EXPECT_FLOAT_EQ(m_pPlayer->m_fHealth, 0.0f);
    m_pPlayer->Die(1);
    EXPECT_EQ(m_pPlayer->m_nDeathKind, 2) << "a second death changes nothing";
    m_pPlayer->Restart();
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);

    const struct
    {
        int32_t nDifficulty;
        float fShare;
    } aRevive[] = {{0, 0.51f}, {1, 0.51f}, {2, 0.2f}, {3, 0.33f}, {4, 0.51f}};
    for (const auto& r : aRevive)
    {
        m_World.m_nDifficulty = r.nDifficulty;
        m_pPlayer->EnterDowned();
        EXPECT_TRUE(m_pPlayer->IsDead() && m_pPlayer->IsDowned());
        m_pPlayer->EnterRevived(nullptr);
        EXPECT_NEAR(m_pPlayer->m_fHealth, m_pPlayer->m_fHealthMax * r.fShare, 1e-3f) << r.nDifficulty;
        Frames(61);
        EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    }

    // Without the title card the spawn state lasts 1000 s.
    m_pPlayer->EnterSpawn();
    Frames(120);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoSpawn);
    EXPECT_NEAR(m_pPlayer->m_fSpawnTime, 1000.0f - 2.0f, 0.01f);
    m_pPlayer->OnIntroEnded();
    Frames(91);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
}

// Health run out by a hit or a timed effect: alone the player dies (a plain
// death), with another player in the game it is downed, waiting for help.
TEST_F(PersonnageTest, HealthRunOutKillsAPlayerAloneAndDownsOneWithAPartner)
{
    const struct
    {
        int32_t nPlayers;
        int32_t nState;
    } aCases[] = {{1, e_PersoDead}, {2, e_PersoDowned}};
    for (const auto& c : aCases)
    {
        m_World.m_nPlayers = c.nPlayers;
        m_pPlayer->Restart();
        Frames(2);
        ASSERT_EQ(m_pPlayer->GetState(), e_PersoNormal);
        m_pPlayer->m_fHealth = 0.0f;
        Frames(1);
        EXPECT_EQ(m_pPlayer->GetState(), c.nState) << c.nPlayers << " player(s)";
        EXPECT_TRUE(m_pPlayer->IsDead());
        if (c.nState == e_PersoDead)
        {
            EXPECT_EQ(m_pPlayer->m_nDeathKind, 2);
        }
        // Staying at 0 changes nothing more.
        Frames(30);
        EXPECT_EQ(m_pPlayer->GetState(), c.nState);
    }
    // While spawning the player is not yet in play.
    m_World.m_nPlayers = 1;
    m_pPlayer->Restart();
    m_pPlayer->EnterSpawn();
    m_pPlayer->m_fHealth = 0.0f;
    Frames(1);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoSpawn);
}

TEST_F(PersonnageTest, AReplicaKeepsItsState)
{
    m_pPlayer->m_bLocallyOwned = false;
    m_pPlayer->SetState(e_PersoEvade);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    m_pPlayer->m_bLocallyOwned = true;
    m_pPlayer->SetState(e_PersoEvade);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoEvade);
    EXPECT_EQ(m_pPlayer->m_nPrevState, e_PersoNormal);
    m_pPlayer->SetState(99);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoEvade) << "an unknown state is refused";
}

// The world's activation leaves an instance shown only when its model has a
// view mask; a skinned model has none before it is first drawn, so the
// player's world update shows it itself (else it is never drawn).
TEST_F(PersonnageTest, TheWorldUpdateShowsThePlayer)
{
    m_pPlayer->m_nFlags &= ~kVantorFlagVisible;
    m_pPlayer->Update();
    EXPECT_NE(m_pPlayer->m_nFlags & kVantorFlagVisible, 0u);
}

TEST_F(PersonnageTest, PlayerIndexOneRunsNoLogic)
{
    CPersonnage Second(kPersonnageKind);
    Second.InitPlayer(1);
    EXPECT_EQ(Second.m_nPadIndex, -1);
    m_World.m_afPressure[0] = 1.0f;
    for (int i = 0; i < 30; ++i)
        Second.UpdateLogic(true);
    EXPECT_FLOAT_EQ(Second.m_vPosition.z, 0.0f);
    EXPECT_EQ(GetPersonnage(1), &Second);
}

TEST_F(PersonnageTest, ControlInstancesAttachAndDetach)
{
    CInstance_Game Ladder(true);
    // An owner in evade asking for kind 5 is refused; kinds 20 and 22 attach.
    m_pPlayer->SetState(e_PersoEvade);
    EXPECT_FALSE(m_pPlayer->AttachToControl(5, &Ladder));
    EXPECT_TRUE(m_pPlayer->AttachToControl(20, &Ladder));
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoControlled);
    EXPECT_TRUE(m_pPlayer->IsAttachedSwitchOn());
    m_pPlayer->DetachFromControl();
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    EXPECT_EQ(m_pPlayer->GetControl(), nullptr);
    EXPECT_FALSE(m_pPlayer->IsAttachedSwitchOn());

    // While attached the control moves the character: the stick does not.
    ASSERT_TRUE(m_pPlayer->AttachToControl(5, &Ladder));
    m_World.m_afPressure[0] = 1.0f;
    Frames(30);
    EXPECT_FLOAT_EQ(m_pPlayer->m_vPosition.z, 0.0f);
    m_pPlayer->DetachFromControl();
    Frames(30);
    EXPECT_GT(m_pPlayer->m_vPosition.z, 50.0f);

    // Releasing while not attached only switches the flag off; a kind-18
    // control left with no health keeps the state.
    m_pPlayer->DetachFromControl();
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    ASSERT_TRUE(m_pPlayer->AttachToControl(18, &Ladder));
    m_pPlayer->m_fHealth = 0.0f;
    m_pPlayer->DetachFromControl();
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoControlled);
    EXPECT_FALSE(m_pPlayer->IsAttachedSwitchOn());
    // A replica leaves the release to the owner.
    m_pPlayer->m_fHealth = 10.0f;
    m_pPlayer->AttachToControl(21, &Ladder);
    m_pPlayer->m_bLocallyOwned = false;
    m_pPlayer->DetachFromControl();
    EXPECT_TRUE(m_pPlayer->IsAttachedSwitchOn());
}

TEST_F(PersonnageTest, AStandingPlayerIsPushedOnlyByQuestCharactersAndAWalkingOneNeverBackward)
{
    struct CBlocker final : public CCharacterMessage
    {
        CBlocker(const SVector3& p, uint32_t k) : CCharacterMessage(true)
        {
            m_vPosition = p;
            SetGameCategory(*this, 3);
            SetGameKind(*this, k);
        }
        void SetPosition(const SVector3& p, bool) override { m_vPosition = p; }
        void GetMoveDirection(SVector3* o) override { *o = {0, 0, 1}; }
        void SetMoveDirection(const SVector3&) override {}
        float GetRadius() override { return 45.0f; }
        float GetHeight() override { return 180.0f; }
        bool QueryStateFlag() override { return true; }
        void GetLookAtPoint(SVector3* o) override { *o = m_vPosition; }
    };
    const struct
    {
        uint32_t nKind;
        bool bPushed;
    } aCases[] = {{10, false}, {19, true}};
    for (const auto& c : aCases)
    {
        m_pPlayer->SetPosition({0, 0, 0}, true);
        CBlocker Other({60, 0, 0}, c.nKind);
        SwapCharacterFrameLists();
        Other.RegisterActive();
        SwapCharacterFrameLists();
        m_pPlayer->m_vWantedMove = {0, 0, 0};
        m_pPlayer->PushOutOfCharacters();
        const float fPush = -m_pPlayer->m_vWantedMove.x;
        if (c.bPushed)
        {
            EXPECT_GT(fPush, 4.0f) << c.nKind;
            EXPECT_LE(fPush, std::sqrt(20.0f) + 1e-4f) << "at most about 4.47 a frame";
        }
        else
            EXPECT_FLOAT_EQ(fPush, 0.0f) << c.nKind;
        // Walking into it: pushed aside, never back past the start.
        m_pPlayer->m_vWantedMove = {5, 0, 0};
        m_pPlayer->PushOutOfCharacters();
        EXPECT_GE(m_pPlayer->m_vWantedMove.x, 0.0f);
        EXPECT_LE(m_pPlayer->m_vWantedMove.x, 5.0f);
    }
}

TEST_F(PersonnageTest, TheTimeScaleFollowsTheAimBlendAndLeavesOtherScalesAlone)
{
    m_World.m_fTimeScale = 0.5f; // set by a level object
    Frames(1);
    EXPECT_FLOAT_EQ(m_World.m_fTimeScale, 0.5f);
    m_pPlayer->m_fTimeScaleBlend = 0.5f;
    m_pPlayer->AddTimedEffect(2, 10.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(m_World.m_fTimeScale, 0.7f);
    m_pPlayer->m_fTimeScaleBlend = 0.0f;
    Frames(1);
    EXPECT_FLOAT_EQ(m_World.m_fTimeScale, 1.0f);
}
} // namespace

namespace
{
// The torso twist: toward the aim point within 1.884 rad of the facing, and
// the aim layers' up-and-down fraction from the camera's pitch while aiming.
TEST_F(PersonnageTest, TheTorsoTurnsTowardTheAimWithinItsLimitAndThePitchFollowsTheCamera)
{
    CPersonnage& P = *m_pPlayer;
    P.m_nBoneSpine = 1;
    P.m_fDeltaTime = 0.04f;
    const SVector3 f = P.GetMoveController().GetFacing();
    const float fFacing = HeadingOfVector(f);
    P.m_fTorsoTwistHeading = fFacing;
    P.m_bAiming = true;
    // A quarter turn to the side: reached, a full twist.
    const SVector3 Side = {f.z, 0.0f, -f.x};
    P.GetWeapons().m_vAimPoint = {P.GetPosition().x + Side.x * 1000.0f, 0.0f, P.GetPosition().z + Side.z * 1000.0f};
    for (int i = 0; i < 50; ++i)
        P.UpdateTorsoTwist();
    EXPECT_NEAR(AngleDistance(P.m_fTorsoTwistHeading, HeadingOfVector(Side)), 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(P.m_fTwistAmount), 1.0f, 1e-3f);
    // Straight behind: held at 1.884 rad from the facing.
    P.GetWeapons().m_vAimPoint = {P.GetPosition().x - f.x * 1000.0f, 0.0f, P.GetPosition().z - f.z * 1000.0f};
    for (int i = 0; i < 50; ++i)
        P.UpdateTorsoTwist();
    EXPECT_NEAR(AngleDistance(P.m_fTorsoTwistHeading, fFacing), 1.884f, 0.01f);
    // The camera looking 20 degrees down while the trigger aims.
    CPersoAimCamera& Cam = GetPersoAimCamera();
    Cam.m_bPlayerAiming = true;
    Cam.m_Current.m_fPitch = 20.0f;
    for (int i = 0; i < 50; ++i)
        P.UpdateTorsoTwist();
    EXPECT_NEAR(P.m_fAimPitch, 20.0f * 3.1415927f / 180.0f, 1e-4f);
    EXPECT_NEAR(P.GetAnimLayerLogic().m_fAimDownFraction, -P.m_fAimPitch / 0.96084f, 1e-4f);
    Cam.m_bPlayerAiming = false;
    Cam.m_Current.m_fPitch = 11.0f;
    // Without a spine nothing turns.
    P.m_nBoneSpine = -1;
    const float fBefore = P.m_fTorsoTwistHeading;
    P.GetWeapons().m_vAimPoint = {P.GetPosition().x + Side.x * 1000.0f, 0.0f, P.GetPosition().z + Side.z * 1000.0f};
    P.UpdateTorsoTwist();
    EXPECT_FLOAT_EQ(P.m_fTorsoTwistHeading, fBefore);
}
} // namespace

namespace
{
// A broken weapon's burst (message 44) shows the character's aim for half a
// second: the torso turns toward the aim point though the player does not
// aim, then goes back to the way it moves once the frames shown have used
// the time up.
TEST_F(PersonnageTest, ABrokenWeaponsBurstTurnsTheTorsoToTheAimForHalfASecond)
{
    CPersonnage& P = *m_pPlayer;
    P.m_nBoneSpine = 1;
    P.m_fDeltaTime = 0.04f;
    P.m_bAiming = false;
    const SVector3 f = P.GetMoveController().GetFacing();
    const float fFacing = HeadingOfVector(f);
    const SVector3 Side = {f.z, 0.0f, -f.x};
    P.m_fTorsoTwistHeading = fFacing;
    P.GetWeapons().m_vAimPoint = {P.GetPosition().x + Side.x * 1000.0f, 0.0f, P.GetPosition().z + Side.z * 1000.0f};
    for (int i = 0; i < 20; ++i)
        P.UpdateTorsoTwist();
    EXPECT_NEAR(AngleDistance(P.m_fTorsoTwistHeading, fFacing), 0.0f, 1e-3f) << "no aim, no turn";
    ASSERT_TRUE(P.ReceiveVisibleMessage(e_PersoVisWeaponBroken, nullptr, 0));
    EXPECT_FLOAT_EQ(P.m_fAimVisualTime, 0.5f);
    for (int i = 0; i < 20; ++i)
        P.UpdateTorsoTwist();
    EXPECT_NEAR(AngleDistance(P.m_fTorsoTwistHeading, HeadingOfVector(Side)), 0.0f, 1e-3f);
    // Frames of 0.125 s: still running after three, over after four.
    m_World.m_fStep = 0.125f;
    for (int i = 0; i < 3; ++i)
        P.UpdatePresentation();
    EXPECT_FLOAT_EQ(P.m_fAimVisualTime, 0.125f);
    P.UpdatePresentation();
    EXPECT_FLOAT_EQ(P.m_fAimVisualTime, 0.0f);
    for (int i = 0; i < 20; ++i)
        P.UpdateTorsoTwist();
    EXPECT_NEAR(AngleDistance(P.m_fTorsoTwistHeading, fFacing), 0.0f, 1e-3f);
    // A respawn lets it go at once.
    ASSERT_TRUE(P.ReceiveVisibleMessage(e_PersoVisWeaponBroken, nullptr, 0));
    P.Reset();
    EXPECT_FLOAT_EQ(P.m_fAimVisualTime, 0.0f);
}

// The twist mode of the hand class: a hand without aim layers turns the
// spine by hand from the move heading; an aimed weapon keeps the torso where
// it is (wrapped) and lets the twist and both pitches go. Staying in a mode
// changes nothing.
TEST_F(PersonnageTest, TheTwistModeChangesOnlyWhenTheHandClassCrossesOver)
{
    CPersonnage& P = *m_pPlayer;
    const float fMove = P.GetMoveHeading();
    P.m_fTorsoTwistHeading = WrapAngle(fMove + 1.0f);
    P.UpdateTwistMode(e_HandBat);
    EXPECT_TRUE(P.m_bProceduralTwist);
    EXPECT_FLOAT_EQ(P.m_fTorsoTwistHeading, fMove);
    P.m_fTorsoTwistHeading = WrapAngle(fMove + 0.5f);
    P.UpdateTwistMode(e_HandNone);
    EXPECT_FLOAT_EQ(P.m_fTorsoTwistHeading, WrapAngle(fMove + 0.5f));
    P.m_fTorsoTwistHeading = 7.0f;
    P.m_fTwistAmount = 0.6f;
    P.m_fAimPitch = 0.3f;
    P.m_fThrowPitch = -0.2f;
    P.UpdateTwistMode(e_HandRifle);
    EXPECT_FALSE(P.m_bProceduralTwist);
    EXPECT_FLOAT_EQ(P.m_fTorsoTwistHeading, WrapAngle(7.0f));
    EXPECT_FLOAT_EQ(P.m_fTwistAmount, 0.0f);
    EXPECT_FLOAT_EQ(P.m_fAimPitch, 0.0f);
    EXPECT_FLOAT_EQ(P.m_fThrowPitch, 0.0f);
    P.m_fAimPitch = 0.3f;
    P.UpdateTwistMode(e_HandShotgun);
    EXPECT_FLOAT_EQ(P.m_fAimPitch, 0.3f);
    // A torso heading gone bad comes back as 0, never as NaN.
    P.UpdateTwistMode(e_HandBat);
    P.m_fTorsoTwistHeading = kNaN;
    P.UpdateTwistMode(e_HandGun);
    EXPECT_FLOAT_EQ(P.m_fTorsoTwistHeading, 0.0f);
}
} // namespace
