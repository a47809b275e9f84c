#pragma once

// The fire of a fire source: flames, smoke and embers above a point, made by
// the fire generators of the level and, until it is put out or leaves the
// world, on any world instance that script command 1560 kind 4 sets burning.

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

// One fire per instance: an instance already burning keeps its record, which
// is returned. Null when the timed pool is full. The record keeps the
// instance's id: it makes nothing while the instance is in no world cell,
// follows a replacement with the same id and ends when the world no longer
// holds the instance (or at level creation, when the pools are emptied).
SFxTimedEffect* StartInstanceBurningFx(CVantorInstance* p_pInstance);
// Puts out the instance's fire; false when it was not burning.
bool StopInstanceBurningFx(const CVantorInstance* p_pInstance);
bool IsInstanceBurning(const CVantorInstance* p_pInstance);
