#pragma once

// A player character's lava-walk effects (flames at both feet while lava
// burns it, a rising heat haze while it stands on lava), the burst of a
// weapon breaking in its hands, and the heading of a unit vector.

#include <cstdint>

#include "platform/vector3.h"

// What the lava effects read from their character.
class IFxLavaWalker
{
  public:
    virtual ~IFxLavaWalker() = default;
    virtual SVector3 GetPosition() const = 0;
    // The character's motion vector (its lead position).
    virtual SVector3 GetMotion() const = 0;
    // World position of a bone; false when the skeleton has none.
    virtual bool GetBonePosition(int32_t p_nBone, SVector3* p_pOut) const = 0;
    virtual bool IsOnLava() const = 0;
};
// Finds the character of an instance id; null when it is gone. Set by the
// characters (tests set their doubles).
using PFN_FxLavaWalkerLookup = IFxLavaWalker* (*)(int32_t p_nOwnerId);
void SetFxLavaWalkerLookup(PFN_FxLavaWalkerLookup p_pfnLookup);

constexpr int32_t kFxTexLavaFlame = 66499;
constexpr int32_t kFxTexHeatHaze = 65584;
constexpr int32_t kFxTexWeaponHalf = 66507;
constexpr int32_t kFxTexWeaponFragment = 66509;

struct SLavaFootFx
{
    float m_fFlameTimer = 0.0f;
    int32_t m_anFootBones[2] = {-1, -1};
    int32_t m_nOwner = -1;
    float m_fHazeTimer = 0.0f;

    void Init(int32_t p_nOwnerId, int32_t p_nFootBone1, int32_t p_nFootBone2);
    // Once per frame; burning is the character's lava-burn flag.
    void Update(bool p_bBurning);
};

// The two halves and twelve fragments of a weapon broken at P along the unit
// direction d, tinted by the light of the hour (the night factor is 0 until
// the day/night clock gives its source).
void SpawnWeaponBreakBurst(const SVector3& p_vAt, const SVector3& p_vDirection);
void SetFxNightFactorSource(float (*p_pfnNightFactor)());
// The night factor from that source (0 without one).
float GetFxNightFactor();
// The pieces' start angle in 1/512 turns for a screen direction (x, y).
int32_t WeaponBreakStartAngle(float p_fScreenX, float p_fScreenY);

// Heading in [0, 2 pi) of a unit vector: acos of x, mirrored when z < 0.
float HeadingFromUnitVector(const SVector3& p_vUnit);
