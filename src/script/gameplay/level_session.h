// The game session of one loaded level: it starts, counts the players down
// and out, ends in game over or exit, shows timed centre messages and the
// tutorial hints, owns the game camera, the island map and the level's small
// services, and answers the questions other layers ask about the players.
// Reached through g_pLevelSession; there is at most one.
#pragma once

#include "network/base_switch.h"
#include "platform/vector3.h"
#include "script/gameplay/game_camera.h"
#include "script/gameplay/gameplay_commands.h"
#include "script/gameplay/island_map.h"
#include "script/gameplay/level_services.h"
#include "script/gameplay/level_session_queries.h"
#include "script/gameplay/session_player.h"

#include <array>
#include <vector>
#include <cstdint>
#include <memory>

namespace Saves
{
struct SPlayerRecord;
}
class CDialogManager;
class CXP_Manager;

// What the session asks of the main game (frame modes, level kind, requests
// it makes) until the level flow answers them itself; tests fake it.
class ILevelSessionHost
{
  public:
    virtual ~ILevelSessionHost() = default;
    // 0 menu, 1 gameplay, 3 video.
    virtual int32_t GetFrameMode() = 0;
    virtual bool IsMenuLevel() = 0;
    // The main game's online-play flag, and an online game running.
    virtual bool IsOnlinePlay() = 0;
    virtual bool IsHostOrOffline() = 0;
    // 0 normal, 1 hard, 2 survival, 3 and 4 its normal and easy forms.
    virtual int32_t GetDifficulty() = 0;
    // The player layer's shared flag: one player down is enough.
    virtual bool IsOneDownEnough() = 0;
    virtual float GetGameFrameTime() = 0;
    virtual void RequestGameOver() = 0;
    virtual void RequestLevelEnd() = 0;
    virtual void PlayVideo(int32_t p_nVideo) = 0;
    virtual void StartFadeOut(float p_fSeconds) = 0;
    // The forced quest: id (-1 none), type and whether it is complete.
    virtual int32_t GetForcedQuest() = 0;
    virtual int32_t GetForcedQuestType() = 0;
    virtual bool IsForcedQuestComplete() = 0;
    virtual bool ShowTutorials() = 0;
    virtual bool IsTwoLocalPlayers() = 0;
    virtual bool AreButtonsSwapped() = 0;
    virtual bool IsRevealAll() = 0;
    // One centred line with its button icon at that height.
    virtual void DrawCentredText(int32_t p_nTextId, float p_fY, float p_fAlpha) = 0;
    // The day/night state to player 0's network instance (instance message 164).
    virtual void SendDaySync() = 0;
    // The players-down overlay (once per crossing of 0.21 s all down).
    virtual void StartPlayersDownOverlay() {}
};

enum ELevelSessionState : int32_t
{
    e_SessionStartDelay = 0,
    e_SessionPlaying = 1,
    e_SessionGameOver = 2,
    e_SessionWaiting = 3,
    e_SessionWaitingRevive = 4,
    e_SessionExit = 5,
};

class CLevelSession : public ILevelSessionQueries
{
  public:
    // p_pCameraWorld: the engine cameras when null.
    explicit CLevelSession(ILevelSessionHost& p_rHost, ICameraWorld* p_pCameraWorld = nullptr);
    ~CLevelSession() override;
    CLevelSession(const CLevelSession&) = delete;
    CLevelSession& operator=(const CLevelSession&) = delete;

    void StartPlay(ISessionPlayer* const* p_ppPlayers, int32_t p_nSlots);
    void AddSecondPlayer(int32_t p_nPlayerNumber);
    void Update(float p_fFrameTime);
    void UpdateCameras(float p_fFrameTime);
    void UpdateShadowFocus(SVector3* p_pFocus) const;
    void ResumeAfterGameOver();
    void BeginExit(int32_t p_nKind);
    void OnObjectsRestored();
    void ShowCentreMessage(int32_t p_nTextId, float p_fDuration);
    void ResetGameCamera();
    void ResetPlayer(int32_t p_nSlot);

    // Gameplay commands (1000-1499 of the level scripts), one per message.
    void ExecuteGameplayCommand(const SScriptMessage& p_rMessage);

    // Level load: the pooled characters, then the parts of the level that
    // vary from one play to the next.
    void PrecreateNpcs(bool p_bMenuLevel);
    void GenerateRandomMission();
    void PlaceRandomItems(int32_t p_nRequest);
    void PlaceWeaponCache();

    // Checkpoints and saves.
    void TakeCheckpoint();
    void RestoreCheckpoint();
    bool CanCheckpoint(bool p_bForce);
    void TryCheckpoint(bool p_bLocal);
    void RequestCheckpoint();
    // The main game's level start, once checkpoints are enabled: a resumed
    // level first gets its checkpoint back (read from p_szStoredFile, the
    // checkpoint file, when this run holds none), then the level's first
    // checkpoint is taken.
    void StartLevelCheckpoints(bool p_bResume, const char* p_szStoredFile);
    bool CanSave();
    void SaveGame(int32_t p_nUnused);

    ISessionPlayer* GetSessionPlayer(int32_t p_nIndex) const
    {
        return p_nIndex >= 0 && p_nIndex < m_nPlayerSlots && m_ppPlayers != nullptr ? m_ppPlayers[p_nIndex] : nullptr;
    }
    int32_t GetDifficulty() { return m_rHost.GetDifficulty(); }
    int32_t GetCheckpointCount() const { return m_nCheckpoints; }
    int32_t GetRandomItemCount() const { return m_nRandomItems; }
    const SRandomItemRequest& GetRandomItem(int32_t p_nIndex) const { return m_aRandomItems[size_t(p_nIndex)]; }
    const float* GetStartStatus() const { return m_afStartStatus; }
    float GetStartHour() const { return m_fStartHour; }
    float GetCheckpointTimer() const { return m_fCheckpointTimer; }
    int32_t GetWeaponCachePath() const { return m_nWeaponCachePath; }

    bool IsSplitScreen() const;
    bool IsOnlineGame() const;
    bool IsPlayerFlagSet(int32_t p_nSkill, int32_t p_nPlayer) const;
    bool IsGameCameraActive() const;
    bool ShowMenuPrompts() const;

    // ILevelSessionQueries
    int32_t GetPlayerCount() override { return m_nPlayers; }
    bool IsCheckpointLocked() override { return m_bCheckpointLock; }
    bool GetFirstPlayerRotation(float p_aafRows[3][3]) override;
    bool HasPlayerFlag(int32_t p_nPlayer, uint32_t p_nFlag) override;
    int32_t GetViewMode() override { return *m_pViewMode; }
    bool IsBrankelDifficulty() override;

    int32_t GetState() const { return m_anState[0]; }
    int32_t GetPlayers() const { return m_nPlayers; }
    float GetTime() const { return m_fTime; }
    const SVector3& GetPlayersCentre() const { return m_vPlayersCentre; }
    int32_t GetCentreMessageId() const { return m_nCentreMsgId; }
    float GetCentreMessageTime() const { return m_fCentreMsgTime; }
    void SetCheckpointLock(bool p_bLock) { m_bCheckpointLock = p_bLock; }
    void SetHudHidden(bool p_bHidden) { m_bHudHidden = p_bHidden; }
    bool IsHudHidden() const { return m_bHudHidden; }
    int32_t* GetViewModeHolder() { return m_pViewMode.get(); }
    CMirrodyneCameraKillzone& GetGameCamera() { return *m_pGameCamera; }
    CIslandMap& GetIslandMap() { return *m_pIslandMap; }
    CTutorialTable& GetTutorials() { return *m_pTutorials; }
    CDoorMeshRegistry& GetDoorMeshes() { return *m_pDoorMeshes; }
    bool GetSwitchA() { return m_switchA.Get(); }
    bool GetSwitchB() { return m_switchB.Get(); }

  private:
    class CTutorialBridge;

    void AddItemWithRandomPos(int32_t p_nName, int32_t p_nInstance, int32_t p_nPoints, int32_t p_nMin, int32_t p_nMax,
                              int32_t p_nSpacing);
    // Chooses up to p_nCount points of a polyline, spaced along the paths
    // when it can; with p_bFallback, random points once the candidates run out.
    void ChooseSpacedPoints(int32_t p_nInstance, float p_fSpacing, int32_t p_nCount, bool p_bFallback,
                            std::vector<SVector3>& p_rOut);

    void SetState(int32_t p_nState);
    void UpdateState();
    void UpdateMapPosition();
    void UpdateCentreMessage();
    void UpdateDaySync();
    void UpdatePlayersCentre();

    ILevelSessionHost& m_rHost;
    ISessionPlayer* const* m_ppPlayers = nullptr;
    int32_t m_nPlayerSlots = 0;
    int32_t m_nPlayers = 0;
    float m_afStartDelay[2] = {0.0f, 0.0f};
    float m_fFrameTime = 0.0f;
    float m_fAllDownTime = 0.0f;
    float m_fAllLeavingTime = 0.0f;
    float m_fAnyLeavingTime = 0.0f;
    float m_fExitDelay = 0.0f;
    bool m_bCheckpointLock = false;
    int32_t m_anState[2] = {0, 0};
    bool m_bHudHidden = false;
    float m_fMapUpdateTimer = 0.0f;
    float m_fTime = 0.0f;
    std::unique_ptr<int32_t> m_pViewMode;
    Network::ReliableSwitch m_switchA;
    Network::ReliableSwitch m_switchB;
    float m_fCentreMsgLastTime = 0.0f;
    int32_t m_nCentreMsgLastId = -1;
    float m_fCentreMsgTime = 0.0f;
    int32_t m_nCentreMsgId = -1;
    float m_fCheckpointTimer = 0.5f;
    float m_fDaySyncTimer = 0.0f;
    float m_afStartStatus[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_anExitVehicles[5] = {1, 1, 1, 1, 1};
    int32_t m_nMinObstacles = 0;
    int32_t m_nMaxObstacles = 3;
    std::array<SRandomItemRequest, kMaxRandomItems> m_aRandomItems{};
    int32_t m_nRandomItems = 0;
    int32_t m_nWeaponCachePath = -1;
    int32_t m_nWeaponCacheCount = 0;
    float m_fWeaponCacheSpacing = 0.0f;
    float m_fStartHour = -1.0f;
    int32_t m_nCheckpoints = 0;
    int32_t m_nExitKind = 0;
    bool m_bExitVideoRequested = false;
    std::unique_ptr<CMirrodyneCameraKillzone> m_pGameCamera;
    SVector3 m_vPlayersCentre = {0.0f, 0.0f, 0.0f};

    std::unique_ptr<CXP_Manager> m_pXPManager;
    std::unique_ptr<CDialogManager> m_pDialogs;
    std::unique_ptr<CDoorMeshRegistry> m_pDoorMeshes;
    std::unique_ptr<CIslandMap> m_pIslandMap;
    std::unique_ptr<CTutorialTable> m_pTutorials;
    std::unique_ptr<CTutorialBridge> m_pTutorialBridge;
};
extern CLevelSession* g_pLevelSession;

// The main game's record of a local player (0 or 1; others give player 0's).
Saves::SPlayerRecord& GetLocalPlayerRecord(int32_t p_nPlayer);
// Skill byte n of the player's record; for player -1, of any player in the game.
bool HasPlayerFlag(int32_t p_nSkill, int32_t p_nPlayer);
// December, day 11 or later.
bool IsChristmasPeriod();

// The level flow's entry points: the session is created at level load,
// handed the players at level start, stepped every gameplay frame (state,
// loop sounds, hints, then the game camera) and destroyed at level close.
void OpenLevelSession(ILevelSessionHost& p_rHost);
void StartLevelSession(ISessionPlayer* const* p_ppPlayers, int32_t p_nSlots);
void UpdateLevelSession(float p_fFrameTime);
void CloseLevelSession();
// While set, the game camera never takes player 0's view from the camera the
// level's script set: the level is watched from its fixed view with its
// players in it (a developer's run option; off by default).
void SetLevelScriptCameraKept(bool p_bKept);
bool IsLevelScriptCameraKept();
