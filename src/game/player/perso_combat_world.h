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

// A boomerang leaving a player's hand: where from, which way, the point it
// turns at, the character it was aimed at (null for none), the item, the
// thrower's instance id and whether the aim had locked on.
struct SPersoBoomerangThrow
{
    SVector3 m_vOrigin = {0, 0, 0};
    SVector3 m_vDirection = {0, 0, 1};
    SVector3 m_vTargetPoint = {0, 0, 0};
    void* m_pTarget = nullptr;
    int32_t m_nItem = -1;
    int32_t m_nThrowerId = -1;
    bool m_bLocked = false;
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
    // Hands a boomerang to the level's boomerang manager (every machine flies
    // it); false when there is no manager or it refuses the throw.
    virtual bool ThrowBoomerang(const SPersoBoomerangThrow& /*p_rThrow*/) { return false; }
    // Whether a boomerang thrown from the origin along the direction reaches
    // the point without meeting the level on its way out.
    virtual bool IsBoomerangPathClear(const SVector3& /*p_rOrigin*/, const SVector3& /*p_rDirection*/,
                                      const SVector3& /*p_rTo*/)
    {
        return true;
    }
    // The world point of a character's aim bone (its bleed bone when asked);
    // false when the character has no skeleton or no such bone.
    virtual bool GetAimBonePoint(const SPersoCombatTarget& /*p_rTarget*/, bool /*p_bBleed*/, SVector3* /*p_pOut*/)
    {
        return false;
    }
    // The burning fire whose use sphere holds the point (its position); false
    // when the point is at no fire or the fire is out.
    virtual bool FindBurningFireAt(const SVector3& /*p_rPoint*/, SVector3* /*p_pFire*/) { return false; }
    // A character's hit-sphere query for a viewer: true when the character
    // answers, with the point its spheres offer the viewer and whether that
    // point is open to the aim (*p_pOpen). Characters without one answer false.
    virtual bool QueryHitSphere(const SPersoCombatTarget& /*p_rTarget*/, const SVector3& /*p_rViewer*/,
                                SVector3* /*p_pPoint*/, bool* /*p_pOpen*/)
    {
        return false;
    }
    // Marks a character selected (the outline drawn round it) or lets it go;
    // a character that carries no such mark, or is no longer in play, is
    // left alone.
    virtual void SetTargetSelected(const SPersoCombatTarget& /*p_rTarget*/, bool /*p_bSelected*/) {}
    // The duration (seconds) of a player action's animation; 0 when unknown.
    virtual float GetActionDuration(int32_t /*p_nAction*/) { return 0.0f; }
    // The mouse cursor on view 0's 640 x 480 screen; false without a mouse.
    virtual bool GetCursor(float* /*p_pX*/, float* /*p_pY*/) { return false; }
    // A world point on view 0's 640 x 480 screen; false behind the camera.
    virtual bool ProjectToScreen(const SVector3& /*p_rPoint*/, float* /*p_pX*/, float* /*p_pY*/) { return false; }
    // The world point at a depth in front of the camera under a screen point.
    virtual bool UnprojectScreen(float /*p_fX*/, float /*p_fY*/, float /*p_fDepth*/, SVector3* /*p_pOut*/)
    {
        return false;
    }
    // The world index of the nearest bramble thicket the segment passes
    // through (blades cut it, flames set it alight), with the segment's
    // fraction there; -1 when there is none.
    virtual int32_t FindThicketAlong(const SVector3& /*p_rFrom*/, const SVector3& /*p_rTo*/, float* /*p_pFraction*/)
    {
        return -1;
    }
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
