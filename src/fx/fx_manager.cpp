/*
 * Runs the level's effects from opening to closing and turns script commands into effects. Opening
 * resets the shared state, creates the modules, then optionally the light pool, and rain last;
 * each update then steps them in a fixed order with the common effects time step. Most modules are
 * reached through a table of hooks, and a null hook is simply skipped, so a module can be absent
 * or replaced. Script commands look up their instance by id and do nothing when it is not found.
 */
#include "fx/fx_manager.h"

#include <cmath>

#include "fx/character_fx.h"
#include "fx/environment_fx.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_renderers.h"
#include "fx/molotov_fx.h"
#include "fx/particle_pools.h"
#include "fx/world_fx.h"
#include "platform/game_clock.h"
#include "platform/debug_text_kept.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

float g_fFxTimeStep = 0.0f;
// Cleared at the end of UpdateLevelEffects, so a value set before an update is visible to that
// whole update and gone afterwards.
uint8_t g_bLevelStateRestored = 0;

namespace
{
SFxModuleHooks MakeDefaultHooks()
{
    SFxModuleHooks h;
    InstallWorldFxHooks(h);
    InstallEnvironmentFxHooks(h);
    h.m_pfnCreateMolotov = &CreateFxMolotov;
    h.m_pfnUpdateMolotov = &UpdateFxMolotov;
    h.m_pfnDestroyMolotov = &DestroyFxMolotov;
    h.m_pfnQueueRainSplashJobs = &QueueRainSplashJobs;
    return h;
}
SFxModuleHooks s_Hooks = MakeDefaultHooks();
PFN_FxFindInstance s_pfnFind = nullptr;
bool s_bOpen = false;

CVantorInstance* FindInWorld(int32_t p_nId)
{
    if (g_pVantorWorld == nullptr)
        return nullptr;
    // Only the low 24 bits select the instance: 0x05000012 finds instance 0x12.
    return g_pVantorWorld->GetInstance(uint32_t(p_nId) & 0x00FFFFFFu);
}

// Drops the hook's return value. Hooks whose answer matters, such as the rain amount, are
// therefore tested and called directly, with a default for null.
template <class F, class... A> void Call(F p_pfn, A&&... p_Args)
{
    if (p_pfn != nullptr)
        p_pfn(p_Args...);
}

// Ten flying fire pieces around an explosion.
void SpawnFlyingFirePieces(const SVector3& P)
{
    for (int i = 0; i < 10; ++i)
    {
        SVector3 d = {RandomUnit() * 2.0f - 1.0f, RandomUnit() * 2.0f - 1.0f, RandomUnit() * 2.0f - 1.0f};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (l > 0.0f)
            d = {d.x / l, d.y / l, d.z / l};
        // Folds downward directions up, so the pieces fly out over the upper half only. Changing
        // just the sign keeps the vector's length.
        d.y = std::fabs(d.y);
        // A random value of 0.5 gives a start distance of 82.5 and a speed of 1000.
        const float r = 135.0f * RandomUnit() + 15.0f;
        const float v = 1000.0f * RandomUnit() + 500.0f;
        const SVector3 S = {P.x + d.x * r, P.y + d.y * r, P.z + d.z * r};
        const SVector3 V = {d.x * v, d.y * v, d.z * v};
        // Fire and smoke get the same start and velocity, so that each smoke ball accompanies its
        // fire piece.
        Call(s_Hooks.m_pfnSpawnFireTrail, S, V, 1.0f, -1.0f);
        Call(s_Hooks.m_pfnSpawnSmokeBall, S, V, 1.0f, -1.0f);
    }
}
} // namespace

SFxModuleHooks& GetFxModuleHooks()
{
    return s_Hooks;
}

void SetFxInstanceLookup(PFN_FxFindInstance p_pfnFind)
{
    s_pfnFind = p_pfnFind;
}

// A replaced lookup receives the id unmasked, unlike the world search. Callers must test for null;
// the missing instance has then already been reported as debug text.
CVantorInstance* FindFxScriptInstance(int32_t p_nId)
{
    CVantorInstance* p = s_pfnFind != nullptr ? s_pfnFind(p_nId) : FindInWorld(p_nId);
    if (p == nullptr)
        AddDebugText("Fx command : no instance %d", int(uint32_t(p_nId) & 0x00FFFFFFu));
    return p;
}

void SetFxTimeStep(bool p_bPaused)
{
    g_fFxTimeStep = p_bPaused || g_pGameClock == nullptr ? 0.0f : g_pGameClock->m_fTimeStep;
}

void ResetLevelEffects()
{
    g_fFxTimeStep = 0.0f;
    GetFxParticlePools().MakeCurrent();
    FillFxAngleTables();
    Call(s_Hooks.m_pfnResetFogTransition);
    Call(s_Hooks.m_pfnCreateMolotov);
    Call(s_Hooks.m_pfnCreateDayNightClock);
}

void CreateLevelEffects()
{
    GetFxParticlePools().Clear();
    Call(s_Hooks.m_pfnClearBreakingModels);
    Call(s_Hooks.m_pfnLoadSkyModel, "ObjetCommun/Objects/Props/Sky/Compiled/Sky.cmh");
    Call(s_Hooks.m_pfnClearAttachedFx);
    Call(s_Hooks.m_pfnCreateDecal);
    Call(s_Hooks.m_pfnCreateMeteo);
    Call(s_Hooks.m_pfnCreateFogOverride);
}

void CreateRainEffect()
{
    Call(s_Hooks.m_pfnCreateRain);
}

// The view bases and particle pools come first, then the modules. The step must have been set by
// SetFxTimeStep beforehand, as it is only read here.
void UpdateLevelEffects()
{
    RefreshFxViewBases();
    if (g_pFxParticlePools != nullptr)
        g_pFxParticlePools->Update();
    Call(s_Hooks.m_pfnUpdateBreakingModels);
    Call(s_Hooks.m_pfnUpdateSkyModel);
    Call(s_Hooks.m_pfnUpdateAttachedFx);
    Call(s_Hooks.m_pfnUpdateDecal);
    Call(s_Hooks.m_pfnUpdateMolotov);
    if (g_pFxLightPool != nullptr && IsDebugTextKept())
        AddDebugText("Fx Lights Nb Free %d / %d", g_pFxLightPool->CountFree(), g_pFxLightPool->GetSize());
    Call(s_Hooks.m_pfnUpdateMeteo);
    Call(s_Hooks.m_pfnPrintRainWind);
    Call(s_Hooks.m_pfnUpdateFogOverride);
    const float fRain = s_Hooks.m_pfnGetRainAmount != nullptr ? s_Hooks.m_pfnGetRainAmount() : 0.0f;
    // Without the hook this machine counts as the host. Only the host or an offline game raises
    // the water.
    const bool bHost = s_Hooks.m_pfnIsHostOrOffline == nullptr || s_Hooks.m_pfnIsHostOrOffline();
    // A step of 0.1 at rain amount 0.5 raises the water by 0.1 * 0.5 / 5 = 0.01.
    if (fRain > 0.0f && bHost)
        Call(s_Hooks.m_pfnRaiseDynamicWater, g_fFxTimeStep * fRain / 5.0f);
    Call(s_Hooks.m_pfnQueueRainSplashJobs);
    if (g_fFxTimeStep != 0.0f)
        Call(s_Hooks.m_pfnUpdateFogTransition);
    g_bLevelStateRestored = 0;
}

void DestroyLevelEffects()
{
    delete g_pFxLightPool; // clears g_pFxLightPool
    Call(s_Hooks.m_pfnDestroyDayNightClock);
    Call(s_Hooks.m_pfnDestroyDecal);
    Call(s_Hooks.m_pfnDestroyMolotov);
    Call(s_Hooks.m_pfnDestroyRain);
    Call(s_Hooks.m_pfnDestroyMeteo);
    Call(s_Hooks.m_pfnDestroyFogOverride);
    // The characters' fire loops went with the level.
    ResetFireSoundCount();
    s_bOpen = false;
}

// Opening twice is allowed: the earlier level's effects are destroyed first, so modules are not
// created on top of live ones.
void OpenLevelEffects(bool p_bLightPool)
{
    if (s_bOpen)
        DestroyLevelEffects();
    ResetLevelEffects();
    CreateLevelEffects();
    if (p_bLightPool)
        OpenFxLightPool();
    CreateRainEffect();
    s_bOpen = true;
}

void OpenFxLightPool()
{
    // The result of new is not kept because the constructor stores the pool in g_pFxLightPool,
    // which DestroyLevelEffects deletes.
    if (g_pFxLightPool == nullptr)
        new CFxLightPool(kFxLightPoolSize, kFxLightPoolShadowCount);
}

bool AreLevelEffectsOpen()
{
    return s_bOpen;
}

void ExecuteEffectCommand(const SScriptMessage& p_rMessage)
{
    const int32_t nCode = p_rMessage.m_nCode;
    if (nCode < 1510 || nCode > 1595)
        return;
    const int32_t* a = p_rMessage.m_anArgs;
    switch (nCode)
    {
    case 1510:
    {
        // Byte values are scaled to 0..1, so 255 becomes 1.0 and 51 becomes 0.2; the last argument
        // is in hundredths.
        const float afPair1[2] = {float(a[2]) / 255.0f, float(a[3]) / 255.0f};
        const float afPair2[2] = {float(a[4]) / 255.0f, float(a[5]) / 255.0f};
        Call(s_Hooks.m_pfnStartFogTransition, float(a[0]), float(a[1]), afPair1, afPair2,
             float(a[6]) * 0.01f);
        break;
    }
    case 1550:
    case 1551:
    case 1552:
    case 1553:
        if (CVantorInstance* p = FindFxScriptInstance(a[0]))
            p->OnScriptMessage(p_rMessage);
        break;
    case 1560:
    {
        // The kind is checked before the lookup, so an unknown kind does not produce a
        // missing-instance message.
        if (a[0] != 0 && a[0] != 1 && a[0] != 4)
            break;
        CVantorInstance* p = FindFxScriptInstance(a[1]);
        if (p == nullptr)
            break;
        const SVector3 P = p->m_vPosition;
        if (a[0] == 0)
        {
            Call(s_Hooks.m_pfnSpawnExplosionBurst, P);
            Call(s_Hooks.m_pfnSpawnDebrisBurst, P);
            SpawnFlyingFirePieces(P);
        }
        else if (a[0] == 1)
            Call(s_Hooks.m_pfnSpawnGroundBlast, P);
        else
            Call(s_Hooks.m_pfnStartInstanceBurningFx, p);
        break;
    }
    case 1590:
        // The duration comes in hundredths of a second, so 150 means 1.5 s, while the strength
        // stays in per cent.
        Fx::StartCameraShake(a[0], float(a[1]) * 0.01f, float(a[2]));
        break;
    case 1595:
        // The instance serves as a height marker: its y position becomes the default water level.
        if (CVantorInstance* p = FindFxScriptInstance(a[0]))
            Call(s_Hooks.m_pfnSetDefaultWaterLevel, p->m_vPosition.y);
        break;
    default:
        break;
    }
}
