/*
 * Moves a point toward a target by turning elapsed time into a fraction, bending it with a curve
 * and applying it to the start-to-target difference. A start call fills the state, Step advances
 * it and Clear drops the blend early. The target is held by pointer and read again as steps run,
 * even when idle, so it must stay alive until Clear or a new start replaces it.
 */
#include "scene/camera/interpolator.h"

#include <cmath>

#include "platform/log.h"

void CVantorInterpolator::StartBySpeed(float p_fSpeed, int32_t p_nCurve, const SVector3& p_rStart,
                                       const SVector3* p_pTarget)
{
    m_fElapsed = 0.0f;
    m_fDurationOrSpeed = p_fSpeed;
    m_nMode = 1;
    m_nCurve = p_nCurve;
    m_vStart = p_rStart;
    m_pTarget = p_pTarget;
    m_nState = e_InterpolatorRunning;
}

void CVantorInterpolator::StartByDuration(float p_fDuration, int32_t p_nCurve, const SVector3& p_rStart,
                                          const SVector3* p_pTarget)
{
    m_fElapsed = 0.0f;
    m_fDurationOrSpeed = p_fDuration;
    m_nMode = 0;
    m_nCurve = p_nCurve;
    m_vStart = p_rStart;
    m_pTarget = p_pTarget;
    // Finishing here also keeps a zero duration from becoming the divisor in Step.
    m_nState = p_fDuration < kInterpolatorShortestDuration ? e_InterpolatorFinished : e_InterpolatorRunning;
}

void CVantorInterpolator::Clear()
{
    m_nState = e_InterpolatorIdle;
    m_pTarget = nullptr;
}

float EvaluateInterpolatorCurve(int32_t p_nCurve, float f)
{
    switch (p_nCurve)
    {
    case e_CurveLinear:
        return f;
    case e_CurveExponential:
        // Scaled so that 0 gives 0 and 1 gives 1; f = 0.5 gives about 0.38.
        return (std::exp(f) - 1.0f) / (2.7182817f - 1.0f);
    case e_CurveLogarithmic:
        return std::log10(9.0f * f + 1.0f);
    case e_CurveSmooth:
        // Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
        return f <= 0.5f ? 2.0f * f * f : 1.0f - 2.0f * (1.0f - f) * (1.0f - f);
    default:
        ErrorBox("CVantorInterpolator : Unrecognized function");
        return f;
    }
}

int32_t CVantorInterpolator::Step(float p_fDt, SVector3* p_pOut)
{
    if (m_nState == e_InterpolatorIdle)
    {
        // After a blend has ended the output keeps following the target; once Clear has dropped
        // it, the output is left untouched.
        if (m_pTarget != nullptr)
            *p_pOut = *m_pTarget;
        return e_InterpolatorIdle;
    }
    if (m_pTarget == nullptr)
    {
        m_nState = e_InterpolatorIdle;
        return e_InterpolatorIdle;
    }
    if (m_nState == e_InterpolatorFinished)
    {
        *p_pOut = *m_pTarget;
        m_nState = e_InterpolatorIdle;
        return e_InterpolatorFinished;
    }
    m_fElapsed += p_fDt;
    m_vDelta.SetDifference(*m_pTarget, m_vStart);
    float f = 1.0f;
    if (m_nMode == 1)
    {
        m_fDistance = std::sqrt(m_vDelta.Dot(m_vDelta));
        // A distance of 10 at speed 5 takes 2 time units, so 0.5 elapsed gives f = 0.25. With no
        // distance f stays 1 and the blend arrives, which avoids dividing 0 by 0.
        if (m_fDistance > 0.0f)
            f = m_fElapsed / (m_fDistance / m_fDurationOrSpeed);
    }
    else
        f = m_fElapsed / m_fDurationOrSpeed;
    if (f < 1.0f)
    {
        const float g = EvaluateInterpolatorCurve(m_nCurve, f);
        p_pOut->Set(m_vStart.x + g * m_vDelta.x, m_vStart.y + g * m_vDelta.y, m_vStart.z + g * m_vDelta.z);
        return e_InterpolatorRunning;
    }
    *p_pOut = *m_pTarget;
    m_nState = e_InterpolatorFinished;
    return e_InterpolatorFinished;
}

bool StartInterpolatorOfKind(CVantorInterpolator& p_rBlend, int32_t p_nKind, float p_fValue,
                             const SVector3& p_rStart, const SVector3* p_pTarget, const char* p_szWho)
{
    if (p_nKind < 0 || p_nKind > 4)
        return false;
    // A zero duration passes, since it simply finishes at once.
    if (!std::isfinite(p_fValue) || p_fValue < 0.0f || (p_nKind == 0 && p_fValue == 0.0f))
    {
        LogPrint("%s : blend value %f refused (kind %d)\n", p_szWho, double(p_fValue), p_nKind);
        return false;
    }
    if (p_nKind == 0)
        p_rBlend.StartBySpeed(p_fValue, e_CurveLinear, p_rStart, p_pTarget);
    else
        p_rBlend.StartByDuration(p_fValue, p_nKind - 1, p_rStart, p_pTarget);
    return true;
}
