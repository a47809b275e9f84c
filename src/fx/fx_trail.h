#pragma once

// The ribbon trail of a projectile in flight: a ring of up to 15 points,
// at most 20 a second, drawn as two camera-facing strips that fade with age.

#include <cstdint>

#include "platform/vector3.h"

constexpr int32_t kFxTrailPoints = 15;
constexpr int32_t kFxTexTrailA = 66020;
constexpr int32_t kFxTexTrailB = 66021;

struct SFxTrailPoint
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float m_fDistance = 0.0f; // running texture coordinate along the trail
    float m_fTime = 0.0f;
};

struct SFxTrail
{
    SFxTrailPoint m_aPoints[kFxTrailPoints];
    int32_t m_nCount = 0;
    int32_t m_nNewest = -1;
    float m_fLastTime = -1.0f;

    void Reset();
    void AddPoint(const SVector3& p_vPoint);
    void Draw();
};
