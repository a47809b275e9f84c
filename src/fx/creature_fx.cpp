/*
 * Throws up a short cloud of dust from one point. A timed record holds the position and a
 * countdown, and its frame callback releases a batch of grains each time the countdown runs out.
 * Each grain then moves, fades and resizes through its own callback.
 */
#include "fx/creature_fx.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/lava_and_breaks.h"
#include "fx/particle_pools.h"
#include "render/engine/random.h"

void SpawnCrabDustBurst(const SVector3& p_vAt)
{
    if (g_pFxParticlePools == nullptr || !std::isfinite(p_vAt.x) || !std::isfinite(p_vAt.y) ||
        !std::isfinite(p_vAt.z))
        return;
    SFxTimedEffect* r = g_pFxParticlePools->AllocTimedEffect();
    if (r == nullptr)
        return;
    r->m_vPosition = p_vAt;
    r->m_fLifeTime = 1.0f;
    // Zero makes the first update release a batch at once.
    r->m_aEffectData.Floats()[0] = 0.0f;
    r->m_pfnUpdate = &UpdateCrabDustBurst;
}

void UpdateCrabDustBurst(SFxTimedEffect* p)
{
    float& fTimer = p->m_aEffectData.Floats()[0];
    fTimer -= g_fFxTimeStep;
    if (fTimer > 0.0f)
        return;
    // Adding the interval keeps the overshoot: a timer at -0.02 restarts at 0.08.
    fTimer += 0.1f;
    const float n = GetFxNightFactor();
    // Full day gives a grey of 128, full night 0.2 * 128, rounded to 26.
    const long g = std::lround(((1.0f - n) * 0.8f + 0.2f) * 128.0f);
    const uint8_t nGrey = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
    const SVector3 P = p->m_vPosition;
    for (int i = 0; i < 4; ++i)
    {
        SFxParticle* d = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
        if (d == nullptr)
            return;
        d->m_vPosition = P;
        d->m_fLifeTime = 0.7f;
        d->m_nTextureId = kFxTexCrabDust;
        d->m_fSize = 40.0f;
        d->m_nAlphaVariant = 4;
        d->m_nUVMode = 0;
        d->m_nAngle = 0;
        d->m_aColor[0] = d->m_aColor[1] = d->m_aColor[2] = nGrey;
        d->m_aColor[3] = 255;
        SVector3 v = {2.0f * RandomUnit() - 1.0f, 0.3f + 1.7f * RandomUnit(), 2.0f * RandomUnit() - 1.0f};
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); // y >= 0.3: never 0
        // Divides out the random vector's length, leaving a speed of 100 to 200 units per second.
        const float s = (100.0f + 100.0f * RandomUnit()) / l;
        float* w = d->m_aEffectData.Floats();
        w[0] = v.x * s;
        w[1] = v.y * s;
        w[2] = v.z * s;
        d->m_pfnUpdate = &UpdateCrabDust;
    }
}

void UpdateCrabDust(SFxParticle* p)
{
    float* v = p->m_aEffectData.Floats();
    const float dt = g_fFxTimeStep;
    v[1] -= 400.0f * dt;
    p->m_vPosition = {p->m_vPosition.x + v[0] * dt, p->m_vPosition.y + v[1] * dt, p->m_vPosition.z + v[2] * dt};
    const long a = std::lround((1.0f - p->m_fLifeRatio) * 255.0f);
    p->m_aColor[3] = uint8_t(a < 0 ? 0 : a > 255 ? 255 : a);
    // Runs from 30 at ratio 0 to 80 at ratio 1, replacing the size set at spawn.
    p->m_fSize = 50.0f * p->m_fLifeRatio + 30.0f;
}
