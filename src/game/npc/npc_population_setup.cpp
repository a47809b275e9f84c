/*
 * Fills two tables of callbacks: one lets populations take, place, aim and judge pooled NPCs as
 * plain CInstance_Game objects, the other lets the automatic spawn managers reach polyline
 * spawners by index. The lambdas capture nothing; the pool and the services are looked up at each
 * call, so they may be set after the hooks are installed. An object that is not of the class a
 * hook needs is left alone.
 */
#include "game/npc/npc_population_setup.h"

#include "game/npc/auto_spawn_manager.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_pool.h"
#include "game/npc/npc_tuning.h"
#include "game/npc/zombie_payloads.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/npc_population.h"
#include "game/objects/spawner_polyline.h"
#include "scene/objects/polyline.h"

#include <algorithm>

namespace
{
CGenericNpc* AsNpc(CInstance_Game& p_rNpc)
{
    return dynamic_cast<CGenericNpc*>(&p_rNpc);
}
} // namespace

void InstallNpcPopulationHooks()
{
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    // The appearance is passed as -1, so a population gets any look; without a pool the answer is
    // null.
    h.m_fnTake = [](int32_t p_nKind, int32_t p_nVariant, bool p_bOffscreen) -> CInstance_Game*
    { return g_pNpcPool != nullptr ? g_pNpcPool->Take(p_nKind, p_nVariant, -1, p_bOffscreen) : nullptr; };
    h.m_fnAppear = [](CInstance_Game& p_rNpc, const SVector3& p_rPoint, const SVector3& p_rFacing,
                      CInstance_Game* p_pRelated)
    {
        if (CGenericNpc* pNpc = AsNpc(p_rNpc))
        {
            // A reused NPC may still carry the flag from an earlier appearance on a path. The flag
            // and the facing are both set by the time Appear runs.
            pNpc->m_bHasSpawnerPath = false;
            pNpc->SetMoveDirection(p_rFacing);
            pNpc->Appear(p_rPoint, p_pRelated);
        }
    };
    h.m_fnAppearOnPath = [](CInstance_Game& p_rNpc, const SVector3& p_rPoint, const std::vector<SVector3>& p_avPath)
    {
        CGenericNpc* pNpc = AsNpc(p_rNpc);
        if (pNpc == nullptr)
            return;
        pNpc->SetPosition(p_rPoint, true);
        SVector3* pBuffer = pNpc->GetPathBuffer();
        // The path is cut to what the NPC's buffer holds: 12 points for a buffer of 8 leave the
        // first 8. An empty path passes a count of 0 and still sets the path flag.
        const int32_t nCount = std::min<int32_t>(static_cast<int32_t>(p_avPath.size()), pNpc->GetMaxPathNodes());
        for (int32_t i = 0; i < nCount; ++i)
            pBuffer[i] = p_avPath[size_t(i)];
        pNpc->m_bHasSpawnerPath = true;
        pNpc->AppearWithSpawnerPath(nCount, nullptr);
    };
    h.m_fnSetTarget = [](CInstance_Game& p_rNpc, CInstance_Game* p_pTarget)
    {
        if (CGenericNpc* pNpc = AsNpc(p_rNpc))
        {
            // A null target, or one that is not a character, reaches SetTarget as null.
            pNpc->SetTarget(dynamic_cast<CCharacterMessage*>(p_pTarget));
            pNpc->GoIdle(0.0f);
        }
    };
    // The walker's armour message (73): its copy on the other machine
    // wears the same parts.
    h.m_fnSetArmour = [](CInstance_Game& p_rNpc, bool p_bA, bool p_bB)
    {
        auto* pWalker = dynamic_cast<CZombieSimple*>(&p_rNpc);
        if (pWalker == nullptr)
            return;
        SNetMsgBytePair Armour;
        Armour.m_nA = p_bA ? 1 : 0;
        Armour.m_nB = p_bB ? 1 : 0;
        GetZombieSimpleServices().m_fnSendOwn(*pWalker, e_WalkerMsgSetArmour, &Armour);
    };
    // A walker a wave or an arena sends always runs (message 88, no
    // payload): the host's copy takes it, the other machine's ignores it.
    h.m_fnWalkerAlert = [](CInstance_Game& p_rNpc)
    {
        if (auto* pWalker = dynamic_cast<CZombieSimple*>(&p_rNpc))
            GetZombieSimpleServices().m_fnSendOwn(*pWalker, e_WalkerMsgAlwaysRun, nullptr);
    };
    h.m_fnFate = [](CInstance_Game& p_rNpc)
    {
        CGenericNpc* pNpc = AsNpc(p_rNpc);
        // Tested before death: a dead NPC that has already gone out of the world reports e_Left,
        // so e_Killed is seen only between the death and the removal.
        if (pNpc == nullptr || pNpc->IsOutOfWorld() || pNpc->m_nState == e_NpcStateRemoved)
            return ENpcFate::e_Left;
        return pNpc->IsDead() ? ENpcFate::e_Killed : ENpcFate::e_InPlay;
    };
    h.m_fnRecycleIfFar = [](CInstance_Game& p_rNpc)
    {
        if (CGenericNpc* pNpc = AsNpc(p_rNpc))
            pNpc->RecycleIfFarFromPlayers();
    };
    h.m_fnTuning = [](const char* p_szName) { return GetNpcTuningVar(p_szName, e_TuningTime); };
    h.m_fnLevelHeld = []
    {
        SCharacterServices& s = GetCharacterServices();
        // Without the service the level counts as not held.
        return s.m_fnLevelHeld && s.m_fnLevelHeld();
    };

    // The automatic spawn managers ask the spawners on polylines.
    SAutoSpawnSpawners& rSpawners = GetAutoSpawnSpawners();
    rSpawners.m_fnCount = [] { return CSpawnerPolyline::Count(); };
    rSpawners.m_fnGet = [](int32_t p_nIndex, SVector3* p_pPoint, int32_t* p_pLastActive)
    {
        CSpawnerPolyline* pSpawner = CSpawnerPolyline::GetAt(p_nIndex);
        // On false the two outputs are left untouched.
        if (pSpawner == nullptr)
            return false;
        *p_pPoint = pSpawner->m_vPosition;
        *p_pLastActive = pSpawner->GetLastActiveFrame();
        return true;
    };
    rSpawners.m_fnAddSpawnRequest = [](int32_t p_nIndex, int32_t p_nKind)
    {
        if (CSpawnerPolyline* pSpawner = CSpawnerPolyline::GetAt(p_nIndex))
            pSpawner->AddSpawnRequest(p_nKind, 1);
    };
}
