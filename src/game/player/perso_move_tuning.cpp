/*
 * Holds the shared tuning table, copies one kind's column of it into a character's block, and runs
 * the quadratic speed ramp. StartUp and StartDown convert the current speed back into elapsed time
 * on the curve, so a ramp can change direction midway, and Update then advances that time and
 * derives the speed from it. The owner of a ramp sets its maximum, times and target before
 * starting it.
 */
#include "game/player/perso_move_tuning.h"

#include <algorithm>
#include <cmath>

// clang-format off
const float g_aPersoMoveTuningTable[kPersoMoveTuningEntries * kPersoMoveTuningKinds] = {
    43, 43, 43,          45, 45, 45,          30, 30, 30,          200, 180, 150,
    180, 200, 180,       91, 91, 91,          350, 350, 350,       139, 139, 139,
    139, 139, 139,       600, 600, 600,       600, 600, 600,       250, 250, 250,
    0.15f, 0.15f, 0.5f,  0.1f, 0.1f, 0.2f,    0.75f, 0.75f, 1.5f,  1, 1, 1,
    0, 0, 0,             0, 0, 0,             1, 1, 1,             600, 800, 800,
    0.4f, 0.4f, 0.4f,    0.4f, 0.4f, 0.4f,    1000, 1000, 1000,    0.1f, 0.1f, 0.1f,
    0.5f, 0.5f, 0.5f,    0.3f, 0.3f, 0.3f,    0.6f, 0.6f, 0.6f,    200, 200, 200,
    0.69f, 0.69f, 0.69f, 600, 600, 575,       230, 230, 90,        305, 305, 165,
    230, 230, 90,        800, 400, 400,       430, 430, 430,       850, 850, 650,
    850, 850, 650,       430, 430, 300,       2000, 2000, 2000,    1500, 1500, 1500,
    0.5f, 0.5f, 0.5f,    139, 139, 104,       350, 350, 350,       0.25f, 0.5f, 0.3f,
    0, 400, 0,           1, 1, 1,             4, 4, 4,             100, 20, 4,
    10, 1, 1,
};
// clang-format on

SPersoMoveTuning::SPersoMoveTuning(int32_t p_nClassKind, float p_fMaxHealth, float p_fFireDamageRate,
                                   float p_fLavaDamageRate)
    : m_fMaxHealth(p_fMaxHealth), m_fFireDamageRate(p_fFireDamageRate), m_fLavaDamageRate(p_fLavaDamageRate)
{
    // LoadKind zeroes m_nFixedValue12, so the 10 has to be written after it. The block starts with
    // kind 0 whatever the class kind is; another column needs its own LoadKind call.
    LoadKind(0);
    m_nFixedValue12 = 10;
    m_fFixedValue13 = p_nClassKind == 2 ? 150.0f : 1000.0f;
}

int32_t SPersoMoveTuning::KindFromClassKind(int32_t p_nClassKind)
{
    return p_nClassKind == 3 ? 1 : p_nClassKind == 2 ? 2 : 0;
}

void SPersoMoveTuning::LoadKind(int32_t p_nTuningKind)
{
    // An unknown kind falls back to 0, which keeps the table index in range. Kind 2 reads entry 12
    // at 12 x 3 + 2 = 38, which is 0.5.
    if (p_nTuningKind < 0 || p_nTuningKind >= kPersoMoveTuningKinds)
        p_nTuningKind = 0;
    m_nKind = p_nTuningKind;
    for (int32_t e = 0; e < kPersoMoveTuningEntries; ++e)
        m_afEntry[e] = g_aPersoMoveTuningTable[e * kPersoMoveTuningKinds + p_nTuningKind];
    m_nFixedValue12 = 0;
}

void SSpeedRamp::Update(float p_fDt, bool p_bFromMax)
{
    if (m_fTarget < 0.0f)
        m_fValue = m_fTarget;
    switch (m_nPhase)
    {
    case e_Up:
        m_fUpElapsed += p_fDt;
        // An up time of 0 finishes here at once, so the division below never sees it.
        if (m_fUpElapsed >= m_fUpTime)
        {
            m_nPhase = e_AtTarget;
            m_fValue = m_fTarget;
        }
        else
        {
            // Halfway through the up time the speed is a quarter of the target: 250 for a target
            // of 1000.
            const float f = m_fUpElapsed / m_fUpTime;
            m_fValue = f * f * m_fTarget;
        }
        break;
    case e_Down:
    {
        m_fDownElapsed += p_fDt;
        float f = 1.0f;
        // On the last step f stays 1, so the value reaches 0. From the next update the idle phase
        // returns the target, which therefore has to be 0 for a lasting stop.
        if (m_fDownElapsed >= m_fDownTime)
            m_nPhase = e_Idle;
        else
        {
            f = m_fDownElapsed / m_fDownTime;
            f *= f;
        }
        const float M = p_bFromMax ? m_fMax : m_fTarget;
        m_fValue = M - f * M;
        break;
    }
    default:
        m_fValue = m_fTarget;
        break;
    }
}

// A maximum of 0 (a character that may not move) starts from the ramp's end.
void SSpeedRamp::StartUp()
{
    m_fValue = std::max(m_fValue, 0.0f);
    const float fFraction = m_fMax > 0.0f ? std::max(m_fValue / m_fMax, 0.0f) : 1.0f;
    // Inverts the square of the up curve: at 50 of a maximum of 200 the fraction is 0.25, its root
    // 0.5, and the ramp resumes halfway through its up time.
    m_fUpElapsed = std::sqrt(std::min(fFraction, 1.0f)) * m_fUpTime;
    m_nPhase = e_Up;
}

void SSpeedRamp::StartDown()
{
    m_fValue = std::max(m_fValue, 0.0f);
    const float fFraction = m_fMax > 0.0f ? std::max((m_fMax - m_fValue) / m_fMax, 0.0f) : 1.0f;
    // Inverts the falling curve measured from the maximum: at 750 of 1000 the fraction lost is
    // 0.25, so half the down time counts as spent. A value above the maximum starts at 0.
    m_fDownElapsed = std::sqrt(std::min(fFraction, 1.0f)) * m_fDownTime;
    m_nPhase = e_Down;
}

// p_fK is the share of the remaining time to skip: with 0.02 s of 0.1 s gone, 0.25 skips 0.02 s
// more.
void SSpeedRamp::HastenDown(float p_fK)
{
    if (m_nPhase == e_Down)
        m_fDownElapsed += (m_fDownTime - m_fDownElapsed) * p_fK;
}

// The maximum and both times are kept, so the ramp can start again without reloading them.
void SSpeedRamp::Reset()
{
    m_vDir = {0, 0, 0};
    m_fValue = m_fTarget = 0.0f;
    m_fUpElapsed = m_fDownElapsed = 0.0f;
    m_nPhase = e_Idle;
}
