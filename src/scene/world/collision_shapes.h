// Small geometric tests that game code uses directly (vertical cylinders,
// capsules, segments against spheres and boxes) and the matrix layout
// helpers used with the node matrices of the transform table. Points are x,
// y, z floats; y is up.
#pragma once

#include "platform/vector3.h"

// Vertical cylinders standing on their positions: 1 when they overlap, with
// the horizontal push from A towards B (zero for coincident axes).
int CylindersOverlap(const SVector3& p_rA, float p_fRadiusA, float p_fHeightA, const SVector3& p_rB, float p_fRadiusB,
                     float p_fHeightB, SVector3* p_pPush);
// 0.5 when the segment meets the vertical cylinder (centre, radius, half height), else -1.
float SegmentHitsCylinder(const SVector3& p_rStart, const SVector3& p_rEnd, const SVector3& p_rCentre, float p_fRadius,
                          float p_fHalfHeight);
// The smaller root of |start + t (end - start) - centre| = radius when it is
// 0 or more, else the larger one when it is, else -1 (not limited to 1).
float SegmentSphereIntersection(const SVector3& p_rStart, const SVector3& p_rEnd, const SVector3& p_rCentre,
                                float p_fRadius);
// -1 when the line misses or both roots are negative; else the smaller root, or 0 when it is negative.
float SegmentSphereEntry(const SVector3& p_rStart, const SVector3& p_rEnd, const SVector3& p_rCentre, float p_fRadius);
float SegmentHitsCapsule(const SVector3& p_rStart, const SVector3& p_rEnd, const SVector3& p_rA, const SVector3& p_rB,
                         float p_fRadius);

// An oriented box: three unit axes and a centre.
struct SOrientedBox
{
    SVector3 m_avAxes[3];
    SVector3 m_vCentre;
};
// Distance along the normalised direction at which the segment enters the
// box, or -1 (not limited by the segment's length).
float SegmentHitsBox(const SVector3& p_rStart, const SVector3& p_rEnd, const SOrientedBox& p_rBox,
                     const float p_afHalf[3]);
// A sphere of radius r moved from start to end against a capsule standing on
// base (radius R, height H, hemispherical ends): 1 when they meet.
int SweptSphereHitsCapsule(const SVector3& p_rStart, const SVector3& p_rEnd, float p_fRadius, const SVector3& p_rBase,
                           float p_fCapsuleRadius, float p_fHeight);

// 3x4 (three rows, translation in the fourth column) <-> 4x3 (three axis
// rows, then the position row): each is the other's transpose.
void Matrix34ToMatrix43(const float p_afIn[12], float p_afOut[12]);
void Matrix43ToMatrix34(const float p_afIn[12], float p_afOut[12]);
// 4x3 affine product: out's axis rows = a's axis rows x b's 3x3; position = a's position x b's 3x3 + b's position.
void MultiplyMatrix43(float p_afOut[12], const float p_afA[12], const float p_afB[12]);
