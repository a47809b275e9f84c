// The player character: a character of the NPC framework that the level-object
// factory makes for the first instance a level script types as a player
// (type 1), living as long as its level. On its owner's machine it reads the
// player's pad goals, runs the numbered player states, builds the frame's
// wanted displacement from its movement controller, its fall controller and
// the states' own pushes, and moves through the level with the character
// sweep. The level session, its game camera and the HUD reach it as a
// session player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fx/electrogun_fx.h"
#include "fx/blower_fx.h"
#include "fx/flamethrower_fx.h"
#include "fx/shot_fx.h"
#include "fx/torch_fx.h"
#include "game/npc/anim_mover.h"
#include "game/npc/character_message.h"
#include "game/npc/npc_aux.h"
#include "game/player/perso_aim.h"
#include "game/player/perso_aim_camera.h"
#include "game/player/perso_anim_layers.h"
#include "game/player/perso_anim_table.h"
#include "game/player/perso_armour.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_equipment.h"
#include "game/player/perso_info.h"
#include "game/player/perso_jump_controller.h"
#include "game/player/perso_life.h"
#include "game/player/perso_move_controller.h"
#include "game/player/perso_move_tuning.h"
#include "game/player/perso_placement.h"
#include "game/player/perso_script_messages.h"
#include "game/player/perso_weapons.h"
#include "game/npc/npc_pool.h"
#include "network/network_event_data.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_services.h"
#include "script/gameplay/session_player.h"

class IPersoWorld;
class CPersoNetworkPart;
class CPersoVisibleInterface;
struct SPersoNetFields;
struct SPersoNetEvents;
struct SPersoSaveRecord;
struct SPersoSnapshotBlock;
struct SFxLight;
class CSarvelPerso;

// The character folder played when none was chosen (or the chosen one has
// no usable description).
constexpr const char* kPersoDefaultCharacterFolder = "dlc/characters/maren";
// Its character number (its entry in the character list).
constexpr int32_t kPersoDefaultCharacterNumber = 0;
// The body's render values: the glow colour, and the stencil value (engine
// semantic 8) its techniques write, which decals and the turret view leave alone.
constexpr float kPersoBodyGlowColour[4] = {0.17647f, 0.86667f, 1.0f, 1.0f};
constexpr int32_t kPersoStencilSemantic = 8;
constexpr int32_t kPersoBodyStencilValue = 2;
// The player's render instance: animation layers and queue entries.
constexpr int32_t kPersoRenderLayers = 15;
constexpr int32_t kPersoRenderQueue = 12;

// Player states.
enum EPersoState : int32_t
{
    e_PersoNormal = 0,
    e_PersoDead = 1,
    e_PersoState2 = 2,
    e_PersoControlled = 3,
    e_PersoAfterDamage = 4,
    e_PersoState5 = 5,
    e_PersoDowned = 6,
    e_PersoRevived = 7,
    e_PersoState8 = 8,
    e_PersoEvade = 9,
    e_PersoEvadeRecovery = 10,
    e_PersoReload = 11,
    e_PersoBed = 12,
    e_PersoInteraction = 13,
    e_PersoReload2 = 14,
    e_PersoShellReload = 15,
    e_PersoShellReloadEnd = 16,
    e_PersoSpawn = 17,
    e_PersoFishing = 18,
    e_PersoHeldIdle = 19,
    e_PersoFinishMove = 20,
    e_PersoStateCount = 21
};

// The factory's kind for a player character, and the category bit.
constexpr int32_t kPersonnageKind = 3;
constexpr int32_t kPersoPathNodeCapacity = 100;
constexpr int32_t kPersoTimedEffectCount = 3;
constexpr int32_t kPersoGaugeCount = 3;
constexpr int32_t kPersoPointsMax = 999999999;
// Positions further than this from the origin are refused (no level is that large).
constexpr float kPersoPositionLimit = 1.0e6f;

struct SPersoTimedEffect
{
    float m_fTotal = 1.0f;
    float m_fRemaining = 0.0f;
};

// The partner: every player in a game is a CPersonnage. Index 0 is the
// character this machine's first player plays; the partner is a second
// CPersonnage at index 1, made for the second player's start. A partner
// played on another machine is a replica there (not locally owned): it runs
// none of the owner's logic and shows the state its owner publishes, while
// on its own machine the same player is index 0 and locally owned.
class CPersonnage : public CCharacterMessage, public ISessionPlayer
{
  public:
    explicit CPersonnage(int32_t p_nKind = kPersonnageKind, bool p_bMostDerived = true);
    ~CPersonnage() override;

    // Life cycle: Init with the index in the player list, then Restart.
    void Init() override { InitPlayer(0); }
    void InitPlayer(int32_t p_nPlayerIndex);
    void Restart() override { Reset(); }
    void Reset();
    void PlaceAtMissionStart();
    void RespawnAtSavedPoint();
    const char* GetLevelClassName() const override { return "CPersonnage"; }

    // Per frame from the main game's level update.
    void UpdateLogic(bool p_bInputEnabled);
    // Per frame from the world's update.
    void Update() override;
    void PostUpdate() override;
    void UpdatePresentation();
    void UpdateVisual(uint32_t p_nFlags) override;

    // States.
    void SetState(int32_t p_nState);
    int32_t GetState() const { return m_nState; }
    void Die(int32_t p_nKind);
    void EnterDowned();
    void EnterRevived(CCharacterMessage* p_pReviver);
    void EnterSpawn();
    void StartTimedAnimLayer1();
    bool IsDayIntroOver();

    // The frame's displacement and the movement step.
    void ComputeFrameMove(bool p_bMayRun);
    void MoveAndCollide();
    void PushOutOfCharacters();
    void SnapToGround();
    void ReturnToPathNode();
    void UpdateGroundProbe();
    void ReadMoveInput();

    // Control instances.
    bool TakeControl(int32_t p_nKind, CInstance_Game* p_pControl);
    void ReleaseControl();
    bool AttachToControl(int32_t p_nKind, CInstance_Game* p_pControl) override { return TakeControl(p_nKind, p_pControl); }
    void DetachFromControl() override { ReleaseControl(); }
    bool IsAttachedToControl() override { return m_nState == e_PersoControlled; }
    CInstance_Game* GetControl() const { return m_pControl; }
    int32_t GetControlKind() const { return m_nControlKind; }
    bool IsAttachedSwitchOn() const { return m_bAttachedSwitch; }

    // Health, points, protection and timed effects.
    bool AddHealth(float p_fAmount, bool p_bWithBonus);
    void RefillHealth() { m_fHealth = m_fHealthMax; }
    void SetHealthAndGauges(float p_fFraction, float p_fHunger, float p_fThirst, float p_fSleep);
    void AddTimedEffect(int32_t p_nEffect, float p_fSeconds);
    void AddPoints(int32_t p_nDelta);
    void RaiseProtectionTime(float p_fSeconds, bool p_bForce);
    bool IsProtectionOver() const { return m_fProtectionTime <= 0.0f; }
    bool IsDowned();

    // CCharacterMessage.
    void SetPosition(const SVector3& p_rPoint, bool p_bKeepContact) override;
    void Teleport(const SVector3& p_rPoint, bool p_bKeepContact) override { SetPosition(p_rPoint, p_bKeepContact); }
    void GetMoveDirection(SVector3* p_pOut) override { *p_pOut = m_MoveController.GetFacing(); }
    void SetMoveDirection(const SVector3& p_rDirection) override;
    float GetRadius() override;
    float GetHeight() override;
    bool QueryStateFlag() override { return m_bOnGround; }
    bool IsMoving() override { return m_bMoved; }
    bool IsDead() override;
    void GetLookAtPoint(SVector3* p_pOut) override { *p_pOut = m_vPosition; }
    void GetGroundPoint(SVector3* p_pOut) override { *p_pOut = m_vPosition; }
    SVector3* GetPathBuffer() override { return m_avPathNodes; }
    int32_t GetMaxPathNodes() override { return kPersoPathNodeCapacity; }
    float GetWantedSpeed() override;
    bool IsTargetable() override;
    float GetHealth() override { return m_fHealth; }
    bool IsBurning() override { return m_fBurnTime > 0.0f; }
    void GetCenter(SVector3* p_pOut) override;

    // ISessionPlayer.
    bool IsLeavingLevel() override { return m_bLeavingLevel; }
    bool IsActive() override { return true; }
    SVector3 GetPosition() override { return m_vPosition; }
    SVector3 GetCameraFocus() override;
    SVector3 GetGroundPoint() override { return m_vPosition; }
    SVector3 GetPointer() override;
    void ResetForPlay() override { RespawnAtSavedPoint(); }
    void SetInvulnerableTime(float p_fSeconds) override { RaiseProtectionTime(p_fSeconds, true); }
    float GetMaxHealth() override { return m_fHealthMax; }
    void AddHealth(float p_fAmount) override { AddHealth(p_fAmount, false); }
    bool UsesKeyboardMouse() override;
    bool IsLocallyOwned() override { return m_bLocallyOwned; }
    int32_t GetInputIndex() override { return m_nPadIndex; }
    void Teleport(const SVector3& p_rPoint) override { SetPosition(p_rPoint, false); }
    void SetPlayerNumber(int32_t p_nNumber) override { m_nPadIndex = p_nNumber; }
    SThirdPersonView GetThirdPersonView() override;
    void GetRotation(float p_aafRows[3][3]) override;
    float GetGauge(int32_t p_nGauge) override;
    void OnIntroEnded() override { StartTimedAnimLayer1(); }
    bool AddItem(int32_t p_nItem, int32_t p_nCount) override { return m_Weapons.AddItem(p_nItem, p_nCount); }
    bool IsOnSpecialMaterial() override { return CCharacterMessage::IsOnSpecialMaterial(); }

    // The character the player chose (its folder under the data's
    // "dlc/characters"); empty until the level start gives it one.
    void SetCharacterFolder(const std::string& p_sFolder) { m_sCharacterFolder = p_sFolder; }
    const std::string& GetCharacterFolder() const { return m_sCharacterFolder; }

    // The character number: the entry of the character list the player
    // chose (0 Maren, 1 Brody, 2 Idris, 3 Ivana). It names the body's effect
    // bones (0 and 3 Maren's names, 1 and 2 Idris's; another number binds
    // none) and chooses the voice. Given before the body is loaded; the
    // default character's body (played when the chosen folder has none)
    // brings the default's number.
    void SetCharacterNumber(int32_t p_nNumber) { m_nCharacterNumber = p_nNumber; }
    int32_t GetCharacterNumber() const { return m_nCharacterNumber; }
    int32_t m_nCharacterNumber = 0;
    // What the foot dust reads of the body (made by InitFootDust).
    std::unique_ptr<IFxFootDustOwner> m_pFootDustOwner;

    // The body: the character description of the character folder and the
    // render instance built from it. LoadCharacterBody reads the folder's
    // "Info.xml" (the default character's when the folder's cannot be
    // used) and builds the instance; false when neither gives a body.
    bool LoadCharacterBody();
    void CreateRenderInstance(const SPersoInfo& p_rInfo);
    // The body's render values, kept with its world instance: no glow (the
    // glow colour and scale set for when it glows) and the stencil value 2
    // that keeps decals and the turret view off the character.
    void SetBodyRenderValues();
    const SPersoInfo* GetPersoInfo() const { return m_pPersoInfo; }
    bool HasDescribedBody() const { return m_pPersoInfo != nullptr && m_bBodyCreated; }
    // The mover that carries the body through hit reactions and finish
    // moves (made with the described body; tests give their own).
    bool HasMover() const { return m_pMover != nullptr && m_pMover->m_bLoaded; }
    CAnimMover* GetMover() const { return m_pMover.get(); }
    void SetMover(std::unique_ptr<CAnimMover> p_pMover) { m_pMover = std::move(p_pMover); }
    // The foot dust on the character number's foot bones.
    void InitFootDust();
    // The character number's voice table (its recordings by line).
    void InitVoice();
    // The description's texture alternatives shown (on) or the model's own
    // textures back (off) through the level's texture-swap table; nothing
    // while the table does not exist.
    void ApplyTextureAlternatives(bool p_bOn);
    // Each alternative's new file becomes an alternative of the body's parts
    // that wear its source texture.
    void ReplaceTextures();
    // (description stat + level bonuses) / 70; 1 without a description.
    float GetStatMultiplier(int32_t p_nStat) const;
    // The experience level the statistics grow with (1 until the player
    // record gives one).
    int32_t m_nExperienceLevel = 1;

    // Animation: the action table for the weapon in hand and the layers.
    SPersoAnimQuery BuildAnimQuery() const;
    int32_t GetActionAnim(int32_t p_nAction) const { return LookUpPersoActionAnim(BuildAnimQuery(), p_nAction); }
    bool GetAnimTransition(int32_t p_nFrom, int32_t p_nTo, int32_t p_nLayer, SPersoAnimTransition& p_rOut) const;
    void UpdateAnimLayers();
    CPersoAnimLayerLogic& GetAnimLayerLogic() { return m_AnimLayers; }
    // A throw of the item (message 112 of the visible interface): refused
    // while a throw runs, for an item the catalogue lacks and for a point or
    // direction that is not finite. The point and direction are kept.
    bool RequestThrow(int32_t p_nItem, const SVector3& p_rPoint, const SVector3& p_rDirection);
    // Message 112 to the visible interface (every machine plays the throw).
    void SendThrowRequest(int32_t p_nItem, const SVector3& p_rPoint, const SVector3& p_rDirection);
    // The throw without a described body: its timing alone, so that the
    // item still leaves the hand.
    void UpdateThrowWithoutBody();
    // The item leaves the hand: from the right-hand props bone along the
    // facing (the owning machine launches it).
    void ReleaseThrownItem();
    SVector3 m_vThrowPoint = {0, 0, 0};
    SVector3 m_vThrowDirection = {0, 0, 0};
    bool m_bThrowingBait = false;
    // The water splashes the layers played that the log has told.
    int32_t m_nLoggedWaterSplashes = 0;
    // The body's animation layers (null until a described body is drawn).
    IPersoAnimLayers* GetBodyAnimLayers()
    {
        return HasDescribedBody() && m_AnimPlayerLayers.Get() != nullptr ? &m_AnimPlayerLayers : nullptr;
    }
    // The range of the weapon in hand, from its class's aim profile (the
    // scope flag of the weapon in hand).
    float GetWeaponRange() const { return GetAimProfileRange(GetAimProfile(m_nHandClass, m_bWeaponScoped)); }
    // A goal's pressure on this player's pad past its dead zone.
    float GetGoalAxis(int32_t p_nGoal) const;

    // The aim camera: this machine's first player fills the machine's camera
    // record (GetPersoCameraRecord) each frame from its look input, the aim
    // trigger and the recoil of its shots.
    bool DrivesAimCamera() const { return m_nPlayerIndex == 0 && m_bLocallyOwned; }
    void InitAimCamera();
    void UpdateAimCamera();
    // The aim trigger past its dead zone in a state that aims.
    bool IsAimTriggerHeld() const;
    // The post-process depth of field and the camera's field of view, blended
    // toward the aim profile of the weapon in hand by the aim blend.
    void UpdateAimDepthOfField();
    // Read by the mouse cursor drawing: the framing is still blending.
    bool m_bAimBlending = false;
    // The look input has turned the aim camera (until then it follows the facing).
    bool m_bAimCameraFree = false;
    bool m_bWeaponScoped = false;
    // The weapon class in hand (-1 empty hand) until the equipment gives one.
    int32_t m_nHandClass = -1;
    // The aim request of the frame (held aim on the owning machine).
    bool m_bAiming = false;
    // Player flag 6: no wounded forms.
    bool m_bNoWoundedForms = false;

    // Bones of the body (-1 when the skeleton has no such bone).
    int32_t m_nBoneSpine = -1;
    int32_t m_nBoneSpine2 = -1;
    int32_t m_nBoneRightShoulder = -1;
    int32_t m_nBoneLeftLeg = -1;
    int32_t m_nBoneRightLeg = -1;
    int32_t m_nBoneAim = -1;
    int32_t m_nBoneLeftHandProps = -1;
    int32_t m_nBoneRightHandProps = -1;
    int32_t m_nBoneLeftRope = -1;
    int32_t m_nBoneRightRope = -1;
    const SPersoFinishMove* m_pFinishMoves = nullptr;
    int32_t m_nFinishMoveCount = 0;

    // Movement queries.
    bool IsOnGround() const { return m_bOnGround; }
    float GetPathSpeed();
    CPersoMoveController& GetMoveController() { return m_MoveController; }
    CPersoJumpController& GetJumpController() { return m_JumpController; }
    SPersoMoveTuning& GetMoveTuning() { return m_Tuning; }
    IPersoWorld& World() const;

    // Values from outside (scripts, saves, the peer): refused whole when not
    // finite or out of range, reported once per kind.
    static bool IsValidPoint(const SVector3& p_rPoint);
    bool CheckPoint(const SVector3& p_rPoint, const char* p_szWhat);

    // Shared fields.
    int32_t m_nPlayerIndex = 0;
    int32_t m_nPadIndex = 0;
    std::string m_sCharacterFolder;
    float m_fDeltaTime = 0.0f;
    int32_t m_nState = e_PersoNormal;
    int32_t m_nPrevState = e_PersoNormal;
    float m_fHealth = 100.0f;
    float m_fHealthMax = 100.0f;
    float m_afGauge[kPersoGaugeCount] = {1.0f, 1.0f, 1.0f};
    float m_fProtectionTime = 0.0f;
    int32_t m_nDeathKind = 0;
    float m_fBurnTime = 0.0f;
    float m_fHarmTotal = 0.0f;
    SPersoTimedEffect m_aTimedEffect[kPersoTimedEffectCount];
    SVector3 m_vMissionStartPos = {0, 0, 0};
    SVector3 m_vRespawnPos = {0, 0, 0};
    SVector3 m_vRespawnDir = {0, 0, 1};
    SVector3 m_avPathNodes[kPersoPathNodeCapacity] = {};
    int32_t m_nPathNodeCount = 0;
    int32_t m_nPoints = 0;
    float m_fReviveTime = 0.0f;
    CCharacterMessage* m_pReviver = nullptr;
    float m_fSpawnTime = 0.0f;
    float m_fTimeScaleBlend = 0.0f;
    int32_t m_nLevelRandom = 0;
    // The network part's ownership (offline: this machine owns its character).
    bool m_bLocallyOwned = true;
    // The replicated state the visible interface publishes (a replica reads it).
    int32_t m_nPublishedState = e_PersoNormal;
    float m_fPublishedSpeed = 0.0f;
    bool m_bInputEnabled = false;
    bool m_bWalkOnly = false;
    float m_fActionTimer = 0.0f;
    float m_afActionTimers[2] = {0.0f, 0.0f};
    float m_fFallDistance = 0.0f;
    float m_afStick[2] = {0.0f, 0.0f};
    float m_fStickTravel = 0.0f;
    bool m_bFirstLogicFrame = true;
    int32_t m_nSpawnAnim = -1;

    // Movement step.
    SVector3 m_vWantedMove = {0, 0, 0};
    SVector3 m_vMovePrevPos = {0, 0, 0};
    bool m_bOnGround = true;
    float m_fGroundY = 0.0f;
    float m_fHeightAboveGround = 0.0f;
    SVector3 m_vLastGroundedPos = {0, 0, 0};
    float m_fMovedDistance = 0.0f;
    int32_t m_nSweepResult = 0;
    int32_t m_nLastHitKind = 0;
    int32_t m_nGroundInstance = -1;
    bool m_bMoved = false;
    bool m_bMovedHalf = false;
    float m_fMoveRatio = 0.0f;
    bool m_bScreenWalls = true;
    float m_fState8Radius = 45.0f;
    bool m_bLedge = false;
    SVector3 m_vGroundNormal = {0, 1, 0};

    // Control instances.
    CInstance_Game* m_pControl = nullptr;
    int32_t m_nControlKind = -1;
    CInstance_Game* m_pControlCopy = nullptr;
    int32_t m_nControlKindCopy = -1;
    float m_fAimHoldTime = 0.0f;
    bool m_bAttachedSwitch = false;

    SThirdPersonView m_View;
    SPersoMoveTuning m_Tuning;
    CPersoMoveController m_MoveController;
    CPersoJumpController m_JumpController;
    // The carried inventory and the weapons in hand.
    CPersoWeapons& GetWeapons() { return m_Weapons; }
    // Where the player aims, on every machine: the owner's own aim point, the
    // one its visible interface publishes on the others.
    void GetAimPoint(SVector3* p_pOut);
    // The host's flight broke this character's boomerang: it is gone.
    void OnBoomerangBroken() { m_Weapons.OnBoomerangBroken(); }
    // Sets the character alight (4 s, 1 s in heavy rain); the flames show on
    // every machine from the start of a burn.
    void CatchFire();
    CPersoWeapons m_Weapons{*this};
    // The item in hand and its placement on the hand bones.
    CPersoEquipment* GetEquipment() { return &m_Equipment; }
    CPersoEquipment m_Equipment{*this};
    // Each frame: the hand follows the inventory's current weapon (or the
    // torch); the other machine's player's hand follows what its owner shows.
    void RefreshEquipment();
    // When the body is drawn: the held item on its hand, the bow's string.
    void DrawHeldItem();
    // The held item is shown (not while dead, downed, resting, fishing or
    // taken by a control).
    bool IsWeaponShown() const;
    // Once per frame: the torso's heading and pitch toward the aim; when the
    // body is drawn the spine takes the twist (weapons without aim layers).
    void UpdateTorsoTwist();
    void ApplyTorsoTwist();
    // The twist mode of the hand class: an aimed weapon turns the body
    // through its aim layers; any other hand (or none) has its spine turned
    // toward the aim by hand (the procedural twist). Going to the aim layers
    // lets the twist and both pitches go; leaving them puts the torso on the
    // move heading.
    void UpdateTwistMode(int32_t p_nHandClass);
    bool m_bProceduralTwist = false;
    // The way the player moves (or faces, standing still).
    float GetMoveHeading() const;
    // Set by a broken weapon's burst (message 44, every machine): while it
    // runs the character shows its aim, the aim pose blended in and the
    // torso turned toward the aim point.
    float m_fAimVisualTime = 0.0f;
    static constexpr float kPersoAimVisualTime = 0.5f;
    float m_fTorsoTwistHeading = 0.0f;
    float m_fAimPitch = 0.0f;
    float m_fThrowPitch = 0.0f;
    float m_fTwistAmount = 0.0f;
    int32_t m_nEquippedItem = -2;
    bool m_bEquippedTorch = false;

    // ---- the worn armour: the pieces published in the visible interface,
    // their models on the armour bones, the antenna point ----
    // Binds the published pieces when they changed since the last binding.
    void BindArmourBones();
    void ClearArmourBones();
    // Every frame from the presentation (not in the render-skip mode 1):
    // the binding and this frame's antenna point; the pieces are drawn once
    // the body is (DrawArmourModels), on the bones of that frame's pose.
    void UpdateArmourModels();
    void DrawArmourModels();
    CPersoArmour& GetArmour() { return m_Armour; }
    // The worn items (catalogue indices, -1 none; 0 head, 1 arms, 2 chest,
    // 3 legs): what the visible interface carries (a replica's are its
    // owner's), else the player's own.
    const int16_t* GetWornItems() const;
    // The owner's worn piece at a position, published with the visible state.
    void SetWornItem(int32_t p_nPosition, int32_t p_nItem);
    int16_t m_anWornItems[kPersoArmourPieces] = {-1, -1, -1, -1};
    // The worn pieces' damage reductions (0..1 each), summed.
    float GetWornArmourReduction();
    CPersoArmour m_Armour;
    int32_t m_nArmourFrame = -100;
    int32_t m_nAntennaFrame = -100;
    int32_t m_nArmourPiecesDrawn = 0;
    int32_t m_nArmourLoggedBind = 0;

    // ---- life: hits taken, evade, survival gauges, lights, bed rest, sounds ----
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    void TakeDamage(const SNetMsgDamage& p_rHit);
    void StartDamageReaction(const SVector3& p_rDirection, int32_t p_nAttackerId);
    void UpdateDamageReaction();
    bool IsHeldReaction() const;
    bool IsFree() const;
    float GetArmourReduction();
    void CountDeathStats(const SNetMsgDamage& p_rHit);
    void Rumble(float p_fStrength, float p_fHold, float p_fFade);
    // A message to this player's visible interface, shown on every machine
    // (message 8 takes a duration and a strength, 14 and 46 one value).
    void SendVisibleMessage(int32_t p_nMessage, float p_fValue = 0.0f, float p_fSecond = 0.0f);
    // Message 116: a molotov's fire at the point, lit on every machine.
    void SendMolotovFire(const SVector3& p_vAt);
    // What the visible interface shows of a message; false for the ids it
    // does not know.
    bool ReceiveVisibleMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize);
    // Message 18 to every player's visible interface (the host's answer to
    // 17; also delivered here when there is no network game).
    void SendExitToPlayers(int16_t p_nExitObject);
    // The owner's results at the level's exit (message 139 to the
    // experience service) and the achievements they earn.
    void SendExitResults();
    // The electric gun's chain messages (clear, append, new length): sent by
    // the owner's gun through the visible interface to every machine, fed to
    // the gun's copy on the others.
    void SendElectrogunMessage(int32_t p_nMessage, const void* p_pData, int32_t p_nSize);
    // A one-shot 3D sound at a point heard on every machine: message 5 to
    // the player itself (the character base plays it where it arrives);
    // without a network game it plays here.
    void SendSoundAt(int32_t p_nSound, float p_fVolume, const SVector3& p_rAt);
    bool ReceiveElectrogunMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize);
    void UpdateVisibleEffects(float p_fFrameTime);
    // The tools' effects and sounds start over (the character's reset).
    void ResetToolEffects();
    // Where the tools in hand blow, burn and shoot from: the hand bone, or
    // 120 above the feet without one.
    SVector3 GetToolNozzle();
    void UpdateBlowerFan(bool p_bBlowing, float p_fStep);
    void UpdateFlamethrowerSounds(bool p_bHeld, bool p_bRunning, float p_fStep);
    // The chainsaw's blade striking (blood at the blade and a small shake
    // every 0.15 s while it hits), its engine loops, and the lit torch's
    // crackle; from this machine's own weapons or from what the owner publishes.
    void UpdateChainsawEffects(const SObjectDescriptor* p_pItem, bool p_bHit, bool p_bBlood, float p_fStep);
    void UpdateHandLoops(const SObjectDescriptor* p_pItem, bool p_bSawRunning, bool p_bSawEmpty, int32_t p_nState,
                         bool p_bTorch);
    // A shot's tracer from the hand toward the aim point (guns firing
    // hand-made cartridges).
    void SpawnShotTracerFromHand(int32_t p_nItem);
    float GetBlowerFanAngle() const { return m_fBlowerFanAngle; }
    float GetBlowerFanSpeed() const { return m_fBlowerFanSpeed; }
    // Visible messages refused for their size or values.
    int32_t GetRefusedVisibleMessages() const { return m_nRefusedVisible; }
    const CHitFlash& GetHitFlash() const { return m_HitFlash; }
    float GetShockTime() const { return m_fShockTime; }
    bool IsBodyEffectOn() const { return m_bBodyEffect; }
    void UpdateEvade();
    void UpdateGauges();
    bool AddToGauge(int32_t p_nGauge, float p_fDelta);
    bool IsGaugeUnlocked(int32_t p_nGauge);
    // 0 empty, 1 low (at or below the warning level), 2 fine.
    int32_t GetPublishedGaugeLevel(int32_t p_nGauge) const { return p_nGauge >= 0 && p_nGauge < kPersoGaugeCount ? m_anGaugeLevel[p_nGauge] : 2; }
    float GetSurvivalTime();
    void LightTorch(bool p_bSetTime, float p_fTime);
    void DropTorch();
    float GetTorchTime() override { return m_bTorchLit ? m_fTorchTime : -1.0f; }
    // What the checkpoints carry: gauges, torch and lamp.
    void AddGauge(int32_t p_nGauge, float p_fAmount) override { AddToGauge(p_nGauge, p_fAmount); }
    void SetTorch(float p_fSeconds) override;
    uint8_t GetLampState() override { return m_bLampOn ? 1 : 0; }
    void SetLampState(uint8_t p_nOn) override { SetLampOn(p_nOn != 0); }
    // A checkpoint is taken only while every player can survive a minute on
    // its gauges: the score is the survival time in whole seconds.
    int32_t GetConditionScore() override;
    void ClearTorch();
    void SendLampState(bool p_bOn);
    void SetLampOn(bool p_bOn);
    void UpdateLights();
    void ReleaseLights();
    // The inventory holds an item of the catalogue name (the life hooks'
    // answer when the game gives one, else the player's own inventory).
    bool HoldsItem(const char* p_szItem);
    // The lamp's battery use (0 fresh, 1 empty; the inventory slot's value),
    // -1 without a lamp in the inventory.
    float GetLampBatteryUse();
    int32_t FindLampSlot();
    // The worn leg piece has its own steps (it carries a lava protection value).
    bool HasBootItem();
    // The lamp's spot and point lights while it is on.
    void UpdateLampLights();
    // The lamp's shadow light: the spot's shadow record while it is lit and
    // casts a shadow (a map, intensity and shadow strength above 0), else -1.
    // The body, the armour it wears and the items it holds cast nothing into
    // that map.
    void UpdateLampShadowIndex();
    int32_t GetLampShadowIndex() const { return m_nLampShadowIndex; }
    void PlayVoiceLine(int32_t p_nLine);
    void StartBedRest(int32_t p_nRoomId);
    // The same with the instance found (null or not a safe room: the player
    // rests where it stands).
    void StartBedRestIn(CInstance_Game* p_pRoom);
    void UpdateBedRest();
    int32_t RemapSoundId(int32_t p_nKey) override;
    void PreloadSounds();
    // The character folder's "Sounds.rck" into the player's own sound bank.
    bool LoadCharacterSounds(const std::string& p_sFolder);
    // An animation's sound key (false: the level object's default handler
    // takes it).
    bool OnSoundKey(int32_t p_nType, const float* p_pData, int32_t p_nCount);
    // An animation's footstep of foot 0 to 3 (footstep messages 194-197).
    void OnFootstepKey(int32_t p_nFoot);
    void OnAnimCustomKey(float p_fTime, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize) override;
    void PlayPlayerSound(int32_t p_nSound, float p_fVolume, float p_fPitch);
    void UpdateDeadFade();
    void GetLightningPoint(SVector3* p_pOut) const { *p_pOut = m_vLightningPoint; }

    int32_t m_nLastDamageType = -1;
    int32_t m_nReactionType = -1;
    float m_fReactionTime = 0.0f;
    int32_t m_nLastAttackId = -1;
    float m_fLastType15Time = -1000.0f;
    float m_fDamageTaken = 0.0f;
    SVector3 m_vReactionMotion = {0, 0, 0};
    SVector3 m_vReactionPush = {0, 0, 0};
    // The running reaction is carried by the mover.
    bool m_bReactionOnMover = false;
    bool m_bLeavingLevel = false;
    // Health was given back with the bonus flag during the level.
    bool m_bHealedWithBonus = false;
    float m_fEvadeGauge = 1.0f;
    float m_fEvadeRecoverTime = 0.0f;
    SVector3 m_vEvadeMotion = {0, 0, 0};
    int32_t m_anGaugeLevel[kPersoGaugeCount] = {2, 2, 2};
    float m_fLavaTime = 0.0f;
    bool m_bLavaEffectShown = false;
    float m_fLavaTickTime = 0.0f;
    float m_fLavaGraceTime = 0.0f;
    bool m_bTorchLit = false;
    float m_fTorchTime = -1.0f;
    float m_fTorchRadius = 300.0f;
    bool m_bLampOn = false;
    int32_t m_nAutoLampState = 0;
    float m_fLampBatteryUse = 0.0f;
    float m_fLampFlickerTime = 0.0f;
    float m_fLampFlickerPeriod = 0.1f;
    float m_fLampFlicker = 1.0f;
    // The bone the lamp's light hangs from, looked up once the body is there
    // (-1: none, the light stays ahead of the chest).
    int32_t m_nLampBone = -1;
    bool m_bLampBoneLooked = false;
    SFxLight* m_apLights[3] = {nullptr, nullptr, nullptr}; // torch, lamp spot, lamp point
    int32_t m_nLampShadowIndex = -1;
    // The value last given to the body's skipped shadow light.
    int32_t m_nBodyShadowSkip = -1;
    SVector3 m_vTorchLightPos = {0, 0, 0};
    STorchSmokeFx m_TorchFlame;
    // The burning item in hand flames and smokes at this point this frame
    // (the hand's placement gives it; low while a torch burns its last quarter).
    void BurnHeldItemAt(const SVector3& p_vAt);
    // The engine frame the hand last burned in (-1: never): without a placed
    // hand (no body) the flame stands above the right hand instead.
    int32_t m_nHeldBurnFrame = -1;
    // Burning, the flamethrower's stream, and the bones the effects use.
    void NameEffectBones();
    void UpdateEffects();
    SCharacterFireFx m_FireFx;
    // The visible interface's effects: hurt flash and voice, electric shock,
    // the burning it was told of (a replica has no burn time of its own).
    CHitFlash m_HitFlash;
    float m_fLastPainTime = -1.0e9f;
    float m_fShockTime = 0.0f;
    bool m_bShownBurning = false;
    bool m_bBodyEffect = false;
    SFlamethrowerFx m_FlamethrowerFx;
    SBlowerFx m_BlowerFx;
    CFX_Electrogun m_Electrogun;
    // The electric gun's fire flag as message 45 last told it (the owner's
    // replicas fire their copy of the gun from it).
    bool m_bShownElectroFiring = false;
    int32_t m_nRefusedVisible = 0;
    // The blower's fan: its angle (0..2 pi) and turning speed (rad/s).
    float m_fBlowerFanAngle = 0.0f;
    float m_fBlowerFanSpeed = 0.0f;
    // The flamethrower's loops: idle while held, two while it runs (one on
    // the character, one on the stream's end), and how long they have faded in.
    int32_t m_nFlameIdleLoop = -1;
    int32_t m_anFlameRunLoops[2] = {-1, -1};
    float m_fFlameRunFade = 0.0f;
    bool m_bFlameSounding = false;
    // The chainsaw's idle and running loops, the torch's loop, the blade's
    // hit-effect timer.
    int32_t m_nChainsawIdleLoop = -1;
    int32_t m_nChainsawRunLoop = -1;
    int32_t m_nTorchLoop = -1;
    float m_fChainsawHitTimer = 0.0f;
    // The last shot's record, which its tracer reads while it lives.
    SShotTraceInfo m_ShotTrace;
    bool m_bEffectBonesNamed = false;
    int32_t m_nHandBone = -1;
    float m_fTorchIntensity = 0.0f;
    CCharaVoice m_Voice;
    int32_t m_nRestPhase = 0;
    float m_fRestTime = 0.0f;
    CInstance_Game* m_pRestRoom = nullptr;
    float m_fLastFootstepTime = -1000.0f;
    SVector3 m_vLightningPoint = {0, 0, 0};

    // ---- instance messages other than hits ----
    // True when the message is the player's own (applied or refused here).
    bool OnPlayerMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize);
    // Sends the inventory's backup record to this player on every machine:
    // as 34 for a save, else 32 when only the owner's copy counts (nothing
    // then unless this machine plays the player), else 33.
    void SendInventory(bool p_bOwnerOnly, bool p_bForSave);
    // Saves once every player of the session has synced its inventory since
    // the last save request (message 162).
    void SaveWhenAllSynced();
    // Applies an inventory record that arrived as 32, 33 or 34; false (and
    // counted) when it is refused.
    bool ApplyInventoryRecord(const void* p_pPayload, int32_t p_nSize);
    // In an online game, on the machine that plays the player: the waiting
    // text 20 above the head while m_bShowWaitingText is set.
    void DrawOverheadText();
    bool m_bFishing = false;
    bool m_bShowWaitingText = false;

    // ---- the mirror on the other machine ----
    // Gives the network part its owner (the peer whose player this is) and
    // lets a replica take what arrives.
    void SetNetworkOwner(int16_t p_nOwner);
    CPersoNetworkPart* GetNetworkPart() const { return m_pNetwork.get(); }
    CPersoVisibleInterface* GetVisibleInterface() const { return m_pVisible.get(); }
    // Owner: what the network part sends. Replica: what it received.
    void FillNetFields(SPersoNetFields* p_pFields);
    void ApplyNetFields(const SPersoNetFields& p_rFields, float p_fMessageAge);
    // Each frame: the owner notes its position and velocity; a replica
    // moves half-way toward the received position (at once beyond the snap
    // distance) and turns toward the received rotation.
    void UpdateNetworkSync(float p_fFrameTime);
    SVector3 m_vNetPos = {0, 0, 0};
    SVector3 m_vNetVel = {0, 0, 0};
    SVector3 m_vNetSentVelocity = {0, 0, 0};
    float m_aafNetRot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool m_bNetReady = false;
    bool m_bNetReceived = false;

    // ---- the player's one-shot events (made with the network part) ----
    SPersoNetEvents* GetNetEvents() const { return m_pNetEvents.get(); }
    // Event records refused since the events were made.
    int32_t GetNetEventRefusedCount() const;
    // Handlers, run on every machine when the event fires or arrives.
    void OnHelpEvent(int32_t p_nInstance);
    void OnHelpSuccess();
    void OnHelpFail();
    void OnGoDowned(bool p_bValue);
    void OnEndDowned(bool p_bValue);
    // Every player of class kind 2 pays the kind-2 cost, every player of kind
    // 3 the kind-3 cost; this player comes back 250 above the instance.
    void ApplyContinue(int32_t p_nCostKind3, int32_t p_nCostKind2, int32_t p_nRespawnInstance);
    // Owner side: what the events announce (offline, the handler runs here alone).
    void FireGoDowned(bool p_bValue);
    void FireEndDowned(bool p_bValue);
    void FireHelp(int32_t p_nPartnerInstance);
    void FireHelpSuccess();
    void FireHelpFail();
    void SendContinue(int32_t p_nRespawnInstance, int32_t p_nCostKind2, int32_t p_nCostKind3);
    // This machine's half of the dead pair (once per time down).
    void SignalDeadPair();
    // Every player of the session (two or more) is downed or dead.
    static bool AreAllPlayersDown();
    void SendActivateList(const int32_t* p_pList, int32_t p_nCount);
    void ClearActivateList();

    // ---- the level save and the restart snapshot ----
    // The saved object's record: 92 bytes.
    int32_t GetSaveSize() override;
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    void SaveRecord(SPersoSaveRecord* p_pRecord);
    // Resets the character and puts back what the record holds (values
    // clamped to what the character can hold).
    void RestoreRecord(const SPersoSaveRecord& p_rRecord);
    void WriteSnapshotBlock(SPersoSnapshotBlock* p_pBlock);
    // False, with nothing changed, when the block's inventory is refused.
    bool ApplySnapshotBlock(const SPersoSnapshotBlock& p_rBlock);
    bool WriteInventory(uint8_t* p_pOut) override;
    bool ReadInventory(const uint8_t* p_pData) override;
    // The worn pieces to and from the player record's equipment slots; a slot
    // naming anything but an armour piece of its position is read as empty.
    void WriteWornItems(int32_t (&p_anOut)[4]) override;
    void ApplyWornItems(const int32_t (&p_anIn)[4]) override;
    bool m_bTextureAlternatives = false;
    // A statistic value, then the denominator and numerator of the second ratio.
    float m_afStatValues[3] = {0.0f, 0.0f, 0.0f};
    float m_fLastFishTime = -10000.0f;
    // Saved records refused as damaged.
    int32_t m_nRefusedRecords = 0;

    // ---- level scripts, the scripted path, go-to requests, control
    // proposals and placement ----
    // The player's script messages (false when handled); every argument is
    // checked, a bad message reported and dropped whole.
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    bool AddPathPolyline(CInstance_Game* p_pInstance);
    bool AddPathController(CInstance_Game* p_pInstance);
    // Walks the nodes (120 units a second, or the run speed when fast);
    // a running walk is stopped first.
    void WalkToPoint(const SPersoNode* p_pNodes, int32_t p_nCount, bool p_bFast);
    void GoToPointByPath(const SVector3& p_rPoint);
    // The path from the player to a point as walk nodes (at most the
    // scripted path's capacity); 0 when no path reaches it.
    int32_t FindPathNodes(const SVector3& p_rTarget, SPersoNode (&p_raNodes)[kPersoScriptPathCapacity]);
    void StopPath() { m_PathWalk.m_bFollowing = false; }
    bool IsFollowingPath() const { return m_PathWalk.m_bFollowing; }
    // The frame's step along the path: replaces the move of the pad.
    bool StepPathWalk(SVector3* p_pMove);
    // Message 498: the go-to request, carried out after its delay.
    void RequestGoTo(int32_t p_nTargetArgument);
    void UpdateDelayedGoto();
    void ClearPendingImpact();
    // The controls that proposed themselves this frame: the prompt, and the
    // activation when the interact goal answers it.
    void UpdateControlProposals();
    static CPersonnage* FindFirstPlayer();
    void ResetTorsoHeading();
    void SetLadderFlag() { m_bLadderFlag = true; }
    void SetChainsawBladePoint(const SVector3& p_rPoint) { m_vChainsawBladePoint = p_rPoint; }
    // A script's instance argument: the game object, or null (reported).
    CInstance_Game* FindScriptInstance(int32_t p_nArgument, const char* p_szMessage);
    void ReportScriptError(const char* p_szFormat, ...);

    SPersoNode m_PathNodes[kPersoScriptPathCapacity];
    SPersoPathWalk m_PathWalk;
    SPersoGotoRequest m_Goto;
    int32_t m_nLoopSoundSlot = -1;
    bool m_bStepFlag = true;
    bool m_bPendingImpact = false;
    float m_afPendingImpact[4] = {0, 0, 0, 0};
    SControllerEntry m_CurrentProposal;
    bool m_bProposalEngaged = false;
    int32_t m_nProposalHold = 0;
    bool m_bProposalReady = false;
    float m_fProposalTimer = 0.0f;
    bool m_bPromptShown = false;
    int32_t m_nPromptKindLogged = -1;
    bool m_bLadderFlag = false;
    float m_fTorsoHeading = 0.0f;
    SVector3 m_vChainsawBladePoint = {0, 0, 0};
    int32_t m_nScriptErrors = 0;
    SPersoPlacer m_BarricadePlacer;
    SPersoPlacer m_TurretPlacer;

    // ---- the player's hands: the context action and its prompts, timed
    // interactions, finish moves and fishing ----
    // Per frame on the owner, before the control proposals: finds the one
    // thing the interact goal acts on, acts on a press, draws the prompt.
    void UpdateContextAction();
    // The offer of this frame (EPersoOffer) and whether it took this
    // frame's interact press from the control proposals.
    int32_t GetContextOffer() const { return m_nOffer; }
    void StartTimedInteraction(int32_t p_nKind, const SVector3& p_rPoint, int32_t p_nAnim);
    void UpdateTimedInteraction();
    void EndTimedInteraction();
    // State 13 left (its end, a hit, any other state): the progress display
    // stops and a help not yet given fails on both machines.
    void BreakOffTimedInteraction();
    void SendWaterRequest(int32_t p_nKind, CInstance_Game& p_rSource, int32_t p_nAmount);
    // The source's answer to the request (message 170): drink or fill.
    void TakeWaterAnswer(int32_t p_nUnits);
    // An item that lights fires used here (message 37): a fire that is out
    // at the player is lit as the context action does, else nothing.
    void LightFireWithItem();
    void ShowMessageId(int32_t p_nText);
    void DrawFloatingMessage();
    bool HasLightningCatcher();
    // Plays an animation once on layer 0; its length (the fallback when the
    // body has no such animation).
    float PlayOnceOnLayer0(int32_t p_nAnim, float p_fSpeed, float p_fFallback);
    // The head point the prompts stand on, projected (false behind the camera).
    bool ProjectHead(CInstance_Game& p_rTarget, float* p_pX, float* p_pY);
    // The status byte the other machine shows above this player (owner),
    // and its icon (the other machine).
    void UpdateStatusIcon();
    void DrawStatusIcon();
    // Goal 34 opens and closes the island map.
    void UpdateMapToggle();
    bool m_bMapOpen = false;
    int32_t ChooseFinishMove();
    void StartFinishMove(CCharacterMessage* p_pTarget, int32_t p_nIndex);
    void UpdateFinishMove();
    void HoldOffNearbyNpcs();
    void StartFishing();
    void UpdateFishing();
    void StartFishingWait();
    int32_t ChooseCatch();

    int32_t m_nOffer = 0;
    CInstance_Game* m_pOfferTarget = nullptr;
    int32_t m_nOfferItem = -1;
    bool m_bOfferTookPress = false;
    int32_t m_nPromptOfferLogged = -1;
    // Set by the visible interface's message 18 (the level's end reached).
    bool m_bLevelEndFlag = false;
    int32_t m_nPickupSlot = -1;
    float m_fLastInteractTime = -1000.0f;
    float m_fLastInteractPress = -1000.0f;
    float m_fFinishOfferTime = 0.0f;
    CPersonnage* m_pHelpTarget = nullptr;
    CInstance_Game* m_pFireTarget = nullptr;
    int32_t m_nTimedActionKind = 0;
    SVector3 m_vTimedActionPoint = {0, 0, 0};
    float m_fTimedActionTime = 0.0f;
    float m_fTimedActionMoment = 0.0f;
    bool m_bTimedActionHold = false;
    // The help's moment has passed: the partner was told to get up.
    bool m_bHelpGiven = false;
    int32_t m_nTimedRestoreWeapon = -1;
    int32_t m_nMessageText = 0;
    float m_fMessageTime = 0.0f;
    bool m_bWaterRequest = false;
    int32_t m_nWaterRequestKind = 0;
    // Finish moves.
    CCharacterMessage* m_pFinishTarget = nullptr;
    int32_t m_nFinishIndex = -1;
    int32_t m_nFinishOffered = -1;
    float m_fFinishTime = 0.0f;
    float m_fFinishElapsed = 0.0f;
    float m_fFinishApproach = 1.0f;
    int32_t m_nFinishCheckCountdown = -1;
    bool m_bFinishArrived = false;
    SVector3 m_vFinishMotion = {0, 0, 0};
    // The running finish move is carried by the mover.
    bool m_bFinishOnMover = false;
    SRateMeter m_SumFinish;
    // Fishing.
    int32_t m_nFishingPhase = 0;
    float m_fFishingTime = 0.0f;
    SVector3 m_vFishingSpot = {0, 0, 0};
    bool m_bFishingWithRod = false;
    Npc::CBoolDeck m_CatchDeck;

  private:
    std::unique_ptr<CAnimMover> m_pMover;
    std::unique_ptr<CPersoNetworkPart> m_pNetwork;
    std::unique_ptr<CPersoVisibleInterface> m_pVisible;
    std::unique_ptr<SPersoNetEvents> m_pNetEvents;
    // The frame's part of the events: continue, dead pair, partner voice.
    void PollNetEvents();
    void UpdateStateStep();
    // Adds a state's own displacement (reaction, dash) to the frame's move.
    void AddStateMotion(const SVector3& p_rMotion);
    void UpdateSpawn();
    void UpdateRevived();
    // Health run out ends the player's life: downed while another player is in
    // the game to help it up, dead otherwise.
    void CheckHealthRunOut();
    void UpdateTimedEffects();
    void UpdateTimeScale();
    void SyncRenderPlacement();
    void PublishVisibleState();
    int32_t m_nKind = kPersonnageKind;
    float m_fLastTimeScale = 1.0f;
    std::unique_ptr<SPersoInfo> m_pOwnedInfo;
    const SPersoInfo* m_pPersoInfo = nullptr;
    bool m_bBodyCreated = false;
    CPersoAnimLayerLogic m_AnimLayers;
    CPersoAnimPlayerLayers m_AnimPlayerLayers;
    uint32_t m_nReportedBadInput = 0;
};

// The foot bones of a character number: 1 and 2 Idris's, 0 and 3 Maren's;
// false (and nothing named) for another number.
bool GetFootDustBoneNames(int32_t p_nCharacter, const char** p_ppLeft, const char** p_ppRight);
// The suffix of a character number's bone names ("_Maren" for 0 and 3,
// "_Idris" for 1 and 2); null for another number.
const char* GetCharacterBoneSuffix(int32_t p_nCharacter);

// The player characters of the level (the main game's player list).
int32_t GetPersonnageCount();
CPersonnage* GetPersonnage(int32_t p_nIndex);
// The session players of the list, for the level session (entries stay valid
// while the level runs).
ISessionPlayer* const* GetSessionPlayers(int32_t* p_pCount);

// In a network game the other machine's player is a second character here,
// at index 1, moved by what its owner sends. Made at the level's start (null
// when there is no first player or the partner exists), ended at its close.
CPersonnage* CreatePartnerPersonnage();
void ReleasePartnerPersonnage();
// Gives both players' network parts their owners: index 0 is this machine's
// player (owned by the local peer), index 1 the other's. The host's player is
// registered first on both machines so that both give it the same slot.
void SetUpNetworkPlayers(int16_t p_nLocalPeer);
// Each frame: a level that became part of a network game sets its players up.
void UpdateNetworkPlayers();
// The character of the other machine's player: false while the two machines
// have not yet agreed on it (the other player joins once they have), else its
// folder and number. Without a source, the partner joining a running level
// plays the default character.
using FnPartnerCharacter = bool (*)(std::string* p_pFolder, int32_t* p_pNumber);
void SetPartnerCharacterSource(FnPartnerCharacter p_pfnSource);

// Level-wide flags of each player that the messages raise: ready to talk,
// inventory sent for a save, waiting for the other player.
bool IsPlayerReady(int32_t p_nPlayer);
bool IsPlayerInventorySynced(int32_t p_nPlayer);
bool IsPlayerWaiting(int32_t p_nPlayer);
void ResetPlayerMessageFlags();

// The inventory messages: the backup record in its 1220-byte wire form.
enum EPersoInventoryMessage : uint16_t
{
    e_PersoMsgSendInventory = 30,
    e_PersoMsgInventoryOwner = 32,
    e_PersoMsgInventory = 33,
    e_PersoMsgInventoryForSave = 34,
};
struct SNetMsgInventory : CNetworkEventData
{
    uint8_t m_aRecord[kInventoryBackupSize] = {};
    SNetMsgInventory() { AddField(m_aRecord, sizeof(m_aRecord)); }
};

// Registers the factory's builder of type 1 and the first player's set-up.
void RegisterPersonnageBuilder();
// The main game's level update: the logic of every player, then their
// post-update, then their presentation.
void UpdatePersonnages(bool p_bInputEnabled);
// What a landing molotov does in the game: its fire through player 0's
// visible interface and, on the host, the ignition of the characters in it.
void InstallPersoMolotovHooks();
