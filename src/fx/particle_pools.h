#pragma once

// The three fixed pools of short-lived effect records: timed effects (no
// default drawing), camera-facing particles and particles lying in a surface.
// A record lives for its lifetime in seconds; once per frame the pools age
// every live record, call its update callback, draw it with the default
// renderer of its kind, and when its time is over call its end callback and
// remove it. Removal copies the last live record into the freed slot, so a
// record's address can change at any update: nothing outside a record may keep
// a pointer into the pools (callbacks always get the current address).

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/vector3.h"

constexpr int32_t kFxPoolCapacity = 1000;
constexpr int32_t kFxPoolCount = 3;
constexpr uint32_t kFxEffectDataBytes = 56;

enum EFxPool : int32_t
{
    e_FxPool_Timed = 0,
    e_FxPool_Particle = 1,
    e_FxPool_Surface = 2
};

// Free room of a record for the effect that created it: fourteen 32-bit words,
// kept 8-byte aligned so that an effect may also keep pointers there through
// its own typed view (at most 56 bytes).
struct alignas(8) SFxEffectData
{
    uint8_t m_aBytes[kFxEffectDataBytes];

    int32_t* Words() { return reinterpret_cast<int32_t*>(m_aBytes); }
    float* Floats() { return reinterpret_cast<float*>(m_aBytes); }
    template <class T> T& As()
    {
        static_assert(sizeof(T) <= kFxEffectDataBytes && alignof(T) <= 8,
                      "effect data holds at most 56 bytes");
        static_assert(std::is_trivially_copyable_v<T>, "records are moved by copying their bytes");
        return *reinterpret_cast<T*>(m_aBytes);
    }
};

struct SFxTimedEffect;
struct SFxParticle;
struct SFxSurfaceParticle;
using PFN_FxTimedCallback = void (*)(SFxTimedEffect* p_pRecord);
using PFN_FxParticleCallback = void (*)(SFxParticle* p_pRecord);
using PFN_FxSurfaceCallback = void (*)(SFxSurfaceParticle* p_pRecord);

struct SFxTimedEffect
{
    float m_fLifeTime = 0.0f;
    float m_fAge = 0.0f;
    float m_fLifeRatio = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    SFxEffectData m_aEffectData = {};
    PFN_FxTimedCallback m_pfnUpdate = nullptr;
    PFN_FxTimedCallback m_pfnOnEnd = nullptr;
};

struct SFxParticle
{
    SFxParticle();
    float m_fLifeTime = 0.0f;
    float m_fAge = 0.0f;
    float m_fLifeRatio = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    uint8_t m_aColor[4] = {255, 255, 255, 255}; // red, green, blue, alpha
    int32_t m_nAngle = 0;                       // 1/512 of a turn, low 9 bits
    float m_fSize = 0.0f;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    int32_t m_nTextureId = -1;
    int32_t m_nUVMode = 0;
    int32_t m_nAlphaVariant = 0;
    int32_t m_nSizeMode = 0;
    int32_t m_nBlendMode = 0;
    float m_fU0 = 0.0f, m_fV0 = 0.0f, m_fU1 = 1.0f, m_fV1 = 1.0f;
    bool m_bNoDefaultDraw = false;
    float m_fZFadeDist = 90.0f;
    SFxEffectData m_aEffectData = {};
    PFN_FxParticleCallback m_pfnUpdate = nullptr;
    PFN_FxParticleCallback m_pfnOnEnd = nullptr;
};

struct SFxSurfaceParticle
{
    SFxSurfaceParticle();
    float m_fLifeTime = 0.0f;
    float m_fAge = 0.0f;
    float m_fLifeRatio = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    uint8_t m_aColor[4] = {255, 255, 255, 255};
    int32_t m_nAngle = 0;
    float m_fSize = 0.0f;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    int32_t m_nTextureId = -1;
    int32_t m_nUVMode = 0;
    int32_t m_nAlphaVariant = 0;
    int32_t m_nSizeMode = 0;
    int32_t m_nBlendMode = 0;
    SVector3 m_vNormal = {0, 1, 0};
    float m_fU0 = 0.0f, m_fV0 = 0.0f, m_fU1 = 1.0f, m_fV1 = 1.0f;
    bool m_bNoDefaultDraw = false;
    float m_fZFadeDist = 90.0f;
    SFxEffectData m_aEffectData = {};
    PFN_FxSurfaceCallback m_pfnUpdate = nullptr;
    PFN_FxSurfaceCallback m_pfnOnEnd = nullptr;
};

static_assert(std::is_trivially_copyable_v<SFxTimedEffect> && std::is_trivially_copyable_v<SFxParticle> &&
                  std::is_trivially_copyable_v<SFxSurfaceParticle>,
              "removal copies the last record over the freed one");

class CFxParticlePools
{
  public:
    CFxParticlePools();
    CFxParticlePools(const CFxParticlePools&) = delete;
    CFxParticlePools& operator=(const CFxParticlePools&) = delete;

    // Null exactly when the pool's 1000 records are live.
    SFxTimedEffect* AllocTimedEffect();
    SFxParticle* AllocParticle();
    SFxSurfaceParticle* AllocSurfaceParticle();
    // Swap-removal of a live record (the update's own use).
    void Remove(int32_t p_nPool, int32_t p_nIndex);
    // Drops every live record, no callback called.
    void Clear();
    void MakeCurrent();
    // The frame's pass over pools 0, 1 and 2 with the effects' time step.
    void Update();

    int32_t GetLiveCount(int32_t p_nPool) const;
    SFxTimedEffect* GetTimedEffect(int32_t p_nIndex) { return &m_aTimed[p_nIndex]; }
    SFxParticle* GetParticle(int32_t p_nIndex) { return &m_aParticles[p_nIndex]; }
    SFxSurfaceParticle* GetSurfaceParticle(int32_t p_nIndex) { return &m_aSurface[p_nIndex]; }

  private:
    template <class R> void UpdatePool(int32_t p_nPool, R* p_pRecords);

    SFxTimedEffect m_aTimed[kFxPoolCapacity];
    SFxParticle m_aParticles[kFxPoolCapacity];
    SFxSurfaceParticle m_aSurface[kFxPoolCapacity];
    int32_t m_anCount[kFxPoolCount] = {0, 0, 0};
};

// The program's pools (constructed at program start, never destroyed).
CFxParticlePools& GetFxParticlePools();
// Where effects allocate; set by MakeCurrent when a level's effects are reset.
extern CFxParticlePools* g_pFxParticlePools;
