/*
 * Puts short-lived effects into the shared particle pools: bramble leaves, cut pieces, dust, pairs
 * of flames and bonus sparkles. Each spawn function takes records from g_pFxParticlePools, fills
 * in their look and start values, and sets the update function that moves or fades them. Spawn and
 * update pass data through m_aEffectData, so both must read it as the same struct. A full or
 * absent pool just yields fewer pieces, or none.
 */
#include "fx/bramble_fx.h"

#include <cmath>

#include "fx/flame_element.h"
#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"

namespace
{
float U()
{
    return RandomUnit();
}
SVector3 Normalised(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}
// Rounds first and then clamps, since a bare cast would wrap 256 round to 0.
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
SFxParticle* NewParticle()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
}

struct SSpinData
{
    SVector3 m_vSpeed;
    float m_fSpin;
    // Set and read for dust alone; the other pieces leave it unset.
    float m_fOpacity;
};
struct SSparkleData
{
    SVector3 m_vDirection;
    float m_fStartSize;
    int32_t m_nBlueMax;
};

void Move(SFxParticle* p, SSpinData& d, float p_fTurnsPerSecond)
{
    p->m_vPosition = {p->m_vPosition.x + d.m_vSpeed.x * g_fFxTimeStep, p->m_vPosition.y + d.m_vSpeed.y * g_fFxTimeStep,
                      p->m_vPosition.z + d.m_vSpeed.z * g_fFxTimeStep};
    // 512 units make one turn, so 1.5 turns per second add 768 units a second. The sum stays a
    // float because a short step may add less than one unit, which rounding would lose.
    d.m_fSpin += 512.0f * p_fTurnsPerSecond * g_fFxTimeStep;
    p->m_nAngle = int32_t(std::lround(d.m_fSpin));
}

void UpdateBrambleLeaf(SFxParticle* p)
{
    SSpinData& d = p->m_aEffectData.As<SSpinData>();
    d.m_vSpeed.y -= 1200.0f * g_fFxTimeStep;
    Move(p, d, 1.5f);
}

void UpdateBrambleCutPiece(SFxParticle* p)
{
    SSpinData& d = p->m_aEffectData.As<SSpinData>();
    d.m_vSpeed.y -= 900.0f * g_fFxTimeStep;
    Move(p, d, 1.5f);
}

void UpdateBrambleDust(SFxParticle* p)
{
    if (g_bLevelStateRestored)
    {
        p->m_fLifeTime = 0.0f;
        return;
    }
    SSpinData& d = p->m_aEffectData.As<SSpinData>();
    Move(p, d, 0.5f);
    p->m_fSize += 50.0f * g_fFxTimeStep;
    // The spawn alpha holds for the first half of the life, then falls evenly to zero. With
    // opacity 1, a ratio of 0.75 gives a factor of 0.5 and alpha 128.
    if (p->m_fLifeRatio > 0.5f)
        p->m_aColor[3] = Byte((1.0f - 2.0f * (p->m_fLifeRatio - 0.5f)) * 255.0f * d.m_fOpacity);
}

void UpdateBonusSparkle(SFxParticle* p)
{
    const SSparkleData& d = p->m_aEffectData.As<SSparkleData>();
    // Falls from 1 to 0 over the life. Colour and size are worked out afresh from stored start
    // values, so the shrinking does not compound from frame to frame.
    const float f = 1.0f - p->m_fLifeRatio;
    p->m_aColor[0] = p->m_aColor[1] = Byte(f * 128.0f);
    p->m_aColor[2] = Byte(f * float(d.m_nBlueMax));
    const float s = 250.0f * g_fFxTimeStep;
    p->m_vPosition = {p->m_vPosition.x + d.m_vDirection.x * s, p->m_vPosition.y + d.m_vDirection.y * s,
                      p->m_vPosition.z + d.m_vDirection.z * s};
    p->m_fSize = f * d.m_fStartSize;
}

struct SFlamePairData
{
    SFxRandomEmitter m_Element;
    int32_t m_nFrame;
};

int32_t FrameNumber()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
}

void UpdateFlamePair(SFxTimedEffect* t)
{
    SFlamePairData& d = t->m_aEffectData.As<SFlamePairData>();
    // After a restore the flame ends, unless it was spawned in the frame just before: with the
    // counter at 100, one from frame 99 stays and one from frame 98 goes.
    if (g_bLevelStateRestored && d.m_nFrame != FrameNumber() - 1)
    {
        t->m_fLifeTime = -10.0f;
        return;
    }
    // The spawn sets the age to minus the delay, so the flame stays unseen until the age passes
    // zero.
    if (t->m_fAge <= 0.0f)
        return;
    // The record may have moved in the pool: follow its current position.
    d.m_Element.m_pFollowed = &t->m_vPosition;
    d.m_Element.Update(1.0f, true);
}

// Sets what leaves, cut pieces and dust have in common. The caller must test for null and still
// set colour, effect data and update function.
SFxParticle* Piece(int32_t p_nTexture, const SVector3& p_vAt, float p_fSize)
{
    SFxParticle* p = NewParticle();
    if (p == nullptr)
        return nullptr;
    p->m_nTextureId = p_nTexture;
    p->m_nAlphaVariant = 4;
    p->m_nUVMode = 0;
    p->m_vPosition = p_vAt;
    p->m_fSize = p_fSize;
    p->m_fLifeTime = 1.5f;
    return p;
}
} // namespace

void SpawnBrambleLeafBurst(const SVector3& P)
{
    float a[3];
    GetFxAmbientColor(a);
    // Without a storm callback the amount is 0. An ambient channel of 0.5 then gives a tint of
    // 128, and a storm amount of 1 halves that to 64.
    const float w = GetFxDecalEnvironment().m_pfnStormAmount != nullptr ? GetFxDecalEnvironment().m_pfnStormAmount()
                                                                         : 0.0f;
    uint8_t aTint[3];
    // A full ambient channel with no storm would give 256: held at 255.
    for (int c = 0; c < 3; ++c)
        aTint[c] = Byte(2.0f * a[c] * (1.0f - 0.5f * w) * 128.0f);
    for (int i = 0; i < 30; ++i)
    {
        const SVector3 vAt = {P.x + 60.0f * U() - 30.0f, P.y + 60.0f * U() - 30.0f, P.z + 60.0f * U() - 30.0f};
        SFxParticle* p = Piece(kFxTexBrambleFirst + i % 3, vAt, 20.0f + 30.0f * U());
        if (p == nullptr)
            continue;
        for (int c = 0; c < 3; ++c)
            p->m_aColor[c] = aTint[c];
        p->m_aColor[3] = 255;
        // The flat part is normalised first so that y becomes a slope: at 0.8 the leaf leaves
        // about 39 degrees upward. The second pass makes v the true speed, 200 to 400 units per
        // second.
        SVector3 d = Normalised({2.0f * U() - 1.0f, 0.0f, 2.0f * U() - 1.0f});
        d.y = 1.6f * U() - 0.8f;
        d = Normalised(d);
        const float v = 200.0f + 200.0f * U();
        SSpinData& s = p->m_aEffectData.As<SSpinData>();
        s.m_vSpeed = {d.x * v, d.y * v, d.z * v};
        s.m_fSpin = 512.0f * U();
        p->m_pfnUpdate = &UpdateBrambleLeaf;
    }
}

void SpawnBrambleCutPieces(const SVector3& P)
{
    for (int i = 0; i < 3; ++i)
    {
        const SVector3 vAt = {P.x + 60.0f * U() - 30.0f, P.y + 200.0f * U() - 100.0f, P.z + 200.0f * U() - 100.0f};
        SFxParticle* p = Piece(kFxTexBrambleFirst + i, vAt, 20.0f + 30.0f * U());
        if (p == nullptr)
            continue;
        p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = 0;
        p->m_aColor[3] = 170;
        SSpinData& s = p->m_aEffectData.As<SSpinData>();
        s.m_vSpeed = {0.0f, 200.0f * U() - 100.0f, 0.0f};
        s.m_fSpin = 512.0f * U();
        p->m_pfnUpdate = &UpdateBrambleCutPiece;
    }
}

void SpawnBrambleDust(const SVector3& P, float o)
{
    const SVector3& R = g_aFxViewBasis[0].m_aRows[0];
    for (int i = 0; i < 3; ++i)
    {
        const SVector3 vAt = {P.x + 60.0f * U() - 30.0f, P.y, P.z + 60.0f * U() - 30.0f};
        SFxParticle* p = Piece(kFxTexBrambleDust, vAt, 100.0f + 100.0f * U());
        if (p == nullptr)
            continue;
        p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = 40;
        p->m_aColor[3] = Byte(255.0f * o);
        SSpinData& s = p->m_aEffectData.As<SSpinData>();
        const float fUp = 150.0f + 150.0f * U();
        // Zero or negative, so all the dust drifts to the same side along the first view's first
        // axis, as that view stood at the spawn.
        const float fSide = -100.0f * U();
        s.m_vSpeed = {R.x * fSide, fUp + R.y * fSide, R.z * fSide};
        s.m_fSpin = 512.0f * U();
        s.m_fOpacity = o;
        p->m_pfnUpdate = &UpdateBrambleDust;
    }
}

void SpawnFlamePair(const SVector3& P, float s, float L, float F, float D)
{
    const float fSway = 2.0f + 2.0f * U();
    for (int i = 0; i < 2; ++i)
    {
        SFxTimedEffect* t = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
        if (t == nullptr)
            continue;
        t->m_vPosition = P;
        t->m_fLifeTime = L;
        t->m_fAge = -D;
        SFlamePairData& d = t->m_aEffectData.As<SFlamePairData>();
        d.m_Element = SFxRandomEmitter();
        d.m_nFrame = FrameNumber();
        if (i == 0)
            d.m_Element.Start(&t->m_vPosition, s, L, F, 30, 60, 10, 0.5f, fSway);
        else
            d.m_Element.Start(&t->m_vPosition, 0.7f * s, L, F, 20, 40, 30, 0.5f, fSway);
        t->m_pfnUpdate = &UpdateFlamePair;
    }
}

void SpawnBonusSparkle(const SVector3& P, float a, const SVector3& V)
{
    for (int i = 0; i < 3; ++i)
    {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            continue;
        p->m_vPosition = {P.x + (2.0f * U() - 1.0f) * a, P.y + (2.0f * U() - 1.0f) * a, P.z + (2.0f * U() - 1.0f) * a};
        p->m_fLifeTime = 0.4f;
        p->m_nUVMode = 0;
        p->m_nAlphaVariant = 5;
        p->m_nTextureId = kFxTexSparkle;
        p->m_aColor[0] = p->m_aColor[1] = 128;
        p->m_aColor[2] = 0;
        p->m_aColor[3] = 128;
        p->m_fSize = 30.0f + 30.0f * U();
        SSparkleData& d = p->m_aEffectData.As<SSparkleData>();
        d.m_fStartSize = p->m_fSize;
        d.m_nBlueMax = RandomInt(128);
        // Twice V outweighs the random part: with V = (1, 0, 0) the x term lies between -3 and -1
        // before normalising, so the sparkles fly against V.
        d.m_vDirection = Normalised(
            {2.0f * U() - 1.0f - 2.0f * V.x, 2.0f * U() - 1.0f - 2.0f * V.y, 2.0f * U() - 1.0f - 2.0f * V.z});
        p->m_pfnUpdate = &UpdateBonusSparkle;
    }
}
