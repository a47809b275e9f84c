// The walker zombie, the most numerous enemy: a generic NPC with its own
// states 0..14 on top of the shared ones. It shambles or runs after its
// target (a runner deck per difficulty decides), spreads its approach
// point round the target with the other walkers on it, swings at 0.45,
// 0.95 and 1.45 s of its attack loop (left arm, both, right arm), staggers
// and is stunned by hits, lies, feeds, attacks tower-defence barricades
// its obstacle probe meets, moans and groans as a crowd near the camera,
// and drops loot by shuffled decks when it dies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/npc/generic_npc.h"
#include "game/npc/obstacle_probe.h"
#include "game/npc/zombie_simple_save.h"

class CNetworkEventData;
struct SNetMsgDamage;
namespace SarvelEngine
{
class CPhysicsEngine;
class CPhysicsMeshData;
struct SMeshPhysicsDesc;
} // namespace SarvelEngine

class CZombieSimple;
namespace Npc
{
class CBoolDeck;
}

// The walkers' shared decks.
enum EWalkerDeck : int32_t
{
    e_WalkerDeckDrop = 0,
    e_WalkerDeckFabric,
    e_WalkerDeckLieDown,
    e_WalkerDeckSecondChance,
    e_WalkerDeckBonus,
    e_WalkerDeckRunner
};

enum EZombieSimpleState : int32_t
{
    e_WalkerWander = 0,
    e_WalkerStand = 1,
    e_WalkerShamble = 2,
    e_WalkerAttack = 3,
    e_WalkerStagger = 4,
    e_WalkerStunned = 5,
    e_WalkerStep = 6,
    e_WalkerLying = 7,
    e_WalkerFeeding = 8,
    e_WalkerGetUp = 9,
    e_WalkerBurningRun = 10,
    e_WalkerBurningCollapse = 11,
    e_WalkerFinishVictim = 12,
    e_WalkerWatchFinish = 13,
    e_WalkerAttackObstacle = 14
};

constexpr int32_t kZombieSimpleKind = 10;
constexpr int32_t kZombieSimpleVariants = 4;
constexpr int32_t kZombieTallVariant = 3;
// Level types of placed walkers (one per variant, appearance set 0).
constexpr int32_t kZombieSimpleLevelType = 1290;
// Swing moments of the attack loop, seconds.
constexpr float kWalkerSwingTimes[3] = {0.45f, 0.95f, 1.45f};
// The damage type of a walker's blow.
constexpr uint8_t kWalkerDamageType = 15;
// The fire kind a molotov's fire and the electric gun's chain light: the
// walker it burns runs (a burning arrow's or a stream's hit lights kind 0).
constexpr int32_t kWalkerRunningFireKind = 3;
constexpr int32_t kWalkerBurningRunAnim = 17;
constexpr int32_t kWalkerBurningCollapseAnims[2] = {26, 27};
// The health a burning run leaves for the fire to take.
constexpr float kWalkerLastBreath = 1e-7f;

// What the walkers ask of the game besides the characters' services.
struct SZombieSimpleServices
{
    // A sound the walker makes (message 3 to its own instance by default).
    std::function<void(CZombieSimple&, int32_t)> m_fnSound;
    // Whether a point can be heard (a gain above 0 on the screen's mix).
    std::function<bool(const SVector3&)> m_fnAudible;
    // The point the first player's camera looks at (player 0's position by default).
    std::function<bool(SVector3*)> m_fnCameraLookAt;
    // A hit sent to a victim (message 1 to the victim by default).
    std::function<void(CZombieSimple&, CInstance_Game&, const struct SNetMsgDamage&)> m_fnSendHit;
    // A loot drop: catalogue index, count, position (message 52 to the
    // world-item manager by default).
    std::function<void(CZombieSimple&, int32_t, int32_t, const SVector3&)> m_fnDropItem;
    // Level rules read by the loot.
    std::function<bool()> m_fnIsStoryLevel;
    std::function<int32_t(int32_t)> m_fnQuestState;
    std::function<bool(int32_t)> m_fnAnyPlayerHasFlag;
    // A tower-defence barricade reports itself destroyed (its health all
    // spent); none is until the barricade kind answers.
    std::function<bool(CInstance_Game&)> m_fnObstacleDestroyed;
    // The walker is under water.
    std::function<bool(const SVector3&)> m_fnUnderWater;
    // A message to the walker's own replica on every machine (message n to
    // its own instance by default; the handler also runs here).
    std::function<void(CZombieSimple&, uint16_t, const CNetworkEventData*)> m_fnSendOwn;
    // A message to another instance (the world-item manager, a nearby NPC,
    // the projectile manager), by the world instance it names.
    std::function<void(CZombieSimple&, CInstance_Game*, uint16_t, const CNetworkEventData*)> m_fnSendTo;
    // Whether a world item still exists (a taken one does not).
    std::function<bool(int32_t)> m_fnWorldItemExists;
    // The ground height under a point (the part pieces land there); the
    // walker's own ground height by default.
    std::function<float(const SVector3&)> m_fnGroundHeight;
    // The character a hit names by its id (GetCharacterById by default).
    std::function<CCharacterMessage*(int32_t)> m_fnCharacterById;
};

// Instance messages of the walkers.
enum EZombieSimpleMessage : uint16_t
{
    e_WalkerMsgHurtSound = 3,
    e_WalkerMsgBloodSpray = 10,
    e_WalkerMsgHeadshotNoCut = 11,
    e_WalkerMsgItemLinked = 59,
    e_WalkerMsgReleaseItem = 60,
    e_WalkerMsgDetachPart = 70,
    e_WalkerMsgHeld = 71,
    e_WalkerMsgThrown = 72,
    e_WalkerMsgSetArmour = 73,
    e_WalkerMsgHelmetOff = 74,
    e_WalkerMsgJacketOff = 75,
    e_WalkerMsgFinishMove = 76,
    e_WalkerMsgFinishRestore = 77,
    e_WalkerMsgHelmetSparks = 78,
    e_WalkerMsgJacketSparks = 79,
    e_WalkerMsgArrowFalls = 80,
    e_WalkerMsgWatchFinish = 84,
    e_WalkerMsgShove = 85,
    e_WalkerMsgAlwaysRun = 88,
    e_WalkerMsgNeverRun = 89,
    e_WalkerMsgArrowBreaks = 124
};

enum EWalkerBodyPart : int32_t
{
    e_WalkerPartLeftArm = 0,
    e_WalkerPartRightArm = 1,
    e_WalkerPartChest = 2,
    e_WalkerPartHelmet = 3,
    e_WalkerPartHead = 4
};
// The material ids of the parts on the walker's model (left arm, right arm,
// chest, helmet, head), and of the jacket.
constexpr int32_t kWalkerPartMaterial[5] = {3, 2, 5, 7, 1};
constexpr int32_t kWalkerJacketMaterial = 6;

// A part that came off. With the level's physics it is a rigid body (a box
// round its mesh) flung by its impulse, which falls, tumbles and comes to
// rest on the ground; without physics it flies as a point under gravity.
struct SWalkerBodyPart
{
    bool m_bHasMesh = false;
    bool m_bDetached = false;
    bool m_bSettled = false;
    bool m_bResting = false;
    int32_t m_nMaterial = -1;
    float m_fTime = 0.0f;
    // How long the body has moved slower than the resting speeds.
    float m_fStillTime = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vVelocity = {0, 0, 0};
    SVector3 m_vAngular = {0, 0, 0};
    // The body's rotation rows as last read (the piece is drawn with them).
    float m_afRows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The body, its shape and the engine that made it (a body of an engine
    // that is gone is never touched).
    SarvelEngine::CPhysicsMeshData* m_pBody = nullptr;
    const SarvelEngine::CPhysicsEngine* m_pBodyEngine = nullptr;
    std::shared_ptr<SarvelEngine::SMeshPhysicsDesc> m_pShape;
};
// A piece rests once it has moved slower than these (units and radians per
// second) for the time; the chest settles below 30 units per second.
constexpr float kWalkerPartRestSpeed = 6.0f;
constexpr float kWalkerPartRestSpin = 0.6f;
constexpr float kWalkerPartRestTime = 0.5f;
constexpr float kWalkerChestSettleSpeed = 30.0f;

// The body part a hit takes off, by the dismemberment rules: p_nDamageType,
// whether the walker is killed, what is still on and what armour it wears,
// the hit's direction and point, the walker's position and move direction;
// p_fnRandom draws 0..n-1. Fills up to three parts and their impulses and
// returns how many; for type 10 on a kill, p_pbDelayedDeath is set.
struct SWalkerDismemberInput
{
    int32_t m_nDamageType = 0;
    bool m_bKilled = false;
    bool m_abAttached[5] = {true, true, true, true, true};
    bool m_bHelmet = false; // worn and attached
    bool m_bJacket = false;
    bool m_bArmourIgnoring = false;
    SVector3 m_vDirection = {0, 0, 0};
    SVector3 m_vPoint = {0, 0, 0};
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vMoveDirection = {1, 0, 0};
};
int32_t ChooseWalkerDismemberment(const SWalkerDismemberInput& p_rIn, int32_t (*p_fnRandom)(int32_t),
                                  int32_t p_anPart[3], SVector3 p_avImpulse[3], bool* p_pbDelayedDeath);
SZombieSimpleServices& GetZombieSimpleServices();
void ResetZombieSimpleServices();

class CZombieSimple : public CGenericNpc
{
  public:
    CZombieSimple(bool p_bWithVirtualBase, int32_t p_nVariant, int32_t p_nAppearanceSet);
    ~CZombieSimple() override;

    void Init() override;
    void Restart() override;
    void Update() override;
    const char* GetLevelClassName() const override { return "CZombieSimple"; }
    const char* GetClassName() override { return "CZombieSimple"; }

    float GetHeight() override;
    void GetLookAtPoint(SVector3* p_pOut) override;
    float GetWantedSpeed() override;
    int32_t RemapAnimationId(int32_t p_nAnim) override;
    float GetAnimationDuration(int32_t p_nMappedAnim) override;
    int32_t GetIdleAnimId() override { return 3000; }
    void GoIdle(float p_fTime) override;
    void UpdateState(int32_t p_nState) override;
    void OnStateEnter(int32_t p_nState) override;
    void ReactToTarget() override;
    void StartAttack() override;
    void OnAppeared() override;
    // A walker of a spawn volume that holds a tainted meal lies down to eat
    // at it; false when there is none.
    bool GoToSpawnerMeal();
    bool IsOutOfAi() override;
    void StartDying() override;
    // A walker whose chest came off and was not shot in the head leaves
    // blood under its spine.
    void OnKilled() override;
    // Damage taken while feeding is halved.
    float ScaleIncomingDamage(float p_fDamage) const;
    // A burning walker is neither seen nor counted as alive by the others.
    bool IsVisibleAndAlive() override;
    float GetAnimationRate(int32_t p_nAnim) override;
    // The speed the walker steers at: its smoothed current speed, so its
    // way and path follower speed up and slow down with it. False while a
    // stagger, a step, the burning run or a finishing move moves it.
    bool GetAimBone(float* p_pOut) override;
    // Whether the burning (lava) ground under a live walker sets it alight.
    virtual bool IgnitesOnBurningGround() const { return true; }
    // The flames on the walker's limbs and spine, drawn on every machine
    // while it burns.
    const SCharacterFireFx& GetFireFx() const { return m_FireFx; }

    // Burning (on the authority): a walker set fully alight (fire kind 3)
    // runs blindly for its run animation's time, then falls; the fire's
    // death ends in the burning collapse (message 87).
    void UpdateBurningRun();
    void StartBurningRun();
    void StartBurningCollapse();
    float GetCorpseTime() const { return 17.0f; }

    // Behaviour entries called by the walker's hit and message handlers.
    void Stagger(const SVector3& p_rHitDirection, int32_t p_nDamageType, int32_t p_nWeapon);
    void Stun();
    // The victim of a player's finishing move (every machine plays it): the
    // body animation, turned to the direction, until its end less 0.4 s,
    // then death credited to the finisher (the player's instance index).
    void StartFinishVictim(const SVector3& p_rDirection, int32_t p_nAnim, int32_t p_nFinisher, bool p_bFlag);
    // The move was cut short: back to the saved stagger, or idle for 1 s.
    void RestoreAfterFinishMove();
    // Watching a finishing move nearby for the given seconds.
    void WatchFinishingMove(float p_fDelay);
    // Helmet and jacket; appearance set 3 wears neither.
    void SetArmour(bool p_bHelmet, bool p_bJacket);
    // Takes a body part off with an impulse (every machine, message 70).
    // Nothing for a part already off or without a mesh; the chest of a
    // walker whose helmet is on takes the helmet with it.
    void DetachPart(int32_t p_nPart, const SVector3& p_rImpulse = {0, 0, 0});
    bool IsPartAttached(int32_t p_nPart) const { return p_nPart >= 0 && p_nPart < 5 && !m_abPartDetached[p_nPart]; }
    // Every part back on (Restart).
    void ReattachParts();
    // The flight of the parts that came off; each frame on every machine.
    void UpdateParts(float p_fTimeStep);
    // Where a piece that came off is drawn: its body's (or its point's)
    // place and rotation rows. False for a part that is on.
    bool GetPartPlacement(int32_t p_nPart, SVector3* p_pPosition, float p_afRows[9]) const;
    // The physics body of a part (made at its first detach), none without
    // the level's physics.
    SarvelEngine::CPhysicsMeshData* GetPartBody(int32_t p_nPart) const;
    // Seconds a chest at rest waits before it settles (the electric
    // zombie's settles at once).
    virtual float GetChestSettleDelay() const { return 3.0f; }
    // The part's body, made once: a box round the piece's mesh (a box of
    // the piece's usual size without it), its physics off. None without
    // the level's physics.
    SarvelEngine::CPhysicsMeshData* MakePartBody(int32_t p_nPart);
    // Simulation and collisions on or off together.
    static void SwitchPartBody(SarvelEngine::CPhysicsMeshData* p_pBody, bool p_bOn);
    // On the host: a helmet at rest becomes a world item; taken items take
    // their armour off the walker.
    void UpdateArmourItems(float p_fTimeStep);
    bool IsMaterialHidden(int32_t p_nMaterial) const
    {
        return p_nMaterial >= 0 && p_nMaterial < 32 && (m_nHiddenMaterials & (1u << p_nMaterial)) != 0;
    }
    void HidePartMesh(int32_t p_nPart);
    void SendInstanceMessageOrLocal(uint16_t p_nMessage, const CNetworkEventData* p_pPayload);

    // The skinned model of the walker's variant and appearance set (the
    // variant's first set when that body is not in the data) with the
    // variant's animation bank; false, and the level's body stays, without
    // either model.
    bool CreateModel();
    static std::string GetBodyModelPath(int32_t p_nVariant, int32_t p_nAppearanceSet);
    static std::string GetAnimBankPath(int32_t p_nVariant);
    // The model of a piece that comes off ("" when the variant has none).
    static std::string GetPartModelPath(int32_t p_nVariant, int32_t p_nPart, int32_t p_nAppearanceSet = 0);
    // This walker's own body, bank and pieces (its variant's and set's; a
    // kind with models of its own answers its own).
    virtual std::string GetOwnBodyModelPath() const { return GetBodyModelPath(m_nVariant, m_cAppearanceSet); }
    virtual std::string GetOwnAnimBankPath() const { return GetAnimBankPath(m_nVariant); }
    virtual std::string GetOwnPartModelPath(int32_t p_nPart) const
    {
        return GetPartModelPath(m_nVariant, p_nPart, m_cAppearanceSet);
    }
    // The pieces that came off are drawn with the walker.
    void UpdateVisual(uint32_t p_nFlags) override;
    SModelAnim GetModelBodyAnim() override;
    SModelAnim GetModelUpperAnim() override;
    // The model's animations and hidden materials follow the walker (every
    // frame on every machine).
    void UpdateModel();
    // The burning effect's bones on the walker's skeleton (at model making).
    void BindFireBones();
    // The flames follow the fire state, every frame on every machine.
    void UpdateFireFx();

    // Messages: the host's (damage above all) and those every machine plays.
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    // The damage of a hit (owner, alive).
    void TakeHit(const SNetMsgDamage& p_rHit);
    // The walker's animation keys: a finishing move's stronger camera shake
    // (kind 2, action 7) and the eight switches of kind 8 (byte n-1 set:
    // switch n) that take parts off during finishing moves, on the host.
    void OnAnimCustomKey(float p_fTime, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize) override;
    // Messages refused since start (a body that did not unpack or a value
    // out of range), all walkers.
    static uint32_t GetRefusedMessageCount();

    // Level saves: the 76-byte record, then (dead inside the world) the
    // corpse record of the ragdoll's pieces. A record refused whole still
    // answers the bytes it owns, so the objects after it read theirs.
    int32_t GetSaveSize() override;
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    void FillSaveRecord(SWalkerSaveRecord* p_pOut);
    void ApplySaveRecord(const SWalkerSaveRecord& p_rRecord);
    // The walker's record at the buffer's start and its corpse record at
    // p_nCorpseAt: the bytes written (p_nCorpseAt plus the corpse's), 0
    // when they do not fit.
    int32_t SaveWalkerAndCorpse(uint8_t* p_pBuffer, uint32_t p_nCapacity, uint32_t p_nCorpseAt);
    // Both read and checked before either is applied; false (nothing
    // changed) refuses them whole.
    bool RestoreWalkerAndCorpse(const uint8_t* p_pBuffer, uint32_t p_nSize, uint32_t p_nCorpseAt);
    // The bytes such a record owns, read from its own bytes.
    uint32_t GetSavedRecordSize(const uint8_t* p_pBuffer, uint32_t p_nSize, uint32_t p_nCorpseAt) const;

    // The run decision: true to run after the target, false to shamble.
    bool DecideToRun();
    // Runs or shambles after the target by the run decision.
    bool RunOrShamble();
    bool StartShambling();
    // One swing of the attack loop; true when it hit somebody.
    bool Swing();
    // A swing that landed on a victim (the electric kind shocks it).
    virtual void OnSwingLanded(CCharacterMessage& /*p_rVictim*/) {}
    // The loot of a dead walker (host or offline).
    void DropLoot() override;
    void DropWalkerLoot();
    static void DropBonusItem(CZombieSimple& p_rAt);
    // The near-camera test and the moan and groan of this frame.
    void UpdateNearCamera();
    void UpdateMoan();
    void UpdateGroan();

    // Class-wide: the moan and groan gaps for n walkers near the camera.
    static float MoanGap(int32_t p_nNearCamera);
    static float GroanGap(int32_t p_nNearCamera);
    // The approach spread for n walkers on the same target.
    static float ApproachSpread(int32_t p_nSameTarget);
    // Drop percentages; a change after the decks exist is refused and reported.
    static void SetCustomDropAmmo(int32_t p_nPercent);
    static void SetCustomDropFabric(int32_t p_nPercent);
    static void SetDropPercents(int32_t p_nAmmo, int32_t p_nFabric);
    // Frees the shared decks and forgets every walker (level close).
    static void ReleaseClassData();
    static CZombieSimple* GetFirstWalker();
    static int32_t GetNearCameraLast();
    static float GetLastMoanTime();
    static float GetLastGroanTime();
    static bool HaveDecks();
    // A shared deck; none before the first walker's Init or after level close.
    // The drop and fabric decks are made at their first use.
    static Npc::CBoolDeck* GetDeck(EWalkerDeck p_eDeck);
    // The deck this walker draws from: the walkers' shared one (a kind with
    // decks of its own answers its own).
    virtual Npc::CBoolDeck* GetOwnDeck(EWalkerDeck p_eDeck) { return GetDeck(p_eDeck); }

    int32_t m_nVariant = 0;
    int8_t m_cAppearanceSet = 0;
    float m_fAttackClock = 0.0f;
    float m_fAttackDuration = 1.9f;
    int32_t m_nMissedSwings = 0;
    float m_fRunSwitchTimer = 0.0f;
    float m_fLastHurtSoundTime = -1.0f;
    float m_fMoanTimer = 0.0f;
    float m_fGroanTimer = 0.0f;
    bool m_bGiveUp = false;
    float m_fUpperWeight = 0.0f;
    int32_t m_nUpperAnim = -1; // the upper-body layer's animation, -1 idle
    float m_fIdleTimer = 0.0f;
    float m_fStepTimer = 0.0f;
    float m_fApproachOffset = 0.0f;
    float m_fApproachOffsetTimer = 0.0f;
    bool m_bApproachReached = false;
    bool m_abPartDetached[5] = {false, false, false, false, false};
    SWalkerBodyPart m_aParts[5];
    uint32_t m_nHiddenMaterials = 0;
    int32_t m_nHelmetItem = -1;
    int32_t m_nJacketItem = -1;
    bool m_bHelmetIsItem = false;
    bool m_bBloodSent = false;
    bool m_bHeadshotKill = false;
    float m_fArmourCheckTimer = 0.0f;
    // A type-10 kill: the walker stands this long, then kills itself.
    float m_fDelayedDeathTimer = 0.0f;
    int32_t m_nDelayedKiller = -1;
    // Arrows stuck in the walker by kind (fire, plain, normal, feather).
    int32_t m_anStuckArrows[4] = {0, 0, 0, 0};
    // Placed by a level object: the soldier variant it places wears its helmet.
    bool m_bPlacedByLevel = false;
    bool m_bHelmet = false;
    bool m_bJacket = false;
    float m_fSlowTimer = 0.0f;
    float m_fStunFidgetTimer = 0.0f;
    bool m_bStunned = false;
    bool m_bAlwaysRun = false;
    bool m_bNeverRun = false;
    bool m_bNearCamera = false;
    bool m_bLootDropped = false;
    int32_t m_nStaggerReaction = -1;
    SVector3 m_vFinishTarget = {0, 0, 0};
    float m_fFinishTime = 0.0f;
    int32_t m_nFinisher = -1;
    bool m_bFinishFlag = false;
    // The stagger a finishing move interrupted (its animation and timer).
    bool m_bHasSavedPose = false;
    int32_t m_nSavedAnim = -1;
    float m_fSavedAnimClock = 0.0f;
    float m_fSavedStateTimer = 0.0f;
    SObstacleProbe m_Probe;
    CInstance_Game* m_pObstacle = nullptr;
    // The burning run's speed factor (1.0-1.7), applied to its animation.
    float m_fBurnRunFactor = 1.0f;
    CZombieSimple* m_pNextWalker = nullptr;
    bool m_bModelMade = false;
    int32_t m_nSpineBone = -1;
    SCharacterFireFx m_FireFx;
    uint32_t m_nShownHiddenMaterials = ~0u;
    CSarvelInstanceGame* m_apPartModels[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

void RegisterZombieSimple();
