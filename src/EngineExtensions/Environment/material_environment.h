#pragma once

// What the special materials read of the world beside their items: the
// day/night factors, the weather's wetness, water level and cloud amount, the
// game clock and the lights the first two players carry. The main thread's
// day/night and weather updates publish a copy (SetMaterialEnvironment); the
// drawing thread reads its own copy (GetMaterialEnvironment). The defaults
// are a dry, clear day with no carried light.

#include <cstdint>

struct SCarriedLight
{
    float m_fIntensity = 0.0f;  // off at 0 or below
    float m_afPosition[3] = {0, 0, 0};
    float m_fRange = 0.0f;
    float m_afDirection[4] = {0, 0, 0, 0};
    float m_fSecond = 0.0f;
    float m_fConeAngle = 0.0f;  // radians, the whole cone
};

struct SMaterialEnvironment
{
    // 0 by day, 1 at night (the scene's night light).
    float m_fNightLight = 0.0f;
    // The day/night clock's night factor with 1.5-hour transitions (swamp
    // water), one-hour ramps (rain terrain) and one-hour ramps centred on
    // dawn and dusk (volume fog).
    float m_fNightFactorSwamp = 0.0f;
    float m_fNightFactorRain = 0.0f;
    float m_fNightFactorCentred = 0.0f;
    // The renderer's skin wetness (wetness x 0.55) and water level.
    float m_fSkinWetness = 0.0f;
    float m_fWaterLevel = 0.0f;
    // 0 clear to 1 overcast.
    float m_fCloudAmount = 0.0f;
    // The game clock, seconds.
    float m_fGameTime = 0.0f;
    int32_t m_nPlayerCount = 0;
    SCarriedLight m_aPlayerLights[2];
};

void SetMaterialEnvironment(const SMaterialEnvironment& p_Environment);
SMaterialEnvironment GetMaterialEnvironment();
// Back to the defaults (level close, tests).
void ResetMaterialEnvironment();

// The engine texture of a 2D texture of resource bank 0 by its index (740 the
// rain, 742 the volume-fog height ramp): -1, the default texture, while the
// bank does not hold it.
int32_t GetBankZeroTexture(uint32_t p_nIndex);
// Binds that texture to a sampler stage, linear, clamped or repeated: the
// bank's own device texture when it has no engine texture; the default
// texture when the bank does not hold it (false then).
bool BindBankZeroTexture(uint32_t p_nIndex, uint32_t p_nStage, bool p_bRepeat = false);
