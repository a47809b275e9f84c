/*
 * Emits a flamethrower's stream as four families of short-lived records and runs each of them
 * until its life ends. Each frame the emitter tests the path ahead once and turns the distance to
 * an obstacle into a strength, stored in every record as the share of its life it may fly before
 * it stops and rises. Sprites, body and glow are only seen; the damage particles also light fires,
 * hurt characters and objects and leave scorches. World queries and damage go through one shared
 * interface, and hits are sent only from the machine where the owner plays.
 */
#include "fx/flamethrower_fx.h"

#include <algorithm>
#include <cmath>

#include "fx/character_fx.h"
#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "network/net_msg_damage.h"
#include "platform/angles.h"
#include "render/engine/random.h"
#include "scene/world/collision_shapes.h"

// While this is null the stream flies at full strength, with no collisions, damage or fires lit.
IFxFlameWorld* g_pFxFlameWorld = nullptr;

namespace
{
constexpr float kSpritePeriod = 1.0f / 45.0f;
// Tied to the division by 15 in DamageHit: fifteen particles a second each carry a fifteenth of
// the weapon's value. Change both together.
constexpr float kDamagePeriod = 1.0f / 15.0f;
constexpr float kBodyPeriod = 1.0f / 45.0f;
constexpr float kGlowPeriod = 1.0f / 30.0f;
constexpr int32_t kKindBrambles = 44;
constexpr int32_t kKindPhysicObject = 58;

float U()
{
    return RandomUnit();
}
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Scale(const SVector3& a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
void Grey(uint8_t* c, uint8_t v)
{
    c[0] = c[1] = c[2] = v;
}
// 1 until 0.7 of the life, then down to 0.
float LateFade(float r)
{
    return r > 0.7f ? 1.0f - (r - 0.7f) / 0.3f : 1.0f;
}

// The part every stream particle shares: velocity, moving flag, strength.
struct SStreamData
{
    SVector3 m_vVelocity;
    uint8_t m_bMoving;
    uint8_t m_nStrength;
};
struct SGlowData
{
    SStreamData m_Stream;
    float m_fCameraFactor;
};
struct SSpriteData
{
    SVector3 m_vVelocity;
    float m_fPhase;
    uint8_t m_bSmoke;
    float m_fSmokeTimer;
    float m_fHeatTimer;
    uint8_t m_bMoving;
    uint8_t m_nStrength;
};
struct SPuffData
{
    // The angle is kept as a float so that small turns are not lost when the particle's integer
    // angle is rounded.
    float m_fAngle;
    float m_fSpin;
    SVector3 m_vVelocity;
    uint8_t m_bStarted;
};

// The stop rule, then the flight: a stopped particle rises from where the
// stream was stopped. Moves nothing on the first update.
template <class R>
void MoveStreamParticle(R* p, SVector3& v, uint8_t& p_rMoving, uint8_t p_nStrength, float p_fDrift)
{
    // Strength 102 stops the particle at 102/255, or 0.4, of its life, and strength 0 at its first
    // update. The velocity is set again on each later update, so the pull below does not add up
    // and the rise stays steady.
    if (p->m_fLifeRatio >= float(p_nStrength) / 255.0f)
        v = {0.0f, 600.0f, 0.0f};
    // The first update only sets the flag, because the emitter has already placed the record where
    // it belongs for this frame.
    if (p_rMoving != 0)
    {
        const float dt = g_fFxTimeStep;
        v.y -= 700.0f * dt;
        // The drift shifts the height without entering the stored velocity, so families with the
        // same velocity spread apart vertically.
        p->m_vPosition = {p->m_vPosition.x + v.x * dt, p->m_vPosition.y + (v.y + p_fDrift) * dt,
                          p->m_vPosition.z + v.z * dt};
    }
    p_rMoving = 1;
}

void StartPuff(SFxParticle* p, const SVector3& At, const SVector3& v, float p_fDivisor)
{
    SPuffData& d = p->m_aEffectData.As<SPuffData>();
    // Copies the particle's integer angle, so a caller that wants a random angle must set it
    // before this call. The spin is left for the caller to set.
    d.m_fAngle = float(p->m_nAngle);
    d.m_vVelocity = {v.x / p_fDivisor, 300.0f, v.z / p_fDivisor};
    d.m_bStarted = 0;
    p->m_vPosition = At;
}

void UpdatePuff(SFxParticle* p, float p_fPeak, bool p_bTurns)
{
    SPuffData& d = p->m_aEffectData.As<SPuffData>();
    const float dt = g_fFxTimeStep;
    p->m_fSize += 150.0f * dt;
    const float r = p->m_fLifeRatio;
    const float t = r < 0.5f ? 2.0f * r : 1.0f - 2.0f * (r - 0.5f);
    // Eases the triangle into a smooth rise and fall that peaks at half-life: a life ratio of
    // 0.125 gives t = 0.25 and e = 0.125, which for a peak of 160 is an alpha of 20.
    const float e = t <= 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
    p->m_aColor[3] = Byte(p_fPeak * e);
    if (p_bTurns)
    {
        d.m_fAngle += d.m_fSpin * dt;
        p->m_nAngle = int32_t(std::lround(d.m_fAngle));
    }
    if (d.m_bStarted == 0)
    {
        d.m_bStarted = 1;
        return;
    }
    const float h = std::sqrt(d.m_vVelocity.x * d.m_vVelocity.x + d.m_vVelocity.z * d.m_vVelocity.z);
    if (h > 0.0f)
    {
        // Takes 650 units a second off the horizontal speed without turning it or letting it go
        // below zero: 400 with a 0.1 step becomes 335. The upward speed is untouched.
        const float k = std::max(0.0f, h - 650.0f * dt) / h;
        d.m_vVelocity.x *= k;
        d.m_vVelocity.z *= k;
    }
    p->m_vPosition = Add(p->m_vPosition, Scale(d.m_vVelocity, dt));
}

SFxParticle* NewParticle()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
}

void DamageHit(const SFlameDamageData& d, SNetMsgDamage& p_rMsg)
{
    p_rMsg.m_nAttackerId = d.m_nOwnerId;
    p_rMsg.m_fDamage =
        g_pFxFlameWorld != nullptr ? g_pFxFlameWorld->GetFlamethrowerDamage(d.m_nWeapon, d.m_nOwnerId) / 15.0f : 0.0f;
    p_rMsg.m_nDamageType = uint8_t(kFxFlameDamageType);
    p_rMsg.m_bFlag2 = 1;
    p_rMsg.m_vVector1 = d.m_vVelocity;
    p_rMsg.m_nId2 = d.m_nWeapon;
}
} // namespace

bool SFlameHitList::Contains(int32_t p_nId) const
{
    // Reads all six places whether used or not, so the list must be cleared before its first use.
    for (int32_t n : m_anIds)
        if (n == p_nId)
            return true;
    return false;
}

void SFlameHitList::Add(int32_t p_nId)
{
    // A ring of six: a seventh entry replaces the oldest, and that target can then be hit again by
    // the same particle.
    m_anIds[m_nNext] = p_nId;
    m_nNext = (m_nNext + 1) % 6;
}

void SFlameHitList::Clear()
{
    // Marks a place as empty with a value no ordinary id has; 0 would match a real object 0.
    for (int32_t& n : m_anIds)
        n = INT32_MIN;
    m_nNext = 0;
}

void SFlamethrowerFx::Reset()
{
    // Timers at zero make every family emit on the next update, and a counter at zero makes the
    // first sprite a smoking one.
    m_fSpriteTimer = m_fDamageTimer = m_fGlowTimer = m_fBodyTimer = 0.0f;
    m_nSpriteCounter = 0;
}

void SFlamethrowerFx::Update(const SVector3& p_vNozzle, const SVector3& p_vDirection, int32_t p_nOwnerId,
                             int32_t p_nWeapon)
{
    m_vNozzle = p_vNozzle;
    m_vDirection = p_vDirection;
    const float l = std::sqrt(p_vDirection.x * p_vDirection.x + p_vDirection.y * p_vDirection.y +
                              p_vDirection.z * p_vDirection.z);
    // Written as a negated test so that a length that is not a number is refused along with zero.
    // Nothing is emitted and no timer moves on such a frame.
    if (!(l > 0.0f) || !std::isfinite(l))
        return;
    const SVector3 u = Scale(p_vDirection, 1.0f / l);
    const SVector3 S0 = Add(p_vNozzle, Scale(u, 85.0f));
    SVector3 E = Add(S0, Scale(u, 500.0f));
    E.y -= 60.0f;
    float s = 1.0f, o = 0.0f;
    int32_t h = -1;
    const bool bLocal = g_pFxFlameWorld != nullptr && g_pFxFlameWorld->IsOwnedHere(p_nOwnerId);
    if (g_pFxFlameWorld != nullptr)
    {
        // First looks from 115 units behind the nozzle to the stream's start, in case the weapon
        // is pushed through a wall.
        SFxSegmentHit Hit = g_pFxFlameWorld->CollideSegment(Add(S0, Scale(u, -200.0f)), S0);
        if (Hit.m_nKind == 2 || Hit.m_nKind == 3)
        {
            s = 0.0f;
            // Pulls the start back to 50 units before the wall: a hit at 0.75 of the 200 units
            // lies 50 behind the start, and the offset becomes -100. With strength 0 the flames
            // rise there at once.
            o = -(200.0f * (1.0f - Hit.m_fFraction)) - 50.0f;
        }
        else
        {
            Hit = g_pFxFlameWorld->CollideSegment(S0, E);
            // Stops the flames a little short of the surface: a hit at 0.53 gives 0.4, stored as
            // strength 102. A hit nearer than 0.13 turns negative and is raised to 0 when the
            // strength is made.
            if (Hit.m_nKind == 2 || Hit.m_nKind == 3)
                s = Hit.m_fFraction - 0.13f;
        }
        // Hit holds whichever of the two tests decided the stream, so an object can be named even
        // when the start was pulled back.
        if (Hit.m_nKind == 3 && bLocal &&
            (Hit.m_nInstanceKind == kKindBrambles || Hit.m_nInstanceKind == kKindPhysicObject))
            h = Hit.m_nInstance;
    }
    const uint8_t A = Byte(255.0f * std::max(s, 0.0f));
    // The body flies slightly longer than the other families, by up to 25/255 of its life, and the
    // limit keeps the sum within a byte.
    const uint8_t nBody = uint8_t(std::min(int32_t(A) + 25, 255));
    m_vFlameEnd = E;
    const SVector3 S = Add(S0, Scale(u, o));
    const SVector3 V = Scale(u, kFxFlameSpeed);
    const float dt = g_fFxTimeStep;

    // The glare's share: 1 when the stream points 140 degrees away from the
    // view's direction, 0 beyond 22.5 degrees from that.
    float c = 0.0f;
    {
        const SVector3& f = g_aFxViewBasis[0].m_aRows[2];
        const float fl = std::sqrt(f.x * f.x + f.z * f.z), ul = std::sqrt(u.x * u.x + u.z * u.z);
        // Only headings are compared. If the view or the stream points straight up or down, the
        // share stays 0 and the glow is black.
        if (fl > 0.0f && ul > 0.0f)
        {
            const float a = HeadingFromDirection({f.x / fl, 0.0f, f.z / fl});
            const float b = HeadingFromDirection({u.x / ul, 0.0f, u.z / ul});
            const float d = AngleDistance(a, b);
            c = 1.0f - std::min(std::fabs(d - 2.4434612f), 0.3925f) / 0.3925f;
        }
    }

    // Each family: one record per period, placed where it would be had it
    // been emitted on time.
    auto Emit = [&](float& p_rTimer, float p_fPeriod, auto&& p_Make) {
        p_rTimer -= dt;
        // A loop, because a long frame can owe several records: with a period of 0.022, a timer at
        // 0.01 and a step of 0.033, the timer passes -0.023 and -0.001, emitting two, and ends at
        // 0.021.
        while (p_rTimer <= 0.0f)
        {
            p_Make(kFxFlameLifeTime - p_rTimer, Add(S, Scale(V, -p_rTimer)));
            p_rTimer += p_fPeriod;
        }
    };
    Emit(m_fSpriteTimer, kSpritePeriod, [&](float p_fLife, const SVector3& P) {
        SFxTimedEffect* r = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
        if (r != nullptr)
        {
            r->m_fLifeTime = p_fLife;
            r->m_vPosition = P;
            SSpriteData& d = r->m_aEffectData.As<SSpriteData>();
            d.m_vVelocity = V;
            d.m_fPhase = U();
            // The counter runs 0, 3, 2, 1, so one sprite in four makes smoke and heat. It advances
            // even when the pool gave no record.
            d.m_bSmoke = m_nSpriteCounter == 0;
            // A random first delay keeps the smoking sprites from puffing in step.
            d.m_fSmokeTimer = 0.1f * U();
            d.m_fHeatTimer = 0.0f;
            d.m_bMoving = 0;
            d.m_nStrength = A;
            r->m_pfnUpdate = &UpdateFlameSprite;
        }
        m_nSpriteCounter = m_nSpriteCounter == 0 ? 3 : m_nSpriteCounter - 1;
    });
    Emit(m_fDamageTimer, kDamagePeriod, [&](float p_fLife, const SVector3& P) {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            return;
        p->m_fLifeTime = p_fLife;
        p->m_vPosition = P;
        p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 128;
        p->m_fSize = 50.0f;
        p->m_nAlphaVariant = 5;
        p->m_nUVMode = RandomInt(2) * 2;
        p->m_nAngle = 0;
        p->m_nBlendMode = 1;
        p->m_fZFadeDist = 40.0f;
        p->m_nTextureId = kFxTexFireballAnim;
        SFlameDamageData& d = p->m_aEffectData.As<SFlameDamageData>();
        d.m_vVelocity = V;
        d.m_bMoving = 0;
        d.m_nStrength = A;
        // The record holds 16 bits; an index that does not fit becomes -1, which means no object,
        // instead of wrapping round to another one.
        d.m_nHitObject = int16_t(h >= INT16_MIN && h <= INT16_MAX ? h : -1);
        d.m_Hits.Clear();
        d.m_nOwnerId = p_nOwnerId;
        d.m_nWeapon = int16_t(p_nWeapon >= INT16_MIN && p_nWeapon <= INT16_MAX ? p_nWeapon : -1);
        d.m_bOwnerLocal = bLocal ? 1 : 0;
        d.m_bFirstStop = 1;
        p->m_pfnUpdate = &UpdateFlameDamage;
    });
    Emit(m_fBodyTimer, kBodyPeriod, [&](float p_fLife, const SVector3& P) {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            return;
        p->m_fLifeTime = p_fLife;
        // Without a pull-back the body starts 50 units nearer the nozzle than the other families;
        // after one it starts level with them.
        p->m_vPosition = o >= 0.0f ? Add(P, Scale(u, -50.0f)) : P;
        p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 128;
        p->m_nAlphaVariant = 5;
        p->m_nUVMode = RandomInt(2) * 2;
        p->m_nAngle = RandomInt(512);
        p->m_nTextureId = kFxTexFlameBody;
        p->m_nBlendMode = 1;
        p->m_fZFadeDist = 40.0f;
        p->m_fSize = 100.0f;
        SStreamData& d = p->m_aEffectData.As<SStreamData>();
        d = {V, 0, nBody};
        p->m_pfnUpdate = &UpdateFlameBody;
    });
    Emit(m_fGlowTimer, kGlowPeriod, [&](float p_fLife, const SVector3& P) {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            return;
        p->m_fLifeTime = p_fLife;
        p->m_vPosition = P;
        p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 128;
        p->m_fSize = 50.0f;
        p->m_nAlphaVariant = 5;
        p->m_nTextureId = kFxTexFlameGlow;
        p->m_nUVMode = RandomInt(2) * 2;
        p->m_nAngle = 256;
        p->m_nBlendMode = 1;
        p->m_fZFadeDist = 40.0f;
        SGlowData& d = p->m_aEffectData.As<SGlowData>();
        d.m_Stream = {V, 0, A};
        // Fixed at emission, so turning the camera changes only the glow emitted afterwards.
        d.m_fCameraFactor = c;
        p->m_pfnUpdate = &UpdateFlameGlow;
    });
}

void UpdateFlameSprite(SFxTimedEffect* r)
{
    SSpriteData& d = r->m_aEffectData.As<SSpriteData>();
    // Kept because heat starts from the place before this frame's move and smoke from the place
    // after it.
    const SVector3 vBefore = r->m_vPosition;
    MoveStreamParticle(r, d.m_vVelocity, d.m_bMoving, d.m_nStrength, 0.0f);
    const float q = r->m_fLifeRatio;
    const uint32_t b = Byte(64.0f * LateFade(q));
    const uint32_t nColour = 0xFF000000u | (b << 16) | (b << 8) | b;
    // Plays 84 frames in 2.4 seconds from a random phase: age 0.6 with phase 0.5 gives 0.75 of the
    // cycle, frame 63. The remainder wraps the animation round.
    const int32_t nFrame = int32_t(std::floor((r->m_fAge / 2.4f + d.m_fPhase) * 84.0f)) % 84;
    DrawFxBeam(r->m_vPosition, d.m_vVelocity, 200.0f, 200.0f * q + 50.0f, kFxTexFlameAnim + nFrame, false, false,
               nColour, nColour, false, true, 40.0f);
    const float dt = g_fFxTimeStep;
    if (d.m_bSmoke == 0)
        return;
    const SVector3 vOffset = {60.0f * U() - 30.0f, 0.0f, 60.0f * U() - 30.0f};
    d.m_fSmokeTimer -= dt;
    if (d.m_fSmokeTimer <= 0.0f)
    {
        // Set, not added to, so a long frame yields one puff and no backlog.
        d.m_fSmokeTimer = 0.1f;
        if (SFxParticle* p = NewParticle())
        {
            p->m_nTextureId = RandomInt(2) == 0 ? kFxTexFlameSmokeA : kFxTexFlameSmokeB;
            p->m_fLifeTime = 1.5f * q + 0.4f;
            p->m_nAlphaVariant = 4;
            p->m_nUVMode = 0;
            p->m_fSize = 70.0f * q + 70.0f;
            p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 40;
            p->m_nAngle = RandomInt(512);
            StartPuff(p, Add(r->m_vPosition, vOffset), d.m_vVelocity, 2.0f);
            // Has to follow StartPuff, which leaves this field alone; it gives a turn of up to 256
            // units a second either way.
            p->m_aEffectData.As<SPuffData>().m_fSpin = 512.0f * U() - 256.0f;
            p->m_pfnUpdate = &UpdateFlameSmoke;
        }
    }
    d.m_fHeatTimer -= dt;
    if (d.m_fHeatTimer <= 0.0f)
    {
        d.m_fHeatTimer = 0.07f;
        if (SFxParticle* p = NewParticle())
        {
            p->m_nTextureId = kFxTexHeat;
            p->m_fLifeTime = 0.5f * q + 0.5f;
            p->m_nAlphaVariant = 4;
            p->m_nUVMode = 0;
            p->m_nBlendMode = 4;
            p->m_fSize = 100.0f * q + 100.0f;
            p->m_aColor[0] = p->m_aColor[1] = 128;
            p->m_aColor[2] = 0;
            p->m_aColor[3] = 128;
            StartPuff(p, Add(vBefore, vOffset), d.m_vVelocity, 4.0f);
            p->m_aEffectData.As<SPuffData>().m_fSpin = 0.0f;
            p->m_pfnUpdate = &UpdateFlameHeat;
        }
    }
}

void UpdateFlameDamage(SFxParticle* p)
{
    SFlameDamageData& d = p->m_aEffectData.As<SFlameDamageData>();
    IFxFlameWorld* w = g_pFxFlameWorld;
    // The stop: the hit object takes its share once, and the first stop of
    // each flame leaves a small fire and a scorched patch.
    if (p->m_fLifeRatio >= float(d.m_nStrength) / 255.0f)
    {
        // The message carries the rising velocity although the particle still has its flight
        // velocity here: the stop is applied only by the move further down. The scorch relies on
        // that order to get the incoming direction.
        const SVector3 vStopped = {0.0f, 600.0f, 0.0f};
        if (d.m_nHitObject >= 0 && d.m_bFirstStop != 0 && !d.m_Hits.Contains(d.m_nHitObject) && w != nullptr)
        {
            d.m_Hits.Add(d.m_nHitObject);
            // The hit object was only taken where the owner plays.
            SNetMsgDamage Msg;
            SFlameDamageData Stopped = d;
            Stopped.m_vVelocity = vStopped;
            DamageHit(Stopped, Msg);
            w->FlameStopsOnObject(d.m_nHitObject, Msg);
        }
        // Does not depend on who owns the stream, so the fire and patch appear wherever this
        // particle is updated.
        if (d.m_bFirstStop != 0)
        {
            d.m_bFirstStop = 0;
            SpawnFlameScorch(p->m_vPosition, d.m_vVelocity);
        }
    }
    if (d.m_bOwnerLocal != 0 && w != nullptr)
    {
        // Looks 120 units below the flame's centre, and only where the owner plays, so other
        // machines showing the stream do not light the fire too.
        const int32_t nFire = w->FindOutFire({p->m_vPosition.x, p->m_vPosition.y - 120.0f, p->m_vPosition.z});
        // Fires are kept apart from objects in the hit list by their key's top bit.
        const int32_t nKey = nFire >= 0 ? int32_t(uint32_t(nFire) | 0x40000000u) : -1;
        if (nFire >= 0 && !d.m_Hits.Contains(nKey))
        {
            // Noted before lighting, so this particle asks for the same fire once while the entry
            // stays in the list.
            d.m_Hits.Add(nKey);
            w->LightFire(nFire);
        }
    }
    const bool bFirst = d.m_bMoving == 0;
    // The particle does not move on its first update, so the sweep would be a single point. It is
    // drawn out 100 units backward along the velocity to catch targets close to the nozzle, and
    // the minimum length of 1 avoids a division by zero.
    const SVector3 vBefore =
        bFirst ? Add(p->m_vPosition, Scale(d.m_vVelocity, -100.0f / std::max(1.0f, std::sqrt(d.m_vVelocity.x * d.m_vVelocity.x +
                                                                                             d.m_vVelocity.y * d.m_vVelocity.y +
                                                                                             d.m_vVelocity.z * d.m_vVelocity.z))))
               : p->m_vPosition;
    MoveStreamParticle(p, d.m_vVelocity, d.m_bMoving, d.m_nStrength, 65.0f);
    const float r = p->m_fLifeRatio;
    Grey(p->m_aColor, 60);
    // Steps through 63 pictures over the life; the limit holds the last one when 63 times the
    // ratio rounds up to 63.
    p->m_nTextureId = std::min(kFxTexFireballAnim + int32_t(std::lround(63.0f * r)), kFxTexFireballAnim + 62);
    p->m_fSize = 300.0f * r + 50.0f;
    // Characters in the sweep take the flame's share once; only the machine
    // that owns the stream sends it, so a hit counts once however many
    // machines show the stream.
    if (!(r < 0.85f) || d.m_bOwnerLocal == 0 || w == nullptr)
        return;
    // The reach grows with the flame, from 25 units at birth to 45 at 0.4 of its life.
    const float fRadius = 50.0f * r + 25.0f;
    const SVector3 a = {vBefore.x, vBefore.y - 50.0f, vBefore.z};
    const SVector3 b = {p->m_vPosition.x, p->m_vPosition.y - 50.0f, p->m_vPosition.z};
    const int32_t nCount = GetFxCharacterCount();
    for (int32_t i = 0; i < nCount; ++i)
    {
        IFxCharacter* pTarget = GetFxCharacter(i);
        if (pTarget == nullptr || !pTarget->IsFxVisible() || pTarget->GetFxInstanceId() == d.m_nOwnerId)
            continue;
        const int32_t nId = pTarget->GetFxInstanceId();
        if (SweptSphereHitsCapsule(a, b, fRadius, pTarget->GetFxGroundPoint(), pTarget->GetFxRadius(),
                                   pTarget->GetFxHeight()) == 0 ||
            d.m_Hits.Contains(nId))
            continue;
        // The list belongs to this one particle. The next damage particle can hit the same
        // character again, which is how standing in the stream keeps hurting.
        d.m_Hits.Add(nId);
        SNetMsgDamage Msg;
        DamageHit(d, Msg);
        w->DamageCharacter(*pTarget, Msg);
    }
}

void UpdateFlameBody(SFxParticle* p)
{
    SStreamData& d = p->m_aEffectData.As<SStreamData>();
    // A drift of +100 lets the body ride above the path, while the glow's -120 makes it sink
    // below.
    MoveStreamParticle(p, d.m_vVelocity, d.m_bMoving, d.m_nStrength, 100.0f);
    const float r = p->m_fLifeRatio;
    Grey(p->m_aColor, Byte(20.0f * LateFade(r)));
    p->m_fSize = 400.0f * r + 100.0f;
}

void UpdateFlameGlow(SFxParticle* p)
{
    SGlowData& d = p->m_aEffectData.As<SGlowData>();
    MoveStreamParticle(p, d.m_Stream.m_vVelocity, d.m_Stream.m_bMoving, d.m_Stream.m_nStrength, -120.0f);
    const float r = p->m_fLifeRatio;
    // Full until 0.2 of the life, then down to 0 at its end: ratio 0.6 with a camera factor of 0.5
    // gives 255 x 0.5 x 0.5, or 64.
    Grey(p->m_aColor, Byte(255.0f * d.m_fCameraFactor * (r > 0.2f ? 1.0f - (r - 0.2f) / 0.8f : 1.0f)));
    p->m_fSize = 150.0f * r + 50.0f;
}

void UpdateFlameSmoke(SFxParticle* p)
{
    UpdatePuff(p, 160.0f, true);
}

void UpdateFlameHeat(SFxParticle* p)
{
    UpdatePuff(p, 80.0f, false);
}

void UpdateFlameFire(SFxParticle* p)
{
    const float r = p->m_fLifeRatio;
    // Rounding can reach 84 at the end of the life, so the index is held at the last of the 84
    // frames.
    p->m_nTextureId = std::min(kFxTexFlameAnim + int32_t(std::lround(84.0f * r)), kFxTexFlameAnim + 83);
    Grey(p->m_aColor, Byte(90.0f * (r > 0.65f ? (1.0f - r) / 0.35f : 1.0f)));
}

void SpawnFlameScorch(const SVector3& P, const SVector3& N)
{
    // The small fire and the scorch patch are made independently, so a full particle pool still
    // leaves the patch.
    if (SFxParticle* p = NewParticle())
    {
        p->m_vPosition = P;
        p->m_aColor[3] = 128;
        p->m_nBlendMode = 1;
        p->m_fZFadeDist = 30.0f;
        p->m_nAlphaVariant = 5;
        p->m_nUVMode = RandomInt(2) * 2;
        p->m_fSize = 200.0f + 200.0f * U();
        p->m_nAngle = 0;
        // Over 2.1 seconds UpdateFlameFire plays the 84 frames at 40 a second.
        p->m_fLifeTime = 2.1f;
        p->m_nTextureId = kFxTexFlameAnim;
        p->m_pfnUpdate = &UpdateFlameFire;
    }
    // The size passed on lies between 70 and 140, drawn separately from the fire's own size, and
    // the random turn keeps neighbouring patches from looking alike.
    if (g_pFxDecal != nullptr)
        g_pFxDecal->Add(P, N, 6.28f * U(), kFxTexScorch, 0.35f * (200.0f + 200.0f * U()), false, false, false, 0.0f,
                        1.0f, 4.0f);
}
