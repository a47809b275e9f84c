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
