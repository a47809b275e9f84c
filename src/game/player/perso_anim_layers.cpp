/*
 * Decides what each animation layer of a character plays in a frame. CPersoAnimLayerLogic works
 * only through the IPersoAnimLayers interface, and CPersoAnimPlayerLayers passes those calls on to
 * the render instance's player. Update handles the base layer first, then aiming, throwing and the
 * water splash, and finally clears or synchronises the run layer, so later steps build on weights
 * and phases set by earlier ones. Blends and timers live in members and carry over between frames.
 * Two free functions compute a throw's velocity and the turn of the torso.
 */
#include "game/player/perso_anim_layers.h"

#include <algorithm>
#include <cmath>

#include "scene/animation/animation_player.h"

using SarvelEngine::CSarvelAnimPlayer;

// ---- the render instance's player ----

int32_t CPersoAnimPlayerLayers::GetLayerAnim(int32_t p_nLayer) const
{
    // -1 stands for an empty layer, so without a player every layer looks empty to the logic.
    return m_pPlayer != nullptr ? m_pPlayer->GetLayerAnim(p_nLayer) : -1;
}

bool CPersoAnimPlayerLayers::IsLayerLooping(int32_t p_nLayer) const
{
    const SarvelEngine::SAnimQueueEntry* pEntry =
        m_pPlayer != nullptr ? m_pPlayer->GetLayerEntry(p_nLayer) : nullptr;
    return pEntry != nullptr && pEntry->m_bLoop != 0;
}

void CPersoAnimPlayerLayers::PlayLooped(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight)
{
    // Calls without a player are dropped, so the logic can run before or without a render
    // instance.
    if (m_pPlayer != nullptr)
        m_pPlayer->PlayLooped(p_nAnim, p_fSpeed, p_nLayer, -1, p_fWeight);
}

void CPersoAnimPlayerLayers::PlayOnce(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight)
{
    if (m_pPlayer != nullptr)
        m_pPlayer->PlayOnce(p_nAnim, p_fSpeed, p_nLayer, -1, p_fWeight);
}

void CPersoAnimPlayerLayers::QueueLooped(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight)
{
    if (m_pPlayer != nullptr)
        m_pPlayer->QueueLooped(p_nAnim, p_fSpeed, p_nLayer, -1, p_fWeight);
}

void CPersoAnimPlayerLayers::QueueOnce(int32_t p_nAnim, float p_fSpeed, int32_t p_nLayer, float p_fWeight)
{
    if (m_pPlayer != nullptr)
        m_pPlayer->QueueOnce(p_nAnim, p_fSpeed, p_nLayer, -1, p_fWeight);
}

int32_t CPersoAnimPlayerLayers::GetNextQueuedAnim(int32_t p_nLayer) const
{
    return m_pPlayer != nullptr ? m_pPlayer->GetNextQueuedAnim(p_nLayer) : -1;
}

void CPersoAnimPlayerLayers::ResetLayer(int32_t p_nLayer)
{
    if (m_pPlayer != nullptr)
        m_pPlayer->ResetLayer(p_nLayer);
}

float CPersoAnimPlayerLayers::GetLayerWeight(int32_t p_nLayer) const
{
    return m_pPlayer != nullptr ? m_pPlayer->GetLayerWeight(p_nLayer) : 0.0f;
}

void CPersoAnimPlayerLayers::SetLayerWeight(int32_t p_nLayer, float p_fWeight)
{
    // The player takes the value first and the layer second, the reverse of this interface.
    // Swapped arguments would still compile, as int and float convert silently.
    if (m_pPlayer != nullptr)
        m_pPlayer->SetLayerWeight(p_fWeight, p_nLayer);
}

float CPersoAnimPlayerLayers::GetLayerSpeed(int32_t p_nLayer) const
{
    return m_pPlayer != nullptr ? m_pPlayer->GetLayerSpeed(p_nLayer) : 0.0f;
}

void CPersoAnimPlayerLayers::SetLayerSpeed(int32_t p_nLayer, float p_fSpeed)
{
    if (m_pPlayer != nullptr)
        m_pPlayer->SetLayerSpeed(p_fSpeed, p_nLayer);
}

float CPersoAnimPlayerLayers::GetLayerPhase(int32_t p_nLayer) const
{
    return m_pPlayer != nullptr ? m_pPlayer->GetLayerPhase(p_nLayer) : 0.0f;
}

void CPersoAnimPlayerLayers::SetLayerPhase(int32_t p_nLayer, float p_fPhase)
{
    if (m_pPlayer != nullptr)
        m_pPlayer->SetLayerPhase(p_fPhase, p_nLayer);
}

void CPersoAnimPlayerLayers::SetLayerTime(int32_t p_nLayer, float p_fTime)
{
    if (m_pPlayer != nullptr)
        m_pPlayer->SetLayerTime(p_fTime, p_nLayer);
}

float CPersoAnimPlayerLayers::GetAnimDuration(int32_t p_nAnim) const
{
    // An unknown animation has duration 0. Callers count on that: the walk and run blend then uses
    // a ratio of 1, and a throw ends early but still releases its item.
    if (m_pPlayer == nullptr || m_pPlayer->FindAnimSet(p_nAnim) == nullptr)
        return 0.0f;
    return m_pPlayer->GetAnimDuration(p_nAnim);
}

// ---- layer logic ----

namespace
{

// Slightly less than a true full turn. The heading helpers and TurnPersoTorso share this value, so
// their wraps agree with each other.
constexpr float kTwoPi = 6.28f;

bool IsLocomotionState(int32_t p_nState)
{
    // The states in which UpdateLocomotion picks the base layer. The water splash is limited to
    // them too.
    return p_nState == 0 || p_nState == 11 || p_nState == 14 || p_nState == 15 || p_nState == 16;
}

void LoopOn(IPersoAnimLayers& p_rLayers, int32_t p_nAnim, int32_t p_nLayer, float p_fWeight)
{
    // Safe to call each frame: an animation already looping only gets its new weight, and no new
    // play request that would start it over.
    if (p_rLayers.GetLayerAnim(p_nLayer) != p_nAnim || !p_rLayers.IsLayerLooping(p_nLayer))
        p_rLayers.PlayLooped(p_nAnim, 1.0f, p_nLayer, p_fWeight);
    else
        p_rLayers.SetLayerWeight(p_nLayer, p_fWeight);
}

float WrapHeading(float p_fAngle)
{
    if (!std::isfinite(p_fAngle))
        return 0.0f;
    // fmod keeps the sign of its input, so a negative angle needs a turn added: -1 becomes 5.28.
    p_fAngle = std::fmod(p_fAngle, kTwoPi);
    if (p_fAngle < 0.0f)
        p_fAngle += kTwoPi;
    return p_fAngle;
}

// Signed shortest turn from a to b, in (-pi, pi].
float SignedTurn(float p_fFrom, float p_fTo)
{
    // From 6 to 0.2 the plain difference is -5.8, which becomes a turn of +0.48 across the wrap.
    float d = std::fmod(p_fTo - p_fFrom, kTwoPi);
    if (d > kTwoPi * 0.5f)
        d -= kTwoPi;
    else if (d <= -kTwoPi * 0.5f)
        d += kTwoPi;
    return d;
}

} // namespace

// Assigning a fresh object resets new members as well, as long as they have an initialiser.
void CPersoAnimLayerLogic::Reset()
{
    *this = CPersoAnimLayerLogic();
}

void CPersoAnimLayerLogic::Update(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    // These two flags describe a single frame and are raised again below when they apply.
    m_bRunPlayedThisFrame = false;
    m_bStopWalkRequest = false;
    if (m_fLandingLockTime > 0.0f)
        m_fLandingLockTime = std::max(0.0f, m_fLandingLockTime - p_rIn.m_fDeltaTime);
    m_nForcedLocomotionAction = m_nForcedLocomotionAction >= 0 ? m_nForcedLocomotionAction : -1;
    if (IsLocomotionState(p_rIn.m_nState))
        UpdateLocomotion(p_rLayers, p_rIn);
    // Runs in every state, not just locomotion, so that aim poses still fade out when the
    // character leaves those states.
    UpdateAimLayers(p_rLayers, p_rIn);
    // After the aim layers, because it reuses the movement weights they have just smoothed.
    UpdateThrowLayers(p_rLayers, p_rIn);
    UpdateWaterSplash(p_rLayers, p_rIn);
    // The run layer shows only what this frame's blend chose (the evade
    // states keep theirs).
    if (!m_bRunPlayedThisFrame && p_rIn.m_nState != 9 && p_rIn.m_nState != 10 &&
        p_rLayers.GetLayerAnim(e_PersoLayerRun) != -1)
        p_rLayers.ResetLayer(e_PersoLayerRun);
    // Last, once the base layer's phase and the run layer's weight are settled for this frame.
    SyncLayers(p_rLayers);
    // Forced for one frame only.
    m_nForcedLocomotionAction = -1;
}

bool CPersoAnimLayerLogic::UpdateWaterSplash(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    const int32_t nWas = m_nFeetInWater;
    // Stored before the tests below, so stepping into water while aiming uses up the entry and no
    // late splash plays when the aim ends.
    m_nFeetInWater = p_rIn.m_bFeetInWater ? 1 : 0;
    if (nWas != 0 || !p_rIn.m_bFeetInWater)
        return false;
    // The splash needs the upper body layer to itself, so anything already playing there wins.
    if (!IsLocomotionState(p_rIn.m_nState) || p_rIn.m_bAiming || IsThrowing() ||
        p_rLayers.GetLayerAnim(e_PersoLayerUpperBody) != -1)
        return false;
    p_rLayers.PlayOnce(kPersoAnimWaterSplash, 1.0f, e_PersoLayerUpperBody, kPersoWaterSplashWeight);
    ++m_nWaterSplashes;
    return true;
}

void CPersoAnimLayerLogic::UpdateLocomotion(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    const bool bGrounded = p_rIn.m_nFallState == 2;
    bool bStanding;
    if (bGrounded)
    {
        bStanding = UpdateGround(p_rLayers, p_rIn);
        // Written on the ground only, so a jump keeps the earlier value for the speed test at
        // landing.
        m_bWalking = !bStanding;
    }
    else
        bStanding = UpdateAir(p_rLayers, p_rIn);
    if (bStanding && bGrounded)
        UpdateIdle(p_rLayers, p_rIn);
    else
    {
        // Moving or being airborne restarts both idle timers, so the long idle counts from the
        // moment the character stands still.
        m_fIdleTime = 0.0f;
        m_fStateTimer = 0.0f;
    }
    // Held input resets them as well, even while the speed is still too low to count as walking.
    if (p_rIn.m_bMoveInputHeld)
    {
        m_fStateTimer = 0.0f;
        m_fIdleTime = 0.0f;
    }
}

bool CPersoAnimLayerLogic::UpdateGround(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    const float fSpeed = p_rIn.m_fFrameSpeed;
    // Starting takes more speed than stopping, which keeps the pose from flickering near the
    // limit: at speed 8 a walking character keeps walking and a standing one stays still. Aiming
    // skips both tests.
    if (!p_rIn.m_bAiming && fSpeed < 4.0f)
    {
        m_bWalking = false;
        return true;
    }
    if (!p_rIn.m_bAiming && fSpeed <= 12.0f && !m_bWalking)
        return true;
    if (p_rIn.m_nWalkPhase == 0)
    {
        // The next walk then builds up its blend from zero instead of the speed of the last one.
        m_fSmoothedSpeed = 0.0f;
        return true;
    }
    if (m_nForcedLocomotionAction >= 0)
    {
        LoopOn(p_rLayers, GetAction(p_rIn, m_nForcedLocomotionAction), e_PersoLayerBase, 1.0f);
        return true;
    }
    UpdateWalkRunBlend(p_rLayers, p_rIn);
    return false;
}

void CPersoAnimLayerLogic::UpdateWalkRunBlend(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    // While aiming, UpdateAimLayers puts its own pose on the base layer and shows the steps on the
    // direction layers.
    if (p_rIn.m_bAiming)
        return;
    int32_t nWalk = GetAction(p_rIn, kPersoActionWalk);
    int32_t nRun = GetAction(p_rIn, kPersoActionRun);
    float fLow = p_rIn.m_fWalkLow;
    float fHigh = p_rIn.m_bDebugSpeed ? 350.0f : p_rIn.m_fWalkHigh;
    if (IsPersoHurt(p_rIn.m_Query))
    {
        nWalk = kPersoAnimWoundedWalk;
        nRun = kPersoAnimWoundedRun;
        fLow = 70.0f;
        fHigh = p_rIn.m_fHurtHigh;
    }
    // The divisions below need a positive low speed and a gap up to the high one. A low of 200
    // with a high of 150 becomes 200 and 201.
    if (!(fHigh > fLow) || !(fLow > 0.0f))
        fHigh = fLow + 1.0f, fLow = std::max(fLow, 1.0f);
    if (p_rLayers.GetLayerAnim(e_PersoLayerBase) != nWalk || !p_rLayers.IsLayerLooping(e_PersoLayerBase))
    {
        // The phase is carried over to the new walk animation, so the stride goes on from the same
        // point instead of its start.
        const float fPhase = p_rLayers.GetLayerPhase(e_PersoLayerBase);
        p_rLayers.PlayLooped(nWalk, 1.0f, e_PersoLayerBase, 1.0f);
        p_rLayers.SetLayerPhase(e_PersoLayerBase, fPhase);
    }
    m_fSmoothedSpeed = MoveFloatTowards(m_fSmoothedSpeed, p_rIn.m_fFrameSpeed, p_rIn.m_fSpeedRate * 2.0f,
                                        p_rIn.m_fDeltaTime);
    // Never zero, so the playback rate stays above 0 even before the smoothed speed has risen.
    const float s = m_fSmoothedSpeed > 0.0f ? m_fSmoothedSpeed : 0.1f;
    const float fWalkDuration = p_rLayers.GetAnimDuration(nWalk);
    const float fRunDuration = p_rLayers.GetAnimDuration(nRun);
    // How much faster the walk must play to last as long as the run: 1.2 seconds over 0.8 gives
    // 1.5.
    const float fDurations =
        fWalkDuration > 0.0f && fRunDuration > 0.0f ? fWalkDuration / fRunDuration : 1.0f;
    float fRate;
    if (s < fLow)
        fRate = s / fLow;
    else
    {
        // With speeds 100 and 300 and a ratio of 1.5, speed 50 plays the walk alone at rate 0.5,
        // speed 200 shows half the run at 1.25, and speed 450 shows all of it at 2.25. At 300 both
        // formulas give 1.5, so the rate has no jump.
        const float D = s >= fHigh ? 1.0f : (s - fLow) / (fHigh - fLow);
        fRate = s >= fHigh ? fDurations * s / fHigh : (fDurations - 1.0f) * D + 1.0f;
        LoopOn(p_rLayers, nRun, e_PersoLayerRun, D);
        p_rLayers.SetLayerSpeed(e_PersoLayerRun, fRate);
        // Tells Update to keep the run layer. Below the low speed it stays false, and the layer is
        // cleared.
        m_bRunPlayedThisFrame = true;
    }
    p_rLayers.SetLayerSpeed(e_PersoLayerBase, fRate);
}

void CPersoAnimLayerLogic::UpdateIdle(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    // An idle started now would replace the landing animation on the base layer, so nothing
    // happens until the lock has run out.
    if (m_fLandingLockTime > 0.0f)
        return;
    m_fIdleTime += p_rIn.m_fDeltaTime;
    const int32_t nUpper = p_rLayers.GetLayerAnim(e_PersoLayerUpperBody);
    if (nUpper >= 0 && (nUpper == GetAction(p_rIn, 8059) || nUpper == GetAction(p_rIn, 8060) ||
                        nUpper == GetAction(p_rIn, 8061)))
    {
        if (!p_rIn.m_bAiming && p_rLayers.GetLayerAnim(e_PersoLayerBase) != nUpper)
        {
            // The upper body's animation is copied to the base layer with the same speed and
            // phase, so the legs move in step with it. Once the base layer has it, this is not
            // repeated.
            p_rLayers.PlayOnce(nUpper, p_rLayers.GetLayerSpeed(e_PersoLayerUpperBody), e_PersoLayerBase,
                               1.0f);
            p_rLayers.SetLayerPhase(e_PersoLayerBase, p_rLayers.GetLayerPhase(e_PersoLayerUpperBody));
        }
        // No idle is chosen in the meantime, and the long idle's timer stands still.
        return;
    }
    if (p_rIn.m_bAiming)
        return;
    // Only the player changes to the long idle, after more than four seconds; other characters
    // keep the short one.
    m_fStateTimer += p_rIn.m_fDeltaTime;
    const int32_t nIdle =
        GetAction(p_rIn, p_rIn.m_bIsPlayer && m_fStateTimer > 4.0f ? kPersoActionIdleLong : kPersoActionIdle);
    LoopOn(p_rLayers, nIdle, e_PersoLayerBase, 1.0f);
    // An idle that was already looping keeps its layer speed otherwise, so it is put back to 1.
    p_rLayers.SetLayerSpeed(e_PersoLayerBase, 1.0f);
}

// Returns false on every path, so the caller never chooses an idle in the air.
bool CPersoAnimLayerLogic::UpdateAir(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    int32_t nAnim = -1;
    switch (p_rIn.m_nFallState)
    {
    case 0:
        m_bAirLoop = false;
        nAnim = GetAction(p_rIn, kPersoActionAirborne);
        break;
    case 4:
        nAnim = GetAction(p_rIn, kPersoActionAirborne);
        break;
    case 1:
        m_bAirLoop = false;
        nAnim = 10;
        break;
    case 3:
        // Touching the ground while moving picks by speed ratio. Otherwise the fall height
        // decides: with a soft height of 200, a fall of less than 150 plays 14 and a longer one
        // the landing action.
        if (p_rIn.m_bOnGround)
        {
            if (p_rIn.m_nWalkPhase == 2)
                nAnim = p_rIn.m_fSpeedRatio >= 0.6f ? 7 : 8;
            else
                nAnim = p_rIn.m_fSoftLandingHeight * 0.75f > p_rIn.m_fFallHeight
                            ? 14
                            : GetAction(p_rIn, kPersoActionLanding);
        }
        else if (m_bAirLoop)
            nAnim = 10;
        else if (p_rIn.m_bGroundStart)
        {
            const int32_t nStart = GetAction(p_rIn, kPersoActionJumpStart);
            const int32_t nLoop = GetAction(p_rIn, kPersoActionAirborne);
            const int32_t nNow = p_rLayers.GetLayerAnim(e_PersoLayerBase);
            // The jump's start plays once and the airborne loop is queued behind it. Either one on
            // the layer means the sequence is under way and must not start again.
            if (nNow != nStart && nNow != nLoop)
            {
                p_rLayers.PlayOnce(nStart, 1.0f, e_PersoLayerBase, 1.0f);
                p_rLayers.QueueLooped(nLoop, 1.0f, e_PersoLayerBase, 1.0f);
            }
            // Leaves before the common end of the function, whose play call would replace the
            // start and its queued loop.
            return false;
        }
        else
            nAnim = GetAction(p_rIn, kPersoActionAirborne);
        break;
    case 5:
        nAnim = GetAction(p_rIn, kPersoActionLanding);
        // Holds back the idle for nearly the whole landing: a landing of one second locks it for
        // 0.99. The lock is set again on each update in this state.
        m_fLandingLockTime = p_rLayers.GetAnimDuration(nAnim) * 0.99f;
        m_bAirLoop = false;
        m_bStopWalkRequest = true;
        break;
    default:
        return false;
    }
    // A single play compares only the animation, so it is not restarted while the layer still
    // reports it.
    if (m_bAirLoop)
        LoopOn(p_rLayers, nAnim, e_PersoLayerBase, 1.0f);
    else if (p_rLayers.GetLayerAnim(e_PersoLayerBase) != nAnim)
        p_rLayers.PlayOnce(nAnim, 1.0f, e_PersoLayerBase, 1.0f);
    p_rLayers.SetLayerSpeed(e_PersoLayerBase, 1.0f);
    return false;
}

// UpdateAimLayers depends on the order of the eleven entries: 0 is the base pose, 1 to 3 aim
// straight, up and down, 4 to 6 are the shoot poses for the same three layers, and 7 to 10 are the
// steps on the four direction layers.
SPersoAimSet GetPersoAimSet(const SPersoAnimQuery& p_rQuery)
{
    // A boomerang in flight overrides the hand class, so the set follows the throw and not what
    // the hand holds.
    const int32_t nClass = p_rQuery.m_bBoomerangOut ? 7 : p_rQuery.m_nHandClass;
    switch (nClass)
    {
    case 0:
        // Without automatic fire, class 0 leaves the switch and takes the last set, which the
        // default shares.
        if (p_rQuery.m_bAutoFire)
            return {{604, 604, 603, 605, 607, 606, 608, 609, 610, 612, 611}};
        break;
    case 1:
    case 4:
        return {{543, 543, 542, 544, 546, 545, 547, 548, 549, 551, 550}};
    case 2:
        if (p_rQuery.m_bCrossbow)
            return {{615, 615, 614, 616, 618, 617, 619, 620, 621, 623, 622}};
        return {{553, 553, 552, 554, 556, 555, 557, 558, 559, 561, 560}};
    case 3:
        // This class has one animation for straight, up and down, so its pose does not change with
        // the aim's height.
        return {{592, 592, 592, 592, 600, 600, 600, 593, 594, 596, 595}};
    case 5:
        return {{583, 583, 582, 584, 586, 585, 587, 588, 589, 591, 590}};
    case 7:
        return {{573, 573, 572, 574, 576, 575, 577, 578, 579, 581, 580}};
    case 6:
    case 8:
    case 9:
        return {{563, 563, 562, 564, 566, 565, 567, 568, 569, 571, 570}};
    default:
        break;
    }
    return {{533, 533, 532, 534, 536, 535, 537, 538, 539, 541, 540}};
}

void CPersoAnimLayerLogic::UpdateAimLayers(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    // Everything before the throw test also runs during a throw, so the blends are current when
    // the aim layers take over again.
    const float dt = p_rIn.m_fDeltaTime;
    float afWeights[4] = {};
    m_fMoveBlendTarget = 0.0f;
    if (p_rIn.m_bStickDirection)
    {
        m_fMoveBlendTarget = 1.0f;
        // Forward and back are all or nothing, while the side weights depend on the angle: 0 gives
        // the third layer full weight, a quarter turn gives neither side any, and a half turn
        // gives the fourth full weight.
        if (p_rIn.m_fStickForwardDot >= 0.0f)
            afWeights[0] = 1.0f;
        else
            afWeights[1] = 1.0f;
        const float H = p_rIn.m_fStickSideAngle;
        if (H < 1.5708f)
            afWeights[2] = 1.0f - H / 1.5708f;
        else
            afWeights[3] = std::min((H - 1.5708f) / 1.5708f, 1.0f);
    }
    m_fAimBlend = MoveFloatTowards(m_fAimBlend, p_rIn.m_bAiming ? 1.0f : 0.0f, 5.0f, dt);
    const float fPreviousMove = m_fMoveBlend;
    m_fMoveBlend = MoveFloatTowards(m_fMoveBlend, m_fMoveBlendTarget, 5.0f, dt);
    // Once the stick is released the fresh weights are all zero. The last saved direction replaces
    // them, so the steps fade out through m_fMoveBlend in the direction they had.
    if (m_fMoveBlend < fPreviousMove)
        std::copy(std::begin(m_afSavedWeights), std::end(m_afSavedWeights), afWeights);
    else if (p_rIn.m_bAiming && p_rIn.m_bStickDirection)
        std::copy(std::begin(afWeights), std::end(afWeights), m_afSavedWeights);
    for (int32_t i = 0; i < 4; ++i)
        m_afSmoothedWeights[i] = MoveFloatTowards(m_afSmoothedWeights[i], afWeights[i], 5.0f, dt);
    std::copy(std::begin(afWeights), std::end(afWeights), m_afDirectionWeights);
    // The offset raises the pose a little: a fraction of 0 gives the up layer 0.07, and -0.5 gives
    // the down layer 0.43. Positive values go to the up layer and negative ones to the down layer.
    const float a = std::min(m_fAimDownFraction + 0.07f, 1.0f);
    const float fUp = a > 0.0f ? a : 0.0f;
    const float fDown = a < 0.0f ? -a : 0.0f;
    // -1 means that no shoot pose started in this frame; otherwise it holds the pose's duration.
    m_fShootPosesStarted = -1.0f;
    if (m_fShootPoseTime > 0.0f)
        m_fShootPoseTime = std::max(0.0f, m_fShootPoseTime - dt);
    // A throw carries the upper body.
    if (IsThrowing())
        return;
    if (m_fAimBlend > 0.0f)
    {
        const SPersoAimSet Set = GetPersoAimSet(p_rIn.m_Query);
        // The base layer is taken only while the aim is held. During the fade out locomotion has
        // it back, and only the layers above it still blend.
        if (p_rIn.m_bAiming)
        {
            LoopOn(p_rLayers, Set.m_anAnims[0], e_PersoLayerBase, 1.0f);
            for (int32_t i = 0; i < 4; ++i)
                LoopOn(p_rLayers, Set.m_anAnims[7 + i], e_PersoLayerAimForward + i,
                       m_fMoveBlend * m_fAimBlend * m_afSmoothedWeights[i]);
        }
        if (p_rIn.m_bShootTrigger)
        {
            // A shot or a throw: the shoot poses from their start; they play
            // as long as the first of them lasts.
            for (int32_t i = 0; i < 3; ++i)
            {
                // Played directly and not through LoopOn, since a second shot has to restart a
                // pose that is already running. The full weight is replaced further down in the
                // same call.
                p_rLayers.PlayLooped(Set.m_anAnims[4 + i], 1.0f, e_PersoLayerAimStraight + i, 1.0f);
                p_rLayers.SetLayerPhase(e_PersoLayerAimStraight + i, 0.0f);
            }
            m_fShootPosesStarted = std::max(p_rLayers.GetAnimDuration(Set.m_anAnims[4]), 0.0f);
            m_fShootPoseTime = m_fShootPosesStarted;
        }
        else if (m_fShootPoseTime <= 0.0f)
        {
            // The aim poses return only once the shoot poses have run their time. If the shoot
            // animation is missing, that time is 0 and they return on the next frame.
            LoopOn(p_rLayers, Set.m_anAnims[1], e_PersoLayerAimStraight, m_fAimBlend);
            LoopOn(p_rLayers, Set.m_anAnims[2], e_PersoLayerAimUp, fUp * m_fAimBlend);
            LoopOn(p_rLayers, Set.m_anAnims[3], e_PersoLayerAimDown, fDown * m_fAimBlend);
        }
        // Set outside the branches above, because during a shoot pose nothing else updates these
        // weights as the aim moves or fades.
        p_rLayers.SetLayerWeight(e_PersoLayerAimStraight, m_fAimBlend);
        p_rLayers.SetLayerWeight(e_PersoLayerAimUp, fUp * m_fAimBlend);
        p_rLayers.SetLayerWeight(e_PersoLayerAimDown, fDown * m_fAimBlend);
        for (int32_t i = 0; i < 4; ++i)
            p_rLayers.SetLayerWeight(e_PersoLayerAimForward + i,
                                     m_fMoveBlend * m_fAimBlend * m_afSmoothedWeights[i]);
    }
    else
    {
        // Once fully faded, the layers are emptied instead of being left playing at weight 0.
        for (int32_t nLayer = e_PersoLayerAimForward; nLayer <= e_PersoLayerAimDown; ++nLayer)
            if (p_rLayers.GetLayerAnim(nLayer) != -1)
                p_rLayers.ResetLayer(nLayer);
    }
}

bool CPersoAnimLayerLogic::RequestThrow(int32_t p_nItem)
{
    // One item at a time: a second request before the first left the hand
    // would lose the first.
    if (p_nItem < 0 || m_fThrowBlend > 0.0f || HoldsThrownItem())
        return false;
    // The request is only recorded here; the next UpdateThrowLayers starts the animations, as it
    // has the layers to play them on.
    m_nThrownItem = p_nItem;
    m_bThrowRequested = true;
    m_bThrowPending = true;
    return true;
}

void CPersoAnimLayerLogic::UpdateThrowLayers(IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    const float dt = std::isfinite(p_rIn.m_fDeltaTime) && p_rIn.m_fDeltaTime > 0.0f ? p_rIn.m_fDeltaTime : 0.0f;
    // Both are signals for a single frame, so a caller has to read them after each update.
    m_bReleaseNow = false;
    m_bThrowEndedNow = false;
    if (m_fThrowTimer > 0.0f)
        m_fThrowTimer -= dt;
    if (m_fThrowBlend > 0.0f || m_bThrowRequested)
        m_fThrowElapsed += dt;
    // The blend rises while the timer runs and falls once it has run out.
    m_fThrowBlend = MoveFloatTowards(m_fThrowBlend, m_fThrowTimer > 0.0f ? 1.0f : 0.0f, 5.0f, dt);
    const float a = std::min(m_fThrowDownFraction + 0.07f, 1.0f);
    const float fUp = a > 0.0f ? a : 0.0f;
    const float fDown = a < 0.0f ? -a : 0.0f;
    if (m_bThrowRequested)
    {
        const int32_t nStraight = p_rIn.m_bThrowingBait ? 632 : 629;
        const int32_t nUp = p_rIn.m_bThrowingBait ? 633 : 630;
        const int32_t nDown = p_rIn.m_bThrowingBait ? 631 : 628;
        // All three heights start together, so changing the aim during the throw only shifts
        // weights between poses that are equally far along.
        p_rLayers.PlayOnce(nStraight, 1.0f, e_PersoLayerThrowStraight, 0.01f);
        p_rLayers.PlayOnce(nUp, 1.0f, e_PersoLayerThrowUp, 0.0f);
        p_rLayers.PlayOnce(nDown, 1.0f, e_PersoLayerThrowDown, 0.0f);
        m_fThrowElapsed = 0.0f;
        // Just above 0, so that the test below treats the throw as running and does not clear the
        // layers it has just started.
        m_fThrowBlend = 0.01f;
        m_bThrowReleased = false;
        m_bThrowRequested = false;
        // Ends 0.2 seconds before the animation does, so the fade out covers its tail: 1.2 seconds
        // give 1.0. A missing animation gives -0.2, and the blend falls from the next frame on.
        m_fThrowTimer = p_rLayers.GetAnimDuration(nStraight) - 0.2f;
    }
    if (m_fThrowBlend > 0.0f)
    {
        p_rLayers.SetLayerWeight(e_PersoLayerThrowStraight, m_fThrowBlend);
        p_rLayers.SetLayerWeight(e_PersoLayerThrowUp, fUp * m_fThrowBlend);
        p_rLayers.SetLayerWeight(e_PersoLayerThrowDown, fDown * m_fThrowBlend);
        // UpdateAimLayers returns early during a throw, so the step layers get their weights here
        // and the legs keep moving.
        for (int32_t i = 0; i < 4; ++i)
            if (p_rLayers.GetLayerAnim(e_PersoLayerAimForward + i) != -1)
                p_rLayers.SetLayerWeight(e_PersoLayerAimForward + i,
                                         m_fMoveBlend * m_fAimBlend * m_afSmoothedWeights[i]);
    }
    else
    {
        for (int32_t nLayer = e_PersoLayerThrowStraight; nLayer <= e_PersoLayerThrowDown; ++nLayer)
            if (p_rLayers.GetLayerAnim(nLayer) != -1)
                p_rLayers.ResetLayer(nLayer);
        // A finished throw starts the aim again from zero. When the item is released only as the
        // throw ends, this branch runs one frame later, so the release is signalled before the
        // end.
        if (m_bThrowReleased)
        {
            m_bThrowReleased = false;
            m_fAimBlend = 0.0f;
            m_fThrowElapsed = 0.0f;
            m_fAimDownFraction = 0.0f;
            m_bThrowEndedNow = true;
        }
    }
    // The item leaves the hand at its moment of the throw; a throw that ends
    // sooner (a short or missing animation) lets it go as it ends, so that
    // no thrown item stays in the hand.
    if (m_bThrowPending && !m_bThrowRequested &&
        (m_fThrowElapsed > kPersoThrowReleaseTime || !(m_fThrowBlend > 0.0f)))
    {
        m_bThrowPending = false;
        m_bThrowReleased = true;
        // Raised once per throw, because the pending mark is cleared with it.
        m_bReleaseNow = true;
    }
    if (m_fThrowTimer < 0.0f)
    {
        // The timer rests at 0 between throws.
        m_fThrowElapsed = 0.0f;
        m_fThrowTimer = 0.0f;
    }
}

SVector3 GetPersoThrowVelocity(const SVector3& p_rFacing, float p_fThrowDownFraction)
{
    float fx = p_rFacing.x, fz = p_rFacing.z;
    const float l = std::sqrt(fx * fx + fz * fz);
    // Only the horizontal direction counts, scaled to length 1. A facing too short or not finite
    // falls back to +z, which avoids a division by zero.
    if (l > 1e-6f && std::isfinite(l))
        fx /= l, fz /= l;
    else
        fx = 0.0f, fz = 1.0f;
    const float fDown = std::isfinite(p_fThrowDownFraction) ? std::clamp(p_fThrowDownFraction, -1.0f, 1.0f) : 0.0f;
    // A fraction of 0 throws 921 along and 556 up. At 1 it is 1200 along, with the upward 1300 cut
    // to 900; at -1 it is 621 along, with -244 raised to 0, so the item never starts downward.
    const float a = std::min(fDown + 0.07f, 1.0f);
    const float fAlong = a * 300.0f + 900.0f;
    return {fx * fAlong, std::clamp(a * 800.0f + 500.0f, 0.0f, 900.0f), fz * fAlong};
}

void CPersoAnimLayerLogic::SyncLayers(IPersoAnimLayers& p_rLayers) const
{
    const int32_t nRun = p_rLayers.GetLayerAnim(e_PersoLayerRun);
    if (nRun < 0 || !(p_rLayers.GetLayerWeight(e_PersoLayerRun) > 0.0f))
        return;
    // The run copies the walk's progress so that both strides line up while blended: at base phase
    // 0.25, a run of 0.8 seconds is set to 0.2.
    p_rLayers.SetLayerTime(e_PersoLayerRun,
                           p_rLayers.GetAnimDuration(nRun) * p_rLayers.GetLayerPhase(e_PersoLayerBase));
}

float TurnPersoTorso(float p_fTorso, float p_fTarget, float p_fFacing, float p_fDeltaTime, bool p_bClamp)
{
    p_fTorso = WrapHeading(p_fTorso);
    p_fTarget = WrapHeading(p_fTarget);
    p_fFacing = WrapHeading(p_fFacing);
    float fTurn = SignedTurn(p_fTorso, p_fTarget);
    float fDistance = std::fabs(fTurn);
    // A turn of up to a quarter circle keeps the short way; only larger ones are tested for
    // passing behind the body.
    if (fDistance > 1.57f)
    {
        const float fMid = p_fTorso + fTurn * 0.5f;
        // With facing 0, torso 2 and target 4.28, the short turn is 2.28 and its middle, 3.14,
        // lies behind. The turn becomes -4, which goes round the front.
        if (std::fabs(SignedTurn(p_fFacing, fMid)) > 1.57f)
        {
            // The short way passes behind the facing: turn the long way round.
            fTurn = fTurn > 0.0f ? fTurn - kTwoPi : fTurn + kTwoPi;
            fDistance = std::fabs(fTurn);
        }
    }
    // The step is a share of what is left, so the torso slows as it gets close: at 0.016 seconds
    // it covers about a quarter of the distance. A negative frame time moves nothing.
    const float fStep = std::max(p_fDeltaTime, 0.0f) * 17.27f * 0.9f * fDistance;
    // From about 0.064 seconds a step would reach or pass the target, so the target itself is
    // taken.
    float fHeading = fStep >= fDistance ? p_fTarget : p_fTorso + (fTurn > 0.0f ? fStep : -fStep);
    fHeading = WrapHeading(fHeading);
    if (p_bClamp)
    {
        // Keeps the torso within 1.884 radians, about 108 degrees, of the facing on either side:
        // with facing 0, a heading of 2.5 is cut to 1.884.
        const float fFromFacing = SignedTurn(p_fFacing, fHeading);
        if (fFromFacing > 1.884f)
            fHeading = WrapHeading(p_fFacing + 1.884f);
        else if (fFromFacing < -1.884f)
            fHeading = WrapHeading(p_fFacing - 1.884f);
    }
    return fHeading;
}
