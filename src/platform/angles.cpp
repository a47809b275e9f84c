/*
 * Wraps angles, measures and interpolates turns between them, and converts between headings and
 * horizontal vectors. InterpolateAngle joins the shorter distance with its direction and wraps the
 * sum; all functions are stateless.
 */
#include "platform/angles.h"

#include <cmath>

float WrapAngle(float p_fAngle)
{
    // Infinities and values where a step of 2 pi is lost to rounding would never end.
    if (p_fAngle - ANGLE_TWO_PI == p_fAngle)
        return 0.0f;
    while (p_fAngle >= ANGLE_TWO_PI)
        p_fAngle -= ANGLE_TWO_PI;
    while (p_fAngle < 0.0f)
        p_fAngle += ANGLE_TWO_PI;
    return p_fAngle;
}

float WrapAngleGuarded(float p_fAngle)
{
    // Values too large for a subtraction of 2 pi to change them would loop forever.
    if (p_fAngle - 1.0f == p_fAngle)
        return 0.0f;
    // Strictly greater, so exactly 2 pi stays as it is, unlike in WrapAngle.
    while (p_fAngle > ANGLE_TWO_PI)
        p_fAngle -= ANGLE_TWO_PI;
    while (p_fAngle < 0.0f)
        p_fAngle += ANGLE_TWO_PI;
    return p_fAngle;
}

float AngleDistance(float p_fA, float p_fB)
{
    const float l_fHi = p_fA > p_fB ? p_fA : p_fB;
    const float l_fLo = p_fA > p_fB ? p_fB : p_fA;
    const float l_fD = l_fHi - l_fLo;
    // Past half a turn the way through zero is shorter: 6.0 and 0.5 differ by 5.5, so the result
    // is about 0.783.
    if (l_fD > ANGLE_PI)
        return ANGLE_TWO_PI - l_fHi + l_fLo;
    return l_fD;
}

float AngleTurnDirection(float p_fA, float p_fB)
{
    const float l_fD = p_fB - p_fA;
    // Equal angles give -1, which does no harm in InterpolateAngle because the distance is then 0.
    if (std::fabs(l_fD) < ANGLE_PI)
        return l_fD > 0.0f ? 1.0f : -1.0f;
    return l_fD < 0.0f ? 1.0f : -1.0f;
}

float InterpolateAngle(float p_fA, float p_fB, float p_fT)
{
    // From 6.0 to 0.5 at 0.5: 6.0 + 0.392 is 6.392, wrapped to about 0.108.
    return WrapAngleGuarded(p_fA + AngleDistance(p_fA, p_fB) * p_fT * AngleTurnDirection(p_fA, p_fB));
}

float HeadingOfVector(const SVector3& p_rV)
{
    const float l_fAtan = float(std::atan2(double(p_rV.x), double(p_rV.z)));
    // The sum amounts to pi/2 - atan2(x, z): +x gives 0, +z gives pi/2, and so does a zero vector.
    return WrapAngleGuarded(ANGLE_TWO_PI - (l_fAtan + ANGLE_PI + ANGLE_HALF_PI));
}

float HeadingBetweenPoints(const SVector3& p_rFrom, const SVector3& p_rTo)
{
    SVector3 l_Delta;
    l_Delta.Set(p_rTo.x - p_rFrom.x, 0.0f, p_rTo.z - p_rFrom.z);
    return HeadingOfVector(l_Delta);
}

float HeadingFromDirection(const SVector3& p_rV)
{
    float l_fX = p_rV.x;
    if (l_fX > 0.99999f)
        l_fX = 0.99999f;
    else if (l_fX < -0.99999f)
        l_fX = -0.99999f;
    float l_fAngle = float(std::acos(double(l_fX)));
    // acos covers only 0 to pi; a negative z mirrors the angle into the other half.
    if (p_rV.z < 0.0f)
        l_fAngle = ANGLE_TWO_PI - l_fAngle;
    return l_fAngle;
}

void DirectionFromHeading(SVector3& p_rOut, float p_fAngle)
{
    p_rOut.x = float(std::cos(double(p_fAngle)));
    p_rOut.y = 0.0f;
    p_rOut.z = float(std::sin(double(p_fAngle)));
}
