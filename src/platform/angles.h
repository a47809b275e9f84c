#pragma once

#include "platform/vector3.h"

// Headings are radians in the horizontal plane: heading a points along (cos a, 0, sin a).
constexpr float ANGLE_PI = 3.1415927f;
constexpr float ANGLE_TWO_PI = 6.2831855f;
constexpr float ANGLE_HALF_PI = 1.5707964f;

// Into [0, 2 pi). NaN comes back unchanged; infinities and huge values give 0.
float WrapAngle(float p_fAngle);
// Into [0, 2 pi]; infinities and magnitudes of 2^24 or more give 0.
float WrapAngleGuarded(float p_fAngle);
// Shorter distance between two angles of [0, 2 pi), at most pi.
float AngleDistance(float p_fA, float p_fB);
// +1 or -1: the sense of the shorter turn from a to b.
float AngleTurnDirection(float p_fA, float p_fB);
float InterpolateAngle(float p_fA, float p_fB, float p_fT);
float HeadingOfVector(const SVector3& p_rV);
float HeadingBetweenPoints(const SVector3& p_rFrom, const SVector3& p_rTo);
// p_rV is a horizontal unit vector; y is ignored.
float HeadingFromDirection(const SVector3& p_rV);
void DirectionFromHeading(SVector3& p_rOut, float p_fAngle);

// A base and a value, as held by the characters.
struct SScaledValue
{
    float m_fBase = 100.0f;
    float m_fValue = 0.0f;

    void Init()
    {
        m_fBase = 100.0f;
        m_fValue = 0.0f;
    }
    float GetValue() const { return m_fValue; }
    // With the keep flag set, the value only follows while the base is negative.
    void SetScaled(float p_fFraction, bool p_bKeep)
    {
        if (!p_bKeep || m_fBase < 0.0f)
            m_fValue = m_fBase * p_fFraction;
    }
};
