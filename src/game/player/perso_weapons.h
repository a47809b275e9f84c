// The player's weapons: the inventory the character carries, the hand class
// of its current weapon slot and the magazine bookkeeping against that slot;
// every frame on the owning machine the aim point, the shot candidates and
// the lock timer; the trigger, the shot (projectile launches), the alert of
// nearby characters, reloads and the weapon switch; the fuel weapons
// (chainsaw, flamethrower, blower) and their arm layer; the melee swings and
// their hit test. Hits are instance message 1 (SNetMsgDamage) to the target,
// shots go through the projectile manager: both reach every machine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "game/player/perso_combat_world.h"
#include "platform/vector3.h"

class CPersonnage;
class CInventory;
class CInventoryOwner;
struct SObjectDescriptor;

// Hand classes of the weapon in hand, from the item's type.
enum EPersoHandClass : int32_t
{
    e_HandNone = -1,
    e_HandGun = 0,
    e_HandAK47 = 1,
    e_HandRifle = 2,
    e_HandBat = 3,
    e_HandShotgun = 4,
    e_HandLongBow = 5,
    e_HandChainsaw = 6,
    e_HandBoomerang = 7,
    e_HandFlamethrower = 8,
    e_HandBlower = 9,
    e_HandElectrogun = 10
};
int32_t GetHandClassOfItemType(int32_t p_nItemType);
// True for 0..10 except the bat class.
bool IsAimedWeaponClass(int32_t p_nHandClass);

// Pad goals the weapons read.
enum EPersoWeaponGoal : int32_t
{
    e_GoalPrevWeapon = 20,
    e_GoalNextWeapon = 21,
    e_GoalAttack = 22,
    e_GoalReload = 23,
    e_GoalEvade = 24,
    e_GoalWeaponSet = 25,
    e_GoalAimTrigger = 43
};

// Player action ids of the action-to-animation table the weapons play.
enum EPersoWeaponAction : int32_t
{
    e_ActionFuelStart = 8001,
    e_ActionShoot = 8037,
    e_ActionShootStill = 8046,
    e_ActionReload = 8055,
    e_ActionShellLoad = 8057,
    e_ActionShellEnd = 8058,
    e_ActionLightSwing1 = 8059,
    e_ActionLightSwing2 = 8060,
    e_ActionLightSwing3 = 8061,
    e_ActionCharge = 8062,
    e_ActionChargeHold = 8063,
    e_ActionHeavySwing1 = 8064,
    e_ActionHeavySwing2 = 8065
};

constexpr int32_t kPersoAimCandidates = 16;
// The body's animation layers the weapons play on: the upper body (reloads,
// shots, swings) and the fuel weapons' arms.
constexpr int32_t kPersoUpperBodyLayer = 9;
constexpr int32_t kPersoFuelLayer = 10;
constexpr int32_t kPersoMeleeCandidates = 256;
constexpr int32_t kPersoBladeHitList = 16;
constexpr float kPersoEmptyCandidateDistance = 1e11f;

struct SAimCandidate
{
    int32_t m_nTarget = -1; // index into the frame's target list
    float m_fDistance2 = kPersoEmptyCandidateDistance;
    uint8_t m_nFlags = 0;
};

class CPersoWeapons
{
  public:
    explicit CPersoWeapons(CPersonnage& p_rOwner);
    ~CPersoWeapons();
    CPersoWeapons(const CPersoWeapons&) = delete;
    CPersoWeapons& operator=(const CPersoWeapons&) = delete;

    // The carried inventory (made once the item catalogue exists; null before).
    CInventory* GetInventory();
    bool AddItem(int32_t p_nItem, int32_t p_nCount);

    // The respawn reset.
    void Reset();
    // Every frame from the player's post-update, on the owning machine.
    void Update(float p_fDeltaTime);

    // ---- equipment: hand class and magazine of the current weapon slot ----
    int32_t GetCurrentWeaponSlot();
    const SObjectDescriptor* GetWeaponItem();
    int32_t GetWeaponItemIndex();
    int32_t GetHandClass();
    int32_t GetMagazine();
    int32_t GetMagazineCapacity();
    int32_t GetReserveAmmo();
    void AddToMagazine(int32_t p_nCount);
    bool CanReload();
    bool IsMagazineEmpty();
    void ConsumeRound();
    float GetHandDamage();

    // ---- aiming and target acquisition ----
    void UpdateAimPoint();
    // Keyboard and mouse: the character under the cursor, else the level
    // point under it.
    void PickUnderCursor();
    void UpdateTargets();
    float GetAimTime();
    void RefreshAimTime();
    void GetShotRay(SVector3* p_pOrigin, SVector3* p_pDirection);
    bool IsShotBlocked(const SPersoCombatTarget& p_rTarget, const SVector3& p_rMuzzle, bool* p_pNearBlock);
    SVector3 GetMuzzlePoint();
    // Where a thrown boomerang leaves the hand: 180 over the ground, 25 to the side.
    SVector3 GetThrowOrigin();
    // A character's aim point: its aim bone (its bleed bone when asked) where
    // its skeleton has one, else 70 over its ground point.
    SVector3 GetTargetAimPoint(const SPersoCombatTarget& p_rTarget, bool p_bBleed);
    const SVector3& GetAimPoint() const { return m_vAimPoint; }
    // The character under the mouse cursor (an index into this frame's
    // targets, -1 for none) and the point under the cursor.
    int32_t GetPickedTarget() const { return m_nPickedTarget; }
    const SVector3& GetCursorPoint() const { return m_vCursorPoint; }
    int32_t GetCandidateCount() const { return m_nCandidateCount; }
    const SAimCandidate& GetCandidate(int32_t p_nIndex) const { return m_aCandidates[p_nIndex]; }
    const SPersoCombatTarget* GetCurrentTarget() const
    {
        return m_nCurrentTarget >= 0 ? &m_CurrentTarget : nullptr;
    }
    float GetLockTimer() const { return m_fLockTimer; }
    // The character this player marks selected (its outline shows): the one
    // under the mouse cursor, else the current target while aiming; null
    // for none. The mark moves when the choice does and is let go when the
    // player no longer points at anyone.
    const SPersoCombatTarget* GetSelectedTarget() const { return m_bHasSelection ? &m_Selected : nullptr; }
    void UpdateSelection();
    void ReleaseSelection();

    // ---- firing, reload and weapon switching ----
    void UpdateWeaponAction();
    void UpdateWeaponSelection();
    void FireShot();
    void StartReload();
    void OnWeaponChanged();
    void SetActionBlockTime(float p_fSeconds) { m_fActionBlockTime = p_fSeconds; }
    // The boomerang came back to the hand (or broke): another may be thrown.
    void OnBoomerangBack(int32_t p_nItem);
    // The thrown boomerang broke in flight (told by the host's flight): it
    // is gone, so no throw waits for it and its target is let go.
    void OnBoomerangBroken();
    // The visible interface's weapon messages, on every machine: a throw
    // starts the throw animation, a shot its shoot animation (25); a
    // continuous weapon stopped (26).
    void StartShootAnim();
    void ClearShootAnimDuration() { m_fShootDuration = 0.0f; }
    void UpdateReloadStates();
    void LoadShell();
    void FinishShellReload();
    void CancelReload();

    // ---- fuel weapons ----
    bool CanUseChainsaw();
    bool CanUseFlamethrower();
    bool CanUseBlower();
    bool CanUseElectrogun();
    void UpdateChainsaw();
    void UpdateFlamethrower();
    void UpdateBlower();
    // The electric gun's charge while it fires, message 45 when firing
    // starts and stops, and whether its charge is used up.
    void UpdateElectrogun();
    // The gun stops firing at once (the character's reset).
    void StopElectrogun();
    void UpdateFuelWeaponLayer();

    // ---- melee ----
    int32_t GetMeleeItem();
    const SObjectDescriptor* GetMeleeItemDescriptor();
    float GetMeleeDamageFactor();
    void UpdateMeleeAttack();
    void MeleeHitTest();

    // Shared with the visible interface and the statistics.
    float m_fLastShotTime = -1000.0f;
    float m_fFireInterval = 0.0f;
    float m_fFireDelay = 0.0f;
    bool m_bAutoFireContinuing = false;
    bool m_bFireRequest = false;
    // Set with each fire request; the aim camera's recoil takes it.
    bool m_bShotKick = false;
    bool m_bShootLayerTrigger = false;
    float m_fShootElapsed = 0.0f;
    float m_fShootDuration = 0.0f;
    float m_fAimShootAnimTime = 0.0f;
    float m_fActionBlockTime = 0.0f;
    float m_fReloadTimer = 0.0f;
    int32_t m_nReloadSlot = -1;
    float m_fStateTimer = 0.0f;
    float m_fShots = 0.0f;
    bool m_bLitArrow = false;
    bool m_bPlayerAiming = false; // the aim trigger of this frame
    float m_fAimBlend = 0.0f;
    int32_t m_nShotsFired = 0; // projectile launches handed over
    int32_t m_nPelletsFired = 0;
    int32_t m_nEmptyClicks = 0;
    int32_t m_nAlertsSent = 0;
    int32_t m_nLastSound = -1;

    // Aim.
    SVector3 m_vAimPoint = {0, 0, 0};
    SVector3 m_vFarAimPoint = {0, 0, 0};
    SVector3 m_vCursorPoint = {0, 0, 0};
    // The character under the mouse cursor (an index into the frame's
    // targets), -1 for none.
    int32_t m_nPickedTarget = -1;
    bool m_bAimingAtCharacter = false; // per character (one global for all players would be shared)
    SAimCandidate m_aCandidates[kPersoAimCandidates];
    int32_t m_nCandidateCount = 0;
    int32_t m_nNearest = -1;
    SPersoCombatTarget m_Nearest;
    int32_t m_nCurrentTarget = -1;
    SPersoCombatTarget m_CurrentTarget;
    float m_fTargetDistance = 0.0f;
    bool m_bHasSelection = false;
    SPersoCombatTarget m_Selected;
    float m_fLockTimer = 0.0f;
    float m_fWeaponAimTime = 1.0f;
    bool m_bTargetBlocked = false;
    bool m_bNearBlock = false;
    bool m_bInRange = false;

    // Boomerang.
    float m_fThrowDelay = 0.0f;
    float m_fAfterThrowTimer = 0.0f;
    bool m_bHasBoomerangTarget = false;
    SPersoCombatTarget m_BoomerangTarget;
    SVector3 m_vBoomerangTargetPoint = {0, 0, 0};
    SVector3 m_vBoomerangFarPoint = {0, 0, 0};
    SVector3 m_vThrowOrigin = {0, 0, 0};
    SVector3 m_vThrowDirection = {0, 0, 1};
    bool m_bBoomerangOut = false;
    bool m_bBoomerangBroken = false; // the last boomerang thrown broke; cleared by the next throw
    bool m_bBoomerangWeaponChanged = false;
    bool m_bThrowRequested = false;
    bool m_bThrowAnim = false;
    int32_t m_nBoomerangsThrown = 0;

    // Fuel weapons.
    bool m_bBlowerRunning = false;
    bool m_bBlowerEmpty = false;
    bool m_bElectrogunFiring = false;
    bool m_bElectrogunEmpty = true;
    bool m_bFlamethrowerRunning = false;
    bool m_bChainsawRunning = false;
    bool m_bChainsawHitSomething = false;
    bool m_bChainsawHitFlag = false;
    bool m_bChainsawEmpty = false;
    int32_t m_anBladeHits[kPersoBladeHitList] = {};
    int32_t m_nBladeHitCount = 0;
    float m_fBladeResetTimer = 0.2f;
    float m_fIdleAlertTimer = 0.3f;
    float m_fLastUseTime = 0.0f;
    float m_fLastRumbleTime = -1000.0f;
    float m_fChainsawUse = 0.0f;
    float m_fChainsawHits = 0.0f;
    int32_t m_nFuelLayerStage = 0;
    float m_fFuelLayerWeight = 0.0f;
    float m_fFuelLayerTime = 0.0f;
    // The length of the running stage-2 shot on layer 10 (its time left
    // counts down from it).
    float m_fFuelLayerRun = 0.0f;
    // How long layer 10's stage-2 shot has played.
    float GetFuelLayerPlayed() const { return std::max(0.0f, m_fFuelLayerRun - m_fFuelLayerTime); }
    bool m_bFuelPressPending = false;
    float m_fFuelPressTime = -1000.0f;
    bool m_bFuelLayerPlaying = false;

    // Melee.
    int32_t m_nMeleeStage = 0;
    float m_fChargeTime = 0.0f;
    float m_fChargeFull = 1.0f;
    float m_fSwingTime = 0.0f;
    float m_fSwingDuration = 0.0f;
    bool m_bHeavySwing = false;
    bool m_bSwingTested = false;
    SVector3 m_vSwingAimPoint = {0, 0, 0};
    float m_fAttackPressTime = -1000.0f;
    bool m_bRestoreWeapon = false;
    int32_t m_nRestoreWeapon = -1;
    float m_fMeleeSwings = 0.0f;
    float m_fMeleeHits = 0.0f;
    int32_t m_nSwingAnim = -1;
    float m_fSwingPhase = 0.0f;
    // The attack goal this frame: held, and pressed since the last frame.
    bool m_bAttackDownNow = false;
    bool m_bAttackPressedNow = false;
    uint32_t m_nDeckState = 1;

  private:
    IPersoCombatWorld& Combat() const { return GetPersoCombatWorld(); }
    bool IsDown(int32_t p_nGoal) const;
    bool IsJustPressed(int32_t p_nGoal) const;
    float Now() const;
    bool IsInventoryFree();
    bool HasFlag(uint32_t p_nFlag) const;
    bool IsSelf(const SPersoCombatTarget& p_rTarget) const;
    float ActionDuration(int32_t p_nAction, float p_fDefault);
    void PlayArmAnim(int32_t p_nAction, float p_fSpeed, int32_t p_nLayer, bool p_bLoop);
    void StopArmLayer(int32_t p_nLayer);
    void SendHit(const SPersoCombatTarget& p_rTarget, const SNetMsgDamage& p_rDamage);
    void SendHitToInstance(int32_t p_nInstance, const SNetMsgDamage& p_rDamage);
    void SendAlerts(float p_fValue, float p_fRange2);
    void CollectTargets();
    bool CanUseFuelWeapon(int32_t p_nItemType);
    float FuelBurn(int32_t p_nTuning, bool p_bPerk);
    void DrainFuel(float p_fAmount);
    SVector3 GetBladePoint();
    int32_t DrawPercent();
    bool IsBladeHit(int32_t p_nId) const;
    void AddBladeHit(int32_t p_nId);
    void ReleaseSwing();
    // Step 1 of the weapon action: the pending boomerang leaves the hand.
    void UpdateBoomerangLaunch(float p_fDeltaTime);
    // The boomerang's aim and throw request.
    void UpdateBoomerangThrow(bool p_bAttackPressed);
    void SendSelfMessage(uint16_t p_nMessage);

    CPersonnage& m_rOwner;
    std::unique_ptr<CInventoryOwner> m_pInventoryOwner;
    std::unique_ptr<CInventory> m_pInventory;
    int32_t m_nLastWeaponSlot = -2;
    int32_t m_nLastWeaponItem = -2;
    bool m_bAttackWasDown = false;
    // The frame's active characters.
    SPersoCombatTarget m_aTargets[256];
    int32_t m_nTargetCount = 0;
};
