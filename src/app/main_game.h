#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/screen_fader.h"

// Length of the start-up sound fade-in.
constexpr float kSoundFadeInTime = 3.0f;

class CGameSettings;
class CMessagePool;
class CMessageQueue;
struct SScriptMessage;
class CVantorDeviceD3D;
class CVantorVideoLibav;
class CVantorSemaphore;
class CVantorThread;
class CRenderingThread;
namespace SarvelEngine
{
struct SEngineModuleConfig;
}

// Input records of a replay (read and written by the level flow).
struct SReplayRecord
{
    uint8_t* m_pRecords = nullptr; // 16-byte records, 51,200 at most
    int32_t m_nMode = 0;           // 0 off, 1 playing back, 2 recording
    int32_t m_nCount = 0;
    int32_t m_nReadIndex = 0;
    // The input update the level is at since playback or recording began, and
    // what the last recorded update held (keys by key index, then the mouse
    // buttons by index).
    uint32_t m_nFrame = 0;
    uint8_t m_abHeld[160] = {};
};

// The single object that owns the game's run: frame mode, level-change
// request, time and the managers that live for the whole run.
class MainGame
{
public:
    // State flags.
    static constexpr uint8_t e_State_Busy = 1 << 2;  // a saving or loading notice shows
    static constexpr uint8_t e_State_GameFrozen = 1 << 3;
    static constexpr uint8_t e_State_LevelLoaded = 1 << 4;
    static constexpr uint8_t e_State_WaitingTick = 1 << 6;
    static constexpr uint8_t e_State_TickGate = 1 << 7;
    // Blocking flags.
    static constexpr int32_t e_Block_Warning = 1 << 1;
    static constexpr int32_t e_Block_LevelClosed = 1 << 2;
    static constexpr int32_t e_Block_EndVideo = 1 << 3;
    static constexpr int32_t e_Block_Video = 1 << 4;
    // Frame modes.
    static constexpr int32_t e_FrameMode_Menu = 0;
    static constexpr int32_t e_FrameMode_Gameplay = 1;
    static constexpr int32_t e_FrameMode_Video = 2;
    static constexpr int32_t e_FrameMode_GameplayVideo = 3;

    MainGame();
    MainGame(const MainGame&) = delete;
    MainGame& operator=(const MainGame&) = delete;

    void Init();
    // One game frame; returns the quit request (0 or 1).
    int Frame();

    void UpdateTimeStep();
    void UpdateInput();
    // The time the input devices advance by this frame (real time, unscaled).
    float GetInputFrameTime() const;
    void UpdateGameplay();
    void UpdateLevel();
    void UpdateMenuFrame();
    void UpdateMenuFrameAlt();
    void UpdateFpsLock();
    void DrawScreenBorders();
    // The sound step: the listeners follow the views, then the banks and the
    // voices step by p_fDt (negative: the game clock's step).
    void UpdateListener(float p_fDt);

    // The four screen faders: a fade starts in the first one not running
    // (nothing when all four run); a fade-in shows the picture out of the
    // colour, a fade-out hides it into the colour.
    static constexpr int k_nScreenFaderCount = 4;
    void StartFadeIn(float p_fSeconds, uint32_t p_nColour);
    void StartFadeOut(float p_fSeconds, uint32_t p_nColour);
    const SScreenFader& GetScreenFader(int p_nIndex) const { return m_aScreenFaders[p_nIndex]; }
    // One full-screen quad of the colour this frame.
    static void DrawFullScreenColor(uint32_t p_nColour);
    static void DrawBlack() { DrawFullScreenColor(0xFF000000u); }
    static void DrawWhite() { DrawFullScreenColor(0xFFFFFFFFu); }
    // The frame's start-up sound fade-in (effects volume from 0 to the master
    // volume over the first 3 s of the menu level or of a level).
    void UpdateSoundFadeIn(float p_fTimeStep);
    float GetSoundFadeTime() const { return m_fSoundFadeTime; }

    // Waits until the rendering thread is outside a frame (nothing to wait
    // for while no rendering thread runs).
    void WaitForRenderIdle();
    // Releases the draw list's device buffers, then the device (at shutdown,
    // before the main window goes; safe to call again).
    void ReleaseDevice();

    // Rendering (render_frame.cpp): the rendering thread and its two
    // semaphores, the frame hand-off, and one frame's drawing.
    void StartRenderThread();
    void StopRenderThread();
    void RenderFrame();
    void HandOffFrame();
    bool HasRenderThread() const { return m_pRenderThread != nullptr; }
    // True when a present waits for the vertical blank (vsync on a real
    // display): the main loop then needs no pacing of its own.
    bool PresentsWithVsync() const;
    // The start-up screen (startup_resources.cpp): its bank (the logo, the
    // loading text and its font), the rasterizer and the 2D sprite list, then
    // the loading thread that shows it while the rest of the start-up runs.
    void ShowStartupScreen();
    // The global bank and the text globals, after ShowStartupScreen and
    // InitSound (startup_resources.cpp).
    void InitResourcesAndLanguage();
    void ReleaseResources();
    CVantorDeviceD3D* GetDevice() const { return m_pDevice; }
    // Hands a pending lobby invite to the online layer.
    void HandlePendingInvite();

    void SetFrameMode(int32_t p_nFrameMode);
    int32_t GetFrameMode() const { return m_nFrameMode; }
    // Closes the level after the delay and then quits.
    void RequestQuit(float p_fDelay);

    // Level flow (level_flow.cpp). A request closes the level after the delay
    // and loads the level asked for; the frame carries it out at its end.
    void RequestLevelChange(float p_fDelay, int32_t p_nLevel, int32_t p_nKind, int32_t p_nFrameModeAfter,
                            int32_t p_nMenuAfter, int32_t p_nEndScreenA, uint8_t p_bRestoreCheckpoint,
                            int32_t p_nEndScreenB);
    bool IsLevelClosing() const { return m_bHaveToClose != 0; }
    void EndLevelFlow();
    void ChangeLevelAtFrameEnd();
    void CloseLevel();
    // A level that cannot be loaded is reported on one line and the menu level loads instead.
    void LoadLevel(int32_t p_nLevel);
    bool CoreLoad(int32_t p_nLevel);
    // Load done for the loading thread; returns once its screen has ended.
    void FinishLevelLoadingScreen();
    bool LoadLevelContent(const char* p_szPath, int32_t p_nLevel);
    void ResetLevelState();
    bool LoadWorld(const char* p_szBase);
    // False (the level refused, in one line) when a bank that is there cannot be read.
    bool LoadLevelResources(const char* p_szBase, int32_t p_nLevel);
    void LoadLevelTextures(const char* p_szBase);
    bool LoadLevelScript(const char* p_szBase);
    void BuildLevelScript();
    bool FinishLevelLoad();
    void SaveReplay();
    void LoadReplay();
    void StartReplayRecording();
    void FreeReplayRecords();
    // Each input update of a replay: the records of this update played into
    // the input snapshot, or the update's changes recorded.
    void PlayReplayInput();
    void RecordReplayInput();
    // The debug animation viewer's update (gameplay variant 1).
    void UpdateAnimationViewer();
    // Numpad 3 in a loaded level switches the gameplay update to the viewer.
    void CheckAnimationViewerKey();
    int32_t GetRefusedLoadCount() const { return m_nRefusedLoads; }
    int32_t GetLevelChangeCount() const { return m_nLevelChanges; }
    const std::string& GetLevelFile() const { return m_sLevelFile; }
    void SetTimeScale(float p_fScale) { m_fTimeScale = p_fScale; }
    float GetTimeScale() const { return m_fTimeScale; }
    bool IsStoryLevel() const { return m_nLevelKind == 10; }
    bool IsOneShotEscapeLevel() const { return m_nLevelKind == 29; }
    bool IsTowerDefenseLevel() const { return m_nLevelKind == 27; }
    bool IsRegularLevel() const { return !IsStoryLevel() && !IsOneShotEscapeLevel() && !IsTowerDefenseLevel(); }
    bool IsJapaneseLanguage() const { return m_nLanguage == 5; }
    void ClearBlockingFlags(int32_t p_nMask);
    void SetBlockingFlags(int32_t p_nMask) { m_nBlockingFlags |= p_nMask; }
    int32_t GetBlockingFlags() const { return m_nBlockingFlags; }
    float GetLevelTime() const { return m_fLevelTime; }
    float GetTotalTime() const { return m_fTotalTime; }
    int32_t GetFrameCounter() const { return m_nFrameCounter; }
    uint8_t GetStateFlags() const { return m_nStateFlags; }
    // The mission the level plays (0: free play, whose random mission draws
    // the hour and the start status); level scripts' commands compare it.
    int32_t GetMissionId() const { return m_nMissionId; }
    void SetMissionId(int32_t p_nMission) { m_nMissionId = p_nMission; }
    int32_t GetRandomSeed() const { return m_nRandomSeed; }
    // The seed both machines of an online game agree on (used at the next level load).
    void SetRandomSeed(int32_t p_nSeed) { m_nRandomSeed = p_nSeed; }
    int32_t GetCurrentLevel() const { return m_nCurrentLevel; }
    // The online side (main_game_online.cpp): matchmaking, room events, game
    // connection and save transfer; started by Init, stepped by Frame.
    void StartOnline();
    void UpdateOnline();
    void StopOnline();
    int32_t GetRenderTextureSize() const { return m_nRenderTextureSize; }
    int32_t GetQuitRequest() const { return m_nQuitRequest; }
    SReplayRecord* GetReplayRecord() const { return m_pReplayRecord; }

    // Numbered messages (main_game_messages.cpp).
    // A new pending pool, both queue halves emptied (the level-script build).
    void CreateMessagePool();
    CMessagePool* GetMessagePool();
    void DrainScriptMessages();
    void DrainQueue();
    CMessageQueue* GetMessageQueue();
    bool PostQueuedMessage(const SScriptMessage& p_rMessage);
    void UpdateScripts();
    // Messages 1200-1300: the level-object factory's receiver.
    void CreateLevelObject(const SScriptMessage& p_rMessage);

    // Game flow (game_flow.cpp).
    void ShowGameOver(int32_t p_nIgnored);
    void OpenPauseMenu();
    void ShowChallengeResults();
    void ReturnToMenuScene(int32_t p_nIgnored);
    void ResetPlayerCharacter(int32_t p_nLocalPlayer);
    void ResetAllCharacters();
    void ResetAllSaves();
    void ResetQuests();
    bool OpenAddOnStorePage();

    // Full-screen video (main_game_video.cpp).
    void PlayVideo(int32_t p_nIndex, float p_fFadeLength, float p_fFadeTarget, float p_fUnused, int32_t p_nVariant);
    void PrepareEndGameVideo();
    void UpdateVideo();
    void OnVideoFinished();
    void DrawVideoQuad();
    // Frame mode 1 ends any video: flags cleared, the player destroyed.
    void EndVideoForGameplay();

    // The run's state, read and written by the level flow and the menus.
    uint8_t m_bThreadedRendering = 1;
    int32_t m_nFrameMode = 0;
    int32_t m_nGameplayVariant = 0;
    int32_t m_nNewGameKind = 0;
    int32_t m_nQuitRequest = 0;
    int32_t m_nLanguage = 7;
    CGameSettings* m_pSettings = nullptr;
    CVantorDeviceD3D* m_pDevice = nullptr;
    SReplayRecord* m_pReplayRecord = nullptr;
    int32_t m_nFrameCounter = 0;
    int32_t m_nCurrentLevel = 0;
    float m_fTimeScale = 1.0f;
    float m_fRealFrameTime = 1.0f / 60.0f; // the last measured frame time, unscaled
    float m_fSoundFadeTime = 0.0f;
    float m_fLevelTime = 0.0f;
    uint8_t m_bHaveToClose = 0;
    uint8_t m_bQuitAfterClose = 0;
    float m_fChangeDelay = 0.0f;
    uint8_t m_bLoadRequest = 0;
    int32_t m_nLevelToLoad = 0;
    int32_t m_nFrameModeAfter = 0;
    int32_t m_nMenuAfter = 0;
    float m_fTotalTime = 0.0f;
    int32_t m_nRandomSeed = 0;
    int32_t m_nMissionId = 0;
    char m_szLanguageSuffix[5] = {};
    uint8_t m_nStateFlags = 0;
    uint8_t m_bPause = 0;
    float m_fScriptTickTime = 0.0f;
    float m_fBlackScreenTime = 0.0f;
    float m_fScriptTime = 0.0f;
    int32_t m_nLevelKind = 0;
    int32_t m_anLevelChangeExtras[2] = {-1, 1};
    uint8_t m_bLevelChangeExtra = 0;
    uint8_t m_bTwoPlayerStart = 0;
    int32_t m_nIslandPart = -1;
    int32_t m_nBlockingFlags = 0;
    int32_t m_nRenderTextureSize = 1024;
    int32_t m_nPendingExperience = 0;
    uint8_t m_bOnlineAtRequest = 0;
    uint8_t m_bStoryRestart = 0;
    int32_t m_nDifficulty = 0;
    uint8_t m_bLoadingMenu = 0;
    bool m_bPartialLevel = false; // a load stopped half way: the close sweeps it
    int32_t m_nRefusedLoads = 0;
    int32_t m_nLevelChanges = 0;
    std::string m_sLevelFile;
    int32_t m_nLayoutWord = 0; // the level session's layout word until it exists
    uint8_t m_bInGameTab = 0;  // the top menu is an in-game tab (set by the menu frame)
    SScreenFader m_aScreenFaders[k_nScreenFaderCount];
    // Owned by the main game; made on first use.
    std::unique_ptr<CMessagePool, void (*)(CMessagePool*)> m_pMessagePool{nullptr, &DestroyMessagePool};
    std::unique_ptr<CMessageQueue, void (*)(CMessageQueue*)> m_pMessageQueue{nullptr, &DestroyMessageQueue};

    // Full-screen video.
    int32_t m_nVideoState = 0; // 0 open, 1 playing, 4 black pause
    int32_t m_nVideoCounter = 0;
    CVantorVideoLibav* m_pVideoPlayer = nullptr;
    int32_t m_nVideoFramesLeft = 0;
    int32_t m_nVideoIndex = 0;
    float m_fVideoTime = 0.0f;
    int32_t m_nVideoVariant = 0;
    uint8_t m_bMenuVideo = 0;
    float m_fVideoFadeLength = 0.0f;
    float m_fVideoFadeTime = 0.0f;
    float m_fVideoFadeTarget = 1.0f;
    uint8_t m_bVideoSkip = 0;
    float m_fVideoSkipFadeTime = 0.0f;
    int32_t m_nVideoSavedMusicVolume = -1; // the music volume before the video, -1 none

    int32_t m_nHandedFrame = 0;     // the logic frame whose data the renderer holds
    CVantorSemaphore* m_pRenderStart = nullptr;
    CVantorSemaphore* m_pRenderDone = nullptr;
    CVantorThread* m_pRenderThread = nullptr;
    CRenderingThread* m_pRenderWorker = nullptr;

    // The hooks the game gives the engine and the scene at start-up (part of
    // InitEngineMemory): engine instances answer the world's trigger walk,
    // model parts read their frame sequences from the level's texture bank,
    // and the cameras give the views, the sound listeners and frame passes.
    void InstallEngineHooks();

    // The configured quality level (0-2): kept in the settings and applied
    // at once (anti-aliasing from the next frame on). The render texture
    // size keeps the level of the start-up.
    void SetDetailLevel(int32_t p_nLevel);

private:
    static void DestroyMessagePool(CMessagePool* p_pPool);
    static void DestroyMessageQueue(CMessageQueue* p_pQueue);
    bool CreateDevice();
    void SetupPathsAndAllocators();
    void InitEngineMemory();
    void InitSound();
    // Engine resource set-up (main_game_engine.cpp).
    void SetupSearchPaths();
    void SetLevelAllocation(bool p_bLevel);
    void MarkPersistentWatermarks();
};

extern MainGame* g_pMainGame;

// The level objects of the level in play: opened with a level (the factory
// then receives messages 1200-1300), closed with it, stepped each frame.
void OpenGameLevelObjects();
void CloseGameLevelObjects();
void UpdateGameLevelObjects(bool p_bFrozen);
// The characters' lists, attack-slot rings and side-step probes of the level.
void OpenGameCharacters();
// The props, explosions, obstacles and pickups: their services when a level
// opens, the decor's step when its load finishes, and the obstacles' set-up
// when the level session asks (all of them, or a count at random in a level
// of kind 0).
void OpenGameProps();
void FinishGamePropsLoad(int32_t p_nLevelKind);
void SetUpGameObstacles(bool p_bAll, int32_t p_nCount);
// The exploding decor, breakable props, brambles and the level's boomerang
// manager: opened with the props, the brambles made solid when the load
// finishes, the boomerangs flown and drawn each frame, closed with the level.
void OpenGameDecor();
void FinishGameDecorLoad();
void UpdateGameDecor(bool p_bFrozen);
void CloseGameDecor();
void UpdateGameCharacters();
// The NPCs the world's active-list step left out this frame (each steps once).
void UpdateNpcsOutsideTheWorldStep();
// The level's player characters: logic, post-update and presentation.
void UpdateGamePlayers(bool p_bInputEnabled);
void CloseGameCharacters();
// Debug: p_fAt seconds into each level the living generic NPC nearest to
// player 0 (or, with p_nId not 0, the one of that engine id) is killed, or
// set on fire with that fire kind when p_nFireKind is not 0; a negative
// time never. With p_bAfterPartner the time counts from the frame the other
// machine's player is first here (a network game), not from the level's start.
void SetDebugNpcKill(float p_fAt, int32_t p_nFireKind, uint32_t p_nId = 0, bool p_bAfterPartner = false);
// A message a script hands to the host at once: routed through the pending
// pool's dispatch, whose answer is the script's.
bool ScriptHostHook(const SScriptMessage& p_rMessage);
// Resets the character records for a new game (the new-game confirmation).
void ResetCharactersForNewGame();
// Whether the application is active (frames run).
extern uint8_t g_bAppActive;
// Set while a requested video plays: each video step first draws black.
extern uint8_t g_bVideoDrawBlack;
// FPS lock: switch and wanted rate.
extern int32_t g_nLockFps;
extern float g_fLockFpsWanted;
