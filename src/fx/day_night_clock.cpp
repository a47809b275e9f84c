/*
 * Turns game time into an hour of the day, and that hour into sun, fill light, ambient and fog
 * values. GetHour adds elapsed time, start hour and offsets, and the night queries, the day
 * counter and the key interpolation all work from its result. UpdateLighting settles the offsets
 * first, then counts days, blends the keys, mixes in the storm and hands the lights over. Sync and
 * restore write the same start hour and offsets, so the next GetHour call already reflects them.
 */
#include "fx/day_night_clock.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "EngineExtensions/Environment/material_environment.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/weather.h"
#include "platform/angles.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/engine_lights.h"
#include "render/raster/debug_overlay.h"
#include "script/general_vars.h"
#include "render/text/game_text.h"

// The constructor puts the clock here, and CreateDayNightClock and DestroyDayNightClock delete it
// through this pointer.
CDayNightClock* g_pDayNightClock = nullptr;
SDayNightLighting g_DayNightLighting;

namespace
{
PFN_DayNightLightsHandOff s_pfnHandOff = nullptr;
// The debug slider's storage outlives every clock (the overlay keeps the address).
float s_fDebugSlider = 0.0f;
// Stays set once the slider exists, so later clocks do not add it again. From then on
// UpdateLighting overwrites the debug offset with the slider every frame.
bool s_bSliderRegistered = false;
float s_fStartHourOverride = -1.0f;
int32_t s_nStartDayOverride = 0;

float T(int n)
{
    return GetGeneralVar(n);
}

// A colour set: red, green, blue of tuning n.. n+2 times the intensity n+3.
void SetKey(float* p_pKey, float p_fHour, int n)
{
    p_pKey[0] = p_fHour;
    p_pKey[1] = T(n) * T(n + 3);
    p_pKey[2] = T(n + 1) * T(n + 3);
    p_pKey[3] = T(n + 2) * T(n + 3);
    // The fifth float is alpha. It is 0 in these keys, so the blended sun and ambient alpha is 0
    // too.
    p_pKey[4] = 0.0f;
}

// A full turn counts as 6.28 here, not 2 pi, to match the lights' unit: 90 degrees gives 1.57.
constexpr float kDegToLight = 6.28f / 360.0f;
} // namespace

void SetDayNightStartHourOverride(float p_fHour)
{
    // A non-finite hour or one past 24 becomes -1, meaning no override. A negative hour is stored
    // as it is and means the same, since the readers test for >= 0.
    s_fStartHourOverride = std::isfinite(p_fHour) && p_fHour <= 24.0f ? p_fHour : -1.0f;
}

bool HasDayNightStartHourOverride()
{
    return s_fStartHourOverride >= 0.0f;
}

void SetDayNightStartDayOverride(int32_t p_nDay)
{
    s_nStartDayOverride = p_nDay > 0 ? p_nDay : 0;
}

void SetDayNightLightsHandOff(PFN_DayNightLightsHandOff p_pfnHandOff)
{
    s_pfnHandOff = p_pfnHandOff;
}

float WrapClockHour(float p_fHour)
{
    if (!std::isfinite(p_fHour))
        return 0.0f;
    if (p_fHour >= 0.0f && p_fHour <= 24.0f)
        return p_fHour;
    // Same results as subtracting or adding 24 one at a time, in one step.
    float h = std::fmod(p_fHour, 24.0f);
    // fmod keeps the sign of its input: -30 gives -6, which becomes 18.
    if (h < 0.0f)
        h += 24.0f;
    if (p_fHour > 24.0f && h == 0.0f)
        h = 24.0f; // 48 -> 24 by repeated subtraction
    return h;
}

namespace
{
// The hour offsets are kept within one day: a huge offset would leave a float
// no precision for the fraction of a day that game time adds, and the sun
// would stand still.
float WrapHourOffset(float p_fHours)
{
    if (!std::isfinite(p_fHours))
        return 0.0f;
    // Unlike WrapClockHour, this turns 24 into 0; -1.5 becomes 22.5.
    float h = std::fmod(p_fHours, 24.0f);
    if (h < 0.0f)
        h += 24.0f;
    return h;
}

// A day count no run reaches; the counter stops there instead of overflowing.
constexpr int32_t kLargestClockDay = 1000000;
// The latest game time a clock sync may carry (194 days of play): past it the
// float game time no longer resolves a second.
constexpr float kLargestSyncedGameTime = 16777216.0f;
} // namespace

float GetStormAmount()
{
    return g_pFxMeteo != nullptr ? g_pFxMeteo->m_fCloud : 0.0f;
}

// Tuning supplies the day length and start hour, then the run options replace the start hour and
// day. A newer clock takes over the global pointer, and the destructor's check stops an older one
// from clearing it.
CDayNightClock::CDayNightClock()
    : m_fDayLength(GetGeneralVar(2)), m_fStartHour(GetGeneralVar(3))
{
    g_pDayNightClock = this;
    if (s_fStartHourOverride >= 0.0f)
    {
        m_fStartHour = s_fStartHourOverride;
        LogPrint("Day/night clock: start hour %.2f", m_fStartHour);
    }
    if (s_nStartDayOverride > 0)
    {
        SetDay(s_nStartDayOverride);
        LogPrint("Day/night clock: start day %d", int(m_nDay));
    }
    if (EnvIsDebugEnabled() && !s_bSliderRegistered)
    {
        g_DebugOverlay.AddFloatVariable(&s_fDebugSlider, "Decalage Heure", 1.0f);
        s_bSliderRegistered = true;
    }
}

CDayNightClock::~CDayNightClock()
{
    if (g_pDayNightClock == this)
        g_pDayNightClock = nullptr;
}

// Elapsed time is reduced to a part of one day in double, and only the result becomes a float.
// With a day length of 1200 and game time 3000, two whole days drop out and 600 remains, which is
// 12 hours; a start hour of 8 makes it 20. A stopped clock counts as time 0, and an unusable day
// length leaves just the start hour and offsets.
float CDayNightClock::GetHour() const
{
    double t = 0.0;
    if (m_bClockRunning != 0 && g_pGameClock != nullptr)
        t = g_pGameClock->m_dGameTime;
    const float d = EnvTowerDefenseHourOffset();
    float fPart = 0.0f;
    if (m_fDayLength > 0.0f && std::isfinite(m_fDayLength))
    {
        const double L = m_fDayLength;
        fPart = float((t - std::trunc(t / L) * L) / L * 24.0);
    }
    const float h = fPart + m_fStartHour + m_fDebugHourOffset + m_fHourOffset + d;
    return WrapClockHour(h);
}

bool CDayNightClock::IsNight() const
{
    const float h = GetHour();
    // Both bounds are strict, so the exact dawn and dusk hours count as night here, while
    // GetNightFactor returns 0 for them.
    return !(T(0) < h && h < T(1));
}

// The ramps lie outside the day: with dawn at 6 and r = 2, hour 5 gives 0.5 and hour 4 gives 1.
// Hours are compared without wrapping at midnight. With r = 0 neither ramp matches, so nothing is
// divided by zero.
float CDayNightClock::GetNightFactor(float r, bool) const
{
    const float dawn = T(0), dusk = T(1), h = GetHour();
    if (dawn <= h && h <= dusk)
        return 0.0f;
    if (dawn - r < h && h < dawn)
        return (dawn - h) / r;
    if (dusk < h && h < dusk + r)
        return (h - dusk) / r;
    return 1.0f;
}

// Here the ramps straddle dawn and dusk: with dawn at 6 and r = 2, hour 5 gives 1, hour 6 gives
// 0.5 and hour 7 gives 0.
float CDayNightClock::GetNightFactorCentred(float r) const
{
    const float dawn = T(0), dusk = T(1), h = GetHour(), q = r * 0.5f;
    if (dawn + q <= h && h <= dusk - q)
        return 0.0f;
    if (dawn - q < h && h < dawn + q)
        return (dawn + q - h) / r;
    if (dusk - q < h && h < dusk + q)
        return (h - (dusk - q)) / r;
    return 1.0f;
}

// Runs from 0 to 1 over the day and from 1 to 2 over the night. With dawn at 6 and dusk at 20,
// hour 13 gives 0.5; hour 1 is 5 hours into a night of 10 and gives 1.5.
float CDayNightClock::GetDayProgress() const
{
    const float dawn = T(0), dusk = T(1), h = GetHour();
    if (dawn <= h && h <= dusk)
        return dusk > dawn ? (h - dawn) / (dusk - dawn) : 0.0f;
    const float n = 24.0f - dusk;
    const float a = h >= dusk ? h - dusk : n + h;
    const float fSpan = n + dawn;
    return (fSpan > 0.0f ? a / fSpan : 0.0f) + 1.0f;
}

// Hours to go forward from the second argument to the first, across midnight if needed: from 22 to
// 3 is 24 - 22 + 3 = 5.
float CDayNightClock::HourDistance(float p_fTo, float p_fFrom)
{
    const float d = p_fTo - p_fFrom;
    return d >= 0.0f ? d : 24.0f - p_fFrom + p_fTo;
}

namespace
{
// The key before the hour (the last of equal ones) and the blend toward the next.
int32_t PickKey(float h, const float* p_pKeys, int32_t p_nStride, int32_t p_nCount, int32_t* p_pNext, float* p_pF)
{
    int32_t i = 0;
    float fBest = 999999.9f;
    for (int32_t k = 0; k < p_nCount; ++k)
    {
        const float d = CDayNightClock::HourDistance(h, p_pKeys[k * p_nStride]);
        // Taking the later of two keys with the same hour lets a pair form a jump: the first ends
        // the incoming blend, the second starts the outgoing one.
        if (d <= fBest)
        {
            fBest = d;
            i = k;
        }
    }
    // The next key is simply the following array entry, so keys must be listed in the order of the
    // day, with the last leading round to the first. Between keys at 20 and 6, hour 1 blends by 5
    // / 10 = 0.5.
    const int32_t j = i + 1 < p_nCount ? i + 1 : 0;
    const float fSpan = CDayNightClock::HourDistance(p_pKeys[j * p_nStride], p_pKeys[i * p_nStride]);
    // Equal hours on the two keys (one key, or a full circle): no blend.
    *p_pF = fSpan > 0.0f ? CDayNightClock::HourDistance(h, p_pKeys[i * p_nStride]) / fSpan : 0.0f;
    *p_pNext = j;
    return i;
}
} // namespace

float CDayNightClock::InterpolateValueByHour(const float* p_pKeys, int32_t p_nCount) const
{
    if (p_nCount < 1)
        return 0.0f;
    int32_t j = 0;
    float f = 0.0f;
    const int32_t i = PickKey(GetHour(), p_pKeys, 2, p_nCount, &j, &f);
    return p_pKeys[i * 2 + 1] + f * (p_pKeys[j * 2 + 1] - p_pKeys[i * 2 + 1]);
}

void CDayNightClock::InterpolateColorByHour(float p_afOut[4], const float* p_pKeys, int32_t p_nCount) const
{
    p_afOut[0] = p_afOut[1] = p_afOut[2] = p_afOut[3] = 0.0f;
    if (p_nCount < 1)
        return;
    int32_t j = 0;
    float f = 0.0f;
    const int32_t i = PickKey(GetHour(), p_pKeys, 5, p_nCount, &j, &f);
    for (int c = 0; c < 4; ++c)
    {
        const float a = p_pKeys[i * 5 + 1 + c], b = p_pKeys[j * 5 + 1 + c];
        p_afOut[c] = (a + f * (b - a)) / 255.0f;
    }
}

void CDayNightClock::UpdateDayCounter()
{
    const float h = GetHour();
    const float p = m_fPreviousHour;
    m_fPreviousHour = h;
    if (p >= 0.0f && p > h && h < 1.0f && m_nDay < kLargestClockDay)
        ++m_nDay;
}

// Holds a story level at 15, 18 or 19 o'clock until the matching quests are done. The excess comes
// off the hour offset, so when the cap rises time goes on from the held hour instead of jumping:
// 15.2 under a cap of 15 lowers the offset by 0.2.
void CDayNightClock::ApplyStoryHourCap()
{
    if (!EnvIsStoryLevel() || EnvIsQuestDone(3))
        return;
    float fCap = 15.0f;
    if (EnvIsQuestDone(1))
        fCap = 18.0f;
    if (EnvIsQuestDone(2))
        fCap = 19.0f;
    const float h = GetHour();
    if (h > fCap)
        m_fHourOffset -= h - fCap;
}

void CDayNightClock::SetDay(int32_t p_nDay)
{
    const int32_t nDay = std::clamp(p_nDay, int32_t(1), kLargestClockDay);
    if (nDay != p_nDay)
        LogPrint("Day/night clock: day %d out of range, day %d kept", int(p_nDay), int(nDay));
    m_nDay = nDay;
    // Forgets the last hour, so an hour change made along with the day is not counted as a
    // midnight.
    m_fPreviousHour = -1.0f;
}

void CDayNightClock::SetStartHourHHMM(int32_t p_nHHMM)
{
    // The minutes as a fraction of an hour (930 is 9.5), the hours whole.
    m_fStartHour = float(p_nHHMM % 100) / 60.0f + float(p_nHHMM / 100);
}

void CDayNightClock::WriteSyncRecord(float p_afRecord[4]) const
{
    p_afRecord[0] = g_pGameClock != nullptr ? float(g_pGameClock->m_dGameTime) : 0.0f;
    p_afRecord[1] = m_fStartHour;
    p_afRecord[2] = m_fDebugHourOffset;
    p_afRecord[3] = m_fHourOffset;
}

// All checks come before the first write, so a refused record changes nothing. Hours outside a day
// are not refused but wrapped: an offset of 30 becomes 6.
bool CDayNightClock::ReadSyncRecord(const float p_afRecord[4])
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(p_afRecord[i]))
        {
            LogPrint("CDayNightClock : synchro refusee (valeur non finie)");
            return false;
        }
    if (p_afRecord[0] < 0.0f || p_afRecord[0] > kLargestSyncedGameTime)
    {
        LogPrint("Day/night clock: sync refused (game time %g out of range)", double(p_afRecord[0]));
        return false;
    }
    const float fStart = WrapClockHour(p_afRecord[1]);
    const float fDebug = WrapHourOffset(p_afRecord[2]);
    const float fOffset = WrapHourOffset(p_afRecord[3]);
    if (fStart != p_afRecord[1] || fDebug != p_afRecord[2] || fOffset != p_afRecord[3])
        LogPrint("Day/night clock: sync hours %g, %g, %g wrapped into one day", double(p_afRecord[1]),
                 double(p_afRecord[2]), double(p_afRecord[3]));
    if (g_pGameClock != nullptr)
    {
        // GetHour reads the double and the electrogun's sound gaps read the float, so both take
        // the new time.
        g_pGameClock->m_dGameTime = p_afRecord[0];
        g_pGameClock->m_fGameTime = p_afRecord[0];
    }
    m_fStartHour = fStart;
    m_fDebugHourOffset = fDebug;
    m_fHourOffset = fOffset;
    return true;
}

bool CDayNightClock::RestoreHourAndDay(float p_fHour, int32_t p_nDay)
{
    if (!std::isfinite(p_fHour))
        return false;
    const float fHour = WrapClockHour(p_fHour);
    if (fHour != p_fHour)
        LogPrint("Day/night clock: saved hour %g wrapped to %g", double(p_fHour), double(fHour));
    // With the offset at zero, GetHour gives the bare hour, and the difference to the saved one is
    // the whole offset. A bare hour of 10 and a saved 8 give -2, wrapped to 22; 10 + 22 then wraps
    // to 8.
    m_fHourOffset = 0.0f;
    m_fHourOffset = WrapHourOffset(fHour - GetHour());
    SetDay(p_nDay);
    return true;
}

void CDayNightClock::UpdateLighting()
{
    if (s_bSliderRegistered)
        m_fDebugHourOffset = s_fDebugSlider;
    // While the cap holds, it lowers the offset frame after frame, so the wrap has to follow it.
    // The day counter comes after both and so records the hour the lighting uses.
    ApplyStoryHourCap();
    m_fHourOffset = WrapHourOffset(m_fHourOffset);
    UpdateDayCounter();
    const float h = GetHour();
    AddDebugText("Current DAY NIGHT Ingame Time %f", h);
    const float dawn = T(0), dusk = T(1);
    SDayNightLighting& L = g_DayNightLighting;
    L.m_fHour = h;

    // Sun elevation, in steps of 1/25 degree.
    const float afElev[] = {dawn, 155.0f, dawn, 25.0f, dusk, 155.0f, dusk, 25.0f};
    // The angle climbs from 25 at dawn to 155 at dusk and repeats that climb overnight. The jumps
    // back to 25 fall where the intensity below is 0, so they do not show.
    float e = InterpolateValueByHour(afElev, 4);
    e = std::trunc(e * 25.0f) / 25.0f;
    L.m_fSunElevation = e;

    // Zero all night, 1 from 0.3 hours after dawn, through a tuned key, back to 1 at 0.3 hours
    // before dusk. T(43) must lie between those two hours to keep the keys in order.
    const float afInt[] = {dawn - 0.3f, 0.0f, dawn, 0.0f, dawn, 0.0f, dawn + 0.3f, 1.0f, T(43), T(44),
                           dusk - 0.3f, 1.0f, dusk, 0.0f, dusk, 0.0f, dusk + 0.3f, 0.0f};
    const float I0 = InterpolateValueByHour(afInt, 9);
    L.m_fSunIntensity = I0;

    // Set 35 is used twice, so the colour holds from T(34) to T(45). The paired keys make it jump
    // at dawn and dusk, when the sun is dark.
    float afSun[7 * 5];
    SetKey(afSun + 0, T(7), 8);
    SetKey(afSun + 5, dawn, 18);
    SetKey(afSun + 10, dawn, 26);
    SetKey(afSun + 15, T(34), 35);
    SetKey(afSun + 20, T(45), 35);
    SetKey(afSun + 25, dusk, 46);
    SetKey(afSun + 30, dusk, 50);
    float Cs[4];
    InterpolateColorByHour(Cs, afSun, 7);

    // Dawn and dusk have one key each, so the ambient passes through them without a jump. The last
    // and first keys share set 12, which holds the colour steady from T(6) round to T(16).
    float afAmb[8 * 5];
    SetKey(afAmb + 0, T(16), 12);
    SetKey(afAmb + 5, dawn, 30);
    SetKey(afAmb + 10, T(17), 22);
    SetKey(afAmb + 15, T(34), 39);
    SetKey(afAmb + 20, T(45), 39);
    SetKey(afAmb + 25, T(58), 59);
    SetKey(afAmb + 30, dusk, 54);
    SetKey(afAmb + 35, T(6), 12);
    float Ca[4];
    InterpolateColorByHour(Ca, afAmb, 8);
    for (int c = 0; c < 4; ++c)
        m_aAmbientColor[c] = Ca[c];

    // Sun direction: the elevation turned about the heading's axis by the tilt.
    const float a = T(5) * 2.0f * 3.1415927f / 360.0f;
    const float ep = e * 2.0f * 3.1415927f / 360.0f;
    const float th = T(4) * 2.0f * 3.1415927f / 360.0f;
    const SVector3 v = {std::cos(ep) * std::cos(a), -std::sin(ep), std::cos(ep) * std::sin(a)};
    SVector3 u;
    DirectionFromHeading(u, a);
    const float c = std::cos(th), s = std::sin(th);
    // Rodrigues' rotation about u by th, written out for u.y = 0; it needs u to be a horizontal
    // unit vector.
    const SVector3 w = {
        (c + u.x * u.x * (1 - c)) * v.x + (-s * u.z) * v.y + (u.x * u.z * (1 - c)) * v.z,
        (s * u.z) * v.x + c * v.y + (-s * u.x) * v.z,
        (u.x * u.z * (1 - c)) * v.x + (s * u.x) * v.y + (c + u.z * u.z * (1 - c)) * v.z,
    };
    // Rounding may push w.y slightly past 1, where asin gives NaN.
    const float fWy = std::fmax(-1.0f, std::fmin(1.0f, w.y));
    const float fVertical = -std::asin(fWy) * 57.295776f * kDegToLight;

    // Storm blend.
    const float st = GetStormAmount();
    // A full storm limits the sun to 0.5 but never raises a weaker one. An intensity of 1 at storm
    // 0.4 becomes 0.8.
    const float I0s = I0 + (std::fmin(I0, 0.5f) - I0) * st;
    float Css[4];
    const float g = (0.3f * Cs[0] + 0.59f * Cs[1] + 0.11f * Cs[2]) * 0.5f;
    for (int k = 0; k < 3; ++k)
        Css[k] = Cs[k] + (g - Cs[k]) * st;
    Css[3] = Cs[3] * (1.0f - st);
    float Cas[4];
    // The ambient goes only 70% of the way to its grey, so some tint survives a full storm.
    const float g2 = (0.3f * Ca[0] + 0.59f * Ca[1] + 0.11f * Ca[2]) * 0.85f;
    for (int k = 0; k < 3; ++k)
        Cas[k] = Ca[k] + (g2 - Ca[k]) * st * 0.7f;
    Cas[3] = Ca[3] * (1.0f - 0.7f * st);

    for (int k = 0; k < 4; ++k)
    {
        L.m_afAmbient[k] = Cas[k] * 0.25f;
        L.m_afSecondaryAmbient[k] = Cas[k];
    }
    SarvelEngine::SetAmbientColor(L.m_afAmbient);
    SarvelEngine::SetSecondaryAmbientColor(L.m_afSecondaryAmbient);

    SDirLightValues& S0 = L.m_aDirLights[0];
    S0.m_fAngleY = fVertical;
    S0.m_fIntensity = I0s;
    for (int k = 0; k < 4; ++k)
        S0.m_afColor[k] = Css[k];
    SVector3 n = {w.x, 0.0f, w.z};
    const float fLen = std::sqrt(n.x * n.x + n.z * n.z);
    if (fLen > 0.0f)
        n = {n.x / fLen, 0.0f, n.z / fLen};
    const float H = HeadingFromDirection(n);
    S0.m_fAngleXZ = (6.2831855f - H + 90.0f) * 57.295776f / 360.0f * 6.28f;
    for (int k = 0; k < 4; ++k)
        m_aSunColor[k] = I0s < 1.0f ? Css[k] * I0s : Css[k];
    SDirLightValues& S1 = L.m_aDirLights[1];
    SDirLightValues& S2 = L.m_aDirLights[2];
    S1.m_fAngleXZ = (T(5) + 60.0f) * kDegToLight;
    S2.m_fAngleXZ = (T(5) - 120.0f) * kDegToLight;
    S1.m_fIntensity = S2.m_fIntensity = 1.0f;
    for (int k = 0; k < 4; ++k)
        S1.m_afColor[k] = S2.m_afColor[k] = Cas[k];
    // 60 degrees in the lights' unit: 60 / 360 * 6.28.
    S1.m_fAngleY = 1.0466667f;
    S2.m_fAngleY = 0.0f;

    // Fog: six keys over the four groups (start, end, red, green, blue, alpha).
    const int aGroup[6] = {75, 81, 63, 63, 69, 75};
    // Group 75 stands on both edges of the day and group 63 on both edges of the night, so the fog
    // changes only within 1.5 hours of dawn and dusk.
    const float aHour[6] = {dusk - 1.5f, dusk, dusk + 1.5f, dawn - 1.5f, dawn, dawn + 1.5f};
    float afStart[12], afEnd[12], afCol[30];
    for (int k = 0; k < 6; ++k)
    {
        const int G = aGroup[k];
        afStart[k * 2] = afEnd[k * 2] = afCol[k * 5] = aHour[k];
        afStart[k * 2 + 1] = T(G);
        afEnd[k * 2 + 1] = T(G + 1);
        for (int q = 0; q < 4; ++q)
            afCol[k * 5 + 1 + q] = T(G + 2 + q);
    }
    const float S = InterpolateValueByHour(afStart, 6);
    const float E = InterpolateValueByHour(afEnd, 6);
    float Cf[4];
    InterpolateColorByHour(Cf, afCol, 6);
    SFogSettings& F = L.m_Fog;
    // At full storm the fog runs from 1500 to 3000; at half storm a start of 500 becomes 1000.
    F.m_fFogMin = S + (1500.0f - S) * st;
    F.m_fFogMax = E + (3000.0f - E) * st;
    for (int k = 0; k < 3; ++k)
        F.m_anFogColor[k] = uint8_t(std::fmax(0.0f, std::fmin(255.0f, std::trunc((Cf[k] + (0.4862745f - Cf[k]) * st) * 255.0f))));
    F.m_anFogColor[3] = uint8_t(std::fmax(0.0f, std::fmin(255.0f, std::trunc((Cf[3] + (0.6666667f - Cf[3]) * st) * 255.0f))));
    g_FogSettings = F;

    if (s_pfnHandOff != nullptr)
        s_pfnHandOff(L);
}

// --- effects manager steps ---------------------------------------------------

void CreateDayNightClock()
{
    // The old clock goes first, so its destructor clears the pointer before the new constructor
    // sets it.
    delete g_pDayNightClock;
    new CDayNightClock();
}

void DestroyDayNightClock()
{
    delete g_pDayNightClock;
    // The materials go back to a clear day until the next level's clock runs.
    ResetMaterialEnvironment();
}
