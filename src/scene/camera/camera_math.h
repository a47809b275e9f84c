// Small vector helpers of the cameras.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/vector3.h"

// Keys of the filmed camera tracks in a model: the camera's path and its look-at.
constexpr uint32_t kCinematicCameraKey = 128;
constexpr uint32_t kCinematicLookAtKey = 384;

inline SVector3 Sum(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline SVector3 Difference(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SVector3 Scaled(const SVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Length(const SVector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline bool FiniteVector(const SVector3& a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
inline float HorizontalLength(const SVector3& a) { return std::sqrt(a.x * a.x + a.z * a.z); }
inline SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector; a zero vector stays zero.
inline SVector3 Normalized(const SVector3& a)
{
    const float l = Length(a);
    return l > 0.0f ? Scaled(a, 1.0f / l) : SVector3{0, 0, 0};
}
// Rotation of v about a unit axis by an angle (right-handed).
inline SVector3 RotatedAbout(const SVector3& v, const SVector3& k, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    const SVector3 kxv = Cross(k, v);
    const float kv = k.Dot(v);
    return {v.x * c + kxv.x * s + k.x * kv * (1 - c), v.y * c + kxv.y * s + k.y * kv * (1 - c),
            v.z * c + kxv.z * s + k.z * kv * (1 - c)};
}
