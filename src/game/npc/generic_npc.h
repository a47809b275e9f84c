// The shared AI base of the ordinary NPCs: one integer state (the shared
// states 1000..1033 here, the kinds add theirs below 1000), target choice
// from the threat table, attack slots booked on the rings round the
// players, the chase along computed paths, the rush attack, the pool life
// (parked, taken, made to appear, back to the pool when far and unseen),
// the life events that both machines play, and the script messages of
// family 301.
#pragma once

#include <cstdint>
#include <memory>

#include "fx/attached_fx.h"
#include "game/npc/generic_npc_events.h"
#include "game/npc/generic_npc_visible.h"
#include "game/npc/npc_aux.h"
#include "game/npc/npc_ragdoll.h"
#include "game/npc/npc_base.h"
#include "game/npc/npc_ways.h"
#include "game/npc/path_follower.h"
#include "network/hit_events.h"
#include "network/network_instance.h"

struct SAttackSlot;
struct SPolyline;
class CGenericNpc;

constexpr int32_t kGenericNpcKind = 5;
constexpr int32_t kGenericNpcPathNodes = 100;
constexpr int32_t kStateHistoryCapacity = 40;
// Health never goes beyond this (replicated and scaled values are checked).
constexpr float kNpcMaxHealth = 1.0e6f;

// Instance messages of the generic NPCs.
enum EGenericNpcMessage : uint16_t
{
    e_NpcMsgIgnite = 65,
    e_NpcMsgPutOutFire = 82,
    e_NpcMsgBurnedToDeath = 87,
    e_NpcMsgNotifyOnDeath = 105,
    e_NpcMsgDebugName = 106,
    e_NpcMsgHealthFactor = 107,
    e_NpcMsgDeathNotice = 232 // to the tower-defence manager: the NPC's index
};

enum EGenericNpcState : int32_t
{
    e_NpcStateNone = -1,
    e_NpcStateIdle = 1000,
    e_NpcStateWalkPath = 1001,
    e_NpcStateBackToPath = 1002,
    e_NpcStateWaitThenSpawnerPath = 1003,
    e_NpcStateChase = 1005,
    e_NpcStateMelee = 1006,
    e_NpcStateGoToSlot = 1007,
    e_NpcStateWaitNearTarget = 1008,
    e_NpcStateDying = 1009,
    e_NpcStateDead = 1010,
    e_NpcStateRemoved = 1011,
    e_NpcStateRun = 1012,
    e_NpcStateStopAfterRun = 1013,
    e_NpcStateStagger = 1014,
    e_NpcStateUntargetable = 1015,
    e_NpcStateFlung = 1016,
    e_NpcStateOutOfAi = 1017,
    e_NpcStateSpawnerPath = 1018,
    e_NpcStateBusy = 1021,
    e_NpcStatePlayAndWait = 1022,
    e_NpcStateThreePhases = 1023,
    e_NpcStateKnockBack = 1024,
    e_NpcStateCountUp = 1025,
    e_NpcStateAnim3034 = 1026,
    e_NpcStateDelayedDeath = 1027,
    e_NpcStateRushWindUp = 1028,
    e_NpcStateRushDash = 1029,
    e_NpcStateRushRecover = 1030,
    e_NpcStateShock = 1031,
    e_NpcStateTimedAnim = 1032,
    e_NpcStateClosingAnim = 1033
};

// The impact record a character receives (the rush delivers it).
struct SNpcImpact
{
    SVector3 m_vDirection = {0, 0, 0};
    SVector3 m_vPosition = {0, 0, 0};
    CInstance_Game* m_pSource = nullptr;
    int32_t m_nRushId = -1;
    float m_fDamage = 0.0f;
    float m_fStrength = 0.0f;
};

// What the generic NPCs say: every state change, impact and pool move of
// every NPC goes to the observer when one is installed (traces, tests).
struct SGenericNpcObserver
{
    virtual ~SGenericNpcObserver() = default;
    virtual void OnState(CGenericNpc&, int32_t /*p_nFrom*/, int32_t /*p_nTo*/) {}
    virtual void OnImpactSent(CGenericNpc&, CCharacterMessage& /*p_rVictim*/, const SNpcImpact&) {}
    virtual void OnPool(CGenericNpc&, const char* /*p_szWhat*/) {}
    virtual void OnAnimation(CGenericNpc&, int32_t /*p_nAnim*/) {}
    // A loot drop (catalogue item, count) sent to the world-item manager.
    virtual void OnLoot(CGenericNpc&, int32_t /*p_nItem*/, int32_t /*p_nCount*/) {}
    // The corpse's dissolve (progress 0..1, opacity 1..0) while it goes.
    virtual void OnDissolve(CGenericNpc&, float /*p_fProgress*/, float /*p_fOpacity*/) {}
    // The ragdoll each frame while it falls (the root piece's height) and
    // once when it is frozen.
    virtual void OnRagdoll(CGenericNpc&, float /*p_fRootHeight*/, bool /*p_bFrozen*/) {}
    // The fire effect set burning (true) or put out (false).
    virtual void OnFire(CGenericNpc&, bool /*p_bBurning*/) {}
    // A world item the NPC carried is let go (message 60 to the world-item
    // manager); p_bFireArrows for the fire arrows' item.
    virtual void OnAttachedItemReleased(CGenericNpc&, int32_t /*p_nWorldItemId*/, bool /*p_bFireArrows*/) {}
};
void SetGenericNpcObserver(SGenericNpcObserver* p_pObserver);
SGenericNpcObserver* GetGenericNpcObserver();

class CGenericNpc;
// The NPC's body as the attached-effect table sees it: arrows stuck in it
// keep their offset from the NPC's position.
class CGenericNpcAttachOwner : public IFxAttachOwner
{
  public:
    explicit CGenericNpcAttachOwner(CGenericNpc& p_rNpc) : m_rNpc(p_rNpc) {}
    bool IsSkeletonCurrent() const override { return true; }
    void EvaluatePose() override {}
    bool IsInWorldCell() const override;
    SVector3 WorldToBone(int32_t p_nBone, const SVector3& p_vWorld) const override;
    SVector3 BoneToWorld(int32_t p_nBone, const SVector3& p_vLocal) const override;

  private:
    CGenericNpc& m_rNpc;
};

class CGenericNpc : public CInstance_Npc
{
  public:
    explicit CGenericNpc(bool p_bWithVirtualBase = true);
    ~CGenericNpc() override;

    void Init() override;
    void Restart() override;
    void Update() override;
    void UpdateLiving() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnDeactivated() override;
    int32_t OnImpact(const void* p_pImpact) override;
    // Message 2 (an alert: attacker id, threat, seen flag) on the owning
    // machine; a payload of the wrong size or a threat that is not finite
    // is ignored.
    // Then the owner's messages (8, 59, 66, 87, 91 and 65 with an igniter),
    // then the visible side's table on every machine, then the base.
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    // The owner's own messages 8 (camera shake) and 59 (an attached item);
    // false for another message.
    bool OnOwnerMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize);
    // Message 59 on the owner: the world item joins the arrows' items or the
    // first free of three slots. With all three taken the item in the third
    // slot is let go before the new one takes it, so none is lost.
    void RememberAttachedItem(int32_t p_nItem, int32_t p_nWorldItemId);
    CGenericNpcVisibleInterface& GetNpcVisible() { return *m_pNpcVisible; }
    // The fire, death and debug messages (65, 82, 87, 105, 106, 107); false
    // for another message. A payload that does not unpack, or a value that
    // is not usable, is ignored whole.
    bool OnLifeMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize);
    const char* GetLevelClassName() const override { return "CGenericNpc"; }

    bool IsMoving() override;
    bool IsUntargetableState() override { return m_nState == 1015 || m_nState == 1021; }
    bool IsDead() override;
    void GetLookAtPoint(SVector3* p_pOut) override;
    SVector3* GetPathBuffer() override { return m_aPathBuffer; }
    int32_t GetMaxPathNodes() override { return kGenericNpcPathNodes; }
    float GetWantedSpeed() override;
    float GetWalkSpeed() override { return GetWantedSpeed(); }
    bool IsHittable() override { return m_nState != 1019 && m_nState != 1021 && !IsDead(); }
    bool IsTargetable() override { return m_nState != 1015 && m_nState != 1017 && m_nState != 1021; }
    CAttackSlotRings* GetAttackSlotRings() override;
    bool IsAppearingOnSpawner() override { return m_nState == 1018; }
    bool IsVisible() override { return m_bDrawnThisFrame; }
    // The selection mark (the outline drawn round the character): when the
    // value changes it is kept and the instance's selection value (shader
    // semantic 125) becomes 1 or 0. A new life clears it.
    void SetSelected(bool p_bSelected);
    bool IsSelected() const { return m_bSelected; }
    float GetMoveWeight() override { return IsMoving() ? 1.0f : 0.0f; }
    float GetMoveWeight2() override { return IsMoving() ? 1.0f : 0.0f; }
    void UpdateClientMovement() override;
    // The movement of the NPC base, and before it the states the owner ran
    // lately (Network::SNpcStateHistory); a replica runs the leave and
    // enter actions of each state it has not run yet, in order. A message
    // whose history or movement is refused applies nothing.
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    // The states, health, animation or drawn flag differ from the last
    // record's (a replica plays an animation on by itself once started).
    bool HasNetChangesSinceSent() override;
    // On the owner: the state just run joins the history when it differs
    // from the last one recorded.
    void RecordStateHistory();
    // On a replica that follows its owner's states: runs the received
    // states it has not run yet.
    void ApplyStateHistory(const Network::SNpcStateHistory& p_rHistory);
    // On a replica: the owner's animation layer when the owner drew the NPC
    // (the time advanced by the message's age, wrapped or held at the end).
    void ApplyReplicatedAnims(const Network::SNpcAnimFields& p_rFields, float p_fTime);
    virtual void OnStateEnter(int32_t p_nState);
    virtual void UpdateStateEffects(int32_t p_nState);
    virtual void OnStateLeave(int32_t p_nState);
    virtual void UpdateState(int32_t p_nState);
    virtual void SetState(int32_t p_nState);
    virtual void GoIdle(float p_fTime);
    bool ApplyStateChange();
    void UpdateAi();
    void UpdateWaitTimer();
    void ReturnToPath();
    virtual bool KnockBack();
    void StartShock();
    virtual bool StartBusyReaction(int32_t p_nReason, bool p_bForce);
    virtual bool IsBusy() { return false; }

    // Animations by generic id.
    void PlayAnimation(int32_t p_nAnim, bool p_bLoop, int32_t p_nNext = -1, bool p_bNextLoop = false);
    virtual int32_t RemapAnimationId(int32_t p_nAnim) { return p_nAnim; }
    virtual float GetAnimationRate(int32_t p_nAnim);
    // The duration of an animation of the kind (1 s when the kind has no
    // model holding it).
    virtual float GetAnimationDuration(int32_t p_nMappedAnim);
    float GetPlayTime(int32_t p_nAnim);
    virtual int32_t GetIdleAnimId() { return 3000; }
    virtual bool TakeOverIdleVariation(int32_t /*p_nAnim*/) { return false; }
    virtual float GetSpeedChangeRate() { return 1333.3333f; }

    // The render model's animation player shows the animations asked for:
    // layer 0 the body animation (the kind's own id, started again at each
    // PlayAnimation, from the NPC's animation clock), layer 1 the kind's
    // upper-body animation from its subset node. Each frame on every
    // machine; nothing without a model holding animations.
    void DriveModelAnimations();
    struct SModelAnim
    {
        int32_t m_nAnim = -1; // the kind's own animation id, -1 none
        bool m_bLoop = false;
        int32_t m_nStart = 0; // changes when the animation starts again
        float m_fTime = -1.0f; // below 0: the player's own clock
        float m_fSpeed = 1.0f;
        float m_fWeight = 1.0f;
        int32_t m_nSubsetNode = -1;
    };
    // What layer 0 shows (the last animation asked for by default).
    virtual SModelAnim GetModelBodyAnim();
    // What layer 1 shows (nothing by default).
    virtual SModelAnim GetModelUpperAnim() { return SModelAnim(); }

    // Targeting and attack.
    void UpdateTargetSelection();
    virtual CCharacterMessage* ChooseTarget();
    virtual void ReactToTarget();
    void ReserveAttackSlot(int32_t p_nStartRing);
    void GoToAttackSlot();
    virtual void WaitNearTarget();
    bool BookAttackSlot(bool p_bAllowSwitch);
    bool ChaseTarget();
    virtual bool CanAttackTarget();
    virtual bool RecheckTarget();
    virtual void GiveUp();
    virtual void StartAttack();
    virtual bool AcceptPath(const SVector3* /*p_pBuffer*/, int32_t p_nResult) { return p_nResult >= 0; }
    void OnAlert(int32_t p_nAttackerId, float p_fThreat, bool p_bSeen);
    bool AlertNearbyNpcs(int32_t p_nAttackerId, float p_fRadius);
    bool AddHitAggro(int32_t p_nCharacterId);
    bool CanSee(CCharacterMessage* p_pCharacter);
    void DropAttackSlot();

    // Life.
    virtual void Appear(const SVector3& p_rPoint, CInstance_Game* p_pRelated);
    void AppearAt(const SVector3& p_rPoint, int32_t p_nValue, int32_t p_nRelated);
    virtual void OnAppeared() {}
    virtual void ParkInPool();
    void AppearWithSpawnerPath(int32_t p_nNodeCount, CInstance_Game* p_pRelated);
    void WalkPath(int32_t p_nPathInstance);
    // The spawner polyline's points into the path buffer, at most as many
    // as it holds (a longer polyline is reported); the count copied.
    int32_t CopySpawnerPath(const SPolyline& p_rLine, int32_t p_nSpawnerId);
    virtual void UpdateOffscreenTimer();
    // Asked by what releases its NPCs (a spawn volume whose players went
    // away, a herd): a living pool-managed NPC with the recycle flag, 2000
    // units or more from every player, goes back to the pool unless the
    // level is held.
    void RecycleIfFarFromPlayers();
    // Health to 0 and the killed event: the NPC leaves the world for the pool.
    void Recycle(const char* p_szWhy);
    virtual bool IsOutOfAi();
    virtual bool WantsForcedUpdate() { return false; }
    virtual void DieWithoutAnimation(int32_t p_nValue, int32_t p_nFlag);
    virtual void Die(CInstance_Game* p_pKiller, int32_t p_nFlag);
    // The event handlers (every machine).
    void OnStartDeadEvent(int32_t p_nKiller, bool p_bFlag);
    void OnStartDeadWithoutAnimEvent(int32_t p_nStyle);
    void OnKilledEvent();
    virtual void StartDying();
    // Death, corpse and loot.
    static bool IsSpecialKillHit(int32_t p_nDamageType, bool p_bSpecial);
    // The hit sounds of a damage type (at most two; volume 0.8 unless
    // noted, reference distance 300), r(n) drawing 0..n-1; the count.
    struct SHitSound
    {
        int32_t m_nSound = -1;
        float m_fVolume = 0.8f;
    };
    static int32_t PickHitSounds(int32_t p_nDamageType, bool p_bSpecial, bool p_bFlagB, bool p_bFlagC,
                                 int32_t (*p_fnRandom)(int32_t), SHitSound p_aOut[2]);
    // Plays them on the NPC; type 7 at most once every 0.1 s.
    void PlayHitSound(int32_t p_nDamageType, bool p_bSpecial, bool p_bIgnored, bool p_bFlagB, bool p_bFlagC);
    virtual void OnDeathAnimationStarted();
    // A ragdoll made from the render model's ragdoll description.
    bool HasRagdoll() const { return m_Ragdoll.IsMade(); }
    // A dead body of this kind may be frozen once it comes to rest.
    virtual bool CanFreezeCorpse() { return true; }
    // Asked by the kinds at Init: the ragdoll of the render model's
    // description (its joints' default limits taken as p_fJointLimit, its
    // damping the two values), in the level's physics, simulation off.
    // Nothing without a model, a description with pieces or physics.
    void CreateRagdoll(float p_fJointLimit, float p_fLinearDamping, float p_fAngularDamping);
    // The dead state's entry: the pieces take the bones' transforms and
    // fall with the killing hit's push (once per death).
    void StartRagdoll();
    // The pose kept and the simulation off; p_bPark also moves the bodies
    // out of the way (a body come to rest).
    void FreezeRagdoll(bool p_bPark);
    // The dead state's ragdoll step: the owner's position follows the root
    // piece while it falls; on every machine a ragdoll at rest (or 6 s in)
    // is frozen and the body counts as killed.
    void UpdateRagdoll();
    // The skeleton of the render model takes the pieces' transforms.
    void PoseSkeletonFromRagdoll();
    void UpdateVisual(uint32_t p_nFlags) override;
    // Level saves: 52 bytes per piece (0 without a ragdoll); a record set
    // that does not read back is refused whole (false, nothing changed).
    int32_t GetRagdollSaveSize() const { return int32_t(kRagdollRecordSize) * m_Ragdoll.GetPieceCount(); }
    void SaveRagdoll(uint8_t* p_pOut) const;
    bool RestoreRagdoll(const uint8_t* p_pData, uint32_t p_nSize, bool p_bFrozen);
    virtual void BecomeDead();
    virtual void CheckCorpseVisibility();
    virtual void OnKilled();
    virtual void DropLoot() {}
    // The loot of this life, on the host, once.
    void DropLootOnce();
    // The zombie kinds' part drop (1..100 from the percent deck).
    void DropRandomPart();
    // Item and count of the part drop for a percent draw; false for none.
    static bool PickRandomPart(int32_t p_nDraw, const char** p_pszItem, int32_t* p_pnCount);
    // Sends one loot drop to the world-item manager (once per NPC life on
    // the host; an item missing from the catalogue drops nothing).
    void SendLoot(int32_t p_nItem, int32_t p_nCount);
    void PlaceWorldItemHere(int32_t p_nItem, int32_t p_nCount);
    // The three attached items and the normal arrows' item fall as they
    // are (message 60), the fire arrows' item for 120 s.
    virtual void ReleaseAttachedItems();
    // Message 10 to every machine: three blood sprays at a point of the
    // body (the bone's point moved up to p_fRadius along the body's up axis
    // and up to p_fSpread on x and z), along the direction or straight up.
    // Nothing for a negative bone.
    void SendBloodSpray(SHitMessage& p_rRecord, const SVector3& p_vDirection, float p_fRadius, float p_fSpread,
                        bool p_bUpwards);
    // Message 108 to every machine: a blood decal 20 to 50 units from the
    // NPC along the horizontal hit direction (none for damage types 28 and
    // 30, or without a horizontal direction).
    void SendBloodDecal(int32_t p_nDamageType, const SVector3& p_vHitDirection);
    // An arrow hit: counted (fire arrows apart), and shown stuck in the body
    // on every machine (message 69). While a saved state is restored the
    // arrow is only counted. An ammo item that wears out does not stick.
    // An arrow that wears out with a hit point given breaks there: message
    // 124 to the bullet manager, 30 units beyond the point.
    void StickProjectile(int32_t p_nAmmoItem, bool p_bAtBleedBone, const SVector3& p_vDirection, float p_fSpread,
                         float p_fHeightMin, float p_fHeightMax, int32_t p_nUser,
                         const SVector3* p_pHitPoint = nullptr);
    // On the owner, once per life: the arrows stuck in the body fall to the
    // ground as pick-ups (normal and fire arrows apart).
    void DropStuckArrows();
    // While dead, every machine: an arrows' item picked up from the body
    // takes its arrows off the body (messages 67, 68).
    void CleanUpDeadBodyArrows();
    // The effect messages (7, 66-69, 91, 108); false for another message.
    bool OnEffectMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize);
    // Whether an ammo item is a fire arrow.
    static bool IsFireArrowItem(int32_t p_nItem);
    // Enter action of the dying state: a replica that learns of the death
    // from its owner's states runs its own dying time too.
    void EnterDying();
    // The dying and dead states on every machine, then the corpse.
    void UpdateDeathStates();
    void UpdateCorpse();
    // Burning: the fire effect, its damage over time and rain.
    virtual void Ignite(int32_t p_nIgniterId, int32_t p_nFireKind);
    void RememberInstigator(int32_t p_nId);
    float GetBurnRate();
    virtual bool CanBeExtinguished() { return true; }
    bool IsBurning() override { return m_bFireBurning; }
    void SetFireBurning(int32_t p_nFireKind);
    void PutOutFire();
    void UpdateFire();
    bool SeparateFromCrowd();
    void UpdateBoundingSphere();
    // Parked or removed: free for the pool.
    bool IsOutOfWorld() const { return m_bOutOfPlay; }
    int32_t GetState() const { return m_nState; }
    virtual float GetAttackRange() { return m_Tuning.m_fReach; }

    // The path search into the path buffer: -1 none, 1 a direct line, 0 a
    // path of several waypoints (m_nPathNodes of them).
    int32_t SearchPath(const SVector3& p_rTo);
    void StartPathFollower(int32_t p_nNodes);

    CGenericNpc* m_pNextGenericNpc = nullptr;
    std::unique_ptr<CPathFollower> m_pPathFollower;
    SVector3 m_aPathBuffer[kGenericNpcPathNodes] = {};
    int32_t m_nPathNodes = 0;
    int32_t m_nState = -1;
    int32_t m_nPrevState = -1;
    float m_fStateTimer = 0.0f;
    bool m_bOnComputedPath = false;
    bool m_bUseCachedPath = false;
    int32_t m_nCachedPathResult = -1;
    SVector3 m_vRunDirection = {1, 0, 0};
    bool m_bDrawnThisFrame = false;
    bool m_bSelected = false;
    bool m_bHasSpawnerPath = false;
    int32_t m_nSpawnerPathNodes = 0;
    SAttackSlot* m_pReservedAttackSlot = nullptr;
    int32_t m_bLaunched = 0;
    SVector3 m_vLaunchVelocity = {0, 0, 0};
    SCharacterHitRecord m_LastImpactRecord;
    CInstance_Game* m_pLastImpactSource = nullptr;
    int32_t m_nRushId = -1;
    float m_fNextSlotCheckTime = -1.0f;
    float m_fShockAnimTimer = 0.0f;
    bool m_bPathSegmentAnimStarted[2] = {false, false};
    float m_fBoundExtra = 50.0f;
    float m_fChaseTime = 0.0f;
    bool m_bStateEffectsDone = false;
    int32_t m_nLoopSoundSlot = -1;
    bool m_bPoolManaged = false;
    bool m_bTagged = false;
    float m_fOffscreenTime = 0.0f;
    SVector3 m_vBoundCenter = {0, 0, 0};
    float m_fBoundRadius = 0.0f;
    int32_t m_nBoundFrame = -1;
    int32_t m_nViewMask = -1;
    int32_t m_nBusyReason = 0;
    CInstance_Game* m_pSpawner = nullptr;
    float m_fDeadTime = 0.0f;
    SVector3 m_vDeathImpulse = {0, 600, 0};
    int32_t m_nDeathStyle = 0;
    float m_fNextRecheckTime = 0.0f;
    float m_fTargetSelectTimer = 0.0f;
    bool m_bSeeFirst = true;
    int32_t m_nIdleAnim = 3000;
    float m_fIdleVariationClock = 0.0f;
    float m_fCurrentSpeed = 0.0f;
    SVector3 m_vPrevPosition = {0, 0, 0};
    float m_fStuckTime = 0.0f;
    bool m_bFollowHostStates = true;
    // The latest states run on the owner, oldest first; the number of
    // states recorded over the NPC's existence (the newest one's number),
    // and on a replica the number of the last state it ran.
    int32_t m_anStateHistory[kStateHistoryCapacity] = {};
    uint8_t m_nStateHistoryCount = 0;
    int32_t m_nStateSequence = 0;
    int32_t m_nAppliedStateSequence = 0;
    // Per-state members.
    SVector3 m_vRushPoint = {0, 0, 0};
    float m_fRushElapsed = 0.0f;
    bool m_bRushHoming = false;
    float m_fRunDistanceLeft = 0.0f;
    float m_fRunCollisionDamage = 0.0f;
    float m_fRunBaseSpeed = 0.0f;
    SVector3 m_vRunTurnPoint = {0, 0, 0};
    float m_fRunAcceleration = 0.0f;
    float m_fRunTimeLeft = 0.0f;
    bool m_bRunHitsWalls = false;
    int32_t m_nPhase = 0;
    float m_fPhaseHoldTime = 0.0f;
    float m_fTimedAnimDuration = 0.0f;
    // Kind tuning of the attack: hit time and distance of the rush, the
    // pause after it and its damage.
    float m_fAttackHitTime = 0.2f;
    float m_fAttackHitDistance = 30.0f;
    float m_fRushRecoverPause = 0.5f;
    float m_fRushDamage = 5.0f;
    // The animation last asked for on layer 0 (generic id) and its clock.
    int32_t m_nCurrentAnim = -1;
    bool m_bCurrentAnimLooped = false;
    float m_fAnimClock = 0.0f;
    // PlayAnimation calls that started an animation, and what the model's
    // layers 0 and 1 were last given (animation and start).
    int32_t m_nAnimStarts = 0;
    // What the last record carried of the fields above.
    struct SNetSentFields
    {
        int32_t m_nSequence = -1;
        int32_t m_nAnimStarts = -1;
        int16_t m_nAnim = -1;
        bool m_bLooped = false;
        bool m_bDrawn = false;
        float m_fHealth = 0.0f;
    } m_NetSentFields;
    int32_t m_anDrivenAnim[2] = {-1, -1};
    int32_t m_anDrivenStart[2] = {-1, -1};

    // The path a script gave the NPC to walk (sub-message 101).
    SNpcPath m_ScriptPath;
    // Seconds the dying state lasts before the corpse may go (the dying
    // time is 16 to 17 s; a kind may shorten it).
    float m_fDyingTime = 16.0f;
    // The ragdoll, its description and the bone impulse table (per bone: the
    // weight of the death push and the spin factor).
    CNpcRagdoll m_Ragdoll;
    const SarvelEngine::SMeshPhysicsDesc* m_pRagdollDesc = nullptr;
    SFactorList m_BoneImpulses;
    bool m_bKilledHandled = false;
    // Death and corpse.
    bool m_bSpecialKill = false;
    bool m_bBurnedToDeath = false;
    bool m_bLaunchedCorpse = false;
    bool m_bNotifyOnDeath = false;
    bool m_bApplyReplicatedAnims = true;
    bool m_bLootSent = false;
    bool m_bCorpseHidden = false;
    bool m_bCorpse = false;
    float m_fCorpseShade = 1.0f;
    float m_fCorpseFadeTime = 0.0f;
    float m_fCorpseCheckTimer = 0.0f;
    float m_fDeathSpin = 0.0f;
    float m_fFadeTarget = 0.0f;
    CCharacterMessage* m_pInstigator = nullptr;
    // The fire effect: burning, its kind and when it started.
    bool m_bFireBurning = false;
    int32_t m_nFireKind = 0;
    float m_fIgniteTime = 0.0f;
    // Set by a received debug-name message (bounded copy).
    char m_szDebugName[32] = {};
    bool m_bShowDebugName = false;
    float m_fLastRapidHitSoundTime = -1.0f;
    // Arrows stuck in the body (counted on the owner), and the items of the
    // arrows shown stuck on this machine.
    int32_t m_nArrowsStuck = 0;
    int32_t m_nFireArrowsStuck = 0;
    bool m_bArrowsDropped = false;
    int32_t m_nShownArrowItem = -1;
    int32_t m_nShownFireArrowItem = -1;
    CGenericNpcAttachOwner m_AttachOwner{*this};
    // World items the NPC carries (network ids, -1 none): three slots, the
    // normal arrows' and the fire arrows'.
    int32_t m_anAttachedItems[3] = {-1, -1, -1};
    int32_t m_nArrowItem = -1;
    int32_t m_nFireArrowItem = -1;
    std::unique_ptr<CGenericNpcVisibleInterface> m_pNpcVisible = std::make_unique<CGenericNpcVisibleInterface>(*this);

    // The five life events.
    Network::FxFreezedEvent m_FxFreezedEvent;
    Network::GenericNpcStartAppearEvent m_StartAppearEvent;
    Network::GenericNpcKilledEvent m_KilledEvent;
    Network::GenericNpcStartDeadEvent m_StartDeadEvent;
    Network::GenericNpcStartDeadWithoutAnimEvent m_StartDeadWithoutAnimEvent;
};

extern CGenericNpc* g_pGenericNpcList;

// The session's quick-corpse flag (script gameplay command 1025): corpses go
// 1 s after the ragdoll starts and whatever the camera sees.
void SetQuickCorpses(bool p_bQuick);
bool GetQuickCorpses();
// The rain strength the burning NPCs feel (the weather's by default).
using FRainStrength = float (*)();
void SetNpcRainStrength(FRainStrength p_fnRain);
// Where a statistic is counted (the statistics service by default).
using FNpcStatCounter = void (*)(int32_t p_nStat);
void SetNpcStatCounter(FNpcStatCounter p_fnCount);
// Whether a player (0..3) has a player flag (the level session's by default).
using FNpcPlayerFlag = bool (*)(int32_t p_nPlayer, int32_t p_nFlag);
void SetNpcPlayerFlagQuery(FNpcPlayerFlag p_fnQuery);
// The tower-defence manager that hears of the deaths of the NPCs tagged by
// message 105 (none until a manager registers; the notice is then logged).
void SetTowerDefenceManagerRef(const SNetworkInstanceRef& p_rRef);

// The world instance for an id (low 24 bits index the instance table) when
// it is a player or an NPC (category 1 or 3); none otherwise.
CCharacterMessage* GetCharacterById(int32_t p_nId);
// The same for the player characters only.
CCharacterMessage* GetPlayerById(int32_t p_nId);
// The player's state and sub-state as the NPCs read them (installed by the
// player character's layer); false when the character gives none.
using FPlayerStateQuery = bool (*)(CCharacterMessage*, int32_t*, int32_t*);
void SetPlayerStateQuery(FPlayerStateQuery p_fnQuery);
// Where sub-message 100 writes (the script variables by default).
using FScriptVariableWriter = void (*)(int32_t, int32_t);
void SetScriptVariableWriter(FScriptVariableWriter p_fnWriter);
// The next rush id (for the tests).
int32_t PeekNextRushId();
void AdvanceRushId();
// The game time of the last impact a generic NPC accepted.
extern float g_fLastCharacterImpactTime;
// Once per frame: the attack-slot rings follow their players.
void PlaceAttackSlotsAroundPlayers();
// The level type of the minimal generic kind (factory type).
constexpr int32_t kGenericNpcLevelType = 1299;
void RegisterGenericNpcs();
