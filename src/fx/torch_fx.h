#pragma once

// The flames, embers, smoke and glow of a burning torch, drawn at a point its
// owner gives every frame (a torch in a hand, lying in the world, in flight).

#include <cstdint>

#include "platform/vector3.h"

constexpr int32_t kFxTexTorchSmoke = 65583;
constexpr int32_t kFxTexTorchEmber = 65588;
constexpr int32_t kFxTexTorchGlow = 65589;
constexpr int32_t kFxTexTorchFlame = 65783;

struct STorchFlameFx
{
    float m_fEmitTimer = 0.0f;

    void Start(float p_fLifeTime);
    // Emits only while a sphere of radius 40 at the point is in some view.
    void Update(const SVector3& p_vAt);
    void Emit(const SVector3& p_vAt);
};

struct STorchSmokeFx
{
    float m_fEmberTimer = 0.0f;
    float m_fSmokeTimer = 0.0f;
    float m_fFlameTimer = 0.0f;
    float m_fBurningLow = 0.0f;

    void Reset();
    // Burning low: a torch near the end of its burn time (more embers, less
    // smoke, a dimmer glow).
    void Update(const SVector3& p_vAt, bool p_bBurningLow);
    void EmitFlames(const SVector3& p_vAt);
};
