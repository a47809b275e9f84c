/*
 * Turns footstep events into bursts of dust puffs. An event number picks one of four foot entries,
 * EmitAtFoot hands that entry's bone and last time to Emit, and Emit fills timed records from the
 * particle pools around the bone. Each record keeps its random choices in its effect data, and
 * UpdateFootDustPuff later draws from these and the life ratio alone. Init has to supply the owner
 * and bones first, since Emit refuses without them.
 */
#include "fx/foot_dust.h"
#include "fx/foot_dust_count.h"

#include <cmath>

#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"

namespace
{
constexpr int32_t kFirstDustTexture = 66565;
constexpr int32_t kPuffsPerStep = 30;

int32_t g_nFootDustSteps = 0;

// Without a clock the time stays 0: each foot can raise one burst, then remains inside its 0.2 s
// pause.
float Now()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
} // namespace

void SFootDustFx::Init(IFxFootDustOwner* p_pOwner, int32_t p_nBone0, int32_t p_nBone1, int32_t p_nBone2,
                       int32_t p_nBone3)
{
    m_pOwner = p_pOwner;
    m_aFeet[0].m_nBone = p_nBone0;
    m_aFeet[1].m_nBone = p_nBone1;
    m_aFeet[2].m_nBone = p_nBone2;
    m_aFeet[3].m_nBone = p_nBone3;
}

void SFootDustFx::EmitAtFoot(int32_t p_nEntry)
{
    if (p_nEntry < 0 || p_nEntry > 3)
        return;
    SFoot& rFoot = m_aFeet[p_nEntry];
    if (Emit(rFoot.m_nBone, rFoot.m_fLastTime))
    {
        // Stamped only after a successful Emit, so a refused step does not start a new pause.
        rFoot.m_fLastTime = Now();
        ++g_nFootDustSteps;
    }
}

int32_t GetFootDustStepCount()
{
    return g_nFootDustSteps;
}

bool SFootDustFx::Emit(int32_t p_nBone, float p_fLastTime)
{
    if (m_pOwner == nullptr || p_nBone < 0)
        return false;
    const float fNow = Now();
    // A last time later than now, as after the clock restarts, does not block the step. The
    // initial -100 lets the first step through.
    if (p_fLastTime <= fNow && fNow - p_fLastTime < 0.2f)
        return false;
    if (!m_pOwner->IsSkeletonCurrent())
        return false;
    const SVector3 vBone = m_pOwner->GetBoneTranslation(p_nBone);
    const SVector3 vMove = m_pOwner->GetMoveDirection();
    const SVector3 vBase = {vBone.x + 15.0f * vMove.x, vBone.y + 15.0f * vMove.y, vBone.z + 15.0f * vMove.z};
    for (int i = 0; i < kPuffsPerStep; ++i)
    {
        SFxTimedEffect* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
        // A missing record costs one puff only; the step still counts.
        if (p == nullptr)
            continue;
        p->m_fLifeTime = RandomUnit() * 0.4f * 0.7f + 0.42f;
        p->m_pfnUpdate = &UpdateFootDustPuff;
        const float a = RandomUnit() * 6.28f;
        const SVector3 d = {std::cos(a), 0.0f, std::sin(a)};
        const float r = RandomUnit() * 15.0f + 5.0f;
        p->m_vPosition = {vBase.x + r * d.x, vBase.y, vBase.z + r * d.z};
        // Elevation in radians: a random value of 0.5 gives 45 degrees.
        const float e = (RandomUnit() * 60.0f + 15.0f) * 2.0f * 3.1415927f / 360.0f;
        SFootDustPuff& rPuff = p->m_aEffectData.As<SFootDustPuff>();
        // d is a horizontal unit vector, so this direction has unit length too, and the side
        // vector is perpendicular to it.
        rPuff.m_vDirection = {d.x * std::cos(e), std::sin(e), d.z * std::cos(e)};
        rPuff.m_vSide = {-d.z, 0.0f, d.x};
        rPuff.m_nTextureId = kFirstDustTexture + RandomInt(4);
        rPuff.m_bFlip = RandomInt(2) == 0 ? 1 : 0;
        rPuff.m_fScale = RandomUnit() * 0.6f + 0.7f;
    }
    return true;
}

int32_t GetFootDustEntryForEvent(int32_t p_nEvent)
{
    switch (p_nEvent)
    {
    case 194:
        return 1;
    case 195:
        return 0;
    case 196:
        return 3;
    case 197:
        return 2;
    default:
        return -1;
    }
}

void OnFootDustEvent(SFootDustFx& p_rDust, int32_t p_nEvent)
{
    const int32_t nEntry = GetFootDustEntryForEvent(p_nEvent);
    if (nEntry >= 0)
        p_rDust.EmitAtFoot(nEntry);
}

void UpdateFootDustPuff(SFxTimedEffect* p_pRecord)
{
    const SFootDustPuff& rPuff = p_pRecord->m_aEffectData.As<SFootDustPuff>();
    const float fRatio = p_pRecord->m_fLifeRatio;
    // The same level fills all four bytes, so colour and alpha fade together: ratio 0.25 gives 48,
    // hence 0x30303030.
    const uint32_t nLevel = uint32_t(std::lround((1.0f - fRatio) * 64.0f)) & 0xFFu;
    const uint32_t nColor = (nLevel << 24) | (nLevel << 16) | (nLevel << 8) | nLevel;
    DrawFxDustQuad(p_pRecord->m_vPosition, rPuff.m_vDirection, rPuff.m_vSide,
                   (fRatio * 60.0f + 20.0f) * rPuff.m_fScale, rPuff.m_nTextureId, rPuff.m_bFlip != 0, nColor);
}
