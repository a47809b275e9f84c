// Small numeric helpers of paths, cameras and collision: the uniform
// Catmull-Rom curve, transform inverse, identity and product, and a stepped
// sphere slide through the world.
//
// Transforms are kept in the engine's SMatrix34 (column vectors, translation
// in the fourth column). The helpers below speak of the twelve numbers
// m0..m11 of a row-vector transform (rotation rows m0..m8, translation
// m9..m11, p' = p.x m0 + p.y m3 + p.z m6 + m9, ...); TransformWord maps them
// onto the matrix: m[3i + j] is element (j, i), m[9 + j] is element (j, 3).
#pragma once

#include <cstdint>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

inline float& TransformWord(SMatrix34& p_rM, int p_nK)
{
    return p_nK < 9 ? p_rM.m_af[p_nK % 3][p_nK / 3] : p_rM.m_af[p_nK - 9][3];
}
inline float TransformWord(const SMatrix34& p_rM, int p_nK)
{
    return p_nK < 9 ? p_rM.m_af[p_nK % 3][p_nK / 3] : p_rM.m_af[p_nK - 9][3];
}
// Conversions at the boundary of data stored as twelve row-vector numbers.
SMatrix34 MatrixFromTransformWords(const float p_af[12]);
void TransformWordsFromMatrix(const SMatrix34& p_rM, float p_af[12]);
SVector3 TransformPoint(const SMatrix34& p_rM, const SVector3& p_rP);

// Four vectors A, B, C, D: p(t) = 0.5 (A + B t + C t^2 + D t^3), P1 at t = 0, P2 at t = 1.
void CatmullRomCoefficients(const SVector3* p_avControl, SVector3* p_avOut);
// Count points evenly spaced in the parameter from t0 to t1 (one point at t0 for a count of 1).
void CatmullRomSamplePoints(const SVector3* p_avControl, SVector3* p_avOut, int32_t p_nCount, float p_fT0, float p_fT1);
void CatmullRomTangent(const SVector3* p_avControl, SVector3* p_pOut, float p_fT);

// Inverse of an affine transform with per-axis scales; with one scale for
// all axes, the transposed rotation over the squared scale.
void InvertTransform(const SMatrix34& p_rM, float p_fSx, float p_fSy, float p_fSz, SMatrix34& p_rOut);
void SetIdentityTransform(SMatrix34& p_rM);
// m := m x o, then the axes made orthonormal again.
void MultiplyOrthonormalize(SMatrix34& p_rM, const SMatrix34& p_rOther);

// Moves a sphere of radius 50 from `from` to `to` in n = floor(|to - from| /
// step) + 1 equal steps, pushing it out of the world at each; returns the last
// hit kind (0 when nothing was hit) and leaves the final point in the output.
constexpr float kSlideSphereRadius = 50.0f;
int32_t SlideSphere(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fStep);
// The same under the name the cameras use.
inline int32_t SweepSphere(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fStep)
{
    return SlideSphere(p_rOut, p_rFrom, p_rTo, p_fStep);
}
