// The movement tuning block of a player character: 49 entries per tuning
// kind (0, 1 or 2) copied from one shared table, and the fixed values set
// once at construction; and the quadratic speed ramp the movement
// controller keeps for walking and for impulses.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

constexpr int32_t kPersoMoveTuningEntries = 49;
constexpr int32_t kPersoMoveTuningKinds = 3;

// Entry e of kind k at e x 3 + k.
extern const float g_aPersoMoveTuningTable[kPersoMoveTuningEntries * kPersoMoveTuningKinds];

// Entries the player's own code reads.
enum EPersoMoveTuningEntry : int32_t
{
    e_PersoStepHeight = 0,
    e_PersoRadius = 1,
    e_PersoHeight = 3,
    e_PersoStandingHeight = 4,
    e_PersoPathSpeed = 6,
    e_PersoKeyboardWalkSpeed = 8,
    e_PersoWalkUpTime = 12,
    e_PersoWalkDownTime = 13,
    e_PersoImpulseMax = 22,
    e_PersoImpulseUpTime = 23,
    e_PersoImpulseDownTime = 24,
    e_PersoSlopeLimit = 28,
    e_PersoFallArcSpeed = 29,
    e_PersoFallArcHeight = 30,
    e_PersoFallArcHeightState2 = 31,
    e_PersoFallArcLength = 34,
    e_PersoTerminalFallSpeed = 38,
    e_PersoNearWaypointSpeed = 41
};

struct SPersoMoveTuning
{
    // p_nClassKind is the character's kind id (2 builds the smaller variant).
    explicit SPersoMoveTuning(int32_t p_nClassKind = 3, float p_fMaxHealth = 100.0f, float p_fFireDamageRate = 1.0f,
                              float p_fLavaDamageRate = 1.0f);
    // Tuning kind from the class kind: 3 gives 1, 2 gives 2, others 0.
    static int32_t KindFromClassKind(int32_t p_nClassKind);
    void LoadKind(int32_t p_nTuningKind);
    float Get(int32_t p_nEntry) const
    {
        return p_nEntry >= 0 && p_nEntry < kPersoMoveTuningEntries ? m_afEntry[p_nEntry] : 0.0f;
    }

    float m_afEntry[kPersoMoveTuningEntries] = {};
    int32_t m_nKind = 0;
    float m_fFixedValue1 = 310.0f, m_fFixedValue2 = 310.0f, m_fFixedValue3 = 40.0f, m_fFixedValue4 = 100.0f;
    float m_fMaxHealth = 100.0f;
    float m_fFixedValue5 = 2.0f, m_fFixedValue6 = 8.0f, m_fFixedValue7 = 0.5f, m_fFixedValue8 = 0.5f;
    float m_fFixedValue9 = 0.25f, m_fFixedValue10 = 1.0f, m_fFixedValue11 = 800.0f;
    int32_t m_nFixedValue12 = 10;
    float m_fFixedValue13 = 1000.0f;
    float m_fFixedValue14 = 300.0f, m_fFixedValue15 = 300.0f, m_fFixedValue16 = 300.0f;
    float m_fFireDamageRate = 1.0f;
    float m_fLavaDamageRate = 1.0f;
    float m_fWoundedSpeed = 120.0f;
    float m_fWoundedRatio = 0.1f;
    float m_fHurtSpeed = 262.5f;
    float m_fHurtRatio = 0.3f;
};

struct SSpeedRamp
{
    enum EPhase : int32_t
    {
        e_Idle = 0,
        e_Up = 1,
        e_AtTarget = 2,
        e_Down = 3
    };

    void Update(float p_fDt, bool p_bFromMax);
    void StartUp();
    void StartDown();
    void HastenDown(float p_fK);
    void Reset();

    SVector3 m_vDir = {0, 0, 0};
    float m_fValue = 0.0f;
    float m_fTarget = 0.0f;
    float m_fMax = 0.0f;
    float m_fUpTime = 0.0f;
    float m_fDownTime = 0.0f;
    float m_fUpElapsed = 0.0f;
    float m_fDownElapsed = 0.0f;
    int32_t m_nPhase = e_Idle;
};
