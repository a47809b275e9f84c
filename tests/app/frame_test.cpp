#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/game_settings.h"
#include "app/main_game.h"
#include "render/engine/engine_modules.h"
#include "app/time_step.h"
#include "render/engine/engine_module_config.h"
#include "platform/frame_timer.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "platform/debug_text_kept.h"
#include "render/raster/debug_overlay.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/model/model_drawing.h"
#include "scene/world/trigger_volumes.h"
#include "media/sound_manager.h"
#include "network/saves/saved_game_manager.h"
#include "ui/sprite2d.h"

#include <vector>

namespace
{
std::vector<uint32_t> g_aFillColours;

SarvelEngine::SDrawItem* RecordQuad(const SOverlayQuad& p_Quad, void*)
{
    g_aFillColours.push_back(p_Quad.m_aVertices[0].m_nColor);
    return nullptr;
}

// A main game stepped by 0.04 s with its 2D quads recorded.
struct SRecordedGame
{
    SRecordedGame()
    {
        pClock = g_pGameClock != nullptr ? g_pGameClock : new CGameClock(0, 0, 16, nullptr);
        InitFrameTimer();
        S2DScreen sScreen;
        Set2DScreenOverride(&sScreen);
        SetOverlayQuadSink(RecordQuad, nullptr);
        pGame = new MainGame();
        pGame->m_pSettings->m_nReplayMode = 2;
        pGame->m_pReplayRecord = new SReplayRecord();
    }
    ~SRecordedGame()
    {
        SetOverlayQuadSink(nullptr, nullptr);
        Set2DScreenOverride(nullptr);
        g_aFillColours.clear();
        delete pGame->m_pReplayRecord;
        delete pGame->m_pSettings;
        delete pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
        delete pClock;
        g_pGameClock = nullptr;
    }
    CGameClock* pClock = nullptr;
    MainGame* pGame = nullptr;
};
} // namespace

TEST(TimeStep, ClampedScaledOrFixed)
{
    const struct
    {
        float m_fFrame;
        float m_fScale;
        int m_nReplayMode;
        int m_nRate;
        float m_fStep;
    } aCases[] = {
        {0.25f, 1.0f, 0, 25, 0.1f},   {0.25f, 0.5f, 0, 25, 0.1f},  {0.02f, 1.0f, 0, 25, 0.02f},
        {0.02f, 0.5f, 0, 25, 0.01f},  {0.0f, 1.0f, 0, 25, 0.1f},   {-1.0f, 1.0f, 0, 25, 0.1f},
        {0.5f, 1.0f, 2, 25, 0.04f},   {0.001f, 1.0f, 2, 25, 0.04f}, {0.03f, 1.0f, 2, 0, 0.03f},
        // Time scale 0 (a pause) keeps the real step; game time freezes instead.
        {0.03f, 0.0f, 0, 25, 0.03f},  {0.03f, -1.0f, 0, 25, 0.03f}, {0.5f, 0.0f, 2, 25, 0.04f},
    };
    for (const auto& sCase : aCases)
        EXPECT_FLOAT_EQ(ComputeTimeStep(sCase.m_fFrame, sCase.m_fScale, sCase.m_nReplayMode, sCase.m_nRate),
                        sCase.m_fStep)
            << sCase.m_fFrame << " " << sCase.m_fScale << " " << sCase.m_nReplayMode;
}

TEST(MainGameFrame, QuitRequestAfterTheDelayAndNotInVideoMode)
{
    CGameClock* pClock = g_pGameClock != nullptr ? g_pGameClock : new CGameClock(0, 0, 16, nullptr);
    InitFrameTimer();
    MainGame* pGame = new MainGame();
    pGame->m_pSettings->m_nReplayMode = 2; // fixed 0.04 s steps
    pGame->m_pReplayRecord = new SReplayRecord();
    pGame->SetFrameMode(MainGame::e_FrameMode_Gameplay);

    pGame->RequestQuit(0.1f);
    EXPECT_EQ(pGame->Frame(), 0);
    EXPECT_FLOAT_EQ(pClock->m_fTimeStep, 0.04f);
    EXPECT_EQ(pGame->Frame(), 0);

    // Video frames do not count the delay down.
    pGame->SetFrameMode(MainGame::e_FrameMode_Video);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pGame->Frame(), 0);
    pGame->SetFrameMode(MainGame::e_FrameMode_Gameplay);
    EXPECT_EQ(pGame->Frame(), 1);
    EXPECT_EQ(pGame->Frame(), 1); // the request stays set
    EXPECT_EQ(pGame->GetFrameCounter(), 9);
    EXPECT_NEAR(pGame->GetTotalTime(), 9 * 0.04f, 1e-5f);

    // Frozen game time in the menu frame mode.
    const double dGameTime = pClock->m_dGameTime;
    pGame->SetFrameMode(MainGame::e_FrameMode_Menu);
    pGame->Frame();
    pGame->Frame();
    EXPECT_NE(pGame->GetStateFlags() & MainGame::e_State_GameFrozen, 0);
    EXPECT_NEAR(pClock->m_dGameTime, dGameTime + 0.04, 1e-6);

    delete pGame->m_pReplayRecord;
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
    delete pClock;
}

// The frame's debug lines are formatted and kept only while the overlay shows
// them; the overlay reads them at the hand-off of the frame that wrote them.
TEST(MainGameFrame, DebugLinesAreKeptOnlyWhileTheOverlayShowsThem)
{
    SRecordedGame Game;
    const int32_t nSavedMode = g_DebugOverlay.GetMode();
    const struct
    {
        int32_t m_nMode;
        bool m_bKept;
    } aCases[] = {{e_DebugOverlay_Nothing, false},
                  {e_DebugOverlay_DebugTexts, true},
                  {e_DebugOverlay_Messages, false},
                  {e_DebugOverlay_Variables, false},
                  {e_DebugOverlay_DebugTexts, true}};
    for (const auto& Case : aCases)
    {
        g_DebugOverlay.SetMode(Case.m_nMode);
        Game.pGame->Frame();
        EXPECT_EQ(IsDebugTextKept(), Case.m_bKept) << "overlay mode " << Case.m_nMode;
        AddDebugText("after frame");
        const char* szLine = GetNextDebugText();
        EXPECT_EQ(szLine != nullptr, Case.m_bKept) << "overlay mode " << Case.m_nMode;
        ClearDebugText(true);
    }
    g_DebugOverlay.SetMode(nSavedMode);
    SetDebugTextKept(true);
}

TEST(MainGameFrame, TimeScaleZeroFreezesGameTimeAndDevicesRunOnRealTime)
{
    CGameClock* pClock = g_pGameClock != nullptr ? g_pGameClock : new CGameClock(0, 0, 16, nullptr);
    InitFrameTimer();
    MainGame* pGame = new MainGame();
    pGame->m_pSettings->m_nReplayMode = 2; // fixed 0.04 s steps
    pGame->m_pReplayRecord = new SReplayRecord();
    pGame->SetFrameMode(MainGame::e_FrameMode_Gameplay);

    // A pause by time scale 0: frames run with the real step, game time stays.
    pGame->SetTimeScale(0.0f);
    pGame->Frame();
    const double dGameTime = pClock->m_dGameTime;
    for (int i = 0; i < 4; ++i)
        pGame->Frame();
    EXPECT_DOUBLE_EQ(pClock->m_dGameTime, dGameTime);
    EXPECT_FLOAT_EQ(pClock->m_fTimeStep, 0.04f);
    EXPECT_NE(pGame->GetStateFlags() & MainGame::e_State_GameFrozen, 0);

    // Back to a running game at half speed: game time moves by half steps,
    // while the devices get the frame's real duration.
    pGame->SetTimeScale(0.5f);
    pGame->Frame(); // the frozen state of the paused frame still holds here
    EXPECT_EQ(pGame->GetStateFlags() & MainGame::e_State_GameFrozen, 0);
    pGame->Frame();
    EXPECT_NEAR(pClock->m_dGameTime, dGameTime + 0.02, 1e-6);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pGame->Frame();
    EXPECT_FLOAT_EQ(pClock->m_fTimeStep, 0.02f);
    EXPECT_GE(pGame->GetInputFrameTime(), 0.05f);

    delete pGame->m_pReplayRecord;
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
    delete pClock;
}

// The game's start-up hooks give the world's trigger walk the engine
// instances' answer and the model parts the level texture bank's frame
// sequences. (That the start-up installs its hooks at all, the engine's own
// report of unset hooks shows: GameEngineStart.)
TEST(MainGameStart, TheStartUpHooksInstallTheSceneryTriggerAndTheMaterialLookup)
{
    SetRenderInstanceTrigger(nullptr);
    SetMaterialDrawInfoLookup(nullptr);
    SRecordedGame sRun;
    sRun.pGame->InstallEngineHooks();
    EXPECT_EQ(GetRenderInstanceTrigger(), &TestRenderInstanceTrigger);
    EXPECT_EQ(GetMaterialDrawInfoLookup(), &TextureBankMaterialDrawInfo);
    SetRenderInstanceTrigger(nullptr);
    SetMaterialDrawInfoLookup(nullptr);
}

TEST(MainGameDeathTest, PoolCreationFailureNamesThePool)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* aszPools[] = {"frame", "level", "persistent"};
    for (int i = 0; i < 3; ++i)
    {
        SarvelEngine::SEngineModuleConfig sConfig;
        SarvelEngine::SetDefaultEngineModuleConfig(&sConfig);
        sConfig.m_nFramePoolSize = 4096;
        sConfig.m_nFramePoolBufferCount = 1;
        sConfig.m_nLevelPoolSize = 4096;
        sConfig.m_nPersistentPoolSize = 4096;
        if (i == 0)
            sConfig.m_nFramePoolSize = 0;
        else if (i == 1)
            sConfig.m_nLevelPoolSize = 0;
        else
            sConfig.m_nPersistentPoolSize = 0;
        EXPECT_EXIT(std::_Exit(SarvelEngine::InitEngineModules(&sConfig) ? 0 : 1), ::testing::ExitedWithCode(1),
                    std::string("Can't create the ") + aszPools[i] + " pool \\(0 bytes\\): Invalid argument");
    }
}

// Four faders run at once and a fifth request is ignored; each running fader
// draws its fill every frame, the black-screen time draws opaque black, and a
// video alone (mode 2) moves neither.
TEST(MainGameFrame, ScreenFadersAndTheBlackCover)
{
    SRecordedGame sRun;
    MainGame& rGame = *sRun.pGame;
    rGame.SetFrameMode(MainGame::e_FrameMode_Gameplay);
    rGame.StartFadeIn(1.0f, 0xFF000000u);
    rGame.StartFadeOut(2.0f, 0xFFFFFFFFu);
    rGame.StartFadeIn(3.0f, 0xFF000000u);
    rGame.StartFadeIn(4.0f, 0xFF000000u);
    rGame.StartFadeIn(9.0f, 0xFF00FF00u);
    for (int i = 0; i < MainGame::k_nScreenFaderCount; ++i)
    {
        EXPECT_TRUE(rGame.GetScreenFader(i).IsRunning()) << i;
        EXPECT_FLOAT_EQ(rGame.GetScreenFader(i).m_fDuration, float(i + 1)) << i;
    }
    rGame.Frame();
    ASSERT_EQ(g_aFillColours.size(), 4u);
    // The fade-in starts nearly opaque, the fade-out nearly clear, in white.
    EXPECT_GT(g_aFillColours[0] >> 24, 200u);
    EXPECT_LT(g_aFillColours[1] >> 24, 20u);
    EXPECT_EQ(g_aFillColours[1] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_NEAR(rGame.GetScreenFader(0).m_fTimeLeft, 0.96f, 1e-5f);

    rGame.SetFrameMode(MainGame::e_FrameMode_Video);
    g_aFillColours.clear();
    rGame.Frame();
    EXPECT_TRUE(g_aFillColours.empty());
    EXPECT_NEAR(rGame.GetScreenFader(0).m_fTimeLeft, 0.96f, 1e-5f);

    rGame.SetFrameMode(MainGame::e_FrameMode_Gameplay);
    for (int i = 0; i < MainGame::k_nScreenFaderCount; ++i)
        const_cast<SScreenFader&>(rGame.GetScreenFader(i)).Stop();
    rGame.m_fBlackScreenTime = 0.06f;
    g_aFillColours.clear();
    rGame.Frame();
    rGame.Frame();
    rGame.Frame();
    EXPECT_EQ(g_aFillColours, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u}));
    EXPECT_LE(rGame.m_fBlackScreenTime, 0.0f);
}

// The effects volume rises from 0 to the master volume over the first 3 s of
// the menu level, and never above it.
TEST(MainGameFrame, StartUpSoundFadeIn)
{
    SRecordedGame sRun;
    MainGame& rGame = *sRun.pGame;
    CSoundManager sManager;
    sManager.Init(SSoundOptions());
    const int32_t nMaster = Saves::g_SaveOptions.m_nMasterVolume;
    Saves::g_SaveOptions.m_nMasterVolume = 60;
    rGame.m_pSettings->m_nSoundEnabled = 1;
    rGame.m_nCurrentLevel = 1;
    rGame.SetFrameMode(MainGame::e_FrameMode_Gameplay);
    rGame.Frame();
    EXPECT_EQ(sManager.m_nEffectsVolume, 0);
    for (int i = 0; i < 37; ++i)
        rGame.Frame();
    EXPECT_NEAR(sManager.m_nEffectsVolume, 30, 1);
    for (int i = 0; i < 50; ++i)
        rGame.Frame();
    EXPECT_EQ(sManager.m_nEffectsVolume, 60);
    EXPECT_GE(rGame.GetSoundFadeTime(), kSoundFadeInTime);
    Saves::g_SaveOptions.m_nMasterVolume = nMaster;
}

// Frame modes set the sound manager's state: gameplay in 1, menus in 0 and
// 3, and a video alone (2) leaves it as it was.
TEST(MainGameFrame, SoundStateFollowsTheFrameMode)
{
    SRecordedGame sRun;
    CSoundManager sManager;
    sManager.Init(SSoundOptions());
    const struct
    {
        int m_nMode;
        int m_nState;
    } aSteps[] = {{1, 0}, {2, 0}, {0, 1}, {2, 1}, {3, 1}, {1, 0}};
    for (const auto& sStep : aSteps)
    {
        sRun.pGame->SetFrameMode(sStep.m_nMode);
        EXPECT_EQ(sManager.m_nState, sStep.m_nState) << "mode " << sStep.m_nMode;
    }
}
