#include <gtest/gtest.h>

#include "app/game_settings.h"
#include "app/main_game.h"
#include "app/time_step.h"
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
        {0.03f, 0.0f, 0, 25, 0.1f},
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
