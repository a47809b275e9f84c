/*
 * Gives the player character its answers about the game around it. CEnginePersoWorld forwards to
 * the pad manager, game clock, cameras and collision code, and to the function pointers in g_Hooks
 * for what higher layers decide, with a neutral default when a global or hook is null. The
 * IPersoWorld methods defined after it are defaults that a replacement world inherits unless it
 * overrides them. Callers go through GetPersoWorld, which picks the installed world or the
 * engine's own on each call. Collision queries leave their result in the shared g_CollisionResult,
 * so a result has to be read before the next query runs.
 */
#include "game/player/perso_world.h"

#include <cmath>
#include <vector>

#include "EngineExtensions/2D/sprite2d.h"
#include "EngineExtensions/2D/sprite_region.h"
#include "fx/day_night_clock.h"
#include "game/objects/blocking_way.h"
#include "game/objects/instance_game.h"
#include "game/objects/perso_control_instance.h"
#include "game/objects/ronces.h"
#include "input/mouse.h"
#include "input/paddle_manager.h"
#include "network/saves/saved_game_manager.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/camera/cameras.h"
#include "scene/instances/character_collision.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_session_queries.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/zun_script.h"

namespace
{
// Filled from outside through GetPersoWorldHooks; an unset entry stays null and is tested before
// it is called.
SPersoWorldHooks g_Hooks;
// Not owned: SetPersoWorld stores the bare pointer, so an installed world must live until it is
// replaced or null is set.
IPersoWorld* g_pInstalled = nullptr;

// Gives one row of view 0's rotation: row 0 is the side axis, row 2 (af[6] to af[8]) the forward
// axis.
SVector3 Row(int32_t p_nRow)
{
    // Starts as the identity, so a camera that writes nothing yields the world's own axes instead
    // of uninitialised values.
    float af[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    GetActiveCameraRotation(0, af);
    SVector3 v = {af[p_nRow * 3], af[p_nRow * 3 + 1], af[p_nRow * 3 + 2]};
    // One bad component discards the whole row; the replacement is a unit axis, +X for the side
    // and +Z for forward, so callers can keep using it as a direction.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        v = p_nRow == 0 ? SVector3{1, 0, 0} : SVector3{0, 0, 1};
    return v;
}

class CEnginePersoWorld final : public IPersoWorld
{
  public:
    float GetPressure(int32_t p_nPad, int32_t p_nGoal) override
    {
        return g_pPaddleManager != nullptr && p_nPad >= 0 ? g_pPaddleManager->GetPressure(p_nPad, p_nGoal) : 0.0f;
    }
    bool IsDown(int32_t p_nPad, int32_t p_nGoal) override
    {
        // Tested before the pad index, so a forced goal also counts for a player without a pad
        // (-1).
        if (g_Hooks.m_pfnForcedPress != nullptr && g_Hooks.m_pfnForcedPress(p_nPad, p_nGoal))
            return true;
        return g_pPaddleManager != nullptr && p_nPad >= 0 && g_pPaddleManager->IsDown(p_nPad, p_nGoal);
    }
    bool IsJustPressed(int32_t p_nPad, int32_t p_nGoal) override
    {
        // The same hook answers as in IsDown, so a forced goal reads as just pressed on each frame
        // the hook reports it, not on the first alone.
        if (g_Hooks.m_pfnForcedPress != nullptr && g_Hooks.m_pfnForcedPress(p_nPad, p_nGoal))
            return true;
        return g_pPaddleManager != nullptr && p_nPad >= 0 && g_pPaddleManager->IsJustPressed(p_nPad, p_nGoal);
    }
    // The pad manager keeps no device type per player yet: keyboard and mouse.
    int32_t GetInputDeviceType(int32_t) override { return 0; }
    // The first mouse moves the first player's camera; its cursor keeps the
    // options' sensitivity factor.
    void GetMouseDelta(int32_t p_nPad, float* p_pDx, float* p_pDy) override
    {
        *p_pDx = *p_pDy = 0.0f;
        // Both outputs are already zero at this point, so other pads and a missing mouse read as
        // no movement.
        if (p_nPad != 0 || CMouseNexGen::GetInstanceCount() < 1 || CMouseNexGen::GetInstance(0) == nullptr)
            return;
        *p_pDx = CMouseNexGen::GetInstance(0)->GetDeltaX();
        *p_pDy = CMouseNexGen::GetInstance(0)->GetDeltaY();
    }
    float GetMouseSensitivityFactor() override
    {
        const CMouseNexGen* pMouse = CMouseNexGen::GetInstanceCount() > 0 ? CMouseNexGen::GetInstance(0) : nullptr;
        return pMouse != nullptr ? pMouse->GetCursor().GetSensibility() : 1.0f;
    }
    bool GetInvertCamera() override
    {
        return Saves::g_pSavedGameManager != nullptr && Saves::g_pSavedGameManager->GetInvertCamera();
    }

    float GetTimeStep() override { return g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f; }
    float GetGameTime() override { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; }
    float GetGameplayTimeStep() override { return GetTimeStep(); }

    SVector3 GetCameraForward() override { return Row(2); }
    SVector3 GetCameraSide() override { return Row(0); }

    int32_t SweepCharacter(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                           float p_fHeight, float p_fStepHeight) override
    {
        // The showing blocking ways stop players, and only them.
        SetBlockingWaysSolid(true);
        // The blocking ways are solid for this one sweep. The two calls around it must stay
        // paired: a return between them would leave the ways solid for whatever sweeps next.
        const int32_t nResult = MoveCharacter(p_rOut, p_rFrom, p_rTo, p_fRadius, p_fHeight, p_fStepHeight, 20.0f,
                                              10.0f, nullptr, -2.0f);
        SetBlockingWaysSolid(false);
        return nResult;
    }
    // Describes whichever query wrote g_CollisionResult last, so read it directly after the query
    // it is meant for.
    int32_t GetLastHitKind() override { return g_CollisionResult.m_nKind; }
    SPersoSegmentHit CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd) override
    {
        // Starts as nothing hit (kind 0, fraction 1, normal up), and stays so for a result kind
        // that is neither a face nor an instance.
        SPersoSegmentHit Hit;
        ::CollideSegment(p_rStart, p_rEnd, -1);
        const SCollisionResult& r = g_CollisionResult;
        if (r.m_nKind == e_CollisionFace || r.m_nKind == e_CollisionInstance)
        {
            Hit.m_nKind = r.m_nKind;
            Hit.m_fFraction = r.m_fDistance;
            Hit.m_vNormal = r.m_vNormal;
            // A face hit reports -1, so an index left over in the shared result is not mistaken
            // for a hit instance.
            Hit.m_nInstance = r.m_nKind == e_CollisionInstance ? r.m_nInstance : -1;
        }
        return Hit;
    }
    SPersoGroundProbe ProbeGround(const SVector3& p_rPoint) override
    {
        // With no ground the distance stays 1e9, but callers should test the kind first.
        SPersoGroundProbe Probe;
        ::ProbeGround(p_rPoint, -1);
        const SCollisionResult& r = g_CollisionResult;
        if (r.m_nKind == e_CollisionFace || r.m_nKind == e_CollisionInstance)
        {
            Probe.m_nKind = r.m_nKind;
            Probe.m_fDistance = r.m_fDistance;
            Probe.m_vNormal = r.m_vNormal;
        }
        return Probe;
    }

    bool IsInWrongPlace(const SVector3& p_rPoint) override
    {
        return g_Hooks.m_pfnInWrongPlace != nullptr && g_Hooks.m_pfnInWrongPlace(p_rPoint);
    }
    bool FindNearestNode(const SVector3& p_rPoint, SVector3* p_pOut) override
    {
        // An installed hook replaces the graph search completely: when it says false, the graph is
        // not tried.
        if (g_Hooks.m_pfnNearestNode != nullptr)
            return g_Hooks.m_pfnNearestNode(p_rPoint, p_pOut);
        if (g_pPathfindingGraph == nullptr)
            return false;
        const int32_t nNode = g_pPathfindingGraph->FindNearestNode(p_rPoint, p_rPoint, true, false);
        // A negative index means no node; the output point is then left as the caller had it.
        if (nNode < 0)
            return false;
        g_pPathfindingGraph->GetNodePosition(*p_pOut, nNode);
        return true;
    }
    bool IsTitleCardFinished() override
    {
        if (g_Hooks.m_pfnTitleCardFinished != nullptr)
            return g_Hooks.m_pfnTitleCardFinished();
        // Without a day title card (the game installs the test) there is
        // nothing to wait for.
        return true;
    }
    bool IsOneShotEscapeLevel() override
    {
        return g_Hooks.m_pfnOneShotEscapeLevel != nullptr && g_Hooks.m_pfnOneShotEscapeLevel();
    }
    // Without a hook the mode is 1, gameplay, which passes the mode test of
    // CPersonnage::IsDayIntroOver.
    int32_t GetFrameMode() override { return g_Hooks.m_pfnFrameMode != nullptr ? g_Hooks.m_pfnFrameMode() : 1; }
    int32_t GetDifficulty() override { return g_Hooks.m_pfnDifficulty != nullptr ? g_Hooks.m_pfnDifficulty() : 0; }
    bool IsDeathHeld() override { return g_Hooks.m_pfnDeathHeld != nullptr && g_Hooks.m_pfnDeathHeld(); }
    int32_t GetPlayersInPlay() override { return GetLevelSessionQueries()->GetPlayerCount(); }
    void ResetGameCamera() override
    {
        if (g_Hooks.m_pfnResetGameCamera != nullptr)
            g_Hooks.m_pfnResetGameCamera();
    }
    bool IsStoryLevel() override { return g_Hooks.m_pfnIsStoryLevel != nullptr && g_Hooks.m_pfnIsStoryLevel(); }
    int32_t GetLevelStartFlags() override
    {
        return g_Hooks.m_pfnLevelStartFlags != nullptr ? g_Hooks.m_pfnLevelStartFlags() : 0;
    }
    void RelinkInstance(CVantorInstance& p_rInstance) override
    {
        // A negative cell index marks an instance that is not linked into the world yet: it is
        // added, while one already linked is moved from its present cell.
        if (p_rInstance.m_nPlacementCell >= 0)
            p_rInstance.UpdateWorldCell(nullptr);
        else
            p_rInstance.AddToWorldCell(nullptr);
    }
    void SetTimeScale(float p_fScale) override
    {
        if (g_Hooks.m_pfnSetTimeScale != nullptr)
            g_Hooks.m_pfnSetTimeScale(p_fScale);
    }
};
} // namespace

// ---- what level scripts, go-to requests, controls and placement ask ----

CInstance_Game* IPersoWorld::FindInstance(int32_t p_nArgument)
{
    // The mask drops the high bits of a script argument, so with 24 index bits 0x0100002A names
    // instance 42. The cast turns an instance of another class into null, which callers have to
    // expect.
    if (g_pVantorWorld == nullptr)
        return nullptr;
    return dynamic_cast<CInstance_Game*>(
        g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nArgument) & kVantorInstanceIndexMask));
}

int32_t IPersoWorld::FindPath(const SVector3& p_rFrom, const SVector3& p_rTo, SVector3* p_pOut, int32_t p_nMax)
{
    // The size test has to come before the vector is made: a count of -1 cast to size_t would ask
    // for an enormous buffer.
    if (g_pPathfindingGraph == nullptr || g_pPathfindingGraph->IsBuildMode() || p_nMax <= 0)
        return 0;
    std::vector<SPathWaypoint> aWay(static_cast<size_t>(p_nMax));
    const int32_t n = g_pPathfindingGraph->FindPath(p_rFrom, p_rTo, aWay.data(), p_nMax);
    // Keeps the copy inside both buffers whatever the graph returns: with room for 8 points, -1
    // becomes 0 and 12 becomes 8.
    const int32_t nCount = n < 0 ? 0 : (n > p_nMax ? p_nMax : n);
    for (int32_t i = 0; i < nCount; ++i)
        p_pOut[i] = aWay[static_cast<size_t>(i)].GetPoint();
    return nCount;
}

// The thickets' own cylinders answer, not the sweep's contacts: a thicket
// whose model has no collision faces burns whoever walks into it all the same.
int32_t IPersoWorld::CountBurningThicketsTouched(const SVector3& p_rFeet, float p_fRadius, float p_fHeight)
{
    // Room for eight thickets is offered; the pointers are dropped because the caller needs the
    // count alone.
    CRonces* apTouched[8];
    return FindBurningRoncesTouching(p_rFeet, p_fRadius, p_fHeight, apTouched, 8);
}

int32_t IPersoWorld::GetMissionNumber()
{
    return g_Hooks.m_pfnMissionNumber != nullptr ? g_Hooks.m_pfnMissionNumber() : 0;
}

void IPersoWorld::LeaveScriptVolumes(int32_t p_nEntity)
{
    ZunScript::LeaveAllVolumes(p_nEntity);
}

void IPersoWorld::SetScriptVariable(int32_t p_nVariable, int32_t p_nValue)
{
    ZunScript::SetVariable(p_nVariable, p_nValue);
}

float IPersoWorld::RandomUnit()
{
    return ::RandomUnit();
}

int32_t IPersoWorld::RandomInt(int32_t p_nCount)
{
    return ::RandomInt(p_nCount);
}

void IPersoWorld::ReportScriptError(const char* p_szText)
{
    // The text goes in as an argument, not as the format, so a percent sign in a script's message
    // is printed as it stands.
    ErrorBox("%s", p_szText);
}

void IPersoWorld::StopLoopSound(int32_t p_nSlot, float p_fFade)
{
    if (g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(p_nSlot, p_fFade);
}

bool IPersoWorld::ProjectToScreen(const SVector3& p_rPoint, float* p_pX, float* p_pY)
{
    // The view's matrices as the camera stands now (they are refreshed on
    // demand). Behind the camera nothing is drawn.
    UpdateViewMatrices();
    SVector3 vEye{0, 0, 0};
    GetActiveCameraPosition(0, &vEye);
    const SVector3 f = GetCameraForward();
    // The dot product of the eye-to-point vector with the forward axis is negative behind the
    // camera. With the eye at the origin looking along +Z, a point at z = -5 gives -5 and is
    // refused.
    if ((p_rPoint.x - vEye.x) * f.x + (p_rPoint.y - vEye.y) * f.y + (p_rPoint.z - vEye.z) * f.z < 0.0f)
        return false;
    float x = 0.0f;
    float y = 0.0f;
    // The projection is in fractions of the view, so 0.5 and 0.5 become 640 and 360. The caller's
    // outputs are written on success only.
    if (!ProjectToView(0, p_rPoint, &x, &y) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    *p_pX = x * 1280.0f;
    *p_pY = y * 720.0f;
    return true;
}

void IPersoWorld::DrawControlPrompt(float p_fX, float p_fY)
{
    // The interact button's icon, as the help panels show it.
    static const SSpriteRegion s_Prompt{0x102A2, 0.0078125f, 0.0f, 1.0f, 1.0f};
    DrawSpriteCentredWide(p_fX, p_fY, &s_Prompt, 0.35f, 0.35f, 0xff808080u, true, 3, 8, false);
}

bool IPersoWorld::IsHostOrOffline()
{
    // An installed hook takes the place of the network layer's own answer.
    return g_Hooks.m_pfnIsHostOrOffline != nullptr ? g_Hooks.m_pfnIsHostOrOffline() : Network::IsHostOrOffline();
}

void IPersoWorld::TakeControlOf(CInstance_Game& p_rControl, CInstance_Game& p_rPlayer, int32_t p_nKind)
{
    // An object that is not a control instance is ignored without a report.
    if (auto* pControl = dynamic_cast<CPersoControlInstance*>(&p_rControl))
        pControl->TakeControl(&p_rPlayer, p_nKind);
}

IPersoWorld& GetEnginePersoWorld()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid
    // and does not depend on the order of static initialisation.
    static CEnginePersoWorld s_World;
    return s_World;
}

IPersoWorld& GetPersoWorld()
{
    // Decided on each call; a reference kept across SetPersoWorld would still point at the former
    // world.
    return g_pInstalled != nullptr ? *g_pInstalled : GetEnginePersoWorld();
}

void SetPersoWorld(IPersoWorld* p_pWorld)
{
    g_pInstalled = p_pWorld;
}

SPersoWorldHooks& GetPersoWorldHooks()
{
    return g_Hooks;
}
