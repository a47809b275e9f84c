/*
 * Component-wise float arithmetic on three-part vectors: the Set forms overwrite the object with a
 * result made from two operands, while Add and Subtract change it in place. The object may itself
 * be an operand, since a component is computed either from its own counterparts or through locals.
 */
#include "platform/vector3.h"

#include <cmath>

void SVector3::SetSum(const SVector3& p_rA, const SVector3& p_rB)
{
    x = p_rA.x + p_rB.x;
    y = p_rA.y + p_rB.y;
    z = p_rA.z + p_rB.z;
}

void SVector3::Add(const SVector3& p_rV)
{
    x += p_rV.x;
    y += p_rV.y;
    z += p_rV.z;
}

void SVector3::SetDifference(const SVector3& p_rA, const SVector3& p_rB)
{
    x = p_rA.x - p_rB.x;
    y = p_rA.y - p_rB.y;
    z = p_rA.z - p_rB.z;
}

void SVector3::Subtract(const SVector3& p_rV)
{
    x -= p_rV.x;
    y -= p_rV.y;
    z -= p_rV.z;
}

void SVector3::SetCross(const SVector3& p_rA, const SVector3& p_rB)
{
    // Computed into locals so that this may be one of the operands.
    const float l_fX = p_rA.y * p_rB.z - p_rB.y * p_rA.z;
    // Right-handed order: (1,0,0) and (0,1,0) give (0,0,1).
    const float l_fY = p_rA.z * p_rB.x - p_rA.x * p_rB.z;
    const float l_fZ = p_rA.x * p_rB.y - p_rA.y * p_rB.x;
    x = l_fX;
    y = l_fY;
    z = l_fZ;
}

float SVector3::Dot(const SVector3& p_rV) const
{
    return x * p_rV.x + y * p_rV.y + z * p_rV.z;
}

float SVector3::CosAngle(const SVector3& p_rV) const
{
    const float l_fLenA = float(std::sqrt(double(x * x + y * y + z * z)));
    const float l_fLenB = float(std::sqrt(double(p_rV.x * p_rV.x + p_rV.y * p_rV.y + p_rV.z * p_rV.z)));
    return Dot(p_rV) / (l_fLenA * l_fLenB);
}
