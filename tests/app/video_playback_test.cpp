// The main game's video flow with the real player on the built sample clips
// (no audio context: the clips play silent) and counting stand-in services.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "app/game_settings.h"
#include "app/main_game.h"
#include "app/main_game_video.h"
#include "media/video_player.h"
#include "platform/data_paths.h"
#include "platform/game_clock.h"

namespace
{
struct SCalls
{
    int m_nFadeIns = 0;
    float m_fFadeIn = 0.0f;
    int m_nMenuScene = 0;
    int m_nFills = 0;
    int m_nQuads = 0;
    bool m_bSkip = false;
    std::set<int> m_aMenus;
};
SCalls g_Calls;

class VideoFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls = SCalls();
        SetDataRoot(QELBRIN_DATA_DIR);
        // The new clock's pointer is not kept here, so the constructor must set g_pGameClock
        // itself for the next line to work. TearDown leaves the clock in place, hence the null
        // check.
        if (g_pGameClock == nullptr)
            new CGameClock(0, 0, 16, nullptr);
        // A fixed step makes game time depend on the number of updates alone: 13 updates are 0.52
        // s however fast they run.
        g_pGameClock->m_fTimeStep = 0.04f;
        ResetVideoServices();
        SVideoServices& r = GetVideoServices();
        r.m_pfnStartFadeIn = [](float f) { ++g_Calls.m_nFadeIns; g_Calls.m_fFadeIn = f; };
        r.m_pfnReturnToMenuScene = []() { ++g_Calls.m_nMenuScene; };
        r.m_pfnDrawFill = [](uint32_t) { ++g_Calls.m_nFills; };
        r.m_pfnDrawQuad = [](const SVideoQuad&, int32_t) { ++g_Calls.m_nQuads; };
        r.m_pfnOpenMenu = [](int32_t n) { g_Calls.m_aMenus.insert(n); };
        r.m_pfnSkipPressed = []() { return g_Calls.m_bSkip; };
        m_pGame = new MainGame();
    }
    void TearDown() override
    {
        // Runs even when a test stops at a failed ASSERT or with a clip still open. The settings
        // are reached through the game, so they go before it, and the globals are cleared so that
        // the next test finds no stale pointers.
        DestroyVideoPlayer();
        delete m_pGame->m_pSettings;
        delete m_pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
        ResetVideoServices();
    }
    MainGame* m_pGame = nullptr;
};
} // namespace

// Path 0 names its file after the counter, so the sequence goes on until a number has no file,
// here 2.
TEST_F(VideoFlow, NumberedClipsPlayInTurnAndTheSequenceStopsAtTheMissingOne)
{
    m_pGame->PlayVideo(0, 0.0f, 1.0f, 1.0f, 0);
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_GameplayVideo);
    EXPECT_NE(m_pGame->GetBlockingFlags() & MainGame::e_Block_Video, 0);
    std::set<int> aOpened;
    // The deadline is in real time, unlike the game clock's fixed step, and keeps a stuck clip
    // from hanging the test.
    const auto Start = std::chrono::steady_clock::now();
    while (m_pGame->m_nVideoCounter >= 0 &&
           std::chrono::steady_clock::now() - Start < std::chrono::seconds(20))
    {
        m_pGame->UpdateVideo();
        // State 1 means a clip is open. It lasts many passes, and the set keeps each counter once.
        if (m_pGame->m_nVideoState == 1)
            aOpened.insert(m_pGame->m_nVideoCounter);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(aOpened, (std::set<int>{0, 1}));
    EXPECT_EQ(m_pGame->m_nVideoCounter, -1);
    // One fade-in and one return to the menu scene for the whole sequence, not one per clip.
    EXPECT_EQ(g_Calls.m_nFadeIns, 1);
    EXPECT_FLOAT_EQ(g_Calls.m_fFadeIn, 1.0f);
    EXPECT_EQ(g_Calls.m_nMenuScene, 1);
    EXPECT_EQ(g_pVideoPlayer, nullptr);
    EXPECT_EQ(m_pGame->m_bMenuVideo, 0);
    EXPECT_EQ(m_pGame->GetBlockingFlags() & MainGame::e_Block_Video, 0);
}

TEST_F(VideoFlow, SkipIsRefusedForSixtyFramesThenFadesOverSevenTenths)
{
    m_pGame->PlayVideo(0, 0.0f, 1.0f, 1.0f, 0);
    m_pGame->UpdateVideo(); // opens clip 0
    ASSERT_EQ(m_pGame->m_nVideoState, 1);
    g_Calls.m_bSkip = true;
    int nFrames = 0;
    // The button is held throughout; a finished skip shows as the counter moving on to clip 1.
    while (m_pGame->m_nVideoCounter == 0 && nFrames < 200)
    {
        m_pGame->UpdateVideo();
        ++nFrames;
        if (nFrames < 60)
        {
            ASSERT_EQ(m_pGame->m_bVideoSkip, 0) << nFrames;
        }
    }
    // 60 guarded frames (the first counts down to 59), then 0.7 s at 0.04 s a frame.
    EXPECT_EQ(m_pGame->m_nVideoCounter, 1);
    // 0.7 / 0.04 is 17.5, so the fade needs 18 frames and the total is 78, with one frame allowed
    // either way.
    EXPECT_GE(nFrames, 60 + 17);
    EXPECT_LE(nFrames, 60 + 19);
}

TEST_F(VideoFlow, PrologueWaitsHalfASecondInBlackAndAMissingFileEndsTheVideo)
{
    m_pGame->PlayVideo(2, 0.0f, 1.0f, 1.0f, 0);
    EXPECT_EQ(m_pGame->m_nVideoState, 4);
    // 12 x 0.04 s is 0.48 s, just short of the wait.
    for (int i = 0; i < 12; ++i)
        m_pGame->UpdateVideo();
    EXPECT_EQ(m_pGame->m_nVideoState, 4);
    m_pGame->UpdateVideo(); // 13 x 0.04 s passes 0.5 s
    EXPECT_EQ(m_pGame->m_nVideoState, 0);
    // The end of the wait only leaves state 4; the file is first tried on the next update, so the
    // mode is still video here.
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_GameplayVideo);
    m_pGame->UpdateVideo(); // "Prologue.mp4" is not there: gameplay follows
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_Gameplay);
    EXPECT_EQ(g_pVideoPlayer, nullptr);
}

TEST(VideoQuad, PathsSkipRulesFadeAndOverhang)
{
    // The first argument picks the path; the second numbers path 0's clips and the third path 4's.
    EXPECT_EQ(MakeVideoPath(0, 7, 3), "/../../Video/7.mp4");
    EXPECT_EQ(MakeVideoPath(4, 7, 3), "/../../Video/Tuto_3.mp4");
    EXPECT_EQ(MakeVideoPath(13, 7, 3), "/../../Video/EndVolcano.mp4");
    EXPECT_EQ(MakeVideoPath(17, 0, 0), "");
    for (int i = 0; i < kVideoPathCount; ++i)
        EXPECT_EQ(IsVideoSkippable(i), i != 1 && i != 3 && i != 8) << i;

    // A quarter of 255 is 63.75, so 64 needs rounding, not truncation.
    EXPECT_EQ(ComputeVideoAlpha(0.5f, 2.0f, 1.0f), 64u);
    EXPECT_EQ(ComputeVideoAlpha(2.0f, 2.0f, 1.0f), 255u);
    EXPECT_EQ(ComputeVideoAlpha(0.0f, 0.0f, 1.0f), 255u); // no fade: the target at once

    SVideoQuad sQuad;
    BuildVideoQuad(0, 1024.0f, 768.0f, 64, &sQuad);
    // The quad is 4/3 wide and 1 high, so it overhangs the unit width by 1/6 on each side.
    EXPECT_NEAR(sQuad.m_afX[0], -0.5f - 1.0f / 6.0f, 1e-5f);
    EXPECT_NEAR(sQuad.m_afX[1], 0.5f + 1.0f / 6.0f, 1e-5f);
    EXPECT_NEAR(sQuad.m_afY[2], 0.5f, 1e-5f);
    // Alpha 64 is the top byte, 0x40; the colour bytes stay at 0x80 whatever the fade.
    EXPECT_EQ(sQuad.m_nColor, 0x40808080u);
    EXPECT_FLOAT_EQ(sQuad.m_afV[0], 1.0f);
    EXPECT_FLOAT_EQ(sQuad.m_afU[1], 1.0f);
    BuildVideoQuad(2, 1280.0f, 720.0f, 255, &sQuad);
    EXPECT_NEAR(sQuad.m_afX[0], -0.5f, 1e-5f);
    EXPECT_NEAR(sQuad.m_afX[2], 0.5f, 1e-5f);
    EXPECT_NEAR(sQuad.m_afY[0], -0.5f, 1e-5f);
}
