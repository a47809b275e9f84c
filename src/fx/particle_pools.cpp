/*
 * Keeps short-lived effect records in three fixed arrays and runs them once per frame. The live
 * records of a pool fill the slots from 0 up to its count: allocation takes the slot at the count,
 * and removal fills the gap with the last record. Update goes through the pools in turn, calling
 * the records' callbacks, drawing and ageing them. Effects reach the pools through a global
 * pointer that stays null until MakeCurrent is called.
 */
#include "fx/particle_pools.h"

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"

CFxParticlePools* g_pFxParticlePools = nullptr;

SFxParticle::SFxParticle() = default;
SFxSurfaceParticle::SFxSurfaceParticle() = default;

namespace
{
// Built by a static initialiser, with every record constructed in place.
CFxParticlePools s_Pools;

// These overloads let the one UpdatePool template choose drawing by record type; timed effects
// have none.
void DefaultDraw(SFxTimedEffect*) {}
void DefaultDraw(SFxParticle* p)
{
    DrawFxParticle(*p, 0);
}
void DefaultDraw(SFxSurfaceParticle* p)
{
    DrawFxSurfaceParticle(*p);
}
bool HasDefaultDraw(const SFxTimedEffect*)
{
    return false;
}
bool HasDefaultDraw(const SFxParticle* p)
{
    return !p->m_bNoDefaultDraw;
}
bool HasDefaultDraw(const SFxSurfaceParticle* p)
{
    return !p->m_bNoDefaultDraw;
}
} // namespace

CFxParticlePools& GetFxParticlePools()
{
    return s_Pools;
}

CFxParticlePools::CFxParticlePools() = default;

// Resets only some fields; the caller must set the others, the lifetime above all, as the slot
// still holds its previous user's values.
SFxTimedEffect* CFxParticlePools::AllocTimedEffect()
{
    if (m_anCount[e_FxPool_Timed] >= kFxPoolCapacity)
        return nullptr;
    SFxTimedEffect* p = &m_aTimed[m_anCount[e_FxPool_Timed]++];
    p->m_fAge = 0.0f;
    p->m_pfnUpdate = nullptr;
    p->m_pfnOnEnd = nullptr;
    return p;
}

SFxParticle* CFxParticlePools::AllocParticle()
{
    if (m_anCount[e_FxPool_Particle] >= kFxPoolCapacity)
        return nullptr;
    SFxParticle* p = &m_aParticles[m_anCount[e_FxPool_Particle]++];
    p->m_fAge = 0.0f;
    p->m_pfnUpdate = nullptr;
    p->m_pfnOnEnd = nullptr;
    p->m_nAngle = 0;
    p->m_nSizeMode = 0;
    p->m_nUVMode = 0;
    p->m_nBlendMode = 0;
    p->m_bNoDefaultDraw = false;
    p->m_fZFadeDist = 90.0f;
    return p;
}

SFxSurfaceParticle* CFxParticlePools::AllocSurfaceParticle()
{
    if (m_anCount[e_FxPool_Surface] >= kFxPoolCapacity)
        return nullptr;
    SFxSurfaceParticle* p = &m_aSurface[m_anCount[e_FxPool_Surface]++];
    // Angle and UV mode keep the values of the slot's previous use.
    p->m_fAge = 0.0f;
    p->m_pfnUpdate = nullptr;
    p->m_pfnOnEnd = nullptr;
    p->m_bNoDefaultDraw = false;
    p->m_nSizeMode = 0;
    p->m_nBlendMode = 0;
    p->m_fZFadeDist = 90.0f;
    return p;
}

// With 5 live records, removing index 1 copies record 4 into slot 1 and leaves a count of 4.
// Indices outside the live range are ignored.
void CFxParticlePools::Remove(int32_t p_nPool, int32_t p_nIndex)
{
    if (p_nPool < 0 || p_nPool >= kFxPoolCount || p_nIndex < 0 || p_nIndex >= m_anCount[p_nPool])
        return;
    const int32_t nLast = m_anCount[p_nPool] - 1;
    if (p_nIndex != nLast)
        switch (p_nPool)
        {
        case e_FxPool_Timed:
            m_aTimed[p_nIndex] = m_aTimed[nLast];
            break;
        case e_FxPool_Particle:
            m_aParticles[p_nIndex] = m_aParticles[nLast];
            break;
        default:
            m_aSurface[p_nIndex] = m_aSurface[nLast];
            break;
        }
    m_anCount[p_nPool] = nLast;
}

void CFxParticlePools::Clear()
{
    for (int32_t& n : m_anCount)
        n = 0;
}

void CFxParticlePools::MakeCurrent()
{
    g_pFxParticlePools = this;
}

int32_t CFxParticlePools::GetLiveCount(int32_t p_nPool) const
{
    return p_nPool >= 0 && p_nPool < kFxPoolCount ? m_anCount[p_nPool] : 0;
}

// A record with a life of 0.05 s and steps of 0.02 s is drawn at ages 0, 0.02 and 0.04, then ended
// on the fourth pass. A life of 0 ends without being drawn.
template <class R> void CFxParticlePools::UpdatePool(int32_t p_nPool, R* p_pRecords)
{
    const float dt = g_fFxTimeStep;
    // The count is read again at every step: callbacks may add records.
    int32_t i = 0;
    while (i < m_anCount[p_nPool])
    {
        R* p = &p_pRecords[i];
        if (p->m_fLifeTime > p->m_fAge)
        {
            p->m_fLifeRatio = p->m_fAge / p->m_fLifeTime;
            if (p->m_pfnUpdate != nullptr)
                p->m_pfnUpdate(p);
            // The callback may have added records, never moved this one.
            p = &p_pRecords[i];
            if (HasDefaultDraw(p))
                DefaultDraw(p);
            // Aged after drawing, so the first callback and draw see a life ratio of 0.
            p->m_fAge += dt;
            ++i;
        }
        else
        {
            // The end callback runs while the record is still in place. The index then stays put,
            // because the record moved into this slot has not had its turn yet.
            if (p->m_pfnOnEnd != nullptr)
                p->m_pfnOnEnd(p);
            Remove(p_nPool, i);
        }
    }
}

void CFxParticlePools::Update()
{
    // Timed effects go first, so particles they spawn are already stepped and drawn in the same
    // frame.
    UpdatePool(e_FxPool_Timed, m_aTimed);
    UpdatePool(e_FxPool_Particle, m_aParticles);
    UpdatePool(e_FxPool_Surface, m_aSurface);
}
