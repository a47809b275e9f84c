/*
 * Connects the day-night clock, weather, rain and fog to the effects module, the decals and the
 * renderer. The two install functions hand out function pointers, so the receivers call back for
 * current values instead of holding the clock themselves. Each frame the update refreshes the
 * lighting, prepares the rain and publishes one snapshot for the materials; drawing the rain is a
 * separate call. The save functions move the hour, day and weather to and from a player record.
 * The global clocks and weather object may be null, and each use of them here is guarded.
 */
#include "fx/environment_fx.h"

#include <cstring>

#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/generator_fx.h"
#include "fx/lava_and_breaks.h"
#include "fx/night_fog.h"
#include "fx/part_generator.h"
#include "fx/rain_fx.h"
#include "fx/screen_fx.h"
#include "fx/water_levels.h"
#include "fx/weather.h"
#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "platform/game_clock.h"
#include "network/saves/save_records.h"
#include "render/engine/engine_view.h"

namespace
{
// Looks the clock up on every call, so the installed pointer stays usable when the clock is
// created or destroyed later; without a clock the result is 0.
float CentredNightFactor()
{
    return g_pDayNightClock != nullptr ? g_pDayNightClock->GetNightFactorCentred(1.0f) : 0.0f;
}

void AmbientColor(float p_afOut[3])
{
    if (g_pDayNightClock == nullptr)
    {
        // With no clock a mid-dark grey is written, so the caller's three values are set on either
        // path.
        p_afOut[0] = p_afOut[1] = p_afOut[2] = 0.33f;
        return;
    }
    for (int i = 0; i < 3; ++i)
        p_afOut[i] = g_pDayNightClock->m_aAmbientColor[i];
}
} // namespace

void InstallEnvironmentFxHooks(SFxModuleHooks& h)
{
    h.m_pfnCreateDayNightClock = &CreateDayNightClock;
    h.m_pfnDestroyDayNightClock = &DestroyDayNightClock;
    h.m_pfnCreateMeteo = &CreateMeteo;
    h.m_pfnUpdateMeteo = &UpdateMeteo;
    h.m_pfnDestroyMeteo = &DestroyMeteo;
    h.m_pfnCreateFogOverride = &CreateFogOverride;
    h.m_pfnUpdateFogOverride = &UpdateFogOverride;
    h.m_pfnDestroyFogOverride = &DestroyFogOverride;
    h.m_pfnCreateRain = &CreateRain;
    h.m_pfnDestroyRain = &DestroyRain;
    h.m_pfnPrintRainWind = &PrintRainWind;
    h.m_pfnGetRainAmount = &GetMeteoRainAmount;
    h.m_pfnIsHostOrOffline = &EnvIsHostOrOffline;
    h.m_pfnSetDefaultWaterLevel = &SetDefaultWaterLevel;
    // The scripted fog transition: reset at each level start, started by
    // command 1510, stepped with the effects' time step (never while paused).
    h.m_pfnResetFogTransition = &ResetFogTransition;
    // The time step is read when the hook runs, not when it is installed.
    h.m_pfnUpdateFogTransition = [] { UpdateFogTransition(g_fFxTimeStep); };
    h.m_pfnStartFogTransition = [](float p_fDistanceA, float p_fDistanceB, const float p_afPair1[2],
                                   const float p_afPair2[2], float p_fDuration) {
        // Both pairs arrive as plain pointers, so the compiler does not check that each holds two
        // floats.
        StartFogTransition(p_fDistanceA, p_fDistanceB, p_afPair1[0], p_afPair1[1], p_afPair2[0], p_afPair2[1],
                           p_fDuration);
    };
}

void InstallEnvironmentSources()
{
    SetFxNightFactorSource(&CentredNightFactor);
    SetFxCentredNightFactorSource(&CentredNightFactor);
    SFxDecalEnvironment& rDecals = GetFxDecalEnvironment();
    rDecals.m_pfnAmbientColor = &AmbientColor;
    rDecals.m_pfnStormAmount = &GetStormAmount;
    // Decals are drawn only when their sphere is in the first view.
    rDecals.m_pfnIsSphereInView = [](const SVector3& p_vCentre, float p_fRadius) {
        const float afCentre[3] = {p_vCentre.x, p_vCentre.y, p_vCentre.z};
        return SarvelEngine::IsSphereInView(afCentre, p_fRadius, 0) != 0;
    };
    RegisterWaterLevelObjects();
    RegisterFxLevelObjects();
    InstallResourceGeneratorFx();
}

void UpdateEnvironmentFrame()
{
    if (g_pDayNightClock != nullptr)
        g_pDayNightClock->UpdateLighting();
    // Publishing comes last, after the clock's lighting update and the rain's preparation.
    PrepareRainDraw();
    PublishMaterialEnvironment();
}

void PublishMaterialEnvironment()
{
    // What the special materials read this frame: the clock's night factors
    // and the weather's copies for the renderer (wetness, ground water, cloud).
    SMaterialEnvironment Env;
    // Env is a new local each call: with no clock its night fields keep their initial values, not
    // last frame's.
    if (g_pDayNightClock != nullptr)
    {
        Env.m_fNightLight = g_pDayNightClock->IsNight() ? 1.0f : 0.0f;
        Env.m_fNightFactorSwamp = g_pDayNightClock->GetNightFactor(1.5f);
        Env.m_fNightFactorRain = g_pDayNightClock->GetNightFactor(1.0f);
        Env.m_fNightFactorCentred = g_pDayNightClock->GetNightFactorCentred(1.0f);
    }
    if (g_pFxMeteo != nullptr)
    {
        // The indices are a contract with the weather code: 0 is wetness, 1 ground water, 2 cloud.
        Env.m_fSkinWetness = g_pFxMeteo->m_afRendererCopies[0];
        Env.m_fWaterLevel = g_pFxMeteo->m_afRendererCopies[1];
        Env.m_fCloudAmount = g_pFxMeteo->m_afRendererCopies[2];
    }
    if (g_pGameClock != nullptr)
        Env.m_fGameTime = g_pGameClock->m_fGameTime;
    SetMaterialEnvironment(Env);
}

void SubmitEnvironmentDraw()
{
    SubmitRainDraw();
}

// Parts whose source object is null are left in the record as the caller had them.
void WriteEnvironmentSave(Saves::SPlayerRecord& p_rRecord)
{
    if (g_pDayNightClock != nullptr)
    {
        p_rRecord.m_fHour = g_pDayNightClock->GetHour();
        p_rRecord.m_nDay = g_pDayNightClock->m_nDay;
    }
    if (g_pFxMeteo != nullptr)
        WriteMeteoSave(p_rRecord.m_aWeather);
}

bool ApplyEnvironmentSave(const Saves::SPlayerRecord& p_rRecord)
{
    // The result reflects only the clock: it stays true with no clock, and the weather is read
    // even when the hour and day were refused.
    bool bApplied = true;
    if (g_pDayNightClock != nullptr)
        bApplied = g_pDayNightClock->RestoreHourAndDay(p_rRecord.m_fHour, p_rRecord.m_nDay);
    if (g_pFxMeteo != nullptr)
        ReadMeteoSave(p_rRecord.m_aWeather);
    return bApplied;
}
