/*
 * Builds the world's one-shot effects (explosions, debris, fire trails, leaks, impacts, ground
 * blasts) and keeps the sky model around the camera. A Spawn function takes records from the
 * shared pools, fills their position, lifetime and effect data, and installs an update function;
 * from then on the record runs by itself. Updates move and fade their record by g_fFxTimeStep and
 * the life ratio, and some spawn further smoke or fire or draw beams directly. A negative starting
 * age delays a record, and its update keeps it still or invisible until the age passes zero. A
 * spawn that gets no record skips that piece and the rest of the effect goes on. The sky is loaded
 * once, then placed again by UpdateSkyModel, and InstallWorldFxHooks hands these entry points to
 * the effects module.
 */
#include "fx/world_fx.h"

#include <cmath>
#include <string>

#include "fx/attached_fx.h"
#include "fx/fire_fx.h"
#include "fx/fx_decal.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "fx/shot_fx.h"
#include "platform/log.h"
#include "render/engine/draw_list.h"
#include "render/engine/random.h"
#include "render/engine/sarvel_file.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_light.h"
#include "EngineExtensions/2D/sprite2d.h"

// While this is zero, UpdateSkyModel marks the dome as not shown and touches neither its position
// nor the model.
uint8_t g_bSkyFollowsCamera = 0;
SFxSkyDome g_SkyDome;

namespace
{
// Optional: SpawnExplosion skips the rumble while this is null.
PFN_FxRumblePlayers s_pfnRumble = nullptr;
// Optional: with no source set, UpdateSkyModel behaves as if the detail were in use.
bool (*s_pfnSkyDetail)() = nullptr;
// Null when no sky was loaded. LoadSkyModel replaces it without freeing the former model, so this
// pointer is a reference and not an owner.
CSarvelInstance* s_pSkyModel = nullptr;

// The formulas here count on a result from 0 to 1: a + b * U() spreads from a to a + b, and 2 *
// U() - 1 from -1 to 1.
float U()
{
    return RandomUnit();
}

SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Sub(const SVector3& a, const SVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVector3 Scale(const SVector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Length(const SVector3& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
// A zero vector comes back unchanged instead of dividing by zero, so a caller may get a result of
// length 0 rather than 1.
SVector3 Normalised(const SVector3& a)
{
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
// Rounds and clamps, so 300 gives 255 and -5 gives 0; a plain cast would wrap and make a bright
// colour suddenly dark.
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
// Null when the pools do not exist or give no record, so callers must test the result before they
// write to it.
SFxParticle* NewParticle()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
}
SFxTimedEffect* NewTimed()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
}
// The values are cut to 8 bits without clamping (300 would become 44), so callers must pass 0 to
// 255; Byte is for values that may go beyond.
void SetColor(SFxParticle* p, int r, int g, int b, int a)
{
    p->m_aColor[0] = uint8_t(r);
    p->m_aColor[1] = uint8_t(g);
    p->m_aColor[2] = uint8_t(b);
    p->m_aColor[3] = uint8_t(a);
}
// The step is not limited to the distance left, so it passes the target when that is nearer than
// p_fDistance. When both points are equal the start is returned.
SVector3 MoveToward(const SVector3& p_vFrom, const SVector3& p_vTo, float p_fDistance)
{
    return Add(p_vFrom, Scale(Normalised(Sub(p_vTo, p_vFrom)), p_fDistance));
}
// Pulls a point toward the camera of view 0, so that a large sprite is drawn in front of the
// geometry around its real place.
SVector3 TowardCamera(const SVector3& p, float p_fDistance)
{
    SVector3 vCam;
    GetFxViewCameraPosition(0, &vCam);
    return MoveToward(p, vCam, p_fDistance);
}

// ---- Records' effect data.
struct SLightData
{
    SFxLight* m_pLight;
};
// Used by both the burning and the debris fragments. m_vLastSmoke is the point of the latest smoke
// puff, from which the next ones are spaced out along the path.
struct SFragmentData
{
    SVector3 m_vSpeed;
    SVector3 m_vLastSmoke;
};
struct SStreakData
{
    SVector3 m_vSpeed;
    float m_fLengthFactor;
};
struct STrailData
{
    SVector3 m_vSpeed;
    int32_t m_anUnused[3];
    float m_fPuffTimer;
    float m_fScale;
};
// m_vOwnPoint is the ball's real position. The particle's own position is moved toward the camera
// for drawing, so integrating from that one would add the offset again each frame.
struct SSmokeBallData
{
    SVector3 m_vSpeed;
    SVector3 m_vOwnPoint;
    int32_t m_nUnused;
    float m_fScale;
};
struct SFragmentSmokeData
{
    int32_t m_nUnused;
    float m_fSizeFactor;
};
// m_pStop points at a flag owned by the caller and is read at each update, so the flag must stay
// valid until the jet has ended.
struct SLeakJetData
{
    SVector3 m_vDirection;
    const uint8_t* m_pStop;
    float m_fSparkTimer;
    float m_fSmokeTimer;
};
struct SLeakSparkData
{
    SVector3 m_vSpeed;
    int32_t m_anUnused[3];
    float m_fSpin;
};
struct SLeakSmokeData
{
    SVector3 m_vSpeed;
    SVector3 m_vAcceleration;
    float m_fSpin;
};
struct SShardData
{
    SVector3 m_vSpeed;
    int32_t m_anUnused[3];
    float m_fAngle;
};
struct SRiseData
{
    float m_fRise;
};

// ---- Explosion light (also the debris burst's).
void StartLight(float p_fLifeTime, const SVector3& P, const float p_afColor[4], float p_fRange, float p_fRange2,
                float p_fIntensity)
{
    // The record is taken before the light, because the record's end function is what gives the
    // light back. A light acquired without a record would never return to its pool.
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    t->m_fLifeTime = p_fLifeTime;
    t->m_vPosition = P;
    SFxLight* pEntry = g_pFxLightPool != nullptr ? g_pFxLightPool->Acquire(0) : nullptr;
    // Stored even when null: the update and end functions test it, and the record then simply runs
    // out without a light.
    t->m_aEffectData.As<SLightData>().m_pLight = pEntry;
    if (pEntry != nullptr && pEntry->m_pLight != nullptr)
    {
        CSarvelInstanceLight* l = pEntry->m_pLight;
        for (int i = 0; i < 4; ++i)
            l->m_afColour[i] = p_afColor[i];
        l->m_fRange1 = p_fRange;
        l->m_fRange2 = p_fRange2;
        l->SetIntensity(p_fIntensity);
        // The light hangs 200 units above the blast so that it reaches the ground around it rather
        // than sitting in it.
        l->SetPosition(P.x, P.y + 200.0f, P.z, 1.0f);
    }
    t->m_pfnUpdate = &UpdateExplosionLight;
    t->m_pfnOnEnd = &EndExplosionLight;
}

// ---- Fire puffs.
void FirePuffColor(SFxParticle* p, float p_fPeak)
{
    const int a = p->m_fAge <= 0.0f ? 0 : int(std::lround((1.0f - p->m_fLifeRatio) * p_fPeak));
    SetColor(p, a, a, a / 2, a);
}
void UpdateFirePuff(SFxParticle* p)
{
    FirePuffColor(p, 100.0f);
    p->m_fSize += 600.0f * g_fFxTimeStep;
}
void UpdateFirePuffBright(SFxParticle* p)
{
    FirePuffColor(p, 200.0f);
    p->m_fSize += 600.0f * g_fFxTimeStep;
}
void UpdateAnimatedFirePuff(SFxParticle* p)
{
    UpdateFirePuffBright(p);
    // Steps through consecutive fire textures: a ratio of 0.5 gives the first plus 3, and plus 7
    // is reached only at a ratio of exactly 1. The textures must therefore keep consecutive ids.
    p->m_nTextureId = kFxTexFireFirst + int32_t(7.0f * p->m_fLifeRatio);
}
void UpdateExplosionFlash(SFxParticle* p)
{
    if (p->m_fAge > 0.0f)
        SetColor(p, 100, 100, 100, 100);
}
// The alpha is a triangle over the life: 0 at birth, 128 at a quarter, 255 at half, 0 at the end.
// Float 0 of the effect data is the trail's scale, so bigger trails shed faster growing smoke.
void UpdateSmokePuff(SFxParticle* p)
{
    p->m_aColor[3] = Byte((1.0f - 2.0f * std::fabs(p->m_fLifeRatio - 0.5f)) * 255.0f);
    p->m_fSize += 200.0f * p->m_aEffectData.Floats()[0] * g_fFxTimeStep;
}
// Alpha rises over the first tenth of the life, holds at 200 and falls from 0.3 on; at a ratio of
// 0.65 it is 100. The size triples from 50 to 150, times the factor set by the fragment that shed
// the puff.
void UpdateFragmentSmoke(SFxParticle* p)
{
    const float r = p->m_fLifeRatio;
    const float b = r > 0.3f ? (1.0f - r) / 0.7f : 1.0f;
    p->m_aColor[3] = Byte(200.0f * b * std::fmin(1.0f, r / 0.1f));
    p->m_fSize = (100.0f * r + 50.0f) * p->m_aEffectData.As<SFragmentSmokeData>().m_fSizeFactor;
}

void UpdateBurningFragment(SFxTimedEffect* t)
{
    if (t->m_fAge <= 0.0f)
        return;
    SFragmentData& d = t->m_aEffectData.As<SFragmentData>();
    d.m_vSpeed.y -= 1000.0f * g_fFxTimeStep;
    t->m_vPosition = Add(t->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    // Lays a puff every 40 units of path whatever the frame rate. With 130 units covered since the
    // last one, puffs land at 40, 80 and 120, and the 10 left over count toward the next frame.
    while (Length(Sub(t->m_vPosition, d.m_vLastSmoke)) > 40.0f)
    {
        // The point moves before the allocation is tried, so the loop still ends when no particle
        // can be had.
        d.m_vLastSmoke = MoveToward(d.m_vLastSmoke, t->m_vPosition, 40.0f);
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            continue;
        p->m_vPosition = d.m_vLastSmoke;
        p->m_nTextureId = kFxTexSmoke;
        p->m_fSize = 50.0f;
        p->m_nAngle = RandomInt(512);
        p->m_nAlphaVariant = 4;
        p->m_nUVMode = 0;
        SetColor(p, 80, 80, 80, 50);
        // Smoke shed late in the fragment's life lasts longer but is smaller: 0.3 to 0.7 s at
        // factor 2 near the start, 0.6 to 1 s at factor 0.8 near the end. The trail thus thins out
        // toward the fragment.
        p->m_fLifeTime = 0.6f + 0.4f * U() - (1.0f - t->m_fLifeRatio) * 0.3f;
        p->m_aEffectData.As<SFragmentSmokeData>().m_fSizeFactor = 2.0f - 1.2f * t->m_fLifeRatio;
        p->m_pfnUpdate = &UpdateFragmentSmoke;
    }
}

// Moves the streak and draws it in the same call. The position is the tail, so the beam's centre
// lies half a length ahead of it. Brightness holds at 128 for half the life and then falls evenly,
// for example to 64 at a ratio of 0.75.
void DrawSparkStreak(SFxTimedEffect* t)
{
    if (t->m_fAge <= 0.0f)
        return;
    const SStreakData& d = t->m_aEffectData.As<SStreakData>();
    t->m_vPosition = Add(t->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    const float L = d.m_fLengthFactor * 250.0f;
    const SVector3 vDir = Normalised(d.m_vSpeed);
    const int g = t->m_fLifeRatio > 0.5f ? int(std::lround((1.0f - t->m_fLifeRatio) * 256.0f)) : 128;
    const uint8_t c = Byte(float(g));
    const uint8_t aColor[4] = {c, c, c, c};
    const uint32_t n = FxColorWord(aColor);
    DrawFxBeamAdditive(Add(t->m_vPosition, Scale(vDir, L * 0.5f)), vDir, L, 0.035f * L, kFxTexSparkStreak, false,
                       false, n, n, true, false);
}

void UpdateExplosionGlow(SFxTimedEffect* t)
{
    // The envelope scales the low byte of the tint from 0 to 110 and back, while its other
    // channels stay fixed for the whole life.
    const float e = FxEnvelope(t->m_fLifeRatio);
    const uint8_t nLevel = Byte(110.0f * e);
    // A full-screen tint, blue by the envelope, placed far in front of the
    // camera so that it sorts behind what is near.
    const uint32_t nTint = 0xFF000000u | 64u << 16 | 64u << 8 | nLevel;
    const SOverlayVertex aVertices[4] = {
        {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, nTint},
        {1.0f, 0.0f, 0.0f, 0.5f, 0.5f, nTint},
        {1.0f, 1.0f, 0.0f, 0.5f, 0.5f, nTint},
        {0.0f, 1.0f, 0.0f, 0.5f, 0.5f, nTint},
    };
    if (SarvelEngine::SDrawItem* pItem = AddOverlayQuad(aVertices, kWhiteTexture, true, kListAlternativeA, 1, false))
    {
        SVector3 vCamera;
        GetFxViewCameraPosition(0, &vCamera);
        const SVector3 vAt = Add(vCamera, Scale(Normalised(g_aFxViewBasis[0].m_aRows[2]), 5000.0f));
        pItem->m_afPosition[0] = vAt.x;
        pItem->m_afPosition[1] = vAt.y;
        pItem->m_afPosition[2] = vAt.z;
    }
    // The glow sprite at the blast, 150 units up.
    float x = 0.0f, y = 0.0f;
    // When the projection fails there is no place on screen for the sprite. The full-screen tint
    // above has already been queued by then and still shows.
    if (!ProjectToView(0, {t->m_vPosition.x, t->m_vPosition.y + 150.0f, t->m_vPosition.z}, &x, &y))
        return;
    const SSpriteRegion region = {uint32_t(kFxTexSoftBlob), 0.0f, 0.0f, 1.0f, 1.0f};
    // The projected coordinates are fractions of the view, scaled to a 1280 by 720 layout. The
    // item then gets the blast's world position, so it sorts at the blast's depth and not at that
    // of a flat overlay.
    if (SarvelEngine::SDrawItem* pItem = DrawSpriteCentredWide(x * 1280.0f, y * 720.0f, &region, 16.0f, 16.0f,
                                                               0xFF404000u, true, 3, kListAlternativeA, false))
    {
        pItem->m_afPosition[0] = t->m_vPosition.x;
        pItem->m_afPosition[1] = t->m_vPosition.y;
        pItem->m_afPosition[2] = t->m_vPosition.z;
    }
}

// The sizes of an explosion. A field ending in U is the random span added to the field before it,
// so the big puffs measure 280 + 240 * U(), or 280 to 520 units. m_nFragments must be at least 2,
// since SpawnExplosion divides by the count minus one.
struct SExplosionValues
{
    float m_fRumble[3];
    float m_fRange, m_fRange2;
    int32_t m_nFragments;
    float m_fPuffSize, m_fPuffSizeU, m_fPuffSpread, m_fPuffHeight, m_fPuffHeightU;
    float m_fFlashSize, m_fFlashHeight;
    int32_t m_nStreaks;
    float m_fStreakLength, m_fStreakLengthU;
    float m_fShakeTime, m_fShakeStrength;
};
// Both sets are filled by position, so reordering or inserting a field in the struct silently
// shifts the values after it.
constexpr SExplosionValues kBig = {{1.0f, 0.2f, 0.1f}, 700, 400, 16, 280, 240, 80, 75, 75, 400, 200, 50,
                                   0.3f,           0.7f, 0.9f, 60};
constexpr SExplosionValues kSmall = {{0.6f, 0.1f, 0.1f}, 500, 150, 10, 196, 168, 56, 75, 30, 150, 75, 35,
                                     0.21f,          0.49f, 0.8f, 40};

void SpawnPuffs(const SVector3& P, const SExplosionValues& v, void (*p_pfnUpdate)(SFxParticle*))
{
    for (int j = 0; j < 10; ++j)
    {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            continue;
        p->m_fLifeTime = 0.4f;
        // Spreads the ten starts from 0.1 s to 0.2 s after the blast, so the fireball swells
        // instead of appearing at once.
        p->m_fAge = -0.1f - 0.1f * float(j) / 9.0f;
        p->m_nTextureId = kFxTexFireFirst;
        p->m_nAlphaVariant = 5;
        p->m_nUVMode = 0;
        p->m_nAngle = RandomInt(512);
        SetColor(p, 0, 0, 0, 0);
        p->m_fSize = v.m_fPuffSize + v.m_fPuffSizeU * U();
        const float dx = (2.0f * U() - 1.0f) * v.m_fPuffSpread;
        const float dz = (2.0f * U() - 1.0f) * v.m_fPuffSpread;
        p->m_vPosition = {P.x + dx, P.y + v.m_fPuffHeight + v.m_fPuffHeightU * U(), P.z + dz};
        p->m_pfnUpdate = p_pfnUpdate;
    }
}

void SpawnFlash(const SVector3& P, const SExplosionValues& v)
{
    SFxParticle* p = NewParticle();
    if (p == nullptr)
        return;
    p->m_fLifeTime = 0.4f;
    p->m_nTextureId = kFxTexFlash;
    p->m_nAlphaVariant = 5;
    // Picks one of two texture layouts at random so that successive flashes do not look identical;
    // the angle stays at 0.
    p->m_nUVMode = RandomInt(2) == 0 ? 0 : 2;
    p->m_nAngle = 0;
    SetColor(p, 0, 0, 0, 0);
    p->m_fSize = v.m_fFlashSize;
    p->m_vPosition = {P.x, P.y + v.m_fFlashHeight, P.z};
    p->m_pfnUpdate = &UpdateExplosionFlash;
}

void SpawnStreaks(const SVector3& P, const SExplosionValues& v)
{
    for (int i = 0; i < v.m_nStreaks; ++i)
    {
        SFxTimedEffect* t = NewTimed();
        // Gives up on the first failure, unlike the puff loop, as up to 50 streaks would ask the
        // same pool in the same call.
        if (t == nullptr)
            return;
        t->m_vPosition = {P.x + 100.0f * U() - 50.0f, P.y + 50.0f * U(), P.z + 100.0f * U() - 50.0f};
        t->m_fLifeTime = 0.25f + 0.15f * U();
        // Ages run from -0.15 to 0.05, so about three quarters of the streaks appear a little
        // later than the others.
        t->m_fAge = 0.2f * U() - 0.15f;
        SVector3 d = Normalised(Sub(t->m_vPosition, P));
        // Flattens the direction away from the blast so that the streaks shoot mostly sideways,
        // then normalises again so that the speed range below holds.
        d.y *= 0.3f;
        d = Normalised(d);
        SStreakData& s = t->m_aEffectData.As<SStreakData>();
        s.m_vSpeed = Scale(d, 900.0f + 450.0f * U());
        s.m_fLengthFactor = v.m_fStreakLength + v.m_fStreakLengthU * U();
        t->m_pfnUpdate = &DrawSparkStreak;
    }
}

void SpawnGlow(const SVector3& P)
{
    if (SFxTimedEffect* t = NewTimed())
    {
        t->m_fLifeTime = 1.0f;
        t->m_vPosition = P;
        t->m_pfnUpdate = &UpdateExplosionGlow;
    }
}

// Shared by the big and the small explosion. The value set gives the sizes, while p_bBig picks the
// ranges for the thrown fire and smoke that the set does not hold.
void SpawnExplosion(const SVector3& P, const SExplosionValues& v, bool p_bBig)
{
    if (s_pfnRumble != nullptr)
        s_pfnRumble(v.m_fRumble[0], v.m_fRumble[1], v.m_fRumble[2]);
    const float afColor[4] = {1.0f, 0.6f, 0.2f, 1.0f};
    StartLight(0.75f, P, afColor, v.m_fRange, v.m_fRange2, 0.0f);
    for (int i = 0; i < v.m_nFragments; ++i)
    {
        SFxTimedEffect* t = NewTimed();
        if (t == nullptr)
            break;
        // k runs from 1 to 2 across the fragments.
        const float k = 1.0f + float(i) / float(v.m_nFragments - 1);
        t->m_vPosition = {P.x + 100.0f * U() - 50.0f, P.y + 50.0f * U(), P.z + 100.0f * U() - 50.0f};
        const SVector3 d = Normalised({2.0f * U() - 1.0f, U() + 0.5f, 2.0f * U() - 1.0f});
        SFragmentData& f = t->m_aEffectData.As<SFragmentData>();
        // Faster fragments live shorter, which evens out the distance they cover: 1000 to 1500
        // units/s for 0.6 to 1 s at k = 1, against 2000 to 3000 units/s for 0.3 to 0.5 s at k = 2.
        f.m_vSpeed = Scale(d, (1000.0f + 500.0f * U()) * k);
        f.m_vLastSmoke = t->m_vPosition;
        t->m_fLifeTime = (0.6f + 0.4f * U()) / k;
        // Starting at a positive age makes the fragment move on its first update, and shortens its
        // flight by 0.15 s.
        t->m_fAge = 0.15f;
        t->m_pfnUpdate = &UpdateBurningFragment;
    }
    SpawnPuffs(P, v, &UpdateFirePuff);
    SpawnFlash(P, v);
    SpawnStreaks(P, v);
    Fx::StartCameraShake(0, v.m_fShakeTime, v.m_fShakeStrength);
    // Four low throws around the blast. A fire trail and a smoke ball share the same start and
    // speed, and their updates use the same gravity, so the smoke stays on the fire's path.
    for (int i = 0; i < 4; ++i)
    {
        const float s = p_bBig ? 0.4f + 0.2f * U() : 0.16f + 0.08f * U();
        SVector3 d = Normalised({2.0f * U() - 1.0f, 0.0f, 2.0f * U() - 1.0f});
        // Set after the normalisation, so the horizontal part keeps a length of 1 and the vertical
        // part alone decides how steep the throw is.
        d.y = p_bBig ? 0.3f + 0.3f * U() : 0.4f + 0.7f * U();
        const SVector3 V = Scale(d, p_bBig ? 1000.0f + 750.0f * U() : 400.0f + 300.0f * U());
        // -1 lets the trail and the ball draw their own random lifetimes; for the small explosion
        // both get the same one and vanish together.
        const float fLife = p_bBig ? -1.0f : 0.5f + 0.2f * U();
        SpawnFireTrail(P, V, s, fLife);
        SpawnSmokeBall(P, V, 2.5f * s, fLife);
    }
    // Steeper throws: the vertical part is drawn from 2 to 4 against at most 1 on the other axes,
    // so these go nearly straight up.
    for (int i = 0; i < (p_bBig ? 4 : 1); ++i)
    {
        const float s = p_bBig ? 0.4f + 0.2f * U() : 0.16f + 0.08f * U();
        const SVector3 V = Scale(Normalised({2.0f * U() - 1.0f, 2.0f * U() + 2.0f, 2.0f * U() - 1.0f}),
                                 1000.0f + 750.0f * U());
        const float fLife = p_bBig ? -1.0f : 0.5f + 0.5f * U();
        SpawnFireTrail(P, V, s, fLife);
        SpawnSmokeBall(P, V, 2.5f * s, fLife);
    }
    SpawnGlow(P);
}

// The fire puff and the smoke puff a fire trail sheds every 0.05 s.
void EmitFireTrailPuffs(const SVector3& p_vAt, float p_fScale)
{
    if (SFxParticle* p = NewParticle())
    {
        p->m_vPosition = p_vAt;
        p->m_fLifeTime = 0.4f;
        p->m_nTextureId = kFxTexFireFirst;
        p->m_nAlphaVariant = 5;
        p->m_nUVMode = 0;
        p->m_fSize = 100.0f * p_fScale;
        p->m_nAngle = RandomInt(512);
        SetColor(p, 0, 0, 0, 0);
        p->m_pfnUpdate = &UpdateAnimatedFirePuff;
    }
    if (SFxParticle* p = NewParticle())
    {
        p->m_vPosition = p_vAt;
        p->m_fLifeTime = 0.7f;
        p->m_nTextureId = kFxTexSmoke;
        p->m_nAlphaVariant = 4;
        p->m_nUVMode = 0;
        p->m_fSize = 100.0f * p_fScale;
        p->m_nAngle = RandomInt(512);
        const int g = RandomRange(60, 100);
        SetColor(p, g, g, g, g);
        p->m_aEffectData.Floats()[0] = p_fScale;
        p->m_pfnUpdate = &UpdateSmokePuff;
    }
}

void UpdateFireTrail(SFxTimedEffect* t)
{
    STrailData& d = t->m_aEffectData.As<STrailData>();
    d.m_vSpeed.y -= 1100.0f * g_fFxTimeStep;
    t->m_vPosition = Add(t->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    d.m_fPuffTimer -= g_fFxTimeStep;
    if (d.m_fPuffTimer > 0.0f)
        return;
    // Adding the interval instead of resetting to it keeps the average rate. A timer of 0.01 s
    // after a 0.016 s step is at -0.006, and the next puff comes 0.044 s later. One call sheds at
    // most one pair of puffs, even after a long step.
    d.m_fPuffTimer += 0.05f;
    EmitFireTrailPuffs(t->m_vPosition, d.m_fScale);
}

// m_pOwner is a plain pointer used at each update, so the owner must outlive the record. The spawn
// functions refuse null, which is why the updates do not test it.
struct SBoneFireData
{
    IFxBoneOwner* m_pOwner;
    int32_t m_nBone;
    float m_fPuffTimer;
    float m_fScale;
};
struct SBoneGlowData
{
    IFxBoneOwner* m_pOwner;
    int32_t m_nBone;
    int32_t m_nUnused;
    float m_fScale;
};

void UpdateBoneFireTrail(SFxTimedEffect* t)
{
    SBoneFireData& d = t->m_aEffectData.As<SBoneFireData>();
    // Bone matrices are only current in frames where the model was evaluated.
    if (!d.m_pOwner->IsSkeletonEvaluatedThisFrame())
        return;
    t->m_vPosition = d.m_pOwner->BonePointToWorld(d.m_nBone, {0, 0, 0});
    d.m_fPuffTimer -= g_fFxTimeStep;
    if (d.m_fPuffTimer > 0.0f)
        return;
    d.m_fPuffTimer += 0.05f;
    EmitFireTrailPuffs(t->m_vPosition, d.m_fScale);
}

void UpdateBoneGlow(SFxParticle* p)
{
    const SBoneGlowData& d = p->m_aEffectData.As<SBoneGlowData>();
    if (!d.m_pOwner->IsSkeletonEvaluatedThisFrame())
    {
        // The bone's place is not known this frame, so the glow hides instead of showing at an old
        // position. The other colours are kept for its return.
        p->m_aColor[3] = 0;
        return;
    }
    p->m_vPosition = TowardCamera(d.m_pOwner->BonePointToWorld(d.m_nBone, {0, 0, 0}), 200.0f);
    p->m_nTextureId = kFxTexSoftBlob;
    // A darkening pass first, then the pool's default draw in the glow's colour.
    const uint8_t aSaved[3] = {p->m_aColor[0], p->m_aColor[1], p->m_aColor[2]};
    p->m_nAlphaVariant = 5;
    p->m_nBlendMode = 8;
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = 0;
    p->m_aColor[3] = Byte(50.0f * FxEnvelope(p->m_fLifeRatio));
    DrawFxParticle(*p, 0);
    p->m_aColor[0] = aSaved[0];
    p->m_aColor[1] = aSaved[1];
    p->m_aColor[2] = aSaved[2];
    p->m_nAlphaVariant = 4;
    p->m_nBlendMode = 4;
}

void UpdateSmokeBall(SFxParticle* p)
{
    SSmokeBallData& d = p->m_aEffectData.As<SSmokeBallData>();
    d.m_vSpeed.y -= 1100.0f * g_fFxTimeStep;
    d.m_vOwnPoint = Add(d.m_vOwnPoint, Scale(d.m_vSpeed, g_fFxTimeStep));
    p->m_vPosition = TowardCamera(d.m_vOwnPoint, 200.0f);
    p->m_aColor[3] = Byte(40.0f * FxEnvelope(p->m_fLifeRatio));
}

void UpdateLeakSpark(SFxParticle* p)
{
    SLeakSparkData& d = p->m_aEffectData.As<SLeakSparkData>();
    p->m_vPosition = Add(p->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    p->m_fSize += 150.0f * g_fFxTimeStep;
    const uint8_t c = Byte((1.0f - p->m_fLifeRatio) * 200.0f);
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = c;
    // The angle is accumulated as a float because a frame's turn is small (about 8.5 at 60 frames
    // per second) and rounding it each time would change the speed. It replaces the angle given at
    // spawn.
    d.m_fSpin += 512.0f * g_fFxTimeStep;
    p->m_nAngle = int32_t(std::lround(d.m_fSpin));
}

void UpdateLeakSmoke(SFxParticle* p)
{
    SLeakSmokeData& d = p->m_aEffectData.As<SLeakSmokeData>();
    d.m_vSpeed = Add(d.m_vSpeed, Scale(d.m_vAcceleration, g_fFxTimeStep));
    p->m_vPosition = Add(p->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    p->m_fSize += 100.0f * g_fFxTimeStep;
    // Both halves meet at 160 for a ratio of 0.5; at 0.75 the alpha is down to 80.
    p->m_aColor[3] = p->m_fLifeRatio < 0.5f ? 160 : Byte((1.0f - p->m_fLifeRatio) * 320.0f);
    d.m_fSpin += 512.0f * g_fFxTimeStep;
    p->m_nAngle = int32_t(std::lround(d.m_fSpin));
}

// Emits sparks every 0.05 s and smoke every 0.15 s on separate timers. An emission that finds no
// free particle is dropped, since its timer has already moved on.
void UpdateLeakJet(SFxTimedEffect* t)
{
    SLeakJetData& d = t->m_aEffectData.As<SLeakJetData>();
    d.m_fSparkTimer -= g_fFxTimeStep;
    if (d.m_fSparkTimer <= 0.0f)
    {
        d.m_fSparkTimer += 0.05f;
        if (SFxParticle* p = NewParticle())
        {
            p->m_fLifeTime = 0.17f;
            p->m_nTextureId = kFxTexSpark;
            p->m_nAngle = RandomInt(512);
            p->m_nAlphaVariant = 5;
            p->m_nUVMode = 0;
            p->m_aColor[3] = 120;
            p->m_vPosition = t->m_vPosition;
            p->m_fSize = 20.0f;
            SLeakSparkData& s = p->m_aEffectData.As<SLeakSparkData>();
            s.m_vSpeed = Scale(d.m_vDirection, 500.0f);
            s.m_fSpin = 512.0f * U();
            p->m_pfnUpdate = &UpdateLeakSpark;
        }
    }
    d.m_fSmokeTimer -= g_fFxTimeStep;
    if (d.m_fSmokeTimer <= 0.0f)
    {
        d.m_fSmokeTimer += 0.15f;
        if (SFxParticle* p = NewParticle())
        {
            p->m_fLifeTime = 1.5f;
            p->m_nTextureId = kFxTexDust;
            p->m_nAngle = RandomInt(512);
            p->m_nAlphaVariant = 4;
            p->m_nUVMode = 0;
            const int g = RandomRange(10, 60);
            SetColor(p, g, g, g, 120);
            p->m_fSize = 40.0f;
            p->m_vPosition = t->m_vPosition;
            SLeakSmokeData& s = p->m_aEffectData.As<SLeakSmokeData>();
            s.m_vSpeed = Scale(d.m_vDirection, (0.7f + 0.6f * U()) * 500.0f);
            s.m_fSpin = 512.0f * U();
            // The horizontal pull is opposite to the jet, so the smoke slows down while it rises.
            // For a level jet of unit direction, the 350 to 650 units/s of the start are used up
            // after roughly 0.9 to 1.6 s.
            s.m_vAcceleration = {-400.0f * d.m_vDirection.x, 150.0f + 100.0f * U(), -400.0f * d.m_vDirection.z};
            p->m_pfnUpdate = &UpdateLeakSmoke;
        }
    }
    // A lifetime of zero is how the jet ends itself. The test comes after the emission, so a jet
    // without a flag still gives one spark and one smoke puff on its first update.
    if (d.m_pStop == nullptr || *d.m_pStop != 0)
        t->m_fLifeTime = 0.0f;
}

// ---- Debris burst.
void UpdateDebrisTrailSmoke(SFxParticle* p)
{
    const float r = p->m_fLifeRatio;
    // Dense at birth, then a thin haze, then gone: the factor falls from 1 to 0.3 by a ratio of
    // 0.3, holds to 0.6 and fades to 0. At 0.15 it is 0.65, an alpha of 130.
    const float b = r < 0.3f ? 0.3f + 0.7f * (1.0f - r / 0.3f) : r > 0.6f ? 0.3f * (1.0f - r) / 0.4f : 0.3f;
    p->m_aColor[3] = Byte(200.0f * b);
    p->m_fSize += 100.0f * g_fFxTimeStep;
    SRiseData& d = p->m_aEffectData.As<SRiseData>();
    // m_fRise is a speed and not a height; it grows by 200 units/s each second, so the smoke lifts
    // slowly at first and then faster.
    d.m_fRise += 200.0f * g_fFxTimeStep;
    p->m_vPosition.y += d.m_fRise * g_fFxTimeStep;
}

void UpdateDebrisFragment(SFxTimedEffect* t)
{
    if (t->m_fAge <= 0.0f)
        return;
    SFragmentData& d = t->m_aEffectData.As<SFragmentData>();
    d.m_vSpeed.y -= 1000.0f * g_fFxTimeStep;
    t->m_vPosition = Add(t->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    // The step is computed once because the puffs lie on a straight line to the new position.
    // After 50 units they land at 20 and 40, leaving 10 for the next frame.
    const SVector3 vStep = Scale(Normalised(Sub(t->m_vPosition, d.m_vLastSmoke)), 20.0f);
    while (Length(Sub(t->m_vPosition, d.m_vLastSmoke)) > 20.0f)
    {
        d.m_vLastSmoke = Add(d.m_vLastSmoke, vStep);
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            continue;
        p->m_vPosition = d.m_vLastSmoke;
        p->m_nAngle = RandomInt(512);
        p->m_nAlphaVariant = 4;
        p->m_nUVMode = 0;
        SetColor(p, 60, 60, 60, 50);
        p->m_nTextureId = kFxTexSmoke;
        p->m_fSize = 50.0f;
        p->m_aEffectData.As<SRiseData>().m_fRise = 0.0f;
        p->m_fLifeTime = 1.2f + 0.8f * U();
        p->m_pfnUpdate = &UpdateDebrisTrailSmoke;
    }
}

// Leaves the alpha at the 255 given by SpawnDebrisBurst; the fade is in the colours alone, which
// stay black while the puff waits.
void UpdateDebrisFirePuff(SFxParticle* p)
{
    const int c = p->m_fAge <= 0.0f ? 0 : int(std::lround((1.0f - p->m_fLifeRatio) * 100.0f));
    p->m_aColor[0] = p->m_aColor[1] = uint8_t(c);
    p->m_aColor[2] = uint8_t(c / 2);
    p->m_fSize += 300.0f * g_fFxTimeStep;
    p->m_nTextureId = kFxTexFireFirst + int32_t(7.0f * p->m_fLifeRatio);
}

void UpdateDebrisShard(SFxParticle* p)
{
    if (p->m_fAge <= 0.0f)
    {
        // SpawnDebrisBurst gives the shard full alpha, so it must be hidden here until its delay
        // is over.
        p->m_aColor[3] = 0;
        return;
    }
    p->m_aColor[3] = 255;
    SShardData& d = p->m_aEffectData.As<SShardData>();
    d.m_vSpeed.y -= 2000.0f * g_fFxTimeStep;
    p->m_vPosition = Add(p->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    d.m_fAngle += 1200.0f * g_fFxTimeStep;
    p->m_nAngle = int32_t(std::lround(d.m_fAngle));
}

// ---- Impacts.
struct SImpactStreakData
{
    SVector3 m_vDirection;
    float m_fWidthRatio;
    float m_fLength;
    int32_t m_nTextureId;
    float m_fScale;
    float m_fGrowth;
};
struct SSparkData
{
    int32_t m_nTextureId;
    float m_fLength;
    float m_fWidth;
    SVector3 m_vSpeed;
};
struct SGroundDustData
{
    float m_fSpeed;
    SVector3 m_vDirection;
    float m_fRise;
    float m_fRiseAcceleration;
};

float Signed()
{
    return 2.0f * U() - 1.0f;
}

void UpdateImpactStreak(SFxTimedEffect* t)
{
    SImpactStreakData& d = t->m_aEffectData.As<SImpactStreakData>();
    // The tail stays at the record's position and the beam lengthens from there, which reads as a
    // spray without moving the record. Its alpha holds at 150 until a ratio of 0.7 and is 75 at
    // 0.85.
    d.m_fLength += d.m_fGrowth * d.m_fScale * g_fFxTimeStep;
    const float fFade = t->m_fLifeRatio <= 0.7f ? 1.0f : (1.0f - t->m_fLifeRatio) / 0.3f;
    const uint8_t aColor[4] = {128, 128, 128, Byte(150.0f * fFade)};
    const uint32_t n = FxColorWord(aColor);
    DrawFxBeam(Add(t->m_vPosition, Scale(d.m_vDirection, d.m_fLength * 0.5f)), d.m_vDirection, d.m_fLength,
               d.m_fWidthRatio * d.m_fLength, d.m_nTextureId, false, true, n, n, true, false, -1.0f);
}

void UpdateSpark(SFxTimedEffect* t)
{
    SSparkData& d = t->m_aEffectData.As<SSparkData>();
    d.m_vSpeed.y -= 1200.0f * g_fFxTimeStep;
    t->m_vPosition = Add(t->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    const uint8_t c = Byte((1.0f - t->m_fLifeRatio) * 100.0f);
    const uint8_t aColor[4] = {c, c, c, c};
    const uint32_t n = FxColorWord(aColor);
    DrawFxBeam(t->m_vPosition, Normalised(d.m_vSpeed), d.m_fLength, d.m_fWidth, d.m_nTextureId, false, false, n, n,
               false, false, -1.0f);
}

void UpdateGroundBlastRing(SFxSurfaceParticle* p)
{
    p->m_fSize += p->m_aEffectData.Floats()[0] * g_fFxTimeStep;
    // Doubling a rounded 0 to 127 gives at most 254, so the cast cannot wrap while the ratio is
    // within 0 to 1.
    p->m_aColor[3] = uint8_t(2 * std::lround((1.0f - p->m_fLifeRatio) * 127.0f));
}

void UpdateGroundDust(SFxParticle* p)
{
    SGroundDustData& d = p->m_aEffectData.As<SGroundDustData>();
    d.m_fRise += d.m_fRiseAcceleration * g_fFxTimeStep;
    p->m_vPosition.y += d.m_fRise * g_fFxTimeStep;
    d.m_fSpeed -= 300.0f * g_fFxTimeStep;
    p->m_vPosition = Add(p->m_vPosition, Scale(d.m_vDirection, d.m_fSpeed * g_fFxTimeStep));
    p->m_fSize += 220.0f * g_fFxTimeStep;
    float afAmbient[3];
    GetFxAmbientColor(afAmbient);
    // The dust carries no light of its own, so its brown is scaled by the sum of the ambient
    // channels. A sum of 1 gives the 90, 70, 40 set at spawn.
    const float L = afAmbient[0] + afAmbient[1] + afAmbient[2];
    // A very bright ambient light saturates the dust rather than wrapping.
    p->m_aColor[0] = Byte(90.0f * L);
    p->m_aColor[1] = Byte(70.0f * L);
    p->m_aColor[2] = Byte(40.0f * L);
    // The alpha of 80 from the spawn holds for the first half of the life. The fade starts at the
    // same 80, so there is no jump.
    if (p->m_fLifeRatio > 0.5f)
        p->m_aColor[3] = Byte((1.0f - p->m_fLifeRatio) * 160.0f);
}

// A flat ring and 50 dust puffs, starting 50 units above the given point so that they clear the
// ground. The two public variants differ only in how long the dust lives.
void SpawnGroundBlastWith(const SVector3& P, float p_fDustLife, float p_fDustLifeU)
{
    const SVector3 vAt = {P.x, P.y + 50.0f, P.z};
    if (SFxSurfaceParticle* r = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocSurfaceParticle() : nullptr)
    {
        r->m_fLifeTime = 0.5f;
        r->m_vPosition = vAt;
        r->m_nTextureId = kFxTexGroundRing;
        r->m_nUVMode = 0;
        r->m_nAlphaVariant = 4;
        r->m_nAngle = RandomInt(512);
        r->m_nBlendMode = 4;
        r->m_aColor[0] = 128;
        r->m_aColor[1] = 128;
        r->m_aColor[2] = 0;
        r->m_aColor[3] = 128;
        r->m_vNormal = {0, 1, 0};
        r->m_fSize = 150.0f;
        // The growth per second: over its 0.5 s the ring goes from a size of 150 to 1350.
        r->m_aEffectData.Floats()[0] = 2400.0f;
        r->m_pfnUpdate = &UpdateGroundBlastRing;
    }
    for (int i = 0; i < 50; ++i)
    {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            continue;
        p->m_fLifeTime = p_fDustLife + p_fDustLifeU * U();
        p->m_vPosition = vAt;
        p->m_fSize = 50.0f;
        SGroundDustData& d = p->m_aEffectData.As<SGroundDustData>();
        d.m_fSpeed = 300.0f + 300.0f * U();
        const float fHeading = 6.28f * U();
        // The heading lies in the horizontal plane, since the rise is handled by separate fields;
        // 6.28 covers a full turn in radians.
        d.m_vDirection = {std::cos(fHeading), 0.0f, std::sin(fHeading)};
        d.m_fRise = 0.0f;
        d.m_fRiseAcceleration = 60.0f + 60.0f * U();
        p->m_nTextureId = kFxTexDust;
        p->m_nUVMode = 0;
        p->m_nAlphaVariant = 4;
        p->m_nAngle = RandomInt(512);
        SetColor(p, 90, 70, 40, 80);
        p->m_pfnUpdate = &UpdateGroundDust;
    }
}
} // namespace

// s scales the start distance, the length and the growth together, so an impact keeps its look at
// any size.
void SpawnImpactParticles(const SVector3& P, float s)
{
    for (int i = 0; i < 15; ++i)
    {
        SFxTimedEffect* t = NewTimed();
        if (t == nullptr)
            continue;
        t->m_fLifeTime = 0.2f + 0.2f * U();
        SImpactStreakData& d = t->m_aEffectData.As<SImpactStreakData>();
        d.m_fLength = (20.0f + 15.0f * U()) * s;
        d.m_fWidthRatio = 0.4f + 0.8f * U();
        d.m_nTextureId = kFxTexBloodFirst + RandomInt(4);
        const SVector3 v = {Signed(), Signed(), Signed()};
        // Starts each streak behind the impact point on its own axis, so that it grows through the
        // point. The vector is not normalised here, which varies the distance; the direction
        // stored below is.
        t->m_vPosition = Sub(P, Scale(v, (10.0f + 10.0f * U()) * s));
        d.m_fGrowth = 210.0f + 90.0f * U();
        d.m_fScale = s;
        d.m_vDirection = Normalised(v);
        t->m_pfnUpdate = &UpdateImpactStreak;
    }
}

void SpawnSparkBurst(const SVector3& P, const SVector3& p_vDirection)
{
    const SVector3 d = Normalised(p_vDirection);
    for (int i = 0; i < 15; ++i)
    {
        SFxTimedEffect* t = NewTimed();
        if (t == nullptr)
            continue;
        t->m_fLifeTime = 0.2f + 0.2f * U();
        t->m_vPosition = P;
        SSparkData& s = t->m_aEffectData.As<SSparkData>();
        s.m_nTextureId = kFxTexSparkStreak;
        s.m_fLength = 10.0f + 10.0f * U();
        s.m_fWidth = 10.0f;
        // Shifts each axis by up to 0.6 around the unit direction, which opens a wide cone, then
        // the speed line normalises the result so that the jitter does not change the speed.
        const SVector3 j = {d.x + 1.2f * U() - 0.6f, d.y + 1.2f * U() - 0.6f, d.z + 1.2f * U() - 0.6f};
        s.m_vSpeed = Scale(Normalised(j), 150.0f + 150.0f * U());
        t->m_pfnUpdate = &UpdateSpark;
    }
}

void SpawnGroundBlast(const SVector3& P)
{
    SpawnGroundBlastWith(P, 1.0f, 0.5f);
}

void SpawnGroundBlastShort(const SVector3& P)
{
    SpawnGroundBlastWith(P, 0.5f, 0.5f);
}

float FxEnvelope(float r)
{
    if (r < 0.3f)
        return r / 0.3f;
    if (r > 0.6f)
        return (1.0f - r) / 0.4f;
    return 1.0f;
}

void UpdateExplosionLight(SFxTimedEffect* t)
{
    if (t->m_fAge <= 0.0f)
        return;
    SFxLight* pEntry = t->m_aEffectData.As<SLightData>().m_pLight;
    if (pEntry == nullptr || pEntry->m_pLight == nullptr)
        return;
    const float r = t->m_fLifeRatio;
    // Rises faster than FxEnvelope and holds longer: half intensity at a ratio of 0.1, full from
    // 0.2 to 0.65, half again at 0.825.
    pEntry->m_pLight->SetIntensity(r < 0.2f ? r / 0.2f : r > 0.65f ? (1.0f - r) / 0.35f : 1.0f);
}

void EndExplosionLight(SFxTimedEffect* t)
{
    // Taken by reference so that the null written at the end lands in the record; a second call
    // then finds nothing to release.
    SFxLight*& pEntry = t->m_aEffectData.As<SLightData>().m_pLight;
    if (pEntry == nullptr)
        return;
    // The light is darkened before it goes back, so an entry waiting in the pool does not keep
    // lighting the scene.
    if (pEntry->m_pLight != nullptr)
        pEntry->m_pLight->SetIntensity(0.0f);
    pEntry->Release();
    pEntry = nullptr;
}

// Passing null turns the rumble off.
void SetFxRumblePlayers(PFN_FxRumblePlayers p_pfnRumble)
{
    s_pfnRumble = p_pfnRumble;
}

void SpawnBigExplosionFx(const SVector3& p_vAt)
{
    SpawnExplosion(p_vAt, kBig, true);
}

void SpawnExplosionFx(const SVector3& p_vAt)
{
    SpawnExplosion(p_vAt, kSmall, false);
}

// The big blast's light, puffs, flash, streaks and glow, without fragments, thrown fire or rumble.
// Its light colour and puffs are twice as strong, and the shake is longer and harder.
void SpawnExplosionBurst(const SVector3& P)
{
    const float afColor[4] = {2.0f, 1.2f, 0.4f, 2.0f};
    StartLight(0.75f, P, afColor, kBig.m_fRange, kBig.m_fRange2, 0.0f);
    SpawnPuffs(P, kBig, &UpdateFirePuffBright);
    SpawnFlash(P, kBig);
    SpawnStreaks(P, kBig);
    Fx::StartCameraShake(0, 1.5f, 100.0f);
    SpawnGlow(P);
}

// A p_fLifeTime of 0 or less asks for a random one, from 1.25 to 1.75 s. The puff timer starts at
// 0, so the first update already sheds fire and smoke.
void SpawnFireTrail(const SVector3& p_vAt, const SVector3& p_vSpeed, float p_fScale, float p_fLifeTime)
{
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    t->m_fLifeTime = p_fLifeTime > 0.0f ? p_fLifeTime : 1.25f + 0.5f * U();
    t->m_vPosition = p_vAt;
    STrailData& d = t->m_aEffectData.As<STrailData>();
    d.m_vSpeed = p_vSpeed;
    d.m_fPuffTimer = 0.0f;
    d.m_fScale = p_fScale;
    t->m_pfnUpdate = &UpdateFireTrail;
}

// Uses the same puffs and timing as SpawnFireTrail, but the bone leads the position instead of a
// speed. The position is first set by the update, once the skeleton has been evaluated.
void SpawnBoneFireTrail(IFxBoneOwner* p_pOwner, int32_t p_nBone, float p_fScale)
{
    if (p_pOwner == nullptr)
        return;
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    t->m_fLifeTime = 1.25f + 0.5f * U();
    SBoneFireData& d = t->m_aEffectData.As<SBoneFireData>();
    d.m_pOwner = p_pOwner;
    d.m_nBone = p_nBone;
    d.m_fPuffTimer = 0.0f;
    d.m_fScale = p_fScale;
    t->m_pfnUpdate = &UpdateBoneFireTrail;
}

void SpawnBoneGlow(IFxBoneOwner* p_pOwner, int32_t p_nBone, float p_fScale)
{
    if (p_pOwner == nullptr)
        return;
    SFxParticle* p = NewParticle();
    if (p == nullptr)
        return;
    p->m_fLifeTime = 0.5f + 0.5f * U();
    p->m_nBlendMode = 4;
    p->m_nAlphaVariant = 4;
    p->m_nUVMode = 0;
    p->m_nAngle = 0;
    p->m_fSize = 400.0f * p_fScale;
    // Alpha starts at 0 because the position and texture are filled in by the first update that
    // finds an evaluated skeleton.
    SetColor(p, 64, 64, 110, 0);
    SBoneGlowData& d = p->m_aEffectData.As<SBoneGlowData>();
    d.m_pOwner = p_pOwner;
    d.m_nBone = p_nBone;
    d.m_nUnused = 0;
    d.m_fScale = p_fScale;
    p->m_pfnUpdate = &UpdateBoneGlow;
}

// A p_fLifeTime of 0 or less gives a random 0.75 to 1.5 s. The ball is black and its alpha comes
// from UpdateSmokeBall, which peaks at 40, so it darkens what is behind it only lightly.
void SpawnSmokeBall(const SVector3& p_vAt, const SVector3& p_vSpeed, float p_fScale, float p_fLifeTime)
{
    SFxParticle* p = NewParticle();
    if (p == nullptr)
        return;
    p->m_fLifeTime = p_fLifeTime > 0.0f ? p_fLifeTime : 0.75f + 0.75f * U();
    p->m_vPosition = p_vAt;
    p->m_nTextureId = kFxTexSoftBlob;
    p->m_nBlendMode = 6;
    p->m_nAlphaVariant = 4;
    p->m_nUVMode = 0;
    p->m_nAngle = 0;
    SetColor(p, 0, 0, 0, 0);
    p->m_fSize = 400.0f * p_fScale;
    SSmokeBallData& d = p->m_aEffectData.As<SSmokeBallData>();
    d.m_vSpeed = p_vSpeed;
    d.m_vOwnPoint = p_vAt;
    d.m_fScale = p_fScale;
    p->m_pfnUpdate = &UpdateSmokeBall;
}

void SpawnLeakJet(const SVector3& p_vAt, const SVector3& p_vDirection, const uint8_t* p_pStopFlag)
{
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    // Far longer than a game lasts (over 11 days), so in practice the stop flag is what ends the
    // jet.
    t->m_fLifeTime = 1000000.0f;
    t->m_vPosition = p_vAt;
    SLeakJetData& d = t->m_aEffectData.As<SLeakJetData>();
    // Kept as given, not normalised, so a longer direction also makes the sparks and smoke faster.
    d.m_vDirection = p_vDirection;
    d.m_pStop = p_pStopFlag;
    d.m_fSparkTimer = 0.0f;
    d.m_fSmokeTimer = 0.0f;
    t->m_pfnUpdate = &UpdateLeakJet;
}

// Throws smoking fragments, fire puffs and spinning shards, then a light. Each loop stops at its
// first failed allocation, and the later ones still get their turn.
void SpawnDebrisBurst(const SVector3& P)
{
    for (int i = 0; i < 16; ++i)
    {
        SFxTimedEffect* t = NewTimed();
        if (t == nullptr)
            break;
        t->m_vPosition = {P.x + 100.0f * U() - 50.0f, P.y + 50.0f * U(), P.z + 100.0f * U() - 50.0f};
        t->m_fLifeTime = 0.6f + 0.4f * U();
        // Delays of up to 0.5 s spread the fragments over time, so the burst keeps throwing pieces
        // after the first moment.
        t->m_fAge = 0.5f * U() - 0.5f;
        SFragmentData& d = t->m_aEffectData.As<SFragmentData>();
        d.m_vSpeed = Scale(Normalised({2.0f * U() - 1.0f, 0.5f + 2.5f * U(), 2.0f * U() - 1.0f}), 660.0f + 330.0f * U());
        d.m_vLastSmoke = t->m_vPosition;
        t->m_pfnUpdate = &UpdateDebrisFragment;
    }
    for (int i = 0; i < 10; ++i)
    {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            break;
        p->m_vPosition = {P.x + 160.0f * U() - 80.0f, P.y + 75.0f + 75.0f * U(), P.z + 160.0f * U() - 80.0f};
        p->m_fLifeTime = 0.45f;
        p->m_fAge = 0.3f * U() - 0.3f;
        p->m_nAlphaVariant = 5;
        p->m_nUVMode = 0;
        p->m_nTextureId = kFxTexFireFirst;
        p->m_fSize = 140.0f + 120.0f * U();
        p->m_nAngle = RandomInt(512);
        p->m_aColor[3] = 255;
        p->m_pfnUpdate = &UpdateDebrisFirePuff;
    }
    for (int n = 1; n <= 6; ++n)
    {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            break;
        p->m_vPosition = P;
        p->m_fAge = 0.3f * U() - 0.3f;
        p->m_fLifeTime = 0.6f + 0.6f * U();
        // Odd and even shards use the two textures in turn, three of each when no allocation
        // fails.
        p->m_nTextureId = (n & 1) != 0 ? kFxTexShardA : kFxTexShardB;
        p->m_nAlphaVariant = 4;
        p->m_nUVMode = 0;
        p->m_fSize = 60.0f + 60.0f * U();
        p->m_nAngle = RandomInt(512);
        SetColor(p, 128, 128, 128, 255);
        SShardData& d = p->m_aEffectData.As<SShardData>();
        d.m_vSpeed = Scale(Normalised({2.0f * U() - 1.0f, 2.0f * U(), 2.0f * U() - 1.0f}), 1200.0f + 800.0f * U());
        d.m_fAngle = 512.0f * U();
        p->m_pfnUpdate = &UpdateDebrisShard;
    }
    const float afColor[4] = {1.0f, 0.6f, 0.2f, 1.0f};
    StartLight(0.5f, P, afColor, 700.0f, 400.0f, 2.0f);
}

void SetFxSkyDetailSource(bool (*p_pfnDetailInUse)())
{
    s_pfnSkyDetail = p_pfnDetailInUse;
}

void LoadSkyModel(const char* p_szPath)
{
    // The old sky is dropped before anything can fail, so every early return below leaves no sky
    // rather than the previous level's.
    g_SkyDome = SFxSkyDome{};
    s_pSkyModel = nullptr;
    if (g_pSarvelInstanceGameManager == nullptr)
        return;
    // A level data set without a sky keeps the clear colour behind it
    // instead of stopping on a missing model.
    CSarvelInstance* pModel = LoadFxModel(p_szPath);
    if (pModel == nullptr)
    {
        LogPrint("LoadSkyModel : pas de ciel (%s)\n", p_szPath != nullptr ? p_szPath : "");
        return;
    }
    s_pSkyModel = pModel;
    g_SkyDome.m_bLoaded = true;
}

CSarvelInstance* GetSkyModel()
{
    return s_pSkyModel;
}

void UpdateSkyModel()
{
    g_SkyDome.m_bShownThisFrame = false;
    if (!g_bSkyFollowsCamera)
        return;
    // The dome's own fields are updated even without a model, so other code can read its position,
    // scale and shown flag in that case too.
    GetFxViewCameraPosition(0, &g_SkyDome.m_vPosition);
    const bool bDetail = s_pfnSkyDetail == nullptr || s_pfnSkyDetail();
    g_SkyDome.m_fScale = bDetail ? 0.95f : 0.74f;
    g_SkyDome.m_bShownThisFrame = true;
    if (s_pSkyModel == nullptr)
        return;
    // Moving the sky with the camera keeps it at a constant distance, so the player can never
    // approach it. Position and scales have to be set before UpdateVisual, which works from them.
    s_pSkyModel->m_vPosition = g_SkyDome.m_vPosition;
    for (float& f : s_pSkyModel->m_afScale)
        f = g_SkyDome.m_fScale;
    // Must follow the three axis scales above, as it holds the largest of them.
    s_pSkyModel->m_fMaxScale = g_SkyDome.m_fScale;
    s_pSkyModel->UpdateVisual(0xFFFFFFFFu);
}

// Fills the entries listed here and leaves the rest of the table as it was, so it can run
// alongside other installers that own different entries.
void InstallWorldFxHooks(SFxModuleHooks& h)
{
    h.m_pfnLoadSkyModel = &LoadSkyModel;
    h.m_pfnUpdateSkyModel = &UpdateSkyModel;
    h.m_pfnClearAttachedFx = &ClearAttachedFx;
    h.m_pfnUpdateAttachedFx = &UpdateAttachedFx;
    h.m_pfnCreateDecal = &CreateFxDecal;
    h.m_pfnUpdateDecal = &UpdateFxDecal;
    h.m_pfnDestroyDecal = &DestroyFxDecal;
    h.m_pfnSpawnExplosionBurst = &SpawnExplosionBurst;
    h.m_pfnSpawnDebrisBurst = &SpawnDebrisBurst;
    h.m_pfnSpawnFireTrail = &SpawnFireTrail;
    h.m_pfnSpawnSmokeBall = &SpawnSmokeBall;
    h.m_pfnSpawnGroundBlast = &SpawnGroundBlast;
    h.m_pfnStartInstanceBurningFx = [](CVantorInstance* p) { StartInstanceBurningFx(p); };
}
