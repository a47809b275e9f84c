#pragma once

// The flamethrower's stream: animated flame sprites with smoke and heat,
// damage-carrying fireballs, a dim flame body and a glare when the stream
// points at the camera; where an obstacle stops the stream, small fires and
// scorched patches. Everything lives in the particle pools; the effect
// record only holds the emission timers. The damage flames burn the
// characters they sweep through (once per flame), set brambles alight, hurt
// physics objects and light campfires that are out.

#include <cstdint>

#include "platform/vector3.h"

struct SFxParticle;
struct SFxTimedEffect;
struct SNetMsgDamage;
class IFxCharacter;

constexpr int32_t kFxTexFlameAnim = 66392;    // 84 frames
constexpr int32_t kFxTexFireballAnim = 66329; // 63 frames
constexpr int32_t kFxTexFlameBody = 65589;
constexpr int32_t kFxTexFlameGlow = 66380;
constexpr int32_t kFxTexFlameSmokeA = 65583;
constexpr int32_t kFxTexFlameSmokeB = 66173;
constexpr int32_t kFxTexHeat = 65584;
constexpr int32_t kFxTexScorch = 66499;
constexpr float kFxFlameSpeed = 1200.0f;
constexpr float kFxFlameLifeTime = 31.0f / 60.0f;
constexpr int32_t kFxFlameDamageType = 28;

// What the stream needs of the world; the game installs it at start-up.
// Without it the stream is drawn, meets no obstacle and hurts nothing.
struct SFxSegmentHit
{
    int32_t m_nKind = 0; // 2 or 3 a hit, 3 on an instance
    float m_fFraction = 1.0f;
    int32_t m_nInstance = -1; // world index of the instance hit
    int32_t m_nInstanceKind = -1;
};
class IFxFlameWorld
{
  public:
    virtual ~IFxFlameWorld() = default;
    virtual SFxSegmentHit CollideSegment(const SVector3& p_vStart, const SVector3& p_vEnd) = 0;
    // Whether this machine owns the character with this instance id.
    virtual bool IsOwnedHere(int32_t p_nInstanceId) = 0;
    // The weapon's damage per second for this attacker.
    virtual float GetFlamethrowerDamage(int32_t p_nWeapon, int32_t p_nAttackerId) = 0;
    virtual void DamageCharacter(IFxCharacter& p_rTarget, const SNetMsgDamage& p_rDamage) = 0;
    // A flame stopped on brambles (kind 44: they start burning) or a physics
    // object (kind 58: it takes the damage, its position filled in).
    virtual void FlameStopsOnObject(int32_t p_nWorldIndex, SNetMsgDamage& p_rDamage) = 0;
    // The key of a fire that is out at the point, or -1.
    virtual int32_t FindOutFire(const SVector3& p_vAt) = 0;
    virtual void LightFire(int32_t p_nKey) = 0;
};
extern IFxFlameWorld* g_pFxFlameWorld;

struct SFlamethrowerFx
{
    SVector3 m_vNozzle = {0, 0, 0};
    SVector3 m_vDirection = {0, 0, 1};
    float m_fSpriteTimer = 0.0f;
    float m_fDamageTimer = 0.0f;
    float m_fGlowTimer = 0.0f;
    float m_fBodyTimer = 0.0f;
    int32_t m_nSpriteCounter = 0;
    SVector3 m_vFlameEnd = {0, 0, 0};

    // The trigger let go: the next update emits one of each at once.
    void Reset();
    // Once a frame while firing: nozzle point and aim (not necessarily unit).
    void Update(const SVector3& p_vNozzle, const SVector3& p_vDirection, int32_t p_nOwnerId, int32_t p_nWeapon);
};

// The hit list of a damage flame: the last six ids it touched.
struct SFlameHitList
{
    int32_t m_anIds[6];
    int32_t m_nNext;
    bool Contains(int32_t p_nId) const;
    void Add(int32_t p_nId);
    void Clear();
};

struct SFlameDamageData
{
    SVector3 m_vVelocity;
    uint8_t m_bMoving;
    uint8_t m_nStrength;
    int16_t m_nHitObject;
    SFlameHitList m_Hits;
    int32_t m_nOwnerId;
    int16_t m_nWeapon;
    uint8_t m_bOwnerLocal;
    uint8_t m_bFirstStop;
};

void UpdateFlameSprite(SFxTimedEffect* p_pRecord);
void UpdateFlameDamage(SFxParticle* p_pRecord);
void UpdateFlameBody(SFxParticle* p_pRecord);
void UpdateFlameGlow(SFxParticle* p_pRecord);
void UpdateFlameSmoke(SFxParticle* p_pRecord);
void UpdateFlameHeat(SFxParticle* p_pRecord);
void UpdateFlameFire(SFxParticle* p_pRecord);
void SpawnFlameScorch(const SVector3& p_vAt, const SVector3& p_vNormal);
