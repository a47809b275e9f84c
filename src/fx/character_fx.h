#pragma once

// The effects every character carries: rain splashes bouncing off its
// shoulders and head while it rains, the electric-shock look (arcs around its
// bones, a flickering light, the bright overlay and zap sounds) and burning
// (flames on up to ten bones, a fire loop sound and a darkening body). The
// owner names its bones once and drives the shock and the fire from its own
// state; the splashes run as worker jobs queued by the effects update.

#include <cstdint>

#include "fx/flame_element.h"
#include "fx/particle_pools.h"
#include "platform/matrix_types.h"
#include "platform/vector3.h"

struct SFxLight;

constexpr int32_t kFxCharacterBones = 10;
constexpr int32_t kFxTexRainSplash = 65650; // three textures
constexpr int32_t kFxTexShockArc = 66558;   // three textures (arcs take the first two)
constexpr int32_t kFxSoundFireLoop = 816;
constexpr int32_t kFxSoundZap = 1057; // six sounds
constexpr int32_t kFxMaxFireSounds = 4;

struct SCharacterRainSplash;

// What the effects ask of the character that carries them. Points handed
// out for sounds to follow stay valid as long as the character.
class IFxCharacter
{
  public:
    virtual ~IFxCharacter() = default;
    // The bone's index, negative when the skeleton has none of that name.
    virtual int32_t FindFxBone(const char* p_szName) const = 0;
    // The bone's world matrix: rotation in the first three columns, its
    // point in the fourth.
    virtual SMatrix34 GetFxBoneMatrix(int32_t p_nBone) const = 0;
    virtual SVector3 GetFxPosition() const = 0;
    virtual const float* GetFxFollowedPoint() const = 0;
    virtual float GetFxHeight() const = 0;
    virtual float GetFxRadius() const { return 0.0f; }
    virtual SVector3 GetFxGroundPoint() const { return GetFxPosition(); }
    virtual SVector3 GetFxChestPoint() const { return GetFxPosition(); }
    virtual bool IsFxVisible() const = 0;
    virtual bool IsFxAlive() const { return true; }
    virtual int32_t GetFxInstanceId() const { return -1; }
    // Evaluates the pose now (before bones are read for drawing).
    virtual void EvaluateFxPose() {}
    // The model's colour multiplier (four values), null without a model.
    virtual float* GetFxColour() { return nullptr; }
    virtual void SetFxLightFlash(float /*p_fPercent*/, const float* /*p_pColour*/, float /*p_fBloom*/) {}
    virtual void ClearFxLightFlash() {}
    virtual void SetFxTransparencyType(float /*p_fValue*/) {}
    virtual SCharacterRainSplash* GetFxRainSplash() { return nullptr; }
};

// The level's active characters (those of the previous frame), installed by
// the character layer; none without it.
struct SFxCharacterList
{
    int32_t (*m_pfnCount)() = nullptr;
    IFxCharacter* (*m_pfnGet)(int32_t p_nIndex) = nullptr;
};
SFxCharacterList& GetFxCharacterList();
int32_t GetFxCharacterCount();
IFxCharacter* GetFxCharacter(int32_t p_nIndex);

struct SRainSplashBone
{
    int32_t m_nBone = -1;
    float m_fHeightOffset = 0.0f;
    int32_t m_nParticles = 0;
};

struct SCharacterRainSplash
{
    SCharacterRainSplash() = default;
    ~SCharacterRainSplash();
    SCharacterRainSplash(const SCharacterRainSplash&) = delete;
    SCharacterRainSplash& operator=(const SCharacterRainSplash&) = delete;

    // An unknown bone, a count outside 1..64 or an eleventh bone is ignored.
    void AddBone(const char* p_szBone, float p_fHeightOffset, int32_t p_nParticles);
    // The job body: ages, respawns and draws the splashes for the current rain.
    void Update();
    void RespawnDrop(SFxParticle& p_rParticle, int32_t p_nBone);
    void InitBoneDrops(int32_t p_nBone);
    // The cycle period for a rain amount (negative: no splashes).
    static float Period(float p_fRain);

    SRainSplashBone* m_pBones = nullptr;
    SFxParticle* m_apParticles[kFxCharacterBones] = {};
    int32_t m_nBoneCount = 0;
    IFxCharacter* m_pOwner = nullptr;
};

// Once a frame: one job per visible active character while it rains.
void QueueRainSplashJobs();
void CharacterRainSplashJob(IFxCharacter* p_pCharacter);

struct SShockBone
{
    int16_t m_nBone = -1;
    int16_t m_nScale = 100; // hundredths
};

struct SElectricShockFx
{
    SElectricShockFx() = default;
    ~SElectricShockFx();
    SElectricShockFx(const SElectricShockFx&) = delete;
    SElectricShockFx& operator=(const SElectricShockFx&) = delete;

    void AddBone(const char* p_szBone, float p_fScale);
    // The start of a shock: light, overlay and semantics.
    void UpdateLight();
    // Every frame while the owner's shock lasts.
    void Update();
    void SpawnArcs();
    void Stop();

    IFxCharacter* m_pOwner = nullptr;
    SShockBone m_aBones[kFxCharacterBones];
    int32_t m_nBoneCount = 0;
    SFxLight* m_pLight = nullptr;
    float m_fFlicker = 0.0f;
    float m_fArcTimer = 0.0f;
    uint8_t m_bEnabled = 1;
    float m_fStrength = 1.0f;
    float m_fSoundTimer = 0.0f;
};

// The arc record's frame callback.
void DrawShockArc(SFxTimedEffect* p_pRecord);

struct SFireBone
{
    int32_t m_nBone = -1;
    float m_fSizeFactor = 1.0f;
    SFxRandomEmitter m_Flame;
    SVector3 m_vFollowed = {0, 0, 0}; // the point the flame follows
};

struct SCharacterFireFx
{
    SCharacterFireFx() = default;
    ~SCharacterFireFx();
    SCharacterFireFx(const SCharacterFireFx&) = delete;
    SCharacterFireFx& operator=(const SCharacterFireFx&) = delete;

    void AddBone(const char* p_szBone, float p_fSizeFactor);
    void Ignite();
    // Every frame in the owner's visual update; draws the flames when asked.
    void Update(bool p_bDraw);
    void Extinguish();
    void Reset();
    void StopSound(float p_fFade);

    IFxCharacter* m_pOwner = nullptr;
    SFireBone m_aBones[kFxCharacterBones];
    int32_t m_nBoneCount = 0;
    uint8_t m_bBurning = 0;
    uint8_t m_bRecovers = 0;
    float m_fDarknessTarget = 0.2f;
    float m_fEndTimer = -1.0f;
    int32_t m_nSoundSlot = -1;
};

// The fire loops playing now (at most kFxMaxFireSounds are started).
int32_t GetFireSoundCount();
// Level close: no loop is left to count.
void ResetFireSoundCount();
