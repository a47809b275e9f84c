#include "app/level_session_host.h"

#include <memory>

#include "app/level_table.h"
#include "app/main_game.h"
#include "fx/day_night_clock.h"
#include "fx/screen_fx.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/saves/saved_game_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "script/gameplay/level_session.h"

namespace
{

class CMainGameSessionHost : public ILevelSessionHost
{
  public:
    int32_t GetFrameMode() override { return g_pMainGame != nullptr ? g_pMainGame->GetFrameMode() : 0; }
    bool IsMenuLevel() override { return g_pMainGame == nullptr || g_pMainGame->GetCurrentLevel() == kMenuLevel; }
    bool IsOnlinePlay() override { return Network::IsStarted(); }
    bool IsHostOrOffline() override { return Network::IsHostOrOffline(); }
    int32_t GetDifficulty() override { return 0; }
    bool IsOneDownEnough() override { return false; }
    float GetGameFrameTime() override
    {
        if (g_pGameClock == nullptr || g_pMainGame == nullptr ||
            (g_pMainGame->m_nStateFlags & MainGame::e_State_GameFrozen) != 0)
            return 0.0f;
        return g_pGameClock->m_fTimeStep;
    }
    void RequestGameOver() override
    {
        // The sprites, corner frames and veils play over the game-over screen.
        StartGameOverFx();
        if (g_pMainGame != nullptr)
            g_pMainGame->ShowGameOver(0);
    }
    // The level flow takes the end of the level; until then it is only written down.
    void RequestLevelEnd() override { LogPrint("Level session: end of level requested"); }
    void PlayVideo(int32_t p_nVideo) override
    {
        if (g_pMainGame != nullptr)
            g_pMainGame->PlayVideo(p_nVideo, 1.0f, 1.0f, 0.0f, 0);
    }
    void StartFadeOut(float p_fSeconds) override
    {
        if (g_pMainGame != nullptr)
            g_pMainGame->StartFadeOut(p_fSeconds, 0xFF000000u);
    }
    int32_t GetForcedQuest() override { return -1; }
    int32_t GetForcedQuestType() override { return 0; }
    bool IsForcedQuestComplete() override { return false; }
    bool ShowTutorials() override { return Saves::g_SaveOptions.m_bShowTutorials != 0; }
    bool IsTwoLocalPlayers() override { return g_pMainGame != nullptr && g_pMainGame->m_bTwoPlayerStart != 0; }
    bool AreButtonsSwapped() override { return false; }
    bool IsRevealAll() override { return false; }
    void DrawCentredText(int32_t, float, float) override {}
    void SendDaySync() override {}
};

CMainGameSessionHost s_Host;
bool s_bOpen = false;
// The day title card lives as long as the session.
std::unique_ptr<CDayTitleCard> s_pTitleCard;
} // namespace

void OpenMainGameLevelSession()
{
    CloseMainGameLevelSession();
    OpenLevelSession(s_Host);
    // The menu level under the title screen shows no day card.
    if (!s_Host.IsMenuLevel())
        s_pTitleCard = std::make_unique<CDayTitleCard>();
    s_bOpen = true;
}

void StartMainGameLevelSession()
{
    // The players the game has: none until the characters exist.
    if (s_bOpen)
        StartLevelSession(nullptr, 0);
}

void UpdateMainGameLevelSession()
{
    if (!s_bOpen)
        return;
    UpdateLevelSession(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP);
    if (s_pTitleCard != nullptr)
        s_pTitleCard->Update();
}

void CloseMainGameLevelSession()
{
    if (!s_bOpen)
        return;
    s_pTitleCard.reset();
    CloseLevelSession();
    s_bOpen = false;
}

bool IsMainGameLevelSessionOpen() { return s_bOpen; }
