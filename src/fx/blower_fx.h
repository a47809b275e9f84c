#pragma once

// The blower's stream of air: its engine sounds (idle, start, blowing,
// stop), and while it blows, dust clouds with small swirls and blown leaves
// that fade at once when the trigger is let go. Harmless.

#include <cstdint>

#include "platform/vector3.h"

struct SFxTimedEffect;
struct SFxParticle;

constexpr int32_t kFxSoundBlowerStop = 1036;
constexpr int32_t kFxSoundBlowerIdle = 1038;
constexpr int32_t kFxSoundBlowerBlow = 1040;
constexpr int32_t kFxSoundBlowerStart = 1041;
constexpr int32_t kFxTexBlowerLeaf = 66515; // two, each with its additive layer two ids higher
constexpr int32_t kFxTexBlowerDust = 65584;
constexpr int32_t kFxTexBlowerSwirl = 66173;
// Blowers whose stopped flag the airborne records can watch at once.
constexpr int32_t kFxBlowerSlots = 16;

struct SBlowerFx
{
    SBlowerFx();
    ~SBlowerFx();
    SBlowerFx(const SBlowerFx&) = delete;
    SBlowerFx& operator=(const SBlowerFx&) = delete;

    void Update(const SVector3& p_vNozzle, const SVector3& p_vDirection, bool p_bBlowing, bool p_bEmpty);
    void StopSounds();
    void ResetSoundTimes();
    bool IsStopped() const;

    float m_fDustTimer = 0.0f;
    float m_fLeafTimer = 0.0f;
    SVector3 m_vNozzle = {0, 0, 0};
    int32_t m_nBlowLoop = -1;
    float m_fBlowFade = 0.0f;
    float m_fLastStartSound = -100.0f;
    float m_fLastStopSound = -100.0f;
    int32_t m_nIdleLoop = -1;
    float m_fIdleFade = 0.0f;
    // The records watch the stopped flag through this slot and generation
    // (a blower that is gone reads as stopped), never through a pointer.
    int32_t m_nSlot = -1;
    uint32_t m_nGeneration = 0;
};

// Whether the blower of that slot and generation blows no more (or is gone).
bool IsFxBlowerStopped(int32_t p_nSlot, uint32_t p_nGeneration);

struct SBlowerWatch
{
    int32_t m_nSlot;
    uint32_t m_nGeneration;
};
struct SBlowerLeafData
{
    SVector3 m_vVelocity;
    SBlowerWatch m_Watch;
    int32_t m_nTexture;
    uint8_t m_bFlipU, m_bFlipV;
};
struct SBlowerDustData
{
    SVector3 m_vVelocity;
    SBlowerWatch m_Watch;
    float m_fAngle;
    float m_fSpin;
    float m_fHeading;
    float m_fSwirlTimer;
};
struct SBlowerSwirlData
{
    float m_fHeading;
    float m_fTurnRate;
};

void UpdateBlowerLeaf(SFxTimedEffect* p_pRecord);
void UpdateBlowerDust(SFxParticle* p_pRecord);
void UpdateBlowerSwirl(SFxParticle* p_pRecord);
