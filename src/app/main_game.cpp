#include "app/main_game.h"
#include "app/game_flow.h"
#include "app/world_frame.h"
#include "app/render_frame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "EngineExtensions/Lights/lights_manager.h"
#include "app/game_menus.h"
#include "app/level_session_host.h"
#include "app/level_table.h"
#include "app/game_overlays.h"
#include "EngineExtensions/AntiAliasing/morphological_aa.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "app/main_game_video.h"
#include "ui/day_title_card.h"
#include "ui/menu_draw.h"
#include "ui/menu_list_game.h"
#include "ui/sprite2d.h"
#include "network/saves/saved_game_manager.h"
#include "media/sound_manager.h"
#include "fx/fx_draw.h"
#include "fx/fx_manager.h"
#include "app/game_settings.h"
#include "app/general_config.h"
#include "app/message_queue.h"
#include "app/time_step.h"
#include "app/camera_sound_views.h"
#include "input/direct_input.h"
#include "input/default_layouts.h"
#include "fx/day_night_clock.h"
#include "fx/environment_fx.h"
#include "fx/environment_services.h"
#include "fx/rain_fx.h"
#include "fx/weather.h"
#include "input/keyboard.h"
#include "input/paddle_manager.h"
#include "input/pc_paddle.h"
#include "media/game_sound.h"
#include "network/saves/control_bindings.h"
#include "network/saves/save_services.h"
#include "media/video_player.h"
#include "platform/frame_timer.h"
#include "platform/debug_text_kept.h"
#include "platform/game_clock.h"
#include "platform/job_manager.h"
#include "platform/log.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/island_map.h"
#include "script/gameplay/xp_manager.h"
#include "script/gameplay/level_gameplay_services.h"
#include "platform/vantor_mutex.h"
#include "render/raster/debug_overlay.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_module_config.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/shader_registration.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/random.h"
#include "platform/os/os_window.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/device/virtual_screen.h"
#include "render/engine/draw_list.h"
#include "scene/camera/cameras.h"
#include "scene/physics/physics_engine.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/model/capture_store.h"
#include "scene/model/model_drawing.h"
#include "scene/world/trigger_volumes.h"
#include "script/data_file_digests.h"
#include "script/data_text_reader.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"
#include "script/platform_variant.h"
#include "script/recipe_book.h"
#include "script/text_data_files.h"
#include "script/zun_script.h"
#include "media/dialog_manager.h"
#include "network/network_update.h"
#include "network/object_manager.h"

MainGame* g_pMainGame = nullptr;

namespace
{
// Frame mode 0 hides dialogue captions unless the layout word is 1.
bool DialogCaptionsHidden()
{
    const MainGame* pGame = g_pMainGame;
    return pGame != nullptr && pGame->m_nFrameMode == 0 && pGame->m_nLayoutWord != 1;
}
} // namespace
uint8_t g_bAppActive = 0;
int32_t g_nLockFps = 0;
float g_fLockFpsWanted = 30.0f;

namespace
{
// Game clock block classes: (count, size) pairs ended by a zero count.
constexpr int32_t k_anClockBlockClasses[] = {32, 1024, 16, 2048, 8, 4096, 8, 8192, 2, 16348, 2, 32768, 0, 0};
constexpr int k_nJobWorkers = 4;
double g_dLastLockedFrame = -1.0;
bool g_bFpsLockRegistered = false;
std::thread::id g_oInitThread;

// A fatal data error ends the run from inside the loaders: the loading screen
// and the frames stop first, as they do before any other exit, since exit()
// frees what those threads still draw with.
void StopDrawingThreadsBeforeExit()
{
    if (std::this_thread::get_id() != g_oInitThread)
        return;
    FinishLoaderThread();
    if (g_pMainGame != nullptr)
        g_pMainGame->StopRenderThread();
}

// The day/night clock's sun and fill lights go to the lights manager's sun
// slots at once (its own fades would lag the hour), and the weather's cloud
// shade to the sun's light pass.
void HandDayNightToLights(const SDayNightLighting& p_rLighting)
{
    LightsManager* pLights = g_pLightsManager;
    if (pLights == nullptr)
        return;
    const SDirLightValues* d = p_rLighting.m_aDirLights;
    pLights->FadeDirLightAngleY(0, d[0].m_fAngleY, 0.0f);
    pLights->FadeDirLightIntensity(0, d[0].m_fIntensity, 0.0f);
    pLights->FadeDirLightColor(0, d[0].m_afColor, 0.0f);
    pLights->FadeDirLightAngleXZ(0, d[0].m_fAngleXZ, 0.0f);
    pLights->FadeDirLightAngleXZ(1, d[1].m_fAngleXZ, 0.0f);
    pLights->FadeDirLightAngleXZ(2, d[2].m_fAngleXZ, 0.0f);
    for (int32_t nSlot = 1; nSlot <= 2; ++nSlot)
    {
        pLights->FadeDirLightIntensity(nSlot, d[nSlot].m_fIntensity, 0.0f);
        pLights->FadeDirLightColor(nSlot, d[nSlot].m_afColor, 0.0f);
        pLights->FadeDirLightAngleY(nSlot, d[nSlot].m_fAngleY, 0.0f);
    }
    SLightEnvironment Env;
    Env.m_fCloudShade = g_pFxMeteo != nullptr ? g_pFxMeteo->m_fCloudShade : 0.0f;
    SetLightEnvironment(Env);
}
} // namespace

MainGame::MainGame()
{
    // Settings object with its defaults; the main game is reachable from here.
    m_pSettings = new CGameSettings();
    g_pMainGame = this;
    g_pfnDialogCaptionsHidden = &DialogCaptionsHidden;
    m_nStateFlags &= static_cast<uint8_t>(~(e_State_LevelLoaded | e_State_WaitingTick | e_State_TickGate));
    m_bPause = 0;
    m_fBlackScreenTime = 0.0f;
    m_fScriptTime = 0.0f;
    m_fTimeScale = 1.0f;
    m_fSoundFadeTime = 0.0f;
    m_nIslandPart = -1;
    m_anLevelChangeExtras[0] = -1;
    m_anLevelChangeExtras[1] = 1;
    m_bTwoPlayerStart = 0;
    m_fLevelTime = 0.0f;
    m_fScriptTickTime = 0.0f;
    m_nBlockingFlags = 0;
    m_fTotalTime = 0.0f;
    m_nLanguage = 7;
    m_bThreadedRendering = 1;
}

bool MainGame::CreateDevice()
{
    LogPrint("\nMainGame Create Device\n");
    m_pDevice = new CVantorDeviceD3D();
    if (m_pDevice->Create(Os::GetMainWindow(), g_GeneralConfig.m_nScreenWidth, g_GeneralConfig.m_nScreenHeight,
                          g_GeneralConfig.m_nColourDepth, g_GeneralConfig.m_nWindowed,
                          g_GeneralConfig.m_nDetailLevelInUse, g_GeneralConfig.m_nVSync, 1) != 0)
    {
        LogPrint("MainGame: device creation failed\n");
        ReleaseDevice();
        return false;
    }
    m_pDevice->SetScreenAlignMode(e_ScreenAlign_Centered43);
    return true;
}

void MainGame::ReleaseDevice()
{
    // The rendering thread ends first; the video's sound source goes before
    // the audio context it lives in; then the resources drawn with the device
    // and the engine modules' device resources.
    StopRenderThread();
    DestroyVideoPlayer();
    m_pVideoPlayer = nullptr;
    // Sound goes at shutdown too (safe to call again).
    ShutdownGameSound();
    if (m_pDevice != nullptr)
        ReleaseResources();
    // The level goes with everything it holds before the engine modules.
    if ((m_nStateFlags & e_State_LevelLoaded) != 0)
    {
        m_bHaveToClose = 1;
        CloseLevel();
    }
    // The physics worker thread the last level left waiting.
    SarvelEngine::StopKeptPhysicWorker();
    ReleaseFxDrawBuffer();
    SarvelEngine::ShutdownEngineModules();
    ReleaseComposers();
    ReleaseHandleTables();
    delete m_pDevice;
    m_pDevice = nullptr;
}

void MainGame::InstallEngineHooks()
{
    // Engine instances answer the world's trigger walk; model parts read their
    // material's frame sequences from the level's texture bank.
    SetRenderInstanceTrigger(&TestRenderInstanceTrigger);
    SetMaterialDrawInfoLookup(&TextureBankMaterialDrawInfo);
    InstallCameraViewHook();
    InstallCameraSoundViews();
    InstallFramePassHooks();
}

void MainGame::InitEngineMemory()
{
    SarvelEngine::SEngineModuleConfig sConfig;
    SarvelEngine::SetDefaultEngineModuleConfig(&sConfig);
    const bool bLarge = m_pSettings->m_nLargeMemory != 0 && m_pSettings->m_nDirectLevelStart != 0;
    sConfig.m_nFramePoolSize = bLarge ? 64u * 1024 * 1024 : 6u * 1024 * 1024;
    sConfig.m_nFramePoolBufferCount = m_bThreadedRendering ? 2 : 1;
    sConfig.m_nLevelPoolSize = 80u * 1024 * 1024;
    sConfig.m_nPersistentPoolSize = 30u * 1024 * 1024;
    sConfig.m_nMeshCapacity = 500;
    sConfig.m_nPolygonalSlotCount = 500;
    sConfig.m_nCPUMeshNameCapacity = 16;
    sConfig.m_nNameTableCapacity = 6144;
    sConfig.m_nBitmapCapacity = 2500;
    sConfig.m_nTextureCapacity = 2500;
    sConfig.m_nMaterialCapacity = 1500;
    sConfig.m_nAnimationComposers = 30;
    sConfig.m_nAnimationComposerPoolSize = 30720;
    sConfig.m_nDynamicMeshRecords = 100;
    sConfig.m_nDynamicVertexBufferSize = 1u * 1024 * 1024;
    sConfig.m_nDrawListFrameSets = m_bThreadedRendering ? 2 : 1;
    sConfig.m_bThreadedRendering = m_bThreadedRendering != 0;
    // The animation composers are reserved by the module initialisation and compacted each frame.
    InstallAnimationComposerHooks();
    // Player 0's view on the whole screen; the engine's visibility views and
    // the sound listeners follow the player cameras.
    ResetViewports();
    ResetAllCameras();
    InstallEngineHooks();
    // The environment's light of the hour, storm and water levels for the
    // effects that read them; the level kind and index for the clock and fog.
    InstallEnvironmentSources();
    SetDayNightLightsHandOff(&HandDayNightToLights);
    GetEnvironmentServices().m_pfnIsStoryLevel = [] { return g_pMainGame != nullptr && g_pMainGame->IsStoryLevel(); };
    GetEnvironmentServices().m_pfnLevelIndex = [] { return g_pMainGame != nullptr ? int32_t(g_pMainGame->GetCurrentLevel()) : 0; };
    // The rain's splashes cover the island map's area (its two corners, set
    // by the level script before the rain is made).
    GetRainHooks().m_pfnGetIslandCorners = [](SVector3* p_pA, SVector3* p_pB) {
        return g_pIslandMap != nullptr && g_pIslandMap->GetCorners(p_pA, p_pB);
    };
    // Pools, resource tables, draw list and default texture; the game cannot run without them
    // (a pool that can't be created has already been reported by name).
    if (!SarvelEngine::InitEngineModules(&sConfig))
    {
        LogPrint("MainGame: engine modules initialisation failed\n");
        std::fprintf(stderr, "Engine modules initialisation failed\n");
        std::exit(1);
    }
    // The engine writes its own line to debug.log only while its debug switch
    // is on, which the game turns off: the game's log keeps it.
    LogPrint("Engine modules initialized\n");
    if (SarvelEngine::GetFramePool() != nullptr)
        SarvelEngine::GetFramePool()->SetLock(CreateFastMutex(), true);
}

void MainGame::SetupPathsAndAllocators()
{
    SetupSearchPaths();
    // The game's shader semantics after the engine's, and its material types.
    RegisterGameSemantics();
    RegisterGameMaterialTypes();
    // From here on ErrorBox shows and logs nothing, nor does the engine's box.
    SetErrorBoxEnabled(false);
    SarvelEngine::SetEngineDebugSwitch(false);
    if (g_pGameClock == nullptr)
        new CGameClock(16384, 4096, 2048, k_anClockBlockClasses);
    g_pGameClock->m_nFrameCount = 0;
    SetDetailLevel(g_GeneralConfig.m_nDetailLevel);
    m_nRenderTextureSize = g_GeneralConfig.m_nDetailLevelInUse == 1 ? 1600 : 1024;
}

void MainGame::SetDetailLevel(int32_t p_nLevel)
{
    g_GeneralConfig.m_nDetailLevel = p_nLevel;
    g_GeneralConfig.m_nDetailLevelInUse = g_GeneralConfig.m_nDetailLevel;
    // Anything above the lowest turns anti-aliasing on; each level frame
    // reads the switch.
    SetAntiAliasingEnabled(g_GeneralConfig.m_nDetailLevelInUse != 0);
    // The highest level adds ambient occlusion, from the next level load.
    SetAmbientOcclusionEnabled(g_GeneralConfig.m_nDetailLevelInUse >= 2);
}

void MainGame::Init()
{
    AddDebugText("\nMainGame Init\n");
    GetPlatformVariantHolder();

    m_nRandomSeed = static_cast<int32_t>(std::time(nullptr));
    LogPrint("Rand Init Value : %d\n\n", m_nRandomSeed);
    SeedRandom(static_cast<uint32_t>(m_nRandomSeed));

    m_nQuitRequest = 0;
    m_bHaveToClose = 0;
    m_bQuitAfterClose = 0;
    m_fChangeDelay = 0.0f;
    m_bLoadRequest = 0;

    // Without a device the game cannot run.
    if (!CreateDevice())
        std::exit(1);

    SetupPathsAndAllocators();
    m_pReplayRecord = new SReplayRecord();
    InitFrameTimer();

    InitEngineMemory();

    // Bitmaps and textures made from here on live for the whole run.
    SetLevelAllocation(false);
    // The start-up screen goes up first and shows while the rest starts:
    // the sound, the shaders, the banks, the data files and the menu level.
    ShowStartupScreen();
    // Its first frame is drawn before the rest starts beside it: the sound
    // and the shaders would otherwise take memory and processor time from
    // the frame that tells the player the game is starting. The limit only
    // keeps a screen that never presents from holding the start.
    WaitForFirstLoadingScreenFrame(std::chrono::seconds(10));
    // The input devices, the saves, the pads' bindings and the account and
    // online records: nothing of the start-up screen needs them, and the
    // sound below reads its volumes from the saves.
    CreateDirectInput();
    SetStickDeadZone(0.0f);
    Saves::CreateSaveManagers();
    Saves::CreatePadManagerAndBindings();

    LogPrint("\nMainGame Create IAccountManager\n");
    Saves::CreateAccountAndOnlineRecords();
    InitSound();
    // Every registered shader of the techniques, before the level load and
    // the rendering thread draw with them (the start-up screen's sprite
    // list has its own).
    SarvelEngine::LoadRegisteredVertexShaders();
    SarvelEngine::LoadRegisteredPixelShaders();
    InitResourcesAndLanguage();
    // The debug overlay's font; the overlay shows nothing until asked.
    g_DebugOverlay.Start();

    LogPrint("\nMainGame load generalVars\n");
    g_oInitThread = std::this_thread::get_id();
    SetDataFatalHook(&StopDrawingThreadsBeforeExit);
    // The data tool and the tests load through the same function.
    LoadTextDataFiles(
        []
        {
            if (g_pJobManager == nullptr)
                new CJobManager(k_nJobWorkers);
            InitRankTable();
        });
    // The one-shot escape run lives for the whole program.
    if (g_pGameRulesOneShotEscape == nullptr)
        new CGameRulesOneShotEscape();
    if (!CheckDataFilesAtStartup())
    {
        // The changed data files end the run; the box shows whatever the box switch says.
        FinishLoaderThread();
        Os::MinimizeMainWindow();
        ShowMessageBox(k_pszDataModifiedBoxTitle, k_pszDataModifiedBoxText);
        std::exit(1);
    }

    // What is loaded so far stays; later bitmaps and textures belong to the level.
    MarkPersistentWatermarks();
    SetLevelAllocation(true);

    m_nStateFlags &= static_cast<uint8_t>(~e_State_LevelLoaded);
    m_nLevelKind = m_pSettings->m_nStartLevelKind;
    m_pSettings->m_nOptionValue = GetOptionsDefault(g_GeneralConfig);

    m_nDifficulty = m_pSettings->m_nStartDifficulty;
    CreateGameMenus(*this);
    CreateGameOverlays(*this);
    BindGameVideoServices();
    // The first level: the developer's chooser with the direct-level start,
    // else the menu level under the title menu.
    if (m_pSettings->m_nDirectLevelStart != 0)
    {
        LoadLevel(10);
        if (m_nCurrentLevel == 1)
        {
            SetFrameMode(e_FrameMode_Gameplay);
            SetFrameMode(e_FrameMode_Menu);
        }
    }
    else
    {
        LogPrint("\nMainGame Load Menu\n");
        LoadLevel(1);
        SetFrameMode(e_FrameMode_Gameplay);
        SetFrameMode(e_FrameMode_Menu);
    }
    // The level load closes every menu: the title stands over the menu level.
    if (CMenuListGame* pMenus = GetGameMenus(); pMenus != nullptr && m_nCurrentLevel == 1 && pMenus->GetTopMenu() < 0)
        pMenus->OpenMenu(CMenuListGame::k_nTitleMenu, true, false);
    // The start-up videos: the numbered sequence ("Video/0.mp4", "1.mp4", ...
    // until one is missing), then the title menu with a fade-in.
    PlayVideo(0, 0.0f, 1.0f, 1.0f, 0);
    // Messages a script hands over at once go through the message routing.
    ZunScript::SetHostHook(&ScriptHostHook);
    GetMessageQueue()->Clear();
    // The start-up screen ends; frames draw on the rendering thread from here.
    FinishLoaderThread();
    StartRenderThread();
    StartOnline();
    LogPrint("\nMainGame End Init\n");
}

void MainGame::SetFrameMode(int32_t p_nFrameMode)
{
    m_nFrameMode = p_nFrameMode;
    if (p_nFrameMode == e_FrameMode_Gameplay)
        EndVideoForGameplay();
    SetGameSoundState(p_nFrameMode);
}

namespace
{
// The options' volumes as the sound manager plays them: music, the master
// level over every effect voice, and the effects level over the file streams
// and the videos.
void ApplyVolumesToSoundManager(int32_t p_nMusic, int32_t p_nMaster, int32_t p_nEffects)
{
    if (g_pSoundManager == nullptr)
        return;
    g_pSoundManager->SetMusicVolume(p_nMusic);
    g_pSoundManager->SetEffectsVolume(p_nMaster);
    g_pSoundManager->SetStreamVolume(p_nEffects);
    g_pSoundManager->SetVideoVolume(p_nEffects);
}
} // namespace

void MainGame::InitSound()
{
    Saves::SetAudioOptionsHook(&ApplyVolumesToSoundManager);
    // The sound switches of "general.cfg"; the volumes come with the options save.
    SSoundOptions sOptions;
    sOptions.m_nEffectsOn = g_GeneralConfig.m_nSoundFlagA != 0 ? 1 : 0;
    sOptions.m_nMusicOn = g_GeneralConfig.m_nSoundFlagB != 0 ? 1 : 0;
    sOptions.m_nVideoSound = g_GeneralConfig.m_nSoundSetting78 != 0 ? 1 : 0;
    sOptions.m_nMirror = g_GeneralConfig.m_nSoundSetting7C;
    m_pSettings->m_nSoundEnabled = IsSoundEnabled(g_GeneralConfig) ? 1 : 0;
    InitGameSound(sOptions, m_pSettings->m_nSoundEnabled != 0);
    // The options save's audio levels: the music volume now; the effects
    // volume rises to the master volume with the start-up fade-in.
    if (Saves::g_pSavedGameManager != nullptr)
        Saves::g_pSavedGameManager->SetAudioOptions(Saves::g_pSavedGameManager->GetMusicVolume(),
                                             Saves::g_pSavedGameManager->GetMasterVolume(),
                                             Saves::g_pSavedGameManager->GetEffectsVolume(),
                                             Saves::g_pSavedGameManager->GetVoiceLevel());
    if (g_pSoundManager != nullptr)
    {
        g_pSoundManager->SetMusicVolume(Saves::g_SaveOptions.m_nMusicVolume);
        if (m_pSettings->m_nSoundEnabled != 0)
            g_pSoundManager->SetEffectsVolume(0);
    }
}

void MainGame::RequestQuit(float p_fDelay)
{
    m_bLoadRequest = 0;
    m_bHaveToClose = 1;
    m_bQuitAfterClose = 1;
    m_fChangeDelay = p_fDelay;
    // The picture goes to black over the delay and the streams stop.
    StartFadeOut(p_fDelay, 0xFF000000u);
    if (g_pSoundManager != nullptr)
        g_pSoundManager->StopAllStreams(true);
    DestroyVideoPlayer();
    m_pVideoPlayer = nullptr;
}

void MainGame::ClearBlockingFlags(int32_t p_nMask)
{
    if (m_nBlockingFlags != 0)
        m_nBlockingFlags &= ~p_nMask;
}

void MainGame::UpdateTimeStep()
{
    CGameClock* pClock = g_pGameClock;
    if (pClock == nullptr)
        return;
    ++pClock->m_nFrameCount;
    const float fDelta = GetFrameTimerDelta();
    m_fRealFrameTime = fDelta > 0.0f ? fDelta : 0.0f;
    const float fStep = ComputeTimeStep(fDelta, m_fTimeScale, m_pSettings->m_nReplayMode, m_pSettings->m_nFixedFrameRate);
    pClock->m_fTimeStep = fStep;
    m_fTotalTime += fStep;
    pClock->m_dTotalTime += fStep;
    // A time scale of 0 (or below) freezes game time while frames go on.
    if (m_fTimeScale <= 0.0f)
        m_nStateFlags |= e_State_GameFrozen;
    if ((m_nStateFlags & e_State_GameFrozen) == 0)
        pClock->m_dGameTime += fStep;
    pClock->m_fTotalTime = static_cast<float>(pClock->m_dTotalTime);
    pClock->m_fGameTime = static_cast<float>(pClock->m_dGameTime);
    if ((m_nStateFlags & e_State_GameFrozen) == 0)
        SarvelEngine::AddEngineTime(fStep);
}

void MainGame::UpdateInput()
{
    CPaddleManager* pManager = g_pPaddleManager;
    if (pManager != nullptr && pManager->IsInputBlocked(5))
        return;
    if (g_bAppActive == 0)
        CKeyboardNexGen::ClearAllStates();
    else if (pManager != nullptr)
    {
        if (m_pReplayRecord != nullptr && m_pReplayRecord->m_nMode == 1)
            PlayReplayInput();
        pManager->Update(GetInputFrameTime());
        if (m_pReplayRecord != nullptr && m_pReplayRecord->m_nMode == 2)
            RecordReplayInput();
        // Player 0 follows the device it is played with, but not in a level
        // two players share offline (each keeps their own), nor when the
        // device scan is turned off.
        const bool bSharedLevel = m_nCurrentLevel != kMenuLevel && m_bTwoPlayerStart != 0 && !Network::IsStarted();
        Saves::UpdateInputDeviceSwitch(!bSharedLevel && g_GeneralConfig.m_nNoDeviceScan == 0);
    }
}

float MainGame::GetInputFrameTime() const
{
    // Devices poll and vibrate in real time: the measured frame time, whatever
    // the game's time scale (the step before the first measure). A replay
    // plays back on the game's own step, so its presses land as recorded.
    if (m_pReplayRecord != nullptr && m_pReplayRecord->m_nMode == 1 && g_pGameClock != nullptr)
        return g_pGameClock->m_fTimeStep;
    return m_fRealFrameTime;
}

void MainGame::UpdateGameplay()
{
    if (m_nGameplayVariant == 0)
        UpdateLevel();
    else if (m_nGameplayVariant == 1)
        UpdateAnimationViewer();
    CheckAnimationViewerKey();
    Saves::UpdateSaveServices(m_fRealFrameTime);
    if (g_pJobManager != nullptr)
    {
        g_pJobManager->WaitForAllJobs();
        g_pJobManager->LogStats();
    }
    // The rain built by the jobs goes to the draw list.
    if (AreLevelEffectsOpen())
        SubmitEnvironmentDraw();
    // The HUD over the level.
    if (m_nFrameMode == e_FrameMode_Gameplay)
        DrawLevelHud();
    // The day title card over the level's first seconds.
    if (g_pDayTitleCard != nullptr && AreLevelEffectsOpen())
        g_pDayTitleCard->Draw(static_cast<int32_t>(m_nFrameMode));
    // With the alternate layout the menus run over the game: updated here
    // (not over a video), drawn here outside the menu frame.
    if (m_nLayoutWord == 1)
    {
        if (m_nFrameMode != e_FrameMode_GameplayVideo)
            UpdateGameMenus(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP);
        if (m_nFrameMode != e_FrameMode_Menu)
            RenderGameMenus();
    }
}

void MainGame::UpdateListener(float p_fDt)
{
    if (p_fDt < 0.0f)
        p_fDt = g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP;
    UpdateGameSound(m_nFrameMode, p_fDt);
}

void MainGame::UpdateLevel()
{
    // The engine's frame begin; the world, instances, physics, scripts and the
    // level session step here. The characters' frame lists swap first: what
    // registered during the last frame is what the characters read in this one.
    UpdateGameCharacters();
    SarvelEngine::EngineUpdate(true);
    // The level's physics steps on its worker while the frame goes on.
    SarvelEngine::CPhysicsEngine* pPhysics = SarvelEngine::g_pPhysicsEngine;
    const bool bStepPhysics = pPhysics != nullptr && (m_nStateFlags & e_State_GameFrozen) == 0 && g_pGameClock != nullptr;
    if (bStepPhysics)
        pPhysics->BeginStep(g_pGameClock->m_fTimeStep);
    if (g_pGameClock != nullptr)
        g_pGameClock->ReleaseTransforms();
    // The effects step by the game's step, 0 while the game is frozen.
    SetFxTimeStep((m_nStateFlags & e_State_GameFrozen) != 0);
    // Script ticks and the numbered messages they post.
    UpdateScripts();
    // The cameras move, then hand their views to the rasterizer and the engine.
    // The level session (its state, loop sounds, hints and the game camera)
    // before the cameras hand their views on.
    UpdateMainGameLevelSession();
    UpdateCamerasForFrame(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP);
    // The level's effects once the world, its instances and the cameras have moved.
    if (AreLevelEffectsOpen())
    {
        UpdateLevelEffects();
        // The light and fog of the hour, then the rain's vertex jobs.
        UpdateEnvironmentFrame();
    }
    if (g_pDialogManager != nullptr)
        g_pDialogManager->Update(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP);
    // The world's instances: last frame's activity forgotten, the room links
    // of the views; the activity pass (with the ground items and the static
    // instances); then the shown instances are sent for drawing.
    const bool bFrozen = (m_nStateFlags & e_State_GameFrozen) != 0;
    BeginWorldVisibility();
    UpdateLevelGameplayServices();
    // The player characters read their input while gameplay has it.
    UpdateGamePlayers(!bFrozen && m_nFrameMode == e_FrameMode_Gameplay);
    // A player's pause press stops the level under the pause menu.
    UpdatePauseRequest(*this);
    // The active instances step (pre-update, update, pose, post-update); the
    // characters outside the active list step after them, each once a frame.
    UpdateWorldInstances(bFrozen);
    UpdateNpcsOutsideTheWorldStep();
    BeginModelDrawing();
    SubmitWorldInstances();
    LateUpdateWorldInstances();
    // Level objects outside the active list, with the paused copy of the frame.
    UpdateGameLevelObjects(bFrozen);
    if (bStepPhysics)
        pPhysics->EndStep();
    // The level's music follows the fight.
    UpdateLevelMusic();
    // The network step of the level; the main loop's step then does nothing.
    if (Network::IsStarted())
        Network::Update(false);
}

namespace
{
// Menus that show the running game (the in-game tabs): the sound keeps its
// gameplay state under them.
bool IsInGameTabMenu(int p_nMenu)
{
    static const int s_anMenus[] = {2, 3, 4, 7, 8, 9, 10, 31, 32, 33, 34, 35};
    for (int nMenu : s_anMenus)
        if (nMenu == p_nMenu)
            return true;
    return false;
}

int TopGameMenu()
{
    const CMenuListGame* pMenus = GetGameMenus();
    return pMenus != nullptr ? pMenus->GetTopMenu() : -1;
}

void SetSoundManagerState(int32_t p_nState)
{
    if (g_pSoundManager != nullptr)
        g_pSoundManager->m_nState = p_nState;
}
} // namespace

void MainGame::UpdateMenuFrame()
{
    const float fStep = g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP;
    m_bInGameTab = IsInGameTabMenu(TopGameMenu()) ? 1 : 0;
    SetSoundManagerState(m_bInGameTab != 0 ? 0 : 1);
    m_nStateFlags |= e_State_GameFrozen;
    UpdateGameplay();
    if (m_nLayoutWord != 1)
        UpdateGameMenus(fStep);
    RenderGameMenus();
}

void MainGame::UpdateMenuFrameAlt()
{
    const int nTop = TopGameMenu();
    SetSoundManagerState(nTop >= 31 && nTop <= 35 ? 0 : 1);
    m_nStateFlags |= e_State_GameFrozen;
    UpdateGameplay();
    // The menus were updated in the gameplay step; here they are only drawn.
    RenderGameMenus();
}

void MainGame::DrawScreenBorders()
{
    // The options' screen scale shrinks the picture inside black bars on the
    // 960 x 720 menu screen.
    const float s = Saves::g_SaveOptions.m_fScreenScale;
    if (!(s < 1.0f) || !(s > 0.0f))
        return;
    const float c = (960.0f - 960.0f * s) / 2.0f;
    const float r = (720.0f - 720.0f * s) / 2.0f;
    IMenuDraw* pDraw = GetMenuDraw();
    pDraw->DrawSpriteCentred(c / 2.0f, 360.0f, 0, c, 720.0f, 0xFF000000u, true, 1, kListMenus, false);
    pDraw->DrawSpriteCentred(960.0f - c / 2.0f, 360.0f, 0, c, 720.0f, 0xFF000000u, true, 1, kListMenus, false);
    pDraw->DrawSpriteCentred(480.0f, r / 2.0f, 0, 960.0f, r, 0xFF000000u, true, 1, kListMenus, false);
    pDraw->DrawSpriteCentred(480.0f, 720.0f - r / 2.0f, 0, 960.0f, r, 0xFF000000u, true, 1, kListMenus, false);
}

void MainGame::StartFadeIn(float p_fSeconds, uint32_t p_nColour)
{
    for (SScreenFader& rFader : m_aScreenFaders)
        if (!rFader.IsRunning())
        {
            rFader.Start(p_fSeconds, false, p_nColour);
            return;
        }
}

void MainGame::StartFadeOut(float p_fSeconds, uint32_t p_nColour)
{
    for (SScreenFader& rFader : m_aScreenFaders)
        if (!rFader.IsRunning())
        {
            rFader.Start(p_fSeconds, true, p_nColour);
            return;
        }
}

void MainGame::DrawFullScreenColor(uint32_t p_nColour)
{
    DrawOverlayFill(p_nColour, false);
}

void MainGame::UpdateSoundFadeIn(float p_fTimeStep)
{
    if (m_pSettings == nullptr || m_pSettings->m_nSoundEnabled == 0 || m_fSoundFadeTime >= kSoundFadeInTime)
        return;
    if (m_nCurrentLevel == 1 || m_fLevelTime > kSoundFadeInTime)
        m_fSoundFadeTime += p_fTimeStep;
    // The last step may pass the end: the volume never goes above the master's.
    const float fFraction = std::min(m_fSoundFadeTime / kSoundFadeInTime, 1.0f);
    if (g_pSoundManager != nullptr)
        g_pSoundManager->SetEffectsVolume(int32_t(float(Saves::g_SaveOptions.m_nMasterVolume) * fFraction));
}

void MainGame::UpdateFpsLock()
{
    if (!g_bFpsLockRegistered)
    {
        g_bFpsLockRegistered = true;
        g_dLastLockedFrame = SarvelEngine::GetEngineTimerSeconds();
    }
    if (g_nLockFps == 0 || g_fLockFpsWanted <= 0.0f)
        return;
    const double dPeriod = 1.0 / g_fLockFpsWanted;
    double dNow = SarvelEngine::GetEngineTimerSeconds();
    // Sleeps rather than spins: the lock must leave the core to others.
    while (dNow - g_dLastLockedFrame < dPeriod)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(dPeriod - (dNow - g_dLastLockedFrame)));
        dNow = SarvelEngine::GetEngineTimerSeconds();
    }
    g_dLastLockedFrame = dNow;
}

int MainGame::Frame()
{
    if (m_nBlockingFlags != 0)
        m_nBlockingFlags &= ~e_Block_LevelClosed;
    ++m_nFrameCounter;
    if (m_pReplayRecord != nullptr && m_pReplayRecord->m_nMode == 1)
    {
        UpdateTimeStep();
        UpdateInput();
    }
    else
    {
        UpdateInput();
        UpdateTimeStep();
    }
    ClearDebugText(true);
    // The frame's debug lines are formatted only while the overlay shows them
    // (it reads them at the hand-off, after this frame has written them).
    SetDebugTextKept(g_DebugOverlay.GetMode() == e_DebugOverlay_DebugTexts);
    UpdateOnline();
    const float fStep = g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP;
    if (m_nFrameMode != e_FrameMode_GameplayVideo)
        m_fLevelTime += fStep;
    UpdateSoundFadeIn(fStep);
    // Replicated objects update in the menu level and whenever a game runs.
    if (m_nCurrentLevel == 1 || m_nFrameMode != e_FrameMode_Menu)
        Network::EnableObjectUpdates();

    switch (m_nFrameMode)
    {
    case e_FrameMode_Menu:
        m_nStateFlags |= e_State_GameFrozen;
        if (m_nLayoutWord == 0)
            UpdateMenuFrame();
        else if (m_nLayoutWord == 1)
            UpdateMenuFrameAlt();
        break;
    case e_FrameMode_Gameplay:
        if ((m_nStateFlags & e_State_WaitingTick) != 0 || m_bPause != 0 || m_fTimeScale <= 0.0f)
            m_nStateFlags |= e_State_GameFrozen;
        else
            m_nStateFlags &= static_cast<uint8_t>(~e_State_GameFrozen);
        UpdateGameplay();
        break;
    case e_FrameMode_GameplayVideo:
        m_nStateFlags |= e_State_GameFrozen;
        UpdateGameplay();
        break;
    default:
        break;
    }
    if (m_nFrameMode == e_FrameMode_Video || m_nFrameMode == e_FrameMode_GameplayVideo ||
        (m_nFrameMode == e_FrameMode_Menu && m_bMenuVideo != 0))
        UpdateVideo();
    // The frame's sound step: listeners follow the views, then the voices.
    UpdateListener(fStep);

    DrawScreenBorders();
    // The notices over whatever the frame drew (videos included).
    UpdateWarnings(fStep);
    if (m_nFrameMode == e_FrameMode_Video)
        return m_nQuitRequest;

    for (SScreenFader& rFader : m_aScreenFaders)
        rFader.Update(fStep);
    if (m_fBlackScreenTime > 0.0f)
    {
        DrawOverlayFill(0xFF000000u, false);
        m_fBlackScreenTime -= fStep;
    }
    if (m_bHaveToClose != 0)
        m_fChangeDelay -= fStep;
    UpdateFpsLock();
    CPerfCounterSet* pCounters = FindPerfCounterSet("PerfRaster_Counter");
    if (pCounters != nullptr)
        pCounters->Start("Gameplay");
    // The render hand-off takes this frame's data here; the frame pool turns.
    if (pCounters != nullptr)
    {
        pCounters->Start("Whole Frame");
        pCounters->Stop("Whole Frame");
        pCounters->Stop("Gameplay");
    }
    // The lights' fades and this frame's light volumes.
    UpdateFrameLights();
    // The frame goes to the renderer (the rendering thread, or drawn here).
    HandOffFrame();

    // Level change at the end of the frame: the level closes, the next one
    // loads; a close with quit-after-close ends the run.
    if (m_bHaveToClose != 0 && m_fChangeDelay <= 0.0f)
        ChangeLevelAtFrameEnd();
    return m_nQuitRequest;
}
