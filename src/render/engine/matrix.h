#pragma once

#include "platform/vector3.h"

// Matrices act on column vectors: p' = M p. A 3x4 matrix holds three rows of
// (m_r0, m_r1, m_r2, t_r); a 4x4 matrix keeps the translation in its fourth column.
// Composition a x b applies b first, then a. View space is left-handed.

struct SMatrix33
{
    float m_af[3][3];
};

struct SMatrix34
{
    float m_af[3][4];
};

struct SMatrix44
{
    float m_af[4][4];
};

// x, y, z, then the scalar part w.
struct SQuaternion
{
    float x;
    float y;
    float z;
    float w;
};

static_assert(sizeof(SMatrix34) == 48 && sizeof(SMatrix44) == 64 && sizeof(SQuaternion) == 16,
              "matrix layouts are packed floats");

void MultiplyMatrix34(SMatrix34* p_pOut, const SMatrix34* p_pA, const SMatrix34* p_pB);
void MultiplyMatrix44(SMatrix44* p_pOut, const SMatrix44* p_pA, const SMatrix44* p_pB);
// General inverses; a singular matrix gives non-finite values.
void InvertMatrix34(SMatrix34* p_pOut, const SMatrix34* p_pIn);
void InvertMatrix44(SMatrix44* p_pOut, const SMatrix44* p_pIn);
// World-to-view matrix: the eye maps to the origin, the target onto +z.
void BuildLookAtMatrix(SMatrix44* p_pOut, const SVector3& p_rEye, const SVector3& p_rTarget,
                       const SVector3& p_rUp);
// Not renormalised.
SQuaternion* QuaternionFromMatrix(SQuaternion* p_pOut, const SMatrix33* p_pRotation);
