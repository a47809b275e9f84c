/*
 * Connects the resource generators, the weather and the effects module by filling their hook
 * tables. InstallResourceGeneratorFx assigns the hooks, then registers the generators; the helpers
 * before it do the lighting, emitter steps and drawing that the hooks ask for. A fire light
 * crosses the hooks as a void pointer that is really an SFxLight, from acquiring through placing
 * to releasing. The clock, weather and light pool are looked up when a hook runs, with a fallback
 * value where one of them is null.
 */
#include "fx/generator_fx.h"

#include <algorithm>
#include <cmath>

#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fire_fx.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/weather.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/resource_generator.h"
#include "game/objects/water_dynamic_generator.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "render/engine/engine_view.h"
#include "scene/instances/sarvel_light.h"

namespace
{
constexpr int32_t kFireFlameTexture = 0x10032;
constexpr int32_t kFireGlowTexture = 0x10033;

// Takes the pool entry for the key and gives its light a warm colour, ranges and a starting
// intensity. The result is null when there is no pool or the pool yields no entry, so callers must
// test it before placing or releasing.
void* AcquireFireLight(int32_t p_nKey)
{
    SFxLight* pEntry = g_pFxLightPool != nullptr ? g_pFxLightPool->Acquire(p_nKey) : nullptr;
    if (pEntry == nullptr)
        return nullptr;
    // An entry can come without an engine light; it is still returned, which is why PlaceFireLight
    // tests the light again.
    if (CSarvelInstanceLight* l = pEntry->m_pLight)
    {
        l->m_afColour[0] = 1.0f;
        l->m_afColour[1] = 0.8f;
        l->m_afColour[2] = 0.4f;
        l->m_fRange1 = 1000.0f;
        l->m_fRange2 = 300.0f;
        l->SetIntensity(1.5f);
    }
    return pEntry;
}

// Expects a non-null pointer from AcquireFireLight, since the entry is read without a test.
// Intensity and position are set on each call, replacing the starting intensity.
void PlaceFireLight(void* p_pLight, const SVector3& p_rAt, float p_fIntensity, float p_fShadow)
{
    auto* pEntry = static_cast<SFxLight*>(p_pLight);
    if (pEntry->m_pLight != nullptr)
    {
        pEntry->m_pLight->SetIntensity(p_fIntensity);
        pEntry->m_pLight->SetPosition(p_rAt.x, p_rAt.y, p_rAt.z, 1.0f);
    }
    const SFxShadowLightHooks& rShadow = GetFxShadowLightHooks();
    // Only the light acquired under key 1 passes on a shadow strength, and only once it has an
    // engine index and the hook is set.
    if (rShadow.m_pfnSetShadowStrength != nullptr && pEntry->m_nEngineIndex >= 0 && pEntry->m_nKey == 1)
        rShadow.m_pfnSetShadowStrength(pEntry->m_nEngineIndex, p_fShadow);
}

// Builds a temporary emitter for one step. The three timers are what carries over between steps,
// so they are copied in before Update and back after it; without the copy back each step would
// begin from the same times.
void StepFireEmitter(SGeneratorFireEmitter& p_rState)
{
    SFxFireEmitter Emitter;
    Emitter.m_vPosition = p_rState.m_vPosition;
    Emitter.m_fFlameTimer = p_rState.m_afTimers[0];
    Emitter.m_fSmokeTimer = p_rState.m_afTimers[1];
    Emitter.m_fEmberTimer = p_rState.m_afTimers[2];
    Emitter.Update();
    p_rState.m_afTimers[0] = Emitter.m_fFlameTimer;
    p_rState.m_afTimers[1] = Emitter.m_fSmokeTimer;
    p_rState.m_afTimers[2] = Emitter.m_fEmberTimer;
}

// A socket's glow, moved 30 toward the camera of the first view.
void DrawSocketGlow(const SVector3& p_rAt, int32_t p_nTexture, int32_t p_nGrey, int32_t p_nAlpha, float p_fSize)
{
    SFxParticle Glow;
    Glow.m_vPosition = p_rAt;
    SVector3 vCamera = {0, 0, 0};
    GetFxViewCameraPosition(0, &vCamera);
    const SVector3 d = {vCamera.x - p_rAt.x, vCamera.y - p_rAt.y, vCamera.z - p_rAt.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With the camera exactly on the socket there is no direction to move in, and the glow stays
    // where it is instead of dividing by zero.
    if (l > 0.0f)
        Glow.m_vPosition = {p_rAt.x + d.x * 30.0f / l, p_rAt.y + d.y * 30.0f / l, p_rAt.z + d.z * 30.0f / l};
    Glow.m_fSize = p_fSize;
    Glow.m_nAngle = 0;
    Glow.m_nTextureId = p_nTexture;
    Glow.m_nBlendMode = 1;
    Glow.m_nAlphaVariant = 5;
    // Clamped before narrowing, because a plain cast would wrap: 300 would become 44 instead of
    // 255.
    const uint8_t g = static_cast<uint8_t>(std::clamp(p_nGrey, 0, 255));
    Glow.m_aColor[0] = Glow.m_aColor[1] = Glow.m_aColor[2] = g;
    Glow.m_aColor[3] = static_cast<uint8_t>(std::clamp(p_nAlpha, 0, 255));
    DrawFxParticle(Glow, 0);
}

// Adapts the accumulators' own choice to the weather's hook; the float argument is ignored. The
// outputs are written only on success, so the caller must not read them after false.
bool PickAccumulator(float, int32_t* p_pIndex, SVector3* p_pPosition)
{
    CLightningAccumulator* pAccumulator = nullptr;
    if (!CLightningAccumulator::PickForStrike(&pAccumulator) || pAccumulator == nullptr)
        return false;
    *p_pIndex = static_cast<int32_t>(pAccumulator->GetIndex());
    *p_pPosition = pAccumulator->m_vPosition;
    return true;
}

// Draws three flame strips over one another and a glow in front of them. All motion comes from the
// game time, so the fire stands still while the clock does, and without a clock it is drawn as at
// time 0.
void DrawGeneratorFire(const CFireWaterGenerator& g)
{
    const float t = g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
    // The fraction of the current second: at 12.25 it is 0.25, and the three strips receive -0.25,
    // 0.05 and 0.35.
    const float f = t - std::trunc(t);
    const float I = g.m_fIntensity;
    const float s = 15.0f * std::sin(2.0f * t);
    const SVector3& P = g.m_vPosition;
    const uint32_t nColour = 0xFF808080u;
    // The strips share a texture and colour but differ in offset and sine rate, so they do not
    // move in step. The fire's intensity scales the third argument of each.
    DrawFxFlameStrip(P, 80.0f, I * 90.0f, kFireFlameTexture, -f, 0.7f + 0.2f * std::sin((t + 0.6f) * 10.0f), s,
                     nColour, true, 1.0f, 1.0f, 0.45f);
    DrawFxFlameStrip(P, 200.0f, I * 90.0f, kFireFlameTexture, 0.3f - f, 0.2f + 0.1f * std::sin((t + 0.3f) * 6.0f),
                     s, nColour, true, 1.0f, 1.0f, 0.45f);
    DrawFxFlameStrip(P, 80.0f, I * (150.0f + 20.0f * std::sin(t)), kFireFlameTexture, 0.6f - f,
                     0.15f + 0.1f * std::sin(6.0f * t), s, nColour, true, 1.0f, 1.0f, 0.45f);
    // The glow: raised 40, then 70 toward the camera of the first view.
    SFxParticle Glow;
    Glow.m_vPosition = {P.x, P.y + 40.0f, P.z};
    SVector3 vCamera = {0, 0, 0};
    GetFxViewCameraPosition(0, &vCamera);
    const SVector3 d = {vCamera.x - Glow.m_vPosition.x, vCamera.y - Glow.m_vPosition.y, vCamera.z - Glow.m_vPosition.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l > 0.0f)
        Glow.m_vPosition = {Glow.m_vPosition.x + d.x * 70.0f / l, Glow.m_vPosition.y + d.y * 70.0f / l,
                            Glow.m_vPosition.z + d.z * 70.0f / l};
    Glow.m_fSize = 300.0f;
    Glow.m_nAngle = 0;
    Glow.m_nTextureId = kFireGlowTexture;
    Glow.m_nBlendMode = 1;
    Glow.m_nUVMode = 0;
    Glow.m_nAlphaVariant = 5;
    Glow.m_fZFadeDist = 40.0f;
    // Brightness goes into the colour while alpha stays 255: flicker 1 at intensity 0.5 gives a
    // grey of 35. The clamp comes before the cast to a byte so that a strong flicker cannot wrap
    // to dark.
    const long n = std::clamp(std::lround(g.m_fFlicker * 70.0f * I), 0L, 255L);
    Glow.m_aColor[0] = Glow.m_aColor[1] = Glow.m_aColor[2] = static_cast<uint8_t>(n);
    Glow.m_aColor[3] = 255;
    DrawFxParticle(Glow, 0);
}
} // namespace

// The lambdas capture nothing and read the globals at each call, so this may run before the clock
// or the weather exists.
void InstallResourceGeneratorFx()
{
    SResourceGeneratorHooks& h = GetResourceGeneratorHooks();
    h.m_fnRainAmount = [] { return GetMeteoRainAmount(); };
    h.m_fnLastHeavyRainTime = [] { return g_pFxMeteo != nullptr ? g_pFxMeteo->m_fLastHeavyRainTime : 0.0f; };
    h.m_fnSessionTime = [] { return EnvPlayTime(); };
    // Without a clock the hour is -1, which keeps that case apart from midnight.
    h.m_fnHour = [] { return g_pDayNightClock != nullptr ? g_pDayNightClock->GetHour() : -1.0f; };
    h.m_fnNightFactor = [] { return g_pDayNightClock != nullptr ? g_pDayNightClock->GetNightFactor(1.0f, true) : 0.0f; };
    h.m_fnIsBrankelDifficulty = [] { return EnvIsBrankelDifficulty(); };
    h.m_fnLevelNumber = [] { return EnvLevelIndex(); };
    h.m_fnIsSphereInView = [](const SVector3& p_rCentre, float p_fRadius) {
        const float afCentre[3] = {p_rCentre.x, p_rCentre.y, p_rCentre.z};
        return SarvelEngine::IsSphereInView(afCentre, p_fRadius, 0) != 0;
    };
    h.m_fnPlayerCount = [] { return GetPlayerList().m_nCount; };
    h.m_fnCameraRight = [] { return g_aFxViewBasis[0].m_aRows[0]; };
    h.m_fnAcquireLight = &AcquireFireLight;
    h.m_fnPlaceLight = &PlaceFireLight;
    // The cast is valid only for a pointer that AcquireFireLight returned, and null must not be
    // passed.
    h.m_fnReleaseLight = [](void* p_pLight) { static_cast<SFxLight*>(p_pLight)->Release(); };
    h.m_fnStepEmitter = &StepFireEmitter;
    h.m_fnDrawFire = &DrawGeneratorFire;
    // Without weather the storm start lies far in the past, so it does not read as a storm that
    // has just begun.
    h.m_fnStormStartTime = [] { return g_pFxMeteo != nullptr ? g_pFxMeteo->m_fStormStartTime : -10000.0f; };
    h.m_fnDrawGlow = &DrawSocketGlow;
    // Only two states are reported: 2 for a finished quest and 0 for anything else, including one
    // under way.
    h.m_fnQuestState = [](int32_t p_nQuest) { return EnvIsQuestDone(p_nQuest) ? 2 : 0; };
    SWeatherHooks& rWeather = GetWeatherHooks();
    rWeather.m_pfnPickAccumulator = &PickAccumulator;
    // A null instance or one of another class gives false, since dynamic_cast yields null for
    // both.
    rWeather.m_pfnIsAccumulator = [](CVantorInstance* p_pInstance) {
        return dynamic_cast<CLightningAccumulator*>(p_pInstance) != nullptr;
    };
    rWeather.m_pfnNotifyStruck = [](CVantorInstance* p_pInstance) {
        if (auto* p = dynamic_cast<CLightningAccumulator*>(p_pInstance))
            SendInstanceMessage(p->GetInstanceRef(), e_AccuMsgStruck, nullptr);
    };
    GetFxModuleHooks().m_pfnRaiseDynamicWater = &CWaterDynamicGenerator::AddWater;
    // Comes last, so the hooks are already set when the generators' builders become available.
    RegisterResourceGenerators();
}
