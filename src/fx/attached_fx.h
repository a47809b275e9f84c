#pragma once

// The attached-effect table: up to 64 item models (arrows, mostly) stuck in a
// character's bone or in the level after a hit, drawn every frame for 100 s.
// Gameplay code counts and removes the ones on a character.

#include <cstdint>

#include "platform/vector3.h"

// What the table needs from the character an item sticks in.
class IFxAttachOwner
{
  public:
    virtual ~IFxAttachOwner() = default;
    // Whether the skeleton was evaluated this frame.
    virtual bool IsSkeletonCurrent() const = 0;
    // Evaluates the pose (before drawing).
    virtual void EvaluatePose() = 0;
    virtual bool IsInWorldCell() const = 0;
    virtual SVector3 WorldToBone(int32_t p_nBone, const SVector3& p_vWorld) const = 0;
    virtual SVector3 BoneToWorld(int32_t p_nBone, const SVector3& p_vLocal) const = 0;
};

constexpr int32_t kFxAttachedCapacity = 64;
constexpr float kFxAttachedLifeTime = 100.0f;

struct SAttachedFx
{
    int16_t m_nItemCode = 0;
    uint8_t m_bPending = 0;
    SVector3 m_vStart = {0, 0, 0};
    SVector3 m_vSecond = {0, 0, 0};
    float m_fCreationTime = 0.0f;
    IFxAttachOwner* m_pOwner = nullptr;
    int32_t m_nBone = 0;
};

// The catalogue index of the standard arrow, used for negative item codes.
extern int32_t g_nStandardArrowItem;

void AddAttachedFx(const SVector3& p_vPoint, const SVector3& p_vVector, IFxAttachOwner* p_pOwner, int32_t p_nBone,
                   int32_t p_nItemCode);
void RemoveAttachedFx(const IFxAttachOwner* p_pOwner, int32_t p_nItemCode);
int32_t CountAttachedFx(const IFxAttachOwner* p_pOwner, int32_t p_nItemCode);
void ClearAttachedFx();
void UpdateAttachedFx();
int32_t GetAttachedFxCount();
const SAttachedFx& GetAttachedFx(int32_t p_nIndex);

// Where an item model is drawn along a vector (the item drawing of the
// catalogue sets it; null draws nothing). Game time comes from the game clock.
using PFN_FxDrawItemAlong = void (*)(const SVector3& p_vPoint, const SVector3& p_vDirection, int32_t p_nItemCode);
void SetFxDrawItemAlong(PFN_FxDrawItemAlong p_pfnDraw);
