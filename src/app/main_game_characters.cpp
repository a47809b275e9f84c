// The characters of the main game: the registry and the per-frame lists are
// emptied at each level start, the attack-slot rings and side-step probes
// are reset with them, the characters read the main game's difficulty and
// player count, the scripted path walkers are built by the level objects'
// factory, as is the level's player character, and the frame lists swap,
// the side-step probes step and the level's NPCs update once per frame
// before the world updates. Each level has its NPC pool, and the
// attack-slot rings follow the players every frame. The NPCs read the
// player characters' states before they attack them. The walker zombies
// are built by the factory too; their shared decks start from the tuned
// drop percentages and go at level close, and their obstacle probes cast
// only in the tower-defence levels. Each level has its respawn schedule
// (kept in the level save) and its automatic spawn managers, both stepped
// once per frame while the game runs; the corpses' quick flag goes with
// the level. The level's NPC populations (spawners on polylines, spawn
// volumes, waves) take their NPCs from the level's pool, and the table of
// the NPCs they spawned starts empty with each level; toxic clouds hurt
// the players who stand in them; tainted meals draw the walkers of the
// spawn volumes they lie in.

#include <cmath>

#include "app/run_options.h"
#include "app/main_game.h"
#include "app/placed_object_hooks.h"
#include "game/npc/attack_slots.h"
#include "game/npc/auto_spawn_manager.h"
#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_pool.h"
#include "game/npc/npc_population_setup.h"
#include "game/npc/npc_repop_manager.h"
#include "game/npc/npc_base.h"
#include "game/npc/obstacle_probe.h"
#include "game/npc/path_walker_npc.h"
#include "game/npc/zombie_electric.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "game/objects/npc_wave.h"
#include "game/objects/spawner_polyline.h"
#include "game/objects/tainted_meal.h"
#include "game/objects/toxic_cloud.h"
#include "game/objects/virtual_npc_spawner.h"
#include "game/player/perso_life.h"
#include "game/player/perso_npc_state.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "fx/fx_decal.h"
#include "fx/water_levels.h"
#include "fx/world_fx.h"
#include "input/pc_paddle.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/loop_sound_table.h"
#include "scene/camera/cameras.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/pathfinding_graph.h"
#include "game/npc/npc_tuning.h"
#include "network/saves/stats_steam.h"
#include "script/gameplay/level_session.h"
#include "ui/day_title_card.h"

#include <memory>

namespace
{
std::unique_ptr<CNpcPool> g_pLevelNpcPool;
std::unique_ptr<CNpcRepopManager> g_pLevelRepopManager;
float g_fDebugKillAt = -1.0f;
int32_t g_nDebugFireKind = 0;
uint32_t g_nDebugKillId = 0;
bool g_bDebugKillDone = false;
bool g_bDebugKillAfterPartner = false;
// The level's time the other machine's player was first here, once it is.
float g_fDebugKillPartnerAt = -1.0f;
// Chooses among the NPCs seen in view 0 only, and of that kind (-1 any);
// the NPC the debug step chose.
bool g_bDebugKillInView = false;
int32_t g_nDebugKillKind = -1;
uint32_t g_nDebugChosenId = 0;

// Where an NPC's chest falls in view 0 (0..1 on both axes inside it).
bool NpcInView(const CGenericNpc& p_rNpc, float* p_pX, float* p_pY)
{
    const SVector3 vChest = {p_rNpc.m_vPosition.x, p_rNpc.m_vPosition.y + 90.0f, p_rNpc.m_vPosition.z};
    return ProjectToView(0, vChest, p_pX, p_pY) && *p_pX > 0.0f && *p_pX < 1.0f && *p_pY > 0.0f && *p_pY < 1.0f;
}

// The living generic NPC in play nearest to player 0.
CGenericNpc* NearestLivingNpc()
{
    const SPlayerList& rPlayers = GetPlayerList();
    const SVector3 vFrom = rPlayers.m_nCount > 0 && rPlayers.m_apPlayers[0] != nullptr
                               ? rPlayers.m_apPlayers[0]->m_vPosition
                               : SVector3{0, 0, 0};
    CGenericNpc* pBest = nullptr;
    float fBest = 0.0f;
    for (CGenericNpc* p = g_pGenericNpcList; p != nullptr; p = p->m_pNextGenericNpc)
    {
        if (p->IsDead() || p->IsOutOfWorld())
            continue;
        // Well inside the view, away from its edges, when asked.
        float fX = 0.0f, fY = 0.0f;
        if (g_bDebugKillInView && (!NpcInView(*p, &fX, &fY) || fX < 0.15f || fX > 0.85f || fY < 0.15f || fY > 0.9f))
            continue;
        if (g_nDebugKillKind >= 0 && static_cast<int32_t>(p->GetKind()) != g_nDebugKillKind)
            continue;
        const float dx = p->m_vPosition.x - vFrom.x, dy = p->m_vPosition.y - vFrom.y, dz = p->m_vPosition.z - vFrom.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (pBest == nullptr || d < fBest)
        {
            pBest = p;
            fBest = d;
        }
    }
    return pBest;
}

// The living generic NPC in play of that engine id, if any.
CGenericNpc* LivingNpcOfId(uint32_t p_nId)
{
    for (CGenericNpc* p = g_pGenericNpcList; p != nullptr; p = p->m_pNextGenericNpc)
        if (p->m_nId == p_nId && !p->IsDead() && !p->IsOutOfWorld())
            return p;
    return nullptr;
}

void StepDebugNpcKill()
{
    if (g_bDebugKillDone || g_fDebugKillAt < 0.0f || g_pLevelSession == nullptr)
        return;
    float fFrom = 0.0f;
    if (g_bDebugKillAfterPartner)
    {
        if (g_fDebugKillPartnerAt < 0.0f)
        {
            const CPersonnage* pPartner = GetPersonnage(1);
            if (pPartner == nullptr || !pPartner->m_bNetReceived)
                return;
            g_fDebugKillPartnerAt = g_pLevelSession->GetTime();
            LogPrint("Debug: the other machine's player is here at %.2f s\n", double(g_fDebugKillPartnerAt));
        }
        fFrom = g_fDebugKillPartnerAt;
    }
    if (g_pLevelSession->GetTime() < fFrom + g_fDebugKillAt || !GetCharacterServices().m_fnIsHostOrOffline())
        return;
    CGenericNpc* pNpc = g_nDebugKillId != 0 ? LivingNpcOfId(g_nDebugKillId) : NearestLivingNpc();
    if (pNpc == nullptr)
        return;
    g_bDebugKillDone = true;
    g_nDebugChosenId = pNpc->m_nId;
    LogPrint("Debug: %s generic NPC %x\n",
             g_nDebugFireKind == kDebugNpcMarkOnly ? "marking"
             : g_nDebugFireKind != 0               ? "igniting"
                                                   : "killing",
             pNpc->m_nId);
    LogDebugNpcInView();
    if (g_nDebugFireKind == kDebugNpcMarkOnly)
        return;
    if (g_nDebugFireKind != 0)
        pNpc->Ignite(-1, g_nDebugFireKind);
    else
    {
        // The kill shows as a hit: blood sprays on both machines.
        SHitMessage Hit;
        Hit.m_nBone = 0;
        pNpc->SendBloodSpray(Hit, {0.0f, 0.3f, 1.0f}, 10.0f, 5.0f, false);
        pNpc->Die(nullptr, 0);
    }
}
}

namespace
{
// What the NPC populations ask of the main game: the session's time, the
// mission, and the music a wave starts.
void InstallNpcPopulationGameHooks()
{
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    h.m_fnSessionTime = [] { return g_pLevelSession != nullptr ? g_pLevelSession->GetTime() : 0.0f; };
    h.m_fnMissionId = [] { return g_pMainGame != nullptr ? g_pMainGame->GetMissionId() : 0; };
    // The meals' flies.
    GetTaintedMealHooks().m_fnLoopSound = [](int32_t p_nSound, const SVector3& p_rAt, float p_fVolume, float p_fRange)
    {
        if (g_pLoopSoundTable != nullptr)
            g_pLoopSoundTable->AddWithRange(p_nSound, p_fVolume, &p_rAt.x, p_fRange, 1.0f, nullptr);
    };
    // The meals' stains: decals of this frame only, lit by the day's light;
    // a stain's flag mirrors its picture.
    GetTaintedMealHooks().m_fnDrawStain = [](const SMealStain& p_rStain, uint32_t p_nColour)
    {
        const uint8_t aColour[4] = {uint8_t(p_nColour >> 24), uint8_t(p_nColour >> 16), uint8_t(p_nColour >> 8),
                                    uint8_t(p_nColour)};
        DrawDecalNow(p_rStain.m_vPosition, p_rStain.m_vDirection, p_rStain.m_fAngle, p_rStain.m_nTexture, aColour,
                     p_rStain.m_fSize, true, p_rStain.m_bFlag, true);
    };
    GetTaintedMealHooks().m_fnSphereInView = [](const SVector3& p_rCentre, float p_fRadius)
    {
        const float afCentre[3] = {p_rCentre.x, p_rCentre.y, p_rCentre.z};
        return SarvelEngine::IsSphereInView(afCentre, p_fRadius, 0) != 0;
    };
    h.m_fnGameplayCommand = [](int32_t p_nCode, const char* p_szText, int32_t p_nValue)
    {
        IGameplayHost& rHost = GetGameplayHost();
        if (p_nCode == 1117 && p_szText != nullptr)
            rHost.StartStream(p_szText);
        else if (p_nCode == 1118)
            rHost.SetStreamVolume(p_nValue);
    };
}
} // namespace

void SetDebugNpcKill(float p_fAt, int32_t p_nFireKind, uint32_t p_nId, bool p_bAfterPartner)
{
    g_fDebugKillAt = p_fAt;
    g_nDebugFireKind = p_nFireKind;
    g_nDebugKillId = p_nId;
    g_bDebugKillAfterPartner = p_bAfterPartner;
}

void SetDebugNpcKillInView(bool p_bInView, int32_t p_nKind)
{
    g_bDebugKillInView = p_bInView;
    g_nDebugKillKind = p_nKind;
}

void LogDebugNpcInView()
{
    if (g_nDebugChosenId == 0)
        return;
    for (CGenericNpc* p = g_pGenericNpcList; p != nullptr; p = p->m_pNextGenericNpc)
        if (p->m_nId == g_nDebugChosenId)
        {
            float fX = 0.0f, fY = 0.0f;
            if (!p->IsOutOfWorld() && NpcInView(*p, &fX, &fY))
                LogPrint("Debug: generic NPC %x on screen at (%.3f, %.3f), state %d, burning %d\n", p->m_nId,
                         double(fX), double(fY), int(p->m_nState), p->IsBurning() ? 1 : 0);
            else
                LogPrint("Debug: generic NPC %x off screen, state %d\n", p->m_nId, int(p->m_nState));
            return;
        }
}

void OpenGameCharacters()
{
    ResetCharacterLists();
    ResetAttackSlotRings();
    ResetSideStepProbes();
    // The physical props (crates and the like), explosions and pickups.
    OpenGameProps();
    // The scripted characters that walk their instance's path.
    RegisterPathWalkerNpcs();
    // The minimal generic kind that level scripts may type and park.
    RegisterGenericNpcs();
    // The walker zombies, their drop rates from the tuning variables (a
    // level script may still change them before the first walker's decks).
    RegisterZombieSimple();
    CZombieSimple::ReleaseClassData();
    // The level's NPC populations and the table of the NPCs they spawned.
    RegisterSpawnerPolylines();
    RegisterVirtualNpcSpawners();
    RegisterNpcWaves();
    RegisterToxicClouds();
    RegisterTaintedMeals();
    InstallNpcPopulationHooks();
    InstallNpcPopulationGameHooks();
    ResetSpawnedNpcTable();
    ResetVirtualSpawnerSettings();
    CZombieSimple::SetDropPercents(
        static_cast<int32_t>(GetNpcTuningVar("Zombie drop frequence (sur 100)", e_TuningScale)),
        static_cast<int32_t>(GetNpcTuningVar("Zombie drop frequence du tissu(sur 100)", e_TuningScale)));
    GetObstacleProbeServices().m_fnIsTowerDefenseLevel = []
    { return g_pMainGame != nullptr && g_pMainGame->IsTowerDefenseLevel(); };
    SZombieSimpleServices& rWalkers = GetZombieSimpleServices();
    rWalkers.m_fnIsStoryLevel = [] { return g_pMainGame != nullptr && g_pMainGame->IsStoryLevel(); };
    rWalkers.m_fnUnderWater = [](const SVector3& p_rPoint) { return IsUnderWater(p_rPoint); };
    // An electric zombie's corpse may come back near the level's graph: a
    // node within 250 across and 200 up or down (anywhere without a graph).
    GetZombieElectricServices().m_fnNearNavNode = [](const SVector3& p_rPoint)
    {
        const CPathfindingGraph* pGraph = g_pPathfindingGraph;
        if (pGraph == nullptr)
            return true;
        const int32_t nNode = pGraph->FindNearestNode(p_rPoint, p_rPoint, false, false);
        if (nNode < 0)
            return false;
        SVector3 v = {0, 0, 0};
        pGraph->GetNodePosition(v, nNode);
        const float dx = v.x - p_rPoint.x, dz = v.z - p_rPoint.z;
        return dx * dx + dz * dz <= 250.0f * 250.0f && std::fabs(v.y - p_rPoint.y) <= 200.0f;
    };
    g_pLevelNpcPool = std::make_unique<CNpcPool>();
    DeleteAutoSpawnManagers();
    SetQuickCorpses(false);
    g_bDebugKillDone = false;
    g_fDebugKillPartnerAt = -1.0f;
    g_nDebugChosenId = 0;
    g_pLevelRepopManager = std::make_unique<CNpcRepopManager>();
    g_pLevelRepopManager->m_fnGameMode = [] { return g_pMainGame != nullptr ? g_pMainGame->m_nLevelKind : 0; };
    // The level's first player instance becomes the player character.
    RegisterPersonnageBuilder();
    InstallPersoMolotovHooks();
    // The NPCs spare a player in a state that protects it from their attacks.
    InstallPersonnageStateForNpcs();
    SPersoWorldHooks& rPerso = GetPersoWorldHooks();
    rPerso.m_pfnTitleCardFinished = [] { return g_pDayTitleCard == nullptr || g_pDayTitleCard->IsFinished(); };
    rPerso.m_pfnFrameMode = [] { return g_pMainGame != nullptr ? g_pMainGame->GetFrameMode() : 1; };
    rPerso.m_pfnDifficulty = [] { return g_pMainGame != nullptr ? g_pMainGame->m_nDifficulty : 0; };
    rPerso.m_pfnOneShotEscapeLevel = [] { return g_pMainGame != nullptr && g_pMainGame->IsOneShotEscapeLevel(); };
    rPerso.m_pfnResetGameCamera = []
    {
        if (g_pLevelSession != nullptr)
            g_pLevelSession->GetGameCamera().Reset();
    };
    rPerso.m_pfnIsStoryLevel = [] { return g_pMainGame != nullptr && g_pMainGame->IsStoryLevel(); };
    rPerso.m_pfnMissionNumber = [] { return g_pMainGame != nullptr ? g_pMainGame->GetMissionId() : 0; };
    rPerso.m_pfnSetTimeScale = [](float p_fScale)
    {
        if (g_pMainGame != nullptr)
            g_pMainGame->SetTimeScale(p_fScale);
    };
    // The player's life: story levels lock the survival gauges until their
    // quests start, hits do nothing while the level is being left, deaths go
    // to the statistics.
    SPersoLifeHooks& rLife = GetPersoLifeHooks();
    rLife.m_pfnIsStoryLevel = [] { return g_pMainGame != nullptr && g_pMainGame->IsStoryLevel(); };
    rLife.m_pfnLevelLeaving = [] { return g_pLevelSession != nullptr && g_pLevelSession->GetState() == 5; };
    rLife.m_pfnCountStat = [](int32_t p_nStat)
    {
        if (Saves::CStatsSteam* pStats = Saves::GetStatsSteam())
            pStats->AddInt(p_nStat, 1);
    };
    // A player's pad rumbles with both motors at the request's strength;
    // blasts rumble every player's pad.
    rLife.m_pfnRumble = [](int32_t p_nPad, float p_fStrength, float p_fHold, float p_fFade)
    {
        if (p_nPad >= 0 && p_nPad < CPCPaddle::GetInstanceCount())
            if (CPCPaddle* pPad = CPCPaddle::GetInstance(p_nPad))
                pPad->SetVibration(p_fStrength, p_fStrength, p_fHold, p_fFade);
    };
    SetFxRumblePlayers([](float p_fStrength, float p_fDuration, float p_fFade)
    {
        for (int32_t i = 0; i < GetPersonnageCount(); ++i)
            if (CPersonnage* pPlayer = GetPersonnage(i))
                pPlayer->Rumble(p_fStrength, p_fDuration, p_fFade);
    });
    SCharacterServices& rServices = GetCharacterServices();
    rServices.m_fnDifficulty = [] { return g_pMainGame != nullptr ? g_pMainGame->m_nDifficulty : 0; };
    rServices.m_fnTwoPlayers = [] { return g_pMainGame != nullptr && g_pMainGame->m_bTwoPlayerStart != 0; };
    // The footstep messages of a character standing on the special ground.
    GetLevelObjectServices().m_fnIsOnSpecialMaterial = [](CInstance_Game& p_rObject)
    {
        const CCharacterMessage* pCharacter = dynamic_cast<const CCharacterMessage*>(&p_rObject);
        return pCharacter != nullptr && pCharacter->IsOnSpecialMaterial();
    };
    // Their dust: the character's own foot-dust effect at the message's foot.
    GetLevelObjectServices().m_fnFootDust = [](CInstance_Game& p_rObject, int32_t p_nFoot)
    {
        if (auto* pCharacter = dynamic_cast<CCharacterMessage*>(&p_rObject))
            pCharacter->m_FootDust.EmitAtFoot(p_nFoot);
    };
}

void UpdateGameCharacters()
{
    SwapCharacterFrameLists();
    PlaceAttackSlotsAroundPlayers();
    UpdateSideStepProbes();
    SCharacterServices& rServices = GetCharacterServices();
    if (rServices.m_fnGamePaused())
        return;
    if (g_pLevelRepopManager != nullptr && rServices.m_fnIsHostOrOffline())
        g_pLevelRepopManager->Update();
    StepDebugNpcKill();
    UpdateAutoSpawnManagers(rServices.m_fnFrameTime());
}

void UpdateGamePlayers(bool p_bInputEnabled)
{
    UpdateRunScriptVariable();
    UpdatePersonnages(p_bInputEnabled);
}

void UpdateNpcsOutsideTheWorldStep()
{
    UpdateLevelNpcs();
}

void CloseGameCharacters()
{
    // The effects' light pool closes before the level's instances are
    // deleted: the lights the electric zombies and every character's shock
    // look hold go back first.
    CZombieElectric::ReleaseAllEffectLights();
    for (int32_t i = 0; i < GetCharacterCount(); ++i)
        if (CCharacterMessage* p = GetCharacter(i))
            p->m_ShockFx.Stop();
    CZombieSimple::ReleaseClassData();
    ResetZombieSimpleServices();
    ResetZombieElectricServices();
    ResetObstacleProbeServices();
    DeleteAutoSpawnManagers();
    g_pLevelRepopManager.reset();
    SetQuickCorpses(false);
    g_pLevelNpcPool.reset();
    CNpcPool::ClearGlobal();
    ResetSideStepProbes();
    ResetAttackSlotRings();
    ResetCharacterServices();
    ResetPersoLifeHooks();
}
