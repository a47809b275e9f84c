/*
 * Steps the weather through a fixed ring of six states and turns the progress of each into rain,
 * cloud, skin wetness, water level and cloud shade. The host or an offline game picks each next
 * state, its times and the lightning strikes, and sends them as instance messages; a client plays
 * the ramps with the times it was sent. Strikes arrive as messages too and become timed effects,
 * which in turn spawn short flash effects with a light. The weather object owns the kind deck and
 * the lightning object, and is reached through g_pFxMeteo, so CreateMeteo must run before a save
 * is read.
 */
#include "fx/weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "media/play_sound.h"
#include "media/sound_manager.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_light.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "script/general_vars.h"
#include "EngineExtensions/2D/sprite2d.h"

CFX_Meteo* g_pFxMeteo = nullptr;
CFX_Meteo_Lightning* g_pFxLightning = nullptr;

namespace
{
// A null sound or drawing hook falls back to the game's own call. The accumulator hooks have no
// fallback: without them a strike gets a random point and no target.
SWeatherHooks s_Hooks;

float T(int n)
{
    return GetGeneralVar(n);
}
// a + u (b - a) with a fresh u.
float R(float a, float b)
{
    // The bounds may come in either order, since the result lies between them both ways.
    // LongestStateDuration therefore takes the larger of each pair.
    return a + RandomUnit() * (b - a);
}
float R(float b)
{
    return RandomUnit() * b;
}

// The rate is the share of the full range covered per unit of time: 1/30 takes a value from 1 to 0
// in 30 seconds, and the clamp stops it at the ends.
void Ramp(float& p_rValue, bool p_bDown, float p_fRate)
{
    p_rValue += g_fFxTimeStep * p_fRate * (p_bDown ? -1.0f : 1.0f);
    p_rValue = std::clamp(p_rValue, 0.0f, 1.0f);
}

SSoundVoice* PlayLoop(int32_t p_nId, float p_fVolume)
{
    if (s_Hooks.m_pfnPlayLoop != nullptr)
        return s_Hooks.m_pfnPlayLoop(p_nId, p_fVolume);
    return PlayGameSound2DLooped(p_nId, p_fVolume, 0.0f, 1.0f, -1.0f);
}
void SetLoopVolume(SSoundVoice* p_pVoice, float p_fVolume)
{
    if (s_Hooks.m_pfnSetVolume != nullptr)
        s_Hooks.m_pfnSetVolume(p_pVoice, p_fVolume);
    else
        SetGameSoundVolume(p_pVoice, p_fVolume);
}
void StopLoop(SSoundVoice* p_pVoice)
{
    if (s_Hooks.m_pfnStopLoop != nullptr)
        s_Hooks.m_pfnStopLoop(p_pVoice);
    else
        StopGameSound(p_pVoice, 0.1f);
}
// Returns the sound's length, or a negative number when no voice was obtained; Thunder relies on
// that sign to try again.
float PlayThunder(int32_t p_nId, float p_fVolume, float p_fPan)
{
    if (s_Hooks.m_pfnPlayThunder != nullptr)
        return s_Hooks.m_pfnPlayThunder(p_nId, p_fVolume, p_fPan);
    SSoundVoice* pVoice = PlayGameSound2D(p_nId, p_fVolume, p_fPan, 1.0f);
    return pVoice != nullptr ? pVoice->m_fDuration : -1.0f;
}

// Copies the bits without converting the number, so a float survives exactly in the integer words
// of the record.
float Word(const SMeteoSaveRecord& r, int i)
{
    float f;
    std::memcpy(&f, &r.m_anWords[i], 4);
    return f;
}
void SetWord(SMeteoSaveRecord& r, int i, float f)
{
    std::memcpy(&r.m_anWords[i], &f, 4);
}
// This pair carries floats through the integer fields of SMeteoIntPair bit for bit.
float Bits(int32_t n)
{
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}
int32_t Bits(float f)
{
    int32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

// How long a lasting rain holds (a developer's run option).
constexpr float kLastingRainSeconds = 1.0e7f;

// The longest a state can last with the tuning's ranges, in seconds: what a
// save or the host can rightly carry.
float LongestStateDuration(int32_t p_nState)
{
    const auto M = [](int a, int b) { return std::max(T(a), T(b)); };
    // A negative tail can only shorten a state, so it adds nothing to the upper bound.
    const auto P = [](int a) { return std::max(T(a), 0.0f); };
    float f = 0.0f;
    switch (p_nState)
    {
    case e_Meteo_Sunny: f = M(332, 333); break;
    case e_Meteo_Cloudy: f = M(334, 335) + P(336); break;
    case e_Meteo_Stormy: f = M(337, 338) + P(339); break;
    case e_Meteo_Rain:
        // Rain draws its ramp and its duration separately, and the duration already includes the
        // ramp. The limit must fit either one, so it is the larger of the two and not their sum.
        f = std::max(M(340, 341), M(342, 343));
        if (DoesWeatherStartRaining())
            f = std::max(f, kLastingRainSeconds);
        break;
    case e_Meteo_EndStorm: f = M(344, 345) + P(346); break;
    case e_Meteo_EndClouds: f = M(347, 348); break;
    default: break;
    }
    // A tuning value that is negative or not finite gives 0, which keeps the bounds
    // LimitStateTimes passes to clamp in order.
    return std::isfinite(f) && f > 0.0f ? f : 0.0f;
}
} // namespace

SWeatherHooks& GetWeatherHooks()
{
    return s_Hooks;
}

void ResetWeatherHooks()
{
    s_Hooks = SWeatherHooks();
}

void SMeteoSaveRecord::Reset(SMeteoSaveRecord& r)
{
    for (int i = 0; i < 10; ++i)
        r.m_anWords[i] = 0;
    // In the order used by WriteSave, words 10 and 11 are the state's duration and ramp length.
    SetWord(r, 10, 1.0f);
    SetWord(r, 11, 1.0f);
}

SMeteoStatePayload::SMeteoStatePayload()
{
    AddField(&m_nState, sizeof(m_nState), &m_NodeState);
    AddField(&m_fRampLength, sizeof(m_fRampLength), &m_NodeRamp);
    AddField(&m_fDuration, sizeof(m_fDuration), &m_NodeDuration);
    AddField(&m_nKind, sizeof(m_nKind), &m_NodeKind);
    AddField(&m_fStormStart, sizeof(m_fStormStart), &m_NodeStorm);
}

SDayClockSyncPayload::SDayClockSyncPayload()
{
    AddField(m_afRecord, sizeof(m_afRecord), &m_NodeRecord);
}

SMeteoIntPair::SMeteoIntPair()
{
    AddField(&m_nA, sizeof(m_nA), &m_NodeA);
    AddField(&m_nB, sizeof(m_nB), &m_NodeB);
}

SLightningStrikePayload::SLightningStrikePayload()
{
    AddField(m_afPoint, sizeof(m_afPoint), &m_NodePoint);
    AddField(&m_bDirect, sizeof(m_bDirect), &m_NodeDirect);
    AddField(&m_nTarget, sizeof(m_nTarget), &m_NodeTarget);
}

// --- index deck --------------------------------------------------------------

CIndexDeck::CIndexDeck(int32_t p_nCount) : m_nCount(std::clamp(p_nCount, 1, 8))
{
    Shuffle();
}

void CIndexDeck::Shuffle()
{
    for (int32_t i = 0; i < m_nCount; ++i)
        m_aIndices[i] = i;
    // Each slot swaps with one at or below it, itself included, so an index may stay where it is.
    for (int32_t i = m_nCount - 1; i > 0; --i)
        std::swap(m_aIndices[i], m_aIndices[RandomInt(i + 1)]);
    m_nNext = 0;
}

// Deals each index once before reshuffling. With three kinds, the same one can come twice in a row
// only across a reshuffle, and at most four other draws separate two of its turns.
int32_t CIndexDeck::Draw()
{
    if (m_nNext >= m_nCount)
        Shuffle();
    return m_aIndices[m_nNext++];
}

// --- weather -----------------------------------------------------------------

CFX_Meteo::CFX_Meteo()
{
    g_pFxMeteo = this;
    m_pKindDeck = new CIndexDeck(3);
    m_pLightning = new CFX_Meteo_Lightning();
    // Both times start far before any play time, meaning no heavy rain or storm yet. Reset leaves
    // them alone, so they have to be set here.
    m_fLastHeavyRainTime = -10000.0f;
    m_fStormStartTime = -10000.0f;
    Reset();
}

CFX_Meteo::~CFX_Meteo()
{
    if (m_pRainVoice != nullptr)
        StopLoop(m_pRainVoice);
    delete m_pKindDeck;
    delete m_pLightning;
    // The pointer is cleared only if it still names this object, so destroying an older instance
    // can't unhook a newer one.
    if (g_pFxMeteo == this)
        g_pFxMeteo = nullptr;
}

const char* CFX_Meteo::GetStateName(int32_t p_nState)
{
    static const char* const s_apszNames[6] = {"SOLEIL", "NUAGEUX", "ORAGEUX", "PLUIE", "FIN-ORAGEUX", "FIN-NUAGEUX"};
    return p_nState >= 0 && p_nState < 6 ? s_apszNames[p_nState] : "?";
}

void CFX_Meteo::Reset()
{
    m_fRain = m_fCloud = m_fSkinWetness = m_fWaterLevel = m_fCloudShade = 0.0f;
    m_afRendererCopies[0] = m_afRendererCopies[1] = m_afRendererCopies[2] = 0.0f;
    m_fThunderTimer = 0.0f;
    m_nRainKind = 0;
    EnterSunny();
    // This difficulty shortens the wait for bad weather. A story level starts in the clouds; any
    // other level starts in the sun with 800 seconds left: a drawn duration of 1000 starts at 200,
    // and one of 600 starts at -200.
    if (EnvIsBrankelDifficulty())
    {
        if (EnvIsStoryLevel())
        {
            m_nState = e_Meteo_Cloudy;
            m_fStateTime = 0.0f;
            m_fRampLength = R(T(334), T(335));
            m_fStateDuration = m_fRampLength + R(T(336));
        }
        else
            m_fStateTime = m_fStateDuration - 800.0f;
    }
    m_bFastForward = 0;
}

// Sets the state and its times without touching the visible amounts. The next steps zero rain and
// cloud at once, while skin wetness and water level go down gradually.
void CFX_Meteo::EnterSunny()
{
    m_nState = e_Meteo_Sunny;
    m_fStateTime = 0.0f;
    m_fStateDuration = m_fRampLength = R(T(332), T(333));
    m_bFastForward = 0;
}

void CFX_Meteo::EnterLastingRain()
{
    m_nState = e_Meteo_Rain;
    // A storm's rain, so the lightning strikes too.
    m_nRainKind = 1;
    m_fStormStartTime = EnvPlayTime();
    m_fStateTime = 0.0f;
    // GetRampProgress returns 1 for a zero ramp, so the rain is at full strength from the first
    // step instead of building up over the very long duration.
    m_fRampLength = 0.0f;
    m_fStateDuration = kLastingRainSeconds;
    m_fRain = m_fCloud = m_fCloudShade = 1.0f;
    m_bFastForward = 0;
    LogPrint("Weather: lasting rain from the start");
}

// Brings the times within what the current state's tuning allows and returns whether anything
// changed. The state must be set first, because the limit depends on it, and the times must be
// finite, which both callers ensure beforehand.
bool CFX_Meteo::LimitStateTimes()
{
    const float fLongest = LongestStateDuration(m_nState);
    const float fDuration = std::clamp(m_fStateDuration, 0.0f, fLongest);
    const float fRamp = std::clamp(m_fRampLength, 0.0f, fLongest);
    // A time below zero is kept, but no lower than minus the limit. With a limit of 600, a stored
    // -1000000 becomes -600, so the state ends after 1200 seconds at most.
    const float fTime = std::clamp(m_fStateTime, -fLongest, fDuration);
    if (fDuration == m_fStateDuration && fRamp == m_fRampLength && fTime == m_fStateTime)
        return false;
    LogPrint("Weather: state %s times %g/%g (ramp %g) out of range, limited to %g s", GetStateName(m_nState),
             double(m_fStateTime), double(m_fStateDuration), double(m_fRampLength), double(fLongest));
    m_fStateDuration = fDuration;
    m_fRampLength = fRamp;
    m_fStateTime = fTime;
    return true;
}

float CFX_Meteo::GetRampProgress() const
{
    // Written as a negated test so that a ramp length that is not a number also counts as a
    // finished ramp.
    if (!(m_fRampLength > 0.0f))
        return 1.0f;
    // A state time below 0 (only a save can hold one) counts as the ramp's start.
    const float r = m_fStateTime / m_fRampLength;
    return std::isfinite(r) ? std::clamp(r, 0.0f, 1.0f) : 1.0f;
}

// While the storm ends, this factor falls over the whole ramp, whereas m_fRain is gone halfway: at
// a quarter of the ramp the factor is 0.75 and m_fRain is 0.5.
float CFX_Meteo::GetRainFactor() const
{
    if (m_nState == e_Meteo_Rain)
        return m_fRain;
    if (m_nState == e_Meteo_EndStorm)
        return 1.0f - GetRampProgress();
    return 0.0f;
}

void CFX_Meteo::Update()
{
    // On a story level the machine stands still until quest 4 is done. The renderer copies and the
    // rain loop below are still refreshed from the values it holds.
    if (!EnvIsStoryLevel() || EnvIsQuestDone(4))
        StepStateMachine();
    AddDebugText("METEO rain %.02f -- cloud %.02f -- skinDiffuse %.02f -- water level %.02f --  clouds %.02f", m_fRain,
                 m_fCloud, m_fSkinWetness, m_fWaterLevel, m_fCloudShade);
    m_afRendererCopies[0] = m_fSkinWetness * 0.55f;
    m_afRendererCopies[1] = m_fWaterLevel;
    m_afRendererCopies[2] = m_fCloudShade;
    // The loop is started when rain appears, then only its volume follows. If no voice was
    // obtained the pointer stays null and the next update tries again.
    if (m_fRain > 0.0f)
    {
        if (m_pRainVoice != nullptr)
            SetLoopVolume(m_pRainVoice, m_fRain);
        else
            m_pRainVoice = PlayLoop(926, m_fRain);
    }
    else if (m_pRainVoice != nullptr)
    {
        StopLoop(m_pRainVoice);
        m_pRainVoice = nullptr;
    }
}

// Plays distant claps in the second half of the stormy ramp. There is no host test here, so each
// machine draws its own claps.
void CFX_Meteo::Thunder(float r)
{
    if (r <= 0.5f)
        return;
    m_fThunderTimer -= g_fFxTimeStep;
    if (m_fThunderTimer > 0.0f)
        return;
    const int32_t nId = 919 + RandomInt(7);
    const float fPan = 2.0f * RandomUnit() - 1.0f;
    const float fDuration = PlayThunder(nId, 1.0f, fPan);
    // The clip's length is added so claps don't overlap: after an 8 second clip, the next one
    // comes 13 to 18 seconds later. On failure the timer stays at or below zero and the next step
    // retries.
    if (fDuration >= 0.0f)
        m_fThunderTimer += 5.0f + 5.0f * RandomUnit() + fDuration;
}

void CFX_Meteo::StepStateMachine()
{
    // Time moves before the progress is read, so the amounts below match the end of this step.
    m_fStateTime += g_fFxTimeStep;
    const float r = GetRampProgress();
    const bool H = EnvIsHostOrOffline();
    AddDebugText("Meteo Status %s, Status Time %.1f, Status ChangeTime %.1f, Status Max Time %.1f",
                 GetStateName(m_nState), m_fStateTime, m_fRampLength, m_fStateDuration);
    switch (m_nState)
    {
    case e_Meteo_Sunny:
        m_fRain = m_fCloud = m_fCloudShade = 0.0f;
        Ramp(m_fSkinWetness, true, 1.0f / 30.0f);
        Ramp(m_fWaterLevel, true, 1.0f / 60.0f);
        break;
    case e_Meteo_Cloudy:
        m_fRain = m_fCloud = 0.0f;
        m_fCloudShade = r;
        Ramp(m_fSkinWetness, true, 1.0f / 30.0f);
        Ramp(m_fWaterLevel, true, 1.0f / 60.0f);
        break;
    case e_Meteo_Stormy:
        m_fRain = 0.0f;
        m_fCloud = r;
        m_fCloudShade = 1.0f;
        Ramp(m_fSkinWetness, true, 1.0f / 60.0f);
        Ramp(m_fWaterLevel, true, 1.0f / 60.0f);
        Thunder(r);
        break;
    case e_Meteo_Rain:
        m_fCloud = m_fCloudShade = 1.0f;
        // Kind 2 is a dry storm: full cloud and lightning, but no rain, so skin and water level
        // keep going down. Kind 0 is rain without lightning, and kind 1 has both.
        if (m_nRainKind == 2)
        {
            m_fRain = 0.0f;
            Ramp(m_fSkinWetness, true, 1.0f / 30.0f);
            Ramp(m_fWaterLevel, true, 1.0f / 90.0f);
        }
        else
        {
            m_fRain = r;
            Ramp(m_fSkinWetness, false, 0.1f);
            Ramp(m_fWaterLevel, false, 1.0f / 120.0f);
        }
        if (m_nRainKind != 0 && m_pLightning != nullptr)
            m_pLightning->Update();
        break;
    case e_Meteo_EndStorm:
        // Doubling the progress ends the rain halfway through the ramp, while the cloud needs all
        // of it: at 0.25 the rain is 0.5 and the cloud 0.75.
        m_fRain = m_nRainKind == 2 ? 0.0f : 1.0f - std::min(2.0f * r, 1.0f);
        m_fCloud = 1.0f - r;
        m_fCloudShade = 1.0f;
        // Skin stays fully wet as long as some rain falls, and starts to dry only after it has
        // stopped.
        if (m_fRain > 0.0f)
            m_fSkinWetness = 1.0f;
        else
            Ramp(m_fSkinWetness, true, 1.0f / 60.0f);
        Ramp(m_fWaterLevel, true, 1.0f / 120.0f);
        break;
    case e_Meteo_EndClouds:
        m_fRain = m_fCloud = 0.0f;
        m_fCloudShade = 1.0f - r;
        Ramp(m_fSkinWetness, true, 1.0f / 30.0f);
        Ramp(m_fWaterLevel, true, 1.0f / 90.0f);
        break;
    default:
        break;
    }
    // A client never changes state by itself. Its time may run past the duration, with the
    // progress held at 1, until the host's next state message arrives.
    if (H && m_fStateTime >= m_fStateDuration)
        Transition();
    if (m_fRain > 0.5f)
        m_fLastHeavyRainTime = EnvPlayTime();
    // Heavy cloud lowers the shade value again: cloud 0.5 gives 1.0, 0.75 gives 0.75 and 1.0 gives
    // 0.5. At 0.5 this meets the 1.0 set by the stormy state, so there is no jump. It must come
    // after the switch, which sets the shade first.
    if (m_fCloud > 0.5f)
        m_fCloudShade = 1.5f - m_fCloud;
}

void CFX_Meteo::Transition()
{
    const int32_t nFrom = m_nState;
    if (nFrom == e_Meteo_EndClouds)
    {
        EnterSunny();
        SendState();
        return;
    }
    // The next state is simply the next number, so the order of the state values is the order of
    // the weather.
    m_nState = nFrom + 1;
    m_fStateTime = 0.0f;
    // The cases name the state being left, but the times drawn in them belong to the state being
    // entered.
    switch (nFrom)
    {
    case e_Meteo_Sunny:
        m_fRampLength = R(T(334), T(335));
        m_fStateDuration = m_fRampLength + R(T(336));
        break;
    case e_Meteo_Cloudy:
        m_fRampLength = R(T(337), T(338));
        m_fStateDuration = m_fRampLength + R(T(339));
        break;
    case e_Meteo_Stormy:
        m_bFastForward = 0;
        m_fRampLength = R(T(340), T(341));
        // Here the ramp is not added to the duration: with a ramp of 30 and a duration of 120, the
        // rain builds during the first 30 of those 120 seconds.
        m_fStateDuration = R(T(342), T(343));
        m_nRainKind = m_pKindDeck->Draw();
        if (m_nRainKind == 1 || m_nRainKind == 2)
            m_fStormStartTime = EnvPlayTime();
        break;
    case e_Meteo_Rain:
        m_fRampLength = R(T(344), T(345));
        m_fStateDuration = m_fRampLength + R(T(346));
        break;
    case e_Meteo_EndStorm:
        m_fRampLength = m_fStateDuration = R(T(347), T(348));
        break;
    default:
        break;
    }
    // A fast-forward makes each state on the way last 3 seconds. It ends when rain begins, which
    // clears the flag above, or when EnterSunny clears it.
    if (m_bFastForward != 0 && m_nState != e_Meteo_Rain)
        m_fRampLength = m_fStateDuration = 3.0f;
    SendState();
}

// The elapsed time is not part of the payload, and the receiver restarts it at 0. This therefore
// has to be sent at the moment a state is entered.
void CFX_Meteo::SendState()
{
    if (!EnvIsHostOrOffline())
        return;
    SMeteoStatePayload p;
    p.m_nState = uint8_t(m_nState);
    p.m_fRampLength = m_fRampLength;
    p.m_fDuration = m_fStateDuration;
    p.m_nKind = uint8_t(m_nRainKind);
    p.m_fStormStart = m_fStormStartTime;
    SendInstanceMessage(GetInstanceRef(), kMeteoStateMessage, &p);
}

void CFX_Meteo::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    const bool bHost = EnvIsHostOrOffline();
    if (p_nType == kMeteoStateMessage)
    {
        if (bHost || p_pData == nullptr || p_nSize < 0)
            return;
        SMeteoStatePayload p;
        if (!p.Unpack(p_pData, uint32_t(p_nSize)))
        {
            LogPrint("CFX_Meteo : etat de taille %d refuse (%u attendus)", int(p_nSize), unsigned(p.GetDataSize()));
            return;
        }
        // A state or kind out of range, or times that are not numbers, would
        // stall the machine: the message is dropped.
        if (p.m_nState > 5 || p.m_nKind > 2 || !std::isfinite(p.m_fRampLength) || !std::isfinite(p.m_fDuration) ||
            !std::isfinite(p.m_fStormStart))
        {
            LogPrint("CFX_Meteo : etat refuse (%d, %d)", int(p.m_nState), int(p.m_nKind));
            return;
        }
        m_nState = p.m_nState;
        m_fRampLength = p.m_fRampLength;
        m_fStateDuration = p.m_fDuration;
        m_nRainKind = p.m_nKind;
        m_fStormStartTime = p.m_fStormStart;
        m_fStateTime = 0.0f;
        // Must follow the assignment of the new state, since the limit is looked up from it.
        LimitStateTimes();
    }
    else if (p_nType == kDayClockSyncMessage)
    {
        // Only the host sends the clock; a host never takes one.
        if (bHost || p_pData == nullptr || p_nSize < 0)
            return;
        SDayClockSyncPayload p;
        if (!p.Unpack(p_pData, uint32_t(p_nSize)))
        {
            LogPrint("Day/night clock: sync of %d bytes refused", int(p_nSize));
            return;
        }
        if (g_pDayNightClock != nullptr)
            g_pDayNightClock->ReadSyncRecord(p.m_afRecord);
    }
    else if (p_nType == kMeteoSpeedUpMessage)
    {
        if (!bHost)
            return;
        // The old time and ramp are kept before being overwritten, so a ramp under way keeps its
        // progress: 20 out of 50 becomes 1.2 out of 3, still 0.4. Sun and rain instead jump to 0.3
        // seconds before their end.
        const float t = m_fStateTime, c = m_fRampLength;
        m_fRampLength = 3.0f;
        m_fStateDuration = 3.0f;
        if (m_nState == e_Meteo_Sunny || m_nState == e_Meteo_Rain)
            m_fStateTime = 2.7f;
        else
            m_fStateTime = c > 0.0f ? t / c * 3.0f : 3.0f;
        m_bFastForward = 1;
        SMeteoIntPair p;
        // One duration is enough for the receiver, because ramp and duration are both 3 here; it
        // stores the value in both.
        p.m_nA = Bits(m_fStateTime);
        p.m_nB = Bits(m_fStateDuration);
        SendInstanceMessage(GetInstanceRef(), kMeteoFastForwardMessage, &p);
    }
    else if (p_nType == kMeteoFastForwardMessage)
    {
        if (bHost || p_pData == nullptr || p_nSize < 0)
            return;
        SMeteoIntPair p;
        if (!p.Unpack(p_pData, uint32_t(p_nSize)))
            return;
        const float fTime = Bits(p.m_nA), fDuration = Bits(p.m_nB);
        if (!std::isfinite(fTime) || !std::isfinite(fDuration))
            return;
        m_fStateTime = fTime;
        m_fStateDuration = m_fRampLength = fDuration;
        LimitStateTimes();
    }
}

void CFX_Meteo::WriteSave(SMeteoSaveRecord& r) const
{
    const float af[13] = {m_fRain,      m_fCloud,         m_fSkinWetness,         m_fWaterLevel,
                          m_fCloudShade, m_afRendererCopies[0], m_afRendererCopies[1], m_afRendererCopies[2],
                          0.0f,          m_fStateTime,     m_fStateDuration,       m_fRampLength,
                          m_fLastHeavyRainTime};
    for (int i = 0; i < 13; ++i)
        SetWord(r, i, af[i]);
    // Word 8 holds the state as an integer, replacing the 0.0 placeholder written by the loop.
    // ReadSave skips the same slot with a null pointer, so the two tables must keep the same
    // order.
    r.m_anWords[8] = uint32_t(m_nState);
    r.m_anWords[13] = uint32_t(m_nRainKind);
    SetWord(r, 14, m_fStormStartTime);
    for (int i = 15; i < 23; ++i)
        SetWord(r, i, -1.0f);
}

void CFX_Meteo::ReadSave(const SMeteoSaveRecord& r)
{
    float* apf[13] = {&m_fRain,      &m_fCloud,         &m_fSkinWetness,         &m_fWaterLevel,
                      &m_fCloudShade, &m_afRendererCopies[0], &m_afRendererCopies[1], &m_afRendererCopies[2],
                      nullptr,        &m_fStateTime,     &m_fStateDuration,       &m_fRampLength,
                      &m_fLastHeavyRainTime};
    for (int i = 0; i < 13; ++i)
        if (apf[i] != nullptr)
        {
            const float f = Word(r, i);
            *apf[i] = std::isfinite(f) ? f : 0.0f;
        }
    // The visible amounts are held to 0 to 1. The three renderer copies need no clamp, as Update
    // recomputes them from these.
    for (float* p : {&m_fRain, &m_fCloud, &m_fSkinWetness, &m_fWaterLevel, &m_fCloudShade})
        *p = std::clamp(*p, 0.0f, 1.0f);
    m_nState = int32_t(r.m_anWords[8]);
    const int32_t nKind = int32_t(r.m_anWords[13]);
    m_nRainKind = nKind >= 0 && nKind <= 2 ? nKind : 0;
    const float fStorm = Word(r, 14);
    m_fStormStartTime = std::isfinite(fStorm) ? fStorm : -10000.0f;
    m_bFastForward = 0;
    // A state outside the machine's six starts the sun again.
    if (m_nState < 0 || m_nState > 5)
        EnterSunny();
    else
        LimitStateTimes(); // a damaged record must not hold the weather for good
}

// --- lightning -------------------------------------------------------------

CFX_Meteo_Lightning::CFX_Meteo_Lightning() : m_fStrikeTimer(3.0f + 3.0f * RandomUnit())
{
    g_pFxLightning = this;
}

CFX_Meteo_Lightning::~CFX_Meteo_Lightning()
{
    if (g_pFxLightning == this)
        g_pFxLightning = nullptr;
}

// Runs only during a rain state of kind 1 or 2, so the timer stands still in other weather. Only
// the host counts down and picks the strikes.
void CFX_Meteo_Lightning::Update()
{
    if (!EnvIsHostOrOffline())
        return;
    m_fStrikeTimer -= g_fFxTimeStep;
    if (m_fStrikeTimer >= 0.0f)
        return;
    // Adding to the timer rather than setting it keeps the small overshoot, so strikes average 10
    // seconds apart, within 7 to 13.
    m_fStrikeTimer += 7.0f + 6.0f * RandomUnit();
    const SVector3 C = EnvPlayersCentre();
    SLightningStrikePayload p;
    int32_t nIndex = -1;
    SVector3 P = {0, 0, 0};
    const float fStorm = g_pFxMeteo != nullptr ? g_pFxMeteo->m_fStormStartTime : -10000.0f;
    if (s_Hooks.m_pfnPickAccumulator != nullptr && s_Hooks.m_pfnPickAccumulator(fStorm, &nIndex, &P))
    {
        p.m_afPoint[0] = P.x;
        p.m_afPoint[1] = P.y + 550.0f;
        p.m_afPoint[2] = P.z;
        p.m_bDirect = 1;
        const float dx = P.x - C.x, dy = P.y - C.y, dz = P.z - C.z;
        // The limit is 2000 squared, which avoids a square root. An accumulator farther than that
        // from the players' centre gets no bolt: the flashes are placed 2000 to 4000 away in its
        // direction instead.
        if (dx * dx + dy * dy + dz * dz > 4000000.0f)
        {
            float hx = dx, hz = dz;
            const float l = std::sqrt(hx * hx + hz * hz);
            // An accumulator straight above or below the centre has no horizontal direction. The
            // zeros then stay, and the flashes are placed right above the centre.
            if (l > 0.0f)
            {
                hx /= l;
                hz /= l;
            }
            const float fDist = 2000.0f + 2000.0f * RandomUnit();
            p.m_afPoint[0] = C.x + fDist * hx;
            p.m_afPoint[1] = C.y + 500.0f;
            p.m_afPoint[2] = C.z + fDist * hz;
            p.m_bDirect = 0;
        }
        // The target is kept even for a far strike, so the accumulator is still notified when the
        // strike ends.
        p.m_nTarget = int16_t(nIndex & 0xFFFF);
    }
    else
    {
        const float th = 6.28f * RandomUnit();
        const float fDist = 2000.0f + 2000.0f * RandomUnit();
        p.m_afPoint[0] = C.x + fDist * std::cos(th);
        p.m_afPoint[1] = C.y + 500.0f;
        p.m_afPoint[2] = C.z + fDist * std::sin(th);
        p.m_bDirect = 0;
        p.m_nTarget = -1;
    }
    LogPrint("Lightning: strike at (%.0f, %.0f, %.0f), %s, target %d", double(p.m_afPoint[0]), double(p.m_afPoint[1]),
             double(p.m_afPoint[2]), p.m_bDirect != 0 ? "a bolt" : "flashes only", int(p.m_nTarget));
    // Nothing is spawned here: the effect is built in OnInstanceMessage, from the message alone.
    SendInstanceMessage(GetInstanceRef(), kLightningStrikeMessage, &p);
}

void CFX_Meteo_Lightning::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    if (p_nType != kLightningStrikeMessage || p_pData == nullptr || p_nSize < 0)
        return;
    SLightningStrikePayload p;
    if (!p.Unpack(p_pData, uint32_t(p_nSize)))
        return;
    if (!std::isfinite(p.m_afPoint[0]) || !std::isfinite(p.m_afPoint[1]) || !std::isfinite(p.m_afPoint[2]))
        return;
    SFxTimedEffect* t = (g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr);
    if (t == nullptr)
        return;
    t->m_fLifeTime = 0.5f + 0.8f * RandomUnit();
    t->m_vPosition = {p.m_afPoint[0], p.m_afPoint[1], p.m_afPoint[2]};
    SLightningStrikeData& d = t->m_aEffectData.As<SLightningStrikeData>();
    // A zero timer makes the first flash come on the strike's first update.
    d.m_fFlashTimer = 0.0f;
    d.m_bDirect = p.m_bDirect != 0 ? 1 : 0;
    d.m_bFirstFlash = 1;
    d.m_pTarget = nullptr;
    // Only the host or an offline game records the target, since only there does
    // OnLightningStrikeEnd notify it.
    if (EnvIsHostOrOffline() && p.m_nTarget >= 0)
    {
        // The index comes from the wire: only an existing slot of the world's
        // table that holds an accumulator is taken.
        CVantorWorld* pWorld = g_pVantorWorld;
        CVantorInstance* pTarget = nullptr;
        if (pWorld != nullptr && size_t(p.m_nTarget) < pWorld->m_apInstances.size())
            pTarget = pWorld->m_apInstances[size_t(p.m_nTarget)];
        if (pTarget != nullptr && s_Hooks.m_pfnIsAccumulator != nullptr && s_Hooks.m_pfnIsAccumulator(pTarget))
            d.m_pTarget = pTarget;
    }
    t->m_pfnUpdate = &UpdateLightningStrike;
    t->m_pfnOnEnd = &OnLightningStrikeEnd;
}

namespace
{
// Data of one flash. The light is borrowed from the pool until ReleaseLightningFlash and is null
// if none was free; the texture is drawn once so that the bolt keeps its look for the whole flash.
struct SLightningFlashData
{
    SFxLight* m_pLight;
    uint8_t m_bDirect;
    int32_t m_nTexture;
};

void PlayThunderAt(const SVector3& P)
{
    const float af[3] = {P.x, P.y, P.z};
    float fPan = 0.0f, fGain = 0.0f;
    if (s_Hooks.m_pfnPlayThunder == nullptr)
        ComputeScreenPanAndGain(af, &fPan, &fGain);
    static const int32_t s_anIds[4] = {927, 1030, 1031, 1032};
    PlayThunder(s_anIds[RandomInt(4)], 2.0f, fPan);
}
} // namespace

// Plays the thunder once, then spawns a new flash each time the timer runs out, for as long as the
// strike lives.
void UpdateLightningStrike(SFxTimedEffect* t)
{
    SLightningStrikeData& d = t->m_aEffectData.As<SLightningStrikeData>();
    d.m_fFlashTimer -= g_fFxTimeStep;
    if (d.m_fFlashTimer > 0.0f)
        return;
    if (d.m_bFirstFlash != 0)
    {
        PlayThunderAt(t->m_vPosition);
        d.m_bFirstFlash = 0;
    }
    // This wait applies if no flash can be allocated below; otherwise the last line replaces it.
    d.m_fFlashTimer = 0.5f;
    const SVector3 P = t->m_vPosition;
    const uint8_t bDirect = d.m_bDirect;
    // The allocation may move the strike record: nothing of it is used after.
    SFxTimedEffect* f = (g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr);
    if (f == nullptr)
        return;
    f->m_fLifeTime = 0.3f + 0.2f * RandomUnit();
    // Re-find nothing: the strike's own timer only needs the flash's length.
    const float fFlashTimer = f->m_fLifeTime + 0.2f * RandomUnit();
    f->m_vPosition = P;
    SLightningFlashData& fd = f->m_aEffectData.As<SLightningFlashData>();
    fd.m_pLight = g_pFxLightPool != nullptr ? g_pFxLightPool->Acquire(0) : nullptr;
    if (fd.m_pLight != nullptr && fd.m_pLight->m_pLight != nullptr)
    {
        CSarvelInstanceLight* l = fd.m_pLight->m_pLight;
        l->m_fRange1 = 5000.0f;
        l->m_afColour[0] = 0.7f;
        l->m_afColour[1] = 0.7f;
        l->m_afColour[2] = 1.0f;
        l->m_fRange2 = 4000.0f;
        l->SetIntensity(3.0f);
        l->SetPosition(P.x, P.y, P.z, 1.0f);
    }
    fd.m_bDirect = bDirect;
    fd.m_nTexture = 66511 + RandomInt(4);
    f->m_pfnUpdate = &DrawLightningFlash;
    f->m_pfnOnEnd = &ReleaseLightningFlash;
    // Pools do not move records on allocation, only on removal: the strike
    // record is still where it was.
    d.m_fFlashTimer = fFlashTimer;
}

// Rises smoothly to 1 over the first tenth, then falls in a straight line to 0: 0.025 gives 0.125,
// 0.05 gives 0.5, 0.1 gives 1, and 0.55 gives 0.5 again.
float LightningFlashBrightness(float c)
{
    if (c < 0.1f)
    {
        const float x = c / 0.1f;
        return x <= 0.5f ? 2.0f * x * x : 1.0f - 2.0f * (1.0f - x) * (1.0f - x);
    }
    return 1.0f - (c - 0.1f) / 0.9f;
}

void DrawLightningFlash(SFxTimedEffect* f)
{
    SLightningFlashData& fd = f->m_aEffectData.As<SLightningFlashData>();
    const float b = std::clamp(LightningFlashBrightness(f->m_fLifeRatio), 0.0f, 1.0f);
    if (fd.m_pLight != nullptr && fd.m_pLight->m_pLight != nullptr)
        fd.m_pLight->m_pLight->SetIntensity(3.0f * b);
    // The alpha peaks at 108 out of 255, so the white-out never hides the picture completely. It
    // becomes the top byte of the sprite's colour.
    const int32_t nAlpha = int32_t(std::lround(108.0f * b));
    if (s_Hooks.m_pfnDrawFlash != nullptr)
        s_Hooks.m_pfnDrawFlash(nAlpha);
    else
        DrawSpriteWide(0.0f, 0.0f, 0, 1280.0f, 720.0f, (uint32_t(nAlpha) << 24) | 0x808080u, true, 1, false, 26,
                       false);
    if (fd.m_bDirect != 0)
    {
        // A direct strike's point lies 550 above its accumulator, so this puts the beam's point
        // 250 above it.
        const SVector3 C = {f->m_vPosition.x, f->m_vPosition.y - 300.0f, f->m_vPosition.z};
        DrawFxBeam(C, {0.0f, 1.0f, 0.0f}, 1100.0f, 1100.0f, fd.m_nTexture, false, false, 0xFF808080u, 0xFF808080u,
                   false, false, -1.0f);
    }
}

// Gives the light back to the pool. The pointer is nulled so that a second call does nothing.
void ReleaseLightningFlash(SFxTimedEffect* f)
{
    SLightningFlashData& fd = f->m_aEffectData.As<SLightningFlashData>();
    if (fd.m_pLight != nullptr)
        fd.m_pLight->Release();
    fd.m_pLight = nullptr;
}

// The struck target is told at the end of the strike, after the flashes, and only by the host or
// an offline game.
void OnLightningStrikeEnd(SFxTimedEffect* t)
{
    SLightningStrikeData& d = t->m_aEffectData.As<SLightningStrikeData>();
    LogPrint("Lightning: strike over");
    if (d.m_pTarget != nullptr && EnvIsHostOrOffline() && s_Hooks.m_pfnNotifyStruck != nullptr)
        s_Hooks.m_pfnNotifyStruck(d.m_pTarget);
}

// --- effects manager steps -----------------------------------------------------

namespace
{
// Kept outside the weather object so the choice outlives it. It starts the rain at the next
// CreateMeteo, but raises the rain limit in LongestStateDuration at once.
bool s_bStartRaining = false;
}

void SetWeatherStartsRaining(bool p_bRaining)
{
    s_bStartRaining = p_bRaining;
}

bool DoesWeatherStartRaining()
{
    return s_bStartRaining;
}

void CreateMeteo()
{
    // The old object goes first: its destructor clears g_pFxMeteo, then the constructor of the new
    // one sets it, which is why the result of new is not stored here.
    delete g_pFxMeteo;
    new CFX_Meteo();
    if (s_bStartRaining && g_pFxMeteo != nullptr)
        g_pFxMeteo->EnterLastingRain();
}

// The clock's record travels as a message to the weather object, whose OnInstanceMessage passes it
// on to the clock. Both must therefore exist, and a client gets false.
bool SendDayClockSync()
{
    if (g_pFxMeteo == nullptr || g_pDayNightClock == nullptr || !EnvIsHostOrOffline())
        return false;
    SDayClockSyncPayload p;
    g_pDayNightClock->WriteSyncRecord(p.m_afRecord);
    return SendInstanceMessage(g_pFxMeteo->GetInstanceRef(), kDayClockSyncMessage, &p);
}

void UpdateMeteo()
{
    if (g_pFxMeteo != nullptr)
        g_pFxMeteo->Update();
}

void DestroyMeteo()
{
    // The destructor also clears the pointer, so a second call deletes null and does nothing.
    delete g_pFxMeteo;
}

float GetMeteoRainAmount()
{
    return g_pFxMeteo != nullptr ? g_pFxMeteo->m_fRain : 0.0f;
}

// The record is 23 words of 4 bytes, 92 in all, copied in the machine's own byte order.
void WriteMeteoSave(uint8_t p_aRecord[92])
{
    SMeteoSaveRecord r;
    if (g_pFxMeteo != nullptr)
        g_pFxMeteo->WriteSave(r);
    else
        SMeteoSaveRecord::Reset(r);
    std::memcpy(p_aRecord, r.m_anWords, 92);
}

// Returns false and drops the record when no weather exists, so the object must be created before
// loading.
bool ReadMeteoSave(const uint8_t p_aRecord[92])
{
    if (g_pFxMeteo == nullptr)
        return false;
    SMeteoSaveRecord r;
    std::memcpy(r.m_anWords, p_aRecord, 92);
    g_pFxMeteo->ReadSave(r);
    return true;
}
