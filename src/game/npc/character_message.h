// The common base of every character: the player characters and every
// non-player character. It keeps the registry of characters, the per-frame
// lists through which the characters near the action find each other, the
// threat table, the hit shapes, the sorted controllers, the attacker flags
// and the time spent on special ground, and it offers the operations
// through which the AI, the weapons and the HUD talk to any character.
#pragma once

#include <cstdint>
#include <memory>

#include "game/npc/character_fx_owner.h"
#include "game/npc/hit_shapes.h"
#include "fx/foot_dust.h"
#include "game/objects/instance_game.h"

class CThreatTable;
class CAttackSlotRings;
struct SNetMsgSoundAtPos;

constexpr int32_t kMaxCharacters = 700;
constexpr int32_t kActiveCharacterCapacity = 200;
constexpr int32_t kAttackableCapacity = 64;
constexpr int32_t kMaxControllers = 16;
constexpr int32_t kAttackerFlagCount = 8;

// Kinds of the characters (bits 5-10 of the type word).
enum ECharacterKind : int32_t
{
    e_KindPlayer = 3,
    e_KindWalkerZombie = 10,
    e_KindCrabZombie = 11,
    e_KindTapir = 12,
    e_KindBait = 13,
    e_KindStalkerZombie = 14,
    e_KindBomberZombie = 15,
    e_KindSwampLizard = 16,
    e_KindGiant = 17,
    e_KindPiranha = 18,
    e_KindQuestCharacter = 19,
    e_KindRhea = 20,
    e_KindZombieRhea = 21,
    e_KindDeer = 22,
    e_KindZombieDeer = 23,
    e_KindSeagull = 24,
    e_KindCrocodile = 25,
    e_KindZombieCrocodile = 26,
    e_KindBear = 27,
    e_KindZombieBear = 28,
    e_KindVolcanoZombie = 29,
    e_KindIguana = 30,
    e_KindZombieIguana = 31,
    e_KindElectricZombie = 32,
    e_KindTurret = 33,
    e_KindCinematic = 35
};

// One controller acting on a character (filled by the control objects).
struct SControllerEntry
{
    int32_t m_nFirst = 0;
    int32_t m_nControllerId = -1;
    float m_fPriority = 0.0f;
    int32_t m_nFourth = 1;
    int32_t m_anRest[3] = {0, 0, 0};
};

class CCharacterMessage : public CInstance_Game
{
  public:
    explicit CCharacterMessage(bool p_bWithVirtualBase = true);
    ~CCharacterMessage() override;

    void Init() override;
    void Restart() override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    const char* GetLevelClassName() const override { return "CCharacterMessage"; }

    // The operations every character answers.
    virtual bool CheckGroundProtection() { return false; }
    virtual bool IsGroundEffectActive() { return true; }
    virtual void RegisterAttackable(int32_t p_nValue);
    virtual void RegisterActive();
    virtual int32_t OnImpact(const void* /*p_pImpact*/) { return 0; }
    virtual void SetSpawnPosition(const SVector3&) {}
    virtual void GetGroundPoint(SVector3* p_pOut) { *p_pOut = GetPosition(); }
    virtual SVector3 GetPosition() { return m_vPosition; }
    virtual void GetTargetPoint(SVector3* p_pOut) { *p_pOut = GetPosition(); }
    virtual void Teleport(const SVector3& p_rPoint, bool p_bFlag) { SetPosition(p_rPoint, p_bFlag); }
    virtual void SetPosition(const SVector3& p_rPoint, bool p_bFlag) = 0;
    virtual void GetMoveDirection(SVector3* p_pOut) = 0;
    virtual void SetMoveDirection(const SVector3& p_rDirection) = 0;
    virtual float GetRadius() = 0;
    virtual float GetRayRadius() { return GetRadius(); }
    virtual float GetHeight() = 0;
    virtual bool QueryStateFlag() = 0;
    virtual bool IsMoving() { return false; }
    virtual bool IsUntargetableState() { return false; }
    virtual bool IsDead() { return false; }
    virtual void GetLookAtPoint(SVector3* p_pOut) = 0;
    virtual SVector3* GetPathBuffer() { return nullptr; }
    virtual int32_t GetMaxPathNodes() { return 0; }
    virtual bool IsAttachedToControl() { return false; }
    virtual float GetPathFollowValue() { return 0.0f; }
    virtual float GetWantedSpeed() { return 600.0f; }
    virtual float GetAnimSpeedFactor() { return 1.0f; }
    virtual bool AttachToControl(int32_t /*p_nType*/, CInstance_Game* /*p_pControl*/) { return false; }
    virtual void DetachFromControl() {}
    virtual void FollowToPoint(const SVector3&, float, bool) {}
    // The path follower gave up on a destination it could not reach.
    virtual void OnDestinationUnreachable(const SVector3& /*p_rDestination*/) {}
    virtual void GetPointAhead(SVector3* p_pOut);
    virtual bool HasRecentTargetActivity() { return false; }
    virtual bool IsHittable() { return true; }
    virtual void SetControlValue(int32_t) {}
    virtual bool IsTargetable() { return true; }
    virtual CAttackSlotRings* GetAttackSlotRings() { return nullptr; }
    virtual float GetHeight2() { return GetHeight(); }
    virtual void RefreshAttachments() {}
    virtual void UpdateAppearance() {}
    virtual void OnQuestUpdate() {}
    virtual bool IsAppearingOnSpawner() { return false; }
    virtual float GetReach() { return 150.0f; }
    virtual float GetHealth() { return 0.0f; }
    virtual float GetSecondaryGauge() { return 0.0f; }
    virtual bool IsOutOfPlay();
    virtual bool IsVisible() { return true; }
    virtual bool IsBurning() { return false; }
    virtual void Ignite(CInstance_Game* /*p_pIgniter*/, float /*p_fValue*/) {}
    // True when the character decides a candidate's score itself.
    virtual bool OverrideTargetScore(CCharacterMessage* /*p_pCandidate*/, float* /*p_pScore*/) { return false; }
    // How much the character is heard / seen, 0..1.
    virtual float GetMoveWeight() { return 0.0f; }
    virtual float GetMoveWeight2() { return 0.0f; }
    virtual float AdjustSightRange(float p_fRange) { return p_fRange; }
    virtual float AdjustHearingRange(float p_fRange) { return p_fRange; }
    // The animation-driven value of the aim bone, when the character has one.
    virtual bool GetAimBone(float* /*p_pOut*/) { return false; }
    virtual void GetChestPoint(SVector3* p_pOut);
    virtual bool IsVisibleAndAlive() { return IsVisible() && !IsDead(); }
    virtual void Exclude() {}
    virtual void Include() {}
    // -1 missed; 0 or more hit (a segment starting inside a shape gives 0).
    virtual float RayTestHitShapes(const SVector3& p_rStart, const SVector3& p_rEnd);
    // The current world matrix of a skeleton node (the hit shapes follow it).
    virtual SMatrix34 GetShapeNodeMatrix(int32_t p_nNode) const { return GetBoneMatrix(p_nNode); }
    // The hit-sphere query for a viewer. Of the hit spheres the pose has
    // placed on the body, the point offered to the viewer is the centre of
    // the nearest one the viewer sees past the level, and *p_pOpen is set;
    // when the level hides every sphere, the nearest sphere's centre with
    // *p_pOpen cleared. False when the character's spheres are none of them
    // placed.
    virtual bool QueryHitSphere(const SVector3& p_rViewer, SVector3* p_pPoint, bool* p_pOpen);
    // The world centres and radii of the hit spheres the pose has placed on
    // the body (a node not placed yet lies away from it), at most p_nMax of
    // them; a model without spheres gives three on the body's axis (legs,
    // chest and head).
    int32_t GetPlacedHitSpheres(SVector3* p_pCentres, float* p_pRadii, int32_t p_nMax);

    // Controllers, highest priority first.
    void AddController(const SControllerEntry& p_rEntry);
    // An object proposing itself for control: its kind, its world instance
    // id (how the character finds it back) and its squared distance.
    void ProposeControl(int32_t p_nKind, int32_t p_nControllerId, float p_fDistanceSq);
    void ClearControllers() { m_nControllerCount = 0; }
    int32_t GetControllerCount() const { return m_nControllerCount; }
    const SControllerEntry& GetController(int32_t p_nIndex) const { return m_aControllers[p_nIndex]; }

    void UpdateSpecialGround(float p_fTimeStep, bool p_bAllow);
    bool IsOnSpecialMaterial() const { return m_bOnSpecialGround; }

    // Turns the move direction towards a point about the vertical axis;
    // turn sense 0 shorter way, 1 negative, anything else positive. False
    // when already within the tolerance.
    bool TurnTowards(const SVector3& p_rPoint, float p_fTolerance, float p_fMaxTurnSpeed, int32_t p_nTurnSense,
                     bool* p_pArrived = nullptr);

    CThreatTable* GetThreatTable() const { return m_pThreatTable.get(); }
    CHitShapeSet& GetHitShapes() { return m_HitShapes; }
    int32_t GetRegistryIndex() const { return m_nRegistryIndex; }

    // Unique over the run: a reference keeps it to know the character again.
    uint32_t GetSerial() const { return m_nSerial; }

    CHitShapeSet m_HitShapes;
    int32_t m_nRegistryIndex = -1;
    uint32_t m_nSerial = 0;
    bool m_bRestartFlag = false;
    std::unique_ptr<CThreatTable> m_pThreatTable;
    int32_t m_nControllerCount = 0;
    SControllerEntry m_aControllers[kMaxControllers];
    float m_fSpecialGroundTime = 0.0f;
    bool m_bOnSpecialGround = false;
    uint8_t m_abAttackerFlags[kAttackerFlagCount] = {};
    float m_fReactivateTime = 0.0f;
    float m_fMoveClock = 0.0f;
    bool m_bInActiveList = false;
    // The electric-shock effect is on (message 189 puts it out); the
    // effect itself is drawn by the effects of the kinds that use it.
    bool m_bShockOn = false;
    SFootDustFx m_FootDust;
    // What the effects see of this character, its rain splashes (bones named
    // by each kind) and its electric-shock look.
    CCharacterFxOwner m_FxOwner{*this};
    SCharacterRainSplash m_RainSplash;
    SElectricShockFx m_ShockFx;
};

// A reference to a registered character that reads as none once the
// character is destroyed, whatever is built in its place afterwards.
class CCharacterRef
{
  public:
    CCharacterRef() = default;
    // A character left out of the registry gives an empty reference.
    explicit CCharacterRef(CCharacterMessage* p_pCharacter);
    CCharacterMessage* Get() const;
    bool IsEmpty() const { return m_nSerial == 0; }

  private:
    uint32_t m_nSerial = 0;
    mutable int32_t m_nSlot = -1; // where it was last found in the registry
};

// The character registry.
int32_t GetCharacterCount();
CCharacterMessage* GetCharacter(int32_t p_nIndex);
// The registered character with this instance id; none for -1 or an id no
// registered character has.
CCharacterMessage* FindRegisteredCharacter(int32_t p_nInstanceId);
// The per-frame lists: swapped once per frame before the characters update.
void SwapCharacterFrameLists();
// At level start, before any character is built.
void ResetCharacterLists();
int32_t GetActiveCharacterCount();
CCharacterMessage* GetActiveCharacter(int32_t p_nIndex);
int32_t GetAttackableCount();
CCharacterMessage* GetAttackable(int32_t p_nIndex, int32_t* p_pValue = nullptr);

// Index 0..7 of the first free attacker flag, -1 when all are taken.
int32_t FindFreeAttackerFlag(const CCharacterMessage& p_rCharacter);

// Type-word helpers on any level object.
void SetGameKind(CInstance_Game& p_rObject, uint32_t p_nKind);
void SetGameCategory(CInstance_Game& p_rObject, uint32_t p_nCategory);
bool IsGenericNpcInstance(CVantorInstance* p_pInstance);
// The character for a world instance, when it is one (category 1, 3 or 4).
CCharacterMessage* AsCharacter(CVantorInstance* p_pInstance);
// Which kind may attack which.
bool CanKindAttackKind(int32_t p_nAttacker, int32_t p_nVictim);

// The quest characters that NPCs may take as targets (filled by the quest
// characters themselves).
void AddQuestCharacter(CCharacterMessage* p_pCharacter);
void RemoveQuestCharacter(CCharacterMessage* p_pCharacter);
int32_t GetQuestCharacterCount();
CCharacterMessage* GetQuestCharacter(int32_t p_nIndex);
