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

// The trails of a few moving things known by a key (the boomerangs in
// flight, by their flight slot): while a thing moves its point goes to its
// trail, a thing that starts moving again starts a new trail, and the trail
// is drawn whether it moves or not (it fades with age). A new key takes a
// free slot, else the one whose trail had its last point longest ago.
class CFxTrailSet
{
  public:
    static constexpr int32_t kCapacity = 16;
    void Follow(const void* p_pKey, const SVector3& p_vAt, bool p_bMoving);
    const SFxTrail* Find(const void* p_pKey) const;
    void Clear();

  private:
    struct SSlot
    {
        const void* m_pKey = nullptr;
        bool m_bMoving = false;
        SFxTrail m_Trail;
    };
    SSlot m_aSlots[kCapacity];
};
