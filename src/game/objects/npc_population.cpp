/*
 * Spawns pooled NPCs through the installed hooks and remembers their ids, so that callers can ask
 * how many are alive or dead. A spawn by type becomes a spawn by kind and a spawn at an instance
 * becomes a spawn at a point, so they end in SpawnNpcOfKindAt, which takes, places and records the
 * NPC. The table holds ids rather than pointers, and counting looks each id up in the world again.
 * The small helpers at the end give the population objects a fallback when a hook is not
 * installed.
 */
#include "game/objects/npc_population.h"

#include <cmath>

#include "game/objects/instance_game.h"
#include "game/objects/level_object_services.h"
#include "network/object_manager.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/gameplay_commands.h"

namespace
{
SNpcPopulationHooks g_Hooks;
int32_t g_aanSpawned[kSpawnedKindRows][kSpawnedPerKind];
bool g_bSpawnedReady = false;

// A static table starts out as zeros, which would read as recorded ids, because a free entry is
// -1. Code that reads or writes the table calls this first.
void EnsureTable()
{
    if (!g_bSpawnedReady)
        ResetSpawnedNpcTable();
}

CInstance_Game* GameInstanceById(int32_t p_nId)
{
    if (p_nId < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    return dynamic_cast<CInstance_Game*>(
        g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nId) & kVantorInstanceIndexMask));
}

int32_t CountSpawned(int32_t p_nKind, bool p_bDead)
{
    EnsureTable();
    int32_t nFirst = 0, nLast = kSpawnedKindRows - 1;
    if (p_nKind != -1)
    {
        // Kind 10 uses row 4; kinds 5 and 34 lie just outside the table and count 0.
        if (p_nKind < kSpawnedKindFirst || p_nKind >= kSpawnedKindFirst + kSpawnedKindRows)
            return 0;
        nFirst = nLast = p_nKind - kSpawnedKindFirst;
    }
    int32_t n = 0;
    // Rows are filled from the left without gaps, so the first -1 ends a row.
    for (int32_t r = nFirst; r <= nLast; ++r)
        for (int32_t i = 0; i < kSpawnedPerKind && g_aanSpawned[r][i] != -1; ++i)
        {
            CInstance_Game* pNpc = GameInstanceById(g_aanSpawned[r][i]);
            // An id that no longer finds a game instance counts as dead, and so does an NPC that
            // left play without being killed. Without the fate hook, an NPC still found counts as
            // living.
            const bool bDead = pNpc == nullptr || (g_Hooks.m_fnFate && g_Hooks.m_fnFate(*pNpc) != ENpcFate::e_InPlay);
            n += bDead == p_bDead ? 1 : 0;
        }
    return n;
}
} // namespace

SNpcPopulationHooks& GetNpcPopulationHooks()
{
    return g_Hooks;
}

int32_t GetNpcKindOfType(int32_t p_nType)
{
    return NpcTypeToKind(p_nType);
}

void RecordSpawnedNpc(CInstance_Game& p_rNpc)
{
    EnsureTable();
    const int32_t nRow = static_cast<int32_t>(p_rNpc.GetKind()) - kSpawnedKindFirst;
    if (nRow < 0 || nRow >= kSpawnedKindRows)
        return;
    const int32_t nId = static_cast<int32_t>(p_rNpc.m_nId);
    for (int32_t& rEntry : g_aanSpawned[nRow])
    {
        // An NPC that comes back from the pool under the same id keeps its single entry. When the
        // row's 50 entries are taken, the loop runs out and the NPC is not recorded.
        if (rEntry == nId)
            return;
        if (rEntry == -1)
        {
            rEntry = nId;
            return;
        }
    }
}

void ResetSpawnedNpcTable()
{
    for (auto& rRow : g_aanSpawned)
        for (int32_t& rEntry : rRow)
            rEntry = -1;
    g_bSpawnedReady = true;
}

int32_t CountLivingSpawnedNpcs(int32_t p_nKind)
{
    return CountSpawned(p_nKind, false);
}

int32_t CountDeadSpawnedNpcs(int32_t p_nKind)
{
    return CountSpawned(p_nKind, true);
}

CInstance_Game* SpawnNpcOfTypeAt(const SVector3& p_rPoint, const SVector3& p_rDirection, int32_t p_nType)
{
    return SpawnNpcOfKindAt(p_rPoint, p_rDirection, GetNpcKindOfType(p_nType));
}

CInstance_Game* SpawnNpcOfTypeAtInstance(int32_t p_nInstance, int32_t p_nType)
{
    return SpawnNpcOfKindAtInstance(p_nInstance, GetNpcKindOfType(p_nType));
}

CInstance_Game* SpawnNpcOfKindAt(const SVector3& p_rPoint, const SVector3& p_rDirection, int32_t p_nKind)
{
    const int32_t nKind = p_nKind;
    // Both hooks are checked before taking, so no NPC is taken without a way to place it.
    if (nKind < 0 || !g_Hooks.m_fnTake || !g_Hooks.m_fnAppear)
        return nullptr;
    CInstance_Game* pNpc = g_Hooks.m_fnTake(nKind, -1, true);
    if (pNpc == nullptr)
        return nullptr;
    g_Hooks.m_fnAppear(*pNpc, p_rPoint, p_rDirection, nullptr);
    // A kind outside 6 to 33 still appears, but stays out of the counts.
    RecordSpawnedNpc(*pNpc);
    return pNpc;
}

CInstance_Game* SpawnNpcOfKindAtInstance(int32_t p_nInstance, int32_t p_nKind)
{
    auto* pAt = dynamic_cast<CInstance_Polygonal*>(
        g_pVantorWorld != nullptr && p_nInstance >= 0
            ? g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nInstance) & kVantorInstanceIndexMask)
            : nullptr);
    if (pAt == nullptr)
        return nullptr;
    // The first row of the rotation is the forward axis.
    const SVector3 vForward = {pAt->m_aafRotation[0][0], pAt->m_aafRotation[0][1], pAt->m_aafRotation[0][2]};
    return SpawnNpcOfKindAt(pAt->m_vPosition, vForward, p_nKind);
}

bool NpcPopulationIsHost()
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    return s.m_fnIsHostOrOffline ? s.m_fnIsHostOrOffline() : Network::IsHostOrOffline();
}

float NpcPopulationSessionTime()
{
    return g_Hooks.m_fnSessionTime ? g_Hooks.m_fnSessionTime() : 0.0f;
}

float NpcPopulationTuning(const char* p_szName, float p_fDefault)
{
    if (!g_Hooks.m_fnTuning)
        return p_fDefault;
    const float f = g_Hooks.m_fnTuning(p_szName);
    // NaN or infinity from the hook gives the default too.
    return std::isfinite(f) ? f : p_fDefault;
}

SVector3 HeadingDirection(float p_fAngle)
{
    // Angle 0 points along +x, a quarter turn (about 1.57) along +z.
    return {std::cos(p_fAngle), 0.0f, std::sin(p_fAngle)};
}
