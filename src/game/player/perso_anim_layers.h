// The player's animation layers: what each of the body's layers plays each
// frame and with what weight. The base layer (0) carries the idle, the walk
// and the air; the run (layer 1) is blended over the walk by speed; layers
// 2-8 carry the aim poses while aiming; layers 11-13 carry a throw and let
// the thrown item go at its moment. Animation ids come from the action table
// (perso_anim_table.h) for the weapon in hand.
#pragma once

#include <cstdint>

#include "game/player/perso_anim_table.h"
#include "platform/vector3.h"

namespace SarvelEngine
{
class CSarvelAnimPlayer;
}

// The splash of stepping into water: a short stumble with the arms out for
// balance, played once over the body on the upper-body layer (whose keys
// reach the player: the clip's splash key throws the water up). It has no
// action of its own in the action table; every character's animation bank
// holds it after the throws.
constexpr int32_t kPersoAnimWaterSplash = 634;
constexpr float kPersoWaterSplashWeight = 0.7f;

// Layer numbers of the player's body.
enum EPersoAnimLayer : int32_t
{
    e_PersoLayerBase = 0,
    e_PersoLayerRun = 1,
    e_PersoLayerAimForward = 2,
    e_PersoLayerAimBackward = 3,
    e_PersoLayerAimSide = 4,
    e_PersoLayerAimOtherSide = 5,
    e_PersoLayerAimStraight = 6,
    e_PersoLayerAimUp = 7,
    e_PersoLayerAimDown = 8,
    e_PersoLayerUpperBody = 9,
    e_PersoLayerFuelStage = 10,
    e_PersoLayerThrowStraight = 11,
    e_PersoLayerThrowUp = 12,
    e_PersoLayerThrowDown = 13,
    e_PersoLayerCount = 14
};

// What the layer logic asks of an animation player (the render instance's,
// or a recorder in tests).
class IPersoAnimLayers
{
  public:
    virtual ~IPersoAnimLayers() = default;
    virtual int32_t GetLayerAnim(int32_t p_nLayer) const = 0;
    virtual bool IsLayerLooping(int32_t p_nLayer) const = 0;
    virtual void PlayLooped(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight) = 0;
    virtual void PlayOnce(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight) = 0;
    virtual void QueueLooped(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight) = 0;
    virtual void QueueOnce(int32_t, float, int32_t, float) {}
    virtual int32_t GetNextQueuedAnim(int32_t p_nLayer) const = 0;
    virtual void ResetLayer(int32_t p_nLayer) = 0;
    virtual float GetLayerWeight(int32_t p_nLayer) const = 0;
    virtual void SetLayerWeight(int32_t p_nLayer, float p_fWeight) = 0;
    virtual float GetLayerSpeed(int32_t p_nLayer) const = 0;
    virtual void SetLayerSpeed(int32_t p_nLayer, float p_fSpeed) = 0;
    virtual float GetLayerPhase(int32_t p_nLayer) const = 0;
    virtual void SetLayerPhase(int32_t p_nLayer, float p_fPhase) = 0;
    virtual void SetLayerTime(int32_t p_nLayer, float p_fTime) = 0;
    // 0 for an animation the player does not have.
    virtual float GetAnimDuration(int32_t p_nAnim) const = 0;
};

// The render instance's animation player behind IPersoAnimLayers.
class CPersoAnimPlayerLayers : public IPersoAnimLayers
{
  public:
    explicit CPersoAnimPlayerLayers(SarvelEngine::CSarvelAnimPlayer* p_pPlayer = nullptr)
        : m_pPlayer(p_pPlayer)
    {
    }
    void Bind(SarvelEngine::CSarvelAnimPlayer* p_pPlayer) { m_pPlayer = p_pPlayer; }
    SarvelEngine::CSarvelAnimPlayer* Get() const { return m_pPlayer; }

    int32_t GetLayerAnim(int32_t p_nLayer) const override;
    bool IsLayerLooping(int32_t p_nLayer) const override;
    void PlayLooped(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight) override;
    void PlayOnce(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight) override;
    void QueueLooped(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight) override;
    void QueueOnce(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight) override;
    int32_t GetNextQueuedAnim(int32_t p_nLayer) const override;
    void ResetLayer(int32_t p_nLayer) override;
    float GetLayerWeight(int32_t p_nLayer) const override;
    void SetLayerWeight(int32_t p_nLayer, float p_fWeight) override;
    float GetLayerSpeed(int32_t p_nLayer) const override;
    void SetLayerSpeed(int32_t p_nLayer, float p_fSpeed) override;
    float GetLayerPhase(int32_t p_nLayer) const override;
    void SetLayerPhase(int32_t p_nLayer, float p_fPhase) override;
    void SetLayerTime(int32_t p_nLayer, float p_fTime) override;
    float GetAnimDuration(int32_t p_nAnim) const override;

  private:
    SarvelEngine::CSarvelAnimPlayer* m_pPlayer;
};

// The frame's facts the layers read of the character.
struct SPersoLayerInput
{
    float m_fDeltaTime = 0.0f;
    int32_t m_nState = 0;
    bool m_bIsPlayer = true;
    // The horizontal speed this frame (units/s).
    float m_fFrameSpeed = 0.0f;
    bool m_bAiming = false;
    // The fall controller's state (2 grounded) and its ground-start flag.
    int32_t m_nFallState = 2;
    bool m_bGroundStart = false;
    // The movement controller's walk phase (0 standing still).
    int32_t m_nWalkPhase = 0;
    bool m_bMoveInputHeld = false;
    // For the fall states: the character already stands on ground, the
    // height of the fall so far, the speed ratio and tuning entry 30.
    bool m_bOnGround = true;
    float m_fFallHeight = 0.0f;
    float m_fSpeedRatio = 0.0f;
    float m_fSoftLandingHeight = 230.0f;
    // The stick's direction against the camera: whether it gives one, its
    // dot product with the camera's horizontal forward, and its angle to the
    // camera's side axis (radians).
    bool m_bStickDirection = false;
    float m_fStickForwardDot = 0.0f;
    float m_fStickSideAngle = 0.0f;
    // Tuning: the smoothing rate's entry 6, the walk/run thresholds (entries
    // 41, 42) and the hurt run threshold.
    float m_fSpeedRate = 350.0f;
    float m_fWalkLow = 139.0f;
    float m_fWalkHigh = 350.0f;
    float m_fHurtHigh = 262.5f;
    // The debug speed option raises the run threshold to 350.
    bool m_bDebugSpeed = false;
    // The weapon class in hand and health, for the action table.
    SPersoAnimQuery m_Query;
    // The item being thrown is a bait (its own throw set).
    bool m_bThrowingBait = false;
    // The weapons ask for the shoot poses (a shot fired, a boomerang thrown).
    bool m_bShootTrigger = false;
    // The player's feet are under the water's surface.
    bool m_bFeetInWater = false;
};

// When a thrown item leaves the hand: this long after the throw request.
constexpr float kPersoThrowReleaseTime = 0.66f;

// The velocity a thrown item leaves the hand with: along the horizontal
// facing, faster and higher the more the throw looks up (throw-down
// fraction, -1 looking up .. 1 looking down as the aim's).
SVector3 GetPersoThrowVelocity(const SVector3& p_rFacing, float p_fThrowDownFraction);

// The layers' state that lives with each character (the direction-weight
// smoothers are per character, so that two players never share them).
class CPersoAnimLayerLogic
{
  public:
    void Reset();
    // The frame's update of every layer (the states that move the body on
    // foot run the locomotion).
    void Update(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);

    // Parts of the frame, callable alone.
    void UpdateLocomotion(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);
    bool UpdateGround(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);
    void UpdateWalkRunBlend(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);
    void UpdateIdle(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);
    bool UpdateAir(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);
    void UpdateAimLayers(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);
    // The throw layers: the throw's three pitch poses, its blend, and the
    // moment the item leaves the hand (m_bReleaseNow for that frame).
    void UpdateThrowLayers(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);
    // A throw of the item, refused (false) while a throw blend runs or for
    // a negative item.
    bool RequestThrow(int32_t p_nItem);
    // A throw is playing (its timer or blend above 0).
    bool IsThrowing() const { return m_fThrowTimer > 0.0f || m_fThrowBlend > 0.0f; }
    // The thrown item is still in the hand: from the request to its release.
    bool HoldsThrownItem() const { return m_bThrowRequested || m_bThrowPending; }
    // The run layer keeps step with the walk: its time is its duration
    // times the base layer's phase.
    void SyncLayers(IPersoAnimLayers& p_rLayers) const;
    // Stepping into water on foot plays the splash once (not while aiming,
    // nor over an action the upper-body layer plays); the first frame only
    // learns where the feet are. True when it started this frame.
    bool UpdateWaterSplash(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn);

    int32_t GetAction(const SPersoLayerInput& p_rIn, int32_t p_nAction) const
    {
        return LookUpPersoActionAnim(p_rIn.m_Query, p_nAction);
    }

    float m_fSmoothedSpeed = 0.0f;
    bool m_bWalking = false;
    int32_t m_nForcedLocomotionAction = -1;
    float m_fIdleTime = 0.0f;
    // The state timer of the per-frame logic: grows while standing idle.
    float m_fStateTimer = 0.0f;
    float m_fLandingLockTime = 0.0f;
    bool m_bAirLoop = false;
    float m_fAimBlend = 0.0f;
    float m_fMoveBlend = 0.0f;
    float m_fMoveBlendTarget = 0.0f;
    float m_afDirectionWeights[4] = {};
    float m_afSavedWeights[4] = {};
    float m_afSmoothedWeights[4] = {};
    float m_fAimDownFraction = 0.0f;
    bool m_bRunPlayedThisFrame = false;
    // Set by a landing: the movement controller's walk speed goes to 0.
    bool m_bStopWalkRequest = false;

    // The throw. The released flag is each character's own, so that two
    // players throwing in the same frame both let go of their items.
    float m_fThrowTimer = 0.0f;
    float m_fThrowBlend = 0.0f;
    float m_fThrowElapsed = 0.0f;
    int32_t m_nThrownItem = -1;
    bool m_bThrowRequested = false;
    bool m_bThrowReleased = false;
    // Requested and not yet let go.
    bool m_bThrowPending = false;
    float m_fThrowDownFraction = 0.0f;
    // This frame the item leaves the hand (the character launches it).
    bool m_bReleaseNow = false;
    // This frame a throw ended: the aim pitch goes back to 0.
    bool m_bThrowEndedNow = false;
    // This frame the shoot poses started (the trigger is taken): their
    // duration, the time they play; below 0 when none started.
    float m_fShootPosesStarted = -1.0f;
    // The time the shoot poses still play on the aim-pitch layers.
    float m_fShootPoseTime = 0.0f;
    // Where the feet were last frame: -1 not known yet, 0 dry, 1 in water.
    int32_t m_nFeetInWater = -1;
    int32_t m_nWaterSplashes = 0;
};

// The aim pose set of a hand class: base, straight, up, down, shoot
// straight, shoot up, shoot down, forward, backward, side, other side.
struct SPersoAimSet
{
    int32_t m_anAnims[11];
};
SPersoAimSet GetPersoAimSet(const SPersoAnimQuery& p_rQuery);

// The torso's heading, turned toward its target: the step, the turn taken
// the other way round when the short way passes behind the facing, the
// clamp to 1.884 rad of the facing (none in state 3); headings in [0, 2 pi).
float TurnPersoTorso(float p_fTorso, float p_fTarget, float p_fFacing, float p_fDeltaTime, bool p_bClamp);
