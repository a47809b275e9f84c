/*
 * Emits a fire as three independent streams of pooled particles and keeps such fires running on
 * world instances. The emitter counts down one timer per stream, and each particle it starts
 * carries its own update function, which moves, fades and turns it until its life ends. An
 * instance fire is a timed record holding only an id and the timers: every update finds the
 * instance again, lends its position and timers to a temporary emitter and stores the timers back.
 * Starting, stopping and asking about a fire all go through the same search of the live records.
 */
#include "fx/fire_fx.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "render/engine/random.h"
#include "scene/world/vantor_instance.h"

namespace
{
float U()
{
    return RandomUnit();
}
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
float Ramp(float r)
{
    // A triangle over the life: 0 at birth, 1 at half-life, 0 at the end, so a ratio of 0.25 gives
    // 0.5. Particles therefore appear and vanish without a jump.
    return 1.0f - std::fabs(0.5f - r) * 2.0f;
}
void Spin(SFxParticle* p)
{
    // The angle builds up as a float in the effect data because the particle's own angle is an
    // integer: at 60 frames a second a step is 2.56 units, and rounding it each frame would change
    // the speed.
    float& fSpin = p->m_aEffectData.Floats()[0];
    fSpin += g_fFxTimeStep * 512.0f * 0.3f;
    p->m_nAngle = int32_t(std::lround(fSpin));
}
void UpdateFireFlame(SFxParticle* p)
{
    p->m_vPosition.y += 200.0f * g_fFxTimeStep;
    p->m_aColor[3] = Byte(Ramp(p->m_fLifeRatio) * 130.0f);
    p->m_fSize += 60.0f * g_fFxTimeStep;
    Spin(p);
}
void UpdateFireSmoke(SFxParticle* p)
{
    p->m_vPosition.y += 150.0f * g_fFxTimeStep;
    p->m_aColor[3] = Byte(Ramp(p->m_fLifeRatio) * 100.0f);
    p->m_fSize -= 50.0f * g_fFxTimeStep;
    Spin(p);
}
void UpdateFireEmber(SFxParticle* p)
{
    p->m_vPosition.y += 180.0f * g_fFxTimeStep;
    const uint8_t c = Byte(Ramp(p->m_fLifeRatio) * 128.0f);
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = c;
    Spin(p);
}

SFxParticle* Start(const SVector3& P, float p_fRaise)
{
    SFxParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
    if (p == nullptr)
        return nullptr;
    // Seeds the running angle that Spin reads. The particle's integer angle takes it over at the
    // first update.
    p->m_aEffectData.Floats()[0] = U() * 512.0f;
    p->m_vPosition = {P.x, P.y + p_fRaise, P.z};
    return p;
}

void Scatter(SFxParticle* p)
{
    const float a = U() * 6.28f;
    // A distance drawn evenly, not by area, crowds the particles toward the middle of the 30-unit
    // circle.
    const float d = U() * 30.0f;
    p->m_vPosition.x += d * std::cos(a);
    p->m_vPosition.z += d * std::sin(a);
}

// The five timers of an instance fire: flame, smoke, ember (the emitter's
// order), then two that are kept for the record's layout. The instance is
// kept by its id and looked up each frame: the world may replace it (the
// fire goes on with the replacement, which carries the same id) or delete it
// (the fire ends).
struct SInstanceFireData
{
    uint32_t m_nInstanceId;
    float m_afTimers[5];
};

void UpdateInstanceBurningFx(SFxTimedEffect* t);

SFxTimedEffect* FindInstanceFire(uint32_t p_nId)
{
    if (g_pFxParticlePools == nullptr)
        return nullptr;
    for (int32_t i = 0; i < g_pFxParticlePools->GetLiveCount(e_FxPool_Timed); ++i)
    {
        SFxTimedEffect* t = g_pFxParticlePools->GetTimedEffect(i);
        // The update pointer is tested first because it tells that the effect data has this
        // layout. The lifetime test skips a fire that was put out but is still in the pool, so
        // starting again at once makes a new record.
        if (t->m_pfnUpdate == &UpdateInstanceBurningFx && t->m_fLifeTime > t->m_fAge &&
            t->m_aEffectData.As<SInstanceFireData>().m_nInstanceId == p_nId)
            return t;
    }
    return nullptr;
}

void UpdateInstanceBurningFx(SFxTimedEffect* t)
{
    SInstanceFireData& d = t->m_aEffectData.As<SInstanceFireData>();
    const CVantorInstance* pInstance = FindFxScriptInstance(int32_t(d.m_nInstanceId));
    if (pInstance == nullptr || pInstance->m_nId != d.m_nInstanceId)
    {
        // Gone from the world: the next pool pass removes the record.
        t->m_fLifeTime = 0.0f;
        return;
    }
    // The timers stand still while the instance is in no cell, so the fire resumes without a
    // backlog.
    if (pInstance->m_nPlacementCell < 0)
        return;
    SFxFireEmitter e;
    e.m_vPosition = pInstance->m_vPosition;
    e.m_fFlameTimer = d.m_afTimers[0];
    e.m_fSmokeTimer = d.m_afTimers[1];
    e.m_fEmberTimer = d.m_afTimers[2];
    e.Update();
    d.m_afTimers[0] = e.m_fFlameTimer;
    d.m_afTimers[1] = e.m_fSmokeTimer;
    d.m_afTimers[2] = e.m_fEmberTimer;
}
} // namespace

void SFxFireEmitter::Reset()
{
    m_fFlameTimer = m_fSmokeTimer = m_fEmberTimer = 0.0f;
}

void SFxFireEmitter::Update()
{
    m_fFlameTimer -= g_fFxTimeStep;
    m_fSmokeTimer -= g_fFxTimeStep;
    m_fEmberTimer -= g_fFxTimeStep;
    const SVector3& B = m_vPosition;
    // Adding the period instead of setting it keeps the overshoot and so the average rate: from
    // 0.01, a 0.03 step gives -0.02 and then 0.08. The timer moves on even when the pool has no
    // free particle.
    if (m_fFlameTimer <= 0.0f)
    {
        m_fFlameTimer += 0.1f;
        if (SFxParticle* p = Start(B, 130.0f))
        {
            p->m_nTextureId = kFxTexFireFlame;
            p->m_fLifeTime = U() * 0.8f + 0.7f;
            p->m_nBlendMode = 2;
            Scatter(p);
            p->m_nAlphaVariant = 4;
            p->m_fSize = U() * 25.0f + 35.0f;
            p->m_nUVMode = RandomInt(2) == 0 ? 1 : 0;
            p->m_pfnUpdate = &UpdateFireFlame;
            const int g = RandomRange(80, 100);
            p->m_aColor[0] = 128;
            p->m_aColor[1] = uint8_t(g);
            p->m_aColor[2] = uint8_t(2 * g / 3);
            // Starts invisible; the update raises the alpha from 0 along the ramp.
            p->m_aColor[3] = 0;
        }
    }
    if (m_fSmokeTimer <= 0.0f)
    {
        m_fSmokeTimer += 0.2f;
        if (SFxParticle* p = Start(B, 0.0f))
        {
            p->m_nBlendMode = 4;
            p->m_nTextureId = kFxTexFireSmoke;
            p->m_fLifeTime = U() * 0.4f + 0.8f;
            p->m_nAlphaVariant = 4;
            // Between 100 and 200 units. Smoke shrinks by 50 a second for at most 1.2 seconds, so
            // the smallest still ends at about 40.
            p->m_fSize = U() * 50.0f * 2.0f + 100.0f;
            p->m_nUVMode = RandomInt(2) == 0 ? 1 : 0;
            p->m_pfnUpdate = &UpdateFireSmoke;
            p->m_aColor[0] = 128;
            p->m_aColor[1] = 128;
            p->m_aColor[2] = 0;
            p->m_aColor[3] = 0;
        }
    }
    if (m_fEmberTimer <= 0.0f)
    {
        m_fEmberTimer += 0.15f;
        if (SFxParticle* p = Start(B, 30.0f))
        {
            p->m_nTextureId = kFxTexFireEmber;
            p->m_fLifeTime = U() * 0.7f + 0.7f;
            Scatter(p);
            p->m_nAlphaVariant = 5;
            p->m_fSize = U() * 7.0f + 7.0f;
            p->m_nUVMode = RandomInt(2) == 0 ? 1 : 0;
            p->m_nBlendMode = 0;
            p->m_pfnUpdate = &UpdateFireEmber;
            // Embers keep this alpha and fade through their colour instead, which the update
            // writes each frame.
            p->m_aColor[3] = 128;
        }
    }
}

SFxTimedEffect* StartInstanceBurningFx(CVantorInstance* p_pInstance)
{
    if (p_pInstance == nullptr)
        return nullptr;
    if (SFxTimedEffect* pBurning = FindInstanceFire(p_pInstance->m_nId))
        return pBurning;
    SFxTimedEffect* t = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
    if (t == nullptr)
        return nullptr;
    // About eleven and a half days, so in practice the fire ends only by being stopped or by
    // losing its instance.
    t->m_fLifeTime = 1000000.0f;
    SInstanceFireData& d = t->m_aEffectData.As<SInstanceFireData>();
    d.m_nInstanceId = p_pInstance->m_nId;
    for (float& f : d.m_afTimers)
        f = 0.0f;
    t->m_pfnUpdate = &UpdateInstanceBurningFx;
    return t;
}

bool StopInstanceBurningFx(const CVantorInstance* p_pInstance)
{
    SFxTimedEffect* t = p_pInstance != nullptr ? FindInstanceFire(p_pInstance->m_nId) : nullptr;
    if (t == nullptr)
        return false;
    // Only marks the record as expired; its slot is freed later by the pool, while the search
    // above ignores it from now on.
    t->m_fLifeTime = 0.0f;
    return true;
}

bool IsInstanceBurning(const CVantorInstance* p_pInstance)
{
    return p_pInstance != nullptr && FindInstanceFire(p_pInstance->m_nId) != nullptr;
}
