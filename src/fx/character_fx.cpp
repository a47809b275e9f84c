/*
 * Runs three effects tied to a character's bones: rain splashes, electric shock and fire. Bones
 * are added by name first, up to kFxCharacterBones for each effect, and each update then asks the
 * owner for their current matrices. Splashes keep their own particles and draw them directly,
 * shock arcs go into the shared pool with their own draw function, and fire runs one emitter per
 * bone. The loop sounds of all fires count against one shared limit. Characters are reached
 * through the callbacks in s_List, which QueueRainSplashJobs walks to start the splash updates.
 */
#include "fx/character_fx.h"

#include <cmath>
#include <cstring>

#include "fx/day_night_clock.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/rain_fx.h"
#include "fx/weather.h"
#include "media/play_sound.h"
#include "platform/angles.h"
#include "platform/game_clock.h"
#include "platform/job_manager.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_light.h"
#include "script/gameplay/loop_sound_table.h"

namespace
{
// A drop shows for this first part of its cycle and stays hidden for the rest of the period.
constexpr float kSplashShownTime = 0.4f;
constexpr int32_t kMaxSplashParticles = 64;

SFxCharacterList s_List;
// Loop sounds now held by all fires together. Each fire adds one when it gets a slot and takes one
// off in StopSound.
int32_t s_nFireSoundCount = 0;

uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

// The fourth column of the bone matrix holds its position.
SVector3 BonePosition(const IFxCharacter* p_pOwner, int32_t p_nBone)
{
    const SMatrix34 m = p_pOwner->GetFxBoneMatrix(p_nBone);
    return {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
}

// The point moved the distance toward the camera of the first view (kept when
// they coincide).
SVector3 TowardCamera(const SVector3& p, float p_fDistance)
{
    SVector3 c = {0, 0, 0};
    GetFxViewCameraPosition(0, &c);
    const SVector3 d = {c.x - p.x, c.y - p.y, c.z - p.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated test so that a NaN length also returns the point unchanged.
    if (!(l > 0.0f))
        return p;
    const float k = p_fDistance / l;
    return {p.x + d.x * k, p.y + d.y * k, p.z + d.z * k};
}

// Filled once at the spawn. Position and direction are copies, so an arc stays where it appeared
// even if the bone moves on.
struct SArcData
{
    SVector3 m_vDirection;
    float m_fSize;
    int32_t m_nTexture;
    uint8_t m_bFlipU;
    uint8_t m_bFlipV;
};

float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
} // namespace

// Handed out by reference so that the two callbacks can be filled in from outside.
SFxCharacterList& GetFxCharacterList()
{
    return s_List;
}

// Reports zero unless both callbacks are set, so a loop up to this count can rely on m_pfnGet
// being there.
int32_t GetFxCharacterCount()
{
    return s_List.m_pfnCount != nullptr && s_List.m_pfnGet != nullptr ? s_List.m_pfnCount() : 0;
}

IFxCharacter* GetFxCharacter(int32_t p_nIndex)
{
    return s_List.m_pfnGet != nullptr ? s_List.m_pfnGet(p_nIndex) : nullptr;
}

// --- Rain splashes ---------------------------------------------------------

SCharacterRainSplash::~SCharacterRainSplash()
{
    delete[] m_pBones;
    for (SFxParticle*& p : m_apParticles)
    {
        delete[] p;
        p = nullptr;
    }
}

void SCharacterRainSplash::AddBone(const char* p_szBone, float p_fHeightOffset, int32_t p_nParticles)
{
    // A table of ten: an eleventh bone, an unknown bone (its lookups would read
    // outside the skeleton) or a count that is no count is left out.
    if (m_pOwner == nullptr || p_szBone == nullptr || m_nBoneCount >= kFxCharacterBones || p_nParticles <= 0 ||
        p_nParticles > kMaxSplashParticles || !std::isfinite(p_fHeightOffset))
        return;
    const int32_t nBone = m_pOwner->FindFxBone(p_szBone);
    if (nBone < 0)
        return;
    // The whole table is allocated with the first bone, so it never has to grow or move.
    if (m_pBones == nullptr)
        m_pBones = new SRainSplashBone[kFxCharacterBones];
    const int32_t i = m_nBoneCount;
    m_pBones[i] = {nBone, p_fHeightOffset, p_nParticles};
    m_apParticles[i] = new SFxParticle[size_t(p_nParticles)];
    // Needs the table entry and the particle array of this bone, so both are stored first. The
    // count goes up last, once the bone is complete.
    InitBoneDrops(i);
    ++m_nBoneCount;
}

float SCharacterRainSplash::Period(float a)
{
    if (!(a >= 0.15f))
        return -1.0f;
    return 0.4f + 0.5f * (1.0f - (a - 0.15f) / 0.85f);
}

void SCharacterRainSplash::InitBoneDrops(int32_t p_nBone)
{
    for (int32_t k = 0; k < m_pBones[p_nBone].m_nParticles; ++k)
    {
        SFxParticle& p = m_apParticles[p_nBone][k];
        // Starting at 0.4 or later keeps each drop hidden at first, and the spread stops them from
        // all splashing at the same moment.
        p.m_fAge = 0.4f + 0.9f * RandomUnit();
        p.m_nAlphaVariant = 5;
        p.m_nUVMode = 0;
        p.m_fLifeTime = 0.4f;
        p.m_aColor[3] = 128;
        RespawnDrop(p, p_nBone);
    }
}

// Starts a drop at a random heading up to 20 units from the bone, without touching its age. The
// farther out, the lower and flatter it goes: at r = 0 it rises at three times its u, while at r =
// 20 it starts 10 units lower with no upward speed. The speed is kept in m_aEffectData for Update,
// and the drop does not follow the bone afterwards.
void SCharacterRainSplash::RespawnDrop(SFxParticle& p, int32_t p_nBone)
{
    p.m_fSize = 20.0f + 10.0f * RandomUnit();
    p.m_nTextureId = kFxTexRainSplash + RandomInt(3);
    p.m_nAngle = RandomInt(512);
    SVector3 d = {1, 0, 0};
    DirectionFromHeading(d, RandomUnit() * 6.28f);
    d.y = 0.0f;
    const float r = 20.0f * RandomUnit();
    const SRainSplashBone& b = m_pBones[p_nBone];
    const SVector3 B = m_pOwner != nullptr ? BonePosition(m_pOwner, b.m_nBone) : SVector3{0, 0, 0};
    p.m_vPosition = {B.x + d.x * r, B.y + b.m_fHeightOffset - r * 0.5f, B.z + d.z * r};
    const float u = 30.0f + 30.0f * RandomUnit();
    p.m_aEffectData.As<SVector3>() = {d.x * u, (1.0f - r / 20.0f) * 3.0f * u, d.z * u};
}

void SCharacterRainSplash::Update()
{
    const float a = g_pFxMeteo != nullptr ? g_pFxMeteo->m_fRain : 0.0f;
    const float P = Period(a);
    // Leaves before any age advances, so the drops pause in place and carry on when the rain is
    // strong enough again.
    if (P < 0.0f || m_pOwner == nullptr)
        return;
    const float dt = g_fFxTimeStep;
    const float n = g_pDayNightClock != nullptr ? g_pDayNightClock->GetNightFactorCentred(1.0f) : 0.0f;
    for (int32_t b = 0; b < m_nBoneCount; ++b)
        for (int32_t k = 0; k < m_pBones[b].m_nParticles; ++k)
        {
            SFxParticle& p = m_apParticles[b][k];
            p.m_fAge += dt;
            if (p.m_fAge >= P)
            {
                // Subtracting the period instead of setting zero keeps the overshoot, so the
                // rhythm does not drift with the frame length.
                p.m_fAge -= P;
                RespawnDrop(p, b);
            }
            else if (p.m_fAge >= kSplashShownTime)
                continue;
            const float f = 1.0f - p.m_fAge / kSplashShownTime;
            // A fresh drop has brightness 90 by day and 45 at night factor 1. Byte holds the value
            // at 0 if the age is still past the shown time after the subtraction.
            const uint8_t c = Byte(f * (1.0f - 0.5f * n) * 90.0f);
            p.m_aColor[0] = p.m_aColor[1] = p.m_aColor[2] = c;
            SVector3& v = p.m_aEffectData.As<SVector3>();
            v.y -= 500.0f * dt;
            p.m_vPosition = {p.m_vPosition.x + v.x * dt, p.m_vPosition.y + v.y * dt, p.m_vPosition.z + v.z * dt};
            DrawFxParticle(p, 0);
        }
}

void CharacterRainSplashJob(IFxCharacter* p_pCharacter)
{
    SCharacterRainSplash* pSplash = p_pCharacter != nullptr ? p_pCharacter->GetFxRainSplash() : nullptr;
    if (pSplash != nullptr)
        pSplash->Update();
}

namespace
{
void RainSplashJob(void* p_pContext, SJob*)
{
    CharacterRainSplashJob(static_cast<IFxCharacter*>(p_pContext));
}
} // namespace

void QueueRainSplashJobs()
{
    if (g_pFxRain == nullptr || g_pFxRain->m_bActive == 0)
        return;
    const int32_t nCount = GetFxCharacterCount();
    for (int32_t i = 0; i < nCount; ++i)
    {
        IFxCharacter* pCharacter = GetFxCharacter(i);
        if (pCharacter == nullptr || !pCharacter->IsFxVisible())
            continue;
        // The job gets a raw pointer, so the character has to stay alive until the job has run.
        // Without a job manager the work is done here at once.
        if (g_pJobManager != nullptr)
            g_pJobManager->AddJob(&RainSplashJob, pCharacter, 0, -1, "CFX_Rain_SplashCharacter");
        else
            CharacterRainSplashJob(pCharacter);
    }
    // Counts the whole list, including the empty and invisible entries skipped above.
    AddDebugText("CFX_Rain_SplashCharacter : %d characters", nCount);
}

// --- Electric shock --------------------------------------------------------

SElectricShockFx::~SElectricShockFx()
{
    if (m_pLight != nullptr)
        m_pLight->Release();
}

void SElectricShockFx::AddBone(const char* p_szBone, float p_fScale)
{
    if (m_pOwner == nullptr || p_szBone == nullptr || m_nBoneCount >= kFxCharacterBones || !std::isfinite(p_fScale))
        return;
    const int32_t nBone = m_pOwner->FindFxBone(p_szBone);
    if (nBone < 0 || nBone > INT16_MAX)
        return;
    // Stored as whole hundredths to fit 16 bits: 1.5 becomes 150, and SpawnArcs divides by 100
    // again. Larger values are clamped instead of wrapping.
    const long nScale = std::lround(p_fScale * 100.0f);
    m_aBones[m_nBoneCount].m_nBone = int16_t(nBone);
    m_aBones[m_nBoneCount].m_nScale = int16_t(nScale < INT16_MIN ? INT16_MIN : nScale > INT16_MAX ? INT16_MAX : nScale);
    ++m_nBoneCount;
}

// Sets the shock up and has to come before Update: it takes a light if none is held, clears the
// flicker and arc timers and sets m_bEnabled, which SpawnArcs requires. The light is placed only
// when newly taken, at half the owner's height and 50 units toward the camera, and Update changes
// only its intensity.
void SElectricShockFx::UpdateLight()
{
    if (m_pOwner == nullptr)
        return;
    if (m_pLight == nullptr && g_pFxLightPool != nullptr)
    {
        m_pLight = g_pFxLightPool->Acquire(0);
        if (m_pLight != nullptr && m_pLight->m_pLight != nullptr)
        {
            CSarvelInstanceLight* l = m_pLight->m_pLight;
            l->m_afColour[0] = l->m_afColour[1] = l->m_afColour[2] = 1.0f;
            l->m_fRange1 = 300.0f;
            l->m_fRange2 = 100.0f;
            l->SetIntensity(2.0f);
            const SVector3 O = m_pOwner->GetFxPosition();
            const SVector3 M = TowardCamera({O.x, O.y + 0.5f * m_pOwner->GetFxHeight(), O.z}, 50.0f);
            l->SetPosition(M.x, M.y, M.z, 1.0f);
        }
    }
    m_fFlicker = 0.0f;
    static const float s_afColour[4] = {1.0f, 1.0f, 1.0f, 0.8f};
    m_pOwner->SetFxLightFlash(0.0f, s_afColour, 0.5f);
    m_pOwner->SetFxTransparencyType(0.0f);
    m_fArcTimer = 0.0f;
    m_bEnabled = 1;
}

void SElectricShockFx::Update()
{
    if (m_pOwner == nullptr)
        return;
    // Climbs to 1 in a tenth of a second and drops back to 0, so the light fades and jumps back
    // about ten times a second.
    m_fFlicker += 10.0f * g_fFxTimeStep;
    if (m_fFlicker > 1.0f)
        m_fFlicker = 0.0f;
    if (m_pLight != nullptr && m_pLight->m_pLight != nullptr)
        m_pLight->m_pLight->SetIntensity(1.0f - m_fFlicker);
    static const float s_afColour[4] = {1.0f, 1.0f, 1.0f, 0.8f};
    m_pOwner->SetFxLightFlash(std::fabs(std::cos(30.0f * GameTime())) * 0.3f, s_afColour, 0.5f);
    SpawnArcs();
}

// Update has already checked m_pOwner, which is used here without a test. An invisible owner stops
// both timers, so neither arcs nor zaps come while it is hidden.
void SElectricShockFx::SpawnArcs()
{
    if (m_bEnabled == 0 || m_nBoneCount < 1 || !m_pOwner->IsFxVisible())
        return;
    m_fArcTimer -= g_fFxTimeStep;
    if (m_fArcTimer <= 0.0f)
    {
        m_fArcTimer = 0.1f;
        // The pose is brought up to date once per burst, before the bone matrices are read below.
        // Arcs live 0.15 to 0.25 s but bursts come every 0.1 s, so they overlap.
        m_pOwner->EvaluateFxPose();
        for (int32_t i = 0; i < 10; ++i)
        {
            SFxTimedEffect* r = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
            if (r == nullptr)
                continue;
            r->m_fLifeTime = 0.15f + 0.1f * RandomUnit();
            const SShockBone& b = m_aBones[RandomInt(m_nBoneCount)];
            const SMatrix34 m = m_pOwner->GetFxBoneMatrix(b.m_nBone);
            const float s = float(b.m_nScale) / 100.0f;
            // Picks a point on a ring around the bone's X axis, which is also the arc's direction.
            // With scale and strength 1 the ring is 5 to 10 units wide in radius.
            const float a = 6.28f * RandomUnit();
            const float rad = s * (5.0f + 5.0f * RandomUnit()) * m_fStrength;
            const float ca = rad * std::cos(a), sa = rad * std::sin(a);
            // Rows X, Y, Z of the bone as the columns of its 3 x 4 matrix.
            r->m_vPosition = {m.m_af[0][3] + ca * m.m_af[0][1] + sa * m.m_af[0][2],
                              m.m_af[1][3] + ca * m.m_af[1][1] + sa * m.m_af[1][2],
                              m.m_af[2][3] + ca * m.m_af[2][1] + sa * m.m_af[2][2]};
            SArcData& d = r->m_aEffectData.As<SArcData>();
            d.m_vDirection = {m.m_af[0][0], m.m_af[1][0], m.m_af[2][0]};
            d.m_fSize = s * (40.0f + 30.0f * RandomUnit());
            d.m_nTexture = kFxTexShockArc + RandomInt(2);
            d.m_bFlipU = RandomInt(2) == 0;
            d.m_bFlipV = RandomInt(2) == 0;
            r->m_pfnUpdate = &DrawShockArc;
        }
    }
    m_fSoundTimer -= g_fFxTimeStep;
    if (m_fSoundTimer <= 0.0f)
    {
        m_fSoundTimer = 0.1f + 0.1f * RandomUnit();
        PlayGameSound3D(kFxSoundZap + RandomInt(6), nullptr, 1.0f, 1.0f, m_pOwner->GetFxFollowedPoint(), 200.0f, 1.5f);
    }
}

void DrawShockArc(SFxTimedEffect* r)
{
    const SArcData& d = r->m_aEffectData.As<SArcData>();
    // Fades through the colour while alpha stays full: a life ratio of 0.5 gives 25 per channel,
    // or 0xFF191919.
    const uint32_t n = Byte((1.0f - r->m_fLifeRatio) * 50.0f);
    const uint32_t c = 0xFF000000u | (n << 16) | (n << 8) | n;
    DrawFxBeam(r->m_vPosition, d.m_vDirection, d.m_fSize, d.m_fSize, d.m_nTexture, d.m_bFlipU != 0, d.m_bFlipV != 0,
               c, c, false, false, -1.0f);
}

void SElectricShockFx::Stop()
{
    if (m_pOwner == nullptr)
        return;
    if (m_pLight != nullptr)
    {
        m_pLight->Release();
        // Cleared so that the destructor does not release it twice and the next UpdateLight takes
        // a new one.
        m_pLight = nullptr;
    }
    m_pOwner->ClearFxLightFlash();
}

// --- Fire ------------------------------------------------------------------

SCharacterFireFx::~SCharacterFireFx()
{
    StopSound(0.0f);
}

void SCharacterFireFx::AddBone(const char* p_szBone, float p_fSizeFactor)
{
    if (m_pOwner == nullptr || p_szBone == nullptr || m_nBoneCount >= kFxCharacterBones ||
        !std::isfinite(p_fSizeFactor))
        return;
    const int32_t nBone = m_pOwner->FindFxBone(p_szBone);
    if (nBone < 0)
        return;
    m_aBones[m_nBoneCount].m_nBone = nBone;
    m_aBones[m_nBoneCount].m_fSizeFactor = p_fSizeFactor;
    ++m_nBoneCount;
}

void SCharacterFireFx::Ignite()
{
    m_bBurning = 1;
    // Negative means burning with no end in sight; Extinguish replaces it with a countdown.
    m_fEndTimer = -1.0f;
    for (int32_t i = 0; i < m_nBoneCount; ++i)
    {
        SFireBone& b = m_aBones[i];
        // The flame follows the bone's point (set before each update), never
        // a record that moves.
        b.m_Flame.Start(&b.m_vFollowed, (0.5f + RandomUnit()) * 0.3f * b.m_fSizeFactor, 1.0e6f, 1.3f + RandomUnit(),
                        20, 50, 10, 1.0f, 1.0f);
    }
}

// Can be called repeatedly: the slot becomes -1 at the first call, so the shared count drops once
// for each sound.
void SCharacterFireFx::StopSound(float p_fFade)
{
    if (m_nSoundSlot < 0)
        return;
    if (g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(m_nSoundSlot, p_fFade);
    m_nSoundSlot = -1;
    // The test is needed because ResetFireSoundCount may have zeroed the count while this fire
    // still held its slot.
    if (s_nFireSoundCount > 0)
        --s_nFireSoundCount;
}

void SCharacterFireFx::Update(bool p_bDraw)
{
    if (m_bBurning == 0)
    {
        StopSound(0.3f);
        return;
    }
    // The first bone's flame stands for the whole fire: once it is out, the loop sound ends.
    if (m_nBoneCount > 0 && m_aBones[0].m_Flame.m_nState == SFxRandomEmitter::e_Out)
        StopSound(0.3f);
    else if (m_nSoundSlot < 0 && s_nFireSoundCount < kFxMaxFireSounds && g_pLoopSoundTable != nullptr &&
             m_pOwner != nullptr)
    {
        m_nSoundSlot = g_pLoopSoundTable->Add(kFxSoundFireLoop, 0.5f, m_pOwner->GetFxFollowedPoint(), 1.0f, nullptr);
        // A negative slot means no sound was added. It is not counted, and the next update tries
        // again.
        if (m_nSoundSlot >= 0)
            ++s_nFireSoundCount;
    }
    float* pColour = m_pOwner != nullptr ? m_pOwner->GetFxColour() : nullptr;
    float c = pColour != nullptr ? pColour[0] : 1.0f;
    const float dt = g_fFxTimeStep;
    if (m_fEndTimer < 0.0f)
    {
        // Darkens by 0.7 per second and stops exactly at the target: from 1 to a target of 0.3
        // takes one second. A colour already darker is left alone.
        if (c > m_fDarknessTarget)
            c = std::fmax(m_fDarknessTarget, c - 0.7f * dt);
    }
    else if (m_bRecovers != 0)
    {
        m_fEndTimer -= dt;
        if (m_fEndTimer <= 0.0f)
        {
            // Ends the recovery. The colour is set to exactly 1, and the next update finds
            // m_bBurning clear and gives back any sound still held.
            m_bBurning = 0;
            if (pColour != nullptr)
                for (int k = 0; k < 4; ++k)
                    pColour[k] = 1.0f;
            return;
        }
        // Adds up to 1.4 over the 4 s countdown, so even a black owner is back at 1 after about
        // 2.9 s. Without m_bRecovers the colour stays as it is.
        c = std::fmin(1.0f, c + 0.35f * dt);
    }
    // Only channel 0 was read, so all four channels end up with the same value.
    if (pColour != nullptr)
        for (int k = 0; k < 4; ++k)
            pColour[k] = c;
    for (int32_t i = 0; i < m_nBoneCount; ++i)
    {
        SFireBone& b = m_aBones[i];
        if (m_pOwner != nullptr)
            b.m_vFollowed = TowardCamera(BonePosition(m_pOwner, b.m_nBone), 50.0f);
        b.m_Flame.Update(1.0f, p_bDraw);
    }
}

void SCharacterFireFx::Extinguish()
{
    // A countdown already running is kept, so a second call neither restarts the 4 s nor the
    // fading.
    if (!(m_fEndTimer < 0.0f))
        return;
    for (int32_t i = 0; i < m_nBoneCount; ++i)
        m_aBones[i].m_Flame.FadeOut();
    m_fEndTimer = 4.0f;
}

// Ends the fire at once, without fading, and leaves the owner's colour as it stands.
void SCharacterFireFx::Reset()
{
    m_bBurning = 0;
    m_fEndTimer = -1.0f;
    StopSound(0.0f);
    for (int32_t i = 0; i < m_nBoneCount; ++i)
        m_aBones[i].m_Flame.Reset();
}

int32_t GetFireSoundCount()
{
    return s_nFireSoundCount;
}

void ResetFireSoundCount()
{
    s_nFireSoundCount = 0;
}
