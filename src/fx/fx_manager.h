#pragma once

// The effects manager: creates and resets the level's effect modules while a
// level loads, steps every module once per frame in a fixed order, deletes
// them at level close, sets the effects' time step and runs the effect
// commands (1500-1599) that level scripts send.
//
// Modules of later effect families plug into the fixed order through
// SFxModuleHooks; a null hook is a module that does not exist yet.

#include <cstdint>

#include "platform/vector3.h"
#include "script/script_message.h"

class CVantorInstance;

// The effects' time step of this frame in seconds (0 while paused).
extern float g_fFxTimeStep;
// Set by the save code when a level record has just been restored; cleared
// at the end of every UpdateLevelEffects.
extern uint8_t g_bLevelStateRestored;

struct SFxModuleHooks
{
    // ResetLevelEffects, after the angle tables.
    void (*m_pfnResetFogTransition)() = nullptr;
    void (*m_pfnCreateMolotov)() = nullptr;
    void (*m_pfnCreateDayNightClock)() = nullptr;
    // CreateLevelEffects, after the pools are emptied.
    void (*m_pfnClearBreakingModels)() = nullptr;
    void (*m_pfnLoadSkyModel)(const char* p_szPath) = nullptr;
    void (*m_pfnClearAttachedFx)() = nullptr;
    void (*m_pfnCreateDecal)() = nullptr;
    void (*m_pfnCreateMeteo)() = nullptr;
    void (*m_pfnCreateFogOverride)() = nullptr;
    // CreateRainEffect.
    void (*m_pfnCreateRain)() = nullptr;
    // UpdateLevelEffects, in this order around the built steps.
    void (*m_pfnUpdateBreakingModels)() = nullptr;
    void (*m_pfnUpdateSkyModel)() = nullptr;
    void (*m_pfnUpdateAttachedFx)() = nullptr;
    void (*m_pfnUpdateDecal)() = nullptr;
    void (*m_pfnUpdateMolotov)() = nullptr;
    void (*m_pfnUpdateMeteo)() = nullptr;
    void (*m_pfnPrintRainWind)() = nullptr;
    void (*m_pfnUpdateFogOverride)() = nullptr;
    float (*m_pfnGetRainAmount)() = nullptr;
    bool (*m_pfnIsHostOrOffline)() = nullptr;
    void (*m_pfnRaiseDynamicWater)(float p_fAmount) = nullptr;
    void (*m_pfnQueueRainSplashJobs)() = nullptr;
    void (*m_pfnUpdateFogTransition)() = nullptr;
    // DestroyLevelEffects, after the light pool.
    void (*m_pfnDestroyDayNightClock)() = nullptr;
    void (*m_pfnDestroyDecal)() = nullptr;
    void (*m_pfnDestroyMolotov)() = nullptr;
    void (*m_pfnDestroyRain)() = nullptr;
    void (*m_pfnDestroyMeteo)() = nullptr;
    void (*m_pfnDestroyFogOverride)() = nullptr;
    // Effect commands.
    void (*m_pfnStartFogTransition)(float p_fDistanceA, float p_fDistanceB, const float p_afPair1[2],
                                    const float p_afPair2[2], float p_fDuration) = nullptr;
    void (*m_pfnSpawnExplosionBurst)(const SVector3& p_vAt) = nullptr;
    void (*m_pfnSpawnDebrisBurst)(const SVector3& p_vAt) = nullptr;
    void (*m_pfnSpawnFireTrail)(const SVector3& p_vAt, const SVector3& p_vVelocity, float p_fScale,
                                float p_fLifeTime) = nullptr;
    void (*m_pfnSpawnSmokeBall)(const SVector3& p_vAt, const SVector3& p_vVelocity, float p_fScale,
                                float p_fLifeTime) = nullptr;
    void (*m_pfnSpawnGroundBlast)(const SVector3& p_vAt) = nullptr;
    void (*m_pfnStartInstanceBurningFx)(CVantorInstance* p_pInstance) = nullptr;
    void (*m_pfnSetDefaultWaterLevel)(float p_fHeight) = nullptr;
};
SFxModuleHooks& GetFxModuleHooks();

// The instance a script names by the index in the low 24 bits of its id;
// null (and a debug line) when the index is outside the world's table or
// the slot is empty. Tests may replace the lookup.
using PFN_FxFindInstance = CVantorInstance* (*)(int32_t p_nId);
void SetFxInstanceLookup(PFN_FxFindInstance p_pfnFind);
CVantorInstance* FindFxScriptInstance(int32_t p_nId);

void SetFxTimeStep(bool p_bPaused);
void ResetLevelEffects();
void CreateLevelEffects();
void CreateRainEffect();
void UpdateLevelEffects();
void DestroyLevelEffects();
void ExecuteEffectCommand(const SScriptMessage& p_rMessage);

// The level's effects as the level load makes them: reset, create, then the
// FX light pool (50 lights, 5 shadow-casting) and the rain. The level flow
// opens them before the level script's first pass (its commands find the
// clock and the pools), without the light pool, which it adds once the
// level's own lights are in the engine's list (OpenFxLightPool; nothing when
// the pool is there). An effect started before then goes without its light.
void OpenLevelEffects(bool p_bLightPool = true);
void OpenFxLightPool();
bool AreLevelEffectsOpen();
