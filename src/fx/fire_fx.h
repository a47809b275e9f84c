#pragma once

// The fire of a fire source: flames, smoke and embers above a point, made by
// the fire generators of the level and, endlessly, on any world instance that
// script command 1560 kind 4 sets burning.

#include <cstdint>

#include "platform/vector3.h"

class CVantorInstance;
struct SFxTimedEffect;

constexpr int32_t kFxTexFireFlame = 65583;
constexpr int32_t kFxTexFireSmoke = 65584;
constexpr int32_t kFxTexFireEmber = 65588;

struct SFxFireEmitter
{
    SVector3 m_vPosition = {0, 0, 0};
    float m_fFlameTimer = 0.0f;
    float m_fSmokeTimer = 0.0f;
    float m_fEmberTimer = 0.0f;

    void Reset();
    // Each timer fires at most once per call.
    void Update();
};

// Null when the timed pool is full. The record lasts until the pools are
// emptied at level creation; it makes nothing while the instance is in no
// world cell.
SFxTimedEffect* StartInstanceBurningFx(CVantorInstance* p_pInstance);
