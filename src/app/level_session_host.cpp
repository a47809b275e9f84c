#include "app/level_session_host.h"
#include "app/exit_and_sheet_hooks.h"
#include "app/online_characters.h"
#include "app/placed_object_hooks.h"
#include "app/run_options.h"
#include "app/shelter_hooks.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "EngineExtensions/Lights/lights_manager.h"
#include "app/game_overlays.h"
#include "app/level_projectiles.h"
#include "app/thrown_item_world.h"
#include "app/level_table.h"
#include "app/main_game.h"
#include "app/npc_precreation.h"
#include "app/message_pool.h"
#include "fx/day_night_clock.h"
#include "fx/fx_decal.h"
#include "fx/screen_fx.h"
#include "fx/weather.h"
#include "game/npc/auto_spawn_manager.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_pool.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/boomerang_manager.h"
#include "game/objects/broken_element.h"
#include "game/objects/npc_population.h"
#include "game/objects/safe_room.h"
#include "game/objects/switch_destructible.h"
#include "game/objects/toxic_cloud.h"
#include "game/objects/virtual_npc_spawner.h"
#include "game/player/personnage.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/saves/saved_game_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/checkpoint_block.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/level_session.h"
#include "ui/day_title_card.h"
#include "ui/hud.h"
#include "ui/menu_character.h"
#include "ui/screen_fader.h"

#include <functional>
#include <string>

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
    void SendDaySync() override { SendDayClockSync(); }
};

// The gameplay commands' and checkpoints' view of the main game. Services
// the game does not have yet keep the defaults, which refuse with a log line.
// The level start's checkpoint step comes after this much game time.
constexpr float kCheckpointStartTime = 1.5f;
// Set at the level's opening when the level change asked for the checkpoint
// back; cleared when the level start has restored it.
bool s_bResumePending = false;
bool s_bLevelStartDone = false;

std::string CheckpointFilePath() { return GetUserFolder(e_UserFolderData) + "/Checkpoint.sav"; }

class CMainGameGameplayHost : public IGameplayHost
{
  public:
    int32_t GetMissionId() override { return g_pMainGame != nullptr ? g_pMainGame->GetMissionId() : 0; }
    bool IsStoryLevel() override { return g_pMainGame != nullptr && g_pMainGame->IsStoryLevel(); }
    bool IsOneShotEscapeLevel() override { return g_pMainGame != nullptr && g_pMainGame->IsOneShotEscapeLevel(); }
    bool IsTowerDefenseLevel() override { return g_pMainGame != nullptr && g_pMainGame->IsTowerDefenseLevel(); }
    bool AnyBoomerangInFlight() override { return g_pBoomerangManager != nullptr && g_pBoomerangManager->IsAnyInFlight(); }
    // Health and script variable of a switch-destructible prop (a gas canister keeps its health).
    bool ConfigureDestructibleSwitch(int32_t p_nInstance, float p_fHealth, int32_t p_nVariable) override
    {
        return ConfigureSwitchDestructible(p_nInstance, p_fHealth, p_nVariable);
    }
    // The level's blocked ways: all of them, or a count chosen in the level
    // configuration's range at random keeping what matters reachable (only
    // in a level of kind 0: the other kinds stand all of them).
    bool ActivateObstacles(bool p_bAll, int32_t p_nCount) override
    {
        SetUpGameObstacles(p_bAll, p_nCount);
        return true;
    }
    // The level's exits: that many stay, spread over the island, the
    // others leave the world.
    bool KeepExitVehicles(int32_t p_nCount) override
    {
        CBrokenElement::PickExitElements(p_nCount);
        return true;
    }
    // The walkers' drop percentages (a whole number 0..100; anything else
    // is refused).
    bool SetCorpseFlag(bool p_bQuick) override
    {
        SetQuickCorpses(p_bQuick);
        return true;
    }
    bool SetupAutoSpawn(int32_t p_nKind, const int32_t (&p_anArgs)[10]) override
    {
        return SetupAutoSpawnFromScript(p_nKind, p_anArgs) != nullptr;
    }
    // The pooled characters of the level start, beyond the level's own instances.
    bool PrecreateNpcRow(int32_t p_nRow, const char* p_szClass, int32_t p_nCount, int32_t p_nVariant) override
    {
        return PrecreateNpcRowInWorld(p_nRow, p_szClass, p_nCount, p_nVariant);
    }
    // The NPC pool and the table of spawned NPCs.
    bool SpawnPooledNpc(int32_t p_nInstance, int32_t p_nKind) override
    {
        if (g_pNpcPool == nullptr)
            return false;
        SpawnNpcOfKindAtInstance(p_nInstance, p_nKind);
        return true;
    }
    bool ResetSpawnedNpcTable() override
    {
        ::ResetSpawnedNpcTable();
        return true;
    }
    bool CountSpawnedNpcs(int32_t p_nKind, bool p_bDead, int32_t& p_rnCount) override
    {
        p_rnCount = p_bDead ? CountDeadSpawnedNpcs(p_nKind) : CountLivingSpawnedNpcs(p_nKind);
        return true;
    }
    bool SetArmoredZombies(int32_t p_nPercent, int32_t p_nA, int32_t p_nB, int32_t p_nBoth) override
    {
        SetZombieArmoredFrequencies(p_nPercent, p_nA, p_nB, p_nBoth);
        return true;
    }
    bool IsAnyPlayerInToxicCloud() override { return CToxicCloud::IsAnyPlayerInside(); }
    bool IsPlayerThreatened(float p_fDistance) override { return IsAnyPlayerThreatened(p_fDistance); }
    // A safe room under siege near the point.
    bool IsOccupiedSafeRoomNear(const SVector3& p_rPoint, float p_fRadius) override
    {
        return CSafeRoom::FindNear(p_rPoint, p_fRadius, e_SafeRoomSiege) != nullptr;
    }
    // The whole record to the instance's own script-message operation.
    bool SendScriptMessageToInstance(int32_t p_nInstance, const SScriptMessage& p_rMessage) override
    {
        if (g_pVantorWorld == nullptr || p_nInstance < 0)
            return false;
        CVantorInstance* pInstance =
            g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nInstance) & kVantorInstanceIndexMask);
        if (pInstance == nullptr)
            return false;
        pInstance->OnScriptMessage(p_rMessage);
        return true;
    }
    bool SetCustomDrop(bool p_bFabric, const char* p_szPercent) override
    {
        char* pEnd = nullptr;
        const long nPercent = p_szPercent != nullptr ? std::strtol(p_szPercent, &pEnd, 10) : -1;
        if (p_szPercent == nullptr || pEnd == p_szPercent || *pEnd != '\0' || nPercent < 0 || nPercent > 100)
            return false;
        if (p_bFabric)
            CZombieSimple::SetCustomDropFabric(static_cast<int32_t>(nPercent));
        else
            CZombieSimple::SetCustomDropAmmo(static_cast<int32_t>(nPercent));
        return true;
    }
    int32_t GetLevelIndex() override { return g_pMainGame != nullptr ? g_pMainGame->GetCurrentLevel() : 0; }
    bool StartFade(bool p_bIn, float p_fSeconds, uint32_t p_nColour) override
    {
        if (g_pMainGame == nullptr)
            return false;
        if (p_bIn)
            g_pMainGame->StartFadeIn(p_fSeconds, 0xFF000000u | p_nColour);
        else
            g_pMainGame->StartFadeOut(p_fSeconds, 0xFF000000u | p_nColour);
        return true;
    }
    bool RequestLevelChange(int32_t p_nLevel) override
    {
        if (g_pMainGame == nullptr)
            return false;
        g_pMainGame->RequestLevelChange(1.5f, p_nLevel, 1, 1, 14, -1, 0, -1);
        return true;
    }
    bool DrawOverlayFill(uint32_t p_nColour) override { return ::DrawOverlayFill(p_nColour, false) != nullptr; }
    bool RepostMessage(const SScriptMessage& p_rMessage) override
    {
        return g_pMainGame != nullptr && g_pMainGame->PostQueuedMessage(p_rMessage);
    }
    // Script commands 1126-1140 go to the level's lights.
    bool LightCommand(const SScriptMessage& p_rMessage) override { return RouteLightCommand(p_rMessage); }
    // The level's day/night clock (none on levels that have not made one).
    bool SetStartHour(float p_fHour) override
    {
        if (g_pDayNightClock == nullptr)
            return false;
        if (HasDayNightStartHourOverride())
        {
            LogPrint("Day/night clock: start hour %.2f not taken, the run's own start hour stays", double(p_fHour));
            return true;
        }
        g_pDayNightClock->m_fStartHour = WrapClockHour(p_fHour);
        LogPrint("Day/night clock: start hour %.2f from the level", double(g_pDayNightClock->m_fStartHour));
        return true;
    }
    bool StopDayClock() override
    {
        if (g_pDayNightClock == nullptr)
            return false;
        g_pDayNightClock->m_bClockRunning = 0;
        return true;
    }
    // Checkpoints and saves carry the hour, the day and the weather.
    float GetHour() override { return g_pDayNightClock != nullptr ? g_pDayNightClock->GetHour() : IGameplayHost::GetHour(); }
    int32_t GetDay() override { return g_pDayNightClock != nullptr ? g_pDayNightClock->m_nDay : IGameplayHost::GetDay(); }
    void SetHourAndDay(float p_fHour, int32_t p_nDay) override
    {
        if (g_pDayNightClock != nullptr && !g_pDayNightClock->RestoreHourAndDay(p_fHour, p_nDay))
            LogPrint("Checkpoint: hour %f refused, the clock keeps its own", double(p_fHour));
    }
    bool ReadWeather(uint8_t* p_pRecord) override
    {
        if (g_pFxMeteo == nullptr)
            return false;
        WriteMeteoSave(p_pRecord);
        return true;
    }
    bool WriteWeather(const uint8_t* p_pRecord) override { return g_pFxMeteo != nullptr && ReadMeteoSave(p_pRecord); }
    // Checkpoints wait for 1.5 s of play after the start.
    bool AreCheckpointsEnabled() override
    {
        return g_pLevelSession != nullptr && g_pLevelSession->GetTime() >= kCheckpointStartTime;
    }
    // A resumed level gets its checkpoint back at the level start.
    bool IsResumePending() override { return s_bResumePending; }
    bool StoreCheckpoint(int32_t p_nPlayers) override
    {
        const std::string sPath = CheckpointFilePath();
        if (SaveCheckpointFile(sPath.c_str(), p_nPlayers, GetLevelIndex()))
            return true;
        LogPrint("Checkpoint not stored in %s", sPath.c_str());
        return false;
    }
};

CMainGameSessionHost s_Host;
CMainGameGameplayHost s_GameplayHost;
std::function<void(const SScriptMessage&)> s_fnCommandsBefore;
bool s_bOpen = false;
// The day title card lives as long as the session.
std::unique_ptr<CDayTitleCard> s_pTitleCard;

// What the card shows: the players and player 0's needs as the HUD sees
// them, an escape run's hour past its first island, the best saved
// tower-defence score on tower-defence levels.
void InstallTitleCardQuestions()
{
    SDayTitleCardHooks& h = GetDayTitleCardHooks();
    // The card's intro ends for every player character of the level; once
    // the card is gone the HUD (which asks the card) shows the players.
    h.m_pfnIntroEnded = []
    {
        LogPrint("Day title card: intro ended");
        if (g_pLevelSession == nullptr)
            return;
        for (int32_t i = 0; i < g_pLevelSession->GetPlayers(); ++i)
            if (ISessionPlayer* pPlayer = g_pLevelSession->GetSessionPlayer(i))
                pPlayer->OnIntroEnded();
    };
    h.m_pfnFinished = [] { LogPrint("Day title card: finished"); };
    h.m_pfnPlayerCount = []
    {
        const IHudSession* pSession = GetHudSession();
        return pSession != nullptr ? pSession->GetPlayerCount() : 1;
    };
    h.m_pfnPressingNeeds = []
    {
        const IHudSession* pSession = GetHudSession();
        SHudPlayer Player;
        if (pSession == nullptr || !pSession->GetPlayer(0, Player))
            return 0;
        int32_t n = 0;
        for (int i = 0; i < 3; ++i)
            if (Player.m_abGaugeUnlocked[i] && Player.m_afGaugeFill[i] < 0.5f)
                ++n;
        return n;
    };
    h.m_pfnEscapeRunHour = []
    {
        if (g_pMainGame == nullptr || !g_pMainGame->IsOneShotEscapeLevel() || g_pGameRulesOneShotEscape == nullptr ||
            g_pGameRulesOneShotEscape->GetIsland() <= 0)
            return -1;
        const float fHour = g_pGameRulesOneShotEscape->GetRun().m_fHour;
        return std::isfinite(fHour) && fHour >= 0.0f && fHour <= 24.0f ? int32_t(fHour) : -1;
    };
    h.m_pfnBestTowerDefense = [](int32_t* p_pScore, int32_t* p_pPair)
    {
        if (g_pMainGame == nullptr || !g_pMainGame->IsTowerDefenseLevel())
            return false;
        *p_pScore = Saves::g_SaveOptions.GetBestTowerDefenseScore();
        *p_pPair = Saves::g_SaveOptions.GetBestTowerDefenseIndex();
        return true;
    };
}
} // namespace

void OpenMainGameLevelSession()
{
    CloseMainGameLevelSession();
    SetGameplayHost(&s_GameplayHost);
    OpenLevelSession(s_Host);
    // The projectiles in flight live with the session, as do thrown items.
    OpenLevelProjectiles();
    OpenThrownItemWorld();
    // The level's gameplay commands go to the session while it is open.
    SMessageReceivers& rReceivers = GetMessageReceivers();
    s_fnCommandsBefore = rReceivers.m_fnGameplayCommand;
    rReceivers.m_fnGameplayCommand = [](const SScriptMessage& p_rMessage)
    {
        if (g_pLevelSession != nullptr)
            g_pLevelSession->ExecuteGameplayCommand(p_rMessage);
    };
    // The decals count the session's time, as everything the level keeps does.
    GetFxDecalEnvironment().m_pfnSessionTime = []
    { return g_pLevelSession != nullptr ? g_pLevelSession->GetTime() : 0.0f; };
    s_bLevelStartDone = false;
    s_bResumePending = !s_Host.IsMenuLevel() && g_pMainGame != nullptr && g_pMainGame->m_bLevelChangeExtra != 0;
    // The menu level under the title screen shows no day card.
    if (!s_Host.IsMenuLevel())
    {
        InstallTitleCardQuestions();
        s_pTitleCard = std::make_unique<CDayTitleCard>();
    }
    s_bOpen = true;
}

void StartMainGameLevelSession()
{
    // The player characters the level's script made, placed at their start.
    if (!s_bOpen)
        return;
    // A network game shows the other machine's player beside this one's: it
    // joins in the level's first frame (UpdateNetworkPlayers), after the
    // level's objects and the characters made in advance below, as it does
    // when it comes to a level that runs already. Both machines then take
    // network slots and instance references in one order, whichever loaded
    // the level first.
    int32_t nPlayers = 0;
    ISessionPlayer* const* ppPlayers = GetSessionPlayers(&nPlayers);
    StartLevelSession(nPlayers > 0 ? ppPlayers : nullptr, nPlayers);
    // After the session's reset of its players: they wake at their start.
    for (int32_t i = 0; i < nPlayers; ++i)
        if (CPersonnage* pPlayer = GetPersonnage(i))
        {
            // The character chosen in the menus is the one placed.
            char acFolder[80] = {};
            GetPlayerCharacterFolder(acFolder, sizeof(acFolder), i);
            pPlayer->SetCharacterFolder(acFolder);
            // Its number names its skeleton's bones and its voice.
            const int nCharacter = GetPlayerCharacterNumber(i);
            pPlayer->SetCharacterNumber(nCharacter >= 0 ? nCharacter : kPersoDefaultCharacterNumber);
            // Its body: the model and animations its description names.
            pPlayer->LoadCharacterBody();
            pPlayer->PlaceAtMissionStart();
            GiveRunStartItems(*pPlayer, i);
            const SVector3 P = pPlayer->GetPosition();
            LogPrint("Player %d (%s) placed at (%.1f, %.1f, %.1f)\n", int(i), acFolder[0] != '\0' ? acFolder : "no character",
                     double(P.x), double(P.y), double(P.z));
        }
    // A start with a landing-point key puts the players at that point instead.
    PlacePlayersAtLandingPoint();
    WriteRunScriptVariable();
    const bool bEscape = g_pMainGame != nullptr && g_pMainGame->IsOneShotEscapeLevel();
    if (g_pGameRulesOneShotEscape != nullptr)
    {
        g_pGameRulesOneShotEscape->SetupIslandZombies(bEscape);
        if (bEscape)
            g_pGameRulesOneShotEscape->ApplyRunState();
    }
    if (g_pLevelSession != nullptr)
        g_pLevelSession->PrecreateNpcs(s_Host.IsMenuLevel());
}

void UpdateMainGameLevelSession()
{
    if (!s_bOpen)
        return;
    UpdateLevelSession(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP);
    // The level start, once: a resumed level's checkpoint comes back, then
    // the level's first checkpoint is taken.
    if (!s_bLevelStartDone && g_pLevelSession != nullptr && !s_Host.IsMenuLevel() &&
        g_pLevelSession->GetTime() >= kCheckpointStartTime)
    {
        s_bLevelStartDone = true;
        const bool bResume = s_bResumePending;
        s_bResumePending = false;
        if (bResume && g_pMainGame != nullptr)
            g_pMainGame->m_bLevelChangeExtra = 0;
        const std::string sPath = CheckpointFilePath();
        g_pLevelSession->StartLevelCheckpoints(bResume, sPath.c_str());
        // A save made at a safe room: the level goes on from that room.
        if (bResume)
            PlacePlayersAtSaveRoom();
    }
    UpdateLevelProjectiles();
    UpdateEscapeIslandRecord();
    if (s_pTitleCard != nullptr)
        s_pTitleCard->Update();
}

void GenerateMainGameRandomMission()
{
    if (s_bOpen && g_pLevelSession != nullptr)
        g_pLevelSession->GenerateRandomMission();
}

void CloseMainGameLevelSession()
{
    if (!s_bOpen)
        return;
    // Leaving an island keeps the run's carried state for the next one.
    if (g_pGameRulesOneShotEscape != nullptr && g_pMainGame != nullptr && g_pMainGame->IsOneShotEscapeLevel())
        g_pGameRulesOneShotEscape->SaveRunState();
    CloseEscapeIslandRecord();
    GetMessageReceivers().m_fnGameplayCommand = s_fnCommandsBefore;
    s_fnCommandsBefore = nullptr;
    s_pTitleCard.reset();
    CloseThrownItemWorld();
    CloseLevelProjectiles();
    CloseLevelSession();
    ReleasePartnerPersonnage();
    ResetPlayerMessageFlags();
    GetFxDecalEnvironment().m_pfnSessionTime = nullptr;
    SetGameplayHost(nullptr);
    s_bResumePending = false;
    s_bOpen = false;
}

bool IsMainGameLevelSessionOpen() { return s_bOpen; }
