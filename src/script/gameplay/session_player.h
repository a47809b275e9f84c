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

    // What the checkpoints and the player records carry; the defaults stand
    // for a character without gauges, torch or inventory.
    virtual float GetGauge(int32_t /*p_nGauge*/) { return 1.0f; }
    virtual void AddGauge(int32_t /*p_nGauge*/, float /*p_fAmount*/) {}
    virtual float GetTorchTime() { return -1.0f; }
    // A time above 0 lights the torch for that long; 0 or less puts it out.
    virtual void SetTorch(float /*p_fSeconds*/) {}
    virtual uint8_t GetLampState() { return 0; }
    virtual void SetLampState(uint8_t) {}
    // The inventory in its 736-byte compact form; false without an inventory.
    virtual bool WriteInventory(uint8_t* /*p_pOut*/) { return false; }
    virtual bool ReadInventory(const uint8_t* /*p_pData*/) { return false; }
    // The four worn armour pieces (catalogue indices, -1 none; 0 head, 1 arms,
    // 2 chest, 3 legs), as the player record's equipment slots keep them.
    virtual void WriteWornItems(int32_t (&/*p_anOut*/)[4]) {}
    virtual void ApplyWornItems(const int32_t (&/*p_anIn*/)[4]) {}
    // Offers items to the inventory; true when it took them.
    virtual bool AddItem(int32_t /*p_nItem*/, int32_t /*p_nCount*/) { return false; }
    // The day title card's intro has ended: the character takes input from here.
    virtual void OnIntroEnded() {}
    // Checkpoint conditions.
    virtual bool IsOnSpecialMaterial() { return false; }
    virtual int32_t GetConditionScore() { return 100; }
    // The start status: health fraction and the three gauges.
    virtual void SetStartStatus(const float (&/*p_afStatus*/)[4]) {}
    // Rank-up: the character's flag set, healed.
    virtual void OnRankUp() {}
};
