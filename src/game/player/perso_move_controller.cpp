/*
 * Computes each frame's facing, unit move direction and travel distance from the pad, scripted
 * turns and moves, an impulse and orbit mode. Update loads the ramp settings, reads the stick into
 * a facing and a target speed, lets a forced turn or move overwrite them, then steps the phase and
 * both ramps and adds them into one velocity. The order matters because later steps overwrite
 * members that earlier ones wrote; orbit mode runs last and replaces the move direction. Without a
 * bound owner the time step is 0 and nothing moves.
 */
#include "game/player/perso_move_controller.h"

#include <algorithm>
#include <cmath>

#include "game/player/perso_world.h"
#include "game/player/personnage.h"

namespace
{
// Radius of a round dead zone, compared squared over both axes together: a stick at (0.2, 0.2)
// gives 0.08 against 0.09 and counts as released.
constexpr float kDeadZone = 0.3f;
constexpr float kTwoPi = 6.28f;

float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const SVector3& v) { return std::sqrt(Dot(v, v)); }
// A zero vector comes back unchanged, as does one whose length is NaN, so the result is not
// certain to have length 1.
SVector3 Normalised(const SVector3& v)
{
    const float l = Length(v);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}
// For finite input the result is either a unit vector or exactly zero, so testing its length
// against 0.5 tells a usable direction from none.
SVector3 Flat(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.z * v.z);
    return l > 0.0f ? SVector3{v.x / l, 0.0f, v.z / l} : SVector3{0, 0, 0};
}

// Rotation of v about a unit axis by an angle (right-handed; the engine's
// rotations are left-handed, so its angles come here negated).
SVector3 RotateAroundAxis(const SVector3& k, float a, const SVector3& v)
{
    // Rodrigues' formula: about y, an angle of 90 degrees takes (0, 0, 1) to (1, 0, 0).
    const float c = std::cos(a), s = std::sin(a);
    const SVector3 kxv = Cross(k, v);
    const float kv = Dot(k, v) * (1.0f - c);
    return {v.x * c + kxv.x * s + k.x * kv, v.y * c + kxv.y * s + k.y * kv, v.z * c + kxv.z * s + k.z * kv};
}

// The rotation whose forward axis is the direction and whose up axis is y.
SQuaternion4 FromFacing(const SVector3& f)
{
    // Heading about y: forward (0, 0, 1) turned by h gives (sin h, 0, cos h).
    const float h = std::atan2(f.x, f.z);
    return {0.0f, std::sin(h * 0.5f), 0.0f, std::cos(h * 0.5f)};
}

SVector3 ForwardOf(const SQuaternion4& q)
{
    // Third column of the rotation matrix: q (0, 0, 1) q*.
    return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

// Angle from +x toward +z, moved into 0 to 2 pi: (0, 0, -1) gives -pi/2 and returns 3 pi/2.
// FromFacing measures its heading from +z instead, so the two must not be mixed.
float Heading(const SVector3& v)
{
    float h = std::atan2(v.z, v.x);
    if (h < 0.0f)
        h += 2.0f * 3.14159265f;
    return h;
}
} // namespace

void CPersoMoveController::Bind(CPersonnage* p_pOwner)
{
    m_pOwner = p_pOwner;
    m_nPlayerIndex = p_pOwner != nullptr ? p_pOwner->m_nPlayerIndex : 0;
    // The tuning block stays with the character, so this pointer must be rebound or cleared before
    // the character goes away.
    m_pTuning = p_pOwner != nullptr ? &p_pOwner->GetMoveTuning() : nullptr;
    Reset(nullptr);
}

void CPersoMoveController::Reset(const SVector3* p_pDirection)
{
    m_WalkRamp.Reset();
    m_ImpulseRamp.Reset();
    SVector3 f = p_pDirection != nullptr ? SVector3{p_pDirection->x, 0.0f, p_pDirection->z} : SVector3{0, 0, 1};
    if (!std::isfinite(f.x) || !std::isfinite(f.z))
        f = {0, 0, 1};
    f = Normalised(f);
    // A direction without horizontal length, such as a vertical one, ends up as +x; a null or
    // non-finite one has already become +z.
    if (Length(f) < 0.01f)
        f = {1, 0, 0};
    m_vFacing = f;
    m_nPhase = e_Idle;
    m_fImpulseTime = 0.0f;
    m_fTurnLeft = m_fTurnTime = 0.0f;
    m_bTurnFrozen = false;
    m_fForcedTime = 0.0f;
    m_bForcedToPoint = m_bForcedArrived = false;
    m_bWantsMove = m_bStopRequested = false;
    m_bOrbit = m_bOrbitStickMove = false;
    m_vMoveDir = {0, 0, 0};
    m_fSpeed = m_fFrameDistance = 0.0f;
}

// Reloading each frame also undoes the walk maximum and the zero ramp times that a forced move
// writes.
void CPersoMoveController::LoadRampParams()
{
    if (m_pTuning == nullptr || m_pOwner == nullptr)
        return;
    m_WalkRamp.m_fMax = m_pOwner->GetWantedSpeed();
    m_WalkRamp.m_fUpTime = m_pTuning->Get(e_PersoWalkUpTime);
    m_WalkRamp.m_fDownTime = m_pTuning->Get(e_PersoWalkDownTime);
    m_ImpulseRamp.m_fMax = m_pTuning->Get(e_PersoImpulseMax);
    m_ImpulseRamp.m_fUpTime = m_pTuning->Get(e_PersoImpulseUpTime);
    m_ImpulseRamp.m_fDownTime = m_pTuning->Get(e_PersoImpulseDownTime);
}

void CPersoMoveController::Update(bool p_bInputAllowed, bool p_bConstantSpeed, bool p_bSlowTurn)
{
    m_bInputAllowed = p_bInputAllowed;
    m_bConstantSpeed = p_bConstantSpeed;
    m_bSlowTurn = p_bSlowTurn;
    m_fDt = m_pOwner != nullptr ? m_pOwner->m_fDeltaTime : 0.0f;
    m_bOnGround = m_pOwner == nullptr || m_pOwner->IsOnGround();
    LoadRampParams();
    // A slow turn reads the stick even with input off, so the character can still rotate;
    // ComputeVelocity drops the walk then unless a scripted move is on.
    if (p_bInputAllowed || p_bSlowTurn)
    {
        if (m_pOwner != nullptr && m_pOwner->IsLocallyOwned())
            ReadStick(p_bSlowTurn);
    }
    else
    {
        m_bWantsMove = m_bStopRequested = false;
        if (m_fForcedTime <= 0.0f)
            m_nPhase = e_Idle;
    }
    UpdateForcedTurnAndMove();
    UpdateWalkDirection();
    UpdateImpulse();
    UpdatePhase();
    UpdateWalkRamp();
    ComputeVelocity();
    UpdateOrbit();
}

void CPersoMoveController::ReadStick(bool p_bSlowTurn)
{
    m_bWantsMove = m_bStopRequested = false;
    IPersoWorld& w = m_pOwner->World();
    const int32_t nPad = m_pOwner->m_nPadIndex;
    float X = w.GetPressure(nPad, 1) - w.GetPressure(nPad, 0);
    float Y = w.GetPressure(nPad, 2) - w.GetPressure(nPad, 3);
    if (!std::isfinite(X) || !std::isfinite(Y))
        X = Y = 0.0f;
    if (X * X + Y * Y < kDeadZone * kDeadZone)
        X = Y = 0.0f;
    // Off the ground the stick steers nothing. The target bleeds off by 500 a second, so a 0.02 s
    // step takes 10, and m_bWantsMove stays false unless a forced move sets it later in the frame.
    if (!m_bOnGround)
    {
        m_WalkRamp.m_fTarget = std::max(0.0f, m_WalkRamp.m_fTarget - 500.0f * w.GetGameplayTimeStep());
        return;
    }
    bool bExternal = false;
    SVector3 vExternal = {0, 0, 0};
    // A forced move takes the stick's place, aiming at the target, and so steers even with the
    // stick released.
    if (m_fForcedTime > 0.0f && m_bForcedToPoint)
    {
        const SVector3 p = m_pOwner->GetPosition();
        vExternal = Flat({m_vForcedTarget.x - p.x, 0.0f, m_vForcedTarget.z - p.z});
        bExternal = true;
    }
    if (X == 0.0f && Y == 0.0f && !bExternal)
    {
        // At constant speed a released stick means carrying on at the maximum along the present
        // facing.
        if (m_bConstantSpeed)
        {
            m_WalkRamp.m_fTarget = m_WalkRamp.m_fMax;
            m_bWantsMove = true;
        }
        else
        {
            m_WalkRamp.m_fTarget = 0.0f;
            m_bStopRequested = true;
        }
        return;
    }
    // Input 0 alone gives X = -1 and an angle of about 0, the camera's forward; input 3 alone
    // turns a forward of (0, 0, 1) to (1, 0, 0).
    const float fAngle = 3.14116f - std::atan2(Y, X);
    SVector3 vForward = Flat(w.GetCameraForward());
    if (Length(vForward) < 0.5f)
        vForward = {0, 0, 1};
    m_vCameraForward = vForward;
    const SVector3 vOld = m_vFacing;
    SVector3 vNew = bExternal ? vExternal : RotateAroundAxis({0, 1, 0}, -fAngle, vForward);
    m_fStickMagnitude = bExternal ? Length(vExternal) : std::min(std::sqrt(X * X + Y * Y), 1.0f);
    // The target falls with the angle between facing and goal: with a maximum of 200 and a stick
    // at 0.8, a goal straight ahead gives 160, one at 90 degrees 80 and one behind 0. A slow turn
    // has target 0, so the character rotates on the spot.
    if (p_bSlowTurn)
        m_WalkRamp.m_fTarget = 0.0f;
    else if (m_bConstantSpeed)
        m_WalkRamp.m_fTarget = m_WalkRamp.m_fMax;
    else
        m_WalkRamp.m_fTarget = m_WalkRamp.m_fMax * m_fStickMagnitude * (Dot(vOld, vNew) + 1.0f) * 0.5f;
    // Share of the remaining angle turned this frame: 0.2 for a full stick at a 0.02 s step, 0.02
    // in a slow turn. Being a share of what is left, the turn slows as it nears the goal.
    const float t = m_fStickMagnitude * (p_bSlowTurn ? 0.1f : 1.0f) * 10.0f * m_fDt;
    SVector3 f = TurnVectorToward(vOld, vNew, t);
    f = Flat(f);
    if (Length(f) > 0.5f)
        m_vFacing = f;
    m_bWantsMove = true;
}

// Both vectors must have unit length, because their dot product is used as the cosine of the
// angle.
SVector3 CPersoMoveController::TurnVectorToward(const SVector3& p_rFrom, const SVector3& p_rTo, float p_fT)
{
    const float c = Dot(p_rFrom, p_rTo);
    // Nearly parallel vectors give a cross product too short for a reliable axis, so they are
    // blended linearly and normalised.
    if (c > 0.9999f)
    {
        return Normalised({p_rFrom.x + (p_rTo.x - p_rFrom.x) * p_fT, p_rFrom.y + (p_rTo.y - p_rFrom.y) * p_fT,
                           p_rFrom.z + (p_rTo.z - p_rFrom.z) * p_fT});
    }
    // Opposite vectors give no axis either, so y keeps the turn level. The axis is to x from,
    // which is why the angle is negated below.
    SVector3 vAxis = c < -0.9999f ? SVector3{0, 1, 0} : Normalised(Cross(p_rTo, p_rFrom));
    const float fAngle = std::atan2(std::sqrt(std::fabs(1.0f - c * c)), c);
    return RotateAroundAxis(vAxis, -p_fT * fAngle, p_rFrom);
}

void CPersoMoveController::UpdateForcedTurnAndMove()
{
    if (m_fTurnLeft > 0.0f && m_fTurnTime > 0.0f)
    {
        m_fTurnLeft = std::max(0.0f, m_fTurnLeft - m_fDt);
        // While frozen the clock is put back to full, so t stays 1 and the start facing is held.
        // MoveTo sets the flag and Reset clears it.
        if (m_bTurnFrozen)
            m_fTurnLeft = m_fTurnTime;
        // t runs from 1 at the start facing down to 0 at the target: with 0.25 s of a 1 s turn
        // left, the facing is three quarters of the way round.
        const float t = m_fTurnLeft / m_fTurnTime;
        SQuaternion4 a = m_qTurnTarget, b = m_qTurnStart;
        float fDot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        // A quaternion and its negative are the same rotation; flipping one makes the blend take
        // the shorter arc.
        if (fDot < 0.0f)
        {
            b = {-b.x, -b.y, -b.z, -b.w};
            fDot = -fDot;
        }
        float wa = 1.0f - t, wb = t;
        if (1.0f - fDot > 0.0f)
        {
            const float w = std::acos(std::min(fDot, 1.0f));
            const float s = std::sin(w);
            // For a tiny angle the divisor nears 0, so the linear weights stand.
            if (s > 1e-6f)
            {
                wa = std::sin((1.0f - t) * w) / s;
                wb = std::sin(t * w) / s;
            }
        }
        const SQuaternion4 q = {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
        const SVector3 f = Flat(ForwardOf(q));
        if (Length(f) > 0.5f)
            m_vFacing = f;
        // Discards the target ReadStick may have set this frame, so the character does not walk
        // while turning.
        m_WalkRamp.Reset();
    }
    m_bForcedArrived = false;
    if (m_bForcedToPoint)
    {
        m_fForcedSpeed = m_pOwner != nullptr ? m_pOwner->GetWantedSpeed() : 0.0f;
        if (m_fForcedTime > 0.0f)
        {
            const SVector3 p = m_pOwner != nullptr ? m_pOwner->GetPosition() : SVector3{0, 0, 0};
            m_vForcedDelta = {m_vForcedTarget.x - p.x, m_vForcedTarget.y - p.y, m_vForcedTarget.z - p.z};
            const float d = std::sqrt(m_vForcedDelta.x * m_vForcedDelta.x + m_vForcedDelta.z * m_vForcedDelta.z);
            const SVector3 vDelta = m_vForcedDelta;
            // A full step would pass the point, so the move ends here: with 3 units left and a
            // 0.02 s step the speed becomes 150, which covers just that distance. Reset clears
            // m_bForcedArrived, so the flag has to be set after it.
            if (m_fForcedSpeed * m_fDt > d)
            {
                const SVector3 vFinal = m_vForcedFinalFacing;
                const float fSpeed = m_fDt > 0.0f ? d / m_fDt : 0.0f;
                Reset(&vFinal);
                m_fForcedSpeed = fSpeed;
                m_bForcedArrived = true;
            }
            m_WalkRamp.m_vDir = Normalised(vDelta);
            m_WalkRamp.m_fMax = m_WalkRamp.m_fTarget = m_fForcedSpeed;
            // With zero ramp times the walk ramp reaches the forced speed at its next update.
            m_WalkRamp.m_fUpTime = m_WalkRamp.m_fDownTime = 0.0f;
            m_bWantsMove = true;
        }
    }
}

void CPersoMoveController::UpdateWalkDirection()
{
    // A forced move, a running turn and the arrival frame have set the ramp's direction
    // themselves; writing the facing over it would bend the last step away from the point.
    if (m_fForcedTime <= 0.0f && m_fTurnLeft <= 0.0f && !m_bForcedArrived)
    {
        LoadRampParams();
        m_WalkRamp.m_vDir = m_vFacing;
    }
}

void CPersoMoveController::UpdateImpulse()
{
    if (m_fImpulseTime > 0.0f)
    {
        m_fImpulseTime -= m_fDt;
        // The impulse starts to fall once it has peaked, not when its time is out. The target goes
        // to 0 because a ramp that has finished falling takes its target as its value.
        if (m_ImpulseRamp.m_nPhase == SSpeedRamp::e_AtTarget)
        {
            m_ImpulseRamp.m_fTarget = 0.0f;
            m_ImpulseRamp.StartDown();
        }
        m_ImpulseRamp.Update(m_fDt, true);
    }
    else
        m_ImpulseRamp.m_vDir = {0, 0, 0};
}

// Starting and stopping last one frame each, so the ramp is started once per change. It then runs
// on by itself and may still be falling when this phase is already idle.
void CPersoMoveController::UpdatePhase()
{
    switch (m_nPhase)
    {
    case e_Idle:
        if (m_bWantsMove)
        {
            m_WalkRamp.StartUp();
            m_nPhase = e_Starting;
        }
        break;
    case e_Starting:
        if (m_bWantsMove)
            m_nPhase = e_Moving;
        else
        {
            m_WalkRamp.StartDown();
            m_nPhase = e_Stopping;
        }
        break;
    case e_Moving:
        if (!m_bWantsMove)
        {
            m_WalkRamp.StartDown();
            m_nPhase = e_Stopping;
        }
        break;
    default:
        if (m_bWantsMove)
        {
            m_WalkRamp.StartUp();
            m_nPhase = e_Moving;
        }
        else
            m_nPhase = e_Idle;
        break;
    }
}

void CPersoMoveController::UpdateWalkRamp()
{
    // Each frame with a nonzero sweep result cuts a quarter off the slowdown time still left; a
    // ramp that is not falling is unaffected.
    if (m_pOwner != nullptr && m_pOwner->m_nSweepResult != 0)
        m_WalkRamp.HastenDown(0.25f);
    m_WalkRamp.Update(m_fDt, true);
}

void CPersoMoveController::ComputeVelocity()
{
    SVector3 vWalk = {m_WalkRamp.m_vDir.x * m_WalkRamp.m_fValue, m_WalkRamp.m_vDir.y * m_WalkRamp.m_fValue,
                      m_WalkRamp.m_vDir.z * m_WalkRamp.m_fValue};
    const SVector3 vImpulse = {m_ImpulseRamp.m_vDir.x * m_ImpulseRamp.m_fValue,
                               m_ImpulseRamp.m_vDir.y * m_ImpulseRamp.m_fValue,
                               m_ImpulseRamp.m_vDir.z * m_ImpulseRamp.m_fValue};
    const bool bScripted = m_fForcedTime > 0.0f || m_fTurnLeft > 0.0f || m_bForcedArrived;
    // Scripted motion walks even with input off, while a running impulse replaces the walk instead
    // of adding to it.
    if ((!m_bInputAllowed && !bScripted) || m_fImpulseTime > 0.0f)
        vWalk = {0, 0, 0};
    const SVector3 v = {vWalk.x + vImpulse.x, vWalk.y + vImpulse.y, vWalk.z + vImpulse.z};
    m_fSpeed = Length(v);
    if (!std::isfinite(m_fSpeed))
    {
        m_fSpeed = 0.0f;
        m_vMoveDir = {0, 0, 0};
        m_fFrameDistance = 0.0f;
        return;
    }
    m_fFrameDistance = m_fSpeed * m_fDt;
    m_vMoveDir = Normalised(v);
}

// Eases the facing toward m_vOrbitPoint and replaces the movement just computed. m_vMoveDir then
// holds the whole displacement rather than a unit vector, which is why m_fFrameDistance ends as 1.
void CPersoMoveController::UpdateOrbit()
{
    if (!m_bOrbit || m_pOwner == nullptr || m_pOwner->IsFollowingPath() || m_pOwner->IsDead())
        return;
    m_vMoveDir = {0, 0, 0};
    const SVector3 p = m_pOwner->GetPosition();
    const SVector3 vTo = {m_vOrbitPoint.x - p.x, 0.0f, m_vOrbitPoint.z - p.z};
    if (vTo.x != 0.0f || vTo.z != 0.0f)
    {
        const float h = Heading(vTo);
        float d = h - m_fOrbitHeading;
        // Takes the short way round: from heading 6.2 to 0.1 the difference is -6.1, which becomes
        // about 0.18.
        while (d > 3.14159265f)
            d -= 2.0f * 3.14159265f;
        while (d < -3.14159265f)
            d += 2.0f * 3.14159265f;
        const float s = d < 0.0f ? -1.0f : 1.0f;
        d = std::fabs(d);
        // A 0.02 s step closes about a quarter of the gap; above roughly 0.08 s the step would
        // exceed the gap, so the heading snaps to the point.
        const float fStep = 12.56f * m_fDt * d;
        if (fStep > d)
            m_fOrbitHeading = h;
        else
        {
            m_fOrbitHeading += s * fStep;
            while (m_fOrbitHeading >= kTwoPi)
                m_fOrbitHeading -= kTwoPi;
            while (m_fOrbitHeading < 0.0f)
                m_fOrbitHeading += kTwoPi;
        }
        m_vFacing = {std::cos(m_fOrbitHeading), 0.0f, std::sin(m_fOrbitHeading)};
    }
    if (m_bOrbitStickMove)
    {
        SVector3 u;
        if (GetStickDirection(&u))
        {
            // The direction is already normalised, so deflection past the dead zone does not
            // change the speed: a wanted speed of 300 at a 0.02 s step gives 170 x 0.02 = 3.4
            // units.
            const float k = std::min(170.0f, m_pOwner->GetWantedSpeed()) * m_fDt * Length(u);
            const SVector3 n = Normalised(u);
            m_vMoveDir = {n.x * k, 0.0f, n.z * k};
        }
    }
    m_fFrameDistance = 1.0f;
}

bool CPersoMoveController::GetStickDirection(SVector3* p_pOut)
{
    *p_pOut = {0, 0, 0};
    if (m_pOwner == nullptr)
        return false;
    IPersoWorld& w = m_pOwner->World();
    const int32_t nPad = m_pOwner->m_nPadIndex;
    const float F = w.GetPressure(nPad, 0) - w.GetPressure(nPad, 1);
    const float S = w.GetPressure(nPad, 3) - w.GetPressure(nPad, 2);
    if (!std::isfinite(F) || !std::isfinite(S) || F * F + S * S < kDeadZone * kDeadZone)
        return false;
    const SVector3 vF = Flat(w.GetCameraForward());
    const SVector3 vS = w.GetCameraSide();
    *p_pOut = Normalised({vF.x * F + vS.x * S, vF.y * F + vS.y * S, vF.z * F + vS.z * S});
    return true;
}

void CPersoMoveController::SetWalkSpeed(float p_fSpeed)
{
    if (!std::isfinite(p_fSpeed))
        return;
    m_WalkRamp.m_fValue = m_WalkRamp.m_fTarget = p_fSpeed;
}

void CPersoMoveController::TurnTo(const SVector3& p_rDirection, float p_fTime)
{
    const SVector3 f = Flat(p_rDirection);
    // The negated comparison refuses a NaN time as well as zero and negative ones.
    if (Length(f) < 0.5f || !(p_fTime > 0.0f) || !std::isfinite(p_fTime))
        return;
    m_fTurnLeft = m_fTurnTime = p_fTime;
    m_qTurnTarget = FromFacing(f);
    m_qTurnStart = FromFacing(m_vFacing);
}

void CPersoMoveController::MoveTo(const SVector3& p_rTarget, const SVector3& p_rFinalFacing)
{
    if (!CPersonnage::IsValidPoint(p_rTarget) || m_pOwner == nullptr)
        return;
    const SVector3 p = m_pOwner->GetPosition();
    m_bForcedArrived = false;
    m_vForcedDelta = {p_rTarget.x - p.x, p_rTarget.y - p.y, p_rTarget.z - p.z};
    // Serves as the mark of an active move: nothing in this class counts it down, and the Reset on
    // arrival clears it.
    m_fForcedTime = 999.9f;
    m_vForcedTarget = p_rTarget;
    m_vForcedFinalFacing = p_rFinalFacing;
    m_bTurnFrozen = true;
    m_bForcedToPoint = true;
    // Holds only until the next update, which replaces it with the owner's wanted speed.
    m_fForcedSpeed = Length(m_vForcedDelta) / 999.9f;
}

void CPersoMoveController::StartImpulse(const SVector3* p_pDirection, float p_fDuration)
{
    // A running impulse is never restarted; a new request is dropped until its time is out or
    // StopImpulse ends it.
    if (m_fImpulseTime > 0.0f || !std::isfinite(p_fDuration))
        return;
    LoadRampParams();
    m_ImpulseRamp.m_fTarget = m_ImpulseRamp.m_fMax;
    m_ImpulseRamp.StartUp();
    SVector3 d = p_pDirection != nullptr ? Normalised(*p_pDirection) : SVector3{0, -1, 0};
    // A zero or non-finite direction pushes straight down, as a null one does.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || Length(d) < 0.01f)
        d = {0, -1, 0};
    m_ImpulseRamp.m_vDir = d;
    m_fImpulseTime = p_fDuration;
}

void CPersoMoveController::SetOrbitMode(bool p_bOn, bool p_bStickMove)
{
    m_bOrbit = p_bOn;
    if (p_bOn)
    {
        // Seeding from the present facing lets the heading ease toward the point instead of
        // jumping from an old value.
        m_fOrbitHeading = Heading(m_vFacing);
        m_bOrbitStickMove = p_bStickMove;
    }
}
