#pragma once

// The level's day/night clock: turns the game clock into an hour of a
// 24-hour day, counts days, answers the day/night questions, and once per
// frame turns the hour into the outdoor lighting (sun/moon and two fill
// lights, the two ambient colours and the distance fog), pulled toward grey
// stormy values by the weather's cloud amount.
//
// The directional lights are handed over as plain values (SDayNightLighting)
// through a hand-over function: the lights manager installs one that fades
// its slots 0-2 to these values with fade time 0. The ambient colours go to
// the engine and the fog to g_FogSettings directly.

#include <cstdint>
#include <string>

#include "EngineExtensions/Frame/fog_pass.h"

// One directional light slot: angles in the lights manager's radians
// (degrees / 360 x 6.28), intensity, colour (red, green, blue, alpha).
struct SDirLightValues
{
    float m_fAngleXZ = 0.0f;
    float m_fAngleY = 0.0f;
    float m_fIntensity = 0.0f;
    float m_afColor[4] = {0, 0, 0, 0};
};

struct SDayNightLighting
{
    float m_fHour = 0.0f;
    float m_fSunElevation = 0.0f; // degrees, steps of 0.04
    float m_fSunIntensity = 0.0f; // before the storm blend
    SDirLightValues m_aDirLights[3];
    float m_afAmbient[4] = {0, 0, 0, 0};          // SetAmbientColor
    float m_afSecondaryAmbient[4] = {0, 0, 0, 0}; // SetSecondaryAmbientColor
    SFogSettings m_Fog;
};

// The last values UpdateLighting produced.
extern SDayNightLighting g_DayNightLighting;
// Receives the frame's lighting right after it is computed (null: none).
using PFN_DayNightLightsHandOff = void (*)(const SDayNightLighting& p_rLighting);
void SetDayNightLightsHandOff(PFN_DayNightLightsHandOff p_pfnHandOff);

class CDayNightClock
{
  public:
    CDayNightClock();
    ~CDayNightClock();
    CDayNightClock(const CDayNightClock&) = delete;
    CDayNightClock& operator=(const CDayNightClock&) = delete;

    float GetHour() const;
    bool IsNight() const;
    float GetNightFactor(float p_fRamp, bool p_bUnused = false) const;
    float GetNightFactorCentred(float p_fRamp) const;
    float GetDayProgress() const;
    static float HourDistance(float p_fTo, float p_fFrom);
    // Keys of (hour, value) and of (hour, red, green, blue, alpha in 0..255).
    float InterpolateValueByHour(const float* p_pKeys, int32_t p_nCount) const;
    void InterpolateColorByHour(float p_afOut[4], const float* p_pKeys, int32_t p_nCount) const;
    void UpdateDayCounter();
    void ApplyStoryHourCap();
    void SetDay(int32_t p_nDay);
    void SetStartHourHHMM(int32_t p_nHHMM);
    // Four floats: game time, start hour, debug offset, hour offset.
    void WriteSyncRecord(float p_afRecord[4]) const;
    // False (nothing changed) when a value is not finite.
    bool ReadSyncRecord(const float p_afRecord[4]);
    // The save's hour and day; false (nothing changed) for a non-finite hour.
    bool RestoreHourAndDay(float p_fHour, int32_t p_nDay);
    // Once per frame: hour cap, offset wrap, day counter, lights, ambient, fog.
    void UpdateLighting();

    float m_fDayLength;
    float m_fStartHour;
    float m_fDebugHourOffset = 0.0f;
    float m_fHourOffset = 0.0f;
    float m_aAmbientColor[4] = {0, 0, 0, 0};
    uint8_t m_bClockRunning = 1;
    int32_t m_nDay = 1;
    float m_fPreviousHour = -1.0f;
    float m_aSunColor[4] = {1, 1, 1, 1};
};
extern CDayNightClock* g_pDayNightClock;

// A start hour that replaces the tuning's for every clock made from now on
// (a developer's run option); a negative value goes back to the tuning.
void SetDayNightStartHourOverride(float p_fHour);
// True while that developer's start hour is set: the level's own start hour
// (its script, its random mission) then leaves the clock alone.
bool HasDayNightStartHourOverride();
// A start day for every clock made from now on (a developer's run option, kept
// within the clock's days); 0 or less goes back to day 1.
void SetDayNightStartDayOverride(int32_t p_nDay);

// An hour wrapped into [0, 24] the way the clock does it (24 stays 24),
// without looping on huge values; NaN gives 0.
float WrapClockHour(float p_fHour);

// The cloud amount the lighting blends toward storm values (0 without weather).
float GetStormAmount();


// The effects manager's steps for the clock.
void CreateDayNightClock();
void DestroyDayNightClock();
