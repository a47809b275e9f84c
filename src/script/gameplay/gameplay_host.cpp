/*
 * Connects the scripts' service interface to the engine's global managers, such as the world, the
 * clock, the pathfinding graph and the saves. A service that depends on a global pointer tests it
 * first and answers false, 0 or -1 while it is null, so a call made before that manager exists
 * changes nothing. Sounds and random draws go straight to free functions. Callers reach the
 * services through GetGameplayHost, which hands out the installed host or else a built-in one with
 * these defaults.
 */
#include "script/gameplay/gameplay_host.h"

#include "media/dialog_manager.h"
#include "media/play_sound.h"
#include "media/script_sound.h"
#include "network/saves/saved_game_manager.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/model/instance_polygonal.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_services.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/gameplay/static_instance_manager.h"
#include "script/gameplay/world_item_manager.h"

#include <algorithm>

namespace
{
// Negative numbers mean no instance and are refused before the mask: the cast would turn -1 into
// 0xFFFFFFFF, and masking that would leave an index that looks usable. Bits above the index mask
// are dropped.
CVantorInstance* FindInstance(int32_t p_nInstance)
{
    if (p_nInstance < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    return g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nInstance) & kVantorInstanceIndexMask);
}

SPolyline* FindPolyline(int32_t p_nInstance)
{
    // A dynamic_cast of a null pointer gives null, so a missing instance and one of another class
    // both end as nullptr here.
    auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(FindInstance(p_nInstance));
    return pPolygonal != nullptr ? pPolygonal->GetPolylineMover() : nullptr;
}

IGameplayHost g_DefaultHost;
IGameplayHost* g_pHost = nullptr;
} // namespace

IGameplayHost& GetGameplayHost()
{
    return g_pHost != nullptr ? *g_pHost : g_DefaultHost;
}

// The pointer is kept, not owned: the installed host must outlive its use or be replaced first.
// Passing null brings back the default host.
void SetGameplayHost(IGameplayHost* p_pHost)
{
    g_pHost = p_pHost;
}

int32_t IGameplayHost::GetClockFrameCount()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
}

float IGameplayHost::GetClockTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

int32_t IGameplayHost::GetInstanceCount()
{
    return g_pVantorWorld != nullptr ? g_pVantorWorld->m_nInstanceCount : 0;
}

// On false p_rOut is left as it was, so the result must be tested before the position is read.
bool IGameplayHost::GetInstancePosition(int32_t p_nInstance, SVector3& p_rOut)
{
    CVantorInstance* pInstance = FindInstance(p_nInstance);
    if (pInstance == nullptr)
        return false;
    p_rOut = pInstance->m_vPosition;
    return true;
}

bool IGameplayHost::GetPolylinePoints(int32_t p_nInstance, std::vector<SVector3>& p_rPoints)
{
    // The path mover's points, or the path an object walks in its place.
    const auto* pPolygonal = dynamic_cast<const CInstance_Polygonal*>(FindInstance(p_nInstance));
    return pPolygonal != nullptr && pPolygonal->GetPathPoints(p_rPoints);
}

bool IGameplayHost::SetPolylinePoint(int32_t p_nInstance, int32_t p_nPoint, const SVector3& p_rPoint)
{
    SPolyline* pPolyline = FindPolyline(p_nInstance);
    // The sign is tested before the cast to size_t, which would turn a negative index into a huge
    // one. A path of 4 points takes 0 to 3.
    if (pPolyline == nullptr || p_nPoint < 0 || static_cast<size_t>(p_nPoint) >= pPolyline->m_aPoints.size())
        return false;
    pPolyline->m_aPoints[static_cast<size_t>(p_nPoint)].m_vPosition = p_rPoint;
    return true;
}

bool IGameplayHost::ProbeGround(const SVector3& p_rPoint, float& p_rfHeight)
{
    if (g_pVantorWorld == nullptr)
        return false;
    ::ProbeGround(p_rPoint, -1);
    // The probe leaves its answer in the shared g_CollisionResult, so it is read at once, before
    // another collision query can replace it. With kind 0 the caller's height stays untouched.
    if (g_CollisionResult.m_nKind == 0)
        return false;
    p_rfHeight = g_CollisionResult.m_fGroundHeight;
    return true;
}

bool IGameplayHost::DropItem(int32_t p_nItem, const SVector3& p_rPoint, int32_t p_nCount, bool p_bMultiplayerOnly,
                             bool p_bIndicated)
{
    if (g_pWorldItemManager == nullptr)
        return false;
    // The true below says that the manager was there and got the request; it reports nothing about
    // the drop itself.
    g_pWorldItemManager->DropItem(p_nItem, p_rPoint, p_nCount, p_bMultiplayerOnly, p_bIndicated);
    return true;
}

int32_t IGameplayHost::FindNearestNode(const SVector3& p_rPoint)
{
    if (g_pPathfindingGraph == nullptr)
        return -1;
    return g_pPathfindingGraph->FindNearestNode(p_rPoint, p_rPoint, true, false);
}

float IGameplayHost::GetNodePathLength(int32_t p_nA, int32_t p_nB)
{
    return g_pPathfindingGraph != nullptr ? g_pPathfindingGraph->GetNodePathLength(p_nA, p_nB) : 0.0f;
}

bool IGameplayHost::AddPathCostAround(int32_t p_nInstance, float p_fRadius, float p_fCost)
{
    SVector3 vPoint;
    // The position is asked for only when there is a graph, and vPoint is read only after that
    // call succeeded. The call is virtual, so a host that overrides GetInstancePosition also
    // decides where the cost goes.
    if (g_pPathfindingGraph == nullptr || !GetInstancePosition(p_nInstance, vPoint))
        return false;
    g_pPathfindingGraph->AddCostAround(vPoint, p_fRadius, p_fCost);
    return true;
}

bool IGameplayHost::AddPolylinePath(int32_t p_nInstance, bool p_bLink, bool p_bTwoWay)
{
    CVantorInstance* pInstance = FindInstance(p_nInstance);
    if (g_pPathfindingGraph == nullptr || pInstance == nullptr)
        return false;
    // p_bTwoWay matters for a link only; a plain path ignores it.
    if (p_bLink)
        g_pPathfindingGraph->AddPolylineLink(pInstance, p_bTwoWay);
    else
        g_pPathfindingGraph->AddPolylinePath(pInstance);
    return true;
}

bool IGameplayHost::PlaySound(const SScriptMessage& p_rMessage)
{
    return RouteSoundMessage(p_rMessage);
}

void IGameplayHost::PlaySound2D(int32_t p_nId)
{
    PlayGameSound2D(p_nId, 1.0f, 0.0f, 1.0f);
}

namespace
{
PFN_SetHudVisible g_pfnSetHudVisible = nullptr;
} // namespace

void SetHudVisibilitySwitch(PFN_SetHudVisible p_pfnSwitch)
{
    g_pfnSetHudVisible = p_pfnSwitch;
}

bool IGameplayHost::SetHudVisible(bool p_bVisible)
{
    // The && keeps a null switch from being called; otherwise the answer is the switch's own.
    return g_pfnSetHudVisible != nullptr && g_pfnSetHudVisible(p_bVisible);
}

bool IGameplayHost::NeedSound(int32_t p_nSoundId)
{
    ::NeedSound(p_nSoundId);
    return true;
}

bool IGameplayHost::ClearVoices()
{
    if (g_pDialogManager == nullptr)
        return false;
    g_pDialogManager->Clear();
    return true;
}

bool IGameplayHost::AddStaticInstances(const char* p_szName)
{
    if (g_pStaticInstanceManager == nullptr)
        return false;
    g_pStaticInstanceManager->AddStaticInstances(p_szName);
    return true;
}

bool IGameplayHost::WriteSaves(int32_t p_nCharacterA, int32_t p_nCharacterB, bool p_bCurrentLevel)
{
    if (Saves::g_pSavedGameManager == nullptr)
        return false;
    Saves::g_pSavedGameManager->WriteSaves(false, p_nCharacterA, p_nCharacterB, false, p_bCurrentLevel, true);
    return true;
}

// The draws come from the game's one generator, which an online level load
// seeds with the seed the session shares: host and client draw the same
// missions (each draw is taken, a bad count included, to stay in step).
int32_t IGameplayHost::RandomInt(int32_t p_nCount)
{
    // The leading :: picks the engine's free function. Without it the name would find this method,
    // which would then call itself without end.
    return ::RandomInt(p_nCount);
}

int32_t IGameplayHost::RandomRange(int32_t p_nLow, int32_t p_nHigh)
{
    return ::RandomRange(p_nLow, p_nHigh);
}

float IGameplayHost::RandomUnit()
{
    return ::RandomUnit();
}
