// A level session run headless with fake players: its states and the
// requests it makes of the main game, centre messages, the questions it
// answers, and the loop sounds near its camera.
#include "script/gameplay/level_session.h"
#include "script/gameplay/loop_sound_table.h"
#include "media/script_sound.h"
#include "network/saves/save_records.h"
#include "support/level_session_fakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Runs a session for two players against fake host, world and players, so a test sets their
// fields, advances time with Run and then reads what the host recorded. The session works on the
// fixture's own objects, so it is built last and destroyed first. Play gets past the start delay;
// tests that time something from the start of play call it first.
class LevelSessionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_pSession = std::make_unique<CLevelSession>(m_Host, &m_World);
        m_apPlayers[0] = &m_aPlayers[0];
        m_apPlayers[1] = &m_aPlayers[1];
        m_aPlayers[1].m_vPosition = {200.0f, 0.0f, 0.0f};
        m_pSession->StartPlay(m_apPlayers, 2);
        // StartPlay alone leaves the session with one player even when given two; this call brings
        // in the second.
        m_pSession->AddSecondPlayer(1);
    }
    void TearDown() override { m_pSession.reset(); }

    // Frames of the host's step for that long; stops early at the first frame in p_nState.
    void Run(float p_fSeconds, int32_t p_nStopAtState = -1)
    {
        // Rounding matters: a quotient that falls just short of a whole number would lose a frame
        // if it were truncated.
        const int32_t nFrames = static_cast<int32_t>(std::lround(p_fSeconds / m_Host.m_fStep));
        for (int32_t i = 0; i < nFrames; ++i)
        {
            // Clock and world time move before the session's step, so times the host records
            // belong to the frame being run.
            m_Host.m_fClock += m_Host.m_fStep;
            m_World.m_fTime = m_Host.m_fClock;
            m_pSession->Update(m_Host.m_fStep);
            m_pSession->UpdateCameras(m_Host.m_fStep);
            // The default of -1 is there for runs that should last their full length.
            if (m_pSession->GetState() == p_nStopAtState)
                return;
        }
    }
    // Plays past the start delay and restarts the clock.
    void Play()
    {
        Run(1.0f, e_SessionPlaying);
        // A failed ASSERT in a helper leaves only the helper, so the calling test would still go
        // on.
        ASSERT_EQ(e_SessionPlaying, m_pSession->GetState());
        m_Host.m_fClock = 0.0f;
    }

    CFakeSessionHost m_Host;
    CFakeCameraWorld m_World;
    CFakeSessionPlayer m_aPlayers[2];
    ISessionPlayer* m_apPlayers[2] = {};
    std::unique_ptr<CLevelSession> m_pSession;
};

TEST_F(LevelSessionTest, StartDelayEndsAfterOneSecond)
{
    EXPECT_EQ(g_pLevelSession, m_pSession.get());
    EXPECT_EQ(2, m_pSession->GetPlayers());
    EXPECT_EQ(1, m_aPlayers[1].m_nNumber);
    // 0.95 s is still inside the delay; the next 0.0625 s brings the total to 1.0125 s, just past
    // it.
    Run(0.95f);
    EXPECT_EQ(e_SessionStartDelay, m_pSession->GetState());
    Run(0.0625f);
    EXPECT_EQ(e_SessionPlaying, m_pSession->GetState());
    // Both reset switches set at the start of play.
    EXPECT_FALSE(m_pSession->GetSwitchA());
    EXPECT_TRUE(m_pSession->GetSwitchB());
}

// The level's script may take player 0's view (a fixed camera): the view
// stays the script's when play starts, until the script gives it back.
TEST_F(LevelSessionTest, AScriptsCameraKeepsTheViewWhenPlayStarts)
{
    const SVector3 ScriptLookAt = {0.0f, 50.0f, 0.0f};
    // The world now looks at the script's own point and no longer at the game camera's, which is
    // how the session knows that the view is not its own.
    m_World.DriveCamera(nullptr, &ScriptLookAt);
    EXPECT_FALSE(m_pSession->IsGameCameraActive());
    Play();
    Run(2.0f);
    EXPECT_FALSE(m_pSession->IsGameCameraActive());
}

// With players, the game camera takes player 0's view when play starts, but
// not while the run keeps the script's camera: then the script's fixed view
// stays, frame after frame.
TEST_F(LevelSessionTest, TheGameCameraFramesThePlayersUnlessTheScriptsCameraIsKept)
{
    EXPECT_TRUE(m_pSession->IsGameCameraActive());
    // The switch is process-wide, so a destructor turns it off again however the test ends.
    struct SKeptOff
    {
        ~SKeptOff() { SetLevelScriptCameraKept(false); }
    } KeptOff;
    SetLevelScriptCameraKept(true);
    const SVector3 ScriptLookAt = {0.0f, 50.0f, 0.0f};
    m_World.DriveCamera(nullptr, &ScriptLookAt);
    // Starting play normally takes the view for the game camera, as the same call does at the end
    // with the switch off; here the switch holds it back.
    m_pSession->StartPlay(m_apPlayers, 2);
    Play();
    Run(2.0f);
    EXPECT_FALSE(m_pSession->IsGameCameraActive());
    // Addresses are compared, not positions: the world still points at the script's variable, so
    // nothing has taken over the view, even briefly.
    EXPECT_EQ(m_World.m_pLookAt, &ScriptLookAt);
    SetLevelScriptCameraKept(false);
    m_pSession->StartPlay(m_apPlayers, 2);
    EXPECT_TRUE(m_pSession->IsGameCameraActive());
}

TEST_F(LevelSessionTest, TwoPlayersDownEndInGameOverAfterSixAndAHalfSeconds)
{
    Play();
    m_aPlayers[0].m_bDead = true;
    m_aPlayers[1].m_bDead = true;
    Run(6.45f);
    EXPECT_EQ(e_SessionPlaying, m_pSession->GetState());
    EXPECT_TRUE(m_Host.m_afGameOvers.empty());
    // The players have been down for many frames, yet the overlay was asked for only once.
    EXPECT_EQ(1, m_Host.m_nDownOverlays);
    Run(0.1f, e_SessionGameOver);
    EXPECT_EQ(e_SessionGameOver, m_pSession->GetState());
    ASSERT_EQ(1u, m_Host.m_afGameOvers.size());
    // The clock was set to zero in Play and both players went down at once, so the recorded time
    // is the delay itself, give or take a frame.
    EXPECT_NEAR(6.5f, m_Host.m_afGameOvers[0], 0.06f);

    // The game-over menu's continue heals the players to 40 %.
    m_aPlayers[0].m_bDead = m_aPlayers[1].m_bDead = false;
    m_aPlayers[0].m_fHealth = 10.0f;
    m_pSession->ResumeAfterGameOver();
    EXPECT_EQ(e_SessionPlaying, m_pSession->GetState());
    EXPECT_FLOAT_EQ(40.0f, m_aPlayers[0].m_fHealth);
    // The continue only raises health: 10 becomes 40, while a player at 100 is left alone.
    EXPECT_FLOAT_EQ(100.0f, m_aPlayers[1].m_fHealth);
}

TEST_F(LevelSessionTest, OneDownCountsOnlyWithTheSharedFlag)
{
    Play();
    m_aPlayers[0].m_bDead = true;
    // Longer than the 6.5 s game-over delay, so one player down does not even start the countdown.
    Run(8.0f);
    EXPECT_EQ(e_SessionPlaying, m_pSession->GetState());
    EXPECT_EQ(0, m_Host.m_nDownOverlays);
    // The countdown starts only once the flag is set; the 8 s already spent down do not count, and
    // 7 s more cover the delay.
    m_Host.m_bOneDownEnough = true;
    Run(7.0f, e_SessionGameOver);
    EXPECT_EQ(e_SessionGameOver, m_pSession->GetState());
    EXPECT_EQ(1, m_Host.m_nDownOverlays);
}

TEST_F(LevelSessionTest, LeavingPlayersEndTheLevel)
{
    struct SCase
    {
        bool m_bBothLeave;
        float m_fSeconds;
    };
    // Two leaving players end the level just after 0.5 s, a single one only just after 8 s; the
    // run of 0.1 s in the loop crosses each limit.
    for (const SCase& rCase : {SCase{true, 0.5f}, SCase{false, 8.0f}})
    {
        // The old session has to go first: assigning over it in SetUp would build the new one
        // before destroying the old, whose destructor clears g_pLevelSession.
        m_pSession.reset();
        SetUp();
        Play();
        m_aPlayers[0].m_bLeaving = true;
        m_aPlayers[1].m_bLeaving = rCase.m_bBothLeave;
        Run(rCase.m_fSeconds);
        EXPECT_EQ(e_SessionPlaying, m_pSession->GetState()) << rCase.m_fSeconds;
        Run(0.1f, e_SessionWaitingRevive);
        EXPECT_EQ(e_SessionWaitingRevive, m_pSession->GetState()) << rCase.m_fSeconds;
        ASSERT_EQ(1u, m_Host.m_afLevelEnds.size());
        // Nobody leaving any more: play again.
        m_aPlayers[0].m_bLeaving = m_aPlayers[1].m_bLeaving = false;
        Run(0.05f);
        EXPECT_EQ(e_SessionPlaying, m_pSession->GetState());
        // The host outlives each round, so its list is emptied for the next round's count of one.
        m_Host.m_afLevelEnds.clear();
    }
}

TEST_F(LevelSessionTest, TheMenuLevelNeverEndsByLeaving)
{
    m_Host.m_bMenuLevel = true;
    Play();
    m_aPlayers[0].m_bLeaving = m_aPlayers[1].m_bLeaving = true;
    // Ten seconds exceed both leaving delays, 0.5 s and 8 s.
    Run(10.0f);
    EXPECT_EQ(e_SessionPlaying, m_pSession->GetState());
    EXPECT_TRUE(m_Host.m_afLevelEnds.empty());
}

TEST_F(LevelSessionTest, ExitPlaysItsVideoAfterTheDelay)
{
    Play();
    m_pSession->BeginExit(1);
    EXPECT_EQ(e_SessionExit, m_pSession->GetState());
    EXPECT_FLOAT_EQ(1.5f, m_Host.m_fFadeOut);
    // Long enough to last through any exit, so a player cannot die while the screen fades.
    EXPECT_FLOAT_EQ(1e9f, m_aPlayers[0].m_fInvulnerable);
    Run(1.35f);
    EXPECT_TRUE(m_Host.m_aVideos.empty());
    // The video is due about 1.4 s in, shortly before the 1.5 s fade ends, and for exit 1 play
    // resumes after the request.
    Run(0.1f, e_SessionPlaying);
    ASSERT_EQ(1u, m_Host.m_aVideos.size());
    EXPECT_EQ(13, m_Host.m_aVideos[0].m_nVideo);
    EXPECT_NEAR(1.4f, m_Host.m_aVideos[0].m_fTime, 0.06f);
    EXPECT_EQ(e_SessionPlaying, m_pSession->GetState());

    // The end video is asked for once, however long the exit state lasts.
    m_Host.m_aVideos.clear();
    m_pSession->BeginExit(0);
    // Exit 0 stays in its state, so 5 s gives many frames past the delay in which a second request
    // would show.
    Run(5.0f);
    ASSERT_EQ(1u, m_Host.m_aVideos.size());
    EXPECT_EQ(3, m_Host.m_aVideos[0].m_nVideo);
    EXPECT_EQ(e_SessionExit, m_pSession->GetState());
}

TEST_F(LevelSessionTest, CentreMessagesRestartOnlyWhenTheyDiffer)
{
    Play();
    m_pSession->ShowCentreMessage(500, 3.0f);
    Run(1.0f);
    const float fLeft = m_pSession->GetCentreMessageTime();
    EXPECT_NEAR(2.0f, fLeft, 0.01f);
    // The same text and duration as the message on screen, so the time left is kept. The duration
    // is compared with the 3.0 first asked for, not with the 2.0 remaining.
    m_pSession->ShowCentreMessage(500, 3.0f);
    EXPECT_FLOAT_EQ(fLeft, m_pSession->GetCentreMessageTime());
    m_pSession->ShowCentreMessage(500, 3.1f);
    EXPECT_FLOAT_EQ(3.1f, m_pSession->GetCentreMessageTime());
    EXPECT_FALSE(m_Host.m_anCentreTexts.empty());
    EXPECT_EQ(500, m_Host.m_anCentreTexts.back());
}

TEST_F(LevelSessionTest, QuestionsAboutThePlayers)
{
    EXPECT_TRUE(m_pSession->IsSplitScreen());
    EXPECT_EQ(m_pSession.get(), GetLevelSessionQueries());
    EXPECT_EQ(2, GetLevelSessionQueries()->GetPlayerCount());
    // Player records are global and not part of the session, so both are reset before use and this
    // one again afterwards.
    Saves::SPlayerRecord& rSecond = GetLocalPlayerRecord(1);
    rSecond.Reset(true);
    GetLocalPlayerRecord(0).Reset(true);
    // Skills are numbered in rows of six: 3 * 6 + 2 = 20.
    rSecond.m_aSkills[3][2] = 1; // skill 20
    // A player of -1 asks whether anyone playing has the flag.
    EXPECT_TRUE(HasPlayerFlag(20, -1));
    EXPECT_TRUE(HasPlayerFlag(20, 1));
    EXPECT_FALSE(HasPlayerFlag(20, 0));
    EXPECT_FALSE(HasPlayerFlag(42, -1));
    m_Host.m_nDifficulty = 3;
    EXPECT_TRUE(GetLevelSessionQueries()->IsBrankelDifficulty());
    m_Host.m_nDifficulty = 1;
    EXPECT_FALSE(GetLevelSessionQueries()->IsBrankelDifficulty());
    EXPECT_TRUE(m_pSession->IsGameCameraActive());
    rSecond.Reset(true);

    // A solo game: player 0 only.
    CLevelSession* pFirst = m_pSession.release();
    delete pFirst;
    EXPECT_EQ(nullptr, g_pLevelSession);
    // With no session, a stand-by answer takes over, so callers need not check for null.
    EXPECT_NE(nullptr, GetLevelSessionQueries());
    CLevelSession Solo(m_Host, &m_World);
    Solo.StartPlay(m_apPlayers, 2);
    EXPECT_FALSE(Solo.IsSplitScreen());
    EXPECT_EQ(1, Solo.GetPlayers());
    GetLocalPlayerRecord(1).m_aSkills[0][0] = 1;
    // Player 1's record has skill 0, but in a solo game only player 0 is asked.
    EXPECT_FALSE(HasPlayerFlag(0, -1));
    GetLocalPlayerRecord(1).Reset(true);
}

class CVoiceRecorder : public ILoopSoundVoices
{
  public:
    SSoundVoice* StartLoop(int32_t, float, float, const float*) override
    {
        ++m_nStarts;
        // The table needs only a distinct non-null handle, so the address of a char serves as one;
        // the recorder never reads through it. Handles repeat after eight starts.
        return reinterpret_cast<SSoundVoice*>(&m_aVoices[m_nStarts % 8]);
    }
    void MoveLoop(SSoundVoice*, const float*, float) override { ++m_nMoves; }
    void StopLoop(SSoundVoice*, float) override { ++m_nStops; }
    int32_t m_nStarts = 0;
    int32_t m_nMoves = 0;
    int32_t m_nStops = 0;
    char m_aVoices[8] = {};
};

TEST_F(LevelSessionTest, LoopSoundsHoldVoicesOnlyNearTheCameraLookAt)
{
    CVoiceRecorder Voices;
    CLoopSoundTable Table(&Voices);
    Play();
    SVector3 LookAt;
    m_pSession->GetGameCamera().GetTargetPosition(&LookAt);
    // One unit inside the hearing range of 3000; the far loop sits exactly on 3000, which already
    // counts as outside.
    float afNear[3] = {LookAt.x + 2999.0f, LookAt.y, LookAt.z};
    float afFar[3] = {LookAt.x, LookAt.y, LookAt.z + 3000.0f};
    const int32_t nNear = Table.Add(7, 1.0f, afNear, 0.0f, nullptr);
    const int32_t nFar = Table.Add(8, 1.0f, afFar, 0.0f, nullptr);
    Table.Update(LookAt);
    EXPECT_EQ(2, Table.CountUsed());
    // Both loops hold a slot, but only the audible one holds a voice.
    EXPECT_EQ(1, Table.CountVoices());
    EXPECT_NE(nullptr, Table.GetSlot(nNear).m_pVoice);
    EXPECT_EQ(nullptr, Table.GetSlot(nFar).m_pVoice);

    // The session steps the table with its camera's look-at; walking the near
    // loop away stops its voice, bringing the far one back starts it.
    afNear[2] += 5000.0f;
    afFar[2] -= 10.0f;
    Run(0.05f);
    EXPECT_EQ(nullptr, Table.GetSlot(nNear).m_pVoice);
    EXPECT_NE(nullptr, Table.GetSlot(nFar).m_pVoice);
    EXPECT_EQ(2, Table.CountUsed());
    // One start for the near loop and one for the far loop when it came into range; the single
    // stop is the near loop's.
    EXPECT_EQ(2, Voices.m_nStarts);
    EXPECT_EQ(1, Voices.m_nStops);

    // A second request for the same loop is reported and still takes a slot.
    EXPECT_EQ(2, Table.Add(8, 1.0f, afFar, 0.0f, nullptr));
    EXPECT_FALSE(Table.Stop(256, 0.0f));
    EXPECT_FALSE(Table.Stop(-1, 0.0f));
    EXPECT_TRUE(Table.Stop(nFar, 0.5f));
    // The first Stop freed the slot, so a second one finds nothing to stop.
    EXPECT_FALSE(Table.Stop(nFar, 0.5f));
    // The script sound commands stop loops by slot through the table.
    ASSERT_NE(nullptr, g_pfnStopLoopSound);
    EXPECT_TRUE(g_pfnStopLoopSound(2, 0.0f));
    EXPECT_FALSE(g_pfnStopLoopSound(2, 0.0f));
    Table.Add(8, 1.0f, afFar, 0.0f, nullptr);
    // The near loop still holds its slot though it is silent, and the loop just added makes two.
    EXPECT_EQ(2, Table.CountUsed());
}

TEST(LoopSoundTableTest, AFullTableAnswersMinusOne)
{
    CVoiceRecorder Voices;
    CLoopSoundTable Table(&Voices);
    float afPoint[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < CLoopSoundTable::kSlots; ++i)
        ASSERT_EQ(i, Table.AddWithRange(i, 1.0f, afPoint, 500.0f, static_cast<float>(i), nullptr));
    EXPECT_EQ(-1, Table.Add(999, 1.0f, afPoint, 0.0f, nullptr));
    // Slot numbers just outside the table, such as the -1 of a failed Add, are ignored, so callers
    // may pass a failed result on.
    Table.SetVolume(-1, 0.5f);
    Table.SetVolume(256, 0.5f);
    EXPECT_FLOAT_EQ(500.0f, Table.GetSlot(0).m_fRange);
}

} // namespace

namespace
{

TEST(LevelSessionFlow, OpenStartStepAndClose)
{
    CFakeSessionHost Host;
    CFakeSessionPlayer Player;
    ISessionPlayer* apPlayers[1] = {&Player};
    // Creates both the session and the loop sound table; CloseLevelSession removes both.
    OpenLevelSession(Host);
    ASSERT_NE(nullptr, g_pLevelSession);
    ASSERT_NE(nullptr, g_pLoopSoundTable);
    EXPECT_EQ(g_pLevelSession, GetLevelSessionQueries());
    StartLevelSession(apPlayers, 1);
    EXPECT_EQ(1, Player.m_nResets);
    // Forty host steps are enough to outlast the one-second start delay.
    for (int32_t i = 0; i < 40; ++i)
        UpdateLevelSession(Host.m_fStep);
    EXPECT_EQ(e_SessionPlaying, g_pLevelSession->GetState());
    // Opening again closes the first session before the next one starts.
    OpenLevelSession(Host);
    // Back in the start delay, which shows a new session and not the one that was already playing.
    EXPECT_EQ(e_SessionStartDelay, g_pLevelSession->GetState());
    CloseLevelSession();
    EXPECT_EQ(nullptr, g_pLevelSession);
    EXPECT_EQ(nullptr, g_pLoopSoundTable);
    EXPECT_EQ(1, GetLevelSessionQueries()->GetPlayerCount()); // the lone-player answer again
    // Closing twice, or stepping with no session open, has to do nothing and not follow a null
    // pointer.
    CloseLevelSession();
    UpdateLevelSession(0.1f);
}

} // namespace
