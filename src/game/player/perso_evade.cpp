// The evade: a dash at 800 units per second while the evade goal is held and
// its gauge lasts (state 9), then a 0.4 s slow-down back to walking speed
// (state 10). The gauge refills while the player is free.
#include <algorithm>
#include <cmath>

#include "fx/water_levels.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/angles.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"

namespace
{
constexpr int32_t kGoalAttack = 22;
constexpr int32_t kGoalEvade = 24;
constexpr int32_t kTuningWalkSpeed = 42;
// Radians per second, about 90 degrees, so a 0.02 s frame turns the dash by at most 0.031 radians.
constexpr float kTurnRate = 1.57f;

// Turns the move direction toward the stick's by at most the frame's turn.
void TurnTowardStick(CPersonnage& p)
{
    SVector3 s;
    if (!p.GetMoveController().GetStickDirection(&s))
        return;
    const SVector3 f = p.GetMoveController().GetFacing();
    const float a = WrapAngle(HeadingOfVector(f));
    const float b = WrapAngle(HeadingOfVector(s));
    // A heading that is not finite would pass through the sum into the move direction, so the old
    // direction is kept.
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    // The smaller of the angle left and the frame's turn, so the heading stops on the stick's
    // instead of swinging past it.
    const float fStep = std::min(AngleDistance(a, b), p.m_fDeltaTime * kTurnRate);
    float h = a + AngleTurnDirection(a, b) * fStep;
    if (h < 0.0f)
        h += 6.28f;
    else if (h > 6.28f)
        h -= 6.28f;
    SVector3 d;
    DirectionFromHeading(d, h);
    p.SetMoveDirection(d);
}
// The dash's run on layer 0 and sprint on layer 1 (sprint weight w), the
// run sped up to the sprint's pace as w goes to 1.
void PlayDashAnimations(CPersonnage& p, float w)
{
    CSarvelInstanceGame* pModel = p.HasDescribedBody() ? p.GetRenderModel() : nullptr;
    SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
    if (pPlayer == nullptr)
        return;
    int32_t nRun = p.GetActionAnim(8014);
    int32_t nNormalRun = p.GetActionAnim(8013);
    const int32_t nSprint = p.GetActionAnim(8016);
    // At or below the hurt ratio the wounded run takes over. The maximum is tested first to keep
    // the division from a zero.
    if (p.m_fHealthMax > 0.0f && p.m_fHealth / p.m_fHealthMax <= p.m_Tuning.m_fHurtRatio && !p.m_bNoWoundedForms)
    {
        nRun = 208;
        nNormalRun = 207;
    }
    // Read before layer 0 is replaced below: the dash's run then takes up the normal run's phase,
    // and the stride does not jump.
    const bool bNormalRun = pPlayer->GetLayerAnim(0) == nNormalRun;
    const float fPhase = bNormalRun ? pPlayer->GetLayerPhase(0) : 0.0f;
    pPlayer->ResetLayer(9);
    // This runs every frame of the dash, so a loop is started only when its layer plays something
    // else.
    if (pPlayer->GetLayerAnim(0) != nRun)
        pPlayer->PlayLooped(nRun, 1.0f, 0, 0, 1.0f);
    if (pPlayer->GetLayerAnim(1) != nSprint)
        pPlayer->PlayLooped(nSprint, 1.0f, 1, 0, 1.0f);
    pPlayer->SetLayerWeight(w, 1);
    if (bNormalRun)
        pPlayer->SetLayerPhase(fPhase, 0);
    const float fRun = pPlayer->GetAnimDuration(nRun), fSprint = pPlayer->GetAnimDuration(nSprint);
    const float fRatio = fRun > 0.0f && fSprint > 0.0f && std::isfinite(fRun / fSprint) ? fRun / fSprint : 1.0f;
    // With a run of 0.9 s and a sprint of 0.6 s the ratio is 1.5: at w = 1 the run also lasts 0.6
    // s, at w = 0.5 its speed is 1.25, at 0 it is normal.
    pPlayer->SetLayerSpeed((fRatio - 1.0f) * w + 1.0f, 0);
}
} // namespace

// Runs one step of the state per call and leaves the frame's displacement in m_vEvadeMotion; it
// does not move the character itself.
void CPersonnage::UpdateEvade()
{
    IPersoWorld& w = World();
    const bool bSpecial = CCharacterMessage::IsOnSpecialMaterial();
    const float k = bSpecial || IsUnderWater(m_vPosition) ? 0.65f : 1.3f;
    const float s = GetStatMultiplier(1);
    const float dt = m_fDeltaTime;
    const float fWalk = m_Tuning.Get(kTuningWalkSpeed);
    const bool bHeld = w.IsDown(m_nPadIndex, kGoalEvade);
    const bool bPressed = w.IsJustPressed(m_nPadIndex, kGoalEvade);
    const bool bAttack = w.IsJustPressed(m_nPadIndex, kGoalAttack);
    switch (m_nState)
    {
    case e_PersoNormal:
    case e_PersoReload:
    case e_PersoReload2:
    case e_PersoShellReload:
    case e_PersoShellReloadEnd:
    {
        // An empty gauge fills in 6 s, or in 3 s when m_afGauge[2] is not zero.
        m_fEvadeGauge = std::min(1.0f, m_fEvadeGauge + dt / (m_afGauge[2] == 0.0f ? 6.0f : 3.0f));
        const SPersoLifeHooks& h = GetPersoLifeHooks();
        const bool bInventory = h.m_pfnInventoryInUse != nullptr && h.m_pfnInventoryInUse(*this);
        // The gauge must be above a quarter, 1.5 s of the slower refill from empty. Holding the
        // goal is enough, so a new dash starts by itself once the gauge passes that mark.
        if (bInventory || bSpecial || !(bPressed || bHeld) || !(m_fEvadeGauge > 0.25f) || w.GetFrameMode() != 1)
            return;
        SetState(e_PersoEvade);
        SVector3 d;
        if (m_MoveController.GetStickDirection(&d))
        {
            const float l = std::sqrt(d.x * d.x + d.z * d.z);
            // Scaled to length 1 on the ground plane; without a usable stick direction the dash
            // keeps the current one.
            if (l > 0.0f)
                SetMoveDirection({d.x / l, 0.0f, d.z / l});
        }
        // The switch has already chosen its case, so the dash first moves on the next call.
        m_vEvadeMotion = {0, 0, 0};
        return;
    }
    case e_PersoEvade:
    {
        TurnTowardStick(*this);
        const SVector3 f = m_MoveController.GetFacing();
        m_vEvadeMotion = {f.x * dt * kPersoEvadeSpeed, 0.0f, f.z * dt * kPersoEvadeSpeed};
        // A weak rush statistic would make the divisor 0 or negative: it is
        // held at a small positive minimum so the gauge always drains.
        const float fDivisor = GetEvadeDrainDivisor(s, k);
        m_fEvadeGauge = std::max(0.0f, m_fEvadeGauge - dt / fDivisor);
        PlayDashAnimations(*this, 1.0f);
        // Must come before the test below, which a released goal also meets: an attack skips the
        // slow-down and drops this frame's motion.
        if (bAttack && !bHeld)
        {
            SetState(e_PersoNormal);
            m_MoveController.SetWalkSpeed(fWalk);
            m_vEvadeMotion = {0, 0, 0};
            return;
        }
        if (m_fEvadeGauge <= 0.0f || !bHeld || bSpecial)
        {
            SetState(e_PersoEvadeRecovery);
            m_fEvadeRecoverTime = kPersoEvadeRecoverDuration;
        }
        return;
    }
    case e_PersoEvadeRecovery:
    {
        TurnTowardStick(*this);
        m_fEvadeRecoverTime -= dt;
        // Falls from 1 to 0. The timer can pass below zero on the last frame, and the clamp keeps
        // the speed from dropping under walking speed. With 0.1 s of 0.4 left and a walk of 400,
        // the speed is 400 * 0.25 + 400 = 500.
        const float wgt = std::max(0.0f, m_fEvadeRecoverTime) / kPersoEvadeRecoverDuration;
        const SVector3 f = m_MoveController.GetFacing();
        const float v = ((kPersoEvadeSpeed - fWalk) * wgt + fWalk) * dt;
        m_vEvadeMotion = {f.x * v, 0.0f, f.z * v};
        PlayDashAnimations(*this, wgt);
        if (m_fEvadeRecoverTime <= 0.0f || (bAttack && !bHeld))
        {
            SetState(e_PersoNormal);
            m_MoveController.SetWalkSpeed(fWalk);
        }
        return;
    }
    // In other states the gauge neither fills nor drains.
    default:
        return;
    }
}
