/*
 * Runs a blower's looping sounds and throws out its dust and leaves. An SBlowerFx takes a free
 * slot in a shared table, and its particles carry the slot and its generation instead of a
 * pointer, so they can outlive the blower and still learn that it stopped. Update sets the stopped
 * flag, swaps the idle and blow loops and emits; the dust and leaf functions read the flag to cut
 * their own lives short. Dust in turn spawns small swirls that curl away from it.
 */
#include "fx/blower_fx.h"

#include <algorithm>
#include <cmath>

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "media/play_sound.h"
#include "platform/angles.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "script/gameplay/loop_sound_table.h"

namespace
{
struct SSlot
{
    bool m_bUsed = false;
    bool m_bStopped = true;
    uint32_t m_nGeneration = 0;
};
SSlot s_aSlots[kFxBlowerSlots];

float Now()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
void Stop(int32_t& p_rSlot, float p_fFade)
{
    if (p_rSlot >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(p_rSlot, p_fFade);
    p_rSlot = -1;
}
void PlayAt(int32_t p_nSound, const SVector3& P)
{
    const float af[3] = {P.x, P.y, P.z};
    PlayGameSound3D(p_nSound, nullptr, 1.0f, 1.0f, af, 200.0f, 1.5f);
}
} // namespace

bool IsFxBlowerStopped(int32_t p_nSlot, uint32_t p_nGeneration)
{
    if (p_nSlot < 0 || p_nSlot >= kFxBlowerSlots)
        return true;
    const SSlot& s = s_aSlots[p_nSlot];
    // The generation tells a reused slot from the one a particle was born with: a puff holding
    // slot 2, generation 5 reads as stopped once a new blower has taken the slot as generation 6.
    return !s.m_bUsed || s.m_nGeneration != p_nGeneration || s.m_bStopped;
}

SBlowerFx::SBlowerFx()
{
    for (int32_t i = 0; i < kFxBlowerSlots; ++i)
        if (!s_aSlots[i].m_bUsed)
        {
            s_aSlots[i].m_bUsed = true;
            s_aSlots[i].m_bStopped = false;
            // Raised when the slot is taken, not when it is freed; a freed slot already reads as
            // stopped through m_bUsed.
            m_nGeneration = ++s_aSlots[i].m_nGeneration;
            m_nSlot = i;
            break;
        }
    ResetSoundTimes();
}

SBlowerFx::~SBlowerFx()
{
    StopSounds();
    if (m_nSlot >= 0)
    {
        s_aSlots[m_nSlot].m_bUsed = false;
        s_aSlots[m_nSlot].m_bStopped = true;
    }
}

bool SBlowerFx::IsStopped() const
{
    return m_nSlot < 0 || s_aSlots[m_nSlot].m_bStopped;
}

void SBlowerFx::ResetSoundTimes()
{
    // Far enough in the past that the first start or stop sound passes its gap test even at game
    // time 0.
    m_fLastStartSound = m_fLastStopSound = -100.0f;
}

void SBlowerFx::StopSounds()
{
    Stop(m_nBlowLoop, 0.1f);
    Stop(m_nIdleLoop, 0.1f);
}

void SBlowerFx::Update(const SVector3& p_vNozzle, const SVector3& p_vDirection, bool p_bBlowing, bool p_bEmpty)
{
    m_vNozzle = p_vNozzle;
    const float dt = g_fFxTimeStep;
    const float t = Now();
    CLoopSoundTable* pLoops = g_pLoopSoundTable;
    if (!p_bBlowing)
    {
        if (m_nSlot >= 0)
            s_aSlots[m_nSlot].m_bStopped = true;
        // A blow loop still held here means blowing has just ended, so the stop sound belongs to
        // that change only, and plays at most once in 0.3 s.
        if (m_nBlowLoop >= 0)
        {
            Stop(m_nBlowLoop, 0.1f);
            if (t - m_fLastStopSound > 0.3f)
            {
                m_fLastStopSound = t;
                PlayAt(kFxSoundBlowerStop, m_vNozzle);
            }
        }
        if (p_bEmpty)
        {
            Stop(m_nIdleLoop, 0.1f);
            return;
        }
        if (m_nIdleLoop < 0 && pLoops != nullptr)
        {
            m_nIdleLoop = pLoops->Add(kFxSoundBlowerIdle, 0.0f, &m_vNozzle.x, 1.0f, this);
            m_fIdleFade = 0.0f;
        }
        m_fIdleFade += dt;
        // The idle loop rises to a volume of 0.3 over half a second: after 0.25 s it is at 0.15.
        if (m_nIdleLoop >= 0 && pLoops != nullptr)
            pLoops->SetVolume(m_nIdleLoop, 0.3f * std::min(2.0f * m_fIdleFade, 1.0f));
        return;
    }
    if (m_nBlowLoop < 0)
    {
        if (pLoops != nullptr)
            m_nBlowLoop = pLoops->Add(kFxSoundBlowerBlow, 0.0f, &m_vNozzle.x, 1.0f, this);
        m_fBlowFade = 0.0f;
        // Switching off and on again within 0.4 s brings back the loop but not the start sound.
        if (t - m_fLastStartSound > 0.4f)
        {
            m_fLastStartSound = t;
            PlayAt(kFxSoundBlowerStart, m_vNozzle);
        }
    }
    Stop(m_nIdleLoop, 0.3f);
    m_fBlowFade += dt;
    if (m_nBlowLoop >= 0 && pLoops != nullptr)
        pLoops->SetVolume(m_nBlowLoop, std::min(m_fBlowFade / 0.7f, 1.0f));
    if (m_nSlot >= 0)
        s_aSlots[m_nSlot].m_bStopped = false;

    const SVector3 F = {p_vNozzle.x + 40.0f * p_vDirection.x, p_vNozzle.y + 40.0f * p_vDirection.y,
                        p_vNozzle.z + 40.0f * p_vDirection.z};
    const float l = std::sqrt(p_vDirection.x * p_vDirection.x + p_vDirection.z * p_vDirection.z);
    // A direction straight up or down has no heading for the particles to follow, so only the
    // sounds and the stopped flag are kept up.
    if (!(l > 0.0f) || !std::isfinite(l) || g_pFxParticlePools == nullptr)
        return;
    const SVector3 h = {p_vDirection.x / l, 0.0f, p_vDirection.z / l};
    const SBlowerWatch Watch = {m_nSlot, m_nGeneration};
    m_fDustTimer -= dt;
    // The timer is raised by 0.1 s for each puff, so the rate does not depend on the frame length.
    // From 0.02, a step of 0.25 s takes it to -0.23, and three puffs bring it back to 0.07.
    while (m_fDustTimer <= 0.0f)
    {
        m_fDustTimer += 0.1f;
        SFxParticle* p = g_pFxParticlePools->AllocParticle();
        if (p == nullptr)
            break;
        p->m_vPosition = F;
        p->m_fLifeTime = 1.4f + 1.2f * RandomUnit();
        const float v = 350.0f + 300.0f * RandomUnit();
        SBlowerDustData& d = p->m_aEffectData.As<SBlowerDustData>();
        d.m_vVelocity = {h.x * v, 0.0f, h.z * v};
        d.m_Watch = Watch;
        d.m_fHeading = HeadingFromDirection(h);
        d.m_fAngle = 512.0f * RandomUnit();
        d.m_fSpin = 256.0f;
        // A random first delay within the first half of the life keeps the puffs from making their
        // swirls in step.
        d.m_fSwirlTimer = 0.5f * p->m_fLifeTime * RandomUnit();
        p->m_nTextureId = kFxTexBlowerDust;
        p->m_fSize = 300.0f;
        p->m_nUVMode = 0;
        p->m_nAlphaVariant = 4;
        p->m_aColor[0] = 128;
        p->m_aColor[1] = 128;
        p->m_aColor[2] = 20;
        p->m_aColor[3] = 0;
        p->m_nBlendMode = 4;
        p->m_nAngle = int32_t(d.m_fAngle);
        p->m_pfnUpdate = &UpdateBlowerDust;
    }
    m_fLeafTimer -= dt;
    while (m_fLeafTimer <= 0.0f)
    {
        m_fLeafTimer += 0.1f;
        SFxTimedEffect* r = g_pFxParticlePools->AllocTimedEffect();
        if (r == nullptr)
            break;
        r->m_vPosition = F;
        r->m_fLifeTime = 1.4f + 1.2f * RandomUnit();
        const float v = 350.0f + 300.0f * RandomUnit();
        SBlowerLeafData& d = r->m_aEffectData.As<SBlowerLeafData>();
        d.m_vVelocity = {h.x * v, 0.0f, h.z * v};
        d.m_Watch = Watch;
        d.m_nTexture = kFxTexBlowerLeaf + RandomInt(2);
        d.m_bFlipU = RandomInt(2) == 0 ? 1 : 0;
        d.m_bFlipV = RandomInt(2) == 0 ? 1 : 0;
        r->m_pfnUpdate = &UpdateBlowerLeaf;
    }
}

void UpdateBlowerLeaf(SFxTimedEffect* p)
{
    SBlowerLeafData& d = p->m_aEffectData.As<SBlowerLeafData>();
    const float dt = g_fFxTimeStep;
    p->m_vPosition = {p->m_vPosition.x + d.m_vVelocity.x * dt, p->m_vPosition.y + d.m_vVelocity.y * dt,
                      p->m_vPosition.z + d.m_vVelocity.z * dt};
    const float r = p->m_fLifeRatio;
    float c = 1.0f;
    // The leaf fades over its second half: r = 0.75 gives c = 0.5 and an alpha of 100. If the
    // blower stops sooner, the age jumps to half the lifetime, so the fade begins then instead of
    // leaving full leaves hanging in the air.
    if (r > 0.5f)
        c = 2.0f * (1.0f - r);
    else if (IsFxBlowerStopped(d.m_Watch.m_nSlot, d.m_Watch.m_nGeneration))
        p->m_fAge = 0.5f * p->m_fLifeTime;
    const uint8_t aColour[4] = {128, 128, 128, Byte(200.0f * c)};
    const uint32_t nColour = FxColorWord(aColour);
    const float L = 550.0f * r + 150.0f;
    const float vl = std::sqrt(d.m_vVelocity.x * d.m_vVelocity.x + d.m_vVelocity.y * d.m_vVelocity.y +
                               d.m_vVelocity.z * d.m_vVelocity.z);
    if (!(vl > 0.0f))
        return;
    const SVector3 u = {d.m_vVelocity.x / vl, d.m_vVelocity.y / vl, d.m_vVelocity.z / vl};
    DrawFxBeamAlpha(p->m_vPosition, u, L, 1.5f * L, d.m_nTexture, d.m_bFlipU != 0, d.m_bFlipV != 0, nColour, nColour,
                    false);
    // The additive partner of a leaf texture lies two places after it, so kFxTexBlowerLeaf has to
    // begin a run of four textures.
    DrawFxBeamAdditive(p->m_vPosition, u, L, 1.5f * L, d.m_nTexture + 2, d.m_bFlipU != 0, d.m_bFlipV != 0, nColour,
                       nColour, true, false);
}

void UpdateBlowerDust(SFxParticle* p)
{
    SBlowerDustData& d = p->m_aEffectData.As<SBlowerDustData>();
    const float dt = g_fFxTimeStep;
    p->m_vPosition = {p->m_vPosition.x + d.m_vVelocity.x * dt, p->m_vPosition.y + d.m_vVelocity.y * dt,
                      p->m_vPosition.z + d.m_vVelocity.z * dt};
    const float r = p->m_fLifeRatio;
    p->m_fSize = 400.0f * r + 100.0f;
    const bool bStopped = IsFxBlowerStopped(d.m_Watch.m_nSlot, d.m_Watch.m_nGeneration);
    // The same cut as for leaves, but at 70 percent of the life: with a lifetime of 2 s the age
    // jumps to 1.4 s. Puffs already past that point simply run out.
    if (r <= 0.7f && bStopped)
        p->m_fAge = 0.7f * p->m_fLifeTime;
    p->m_aColor[3] = 0;
    d.m_fAngle += d.m_fSpin * dt;
    p->m_nAngle = int32_t(std::lround(d.m_fAngle));
    if (bStopped)
        return;
    d.m_fSwirlTimer -= dt;
    if (d.m_fSwirlTimer > 0.0f || g_pFxParticlePools == nullptr)
        return;
    d.m_fSwirlTimer = 0.15f;
    const SVector3 At = p->m_vPosition;
    const float fHeading = d.m_fHeading;
    // The new record may land anywhere in the pool: nothing of p is read after.
    SFxParticle* s = g_pFxParticlePools->AllocParticle();
    if (s == nullptr)
        return;
    s->m_vPosition = At;
    s->m_nTextureId = kFxTexBlowerSwirl;
    s->m_aColor[0] = s->m_aColor[1] = s->m_aColor[2] = 128;
    s->m_aColor[3] = 60;
    s->m_fSize = 90.0f + 180.0f * RandomUnit();
    s->m_fLifeTime = 0.3f + 0.2f * RandomUnit();
    s->m_nAngle = RandomInt(512);
    s->m_nUVMode = 0;
    s->m_nAlphaVariant = 4;
    s->m_fZFadeDist = 30.0f;
    s->m_nBlendMode = 1;
    float t = 4.0f * RandomUnit() - 2.0f;
    // Pushes the turn rate away from zero, so a swirl curls clearly to one side: a random value of
    // 0.25 gives -1 and then -3, while 0.75 gives 1 and then 3.
    t += t < 0.0f ? -2.0f : 2.0f;
    SBlowerSwirlData& w = s->m_aEffectData.As<SBlowerSwirlData>();
    w.m_fTurnRate = t;
    w.m_fHeading = fHeading + 0.3f * t;
    s->m_pfnUpdate = &UpdateBlowerSwirl;
}

void UpdateBlowerSwirl(SFxParticle* p)
{
    SBlowerSwirlData& w = p->m_aEffectData.As<SBlowerSwirlData>();
    const float dt = g_fFxTimeStep;
    // The heading turns before the move, so the swirl follows a curve at a steady 500 units per
    // second and keeps its height.
    w.m_fHeading += w.m_fTurnRate * dt;
    SVector3 D;
    DirectionFromHeading(D, w.m_fHeading);
    p->m_vPosition = {p->m_vPosition.x + D.x * 500.0f * dt, p->m_vPosition.y, p->m_vPosition.z + D.z * 500.0f * dt};
    const float r = p->m_fLifeRatio;
    // Alpha rises to 100 in the first fifth of the life and falls to 0 over the rest: r = 0.1 and
    // r = 0.6 both give 50. This replaces the 60 set at the spawn.
    p->m_aColor[3] = Byte(100.0f * (r < 0.2f ? r / 0.2f : (1.0f - r) / 0.8f));
}
