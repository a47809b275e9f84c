#pragma once

// Footstep dust of characters: a burst of dust puffs (timed records of the
// particle pools) at a foot when its footstep event comes, at most one burst
// per foot every 0.2 s of game time, and only while the character's skeleton
// was evaluated this frame (it is being drawn).

#include <cstdint>

#include "platform/vector3.h"

struct SFxTimedEffect;

// What the dust needs of its character.
class IFxFootDustOwner
{
  public:
    virtual ~IFxFootDustOwner() = default;
    // True when the render instance evaluated its skeleton in the engine
    // frame now being built.
    virtual bool IsSkeletonCurrent() const = 0;
    // The translation of the bone's world matrix.
    virtual SVector3 GetBoneTranslation(int32_t p_nBone) const = 0;
    virtual SVector3 GetMoveDirection() const = 0;
};

struct SFootDustFx
{
    struct SFoot
    {
        int32_t m_nBone = -1;
        float m_fLastTime = -100.0f;
    };

    SFootDustFx() = default;
    void Init(IFxFootDustOwner* p_pOwner, int32_t p_nBone0, int32_t p_nBone1, int32_t p_nBone2,
              int32_t p_nBone3);
    void EmitAtFoot(int32_t p_nEntry);
    // True when the puffs were raised (also when the pool had no room for some).
    bool Emit(int32_t p_nBone, float p_fLastTime);

    IFxFootDustOwner* m_pOwner = nullptr;
    SFoot m_aFeet[4];
};

// The foot entry of a footstep event (194 -> 1, 195 -> 0, 196 -> 3, 197 -> 2), -1 for another event.
int32_t GetFootDustEntryForEvent(int32_t p_nEvent);
// A character's visible interface passes its animation events here.
void OnFootDustEvent(SFootDustFx& p_rDust, int32_t p_nEvent);

// What a puff keeps in its record's effect data.
struct SFootDustPuff
{
    SVector3 m_vSide;
    SVector3 m_vDirection;
    int32_t m_nTextureId;
    int32_t m_bFlip;
    float m_fScale;
};
void UpdateFootDustPuff(SFxTimedEffect* p_pRecord);
