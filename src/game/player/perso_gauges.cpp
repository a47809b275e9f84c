// The survival gauges (hunger, thirst, sleep), the health they, burning and
// lava take, the survival-time estimate and the items' timed effects.
#include <algorithm>
#include <cmath>

#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "script/general_vars.h"

namespace
{
constexpr int32_t kTuningHungerTime = 99;
constexpr int32_t kTuningThirstTime = 100;
constexpr int32_t kTuningSleepTime = 101;
constexpr int32_t kTuningHealthTime = 102;
constexpr int32_t kSoundEffectEnding = 829;
constexpr int32_t kMsgBurningEnded = 115;
constexpr int32_t kMsgLavaOn = 47;
constexpr int32_t kMsgLavaOff = 48;

// Guarantees a usable positive time as long as the default is one, so the callers can divide by
// the result.
float GaugeTuning(int32_t p_nIndex, float p_fDefault)
{
    const float f = GetGeneralVar(p_nIndex);
    return std::isfinite(f) && f > 0.0f ? f : p_fDefault;
}
} // namespace

// a, b and c are the times until each gauge is empty, h the health fraction and d the time full
// health lasts with one empty gauge; two or three empty gauges drain it two or three times as
// fast. For 100, 200, 1000, h = 1 and d = 600, health falls to 5/6 by 200, then lasts 250 more at
// double rate: 450.
float ComputeSurvivalTime(float a, float b, float c, float h, float d)
{
    if (!(d > 0.0f) || !std::isfinite(a + b + c + h + d))
        return 0.0f;
    float v[3] = {a, b, c};
    // Sorted because only the order of emptying matters, not which gauge it is.
    std::sort(v, v + 3);
    a = v[0];
    b = v[1];
    c = v[2];
    // Health is gone before the second gauge is empty.
    if (b - a > h * d)
        return a + h * d;
    const float e = (h - (b - a) / d) * d / 2.0f;
    if (c - b > e)
        return b + e;
    // All three are empty by the end: with c = 300 in the example above, half the health is left
    // at 300 and lasts 200 more at triple rate, which makes 400 if d is 600, since 0.5 * 600 / 3
    // is 100.
    return c + (h - (b - a) / d - 2.0f * (c - b) / d) * d / 3.0f;
}

bool CPersonnage::AddToGauge(int32_t p_nGauge, float p_fDelta)
{
    if (p_nGauge < 0 || p_nGauge >= kPersoGaugeCount || !std::isfinite(p_fDelta))
        return false;
    // Judged before the addition: a gauge at 0.9 given 0.3 ends at 1 and returns true, while a
    // full one returns false.
    const bool bChanged = m_afGauge[p_nGauge] < 1.0f && p_fDelta != 0.0f;
    m_afGauge[p_nGauge] = std::clamp(m_afGauge[p_nGauge] + p_fDelta, 0.0f, 1.0f);
    return bChanged;
}

bool CPersonnage::IsGaugeUnlocked(int32_t p_nGauge)
{
    if (p_nGauge < 0 || p_nGauge >= kPersoGaugeCount)
        return false;
    const SPersoLifeHooks& h = GetPersoLifeHooks();
    // Without the hook the level counts as outside the story and the gauges are open; inside the
    // story, a missing quest hook locks them instead.
    if (h.m_pfnIsStoryLevel == nullptr || !h.m_pfnIsStoryLevel())
        return true;
    static const int32_t s_anQuest[kPersoGaugeCount] = {6, 7, 9};
    return h.m_pfnQuestState != nullptr && h.m_pfnQuestState(s_anQuest[p_nGauge]) != 0;
}

float CPersonnage::GetSurvivalTime()
{
    const float fHealth = m_fHealthMax > 0.0f ? m_fHealth / m_fHealthMax : 0.0f;
    // A gauge's fraction times its full duration is the time left: 0.5 of 1200 seconds gives 600.
    return ComputeSurvivalTime(m_afGauge[0] * GaugeTuning(kTuningHungerTime, 1200.0f),
                               m_afGauge[1] * GaugeTuning(kTuningThirstTime, 900.0f),
                               m_afGauge[2] * GaugeTuning(kTuningSleepTime, 2400.0f), fHealth,
                               GaugeTuning(kTuningHealthTime, 600.0f));
}

int32_t CPersonnage::GetConditionScore()
{
    const float f = GetSurvivalTime();
    // The clamp comes before the cast, as converting a float too large for the integer is
    // undefined.
    return std::isfinite(f) ? int32_t(std::clamp(f, 0.0f, 1.0e6f)) : 0;
}

void CPersonnage::UpdateGauges()
{
    // Done before the ownership test so that players owned elsewhere get their levels too: 0
    // empty, 1 up to the warning level, 2 above it.
    for (int32_t i = 0; i < kPersoGaugeCount; ++i)
        m_anGaugeLevel[i] = m_afGauge[i] <= 0.0f ? 0 : m_afGauge[i] > GetGaugeWarningLevel() ? 2 : 1;
    if (!IsLocallyOwned())
        return;
    const SPersoLifeHooks& h = GetPersoLifeHooks();
    const float dt = m_fDeltaTime;
    float T[4] = {GaugeTuning(kTuningHungerTime, 1200.0f), GaugeTuning(kTuningThirstTime, 900.0f),
                  GaugeTuning(kTuningSleepTime, 2400.0f), GaugeTuning(kTuningHealthTime, 600.0f)};
    auto Flag = [&](int32_t n) { return h.m_pfnHasPlayerFlag != nullptr && h.m_pfnHasPlayerFlag(*this, n); };
    if (Flag(23))
    {
        T[0] *= 2.0f;
        T[1] *= 2.0f;
    }
    else if (Flag(25))
        T[1] *= 2.0f;
    else if (Flag(24))
        T[0] *= 2.0f;
    if (Flag(26))
        T[2] *= 2.0f;
    for (int32_t i = 0; i < kPersoGaugeCount; ++i)
        if (!IsGaugeUnlocked(i))
        {
            // A time of 0 tells the drain loop below to skip this gauge, which is held at a
            // quarter while locked.
            T[i] = 0.0f;
            m_afGauge[i] = 0.25f;
        }
    int32_t k = 0;
    const bool bFrozen = h.m_pfnGaugesFrozen != nullptr && h.m_pfnGaugesFrozen();
    if (m_nState != e_PersoBed && m_fHealth > 0.0f && !bFrozen)
        for (int32_t i = 0; i < kPersoGaugeCount; ++i)
            if (T[i] > 0.0f)
            {
                m_afGauge[i] -= dt / T[i];
                if (m_afGauge[i] <= 0.0f)
                {
                    m_afGauge[i] = 0.0f;
                    // Counts a gauge that was already empty too, since it dips below zero and is
                    // reset every frame; k is thus the number of empty gauges.
                    ++k;
                }
            }
    bool bHarmed = false;
    if (World().GetDifficulty() != 0 && k > 0 && m_fHealth > 0.0f)
    {
        // The gauges alone never kill: health stops at 0.1.
        const float fLoss = m_fHealthMax * dt * float(k) / T[3];
        const float fBefore = m_fHealth;
        // The min keeps health that is already below 0.1 from being raised to it.
        m_fHealth = m_fHealth - fLoss <= 0.0f ? std::min(m_fHealth, 0.1f) : m_fHealth - fLoss;
        m_fHarmTotal += fBefore - m_fHealth;
        bHarmed = true;
    }
    if (m_fBurnTime > 0.0f)
    {
        const float fLoss = m_Tuning.m_fFireDamageRate * dt;
        // Unlike the gauges' loss this has no floor, so burning can bring health to zero.
        m_fHealth -= fLoss;
        m_fHarmTotal += fLoss;
        m_fBurnTime -= dt;
        // Sent once, as the block is not entered again until the burn time is set anew.
        if (m_fBurnTime <= 0.0f)
            SendVisibleMessage(kMsgBurningEnded);
        bHarmed = true;
    }
    m_fLavaGraceTime -= dt;
    const bool bOnLava = m_fHealth > 0.0f && CCharacterMessage::IsOnSpecialMaterial() && m_nState != e_PersoRevived &&
                         m_fLavaGraceTime <= 0.0f &&
                         !(h.m_pfnLavaProtection != nullptr && h.m_pfnLavaProtection(*this));
    if (bOnLava)
    {
        const float fLoss = m_Tuning.m_fLavaDamageRate * dt;
        m_fHealth -= fLoss;
        m_fHarmTotal += fLoss;
        m_fLavaTime += dt;
        // Contact must last more than 0.05 seconds before the effect is announced, and the flag
        // pairs each on message with one off message.
        if (m_fLavaTime > 0.05f && !m_bLavaEffectShown)
        {
            m_bLavaEffectShown = true;
            SendVisibleMessage(kMsgLavaOn);
        }
        m_fLavaTickTime -= dt;
        if (m_fLavaTickTime <= 0.0f)
        {
            m_fLavaTickTime = 0.5f;
            SendVisibleMessage(e_PersoVisHurt);
        }
    }
    else
    {
        m_fLavaTime = 0.0f;
        if (m_bLavaEffectShown)
        {
            m_bLavaEffectShown = false;
            SendVisibleMessage(kMsgLavaOff);
        }
    }
    if (!bHarmed && !bOnLava)
        return;
    // Health is set to zero first, then a message with no damage of its own takes the death
    // through TakeDamage.
    if (m_fHealth <= 0.0f)
    {
        m_fHealth = 0.0f;
        SNetMsgDamage Self;
        Self.m_nDamageType = kPersoDamageStarvation;
        Self.m_fDamage = 0.0f;
        TakeDamage(Self);
    }
}

void CPersonnage::UpdateTimedEffects()
{
    for (SPersoTimedEffect& e : m_aTimedEffect)
        if (e.m_fRemaining > 0.0f)
        {
            const float fBefore = e.m_fRemaining;
            e.m_fRemaining = std::max(0.0f, e.m_fRemaining - m_fDeltaTime);
            // True only in the frame that crosses one second, for example from 1.01 to 0.99, so
            // the warning plays once; an effect that starts with a second or less gets none.
            if (fBefore > 1.0f && e.m_fRemaining <= 1.0f)
                PlayPlayerSound(kSoundEffectEnding, 1.0f, 1.0f);
        }
}
