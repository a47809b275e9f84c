// Sphere against one convex face: whether the sphere touches the face and the
// push that separates them, as a box of per-axis pushes (upper corner >= 0,
// lower corner <= 0) written for that face.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

// Faces wind one way in the level files and the other way in model meshes:
// the edge normal is (a - b) x n for a level face and (b - a) x n for a model
// face, a being the previous vertex. Two-sided: the sphere may lie behind.
bool SphereFaceTest(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4], const SVector3& p_rCentre,
                    float p_fRadius, bool p_bTwoSided, bool p_bModelWinding, SVector3& p_rUpper, SVector3& p_rLower);

// Model faces (the instances' mesh collision).
bool SphereFaceTwoSided(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4],
                        const SVector3& p_rCentre, float p_fRadius, SVector3& p_rUpper, SVector3& p_rLower);
bool SphereFaceFront(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4],
                     const SVector3& p_rCentre, float p_fRadius, SVector3& p_rUpper, SVector3& p_rLower);
