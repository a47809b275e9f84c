#include "fx/item_debris.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "fx/screen_fx.h"
#include "fx/shot_fx.h"
#include "render/engine/random.h"
#include "script/object_descriptor.h"

namespace
{
void (*s_pfnSunColor)(float p_afOut[3]) = nullptr;

struct SDebrisChunkData
{
    SVector3 m_vSpeed;
    float m_fSpin;
    float m_fSpinRate;
};

float U()
{
    return RandomUnit();
}
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

void Chunk(const SVector3& P, int32_t p_nTexture, float p_fSize, float p_fSpeedBase, float p_fSpeedRange,
           const uint8_t p_aColor[4])
{
    SFxParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
    if (p == nullptr)
        return;
    p->m_nTextureId = p_nTexture;
    p->m_vPosition = P;
    p->m_fLifeTime = 2.5f;
    p->m_fSize = p_fSize;
    p->m_nUVMode = RandomInt(4);
    p->m_nAlphaVariant = 4;
    SDebrisChunkData& d = p->m_aEffectData.As<SDebrisChunkData>();
    SVector3 v = {2.0f * U() - 1.0f, 2.0f * U() - 1.0f, 2.0f * U() - 1.0f};
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l > 0.0f)
        v = {v.x / l, v.y / l, v.z / l};
    v.y = std::fabs(v.y);
    const float s = U() * p_fSpeedRange + p_fSpeedBase;
    d.m_vSpeed = {v.x * s, v.y * s, v.z * s};
    d.m_fSpin = U() * 512.0f;
    d.m_fSpinRate = U() * 2048.0f - 1024.0f;
    for (int c = 0; c < 4; ++c)
        p->m_aColor[c] = p_aColor[c];
    p->m_vPosition = {P.x + 0.1f * d.m_vSpeed.x, P.y + 0.1f * d.m_vSpeed.y, P.z + 0.1f * d.m_vSpeed.z};
    p->m_pfnUpdate = &UpdateDebrisChunk;
}
} // namespace

void SetFxSunColorSource(void (*p_pfnSunColor)(float p_afOut[3]))
{
    s_pfnSunColor = p_pfnSunColor;
}

void SpawnItemBreakDebris(const SVector3& P, int32_t p_nItem)
{
    const SObjectDescriptor* pItem = FindFxItem(p_nItem);
    if (pItem == nullptr)
        return;
    const bool bLarge = pItem->m_fSpeed >= 1500.0f;
    const int32_t nBase = pItem->m_bCutsHeads ? kFxTexDebrisBladeFirst : kFxTexDebrisBluntFirst;
    float afSun[3] = {1.0f, 1.0f, 1.0f};
    if (s_pfnSunColor != nullptr)
        s_pfnSunColor(afSun);
    const float n = GetFxCentredNightFactor();
    uint8_t aColor[4];
    for (int c = 0; c < 3; ++c)
        aColor[c] = Byte(((0.15f - afSun[c]) * n + afSun[c]) * 128.0f); // a bright sun saturates
    aColor[3] = 255;
    for (int i = 0; i < (bLarge ? 3 : 2); ++i)
        Chunk(P, nBase + (i & 1), 50.0f, 300.0f, 500.0f, aColor);
    for (int i = 0; i < 10; ++i)
        Chunk(P, kFxTexDebrisSmallFirst + (i & 1), 40.0f, 200.0f, 200.0f, aColor);
}

void UpdateDebrisChunk(SFxParticle* p)
{
    SDebrisChunkData& d = p->m_aEffectData.As<SDebrisChunkData>();
    d.m_fSpin += d.m_fSpinRate * g_fFxTimeStep;
    p->m_nAngle = int32_t(std::lround(d.m_fSpin));
    d.m_vSpeed.y -= 1500.0f * g_fFxTimeStep;
    p->m_vPosition.x += d.m_vSpeed.x * g_fFxTimeStep;
    p->m_vPosition.y += d.m_vSpeed.y * g_fFxTimeStep;
    p->m_vPosition.z += d.m_vSpeed.z * g_fFxTimeStep;
}
