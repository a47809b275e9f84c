#pragma once

#include "platform/matrix_types.h"
#include "platform/vector3.h"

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
