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

#include "game/npc/generic_npc.h"
#include "game/npc/obstacle_probe.h"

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
};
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
    bool IsOutOfAi() override;
    void StartDying() override;
    // Damage taken while feeding is halved.
    float ScaleIncomingDamage(float p_fDamage) const;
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
    void DetachPart(int32_t p_nPart) { if (p_nPart >= 0 && p_nPart < 5) m_abPartDetached[p_nPart] = true; }
    bool IsPartAttached(int32_t p_nPart) const { return p_nPart >= 0 && p_nPart < 5 && !m_abPartDetached[p_nPart]; }

    // The run decision: true to run after the target, false to shamble.
    bool DecideToRun();
    // Runs or shambles after the target by the run decision.
    bool RunOrShamble();
    bool StartShambling();
    // One swing of the attack loop; true when it hit somebody.
    bool Swing();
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
    CZombieSimple* m_pNextWalker = nullptr;
};

void RegisterZombieSimple();
