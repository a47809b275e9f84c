// Full-screen video playback: requests, the per-frame step, the picture quad
// and the follow-up of each video.
#include "app/main_game_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/general_config.h"
#include "app/game_menus.h"
#include "app/main_game.h"
#include "input/paddle_manager.h"
#include "media/game_sound.h"
#include "media/sound_manager.h"
#include "media/video_player.h"
#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/virtual_screen.h"
#include "ui/menu_list_game.h"
#include "ui/screen_fader.h"
#include "ui/sprite2d.h"
#include "ui/subtitle_player.h"

uint8_t g_bVideoDrawBlack = 0;

namespace
{
const char* const s_apszVideoPaths[kVideoPathCount] = {
    "/../../Video/%d.mp4",
    "/../../Video/Menu.mp4",
    "/../../Video/Prologue.mp4",
    "/../../Video/End.mp4",
    "/../../Video/Tuto_%d.mp4",
    "/../../Video/FMV_Challenges_Ending.mp4",
    "/../../Video/FMV_Challenges_Ending.mp4",
    "/../../Video/FMV_Challenges_Ending.mp4",
    "/../../Video/FMV_Demo_Ending.mp4",
    "/../../Video/FMV_Challenges_Opening.mp4",
    "/../../Video/End.mp4",
    "/../../Video/JAP_Disclaimer.mp4",
    "/../../Video/FMV_BrankelSurvival.mp4",
    "/../../Video/EndVolcano.mp4",
    "/../../Video/FMV_Intro_OneShot.mp4",
    "/../../Video/FMV_Challenges_Ending.mp4",
    "/../../Video/FMV_Intro_EndlessWatch.mp4",
};

// Stand-ins until the menus, the level flow and the online layer provide these.
void StandInDrawFill(uint32_t) {}
void StandInDrawQuad(const SVideoQuad&, int32_t) {}
void StandInStartFadeIn(float p_fSeconds) { LogPrint("Video: fade-in from black over %.2f s", double(p_fSeconds)); }
void StandInReturnToMenuScene() { LogPrint("Video: back to the menu scene"); }
void StandInOpenMenu(int32_t p_nMenu) { LogPrint("Video: open menu %d", p_nMenu); }
void StandInUnlockAchievement(int32_t p_nId) { LogPrint("Video: achievement %d", p_nId); }
void StandInCreditsLevelChange() { LogPrint("Video: level change to the menu level with the credits"); }
void StandInShowChallengeResults() { LogPrint("Video: challenge results"); }
int32_t StandInDifficulty() { return 0; }
bool PadSkipPressed() { return g_pPaddleManager != nullptr && g_pPaddleManager->IsJustPressed(0, kVideoSkipGoal); }

SVideoServices s_Services;
bool s_bServicesSet = false;

float TimeStep()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP;
}

// Black through the video's fill service (the main game's DrawBlack in the game).
void DrawVideoBlack()
{
    GetVideoServices().m_pfnDrawFill(0xFF000000u);
}

// The game's own services: fills and the picture on the draw list, the main
// game's faders and menus. Achievements, the credits level change and the
// difficulty wait for the level flow and keep their stand-ins.
void GameDrawFill(uint32_t p_nColor)
{
    DrawOverlayFill(p_nColor, false);
}

void GameDrawQuad(const SVideoQuad& p_rQuad, int32_t p_nTexture)
{
    // The quad's corners are offsets from the centre of the back buffer.
    SOverlayVertex aVertices[4];
    for (int i = 0; i < 4; ++i)
        aVertices[i] = {0.5f + p_rQuad.m_afX[i], 0.5f + p_rQuad.m_afY[i], 0.0f, p_rQuad.m_afU[i], p_rQuad.m_afV[i],
                        p_rQuad.m_nColor};
    DrawEngineTextureQuad(aVertices, p_nTexture, kListMenus);
}

void GameStartFadeIn(float p_fSeconds)
{
    if (g_pMainGame != nullptr)
        g_pMainGame->StartFadeIn(p_fSeconds, 0xFF000000u);
}

void GameReturnToMenuScene()
{
    if (g_pMainGame != nullptr)
        g_pMainGame->ReturnToMenuScene(0);
}

void GameOpenMenu(int32_t p_nMenu)
{
    if (CMenuListGame* pMenus = GetGameMenus())
        pMenus->OpenMenu(p_nMenu, true, false);
}

// Back to the menu level with the credits menu; the title menu launches after it.
void GameCreditsLevelChange()
{
    if (g_pMainGame != nullptr)
        g_pMainGame->RequestLevelChange(0.0f, 1, 1, MainGame::e_FrameMode_Menu, 20, -1, 0, -1);
    if (CMenuListGame* pMenus = GetGameMenus())
        pMenus->SetLaunchMenu(22);
}

void GameShowChallengeResults()
{
    if (g_pMainGame != nullptr)
        g_pMainGame->ShowChallengeResults();
}
} // namespace

void BindGameVideoServices()
{
    ResetVideoServices();
    s_Services.m_pfnDrawFill = GameDrawFill;
    s_Services.m_pfnDrawQuad = GameDrawQuad;
    s_Services.m_pfnStartFadeIn = GameStartFadeIn;
    s_Services.m_pfnReturnToMenuScene = GameReturnToMenuScene;
    s_Services.m_pfnOpenMenu = GameOpenMenu;
    s_Services.m_pfnShowChallengeResults = GameShowChallengeResults;
    s_Services.m_pfnCreditsLevelChange = GameCreditsLevelChange;
}

SVideoServices& GetVideoServices()
{
    if (!s_bServicesSet)
        ResetVideoServices();
    return s_Services;
}

void ResetVideoServices()
{
    s_Services.m_pfnDrawFill = StandInDrawFill;
    s_Services.m_pfnDrawQuad = StandInDrawQuad;
    s_Services.m_pfnStartFadeIn = StandInStartFadeIn;
    s_Services.m_pfnReturnToMenuScene = StandInReturnToMenuScene;
    s_Services.m_pfnOpenMenu = StandInOpenMenu;
    s_Services.m_pfnUnlockAchievement = StandInUnlockAchievement;
    s_Services.m_pfnCreditsLevelChange = StandInCreditsLevelChange;
    s_Services.m_pfnShowChallengeResults = StandInShowChallengeResults;
    s_Services.m_pfnDifficulty = StandInDifficulty;
    s_Services.m_pfnSkipPressed = PadSkipPressed;
    s_bServicesSet = true;
}

const char* GetVideoPathRow(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kVideoPathCount ? s_apszVideoPaths[p_nIndex] : nullptr;
}

std::string MakeVideoPath(int32_t p_nIndex, int32_t p_nCounter, int32_t p_nVariant)
{
    const char* szRow = GetVideoPathRow(p_nIndex);
    if (szRow == nullptr)
        return std::string();
    char szPath[256];
    if (p_nIndex == 0)
        std::snprintf(szPath, sizeof(szPath), szRow, p_nCounter);
    else if (p_nIndex == 4)
        std::snprintf(szPath, sizeof(szPath), szRow, p_nVariant);
    else
        std::snprintf(szPath, sizeof(szPath), "%s", szRow);
    return szPath;
}

bool IsVideoSkippable(int32_t p_nIndex) { return p_nIndex != 1 && p_nIndex != 3 && p_nIndex != 8; }

bool IsVideoWithoutExtraFill(int32_t p_nIndex)
{
    return p_nIndex == 4 || p_nIndex == 5 || p_nIndex == 6 || p_nIndex == 7 || p_nIndex == 10;
}

uint32_t ComputeVideoAlpha(float p_fFadeTime, float p_fFadeLength, float p_fFadeTarget)
{
    const float fAlpha = p_fFadeTime < p_fFadeLength ? p_fFadeTarget * p_fFadeTime / p_fFadeLength : p_fFadeTarget;
    return uint32_t(std::lround(std::clamp(fAlpha, 0.0f, 1.0f) * 255.0f));
}

void BuildVideoQuad(int p_nAspectClass, float p_fBackWidth, float p_fBackHeight, uint32_t p_nAlpha,
                    SVideoQuad* p_pQuad)
{
    const float h = p_nAspectClass == 0 ? kVideoOverhang43 : 0.0f;
    const float afX[4] = {-h * kVirtualScreenWidth, (1.0f + h) * kVirtualScreenWidth,
                          (1.0f + h) * kVirtualScreenWidth, -h * kVirtualScreenWidth};
    const float afY[4] = {0.0f, 0.0f, kVirtualScreenHeight, kVirtualScreenHeight};
    const float afU[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float afV[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        // Each corner as an offset from the centre, stretched to the back buffer.
        SScreenRect sRect;
        VirtualToScreenRectFor(&sRect, 0.0f, 0.0f, afX[i] - kVirtualScreenWidth * 0.5f,
                               afY[i] - kVirtualScreenHeight * 0.5f, e_ScreenAlign_Stretch, p_fBackWidth, p_fBackHeight,
                               p_nAspectClass);
        p_pQuad->m_afX[i] = p_fBackWidth > 0.0f ? sRect.m_fWidth / p_fBackWidth : 0.0f;
        p_pQuad->m_afY[i] = p_fBackHeight > 0.0f ? sRect.m_fHeight / p_fBackHeight : 0.0f;
        p_pQuad->m_afU[i] = afU[i];
        p_pQuad->m_afV[i] = afV[i];
    }
    p_pQuad->m_nColor = (std::min<uint32_t>(p_nAlpha, 255u) << 24) | 0x808080u;
}

void MainGame::EndVideoForGameplay()
{
    m_bMenuVideo = 0;
    m_bVideoSkip = 0;
    DestroyVideoPlayer();
    m_pVideoPlayer = nullptr;
}

void MainGame::PlayVideo(int32_t p_nIndex, float p_fFadeLength, float p_fFadeTarget, float p_fUnused,
                         int32_t p_nVariant)
{
    (void)p_fUnused;
    SetBlockingFlags(e_Block_Video);
    GetVideoServices(); // the inventory menus close with the menu framework
    g_bVideoDrawBlack = 1;
    DestroyVideoPlayer();
    m_nVideoIndex = p_nIndex;
    m_fVideoFadeLength = p_fFadeLength;
    m_fVideoFadeTarget = p_fFadeTarget;
    m_nVideoState = 0;
    m_nVideoCounter = 0;
    m_pVideoPlayer = nullptr;
    m_bMenuVideo = 1;
    m_fVideoFadeTime = 0.0f;
    m_bVideoSkip = 0;
    m_fVideoTime = 0.0f;
    m_nVideoVariant = p_nVariant;
    SetFrameMode(e_FrameMode_GameplayVideo);
    if (g_pSoundManager != nullptr)
    {
        if (m_nVideoSavedMusicVolume < 0)
            m_nVideoSavedMusicVolume = g_pSoundManager->m_nMusicVolume;
        g_pSoundManager->SetMusicVolume(0);
    }
    if (p_nIndex == 2)
    {
        m_nVideoState = 4;
        m_fVideoFadeTime = kPrologueBlackTime;
    }
}

void MainGame::PrepareEndGameVideo()
{
    SetBlockingFlags(e_Block_EndVideo);
    m_nVideoState = 0;
    m_nVideoCounter = 0;
    m_pVideoPlayer = nullptr;
    m_nVideoIndex = 3;
    m_nFrameMode = e_FrameMode_Video;
    m_bVideoSkip = 0;
}

void MainGame::UpdateVideo()
{
    if (m_nVideoIndex == 1 || g_bVideoDrawBlack != 0)
        DrawVideoBlack();
    switch (m_nVideoState)
    {
    case 0:
    {
        std::string sPath;
        ResolveDataPath(MakeVideoPath(m_nVideoIndex, m_nVideoCounter, m_nVideoVariant).c_str(), false, sPath);
        // A retried open releases the previous try's player first.
        DestroyVideoPlayer();
        m_pVideoPlayer = CreateVideoPlayer(m_nFrameMode == e_FrameMode_Video ? 0 : 1, -1, -1);
        if (g_pSoundManager != nullptr)
            m_pVideoPlayer->SetVolume(float(g_pSoundManager->m_nEffectsVolume));
        const int nResult = m_pVideoPlayer->Open(sPath.c_str(), g_GeneralConfig.m_nSoundSetting78);
        if (nResult == 1)
        {
            // The subtitles beside the video ("X.zunsrt"), when there are any.
            GetSubtitlePlayer().Open(MakeVideoPath(m_nVideoIndex, m_nVideoCounter, m_nVideoVariant).c_str());
            m_nVideoFramesLeft = kVideoSkipGuardFrames;
            m_nVideoState = 1;
            if (m_nFrameMode == e_FrameMode_GameplayVideo && !IsVideoWithoutExtraFill(m_nVideoIndex))
                DrawVideoBlack();
            return;
        }
        if (nResult == -1 || nResult == -2)
        {
            LogPrint("Video: cannot play \"%s\"", sPath.c_str());
            if (m_nFrameMode == e_FrameMode_Video)
                m_pVideoPlayer->UpdateByClock();
            m_nVideoCounter = -1;
            OnVideoFinished();
        }
        return;
    }
    case 1:
    {
        --m_nVideoFramesLeft;
        if (g_pVideoPlayer == nullptr || m_pVideoPlayer == nullptr)
        {
            OnVideoFinished();
            return;
        }
        bool bEnded = m_pVideoPlayer->IsFinished();
        const bool bSkip = IsVideoSkippable(m_nVideoIndex) && GetVideoServices().m_pfnSkipPressed();
        if (m_nVideoFramesLeft == 0 && m_nVideoIndex == 0)
        {
            // The menu camera is placed by the menu framework's receiver.
        }
        else if (bSkip && m_nVideoFramesLeft <= 0 && m_bVideoSkip == 0)
        {
            m_bVideoSkip = 1;
            m_fVideoSkipFadeTime = m_pVideoPlayer->GetDisplayMode() == 1 ? kVideoSkipFade : 0.0f;
        }
        if (m_bVideoSkip != 0)
        {
            m_fVideoSkipFadeTime -= TimeStep();
            if (m_fVideoSkipFadeTime <= 0.0f)
            {
                m_pVideoPlayer->Stop();
                m_pVideoPlayer->Close();
                bEnded = true;
                DrawVideoBlack();
            }
        }
        m_pVideoPlayer->UpdateByClock();
        if (m_pVideoPlayer->GetDisplayMode() == 1)
            DrawVideoQuad();
        // The subtitles over the picture, on the video's clock.
        GetSubtitlePlayer().Start();
        GetSubtitlePlayer().Update(TimeStep());
        if (bEnded)
            OnVideoFinished();
        return;
    }
    case 4:
        m_fVideoFadeTime -= TimeStep();
        if (m_fVideoFadeTime <= 0.0f)
        {
            m_fVideoFadeTime = 0.0f;
            m_nVideoState = 0;
        }
        DrawVideoBlack();
        return;
    default:
        return;
    }
}

void MainGame::DrawVideoQuad()
{
    if (m_pVideoPlayer == nullptr)
        return;
    const int32_t nTexture = m_pVideoPlayer->GetTexture();
    if (nTexture != -1 && m_pVideoPlayer->HasPicture())
    {
        m_fVideoFadeTime += TimeStep();
        const uint32_t nAlpha = ComputeVideoAlpha(m_fVideoFadeTime, m_fVideoFadeLength, m_fVideoFadeTarget);
        const int nAspect = m_pDevice != nullptr ? m_pDevice->GetAspectClass() : 1;
        const float fWidth = m_pDevice != nullptr ? float(m_pDevice->GetWidth()) : kVirtualScreenWidth;
        const float fHeight = m_pDevice != nullptr ? float(m_pDevice->GetHeight()) : kVirtualScreenHeight;
        SVideoQuad sQuad;
        BuildVideoQuad(nAspect, fWidth, fHeight, nAlpha, &sQuad);
        GetVideoServices().m_pfnDrawQuad(sQuad, nTexture);
        m_fVideoTime += TimeStep();
        if (m_bVideoSkip != 0)
        {
            const float fLeft = std::max(0.0f, m_fVideoSkipFadeTime / kVideoSkipFade);
            GetVideoServices().m_pfnDrawFill(uint32_t(std::lround((1.0f - fLeft) * 255.0f)) << 24);
        }
    }
    else if (!IsVideoWithoutExtraFill(m_nVideoIndex))
        DrawVideoBlack();
}

void MainGame::OnVideoFinished()
{
    SVideoServices& rServices = GetVideoServices();
    GetSubtitlePlayer().Stop();
    g_bVideoDrawBlack = 0;
    m_bMenuVideo = 0;
    m_bVideoSkip = 0;
    DestroyVideoPlayer();
    m_pVideoPlayer = nullptr;
    auto RestoreMusic = [this]() {
        if (g_pSoundManager != nullptr && m_nVideoSavedMusicVolume >= 0)
            g_pSoundManager->SetMusicVolume(m_nVideoSavedMusicVolume);
    };
    auto MenuFrame = [this]() {
        m_nFrameMode = e_FrameMode_Menu;
        SetGameSoundState(e_FrameMode_Menu);
    };
    RestoreMusic();
    switch (m_nVideoIndex)
    {
    case 0:
        if (m_nVideoCounter >= 0)
        {
            ++m_nVideoCounter;
            m_nVideoState = 0;
            break;
        }
        DrawVideoBlack();
        rServices.m_pfnStartFadeIn(1.0f);
        RestoreMusic();
        rServices.m_pfnReturnToMenuScene();
        break;
    case 1:
        m_bMenuVideo = 1;
        m_nVideoState = 0;
        break;
    case 2:
        m_nVideoState = 0;
        SetFrameMode(e_FrameMode_Gameplay);
        break;
    case 3:
    case 15:
    {
        const int32_t nDifficulty = rServices.m_pfnDifficulty();
        if (m_nVideoIndex == 3 && m_nLevelKind == 10)
        {
            if (nDifficulty == 2 || nDifficulty == 3)
                rServices.m_pfnUnlockAchievement(6);
            if (nDifficulty == 2)
                rServices.m_pfnUnlockAchievement(10);
        }
        if (m_nVideoIndex == 15 && m_nLevelKind == 29)
        {
            rServices.m_pfnUnlockAchievement(24);
            if (nDifficulty == 1 || nDifficulty == 2 || nDifficulty == 3)
                rServices.m_pfnUnlockAchievement(25);
            if (nDifficulty == 2)
                rServices.m_pfnUnlockAchievement(26);
        }
        rServices.m_pfnCreditsLevelChange();
        break;
    }
    case 4:
    case 10:
        m_nVideoState = 0;
        if (m_nCurrentLevel == 1)
        {
            rServices.m_pfnOpenMenu(44);
            MenuFrame();
        }
        else
            SetFrameMode(e_FrameMode_Gameplay);
        break;
    case 5:
    case 6:
    case 7:
        m_nVideoState = 0;
        rServices.m_pfnShowChallengeResults();
        break;
    case 8:
        rServices.m_pfnOpenMenu(57);
        break;
    case 9:
    case 14:
    case 16:
        rServices.m_pfnOpenMenu(30);
        MenuFrame();
        rServices.m_pfnStartFadeIn(1.0f);
        break;
    case 11:
        MenuFrame();
        rServices.m_pfnOpenMenu(22);
        break;
    case 12:
        rServices.m_pfnOpenMenu(36);
        MenuFrame();
        break;
    case 13:
        SetFrameMode(e_FrameMode_Gameplay);
        rServices.m_pfnStartFadeIn(1.5f);
        break;
    default:
        break;
    }
    m_nVideoSavedMusicVolume = -1;
    if (GetBlockingFlags() != 0)
        ClearBlockingFlags(e_Block_Video);
    if (GetBlockingFlags() != 0)
        ClearBlockingFlags(e_Block_EndVideo);
}
