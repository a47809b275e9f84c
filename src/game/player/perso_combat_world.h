// What the player's weapons ask of the game around them: the characters in
// play, the damage and alert messages sent to them, the projectile launches,
// the camera's eye, the tuning table, sounds, the camera shake and the
// weather and day clock. The engine's answers are the default; the tests put
// a world of their own in place.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

struct SNetMsgDamage;
struct SBulletLaunch;
struct SObjectDescriptor;

// A character as the weapons see it.
struct SPersoCombatTarget
{
    void* m_pHandle = nullptr;  // what the world knows the character by
    int32_t m_nInstanceId = -1; // its instance id (the hit's target)
    int32_t m_nKind = 0;        // class kind (10 walker zombie...)
    int32_t m_nCategory = 3;    // 3: a character
    SVector3 m_vGround = {0, 0, 0};
    float m_fRadius = 30.0f;
    float m_fHeight = 180.0f;
    bool m_bDead = false;
    bool m_bVisible = true;
    bool m_bHittable = true;
    bool m_bOutOfPlay = false;
    // Walker appearance set 0..3, -1 for every other character.
    int32_t m_nAppearanceSet = -1;
    // A walker whose visible interface shows its armour.
    bool m_bArmoured = false;
};

class IPersoCombatWorld
{
  public:
    virtual ~IPersoCombatWorld() = default;
    // The active characters of the frame (the player among them).
    virtual int32_t GetTargetCount() = 0;
    virtual bool GetTarget(int32_t p_nIndex, SPersoCombatTarget* p_pOut) = 0;
    // Instance message 1 (a hit) to a character or an object instance.
    virtual void SendDamage(const SPersoCombatTarget& p_rTarget, const SNetMsgDamage& p_rDamage) = 0;
    virtual void SendDamageToInstance(int32_t p_nWorldInstance, const SNetMsgDamage& p_rDamage) = 0;
    // Instance message 2 (a noise to react to): the shooter's index and a value.
    virtual void SendAlert(const SPersoCombatTarget& p_rTarget, int32_t p_nShooterIndex, float p_fValue) = 0;
    // Hands a shot to the projectile manager (every machine flies it).
    virtual void LaunchShot(const SBulletLaunch& p_rLaunch, int32_t p_nExtraPellets) = 0;
    virtual SVector3 GetCameraPosition() = 0;
    // The general tuning table.
    virtual float GetTuning(int32_t p_nIndex) = 0;
    virtual const SObjectDescriptor* GetItem(int32_t p_nItem) = 0;
    virtual void PlaySound(int32_t p_nSound, const SVector3& p_rAt, float p_fDistance) = 0;
    virtual void ShakeCamera(int32_t p_nView, float p_fDuration, float p_fStrength) = 0;
    virtual float GetRain() = 0;
    virtual bool IsNight() = 0;
    // Uniform in [0, 1).
    virtual float RandomUnit() = 0;
    // The duration (seconds) of a player action's animation; 0 when unknown.
    virtual float GetActionDuration(int32_t /*p_nAction*/) { return 0.0f; }
};

// The engine's answers (character lists, instance messages, projectile
// manager, cameras, tuning, sounds).
IPersoCombatWorld& GetEnginePersoCombatWorld();
// The world the weapons use: the engine's unless one is installed.
IPersoCombatWorld& GetPersoCombatWorld();
// Null puts the engine's back.
void SetPersoCombatWorld(IPersoCombatWorld* p_pWorld);

// Told of every hit the player's weapons send (for the game's trace).
using FPersoHitObserver = void (*)(int32_t p_nAttacker, int32_t p_nTarget, const SNetMsgDamage& p_rDamage);
void SetPersoHitObserver(FPersoHitObserver p_fnObserver);
FPersoHitObserver GetPersoHitObserver();
