/*
 * Steps a level through a small state machine, from the start delay to play and then to a level
 * end, a game over or an exit. The free functions at the bottom own the session and must run in
 * order: open, start with the players, update, close. StartPlay supplies the player array that
 * later steps walk, and until then the player count is 0 and the loops do nothing. UpdateState
 * works from timers fed with a cleaned frame time, and the cameras move after it. Requests go out
 * through the host interface, while the player records live outside the session.
 */
#include "script/gameplay/level_session.h"

#include "media/dialog_manager.h"
#include "network/saves/save_records.h"
#include "platform/log.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/gameplay/xp_manager.h"
#include "script/platform_variant.h"

#include <cmath>
#include <ctime>

CLevelSession* g_pLevelSession = nullptr;

namespace
{
// Seconds, compared with timers that UpdateState advances by the frame time. The leaving and down
// limits must be exceeded, not just reached.
constexpr float kStartDelay = 1.0f;
constexpr float kDownOverlayTime = 0.21f;
constexpr float kGameOverTime = 6.5f;
constexpr float kAllLeavingTime = 0.5f;
constexpr float kAnyLeavingTime = 8.0f;
constexpr float kExitDelay = 1.4f;
constexpr float kMapPeriod = 1.5f;
constexpr int32_t kEndVideo = 3;
constexpr int32_t kVolcanoVideo = 13;

// Static storage, so the records outlast each session and can be read when none is open.
Saves::SPlayerRecord s_aLocalRecords[2];

const char* StateName(int32_t p_nState)
{
    static const char* const s_aszNames[] = {"start delay", "playing",    "game over",
                                             "waiting",     "waiting for revive", "exit"};
    return p_nState >= 0 && p_nState <= 5 ? s_aszNames[p_nState] : "?";
}
} // namespace

Saves::SPlayerRecord& GetLocalPlayerRecord(int32_t p_nPlayer)
{
    return s_aLocalRecords[p_nPlayer == 1 ? 1 : 0];
}

namespace
{
// Splits a flat skill number into group and entry: kSkillsPerGroup itself is group 1, entry 0. The
// range check comes first because callers pass on unchecked numbers, and HasPlayerFlag uses -1 to
// get false on purpose.
bool RecordSkill(int32_t p_nPlayer, int32_t p_nSkill)
{
    if (p_nSkill < 0 || p_nSkill >= Saves::kSkillGroups * Saves::kSkillsPerGroup)
        return false;
    const Saves::SPlayerRecord& rRecord = GetLocalPlayerRecord(p_nPlayer);
    return rRecord.m_aSkills[p_nSkill / Saves::kSkillsPerGroup][p_nSkill % Saves::kSkillsPerGroup] != 0;
}
} // namespace

bool HasPlayerFlag(int32_t p_nSkill, int32_t p_nPlayer)
{
    if (g_pLevelSession != nullptr)
        return g_pLevelSession->IsPlayerFlagSet(p_nSkill, p_nPlayer);
    // With no session there is no player count to scan, so -1 means player 0 here rather than any
    // player.
    return RecordSkill(p_nPlayer < 0 ? 0 : p_nPlayer, p_nSkill);
}

bool IsChristmasPeriod()
{
    const std::time_t nNow = std::time(nullptr);
    std::tm Local = {};
    if (localtime_r(&nNow, &Local) == nullptr)
        return false;
    // tm_mon counts from 0, so 11 is December, while tm_mday counts from 1. The date is local
    // time, so the period starts at local midnight.
    return Local.tm_mon == 11 && Local.tm_mday >= 11;
}

// The tutorial hints ask their questions of the session and the main game.
class CLevelSession::CTutorialBridge : public ITutorialHost
{
  public:
    explicit CTutorialBridge(CLevelSession& p_rSession) : m_rSession(p_rSession) {}
    int32_t GetFrameMode() override { return m_rSession.m_rHost.GetFrameMode(); }
    bool ShowTutorials() override { return m_rSession.m_rHost.ShowTutorials(); }
    int32_t GetForcedQuest() override { return m_rSession.m_rHost.GetForcedQuest(); }
    float GetGameFrameTime() override { return m_rSession.m_rHost.GetGameFrameTime(); }
    int32_t GetViewMode() override { return *m_rSession.m_pViewMode; }
    bool IsTwoLocalPlayers() override { return m_rSession.m_rHost.IsTwoLocalPlayers(); }
    int32_t GetPlayerCount() override { return m_rSession.m_nPlayers; }
    bool IsPlayerLocallyOwned(int32_t p_nPlayer) override { return Player(p_nPlayer) && Player(p_nPlayer)->IsLocallyOwned(); }
    bool PlayerUsesKeyboardMouse(int32_t p_nPlayer) override
    {
        return Player(p_nPlayer) && Player(p_nPlayer)->UsesKeyboardMouse();
    }
    int32_t GetPlayerInputIndex(int32_t p_nPlayer) override
    {
        return Player(p_nPlayer) ? Player(p_nPlayer)->GetInputIndex() : 0;
    }
    bool AreButtonsSwapped() override { return m_rSession.m_rHost.AreButtonsSwapped(); }

  private:
    // Null for an index outside the current players, which is why callers test the result. The
    // array needs no test of its own: StartPlay leaves the player count at 0 when the array is
    // null.
    ISessionPlayer* Player(int32_t p_nPlayer)
    {
        return p_nPlayer >= 0 && p_nPlayer < m_rSession.m_nPlayers ? m_rSession.m_ppPlayers[p_nPlayer] : nullptr;
    }
    CLevelSession& m_rSession;
};

CLevelSession::CLevelSession(ILevelSessionHost& p_rHost, ICameraWorld* p_pCameraWorld) : m_rHost(p_rHost)
{
    // Set before the members are built, so during the rest of the constructor the global is
    // already non-null while some members are still empty.
    g_pLevelSession = this;
    m_pGameCamera = std::make_unique<CMirrodyneCameraKillzone>(p_pCameraWorld);
    m_pViewMode = std::make_unique<int32_t>(0);
    // An existing dialog manager is used as it is. m_pDialogs then stays null, and the destructor
    // does not touch the manager owned elsewhere.
    if (g_pDialogManager == nullptr)
        m_pDialogs = std::make_unique<CDialogManager>();
    m_pDoorMeshes = std::make_unique<CDoorMeshRegistry>();
    m_pIslandMap = std::make_unique<CIslandMap>(p_rHost.IsRevealAll());
    m_pTutorials = std::make_unique<CTutorialTable>();
    m_pTutorialBridge = std::make_unique<CTutorialBridge>(*this);
    m_pXPManager = std::make_unique<CXP_Manager>();
    SetLevelSessionQueries(this);
    LogPrint("Level session: created");
}

CLevelSession::~CLevelSession()
{
    // Both globals are cleared only if they still point here, so destroying an old session cannot
    // unhook a newer one.
    if (g_pLevelSession == this)
        g_pLevelSession = nullptr;
    if (GetLevelSessionQueries() == this)
        SetLevelSessionQueries(nullptr);
    // Explicit resets fix the order. Left to the language, members would go in reverse order of
    // declaration, with the XP manager after the tutorials, map, doors and dialogs.
    m_pXPManager.reset();
    m_pGameCamera.reset();
    m_pDialogs.reset();
    m_pDoorMeshes.reset();
    m_pIslandMap.reset();
    m_pTutorialBridge.reset();
    m_pTutorials.reset();
    m_pViewMode.reset();
    LogPrint("Level session: closed");
}

void CLevelSession::SetState(int32_t p_nState)
{
    if (m_anState[0] != p_nState)
        LogPrint("Level session: state %d (%s) -> %d (%s) at %.2f s", m_anState[0], StateName(m_anState[0]), p_nState,
                 StateName(p_nState), static_cast<double>(m_fTime));
    m_anState[0] = p_nState;
}

// Only slot 0 drives UpdateState. Resetting slot 1 stores its state and delay and resets that
// player, but does not send the session back to its start delay.
void CLevelSession::ResetPlayer(int32_t p_nSlot)
{
    if (p_nSlot < 0 || p_nSlot > 1)
        return;
    m_afStartDelay[p_nSlot] = kStartDelay;
    if (p_nSlot == 0)
        SetState(e_SessionStartDelay);
    else
        m_anState[p_nSlot] = e_SessionStartDelay;
    if (m_ppPlayers != nullptr && p_nSlot < m_nPlayerSlots && m_ppPlayers[p_nSlot] != nullptr)
        m_ppPlayers[p_nSlot]->ResetForPlay();
    m_bHudHidden = false;
}

// Keeps the caller's pointer, not a copy, so the array must stay valid while the session uses it.
// The slot count is the capacity; play begins with one player, and AddSecondPlayer counts in the
// next.
void CLevelSession::StartPlay(ISessionPlayer* const* p_ppPlayers, int32_t p_nSlots)
{
    m_ppPlayers = p_ppPlayers;
    m_nPlayerSlots = p_ppPlayers != nullptr ? p_nSlots : 0;
    m_nPlayers = m_nPlayerSlots > 0 ? 1 : 0;
    // Runs before the position is read below, so the centre starts from where player 0 stands
    // after its reset.
    for (int32_t i = 0; i < m_nPlayerSlots && i < 2; ++i)
        ResetPlayer(i);
    if (m_nPlayers > 0 && m_ppPlayers[0] != nullptr)
        m_vPlayersCentre = m_ppPlayers[0]->GetPosition();
    m_pGameCamera->SetPlayers(m_ppPlayers, m_nPlayers);
    // Without a player there is nothing to frame: the engine cameras keep their own motion.
    if (m_nPlayers > 0 && !IsLevelScriptCameraKept())
        m_pGameCamera->Restart(0.0f, 0.0f, 0.0f, 0.0f);
    m_fAllDownTime = m_fAllLeavingTime = m_fAnyLeavingTime = 0.0f;
    m_pDoorMeshes->PrepareDoors();
    m_switchA.Set(false);
    m_switchB.Set(true);
    m_pIslandMap->Prepare();
    // A new session's map timer is 0, so this call reveals the map around the start at once and
    // then arms the 1.5 s period.
    UpdateMapPosition();
    LogPrint("Level session: play starts with %d player(s)", m_nPlayers);
}

void CLevelSession::AddSecondPlayer(int32_t p_nPlayerNumber)
{
    if (m_ppPlayers == nullptr || m_nPlayers >= m_nPlayerSlots || m_nPlayers >= 2 || m_ppPlayers[m_nPlayers] == nullptr)
        return;
    // Placed on player 0's ground point until the pathfinding graph gives the nearest node.
    ISessionPlayer* pPlayer = m_ppPlayers[m_nPlayers];
    if (m_ppPlayers[0] != nullptr)
        pPlayer->Teleport(m_ppPlayers[0]->GetGroundPoint());
    // Counted before SetPlayers, so the camera is given both players.
    ++m_nPlayers;
    pPlayer->SetPlayerNumber(p_nPlayerNumber);
    m_pGameCamera->SetPlayers(m_ppPlayers, m_nPlayers);
}

void CLevelSession::Update(float p_fFrameTime)
{
    // A negative, infinite or NaN step becomes 0; a single NaN added to a timer would stay there
    // and make its comparisons fail. The state timers use this step, while m_fTime adds up the
    // host's game time.
    m_fFrameTime = std::isfinite(p_fFrameTime) && p_fFrameTime > 0.0f ? p_fFrameTime : 0.0f;
    const float fGameStep = m_rHost.GetGameFrameTime();
    m_fTime += std::isfinite(fGameStep) && fGameStep > 0.0f ? fGameStep : 0.0f;
    UpdateState();
    if (g_pLoopSoundTable != nullptr)
    {
        SVector3 Listener;
        // Sounds are heard from the camera's target, not its eye. UpdateLevelSession moves the
        // camera after this call, so the target is the one left by the previous camera step.
        m_pGameCamera->GetTargetPosition(&Listener);
        g_pLoopSoundTable->Update(Listener);
    }
    UpdateDaySync();
    m_pTutorials->Update(*m_pTutorialBridge);
}

void CLevelSession::UpdateDaySync()
{
    // The timer stands still unless this machine hosts an online game. It starts at 0, so a new
    // host sends on its first update unless OnObjectsRestored has set it to 120 s.
    if (!m_rHost.IsOnlinePlay() || !m_rHost.IsHostOrOffline())
        return;
    m_fDaySyncTimer -= m_fFrameTime;
    if (m_fDaySyncTimer <= 0.0f)
    {
        m_fDaySyncTimer = 120.0f;
        m_rHost.SendDaySync();
    }
}

void CLevelSession::UpdateState()
{
    const float dt = m_fFrameTime;
    switch (m_anState[0])
    {
    case e_SessionStartDelay:
        m_afStartDelay[0] -= dt;
        if (m_afStartDelay[0] <= 0.0f)
            SetState(e_SessionPlaying);
        break;
    case e_SessionPlaying:
    {
        UpdateCentreMessage();
        UpdateMapPosition();
        int32_t nDown = 0;
        int32_t nLeaving = 0;
        for (int32_t i = 0; i < m_nPlayers; ++i)
        {
            ISessionPlayer* pPlayer = m_ppPlayers[i];
            if (pPlayer == nullptr)
                continue;
            nDown += pPlayer->IsDead() ? 1 : 0;
            nLeaving += pPlayer->IsLeavingLevel() ? 1 : 0;
        }
        // Counts down only while playing. Once it has run out, TryCheckpoint is called every
        // playing frame until the timer is raised again.
        m_fCheckpointTimer -= dt;
        if (m_fCheckpointTimer <= 0.0f)
            TryCheckpoint(false);
        // The old value makes the overlay fire on the crossing only: with 0.1 s frames, the step
        // from 0.2 to 0.3 passes 0.21 and fires, and the step from 0.3 to 0.4 does not.
        const float fDownBefore = m_fAllDownTime;
        const bool bAllDown = m_nPlayers > 0 && (nDown == m_nPlayers || (nDown > 0 && m_rHost.IsOneDownEnough()));
        // These timers measure unbroken time: one frame in which the condition fails sets them
        // back to 0. With two players and one down, time adds up only if the host says one is
        // enough.
        m_fAllDownTime = bAllDown ? m_fAllDownTime + dt : 0.0f;
        m_fAllLeavingTime = m_nPlayers > 0 && nLeaving == m_nPlayers ? m_fAllLeavingTime + dt : 0.0f;
        m_fAnyLeavingTime = nLeaving > 0 ? m_fAnyLeavingTime + dt : 0.0f;
        if (!m_rHost.IsMenuLevel())
        {
            // With two players, both leaving ends the level after 0.5 s, but one alone needs more
            // than 8 s. The state change keeps the request from repeating each frame, and the
            // break skips the down checks for this frame. Menu levels skip this and the overlay,
            // but not the game over below.
            if (m_fAllLeavingTime > kAllLeavingTime || m_fAnyLeavingTime > kAnyLeavingTime)
            {
                SetState(e_SessionWaitingRevive);
                m_rHost.RequestLevelEnd();
                break;
            }
            if (m_fAllDownTime > kDownOverlayTime && fDownBefore <= kDownOverlayTime)
            {
                LogPrint("Level session: players down");
                m_rHost.StartPlayersDownOverlay();
            }
        }
        if (m_fAllDownTime > kGameOverTime)
        {
            m_rHost.RequestGameOver();
            SetState(e_SessionGameOver);
            // Slot 0's start delay is reused in the game over state, where it counts up from 0.
            m_afStartDelay[0] = 0.0f;
        }
        break;
    }
    case e_SessionGameOver:
        m_afStartDelay[0] += dt;
        break;
    case e_SessionWaiting:
        if (m_rHost.GetFrameMode() == 1)
        {
            SetState(e_SessionStartDelay);
            // SetState does not touch the delay, so it is set here, to 2 s instead of the usual 1
            // s.
            m_afStartDelay[0] = 2.0f;
        }
        break;
    case e_SessionWaitingRevive:
    {
        bool bAnyLeaving = false;
        for (int32_t i = 0; i < m_nPlayers; ++i)
            if (m_ppPlayers[i] != nullptr && m_ppPlayers[i]->IsLeavingLevel())
                bAnyLeaving = true;
        // Play resumes if nobody is leaving any more, for instance when the level end did not go
        // through.
        if (!bAnyLeaving)
            SetState(e_SessionPlaying);
        break;
    }
    case e_SessionExit:
        m_fExitDelay -= dt;
        // The end video is asked for once: the exit state lasts until the
        // level changes, and asking again every frame would restart it.
        if (m_fExitDelay <= 0.0f && !m_bExitVideoRequested)
        {
            m_rHost.PlayVideo(m_nExitKind == 1 ? kVolcanoVideo : kEndVideo);
            // The volcano exit returns to play, which stops further requests by itself; the other
            // kind stays in this state and needs the flag.
            if (m_nExitKind == 1)
                SetState(e_SessionPlaying);
            else
                m_bExitVideoRequested = true;
        }
        break;
    default:
        break;
    }
    // Reached from every state, since each break above leaves only the switch.
    UpdatePlayersCentre();
}

void CLevelSession::UpdatePlayersCentre()
{
    if (m_nPlayers < 1)
        return;
    SVector3 Sum = {0.0f, 0.0f, 0.0f};
    int32_t n = 0;
    for (int32_t i = 0; i < m_nPlayers; ++i)
        if (m_ppPlayers[i] != nullptr && m_ppPlayers[i]->IsActive())
        {
            const SVector3 P = m_ppPlayers[i]->GetPosition();
            Sum = {Sum.x + P.x, Sum.y + P.y, Sum.z + P.z};
            ++n;
        }
    // With no active player the last centre is kept, which also avoids dividing by zero.
    if (n > 0)
        m_vPlayersCentre = {Sum.x / n, Sum.y / n, Sum.z / n};
}

void CLevelSession::UpdateMapPosition()
{
    m_fMapUpdateTimer -= m_fFrameTime;
    if (m_fMapUpdateTimer > 0.0f)
        return;
    // Adding the period keeps the overshoot: a timer at -0.2 becomes 1.3, so the average rate
    // holds. After a very long frame the sum can still be negative, say -2.4; it then restarts at
    // 1.5 and the missed reveals are dropped.
    m_fMapUpdateTimer += kMapPeriod;
    if (m_fMapUpdateTimer <= 0.0f)
        m_fMapUpdateTimer = kMapPeriod;
    SVector3 Sum = {0.0f, 0.0f, 0.0f};
    int32_t n = 0;
    for (int32_t i = 0; i < m_nPlayers; ++i)
        if (m_ppPlayers[i] != nullptr && !m_ppPlayers[i]->IsDead())
        {
            const SVector3 P = m_ppPlayers[i]->GetPosition();
            Sum = {Sum.x + P.x, Sum.y + P.y, Sum.z + P.z};
            ++n;
        }
    if (n > 0)
        m_pIslandMap->RevealAround({Sum.x / n, Sum.y / n, Sum.z / n});
}

void CLevelSession::UpdateCentreMessage()
{
    const int32_t nType = m_rHost.GetForcedQuestType();
    // This holds on every frame after the quest completes, so ShowCentreMessage has to ignore
    // repeats. The two durations differ, which makes the same text count as a new message when the
    // quest type changes.
    if (m_rHost.GetForcedQuest() >= 0 && (nType == 3 || nType == 4) && m_rHost.IsForcedQuestComplete() &&
        m_rHost.GetFrameMode() == 1)
        ShowCentreMessage(138027, nType == 4 ? 3.0f : 3.1f);
    if (m_fCentreMsgTime > 0.0f)
        m_fCentreMsgTime -= m_fFrameTime;
    if (m_fCentreMsgTime > 0.0f && m_nCentreMsgId >= 0)
        m_rHost.DrawCentredText(m_nCentreMsgId, 360.0f, 1.0f);
}

void CLevelSession::ShowCentreMessage(int32_t p_nTextId, float p_fDuration)
{
    // The last pair is remembered after the message has expired, so the same text and duration
    // stay silent until another message is shown or ResumeAfterGameOver clears the pair.
    if (p_nTextId == m_nCentreMsgLastId && p_fDuration == m_fCentreMsgLastTime)
        return;
    m_nCentreMsgId = m_nCentreMsgLastId = p_nTextId;
    m_fCentreMsgTime = m_fCentreMsgLastTime = p_fDuration;
}

void CLevelSession::UpdateCameras(float p_fFrameTime)
{
    // Offline, the camera holds still in the menu and during video; online it keeps moving in
    // those modes too.
    if (m_nPlayers < 1 || (!m_rHost.IsOnlinePlay() && (m_rHost.GetFrameMode() == 0 || m_rHost.GetFrameMode() == 3)))
        return;
    if (IsLevelScriptCameraKept())
        return;
    m_pGameCamera->Update(p_fFrameTime);
}

// Puts the focus 500 units beyond the camera target, along the level direction from eye to target
// and at the target's height. With the eye at (0, 100, 0) and the target at (30, 0, 40), the
// length is 50, the direction (0.6, 0, 0.8) and the focus (330, 0, 440).
void CLevelSession::UpdateShadowFocus(SVector3* p_pFocus) const
{
    SVector3 LookAt;
    m_pGameCamera->GetTargetPosition(&LookAt);
    const SVector3& Eye = m_pGameCamera->GetEye();
    SVector3 d = {LookAt.x - Eye.x, 0.0f, LookAt.z - Eye.z};
    const float fLength = std::sqrt(d.x * d.x + d.z * d.z);
    // With the eye straight above or below the target the length is 0; the direction stays zero
    // and the focus is the target itself.
    if (fLength > 0.0f)
        d = {d.x / fLength, 0.0f, d.z / fLength};
    *p_pFocus = {LookAt.x + 500.0f * d.x, LookAt.y, LookAt.z + 500.0f * d.z};
}

void CLevelSession::ResumeAfterGameOver()
{
    // Without this, players still down would pass the 6.5 s limit again on the next playing frame.
    m_fAllDownTime = m_fAllLeavingTime = m_fAnyLeavingTime = 0.0f;
    SetState(e_SessionPlaying);
    m_nCentreMsgId = m_nCentreMsgLastId = -1;
    m_fCentreMsgTime = m_fCentreMsgLastTime = 0.0f;
    for (int32_t i = 0; i < m_nPlayers; ++i)
    {
        ISessionPlayer* pPlayer = m_ppPlayers[i];
        if (pPlayer == nullptr)
            continue;
        const float fMax = pPlayer->GetMaxHealth();
        const float fHealth = pPlayer->GetHealth();
        // Asks for just enough to reach 40%: with a maximum of 200 and 50 left, (0.4 - 0.25) * 200
        // = 30, for a total of 80. Players at or above 40% get nothing.
        if (fMax > 0.0f && fHealth < 0.4f * fMax)
            pPlayer->AddHealth((0.4f - fHealth / fMax) * fMax);
    }
}

void CLevelSession::BeginExit(int32_t p_nKind)
{
    for (int32_t i = 0; i < m_nPlayers; ++i)
        if (m_ppPlayers[i] != nullptr)
            m_ppPlayers[i]->SetInvulnerableTime(1e9f);
    SetState(e_SessionExit);
    m_rHost.StartFadeOut(1.5f);
    // Shorter than the 1.5 s fade, so the video is requested slightly before the fade is due to
    // end.
    m_fExitDelay = kExitDelay;
    m_nExitKind = p_nKind == 1 ? 1 : 0;
    m_bExitVideoRequested = false;
}

void CLevelSession::OnObjectsRestored()
{
    // Both timers get a full two minutes, so a restore is not followed at once by a timed
    // checkpoint or day sync.
    m_fCheckpointTimer = 120.0f;
    m_fDaySyncTimer = 120.0f;
    ResetGameCamera();
    m_bCheckpointLock = false;
}

void CLevelSession::ResetGameCamera() { m_pGameCamera->Reset(); }

bool CLevelSession::IsSplitScreen() const { return !m_rHost.IsOnlinePlay() && m_nPlayers != 1; }

bool CLevelSession::IsOnlineGame() const { return m_rHost.IsOnlinePlay(); }

bool CLevelSession::IsPlayerFlagSet(int32_t p_nSkill, int32_t p_nPlayer) const
{
    if (p_nPlayer >= 0)
        return RecordSkill(p_nPlayer, p_nSkill);
    for (int32_t i = 0; i < m_nPlayers && i < 2; ++i)
        if (RecordSkill(i, p_nSkill))
            return true;
    return false;
}

bool CLevelSession::HasPlayerFlag(int32_t p_nPlayer, uint32_t p_nFlag)
{
    // The argument order is the reverse of IsPlayerFlagSet. Flags above 255 become -1, which
    // RecordSkill rejects, so they read as not set.
    return IsPlayerFlagSet(p_nFlag > 255u ? -1 : static_cast<int32_t>(p_nFlag), p_nPlayer);
}

bool CLevelSession::IsBrankelDifficulty()
{
    const int32_t n = m_rHost.GetDifficulty();
    return n >= 2 && n <= 4;
}

// Fills the matrix in either case: without a first player it is the identity, and the false result
// tells the caller so.
bool CLevelSession::GetFirstPlayerRotation(float p_aafRows[3][3])
{
    if (m_nPlayers < 1 || m_ppPlayers[0] == nullptr)
    {
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j)
                p_aafRows[i][j] = i == j ? 1.0f : 0.0f;
        return false;
    }
    m_ppPlayers[0]->GetRotation(p_aafRows);
    return true;
}

bool CLevelSession::IsGameCameraActive() const { return m_pGameCamera->IsDriving(); }

bool CLevelSession::ShowMenuPrompts() const
{
    const bool bKeyboard = m_nPlayers > 0 && m_ppPlayers[0] != nullptr && m_ppPlayers[0]->UsesKeyboardMouse();
    // Prompts are hidden only on platform variant 0 with player 0 on keyboard and mouse, and then
    // only for a lone player or on a menu level.
    if (GetPlatformVariant() == 0 && (m_nPlayers <= 1 || m_rHost.IsMenuLevel()) && bKeyboard)
        return false;
    return true;
}

// ---- The level flow's entry points ------------------------------------------

namespace
{
// Closed by the level close; a session still open at exit is left as it is
// (its members reach other layers' globals, which may be gone by then).
CLoopSoundTable* s_pLoopSounds = nullptr;
CLevelSession* s_pSession = nullptr;
// Kept outside the session, so the setting carries over when one level closes and the next opens.
bool s_bScriptCameraKept = false;
} // namespace

void SetLevelScriptCameraKept(bool p_bKept) { s_bScriptCameraKept = p_bKept; }

bool IsLevelScriptCameraKept() { return s_bScriptCameraKept; }

void OpenLevelSession(ILevelSessionHost& p_rHost)
{
    // Makes a second open without a close harmless to ownership: the old pair is deleted before
    // the pointers are overwritten.
    CloseLevelSession();
    s_pLoopSounds = new CLoopSoundTable();
    s_pSession = new CLevelSession(p_rHost);
}

void StartLevelSession(ISessionPlayer* const* p_ppPlayers, int32_t p_nSlots)
{
    if (s_pSession != nullptr)
        s_pSession->StartPlay(p_ppPlayers, p_nSlots);
}

void UpdateLevelSession(float p_fFrameTime)
{
    if (s_pSession == nullptr)
        return;
    s_pSession->Update(p_fFrameTime);
    s_pSession->UpdateCameras(p_fFrameTime);
}

void CloseLevelSession()
{
    // Reverse order of creation, so the loop sound table outlives the session. Nulling the
    // pointers lets this run twice or before any open, as deleting null does nothing.
    delete s_pSession;
    s_pSession = nullptr;
    delete s_pLoopSounds;
    s_pLoopSounds = nullptr;
}
