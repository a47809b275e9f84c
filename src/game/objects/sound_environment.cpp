/*
 * Turns the zones placed in a level and the hour of the day into ambient sound. Each zone links
 * itself into one global list in Init, and the first to do so also fills the shared sound table;
 * until then the table holds no shots and no loops, so UpdateAmbience has nothing to play.
 * UpdateAmbience reads the list, the table and the default environment, and keeps its weights,
 * voice and timers in the single mixer. CloseLevel drops the list, the mixer's state and the
 * default, but leaves the table filled for the next level.
 */
#include "game/objects/sound_environment.h"

#include <cmath>
#include <cstdio>

#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"
#include "render/engine/random.h"
#include "script/gameplay/level_services.h"

namespace
{
// Head of a list threaded through m_pNextZone. It does not own the zones.
CSoundEnvironment* g_pSoundZoneList = nullptr;
SAmbience g_aAmbience[kAmbienceCount];
bool g_bAmbienceFilled = false;
// A value outside 0 to 5 means no default: UpdateAmbience then leaves the missing weight
// unassigned.
int32_t g_nDefaultAmbience = 2;
SAmbienceMixer g_Mixer;

struct SAmbienceRow
{
    // First and last are both included. The pair -1, -2 is an empty range, since first is already
    // past last, and a loop of -1 is silence.
    int32_t m_nDayFirst, m_nDayLast, m_nDayLoop, m_nNightFirst, m_nNightLast, m_nNightLoop;
};
// Environment 3 has no sounds at all; environment 1 is quiet by night.
constexpr SAmbienceRow kAmbienceRows[kAmbienceCount] = {
    {175, 179, 173, 180, 183, 174},    {156, 161, 154, -1, -2, 154},      {164, 168, 162, 169, 170, 163},
    {-1, -2, -1, -1, -2, -1},          {1063, 1067, 1105, 1068, 1072, 1106}, {1095, 1099, 1107, 1100, 1104, 1108},
};

void FillShots(SAmbienceShot* p_aShots, int32_t* p_pCount, int32_t p_nFirst, int32_t p_nLast)
{
    *p_pCount = 0;
    for (int32_t n = p_nFirst; n <= p_nLast && *p_pCount < kAmbienceShotCapacity; ++n)
    {
        SAmbienceShot& s = p_aShots[(*p_pCount)++];
        s = SAmbienceShot();
        s.m_nSoundId = n;
        // The first wait is drawn between 1 and the maximum delay, so the shots do not all start
        // together. With a maximum of 60, a draw of 0.5 gives 1 + 0.5 * 59 = 30.5.
        s.m_fTimer = 1.0f + RandomUnit() * (s.m_fMaxDelay - 1.0f);
        NeedSound(n);
    }
}

void FillAmbienceTable()
{
    for (int32_t i = 0; i < kAmbienceCount; ++i)
    {
        const SAmbienceRow& r = kAmbienceRows[i];
        SAmbience& a = g_aAmbience[i];
        FillShots(a.m_aDayShots, &a.m_nDayShots, r.m_nDayFirst, r.m_nDayLast);
        FillShots(a.m_aNightShots, &a.m_nNightShots, r.m_nNightFirst, r.m_nNightLast);
        a.m_DayLoop = SAmbienceLoop{r.m_nDayLoop, 1.0f};
        a.m_NightLoop = SAmbienceLoop{r.m_nNightLoop, 1.0f};
        for (int32_t n : {r.m_nDayLoop, r.m_nNightLoop})
            if (n >= 0)
                NeedSound(n);
    }
}

// The step is time already scaled by weight and by day or night, so a faint environment plays its
// shots less often, not more quietly.
void StepShots(SAmbienceShot* p_aShots, int32_t p_nCount, float p_fStep)
{
    // Written as a negation so that a NaN step is refused too; subtracted from the timers, it
    // would stay in them.
    if (!(p_fStep > 0.0f))
        return;
    const SLevelObjectServices& s = GetLevelObjectServices();
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        SAmbienceShot& rShot = p_aShots[i];
        rShot.m_fTimer -= p_fStep;
        if (rShot.m_fTimer > 0.0f)
            continue;
        // Added to the timer, not assigned, so the overshoot counts toward the next wait: at -0.1
        // a delay of 40 leaves 39.9.
        rShot.m_fTimer += rShot.m_fMinDelay + RandomUnit() * (rShot.m_fMaxDelay - rShot.m_fMinDelay);
        if (s.m_fnPlaySound)
        {
            SGameSoundRequest Request;
            Request.m_b3D = false;
            Request.m_nSoundId = rShot.m_nSoundId;
            Request.m_fVolume = rShot.m_fVolume;
            Request.m_fPan = 2.0f * RandomUnit() - 1.0f;
            s.m_fnPlaySound(Request);
        }
    }
}
} // namespace

CSoundEnvironment::CSoundEnvironment() : CInstance_Game(true) {}

CSoundEnvironment::~CSoundEnvironment()
{
    // The whole list is dropped, not just this zone, so no link to a destroyed zone can be
    // followed.
    g_pSoundZoneList = nullptr;
    g_nDefaultAmbience = 2;
}

void CSoundEnvironment::Init()
{
    // The mixer is shared, so each zone's Init silences the bed and makes the next UpdateAmbience
    // choose again.
    if (g_Mixer.m_nVoice >= 0)
        PlacedStopSound(g_Mixer.m_nVoice, 0.0f);
    g_Mixer.m_nVoice = -1;
    g_Mixer.m_nPlayingId = -1;
    g_Mixer.m_fFadeTime = g_Mixer.m_fSwitchTime = 0.0f;
    if (!g_bAmbienceFilled)
    {
        g_bAmbienceFilled = true;
        FillAmbienceTable();
    }
    CInstance_Game::Init();
    // Must run once per zone for each life of the list: linking the head a second time would make
    // it its own successor, and GetAmbienceDistance would loop for ever.
    m_pNextZone = g_pSoundZoneList;
    g_pSoundZoneList = this;
    m_nEnvironment = 1;
    // The rectangle lies in the two axes other than the zone's vertical one.
    int32_t nUp = 0;
    // Element 1 of a row is its world height part, so the row with the largest one is the vertical
    // axis. On a tie the lower row stays.
    for (int32_t i = 1; i < 3; ++i)
        if (std::fabs(m_aafRotation[i][1]) > std::fabs(m_aafRotation[nUp][1]))
            nUp = i;
    // The two rows left over, in rising order: vertical 0 gives 1 and 2, vertical 1 gives 0 and 2,
    // vertical 2 gives 0 and 1.
    m_nAxisX = nUp == 0 ? 1 : 0;
    m_nAxisY = nUp == 2 ? 1 : 2;
    // The half sizes must be taken before the scale is collapsed below. A scale of 2.5 gives a
    // half size of 500.
    m_fHalfX = m_afScale[m_nAxisX] * 200.0f;
    m_fHalfY = m_afScale[m_nAxisY] * 200.0f;
    m_fHalfZ = m_afScale[nUp] * 200.0f;
    m_afScale[0] = m_afScale[1] = m_afScale[2] = 0.000001f;
    // For a unit row, 0.8 is a tilt of about 37 degrees. The zone is only reported and stays in
    // the list.
    if (std::fabs(m_aafRotation[nUp][1]) < 0.8f)
        LevelObjectReport("CVirtualNpcSpawner : ne pas coucher les virtuals de spawn, le calcul de distance par rapport "
                          "aux bords sera incorrect");
}

bool CSoundEnvironment::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kSoundEnvironmentMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    const int32_t n = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : 1;
    // 7 lies outside the table's 0 to 5, so UpdateAmbience never asks for such a zone and it gets
    // no weight.
    m_nEnvironment = n == 3 ? 7 : n;
    return false;
}

// The offset is projected on the rectangle's two axes and folded to one quadrant by the absolute
// values. With half sizes 500 and 300, a point at 800 and 700 is 300 and 400 outside, giving
// 250000, a distance of 500. Inside, the result is 0.
float CSoundEnvironment::GetDistanceSq(const SVector3& p_rPoint) const
{
    const SVector3 d = PlacedSub(p_rPoint, m_vPosition);
    const float* a0 = m_aafRotation[m_nAxisX];
    const float* a1 = m_aafRotation[m_nAxisY];
    const float u0 = std::fabs(d.x * a0[0] + d.y * a0[1] + d.z * a0[2]);
    const float u1 = std::fabs(d.x * a1[0] + d.y * a1[1] + d.z * a1[2]);
    const float e = std::max(0.0f, u0 - m_fHalfX);
    const float g = std::max(0.0f, u1 - m_fHalfY);
    if (u0 < m_fHalfX)
        return g * g;
    if (u1 < m_fHalfY)
        return e * e;
    return e * e + g * g;
}

void CSoundEnvironment::SetDefaultAmbience(int32_t p_nEnvironment)
{
    g_nDefaultAmbience = p_nEnvironment;
}

int32_t CSoundEnvironment::GetDefaultAmbience()
{
    return g_nDefaultAmbience;
}

const SAmbience& CSoundEnvironment::GetAmbience(int32_t p_nEnvironment)
{
    // An empty ambience for indices out of range, so the returned reference is always valid.
    static const SAmbience s_None;
    return p_nEnvironment >= 0 && p_nEnvironment < kAmbienceCount ? g_aAmbience[p_nEnvironment] : s_None;
}

SAmbienceMixer& CSoundEnvironment::GetMixer()
{
    return g_Mixer;
}

float CSoundEnvironment::GetAmbienceDistance(const SVector3& p_rPoint, int32_t p_nEnvironment)
{
    // Without a matching zone the root is about 31623, far beyond kAmbienceRange, so the weight
    // comes out as 0.
    float fBest = 1e9f;
    for (CSoundEnvironment* p = g_pSoundZoneList; p != nullptr; p = p->m_pNextZone)
        if (p->m_nEnvironment == p_nEnvironment)
            fBest = std::min(fBest, p->GetDistanceSq(p_rPoint));
    return std::sqrt(fBest);
}

// 0 is full day and 1 full night, with a ramp two hours wide centred on dawn and on dusk. With
// dawn at 6 and dusk at 20, noon gives 0, 6.5 gives 0.25, 20.5 gives 0.75 and 23 gives 1.
float CSoundEnvironment::GetNightFactor()
{
    const SPlacedObjectHooks& h = GetPlacedObjectHooks();
    const float fHour = h.m_fnHour ? h.m_fnHour() : 12.0f;
    const float fDawn = PlacedTuning("heure aube", 6.0f);
    const float fDusk = PlacedTuning("heure crepuscule", 20.0f);
    // A NaN would fail every comparison below and end as full night; day is chosen instead.
    if (!std::isfinite(fHour) || !std::isfinite(fDawn) || !std::isfinite(fDusk))
        return 0.0f;
    if (fHour > fDawn + 1.0f && fHour < fDusk - 1.0f)
        return 0.0f;
    if (fHour > fDawn - 1.0f && fHour < fDawn + 1.0f)
        return 1.0f - (fHour - (fDawn - 1.0f)) / 2.0f;
    if (fHour > fDusk - 1.0f && fHour < fDusk + 1.0f)
        return 1.0f - (fDusk + 1.0f - fHour) / 2.0f;
    return 1.0f;
}

void CSoundEnvironment::UpdateAmbience()
{
    SPlacedObjectHooks& h = GetPlacedObjectHooks();
    const float dt = PlacedTimeStep();
    SVector3 vPoint{0, 0, 0};
    // Without a usable target the point is put far from the zones, which hands the weight to the
    // default environment.
    if (!h.m_fnCameraTarget || !h.m_fnCameraTarget(&vPoint) || !PlacedIsFinite(vPoint))
        vPoint = SVector3{1e9f, 0, 1e9f};
    float* w = g_Mixer.m_afWeights;
    // Linear falloff: 1 inside a zone, 0.75 at 250 from its edge, 0 from 1000 on.
    for (int32_t i = 0; i < kAmbienceCount; ++i)
        w[i] = 1.0f - std::min(1.0f, GetAmbienceDistance(vPoint, i) / kAmbienceRange);
    const float n = GetNightFactor();
    char szLine[48];
    std::snprintf(szLine, sizeof(szLine), "NIGHT PERCENT %3.0f%%", double(100.0f * n));
    PlacedDebugText(szLine);
    const bool bDefault = g_nDefaultAmbience >= 0 && g_nDefaultAmbience < kAmbienceCount;
    // The default's own zones are ignored: it receives only what the others leave.
    if (bDefault)
        w[g_nDefaultAmbience] = 0.0f;
    float s = 0.0f;
    for (int32_t i = 0; i < kAmbienceCount; ++i)
        s += w[i];
    // Weights 0.3 and 0.2 leave 0.5 to the default. Weights 1 and 0.6 leave it nothing and are
    // scaled to 0.625 and 0.375. The division is reached only with a sum of at least 1, so never
    // with zero.
    if (s < 1.0f)
    {
        if (bDefault)
            w[g_nDefaultAmbience] = 1.0f - s;
    }
    else
        for (int32_t i = 0; i < kAmbienceCount; ++i)
            w[i] /= s;

    for (int32_t i = 0; i < kAmbienceCount; ++i)
    {
        if (!(w[i] > 0.0f))
            continue;
        SAmbience& a = g_aAmbience[i];
        // With weight 0.5 and night 0.25, day timers run at 0.375 of real speed, so a delay of 30
        // s lasts 80 s.
        StepShots(a.m_aDayShots, a.m_nDayShots, dt * w[i] * (1.0f - n));
        StepShots(a.m_aNightShots, a.m_nNightShots, dt * w[i] * n);
    }

    if (!(PlacedGameTime() > 1.0f))
        return;
    int32_t nDominant = -1;
    float fBest = 0.0f;
    // The strict comparison keeps the lowest index on a tie, and nDominant stays -1 when no weight
    // is positive.
    for (int32_t i = 0; i < kAmbienceCount; ++i)
        if (w[i] > fBest)
        {
            fBest = w[i];
            nDominant = i;
        }
    int32_t nLoop = -1;
    float fVolume = 1.0f;
    if (nDominant >= 0)
    {
        const SAmbienceLoop& rLoop = n > 0.5f ? g_aAmbience[nDominant].m_NightLoop : g_aAmbience[nDominant].m_DayLoop;
        nLoop = rLoop.m_nSoundId;
        fVolume = rLoop.m_fVolume;
    }
    // Sound ids are compared, not environments, so environment 1, whose day and night loops are
    // both 154, plays on through dusk.
    if (nLoop == g_Mixer.m_nPlayingId)
        g_Mixer.m_fSwitchTime = 0.0f;
    else
    {
        // Counts the time the wanted loop differs from the playing one. A change from one
        // candidate to another during the wait does not restart it.
        g_Mixer.m_fSwitchTime += dt;
        if (g_Mixer.m_fSwitchTime > kAmbienceSwitchTime)
        {
            if (g_Mixer.m_nVoice >= 0)
                PlacedStopSound(g_Mixer.m_nVoice, kAmbienceFadeTime);
            g_Mixer.m_nVoice = -1;
            g_Mixer.m_fFadeTime = 0.0f;
            // Recorded even for silence or when no voice was obtained, so the same loop is not
            // started again each frame.
            g_Mixer.m_nPlayingId = nLoop;
            if (nLoop != -1)
            {
                g_Mixer.m_nVoice = PlacedPlayLoop2D(nLoop, 1.0f);
                g_Mixer.m_fTargetVolume = fVolume;
            }
        }
    }
    const float fPrevious = g_Mixer.m_fFadeTime;
    g_Mixer.m_fFadeTime += dt;
    // Testing the time before this frame lets the frame that crosses 3 s still write the full
    // volume; after that the calls stop. A new voice passes here in the same call that starts it,
    // so its volume of 1 is at once replaced by the start of the ramp. At 1.5 s it is at half.
    if (g_Mixer.m_nVoice >= 0 && fPrevious / kAmbienceFadeTime < 1.0f)
        PlacedSetSoundVolume(g_Mixer.m_nVoice,
                             g_Mixer.m_fTargetVolume * std::min(1.0f, g_Mixer.m_fFadeTime / kAmbienceFadeTime));
}

void CSoundEnvironment::CloseLevel()
{
    if (g_Mixer.m_nVoice >= 0)
        PlacedStopSound(g_Mixer.m_nVoice, 0.0f);
    g_Mixer = SAmbienceMixer();
    g_pSoundZoneList = nullptr;
    g_nDefaultAmbience = 2;
}
