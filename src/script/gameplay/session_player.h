// What the level session and its game camera ask of a player character until
// the characters' own layer lands: the character code implements it, tests
// and the headless runner fake it.
#pragma once

#include "platform/vector3.h"

#include <cstdint>

// The third-person view settings the character code keeps and steers.
struct SThirdPersonView
{
    float m_fPitchDegrees = 11.0f;
    float m_fHeadingDegrees = 0.0f;
    float m_fDistance = 300.0f;
    float m_fSideOffset = -40.0f;
    float m_fHeightOffset = 165.0f;
};

class ISessionPlayer
{
  public:
    virtual ~ISessionPlayer() = default;
    virtual bool IsDead() = 0;
    virtual bool IsLeavingLevel() = 0;
    virtual bool IsActive() = 0;
    virtual SVector3 GetPosition() = 0;
    // The point the camera frames (pose brought up to date first).
    virtual SVector3 GetCameraFocus() = 0;
    virtual SVector3 GetGroundPoint() = 0;
    virtual SVector3 GetPointer() = 0; // aim point (or 500 ahead), for the map arrow
    virtual void ResetForPlay() = 0;
    virtual void SetInvulnerableTime(float p_fSeconds) = 0;
    virtual float GetHealth() = 0;
    virtual float GetMaxHealth() = 0;
    virtual void AddHealth(float p_fAmount) = 0;
    virtual bool UsesKeyboardMouse() = 0;
    virtual bool IsLocallyOwned() = 0;
    virtual int32_t GetInputIndex() = 0;
    virtual void Teleport(const SVector3& p_rPoint) = 0;
    virtual void SetPlayerNumber(int32_t p_nNumber) = 0;
    virtual SThirdPersonView GetThirdPersonView() = 0;
    // The character's rotation rows.
    virtual void GetRotation(float p_aafRows[3][3]) = 0;
};
