// The cameras' blending tool: moves three floats from a start toward a
// target that may itself move, at a speed or over a duration with one of
// four curves.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

enum EInterpolatorState : int32_t
{
    e_InterpolatorIdle = 0,
    e_InterpolatorRunning = 1,
    e_InterpolatorFinished = 2 // the target is output once more, then idle
};

enum EInterpolatorCurve : int32_t
{
    e_CurveLinear = 0,
    e_CurveExponential = 1,
    e_CurveLogarithmic = 2,
    e_CurveSmooth = 3
};

// Durations below this finish at once.
constexpr float kInterpolatorShortestDuration = 0.0001f;

class CVantorInterpolator
{
  public:
    void StartBySpeed(float p_fSpeed, int32_t p_nCurve, const SVector3& p_rStart, const SVector3* p_pTarget);
    void StartByDuration(float p_fDuration, int32_t p_nCurve, const SVector3& p_rStart, const SVector3* p_pTarget);
    // Returns the state the step reports: 1 while running, 2 on the step that
    // reaches the target and on the one after it (which then goes idle), 0 idle.
    int32_t Step(float p_fDt, SVector3* p_pOut);
    void Clear();
    int32_t GetState() const { return m_nState; }

    float m_fElapsed = 0.0f;
    float m_fDurationOrSpeed = 0.0f;
    int32_t m_nMode = 0; // 1 speed, 0 duration
    int32_t m_nCurve = 0;
    SVector3 m_vStart = {0, 0, 0};
    const SVector3* m_pTarget = nullptr;
    SVector3 m_vDelta = {0, 0, 0};
    float m_fDistance = 0.0f;
    int32_t m_nState = e_InterpolatorIdle;
};

// g(f) of a curve for f in [0, 1); an unknown curve is reported
// ("CVantorInterpolator : Unrecognized function") and taken as linear.
float EvaluateInterpolatorCurve(int32_t p_nCurve, float p_fF);

// Blend kinds of the camera operations: kind 0 starts by speed (curve 0),
// kinds 1 to 4 by duration with curves 0 to 3. False (nothing started) for
// other kinds, and for a value that is not finite or is negative, or a speed
// of 0 (which would never arrive); those values are reported.
bool StartInterpolatorOfKind(CVantorInterpolator& p_rBlend, int32_t p_nKind, float p_fValue,
                             const SVector3& p_rStart, const SVector3* p_pTarget, const char* p_szWho);
